// The OpenCL recorders on the system's OpenCL (PoCL): the platform records against what the
// application's own queries answer, a failing call, and the platform records of a recording
// that starts at a later frame (the frames swapped on Mesa through egl::); the host memory of
// creations and writes, and the bytes written into mapped regions.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ClProbeRun.h"
#include "trace/cl/ClApi.h"

using clprobe::describe;
using clprobe::outLines;
using clprobe::pattern;
using clprobe::runProbe;
using clprobe::SRun;
using moxtest::ByteCursor;
using moxtest::TraceRecord;

namespace {

struct SText {
  uint64_t address = 0;
  std::string text;
};

SText readText(ByteCursor& c) {
  SText t;
  t.address = c.u64();
  const uint32_t n = c.u32();
  std::vector<uint8_t> bytes;
  if (c.bytes(n, bytes)) t.text.assign(bytes.begin(), bytes.end());
  return t;
}

TEST(ClRecordersOnPocl, PlatformRecordsMatchTheApplicationsQueries) {
  SRun run = runProbe("platform", "");
  ASSERT_RAN(run);
  const auto platforms = run.records(6000);
  ASSERT_GE(platforms.size(), 1u);
  EXPECT_EQ(0, run.first(6000));
  EXPECT_EQ(static_cast<long>(platforms.size()), run.first(6001));

  ByteCursor c(platforms[0]->payload);
  EXPECT_EQ(run.number("platform"), c.u64());
  const SText vendor = readText(c), name = readText(c);
  EXPECT_EQ("The pocl project", vendor.text);
  EXPECT_EQ(run.app["platform-vendor"], "0 " + vendor.text);
  EXPECT_EQ("Portable Computing Language", name.text);
  EXPECT_EQ(run.app["platform-name"].substr(run.app["platform-name"].find(" 0 ") + 3), name.text);
  // No terminator in the texts.
  EXPECT_EQ(std::string::npos, vendor.text.find('\0'));
  const uint32_t devices = c.u32();
  ASSERT_EQ(1u, devices);
  EXPECT_EQ(run.number("devices", 2), c.u64());
  const SText deviceVendor = readText(c), deviceName = readText(c);
  EXPECT_EQ(run.app["device-vendor"], "0 " + deviceVendor.text);
  EXPECT_EQ(run.app["device-name"], "0 " + deviceName.text);
  EXPECT_EQ(std::string::npos, deviceName.text.find('\0'));
  EXPECT_EQ(static_cast<uint64_t>(CL_DEVICE_TYPE_CPU), c.u64());
  EXPECT_EQ(static_cast<unsigned long long>(CL_DEVICE_TYPE_CPU), run.number("device-type"));
  EXPECT_TRUE(c.ok() && c.atEnd());

  // An invalid device: the driver's error in the head.
  ByteCursor bad(run.records(6004).back()->payload);
  const uint32_t head = bad.u32();
  EXPECT_EQ(static_cast<uint32_t>(CL_INVALID_DEVICE), head);
  EXPECT_EQ(static_cast<uint32_t>(run.number("bad-device")), head);
}

TEST(ClRecordersOnPocl, NoPlatformRecordWithoutRecordData) {
  SRun run = runProbe("platform", R"("RecordData": false)");
  ASSERT_RAN(run);
  EXPECT_TRUE(run.records(6000).empty());
  EXPECT_EQ(2u, run.records(6001).size());
}

// Frames 0 and 1 are not saved: the platform records come with frame 2's first OpenCL call.
TEST(ClRecordersOnPocl, ARecordingFromFrameTwo) {
  SRun run = runProbe("swap", R"("StartFrame": 2, "EndFrame": 100)", "", "", "", {{"EGL_PLATFORM", "surfaceless"}});
  ASSERT_RAN(run);
  const auto platforms = run.records(6000);
  ASSERT_EQ(1u, platforms.size());
  ASSERT_EQ(1u, run.records(6001).size());
  EXPECT_EQ(run.first(6000) + 1, run.first(6001));
}

// ---- Client memory -----------------------------------------------------------------------------

// The client-memory item at `offset` of a record: u64 address, u32 size and the bytes (inflated
// when compressed); `end` is where the item ends.
struct SClient {
  bool ok = false;
  uint64_t address = 0;
  uint32_t size = 0;
  std::string bytes;
  size_t end = 0;
};

SClient clientAt(const TraceRecord* r, size_t offset, bool compressed = false) {
  SClient out;
  if (!r) return out;
  ByteCursor c(r->payload);
  c.skip(offset);
  out.address = c.u64();
  out.size = c.u32();
  std::vector<uint8_t> bytes;
  if (compressed && out.size) {
    size_t used = 0;
    if (!moxtest::TraceReader::inflateAt(r->payload, c.position(), bytes, used)) return out;
    c.skip(used);
  } else {
    c.bytes(out.size, bytes);
  }
  out.bytes.assign(bytes.begin(), bytes.end());
  out.end = c.position();
  out.ok = c.ok();
  return out;
}

TEST(ClMemoryOnPocl, CreationsCaptureTheirHostMemory) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
    SRun run = runProbe("memory", compressed ? R"("UseCompression": true)" : "");
    ASSERT_RAN(run);
    for (const char* key : {"buffer", "image-packed", "image-pitched", "image-3d", "sampler"})
      EXPECT_EQ(0u, run.number(key, 1)) << key;
    // offsets of host_ptr: after the head and the values (and the 8-byte format of images).
    const struct {
      const TraceRecord* record;
      size_t offset;
      std::string bytes;
    } cases[] = {{moxtest::nth(run.records(6015), 0), 36, pattern(4096, 7)},
                 {moxtest::nth(run.records(6017), 0), 68, pattern(8192, 3)},
                 {moxtest::nth(run.records(6017), 1), 68, pattern(16384, 3)},
                 {moxtest::nth(run.records(6018), 0), 84, pattern(1024, 11)}};
    for (const auto& c : cases) {
      const SClient block = clientAt(c.record, c.offset, compressed);
      ASSERT_TRUE(block.ok);
      EXPECT_EQ(c.bytes.size(), block.size);
      EXPECT_TRUE(c.bytes == block.bytes);
      // The errcode_ret pointer and its value follow, uncompressed.
      ByteCursor tail(c.record->payload);
      tail.skip(block.end);
      EXPECT_EQ(run.number("buffer", 3), tail.u64());
      EXPECT_EQ(0u, tail.u32());
      EXPECT_TRUE(tail.ok() && tail.atEnd());
    }
    // A null host pointer: u64 0, u32 0.
    const SClient none = clientAt(moxtest::nth(run.records(6015), 1), 36);
    EXPECT_TRUE(none.ok && none.address == 0 && none.size == 0);
  }
}

