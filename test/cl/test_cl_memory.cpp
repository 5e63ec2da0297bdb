// The OpenCL recorders that carry client memory, recording the stand-in OpenCL driver through
// cl_record_probe: memory-object and sampler creation, buffer and image transfers, maps and
// unmaps. Expected payloads are written out here from the record layouts. The probe's host
// arrays are heap-allocated to their size, so under ASan a record reading past them fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClProbeRun.h"
#include "test/fakes/opencl/FakeOpenCL.h"
#include "trace/cl/ClApi.h"

using clprobe::describe;
using clprobe::outLines;
using clprobe::pattern;
using clprobe::SRun;
using moxtest::ByteCursor;
using moxtest::nth;
using moxtest::Payload;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

using moxfake_cl::handle;
constexpr uintptr_t kContext = handle(moxfake_cl::kContext, 1);
constexpr uintptr_t kQueue = handle(moxfake_cl::kQueue, 1);
uintptr_t mem(unsigned serial) { return handle(moxfake_cl::kMem, serial); }
uintptr_t event(unsigned serial) { return handle(moxfake_cl::kEvent, serial); }

// Before the recorded frames: the registry is kept, nothing is saved.
const char* const kTracked = R"("StartFrame": 5, "EndFrame": 10)";
const char* const kPlain = R"("RecordData": false)";

SRun runProbe(const std::string& scenario, const std::string& tracing, const std::string& driverScenario = "") {
  return clprobe::runProbe(scenario, tracing, driverScenario, MOXFAKE_OPENCL);
}

// u64 pointer, u32 size and the bytes of client memory.
Payload& client(Payload& p, uint64_t address, const std::string& bytes) {
  return p.v(address).v(static_cast<uint32_t>(bytes.size())).text(bytes);
}

std::string hexAddress(uint64_t v) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// How many calls of `name` the stand-in logged.
size_t calls(const std::string& log, const std::string& name) {
  size_t n = 0;
  for (size_t at = log.find("\n" + name + "("); at != std::string::npos; at = log.find("\n" + name + "(", at + 1)) ++n;
  return n;
}

