// The entry point every fuzz target shares: run the target's check on the
// input and abort with its message on a finding, so libFuzzer records the
// input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness.h"

#define LANTERN_FUZZ_TARGET(check)                                          \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    const std::string failure =                                             \
        check(std::string_view(reinterpret_cast<const char*>(data), size)); \
    if (!failure.empty()) {                                                 \
      std::fprintf(stderr, "lantern fuzz finding: %s\n", failure.c_str());  \
      std::abort();                                                         \
    }                                                                       \
    return 0;                                                               \
  }
