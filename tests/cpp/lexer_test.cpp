#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "syntax/print.h"
#include "test_util.h"

namespace {

using syntax::Delimiter;
using syntax::SourceMap;
using syntax::TokenStream;

struct ShapeCase {
  const char* text;
  const char* shapes;
};

// Where tokens begin and end, and how they are joined.
TEST(Lexer, Tokenization) {
  const ShapeCase cases[] = {
      // Punctuation: one token per character, joint only when directly
      // followed by more punctuation.
      {"a::b", "a :+ : b"},
      {"x => y -> z", "x =+ > y -+ > z"},
      {"a - > b", "a - > b"},
      {"+/* c */+", "+ +"},
      {"#[a]", "# [ a ]"},
      {"$x $$", "$ x $+ $"},
      {"a+(b)", "a + ( b )"},
      {"..=", ".+ .+ ="},
      // Lifetimes: a joint quote then the name; what precedes stays alone.
      {"&'a T", "& '+ a T"},
      {"'static", "'+ static"},
      {"'_", "'+ _"},
      {"'r#fn", "'+ r#fn"},
      {"<'a>", "< '+ a >"},
      // Char literals, including those that look like lifetimes at first.
      {"'a'", "'a'(Char)"},
      {"'\\''", "'\\''(Char)"},
      {"'''", "error"},
      {"'/'", "'/'(Char)"},
      {"'\\u{1F600}'", "'\\u{1F600}'(Char)"},
      {"'é'", "'é'(Char)"},
      {"'é", "'+ é"},
      {"b'x'", "b'x'(Byte)"},
      {"'a'suffix", "'a'suffix(Char)"},
      // Numbers: where the dot belongs.
      {"x.1.0", "x . 1.0(Float)"},
      {"0.1.2", "0.1(Float) . 2(Integer)"},
      {"1..2", "1(Integer) .+ . 2(Integer)"},
      {"1.foo()", "1(Integer) . foo ( )"},
      {"1.e3", "1(Integer) . e3"},
      {"1._x", "1(Integer) . _x"},
      {"1.", "1.(Float)"},
      {"1.;", "1.(Float) ;"},
      {"1e10 1.5E-3f64 2e+7", "1e10(Float) 1.5E-3f64(Float) 2e+7(Float)"},
      {"1_000u8 0xFFu8 0o17 0b1_0 1f32",
       "1_000u8(Integer) 0xFFu8(Integer) 0o17(Integer) 0b1_0(Integer) 1f32(Integer)"},
      {"0x1e3", "0x1e3(Integer)"},
      {"-1i32", "- 1i32(Integer)"},
      // Words and prefixed literals.
      {"r#match", "r#match"},
      {"_ __x x1", "_ __x x1"},
      {"r\"a\" r#\"b\"# r##\"c\"#\"##", "r\"a\"(RawStr) r#\"b\"#(RawStr) r##\"c\"#\"##(RawStr)"},
      {"b\"x\" br\"y\" br#\"z\"#", "b\"x\"(ByteStr) br\"y\"(RawByteStr) br#\"z\"#(RawByteStr)"},
      {"c\"x\" cr\"y\" cr#\"z\"#", "c\"x\"(CStr) cr\"y\"(RawCStr) cr#\"z\"#(RawCStr)"},
      {"r#\"a\"## x", "r#\"a\"#(RawStr) # x"},
      {"\"a\"x", "\"a\"x(Str)"},
      {"\"a\\\"b\" \"\\\\\"", "\"a\\\"b\"(Str) \"\\\\\"(Str)"},
      {"b r c", "b r c"},
      // Unicode identifiers; combining marks continue but do not start one.
      {"größe δ 変数 e\u0301", "größe δ 変数 e\u0301"},
      // Whitespace outside ASCII separates tokens.
      {"a\u2028b", "a b"},
      // Comments, nested block comments, and comments that look like docs.
      {"a // c\nb", "a b"},
      {"/* a /* b */ c */ x", "x"},
      {"//// x\n/*** x */ /**/ /***/ y", "y"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    SourceMap map;
    auto lexed = syntax::lex(c.text, map);
    if (std::string(c.shapes) == "error") {
      EXPECT_FALSE(lexed.has_value());
      continue;
    }
    ASSERT_TRUE(lexed.has_value())
        << map.describe(lexed.error().span()) << ": " << lexed.error().message();
    EXPECT_EQ(token_shapes(*lexed), c.shapes);
  }
}

// Doc comments become the attribute the compiler hands to macros: `#`
// (and `!` for inner ones) alone, then a bracket group whose literal is the
// comment text escaped as an ordinary string.
TEST(Lexer, DocComments) {
  const ShapeCase cases[] = {
      {"/// doc \"q\" \\ x", "# [ doc = \" doc \\\"q\\\" \\\\ x\"(Str) ]"},
      {"//! inner", "# ! [ doc = \" inner\"(Str) ]"},
      {"/** block */", "# [ doc = \" block \"(Str) ]"},
      {"/*! inner\nblock */", "# ! [ doc = \" inner\\nblock \"(Str) ]"},
      {"///", "# [ doc = \"\"(Str) ]"},
      {"/// it's \"q\" \\ x\tt é", "# [ doc = \" it\\'s \\\"q\\\" \\\\ x\\tt é\"(Str) ]"},
      {"/// crlf\r\nx", "# [ doc = \" crlf\"(Str) ] x"},
      {"/** a /* nested */ b */", "# [ doc = \" a /* nested */ b \"(Str) ]"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    SourceMap map;
    TokenStream s = lex_or_die(c.text, map);
    EXPECT_EQ(token_shapes(s), c.shapes);
  }
  // The doc literal is an ordinary string literal of the comment's text.
  TokenStream s = lex_or_die("/// doc \"q\" \\ x");
  const syntax::TokenRef lit(s.buffer().get(), 4);
  ASSERT_TRUE(lit.is_literal());
  EXPECT_EQ(syntax::string_literal_value(lit.text()), " doc \"q\" \\ x");
}

TEST(Lexer, ShebangAndByteOrderMark) {
  expect_same_tokens(lex_or_die("#!/usr/bin/env run\nfn main() {}"), "fn main() {}");
  expect_same_tokens(lex_or_die("\xEF\xBB\xBF"
                                "fn f() {}"),
                     "fn f() {}");
  // An inner attribute at the start is no shebang, even split by comments.
  EXPECT_EQ(token_shapes(lex_or_die("#![allow(x)]")), "#+ ! [ allow ( x ) ]");
  EXPECT_EQ(token_shapes(lex_or_die("#! /* c */ [x]")), "#+ ! [ x ]");
  // Only at the very start.
  EXPECT_EQ(token_shapes(lex_or_die("\n#!/bin")), "#+ !+ / bin");
}

TEST(Lexer, CarriageReturnLineFeedReadsAsNewline) {
  SourceMap map;
  TokenStream s = lex_or_die("\"a\r\nb\" x\r\ny", map);
  EXPECT_EQ(token_shapes(s), "\"a\nb\"(Str) x y");
  EXPECT_EQ(syntax::string_literal_value(s.first().text()), "a\nb");
  EXPECT_EQ(to_debug_string(s, map), "\"a\nb\"@1:1 x@2:4 y@3:1");
}

// Every token carries its own span: line and column (in characters) of its
// first character. A group has three: opening, closing and whole.
TEST(Lexer, Spans) {
  const ShapeCase cases[] = {
      {"fn f(x: u8) {}", "fn@1:1 f@1:4 (@1:5 x@1:6 :@1:7 u8@1:9 )@1:11 {@1:13 }@1:14"},
      {"a\n  b\n\tc", "a@1:1 b@2:3 c@3:2"},
      // Columns count characters, not bytes.
      {"\"é\" ü x", "\"é\"@1:1 ü@1:5 x@1:7"},
      // A lifetime's two tokens share its span; so do a doc comment's.
      {"x 'a", "x@1:1 '+@1:3 a@1:3"},
      {"  /// d\n", "#@1:3 [@1:3 doc@1:3 =@1:3 \" d\"@1:3 ]@1:3"},
      {"/* a\n b */ c", "c@2:7"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    SourceMap map;
    TokenStream s = lex_or_die(c.text, map);
    EXPECT_EQ(to_debug_string(s, map), c.shapes);
  }
  SourceMap map;
  TokenStream s = lex_or_die("x (\n  y\n)", map);
  const syntax::TokenRef g(s.buffer().get(), 1);
  ASSERT_TRUE(g.is_group(Delimiter::Parenthesis));
  EXPECT_NE(g.span(), g.open_span());
  EXPECT_NE(g.span(), g.close_span());
  EXPECT_EQ(map.describe(g.span()), "1:3");
  EXPECT_EQ(map.describe(g.open_span()), "1:3");
  EXPECT_EQ(map.describe(g.close_span()), "3:1");
  EXPECT_EQ(map.describe(syntax::Span::call_site()), "call-site");
}

TEST(Lexer, GroupEnds) {
  TokenStream s = lex_or_die("a (b [c] d) e");
  // a ( b [ c ] d ) e -> flat: a ( b [ c d e
  const auto& t = s.buffer()->tokens;
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].end, 1u);
  EXPECT_EQ(t[1].end, 6u);  // the parenthesis holds b [c] d
  EXPECT_EQ(t[3].end, 5u);  // the bracket holds c
  EXPECT_EQ(t[6].end, 7u);
  EXPECT_EQ(s.tree_count(), 3u);
}

// A lexical fault stops the lexer with a message at the fault's position.
TEST(Lexer, Errors) {
  const ShapeCase cases[] = {
      {"\"abc", "1:1: unterminated double quote string"},
      {"x /* never", "1:3: unterminated block comment"},
      {"/** a /* b */", "1:1: unterminated block doc-comment"},
      {"(]", "1:2: mismatched closing delimiter: `]`"},
      {"a )", "1:3: unexpected closing delimiter: `)`"},
      {"fn f() {\n  (\n}", "3:1: mismatched closing delimiter: `}`"},
      {"fn f() {\n  (", "2:3: this file contains an unclosed delimiter"},
      {"a \\", "1:3: unknown start of token: \\"},
      {"x → y", "1:3: unknown start of token: →"},
      {"a`", "1:2: unknown start of token: `"},
      {"\u0301x", "1:1: unknown start of token: \u0301"},
      {"\xff", "1:1: invalid UTF-8 in source text"},
      {"'", "1:1: unterminated character literal"},
      {"'ab'", "1:1: character literal may only contain one codepoint"},
      {"''", "1:1: empty character literal"},
      {"'\n'", "1:2: character constant must be escaped: `\\n`"},
      {"'a", "no error"},
      {"'1", "1:1: lifetimes cannot start with a number"},
      {"b'é'", "1:3: non-ASCII character in byte literal"},
      {"b\"aé\"", "1:4: non-ASCII character in byte string literal"},
      {"br\"é\"", "1:4: non-ASCII character in raw byte string literal"},
      {"\"\\q\"", "1:2: unknown character escape"},
      {"x \"ü\n \\q\"", "2:2: unknown character escape"},
      {"\"\\x80\"", "1:2: out of range hex escape: must be a character in the range [\\x00-\\x7f]"},
      {"\"\\x4\"", "1:2: invalid character in numeric character escape"},
      {"\"\\u{D800}\"",
       "1:2: invalid unicode character escape: unicode escape must not be a surrogate"},
      {"\"\\u{110000}\"",
       "1:2: invalid unicode character escape: unicode escape must be at most 10FFFF"},
      {"\"\\u{}\"", "1:2: empty unicode escape"},
      {"\"\\u{_1}\"", "1:5: invalid start of unicode escape: `_`"},
      {"\"\\u{1234567}\"", "1:2: overlong unicode escape"},
      {"\"\\u41\"", "1:2: incorrect unicode escape sequence"},
      {"b\"\\u{41}\"", "1:3: unicode escape in byte string"},
      {"\"a\rb\"", "1:3: bare CR not allowed in string, use `\\r` instead"},
      {"c\"a\\0\"", "1:4: null characters in C string literals are not supported"},
      {"c\"\\x00\"", "1:3: null characters in C string literals are not supported"},
      {"r##\"x\"#", "1:1: unterminated raw string"},
      {"r#x", "no error"},
      {"r##x\"\"##",
       "1:4: found invalid character; only `#` is allowed in raw string delimitation"},
      {"0x", "1:1: no valid digits found for number"},
      {"0b", "1:1: no valid digits found for number"},
      {"0b102", "1:5: invalid digit for a base 2 literal"},
      {"0o8", "1:3: invalid digit for a base 8 literal"},
      {"1e", "1:1: expected at least one digit in exponent"},
      {"1e+_", "1:1: expected at least one digit in exponent"},
      {"0x1.0", "1:1: hexadecimal float literal is not supported"},
      {"0b1e3", "1:1: binary float literal is not supported"},
      {"r#self", "1:1: `self` cannot be a raw identifier"},
      {"r#_", "1:1: `_` cannot be a raw identifier"},
      {"'r#crate", "1:1: `crate` cannot be a raw lifetime"},
      {"foo\"x\"", "1:1: prefix `foo` is unknown"},
      {"x k#y", "1:3: prefix `k` is unknown"},
      {"b#", "1:1: prefix `b` is unknown"},
      {"c'x'", "1:1: prefix `c` is unknown"},
      {"x 'a#", "1:3: prefix `'a` is unknown"},
      {"r#a#b", "no error"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lex_error(c.text), c.shapes);
  }
}

// What each edition reserves, as the compiler lexes it (2015 lexes as 2018).
TEST(Lexer, Editions) {
  using syntax::Edition;
  struct Case {
    const char* text;
    const char* before_2021;
    const char* in_2021;
    const char* in_2024;
  };
  const Case cases[] = {
      {"impl#generics", "impl # generics", "1:1: prefix `impl` is unknown", nullptr},
      {"foo\"x\" k'x'", "foo \"x\"(Str) k 'x'(Char)", "1:1: prefix `foo` is unknown", nullptr},
      {"c\"x\" cr#\"y\"#", "c \"x\"(Str) cr # \"y\"(Str) #", "c\"x\"(CStr) cr#\"y\"#(RawCStr)",
       nullptr},
      {"'r#a 'r#crate", "'+ r # a '+ r # crate", "1:6: `crate` cannot be a raw lifetime", nullptr},
      {"x 'a#b", "x '+ a # b", "1:3: prefix `'a` is unknown", nullptr},
      {"##x", "#+ # x", "#+ # x", "1:1: reserved multi-hash token is forbidden"},
      {"x ###", "x #+ #+ #", "x #+ #+ #", "1:3: reserved multi-hash token is forbidden"},
      {"x #\"y\"", "x # \"y\"(Str)", "x # \"y\"(Str)", "1:3: invalid string literal"},
      {"a ##\"y\"##", "a #+ # \"y\"(Str) #+ #", "a #+ # \"y\"(Str) #+ #",
       "1:3: invalid string literal"},
      // Not guarded strings: the hashes belong to a raw string, or follow one.
      {"r#\"x\"## # #", "r#\"x\"#(RawStr) # # #", "r#\"x\"#(RawStr) # # #", nullptr},
      {"r#x b'x' br#\"y\"#", "r#x b'x'(Byte) br#\"y\"#(RawByteStr)",
       "r#x b'x'(Byte) br#\"y\"#(RawByteStr)", nullptr},
  };
  auto lexed_as = [](const char* text, std::optional<Edition> edition) {
    SourceMap map;
    auto lexed = edition ? syntax::lex(text, map, *edition) : syntax::lex(text, map);
    if (!lexed) return map.describe(lexed.error().span()) + ": " + lexed.error().message();
    return token_shapes(*lexed);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexed_as(c.text, Edition::E2015), c.before_2021);
    EXPECT_EQ(lexed_as(c.text, Edition::E2018), c.before_2021);
    EXPECT_EQ(lexed_as(c.text, Edition::E2021), c.in_2021);
    EXPECT_EQ(lexed_as(c.text, Edition::E2024), c.in_2024 ? c.in_2024 : c.in_2021);
    // Without an edition the 2021 rules hold.
    EXPECT_EQ(lexed_as(c.text, std::nullopt), c.in_2021);
  }
}

// Depth costs no native stack: lexing, printing and comparing a deeply
// nested text all work on the flat vector.
TEST(Lexer, DeepNesting) {
  constexpr size_t kDepth = 100000;
  std::string text(kDepth, '(');
  text += 'x';
  text.append(kDepth, ')');
  SourceMap map;
  TokenStream s = lex_or_die(text, map);
  ASSERT_EQ(s.flat_size(), kDepth + 1);
  EXPECT_EQ(s.tree_count(), 1u);
  EXPECT_EQ(s.first().end(), kDepth + 1);
  EXPECT_EQ(map.describe(s.buffer()->tokens[kDepth - 1].close), "1:" + std::to_string(kDepth + 2));
  const std::string printed = syntax::to_string(s);
  EXPECT_EQ(printed.size(), 4 * kDepth + 1);  // "( " and " )" around x
  EXPECT_TRUE(syntax::same_tokens(s, lex_or_die(printed)));

  std::string unclosed(kDepth, '[');
  EXPECT_EQ(lex_error(unclosed),
            "1:" + std::to_string(kDepth) + ": this file contains an unclosed delimiter");
}

// Printing gives text that lexes back to the same tokens.
TEST(Lexer, PrintRoundTrip) {
  const char* const texts[] = {
      "fn f<'a>(x: &'a u8) -> Option<&'a u8> { x.0.1; a::b::<T>(); m!{ $x } }",
      "#[doc = \"x\"] /// y\n struct S;",
      "a => b == c != d <<= e >>= f .. g ..= h || i && j",
      "x = 'c' ; y = b'\\n' ; z = r#\"q\"# ; w = 1.0e3f32 ;",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TokenStream s = lex_or_die(text);
    EXPECT_SAME_TOKENS(s, syntax::to_string(s));
  }
  // Printed text never starts like a shebang line.
  EXPECT_EQ(syntax::to_string(lex_or_die("\n#!x")), " #! x");
  EXPECT_EQ(syntax::to_string(lex_or_die("#![x]")), "#! [ x ]");
  EXPECT_EQ(syntax::to_string(lex_or_die("a::b(x, 'a) {} m!()")), "a :: b ( x , 'a ) {} m ! ()");
}

// Random texts made of the pieces where lexing goes wrong: whatever lexes
// prints back to the same tokens, and every literal token classifies as
// the lexer classified it.
TEST(Lexer, RandomTextsRoundTrip) {
  const char* const pieces[] = {"'",  "\"", "\\", "/",  "*",   "#",   "r",      "b",    "c",
                                "x",  "_",  "0",  "1",  "e",   ".",   "\n",     " ",    "(",
                                ")",  "[",  "]",  "{",  "}",   "é",   "\u0301", "u",    "!",
                                ":",  "=",  ">",  "-",  "\r",  "x7F", "u{41}",  "0x",   "0b",
                                "r#", "//", "/*", "*/", "///", "'a",  "\t",     "\xff", "$"};
  std::mt19937 rng(7);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text;
    for (size_t n = rng() % 16; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    SourceMap map;
    auto lexed = syntax::lex(text, map);
    if (!lexed) continue;
    SCOPED_TRACE(text);
    const syntax::TokenBuffer& b = *lexed->buffer();
    for (const syntax::Token& t : b.tokens) {
      if (t.kind != syntax::TokenKind::Literal) continue;
      const syntax::LiteralInfo info = syntax::classify_literal(b.text_of(t));
      EXPECT_EQ(info.kind, t.lit_kind) << b.text_of(t);
      EXPECT_EQ(info.suffix_offset, t.suffix_offset) << b.text_of(t);
    }
    EXPECT_SAME_TOKENS(*lexed, syntax::to_string(*lexed));
  }
}

}  // namespace
