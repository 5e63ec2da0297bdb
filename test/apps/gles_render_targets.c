/* Textures whose contents only the GPU made, before the first frame, on a 64x64 pbuffer: each
 * case renders into (or copies into) its textures once, through framebuffers of its own, and
 * every frame then only clears (a colour from the frame number), draws quads sampling those
 * textures, reads the pixels back and swaps.
 *   gles_render_targets [frames [case]]
 * The cases (default "rgba8_v3"), with the context each asks for (the driver may give a later
 * version; MESA_GLES_VERSION_OVERRIDE picks it on Mesa):
 *   mipmap    version 2: a GL_RGBA target, its mipmaps generated from the rendered level 0, then
 *             level 1 drawn into; sampled at levels 0, 1 and 2
 *   rgb       version 2: a GL_RGB target
 *   rgba8_v3  version 3 with no minor version: GL_RGBA8 targets, one immutable, one mutable
 *   rgba8_v31 the same on a context asked for as 3.1
 *   rgba8_v32 the same on a context asked for as 3.2
 *   deleted   version 3: a GL_RGBA8 and a GL_RGB target whose framebuffers are deleted after
 *             rendering
 *   layers    version 3: one face of a cube map and one layer of a 2D array texture rendered
 *             into, the other faces and layers uploaded
 *   float     version 3: a GL_RGBA16F target holding values outside 0..1 and a GL_R32UI one
 *             (needs GL_EXT_color_buffer_float)
 *   copy      version 2: a GL_RGB texture made with glCopyTexImage2D from the surface and a
 *             GL_RGBA one partly overwritten with glCopyTexSubImage2D
 * Prints the version the driver gave, "gles_render_targets: version V", then one line per frame,
 * "gles_render_targets: frame F hash H". Exit code 0 when every check held. */
#include <GLES3/gl32.h>

#include "AppCommon.h"

const char* g_appName = "gles_render_targets";

enum { kSize = 64 };

/* --- programs ------------------------------------------------------------------------------- */

static const char kFlatVertex[] =
    "attribute vec2 a_pos;\n"
    "void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

/* A pattern from the fragment's position, in whole steps of 1/8 and 1/4. */
static const char kPatternFragment[] =
    "precision mediump float;\n"
    "uniform vec3 u_base;\n"
    "void main() {\n"
    "  vec2 c = floor(gl_FragCoord.xy);\n"
    "  gl_FragColor = vec4(fract(c.x * 0.125 + u_base.x), fract(c.y * 0.25 + u_base.y), u_base.z, 1.0);\n"
    "}\n";

static const char kSampleVertex[] =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

static const char kSample2D[] =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv); }\n";

