// Body wrapping: the synchronous and asynchronous shapes with their result
// events and the follows-from loop.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "expand/block.h"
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
using testing::spans_of;

// `fn f(x: u8) { work() }` parsed strictly: its parameters and its block.
struct Function {
  // The columns asserted in the span tests come from this text: the opening brace is the 13th
  // character and `work` starts at the 15th, hence "1:13" and "1:15". Editing the text shifts
  // them, and kBody and the `x = x,` field in span_expr must change along with it.
  Source source{"fn f(x: u8) { work() }"};
  SyntaxNode params;
  SyntaxNode block;

  // On a parse error this records a failure and returns early, leaving both nodes
  // default-constructed. ADD_FAILURE is used because gtest's fatal assertions return a value-less
  // statement that a constructor cannot contain.
  Function() {
    Parser p(source.tokens);
    auto id = syntax::parse_fn_item(p);
    if (!id) {
      ADD_FAILURE() << id.error().message();
      return;
    }
    SyntaxNode item = p.node(*id);
    // The parameter list sits one level down, inside the signature, while the block is a direct
    // child of the function item.
    params = item.child(NodeKind::Signature).child(NodeKind::ParamList);
    block = item.child(NodeKind::Block);
  }
};

// Must stay the same text as the block in Function, because every expected string splices it in
// where the generated code repeats the user's body.
const char kBody[] = "{ work() }";

// Both arguments are pasted in raw, so a string target has to bring its own quotes: "\"app\""
// yields `target: "app"`. The name and the single field are fixed by the function under test.
std::string span_expr(const std::string& level = "INFO",
                      const std::string& target = "::core::module_path!()") {
  return "::lantern::span!(target: " + target + ", ::lantern::Level::" + level + ", \"f\", x = x,)";
}

// The first character of the sigil also picks the trait: "%" gives Display, anything else Debug.
// The defaults are what a bare `err` expects, and ERROR holds even when the span's own level is
// changed to DEBUG.
std::string err_event(const char* sigil = "%", const std::string& level = "ERROR",
                      const std::string& target = "::core::module_path!()") {
  const char* trait = sigil[0] == '%' ? "Display" : "Debug";
  return "::lantern::event!(target: " + target + ", ::lantern::Level::" + level +
         ", error = " + sigil + " ::core::convert::identity::<&dyn ::core::fmt::" + trait +
         ">(&__lantern_attr_error))";
}

// Defaults differ from err_event: a bare `ret` formats with Debug, and its level follows the
// span's, so a case with `level = "debug"` has to pass "DEBUG" here explicitly.
std::string ret_event(const char* sigil = "?", const std::string& level = "INFO",
                      const std::string& target = "::core::module_path!()") {
  const char* trait = sigil[0] == '%' ? "Display" : "Debug";
  return "::lantern::event!(target: " + target + ", ::lantern::Level::" + level +
         ", return = " + sigil + " ::core::convert::identity::<&dyn ::core::fmt::" + trait +
         ">(&__lantern_attr_value))";
}

// Ends in a brace with no semicolon, so it can be spliced between two statements, or replaced by
// an empty string, without leaving stray punctuation. The `causes()` call must match the one in
// the test arguments.
const char kFollows[] =
    "for __lantern_attr_cause in causes() { "
    "__lantern_attr_span.follows_from(__lantern_attr_cause); "
    "}";

// Span and guard are declared first and assigned only inside the `if`, so the guard outlives that
// block and the span stays entered while the body runs. The level appears in both checks but not
// in the span, which is passed separately; a DEBUG case therefore needs prelude("", "DEBUG",
// span_expr("DEBUG")).
std::string prelude(const std::string& follows = "", const std::string& level = "INFO",
                    const std::string& span = span_expr()) {
  const std::string l = "::lantern::Level::" + level;
  return "let __lantern_attr_span; let __lantern_attr_guard; if if ::lantern::level_enabled!(" + l +
         ") {true} else { ::lantern::if_log_enabled!(" + l +
         ", {true} else {false}) } { __lantern_attr_span = " + span + "; " + follows +
         " __lantern_attr_guard = __lantern_attr_span.enter(); }";
}

// The body runs inside a closure, so a `return` in it leaves only the closure and the surrounding
// `match` still receives the value to log.
const std::string kCallBody =
    std::string(
        "{ fn __lantern_attr_call_once<R, F: ::core::ops::FnOnce() -> R>(__lantern_attr_body: "
        "F) -> R { __lantern_attr_body() } __lantern_attr_call_once(|| ") +
    kBody + ") }";
