# core_symbol_audit: the core may call nothing that touches files, the
# network, processes, the environment or threads. The allowed set, with a
# reason per group, is tests/core-symbols.allowed.
find_program(LANTERN_CXXFILT NAMES c++filt llvm-cxxfilt)
if(NOT CMAKE_NM OR NOT LANTERN_CXXFILT)
  message(WARNING "nm or c++filt not found: core_symbol_audit is not run")
  return()
endif()

set(audit bash ${CMAKE_CURRENT_LIST_DIR}/symbol-audit.sh ${CMAKE_NM} ${LANTERN_CXXFILT})
set(allowed ${CMAKE_CURRENT_LIST_DIR}/core-symbols.allowed)
add_test(NAME core_symbol_audit COMMAND ${audit} $<TARGET_FILE:lantern_core> ${allowed})

# The audit itself: a library that opens a file, reads the environment and
# starts a thread must fail it.
add_library(symbol_audit_probe STATIC ${CMAKE_CURRENT_LIST_DIR}/symbol-audit-probe.cpp)
add_test(NAME core_symbol_audit_rejects
         COMMAND ${audit} $<TARGET_FILE:symbol_audit_probe> ${allowed})
set_tests_properties(core_symbol_audit_rejects PROPERTIES
                     PASS_REGULAR_EXPRESSION "outside the allowed set.*fopen.*")
