// Answers of the vendor's texture-stream, ray-tracing and bindless-texture stand-ins and of the NV
// fence ones. Scripted knobs (MOXFAKE_EXT_RETURN, moxfake_ext_output) still win over them.
//   - The create calls hand out distinct names (components from 0x100, groups from 0x200, scene
//     arrays from 0x300, fences from 0x400, each counting up); the is-calls and glTestFenceNV
//     answer GL_TRUE for a name handed out.
//   - A handle getter returns kHandleHigh | (first argument << 8) | second argument (0 when it has
//     one): the high 32 bits set, so a handle cut to 4 bytes shows.
//   - A query writes one GLint, never more: pname + index + 1 (index 0 where there is none); the
//     fence status is GL_TRUE.
//   - glGetComponentGroupExtentQEL writes {-1.5, -2.5, -3.5} and {1.5, 2.5, 3.5};
//     glGetComponentGroupExtentPrecisionQEL writes {126, 127} and {23}.
//   - glGetTexStreamDeviceNameQEL returns "cam" and the device's last decimal digit.
#define GL_GLEXT_PROTOTYPES 1
#include <cstdint>
#include <mutex>
#include <set>
#include <type_traits>

#include "FakeExtInternal.h"
#include "trace/ext/ExtHeaders.h"

namespace {

constexpr uint64_t kHandleHigh = 0xA5A5A5A500000000ull;

struct SNames {
  std::mutex mutex;
  GLuint next;
  std::set<GLuint> given;

  explicit SNames(GLuint first) : next(first) {}
  void hand(GLsizei n, GLuint* names) {
    std::lock_guard<std::mutex> lock(mutex);
    for (GLsizei i = 0; names && i < n; ++i) given.insert(names[i] = next++);
  }
  GLuint one() {
    GLuint name = 0;
    hand(1, &name);
    return name;
  }
  GLboolean has(GLuint name) {
    std::lock_guard<std::mutex> lock(mutex);
    return given.count(name) ? GL_TRUE : GL_FALSE;
  }
};

// The names of one kind, counting up from `First`; kept for the process (drivers call in at exit).
template <GLuint First>
SNames& names() {
  static SNames* s = new SNames(First);
  return *s;
}
SNames& components() { return names<0x100>(); }
SNames& groups() { return names<0x200>(); }
SNames& sceneArrays() { return names<0x300>(); }
SNames& fences() { return names<0x400>(); }

// The scripted return value when there is one, else `value`.
template <class R>
R answer(int index, R value) {
  uint64_t scripted = 0;
  if (!fakeext::scriptedReturn(index, &scripted)) return value;
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(static_cast<uintptr_t>(scripted));
  else
    return static_cast<R>(scripted);
}

// One GLint written, then any scripted output for that parameter over it.
void query(int index, unsigned param, GLint* params, GLint value) {
  if (!params) return;
  *params = value;
  fakeext::writeOutput(index, param, params);
}

GLuint64 handle(int index, GLuint first, GLuint second) {
  return answer<GLuint64>(index, kHandleHigh | (static_cast<GLuint64>(first) << 8) | second);
}

// ---- texture streams ----

void GL_APIENTRY texStreamAttribute(GLint, GLenum pname, GLint* params) {
  query(fakeext::k_glGetTexStreamDeviceAttributeivQEL, 2, params, static_cast<GLint>(pname + 1));
}

const GLubyte* GL_APIENTRY texStreamName(GLint device) {
  static const char* const kNames[] = {"cam0", "cam1", "cam2", "cam3", "cam4",
                                       "cam5", "cam6", "cam7", "cam8", "cam9"};
  const int digit = (device % 10 + 10) % 10;
  return answer(fakeext::k_glGetTexStreamDeviceNameQEL, reinterpret_cast<const GLubyte*>(kNames[digit]));
}

// ---- ray tracing ----

void GL_APIENTRY createComponents(GLsizei n, GLuint* names) { components().hand(n, names); }
void GL_APIENTRY createGroups(GLsizei n, GLuint* names) { groups().hand(n, names); }
GLuint GL_APIENTRY createSceneArray() { return answer(fakeext::k_glCreateSceneArrayQEL, sceneArrays().one()); }
GLboolean GL_APIENTRY isComponent(GLuint name) { return answer(fakeext::k_glIsComponentQEL, components().has(name)); }
GLboolean GL_APIENTRY isGroup(GLuint name) { return answer(fakeext::k_glIsComponentGroupQEL, groups().has(name)); }
GLboolean GL_APIENTRY isSceneArray(GLuint name) {
  return answer(fakeext::k_glIsSceneArrayQEL, sceneArrays().has(name));
}

void GL_APIENTRY componentInfo(GLuint, GLenum pname, GLint* params) {
  query(fakeext::k_glGetComponentInfoivQEL, 2, params, static_cast<GLint>(pname + 1));
}
void GL_APIENTRY componentInfoIndexed(GLuint, GLenum pname, GLuint index, GLint* params) {
  query(fakeext::k_glGetComponentInfoi_vQEL, 3, params, static_cast<GLint>(pname + index + 1));
}
void GL_APIENTRY sceneArrayInfo(GLuint, GLenum pname, GLuint index, GLint* params) {
  query(fakeext::k_glGetSceneArrayInfoiQEL, 3, params, static_cast<GLint>(pname + index + 1));
}
void GL_APIENTRY programInfo(GLuint, GLenum pname, GLuint index, GLint* params) {
  query(fakeext::k_glGetProgrami_vQEL, 3, params, static_cast<GLint>(pname + index + 1));
}

GLuint64 GL_APIENTRY componentProgramHandle(GLuint component, GLuint program) {
  return handle(fakeext::k_glGetComponentProgramHandleQEL, component, program);
}
GLuint64 GL_APIENTRY componentStagesHandle(GLuint component, GLsizei, const GLuint*, const GLuint*) {
  return handle(fakeext::k_glGetComponentProgramStagesHandleQEL, component, 0);
}
GLuint64 GL_APIENTRY groupHandle(GLuint group) { return handle(fakeext::k_glGetComponentGroupHandleQEL, group, 0); }
GLuint64 GL_APIENTRY rayProgramHandle(GLuint program) { return handle(fakeext::k_glGetRayProgramHandleQEL, program, 0); }

void GL_APIENTRY groupExtent(GLuint, GLfloat* minimum, GLfloat* maximum) {
  const GLfloat low[3] = {-1.5f, -2.5f, -3.5f}, high[3] = {1.5f, 2.5f, 3.5f};
  for (int i = 0; i < 3; ++i) {
    if (minimum) minimum[i] = low[i];
    if (maximum) maximum[i] = high[i];
  }
}
void GL_APIENTRY groupExtentPrecision(GLint* range, GLint* precision) {
  if (range) {
    range[0] = 126;
    range[1] = 127;
  }
  if (precision) *precision = 23;
}

// ---- bindless textures ----

GLuint64 GL_APIENTRY textureHandle(GLuint texture) { return handle(fakeext::k_glGetTextureHandleQEL, texture, 0); }
GLuint64 GL_APIENTRY textureSamplerHandle(GLuint texture, GLuint sampler) {
  return handle(fakeext::k_glGetTextureSamplerHandleQEL, texture, sampler);
}

// ---- NV fences ----

void GL_APIENTRY genFences(GLsizei n, GLuint* names) { fences().hand(n, names); }
GLboolean GL_APIENTRY isFence(GLuint name) { return answer(fakeext::k_glIsFenceNV, fences().has(name)); }
GLboolean GL_APIENTRY testFence(GLuint name) { return answer(fakeext::k_glTestFenceNV, fences().has(name)); }
void GL_APIENTRY fenceStatus(GLuint, GLenum, GLint* params) { query(fakeext::k_glGetFenceivNV, 2, params, GL_TRUE); }

}  // namespace