// This and kErr serve twice in an arm, as the pattern that binds the payload and as the expression
// that rebuilds the result after the event.
const char kOk[] = "::core::result::Result::Ok(__lantern_attr_value)";
const char kErr[] = "::core::result::Result::Err(__lantern_attr_error)";

// With no event to emit, the body stands directly in tail position with no closure. Of the
// synchronous helpers this alone adds outer braces; the others return a bare statement sequence.
std::string sync_plain(const std::string& p) {
  return "{ " + p + " " + kBody + " }";
}
// The match has a single irrefutable arm: it binds the value, lets the event borrow it, then
// yields it unchanged.
std::string sync_ret(const std::string& p, const std::string& ret = ret_event()) {
  return p + " match " + kCallBody + " { __lantern_attr_value => { " + ret +
         "; __lantern_attr_value } }";
}
// The Ok arm hands the value straight back; only the Err arm carries an event.
std::string sync_err(const std::string& p, const std::string& err = err_event()) {
  return p + " match " + kCallBody + " { " + kOk + " => " + kOk + ", " + kErr + " => { " + err +
         "; " + kErr + " } }";
}
std::string sync_both(const std::string& p, const std::string& ret = ret_event(),
                      const std::string& err = err_event()) {
  return p + " match " + kCallBody + " { " + kOk + " => { " + ret + "; " + kOk + " }, " + kErr +
         " => { " + err + "; " + kErr + " } }";
}

// The span is built unconditionally here, with no level check in front, and is_disabled() picks
// the branch afterwards. The follows-from loop has to come before instrument(), which is handed
// the span by value.
std::string async_output(const std::string& future, const std::string& follows = "",
                         const std::string& span = span_expr()) {
  return "let __lantern_attr_span = " + span + "; let __lantern_instrument_future = " + future +
         "; if !__lantern_attr_span.is_disabled() { " + follows +
         " ::lantern::Instrument::instrument(__lantern_instrument_future, "
         "__lantern_attr_span).await } else { __lantern_instrument_future.await }";
}
const std::string kFuturePlain = std::string("async move ") + kBody;
// The user's body is awaited as an inner async block, so a `return` or `?` in it ends only that
// block and the event after it still runs.
const std::string kFutureRet = std::string("async move { let __lantern_attr_value = async move ") +
                               kBody + ".await; " + ret_event() + "; __lantern_attr_value }";
const std::string kFutureErr = std::string("async move { match async move ") + kBody + ".await { " +
                               kOk + " => " + kOk + ", " + kErr + " => { " + err_event() + "; " +
                               kErr + " } } }";
// Unlike the err-only future, which matches on the awaited expression directly, this one stores
// the result in a local first.
const std::string kFutureBoth =
    std::string("async move { let __lantern_attr_result = async move ") + kBody +
    ".await; match __lantern_attr_result { " + kOk + " => { " + ret_event() + "; " + kOk + " }, " +
    kErr + " => { " + err_event() + "; " + kErr + " } } }";

// The argument source lives only for this call, so a test that looks up spans in the argument text
// has to keep its own Source and call gen_block itself.
TokenStream block_for(const Function& fn, const char* args_text, bool async_context) {
  Source args(args_text);
  return gen_block(fn.block, fn.params, async_context, testing::args_or_die(args.tokens), "f",
                   std::nullopt);
}

struct Case {
  const char* args;
  bool async_context;
  std::string expected;
};

TEST(GenBlock, EightShapesWithAndWithoutFollowsFrom) {
  // Four event choices, two contexts, with and without follows_from: 16 rows. The arguments are
  // deliberately listed in varying order, as `err, ret` and `ret, err` must give the same shape.
  const Case cases[] = {
      {"", false, sync_plain(prelude())},
      {"ret", false, sync_ret(prelude())},
      {"err", false, sync_err(prelude())},
      {"err, ret", false, sync_both(prelude())},
      {"follows_from = causes()", false, sync_plain(prelude(kFollows))},
      {"follows_from = causes(), ret", false, sync_ret(prelude(kFollows))},
      {"err, follows_from = causes()", false, sync_err(prelude(kFollows))},
      {"ret, err, follows_from = causes()", false, sync_both(prelude(kFollows))},
      {"", true, async_output(kFuturePlain)},
      {"ret", true, async_output(kFutureRet)},
      {"err", true, async_output(kFutureErr)},
      {"err, ret", true, async_output(kFutureBoth)},
      {"follows_from = causes()", true, async_output(kFuturePlain, kFollows)},
      {"ret, follows_from = causes()", true, async_output(kFutureRet, kFollows)},
      {"follows_from = causes(), err", true, async_output(kFutureErr, kFollows)},
      {"err, ret, follows_from = causes()", true, async_output(kFutureBoth, kFollows)},
  };
  Function fn;
  for (const Case& c : cases) {
    EXPECT_TRUE(same_as_text(block_for(fn, c.args, c.async_context), c.expected))
        << c.args << (c.async_context ? " (async)" : "");
  }
}

