// Stands in for an OpenCL driver with a scripted answer per call and a log of every call, so
// that the OpenCL layer meets drivers this machine does not have (none, two platforms, missing
// functions, failing calls). What it answers and logs: FakeOpenCL.h.
#include "test/fakes/opencl/FakeOpenCL.h"

#include <signal.h>

#include <algorithm>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "trace/cl/ClApi.h"

#include <CL/cl_ext.h>

// Defines each OpenCL function by including cl_functions.inc three times with different MOX_FN
// macros: for a tag type, for an exported declaration and for a body that runs SRun. SRun logs and
// counts the call through CCall, lets the scenario crash it or force an error, and then picks
// answer() by the tag: an overload of its own or the generic template. The CState singleton, built
// when the library loads, holds the scenario, log, counters, handle serials and mapped memory. The
// scenario does not change after that, so it is read without a lock; the rest is guarded by the
// mutex.
#define FAKE_EXPORT __attribute__((visibility("default")))

namespace fake {

using moxfake_cl::EKind;

// One "fail" or "failat" line. The defaults match any call of the name; a PARAM narrows a rule to
// one param_name and `at` narrows it to one call.
struct SRule {
  std::string name;
  cl_int code = 0;
  bool anyParam = true;
  cl_uint param = 0;
  unsigned at = 0;  // only the at-th call (from 1); 0: every call
};

// The defaults are what a program meets without a scenario file, or for settings the file leaves
// out.
struct SScenario {
  std::string log;
  unsigned platforms = 1;
  unsigned devices = 1;
  // In file order, which counts: the first rule that matches a call decides its code.
  std::vector<SRule> fails;
  std::map<std::string, unsigned> crashAt;
  bool emptyText = false;
  // (row, slice) of the image maps in order; the last one repeats.
  std::vector<std::pair<size_t, size_t>> pitches;
  bool sameMapping = false;
};

// Everything the stand-in keeps; built when the library is loaded.
class CState {
 public:
  // The members are already initialised when this body runs, so read() can open the log and
  // write() can lock. The environment variable must be set before the library is loaded.
  CState() {
    if (const char* path = getenv(MOXFAKE_CL_SCENARIO)) read(path);
    write("load");
  }
  ~CState() {
    // Frees what was mapped and not unmapped by the time the library goes away.
    for (void* p : m_mapped) free(p);
    free(m_shared);
    if (m_log) fclose(m_log);
  }

  const SScenario& scenario() const { return m_scenario; }

  void write(const std::string& line) {
    // Keeps lines from several threads whole.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_log) return;
    fprintf(m_log, "%s\n", line.c_str());
    // Flushed line by line, so the log still holds the last call when the process dies in it, as
    // the "crash" setting makes happen.
    fflush(m_log);
  }

  // How many calls of `name` there have been, this one included.
  unsigned count(const char* name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Raising and reading under one lock gives each call a number of its own, also when threads
    // call the same function at once.
    return ++m_calls[name];
  }

  // How many calls of `name` there have been so far.
  unsigned calls(const char* name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls[name];
  }

  uintptr_t newHandle(EKind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Serials count separately for each kind and start at 1, because the counter is raised before
    // use. The first cl_mem is 0xC1000000 + (5 << 16) + 1 = 0xC1050001.
    return moxfake_cl::handle(kind, ++m_serials[kind]);
  }

  // Gives zeroed memory for a map. The block has no tie to the memory object, so what a program
  // writes there is not seen by a later map, except with "map same".
  void* map(size_t size) {
    if (m_scenario.sameMapping) {
      // Every map answers the one block, which no unmap frees.
      std::lock_guard<std::mutex> lock(m_mutex);
      // Made at the first map and zeroed just then; later maps find what earlier ones wrote.
      if (!m_shared) m_shared = calloc(1, kSharedMapping);
      // Up to 65536 bytes fit; a larger map gets null.
      return size <= kSharedMapping ? m_shared : nullptr;
    }
    // A size of 0 still allocates one byte, since calloc may return null for zero bytes.
    void* p = calloc(1, size ? size : 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p) m_mapped.insert(p);
    return p;
  }
  void unmap(void* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // erase() returns 1 just for a pointer that map() gave out and that is still mapped. The
    // shared block, null and a second unmap of the same pointer are therefore ignored.
    if (m_mapped.erase(p)) free(p);
  }

