// Scenarios of the OpenGL ES 3.2, viewport-array and multiview entries, which record themselves:
//   es32        record mode: scalars, labels, parameter and uniform getters, viewport arrays,
//               multiview, glReadnPixels, the debug log and callback, the base-vertex draws
//   es32-modes  pass-through, an unknown mode and profile mode, set in-process (run with profiling
//               enabled); the profiler's hooks are wrapped at link time to log their calls
//   es32-stub   glGetGraphicsResetStatus through a host table whose entry is a stand-in
#include <GLES3/gl32.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test/gles2rec/Probe.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles2/GLESPPHost.h"

using probe::printError;
using probe::ptr;

class CProfiler;

namespace {

// The profiler hooks' calls while logging is on, "Hook:id:arguments" with arguments "null" or
// "vector"; DoCall answers false while vetoing.
bool g_logHooks = false;
bool g_veto = false;
std::string g_hooks;

void logHook(const char* hook, int id, const void* arguments) {
  if (!g_logHooks) return;
  g_hooks += std::string(g_hooks.empty() ? "" : " ") + hook + ":" + std::to_string(id) + ":" +
             (arguments ? "vector" : "null");
}

}  // namespace

extern "C" {
bool __real__ZN9CProfiler6DoCallEiPKPKv(CProfiler*, int, const void* const*);
void __real__ZN9CProfiler9BeginCallEiPv(CProfiler*, int, void*);
void __real__ZN9CProfiler7EndCallEiPv(CProfiler*, int, void*);
void __real__ZN9CProfiler7DidCallEiPKPKv(CProfiler*, int, const void* const*);
void __real__ZN9CProfiler10TrackStateEiPKPKvPv(CProfiler*, int, const void* const*, void*);

bool __wrap__ZN9CProfiler6DoCallEiPKPKv(CProfiler* p, int id, const void* const* arguments) {
  logHook("DoCall", id, arguments);
  return __real__ZN9CProfiler6DoCallEiPKPKv(p, id, arguments) && !(g_logHooks && g_veto);
}
void __wrap__ZN9CProfiler9BeginCallEiPv(CProfiler* p, int id, void* context) {
  logHook("BeginCall", id, context);
  __real__ZN9CProfiler9BeginCallEiPv(p, id, context);
}
void __wrap__ZN9CProfiler7EndCallEiPv(CProfiler* p, int id, void* context) {
  logHook("EndCall", id, context);
  __real__ZN9CProfiler7EndCallEiPv(p, id, context);
}
void __wrap__ZN9CProfiler7DidCallEiPKPKv(CProfiler* p, int id, const void* const* arguments) {
  logHook("DidCall", id, arguments);
  __real__ZN9CProfiler7DidCallEiPKPKv(p, id, arguments);
}
void __wrap__ZN9CProfiler10TrackStateEiPKPKvPv(CProfiler* p, int id, const void* const* arguments, void* result) {
  logHook(result ? "TrackState(result)" : "TrackState", id, arguments);
  __real__ZN9CProfiler10TrackStateEiPKPKvPv(p, id, arguments, result);
}
}

namespace {

// `bytes` bytes that end where an inaccessible page begins; reading one byte more faults.
template <class T>
T* beforeGuardPage(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  char* base = static_cast<char*>(map);
  mprotect(base + page, page, PROT_NONE);
  return reinterpret_cast<T*>(base + page - bytes);
}

void runLabels() {
  GLuint texture = 0;
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_2D, texture);
  printf("app texture %u\n", texture);
  static const char kLabel[] = "abc";
  printf("app label 0x%llx\n", ptr(kLabel));
  gles::objectLabel(GL_TEXTURE, texture, -1, kLabel);
  static GLsizei length = -1;
  static char label[16];
  printf("app label-out 0x%llx 0x%llx\n", ptr(&length), ptr(label));
  gles::getObjectLabel(GL_TEXTURE, texture, sizeof label, &length, label);
  gles::objectLabel(GL_TEXTURE, texture, 2, kLabel);
  gles::getObjectLabel(GL_TEXTURE, texture, sizeof label, &length, label);
  printf("app label-now %d %s\n", length, label);
  gles::objectLabel(GL_TEXTURE, texture, 0, nullptr);
  // Nothing is written into a buffer of 0 bytes, so it keeps no terminator.
  char* unterminated = beforeGuardPage<char>(4);
  memset(unterminated, 'x', 4);
  gles::getObjectLabel(GL_TEXTURE, texture, 0, &length, unterminated);
  // A label getter the driver refuses writes nothing into the buffer either.
  gles::getObjectLabel(GL_TEXTURE, 0x7777, 4, &length, unterminated);
  printError("labels");
}

