// Functions that only build and return a future (an async block, a boxed and
// pinned async block, or a boxed call of an async function declared in the
// body): the future is what gets instrumented, not its construction. The
// shape is recognised from the parsed item alone; no name is resolved.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "attr/args.h"
#include "expand/span.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace lantern::expand {

// The body ends with an async block, bare or as the first argument of a
// `…Box::pin(…)` call.
struct AsyncBlock {
  syntax::SyntaxNode expr;  // ExprAsync
  bool pinned = false;
};

// The body ends with `…Box::pin(inner(…))`, `inner` an async function the
// body declares.
struct InnerFunction {
  syntax::SyntaxNode item_fn;  // ItemFn
};

using AsyncShape = std::variant<AsyncBlock, InnerFunction>;

class AsyncInfo {
 public:
  // The recognised shape of a strictly parsed ItemFn, or nothing (the
  // function then takes the ordinary rewriting). An `async fn` never has one.
  static std::optional<AsyncInfo> from_fn(const syntax::SyntaxNode& item_fn);

  // The outer function re-emitted with the recognised future instrumented:
  // an async block replaced in its statement, the span it takes over made
  // before the body's first statement; an inner function replaced whole.
  // Everything else comes back as written, regrouped where a declarative
  // macro substituted it.
  syntax::TokenStream gen_async(attr::InstrumentArgs args, std::string_view fn_name) &&;

  // Only found on the inner-function shape, from its `_self` parameter.
  const SelfType& self_type() const { return self_type_; }
  const AsyncShape& shape() const { return shape_; }
  // The statement of the outer body that gets replaced, and its index among
  // the body's statements.
  const syntax::SyntaxNode& replaced_stmt() const { return replaced_stmt_; }
  size_t replaced_position() const { return replaced_position_; }
  const syntax::SyntaxNode& item_fn() const { return item_fn_; }

 private:
  AsyncInfo(SelfType self_type, AsyncShape shape, syntax::SyntaxNode replaced_stmt,
            size_t replaced_position, syntax::SyntaxNode item_fn)
      : self_type_(std::move(self_type)),
        shape_(std::move(shape)),
        replaced_stmt_(std::move(replaced_stmt)),
        replaced_position_(replaced_position),
        item_fn_(std::move(item_fn)) {}

  SelfType self_type_;
  AsyncShape shape_;
  syntax::SyntaxNode replaced_stmt_;
  size_t replaced_position_;
  syntax::SyntaxNode item_fn_;
};

}  // namespace lantern::expand
