// Token tests that the path/type grammar (grammar_types.cpp) and the pattern
// grammar (grammar_patterns.cpp) share beyond grammar.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/parser.h"

namespace syntax {
namespace types {

inline bool is_path_keyword(std::string_view t) {
  return t == "self" || t == "super" || t == "crate" || t == "Self";
}

// An identifier that may name a path segment. Keywords of later editions
// are ordinary names before them (`Rng::gen`, `try::x`).
inline bool peek_segment_ident(const Parser& p, size_t n = 0) {
  TokenRef t = p.peek(n);
  return t.is_ident() && (p.peek_name(n) || is_path_keyword(t.text()));
}

// An identifier that may name a binding: not a keyword (raw identifiers and
// keywords of later editions included).
inline bool peek_binding_ident(const Parser& p, size_t n = 0) {
  return p.peek_name(n);
}

// "expected identifier", naming the keyword found instead, if any.
inline Error identifier_error(const Parser& p) {
  TokenRef t = p.peek();
  if (t.is_ident() && is_keyword(t.text())) {
    return p.error("expected identifier, found keyword `" + std::string(t.text()) + "`");
  }
  return p.error("expected identifier");
}

// `:` that is not the start of `::`.
inline bool peek_single_colon(const Parser& p, size_t n = 0) {
  return p.peek_punct(':', n) && !p.peek_op("::", n);
}

// A token that can begin a path, qualified or not.
inline bool peek_path_start(const Parser& p, size_t n = 0) {
  return p.peek_op("::", n) || p.peek_punct('<', n) || peek_segment_ident(p, n);
}

// The first token inside the invisible group at `n` (invalid when there is
// no such group or it is empty).
inline TokenRef first_in_group(const Parser& p, size_t n) {
  TokenRef g = p.peek(n);
  if (!g.is_group(Delimiter::None) || g.index() + 1 >= g.end()) return TokenRef();
  return TokenRef(g.buffer(), g.index() + 1);
}

}  // namespace types
}  // namespace syntax
