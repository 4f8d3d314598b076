// The rewriting walk: an explicit stack of (node, next element) frames, so a
// tree a million levels deep costs heap, not native stack.
//
// Groups: an entered group is one element of some node, and its contents are
// later elements of that node or of its descendants. The walk re-opens such
// a group in the output when it meets its token and closes it when the
// emission reaches the group's end index: before anything that starts at or
// after that index is printed (or handed to the hook), and at the end of the
// walk.
#include "syntax/walk.h"

#include <cstdint>
#include <vector>

namespace syntax {

namespace {

class Walk {
 public:
  Walk(const SyntaxNode& root, Rewriter& r, TokenBuilder& out)
      : tree_(root.tree()), buffer_(*tree_->tokens()), r_(r), out_(out) {}

  void run(NodeId root) {
    enter(root, true);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Tree::NodeData& n = tree_->node(f.id);
      if (f.next == n.element_count) {
        frames_.pop_back();
        continue;
      }
      const Element e = tree_->element(n.element_begin + f.next++);
      const bool hooks = f.hooks;
      // `f` may dangle from here on: `enter` grows the stack.
      switch (e.kind) {
        case Element::Node:
          enter(e.index, hooks);
          break;
        case Element::OpaqueGroup:
          reach(e.index);
          out_.append(TokenRef(&buffer_, e.index));
          break;
        case Element::Token:
          token(e.index);
          break;
      }
    }
    while (!groups_.empty()) close_group();
  }

 private:
  struct Frame {
    NodeId id;
    uint32_t next;
    bool hooks;  // false inside a kept node that is walked only to regroup
  };

  // Meets a node: the hook decides; its elements are visited on `Descend`.
  // A kept node is copied as written, unless regrouping has work in it.
  void enter(NodeId id, bool hooks) {
    const Tree::NodeData& n = tree_->node(id);
    reach(n.token_begin);
    const Rewriter::Action action =
        hooks ? r_.visit_node(SyntaxNode(tree_, id), out_) : Rewriter::Action::Descend;
    switch (action) {
      case Rewriter::Action::Descend:
        frames_.push_back(Frame{id, 0, hooks});
        break;
      case Rewriter::Action::Keep: {
        const TokenStream kept(tree_->tokens(), n.token_begin, n.token_end);
        if (r_.regroups() && has_invisible_group(kept)) {
          frames_.push_back(Frame{id, 0, false});
        } else {
          out_.append(kept);
        }
        break;
      }
      case Rewriter::Action::Replaced:
        break;
    }
  }

  // A token of the innermost frame's node.
  void token(uint32_t index) {
    reach(index);
    TokenRef t(&buffer_, index);
    if (t.is_group()) {
      if (t.delimiter() == Delimiter::None && r_.regroups() && needs_parentheses()) {
        TokenBuilder::SpanScope at(out_, t.span().resolved_at_call_site());
        out_.open(Delimiter::Parenthesis);
      } else {
        out_.open_like(t);
      }
      groups_.push_back(t.end());
    } else if (!t.is_ident() || !frames_.back().hooks || !r_.visit_ident(t, out_)) {
      out_.append(t);
    }
  }

  // Whether the innermost frame's node, which owns an invisible group, is a
  // substituted construct that reads differently once the group is gone:
  // an expression below postfix precedence (`1 + 1`, `-5`, `a.b` before a
  // call), a trait object or `impl Trait` with its bounds (`&dyn A + B`), a
  // pattern that `&` or `@` would take apart (`mut x`, `a | b`, `1..=5`).
  // Literals, paths, delimited and block-like expressions read the same
  // without it, and some positions take no parentheses: const generic
  // arguments and the ends of range patterns.
  bool needs_parentheses() const {
    const SyntaxNode node(tree_, frames_.back().id);
    const NodeKind parent =
        frames_.size() > 1 ? tree_->node(frames_[frames_.size() - 2].id).kind : NodeKind::Tokens;
    switch (node.kind()) {
      case NodeKind::ExprGroup: {
        if (parent == NodeKind::GenericArgs || parent == NodeKind::ConstParam) return false;
        const SyntaxNode inner = node.child_if(is_expr_kind);
        if (!inner || is_block_like_kind(inner.kind())) return false;
        switch (inner.kind()) {
          case NodeKind::ExprLit:
          case NodeKind::ExprPath:
          case NodeKind::ExprParen:
          case NodeKind::ExprTuple:
          case NodeKind::ExprArray:
          case NodeKind::ExprRepeat:
          case NodeKind::ExprMacro:
          case NodeKind::ExprInfer:
          case NodeKind::ExprGroup:  // the inner group decides
            return false;
          default:
            return true;
        }
      }
      case NodeKind::TypeGroup: {
        const SyntaxNode inner = node.child_if(is_type_kind);
        return inner.is(NodeKind::TypeTraitObject) || inner.is(NodeKind::TypeImplTrait);
      }
      case NodeKind::PatGroup: {
        if (parent == NodeKind::PatRange) return false;
        const SyntaxNode inner = node.child_if(is_pattern_kind);
        if (inner.is(NodeKind::PatIdent)) return inner.tokens().tree_count() > 1;
        return inner.is(NodeKind::PatOr) || inner.is(NodeKind::PatRange) ||
               inner.is(NodeKind::PatBox);
      }
      default:
        return false;
    }
  }

