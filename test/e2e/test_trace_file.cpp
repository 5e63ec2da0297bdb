// Trace files as the recorder writes them, produced by a stand-in recorder program in a child
// process (its own directory and configuration) and read back with the test trace reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceReader.h"

using moxtest::ByteCursor;
using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

constexpr uint16_t kThreadSwitch = 1;
constexpr uint16_t kBracket = 2;
constexpr uint16_t kEglSwapBuffers = 1022;
constexpr uint16_t kEglBindAPI = 1030;
constexpr uint16_t kGlBufferData = 2013;
constexpr uint16_t kGlBufferSubData = 2014;
constexpr uint16_t kGlClearColor = 2017;
constexpr uint16_t kGlDrawArrays = 2041;
constexpr uint16_t kGlFinish = 2045;
constexpr uint16_t kGlTexImage2D = 2106;
constexpr uint16_t kGlUniform1i = 2114;
constexpr uint16_t kGlUniform4fv = 2125;

struct Recording {
  ChildResult run;
  TraceReader trace;
  bool parsed = false;
  std::vector<uint8_t> file;
  std::map<std::string, std::string> blocks;  // name -> "size=N crc=X"
  std::map<uint64_t, int> threads;            // kernel thread id -> thread index
  uint64_t mainTid = 0;
};

// Runs the recorder with the given "Tracing" members (JSON text without braces).
Recording record(const std::string& tracing, const std::vector<std::string>& args) {
  TempDir dir;
  std::string cfg = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) cfg += ", " + tracing;
  cfg += "}}}";
  dir.write("moxtraceconfig.json", cfg);
  ChildOptions opts;
  opts.cwd = dir.path();
  std::vector<std::string> argv{MOX_TRACE_RECORDER};
  argv.insert(argv.end(), args.begin(), args.end());
  Recording rec;
  rec.run = runChild(argv, opts);
  TraceReader::readFile(dir.file("t.moxtrace"), rec.file);
  rec.parsed = rec.trace.parse(rec.file);
  std::istringstream in(rec.run.out);
  for (std::string line; std::getline(in, line);) {
    unsigned long long tid = 0;
    int index = 0;
    char name[64];
    if (sscanf(line.c_str(), "tid=%llu", &tid) == 1) rec.mainTid = tid;
    if (sscanf(line.c_str(), "thread %d tid=%llu", &index, &tid) == 2) rec.threads[tid] = index;
    if (sscanf(line.c_str(), "block %63s", name) == 1) rec.blocks[name] = line.substr(line.find("size="));
  }
  return rec;
}

std::string describe(const std::vector<uint8_t>& data) {
  char text[64];
  snprintf(text, sizeof text, "size=%zu crc=%08lx", data.size(), crc32(0, data.data(), static_cast<uInt>(data.size())));
  return text;
}

std::vector<uint16_t> ids(const TraceReader& t) {
  std::vector<uint16_t> out;
  for (const TraceRecord& r : t.records()) out.push_back(r.id);
  return out;
}

uint64_t u64At(const std::vector<uint8_t>& p, size_t at) {
  uint64_t v = 0;
  if (at + 8 <= p.size()) std::memcpy(&v, &p[at], 8);
  return v;
}

uint32_t u32At(const std::vector<uint8_t>& p, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= p.size()) std::memcpy(&v, &p[at], 4);
  return v;
}

