// The lexer and the literal scanner. The token boundaries follow the
// compiler's own lexer rule by rule (where a number ends, when `'` starts a
// lifetime, which prefixes start literals), and literal contents are checked
// the way the compiler checks them before it hands tokens to a macro.
#include "syntax/lexer.h"

#include <cassert>
#include <initializer_list>
#include <limits>
#include <utility>

namespace syntax {

// ---- Source map -------------------------------------------------------------

Span SourceMap::add(uint32_t line, uint32_t column) {
  // The id is the table size after the push, so ids start at 1 and id 0 stays free to mean "no
  // position". The first call returns id 1, stored at index 0.
  locations_.push_back({line, column});
  return Span{static_cast<uint32_t>(locations_.size())};
}

// Id 0 and ids beyond the table, such as those of a span made by another map, give a default
// location instead of an out-of-range read.
SourceLocation SourceMap::location(Span span) const {
  span = span.location();
  if (span.id == 0 || span.id > locations_.size()) return {};
  return locations_[span.id - 1];
}

// Renders the position as `line:column`, for example `3:14`. A call-site span and an id beyond the
// table have no entry to show, so they are answered in words before the lookup.
std::string SourceMap::describe(Span span) const {
  span = span.location();
  if (span.is_call_site()) return "call-site";
  if (span.id > locations_.size()) return "unknown";
  const SourceLocation& l = locations_[span.id - 1];
  return std::to_string(l.line) + ":" + std::to_string(l.column);
}

// ---- Characters -------------------------------------------------------------

namespace {

// Lies far above 0x10FFFF, so no decoded character can equal it. The character tests below all
// answer false for it or exclude it by name, which is what stops scanning loops at the end of the
// text.
constexpr uint32_t kNoChar = 0xFFFFFFFF;  // end of text or invalid UTF-8

// Decodes the code point at `text[pos]`; `len` receives its byte length (0 at
// the end, 1 for an invalid sequence, which decodes as kNoChar).
uint32_t decode(std::string_view text, size_t pos, size_t* len) {
  if (pos >= text.size()) {
    *len = 0;
    return kNoChar;
  }
  // The cast matters because `char` may be signed: a byte such as 0xC3 would then compare as
  // negative and pass the ASCII test.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  *len = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return kNoChar;
  }
  // A sequence cut off by the end of the text is invalid. `*len` is still 1 here, as on the other
  // failure paths, so a caller that carries on resumes at the very next byte.
  if (pos + n > text.size()) return kNoChar;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kNoChar;
    // Each continuation byte adds six bits. For C3 A9 the lead byte gives 3, then (3 << 6) | 0x29
    // = 0xE9, which is `é`.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past the last code point.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // `kMin` is indexed by sequence length and holds the smallest value that needs that length. C0
  // 80 decodes to 0, below the 0x80 required of two bytes, so it is refused.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kNoChar;
  *len = n;
  return cp;
}

// Lookahead without the length. A position past the end gives kNoChar, so callers need no bounds
// check of their own.
uint32_t char_at(std::string_view text, size_t pos) {
  size_t len;
  return decode(text, pos, &len);
}

// The inverse of `decode`. The value is not checked, so the caller must pass a real code point and
// replace or reject kNoChar first. 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool in(uint32_t cp, uint32_t lo, uint32_t hi) {
  return cp >= lo && cp <= hi;
}

// The language's whitespace (Pattern_White_Space).
bool is_whitespace(uint32_t cp) {
  // The range from tab to CR also takes in line feed, vertical tab and form feed. kNoChar matches
  // nothing here, so a loop that skips whitespace ends with the text.
  return cp == ' ' || in(cp, '\t', '\r') || cp == 0x85 || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029;
}

