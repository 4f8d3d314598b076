// The properties the fuzz targets check, one function per target. Each takes
// the raw input and returns what went wrong ("" when nothing did), so the
// fuzz entry points abort on a non-empty result and the regression tests in
// tests/cpp/hardening_test.cpp replay recorded inputs through the very same
// checks.
//
// - Lexer: lexing never faults; a lexed stream is output the compiler could
//   have produced (it passes the boundary's output check), and printing it
//   and lexing the text again gives the same tokens.
// - Arguments: the argument parser either fails with messages at spans it
//   was given, or yields arguments whose emitted tokens pass the output check.
// - Expansion: one input is split at its first NUL byte into argument text
//   and item text (no NUL: the whole input is the item, with no arguments);
//   both are lexed, flattened the way the bridge flattens compiler tokens and
//   expanded through the C boundary. The result must be well-formed flat
//   output, never the internal-error `compile_error!`, and a second expansion
//   must give the same bytes. An item that parses as a function must give a
//   function that parses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/args.h"
#include "lib/ffi.h"
#include "lib/instrument.h"
#include "lib/output_check.h"
#include "syntax/builder.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/print.h"
#include "syntax/token.h"

namespace fuzz {

inline constexpr char kInternalErrorPrefix[] = "internal error in #[instrument]: ";

// Tokens in the flat form of lib/ffi.h, as the bridge builds them from the
// compiler's tokens: raw identifiers without their `r#` and marked, groups
// followed by their contents.
struct FlatStream {
  std::vector<lantern_token> tokens;
  std::string text;

  lantern_stream view() const {
    return lantern_stream{tokens.data(), tokens.size(), text.data(), text.size()};
  }
};

inline FlatStream flatten(const syntax::TokenStream& stream) {
  FlatStream out;
  if (stream.empty()) return out;
  const syntax::TokenBuffer& buffer = *stream.buffer();
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    const syntax::Token& t = buffer.tokens[i];
    lantern_token f{};
    f.span = t.span.id;
    switch (t.kind) {
      case syntax::TokenKind::Group:
        f.kind = LANTERN_GROUP;
        f.detail = static_cast<uint8_t>(t.delimiter);
        f.open = t.open.id;
        f.close = t.close.id;
        f.len = t.end - i - 1;
        break;
      case syntax::TokenKind::Punct:
        f.kind = LANTERN_PUNCT;
        f.ch = static_cast<uint8_t>(t.punct);
        f.detail = t.spacing == syntax::Spacing::Joint ? 1 : 0;
        break;
      case syntax::TokenKind::Ident:
      case syntax::TokenKind::Literal: {
        std::string_view text = buffer.text_of(t);
        f.kind = t.kind == syntax::TokenKind::Ident ? LANTERN_IDENT : LANTERN_LITERAL;
        if (t.kind == syntax::TokenKind::Ident && text.size() > 2 && text.substr(0, 2) == "r#") {
          text.remove_prefix(2);
          f.detail = 1;
        }
        f.text_offset = static_cast<uint32_t>(out.text.size());
        f.text_size = static_cast<uint32_t>(text.size());
        out.text += text;
        break;
      }
    }
    out.tokens.push_back(f);
  }
  return out;
}

// Strict UTF-8 (no overlongs, surrogates or code points past U+10FFFF): the
// bridge reads every text as a `str`.
inline bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
    if (n == 0 || n > text.size() - i) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The bridge's own check of what the core returns, on the flat form: what
