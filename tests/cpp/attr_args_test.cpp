// The argument parse loop: which argument each token starts, repeat checks,
// optional commas, unrecognized input, and the order in which failures win.
#include <gtest/gtest.h>

#include "attr/args.h"
#include "attr_test_util.h"

namespace lantern::attr {
namespace {

using testing::check_rows;
using testing::dump;
using testing::lex_args;
using testing::summary;

TEST(AttrArgs, ArgumentsThatParse) {
  check_rows({
      {"", "ok: "},
      {"\"span name\"", "ok: name=\"span name\""},
      {"r\"raw\"", "ok: name=r\"raw\""},
      {"name = SOME_CONST", "ok: name=SOME_CONST"},
      {"name = r#type", "ok: name=r#type"},
      {"target = \"app::db\"", "ok: target=\"app::db\""},
      // No commas needed; leading, doubled and trailing ones are skipped.
      {"name = \"a\" level = \"debug\"", "ok: name=\"a\" level=Debug"},
      {",, name = \"a\",, target = t, ,", "ok: name=\"a\" target=t"},
      // Each of these is rejected only when it repeats itself.
      {"follows_from = a.b(), parent = Some(x), target = \"t\"",
       "ok: target=\"t\" parent=(Some ( x )) follows_from=(a . b ( ))"},
      {"parent = f(a, b), name = \"n\"", "ok: name=\"n\" parent=(f ( a , b ))"},
      // `err` and `ret` may repeat: the last one wins.
      {"err, err(Debug)", "ok: err{Debug}"},
      {"ret(Display), ret", "ok: ret{}"},
      {"err ret", "ok: err{} ret{}"},
      // An empty skip list is no given `skip`.
      {"skip(), skip(a)", "ok: skip=[a]"},
      {"skip(), skip_all", "ok: skip_all"},
      {"skip_all", "ok: skip_all"},
      {"name = \"n\", target = \"t\", level = \"warn\", parent = None, follows_from = c, "
       "skip(a, b), fields(x = 1), err(Debug), ret(level = 2)",
       "ok: name=\"n\" target=\"t\" parent=(None) follows_from=(c) level=Warn skip=[a b] "
       "fields[x = 1] err{Debug} ret{level=Debug}"},
  });
}

TEST(AttrArgs, UnrecognizedInputIsRecordedOneTokenTreeAtATime) {
  check_rows({
      {"foo = 1", "ok: unrecognized@1:1,1:5,1:7"},
      {"foo(bar, baz)", "ok: unrecognized@1:1,1:4"},
      {"[x] name = \"n\"", "ok: name=\"n\" unrecognized@1:1"},
      {"name = \"a\", bogus", "ok: name=\"a\" unrecognized@1:13"},
      // A misspelt key takes its value with it: the literal names nothing,
      // and the arguments after it still count.
      {"Name = \"a\"", "ok: unrecognized@1:1,1:6,1:8"},
      {"levle = \"debug\", name = \"n\"", "ok: name=\"n\" unrecognized@1:1,1:7,1:9"},
      {"levle = \"debug\" name = \"n\"", "ok: name=\"n\" unrecognized@1:1,1:7,1:9"},
      {"lvl = Level::DEBUG, err", "ok: err{} unrecognized@1:1,1:5,1:7,1:12,1:13,1:14"},
      {"paren = f(a, b) ret", "ok: ret{} unrecognized@1:1,1:7,1:9,1:10"},
      {"skp = \"a\" \"b\"", "ok: name=\"b\" unrecognized@1:1,1:5,1:7"},
      // A value that is no expression is one token tree; a key without one
      // stops at the `=`.
      {"nme = ; \"n\"", "ok: name=\"n\" unrecognized@1:1,1:5,1:7"},
      {"nme = , \"n\"", "ok: name=\"n\" unrecognized@1:1,1:5"},
      {"nme =", "ok: unrecognized@1:1,1:5"},
      // `==` and `=>` are no `=` of a key.
      {"a == \"n\"", "ok: name=\"n\" unrecognized@1:1,1:3,1:4"},
      {"a => \"n\"", "ok: name=\"n\" unrecognized@1:1,1:3,1:4"},
      // Only an identifier starts a key.
      {"7 = \"n\"", "ok: name=\"n\" unrecognized@1:1,1:3"},
      // `err` takes no `=`: what follows it is input of its own.
      {"err = 1", "ok: err{} unrecognized@1:5,1:7"},
      // The level path ends where the path grammar ends.
      {"level = Level::INFO + 1", "ok: level=path(Level :: INFO) unrecognized@1:21,1:23"},
      {"skip_all(a)", "ok: skip_all unrecognized@1:9"},
  });
}

TEST(AttrArgs, UnrecognizedInputCarriesTheLookaheadMessage) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("{ a } 7", map));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->unrecognized_input.size(), 2u);
  for (const syntax::Error& e : parsed->unrecognized_input) {
    EXPECT_EQ(e.message(),
              "expected one of: `name`, string literal, `target`, `parent`, `follows_from`, "
              "`level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`");
  }
  // A group is recorded at its opening delimiter.
  EXPECT_EQ(map.describe(parsed->unrecognized_input[0].span()), "1:1");
  EXPECT_EQ(map.describe(parsed->unrecognized_input[1].span()), "1:7");
}

