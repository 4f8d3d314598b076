// Arbitrary bytes as Rust source text: the lexer, the printer and the output
// check over lexed tokens.
#include "fuzz_main.h"

LANTERN_FUZZ_TARGET(fuzz::check_lexer)
