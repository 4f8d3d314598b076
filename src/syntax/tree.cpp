/*
 * Stores a syntax tree in two flat arrays, one of node records and one of elements, and answers
 * queries on it through handles that hold a shared tree and an index. Building appends a node
 * together with its slice of the element array; the queries then scan that slice in source order,
 * and those looking for one element stop at the first match or return an invalid handle. Several
 * kind tests compare enum positions, so they depend on the declaration order in NodeKind. The two
 * block helpers share one statement walk, and the debug printer walks with its own stack.
 */
#include "syntax/tree.h"

namespace syntax {

namespace {

// Indexed by the numeric value of NodeKind, so the entries must follow its declaration order. The
// assertion below compares only the counts: a forgotten name stops the build, two swapped names do
// not.
const char* const kNodeKindNames[] = {
    "File",
    "Attribute",
    "Meta",
    "Visibility",
    "ItemFn",
    "ItemFnDecl",
    "Signature",
    "Abi",
    "ParamList",
    "Receiver",
    "Param",
    "Variadic",
    "ReturnType",
    "GenericParams",
    "LifetimeParam",
    "TypeParam",
    "ConstParam",
    "WhereClause",
    "WherePredicate",
    "TypeBound",
    "ForLifetimes",
    "Lifetime",
    "ItemStruct",
    "ItemEnum",
    "ItemUnion",
    "Variant",
    "FieldDef",
    "ItemTrait",
    "ItemTraitAlias",
    "ItemImpl",
    "ItemMod",
    "ItemUse",
    "UseTree",
    "ItemConst",
    "ItemStatic",
    "ItemType",
    "ItemExternCrate",
    "ItemForeignMod",
    "ItemMacro",
    "TraitItemFn",
    "ForeignItemFn",
    "AssocConst",
    "AssocType",
    "ForeignStatic",
    "ForeignType",
    "Path",
    "PathSegment",
    "GenericArgs",
    "ParenthesizedArgs",
    "AssocBinding",
    "AssocConstraint",
    "QSelf",
    "TypePath",
    "TypeRef",
    "TypePtr",
    "TypeArray",
    "TypeSlice",
    "TypeTuple",
    "TypeParen",
    "TypeGroup",
    "TypeFn",
    "BareFnArg",
    "TypeImplTrait",
    "TypeTraitObject",
    "TypeNever",
    "TypeInfer",
    "TypeMacro",
    "PatIdent",
    "PatRef",
    "PatTuple",
    "PatTupleStruct",
    "PatStruct",
    "PatField",
    "PatRest",
    "PatWild",
    "PatLit",
    "PatRange",
    "PatPath",
    "PatSlice",
    "PatOr",
    "PatParen",
    "PatGroup",
    "PatMacro",
    "PatConstBlock",
    "PatBox",
    "ExprArray",
    "ExprRepeat",
    "ExprAssign",
    "ExprCompoundAssign",
    "ExprAsync",
    "ExprAwait",
    "ExprBinary",
    "ExprBlock",
    "ExprUnsafe",
    "ExprConstBlock",
    "ExprBreak",
    "ExprContinue",
    "ExprCall",
    "CallArgs",
    "ExprMethodCall",
    "ExprCast",
    "ExprClosure",
    "ClosureParams",
    "ClosureParam",
    "ExprField",
    "ExprForLoop",
    "ExprGroup",
    "ExprIf",
    "ExprLet",
    "ExprIndex",
    "ExprInfer",
    "ExprLit",
    "ExprLoop",
    "ExprMacro",
    "ExprMatch",
    "MatchArm",
    "ExprParen",
    "ExprPath",
    "ExprRange",
    "ExprRawRef",
    "ExprRef",
    "ExprReturn",
    "ExprStruct",
    "FieldValue",
    "ExprTry",
    "ExprTryBlock",
    "ExprTuple",
    "ExprUnary",
    "ExprWhile",
    "ExprYield",
    "ExprBecome",
    "Label",
    "Block",
    "StmtLet",
    "StmtItem",
    "StmtExpr",
    "StmtMacro",
    "StmtEmpty",
    "Tokens",
};
static_assert(sizeof(kNodeKindNames) / sizeof(kNodeKindNames[0]) ==
                  static_cast<size_t>(NodeKind::kCount),
              "every node kind has a name");

// Both ends are inclusive and compared by enum value, so moving a kind in NodeKind can change the
// answer of the callers below.
bool in_range(NodeKind k, NodeKind first, NodeKind last) {
  return static_cast<uint16_t>(k) >= static_cast<uint16_t>(first) &&
         static_cast<uint16_t>(k) <= static_cast<uint16_t>(last);
}

}  // namespace

const char* node_kind_name(NodeKind kind) {
  auto i = static_cast<size_t>(kind);
  // The bound check makes kCount, or a value cast from beyond it, print as a question mark instead
  // of reading past the table.
  return i < static_cast<size_t>(NodeKind::kCount) ? kNodeKindNames[i] : "?";
}

bool is_type_kind(NodeKind k) {
  return in_range(k, NodeKind::TypePath, NodeKind::TypeMacro);
}
bool is_pattern_kind(NodeKind k) {
  return in_range(k, NodeKind::PatIdent, NodeKind::PatBox);
}
// The range also spans helper kinds that are parts of expressions, such as MatchArm between
// ExprMatch and ExprParen, and these are taken out by name. A new helper kind declared inside the
// range needs the same exclusion, or child_if(is_expr_kind) could return it as an operand.
bool is_expr_kind(NodeKind k) {
  return in_range(k, NodeKind::ExprArray, NodeKind::ExprBecome) && k != NodeKind::CallArgs &&
         k != NodeKind::ClosureParams && k != NodeKind::ClosureParam && k != NodeKind::MatchArm &&
         k != NodeKind::FieldValue;
}
// Listed one by one because parts such as Variant, FieldDef and UseTree sit among the items in the
// enum. Members of traits, impls and extern blocks with kinds of their own, such as AssocConst,
// give false.
bool is_item_kind(NodeKind k) {
  switch (k) {
    case NodeKind::ItemFn:
    case NodeKind::ItemFnDecl:
    case NodeKind::ItemStruct:
    case NodeKind::ItemEnum:
    case NodeKind::ItemUnion:
    case NodeKind::ItemTrait:
    case NodeKind::ItemTraitAlias:
    case NodeKind::ItemImpl:
    case NodeKind::ItemMod:
    case NodeKind::ItemUse:
    case NodeKind::ItemConst:
    case NodeKind::ItemStatic:
    case NodeKind::ItemType:
    case NodeKind::ItemExternCrate:
    case NodeKind::ItemForeignMod:
    case NodeKind::ItemMacro:
      return true;
    default:
      return false;
  }
}
bool is_stmt_kind(NodeKind k) {
  return in_range(k, NodeKind::StmtLet, NodeKind::StmtEmpty);
}
bool is_block_like_kind(NodeKind k) {
  switch (k) {
    case NodeKind::ExprBlock:
    case NodeKind::ExprUnsafe:
    case NodeKind::ExprConstBlock:
    case NodeKind::ExprIf:
    case NodeKind::ExprMatch:
    case NodeKind::ExprLoop:
    case NodeKind::ExprWhile:
    case NodeKind::ExprForLoop:
    case NodeKind::ExprTryBlock:
      return true;
    default:
      return false;
  }
}

// Elements refer to children by node id, so a child is normally added before its parent. The input
// array must not point into elements_, which may reallocate during the insert. With 3 nodes and 10
// elements stored, adding a node with 2 elements records element_begin 10 and returns id 3.
NodeId Tree::add_node(NodeKind kind, uint32_t token_begin, uint32_t token_end,
                      const Element* elements, uint32_t count) {
  auto element_begin = static_cast<uint32_t>(elements_.size());
  elements_.insert(elements_.end(), elements, elements + count);
  nodes_.push_back(NodeData{kind, token_begin, token_end, element_begin, count});
  return static_cast<NodeId>(nodes_.size() - 1);
}

TokenStream SyntaxNode::tokens() const {
  const auto& n = tree_->node(id_);
  return TokenStream(tree_->tokens(), n.token_begin, n.token_end);
}

Span SyntaxNode::span() const {
  const auto& n = tree_->node(id_);
  // An empty node, such as an inherited Visibility, still has a token_begin, but that index
  // belongs to whatever follows or lies past the buffer's end, so it must not be read.
  if (n.token_begin == n.token_end) return Span::call_site();
  return tree_->tokens()->tokens[n.token_begin].span;
}

Span SyntaxNode::last_span() const {
  const auto& n = tree_->node(id_);
  if (n.token_begin == n.token_end) return Span::call_site();
  // The last top-level token tree of the range.
  const auto& toks = tree_->tokens()->tokens;
  // Jumping by `end` skips a group's contents. With an identifier at 0 and a group at 1 that ends
  // at 4, `i` goes 0, 1, 4 and `last` stays 1, the group itself rather than a token inside it. The
  // loop needs each `end` to be greater than its own index.
  uint32_t i = n.token_begin, last = i;
  while (i < n.token_end) {
    last = i;
    i = toks[i].end;
  }
  return toks[last].span;
}

std::vector<SyntaxNode> SyntaxNode::children() const {
  std::vector<SyntaxNode> out;
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind == Element::Node) out.push_back(node_at(e));
  }
  return out;
}

