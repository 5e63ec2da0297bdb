// Stands in for the board's OpenGL ES extension entry points on top of Mesa: the C interface of
// the extension stand-in (libmoxfake_ext.so) and of the libraries that share its state, the
// OpenGL ES 1 and 2+ host libraries (libmoxfake_ext_gles1.so, libmoxfake_ext_gles2.so) and the
// Mesa-backed vendor EGL (libmoxfake_egl_mesa_ext.so). Tests name those three in the
// configuration's Host."Es1LibraryPath", "Es2LibraryPath" and "EglLibraryPath", and look the
// functions below up with dlsym in libmoxfake_ext.so.
//
// What the three host libraries do:
//   - EGL: eglGetProcAddress answers a hidden name with null, a name of the stand-in set with its
//     stand-in function, any other name with Mesa's answer; every lookup is counted per name.
//     MOXFAKE_EGL_ES2_ONLY=1 in the environment reports every configuration without the
//     OpenGL ES 3 bit and makes Mesa give OpenGL ES 2.0 contexts, so a version-2 request gives a
//     context of API number 2.
//   - OpenGL ES 1 and 2+: every function forwarded to Mesa's library (loaded by absolute path)
//     and counted per name; glGetString(GL_EXTENSIONS) is Mesa's string minus the withdrawn names
//     plus the advertised ones; glGetError answers a pending injected error first, then Mesa's.
// The stand-in set: every function of the extensions Mesa lacks (the matrix palette and QEL user
// clip planes of OpenGL ES 1, AMD performance monitors, ANGLE, APPLE, NV fence and coverage,
// QCOM, the QEL vendor families and a few EXT ones). A stand-in appends one journal line, then:
//   - told to fail: raises the pending error, writes nothing, returns 0;
//   - an alias of a core function Mesa has (multisampled renderbuffer storage and texture
//     attachment, ANGLE blit and instancing, APPLE sync, glTexStorage2D/3DEXT, the QEL clip
//     planes): calls Mesa's core function, so Mesa's state and errors are real;
//   - otherwise writes the bytes scripted for its output parameters and returns the scripted
//     value (by default nothing and 0).
// A journal line: the function's name, then each argument (integers in decimal, floats as %g,
// pointers as 0x hex), then for each input array or text the bytes the call's count covers, as
// " [hex]" in parameter order.
//
// Knobs are set before the process's first extension call, from the environment (read when the
// state is first used) or through the functions below:
//   MOXFAKE_EXT_ADVERTISE="GL_A GL_B"   names added to GL_EXTENSIONS
//   MOXFAKE_EXT_WITHDRAW="GL_C"         names removed from Mesa's GL_EXTENSIONS ("*": all)
//   MOXFAKE_EXT_HIDE="glX glY"          names eglGetProcAddress answers with null
//   MOXFAKE_EXT_FAIL="glX=0x502"        stand-ins that fail with that error
//   MOXFAKE_EXT_RETURN="glX=7"          stand-ins' return values
// Family behaviours (generated names, object lists, returned texts, handles) go in files of their
// own beside fake_ext.cpp (family_*.cpp, registered with MOX_FAKE_BEHAVIOUR of FakeExtInternal.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Space-separated lists replacing the current ones (null: empty).
typedef void (*MoxFakeExtNamesFn)(const char* names);  // moxfake_ext_advertise, _withdraw, _hide
// The stand-in `name` fails with `error` (0: it succeeds again). False for a name outside the set.
typedef bool (*MoxFakeExtFailFn)(const char* name, unsigned error);  // moxfake_ext_fail
// The stand-in `name` returns `value`, converted to its return type.
typedef bool (*MoxFakeExtReturnFn)(const char* name, uint64_t value);  // moxfake_ext_return
// The stand-in `name` copies `size` bytes to its parameter number `param` (from 0) when that is
// a non-null pointer the caller writes through (the test sizes it for the caller's buffer);
// false for another parameter.
typedef bool (*MoxFakeExtOutputFn)(const char* name, unsigned param, const void* bytes,
                                   size_t size);  // moxfake_ext_output
// The journal: number of lines, line i (valid until the journal is cleared, null past the end).
typedef size_t (*MoxFakeExtJournalSizeFn)(void);              // moxfake_ext_journal_size
typedef const char* (*MoxFakeExtJournalLineFn)(size_t index);  // moxfake_ext_journal_line
typedef void (*MoxFakeExtJournalClearFn)(void);               // moxfake_ext_journal_clear
// Calls of an OpenGL ES 1 or 2+ host function, lookups of a name through eglGetProcAddress.
typedef int (*MoxFakeExtCountFn)(const char* name);  // moxfake_ext_calls, moxfake_ext_lookups
// Whether `name` is a function of the stand-in set.
typedef bool (*MoxFakeExtIsStandInFn)(const char* name);  // moxfake_ext_is_stand_in
}
