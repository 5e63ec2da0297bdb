/* OpenGL ES 3.0 on a 32x32 pbuffer, with a program cache as engines keep one: when the driver
 * offers program-binary formats, the linked program is taken as a binary and a second program is
 * made from that binary with glProgramBinaryOES (fetched through eglGetProcAddress) and used to
 * draw; without formats the second program is compiled from the sources again. Per frame a clear
 * and a triangle from a client-side array; the pixels are read back and checked.
 *   gles3_program_binary [frames [pixel file]]
 * Prints the number of formats, how the program was made, one line per frame (hash of the
 * pixels), and writes the last frame's pixels to the pixel file when one is named. Exit code 0
 * when every check held. */
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include "AppCommon.h"

const char* g_appName = "gles3_program_binary";

enum { kSize = 32 };

static const char kVertex[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

static const char kFragment[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.5, 0.0, 1.0); }\n";

static const GLfloat kTriangle[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};

/* A second program from the first one's binary, as the program cache would load it. */
static GLuint programFromBinary(GLuint linked) {
  PFNGLPROGRAMBINARYOESPROC programBinary = (PFNGLPROGRAMBINARYOESPROC)eglGetProcAddress("glProgramBinaryOES");
  GLint length = 0, written = 0;
  GLenum format = 0;
  unsigned char* binary;
  GLuint program;
  if (!programBinary) appFail("eglGetProcAddress(\"glProgramBinaryOES\")", 0);
  glGetProgramiv(linked, GL_PROGRAM_BINARY_LENGTH, &length);
  binary = (unsigned char*)malloc((size_t)(length > 0 ? length : 1));
  if (!binary) appFail("no memory for the binary", 0);
  glGetProgramBinary(linked, length, &written, &format, binary);
  program = glCreateProgram();
  programBinary(program, format, binary, written);
  free(binary);
  return program;
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char orange[4] = {255, 128, 0, 255};
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 3, EGL_NO_CONTEXT);
  GLuint linked, program;
  GLint formats = -1;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  linked = appProgram(kVertex, kFragment);
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  printf("%s: %d program-binary formats\n", g_appName, formats);
  if (formats > 0) {
    program = programFromBinary(linked);
    printf("%s: program loaded from a binary\n", g_appName);
  } else {
    program = appProgram(kVertex, kFragment);
    printf("%s: program compiled\n", g_appName);
  }
  glDeleteProgram(linked);
  glUseProgram(program);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  glEnableVertexAttribArray(0);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");
    appExpectPixel(pixels, kSize, 1, 1, clear, "the cleared corner");
    appExpectPixel(pixels, kSize, 16, 14, orange, "the triangle");
    appFrameLine(f, pixels, sizeof pixels);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);

  glDeleteProgram(program);
  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