TEST(ClTransfersOnPocl, WritesCaptureTheirHostMemory) {
  SRun run = runProbe("transfer", "");
  ASSERT_RAN(run);
  for (const char* key : {"rect", "rect-pitched", "write", "write-image", "write-image-pitched", "write-volume", "read"})
    EXPECT_EQ(0u, run.number(key)) << key;
  EXPECT_EQ(1u, run.number("read", 2));
  const struct {
    const TraceRecord* record;
    size_t offset;
    const char* key;
    std::string bytes;
  } cases[] = {{moxtest::nth(run.records(6057), 0), 152, "rect", pattern(180, 5)},
               {moxtest::nth(run.records(6057), 1), 152, "rect-pitched", pattern(340, 9)},
               {moxtest::nth(run.records(6056), 0), 40, "write", pattern(256, 2)},
               {moxtest::nth(run.records(6061), 0), 104, "write-image", pattern(200, 4)},
               {moxtest::nth(run.records(6061), 1), 104, "write-image-pitched", pattern(296, 6)},
               {moxtest::nth(run.records(6061), 2), 104, "write-volume", pattern(2200, 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const SClient block = clientAt(c.record, c.offset);
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(run.number(c.key, 1), block.address);
    EXPECT_EQ(c.bytes.size(), block.size);
    EXPECT_TRUE(c.bytes == block.bytes);
  }
  // Reads hold no bytes: the values, the empty wait list and the event (8 bytes more when asked).
  const auto reads = run.records(6054);
  ASSERT_EQ(2u, reads.size());
  EXPECT_EQ(4u + 8 + 8 + 4 + 8 + 8 + 8 + 4 + 8 + 4 + 8, reads[0]->payload.size());
  EXPECT_EQ(4u + 8 + 8 + 4 + 8 + 8 + 8 + 4 + 8 + 4 + 8 + 8, reads[1]->payload.size());
  // A null wait list with a count of 3 (which PoCL rejects): the 3, then u64 0 and count 0.
  const TraceRecord* copy = moxtest::nth(run.records(6058), 0);
  ASSERT_TRUE(copy);
  ByteCursor c(copy->payload);
  EXPECT_EQ(static_cast<uint32_t>(run.number("copy-null-list")), c.u32());
  EXPECT_NE(0u, run.number("copy-null-list"));
  c.skip(8 * 6);
  EXPECT_EQ(3u, c.u32());
  EXPECT_EQ(0u, c.u64());
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(0u, c.u64());
  EXPECT_TRUE(c.ok() && c.atEnd());
}

// clEnqueueWriteBuffer of 4,096 bytes from a 64-byte array into a 64-byte buffer: PoCL rejects
// it, the record holds size 0, and the program prints what it prints untraced.
TEST(ClTransfersOnPocl, ARejectedWriteRecordsNoBytes) {
  SRun run = runProbe("badwrite", "");
  ASSERT_RAN(run);
  SRun untraced = runProbe("badwrite", "", "", "", R"("Enabled": false)");
  ASSERT_TRUE(untraced.child.exited && untraced.child.exitCode == 0) << describe(untraced);
  EXPECT_EQ("out write " + std::to_string(CL_INVALID_VALUE) + "\nout rewrite 0 0 1\n", outLines(run.child.out));
  EXPECT_EQ(outLines(untraced.child.out), outLines(run.child.out));
  const TraceRecord* write = moxtest::nth(run.records(6056), 0);
  ASSERT_TRUE(write);
  EXPECT_EQ(static_cast<uint32_t>(CL_INVALID_VALUE), ByteCursor(write->payload).u32());
  const SClient block = clientAt(write, 40);
  EXPECT_TRUE(block.ok && block.address == run.number("host") && block.size == 0);
}

// Mapped for writing, filled, unmapped (the default configuration records from frame 0): the
// unmap record ends with the copy; a read map's unmap with u64 0 and u32 0.
TEST(ClMapsOnPocl, AnUnmapCarriesTheWrittenBytes) {
  SRun run = runProbe("map", "");
  ASSERT_RAN(run);
  EXPECT_EQ(1u, run.number("read-back"));
  const auto unmaps = run.records(6067);
  ASSERT_EQ(3u, unmaps.size());
  // u32 result, three u64, u32 count, empty wait list, the event pointer and its 8 bytes.
  const size_t tail = 4 + 8 * 3 + 4 + 8 + 4 + 8 + 8;
  const SClient written = clientAt(unmaps[0], tail);
  ASSERT_TRUE(written.ok);
  EXPECT_NE(0u, written.address);
  EXPECT_EQ(4096u, written.size);
  EXPECT_TRUE(pattern(4096, 13) == written.bytes);
  EXPECT_EQ(unmaps[0]->payload.size(), written.end);
  EXPECT_NE(std::string::npos, run.tracker["map-write"].find(":size=4096")) << run.tracker["map-write"];
  EXPECT_EQ(std::string::npos, run.tracker["after-write"].find("mapped:")) << run.tracker["after-write"];
  const SClient read = clientAt(unmaps[1], tail);
  EXPECT_TRUE(read.ok && read.address == 0 && read.size == 0 && read.end == unmaps[1]->payload.size());
  // A map that invalidates the region is a map for writing too.
  const SClient invalidated = clientAt(unmaps[2], tail);
  ASSERT_TRUE(invalidated.ok);
  EXPECT_EQ(4096u, invalidated.size);
  EXPECT_TRUE(pattern(4096, 17) == invalidated.bytes);
}

// Mapped for writing in frame 0, before a recording from frame 2 starts, and unmapped inside it.
TEST(ClMapsOnPocl, ARegionMappedBeforeTheWindowIsCarriedAtItsUnmap) {
  SRun run = runProbe("mapwindow", R"("StartFrame": 2, "EndFrame": 100)", "", "", "", {{"EGL_PLATFORM", "surfaceless"}});
  ASSERT_RAN(run);
  EXPECT_EQ(0u, run.number("map", 1));
  EXPECT_EQ(0u, run.number("unmap"));
  EXPECT_TRUE(run.records(6065).empty());
  const auto unmaps = run.records(6067);
  ASSERT_EQ(1u, unmaps.size());
  const SClient copy = clientAt(unmaps[0], 4 + 8 * 3 + 4 + 8 + 4 + 8);
  ASSERT_TRUE(copy.ok);
  EXPECT_EQ(1024u, copy.size);
  EXPECT_TRUE(pattern(1024, 31) == copy.bytes);
}

// ---- Host memory that ends right before an unreadable page, through the wrapper -----------------

struct SGuardedRun {
  moxtest::ChildResult child;
  std::vector<std::string> lines;  // the program's own lines
  std::map<std::string, uint64_t> addresses;
  moxtest::TraceReader trace;
  bool parsed = false;
};

// Runs the guarded program directly or through the wrapper library, recording from frame 0.
SGuardedRun runGuarded(bool wrapped, const std::vector<std::string>& cases) {
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"}}})");
  moxtest::ChildOptions options;
  options.cwd = dir.path();
  options.setEnv["POCL_CACHE_DIR"] = dir.path();
  options.setEnv["HOME"] = dir.path();
  if (wrapped)
    options.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  else
    options.unsetEnv = {"LD_LIBRARY_PATH"};
  options.timeoutSeconds = 120;
  std::vector<std::string> argv{MOX_APP_GUARD_CL};
  argv.insert(argv.end(), cases.begin(), cases.end());
  SGuardedRun run;
  run.child = moxtest::runChild(argv, options);
  std::istringstream out(run.child.out);
  for (std::string line; std::getline(out, line);) {
    if (line.compare(0, 9, "guard_cl:") == 0) run.lines.push_back(line);
    std::istringstream words(line);
    std::string kind, key, address;
    words >> kind >> key >> address;
    if (kind == "address") run.addresses[key] = std::stoull(address, nullptr, 16);
  }
  if (dir.exists("t.moxtrace")) run.parsed = run.trace.load(dir.file("t.moxtrace"));
  return run;
}

std::string series(size_t n, unsigned step, unsigned start) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * step + start);
  return out;
}

