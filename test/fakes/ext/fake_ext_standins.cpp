// The stand-in functions of the extension list, one per function, expanded from the list; the
// input bytes each journals (StandInInputs.inc) and the core functions Mesa implements that the
// aliases forward to.
#define GL_GLEXT_PROTOTYPES 1

#include <dlfcn.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "FakeExtInternal.h"
#include "trace/ext/ExtHeaders.h"

namespace fakeext {
namespace {

// A pointer to something non-const that isn't a function: true for GLuint*, false for const
// GLuint* and for a callback. For const void** it is true, since the pointer written to is itself
// not const.
template <class T>
constexpr bool isOutput() {
  if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_pointer_t<T>;
    return !std::is_const_v<P> && !std::is_function_v<P>;
  } else {
    return false;
  }
}

// Bit n stands for parameter n. glGenFencesNV(GLsizei, GLuint*) gives binary 10, that is 2. Past
// 32 parameters the bit has been shifted out and nothing more is recorded.
template <class R, class... A>
constexpr uint32_t outputMask(R (*)(A...)) {
  uint32_t mask = 0, bit = 1;
  ((mask |= isOutput<A>() ? bit : 0u, bit <<= 1), ...);
  return mask;
}

// Widens each type to one of the journal's overloads, so a GLubyte prints as a number rather than
// a character and a GLenum of 0x0DE1 as 3553.
template <class T>
void argument(std::string& line, T v) {
  if constexpr (std::is_pointer_v<T>)
    appendPointer(line, reinterpret_cast<uintptr_t>(v));
  else if constexpr (std::is_floating_point_v<T>)
    appendArgument(line, static_cast<double>(v));
  else if constexpr (std::is_signed_v<T>)
    appendArgument(line, static_cast<long long>(v));
  else
    appendArgument(line, static_cast<unsigned long long>(v));
}

// The type test is made at compile time, so arguments that aren't output pointers generate no
// write.
template <class T>
void output(int index, unsigned param, T v) {
  if constexpr (isOutput<T>()) writeOutput(index, param, const_cast<void*>(reinterpret_cast<const volatile void*>(v)));
}

// Integers are cut to the return type: 0x1FF returned as a GLubyte becomes 255.
template <class R>
R converted(uint64_t v) {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(static_cast<uintptr_t>(v));
  else
    return static_cast<R>(v);
}

// The input bytes a stand-in journals beyond its arguments: none, unless StandInInputs.inc says.
template <int I>
struct SInputs {
  // Accepts any arguments, so standIn can call add for every function, specialised or not.
  template <class... A>
  static void add(A...) {}
};

// An input of `count` elements of `size` bytes; a negative count journals none.
template <class T>
void array(const T* data, long long count, uint64_t size = sizeof(T)) {
  // Three floats cover 12 bytes and so 24 hex digits; null data or a count of 0 gives " []".
  appendInput(data, data && count > 0 ? static_cast<uint64_t>(count) * size : 0);
}

#define MOX_EXT_SIGNATURES
#include "ext_rows.inc"
// Names every parameter once, so an input body that uses only some of them draws no
// unused-parameter warnings.
template <class... T>
void unused(const T&...) {}
// The body is placed in a function with the real parameter list, so StandInInputs.inc can refer to
// parameters by name.
#define FAKE_INPUT_BODY(RET, NAME, PARAMS, ARGS, ...) \
  template <>                                         \
  struct SInputs<k_##NAME> {                          \
    static void add PARAMS {                          \
      unused ARGS;                                    \
      __VA_ARGS__;                                    \
    }                                                 \
  };
#define MOX_FAKE_INPUTS(NAME, ...) MOX_EXT_SIG_##NAME(FAKE_INPUT_BODY, __VA_ARGS__)
#include "StandInInputs.inc"
#undef MOX_FAKE_INPUTS

// The order of the steps sets the priority: failure, then Mesa's core function, then a family's
// behaviour, then the script. The first that applies ends the call.
template <int I, class R, class... A>
R standIn(A... args) {
  std::string* line = beginCall(I);
  (argument(*line, args), ...);
  SInputs<I>::add(args...);
  // The line is finished before the outcome is chosen, so failed and forwarded calls are
  // journalled too, and a core function or behaviour runs with no line open.
  endCall(line);
  if (const unsigned error = failureOf(I)) {
    raise(error);
    return converted<R>(0);
  }
  if (void* core = forwardOf(I)) return reinterpret_cast<R(GL_APIENTRY*)(A...)>(core)(args...);
  if (void* own = behaviourOf(I)) return reinterpret_cast<R(GL_APIENTRY*)(A...)>(own)(args...);
  // Counts every argument, not just pointers, to match the numbering of kOutputs and
  // moxfake_ext_output.
  unsigned param = 0;
  (output(I, param++, args), ...);
  uint64_t value = 0;
  scriptedReturn(I, &value);
  return converted<R>(value);
}

// Gives each function its exact signature and calling convention. RET is passed explicitly because
// it can't be deduced from the arguments.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  RET GL_APIENTRY standIn_##NAME PARAMS { return standIn<k_##NAME, RET> ARGS; }
#include "ext_functions.inc"

const uint32_t kOutputs[kFunctions] = {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) outputMask(&standIn_##NAME),
#include "ext_functions.inc"
};

