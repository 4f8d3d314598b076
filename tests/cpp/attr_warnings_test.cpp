// The warnings block built from unrecognized argument input.
#include <gtest/gtest.h>

#include <string>

#include "attr/args.h"
#include "attr_test_util.h"

namespace lantern::attr {
namespace {

using testing::dump;
using testing::lex_args;

// One warning item with every token and delimiter at `at`.
std::string warning_item(const std::string& at) {
  std::string item =
      "#@S [@S warn@S (@S deprecated@S )@S ]@S {@S "
      "#@S [@S deprecated@S (@S note@S =@S "
      "\"found unrecognized input, expected one of: `name`, string literal, `target`, "
      "`parent`, `follows_from`, `level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`\"@S "
      ")@S ]@S "
      "const@S LANTERN_INSTRUMENT_WARNING@S :@S (@S )@S =@S (@S )@S ;@S "
      "let@S (@S )@S =@S LANTERN_INSTRUMENT_WARNING@S ;@S "
      "}@S";
  // Each search restarts at the text just written. That ends because `at` is a `line:col` text,
  // which holds no `@S` of its own. With `at` = "1:5", `warn@S` becomes `warn@1:5`.
  for (size_t i = item.find("@S"); i != std::string::npos; i = item.find("@S", i)) {
    item.replace(i, 2, "@" + at);
  }
  return item;
}

TEST(AttrWarnings, NoUnrecognizedInputGivesAnEmptyBlock) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("name = \"a\", level = 2", map));
  ASSERT_TRUE(parsed);
  // `dump` gets the map here, so braces printed without a position are also asserted to carry the
  // call-site span.
  EXPECT_EQ(dump(parsed->warnings(), &map), "{ }");
  EXPECT_EQ(dump(InstrumentArgs().warnings(), &map), "{ }");
}

TEST(AttrWarnings, OneItemPerTokenTreeEachAtItsToken) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("foo = 1", map));
  ASSERT_TRUE(parsed);
  // Nothing in `foo = 1` is an argument, so `foo` (column 1), `=` (column 5) and `1` (column 7)
  // each give an item, in input order.
  EXPECT_EQ(dump(parsed->warnings(), &map), "{ " + warning_item("1:1") + " " + warning_item("1:5") +
                                                " " + warning_item("1:7") + " }");
}

TEST(AttrWarnings, RecognizedArgumentsStillApply) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("name = \"a\", bogus", map));
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->name);
  EXPECT_EQ(dump(parsed->warnings(), &map), "{ " + warning_item("1:13") + " }");
}

TEST(AttrWarnings, AGroupIsReportedAtItsOpeningDelimiter) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("skip_all [y, z]", map));
  ASSERT_TRUE(parsed);
  // The bracket group is one token tree, so it yields a single item at column 10 and none for `y`,
  // `,` or `z` inside it.
  EXPECT_EQ(dump(parsed->warnings(), &map), "{ " + warning_item("1:10") + " }");
}

TEST(AttrWarnings, TheNoteIsAStringLiteralMadeFromItsValue) {
  syntax::SourceMap map;
  InstrumentArgs args;
  // The message holds quotes and a backslash, which must come out escaped for the note to be one
  // valid literal: `"hi"` turns into `\"hi\"` and the final `\` into `\\`.
  args.unrecognized_input.push_back(syntax::Error(syntax::Span::call_site(), "say \"hi\" \\"));
  syntax::TokenStream block = args.warnings();
  std::string text = dump(block);
  EXPECT_NE(text.find("note = \"found unrecognized input, say \\\"hi\\\" \\\\\""),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace lantern::attr
