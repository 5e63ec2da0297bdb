/* The EGL and OpenGL ES 2 functions the plain OpenGL ES 2 programs call, one X(type, name) row
 * each: the programs that fetch their functions by name declare and fill their pointers from
 * these lists. Needs the EGL and GLES2 headers (their function-pointer types) first. */
#ifndef MOX_APP_FUNCTION_LISTS_H
#define MOX_APP_FUNCTION_LISTS_H

/* The rows have no separator between them, so X must bring its own semicolon, as
   APP_DECLARE_POINTER in AppDevNames.h does: the first row becomes an extern pointer eglGetDisplay
   of type PFNEGLGETDISPLAYPROC. The type must belong to the function named beside it, since calls
   go through a pointer of that type. Every line but the last needs its closing backslash, or the
   list ends early. */
#define APP_EGL_FUNCTIONS(X)                                                                            \
  X(PFNEGLGETDISPLAYPROC, eglGetDisplay) X(PFNEGLINITIALIZEPROC, eglInitialize)                         \
  X(PFNEGLBINDAPIPROC, eglBindAPI) X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                           \
  X(PFNEGLGETERRORPROC, eglGetError) X(PFNEGLCREATEPBUFFERSURFACEPROC, eglCreatePbufferSurface)         \
  X(PFNEGLCREATECONTEXTPROC, eglCreateContext) X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                 \
  X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers) X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)               \
  X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface) X(PFNEGLTERMINATEPROC, eglTerminate)

/* The inline helpers of AppCommon.h are compiled into each program that includes it, so the
   functions they call need rows here as well as those the program calls itself. AppDevNames.h
   turns the headers' prototypes off, which leaves a function without a row undeclared in that
   build. The buffer mapping functions need none, because appBufferThroughMapping receives them as
   arguments. Keep each name to one row: a repeated extern declaration is accepted, but an X that
   writes initialised definitions would define the pointer twice. */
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
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)             \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)

#endif
