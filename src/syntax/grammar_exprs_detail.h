// What the expression grammar (grammar_exprs.cpp) and the statement grammar
// (grammar_stmts.cpp) share beyond grammar.h: the restrictions an expression
// is parsed under and the block-like classification of statements.
#pragma once

#include "syntax/error.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace syntax {
namespace exprs {

struct Restrictions {
  // No struct literal at the top (conditions, scrutinees, `for` iterators):
  // `if x == S {}` reads `S` as a path and `{}` as the block.
  bool no_struct = false;
  // Statement position: an expression that starts with a block-like
  // expression ends after it, so `match x {} - 1` is two statements; only
  // `.` and `?` may still follow it.
  bool stmt = false;
  // `let` is an operand (conditions of `if` and `while`, match guards).
  bool allow_let = false;
};

// An expression under the restrictions, from assignment precedence down.
Expected<NodeId> parse_expr_with(Parser& p, Restrictions r);

// An expression that ends a statement without `;` (`is_block_like_kind`),
// or such an expression substituted by a macro (an invisible group holding
// one).
bool is_block_like(const Parser& p, NodeId expr);

// Number of token trees the outer attributes at `n` take (`#` and a bracket
// group each), so that callers can look past them without parsing.
size_t skip_outer_attributes(const Parser& p, size_t n);

// Token trees of the simple path at `n` (`::`? IDENT (`::` IDENT)*), or 0.
size_t peek_simple_path(const Parser& p, size_t n);

// `try!(...)` at `n`: the macro of edition 2015, where `try` is no keyword.
bool peek_try_macro(const Parser& p, size_t n);

// The path of a macro invocation (`try` of `try!` included).
Expected<NodeId> parse_macro_path(Parser& p);

// Error for a missing identifier, naming a keyword found instead.
Error identifier_error(const Parser& p);

}  // namespace exprs
}  // namespace syntax
