// The program, kernel, launch, OpenCL 1.2 and interop recorders, recording the stand-in OpenCL
// driver through cl_record_probe. Expected payloads are written out here from the record
// layouts. The probe's inputs that a record must not read past are heap blocks of their exact
// size, so under ASan such a read fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClProbeRun.h"
#include "test/fakes/opencl/FakeOpenCL.h"
#include "trace/cl/ClApi.h"

using clprobe::describe;
using clprobe::SRun;
using moxtest::nth;
using moxtest::Payload;
using moxtest::TraceRecord;

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;  // GL_TEXTURE_2D

using moxfake_cl::handle;
constexpr uint64_t kContext = handle(moxfake_cl::kContext, 1);
constexpr uint64_t kQueue = handle(moxfake_cl::kQueue, 1);
constexpr uint64_t kDevice = handle(moxfake_cl::kDevice, 1);
uint64_t mem(unsigned serial) { return handle(moxfake_cl::kMem, serial); }
uint64_t program(unsigned serial) { return handle(moxfake_cl::kProgram, serial); }
uint64_t kernel(unsigned serial) { return handle(moxfake_cl::kKernel, serial); }
uint64_t event(unsigned serial) { return handle(moxfake_cl::kEvent, serial); }

// The plain form keeps pointers and scalar arguments but not what the pointers lead to. Without
// this setting a test gets the data form, where a pointer to input is followed by a count and the
// bytes.
const char* const kPlain = R"("RecordData": false)";
// This text must equal the source the probe passes, byte for byte, because the record is compared
// with it in full and its length is derived from size().
const std::string kSource =
    "kernel void add(global int* a, int b) { a[get_global_id(1) * 1024 + get_global_id(0)] += b; }\n";

SRun runProbe(const std::string& scenario, const std::string& tracing, const std::string& driverScenario = "",
              const std::string& driver = MOXFAKE_OPENCL) {
  return clprobe::runProbe(scenario, tracing, driverScenario, driver);
}

// Writes every value as 8 bytes in the host's byte order, so {0, 5} gives 16 bytes. It suits
// handles, size_t arrays and property lists; arrays of 32-bit values, such as the binary status
// list, have to be spelled out as strings.
std::string bytesOf(std::initializer_list<uint64_t> values) {
  std::string s;
  for (uint64_t v : values) s.append(reinterpret_cast<const char*>(&v), 8);
  return s;
}

// u64 pointer, u32 count and the bytes.
Payload& block(Payload& p, uint64_t address, uint32_t count, const std::string& bytes) {
  // The count is passed apart from the bytes because its unit varies: a string or raw memory
  // counts bytes, an array counts elements. The global size {1024, 768} has count 2 and 16 bytes.
  return p.v(address).v(count).text(bytes);
}