float floatAt(const std::vector<uint8_t>& p, size_t at) {
  float v = 0;
  if (at + 4 <= p.size()) std::memcpy(&v, &p[at], 4);
  return v;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------

TEST(TraceFile, HeaderIsWrittenFieldByField) {
  struct Case {
    std::string tracing;
    uint8_t flags, saveFrameBuffer;
    uint32_t start, end;
  } cases[] = {
      {R"("RecordData": true, "UseCompression": true, "DisableBinaries": false)", 0x03, 0, 0, 0},
      {R"("RecordData": false, "SaveFrameBuffer": true, "StartFrame": 2, "EndFrame": 7)", 0x04, 1, 2, 7},
      {R"("DisableBinaries": false, "RecordData": false)", 0x00, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracing);
    Recording rec = record(c.tracing, {"frames", "0"});
    ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
    EXPECT_NE(std::string::npos, rec.run.out.find("Recorder Version: 17.1@4676419\n"));
    ASSERT_TRUE(rec.parsed) << rec.trace.error();

    std::vector<uint8_t> expected;
    auto put = [&](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      expected.insert(expected.end(), b, b + n);
    };
    auto putU32 = [&](uint32_t v) { put(&v, 4); };
    put("MOXTrace", 8);
    put("\x00\x01\xFE\xFF", 4);
    putU32(22);
    expected.push_back(c.flags);
    expected.push_back(c.saveFrameBuffer);
    expected.push_back(12);
    put("17.1@4676419", 12);
    const size_t osAt = expected.size();
    ASSERT_LT(osAt, rec.file.size());
    const uint8_t osLength = rec.file[osAt];
    ASSERT_GE(osLength, 5);
    ASSERT_LE(osLength, 80);
    ASSERT_LE(osAt + 1 + osLength, rec.file.size());
    const std::string os(rec.file.begin() + osAt + 1, rec.file.begin() + osAt + 1 + osLength);
    EXPECT_EQ(0u, os.find("Linux")) << os;
    expected.push_back(osLength);
    put(os.data(), os.size());
    put("\x00\x00", 2);  // the always empty second text
    expected.push_back(0);  // network
    putU32(c.start);
    putU32(c.end);
    putU32(2);
    const uint8_t typeSizes[] = {0x29, 0x08, 0xFC, 0x04, 0x04, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                 0x08, 0x04, 0x01, 0x04, 0xFF, 0xFE, 0xFC, 0xFC, 0x01, 0x02, 0x04,
                                 0x04, 0x04, 0xFC, 0xF8, 0xF8, 0xFC, 0x08, 0x08, 0xF8, 0x08, 0x08,
                                 0x08, 0xFC, 0x04, 0x08, 0x08, 0xF8, 0xF8, 0x08};
    put(typeSizes, sizeof typeSizes);
    expected.push_back(4);
    expected.insert(expected.end(), 32, 0);
    expected.insert(expected.end(), 8, 0);

    EXPECT_EQ(expected, rec.file);  // no call was made: the file is the header alone
    EXPECT_EQ(expected.size(), rec.trace.header().size);
    EXPECT_EQ(c.start, rec.trace.header().startFrame);
  }
}

TEST(TraceFile, OneFrameOfRecordsThenTheFooter) {
  Recording rec = record(R"("UseCompression": true)", {"calls"});
  ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
  ASSERT_TRUE(rec.parsed) << rec.trace.error();
  EXPECT_EQ(0x07, rec.trace.header().flags);  // DisableBinaries is on by default

  const std::vector<uint16_t> expectedIds = {kThreadSwitch,   kGlClearColor, kGlFinish,     kGlBufferData,
                                             kGlTexImage2D,   kGlBufferSubData, kGlUniform4fv, kEglSwapBuffers};
  ASSERT_EQ(expectedIds, ids(rec.trace));
  const auto& r = rec.trace.records();

  // The thread switch names the recording thread.
  ASSERT_EQ(8u, r[0].payload.size());
  EXPECT_EQ(rec.mainTid, u64At(r[0].payload, 0));
  EXPECT_NE(0u, rec.mainTid);

  ASSERT_EQ(20u, r[1].payload.size());
  EXPECT_EQ(0.5f, floatAt(r[1].payload, 8));

  // A record with nothing appended is its size word and id alone.
  const std::vector<uint8_t> empty(rec.file.begin() + r[2].offset, rec.file.begin() + r[2].offset + 6);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0xFD, 0x07}), empty);

  // Compressed blocks: one zlib stream each, ending exactly where the record says.
  std::vector<uint8_t> data;
  size_t used = 0;
  ASSERT_TRUE(TraceReader::inflateAt(r[3].payload, 40, data, used));
  EXPECT_EQ(rec.blocks["buffer"], describe(data));
  EXPECT_EQ(65536u, u32At(r[3].payload, 36));
  EXPECT_EQ(r[3].payload.size(), 40 + used);
  EXPECT_LT(used, 65536u / 10);

  ASSERT_TRUE(TraceReader::inflateAt(r[4].payload, 28, data, used));
  EXPECT_EQ(rec.blocks["pixels"], describe(data));
  EXPECT_GT(used, 2097152u) << "noise does not shrink: the output buffer is reused";
  ASSERT_EQ(r[4].payload.size(), 28 + used + 4);
  EXPECT_EQ(0xABCDu, u32At(r[4].payload, 28 + used));

  // A compressible block without memory: the stream of nothing.
  ASSERT_EQ(24u, r[5].payload.size());
  EXPECT_EQ(0u, u64At(r[5].payload, 4));
  EXPECT_EQ(100u, u32At(r[5].payload, 12));
  ASSERT_TRUE(TraceReader::inflateAt(r[5].payload, 16, data, used));
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(8u, used);

  // A block not marked compressible stays raw.
  ASSERT_EQ(36u, r[6].payload.size());
  EXPECT_EQ(16u, u32At(r[6].payload, 16));
  EXPECT_EQ(1.0f, floatAt(r[6].payload, 20));
  EXPECT_EQ(0.25f, floatAt(r[6].payload, 28));

  ASSERT_EQ(24u, r[7].payload.size());
  // The first call of the next frame writes the footer and is not recorded itself.
  ASSERT_TRUE(rec.trace.hasFooter());
  const std::vector<uint8_t> footer(rec.file.end() - 10, rec.file.end());
  EXPECT_EQ((std::vector<uint8_t>{0x13, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}), footer);
}

