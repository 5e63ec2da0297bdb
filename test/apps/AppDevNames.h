/* For a program that links neither EGL nor OpenGL ES and opens "libEGL.so" and "libGLESv2.so"
 * by their development names at run time, as many programs and toolkits do: every function it
 * calls is a pointer of the function's own name, filled from those libraries before main
 * (app_dev_names.c). Included by AppCommon.h when APP_DEV_NAMES is defined, so the same program
 * source builds both ways. */
#ifndef MOX_APP_DEV_NAMES_H
#define MOX_APP_DEV_NAMES_H

#define EGL_EGL_PROTOTYPES 0
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "AppFunctionLists.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_DECLARE_POINTER(type, name) extern __attribute__((visibility("hidden"))) type name;
APP_EGL_FUNCTIONS(APP_DECLARE_POINTER)
APP_GLES_FUNCTIONS(APP_DECLARE_POINTER)
#undef APP_DECLARE_POINTER

#ifdef __cplusplus
}
#endif

#endif