// Each host block is exactly as long as OpenCL reads it, so a recorder that reads one byte more
// stops the program. The writes capture from the first byte OpenCL reads to the last (RGBA8):
// {10,5,1} with row pitch 64: 4 x 64 + 40 = 296; {4,4,2} with pitches 32 and 256: 256 + 3 x 32
// + 16 = 368; a 1D image array's 3 images of 8 pixels 64 bytes apart: 2 x 64 + 32 = 160. The
// unmap of a region mapped with CL_MAP_WRITE_INVALIDATE_REGION carries the 256 bytes written.
TEST(ClGuardedOnPocl, HostMemoryIsCapturedAsOpenClReadsIt) {
  const std::vector<std::string> cases = {"write-image", "write-volume", "write-array", "map-invalidate"};
  const SGuardedRun direct = runGuarded(false, cases);
  ASSERT_TRUE(direct.child.exited && direct.child.exitCode == 0) << direct.child.out << direct.child.err;
  ASSERT_EQ(cases.size() + 1, direct.lines.size()) << direct.child.out;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(0u, direct.lines[i].find("guard_cl: " + cases[i] + " wrong=0")) << direct.lines[i];
  const SGuardedRun run = runGuarded(true, cases);
  ASSERT_TRUE(run.child.exited && run.child.exitCode == 0) << run.child.out << run.child.err;
  EXPECT_EQ(direct.lines, run.lines);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  std::vector<const TraceRecord*> writes, unmaps;
  for (const TraceRecord& r : run.trace.records()) {
    if (r.id == 6061) writes.push_back(&r);
    if (r.id == 6067) unmaps.push_back(&r);
  }
  const struct {
    const char* key;
    size_t bytes;
  } images[] = {{"write-image", 296}, {"write-volume", 368}, {"write-array", 160}};
  ASSERT_EQ(std::size(images), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(images[i].key);
    const SClient block = clientAt(writes[i], 104);
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(run.addresses.at(images[i].key), block.address);
    EXPECT_EQ(images[i].bytes, block.size);
    EXPECT_TRUE(series(images[i].bytes, 7, 3) == block.bytes);
  }
  // u32 result, queue, memory object and mapped pointer, the empty wait list, a null event.
  ASSERT_EQ(1u, unmaps.size());
  const SClient written = clientAt(unmaps[0], 4 + 8 * 3 + 4 + 8 + 4 + 8);
  ASSERT_TRUE(written.ok);
  EXPECT_NE(0u, written.address);
  EXPECT_EQ(256u, written.size);
  EXPECT_TRUE(series(256, 5, 1) == written.bytes);
  EXPECT_EQ(unmaps[0]->payload.size(), written.end);
}

