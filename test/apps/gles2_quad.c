/* OpenGL ES 2.0 on a 64x64 pbuffer: per frame a clear and a textured quad drawn from a vertex
 * buffer, with a tint uniform that changes from frame to frame; the pixels are read back and
 * checked at known places.
 *   gles2_quad [frames [pixel file]]
 * Prints one line per frame (hash of the pixels) and writes the last frame's RGBA pixels to the
 * pixel file when one is named. Exit code 0 when every check held. */
#include "AppCommon.h"

const char* g_appName = "gles2_quad";

enum { kSize = 64 };

static const char kVertex[] =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

static const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_tint;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_tint; }\n";

/* x, y, u, v of a quad over the middle half of the surface, as a triangle strip. */
static const GLfloat kQuad[] = {-0.5f, -0.5f, 0.0f, 0.0f, 0.5f, -0.5f, 1.0f, 0.0f,
                                -0.5f, 0.5f,  0.0f, 1.0f, 0.5f, 0.5f,  1.0f, 1.0f};

/* 2x2 texels, bottom row first: red, green / blue, white. */
static const unsigned char kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 2, EGL_NO_CONTEXT);
  GLuint program, buffer, texture;
  GLint pos, uv;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  program = appProgram(kVertex, kFragment);
  pos = glGetAttribLocation(program, "a_pos");
  uv = glGetAttribLocation(program, "a_uv");
  if (pos < 0 || uv < 0) appFail("attribute locations", 0);

  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer((GLuint)pos, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), (const void*)0);
  glVertexAttribPointer((GLuint)uv, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), (const void*)(2 * sizeof(GLfloat)));
  glEnableVertexAttribArray((GLuint)pos);
  glEnableVertexAttribArray((GLuint)uv);

  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    /* Clear colours of whole 255ths, so that the stored bytes are exact. */
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    /* Odd frames drop the red channel of the quad. */
    const GLfloat red = (f % 2) ? 0.0f : 1.0f;

    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform4f(glGetUniformLocation(program, "u_tint"), red, 1.0f, 1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");

    appExpectPixel(pixels, kSize, 2, 2, clear, "the cleared corner");
    appExpectPixel(pixels, kSize, 60, 61, clear, "the cleared corner");
    appExpectTintedQuad(pixels, kSize, red);
    appFrameLine(f, pixels, sizeof pixels);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);

  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
