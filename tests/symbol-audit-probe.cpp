// Not part of the core: a library that does what the core must never do, so
// that core_symbol_audit_rejects shows the audit fails on it.
#include <cstdio>
#include <cstdlib>
#include <thread>

int probe_forbidden_calls() {
  std::FILE* f = std::fopen("x", "r");
  if (f != nullptr) std::fclose(f);
  std::thread t([] {});
  t.join();
  return std::getenv("HOME") != nullptr ? 1 : 0;
}
