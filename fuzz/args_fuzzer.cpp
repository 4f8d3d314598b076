// Arbitrary text between the attribute's parentheses: lexed, then parsed as
// `#[instrument(...)]` arguments and emitted.
#include "fuzz_main.h"

LANTERN_FUZZ_TARGET(fuzz::check_args)
