// Stands in for the board's OpenGL ES extension entry points on top of Mesa (FakeExt.h): the
// state the three host libraries share, and one stand-in per function of the extension list,
// of which eglGetProcAddress hands out those of the extensions Mesa lacks.
#include "FakeExt.h"

#include <dlfcn.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "FakeExtInternal.h"
#include "trace/ext/ExtHeaders.h"
#include "trace/ext/GLESExtensionLoader.h"

// The libraries that share this state link to these functions and tests find them with dlsym, so
// they need C names and default visibility.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace fakeext {

namespace {

// The extensions whose functions the stand-in serves: those Mesa lacks in both APIs.
const bool GLESExtensions::*const kLacking[] = {
    &GLESExtensions::OES_matrix_palette,
    &GLESExtensions::QEL_user_clip_plane,
    &GLESExtensions::AMD_performance_monitor,
    &GLESExtensions::ANGLE_framebuffer_blit,
    &GLESExtensions::ANGLE_framebuffer_multisample,
    &GLESExtensions::ANGLE_instanced_arrays,
    &GLESExtensions::APPLE_copy_texture_levels,
    &GLESExtensions::APPLE_framebuffer_multisample,
    &GLESExtensions::APPLE_sync,
    &GLESExtensions::EXT_debug_marker,
    &GLESExtensions::EXT_multisampled_render_to_texture,
    &GLESExtensions::EXT_multiview_draw_buffers,
    &GLESExtensions::EXT_texture_storage,
    &GLESExtensions::EXT_shader_pixel_local_storage2,
    &GLESExtensions::NV_coverage_sample,
    &GLESExtensions::NV_fence,
    &GLESExtensions::QCOM_alpha_test,
    &GLESExtensions::QCOM_driver_control,
    &GLESExtensions::QCOM_extended_get,
    &GLESExtensions::QCOM_extended_get2,
    &GLESExtensions::QCOM_tiled_rendering,
    &GLESExtensions::QEL_texture_stream,
    &GLESExtensions::QEL_multisampled_render_to_texture,
    &GLESExtensions::QEL_ray_tracing,
    &GLESExtensions::QEL_clear_texture,
    &GLESExtensions::QEL_bindless_texture,
};
// The one row without a flag whose extension Mesa lacks.
const char kLackingProbe[] = "GL_ANGLE_translated_shader_source";

// A row with a probe is decided by the probe alone, whatever its flags. Without one, only the
// first flag is compared, and a row with neither counts as an extension Mesa has.
bool lacking(std::initializer_list<const bool GLESExtensions::*> flags, const char* probe) {
  if (probe) return strcmp(probe, kLackingProbe) == 0;
  if (flags.size() == 0) return false;
  for (auto f : kLacking)
    if (f == *flags.begin()) return true;
  return false;
}

// One scripted write. The bytes are a copy, so the test's buffer may go once moxfake_ext_output
// returns.
struct SOutput {
  unsigned param;
  std::vector<uint8_t> bytes;
};

// The mutex guards every member except `pending`, which is atomic so that raising and taking an
// error need no lock. Counters are found under the mutex but may be incremented without it.
struct SState {
  std::mutex mutex;
  std::set<std::string> advertise, withdraw, hidden;
  bool withdrawAll = false;
  // 0 means the function succeeds.
  unsigned failure[kFunctions] = {};
  bool scripted[kFunctions] = {};
  uint64_t returns[kFunctions] = {};
  // Entries are appended and never consumed: each call writes them again in order, so a later
  // entry for the same parameter overwrites an earlier one.
  std::vector<SOutput> outputs[kFunctions];
  // A deque, because push_back leaves existing elements where they are: a line handed out by
  // moxfake_ext_journal_line stays valid while other calls append.
  std::deque<std::string> journal;
  std::map<std::string, std::unique_ptr<std::atomic<int>>> calls, lookups;
  std::set<std::string> editedStrings;  // keeps every answer of glGetString alive
  // A single slot: raising a second error before the first is taken replaces it.
  std::atomic<unsigned> pending{0};