SyntaxNode SyntaxNode::child(NodeKind kind) const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind == Element::Node && tree_->node(e.index).kind == kind) return node_at(e);
  }
  return SyntaxNode();
}

// Takes a plain function pointer, so the kind tests above can be passed directly but a capturing
// lambda cannot. For `a + b`, is_expr_kind yields the left operand.
SyntaxNode SyntaxNode::child_if(bool (*pred)(NodeKind)) const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind == Element::Node && pred(tree_->node(e.index).kind)) return node_at(e);
  }
  return SyntaxNode();
}

// Tokens owned by child nodes are not seen: the `pub` of an item belongs to its Visibility, so it
// must be looked up there.
TokenRef SyntaxNode::own_ident(std::string_view text) const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind != Element::Node && token_at(e).is_ident(text)) return token_at(e);
  }
  return TokenRef();
}

// Keywords count as identifiers here, so a Signature starting with `fn main` gives `fn`, not the
// name.
TokenRef SyntaxNode::first_own_ident() const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind != Element::Node && token_at(e).is_ident()) return token_at(e);
  }
  return TokenRef();
}

// Operators are stored one character per token, so '=' also matches the first half of a `=>`.
TokenRef SyntaxNode::own_punct(char c) const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind != Element::Node && token_at(e).is_punct(c)) return token_at(e);
  }
  return TokenRef();
}

