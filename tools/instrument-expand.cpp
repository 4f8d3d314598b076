// instrument-expand: prints a Rust source file with every item that carries
// `#[instrument]` or `#[instrument(...)]` replaced by the macro's expansion,
// the way the compiler would see it.
//
//   instrument-expand [--fmt] [--edition 2015|2018|2021|2024] [FILE | -]
//
// The file is only lexed (by its crate's edition), never parsed as a whole:
// the items are found among the token trees, so a file being edited, or one
// with syntax this tool's grammar lacks, still expands. Items count at any
// depth (modules, impls, traits, function bodies), except inside macro
// invocations, whose contents are not yet Rust, and except what a `cfg`
// switches off in every build (`#[cfg(any())]`). An attribute counts when
// its path is `instrument` or ends in `::instrument`, written alone or in a
// `cfg_attr` whose condition may hold. Each item goes through the
// macro's own entry, and its output is searched again for instrumented items
// (nested ones), as the compiler expands from the outside in.
//
// The text outside the instrumented items is printed as it is, comments
// included; each expansion is laid out by its braces. The errors and
// warnings the expansions produced (their `compile_error!` invocations and
// unrecognised-input warnings, not the user's own) are also reported on
// standard error as FILE:LINE:COLUMN, the way the compiler would place them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "edition.h"
#include "layout.h"
#include "lib/instrument.h"
#include "syntax/builder.h"
#include "syntax/lexer.h"
#include "syntax/print.h"

namespace {

using syntax::TokenRef;
using syntax::TokenStream;

constexpr int kOk = 0;
constexpr int kInputError = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: instrument-expand [--fmt] [--edition 2015|2018|2021|2024] [FILE | -]\n"
    "\n"
    "Prints FILE (standard input when absent or '-') with every item carrying\n"
    "#[instrument] or #[instrument(...)] replaced by its expansion, laid out by\n"
    "its braces; the rest of the file is printed as it is.\n"
    "\n"
    "  --edition E  lex the file by edition E (default: the edition of the\n"
    "               nearest Cargo.toml above FILE, or above the current\n"
    "               directory for standard input; 2015 when it names none)\n"
    "  --fmt        format the whole output with rustfmt when it is on PATH\n"
    "  --help       show this text\n"
    "\n"
    "The errors and warnings the macro produced are also printed on standard\n"
    "error, as FILE:LINE:COLUMN: error: MESSAGE (errors at the attribute itself\n"
    "point at its '#').\n"
    "\n"
    "Exit status: 0 success (warnings included), 1 unreadable or unlexable\n"
    "input or an error reported by the macro, 2 usage error.\n";

// `instrument` or `...::instrument` at `i`, alone or with a parenthesised
// list, filling the tokens [i, end) exactly; `args` gets the list's contents.
bool instrument_args(const TokenStream& stream, uint32_t i, uint32_t end, TokenStream& args) {
  const syntax::TokenBuffer& buffer = *stream.buffer();
  auto at = [&](uint32_t k) { return k < end ? TokenRef(&buffer, k) : TokenRef(); };
  if (at(i).is_punct(':') && at(i).is_joint() && at(i + 1).is_punct(':')) i += 2;
  TokenRef last;
  while (at(i).is_ident()) {
    last = at(i);
    ++i;
    if (!(at(i).is_punct(':') && at(i).is_joint() && at(i + 1).is_punct(':'))) break;
    i += 2;
  }
  if (!last.is_ident("instrument")) return false;
  if (i == end) {
    args = TokenStream();
    return true;
  }
  TokenRef group = at(i);
  if (!group.is_group(syntax::Delimiter::Parenthesis) || group.end() != end) return false;
  args = stream.inner(group);
  return true;
}

// The trees [begin, end) split at their commas, as [begin, end) pairs; a
// trailing comma adds no empty element.
std::vector<std::pair<uint32_t, uint32_t>> comma_separated(const syntax::TokenBuffer& buffer,
                                                           uint32_t begin, uint32_t end) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t start = begin;
  for (uint32_t i = begin; i < end;) {
    TokenRef t(&buffer, i);
    if (t.is_punct(',')) {
      out.emplace_back(start, i);
      start = i + 1;
    }
    i = t.end();
  }
  if (start < end) out.emplace_back(start, end);
  return out;
}