TEST(GenBlock, EventLevelsModesAndTargets) {
  // Numeric levels are covered too: `level = 2` expects DEBUG on the span and `ret(level = 5,
  // Display)` expects ERROR on the event. A target reaches the span and both events, but not the
  // level checks.
  const Case cases[] = {
      {"err(Display)", false, sync_err(prelude())},
      {"err(Debug)", false, sync_err(prelude(), err_event("?"))},
      {"err(level = \"warn\")", false, sync_err(prelude(), err_event("%", "WARN"))},
      {"level = \"debug\", err", false,
       sync_err(prelude("", "DEBUG", span_expr("DEBUG")), err_event())},
      {"ret(Debug)", false, sync_ret(prelude())},
      {"ret(Display)", false, sync_ret(prelude(), ret_event("%"))},
      {"level = \"debug\", ret", false,
       sync_ret(prelude("", "DEBUG", span_expr("DEBUG")), ret_event("?", "DEBUG"))},
      {"level = 2, ret(level = 5, Display)", false,
       sync_ret(prelude("", "DEBUG", span_expr("DEBUG")), ret_event("%", "ERROR"))},
      {"target = \"app\", err(Debug), ret(Display)", false,
       sync_both(prelude("", "INFO", span_expr("INFO", "\"app\"")),
                 ret_event("%", "INFO", "\"app\""), err_event("?", "ERROR", "\"app\""))},
  };
  Function fn;
  for (const Case& c : cases) {
    EXPECT_TRUE(same_as_text(block_for(fn, c.args, c.async_context), c.expected)) << c.args;
  }
}

TEST(GenBlock, NameArgumentReplacesTheFunctionName) {
  Function fn;
  Source args("name = \"custom\"");
  TokenStream out =
      gen_block(fn.block, fn.params, false, testing::args_or_die(args.tokens), "f", std::nullopt);
  // The literal keeps its place in the argument text, where its quote is the eighth character.
  EXPECT_EQ(span_of(args, out, "\"custom\""), "1:8");
  EXPECT_EQ(span_of(args, out, "\"f\""), "missing");
  // Without it the name is the function's, at call-site.
  TokenStream plain = block_for(fn, "", false);
  EXPECT_EQ(span_of(fn.source, plain, "\"f\""), "call-site");
}

TEST(GenBlock, TemplatesAroundTheBodyCarryTheBodySpan) {
  Function fn;  // the body's braces are at 1:13
  TokenStream sync = block_for(fn, "err, ret", false);
  // Occurrences count from 0, so 1 is the call; 0 would be the helper's definition.
  EXPECT_EQ(span_of(fn.source, sync, "__lantern_attr_call_once", 1), "1:13");
  EXPECT_EQ(span_of(fn.source, sync, "|", 0), "1:13");  // the closure's
  EXPECT_EQ(span_of(fn.source, sync, "match"), "1:13");
  EXPECT_EQ(span_of(fn.source, sync, "Ok"), "1:13");
  // The payloads are at the body span in the arms; in the events they are
  // at the declared return type, call-site here where there is none.
  EXPECT_EQ(spans_of(fn.source, sync, "__lantern_attr_error"),
            (std::vector<std::string>{"1:13", "call-site", "1:13"}));
  // Three uses in order: the Ok pattern, the event, the rebuilt Ok.
  EXPECT_EQ(spans_of(fn.source, sync, "__lantern_attr_value"),
            (std::vector<std::string>{"1:13", "call-site", "1:13"}));
  EXPECT_EQ(span_of(fn.source, sync, "__lantern_attr_span"), "call-site");
  EXPECT_EQ(span_of(fn.source, sync, "work"), "1:15");

  TokenStream async = block_for(fn, "err, ret", true);
  EXPECT_EQ(span_of(fn.source, async, "__lantern_attr_result"), "1:13");
  EXPECT_EQ(span_of(fn.source, async, "async", 0), "1:13");
  // The first `await` drives the user's body; the second, checked below, drives the instrumented
  // future.
  EXPECT_EQ(span_of(fn.source, async, "await", 0), "1:13");
  EXPECT_EQ(span_of(fn.source, async, "__lantern_instrument_future"), "call-site");
  EXPECT_EQ(span_of(fn.source, async, "Instrument"), "call-site");
  EXPECT_EQ(span_of(fn.source, async, "await", 1), "call-site");
}