bool is_digit(uint32_t cp) {
  return in(cp, '0', '9');
}
bool is_hex_digit(uint32_t cp) {
  return is_digit(cp) || in(cp, 'a', 'f') || in(cp, 'A', 'F');
}
// The value of a hex digit character.
uint32_t hex_value(char c) {
  // The character must already have passed `is_hex_digit`. Setting bit 0x20 folds upper case to
  // lower, so `F` and `f` both give 5 + 10 = 15.
  return is_digit(static_cast<unsigned char>(c)) ? static_cast<uint32_t>(c - '0')
                                                 : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

// Non-ASCII code points that never occur in identifiers: Latin-1 symbols,
// general and supplemental punctuation, currency and technical symbols,
// arrows, box drawing, dingbats, CJK and fullwidth punctuation, emoji,
// specials and private use. Everything else outside ASCII is taken as a
// letter; this stands in for the XID tables.
bool is_non_ident(uint32_t cp) {
  // The exceptions carved out of the ranges are letters (0xAA, 0xB5, 0xBA) or characters listed in
  // `is_continue_only`. Those two lists have to agree: a character matched here cannot continue an
  // identifier, whatever the other table says.
  return (in(cp, 0x80, 0xBF) && cp != 0xAA && cp != 0xB5 && cp != 0xBA && cp != 0xB7) ||
         cp == 0xD7 || cp == 0xF7 ||
         (in(cp, 0x2000, 0x206F) && cp != 0x203F && cp != 0x2040 && cp != 0x2054) ||
         in(cp, 0x2070, 0x2070) || in(cp, 0x2072, 0x207E) || in(cp, 0x2080, 0x208F) ||
         in(cp, 0x20A0, 0x20CF) || in(cp, 0x2190, 0x2BFF) || in(cp, 0x2E00, 0x2E7F) ||
         in(cp, 0x3000, 0x3004) || in(cp, 0x3008, 0x3020) || cp == 0x3030 ||
         in(cp, 0xD800, 0xF8FF) || in(cp, 0xFE10, 0xFE1F) ||
         (in(cp, 0xFE30, 0xFE4F) && cp != 0xFE33 && cp != 0xFE34 && !in(cp, 0xFE4D, 0xFE4F)) ||
         in(cp, 0xFE50, 0xFE6F) || cp == 0xFEFF || in(cp, 0xFF00, 0xFF0F) ||
         in(cp, 0xFF1A, 0xFF20) || (in(cp, 0xFF3B, 0xFF40) && cp != 0xFF3F) ||
         in(cp, 0xFF5B, 0xFF65) || in(cp, 0xFFF0, 0xFFFF) || in(cp, 0x1F000, 0x1FAFF) ||
         in(cp, 0xE0000, 0xE00FF) || in(cp, 0xF0000, 0x10FFFF);
}

// Non-ASCII code points that continue an identifier but cannot start one:
// combining marks, connector punctuation, other scripts' digits.
bool is_continue_only(uint32_t cp) {
  // Consulted by `is_ident_start` alone. `is_ident_continue` accepts these characters because
  // `is_non_ident` leaves them out, so an addition here also needs a look at that table.
  return cp == 0xB7 || in(cp, 0x0300, 0x036F) || in(cp, 0x0483, 0x0489) || in(cp, 0x0591, 0x05BD) ||
         in(cp, 0x0610, 0x061A) || in(cp, 0x064B, 0x0669) || in(cp, 0x06F0, 0x06F9) ||
         in(cp, 0x0900, 0x0903) || in(cp, 0x093A, 0x094F) || in(cp, 0x0966, 0x096F) ||
         in(cp, 0x1AB0, 0x1AFF) || in(cp, 0x1DC0, 0x1DFF) || cp == 0x203F || cp == 0x2040 ||
         cp == 0x2054 || in(cp, 0x20D0, 0x20FF) || in(cp, 0xFE00, 0xFE0F) ||
         in(cp, 0xFE20, 0xFE2F) || cp == 0xFE33 || cp == 0xFE34 || in(cp, 0xFE4D, 0xFE4F) ||
         in(cp, 0xFF10, 0xFF19) || cp == 0xFF3F || in(cp, 0xE0100, 0xE01EF);
}

bool is_ident_start(uint32_t cp) {
  if (cp < 0x80) return in(cp, 'a', 'z') || in(cp, 'A', 'Z') || cp == '_';
  // kNoChar has to be excluded by name. It falls outside the ranges of all three tables and would
  // otherwise count as a letter, making invalid bytes and the end of the text start an identifier.
  return cp != kNoChar && !is_whitespace(cp) && !is_non_ident(cp) && !is_continue_only(cp);
}

bool is_ident_continue(uint32_t cp) {
  // The same test as for a start, with digits added for ASCII and the continue-only characters
  // admitted beyond it.
  if (cp < 0x80) return in(cp, 'a', 'z') || in(cp, 'A', 'Z') || is_digit(cp) || cp == '_';
  return cp != kNoChar && !is_whitespace(cp) && !is_non_ident(cp);
}

// Offset just past the identifier characters starting at `pos`.
size_t eat_ident_continue(std::string_view text, size_t pos) {
  for (;;) {
    size_t len;
    const uint32_t cp = decode(text, pos, &len);
    // Also the exit at the end of the text, where `decode` yields kNoChar with length 0. Without
    // that the loop would not advance and would spin.
    if (!is_ident_continue(cp)) return pos;
    pos += len;
  }
}

// Offset just past the identifier at `pos`, or `pos` when none starts there.
size_t eat_ident(std::string_view text, size_t pos) {
  size_t len;
  // Returning `pos` unchanged lets the literal scanners use this for an optional suffix: when the
  // token size equals the suffix offset, there is no suffix.
  if (!is_ident_start(decode(text, pos, &len))) return pos;
  return eat_ident_continue(text, pos + len);
}

// Words that cannot follow `r#`.
bool can_be_raw(std::string_view word) {
  return word != "_" && word != "self" && word != "Self" && word != "super" && word != "crate";
}

// The bound on `pos` is needed because `substr` throws when it lies past the end. A text shorter
// than the prefix is clipped by `substr` and simply compares unequal.
bool starts_with(std::string_view text, size_t pos, std::string_view prefix) {
  return pos <= text.size() && text.substr(pos, prefix.size()) == prefix;
}

// ---- Literal contents -------------------------------------------------------

enum class Quoted { Str, Byte, C };  // which escapes and characters a body allows

// The message points at a string literal, so recording a fault allocates nothing. The caller turns
// it into the error of a LiteralScan.
struct Fault {
  const char* message = nullptr;
  size_t offset = 0;  // within the literal
};

// Checks the body of a quoted literal (the text between the quotes, starting
// at `base` within the literal) and appends its value. `single` is set for
// char and byte literals, which hold exactly one character.
bool decode_body(std::string_view lit, size_t base, size_t end, Quoted mode, bool single,
                 std::string* value, Fault* fault) {
  // Without a value wanted nothing is written: classifying a literal must
  // not allocate.
  std::string* const out = value;
  // The value is appended to whatever the string already holds, so the old size is kept to undo a
  // character literal of the wrong length. After other failures the string may hold a partial
  // value; its content counts only when the result is true.
  const size_t start_size = out ? out->size() : 0;
  size_t chars = 0;
  const auto fail = [&](const char* message, size_t at) {
    fault->message = message;
    fault->offset = at;
    return false;
  };
  size_t i = base;
  while (i < end) {
    const size_t at = i;
    const char c = lit[i];
    if (c == '\\') {
      if (i + 1 >= end) return fail("unterminated escape", at);
      const char e = lit[i + 1];
      i += 2;
      uint32_t cp = kNoChar;
      switch (e) {
        case 'n':
          cp = '\n';
          break;
        case 'r':
          cp = '\r';
          break;
        case 't':
          cp = '\t';
          break;
        case '\\':
          cp = '\\';
          break;
        case '0':
          cp = 0;
          break;
        case '\'':
          cp = '\'';
          break;
        case '"':
          cp = '"';
          break;
        case 'x': {
          // Both digits must lie inside the body, otherwise the second read could take the closing
          // quote or what follows it. `\x7F` gives 7 * 16 + 15 = 127.
          if (i + 2 > end || !is_hex_digit(static_cast<unsigned char>(lit[i])) ||
              !is_hex_digit(static_cast<unsigned char>(lit[i + 1]))) {
            return fail("invalid character in numeric character escape", at);
          }
          cp = hex_value(lit[i]) * 16 + hex_value(lit[i + 1]);
          i += 2;
          // In text the escape names a character, so values above 0x7F are refused instead of
          // being read as a raw byte. Byte and C strings accept them.
          if (mode == Quoted::Str && cp > 0x7F) {
            return fail("out of range hex escape: must be a character in the range [\\x00-\\x7f]",
                        at);
          }
          if (mode != Quoted::Str) {
            // A byte, not a character: appended as is.
            if (mode == Quoted::C && cp == 0) {
              return fail("null characters in C string literals are not supported", at);
            }
            // `\xFF` must become the single byte FF, whereas `append_utf8` would write C3 BF. The
            // `continue` that follows skips the shared tail of the escape code, which is why the
            // null check and the character count are repeated in this branch.
            if (out) *out += static_cast<char>(cp);
            ++chars;
            continue;
          }
          break;
        }
        case 'u': {
          if (mode == Quoted::Byte) return fail("unicode escape in byte string", at);
          if (i >= end || lit[i] != '{') return fail("incorrect unicode escape sequence", at);
          ++i;
          if (i < end && lit[i] == '_') return fail("invalid start of unicode escape: `_`", i);
          uint32_t v = 0;
          int digits = 0;
          while (i < end && lit[i] != '}') {
            const char d = lit[i];
            if (d != '_') {
              if (!is_hex_digit(static_cast<unsigned char>(d))) {
                return fail("invalid character in unicode escape", at);
              }
              if (++digits > 6) return fail("overlong unicode escape", at);
              v = v * 16 + hex_value(d);
            }
            ++i;
          }
          // Tells the two exits of the loop apart: running out of body, or standing on the closing
          // brace.
          if (i >= end) return fail("unterminated unicode escape", at);
          ++i;  // '}'
          if (digits == 0) return fail("empty unicode escape", at);
          if (v > 0x10FFFF) {
            return fail("invalid unicode character escape: unicode escape must be at most 10FFFF",
                        at);
          }
          if (v >= 0xD800 && v <= 0xDFFF) {
            return fail("invalid unicode character escape: unicode escape must not be a surrogate",
                        at);
          }
          cp = v;
          break;
        }
        case '\n':
        case '\r': {
          // A backslash before CR is a line continuation just when LF follows. The LF is then
          // removed by the whitespace loop below.
          if (e == '\r' && !(i < end && lit[i] == '\n'))
            return fail("unknown character escape", at);
          // A character literal must hold one character and a continuation yields none, so it is
          // refused here rather than reported as empty.
          if (single) return fail("unknown character escape", at);
          // Line continuation: the newline and the whitespace after it vanish.
          while (i < end && (lit[i] == ' ' || lit[i] == '\t' || lit[i] == '\n' || lit[i] == '\r')) {
            ++i;
          }
          continue;
        }
        default:
          return fail("unknown character escape", at);
      }
      if (mode == Quoted::C && cp == 0) {
        return fail("null characters in C string literals are not supported", at);
      }
      if (out) append_utf8(*out, cp);
      ++chars;
      continue;
    }
    size_t len;
    const uint32_t cp = decode(lit, i, &len);
    if (cp == kNoChar) return fail("invalid UTF-8 in literal", at);
    i += len;
    // For CRLF the CR is dropped and the next round appends the LF, so `a`, CR, LF, `b` gives a
    // value of three characters.
    if (cp == '\r') {
      // A CRLF pair reads as a newline; a lone CR is not allowed.
      if (i < end && lit[i] == '\n') continue;
      return fail(single ? "character constant must be escaped: `\\r`"
                         : "bare CR not allowed in string, use `\\r` instead",
                  at);
    }
    // A bare quote can get this far as `'''`, which `scan_single` delimits as a literal whose body
    // is one quote.
    if (single && (cp == '\'' || cp == '\n' || cp == '\t')) {
      return fail(cp == '\''   ? "character constant must be escaped: `'`"
                  : cp == '\n' ? "character constant must be escaped: `\\n`"
                               : "character constant must be escaped: `\\t`",
                  at);
    }
    if (mode == Quoted::Byte && cp >= 0x80) {
      return fail(single ? "non-ASCII character in byte literal"
                         : "non-ASCII character in byte string literal",
                  at);
    }
    if (mode == Quoted::C && cp == 0) {
      return fail("null characters in C string literals are not supported", at);
    }
    if (out) append_utf8(*out, cp);
    ++chars;
  }
  // Reached by `''` with a count of 0 and by `'ab'` with a count of 2. Characters are counted, not
  // bytes, so `'é'` passes.
  if (single && chars != 1) {
    if (out) out->resize(start_size);
    return fail(
        chars == 0 ? "empty character literal" : "character literal may only contain one codepoint",
        0);
  }
  return true;
}

// The body of a raw literal: no escapes, but the same characters refused.
bool check_raw_body(std::string_view lit, size_t base, size_t end, Quoted mode, std::string* value,
                    Fault* fault) {
  // `i` moves past the character before the checks run, so `at` keeps its start for the fault
  // offset and for the copy at the end.
  for (size_t i = base; i < end;) {
    size_t len;
    const uint32_t cp = decode(lit, i, &len);
    const size_t at = i;
    i += len;
    if (cp == kNoChar) {
      fault->message = "invalid UTF-8 in literal";
      fault->offset = at;
      return false;
    }
    // The CR of a CRLF pair is left out of the value and the LF is taken in the next round, as in
    // `decode_body`.
    if (cp == '\r') {
      if (i < end && lit[i] == '\n') continue;
      fault->message = "bare CR not allowed in raw string";
      fault->offset = at;
      return false;
    }
    if ((mode == Quoted::Byte && cp >= 0x80) || (mode == Quoted::C && cp == 0)) {
      fault->message = mode == Quoted::Byte
                           ? "non-ASCII character in raw byte string literal"
                           : "null characters in C string literals are not supported";
      fault->offset = at;
      return false;
    }
    // With no escapes to resolve, the source bytes are copied as they stand; `decode` has just
    // shown them to be valid UTF-8.
    if (value) value->append(lit.substr(at, len));
  }
  return true;
}

// Offset just past `_` and decimal digits from `pos`; `any` tells whether a
// digit was among them.
size_t eat_decimal_digits(std::string_view t, size_t pos, bool* any) {
  *any = false;
  // The digits are not limited to a base, so the binary and octal forms use this too. A separator
  // alone moves the offset but leaves `any` false, which is how `0b_` is found to have no digits.
  while (pos < t.size() && (t[pos] == '_' || is_digit(static_cast<unsigned char>(t[pos])))) {
    if (t[pos] != '_') *any = true;
    ++pos;
  }
  return pos;
}

size_t eat_hex_digits(std::string_view t, size_t pos, bool* any) {
  *any = false;
  while (pos < t.size() && (t[pos] == '_' || is_hex_digit(static_cast<unsigned char>(t[pos])))) {
    if (t[pos] != '_') *any = true;
    ++pos;
  }
  return pos;
}

// `t` must begin with a decimal digit. The digits are consumed first, then a fraction or exponent,
// then the suffix, and errors are chosen last, so the size and suffix offset are set even for a
// malformed number. No value is decoded for numbers.
LiteralScan scan_number(std::string_view t) {
  LiteralScan r;
  int base = 10;
  bool empty_int = false;
  bool any = false;
  // Stays 1 when a leading zero is followed by something other than a base letter, digit or
  // underscore, as in `0.5` or `0u8`.
  size_t i = 1;
  if (t[0] == '0' && t.size() > 1) {
    const char c = t[1];
    if (c == 'b' || c == 'o') {
      base = c == 'b' ? 2 : 8;
      // Takes all decimal digits, not just those of the base, so `0b12` is one token with a wrong
      // digit instead of `0b1` followed by `2`.
      i = eat_decimal_digits(t, 2, &any);
      empty_int = !any;
    } else if (c == 'x') {
      base = 16;
      // `e` is a hex digit and is consumed here, so `0x1e3` is the integer 483 and does not reach
      // the exponent branch.
      i = eat_hex_digits(t, 2, &any);
      empty_int = !any;
    } else if (c == '_' || is_digit(static_cast<unsigned char>(c))) {
      i = eat_decimal_digits(t, 1, &any);
    }
  } else {
    i = eat_decimal_digits(t, 1, &any);
  }
  r.kind = LitKind::Integer;
  bool empty_exponent = false;
  // A prefix without digits is already an error, and looking for a fraction after it would only
  // blur the report.
  if (!empty_int && i < t.size()) {
    // `pos` is the offset after the `e`. A sign is optional but at least one digit is not: `1e+`
    // and `1e_` both set `empty_exponent`.
    const auto eat_exponent = [&](size_t pos) {
      if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
      bool digits;
      pos = eat_decimal_digits(t, pos, &digits);
      empty_exponent = !digits;
      return pos;
    };
    // `1.foo()`, `1..2` and `1.e3` keep the dot out of the number.
    if (t[i] == '.' && !(i + 1 < t.size() && t[i + 1] == '.') &&
        !is_ident_start(char_at(t, i + 1))) {
      // `1.` with nothing behind the dot is already a float. An exponent is looked for only after
      // a digit that follows the dot, since `1.e3` has been excluded by the condition above.
      r.kind = LitKind::Float;
      ++i;
      if (i < t.size() && is_digit(static_cast<unsigned char>(t[i]))) {
        i = eat_decimal_digits(t, i, &any);
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) i = eat_exponent(i + 1);
      }
    } else if (t[i] == 'e' || t[i] == 'E') {
      // A binary or octal number can get here too. `0b1e3` is scanned to its end as a float and
      // then refused below, which keeps it one token.
      r.kind = LitKind::Float;
      i = eat_exponent(i + 1);
    }
  }
  // For `2.5e-3f32` the digits, dot and exponent end at offset 6, and the suffix `f32` carries the
  // size to 9.
  r.suffix_offset = i;
  r.size = eat_ident(t, i);
  // At most one error is reported, with missing digits first. The base check for integers and the
  // float checks exclude each other by kind.
  if (empty_int) {
    r.error = "no valid digits found for number";
  } else if (r.kind == LitKind::Integer && (base == 2 || base == 8)) {
    // Starts behind the two-character prefix. In `0o78` the character at offset 3 is 8, not below
    // the base, so the error points there and not at the start of the literal.
    for (size_t k = 2; k < r.suffix_offset; ++k) {
      if (t[k] != '_' && t[k] - '0' >= base) {
        r.error =
            base == 2 ? "invalid digit for a base 2 literal" : "invalid digit for a base 8 literal";
        r.error_offset = k;
        break;
      }
    }
  } else if (r.kind == LitKind::Float) {
    if (empty_exponent) {
      r.error = "expected at least one digit in exponent";
    } else if (base != 10) {
      r.error = base == 2   ? "binary float literal is not supported"
                : base == 8 ? "octal float literal is not supported"
                            : "hexadecimal float literal is not supported";
    }
  }
  return r;
}

