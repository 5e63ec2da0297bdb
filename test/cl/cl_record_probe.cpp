// Stands in for an OpenCL application recorded by the library: it makes its calls through the
// cl:: entry functions (the driver is the one the configuration of the working directory names)
// and prints what it was answered ("app KEY VALUE") and what the object registry holds
// ("tracker KEY VALUE") so that the tests can set them beside the trace.
//   cl_record_probe SCENARIO
// Scenarios:
//   platform    platform and device queries
//   context     contexts and command queues, the registry after each step
//   event       user events, waits, event queries, flush and finish
//   nohost      clCreateUserEvent while the driver is not called
//   threads     two threads make their first OpenCL calls together
//   swap        three frames of a pbuffer swapped through egl::, OpenCL calls in each
#include <EGL/egl.h>
#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "trace/cl/ClState.h"
#include "trace/cl/Entry.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"

namespace {

unsigned long long ptr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

void printRegistry(const char* step) {
  CThreadBlock lock;
  const ClState* s = ClState::Instance();
  std::string line;
  char item[160];
  for (const auto& c : s->contexts()) {
    snprintf(item, sizeof item, " context:0x%llx:props=%zu:devices=%u:type=%llu:refs=%u", ptr(c.first),
             c.second.hasProperties ? c.second.properties.size() : size_t{0}, c.second.deviceCount,
             static_cast<unsigned long long>(c.second.deviceType), c.second.referenceCount);
    line += item;
  }
  for (const auto& q : s->commandQueues()) {
    snprintf(item, sizeof item, " queue:0x%llx:context=0x%llx:device=0x%llx:props=%llu:refs=%u", ptr(q.first),
             ptr(q.second.context), ptr(q.second.device), static_cast<unsigned long long>(q.second.properties),
             q.second.referenceCount);
    line += item;
  }
  printf("tracker %s%s\n", step, line.empty() ? " empty" : line.c_str());
}

int platform() {
  cl_uint n = 0;
  cl_int err = cl::getPlatformIDs(0, nullptr, &n);
  printf("app platforms %u %d 0x%llx\n", n, err, ptr(&n));
  cl_platform_id p = nullptr;
  err = cl::getPlatformIDs(1, &p, nullptr);
  printf("app platform 0x%llx %d\n", ptr(p), err);
  char name[64] = {};
  size_t size = 0;
  err = cl::getPlatformInfo(p, CL_PLATFORM_NAME, sizeof name, name, &size);
  printf("app platform-name %zu %d %s\n", size, err, name);
  char vendor[64] = {};
  err = cl::getPlatformInfo(p, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr);
  printf("app platform-vendor %d %s\n", err, vendor);
  err = cl::getPlatformInfo(p, CL_PLATFORM_VENDOR, 64, nullptr, &size);
  printf("app vendor-size %zu %d\n", size, err);
  // Four places, the driver fills what it has; the rest keeps the caller's pattern.
  cl_device_id devices[4];
  memset(devices, 0xAB, sizeof devices);
  cl_uint found = 0;
  err = cl::getDeviceIDs(p, CL_DEVICE_TYPE_ALL, 4, devices, &found);
  printf("app devices %u %d 0x%llx\n", found, err, ptr(devices[0]));
  cl_device_type type = 0;
  err = cl::getDeviceInfo(devices[0], CL_DEVICE_TYPE, sizeof type, &type, nullptr);
  printf("app device-type %llu %d\n", static_cast<unsigned long long>(type), err);
  for (cl_uint d = 0; d < found && d < 4; ++d) {
    char text[128] = {};
    cl::getDeviceInfo(devices[d], CL_DEVICE_NAME, sizeof text, text, nullptr);
    printf("app device-name %u %s\n", d, text);
    cl::getDeviceInfo(devices[d], CL_DEVICE_VENDOR, sizeof text, text, nullptr);
    printf("app device-vendor %u %s\n", d, text);
  }
  // An invalid device: the driver's error comes back and is recorded.
  err = cl::getDeviceInfo(nullptr, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
  printf("app bad-device %d\n", err);
  return 0;
}

cl_device_id firstDevice(cl_platform_id* platformOut) {
  cl_platform_id p = nullptr;
  cl::getPlatformIDs(1, &p, nullptr);
  cl_device_id d = nullptr;
  cl::getDeviceIDs(p, CL_DEVICE_TYPE_ALL, 1, &d, nullptr);
  if (platformOut) *platformOut = p;
  return d;
}

int context() {
  cl_platform_id p = nullptr;
  cl_device_id d = firstDevice(&p);
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(p), 0};
  cl_int err = 1;
  cl_context c = cl::createContext(props, 1, &d, nullptr, nullptr, &err);
  printf("app context 0x%llx %d\n", ptr(c), err);
  printRegistry("created");
  const cl_context_properties none[] = {0};
  cl_context byType = cl::createContextFromType(none, CL_DEVICE_TYPE_ALL, nullptr, nullptr, nullptr);
  printf("app by-type 0x%llx\n", ptr(byType));
  cl_context bare = cl::createContext(nullptr, 1, &d, nullptr, nullptr, nullptr);
  printf("app bare 0x%llx\n", ptr(bare));
  printf("app retain %d\n", cl::retainContext(c));
  printRegistry("retained");
  printf("app release %d\n", cl::releaseContext(c));
  printRegistry("released");
  cl_uint refs = 0;
  err = cl::getContextInfo(c, CL_CONTEXT_REFERENCE_COUNT, sizeof refs, &refs, nullptr);
  printf("app context-refs %u %d\n", refs, err);
  cl_command_queue q = cl::createCommandQueue(c, d, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &err);
  printf("app queue 0x%llx %d\n", ptr(q), err);
  err = cl::setCommandQueueProperty(q, CL_QUEUE_PROFILING_ENABLE, CL_TRUE, nullptr);
  printf("app set-profiling %d\n", err);
  cl_command_queue_properties old = 0;
  err = cl::setCommandQueueProperty(q, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_FALSE, &old);
  printf("app clear-ooo %d 0x%llx\n", err, ptr(&old));
  printRegistry("queue");
  printf("app retain-queue %d\n", cl::retainCommandQueue(q));
  printf("app release-queue %d\n", cl::releaseCommandQueue(q));
  cl_context qc = nullptr;
  err = cl::getCommandQueueInfo(q, CL_QUEUE_CONTEXT, sizeof qc, &qc, nullptr);
  printf("app queue-context %d\n", err);
  // The last release of the context leaves its queue's entry.
  printf("app release-last %d\n", cl::releaseContext(c));
  // A handle the registry never saw.
  printf("app release-unknown %d\n", cl::releaseContext(reinterpret_cast<cl_context>(0xC1030077)));
  printRegistry("end");
  return 0;
}

void CL_CALLBACK onEvent(cl_event, cl_int, void*) {}

int event() {
  cl_device_id d = firstDevice(nullptr);
  cl_context c = cl::createContext(nullptr, 1, &d, nullptr, nullptr, nullptr);
  cl_command_queue q = cl::createCommandQueue(c, d, CL_QUEUE_PROFILING_ENABLE, nullptr);
  cl_event events[3];
  cl_int err = 1;
  for (cl_event& e : events) e = cl::createUserEvent(c, &err);
  printf("app events 0x%llx 0x%llx 0x%llx %d\n", ptr(events[0]), ptr(events[1]), ptr(events[2]), err);
  for (cl_event& e : events) cl::setUserEventStatus(e, CL_COMPLETE);
  err = cl::waitForEvents(3, events);
  printf("app wait %d\n", err);
  cl_int status = 1;
  size_t size = 0;
  err = cl::getEventInfo(events[0], CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, &size);
  printf("app event-status %d %zu %d\n", status, size, err);
  printf("app retain-event %d\n", cl::retainEvent(events[0]));
  printf("app release-event %d\n", cl::releaseEvent(events[0]));
  int userData = 0;
  err = cl::setEventCallback(events[1], CL_COMPLETE, onEvent, &userData);
  printf("app callback %d 0x%llx\n", err, ptr(&userData));
  cl_ulong start = 0x1122334455667788ull;
  err = cl::getEventProfilingInfo(events[2], CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr);
  printf("app profiling %d 0x%llx\n", err, static_cast<unsigned long long>(start));
  printf("app flush %d\n", cl::flush(q));
  printf("app finish %d\n", cl::finish(q));
  for (cl_event& e : events) cl::releaseEvent(e);
  cl::releaseCommandQueue(q);
  cl::releaseContext(c);
  return 0;
}

int nohost() {
  const cl_context c = reinterpret_cast<cl_context>(0xC1030005);
  CTraceConfig::setHostCalling(false);
  cl_event e = cl::createUserEvent(c, nullptr);
  const cl_int flushed = cl::flush(reinterpret_cast<cl_command_queue>(0xC1040009));
  CTraceConfig::setHostCalling(true);
  printf("app nohost-event 0x%llx %d\n", ptr(e), flushed);
  return 0;
}

pthread_barrier_t s_barrier;

void* threadMain(void*) {
  pthread_barrier_wait(&s_barrier);
  cl_uint n = 0;
  cl::getPlatformIDs(0, nullptr, &n);
  return nullptr;
}

int threads() {
  pthread_barrier_init(&s_barrier, nullptr, 2);
  pthread_t t[2];
  for (pthread_t& th : t) pthread_create(&th, nullptr, threadMain, nullptr);
  for (pthread_t& th : t) pthread_join(th, nullptr);
  return 0;
}

// Three frames of a 16x16 pbuffer on the surfaceless platform, one clFlush on a stand-in queue
// handle and one platform query in each.
int swap() {
  void* display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!display || !egl::initialize(display, &major, &minor)) return 3;
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* config = nullptr;
  int count = 0;
  if (!egl::chooseConfig(display, attribs, &config, 1, &count) || count < 1) return 3;
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  if (!context || !surface || !egl::makeCurrent(display, surface, surface, context)) return 3;
  for (int frame = 0; frame < 3; ++frame) {
    cl_uint n = 0;
    cl::getPlatformIDs(0, nullptr, &n);
    printf("app frame %d %u\n", frame, n);
    egl::swapBuffers(display, surface);
  }
  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  egl::destroySurface(display, surface);
  egl::destroyContext(display, context);
  egl::terminate(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string scenario = argv[1];
  int rc = 2;
  if (scenario == "platform") rc = platform();
  if (scenario == "context") rc = context();
  if (scenario == "event") rc = event();
  if (scenario == "nohost") rc = nohost();
  if (scenario == "threads") rc = threads();
  if (scenario == "swap") rc = swap();
  if (rc == 0) printf("app done 1\n");
  return rc;
}
