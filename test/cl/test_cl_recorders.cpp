// The OpenCL recorders: the object registry and the size functions in-process, the record items
// of every payload kind against a block of the test's own, and the platform, device, context,
// queue and event recorders and the platform records in a child process (cl_record_probe)
// recording the stand-in OpenCL driver. Expected payloads are written out here from the record
// layouts, never derived from the list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ClProbeRun.h"
#include "test/fakes/opencl/FakeOpenCL.h"
#include "trace/cl/ClRecorderFrame.h"
#include "trace/cl/ClSizes.h"
#include "trace/cl/ClState.h"

using clprobe::describe;
using clprobe::SRun;
using clprobe::text;
using moxtest::TraceRecord;
using moxtest::Payload;
using moxtest::nth;

namespace {

// Turns a small integer into an opaque OpenCL handle type. The registry tests use such handles
// purely as keys and compare their values, so no object has to exist behind them.
template <class T>
T h(uintptr_t v) {
  return reinterpret_cast<T>(v);
}

// ---- Registry --------------------------------------------------------------------------------

TEST(ClRegistry, ContextLifeAndPropertyCopies) {
  // The count is traced from creation at 1: the retain makes 2, the first release 1, and the
  // second takes it to 0, which erases the entry instead of leaving it with a zero count.
  ClState s;
  const cl_context c = h<cl_context>(0x10);
  const cl_device_id devices[] = {h<cl_device_id>(0x21), h<cl_device_id>(0x22)};
  // The 77 lies past the terminator and must not be copied. The copy keeps the terminating 0, so
  // three elements are expected: the key, its value and the 0.
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, 0x5, 0, 77};
  s.CreateContext(c, props, 2, devices);
  ASSERT_EQ(1u, s.contexts().count(c));
  const ClState::ClContextDefinition& def = s.contexts().at(c);
  EXPECT_EQ((std::vector<cl_context_properties>{CL_CONTEXT_PLATFORM, 0x5, 0}), def.properties);
  EXPECT_EQ(2u, def.deviceCount);
  EXPECT_EQ(std::vector<cl_device_id>(devices, devices + 2), def.devices);
  EXPECT_EQ(1u, def.referenceCount);
  s.RetainContext(c);
  EXPECT_EQ(2u, s.contexts().at(c).referenceCount);
  s.ReleaseContext(c);
  EXPECT_EQ(1u, s.contexts().at(c).referenceCount);
  s.ReleaseContext(c);
  EXPECT_EQ(0u, s.contexts().count(c));

  // The copy ends at the first zero element, whatever follows.
  const cl_context_properties sync[] = {CL_CONTEXT_INTEROP_USER_SYNC, CL_FALSE, 0};
  // The same handle value is registered again after its entry was erased, as a driver may reuse an
  // address. The new entry must start from what this creator supplies.
  s.CreateContextFromType(c, sync, CL_DEVICE_TYPE_GPU);
  // CL_FALSE is itself 0, so the property's value ends the copy: the key and that zero make 2
  // elements, although the array has 3. A copy that stepped through key and value pairs would give
  // 3 here.
  EXPECT_EQ(2u, s.contexts().at(c).properties.size());
  EXPECT_EQ(CL_DEVICE_TYPE_GPU, s.contexts().at(c).deviceType);
  // A creator of the other kind overwrites only what it supplies.
  s.CreateContext(c, nullptr, 0, nullptr);
  // CreateContext supplies properties and devices, so a null list clears hasProperties and the
  // count becomes 0. It knows no device type, so the GPU value from CreateContextFromType stays.
  EXPECT_FALSE(s.contexts().at(c).hasProperties);
  EXPECT_EQ(CL_DEVICE_TYPE_GPU, s.contexts().at(c).deviceType);
  EXPECT_EQ(0u, s.contexts().at(c).deviceCount);
}

// Covers what the entries of different object kinds owe each other, which is nothing: a queue
// holds its context as a plain handle value, and retains or releases act on the entry of the
// handle named.
TEST(ClRegistry, QueuesSamplersKernelsAndUnknownHandles) {
  ClState s;
  const cl_context c = h<cl_context>(0x10);
  const cl_command_queue q = h<cl_command_queue>(0x30);
  s.CreateContext(c, nullptr, 0, nullptr);
  s.CreateCommandQueue(q, c, h<cl_device_id>(0x21), CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE);
  // Each call changes only the bits named in its mask. The queue starts with out-of-order, bit
  // value 1; enabling profiling, bit value 2, gives 3; clearing out-of-order leaves 2.
  s.SetCommandQueueProperties(q, CL_QUEUE_PROFILING_ENABLE, CL_TRUE);
  s.SetCommandQueueProperties(q, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, CL_FALSE);
  EXPECT_EQ(CL_QUEUE_PROFILING_ENABLE, s.commandQueues().at(q).properties);
  // Releasing the context erases nothing else.
  s.ReleaseContext(c);
  EXPECT_EQ(0u, s.contexts().size());
  ASSERT_EQ(1u, s.commandQueues().count(q));
  EXPECT_EQ(c, s.commandQueues().at(q).context);

  // Release of a handle never seen wraps its new entry's count; a retain of one starts at 1.
  const cl_kernel k = h<cl_kernel>(0x40);
  s.ReleaseKernel(k);
  // The entry is made with a count of 0 and then decremented, so the unsigned 32-bit count becomes
  // 4294967295. As that is not 0, the entry is kept rather than erased.
  EXPECT_EQ(4294967295u, s.kernels().at(k).referenceCount);
  s.RetainSampler(h<cl_sampler>(0x50));
  EXPECT_EQ(1u, s.samplers().at(h<cl_sampler>(0x50)).referenceCount);
  // A retain carries nothing but the handle, so the other fields of the entry it makes keep their
  // empty values.
  EXPECT_EQ(nullptr, s.samplers().at(h<cl_sampler>(0x50)).context);

  s.CreateSampler(h<cl_sampler>(0x51), c, CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR);
  const ClState::ClSamplerDefinition& sampler = s.samplers().at(h<cl_sampler>(0x51));
  EXPECT_EQ(CL_TRUE, sampler.normalizedCoords);
  EXPECT_EQ(static_cast<cl_addressing_mode>(CL_ADDRESS_CLAMP), sampler.addressingMode);
  EXPECT_EQ(static_cast<cl_filter_mode>(CL_FILTER_LINEAR), sampler.filterMode);
  // A retain followed by a release brings the count from 1 to 2 and back to 1. The entry must
  // survive that with its program handle intact.
  s.CreateKernel(h<cl_kernel>(0x41), h<cl_program>(0x60), "add");
  s.RetainKernel(h<cl_kernel>(0x41));
  s.ReleaseKernel(h<cl_kernel>(0x41));
  EXPECT_EQ(h<cl_program>(0x60), s.kernels().at(h<cl_kernel>(0x41)).program);
  EXPECT_EQ(1u, s.kernels().at(h<cl_kernel>(0x41)).referenceCount);
}

