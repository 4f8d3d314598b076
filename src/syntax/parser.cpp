/*
 * Walks a flat token buffer with one cursor and a stack of open group scopes, and builds the
 * syntax tree from the leaves up. Consumed tokens collect on a scratch stack; finishing a node
 * takes what was pushed since its marker and leaves the node in its place, so the enclosing node
 * picks it up as a child. Rewinding resets the cursor and cuts both stacks back. Lookahead sits on
 * top, remembering each failed test so that one error can list the alternatives.
 */
#include "syntax/parser.h"

#include <cstdint>

namespace syntax {

Parser::Parser(TokenStream input)
    : input_(std::move(input)),
      buffer_(input_.buffer().get()),
      tree_(std::make_shared<Tree>(input_.buffer())),
      pos_(input_.begin_index()) {
  // The bottom scope spans the whole input and belongs to no group, which UINT32_MAX marks.
  // Running out of input here is reported at the call site.
  scopes_.push_back(Scope{input_.end_index(), Span::call_site(), UINT32_MAX});
  // A parse of real code makes about two and a half nodes and under four
  // elements per token: reserved once instead of grown step by step.
  tree_->reserve(input_.flat_size() * 5 / 2, input_.flat_size() * 4);
  scratch_.reserve(64);
}

// Steps by `end`, so a group counts as one token: with a group at 4 whose `end` is 8, peek(1) from
// 4 looks at 8. It stops at the current scope's end and then gives an empty TokenRef.
TokenRef Parser::peek(size_t n) const {
  uint32_t i = pos_;
  const uint32_t end = scope().end;
  while (i < end && n > 0) {
    i = buffer_->tokens[i].end;
    --n;
  }
  return i < end ? TokenRef(buffer_, i) : TokenRef();
}

// Jointness is checked between the characters but not after the last, so `<` also matches at the
// start of `<=`; test longer operators first.
bool Parser::peek_op(std::string_view op, size_t n) const {
  for (size_t k = 0; k < op.size(); ++k) {
    TokenRef t = peek(n + k);
    if (!t.is_punct(op[k])) return false;
    if (k + 1 < op.size() && !t.is_joint()) return false;
  }
  return true;
}

bool is_later_edition_keyword(TokenRef t) {
  return t.is_ident("async") || t.is_ident("await") || t.is_ident("dyn") || t.is_ident("try") ||
         t.is_ident("gen");
}

bool Parser::peek_lifetime(size_t n) const {
  TokenRef q = peek(n);
  return q.is_punct('\'') && q.is_joint() && peek(n + 1).is_ident();
}

bool Parser::peek_plain_ident(size_t n) const {
  TokenRef t = peek(n);
  return t.is_ident() && !is_keyword(t.text());
}

bool Parser::peek_name(size_t n) const {
  return peek_plain_ident(n) || is_later_edition_keyword(peek(n));
}

// Also accepts a brace group that is the sole content of an invisible group.
bool Parser::peek_block(size_t n) const {
  TokenRef t = peek(n);
  if (t.is_group(Delimiter::Brace)) return true;
  // An empty invisible group must stop here, since index + 1 would already lie outside it.
  if (!t.is_group(Delimiter::None) || t.index() + 1 >= t.end()) return false;
  TokenRef inner(buffer_, t.index() + 1);
  return inner.is_group(Delimiter::Brace) && inner.end() == t.end();
}

// A group is taken whole as one opaque element. At the end of the scope nothing is pushed or
// moved.
TokenRef Parser::bump() {
  if (at_end()) return TokenRef();
  TokenRef t(buffer_, pos_);
  scratch_.push_back(Element{t.is_group() ? Element::OpaqueGroup : Element::Token, pos_});
  pos_ = t.end();
  return t;
}

void Parser::bump_op(std::string_view op) {
  for (size_t k = 0; k < op.size(); ++k) bump();
}

Status Parser::enter_group(Delimiter d, std::string_view what) {
  if (!peek(0).is_group(d)) return error("expected " + std::string(what));
  enter_group();
  return Ok{};
}

// The cursor must be on a group. The group's own token goes to scratch, and its contents follow as
// elements of the same node.
void Parser::enter_group() {
  TokenRef g(buffer_, pos_);
  scratch_.push_back(Element{Element::Token, pos_});
  scopes_.push_back(Scope{g.end(), g.close_span(), pos_});
  pos_ += 1;
}

// On leftover tokens the scope stays open and the cursor stays put.
Status Parser::exit_group() {
  if (!at_end()) return error_at(TokenRef(buffer_, pos_), "unexpected token");
  pos_ = scope().end;
  scopes_.pop_back();
  return Ok{};
}

// Skipped tokens do not reach scratch; the first of them is returned so the caller can report it.
TokenRef Parser::exit_group_with_leftovers() {
  TokenRef leftover = at_end() ? TokenRef() : TokenRef(buffer_, pos_);
  pos_ = scope().end;
  scopes_.pop_back();
  return leftover;
}

void Parser::leave_seen_through() {
  while (scopes_.size() > 1 && scope().seen_through && at_end()) {
    pos_ = scope().end;
    scopes_.pop_back();
  }
}

// Loops because invisible groups may nest or be empty: an empty one is entered, then left on the
// next pass. The mark lets leave_seen_through close these scopes without an exit_group call.
void Parser::see_through_invisible() {
  for (;;) {
    leave_seen_through();
    if (!peek_group(Delimiter::None)) return;
    enter_group();
    scopes_.back().seen_through = true;
  }
}

TokenRef Parser::current_group() const {
  return scope().group == UINT32_MAX ? TokenRef() : TokenRef(buffer_, scope().group);
}

Span Parser::current_span() const {
  if (at_end()) return scope().end_span;
  TokenRef t(buffer_, pos_);
  return t.is_group() ? t.open_span() : t.span();
}

Error Parser::error(std::string_view message) const {
  if (at_end())
    return Error(scope().end_span, std::string("unexpected end of input, ").append(message));
  return error_at(TokenRef(buffer_, pos_), message);
}

Error Parser::error_at(TokenRef token, std::string_view message) {
  return Error(token.is_group() ? token.open_span() : token.span(), message);
}

// Only shortens the stacks, so scopes and scratch entries present at the checkpoint must still be
// there. Nodes added since then remain in the tree.
void Parser::rewind(const Checkpoint& c) {
  pos_ = c.pos;
  scopes_.resize(c.scope_count);
  scratch_.resize(c.scratch_size);
}

// With scratch [a, b, c] and a marker at 1, the node gets b and c and scratch becomes [a, node].
NodeId Parser::finish(Marker m, NodeKind kind) {
  const Element* elems = scratch_.data() + m.scratch_index;
  auto count = static_cast<uint32_t>(scratch_.size() - m.scratch_index);
  NodeId id = tree_->add_node(kind, m.token_begin, pos_, elems, count);
  scratch_.resize(m.scratch_index);
  scratch_.push_back(Element{Element::Node, id});
  return id;
}

// The completed node must be the last scratch entry; finishing this marker then makes it the first
// child of a new node.
Parser::Marker Parser::precede(NodeId completed) const {
  return Marker{scratch_.size() - 1, tree_->node(completed).token_begin};
}

NodeId Parser::retag(NodeId completed, NodeKind kind) {
  tree_->set_kind(completed, kind);
  return completed;
}

// Rebuilds the last completed node with the elements pushed since the marker put before its own:
// [x, a, N] with N = (p, q) and a marker at 1 becomes [x, N'] with N' = (a, p, q).
NodeId Parser::absorb(Marker m, NodeId completed) {
  const Tree::NodeData data = tree_->node(completed);
  // Copied first: the tree's element storage grows when the node is added.
  std::vector<Element> elems(scratch_.begin() + m.scratch_index, scratch_.end() - 1);
  for (uint32_t i = 0; i < data.element_count; ++i) {
    elems.push_back(tree_->element(data.element_begin + i));
  }
  NodeId id = tree_->add_node(data.kind, m.token_begin, data.token_end, elems.data(),
                              static_cast<uint32_t>(elems.size()));
  scratch_.resize(m.scratch_index);
  scratch_.push_back(Element{Element::Node, id});
  return id;
}

namespace {

std::string join_display(const std::vector<std::string>& tried) {
  if (tried.empty()) return "";
  if (tried.size() == 1) return "expected " + tried[0];
  if (tried.size() == 2) return "expected " + tried[0] + " or " + tried[1];
  std::string s = "expected one of: ";
  for (size_t i = 0; i < tried.size(); ++i) {
    if (i) s += ", ";
    s += tried[i];
  }
  return s;
}

}  // namespace

bool Lookahead::peek_keyword(std::string_view text) {
  return peek(p_.peek_ident(text), "`" + std::string(text) + "`");
}

bool Lookahead::peek_punct(char c) {
  return peek(p_.peek_punct(c), std::string("`") + c + "`");
}

bool Lookahead::peek_string_literal() {
  TokenRef t = p_.peek();
  return peek(t.is_literal() && (t.lit_kind() == LitKind::Str || t.lit_kind() == LitKind::RawStr),
              "string literal");
}

bool Lookahead::peek_integer_literal() {
  TokenRef t = p_.peek();
  return peek(t.is_literal() && t.lit_kind() == LitKind::Integer, "integer literal");
}

bool Lookahead::peek_ident() {
  return peek(p_.peek_plain_ident(), "identifier");
}

// Every test ends here, and only failures are recorded, in the order tried.
bool Lookahead::peek(bool matches, std::string_view display) {
  if (!matches) tried_.emplace_back(display);
  return matches;
}

Error Lookahead::error() const {
  if (tried_.empty()) {
    if (p_.at_end()) return Error(p_.current_span(), "unexpected end of input");
    return Parser::error_at(p_.peek(), "unexpected token");
  }
  // At the end of a scope this reads, for example, "unexpected end of input, expected `a` or `b`".
  return p_.error(join_display(tried_));
}

}  // namespace syntax
