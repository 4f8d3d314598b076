// instrument-expand: prints a Rust source file with every item that carries
// `#[instrument]` or `#[instrument(...)]` replaced by the macro's expansion,
// the way the compiler would see it.
//
//   instrument-expand [--fmt] [FILE | -]
//
// Items count at any depth (modules, impls, traits, function bodies). An
// attribute counts when its path is `instrument` or ends in `::instrument`.
// Nested instrumented items are expanded first and the outer item is then
// expanded over their output: the macro passes bodies through, so this gives
// what the compiler's outside-in order gives.
//
// The errors and warnings the expansion carries (its `compile_error!`
// invocations and unrecognised-input warnings) are also reported on standard
// error as FILE:LINE:COLUMN, the way the compiler would place them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

#include "lib/instrument.h"
#include "syntax/builder.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/print.h"
#include "syntax/tree.h"

namespace {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::SyntaxNode;
using syntax::TokenRef;
using syntax::TokenStream;

constexpr int kOk = 0;
constexpr int kInputError = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: instrument-expand [--fmt] [FILE | -]\n"
    "\n"
    "Prints FILE (standard input when absent or '-') with every item carrying\n"
    "#[instrument] or #[instrument(...)] replaced by its expansion, as tokens.\n"
    "\n"
    "  --fmt    format the output with `rustfmt --edition 2021` when rustfmt is\n"
    "           on PATH\n"
    "  --help   show this text\n"
    "\n"
    "The errors and warnings the macro produced are also printed on standard\n"
    "error, as FILE:LINE:COLUMN: error: MESSAGE (errors at the attribute itself\n"
    "point at its '#').\n"
    "\n"
    "Exit status: 0 success (warnings included), 1 unreadable or unparsable\n"
    "input or an error reported by the macro, 2 usage error.\n";

bool is_item_like(NodeKind k) {
  switch (k) {
    case NodeKind::TraitItemFn:
    case NodeKind::ForeignItemFn:
    case NodeKind::AssocConst:
    case NodeKind::AssocType:
    case NodeKind::ForeignStatic:
    case NodeKind::ForeignType:
      return true;
    default:
      return syntax::is_item_kind(k);
  }
}

// The argument tokens of an `instrument` attribute, or nothing when the
// attribute is some other one.
struct InstrumentAttr {
  SyntaxNode attribute;
  TokenStream args;
};

bool find_instrument_attr(const SyntaxNode& item, InstrumentAttr& found) {
  for (const SyntaxNode& attribute : item.children()) {
    if (!attribute.is(NodeKind::Attribute)) continue;
    SyntaxNode meta = attribute.child(NodeKind::Meta);
    SyntaxNode path = meta ? meta.child(NodeKind::Path) : SyntaxNode();
    if (!path) continue;
    std::vector<SyntaxNode> segments = path.children();
    if (segments.empty()) continue;
    TokenRef last = segments.back().first_own_ident();
    if (!last.is_ident("instrument")) continue;
    // `#[instrument]` or `#[instrument(...)]`; `#[instrument = ...]` is not
    // the macro.
    if (meta.own_punct('=').valid()) continue;
    TokenRef group = meta.own_group();
    if (group.valid() && !group.is_group(syntax::Delimiter::Parenthesis)) continue;
    found.attribute = attribute;
    found.args = group.valid() ? meta.tokens().inner(group) : TokenStream();
    return true;
  }
  return false;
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

Replacement replacement_for(const SyntaxNode& node, TokenStream tokens) {
  TokenStream range = node.tokens();
  return Replacement{range.begin_index(), range.end_index(), std::move(tokens)};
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
// (`#[deprecated(since = "not actually deprecated", note = "...")]`, at the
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
    // deprecated ( since = "not actually deprecated" , note = LITERAL )
    TokenRef group = at(i + 1);
    if (!t.is_ident("deprecated") || !group.is_group(syntax::Delimiter::Parenthesis) ||
        group.end() != group.index() + 8) {
      continue;
    }
    const uint32_t g = group.index();
    TokenRef since = at(g + 3);
    TokenRef note = at(g + 7);
    auto since_value = since.is_literal() ? syntax::string_literal_value(since.text())
                                          : std::optional<std::string>();
    auto note_value = note.is_literal() ? syntax::string_literal_value(note.text())
                                        : std::optional<std::string>();
    if (at(g + 1).is_ident("since") && since_value && *since_value == "not actually deprecated" &&
        at(g + 5).is_ident("note") && note_value) {
      out.push_back(Diagnostic{note.span(), false, std::move(*note_value)});
    }
  }
}

// `file` with every instrumented item under it expanded; the macro's reports
// in the expanded items are added to `diagnostics`.
TokenStream expand_file(const SyntaxNode& file, std::vector<Diagnostic>& diagnostics) {
  struct Item {
    SyntaxNode node;
    InstrumentAttr attr;
    size_t parent;  // index of the nearest instrumented ancestor, or kTop
    std::vector<Replacement> inner;
  };
  constexpr size_t kTop = SIZE_MAX;

  // Pre-order, with an explicit stack: an item comes before the items nested
  // in it.
  std::vector<Item> items;
  std::vector<std::pair<SyntaxNode, size_t>> stack;
  stack.emplace_back(file, kTop);
  while (!stack.empty()) {
    auto [node, owner] = std::move(stack.back());
    stack.pop_back();
    InstrumentAttr attr;
    if (is_item_like(node.kind()) && find_instrument_attr(node, attr)) {
      items.push_back(Item{node, attr, owner, {}});
      owner = items.size() - 1;
    }
    std::vector<SyntaxNode> children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.emplace_back(std::move(*it), owner);
    }
  }

