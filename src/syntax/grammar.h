// The grammar of Rust, as stable rustc accepts it on editions 2015 to 2024,
// over token trees. One routine per construct, named after the Rust
// Reference; each parses at the parser's position, adds its node as an
// element of the node being built, and returns the node's id or the first
// error. Routines that descend into nested constructs hold a
// `Parser::DepthGuard`.
//
// A construct substituted by a declarative macro arrives inside an invisible
// group; wherever a type, pattern, expression, path, statement, item,
// visibility, lifetime or literal is expected, such a group is read as that
// construct (TypeGroup, PatGroup, ExprGroup, or the construct itself).
#pragma once

#include "syntax/error.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace syntax {

// ---- Attributes and visibility (grammar_items.cpp) ----

// One outer attribute `#[...]`.
Expected<NodeId> parse_outer_attribute(Parser& p);
// Zero or more outer / inner attributes, each added as an element.
Status parse_outer_attributes(Parser& p);
Status parse_inner_attributes(Parser& p);
bool peek_outer_attribute(const Parser& p);
bool peek_inner_attribute(const Parser& p);
// Always succeeds in building a node when nothing is written (inherited).
Expected<NodeId> parse_visibility(Parser& p);

// ---- Items (grammar_items.cpp) ----

// Inner attributes, then items to the end of the input.
Expected<NodeId> parse_file(Parser& p);
// One item with its outer attributes and visibility.
Expected<NodeId> parse_item(Parser& p);
// True when the next tokens (after attributes and visibility) start an item.
bool peek_item_start(const Parser& p);
// A function item (the macro's strict parse): outer attributes, visibility,
// signature and body block, statements parsed.
Expected<NodeId> parse_fn_item(Parser& p);
// The signature of a function, from the qualifiers to the where clause;
// fails with "expected `fn`" at the first token that cannot continue one.
// Both take a function wherever it may stand, so unnamed parameters too
// (`fn f(&self, u8)`, trait methods of edition 2015).
Expected<NodeId> parse_signature(Parser& p);
Expected<NodeId> parse_generic_params(Parser& p);
Expected<NodeId> parse_where_clause(Parser& p);

// ---- Paths and types (grammar_types.cpp) ----

enum class PathStyle {
  Type,        // generic arguments without `::` (`Vec<u8>`, `Fn(u8) -> u8`)
  Expression,  // generic arguments only after `::` (`Vec::<u8>::new`)
  Module,      // no generic arguments (`crate::a::b`, visibility paths, attributes)
};
Expected<NodeId> parse_path(Parser& p, PathStyle style);
Expected<NodeId> parse_type(Parser& p);
// A type without a top-level `+` (after `&`, `as`, in `impl` headers).
Expected<NodeId> parse_type_no_bounds(Parser& p);
// `<` ... `>`; a leading `::` (turbofish) is the caller's.
Expected<NodeId> parse_generic_args(Parser& p);
// `'a`, `'static`, `'_`.
Expected<NodeId> parse_lifetime(Parser& p);
// `TypeBound + ...` as elements of the open node: zero or more bounds, a
// trailing `+` allowed, `?Trait` accepted; stops at the first token that
// starts no bound.
Status parse_type_bounds(Parser& p);
// QSelf? Path as elements of the open node (`<T as Trait>::X`, `<T>::f`,
// `a::b`); returns the Path's id.
Expected<NodeId> parse_qualified_path(Parser& p, PathStyle style);
// `for<'a, 'b>` (ForLifetimes), as in higher-ranked bounds and where
// predicates.
Expected<NodeId> parse_for_lifetimes(Parser& p);

// ---- Patterns (grammar_patterns.cpp) ----

// A pattern with or-alternatives (`let`, `match` arms, closures when
// parenthesised), leading `|` allowed.
Expected<NodeId> parse_pattern(Parser& p);
// A pattern without top-level `|` (function and closure parameters).
Expected<NodeId> parse_pattern_no_top_alt(Parser& p);

// ---- Expressions and statements (grammar_exprs.cpp) ----

Expected<NodeId> parse_expr(Parser& p);
// An expression where a struct literal is not allowed at the top (the
// condition of `if`/`while`, the scrutinee of `match`, the iterator of `for`).
Expected<NodeId> parse_expr_no_struct(Parser& p);
// `{ inner attributes, statements }`.
Expected<NodeId> parse_block(Parser& p);
Expected<NodeId> parse_stmt(Parser& p);

}  // namespace syntax