// would make one of the compiler's token constructors panic, or the rebuild
// misnest, or an input tree handed back that the input does not have
// (`input_handles`: the span handles of the input's tokens, sorted).
inline std::string check_flat_output(const lantern_token* tokens, size_t count, const char* text,
                                     size_t text_size, uint32_t span_count,
                                     const std::vector<uint32_t>& input_handles) {
  if (count > 0 && tokens == nullptr) return "flat output: tokens missing";
  if (text_size > 0 && text == nullptr) return "flat output: text missing";
  const std::string_view blob(text == nullptr ? "" : text, text_size);
  std::vector<size_t> open_ends;
  // The entry that first spelled each identifier number, and the numbers by
  // spelling.
  std::vector<size_t> ident_numbers;
  std::unordered_map<std::string, uint32_t> number_of;
  for (size_t i = 0; i < count; ++i) {
    while (!open_ends.empty() && open_ends.back() == i) open_ends.pop_back();
    const size_t limit = open_ends.empty() ? count : open_ends.back();
    const lantern_token& f = tokens[i];
    const std::string where = "flat output token " + std::to_string(i) + ": ";
    // The two high bits only ask for call-site or mixed-site name resolution
    // at that location, never both.
    constexpr uint32_t kBits = syntax::Span::kResolutionBits;
    if ((f.span & ~kBits) >= span_count || (f.span & kBits) == kBits) {
      return where + "span handle out of range";
    }
    if (f.kind == LANTERN_INPUT) {
      // An input tree handed back: named by its own handle, nothing follows.
      if (f.span == 0 || (f.span & kBits) != 0) {
        return where + "input tree without an input handle";
      }
      if (f.detail != 0 || f.len != 0) return where + "input tree with contents";
      if (!std::binary_search(input_handles.begin(), input_handles.end(), f.span)) {
        return where + "input tree the input does not have";
      }
      continue;
    }
    if (f.kind == LANTERN_GROUP_OF_INPUT) {
      // A group whose contents are an input group's: nothing follows.
      if (f.detail > LANTERN_NONE) return where + "delimiter invalid";
      if (f.len != 0) return where + "group of input with contents";
      if (f.open == 0 || !std::binary_search(input_handles.begin(), input_handles.end(), f.open)) {
        return where + "group of input the input does not have";
      }
      continue;
    }
    if (f.kind == LANTERN_GROUP) {
      if (f.detail > LANTERN_NONE) return where + "delimiter invalid";
      if (f.len > limit - i - 1) return where + "group length inconsistent";
      if (f.len > 0) open_ends.push_back(i + 1 + f.len);
      continue;
    }
    if (f.kind == LANTERN_PUNCT) {
      if (f.detail > 1 || !syntax::is_punct_char(static_cast<char>(f.ch))) {
        return where + "punctuation invalid";
      }
      continue;
    }
    if (f.kind != LANTERN_IDENT && f.kind != LANTERN_LITERAL) return where + "kind invalid";
    if (f.detail > 1) return where + "detail invalid";
    if (f.text_offset > blob.size() || f.text_size > blob.size() - f.text_offset) {
      return where + "text out of bounds";
    }
    const std::string_view value = blob.substr(f.text_offset, f.text_size);
    if (!is_utf8(value)) return where + "text not UTF-8";
    if (f.kind == LANTERN_IDENT) {
      const std::string spelled = (f.detail == 1 ? "r#" : "") + std::string(value);
      if (!lantern::valid_output_ident(spelled)) return where + "identifier invalid: " + spelled;
      // The bridge builds an identifier once per number: the same number
      // must mean the same spelling, and a new spelling the next number.
      if (f.open > ident_numbers.size()) return where + "identifier number skips ahead";
      if (f.open == ident_numbers.size()) {
        if (!number_of.emplace(spelled, f.open).second) {
          return where + "identifier numbered twice: " + spelled;
        }
        ident_numbers.push_back(i);
      } else {
        const lantern_token& e = tokens[ident_numbers[f.open]];
        if (e.detail != f.detail || e.text_offset != f.text_offset || e.text_size != f.text_size) {
          return where + "identifier number shared by another spelling: " + spelled;
        }
      }
      continue;
    }
    // A literal made from a value travels as its value; any text is one.
    const std::string literal = f.detail == 1 ? syntax::quote_string(value) : std::string(value);
    if (syntax::classify_literal(literal).kind == syntax::LitKind::Invalid) {
      return where + "literal invalid: " + literal;
    }
  }
  return "";
}

