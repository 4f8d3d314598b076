#include "expand/async.h"

#include <string>
#include <utility>
#include <vector>

#include "expand/block.h"
#include "expand/function.h"
#include "expand/params.h"
#include "lib/maybe_item_fn.h"
#include "syntax/builder.h"
#include "syntax/walk.h"

namespace lantern::expand {

using attr::InstrumentArgs;
using syntax::NodeKind;
using syntax::Span;
using syntax::SyntaxNode;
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

// The async block instrumented: `span_out` makes the span, for the start of
// the outer body, and the block that replaces the user's takes it over. A
// value the `err` or `ret` event cannot record is reported at
// `result_span`, the declared return type (the future's type).
TokenStream gen_async_block(TokenBuilder& span_out, const AsyncBlock& shape,
                            const SyntaxNode& params, InstrumentArgs args, std::string_view fn_name,
                            Span result_span) {
  TokenBuilder b;
  append_children(b, shape.expr, NodeKind::Attribute);
  // A block substituted by a declarative macro (`async move $b`) is its
  // brace group: the invisible group around it means nothing to a block.
  TokenStream block = shape.expr.child(NodeKind::Block).tokens();
  if (block.first().is_group(syntax::Delimiter::None)) block = block.inner(block.first());
  // The code around the block is reported at it but resolves at the call
  // site, like the events that read what it binds: a block a declarative
  // macro wrote has the hygiene of that macro.
  const auto body = [&](TokenBuilder& b) { b.append(block); };
  TokenBuilder instrumented_block;
  gen_future_into(span_out, instrumented_block, body, block.first().span().resolved_at_call_site(),
                  params, std::move(args), fn_name, result_span);
  // `async move { $instrumented_block }` at the user's block: what the
  // compiler says about the future (its type, an unused future) it says
  // there, as without the attribute.
  const TokenRef async_token = shape.expr.own_ident("async");
  const TokenRef move_token = shape.expr.own_ident("move");
  b.at(async_token.span()).ident("async");
  b.at((move_token.valid() ? move_token : async_token).span()).ident("move");
  b.open_like(block.first());
  b.append(instrumented_block.finish());
  b.close();
  return b.finish();
}

// Prints the statement that holds the async block with the block replaced:
// the call that pins it, its other arguments and its attributes are the
// user's, regrouped as the other statements of the body are.
class AsyncBlockReplacer : public syntax::Rewriter {
 public:
  AsyncBlockReplacer(const SyntaxNode& target, const TokenStream& replacement)
      : target_(target.id()), replacement_(replacement) {}

  Action visit_node(const SyntaxNode& node, TokenBuilder& out) override {
    if (node.id() != target_) return Action::Descend;
    out.append(replacement_);
    return Action::Replaced;
  }
  bool regroups() const override { return true; }

 private:
  syntax::NodeId target_;
  const TokenStream& replacement_;
};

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

  // The span of a returned async block is made when the function is called:
  // recorded there, the parameters stay the function's, as without the
  // attribute, instead of being moved into the future.
  TokenBuilder span_stmt;
  TokenStream replacement;
  const auto* async_block = std::get_if<AsyncBlock>(&shape_);
  if (async_block) {
    const SyntaxNode return_type = signature.child(NodeKind::ReturnType);
    const Span result_span =
        return_type ? return_type.child_if(syntax::is_type_kind).span() : Span::call_site();
    replacement = gen_async_block(span_stmt, *async_block, signature.child(NodeKind::ParamList),
                                  std::move(args), fn_name, result_span);
  } else if (const auto* inner_fn = std::get_if<InnerFunction>(&shape_)) {
    const MaybeItemFn inner = MaybeItemFn::from_item_fn(inner_fn->item_fn);
    replacement = gen_function(inner.as_ref(), std::move(args), fn_name, self_type_);
  }

  // `$outer_attributes $visibility $signature { $inner_attributes $span $statements }`
  TokenBuilder out;
  append_children(out, item_fn_, NodeKind::Attribute);
  append_children(out, item_fn_, NodeKind::Visibility);
  append_signature(out, signature);
  out.open(syntax::Delimiter::Brace);
  append_children(out, block, NodeKind::Attribute);
  out.append(span_stmt.finish());
  const std::vector<syntax::BlockStatement> stmts = syntax::block_statements(block);
  for (size_t i = 0; i < stmts.size(); ++i) {
    // The recognised statement is replaced by position: an identical
    // statement elsewhere in the body is a different future. The others
    // stand in a new body, so they are regrouped.
    if (i != replaced_position_) {
      syntax::append_regrouped(stmts[i], i + 1 < stmts.size() ? &stmts[i + 1] : nullptr, out);
      continue;
    }
    if (async_block) {
      // Only the block is replaced; the rest of its statement, its `;`
      // included, is the user's.
      if (stmts[i].wrapper.valid()) out.open_like(stmts[i].wrapper);
      AsyncBlockReplacer replacer(async_block->expr, replacement);
      syntax::rewrite_into(replaced_stmt_, replacer, out);
      if (stmts[i].wrapper.valid()) out.close();
      continue;
    }
    out.append(replacement);
  }
  out.close();
  return out.finish();
}

}  // namespace lantern::expand
