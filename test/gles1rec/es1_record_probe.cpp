// Stands in for an OpenGL ES 1 application recorded by the library: it makes an OpenGL ES 1
// context current through the library's egl:: entry functions (Mesa underneath, surfaceless
// platform) and makes its GL calls through the Es1Entry:: entry functions. It prints what the
// application was answered ("app ...") and what the current context's state tracker holds
// ("tracker ...") so that the test can set them beside the trace. Run in a directory holding
// "moxtraceconfig.json".
//   es1_record_probe every|float|fixed|query|draws|client-state|buffers|textures|
//                    buffer-threads|threads|threads-es2|missing|late|late-shared|
//                    late-mixed|snapshot-objects|fixed-function (es1_fixed_function_probe.cpp)
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <dlfcn.h>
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

#include "Es1ArrayData.h"
#include "Es1ProbeScenarios.h"
#include "ProbeProcess.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceConfig.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/egl/Tracker.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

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
  void* surface() const { return m_surface; }

 private:
  void* m_display;
  void* m_config = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
  bool m_current = false;
};

using es1probe::asSnapshot;
using es1probe::printError;
using es1probe::tracker;
using moxtest::ptr;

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


// --- client arrays and draws ---------------------------------------------------------------------

std::string hex(const void* p, size_t n) {
  std::string out;
  char byte[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(byte, sizeof byte, "%02x", static_cast<const unsigned char*>(p)[i]);
    out += byte;
  }
  return out.empty() ? "-" : out;
}

void printSlot(const char* key, unsigned slot) {
  const CVertexAttribsHandler::SAttrib* a = Es1::VAHandler.GetVertAttribs(slot);
  if (!a) return;
  printf("tracker %s %u 0x%x %u 0x%llx %u %u\n", key, a->size, a->type, a->stride, ptr(a->pointer),
         a->enabled ? 1 : 0, a->buffer);
}

void printClientArray(const char* key, const CFFContextState::ClientArray& a) {
  printf("tracker %s %u %d 0x%x %d 0x%llx\n", key, a.buffer, a.size, a.type, a.stride, ptr(a.pointer));
}

CFFContextState::vaoDefinition* boundVertexArray() {
  CFFContextState* s = tracker();
  return s ? &s->m_vertexArrays[s->m_vertexArrayBinding] : nullptr;
}

// Draws from tight, interleaved and buffer-object arrays, with client indices and from element
// buffers; the addresses of the application's arrays are printed for the test.
void runDraws() {
  static const std::vector<float> vertices = es1data::vertices();
  static const std::vector<uint8_t> colours = es1data::colours();
  static const std::vector<uint8_t> interleaved = es1data::interleaved();
  printf("app arrays 0x%llx 0x%llx 0x%llx 0x%llx\n", ptr(vertices.data()), ptr(colours.data()),
         ptr(interleaved.data()), ptr(es1data::kIndices));

  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glEnableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glVertexPointer(3, GL_FLOAT, 0, vertices.data());
  Es1Entry::_glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 3, 3);   // 1: tight, three leading vertices unread
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 0, -1);  // 2: rejected, reads nothing
  printError("negative-count");

  Es1Entry::_glDisableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glVertexPointer(3, GL_FLOAT, es1data::kInterleavedStride, interleaved.data());
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 0, 6);  // 3: gathered

  GLuint vbo = 0;
  Es1Entry::_glGenBuffers(1, &vbo);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, vbo);
  Es1Entry::_glBufferData(GL_ARRAY_BUFFER, vertices.size() * 4, vertices.data(), GL_STATIC_DRAW);
  Es1Entry::_glVertexPointer(3, GL_FLOAT, 0, nullptr);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, 0);
  Es1Entry::_glEnableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 0, 3);  // 4: the vertices live in the buffer

  // An offset given while no buffer is bound; the draw makes the driver read no vertex.
  Es1Entry::_glDisableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(0x10));
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 3, 0);  // 5
  printError("low-pointer");

  Es1Entry::_glVertexPointer(3, GL_FLOAT, 0, vertices.data());
  Es1Entry::_glEnableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, es1data::kIndices);  // 1: client indices

  // Four leading shorts the draws skip, then the indices.
  uint16_t elementData[10] = {11, 11, 11, 11};
  memcpy(elementData + 4, es1data::kIndices, sizeof es1data::kIndices);
  GLuint ebo[2] = {0, 0};
  Es1Entry::_glGenBuffers(2, ebo);
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo[0]);
  Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof elementData, elementData, GL_STATIC_DRAW);
  Es1Entry::_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(8));   // 2
  Es1Entry::_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(16));  // 3: past it
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo[1]);
  // 4: a buffer without data (no index: the driver would read the missing store).
  Es1Entry::_glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, nullptr);
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  static const uint32_t wide[3] = {0, 1, 2};
  Es1Entry::_glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, wide);  // 5: 32-bit indices
  printf("app wide-indices 0x%llx\n", ptr(wide));
  Es1Entry::_glGetError();
}

