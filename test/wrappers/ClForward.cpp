// The rest of the stand-in libOpenCL.so.1: the names of the system's OpenCL loader that
// libMOXTrace does not trace (cl_untraced.api), so that a program built against that loader
// loads through the wrapper. Each hands its call, untraced and unchanged, to the function of the
// same name in the OpenCL host library; a host library without it answers as a driver without
// the function would (CL_INVALID_OPERATION, null). Test use only.
//
// The Khronos prototypes of OpenCL 3.0 are visible, so a row whose parameters or result differ
// from the official declaration is a conflicting declaration, not a silently different symbol.
#define CL_TARGET_OPENCL_VERSION 300
// The loader still exports what OpenCL 2.0 and 2.2 deprecate.
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "trace/core/HostLib.h"
#include "trace/core/TraceConfig.h"

namespace {

#define MOX_WRAP_STRINGIFY2(x) #x
#define MOX_WRAP_STRINGIFY(x) MOX_WRAP_STRINGIFY2(x)

// The host library the configuration names (ClLibraryPath; by default "libOpenCL.so", the
// system's loader): the first entry of its ";" list that opens and is no forwarder like this
// library. Every untraced call takes an object that a traced call made, so libMOXTrace has
// loaded that library by then and this finds the same one, with the same objects.
void* openHost() {
  const CMOXTString paths = CTraceConfig::getHostlibCLPath();
  const std::string list(paths.c_str(), paths.size());
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) continue;
    if (!dlsym(handle, MOX_WRAP_STRINGIFY(MOX_FORWARDER_MARKER))) return handle;
    dlclose(handle);
  }
  return nullptr;
}

void* hostFunction(const char* name) {
  static void* const s_host = openHost();
  return s_host ? dlsym(s_host, name) : nullptr;
}

template <class R>
R unavailable(cl_int* errcodeRet) {
  if (errcodeRet) *errcodeRet = CL_INVALID_OPERATION;
  if constexpr (std::is_same_v<R, cl_int>) {
    return CL_INVALID_OPERATION;
  } else if constexpr (!std::is_void_v<R>) {
    return nullptr;
  }
}

}  // namespace

#define MOX_WRAP_FORWARD(RET, NAME, PARAMS, ARGS, ERR)                                      \
  extern "C" MOX_EXPORT RET CL_API_CALL NAME PARAMS {                                      \
    static const auto host = reinterpret_cast<decltype(&::NAME)>(hostFunction(#NAME)); \
    if (!host) return unavailable<RET>(ERR);                                               \
    return host ARGS;                                                                      \
  }
#include "cl_forward.inc"
