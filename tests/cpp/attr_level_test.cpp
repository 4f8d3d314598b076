// Level values, the event arguments of `err(...)` / `ret(...)`, and the
// tokens a level emits.
#include <gtest/gtest.h>

#include "attr/args.h"
#include "attr_test_util.h"

namespace lantern::attr {
namespace {

using testing::check_rows;
using testing::emitted;
using testing::level_text;
using testing::lex_args;

// Numbers rise with severity, from 1 for trace to 5 for error. The doubled backslash passes the
// escape through to the lexed literal, where `\x64` is the letter `d` and the name reads `debug`.
// A path is not checked against the known levels, so `my_level` is accepted, and it ends before
// the comma that starts the next argument.
TEST(AttrLevel, LevelValues) {
  check_rows({
      // Names compare without regard to ASCII case, escapes resolved.
      {"level = \"INFO\"", "ok: level=Info"},
      {"level = \"Info\"", "ok: level=Info"},
      {"level = \"trace\"", "ok: level=Trace"},
      {"level = \"DEBUG\"", "ok: level=Debug"},
      {"level = \"Warn\"", "ok: level=Warn"},
      {"level = \"eRRoR\"", "ok: level=Error"},
      {"level = r\"debug\"", "ok: level=Debug"},
      {"level = r#\"warn\"#", "ok: level=Warn"},
      {"level = \"\\x64ebug\"", "ok: level=Debug"},
      // Numbers 1 to 5, in any base, suffix ignored.
      {"level = 1", "ok: level=Trace"},
      {"level = 2", "ok: level=Debug"},
      {"level = 3", "ok: level=Info"},
      {"level = 4", "ok: level=Warn"},
      {"level = 5", "ok: level=Error"},
      {"level = 0x3", "ok: level=Info"},
      {"level = 5u8", "ok: level=Error"},
      // Paths that start with a plain identifier, kept as written.
      {"level = Level::WARN", "ok: level=path(Level :: WARN)"},
      {"level = my_level", "ok: level=path(my_level)"},
      {"level = lantern::Level::DEBUG", "ok: level=path(lantern :: Level :: DEBUG)"},
      {"level = Level::WARN, name = \"n\"", "ok: name=\"n\" level=path(Level :: WARN)"},
  });
}

// Two errors are told apart by how far parsing got. A value of the wrong kind is reported at its
// own first token, column 9. A literal of the right kind with an unknown value is consumed first,
// so in `level = "verbose", name = "x"` the literal fills columns 9 to 17 and the error lands on
// the comma at 18. The number 18446744073709551616 is 2^64, one past the largest 64-bit value, and
// fails just as 0 and 6 do.
TEST(AttrLevel, LevelFailures) {
  const std::string verbosity =
      "unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", \"warn\", or "
      "\"error\", or a number 1-5";
  const std::string lookahead = "expected one of: string literal, integer literal, identifier";
  // The expected text is a `std::string` because the rows join the shared messages with a prefix
  // and a position.
  struct {
    const char* input;
    std::string expected;
  } rows[] = {
      // The verbosity error comes after the literal: at its end, or at the next token.
      {"level = \"information\"", "error: unexpected end of input, " + verbosity + " @ call-site"},
      {"level = 0", "error: unexpected end of input, " + verbosity + " @ call-site"},
      {"level = 6", "error: unexpected end of input, " + verbosity + " @ call-site"},
      {"level = 18446744073709551616",
       "error: unexpected end of input, " + verbosity + " @ call-site"},
      {"level = \"verbose\"", "error: unexpected end of input, " + verbosity + " @ call-site"},
      {"level = \"verbose\", name = \"x\"", "error: " + verbosity + " @ 1:18"},
      {"level = \"info \"", "error: unexpected end of input, " + verbosity + " @ call-site"},
      // A path must start with an identifier that is no keyword.
      {"level = crate::LEVEL", "error: " + lookahead + " @ 1:9"},
      {"level = self::LEVEL", "error: " + lookahead + " @ 1:9"},
      {"level = ::lantern::Level::INFO", "error: " + lookahead + " @ 1:9"},
      {"level = 1.0", "error: " + lookahead + " @ 1:9"},
      {"level = b\"info\"", "error: " + lookahead + " @ 1:9"},
      {"level = (3)", "error: " + lookahead + " @ 1:9"},
      {"level =", "error: unexpected end of input, " + lookahead + " @ call-site"},
      {"level 3", "error: expected `=` @ 1:7"},
  };
  // A mismatch does not end the loop, so the remaining rows still run, and the printed input tells
  // which one failed.
  for (const auto& row : rows) {
    EXPECT_EQ(testing::outcome(row.input), row.expected) << "input: " << row.input;
  }
}

// A level and a format may come in either order, but the summary prints the level first, so both
// orders give `level=Warn Display`. Empty parentheses mean the same as none.
TEST(AttrLevel, EventArguments) {
  check_rows({
      {"err", "ok: err{}"},
      {"err()", "ok: err{}"},
      {"err(Debug)", "ok: err{Debug}"},
      {"ret(Display)", "ok: ret{Display}"},
      {"err(level = \"warn\")", "ok: err{level=Warn}"},
      {"err(level = \"warn\", Display)", "ok: err{level=Warn Display}"},
      {"err(Display, level = \"warn\")", "ok: err{level=Warn Display}"},
      // The second entry may be empty, but only after a level.
      {"err(level = \"warn\",)", "ok: err{level=Warn}"},
      {"ret(level = Level::WARN, Debug)", "ok: ret{level=path(Level :: WARN) Debug}"},
      {"err(level = 1), ret(level = 5)", "ok: err{level=Trace} ret{level=Error}"},
      // Anything but a parenthesized group after `err` is left to the loop.
      {"err [Debug]", "ok: err{} unrecognized@1:5"},
  });
}

// The first entry decides what the second may be. After a format a second entry must be a level,
// so even the trailing comma in `err(Debug,)` fails, at the `)` in column 11. After a level an
// unknown name is judged as a format instead, as with `Json` in column 16. In the last row two
// entries are read and the leftover starts at the second comma, column 26.
TEST(AttrLevel, EventArgumentFailures) {
  check_rows({
      {"err(Debug,)",
       "error: unexpected end of input, expected only a single format argument @ 1:11"},
      {"err(Debug, Debug)", "error: expected only a single format argument @ 1:12"},
      {"err(Debug, 5)", "error: expected only a single format argument @ 1:12"},
      {"err(debug)",
       "error: unknown event formatting mode, expected either `Debug` or `Display` @ 1:5"},
      {"ret(Display, Json)", "error: expected only a single format argument @ 1:14"},
      {"ret(level = 2, Json)",
       "error: unknown event formatting mode, expected either `Debug` or `Display` @ 1:16"},
      {"err(5)", "error: expected `,` or `)` @ 1:5"},
      {"err(self)", "error: expected `,` or `)` @ 1:5"},
      {"err(Debug level = \"warn\")", "error: expected `,` or `)` @ 1:11"},
      {"err(level = \"warn\" extra)", "error: expected `,` or `)` @ 1:20"},
      {"err(level = 1, level = 2)", "error: expected only a single `level` argument @ 1:16"},
      {"err(level)", "error: unexpected end of input, expected `=` @ 1:10"},
      {"err(level = \"a\")",
       "error: unexpected end of input, unknown verbosity level, expected one of \"trace\", "
       "\"debug\", \"info\", \"warn\", or \"error\", or a number 1-5 @ 1:16"},
      // More than two entries: a leftover, reported after the whole list.
      {"err(Debug, level = \"warn\", Display)", "error: unexpected token, expected `)` @ 1:26"},
  });
}

// The expected paths carry no `@` although the map is passed, which is how the call-site position
// shows. The leading `::` makes Rust look the name up as a crate, whatever else is called
// `lantern` where the code lands.
TEST(AttrLevel, EmitsFrameworkConstantsAtCallSite) {
  const struct {
    Level level;
    const char* expected;
  } rows[] = {
      {Level::trace(), ":: lantern :: Level :: TRACE"},
      {Level::debug(), ":: lantern :: Level :: DEBUG"},
      {Level::info(), ":: lantern :: Level :: INFO"},
      {Level::warn(), ":: lantern :: Level :: WARN"},
      {Level::error(), ":: lantern :: Level :: ERROR"},
  };
  syntax::SourceMap map;
  for (const auto& row : rows) EXPECT_EQ(emitted(row.level, &map), row.expected);
}

TEST(AttrLevel, EmissionIsAtCallSiteWhateverTheBuildersSpan) {
  syntax::SourceMap map;
  // A made-up position that the emitted level must not take on.
  const syntax::Span user = map.add(3, 4);
  syntax::TokenBuilder b;
  b.at(user);
  Level::warn().emit(b);
  b.ident("after");  // the builder's own span is restored
  EXPECT_EQ(testing::dump(b.finish(), &map), ":: lantern :: Level :: WARN after@3:4");
}

TEST(AttrLevel, EmitsAPathWithTheUsersSpans) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("level = Level::WARN", map));
  ASSERT_TRUE(parsed);
  // The path separator is two `:` tokens, each with its own column, 14 and 15, so a user's path is
  // emitted token by token with its positions kept.
  EXPECT_EQ(emitted(parsed->level(), &map), "Level@1:9 :@1:14:@1:15 WARN@1:16");
}

// Here `err` has no level and `ret` has its own, so the two sides of the fallback are seen in one
// parse.
TEST(AttrLevel, EventLevelOrDefault) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("level = my::LEVEL, err, ret(level = 2)", map));
  ASSERT_TRUE(parsed);
  // Without a level of its own the event takes exactly the default it is given.
  const Level span_level = parsed->level();
  // The default may itself be a path, and it is passed on unresolved.
  EXPECT_EQ(level_text(parsed->err->level_or(span_level)), "path(my :: LEVEL)");
  // A second default shows that the result follows the argument and not the level given for the
  // span.
  EXPECT_EQ(level_text(parsed->err->level_or(Level::error())), "Error");
  // The event's own level 2 wins over the default, giving Debug.
  EXPECT_EQ(level_text(parsed->ret->level_or(span_level)), "Debug");
}

}  // namespace
}  // namespace lantern::attr
