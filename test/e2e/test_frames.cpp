// A ten-frame program on Mesa through the library's egl:: and gles:: entry functions, in a child
// process: frame counting and the frame window, the information records about the driver, the
// framebuffer grab and the addresses eglGetProcAddress hands out.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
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

constexpr uint16_t kSwap = 1022, kInitialize = 1017, kMakeCurrent = 1018;
constexpr uint16_t kCreateContext = 1003, kCreatePbuffer = 1004, kSwapInterval = 1029, kBindApi = 1030;
constexpr uint16_t kContextInformation = 1502, kDisplayInformation = 1503;

struct SRun {
  ChildResult child;
  TraceReader trace;
  bool loaded = false;
  std::map<std::string, std::string> values;
  std::vector<std::string> framePixels;  // what the program read back itself, per frame
};

SRun runFrames(const std::string& tracing) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "frames.moxtrace", "UseCompression": false)" +
                                       tracing + "}}}");
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  SRun r;
  r.child = runChild({MOX_FRAMES}, opts);
  r.loaded = r.trace.load(dir.file("frames.moxtrace"));
  std::istringstream in(r.child.out);
  static const std::regex kValue(R"(^([A-Za-z]+)=(.*)$)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, kValue)) r.values[m[1]] = m[2];
    if (l == "done") r.values["done"] = "1";
  }
  for (int f = 0; f < 10; ++f) {
    const std::string name = "frame" + std::to_string(f) + ".bin";
    r.framePixels.push_back(dir.exists(name) ? dir.read(name) : std::string());
  }
  return r;
}

std::string describe(const SRun& r) {
  return "exit " + std::to_string(r.child.exitCode) + " " + r.trace.error() + "\n" + r.child.out + r.child.err;
}

// The records without thread switches.
std::vector<TraceRecord> calls(const TraceReader& t) {
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : t.records())
    if (r.id != 1) out.push_back(r);
  return out;
}

// A swap record: u32 error, u32 result, u64 display, u64 surface, u32 frame, then the grab
// (u32 width, u32 height, u64 pixels, u32 count, the bytes).
struct SSwap {
  uint32_t frame = 0, width = 0, height = 0;
  std::string pixels;
  bool ok = false;
};

SSwap readSwap(const TraceRecord& r) {
  ByteCursor c(r.payload);
  SSwap s;
  c.skip(4 + 4 + 8 + 8);
  s.frame = c.u32();
  s.width = c.u32();
  s.height = c.u32();
  c.u64();
  const uint32_t count = c.u32();
  std::vector<uint8_t> bytes;
  c.bytes(count, bytes);
  s.pixels.assign(bytes.begin(), bytes.end());
  s.ok = c.ok() && c.atEnd();
  return s;
}

