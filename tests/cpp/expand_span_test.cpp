// The span expression: parameter fields, skips, custom fields and their
// rewriting, target, parent and name.
#include <gtest/gtest.h>

#include <string>

#include "expand/span.h"
#include "expand_test_util.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern::expand {
namespace {

using syntax::NodeKind;
using syntax::Parser;
using syntax::SyntaxNode;
using syntax::TokenStream;
using testing::same_as_text;
using testing::Source;
using testing::span_of;

// A function parsed strictly, for its parameter list.
struct Function {
  // Kept with the parameters because their spans can only be described through this source's map.
  Source source;
  SyntaxNode params;

  // On a parse error the failure is recorded and `params` stays an empty node, so the test goes on
  // to its comparison and reports more than one failure.
  explicit Function(const char* text) : source(text) {
    Parser p(source.tokens);
    auto id = syntax::parse_fn_item(p);
    if (!id) {
      ADD_FAILURE() << text << ": " << id.error().message();
      return;
    }
    params = p.node(*id).child(NodeKind::Signature).child(NodeKind::ParamList);
  }
};

// Builds the span with the level taken from the arguments and the fixed name `"f"`. The parsed
// arguments are local, so a test that wants to inspect them afterwards, or needs another name,
// calls gen_span itself.
TokenStream span_for(const Function& fn, const Source& args_source,
                     const SelfType& self_type = std::nullopt) {
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  return gen_span(fn.params, self_type, args, args.level(), name.tokens);
}

// Expected text for the default target and the name `"f"`. `fields` goes in as is: parameter
// fields end in a comma, while custom fields end the way the user wrote them.
std::string span_text(const std::string& fields, const std::string& level = "INFO") {
  return "::lantern::span!(target: module_path!(), ::lantern::Level::" + level + ", \"f\", " +
         fields + ")";
}

// A value type is recorded as it is, anything else through `debug`. A receiver uses `debug`
// whatever its type, so `self: u8` differs from `_self: u8`, which is an ordinary parameter
// without a self type. Patterns that bind no recorded name and the variadic `args: ...` add no
// field.
TEST(GenSpan, ParameterFieldsByRecordType) {
  struct Case {
    const char* fn;
    const char* fields;
  };
  const Case cases[] = {
      {"fn f() {}", ""},
      {"fn f(x: u64) {}", "x = x,"},
      {"fn f(x: &str) {}", "x = x,"},
      {"fn f(x: Vec<u8>) {}", "x = ::lantern::field::debug(&x),"},
      {"fn f(x: u8, y: Option<u8>,) {}", "x = x, y = ::lantern::field::debug(&y),"},
      {"fn f((a, b): (u8, u8)) {}",
       "a = ::lantern::field::debug(&a), b = ::lantern::field::debug(&b),"},
      {"fn f(_: u8, [a, b]: [u8; 2]) {}", ""},
      {"fn f(#[attr] mut n: usize) {}", "n = n,"},
      {"fn f(&self, n: u8) {}", "self = ::lantern::field::debug(&self), n = n,"},
      {"fn f(mut self) {}", "self = ::lantern::field::debug(&self),"},
      {"fn f(&'a mut self) {}", "self = ::lantern::field::debug(&self),"},
      {"fn f(self: Box<Self>) {}", "self = ::lantern::field::debug(&self),"},
      {"fn f(self: u8) {}", "self = ::lantern::field::debug(&self),"},
      {"fn f(_self: u8) {}", "_self = _self,"},
      {"unsafe extern \"C\" fn f(a: i32, args: ...) {}", "a = a,"},
  };
  Source no_args("");
  for (const Case& c : cases) {
    Function fn(c.fn);
    EXPECT_TRUE(same_as_text(span_for(fn, no_args), span_text(c.fields))) << c.fn;
  }
}

TEST(GenSpan, FieldSpans) {
  Function fn("fn f(&mut self, x: Vec<u8>) {}");
  Source args("");
  TokenStream out = span_for(fn, args);
  // The receiver's `self` sits at the receiver's own `self`, which resolves
  // where the `&` before it may not; `x` keeps its own span.
  EXPECT_EQ(span_of(fn.source, out, "self", 0), "1:11");
  // Each recorded parameter occurs twice, first as the field name and then inside the value. Both
  // must point at the user's token.
  EXPECT_EQ(span_of(fn.source, out, "self", 1), "1:11");
  EXPECT_EQ(span_of(fn.source, out, "x", 0), "1:17");
  EXPECT_EQ(span_of(fn.source, out, "x", 1), "1:17");
  // Tokens that the expansion adds itself have no place in the source and are described as
  // "call-site".
  EXPECT_EQ(span_of(fn.source, out, "debug"), "call-site");
  EXPECT_EQ(span_of(fn.source, out, "span"), "call-site");
}

// A custom field replaces a parameter's own field in the rows where its dotted name both begins
// and ends with the parameter: `a`, `a.a` and `a.b.a` do so, but `a.b` leaves `a = a,` in place. A
// name given as `{ A }` is an expression and hides nothing. A field without a value becomes
// `Empty`. Skipping stops only the recording, so `fields(x = ?a)` can still read a skipped `a`.
TEST(GenSpan, SkipsAndShadowing) {
  struct Case {
    const char* fn;
    const char* args;
    const char* fields;
  };
  const Case cases[] = {
      {"fn f(a: u8, b: u8) {}", "skip(a)", "b = b,"},
      {"fn f(a: u8, b: u8) {}", "skip(b, a)", ""},
      {"fn f(a: u8, b: u8) {}", "skip_all", ""},
      {"fn f(&self, a: u8) {}", "skip(self)", "a = a,"},
      {"fn f(a: u8) {}", "fields(a = 1)", "a = 1"},
      {"fn f(a: u8) {}", "fields(a.a = 1)", "a.a = 1"},
      {"fn f(a: u8) {}", "fields(a.b = 1)", "a = a, a.b = 1"},
      {"fn f(a: u8) {}", "fields(a.b.a = 1)", "a.b.a = 1"},
      {"fn f(a: u8) {}", "fields({ A } = 1)", "a = a, { A } = 1"},
      {"fn f(a: u8) {}", "fields(b = 1, c,)", "a = a, b = 1, c = ::lantern::field::Empty,"},
      {"fn f(a: u8) {}", "skip_all, fields(x = ?a)", "x = ?a"},
  };
  for (const Case& c : cases) {
    Function fn(c.fn);
    Source args(c.args);
    EXPECT_TRUE(same_as_text(span_for(fn, args), span_text(c.fields))) << c.fn << " " << c.args;
  }
}

// What can be skipped is what would be recorded. In `[a, b]` no name is recorded, so `skip(a)`
// fails there, and a receiver written `self: u8` is known as `self` and not as `_self`. The error
// takes the place of the whole span expression.
TEST(GenSpan, SkippingAMissingParameterIsAnErrorAtTheName) {
  struct Case {
    const char* fn;
    const char* args;
    const char* at;
  };
  const Case cases[] = {
      {"fn f(a: u8) {}", "skip(b)", "1:6"},
      {"fn f(a: u8) {}", "skip(a, self)", "1:9"},
      {"fn f(self: u8) {}", "skip(_self)", "1:6"},
      {"fn f(_: u8, [a, b]: [u8; 2]) {}", "skip(a)", "1:6"},
  };
  for (const Case& c : cases) {
    Function fn(c.fn);
    Source args(c.args);
    TokenStream out = span_for(fn, args);
    EXPECT_TRUE(same_as_text(out, "compile_error!(\"attempting to skip non-existent parameter\")"))
        << c.fn << " " << c.args;
    // Every token of the error carries the span of the offending name, so the compiler reports it
    // there. In `skip(a, self)` that is column 9, past the valid `a`.
    for (const auto& t : testing::flatten(out)) EXPECT_EQ(args.at(t.span), c.at) << c.args;
  }
}

TEST(GenSpan, TargetParentLevelAndName) {
  Function fn("fn f() {}");
  Source args_source("target = \"app\", parent = Span::current(), level = \"warn\"");
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  // The name is passed on as tokens and need not be a literal; here it is an identifier. A comma
  // follows it even when there are no fields.
  Source name("custom");
  TokenStream out = gen_span(fn.params, std::nullopt, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(
      out,
      "::lantern::span!(target: \"app\", parent: Span::current(), ::lantern::Level::WARN, "
      "custom, )"));
  EXPECT_EQ(span_of(args_source, out, "\"app\""), "1:10");
  EXPECT_EQ(span_of(args_source, out, "current"), "1:32");
  EXPECT_EQ(span_of(name, out, "custom"), "1:1");
  // The value comes from the user, but the `parent` keyword in the output is newly made and does
  // not reuse the word at column 17 of the arguments.
  EXPECT_EQ(span_of(args_source, out, "parent"), "call-site");
}

// With a self type, the `_self` parameter stands for the receiver: its field is named `self`, and
// `self` in a custom value becomes `_self`. `Self` turns into the self type only where it is the
// whole type, as in `x as Self`. Inside `Vec<Self>` or at the head of `Self::new` it stays, and
// macro input such as that of `format!` is left alone.
TEST(GenSpan, CustomFieldValuesAreRewrittenForTheSelfType) {
  Function fn("async fn run(_self: &Obj, n: u32) {}");
  Source self_source("Obj");
  Parser tp(self_source.tokens);
  auto ty = syntax::parse_type(tp);
  ASSERT_TRUE(ty);
  SelfType self_type = tp.node(*ty);

  Source args_source(
      "fields(id = self.id, k = x as Self, v = x as Vec<Self>, m = format!(\"{}\", self.id), "
      "c = Self::new(self))");
  // A named variable is needed because gen_span changes these arguments in place, as checked
  // further down.
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  TokenStream out = gen_span(fn.params, self_type, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(
      out, span_text("self = ::lantern::field::debug(&_self), n = n, id = _self.id, k = x as Obj, "
                     "v = x as Vec<Self>, m = format!(\"{}\", self.id), c = Self::new(_self)")));
  // `self` stands at the `_self` identifier; the rewritten value reads the
  // binding with its span.
  EXPECT_EQ(span_of(fn.source, out, "self"), "1:14");
  EXPECT_EQ(span_of(fn.source, out, "_self", 0), "1:14");
  // Occurrence 0 is the value of the `self` field and occurrence 1 is the one in `_self.id`.
  EXPECT_EQ(span_of(fn.source, out, "_self", 1), "1:14");
  EXPECT_EQ(span_of(self_source, out, "Obj"), "1:1");
  // The values stay rewritten in the arguments.
  EXPECT_TRUE(same_as_text(args.fields->entries[0].field.value->tokens, "_self.id"));

  // skip(self) drops the `_self` entry; skip(_self) names nothing.
  Source skip_self("skip(self)");
  // span_for parses its own arguments, so the values rewritten above have no effect on this call.
  EXPECT_TRUE(same_as_text(span_for(fn, skip_self, self_type), span_text("n = n,")));
  Source skip_underscore("skip(_self)");
  EXPECT_TRUE(same_as_text(span_for(fn, skip_underscore, self_type),
                           "compile_error!(\"attempting to skip non-existent parameter\")"));
}

// Without a self type `_self` is a parameter like any other and is recorded under that name.
// `self` and `Self` in custom values are not touched.
TEST(GenSpan, WithoutSelfTypeValuesOnlyTakeTheParameterSpans) {
  Function fn("fn f(_self: &Obj, x: u8) {}");
  Source args_source("fields(a = x + 1, b = self.x, c = Self::X)");
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  TokenStream out = gen_span(fn.params, std::nullopt, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(out, span_text("_self = ::lantern::field::debug(&_self), x = x, "
                                          "a = x + 1, b = self.x, c = Self::X")));
  // A parameter named in a value is replaced by the parameter's identifier.
  EXPECT_EQ(span_of(fn.source, out, "x", 2), "1:19");
  EXPECT_EQ(span_of(args_source, out, "self"), "1:23");
}

}  // namespace
}  // namespace lantern::expand
