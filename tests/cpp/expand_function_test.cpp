// The rewritten function: signature re-emission, the type-inference prelude
// with `impl Trait` erased, and the new body's layout.
#include <gtest/gtest.h>

#include <string>

#include "expand/function.h"
#include "expand_test_util.h"
#include "lib/instrument.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/print.h"

namespace lantern::expand {
namespace {

using syntax::Parser;
using syntax::SyntaxNode;
using syntax::TokenStream;
using testing::same_as_text;
using testing::Source;
using testing::span_of;

TEST(EraseForInference, ReplacesImplTraitAndNamedLifetimesAtAnyDepth) {
  struct Case {
    const char* type;
    const char* erased;
  };
  const Case cases[] = {
      {"u8", "u8"},
      {"Result<Account, Error>", "Result<Account, Error>"},
      {"impl Iterator<Item = u8>", "_"},
      {"impl Fn(u8) -> u8 + Send + 'static", "_"},
      {"Result<impl Display, Error>", "Result<_, Error>"},
      {"Box<dyn Fn(impl Copy) -> impl Clone>", "Box<dyn Fn(_) -> _>"},
      {"&'a mut impl Read", "&'_ mut _"},
      {"Cow<'a, [&'b str]>", "Cow<'_, [&'_ str]>"},
      {"&'static (dyn Tr<'_> + 'a)", "&'static (dyn Tr<'_> + '_)"},
      {"for<'b> fn(&'b u8) -> Box<dyn for<'c> Fn(&'c u8)>",
       "for<'b> fn(&'b u8) -> Box<dyn for<'c> Fn(&'c u8)>"},
      {"Box<dyn for<'c> Fn(&'c u8) + 'a>", "Box<dyn for<'c> Fn(&'c u8) + '_>"},
      {"[u8; { 'l: loop { break 'l 4; } }]", "[u8; { 'l: loop { break 'l 4; } }]"},
      {"*const impl Sized", "*const _"},
      {"(impl A, [impl B; 2], [impl C])", "(_, [_; 2], [_])"},
      {"(impl A)", "(_)"},
      {"fn(impl A) -> impl B", "fn(_) -> _"},
      {"<impl A as Trait>::Out", "<_ as Trait>::Out"},
      {"Vec<Option<impl Into<String>>>", "Vec<Option<_>>"},
      {"[u8; { let _: impl A; 4 }]", "[u8; { let _: _; 4 }]"},
      {"[u8; N as usize]", "[u8; N as usize]"},
      {"m!(impl A)", "m!(impl A)"},
  };
  for (const Case& c : cases) {
    Source source(c.type);
    Parser p(source.tokens);
    auto ty = syntax::parse_type(p);
    ASSERT_TRUE(ty) << c.type << ": " << ty.error().message();
    EXPECT_TRUE(p.at_end()) << c.type;
    SyntaxNode node = p.node(*ty);
    EXPECT_TRUE(same_as_text(erase_impl_trait(node), c.erased)) << c.type;
    // The argument itself is untouched.
    EXPECT_TRUE(same_as_text(node.tokens(), c.type));
  }
}

TEST(EraseForInference, UnderscoreTakesTheReplacedTypesSpan) {
  Source source("Result<impl Display, Error>");
  Parser p(source.tokens);
  auto ty = syntax::parse_type(p);
  ASSERT_TRUE(ty);
  TokenStream out = erase_impl_trait(p.node(*ty));
  EXPECT_EQ(span_of(source, out, "_"), "1:8");
  EXPECT_EQ(span_of(source, out, "Error"), "1:22");
}

// Expected text of the type-inference statement. `None` never matches `Some(..)`, so the `return`
// never runs, but it still has to type-check and so ties the enclosing body to `type`. A function
// without a written return type needs "()" here.
std::string prelude(const std::string& type) {
  return "if let ::core::option::Option::Some(__lantern_attr_fake_return) = "
         "::core::option::Option::<" +
         type + " >::None { return __lantern_attr_fake_return; }";
}

// The user's statements in their block; one that may end in a value stands
// in parentheses.
std::string user_block(const std::string& body) {
  const bool tail = !body.empty() && body.back() != ';';
  return tail ? "({ " + body + " })" : "{ " + body + " }";
}

std::string sync_body(const std::string& fields, const std::string& inner) {
  return "{ let __lantern_attr_span; let "
         "__lantern_attr_guard; if if ::lantern::level_enabled!(::lantern::Level::INFO) {true} "
         "else { ::lantern::if_log_enabled!(::lantern::Level::INFO, {true} else {false}) } { "
         "__lantern_attr_span = ::lantern::span!(target: ::core::module_path!(), "
         "::lantern::Level::INFO, \"f\", " +
         fields + "); __lantern_attr_guard = __lantern_attr_span.enter(); } " + inner + " }";
}

std::string async_body(const std::string& fields, const std::string& inner) {
  return "let __lantern_attr_span = ::lantern::span!(target: ::core::module_path!(), "
         "::lantern::Level::INFO, \"f\", " +
         fields + "); let __lantern_instrument_future = async move " + inner +
         "; if !__lantern_attr_span.is_disabled() { "
         "::lantern::Instrument::instrument(__lantern_instrument_future, "
         "__lantern_attr_span).await } else { __lantern_instrument_future.await }";
}

// Runs the whole attribute on an item. The span map of the arguments ends with this call, so
// callers can look up spans in the result only through `item`.
TokenStream expand(const Source& item, const char* args_text = "") {
  Source args(args_text);
  return instrument(args.tokens, item.tokens);
}

TEST(GenFunction, SignaturesComeBackAsWritten) {
  struct Case {
    const char* item;
    const char* head;  // the emitted text before the body braces
    const char* fields;
    const char* prelude_type;
    const char* body;
  };
  const Case cases[] = {
      {"fn f() -> impl Iterator<Item = u8> { 0..3 }", "fn f() -> impl Iterator<Item = u8>", "", "_",
       "0..3"},
      {"fn f<T: Clone>(x: T) -> T where T: Default { x }",
       "fn f<T: Clone>(x: T) -> T where T: Default",
       "x = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&x)),",
       "T", "x"},
      {"fn f<'a, const N: usize>(#[cfg(x)] a: &'a str, b: [u8; N],) {}",
       "fn f<'a, const N: usize>(#[cfg(x)] a: &'a str, b: [u8; N],)",
       // `a` may be configured away: not recorded.
       "b = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&b)),",
       "()", ""},
      {"pub unsafe extern \"C\" fn f(a: i32, mut args: ...) -> i32 { a }",
       "pub unsafe extern \"C\" fn f(a: i32, mut args: ...) -> i32", "a = a,", "i32", "a"},
      {"pub(in crate::m) extern fn f() {}", "pub(in crate::m) extern fn f()", "", "()", ""},
      {"fn f(&mut self, n: u8) -> Result<(), E> { Ok(()) }",
       "fn f(&mut self, n: u8) -> Result<(), E>",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)), n = n,",
       "Result<(), E>", "Ok(())"},
      // The prelude names no lifetime of the function's.
      {"fn f<'a>(x: &'a u8) -> Option<&'a u8> { Some(x) }", "fn f<'a>(x: &'a u8) -> Option<&'a u8>",
       "x = x,", "Option<&'_ u8>", "Some(x)"},
  };
  for (const Case& c : cases) {
    Source item(c.item);
    const std::string expected =
        std::string(c.head) + " { {} " +
        sync_body(c.fields, "{ " + prelude(c.prelude_type) + " " + user_block(c.body) + " }") +
        " }";
    EXPECT_TRUE(same_as_text(expand(item), expected)) << c.item;
  }
}

