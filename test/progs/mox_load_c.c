/* A plain C program linked against libMOXTrace.so: it loads, runs and unloads the library. */
#include <stdio.h>

int main(void) {
  puts("c-program: done");
  return 0;
}
