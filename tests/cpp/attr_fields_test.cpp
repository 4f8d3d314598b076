// `skip(...)` and `fields(...)`: reading the lists and emitting custom fields.
#include <gtest/gtest.h>

#include "attr/args.h"
#include "attr_test_util.h"

namespace lantern::attr {
namespace {

using testing::check_rows;
using testing::emitted;
using testing::lex_args;

// A row pairs the argument text with the expected summary or error, where `1:9` is line and column
// counted from 1. A duplicate is reported at its second occurrence: in `skip(a, a)` the first `a`
// is column 6 and the second column 9. `type` and `r#type` count as two names because the raw
// prefix belongs to the compared text.
TEST(AttrSkips, SkipLists) {
  check_rows({
      {"skip()", "ok: "},
      {"skip(a)", "ok: skip=[a]"},
      {"skip(a, b,)", "ok: skip=[a b]"},
      // Any identifier names a parameter, keywords included.
      {"skip(self)", "ok: skip=[self]"},
      {"skip(type, r#type)", "ok: skip=[type r#type]"},
      {"skip(a, a)", "error: tried to skip the same field twice @ 1:9"},
      {"skip(a, b, c, b)", "error: tried to skip the same field twice @ 1:15"},
      {"skip(a b)", "error: expected `,` @ 1:8"},
      // The list must read as a whole before duplicates are looked for.
      {"skip(a, a b)", "error: expected `,` @ 1:11"},
      {"skip(1)", "error: expected ident @ 1:6"},
      {"skip(a,,)", "error: expected ident @ 1:8"},
      {"skip(\"a\")", "error: expected ident @ 1:6"},
  });
}

// Lookups take plain text, so they need no token or position. `d` must miss although `db` starts
// with it, which rules out a prefix match.
TEST(AttrSkips, MembershipIsByText) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("skip(db, conn)", map));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->skips.contains("db"));
  EXPECT_TRUE(parsed->skips.contains("conn"));
  EXPECT_FALSE(parsed->skips.contains("d"));
  // Another token of the same text is already present.
  auto other = lex_args("db", map);
  EXPECT_FALSE(parsed->skips.insert(other));
  // A refused insert leaves the set as it was, still two names.
  EXPECT_EQ(parsed->skips.idents().size(), 2u);
}

// A bare name is given the framework's `Empty` as its value, while a name with a sigil and no
// value stays as it is. Input that ends inside the list is reported at the closing delimiter: in
// `fields(a.)` the dot is column 9 and the error is at the `)`, column 10. A trailing comma is
// kept in the output.
TEST(AttrFields, FieldLists) {
  check_rows({
      {"fields()", "ok: fields[]"},
      {"fields(a)", "ok: fields[a = :: lantern :: field :: Empty]"},
      {"fields(?a)", "ok: fields[? a]"},
      {"fields(%a)", "ok: fields[% a]"},
      {"fields(a = 1)", "ok: fields[a = 1]"},
      // A sigil after `=` overrides one before the name; either applies to the value.
      {"fields(a = ?x)", "ok: fields[a = ? x]"},
      {"fields(?a = x)", "ok: fields[a = ? x]"},
      {"fields(?a = %x)", "ok: fields[a = % x]"},
      {"fields(%a = ?x)", "ok: fields[a = ? x]"},
      {"fields(user.id = 1)", "ok: fields[user . id = 1]"},
      {"fields(type = 1, self.r#fn)",
       "ok: fields[type = 1 , self . r#fn = :: lantern :: field :: Empty]"},
      {"fields({ KEY } = 1)", "ok: fields[{ KEY } = 1]"},
      {"fields(?{ names::KEY })", "ok: fields[? { names :: KEY }]"},
      {"fields(a = 1,)", "ok: fields[a = 1 ,]"},
      // The value ends before a comma outside any group.
      {"fields(a = x.y(1, 2), b = [1, 2])", "ok: fields[a = x . y ( 1 , 2 ) , b = [ 1 , 2 ]]"},
      {"fields(a = 1 b = 2)", "error: expected `,` @ 1:14"},
      {"fields(a b)", "error: expected `,` @ 1:10"},
      {"fields(\"a\" = 1)", "error: expected ident @ 1:8"},
      {"fields(a.)", "error: unexpected end of input, expected ident @ 1:10"},
      {"fields(a.1 = 2)", "error: expected ident @ 1:10"},
      {"fields(?)", "error: unexpected end of input, expected ident @ 1:9"},
      {"fields(a,,)", "error: expected ident @ 1:10"},
      // Tokens after a braced name's expression are leftovers.
      {"fields({ a b } = 1)", "error: unexpected token, expected `}` @ 1:12"},
  });
}