TEST(ClMemoryRecorders, CreationInTheDataForm) {
  moxtest::TempDir logDir;
  SRun run = runProbe("memory", "", "log " + logDir.file("driver.log") + "\n");
  ASSERT_RAN(run);
  // The application's element-size query and one before the first item of each image creation.
  EXPECT_EQ(4u, calls(logDir.read("driver.log"), "clGetImageInfo"));
  const uint64_t host = run.number("buffer", 2), err = run.number("buffer", 3);
  Payload buffer;
  buffer.v<uint32_t>(0).v<uint64_t>(mem(1)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR).v<uint64_t>(4096);
  client(buffer, host, pattern(4096, 7)).v(err).v<int32_t>(0);
  EXPECT_TRUE(buffer.matches(nth(run.records(6015), 0)));
  // A null host_ptr: u64 0, u32 0, no bytes; a null errcode_ret: its u64 0 alone.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(2)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_READ_WRITE)
                  .v<uint64_t>(64).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).matches(nth(run.records(6015), 1)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(3)).v<uint64_t>(mem(1)).v<uint64_t>(CL_MEM_READ_WRITE)
                  .v<uint32_t>(CL_BUFFER_CREATE_TYPE_REGION).v(run.number("sub", 2)).v<uint64_t>(64).v<uint64_t>(128)
                  .v(err).v<int32_t>(0).matches(nth(run.records(6016), 0)));

  // The stand-in's element size is 4: 64 x 32 pixels packed, then rows of 512 bytes.
  const uint64_t pixels = run.number("image-packed", 2);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Payload image;
    image.v<uint32_t>(0).v<uint64_t>(mem(4 + i)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR);
    image.anyPointer().v<uint32_t>(CL_RGBA).v<uint32_t>(CL_UNSIGNED_INT8).v<uint64_t>(64).v<uint64_t>(32);
    image.v<uint64_t>(i ? 512 : 0);
    client(image, pixels, pattern(i ? 16384 : 8192, 3)).v(err).v<int32_t>(0);
    EXPECT_TRUE(image.matches(nth(run.records(6017), i)));
  }
  Payload volume;
  volume.v<uint32_t>(0).v<uint64_t>(mem(6)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR);
  volume.anyPointer().v<uint32_t>(CL_R).v<uint32_t>(CL_UNSIGNED_INT8);
  volume.v<uint64_t>(16).v<uint64_t>(16).v<uint64_t>(4).v<uint64_t>(0).v<uint64_t>(0);
  client(volume, run.number("image-3d", 2), pattern(4096, 11)).v(err).v<int32_t>(0);
  EXPECT_TRUE(volume.matches(nth(run.records(6018), 0)));

  // Four formats as the caller's array holds them (the stand-in writes none), the count 0.
  Payload formats;
  formats.v<uint32_t>(0).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_READ_WRITE).v<uint32_t>(CL_MEM_OBJECT_IMAGE2D);
  formats.v<uint32_t>(4).anyPointer().v<uint32_t>(4).text(std::string(32, '\0')).anyPointer().v<uint32_t>(0);
  EXPECT_TRUE(formats.matches(nth(run.records(6021), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(1)).v<uint32_t>(CL_MEM_SIZE).v<uint64_t>(8).anyPointer()
                  .v<uint32_t>(8).v<uint64_t>(0).v<uint64_t>(0).matches(nth(run.records(6022), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(4)).v<uint32_t>(CL_IMAGE_ELEMENT_SIZE).v<uint64_t>(8).anyPointer()
                  .v<uint32_t>(8).v<uint64_t>(4).v<uint64_t>(0).matches(nth(run.records(6023), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(2)).v(run.number("destructor", 1)).v(run.number("destructor", 2))
                  .matches(nth(run.records(6024), 0)));

  const uint64_t sampler = handle(moxfake_cl::kSampler, 1);
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(sampler).v<uint64_t>(kContext).v<uint32_t>(CL_TRUE)
                  .v<uint32_t>(CL_ADDRESS_CLAMP_TO_EDGE).v<uint32_t>(CL_FILTER_LINEAR).v(err).v<int32_t>(0)
                  .matches(nth(run.records(6025), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(sampler).matches(nth(run.records(6026), 0)));
  EXPECT_EQ(2u, run.records(6027).size());
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(sampler).v<uint32_t>(CL_SAMPLER_ADDRESSING_MODE).v<uint64_t>(4)
                  .anyPointer().v<uint32_t>(4).v<uint32_t>(0).v<uint64_t>(0).matches(nth(run.records(6028), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(1)).matches(nth(run.records(6019), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(1)).matches(nth(run.records(6020), 0)));
  EXPECT_EQ(7u, run.records(6020).size());
}

TEST(ClMemoryRecorders, CreationInThePlainForm) {
  moxtest::TempDir logDir;
  SRun run = runProbe("memory", kPlain, "log " + logDir.file("driver.log") + "\n");
  ASSERT_RAN(run);
  // No element-size query of the recorder's own.
  EXPECT_EQ(1u, calls(logDir.read("driver.log"), "clGetImageInfo"));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(1)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR)
                  .v<uint64_t>(4096).v(run.number("buffer", 2)).v(run.number("buffer", 3)).matches(nth(run.records(6015), 0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(mem(4)).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR)
                  .anyPointer().v<uint64_t>(64).v<uint64_t>(32).v<uint64_t>(0).v(run.number("image-packed", 2))
                  .v(run.number("buffer", 3)).matches(nth(run.records(6017), 0)));
}

// The sampler entry follows creation, retain and release; memory objects leave the registry
// alone.
TEST(ClMemoryRecorders, SamplersInTheRegistry) {
  SRun run = runProbe("memory", kTracked);
  ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << describe(run);
  const std::string entry = " sampler:" + hexAddress(handle(moxfake_cl::kSampler, 1)) + ":context=" +
                            hexAddress(kContext) + ":norm=1:address=" + hexAddress(CL_ADDRESS_CLAMP_TO_EDGE) +
                            ":filter=" + hexAddress(CL_FILTER_LINEAR);
  const std::string before = run.tracker["before-sampler"];
  EXPECT_EQ(std::string::npos, before.find("sampler:"));
  EXPECT_EQ(before + entry + ":refs=1", run.tracker["sampler"]);
  EXPECT_EQ(before + entry + ":refs=2", run.tracker["sampler-retained"]);
  EXPECT_EQ(before, run.tracker["sampler-released"]);
  EXPECT_EQ(before, run.tracker["mem-released"]);
}

// A rejected creation records its error, the null handle and no host bytes: the host array is
// 16 bytes, the sizes named are kilobytes.
TEST(ClMemoryRecorders, RejectedCreationsReadNoHostMemory) {
  for (bool failedQuery : {false, true}) {
    SCOPED_TRACE(failedQuery ? "failing element-size query" : "element-size query answered");
    std::string script = "fail clCreateBuffer -61\nfail clCreateImage2D -39\nfail clCreateImage3D -39\n";
    if (failedQuery) script += "fail clGetImageInfo -38 0x1111\n";
    moxtest::TempDir logDir;
    SRun run = runProbe("badcreate", "", script + "log " + logDir.file("driver.log") + "\n");
    ASSERT_RAN(run);
    // The element-size query is made for each rejected image creation, on its null handle.
    const std::string log = logDir.read("driver.log");
    const size_t image2D = log.find("\nclCreateImage2D("), image3D = log.find("\nclCreateImage3D(");
    ASSERT_NE(std::string::npos, image3D);
    EXPECT_LT(image2D, log.find("\nclGetImageInfo(0, 4369, 8, 0x", image2D));
    EXPECT_LT(image3D, log.find("\nclGetImageInfo(0, 4369, 8, 0x", image3D));
    const uint64_t host = run.number("volume", 2);
    EXPECT_TRUE(Payload().v<int32_t>(-61).v<uint64_t>(0).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR)
                    .v<uint64_t>(4096).v(host).v<uint32_t>(0).anyPointer().v<int32_t>(-61).matches(nth(run.records(6015), 0)));
    Payload image;
    image.v<int32_t>(-39).v<uint64_t>(0).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR);
    image.anyPointer().v<uint32_t>(CL_RGBA).v<uint32_t>(CL_UNSIGNED_INT8).v<uint64_t>(64).v<uint64_t>(32).v<uint64_t>(512);
    image.v(host).v<uint32_t>(0).anyPointer().v<int32_t>(-39);
    EXPECT_TRUE(image.matches(nth(run.records(6017), 0)));
    Payload volume;
    volume.v<int32_t>(-39).v<uint64_t>(0).v<uint64_t>(kContext).v<uint64_t>(CL_MEM_COPY_HOST_PTR);
    volume.anyPointer().v<uint32_t>(CL_RGBA).v<uint32_t>(CL_UNSIGNED_INT8).v<uint64_t>(16).v<uint64_t>(16).v<uint64_t>(4);
    volume.v<uint64_t>(0).v<uint64_t>(0).v(host).v<uint32_t>(0).anyPointer().v<int32_t>(-39);
    EXPECT_TRUE(volume.matches(nth(run.records(6018), 0)));
  }
}

// With compression configured the host block is a zlib stream of the program's bytes; the
// format and the error value around it stay plain.
TEST(ClMemoryRecorders, CompressedHostMemory) {
  SRun run = runProbe("memory", R"("UseCompression": true)");
  ASSERT_RAN(run);
  const TraceRecord* image = nth(run.records(6017), 0);
  ASSERT_TRUE(image);
  ByteCursor c(image->payload);
  c.skip(4 + 8 * 4);
  EXPECT_EQ(static_cast<uint32_t>(CL_RGBA), c.u32());
  EXPECT_EQ(static_cast<uint32_t>(CL_UNSIGNED_INT8), c.u32());
  c.skip(8 * 3);
  EXPECT_EQ(run.number("image-packed", 2), c.u64());
  EXPECT_EQ(8192u, c.u32());
  std::vector<uint8_t> inflated;
  size_t used = 0;
  ASSERT_TRUE(TraceReader::inflateAt(image->payload, c.position(), inflated, used));
  EXPECT_EQ(pattern(8192, 3), std::string(inflated.begin(), inflated.end()));
  ASSERT_TRUE(c.skip(used));
  EXPECT_EQ(run.number("buffer", 3), c.u64());
  EXPECT_EQ(0u, c.u32());
  EXPECT_TRUE(c.ok() && c.atEnd());
  EXPECT_LT(image->payload.size(), 8192u);
}

// ---- Transfers ---------------------------------------------------------------------------------

TEST(ClTransferRecorders, WritesCaptureTheirHostMemoryReadsAndCopiesNone) {
  SRun run = runProbe("transfer", "");
  ASSERT_RAN(run);
  const auto three = [](Payload& p, uint64_t a, uint64_t b, uint64_t c) -> Payload& {
    return p.anyPointer().v(a).v(b).v(c);
  };
  // Rectangle writes: 180 bytes, then 340 with a host row pitch of 32 (and an event).
  const auto rects = run.records(6057);
  ASSERT_EQ(2u, rects.size());
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Payload p;
    p.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1);
    three(three(three(p, 0, 0, 0), 4, 2, 1), 16, 3, 2);
    p.v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(i ? 32 : 0).v<uint64_t>(0);
    client(p, run.number(i ? "rect-pitched" : "rect", 1), i ? pattern(340, 9) : pattern(180, 5));
    p.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0);
    if (i)
      p.anyPointer().v<uint64_t>(run.number("rect-pitched", 2));
    else
      p.v<uint64_t>(0);
    EXPECT_TRUE(p.matches(rects[i]));
  }
  // A non-blocking write waiting on that event: 256 bytes.
  Payload write;
  write.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(0).v<uint64_t>(16).v<uint64_t>(256);
  client(write, run.number("write", 1), pattern(256, 2)).v<uint32_t>(1).anyPointer().v<uint32_t>(1);
  write.v(run.number("rect-pitched", 2)).v<uint64_t>(0);
  EXPECT_TRUE(write.matches(nth(run.records(6056), 0)));

  // Reads: the destination pointer alone, blocking or not; the event a non-blocking one asked for.
  const auto reads = run.records(6054);
  ASSERT_EQ(2u, reads.size());
  Payload read;
  read.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1).v<uint64_t>(16).v<uint64_t>(256);
  read.v(run.number("read", 1)).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(read.matches(reads[0]));
  Payload readAsync;
  readAsync.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(0).v<uint64_t>(16).v<uint64_t>(256);
  readAsync.v(run.number("read", 1)).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).anyPointer().v(run.number("read-async", 1));
  EXPECT_TRUE(readAsync.matches(reads[1]));
  // A null wait list with a count of 3: the 3, then u64 0 and count 0.
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint64_t>(mem(2)).v<uint64_t>(0)
                  .v<uint64_t>(0).v<uint64_t>(64).v<uint32_t>(3).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0)
                  .matches(nth(run.records(6058), 0)));
  Payload readRect;
  readRect.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1);
  three(three(three(readRect, 0, 0, 0), 4, 2, 1), 16, 3, 2).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0);
  readRect.anyPointer().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(readRect.matches(nth(run.records(6055), 0)));
  Payload copyRect;
  copyRect.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint64_t>(mem(2));
  three(three(three(copyRect, 0, 0, 0), 0, 0, 0), 16, 3, 2).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0);
  copyRect.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(copyRect.matches(nth(run.records(6059), 0)));

  // Image writes (element size 4) capture from the first byte OpenCL reads to the last: 200
  // bytes; 4 x 64 + 40 with a row pitch of 64; 40 + 4 x 40 + 2 x 1,000 for three slices of
  // 1,000.
  const auto images = run.records(6061);
  ASSERT_EQ(3u, images.size());
  struct SImage {
    uint64_t image, row, slice, depth;
    const char* key;
    std::string bytes;
  } const cases[] = {{mem(3), 0, 0, 1, "write-image", pattern(200, 4)},
                     {mem(3), 64, 0, 1, "write-image-pitched", pattern(296, 6)},
                     {mem(4), 0, 1000, 3, "write-volume", pattern(2200, 8)}};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].key);
    Payload p;
    p.v<uint32_t>(0).v<uint64_t>(kQueue).v(cases[i].image).v<uint32_t>(1);
    three(three(p, 0, 0, 0), 10, 5, cases[i].depth).v(cases[i].row).v(cases[i].slice);
    client(p, run.number(cases[i].key, 1), cases[i].bytes).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
    EXPECT_TRUE(p.matches(images[i]));
  }
  Payload readImage;
  readImage.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(3)).v<uint32_t>(1);
  three(three(readImage, 0, 0, 0), 10, 5, 1).v<uint64_t>(0).v<uint64_t>(0).anyPointer();
  readImage.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(readImage.matches(nth(run.records(6060), 0)));
  Payload copies[3];
  copies[0].v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(3)).v<uint64_t>(mem(5));
  three(three(three(copies[0], 0, 0, 0), 0, 0, 0), 10, 5, 1);
  copies[1].v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(3)).v<uint64_t>(mem(2));
  three(three(copies[1], 0, 0, 0), 10, 5, 1).v<uint64_t>(0);
  copies[2].v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(2)).v<uint64_t>(mem(5)).v<uint64_t>(0);
  three(three(copies[2], 0, 0, 0), 10, 5, 1);
  for (unsigned i = 0; i < 3; ++i) {
    copies[i].v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
    EXPECT_TRUE(copies[i].matches(nth(run.records(static_cast<uint16_t>(6062 + i)), 0))) << 6062 + i;
  }
}

