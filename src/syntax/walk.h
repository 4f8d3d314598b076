// Rewriting walks: a subtree printed to tokens, with a hook that may replace
// any node it meets (and decide whether to descend into it) and any
// identifier token. This is how the tree is "mutated": the result is the
// rewritten tree's tokens, the original tree is untouched. Opaque groups
// (macro bodies) are copied whole and never walked. The walk iterates with an
// explicit stack, so depth costs no native stack.
#pragma once

#include "syntax/builder.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

class Rewriter {
 public:
  enum class Action {
    Descend,   // visit the node's elements
    Keep,      // print the node's tokens unchanged, without visiting inside
    Replaced,  // the hook has appended the node's replacement to `out`
  };
  virtual ~Rewriter() = default;
  // Called for every node met, the root included.
  virtual Action visit_node(const SyntaxNode& /*node*/, TokenBuilder& /*out*/) {
    return Action::Descend;
  }
  // Called for every identifier token met outside opaque groups; returns true
  // after appending a replacement to `out`.
  virtual bool visit_ident(TokenRef /*ident*/, TokenBuilder& /*out*/) { return false; }
  // True for output the compiler builds anew: it looks through an invisible
  // group that it did not hand over itself, so a substituted expression,
  // type or pattern whose operators would bind differently without its
  // group is printed in parentheses instead (`$e * 2` with `$e = 1 + 1`),
  // kept nodes included. The parentheses are reported at the group and
  // resolve at the call site, which keeps `unused_parens` quiet.
  virtual bool regroups() const { return false; }
};

// True when the stream holds an invisible group at any depth: output that
// `regroups` leaves as it is when false.
bool has_invisible_group(const TokenStream& stream);

// Appends `root` rewritten by `r` to `out`.
void rewrite_into(const SyntaxNode& root, Rewriter& r, TokenBuilder& out);
TokenStream rewrite(const SyntaxNode& root, Rewriter& r);

// `node` printed for output the compiler builds anew, regrouped (see
// `Rewriter::regroups`): its own tokens, uncopied, when it holds no
// invisible group.
TokenStream regrouped(const SyntaxNode& node);
void append_regrouped(const SyntaxNode& node, TokenBuilder& out);
// A statement of a block the same way, inside its own invisible group when
// a declarative macro substituted it whole; `next` is the statement after it
// (null for the last), which tells whether a substituted `let` or macro
// statement needs the `;` its group stood for.
void append_regrouped(const BlockStatement& statement, const BlockStatement* next,
                      TokenBuilder& out);

}  // namespace syntax
