// Whole expansions: argument text, a NUL byte, item text; expanded twice
// through the C boundary.
#include "fuzz_main.h"

LANTERN_FUZZ_TARGET(fuzz::check_expansion)
