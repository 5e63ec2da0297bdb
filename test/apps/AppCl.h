/* Pieces shared by the headless OpenCL test programs: the line a failing call ends a program
 * with. Plain OpenCL only; the programs know nothing of any recorder. Include it after the
 * program's own CL_TARGET_OPENCL_VERSION and <CL/cl.h>. */
#ifndef MOX_APP_CL_H
#define MOX_APP_CL_H

#include <stdio.h>
#include <stdlib.h>

/* Ends the program with "<program>: FAILED <what> (<code>)" and status 1 unless err is CL_SUCCESS. */
static inline void appClCheck(const char* program, cl_int err, const char* what) {
  if (err == CL_SUCCESS) return;
  printf("%s: FAILED %s (%d)\n", program, what, (int)err);
  fflush(stdout);
  exit(1);
}

#endif