// An invisible group counts too: for a Block substituted by a macro, it comes before the braces
// and is the one returned.
TokenRef SyntaxNode::own_group() const {
  for (size_t i = 0, n = element_count(); i < n; ++i) {
    Element e = element(i);
    if (e.kind != Element::Node && token_at(e).is_group()) return token_at(e);
  }
  return TokenRef();
}

}  // namespace syntax

namespace syntax {

namespace {

void append_token_text(std::string& out, TokenRef t) {
  switch (t.kind()) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      out += t.text();
      break;
    case TokenKind::Punct:
      out += t.punct();
      break;
    case TokenKind::Group: {
      // By `Delimiter`, in its order.
      static constexpr const char* kDelimiters[] = {"()", "{}", "[]", "\xC2\xABnone\xC2\xBB"};
      // A group prints as an empty pair, whether entered or opaque. The contents of an entered
      // group follow as later elements, so `(x)` gives `(ExprParen () (ExprPath (Path (PathSegment
      // x))))`.
      out += kDelimiters[static_cast<size_t>(t.delimiter())];
      break;
    }
  }
}

}  // namespace

std::string debug_tree(const SyntaxNode& root) {
  std::string out;
  if (!root.valid()) return out;
  struct Frame {
    SyntaxNode node;
    size_t next;
  };
  std::vector<Frame> stack;
  out += "(";
  out += node_kind_name(root.kind());
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node.element_count()) {
      out += ")";
      stack.pop_back();
      continue;
    }
    // `next` advances before a child is pushed, so the parent resumes after that child. The push
    // may reallocate the stack and leave `f` dangling, so `f` is not touched after it.
    Element e = f.node.element(f.next++);
    out += " ";
    if (e.kind == Element::Node) {
      SyntaxNode child = f.node.node_at(e);
      out += "(";
      out += node_kind_name(child.kind());
      stack.push_back({child, 0});
    } else {
      append_token_text(out, f.node.token_at(e));
    }
  }
  return out;
}

namespace {

// Calls `f(statement node, wrapper)` for the statements of a Block in order,
// `wrapper` the invisible group around a substituted one (else invalid).
template <typename F>
void for_each_statement(const SyntaxNode& block, F&& f) {
  bool inside_braces = false;
  TokenRef wrapper;  // the invisible group around the next statement
  for (size_t i = 0, n = block.element_count(); i < n; ++i) {
    const Element e = block.element(i);
    if (e.kind != Element::Node) {
      TokenRef t = block.token_at(e);
      // An invisible group met before the braces surrounds the whole Block, not a statement, and
      // is passed over. Only those after the brace token become wrappers.
      if (!inside_braces) {
        inside_braces = t.is_group(Delimiter::Brace);
      } else if (t.is_group(Delimiter::None)) {
        wrapper = t;
      }
      continue;
    }
    if (!is_stmt_kind(block.tree()->node(e.index).kind)) continue;
    f(e.index, wrapper);
    // A wrapper belongs to one statement; left set, it would also be reported for the next,
    // unwrapped one.
    wrapper = TokenRef();
  }
}

}  // namespace

std::vector<TokenStream> block_statement_tokens(const SyntaxNode& block) {
  std::vector<TokenStream> out;
  const TokenStream all = block.tokens();
  for_each_statement(block, [&](NodeId stmt, TokenRef wrapper) {
    const Tree::NodeData& d = block.tree()->node(stmt);
    // A wrapped statement's own range starts inside the invisible group, so the stream is taken
    // from the wrapper token to keep the group around it.
    out.push_back(wrapper.valid() ? all.single(wrapper) : all.range(d.token_begin, d.token_end));
  });
  return out;
}

// The wrapper refers to the token buffer through a raw pointer; the `stmt` handle beside it shares
// ownership of the tree and so keeps that buffer alive.
std::vector<BlockStatement> block_statements(const SyntaxNode& block) {
  std::vector<BlockStatement> out;
  for_each_statement(block, [&](NodeId stmt, TokenRef wrapper) {
    out.push_back(BlockStatement{SyntaxNode(block.tree(), stmt), wrapper});
  });
  return out;
}

}  // namespace syntax
