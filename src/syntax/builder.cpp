/*
 * Builds flat token buffers in which a group is one entry followed by its contents, and each
 * entry's `end` is the index just past its tree. A Template is lexed and checked once at
 * construction, and `quote` then replays its tokens into a builder, putting arguments in place of
 * `$name`. The other builder methods append tokens or copy ranges of existing buffers, while
 * identifier and literal texts collect in one string that tokens address by offset. New tokens
 * take the builder's current span, whereas copied ones keep their own. Each `open` needs its
 * `close` before `finish`, which hands over the buffer and leaves the builder empty.
 */
#include "syntax/builder.h"

#include <algorithm>
#include <cassert>

#include "syntax/lexer.h"

namespace syntax {

namespace {

// Room for `more` bytes of text; a builder's first text gets 256 bytes at
// once instead of growing through 15, 30, 60, 120.
void reserve_text(std::string& text, size_t more) {
  if (text.capacity() - text.size() >= more) return;
  // Doubling keeps repeated short appends cheap: with capacity 256, size 250 and 10 more bytes,
  // the candidates are 260, 512 and 256, so 512 is reserved.
  text.reserve(std::max({text.size() + more, 2 * text.capacity(), size_t{256}}));
}

}  // namespace

// ---- Templates --------------------------------------------------------------

Template::Template(std::string_view text, const std::string_view* locals, size_t local_count) {
  SourceMap map;
  auto lexed = lex(text, map);
  if (!lexed) {
    // The lexer's spans refer to `map`, which is local, so the position is turned into text here
    // while it can still be resolved.
    error_ = map.describe(lexed.error().span()) + ": " + lexed.error().message();
    tokens_ = std::make_shared<const TokenBuffer>();
    assert(!"template does not lex");
    return;
  }
  // A copy, because the spacing and spans of the lexed tokens are rewritten below.
  auto buffer = std::make_shared<TokenBuffer>(*lexed->buffer());
  std::vector<Token>& tokens = buffer->tokens;
  // A placeholder is `$` then a name within the same group. Punctuation
  // written right before one (`&$x`) is not joint to the `$`, which vanishes.
  std::vector<uint32_t> ends;
  valid_ = true;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    while (!ends.empty() && ends.back() == i) ends.pop_back();
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Group) ends.push_back(t.end);
    // `quote` tracks its open groups in a fixed array of kMaxDepth entries, so this limit is what
    // keeps its index in bounds. Empty groups count too, since `quote` pushes them as well.
    if (ends.size() > Template::kMaxDepth) {
      valid_ = false;
      error_ = "template nests too deep";
      assert(!"template nests too deep");
      break;
    }
    if (t.kind != TokenKind::Punct || t.punct != '$') continue;
    const uint32_t group_end = ends.empty() ? static_cast<uint32_t>(tokens.size()) : ends.back();
    // The group's end matters, not just the next token: in `($) x` the `$` is at index 1 and the
    // group ends at 2, so `x` at index 2 is not taken as its name.
    if (i + 1 >= group_end || tokens[i + 1].kind != TokenKind::Ident) {
      valid_ = false;
      error_ = "`$` without a placeholder name";
      assert(!"`$` without a placeholder name");
      break;
    }
    if (i > 0 && tokens[i - 1].kind == TokenKind::Punct) tokens[i - 1].spacing = Spacing::Alone;
  }
  // The lexer's spans mean nothing here; a span only marks the locals.
  for (Token& t : tokens) {
    const bool local =
        t.kind == TokenKind::Ident &&
        std::find(locals, locals + local_count, buffer->text_of(t)) != locals + local_count;
    // The mixed-site bit serves as a mark here; `quote` reads it back and replaces the whole span
    // with one based on the builder's.
    t.span = local ? Span::call_site().resolved_at_mixed_site() : Span::call_site();
  }
  tokens_ = std::move(buffer);
}

// ---- Tokens -----------------------------------------------------------------

