// The token model: the token trees the compiler's procedural-macro interface
// hands over, stored flat.
//
// A `TokenBuffer` holds every token of one stream in one contiguous vector, in
// source order; a delimited group is one entry followed by its contents, and
// records the index just past its last inner token (`end`), so a group's
// contents are the index range (index + 1, end). Identifier and literal texts
// live in one string owned by the buffer. A `TokenStream` is a shared handle to
// a buffer plus an index range of whole token trees: copying it copies no
// tokens, and a sub-range (the tokens of a syntax node, the contents of a
// group) is another stream over the same buffer.
//
// Nothing here recurses on nesting depth: walking, copying and comparing
// streams are loops over the flat vector.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

// An opaque source position. Handles come from whoever produced the tokens
// (the bridge's span table, or a `SourceMap` for lexed text); handle 0 is
// always the call-site span.
struct Span {
  uint32_t id = 0;

  // A handle with this bit names the span of the handle without it for
  // diagnostics, but resolves names as at the call site: a path the system
  // writes at a user's token then means the same in every edition.
  static constexpr uint32_t kCallSiteResolution = 0x80000000u;
  // A handle with this bit resolves local variables and labels where only
  // the generated code can see them (the rest as at the call site), and is
  // reported at the span of the handle without it: a local the output
  // declares neither shadows nor is shadowed by one of the user's.
  static constexpr uint32_t kMixedSiteResolution = 0x40000000u;
  static constexpr uint32_t kResolutionBits = kCallSiteResolution | kMixedSiteResolution;
  // Handles below this are locations; the bridge hands over no more.
  static constexpr uint32_t kMaxHandles = kMixedSiteResolution;

  static constexpr Span call_site() { return Span{0}; }
  bool is_call_site() const { return id == 0; }
  Span resolved_at_call_site() const { return Span{location().id | kCallSiteResolution}; }
  bool resolves_at_call_site() const { return (id & kCallSiteResolution) != 0; }
  Span resolved_at_mixed_site() const { return Span{location().id | kMixedSiteResolution}; }
  bool resolves_at_mixed_site() const { return (id & kMixedSiteResolution) != 0; }
  // Where the compiler reports the span.
  Span location() const { return Span{id & ~kResolutionBits}; }
  friend bool operator==(Span a, Span b) { return a.id == b.id; }
  friend bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
// Joint: the punctuation character is immediately followed by another one
// (or, for `'`, by the identifier of a lifetime).
enum class Spacing : uint8_t { Alone, Joint };

enum class LitKind : uint8_t {
  Str,         // "..."
  RawStr,      // r"..." r#"..."#
  ByteStr,     // b"..."
  RawByteStr,  // br"..."
  CStr,        // c"..."
  RawCStr,     // cr"..."
  Char,        // 'a'
  Byte,        // b'a'
  Integer,     // 1 0x1f 1_000u8
  Float,       // 1.0 1e3 2.5f32
  Invalid,     // text that is no literal of the language
};

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;  // Group
  Spacing spacing = Spacing::Alone;       // Punct
  LitKind lit_kind = LitKind::Invalid;    // Literal
  char punct = 0;                         // Punct
  // Literal: made from a value by the string-literal constructor, so the
  // bridge builds it with that constructor instead of parsing its text. The
  // text is then already the escaped literal, quotes included.
  bool from_value = false;
  uint32_t text_offset = 0;  // Ident, Literal: text in the buffer's string
  uint32_t text_size = 0;
  uint32_t suffix_offset = 0;  // Literal: start of the suffix within the text
  uint32_t end = 0;            // index just past this token tree
  Span span;                   // the token's span; a group's whole span
  Span open;                   // Group: opening delimiter
  Span close;                  // Group: closing delimiter
};

class TokenBuffer {
 public:
  std::vector<Token> tokens;
  std::string text;

  std::string_view text_of(const Token& t) const {
    return std::string_view(text).substr(t.text_offset, t.text_size);
  }
};

class TokenStream;

// One token tree of a buffer, by index.
class TokenRef {
 public:
  TokenRef() = default;
  TokenRef(const TokenBuffer* buffer, uint32_t index) : buffer_(buffer), index_(index) {}

  bool valid() const { return buffer_ != nullptr; }
  uint32_t index() const { return index_; }
  const TokenBuffer* buffer() const { return buffer_; }
  const Token& token() const { return buffer_->tokens[index_]; }