 private:
  // Reads the file line by line; a line with an unknown keyword is passed over, and a file that
  // cannot be opened leaves the defaults.
  void read(const char* path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      // Without a '#', find() gives npos and substr() keeps the whole line.
      std::istringstream words(line.substr(0, line.find('#')));
      std::string key;
      if (!(words >> key)) continue;
      if (key == "log") {
        words >> m_scenario.log;
      } else if (key == "platforms") {
        words >> m_scenario.platforms;
      } else if (key == "devices") {
        words >> m_scenario.devices;
      } else if (key == "fail") {
        SRule r;
        std::string param;
        words >> r.name >> r.code;
        if (words >> param) {
          r.anyParam = false;
          // Base 0 takes both notations: "0x1031" and "4145" name the same parameter.
          r.param = static_cast<cl_uint>(strtoul(param.c_str(), nullptr, 0));
        }
        m_scenario.fails.push_back(r);
      } else if (key == "failat") {
        SRule r;
        // anyParam stays true, so the call number alone decides. The number comes before the code
        // here, unlike in "fail", where the code follows the name.
        words >> r.name >> r.at >> r.code;
        m_scenario.fails.push_back(r);
      } else if (key == "map") {
        std::string how;
        words >> how;
        m_scenario.sameMapping = how == "same";
      } else if (key == "crash") {
        std::string name;
        unsigned k = 0;
        words >> name >> k;
        // One crash per name: a later line replaces the earlier. A missing number leaves 0, which
        // matches no call, as counting starts at 1.
        m_scenario.crashAt[name] = k;
      } else if (key == "text") {
        std::string how;
        words >> how;
        m_scenario.emptyText = how == "empty";
      } else if (key == "pitch") {
        size_t row = 0, slice = 0;
        // A line without two readable numbers is dropped, so it does not take a place in the
        // sequence of maps.
        if (words >> row >> slice) m_scenario.pitches.emplace_back(row, slice);
      }
    }
    // The limit belongs to the handle scheme: each platform has room for two device serials (2p +
    // 1 and 2p + 2), and a third device would get the handle of the next platform's first.
    if (m_scenario.platforms > 2) m_scenario.platforms = 2;
    if (m_scenario.devices > 2) m_scenario.devices = 2;
    // Each library has its own serial numbers; the log may be shared with the process that
    // preloads this library too, so it is appended to.
    if (!m_scenario.log.empty()) m_log = fopen(m_scenario.log.c_str(), "a");
  }

  SScenario m_scenario;
  std::mutex m_mutex;
  FILE* m_log = nullptr;
  std::map<std::string, unsigned> m_calls;
  std::map<uintptr_t, uintptr_t> m_serials;
  // Owns the blocks of the maps still open; the shared block is kept apart so that unmap() does
  // not find it.
  std::set<void*> m_mapped;
  static constexpr size_t kSharedMapping = 1 << 16;
  void* m_shared = nullptr;
};

CState& state() {
  // Built at first use, so it exists even if another library's initialiser calls in before
  // s_loaded is set.
  static CState s_state;
  return s_state;
}
// Loads the scenario and writes "load" when the library is loaded, not at its first call.
const bool s_loaded = (state(), true);

// ---- Logging --------------------------------------------------------------------------------

template <class T>
void appendValue(std::string& out, T v) {
  // Enough for the longest text: a 64-bit number takes 20 characters with its sign, plus the
  // terminator.
  char text[32];
  if constexpr (std::is_pointer_v<T>) {
    // Pointers are logged as numbers and not followed, so invalid ones can be logged too; a string
    // argument appears as its address, not its text.
    const auto bits = reinterpret_cast<uintptr_t>(v);
    if (bits == 0)
      snprintf(text, sizeof text, "0");
    else
      snprintf(text, sizeof text, "0x%" PRIxPTR, bits);
  } else if constexpr (std::is_signed_v<T>) {
    snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  } else {
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
  }
  out += text;
}

// One call: logged and counted when it starts; raises SIGSEGV when the scenario says so.
class CCall {
 public:
  template <class... A>
  CCall(const char* name, A... args) : m_name(name) {
    std::string line = std::string(name) + "(";
    // Empty before the first argument and ", " from then on. A function without arguments does not
    // use it, hence maybe_unused.
    [[maybe_unused]] const char* sep = "";
    ((line += sep, appendValue(line, args), sep = ", "), ...);
    // Written before the crash test below, so the log shows the call that crashed.
    state().write(line + ")");
    const unsigned n = state().count(name);
    // Kept for forced(), so that "failat" judges this call by its own number even if other threads
    // have called the function since.
    m_n = n;
    auto crash = state().scenario().crashAt.find(name);
    // If the program's SIGSEGV handler returns, the call carries on and is answered as usual.
    if (crash != state().scenario().crashAt.end() && crash->second == n) raise(SIGSEGV);
  }