// A quoted literal whose opening quote is at `open` (after any prefix).
LiteralScan scan_quoted(std::string_view t, size_t open, LitKind kind, Quoted mode,
                        std::string* value) {
  // Works in two steps: find the closing quote, then check the body between the quotes. A faulty
  // body therefore still leaves the full size and suffix offset in the result.
  LiteralScan r;
  r.kind = kind;
  size_t i = open + 1;
  for (;;) {
    // `>=` rather than `==`, because a backslash as the last byte makes the step of two jump past
    // the end.
    if (i >= t.size()) {
      r.error = kind == LitKind::ByteStr ? "unterminated double quote byte string"
                : kind == LitKind::CStr  ? "unterminated C string"
                                         : "unterminated double quote string";
      r.size = t.size();
      r.suffix_offset = t.size();
      return r;
    }
    if (t[i] == '"') break;
    // Stepping over the escaped character keeps the quote in `\"` from ending the literal.
    // Single-byte steps are enough otherwise, since no byte of a multi-byte UTF-8 character equals
    // a quote or a backslash.
    i += t[i] == '\\' ? 2 : 1;
  }
  r.suffix_offset = i + 1;
  r.size = eat_ident(t, i + 1);
  Fault f;
  if (!decode_body(t, open + 1, i, mode, false, value, &f)) {
    r.error = f.message;
    r.error_offset = f.offset;
  }
  return r;
}

