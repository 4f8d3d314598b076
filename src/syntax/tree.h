// The syntax tree: a concrete tree over a token buffer.
//
// A node records its kind, the index range of the tokens it covers, and its
// elements in source order: child nodes and its own tokens (keywords,
// punctuation, identifiers, literals, and the group tokens whose delimiters it
// owns). Every token of the parsed range belongs to exactly one node, so a
// node's tokens are a contiguous range of the buffer and printing a node back
// is taking that range as a stream: the user's tokens with their spans, no
// copy. Groups appear as one element: an entered group (the parser read its
// contents, which are elements of the same node or of its children) or an
// opaque group (macro bodies, attribute arguments: contents kept as tokens,
// no nodes inside).
//
// Nodes live in one vector per tree and never change after they are built;
// "rewriting" a tree means printing it with replacements (see walk.h), so a
// parsed node can be shared freely: copying a handle is a deep copy in every
// observable way. Trees may be arbitrarily deep (a chain of a million binary
// operators is a million nested nodes): everything that walks them iterates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace syntax {

// Node kinds. The comment after a kind lists its elements in order; `?` marks
// an optional element, `*` a repeated one, tokens in backquotes. Kinds not
// listed with elements are read only through their tokens.
enum class NodeKind : uint16_t {
  // Whole input.
  File,  // Attribute* (inner) Item*

  // Attributes and visibility.
  Attribute,   // `#` `!`? [bracket group, entered]: Meta
  Meta,        // Path, then (opaque group | `=` Expr)?; `unsafe` (paren group, entered)
               //   around them for `#[unsafe(...)]`; `#[$m]` adds the invisible group first
  Visibility,  // nothing (inherited) | `pub` | `pub` (group: `crate`|`self`|`super`|`in` Path)
               //   (paren group entered; `$vis` adds the invisible group first)

