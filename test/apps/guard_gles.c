/* Headless OpenGL ES programs that know nothing of the recorder and hand OpenGL ES client memory
 * that ends right before an unreadable page, exactly as long as the driver reads it. Each
 * argument names a case:
 *   divisor   (OpenGL ES 3.2) attribute 1 has divisor 2 and holds the 3 elements an instanced
 *             draw of 5 instances reads; glDrawElementsBaseVertex and glDrawArrays then draw the
 *             same vertex array up to vertex 3, reading element 0 of attribute 1
 *   image3d   (OpenGL ES 3.0) glTexImage3D and glTexSubImage3D of a 3x2x2 RGBA box with unpack
 *             alignment 1, image height 4 and one skipped image: 120 bytes
 *   uint      (OpenGL ES 1, built with APP_ES1) glDrawElements of a triangle with
 *             GL_UNSIGNED_INT indices from client arrays of exactly 3 vertices
 *   guard_gles CASE... [-o pixel file]
 * Prints "guard_gles: CASE hash" per case (FNV-1a of what it read back) and "address CASE NAME
 * 0x..." for each guarded block; writes the read-back bytes of every case to the pixel file. */
#ifdef APP_ES1
#include <GLES/gl.h>
#else
#include <GLES3/gl32.h>
#endif

#include "AppCommon.h"
#include "GuardedMemory.h"

const char* g_appName = "guard_gles";

enum { kSize = 32 };

static unsigned char g_out[64 * 1024];
static size_t g_outSize;

/* Appends read-back bytes to what the pixel file gets and prints their hash. */
static void keep(const char* name, const unsigned char* bytes, size_t n) {
  if (g_outSize + n > sizeof g_out) appFail("output too large", (unsigned)n);
  memcpy(g_out + g_outSize, bytes, n);
  g_outSize += n;
  printf("%s: %s %08x\n", g_appName, name, (unsigned)appHash(bytes, n));
}

/* A guarded copy of n bytes, its address printed under the case's name. */
static void* guarded(const char* name, const char* what, const void* bytes, size_t n) {
  void* p = guardedBlock(n);
  if (!p) appFail("guardedBlock", 0);
  memcpy(p, bytes, n);
  printf("address %s %s %p\n", name, what, p);
  return p;
}

static void readFrame(const char* name) {
  static unsigned char pixels[kSize * kSize * 4];
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  appCheckGl("glReadPixels");
  keep(name, pixels, sizeof pixels);
}

#ifdef APP_ES1

enum { kRenderable = EGL_OPENGL_ES_BIT, kVersion = 1 };

static void uintIndices(void) {
  static const GLfloat triangle[] = {-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f};
  static const GLuint indices[] = {0, 1, 2};
  const GLfloat* v = (const GLfloat*)guarded("uint", "vertices", triangle, sizeof triangle);
  const GLuint* i = (const GLuint*)guarded("uint", "indices", indices, sizeof indices);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DITHER);
  glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, v);
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, i);
  appCheckGl("glDrawElements");
  glDisableClientState(GL_VERTEX_ARRAY);
  readFrame("uint");
}

static int runCase(const char* name) {
  if (strcmp(name, "uint") == 0) {
    uintIndices();
    return 1;
  }
  return 0;
}

#else

enum { kRenderable = EGL_OPENGL_ES3_BIT, kVersion = 3 };

static const char kVertex[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_color;\n"
    "flat out vec4 v_color;\n"
    "void main() {\n"
    "  v_color = a_color;\n"
    "  gl_Position = vec4(a_pos * 0.15 + vec2(-0.8 + 0.4 * float(gl_InstanceID), 0.0), 0.0, 1.0);\n"
    "}\n";
static const char kFragment[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "flat in vec4 v_color;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = v_color; }\n";

static void divisor(void) {
  /* Vertices 0-3 of a square; colours for instances 0-1, 2-3 and 4. */
  static const GLfloat square[] = {-1, -1, 1, -1, 1, 1, -1, 1};
  static const GLfloat colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  static const GLushort quad[] = {0, 1, 2, 0, 2, 3};
  static const GLushort triangle[] = {0, 1, 2};
  GLuint program = appProgram(kVertex, kFragment);
  const void* pos = guarded("divisor", "positions", square, sizeof square);
  const void* col = guarded("divisor", "colours", colours, sizeof colours);
  glUseProgram(program);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, pos);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, col);
  glVertexAttribDivisor(1, 2);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, quad, 5);
  /* One instance each: vertices 1 to 3 with the first colour. */
  glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, triangle, 1);
  glDrawArrays(GL_TRIANGLES, 1, 3);
  appCheckGl("divisor draws");
  readFrame("divisor");
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glVertexAttribDivisor(1, 0);
  glDeleteProgram(program);
}

/* The layers of the bound 3D texture, read through a framebuffer. */
static void readLayers(const char* name, GLuint texture, int layers) {
  unsigned char texels[2 * 3 * 2 * 4];
  GLuint fbo = 0;
  int z;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (z = 0; z < layers; ++z) {
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, z);
    glReadPixels(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels + z * 24);
  }
  appCheckGl("reading the layers");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  keep(name, texels, (size_t)layers * 24);
}

static void image3d(void) {
  /* Rows of 12 bytes, images 4 rows apart, one image skipped: the box's last row ends at byte
   * 2 x 48 + 12 + 12 = 120. */
  unsigned char bytes[120];
  GLuint texture = 0;
  size_t i;
  const void* image;
  const void* sub;
  for (i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(i * 13 + 5);
  image = guarded("image3d", "image", bytes, sizeof bytes);
  for (i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(i * 29 + 7);
  sub = guarded("image3d", "sub-image", bytes, sizeof bytes);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 4);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 3, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  appCheckGl("glTexImage3D");
  readLayers("image3d", texture, 2);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 3, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, sub);
  appCheckGl("glTexSubImage3D");
  readLayers("image3d-sub", texture, 2);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
  glDeleteTextures(1, &texture);
}

static int runCase(const char* name) {
  if (strcmp(name, "divisor") == 0) {
    divisor();
    return 1;
  }
  if (strcmp(name, "image3d") == 0) {
    image3d();
    return 1;
  }
  return 0;
}

#endif

int main(int argc, char** argv) {
  const char* pixelFile = NULL;
  SAppDisplay d = appOpenDisplay(kRenderable);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, kVersion, EGL_NO_CONTEXT);
  int i;
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      pixelFile = argv[++i];
    } else if (!runCase(argv[i])) {
      appFail(argv[i], 0);
    }
  }
  appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  appWritePixels(pixelFile, g_out, g_outSize);
  appClose(&d, surface, context);
  printf("%s: done\n", g_appName);
  return 0;
}