  SState();
};

// Null gives an empty set. Duplicates collapse and the words come out sorted, not in the order
// written.
std::set<std::string> wordsOf(const char* text) {
  std::set<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// "glX=0x502 glY=3": name -> value.
std::map<std::string, uint64_t> assignmentsOf(const char* text) {
  std::map<std::string, uint64_t> out;
  for (const std::string& w : wordsOf(text)) {
    // For "glX=0x502" the '=' is at 3, the name is "glX" and base 0 reads the rest as hexadecimal,
    // 1282. A word without '=' is skipped. Words arrive sorted, so "glX=2 glX=1" leaves 2.
    const size_t eq = w.find('=');
    if (eq == std::string::npos) continue;
    out[w.substr(0, eq)] = strtoull(w.c_str() + eq + 1, nullptr, 0);
  }
  return out;
}

// Runs inside the first call of state(), so nothing here may call state() again; indexOf keeps a
// table of its own. Names outside the function list are ignored.
SState::SState() {
  advertise = wordsOf(getenv("MOXFAKE_EXT_ADVERTISE"));
  withdraw = wordsOf(getenv("MOXFAKE_EXT_WITHDRAW"));
  withdrawAll = withdraw.count("*") != 0;
  hidden = wordsOf(getenv("MOXFAKE_EXT_HIDE"));
  for (const auto& kv : assignmentsOf(getenv("MOXFAKE_EXT_FAIL"))) {
    const int i = indexOf(kv.first.c_str());
    if (i >= 0) failure[i] = static_cast<unsigned>(kv.second);
  }
  for (const auto& kv : assignmentsOf(getenv("MOXFAKE_EXT_RETURN"))) {
    const int i = indexOf(kv.first.c_str());
    if (i >= 0) {
      scripted[i] = true;
      returns[i] = kv.second;
    }
  }
}

SState& state() {
  static SState* s = new SState;  // lives for the process: drivers call in at exit
  return *s;
}

// The caller holds the state's mutex, since a first use inserts into the map. Entries are never
// erased, so the pointer stays good after the lock is released. Null shares the entry of the empty
// name.
std::atomic<int>* counter(std::map<std::string, std::unique_ptr<std::atomic<int>>>& map, const char* name) {
  std::unique_ptr<std::atomic<int>>& c = map[name ? name : ""];
  if (!c) c.reset(new std::atomic<int>(0));
  return c.get();
}

}  // namespace

// ---- The function table ----

const char* const kNames[kFunctions] = {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) #NAME,
#include "ext_functions.inc"
};

// Gives the position in kNames, which equals the k_ enumerator because both expand the same list,
// or -1 for null or an unknown name. Takes no lock, so it may be called with the state's mutex
// held.
int indexOf(const char* name) {
  static const std::map<std::string, int>* s_index = [] {
    auto* m = new std::map<std::string, int>;
    for (int i = 0; i < kFunctions; ++i) (*m)[kNames[i]] = i;
    return m;
  }();
  if (!name) return -1;
  auto it = s_index->find(name);
  return it == s_index->end() ? -1 : it->second;
}