TEST(TraceFile, WithoutCompressionBlocksAreWrittenAsTheyAre) {
  Recording rec = record(R"("UseCompression": false)", {"calls"});
  ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
  ASSERT_TRUE(rec.parsed) << rec.trace.error();
  EXPECT_EQ(0, rec.trace.header().flags & 2);
  const auto& r = rec.trace.records();
  ASSERT_EQ(8u, r.size());
  ASSERT_EQ(40u + 65536u, r[3].payload.size());
  EXPECT_EQ(rec.blocks["buffer"], describe(std::vector<uint8_t>(r[3].payload.begin() + 40, r[3].payload.end())));
  ASSERT_EQ(28u + 3145728u + 4u, r[4].payload.size());
  EXPECT_EQ(rec.blocks["pixels"],
            describe(std::vector<uint8_t>(r[4].payload.begin() + 28, r[4].payload.end() - 4)));
  EXPECT_EQ(16u, r[5].payload.size()) << "a null block takes no bytes";
  EXPECT_TRUE(rec.trace.hasFooter());
}

TEST(TraceFile, ThreadsRecordingAtOnceNeverInterleave) {
  const int kThreads = 4, kRecords = 300;
  Recording rec = record(R"("UseCompression": true)", {"threads", std::to_string(kThreads), std::to_string(kRecords)});
  ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
  ASSERT_TRUE(rec.parsed) << rec.trace.error();
  ASSERT_EQ(size_t(kThreads), rec.threads.size());

  uint64_t current = 0;
  std::vector<int> next(kThreads, 0);
  int calls = 0, switches = 0;
  for (const TraceRecord& r : rec.trace.records()) {
    if (r.id == kThreadSwitch) {
      ASSERT_EQ(8u, r.payload.size());
      const uint64_t tid = u64At(r.payload, 0);
      EXPECT_NE(current, tid) << "a thread switch to the thread already writing";
      ASSERT_EQ(1u, rec.threads.count(tid));
      current = tid;
      ++switches;
      continue;
    }
    ASSERT_EQ(kGlUniform1i, r.id);
    ASSERT_NE(0u, current) << "a record before any thread switch";
    const int t = rec.threads[current];
    ByteCursor c(r.payload);
    EXPECT_EQ(uint32_t(t), c.u32()) << "record attributed to the wrong thread";
    const uint32_t seq = c.u32();
    EXPECT_EQ(uint32_t(next[t]), seq);
    next[t] = int(seq) + 1;
    c.u64();
    EXPECT_EQ(256u, c.u32());
    std::vector<uint8_t> data;
    size_t used = 0;
    ASSERT_TRUE(TraceReader::inflateAt(r.payload, c.position(), data, used));
    EXPECT_EQ(std::vector<uint8_t>(256, uint8_t((t * 31 + seq) & 0xFF)), data);
    ASSERT_EQ(c.position() + used + 4, r.payload.size());
    EXPECT_EQ(0xEEEE0000u | unsigned(t), u32At(r.payload, c.position() + used));
    ++calls;
  }
  EXPECT_EQ(kThreads * kRecords, calls);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kRecords, next[t]);
  EXPECT_GE(switches, kThreads);
}

