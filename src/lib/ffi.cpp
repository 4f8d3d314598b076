// The C++ side of the bridge: converts the flat token form of ffi.h into token
// buffers, runs the expansion, and flattens its result back.
//
// Nothing leaves this file as an exception. Malformed input, malformed output
// of the expansion and every exception become one `::core::compile_error!`
// invocation at the call site, whose message starts with
// "internal error in #[instrument]: ".
#include "lib/ffi.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/instrument.h"
#include "lib/output_check.h"
#include "syntax/token.h"

namespace {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;
using syntax::TokenStream;

constexpr char kInternalErrorPrefix[] = "internal error in #[instrument]: ";

// Everything handed out through `out_handle` derives from this, so that
// `lantern_output_free` can release either kind of output.
struct Output {
  virtual ~Output() = default;
};

struct StreamOutput final : Output {
  std::vector<lantern_token> tokens;
  std::string text;
};

// `::core::compile_error! { "internal error in #[instrument]: <what>" }`:
// nine flat tokens and a bounded text, in one allocation.
constexpr size_t kErrorTokenCount = 9;
constexpr char kErrorIdents[] = "corecompile_error";
constexpr uint32_t kErrorIdentsSize = sizeof(kErrorIdents) - 1;
constexpr size_t kErrorTextCapacity = 512;

struct ErrorOutput final : Output {
  lantern_token tokens[kErrorTokenCount];
  char text[kErrorTextCapacity];
};

lantern_token make_punct(char c, bool joint) {
  lantern_token t{};
  t.kind = LANTERN_PUNCT;
  t.detail = joint ? 1 : 0;
  t.ch = static_cast<uint8_t>(c);
  return t;
}

lantern_token make_text_token(uint8_t kind, uint8_t detail, uint32_t offset, uint32_t size) {
  lantern_token t{};
  t.kind = kind;
  t.detail = detail;
  t.text_offset = offset;
  t.text_size = size;
  return t;
}

// Fills `tokens` (kErrorTokenCount entries) for a message of `message_size`
// bytes stored right after kErrorIdents in the text.
void fill_error_tokens(lantern_token* tokens, uint32_t message_size) {
  lantern_token group{};
  group.kind = LANTERN_GROUP;
  group.detail = LANTERN_BRACE;
  group.len = 1;
  tokens[0] = make_punct(':', true);
  tokens[1] = make_punct(':', false);
  tokens[2] = make_text_token(LANTERN_IDENT, 0, 0, 4);
  tokens[3] = make_punct(':', true);
  tokens[4] = make_punct(':', false);
  tokens[5] = make_text_token(LANTERN_IDENT, 0, 4, kErrorIdentsSize - 4);
  tokens[5].open = 1;  // the second distinct identifier
  tokens[6] = make_punct('!', false);
  tokens[7] = group;
  tokens[8] = make_text_token(LANTERN_LITERAL, 1, kErrorIdentsSize, message_size);
}

// Used when even the error output cannot be allocated.
struct StaticErrorOutput {
  lantern_token tokens[kErrorTokenCount];
};
constexpr char kOutOfMemoryText[] =
    "corecompile_errorinternal error in #[instrument]: out of memory";

int32_t emit_internal_error(const char* what, lantern_stream* out, void** out_handle) noexcept {
  ErrorOutput* error = new (std::nothrow) ErrorOutput;
  if (error == nullptr) {
    // A function-local constant: the tokens never change after initialisation.
    static const StaticErrorOutput kOutOfMemory = [] {
      StaticErrorOutput o{};
      fill_error_tokens(o.tokens, sizeof(kOutOfMemoryText) - 1 - kErrorIdentsSize);
      return o;
    }();
    out->tokens = kOutOfMemory.tokens;
    out->count = kErrorTokenCount;
    out->text = kOutOfMemoryText;
    out->text_size = sizeof(kOutOfMemoryText) - 1;
    *out_handle = nullptr;
    return 0;
  }
  size_t used = 0;
  auto append = [&](const char* s) {
    size_t n = std::strlen(s);
    if (n > kErrorTextCapacity - used) n = kErrorTextCapacity - used;
    std::memcpy(error->text + used, s, n);
    used += n;
  };
  append(kErrorIdents);
  append(kInternalErrorPrefix);
  append(what != nullptr ? what : "unknown failure");
  // Never cut a UTF-8 sequence in half: the message must stay valid text.
  if (used == kErrorTextCapacity) {
    while (used > kErrorIdentsSize && (static_cast<unsigned char>(error->text[used - 1]) & 0x80)) {
      --used;
    }
  }
  fill_error_tokens(error->tokens, static_cast<uint32_t>(used - kErrorIdentsSize));
  out->tokens = error->tokens;
  out->count = kErrorTokenCount;
  out->text = error->text;
  out->text_size = used;
  *out_handle = error;
  return 0;
}

// The input token tree behind each span handle. The bridge gives every input
// tree a handle of its own (a group: its whole span); a handle found on two
// trees names neither, and the call-site handle names none.
class InputTrees {
 public:
  // Input 0 is the arguments, input 1 the item.
  InputTrees(uint32_t span_count, const TokenBuffer& args, const TokenBuffer& item)
      : slots_(span_count), buffers_{&args, &item} {}

