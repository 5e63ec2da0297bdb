/* OpenGL ES 1.1 on a 64x64 pbuffer: per frame a clear and a textured, vertex-coloured quad drawn
 * with the fixed-function pipeline from client vertex, texture coordinate and colour arrays, the
 * quad moved by a translation that changes from frame to frame; a second texture, bound on unit
 * 1 and combined by modulation, tints it. The pixels are read back and checked at known places.
 *   gles1_textured [frames [pixel file]]
 * Prints one line per frame (hash of the pixels) and writes the last frame's RGBA pixels to the
 * pixel file when one is named. Exit code 0 when every check held. */
#include <GLES/gl.h>

#include "AppCommon.h"

const char* g_appName = "gles1_textured";

enum { kSize = 64 };

/* A quad of 32x32 pixels as a triangle strip around the origin, in pixels. */
static const GLfloat kQuad[] = {-16.0f, -16.0f, 16.0f, -16.0f, -16.0f, 16.0f, 16.0f, 16.0f};
static const GLfloat kUv[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
static const GLubyte kColours[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
/* 2x2 texels, bottom row first: red, green / blue, white. */
static const GLubyte kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
/* One texel that halves green and keeps the rest. */
static const GLubyte kTint[4] = {255, 128, 255, 255};

static GLuint texture(GLenum unit, GLsizei size, const GLubyte* texels) {
  GLuint t = 0;
  glActiveTexture(unit);
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  return t;
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 1, EGL_NO_CONTEXT);
  GLuint textures[2];
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0.0f, (GLfloat)kSize, 0.0f, (GLfloat)kSize, -1.0f, 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  textures[0] = texture(GL_TEXTURE0, 2, kTexels);
  textures[1] = texture(GL_TEXTURE1, 1, kTint);
  glShadeModel(GL_FLAT);
  glDisable(GL_DITHER);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kQuad);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, kColours);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, kUv);
  glClientActiveTexture(GL_TEXTURE1);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, kUv);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    const unsigned char red[4] = {255, 0, 0, 255};
    const unsigned char white[4] = {255, 128, 255, 255};
    /* The quad's lower left corner, in whole pixels. */
    const int x = 8 + 4 * (f % 4), y = 12;
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef((GLfloat)(x + 16), (GLfloat)(y + 16), 0.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");

    appExpectPixel(pixels, kSize, x + 4, y + 4, red, "the quad's lower left texel");
    appExpectPixel(pixels, kSize, x + 28, y + 28, white, "the quad's upper right texel, tinted");
    appExpectPixel(pixels, kSize, 62, 62, clear, "the cleared corner");
    printf("%s: frame %d hash %08x\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels));
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);

  glDeleteTextures(2, textures);
  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