// Mapped regions are looked up by their exact start address. Mapping the same address again
// replaces the size, so 128 is expected and not 64 or 192, and an address one byte into the region
// finds nothing and gives 0.
TEST(ClRegistry, MappedRegions) {
  ClState s;
  char memory[8];
  s.MapBuffer(memory, h<cl_mem>(0x70), 64);
  s.MapBuffer(memory, h<cl_mem>(0x70), 128);
  EXPECT_EQ(128u, s.GetMappedBufferSize(memory));
  EXPECT_EQ(0u, s.GetMappedBufferSize(memory + 1));
  s.UnmapBuffer(memory);
  EXPECT_EQ(0u, s.GetMappedBufferSize(memory));
  // A second unmap of the same address must be harmless. The empty map afterwards also shows that
  // the lookups of unmapped addresses above left no entries behind.
  s.UnmapBuffer(memory);
  EXPECT_TRUE(s.mappedBuffers().empty());
}

// ---- Size functions --------------------------------------------------------------------------

TEST(ClSizes, RectanglesWithPitchDefaults) {
  // A row pitch of 0 means the region's width, 16, and a slice pitch of 0 means row pitch times
  // rows, 16 * 3 = 48. The start is then 1 * 48 + 2 * 16 + 4 = 84. The size counts up to the last
  // byte touched: 1 * 48 + 2 * 16 + 16 = 96. The end is their sum, 180.
  const size_t origin[] = {4, 2, 1}, region[] = {16, 3, 2};
  EXPECT_EQ(84u, GetRectStartOffset(origin, region, 0, 0));
  EXPECT_EQ(96u, GetRectSize(region, 0, 0));
  EXPECT_EQ(180u, GetRectEndOffset(origin, region, 0, 0));
  // With a row pitch of 32 the default slice pitch grows to 32 * 3 = 96. The start becomes 96 + 64
  // + 4 = 164, and the size 96 + 64 + 16 = 176, since the last row counts only its 16 bytes and
  // not its full pitch.
  EXPECT_EQ(164u, GetRectStartOffset(origin, region, 32, 0));
  EXPECT_EQ(176u, GetRectSize(region, 32, 0));
  EXPECT_EQ(340u, GetRectEndOffset(origin, region, 32, 0));
  const size_t line[] = {8, 1, 1};
  // Pitches are multiplied by the number of rows or slices less one. For a single row in a single
  // slice both factors are 0, so even large pitches add nothing to the 8 bytes.
  EXPECT_EQ(8u, GetRectSize(line, 1000, 99999));
}

// The first argument is the element size. A zero row pitch becomes element size times width, 4 *
// 10 = 40, and a zero slice pitch becomes row pitch times height, 40 * 5 = 200. Unlike the
// rectangle sizes, the last row or slice counts with its full pitch, so three slices of 1000 give
// 3000.
TEST(ClSizes, Images) {
  EXPECT_EQ(200u, GetImage3DSize(4, 10, 5, 1, 0, 0));
  EXPECT_EQ(320u, GetImage3DSize(4, 10, 5, 1, 64, 0));
  EXPECT_EQ(3000u, GetImage3DSize(4, 10, 5, 3, 0, 1000));
  EXPECT_EQ(40u, GetImage1DSize(4, 10, 0));
  EXPECT_EQ(48u, GetImage1DSize(4, 10, 48));
  EXPECT_EQ(120u, GetImage1DArraySize(4, 10, 0, 0, 3));
  // A given slice pitch replaces the computed row size as the distance between array layers: 3 *
  // 100 = 300, against 3 * 40 = 120 above.
  EXPECT_EQ(300u, GetImage1DArraySize(4, 10, 0, 100, 3));
  EXPECT_EQ(40u * 5 * 3, GetImage2DArraySize(4, 10, 5, 0, 0, 3));
  EXPECT_EQ(64u * 5 * 3, GetImage2DArraySize(4, 10, 5, 64, 0, 3));
  // With a slice pitch given, width and height no longer matter. The huge dimensions would show up
  // in the result if they were still multiplied in.
  EXPECT_EQ(500u * 3, GetImage2DArraySize(4, 1u << 30, 1u << 30, 0, 500, 3));
  // Wraps modulo 2^64.
  EXPECT_EQ(0u, GetImage2DSize(1ull << 32, 1ull << 32, 1, 0));
}

// ---- Record items ------------------------------------------------------------------------------

