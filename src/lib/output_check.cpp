#include "lib/output_check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

namespace {

using syntax::Delimiter;
using syntax::Token;
using syntax::TokenKind;

// Decodes the UTF-8 sequence at `text[i]`; returns its length, 0 when it is
// malformed (overlong, surrogate, beyond U+10FFFF, truncated).
size_t utf8_sequence(std::string_view text, size_t i, uint32_t* cp) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  const size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > text.size() - i) return 0;
  uint32_t value = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = utf8_sequence(text, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Non-ASCII whitespace and control characters: the identifier constructor
// refuses them. Other non-ASCII characters reach the output only inside the
// user's own identifiers, which the compiler has already accepted, so they
// are not judged against tables the core does not carry.
bool non_ascii_refused(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

constexpr bool ascii_ident_char(unsigned char c, bool first) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (!first && c >= '0' && c <= '9');
}

// Byte classes of identifier text, for the check of nearly every identifier:
// ASCII that may start one, ASCII that may follow. Bytes from 0x80 up are
// neither; text holding them is decoded.
constexpr uint8_t kIdentStart = 1;
constexpr uint8_t kIdentContinue = 2;
struct IdentBytes {
  uint8_t of[256] = {};
  constexpr IdentBytes() {
    for (int c = 0; c < 128; ++c) {
      if (ascii_ident_char(static_cast<unsigned char>(c), true)) of[c] |= kIdentStart;
      if (ascii_ident_char(static_cast<unsigned char>(c), false)) of[c] |= kIdentContinue;
    }
  }
};
constexpr IdentBytes kIdentBytes;

bool fits(uint32_t offset, uint32_t size, size_t total) {
  return offset <= total && size <= total - offset;
}

const char* check_leaf(const Token& t, const syntax::TokenBuffer& buffer) {
  if (t.kind == TokenKind::Punct) {
    return syntax::is_punct_char(t.punct) ? nullptr : "output punctuation invalid";
  }
  if (!fits(t.text_offset, t.text_size, buffer.text.size())) {
    return "output text range out of bounds";
  }
  const std::string_view text = buffer.text_of(t);
  // The identifier rule takes in UTF-8 validity: decoded only on failure.
  if (t.kind == TokenKind::Ident) {
    if (valid_output_ident(text)) return nullptr;
    return valid_utf8(text) ? "output identifier invalid" : "output text not UTF-8";
  }
  if (!valid_utf8(text)) return "output text not UTF-8";
  if (t.kind != TokenKind::Literal) return "output token kind invalid";
  if (t.from_value) {
    // The bridge hands the value to the string-literal constructor.
    const std::optional<std::string> value = syntax::string_literal_value(text);
    if (!value || !valid_utf8(*value)) return "output string literal malformed";
    return nullptr;
  }
  if (syntax::classify_literal(text).kind == syntax::LitKind::Invalid) {
    return "output literal invalid";
  }
  return nullptr;
}

}  // namespace

bool valid_output_ident(std::string_view text) {
  // Declarative macros hand over `$crate` as an identifier of its own.
  if (text == "$crate") return true;
  if (text.size() > 2 && text.substr(0, 2) == "r#") {
    text.remove_prefix(2);
    if (text == "_" || text == "self" || text == "Self" || text == "super" || text == "crate") {
      return false;
    }
  }
  if (text.empty()) return false;
  // Nearly every identifier is ASCII: checked by table, without decoding.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (kIdentBytes.of[bytes[0]] & kIdentStart) {
    size_t i = 1;
    while (i < text.size() && (kIdentBytes.of[bytes[i]] & kIdentContinue)) ++i;
    if (i == text.size()) return true;
  }
  if (!valid_utf8(text)) return false;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(text, i, &cp);
    if (cp < 0x80 ? !ascii_ident_char(static_cast<unsigned char>(cp), i == 0)
                  : non_ascii_refused(cp)) {
      return false;
    }
    i += n;
  }
  return true;
}

const char* check_output(const syntax::TokenStream& stream, uint32_t span_count) {
  return check_output(stream, span_count, {});
}

const char* check_output(const syntax::TokenStream& stream, uint32_t span_count,
                         const std::vector<TreeRange>& unchanged) {
  if (stream.empty()) return nullptr;
  const syntax::TokenBuffer* buffer = stream.buffer().get();
  if (buffer == nullptr) return "output stream has no buffer";
  const uint32_t begin = stream.begin_index();
  const uint32_t end = stream.end_index();
  if (begin > end || end > buffer->tokens.size()) return "output range out of bounds";

  // Ends of the groups that enclose the current entry, innermost last.
  std::vector<uint32_t> open_ends;
  open_ends.reserve(16);
  auto next_unchanged = unchanged.begin();
  for (uint32_t i = begin; i < end; ++i) {
    while (!open_ends.empty() && open_ends.back() == i) open_ends.pop_back();
    const uint32_t limit = open_ends.empty() ? end : open_ends.back();
    if (next_unchanged != unchanged.end() && next_unchanged->begin == i) {
      if (next_unchanged->end <= i || next_unchanged->end > limit) {
        return "output group extent inconsistent";
      }
      i = next_unchanged->end - 1;
      ++next_unchanged;
      continue;
    }
    const Token& t = buffer->tokens[i];
    if (t.span.location().id >= span_count ||
        (t.span.id & syntax::Span::kResolutionBits) == syntax::Span::kResolutionBits) {
      return "output span handle out of range";
    }
    if (t.kind == TokenKind::Group) {
      if (t.end <= i || t.end > limit) return "output group extent inconsistent";
      if (t.delimiter > Delimiter::None) return "output delimiter invalid";
      if (t.end > i + 1) open_ends.push_back(t.end);
      continue;
    }
    if (t.end != i + 1) return "output token extent inconsistent";
    if (const char* failure = check_leaf(t, *buffer)) return failure;
  }
  return nullptr;
}

}  // namespace lantern
