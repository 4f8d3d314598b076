// The macro's entry: one `#[instrument(args)] item` expansion, from the
// attribute's argument tokens and the item's tokens to the tokens that
// replace the item. Every failure leaves as `compile_error!` tokens.
#pragma once

#include "syntax/error.h"
#include "syntax/token.h"

namespace lantern {

// Declared only: the C boundary, which includes this header, reads no
// arguments itself and so does without their header.
namespace attr {
struct InstrumentArgs;
}

syntax::TokenStream instrument(const syntax::TokenStream& args, const syntax::TokenStream& item);

// The item parsed under the complete grammar; fails only when that parse
// does.
syntax::Expected<syntax::TokenStream> instrument_precise(attr::InstrumentArgs args,
                                                         const syntax::TokenStream& item);

// The item parsed loosely, its body kept as tokens; a parse error comes back
// as error tokens.
syntax::TokenStream instrument_speculative(attr::InstrumentArgs args,
                                           const syntax::TokenStream& item);

// One `::core::compile_error! { "message" }` per message of `error`: the path
// and `!` at the message's begin span, the braces and literal at its end.
syntax::TokenStream error_tokens(const syntax::Error& error);

}  // namespace lantern