static const char kFlatVertex3[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

static const char kSampleVertex3[] =
    "#version 300 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "out vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

/* The face around u_axis, spanned by u_s and u_t. */
static const char kSampleCube[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform mediump samplerCube u_tex;\n"
    "uniform vec3 u_axis, u_s, u_t;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = texture(u_tex, u_axis + (v_uv.x * 1.8 - 0.9) * u_s + (v_uv.y * 1.8 - 0.9) * u_t); }\n";

static const char kSampleArray[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform mediump sampler2DArray u_tex;\n"
    "uniform float u_layer;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = texture(u_tex, vec3(v_uv, u_layer)); }\n";

/* Values from -2 to 2 brought into 0..1. */
static const char kSampleFloat[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "uniform highp sampler2D u_tex;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() { o_color = (texture(u_tex, v_uv) + 2.0) * 0.25; }\n";

static const char kSampleUnsigned[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "uniform highp usampler2D u_tex;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "  highp uint v = texelFetch(u_tex, ivec2(v_uv * 8.0), 0).r;\n"
    "  highp uvec3 bytes = uvec3(v, v >> 8, v >> 16) & 255u;\n"
    "  o_color = vec4(vec3(bytes) / 255.0, 1.0);\n"
    "}\n";

static const char kRenderFloat[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "  vec2 c = floor(gl_FragCoord.xy);\n"
    "  o_color = vec4(c.x * 0.5 - 2.0, c.y * 0.25 - 1.0, 1.75, -0.5);\n"
    "}\n";

static const char kRenderUnsigned[] =
    "#version 300 es\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "out highp uvec4 o_value;\n"
    "void main() {\n"
    "  uvec2 c = uvec2(gl_FragCoord.xy);\n"
    "  o_value = uvec4(c.x * 37u + c.y * 1000u + 70000u, 0u, 0u, 1u);\n"
    "}\n";

/* A program whose attributes are at 0 (position) and 1 (texture coordinate). */
static GLuint program(const char* vertex, const char* fragment) {
  static const char* const kAttributes[] = {"a_pos", "a_uv", NULL};
  return appProgramWithAttributes(vertex, fragment, kAttributes);
}

/* --- drawing -------------------------------------------------------------------------------- */

/* A quad over pixels x0..x1, y0..y1 of a surface `size` pixels wide and high, with texture
 * coordinates 0..1 over it, from client arrays. */
static void quad(int size, int x0, int y0, int x1, int y1) {
  const GLfloat a = 2.0f * x0 / size - 1.0f, b = 2.0f * y0 / size - 1.0f;
  const GLfloat c = 2.0f * x1 / size - 1.0f, e = 2.0f * y1 / size - 1.0f;
  const GLfloat positions[] = {a, b, c, b, a, e, c, e};
  static const GLfloat uvs[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, uvs);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

static GLuint s_pattern;

/* The pattern over the whole of a `size`-square target bound for drawing. */
static void drawPattern(int size, GLfloat x, GLfloat y, GLfloat z) {
  glUseProgram(s_pattern);
  glUniform3f(glGetUniformLocation(s_pattern, "u_base"), x, y, z);
  glViewport(0, 0, size, size);
  quad(size, 0, 0, size, size);
}

static GLuint newTexture(GLenum target, GLenum minFilter) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(target, t);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

/* A framebuffer with a level of a 2D texture (or a cube face) attached for colour. */
static GLuint targetOf(GLenum faceTarget, GLuint texture, GLint level) {
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, faceTarget, texture, level);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) appFail("render target", texture);
  return f;
}

static void sample2D(GLuint p, GLuint texture, int x0, int y0, int x1, int y1) {
  glUseProgram(p);
  glBindTexture(GL_TEXTURE_2D, texture);
  quad(kSize, x0, y0, x1, y1);
}

/* --- the cases ------------------------------------------------------------------------------ */

typedef struct {
  const char* name;
  EGLint major, minor; /* minor -1: none asked for */
  void (*setUp)(void);
  void (*draw)(void);
  void (*check)(const unsigned char* pixels);
} SCase;

static GLuint s_sample, s_textures[4], s_programs[4];

static const unsigned char kMagenta[4] = {255, 0, 255, 255};

/* A GL_RGBA target: its level 0 rendered, the mipmaps generated from it, level 1 then drawn
 * into (a magenta corner). Quads of 16, 8 and 4 pixels sample levels 0, 1 and 2. */
static void setUpMipmap(void) {
  GLuint f;
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST_MIPMAP_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  f = targetOf(GL_TEXTURE_2D, s_textures[0], 0);
  drawPattern(16, 0.0f, 0.5f, 0.25f);
  glGenerateMipmap(GL_TEXTURE_2D);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_textures[0], 1);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) appFail("level 1 target", 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 4, 4);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  (void)f;
}
static void drawMipmap(void) {
  sample2D(s_sample, s_textures[0], 4, 4, 20, 20);
  sample2D(s_sample, s_textures[0], 24, 4, 32, 12);
  sample2D(s_sample, s_textures[0], 40, 4, 44, 8);
}
static void checkMipmap(const unsigned char* pixels) {
  appExpectPixel(pixels, kSize, 24, 4, kMagenta, "level 1's drawn corner");
}

/* A GL_RGB target: orange with a blue lower half. */
static void setUpRgb(void) {
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, NULL);
  targetOf(GL_TEXTURE_2D, s_textures[0], 0);
  glViewport(0, 0, 8, 8);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 8, 4);
  glClearColor(0.0f, 0.25f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}
static void drawRgb(void) { sample2D(s_sample, s_textures[0], 8, 8, 56, 56); }
static void checkRgb(const unsigned char* pixels) {
  const unsigned char blue[4] = {0, 64, 191, 255};
  appExpectPixel(pixels, kSize, 10, 10, blue, "the target's lower half");
}

/* Two GL_RGBA8 targets, immutable and mutable, each with a pattern of its own. */
static void setUpRgba8(void) {
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
  targetOf(GL_TEXTURE_2D, s_textures[0], 0);
  drawPattern(8, 0.0f, 0.0f, 0.5f);
  s_textures[1] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  targetOf(GL_TEXTURE_2D, s_textures[1], 0);
  drawPattern(8, 0.5f, 0.25f, 1.0f);
}
static void drawRgba8(void) {
  sample2D(s_sample, s_textures[0], 0, 16, 32, 48);
  sample2D(s_sample, s_textures[1], 32, 16, 64, 48);
}
static void checkRgba8(const unsigned char* pixels) {
  const unsigned char immutable[4] = {0, 0, 128, 255}, mutableTarget[4] = {128, 64, 255, 255};
  appExpectPixel(pixels, kSize, 1, 17, immutable, "the immutable target's first texel");
  appExpectPixel(pixels, kSize, 33, 17, mutableTarget, "the mutable target's first texel");
}

/* A GL_RGBA8 and a GL_RGB target, their framebuffers deleted once rendered. */
static void setUpDeleted(void) {
  GLuint f[2];
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  f[0] = targetOf(GL_TEXTURE_2D, s_textures[0], 0);
  drawPattern(8, 0.25f, 0.5f, 0.75f);
  s_textures[1] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, NULL);
  f[1] = targetOf(GL_TEXTURE_2D, s_textures[1], 0);
  drawPattern(8, 0.5f, 0.0f, 0.25f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, f);
}
static void drawDeleted(void) { drawRgba8(); }
static void checkDeleted(const unsigned char* pixels) {
  const unsigned char first[4] = {64, 128, 191, 255}, second[4] = {128, 0, 64, 255};
  appExpectPixel(pixels, kSize, 1, 17, first, "the GL_RGBA8 target's first texel");
  appExpectPixel(pixels, kSize, 33, 17, second, "the GL_RGB target's first texel");
}

/* A cube map whose +Y face is rendered and whose other faces are uploaded, and a 3-layer array
 * texture whose layer 1 is rendered; both mutable GL_RGBA8. */
static void setUpLayers(void) {
  static unsigned char solid[6][8 * 8 * 4];
  GLuint f = 0;
  int face, i;
  for (face = 0; face < 6; ++face) {
    for (i = 0; i < 64; ++i) {
      solid[face][i * 4] = (unsigned char)(40 * face);
      solid[face][i * 4 + 1] = (unsigned char)(200 - 30 * face);
      solid[face][i * 4 + 2] = 90;
      solid[face][i * 4 + 3] = 255;
    }
  }
  s_textures[0] = newTexture(GL_TEXTURE_CUBE_MAP, GL_NEAREST);
  for (face = 0; face < 6; ++face) {
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, solid[face]);
  }
  targetOf(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, s_textures[0], 0);
  drawPattern(8, 0.0f, 0.25f, 0.75f);

  s_textures[1] = newTexture(GL_TEXTURE_2D_ARRAY, GL_NEAREST);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 8, 8, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, solid[0]);
  glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, 8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, solid[4]);
  glGenFramebuffers(1, &f);
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s_textures[1], 0, 1);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) appFail("layer target", 0);
  drawPattern(8, 0.5f, 0.5f, 0.0f);

  s_programs[0] = program(kSampleVertex3, kSampleCube);
  s_programs[1] = program(kSampleVertex3, kSampleArray);
}
static void sampleFace(const GLfloat axis[3], const GLfloat s[3], const GLfloat t[3], int x0, int y0) {
  glUseProgram(s_programs[0]);
  glUniform3fv(glGetUniformLocation(s_programs[0], "u_axis"), 1, axis);
  glUniform3fv(glGetUniformLocation(s_programs[0], "u_s"), 1, s);
  glUniform3fv(glGetUniformLocation(s_programs[0], "u_t"), 1, t);
  glBindTexture(GL_TEXTURE_CUBE_MAP, s_textures[0]);
  quad(kSize, x0, y0, x0 + 24, y0 + 24);
}
static void sampleLayer(GLfloat layer, int x0, int y0) {
  glUseProgram(s_programs[1]);
  glUniform1f(glGetUniformLocation(s_programs[1], "u_layer"), layer);
  glBindTexture(GL_TEXTURE_2D_ARRAY, s_textures[1]);
  quad(kSize, x0, y0, x0 + 24, y0 + 24);
}
static void drawLayers(void) {
  const GLfloat py[3] = {0, 1, 0}, pyS[3] = {1, 0, 0}, pyT[3] = {0, 0, 1};
  const GLfloat px[3] = {1, 0, 0}, pxS[3] = {0, 0, -1}, pxT[3] = {0, -1, 0};
  sampleFace(py, pyS, pyT, 4, 4);
  sampleFace(px, pxS, pxT, 36, 4);
  sampleLayer(1.0f, 4, 36);
  sampleLayer(2.0f, 36, 36);
}
static void checkLayers(const unsigned char* pixels) {
  const unsigned char uploadedFace[4] = {0, 200, 90, 255}, uploadedLayer[4] = {160, 80, 90, 255};
  const unsigned char renderedLayer[4] = {128, 128, 0, 255};
  appExpectPixel(pixels, kSize, 48, 16, uploadedFace, "the uploaded +X face");
  appExpectPixel(pixels, kSize, 48, 48, uploadedLayer, "the uploaded layer 2");
  appExpectPixel(pixels, kSize, 4, 36, renderedLayer, "the rendered layer's first texel");
}