// What a configuration predicate is in every build: `true`, `false`, and
// `any`, `all` and `not` of predicates known that way. Anything that names
// an option (`unix`, `feature = "x"`) may be either.
enum class Cfg { False, True, Either };

// The predicate filling the trees [begin, end). Iterative: predicates nest
// as deeply as the input has them.
Cfg evaluate_cfg(const syntax::TokenBuffer& buffer, uint32_t begin, uint32_t end) {
  struct Frame {
    enum Kind { Any, All, Not } kind;
    std::vector<std::pair<uint32_t, uint32_t>> operands;
    size_t next = 0;
    bool any_true = false;
    bool any_false = false;
    bool any_either = false;
  };
  auto value = [](const Frame& f) {
    if (f.kind == Frame::Not) {
      if (f.operands.size() != 1 || f.any_either) return Cfg::Either;
      return f.any_true ? Cfg::False : Cfg::True;
    }
    if (f.kind == Frame::Any) {
      return f.any_true ? Cfg::True : f.any_either ? Cfg::Either : Cfg::False;
    }
    return f.any_false ? Cfg::False : f.any_either ? Cfg::Either : Cfg::True;
  };
  // The whole predicate is `all` of the one operand: empty or several
  // operands are no predicate, which may go either way.
  std::vector<Frame> stack;
  stack.push_back(Frame{Frame::All, comma_separated(buffer, begin, end)});
  if (stack.back().operands.size() != 1) return Cfg::Either;
  for (;;) {
    Frame& f = stack.back();
    if (f.next == f.operands.size()) {
      const Cfg v = value(f);
      stack.pop_back();
      if (stack.empty()) return v;
      Frame& parent = stack.back();
      parent.any_true |= v == Cfg::True;
      parent.any_false |= v == Cfg::False;
      parent.any_either |= v == Cfg::Either;
      continue;
    }
    const auto [b, e] = f.operands[f.next++];
    TokenRef word(&buffer, b);
    const bool call = e > b + 1 &&
                      TokenRef(&buffer, b + 1).is_group(syntax::Delimiter::Parenthesis) &&
                      TokenRef(&buffer, b + 1).end() == e;
    std::optional<Frame::Kind> kind;
    if (call && word.is_ident("any")) kind = Frame::Any;
    if (call && word.is_ident("all")) kind = Frame::All;
    if (call && word.is_ident("not")) kind = Frame::Not;
    if (kind) {
      TokenRef group(&buffer, b + 1);
      stack.push_back(Frame{*kind, comma_separated(buffer, b + 1 + 1, group.end())});
      continue;
    }
    const bool alone = e == b + 1;
    f.any_true |= alone && word.is_ident("true");
    f.any_false |= alone && word.is_ident("false");
    f.any_either |= !(alone && (word.is_ident("true") || word.is_ident("false")));
  }
}

// The name of an attribute's contents [begin, end) when it is one word
// followed by a parenthesised list filling the rest (`cfg(...)`), else empty;
// `list` gets the list.
std::string_view attribute_call(const syntax::TokenBuffer& buffer, uint32_t begin, uint32_t end,
                                TokenRef& list) {
  if (end < begin + 2) return {};
  TokenRef word(&buffer, begin);
  TokenRef group(&buffer, begin + 1);
  if (!word.is_ident() || !group.is_group(syntax::Delimiter::Parenthesis) || group.end() != end) {
    return {};
  }
  list = group;
  return word.text();
}

// What the outer attribute in the bracket group `bracket` does to its item:
// whether a `cfg` switches it off in every build, and the `instrument`
// attribute in it, if any, directly or from a `cfg_attr` whose condition may
// hold. `remove` is then the token range to take out of the item so that
// the attribute is gone and the rest stays (the attribute, or the element
// of the `cfg_attr` list with the comma before it).
struct AttributeEffect {
  bool switched_off = false;
  bool instrument = false;
  TokenStream args;
  uint32_t remove_begin = 0;
  uint32_t remove_end = 0;
};

