// Round trips through the trace player: a test program recorded through the wrapper libraries on
// Mesa, whole or from a later frame, and its trace replayed by mox_player, must give the pixels
// the program itself read back on every recorded swap, with no call the player does not know.
// A trace that starts late begins with the recorder's snapshot of the contexts' state, so these
// cases are what shows that the snapshot re-creates what the later frames draw with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Player.h"
#include "TraceReader.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;

namespace {

std::string describe(const ChildResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\n" + r.out + r.err;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Environment of every child: the surfaceless platform, and the driver's caches in the test's
// own directory rather than in HOME.
ChildOptions options(const TempDir& dir) {
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  opts.setEnv["HOME"] = dir.path();
  opts.setEnv["XDG_CACHE_HOME"] = dir.path();
  opts.setEnv["MESA_SHADER_CACHE_DIR"] = dir.path();
  opts.unsetEnv = {"LD_LIBRARY_PATH"};
  opts.timeoutSeconds = 120;
  return opts;
}

struct SCase {
  const char* name;
  const char* path;
  int frames;
  int startFrame;   // 0: recorded whole
  int threads = 1;  // drawing threads: their swaps interleave, and frame numbers count them all
  bool compressed = false;  // recorded with "UseCompression": image and buffer data deflated
};

void PrintTo(const SCase& c, std::ostream* os) { *os << c.name << " from frame " << c.startFrame; }

// The frames a program printed, one line each: "NAME: [thread T ]frame F[ ...] hash H ..." (or
// the hash as the line's last word), in the order printed.
std::vector<std::pair<uint32_t, std::string>> appFrames(const std::string& out, const std::string& name) {
  std::vector<std::pair<uint32_t, std::string>> frames;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.compare(0, name.size() + 1, name + ":") != 0) continue;
    std::istringstream words(l.substr(name.size() + 1));
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    size_t at = 0;
    if (w.size() > 2 && w[0] == "thread") at = 2;
    if (w.size() < at + 3 || w[at] != "frame") continue;
    std::string hash = w.back();
    for (size_t i = at + 2; i + 1 < w.size(); ++i)
      if (w[i] == "hash") hash = w[i + 1];
    frames.emplace_back(static_cast<uint32_t>(std::stoul(w[at + 1])), hash);
  }
  return frames;
}

struct SReplay {
  std::vector<std::pair<uint32_t, std::string>> swaps;  // frame, hash
  std::vector<std::string> unknown;                      // "unknown NAME COUNT" and "problem" lines
  int unknownCount = -1;
};

SReplay parseReplay(const std::string& out) {
  SReplay r;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    unsigned frame = 0, count = 0;
    char hash[16] = "";
    if (sscanf(l.c_str(), "swap %u hash %8s", &frame, hash) == 2)
      r.swaps.emplace_back(frame, hash);
    else if (sscanf(l.c_str(), "unknown calls %u", &count) == 1)
      r.unknownCount = static_cast<int>(count);
    else if (l.compare(0, 8, "unknown ") == 0 || l.compare(0, 8, "problem ") == 0)
      r.unknown.push_back(l);
  }
  return r;
}

class PlayerRoundTrip : public testing::TestWithParam<SCase> {};

TEST_P(PlayerRoundTrip, ReplayDrawsWhatTheProgramReadBackOnEveryRecordedSwap) {
  const SCase& c = GetParam();
  const std::string egl = moxtest::systemLibrary("libEGL.so.1");
  const std::string gles2 = moxtest::systemLibrary("libGLESv2.so.2");
  const std::string gles1 = moxtest::systemLibrary("libGLESv1_CM.so.1");
  ASSERT_FALSE(egl.empty() || gles2.empty() || gles1.empty()) << "the system's EGL or OpenGL ES libraries were not found";

  TempDir dir;
  dir.write("moxtraceconfig.json",
            "{\"*\": {\"Host\": {\"EglLibraryPath\": " + jsonString(egl) + ", \"Es2LibraryPath\": " +
                jsonString(gles2) + ", \"Es1LibraryPath\": " + jsonString(gles1) +
                "}, \"Tracing\": {\"OutputFilename\": \"app.moxtrace\", \"StartFrame\": " +
                std::to_string(c.startFrame) + ", \"EndFrame\": 100000" +
                (c.compressed ? ", \"UseCompression\": true" : "") + "}}}");
  ChildOptions recordOpts = options(dir);
  recordOpts.unsetEnv.clear();
  recordOpts.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  const ChildResult recorded = runChild({c.path, std::to_string(c.frames)}, recordOpts);
  ASSERT_TRUE(recorded.exited && recorded.exitCode == 0) << describe(recorded);
  const std::vector<std::pair<uint32_t, std::string>> drawn = appFrames(recorded.out, c.name);
  ASSERT_EQ(static_cast<size_t>(c.frames * c.threads), drawn.size()) << recorded.out;
  ASSERT_TRUE(dir.exists("app.moxtrace")) << describe(recorded);

  const ChildResult played = runChild({MOX_PLAYER, dir.file("app.moxtrace")}, options(dir));
  ASSERT_TRUE(played.exited && played.exitCode == 0) << describe(played);
  const SReplay replay = parseReplay(played.out);
  EXPECT_EQ(0, replay.unknownCount) << played.out;
  EXPECT_TRUE(replay.unknown.empty()) << played.out;

  if (c.threads > 1) {
    // Each thread's frames, in whatever order the threads swapped.
    std::vector<std::string> want, got;
    for (const auto& f : drawn) want.push_back(f.second);
    for (const auto& f : replay.swaps) got.push_back(f.second);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(want, got) << played.out;
    return;
  }
  // Every frame from the first recorded one on, each with the program's own pixels.
  std::vector<std::pair<uint32_t, std::string>> want;
  for (const auto& f : drawn)
    if (static_cast<int>(f.first) >= c.startFrame) want.push_back(f);
  EXPECT_EQ(want, replay.swaps) << played.out;
}

