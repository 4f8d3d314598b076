/*
 * Checks the token layer on its own: how literal text is classified, decoded and produced, which
 * words and characters count as keywords and punctuation, and how token streams are viewed and
 * compared. The literal tests pass raw source text straight to the functions, so no lexer runs
 * first. The stream tests build their input with `lex_or_die` and then address tokens by flat
 * index, where a group takes one slot followed by its contents and closing delimiters take none.
 * Apart from the last checks in some tests, cases sit in tables, and a trace names the failing
 * row.
 */
#include "syntax/token.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

using syntax::LitKind;

// One row: the literal's source text, the kind expected and the text expected after the literal
// proper. For `Invalid` rows `suffix` is not looked at.
struct ClassifyCase {
  const char* text;
  LitKind kind;
  const char* suffix;
};

TEST(Token, ClassifyLiteral) {
  // A number may carry one minus sign directly before it, although the lexer splits `-1i32` into
  // two tokens; `- 1`, `--1` and a minus before a string are refused. The suffix does not change
  // the kind, so `1f32` is an Integer with suffix `f32`.
  const ClassifyCase cases[] = {
      {"\"abc\"", LitKind::Str, ""},
      {"\"a\\\"b\\n\\u{1F600}\\x7F\"", LitKind::Str, ""},
      {"\"line\\\n   next\"", LitKind::Str, ""},
      {"\"x\"suf", LitKind::Str, "suf"},
      {"r\"a\\b\"", LitKind::RawStr, ""},
      {"r#\"a \"quoted\" b\"#", LitKind::RawStr, ""},
      {"r###\"x\"##\"###", LitKind::RawStr, ""},
      {"b\"\\xFF\\0\"", LitKind::ByteStr, ""},
      {"br#\"raw\"#", LitKind::RawByteStr, ""},
      {"c\"é\\xFF\"", LitKind::CStr, ""},
      {"cr\"x\"", LitKind::RawCStr, ""},
      {"'a'", LitKind::Char, ""},
      {"'\\u{10FFFF}'", LitKind::Char, ""},
      {"'\\''", LitKind::Char, ""},
      {"'\"'", LitKind::Char, ""},
      {"b'\\xFF'", LitKind::Byte, ""},
      {"b'a'u8", LitKind::Byte, "u8"},
      {"0", LitKind::Integer, ""},
      {"1_000_000", LitKind::Integer, ""},
      {"0xDEAD_beef", LitKind::Integer, ""},
      {"0o777u16", LitKind::Integer, "u16"},
      {"0b1010_1010i8", LitKind::Integer, "i8"},
      {"1usize", LitKind::Integer, "usize"},
      {"1_u8", LitKind::Integer, "u8"},
      {"1f32", LitKind::Integer, "f32"},
      {"-42", LitKind::Integer, ""},
      {"-1i32", LitKind::Integer, "i32"},
      {"1.0", LitKind::Float, ""},
      {"1.", LitKind::Float, ""},
      {"1e10", LitKind::Float, ""},
      {"1E-3", LitKind::Float, ""},
      {"2.5e+7f64", LitKind::Float, "f64"},
      {"1_000.000_1", LitKind::Float, ""},
      {"1e_3", LitKind::Float, ""},
      {"-1.5", LitKind::Float, ""},
      // Not one literal.
      {"", LitKind::Invalid, ""},
      {"abc", LitKind::Invalid, ""},
      {"1 2", LitKind::Invalid, ""},
      {"1.0.0", LitKind::Invalid, ""},
      {"1..2", LitKind::Invalid, ""},
      {"\"a\" ", LitKind::Invalid, ""},
      {"\"abc", LitKind::Invalid, ""},
      {"\"\\q\"", LitKind::Invalid, ""},
      {"'ab'", LitKind::Invalid, ""},
      {"'a", LitKind::Invalid, ""},
      {"''", LitKind::Invalid, ""},
      {"b'é'", LitKind::Invalid, ""},
      {"c\"\\0\"", LitKind::Invalid, ""},
      {"r#\"x\"", LitKind::Invalid, ""},
      {"0x", LitKind::Invalid, ""},
      {"0b12", LitKind::Invalid, ""},
      {"1e", LitKind::Invalid, ""},
      {"0x1.0", LitKind::Invalid, ""},
      {"-\"x\"", LitKind::Invalid, ""},
      {"- 1", LitKind::Invalid, ""},
      {"--1", LitKind::Invalid, ""},
      {"-", LitKind::Invalid, ""},
      {"r#x", LitKind::Invalid, ""},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.text);
    const syntax::LiteralInfo info = syntax::classify_literal(c.text);
    EXPECT_EQ(info.kind, c.kind);
    // The offset counts from the start of the text: `2.5e+7f64` gives 6, leaving `f64`. Without a
    // suffix it must equal the text's length, for which `substr` returns an empty string; anything
    // larger would throw.
    if (c.kind != LitKind::Invalid) {
      EXPECT_EQ(std::string(c.text).substr(info.suffix_offset), c.suffix);
    }
  }
}