// Callers pass a leading newline and the opening parenthesis as part of the text, so that a name
// which is only the start or the end of a longer one is not counted.
size_t calls(const std::string& log, const std::string& line) {
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// Addresses that change from run to run come from the probe's own output through run.number(key,
// index), so they are compared exactly. anyPointer() takes the place of an address that the test
// does not look up.
TEST(ClProgramRecorders, SourcesBuildAndKernelsInTheDataForm) {
  SRun run = runProbe("program", "");
  ASSERT_RAN(run);
  // Sizes 20 (19 characters and the terminator) and 5, the lengths array, the error value.
  Payload sources;
  // The string count stands twice, once as the call's argument and once as the length of the list
  // after the array's address. The caller's lengths are {0, 5}: 0 means null-terminated, so the
  // first string is measured and stored with its terminator as 20 bytes, while the second is
  // stored as exactly 5.
  sources.v<uint32_t>(0).v(program(1)).v(kContext).v<uint32_t>(2).v(run.number("sources", 2)).v<uint32_t>(2);
  block(sources, run.number("sources", 3), 20, std::string("kernel void k(){}\n\n") + '\0');
  block(sources, run.number("sources", 4), 5, "/**/\n");
  // The lengths array is recorded as the caller passed it, so its first entry stays 0 although 20
  // bytes were stored for that string. The address of the error value comes next, then the value
  // read through it.
  block(sources, run.number("sources", 5), 2, bytesOf({0, 5})).v(run.number("sources", 6)).v<int32_t>(0);
  EXPECT_TRUE(sources.matches(nth(run.records(6029), 0)));
  // Without lengths every string keeps its terminator; the lengths item is u64 0, u32 0.
  Payload source;
  source.v<uint32_t>(0).v(program(2)).v(kContext).v<uint32_t>(1).v(run.number("program", 1)).v<uint32_t>(1);
  block(source, run.number("program", 2), static_cast<uint32_t>(kSource.size() + 1), kSource + '\0');
  source.v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(source.matches(nth(run.records(6029), 1)));
  // Options: 21 characters, no terminator.
  Payload build;
  build.v<uint32_t>(0).v(program(2)).v<uint32_t>(1);
  block(build, run.number("build", 1), 1, bytesOf({kDevice}));
  block(build, run.number("build", 2), 21, "-cl-fast-relaxed-math").v<uint64_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(build.matches(nth(run.records(6033), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(program(2)).v(kDevice).v<uint32_t>(CL_PROGRAM_BUILD_STATUS).v<uint64_t>(4)
                  .anyPointer().v<uint32_t>(4).v<int32_t>(0).v<uint64_t>(0).matches(nth(run.records(6036), 0)));
  Payload create;
  create.v<uint32_t>(0).v(kernel(1)).v(program(2)).anyPointer().v<uint32_t>(3).text("add").anyPointer().v<int32_t>(0);
  EXPECT_TRUE(create.matches(nth(run.records(6037), 0)));
  // Two places for kernels (the stand-in fills none), the count it answered.
  Payload all;
  all.v<uint32_t>(0).v(program(2)).v<uint32_t>(2);
  // The size of the list follows the capacity the caller gave, not the count that came back: two
  // slots are stored although the answer is 0.
  block(all, run.number("kernels", 2), 2, bytesOf({0, 0})).anyPointer().v<uint32_t>(0);
  EXPECT_TRUE(all.matches(nth(run.records(6038), 0)));
  // A memory object as argument 0: the 8-byte handle.
  Payload arg;
  arg.v<uint32_t>(0).v(kernel(1)).v<uint32_t>(0).v<uint64_t>(8);
  block(arg, run.number("arg", 2), 8, bytesOf({mem(1)}));
  EXPECT_TRUE(arg.matches(nth(run.records(6041), 0)));
  // clUnloadCompiler: the result alone.
  EXPECT_TRUE(Payload().v<uint32_t>(0).matches(nth(run.records(6034), 0)));
  EXPECT_EQ(2u, run.records(6032).size());
  EXPECT_EQ(3u, run.records(6040).size());
}

TEST(ClProgramRecorders, LaunchesAndQueueSynchronisationInTheDataForm) {
  SRun run = runProbe("program", "");
  ASSERT_RAN(run);
  // work_dim 2, a null offset, global {1024, 768}, local {16, 16}, no wait list, the new event.
  Payload range;
  // A null offset is written as address 0 and count 0, not as count 2, so a reader must take the
  // number of elements from the count and not from work_dim.
  range.v<uint32_t>(0).v(kQueue).v(kernel(1)).v<uint32_t>(2).v<uint64_t>(0).v<uint32_t>(0);
  block(range, run.number("ndrange", 1), 2, bytesOf({1024, 768}));
  block(range, run.number("ndrange", 2), 2, bytesOf({16, 16}));
  // The wait list takes three items: the call's own count, the address and the number of handles
  // stored. The new event's handle follows its address only when the caller asked for an event;
  // the task below passes null and its record ends with the zero address.
  range.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v(run.number("ndrange", 3)).v(event(1));
  EXPECT_TRUE(range.matches(nth(run.records(6068), 0)));
  Payload task;
  task.v<uint32_t>(0).v(kQueue).v(kernel(1)).v<uint32_t>(1);
  block(task, run.number("task", 1), 1, bytesOf({event(1)})).v<uint64_t>(0);
  EXPECT_TRUE(task.matches(nth(run.records(6069), 0)));
  // The 24-byte block, u64 24, two handles, the two slot addresses inside the block.
  const uint64_t args = run.number("native", 2);
  Payload native;
  native.v<uint32_t>(0).v(kQueue).v(run.number("native", 1));
  // The block is two 8-byte handles and the value 42, 24 bytes in all. The slot addresses stored
  // below are args and args + 8, the places of the two handles within it, so a reader can find
  // them by subtracting the block's address.
  block(native, args, 24, bytesOf({mem(1), mem(2), 42})).v<uint64_t>(24).v<uint32_t>(2);
  block(native, run.number("native", 3), 2, bytesOf({mem(1), mem(2)}));
  block(native, run.number("native", 4), 2, bytesOf({args, args + 8}));
  native.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(native.matches(nth(run.records(6070), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kQueue).v<uint64_t>(0).matches(nth(run.records(6071), 0)));
  Payload wait;
  wait.v<uint32_t>(0).v(kQueue).v<uint32_t>(1);
  block(wait, run.number("task", 1), 1, bytesOf({event(1)}));
  EXPECT_TRUE(wait.matches(nth(run.records(6072), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kQueue).matches(nth(run.records(6073), 0)));
}

// Where the data form has an address, a count and bytes, this form has the address alone. The
// error value behind errcode_ret and the new event's handle are left out as well, so a wait list
// shrinks to its count and address.
TEST(ClProgramRecorders, ThePlainFormHoldsValuesOnly) {
  SRun run = runProbe("program", kPlain);
  ASSERT_RAN(run);
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(program(1)).v(kContext).v<uint32_t>(2).v(run.number("sources", 2))
                  .v(run.number("sources", 5)).v(run.number("sources", 6)).matches(nth(run.records(6029), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kQueue).v(run.number("native", 1)).v(run.number("native", 2)).v<uint64_t>(24)
                  .v<uint32_t>(2).v(run.number("native", 3)).v(run.number("native", 4)).v<uint32_t>(0).v<uint64_t>(0)
                  .v<uint64_t>(0).matches(nth(run.records(6070), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kernel(1)).v<uint32_t>(0).v<uint64_t>(8).v(run.number("arg", 2))
                  .matches(nth(run.records(6041), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kQueue).matches(nth(run.records(6073), 0)));
}

// clCreateKernel enters its kernel; clCreateKernelsInProgram does not, but retain and release of
// any kernel are followed.
TEST(ClProgramRecorders, KernelsInTheRegistry) {
  // The recorded frames start later than the probe's calls, so this run exercises the registry and
  // saves no records. The test compares the registry snapshots the probe takes at named points.
  SRun run = runProbe("program", R"("StartFrame": 5, "EndFrame": 10)");
  ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << describe(run);
  // The longest text is 60 characters: 8 for " kernel:", 18 for each of the two 64-bit addresses
  // with their 0x, 9 for ":program=" and 7 for ":refs=1". It fits in 96 with its terminator.
  char entry[96];
  snprintf(entry, sizeof entry, " kernel:0x%llx:program=0x%llx:refs=1", static_cast<unsigned long long>(kernel(1)),
           static_cast<unsigned long long>(program(2)));
  EXPECT_NE(std::string::npos, run.tracker["kernel"].find(entry)) << run.tracker["kernel"];
  EXPECT_EQ(run.tracker["kernel"], run.tracker["kernels"]);
  EXPECT_EQ(std::string::npos, run.tracker["released"].find(entry)) << run.tracker["released"];
}

TEST(ClProgramRecorders, BinariesWithAndWithoutLengths) {
  SRun run = runProbe("binaries", "");
  ASSERT_RAN(run);
  std::string binary;
  for (int i = 0; i < 16; ++i) binary += static_cast<char>(0xB0 + i);
  Payload p;
  // The lengths are {16, 8} and the second binary is null. The lengths array is stored unchanged,
  // with its 8, while the null binary becomes address 0 and size 0, so the two can disagree in a
  // valid record.
  p.v<uint32_t>(0).v(program(1)).v(kContext).v<uint32_t>(2);
  block(p, run.number("binary", 2), 2, bytesOf({kDevice, kDevice}));
  block(p, run.number("binary", 3), 2, bytesOf({16, 8}));
  // The null second binary: size 0 whatever its length says.
  p.v(run.number("binary", 4)).v<uint32_t>(2);
  block(p, run.number("binary", 5), 16, binary).v<uint64_t>(0).v<uint32_t>(0);
  // The status array as the caller set it (the stand-in writes none).
  block(p, run.number("binary", 6), 2, std::string("\5\0\0\0\5\0\0\0", 8)).v(run.number("binary", 7)).v<int32_t>(0);
  EXPECT_TRUE(p.matches(nth(run.records(6030), 0)));
  // No lengths: every binary size 0.
  Payload bare;
  bare.v<uint32_t>(0).v(program(2)).v(kContext).v<uint32_t>(2);
  block(bare, run.number("binary", 2), 2, bytesOf({kDevice, kDevice})).v<uint64_t>(0).v<uint32_t>(0);
  // Without lengths the size of a binary cannot be known, so the first one keeps its address with
  // size 0. The null second binary, the null status array and the null error pointer follow as
  // zeros; the error pointer has no count.
  bare.v(run.number("binary", 4)).v<uint32_t>(2).v(run.number("binary", 5)).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0);
  bare.v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(bare.matches(nth(run.records(6030), 1)));
}

// Each call is rejected and hands over less memory than its size says: the record carries the
// error and size 0, and reads nothing of that memory (ASan).
TEST(ClProgramRecorders, RejectedCallsReadNoInputBeyondTheCaller) {
  moxtest::TempDir logDir;
  SRun run = runProbe("rejected", "",
                      "log " + logDir.file("driver.log") +
                          "\nfail clSetKernelArg -51\nfail clEnqueueNativeKernel -5\nfail clEnqueueFillBuffer -38\n"
                          "fail clCreateProgramWithBinary -42\nfail clCreateImage -39\n");
  ASSERT_RAN(run);
  // The size argument stays as the caller gave it, 64, and the captured size after the address is
  // 0. A reader must use the second number to step over the bytes.
  EXPECT_TRUE(Payload().v<int32_t>(-51).v(kernel(1)).v<uint32_t>(0).v<uint64_t>(64).v(run.number("arg", 1))
                  .v<uint32_t>(0).matches(nth(run.records(6041), 0)));
  EXPECT_TRUE(Payload().v<int32_t>(-5).v(kQueue).anyPointer().v(run.number("native", 1)).v<uint32_t>(0)
                  .v<uint64_t>(4096).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0)
                  .v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).matches(nth(run.records(6070), 0)));
  EXPECT_TRUE(Payload().v<int32_t>(-38).v(kQueue).v<uint64_t>(0).v(run.number("fill", 1)).v<uint32_t>(0)
                  .v<uint64_t>(64).v<uint64_t>(0).v<uint64_t>(256).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0)
                  .v<uint64_t>(0).matches(nth(run.records(6084), 0)));
  // The device list is still captured in a rejected call, but the lengths array, the binary and
  // the status array are not: each has count 0. The error appears twice, first as the call's
  // result and last as the value read through errcode_ret.
  Payload binary;
  binary.v<int32_t>(-42).v<uint64_t>(0).v(kContext).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({kDevice}));
  binary.v(run.number("binary", 2)).v<uint32_t>(0).anyPointer().v<uint32_t>(1).v(run.number("binary", 3)).v<uint32_t>(0);
  binary.v<uint64_t>(0).v<uint32_t>(0).anyPointer().v<int32_t>(-42);
  EXPECT_TRUE(binary.matches(nth(run.records(6030), 0)));
  Payload image;
  image.v<int32_t>(-39).v<uint64_t>(0).v(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR).anyPointer();
  image.v<uint32_t>(CL_RGBA).v<uint32_t>(CL_UNSIGNED_INT8).anyPointer().v<uint32_t>(CL_MEM_OBJECT_IMAGE2D);
  // The descriptor's fields in order: width, height, depth, array size, row pitch and slice pitch,
  // then the two 32-bit counts for mip levels and samples, and the null buffer. A row pitch of 512
  // over 32 rows would be 16,384 bytes, but the captured size is 0.
  image.v<uint64_t>(64).v<uint64_t>(32).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(512).v<uint64_t>(0);
  image.v<uint32_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  image.v(run.number("image", 2)).v<uint32_t>(0).anyPointer().v<int32_t>(-39);
  EXPECT_TRUE(image.matches(nth(run.records(6078), 0)));
  // The element-size query is still made, of the null handle.
  EXPECT_EQ(1u, calls(logDir.read("driver.log"), "\nclGetImageInfo(0, 4369, 8, "));
}

TEST(ClOpenCl12Recorders, PayloadsInTheDataForm) {
  SRun run = runProbe("opencl12", "");
  ASSERT_RAN(run);
  // Partition lists by pairs, the counts list ending at its own zero.
  const struct {
    // Counts 8-byte elements, terminators included. {BY_COUNTS, 2, 3, 0, 0} is 5: the name, two
    // counts, the zero that ends the counts and the zero that ends the properties. Stopping at the
    // first zero would give 4 and lose the real end of the list.
    uint32_t count;
    std::string bytes;
  } lists[] = {{3, bytesOf({CL_DEVICE_PARTITION_EQUALLY, 4, 0})},
               {5, bytesOf({CL_DEVICE_PARTITION_BY_COUNTS, 2, 3, 0, 0})},
               {3, bytesOf({CL_DEVICE_PARTITION_BY_COUNTS, 0, 0})},
               {4, bytesOf({CL_DEVICE_PARTITION_BY_COUNTS, 2, 0, 0})}};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string key = "sub-" + std::to_string(i);
    Payload sub;
    sub.v<uint32_t>(0).v(kDevice);
    block(sub, run.number(key, 1), lists[i].count, lists[i].bytes).v<uint32_t>(2);
    block(sub, run.number(key, 2), 2, bytesOf({0, 0})).v(run.number(key, 3)).v<uint32_t>(0);
    EXPECT_TRUE(sub.matches(nth(run.records(6075), i)));
  }
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kDevice).matches(nth(run.records(6076), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kDevice).matches(nth(run.records(6077), 0)));

  // Capture sizes by image type (element size 4): 2D packed and pitched, a 2D array of three
  // layers, two 1D image buffers (row pitch or element size x width), a type outside the table.
  const struct {
    // The capture column is row size times rows times layers. 64 x 4 x 32 is 8,192; a row pitch of
    // 512 gives 512 x 32 = 16,384; three layers of 8,192 give 24,576. The 1D images have one row:
    // 256 x 4 = 1,024, or the pitch of 2,048. The last row counts with its full pitch.
    uint32_t type;
    uint64_t width, height, arraySize, rowPitch;
    bool buffer;
    uint32_t capture;
  } images[] = {{CL_MEM_OBJECT_IMAGE2D, 64, 32, 0, 0, false, 8192},
                {CL_MEM_OBJECT_IMAGE2D, 64, 32, 0, 512, false, 16384},
                {CL_MEM_OBJECT_IMAGE2D_ARRAY, 64, 32, 3, 0, false, 24576},
                {CL_MEM_OBJECT_IMAGE1D_BUFFER, 256, 0, 0, 0, true, 1024},
                {CL_MEM_OBJECT_IMAGE1D_BUFFER, 256, 0, 0, 2048, true, 2048},
                {CL_MEM_OBJECT_BUFFER, 64, 32, 0, 0, false, 0}};
  const uint64_t pixels = run.number("image-0", 2);
  // All six images are created from one host array, so it is built once at the largest capture,
  // 24,576 bytes, and each case compares a prefix. The fill, i * 7 cut to a byte, must stay the
  // same as the probe's.
  std::string bytes(24576, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto& m = images[i];
    Payload image;
    // mem(1) is the buffer that the two buffer images refer to, so the images start at mem(2).
    // Those two are created without CL_MEM_COPY_HOST_PTR and still have their host bytes captured:
    // the capture depends on the host pointer and the image type, not on that flag.
    image.v<uint32_t>(0).v(mem(2 + i)).v(kContext).v<uint64_t>(m.buffer ? CL_MEM_READ_WRITE : CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR);
    image.anyPointer().v<uint32_t>(CL_RGBA).v<uint32_t>(CL_UNSIGNED_INT8).anyPointer().v(m.type).v(m.width).v(m.height);
    image.v<uint64_t>(1).v(m.arraySize).v(m.rowPitch).v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(0).v(m.buffer ? mem(1) : 0);
    block(image, pixels, m.capture, bytes.substr(0, m.capture));
    image.v(run.number("image-0", 3)).v<int32_t>(0);
    EXPECT_TRUE(image.matches(nth(run.records(6078), i)));
  }

  // Header names of 3 and 7 characters: lengths 3 and 7, no terminators.
  Payload compile;
  compile.v<uint32_t>(0).v(program(1)).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({kDevice}));
  // The options are a non-null but empty string, recorded as an address and length 0. The link
  // below passes null options, which become address 0 and length 0, so only the address tells the
  // two apart.
  compile.anyPointer().v<uint32_t>(0).v<uint32_t>(2);
  block(compile, run.number("compile", 1), 2, bytesOf({program(2), program(2)}));
  compile.v(run.number("compile", 2)).v<uint32_t>(2);
  block(compile, run.number("compile", 3), 3, "a.h");
  block(compile, run.number("compile", 4), 7, "b/cd.hh").v<uint64_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(compile.matches(nth(run.records(6080), 0)));
  Payload link;
  link.v<uint32_t>(0).v(program(3)).v(kContext).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({kDevice}));
  link.v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({program(1)}));
  link.v<uint64_t>(0).v<uint64_t>(0).anyPointer().v<int32_t>(0);
  EXPECT_TRUE(link.matches(nth(run.records(6081), 0)));
  Payload builtIn;
  builtIn.v<uint32_t>(0).v(program(4)).v(kContext).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({kDevice}));
  builtIn.anyPointer().v<uint32_t>(4).text("none").anyPointer().v<int32_t>(0);
  EXPECT_TRUE(builtIn.matches(nth(run.records(6079), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kernel(1)).v<uint32_t>(0).v<uint32_t>(CL_KERNEL_ARG_ADDRESS_QUALIFIER)
                  .v<uint64_t>(4).anyPointer().v<uint32_t>(4).v<uint32_t>(0).v<uint64_t>(0)
                  .matches(nth(run.records(6083), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(run.number("unload-platform", 1)).matches(nth(run.records(6082), 0)));

  // The pattern's size word and bytes come before the u64 pattern_size.
  Payload fill;
  fill.v<uint32_t>(0).v(kQueue).v(mem(1));
  // The pattern is the 32-bit value 0xA1B2C3D4 in memory order, lowest byte first. The event this
  // call returns, printed by the probe as item 3 of "fill", is what the image fill and the marker
  // below wait on.
  block(fill, run.number("fill", 1), 4, std::string("\xD4\xC3\xB2\xA1", 4)).v<uint64_t>(4).v<uint64_t>(0).v<uint64_t>(4096);
  fill.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v(run.number("fill", 2)).v(run.number("fill", 3));
  EXPECT_TRUE(fill.matches(nth(run.records(6084), 0)));
  Payload fillImage;
  fillImage.v<uint32_t>(0).v(kQueue).v(mem(8));
  // A fill colour is four 32-bit components whatever the image's channel size, hence 16 bytes for
  // an image of 8-bit channels. The origin and region after it are fixed at three size_t each and
  // so have an address and 24 bytes but no count.
  block(fillImage, run.number("fill-image", 1), 16, std::string("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0", 16));
  fillImage.v(run.number("fill-image", 2)).text(bytesOf({0, 0, 0})).v(run.number("fill-image", 3)).text(bytesOf({8, 4, 1}));
  fillImage.v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({run.number("fill", 3)})).v<uint64_t>(0);
  EXPECT_TRUE(fillImage.matches(nth(run.records(6085), 0)));
  Payload migrate;
  migrate.v<uint32_t>(0).v(kQueue).v<uint32_t>(1);
  block(migrate, run.number("migrate", 1), 1, bytesOf({mem(1)})).v<uint64_t>(CL_MIGRATE_MEM_OBJECT_HOST);
  migrate.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(migrate.matches(nth(run.records(6086), 0)));
  Payload marker;
  marker.v<uint32_t>(0).v(kQueue).v<uint32_t>(1).anyPointer().v<uint32_t>(1).text(bytesOf({run.number("fill", 3)}));
  marker.v(run.number("marker", 1)).anyPointer();
  EXPECT_TRUE(marker.matches(nth(run.records(6087), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(kQueue).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0)
                  .matches(nth(run.records(6088), 0)));
}

// The head keeps the driver's address; the application gets the traced entry of an interop
// name, the driver's address of any other, and null for a name the driver does not know.
TEST(ClLookUps, InteropNamesAreExchangedOthersPassed) {
  SRun run = runProbe("lookups", "");
  ASSERT_RAN(run);
  const std::string traced = "cl::createFromEGLImageKHR(";
  // The probe does the same three look-ups through both entry points and marks the second set with
  // "-platform". Each printed line holds the address and the symbol found there, or "-" for a null
  // address.
  for (const char* suffix : {"", "-platform"}) {
    SCOPED_TRACE(suffix);
    const std::string s = suffix;
    EXPECT_NE(std::string::npos, run.app["egl-image" + s].find(" " + traced)) << run.app["egl-image" + s];
    EXPECT_NE(std::string::npos, run.app["gl-buffer" + s].find(" clCreateFromGLBuffer")) << run.app["gl-buffer" + s];
    EXPECT_EQ("0x0 -", run.app["unknown" + s]);
  }
  const auto plain = run.records(6074), forPlatform = run.records(6089);
  ASSERT_EQ(3u, plain.size());
  ASSERT_EQ(3u, forPlatform.size());
  // The driver's address of clCreateFromEGLImageKHR is not the traced one the application got.
  moxtest::ByteCursor head(plain[0]->payload);
  // The record begins with the address the driver returned. It must differ from the one the
  // application printed, which shows that the exchange happened after the driver's answer was
  // noted.
  const uint64_t driver = head.u64();
  EXPECT_NE(0u, driver);
  EXPECT_NE(run.number("egl-image"), driver);
  Payload name;
  name.v(driver).anyPointer().v<uint32_t>(23).text("clCreateFromEGLImageKHR");
  EXPECT_TRUE(name.matches(plain[0]));
  EXPECT_TRUE(Payload().v(run.number("gl-buffer")).anyPointer().v<uint32_t>(20).text("clCreateFromGLBuffer")
                  .matches(plain[1]));
  EXPECT_TRUE(Payload().v<uint64_t>(0).anyPointer().v<uint32_t>(16).text("clNoSuchFunction").matches(plain[2]));
  // The platform form has one more pointer, the platform, ahead of the name's address. The
  // driver's address is the same through either entry point.
  Payload platformName;
  platformName.v(driver).anyPointer().anyPointer().v<uint32_t>(23).text("clCreateFromEGLImageKHR");
  EXPECT_TRUE(platformName.matches(forPlatform[0]));
  EXPECT_TRUE(Payload().v<uint64_t>(0).anyPointer().anyPointer().v<uint32_t>(16).text("clNoSuchFunction")
                  .matches(forPlatform[2]));
}

TEST(ClInteropRecorders, EveryCallInTheDataForm) {
  moxtest::TempDir logDir;
  SRun run = runProbe("interop", "", "log " + logDir.file("driver.log") + "\n");
  ASSERT_RAN(run);
  const uint64_t err = run.number("gl-buffer", 2);
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(1)).v(kContext).v<uint64_t>(CL_MEM_READ_WRITE).v<uint32_t>(7).v(err)
                  .v<int32_t>(0).matches(nth(run.records(6501), 0)));
  // miplevel -1: all bits set.
  const auto texture = [&](uint64_t m, uint64_t flags, uint32_t target, uint32_t level, uint32_t name, bool withErr) {
    // The error value follows only a non-null errcode_ret; with a null one the record ends at the
    // zero address. The serials passed in follow the probe's order of calls, not the record
    // numbers: record 6509 holds mem(5), while 6504 holds mem(4).
    Payload p;
    p.v<uint32_t>(0).v(m).v(kContext).v(flags).v(target).v(level).v(name).v(withErr ? err : 0);
    if (withErr) p.v<int32_t>(0);
    return p;
  };
  EXPECT_TRUE(texture(mem(2), CL_MEM_READ_ONLY, kTexture2D, 4294967295u, 9, true).matches(nth(run.records(6502), 0)));
  EXPECT_TRUE(texture(mem(3), CL_MEM_READ_ONLY, 0x806F, 2, 10, false).matches(nth(run.records(6503), 0)));
  EXPECT_TRUE(texture(mem(5), CL_MEM_READ_ONLY, kTexture2D, 4294967295u, 9, true).matches(nth(run.records(6509), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(4)).v(kContext).v<uint64_t>(CL_MEM_WRITE_ONLY).v<uint32_t>(11).v(err)
                  .v<int32_t>(0).matches(nth(run.records(6504), 0)));
  // Both out pointers: 36 bytes.
  const TraceRecord* object = nth(run.records(6505), 0);
  ASSERT_NE(nullptr, object);
  // 4 for the result, 8 for the memory object, then 8 + 4 for each out pointer with its 32-bit
  // value: 36.
  EXPECT_EQ(36u, object->payload.size());
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(1)).v(run.number("gl-object", 1)).v<uint32_t>(0).v(run.number("gl-object", 2))
                  .v<uint32_t>(0).matches(object));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(1)).v<uint32_t>(CL_GL_TEXTURE_TARGET).v<uint64_t>(4)
                  .v(run.number("gl-texture", 1)).v<uint32_t>(4).v<uint32_t>(0).v(run.number("gl-texture", 2))
                  .v<uint64_t>(4).matches(nth(run.records(6506), 0)));
  // Acquire and release, GL and EGL: one payload shape; same arguments, same bytes.
  const auto objects = [&](uint64_t eventPtr, uint64_t newEvent) {
    // The new event's handle is present only when an event was asked for. The serials are 1 for
    // the GL release and 3 for the EGL release because event 2 is the one made from the GL sync
    // object in between.
    Payload p;
    p.v<uint32_t>(0).v(kQueue).v<uint32_t>(1);
    block(p, run.number("gl-objects", 0), 1, bytesOf({mem(1)})).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v(eventPtr);
    if (eventPtr) p.v(newEvent);
    return p;
  };
  const uint64_t eventPtr = run.number("gl-objects", 1);
  EXPECT_TRUE(objects(0, 0).matches(nth(run.records(6507), 0)));
  EXPECT_TRUE(objects(eventPtr, event(1)).matches(nth(run.records(6508), 0)));
  EXPECT_TRUE(objects(0, 0).matches(nth(run.records(6513), 0)));
  EXPECT_TRUE(objects(eventPtr, event(3)).matches(nth(run.records(6514), 0)));
  ASSERT_NE(nullptr, nth(run.records(6513), 0));
  EXPECT_EQ(nth(run.records(6507), 0)->payload, nth(run.records(6513), 0)->payload);

  // The KHR calls went through the looked-up addresses and reached the driver.
  Payload contextInfo;
  contextInfo.v<uint32_t>(0);
  // Here the count is of elements, two pairs and the closing zero, which makes 5. The output
  // buffer two statements below is raw memory, so its count of 8 is in bytes.
  block(contextInfo, run.number("context-info", 1), 5, bytesOf({CL_GL_CONTEXT_KHR, 0x51, CL_EGL_DISPLAY_KHR, 0x52, 0}));
  contextInfo.v<uint32_t>(CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR).v<uint64_t>(8);
  block(contextInfo, run.number("context-info", 2), 8, bytesOf({0})).v<uint64_t>(0);
  EXPECT_TRUE(contextInfo.matches(nth(run.records(6510), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(event(2)).v(kContext).v<uint64_t>(0x61).v(err).v<int32_t>(0)
                  .matches(nth(run.records(6511), 0)));
  Payload image;
  image.v<uint32_t>(0).v(mem(6)).v(kContext).v<uint64_t>(0x71).v<uint64_t>(0x72).v<uint64_t>(CL_MEM_READ_ONLY);
  // A property list holding only its terminator has count 1 and 8 bytes of zero. The second call
  // passes a null list, recorded as address 0 and count 0.
  block(image, run.number("egl-image", 0), 1, bytesOf({0})).v(run.number("egl-image", 1)).v<int32_t>(0);
  EXPECT_TRUE(image.matches(nth(run.records(6512), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(7)).v(kContext).v<uint64_t>(0x71).v<uint64_t>(0x72)
                  .v<uint64_t>(CL_MEM_READ_ONLY).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0)
                  .matches(nth(run.records(6512), 1)));
  const TraceRecord* eglSync = nth(run.records(6515), 0);
  ASSERT_NE(nullptr, eglSync);
  // The items are read in order: result, new event, context, sync object and display. The event's
  // handle is read without a check, only to move the cursor to the context.
  moxtest::ByteCursor c(eglSync->payload);
  EXPECT_EQ(0u, c.u32());
  c.u64();
  EXPECT_EQ(kContext, c.u64());
  EXPECT_EQ(0x81u, c.u64());
  EXPECT_EQ(0x71u, c.u64());
  const std::string log = logDir.read("driver.log");
  // The EGL image is created twice, with an empty property list and with a null one, so the driver
  // must log that call twice and the others once.
  for (const char* name : {"clGetGLContextInfoKHR(", "clCreateEventFromGLsyncKHR(", "clCreateFromEGLImageKHR(",
                           "clEnqueueAcquireEGLObjectsKHR(", "clEnqueueReleaseEGLObjectsKHR(",
                           "clCreateEventFromEGLSyncKHR("})
    EXPECT_EQ(std::string(name) == "clCreateFromEGLImageKHR(" ? 2u : 1u, calls(log, std::string("\n") + name)) << name;
}

TEST(ClInteropRecorders, PlainFormWidths) {
  SRun run = runProbe("interop", kPlain);
  ASSERT_RAN(run);
  const uint64_t err = run.number("gl-buffer", 2);
  // The mip level of -1 keeps its 32 bits in this form too, and the record ends with the address
  // of the error value, without the value.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(2)).v(kContext).v<uint64_t>(CL_MEM_READ_ONLY).v<uint32_t>(kTexture2D)
                  .v<uint32_t>(4294967295u).v<uint32_t>(9).v(err).matches(nth(run.records(6502), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(run.number("context-info", 1)).v<uint32_t>(CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR)
                  .v<uint64_t>(8).v(run.number("context-info", 2)).v<uint64_t>(0).matches(nth(run.records(6510), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v(mem(6)).v(kContext).v<uint64_t>(0x71).v<uint64_t>(0x72)
                  .v<uint64_t>(CL_MEM_READ_ONLY).v(run.number("egl-image", 0)).v(run.number("egl-image", 1))
                  .matches(nth(run.records(6512), 0)));
}

// A KHR function not looked up yet (the driver does not export it either) and a GL sharing
// function the driver lacks: recorded as failed, and the driver sees no call.
TEST(ClInteropRecorders, EmptySlotsFailWithoutCallingTheDriver) {
  moxtest::TempDir logDir;
  SRun run = runProbe("unlooked", "", "log " + logDir.file("driver.log") + "\n", MOXFAKE_OPENCL_NO_GL);
  ASSERT_RAN(run);
  // The application sees what a failing driver would give it: a null handle and -59, which is
  // CL_INVALID_OPERATION. The records below carry the same code as their result.
  EXPECT_EQ("0x0 -59", run.app["egl-image"]);
  EXPECT_EQ("-59", run.app["acquire"]);
  EXPECT_EQ("0x0 -59", run.app["gl-buffer"]);
  const TraceRecord* image = nth(run.records(6512), 0);
  ASSERT_NE(nullptr, image);
  moxtest::ByteCursor c(image->payload);
  EXPECT_EQ(static_cast<uint32_t>(CL_INVALID_OPERATION), c.u32());
  EXPECT_EQ(0u, c.u64());
  EXPECT_TRUE(Payload().v<int32_t>(CL_INVALID_OPERATION).v(kQueue).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0)
                  .v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).matches(nth(run.records(6513), 0)));
  const TraceRecord* buffer = nth(run.records(6501), 0);
  ASSERT_NE(nullptr, buffer);
  moxtest::ByteCursor b(buffer->payload);
  EXPECT_EQ(static_cast<uint32_t>(CL_INVALID_OPERATION), b.u32());
  const std::string log = logDir.read("driver.log");
  // Searching for "EGL" alone covers the image creation and the acquire together, since both
  // function names contain it.
  EXPECT_EQ(std::string::npos, log.find("EGL")) << log;
  EXPECT_EQ(std::string::npos, log.find("clCreateFromGLBuffer")) << log;
}

// The fault report names the OpenCL 1.2 call whose driver call crashed.
TEST(ClOpenCl12Recorders, ACrashInTheDriverNamesTheCall) {
  // The probe is expected to die here, so the test requires that it did not exit with 0 and looks
  // for the report in its output. The blank line and the four-space indent are part of the
  // expected text.
  SRun run = runProbe("opencl12", "", "crash clEnqueueFillBuffer 1\n");
  EXPECT_FALSE(run.child.exited && run.child.exitCode == 0);
  EXPECT_NE(std::string::npos, run.child.out.find("This occurred while recording:\n\n    clEnqueueFillBuffer\n"))
      << describe(run);
}

}  // namespace
