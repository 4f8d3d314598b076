// Functions that build and return a future: which bodies are recognised, and
// the outer function re-emitted with the future instrumented, tokens and
// spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "expand/async.h"
#include "expand/function.h"
#include "expand_test_util.h"
#include "lib/instrument.h"
#include "lib/maybe_item_fn.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/print.h"

namespace lantern::expand {
namespace {

using syntax::Parser;
using syntax::SyntaxNode;
using syntax::TokenStream;
using testing::same_as_text;
using testing::span_of;

// An item and the attribute's arguments lexed as one text, `ITEM [ARGS]`, so
// that every span of the output reads in one map; the item's spans are the
// positions in the item text.
struct Call {
  testing::Source source;
  TokenStream item;
  TokenStream args;

  explicit Call(const std::string& item_text, const std::string& args_text = "")
      : source(item_text + "\n[" + args_text + "]") {
    syntax::TokenRef last;
    for (syntax::TokenRef t : source.tokens) last = t;
    item = source.tokens.range(source.tokens.begin_index(), last.index());
    args = source.tokens.inner(last);
  }

  // The function item parsed strictly, as the entry hands it over.
  SyntaxNode item_fn() const {
    Parser p(item);
    auto id = syntax::parse_fn_item(p);
    if (!id || !p.at_end()) {
      ADD_FAILURE() << "does not parse: " << syntax::to_string(item);
      return SyntaxNode();
    }
    return p.node(*id);
  }

