// A profiled application: drives the library's egl:: and gles:: entry functions on Mesa in
// profile mode and prints what it saw ("context HANDLE" first). It writes its process id to the
// file "pid". Steps come from the command line, in order:
//   counters   the counted calls; then "counter I VALUE" for every software counter
//   swap       eglSwapBuffers
//   waitN      creates the file "atN", then waits (at most 20 s) for the file "goN"
//   pumpN      as waitN, calling glFinish every millisecond meanwhile: a timeline channel opened
//              by an earlier call completes its connection only at the thread's later calls
//   draw       clears green, draws a red triangle over the surface, "pixel R G B A" of its centre
//   texsub     a 1x1 blue texture, glTexSubImage2D red, "texel R G B A" read through a framebuffer
//   read       glReadPixels into a buffer of 0xAB bytes, "readback R G B A"
//   finish     glFinish and glFlush; then the counters
//   timeline   glClear and a glDrawArrays
//   shadow     a second, sharing context and the shadow's answers ("shadow ...")
//   egl12=PATH with the vendor EGL stand-in at PATH as the host EGL, whose EGL_VERSION is made
//              "1.2": a new OpenGL ES 2 context's API in the shadow ("egl12-api N")
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ProbeSteps.h"
#include "trace/profiler/Profiler.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"
#include "test/fakes/FakeEglMesa.h"

namespace {

void* g_display = nullptr;
void* g_config = nullptr;
void* g_context = nullptr;
void* g_surface = nullptr;
GLuint g_program = 0;

CProfiler* profiler() {
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfigNew(2041, config);
  return config.profiler;
}

bool session() {
  g_display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!g_display || !egl::initialize(g_display, &major, &minor)) return false;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                               EGL_RED_SIZE,     8,               EGL_NONE};
  int count = 0;
  if (!egl::chooseConfig(g_display, configAttribs, &g_config, 1, &count) || count < 1) return false;
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  g_context = egl::createContext(g_display, g_config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  g_surface = egl::createPbufferSurface(g_display, g_config, surfaceAttribs);
  return g_context && g_surface && egl::makeCurrent(g_display, g_surface, g_surface, g_context);
}

void printCounters() {
  CProfiler* p = profiler();
  for (uint32_t i = 0; p && i < CProfiler::kCounterCount; ++i)
    printf("counter %u %u\n", i, p->counter(static_cast<CProfiler::ECounters>(i)));
}

GLuint shader(GLenum type, const char* source) {
  GLuint s = gles::createShader(type);
  gles::shaderSource(s, 1, &source, nullptr);
  gles::compileShader(s);
  return s;
}

void useRedProgram() {
  if (!g_program) {
    g_program = gles::createProgram();
    gles::attachShader(g_program, shader(GL_VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }\n"));
    gles::attachShader(g_program, shader(GL_FRAGMENT_SHADER,
                                         "precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"));
    gles::bindAttribLocation(g_program, 0, "p");
    gles::linkProgram(g_program);
  }
  static const float kTriangle[] = {-1.f, -1.f, 3.f, -1.f, -1.f, 3.f};
  gles::useProgram(g_program);
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gles::enableVertexAttribArray(0);
}

void counters() {
  useRedProgram();
  gles::drawArrays(GL_TRIANGLES, 0, 7);
  gles::drawArrays(GL_TRIANGLE_STRIP, 0, 1);
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffer);
  gles::bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  GLuint texture = 0;
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_2D, texture);
  const unsigned char texels[27] = {};
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  printCounters();
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gles::viewport(0, 0, 16, 16);
  gles::scissor(0, 0, 16, 16);
  printf("after-alignment-1\n");
  printCounters();
}

void draw() {
  gles::clearColor(0.f, 1.f, 0.f, 1.f);
  gles::clear(GL_COLOR_BUFFER_BIT);
  useRedProgram();
  gles::drawArrays(GL_TRIANGLES, 0, 3);
  unsigned char pixel[4] = {};
  gles::readPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  printf("pixel %u %u %u %u\n", pixel[0], pixel[1], pixel[2], pixel[3]);
}