// Client-state recorders: the client active unit selects the texture-coordinate slot.
void runClientState() {
  static const GLfloat coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  printf("app coords 0x%llx\n", ptr(coords));
  Es1Entry::_glClientActiveTexture(GL_TEXTURE1);
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  Es1Entry::_glTexCoordPointer(2, GL_FLOAT, 8, coords);
  printSlot("slot7-pointer", 7);
  printSlot("slot6-pointer", 6);
  Es1Entry::_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  printSlot("slot7-enabled", 7);
  printSlot("slot6-enabled", 6);
  if (CFFContextState::vaoDefinition* vao = boundVertexArray()) {
    printClientArray("texcoord-1", vao->texCoordArrays[1]);
    printClientArray("texcoord-0", vao->texCoordArrays[0]);
  }
  // A unit past the driver's: refused, nothing changes.
  Es1Entry::_glClientActiveTexture(GL_TEXTURE9);
  printError("unit9");
  printf("tracker client-unit 0x%x\n", Es1::VAHandler.m_clientActiveTexture);
  Es1Entry::_glDisableClientState(0x1234);
  printError("bad-array");
  printSlot("slot7-after-bad", 7);

  // Units the handler has no slot for (the driver's own unit stays 1): the handler is left
  // alone; unit 40 has no vertex-array entry either.
  Es1::VAHandler.m_clientActiveTexture = GL_TEXTURE0 + 9;
  Es1Entry::_glTexCoordPointer(3, GL_FLOAT, 0, coords + 2);
  if (CFFContextState::vaoDefinition* vao = boundVertexArray()) printClientArray("texcoord-9", vao->texCoordArrays[9]);
  Es1::VAHandler.m_clientActiveTexture = GL_TEXTURE0 + 40;
  Es1Entry::_glTexCoordPointer(4, GL_FLOAT, 0, coords + 4);
  printSlot("slot7-after-units", 7);
  Es1::VAHandler.m_clientActiveTexture = GL_TEXTURE1;

  Es1Entry::_glNormalPointer(GL_FLOAT, 12, coords);
  printSlot("slot1", 1);
  if (CFFContextState::vaoDefinition* vao = boundVertexArray()) printClientArray("normal", vao->normalArray);
  Es1Entry::_glPointSizePointerOES(GL_FLOAT, 4, coords);
  printSlot("slot3", 3);
  printError("client-state");
}

// --- buffers -------------------------------------------------------------------------------------

const BufferDefinition* bufferShadow(GLuint name) {
  CFFContextState* s = tracker();
  if (!s || !s->m_resources) return nullptr;
  auto it = s->m_resources->buffers.find(name);
  return it == s->m_resources->buffers.end() ? nullptr : &it->second;
}

void printBuffer(const char* key, GLuint name) {
  const BufferDefinition* b = bufferShadow(name);
  const CBufferObjectList::SNode* node = Es1::BufferList.GetBufferObject(name);
  printf("tracker %s shadow %s list %s\n", key, b ? hex(b->data.get(), b->data ? b->size : 0).c_str() : "none",
         node ? hex(node->data, node->size).c_str() : "none");
}