TEST(TraceFile, SegfaultInRecordedCallNamesTheCallAndAborts) {
  Recording rec = record("", {"crash"});
  EXPECT_FALSE(rec.run.exited);
  EXPECT_EQ(SIGABRT, rec.run.signal);
  EXPECT_NE(std::string::npos,
            rec.run.out.find("\nProgram received signal SIGSEGV, Segmentation fault.\n"
                             "\nThis occurred while recording:\n\n    glDrawArrays\n\n"))
      << rec.run.out;
  EXPECT_EQ(std::string::npos, rec.run.out.find("crash survived"));
}

// A forked child writes its own trace (the name holds the process id), and its records carry
// its own thread id although it inherited the parent's record buffer.
TEST(TraceFile, ForkedChildRecordsUnderItsOwnThreadId) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "t_%pid.moxtrace"}}})");
  ChildOptions opts;
  opts.cwd = dir.path();
  ChildResult run = runChild({MOX_TRACE_RECORDER, "fork"}, opts);
  ASSERT_TRUE(run.exited && run.exitCode == 0) << run.out << run.err;
  unsigned long long parent = 0, child = 0;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    sscanf(line.c_str(), "tid=%llu", &parent);
    sscanf(line.c_str(), "child tid=%llu", &child);
  }
  ASSERT_NE(0u, parent);
  ASSERT_NE(0u, child);
  ASSERT_NE(parent, child);

  TraceReader parentTrace, childTrace;
  ASSERT_TRUE(parentTrace.load(dir.file("t_" + std::to_string(parent) + ".moxtrace"))) << parentTrace.error();
  ASSERT_TRUE(childTrace.load(dir.file("t_" + std::to_string(child) + ".moxtrace"))) << childTrace.error();
  ASSERT_EQ((std::vector<uint16_t>{kThreadSwitch, kGlFinish, 2016}), ids(parentTrace));
  EXPECT_EQ(parent, u64At(parentTrace.records()[0].payload, 0));
  ASSERT_EQ((std::vector<uint16_t>{kThreadSwitch, 2046}), ids(childTrace));
  EXPECT_EQ(child, u64At(childTrace.records()[0].payload, 0));
}

