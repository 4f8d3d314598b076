#include "lib/maybe_item_fn.h"

#include <utility>
#include <vector>

#include "syntax/builder.h"
#include "syntax/grammar.h"
#include "syntax/walk.h"

namespace lantern {

using syntax::Delimiter;
using syntax::Expected;
using syntax::NodeKind;
using syntax::Parser;
using syntax::SyntaxNode;
using syntax::TokenRef;

bool is_inner_attribute(const SyntaxNode& attribute) {
  // `#` then `!` for an inner attribute, `#` then the bracket group for an
  // outer one.
  syntax::TokenStream tokens = attribute.tokens();
  auto it = tokens.begin();
  if (it == tokens.end()) return false;
  ++it;
  return it != tokens.end() && (*it).is_punct('!');
}

TokenRef fn_ident(const SyntaxNode& signature) {
  bool after_fn = false;
  for (size_t i = 0; i < signature.element_count(); ++i) {
    syntax::Element e = signature.element(i);
    if (e.kind != syntax::Element::Token) continue;
    TokenRef t = signature.token_at(e);
    if (after_fn && t.is_ident()) return t;
    if (t.is_ident("fn")) after_fn = true;
  }
  return TokenRef();
}

bool is_async_fn(const SyntaxNode& signature) {
  for (size_t i = 0; i < signature.element_count(); ++i) {
    syntax::Element e = signature.element(i);
    if (e.kind != syntax::Element::Token) continue;
    TokenRef t = signature.token_at(e);
    if (t.is_ident("fn")) return false;
    if (t.is_ident("async")) return true;
  }
  return false;
}

namespace {

// The brace group of a body: `group` itself, or the one inside it when the
// body is a block substituted by a declarative macro (`fn f() $b`).
TokenRef body_group(TokenRef group) {
  if (!group.is_group(Delimiter::None)) return group;
  return TokenRef(group.buffer(), group.index() + 1);
}

void add_attribute(MaybeItemFn& fn, SyntaxNode attribute) {
  if (is_inner_attribute(attribute)) {
    fn.inner_attributes.push_back(std::move(attribute));
  } else {
    fn.outer_attributes.push_back(std::move(attribute));
  }
}

}  // namespace

Expected<MaybeItemFn> MaybeItemFn::parse(Parser& p) {
  // The pieces are parsed as elements of one scratch node, so that their
  // nodes can be found as its children afterwards.
  Parser::Marker m = p.start();
  if (auto s = syntax::parse_outer_attributes(p); !s) return std::move(s).error();
  if (auto s = syntax::parse_visibility(p); !s) return std::move(s).error();
  if (auto s = syntax::parse_signature(p); !s) return std::move(s).error();
  // Only what stands between the signature and the body: inner attributes at
  // the start of the body stay part of the body's tokens.
  if (auto s = syntax::parse_inner_attributes(p); !s) return std::move(s).error();
  if (!p.peek_block()) return p.error("expected curly braces");
  TokenRef body = body_group(p.bump());
  SyntaxNode item = p.node(p.finish(m, NodeKind::Tokens));

  MaybeItemFn fn;
  bool before_signature = true;
  for (SyntaxNode& child : item.children()) {
    switch (child.kind()) {
      case NodeKind::Attribute:
        if (before_signature) {
          fn.outer_attributes.push_back(std::move(child));
        } else {
          fn.inner_attributes.push_back(std::move(child));
        }
        break;
      case NodeKind::Visibility:
        fn.visibility = std::move(child);
        break;
      case NodeKind::Signature:
        fn.signature = std::move(child);
        before_signature = false;
        break;
      default:
        break;
    }
  }
  fn.body_braces = BodyBraces{body};
  fn.body_tokens = p.input().inner(body);
  return fn;
}

MaybeItemFn MaybeItemFn::from_item_fn(SyntaxNode item_fn) {
  MaybeItemFn fn;
  SyntaxNode block;
  for (SyntaxNode& child : item_fn.children()) {
    switch (child.kind()) {
      case NodeKind::Attribute:
        add_attribute(fn, std::move(child));
        break;
      case NodeKind::Visibility:
        fn.visibility = std::move(child);
        break;
      case NodeKind::Signature:
        fn.signature = std::move(child);
        break;
      case NodeKind::Block:
        block = std::move(child);
        break;
      default:
        break;
    }
  }
  if (!block) return fn;

  fn.body_braces = BodyBraces{body_group(block.tokens().first())};
  bool attributes_in_body = false;
  for (SyntaxNode& child : block.children()) {
    if (!child.is(NodeKind::Attribute)) continue;
    add_attribute(fn, std::move(child));
    attributes_in_body = true;
  }
  // Without its inner attributes the body goes back to the compiler as new
  // tokens, not as its own tree, so substituted fragments in it are
  // regrouped.
  if (attributes_in_body && syntax::has_invisible_group(block.tokens())) {
    syntax::TokenBuilder body;
    const std::vector<syntax::BlockStatement> stmts = syntax::block_statements(block);
    for (size_t i = 0; i < stmts.size(); ++i) {
      syntax::append_regrouped(stmts[i], i + 1 < stmts.size() ? &stmts[i + 1] : nullptr, body);
    }
    fn.body_tokens = body.finish();
    return fn;
  }
  const std::vector<syntax::TokenStream> stmts = syntax::block_statement_tokens(block);
  // Statements that follow one another without a gap are one range of the
  // item's tokens, taken as they are; otherwise they are copied together.
  bool one_range = !stmts.empty();
  for (size_t k = 1; k < stmts.size() && one_range; ++k) {
    one_range = stmts[k].buffer() == stmts[k - 1].buffer() &&
                stmts[k].begin_index() == stmts[k - 1].end_index();
  }
  if (one_range) {
    fn.body_tokens = stmts.front().range(stmts.front().begin_index(), stmts.back().end_index());
    return fn;
  }
  syntax::TokenBuilder body;
  for (const syntax::TokenStream& stmt : stmts) body.append(stmt);
  fn.body_tokens = body.finish();
  return fn;
}

MaybeItemFnView MaybeItemFn::as_ref() const {
  return MaybeItemFnView{outer_attributes, inner_attributes, visibility,
                         signature,        body_braces,      body_tokens};
}

}  // namespace lantern
