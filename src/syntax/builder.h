// The token builder: generated code written so that it reads like the code
// it produces.
//
//   static const Template kLet("let __lantern_attr_span = $span_expr ;");
//   TokenBuilder b;                      // tokens at the call-site span
//   b.at(user_span);                     // span for the tokens created next
//   b.quote(kLet, {{"span_expr", span_expr}});
//   const auto level = [&](TokenBuilder& b) { b.ident("INFO"); };
//   b.quote(kEvent, {{"level", level}});  // written in place, not copied
//   b.ident("x").op("::").ident("y").punct(';');
//   b.group(Delimiter::Brace, [&](TokenBuilder& b) { b.append(body); });
//   TokenStream out = b.finish();
//
// Every token the builder creates, and every delimiter of a group it opens,
// carries the builder's current span; tokens copied in (`append`,
// placeholders of `quote`) keep their own spans, and an emitter gives its
// tokens the spans it chooses. Copying is one loop over the flat token
// vector, so nesting depth costs no native stack.
//
// Misuse (a punctuation character the language lacks, a placeholder without
// an argument, a template that does not lex, `close` without `open`) is a
// programming error: it asserts in debug builds and otherwise emits nothing
// for the faulty part.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/token.h"

namespace syntax {

// A code template in Rust token syntax, lexed once. `$name` marks a
// placeholder for a token stream given when the template is used. Punctuation
// written without space in between is joint, as in source (`::a`, `=>`).
// Immutable after construction: keep one in a function-local static.
//
// The identifiers named in `locals` are the generated code's own variables:
// wherever they stand they carry the builder's span resolved at the mixed
// site, so that no name of the user's reaches them and they reach none of
// the user's.
class Template {
 public:
  // Groups nest at most this deep in a template (`quote` keeps its open
  // groups in a fixed array); a deeper one is invalid.
  static constexpr size_t kMaxDepth = 16;

  explicit Template(std::string_view text) : Template(text, nullptr, 0) {}
  template <size_t N>
  Template(std::string_view text, const std::string_view (&locals)[N])
      : Template(text, locals, N) {}

  // False when the text did not lex or a `$` is not followed by a name; using
  // such a template emits nothing.
  bool valid() const { return valid_; }
  const std::string& error() const { return error_; }
  const TokenBuffer& tokens() const { return *tokens_; }

 private:
  Template(std::string_view text, const std::string_view* locals, size_t local_count);

  std::shared_ptr<const TokenBuffer> tokens_;
  bool valid_ = false;
  std::string error_;
};

class TokenBuilder;

// Writes tokens into a builder where a placeholder stands: an argument made
// on the spot in the builder that takes it, instead of built into a stream of
// its own and copied. It borrows the callable, so it lives no longer than the
// expression it is made in, or than the named callable it refers to.
class Emitter {
 public:
  template <typename Fill, std::enable_if_t<std::is_invocable_v<const Fill&, TokenBuilder&> &&
                                                !std::is_same_v<std::decay_t<Fill>, Emitter>,
                                            int> = 0>
  // Implicit, so that a lambda can stand where an argument is expected.
  Emitter(const Fill& fill)
      : fill_(&fill),
        call_([](const void* f, TokenBuilder& b) { (*static_cast<const Fill*>(f))(b); }) {}

  void operator()(TokenBuilder& b) const { call_(fill_, b); }

 private:
  const void* fill_;
  void (*call_)(const void*, TokenBuilder&);
};

// One placeholder's argument: a stream, or a single token tree, whose
// tokens are copied with their spans; or an emitter, whose tokens carry the
// spans it gives them.
class QuoteArg {
 public:
  QuoteArg(std::string_view name, const TokenStream& tokens)
      : name_(name),
        buffer_(tokens.buffer().get()),
        begin_(tokens.begin_index()),
        end_(tokens.end_index()) {}
  QuoteArg(std::string_view name, TokenRef token)
      : name_(name),
        buffer_(token.buffer()),
        begin_(token.index()),
        end_(token.valid() ? token.end() : token.index()) {}
  QuoteArg(std::string_view name, Emitter emit)
      : name_(name), buffer_(nullptr), begin_(0), end_(0), emit_(emit) {}