TEST(ClTransferRecorders, ThePlainFormReadsNoHostMemory) {
  SRun run = runProbe("transfer", kPlain);
  ASSERT_RAN(run);
  Payload rect;
  rect.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1).anyPointer().anyPointer().anyPointer();
  rect.v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(32).v<uint64_t>(0).v(run.number("rect-pitched", 1));
  rect.v<uint32_t>(0).v<uint64_t>(0).anyPointer();
  EXPECT_TRUE(rect.matches(nth(run.records(6057), 1)));
  Payload image;
  image.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(4)).v<uint32_t>(1).anyPointer().anyPointer();
  image.v<uint64_t>(0).v<uint64_t>(1000).v(run.number("write-volume", 1)).v<uint32_t>(0).v<uint64_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(image.matches(nth(run.records(6061), 2)));
}

// Sizes are 32 bits: a write of 4 GiB + 16 bytes that the stand-in accepts without reading
// records 16 and reads 16 bytes of the 16-byte array.
TEST(ClTransferRecorders, AWriteAbove4GiBIsCapturedModulo2To32) {
  SRun run = runProbe("bigwrite", "");
  ASSERT_RAN(run);
  EXPECT_EQ(0u, run.number("bigwrite"));
  Payload p;
  p.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1).v<uint64_t>(0).v<uint64_t>((1ull << 32) + 16);
  std::string bytes;
  for (int i = 0; i < 16; ++i) bytes += static_cast<char>(0xA0 + i);
  client(p, run.number("bigwrite", 1), bytes).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(p.matches(nth(run.records(6056), 0)));
}

