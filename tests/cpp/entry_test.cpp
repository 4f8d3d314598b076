// The macro entry end to end: arguments and item tokens in, replacement
// tokens out, through the strict and the loose parse.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expand_test_util.h"
#include "grammar_test_util.h"
#include "lib/instrument.h"
#include "lib/maybe_item_fn.h"
#include "syntax/grammar.h"

namespace lantern {
namespace {

using syntax::TokenStream;
using testing::same_as_text;
using testing::Source;
using testing::span_of;
using testing::spans_of;

// The never-run `return` of a value of type `ret`.
std::string inference_prelude(const std::string& ret) {
  // `None` means the branch is not taken, yet its `return` still has to type-check as `ret`. The
  // space before `>` matters for a type such as `Vec<u8>`: without it the two `>` would touch and
  // lex as joint punctuation.
  return "if let ::core::option::Option::Some(__lantern_attr_fake_return) = "
         "::core::option::Option::<" +
         ret + " >::None { return __lantern_attr_fake_return; }";
}

// The user's statements in their block; one that may end in a value stands
// in parentheses.
std::string user_block(const std::string& body) {
  const bool tail = !body.empty() && body.back() != ';';
  return tail ? "({ " + body + " })" : "{ " + body + " }";
}

// The default synchronous body around `body`, for a span over `fields` of a
// function named `name` with return type `ret`.
std::string default_expansion(const std::string& head, const std::string& name,
                              const std::string& fields, const std::string& ret,
                              const std::string& body, const std::string& inner_attrs = "") {
  return head + " { " + inner_attrs +
         " {} { let __lantern_attr_span; let "
         "__lantern_attr_guard; if if ::lantern::level_enabled!(::lantern::Level::INFO) {true} "
         "else { ::lantern::if_log_enabled!(::lantern::Level::INFO, {true} else {false}) } { "
         "__lantern_attr_span = ::lantern::span!(target: ::core::module_path!(), "
         "::lantern::Level::INFO, \"" +
         name + "\", " + fields + "); __lantern_attr_guard = __lantern_attr_span.enter(); } { " +
         inference_prelude(ret) + " " + user_block(body) + " } } }";
}

TokenStream expand(const Source& args, const Source& item) {
  return instrument(args.tokens, item.tokens);
}

TEST(Entry, WholeOutputOfTheSimplestFunction) {
  Source args("");
  Source item("fn f(x: u8) {}");
  TokenStream out = expand(args, item);
  EXPECT_TRUE(same_as_text(
      out,
      "fn f(x: u8) { {} { let __lantern_attr_span; "
      "let __lantern_attr_guard; if if ::lantern::level_enabled!(::lantern::Level::INFO) {true} "
      "else { ::lantern::if_log_enabled!(::lantern::Level::INFO, {true} else {false}) } { "
      "__lantern_attr_span = ::lantern::span!(target: ::core::module_path!(), "
      "::lantern::Level::INFO, "
      "\"f\", x = x,); __lantern_attr_guard = __lantern_attr_span.enter(); } "
      "{ if let ::core::option::Option::Some(__lantern_attr_fake_return) = "
      "::core::option::Option::<()>::None { return __lantern_attr_fake_return; } {} } } }"));

  // Signature tokens keep the user's spans, the parameter parentheses and
  // the body braces included.
  EXPECT_EQ(span_of(item, out, "fn"), "1:1");
  EXPECT_EQ(span_of(item, out, "f"), "1:4");
  EXPECT_EQ(span_of(item, out, "("), "1:5");
  EXPECT_EQ(span_of(item, out, ")"), "1:11");
  EXPECT_EQ(span_of(item, out, "{"), "1:13");
  EXPECT_EQ(spans_of(item, out, "}").back(), "1:14");
  // Without a return type the prelude sits at the function's identifier,
  // except the `()` written for the missing type, which is call-site; its
  // paths, and only they, resolve as at the call site.
  auto flat = testing::flatten(out);
  size_t first = 4;
  while (first < flat.size() && !(flat[first].text == "core" && flat[first - 4].text == "if")) {
    ++first;
  }
  ASSERT_LT(first, flat.size());
  const std::set<std::string> path_tokens = {":",    "core", "option", "Option",
                                             "Some", "<",    ">",      "None"};
  bool in_type = false;
  size_t i = first - 4;
  for (; i < flat.size() && flat[i].text != "}"; ++i) {
    if (flat[i].text == ">") in_type = false;
    if (in_type) {
      EXPECT_EQ(item.at(flat[i].span), "call-site") << i << " " << flat[i].text;
    } else {
      EXPECT_EQ(item.at(flat[i].span), "1:4") << i << " " << flat[i].text;
      EXPECT_EQ(flat[i].span.resolves_at_call_site(), path_tokens.count(flat[i].text) == 1)
          << i << " " << flat[i].text;
    }
    if (flat[i].text == "<") in_type = true;
  }
  EXPECT_EQ(flat[i - 1].text, ";");  // the end of `return __lantern_attr_fake_return;`
  // The parameter's field names and reads the user's identifier.
  EXPECT_EQ(span_of(item, out, "x", 1), "1:6");
  EXPECT_EQ(span_of(item, out, "x", 2), "1:6");
  EXPECT_EQ(span_of(item, out, "__lantern_attr_span"), "call-site");
}

TEST(Entry, PreludeSitsAtTheReturnType) {
  Source args("");
  Source item("fn f() -> Vec<u8> { vec![] }");
  TokenStream out = expand(args, item);
  EXPECT_TRUE(
      same_as_text(out, default_expansion("fn f() -> Vec<u8>", "f", "", "Vec<u8>", "vec![]")));
  EXPECT_EQ(span_of(item, out, "__lantern_attr_fake_return"), "1:11");
  EXPECT_EQ(span_of(item, out, "if", 2), "1:11");
  // The prelude's own copy of the type keeps the type's spans.
  EXPECT_EQ(span_of(item, out, "Vec", 1), "1:11");
  EXPECT_EQ(span_of(item, out, "u8", 1), "1:15");
}

TEST(Entry, ArgumentsWithAndWithoutParenthesesAreTheSame) {
  // `#[instrument]` and `#[instrument()]` both hand over no argument tokens.
  Source args("");
  Source item("pub(crate) fn g(a: &str, b: Vec<u8>) -> u8 { 1 }");
  // The two parameters cover both ways of recording: `&str` goes in as a plain value, while
  // `Vec<u8>` is wrapped in `debug` through a `&dyn Debug` reference.
  EXPECT_TRUE(same_as_text(
      expand(args, item),
      default_expansion("pub(crate) fn g(a: &str, b: Vec<u8>) -> u8", "g",
                        "a = a, b = ::lantern::field::debug(::core::convert::identity::<&dyn "
                        "::core::fmt::Debug>(&b)),",
                        "u8", "1")));
}

TEST(Entry, ArgumentErrorDropsTheFunction) {
  // A bare string literal also sets the name, so `"b"` at column 13 is a second one.
  Source args("name = \"a\", \"b\"");
  Source item("fn f() {}");
  TokenStream out = expand(args, item);
  EXPECT_TRUE(
      same_as_text(out, "::core::compile_error! { \"expected only a single `name` argument\" }"));
  // At the second literal.
  for (const auto& t : testing::flatten(out)) EXPECT_EQ(args.at(t.span), "1:13") << t.text;
}

TEST(Entry, ErrorTokensSplitBeginAndEndSpans) {
  Source source("a b");
  auto it = source.tokens.begin();
  syntax::Span a = (*it).span();
  syntax::Span b = (*++it).span();
  syntax::Error error(a, b, "first");
  error.combine(syntax::Error(b, "second"));
  TokenStream out = error_tokens(error);
  // Each error flattens to 10 tokens: 7 for `::core::compile_error!` (each `:` counts as one) and
  // 3 for the braces with the message.
  EXPECT_TRUE(same_as_text(
      out, "::core::compile_error! { \"first\" } ::core::compile_error! { \"second\" }"));
  auto flat = testing::flatten(out);
  ASSERT_EQ(flat.size(), 20u);
  // The first 7 tokens take the error's begin span `a`, and its braces and message the end span
  // `b`. The second error lies wholly at `b`, so everything from index 7 on is at 1:3.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(source.at(flat[i].span), "1:1") << flat[i].text;
  for (int i = 7; i < 20; ++i) EXPECT_EQ(source.at(flat[i].span), "1:3") << flat[i].text;
  // The path resolves as at the call site (in every edition); the message
  // keeps the user's span.
  for (int i = 0; i < 20; ++i) {
    // `i % 10` is the place within one error's 10 tokens; places 0 to 6 are the path and its `!`.
    EXPECT_EQ(flat[i].span.resolves_at_call_site(), i % 10 < 7) << i << " " << flat[i].text;
  }
}

TEST(Entry, ConstFnIsRejected) {
  // Unlike the parse errors, this one has no `::core` path, uses parentheses and ends in a
  // semicolon. All its tokens are call-site, so it points at no token of the item.
  const char* const kConstError =
      "compile_error!(\"the `#[instrument]` attribute may not be used with `const fn`s\");";
  for (const char* text : {"const fn f() {}", "const unsafe fn f() -> u8 { 1 }",
                           "pub const async fn f() { async {}.await }"}) {
    Source args("level = \"debug\"");
    Source item(text);
    TokenStream out = expand(args, item);
    EXPECT_TRUE(same_as_text(out, kConstError)) << text;
    for (const auto& t : testing::flatten(out)) EXPECT_EQ(item.at(t.span), "call-site");
  }
}

TEST(Entry, ConstFnWithMalformedBodyIsRewrittenLoosely) {
  Source args("");
  Source item("const fn f() { let = ; }");
  // The `const` rejection is reached only when the item parses strictly. `let = ;` does not, so
  // the loose path expands the function and leaves `const` in its head.
  EXPECT_TRUE(same_as_text(expand(args, item),
                           default_expansion("const fn f()", "f", "", "()", "let = ;")));
}

TEST(Entry, MalformedBodyPassesThroughUnchanged) {
  Source args("");
  Source item("fn f(a: u8) { let x = a + ; x.1.0 }");
  TokenStream out = expand(args, item);
  EXPECT_TRUE(same_as_text(
      out, default_expansion("fn f(a: u8)", "f", "a = a,", "()", "let x = a + ; x.1.0")));
  // The expansion adds its own `let`s ahead of the body, so the user's is the last one.
  EXPECT_EQ(spans_of(item, out, "let").back(), "1:15");
  EXPECT_EQ(span_of(item, out, "{"), "1:13");
}

TEST(Entry, InnerAttributesOfTheBody) {
  // Strict path: the attribute leads the new body, ahead of the warnings.
  {
    Source args("");
    Source item("fn f() { #![allow(unused)] let x = 1; }");
    EXPECT_TRUE(same_as_text(
        expand(args, item),
        default_expansion("fn f()", "f", "", "()", "let x = 1;", "#![allow(unused)]")));
  }
  // Loose path: the body is not read, so the attribute stays inside it.
  {
    Source args("");
    Source item("fn f() { #![allow(unused)] let = 1; }");
    EXPECT_TRUE(same_as_text(expand(args, item), default_expansion("fn f()", "f", "", "()",
                                                                   "#![allow(unused)] let = 1;")));
  }
}

TEST(Entry, OuterAttributesAndDocCommentsStayInOrder) {
  Source args("");
  Source item("/// Docs.\n#[must_use]\n#[inline] pub fn f() -> u8 { 0 }");
  // The lexed doc comment has become a `#[doc = ...]` attribute whose string keeps the space after
  // `///`.
  EXPECT_TRUE(same_as_text(expand(args, item),
                           default_expansion("#[doc = \" Docs.\"] #[must_use] #[inline] pub fn "
                                             "f() -> u8",
                                             "f", "", "u8", "0")));
}

TEST(Entry, RawIdentifierNameKeepsItsPrefix) {
  Source args("");
  Source item("fn r#match() {}");
  // The prefix has to survive in two places: the signature's identifier and the string that names
  // the span.
  EXPECT_TRUE(
      same_as_text(expand(args, item), default_expansion("fn r#match()", "r#match", "", "()", "")));
}

struct ItemError {
  const char* item;
  const char* message;
  const char* at;
};

TEST(Entry, ItemsThatAreNoFunctionYieldTheLooseParseError) {
  // The position shows how far the loose parse got. `pub` is accepted before `struct` fails at
  // column 5, and `fn` inside the `impl` is not searched for. `fn f()` ends with no token left to
  // point at, hence call-site. In the last row the first function is complete, so the leftover
  // `fn` at column 11 is the error.
  const ItemError cases[] = {
      {"struct S;", "expected `fn`", "1:1"},
      {"pub struct S { a: u8 }", "expected `fn`", "1:5"},
      {"impl S { fn f() {} }", "expected `fn`", "1:1"},
      {"fn f();", "expected curly braces", "1:7"},
      {"fn f() [x]", "expected curly braces", "1:8"},
      {"fn f()", "unexpected end of input, expected curly braces", "call-site"},
      {"fn f() {} fn g() {}", "unexpected token", "1:11"},
  };
  for (const ItemError& c : cases) {
    Source args("");
    Source item(c.item);
    TokenStream out = expand(args, item);
    // The message is pasted between quotes as it is, so a new row's message must not contain a
    // quote or backslash.
    EXPECT_TRUE(same_as_text(out, std::string("::core::compile_error! { \"") + c.message + "\" }"))
        << c.item;
    EXPECT_EQ(span_of(item, out, "compile_error"), c.at) << c.item;
    // The name takes the error's begin span and the brace its end span; they agree because each of
    // these errors covers a single place.
    EXPECT_EQ(span_of(item, out, "{"), c.at) << c.item;
  }
}

TEST(Entry, PreciseFailsOnlyOnStrictParseErrors) {
  Source item("fn f() { let = ; }");
  // A false result is how the strict path reports a body it cannot parse, which leaves room for
  // the loose one. `instrument_speculative` below has no such result: its failure is already
  // turned into `compile_error!` tokens.
  EXPECT_FALSE(instrument_precise(attr::InstrumentArgs{}, item.tokens));
  Source good("fn f() { let x = 1; }");
  EXPECT_TRUE(instrument_precise(attr::InstrumentArgs{}, good.tokens));
  Source not_fn("struct S;");
  TokenStream out = instrument_speculative(attr::InstrumentArgs{}, not_fn.tokens);
  EXPECT_TRUE(same_as_text(out, "::core::compile_error! { \"expected `fn`\" }"));
}

// A statement a declarative macro substituted (`$s:stmt`) arrives in an
// invisible group; the converted body keeps that group around it.
TEST(Entry, SubstitutedStatementKeepsItsInvisibleGroup) {
  Source item("fn f() -> u8 { (@ let a = 1;) a }");
  // The lexer cannot produce an invisible group from text, so the `(@ ...)` notation is converted
  // before parsing. Otherwise the statement would be in ordinary parentheses.
  syntax::Parser p(grammar_test::invisible_groups(item.tokens));
  auto id = syntax::parse_fn_item(p);
  ASSERT_TRUE(id) << id.error().message();
  const MaybeItemFn fn = MaybeItemFn::from_item_fn(p.node(*id));
  syntax::TokenRef first = fn.body_tokens.first();
  ASSERT_TRUE(first.is_group(syntax::Delimiter::None)) << syntax::to_string(fn.body_tokens);
  EXPECT_TRUE(same_as_text(fn.body_tokens.inner(first), "let a = 1;"));
  // The two trees are the group, with the statement's `;` inside it, and the final `a`.
  EXPECT_EQ(fn.body_tokens.tree_count(), 2u);
}

}  // namespace
}  // namespace lantern