  std::string_view name() const { return name_; }

 private:
  friend class TokenBuilder;
  // Arguments live for the one `quote` call they are passed to, within
  // which the streams they name are alive.
  std::string_view name_;
  const TokenBuffer* buffer_;
  uint32_t begin_;
  uint32_t end_;
  std::optional<Emitter> emit_;
};

class TokenBuilder {
 public:
  TokenBuilder() = default;

  // ---- Spans ----------------------------------------------------------------

  // The span of the tokens and groups created from now on.
  TokenBuilder& at(Span span) {
    span_ = span;
    return *this;
  }
  Span span() const { return span_; }

  // Sets the builder's span for a scope and restores the previous one.
  class SpanScope {
   public:
    SpanScope(TokenBuilder& b, Span span) : b_(b), saved_(b.span()) { b.at(span); }
    ~SpanScope() { b_.at(saved_); }
    SpanScope(const SpanScope&) = delete;
    SpanScope& operator=(const SpanScope&) = delete;

   private:
    TokenBuilder& b_;
    Span saved_;
  };

  // ---- Tokens ---------------------------------------------------------------

  // An identifier (`r#` kept for raw ones).
  TokenBuilder& ident(std::string_view text);
  TokenBuilder& punct(char c, Spacing spacing = Spacing::Alone);
  // Several punctuation characters, all joint but the last: `op("::")`.
  TokenBuilder& op(std::string_view chars);
  // The string literal whose value is `value` (escaped here; the token is
  // marked as made from a value).
  TokenBuilder& string_literal(std::string_view value);
  // A literal from its source text (`"1"`, `"1u8"`, `"\"x\""`).
  TokenBuilder& literal(std::string_view text);

  // ---- Groups ---------------------------------------------------------------

  // Opens a group at the current span (opening, closing and whole span).
  TokenBuilder& open(Delimiter delimiter);
  // Opens a group with the delimiter and spans of an existing group token.
  TokenBuilder& open_like(TokenRef group);
  TokenBuilder& close();
  TokenBuilder& group(Delimiter delimiter, const TokenStream& contents) {
    return open(delimiter).append(contents).close();
  }
  template <typename Fill, std::enable_if_t<std::is_invocable_v<Fill&, TokenBuilder&>, int> = 0>
  TokenBuilder& group(Delimiter delimiter, Fill&& fill) {
    open(delimiter);
    fill(*this);
    return close();
  }

  // ---- Copies ---------------------------------------------------------------

  // Copies tokens, keeping their spans.
  TokenBuilder& append(const TokenStream& stream);
  TokenBuilder& append(TokenRef tree);

  // ---- Templates ------------------------------------------------------------

  // Appends the template's tokens at the current span (its locals at that
  // span resolved at the mixed site), each `$name` replaced by the argument
  // of that name.
  TokenBuilder& quote(const Template& tmpl, std::initializer_list<QuoteArg> args);
  // The same for a template used once (lexed on every call).
  TokenBuilder& quote(std::string_view text, std::initializer_list<QuoteArg> args);

  // ---- Result ---------------------------------------------------------------

  // Room for this many more tokens and text bytes: a builder that is to
  // take a large stream grows once instead of step by step.
  void reserve(size_t tokens, size_t text_bytes);

  bool empty() const { return buffer_.tokens.empty(); }
  // Groups still open (a programming error).
  size_t open_groups() const { return open_.size(); }
  // The stream built so far; open groups are closed first. The builder is
  // left empty, at the same span, ready for reuse.
  TokenStream finish();

 private:
  Token& push(TokenKind kind);
  void copy(const TokenBuffer& from, uint32_t begin, uint32_t end);

  TokenBuffer buffer_;          // moved into the stream by `finish`
  std::vector<uint32_t> open_;  // indices of the open groups
  Span span_;
};

// Makes a builder create call-site tokens for a scope.
class CallSiteScope : public TokenBuilder::SpanScope {
 public:
  explicit CallSiteScope(TokenBuilder& b) : SpanScope(b, Span::call_site()) {}
};

}  // namespace syntax