// Mesa through the wrappers: an OpenGL ES 2 scene with a texture, a buffer and a program; an
// OpenGL ES 3.1 program with a vertex array object, a uniform block, a storage texture filled by
// compute and an instanced draw; an OpenGL ES 1 program with two textures and client arrays.
const SCase kCases[] = {
    {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 0},
    {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 2},
    {"gles31_compute", MOX_APP_GLES31_COMPUTE, 4, 0},
    {"gles31_compute", MOX_APP_GLES31_COMPUTE, 4, 2},
    {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 4, 0},
    {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 4, 2},
    {"gles1_textured", MOX_APP_GLES1_TEXTURED, 4, 0},
    {"gles1_triangle", MOX_APP_GLES1_TRIANGLE, 3, 0},
    // Fixed-function state all set before frame 0 (two lights, a material, fog, a clip plane,
    // blending, the alpha test, two texture environments, pushed modelview and texture matrices,
    // four kinds of client arrays): a trace from frame 2 draws with the snapshot's state only.
    {"gles1_lit_scene", MOX_APP_GLES1_LIT_SCENE, 4, 0},
    {"gles1_lit_scene", MOX_APP_GLES1_LIT_SCENE, 5, 2},
    // Extension calls: buffers filled through mappings, OES vertex array objects, multi-draws
    // from client arrays, fixed-point matrices and draw texture in OpenGL ES 1.
    {"gles2_ext", MOX_APP_GLES2_EXT, 3, 0},
    {"gles2_oes_vao", MOX_APP_GLES2_OES_VAO, 3, 0},
    {"gles1_ext", MOX_APP_GLES1_EXT, 3, 0},
    // Two threads, each with its context current on its own surface, the second sharing the
    // first's texture.
    {"gles_threads", MOX_APP_GLES_THREADS, 3, 0, 2},
    // Deflated data blocks: texture images and buffer contents, in a snapshot too.
    {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 2, 1, true},
    {"gles1_textured", MOX_APP_GLES1_TEXTURED, 3, 0, 1, true},
};

std::string caseName(const testing::TestParamInfo<SCase>& info) {
  return std::string(info.param.name) +
         (info.param.startFrame ? "_from_frame_" + std::to_string(info.param.startFrame) : "_whole") +
         (info.param.compressed ? "_compressed" : "");
}

INSTANTIATE_TEST_SUITE_P(OnMesa, PlayerRoundTrip, testing::ValuesIn(kCases), caseName);

// A trace holding a call the player has no row for, and EGL records it has no handler for: each
// is reported by name and counted; information records and queries are known and pass.
TEST(Player, CallsItDoesNotKnowAreReportedByNameAndCounted) {
  std::vector<uint8_t> bytes;
  auto add = [&bytes](uint16_t id, const std::vector<uint8_t>& payload) {
    const uint32_t size = static_cast<uint32_t>(payload.size());
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 2);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  };
  const std::vector<uint8_t> four(4, 0), eight(8, 0);
  add(1, eight);     // thread switch
  add(2, {});        // snapshot bracket
  add(9999, four);   // no such call
  add(9999, four);
  add(1002, four);   // eglCopyBuffers: an EGL call the player does not replay
  add(1503, four);   // display information
  add(2061, eight);  // glGetError: a query
  std::vector<moxtest::TraceRecord> records;
  std::string error;
  ASSERT_TRUE(moxtest::TraceReader::parseRecords(bytes, 0, bytes.size(), records, nullptr, nullptr, error)) << error;
  moxtest::TraceReader trace;
  // The reader parses whole files only; give it a header by hand through a minimal file.
  std::vector<uint8_t> file = {'M', 'O', 'X', 'T', 'r', 'a', 'c', 'e'};
  const uint8_t header[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  file.insert(file.end(), header, header + sizeof header);
  moxtest::TraceHeader h;
  ASSERT_TRUE(moxtest::TraceReader::parseHeader(file, h, error)) << error;
  file.resize(h.size);
  file.insert(file.end(), bytes.begin(), bytes.end());
  ASSERT_TRUE(trace.parse(file)) << trace.error();
  ASSERT_EQ(records.size(), trace.records().size());

  moxplay::CPlayer player;
  const moxplay::SPlayResult r = player.play(trace);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(3, r.unknownCount);
  EXPECT_EQ((std::map<std::string, int>{{"call 9999", 2}, {"eglCopyBuffers", 1}}), r.unknown);
  EXPECT_TRUE(r.frames.empty());
}

}  // namespace