  // Items. Every item starts with Attribute* (outer) and a Visibility.
  ItemFn,          // Attribute* Visibility Signature Block
  ItemFnDecl,      // Attribute* Visibility Signature `;`: a module, impl or block function
                   //   without a body, which rustc parses (an attribute macro on the
                   //   enclosing item may supply one) and refuses only afterwards
  Signature,       // `default`? `const`? `async`? (`unsafe`|`safe`)? Abi? `fn` IDENT
                   //   GenericParams? ParamList ReturnType? WhereClause?
  Abi,             // `extern` STRING-LITERAL?
  ParamList,       // (paren group, entered): (Receiver | Param | Variadic) separated by `,`
  Receiver,        // Attribute* (`&` Lifetime? )? `mut`? `self` (`:` Type)?
  Param,           // Attribute* Pattern `:` Type   (in trait items of edition 2015 also Type)
  Variadic,        // Attribute* (Pattern `:`)? `.` `.` `.`
  ReturnType,      // `-` `>` Type
  GenericParams,   // `<` (LifetimeParam | TypeParam | ConstParam) `,` ... `>`
  LifetimeParam,   // Attribute* Lifetime (`:` bounds)?
  TypeParam,       // Attribute* IDENT (`:` TypeBound...)? (`=` Type)?
  ConstParam,      // Attribute* `const` IDENT `:` Type (`=` Expr)?
  WhereClause,     // `where` WherePredicate `,` ...
  WherePredicate,  // (ForLifetimes? Type | Lifetime) `:` bounds
  TypeBound,       // `?`? ForLifetimes? Path | (paren group): `?`? ForLifetimes? Path
                   //   | Lifetime | `use` `<` (Lifetime | IDENT | `Self`) `,` ... `>`
  ForLifetimes,    // `for` `<` LifetimeParam ... `>`
  Lifetime,        // `'` (joint) IDENT   (inside the invisible groups of `$l:lifetime`, if any)
  // Entered groups of fields and of item bodies below hold their contents
  // as elements of the same node; `$i:item` adds its invisible group to the
  // item after the attributes.
  ItemStruct,      // Attribute* Visibility `struct` IDENT GenericParams?
                   //   ((paren group): FieldDef `,` ... WhereClause? `;`
                   //    | WhereClause? ((brace group): FieldDef `,` ... | `;`))
  ItemEnum,        // Attribute* Visibility `enum` IDENT GenericParams? WhereClause?
                   //   (brace group): Variant `,` ...
  ItemUnion,       // Attribute* Visibility `union` IDENT GenericParams? WhereClause?
                   //   (brace group): FieldDef `,` ...
  Variant,         // Attribute* Visibility IDENT ((brace group) | (paren group): FieldDef `,` ...)?
                   //   (`=` Expr)?
  FieldDef,        // Attribute* Visibility (IDENT `:`)? Type
  ItemTrait,       // Attribute* Visibility `unsafe`? `auto`? `trait` IDENT GenericParams?
                   //   (`:` TypeBound...)? WhereClause? (brace group): Attribute* (inner)
                   //   (TraitItemFn | AssocConst | AssocType | ItemMacro)*
  ItemTraitAlias,  // Attribute* Visibility `trait` IDENT GenericParams? `=` TypeBound...
                   //   WhereClause? `;`
  ItemImpl,        // Attribute* Visibility `default`? `unsafe`? `impl` GenericParams? `const`?
                   //   `!`? Type (`for` Type)? WhereClause? (brace group): Attribute* (inner)
                   //   (ItemFn | ItemFnDecl | AssocConst | AssocType | ItemMacro)*
  ItemMod,         // Attribute* Visibility `mod` IDENT (`;` | (brace group): Attribute* (inner)
                   //   Item*)
  ItemUse,         // Attribute* Visibility `use` UseTree `;`
  UseTree,         // Path (`as` (IDENT | `_`))? | (Path? `:` `:`)? (`*` | (brace group):
                   //   UseTree `,` ...)   (use paths: PathSegment = one identifier)
  ItemConst,       // Attribute* Visibility `const` (IDENT | `_`) `:` Type (`=` Expr)? `;`
  ItemStatic,      // Attribute* Visibility (`safe`|`unsafe`)? `static` `mut`? IDENT `:` Type
                   //   (`=` Expr)? `;`
  ItemType,        // Attribute* Visibility `type` IDENT GenericParams? (`:` TypeBound...)?
                   //   WhereClause? (`=` Type WhereClause?)? `;`
  ItemExternCrate,  // Attribute* Visibility `extern` `crate` (IDENT | `self`)
                    //   (`as` (IDENT | `_`))? `;`
  ItemForeignMod,   // Attribute* Visibility `unsafe`? Abi (brace group): Attribute* (inner)
                    //   (ForeignItemFn | ForeignStatic | ForeignType | ItemMacro)*
  ItemMacro,        // Attribute* Path `!` IDENT? opaque group `;`?  (macro_rules! included;
                    //   no Visibility)
  TraitItemFn,      // Attribute* Visibility? Signature (Block | `;`)   (Visibility only
                    //   when one is written)
  ForeignItemFn,    // Attribute* Visibility Signature (`;` | Block)
  AssocConst,       // as ItemConst, in traits and impls (`default` after the Visibility;
                    //   Visibility in traits only when written)
  AssocType,        // as ItemType, in traits and impls (likewise)
  ForeignStatic,    // as ItemStatic, in extern blocks
  ForeignType,      // as ItemType, in extern blocks

  // Paths.
  Path,               // (`:` `:`)? PathSegment (`:` `:` PathSegment)*   (a `$p:path` invisible
                      //   group is entered: its tokens are this node's own, segments included)
  PathSegment,        // IDENT (GenericArgs | ParenthesizedArgs)?   (`::<` in expressions)
  GenericArgs,        // `<` (Type | Lifetime | Expr | AssocBinding | AssocConstraint) `,` ... `>`
                      //   const arguments: ExprLit, ExprUnary (`-1`), ExprBlock, ExprGroup
  ParenthesizedArgs,  // (paren group): Type `,` ...  ReturnType?
  AssocBinding,       // IDENT GenericArgs? `=` Type
  AssocConstraint,    // IDENT GenericArgs? `:` bounds
  QSelf,              // `<` Type (`as` Path)? `>`   (followed by `::` and the rest of the path)