  // The error the scenario forces on this call, or 0. `param` is the param_name of a query.
  cl_int forced(bool isQuery, cl_uint param) const {
    // A rule with a PARAM matches only when isQuery is true. SRun asks first with false, which
    // finds the general rules; query() asks again with the real param_name. With "fail
    // clGetDeviceInfo -30 0x102B" the first test finds nothing, and the second gives -30 for that
    // parameter alone.
    for (const SRule& r : state().scenario().fails)
      if (r.name == m_name && (r.anyParam || (isQuery && r.param == param)) && (r.at == 0 || r.at == m_n))
        return r.code;
    return CL_SUCCESS;
  }

  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  unsigned m_n = 0;
};

// ---- Answers ----------------------------------------------------------------------------------

template <class T>
constexpr EKind kindOf() {
  if constexpr (std::is_same_v<T, cl_platform_id>) return moxfake_cl::kPlatform;
  if constexpr (std::is_same_v<T, cl_device_id>) return moxfake_cl::kDevice;
  if constexpr (std::is_same_v<T, cl_context>) return moxfake_cl::kContext;
  if constexpr (std::is_same_v<T, cl_command_queue>) return moxfake_cl::kQueue;
  if constexpr (std::is_same_v<T, cl_mem>) return moxfake_cl::kMem;
  if constexpr (std::is_same_v<T, cl_sampler>) return moxfake_cl::kSampler;
  if constexpr (std::is_same_v<T, cl_program>) return moxfake_cl::kProgram;
  if constexpr (std::is_same_v<T, cl_kernel>) return moxfake_cl::kKernel;
  if constexpr (std::is_same_v<T, cl_event>) return moxfake_cl::kEvent;
  // Kind 0 is no real kind, as the kinds start at 1; newHandle() uses it to recognise a type that
  // is not a handle.
  return EKind(0);
}

template <class T>
T newHandle() {
  // Stops the build when a function returns something the generic answer cannot make, such as
  // void*; that function then needs an answer() overload of its own.
  static_assert(kindOf<T>() != EKind(0), "not a handle type");
  return reinterpret_cast<T>(state().newHandle(kindOf<T>()));
}

// A non-const cl_event* argument is the call's returned event.
template <class T>
void giveEvent(T arg) {
  // A wait list is a const cl_event*, a different type, and is left alone. A null pointer means
  // that the caller wants no event, so no serial is used up.
  if constexpr (std::is_same_v<T, cl_event*>)
    if (arg) *arg = newHandle<cl_event>();
}

// The trailing errcode_ret of a call (its last argument when that is a cl_int*).
template <class... A>
cl_int* errcodeOf(A... args) {
  // Guards the index sizeof...(A) - 1, which would wrap around for a call without arguments.
  if constexpr (sizeof...(A) > 0) {
    auto last = std::get<sizeof...(A) - 1>(std::make_tuple(args...));
    if constexpr (std::is_same_v<decltype(last), cl_int*>) return last;
  }
  return nullptr;
}

// Reports an error the way the function's type asks for: as the result of a cl_int function,
// otherwise as null with the code in errcode_ret when that is given.
template <class R, class... A>
R answerCode(cl_int code, A... args) {
  if (cl_int* err = errcodeOf(args...)) *err = code;
  if constexpr (std::is_same_v<R, cl_int>)
    return code;
  else
    return nullptr;
}

// Which platform or device (0 or 1) a handle of the stand-in is.
unsigned indexOf(const void* handle) {
  // The low 16 bits hold the serial: platform 0xC1010002 gives index 1. Device serials run on over
  // the platforms, so serial 3, the first device of platform 1, gives index 2.
  const uintptr_t serial = reinterpret_cast<uintptr_t>(handle) & 0xFFFF;
  // A null handle has serial 0 and counts as the first object, so a null platform is treated as
  // platform 0.
  return serial ? static_cast<unsigned>(serial - 1) : 0;
}

std::string text(const std::string& s) {
  // The terminator is part of the answer, because OpenCL counts it in the size: "1.0" makes 4
  // bytes and the empty text makes 1.
  return state().scenario().emptyText ? std::string(1, '\0') : s + '\0';
}