void texsub() {
  GLuint texture = 0, framebuffer = 0;
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_2D, texture);
  const unsigned char blue[4] = {0, 0, 255, 255}, red[4] = {255, 0, 0, 255};
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, red);
  gles::genFramebuffers(1, &framebuffer);
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  unsigned char texel[4] = {};
  gles::readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  printf("texel %u %u %u %u\n", texel[0], texel[1], texel[2], texel[3]);
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
}

void read() {
  unsigned char pixel[4];
  memset(pixel, 0xAB, sizeof pixel);
  gles::readPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  printf("readback %u %u %u %u\n", pixel[0], pixel[1], pixel[2], pixel[3]);
}

void shadow() {
  CProfiler* p = profiler();
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* second = egl::createContext(g_display, g_config, g_context, contextAttribs);
  auto report = [&](const char* when) {
    CThreadBlock lock;
    auto display = p->displays().find(g_display);
    size_t contexts = display == p->displays().end() ? 0 : display->second->contexts.size();
    uint32_t share = 0, api = 9;
    bool firstKnown = false, pending = false;
    if (display != p->displays().end()) {
      auto first = display->second->contexts.find(g_context);
      firstKnown = first != display->second->contexts.end();
      if (firstKnown) {
        share = first->second->resources->shareCount;
        api = first->second->api;
        pending = first->second->destroyPending;
      } else if (!display->second->contexts.empty()) {
        share = display->second->contexts.begin()->second->resources->shareCount;
      }
    }
    printf("shadow %s displays %zu contexts %zu first %d share %u api %u pending %d\n", when, p->displays().size(),
           contexts, firstKnown ? 1 : 0, share, api, pending ? 1 : 0);
  };
  report("created");
  // Destroying the current context keeps its shadow until another is made current.
  egl::destroyContext(g_display, g_context);
  report("destroyed-current");
  egl::makeCurrent(g_display, g_surface, g_surface, second);
  report("switched");
  egl::makeCurrent(g_display, nullptr, nullptr, nullptr);
  egl::destroyContext(g_display, second);
  report("all-gone");
  g_context = nullptr;
}

void egl12(const std::string& path) {
  void* fake = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto setVersion = fake ? reinterpret_cast<MoxFakeSetVersionFn>(dlsym(fake, "moxfake_mesa_set_version")) : nullptr;
  if (!setVersion) {
    printf("egl12-api none\n");
    return;
  }
  setVersion("1.2 fake");
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(g_display, g_config, nullptr, contextAttribs);
  setVersion(nullptr);
  uint32_t api = 9;
  {
    CThreadBlock lock;
    auto display = profiler()->displays().find(g_display);
    if (display != profiler()->displays().end()) {
      auto found = display->second->contexts.find(context);
      if (found != display->second->contexts.end()) api = found->second->api;
    }
  }
  printf("egl12-api %u\n", api);
  egl::destroyContext(g_display, context);
  dlclose(fake);
}

}  // namespace

int main(int argc, char** argv) {
  probe::start();
  if (!session()) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  printf("context %lu\n", reinterpret_cast<unsigned long>(g_context));
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "counters") {
      counters();
    } else if (step == "swap") {
      egl::swapBuffers(g_display, g_surface);
    } else if (step.compare(0, 4, "wait") == 0) {
      if (!probe::waitStep(step)) {
        fprintf(stderr, "no go for %s\n", step.c_str());
        return 4;
      }
    } else if (step.compare(0, 4, "pump") == 0) {
      if (!probe::waitStep(step, [] { gles::finish(); })) {
        fprintf(stderr, "no go for %s\n", step.c_str());
        return 4;
      }
    } else if (step == "draw") {
      draw();
    } else if (step == "texsub") {
      texsub();
    } else if (step == "read") {
      read();
    } else if (step == "finish") {
      gles::finish();
      gles::flush();
      printCounters();
    } else if (step == "timeline") {
      gles::clear(GL_COLOR_BUFFER_BIT);
      useRedProgram();
      gles::drawArrays(GL_TRIANGLES, 0, 3);
    } else if (step == "shadow") {
      shadow();
    } else if (step.compare(0, 6, "egl12=") == 0) {
      egl12(step.substr(6));
    } else {
      fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  printf("app done\n");
  return 0;
}
