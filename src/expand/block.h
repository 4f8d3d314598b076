// The instrumented body: the function's own body run inside the span, either
// with the span entered (synchronous) or as a future instrumented with it
// (asynchronous), with the optional events for a returned error or value.
#pragma once

#include <string_view>

#include "attr/args.h"
#include "expand/span.h"
#include "syntax/builder.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace lantern::expand {

// `body` is one brace group built by the caller; it is emitted unchanged.
syntax::TokenStream gen_block(const syntax::TokenStream& body, const syntax::SyntaxNode& params,
                              bool async_context, attr::InstrumentArgs args,
                              std::string_view fn_name, const SelfType& self_type);

// The same, appended to `out` (whose span it leaves as it was), with the body
// written in place by `body`, which gives its tokens their spans; the code
// around it is built at `body_span`, the span of the body's braces. A value
// the `err` or `ret` event cannot record is reported at `result_span`. A
// block put around the body takes the spans of `braces` when given (the
// user's own body braces, so that the user's edition rules the block).
// `yields_future` says that the body's value may itself be a future.
void gen_block_into(syntax::TokenBuilder& out, syntax::Emitter body, syntax::Span body_span,
                    const syntax::SyntaxNode& params, bool async_context, attr::InstrumentArgs args,
                    std::string_view fn_name, const SelfType& self_type, syntax::Span result_span,
                    syntax::TokenRef braces = {}, bool yields_future = false);

// For a future the function builds and returns (the future, not the call,
// runs inside the span): the span is made by `span_out`, a statement for the
// start of the function's body, where every parameter is still there to be
// recorded, and `out` builds the future that takes the span over and runs
// the body inside it. So the future holds the span and none of the
// parameters it records.
void gen_future_into(syntax::TokenBuilder& span_out, syntax::TokenBuilder& out,
                     syntax::Emitter body, syntax::Span body_span, const syntax::SyntaxNode& params,
                     attr::InstrumentArgs args, std::string_view fn_name, syntax::Span result_span);

// `block` is a parsed Block, printed back with its own spans; templates built
// around it carry the span of its braces.
syntax::TokenStream gen_block(const syntax::SyntaxNode& block, const syntax::SyntaxNode& params,
                              bool async_context, attr::InstrumentArgs args,
                              std::string_view fn_name, const SelfType& self_type);

}  // namespace lantern::expand
