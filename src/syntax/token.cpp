// Token streams, structural comparison and the literal and keyword helpers.
// Literal text is scanned by the lexer's literal scanner, so a literal is
// classified exactly as the lexer would delimit and check it.
#include "syntax/token.h"

#include <algorithm>
#include <array>
#include <limits>

#include "syntax/lexer.h"

namespace syntax {

namespace {

const std::shared_ptr<const TokenBuffer>& empty_buffer() {
  static const std::shared_ptr<const TokenBuffer> kEmpty = std::make_shared<const TokenBuffer>();
  return kEmpty;
}

}  // namespace

TokenStream::TokenStream() : buffer_(empty_buffer()) {}

TokenStream::TokenStream(std::shared_ptr<const TokenBuffer> buffer)
    : buffer_(std::move(buffer)), begin_(0), end_(static_cast<uint32_t>(buffer_->tokens.size())) {}

size_t TokenStream::tree_count() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.flat_size() != b.flat_size()) return false;
  if (a.empty()) return true;
  const TokenBuffer& ba = *a.buffer();
  const TokenBuffer& bb = *b.buffer();
  const uint32_t base_a = a.begin_index();
  const uint32_t base_b = b.begin_index();
  const auto n = static_cast<uint32_t>(a.flat_size());
  // Ends of the groups enclosing the current entry, relative to the range:
  // a punctuation's spacing matters only when another token of its own group
  // follows it.
  std::vector<uint32_t> ends;
  for (uint32_t i = 0; i < n; ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    const Token& x = ba.tokens[base_a + i];
    const Token& y = bb.tokens[base_b + i];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (ba.text_of(x) != bb.text_of(y)) return false;
        break;
      case TokenKind::Punct: {
        if (x.punct != y.punct) return false;
        const uint32_t next = i + 1;
        const bool followed = next < n && (ends.empty() || ends.back() != next);
        if (followed && ba.tokens[base_a + next].kind == TokenKind::Punct &&
            x.spacing != y.spacing) {
          return false;
        }
        break;
      }
      case TokenKind::Group:
        if (x.delimiter != y.delimiter || x.end - base_a != y.end - base_b) return false;
        ends.push_back(x.end - base_a);
        break;
    }
  }
  return true;
}

LiteralInfo classify_literal(std::string_view text) {
  LiteralInfo info;
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view body = negative ? text.substr(1) : text;
  const LiteralScan scan = scan_literal(body);
  if (scan.error || scan.size != body.size() || scan.size == 0) return info;
  if (negative && scan.kind != LitKind::Integer && scan.kind != LitKind::Float) return info;
  info.kind = scan.kind;
  info.suffix_offset = static_cast<uint32_t>(scan.suffix_offset + (negative ? 1 : 0));
  return info;
}

std::optional<std::string> string_literal_value(std::string_view text) {
  std::string value;
  const LiteralScan scan = scan_literal(text, &value);
  if (scan.error || scan.size != text.size()) return std::nullopt;
  if (scan.kind != LitKind::Str && scan.kind != LitKind::RawStr) return std::nullopt;
  return value;
}

std::optional<uint64_t> integer_literal_value(std::string_view text) {
  const LiteralScan scan = scan_literal(text);
  if (scan.error || scan.size != text.size() || scan.kind != LitKind::Integer) {
    return std::nullopt;
  }
  std::string_view digits = text.substr(0, scan.suffix_offset);
  uint64_t base = 10;
  if (digits.size() > 1 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
    base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  for (const char c : digits) {
    if (c == '_') continue;
    const uint64_t d =
        c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
    if (value > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

std::string quote_string(std::string_view value) {
  return escape_string_literal(value, false);
}

bool is_keyword(std::string_view text) {
  // Strict and reserved keywords of every edition, sorted for the search.
  static constexpr std::string_view kKeywords[] = {
      "Self",     "_",       "abstract", "as",    "async",  "await",  "become", "box",
      "break",    "const",   "continue", "crate", "do",     "dyn",    "else",   "enum",
      "extern",   "false",   "final",    "fn",    "for",    "gen",    "if",     "impl",
      "in",       "let",     "loop",     "macro", "match",  "mod",    "move",   "mut",
      "override", "priv",    "pub",      "ref",   "return", "self",   "static", "struct",
      "super",    "trait",   "true",     "try",   "type",   "typeof", "unsafe", "unsized",
      "use",      "virtual", "where",    "while", "yield",
  };
  // The parser asks about nearly every identifier it meets. Keywords with the
  // same first character are adjacent in the sorted list, so only those few
  // are compared, lengths first.
  struct Bucket {
    uint8_t begin = 0;
    uint8_t end = 0;
  };
  static constexpr std::array<Bucket, 128> kByFirst = [] {
    std::array<Bucket, 128> table{};
    for (size_t i = 0; i < std::size(kKeywords); ++i) {
      Bucket& b = table[static_cast<unsigned char>(kKeywords[i][0])];
      if (b.begin == b.end) b.begin = static_cast<uint8_t>(i);
      b.end = static_cast<uint8_t>(i + 1);
    }
    return table;
  }();
  if (text.empty() || static_cast<unsigned char>(text[0]) >= kByFirst.size()) return false;
  const Bucket b = kByFirst[static_cast<unsigned char>(text[0])];
  for (size_t i = b.begin; i < b.end; ++i) {
    if (kKeywords[i].size() == text.size() && kKeywords[i] == text) return true;
  }
  return false;
}

bool is_punct_char(char c) {
  // A table: this runs for every punctuation token crossing the boundary.
  static constexpr std::array<bool, 128> kPunct = [] {
    std::array<bool, 128> table{};
    for (const char p : std::string_view("=<>!~+-*/%^&|@.,;:#$?'")) {
      table[static_cast<unsigned char>(p)] = true;
    }
    return table;
  }();
  const auto u = static_cast<unsigned char>(c);
  return u < kPunct.size() && kPunct[u];
}

}  // namespace syntax
