/* OpenGL ES 2.0 (a version-2 context) with extension functions fetched through eglGetProcAddress,
 * on a 32x32 pbuffer. Once: a buffer is filled only through glMapBufferOES with two quads and
 * recorded into an OES vertex array object; the program and the buffer get labels (EXT and KHR
 * debug); two EXT queries are made, the second answering a conservative query around nothing;
 * a scratch buffer stays bound and mapped from then on, one word written through the mapping
 * per frame, and is unmapped at the end. Per frame, inside a KHR debug group: the first query
 * (an occlusion query begun before the frame, so it is active across every swap) ends after a
 * multi-draw (EXT) of both quads from the vertex array object, in the colour set by
 * glProgramUniform4fEXT; a debug message is inserted. The pixels and the queries' answers are
 * checked.
 *   gles2_ext [frames [pixel file [step folder]]]
 * With a step folder it stops before each frame after the first (appStep).
 * Prints one line per frame (hash of the pixels, query answer) and a last line with the program's
 * label; exit code 0 when every check held. */
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "AppCommon.h"

const char* g_appName = "gles2_ext";

enum { kSize = 32 };

#define APP_FUNCTIONS(X)                                             \
  X(PFNGLGENVERTEXARRAYSOESPROC, glGenVertexArraysOES)               \
  X(PFNGLBINDVERTEXARRAYOESPROC, glBindVertexArrayOES)               \
  X(PFNGLMAPBUFFEROESPROC, glMapBufferOES)                           \
  X(PFNGLUNMAPBUFFEROESPROC, glUnmapBufferOES)                       \
  X(PFNGLGENQUERIESEXTPROC, glGenQueriesEXT)                         \
  X(PFNGLBEGINQUERYEXTPROC, glBeginQueryEXT)                         \
  X(PFNGLENDQUERYEXTPROC, glEndQueryEXT)                             \
  X(PFNGLGETQUERYOBJECTUIVEXTPROC, glGetQueryObjectuivEXT)           \
  X(PFNGLPROGRAMUNIFORM4FEXTPROC, glProgramUniform4fEXT)             \
  X(PFNGLMULTIDRAWARRAYSEXTPROC, glMultiDrawArraysEXT)               \
  X(PFNGLLABELOBJECTEXTPROC, glLabelObjectEXT)                       \
  X(PFNGLGETOBJECTLABELEXTPROC, glGetObjectLabelEXT)                 \
  X(PFNGLOBJECTLABELKHRPROC, glObjectLabelKHR)                       \
  X(PFNGLPUSHDEBUGGROUPKHRPROC, glPushDebugGroupKHR)                 \
  X(PFNGLPOPDEBUGGROUPKHRPROC, glPopDebugGroupKHR)                   \
  X(PFNGLDEBUGMESSAGEINSERTKHRPROC, glDebugMessageInsertKHR)

APP_FUNCTIONS(APP_FUNCTION_POINTER)

static const char kVertex[] = "attribute vec2 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
static const char kFragment[] =
    "precision mediump float;\nuniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }\n";
/* The lower left and the upper right quarter, two triangles each. */
static const GLfloat kQuads[] = {-1, -1, 0, -1, -1, 0, 0, -1, 0, 0, -1, 0,
                                 0,  0,  1, 0,  0,  1, 1, 0,  1, 1, 0,  1};

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  const char* stepFolder = argc > 3 ? argv[3] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char green[4] = {0, 255, 0, 255}, black[4] = {0, 0, 0, 255};
  const GLint firsts[2] = {0, 6};
  const GLsizei counts[2] = {6, 6};
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 2, EGL_NO_CONTEXT);
  GLuint program, buffer = 0, scratch = 0, vao = 0, queries[2] = {0, 0}, passed = 0;
  GLuint* words;
  GLint colour;
  GLsizei length = 0;
  char label[32] = "";
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  APP_FUNCTIONS(APP_FETCH_FUNCTION)

  program = appProgram(kVertex, kFragment);
  glBindAttribLocation(program, 0, "a_pos");
  glLinkProgram(program);
  colour = glGetUniformLocation(program, "u_colour");
  glUseProgram(program);
  p_glLabelObjectEXT(GL_PROGRAM_OBJECT_EXT, program, 0, "quads");
  p_glGetObjectLabelEXT(GL_PROGRAM_OBJECT_EXT, program, sizeof label, &length, label);

  buffer = appBufferThroughMapping(kQuads, sizeof kQuads, p_glMapBufferOES, p_glUnmapBufferOES);
  p_glObjectLabelKHR(GL_BUFFER_KHR, buffer, -1, "vertices");
  p_glGenVertexArraysOES(1, &vao);
  p_glBindVertexArrayOES(vao);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, (const void*)0);
  p_glBindVertexArrayOES(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  p_glGenQueriesEXT(2, queries);
  p_glBeginQueryEXT(GL_ANY_SAMPLES_PASSED_CONSERVATIVE_EXT, queries[1]);
  p_glEndQueryEXT(GL_ANY_SAMPLES_PASSED_CONSERVATIVE_EXT);
  p_glGetQueryObjectuivEXT(queries[1], GL_QUERY_RESULT_EXT, &passed);
  if (passed != 0) appFail("the conservative query around nothing", passed);
  glGenBuffers(1, &scratch);
  glBindBuffer(GL_ARRAY_BUFFER, scratch);
  glBufferData(GL_ARRAY_BUFFER, 64, NULL, GL_DYNAMIC_DRAW);
  words = (GLuint*)p_glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
  if (!words) appFail("glMapBufferOES", glGetError());
  glDisable(GL_DITHER);
  p_glBeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, queries[0]);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    appStep(stepFolder, f);
    p_glPushDebugGroupKHR(GL_DEBUG_SOURCE_APPLICATION_KHR, 1, -1, "frame");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glProgramUniform4fEXT(program, colour, 0.0f, 1.0f, 0.0f, 1.0f);
    p_glBindVertexArrayOES(vao);
    p_glMultiDrawArraysEXT(GL_TRIANGLES, firsts, counts, 2);
    p_glBindVertexArrayOES(0);
    p_glEndQueryEXT(GL_ANY_SAMPLES_PASSED_EXT);
    p_glDebugMessageInsertKHR(GL_DEBUG_SOURCE_APPLICATION_KHR, GL_DEBUG_TYPE_MARKER_KHR, 2,
                              GL_DEBUG_SEVERITY_NOTIFICATION_KHR, -1, "drawn");
    p_glPopDebugGroupKHR();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    p_glGetQueryObjectuivEXT(queries[0], GL_QUERY_RESULT_EXT, &passed);
    appCheckGl("drawing");
    if (passed != 1) appFail("the occlusion query", passed);
    appExpectPixel(pixels, kSize, 8, 8, green, "the lower left quad");
    appExpectPixel(pixels, kSize, 24, 24, green, "the upper right quad");
    appExpectPixel(pixels, kSize, 24, 8, black, "the cleared corner");
    appExpectPixel(pixels, kSize, 8, 24, black, "the cleared corner");
    words[f % 16] = 0x600d0000u + (GLuint)f;
    printf("%s: frame %d hash %08x query %u\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels), passed);
    if (f + 1 < frames) p_glBeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, queries[0]);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);
  /* The mapping outlived every frame: it is still the driver's. */
  if (!p_glUnmapBufferOES(GL_ARRAY_BUFFER)) appFail("glUnmapBufferOES", glGetError());
  appCheckGl("unmapping");

  appClose(&d, surface, context);
  printf("%s: %d frames drawn (program label %s, %d characters), every check held\n", g_appName, frames, label,
         (int)length);
  return 0;
}
