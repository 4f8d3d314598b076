// Helpers for tests that start from Rust text.
//
//   syntax::SourceMap map;
//   syntax::TokenStream s = lex_or_die("fn f() {}", map);
//   expect_same_tokens(generated, "fn f ( ) { }");
//
// `lex_or_die` records a fatal failure when the text does not lex (and
// returns the empty stream), so a test can stop with
// `ASSERT_NO_FATAL_FAILURE(s = lex_or_die(...))` or check `HasFatalFailure()`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/token.h"

inline void lex_into(std::string_view text, syntax::SourceMap& map, syntax::TokenStream* out) {
  auto lexed = syntax::lex(text, map);
  ASSERT_TRUE(lexed.has_value()) << "cannot lex `" << text
                                 << "`: " << map.describe(lexed.error().span()) << ": "
                                 << lexed.error().message();
  *out = std::move(lexed).value();
}

inline syntax::TokenStream lex_or_die(std::string_view text, syntax::SourceMap& map) {
  syntax::TokenStream out;
  lex_into(text, map, &out);
  return out;
}

// For texts whose spans do not matter.
inline syntax::TokenStream lex_or_die(std::string_view text) {
  syntax::SourceMap map;
  return lex_or_die(text, map);
}

// "LINE:COL: message" of the error lexing `text` gives, or "no error".
inline std::string lex_error(std::string_view text) {
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (lexed) return "no error";
  return map.describe(lexed.error().span()) + ": " + lexed.error().message();
}

// A compact form showing what `to_string` leaves out: token kinds, literal
// kinds and joint spacing. `a::b 'x' (1u8)` gives
// `a :+ : b 'x'(Char) ( 1u8(Integer) )`: literals carry their kind in
// parentheses, joint punctuation a `+`, invisible groups print as `«` `»`.
inline std::string token_shapes(const syntax::TokenStream& s) {
  static const char* const kKinds[] = {"Str",     "RawStr",  "ByteStr", "RawByteStr",
                                       "CStr",    "RawCStr", "Char",    "Byte",
                                       "Integer", "Float",   "Invalid"};
  static const char* const kOpen[] = {"(", "{", "[", "«"};
  static const char* const kClose[] = {")", "}", "]", "»"};
  std::string out;
  std::vector<std::pair<uint32_t, syntax::Delimiter>> open;
  const auto sep = [&] {
    if (!out.empty()) out += ' ';
  };
  for (uint32_t i = s.begin_index(); i <= s.end_index(); ++i) {
    while (!open.empty() && open.back().first == i) {
      sep();
      out += kClose[static_cast<int>(open.back().second)];
      open.pop_back();
    }
    if (i == s.end_index()) break;
    const syntax::Token& t = s.buffer()->tokens[i];
    sep();
    switch (t.kind) {
      case syntax::TokenKind::Ident:
        out += s.buffer()->text_of(t);
        break;
      case syntax::TokenKind::Punct:
        out += t.punct;
        if (t.spacing == syntax::Spacing::Joint) out += '+';
        break;
      case syntax::TokenKind::Literal:
        out += s.buffer()->text_of(t);
        out += '(';
        out += kKinds[static_cast<int>(t.lit_kind)];
        out += ')';
        break;
      case syntax::TokenKind::Group:
        out += kOpen[static_cast<int>(t.delimiter)];
        open.emplace_back(t.end, t.delimiter);
        break;
    }
  }
  return out;
}

// Structural comparison (spans ignored) against the tokens of `expected`.
inline ::testing::AssertionResult same_tokens_as(const syntax::TokenStream& actual,
                                                 std::string_view expected) {
  syntax::SourceMap map;
  auto want = syntax::lex(expected, map);
  if (!want) {
    return ::testing::AssertionFailure()
           << "expected text does not lex: " << map.describe(want.error().span()) << ": "
           << want.error().message();
  }
  if (syntax::same_tokens(actual, *want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "tokens differ\n  actual:   " << syntax::to_string(actual)
                                       << "\n  expected: " << syntax::to_string(*want);
}

inline void expect_same_tokens(const syntax::TokenStream& actual, std::string_view expected) {
  EXPECT_TRUE(same_tokens_as(actual, expected));
}

// The same check, reporting the caller's line.
#define EXPECT_SAME_TOKENS(actual, expected) EXPECT_TRUE(same_tokens_as((actual), (expected)))
