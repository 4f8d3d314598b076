// The function item as the rewriter reads it: attributes, visibility and
// signature parsed, the body as raw tokens. It comes from the loose parse
// (grammar applied up to the body, the body's content taken unread) or from a
// strictly parsed function item, whose statements are printed back to tokens;
// either way the rewriter sees one body form.
#pragma once

#include <vector>

#include "syntax/error.h"
#include "syntax/parser.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace lantern {

// The body's brace pair: the group token, in the buffer the item's nodes
// keep alive.
struct BodyBraces {
  syntax::TokenRef group;

  syntax::Span open() const { return group.open_span(); }
  syntax::Span close() const { return group.close_span(); }
  syntax::Span whole() const { return group.span(); }
};

struct MaybeItemFnView;

struct MaybeItemFn {
  std::vector<syntax::SyntaxNode> outer_attributes;  // `#[...]`, in source order
  std::vector<syntax::SyntaxNode> inner_attributes;  // `#![...]`, in source order
  syntax::SyntaxNode visibility;                     // empty node when inherited
  syntax::SyntaxNode signature;
  BodyBraces body_braces;
  syntax::TokenStream body_tokens;  // everything between the body's braces

  // Reads outer attributes, visibility, signature, inner attributes standing
  // before the body, and a brace-delimited body taken as raw tokens. Leaves
  // the parser after the body; the caller decides about what follows.
  static syntax::Expected<MaybeItemFn> parse(syntax::Parser& p);

  // From an ItemFn node (or a trait function with a body) parsed under the
  // complete grammar: the body's inner attributes join `inner_attributes`,
  // and its statements are printed into `body_tokens`.
  static MaybeItemFn from_item_fn(syntax::SyntaxNode item_fn);

  MaybeItemFnView as_ref() const;
};

// Read-only references to the fields of one MaybeItemFn, which must outlive
// the view. Passed by value.
struct MaybeItemFnView {
  const std::vector<syntax::SyntaxNode>& outer_attributes;
  const std::vector<syntax::SyntaxNode>& inner_attributes;
  const syntax::SyntaxNode& visibility;
  const syntax::SyntaxNode& signature;
  const BodyBraces& body_braces;
  const syntax::TokenStream& body_tokens;
};

// True for `#![...]`.
bool is_inner_attribute(const syntax::SyntaxNode& attribute);

// The function's identifier in a Signature: the identifier after `fn`.
syntax::TokenRef fn_ident(const syntax::SyntaxNode& signature);

// Whether a Signature carries the `async` qualifier: only the words before
// `fn` count, since the name of an edition 2015 `fn async()` is no qualifier.
bool is_async_fn(const syntax::SyntaxNode& signature);

}  // namespace lantern