TEST(AttrArgs, FailuresOfTheLoop) {
  check_rows({
      {"name = \"a\", \"b\"", "error: expected only a single `name` argument @ 1:13"},
      {"\"a\" name = \"b\"", "error: expected only a single `name` argument @ 1:5"},
      {"target = \"a\", target = \"b\"", "error: expected only a single `target` argument @ 1:15"},
      {"parent = a, parent = b", "error: expected only a single `parent` argument @ 1:13"},
      {"follows_from = a, follows_from = b",
       "error: expected only a single `follows_from` argument @ 1:19"},
      {"level = 1, level = 2", "error: expected only a single `level` argument @ 1:12"},
      {"skip(a), skip(b)", "error: expected only a single `skip` argument @ 1:10"},
      {"skip(a), skip_all", "error: expected either `skip` or `skip_all` argument @ 1:10"},
      {"skip_all, skip(a)", "error: expected either `skip` or `skip_all` argument @ 1:11"},
      {"skip_all, skip()", "error: expected either `skip` or `skip_all` argument @ 1:11"},
      {"skip_all, skip_all", "error: expected only a single `skip_all` argument @ 1:11"},
      {"fields(a), fields(b)", "error: expected only a single `fields` argument @ 1:12"},
      // A repeat check fails before the repeated argument is read.
      {"name = \"a\", name", "error: expected only a single `name` argument @ 1:13"},
  });
}

TEST(AttrArgs, FailuresOfTheArgumentShapes) {
  check_rows({
      {"name \"a\"", "error: expected `=` @ 1:6"},
      {"name", "error: unexpected end of input, expected `=` @ call-site"},
      {"target", "error: unexpected end of input, expected `=` @ call-site"},
      {"parent x", "error: expected `=` @ 1:8"},
      {"follows_from", "error: unexpected end of input, expected `=` @ call-site"},
      {"level", "error: unexpected end of input, expected `=` @ call-site"},
      {"name = 5", "error: expected identifier @ 1:8"},
      {"target = (t)", "error: expected identifier @ 1:10"},
      {"name = self", "error: expected identifier, found keyword `self` @ 1:8"},
      {"target = crate", "error: expected identifier, found keyword `crate` @ 1:10"},
      {"name =", "error: unexpected end of input, expected identifier @ call-site"},
      {"skip", "error: unexpected end of input, expected parentheses @ call-site"},
      {"skip [a]", "error: expected parentheses @ 1:6"},
      {"fields = 1", "error: expected parentheses @ 1:8"},
  });
}

TEST(AttrArgs, WhichFailureWins) {
  check_rows({
      // A failure after unrecognized input reports only the failure.
      {"foo, skip", "error: unexpected end of input, expected parentheses @ call-site"},
      // Leftovers fail only once the whole list has parsed ...
      {"err(Debug, level = \"warn\", Display), name = \"x\"",
       "error: unexpected token, expected `)` @ 1:26"},
      // ... so an error of the loop itself wins over an earlier leftover.
      {"err(Debug, level = \"warn\", Display), name = 5", "error: expected identifier @ 1:45"},
      // Of several leftovers, the first one met is reported, by its group's delimiter.
      {"ret(level = 1, Debug x), fields({ a b })", "error: unexpected token, expected `)` @ 1:22"},
      {"fields({ a b }), ret(level = 1, Debug x)", "error: unexpected token, expected `}` @ 1:12"},
  });
}