// A record block of the test's own: values and referenced bytes in order, and which referenced
// blocks are compressible.
struct SBlock {
  // Holds the whole record as one byte stream, with nothing between the items. A single wrong
  // length therefore shifts everything after it and makes the comparison fail.
  std::vector<uint8_t> bytes;
  // One flag for each AppendData call, in call order. Bytes added through AppendValue alone leave
  // no flag, so an index here is not an index of record items.
  std::vector<bool> compress;
  void AppendValue(unsigned len, const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + len);
  }
  void AppendData(unsigned len, const void* p, bool c) {
    AppendValue(len, p);
    compress.push_back(c);
  }
};

// Gives a pointer the 64-bit form it has in a record, so that expected payloads can name the
// test's own variables.
uint64_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The calls on r and the lines that build e run in the same order, because both describe one byte
// stream. A new item kind needs its call and its expected bytes at the same place in both lists.
TEST(ClRecordItems, EveryKindInTheDataForm) {
  SBlock b;
  // The first flag selects the data form, in which the referenced bytes follow their pointer. The
  // second marks a call as rejected, which empties some of the inputs.
  ClFrame::CClItems<SBlock> r(b, true, false);
  const cl_event events[] = {h<cl_event>(1), h<cl_event>(2)};
  const cl_int statuses[] = {-1, 0, 5};
  const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, 9, 0};
  const cl_context_properties empty[] = {0};
  const char query[] = "abcdef";
  const cl_uint outValue = 7;
  const cl_buffer_region region = {16, 32};
  const char* texts[] = {"kernel void f(){}", "abcdefgh"};
  const size_t lengths[] = {0, 5};
  // Exceeds 32 bits by design: (2^32 + 1) modulo 2^32 is 1. Just one event may be read, as the
  // array has only two.
  const size_t wideCount = (1ull << 32) + 1;

  r.count(events, 2);
  r.count(statuses, 3);
  r.count(static_cast<const cl_event*>(nullptr), 3);
  r.count(events, wideCount);  // counts are 32 bits: one element
  r.props(props);
  r.props(empty);
  r.props(nullptr);
  r.sized(query, 3);
  r.sized(nullptr, 64);
  r.out(&outValue);
  r.out(static_cast<const size_t*>(nullptr));
  r.fixed(&region, sizeof region);
  r.str("options");
  r.str(nullptr);
  r.strs(texts, 2, lengths);
  r.strs(texts, 2, nullptr);
  r.client(query, 4);
  r.input(query, 2);

  Payload e;
  e.v(addr(events)).v<uint32_t>(2).v(events[0]).v(events[1]);
  e.v(addr(statuses)).v<uint32_t>(3).v<int32_t>(-1).v<int32_t>(0).v<int32_t>(5);
  // A null array is written with a count of 0 although 3 was passed, so a reader never expects
  // elements that are not there. The null property list and the null sized block below follow the
  // same rule.
  e.v<uint64_t>(0).v<uint32_t>(0);
  e.v(addr(events)).v<uint32_t>(1).v(events[0]);
  e.v(addr(props)).v<uint32_t>(3).v<int64_t>(CL_CONTEXT_PLATFORM).v<int64_t>(9).v<int64_t>(0);
  // A list holding only its terminator still has one element. This keeps it distinct from a null
  // list, whose count is 0.
  e.v(addr(empty)).v<uint32_t>(1).v<int64_t>(0);
  e.v<uint64_t>(0).v<uint32_t>(0);
  e.v(addr(query)).v<uint32_t>(3).text("abc");
  e.v<uint64_t>(0).v<uint32_t>(0);
  // An out value has no length word: its size follows from its type. A null out is therefore the
  // zero pointer alone, without the count of 0 that a null array gets.
  e.v(addr(&outValue)).v<uint32_t>(7);
  e.v<uint64_t>(0);
  // A fixed-size block likewise goes without a length word. The 16 bytes of the region, origin 16
  // and size 32, follow the pointer directly.
  e.v(addr(&region)).v<uint64_t>(16).v<uint64_t>(32);
  // The literal passed to str has no name here, so its address is matched as a wildcard. The
  // length 7 leaves out the terminator, unlike the texts in a string array with zero lengths.
  e.anyPointer().v<uint32_t>(7).text("options");
  e.v<uint64_t>(0).v<uint32_t>(0);
  // Given lengths win; a zero length means the text and its terminator.
  e.v(addr(texts)).v<uint32_t>(2);
  // The first text has 17 characters, and its length of 0 makes that 18 with the terminator. The
  // second is cut to the given 5 bytes and gets no terminator. Without a length array, its 8
  // characters become 9 bytes.
  e.v(addr(texts[0])).v<uint32_t>(18).raw(texts[0], 18).v(addr(texts[1])).v<uint32_t>(5).text("abcde");
  e.v(addr(texts)).v<uint32_t>(2);
  e.v(addr(texts[0])).v<uint32_t>(18).raw(texts[0], 18).v(addr(texts[1])).v<uint32_t>(9).raw(texts[1], 9);
  e.v(addr(query)).v<uint32_t>(4).text("abcd");
  e.v(addr(query)).v<uint32_t>(2).text("ab");
  TraceRecord rec;
  rec.payload = b.bytes;
  EXPECT_TRUE(e.matches(&rec));
  // Only client memory is compressible.
  ASSERT_FALSE(b.compress.empty());
  // The client block was written last but one, before the input block. Only index size - 2 may
  // therefore be true. Adding items after these two calls would move that index.
  for (size_t i = 0; i < b.compress.size(); ++i) EXPECT_EQ(i + 2 == b.compress.size(), b.compress[i]) << i;
}