// A raw literal; `r` is the offset of its `r`.
LiteralScan scan_raw(std::string_view t, size_t r_at, LitKind kind, Quoted mode,
                     std::string* value) {
  LiteralScan r;
  r.kind = kind;
  size_t i = r_at + 1;
  // The closing quote must be followed by this many `#`. With zero, the first quote after the
  // opening one ends the literal.
  size_t hashes = 0;
  while (i < t.size() && t[i] == '#') {
    ++hashes;
    ++i;
  }
  // Covers `r#` followed by neither a quote nor an identifier. The error is placed at the
  // character that stands where the quote should be.
  if (i >= t.size() || t[i] != '"') {
    r.error = "found invalid character; only `#` is allowed in raw string delimitation";
    r.error_offset = i;
    r.size = i;
    r.suffix_offset = i;
    return r;
  }
  if (hashes > 255) {
    r.error = "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols";
    r.size = i;
    r.suffix_offset = i;
    return r;
  }
  const size_t body = i + 1;
  for (size_t k = body; k < t.size(); ++k) {
    if (t[k] != '"') continue;
    size_t n = 0;
    while (n < hashes && k + 1 + n < t.size() && t[k + 1 + n] == '#') ++n;
    // A quote with too few `#` behind it belongs to the body. In `r##"a"#b"##` the quote at 5 is
    // followed by one `#` and is passed over; the one at 8 has two, so the body is `a"#b` and the
    // suffix offset is 11.
    if (n < hashes) continue;
    r.suffix_offset = k + 1 + hashes;
    r.size = eat_ident(t, r.suffix_offset);
    Fault f;
    if (!check_raw_body(t, body, k, mode, value, &f)) {
      r.error = f.message;
      r.error_offset = f.offset;
    }
    return r;
  }
  // The whole text was searched without a matching end, so the literal is taken to run to the end
  // of the text.
  r.error = kind == LitKind::RawByteStr ? "unterminated raw byte string"
            : kind == LitKind::RawCStr  ? "unterminated raw C string"
                                        : "unterminated raw string";
  r.size = t.size();
  r.suffix_offset = t.size();
  return r;
}

