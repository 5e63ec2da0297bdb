// Stands in for a driver library that keeps a block only in a global of its own, so the block is
// reachable only while the library is mapped, and loses another block that it never frees.
#include <cstdlib>

namespace {
void* g_table = nullptr;
void* volatile g_lost = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) int moxfake_driver_start() {
  // Grown like a table of the driver's: the only reference is g_table.
  void* grown = realloc(g_table, 128);
  if (!grown) return 0;
  g_table = grown;
  // Forgotten at once: nothing of the process refers to it any more.
  g_lost = malloc(64);
  g_lost = nullptr;
  return 1;
}
