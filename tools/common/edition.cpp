/*
 * Finds the Rust edition for lexing a source file, from a command-line option or from the
 * manifests above a directory. The manifest reader is a line scanner, not a full TOML parser: it
 * remembers the current table header and picks out the edition keys of two tables. The directory
 * search feeds it one `Cargo.toml` after another, walking towards the root, and turns the
 * resulting string into an edition only at the end.
 */
#include "edition.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace tools {

namespace {

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The string value of `"..."` or `'...'` at the start of `s`.
std::optional<std::string> string_value(std::string_view s) {
  if (s.size() < 2 || (s[0] != '"' && s[0] != '\'')) return std::nullopt;
  const size_t close = s.find(s[0], 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(s.substr(1, close - 1));
}

// A key with its optional quotes and the spaces around dots removed:
// `"edition" . workspace` reads `edition.workspace`.
std::string plain_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c != '"' && c != '\'' && c != ' ' && c != '\t') out += c;
  }
  return out;
}

}  // namespace

// A later matching key overwrites an earlier one, and lines without `=` are skipped.
ManifestEdition read_manifest_edition(std::string_view toml) {
  ManifestEdition found;
  std::string table;
  size_t pos = 0;
  while (pos < toml.size()) {
    size_t end = toml.find('\n', pos);
    if (end == std::string_view::npos) end = toml.size();
    // Trimming also drops the `\r` of CRLF line ends.
    const std::string_view line = trim(toml.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Cutting at the first `]` turns `[[bin]]` into `[bin`, which matches neither table below;
      // an unclosed header clears the name, so its keys are ignored.
      const size_t close = line.find(']');
      table =
          close == std::string_view::npos ? std::string() : plain_key(line.substr(1, close - 1));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = plain_key(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (table == "package" && key == "edition") {
      found.package = string_value(value);
      // `edition = { workspace = true }`
      if (!found.package && value.find("workspace") != std::string_view::npos) {
        found.inherits = true;
      }
    } else if (table == "package" && key == "edition.workspace") {
      // Comparing four characters lets a comment follow `true`.
      found.inherits = value.substr(0, 4) == "true";
    } else if (table == "workspace.package" && key == "edition") {
      found.workspace = string_value(value);
    }
  }
  return found;
}

syntax::Edition edition_for_directory(const std::filesystem::path& directory, bool& ok,
                                      std::filesystem::path* manifest) {
  namespace fs = std::filesystem;
  ok = true;
  std::error_code ec;
  fs::path dir = fs::absolute(directory, ec);
  if (ec) dir = directory;
  bool inheriting = false;
  std::optional<std::string> named;
  for (;;) {
    const fs::path candidate = dir / "Cargo.toml";
    std::ifstream in(candidate, std::ios::binary);
    if (in) {
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      const ManifestEdition m = read_manifest_edition(text);
      // The nearest manifest that opens settles the search unless it inherits; after that, only a
      // `[workspace.package]` edition counts, looked for in this same manifest first and then in
      // each parent.
      if (!inheriting) {
        if (manifest) *manifest = candidate;
        if (!m.inherits) {
          named = m.package;
          break;
        }
        inheriting = true;
        // A package may be its own workspace's root.
      }
      if (m.workspace) {
        named = m.workspace;
        break;
      }
    }
    // A root path is its own parent, so without this test the loop would not end.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  // Finding no edition is not an error: `ok` stays true.
  if (!named) return syntax::Edition::E2015;
  if (auto edition = syntax::parse_edition(*named)) return *edition;
  ok = false;
  return syntax::Edition::E2021;
}

// An empty result has two meanings, told apart by `error`. It is left untouched for other
// arguments, so the caller must set it to false beforehand.
std::optional<syntax::Edition> edition_option(int argc, char** argv, int& i, bool& error) {
  const std::string_view arg = argv[i];
  std::string_view value;
  if (arg == "--edition") {
    if (i + 1 >= argc) {
      error = true;
      return std::nullopt;
    }
    // Moving `i` here keeps the caller's loop from reading the value as an argument of its own.
    value = argv[++i];
  } else if (arg.substr(0, 10) == "--edition=") {
    value = arg.substr(10);
  } else {
    return std::nullopt;
  }
  auto edition = syntax::parse_edition(value);
  error = !edition;
  return edition;
}

}  // namespace tools
