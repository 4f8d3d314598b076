// seed_corpus: writes the fuzz targets' starting inputs, cut out of real
// code, into OUT/lexer, OUT/args and OUT/expand.
//
//   seed_corpus OUT FILE...
//
// From a `.rs` file: every function item with a body (at any depth: in
// modules, impls, traits and function bodies), as its source text, becomes a
// lexer seed; a function carrying `#[instrument(ARGS)]` gives ARGS as an
// argument seed and ARGS, a NUL byte and the function without that
// attribute as an expansion seed. Functions without the attribute are
// paired with the argument texts found so far, in turn, for more expansion
// seeds. From a `.cpp` file (the C++ tests): every string literal becomes a
// lexer seed; in the argument tests (`attr_*`) also an argument seed, and
// one that contains `fn` also an item for expansion seeds.
//
// Seeds are named by a hash of their contents, so repeated texts collapse
// and reruns overwrite; seeds longer than kMaxSeed bytes are left out.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/token.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxSeed = 8192;

// Arguments that pair with functions carrying no attribute, before the
// inputs have shown any.
const char* const kDefaultArgs[] = {
    "",
    "level = \"debug\", skip(self), err",
    "ret, fields(a = 1, b.c = %x, ?d)",
    "name = \"n\", target = \"t\", skip_all, err(Debug), ret(level = \"warn\")",
    "parent = None, follows_from = causes, level = Level::TRACE",
};

struct Corpus {
  fs::path out;
  std::set<std::string> written;
  std::vector<std::string> args;  // argument texts seen, for pairing
  size_t next_args = 0;
  size_t counts[3] = {0, 0, 0};

  void add(int target, std::string_view seed) {
    static const char* const kDirs[] = {"lexer", "args", "expand"};
    if (seed.size() > kMaxSeed) return;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char c : seed) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    const fs::path path = out / kDirs[target] / name;
    if (!written.insert(path.string()).second) return;
    std::ofstream file(path, std::ios::binary);
    file.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    ++counts[target];
  }

  void add_args(std::string_view text) {
    add(1, text);
    args.emplace_back(text);
  }

  void add_expansion(std::string_view args_text, std::string_view item) {
    std::string seed(args_text);
    seed += '\0';
    seed += item;
    add(2, seed);
  }

  void add_item(std::string_view item) {
    add(0, item);
    std::string_view paired;
    const size_t defaults = std::size(kDefaultArgs);
    const size_t n = next_args++ % (defaults + args.size());
    paired = n < defaults ? kDefaultArgs[n] : std::string_view(args[n - defaults]);
    add_expansion(paired, item);
  }
};

// Byte offsets of lexed spans: lines and columns back to positions.
class Offsets {
 public:
  Offsets(std::string_view text, const syntax::SourceMap& map) : text_(text), map_(map) {
    line_starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
  }