  TokenStream expand() const { return instrument(args, item); }
  std::string at(syntax::Span span) const { return source.at(span); }
};

// ---- Recognition -----------------------------------------------------------

// "none", "block", "pinned" or "inner", then for a shape the position of the
// replaced statement and the self type ("-" for none).
std::string describe(const std::optional<AsyncInfo>& info) {
  if (!info) return "none";
  std::string out;
  if (const auto* block = std::get_if<AsyncBlock>(&info->shape())) {
    out = block->pinned ? "pinned" : "block";
    if (!block->expr.is(syntax::NodeKind::ExprAsync)) out += "(not an async block)";
  } else {
    out = "inner";
    const SyntaxNode& fn = std::get<InnerFunction>(info->shape()).item_fn;
    if (!info->replaced_stmt().tokens().empty() &&
        !syntax::same_tokens(info->replaced_stmt().tokens(), fn.tokens())) {
      out += "(statement is not the declaration)";
    }
  }
  out += " " + std::to_string(info->replaced_position()) + " ";
  out += info->self_type() ? syntax::to_string(info->self_type()->tokens()) : "-";
  return out;
}

TEST(AsyncInfoFromFn, RecognisesTheReturnedFuture) {
  struct Case {
    const char* item;
    const char* shape;
  };
  const Case cases[] = {
      // An `async fn` is never treated here.
      {"async fn f() { async {} }", "none"},
      {"async fn f() { Box::pin(async {}) }", "none"},
      {"pub async unsafe fn f() { Box::pin(async {}) }", "none"},
      // A bare async block, with or without `move`, with or without `;`.
      {"fn f() { async {} }", "block 0 -"},
      {"fn f() { async move { 1 } }", "block 0 -"},
      {"fn f() { #[a] async {} }", "block 0 -"},
      {"fn f() { async {}; }", "block 0 -"},
      // The last expression statement counts; `let`, item, macro and empty
      // statements after it are passed over.
      {"fn f() { let a = 1; Box::pin(async move { a }) }", "pinned 1 -"},
      {"fn f() { Box::pin(async {}); let x = 1; m!(); ; fn g() {} }", "pinned 0 -"},
      {"fn f() { async {}; 1 }", "none"},
      {"fn f() { let x = async {}; }", "none"},
      {"fn f() {}", "none"},
      // The callee's path text ends with `Box::pin`, nothing else matters.
      {"fn f() { std::boxed::Box::pin(async {}) }", "pinned 0 -"},
      {"fn f() { ::std::boxed::Box::pin(async {}) }", "pinned 0 -"},
      {"fn f() { Box::<dyn Future<Output = ()>>::pin(async {}) }", "pinned 0 -"},
      {"fn f() { MyBox::pin(async {}) }", "pinned 0 -"},
      {"fn f() { #[a] Box::pin(async {}) }", "pinned 0 -"},
      {"fn f() { Box::pin(async {}, fut) }", "pinned 0 -"},
      {"fn f() { Pin::new(async {}) }", "none"},
      {"fn f() { Box::new(async {}) }", "none"},
      {"fn f() { pin(async {}) }", "none"},
      {"fn f() { Box::pin::new(async {}) }", "none"},
      {"fn f() { (Box::pin)(async {}) }", "none"},
      {"fn f() { x.pin(async {}) }", "none"},
      // Only the first argument is looked at.
      {"fn f() { Box::pin() }", "none"},
      {"fn f() { Box::pin(fut) }", "none"},
      {"fn f() { Box::pin(fut, async {}) }", "none"},
      {"fn f() { Box::pin((async {})) }", "none"},
      {"fn f() { Box::pin(async || {}) }", "none"},
      // A call of an async fn the body declares, anywhere in the body.
      {"fn f(&self, n: u32) { async fn run(_self: &Obj, n: u32) {} Box::pin(run(self, n)) }",
       "inner 0 Obj"},
      {"fn f() { let a = 1; Box::pin(run()); async fn run() {} }", "inner 2 -"},
      {"fn f() { async fn other() {} async fn run() {} Box::pin(run()) }", "inner 1 -"},
      {"fn f() { async unsafe fn run() {} Box::pin(run()) }", "inner 0 -"},
      {"fn f() { #[inline] pub async fn run() {} Box::pin(run::<u8>()) }", "inner 0 -"},
      {"fn f(&self) { Box::pin(Self::run(self)) }", "none"},
      {"fn f() { Box::pin(prepare()) }", "none"},
      {"fn f() { fn prepare() {} Box::pin(prepare()) }", "none"},
      {"fn f() { async fn run() {} Box::pin(a::run()) }", "none"},
      {"fn f() { async fn run() {} Box::pin(run) }", "none"},
      {"fn f() { async fn run() {} Box::new(run()) }", "none"},
      {"fn f() { async fn run() {} run() }", "none"},
  };
  for (const Case& c : cases) {
    Call call(c.item);
    EXPECT_EQ(describe(AsyncInfo::from_fn(call.item_fn())), c.shape) << c.item;
  }
}

TEST(AsyncInfoFromFn, SelfTypeFromTheFirstUnderscoreSelfOfPathType) {
  struct Case {
    const char* params;
    const char* self_type;
  };
  const Case cases[] = {
      {"_self: Obj", "Obj"},
      {"_self: &Obj", "Obj"},
      {"mut _self: &'a mut Obj<'a, T>", "Obj<'a, T>"},
      {"ref _self: crate::m::Obj", "crate::m::Obj"},
      {"_self: Box<Self>", "Box<Self>"},
      {"_self: <T as Tr>::Assoc", "<T as Tr>::Assoc"},
      {"x: u8, _self: &Obj", "Obj"},
      // One reference is removed, no more; other types give none and the
      // walk goes on.
      {"_self: &&Obj", "-"},
      {"_self: &dyn Trait", "-"},
      {"_self: (A, B)", "-"},
      {"_self: *const Obj", "-"},
      {"_self: &dyn Trait, _self: Obj", "Obj"},
      // Only an identifier pattern spelled `_self`.
      {"self_: Obj", "-"},
      {"(_self): Obj", "-"},
      {"&_self: &Obj", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) {
    Call call(std::string("fn f() { async fn run(") + c.params + ") {} Box::pin(run()) }");
    const std::string self_type =
        c.self_type[0] == '-' ? "-" : syntax::to_string(testing::Source(c.self_type).tokens);
    EXPECT_EQ(describe(AsyncInfo::from_fn(call.item_fn())), "inner 0 " + self_type) << c.params;
  }
}

// ---- Generated output ------------------------------------------------------

// The span expression of `f` with `fields`; `name` as the span's name.
std::string span(const std::string& fields, const std::string& name = "\"f\"") {
  return "::lantern::span!(target: ::core::module_path!(), ::lantern::Level::INFO, " + name + ", " +
         fields + ")";
}

const char kSkipError[] = "compile_error!(\"attempting to skip non-existent parameter\")";

// What runs `future` inside the span made before it.
std::string taken_over(const std::string& future) {
  return "let __lantern_instrument_future = " + future +
         "; if !__lantern_attr_span.is_disabled() { "
         "::lantern::Instrument::instrument(__lantern_instrument_future, "
         "__lantern_attr_span).await } else { __lantern_instrument_future.await }";
}

// The asynchronous body that instruments `future` with `span_expr`.
std::string instrumented(const std::string& span_expr, const std::string& future) {
  return "let __lantern_attr_span = " + span_expr + "; " + taken_over(future);
}

// `text` with `$S` replaced by the statement that makes the span of
// `span_expr` and `$I` by the block that takes it over to run `future`.
std::string returned_future(std::string text, const std::string& span_expr,
                            const std::string& future) {
  text.replace(text.find("$S"), 2, "let __lantern_attr_span = " + span_expr + ";");
  text.replace(text.find("$I"), 2, taken_over(future));
  return text;
}

std::string prelude(const std::string& type) {
  return "if let ::core::option::Option::Some(__lantern_attr_fake_return) = "
         "::core::option::Option::<" +
         type + " >::None { return __lantern_attr_fake_return; }";
}

const char kSelfField[] =
    "self = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&self)),";

TEST(GenAsync, AsyncBlockShapes) {
  struct Case {
    const char* item;
    // `$S`: the statement that makes the span, `$I`: the instrumented block.
    const char* expected;
    const char* fields;
    const char* future;
  };
  const Case cases[] = {
      // The span is made when the function is called, before the body's
      // statements, so the future takes over the span, not the parameters.
      {"fn f(&self) -> Pin<Box<dyn Future<Output = ()> + Send + '_>> { "
       "Box::pin(async move { work().await }) }",
       "fn f(&self) -> Pin<Box<dyn Future<Output = ()> + Send + '_>> { $S "
       "Box::pin(async move { $I }) }",
       kSelfField, "async move { work().await }"},
      // The call that pins the block is the user's, whatever it names, with
      // all its arguments; the block is always `async move`.
      {"fn f(x: u8) -> P { std::boxed::Box::pin(async { x }) }",
       "fn f(x: u8) -> P { $S std::boxed::Box::pin(async move { $I }) }", "x = x,",
       "async move { x }"},
      {"fn f() -> P { MyBox::pin(async {}) }", "fn f() -> P { $S MyBox::pin(async move { $I }) }",
       "", "async move {}"},
      {"fn f() -> P { alloc::boxed::Box::<dyn Future<Output = ()>>::pin(async {}, extra,) }",
       "fn f() -> P { $S alloc::boxed::Box::<dyn Future<Output = ()>>::pin(async move { $I }, "
       "extra,) }",
       "", "async move {}"},
      // A bare block stays bare.
      {"fn f(&self) -> impl Future<Output = u8> + '_ { async { self.n } }",
       "fn f(&self) -> impl Future<Output = u8> + '_ { $S async move { $I } }", kSelfField,
       "async move { self.n }"},
      // Statements before and after the recognised one come back unchanged,
      // in order; the replaced statement keeps its own `;`.
      {"fn f(n: u32) -> P { let a = n + 1; let b = a; Box::pin(async move { b }); let c = 3; "
       "m!(); }",
       "fn f(n: u32) -> P { $S let a = n + 1; let b = a; Box::pin(async move { $I }); "
       "let c = 3; m!(); }",
       "n = n,", "async move { b }"},
      // Attributes of the block stay on it, those of the call on the call.
      {"fn f() -> P { #[a] Box::pin(#[cfg(all())] #[b] async {}) }",
       "fn f() -> P { $S #[a] Box::pin(#[cfg(all())] #[b] async move { $I }) }", "",
       "async move {}"},
      // The outer function keeps its attributes, visibility and signature, and
      // its inner attributes open the body.
      {"#[must_use] /// Docs.\npub(crate) unsafe fn f<'a, T: Send + 'a>(t: T) -> P<'a> where T: "
       "Sync { #![allow(unused)] async move { t } }",
       "#[must_use] #[doc = \" Docs.\"] pub(crate) unsafe fn f<'a, T: Send + 'a>(t: T) -> P<'a> "
       "where T: Sync { #![allow(unused)] $S async move { $I } }",
       "t = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&t)),",
       "async move { t }"},
  };
  for (const Case& c : cases) {
    Call call(c.item);
    EXPECT_TRUE(same_as_text(call.expand(), returned_future(c.expected, span(c.fields), c.future)))
        << c.item;
  }
}

TEST(GenAsync, AsyncBlockSpanFieldsAndLinksAreMadeAtTheCall) {
  // Field values and causes are evaluated where the span is made, before
  // the body's statements; the links only for a span that is not disabled.
  Call call("fn f(n: u32, causes: Vec<Id>) -> P { let m = n; Box::pin(async move { m }) }",
            "skip(causes), fields(double = n * 2), follows_from = causes");
  EXPECT_TRUE(same_as_text(
      call.expand(), "fn f(n: u32, causes: Vec<Id>) -> P { let __lantern_attr_span = " +
                         span("n = n, double = ::core::convert::identity::<&dyn "
                              "::lantern::field::Value>(& &(n * 2))") +
                         "; if !__lantern_attr_span.is_disabled() { for __lantern_attr_cause in "
                         "causes { __lantern_attr_span.follows_from(__lantern_attr_cause); } } "
                         "let m = n; Box::pin(async move { " +
                         taken_over("async move { m }") + " }) }"));
}

TEST(GenAsync, AsyncBlockSpans) {
  Call call("fn f(&self) -> P {\n  let a = 1;\n  Box::pin(async move { a })\n}");
  TokenStream out = call.expand();
  // The statement that makes the span and the outer body's braces are
  // call-site.
  EXPECT_EQ(span_of(call.source, out, "{", 0), "call-site");
  EXPECT_EQ(span_of(call.source, out, "let", 0), "call-site");
  EXPECT_EQ(span_of(call.source, out, "__lantern_attr_span", 0), "call-site");
  // The signature, the other statements and the call that pins the block
  // keep theirs; the block that replaces the user's stands at it.
  EXPECT_EQ(span_of(call.source, out, "fn"), "1:1");
  EXPECT_EQ(span_of(call.source, out, "let", 1), "2:3");
  EXPECT_EQ(span_of(call.source, out, "Box"), "3:3");
  EXPECT_EQ(span_of(call.source, out, "pin"), "3:8");
  const std::vector<std::string> parens = testing::spans_of(call.source, out, "(");
  EXPECT_NE(std::find(parens.begin(), parens.end(), "3:11"), parens.end());
  EXPECT_EQ(span_of(call.source, out, "async", 0), "3:12");
  EXPECT_EQ(span_of(call.source, out, "move", 0), "3:18");
  EXPECT_EQ(span_of(call.source, out, "{", 1), "3:23");
  // The future is built at the user's block: its `async move` and the block's
  // braces carry the block's span, the block's tokens their own.
  EXPECT_EQ(span_of(call.source, out, "async", 1), "3:23");
  EXPECT_EQ(span_of(call.source, out, "move", 1), "3:23");
  EXPECT_EQ(span_of(call.source, out, "a", 1), "3:25");
  EXPECT_EQ(testing::spans_of(call.source, out, "}").at(0), "3:27");

  // A block written without `move` gets it at its `async`.
  Call bare("fn f() -> P { async { 1 } }");
  TokenStream bare_out = bare.expand();
  EXPECT_EQ(span_of(bare.source, bare_out, "async", 0), "1:15");
  EXPECT_EQ(span_of(bare.source, bare_out, "move", 0), "1:15");
  EXPECT_EQ(span_of(bare.source, bare_out, "{", 1), "1:21");
}

TEST(GenAsync, AsyncBlockEventsAtTheBlockSpan) {
  Call call("fn f() -> P { Box::pin(async { Ok::<u8, E>(1) }) }", "err, ret");
  TokenStream out = call.expand();
  const std::string future =
      "async move { let __lantern_attr_result = async move { Ok::<u8, E>(1) }.await; "
      "match __lantern_attr_result { ::core::result::Result::Ok(__lantern_attr_value) => { "
      "::lantern::event!(target: ::core::module_path!(), ::lantern::Level::INFO, return = ? "
      "::core::convert::identity::<&dyn ::core::fmt::Debug>(&__lantern_attr_value)); "
      "::core::result::Result::Ok(__lantern_attr_value) }, "
      "::core::result::Result::Err(__lantern_attr_error) => { ::lantern::event!(target: "
      "::core::module_path!(), ::lantern::Level::ERROR, error = % "
      "::core::convert::identity::<&dyn ::core::fmt::Display>(&__lantern_attr_error)); "
      "::core::result::Result::Err(__lantern_attr_error) } } }";
  EXPECT_TRUE(same_as_text(
      out, returned_future("fn f() -> P { $S Box::pin(async move { $I }) }", span(""), future)));
  EXPECT_EQ(span_of(call.source, out, "__lantern_attr_result"), "1:30");
  EXPECT_EQ(span_of(call.source, out, "Ok", 1), "1:30");  // the arm, after the body's own `Ok`
}

TEST(GenAsync, TheRecognisedStatementIsReplacedNotAnIdenticalEarlierOne) {
  // The earlier future is dropped; the last expression statement is the
  // recognised one, even when an earlier statement is identical to it.
  struct Case {
    const char* item;
    const char* expected;  // `$S`: the span's statement, `$I`: the instrumented block
    const char* future;
    const char* kept;  // the span of the first block's `async`
    const char* body;  // the span of the last block's braces
  };
  const Case cases[] = {
      {"fn f() { Box::pin(async move { work() }); Box::pin(async move { work() }); }",
       "fn f() { $S Box::pin(async move { work() }); Box::pin(async move { $I }); }",
       "async move { work() }", "1:19", "1:63"},
      {"fn f() -> P { Box::pin(async move { work() }); let a = 1; Box::pin(async move { work() "
       "}) }",
       "fn f() -> P { $S Box::pin(async move { work() }); let a = 1; Box::pin(async move { $I }) "
       "}",
       "async move { work() }", "1:24", "1:79"},
      {"fn f() { async { 1 }; async { 1 }; }", "fn f() { $S async { 1 }; async move { $I }; }",
       "async move { 1 }", "1:10", "1:29"},
  };
  for (const Case& c : cases) {
    Call call(c.item);
    TokenStream out = call.expand();
    EXPECT_TRUE(same_as_text(out, returned_future(c.expected, span(""), c.future))) << c.item;
    // The statement kept is the user's first one, with its spans; the
    // instrumented body is the last one's.
    EXPECT_EQ(span_of(call.source, out, "async", 0), c.kept) << c.item;
    EXPECT_EQ(testing::spans_of(call.source, out, "async").back(), c.body) << c.item;
  }
}

TEST(GenAsync, InnerFunctionIsInstrumentedInPlace) {
  Call call(
      "fn f(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> {\n"
      "  async fn run(_self: &Obj, n: u32) -> u32 { _self.id * n }\n"
      "  Box::pin(run(self, n))\n"
      "}");
  TokenStream out = call.expand();
  const std::string inner =
      "async fn run(_self: &Obj, n: u32) -> u32 { {} " +
      instrumented(
          span("self = ::lantern::field::debug(::core::convert::identity::<&dyn "
               "::core::fmt::Debug>(&_self)), n = n,"),
          "async move { let _ = &n; let _ = &_self; " + prelude("u32") + " ({ _self.id * n }) }") +
      " }";
  EXPECT_TRUE(same_as_text(out,
                           "fn f(&self, n: u32) -> Pin<Box<dyn Future<Output = u32> + Send + '_>> "
                           "{ " +
                               inner + " Box::pin(run(self, n)) }"));
  // `self` is recorded at the `_self` identifier; the inner function keeps
  // its own spans, its body braces included; the call stays the user's.
  EXPECT_EQ(span_of(call.source, out, "self", 1), "2:16");
  EXPECT_EQ(span_of(call.source, out, "run", 0), "2:12");
  EXPECT_EQ(span_of(call.source, out, "{", 1), "2:44");
  EXPECT_EQ(span_of(call.source, out, "Box", 1), "3:3");
  EXPECT_EQ(span_of(call.source, out, "__lantern_attr_fake_return"), "2:40");
}

TEST(GenAsync, CustomFieldValuesOnTheInnerFunction) {
  struct Case {
    const char* param;
    const char* args;
    std::optional<std::string> span_expr;  // none: the skip error
  };
  // A custom field's value made the framework's value trait object.
  const auto value = [](const std::string& expr) {
    return ":: core::convert::identity::<&dyn ::lantern::field::Value>(& &" + expr + ")";
  };
  const Case cases[] = {
      // With a self type, `self` names `_self` and `Self` the self type, but
      // neither inside macro bodies nor inside types. (`k` comes last: the
      // type's `>` is followed by `)` where it was written, and keeps that
      // spacing.)
      {"_self: &Obj<T>",
       "fields(id = self.id, v = x as Vec<Self>, m = format!(\"{}\", self.id), c = "
       "Self::new(self), k = x as Self)",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&_self)), id = " +
           value("_self.id") + ", v = " + value("(x as Vec<Self>)") +
           ", m = " + value("format!(\"{}\", self.id)") + ", c = " + value("Self::new(_self)") +
           ", k = " + value("(x as Obj<T>)")},
      {"_self: &Obj", "skip(self), fields(id = self.id)", "id = " + value("_self.id")},
      {"_self: &Obj", "skip(_self)", std::nullopt},
      // Without one, `_self` is an ordinary parameter.
      {"_self: &dyn Trait", "fields(id = self.id, k = x as Self)",
       "_self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&_self)), id = " +
           value("self.id") + ", k = " + value("(x as Self)")},
      {"_self: (A, B)", "skip(_self)", ""},
      {"_self: (A, B)", "skip(self)", std::nullopt},
  };
  const std::string future = "async move { " + prelude("()") + " { } }";
  for (const Case& c : cases) {
    const std::string head = std::string("fn f(&self) -> P { async fn run(") + c.param + ") ";
    Call call(head + "{} Box::pin(run(self)) }", c.args);
    const std::string body = instrumented(c.span_expr ? span(*c.span_expr) : kSkipError, future);
    EXPECT_TRUE(same_as_text(call.expand(), head + "{ {} " + body + " } Box::pin(run(self)) }"))
        << c.param << " " << c.args;
  }
}

TEST(GenAsync, RewrittenFieldValuesTakeTheParameterSpans) {
  Call call("fn f(&self) -> P { async fn run(_self: &Obj) {} Box::pin(run(self)) }",
            "fields(id = self.id, k = x as Self)");
  TokenStream out = call.expand();
  // `_self` in the value is the parameter's identifier, `Obj` the parameter's
  // type, each with its span.
  EXPECT_EQ(span_of(call.source, out, "_self", 2), "1:33");
  EXPECT_EQ(span_of(call.source, out, "Obj", 1), "1:41");
  EXPECT_EQ(span_of(call.source, out, "id"), span_of(call.source, call.args, "id"));
}

TEST(GenAsync, WarningsOnlyInsideTheInnerFunction) {
  Call block("fn f() -> P { Box::pin(async {}) }", "bogus");
  Call inner("fn f() -> P { async fn run() {} Box::pin(run()) }", "bogus");
  attr::InstrumentArgs args = testing::args_or_die(block.args);
  const std::string warnings = syntax::to_string(args.warnings());
  ASSERT_NE(warnings, "{ }");
  EXPECT_EQ(syntax::to_string(block.expand()).find(warnings), std::string::npos);
  const std::string out = syntax::to_string(inner.expand());
  EXPECT_NE(out.find("async fn run () { " + warnings), std::string::npos) << out;
}

TEST(GenAsync, WithoutAShapeTheFunctionIsRewrittenTheOrdinaryWay) {
  const char* const items[] = {
      "fn f() -> P { Box::pin() }",
      "fn f(fut: F) -> P { Box::pin(fut) }",
      "fn f(self) -> P { Box::pin(Self::run(self)) }",
      "fn f() -> P { Box::pin(prepare()) }",
      "fn f() -> P { fn prepare() {} Box::pin(prepare()) }",
      "fn f() -> P { let x = async {}; }",
      "async fn f() -> u8 { Box::pin(async { 1 }).await }",
  };
  for (const char* item : items) {
    Call call(item);
    SyntaxNode item_fn = call.item_fn();
    ASSERT_FALSE(AsyncInfo::from_fn(item_fn)) << item;
    const MaybeItemFn fn = MaybeItemFn::from_item_fn(item_fn);
    TokenStream ordinary = gen_function(fn.as_ref(), attr::InstrumentArgs{}, "f", std::nullopt);
    EXPECT_TRUE(syntax::same_tokens(call.expand(), ordinary)) << item;
    EXPECT_NE(syntax::to_string(ordinary).find("__lantern_attr_fake_return"), std::string::npos);
  }
}

TEST(GenAsync, GenAsyncDirectlyWithANamedSpan) {
  Call call("fn outer(a: u8) -> P { Box::pin(async move { a }) }", "name = \"custom\"");
  auto info = AsyncInfo::from_fn(call.item_fn());
  ASSERT_TRUE(info);
  TokenStream out = std::move(*info).gen_async(testing::args_or_die(call.args), "outer");
  EXPECT_TRUE(same_as_text(out, returned_future("fn outer(a: u8) -> P { $S Box::pin(async move { "
                                                "$I }) }",
                                                span("a = a,", "\"custom\""), "async move { a }")));
}

}  // namespace
}  // namespace lantern::expand
