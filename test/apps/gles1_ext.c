/* OpenGL ES 1.1 with extension functions fetched through eglGetProcAddress, on a 32x32 pbuffer.
 * Once: an OES framebuffer object with a depth renderbuffer and a 16x16 texture attachment is
 * cleared to half-transparent red; a buffer is filled only through glMapBufferOES; a second one
 * stays mapped from then on, one word written through the mapping per frame, and is unmapped at
 * the end.
 * Per frame: fixed-point matrix calls set a 0..32 projection; glDrawTexiOES draws the red
 * texture to the lower left quarter, blended over the black (GL_BLEND must still be enabled
 * after it); the mapped buffer's strip draws the upper left quarter blue; glMultiDrawArraysEXT
 * draws the lower right quarter green from client vertex and texture coordinate arrays. The
 * pixels are read back and checked, the drawn texture's pixel only for its red (it is brighter
 * without blending).
 *   gles1_ext [frames [pixel file [step folder]]]
 * With a step folder it stops before each frame after the first (appStep).
 * Prints one line per frame (hash of the pixels, the drawn texture's pixel) and a last line;
 * exit code 0 when every check held. */
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "AppCommon.h"

const char* g_appName = "gles1_ext";

enum { kSize = 32, kTexture = 16 };

#define APP_FUNCTIONS(X)                                                 \
  X(PFNGLGENFRAMEBUFFERSOESPROC, glGenFramebuffersOES)                   \
  X(PFNGLBINDFRAMEBUFFEROESPROC, glBindFramebufferOES)                   \
  X(PFNGLGENRENDERBUFFERSOESPROC, glGenRenderbuffersOES)                 \
  X(PFNGLBINDRENDERBUFFEROESPROC, glBindRenderbufferOES)                 \
  X(PFNGLRENDERBUFFERSTORAGEOESPROC, glRenderbufferStorageOES)           \
  X(PFNGLFRAMEBUFFERRENDERBUFFEROESPROC, glFramebufferRenderbufferOES)   \
  X(PFNGLFRAMEBUFFERTEXTURE2DOESPROC, glFramebufferTexture2DOES)         \
  X(PFNGLCHECKFRAMEBUFFERSTATUSOESPROC, glCheckFramebufferStatusOES)     \
  X(PFNGLDRAWTEXIOESPROC, glDrawTexiOES)                                 \
  X(PFNGLORTHOXOESPROC, glOrthoxOES)                                     \
  X(PFNGLTRANSLATEXOESPROC, glTranslatexOES)                             \
  X(PFNGLMAPBUFFEROESPROC, glMapBufferOES)                               \
  X(PFNGLUNMAPBUFFEROESPROC, glUnmapBufferOES)                           \
  X(PFNGLMULTIDRAWARRAYSEXTPROC, glMultiDrawArraysEXT)

APP_FUNCTIONS(APP_FUNCTION_POINTER)

/* The upper left quarter as a strip, written through the mapping. */
static const GLfloat kStrip[] = {0, 16, 16, 16, 0, 32, 16, 32};
/* The lower right quarter as two triangles, from client arrays. */
static const GLfloat kQuad[] = {16, 0, 32, 0, 16, 16, 32, 0, 32, 16, 16, 16};
static const GLfloat kTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  const char* stepFolder = argc > 3 ? argv[3] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char* texel = pixels + (8 * kSize + 8) * 4;
  const unsigned char green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
  const unsigned char black[4] = {0, 0, 0, 255};
  const GLint crop[4] = {0, 0, kTexture, kTexture};
  const GLint firsts[2] = {0, 3};
  const GLsizei counts[2] = {3, 3};
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 1, EGL_NO_CONTEXT);
  GLuint framebuffer = 0, renderbuffer = 0, texture = 0, buffer = 0, scratch = 0;
  GLuint* words;
  GLenum status;
  GLboolean blendAfter;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  APP_FUNCTIONS(APP_FETCH_FUNCTION)

  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexture, kTexture, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  /* The drawn texture keeps its own colour, whatever the current colour is. */
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  p_glGenRenderbuffersOES(1, &renderbuffer);
  p_glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  p_glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, kTexture, kTexture);
  p_glGenFramebuffersOES(1, &framebuffer);
  p_glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  p_glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
  p_glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, renderbuffer);
  status = p_glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
  if (status != GL_FRAMEBUFFER_COMPLETE_OES) appFail("framebuffer completeness", status);
  glViewport(0, 0, kTexture, kTexture);
  glClearColor(1, 0, 0, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  p_glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("the framebuffer object");

  buffer = appBufferThroughMapping(kStrip, sizeof kStrip, p_glMapBufferOES, p_glUnmapBufferOES);
  glGenBuffers(1, &scratch);
  glBindBuffer(GL_ARRAY_BUFFER, scratch);
  glBufferData(GL_ARRAY_BUFFER, 64, NULL, GL_DYNAMIC_DRAW);
  words = (GLuint*)p_glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
  if (!words) appFail("glMapBufferOES", glGetError());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisable(GL_DITHER);
  appCheckGl("the mapped buffers");

  for (f = 0; f < frames; ++f) {
    appStep(stepFolder, f);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    p_glOrthoxOES(0, kSize << 16, 0, kSize << 16, -(1 << 16), 1 << 16);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    p_glTranslatexOES(0, 0, 0);

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    p_glDrawTexiOES(0, 0, 0, kTexture, kTexture);
    blendAfter = glIsEnabled(GL_BLEND);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);

    glColor4ub(0, 0, 255, 255);
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexPointer(2, GL_FLOAT, 0, (const void*)0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glColor4ub(0, 255, 0, 255);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, kQuad);
    glTexCoordPointer(2, GL_FLOAT, 0, kTexCoords);
    p_glMultiDrawArraysEXT(GL_TRIANGLES, firsts, counts, 2);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");
    if (!blendAfter) appFail("blending after the drawn texture", 0);
    if (texel[0] < 120 || texel[1] != 0 || texel[2] != 0) appFail("the drawn texture's pixel", texel[0]);
    appExpectPixel(pixels, kSize, 8, 24, blue, "the mapped buffer's strip");
    appExpectPixel(pixels, kSize, 24, 8, green, "the multi-draw");
    appExpectPixel(pixels, kSize, 24, 24, black, "the cleared corner");
    words[f % 16] = 0x600d0000u + (GLuint)f;
    printf("%s: frame %d hash %08x texture %u %u %u %u\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels),
           texel[0], texel[1], texel[2], texel[3]);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);
  /* The mapping outlived every frame: it is still the driver's. */
  glBindBuffer(GL_ARRAY_BUFFER, scratch);
  if (!p_glUnmapBufferOES(GL_ARRAY_BUFFER)) appFail("glUnmapBufferOES", glGetError());
  appCheckGl("unmapping");

  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