/* A GL_RGBA16F target with values from -2 to 2 and a GL_R32UI target with values above 65535. */
static void setUpFloat(void) {
  const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
  GLuint render;
  if (!extensions || !strstr(extensions, "GL_EXT_color_buffer_float")) appFail("no GL_EXT_color_buffer_float", 0);
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 8, 8, 0, GL_RGBA, GL_HALF_FLOAT, NULL);
  targetOf(GL_TEXTURE_2D, s_textures[0], 0);
  render = program(kFlatVertex3, kRenderFloat);
  glUseProgram(render);
  glViewport(0, 0, 8, 8);
  quad(8, 0, 0, 8, 8);
  s_textures[1] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, 8, 8, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, NULL);
  targetOf(GL_TEXTURE_2D, s_textures[1], 0);
  render = program(kFlatVertex3, kRenderUnsigned);
  glUseProgram(render);
  quad(8, 0, 0, 8, 8);
  s_programs[0] = program(kSampleVertex3, kSampleFloat);
  s_programs[1] = program(kSampleVertex3, kSampleUnsigned);
}
static void drawFloat(void) {
  sample2D(s_programs[0], s_textures[0], 0, 16, 32, 48);
  sample2D(s_programs[1], s_textures[1], 32, 16, 64, 48);
}
static void checkFloat(const unsigned char* pixels) {
  /* Texel 0,0: -2, -1, 1.75, -0.5 brought to 0, 0.25, 0.9375, 0.375; 70000 is 0x011170. */
  const unsigned char floats[4] = {0, 64, 239, 96}, unsignedTexel[4] = {0x70, 0x11, 0x01, 255};
  appExpectPixel(pixels, kSize, 1, 17, floats, "the float target's first texel");
  appExpectPixel(pixels, kSize, 33, 17, unsignedTexel, "the integer target's first texel");
}

