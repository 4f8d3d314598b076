// Functions that only build and return a future (an async block, a boxed and
// pinned async block, or a boxed call of an async function declared in the
// body): the future is what gets instrumented, not its construction.
#pragma once

#include <optional>
#include <string_view>

#include "attr/args.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace lantern::expand {

class AsyncInfo {
 public:
  // The recognised shape of a strictly parsed ItemFn, or nothing. No shape is
  // recognised yet, so every function takes the ordinary rewriting.
  static std::optional<AsyncInfo> from_fn(const syntax::SyntaxNode& item_fn);

  // The outer function re-emitted with the future instrumented.
  syntax::TokenStream gen_async(attr::InstrumentArgs args, std::string_view fn_name) &&;

 private:
  syntax::SyntaxNode item_fn_;
};

}  // namespace lantern::expand