// The multisampled texture attachments: Mesa's single-sample attachment, the sample count
// dropped.
void GL_APIENTRY attachMultisampled(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level,
                                    GLsizei) {
  // Looked up once, at the first call; if Mesa lacks the function, the attachment does nothing.
  static const auto attach =
      reinterpret_cast<decltype(&::glFramebufferTexture2D)>(dlsym(moxfake_ext_mesa(2), "glFramebufferTexture2D"));
  if (attach) attach(target, attachment, textarget, texture, level);
}
// One function serves both extensions, and its type is lost when it is stored as void*, so the
// signatures are compared here.
static_assert(std::is_same_v<decltype(&attachMultisampled), decltype(&::glFramebufferTexture2DMultisampleEXT)> &&
              std::is_same_v<decltype(&attachMultisampled), decltype(&::glFramebufferTexture2DMultisampleQEL)>);

// Aliases of an OpenGL ES 2+ core function of the same signature, and of OpenGL ES 1's.
#define FAKE_FORWARDS_ES2(X)                                               \
  X(glRenderbufferStorageMultisampleEXT, glRenderbufferStorageMultisample)   \
  X(glRenderbufferStorageMultisampleQEL, glRenderbufferStorageMultisample)   \
  X(glRenderbufferStorageMultisampleAPPLE, glRenderbufferStorageMultisample) \
  X(glRenderbufferStorageMultisampleANGLE, glRenderbufferStorageMultisample) \
  X(glBlitFramebufferANGLE, glBlitFramebuffer)                               \
  X(glDrawArraysInstancedANGLE, glDrawArraysInstanced)                       \
  X(glDrawElementsInstancedANGLE, glDrawElementsInstanced)                   \
  X(glVertexAttribDivisorANGLE, glVertexAttribDivisor)                       \
  X(glFenceSyncAPPLE, glFenceSync)                                           \
  X(glIsSyncAPPLE, glIsSync)                                                 \
  X(glDeleteSyncAPPLE, glDeleteSync)                                         \
  X(glClientWaitSyncAPPLE, glClientWaitSync)                                 \
  X(glWaitSyncAPPLE, glWaitSync)                                             \
  X(glGetInteger64vAPPLE, glGetInteger64v)                                   \
  X(glGetSyncivAPPLE, glGetSynciv)                                           \
  X(glTexStorage2DEXT, glTexStorage2D)                                       \
  X(glTexStorage3DEXT, glTexStorage3D)
// The core names are strings because they are only looked up with dlsym; the signature check below
// covers the OpenGL ES 2+ list alone.
#define FAKE_FORWARDS_ES1(X)           \
  X(glClipPlanefQEL, "glClipPlanef") \
  X(glClipPlanexQEL, "glClipPlanex")

// standIn calls the core function through the alias's type, so a difference in signature must stop
// the build rather than pass wrong arguments.
#define FAKE_SAME_SIGNATURE(EXT, CORE) \
  static_assert(std::is_same_v<decltype(&::EXT), decltype(&::CORE)>, #EXT " forwards to " #CORE);
FAKE_FORWARDS_ES2(FAKE_SAME_SIGNATURE)
#undef FAKE_SAME_SIGNATURE

}  // namespace

void* const kStandIns[kFunctions] = {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) reinterpret_cast<void*>(&standIn_##NAME),
#include "ext_functions.inc"
};

namespace {
// Created on first use because family files register from static initialisers, whose order across
// source files isn't fixed; a plain global could still be unconstructed then.
std::vector<void*>& behaviours() {
  static std::vector<void*>* s_behaviours = new std::vector<void*>(kFunctions, nullptr);
  return *s_behaviours;
}
}  // namespace

bool setBehaviour(int index, void* fn) {
  if (index < 0 || index >= kFunctions) return false;
  behaviours()[static_cast<size_t>(index)] = fn;
  return true;
}

void* behaviourOf(int index) {
  return index >= 0 && index < kFunctions ? behaviours()[static_cast<size_t>(index)] : nullptr;
}

// The limit of 32 keeps the shift within the mask's width. With a mask of 2, parameter 1 is
// accepted and parameter 0 refused.
bool isOutputParameter(int index, unsigned param) {
  return index >= 0 && index < kFunctions && param < 32 && (kOutputs[index] >> param & 1u);
}

void* forwardOf(int index) {
  static const std::vector<void*>* s_forwards = [] {
    auto* v = new std::vector<void*>(kFunctions, nullptr);
#define FAKE_FORWARD(EXT, CORE, API) (*v)[k_##EXT] = dlsym(moxfake_ext_mesa(API), CORE);
#define FAKE_FORWARD_ES2(EXT, CORE) FAKE_FORWARD(EXT, #CORE, 2)
#define FAKE_FORWARD_ES1(EXT, CORE) FAKE_FORWARD(EXT, CORE, 1)
    FAKE_FORWARDS_ES2(FAKE_FORWARD_ES2)
    FAKE_FORWARDS_ES1(FAKE_FORWARD_ES1)
    (*v)[k_glFramebufferTexture2DMultisampleEXT] = reinterpret_cast<void*>(&attachMultisampled);
    (*v)[k_glFramebufferTexture2DMultisampleQEL] = reinterpret_cast<void*>(&attachMultisampled);
    return v;
  }();
  return index >= 0 && index < kFunctions ? (*s_forwards)[static_cast<size_t>(index)] : nullptr;
}

}  // namespace fakeext
