// The OpenGL ES 1 error words (ErrorState.h); apart because they query the OpenGL ES 1 host.
#include <GLES/gl.h>

#include "trace/core/ErrorState.h"
#include "trace/gles1/Es1Host.h"

// Both words are per thread. The first follows the latest check; the second keeps the earliest
// error until getFirstError(true) resets it, and ClearError leaves it alone.
thread_local int Es1::error = 0;
thread_local int Es1::firstError = 0;

void Es1::ClearError() {
  error = 0;
  HostStubError::clearEs1();
}

// The stub error is fetched even when the driver reports one, but the driver's error wins.
unsigned Es1::CheckHostError() {
  unsigned e = Es1Host()->glGetError();
  const unsigned stub = HostStubError::takeEs1();
  if (e == GL_NO_ERROR) e = stub;
  error = static_cast<int>(e);
  if (e != 0 && firstError == 0) firstError = static_cast<int>(e);
  return e;
}

// Replaces the current error without asking the driver.
void Es1::setFakeHostError(unsigned e) {
  error = static_cast<int>(e);
  if (firstError == 0) firstError = static_cast<int>(e);
}

unsigned Es1::getError() { return static_cast<unsigned>(error); }

unsigned Es1::getFirstError(bool clear) {
  unsigned e = static_cast<unsigned>(firstError);
  if (clear) firstError = 0;
  return e;
}

void HostStubRaiseEs1() {
  Es1::setFakeHostError(GL_INVALID_OPERATION);
  HostKeepErrorEs1(GL_INVALID_OPERATION);
}