namespace {

// Which functions of the list are served: those of the rows whose extension Mesa lacks.
const std::vector<bool>& served() {
  // Built once by expanding every extension row. A served row's function must also be in
  // ext_functions.inc, because its index is used without a test for -1.
  static const std::vector<bool> s_served = [] {
    std::vector<bool> v(kFunctions, false);
#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, FLAGS, PROBE, ...) \
  if (lacking({MOX_EXT_UNPAREN FLAGS}, PROBE)) v[static_cast<size_t>(indexOf(#GLNAME))] = true;
// FLAGS arrives in parentheses so that its commas don't split the macro's arguments; this strips
// them to form the initializer list.
#define MOX_EXT_UNPAREN(...) __VA_ARGS__
#include "ext_rows.inc"
#undef MOX_EXT_UNPAREN
    return v;
  }();
  return s_served;
}

}  // namespace

// ---- What a stand-in call does ----

static thread_local std::string* t_line = nullptr;

// Outside a beginCall/endCall pair there is no line and nothing happens. Null data or size 0 still
// adds " []", which keeps later inputs in their place. The bytes 0a ff give " [0aff]".
void appendInput(const void* data, uint64_t size) {
  if (!t_line) return;
  *t_line += " [";
  const auto* p = static_cast<const uint8_t*>(data);
  char hex[3];
  for (uint64_t i = 0; p && i < size; ++i) {
    snprintf(hex, sizeof hex, "%02x", p[i]);
    *t_line += hex;
  }
  *t_line += "]";
}

// "abc" with length 2 gives " [6162]"; with length 0 or less it is read to its NUL and gives "
// [616263]".
void appendText(const char* text, long long length) {
  if (!text) return appendInput(nullptr, 0);
  appendInput(text, length > 0 ? static_cast<uint64_t>(length) : strlen(text));
}

void appendArgument(std::string& line, long long v) { line += " " + std::to_string(v); }
void appendArgument(std::string& line, unsigned long long v) { line += " " + std::to_string(v); }
void appendArgument(std::string& line, double v) {
  char text[64];
  snprintf(text, sizeof text, " %g", v);
  line += text;
}
// Null is journalled as " 0x0".
void appendPointer(std::string& line, uintptr_t v) {
  char text[32];
  snprintf(text, sizeof text, " 0x%" PRIxPTR, v);
  line += text;
}

// The line belongs to the call until endCall deletes it. It is thread-local, so concurrent calls
// build their lines without a lock, but a second beginCall on the same thread before endCall would
// replace the current line.
std::string* beginCall(int index) {
  t_line = new std::string(kNames[index]);
  return t_line;
}

// The line enters the journal only here, so lines of concurrent calls stand in the order they were
// finished, not begun.
void endCall(std::string* line) {
  t_line = nullptr;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().journal.push_back(*line);
  }
  delete line;
}

unsigned failureOf(int index) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().failure[index];
}

void raise(unsigned error) { state().pending.store(error); }

// Writes *value even when nothing was scripted; it is then 0.
bool scriptedReturn(int index, uint64_t* value) {
  std::lock_guard<std::mutex> lock(state().mutex);
  *value = state().returns[index];
  return state().scripted[index];
}

// Copies the scripted size without knowing the caller's buffer, so the test must script no more
// than that buffer holds. A null pointer is skipped.
void writeOutput(int index, unsigned param, void* to) {
  if (!to) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  for (const SOutput& o : state().outputs[index])
    if (o.param == param) memcpy(to, o.bytes.data(), o.bytes.size());
}

}  // namespace fakeext

using namespace fakeext;

// ---- The C interface ----

FAKE_API void* moxfake_ext_mesa(int api) {
  // The first call loads both libraries, whichever is asked for. RTLD_LOCAL keeps Mesa's gl*
  // symbols out of the global scope, where they would share names with the host libraries' own
  // functions.
  static void* s_es1 = dlopen(MOX_MESA_GLES1, RTLD_NOW | RTLD_LOCAL);
  static void* s_es2 = dlopen(MOX_MESA_GLES2, RTLD_NOW | RTLD_LOCAL);
  void* h = api == 1 ? s_es1 : s_es2;
  // Aborting here means callers can pass the handle to dlsym without testing it.
  if (!h) {
    fprintf(stderr, "fake_ext: cannot load Mesa's OpenGL ES %s library: %s\n", api == 1 ? "1" : "2+", dlerror());
    abort();
  }
  return h;
}