// A char or byte literal whose quote is at `open`, delimited the way the
// compiler delimits it: up to the next quote, giving up at a `/` (likely a
// comment) or a newline.
LiteralScan scan_single(std::string_view t, size_t open, LitKind kind, std::string* value) {
  LiteralScan r;
  r.kind = kind;
  size_t i = open + 1;
  bool terminated = false;
  // Recognises one byte between two quotes directly. This lets `'/'` and `'''` through, which the
  // loop below would cut short. A backslash is excluded because in `'\''` the second quote is the
  // escaped one, not the end.
  if (i + 1 < t.size() && t[i + 1] == '\'' && t[i] != '\\') {
    i += 2;
    terminated = true;
  } else {
    while (i < t.size()) {
      const char c = t[i];
      if (c == '\'') {
        ++i;
        terminated = true;
        break;
      }
      // A newline right before a quote does not stop the search, so the body check can report that
      // the newline must be escaped instead of calling the literal unterminated.
      if (c == '/' || (c == '\n' && !(i + 1 < t.size() && t[i + 1] == '\''))) break;
      i += c == '\\' ? 2 : 1;
    }
  }
  if (!terminated) {
    r.error =
        kind == LitKind::Byte ? "unterminated byte constant" : "unterminated character literal";
    // Clamped because a trailing backslash moves `i` one past the end.
    r.size = i < t.size() ? i : t.size();
    r.suffix_offset = r.size;
    return r;
  }
  r.suffix_offset = i;
  r.size = eat_ident(t, i);
  Fault f;
  if (!decode_body(t, open + 1, i - 1, kind == LitKind::Byte ? Quoted::Byte : Quoted::Str, true,
                   value, &f)) {
    r.error = f.message;
    r.error_offset = f.offset;
  }
  return r;
}

// Length of the lifetime starting with the `'` at t[0] (`'a`, `'r#a`, or the
// invalid `'1`), or 0 when the quote starts a char literal instead.
size_t lifetime_size(std::string_view t, bool raw_lifetimes = true) {
  // With nothing after the quote both reads give kNoChar, and the result is 0.
  size_t len1;
  const uint32_t c1 = decode(t, 1, &len1);
  size_t len2;
  const uint32_t c2 = decode(t, 1 + len1, &len2);
  // One character between two quotes, such as `'a'`, is a char literal. This has to be decided
  // before the identifier test, which `a` would pass.
  if (c2 == '\'') return 0;
  // A digit is let through so that the lexer can report a lifetime starting with a number, instead
  // of an unterminated char literal.
  if (!is_ident_start(c1) && !is_digit(c1)) return 0;
  // Offset 3 is the character after `'r#`. When raw lifetimes are off, `'r#a` ends after `'r` and
  // the `#` is left for the next token.
  if (raw_lifetimes && c1 == 'r' && c2 == '#' && is_ident_start(char_at(t, 3))) {
    return eat_ident(t, 3);
  }
  const size_t end = eat_ident_continue(t, 1 + len1);
  // `'ab'`: a char literal with too many characters, not a lifetime.
  if (end < t.size() && t[end] == '\'') return 0;
  return end;
}

}  // namespace

// Characters escaped as `\u{..}`: controls, the invisible format
// characters, and combining marks (which would otherwise attach to the
// quote or the character before them).
static bool needs_unicode_escape(uint32_t cp) {
  // Tab, CR, LF and null also fall in the first range, but `escape_string_literal` gives them
  // their short escapes before asking.
  return cp < 0x20 || in(cp, 0x7F, 0x9F) || cp == 0xAD || in(cp, 0x0300, 0x036F) ||
         in(cp, 0x0483, 0x0489) || in(cp, 0x0591, 0x05BD) || in(cp, 0x1AB0, 0x1AFF) ||
         in(cp, 0x1DC0, 0x1DFF) || in(cp, 0x200B, 0x200F) || in(cp, 0x2028, 0x202E) ||
         in(cp, 0x2060, 0x2064) || in(cp, 0x20D0, 0x20FF) || in(cp, 0xFE00, 0xFE0F) ||
         in(cp, 0xFE20, 0xFE2F) || cp == 0xFEFF;
}

// Returns the literal with its quotes, written so that scanning it gives `value` back, apart from
// invalid bytes. Lower-case hex is used in the numeric escapes.
std::string escape_string_literal(std::string_view value, bool escape_single_quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (size_t i = 0; i < value.size();) {
    size_t len;
    uint32_t cp = decode(value, i, &len);
    i += len;
    // A literal's value is text: a stray byte becomes U+FFFD.
    if (cp == kNoChar) cp = 0xFFFD;
    // Inside this switch `continue` goes to the next character, while `break` leads on to the
    // general escape and copy code below.
    switch (cp) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(cp)) {
      out += "\\u{";
      bool started = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        const uint32_t digit = (cp >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
          out += kHex[digit];
          started = true;
        }
      }
      out += '}';
      continue;
    }
    append_utf8(out, cp);
  }
  out += '"';
  return out;
}

// True when the whole text is one identifier, raw or not. Keywords are not refused here, except
// for the words that may not follow `r#`.
bool is_ident_text(std::string_view text) {
  size_t start = 0;
  if (starts_with(text, 0, "r#")) {
    if (!can_be_raw(text.substr(2))) return false;
    start = 2;
  }
  // Handles both the empty text and a bare `r#`, which passes the test above because an empty word
  // is not on its list.
  if (start >= text.size()) return false;
  return eat_ident(text, start) == text.size() && eat_ident(text, start) > start;
}

// Picks the scanner from up to three leading bytes. Text after the literal is no error; the
// returned size tells the caller where it ends. `value` may be null when only the boundaries and
// the validity matter. Editions play no part here: the lexer decides beforehand whether `c"x"` is
// one token.
LiteralScan scan_literal(std::string_view t, std::string* value) {
  LiteralScan none;
  none.error = "expected a literal";
  if (t.empty()) return none;
  const char c = t[0];
  if (is_digit(static_cast<unsigned char>(c))) return scan_number(t);
  // Null stands in for a missing byte, so short texts match none of the prefix tests and need no
  // length checks below.
  const char c1 = t.size() > 1 ? t[1] : '\0';
  const char c2 = t.size() > 2 ? t[2] : '\0';
  switch (c) {
    case '"':
      return scan_quoted(t, 0, LitKind::Str, Quoted::Str, value);
    case '\'':
      // A lifetime is not a literal, so `'a` gives the general error while `'a'` goes on to the
      // char scanner.
      if (lifetime_size(t) != 0) return none;
      return scan_single(t, 0, LitKind::Char, value);
    case 'b':
      if (c1 == '\'') return scan_single(t, 1, LitKind::Byte, value);
      if (c1 == '"') return scan_quoted(t, 1, LitKind::ByteStr, Quoted::Byte, value);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return scan_raw(t, 1, LitKind::RawByteStr, Quoted::Byte, value);
      }
      return none;
    case 'c':
      if (c1 == '"') return scan_quoted(t, 1, LitKind::CStr, Quoted::C, value);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return scan_raw(t, 1, LitKind::RawCStr, Quoted::C, value);
      }
      return none;
    case 'r':
      // `r#name` is a raw identifier. Any other character after `r#` makes it a raw string
      // attempt, which `scan_raw` then accepts or reports.
      if (c1 == '"' || (c1 == '#' && !is_ident_start(char_at(t, 2)))) {
        return scan_raw(t, 0, LitKind::RawStr, Quoted::Str, value);
      }
      return none;
    default:
      return none;
  }
}

