// The edition a source file is lexed by, as cargo would pick it: the
// `edition` of the nearest Cargo.toml above the file, through the
// workspace's `[workspace.package]` when the package inherits it, and 2015
// (the compiler's default) when the manifest names none or there is none.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "syntax/lexer.h"

namespace tools {

// What one manifest says about the edition.
struct ManifestEdition {
  bool inherits = false;                 // `edition.workspace = true`
  std::optional<std::string> package;    // `[package] edition = "..."`
  std::optional<std::string> workspace;  // `[workspace.package] edition = "..."`
};

ManifestEdition read_manifest_edition(std::string_view toml);

// The edition for a file in `directory`; false in `ok` when a manifest names
// an edition this lexer does not know (the edition then is 2021).
syntax::Edition edition_for_directory(const std::filesystem::path& directory, bool& ok,
                                      std::filesystem::path* manifest = nullptr);

// `--edition VALUE` or `--edition=VALUE` at argv[i] (advancing i past the
// value); nothing when argv[i] is another argument. `error` is set when the
// value is missing or unknown.
std::optional<syntax::Edition> edition_option(int argc, char** argv, int& i, bool& error);

}  // namespace tools