MOX_FAKE_BEHAVIOUR(glGetTexStreamDeviceAttributeivQEL, texStreamAttribute);
MOX_FAKE_BEHAVIOUR(glGetTexStreamDeviceNameQEL, texStreamName);
MOX_FAKE_BEHAVIOUR(glCreateComponentsQEL, createComponents);
MOX_FAKE_BEHAVIOUR(glCreateComponentGroupsQEL, createGroups);
MOX_FAKE_BEHAVIOUR(glCreateSceneArrayQEL, createSceneArray);
MOX_FAKE_BEHAVIOUR(glIsComponentQEL, isComponent);
MOX_FAKE_BEHAVIOUR(glIsComponentGroupQEL, isGroup);
MOX_FAKE_BEHAVIOUR(glIsSceneArrayQEL, isSceneArray);
MOX_FAKE_BEHAVIOUR(glGetComponentInfoivQEL, componentInfo);
MOX_FAKE_BEHAVIOUR(glGetComponentInfoi_vQEL, componentInfoIndexed);
MOX_FAKE_BEHAVIOUR(glGetSceneArrayInfoiQEL, sceneArrayInfo);
MOX_FAKE_BEHAVIOUR(glGetProgrami_vQEL, programInfo);
MOX_FAKE_BEHAVIOUR(glGetComponentProgramHandleQEL, componentProgramHandle);
MOX_FAKE_BEHAVIOUR(glGetComponentProgramStagesHandleQEL, componentStagesHandle);
MOX_FAKE_BEHAVIOUR(glGetComponentGroupHandleQEL, groupHandle);
MOX_FAKE_BEHAVIOUR(glGetRayProgramHandleQEL, rayProgramHandle);
MOX_FAKE_BEHAVIOUR(glGetComponentGroupExtentQEL, groupExtent);
MOX_FAKE_BEHAVIOUR(glGetComponentGroupExtentPrecisionQEL, groupExtentPrecision);
MOX_FAKE_BEHAVIOUR(glGetTextureHandleQEL, textureHandle);
MOX_FAKE_BEHAVIOUR(glGetTextureSamplerHandleQEL, textureSamplerHandle);
MOX_FAKE_BEHAVIOUR(glGenFencesNV, genFences);
MOX_FAKE_BEHAVIOUR(glIsFenceNV, isFence);
MOX_FAKE_BEHAVIOUR(glTestFenceNV, testFence);
MOX_FAKE_BEHAVIOUR(glGetFenceivNV, fenceStatus);
