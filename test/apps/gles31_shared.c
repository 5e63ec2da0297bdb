/* Two OpenGL ES 3.1 contexts of one share group, each on its own 32x32 pbuffer. Before the first
 * frame the first context fills a 4x4 storage texture with a compute program and renders into a
 * 4x4 texture through a framebuffer of its own; each context then gets its own vertex array
 * (vertex and element buffers), uses the one program and binds the two textures on units 0 and
 * 3, the other way round in the second context. None of this is set again: every frame only
 * clears (a colour from the frame number), draws the context's quad, reads the pixels back and
 * swaps. The contexts take turns, first then second, one swap each.
 *   gles31_shared [swaps [threads]]
 * With "threads" each context stays current on a thread of its own, the threads taking turns.
 * Prints one line per swap, "gles31_shared: frame F context C hash H", F counting the swaps of
 * both contexts. Exit code 0 when every check held. */
#include <GLES3/gl31.h>
#include <pthread.h>

#include "AppCommon.h"

const char* g_appName = "gles31_shared";

enum { kSize = 32, kTexels = 4 };

static const char kCompute[] =
    "#version 310 es\n"
    "layout(local_size_x = 1, local_size_y = 1) in;\n"
    "layout(rgba8, binding = 0) writeonly uniform highp image2D u_image;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
    "  imageStore(u_image, p, vec4(float(p.x * 80) / 255.0, float(p.y * 80) / 255.0, 1.0, 1.0));\n"
    "}\n";

static const char kVertex[] =
    "#version 310 es\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "out vec2 v_uv;\n"
    "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

/* The left half shows the texture on unit 0, the right half the one on unit 3. */
static const char kFragment[] =
    "#version 310 es\n"
    "precision mediump float;\n"
    "uniform highp sampler2D u_left;\n"
    "uniform highp sampler2D u_right;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "  vec2 uv = vec2(fract(v_uv.x * 2.0), v_uv.y);\n"
    "  o_color = v_uv.x < 0.5 ? texture(u_left, uv) : texture(u_right, uv);\n"
    "}\n";

/* Each context's quad: the first covers the lower three quarters of its surface, the second the
 * upper three quarters. */
static const GLfloat kQuads[2][8] = {{-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 0.5f, -1.0f, 0.5f},
                                     {-1.0f, -0.5f, 1.0f, -0.5f, 1.0f, 1.0f, -1.0f, 1.0f}};
/* Different index orders, the same two triangles. */
static const GLushort kIndices[2][6] = {{0, 1, 2, 0, 2, 3}, {3, 0, 1, 3, 1, 2}};

typedef struct {
  int index;
  EGLContext context;
  EGLSurface surface;
  GLuint program, vertexArray;
} SContext;

static SAppDisplay s_display;
static SContext s_contexts[2];
static GLuint s_storage, s_target, s_program;
static int s_swaps;
static int s_turn;  /* the swap to make next */
static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_changed = PTHREAD_COND_INITIALIZER;

static void makeCurrent(const SContext* c) {
  appCheckEgl(eglMakeCurrent(s_display.display, c->surface, c->surface, c->context), "eglMakeCurrent");
}

static GLuint nearestTexture(void) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return t;
}

/* The shared textures, made in the first context. */
static void fillTextures(void) {
  GLuint compute = glCreateProgram(), shader = appShader(GL_COMPUTE_SHADER, kCompute), framebuffer = 0;
  GLint ok = 0;
  glAttachShader(compute, shader);
  glLinkProgram(compute);
  glGetProgramiv(compute, GL_LINK_STATUS, &ok);
  if (!ok) appFail("compute program link", compute);
  glDeleteShader(shader);
  s_storage = nearestTexture();
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kTexels, kTexels);
  glUseProgram(compute);
  glBindImageTexture(0, s_storage, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  glDispatchCompute(kTexels, kTexels, 1);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  glUseProgram(0);
  glDeleteProgram(compute);

  /* Two colours in two halves, rendered; the framebuffer stays. */
  s_target = nearestTexture();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexels, kTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_target, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) appFail("render target", 0);
  glViewport(0, 0, kTexels, kTexels);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kTexels, kTexels / 2);
  glClearColor(0.0f, 0.25f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("filling the textures");
}