  // Records the tree at `index` of input `source`, once that token is in.
  void add(uint32_t source, uint32_t index) {
    const uint32_t handle = buffers_[source]->tokens[index].span.id;
    if (handle == 0) return;
    Slot& slot = slots_[handle];
    slot = slot.source == kNone ? Slot{source, index} : Slot{kShared, 0};
  }

  // The input tree whose span handle is `span` (never one with a
  // resolution bit, nor one that several input tokens share), or an
  // invalid reference.
  syntax::TokenRef find(syntax::Span span) const {
    if (span.id >= slots_.size()) return {};
    const Slot& slot = slots_[span.id];
    if (slot.source > 1) return {};
    return syntax::TokenRef(buffers_[slot.source], slot.index);
  }

 private:
  static constexpr uint32_t kNone = 2;
  static constexpr uint32_t kShared = 3;
  struct Slot {
    uint32_t source = kNone;
    uint32_t index = 0;
  };
  std::vector<Slot> slots_;
  const TokenBuffer* buffers_[2];
};

bool fits_in_text(uint32_t offset, uint32_t size, size_t text_size) {
  return offset <= text_size && size <= text_size - offset;
}

// Converts one flat input stream into `buffer` and records its trees in
// `trees` as those of input `source`. Returns what is wrong with the input, or nullptr.
const char* import_stream(const lantern_stream& in, uint32_t span_count, TokenBuffer& buffer,
                          uint32_t source, InputTrees& trees) {
  if (in.count > 0 && in.tokens == nullptr) return "input tokens missing";
  if (in.text_size > 0 && in.text == nullptr) return "input text missing";
  if (in.count >= UINT32_MAX || in.text_size >= UINT32_MAX / 2) return "input too large";
  const std::string_view blob(in.text == nullptr ? "" : in.text, in.text_size);
  const uint32_t count = static_cast<uint32_t>(in.count);

  buffer.tokens.reserve(count);
  buffer.text.reserve(in.text_size);
  // Ends of the groups that enclose the current entry, innermost last.
  std::vector<uint32_t> open_ends;
  for (uint32_t i = 0; i < count; ++i) {
    while (!open_ends.empty() && open_ends.back() == i) open_ends.pop_back();
    const uint32_t limit = open_ends.empty() ? count : open_ends.back();
    const lantern_token& f = in.tokens[i];
    if (f.span >= span_count) return "input span handle out of range";

    Token t;
    t.span = syntax::Span{f.span};
    t.end = i + 1;
    switch (f.kind) {
      case LANTERN_IDENT:
      case LANTERN_LITERAL: {
        if (!fits_in_text(f.text_offset, f.text_size, blob.size())) {
          return "input text range out of bounds";
        }
        const std::string_view text = blob.substr(f.text_offset, f.text_size);
        if (text.empty()) return "empty input identifier or literal";
        t.text_offset = static_cast<uint32_t>(buffer.text.size());
        if (f.kind == LANTERN_IDENT) {
          t.kind = TokenKind::Ident;
          // The core spells raw identifiers with their prefix.
          if (f.detail == 1) buffer.text += "r#";
          buffer.text += text;
        } else {
          if (f.detail != 0) return "input literal made from a value";
          t.kind = TokenKind::Literal;
          buffer.text += text;
          const syntax::LiteralInfo info = syntax::classify_literal(text);
          t.lit_kind = info.kind;
          t.suffix_offset = info.suffix_offset;
        }
        t.text_size = static_cast<uint32_t>(buffer.text.size()) - t.text_offset;
        break;
      }
      case LANTERN_PUNCT:
        if (!syntax::is_punct_char(static_cast<char>(f.ch))) return "input punctuation invalid";
        t.kind = TokenKind::Punct;
        t.punct = static_cast<char>(f.ch);
        t.spacing = f.detail == 1 ? Spacing::Joint : Spacing::Alone;
        break;
      case LANTERN_GROUP:
        if (f.detail > LANTERN_NONE) return "input delimiter invalid";
        if (f.open >= span_count || f.close >= span_count) return "input span handle out of range";
        if (f.len > limit - i - 1) return "input group length inconsistent";
        t.kind = TokenKind::Group;
        t.delimiter = static_cast<Delimiter>(f.detail);
        t.open = syntax::Span{f.open};
        t.close = syntax::Span{f.close};
        t.end = i + 1 + f.len;
        if (f.len > 0) open_ends.push_back(t.end);
        break;
      default:
        return "input token kind invalid";
    }
    buffer.tokens.push_back(t);
    trees.add(source, i);
  }
  return nullptr;
}

// Output token `o` stands for input token `in`: same kind, spelling, spacing,
// delimiter and spans, and for a group the same number of entries.
bool same_token(const TokenBuffer& out, uint32_t o, const TokenBuffer& in, uint32_t i) {
  const Token& a = out.tokens[o];
  const Token& b = in.tokens[i];
  if (a.kind != b.kind || a.span != b.span) return false;
  switch (a.kind) {
    case TokenKind::Group:
      return a.delimiter == b.delimiter && a.open == b.open && a.close == b.close &&
             a.end - o == b.end - i;
    case TokenKind::Punct:
      return a.punct == b.punct && a.spacing == b.spacing;
    case TokenKind::Ident:
    case TokenKind::Literal:
      return !a.from_value && out.text_of(a) == in.text_of(b);
  }
  return false;
}

// The handle of the input group whose contents the output group at `g`
// holds, token for token and span for span, or 0. The group's own span names
// no input tree (else it is compared as a tree), and no output token with
// such a span equals an input token, so a comparison made for an enclosing
// group stopped before this one: these comparisons cover disjoint tokens,
// and with the tree comparisons each token is compared at most twice.
uint32_t input_contents(const TokenBuffer& out, uint32_t g, const InputTrees& trees) {
  const uint32_t size = out.tokens[g].end - g - 1;
  if (size == 0) return 0;
  const syntax::TokenRef first = trees.find(out.tokens[g + 1].span);
  if (!first.valid() || first.index() == 0) return 0;
  const TokenBuffer& in = *first.buffer();
  const uint32_t parent = first.index() - 1;
  const Token& group = in.tokens[parent];
  if (group.kind != TokenKind::Group || group.end - first.index() != size) return 0;
  const syntax::TokenRef named = trees.find(group.span);
  if (named.buffer() != &in || named.index() != parent) return 0;
  for (uint32_t n = 0; n < size; ++n) {
    if (!same_token(out, g + 1 + n, in, first.index() + n)) return 0;
  }
  return group.span.id;
}

// The output trees that are input trees unchanged, outermost only, in order,
// and the contents of new groups that are an input group's contents. One
// comparison runs over the tokens after the last one compared, so the
// search is linear however deep the groups nest: inside a run found equal,
// a tree is unchanged exactly when it ends within the run.
std::vector<lantern::TreeRange> find_unchanged(const TokenStream& stream, const InputTrees& trees) {
  std::vector<lantern::TreeRange> found;
  if (stream.empty()) return found;
  found.reserve(64);
  const TokenBuffer& out = *stream.buffer();
  uint32_t equal_to = 0;  // output tokens before this matched the input
  for (uint32_t i = stream.begin_index(); i < stream.end_index();) {
    const Token& t = out.tokens[i];
    const syntax::TokenRef input = trees.find(t.span);
    bool unchanged = false;
    if (input.valid() && i < equal_to) {
      unchanged = t.end <= equal_to;
    } else if (input.valid()) {
      const TokenBuffer& in = *input.buffer();
      uint32_t n = 0;
      const uint32_t size = t.end - i;
      while (n < size && input.index() + n < in.tokens.size() &&
             same_token(out, i + n, in, input.index() + n)) {
        ++n;
      }
      equal_to = i + n;
      unchanged = n == size;
    }
    if (unchanged) {
      found.push_back({i, t.end});
      i = t.end;
      continue;
    }
    if (!input.valid() && t.kind == TokenKind::Group) {
      if (const uint32_t source = input_contents(out, i, trees); source != 0) {
        found.push_back({i + 1, t.end, source});
        i = t.end;
        continue;
      }
    }
    ++i;
  }
  return found;
}

const char* append_text(std::string_view text, StreamOutput& out, lantern_token& f) {
  if (out.text.size() + text.size() >= UINT32_MAX) return "output too large";
  f.text_offset = static_cast<uint32_t>(out.text.size());
  f.text_size = static_cast<uint32_t>(text.size());
  out.text += text;
  return nullptr;
}

// Flattens the expansion's result, which has passed `check_output`, into
// `out`; each tree of `unchanged` becomes one LANTERN_INPUT entry. Returns
// what is wrong, or nullptr.
const char* export_stream(const TokenStream& stream,
                          const std::vector<lantern::TreeRange>& unchanged, StreamOutput& out) {
  if (stream.empty()) return nullptr;
  const TokenBuffer& buffer = *stream.buffer();
  const uint32_t begin = stream.begin_index();
  const uint32_t end = stream.end_index();

  out.tokens.reserve(end - begin);
  out.text.reserve(buffer.text.size());
  // Open groups: their entry in `out` and their end in `buffer`. A group's
  // `len` is known once its end is reached, unchanged trees counting one.
  struct Open {
    size_t entry;
    uint32_t end;
  };
  std::vector<Open> open;
  open.reserve(16);
  // Each distinct identifier, as the buffer spells it (`r#` included): its
  // number and its entry in `out`.
  struct Known {
    uint32_t number;
    size_t entry;
  };
  std::unordered_map<std::string_view, Known> idents;
  idents.reserve(128);
  auto close_innermost = [&] {
    out.tokens[open.back().entry].len =
        static_cast<uint32_t>(out.tokens.size() - open.back().entry - 1);
    open.pop_back();
  };
  auto next_unchanged = unchanged.begin();
  for (uint32_t i = begin; i < end;) {
    while (!open.empty() && open.back().end == i) close_innermost();
    const Token& t = buffer.tokens[i];
    lantern_token f{};
    f.span = t.span.id;
    if (next_unchanged != unchanged.end() && next_unchanged->begin == i) {
      f.kind = LANTERN_INPUT;
      out.tokens.push_back(f);
      i = next_unchanged->end;
      ++next_unchanged;
      continue;
    }
    if (next_unchanged != unchanged.end() && next_unchanged->begin == i + 1 &&
        next_unchanged->contents_of != 0) {
      f.kind = LANTERN_GROUP_OF_INPUT;
      f.detail = static_cast<uint8_t>(t.delimiter);
      f.open = next_unchanged->contents_of;
      out.tokens.push_back(f);
      i = next_unchanged->end;
      ++next_unchanged;
      continue;
    }
    const char* failure = nullptr;
    switch (t.kind) {
      case TokenKind::Group:
        f.kind = LANTERN_GROUP;
        f.detail = static_cast<uint8_t>(t.delimiter);
        open.push_back({out.tokens.size(), t.end});
        break;
      case TokenKind::Ident: {
        f.kind = LANTERN_IDENT;
        std::string_view text = buffer.text_of(t);
        const auto [known, first] =
            idents.try_emplace(text, Known{static_cast<uint32_t>(idents.size()), 0});
        if (!first) {
          const lantern_token& earlier = out.tokens[known->second.entry];
          f.detail = earlier.detail;
          f.text_offset = earlier.text_offset;
          f.text_size = earlier.text_size;
          f.open = earlier.open;
          break;
        }
        known->second.entry = out.tokens.size();
        f.open = known->second.number;
        if (text.size() > 2 && text.substr(0, 2) == "r#") {
          text.remove_prefix(2);
          f.detail = 1;
        }
        failure = append_text(text, out, f);
        break;
      }
      case TokenKind::Literal:
        f.kind = LANTERN_LITERAL;
        if (t.from_value) {
          // The bridge rebuilds these from their value, so hand over the value.
          f.detail = 1;
          failure = append_text(*syntax::string_literal_value(buffer.text_of(t)), out, f);
        } else {
          failure = append_text(buffer.text_of(t), out, f);
        }
        break;
      case TokenKind::Punct:
        f.kind = LANTERN_PUNCT;
        f.ch = static_cast<uint8_t>(t.punct);
        f.detail = t.spacing == Spacing::Joint ? 1 : 0;
        break;
    }
    if (failure != nullptr) return failure;
    out.tokens.push_back(f);
    ++i;
  }
  while (!open.empty()) close_innermost();
  return nullptr;
}

}  // namespace

