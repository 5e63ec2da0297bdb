// In-process tests of extension recorders on Mesa: this program is the application, calls the
// library's egl:: and ext:: entry functions in record mode and reads its own trace back. Core
// OpenGL ES calls go straight to the driver through the host tables, so the trace holds only what
// EGL and the extension layer write.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "EglTestSupport.h"
#include "ExpectedPayload.h"
#include "FakeEglMesa.h"
#include "FakeExt.h"
#include "GlesTestSupport.h"
#include "OlderDriver.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace exttest {

// Contexts of every API number on one pbuffer each, made current through the library: 1
// (OpenGL ES 1.1), 2 (the configuration the vendor EGL stand-in then reports as OpenGL ES
// 2-only), 3, 4 and 5 (OpenGL ES 3.0, 3.1, 3.2). `eglPath` is the stand-in's library.
class CContexts {
 public:
  explicit CContexts(const char* eglPath) : m_eglPath(eglPath) {}

  // Makes the context of this API number current (created at first use), modelled as the
  // context a driver of that version gives; false on failure.
  bool use(unsigned api) {
    auto it = m_contexts.find(api);
    if (it == m_contexts.end()) it = m_contexts.emplace(api, create(api)).first;
    const SContext& c = it->second;
    if (!c.context || !egl::makeCurrent(m_display, c.surface, c.surface, c.context)) return false;
    return api < 2 || moxtest::modelCurrentContextAs(api);
  }
  // The API number the library gave the current context.
  static unsigned currentApi() {
    egl::Context* c = egl::GetTracker().getCurrentContext();
    return c ? c->api : 0;
  }
  void release() { egl::makeCurrent(m_display, nullptr, nullptr, nullptr); }

 private:
  struct SContext {
    void* context = nullptr;
    void* surface = nullptr;
  };

  SContext create(unsigned api) {
    SContext c;
    if (!m_display) {
      m_display = egl::getDisplay(0);
      if (!m_display || !egl::initialize(m_display, nullptr, nullptr)) return c;
    }
    const int renderable = api == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES3_BIT;
    // Each context a configuration of its own, so that marking one OpenGL ES 2-only leaves the
    // others alone: the sizes differ.
    const int depth = api == 2 ? 24 : 0;
    const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8,
                           EGL_ALPHA_SIZE,   8,               EGL_DEPTH_SIZE,      depth,      EGL_NONE};
    void* config = nullptr;
    int n = 0;
    if (!egl::chooseConfig(m_display, attribs, &config, 1, &n) || n != 1) return c;
    if (api == 2) {
      auto es2Only = egltest::FakeControl<MoxFakeSetEs2OnlyFn>(m_eglPath, "moxfake_mesa_set_es2_only");
      if (!es2Only) return c;
      es2Only(config);
    }
    const int major = api == 1 ? 1 : api == 2 ? 2 : 3;
    const int minor = api >= 3 ? static_cast<int>(api) - 3 : 0;
    const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    c.context = egl::createContext(m_display, config, nullptr, contextAttribs);
    const int size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    c.surface = egl::createPbufferSurface(m_display, config, size);
    if (!c.surface) c.context = nullptr;
    return c;
  }

  const char* m_eglPath;
  void* m_display = nullptr;
  std::map<unsigned, SContext> m_contexts;
};

// Sets one of the configuration's switches for a scope.
class CSwitch {
 public:
  using Get = bool (*)();
  using Set = void (*)(bool);
  CSwitch(Get get, Set set, bool value) : m_set(set), m_old(get()) { set(value); }
  ~CSwitch() { m_set(m_old); }
  CSwitch(const CSwitch&) = delete;
  CSwitch& operator=(const CSwitch&) = delete;

 private:
  Set m_set;
  bool m_old;
};
inline CSwitch recordData(bool v) { return {CTraceConfig::getRecordData, CTraceConfig::setRecordData, v}; }
inline CSwitch hostCalling(bool v) { return {CTraceConfig::getHostCalling, CTraceConfig::setHostCalling, v}; }
inline CSwitch disableBinaries(bool v) {
  return {CTraceConfig::isDisableBinaries, CTraceConfig::setDisableBinaries, v};
}

// The records of one call id (0: every call record) written while `calls` ran, and what the
// library printed meanwhile.
struct SCalls {
  std::vector<moxtest::TraceRecord> records;
  std::string printed;
};
template <class F>
SCalls recorded(uint16_t id, F&& calls) {
  egltest::Phase recording(egltest::Phase::Recording);
  egltest::TraceTail tail;
  ::testing::internal::CaptureStdout();
  calls();
  fflush(stdout);
  SCalls out;
  out.printed = ::testing::internal::GetCapturedStdout();
  out.records = id ? tail.records(id) : tail.records();
  return out;
}

// A program linked from these stages, separable or not, made straight on the driver (an
// OpenGL ES 3 context current).
inline GLuint linkedProgram(std::initializer_list<std::pair<GLenum, const char*>> stages, bool separable) {
  const GLuint program = PPHost()->glCreateProgram();
  for (const auto& stage : stages) {
    const GLuint shader = PPHost()->glCreateShader(stage.first);
    PPHost()->glShaderSource(shader, 1, &stage.second, nullptr);
    PPHost()->glCompileShader(shader);
    PPHost()->glAttachShader(program, shader);
    PPHost()->glDeleteShader(shader);
  }
  PPHost()->glProgramParameteri(program, GL_PROGRAM_SEPARABLE, separable ? GL_TRUE : GL_FALSE);
  PPHost()->glLinkProgram(program);
  return program;
}

// The configuration's Host members that make the extension stand-in's OpenGL ES 2+ library the
// host (with MOXFAKE_EXT_EGL as the host EGL), and the calls of a function that reached Mesa
// through it.
inline std::string standInEs2Host() { return std::string(R"("Es2LibraryPath": ")") + MOXFAKE_EXT_GLES2 + "\""; }
inline int driverCalls(const char* name) {
  auto calls = egltest::FakeControl<MoxFakeExtCountFn>(MOXFAKE_EXT, "moxfake_ext_calls");
  return calls ? calls(name) : -1;
}

inline uint64_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The stand-in's journal of the calls that reached it through the library, and its clearing.
inline std::vector<std::string> journal() {
  auto size = egltest::FakeControl<MoxFakeExtJournalSizeFn>(MOXFAKE_EXT, "moxfake_ext_journal_size");
  auto line = egltest::FakeControl<MoxFakeExtJournalLineFn>(MOXFAKE_EXT, "moxfake_ext_journal_line");
  std::vector<std::string> out;
  for (size_t i = 0; size && line && i < size(); ++i) out.push_back(line(i));
  return out;
}
inline void clearJournal() {
  if (auto clear = egltest::FakeControl<MoxFakeExtJournalClearFn>(MOXFAKE_EXT, "moxfake_ext_journal_clear")) clear();
}

}  // namespace exttest