TEST(FrameWindow, StartAndEndFrameRecordFramesThreeToFiveAndExitOnTheLastFrame) {
  const SRun r = runFrames(R"(, "StartFrame": 3, "EndFrame": 5, "ExitOnLastFrame": true)");
  ASSERT_TRUE(r.child.exited) << describe(r);
  EXPECT_EQ(0, r.child.exitCode) << describe(r);
  EXPECT_EQ(0u, r.values.count("done")) << "the process ran on past the window";
  ASSERT_TRUE(r.loaded) << describe(r);
  EXPECT_TRUE(r.trace.hasFooter());

  const std::vector<TraceRecord> all = calls(r.trace);
  ASSERT_GE(all.size(), 3u);
  // The snapshot brackets come first; between them the EGL world the program built in frames 0
  // to 2: its display, its context (made current without surfaces, then its GL state), its
  // pbuffer, and the thread's bindings.
  EXPECT_EQ(2, all[0].id);
  size_t second = 1;
  while (second < all.size() && all[second].id != 2) ++second;
  ASSERT_LT(second, all.size()) << "no closing snapshot bracket";
  // The GL records follow the context's make-current: the GL snapshot's, with error 0.
  std::vector<TraceRecord> egl;
  size_t gl = 0;
  for (size_t i = 1; i < second; ++i) {
    if (all[i].id >= 2000) {
      ByteCursor c(all[i].payload);
      EXPECT_EQ(0u, c.u32()) << all[i].id;
      EXPECT_EQ(kMakeCurrent, egl.empty() ? 0 : egl.back().id) << "GL records outside the context's part";
      ++gl;
      continue;
    }
    egl.push_back(all[i]);
  }
  EXPECT_GT(gl, 0u);
  std::vector<uint16_t> snapshot;
  for (const TraceRecord& r : egl) snapshot.push_back(r.id);
  EXPECT_EQ((std::vector<uint16_t>{kInitialize, kCreateContext, kMakeCurrent, kCreatePbuffer, kBindApi, kMakeCurrent,
                                   kSwapInterval}),
            snapshot);
  for (const TraceRecord& r : egl) {
    ByteCursor c(r.payload);
    EXPECT_EQ(0x3000u, c.u32()) << r.id;
  }
  if (egl.size() == 7) {
    // The thread's make-current names the pbuffer and the context the snapshot created.
    ByteCursor current(egl[5].payload), context(egl[1].payload), pbuffer(egl[3].payload);
    current.skip(8 + 8);
    context.skip(4);
    pbuffer.skip(4);
    const uint64_t surface = pbuffer.u64();
    EXPECT_EQ(surface, current.u64());
    EXPECT_EQ(surface, current.u64());
    EXPECT_EQ(context.u64(), current.u64());
  }
  std::vector<uint32_t> frames;
  for (size_t i = second + 1; i < all.size(); ++i) {
    EXPECT_NE(2, all[i].id) << "a bracket inside the recorded frames";
    if (all[i].id == kSwap) frames.push_back(readSwap(all[i]).frame);
  }
  EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}), frames);
  // Frame 5's swap is the last record before the footer.
  EXPECT_EQ(kSwap, all.back().id);
}

TEST(FrameWindow, EverySwapCarriesItsFrameNumberAndTheGrabbedPixels) {
  const SRun r = runFrames(R"(, "EndFrame": 9, "SaveFrameBuffer": true)");
  ASSERT_TRUE(r.child.exited && r.child.exitCode == 0) << describe(r);
  ASSERT_TRUE(r.loaded) << describe(r);
  EXPECT_EQ("1", r.values.count("done") ? r.values.at("done") : "");

  std::vector<uint32_t> frames;
  for (const TraceRecord& rec : calls(r.trace)) {
    if (rec.id != kSwap) continue;
    const SSwap s = readSwap(rec);
    ASSERT_TRUE(s.ok);
    frames.push_back(s.frame);
    EXPECT_EQ(32u, s.width);
    EXPECT_EQ(16u, s.height);
    ASSERT_LT(s.frame, 10u);
    ASSERT_EQ(32u * 16u * 4u, r.framePixels[s.frame].size());
    EXPECT_TRUE(s.pixels == r.framePixels[s.frame]) << "frame " << s.frame;
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), frames);
  // Each frame has its own colour, so the grabs cannot all be the same buffer.
  EXPECT_NE(r.framePixels[0], r.framePixels[9]);
}

TEST(ProcAddress, KnownNamesResolveToTheLibraryAndUnknownEglNamesToNull) {
  const SRun r = runFrames("");
  ASSERT_TRUE(r.child.exited && r.child.exitCode == 0) << describe(r);
  ASSERT_TRUE(r.values.count("drawArraysInstanced"));
  EXPECT_NE(std::string::npos, r.values.at("drawArraysInstanced").find("libMOXTrace")) << r.values.at("drawArraysInstanced");
  EXPECT_EQ("1", r.values.at("isEntry"));
  EXPECT_EQ("null", r.values.at("unknownEgl"));
}

// A context information entry: the values read for one name.
struct SContextInfo {
  std::map<uint32_t, std::vector<int32_t>> values;
  std::map<uint32_t, std::string> strings;
  bool ok = false;
};

