#include "expand/function.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expand/block.h"
#include "expand/span.h"
#include "syntax/builder.h"

namespace lantern::expand {

using attr::InstrumentArgs;
using syntax::Delimiter;
using syntax::NodeKind;
using syntax::Span;
using syntax::SyntaxNode;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

// About what the generated code around a body adds (without custom fields).
constexpr size_t kGeneratedTokens = 256;
constexpr size_t kGeneratedText = 2048;

// The never-run `return` that shows type inference the declared return type.
// It sets off no lint, so it needs no lint attribute (one that a crate forbids
// would be an error): no diverging `loop {}`, no binding of a unit value, no
// `_` type on a `let`. Every token it creates sits at `prelude_span`; the
// absolute paths also resolve as at the call site, so that they mean the same
// in every edition, while the rest stays the user's code for diagnostics
// (the compiler names the return type there, not the macro). Its binding
// lives only inside the `if let`, so no parameter or local of the user's
// can shadow it or be shadowed by it, and it needs no mixed-site name.
void emit_inference_prelude(TokenBuilder& b, const TokenStream& erased_return_type,
                            Span prelude_span) {
  static const Template kPrelude(
      "if let $some(__lantern_attr_fake_return) = $none {"
      "   return __lantern_attr_fake_return;"
      " }");
  static const Template kSome("::core::option::Option::Some");
  static const Template kNone("::core::option::Option::<$erased_return_type>::None");
  const auto some = [&](TokenBuilder& out) {
    TokenBuilder::SpanScope at(out, prelude_span.resolved_at_call_site());
    out.quote(kSome, {});
  };
  const auto none = [&](TokenBuilder& out) {
    TokenBuilder::SpanScope at(out, prelude_span.resolved_at_call_site());
    out.quote(kNone, {{"erased_return_type", erased_return_type}});
  };
  TokenBuilder::SpanScope at(b, prelude_span);
  b.quote(kPrelude, {{"some", some}, {"none", none}});
}

// `let _: ::core::marker::PhantomData<T>;` for each type parameter of the
// function, for an empty body only: clippy takes a generic function with an
// empty body for a bound check and leaves its unused type parameters alone,
// and the instrumented body is not empty. Naming them in the body is that
// same verdict; a body of the user's keeps whatever it says about them.
void emit_type_parameter_uses(TokenBuilder& b, const SyntaxNode& signature) {
  static const Template kUse("let _: ::core::marker::PhantomData<$param>;");
  const SyntaxNode generics = signature.child(NodeKind::GenericParams);
  if (!generics) return;
  for (const SyntaxNode& param : generics.children()) {
    if (!param.is(NodeKind::TypeParam)) continue;
    const TokenRef name = param.first_own_ident();
    if (!name.valid()) continue;
    const auto user_name = [&](TokenBuilder& out) { out.append(name); };
    TokenBuilder::SpanScope at(b, name.span().resolved_at_call_site());
    b.quote(kUse, {{"param", user_name}});
  }
}

// `!`, possibly inside a macro's invisible group: the function never
// returns, so there is no type to show inference (and `!` can be written
// nowhere else on stable), and no value for an event.
bool is_never_type(SyntaxNode ty) {
  while (ty && (ty.is(NodeKind::TypeGroup) || ty.is(NodeKind::TypeParen))) {
    ty = ty.child_if(syntax::is_type_kind);
  }
  return ty && ty.is(NodeKind::TypeNever);
}

TokenStream unit_type() {
  TokenBuilder b;
  b.open(Delimiter::Parenthesis);
  b.close();
  return b.finish();
}

// The signature's parts as the skeleton names them.
struct SignatureParts {
  TokenRef name;           // the identifier after `fn`
  SyntaxNode params;       // ParamList
  SyntaxNode return_type;  // ReturnType, or invalid
  bool is_async = false;
};

SignatureParts signature_parts(const SyntaxNode& signature) {
  SignatureParts parts;
  parts.is_async = is_async_fn(signature);
  parts.params = signature.child(NodeKind::ParamList);
  parts.return_type = signature.child(NodeKind::ReturnType);
  parts.name = fn_ident(signature);
  return parts;
}

// Whether a body may end in a value: it does not when it is empty or ends
// with `;`. (One that ends with an item has no value either, but is left
// alone.)
bool has_tail(const TokenStream& body) {
  TokenRef last;
  for (TokenRef tree : body) last = tree;
  return last.valid() && !last.is_punct(';');
}

// Calls `leaf` with every token of `stream` that is not a group, at any
// depth, without recursing, until it returns false.
template <typename Leaf>
void for_each_leaf(const TokenStream& stream, Leaf&& leaf) {
  std::vector<TokenStream> pending{stream};
  while (!pending.empty()) {
    const TokenStream part = pending.back();
    pending.pop_back();
    for (TokenRef tree : part) {
      if (tree.is_group()) {
        pending.push_back(part.inner(tree));
      } else if (!leaf(tree)) {
        return;
      }
    }
  }
}

// Whether a type names a future: an identifier ending in `Future`
// (`impl Future<..>`, `Pin<Box<dyn Future<..>>>`, `BoxFuture<..>`).
bool names_future(const TokenStream& ty) {
  constexpr std::string_view kFuture = "Future";
  bool found = false;
  for_each_leaf(ty, [&](TokenRef token) {
    const std::string_view text = token.is_ident() ? token.text() : std::string_view();
    found = text.size() >= kFuture.size() && text.substr(text.size() - kFuture.size()) == kFuture;
    return !found;
  });
  return found;
}

// `let _ = &$param;` for the parameter bindings, the last first, down to
// the first one the body names: as an identifier, or as a word inside a
// literal (a format string names a variable as `{name}`). The future that
// runs an `async fn`'s body then takes over those parameters, not just the
// ones the body uses, and drops them when the body is done, the last
// first; the ones before, which the body never names, stay with the
// function's own future and drop after them, as they would without the
// attribute (and are still reported unused). A parameter that may be
// configured away is left alone.
void emit_capture(TokenBuilder& b, const SyntaxNode& params, const SelfType& self_type,
                  const TokenStream& body) {
  static const Template kCapture("let _ = & $binding ;");
  const std::vector<ParamEntry> entries = param_entries(params, self_type);
  if (entries.empty()) return;
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = entries.size(); i > 0; --i) index[entries[i - 1].binding.first().text()] = i - 1;
  size_t first = entries.size();
  const auto named = [&](std::string_view word) {
    const auto found = index.find(word);
    if (found != index.end() && found->second < first) first = found->second;
    return first != 0;
  };
  const auto is_word = [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for_each_leaf(body, [&](TokenRef token) {
    if (token.is_ident()) return named(token.text());
    if (!token.is_literal()) return true;
    const std::string_view text = token.text();
    for (size_t i = 0; i < text.size();) {
      size_t end = i;
      while (end < text.size() && is_word(text[end])) ++end;
      if (end > i && !named(text.substr(i, end - i))) return false;
      i = end + 1;
    }
    return true;
  });
  for (size_t i = entries.size(); i > first; --i) {
    const ParamEntry& entry = entries[i - 1];
    if (!entry.conditional) b.quote(kCapture, {{"binding", entry.binding}});
  }
}

void append_all(TokenBuilder& b, const std::vector<SyntaxNode>& nodes) {
  for (const SyntaxNode& node : nodes) b.append(node.tokens());
}

}  // namespace