// A flat stream written as text that shows its structure, every input tree
// written out from the input stream that has it (`inputs`: flat input
// streams), so an output that hands input trees back reads the same as one
// that spells them. A literal made from a value shows its value.
inline std::string spell_flat(const lantern_token* tokens, size_t count, const char* text,
                              const std::vector<const FlatStream*>& inputs) {
  std::string out;
  // Entry ranges still to spell, innermost last; a group's contents close it.
  struct Range {
    const lantern_token* tokens;
    const char* text;
    size_t next;
    size_t end;
    bool group;
  };
  // Input trees by span handle (handles are small: indices of one table).
  std::vector<std::pair<const FlatStream*, size_t>> where;
  for (const FlatStream* in : inputs) {
    for (size_t i = 0; i < in->tokens.size(); ++i) {
      const uint32_t span = in->tokens[i].span;
      if (span >= where.size()) where.resize(span + 1, {nullptr, 0});
      where[span] = {in, i};
    }
  }
  std::vector<Range> stack{{tokens, text, 0, count, false}};
  while (!stack.empty()) {
    Range& r = stack.back();
    if (r.next >= r.end) {
      if (r.group) out += "}\n";
      stack.pop_back();
      continue;
    }
    const size_t index = r.next++;
    const lantern_token& f = r.tokens[index];
    const char* blob = r.text;
    if (f.kind == LANTERN_INPUT) {
      if (f.span >= where.size() || where[f.span].first == nullptr) {
        out += "<no input tree at " + std::to_string(f.span) + ">\n";
      } else {
        const FlatStream& in = *where[f.span].first;
        const size_t i = where[f.span].second;
        stack.push_back({in.tokens.data(), in.text.data(), i, i + 1, false});
      }
      continue;
    }
    if (f.kind == LANTERN_GROUP_OF_INPUT) {
      // Spelled as the group it stands for, the input group's contents inside.
      out += std::to_string(LANTERN_GROUP) + "." + std::to_string(f.detail) + "@" +
             std::to_string(f.span) + " {\n";
      if (f.open >= where.size() || where[f.open].first == nullptr) {
        out += "<no input group at " + std::to_string(f.open) + ">\n";
        stack.push_back({nullptr, nullptr, 0, 0, true});
      } else {
        const FlatStream& in = *where[f.open].first;
        const size_t i = where[f.open].second;
        stack.push_back({in.tokens.data(), in.text.data(), i + 1, i + 1 + in.tokens[i].len, true});
      }
      continue;
    }
    out += std::to_string(f.kind) + "." + std::to_string(f.detail) + "@" + std::to_string(f.span);
    if (f.kind == LANTERN_PUNCT) out += std::string(" ") + static_cast<char>(f.ch);
    if (f.kind == LANTERN_IDENT || f.kind == LANTERN_LITERAL) {
      out += " " + std::string(blob + f.text_offset, f.text_size);
    }
    if (f.kind == LANTERN_GROUP) {
      out += " {\n";
      r.next = index + 1 + f.len;
      stack.push_back({r.tokens, blob, index + 1, index + 1 + f.len, true});
      continue;
    }
    out += "\n";
  }
  return out;
}

// `stream` flattened the way the C boundary exports it, every tree spelled.
inline std::string spell_core_output(const syntax::TokenStream& stream) {
  FlatStream flat = flatten(stream);
  if (!stream.empty()) {
    const syntax::TokenBuffer& buffer = *stream.buffer();
    for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
      const syntax::Token& t = buffer.tokens[i];
      lantern_token& f = flat.tokens[i - stream.begin_index()];
      if (t.kind != syntax::TokenKind::Literal || !t.from_value) continue;
      const std::string value = *syntax::string_literal_value(buffer.text_of(t));
      f.detail = 1;
      f.text_offset = static_cast<uint32_t>(flat.text.size());
      f.text_size = static_cast<uint32_t>(value.size());
      flat.text += value;
    }
  }
  return spell_flat(flat.tokens.data(), flat.tokens.size(), flat.text.data(), {});
}

