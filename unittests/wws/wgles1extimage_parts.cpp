// EGL error names of wgles1extimage (see wgles1extimage_parts.h).
#include "wgles1extimage_parts.h"

namespace {

// Codes 0x3000 to 0x300E in order.
const char* const kEglErrorNames[] = {
    "EGL_SUCCESS",         "EGL_NOT_INITIALIZED",   "EGL_BAD_ACCESS",   "EGL_BAD_ALLOC",
    "EGL_BAD_ATTRIBUTE",   "EGL_BAD_CONFIG",        "EGL_BAD_CONTEXT",  "EGL_BAD_CURRENT_SURFACE",
    "EGL_BAD_DISPLAY",     "EGL_BAD_MATCH",         "EGL_BAD_NATIVE_PIXMAP", "EGL_BAD_NATIVE_WINDOW",
    "EGL_BAD_PARAMETER",   "EGL_BAD_SURFACE",       "EGL_CONTEXT_LOST"};

// Index 0 of the name table stands for this code, so subtracting it turns an error code into a
// table index.
const EGLint kFirstEglError = 0x3000;

}  // namespace

const char* egl_error_name(EGLint code) {
  const EGLint count = static_cast<EGLint>(sizeof kEglErrorNames / sizeof kEglErrorNames[0]);
  // Tested before the subtraction, so the index stays within 0 to 14: 0x3008 gives 8,
  // EGL_BAD_DISPLAY, while 0x300F is just past the end.
  if (code < kFirstEglError || code >= kFirstEglError + count) return "unknown";
  return kEglErrorNames[code - kFirstEglError];
}