// A write naming more bytes than the host array holds, which the driver rejects: size 0, no
// bytes read, and the program prints what it prints untraced.
TEST(ClTransferRecorders, ARejectedWriteReadsNoHostMemory) {
  const std::string script = "failat clEnqueueWriteBuffer 1 -30\n";
  SRun run = runProbe("badwrite", "", script);
  ASSERT_RAN(run);
  EXPECT_TRUE(Payload().v<int32_t>(-30).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1).v<uint64_t>(0)
                  .v<uint64_t>(4096).v(run.number("host")).v<uint32_t>(0).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0)
                  .v<uint64_t>(0).matches(nth(run.records(6056), 0)));
  SRun untraced = clprobe::runProbe("badwrite", "", script, MOXFAKE_OPENCL, R"("Enabled": false)");
  ASSERT_TRUE(untraced.child.exited && untraced.child.exitCode == 0) << describe(untraced);
  EXPECT_EQ(0u, outLines(run.child.out).find("out write -30\nout rewrite 0 0 "));
  EXPECT_EQ(outLines(untraced.child.out), outLines(run.child.out));
}

// ---- Maps and unmaps ---------------------------------------------------------------------------

// The tail of an unmap record in the data form: copy address (any non-null) and its bytes, or
// 0 and 0.
Payload& copyItems(Payload& p, const std::string& bytes) {
  if (bytes.empty()) return p.v<uint64_t>(0).v<uint32_t>(0);
  return p.anyPointer().v(static_cast<uint32_t>(bytes.size())).text(bytes);
}

