/* OpenGL ES 3.1 on a 32x32 pbuffer, with state set once before the first frame: a vertex stage
 * made with glCreateShaderProgramv from two strings and a fragment stage made with
 * glCreateShaderProgramvEXT, staged in one program pipeline; a second fragment stage linked the
 * usual way as a separable program, in a second pipeline with the same vertex stage. Their
 * uniforms are set with glProgramUniform* only (core and EXT; scalar, vector and matrix forms; one
 * at a location the program never asks for by name). No program is in use. The vertex buffer is
 * made with glBufferStorageEXT, writable through a persistent mapping, which only such a store
 * allows. Every frame clears (a colour from the frame number), rewrites the right quad through a
 * persistent mapping (full height on even frames, the lower half on odd ones), draws the left
 * quad with the bound pipeline and the right one with the second, binds the first again, reads
 * the pixels back, checks them and swaps.
 *   gles31_separable [frames]
 * Prints one line per frame, "gles31_separable: frame F hash H". Exit code 0 when every check held. */
#include <GLES3/gl31.h>
#include <GLES2/gl2ext.h>

#include "AppCommon.h"

const char* g_appName = "gles31_separable";

enum { kSize = 32 };

/* The vertex stage in two strings: the version line, then the rest. u_scale has a location of
 * its own, so the program is never asked for it by name. */
static const char* const kVertex[2] = {
    "#version 310 es\n",
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 5) uniform float u_scale;\n"
    "uniform vec2 u_offset;\n"
    "uniform mat2 u_turn;\n"
    "void main() {\n"
    "  gl_Position = vec4(u_turn * (a_pos * u_scale) + u_offset, 0.0, 1.0);\n"
    "}\n"};

static const char* const kColour =
    "#version 310 es\n"
    "precision highp float;\n"
    "uniform vec4 u_colour;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = u_colour; }\n";

static const char kTinted[] =
    "#version 310 es\n"
    "precision highp float;\n"
    "uniform vec4 u_tint;\n"
    "uniform int u_mode;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = u_mode == 3 ? u_tint : vec4(1.0, 0.0, 0.0, 1.0); }\n";

/* The left quad, then the right one (halved by the vertex stage's scale). */
static const GLfloat kQuads[16] = {-1.6f, -1.6f, -0.4f, -1.6f, -0.4f, 1.6f, -1.6f, 1.6f,
                                   0.4f,  -1.6f, 1.6f,  -1.6f, 1.6f,  1.6f, 0.4f,  1.6f};

#define APP_EXTENSION_FUNCTIONS(X)                                     \
  X(PFNGLCREATESHADERPROGRAMVEXTPROC, glCreateShaderProgramvEXT)       \
  X(PFNGLPROGRAMUNIFORM1FEXTPROC, glProgramUniform1fEXT)               \
  X(PFNGLPROGRAMUNIFORM1IEXTPROC, glProgramUniform1iEXT)               \
  X(PFNGLPROGRAMUNIFORM4FVEXTPROC, glProgramUniform4fvEXT)             \
  X(PFNGLBUFFERSTORAGEEXTPROC, glBufferStorageEXT)
APP_EXTENSION_FUNCTIONS(APP_FUNCTION_POINTER)

static GLuint g_pipelines[2];

static void expectLinked(GLuint program, const char* what) {
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[512] = "";
    glGetProgramInfoLog(program, sizeof log, NULL, log);
    printf("%s: %s\n", g_appName, log);
    appFail(what, program);
  }
}

static GLint location(GLuint program, const char* name) {
  const GLint l = glGetUniformLocation(program, name);
  if (l < 0) appFail(name, program);
  return l;
}

