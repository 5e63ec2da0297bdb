// Stands in for an OpenGL ES 1 application recorded by the library: it makes an OpenGL ES 1
// context current through the library's egl:: entry functions (Mesa underneath, surfaceless
// platform) and makes its GL calls through the Es1Entry:: entry functions. It prints what the
// application was answered ("app ...") and what the current context's state tracker holds
// ("tracker ...") so that the test can set them beside the trace. Run in a directory holding
// "moxtraceconfig.json".
//   es1_record_probe every|float|fixed|query|threads|threads-es2|missing
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ProbeProcess.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceConfig.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Records.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"

namespace {

// The display of the process, initialised once; contexts of OpenGL ES `version` with a pbuffer
// each, made current on the thread that creates them.
class Display {
 public:
  Display() {
    m_display = egl::getDisplay(0);
    int major = 0, minor = 0;
    m_ok = m_display && egl::initialize(m_display, &major, &minor);
  }
  ~Display() {
    if (m_display) egl::terminate(m_display);
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  bool ok() const { return m_ok; }
  void* handle() const { return m_display; }

 private:
  void* m_display = nullptr;
  bool m_ok = false;
};

class Context {
 public:
  Context(const Display& display, int version) : m_display(display.handle()) {
    const int renderable = version == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
    const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable,
                                 EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,    8,               EGL_NONE};
    int count = 0;
    if (!egl::chooseConfig(m_display, configAttribs, &m_config, 1, &count) || count < 1) return;
    egl::bindAPI(EGL_OPENGL_ES_API);
    const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    m_context = egl::createContext(m_display, m_config, nullptr, contextAttribs);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    m_surface = egl::createPbufferSurface(m_display, m_config, surfaceAttribs);
    m_current = m_context && m_surface && egl::makeCurrent(m_display, m_surface, m_surface, m_context);
  }
  ~Context() {
    egl::makeCurrent(m_display, nullptr, nullptr, nullptr);
    if (m_surface) egl::destroySurface(m_display, m_surface);
    if (m_context) egl::destroyContext(m_display, m_context);
    egl::releaseThread();
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  bool ok() const { return m_current; }
  void* handle() const { return m_context; }

 private:
  void* m_display;
  void* m_config = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
  bool m_current = false;
};

CFFContextState* tracker() { return CTraceRecordManager::Instance()->GetEs1State(OS::getThreadId(), false); }

using moxtest::ptr;

void printError(const char* after) { printf("app error-after-%s 0x%x\n", after, Es1Entry::_glGetError()); }

// Calls made as the state snapshot makes them: the recorders do not call the driver (which
// would read a null array itself) and write their records.
template <class F>
void asSnapshot(F&& calls) {
  CTraceConfig::setHostCalling(false);
  calls();
  CTraceConfig::setHostCalling(true);
}

// --- every entry ---------------------------------------------------------------------------------

// A zeroed buffer large enough for what any call reads or writes through a pointer here.
unsigned char g_zeros[4096];

template <class T>
T zeroOf() {
  if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<T>(g_zeros);
  } else {
    return T();
  }
}

template <class R, class... P>
void callWithZeros(R (*entry)(P...)) {
  entry(zeroOf<P>()...);
}

// Every entry function once, in slot order, with zero for every value and the zeroed buffer for
// every pointer: the driver refuses most of the calls, which still leave their records.
void runEvery() {
  int called = 0;
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) \
  callWithZeros(&Es1Entry::_##GLNAME);           \
  ++called;
#include "gles1_entries.inc"
  printf("app called %d\n", called);
}

// --- floating-point commands ---------------------------------------------------------------------

void runFloat() {
  const GLfloat spot[3] = {0.0f, 0.5f, -1.0f};
  const GLfloat position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  Es1Entry::_glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
  Es1Entry::_glLightfv(GL_LIGHT0, GL_POSITION, position);
  const GLfloat fogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const GLfloat density = 0.5f;
  Es1Entry::_glFogfv(GL_FOG_COLOR, fogColour);
  Es1Entry::_glFogfv(GL_FOG_DENSITY, &density);
  const GLfloat shininess = 8.0f;
  Es1Entry::_glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &shininess);
  GLfloat matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<GLfloat>(i == 0 || i == 5 || i == 10 || i == 15 ? 1 : i);
  Es1Entry::_glMatrixMode(GL_MODELVIEW);
  Es1Entry::_glLoadMatrixf(matrix);
  const GLfloat plane[4] = {1.0f, 0.0f, 0.0f, 2.0f};
  Es1Entry::_glClipPlanef(GL_CLIP_PLANE0, plane);
  Es1Entry::_glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  Es1Entry::_glRotatef(90.0f, 0.0f, 0.0f, 1.0f);