// Two blocks with fresh writers, because the form and the rejection are fixed when the writer is
// constructed.
TEST(ClRecordItems, PlainFormAndRejectedInputs) {
  const char data[] = "0123456789";
  const cl_uint n = 4;
  {
    // The plain form: every pointer as its value.
    SBlock b;
    ClFrame::CClItems<SBlock> r(b, false, false);
    r.count(&n, 1);
    r.props(nullptr);
    r.client(data, 10);
    r.str(data);
    // Plain values are written in the width of their own type: cl_uint takes 4 bytes, size_t and
    // the cl_device_type bit field 8 each. This is why the expected 3 is a uint32_t while 4 and 2
    // are uint64_t.
    r.value(static_cast<cl_uint>(3));
    r.value(static_cast<size_t>(4));
    r.value(static_cast<cl_device_type>(CL_DEVICE_TYPE_CPU));
    Payload e;
    e.v(addr(&n)).v<uint64_t>(0).v(addr(data)).v(addr(data)).v<uint32_t>(3).v<uint64_t>(4).v<uint64_t>(2);
    TraceRecord rec;
    rec.payload = b.bytes;
    EXPECT_TRUE(e.matches(&rec));
  }
  {
    // A rejected call: the application's sized inputs are empty, arrays and outs as always.
    SBlock b;
    ClFrame::CClItems<SBlock> r(b, true, true);
    // The claimed size of 1 MiB is far beyond the 11 bytes of data. Reading it would run off the
    // array, so in a rejected call the client and input items must write the pointer and a size of
    // 0 without touching the memory.
    r.client(data, 1u << 20);
    r.input(data, 1u << 20);
    // Blocks written through sized keep their bytes even in a rejected call, so the size passed
    // here has to be one that data really covers.
    r.sized(data, 3);
    r.count(&n, 1);
    Payload e;
    e.v(addr(data)).v<uint32_t>(0).v(addr(data)).v<uint32_t>(0).v(addr(data)).v<uint32_t>(3).text("012");
    e.v(addr(&n)).v<uint32_t>(1).v<uint32_t>(4);
    TraceRecord rec;
    rec.payload = b.bytes;
    EXPECT_TRUE(e.matches(&rec));
  }
}

// ---- Recorders through the probe ----------------------------------------------------------------

constexpr uintptr_t kPlatform0 = moxfake_cl::handle(moxfake_cl::kPlatform, 1);
constexpr uintptr_t kPlatform1 = moxfake_cl::handle(moxfake_cl::kPlatform, 2);
constexpr uintptr_t kDevice0 = moxfake_cl::handle(moxfake_cl::kDevice, 1);
constexpr uintptr_t kDevice1 = moxfake_cl::handle(moxfake_cl::kDevice, 2);
constexpr uint64_t kGpu = CL_DEVICE_TYPE_GPU;

uintptr_t context(unsigned serial) { return moxfake_cl::handle(moxfake_cl::kContext, serial); }
uintptr_t event(unsigned serial) { return moxfake_cl::handle(moxfake_cl::kEvent, serial); }
constexpr uintptr_t kQueue = moxfake_cl::handle(moxfake_cl::kQueue, 1);


// Before the recorded frames: the registry is kept, nothing is saved.
const char* const kTracked = R"("StartFrame": 5, "EndFrame": 10)";

// The probe on the stand-in driver.
SRun runProbe(const std::string& scenario, const std::string& tracing, const std::string& driverScenario = "",
              const std::string& driver = MOXFAKE_OPENCL, const std::string& sections = "") {
  return clprobe::runProbe(scenario, tracing, driverScenario, driver, sections);
}

// Record 6000 of the stand-in's platform `index` with the given devices (index, type).
Payload platformRecord(unsigned index, const std::vector<unsigned>& devices, bool emptyText = false) {
  // Writes the platform's handle, vendor and name, then the device count and, for each device, its
  // handle, vendor, name and type. Device indices run on across platforms: with two devices each,
  // platform 0 has devices 0 and 1, and platform 1 has 2 and 3.
  Payload p;
  p.v<uint64_t>(moxfake_cl::handle(moxfake_cl::kPlatform, index + 1));
  text(p, emptyText ? "" : "MOX stand-in vendor");
  text(p, emptyText ? "" : "MOX stand-in platform " + std::to_string(index));
  p.v(static_cast<uint32_t>(devices.size()));
  for (unsigned d : devices) {
    p.v<uint64_t>(moxfake_cl::handle(moxfake_cl::kDevice, d + 1));
    text(p, emptyText ? "" : "MOX stand-in vendor");
    text(p, emptyText ? "" : "MOX stand-in device " + std::to_string(d));
    p.v<uint64_t>(kGpu);
  }
  return p;
}