  // Types.
  TypePath,         // QSelf? Path
  TypeRef,          // `&` Lifetime? `mut`? Type
  TypePtr,          // `*` (`const`|`mut`) Type
  TypeArray,        // (bracket group): Type `;` Expr
  TypeSlice,        // (bracket group): Type
  TypeTuple,        // (paren group): Type `,` ...
  TypeParen,        // (paren group): Type
  TypeGroup,        // (invisible group): Type
  TypeFn,           // ForLifetimes? `unsafe`? Abi? `fn` (paren group): BareFnArg `,` ...
                    //   Variadic? ReturnType?
  BareFnArg,        // Attribute* ((IDENT | `_`) `:`)? Type
  TypeImplTrait,    // `impl` TypeBound (`+` TypeBound)*
  TypeTraitObject,  // `dyn`? TypeBound (`+` TypeBound)*
  TypeNever,        // `!`
  TypeInfer,        // `_`
  TypeMacro,        // Path `!` opaque group

  // Patterns.
  PatIdent,        // `ref`? `mut`? IDENT (`@` Pattern)?
  PatRef,          // `&` `mut`? Pattern
  PatTuple,        // (paren group): Pattern `,` ...
  PatTupleStruct,  // Path (paren group): Pattern `,` ...
  PatStruct,       // Path (brace group): PatField `,` ... PatRest?
  PatField,        // Attribute* (IDENT-or-INDEX `:` Pattern | Pattern)   the Pattern child is
                   //   the field's subpattern; shorthand `a`, `ref mut a` is a PatIdent
  PatRest,         // `.` `.`
  PatWild,         // `_`
  PatLit,          // `-`? LITERAL   (`true`/`false` included)
  PatRange,        // (PatLit|PatPath|PatGroup)? (`..`|`..=`|`...`) (PatLit|PatPath|PatGroup)?
  PatPath,         // QSelf? Path
  PatSlice,        // (bracket group): Pattern `,` ...
  PatOr,           // `|`? Pattern (`|` Pattern)*   (one Pattern only after a leading `|`)
  PatParen,        // (paren group): Pattern
  PatGroup,        // (invisible group): Pattern
  PatMacro,        // Path `!` opaque group
  PatConstBlock,   // `const` Block
  PatBox,          // `box` Pattern (nightly; accepted for completeness)

