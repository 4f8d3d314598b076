// rust-parse-check: runs the grammar over a corpus of Rust sources.
//
//   rust-parse-check [--edition 2015|2018|2021|2024] [--allow FILE]
//                    [--skip-missing] PATH...
//
// Every `.rs` file under the paths (recursively, in sorted order) is lexed,
// by the edition given or else by its crate's (the nearest Cargo.toml's,
// 2015 when it names none), and parsed as a whole file, which must consume
// all of it; the file node must print back to exactly the lexed tokens.
// Then every function with a body found anywhere in the tree (free
// functions, methods of impls and traits, functions nested in bodies and
// modules) is parsed again on its own tokens with the strict function-item
// grammar the macro uses, which must consume all of them.
//
// One line per failure, `file:line:col: message`, and the summary line
// `files: N, functions: M, failures: K` last; the exit status is 1 when
// anything failed. `--allow FILE` names an allowlist of files whose failures
// are excused: one `path-suffix  # reason` per line. `--skip-missing` exits
// with status 77 (a skipped test) when none of the paths exists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edition.h"
#include "syntax/error.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSkipStatus = 77;

struct AllowEntry {
  std::string suffix;
  std::string reason;
  bool used = false;
};

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool read_allowlist(const std::string& file, std::vector<AllowEntry>& entries) {
  std::string text;
  if (!read_file(file, text)) return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t hash = line.find('#');
    std::string path = trim(std::string_view(line).substr(0, hash));
    if (path.empty()) continue;
    std::string reason =
        hash == std::string::npos ? "" : trim(std::string_view(line).substr(hash + 1));
    entries.push_back(AllowEntry{path, reason.empty() ? "no reason given" : reason});
  }
  return true;
}

// The entry whose suffix ends `path` at a component boundary.
AllowEntry* find_allowed(std::vector<AllowEntry>& entries, const std::string& path) {
  for (AllowEntry& e : entries) {
    if (e.suffix.size() > path.size()) continue;
    size_t at = path.size() - e.suffix.size();
    if (path.compare(at, std::string::npos, e.suffix) != 0) continue;
    if (at == 0 || path[at - 1] == '/' || e.suffix.front() == '/') return &e;
  }
  return nullptr;
}

void collect(const fs::path& root, std::vector<std::string>& files) {
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) {
    files.push_back(root.generic_string());
    return;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".rs") {
      files.push_back(it->path().generic_string());
    }
  }
}

// The text after `fn` in a signature, for naming a function in messages.
std::string fn_name(const syntax::SyntaxNode& fn) {
  syntax::SyntaxNode sig = fn.child(syntax::NodeKind::Signature);
  if (!sig) return "?";
  bool after_fn = false;
  for (size_t i = 0; i < sig.element_count(); ++i) {
    syntax::Element e = sig.element(i);
    if (e.kind != syntax::Element::Token) continue;
    syntax::TokenRef t = sig.token_at(e);
    if (after_fn && t.is_ident()) return std::string(t.text());
    if (t.is_ident("fn")) after_fn = true;
  }
  return "?";
}

class FileChecker {
 public:
  FileChecker(std::string path, syntax::Edition edition)
      : path_(std::move(path)), edition_(edition) {}

  // Checks the file; returns the failure messages.
  std::vector<std::string> run(size_t& functions) {
    std::string text;
    if (!read_file(path_, text)) return {path_ + ": cannot read file"};
    auto lexed = syntax::lex(text, map_, edition_);
    if (!lexed) return {where(lexed.error().span()) + ": " + lexed.error().message()};
    input_ = *lexed;

    syntax::Parser p(input_);
    auto file = syntax::parse_file(p);
    if (!file) return {where(file.error().span()) + ": " + file.error().message()};
    if (!p.at_end()) return {where(p.current_span()) + ": file not consumed"};
    syntax::SyntaxNode root = p.node(*file);
    syntax::TokenStream printed = root.tokens();
    if (printed.begin_index() != input_.begin_index() ||
        printed.end_index() != input_.end_index() || !syntax::same_tokens(printed, input_)) {
      return {where(root.span()) + ": the file node does not print back to the input"};
    }

    std::vector<std::string> failures;
    std::vector<syntax::SyntaxNode> stack{root};
    while (!stack.empty()) {
      syntax::SyntaxNode node = stack.back();
      stack.pop_back();
      if (node.is(syntax::NodeKind::ItemFn) ||
          (node.is(syntax::NodeKind::TraitItemFn) && node.child(syntax::NodeKind::Block))) {
        ++functions;
        check_function(node, failures);
      }
      // Children in reverse, so that functions are met in source order.
      for (size_t i = node.element_count(); i-- > 0;) {
        syntax::Element e = node.element(i);
        if (e.kind == syntax::Element::Node) stack.push_back(node.node_at(e));
      }
    }
    return failures;
  }

