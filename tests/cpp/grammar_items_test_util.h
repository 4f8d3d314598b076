// Helpers for the item grammar tests: parse a whole text with one grammar
// routine and look at the tree or at the error with its position.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_test_util.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace grammar_items_test {

using grammar_test::invisible_groups;
using grammar_test::parse_with;
using grammar_test::ParseResult;
using grammar_test::Routine;

// The debug tree with single-identifier type and expression paths written
// as the identifier: `(TypePath (Path (PathSegment u8)))` is `u8`.
inline std::string compact_tree_of(Routine routine, std::string_view text) {
  ParseResult r = parse_with(routine, text);
  if (!r.ok) return "error " + r.error;
  static const std::regex path(R"(\((?:ExprPath|TypePath) \(Path \(PathSegment ([^() ]+)\)\)\))");
  return std::regex_replace(syntax::debug_tree(r.node), path, "$1");
}

// "LINE:COL: message" of the parse, or "parsed: TREE".
inline std::string error_of(Routine routine, std::string_view text) {
  ParseResult r = parse_with(routine, text);
  if (r.ok) return "parsed: " + syntax::debug_tree(r.node);
  return r.error;
}

}  // namespace grammar_items_test
