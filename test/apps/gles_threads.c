/* Two (or up to eight) threads draw at the same time, each with its own OpenGL ES 2.0 context on
 * its own 64x64 pbuffer; the other contexts share with the first and sample a texture that the
 * first thread made. Per frame each thread clears, draws a textured quad, reads the pixels back
 * and checks them at known places.
 *   gles_threads [frames [pixel file [threads]]]
 * Prints, after every thread has ended, one line per thread and frame (hash of the pixels) and
 * writes the first thread's last pixels, then the second's, to the pixel file when one is named.
 * Exit code 0 when every check held. */
#include <pthread.h>

#include "AppCommon.h"

const char* g_appName = "gles_threads";

enum { kSize = 64, kMaxFrames = 1000, kMaxThreads = 8 };

static const char kVertex[] =
    "attribute vec2 a_pos;\n"
    "varying vec2 v_uv;\n"
    "uniform float u_shift;\n"
    "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos.x * 0.5 + u_shift, a_pos.y, 0.0, 1.0); }\n";

static const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv); }\n";

static const GLfloat kQuad[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

/* 2x2 texels, bottom row first: yellow, cyan / magenta, grey. */
static const unsigned char kTexels[16] = {255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255, 128, 128, 128, 255};

typedef struct {
  int index;          /* 0 draws into the left half, the others into the right half */
  int frames;
  uint32_t hashes[kMaxFrames];
  unsigned char pixels[kSize * kSize * 4];
} SThread;

static SAppDisplay s_display;
static EGLContext s_firstContext = EGL_NO_CONTEXT;
static GLuint s_sharedTexture = 0;
static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_ready = PTHREAD_COND_INITIALIZER;
static int s_textureReady = 0;

static void* drawThread(void* arg) {
  SThread* t = (SThread*)arg;
  EGLSurface surface;
  EGLContext context;
  GLuint program, buffer;
  GLint pos;
  int f;

  appCheckEgl(eglBindAPI(EGL_OPENGL_ES_API), "eglBindAPI");
  surface = appPbuffer(&s_display, kSize, kSize);
  if (t->index == 0) {
    /* The first thread makes the shared texture and hands over its context. */
    context = appContext(&s_display, 2, EGL_NO_CONTEXT);
    appCheckEgl(eglMakeCurrent(s_display.display, surface, surface, context), "eglMakeCurrent");
    glGenTextures(1, &s_sharedTexture);
    glBindTexture(GL_TEXTURE_2D, s_sharedTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glFinish();
    appCheckGl("making the shared texture");
    pthread_mutex_lock(&s_lock);
    s_firstContext = context;
    s_textureReady = 1;
    pthread_cond_broadcast(&s_ready);
    pthread_mutex_unlock(&s_lock);
  } else {
    pthread_mutex_lock(&s_lock);
    while (!s_textureReady) pthread_cond_wait(&s_ready, &s_lock);
    pthread_mutex_unlock(&s_lock);
    context = appContext(&s_display, 2, s_firstContext);
    appCheckEgl(eglMakeCurrent(s_display.display, surface, surface, context), "eglMakeCurrent");
    glBindTexture(GL_TEXTURE_2D, s_sharedTexture);
  }

  program = appProgram(kVertex, kFragment);
  pos = glGetAttribLocation(program, "a_pos");
  if (pos < 0) appFail("attribute location", 0);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer((GLuint)pos, 2, GL_FLOAT, GL_FALSE, 0, (const void*)0);
  glEnableVertexAttribArray((GLuint)pos);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
  glUniform1f(glGetUniformLocation(program, "u_shift"), t->index == 0 ? -0.5f : 0.5f);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");

  for (f = 0; f < t->frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(t->index * 100), (unsigned char)(5 * (f % 50)), 200, 255};
    /* The quad covers the thread's half: texel columns split it at its middle. */
    const int left = t->index == 0 ? 0 : kSize / 2;
    const int other = t->index == 0 ? kSize / 2 : 0;
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels);
    appCheckGl("drawing");
    appExpectPixel(t->pixels, kSize, left + 4, 4, kTexels, "the quad's lower left texel");
    appExpectPixel(t->pixels, kSize, left + 28, 4, kTexels + 4, "the quad's lower right texel");
    appExpectPixel(t->pixels, kSize, left + 4, 60, kTexels + 8, "the quad's upper left texel");
    appExpectPixel(t->pixels, kSize, left + 28, 60, kTexels + 12, "the quad's upper right texel");
    appExpectPixel(t->pixels, kSize, other + 16, 32, clear, "the cleared half");
    t->hashes[f] = appHash(t->pixels, sizeof t->pixels);
    appCheckEgl(eglSwapBuffers(s_display.display, surface), "eglSwapBuffers");
  }

  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  appCheckEgl(eglMakeCurrent(s_display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroySurface(s_display.display, surface), "eglDestroySurface");
  return NULL;
}

int main(int argc, char** argv) {
  static SThread threads[kMaxThreads];
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  const int count = argc > 3 ? atoi(argv[3]) : 2;
  pthread_t ids[kMaxThreads];
  int i, f;

  if (count < 2 || count > kMaxThreads) appFail("thread count out of 2..8", (unsigned)count);
  s_display = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  for (i = 0; i < count; ++i) {
    threads[i].index = i;
    threads[i].frames = appFrames(argc, argv);
    if (pthread_create(&ids[i], NULL, drawThread, &threads[i]) != 0) appFail("pthread_create", (unsigned)i);
  }
  for (i = 0; i < count; ++i) pthread_join(ids[i], NULL);

  for (i = 0; i < count; ++i)
    for (f = 0; f < threads[i].frames; ++f)
      printf("%s: thread %d frame %d hash %08x\n", g_appName, i, f, (unsigned)threads[i].hashes[f]);
  if (pixelFile) {
    FILE* out = fopen(pixelFile, "wb");
    if (!out || fwrite(threads[0].pixels, 1, sizeof threads[0].pixels, out) != sizeof threads[0].pixels ||
        fwrite(threads[1].pixels, 1, sizeof threads[1].pixels, out) != sizeof threads[1].pixels)
      appFail("writing the pixel file", 0);
    fclose(out);
  }
  /* Contexts outlive their threads; the display's end takes them all. */
  appCheckEgl(eglTerminate(s_display.display), "eglTerminate");
  printf("%s: %d threads drew %d frames each, every check held\n", g_appName, count, threads[0].frames);
  return 0;
}
