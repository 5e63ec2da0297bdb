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
//   memory      buffers, images and samplers from host memory, their queries and releases
//   badcreate   creations the driver is scripted to reject, host memory shorter than their size
//   transfer    buffer and image writes, reads and copies
//   badwrite    a write of 4,096 bytes from a 64-byte array into a 64-byte buffer
//   bigwrite    a write of 4 GiB + 16 bytes from a 16-byte array (the stand-in does not read it)
//   map         buffer maps for writing and reading, written and unmapped
//   mapimage    a 2D and a 3D image map for writing, written and unmapped
//   mapagain    an unmap the driver rejects and its retry; two maps of one pointer
//   mapwindow   a buffer mapped for writing in frame 0 and unmapped in frame 2 (pbuffer swaps)
//   mapthreads  two threads each write, map, fill and unmap a buffer of their own, 50 times
//   program     sources, build, kernels and their arguments, launches, queue synchronisation
//   program-nowait  the same without clEnqueueWaitForEvents
//   binaries    programs from binaries, with and without lengths
//   rejected    calls the driver is scripted to reject with memory shorter than their sizes
//   opencl12    sub-devices, images by descriptor, compile and link, fills, migration, markers
//   lookups     both extension look-ups for an interop name, another name and an unknown one
//   interop     every GL and EGL interop call, the KHR ones through the looked-up addresses
//   unlooked    a KHR call before its look-up and a GL sharing call
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "trace/cl/ClState.h"
#include "trace/cl/Entry.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"