// ---- The lexer --------------------------------------------------------------

namespace {

// A single forward pass over the text. `run` calls `next` until the text is used up, and tokens go
// into one flat vector in which a group is followed by its contents and stores the index past
// them. An instance serves one run, because `run` gives its buffer away.
class Lexer {
 public:
  Lexer(std::string_view text, SourceMap& map, Edition edition)
      : text_(text),
        map_(map),
        buffer_(std::make_shared<TokenBuffer>()),
        reserves_prefixes_(edition >= Edition::E2021),
        reserves_guarded_strings_(edition >= Edition::E2024) {}

  // Stops at the first error, so a stream is returned only for a text that was lexed completely
  // and whose delimiters balance.
  Expected<TokenStream> run() {
    // Text offsets and token indices are stored in 32 bits, so an oversized text is turned away
    // before any are made.
    if (text_.size() >= std::numeric_limits<uint32_t>::max() / 2) {
      return Error(Span::call_site(), "source text too large");
    }
    skip_bom_and_shebang();
    while (pos_ < text_.size()) {
      if (auto error = next()) return std::move(*error);
    }
    // The innermost open group is the one reported, at its opening delimiter.
    if (!open_.empty()) {
      return Error(open_.back().open, "this file contains an unclosed delimiter");
    }
    // Read before the buffer is moved into the stream, since the pointer must not be used
    // afterwards.
    const auto size = static_cast<uint32_t>(buffer_->tokens.size());
    return TokenStream(std::move(buffer_), 0, size);
  }

 private:
  // An unfinished group. The token is held by index because a reference would dangle once the
  // token vector grows. `close` is the character that must end it.
  struct OpenGroup {
    uint32_t index;
    char close;
    Span open;
  };

  // Maps a byte offset to a fresh span; offsets only ever move forward, so
  // columns are counted once per character over the whole run.
  Span span_at(size_t offset) {
    // Line and column are carried forward and cannot be rewound, so spans have to be requested in
    // text order. Asking for the same offset again is fine.
    assert(offset >= line_pos_);
    while (line_pos_ < offset) {
      const unsigned char c = static_cast<unsigned char>(text_[line_pos_++]);
      if (c == '\n') {
        ++line_;
        // Columns start at 1. UTF-8 continuation bytes are not counted below, so `é` takes up one
        // column although it is two bytes long.
        column_ = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column_;
      }
    }
    return map_.add(line_, column_);
  }

  // The filled optional is what ends the run: `next` hands it to `run`, while nullopt means carry
  // on.
  std::optional<Error> fail(size_t offset, std::string_view message) {
    return Error(span_at(offset), message);
  }
  // The message in parts, joined out of line: errors are the cold path.
  std::optional<Error> fail(size_t offset, std::initializer_list<std::string_view> parts);

  void skip_bom_and_shebang() {
    // `line_pos_` moves along with `pos_`, otherwise the byte order mark would count as a
    // character and shift the first line by one column.
    if (starts_with(text_, 0, "\xEF\xBB\xBF")) pos_ = line_pos_ = 3;
    if (!starts_with(text_, pos_, "#!")) return;
    // `#![attr]` at the start is an inner attribute, not a shebang; comments
    // and whitespace may separate `#!` from its `[`.
    size_t i = pos_ + 2;
    for (;;) {
      size_t len;
      const uint32_t cp = decode(text_, i, &len);
      if (is_whitespace(cp)) {
        i += len;
      } else if (starts_with(text_, i, "//")) {
        while (i < text_.size() && text_[i] != '\n') ++i;
      } else if (starts_with(text_, i, "/*")) {
        const size_t end = block_comment_end(i);
        // The comment does not end, so no `[` can follow it. `i` stays on the `/`, and the line is
        // treated as a shebang.
        if (end == std::string_view::npos) break;
        i = end;
      } else {
        break;
      }
    }
    // Leaves `pos_` at the `#`, so the attribute is lexed normally. A real shebang is skipped up
    // to its newline, which stays in the text and keeps the line count right.
    if (i < text_.size() && text_[i] == '[') return;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // Offset past the block comment at `start`, nesting counted; npos when it
  // does not end.
  size_t block_comment_end(size_t start) const {
    size_t depth = 1;
    size_t i = start + 2;
    while (i < text_.size()) {
      if (text_[i] == '/' && i + 1 < text_.size() && text_[i + 1] == '*') {
        ++depth;
        i += 2;
      } else if (text_[i] == '*' && i + 1 < text_.size() && text_[i + 1] == '/') {
        i += 2;
        if (--depth == 0) return i;
      } else {
        ++i;
      }
    }
    return std::string_view::npos;
  }

  // Returns where the text starts in the shared buffer. Tokens keep that offset rather than a
  // pointer, which would not survive the buffer growing.
  uint32_t add_text(std::string_view s) {
    const auto offset = static_cast<uint32_t>(buffer_->text.size());
    buffer_->text.append(s);
    return offset;
  }

  // `end` is set to the token's own index plus one, right for a leaf and for an empty group; other
  // groups have it raised when they close. The reference is valid only until the next push.
  Token& push(TokenKind kind, Span span) {
    Token& t = buffer_->tokens.emplace_back();
    t.kind = kind;
    t.span = span;
    t.end = static_cast<uint32_t>(buffer_->tokens.size());
    return t;
  }

  void push_ident(std::string_view text, Span span) {
    Token& t = push(TokenKind::Ident, span);
    // `t` stays valid across this call, because the text is appended to a different container than
    // the tokens.
    t.text_offset = add_text(text);
    t.text_size = static_cast<uint32_t>(text.size());
  }

  void push_punct(char c, Spacing spacing, Span span) {
    Token& t = push(TokenKind::Punct, span);
    t.punct = c;
    t.spacing = spacing;
  }

  // A punctuation token written in the text at `offset`: joins a punctuation
  // token that ends right there.
  void source_punct(char c, size_t offset) {
    // For `+=` at offset 5, `+` sets `joint_end_` to 6, and `=` at offset 6 then turns it into a
    // joint token. Whitespace or a comment in between makes the offsets differ, and the first
    // stays alone.
    if (joint_candidate_ != kNone && joint_end_ == offset) {
      buffer_->tokens[joint_candidate_].spacing = Spacing::Joint;
    }
    // The new token starts out alone, since its successor is not known yet, and becomes the
    // candidate for the next call.
    joint_candidate_ = static_cast<uint32_t>(buffer_->tokens.size());
    joint_end_ = offset + 1;
    push_punct(c, Spacing::Alone, span_at(offset));
  }

  void push_literal(std::string_view text, LitKind kind, size_t suffix_offset, Span span) {
    Token& t = push(TokenKind::Literal, span);
    t.lit_kind = kind;
    // CRLF inside a literal reads as LF, as everywhere in the source.
    if (text.find('\r') == std::string_view::npos) {
      t.text_offset = add_text(text);
      t.text_size = static_cast<uint32_t>(text.size());
      t.suffix_offset = static_cast<uint32_t>(suffix_offset);
      return;
    }
    // Rewrites the literal without the CR of its CRLF pairs. Every character removed before the
    // suffix shifts it, so the suffix offset is translated along the way.
    const auto offset = static_cast<uint32_t>(buffer_->text.size());
    std::string& out = buffer_->text;
    size_t suffix = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i == suffix_offset) suffix = out.size() - offset;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    // The loop stops before the index equal to the text size, so a literal without a suffix gets
    // its offset here.
    if (suffix_offset == text.size()) suffix = out.size() - offset;
    Token& lit = buffer_->tokens.back();
    lit.text_offset = offset;
    lit.text_size = static_cast<uint32_t>(out.size() - offset);
    lit.suffix_offset = static_cast<uint32_t>(suffix);
  }