  // Where the token at `span` starts.
  std::optional<size_t> at(syntax::Span span) const {
    const syntax::SourceLocation loc = map_.location(span);
    if (loc.line == 0 || loc.line > line_starts_.size()) return std::nullopt;
    size_t pos = line_starts_[loc.line - 1];
    for (uint32_t col = 1; col < loc.column && pos < text_.size(); ++col) {
      ++pos;
      while (pos < text_.size() && (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
  }

 private:
  std::string_view text_;
  const syntax::SourceMap& map_;
  std::vector<size_t> line_starts_;
};

bool is_qualifier(const syntax::TokenRef& t) {
  for (const char* q : {"pub", "const", "async", "unsafe", "extern", "default", "safe"}) {
    if (t.is_ident(q)) return true;
  }
  return false;
}

// One level of token trees, as indices, in order.
std::vector<uint32_t> level_of(const syntax::TokenBuffer& b, uint32_t begin, uint32_t end) {
  std::vector<uint32_t> out;
  for (uint32_t i = begin; i < end; i = b.tokens[i].end) out.push_back(i);
  return out;
}

void cut_functions(std::string_view text, Corpus& corpus) {
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (!lexed) return;
  const syntax::TokenBuffer& b = *lexed->buffer();
  const Offsets offsets(text, map);
  // Group levels still to visit (top level first); an explicit stack.
  std::vector<std::pair<uint32_t, uint32_t>> levels{{lexed->begin_index(), lexed->end_index()}};
  while (!levels.empty()) {
    const auto [begin, end] = levels.back();
    levels.pop_back();
    const std::vector<uint32_t> trees = level_of(b, begin, end);
    for (size_t k = 0; k < trees.size(); ++k) {
      const syntax::TokenRef t(&b, trees[k]);
      if (t.is_group()) levels.emplace_back(t.index() + 1, t.end());
      if (!t.is_ident("fn") || k + 1 >= trees.size() ||
          !syntax::TokenRef(&b, trees[k + 1]).is_ident()) {
        continue;
      }
      // Back over qualifiers, `pub(...)`, an ABI string and outer attributes.
      size_t first = k;
      std::optional<std::pair<size_t, size_t>> instrument;  // attribute's tree positions
      while (first > 0) {
        const syntax::TokenRef prev(&b, trees[first - 1]);
        if (is_qualifier(prev) || prev.is_literal() ||
            (prev.is_group(syntax::Delimiter::Parenthesis) && first >= 2 &&
             syntax::TokenRef(&b, trees[first - 2]).is_ident("pub"))) {
          --first;
          continue;
        }
        if (prev.is_group(syntax::Delimiter::Bracket) && first >= 2 &&
            syntax::TokenRef(&b, trees[first - 2]).is_punct('#')) {
          const syntax::TokenStream inner = lexed->inner(prev);
          const syntax::TokenRef path = inner.first();
          if (path.is_ident("instrument")) instrument = {first - 2, first - 1};
          first -= 2;
          continue;
        }
        break;
      }
      // Forward to the body: the first brace group before any `;`.
      size_t body = k + 1;
      while (body < trees.size()) {
        const syntax::TokenRef next(&b, trees[body]);
        if (next.is_punct(';') || next.is_group(syntax::Delimiter::Brace)) break;
        ++body;
      }
      if (body >= trees.size() || !syntax::TokenRef(&b, trees[body]).is_group()) continue;
      const syntax::TokenRef brace(&b, trees[body]);
      const auto from = offsets.at(syntax::TokenRef(&b, trees[first]).span());
      const auto to = offsets.at(brace.close_span());
      if (!from || !to || *to < *from) continue;
      const std::string_view item = text.substr(*from, *to + 1 - *from);
      if (!instrument) {
        corpus.add_item(item);
        continue;
      }
      // The macro sees the item without its own attribute, and the tokens
      // between the attribute's parentheses.
      const syntax::TokenRef attr(&b, trees[instrument->second]);
      const auto attr_from = offsets.at(syntax::TokenRef(&b, trees[instrument->first]).span());
      const auto attr_to = offsets.at(attr.close_span());
      if (!attr_from || !attr_to) continue;
      std::string args;
      const syntax::TokenStream inner = lexed->inner(attr);
      uint32_t after_path = inner.begin_index();
      if (!inner.empty()) after_path = b.tokens[after_path].end;
      if (after_path < inner.end_index() && b.tokens[after_path].kind == syntax::TokenKind::Group) {
        const syntax::TokenRef group(&b, after_path);
        const auto open = offsets.at(group.open_span());
        const auto close = offsets.at(group.close_span());
        if (open && close && *close > *open)
          args = std::string(text.substr(*open + 1, *close - *open - 1));
      }
      std::string rest(text.substr(*from, *attr_from - *from));
      rest += text.substr(*attr_to + 1, *to + 1 - (*attr_to + 1));
      corpus.add(0, item);
      corpus.add_args(args);
      corpus.add_expansion(args, rest);
    }
  }
}

// The string literals of C++ source: plain ones with their escapes, raw
// ones, and adjacent literals joined.
std::vector<std::string> cpp_strings(std::string_view s) {
  std::vector<std::string> out;
  bool joinable = false;  // only whitespace since the last literal
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < s.size() && s[i] != '\'') i += s[i] == '\\' ? 2 : 1;
      ++i;
      joinable = false;
      continue;
    }
    std::string value;
    bool literal = false;
    if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
      const size_t paren = s.find('(', i + 2);
      if (paren == std::string_view::npos) break;
      const std::string close = ")" + std::string(s.substr(i + 2, paren - i - 2)) + "\"";
      const size_t end = s.find(close, paren + 1);
      if (end == std::string_view::npos) break;
      value = std::string(s.substr(paren + 1, end - paren - 1));
      i = end + close.size();
      literal = true;
    } else if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] != '\\' || i + 1 >= s.size()) {
          value += s[i++];
          continue;
        }
        const char e = s[i + 1];
        i += 2;
        switch (e) {
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case 'r':
            value += '\r';
            break;
          case '0':
            value += '\0';
            break;
          case 'x': {
            unsigned v = 0;
            while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
              v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, s[i]), nullptr, 16));
              ++i;
            }
            value += static_cast<char>(v & 0xFF);
            break;
          }
          default:
            value += e;
        }
      }
      ++i;
      literal = true;
    }
    if (literal) {
      if (joinable && !out.empty()) {
        out.back() += value;
      } else {
        out.push_back(std::move(value));
      }
      joinable = true;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
    ++i;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: seed_corpus OUT FILE...\n";
    return 2;
  }
  Corpus corpus;
  corpus.out = argv[1];
  for (const char* dir : {"lexer", "args", "expand"}) fs::create_directories(corpus.out / dir);
  for (int i = 2; i < argc; ++i) {
    const fs::path path = argv[i];
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::cerr << "seed_corpus: cannot read " << path << "\n";
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (path.extension() == ".rs") {
      cut_functions(text, corpus);
      continue;
    }
    const bool attr_test = path.filename().string().rfind("attr_", 0) == 0;
    for (const std::string& literal : cpp_strings(text)) {
      corpus.add(0, literal);
      if (attr_test) corpus.add_args(literal);
      if (literal.find("fn ") != std::string::npos) corpus.add_item(literal);
    }
  }
  std::cout << "seed corpus in " << corpus.out.string() << ": " << corpus.counts[0] << " lexer, "
            << corpus.counts[1] << " args, " << corpus.counts[2] << " expand seeds\n";
  return 0;
}