void runParameters() {
  static const GLint border[4] = {1, 2, 3, 4};
  gles::texParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  static GLint got[4] = {0, 0, 0, 0};
  gles::getTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
  printf("app border %d %d %d %d\n", got[0], got[1], got[2], got[3]);
  gles::getTexParameterIiv(GL_TEXTURE_2D, 0x1234, got);
  static const GLuint samplerBorder[4] = {5, 6, 7, 8};
  gles::samplerParameterIuiv(0x7777, GL_TEXTURE_BORDER_COLOR, samplerBorder);
  printError("parameters");
}

void runUniforms() {
  const GLuint vs = probe::compile(GL_VERTEX_SHADER,
                                   "#version 300 es\nuniform vec4 u4;\nuniform float u1;\n"
                                   "void main() { gl_Position = u4 * u1; }\n");
  const GLuint fs = probe::compile(GL_FRAGMENT_SHADER,
                                   "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                   "void main() { c = vec4(1.0); }\n");
  const GLuint program = gles::createProgram();
  gles::attachShader(program, vs);
  gles::attachShader(program, fs);
  gles::linkProgram(program);
  gles::useProgram(program);
  const GLint vec4Location = gles::getUniformLocation(program, "u4");
  const GLint floatLocation = gles::getUniformLocation(program, "u1");
  gles::uniform4f(vec4Location, 1.0f, 2.0f, 3.0f, 4.0f);
  gles::uniform1f(floatLocation, 5.0f);
  printf("app uniforms %u %d %d\n", program, vec4Location, floatLocation);
  static GLfloat values[8];
  gles::getnUniformfv(program, vec4Location, 16, values);
  gles::getnUniformfv(program, floatLocation, 6, values);
  gles::getnUniformfv(program, vec4Location, 6, values);
  gles::getnUniformfv(program, vec4Location, -4, values);
  printError("uniforms");
  gles::useProgram(0);
}

void runViewportArrays() {
  GLint maxViewports = 0;
  gles::getIntegerv(GL_MAX_VIEWPORTS_OES, &maxViewports);
  printf("app max-viewports %d\n", maxViewports);
  static const GLint boxes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gles::scissorArrayvOES(1, 2, boxes);
  printError("scissor-array");
  // Rejected by the driver before it reads the array.
  gles::scissorArrayvOES(static_cast<GLuint>(maxViewports), 2, nullptr);
  printError("scissor-null");
  const GLint* guarded = beforeGuardPage<GLint>(0);
  gles::scissorArrayvOES(0, -1, guarded);
  printError("scissor-negative");
  gles::viewportIndexedfOES(static_cast<GLuint>(maxViewports) + 5, 0, 0, 8, 8);
  printError("viewport-beyond");
  printError("viewport-again");
  static GLfloat viewport[4];
  gles::getFloati_vOES(GL_VIEWPORT, 0, viewport);
  printf("app viewport 0x%llx %g %g %g %g\n", ptr(viewport), viewport[0], viewport[1], viewport[2], viewport[3]);
}

void runMultiview() {
  GLuint framebuffer = 0;
  gles::genFramebuffers(1, &framebuffer);
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // What the driver answers the same call made directly.
  HostStubError::clearEs2();
  ExtHost()->glFramebufferTextureMultiviewOVR(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0x7777, 0, 0, 2);
  GLenum direct = PPHost()->glGetError();
  if (direct == GL_NO_ERROR) direct = HostStubError::takeEs2();
  Es2::getFirstError(true);
  printf("app multiview-direct 0x%x\n", direct);
  gles::framebufferTextureMultiviewOVR(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0x7777, 0, 0, 2);
  printError("multiview");
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
  gles::deleteFramebuffers(1, &framebuffer);
}

void runReadPixels() {
  GLuint pack = 0;
  gles::genBuffers(1, &pack);
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, pack);
  gles::bufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  gles::readnPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 64, reinterpret_cast<void*>(8));
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  static unsigned char pixels[64];
  printf("app pixels 0x%llx\n", ptr(pixels));
  gles::readnPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 64, pixels);
  printError("read-pixels");
}

int g_callbackCalls = 0;
void GL_APIENTRY debugCallback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void* user) {
  if (user == &g_callbackCalls) ++g_callbackCalls;
}