AttributeEffect attribute_effect(const TokenStream& stream, TokenRef hash, TokenRef bracket) {
  const syntax::TokenBuffer& buffer = *stream.buffer();
  AttributeEffect effect;
  TokenRef list;
  const std::string_view name = attribute_call(buffer, bracket.index() + 1, bracket.end(), list);
  if (name == "cfg") {
    effect.switched_off = evaluate_cfg(buffer, list.index() + 1, list.end()) == Cfg::False;
    return effect;
  }
  if (name != "cfg_attr") {
    if (instrument_args(stream, bracket.index() + 1, bracket.end(), effect.args)) {
      effect.instrument = true;
      effect.remove_begin = hash.index();
      effect.remove_end = bracket.end();
    }
    return effect;
  }
  // `cfg_attr(P, A, ...)`, nested ones taken apart through a work list.
  // Taking ours out keeps the other elements of the outermost list: the
  // element that holds it goes, with the comma before it, unless it is the
  // only one and the whole attribute goes.
  struct List {
    TokenRef group;
    bool condition_holds;                   // every condition on the way is true in every build
    std::pair<uint32_t, uint32_t> element;  // the outermost list's element it is in
  };
  std::vector<List> lists{List{list, true, {0, 0}}};
  while (!lists.empty() && !effect.switched_off) {
    const List at = lists.back();
    lists.pop_back();
    const auto parts = comma_separated(buffer, at.group.index() + 1, at.group.end());
    if (parts.size() < 2) continue;
    const Cfg condition = evaluate_cfg(buffer, parts[0].first, parts[0].second);
    if (condition == Cfg::False) continue;
    const bool holds = at.condition_holds && condition == Cfg::True;
    const bool outermost = at.element.second == 0;
    for (size_t k = 1; k < parts.size(); ++k) {
      const auto [b, e] = parts[k];
      const auto element = outermost ? parts[k] : at.element;
      TokenRef nested;
      const std::string_view part = attribute_call(buffer, b, e, nested);
      if (part == "cfg") {
        effect.switched_off |=
            holds && evaluate_cfg(buffer, nested.index() + 1, nested.end()) == Cfg::False;
      } else if (part == "cfg_attr") {
        lists.push_back(List{nested, holds, element});
      } else if (!effect.instrument && instrument_args(stream, b, e, effect.args)) {
        effect.instrument = true;
        const bool alone = outermost
                               ? parts.size() == 2
                               : comma_separated(buffer, list.index() + 1, list.end()).size() == 2;
        if (alone) {
          effect.remove_begin = hash.index();
          effect.remove_end = bracket.end();
        } else {
          effect.remove_begin = element.first - 1;  // the comma before it
          effect.remove_end = element.second;
        }
      }
    }
  }
  return effect;
}

// An instrumented item among the token trees of one group (or the file):
// [begin, end) holds its attributes and the item; `attr` is the `#` of the
// attribute that names `instrument`, and [remove_begin, remove_end) what
// goes from the item before the macro sees it.
struct FoundItem {
  uint32_t begin;
  uint32_t end;
  uint32_t attr;
  TokenStream args;
  uint32_t remove_begin;
  uint32_t remove_end;
};

// Where the item that starts at `i` ends, among the token trees that end at
// `end`. Without a parse: a function ends with its body or `;`; any other
// item with `;`, or with a brace group unless it has an `=` (a `const` or
// `static` whose value is a block), or before a `,` (a field or a
// parameter). Angle brackets of generics are counted so that a brace group
// inside them (`S<{ N }>`) is no body.
uint32_t item_end(const syntax::TokenBuffer& buffer, uint32_t i, uint32_t end) {
  bool function = false;
  bool has_value = false;
  int angles = 0;
  TokenRef prev;
  while (i < end) {
    TokenRef t(&buffer, i);
    const bool arrow =
        t.is_punct('>') && prev.is_joint() && (prev.is_punct('-') || prev.is_punct('='));
    if (t.is_punct('<')) {
      ++angles;
    } else if (t.is_punct('>') && !arrow) {
      if (angles > 0) --angles;
    } else if (angles == 0) {
      if (t.is_ident("fn")) function = true;
      if (t.is_punct('=') && !t.is_joint() && !prev.is_joint()) has_value = true;
      if (t.is_punct(';')) return t.end();
      if (t.is_punct(',') && !function) return i;
      if (t.is_group(syntax::Delimiter::Brace) && (function || !has_value)) return t.end();
    }
    prev = t;
    i = t.end();
  }
  return end;
}

