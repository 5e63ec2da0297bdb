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

#define APP_EGL_FUNCTIONS(X)                                                                            \
  X(PFNEGLGETDISPLAYPROC, eglGetDisplay) X(PFNEGLINITIALIZEPROC, eglInitialize)                         \
  X(PFNEGLBINDAPIPROC, eglBindAPI) X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                           \
  X(PFNEGLGETERRORPROC, eglGetError) X(PFNEGLCREATEPBUFFERSURFACEPROC, eglCreatePbufferSurface)         \
  X(PFNEGLCREATECONTEXTPROC, eglCreateContext) X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                 \
  X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers) X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)               \
  X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface) X(PFNEGLTERMINATEPROC, eglTerminate)

#define APP_GLES_FUNCTIONS(X)                                                                           \
  X(PFNGLGETERRORPROC, glGetError) X(PFNGLCREATESHADERPROC, glCreateShader)                             \
  X(PFNGLSHADERSOURCEPROC, glShaderSource) X(PFNGLCOMPILESHADERPROC, glCompileShader)                   \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv) X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)               \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram) X(PFNGLATTACHSHADERPROC, glAttachShader)                   \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram) X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                       \
  X(PFNGLDELETESHADERPROC, glDeleteShader) X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)           \
  X(PFNGLGENBUFFERSPROC, glGenBuffers) X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, glBufferData) X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) X(PFNGLGENTEXTURESPROC, glGenTextures) \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture) X(PFNGLBINDTEXTUREPROC, glBindTexture)                     \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei) X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                           \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri) X(PFNGLUSEPROGRAMPROC, glUseProgram)                       \
  X(PFNGLUNIFORM1IPROC, glUniform1i) X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)               \
  X(PFNGLVIEWPORTPROC, glViewport) X(PFNGLCLEARCOLORPROC, glClearColor) X(PFNGLCLEARPROC, glClear)      \
  X(PFNGLUNIFORM4FPROC, glUniform4f) X(PFNGLDRAWARRAYSPROC, glDrawArrays)                               \
  X(PFNGLREADPIXELSPROC, glReadPixels) X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                     \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)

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