void runBuffers() {
  GLuint names[4] = {0, 0, 0, 0};
  Es1Entry::_glGenBuffers(4, names);
  printf("app buffers %u %u %u %u\n", names[0], names[1], names[2], names[3]);
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[2]);
  Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  printBuffer("element-data", names[2]);
  const uint8_t patch[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  Es1Entry::_glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 4, 4, patch);
  printBuffer("element-sub", names[2]);
  Es1Entry::_glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 4, nullptr);
  printError("null-sub");
  printBuffer("element-null-sub", names[2]);

  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, names[1]);
  Es1Entry::_glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_DYNAMIC_DRAW);
  printBuffer("array-data", names[1]);
  // The shadow holds the first 8 bytes only (as if the rest had been missed): the driver takes
  // bytes 12 to 15, and the shadow grows keeping its own bytes.
  if (CFFContextState* s = tracker()) {
    if (s->m_resources && s->m_resources->buffers.count(names[1])) {
      BufferDefinition& b = s->m_resources->buffers[names[1]];
      SharedPtr<unsigned char> shorter = AllocateShadowBlock(8);
      memcpy(shorter.get(), data, 8);
      b.data = shorter;
      b.size = 8;
    }
  }
  Es1Entry::_glBufferSubData(GL_ARRAY_BUFFER, 12, 4, patch);
  printBuffer("array-grown", names[1]);

  const GLuint doomed[2] = {names[2], names[3]};
  Es1Entry::_glDeleteBuffers(2, doomed);
  printBuffer("after-delete", names[2]);
  printError("buffers");
}

// Two threads with contexts of their own: one replaces the data of its element buffer over and
// over, the other draws indexed from its buffer of the same name.
void runBufferThreads() {
  Display display;
  if (!display.ok()) return;
  constexpr int kRounds = 300;
  static const std::vector<float> vertices = es1data::vertices();
  std::thread writer([&] {
    Context context(display, 1);
    GLuint name = 0;
    Es1Entry::_glGenBuffers(1, &name);
    Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    std::vector<uint16_t> indices(64, 1);
    for (int i = 0; i < kRounds; ++i) {
      indices.resize(32 + (i % 7) * 16, static_cast<uint16_t>(i % 12));
      Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 2, indices.data(), GL_STREAM_DRAW);
    }
    printf("app writer %u\n", name);
  });
  std::thread drawer([&] {
    Context context(display, 1);
    GLuint name = 0;
    Es1Entry::_glGenBuffers(1, &name);
    Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
    Es1Entry::_glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    for (int i = 0; i < kRounds; ++i) Es1Entry::_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    printf("app drawer %u error 0x%x\n", name, Es1Entry::_glGetError());
  });
  writer.join();
  drawer.join();
}

// --- textures ------------------------------------------------------------------------------------

// Mesa's framebuffer-object entries, straight from the driver: the test compares the shadows
// with what Mesa holds, read without going through a recorder.
struct SFramebufferEntries {
  PFNGLGENFRAMEBUFFERSOESPROC gen = nullptr;
  PFNGLBINDFRAMEBUFFEROESPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DOESPROC texture = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSOESPROC status = nullptr;
  PFNGLDELETEFRAMEBUFFERSOESPROC remove = nullptr;
  SFramebufferEntries() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    auto proc = egl ? reinterpret_cast<void* (*)(const char*)>(dlsym(egl, "eglGetProcAddress")) : nullptr;
    if (!proc) return;
    gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSOESPROC>(proc("glGenFramebuffersOES"));
    bind = reinterpret_cast<PFNGLBINDFRAMEBUFFEROESPROC>(proc("glBindFramebufferOES"));
    texture = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DOESPROC>(proc("glFramebufferTexture2DOES"));
    status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSOESPROC>(proc("glCheckFramebufferStatusOES"));
    remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSOESPROC>(proc("glDeleteFramebuffersOES"));
  }
};