syntax::Rewriter::Action ImplTraitEraser::visit_node(const SyntaxNode& node, TokenBuilder& out) {
  switch (node.kind()) {
    case NodeKind::TypeImplTrait: {
      TokenBuilder::SpanScope at(out, node.span());
      out.ident("_");
      return Action::Replaced;
    }
    case NodeKind::Lifetime: {
      // A named lifetime in the body counts as a use of it: clippy would no
      // longer find it elidable.
      const TokenRef name = node.first_own_ident();
      if (!name.valid() || name.text() == "static" || name.text() == "_") return Action::Keep;
      TokenBuilder::SpanScope at(out, node.span());
      out.punct('\'', syntax::Spacing::Joint).ident("_");
      return Action::Replaced;
    }
    case NodeKind::TypeFn:
    case NodeKind::TypeBound:
      // Lifetimes bound here by `for<...>` keep their names.
      return node.child(NodeKind::ForLifetimes) ? Action::Keep : Action::Descend;
    case NodeKind::Label:
    case NodeKind::ExprBreak:
    case NodeKind::ExprContinue:
      // Labels, in a block of an array length.
      return Action::Keep;
    default:
      return Action::Descend;
  }
}

TokenStream erase_impl_trait(const SyntaxNode& ty) {
  ImplTraitEraser eraser;
  return syntax::rewrite(ty, eraser);
}

namespace {

class SignatureRegrouper : public syntax::Rewriter {
 public:
  Action visit_node(const SyntaxNode& node, TokenBuilder& out) override {
    if (!node.is(NodeKind::ParamList)) return Action::Descend;
    out.append(node.tokens());
    return Action::Replaced;
  }
  bool regroups() const override { return true; }
};

}  // namespace