template <class T>
std::string bytes(T v) {
  // The value as it lies in memory, so the answer's size is that of the type given; callers name
  // the type OpenCL defines for the parameter.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// What a query answers; empty: zeros of the size asked for.
std::string queryBytes(const std::string& fn, const void* object, cl_uint param) {
  if (fn == "clGetPlatformInfo") {
    // The number in the name lets a test tell the platforms apart.
    const std::string n = std::to_string(indexOf(object));
    switch (param) {
      case CL_PLATFORM_PROFILE: return text("FULL_PROFILE");
      case CL_PLATFORM_VERSION: return text("OpenCL 1.2 MOX stand-in");
      case CL_PLATFORM_NAME: return text("MOX stand-in platform " + n);
      case CL_PLATFORM_VENDOR: return text("MOX stand-in vendor");
      case CL_PLATFORM_EXTENSIONS: return text("cl_khr_gl_sharing cl_khr_gl_event cl_khr_egl_image cl_khr_egl_event");
    }
  } else if (fn == "clGetDeviceInfo") {
    const std::string n = std::to_string(indexOf(object));
    switch (param) {
      case CL_DEVICE_NAME: return text("MOX stand-in device " + n);
      case CL_DEVICE_VENDOR: return text("MOX stand-in vendor");
      case CL_DEVICE_VERSION: return text("OpenCL 1.2 MOX stand-in");
      case CL_DRIVER_VERSION: return text("1.0");
      case CL_DEVICE_PROFILE: return text("FULL_PROFILE");
      case CL_DEVICE_EXTENSIONS: return text("cl_khr_gl_sharing cl_khr_egl_image");
      case CL_DEVICE_OPENCL_C_VERSION: return text("OpenCL C 1.2");
      case CL_DEVICE_TYPE: return bytes<cl_device_type>(CL_DEVICE_TYPE_GPU);
      case CL_DEVICE_IMAGE_SUPPORT: return bytes<cl_bool>(CL_TRUE);
      case CL_DEVICE_PLATFORM:
        // Undoes the device numbering, two to a platform: device index 2 gives 2 / 2 + 1, the
        // serial of the second platform.
        return bytes(moxfake_cl::handle(moxfake_cl::kPlatform, indexOf(object) / 2 + 1));
    }
  } else if (fn == "clGetContextInfo" && (param == CL_CONTEXT_NUM_DEVICES || param == CL_CONTEXT_DEVICES)) {
    // Every context holds the devices of the first platform.
    const unsigned n = state().scenario().devices;
    if (param == CL_CONTEXT_NUM_DEVICES) return bytes<cl_uint>(n);
    std::string list;
    // Handles are uintptr_t, as wide as a cl_device_id, so the joined bytes read as an array of
    // devices.
    for (unsigned i = 0; i < n; ++i) list += bytes(moxfake_cl::handle(moxfake_cl::kDevice, i + 1));
    return list;
  } else if (fn == "clGetImageInfo" && param == CL_IMAGE_ELEMENT_SIZE) {
    // Agrees with the 4 bytes a pixel that clEnqueueMapImage assumes when no pitch is scripted.
    return bytes<size_t>(4);
  }
  return std::string();
}

cl_int query(const CCall& c, const void* object, cl_uint param, size_t size, void* value, size_t* sizeRet) {
  // Tests the rules tied to a param_name, which SRun cannot judge because it does not know which
  // argument that is.
  if (cl_int code = c.forced(true, param)) return code;
  std::string answer = queryBytes(c.name(), object, param);
  // With no answer of its own a query fills the size the caller gave, so 8 bytes asked for are 8
  // zero bytes. When just the size is asked for, with size 0, it reports 4.
  if (answer.empty()) answer.assign(size ? size : sizeof(cl_uint), '\0');
  // A buffer that is too small gets nothing written, and size_ret stays untouched. Without a
  // buffer the size does not matter, so a program can ask for the length first.
  if (value && size < answer.size()) return CL_INVALID_VALUE;
  if (value) memcpy(value, answer.data(), answer.size());
  if (sizeRet) *sizeRet = answer.size();
  return CL_SUCCESS;
}

// The default of every call: success, new handles and events. A query (its last three
// parameters size, value, size_ret) answers through query().
template <class Tag, class... A>
typename Tag::Ret answer(Tag, const CCall& c, A... args) {
  using R = typename Tag::Ret;
  constexpr size_t n = sizeof...(A);
  // A query needs at least four parameters: param_name and the three after it. The test also keeps
  // the indexes below in range.
  if constexpr (n >= 4) {
    auto t = std::make_tuple(args...);
    using Last = std::tuple_element_t<n - 1, decltype(t)>;
    using Value = std::tuple_element_t<n - 2, decltype(t)>;
    using Size = std::tuple_element_t<n - 3, decltype(t)>;
    // Recognised at compile time by the types of the last three parameters. param_name is counted
    // from the end because some queries take a second object: with the six parameters of
    // clGetKernelWorkGroupInfo it is index 2, after kernel and device.
    if constexpr (std::is_same_v<Last, size_t*> && std::is_same_v<Value, void*> && std::is_same_v<Size, size_t>)
      return query(c, reinterpret_cast<const void*>(std::get<0>(t)), static_cast<cl_uint>(std::get<n - 4>(t)),
                   std::get<n - 3>(t), std::get<n - 2>(t), std::get<n - 1>(t));
  }
  (giveEvent(args), ...);
  if constexpr (std::is_same_v<R, cl_int>) {
    // Output parameters other than events are left as they were; functions that must fill some
    // have an overload below.
    return CL_SUCCESS;
  } else {
    if (cl_int* err = errcodeOf(args...)) *err = CL_SUCCESS;
    return newHandle<R>();
  }
}

}  // namespace fake