// Level 0 of a texture as Mesa holds it, w x h RGBA bytes read through a framebuffer object.
void printMesaTexture(const char* key, GLuint texture, int w, int h) {
  static SFramebufferEntries fbo;
  if (!fbo.gen || !fbo.bind || !fbo.texture || !fbo.status || !fbo.remove) {
    printf("app %s no-framebuffer-objects\n", key);
    return;
  }
  GLuint name = 0;
  fbo.gen(1, &name);
  fbo.bind(GL_FRAMEBUFFER_OES, name);
  fbo.texture(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4, 0xEE);
  if (fbo.status(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) {
    Es1Host()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    printf("app %s %s\n", key, hex(pixels.data(), pixels.size()).c_str());
  } else {
    printf("app %s incomplete\n", key);
  }
  fbo.bind(GL_FRAMEBUFFER_OES, 0);
  fbo.remove(1, &name);
}

TextureDefinition* levelShadow(GLuint name, int level) {
  CFFContextState* s = tracker();
  if (!s || !s->m_resources) return nullptr;
  auto t = s->m_resources->textures.find(name);
  if (t == s->m_resources->textures.end()) return nullptr;
  auto l = t->second.find(level);
  return l == t->second.end() ? nullptr : &l->second;
}

// A level's description, parameters and bytes: "<key>-level" and "<key>-bytes".
void printLevel(const char* key, GLuint name, int level) {
  const TextureDefinition* d = levelShadow(name, level);
  if (!d) {
    printf("tracker %s-level none\n", key);
    return;
  }
  printf("tracker %s-level %dx%d 0x%x 0x%x 0x%x %d size %d params 0x%x 0x%x 0x%x 0x%x mipmap %d crop %d %d %d %d\n",
         key, d->width, d->height, d->internalFormat, d->format, d->type, d->unpackAlignment, d->dataSize,
         d->parameters[0], d->parameters[1], d->parameters[2], d->parameters[3], d->generateMipmap ? 1 : 0,
         d->cropRect[0], d->cropRect[1], d->cropRect[2], d->cropRect[3]);
  printf("tracker %s-bytes %s\n", key, d->data ? hex(d->data.get(), d->dataSize).c_str() : "none");
}

// A client image of `n` bytes ending where an inaccessible page starts; null when it cannot be
// made.
unsigned char* beforeGuardPage(size_t n) {
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED || mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0) return nullptr;
  return static_cast<unsigned char*>(pages) + page - n;
}

