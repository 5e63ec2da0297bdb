// Which EGL extensions the driver advertises: per display (EGL_EXTENSIONS of the display,
// refilled at each eglInitialize) and once per process for the client extensions
// (EGL_EXTENSIONS of EGL_NO_DISPLAY). One byte per extension, then the initialised mark.
#pragma once

struct EGLDisplayExtensions {
  EGLDisplayExtensions();
  void Initialise(const char* list);

#define MOX_EGL_DISPLAY_EXT(member, name) bool member;
#include "trace/ext/ExtensionFlags.inc"
  bool initialised;

  static const unsigned count;
  static const char* name(unsigned i);
  bool* flag(unsigned i);
  const bool* flag(unsigned i) const { return const_cast<EGLDisplayExtensions*>(this)->flag(i); }
};

struct EGLClientExtensions {
  EGLClientExtensions();
  void Initialise(const char* list);

#define MOX_EGL_CLIENT_EXT(member, name) bool member;
#include "trace/ext/ExtensionFlags.inc"
  bool initialised;

  static const unsigned count;
  static const char* name(unsigned i);
  bool* flag(unsigned i);
  const bool* flag(unsigned i) const { return const_cast<EGLClientExtensions*>(this)->flag(i); }
};
