// Tokens as readable Rust text without a formatter: statements, items,
// attributes and the entries of brace-delimited groups on lines of their
// own, indented by the braces (the short branches of an `if ... else`
// stay on one line), and spaces only where they read well.
// Lexing the text gives the same tokens back (joint punctuation included).
#pragma once

#include <string>

#include "syntax/token.h"

namespace tools {

// `stream` laid out as above; every line after the first starts with
// `indent` before the braces' own indentation (four spaces a level).
std::string layout(const syntax::TokenStream& stream, const std::string& indent = "");

}  // namespace tools