void runDebug() {
  gles::enable(GL_DEBUG_OUTPUT);
  // Whatever the driver logged before is not this scenario's.
  while (PPHost()->glGetDebugMessageLog(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
  }
  static const char kMessages[3][4] = {"one", "two", "six"};
  printf("app messages 0x%llx 0x%llx 0x%llx\n", ptr(kMessages[0]), ptr(kMessages[1]), ptr(kMessages[2]));
  for (int i = 0; i < 3; ++i)
    gles::debugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 10 + i, GL_DEBUG_SEVERITY_HIGH,
                             i == 2 ? 2 : -1, kMessages[i]);
  static GLenum sources[8], types[8], severities[8];
  static GLuint ids[8];
  static GLsizei lengths[8];
  static char log[64];
  const GLuint got = gles::getDebugMessageLog(8, sizeof log, sources, types, ids, severities, lengths, log);
  printf("app log %u 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx\n", got, ptr(sources), ptr(types), ptr(ids),
         ptr(severities), ptr(lengths), ptr(log));
  printf("app log-ids %u %u %u lengths %d %d %d\n", ids[0], ids[1], ids[2], lengths[0], lengths[1], lengths[2]);
  static const GLuint muted[2] = {11, 12};
  gles::debugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, GL_DONT_CARE, 2, muted, GL_FALSE);

  gles::debugMessageCallback(&debugCallback, &g_callbackCalls);
  printf("app callback 0x%llx 0x%llx\n", ptr(reinterpret_cast<const void*>(&debugCallback)), ptr(&g_callbackCalls));
  gles::debugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 20, GL_DEBUG_SEVERITY_HIGH, -1, "cb");
  gles::pushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 7, -1, "grp");
  gles::popDebugGroup();
  printf("app callback-calls %d\n", g_callbackCalls);
  static void* returned = nullptr;
  gles::getPointerv(GL_DEBUG_CALLBACK_FUNCTION, &returned);
  printf("app pointer 0x%llx 0x%llx\n", ptr(&returned), ptr(returned));
  gles::debugMessageCallback(nullptr, nullptr);
  gles::disable(GL_DEBUG_OUTPUT);
  printError("debug");
}

