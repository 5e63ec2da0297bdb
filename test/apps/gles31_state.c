/* OpenGL ES 3.1 on a 32x32 pbuffer, with state set once before the first frame: a program
 * pipeline of a separable vertex and a separable fragment program (no program in use), sampler
 * objects on units 1 and 2 (the textures' own filters would leave them incomplete), an OES vertex
 * array whose attributes come from separate vertex formats on two binding points (the second
 * advancing per instance), a vertex buffer made with glBufferStorageEXT, a 2D texture and a 3D
 * texture uploaded with glTexImage3DOES. Every frame clears (a colour from the frame number),
 * draws two instances (the left one shows the 2D texture, the right one the 3D texture's second
 * slice), reads the pixels back, checks them and swaps.
 *   gles31_state [frames]
 * Prints one line per frame, "gles31_state: frame F hash H". Exit code 0 when every check held. */
#include <GLES3/gl31.h>
#include <GLES2/gl2ext.h>

#include "AppCommon.h"

const char* g_appName = "gles31_state";

enum { kSize = 32 };

static const char kVertex[] =
    "#version 310 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_offset;\n"
    "layout(location = 0) out vec3 v_uv;\n"
    "void main() {\n"
    "  v_uv = vec3(a_pos * 0.5 + 0.5, float(gl_InstanceID));\n"
    "  gl_Position = vec4(a_pos * 0.4 + a_offset, 0.0, 1.0);\n"
    "}\n";

static const char kFragment[] =
    "#version 310 es\n"
    "precision highp float;\n"
    "layout(binding = 1) uniform highp sampler2D u_plane;\n"
    "layout(binding = 2) uniform highp sampler3D u_volume;\n"
    "layout(location = 0) in vec3 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "  o_color = v_uv.z < 0.5 ? texture(u_plane, v_uv.xy) : texture(u_volume, vec3(v_uv.xy, 0.75));\n"
    "}\n";

/* One buffer: the quad's corners, then the two instances' offsets. */
static const GLfloat kVertices[] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -0.5f, 0.0f, 0.5f, 0.0f};

/* 2x2 texels, bottom row first. */
static const unsigned char kPlane[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
/* 2x2x2 texels: the first slice grey, the second yellow, cyan / magenta, black. */
static const unsigned char kVolume[32] = {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255,
                                          128, 128, 128, 255, 255, 255, 0, 255, 0, 255, 255, 255,
                                          255, 0, 255, 255, 0, 0, 0, 255};

#define APP_EXTENSION_FUNCTIONS(X)                         \
  X(PFNGLGENVERTEXARRAYSOESPROC, glGenVertexArraysOES)     \
  X(PFNGLBINDVERTEXARRAYOESPROC, glBindVertexArrayOES)     \
  X(PFNGLBUFFERSTORAGEEXTPROC, glBufferStorageEXT)         \
  X(PFNGLTEXIMAGE3DOESPROC, glTexImage3DOES)
APP_EXTENSION_FUNCTIONS(APP_FUNCTION_POINTER)

static GLuint separable(GLenum type, const char* source) {
  GLint ok = 0;
  GLuint p = glCreateProgram(), s = appShader(type, source);
  glProgramParameteri(p, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(p, s);
  glLinkProgram(p);
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) appFail("separable program link", type);
  glDetachShader(p, s);
  glDeleteShader(s);
  return p;
}

static GLuint nearestSampler(void) {
  GLuint s = 0;
  glGenSamplers(1, &s);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 0.0f);
  return s;
}

static void setUp(void) {
  GLuint pipeline = 0, vertexArray = 0, buffer = 0, textures[2] = {0, 0};
  const GLuint vertex = separable(GL_VERTEX_SHADER, kVertex), fragment = separable(GL_FRAGMENT_SHADER, kFragment);
  glGenProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
  glActiveShaderProgram(pipeline, fragment);
  glBindProgramPipeline(pipeline);
  glUseProgram(0);

  p_glGenVertexArraysOES(1, &vertexArray);
  p_glBindVertexArrayOES(vertexArray);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  p_glBufferStorageEXT(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexBuffer(0, buffer, 0, 2 * sizeof(GLfloat));
  glBindVertexBuffer(1, buffer, 8 * sizeof(GLfloat), 2 * sizeof(GLfloat));
  glVertexAttribFormat(0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexAttribFormat(1, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexAttribBinding(0, 0);
  glVertexAttribBinding(1, 1);
  glVertexBindingDivisor(1, 1);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);

  glGenTextures(2, textures);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kPlane);
  glBindSampler(1, nearestSampler());
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_3D, textures[1]);
  p_glTexImage3DOES(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kVolume);
  glBindSampler(2, nearestSampler());
  glActiveTexture(GL_TEXTURE0);
  appCheckGl("setting up");
}

int main(int argc, char** argv) {
  static unsigned char pixels[kSize * kSize * 4];
  const unsigned char red[4] = {255, 0, 0, 255}, yellow[4] = {255, 255, 0, 255};
  const int frames = appFrames(argc, argv);
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appCurrentEs31Context(&d, surface);
  int frame;
  APP_EXTENSION_FUNCTIONS(APP_FETCH_FUNCTION)
  setUp();
  for (frame = 0; frame < frames; ++frame) {
    const unsigned char background[4] = {0, (unsigned char)(frame * 50), 0, 255};
    glClearColor(0.0f, (float)(frame * 50) / 255.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, 2);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing a frame");
    appExpectPixel(pixels, kSize, 3, 11, red, "the left instance");
    appExpectPixel(pixels, kSize, 19, 11, yellow, "the right instance");
    appExpectPixel(pixels, kSize, 16, 2, background, "the background");
    printf("%s: frame %d hash %08x\n", g_appName, frame, appHash(pixels, sizeof pixels));
    fflush(stdout);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appClose(&d, surface, context);
  return 0;
}