// The outermost instrumented items of `stream`, in order: at any depth, but
// not inside another instrumented item, an attribute or a macro invocation,
// nor in an item or a group of items that a `cfg` switches off in every
// build (`#[cfg(any())]`, `#![cfg(false)]`), which the compiler removes
// before any attribute macro runs.
std::vector<FoundItem> find_items(const TokenStream& stream) {
  std::vector<FoundItem> found;
  if (stream.empty()) return found;
  const syntax::TokenBuffer& buffer = *stream.buffer();
  // Each entry is a run of sibling trees still to scan: [next, end).
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  runs.emplace_back(stream.begin_index(), stream.end_index());
  std::vector<std::pair<uint32_t, uint32_t>> nested;
  while (!runs.empty()) {
    auto [i, end] = runs.back();
    runs.pop_back();
    nested.clear();
    TokenRef before;       // the tree before `i` among its siblings
    TokenRef before_that;  // and the one before that
    while (i < end) {
      TokenRef t(&buffer, i);
      auto at = [&](uint32_t k) { return k < end ? TokenRef(&buffer, k) : TokenRef(); };
      // An inner attribute that switches off what holds it.
      if (t.is_punct('#') && at(i + 1).is_punct('!') &&
          at(i + 2).is_group(syntax::Delimiter::Bracket) &&
          attribute_effect(stream, t, at(i + 2)).switched_off) {
        break;
      }
      // A run of outer attributes, and whether one of them is ours.
      if (t.is_punct('#') && at(i + 1).is_group(syntax::Delimiter::Bracket)) {
        const uint32_t begin = i;
        uint32_t k = i;
        std::optional<FoundItem> item;
        bool switched_off = false;
        while (at(k).is_punct('#') && at(k + 1).is_group(syntax::Delimiter::Bracket)) {
          AttributeEffect effect = attribute_effect(stream, at(k), at(k + 1));
          switched_off |= effect.switched_off;
          if (!item && effect.instrument) {
            item = FoundItem{begin, 0, k, effect.args, effect.remove_begin, effect.remove_end};
          }
          k = at(k + 1).end();
        }
        if (switched_off) {
          i = item_end(buffer, k, end);
          before = before_that = TokenRef();
          continue;
        }
        if (item) {
          item->end = item_end(buffer, k, end);
          i = item->end;
          found.push_back(std::move(*item));
          before = before_that = TokenRef();
          continue;
        }
        before_that = TokenRef();
        before = TokenRef(&buffer, k - 1);
        i = k;
        continue;
      }
      if (t.is_group() && t.end() > i + 1) {
        // `m!(...)`, `m! {...}`, `macro_rules! m {...}`: the contents are
        // the macro's input, not items.
        const bool invocation = (before.is_punct('!') && before_that.is_ident()) ||
                                (before.is_ident() && before_that.is_punct('!'));
        if (!invocation) nested.emplace_back(i + 1, t.end());
      }
      before_that = before;
      before = t;
      i = t.end();
    }
    // Scanned in order: the first nested run on top.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) runs.push_back(*it);
  }
  std::sort(found.begin(), found.end(),
            [](const FoundItem& a, const FoundItem& b) { return a.begin < b.begin; });
  return found;
}

// A token range of the input to be replaced by other tokens.
struct Replacement {
  uint32_t begin;
  uint32_t end;
  TokenStream tokens;
};