// Lexes `args` and `item` into one span table and expands them through the
// C boundary. `output` receives the flat result (tokens, then text, as
// bytes) for comparisons; the return value is what went wrong.
inline std::string expand_through_boundary(std::string_view args, std::string_view item,
                                           bool* lexed, std::string* output) {
  syntax::SourceMap map;
  auto args_tokens = syntax::lex(args, map);
  auto item_tokens = syntax::lex(item, map);
  *lexed = args_tokens.has_value() && item_tokens.has_value();
  if (!*lexed) return "";
  const FlatStream flat_args = flatten(*args_tokens);
  const FlatStream flat_item = flatten(*item_tokens);
  const uint32_t span_count = static_cast<uint32_t>(map.size() + 1);

  lantern_stream out{};
  void* handle = nullptr;
  const int32_t rc =
      lantern_instrument(flat_args.view(), flat_item.view(), span_count, &out, &handle);
  if (rc != 0) return "lantern_instrument returned " + std::to_string(rc);
  std::vector<uint32_t> input_handles;
  for (const FlatStream* flat : {&flat_args, &flat_item}) {
    for (const lantern_token& t : flat->tokens) input_handles.push_back(t.span);
  }
  std::sort(input_handles.begin(), input_handles.end());
  std::string failure =
      check_flat_output(out.tokens, out.count, out.text, out.text_size, span_count, input_handles);
  // The internal-error output is nine tokens ending in its message literal.
  if (failure.empty() && out.count == 9 && out.tokens[8].kind == LANTERN_LITERAL) {
    const lantern_token& m = out.tokens[8];
    const std::string_view message(out.text + m.text_offset, m.text_size);
    if (message.substr(0, sizeof(kInternalErrorPrefix) - 1) == kInternalErrorPrefix) {
      failure = "the core reported: " + std::string(message);
    }
  }
  // Input trees handed back are exactly what the core produced there.
  if (failure.empty()) {
    const std::string crossed =
        spell_flat(out.tokens, out.count, out.text, {&flat_args, &flat_item});
    if (crossed != spell_core_output(lantern::instrument(*args_tokens, *item_tokens))) {
      failure = "the output with its input trees written out is not the expansion:\n" + crossed;
    }
  }
  output->assign(reinterpret_cast<const char*>(out.tokens), out.count * sizeof(lantern_token));
  output->append(out.text, out.text_size);
  lantern_output_free(handle);
  return failure;
}

// ---- The targets' checks ----------------------------------------------------

inline std::string check_lexer_in(std::string_view text, syntax::Edition edition) {
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map, edition);
  if (!lexed) {
    if (lexed.error().messages().empty() || lexed.error().message().empty()) {
      return "lex error without a message";
    }
    if (lexed.error().span().id > map.size()) return "lex error at an unknown span";
    return "";
  }
  const uint32_t span_count = static_cast<uint32_t>(map.size() + 1);
  if (const char* failure = lantern::check_output(*lexed, span_count)) {
    return std::string("lexed tokens fail the output check: ") + failure;
  }
  const std::string printed = syntax::to_string(*lexed);
  // Source text has CRLF read as LF; a carriage return kept in a literal
  // (allowed where a `\`-newline skips whitespace) can print next to a line
  // feed and be read as one line end the second time, as the compiler would.
  if (printed.find("\r\n") != std::string::npos) return "";
  syntax::SourceMap again_map;
  // A newline first: printed tokens `#!` at the very start would read as a
  // shebang line, which only source files have.
  auto again = syntax::lex("\n" + printed, again_map, edition);
  if (!again) {
    return "printed tokens do not lex (" + again.error().message() + "): " + printed;
  }
  if (!syntax::same_tokens(*lexed, *again)) {
    return "printed tokens lex differently: " + printed + "\n  again: " + syntax::to_string(*again);
  }
  (void)syntax::to_debug_string(*lexed, map);
  return "";
}

