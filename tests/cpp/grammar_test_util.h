// Helpers shared by the grammar tests: parse a whole text with one grammar
// routine, with `(@ ...)` standing for an invisible group.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace grammar_test {

using Routine = syntax::Expected<syntax::NodeId> (*)(syntax::Parser&);

struct ParseResult {
  bool ok = false;
  syntax::TokenStream input;
  syntax::SyntaxNode node;
  std::string error;  // "LINE:COL: message" when !ok
};

// Turns every parenthesised group whose first token is `@` into an
// invisible group without the `@`, standing in for what a declarative macro
// hands over: `(@ 1 + 1)` is «1 + 1», `(@ pub)` is «pub».
inline syntax::TokenStream invisible_groups(const syntax::TokenStream& in) {
  const syntax::TokenBuffer& src = *in.buffer();
  auto out = std::make_shared<syntax::TokenBuffer>();
  out->text = src.text;
  const size_t n = src.tokens.size();
  std::vector<bool> marker(n, false);
  for (size_t i = 0; i + 1 < n; ++i) {
    const syntax::Token& t = src.tokens[i];
    const syntax::Token& next = src.tokens[i + 1];
    marker[i + 1] = t.kind == syntax::TokenKind::Group &&
                    t.delimiter == syntax::Delimiter::Parenthesis && i + 1 < t.end &&
                    next.kind == syntax::TokenKind::Punct && next.punct == '@';
  }
  // removed[i]: markers among the first i tokens.
  std::vector<uint32_t> removed(n + 1, 0);
  for (size_t i = 0; i < n; ++i) removed[i + 1] = removed[i] + (marker[i] ? 1 : 0);
  for (size_t i = 0; i < n; ++i) {
    if (marker[i]) continue;
    syntax::Token t = src.tokens[i];
    if (i + 1 < n && marker[i + 1]) t.delimiter = syntax::Delimiter::None;
    t.end -= removed[t.end];
    out->tokens.push_back(t);
  }
  return syntax::TokenStream(out);
}

// Parses all of `text` with `routine`; tokens left over are an error.
inline ParseResult parse_with(Routine routine, std::string_view text) {
  ParseResult r;
  syntax::SourceMap map;
  auto lexed = syntax::lex(text, map);
  if (!lexed) {
    r.error = "lex error: " + lexed.error().message();
    return r;
  }
  r.input = invisible_groups(*lexed);
  syntax::Parser p(r.input);
  auto id = routine(p);
  if (!id) {
    r.error = map.describe(id.error().span()) + ": " + id.error().message();
    return r;
  }
  if (!p.at_end()) {
    r.error = map.describe(p.current_span()) + ": left over";
    return r;
  }
  r.ok = true;
  r.node = p.node(*id);
  return r;
}

}  // namespace grammar_test