namespace {

// Goes through uintptr_t so that every pointer and handle prints with one format, %llx, whatever
// the pointer width. A null pointer prints as 0x0.
unsigned long long ptr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

// Builds one output line from the registry's contexts, queues, samplers, kernels and mapped
// buffers, in that order, and prints it as "tracker STEP ...". Buffers and programs have no
// section here, so a step that changes just those leaves the line as it was.
void printRegistry(const char* step) {
  // Declared before the registry is touched and destroyed when the function returns, so it spans
  // every loop below and the final print.
  CThreadBlock lock;
  const ClState* s = ClState::Instance();
  std::string line;
  // Large enough for the longest entry, a sampler: 123 characters with 64-bit handles and
  // ten-digit counters. Another field needs this sum done again, since snprintf would cut the
  // entry silently.
  char item[160];
  for (const auto& c : s->contexts()) {
    // size_t{0} keeps both branches of the conditional at the type %zu expects. A context without
    // a property list prints props=0.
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
  for (const auto& e : s->samplers()) {
    snprintf(item, sizeof item, " sampler:0x%llx:context=0x%llx:norm=%u:address=0x%x:filter=0x%x:refs=%u", ptr(e.first),
             ptr(e.second.context), e.second.normalizedCoords, e.second.addressingMode, e.second.filterMode,
             e.second.referenceCount);
    line += item;
  }
  for (const auto& k : s->kernels()) {
    snprintf(item, sizeof item, " kernel:0x%llx:program=0x%llx:refs=%u", ptr(k.first), ptr(k.second.program),
             k.second.referenceCount);
    line += item;
  }
  for (const auto& m : s->mappedBuffers()) {
    snprintf(item, sizeof item, " mapped:0x%llx:mem=0x%llx:size=%llu", ptr(m.first), ptr(m.second.memory),
             static_cast<unsigned long long>(m.second.size));
    line += item;
  }
  // An empty registry prints the word "empty", so a test can tell "nothing held" from a line that
  // was cut off.
  printf("tracker %s%s\n", step, line.empty() ? " empty" : line.c_str());
}

// Walks the platform and device queries in the order an application would: count, handle, strings,
// devices. The address of a local is printed where a test may want to find that pointer among the
// recorded arguments.
int platform() {
  cl_uint n = 0;
  cl_int err = cl::getPlatformIDs(0, nullptr, &n);
  printf("app platforms %u %d 0x%llx\n", n, err, ptr(&n));
  cl_platform_id p = nullptr;
  err = cl::getPlatformIDs(1, &p, nullptr);
  printf("app platform 0x%llx %d\n", ptr(p), err);
  // Zeroed so that %s finds a terminator even when the query fails and writes nothing.
  char name[64] = {};
  size_t size = 0;
  err = cl::getPlatformInfo(p, CL_PLATFORM_NAME, sizeof name, name, &size);
  printf("app platform-name %zu %d %s\n", size, err, name);
  char vendor[64] = {};
  err = cl::getPlatformInfo(p, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr);
  printf("app platform-vendor %d %s\n", err, vendor);
  // A null destination with a non-zero size: the query then reports just the length through &size,
  // with no text copied.
  err = cl::getPlatformInfo(p, CL_PLATFORM_VENDOR, 64, nullptr, &size);
  printf("app vendor-size %zu %d\n", size, err);
  // Four places, the driver fills what it has; the rest keeps the caller's pattern.
  cl_device_id devices[4];
  // With one device found, devices[1] to devices[3] still hold 0xAB in each byte, so a recorder
  // that dumps four handles shows which ones the driver wrote. The queries below use devices[0]
  // unchecked, so the scenario needs a driver with at least one device.
  memset(devices, 0xAB, sizeof devices);
  cl_uint found = 0;
  err = cl::getDeviceIDs(p, CL_DEVICE_TYPE_ALL, 4, devices, &found);
  printf("app devices %u %d 0x%llx\n", found, err, ptr(devices[0]));
  cl_device_type type = 0;
  err = cl::getDeviceInfo(devices[0], CL_DEVICE_TYPE, sizeof type, &type, nullptr);
  printf("app device-type %llu %d\n", static_cast<unsigned long long>(type), err);
  // found is the number of devices available, which can exceed the four places asked for. With six
  // devices the loop stops after index 3, the end of the array.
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

// Takes the first device of any type on the first platform. Errors are not reported: each handle
// starts as null and stays null if its query writes nothing. Pass null for platformOut when the
// platform is not needed.
cl_device_id firstDevice(cl_platform_id* platformOut) {
  cl_platform_id p = nullptr;
  cl::getPlatformIDs(1, &p, nullptr);
  cl_device_id d = nullptr;
  cl::getDeviceIDs(p, CL_DEVICE_TYPE_ALL, 1, &d, nullptr);
  if (platformOut) *platformOut = p;
  return d;
}

// Takes a context and a queue through creation, retain, release and property changes, printing the
// registry between steps. By the calls made, the count of c goes 1, 2, 1 and then to its last
// release, while q ends with one reference left.
int context() {
  cl_platform_id p = nullptr;
  cl_device_id d = firstDevice(&p);
  // Name and value pairs, closed by a zero. The list is not null and has one pair, in contrast to
  // the two contexts made further down.
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(p), 0};
  // OpenCL results are zero or negative, so a printed 1 means that the call did not write its
  // error code.
  cl_int err = 1;
  cl_context c = cl::createContext(props, 1, &d, nullptr, nullptr, &err);
  printf("app context 0x%llx %d\n", ptr(c), err);
  printRegistry("created");
  // A list that holds just its terminator. It differs from the null list given to the "bare"
  // context, and the two must stay distinguishable in the record.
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
  // Asks the driver for its own count, to be compared with the refs value in the tracker line
  // above.
  err = cl::getContextInfo(c, CL_CONTEXT_REFERENCE_COUNT, sizeof refs, &refs, nullptr);
  printf("app context-refs %u %d\n", refs, err);
  cl_command_queue q = cl::createCommandQueue(c, d, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, &err);
  printf("app queue 0x%llx %d\n", ptr(q), err);
  // If the driver accepts both changes, the queue's property bits go from 1 (out of order) to 3
  // (profiling added) to 2 (out of order cleared). This first call passes null for the old
  // properties, the next passes a real address, so both forms get recorded.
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
  // byType, bare and q have not been released at this point, which matters when reading this last
  // line.
  printRegistry("end");
  return 0;
}

// Empty because just its address is of interest. It can also be called at any moment, even late,
// without touching the user data, which is a local of event().
void CL_CALLBACK onEvent(cl_event, cl_int, void*) {}

// Uses user events because the program itself completes them, so nothing here depends on how long
// a device takes to run a command.
int event() {
  cl_device_id d = firstDevice(nullptr);
  cl_context c = cl::createContext(nullptr, 1, &d, nullptr, nullptr, nullptr);
  cl_command_queue q = cl::createCommandQueue(c, d, CL_QUEUE_PROFILING_ENABLE, nullptr);
  cl_event events[3];
  cl_int err = 1;
  // err is overwritten on each pass, so the line below reports the result of the third creation.
  for (cl_event& e : events) e = cl::createUserEvent(c, &err);
  printf("app events 0x%llx 0x%llx 0x%llx %d\n", ptr(events[0]), ptr(events[1]), ptr(events[2]), err);
  // Must come before the wait. A user event stays incomplete until its status is set, and
  // waitForEvents would otherwise block forever.
  for (cl_event& e : events) cl::setUserEventStatus(e, CL_COMPLETE);
  err = cl::waitForEvents(3, events);
  printf("app wait %d\n", err);
  // CL_COMPLETE is 0, so starting from 1 makes a status that was really written visible.
  cl_int status = 1;
  size_t size = 0;
  err = cl::getEventInfo(events[0], CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, &size);
  printf("app event-status %d %zu %d\n", status, size, err);
  // The pair leaves the count where it was, and the loop at the end gives back the reference from
  // the creation.
  printf("app retain-event %d\n", cl::retainEvent(events[0]));
  printf("app release-event %d\n", cl::releaseEvent(events[0]));
  int userData = 0;
  err = cl::setEventCallback(events[1], CL_COMPLETE, onEvent, &userData);
  printf("app callback %d 0x%llx\n", err, ptr(&userData));
  // A recognisable value: a driver that has no profiling data for a user event and writes nothing
  // leaves it to be printed unchanged.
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

// Makes two calls with host calling switched off. The context and queue are made-up numbers, which
// works because no driver gets to look at them. Switching host calling on again first would hand
// those numbers to a real driver.
int nohost() {
  const cl_context c = reinterpret_cast<cl_context>(0xC1030005);
  CTraceConfig::setHostCalling(false);
  cl_event e = cl::createUserEvent(c, nullptr);
  const cl_int flushed = cl::flush(reinterpret_cast<cl_command_queue>(0xC1040009));
  // Restored as soon as the two calls are done, so that the rest of the process runs in its normal
  // state.
  CTraceConfig::setHostCalling(true);
  printf("app nohost-event 0x%llx %d\n", ptr(e), flushed);
  return 0;
}

// Holds both threads of the "threads" scenario until each has arrived, so that their calls start
// as close together as possible.
pthread_barrier_t s_barrier;

// The barrier wait has to stay ahead of the OpenCL call: without it the first thread could finish
// its call before the second one has started, and the two would no longer compete to be first.
void* threadMain(void*) {
  pthread_barrier_wait(&s_barrier);
  cl_uint n = 0;
  cl::getPlatformIDs(0, nullptr, &n);
  return nullptr;
}

// The main thread makes no OpenCL call before this point, so the two racing calls are the first of
// the process. Nothing is printed here; the result lies in the trace and in the closing "app done"
// line.
int threads() {
  // The count must equal the number of threads created below, since a larger one would leave both
  // waiting forever.
  pthread_barrier_init(&s_barrier, nullptr, 2);
  pthread_t t[2];
  for (pthread_t& th : t) pthread_create(&th, nullptr, threadMain, nullptr);
  for (pthread_t& th : t) pthread_join(th, nullptr);
  return 0;
}

// Three plain handles. Copying the struct retains nothing, so however many copies exist, teardown
// must be called once per setup.
struct SSetup {
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
};

// A context and a queue on the first device, made before the scenario's own calls.
SSetup setup() {
  // Errors are not checked here. A failed creation leaves a null handle, and the scenario's own
  // calls then print the driver's errors.
  SSetup s;
  s.device = firstDevice(nullptr);
  s.context = cl::createContext(nullptr, 1, &s.device, nullptr, nullptr, nullptr);
  // Properties 0 give an in-order queue. Scenarios that enqueue several commands without events
  // rely on this order.
  s.queue = cl::createCommandQueue(s.context, s.device, 0, nullptr);
  return s;
}

// Gives back the references taken by setup, the queue first because it belongs to the context.
// Commands still using the caller's memory must have finished by then.
void teardown(const SSetup& s) {
  cl::releaseCommandQueue(s.queue);
  cl::releaseContext(s.context);
}

// Bytes 0, 1, ... 255, 0, ... offset by seed.
std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  // The sum wraps at 256: with seed 7, index 0 gives 7 and index 250 gives 257, stored as 1.
  // Different seeds give different contents, so a test can tell which array a recorded block came
  // from.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i + seed);
  return v;
}

// Does nothing; the scenario needs an address to register and print.
void CL_CALLBACK onDestroyed(cl_mem, void*) {}

// Creates each kind of memory object with and without host memory, queries them, then runs a
// sampler through its reference counts. The layouts differ so that the number of host bytes has to
// be worked out anew for each call.
int memory() {
  const SSetup s = setup();
  cl_int err = 1;
  std::vector<unsigned char> host = pattern(4096, 7);
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_COPY_HOST_PTR, 4096, host.data(), &err);
  printf("app buffer 0x%llx %d 0x%llx 0x%llx\n", ptr(buffer), err, ptr(host.data()), ptr(&err));
  // Neither host memory nor an address for the error code, the null counterpart of the call above.
  cl_mem empty = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 64, nullptr, nullptr);
  printf("app empty 0x%llx\n", ptr(empty));
  // Origin 64 and size 128: the sub-buffer covers bytes 64 to 191 of its parent.
  const cl_buffer_region part = {64, 128};
  cl_mem sub = cl::createSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &part, &err);
  printf("app sub 0x%llx %d 0x%llx\n", ptr(sub), err, ptr(&part));

  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  std::vector<unsigned char> pixels = pattern(16384, 3);
  // A row pitch of 0 means tightly packed rows: 64 texels of 4 bytes make 256 bytes a row, and 32
  // rows make 8,192, half of the array.
  cl_mem packed = cl::createImage2D(s.context, CL_MEM_COPY_HOST_PTR, &rgba, 64, 32, 0, pixels.data(), &err);
  printf("app image-packed 0x%llx %d 0x%llx\n", ptr(packed), err, ptr(pixels.data()));
  // Same image with a pitch of 512: 32 rows of 512 bytes are 16,384, which is why the array has
  // that size. Each row carries 256 bytes of texels and 256 of padding.
  cl_mem pitched = cl::createImage2D(s.context, CL_MEM_COPY_HOST_PTR, &rgba, 64, 32, 512, pixels.data(), &err);
  printf("app image-pitched 0x%llx %d\n", ptr(pitched), err);
  const cl_image_format r8 = {CL_R, CL_UNSIGNED_INT8};
  // 1,024 bytes of single-byte texels; the stand-in driver answers 4 bytes an element.
  std::vector<unsigned char> volume = pattern(4096, 11);
  // 16 x 16 x 4 is 1,024 elements. The array holds 4,096 bytes, enough even when each element is
  // taken to be 4 bytes wide.
  cl_mem image3d = cl::createImage3D(s.context, CL_MEM_COPY_HOST_PTR, &r8, 16, 16, 4, 0, 0, volume.data(), &err);
  printf("app image-3d 0x%llx %d 0x%llx\n", ptr(image3d), err, ptr(volume.data()));

  cl_image_format formats[4] = {};
  cl_uint formatCount = 0;
  // formatCount is the number of formats supported and may exceed the four places, so it is
  // printed but not used as an index.
  err = cl::getSupportedImageFormats(s.context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 4, formats, &formatCount);
  printf("app formats %d %u\n", err, formatCount);
  size_t memSize = 0;
  err = cl::getMemObjectInfo(buffer, CL_MEM_SIZE, sizeof memSize, &memSize, nullptr);
  printf("app mem-size %d %zu\n", err, memSize);
  size_t elementSize = 0;
  err = cl::getImageInfo(packed, CL_IMAGE_ELEMENT_SIZE, sizeof elementSize, &elementSize, nullptr);
  printf("app element-size %d %zu\n", err, elementSize);
  int userData = 0;
  // Registered on a buffer that is still alive; the driver may call it once the release loop at
  // the end deletes that buffer.
  err = cl::setMemObjectDestructorCallback(empty, onDestroyed, &userData);
  printf("app destructor %d 0x%llx 0x%llx\n", err, ptr(reinterpret_cast<void*>(&onDestroyed)), ptr(&userData));

  printRegistry("before-sampler");
  cl_sampler sampler = cl::createSampler(s.context, CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, &err);
  printf("app sampler 0x%llx %d\n", ptr(sampler), err);
  printRegistry("sampler");
  // The sampler's count goes 1, 2 here and then 1, 0 through the two releases below. The registry
  // is printed at 1, 2 and 0, so its entry can be seen to appear, change and go.
  printf("app retain-sampler %d\n", cl::retainSampler(sampler));
  printRegistry("sampler-retained");
  cl_addressing_mode mode = 0;
  err = cl::getSamplerInfo(sampler, CL_SAMPLER_ADDRESSING_MODE, sizeof mode, &mode, nullptr);
  printf("app sampler-mode %d 0x%x\n", err, mode);
  printf("app release-sampler %d\n", cl::releaseSampler(sampler));
  printf("app release-sampler %d\n", cl::releaseSampler(sampler));
  printRegistry("sampler-released");

  // Returns the buffer's count to one, and its one remaining reference is dropped in the loop
  // below.
  printf("app retain-mem %d\n", cl::retainMemObject(buffer));
  printf("app release-mem %d\n", cl::releaseMemObject(buffer));
  printRegistry("mem-released");
  // The sub-buffer goes before the buffer it was cut from.
  for (cl_mem m : {sub, buffer, empty, packed, pitched, image3d}) cl::releaseMemObject(m);
  teardown(s);
  return 0;
}