TEST(ClRecorders, PlatformAndDeviceQueriesInTheDataForm) {
  SRun run = runProbe("platform", "");
  ASSERT_RAN(run);
  // The platform record comes first.
  EXPECT_EQ(0, run.first(6000));
  EXPECT_TRUE(platformRecord(0, {0}).matches(nth(run.records(6000), 0)));
  // The scenario makes several calls, yet the platform is described just once, ahead of the first
  // of them.
  EXPECT_EQ(1u, run.records(6000).size());

  auto ids = run.records(6001);
  // In these records the call's status comes first, then the arguments in order. The data form
  // puts the referenced bytes right behind their pointer, so the second pointer's position depends
  // on the length of the first array.
  ASSERT_EQ(2u, ids.size());
  // clGetPlatformIDs(0, null, &n): n as the driver set it.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).anyPointer().v<uint32_t>(1).matches(ids[0]));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(1).anyPointer().v<uint32_t>(1).v<uint64_t>(kPlatform0).v<uint64_t>(0).matches(ids[1]));

  auto info = run.records(6002);
  ASSERT_EQ(3u, info.size());
  // The recorded block is as long as the caller's buffer, 64 bytes, not as long as the answer. The
  // returned size of 24 is the 23 characters of the name plus the terminator; the expected text is
  // padded with zeros to 64.
  std::string name = "MOX stand-in platform 0";
  name.resize(64, '\0');
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint32_t>(CL_PLATFORM_NAME).v<uint64_t>(64)
                  .anyPointer().v<uint32_t>(64).text(name).anyPointer().v<uint64_t>(24).matches(info[0]));
  // This call passes a null param_value_size_ret, so its record ends with the zero pointer and no
  // value after it.
  std::string vendor = "MOX stand-in vendor";
  vendor.resize(64, '\0');
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint32_t>(CL_PLATFORM_VENDOR).v<uint64_t>(64)
                  .anyPointer().v<uint32_t>(64).text(vendor).v<uint64_t>(0).matches(info[1]));
  // A null param_value with a size of 64: size word 0, no bytes.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint32_t>(CL_PLATFORM_VENDOR).v<uint64_t>(64)
                  .v<uint64_t>(0).v<uint32_t>(0).anyPointer().v<uint64_t>(20).matches(info[2]));

  // Four places, one device found: the record holds all four as the caller's array had them.
  Payload devices;
  devices.v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint64_t>(CL_DEVICE_TYPE_ALL).v<uint32_t>(4).anyPointer().v<uint32_t>(4);
  devices.v<uint64_t>(kDevice0).v(0xABABABABABABABABull).v(0xABABABABABABABABull).v(0xABABABABABABABABull);
  devices.anyPointer().v<uint32_t>(1);
  EXPECT_TRUE(devices.matches(nth(run.records(6003), 0)));

  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kDevice0).v<uint32_t>(CL_DEVICE_TYPE).v<uint64_t>(8)
                  .anyPointer().v<uint32_t>(8).v(kGpu).v<uint64_t>(0).matches(nth(run.records(6004), 0)));
}

TEST(ClRecorders, PlatformAndDeviceQueriesInThePlainForm) {
  // Uses the same scenario as the test before, so the calls are the same and only the bytes behind
  // the pointers may be absent.
  SRun run = runProbe("platform", R"("RecordData": false)");
  ASSERT_RAN(run);
  // Platform records belong to the data form; none is written here.
  EXPECT_TRUE(run.records(6000).empty());
  auto ids = run.records(6001);
  ASSERT_EQ(2u, ids.size());
  // A null array leaves just its zero pointer, with no count word. The second pointer is a real
  // address, but the value it points to is not recorded.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(0).v<uint64_t>(0).anyPointer().matches(ids[0]));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(1).anyPointer().v<uint64_t>(0).matches(ids[1]));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint32_t>(CL_PLATFORM_VENDOR).v<uint64_t>(64)
                  .v<uint64_t>(0).anyPointer().matches(nth(run.records(6002), 2)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kPlatform0).v<uint64_t>(CL_DEVICE_TYPE_ALL).v<uint32_t>(4)
                  .anyPointer().anyPointer().matches(nth(run.records(6003), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kDevice0).v<uint32_t>(CL_DEVICE_TYPE).v<uint64_t>(8)
                  .anyPointer().v<uint64_t>(0).matches(nth(run.records(6004), 0)));
}

// Context and queue records of the "context" scenario, in both forms.
TEST(ClRecorders, ContextsAndQueues) {
  // Runs the scenario once for each form with two devices, and builds each expected payload in one
  // place. The branches on data hold exactly the parts that the plain form leaves out.
  for (bool data : {true, false}) {
    SCOPED_TRACE(data ? "data form" : "plain form");
    SRun run = runProbe("context", data ? "" : R"("RecordData": false)", "devices 2\n");
    ASSERT_RAN(run);
    auto creates = run.records(6005);
    ASSERT_EQ(2u, creates.size());
    Payload c;
    // After the status and the new handle come the properties, the device count and list, the
    // callback with its user data, and errcode_ret. The property list counts 3 elements because
    // its terminating 0 is recorded too.
    c.v<uint32_t>(0).v<uint64_t>(context(1));
    if (data) {
      c.anyPointer().v<uint32_t>(3).v<int64_t>(CL_CONTEXT_PLATFORM).v<uint64_t>(kPlatform0).v<int64_t>(0);
      c.v<uint32_t>(1).anyPointer().v<uint32_t>(1).v<uint64_t>(kDevice0);
      c.v<uint64_t>(0).v<uint64_t>(0).anyPointer().v<int32_t>(0);
    } else {
      c.anyPointer().v<uint32_t>(1).anyPointer().v<uint64_t>(0).v<uint64_t>(0).anyPointer();
    }
    EXPECT_TRUE(c.matches(creates[0]));
    // Null properties, null errcode_ret.
    Payload bare;
    // The second clCreateContext returns the context with serial 3, since the creation by type in
    // between took serial 2. Both kinds of creation share one series of serials.
    bare.v<uint32_t>(0).v<uint64_t>(context(3));
    if (data)
      bare.v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(1).anyPointer().v<uint32_t>(1).v<uint64_t>(kDevice0);
    else
      bare.v<uint64_t>(0).v<uint32_t>(1).anyPointer();
    bare.v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0);
    EXPECT_TRUE(bare.matches(creates[1]));

    // By type with {0} and a null errcode_ret: the driver's two devices follow.
    Payload byType;
    // The device list at the end is not an argument of the call. It is found after the driver has
    // made the context, and only the data form carries it.
    byType.v<uint32_t>(0).v<uint64_t>(context(2));
    if (data) {
      byType.anyPointer().v<uint32_t>(1).v<int64_t>(0).v<uint64_t>(CL_DEVICE_TYPE_ALL).v<uint64_t>(0).v<uint64_t>(0);
      byType.v<uint64_t>(0).anyPointer().v<uint32_t>(2).v<uint64_t>(kDevice0).v<uint64_t>(kDevice1);
    } else {
      byType.anyPointer().v<uint64_t>(CL_DEVICE_TYPE_ALL).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0);
    }
    EXPECT_TRUE(byType.matches(nth(run.records(6006), 0)));

    // A call that takes nothing but a handle has no pointer to follow, so its record is the status
    // and the handle in both forms.
    const auto handle = [](uintptr_t v) { return Payload().v<uint32_t>(0).v<uint64_t>(v); };
    EXPECT_TRUE(handle(context(1)).matches(nth(run.records(6007), 0)));
    EXPECT_TRUE(handle(context(1)).matches(nth(run.records(6008), 0)));
    EXPECT_TRUE(handle(kQueue).matches(nth(run.records(6011), 0)));
    EXPECT_TRUE(handle(kQueue).matches(nth(run.records(6012), 0)));

    Payload q;
    q.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(context(1)).v<uint64_t>(kDevice0);
    q.v<uint64_t>(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE).anyPointer();
    if (data) q.v<int32_t>(0);
    EXPECT_TRUE(q.matches(nth(run.records(6010), 0)));

    auto props = run.records(6014);
    ASSERT_EQ(2u, props.size());
    // old_properties null: the record ends with its u64 0.
    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(CL_QUEUE_PROFILING_ENABLE).v<uint32_t>(1)
                    .v<uint64_t>(0).matches(props[0]));
    Payload clear;
    // Here old_properties is a real address, so the data form adds the 8-byte value behind it,
    // while the record checked above stops at the zero pointer.
    clear.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE).v<uint32_t>(0).anyPointer();
    if (data) clear.v<uint64_t>(0);  // the stand-in writes zeros
    EXPECT_TRUE(clear.matches(props[1]));

    Payload ctxInfo;
    ctxInfo.v<uint32_t>(0).v<uint64_t>(context(1)).v<uint32_t>(CL_CONTEXT_REFERENCE_COUNT).v<uint64_t>(4).anyPointer();
    if (data) ctxInfo.v<uint32_t>(4).v<uint32_t>(0);
    ctxInfo.v<uint64_t>(0);
    EXPECT_TRUE(ctxInfo.matches(nth(run.records(6009), 0)));
    Payload queueInfo;
    queueInfo.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint32_t>(CL_QUEUE_CONTEXT).v<uint64_t>(8).anyPointer();
    if (data) queueInfo.v<uint32_t>(8).v<uint64_t>(0);
    queueInfo.v<uint64_t>(0);
    EXPECT_TRUE(queueInfo.matches(nth(run.records(6013), 0)));
  }
}