Token& TokenBuilder::push(TokenKind kind) {
  // Most builders make a handful of tokens: one allocation instead of growing
  // through 1, 2, 4, 8.
  if (buffer_.tokens.capacity() == 0) buffer_.tokens.reserve(16);
  Token& t = buffer_.tokens.emplace_back();
  t.kind = kind;
  t.span = span_;
  // The size after insertion is the entry's own index plus one, the right extent for a leaf or an
  // empty group; `close` moves it for a group with contents. The returned reference holds until
  // the next token is added, which may reallocate the vector.
  t.end = static_cast<uint32_t>(buffer_.tokens.size());
  return t;
}

TokenBuilder& TokenBuilder::ident(std::string_view text) {
  // Checked before anything is appended, so refused text leaves neither a token nor stray bytes in
  // the buffer, and chained calls go on.
  if (!is_ident_text(text)) {
    assert(!"not an identifier");
    return *this;
  }
  const auto offset = static_cast<uint32_t>(buffer_.text.size());
  reserve_text(buffer_.text, text.size());
  buffer_.text.append(text);
  Token& t = push(TokenKind::Ident);
  t.text_offset = offset;
  t.text_size = static_cast<uint32_t>(text.size());
  return *this;
}

TokenBuilder& TokenBuilder::punct(char c, Spacing spacing) {
  if (!is_punct_char(c)) {
    assert(!"not a punctuation character");
    return *this;
  }
  Token& t = push(TokenKind::Punct);
  t.punct = c;
  t.spacing = spacing;
  return *this;
}

TokenBuilder& TokenBuilder::op(std::string_view chars) {
  for (size_t i = 0; i < chars.size(); ++i) {
    // All but the last character are joint, so `..=` becomes `.` joint, `.` joint, `=` alone, and
    // whatever token follows does not fuse with the operator.
    punct(chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone);
  }
  return *this;
}

TokenBuilder& TokenBuilder::string_literal(std::string_view value) {
  const std::string text = quote_string(value);
  const auto offset = static_cast<uint32_t>(buffer_.text.size());
  reserve_text(buffer_.text, text.size());
  buffer_.text.append(text);
  Token& t = push(TokenKind::Literal);
  t.lit_kind = LitKind::Str;
  t.from_value = true;
  t.text_offset = offset;
  t.text_size = static_cast<uint32_t>(text.size());
  // An offset equal to the text's size means no suffix: the text ends at its closing quote.
  t.suffix_offset = t.text_size;
  return *this;
}

TokenBuilder& TokenBuilder::literal(std::string_view text) {
  const LiteralInfo info = classify_literal(text);
  if (info.kind == LitKind::Invalid) {
    assert(!"not a literal");
    return *this;
  }
  const auto offset = static_cast<uint32_t>(buffer_.text.size());
  reserve_text(buffer_.text, text.size());
  buffer_.text.append(text);
  Token& t = push(TokenKind::Literal);
  t.lit_kind = info.kind;
  t.text_offset = offset;
  t.text_size = static_cast<uint32_t>(text.size());
  t.suffix_offset = info.suffix_offset;
  return *this;
}

// ---- Groups -----------------------------------------------------------------

TokenBuilder& TokenBuilder::open(Delimiter delimiter) {
  if (open_.capacity() == 0) open_.reserve(8);
  // The group's index, taken before the push that creates it. An index stays valid when the token
  // vector reallocates, which a pointer would not.
  open_.push_back(static_cast<uint32_t>(buffer_.tokens.size()));
  Token& g = push(TokenKind::Group);
  g.delimiter = delimiter;
  g.open = g.close = span_;
  return *this;
}

TokenBuilder& TokenBuilder::open_like(TokenRef group) {
  if (!group.is_group()) {
    assert(!"open_like needs a group");
    // A group is still opened, so that the caller's matching `close` does not end an enclosing
    // group instead.
    return open(Delimiter::None);
  }
  open(group.delimiter());
  Token& g = buffer_.tokens.back();
  g.span = group.span();
  g.open = group.open_span();
  g.close = group.close_span();
  return *this;
}