// The scripted rejections make the driver read nothing; the record must not read the host
// memory either (it is shorter than the sizes the calls name, and heap-allocated to the byte).
int badcreate() {
  // Run this with a driver scripted to refuse all three creations. One that accepted them would
  // itself read past the 16 bytes. Refused creations give no handles, so there is nothing to
  // release besides the setup.
  const SSetup s = setup();
  cl_int err = 1;
  std::vector<unsigned char> host = pattern(16, 1);
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_COPY_HOST_PTR, 4096, host.data(), &err);
  printf("app buffer 0x%llx %d\n", ptr(buffer), err);
  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  // The call names 32 rows of 512 bytes, 16,384 in all, while 16 exist. The 3D image below names
  // 16 x 16 x 4 texels of 4 bytes, 4,096 in all.
  cl_mem image = cl::createImage2D(s.context, CL_MEM_COPY_HOST_PTR, &rgba, 64, 32, 512, host.data(), &err);
  printf("app image 0x%llx %d\n", ptr(image), err);
  cl_mem volume = cl::createImage3D(s.context, CL_MEM_COPY_HOST_PTR, &rgba, 16, 16, 4, 0, 0, host.data(), &err);
  printf("app volume 0x%llx %d 0x%llx\n", ptr(volume), err, ptr(host.data()));
  teardown(s);
  return 0;
}

// Moves data between host, buffers and images. Each host array is sized from the origins, regions
// and pitches of its call, so change them together.
int transfer() {
  const SSetup s = setup();
  cl_int err = 1;
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 1024, nullptr, &err);
  cl_mem other = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 1024, nullptr, &err);
  // With both host pitches 0, a row is 16 bytes and a slice 3 x 16 = 48. The first byte lies at 1
  // x 48 + 2 x 16 + 4 = 84, and the box spans 48 + 2 x 16 + 16 = 96 more, ending at 180, the size
  // of rectHost.
  const size_t zero[3] = {0, 0, 0}, hostOrigin[3] = {4, 2, 1}, rect[3] = {16, 3, 2};
  std::vector<unsigned char> rectHost = pattern(180, 5);
  err = cl::enqueueWriteBufferRect(s.queue, buffer, CL_TRUE, zero, hostOrigin, rect, 0, 0, 0, 0, rectHost.data(), 0,
                                   nullptr, nullptr);
  printf("app rect %d 0x%llx\n", err, ptr(rectHost.data()));
  // The host row pitch is now 32, so a slice is 3 x 32 = 96 bytes. The box starts at 96 + 64 + 4 =
  // 164 and spans 96 + 64 + 16 = 176, which ends exactly at 340.
  std::vector<unsigned char> rectPitched = pattern(340, 9);
  cl_event rectEvent = nullptr;
  err = cl::enqueueWriteBufferRect(s.queue, buffer, CL_TRUE, zero, hostOrigin, rect, 0, 0, 32, 0, rectPitched.data(),
                                   0, nullptr, &rectEvent);
  printf("app rect-pitched %d 0x%llx 0x%llx\n", err, ptr(rectPitched.data()), ptr(rectEvent));

  std::vector<unsigned char> bytes = pattern(256, 2);
  // Not blocking, so bytes must stay alive and unchanged until the finish below. It waits for
  // rectEvent, giving the record a wait list with a real entry.
  err = cl::enqueueWriteBuffer(s.queue, buffer, CL_FALSE, 16, 256, bytes.data(), 1, &rectEvent, nullptr);
  printf("app write %d 0x%llx\n", err, ptr(bytes.data()));
  cl::finish(s.queue);
  // Filled with 0xEE so that a read that delivers nothing cannot be mistaken for the written
  // pattern.
  std::vector<unsigned char> back(256, 0xEE);
  err = cl::enqueueReadBuffer(s.queue, buffer, CL_TRUE, 16, 256, back.data(), 0, nullptr, nullptr);
  printf("app read %d 0x%llx %d\n", err, ptr(back.data()), back == bytes);
  cl_event readEvent = nullptr;
  err = cl::enqueueReadBuffer(s.queue, buffer, CL_FALSE, 16, 256, back.data(), 0, nullptr, &readEvent);
  // The read above returns at once; back holds its data for certain only after this wait.
  cl::waitForEvents(1, &readEvent);
  printf("app read-async %d 0x%llx\n", err, ptr(readEvent));
  // Says three events but passes a null list. OpenCL treats that as an invalid wait list, and a
  // recorder must not follow the count and read three handles from null.
  err = cl::enqueueCopyBuffer(s.queue, buffer, other, 0, 0, 64, 3, nullptr, nullptr);
  printf("app copy-null-list %d\n", err);
  err = cl::enqueueCopyBufferRect(s.queue, buffer, other, zero, zero, rect, 0, 0, 0, 0, 0, nullptr, nullptr);
  printf("app copy-rect %d\n", err);
  // Same origins and region as the packed write, so the same 180 bytes are needed.
  std::vector<unsigned char> readRect(180, 0);
  err = cl::enqueueReadBufferRect(s.queue, buffer, CL_TRUE, zero, hostOrigin, rect, 0, 0, 0, 0, readRect.data(), 0,
                                  nullptr, nullptr);
  printf("app read-rect %d\n", err);

  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  cl_mem image = cl::createImage2D(s.context, CL_MEM_READ_WRITE, &rgba, 16, 8, 0, nullptr, &err);
  cl_mem volume = cl::createImage3D(s.context, CL_MEM_READ_WRITE, &rgba, 16, 8, 4, 0, 0, nullptr, &err);
  // 10 texels of 4 bytes make a 40-byte row, and 5 rows make the 200 bytes of image200. With a row
  // pitch of 64, 5 x 64 = 320 bytes are set aside, of which the last row ends at 296.
  const size_t region[3] = {10, 5, 1}, region3[3] = {10, 5, 3};
  std::vector<unsigned char> image200 = pattern(200, 4), image320 = pattern(320, 6), image3000 = pattern(3000, 8);
  err = cl::enqueueWriteImage(s.queue, image, CL_TRUE, zero, region, 0, 0, image200.data(), 0, nullptr, nullptr);
  printf("app write-image %d 0x%llx\n", err, ptr(image200.data()));
  err = cl::enqueueWriteImage(s.queue, image, CL_TRUE, zero, region, 64, 0, image320.data(), 0, nullptr, nullptr);
  printf("app write-image-pitched %d 0x%llx\n", err, ptr(image320.data()));
  // Slices are 1,000 bytes apart and rows packed at 40. The data ends at 2 x 1,000 + 5 x 40 =
  // 2,200, inside the 3,000 provided.
  err = cl::enqueueWriteImage(s.queue, volume, CL_TRUE, zero, region3, 0, 1000, image3000.data(), 0, nullptr, nullptr);
  printf("app write-volume %d 0x%llx\n", err, ptr(image3000.data()));
  std::vector<unsigned char> pixels(200, 0);
  err = cl::enqueueReadImage(s.queue, image, CL_TRUE, zero, region, 0, 0, pixels.data(), 0, nullptr, nullptr);
  printf("app read-image %d %d\n", err, memcmp(pixels.data(), image200.data(), 200) == 0);
  cl_mem image2 = cl::createImage2D(s.context, CL_MEM_READ_WRITE, &rgba, 16, 8, 0, nullptr, &err);
  err = cl::enqueueCopyImage(s.queue, image, image2, zero, zero, region, 0, nullptr, nullptr);
  printf("app copy-image %d\n", err);
  // Writes the region as packed rows from offset 0 of the buffer, 200 bytes. The call after it
  // reads them back from the same offset into the second image.
  err = cl::enqueueCopyImageToBuffer(s.queue, image, other, zero, region, 0, 0, nullptr, nullptr);
  printf("app image-to-buffer %d\n", err);
  err = cl::enqueueCopyBufferToImage(s.queue, other, image2, 0, zero, region, 0, nullptr, nullptr);
  printf("app buffer-to-image %d\n", err);
  // Waits for the copies, which were enqueued without events, before their objects are given up.
  cl::finish(s.queue);
  cl::releaseEvent(rectEvent);
  cl::releaseEvent(readEvent);
  for (cl_mem m : {buffer, other, image, volume, image2}) cl::releaseMemObject(m);
  teardown(s);
  return 0;
}

