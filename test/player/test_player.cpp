// Round trips through the trace player: a test program recorded through the wrapper libraries on
// Mesa, whole or from a later frame, and its trace replayed by mox_player, must give the pixels
// the program itself read back on every recorded swap, with no call the player does not know.
// A trace that starts late begins with the recorder's snapshot of the contexts' state, so these
// cases are what shows that the snapshot re-creates what the later frames draw with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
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
  const char* mode = nullptr;  // a second argument for the program
  // A program that makes no OpenGL ES 3 call: neither does its trace, snapshot included, so that
  // it replays on an OpenGL ES 2 device.
  bool openGlEs2Only = false;
};

void PrintTo(const SCase& c, std::ostream* os) {
  *os << c.name << " from frame " << c.startFrame << (c.mode ? std::string(" ") + c.mode : std::string());
}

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

// The OpenGL ES 3.0, 3.1 and 3.2 calls among a trace's records, as "name (id)".
std::vector<std::string> openGlEs3Calls(const moxtest::TraceReader& trace) {
  static const std::map<uint16_t, std::string> s_es3 = [] {
    std::map<uint16_t, std::string> calls;
    const std::set<std::string> tables = {"GLES3", "GLES31", "GLES32"};
#define MOX_CALL(TABLE, ID, NAME, CATEGORY, HAS_LINK) \
  if (tables.count(#TABLE)) calls[ID] = NAME;
#include "trace/core/CallInformation.inc"
#undef MOX_CALL
    return calls;
  }();
  std::vector<std::string> found;
  for (const moxtest::TraceRecord& r : trace.records()) {
    auto it = s_es3.find(r.id);
    if (it != s_es3.end()) found.push_back(it->second + " (" + std::to_string(r.id) + ")");
  }
  return found;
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

// Runs the program of `c` through the wrapper libraries on the system's EGL and OpenGL ES
// libraries, recording from its start frame into the directory's "app.moxtrace"; `recorded` is
// the run, which must have drawn every frame.
void recordProgram(TempDir& dir, const SCase& c, ChildResult& recorded) {
  const std::string egl = moxtest::systemLibrary("libEGL.so.1");
  const std::string gles2 = moxtest::systemLibrary("libGLESv2.so.2");
  const std::string gles1 = moxtest::systemLibrary("libGLESv1_CM.so.1");
  ASSERT_FALSE(egl.empty() || gles2.empty() || gles1.empty()) << "the system's EGL or OpenGL ES libraries were not found";

  dir.write("moxtraceconfig.json",
            "{\"*\": {\"Host\": {\"EglLibraryPath\": " + jsonString(egl) + ", \"Es2LibraryPath\": " +
                jsonString(gles2) + ", \"Es1LibraryPath\": " + jsonString(gles1) +
                "}, \"Tracing\": {\"OutputFilename\": \"app.moxtrace\", \"StartFrame\": " +
                std::to_string(c.startFrame) + ", \"EndFrame\": 100000" +
                (c.compressed ? ", \"UseCompression\": true" : "") + "}}}");
  ChildOptions recordOpts = options(dir);
  recordOpts.unsetEnv.clear();
  recordOpts.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  std::vector<std::string> arguments = {c.path, std::to_string(c.frames)};
  if (c.mode) arguments.push_back(c.mode);
  recorded = runChild(arguments, recordOpts);
  ASSERT_TRUE(recorded.exited && recorded.exitCode == 0) << describe(recorded);
  ASSERT_EQ(static_cast<size_t>(c.frames * c.threads), appFrames(recorded.out, c.name).size()) << recorded.out;
  ASSERT_TRUE(dir.exists("app.moxtrace")) << describe(recorded);
  if (c.openGlEs2Only) {
    moxtest::TraceReader trace;
    ASSERT_TRUE(trace.load(dir.file("app.moxtrace"))) << trace.error();
    const std::vector<std::string> es3 = openGlEs3Calls(trace);
    EXPECT_TRUE(es3.empty()) << es3.size() << " OpenGL ES 3 calls, the first " << es3.front();
  }
}

class PlayerRoundTrip : public testing::TestWithParam<SCase> {};

TEST_P(PlayerRoundTrip, ReplayDrawsWhatTheProgramReadBackOnEveryRecordedSwap) {
  const SCase& c = GetParam();
  TempDir dir;
  ChildResult recorded;
  recordProgram(dir, c, recorded);
  if (HasFatalFailure()) return;
  const std::vector<std::pair<uint32_t, std::string>> drawn = appFrames(recorded.out, c.name);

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
    {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 2, 1, false, nullptr, true},
    {"gles31_compute", MOX_APP_GLES31_COMPUTE, 4, 0},
    {"gles31_compute", MOX_APP_GLES31_COMPUTE, 4, 2},
    {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 4, 0},
    {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 4, 2},
    {"gles1_textured", MOX_APP_GLES1_TEXTURED, 4, 0},
    {"gles1_triangle", MOX_APP_GLES1_TRIANGLE, 3, 0},
    // Fixed-function state all set before frame 0 (two lights, a material under colour material,
    // fog, a clip plane, blending, the alpha test, a point wider than 64, two textured units, one
    // uploaded at unpack alignment 1, two texture environments, pushed modelview and texture
    // matrices, client arrays on both units and a normal array in a buffer) and texture matrices
    // that change every frame: a trace from frame 2 draws with the snapshot's state only.
    {"gles1_lit_scene", MOX_APP_GLES1_LIT_SCENE, 4, 0},
    {"gles1_lit_scene", MOX_APP_GLES1_LIT_SCENE, 5, 2},
    // Extension calls: buffers filled through mappings, OES vertex array objects, multi-draws
    // from client arrays, fixed-point matrices and draw texture in OpenGL ES 1.
    {"gles2_ext", MOX_APP_GLES2_EXT, 3, 0},
    {"gles2_oes_vao", MOX_APP_GLES2_OES_VAO, 3, 0},
    // OpenGL ES 2 programs started late: the driver's OpenGL ES 3.2 context holds only state a
    // new context has beside what they set, so their snapshots need no OpenGL ES 3 call either.
    {"gles2_oes_vao", MOX_APP_GLES2_OES_VAO, 4, 2, 1, false, nullptr, true},
    {"gles2_ext", MOX_APP_GLES2_EXT, 4, 2, 1, false, nullptr, true},
    {"gles1_ext", MOX_APP_GLES1_EXT, 3, 0},
    // Two threads, each with its context current on its own surface, the second sharing the
    // first's texture.
    {"gles_threads", MOX_APP_GLES_THREADS, 3, 0, 2},
    // Deflated data blocks: texture images and buffer contents, in a snapshot too.
    {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 2, 1, true, nullptr, true},
    {"gles1_textured", MOX_APP_GLES1_TEXTURED, 3, 0, 1, true},
    // Two OpenGL ES 3.1 contexts of one share group taking turns (frames count the swaps of
    // both), each with its own vertex array, element buffer and texture units, sampling a
    // storage texture filled by compute and a texture rendered into before the first frame.
    // Started late after a swap of the second context and after one of the first, so that
    // either is the one current when the recording starts; and with each context current on a
    // thread of its own.
    {"gles31_shared", MOX_APP_GLES31_SHARED, 8, 0},
    {"gles31_shared", MOX_APP_GLES31_SHARED, 8, 3},
    {"gles31_shared", MOX_APP_GLES31_SHARED, 8, 4},
    {"gles31_shared", MOX_APP_GLES31_SHARED, 8, 3, 1, false, "threads"},
    {"gles31_shared", MOX_APP_GLES31_SHARED, 8, 4, 1, false, "threads"},
    // OpenGL ES 3.1 state set once before the first frame: a program pipeline of separable
    // programs, sampler objects on two units, separate vertex formats with a per-instance binding
    // in an OES vertex array, a glBufferStorageEXT vertex buffer and a glTexImage3DOES texture.
    {"gles31_state", MOX_APP_GLES31_STATE, 4, 0},
    {"gles31_state", MOX_APP_GLES31_STATE, 4, 2},
    // Two program pipelines sharing a vertex stage made with glCreateShaderProgramv, one with a
    // fragment stage made with glCreateShaderProgramvEXT, the other with a separable program
    // linked the usual way; every uniform set with glProgramUniform* before the first frame; a
    // vertex buffer made with glBufferStorageEXT that every frame writes through a persistent
    // mapping. Started late after an even and after an odd frame.
    {"gles31_separable", MOX_APP_GLES31_SEPARABLE, 4, 0},
    {"gles31_separable", MOX_APP_GLES31_SEPARABLE, 5, 2},
    {"gles31_separable", MOX_APP_GLES31_SEPARABLE, 5, 3},
    // Programs that link EGL only and open libGLESv1_CM.so.1 or libGLESv2.so.2 by name once their
    // context is current, after the library has loaded the driver's library of that soname.
    {"late_open_gles1", MOX_APP_LATE_OPEN_GLES1, 3, 0},
    {"late_open_gles1", MOX_APP_LATE_OPEN_GLES1, 4, 2},
    {"late_open_gles2", MOX_APP_LATE_OPEN_GLES2, 3, 0},
    {"late_open_gles2", MOX_APP_LATE_OPEN_GLES2, 4, 2},
};

std::string caseName(const testing::TestParamInfo<SCase>& info) {
  return std::string(info.param.name) +
         (info.param.startFrame ? "_from_frame_" + std::to_string(info.param.startFrame) : "_whole") +
         (info.param.compressed ? "_compressed" : "") + (info.param.mode ? std::string("_") + info.param.mode : "");
}

INSTANTIATE_TEST_SUITE_P(OnMesa, PlayerRoundTrip, testing::ValuesIn(kCases), caseName);

// "PREFIX KEY values" lines of a run, by key.
std::map<std::string, std::string> stateLines(const std::string& out, const std::string& prefix) {
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t key = l.find(' ', prefix.size());
    lines[l.substr(prefix.size(), key - prefix.size())] = key == std::string::npos ? "" : l.substr(key);
  }
  return lines;
}

// A late start's snapshot alone, replayed, leaves the driver with the fixed-function state the
// program had when the recording started: every value the driver answers, the lights, materials,
// every level of the matrix stacks and, on both texture units, the enable, the bound texture and
// its parameters, the environment, the coordinates, the coordinate array and the texture matrix;
// and no error of its own.
TEST(PlayerSnapshot, AnOpenGlEs1LateStartRebuildsTheProgramsFixedFunctionStateOnBothUnits) {
  const SCase c{"gles1_lit_scene", MOX_APP_GLES1_LIT_SCENE, 4, 3, 1, false, "state"};
  TempDir dir;
  ChildResult recorded;
  recordProgram(dir, c, recorded);
  if (HasFatalFailure()) return;
  ChildOptions playOptions = options(dir);
  playOptions.setEnv["MOX_PLAYER_STATE"] = "1";
  const ChildResult played = runChild({MOX_PLAYER, dir.file("app.moxtrace")}, playOptions);
  ASSERT_TRUE(played.exited && played.exitCode == 0) << describe(played);

  std::map<std::string, std::string> program = stateLines(recorded.out, "gles1_lit_scene: state 3 ");
  std::map<std::string, std::string> replay = stateLines(played.out, "state ");
  for (const char* key : {"units", "capabilities", "light1", "material-front", "modelview", "unit0-texture",
                          "unit0-environment", "unit0-coord-array", "unit0-matrix", "unit1-texture",
                          "unit1-environment", "unit1-coord-array", "unit1-matrix", "errors"})
    ASSERT_EQ(1u, program.count(key)) << key << "\n" << recorded.out;
  EXPECT_EQ(" 0", program["errors"]);
  // The traits the scene gave unit 1 are in what is compared: textured, combining, a pushed
  // texture matrix.
  EXPECT_EQ(0u, program["unit1-texture"].find(" enabled 1 bound ")) << program["unit1-texture"];
  EXPECT_EQ(0u, program["unit1-environment"].find(" 34160 ")) << program["unit1-environment"];
  EXPECT_EQ(0u, program["unit1-matrix"].find(" depth 2 ")) << program["unit1-matrix"];
  for (const auto& line : program) EXPECT_EQ(line.second, replay[line.first]) << line.first;
  EXPECT_EQ(program.size(), replay.size()) << played.out;
}

// A trace written record by record, for what no test program can make.
class CTraceBuilder {
 public:
  // Opens a record; the values added go into its payload.
  CTraceBuilder& record(uint16_t id) {
    m_records.push_back({id, {}});
    return *this;
  }
  CTraceBuilder& u32(uint32_t v) { return raw(&v, 4); }
  CTraceBuilder& u64(uint64_t v) { return raw(&v, 8); }
  CTraceBuilder& f32(float v) { return raw(&v, 4); }
  // An EGLint list: u64 pointer, u32 count, the entries.
  CTraceBuilder& intList(const std::vector<int32_t>& list) {
    u64(list.empty() ? 0 : 0x1000);
    u32(static_cast<uint32_t>(list.size()));
    for (int32_t v : list) u32(static_cast<uint32_t>(v));
    return *this;
  }

  // The records behind a header of zero fields.
  bool trace(moxtest::TraceReader& out, std::string& error) const {
    std::vector<uint8_t> file = {'M', 'O', 'X', 'T', 'r', 'a', 'c', 'e'};
    file.resize(8 + 39, 0);  // every header field 0, every text empty
    for (const auto& r : m_records) {
      const uint32_t size = static_cast<uint32_t>(r.second.size());
      file.insert(file.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
      file.insert(file.end(), reinterpret_cast<const uint8_t*>(&r.first),
                  reinterpret_cast<const uint8_t*>(&r.first) + 2);
      file.insert(file.end(), r.second.begin(), r.second.end());
    }
    if (!out.parse(file)) {
      error = out.error();
      return false;
    }
    return out.records().size() == m_records.size();
  }

 private:
  CTraceBuilder& raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_records.back().second.insert(m_records.back().second.end(), b, b + n);
    return *this;
  }
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> m_records;
};

// A trace holding a call the player has no row for, and EGL records it has no handler for: each
// is reported by name and counted; information records and queries are known and pass.
TEST(Player, CallsItDoesNotKnowAreReportedByNameAndCounted) {
  CTraceBuilder b;
  b.record(1).u64(7);                  // thread switch
  b.record(2);                         // snapshot bracket
  b.record(9999).u32(0);               // no such call
  b.record(9999).u32(0);
  b.record(1002).u32(0);               // eglCopyBuffers: an EGL call the player does not replay
  b.record(1503).u32(0);               // display information
  b.record(2061).u32(0).u32(0);        // glGetError: a query
  moxtest::TraceReader trace;
  std::string error;
  ASSERT_TRUE(b.trace(trace, error)) << error;

  moxplay::CPlayer player;
  const moxplay::SPlayResult r = player.play(trace);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(3, r.unknownCount);
  EXPECT_EQ((std::map<std::string, int>{{"call 9999", 2}, {"eglCopyBuffers", 1}}), r.unknown);
  EXPECT_TRUE(r.frames.empty());
}

// Two recorded threads, each with a window surface of its own size and a context (the second
// sharing the first), interleaving their calls: each thread's clear lands in its own context and
// each swap reads back a pbuffer of the window's recorded size.
TEST(Player, WindowSurfacesOfTwoThreadsReplayAsPbuffersOfTheirRecordedSize) {
  TempDir dir;
  setenv("EGL_PLATFORM", "surfaceless", 1);
  setenv("MESA_SHADER_CACHE_DIR", dir.path().c_str(), 1);
  const uint64_t dpy = 0xD1, cfg = 0xC1, threadA = 101, threadB = 202;
  const std::vector<int32_t> config = {0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3040, 4 /* ES2 */, 0x3038};
  struct SWindow {
    uint64_t thread, surface, context, share;
    uint32_t width, height;
    float red, green, blue;
  };
  const SWindow windows[] = {{threadA, 0x51, 0xC01, 0, 48, 40, 1.0f, 0.0f, 0.0f},
                             {threadB, 0x52, 0xC02, 0xC01, 24, 16, 0.0f, 0.0f, 1.0f}};
  CTraceBuilder b;
  b.record(1).u64(threadA);
  b.record(1014).u32(0x3000).u64(dpy).u64(0);                                     // eglGetDisplay
  b.record(1017).u32(0x3000).u32(1).u64(dpy).u64(0).u32(0).u64(0).u32(0);         // eglInitialize
  for (const SWindow& w : windows) {
    b.record(1003).u32(0x3000).u64(w.context).u64(dpy).u64(cfg).u64(w.share).intList({0x3098, 2, 0x3038}).intList(config);
    b.record(1006).u32(0x3000).u64(w.surface).u64(dpy).u64(cfg).u64(0x77).u32(w.width).u32(w.height).intList({0x3038})
        .intList(config);
  }
  for (const SWindow& w : windows)
    b.record(1).u64(w.thread).record(1018).u32(0x3000).u32(1).u64(dpy).u64(w.surface).u64(w.surface).u64(w.context);
  for (const SWindow& w : windows)
    b.record(1).u64(w.thread).record(2017).u32(0).f32(w.red).f32(w.green).f32(w.blue).f32(1.0f);
  for (const SWindow& w : windows) b.record(1).u64(w.thread).record(2016).u32(0).u32(0x4000);  // glClear
  uint32_t frame = 0;
  for (const SWindow& w : windows)
    b.record(1).u64(w.thread).record(1022).u32(0x3000).u32(1).u64(dpy).u64(w.surface).u32(frame++).u32(0).u32(0).u64(0).u32(0);
  moxtest::TraceReader trace;
  std::string error;
  ASSERT_TRUE(b.trace(trace, error)) << error;

  moxplay::CPlayer player;
  const moxplay::SPlayResult r = player.play(trace);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(0, r.unknownCount);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  ASSERT_EQ(2u, r.frames.size());
  for (size_t i = 0; i < 2; ++i) {
    const SWindow& w = windows[i];
    std::vector<uint8_t> pixels;
    for (uint32_t p = 0; p < w.width * w.height; ++p)
      pixels.insert(pixels.end(), {static_cast<uint8_t>(w.red * 255), static_cast<uint8_t>(w.green * 255),
                                   static_cast<uint8_t>(w.blue * 255), 255});
    EXPECT_EQ(static_cast<int>(w.width), r.frames[i].width);
    EXPECT_EQ(static_cast<int>(w.height), r.frames[i].height);
    EXPECT_EQ(moxplay::pixelHash(pixels.data(), pixels.size()), r.frames[i].hash) << "window " << i;
  }
}

}  // namespace