TEST(TraceFile, FrameWindowDecidesWhatIsRecorded) {
  struct Case {
    std::string tracing;
    int frames;
    std::vector<int> recorded;  // frames whose calls are in the trace
    bool brackets;              // a state snapshot before them
    bool exits;                 // the process ends at the end of the window
  } cases[] = {
      {R"("StartFrame": 0, "EndFrame": 0)", 4, {0}, false, false},
      {R"("StartFrame": 3, "EndFrame": 5)", 8, {3, 4, 5}, true, false},
      {R"("StartFrame": 5, "EndFrame": 2)", 8, {}, false, false},
      {R"("StartFrame": 0, "EndFrame": 1, "ExitOnLastFrame": true)", 5, {0, 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracing);
    Recording rec = record(c.tracing, {"frames", std::to_string(c.frames)});
    ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
    ASSERT_TRUE(rec.parsed) << rec.trace.error();
    EXPECT_EQ(c.exits, rec.run.out.find("frames done") == std::string::npos);
    EXPECT_EQ(c.exits, rec.run.out.find("Exit. Last frame has been reached\n") != std::string::npos);

    std::vector<uint16_t> expected;
    if (!c.recorded.empty()) expected.push_back(kThreadSwitch);
    // A process without EGL objects has nothing to snapshot but its thread's bound API.
    if (c.brackets) expected.insert(expected.end(), {kBracket, kEglBindAPI, kBracket});
    for (size_t i = 0; i < c.recorded.size(); ++i)
      expected.insert(expected.end(), {kGlClearColor, kGlDrawArrays, kEglSwapBuffers});
    EXPECT_EQ(expected, ids(rec.trace));

    std::vector<int> frames;
    for (const TraceRecord& r : rec.trace.records()) {
      if (r.id == kBracket) {
        EXPECT_TRUE(r.payload.empty());
      }
      if (r.id == kEglBindAPI) {
        EXPECT_EQ((std::vector<uint8_t>{0x00, 0x30, 0, 0, 1, 0, 0, 0, 0xA0, 0x30, 0, 0}), r.payload);
      }
      if (r.id == kGlClearColor) frames.push_back(int(floatAt(r.payload, 4)));
    }
    EXPECT_EQ(c.recorded, frames);
    EXPECT_TRUE(rec.trace.hasFooter());
  }
}

TEST(TraceFile, FailedWriteCutsTheBrokenRecordAndTracingStops) {
  // Small records fail first when stdio flushes them; large ones in the write itself.
  // Every record comes with a thread switch (which must go too), except in the last case.
  struct Case {
    std::string tracing;
    unsigned bytes;
    bool switches;
  } cases[] = {
      {R"("UseCompression": false)", 1000, true},
      {R"("UseCompression": false)", 60000, true},
      {R"("UseCompression": true)", 60000, true},
      {R"("UseCompression": false)", 1000, false},
  };
  const unsigned long kLimit = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracing + " " + std::to_string(c.bytes));
    Recording rec =
        record(c.tracing, {"fsize", std::to_string(kLimit), std::to_string(c.bytes), c.switches ? "switch" : "same"});
    ASSERT_TRUE(rec.run.exited && rec.run.exitCode == 0) << rec.run.out << rec.run.err;
    EXPECT_NE(std::string::npos, rec.run.out.find("carried on after")) << rec.run.out;
    EXPECT_EQ(1u, countOf(rec.run.out, "ERROR: ERROR: Writing to trace file failed. Size attempted: ")) << rec.run.out;
    EXPECT_EQ(1u, countOf(rec.run.out, "failed. Size attempted:"));
    // Then once that the recording has stopped, with the reason.
    EXPECT_EQ(1u, countOf(rec.run.out,
                          "\nRecording stopped: writing to the trace file failed (File too large); no further calls are"
                          " recorded.\n"))
        << rec.run.out;
    EXPECT_EQ(1u, countOf(rec.run.out, "Recording stopped"));
    EXPECT_LE(rec.file.size(), kLimit);
    ASSERT_TRUE(rec.parsed) << rec.trace.error();
    EXPECT_FALSE(rec.trace.hasFooter());

    const auto& r = rec.trace.records();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(kGlBufferData, r.back().id) << "the broken record's thread switch is cut too";
    const std::vector<uint16_t> all = ids(rec.trace);
    EXPECT_EQ(c.switches ? r.size() / 2 : 1, size_t(std::count(all.begin(), all.end(), kThreadSwitch)));
    uint32_t call = 0;
    for (const TraceRecord& x : r) {
      if (x.id == kThreadSwitch) continue;
      ASSERT_EQ(kGlBufferData, x.id);
      ByteCursor cur(x.payload);
      cur.u32();
      EXPECT_EQ(call++, cur.u32());
      cur.u64();
      EXPECT_EQ(c.bytes, cur.u32());
      if (c.tracing.find("true") != std::string::npos) {
        std::vector<uint8_t> data;
        size_t used = 0;
        ASSERT_TRUE(TraceReader::inflateAt(x.payload, cur.position(), data, used));
        EXPECT_EQ(c.bytes, data.size());
        EXPECT_EQ(x.payload.size(), cur.position() + used);
      } else {
        EXPECT_EQ(cur.position() + c.bytes, x.payload.size());
      }
    }
    EXPECT_GT(call, 0u);
  }
}