 private:
  void check_function(const syntax::SyntaxNode& fn, std::vector<std::string>& failures) {
    syntax::Parser p(fn.tokens());
    auto item = syntax::parse_fn_item(p);
    std::string name = fn_name(fn);
    if (!item) {
      failures.push_back(where(item.error().span()) + ": " + item.error().message() +
                         " (strict parse of fn " + name + " at " + where(fn.span()) + ")");
    } else if (!p.at_end()) {
      failures.push_back(where(p.current_span()) + ": tokens left after fn " + name);
    }
  }

  // "file:line:col"; the call-site span (the end of the input) is placed at
  // the file's last token.
  std::string where(syntax::Span span) const {
    syntax::SourceLocation loc = map_.location(span);
    if (loc.line == 0 && map_.size() > 0) {
      loc = map_.location(syntax::Span{static_cast<uint32_t>(map_.size())});
    }
    return path_ + ":" + std::to_string(loc.line) + ":" + std::to_string(loc.column);
  }

  std::string path_;
  syntax::Edition edition_;
  syntax::SourceMap map_;
  syntax::TokenStream input_;
};

int usage() {
  std::cerr << "usage: rust-parse-check [--edition 2015|2018|2021|2024] [--allow FILE] "
               "[--skip-missing] PATH...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<AllowEntry> allow;
  std::vector<std::string> roots;
  bool skip_missing = false;
  std::optional<syntax::Edition> edition;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool bad_edition = false;
    if (auto e = tools::edition_option(argc, argv, i, bad_edition)) {
      edition = e;
    } else if (bad_edition) {
      return usage();
    } else if (arg == "--allow") {
      if (i + 1 >= argc) return usage();
      if (!read_allowlist(argv[++i], allow)) {
        std::cerr << "rust-parse-check: cannot read allowlist " << argv[i] << "\n";
        return 2;
      }
    } else if (arg == "--skip-missing") {
      skip_missing = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      roots.emplace_back(arg);
    }
  }

  std::vector<std::string> files;
  size_t existing = 0;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      std::cout << "missing: " << root << "\n";
      continue;
    }
    ++existing;
    collect(root, files);
  }
  if (existing == 0) {
    if (skip_missing) {
      std::cout << "no corpus sources found, skipping\n";
      return kSkipStatus;
    }
    if (roots.empty()) return usage();
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  // The edition of each directory's crate, looked up once.
  std::unordered_map<std::string, syntax::Edition> editions;
  auto edition_of = [&](const std::string& file) {
    if (edition) return *edition;
    const std::string dir = fs::path(file).parent_path().string();
    auto it = editions.find(dir);
    if (it != editions.end()) return it->second;
    bool known = true;
    fs::path manifest;
    const syntax::Edition e =
        tools::edition_for_directory(dir.empty() ? "." : dir, known, &manifest);
    if (!known) std::cout << "note: " << manifest.string() << " names an unknown edition\n";
    editions.emplace(dir, e);
    return e;
  };

  size_t checked = 0, functions = 0, failures = 0;
  for (const std::string& file : files) {
    AllowEntry* excused = find_allowed(allow, file);
    size_t fn_count = 0;
    std::vector<std::string> messages = FileChecker(file, edition_of(file)).run(fn_count);
    if (excused) {
      excused->used = true;
      std::cout << "excused: " << file << ": " << excused->reason
                << (messages.empty() ? " (now passes)" : "") << "\n";
      continue;
    }
    ++checked;
    functions += fn_count;
    failures += messages.size();
    for (const std::string& m : messages) std::cout << m << "\n";
  }
  for (const AllowEntry& e : allow) {
    if (!e.used) std::cout << "note: allowlist entry matched no file: " << e.suffix << "\n";
  }
  std::cout << "files: " << checked << ", functions: " << functions << ", failures: " << failures
            << "\n";
  return failures == 0 ? 0 : 1;
}