  // Closes the groups that end at or before `index`.
  void reach(uint32_t index) {
    while (!groups_.empty() && groups_.back() <= index) close_group();
  }

  void close_group() {
    out_.close();
    groups_.pop_back();
  }

  const std::shared_ptr<const Tree>& tree_;
  const TokenBuffer& buffer_;
  Rewriter& r_;
  TokenBuilder& out_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> groups_;  // end indices of the groups re-opened
};

}  // namespace

bool has_invisible_group(const TokenStream& stream) {
  if (stream.empty()) return false;
  const TokenBuffer& b = *stream.buffer();
  for (uint32_t i = stream.begin_index(); i < stream.end_index(); ++i) {
    const Token& t = b.tokens[i];
    if (t.kind == TokenKind::Group && t.delimiter == Delimiter::None) return true;
  }
  return false;
}

void rewrite_into(const SyntaxNode& root, Rewriter& r, TokenBuilder& out) {
  if (!root.valid()) return;
  Walk(root, r, out).run(root.id());
}

TokenStream rewrite(const SyntaxNode& root, Rewriter& r) {
  TokenBuilder out;
  rewrite_into(root, r, out);
  return out.finish();
}

namespace {

class Regrouper : public Rewriter {
 public:
  bool regroups() const override { return true; }
};

}  // namespace

TokenStream regrouped(const SyntaxNode& node) {
  if (!node.valid()) return TokenStream();
  TokenStream tokens = node.tokens();
  if (!has_invisible_group(tokens)) return tokens;
  Regrouper r;
  return rewrite(node, r);
}

void append_regrouped(const SyntaxNode& node, TokenBuilder& out) {
  if (node.valid()) out.append(regrouped(node));
}

namespace {

// A `let` or macro statement substituted whole ends at the end of its group,
// without a `;` of its own; rebuilt, the compiler no longer sees that end.
bool ends_with_its_group(const BlockStatement& statement) {
  if (!statement.wrapper.valid() || statement.stmt.own_punct(';').valid()) return false;
  if (statement.stmt.is(NodeKind::StmtLet)) return true;
  return statement.stmt.is(NodeKind::StmtMacro) &&
         !statement.stmt.own_group().is_group(Delimiter::Brace);
}

// An expression statement substituted whole (the group is the expression's)
// that a statement follows without a `;`: it must be of type `()`, as the
// block's statements that end by themselves are.
bool is_substituted_unit_statement(const SyntaxNode& stmt) {
  if (!stmt.is(NodeKind::StmtExpr) || stmt.own_punct(';').valid()) return false;
  SyntaxNode expr = stmt.child_if(is_expr_kind);
  if (!expr.is(NodeKind::ExprGroup)) return false;
  while (expr.is(NodeKind::ExprGroup)) expr = expr.child_if(is_expr_kind);
  // A block-like expression, printed as it is, ends by itself.
  return !is_block_like_kind(expr.kind());
}

}  // namespace

void append_regrouped(const BlockStatement& statement, const BlockStatement* next,
                      TokenBuilder& out) {
  const bool semi_follows = next && next->stmt.is(NodeKind::StmtEmpty);
  // In braces, the expression keeps both its end and its type's check.
  const bool in_braces = next && !semi_follows && is_substituted_unit_statement(statement.stmt);
  if (in_braces) out.at(statement.stmt.span()).open(Delimiter::Brace);
  if (statement.wrapper.valid()) out.open_like(statement.wrapper);
  append_regrouped(statement.stmt, out);
  // The end is written out where a statement follows (a `let` is never a
  // tail, a macro at the end is the block's value), unless that statement
  // is the `;` written after the group.
  const bool needs_end = next || statement.stmt.is(NodeKind::StmtLet);
  if (ends_with_its_group(statement) && needs_end && !semi_follows) {
    out.at(statement.wrapper.span()).punct(';');
  }
  if (statement.wrapper.valid()) out.close();
  if (in_braces) out.close();
}

}  // namespace syntax