TEST(ClRecorders, EventsFlushAndFinish) {
  for (bool data : {true, false}) {
    SCOPED_TRACE(data ? "data form" : "plain form");
    SRun run = runProbe("event", data ? "" : R"("RecordData": false)");
    ASSERT_RAN(run);
    Payload created;
    created.v<uint32_t>(0).v<uint64_t>(event(1)).v<uint64_t>(context(1)).anyPointer();
    if (data) created.v<int32_t>(0);
    EXPECT_TRUE(created.matches(nth(run.records(6046), 0)));
    // The scenario creates three user events, and the wait below must list all of them in order.
    EXPECT_EQ(3u, run.records(6046).size());

    Payload wait;
    wait.v<uint32_t>(0).v<uint32_t>(3).anyPointer();
    if (data) wait.v<uint32_t>(3).v<uint64_t>(event(1)).v<uint64_t>(event(2)).v<uint64_t>(event(3));
    EXPECT_TRUE(wait.matches(nth(run.records(6044), 0)));

    Payload status;
    // Two pointers carry data here: the value with its size word, and the returned size, which is
    // an out value and has none. The status value of 0 is CL_COMPLETE.
    status.v<uint32_t>(0).v<uint64_t>(event(1)).v<uint32_t>(CL_EVENT_COMMAND_EXECUTION_STATUS).v<uint64_t>(4).anyPointer();
    if (data) status.v<uint32_t>(4).v<int32_t>(0);
    status.anyPointer();
    if (data) status.v<uint64_t>(4);
    EXPECT_TRUE(status.matches(nth(run.records(6045), 0)));

    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(event(1)).matches(nth(run.records(6047), 0)));
    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(event(1)).matches(nth(run.records(6048), 0)));
    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(event(1)).v<int32_t>(CL_COMPLETE).matches(nth(run.records(6049), 0)));
    // The callback's address is known only inside the child process, so it is matched as a
    // wildcard. The user data can be checked exactly, because the probe prints the value it
    // passed.
    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(event(2)).v<int32_t>(CL_COMPLETE).anyPointer()
                    .v<uint64_t>(run.number("callback", 1)).matches(nth(run.records(6050), 0)));

    // The 8 bytes the driver wrote (the stand-in answers zeros), not what the caller had there.
    Payload profiling;
    profiling.v<uint32_t>(0).v<uint64_t>(event(3)).v<uint32_t>(CL_PROFILING_COMMAND_START).v<uint64_t>(8).anyPointer();
    if (data) profiling.v<uint32_t>(8).v<uint64_t>(0);
    profiling.v<uint64_t>(0);
    EXPECT_TRUE(profiling.matches(nth(run.records(6051), 0)));

    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kQueue).matches(nth(run.records(6052), 0)));
    EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kQueue).matches(nth(run.records(6053), 0)));
  }
}

TEST(ClRecorders, ADecisionWithoutTheDriverRecordsTheStartingValues) {
  SRun run = runProbe("nohost", "");
  ASSERT_RAN(run);
  // With no driver call made, the application gets a null event and an error value of 0, the same
  // starting values that the record's head must show.
  EXPECT_EQ(0u, run.number("nohost-event"));
  EXPECT_EQ(0u, run.number("nohost-event", 1));
  // The arguments are still recorded as passed, here the context handle and a null errcode_ret.
  // Only the results stay at zero.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint64_t>(0xC1030005).v<uint64_t>(0).matches(nth(run.records(6046), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(0xC1040009).matches(nth(run.records(6052), 0)));
}

