// The lexer: Rust source text to a token stream, exactly as the compiler
// hands tokens to a procedural macro, by the rules of one edition (2021
// unless asked otherwise).
//
// Whitespace and comments are dropped; doc comments become `#[doc = "..."]`
// (`#![doc = "..."]` for inner ones) whose tokens all share the comment's
// span; a lifetime `'a` becomes a joint `'` and the identifier `a`, both at
// the lifetime's span; punctuation is one token per character, joint when the
// next token is punctuation written without anything in between.
//
// Identifiers: the language allows XID_Start / XID_Continue code points. We
// carry no Unicode tables, so outside ASCII a code point counts as an
// identifier character unless it lies in a block of punctuation, symbols,
// spaces or private use (see `is_ident_continue` in lexer.cpp); combining
// marks may continue an identifier but not start one.
//
// The lexer keeps an explicit stack of open groups, so nesting depth costs no
// native stack, and runs in time linear in the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.h"
#include "syntax/token.h"

namespace syntax {

struct SourceLocation {
  uint32_t line = 0;    // 1-based; 0 for the call-site span
  uint32_t column = 0;  // 1-based, in Unicode scalar values
};

// Span handles for lexed text: each handle names a line and column.
class SourceMap {
 public:
  // A fresh handle; handles start at 1 (0 is the call-site span).
  Span add(uint32_t line, uint32_t column);
  // {0, 0} for the call-site span and for handles this map did not make.
  SourceLocation location(Span span) const;
  // "LINE:COL", or "call-site" for handle 0 ("unknown" for foreign handles).
  std::string describe(Span span) const;
  size_t size() const { return locations_.size(); }

 private:
  std::vector<SourceLocation> locations_;
};

// The editions differ in what they reserve. 2015 and 2018 lex alike: a word
// written against `#`, `"` or `'` is just a word, `c"..."` is `c` and a
// string, `'r#a` is `'r` `#` `a`. 2021 reserves every unknown prefix of a
// literal, of `#` and of a lifetime. 2024 also reserves `#"` and `##`.
enum class Edition : uint8_t { E2015, E2018, E2021, E2024 };

// "2015", "2018", "2021" or "2024".
std::optional<Edition> parse_edition(std::string_view text);

// Lexes `text`, recording a span in `map` for every token. Fails at the
// first lexical fault (unterminated literal or comment, bad delimiters, a
// character that starts no token, a malformed literal, a prefix the edition
// reserves) with the fault's position.
Expected<TokenStream> lex(std::string_view text, SourceMap& map, Edition edition = Edition::E2021);

// An identifier's spelling (raw ones with their `r#`), by the rules above;
// `r#` before `_`, `self`, `Self`, `super` or `crate` is refused.
bool is_ident_text(std::string_view text);

// The text of the string literal whose value is `value`, quotes included:
// backslash, double quote, \0 \t \r \n escaped, controls, invisible format
// characters and combining marks as `\u{..}`, invalid UTF-8 as U+FFFD, and
// `'` escaped only when asked (doc comments escape it, string values not).
std::string escape_string_literal(std::string_view value, bool escape_single_quote);

// ---- Literal scanning, shared with the literal helpers of token.h ----------

struct LiteralScan {
  LitKind kind = LitKind::Invalid;
  size_t size = 0;           // bytes of the literal, suffix included
  size_t suffix_offset = 0;  // where the suffix starts (size when none)
  // Set when the text at the start is a malformed literal (size is then how
  // far the literal reaches, or 0 when no literal starts there at all).
  const char* error = nullptr;
  size_t error_offset = 0;  // byte offset of the fault
};

// Scans the literal token that starts at `text[0]` (no sign). With `value`
// non-null, the value of a string-like literal is appended to it (escapes
// resolved; for char and byte literals the single character).
LiteralScan scan_literal(std::string_view text, std::string* value = nullptr);

}  // namespace syntax
