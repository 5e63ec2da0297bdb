// Per-API error words. The recorders clear an API's word before a driver call and fetch the
// driver's error after it; for OpenGL ES the first error the application has not collected
// stays pending until its glGetError. The words are per thread: a GL error belongs to the
// context current on the thread that raised it, and a word shared by all threads would record
// one thread's error against another thread's call and hand it to the wrong glGetError.
//
// A host-table stand-in (an entry the driver lacks) reports its call through these words too:
// it raises GL_INVALID_OPERATION (EGL_BAD_ACCESS for EGL) as if the driver had, and the next
// CheckHostError on the same thread returns it when the driver itself reports no error. The
// error getters' stand-ins raise nothing (eglGetError's answers the pending error once).
#pragma once

namespace Egl {
extern thread_local int error;
// error = EGL_SUCCESS.
void ClearError();
// error = the host's eglGetError; returns it.
int CheckHostError();
int getError();
}  // namespace Egl

namespace Es1 {
extern thread_local int error;
extern thread_local int firstError;
void ClearError();
// error = the OpenGL ES 1 host's glGetError, kept as first error when none is pending.
unsigned CheckHostError();
// An error the system makes up, treated as if the driver had reported it.
void setFakeHostError(unsigned e);
unsigned getError();
// The pending first error; cleared when `clear` is set.
unsigned getFirstError(bool clear);
}  // namespace Es1

namespace Es2 {
extern thread_local int error;
extern thread_local int firstError;
void ClearError();
// error = PPHost()'s glGetError, kept as first error when none is pending.
unsigned CheckHostError();
void setFakeHostError(unsigned e);
unsigned getError();
unsigned getFirstError(bool clear);
}  // namespace Es2

// OpenGL ES 3.0 and 3.1 share the OpenGL ES 2 driver and its first error; each keeps a copy of
// the last error of its own recorders.
namespace Es3 {
extern thread_local int error;
void ClearError();
unsigned CheckHostError();
void setFakeHostError(unsigned e);
unsigned getError();
}  // namespace Es3

namespace Es31 {
extern thread_local int error;
void ClearError();
unsigned CheckHostError();
void setFakeHostError(unsigned e);
unsigned getError();
}  // namespace Es31

// The error a stand-in raised on the calling thread since the last ClearError or
// CheckHostError of its API, 0 when none; taking it clears it. Used by the CheckHostError
// functions.
namespace HostStubError {
int takeEgl();
unsigned takeEs1();
unsigned takeEs2();
void clearEgl();
void clearEs1();
void clearEs2();
}  // namespace HostStubError
