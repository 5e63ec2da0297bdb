// What the profiler's sources share: the argument array reader, the error drain of the
// profiler's own driver calls and the share-group lock.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <cstring>

#include "trace/profiler/Profiler.h"
#include "ThreadBlock.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace ProfilerDetail {

struct SArgs {
  const void* const* v;
  int32_t count;
  explicit SArgs(const void* const* args) : v(args), count(0) {
    if (v && v[0]) memcpy(&count, v[0], sizeof count);
  }
  bool has(uint8_t k) const { return v && k >= 1 && k <= count && v[k]; }
  int32_t i32(uint8_t k) const {
    int32_t value = 0;
    if (has(k)) memcpy(&value, v[k], sizeof value);
    return value;
  }
  uint32_t u32(uint8_t k) const { return static_cast<uint32_t>(i32(k)); }
  // GLboolean arguments are one byte.
  bool flag(uint8_t k) const {
    uint8_t value = 0;
    if (has(k)) memcpy(&value, v[k], sizeof value);
    return value != 0;
  }
  float f32(uint8_t k) const {
    float value = 0;
    if (has(k)) memcpy(&value, v[k], sizeof value);
    return value;
  }
  int64_t size(uint8_t k) const {
    intptr_t value = 0;
    if (has(k)) memcpy(&value, v[k], sizeof value);
    return value;
  }
  const void* pointer(uint8_t k) const { return v && k >= 1 && k <= count ? v[k] : nullptr; }
};


// Drops the errors the profiler's own driver queries left behind.
inline void drainGlErrors(bool es1) {
  for (int i = 0; i < 16; ++i) {
    const GLenum error = es1 ? Es1Host()->glGetError() : PPHost()->glGetError();
    if (error == GL_NO_ERROR) return;
  }
}

// The global lock while the share group has more than one context: records shared with another
// thread's context are read or changed only under it.
class CShareLock {
 public:
  explicit CShareLock(const CProfiler::SContext* c) : m_locked(c->resources && c->resources->shareCount > 1) {
    if (m_locked) CThreadBlock::lock();
  }
  ~CShareLock() {
    if (m_locked) CThreadBlock::unlock();
  }
  CShareLock(const CShareLock&) = delete;
  CShareLock& operator=(const CShareLock&) = delete;

 private:
  bool m_locked;
};

}  // namespace ProfilerDetail