FAKE_API void* moxfake_ext_proc_address(const char* name, bool* answered) {
  SState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Counted before any decision, so hidden, unknown and null names count too.
  ++*counter(s.lookups, name);
  *answered = false;
  if (!name) return nullptr;
  if (s.hidden.count(name)) {
    *answered = true;
    return nullptr;
  }
  const int i = indexOf(name);
  if (i < 0 || !served()[static_cast<size_t>(i)]) return nullptr;
  *answered = true;
  return kStandIns[i];
}

FAKE_API std::atomic<int>* moxfake_ext_counter(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return counter(state().calls, name);
}

// The exchange reads and clears in one step, so two threads can't both receive the same error.
FAKE_API unsigned moxfake_ext_take_error(void) { return state().pending.exchange(0); }

// With Mesa's "GL_A GL_B", GL_B withdrawn and "GL_C GL_A" advertised, the answer is "GL_A GL_C":
// Mesa's order first, then the new names sorted, none twice.
FAKE_API const char* moxfake_ext_edit_extensions(const char* mesa) {
  SState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string edited;
  std::set<std::string> seen;
  auto add = [&](const std::string& w) {
    if (!seen.insert(w).second) return;
    edited += (edited.empty() ? "" : " ") + w;
  };
  std::istringstream in(mesa ? mesa : "");
  for (std::string w; in >> w;)
    if (!s.withdrawAll && !s.withdraw.count(w)) add(w);
  // Withdrawal applies to Mesa's names only, so a name both withdrawn and advertised is present.
  for (const std::string& w : s.advertise) add(w);
  // An equal string reuses the stored entry, and a set never moves its elements, so earlier
  // answers stay valid.
  return s.editedStrings.insert(edited).first->c_str();
}

FAKE_API void moxfake_ext_advertise(const char* names) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().advertise = wordsOf(names);
}

FAKE_API void moxfake_ext_withdraw(const char* names) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().withdraw = wordsOf(names);
  state().withdrawAll = state().withdraw.count("*") != 0;
}

// Affects later lookups only; a pointer already handed out keeps working.
FAKE_API void moxfake_ext_hide(const char* names) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hidden = wordsOf(names);
}

FAKE_API bool moxfake_ext_is_stand_in(const char* name) {
  const int i = indexOf(name);
  return i >= 0 && served()[static_cast<size_t>(i)];
}

FAKE_API bool moxfake_ext_fail(const char* name, unsigned error) {
  if (!moxfake_ext_is_stand_in(name)) return false;
  // Taken after the name test; state().failure is the only thing here that needs it.
  std::lock_guard<std::mutex> lock(state().mutex);
  state().failure[indexOf(name)] = error;
  return true;
}

FAKE_API bool moxfake_ext_return(const char* name, uint64_t value) {
  if (!moxfake_ext_is_stand_in(name)) return false;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().scripted[indexOf(name)] = true;
  state().returns[indexOf(name)] = value;
  return true;
}

FAKE_API bool moxfake_ext_output(const char* name, unsigned param, const void* bytes, size_t size) {
  // Null bytes are accepted only with size 0, which scripts an empty write.
  if (!moxfake_ext_is_stand_in(name) || !isOutputParameter(indexOf(name), param) || (size && !bytes)) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().outputs[indexOf(name)].push_back({param, std::vector<uint8_t>(p, p + size)});
  return true;
}

FAKE_API size_t moxfake_ext_journal_size(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().journal.size();
}

FAKE_API const char* moxfake_ext_journal_line(size_t index) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return index < state().journal.size() ? state().journal[index].c_str() : nullptr;
}

FAKE_API void moxfake_ext_journal_clear(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().journal.clear();
}

FAKE_API int moxfake_ext_calls(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Uses find so that asking about a name never called creates no counter.
  auto it = state().calls.find(name ? name : "");
  return it == state().calls.end() ? 0 : it->second->load();
}

FAKE_API int moxfake_ext_lookups(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().lookups.find(name ? name : "");
  return it == state().lookups.end() ? 0 : it->second->load();
}