void runTextures() {
  GLuint t[6] = {0, 0, 0, 0, 0, 0};
  Es1Entry::_glGenTextures(6, t);
  const std::vector<uint8_t> whole = es1data::image(4, 2, 100);
  const std::vector<uint8_t> part = es1data::image(2, 1, 200);

  // 0: no pixels, then a whole sub-image, a sub-image at (2, 1) and a converted one.
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[0]);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  printLevel("null", t[0], 0);
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
  printLevel("whole", t[0], 0);
  printMesaTexture("whole", t[0], 4, 2);
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  printLevel("at-2-1", t[0], 0);
  printMesaTexture("at-2-1", t[0], 4, 2);
  // Nibbles 0 and 15 only, which every expansion to bytes maps to 0 and 255.
  const uint16_t nibbles[2] = {0xF00F, 0x0FF0};
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 2, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, nibbles);
  printLevel("converted", t[0], 0);
  printMesaTexture("converted", t[0], 4, 2);
  printError("sub-images");

  // 1: level 1 of a texture without level 0.
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[1]);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  printLevel("level1", t[1], 1);
  printLevel("level1-base", t[1], 0);

  // 2, 3: levels the shadow never saw specified (dropped from it here): a sub-image at (0, 0)
  // and one at (1, 1) whose texels past the level's new 2 x 2 copy are dropped.
  const std::vector<uint8_t> big = es1data::image(4, 4, 50);
  const std::vector<uint8_t> square = es1data::image(2, 2, 150);
  for (int i = 2; i <= 3; ++i) {
    Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[i]);
    Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, big.data());
    if (CFFContextState* s = tracker()) {
      if (s->m_resources) s->m_resources->textures[t[i]].erase(0);
    }
    Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, i == 2 ? 0 : 1, i == 2 ? 0 : 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                               square.data());
    printLevel(i == 2 ? "unseen-0" : "unseen-1", t[i], 0);
  }

  // 4: a level marked compressed is left alone; levels narrower or shorter in the shadow than in
  // the driver refuse what reaches past them.
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[4]);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
  TextureDefinition* shadow = levelShadow(t[4], 0);
  if (shadow) shadow->compressed = true;
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  printLevel("compressed", t[4], 0);
  if (shadow) {
    shadow->compressed = false;
    shadow->width = 1;
  }
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  printf("app width-refused\n");
  if (shadow) {
    shadow->width = 4;
    shadow->height = 1;
  }
  Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  printf("app height-refused\n");
  if (shadow) shadow->height = 2;
  printLevel("refused", t[4], 0);

  // Parameters of the bound texture's level 0.
  Es1Entry::_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.25f);  // GL_LINEAR
  Es1Entry::_glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const GLfloat wrap = 33071.25f;  // GL_CLAMP_TO_EDGE
  Es1Entry::_glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  Es1Entry::_glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
  printLevel("mipmap-0", t[4], 0);
  Es1Entry::_glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  const GLint crop[4] = {1, 2, 3, 4};
  Es1Entry::_glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  printLevel("crop-i", t[4], 0);
  const GLfloat cropf[4] = {5.9f, -6.9f, 7.5f, 8.0f};
  Es1Entry::_glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, cropf);
  printLevel("crop-f", t[4], 0);
  printError("parameters");

  // 5: an RGB 3 x 3 image at alignment 4 whose 33 bytes end at an inaccessible page.
  unsigned char* rgb = beforeGuardPage(33);
  if (rgb) {
    for (int i = 0; i < 33; ++i) rgb[i] = static_cast<unsigned char>(i + 1);
    Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[5]);
    Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    Es1Entry::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 3, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    printLevel("guarded", t[5], 0);
    printError("guarded");
  }

  // Compressed levels: a paletted 4 x 4 image (16 RGB entries, 8 bytes of indices), and a
  // negative size, which reads nothing.
  static unsigned char paletted[56];
  for (int i = 0; i < 56; ++i) paletted[i] = static_cast<unsigned char>(3 * i);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[1]);
  Es1Entry::_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 4, 4, 0, 56, paletted);
  printLevel("paletted", t[1], 0);
  Es1Entry::_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 4, 4, 0, -1, paletted);
  printError("negative-size");
  printLevel("negative-size", t[1], 0);

  // Deleting a texture bound on unit 1 clears that binding and drops its levels.
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[0]);
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  Es1Entry::_glDeleteTextures(1, t);
  if (CFFContextState* s = tracker()) {
    printf("tracker deleted %u %u %zu\n", s->m_boundTexture2D[1], s->m_textureUnitCount,
           s->m_resources ? s->m_resources->textures.count(t[0]) : 0);
  }
  printf("app textures %u %u %u %u %u %u\n", t[0], t[1], t[2], t[3], t[4], t[5]);
}
// --- late start ----------------------------------------------------------------------------------

// The palette of a GL_PALETTE4_RGBA8_OES 2x2 image: 16 colours, then two bytes of indices.
std::vector<uint8_t> palettedImage() {
  std::vector<uint8_t> b(16 * 4 + 2);
  for (int i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(i * 4);
  b[64] = 0x12;
  b[65] = 0x3F;
  return b;
}

// A 3x2 RGB image: rows of 9 bytes, packed at alignment 1.
std::vector<uint8_t> rgbImage() {
  std::vector<uint8_t> b(18);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x40 + i);
  return b;
}