// ---- Programs, kernels, launches, OpenCL 1.2 and look-ups on PoCL ------------------------------

std::string words(std::initializer_list<uint64_t> values) {
  std::string out;
  for (uint64_t v : values) out.append(reinterpret_cast<const char*>(&v), 8);
  return out;
}

moxtest::Payload& counted(moxtest::Payload& p, uint64_t address, uint32_t count, const std::string& bytes) {
  return p.v(address).v(count).text(bytes);
}

// One run builds the one kernel and makes every call of the family (clEnqueueWaitForEvents, which
// PoCL does not implement, left out).
TEST(ClProgramsOnPocl, SourcesKernelsAndLaunches) {
  SRun run = runProbe("program-nowait", "");
  ASSERT_RAN(run);
  EXPECT_EQ("0", run.app["build"].substr(0, 1)) << run.app["build"];
  // Sizes 20 and 5, then the lengths {0, 5}.
  moxtest::Payload sources;
  sources.v<uint32_t>(0).v(run.number("sources")).anyPointer().v<uint32_t>(2).v(run.number("sources", 2)).v<uint32_t>(2);
  counted(sources, run.number("sources", 3), 20, std::string("kernel void k(){}\n\n") + '\0');
  counted(sources, run.number("sources", 4), 5, "/**/\n");
  counted(sources, run.number("sources", 5), 2, words({0, 5})).v(run.number("sources", 6)).v<int32_t>(0);
  EXPECT_TRUE(sources.matches(moxtest::nth(run.records(6029), 0)));
  // No lengths: the source with its terminator, the lengths item u64 0, u32 0.
  const std::string source =
      "kernel void add(global int* a, int b) { a[get_global_id(1) * 1024 + get_global_id(0)] += b; }\n";
  moxtest::Payload whole;
  whole.v<uint32_t>(0).v(run.number("program")).anyPointer().v<uint32_t>(1).v(run.number("program", 1)).v<uint32_t>(1);
  counted(whole, run.number("program", 2), static_cast<uint32_t>(source.size() + 1), source + '\0');
  whole.v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(whole.matches(moxtest::nth(run.records(6029), 1)));
  moxtest::Payload build;
  build.v<uint32_t>(0).v(run.number("program")).v<uint32_t>(1).v(run.number("build", 1)).v<uint32_t>(1).anyPointer();
  counted(build, run.number("build", 2), 21, "-cl-fast-relaxed-math").v<uint64_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(build.matches(moxtest::nth(run.records(6033), 0)));

  // A kernel the registry never entered is still recorded when retained and released.
  EXPECT_EQ(1u, run.records(6039).size());
  EXPECT_EQ(3u, run.records(6040).size());

  // A memory object as argument 0: its 8-byte handle.
  moxtest::Payload arg;
  arg.v<uint32_t>(0).v(run.number("kernel")).v<uint32_t>(0).v<uint64_t>(8);
  counted(arg, run.number("arg", 2), 8, words({run.number("arg")}));
  EXPECT_TRUE(arg.matches(moxtest::nth(run.records(6041), 0)));
  EXPECT_TRUE(moxtest::Payload().v<uint32_t>(0).matches(moxtest::nth(run.records(6034), 0)));

  moxtest::Payload range;
  range.v<uint32_t>(0).anyPointer().v(run.number("kernel")).v<uint32_t>(2).v<uint64_t>(0).v<uint32_t>(0);
  counted(range, run.number("ndrange", 1), 2, words({1024, 768}));
  counted(range, run.number("ndrange", 2), 2, words({16, 16}));
  range.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v(run.number("ndrange", 3)).v(run.number("ndrange", 4));
  EXPECT_TRUE(range.matches(moxtest::nth(run.records(6068), 0)));
  // The 24-byte block as the application holds it, u64 24, two handles and the two slots.
  const uint64_t block = run.number("native", 2), other = run.number("native", 5), buffer = run.number("arg");
  moxtest::Payload native;
  native.v(static_cast<uint32_t>(run.number("native"))).anyPointer().v(run.number("native", 1));
  counted(native, block, 24, words({buffer, other, 42})).v<uint64_t>(24).v<uint32_t>(2);
  counted(native, run.number("native", 3), 2, words({buffer, other}));
  counted(native, run.number("native", 4), 2, words({block, block + 8}));
  native.v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0);
  EXPECT_TRUE(native.matches(moxtest::nth(run.records(6070), 0)));
  // A null event: the result the application got, the queue, u64 0.
  EXPECT_TRUE(moxtest::Payload().v(static_cast<int32_t>(std::stol(run.app["marker"]))).anyPointer().v<uint64_t>(0)
                  .matches(moxtest::nth(run.records(6071), 0)));
  const TraceRecord* barrier = moxtest::nth(run.records(6073), 0);
  ASSERT_NE(nullptr, barrier);
  EXPECT_EQ(12u, barrier->payload.size());
}