// `range` with each replacement's tokens in place of its range. Replacements
// are disjoint, sorted, and each covers whole token trees, possibly inside
// groups, which are re-opened with their own spans. Iterative.
TokenStream splice(const TokenStream& range, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
  const syntax::TokenBuffer& buffer = *range.buffer();
  syntax::TokenBuilder out;
  std::vector<uint32_t> open_ends;
  size_t next = 0;
  uint32_t i = range.begin_index();
  while (i < range.end_index() || !open_ends.empty()) {
    if (!open_ends.empty() && i == open_ends.back()) {
      out.close();
      open_ends.pop_back();
      continue;
    }
    if (next < replacements.size() && replacements[next].begin == i) {
      out.append(replacements[next].tokens);
      i = replacements[next].end;
      ++next;
      continue;
    }
    TokenRef t(&buffer, i);
    const bool has_replacement_inside =
        next < replacements.size() && replacements[next].begin < t.end();
    if (t.is_group() && has_replacement_inside) {
      out.open_like(t);
      open_ends.push_back(t.end());
      i += 1;
    } else {
      out.append(range.single(t));
      i = t.end();
    }
  }
  return out.finish();
}

// `stream` with every call-site span replaced by `at`, so that what the macro
// reports at the call site can be placed at the item's attribute.
TokenStream with_call_site_at(const TokenStream& stream, syntax::Span at) {
  if (stream.empty()) return stream;
  auto buffer = std::make_shared<syntax::TokenBuffer>(*stream.buffer());
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    syntax::Token& t = buffer->tokens[i];
    for (syntax::Span* span : {&t.span, &t.open, &t.close}) {
      if (span->location().is_call_site()) {
        *span = span->resolves_at_call_site()    ? at.resolved_at_call_site()
                : span->resolves_at_mixed_site() ? at.resolved_at_mixed_site()
                                                 : at;
      }
    }
  }
  return TokenStream(std::move(buffer), stream.begin_index(), stream.end_index());
}

struct Diagnostic {
  syntax::Span span;
  bool is_error = true;
  std::string message;
};

// The string literal that is the only token of `group`'s contents.
bool sole_string(const syntax::TokenBuffer& buffer, TokenRef group, std::string& value) {
  if (!group.is_group() || group.end() != group.index() + 2) return false;
  TokenRef literal(&buffer, group.index() + 1);
  if (!literal.is_literal()) return false;
  auto text = syntax::string_literal_value(literal.text());
  if (!text) return false;
  value = std::move(*text);
  return true;
}

// The macro's reports inside `stream`, in order: `compile_error!` with one
// string (at the span of `compile_error`), and the unrecognised-input warnings
// (`#[deprecated(note = "...")] const LANTERN_INSTRUMENT_WARNING`, at the
// note). Every token at any depth is looked at; none is followed back.
void collect_diagnostics(const TokenStream& stream, std::vector<Diagnostic>& out) {
  if (stream.empty()) return;
  const syntax::TokenBuffer& buffer = *stream.buffer();
  const uint32_t end = stream.end_index();
  auto at = [&](uint32_t i) { return i < end ? TokenRef(&buffer, i) : TokenRef(); };
  for (uint32_t i = stream.begin_index(); i < end; ++i) {
    TokenRef t = at(i);
    std::string value;
    if (t.is_ident("compile_error") && at(i + 1).is_punct('!') &&
        sole_string(buffer, at(i + 2), value)) {
      out.push_back(Diagnostic{t.span(), true, std::move(value)});
      continue;
    }
    // deprecated ( note = LITERAL ) ] const LANTERN_INSTRUMENT_WARNING
    TokenRef group = at(i + 1);
    if (!t.is_ident("deprecated") || !group.is_group(syntax::Delimiter::Parenthesis) ||
        group.end() != group.index() + 4) {
      continue;
    }
    const uint32_t g = group.index();
    TokenRef note = at(g + 3);
    auto note_value = note.is_literal() ? syntax::string_literal_value(note.text())
                                        : std::optional<std::string>();
    if (at(g + 1).is_ident("note") && note_value && at(g + 4).is_ident("const") &&
        at(g + 5).is_ident("LANTERN_INSTRUMENT_WARNING")) {
      out.push_back(Diagnostic{note.span(), false, std::move(*note_value)});
    }
  }
}

