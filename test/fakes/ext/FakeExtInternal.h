// Between the extension stand-in's libraries: the shared state's entry points for the host
// libraries (OpenGL ES 1, 2+, EGL) and for the stand-in functions of fake_ext_standins.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

extern "C" {
// eglGetProcAddress: sets *answered and gives the answer for a hidden name or one of the set;
// counts the lookup.
void* moxfake_ext_proc_address(const char* name, bool* answered);
// The counter of calls of a host function (stable for the process).
std::atomic<int>* moxfake_ext_counter(const char* name);
// Takes the pending injected error (0: none).
unsigned moxfake_ext_take_error(void);
// Mesa's GL_EXTENSIONS edited by the knobs (stable for the process).
const char* moxfake_ext_edit_extensions(const char* mesa);
// Mesa's OpenGL ES 1 (api 1) or 2+ library, loaded by absolute path.
void* moxfake_ext_mesa(int api);
}

namespace fakeext {

// The functions of the extension list, in list order.
enum EFunction : int {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) k_##NAME,
#include "ext_functions.inc"
  kFunctions
};

extern const char* const kNames[kFunctions];
// One stand-in per function; eglGetProcAddress hands out those of the served set only.
extern void* const kStandIns[kFunctions];
int indexOf(const char* name);
// Whether parameter `param` of function `index` is a pointer the caller's data is written to.
bool isOutputParameter(int index, unsigned param);
// Mesa's core function that the stand-in `index` forwards to (null: none).
void* forwardOf(int index);

// A stand-in call: its journal line is built between beginCall and endCall; the append*
// functions add to the line of this thread's call.
std::string* beginCall(int index);
void endCall(std::string* line);
void appendArgument(std::string& line, long long v);
void appendArgument(std::string& line, unsigned long long v);
void appendArgument(std::string& line, double v);
void appendPointer(std::string& line, uintptr_t v);
// Input bytes of the current call: `size` bytes at data; a text to its NUL when length <= 0.
void appendInput(const void* data, uint64_t size);
void appendText(const char* text, long long length);

// A family's own behaviour for a stand-in (generated names, object lists, returned texts,
// handles): called with the arguments after the journal line and the failure test, in place of
// the scripted outputs and return value. A family file beside fake_ext.cpp (family_*.cpp, built
// into the stand-in without further listing) registers it at load:
//   MOX_FAKE_BEHAVIOUR(glGenFencesNV, genFences)
// where genFences has the signature the OpenGL ES headers give glGenFencesNV.
bool setBehaviour(int index, void* fn);
void* behaviourOf(int index);
#define MOX_FAKE_BEHAVIOUR(NAME, FN)                                                               \
  static_assert(std::is_same_v<decltype(&FN), decltype(&::NAME)>, #FN " has the signature of " #NAME); \
  static const bool s_fakeBehaviour_##NAME = fakeext::setBehaviour(fakeext::k_##NAME, reinterpret_cast<void*>(&FN))

unsigned failureOf(int index);
void raise(unsigned error);
bool scriptedReturn(int index, uint64_t* value);
void writeOutput(int index, unsigned param, void* to);

}  // namespace fakeext