void printLimits() {
  GLint limit = 0;
  Es1Host()->glGetIntegerv(GL_MAX_CLIP_PLANES, &limit);
  printf("app clip-planes %d\n", limit);
  Es1Host()->glGetIntegerv(GL_MAX_LIGHTS, &limit);
  printf("app lights %d\n", limit);
  // What the driver starts a context with where drivers differ.
  GLint masks[2] = {0, 0};
  Es1Host()->glGetIntegerv(GL_STENCIL_VALUE_MASK, &masks[0]);
  Es1Host()->glGetIntegerv(GL_STENCIL_WRITEMASK, &masks[1]);
  GLfloat pointSizeMax = 0.0f;
  Es1Host()->glGetFloatv(GL_POINT_SIZE_MAX, &pointSizeMax);
  printf("app initial-stencil-masks %d %d\n", masks[0], masks[1]);
  printf("app initial-point-size-max %.9g\n", static_cast<double>(pointSizeMax));
}

}  // namespace

void es1probe::printExtensions() {
  egl::Context* c = egl::GetTracker().getCurrentContext();
  if (!c) return;
  printf("app oes-flags %d %d %d %d\n", c->extensions.OES_mapbuffer ? 1 : 0,
         c->extensions.OES_vertex_array_object ? 1 : 0, c->extensions.OES_matrix_palette ? 1 : 0,
         c->extensions.OES_framebuffer_object ? 1 : 0);
}

namespace {

using es1probe::printExtensions;

// Frames 0 and 1 build textures, buffers and client arrays and leave an error pending; frame 2
// (where a trace started at frame 2 begins) reads the error and the unpack alignment back and
// draws a textured quad whose pixels it prints.
void runLate(void* display, void* surface) {
  printExtensions();
  printLimits();

  GLuint t[4] = {0, 0, 0, 0};
  Es1Entry::_glGenTextures(4, t);
  const std::vector<uint8_t> texels = es1data::image(2, 2, 100);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[0]);
  Es1Entry::_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  const std::vector<uint8_t> level1 = es1data::image(1, 1, 7);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[1]);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
  const std::vector<uint8_t> paletted = palettedImage();
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[2]);
  Es1Entry::_glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGBA8_OES, 2, 2, 0,
                                    static_cast<GLsizei>(paletted.size()), paletted.data());
  printError("paletted");
  const std::vector<uint8_t> rgb = rgbImage();
  Es1Entry::_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[3]);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  Es1Entry::_glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t[0]);
  printf("app textures %u %u %u %u\n", t[0], t[1], t[2], t[3]);
  egl::swapBuffers(display, surface);

  // x, y, s, t per corner, from a buffer; the same coordinates from client memory on unit 0.
  static const GLfloat quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  static const GLfloat coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  static const GLushort indices[6] = {0, 1, 2, 0, 2, 3};
  GLuint b[2] = {0, 0};
  Es1Entry::_glGenBuffers(2, b);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, b[0]);
  Es1Entry::_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b[1]);
  Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  Es1Entry::_glVertexPointer(2, GL_FLOAT, 16, nullptr);
  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, 0);
  Es1Entry::_glClientActiveTexture(GL_TEXTURE0);
  Es1Entry::_glTexCoordPointer(2, GL_FLOAT, 0, coords);
  Es1Entry::_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, b[0]);
  Es1Entry::_glClientActiveTexture(GL_TEXTURE1);
  Es1Entry::_glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
  Es1Entry::_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  Es1Entry::_glEnable(GL_TEXTURE_2D);
  printf("app buffers %u %u\n", b[0], b[1]);
  printf("app client-coords 0x%llx\n", ptr(coords));
  Es1Entry::_glEnable(0x1234);  // left pending for frame 2
  egl::swapBuffers(display, surface);

  printf("app error-frame2 0x%x\n", Es1Entry::_glGetError());
  printf("app error-frame2-again 0x%x\n", Es1Entry::_glGetError());
  GLint alignment = 0;
  Es1Entry::_glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  printf("app unpack-alignment %d\n", alignment);
  Es1Entry::_glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
  Es1Entry::_glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  std::vector<uint8_t> pixels(16 * 16 * 4);
  Es1Entry::_glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  printf("app pixels");
  for (int i = 0; i < 16 * 16; i += 17) printf(" %02x%02x%02x%02x", pixels[i * 4], pixels[i * 4 + 1],
                                                pixels[i * 4 + 2], pixels[i * 4 + 3]);
  uint32_t hash = 2166136261u;
  for (uint8_t v : pixels) hash = (hash ^ v) * 16777619u;
  printf(" hash %08x\n", hash);
  egl::swapBuffers(display, surface);
}