  GLfloat modelview[16];
  Es1Entry::_glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  printf("app modelview");
  for (GLfloat v : modelview) {
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    printf(" 0x%08x", bits);
  }
  printf("\n");
  GLfloat rejected[4] = {7, 7, 7, 7};
  Es1Entry::_glGetFloatv(0x1234, rejected);
  printError("bad-float-pname");
  GLfloat equation[4] = {0, 0, 0, 0};
  Es1Entry::_glGetClipPlanef(GL_CLIP_PLANE0, equation);
  GLint formatCount = -1;
  Es1Entry::_glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formatCount);
  std::vector<GLfloat> formats(formatCount > 0 ? formatCount : 1);
  Es1Entry::_glGetFloatv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
  printf("app compressed-formats %d\n", formatCount);

  asSnapshot([&] {
    Es1Entry::_glFogfv(GL_FOG_COLOR, nullptr);
    Es1Entry::_glLoadMatrixf(nullptr);
    Es1Entry::_glLoadMatrixf(matrix);
    Es1Entry::_glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  });
}

// --- fixed-point and integer commands ------------------------------------------------------------

void printTextureUnits(const char* after) {
  CFFContextState* s = tracker();
  if (!s) return;
  // The fields behind the 32 bindings would take a binding stored past them.
  printf("tracker units-after-%s 0x%x %u %u %u %u behind 0x%x 0x%x 0x%x\n", after, s->m_activeTexture,
         s->m_textureUnitCount, s->m_boundTexture2D[0], s->m_boundTexture2D[1], s->m_boundTexture2D[31], s->m_blendSrc,
         static_cast<unsigned>(s->m_clearStencil), s->m_clientActiveTexture);
}

void runFixed() {
  const GLfixed fogColour[4] = {0x4000, 0x8000, 0xC000, 0x10000};
  const GLfixed fogMode = GL_LINEAR;
  Es1Entry::_glFogxv(GL_FOG_COLOR, fogColour);
  Es1Entry::_glFogxv(GL_FOG_MODE, &fogMode);
  asSnapshot([] {
    Es1Entry::_glFogxv(GL_FOG_COLOR, nullptr);
    Es1Entry::_glClipPlanex(GL_CLIP_PLANE0, nullptr);
  });
  const GLfixed spot[3] = {0, 0x8000, -0x10000};
  Es1Entry::_glLightxv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
  const GLfixed ambient[4] = {0x1000, 0x2000, 0x3000, 0x10000};
  Es1Entry::_glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambient);
  GLfixed matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 0x10000 : i;
  Es1Entry::_glLoadMatrixx(matrix);
  Es1Entry::_glColorMask(1, 0, 1, 0);
  Es1Entry::_glSampleCoverage(0.5f, GL_TRUE);
  Es1Entry::_glColor4ub(1, 2, 3, 4);
  Es1Entry::_glLineWidthx(-65536);
  printError("negative-width");
  Es1Entry::_glFinish();

  // Compressed sub-images: the bytes with a size, none for a null pointer or a negative size.
  static const unsigned char block[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  Es1Entry::_glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_PALETTE4_RGB8_OES, 8, block);
  Es1Entry::_glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_PALETTE4_RGB8_OES, 64, nullptr);
  Es1Entry::_glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_PALETTE4_RGB8_OES, -5, block);
  printf("app compressed-block 0x%llx\n", ptr(block));
  Es1Entry::_glGetError();

  // Texture units and their 2D bindings.
  printTextureUnits("creation");
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, 7);
  Es1Entry::_glBindTexture(GL_TEXTURE_EXTERNAL_OES, 9);
  printTextureUnits("unit1");
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  printTextureUnits("unit0");
  Es1Entry::_glActiveTexture(GL_TEXTURE3);
  printTextureUnits("unit3");
  // A unit past those the tracker holds: followed, counted up to 32, its binding not stored.
  Es1Entry::_glActiveTexture(GL_TEXTURE0 + 40);
  printError("unit40");
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, 5);
  printError("bind-unit40");
  printTextureUnits("unit40");
  Es1Entry::_glActiveTexture(0x1234);
  printError("bad-unit");
  printTextureUnits("bad-unit");
}