// Prints the same lines traced and untraced.
int badwrite() {
  // Lines starting with "out" contain results alone, so they can be compared between runs. The
  // host address, which may change from run to run, is printed under "app".
  const SSetup s = setup();
  cl_int err = 1;
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 64, nullptr, &err);
  std::unique_ptr<unsigned char[]> host(new unsigned char[64]);
  for (int i = 0; i < 64; ++i) host[i] = static_cast<unsigned char>(i);
  // The range 0 to 4,096 lies outside the 64-byte buffer, so the driver is expected to refuse the
  // write before it touches the array. Anything that read the full size would run 4,032 bytes past
  // its end.
  err = cl::enqueueWriteBuffer(s.queue, buffer, CL_TRUE, 0, 4096, host.get(), 0, nullptr, nullptr);
  printf("out write %d\n", err);
  // A valid write and read after the refused one show that the queue and the buffer still work;
  // the last number printed is 1 when the bytes came back intact.
  err = cl::enqueueWriteBuffer(s.queue, buffer, CL_TRUE, 0, 64, host.get(), 0, nullptr, nullptr);
  unsigned char back[64] = {};
  cl_int readErr = cl::enqueueReadBuffer(s.queue, buffer, CL_TRUE, 0, 64, back, 0, nullptr, nullptr);
  printf("out rewrite %d %d %d\n", err, readErr, memcmp(back, host.get(), 64) == 0);
  printf("app host 0x%llx\n", ptr(host.get()));
  cl::releaseMemObject(buffer);
  teardown(s);
  return 0;
}

// The size is 4,294,967,312, whose low 32 bits are 16, the true length of the array. A size
// squeezed into 32 bits would therefore look plausible. Use a driver that does not read the
// memory.
int bigwrite() {
  const SSetup s = setup();
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 64, nullptr, nullptr);
  std::unique_ptr<unsigned char[]> host(new unsigned char[16]);
  for (int i = 0; i < 16; ++i) host[i] = static_cast<unsigned char>(0xA0 + i);
  // size_t{1} makes the shift happen in size_t. A plain int shifted by 32 would be undefined.
  const cl_int err = cl::enqueueWriteBuffer(s.queue, buffer, CL_TRUE, 0, (size_t{1} << 32) + 16, host.get(), 0,
                                            nullptr, nullptr);
  printf("app bigwrite %d 0x%llx\n", err, ptr(host.get()));
  cl::releaseMemObject(buffer);
  teardown(s);
  return 0;
}

// Maps `size` bytes of a buffer with `flags`, fills them, unmaps; prints "app KEY pointer error".
void* mapFillUnmap(const SSetup& s, cl_mem buffer, cl_map_flags flags, size_t size, unsigned seed, const char* key) {
  cl_int err = 1;
  void* p = cl::enqueueMapBuffer(s.queue, buffer, CL_TRUE, flags, 0, size, 0, nullptr, nullptr, &err);
  printf("app %s 0x%llx %d\n", key, ptr(p), err);
  if (!p) return nullptr;
  // A map for reading skips the fill, so the buffer's contents remain and seed has no effect.
  if (flags & (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)) {
    const std::vector<unsigned char> bytes = pattern(size, seed);
    memcpy(p, bytes.data(), size);
  }
  // Printed while the mapping exists, so its "mapped:" entry with object and size can be checked
  // before the unmap.
  printRegistry(key);
  cl_event done = nullptr;
  err = cl::enqueueUnmapMemObject(s.queue, buffer, p, 0, nullptr, &done);
  // Unmapping is asynchronous. Waiting here ensures that the bytes are in the buffer when the
  // caller reads or maps it again.
  cl::waitForEvents(1, &done);
  cl::releaseEvent(done);
  printf("app %s-unmap %d\n", key, err);
  return p;
}

// One buffer is mapped three times: for writing, for reading and for writing with its old contents
// discarded.
int map() {
  const SSetup s = setup();
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 4096, nullptr, nullptr);
  mapFillUnmap(s, buffer, CL_MAP_WRITE, 4096, 13, "map-write");
  printRegistry("after-write");
  std::vector<unsigned char> back(4096, 0);
  cl::enqueueReadBuffer(s.queue, buffer, CL_TRUE, 0, 4096, back.data(), 0, nullptr, nullptr);
  // Prints 1 when the bytes written through the mapping, seed 13, reached the buffer. This must
  // happen before the last map replaces them with seed 17.
  printf("app read-back %d\n", back == pattern(4096, 13));
  mapFillUnmap(s, buffer, CL_MAP_READ, 4096, 0, "map-read");
  mapFillUnmap(s, buffer, CL_MAP_WRITE_INVALIDATE_REGION, 4096, 17, "map-invalidate");
  cl::releaseMemObject(buffer);
  teardown(s);
  return 0;
}

// Maps part of a 2D and of a 3D image. The driver chooses the pitches, so the number of bytes to
// fill is known only after each map has returned.
int mapimage() {
  const SSetup s = setup();
  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  cl_mem image = cl::createImage2D(s.context, CL_MEM_READ_WRITE, &rgba, 16, 8, 0, nullptr, nullptr);
  cl_mem volume = cl::createImage3D(s.context, CL_MEM_READ_WRITE, &rgba, 16, 8, 4, 0, 0, nullptr, nullptr);
  const size_t origin[3] = {0, 0, 0}, region[3] = {10, 5, 1}, region3[3] = {4, 2, 3};
  const struct {
    cl_mem image;
    const size_t* region;
    const char* key;
    bool slice;
  } maps[] = {{image, region, "map-2d", false}, {volume, region3, "map-3d", true}};
  for (const auto& m : maps) {
    size_t row = 0, slice = 0;
    cl_int err = 1;
    // The 2D map passes null for the slice pitch, which OpenCL allows for that image type but not
    // for a 3D image. slice then stays 0 and drops out of the sum below.
    void* p = cl::enqueueMapImage(s.queue, m.image, CL_TRUE, CL_MAP_WRITE, origin, m.region, &row,
                                  m.slice ? &slice : nullptr, 0, nullptr, nullptr, &err);
    printf("app %s 0x%llx %d %zu %zu\n", m.key, ptr(p), err, row, slice);
    if (!p) continue;
    // Distance from the first to the last mapped byte. For the 2D region with a row pitch of 64:
    // 40 + 4 x 64 = 296. For the 3D region with pitches 64 and 512: 16 + 64 + 2 x 512 = 1,104.
    // Gaps between rows are counted too, so the copy fills them as well.
    const size_t span = m.region[0] * 4 + (m.region[1] - 1) * row + (m.region[2] - 1) * slice;
    const std::vector<unsigned char> bytes = pattern(span, 21);
    memcpy(p, bytes.data(), span);
    printRegistry(m.key);
    err = cl::enqueueUnmapMemObject(s.queue, m.image, p, 0, nullptr, nullptr);
    printf("app %s-unmap %d\n", m.key, err);
  }
  // The unmaps above returned no event, so this is what makes them complete before the images are
  // released.
  cl::finish(s.queue);
  cl::releaseMemObject(image);
  cl::releaseMemObject(volume);
  teardown(s);
  return 0;
}

