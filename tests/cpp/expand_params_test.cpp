// Parameter bindings and recorded types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand/params.h"
#include "expand_test_util.h"
#include "grammar_test_util.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern::expand {
namespace {

using syntax::Parser;
using syntax::SyntaxNode;
using testing::Source;

// `(@ ...)` in the text stands for the invisible group around a fragment a
// declarative macro substituted.
SyntaxNode parse_with(const Source& source, syntax::Expected<syntax::NodeId> (*rule)(Parser&)) {
  // The marker groups are converted before parsing, so the rule under test meets them as invisible
  // groups and not as written parentheses.
  Parser p(grammar_test::invisible_groups(source.tokens));
  auto id = rule(p);
  if (!id) {
    // ADD_FAILURE records the error without leaving the test, so the caller carries on with a
    // default-constructed node.
    ADD_FAILURE() << "does not parse: " << id.error().message();
    return SyntaxNode();
  }
  // A rule may succeed on a prefix of its input. Without this check, leftover tokens would go
  // unnoticed and the case would test a shorter text than it shows.
  EXPECT_TRUE(p.at_end());
  return p.node(*id);
}

// References are peeled off first, then the last path segment alone decides: `&&mut bool` is
// judged as `bool`, and `my::u8` as `u8`. Generic arguments play no part, so `Wrapping<Anything>`
// is a Value while `Option<u8>` is Debug. The match is on exact spelling, which leaves `U8` and
// `r#u8` as Debug. Written parentheses are not looked through, but invisible groups are: `(u8)` is
// Debug and `(@ u32)` is Value.
TEST(RecordType, ValueTypesByLastSegmentThroughReferences) {
  struct Case {
    const char* type;
    RecordType::Kind kind;
  };
  const Case cases[] = {
      {"u64", RecordType::Value},
      {"bool", RecordType::Value},
      {"str", RecordType::Value},
      {"f32", RecordType::Value},
      {"isize", RecordType::Value},
      {"String", RecordType::Value},
      {"std::string::String", RecordType::Value},
      {"core::num::NonZeroU32", RecordType::Value},
      {"NonZeroIsize", RecordType::Value},
      {"Wrapping<Anything>", RecordType::Value},
      {"&str", RecordType::Value},
      {"&String", RecordType::Value},
      {"&&mut bool", RecordType::Value},
      {"&'a u8", RecordType::Value},
      {"my::u8", RecordType::Value},
      {"<T as Trait>::u8", RecordType::Value},
      {"r#u8", RecordType::Debug},
      {"U8", RecordType::Debug},
      {"Option<u8>", RecordType::Debug},
      {"Option<String>", RecordType::Debug},
      {"Vec<u8>", RecordType::Debug},
      {"Box<str>", RecordType::Debug},
      {"Self", RecordType::Debug},
      {"(u8, u8)", RecordType::Debug},
      {"(u8)", RecordType::Debug},
      {"[u8; 4]", RecordType::Debug},
      {"[u8]", RecordType::Debug},
      {"*const u8", RecordType::Debug},
      {"fn(u8) -> u8", RecordType::Debug},
      {"impl Display", RecordType::Debug},
      {"dyn Display", RecordType::Debug},
      {"!", RecordType::Debug},
      {"_", RecordType::Debug},
      // A substituted type is the type it holds.
      {"(@ u32)", RecordType::Value},
      {"&(@ &str)", RecordType::Value},
      {"(@ (@ std::string::String))", RecordType::Value},
      {"(@ Vec<u8>)", RecordType::Debug},
      {"(@ (u8))", RecordType::Debug},
  };
  for (const Case& c : cases) {
    Source source(c.type);
    SyntaxNode ty = parse_with(source, syntax::parse_type);
    EXPECT_EQ(RecordType::parse_from_ty(ty), c.kind) << c.type;
  }
}

// "name:Kind" for each binding.
std::vector<std::string> bindings(const char* pattern, const char* type) {
  Source pat_source(pattern);
  Source ty_source(type);
  // This rule takes no `|` at the top level, which is why the alternatives in the table below
  // stand inside parentheses.
  SyntaxNode pat = parse_with(pat_source, syntax::parse_pattern_no_top_alt);
  SyntaxNode ty = parse_with(ty_source, syntax::parse_type);
  std::vector<std::string> out;
  // The type is classified once as a whole, and that single kind is handed to the pattern walk;
  // the types of tuple elements or struct fields are never consulted separately.
  for (const Binding& b : param_names(pat, RecordType::parse_from_ty(ty))) {
    out.push_back(std::string(b.text()) + (b.kind == RecordType::Value ? ":Value" : ":Debug"));
  }
  return out;
}

// `mut`, `ref`, `&` and `@` leave the type's kind on the name: `&x` with `&u8` gives `x:Value`.
// The part after `@` is not searched, so `x @ Some(y)` yields only `x`. Tuple and struct patterns
// are entered, and a renamed field binds the new name, as `y: py` gives `py`. Slices, plain
// parentheses, literals, paths and macros yield nothing.
TEST(ParamNames, PatternsFlattenIntoBindings) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    const char* type;
    // Bindings are listed in the order they appear in the pattern, and the comparison checks both
    // order and number. An empty list means the pattern adds no binding.
    V expected;
  };
  const Case cases[] = {
      {"x", "u8", {"x:Value"}},
      {"x", "Option<String>", {"x:Debug"}},
      {"mut x", "i32", {"x:Value"}},
      {"ref x", "i32", {"x:Value"}},
      {"ref mut x", "i32", {"x:Value"}},
      {"r#type", "u8", {"r#type:Value"}},
      {"x @ Some(y)", "Option<u8>", {"x:Debug"}},
      {"x @ 1..=5", "u8", {"x:Value"}},
      {"&x", "&u8", {"x:Value"}},
      {"&mut x", "&mut String", {"x:Value"}},
      {"&&x", "&&u8", {"x:Value"}},
      {"(a, b)", "(u8, u8)", {"a:Debug", "b:Debug"}},
      {"&(a, b)", "&(u8, u8)", {"a:Debug", "b:Debug"}},
      {"(a, (b, c), ..)", "T", {"a:Debug", "b:Debug", "c:Debug"}},
      {"Wrapper(inner)", "Wrapper", {"inner:Debug"}},
      {"Point { x, y: py }", "Point", {"x:Debug", "py:Debug"}},
      {"Point { ref mut x, .. }", "Point", {"x:Debug"}},
      {"S { inner: (x, _) }", "S", {"x:Debug"}},
      {"S { 0: first }", "S", {"first:Debug"}},
      {"_", "u8", {}},
      {"[a, b]", "[u8; 2]", {}},
      {"(x)", "u8", {}},
      {"(A | B)", "E", {}},
      {"(a | a)", "E", {}},
      {"Option::None", "Option<u8>", {}},
      // Without name resolution a lone identifier is a binding.
      {"None", "Option<u8>", {"None:Debug"}},
      {"1", "u8", {}},
      {"m!(x)", "u8", {}},
      // Substituted patterns bind what they hold; the type's kind passes in.
      {"(@ conn)", "u32", {"conn:Value"}},
      {"(@ mut n)", "(@ &str)", {"n:Value"}},
      {"&(@ x)", "&u8", {"x:Value"}},
      {"(@ (a, (@ b)))", "(u8, u8)", {"a:Debug", "b:Debug"}},
      {"(@ _)", "u8", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bindings(c.pattern, c.type), c.expected) << c.pattern << ": " << c.type;
  }
}