static void setUp(void) {
  const GLfloat offset[2] = {0.0f, 0.0f}, turn[4] = {1.0f, 0.0f, 0.0f, 1.0f}, magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  GLuint buffer = 0, vertexArray = 0, shader;
  const GLuint vertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 2, kVertex);
  const GLuint colour = p_glCreateShaderProgramvEXT(GL_FRAGMENT_SHADER, 1, (const GLchar**)&kColour);
  const GLuint tinted = glCreateProgram();
  expectLinked(vertex, "glCreateShaderProgramv");
  expectLinked(colour, "glCreateShaderProgramvEXT");
  shader = appShader(GL_FRAGMENT_SHADER, kTinted);
  glProgramParameteri(tinted, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(tinted, shader);
  glLinkProgram(tinted);
  expectLinked(tinted, "separable program link");
  glDetachShader(tinted, shader);
  glDeleteShader(shader);

  p_glProgramUniform1fEXT(vertex, 5, 0.5f);
  glProgramUniform2fv(vertex, location(vertex, "u_offset"), 1, offset);
  glProgramUniformMatrix2fv(vertex, location(vertex, "u_turn"), 1, GL_FALSE, turn);
  p_glProgramUniform4fvEXT(colour, location(colour, "u_colour"), 1, magenta);
  glProgramUniform4f(tinted, location(tinted, "u_tint"), 0.0f, 1.0f, 1.0f, 1.0f);
  p_glProgramUniform1iEXT(tinted, location(tinted, "u_mode"), 3);

  glGenProgramPipelines(2, g_pipelines);
  glUseProgramStages(g_pipelines[0], GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(g_pipelines[0], GL_FRAGMENT_SHADER_BIT, colour);
  glUseProgramStages(g_pipelines[1], GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(g_pipelines[1], GL_FRAGMENT_SHADER_BIT, tinted);
  glBindProgramPipeline(g_pipelines[0]);
  glUseProgram(0);

  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  p_glBufferStorageEXT(GL_ARRAY_BUFFER, sizeof kQuads, kQuads,
                       GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT_EXT | GL_MAP_COHERENT_BIT_EXT);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, NULL);
  glEnableVertexAttribArray(0);
  appCheckGl("setting up");
}

/* The right quad's top edge: the quad's full height on even frames, half of it on odd ones. */
static void moveRightQuad(int frame) {
  const GLfloat top = frame % 2 ? 0.0f : 1.6f;
  const GLfloat quad[8] = {0.4f, -1.6f, 1.6f, -1.6f, 1.6f, top, 0.4f, top};
  void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, sizeof quad, sizeof quad,
                                  GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT_EXT | GL_MAP_COHERENT_BIT_EXT);
  if (!mapped) appFail("persistent glMapBufferRange", glGetError());
  memcpy(mapped, quad, sizeof quad);
  if (!glUnmapBuffer(GL_ARRAY_BUFFER)) appFail("glUnmapBuffer", glGetError());
}

int main(int argc, char** argv) {
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char magenta[4] = {255, 0, 255, 255}, cyan[4] = {0, 255, 255, 255};
  const int frames = appFrames(argc, argv);
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appCurrentEs31Context(&d, surface);
  int frame;
  APP_EXTENSION_FUNCTIONS(APP_FETCH_FUNCTION)
  setUp();
  for (frame = 0; frame < frames; ++frame) {
    const unsigned char background[4] = {0, 0, (unsigned char)(frame * 50), 255};
    glClearColor(0.0f, 0.0f, (float)(frame * 50) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    moveRightQuad(frame);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glBindProgramPipeline(g_pipelines[1]);
    glDrawArrays(GL_TRIANGLE_FAN, 4, 4);
    glBindProgramPipeline(g_pipelines[0]);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing a frame");
    appExpectPixel(pixels, kSize, 8, 16, magenta, "the left quad");
    appExpectPixel(pixels, kSize, 24, 8, cyan, "the right quad's lower half");
    appExpectPixel(pixels, kSize, 24, 24, frame % 2 ? background : cyan, "the right quad's upper half");
    appExpectPixel(pixels, kSize, 16, 16, background, "the background");
    appFrameLine(frame, pixels, sizeof pixels);
    fflush(stdout);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appClose(&d, surface, context);
  return 0;
}