// On the stand-in: the first unmap is scripted to fail; maps answer one pointer ("map same").
int mapagain() {
  // Two parts: a refused unmap must leave the mapping usable for a second try, and two live maps
  // may share an address. Both depend on the scripted driver, as ordinary drivers do neither on
  // request.
  const SSetup s = setup();
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 256, nullptr, nullptr);
  cl_mem other = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 256, nullptr, nullptr);
  cl_int err = 1;
  unsigned char* p = static_cast<unsigned char*>(
      cl::enqueueMapBuffer(s.queue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 64, 0, nullptr, nullptr, &err));
  printf("app map 0x%llx %d\n", ptr(p), err);
  // Exit code 3 stands for a scenario that could not be set up, as in swap(); main uses 2 for bad
  // arguments.
  if (!p) return 3;
  memset(p, 0x5A, 64);
  printf("app unmap-rejected %d\n", cl::enqueueUnmapMemObject(s.queue, buffer, p, 0, nullptr, nullptr));
  printRegistry("rejected");
  // A second fill value, so that a recorded 0x6B must come from the retry and 0x5A from the
  // refused attempt.
  memset(p, 0x6B, 64);
  printf("app unmap-retried %d\n", cl::enqueueUnmapMemObject(s.queue, buffer, p, 0, nullptr, nullptr));
  printRegistry("retried");
  // Two maps answering one pointer: the later one's object and size hold.
  void* first = cl::enqueueMapBuffer(s.queue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 32, 0, nullptr, nullptr, &err);
  void* second = cl::enqueueMapBuffer(s.queue, other, CL_TRUE, CL_MAP_WRITE, 0, 48, 0, nullptr, nullptr, &err);
  printf("app same %d\n", first == second);
  printRegistry("twice");
  memset(second, 0x7C, 48);
  // first and second are the same address here, so the two unmaps differ just in the object they
  // name. The later map is undone first.
  printf("app unmap-first %d\n", cl::enqueueUnmapMemObject(s.queue, other, second, 0, nullptr, nullptr));
  printf("app unmap-second %d\n", cl::enqueueUnmapMemObject(s.queue, buffer, first, 0, nullptr, nullptr));
  printRegistry("end");
  cl::releaseMemObject(buffer);
  cl::releaseMemObject(other);
  teardown(s);
  return 0;
}

// Lines the two mapping threads up after each has made its buffer, so that their loops overlap.
pthread_barrier_t s_mapBarrier;
// Filled by mapthreads before it creates the threads and only read while they run, so it needs no
// lock.
SSetup s_shared;

// The argument is a seed carried inside the pointer value, not an address. Each thread has its own
// buffer and pattern but shares the queue, so calls from both interleave in one command stream.
void* mapThread(void* arg) {
  const unsigned seed = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
  cl_mem buffer = cl::createBuffer(s_shared.context, CL_MEM_READ_WRITE, 512, nullptr, nullptr);
  const std::vector<unsigned char> bytes = pattern(512, seed);
  pthread_barrier_wait(&s_mapBarrier);
  for (int i = 0; i < 50; ++i) {
    cl::enqueueWriteBuffer(s_shared.queue, buffer, CL_TRUE, 0, 512, bytes.data(), 0, nullptr, nullptr);
    cl_int err = 1;
    void* p = cl::enqueueMapBuffer(s_shared.queue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 512, 0, nullptr, nullptr, &err);
    // A failed map has nothing to fill or unmap. When all succeed, each thread makes 50 writes, 50
    // maps and 50 unmaps.
    if (!p) continue;
    memcpy(p, bytes.data(), 512);
    cl::enqueueUnmapMemObject(s_shared.queue, buffer, p, 0, nullptr, nullptr);
  }
  // The unmaps were not waited for, so the queue is drained before the buffer is released.
  cl::finish(s_shared.queue);
  cl::releaseMemObject(buffer);
  return nullptr;
}

int mapthreads() {
  s_shared = setup();
  pthread_barrier_init(&s_mapBarrier, nullptr, 2);
  pthread_t t[2];
  // Passes 1 and 101 by value. Handing over the address of i instead would let a thread read it
  // after the loop had moved on.
  for (uintptr_t i = 0; i < 2; ++i) pthread_create(&t[i], nullptr, mapThread, reinterpret_cast<void*>(i * 100 + 1));
  for (pthread_t& th : t) pthread_join(th, nullptr);
  teardown(s_shared);
  return 0;
}

// Three frames of a 16x16 pbuffer on the surfaceless platform: one platform query in each, or
// (withMap) a buffer mapped for writing in frame 0 and written and unmapped in frame 2.
int swap(bool withMap) {
  // Frames are delimited by the swap calls, so the OpenCL work placed between two swaps belongs to
  // one frame. Each early return reports 3 and leaves the clean-up to the end of the process.
  void* display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!display || !egl::initialize(display, &major, &minor)) return 3;
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* config = nullptr;
  int count = 0;
  // The call can succeed and still match no configuration, so count is checked as well.
  if (!egl::chooseConfig(display, attribs, &config, 1, &count) || count < 1) return 3;
  // Must precede createContext, which makes a context for the API bound at that time.
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  if (!context || !surface || !egl::makeCurrent(display, surface, surface, context)) return 3;
  if (withMap) {
    // Mapped for writing in frame 0, unmapped in frame 2.
    const SSetup s = setup();
    cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 1024, nullptr, nullptr);
    cl_int err = 1;
    void* p = cl::enqueueMapBuffer(s.queue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 1024, 0, nullptr, nullptr, &err);
    printf("app map 0x%llx %d\n", ptr(p), err);
    // Two swaps end frames 0 and 1 while the buffer stays mapped, so the fill and the unmap that
    // follow fall into frame 2.
    egl::swapBuffers(display, surface);
    egl::swapBuffers(display, surface);
    if (p) memcpy(p, pattern(1024, 31).data(), 1024);
    // Prints -1 without calling the driver when the map failed.
    printf("app unmap %d\n", p ? cl::enqueueUnmapMemObject(s.queue, buffer, p, 0, nullptr, nullptr) : -1);
    cl::finish(s.queue);
    cl::releaseMemObject(buffer);
    teardown(s);
    // Closes frame 2, which holds the unmap.
    egl::swapBuffers(display, surface);
  } else {
    for (int frame = 0; frame < 3; ++frame) {
      cl_uint n = 0;
      cl::getPlatformIDs(0, nullptr, &n);
      printf("app frame %d %u\n", frame, n);
      egl::swapBuffers(display, surface);
    }
  }
  // The surface and context are released from the thread first, since EGL puts off destroying
  // objects that are still current.
  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  egl::destroySurface(display, surface);
  egl::destroyContext(display, context);
  egl::terminate(display);
  return 0;
}


// ---- Programs, kernels, launches, OpenCL 1.2 and interop -------------------------------------

// One kernel for every scenario below, built once per run.
const char* const kKernelSource =
    "kernel void add(global int* a, int b) { a[get_global_id(1) * 1024 + get_global_id(0)] += b; }\n";

// Empty body: the scenarios are about the argument block handed to the driver, and the address
// identifies the function in the output.
void CL_CALLBACK nativeKernel(void*) {}