// One tag per function, naming it and its result type for the answers.
namespace fake::tag {
// The tag has the function's name but lives in its own namespace, so it does not clash with the
// function. A distinct type for each function lets overloading choose the answer.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  struct NAME {                               \
    using Ret = RET;                          \
  };
#include "cl_functions.inc"
}  // namespace fake::tag

// The stand-in's own interop functions, handed out by its extension look-ups.
extern "C" {
// Declared before lookUp() takes addresses. The definitions at the end get their C linkage and
// default visibility from these declarations.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_EXPORT RET CL_API_CALL NAME PARAMS;
#include "cl_functions.inc"
}

namespace fake {

// ---- Calls with answers of their own ---------------------------------------------------------

cl_int answer(tag::clGetPlatformIDs, const CCall&, cl_uint numEntries, cl_platform_id* platforms,
              cl_uint* numPlatforms) {
  const unsigned n = state().scenario().platforms;
  if (platforms && numEntries == 0) return CL_INVALID_VALUE;
  if (!platforms && !numPlatforms) return CL_INVALID_VALUE;
  // Writes no more than the caller has room for: with two platforms and numEntries 1 one handle is
  // written, while numPlatforms still says 2.
  for (unsigned i = 0; platforms && i < n && i < numEntries; ++i)
    platforms[i] = reinterpret_cast<cl_platform_id>(moxfake_cl::handle(moxfake_cl::kPlatform, i + 1));
  if (numPlatforms) *numPlatforms = n;
  // Without platforms the count of 0 has been stored already, and the result is the error an
  // OpenCL loader gives when it finds no driver.
  return n ? CL_SUCCESS : CL_PLATFORM_NOT_FOUND_KHR;
}

cl_int answer(tag::clGetDeviceIDs, const CCall&, cl_platform_id platform, cl_device_type, cl_uint numEntries,
              cl_device_id* devices, cl_uint* numDevices) {
  const unsigned n = state().scenario().devices;
  const unsigned p = indexOf(platform);
  if (devices && numEntries == 0) return CL_INVALID_VALUE;
  // Platform 1 gives serials 3 and 4, so devices of different platforms have different handles.
  // The device type asked for is not looked at.
  for (unsigned i = 0; devices && i < n && i < numEntries; ++i)
    devices[i] = reinterpret_cast<cl_device_id>(moxfake_cl::handle(moxfake_cl::kDevice, 2 * p + i + 1));
  if (numDevices) *numDevices = n;
  return n ? CL_SUCCESS : CL_DEVICE_NOT_FOUND;
}

void* lookUp(const char* name) {
  if (!name) return nullptr;
  // Holds the addresses of the exported functions, so calls through a looked-up pointer are
  // logged, counted and scripted like direct ones.
  static const std::pair<const char*, void*> kOwn[] = {
      {"clGetGLContextInfoKHR", reinterpret_cast<void*>(&::clGetGLContextInfoKHR)},
      {"clCreateEventFromGLsyncKHR", reinterpret_cast<void*>(&::clCreateEventFromGLsyncKHR)},
      {"clCreateFromEGLImageKHR", reinterpret_cast<void*>(&::clCreateFromEGLImageKHR)},
      {"clEnqueueAcquireEGLObjectsKHR", reinterpret_cast<void*>(&::clEnqueueAcquireEGLObjectsKHR)},
      {"clEnqueueReleaseEGLObjectsKHR", reinterpret_cast<void*>(&::clEnqueueReleaseEGLObjectsKHR)},
      {"clCreateEventFromEGLSyncKHR", reinterpret_cast<void*>(&::clCreateEventFromEGLSyncKHR)},
      {"clCreateFromGLBuffer", reinterpret_cast<void*>(&::clCreateFromGLBuffer)},
  };
  for (const auto& own : kOwn)
    if (strcmp(name, own.first) == 0) return own.second;
  // Null tells the program that the driver lacks the function, which is also the answer for core
  // functions outside the table.
  return nullptr;
}

void* answer(tag::clGetExtensionFunctionAddress, const CCall&, const char* name) { return lookUp(name); }

void* answer(tag::clGetExtensionFunctionAddressForPlatform, const CCall&, cl_platform_id, const char* name) {
  return lookUp(name);
}

void* answer(tag::clEnqueueMapBuffer, const CCall&, cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t,
             size_t size, cl_uint, const cl_event*, cl_event* event, cl_int* errcodeRet) {
  // The map is complete on return whether or not it was asked to block; the event is just a new
  // handle.
  giveEvent(event);
  if (errcodeRet) *errcodeRet = CL_SUCCESS;
  return state().map(size);
}

void* answer(tag::clEnqueueMapImage, const CCall& c, cl_command_queue, cl_mem, cl_bool, cl_map_flags, const size_t*,
             const size_t* region, size_t* rowPitch, size_t* slicePitch, cl_uint, const cl_event*, cl_event* event,
             cl_int* errcodeRet) {
  const SScenario& s = state().scenario();
  // A missing region counts as a single pixel, so the sizes below are not 0.
  const size_t width = region ? region[0] : 1, height = region ? region[1] : 1, depth = region ? region[2] : 1;
  // CCall has counted this call already, so k is at least 1 and the index k - 1 below is valid.
  // Maps that a rule made fail were counted too and use up their pitch line.
  const unsigned k = state().calls(c.name().c_str());
  const bool set = !s.pitches.empty();
  // Stays on the last line once the list runs out: with two pitch lines, maps 1, 2 and 3 take
  // entries 0, 1 and 1.
  const auto& pitch = set ? s.pitches[std::min<size_t>(k, s.pitches.size()) - 1] : std::pair<size_t, size_t>();
  // Unscripted, a region of 10 by 4 pixels gives a row pitch of 40 and a slice pitch of 160.
  const size_t row = set ? pitch.first : width * 4;
  const size_t slice = set ? pitch.second : row * height;
  if (rowPitch) *rowPitch = row;
  if (slicePitch) *slicePitch = slice;
  giveEvent(event);
  if (errcodeRet) *errcodeRet = CL_SUCCESS;
  // A flat image is sized by its rows, so a scripted slice pitch of 0 still gives memory: row 256
  // and height 4 make 1024 bytes. With depth 3 the size is three slices.
  return state().map(depth > 1 ? slice * depth : row * height);
}

cl_int answer(tag::clEnqueueUnmapMemObject, const CCall&, cl_command_queue, cl_mem, void* mapped, cl_uint,
              const cl_event*, cl_event* event) {
  giveEvent(event);
  // The memory is released at once, not when the event would complete, so the pointer is invalid
  // as soon as the call returns.
  state().unmap(mapped);
  return CL_SUCCESS;
}

// Logs and counts the call, applies a forced error, then answers.
template <class Tag>
struct SRun {
  const char* name;
  template <class... A>
  typename Tag::Ret operator()(A... args) const {
    // Has to come first: it gives the call the number that forced() and the image pitches go by.
    CCall c(name, args...);
    // A forced error leaves before answer() runs, so no handle, event or mapping is made and the
    // serials of later objects do not shift.
    if (cl_int code = c.forced(false, 0)) return answerCode<typename Tag::Ret>(code, args...);
    // An overload written for the tag wins over the template if its parameter types match the
    // API's exactly. Where an argument would need a conversion, the template is the better match
    // and gives its general answer.
    return answer(Tag{}, c, args...);
  }
};

}  // namespace fake

// ARGS is the parenthesised argument list, so it calls the SRun object built in front of it. #NAME
// supplies the text that the log, the counters and the scenario use.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  RET CL_API_CALL NAME PARAMS { return fake::SRun<fake::tag::NAME>{#NAME} ARGS; }
#include "cl_functions.inc"