TEST(Token, StringLiteralValue) {
  struct Case {
    const char* text;
    // Empty optional means the text is not a string literal, which keeps that result apart from a
    // literal whose value is the empty string.
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"\"plain\"", "plain"},
      {"\"\\n\\r\\t\\\\\\0\\'\\\"\"", std::string("\n\r\t\\\0'\"", 7)},
      {"\"\\x41\\x7F\"", "A\x7F"},
      {"\"\\u{48}\\u{e9}\\u{1F600}\\u{1_0}\"", "H\xC3\xA9\xF0\x9F\x98\x80\x10"},
      // A backslash before a newline drops the newline and the whitespace
      // after it, further blank lines included.
      {"\"a\\\n    b\\\n\n\t c\"", "abc"},
      {"\"a\\\r\n  b\"", "ab"},
      {"\"two\nlines\"", "two\nlines"},
      {"\"é\"", "\xC3\xA9"},
      {"r\"\\n\"", "\\n"},
      {"r#\"a\"b\"#", "a\"b"},
      {"\"x\"suffix", "x"},
      // Not string literals.
      {"b\"x\"", std::nullopt},
      {"c\"x\"", std::nullopt},
      {"'x'", std::nullopt},
      {"\"\\x80\"", std::nullopt},
      {"\"unterminated", std::nullopt},
      {"\"a\" \"b\"", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(syntax::string_literal_value(c.text), c.value);
  }
}

// The value is an unsigned 64-bit number, whatever the suffix says. 18446744073709551615 is the
// largest that fits, and one more must give no value instead of wrapping to 0. A minus sign also
// gives no value, even though `-42` classifies as an Integer.
TEST(Token, IntegerLiteralValue) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"1_000u32", 1000},
      {"0x_ff", 255},
      {"0XFF", 0},  // the base prefix is lower case only: `XFF` is a suffix
      {"0o17", 15},
      {"0b1010", 10},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"0xFFFF_FFFF_FFFF_FFFF", 18446744073709551615ull},
      {"0x1_0000_0000_0000_0000", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"1\"", std::nullopt},
      {"0x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(syntax::integer_literal_value(c.text), c.value);
  }
}