// Sources, the build, kernels, their arguments and queries, the launches and queue
// synchronisation. Runs on PoCL (without clEnqueueWaitForEvents, which aborts there) and on the
// stand-in.
int program(bool waitForEvents) {
  const SSetup s = setup();
  // A first string of 19 characters read to its terminator, and one of exactly five bytes that
  // end a heap block.
  const char* first = "kernel void k(){}\n\n";
  std::unique_ptr<char[]> five(new char[5]);
  memcpy(five.get(), "/**/\n", 5);
  const char* strings[] = {first, five.get()};
  // A length of 0 means "read to the terminator". The second string has no terminator, so its
  // length of 5 is the only thing that bounds a read of it.
  const size_t lengths[] = {0, 5};
  cl_int err = 1;
  cl_program sources = cl::createProgramWithSource(s.context, 2, strings, lengths, &err);
  printf("app sources 0x%llx %d 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx\n", ptr(sources), err, ptr(strings), ptr(first),
         ptr(five.get()), ptr(lengths), ptr(&err));
  cl::releaseProgram(sources);

  const char* source[] = {kKernelSource};
  // A null length array makes every string null-terminated.
  cl_program p = cl::createProgramWithSource(s.context, 1, source, nullptr, nullptr);
  printf("app program 0x%llx 0x%llx 0x%llx\n", ptr(p), ptr(source), ptr(kKernelSource));
  const char* options = "-cl-fast-relaxed-math";
  // Without a callback the build finishes before the call returns, so the status query below needs
  // no wait.
  err = cl::buildProgram(p, 1, &s.device, options, nullptr, nullptr);
  printf("app build %d 0x%llx 0x%llx\n", err, ptr(&s.device), ptr(options));
  // 7 is not a build status, so it shows up if the query writes nothing.
  cl_build_status status = 7;
  err = cl::getProgramBuildInfo(p, s.device, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr);
  printf("app build-status %d %d\n", err, status);
  cl_uint kernelCount = 0;
  err = cl::getProgramInfo(p, CL_PROGRAM_NUM_KERNELS, sizeof kernelCount, &kernelCount, nullptr);
  printf("app program-kernels %d %u\n", err, kernelCount);

  cl_kernel k = cl::createKernel(p, "add", &err);
  printf("app kernel 0x%llx %d\n", ptr(k), err);
  printRegistry("kernel");
  // Zeroed because the source defines a single kernel: a driver that fills one place leaves the
  // second as null.
  cl_kernel all[2] = {};
  cl_uint made = 0;
  err = cl::createKernelsInProgram(p, 2, all, &made);
  printf("app kernels %d %u 0x%llx 0x%llx\n", err, made, ptr(all), ptr(all[0]));
  printRegistry("kernels");
  // Count of all[0]: 1 from the creation, 2 here, 1 and then 0 through the two releases. The
  // kernel k has its own handle and stays for the launches.
  printf("app retain-other %d\n", cl::retainKernel(all[0]));
  printf("app release-other %d\n", cl::releaseKernel(all[0]));
  cl::releaseKernel(all[0]);
  printRegistry("others-released");

  // Room for one 4-byte integer per work item. The kernel's highest index is 767 x 1,024 + 1,023 =
  // 786,431, the last element.
  cl_mem buffer = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 1024 * 768 * 4, nullptr, nullptr);
  cl_mem other = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 64, nullptr, nullptr);
  // The value of a memory argument is the handle itself, so its size is that of a cl_mem, not of
  // the buffer's contents.
  err = cl::setKernelArg(k, 0, sizeof buffer, &buffer);
  printf("app arg 0x%llx %d 0x%llx\n", ptr(buffer), err, ptr(&buffer));
  const cl_int addend = 3;
  cl::setKernelArg(k, 1, sizeof addend, &addend);
  char name[16] = {};
  err = cl::getKernelInfo(k, CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr);
  printf("app kernel-name %d %s\n", err, name);
  size_t group = 0;
  err = cl::getKernelWorkGroupInfo(k, s.device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
  printf("app work-group %d %zu\n", err, group);

  // The local size must divide the global one: 1,024 / 16 = 64 and 768 / 16 = 48, giving 3,072
  // groups of 256 items. The buffer size above and the factor 1,024 in the kernel depend on these
  // numbers.
  const size_t global[] = {1024, 768}, local[] = {16, 16};
  cl_event ran = nullptr;
  err = cl::enqueueNDRangeKernel(s.queue, k, 2, nullptr, global, local, 0, nullptr, &ran);
  printf("app ndrange %d 0x%llx 0x%llx 0x%llx 0x%llx\n", err, ptr(global), ptr(local), ptr(&ran), ptr(ran));
  // Runs the kernel with one work item, after the launch above has completed.
  err = cl::enqueueTask(s.queue, k, 1, &ran, nullptr);
  printf("app task %d 0x%llx\n", err, ptr(&ran));

  // The argument block: two memory-object slots and a number.
  std::unique_ptr<uint64_t[]> block(new uint64_t[3]);
  block[0] = reinterpret_cast<uintptr_t>(buffer);
  block[1] = reinterpret_cast<uintptr_t>(other);
  block[2] = 42;
  const cl_mem mems[] = {buffer, other};
  // Each slot points at a handle inside the block. The driver replaces these handles with memory
  // addresses in the block it passes to the function, so the slots must lie within the 24 bytes of
  // block.
  const void* slots[] = {&block[0], &block[1]};
  err = cl::enqueueNativeKernel(s.queue, nativeKernel, block.get(), 24, 2, mems, slots, 0, nullptr, nullptr);
  printf("app native %d 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx\n", err, ptr(reinterpret_cast<void*>(&nativeKernel)),
         ptr(block.get()), ptr(mems), ptr(slots), ptr(other));
  err = cl::enqueueMarker(s.queue, nullptr);
  printf("app marker %d\n", err);
  if (waitForEvents) {
    err = cl::enqueueWaitForEvents(s.queue, 1, &ran);
    printf("app wait %d\n", err);
  }
  printf("app barrier %d\n", cl::enqueueBarrier(s.queue));
  cl::finish(s.queue);
  printf("app unload %d\n", cl::unloadCompiler());
  cl::releaseEvent(ran);
  cl::releaseKernel(k);
  printRegistry("released");
  cl::releaseProgram(p);
  cl::releaseMemObject(buffer);
  cl::releaseMemObject(other);
  teardown(s);
  return 0;
}

// Program binaries: one null, one of 16 bytes; then without lengths.
int binaries() {
  const SSetup s = setup();
  std::unique_ptr<unsigned char[]> binary(new unsigned char[16]);
  for (int i = 0; i < 16; ++i) binary[i] = static_cast<unsigned char>(0xB0 + i);
  const cl_device_id devices[] = {s.device, s.device};
  const size_t lengths[] = {16, 8};
  const unsigned char* list[] = {binary.get(), nullptr};
  // Seeded with 5 so that entries the driver does not write stand out.
  cl_int status[2] = {5, 5};
  cl_int err = 1;
  cl_program p = cl::createProgramWithBinary(s.context, 2, devices, lengths, list, status, &err);
  printf("app binary 0x%llx %d 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx\n", ptr(p), err, ptr(devices), ptr(lengths),
         ptr(list), ptr(binary.get()), ptr(status), ptr(&err));
  cl_program bare = cl::createProgramWithBinary(s.context, 2, devices, nullptr, list, nullptr, nullptr);
  printf("app binary-bare 0x%llx\n", ptr(bare));
  teardown(s);
  return 0;
}

// Calls the stand-in is scripted to reject, each handing over less memory than its size says;
// under ASan a record that read the whole size would fail.
int rejected() {
  // Everything handed over sits in its own heap block, so that a read beyond it lands where ASan
  // notices. The driver must refuse each call, since one that carried them out would read too far
  // itself.
  const SSetup s = setup();
  cl_kernel k = cl::createKernel(nullptr, "add", nullptr);
  std::unique_ptr<cl_mem> value(new cl_mem(nullptr));
  // Claims 64 bytes where one handle exists. The native kernel below claims 4,096 of 24, the fill
  // pattern 64 of 4 and the program binary 4,096 of 16.
  cl_int err = cl::setKernelArg(k, 0, 64, value.get());
  printf("app arg %d 0x%llx\n", err, ptr(value.get()));
  std::unique_ptr<uint64_t[]> block(new uint64_t[3]());
  err = cl::enqueueNativeKernel(s.queue, nativeKernel, block.get(), 4096, 0, nullptr, nullptr, 0, nullptr, nullptr);
  printf("app native %d 0x%llx\n", err, ptr(block.get()));
  std::unique_ptr<cl_uint> fill(new cl_uint(0x01020304));
  err = cl::enqueueFillBuffer(s.queue, nullptr, fill.get(), 64, 0, 256, 0, nullptr, nullptr);
  printf("app fill %d 0x%llx\n", err, ptr(fill.get()));
  std::unique_ptr<unsigned char[]> binary(new unsigned char[16]());
  const unsigned char* list[] = {binary.get()};
  const size_t lengths[] = {4096};
  cl_program p = cl::createProgramWithBinary(s.context, 1, &s.device, lengths, list, nullptr, &err);
  printf("app binary 0x%llx %d 0x%llx 0x%llx\n", ptr(p), err, ptr(lengths), ptr(binary.get()));
  std::unique_ptr<unsigned char[]> pixels(new unsigned char[16]());
  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  // Zeroed first, because the mip level, sample and buffer fields not set below have to be 0 or
  // null.
  cl_image_desc desc = {};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = 64;
  desc.image_height = 32;
  // 32 rows of 512 bytes name 16,384 bytes, against the 16 in pixels.
  desc.image_row_pitch = 512;
  cl_mem image = cl::createImage(s.context, CL_MEM_COPY_HOST_PTR, &rgba, &desc, pixels.get(), &err);
  printf("app image 0x%llx %d 0x%llx\n", ptr(image), err, ptr(pixels.get()));
  teardown(s);
  return 0;
}