// A process killed at a random moment of a recording: every record that reached the file
// whole decodes, with its own thread's bytes; only the last may be cut short, even inside its
// data (several pages, so the kernel may cut it there).
TEST(TraceFile, KilledRecordingLeavesWholeRecordsAndAtMostOneCutAtTheEnd) {
  constexpr unsigned kBytes = 3 * 4096 + 1234;
  unsigned seed = static_cast<unsigned>(getpid());
  for (int run = 0; run < 5; ++run) {
    seed = seed * 1103515245u + 12345u;
    const unsigned delayUs = 5000 + (seed >> 8) % 25000;
    SCOPED_TRACE("killed after " + std::to_string(delayUs) + " us");
    Recording rec =
        record(R"("EndFrame": 100000, "UseCompression": false)", {"kill", std::to_string(delayUs), std::to_string(kBytes)});
    ASSERT_EQ(SIGKILL, rec.run.signal) << rec.run.out << rec.run.err;
    const std::string expected[2] = {rec.blocks["thread0"], rec.blocks["thread1"]};
    ASSERT_FALSE(expected[0].empty() || expected[1].empty()) << rec.run.out;
    moxtest::TraceHeader header;
    std::string error;
    ASSERT_TRUE(TraceReader::parseHeader(rec.file, header, error)) << error;

    // Walk the records; one that runs past the end must be the file's last.
    size_t pos = header.size, whole = 0;
    std::map<uint32_t, uint32_t> nextCall;
    uint64_t thread = 0;
    while (pos < rec.file.size()) {
      ByteCursor c(rec.file.data() + pos, rec.file.size() - pos);
      const uint32_t size = c.u32();
      const uint16_t id = c.u16();
      if (!c.ok() || c.remaining() < size) break;  // the cut record
      std::vector<uint8_t> payload;
      c.bytes(size, payload);
      pos += 6 + size_t(size);
      if (id == kThreadSwitch) {
        ASSERT_EQ(8u, payload.size());
        thread = u64At(payload, 0);
        continue;
      }
      ASSERT_EQ(kGlBufferData, id) << "at " << pos;
      ASSERT_NE(0u, thread) << "a record before the first thread switch";
      ASSERT_EQ(4u + 4 + 8 + 4 + kBytes, payload.size());
      const uint32_t t = u32At(payload, 0);
      ASSERT_LT(t, 2u);
      EXPECT_EQ(nextCall[t]++, u32At(payload, 4)) << "thread " << t << " lost or repeated a record";
      EXPECT_EQ(expected[t], describe(std::vector<uint8_t>(payload.begin() + 20, payload.end())))
          << "thread " << t << "'s record holds other bytes";
      ++whole;
    }
    EXPECT_GT(whole, 0u);
    EXPECT_LT(rec.file.size() - pos, 6u + 4 + 4 + 8 + 4 + kBytes) << "more than one record is cut";
  }
}

}  // namespace
