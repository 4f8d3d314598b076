// Token streams as text: the plain form for output and messages, and a
// debugging form that shows where every token came from.
#pragma once

#include <string>

#include "syntax/lexer.h"
#include "syntax/token.h"

namespace syntax {

// Tokens separated by single spaces (a group's delimiters included), except
// that a joint punctuation character is glued to the punctuation after it
// (`::`, `=>`) and the `'` of a lifetime to its name; an invisible group
// prints only its contents. Lexing the result gives the same tokens back.
std::string to_string(const TokenStream& stream);

// Every token followed by `@` and its span as `map` describes it
// ("LINE:COL" or "call-site"): `fn@1:1 f@1:4 (@1:5 )@1:6`. A group shows
// its opening and closing spans on its delimiters, and its whole span after
// a `~` when that one reads differently from the opening span. Joint
// punctuation is marked with a trailing `+` before the `@` (`:+@1:3`). An
// invisible group's delimiters print as `«` and `»`.
std::string to_debug_string(const TokenStream& stream, const SourceMap& map);

}  // namespace syntax