  // Turns a doc comment into the tokens of `#[doc = "..."]`, or `#![doc = "..."]` for an inner
  // one. All of them share the span of the comment.
  void push_doc(std::string_view content, bool inner, Span span) {
    push_punct('#', Spacing::Alone, span);
    if (inner) push_punct('!', Spacing::Alone, span);
    const auto group = static_cast<uint32_t>(buffer_->tokens.size());
    Token& g = push(TokenKind::Group, span);
    g.delimiter = Delimiter::Bracket;
    g.open = g.close = span;
    push_ident("doc", span);
    push_punct('=', Spacing::Alone, span);
    // Escaping makes the comment text a valid literal even when it contains quotes, backslashes or
    // newlines.
    const std::string literal = escape_string_literal(content, true);
    push_literal(literal, LitKind::Str, literal.size(), span);
    // Written through the index, because the pushes since then may have moved the tokens and left
    // `g` dangling. The end now covers `doc`, `=` and the literal.
    buffer_->tokens[group].end = static_cast<uint32_t>(buffer_->tokens.size());
  }

  // Lexes one token or skips one run of whitespace or one comment.
  std::optional<Error> next() {
    const size_t start = pos_;
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80 && is_whitespace(c)) {
      ++pos_;
      return std::nullopt;
    }
    // Comments have to be recognised before the punctuation branch, which would otherwise get to
    // see the `/`.
    if (c == '/' && starts_with(text_, pos_, "//")) return line_comment();
    if (c == '/' && starts_with(text_, pos_, "/*")) return block_comment();
    switch (c) {
      case '(':
      case '[':
      case '{':
        return open_group(c);
      case ')':
      case ']':
      case '}':
        return close_group(c);
      case '"':
        return literal(start);
      case '\'':
        return quote();
      default:
        break;
    }
    if (is_digit(c)) return literal(start);
    // Must come before the general punctuation branch. A single `#` not followed by a quote falls
    // through to it, so `#[attr]` is unaffected. Raw strings do not get here, since `word` takes
    // them from their `r`.
    if (c == '#' && reserves_guarded_strings_) {
      size_t hashes = 1;
      while (pos_ + hashes < text_.size() && text_[pos_ + hashes] == '#') ++hashes;
      const char after = pos_ + hashes < text_.size() ? text_[pos_ + hashes] : '\0';
      if (after == '"') return fail(start, "invalid string literal");
      if (hashes > 1) return fail(start, "reserved multi-hash token is forbidden");
    }
    if (c < 0x80 && is_punct_char(static_cast<char>(c))) {
      source_punct(static_cast<char>(c), start);
      ++pos_;
      return std::nullopt;
    }
    // Left over are letters, non-ASCII characters, and ASCII characters that begin no token.
    size_t len;
    const uint32_t cp = decode(text_, pos_, &len);
    if (cp == kNoChar) return fail(start, "invalid UTF-8 in source text");
    if (is_whitespace(cp)) {
      pos_ += len;
      return std::nullopt;
    }
    if (is_ident_start(cp)) return word();
    std::string shown;
    if (c == '\\') {
      shown = "\\";
    } else {
      append_utf8(shown, cp);
    }
    return fail(start, {"unknown start of token: ", shown});
  }

