// OpenGL ES 3.0 on a 64x64 pbuffer: per frame instanced squares drawn from a vertex array object
// (indexed, per-instance offsets and colours through an attribute divisor, a uniform block for
// the scale) into a framebuffer object with a texture attached, then blitted to the pbuffer and
// read back; the pixels are checked at known places.
//   gles3_instanced [frames [pixel file]]
// Prints one line per frame (hash of the pixels) and writes the last frame's RGBA pixels to the
// pixel file when one is named. Exit code 0 when every check held.
#include <GLES3/gl3.h>

#include <vector>

#include "AppCommon.h"

const char* g_appName = "gles3_instanced";

namespace {

constexpr int kSize = 64;
constexpr int kGrid = 4;  // squares per row; one 16x16 cell each

const char kVertex[] = R"(#version 300 es
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_offset;
layout(location = 2) in vec4 a_color;
layout(std140) uniform Layout { vec4 u_scale; };
flat out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = vec4(a_pos * u_scale.xy + a_offset, 0.0, 1.0);
})";

const char kFragment[] = R"(#version 300 es
precision mediump float;
flat in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; })";

// A unit square around the origin, drawn as two indexed triangles.
const GLfloat kSquare[] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
const GLushort kIndices[] = {0, 1, 2, 0, 2, 3};

// Colour of instance i in frame f, in whole bytes.
void instanceColor(int f, int i, unsigned char out[4]) {
  out[0] = static_cast<unsigned char>((i * 16 + f * 8) & 0xff);
  out[1] = static_cast<unsigned char>(255 - i * 12);
  out[2] = static_cast<unsigned char>((f * 50) & 0xff);
  out[3] = 255;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : nullptr;
  std::vector<unsigned char> pixels(kSize * kSize * 4);
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 3, EGL_NO_CONTEXT);
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");

  const GLuint program = appProgram(kVertex, kFragment);
  const GLuint block = glGetUniformBlockIndex(program, "Layout");
  if (block == GL_INVALID_INDEX) appFail("uniform block index", 0);
  glUniformBlockBinding(program, block, 0);

  GLuint vao = 0, buffers[4] = {0, 0, 0, 0};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(4, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof kSquare, kSquare, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);

  // Offsets: instance i sits in the middle of cell (i % kGrid, i / kGrid).
  std::vector<GLfloat> offsets;
  for (int i = 0; i < kGrid * kGrid; ++i) {
    offsets.push_back(-1.0f + (2.0f * (i % kGrid) + 1.0f) / kGrid);
    offsets.push_back(-1.0f + (2.0f * (i / kGrid) + 1.0f) / kGrid);
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(offsets.size() * sizeof(GLfloat)), offsets.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glVertexAttribDivisor(1, 1);
  glEnableVertexAttribArray(1);

  // Colours change every frame: refilled with glBufferSubData.
  glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ARRAY_BUFFER, kGrid * kGrid * 4, nullptr, GL_DYNAMIC_DRAW);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
  glVertexAttribDivisor(2, 1);
  glEnableVertexAttribArray(2);

  GLuint indices = 0;
  glGenBuffers(1, &indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);

  // Half a cell wide: each square covers the middle 8x8 pixels of its 16x16 cell.
  const GLfloat scale[4] = {0.5f / kGrid, 0.5f / kGrid, 0.0f, 0.0f};
  glBindBuffer(GL_UNIFORM_BUFFER, buffers[3]);
  glBufferData(GL_UNIFORM_BUFFER, sizeof scale, scale, GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[3]);

  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) appFail("framebuffer status", 0);
  glUseProgram(program);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");

  for (int f = 0; f < frames; ++f) {
    // Frame f draws the first 8 + f % 9 instances.
    const int count = 8 + f % 9;
    std::vector<unsigned char> colors(kGrid * kGrid * 4);
    for (int i = 0; i < kGrid * kGrid; ++i) instanceColor(f, i, &colors[i * 4]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(colors.size()), colors.data());

    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLfloat background[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, background);
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, count);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    appCheckGl("drawing");

    const unsigned char black[4] = {0, 0, 0, 255};
    for (int i = 0; i < kGrid * kGrid; ++i) {
      const int cx = (i % kGrid) * 16 + 8, cy = (i / kGrid) * 16 + 8;
      unsigned char expected[4];
      instanceColor(f, i, expected);
      appExpectPixel(pixels.data(), kSize, cx, cy, i < count ? expected : black, "an instance's centre");
      appExpectPixel(pixels.data(), kSize, cx - 7, cy - 7, black, "a cell's corner");
    }
    printf("%s: frame %d instances %d hash %08x\n", g_appName, f, count,
           static_cast<unsigned>(appHash(pixels.data(), pixels.size())));
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels.data(), pixels.size());

  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &indices);
  glDeleteBuffers(4, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  appCheckEgl(eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroyContext(d.display, context), "eglDestroyContext");
  appCheckEgl(eglDestroySurface(d.display, surface), "eglDestroySurface");
  appCheckEgl(eglTerminate(d.display), "eglTerminate");
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