TEST(ClMapRecorders, AnUnmapCarriesWhatWasWrittenIntoARegionMappedForWriting) {
  SRun run = runProbe("map", "");
  ASSERT_RAN(run);
  const auto maps = run.records(6065);
  const auto unmaps = run.records(6067);
  ASSERT_EQ(3u, maps.size());
  ASSERT_EQ(3u, unmaps.size());
  struct SCase {
    const char* key;
    cl_map_flags flags;
    std::string bytes;
  } const cases[] = {{"map-write", CL_MAP_WRITE, pattern(4096, 13)},
                     {"map-read", CL_MAP_READ, ""},
                     {"map-invalidate", CL_MAP_WRITE_INVALIDATE_REGION, pattern(4096, 17)}};
  unsigned nextEvent = 1;
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].key);
    const uint64_t mapped = run.number(cases[i].key);
    Payload map;
    map.v<uint32_t>(0).v(mapped).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v<uint32_t>(1).v<uint64_t>(cases[i].flags);
    map.v<uint64_t>(0).v<uint64_t>(4096).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).anyPointer().v<int32_t>(0);
    EXPECT_TRUE(map.matches(maps[i]));
    Payload unmap;
    unmap.v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v(mapped).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0);
    unmap.anyPointer().v<uint64_t>(event(nextEvent++));
    EXPECT_TRUE(copyItems(unmap, cases[i].bytes).matches(unmaps[i]));
    // The maps for writing are entered, with their object and size; the unmap ends them.
    const std::string entry = "mapped:" + hexAddress(mapped) + ":mem=" + hexAddress(mem(1)) + ":size=4096";
    EXPECT_EQ(!cases[i].bytes.empty(), run.tracker[cases[i].key].find(entry) != std::string::npos)
        << run.tracker[cases[i].key];
  }
  EXPECT_EQ(std::string::npos, run.tracker["after-write"].find("mapped:"));
}