// The OpenCL 1.2 calls other than the look-ups. Runs on PoCL and on the stand-in.
int opencl12() {
  const SSetup s = setup();
  cl_int err = 1;
  // One property with one value, then the closing zero: three elements.
  const cl_device_partition_property equally[] = {CL_DEVICE_PARTITION_EQUALLY, 4, 0};
  // The counts 2 and 3 end with a zero of their own, and a further zero closes the property list,
  // so five elements must be recorded. Stopping at the first zero would lose the last one.
  const cl_device_partition_property counts[] = {CL_DEVICE_PARTITION_BY_COUNTS, 2, 3, 0, 0};
  const cl_device_partition_property none[] = {CL_DEVICE_PARTITION_BY_COUNTS, 0, 0};
  // Counted by pairs this list would end one element early.
  const cl_device_partition_property odd[] = {CL_DEVICE_PARTITION_BY_COUNTS, 2, 0, 0};
  const cl_device_partition_property* lists[] = {equally, counts, none, odd};
  for (int i = 0; i < 4; ++i) {
    cl_device_id out[2] = {};
    cl_uint n = 0;
    err = cl::createSubDevices(s.device, lists[i], 2, out, &n);
    printf("app sub-%d %d 0x%llx 0x%llx 0x%llx\n", i, err, ptr(lists[i]), ptr(out), ptr(&n));
    // Runs just when the creation succeeded, and stops at the two places of out whatever n says.
    for (cl_uint d = 0; err == CL_SUCCESS && d < n && d < 2; ++d) cl::releaseDevice(out[d]);
  }
  printf("app retain-device %d\n", cl::retainDevice(s.device));
  printf("app release-device %d\n", cl::releaseDevice(s.device));

  // Images: 2D packed and pitched, a 2D array of three layers, 1D buffers, a type outside the
  // table; the host memory exactly as large as the largest.
  std::unique_ptr<unsigned char[]> pixels(new unsigned char[24576]);
  for (size_t i = 0; i < 24576; ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  cl_mem backing = cl::createBuffer(s.context, CL_MEM_READ_WRITE, 4096, nullptr, nullptr);
  struct {
    cl_mem_object_type type;
    size_t width, height, arraySize, rowPitch;
    cl_mem buffer;
  } const images[] = {
      {CL_MEM_OBJECT_IMAGE2D, 64, 32, 0, 0, nullptr},          {CL_MEM_OBJECT_IMAGE2D, 64, 32, 0, 512, nullptr},
      {CL_MEM_OBJECT_IMAGE2D_ARRAY, 64, 32, 3, 0, nullptr},    {CL_MEM_OBJECT_IMAGE1D_BUFFER, 256, 0, 0, 0, backing},
      {CL_MEM_OBJECT_IMAGE1D_BUFFER, 256, 0, 0, 2048, backing}, {CL_MEM_OBJECT_BUFFER, 64, 32, 0, 0, nullptr},
  };
  for (size_t i = 0; i < sizeof images / sizeof images[0]; ++i) {
    cl_image_desc desc = {};
    desc.image_type = images[i].type;
    desc.image_width = images[i].width;
    desc.image_height = images[i].height;
    desc.image_depth = 1;
    desc.image_array_size = images[i].arraySize;
    desc.image_row_pitch = images[i].rowPitch;
    desc.buffer = images[i].buffer;
    // An image over a buffer takes its texels from that buffer, so the copy flag is left out,
    // although the host pointer is still passed. A recorder has to go by the flag, not by the
    // pointer, when it decides whether to store pixels.
    const cl_mem_flags flags = images[i].buffer ? CL_MEM_READ_WRITE : CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
    cl_mem image = cl::createImage(s.context, flags, &rgba, &desc, pixels.get(), &err);
    printf("app image-%zu 0x%llx %d 0x%llx 0x%llx\n", i, ptr(image), err, ptr(pixels.get()), ptr(&err));
    // The driver may refuse an entry, such as the one whose type is not an image, and there is
    // then no handle to release.
    if (image) cl::releaseMemObject(image);
  }

  const char* source[] = {kKernelSource};
  cl_program p = cl::createProgramWithSource(s.context, 1, source, nullptr, nullptr);
  // Header names of 3 and 7 characters; the compile of this source needs neither.
  const char* names[] = {"a.h", "b/cd.hh"};
  const char* headerSource[] = {"\n"};
  cl_program header = cl::createProgramWithSource(s.context, 1, headerSource, nullptr, nullptr);
  // Same header program under both names, so the two arrays have equal length while the recorded
  // names differ.
  const cl_program headers[] = {header, header};
  err = cl::compileProgram(p, 1, &s.device, "", 2, headers, names, nullptr, nullptr);
  printf("app compile %d 0x%llx 0x%llx 0x%llx 0x%llx\n", err, ptr(headers), ptr(names), ptr(names[0]), ptr(names[1]));
  // Links the compiled program p into a new one. With a null callback the link is complete on
  // return, and the kernel below is created from its result.
  cl_program linked = cl::linkProgram(s.context, 1, &s.device, nullptr, 1, &p, nullptr, nullptr, &err);
  printf("app link 0x%llx %d\n", ptr(linked), err);
  cl_program builtIn = cl::createProgramWithBuiltInKernels(s.context, 1, &s.device, "none", &err);
  printf("app built-in 0x%llx %d\n", ptr(builtIn), err);
  cl_kernel k = cl::createKernel(linked, "add", &err);
  cl_kernel_arg_address_qualifier qualifier = 0;
  err = cl::getKernelArgInfo(k, 0, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof qualifier, &qualifier, nullptr);
  printf("app arg-info %d %u\n", err, qualifier);
  cl_platform_id platform = nullptr;
  cl::getPlatformIDs(1, &platform, nullptr);
  printf("app unload-platform %d 0x%llx\n", cl::unloadPlatformCompiler(platform), ptr(platform));

  std::unique_ptr<cl_uint> fill(new cl_uint(0xA1B2C3D4));
  cl_event filled = nullptr;
  // 4,096 is a multiple of the 4-byte pattern, as the call requires, so the pattern is repeated
  // 1,024 times.
  err = cl::enqueueFillBuffer(s.queue, backing, fill.get(), 4, 0, 4096, 0, nullptr, &filled);
  printf("app fill %d 0x%llx 0x%llx 0x%llx\n", err, ptr(fill.get()), ptr(&filled), ptr(filled));
  cl_image_desc desc = {};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = 16;
  desc.image_height = 16;
  cl_mem image = cl::createImage(s.context, CL_MEM_READ_WRITE, &rgba, &desc, nullptr, &err);
  const cl_uint color[4] = {1, 2, 3, 4};
  const size_t origin[3] = {0, 0, 0}, region[3] = {8, 4, 1};
  // The colour is four unsigned integers, as fits the unsigned format of the image, and not texels
  // already packed into 4 bytes. The fill waits for the buffer fill's event.
  err = cl::enqueueFillImage(s.queue, image, color, origin, region, 1, &filled, nullptr);
  printf("app fill-image %d 0x%llx 0x%llx 0x%llx\n", err, ptr(color), ptr(origin), ptr(region));
  const cl_mem moved[] = {backing};
  err = cl::enqueueMigrateMemObjects(s.queue, 1, moved, CL_MIGRATE_MEM_OBJECT_HOST, 0, nullptr, nullptr);
  printf("app migrate %d 0x%llx\n", err, ptr(moved));
  cl_event marker = nullptr;
  err = cl::enqueueMarkerWithWaitList(s.queue, 1, &filled, &marker);
  printf("app marker %d 0x%llx\n", err, ptr(&marker));
  // With no events listed, the barrier waits for everything enqueued before it.
  err = cl::enqueueBarrierWithWaitList(s.queue, 0, nullptr, nullptr);
  printf("app barrier %d\n", err);
  cl::finish(s.queue);
  teardown(s);
  return 0;
}

// Both look-ups for an interop name, a name the layer does not wrap and an unknown one: the
// returned address and the symbol dladdr gives it.
void lookUp(cl_platform_id platform, const char* name, const char* key) {
  // The two look-ups are separate entry points and are printed separately, so that a difference
  // between them shows.
  void* plain = cl::getExtensionFunctionAddress(name);
  void* forPlatform = cl::getExtensionFunctionAddressForPlatform(platform, name);
  for (int which = 0; which < 2; ++which) {
    void* address = which ? forPlatform : plain;
    Dl_info info = {};
    // Falls back to "-" when the address is null, when dladdr does not know it or when no symbol
    // name belongs to it. The order of the tests matters, as info is filled by the call in the
    // middle.
    const char* symbol = address && dladdr(address, &info) && info.dli_sname ? info.dli_sname : "-";
    int status = 1;
    // The demangler allocates its result with malloc, hence free as the deleter. A plain C name or
    // "-" cannot be demangled, which leaves status non-zero, and the symbol is then printed as it
    // is.
    std::unique_ptr<char, decltype(&free)> readable(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &free);
    printf("app %s%s 0x%llx %s\n", key, which ? "-platform" : "", ptr(address),
           status == 0 ? readable.get() : symbol);
  }
}

int lookups() {
  cl_platform_id platform = nullptr;
  cl::getPlatformIDs(1, &platform, nullptr);
  lookUp(platform, "clCreateFromEGLImageKHR", "egl-image");
  lookUp(platform, "clCreateFromGLBuffer", "gl-buffer");
  lookUp(platform, "clNoSuchFunction", "unknown");
  return 0;
}

// Every interop call on the stand-in, the six KHR calls through the addresses the look-ups
// returned.
int interop() {
  // The GL names, displays, images and syncs passed below are made-up numbers with no GL or EGL
  // context behind them, so this needs a driver that does not look at them.
  const SSetup s = setup();
  cl_platform_id platform = nullptr;
  cl::getPlatformIDs(1, &platform, nullptr);
  cl_int err = 1;
  cl_mem fromBuffer = cl::createFromGLBuffer(s.context, CL_MEM_READ_WRITE, 7, &err);
  printf("app gl-buffer 0x%llx %d 0x%llx\n", ptr(fromBuffer), err, ptr(&err));
  cl::createFromGLTexture2D(s.context, CL_MEM_READ_ONLY, GL_TEXTURE_2D, -1, 9, &err);
  // Passes null for the error code, unlike the calls around it.
  cl::createFromGLTexture3D(s.context, CL_MEM_READ_ONLY, 0x806F, 2, 10, nullptr);
  cl::createFromGLRenderbuffer(s.context, CL_MEM_WRITE_ONLY, 11, &err);
  cl_gl_object_type type = 0;
  cl_GLuint name = 0;
  err = cl::getGLObjectInfo(fromBuffer, &type, &name);
  printf("app gl-object %d 0x%llx 0x%llx\n", err, ptr(&type), ptr(&name));
  cl_GLenum target = 0;
  size_t size = 0;
  err = cl::getGLTextureInfo(fromBuffer, CL_GL_TEXTURE_TARGET, sizeof target, &target, &size);
  printf("app gl-texture %d 0x%llx 0x%llx\n", err, ptr(&target), ptr(&size));
  const cl_mem objects[] = {fromBuffer};
  cl_event acquired = nullptr;
  err = cl::enqueueAcquireGLObjects(s.queue, 1, objects, 0, nullptr, nullptr);
  err = cl::enqueueReleaseGLObjects(s.queue, 1, objects, 0, nullptr, &acquired);
  printf("app gl-objects 0x%llx 0x%llx\n", ptr(objects), ptr(&acquired));
  cl::createFromGLTexture(s.context, CL_MEM_READ_ONLY, GL_TEXTURE_2D, -1, 9, &err);

  using GetContextInfo = decltype(&::clGetGLContextInfoKHR);
  using FromGLsync = decltype(&::clCreateEventFromGLsyncKHR);
  using FromImage = decltype(&::clCreateFromEGLImageKHR);
  using AcquireEGL = decltype(&::clEnqueueAcquireEGLObjectsKHR);
  using ReleaseEGL = decltype(&::clEnqueueReleaseEGLObjectsKHR);
  using FromEGLSync = decltype(&::clCreateEventFromEGLSyncKHR);
  // Most addresses come through this platform look-up and one through the plain look-up, so
  // results of both get called. They are called without a null check, so the driver has to offer
  // all six functions.
  auto look = [&](const char* n) { return cl::getExtensionFunctionAddressForPlatform(platform, n); };
  auto contextInfo = reinterpret_cast<GetContextInfo>(look("clGetGLContextInfoKHR"));
  auto glSync = reinterpret_cast<FromGLsync>(cl::getExtensionFunctionAddress("clCreateEventFromGLsyncKHR"));
  auto fromImage = reinterpret_cast<FromImage>(look("clCreateFromEGLImageKHR"));
  auto acquire = reinterpret_cast<AcquireEGL>(look("clEnqueueAcquireEGLObjectsKHR"));
  auto release = reinterpret_cast<ReleaseEGL>(look("clEnqueueReleaseEGLObjectsKHR"));
  auto eglSync = reinterpret_cast<FromEGLSync>(look("clCreateEventFromEGLSyncKHR"));
  // Two pairs and the closing zero, five elements in all.
  const cl_context_properties pairs[] = {CL_GL_CONTEXT_KHR, 0x51, CL_EGL_DISPLAY_KHR, 0x52, 0};
  cl_device_id device = nullptr;
  err = contextInfo(pairs, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof device, &device, nullptr);
  printf("app context-info %d 0x%llx 0x%llx\n", err, ptr(pairs), ptr(&device));
  glSync(s.context, reinterpret_cast<cl_GLsync>(0x61), &err);
  const cl_egl_image_properties_khr empty[] = {0};
  fromImage(s.context, reinterpret_cast<CLeglDisplayKHR>(0x71), reinterpret_cast<CLeglImageKHR>(0x72),
            CL_MEM_READ_ONLY, empty, &err);
  // Repeats the call with a null property list and no error address, against the empty but
  // non-null list above.
  fromImage(s.context, reinterpret_cast<CLeglDisplayKHR>(0x71), reinterpret_cast<CLeglImageKHR>(0x72),
            CL_MEM_READ_ONLY, nullptr, nullptr);
  printf("app egl-image 0x%llx 0x%llx\n", ptr(empty), ptr(&err));
  acquire(s.queue, 1, objects, 0, nullptr, nullptr);
  release(s.queue, 1, objects, 0, nullptr, &acquired);
  eglSync(s.context, reinterpret_cast<CLeglSyncKHR>(0x81), reinterpret_cast<CLeglDisplayKHR>(0x71), &err);
  teardown(s);
  return 0;
}

// A KHR call before any look-up, and a GL sharing call the driver may lack.
int unlooked() {
  // Depends on no look-up having been made earlier in the process, which holds because each run
  // executes one scenario.
  const SSetup s = setup();
  cl_int err = 1;
  cl_mem image = cl::createFromEGLImageKHR(s.context, nullptr, nullptr, CL_MEM_READ_ONLY, nullptr, &err);
  printf("app egl-image 0x%llx %d\n", ptr(image), err);
  printf("app acquire %d\n", cl::enqueueAcquireEGLObjectsKHR(s.queue, 0, nullptr, 0, nullptr, nullptr));
  // Set back to 1 so that the next line shows whether this call wrote its own error code.
  err = 1;
  cl_mem buffer = cl::createFromGLBuffer(s.context, CL_MEM_READ_WRITE, 7, &err);
  printf("app gl-buffer 0x%llx %d\n", ptr(buffer), err);
  teardown(s);
  return 0;
}

}  // namespace