TokenBuilder& TokenBuilder::close() {
  if (open_.empty()) {
    assert(!"close without open");
    return *this;
  }
  // A group at index 4 with two leaves inside closes at size 7, so its `end` becomes 7, one past
  // its last inner entry.
  buffer_.tokens[open_.back()].end = static_cast<uint32_t>(buffer_.tokens.size());
  open_.pop_back();
  return *this;
}

// ---- Copies -----------------------------------------------------------------

void TokenBuilder::copy(const TokenBuffer& from, uint32_t begin, uint32_t end) {
  // `from` must not be this builder's own buffer: the insertion below may not read from the vector
  // it grows.
  std::vector<Token>& tokens = buffer_.tokens;
  const auto base = static_cast<uint32_t>(tokens.size());
  // Geometric growth: `quote` copies one token at a time.
  if (tokens.capacity() < base + (end - begin)) {
    tokens.reserve(std::max<size_t>(base + (end - begin), 2 * tokens.capacity()));
  }
  tokens.insert(tokens.end(), from.tokens.begin() + begin, from.tokens.begin() + end);
  // The texts of a range are almost always one stretch of the source text, in
  // token order: then they are appended at once and only offsets move.
  const auto text_base = static_cast<uint32_t>(buffer_.text.size());
  uint32_t lo = 0;
  uint32_t hi = 0;
  bool any_text = false;
  bool contiguous = true;
  for (uint32_t i = base; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    // A range always holds whole trees; clamping keeps a bad one well formed.
    t.end = std::min(t.end, end) - begin + base;
    if (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal) continue;
    if (!any_text) {
      any_text = true;
      // `lo` stays at the first text's offset, while `hi` moves to the end of the latest one; a
      // text that does not start at `hi` breaks the single stretch.
      lo = hi = t.text_offset;
    }
    if (t.text_offset != hi) contiguous = false;
    hi = t.text_offset + t.text_size;
    // With `lo` 40 and `text_base` 10, a text at 44 moves to 14. If the range turns out not to be
    // contiguous, this value is provisional and the last loop overwrites it.
    t.text_offset = text_base + (t.text_offset - lo);
  }
  if (!any_text) return;
  if (contiguous) {
    reserve_text(buffer_.text, hi - lo);
    buffer_.text.append(from.text, lo, hi - lo);
    return;
  }
  for (uint32_t i = begin; i < end; ++i) {
    // Read from the source, since the offsets of the copied tokens have already been changed.
    const Token& t = from.tokens[i];
    if (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal) continue;
    tokens[base + (i - begin)].text_offset = static_cast<uint32_t>(buffer_.text.size());
    reserve_text(buffer_.text, t.text_size);
    buffer_.text.append(from.text_of(t));
  }
}

TokenBuilder& TokenBuilder::append(const TokenStream& stream) {
  if (!stream.empty()) copy(*stream.buffer(), stream.begin_index(), stream.end_index());
  return *this;
}

TokenBuilder& TokenBuilder::append(TokenRef tree) {
  if (tree.valid()) copy(*tree.buffer(), tree.index(), tree.end());
  return *this;
}

// ---- Templates --------------------------------------------------------------