// One item through the macro: its tokens without our attribute, the
// macro's call-site spans placed at the attribute's `#`.
TokenStream expand_item(const TokenStream& stream, const FoundItem& item) {
  const syntax::TokenBuffer& buffer = *stream.buffer();
  TokenRef attr(&buffer, item.attr);
  TokenStream input = splice(stream.range(item.begin, item.end),
                             {Replacement{item.remove_begin, item.remove_end, TokenStream()}});
  return with_call_site_at(lantern::instrument(item.args, input), attr.span());
}

// `stream` with every instrumented item in it expanded, those in the
// expansions too. Each round expands the outermost items and hands their
// output to the next round; an expansion holds one attribute fewer than its
// item, so the rounds end.
TokenStream expand_all(TokenStream stream) {
  for (;;) {
    std::vector<FoundItem> items = find_items(stream);
    if (items.empty()) return stream;
    std::vector<Replacement> replacements;
    replacements.reserve(items.size());
    for (const FoundItem& item : items) {
      replacements.push_back(Replacement{item.begin, item.end, expand_item(stream, item)});
    }
    stream = splice(stream, std::move(replacements));
  }
}

// Byte offsets of the lexed text by line and column (columns count Unicode
// scalar values).
class TextOffsets {
 public:
  explicit TextOffsets(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  size_t offset(syntax::SourceLocation at) const {
    if (at.line == 0 || at.line > line_starts_.size()) return text_.size();
    size_t i = line_starts_[at.line - 1];
    for (uint32_t column = 1; column < at.column && i < text_.size(); ++column) {
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }

  // The spaces and tabs from the start of the line to `offset`, when only
  // those stand there.
  std::string indentation_at(size_t offset) const {
    size_t start = offset;
    while (start > 0 && text_[start - 1] != '\n') --start;
    const std::string_view before = text_.substr(start, offset - start);
    if (before.find_first_not_of(" \t") != std::string_view::npos) return "";
    return std::string(before);
  }

 private:
  std::string_view text_;
  std::vector<size_t> line_starts_;
};

// The text range of the token trees [begin, end) of the lexed file.
std::pair<size_t, size_t> text_range(const syntax::TokenBuffer& buffer, uint32_t begin,
                                     uint32_t end, const syntax::SourceMap& map,
                                     const TextOffsets& offsets) {
  TokenRef first(&buffer, begin);
  const size_t from =
      offsets.offset(map.location(first.is_group() ? first.open_span() : first.span()));
  // The last tree: the one whose end is `end`.
  uint32_t last = begin;
  while (TokenRef(&buffer, last).end() < end) last = TokenRef(&buffer, last).end();
  TokenRef t(&buffer, last);
  size_t to;
  if (t.is_group()) {
    to = offsets.offset(map.location(t.close_span())) + 1;
  } else if (t.is_punct()) {
    to = offsets.offset(map.location(t.span())) + 1;
  } else {
    to = offsets.offset(map.location(t.span())) + t.text().size();
  }
  return {from, std::max(from, to)};
}

bool read_input(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  // Reading a directory throws from the stream buffer; refuse it up front.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs the text through rustfmt; false when rustfmt failed (it has then
// printed its complaint on standard error).
bool format_with_rustfmt(const std::string& text, syntax::Edition edition, std::string& formatted) {
  char path[] = "/tmp/instrument-expand-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  FILE* tmp = fdopen(fd, "w");
  if (!tmp) {
    close(fd);
    unlink(path);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), tmp) == text.size();
  std::fclose(tmp);
  bool ok = false;
  if (written) {
    static const char* const kEditions[] = {"2015", "2018", "2021", "2024"};
    const std::string command =
        std::string("rustfmt --edition ") + kEditions[static_cast<int>(edition)] + " < " + path;
    if (FILE* out = popen(command.c_str(), "r")) {
      std::string captured;
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, out)) > 0) captured.append(chunk, n);
      ok = pclose(out) == 0;
      if (ok) formatted = std::move(captured);
    }
  }
  unlink(path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool fmt = false;
  std::optional<syntax::Edition> edition;
  std::string path;
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsageText;
      return kOk;
    }
    bool bad_edition = false;
    if (auto e = tools::edition_option(argc, argv, i, bad_edition)) {
      edition = e;
    } else if (bad_edition) {
      std::cerr << "instrument-expand: --edition takes 2015, 2018, 2021 or 2024\n" << kUsageText;
      return kUsage;
    } else if (arg == "--fmt") {
      fmt = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "instrument-expand: unknown option '" << arg << "'\n" << kUsageText;
      return kUsage;
    } else if (have_path) {
      std::cerr << "instrument-expand: more than one input file\n" << kUsageText;
      return kUsage;
    } else {
      path = arg;
      have_path = true;
    }
  }
  if (!have_path) path = "-";
  const std::string display = path == "-" ? "<stdin>" : path;

  std::string text;
  if (!read_input(path, text)) {
    std::cerr << display << ": cannot read input\n";
    return kInputError;
  }
  if (!edition) {
    namespace fs = std::filesystem;
    const fs::path directory = path == "-" ? fs::path(".") : fs::path(path).parent_path();
    bool known = true;
    fs::path manifest;
    edition = tools::edition_for_directory(directory.empty() ? fs::path(".") : directory, known,
                                           &manifest);
    if (!known) {
      std::cerr << "instrument-expand: " << manifest.string()
                << " names an edition this tool does not know; lexing by 2021\n";
    }
  }

  syntax::SourceMap map;
  auto tokens = syntax::lex(text, map, *edition);
  if (!tokens) {
    std::cerr << display << ":" << map.describe(tokens.error().span())
              << ": error: " << tokens.error().message() << "\n";
    return kInputError;
  }

  // What the user wrote themselves is not the macro's to report.
  std::vector<Diagnostic> own;
  collect_diagnostics(*tokens, own);
  auto is_own = [&own](const Diagnostic& d) {
    return std::any_of(own.begin(), own.end(), [&d](const Diagnostic& o) {
      return o.span == d.span && o.is_error == d.is_error && o.message == d.message;
    });
  };

  const syntax::TokenBuffer& buffer = *tokens->buffer();
  const TextOffsets offsets(text);
  std::vector<Diagnostic> diagnostics;
  std::string out;
  size_t copied = 0;
  for (const FoundItem& item : find_items(*tokens)) {
    TokenStream expanded = expand_all(expand_item(*tokens, item));
    std::vector<Diagnostic> found;
    collect_diagnostics(expanded, found);
    for (Diagnostic& d : found) {
      if (!is_own(d)) diagnostics.push_back(std::move(d));
    }
    const auto [from, to] = text_range(buffer, item.begin, item.end, map, offsets);
    if (from < copied) continue;  // cannot happen: items are disjoint and in order
    out.append(text, copied, from - copied);
    out += tools::layout(expanded, offsets.indentation_at(from));
    copied = to;
  }
  out.append(text, copied, std::string::npos);
  if (!out.empty() && out.back() != '\n') out += '\n';

  if (fmt) {
    std::string formatted;
    if (!on_path("rustfmt")) {
      std::cerr << "instrument-expand: rustfmt is not on PATH; printing unformatted\n";
    } else if (format_with_rustfmt(out, *edition, formatted)) {
      out = std::move(formatted);
    } else {
      std::cerr << "instrument-expand: rustfmt failed; printing unformatted\n";
    }
  }
  std::cout << out;
  // In source order, as the compiler lists them.
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [&map](const Diagnostic& a, const Diagnostic& b) {
                     const syntax::SourceLocation la = map.location(a.span);
                     const syntax::SourceLocation lb = map.location(b.span);
                     return std::tie(la.line, la.column) < std::tie(lb.line, lb.column);
                   });
  bool failed = false;
  for (const Diagnostic& d : diagnostics) {
    std::cerr << display << ":" << map.describe(d.span)
              << (d.is_error ? ": error: " : ": warning: ") << d.message << "\n";
    failed |= d.is_error;
  }
  return failed ? kInputError : kOk;
}
