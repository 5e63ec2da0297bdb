/* OpenGL ES 3.1 on a 64x64 pbuffer: per frame a compute shader fills a 4x4 storage texture
 * (colours from the cell and the frame number), then 16 instanced squares drawn from a vertex
 * array object, sized by a uniform block, each show the texel of its cell. The pixels are read
 * back and every square's centre and a gap between squares are checked.
 *   gles31_compute [frames [pixel file]]
 * Prints one line per frame (hash of the pixels) and writes the last frame's RGBA pixels to the
 * pixel file when one is named. Exit code 0 when every check held. */
#include <GLES3/gl31.h>

#include "AppCommon.h"

const char* g_appName = "gles31_compute";

enum { kSize = 64, kCells = 4 };

static const char kCompute[] =
    "#version 310 es\n"
    "layout(local_size_x = 4, local_size_y = 4) in;\n"
    "layout(rgba8, binding = 0) writeonly uniform highp image2D u_image;\n"
    "uniform int u_frame;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
    "  imageStore(u_image, p, vec4(float(p.x * 60) / 255.0, float(p.y * 60) / 255.0,\n"
    "                              float((u_frame * 40) % 256) / 255.0, 1.0));\n"
    "}\n";

static const char kVertex[] =
    "#version 310 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(std140, binding = 1) uniform Layout { vec4 u_scale; };\n"
    "flat out ivec2 v_cell;\n"
    "void main() {\n"
    "  ivec2 cell = ivec2(gl_InstanceID % 4, gl_InstanceID / 4);\n"
    "  v_cell = cell;\n"
    "  vec2 centre = (vec2(cell) + 0.5) * 0.5 - 1.0;\n"
    "  gl_Position = vec4(a_pos * u_scale.xy + centre, 0.0, 1.0);\n"
    "}\n";

static const char kFragment[] =
    "#version 310 es\n"
    "precision mediump float;\n"
    "uniform highp sampler2D u_tex;\n"
    "flat in ivec2 v_cell;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = texelFetch(u_tex, v_cell, 0); }\n";

static const GLfloat kSquare[] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
static const GLushort kIndices[] = {0, 1, 2, 0, 2, 3};
/* Squares of a quarter of a cell's width on each side of its centre. */
static const GLfloat kScale[4] = {0.125f, 0.125f, 1.0f, 1.0f};

static GLuint computeProgram(void) {
  GLint ok = 0;
  GLuint p = glCreateProgram();
  GLuint s = appShader(GL_COMPUTE_SHADER, kCompute);
  glAttachShader(p, s);
  glLinkProgram(p);
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) appFail("compute program link", p);
  glDeleteShader(s);
  return p;
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  /* Version 3 alone may give a 3.0 context: ask for 3.1, whose compute and images it uses. */
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, 0x30FB /* EGL_CONTEXT_MINOR_VERSION */, 1, EGL_NONE};
  EGLContext context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, version);
  GLuint compute, draw, texture, vao, buffers[3];
  GLint frameLocation;
  int f;

  if (context == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  compute = computeProgram();
  draw = appProgram(kVertex, kFragment);
  frameLocation = glGetUniformLocation(compute, "u_frame");
  if (frameLocation < 0) appFail("u_frame location", 0);

  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kCells, kCells);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindImageTexture(0, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);

  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof kSquare, kSquare, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, (const void*)0);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, buffers[2]);
  glBufferData(GL_UNIFORM_BUFFER, sizeof kScale, kScale, GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffers[2]);

  glUseProgram(draw);
  glUniform1i(glGetUniformLocation(draw, "u_tex"), 0);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");

  for (f = 0; f < frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    int x, y;
    glUseProgram(compute);
    glUniform1i(frameLocation, f);
    glDispatchCompute(1, 1, 1);
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

    glUseProgram(draw);
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)0, kCells * kCells);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");

    for (y = 0; y < kCells; ++y)
      for (x = 0; x < kCells; ++x) {
        const unsigned char texel[4] = {(unsigned char)(x * 60), (unsigned char)(y * 60),
                                        (unsigned char)((f * 40) % 256), 255};
        appExpectPixel(pixels, kSize, 8 + 16 * x, 8 + 16 * y, texel, "a square's texel");
      }
    appExpectPixel(pixels, kSize, 0, 0, clear, "the gap between squares");
    printf("%s: frame %d hash %08x\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels));
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);

  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(3, buffers);
  glDeleteTextures(1, &texture);
  glDeleteProgram(draw);
  glDeleteProgram(compute);
  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