// Runs the scenario named by the first argument. Exit code 0 means it ran through, 2 a missing or
// unknown name, and 3 a scenario that could not get what it needed.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Unbuffered, so lines printed before an abort or a crash in a driver still reach the test.
  setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string scenario = argv[1];
  int rc = 2;
  // The names are all different, so at most one of these tests matches, and rc keeps its 2 when
  // none does.
  if (scenario == "platform") rc = platform();
  if (scenario == "context") rc = context();
  if (scenario == "event") rc = event();
  if (scenario == "nohost") rc = nohost();
  if (scenario == "threads") rc = threads();
  if (scenario == "swap") rc = swap(false);
  if (scenario == "memory") rc = memory();
  if (scenario == "badcreate") rc = badcreate();
  if (scenario == "transfer") rc = transfer();
  if (scenario == "badwrite") rc = badwrite();
  if (scenario == "bigwrite") rc = bigwrite();
  if (scenario == "map") rc = map();
  if (scenario == "mapimage") rc = mapimage();
  if (scenario == "mapagain") rc = mapagain();
  if (scenario == "mapwindow") rc = swap(true);
  if (scenario == "mapthreads") rc = mapthreads();
  if (scenario == "program") rc = program(true);
  if (scenario == "program-nowait") rc = program(false);
  if (scenario == "binaries") rc = binaries();
  if (scenario == "rejected") rc = rejected();
  if (scenario == "opencl12") rc = opencl12();
  if (scenario == "lookups") rc = lookups();
  if (scenario == "interop") rc = interop();
  if (scenario == "unlooked") rc = unlooked();
  // Printed last and on success alone, so a test can tell a complete run from one that stopped
  // early.
  if (rc == 0) printf("app done 1\n");
  return rc;
}