TokenBuilder& TokenBuilder::quote(const Template& tmpl, std::initializer_list<QuoteArg> args) {
  if (!tmpl.valid()) {
    assert(!"invalid template");
    return *this;
  }
  const TokenBuffer& from = tmpl.tokens();
  const auto n = static_cast<uint32_t>(from.tokens.size());
  // One allocation for the whole result instead of growth step by step.
  size_t arg_tokens = 0;
  // Emitters are not counted, as their output size is unknown until they run; the vector simply
  // grows if they need more.
  for (const QuoteArg& a : args) {
    if (a.buffer_ && a.begin_ < a.end_) arg_tokens += a.end_ - a.begin_;
  }
  const size_t needed = buffer_.tokens.size() + n + arg_tokens;
  if (buffer_.tokens.capacity() < needed) {
    buffer_.tokens.reserve(std::max(needed, 2 * buffer_.tokens.capacity()));
  }
  // Ends of the template groups left open, innermost last.
  uint32_t ends[Template::kMaxDepth];
  size_t depth = 0;
  for (uint32_t i = 0; i < n;) {
    // Several groups can end at the same index, hence a loop. `close` ends the builder's innermost
    // group, so an emitter must close whatever it opens, or the template's groups would end in the
    // wrong place.
    while (depth > 0 && ends[depth - 1] == i) {
      close();
      --depth;
    }
    const Token& t = from.tokens[i];
    if (t.kind == TokenKind::Punct && t.punct == '$') {
      // Checked at construction: a name follows.
      const std::string_view name = from.text_of(from.tokens[i + 1]);
      const auto arg = std::find_if(args.begin(), args.end(),
                                    [&](const QuoteArg& a) { return a.name() == name; });
      if (arg == args.end()) {
        assert(!"placeholder without an argument");
      } else if (arg->emit_) {
        // Emitted at the template's span unless the emitter sets its own.
        const SpanScope at(*this, span_);
        (*arg->emit_)(*this);
      } else if (arg->buffer_ && arg->begin_ < arg->end_) {
        // Argument tokens keep the spans they came with; the respanning below covers template
        // tokens alone.
        copy(*arg->buffer_, arg->begin_, arg->end_);
      }
      i += 2;
      continue;
    }
    if (t.kind == TokenKind::Group) {
      open(t.delimiter);
      ends[depth++] = t.end;
      ++i;
      continue;
    }
    // A run of plain tokens up to the next placeholder, group or group end is
    // copied at once, then given the builder's span.
    const uint32_t run_limit = depth == 0 ? n : ends[depth - 1];
    // The token at `i` is a plain leaf here, so the run holds at least one token and the loop
    // advances.
    uint32_t run_end = i + 1;
    while (run_end < run_limit) {
      const Token& next = from.tokens[run_end];
      if (next.kind == TokenKind::Group || (next.kind == TokenKind::Punct && next.punct == '$')) {
        break;
      }
      ++run_end;
    }
    const size_t first = buffer_.tokens.size();
    copy(from, i, run_end);
    const Span local = span_.resolved_at_mixed_site();
    for (size_t k = first; k < buffer_.tokens.size(); ++k) {
      Token& t = buffer_.tokens[k];
      // Names listed as the template's locals resolve at the mixed site, out of reach of the
      // user's code; other template tokens take the builder's span as it is.
      t.span = t.span.resolves_at_mixed_site() ? local : span_;
    }
    i = run_end;
  }
  // Groups that reach the template's end are still open, because the main loop stops at `n` before
  // its closing step can run for that index.
  for (; depth > 0; --depth) close();
  return *this;
}

TokenBuilder& TokenBuilder::quote(std::string_view text, std::initializer_list<QuoteArg> args) {
  // The text is lexed again on each call, so a template used repeatedly is cheaper as a static
  // Template.
  return quote(Template(text), args);
}

// ---- Result -----------------------------------------------------------------

void TokenBuilder::reserve(size_t tokens, size_t text_bytes) {
  buffer_.tokens.reserve(buffer_.tokens.size() + tokens);
  buffer_.text.reserve(buffer_.text.size() + text_bytes);
}

TokenStream TokenBuilder::finish() {
  assert(open_.empty() && "groups left open");
  while (!open_.empty()) close();
  // Taken before the buffer is moved from, when the token count can still be read.
  const auto size = static_cast<uint32_t>(buffer_.tokens.size());
  TokenStream out(std::make_shared<const TokenBuffer>(std::move(buffer_)), 0, size);
  // A moved-from buffer has unspecified contents; a new one lets the builder be used again. The
  // current span is not reset.
  buffer_ = TokenBuffer();
  return out;
}

}  // namespace syntax