// Two OpenGL ES 1 contexts of one share group, both made current once; one texture.
void runLateShared() {
  Display display;
  Context first(display, 1);
  if (!display.ok() || !first.ok()) return;
  void* config = nullptr;
  int count = 0;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
  egl::chooseConfig(display.handle(), configAttribs, &config, 1, &count);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  void* second = egl::createContext(display.handle(), config, first.handle(), contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
  void* surface = egl::createPbufferSurface(display.handle(), config, surfaceAttribs);
  printf("app second-current %d\n", egl::makeCurrent(display.handle(), surface, surface, second) ? 1 : 0);
  GLuint texture = 0;
  Es1Entry::_glGenTextures(1, &texture);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, texture);
  const std::vector<uint8_t> texels = es1data::image(2, 2, 30);
  Es1Entry::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  printf("app shared-texture %u\n", texture);
  printf("app contexts 0x%llx 0x%llx\n", ptr(first.handle()), ptr(second));
  for (int frame = 0; frame < 3; ++frame) {
    egl::swapBuffers(display.handle(), surface);
    Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
  }
  egl::makeCurrent(display.handle(), nullptr, nullptr, nullptr);
  egl::destroySurface(display.handle(), surface);
  egl::destroyContext(display.handle(), second);
}

// A state with the objects Mesa's own tracking cannot produce, written in-process while the
// whole trace is recorded, with the current context's extension flags set by the caller.
void writeObjects(bool palette, bool framebuffers) {
  egl::Context* c = egl::GetTracker().getCurrentContext();
  c->extensions.OES_mapbuffer = true;
  c->extensions.OES_vertex_array_object = true;
  c->extensions.OES_matrix_palette = palette;
  c->extensions.OES_framebuffer_object = framebuffers;

  CFFContextState s;
  s.m_resources = SharedPtr<CFFContextState::SEs1Resources>(new CFFContextState::SEs1Resources);
  BufferDefinition& mapped = s.m_resources->buffers[6];
  mapped.name = 6;
  mapped.size = 0;
  mapped.usage = GL_DYNAMIC_DRAW;
  mapped.mapped = true;
  mapped.mapAccess = GL_WRITE_ONLY_OES;
  s.m_paletteMatrixCount = 2;
  s.m_matrixStackDepths[3] = -1;  // the second palette matrix's stack: not written
  s.m_currentPaletteMatrix = 1;
  s.m_vertexArrays[0];
  CFFContextState::vaoDefinition& vao = s.m_vertexArrays[5];
  vao.name = 5;
  vao.weightArray.buffer = 6;
  vao.weightArray.size = 2;
  vao.elementArrayBuffer = 6;
  s.m_vertexArrayBinding = 5;
  CFFContextState::RenderbufferDefinition& colour = s.m_renderbuffers[3];
  colour.name = 3;
  colour.width = 8;
  colour.height = 4;
  colour.internalFormat = GL_RGBA4_OES;
  CFFContextState::RenderbufferDefinition& depth = s.m_renderbuffers[4];
  depth.name = 4;
  depth.width = 8;
  depth.height = 4;
  depth.internalFormat = GL_DEPTH_COMPONENT16_OES;
  CFFContextState::FramebufferDefinition& fb = s.m_framebuffers[7];
  fb.name = 7;
  fb.colourName = 9;
  fb.colourType = GL_TEXTURE;
  fb.colourLevel = 2;
  fb.depthName = 4;
  fb.depthType = GL_RENDERBUFFER_OES;
  fb.stencilType = GL_NONE;
  s.m_framebufferBinding = 7;
  CTraceRecordManager::CSnapshotWindow window(true);
  s.writeAsCalls();
}

