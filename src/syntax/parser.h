// The parse buffer: a cursor over a token stream that builds a syntax tree.
//
// The cursor reads one group level at a time. Entering a group pushes a scope
// whose end is the group's end; the position rule for errors uses the scope:
// an error at the current position carries the next token's span (a group's
// opening delimiter), or, with no token left, the prefix
// "unexpected end of input, " and the span of the enclosing group's closing
// delimiter (call-site at the top level).
//
// Tree building follows the tokens: `start()` opens a node, tokens consumed
// with `bump()` (and nodes finished) become its elements, `finish()` closes
// it. `precede()` opens a node around an already finished one (left operands
// of binary operators). Speculation is a checkpoint, a few integers, and
// `rewind()`; nodes built during an abandoned attempt stay unreferenced in the
// tree and cost nothing else.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

// Keywords of later editions only, identifiers before them: `async`,
// `await`, `dyn` and `try` (2018), `gen` (2024). The macro cannot see the
// crate's edition and the compiler has parsed the item under it already, so
// the grammar takes them as names wherever an earlier edition does, and as
// keywords where their keyword reading begins a construct.
bool is_later_edition_keyword(TokenRef t);

class Parser {
 public:
  // Grammar routines recurse once per nesting level of the input; beyond this
  // depth they fail with "nesting too deep" instead of growing the stack. The
  // macro then takes its loose path, which keeps a function body as tokens.
  // At the limit an optimised build uses under half a megabyte of stack, a
  // small share of what the compiler's thread has.
  static constexpr int kMaxDepth = 512;

  explicit Parser(TokenStream input);

  const TokenStream& input() const { return input_; }
  const std::shared_ptr<Tree>& tree() const { return tree_; }
  SyntaxNode node(NodeId id) const { return SyntaxNode(tree_, id); }

  // ---- Cursor -------------------------------------------------------------

  // No token left at the current group level.
  bool at_end() const { return pos_ >= scope().end; }
  // The n-th next token tree at this level; invalid past the end.
  TokenRef peek(size_t n = 0) const;
  bool peek_ident(std::string_view text, size_t n = 0) const { return peek(n).is_ident(text); }
  bool peek_punct(char c, size_t n = 0) const { return peek(n).is_punct(c); }
  bool peek_group(Delimiter d, size_t n = 0) const { return peek(n).is_group(d); }
  // Punctuation characters `op` at the next positions, each but the last
  // joint to the next (`::`, `->`, `..=`).
  bool peek_op(std::string_view op, size_t n = 0) const;
  // `'` joint followed by an identifier.
  bool peek_lifetime(size_t n = 0) const;
  // An identifier that is not a keyword (raw identifiers included).
  bool peek_plain_ident(size_t n = 0) const;
  // An identifier that names something in some edition: not a keyword, or a
  // keyword of later editions only (`is_later_edition_keyword`).
  bool peek_name(size_t n = 0) const;
  bool peek_literal(size_t n = 0) const { return peek(n).is_literal(); }
  // A block: a brace group, or an invisible group holding one and nothing
  // else (`$b:block`).
  bool peek_block(size_t n = 0) const;

  // Consumes the next token tree as an element of the open node; a group is
  // taken whole and opaque (its contents become no nodes).
  TokenRef bump();
  // Consumes `op.size()` punctuation characters.
  void bump_op(std::string_view op);

  // Expects the next token to be a group with delimiter `d` and enters it;
  // its contents are read next and belong to the open node. Fails with
  // "expected {what}" (position rule) when the next token is no such group.
  Status enter_group(Delimiter d, std::string_view what);
  // Enters the next token, which the caller has seen to be a group.
  void enter_group();
  // Leaves the current group. Tokens left in it fail with "unexpected token"
  // at the first of them, unless `allow_leftovers`, in which case the first
  // leftover token is returned (invalid when there is none) and skipped.
  Status exit_group();
  TokenRef exit_group_with_leftovers();
  // The group being read (invalid at the top level).
  TokenRef current_group() const;
  size_t group_depth() const { return scopes_.size() - 1; }