// An empty body names the type parameters, as it would leave them
// unremarked; a body of the user's, or an async one, does not.
TEST(GenFunction, AnEmptyGenericBodyNamesItsTypeParameters) {
  Source empty("fn f<T: Send, U: ?Sized, const N: usize>() {}");
  EXPECT_TRUE(
      same_as_text(expand(empty), "fn f<T: Send, U: ?Sized, const N: usize>() { {} " +
                                      sync_body("", "{ " + prelude("()") +
                                                        " let _: ::core::marker::PhantomData<T>;"
                                                        " let _: ::core::marker::PhantomData<U>; " +
                                                        user_block("") + " }") +
                                      " }"));
  Source full("fn f<T: Send>() { g() }");
  EXPECT_TRUE(same_as_text(
      expand(full), "fn f<T: Send>() { {} " +
                        sync_body("", "{ " + prelude("()") + " " + user_block("g()") + " }") +
                        " }"));
}

TEST(GenFunction, AsyncFunctionGetsTheAsyncShapeAndTheDeclaredType) {
  Source item("pub async fn f(x: u8) -> Result<u8, E> { Ok(x) }");
  TokenStream out = expand(item);
  // The future takes over the parameter first.
  const std::string inner = "{ let _ = &x; " + prelude("Result<u8, E>") + " ({ Ok(x) }) }";
  EXPECT_TRUE(same_as_text(
      out, "pub async fn f(x: u8) -> Result<u8, E> { {} " + async_body("x = x,", inner) + " }"));
  // The prelude is at the return type's first token.
  EXPECT_EQ(span_of(item, out, "__lantern_attr_fake_return"), "1:26");
}

