// The last check on the expansion before its tokens leave the core: whatever
// the generators produce, the bridge must be able to rebuild it with the
// compiler's token constructors, which panic on bad input. The C boundary
// turns a violation into the internal-error `compile_error!` instead of
// handing an invalid token over.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/token.h"

namespace lantern {

// What is wrong with `stream` as output of a call whose span table holds
// `span_count` handles, or nullptr when every token is well formed: group
// extents nest inside their parents, identifiers are identifier text (a raw
// one, spelled `r#name`, is none of `_`, `self`, `Self`, `super`, `crate`),
// punctuation uses the language's characters, literals classify as
// literals (one made from a value holds a well-formed string literal), texts
// are UTF-8 inside the buffer, and span handles are below `span_count`.
// Iterative: a stack of open group ends, no recursion on depth.
const char* check_output(const syntax::TokenStream& stream, uint32_t span_count);

// A range [begin, end) of buffer indices holding one whole token tree, or,
// when `contents_of` is set, all the contents of a group, the same as those
// of the input group whose span handle that is.
struct TreeRange {
  uint32_t begin;
  uint32_t end;
  uint32_t contents_of = 0;  // 0 (the call site) names no input group
};

// The same, passing over `unchanged`: trees and group contents of the input
// handed back as they came (so already tokens of the compiler's own), sorted
// and disjoint.
const char* check_output(const syntax::TokenStream& stream, uint32_t span_count,
                         const std::vector<TreeRange>& unchanged);

// The identifier rule above, for one token's text as the core spells it.
bool valid_output_ident(std::string_view text);

}  // namespace lantern
