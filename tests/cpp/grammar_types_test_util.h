// Helpers for the path, type and pattern grammar tests: parse a whole text
// with one routine and describe the outcome as one line, the debug tree or
// "LINE:COL: message", so a table row holds input and result side by side.
// Parenthesised groups starting with `@` stand for invisible groups, as in
// the expression tests (`(@ u8)` is «u8»).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace grammar_types_test {

using Routine = syntax::Expected<syntax::NodeId> (*)(syntax::Parser&);

// A copy of `in` where every parenthesised group whose first token is `@`
// is an invisible group without the `@`, as a declarative macro hands a
// substituted fragment over.
inline syntax::TokenStream invisible_groups(const syntax::TokenStream& in) {
  const auto& src = in.buffer()->tokens;
  auto out = std::make_shared<syntax::TokenBuffer>();
  out->text = in.buffer()->text;
  auto is_marker = [&](size_t i) {
    if (i == 0) return false;
    const syntax::Token& g = src[i - 1];
    return g.kind == syntax::TokenKind::Group && g.delimiter == syntax::Delimiter::Parenthesis &&
           g.end > i && src[i].kind == syntax::TokenKind::Punct && src[i].punct == '@';
  };
  // dropped[i]: markers among the first i tokens, to shift the group ends.
  std::vector<uint32_t> dropped(src.size() + 1, 0);
  for (size_t i = 0; i < src.size(); ++i) dropped[i + 1] = dropped[i] + (is_marker(i) ? 1 : 0);
  for (size_t i = 0; i < src.size(); ++i) {
    if (is_marker(i)) continue;
    syntax::Token t = src[i];
    if (i + 1 < src.size() && is_marker(i + 1)) t.delimiter = syntax::Delimiter::None;
    t.end -= dropped[t.end];
    out->tokens.push_back(t);
  }
  return syntax::TokenStream(out);
}

// Parses all of `text` with `routine`: the node, or "error LINE:COL:
// message". A parse must cover every token: the node's tokens printed back
// are the input.
struct Outcome {
  syntax::SyntaxNode node;
  std::string error;
};

inline Outcome run(Routine routine, std::string_view text) {
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (!lexed) return {{}, "lex error: " + lexed.error().message()};
  syntax::TokenStream input = invisible_groups(*lexed);
  syntax::Parser p(input);
  auto id = routine(p);
  if (!id) return {{}, "error " + map.describe(id.error().span()) + ": " + id.error().message()};
  if (!p.at_end()) return {{}, "error " + map.describe(p.current_span()) + ": left over"};
  syntax::SyntaxNode node = p.node(*id);
  if (!syntax::same_tokens(node.tokens(), input)) return {{}, "node does not cover the input"};
  return {node, ""};
}

// The debug tree, or the error.
inline std::string parse(Routine routine, std::string_view text) {
  Outcome o = run(routine, text);
  return o.node ? syntax::debug_tree(o.node) : o.error;
}

// "ok" or the error, for inputs too large to print.
inline std::string status(Routine routine, std::string_view text) {
  Outcome o = run(routine, text);
  return o.node ? "ok" : o.error;
}

// As `parse`, with single-identifier paths written as the identifier:
// `(TypePath (Path (PathSegment u8)))` is `u8`, also for PatPath.
inline std::string compact(Routine routine, std::string_view text) {
  static const std::regex one_segment(
      R"(\((?:TypePath|PatPath|ExprPath) \(Path \(PathSegment ([^() ]+)\)\)\))");
  return std::regex_replace(parse(routine, text), one_segment, "$1");
}

struct Case {
  const char* input;
  const char* expected;
};

}  // namespace grammar_types_test