  std::optional<Error> line_comment() {
    const size_t start = pos_;
    size_t end = start;
    while (end < text_.size() && text_[end] != '\n') ++end;
    // Stops at the newline, not past it, so the newline is handled as ordinary whitespace by the
    // next step.
    pos_ = end;
    // Four or more slashes make a plain comment, commonly used as a divider line.
    const bool outer = starts_with(text_, start, "///") && !starts_with(text_, start, "////");
    const bool inner = starts_with(text_, start, "//!");
    if (!outer && !inner) return std::nullopt;
    std::string_view content = text_.substr(start + 3, end - start - 3);
    // At a CRLF line end the CR belongs to the line break and not to the text. One found elsewhere
    // in a doc comment is an error, while plain comments have returned before this check.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (const size_t cr = content.find('\r'); cr != std::string_view::npos) {
      return fail(start + 3 + cr, "bare CR not allowed in doc-comment");
    }
    push_doc(content, inner, span_at(start));
    return std::nullopt;
  }

  std::optional<Error> block_comment() {
    const size_t start = pos_;
    const bool inner = starts_with(text_, start, "/*!");
    const bool outer = starts_with(text_, start, "/**") && !starts_with(text_, start, "/***") &&
                       !starts_with(text_, start, "/**/");
    const size_t end = block_comment_end(start);
    if (end == std::string_view::npos) {
      return fail(start,
                  inner || outer ? "unterminated block doc-comment" : "unterminated block comment");
    }
    pos_ = end;
    if (!inner && !outer) return std::nullopt;
    const std::string_view raw = text_.substr(start + 3, end - 2 - (start + 3));
    std::string content;
    content.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        if (i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        return fail(start + 3 + i, "bare CR not allowed in block doc-comment");
      }
      content += raw[i];
    }
    push_doc(content, inner, span_at(start));
    return std::nullopt;
  }

  std::optional<Error> open_group(char c) {
    const Span span = span_at(pos_);
    // `span_at` has just moved the line and column to this position, so adding them again gives
    // the group a span of its own, with an id distinct from that of its opening delimiter.
    const Span whole = map_.add(line_, column_);
    const auto index = static_cast<uint32_t>(buffer_->tokens.size());
    Token& g = push(TokenKind::Group, whole);
    g.delimiter = c == '('   ? Delimiter::Parenthesis
                  : c == '[' ? Delimiter::Bracket
                             : Delimiter::Brace;
    g.open = span;
    // Remembers the closer that must come next. Because this is a stack, groups can close only in
    // the reverse order of their opening.
    open_.push_back({index, c == '(' ? ')' : c == '[' ? ']' : '}', span});
    ++pos_;
    return std::nullopt;
  }

  std::optional<Error> close_group(char c) {
    const std::string_view shown(&c, 1);
    if (open_.empty()) return fail(pos_, {"unexpected closing delimiter: `", shown, "`"});
    // The top of the stack decides, so `(]` fails at the `]` even if a `[` is open further out.
    if (open_.back().close != c) return fail(pos_, {"mismatched closing delimiter: `", shown, "`"});
    Token& g = buffer_->tokens[open_.back().index];
    g.close = span_at(pos_);
    // The closing delimiter gets no token; it just fixes the end of the group. For `(a b)` with
    // the group at index 0, the contents are 1 and 2 and the end is 3.
    g.end = static_cast<uint32_t>(buffer_->tokens.size());
    open_.pop_back();
    ++pos_;
    return std::nullopt;
  }

  // A literal starting at `start` (prefix included).
  std::optional<Error> literal(size_t start) {
    const std::string_view rest = text_.substr(start);
    // No value is requested, so the contents are checked but not stored. The token keeps the
    // source spelling.
    const LiteralScan scan = scan_literal(rest);
    if (scan.error) {
      // The scanner counts from the start of the literal, so its offset is shifted to one within
      // the whole text.
      return fail(start + scan.error_offset, scan.error);
    }
    push_literal(rest.substr(0, scan.size), scan.kind, scan.suffix_offset, span_at(start));
    pos_ = start + scan.size;
    return std::nullopt;
  }

  // `'`: a lifetime or a char literal.
  std::optional<Error> quote() {
    const size_t start = pos_;
    const std::string_view rest = text_.substr(start);
    // Raw lifetimes came with the reserved prefixes. Before that `'r#a` is the lifetime `'r`, then
    // `#`, then `a`.
    const size_t size = lifetime_size(rest, reserves_prefixes_);
    if (size == 0) return literal(start);
    if (is_digit(static_cast<unsigned char>(rest[1]))) {
      return fail(start, "lifetimes cannot start with a number");
    }
    const std::string_view name = rest.substr(1, size - 1);
    const bool raw = starts_with(name, 0, "r#");
    if (raw && !can_be_raw(name.substr(2))) {
      return fail(start, {"`", name.substr(2), "` cannot be a raw lifetime"});
    }
    // A `#` directly after a lifetime is reserved from the 2021 edition on. `'a #` with a space is
    // still accepted.
    if (reserves_prefixes_ && !raw && size < rest.size() && rest[size] == '#') {
      return fail(start, {"prefix `'", name, "` is unknown"});
    }
    const Span span = span_at(start);
    // A lifetime becomes two tokens with one span: a joint `'` and the name, which keeps its `r#`.
    // It bypasses `source_punct`, so a `&` directly before it stays alone.
    push_punct('\'', Spacing::Joint, span);
    push_ident(name, span);
    pos_ = start + size;
    return std::nullopt;
  }

  // An identifier, a raw identifier, or a literal with a letter prefix.
  std::optional<Error> word() {
    const size_t start = pos_;
    const std::string_view rest = text_.substr(start);
    // Has to be tested before the literal prefixes, because `r#name` and `r#"text"#` begin alike.
    // The character after the `#` decides.
    if (starts_with(rest, 0, "r#") && is_ident_start(char_at(rest, 2))) {
      const size_t end = eat_ident(rest, 2);
      const std::string_view name = rest.substr(0, end);
      if (!can_be_raw(name.substr(2))) {
        return fail(start, {"`", name.substr(2), "` cannot be a raw identifier"});
      }
      // The token text keeps the `r#`, so a raw identifier stays distinguishable from the keyword
      // of the same spelling.
      push_ident(name, span_at(start));
      pos_ = start + end;
      return std::nullopt;
    }
    const char c0 = rest[0];
    const char c1 = rest.size() > 1 ? rest[1] : '\0';
    const char c2 = rest.size() > 2 ? rest[2] : '\0';
    // C strings came with the prefix reservation; before it `c"x"` is `c`
    // and a string.
    const bool c_string =
        reserves_prefixes_ && c0 == 'c' && (c1 == '"' || (c1 == 'r' && (c2 == '"' || c2 == '#')));
    // Names the combinations that `scan_literal` can take. `r#` with no identifier behind it goes
    // there as well, for the sake of its error message.
    const bool prefixed = (c0 == 'b' && (c1 == '\'' || c1 == '"')) ||
                          (c0 == 'b' && c1 == 'r' && (c2 == '"' || c2 == '#')) || c_string ||
                          (c0 == 'r' && (c1 == '"' || c1 == '#'));
    if (prefixed) return literal(start);
    const size_t end = eat_ident(rest, 0);
    // Edition 2021 reserves every other prefix of a literal or of `#`.
    if (reserves_prefixes_ && end < rest.size() &&
        (rest[end] == '#' || rest[end] == '"' || rest[end] == '\'')) {
      // Only a directly adjacent character counts: `foo"x"` is refused, `foo "x"` is not. In
      // earlier editions the first form is an identifier followed by a string.
      return fail(start, {"prefix `", rest.substr(0, end), "` is unknown"});
    }
    push_ident(rest.substr(0, end), span_at(start));
    pos_ = start + end;
    return std::nullopt;
  }

  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  // The text and the source map are borrowed and must outlive the lexer.
  std::string_view text_;
  SourceMap& map_;
  std::shared_ptr<TokenBuffer> buffer_;
  std::vector<OpenGroup> open_;
  size_t pos_ = 0;
  // Line and column of `line_pos_`, the last offset a span was made for.
  size_t line_pos_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
  // Index of the last punctuation token made by `source_punct`, and below it the offset just past
  // that token. The two are always set together.
  uint32_t joint_candidate_ = kNone;
  size_t joint_end_ = 0;
  bool reserves_prefixes_;
  bool reserves_guarded_strings_;
};

std::optional<Error> Lexer::fail(size_t offset, std::initializer_list<std::string_view> parts) {
  std::string message;
  for (std::string_view part : parts) message.append(part);
  return fail(offset, message);
}

}  // namespace

// The text must match exactly; anything else, including surrounding spaces, gives nullopt.
std::optional<Edition> parse_edition(std::string_view text) {
  if (text == "2015") return Edition::E2015;
  if (text == "2018") return Edition::E2018;
  if (text == "2021") return Edition::E2021;
  if (text == "2024") return Edition::E2024;
  return std::nullopt;
}

// Spans are added to `map` behind those already there, so one map can serve several texts. Token
// text is copied into the stream's own buffer, so the stream does not depend on `text` staying
// alive.
Expected<TokenStream> lex(std::string_view text, SourceMap& map, Edition edition) {
  return Lexer(text, map, edition).run();
}

}  // namespace syntax