void append_signature(TokenBuilder& out, const SyntaxNode& signature) {
  const TokenStream tokens = signature.tokens();
  if (!syntax::has_invisible_group(tokens)) {
    out.append(tokens);
    return;
  }
  SignatureRegrouper regrouper;
  syntax::rewrite_into(signature, regrouper, out);
}

TokenStream gen_function(MaybeItemFnView item, InstrumentArgs args, std::string_view fn_name,
                         const SelfType& self_type) {
  const TokenStream warnings = args.warnings();
  const SignatureParts sig = signature_parts(item.signature);

  TokenStream erased_return_type;
  Span prelude_span;
  bool diverges = false;
  if (sig.return_type) {
    SyntaxNode ty = sig.return_type.child_if(syntax::is_type_kind);
    diverges = is_never_type(ty);
    erased_return_type = erase_impl_trait(ty);
    prelude_span = ty.span();
  } else {
    erased_return_type = unit_type();
    prelude_span = sig.name.valid() ? sig.name.span() : Span::call_site();
  }

  const auto prelude = [&](TokenBuilder& b) {
    if (!diverges) emit_inference_prelude(b, erased_return_type, prelude_span);
  };
  if (diverges) {
    // Neither event could ever be emitted, and their code would not type.
    args.err.reset();
    args.ret.reset();
  }
  // `{ $inference_prelude { $body_tokens } }`, the prelude call-site, both
  // blocks at the spans of the user's braces: a block's span decides its
  // edition (whether the tail's temporaries drop before the block's locals),
  // and a body that ends without a value is reported where the function's
  // own would be (at the return type, or for an `async fn` at the braces)
  // when its block has the span of the function's braces. Inside the
  // closure of `err` and `ret` that report lands on the block itself; so
  // when the body has no tail there, the outer block takes the return
  // type's span and the body's block is a statement of it: a body that
  // does not diverge is then reported at the return type.
  //
  // A body of one expression on one line, as a block that is a block's
  // value, would be braces the compiler calls unnecessary (`unused_braces`):
  // call-site parentheses around it keep it from being that, and keep its
  // tokens as they came (a statement put inside would make them new code).
  const bool in_closure = !sig.is_async && (args.err || args.ret);
  const bool tail = has_tail(item.body_tokens);
  const bool tail_at_return_type = in_closure && sig.return_type && !tail;
  const auto body = [&](TokenBuilder& b) {
    syntax::CallSiteScope call_site(b);
    if (tail_at_return_type) {
      b.at(prelude_span).open(Delimiter::Brace).at(Span::call_site());
    } else {
      b.open_like(item.body_braces.group);
    }
    if (sig.is_async) emit_capture(b, sig.params, self_type, item.body_tokens);
    prelude(b);
    if (item.body_tokens.empty() && !sig.is_async) emit_type_parameter_uses(b, item.signature);
    if (tail) b.open(Delimiter::Parenthesis);
    b.open_like(item.body_braces.group).append(item.body_tokens).close();
    if (tail) b.close();
    if (tail_at_return_type) b.punct(';');
    b.close();
  };

  // `$outer_attributes $visibility $qualifiers fn $name $generics ( $params )
  // $return_type $where_clause { $inner_attributes $warnings $generated_body }`:
  // the signature's tokens are exactly the part from the qualifiers to the
  // where clause, printed with the user's spans (the parameter parentheses
  // included); the body braces take the spans of the user's.
  TokenBuilder out;
  // The item's tokens come through once, around them a few hundred of the
  // generated code's: one allocation where growth would double, and hold
  // the old buffer while copying, again and again.
  const syntax::TokenBuffer* item_buffer = item.body_tokens.buffer().get();
  out.reserve(item.signature.tokens().flat_size() + item.body_tokens.flat_size() + kGeneratedTokens,
              (item_buffer ? item_buffer->text.size() : 0) + kGeneratedText);
  append_all(out, item.outer_attributes);
  if (item.visibility) out.append(item.visibility.tokens());
  append_signature(out, item.signature);
  out.open_like(item.body_braces.group);
  append_all(out, item.inner_attributes);
  out.append(warnings);
  gen_block_into(out, body, Span::call_site(), sig.params, sig.is_async, std::move(args), fn_name,
                 self_type, sig.return_type ? prelude_span : Span::call_site(),
                 item.body_braces.group,
                 sig.is_async && sig.return_type && names_future(sig.return_type.tokens()));
  out.close();
  return out.finish();
}

}  // namespace lantern::expand