// --- queries -------------------------------------------------------------------------------------

void runQuery() {
  GLint viewport[4] = {-1, -1, -1, -1};
  Es1Entry::_glGetIntegerv(GL_VIEWPORT, viewport);
  printf("app viewport %d %d %d %d\n", viewport[0], viewport[1], viewport[2], viewport[3]);
  GLboolean mask[4] = {9, 9, 9, 9};
  Es1Entry::_glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  printf("app colour-writemask %u %u %u %u\n", mask[0], mask[1], mask[2], mask[3]);
  GLfixed modelview[16];
  Es1Entry::_glGetFixedv(GL_MODELVIEW_MATRIX, modelview);
  printf("app modelview-x %d %d\n", modelview[0], modelview[1]);
  GLint formatCount = -1;
  Es1Entry::_glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formatCount);
  std::vector<GLint> formats(formatCount > 0 ? formatCount : 1, 0);
  Es1Entry::_glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
  printf("app compressed-formats %d\n", formatCount);
  GLint bad[4] = {7, 7, 7, 7};
  Es1Entry::_glGetIntegerv(0x1234, bad);
  printError("bad-pname");
  GLfixed equation[4] = {5, 5, 5, 5};
  Es1Entry::_glGetClipPlanex(GL_CLIP_PLANE0, equation);
  static const GLfloat vertices[6] = {0, 0, 1, 0, 0, 1};
  Es1Entry::_glVertexPointer(2, GL_FLOAT, 0, vertices);
  void* arrayPointer = nullptr;
  Es1Entry::_glGetPointerv(GL_VERTEX_ARRAY_POINTER, &arrayPointer);
  printf("app vertex-pointer 0x%llx 0x%llx\n", ptr(arrayPointer), ptr(vertices));

  GLuint names[2] = {0, 0};
  Es1Entry::_glGenTextures(2, names);
  printf("app textures %u %u\n", names[0], names[1]);
  Es1Entry::_glGenTextures(0, names);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, names[0]);
  const GLboolean isBound = Es1Entry::_glIsTexture(names[0]);
  const GLboolean isUnknown = Es1Entry::_glIsTexture(0x7777);
  printf("app is-texture %u %u\n", isBound, isUnknown);
  Es1Entry::_glEnable(GL_LIGHTING);
  printf("app is-lighting %u\n", Es1Entry::_glIsEnabled(GL_LIGHTING));

  // Two failing calls, then the application's glGetError twice.
  Es1Entry::_glEnable(0x1234);
  Es1Entry::_glLineWidthx(-65536);
  printError("two-errors");
  printError("again");

  for (int i = 0; i < 2; ++i) {
    const GLubyte* renderer = Es1Entry::_glGetString(GL_RENDERER);
    printf("app renderer-%d %s\n", i, renderer ? reinterpret_cast<const char*>(renderer) : "(null)");
  }
  printf("app driver-renderer %s\n", reinterpret_cast<const char*>(Es1Host()->glGetString(GL_RENDERER)));
  const GLubyte* extensions = Es1Entry::_glGetString(GL_EXTENSIONS);
  printf("app extensions %s\n", extensions ? reinterpret_cast<const char*>(extensions) : "(null)");
  printf("app driver-extensions %s\n", reinterpret_cast<const char*>(Es1Host()->glGetString(GL_EXTENSIONS)));

  // glReadPixels of 3x2 RGB at pack alignment 4 into a buffer of exactly the 21 bytes the driver
  // writes (the last row unpadded), ending where an inaccessible page starts.
  Es1Entry::_glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
  Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED || mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0) {
    printf("app guard-page none\n");
    return;
  }
  unsigned char* pixels = static_cast<unsigned char*>(pages) + page - 21;
  memset(pixels, 0xEE, 21);
  Es1Entry::_glReadPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  printError("read-pixels");
  printf("app pixels 0x%llx", ptr(pixels));
  for (int i = 0; i < 21; ++i) printf(" %u", pixels[i]);
  printf("\n");
}