  // In reverse, every item is expanded after the items nested in it.
  std::vector<Replacement> top;
  for (size_t k = items.size(); k-- > 0;) {
    Item& item = items[k];
    item.inner.push_back(replacement_for(item.attr.attribute, TokenStream()));
    TokenStream input = splice(item.node.tokens(), std::move(item.inner));
    Replacement expanded = replacement_for(
        item.node,
        with_call_site_at(lantern::instrument(item.attr.args, input), item.attr.attribute.span()));
    if (item.parent == kTop) {
      top.push_back(std::move(expanded));
    } else {
      items[item.parent].inner.push_back(std::move(expanded));
    }
  }
  // The outermost expansions hold the nested ones' output, as far as the
  // compiler would still see it.
  for (const Replacement& r : top) collect_diagnostics(r.tokens, diagnostics);
  return splice(file.tokens(), std::move(top));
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
bool format_with_rustfmt(const std::string& text, std::string& formatted) {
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
    const std::string command = std::string("rustfmt --edition 2021 < ") + path;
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
  std::string path;
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsageText;
      return kOk;
    }
    if (arg == "--fmt") {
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

  syntax::SourceMap map;
  auto tokens = syntax::lex(text, map);
  if (!tokens) {
    std::cerr << display << ":" << map.describe(tokens.error().span())
              << ": error: " << tokens.error().message() << "\n";
    return kInputError;
  }
  syntax::Parser p(*tokens);
  auto file = syntax::parse_file(p);
  if (file && !p.at_end()) file = syntax::Parser::error_at(p.peek(), "expected item");
  if (!file) {
    std::cerr << display << ":" << map.describe(file.error().span())
              << ": error: " << file.error().message() << "\n";
    return kInputError;
  }

  std::vector<Diagnostic> diagnostics;
  std::string out = syntax::to_string(expand_file(p.node(*file), diagnostics)) + "\n";
  if (fmt) {
    std::string formatted;
    if (!on_path("rustfmt")) {
      std::cerr << "instrument-expand: rustfmt is not on PATH; printing unformatted\n";
    } else if (format_with_rustfmt(out, formatted)) {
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