TEST(ParamNames, BindingIsTheUsersToken) {
  Source source("(first, Point { y: second })");
  SyntaxNode pat = parse_with(source, syntax::parse_pattern_no_top_alt);
  // The kind is passed directly because only the positions matter here; the test does not look at
  // the kinds.
  std::vector<Binding> out = param_names(pat, RecordType::Value);
  // This has to stop the test on a mismatch, since the lines below index both elements.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(source.at(out[0].ident.first().span()), "1:2");
  // Column 20 is `second`, the bound name; the field name `y` is at column 17.
  EXPECT_EQ(source.at(out[1].ident.first().span()), "1:20");
}

TEST(ParamNames, DeepNestingUsesNoNativeStack) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "(";
  text += "x";
  // The comma makes each level a one-element tuple. With a bare `)` the levels would be
  // parenthesised patterns, which yield no bindings, as `(x)` shows in the table above.
  for (int i = 0; i < 100; ++i) text += ",)";
  Source source(text);
  SyntaxNode pat = parse_with(source, syntax::parse_pattern_no_top_alt);
  std::vector<Binding> out = param_names(pat, RecordType::Value);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text(), "x");
}

// Segment names are joined with `::`. A leading `::`, generic arguments and the `(u8) -> u8` part
// of `Fn` are dropped, while a raw prefix such as `r#` is kept.
TEST(PathToString, SegmentsWithoutLeadingColonsOrArguments) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"std::boxed::Box<T>", "std::boxed::Box"},
      {"::core::pin::Pin", "core::pin::Pin"},
      {"Self", "Self"},
      {"Box::<T>::pin", "Box::pin"},
      {"r#async::x", "r#async::x"},
      {"Fn(u8) -> u8", "Fn"},
  };
  for (const Case& c : cases) {
    Source source(c.path);
    SyntaxNode ty = parse_with(source, syntax::parse_type);
    EXPECT_EQ(path_to_string(ty), c.text) << c.path;
  }
  // The cases above pass type nodes. This one passes the node that the path rule yields in
  // expression style, and the text must come out the same.
  Source expr("Box::<T>::pin");
  Parser p(expr.tokens);
  auto id = syntax::parse_path(p, syntax::PathStyle::Expression);
  // Stops the test before `*id` is read from a failed parse.
  ASSERT_TRUE(id);
  EXPECT_EQ(path_to_string(p.node(*id)), "Box::pin");
}

}  // namespace
}  // namespace lantern::expand