TEST(ClOpenCl12OnPocl, PartitionsImagesHeadersAndFills) {
  SRun run = runProbe("opencl12", "");
  ASSERT_RAN(run);
  const uint32_t partitionCounts[] = {3, 5, 3, 4};
  const auto subs = run.records(6075);
  ASSERT_EQ(4u, subs.size());
  for (unsigned i = 0; i < 4; ++i) {
    ByteCursor c(subs[i]->payload);
    c.u32();
    c.u64();
    EXPECT_EQ(run.number("sub-" + std::to_string(i), 1), c.u64());
    EXPECT_EQ(partitionCounts[i], c.u32()) << i;
  }
  // Element size 4: 8,192, 16,384 and 24,576 bytes; 1D image buffers 1,024 (4 x 256) and the
  // row pitch 2,048; a type outside the table, which PoCL rejects, 0.
  const uint32_t captures[] = {8192, 16384, 24576, 1024, 2048, 0};
  const auto images = run.records(6078);
  ASSERT_LE(6u, images.size());
  std::string bytes(24576, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string key = "image-" + std::to_string(i);
    ByteCursor c(images[i]->payload);
    EXPECT_EQ(static_cast<uint32_t>(std::stol(run.app[key].substr(run.app[key].find(' ') + 1))), c.u32());
    EXPECT_EQ(run.number(key), c.u64());
    // context, flags, format pointer and 8 bytes, descriptor pointer and 68 bytes.
    std::vector<uint8_t> skipped;
    ASSERT_TRUE(c.bytes(8 + 8 + 8 + 8 + 8 + 68, skipped));
    EXPECT_EQ(run.number(key, 2), c.u64());
    EXPECT_EQ(captures[i], c.u32());
    std::vector<uint8_t> captured;
    ASSERT_TRUE(c.bytes(captures[i], captured));
    EXPECT_TRUE(std::string(captured.begin(), captured.end()) == bytes.substr(0, captures[i]));
    EXPECT_EQ(run.number(key, 3), c.u64());
    EXPECT_EQ(4u, c.remaining());
  }
  // Header names of 3 and 7 characters.
  const TraceRecord* compile = moxtest::nth(run.records(6080), 0);
  ASSERT_NE(nullptr, compile);
  const std::string names = words({run.number("compile", 2)}) + std::string("\2\0\0\0", 4) +
                            words({run.number("compile", 3)}) + std::string("\3\0\0\0a.h", 7) +
                            words({run.number("compile", 4)}) + std::string("\7\0\0\0b/cd.hh", 11) +
                            words({0, 0});
  const std::string payload(compile->payload.begin(), compile->payload.end());
  EXPECT_EQ(names.size(), payload.size() - payload.rfind(names)) << "header names at the end";
  // The pattern's size word and bytes before the u64 pattern_size.
  const TraceRecord* fill = moxtest::nth(run.records(6084), 0);
  ASSERT_NE(nullptr, fill);
  ByteCursor f(fill->payload);
  EXPECT_EQ(0u, f.u32());
  f.u64();
  f.u64();
  EXPECT_EQ(run.number("fill", 1), f.u64());
  EXPECT_EQ(4u, f.u32());
  EXPECT_EQ(0xA1B2C3D4u, f.u32());
  EXPECT_EQ(4u, f.u64());
}

// PoCL's address of clCreateFromEGLImageKHR is recorded; the application gets the traced entry
// (never called on PoCL).
TEST(ClLookUpsOnPocl, TheEglImageEntryIsExchanged) {
  SRun run = runProbe("lookups", "");
  ASSERT_RAN(run);
  for (const char* key : {"egl-image", "egl-image-platform"})
    EXPECT_NE(std::string::npos, run.app[key].find(" cl::createFromEGLImageKHR(")) << run.app[key];
  for (uint16_t id : {6074, 6089}) {
    const TraceRecord* r = moxtest::nth(run.records(id), 0);
    ASSERT_NE(nullptr, r);
    ByteCursor c(r->payload);
    const uint64_t driver = c.u64();
    EXPECT_NE(0u, driver) << id;
    EXPECT_NE(run.number("egl-image"), driver) << id;
  }
}

}  // namespace
