/* An application of the MOXScope interface: runs the commands given as arguments (see
 * MOXScopeScript.h) through libMOXTrace's exported functions. */
#include "MOXScopeScript.h"

int main(int argc, char** argv) {
  return MOXScopeRunScript(argc - 1, (const char* const*)(argv + 1), stdout, NULL);
}
