// Helpers of the in-process OpenGL ES recorder tests on Mesa: the current context's tracker and
// its level shadows, patterned bytes, client memory that ends at an inaccessible page, and the
// records a test wrote.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "EglTestSupport.h"
#include "TraceReader.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Es2ContextState.h"

namespace glestest {

// The library's display, initialised, and its OpenGL ES 3 pbuffer configuration with 8-bit red
// and alpha; false when either is missing.
inline bool es3PbufferConfig(void*& display, void*& config) {
  display = egl::getDisplay(0);
  if (!display || !egl::initialize(display, nullptr, nullptr)) return false;
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                         EGL_RED_SIZE,     8,               EGL_ALPHA_SIZE,      8,
                         EGL_NONE};
  int n = 0;
  return egl::chooseConfig(display, attribs, &config, 1, &n) && n == 1;
}

// A 16 x 16 pbuffer of the configuration.
inline void* smallPbuffer(void* display, void* config) {
  const int size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  return egl::createPbufferSurface(display, config, size);
}

inline CEs2ContextState& tracker() {
  return *egl::GetTracker().getCurrentContext()->es2State;
}

// The level shadow of a texture's face and level; null when there is none.
inline const TextureDefinition* levelOf(GLuint name, int face = 0, int level = 0) {
  auto& textures = tracker().resources()->textures;
  auto t = textures.find(name);
  if (t == textures.end()) return nullptr;
  auto f = t->second.find(face);
  if (f == t->second.end()) return nullptr;
  auto l = f->second.find(level);
  return l == f->second.end() ? nullptr : &l->second;
}

inline std::vector<uint8_t> copyOf(const TextureDefinition* level) {
  if (!level || !level->data) return {};
  return std::vector<uint8_t>(level->data.get(), level->data.get() + level->dataSize);
}

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

inline uint64_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The only record with this id since the tail's mark.
inline moxtest::TraceRecord only(const egltest::TraceTail& tail, uint16_t id) {
  const std::vector<moxtest::TraceRecord> found = tail.records(id);
  if (found.size() != 1) {
    ADD_FAILURE() << found.size() << " records of call " << id;
    return moxtest::TraceRecord();
  }
  return found[0];
}

// n bytes ending right where an inaccessible page starts: reading one byte more faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) {
    m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || bytes.size() > m_page) return;
    m_base = static_cast<uint8_t*>(base);
    mprotect(m_base + m_page, m_page, PROT_NONE);
    m_data = m_base + m_page - bytes.size();
    std::memcpy(m_data, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (m_base) munmap(m_base, 2 * m_page);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return m_data; }

 private:
  size_t m_page = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
};

}  // namespace glestest