// The unmap in the plain form: its result and six arguments, no copy.
TEST(ClMapRecorders, ThePlainFormUnmapHasSevenItems) {
  SRun run = runProbe("map", kPlain);
  ASSERT_RAN(run);
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint64_t>(kQueue).v<uint64_t>(mem(1)).v(run.number("map-write"))
                  .v<uint32_t>(0).v<uint64_t>(0).anyPointer().matches(nth(run.records(6067), 0)));
}

// Image maps span region[0] x element size + (rows - 1) x row pitch + (slices - 1) x slice
// pitch, with the pitches the driver returned.
TEST(ClMapRecorders, ImageMapsSpanTheDriversPitches) {
  SRun run = runProbe("mapimage", "", "pitch 64 0\npitch 32 128\n");
  ASSERT_RAN(run);
  const auto maps = run.records(6066);
  const auto unmaps = run.records(6067);
  ASSERT_EQ(2u, maps.size());
  ASSERT_EQ(2u, unmaps.size());
  EXPECT_EQ(64u, run.number("map-2d", 2));
  EXPECT_EQ(128u, run.number("map-3d", 3));
  struct SCase {
    const char* key;
    uint64_t image, width, height, depth, row, slice, span;
  } const cases[] = {{"map-2d", mem(1), 10, 5, 1, 64, 0, 296}, {"map-3d", mem(2), 4, 2, 3, 32, 128, 304}};
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].key);
    const SCase& c = cases[i];
    const uint64_t mapped = run.number(c.key);
    Payload map;
    map.v<uint32_t>(0).v(mapped).v<uint64_t>(kQueue).v(c.image).v<uint32_t>(1).v<uint64_t>(CL_MAP_WRITE);
    map.anyPointer().v<uint64_t>(0).v<uint64_t>(0).v<uint64_t>(0).anyPointer().v(c.width).v(c.height).v(c.depth);
    map.anyPointer().v(c.row);
    if (i)
      map.anyPointer().v(c.slice);
    else
      map.v<uint64_t>(0);
    map.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0).anyPointer().v<int32_t>(0);
    EXPECT_TRUE(map.matches(maps[i]));
    Payload unmap;
    unmap.v<uint32_t>(0).v<uint64_t>(kQueue).v(c.image).v(mapped).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
    EXPECT_TRUE(copyItems(unmap, pattern(c.span, 21)).matches(unmaps[i]));
    EXPECT_NE(std::string::npos, run.tracker[c.key].find(":size=" + std::to_string(c.span))) << run.tracker[c.key];
  }
  // A failed element-size query: the width term is 0.
  SRun failed = runProbe("mapimage", "", "pitch 64 0\npitch 32 128\nfail clGetImageInfo -38 0x1111\n");
  ASSERT_RAN(failed);
  EXPECT_NE(std::string::npos, failed.tracker["map-2d"].find(":size=256")) << failed.tracker["map-2d"];
  EXPECT_NE(std::string::npos, failed.tracker["map-3d"].find(":size=288")) << failed.tracker["map-3d"];
}