  // Where tokens are read rather than constructs (an argument list), the
  // invisible groups of substituted fragments (`$l:literal`, `$e:expr`,
  // `$m:meta`) are looked through: this leaves every group entered this way
  // that has been read to its end, then enters every invisible group at the
  // position. The groups so entered are elements of the open node; errors
  // inside them follow the position rule of the group around them.
  void see_through_invisible();
  // Only the leaving, before an expression, which takes an invisible group
  // at its start as a whole (ExprGroup).
  void leave_seen_through();

  // ---- Errors -------------------------------------------------------------

  // An error at the current position, by the position rule.
  Error error(std::string_view message) const;
  // An error at a given token (a group: its opening delimiter).
  static Error error_at(TokenRef token, std::string_view message);
  // The span an error at the current position would carry.
  Span current_span() const;

  // ---- Speculation --------------------------------------------------------

  struct Checkpoint {
    uint32_t pos;
    size_t scope_count;
    size_t scratch_size;
  };
  Checkpoint checkpoint() const { return {pos_, scopes_.size(), scratch_.size()}; }
  void rewind(const Checkpoint& c);

  // ---- Tree building ------------------------------------------------------

  struct Marker {
    size_t scratch_index;
    uint32_t token_begin;
  };
  Marker start() const { return {scratch_.size(), pos_}; }
  // Closes the node opened by `m`: every element added since becomes its
  // element. The new node is itself added as an element of the enclosing one.
  NodeId finish(Marker m, NodeKind kind);
  // Opens a node that begins with the finished node `completed` (which must
  // be the last element added).
  Marker precede(NodeId completed) const;
  // Turns the most recently finished node into a node of another kind with
  // the same elements (used when a parse turns out to be something else).
  NodeId retag(NodeId completed, NodeKind kind);
  // Rebuilds the finished node `completed` (the last element added) so that
  // it also takes, before its own elements, every element added since `m`
  // was started: outer attributes read before it was known which node they
  // belong to. Same kind; returns the new node's id.
  NodeId absorb(Marker m, NodeId completed);

  // ---- Depth --------------------------------------------------------------

  class DepthGuard {
   public:
    explicit DepthGuard(Parser& p) : p_(p) { ++p_.depth_; }
    ~DepthGuard() { --p_.depth_; }
    bool too_deep() const { return p_.depth_ > kMaxDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& p_;
  };
  Error too_deep_error() const { return error("nesting too deep"); }

 private:
  struct Scope {
    uint32_t end;               // index just past the scope's last token
    Span end_span;              // closing delimiter, or call-site at the top
    uint32_t group;             // the group token's index (UINT32_MAX at the top)
    bool seen_through = false;  // an invisible group entered by `see_through_invisible`
  };
  const Scope& scope() const { return scopes_.back(); }

  TokenStream input_;
  const TokenBuffer* buffer_;
  std::shared_ptr<Tree> tree_;
  uint32_t pos_;
  std::vector<Scope> scopes_;
  std::vector<Element> scratch_;
  int depth_ = 0;
};

// Tests the next token against an ordered list of alternatives without
// consuming anything, and builds the error listing what was tried:
// "unexpected token" (nothing tried), "expected A", "expected A or B",
// "expected one of: A, B, C", by the position rule.
class Lookahead {
 public:
  explicit Lookahead(const Parser& p) : p_(p) {}

  // The contextual keyword `text`; displayed "`text`".
  bool peek_keyword(std::string_view text);
  // The punctuation `c`; displayed "`c`".
  bool peek_punct(char c);
  bool peek_string_literal();   // "string literal" (raw strings included)
  bool peek_integer_literal();  // "integer literal"
  bool peek_ident();            // "identifier": not a keyword
  // A custom test with its display text.
  bool peek(bool matches, std::string_view display);

  Error error() const;

 private:
  const Parser& p_;
  std::vector<std::string> tried_;
};

}  // namespace syntax
