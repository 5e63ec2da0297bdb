#include "ErrorState.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include "HostLib.h"

namespace {
// Per thread, so a stand-in's error reaches the check of the call that hit it.
thread_local int t_eglStubError = 0;
thread_local unsigned t_es1StubError = 0;
thread_local unsigned t_es2StubError = 0;
}  // namespace

int HostStubError::takeEgl() {
  int e = t_eglStubError;
  t_eglStubError = 0;
  return e;
}
unsigned HostStubError::takeEs1() {
  unsigned e = t_es1StubError;
  t_es1StubError = 0;
  return e;
}
unsigned HostStubError::takeEs2() {
  unsigned e = t_es2StubError;
  t_es2StubError = 0;
  return e;
}
void HostStubError::clearEgl() { t_eglStubError = 0; }
void HostStubError::clearEs1() { t_es1StubError = 0; }
void HostStubError::clearEs2() { t_es2StubError = 0; }

void HostStubRaiseEgl() {
  Egl::error = EGL_BAD_ACCESS;
  t_eglStubError = EGL_BAD_ACCESS;
}

void HostStubRaiseEs2() {
  Es2::setFakeHostError(GL_INVALID_OPERATION);
  t_es2StubError = GL_INVALID_OPERATION;
}

void HostKeepErrorEs1(unsigned error) {
  // Zero is skipped so that an error-free read cannot erase an error already waiting.
  if (error != 0) t_es1StubError = error;
}

void HostKeepErrorEs2(unsigned error) {
  if (error != 0) t_es2StubError = error;
}

// ---------------------------------------------------------------------------------------------
// EGL

thread_local int Egl::error = 0;

void Egl::ClearError() {
  error = EGL_SUCCESS;
  HostStubError::clearEgl();
}

int Egl::getError() { return error; }

// ---------------------------------------------------------------------------------------------
// OpenGL ES 2 and later

thread_local int Es2::error = 0;
thread_local int Es2::firstError = 0;

void Es2::ClearError() {
  error = 0;
  HostStubError::clearEs2();
}

void Es2::setFakeHostError(unsigned e) {
  error = static_cast<int>(e);
  // GL_INVALID_ENUM followed by GL_INVALID_OPERATION leaves the second in error and the first
  // here, until getFirstError(true) resets it.
  if (firstError == 0) firstError = static_cast<int>(e);
}

unsigned Es2::getError() { return static_cast<unsigned>(error); }

unsigned Es2::getFirstError(bool clear) {
  unsigned e = static_cast<unsigned>(firstError);
  if (clear) firstError = 0;
  return e;
}

thread_local int Es3::error = 0;

void Es3::ClearError() {
  error = 0;
  Es2::ClearError();
}

void Es3::setFakeHostError(unsigned e) {
  Es2::setFakeHostError(e);
  error = static_cast<int>(e);
}

unsigned Es3::getError() { return static_cast<unsigned>(error); }

thread_local int Es31::error = 0;

void Es31::ClearError() {
  error = 0;
  Es2::ClearError();
}

void Es31::setFakeHostError(unsigned e) {
  Es2::setFakeHostError(e);
  error = static_cast<int>(e);
}

unsigned Es31::getError() { return static_cast<unsigned>(error); }