// Failing calls are recorded with the driver's error; the registry is left as it was.
TEST(ClRecorders, FailingCallsAndTheRegistry) {
  const char* kFailures = "fail clReleaseContext -34\nfail clCreateContextFromType -33\nfail clSetCommandQueueProperty -30\n";
  SRun run = runProbe("context", "", kFailures);
  ASSERT_RAN(run);
  EXPECT_EQ("-34", run.app["release"]);
  // The head's status is an unsigned 32-bit word, so the expected error is cast: -34 is stored as
  // 4294967262, with the same bits.
  EXPECT_TRUE(Payload().v<uint32_t>(static_cast<uint32_t>(-34)).v<uint64_t>(context(1)).matches(nth(run.records(6008), 0)));
  // Null errcode_ret: the head holds the driver's error and the null handle, no device list.
  EXPECT_TRUE(Payload().v<uint32_t>(static_cast<uint32_t>(-33)).v<uint64_t>(0).anyPointer().v<uint32_t>(1).v<int64_t>(0)
                  .v<uint64_t>(CL_DEVICE_TYPE_ALL).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0)
                  .matches(nth(run.records(6006), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(static_cast<uint32_t>(-30)).v<uint64_t>(kQueue).v<uint64_t>(CL_QUEUE_PROFILING_ENABLE)
                  .v<uint32_t>(1).v<uint64_t>(0).matches(nth(run.records(6014), 0)));

  // The registry is kept before the recorded frames.
  run = runProbe("context", kTracked, kFailures);
  // This run ends before the first recorded frame, so there are no OpenCL records to check. What
  // counts is a clean exit and the registry lines the probe printed.
  ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << describe(run);
  char c1[64];
  snprintf(c1, sizeof c1, "context:0x%lx:props=3:devices=1:type=0:refs=", static_cast<unsigned long>(context(1)));
  EXPECT_EQ(std::string(c1) + "1", run.tracker["created"]);
  // The match must start at position 0, so this context leads the line. The space after the 2
  // shows that another entry follows and keeps a count such as 20 from matching.
  EXPECT_EQ(0u, run.tracker["retained"].find(std::string(c1) + "2 ")) << run.tracker["retained"];
  // The driver refused the release, so the registry line must be the same as before it, with the
  // count still at 2.
  EXPECT_EQ(run.tracker["retained"], run.tracker["released"]);
  // Neither property change took: out-of-order execution stays on.
  EXPECT_NE(std::string::npos, run.tracker["queue"].find(":props=1:refs=1")) << run.tracker["queue"];
}

TEST(ClRecorders, RegistryFollowsSuccessfulCalls) {
  // Each tracker line lists the living objects separated by spaces, contexts first and the queue
  // last. The strings are compared whole, so an unexpected extra entry fails the test as well.
  SRun run = runProbe("context", kTracked, "devices 2\n");
  ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << describe(run);
  char c1[64], c2[64], c3[64], q[64];
  snprintf(c1, sizeof c1, "context:0x%lx", static_cast<unsigned long>(context(1)));
  snprintf(c2, sizeof c2, "context:0x%lx", static_cast<unsigned long>(context(2)));
  snprintf(c3, sizeof c3, "context:0x%lx", static_cast<unsigned long>(context(3)));
  snprintf(q, sizeof q, "queue:0x%lx", static_cast<unsigned long>(kQueue));
  EXPECT_EQ(std::string(c1) + ":props=3:devices=1:type=0:refs=1", run.tracker["created"]);
  // A context made by type shows devices=0 with its type set, and one made from a device list
  // shows the reverse. The leading space lets this text be appended directly to the first
  // context's entry.
  const std::string others = std::string(" ") + c2 + ":props=1:devices=0:type=" + std::to_string(CL_DEVICE_TYPE_ALL) +
                             ":refs=1 " + c3 + ":props=0:devices=1:type=0:refs=1";
  EXPECT_EQ(std::string(c1) + ":props=3:devices=1:type=0:refs=2" + others, run.tracker["retained"]);
  EXPECT_EQ(std::string(c1) + ":props=3:devices=1:type=0:refs=1" + others, run.tracker["released"]);
  // Profiling or-ed in, out-of-order cleared.
  char queueLine[160];
  snprintf(queueLine, sizeof queueLine, " %s:context=0x%lx:device=0x%lx:props=%lu:refs=1", q,
           static_cast<unsigned long>(context(1)), static_cast<unsigned long>(kDevice0),
           static_cast<unsigned long>(CL_QUEUE_PROFILING_ENABLE));
  EXPECT_EQ(std::string(c1) + ":props=3:devices=1:type=0:refs=1" + others + queueLine, run.tracker["queue"]);
  // The last release erases the context, not its queue; an unknown handle's release wraps.
  char unknown[96];
  snprintf(unknown, sizeof unknown, " context:0xc1030077:props=0:devices=0:type=0:refs=4294967295");
  // The first context is gone, so the line now begins with the second one and the separator in
  // front of it is dropped with substr(1). The queue still names the erased context.
  EXPECT_EQ(others.substr(1) + unknown + queueLine, run.tracker["end"]);
}

// Before the recorded frames the registry is kept and nothing is written; in profile mode the
// driver answers, nothing is written and the registry is left alone.
TEST(ClRecorders, RegistryWithoutRecordsAndProfileMode) {
  SRun before = runProbe("context", kTracked, "devices 2\n");
  ASSERT_TRUE(before.child.exited && before.child.exitCode == 0) << describe(before);
  EXPECT_NE(std::string::npos, before.tracker["retained"].find(":refs=2 ")) << before.tracker["retained"];
  // Only ids from 6000 to 6599 are tested, so records of other kinds may be present in the trace.
  for (const TraceRecord& r : before.trace.records()) EXPECT_FALSE(r.id >= 6000 && r.id < 6600) << r.id;

  // The recording modes are switched by a section of their own, not by the tracing settings. The
  // driver has to be spelled out here because it comes before that argument.
  SRun profile = runProbe("context", "", "devices 2\n", MOXFAKE_OPENCL, R"("Profiling": {"Enabled": true})");
  ASSERT_TRUE(profile.child.exited && profile.child.exitCode == 0) << describe(profile);
  EXPECT_EQ(context(1), profile.number("context"));
  EXPECT_EQ(kQueue, profile.number("queue"));
  EXPECT_EQ("0", profile.app["retain"]);
  for (const char* step : {"created", "retained", "queue", "end"}) EXPECT_EQ("empty", profile.tracker[step]) << step;
  // Passes if there is no readable trace at all, or one without records; a trace holding even a
  // single record fails.
  EXPECT_FALSE(profile.parsed && !profile.trace.records().empty());
}

TEST(ClRecorders, AnEmptySlotIsRecordedWithInvalidOperation) {
  SRun run = runProbe("context", "", "", MOXFAKE_OPENCL_NO_QUEUE_PROPERTY);
  ASSERT_RAN(run);
  // The driver library used here lacks the entry point, so no driver code can supply an error. The
  // application must get CL_INVALID_OPERATION, and the record must show the same value along with
  // the arguments.
  EXPECT_EQ(std::to_string(CL_INVALID_OPERATION), run.app["set-profiling"]);
  EXPECT_TRUE(Payload().v<int32_t>(CL_INVALID_OPERATION).v<uint64_t>(kQueue).v<uint64_t>(CL_QUEUE_PROFILING_ENABLE)
                  .v<uint32_t>(1).v<uint64_t>(0).matches(nth(run.records(6014), 0)));
}

// ---- Platform records ----------------------------------------------------------------------------

TEST(ClPlatformRecords, DriverShapes) {
  struct SCase {
    const char* name;
    const char* scenario;
    std::vector<Payload> expected;
  };
  Payload failedTexts;
  // A failed text query gives a zero pointer and a length of 0, as str does for null. The failure
  // is limited to parameter 0x0903, CL_PLATFORM_VENDOR, so the name still follows. The last 0 is
  // the device count after the failed clGetDeviceIDs.
  failedTexts.v<uint64_t>(kPlatform0).v<uint64_t>(0).v<uint32_t>(0);
  text(failedTexts, "MOX stand-in platform 0").v<uint32_t>(0);
  const SCase cases[] = {
      {"two platforms, two devices", "platforms 2\ndevices 2\n",
       {platformRecord(0, {0, 1}), platformRecord(1, {2, 3})}},
      {"no devices", "devices 0\n", {platformRecord(0, {})}},
      {"empty texts", "text empty\n", {platformRecord(0, {0}, true)}},
      {"no platforms", "platforms 0\n", {}},
      // A failed text query writes an empty text; a failed count query, no devices.
      {"failing queries", "fail clGetPlatformInfo -30 0x0903\nfail clGetDeviceIDs -1\n", {failedTexts}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SRun run = runProbe("platform", "", c.scenario);
    ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << describe(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    const auto records = run.records(6000);
    // Must stop the test on a mismatch, because the loop below indexes the expected payloads by
    // the number of records found.
    ASSERT_EQ(c.expected.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_TRUE(c.expected[i].matches(records[i])) << i;
      // Position i among all OpenCL records must hold a platform record, which rules out another
      // record slipping in between two platforms.
      EXPECT_EQ(6000, run.clRecords()[i]->id);
    }
    // Before every OpenCL call's record.
    EXPECT_EQ(static_cast<long>(records.size()), run.first(6001));
  }
}

// Repeated three times because the order of the two threads changes from run to run. Whichever
// thread comes first, the platform records must appear once and not once per thread.
TEST(ClPlatformRecords, TwoThreadsFirstCallsTogether) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SRun run = runProbe("threads", "", "platforms 2\ndevices 2\n");
    ASSERT_RAN(run);
    ASSERT_EQ(2u, run.records(6000).size());
    EXPECT_TRUE(platformRecord(0, {0, 1}).matches(run.records(6000)[0]));
    EXPECT_TRUE(platformRecord(1, {2, 3}).matches(run.records(6000)[1]));
    // One call from each thread. The 32 bytes checked below are those of a query for the count
    // alone: status 4, entries 4, null pointer 8, count word 4, pointer 8 and value 4.
    EXPECT_EQ(2u, run.records(6001).size());
    // Index 2 means that both platform records are complete before either thread's call is
    // written, so the thread that lost the race must have waited for them.
    EXPECT_EQ(2, run.first(6001));
    // Both threads' calls recorded whole.
    for (const TraceRecord* r : run.records(6001)) EXPECT_EQ(32u, r->payload.size());
  }
}

// The fault report names the call whose driver call crashed: the stand-in crashes in the
// application's first clGetPlatformInfo, after the four of the platform record.
TEST(ClPlatformRecords, ACrashInTheDriverNamesTheCall) {
  // The 5 selects the fifth call of that function: four are used up by the platform record, which
  // leaves the application's own call as the next. If the platform record needs a different number
  // of queries, this number has to change with it.
  SRun run = runProbe("platform", "", "crash clGetPlatformInfo 5\n");
  EXPECT_FALSE(run.child.exited && run.child.exitCode == 0);
  EXPECT_NE(std::string::npos, run.child.out.find("Program received signal SIGSEGV, Segmentation fault.")) << describe(run);
  EXPECT_NE(std::string::npos, run.child.out.find("This occurred while recording:\n\n    clGetPlatformInfo\n"))
      << describe(run);
}

}  // namespace