// The future takes over the parameters, the last first, down to the first
// one the body names (an identifier, or a word in a literal such as a
// format string): so they drop the last first when the body is done, and a
// parameter before all those the body names stays the function's.
TEST(GenFunction, AsyncFutureTakesOverTheParametersFromTheFirstNamed) {
  struct Case {
    const char* item;
    const char* taken;
  };
  const Case cases[] = {
      {"async fn f(a: u8, b: u8) -> u8 { b }", "let _ = & b ;"},
      {"async fn f(a: u8, b: u8) -> u8 { a }", "let _ = & b ; let _ = & a ;"},
      {"async fn f(a: u8) -> String { format!(\"{a}\") }", "let _ = & a ;"},
      {"async fn f(&self, (x, y): (u8, u8)) -> u8 { self.n }",
       "let _ = & y ; let _ = & x ; let _ = & self ;"},
      {"async fn f(a: u8, #[cfg(x)] b: u8, c: u8) -> u8 { a }", "let _ = & c ; let _ = & a ;"},
      {"async fn f(a: u8) -> u8 { 1 }", ""},
  };
  for (const Case& c : cases) {
    const std::string out = syntax::to_string(expand(Source(c.item), "skip_all"));
    const size_t from = out.find("async move {") + std::string("async move {").size();
    const size_t to = out.find("if let", from);
    ASSERT_NE(to, std::string::npos) << out;
    std::string taken = out.substr(from, to - from);
    while (!taken.empty() && taken.front() == ' ') taken.erase(0, 1);
    while (!taken.empty() && taken.back() == ' ') taken.pop_back();
    EXPECT_EQ(taken, c.taken) << c.item;
  }
}

// Edition 2015 has functions named `async`: the name is no qualifier, and
// the body gets the synchronous shape.
TEST(GenFunction, FunctionNamedAsyncStaysSynchronous) {
  Source item("fn async(await: u8) -> u8 { await }");
  const std::string body = "{ " + prelude("u8") + " ({ await }) }";
  std::string expected =
      "fn async(await: u8) -> u8 { {} " + sync_body("await = await,", body) + " }";
  expected.replace(expected.find("\"f\""), 3, "\"async\"");
  EXPECT_TRUE(same_as_text(expand(item), expected));
}

// The two places need different spellings. Rust accepts `impl Trait` as a return type but not as a
// generic argument in an expression path such as `Option::<..>`, while `_` is accepted there but
// not in the signature.
TEST(GenFunction, ImplTraitReturnKeepsSignatureAndErasesPrelude) {
  Source item("fn f() -> impl Iterator<Item = u8> { 0..3 }");
  TokenStream out = expand(item);
  // `_` takes the span of the erased type, which is also the prelude span.
  EXPECT_EQ(span_of(item, out, "_"), "1:11");
  // The signature still holds the user's `impl` token. `fn f() -> ` takes ten columns, hence 1:11
  // for all three checks.
  EXPECT_EQ(span_of(item, out, "impl"), "1:11");
  EXPECT_EQ(span_of(item, out, "return"), "1:11");
}

