/* Prints the absolute path of the file the dynamic loader opens for a library name, so that a
 * configuration can name the real driver library (run it without the wrappers on
 * LD_LIBRARY_PATH).
 *   mox_find_lib libEGL.so.1      exit code 0 and the path, or 1 and the loader's message */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  struct link_map* map = NULL;
  char resolved[PATH_MAX];
  void* h;
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY-NAME\n", argv[0]);
    return 2;
  }
  h = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  if (dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !realpath(map->l_name, resolved)) {
    fprintf(stderr, "no file known for %s\n", argv[1]);
    return 1;
  }
  puts(resolved);
  return 0;
}
