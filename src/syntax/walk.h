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
};

// Appends `root` rewritten by `r` to `out`.
void rewrite_into(const SyntaxNode& root, Rewriter& r, TokenBuilder& out);
TokenStream rewrite(const SyntaxNode& root, Rewriter& r);

}  // namespace syntax