// An image whose upload raises a driver error (alignment 3) while it is written, and one whose
// copy is shorter than its image.
void writeRejectedUpload() {
  CFFContextState s;
  s.m_resources = SharedPtr<CFFContextState::SEs1Resources>(new CFFContextState::SEs1Resources);
  TextureDefinition& L = s.m_resources->textures[1][1];
  L.name = 1;
  L.level = 1;
  L.format = GL_RGBA;
  L.type = GL_UNSIGNED_BYTE;
  L.width = L.height = 2;
  L.unpackAlignment = 3;
  // A second image whose copy holds only its first 6 bytes.
  TextureDefinition& shorter = s.m_resources->textures[2][1];
  shorter = L;
  shorter.name = 2;
  shorter.unpackAlignment = 4;
  shorter.data = AllocateShadowBlock(6);
  for (int i = 0; i < 6; ++i) shorter.data.get()[i] = static_cast<unsigned char>(0xA0 + i);
  shorter.dataSize = 6;
  CTraceRecordManager::CSnapshotWindow window(true);
  s.writeAsCalls();
}

// The whole state written while an OpenGL ES 2 context is current on the thread, with an error
// of that context pending in the driver: the OpenGL ES 1 context's snapshot leaves it to the
// OpenGL ES 2 application.
void runMixedSnapshot() {
  Display display;
  Context es1(display, 1);
  Context es2(display, 2);
  if (!display.ok() || !es1.ok() || !es2.ok()) return;
  PPHost()->glEnable(0x1234);
  CTraceRecordManager::Instance()->saveState();
  printf("app es2-error 0x%x\n", gles::getError());
  printf("app es2-error-again 0x%x\n", gles::getError());
}

void runSnapshotObjects(Context& context, void* display) {
  printLimits();
  writeObjects(true, true);
  Es1Entry::_glFinish();
  writeObjects(false, false);
  Es1Entry::_glFinish();
  // The application's next call would take an error the snapshot left in the driver as its own.
  writeRejectedUpload();
  Es1Entry::_glFinish();
  printf("app error-after-rejected 0x%x\n", Es1Entry::_glGetError());
  // An error raised behind the library's back is pending in the driver when the snapshot starts.
  Es1Host()->glEnable(0x1234);
  writeRejectedUpload();
  Es1Entry::_glFinish();
  printf("app error-pending-before 0x%x\n", Es1Entry::_glGetError());
  printf("app error-pending-again 0x%x\n", Es1Entry::_glGetError());
  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  {
    CFFContextState s;
    CTraceRecordManager::CSnapshotWindow window(true);
    s.writeAsCalls();
  }
  printf("app carried-on %d\n", context.ok() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: es1_record_probe SCENARIO\n");
    return 2;
  }
  const std::string scenario = argv[1];
  if (scenario == "missing") {
    runMissing();
  } else if (scenario == "buffer-threads") {
    runBufferThreads();
  } else if (scenario == "threads" || scenario == "threads-es2") {
    runThreads(scenario == "threads-es2");
  } else if (scenario == "late-mixed") {
    runMixedSnapshot();
  } else if (scenario == "late-shared") {
    runLateShared();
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
    } else if (scenario == "draws") {
      runDraws();
    } else if (scenario == "client-state") {
      runClientState();
    } else if (scenario == "buffers") {
      runBuffers();
    } else if (scenario == "textures") {
      runTextures();
    } else if (scenario == "late") {
      runLate(display.handle(), context.surface());
    } else if (scenario == "fixed-function") {
      es1probe::runFixedFunction();
    } else if (scenario == "snapshot-objects") {
      runSnapshotObjects(context, display.handle());
    } else {
      fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
      return 2;
    }
  }
  printf("app done\n");
  return 0;
}
