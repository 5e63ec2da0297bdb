// Calls libMOXTrace's cl:: entry functions (with the configuration of the working directory)
// and prints what they answer, for the OpenCL host-table tests:
//   platforms            one call that needs the host table, then "after"
//   threads              eight threads make their first OpenCL call together
//   stubs                calls whose host entries are empty: an optional function and an
//                        interop function before its look-up
//   lookup <driver>      the extension look-ups against the driver library's own functions
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "trace/cl/Entry.h"

namespace {

pthread_barrier_t s_barrier;

void* threadMain(void*) {
  pthread_barrier_wait(&s_barrier);
  cl_uint n = 0;
  const cl_int err = cl::getPlatformIDs(0, nullptr, &n);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(err == CL_SUCCESS ? n : 1000 + n));
}

void* handle(uintptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (cmd == "platforms") {
    cl_uint n = 0;
    const cl_int err = cl::getPlatformIDs(0, nullptr, &n);
    printf("platforms=%u err=%d\nafter\n", n, err);
    return 0;
  }
  if (cmd == "threads") {
    const int n = 8;
    pthread_barrier_init(&s_barrier, nullptr, n);
    std::vector<pthread_t> threads(n);
    for (auto& t : threads) pthread_create(&t, nullptr, threadMain, nullptr);
    std::multiset<uintptr_t> answers;
    for (auto& t : threads) {
      void* r = nullptr;
      pthread_join(t, &r);
      answers.insert(reinterpret_cast<uintptr_t>(r));
    }
    printf("answers:");
    for (uintptr_t a : answers) printf(" %lu", static_cast<unsigned long>(a));
    printf("\n");
    return 0;
  }
  if (cmd == "stubs") {
    // Handles are the stand-in driver's numbers; a stand-in never looks at them.
    cl_mem buffer = static_cast<cl_mem>(handle(0xC1050001));
    cl_context context = static_cast<cl_context>(handle(0xC1030001));
    const cl_buffer_region region = {0, 16};
    cl_int err = 0;
    cl_mem sub = cl::createSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &err);
    printf("subBuffer=%p err=%d\n", static_cast<void*>(sub), err);
    sub = cl::createSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, nullptr);
    printf("subBufferNoErrcode=%p\n", static_cast<void*>(sub));
    err = 0;
    cl_event event = cl::createEventFromEGLSyncKHR(context, handle(0x5151), handle(0xD15), &err);
    printf("eglSyncEvent=%p err=%d\n", static_cast<void*>(event), err);
    cl_command_queue queue = static_cast<cl_command_queue>(handle(0xC1040001));
    const cl_int acquired = cl::enqueueAcquireEGLObjectsKHR(queue, 1, &buffer, 0, nullptr, nullptr);
    printf("acquire=%d\n", acquired);
    return 0;
  }
  if (cmd == "lookup" && argc > 2) {
    const char* name = "clCreateEventFromEGLSyncKHR";
    void* byName = cl::getExtensionFunctionAddress(name);
    cl_platform_id platform = nullptr;
    cl::getPlatformIDs(1, &platform, nullptr);
    void* forPlatform = cl::getExtensionFunctionAddressForPlatform(platform, name);
    // The library the host table loaded.
    void* driver = dlopen(argv[2], RTLD_LAZY | RTLD_NOLOAD);
    void* own = driver ? dlsym(driver, name) : nullptr;
    const void* entry = reinterpret_cast<const void*>(&cl::createEventFromEGLSyncKHR);
    printf("driver=%d byName=%d forPlatform=%d entry=%d\n", own != nullptr, byName == own, forPlatform == own,
           byName == entry || forPlatform == entry);
    printf("unknown=%p\n", cl::getExtensionFunctionAddress("clNoSuchFunctionKHR"));
    if (byName) {
      // The application calls the driver's function directly: the driver sees the call once.
      auto fn = reinterpret_cast<decltype(&cl::createEventFromEGLSyncKHR)>(byName);
      cl_int err = -1;
      cl_event e = fn(static_cast<cl_context>(handle(0xC1030001)), handle(0x5151), handle(0xD15), &err);
      printf("called=%p err=%d\n", static_cast<void*>(e), err);
    }
    return 0;
  }
  return 2;
}