// The same by the rules of every edition: what one reserves another lexes.
inline std::string check_lexer(std::string_view text) {
  static constexpr syntax::Edition kEditions[] = {syntax::Edition::E2015, syntax::Edition::E2018,
                                                  syntax::Edition::E2021, syntax::Edition::E2024};
  static constexpr const char* kNames[] = {"2015", "2018", "2021", "2024"};
  for (size_t k = 0; k < 4; ++k) {
    std::string failure = check_lexer_in(text, kEditions[k]);
    if (!failure.empty()) return std::string("edition ") + kNames[k] + ": " + failure;
  }
  return "";
}

inline std::string check_args(std::string_view text) {
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (!lexed) return "";
  const uint32_t span_count = static_cast<uint32_t>(map.size() + 1);
  auto parsed = lantern::attr::parse_instrument_args(*lexed);
  if (!parsed) {
    if (parsed.error().messages().empty()) return "argument error without a message";
    for (const syntax::ErrorMessage& m : parsed.error().messages()) {
      if (m.text.empty()) return "argument error with an empty message";
      if (m.begin.id >= span_count || m.end.id >= span_count) {
        return "argument error at an unknown span: " + m.text;
      }
    }
    return "";
  }
  // Everything the generators take from the arguments, emitted once.
  const lantern::attr::InstrumentArgs copy = *parsed;
  syntax::TokenBuilder b;
  b.append(copy.warnings());
  b.append(copy.target());
  copy.level().emit(b);
  if (copy.name) copy.name->emit(b);
  if (copy.fields) copy.fields->emit(b);
  for (const auto* event : {&copy.err, &copy.ret}) {
    if (*event && (*event)->level) (*event)->level->emit(b);
  }
  const syntax::TokenStream emitted = b.finish();
  if (const char* failure = lantern::check_output(emitted, span_count)) {
    return std::string("emitted argument tokens fail the output check: ") + failure + ": " +
           syntax::to_string(emitted);
  }
  return "";
}

// An item that parses as a function under the complete grammar must come out
// as a function that parses too (unless the output is only error tokens).
inline std::string check_generated_function_parses(std::string_view args, std::string_view item) {
  syntax::SourceMap map;
  auto args_tokens = syntax::lex(args, map);
  auto item_tokens = syntax::lex(item, map);
  if (!args_tokens || !item_tokens) return "";
  syntax::Parser input(*item_tokens);
  auto item_fn = syntax::parse_fn_item(input);
  if (!item_fn || !input.at_end()) return "";
  const syntax::TokenStream out = lantern::instrument(*args_tokens, *item_tokens);
  bool has_fn = false;
  for (syntax::TokenRef t : out) has_fn = has_fn || t.is_ident("fn");
  if (!has_fn) return "";
  syntax::Parser output(out);
  auto parsed = syntax::parse_fn_item(output);
  // The rewritten body nests a few levels deeper than the one written: at
  // the depth limit the output may be too deep for our parser, not for the
  // compiler.
  if (!parsed && parsed.error().message().find("nesting too deep") != std::string::npos) {
    return "";
  }
  if (!parsed) {
    return "generated function does not parse (" + parsed.error().message() +
           "): " + syntax::to_string(out);
  }
  if (!output.at_end()) return "tokens after the generated function: " + syntax::to_string(out);
  return "";
}

inline std::string check_expansion(std::string_view input) {
  const size_t nul = input.find('\0');
  const std::string_view args =
      nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
  const std::string_view item = nul == std::string_view::npos ? input : input.substr(nul + 1);
  bool lexed = false;
  std::string first;
  std::string failure = expand_through_boundary(args, item, &lexed, &first);
  if (!failure.empty() || !lexed) return failure;
  std::string second;
  failure = expand_through_boundary(args, item, &lexed, &second);
  if (!failure.empty()) return failure;
  if (first != second) return "two expansions of the same input differ";
  return check_generated_function_parses(args, item);
}

}  // namespace fuzz