void runScalars() {
  gles::blendFunci(1, GL_ONE, GL_ZERO);
  gles::colorMaski(2, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gles::enablei(GL_BLEND, 1);
  const GLboolean enabled = gles::isEnabledi(GL_BLEND, 1);
  const GLenum status = gles::getGraphicsResetStatus();
  printf("app scalars %u 0x%x\n", enabled, status);
  gles::disablei(GL_BLEND, 1);
  gles::colorMaski(2, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The draw reads vertex base + the indices it uses; vertex v of attribute 0 holds (v, -v).
void runDraws() {
  constexpr int kVertices = 105;
  static GLfloat vertices[2 * kVertices];
  for (int v = 0; v < kVertices; ++v) {
    vertices[2 * v] = static_cast<GLfloat>(v);
    vertices[2 * v + 1] = static_cast<GLfloat>(-v);
  }
  static const GLushort indices[3] = {0, 50, 99};
  printf("app draw 0x%llx 0x%llx\n", ptr(vertices), ptr(indices));
  gles::enableVertexAttribArray(0);
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  gles::drawRangeElementsBaseVertex(GL_POINTS, 0, 99, 3, GL_UNSIGNED_SHORT, indices, 5);
  gles::drawRangeElementsBaseVertex(GL_POINTS, 0, 0, 3, GL_UNSIGNED_SHORT, indices, 5);
  gles::drawElementsBaseVertex(GL_POINTS, 3, GL_UNSIGNED_SHORT, indices, 5);
  gles::drawElementsInstancedBaseVertex(GL_POINTS, 3, GL_UNSIGNED_SHORT, indices, 2, 5);
  // A loose end: the indices reach 2, the array ends after vertex 2 at an inaccessible page.
  GLfloat* three = beforeGuardPage<GLfloat>(3 * 2 * sizeof(GLfloat));
  for (int i = 0; i < 6; ++i) three[i] = static_cast<GLfloat>(i);
  static const GLubyte small[3] = {2, 0, 1};
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, three);
  printf("app loose 0x%llx 0x%llx\n", ptr(three), ptr(small));
  gles::drawRangeElementsBaseVertex(GL_POINTS, 0, 100000, 3, GL_UNSIGNED_BYTE, small, 0);
  gles::disableVertexAttribArray(0);
  printError("draws");
}

void runRecord() {
  printf("app version %s\n", reinterpret_cast<const char*>(PPHost()->glGetString(GL_VERSION)));
  runScalars();
  runLabels();
  runParameters();
  runUniforms();
  runViewportArrays();
  runMultiview();
  runReadPixels();
  runDebug();
  runDraws();
}

// --- modes set in-process --------------------------------------------------------------------

int g_resetCalls = 0;
GLenum GL_APIENTRY countedResetStatus() {
  ++g_resetCalls;
  return GL_GUILTY_CONTEXT_RESET;
}

unsigned long long clearChecksum(bool throughEntries) {
  if (throughEntries) {
    gles::scissorIndexedOES(0, 2, 3, 5, 7);
  } else {
    ExtHost()->glScissorIndexedOES(0, 2, 3, 5, 7);
  }
  PPHost()->glEnable(GL_SCISSOR_TEST);
  PPHost()->glClearColor(0, 0, 0, 1);
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  PPHost()->glClearColor(1, 0.5f, 0, 1);
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  PPHost()->glDisable(GL_SCISSOR_TEST);
  unsigned char pixels[16 * 16 * 4];
  PPHost()->glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  unsigned long long sum = 0;
  for (size_t i = 0; i < sizeof pixels; ++i) sum = sum * 31 + pixels[i];
  return sum;
}

void runModes() {
  CTraceConfig::getData()->m_mode = 0;
  const unsigned long long viaEntry = clearChecksum(true);
  const unsigned long long direct = clearChecksum(false);
  printf("app pass-through-pixels %s\n", viaEntry == direct ? "same" : "differ");
  gles::viewportIndexedfOES(0, 1, 2, 3, 4);
  GLfloat viewport[4] = {0, 0, 0, 0};
  PPHost()->glGetFloatv(GL_VIEWPORT, viewport);
  printf("app pass-through-viewport %g %g %g %g\n", viewport[0], viewport[1], viewport[2], viewport[3]);
  // The error stays with the driver: nothing asked for it.
  gles::viewportIndexedfOES(100000, 0, 0, 1, 1);
  printf("app pass-through-error 0x%x kept 0x%x\n", PPHost()->glGetError(), Es2::getFirstError(true));

  auto realResetStatus = PPHost()->glGetGraphicsResetStatus;
  PPHost()->glGetGraphicsResetStatus = &countedResetStatus;
  for (uint32_t mode : {7u, 0u, 1u, 2u}) {
    CTraceConfig::getData()->m_mode = mode;
    const GLenum status = gles::getGraphicsResetStatus();
    printf("app reset-mode-%u 0x%x calls %d\n", mode, status, g_resetCalls);
  }
  PPHost()->glGetGraphicsResetStatus = realResetStatus;

  // Profile mode: the driver is called between the hooks, which get no argument vectors; the
  // error reaches the application and stops DidCall and TrackState.
  CTraceConfig::getData()->m_mode = 1;
  g_logHooks = true;
  gles::viewportIndexedfOES(100000, 0, 0, 1, 1);
  printf("app hooks-error %s\n", g_hooks.c_str());
  printError("profile");
  g_hooks.clear();
  gles::blendFunci(0, GL_ONE, GL_ONE);
  printf("app hooks-blend %s\n", g_hooks.c_str());
  GLint factor = 0;
  PPHost()->glGetIntegeri_v(GL_BLEND_SRC_RGB, 0, &factor);
  printf("app profile-blend 0x%x\n", factor);
  // A vetoed call reaches no driver and answers 0.
  PPHost()->glEnablei(GL_BLEND, 0);
  g_veto = true;
  g_hooks.clear();
  const GLboolean vetoed = gles::isEnabledi(GL_BLEND, 0);
  gles::blendFunci(0, GL_ZERO, GL_ZERO);
  PPHost()->glGetIntegeri_v(GL_BLEND_SRC_RGB, 0, &factor);
  printf("app veto %u 0x%x %s\n", vetoed, factor, g_hooks.c_str());
  g_veto = false;
  g_logHooks = false;
  PPHost()->glDisablei(GL_BLEND, 0);
  PPHost()->glBlendFunc(GL_ONE, GL_ZERO);
}

// The host's glGetGraphicsResetStatus is a stand-in for an entry the driver lacks.
void runStub() {
  for (uint32_t mode : {0u, 1u, 2u}) {
    CTraceConfig::getData()->m_mode = mode;
    const GLenum status = gles::getGraphicsResetStatus();
    const GLenum first = gles::getError();
    const GLenum second = gles::getError();
    printf("app stub-mode-%u 0x%x 0x%x 0x%x\n", mode, status, first, second);
    Es2::getFirstError(true);
  }
}

}  // namespace

bool probe::runEs32Scenario(const std::string& scenario) {
  if (scenario == "es32") {
    runRecord();
  } else if (scenario == "es32-modes") {
    runModes();
  } else if (scenario == "es32-stub") {
    runStub();
  } else {
    return false;
  }
  return true;
}