SContextInfo readContextInfo(const TraceRecord& r) {
  ByteCursor c(r.payload);
  SContextInfo info;
  EXPECT_EQ(0x3000u, c.u32());
  c.u64();
  c.u64();
  const uint32_t n = c.u32();
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    const uint32_t name = c.u32();
    c.u64();
    const uint32_t count = c.u32();
    std::vector<uint8_t> bytes;
    c.bytes(count * 4u, bytes);
    std::vector<int32_t>& v = info.values[name];
    v.resize(count);
    if (count) memcpy(v.data(), bytes.data(), bytes.size());
  }
  const uint32_t ns = c.u32();
  for (uint32_t i = 0; i < ns && c.ok(); ++i) {
    const uint32_t name = c.u32();
    c.u64();
    const uint32_t len = c.u32();
    std::vector<uint8_t> bytes;
    c.bytes(len, bytes);
    info.strings[name].assign(bytes.begin(), bytes.end());
  }
  info.ok = c.ok() && c.atEnd();
  return info;
}

TEST(InformationRecords, DisplayAfterTheFirstInitializeAndContextAfterTheFirstMakeCurrentOnly) {
  const SRun r = runFrames(R"(, "EndFrame": 9)");
  ASSERT_TRUE(r.child.exited && r.child.exitCode == 0) << describe(r);
  ASSERT_TRUE(r.loaded) << describe(r);
  const std::vector<TraceRecord> all = calls(r.trace);

  std::vector<size_t> initialize, makeCurrent, display, context;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].id == kInitialize) initialize.push_back(i);
    if (all[i].id == kMakeCurrent) makeCurrent.push_back(i);
    if (all[i].id == kDisplayInformation) display.push_back(i);
    if (all[i].id == kContextInformation) context.push_back(i);
  }
  ASSERT_EQ(2u, initialize.size());
  ASSERT_EQ(1u, display.size());
  EXPECT_EQ(initialize[0] + 1, display[0]);
  ASSERT_GE(makeCurrent.size(), 2u);
  ASSERT_EQ(1u, context.size());
  EXPECT_EQ(makeCurrent[0] + 1, context[0]);

  // Mesa's EGL is 1.4 or later: vendor, version, extensions and client APIs, in name order.
  {
    ByteCursor c(all[display[0]].payload);
    EXPECT_EQ(0x3000u, c.u32());
    c.u64();
    ASSERT_EQ(4u, c.u32());
    for (uint32_t name : {0x3053u, 0x3054u, 0x3055u, 0x308Du}) {
      EXPECT_EQ(name, c.u32());
      c.u64();
      const uint32_t len = c.u32();
      EXPECT_GT(len, 0u);
      c.skip(len);
    }
    EXPECT_TRUE(c.ok() && c.atEnd());
  }

  // An OpenGL ES 3.2 context on Mesa: the 3.1 limits with the indexed work-group sizes, the 3.0
  // names and the five strings.
  const SContextInfo info = readContextInfo(all[context[0]]);
  ASSERT_TRUE(info.ok);
  ASSERT_TRUE(info.values.count(0x91BF));
  EXPECT_EQ(3u, info.values.at(0x91BF).size());
  EXPECT_GT(info.values.at(0x91BF)[0], 0);
  ASSERT_TRUE(info.values.count(0x821B));
  EXPECT_EQ(3, info.values.at(0x821B)[0]);
  EXPECT_EQ(2u, info.values.at(0x0D3A).size());
  EXPECT_GT(info.values.at(0x0D33)[0], 0);
  ASSERT_TRUE(info.values.count(0x86A2) && info.values.count(0x86A3));
  EXPECT_EQ(static_cast<size_t>(info.values.at(0x86A2)[0]), info.values.at(0x86A3).size());
  ASSERT_TRUE(info.values.count(0x87FE) && info.values.count(0x87FF));
  EXPECT_EQ((std::set<uint32_t>{0x1F00, 0x1F01, 0x1F02, 0x1F03, 0x8B8C}),
            [&] {
              std::set<uint32_t> names;
              for (const auto& s : info.strings) names.insert(s.first);
              return names;
            }());
  EXPECT_NE(std::string::npos, info.strings.at(0x1F02).find("OpenGL ES 3.2"));
}

}  // namespace