/* The context's own state, set once. */
static void setUp(SContext* c) {
  GLuint buffers[2] = {0, 0};
  const GLuint textures[2] = {c->index == 0 ? s_storage : s_target, c->index == 0 ? s_target : s_storage};
  glGenVertexArrays(1, &c->vertexArray);
  glBindVertexArray(c->vertexArray);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuads[0], kQuads[c->index], GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices[0], kIndices[c->index], GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glUseProgram(s_program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glActiveTexture(GL_TEXTURE1);
  appCheckGl("setting up a context");
}

/* One swap of context c: frame `frame` overall. */
static void drawFrame(const SContext* c, int frame) {
  static unsigned char pixels[kSize * kSize * 4];
  /* Texels 0,0 and 0,1 of the storage texture, and the lower half of the rendered one. */
  const unsigned char storageTexel[2][4] = {{0, 0, 255, 255}, {0, 80, 255, 255}};
  const unsigned char targetTexel[4] = {0, 64, 191, 255};
  glClearColor((float)(frame % 5) / 4.0f, 0.0f, (float)c->index, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  appCheckGl("drawing a frame");
  if (c->index == 0) {
    appExpectPixel(pixels, kSize, 0, 0, storageTexel[0], "the first context's left half");
    appExpectPixel(pixels, kSize, kSize / 2, 0, targetTexel, "the first context's right half");
  } else {
    appExpectPixel(pixels, kSize, 0, kSize / 4, targetTexel, "the second context's left half");
    appExpectPixel(pixels, kSize, kSize / 2, kSize / 4, storageTexel[1], "the second context's right half");
  }
  printf("%s: frame %d context %d hash %08x\n", g_appName, frame, c->index + 1,
         appHash(pixels, sizeof pixels));
  fflush(stdout);
  appCheckEgl(eglSwapBuffers(s_display.display, c->surface), "eglSwapBuffers");
}

static void* drawThread(void* arg) {
  SContext* c = (SContext*)arg;
  int frame;
  makeCurrent(c);
  for (frame = c->index; frame < s_swaps; frame += 2) {
    pthread_mutex_lock(&s_lock);
    while (s_turn != frame) pthread_cond_wait(&s_changed, &s_lock);
    pthread_mutex_unlock(&s_lock);
    drawFrame(c, frame);
    pthread_mutex_lock(&s_lock);
    s_turn = frame + 1;
    pthread_cond_broadcast(&s_changed);
    pthread_mutex_unlock(&s_lock);
  }
  appCheckEgl(eglMakeCurrent(s_display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  return NULL;
}

int main(int argc, char** argv) {
  const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  const int threads = argc > 2 && strcmp(argv[2], "threads") == 0;
  int i;
  s_swaps = appFrames(argc, argv);
  s_display = appOpenDisplay(EGL_OPENGL_ES3_BIT);
  for (i = 0; i < 2; ++i) {
    s_contexts[i].index = i;
    s_contexts[i].surface = appPbuffer(&s_display, kSize, kSize);
    s_contexts[i].context =
        eglCreateContext(s_display.display, s_display.config, i == 0 ? EGL_NO_CONTEXT : s_contexts[0].context, version);
    if (s_contexts[i].context == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  }
  makeCurrent(&s_contexts[0]);
  fillTextures();
  s_program = appProgram(kVertex, kFragment);
  glUseProgram(s_program);
  glUniform1i(glGetUniformLocation(s_program, "u_left"), 0);
  glUniform1i(glGetUniformLocation(s_program, "u_right"), 3);
  setUp(&s_contexts[0]);
  makeCurrent(&s_contexts[1]);
  setUp(&s_contexts[1]);
  appCheckEgl(eglMakeCurrent(s_display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");

  if (threads) {
    pthread_t t[2];
    for (i = 0; i < 2; ++i)
      if (pthread_create(&t[i], NULL, drawThread, &s_contexts[i]) != 0) appFail("pthread_create", (unsigned)i);
    for (i = 0; i < 2; ++i) pthread_join(t[i], NULL);
  } else {
    for (i = 0; i < s_swaps; ++i) {
      makeCurrent(&s_contexts[i % 2]);
      drawFrame(&s_contexts[i % 2], i);
    }
  }
  appCheckEgl(eglMakeCurrent(s_display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  for (i = 1; i >= 0; --i) {
    appCheckEgl(eglDestroyContext(s_display.display, s_contexts[i].context), "eglDestroyContext");
    appCheckEgl(eglDestroySurface(s_display.display, s_contexts[i].surface), "eglDestroySurface");
  }
  appCheckEgl(eglTerminate(s_display.display), "eglTerminate");
  return 0;
}