TEST(AttrArgs, SubstitutedFragmentsAreReadThrough) {
  // `(@ ...)` is a fragment a declarative macro substituted: `$l:literal`,
  // `$e:expr`, `$p:path`, a whole argument as `$m:meta`.
  check_rows({
      {"name = (@ \"n\"), target = (@ \"t\")", "ok: name=\"n\" target=\"t\""},
      {"(@ \"bare\")", "ok: name=\"bare\""},
      {"level = (@ \"debug\")", "ok: level=Debug"},
      {"level = (@ 4)", "ok: level=Warn"},
      {"level = (@ Level::WARN)", "ok: level=path(Level :: WARN)"},
      {"err(level = (@ \"warn\"), (@ Debug)), ret((@ Display))",
       "ok: err{level=Warn Debug} ret{Display}"},
      {"skip((@ a), b)", "ok: skip=[a b]"},
      {"fields((@ a) = 1, (@ b))", "ok: fields[a = 1 , b = :: lantern :: field :: Empty]"},
      {"(@ level = \"warn\"), (@ skip(a)), (@ ret), (@ (@ name = \"deep\"))",
       "ok: name=\"deep\" level=Warn skip=[a] ret{}"},
      // An empty group, as an empty `$v:vis` leaves, is nothing.
      {"(@), (@ )", "ok: "},
      // An expression takes its group whole, and keeps its meaning in new
      // code: parenthesised where it would read differently without it.
      {"parent = (@ a + b), fields(n = (@ 1 + 1) * 2, m = (@ 1) * 2)",
       "ok: parent=(( a + b )) fields[n = ( 1 + 1 ) * 2 , m = \xE2\x9F\xA6 1 \xE2\x9F\xA7 * 2]"},
      // Unrecognized input is recorded at its own token.
      {"(@ foo), (@ level = 1 bar)", "ok: level=Trace unrecognized@1:4,1:23"},
      // Errors stand where they would without the group.
      {"name = (@ 5)", "error: expected identifier @ 1:11"},
      {"(@ level) = 2", "ok: level=Debug"},
      {"level = (@ \"verbose\"), name = \"x\"",
       "error: unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", "
       "\"warn\", or \"error\", or a number 1-5 @ 1:22"},
      {"err(level = (@ 7))",
       "error: unexpected end of input, unknown verbosity level, expected one of \"trace\", "
       "\"debug\", \"info\", \"warn\", or \"error\", or a number 1-5 @ 1:18"},
      {"skip((@ a) (@ b))", "error: expected `,` @ 1:15"},
  });
}

TEST(AttrArgs, DefaultLevelAndTarget) {
  InstrumentArgs args;
  EXPECT_EQ(args.level().kind(), Level::Kind::Info);
  syntax::SourceMap map;
  EXPECT_EQ(dump(args.target(), &map), ":: core :: module_path ! ( )");
}

TEST(AttrArgs, GivenTargetIsEmittedAsWritten) {
  syntax::SourceMap map;
  for (const char* text : {"target = \"app\"", "target = APP"}) {
    auto parsed = parse_instrument_args(lex_args(text, map));
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(dump(parsed->target(), &map), dump(parsed->target_arg->token) + "@1:10") << text;
  }
}

TEST(AttrArgs, ParsedValuesOutliveTheParserAndCopiesAreIndependent) {
  syntax::SourceMap map;
  std::optional<InstrumentArgs> copy;
  {
    auto parsed = parse_instrument_args(
        lex_args("parent = a.b, follows_from = c, level = L::X, fields({ K } = v), bogus", map));
    ASSERT_TRUE(parsed);
    copy = *parsed;
    parsed->parent.reset();
    parsed->unrecognized_input.clear();
  }
  EXPECT_EQ(summary(*copy, map),
            "parent=(a . b) follows_from=(c) level=path(L :: X) fields[{ K } = v] "
            "unrecognized@1:66");
}

}  // namespace
}  // namespace lantern::attr
