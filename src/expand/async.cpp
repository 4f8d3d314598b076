#include "expand/async.h"

#include <string>
#include <utility>
#include <vector>

#include "expand/block.h"
#include "expand/function.h"
#include "expand/params.h"
#include "lib/maybe_item_fn.h"
#include "syntax/builder.h"

namespace lantern::expand {

using attr::InstrumentArgs;
using syntax::NodeKind;
using syntax::Span;
using syntax::SyntaxNode;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

// The statements of a block, without its inner attributes.
std::vector<SyntaxNode> statements(const SyntaxNode& block) {
  std::vector<SyntaxNode> out;
  for (SyntaxNode& child : block.children()) {
    if (syntax::is_stmt_kind(child.kind())) out.push_back(std::move(child));
  }
  return out;
}

// The function item of an item statement declaring an `async fn`.
SyntaxNode async_fn_item(const SyntaxNode& stmt) {
  if (!stmt.is(NodeKind::StmtItem)) return SyntaxNode();
  SyntaxNode item = stmt.child(NodeKind::ItemFn);
  if (!item || !is_async_fn(item.child(NodeKind::Signature))) return SyntaxNode();
  return item;
}

// The first child expression, after any attributes: the expression of an
// expression statement, the callee of a call, the first argument in CallArgs.
SyntaxNode first_expr(const SyntaxNode& node) {
  return node.child_if(syntax::is_expr_kind);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A call whose callee is a path expression; the callee, else invalid.
SyntaxNode path_callee(const SyntaxNode& expr) {
  if (!expr.is(NodeKind::ExprCall)) return SyntaxNode();
  SyntaxNode callee = first_expr(expr);
  return callee.is(NodeKind::ExprPath) ? callee : SyntaxNode();
}

// The type `Self` stands for in the inner function: the first `_self`
// parameter whose type, after at most one reference, is a path type.
SelfType find_self_type(const SyntaxNode& inner_fn) {
  SyntaxNode params = inner_fn.child(NodeKind::Signature).child(NodeKind::ParamList);
  if (!params) return std::nullopt;
  for (const SyntaxNode& param : params.children()) {
    if (!param.is(NodeKind::Param)) continue;
    SyntaxNode pat = param.child_if(syntax::is_pattern_kind);
    if (!pat.is(NodeKind::PatIdent) || pat_ident_name(pat).text() != "_self") continue;
    SyntaxNode ty = param.child_if(syntax::is_type_kind);
    if (ty.is(NodeKind::TypeRef)) ty = ty.child_if(syntax::is_type_kind);
    if (ty.is(NodeKind::TypePath)) return ty;
  }
  return std::nullopt;
}

void append_children(TokenBuilder& out, const SyntaxNode& node, NodeKind kind) {
  for (const SyntaxNode& child : node.children()) {
    if (child.is(kind)) out.append(child.tokens());
  }
}

// A value the `err` or `ret` event cannot record is reported at
// `result_span`, the declared return type (the future's type).
TokenStream gen_async_block(const AsyncBlock& shape, const SyntaxNode& params, InstrumentArgs args,
                            std::string_view fn_name, Span result_span) {
  static const Template kPinned(
      "::std::boxed::Box::pin( $block_attributes async move { $instrumented_block } )");
  static const Template kBare("$block_attributes async move { $instrumented_block }");

  TokenBuilder attributes;
  append_children(attributes, shape.expr, NodeKind::Attribute);
  // A block substituted by a declarative macro (`async move $b`) is its
  // brace group: the invisible group around it means nothing to a block.
  TokenStream block = shape.expr.child(NodeKind::Block).tokens();
  if (block.first().is_group(syntax::Delimiter::None)) block = block.inner(block.first());
  // The code around the block is reported at it but resolves at the call
  // site, like the events that read what it binds: a block a declarative
  // macro wrote has the hygiene of that macro.
  const auto body = [&](TokenBuilder& b) { b.append(block); };
  TokenBuilder instrumented_block;
  gen_block_into(instrumented_block, body, block.first().span().resolved_at_call_site(), params,
                 true, std::move(args), fn_name, std::nullopt, result_span);
  const TokenStream instrumented = instrumented_block.finish();
  TokenBuilder b;
  b.quote(shape.pinned ? kPinned : kBare,
          {{"block_attributes", attributes.finish()}, {"instrumented_block", instrumented}});
  return b.finish();
}

}  // namespace

std::optional<AsyncInfo> AsyncInfo::from_fn(const SyntaxNode& item_fn) {
  SyntaxNode signature = item_fn.child(NodeKind::Signature);
  SyntaxNode block = item_fn.child(NodeKind::Block);
  if (!signature || !block || is_async_fn(signature)) return std::nullopt;
  const std::vector<SyntaxNode> stmts = statements(block);

  // Inner candidates: async functions declared anywhere in the body.
  std::vector<size_t> candidates;
  for (size_t i = 0; i < stmts.size(); ++i) {
    if (async_fn_item(stmts[i])) candidates.push_back(i);
  }

  // The last expression statement; `let`, item and macro statements after it
  // do not count.
  size_t last = stmts.size();
  for (size_t i = stmts.size(); i-- > 0;) {
    if (stmts[i].is(NodeKind::StmtExpr)) {
      last = i;
      break;
    }
  }
  if (last == stmts.size()) return std::nullopt;
  const SyntaxNode expr = first_expr(stmts[last]);

  if (expr.is(NodeKind::ExprAsync)) {
    return AsyncInfo(std::nullopt, AsyncBlock{expr, false}, stmts[last], last, item_fn);
  }

  // A plain text suffix test: what the path resolves to is not known here.
  SyntaxNode callee = path_callee(expr);
  if (!callee || !ends_with(path_to_string(callee), "Box::pin")) return std::nullopt;
  SyntaxNode arg = first_expr(expr.child(NodeKind::CallArgs));
  if (!arg) return std::nullopt;
  if (arg.is(NodeKind::ExprAsync)) {
    return AsyncInfo(std::nullopt, AsyncBlock{arg, true}, stmts[last], last, item_fn);
  }

  SyntaxNode inner_callee = path_callee(arg);
  if (!inner_callee) return std::nullopt;
  const std::string inner_name = path_to_string(inner_callee);
  for (size_t i : candidates) {
    SyntaxNode inner_fn = async_fn_item(stmts[i]);
    if (fn_ident(inner_fn.child(NodeKind::Signature)).text() != inner_name) continue;
    return AsyncInfo(find_self_type(inner_fn), InnerFunction{inner_fn}, stmts[i], i, item_fn);
  }
  return std::nullopt;
}

TokenStream AsyncInfo::gen_async(InstrumentArgs args, std::string_view fn_name) && {
  const SyntaxNode signature = item_fn_.child(NodeKind::Signature);
  const SyntaxNode block = item_fn_.child(NodeKind::Block);

  TokenStream replacement;
  if (const auto* async_block = std::get_if<AsyncBlock>(&shape_)) {
    const SyntaxNode return_type = signature.child(NodeKind::ReturnType);
    const Span result_span =
        return_type ? return_type.child_if(syntax::is_type_kind).span() : Span::call_site();
    replacement = gen_async_block(*async_block, signature.child(NodeKind::ParamList),
                                  std::move(args), fn_name, result_span);
  } else if (const auto* inner_fn = std::get_if<InnerFunction>(&shape_)) {
    const MaybeItemFn inner = MaybeItemFn::from_item_fn(inner_fn->item_fn);
    replacement = gen_function(inner.as_ref(), std::move(args), fn_name, self_type_);
  }

  // `$outer_attributes $visibility $signature { $inner_attributes $statements }`
  TokenBuilder out;
  append_children(out, item_fn_, NodeKind::Attribute);
  append_children(out, item_fn_, NodeKind::Visibility);
  append_signature(out, signature);
  out.open(syntax::Delimiter::Brace);
  append_children(out, block, NodeKind::Attribute);
  const std::vector<syntax::BlockStatement> stmts = syntax::block_statements(block);
  for (size_t i = 0; i < stmts.size(); ++i) {
    // The recognised statement is replaced by position: an identical
    // statement elsewhere in the body is a different future. The others
    // stand in a new body, so they are regrouped.
    if (i != replaced_position_) {
      syntax::append_regrouped(stmts[i], i + 1 < stmts.size() ? &stmts[i + 1] : nullptr, out);
      continue;
    }
    out.append(replacement);
    // A replaced expression statement keeps its own `;`: statements may
    // follow it, and without the `;` the body would not parse.
    if (replaced_stmt_.is(NodeKind::StmtExpr)) {
      if (TokenRef semi = replaced_stmt_.own_punct(';'); semi.valid()) out.append(semi);
    }
  }
  out.close();
  return out.finish();
}

}  // namespace lantern::expand