  TokenKind kind() const { return token().kind; }
  bool is_ident() const { return valid() && kind() == TokenKind::Ident; }
  bool is_punct() const { return valid() && kind() == TokenKind::Punct; }
  bool is_literal() const { return valid() && kind() == TokenKind::Literal; }
  bool is_group() const { return valid() && kind() == TokenKind::Group; }
  bool is_group(Delimiter d) const { return is_group() && token().delimiter == d; }
  // The identifier spelled exactly `text` (a raw identifier never matches a
  // keyword: its text keeps `r#`).
  bool is_ident(std::string_view text) const { return is_ident() && this->text() == text; }
  bool is_punct(char c) const { return is_punct() && token().punct == c; }
  bool is_joint() const { return is_punct() && token().spacing == Spacing::Joint; }

  // Identifier or literal text, as written.
  std::string_view text() const { return buffer_->text_of(token()); }
  char punct() const { return token().punct; }
  Delimiter delimiter() const { return token().delimiter; }
  LitKind lit_kind() const { return token().lit_kind; }
  std::string_view suffix() const { return text().substr(token().suffix_offset); }
  Span span() const { return token().span; }
  Span open_span() const { return token().open; }
  Span close_span() const { return token().close; }
  uint32_t end() const { return token().end; }

 private:
  const TokenBuffer* buffer_ = nullptr;
  uint32_t index_ = 0;
};

// A shared handle to a range of whole token trees of one buffer.
class TokenStream {
 public:
  TokenStream();  // the empty stream
  TokenStream(std::shared_ptr<const TokenBuffer> buffer, uint32_t begin, uint32_t end)
      : buffer_(std::move(buffer)), begin_(begin), end_(end) {}
  // The whole of a buffer.
  explicit TokenStream(std::shared_ptr<const TokenBuffer> buffer);

  bool empty() const { return begin_ == end_; }
  uint32_t begin_index() const { return begin_; }
  uint32_t end_index() const { return end_; }
  const std::shared_ptr<const TokenBuffer>& buffer() const { return buffer_; }
  // Number of flat entries (every token and group, at any depth).
  size_t flat_size() const { return end_ - begin_; }

  // Iterates the top-level token trees.
  class Iterator {
   public:
    Iterator(const TokenBuffer* b, uint32_t i) : b_(b), i_(i) {}
    TokenRef operator*() const { return TokenRef(b_, i_); }
    Iterator& operator++() {
      i_ = b_->tokens[i_].end;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const TokenBuffer* b_;
    uint32_t i_;
  };
  Iterator begin() const { return Iterator(buffer_.get(), begin_); }
  Iterator end() const { return Iterator(buffer_.get(), end_); }

  TokenRef first() const { return empty() ? TokenRef() : TokenRef(buffer_.get(), begin_); }
  // Number of top-level token trees (a walk over them).
  size_t tree_count() const;

  // The contents of a group of this stream's buffer.
  TokenStream inner(TokenRef group) const {
    return TokenStream(buffer_, group.index() + 1, group.end());
  }
  // The token tree `t` of this stream's buffer as a stream of its own.
  TokenStream single(TokenRef t) const { return TokenStream(buffer_, t.index(), t.end()); }
  // The sub-range [from, to) of this stream's buffer.
  TokenStream range(uint32_t from, uint32_t to) const { return TokenStream(buffer_, from, to); }

 private:
  std::shared_ptr<const TokenBuffer> buffer_;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
};

// Structural equality: same kinds, texts, punctuation, delimiters and joint
// spacing between punctuation, spans ignored.
bool same_tokens(const TokenStream& a, const TokenStream& b);

// Literal classification from the text as written: kind and the offset where
// the suffix starts (the text's size when there is none). A leading `-` is
// accepted on numbers (literals made by other macros may carry one).
struct LiteralInfo {
  LitKind kind = LitKind::Invalid;
  uint32_t suffix_offset = 0;
};
LiteralInfo classify_literal(std::string_view text);

// The value of a string literal (Str or RawStr), escapes resolved; nullopt
// when `text` is not a well-formed string literal.
std::optional<std::string> string_literal_value(std::string_view text);

// The value of an integer literal, ignoring `_` and the suffix; nullopt when
// it does not fit in 64 bits or is not an integer literal.
std::optional<uint64_t> integer_literal_value(std::string_view text);

// The text of a string literal whose value is `value`, escaped as the
// language requires, quotes included.
std::string quote_string(std::string_view value);

// Keywords of the language (strict and reserved, every edition): the words
// an identifier may not be spelled as, unless written raw.
bool is_keyword(std::string_view text);

// Punctuation characters the language uses, the only ones a token may carry.
bool is_punct_char(char c);

}  // namespace syntax