extern "C" int32_t lantern_instrument(lantern_stream args, lantern_stream item, uint32_t span_count,
                                      lantern_stream* out, void** out_handle) {
  if (out == nullptr || out_handle == nullptr) return 1;
  *out = lantern_stream{nullptr, 0, nullptr, 0};
  *out_handle = nullptr;
  if (span_count == 0) return 1;  // not even the call-site span to report at
  // Larger handles would carry resolution bits.
  if (span_count > syntax::Span::kMaxHandles) return 1;
  try {
    auto args_buffer = std::make_shared<TokenBuffer>();
    auto item_buffer = std::make_shared<TokenBuffer>();
    InputTrees trees(span_count, *args_buffer, *item_buffer);
    const char* failure = import_stream(args, span_count, *args_buffer, 0, trees);
    if (failure == nullptr) failure = import_stream(item, span_count, *item_buffer, 1, trees);
    if (failure != nullptr) return emit_internal_error(failure, out, out_handle);

    const uint32_t args_size = static_cast<uint32_t>(args_buffer->tokens.size());
    const uint32_t item_size = static_cast<uint32_t>(item_buffer->tokens.size());
    // `trees` points into both buffers: they stay alive to the end.
    const TokenStream args_stream(args_buffer, 0, args_size);
    const TokenStream item_stream(item_buffer, 0, item_size);
    const TokenStream result = lantern::instrument(args_stream, item_stream);

    const std::vector<lantern::TreeRange> unchanged = find_unchanged(result, trees);
    failure = lantern::check_output(result, span_count, unchanged);
    if (failure != nullptr) return emit_internal_error(failure, out, out_handle);
    auto output = std::make_unique<StreamOutput>();
    failure = export_stream(result, unchanged, *output);
    if (failure != nullptr) return emit_internal_error(failure, out, out_handle);
    out->tokens = output->tokens.data();
    out->count = output->tokens.size();
    out->text = output->text.data();
    out->text_size = output->text.size();
    *out_handle = output.release();
    return 0;
  } catch (const std::bad_alloc&) {
    return emit_internal_error("out of memory", out, out_handle);
  } catch (const std::exception& e) {
    return emit_internal_error(e.what(), out, out_handle);
  } catch (...) {
    return emit_internal_error("unexpected exception", out, out_handle);
  }
}

extern "C" void lantern_output_free(void* out_handle) {
  delete static_cast<Output*>(out_handle);
}