TEST(Token, QuoteString) {
  struct Case {
    // A `std::string`, because a value may contain a NUL; the quoted form spells it as `\0`, so a
    // C string is enough there.
    std::string value;
    const char* quoted;
  };
  // An apostrophe stays bare here, while the literal of a doc comment has it escaped. A byte that
  // is not UTF-8 becomes U+FFFD, so quoting loses information for such input.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"it's", "\"it's\""},
      {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"\x01\x1F\x7F", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"é ✓", "\"é ✓\""},
      {"\xC2\x85", "\"\\u{85}\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      // Escaped as the compiler's string constructor escapes them.
      {"it's \u0085\x01\u0301e\u0301\u200b", "\"it's \\u{85}\\u{1}\\u{301}e\\u{301}\\u{200b}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string quoted = syntax::quote_string(c.value);
    EXPECT_EQ(quoted, c.quoted);
    // Even a value with invalid bytes must quote to a well-formed literal.
    EXPECT_EQ(syntax::classify_literal(quoted).kind, LitKind::Str);
  }
  // Quoting and reading back give the value (valid UTF-8 only).
  for (const char* value : {"", "\\\"\n\t x \u00e9 \U0001F600", "\\u{41}", "\x7F\x02"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(syntax::string_literal_value(syntax::quote_string(value)), value);
  }
}

TEST(Token, Keywords) {
  for (const char* word :
       {"as",    "break",  "const",    "continue", "crate",  "else", "enum",  "extern", "false",
        "fn",    "for",    "if",       "impl",     "in",     "let",  "loop",  "match",  "mod",
        "move",  "mut",    "pub",      "ref",      "return", "self", "Self",  "static", "struct",
        "super", "trait",  "true",     "type",     "unsafe", "use",  "where", "while",  "async",
        "await", "dyn",    "abstract", "become",   "box",    "do",   "final", "macro",  "override",
        "priv",  "typeof", "unsized",  "virtual",  "yield",  "try",  "gen",   "_"}) {
    EXPECT_TRUE(syntax::is_keyword(word)) << word;
  }
  // Words that are special only in certain places are not keywords, nor are the raw form `r#fn`
  // and the lifetime `'static`. Matching is case-sensitive and on the whole word: `Self` is a
  // keyword, `SELF` and `selfx` are not.
  for (const char* word : {"union", "raw", "safe", "macro_rules", "auto", "default", "'static",
                           "static_", "Fn", "r#fn", "SELF", "", "selfx"}) {
    EXPECT_FALSE(syntax::is_keyword(word)) << word;
  }
}

TEST(Token, PunctChars) {
  // The quote belongs to the set because a lifetime starts with a joint quote token. Brackets, the
  // double quote, the backslash and the backtick do not.
  const std::string punct = "=<>!~+-*/%^&|@.,;:#$?'";
  // The counter is an `int` so that it can reach 256 and end the loop. Where `char` is signed,
  // values from 128 up arrive as negative characters and must be refused as well.
  for (int c = 0; c < 256; ++c) {
    const bool expected = c != 0 && punct.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(syntax::is_punct_char(static_cast<char>(c)), expected) << c;
  }
}

TEST(Token, StreamViews) {
  syntax::TokenStream empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.tree_count(), 0u);
  EXPECT_FALSE(empty.first().valid());
  // An empty stream still has a buffer, so callers can reach through `buffer()` without a null
  // check.
  EXPECT_TRUE(empty.buffer() != nullptr);
  for (syntax::TokenRef t : empty) ADD_FAILURE() << "empty stream yields " << t.text();

  syntax::TokenStream s = lex_or_die("a (b c) [d]");
  EXPECT_EQ(s.tree_count(), 3u);
  std::string seen;
  for (syntax::TokenRef t : s) seen += t.is_group() ? "G" : std::string(t.text());
  EXPECT_EQ(seen, "aGG");
  // Flat order is `a ( b c [ d`, so index 1 is the parenthesis. `inner` leaves out the group token
  // itself, `single` keeps it.
  syntax::TokenRef paren(s.buffer().get(), 1);
  EXPECT_SAME_TOKENS(s.inner(paren), "b c");
  EXPECT_SAME_TOKENS(s.single(paren), "(b c)");
  EXPECT_SAME_TOKENS(syntax::TokenStream(s.buffer()), "a (b c) [d]");
}

TEST(Token, SameTokens) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // `(a b) c` and `(a) b c` have the same flat sequence `( a b c`; only the group's end tells them
  // apart, 3 against 2.
  const Case cases[] = {
      {"a::b(x)", "a :: b ( x )", true},
      {"a /* c */ b", "a\nb", true},
      {"a::b", "a: :b", false},  // joint spacing between punctuation
      {"a+b", "a + b", true},    // whitespace between other tokens means nothing
      {"x += 1", "x + = 1", false},
      {"(a)", "[a]", false},
      {"(a) b", "(a b)", false},
      {"(a b) c", "(a) b c", false},
      {"'a'", "'a", false},
      {"r#x", "x", false},
      {"1u8", "1 u8", false},
      {"\"a\"", "r\"a\"", false},
      {"", "", true},
      {"a", "", false},
      {"f(+)", "f(+)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(syntax::same_tokens(lex_or_die(c.a), lex_or_die(c.b)), c.same);
  }
  // Sub-streams of different buffers, at different offsets.
  syntax::TokenStream x = lex_or_die("q (a [b]) z");
  syntax::TokenStream y = lex_or_die("(a [b])");
  // `x` is flat `q ( a [ b z`, so the range from 1 up to but not including 5 is the parenthesis
  // group. Its end is 5 in `x` and 4 in `y`, hence ends have to be compared relative to where each
  // stream starts.
  EXPECT_TRUE(syntax::same_tokens(x.range(1, 5), y));
  EXPECT_FALSE(syntax::same_tokens(x.range(0, 4), y.range(0, 4)));
  // A trailing joint punctuation has no follower to be joint with.
  syntax::TokenStream joint = lex_or_die("a:: b");
  // The range holds `a` and the first colon, which was lexed as joint; the colon in `a :` is
  // alone. They still match because spacing on a stream's last token is ignored.
  EXPECT_TRUE(syntax::same_tokens(joint.range(0, 2), lex_or_die("a :")));
}

}  // namespace
