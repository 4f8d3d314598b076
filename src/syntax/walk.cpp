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
    enter(root);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Tree::NodeData& n = tree_->node(f.id);
      if (f.next == n.element_count) {
        frames_.pop_back();
        continue;
      }
      const Element e = tree_->element(n.element_begin + f.next++);
      // `f` may dangle from here on: `enter` grows the stack.
      switch (e.kind) {
        case Element::Node:
          enter(e.index);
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
  };

  // Meets a node: the hook decides; its elements are visited on `Descend`.
  void enter(NodeId id) {
    const Tree::NodeData& n = tree_->node(id);
    reach(n.token_begin);
    switch (r_.visit_node(SyntaxNode(tree_, id), out_)) {
      case Rewriter::Action::Descend:
        frames_.push_back(Frame{id, 0});
        break;
      case Rewriter::Action::Keep:
        out_.append(TokenStream(tree_->tokens(), n.token_begin, n.token_end));
        break;
      case Rewriter::Action::Replaced:
        break;
    }
  }

  void token(uint32_t index) {
    reach(index);
    TokenRef t(&buffer_, index);
    if (t.is_group()) {
      out_.open_like(t);
      groups_.push_back(t.end());
    } else if (!t.is_ident() || !r_.visit_ident(t, out_)) {
      out_.append(t);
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

void rewrite_into(const SyntaxNode& root, Rewriter& r, TokenBuilder& out) {
  if (!root.valid()) return;
  Walk(root, r, out).run(root.id());
}

TokenStream rewrite(const SyntaxNode& root, Rewriter& r) {
  TokenBuilder out;
  rewrite_into(root, r, out);
  return out.finish();
}

}  // namespace syntax