/* The surface's lower left corner, after a pattern, copied into a new GL_RGB texture, and a part
 * of it copied into the middle of an uploaded GL_RGBA texture. */
static void setUpCopy(void) {
  static unsigned char grey[8 * 8 * 4];
  memset(grey, 100, sizeof grey);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  drawPattern(kSize, 0.25f, 0.75f, 0.5f);
  s_textures[0] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 8, 8, 0);
  s_textures[1] = newTexture(GL_TEXTURE_2D, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 2, 3, 1, 4, 4);
}
static void drawCopy(void) { drawRgba8(); }
static void checkCopy(const unsigned char* pixels) {
  const unsigned char copied[4] = {64, 191, 128, 255}, grey[4] = {100, 100, 100, 100};
  appExpectPixel(pixels, kSize, 1, 17, copied, "the copied texture's first texel");
  appExpectPixel(pixels, kSize, 33, 17, grey, "the uploaded texel");
}

static const SCase kCases[] = {
    {"mipmap", 2, -1, setUpMipmap, drawMipmap, checkMipmap},
    {"rgb", 2, -1, setUpRgb, drawRgb, checkRgb},
    {"rgba8_v3", 3, -1, setUpRgba8, drawRgba8, checkRgba8},
    {"rgba8_v31", 3, 1, setUpRgba8, drawRgba8, checkRgba8},
    {"rgba8_v32", 3, 2, setUpRgba8, drawRgba8, checkRgba8},
    {"deleted", 3, -1, setUpDeleted, drawDeleted, checkDeleted},
    {"layers", 3, -1, setUpLayers, drawLayers, checkLayers},
    {"float", 3, -1, setUpFloat, drawFloat, checkFloat},
    {"copy", 2, -1, setUpCopy, drawCopy, checkCopy},
};

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* name = argc > 2 ? argv[2] : "rgba8_v3";
  static unsigned char pixels[kSize * kSize * 4];
  const SCase* c = NULL;
  SAppDisplay d;
  EGLSurface surface;
  EGLContext context;
  size_t i;
  int f;

  for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    if (strcmp(kCases[i].name, name) == 0) c = &kCases[i];
  }
  if (!c) appFail("unknown case", 0);
  d = appOpenDisplay(c->major == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES3_BIT);
  surface = appPbuffer(&d, kSize, kSize);
  if (c->minor < 0) {
    context = appContext(&d, c->major, EGL_NO_CONTEXT);
  } else {
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, c->major, EGL_CONTEXT_MINOR_VERSION, c->minor, EGL_NONE};
    context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  }
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  printf("%s: version %s\n", g_appName, (const char*)glGetString(GL_VERSION));

  s_pattern = program(kFlatVertex, kPatternFragment);
  s_sample = program(kSampleVertex, kSample2D);
  glActiveTexture(GL_TEXTURE0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  c->setUp();
  appCheckGl("rendering the targets");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, kSize, kSize);

  for (f = 0; f < frames; ++f) {
    glClearColor((10 + 20 * (f % 12)) / 255.0f, 64 / 255.0f, 128 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    c->draw();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");
    c->check(pixels);
    appFrameLine(f, pixels, sizeof pixels);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appClose(&d, surface, context);
  printf("%s: %s, %d frames drawn, every check held\n", g_appName, c->name, frames);
  return 0;
}