// --- threads -------------------------------------------------------------------------------------

// Lets two threads take turns: step n runs only after step n - 1 has ended.
class Turns {
 public:
  void await(int step) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_step == step; });
  }
  void done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_step;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_step = 0;
};

// Thread A (OpenGL ES 1) raises GL_INVALID_ENUM; thread B (OpenGL ES 1, or OpenGL ES 2 through the
// gles:: entries) makes a call and asks for its error; then A asks for its own. The same with a
// failing EGL call on A and a good one on B.
void runThreads(bool secondIsEs2) {
  Display display;
  if (!display.ok()) return;
  Turns turns;
  std::thread a([&] {
    Context context(display, 1);
    printf("app thread-a %llu %d\n", static_cast<unsigned long long>(OS::getThreadId()), context.ok() ? 1 : 0);
    turns.await(0);
    Es1Entry::_glEnable(0x1234);
    turns.done();
    turns.await(2);
    printf("app a-error 0x%x\n", Es1Entry::_glGetError());
    int value = 0;
    printf("app a-egl-query %u\n", egl::queryContext(display.handle(), context.handle(), 0x1234, &value));
    turns.done();
    turns.await(4);
  });
  std::thread b([&] {
    Context context(display, secondIsEs2 ? 2 : 1);
    printf("app thread-b %llu %d\n", static_cast<unsigned long long>(OS::getThreadId()), context.ok() ? 1 : 0);
    turns.await(1);
    if (secondIsEs2) {
      gles::clear(GL_COLOR_BUFFER_BIT);
      printf("app b-error 0x%x\n", gles::getError());
    } else {
      Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
      printf("app b-error 0x%x\n", Es1Entry::_glGetError());
    }
    turns.done();
    turns.await(3);
    int value = 0;
    printf("app b-egl-query %u\n", egl::queryContext(display.handle(), context.handle(), EGL_CONFIG_ID, &value));
    turns.done();
  });
  a.join();
  b.join();
}

// --- a driver that lacks a function --------------------------------------------------------------

// Run with the stand-in OpenGL ES 1 library as host and no context: every entry reaches a
// stand-in that does nothing.
void runMissing() {
  printf("app is-enabled %u\n", Es1Entry::_glIsEnabled(GL_LIGHTING));
  const GLubyte* version = Es1Entry::_glGetString(GL_VERSION);
  printf("app version %s\n", version ? "(some)" : "(null)");
  Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
  printf("app first-error 0x%x\n", Es1Entry::_glGetError());
  printf("app second-error 0x%x\n", Es1Entry::_glGetError());
  Es1Entry::_glPointSizePointerOES(GL_FLOAT, 0, nullptr);
  printf("app pointsize-error 0x%x\n", Es1Entry::_glGetError());
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: es1_record_probe every|float|fixed|query|threads|threads-es2|missing\n");
    return 2;
  }
  const std::string scenario = argv[1];
  if (scenario == "missing") {
    runMissing();
  } else if (scenario == "threads" || scenario == "threads-es2") {
    runThreads(scenario == "threads-es2");
  } else {
    Display display;
    Context context(display, 1);
    if (!display.ok() || !context.ok()) {
      fprintf(stderr, "no current OpenGL ES 1 context\n");
      return 3;
    }
    if (scenario == "every") {
      runEvery();
    } else if (scenario == "float") {
      runFloat();
    } else if (scenario == "fixed") {
      runFixed();
    } else if (scenario == "query") {
      runQuery();
    } else {
      fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
      return 2;
    }
  }
  printf("app done\n");
  return 0;
}