TEST(AttrFields, EmissionKeepsUserSpansAndPutsNewTokensAtCallSite) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("fields(a = 1, ?b, {KEY} = %v, user.id)", map));
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->fields);
  // A token without `@` is at the call site. The `=` typed at column 10 and the `?` at column 15
  // come out without a position, so they are made anew, while names, values and commas keep
  // theirs.
  EXPECT_EQ(emitted(*parsed->fields, &map),
            "a@1:8 = 1@1:12 ,@1:13 "
            "? b@1:16 ,@1:17 "
            "{ KEY@1:20 } = % v@1:28 ,@1:29 "
            "user@1:31 .@1:35 id@1:36 = :: lantern :: field :: Empty");
}

TEST(AttrFields, EmissionIsAtCallSiteWhateverTheBuildersSpan) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("fields(a, %b, {K})", map));
  ASSERT_TRUE(parsed);
  // No token of the input is at 9:9, so this position in the emitted fields would show that the
  // builder's span had leaked into them.
  const syntax::Span user = map.add(9, 9);
  syntax::TokenBuilder b;
  b.at(user);
  parsed->fields->emit(b);
  b.ident("after");
  EXPECT_EQ(testing::dump(b.finish(), &map),
            "a@1:8 = :: lantern :: field :: Empty ,@1:9 % b@1:12 ,@1:13 "
            "{ K@1:16 } = :: lantern :: field :: Empty after@9:9");
}

TEST(AttrFields, FieldModel) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("fields(?user.id, {K} = 1)", map));
  ASSERT_TRUE(parsed);
  const auto& entries = parsed->fields->entries;
  // Must stop the test on a mismatch, because both entries are indexed below.
  ASSERT_EQ(entries.size(), 2u);

  const Field& dotted = entries[0].field;
  EXPECT_EQ(dotted.kind, FieldKind::Debug);
  EXPECT_EQ(dotted.name.kind, FieldName::Kind::Dotted);
  // The segments hold the names without the dots between them.
  EXPECT_EQ(dotted.name.segments, (std::vector<std::string>{"user", "id"}));
  EXPECT_FALSE(dotted.value);
  EXPECT_TRUE(entries[0].comma);

  const Field& braced = entries[1].field;
  EXPECT_EQ(braced.kind, FieldKind::Value);
  EXPECT_EQ(braced.name.kind, FieldName::Kind::Braced);
  ASSERT_TRUE(braced.name.braced);
  // The braces themselves are not part of the stored tokens.
  EXPECT_EQ(testing::dump(braced.name.braced->tokens), "K");
  ASSERT_TRUE(braced.value);
  EXPECT_EQ(testing::dump(braced.value->tokens), "1");
  EXPECT_FALSE(entries[1].comma);
}

TEST(AttrFields, EmptyListEmitsNothing) {
  syntax::SourceMap map;
  auto parsed = parse_instrument_args(lex_args("fields()", map));
  ASSERT_TRUE(parsed);
  // An empty list still counts as given, so `fields` is set even though it emits nothing.
  ASSERT_TRUE(parsed->fields);
  EXPECT_EQ(emitted(*parsed->fields), "");
}

}  // namespace
}  // namespace lantern::attr
