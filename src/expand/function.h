// The rewritten function: the user's signature re-emitted with its spans and a
// new body holding the inner attributes, the argument warnings and the
// instrumented body, which starts with a never-run `return` of the declared
// return type so that type inference meets that type before the body.
#pragma once

#include <string_view>

#include "attr/args.h"
#include "expand/span.h"
#include "lib/maybe_item_fn.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/walk.h"

namespace lantern::expand {

syntax::TokenStream gen_function(MaybeItemFnView item, attr::InstrumentArgs args,
                                 std::string_view fn_name, const SelfType& self_type);

// Replaces every `impl Trait` type by `_` and every named lifetime but
// `'static` by `'_`, at the replaced token's span, at any depth (lifetimes
// bound by `for<...>` and labels excepted).
class ImplTraitEraser : public syntax::Rewriter {
 public:
  Action visit_node(const syntax::SyntaxNode& node, syntax::TokenBuilder& out) override;
  bool regroups() const override { return true; }
};

// The return type as the body may name it for inference: `ty` with every
// `impl Trait` replaced by `_` and its named lifetimes by `'_`; `ty` itself
// is left as it is.
syntax::TokenStream erase_impl_trait(const syntax::SyntaxNode& ty);

// Appends a Signature as written, regrouped where it holds invisible groups;
// its parameter list is copied as written, so that it goes back to the
// compiler as the compiler's own tree.
void append_signature(syntax::TokenBuilder& out, const syntax::SyntaxNode& signature);

}  // namespace lantern::expand