  // Expressions. Every expression may start with Attribute* (outer): outer
  // attributes belong to the prefix-level expression they precede, as in
  // rustc (the unary or borrow expression, else the outermost node of the
  // postfix chain: `#[a] x.f()` in the method call, `#[a] x + y` in `x`).
  ExprArray,           // (bracket group): Expr `,` ...
  ExprRepeat,          // (bracket group): Expr `;` Expr
  ExprAssign,          // Expr `=` Expr
  ExprCompoundAssign,  // Expr OP= Expr
  ExprAsync,           // Attribute* `async` `move`? Block
  ExprAwait,           // Expr `.` `await`
  ExprBinary,          // Expr OP Expr
  ExprBlock,           // Attribute* Label? Block
  ExprUnsafe,          // Attribute* `unsafe` Block
  ExprConstBlock,      // Attribute* `const` Block
  ExprBreak,           // `break` Lifetime? Expr?
  ExprContinue,        // `continue` Lifetime?
  ExprCall,            // Expr CallArgs
  CallArgs,            // (paren group): Expr `,` ...
  ExprMethodCall,      // Expr `.` IDENT (`:` `:` GenericArgs)? CallArgs
  ExprCast,            // Expr `as` Type
  ExprClosure,         // `static`? `async`? `move`? ClosureParams ReturnType? Expr
  ClosureParams,       // `|` ClosureParam `,` ... `|`   (or `|` `|`)
  ClosureParam,        // Attribute* Pattern (`:` Type)?
  ExprField,           // Expr `.` (IDENT | INTEGER | FLOAT)   FLOAT: `x.0.1` arrives as `x` `.`
                       //   `0.1`, one node whose member is the float literal (two indices)
  ExprForLoop,         // Label? `for` Pattern `in` Expr Block
  ExprGroup,           // (invisible group): Expr
  ExprIf,              // `if` Expr Block (`else` (ExprIf | ExprBlock))?
  ExprLet,             // `let` Pattern `=` Expr   (in conditions, let chains)
  ExprIndex,           // Expr (bracket group): Expr
  ExprInfer,           // `_`
  ExprLit,             // LITERAL (`true`/`false` included)
  ExprLoop,            // Label? `loop` Block
  ExprMacro,           // Path `!` opaque group
  ExprMatch,           // `match` Expr (brace group): Attribute* MatchArm*
  MatchArm,            // Attribute* Pattern (`if` Expr)? `=>` Expr `,`?
  ExprParen,           // (paren group): Expr
  ExprPath,            // QSelf? Path
  ExprRange,           // Expr? (`..` | `..=`) Expr?
  ExprRawRef,          // `&` `raw` (`const`|`mut`) Expr
  ExprRef,             // `&` `mut`? Expr
  ExprReturn,          // `return` Expr?
  ExprStruct,          // QSelf? Path (brace group): FieldValue `,` ... (`..` Expr?)?
  FieldValue,          // Attribute* (IDENT | INTEGER) (`:` Expr)?
  ExprTry,             // Expr `?`
  ExprTryBlock,        // `try` Block (nightly)
  ExprTuple,           // (paren group): Expr `,` ...
  ExprUnary,           // (`-` | `!` | `*`) Expr
  ExprWhile,           // Label? `while` Expr Block
  ExprYield,           // `yield` Expr? (nightly)
  ExprBecome,          // `become` Expr (nightly)
  Label,               // Lifetime `:`

  // Blocks and statements.
  Block,      // (invisible group, entered)? (brace group, entered): Attribute* (inner) Stmt*
              //   a statement substituted by a macro keeps its invisible group as a token
              //   element of the Block, before the statement node, and needs no `;`
  StmtLet,    // Attribute* `let` Pattern (`:` Type)? (`=` Expr (`else` Block)?)? `;`
  StmtItem,   // Item
  StmtExpr,   // Expr `;`?
  StmtMacro,  // Attribute* Path `!` opaque group `;`?
  StmtEmpty,  // `;`

  // Anything the parser keeps as raw tokens.
  Tokens,

  kCount,
};

const char* node_kind_name(NodeKind kind);
bool is_type_kind(NodeKind kind);
bool is_pattern_kind(NodeKind kind);
bool is_expr_kind(NodeKind kind);
bool is_item_kind(NodeKind kind);
bool is_stmt_kind(NodeKind kind);
// The expressions that end in a block and so stand as statements without
// `;`: blocks (labelled, `unsafe`, `const`), `if`, `match`, `loop`,
// `while`, `for`, `try` blocks.
bool is_block_like_kind(NodeKind kind);

using NodeId = uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

// One element of a node: a child node, or a token (by its buffer index).
struct Element {
  enum Kind : uint8_t { Node, Token, OpaqueGroup };
  Kind kind;
  uint32_t index;  // node id or token index
};

class Tree {
 public:
  struct NodeData {
    NodeKind kind;
    uint32_t token_begin;
    uint32_t token_end;
    uint32_t element_begin;
    uint32_t element_count;
  };

  explicit Tree(std::shared_ptr<const TokenBuffer> tokens) : tokens_(std::move(tokens)) {}