TEST(GenFunction, DivergingFunctionHasNoPreludeAndNoEvents) {
  // `!` can be written nowhere but in the return type, and a function that
  // never returns has no value for an event: the plain shapes, without the
  // prelude, whatever `err` and `ret` say.
  struct Case {
    const char* args;
    const char* item;
    const char* head;
    bool async;
  };
  const Case cases[] = {
      {"", "fn f(x: u8) -> ! { panic!() }", "fn f(x: u8) -> !", false},
      {"err, ret", "fn f(x: u8) -> ! { panic!() }", "fn f(x: u8) -> !", false},
      {"ret(Display)", "fn f(x: u8) -> (!) { panic!() }", "fn f(x: u8) -> (!)", false},
      {"", "async fn f(x: u8) -> ! { panic!() }", "async fn f(x: u8) -> !", true},
      {"err(Debug), ret", "async fn f(x: u8) -> ! { panic!() }", "async fn f(x: u8) -> !", true},
  };
  for (const Case& c : cases) {
    Source item(c.item);
    const std::string inner = "{ ({ panic!() }) }";
    const std::string body = c.async ? async_body("x = x,", inner) : sync_body("x = x,", inner);
    EXPECT_TRUE(same_as_text(expand(item, c.args), std::string(c.head) + " { {} " + body + " }"))
        << c.args << " " << c.item;
  }
  // A never type further in is an ordinary type.
  Source item("fn f() -> fn() -> ! { g }");
  EXPECT_TRUE(same_as_text(expand(item),
                           "fn f() -> fn() -> ! { {} " +
                               sync_body("", "{ " + prelude("fn() -> !") + " ({ g }) }") + " }"));
}

TEST(GenFunction, WarningsFollowInnerAttributes) {
  // Rust accepts inner attributes only at the start of a block. The attribute therefore moves to
  // the front of the new body, warnings come next, and the user's inner block is left empty.
  Source item("fn f() { #![allow(dead_code)] }");
  Source args("bogus");
  // The arguments are parsed here a second time just to obtain the warning tokens for the expected
  // text. The assertion below makes sure that there is something to warn about, as the comparison
  // would otherwise prove nothing about the order.
  attr::InstrumentArgs parsed = testing::args_or_die(args.tokens);
  ASSERT_FALSE(parsed.unrecognized_input.empty());
  const std::string warnings = syntax::to_string(parsed.warnings());
  const std::string expected = "fn f() { #![allow(dead_code)] " + warnings + " " +
                               sync_body("", "{ " + prelude("()") + " { } }") + " }";
  EXPECT_TRUE(same_as_text(expand(item, "bogus"), expected));
}

TEST(GenFunction, ViewOfALooselyParsedFunction) {
  // gen_function reads the view alone: the same function, once loose with a
  // malformed statement kept as tokens.
  Source item("#[inline] pub fn f(x: u8) -> u8 { x + }");
  Parser p(item.tokens);
  auto fn = MaybeItemFn::parse(p);
  ASSERT_TRUE(fn) << fn.error().message();
  ASSERT_TRUE(p.at_end());
  TokenStream out = gen_function(fn->as_ref(), attr::InstrumentArgs{}, "f", std::nullopt);
  EXPECT_TRUE(same_as_text(out, "#[inline] pub fn f(x: u8) -> u8 { {} " +
                                    sync_body("x = x,", "{ " + prelude("u8") + " ({ x + }) }") +
                                    " }"));
  EXPECT_EQ(span_of(item, out, "{"), "1:33");
  EXPECT_EQ(testing::spans_of(item, out, "}").back(), "1:39");
}

}  // namespace
}  // namespace lantern::expand
