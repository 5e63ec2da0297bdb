/* OpenGL ES 1.1 on a 64x64 pbuffer: per frame a clear and a flat-coloured triangle drawn with
 * the fixed-function pipeline from client arrays; the pixels are read back and checked at known
 * places. It also asks for the version string and some state, and checks that a rejected call
 * is reported once by glGetError.
 *   gles1_triangle [frames [pixel file]]
 * Prints one line per frame (hash of the pixels) and a last line with the answers it got, and
 * writes the last frame's RGBA pixels to the pixel file when one is named. Exit code 0 when every check held. */
#include <GLES/gl.h>

#include "AppCommon.h"

const char* g_appName = "gles1_triangle";

enum { kSize = 64 };

/* A triangle over the lower left half of the surface, one colour at every corner so that the
 * covered pixels are exact. */
static const GLfloat kTriangle[] = {-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f};
static const GLubyte kColours[] = {255, 128, 0, 255, 255, 128, 0, 255, 255, 128, 0, 255};

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char inside[4] = {255, 128, 0, 255};
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 1, EGL_NO_CONTEXT);
  const GLubyte* version;
  char versionText[128];
  GLint viewport[4] = {-1, -1, -1, -1};
  GLint units = 0;
  GLenum first, second;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  version = glGetString(GL_VERSION);
  if (!version || strncmp((const char*)version, "OpenGL ES-CM 1.", 15) != 0) appFail("an OpenGL ES 1 context", 0);
  /* The string belongs to the context. */
  snprintf(versionText, sizeof versionText, "%s", (const char*)version);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);

  /* A rejected call is reported once, then the error is gone. */
  glEnable(0x1234);
  first = glGetError();
  second = glGetError();
  if (first != GL_INVALID_ENUM || second != GL_NO_ERROR) appFail("glGetError", first);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glShadeModel(GL_FLAT);
  glDisable(GL_DITHER);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kTriangle);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, kColours);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    /* Clear colours of whole 255ths given as 16.16 fixed-point values, so the stored bytes are
     * exact. */
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    glClearColorx((GLfixed)(clear[0] * 65536 / 255), (GLfixed)(clear[1] * 65536 / 255),
                  (GLfixed)(clear[2] * 65536 / 255), 65536);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");

    appExpectPixel(pixels, kSize, 12, 12, inside, "the triangle");
    appExpectPixel(pixels, kSize, 20, 40, inside, "the triangle");
    appExpectPixel(pixels, kSize, 60, 60, clear, "the cleared corner");
    appExpectPixel(pixels, kSize, 2, 2, clear, "the cleared corner");
    printf("%s: frame %d hash %08x\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels));
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);

  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  appCheckEgl(eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroyContext(d.display, context), "eglDestroyContext");
  appCheckEgl(eglDestroySurface(d.display, surface), "eglDestroySurface");
  appCheckEgl(eglTerminate(d.display), "eglTerminate");
  printf("%s: %d frames drawn (%s, viewport %d %d %d %d, texture units %s, errors 0x%x then 0x%x), every check held\n",
         g_appName, frames, versionText, viewport[0], viewport[1], viewport[2], viewport[3],
         units >= 1 ? "some" : "none", first, second);
  return 0;
}
