// What the profiler's sources share: the argument array reader, the per-id call flags, the
// shadow's state fields of one API, the error drain of the profiler's own driver calls and the
// share-group lock.
#pragma once

#include <GLES3/gl3.h>

#include <array>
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

constexpr int kMaxCallId = 8192;

constexpr uint8_t kFlagTimeline = 1, kFlagSyncPoint = 2, kFlagTextureState = 4, kFlagBindTexture = 8;

// The flags of every call id (Profiler.cpp, beside the veto).
const std::array<uint8_t, kMaxCallId>& callFlags();

inline uint8_t flagsOf(int callId) { return callId >= 0 && callId < kMaxCallId ? callFlags()[callId] : 0; }

// The application's state of one API as the shadow keeps it.
struct SFields {
  int32_t* savedViewport;
  bool *blend, *stencilTest, *depthTest, *scissorTest, *cullFace;
  uint32_t* activeTexture;
  uint32_t* cullFaceMode;
  CProfiler::TextureUnits* units;
};

inline SFields fieldsOf(CProfiler::SContext& c, bool es1) {
  if (es1)
    return {c.es1SavedViewport, &c.es1Blend,       &c.es1StencilTest,  &c.es1DepthTest,    &c.es1ScissorTest,
            &c.es1CullFace,     &c.es1ActiveTexture, &c.es1CullFaceMode, &c.es1TextureUnits};
  return {c.savedViewport, &c.blend,         &c.stencilTest,  &c.depthTest,   &c.scissorTest,
          &c.cullFace,     &c.activeTexture, &c.cullFaceMode, &c.textureUnits};
}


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