TEST(ClMapRecorders, RejectedUnmapsAndPointersMappedTwice) {
  SRun run = runProbe("mapagain", "", "failat clEnqueueUnmapMemObject 1 -5\nmap same\n");
  ASSERT_RAN(run);
  const uint64_t p = run.number("map");
  const auto unmaps = run.records(6067);
  ASSERT_EQ(4u, unmaps.size());
  const auto unmap = [&](int32_t result, uint64_t memory) {
    Payload u;
    return u.v(result).v<uint64_t>(kQueue).v(memory).v(p).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  };
  // Rejected: no bytes, the region stays; the retry carries what is there now.
  EXPECT_EQ("-5", run.app["unmap-rejected"]);
  Payload rejected = unmap(-5, mem(1));
  EXPECT_TRUE(copyItems(rejected, "").matches(unmaps[0]));
  const std::string entry = "mapped:" + hexAddress(p) + ":mem=";
  EXPECT_NE(std::string::npos, run.tracker["rejected"].find(entry + hexAddress(mem(1)) + ":size=64"));
  Payload retried = unmap(0, mem(1));
  EXPECT_TRUE(copyItems(retried, std::string(64, '\x6B')).matches(unmaps[1]));
  EXPECT_EQ(std::string::npos, run.tracker["retried"].find("mapped:"));
  // Mapped twice: one entry, the later map's; the second unmap finds none.
  EXPECT_EQ("1", run.app["same"]);
  EXPECT_NE(std::string::npos, run.tracker["twice"].find(entry + hexAddress(mem(2)) + ":size=48"));
  EXPECT_EQ(run.tracker["twice"].find("mapped:"), run.tracker["twice"].rfind("mapped:"));
  Payload first = unmap(0, mem(2));
  EXPECT_TRUE(copyItems(first, std::string(48, '\x7C')).matches(unmaps[2]));
  Payload second = unmap(0, mem(1));
  EXPECT_TRUE(copyItems(second, "").matches(unmaps[3]));
}

// Two threads writing and mapping their own buffers: every record whole and in its own
// thread's bytes.
TEST(ClMapRecorders, TwoThreadsMapAndWriteTogether) {
  SRun run = runProbe("mapthreads", "");
  ASSERT_RAN(run);
  const auto writes = run.records(6056);
  const auto unmaps = run.records(6067);
  ASSERT_EQ(100u, writes.size());
  ASSERT_EQ(100u, unmaps.size());
  const std::string a = pattern(512, 1), b = pattern(512, 101);
  unsigned seen[2] = {0, 0};
  for (const TraceRecord* r : writes) {
    ASSERT_EQ(4u + 8 + 8 + 4 + 8 + 8 + 8 + 4 + 512 + 4 + 8 + 4 + 8, r->payload.size());
    const std::string bytes(r->payload.begin() + 52, r->payload.begin() + 52 + 512);
    ASSERT_TRUE(bytes == a || bytes == b);
    ++seen[bytes == b];
  }
  EXPECT_EQ(50u, seen[0]);
  EXPECT_EQ(50u, seen[1]);
  for (const TraceRecord* r : unmaps) {
    ASSERT_EQ(4u + 8 + 8 + 8 + 4 + 8 + 4 + 8 + 8 + 4 + 512, r->payload.size());
    const std::string bytes(r->payload.end() - 512, r->payload.end());
    ASSERT_TRUE(bytes == a || bytes == b);
  }
}

}  // namespace