  const std::shared_ptr<const TokenBuffer>& tokens() const { return tokens_; }
  const NodeData& node(NodeId id) const { return nodes_[id]; }
  size_t node_count() const { return nodes_.size(); }
  const Element& element(uint32_t i) const { return elements_[i]; }

  // Building (the parser's use only).
  void reserve(size_t nodes, size_t elements) {
    nodes_.reserve(nodes);
    elements_.reserve(elements);
  }
  NodeId add_node(NodeKind kind, uint32_t token_begin, uint32_t token_end, const Element* elements,
                  uint32_t count);
  void set_kind(NodeId id, NodeKind kind) { nodes_[id].kind = kind; }

 private:
  std::shared_ptr<const TokenBuffer> tokens_;
  std::vector<NodeData> nodes_;
  std::vector<Element> elements_;
};

// A handle to one node of a shared tree. Cheap to copy; the tree lives as
// long as any handle to it.
class SyntaxNode {
 public:
  SyntaxNode() = default;
  SyntaxNode(std::shared_ptr<const Tree> tree, NodeId id) : tree_(std::move(tree)), id_(id) {}

  bool valid() const { return tree_ != nullptr && id_ != kNoNode; }
  explicit operator bool() const { return valid(); }
  NodeId id() const { return id_; }
  const std::shared_ptr<const Tree>& tree() const { return tree_; }
  NodeKind kind() const { return tree_->node(id_).kind; }
  bool is(NodeKind k) const { return valid() && kind() == k; }

  // The tokens the node covers, with their spans: the node printed back.
  TokenStream tokens() const;
  // The span of the node's first token (call-site for an empty node).
  Span span() const;
  // The span of its last token.
  Span last_span() const;
  bool empty() const { return tree_->node(id_).token_begin == tree_->node(id_).token_end; }

  size_t element_count() const { return tree_->node(id_).element_count; }
  Element element(size_t i) const { return tree_->element(tree_->node(id_).element_begin + i); }
  TokenRef token_at(const Element& e) const { return TokenRef(tree_->tokens().get(), e.index); }
  SyntaxNode node_at(const Element& e) const { return SyntaxNode(tree_, e.index); }

  // Child nodes in order.
  std::vector<SyntaxNode> children() const;
  // The first child node of the kind, or an invalid handle.
  SyntaxNode child(NodeKind kind) const;
  // The first child node satisfying `pred(NodeKind)`.
  SyntaxNode child_if(bool (*pred)(NodeKind)) const;
  // The first own token that is the identifier (keyword) `text`.
  TokenRef own_ident(std::string_view text) const;
  // The first own token that is an identifier.
  TokenRef first_own_ident() const;
  // The first own token that is the punctuation `c`.
  TokenRef own_punct(char c) const;
  // The first own group element (entered or opaque).
  TokenRef own_group() const;

  // Structural equality, spans ignored.
  bool same_as(const SyntaxNode& other) const { return same_tokens(tokens(), other.tokens()); }

 private:
  std::shared_ptr<const Tree> tree_;
  NodeId id_ = kNoNode;
};

}  // namespace syntax

namespace syntax {

// The node as an S-expression of kinds and own tokens, for tests and
// debugging: `(Param (PatIdent x) : (TypePath (Path (PathSegment u8))))`.
// A group element prints as its opening delimiter, contents following; an
// opaque group prints whole.
std::string debug_tree(const SyntaxNode& node);

// The statements of a Block in order, each with the invisible group around
// it when a declarative macro substituted it (else an invalid reference).
struct BlockStatement {
  SyntaxNode stmt;
  TokenRef wrapper;
};
std::vector<BlockStatement> block_statements(const SyntaxNode& block);

// The statements of a Block in order, each as the tokens that print it back;
// a statement substituted by a declarative macro keeps its invisible group.
std::vector<TokenStream> block_statement_tokens(const SyntaxNode& block);

}  // namespace syntax