// The generated code's own variables resolve at the mixed site, wherever
// they stand, so that neither they nor the user's names reach the other;
// everything else resolves as it did: the user's tokens as written, the
// generated paths as at the call site.
TEST(GenBlock, GeneratedLocalsAloneResolveAtTheMixedSite) {
  // Has to list each generated local: an unlisted one that resolves at the mixed site fails the
  // comparison below.
  const std::set<std::string> locals = {
      "__lantern_attr_span",   "__lantern_attr_guard", "__lantern_instrument_future",
      "__lantern_attr_result", "__lantern_attr_value", "__lantern_attr_error",
      "__lantern_attr_cause",  "__lantern_attr_body",  "__lantern_attr_call_once"};
  Function fn;
  for (bool async_context : {false, true}) {
    // Starts afresh for each shape. Synchronous output uses span, guard, cause, call_once, body,
    // value and error, which makes 7; asynchronous uses span, future, cause, result, value and
    // error, which makes 6.
    std::set<std::string> seen;
    for (const auto& t : testing::flatten(
             block_for(fn, "err, ret(Display), follows_from = causes()", async_context))) {
      const bool local = locals.count(t.text) > 0;
      // Keeps identifiers and keywords, and passes over punctuation and quoted literals. The cast
      // matters because isalpha is undefined for negative char values.
      const bool name = !t.text.empty() &&
                        (std::isalpha(static_cast<unsigned char>(t.text[0])) || t.text[0] == '_');
      if (name) {
        EXPECT_EQ(t.span.resolves_at_mixed_site(), local) << t.text << " " << async_context;
      }
      if (local) seen.insert(t.text);
      if (t.text == "work" || t.text == "causes" || t.text == "x") {
        EXPECT_FALSE(t.span.resolves_at_call_site()) << t.text;
      }
    }
    // Each shape declares and reads its own: none is left at the user's.
    EXPECT_GE(seen.size(), async_context ? 6u : 7u) << async_context;
  }
}

TEST(GenBlock, ParsedBlockAndTokenBodyGiveTheSameOutput) {
  Function fn;
  for (const char* args_text : {"", "err", "ret", "err, ret, follows_from = causes()"}) {
    for (bool async_context : {false, true}) {
      Source args(args_text);
      TokenStream from_block = gen_block(fn.block, fn.params, async_context,
                                         testing::args_or_die(args.tokens), "f", std::nullopt);
      // Hands over the block's bare tokens in place of the parsed node. Comparing text alone would
      // miss a lost position, so the spans are compared token by token as well.
      TokenStream from_tokens = gen_block(fn.block.tokens(), fn.params, async_context,
                                          testing::args_or_die(args.tokens), "f", std::nullopt);
      EXPECT_TRUE(syntax::same_tokens(from_block, from_tokens)) << args_text;
      auto a = testing::flatten(from_block);
      auto b = testing::flatten(from_tokens);
      // Fatal on purpose, since the loop below indexes both lists by the first one's size.
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].span, b[i].span) << a[i].text;
    }
  }
}

TEST(GenBlock, SkipErrorStandsWhereTheSpanWould) {
  Function fn;
  // `y` is not a parameter of `f(x: u8)`. The error replaces only the span expression, so the rest
  // of the wrapper and the user's body are still expected around it in both contexts.
  const std::string error = "compile_error!(\"attempting to skip non-existent parameter\")";
  EXPECT_TRUE(
      same_as_text(block_for(fn, "skip(y)", false), sync_plain(prelude("", "INFO", error))));
  EXPECT_TRUE(same_as_text(block_for(fn, "skip(y)", true), async_output(kFuturePlain, "", error)));
}

}  // namespace
}  // namespace lantern::expand
