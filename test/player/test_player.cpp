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

#include <GLES3/gl3.h>

#include "ChildProcess.h"
#include "Player.h"
#include "TraceReader.h"

using moxtest::ByteCursor;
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
  std::string cut;  // the "cut" line's text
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
    else if (l.compare(0, 4, "cut ") == 0)
      r.cut = l.substr(4);
  }
  return r;
}

// Runs the test program through the wrapper libraries in dir, recording "app.moxtrace" from
// c.startFrame on.
ChildResult recordApp(const TempDir& dir, const SCase& c) {
  const std::string egl = moxtest::systemLibrary("libEGL.so.1");
  const std::string gles2 = moxtest::systemLibrary("libGLESv2.so.2");
  const std::string gles1 = moxtest::systemLibrary("libGLESv1_CM.so.1");
  if (egl.empty() || gles2.empty() || gles1.empty()) {
    ChildResult none;
    none.err = "the system's EGL or OpenGL ES libraries were not found";
    return none;
  }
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
  return runChild(arguments, recordOpts);
}

// Records `c` as recordApp does; `recorded` is the run, which must have drawn every frame, and
// an OpenGL ES 2 program's trace must hold no OpenGL ES 3 call.
void recordProgram(TempDir& dir, const SCase& c, ChildResult& recorded) {
  recorded = recordApp(dir, c);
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
  EXPECT_EQ("", replay.cut) << "the recording ended inside a record";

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

  // A string list as the recorders write it: u64 array, u32 count, per string u64 pointer, u32
  // size and the characters (with their terminator when `terminated`). The addresses are the
  // recording process's: never valid in the player's.
  CTraceBuilder& strings(const std::vector<std::string>& list, bool terminated) {
    u64(list.empty() ? 0 : 0x2000);
    u32(static_cast<uint32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      u64(0x1000 + 0x100 * i);
      u32(static_cast<uint32_t>(list[i].size() + (terminated ? 1 : 0)));
      raw(list[i].c_str(), list[i].size() + (terminated ? 1 : 0));
    }
    return *this;
  }

  // The file: a header of zero fields, then the records.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> file = {'M', 'O', 'X', 'T', 'r', 'a', 'c', 'e'};
    file.resize(8 + 39, 0);  // every header field 0, every text empty
    for (const auto& r : m_records) {
      const uint32_t size = static_cast<uint32_t>(r.second.size());
      file.insert(file.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
      file.insert(file.end(), reinterpret_cast<const uint8_t*>(&r.first),
                  reinterpret_cast<const uint8_t*>(&r.first) + 2);
      file.insert(file.end(), r.second.begin(), r.second.end());
    }
    return file;
  }

  bool trace(moxtest::TraceReader& out, std::string& error) const {
    if (!out.parse(bytes())) {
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

// Plays the builder's trace in this process on the surfaceless platform (the driver's caches in
// dir); every record of it must play.
void playWhole(const TempDir& dir, const CTraceBuilder& b, moxplay::CPlayer& player, moxplay::SPlayResult& r) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  setenv("MESA_SHADER_CACHE_DIR", dir.path().c_str(), 1);
  moxtest::TraceReader trace;
  std::string error;
  ASSERT_TRUE(b.trace(trace, error)) << error;
  r = player.play(trace);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(0, r.unknownCount);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}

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
  TempDir dir;
  moxplay::CPlayer player;
  moxplay::SPlayResult r;
  ASSERT_NO_FATAL_FAILURE(playWhole(dir, b, player, r));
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

// ---- What the player cannot play --------------------------------------------------------------

// The EGL records that give a replay an OpenGL ES 3 context current on a 16x16 pbuffer, and the
// records of one frame: a magenta clear and a swap.
constexpr uint64_t kDisplay = 0xD1, kConfigHandle = 0xC1, kContext = 0xC01, kPbuffer = 0x51;
const std::vector<int32_t> kConfig = {0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3040, 0x40 /* ES3 */, 0x3038};

void startEgl(CTraceBuilder& b) {
  b.record(1).u64(101);
  b.record(1014).u32(0x3000).u64(kDisplay).u64(0);                              // eglGetDisplay
  b.record(1017).u32(0x3000).u32(1).u64(kDisplay).u64(0).u32(0).u64(0).u32(0);  // eglInitialize
  b.record(1003).u32(0x3000).u64(kContext).u64(kDisplay).u64(kConfigHandle).u64(0).intList({0x3098, 3, 0x3038})
      .intList(kConfig);
  b.record(1004).u32(0x3000).u64(kPbuffer).u64(kDisplay).u64(kConfigHandle).intList({0x3057, 16, 0x3056, 16, 0x3038})
      .intList(kConfig);
  b.record(1018).u32(0x3000).u32(1).u64(kDisplay).u64(kPbuffer).u64(kPbuffer).u64(kContext);
}

void magentaFrame(CTraceBuilder& b) {
  b.record(2017).u32(0).f32(1.0f).f32(0.0f).f32(1.0f).f32(1.0f);  // glClearColor
  b.record(2016).u32(0).u32(0x4000);                               // glClear
  b.record(1022).u32(0x3000).u32(1).u64(kDisplay).u64(kPbuffer).u32(0).u32(0).u32(0).u64(0).u32(0);
}

std::string magentaHash() {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {255, 0, 255, 255});
  char hash[16];
  snprintf(hash, sizeof hash, "%08x", moxplay::pixelHash(pixels.data(), pixels.size()));
  return hash;
}

struct SUnplayable {
  const char* name;
  void (*records)(CTraceBuilder&);  // between the start of EGL and the frame
  bool eglStarts;                   // false: the player runs where EGL has no display to give
  std::vector<std::string> unknown;  // the "unknown" lines the player prints
};

void PrintTo(const SUnplayable& c, std::ostream* os) { *os << c.name; }

class PlayerCannotPlay : public testing::TestWithParam<SUnplayable> {};

// What the player cannot play, it reports: by exit code, the calls by name, and EGL's refusal
// with its reason; it never crashes on what the driver would have been handed. A trace it
// played whole exits with success.
TEST_P(PlayerCannotPlay, SaysWhatAndExitsWithFailureExactlyThen) {
  const SUnplayable& c = GetParam();
  CTraceBuilder b;
  startEgl(b);
  c.records(b);
  magentaFrame(b);
  const std::vector<uint8_t> file = b.bytes();
  TempDir dir;
  dir.write("t.moxtrace", std::string(file.begin(), file.end()));
  ChildOptions opts = options(dir);
  if (!c.eglStarts) {
    // The window-system platform with no window system to reach.
    opts.setEnv["EGL_PLATFORM"] = "x11";
    opts.unsetEnv.insert(opts.unsetEnv.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
  }
  const ChildResult played = runChild({MOX_PLAYER, dir.file("t.moxtrace")}, opts);
  ASSERT_TRUE(played.exited) << describe(played);
  EXPECT_EQ(c.eglStarts && c.unknown.empty() ? 0 : 1, played.exitCode) << describe(played);
  const SReplay replay = parseReplay(played.out);
  EXPECT_EQ(c.unknown, replay.unknown) << played.out;
  EXPECT_EQ(static_cast<int>(c.unknown.size()), replay.unknownCount) << played.out;
  if (!c.eglStarts) {
    EXPECT_TRUE(replay.swaps.empty()) << played.out;
    EXPECT_NE(std::string::npos, played.err.find("mox_player: cannot play the trace: eglInitialize failed"))
        << played.err;
  } else {
    // What it could play, it played.
    EXPECT_EQ((std::vector<std::pair<uint32_t, std::string>>{{0, magentaHash()}}), replay.swaps) << played.out;
  }
}

const SUnplayable kUnplayable[] = {
    {"egl_cannot_start", [](CTraceBuilder&) {}, false, {}},
    // A callback of the recording process, and an OpenCL call in a mixed trace.
    {"calls_it_cannot_play",
     [](CTraceBuilder& b) {
       b.record(7077).u32(0).u64(0x1000).u64(0);  // glDebugMessageCallback
       b.record(6053).u32(0).u64(0x3000);         // clFinish
     },
     true,
     {"unknown clFinish 1", "unknown glDebugMessageCallback 1"}},
    // The sources as a string list, which the player hands the driver as its own array of strings.
    {"create_shader_program_ext",
     [](CTraceBuilder& b) {
       b.record(4206).u32(0).u32(7).u32(0x8B31).u32(1);  // glCreateShaderProgramvEXT: result, type, count
       b.strings({"#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"}, false);
     },
     true,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Traces, PlayerCannotPlay, testing::ValuesIn(kUnplayable),
                         [](const testing::TestParamInfo<SUnplayable>& info) { return std::string(info.param.name); });

// glTransformFeedbackVaryings hands the driver the recorded names: the replayed program links
// with them, in their order.
TEST(Player, TransformFeedbackVaryingsReachTheReplayedProgram) {
  const uint32_t program = 11, shaders[2] = {21, 22};
  const std::string sources[2] = {
      "#version 300 es\nout vec4 v_colour;\nout float v_size;\n"
      "void main() { v_colour = vec4(1.0); v_size = 2.0; gl_Position = vec4(0.0); }\n",
      "#version 300 es\nprecision mediump float;\nin vec4 v_colour;\nin float v_size;\nout vec4 o;\n"
      "void main() { o = v_colour * v_size; }\n"};
  CTraceBuilder b;
  startEgl(b);
  b.record(2026).u32(0).u32(program);  // glCreateProgram
  for (int i = 0; i < 2; ++i) {
    b.record(2027).u32(0).u32(shaders[i]).u32(i == 0 ? 0x8B31 : 0x8B30);          // glCreateShader
    b.record(2099).u32(0).u32(shaders[i]).u32(1).strings({sources[i]}, false).u64(0).u32(0);  // glShaderSource
    b.record(2021).u32(0).u32(shaders[i]);                                         // glCompileShader
    b.record(2002).u32(0).u32(program).u32(shaders[i]);                            // glAttachShader
  }
  b.record(5180).u32(0).u32(program).u32(2).strings({"v_size", "v_colour"}, true).u32(0x8C8D);  // separate
  b.record(2090).u32(0).u32(program);  // glLinkProgram
  TempDir dir;
  moxplay::CPlayer player;
  moxplay::SPlayResult r;
  ASSERT_NO_FATAL_FAILURE(playWhole(dir, b, player, r));
  const GLuint replayed = static_cast<GLuint>(player.mapName(moxplay::kNsProgram, program));
  auto getProgram = reinterpret_cast<void (*)(GLuint, GLenum, GLint*)>(player.proc("glGetProgramiv"));
  auto getVarying = reinterpret_cast<void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
      player.proc("glGetTransformFeedbackVarying"));
  ASSERT_TRUE(getProgram && getVarying);
  GLint linked = 0, count = 0, mode = 0;
  getProgram(replayed, GL_LINK_STATUS, &linked);
  getProgram(replayed, GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
  getProgram(replayed, GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
  EXPECT_EQ(GL_TRUE, linked);
  EXPECT_EQ(GL_SEPARATE_ATTRIBS, mode);
  std::vector<std::string> names;
  for (GLint i = 0; i < count; ++i) {
    char name[64] = "";
    GLsizei length = 0, size = 0;
    GLenum type = 0;
    getVarying(replayed, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
    names.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"v_size", "v_colour"}), names);
}

// ---- Traces cut short ---------------------------------------------------------------------------

enum class ECutAt { kSizeWord, kCallId, kValues, kDataBlock, kCompressedBlock, kLast17Bytes };

struct SCutCase {
  const char* name;
  SCase app;
  ECutAt at;
};

void PrintTo(const SCutCase& c, std::ostream* os) { *os << c.name; }

// glBufferSubData: error, target, offset, size, then its data reference (u64 pointer, u32
// count, the bytes, deflated with compression on).
constexpr uint16_t kBufferSubData = 2014;
constexpr size_t kBufferSubDataBlock = 36;

// Where to cut the whole trace: inside the first glBufferSubData after the second swap (the
// frame after it is lost), or 17 bytes before the end.
bool cutPosition(const moxtest::TraceReader& whole, ECutAt at, size_t& position, std::string& why) {
  if (at == ECutAt::kLast17Bytes) {
    position = whole.bytes().size() - 17;
    return true;
  }
  int swaps = 0;
  for (const moxtest::TraceRecord& r : whole.records()) {
    if (r.id == 1022) ++swaps;
    if (swaps < 2 || r.id != kBufferSubData) continue;
    const size_t payload = r.offset + 6;
    ByteCursor c(r.payload);
    c.skip(kBufferSubDataBlock - 4);
    const uint32_t count = c.u32();
    std::vector<uint8_t> data;
    size_t used = 0;
    switch (at) {
      case ECutAt::kSizeWord: position = r.offset + 2; return true;
      case ECutAt::kCallId: position = r.offset + 5; return true;
      case ECutAt::kValues: position = payload + 6; return true;
      case ECutAt::kDataBlock:
        if (count < 2 || r.payload.size() != kBufferSubDataBlock + count) break;
        position = payload + kBufferSubDataBlock + count / 2;
        return true;
      case ECutAt::kCompressedBlock:
        if (!moxtest::TraceReader::inflateAt(r.payload, kBufferSubDataBlock, data, used) || data.size() != count ||
            kBufferSubDataBlock + used != r.payload.size() || used < 2)
          break;
        position = payload + kBufferSubDataBlock + used / 2;
        return true;
      case ECutAt::kLast17Bytes: break;
    }
    why = "the glBufferSubData record at byte " + std::to_string(r.offset) + " has not the expected data block";
    return false;
  }
  why = "no glBufferSubData record after the second swap";
  return false;
}

class CutTrace : public testing::TestWithParam<SCutCase> {};

// A trace whose writer was killed inside a record: the reader gives the records before it and
// says where it ends, the summary summarises them, and the player replays every whole frame and
// reports the cut with success.
TEST_P(CutTrace, IsReadUpToItsLastWholeRecordAndReplaysItsWholeFrames) {
  const SCutCase& c = GetParam();
  TempDir dir;
  const ChildResult recorded = recordApp(dir, c.app);
  ASSERT_TRUE(recorded.exited && recorded.exitCode == 0) << describe(recorded);
  const std::vector<std::pair<uint32_t, std::string>> drawn = appFrames(recorded.out, c.app.name);
  moxtest::TraceReader whole;
  ASSERT_TRUE(whole.load(dir.file("app.moxtrace"))) << whole.error();
  size_t position = 0;
  std::string why;
  ASSERT_TRUE(cutPosition(whole, c.at, position, why)) << why;
  const std::vector<uint8_t> cutBytes(whole.bytes().begin(), whole.bytes().begin() + position);
  dir.write("cut.moxtrace", std::string(cutBytes.begin(), cutBytes.end()));

  // What the cut leaves: the records that end before it, the one it is inside, the swaps among them.
  size_t kept = 0;
  int swaps = 0;
  for (const moxtest::TraceRecord& r : whole.records()) {
    if (r.offset + 6 + r.payload.size() > position) break;
    ++kept;
    if (r.id == 1022) ++swaps;
  }
  ASSERT_LT(kept, whole.records().size()) << "the cut is not inside a record";
  const moxtest::TraceRecord& inside = whole.records()[kept];
  const bool idWhole = position >= inside.offset + 6;
  const std::string where = " at byte " + std::to_string(inside.offset);
  const std::string text =
      idWhole ? "the trace ends inside a record of call " + std::to_string(inside.id) + where + ": " +
                    std::to_string(position - inside.offset - 6) + " of its " + std::to_string(inside.payload.size()) +
                    " payload bytes"
              : "the trace ends inside a record" + where + (position < inside.offset + 4 ? ", in its size word" : ", in its call id");

  // The reader: refused as a whole trace, read up to the cut when the caller accepts one.
  moxtest::TraceReader strict;
  EXPECT_FALSE(strict.load(dir.file("cut.moxtrace")));
  EXPECT_EQ(0u, strict.error().find(text)) << strict.error();
  moxtest::TraceReader reader;
  ASSERT_TRUE(reader.load(dir.file("cut.moxtrace"), moxtest::TraceReader::ECut::kAccept)) << reader.error();
  ASSERT_TRUE(reader.isCut());
  EXPECT_EQ(0u, reader.cut().text.find(text)) << reader.cut().text;
  EXPECT_EQ(inside.offset, reader.cut().offset);
  EXPECT_EQ(idWhole ? inside.id : -1, reader.cut().id);
  ASSERT_EQ(kept, reader.records().size());
  for (size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(whole.records()[i].id, reader.records()[i].id) << "record " << i;
    EXPECT_EQ(whole.records()[i].offset, reader.records()[i].offset) << "record " << i;
    EXPECT_EQ(whole.records()[i].payload, reader.records()[i].payload) << "record " << i;
  }

  // The summary.
  ChildOptions opts = options(dir);
  const ChildResult summary = runChild({MOX_TRACE_SUMMARY, dir.file("cut.moxtrace")}, opts);
  ASSERT_TRUE(summary.exited) << describe(summary);
  EXPECT_EQ(0, summary.exitCode) << describe(summary);
  EXPECT_NE(std::string::npos, summary.out.find("\nCut:          " + text)) << summary.out;
  EXPECT_NE(std::string::npos, summary.out.find("\nFrames:       " + std::to_string(swaps) + " (swap records)\n"))
      << summary.out;
  EXPECT_NE(std::string::npos, summary.out.find("\nRecords:      " + std::to_string(kept) + ", ")) << summary.out;

  // The player: every frame before the cut, with the program's pixels.
  const ChildResult played = runChild({MOX_PLAYER, dir.file("cut.moxtrace")}, opts);
  ASSERT_TRUE(played.exited) << describe(played);
  EXPECT_EQ(0, played.exitCode) << describe(played);
  const SReplay replay = parseReplay(played.out);
  EXPECT_EQ(0, replay.unknownCount) << played.out;
  EXPECT_TRUE(replay.unknown.empty()) << played.out;
  EXPECT_EQ(0u, replay.cut.find(text)) << played.out;
  std::vector<std::pair<uint32_t, std::string>> want;
  for (const auto& f : drawn)
    if (static_cast<int>(f.first) >= c.app.startFrame && want.size() < static_cast<size_t>(swaps)) want.push_back(f);
  ASSERT_EQ(static_cast<size_t>(swaps), want.size());
  EXPECT_EQ(want, replay.swaps) << played.out;
}

// Cut inside the record of a buffer update in the third frame of an instanced OpenGL ES 3
// program (two whole frames), and 17 bytes before the end of an OpenGL ES 2 trace started late.
const SCutCase kCuts[] = {
    {"in_size_word", {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0}, ECutAt::kSizeWord},
    {"in_call_id", {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0}, ECutAt::kCallId},
    {"in_values", {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0}, ECutAt::kValues},
    {"in_data_block", {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0}, ECutAt::kDataBlock},
    {"in_compressed_block", {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0, 1, true}, ECutAt::kCompressedBlock},
    {"last_17_bytes_from_frame_2", {"gles2_quad", MOX_APP_GLES2_QUAD, 4, 2}, ECutAt::kLast17Bytes},
};

INSTANTIATE_TEST_SUITE_P(OnMesa, CutTrace, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<SCutCase>& info) { return std::string(info.param.name); });

// Damage inside a whole record is no cut: a deflated block of the second frame that does not
// inflate leaves the trace whole to the reader, and the player reports the record and fails.
TEST(DamagedTrace, ACompressedBlockThatDoesNotInflateIsReportedAndFailsTheReplay) {
  const SCase app = {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 3, 0, 1, true};
  TempDir dir;
  const ChildResult recorded = recordApp(dir, app);
  ASSERT_TRUE(recorded.exited && recorded.exitCode == 0) << describe(recorded);
  moxtest::TraceReader whole;
  ASSERT_TRUE(whole.load(dir.file("app.moxtrace"))) << whole.error();
  std::vector<uint8_t> bytes = whole.bytes();
  int swaps = 0;
  size_t damaged = 0;
  for (const moxtest::TraceRecord& r : whole.records()) {
    if (r.id == 1022) ++swaps;
    if (swaps != 1 || r.id != kBufferSubData) continue;
    std::vector<uint8_t> data;
    size_t used = 0;
    ASSERT_TRUE(moxtest::TraceReader::inflateAt(r.payload, kBufferSubDataBlock, data, used));
    damaged = r.offset + 6 + kBufferSubDataBlock + used / 2;
    break;
  }
  ASSERT_NE(0u, damaged) << "no glBufferSubData record in the second frame";
  bytes[damaged] ^= 0xFF;
  dir.write("damaged.moxtrace", std::string(bytes.begin(), bytes.end()));

  moxtest::TraceReader reader;
  ASSERT_TRUE(reader.load(dir.file("damaged.moxtrace"))) << reader.error();
  EXPECT_FALSE(reader.isCut());
  const ChildResult played = runChild({MOX_PLAYER, dir.file("damaged.moxtrace")}, options(dir));
  ASSERT_TRUE(played.exited) << describe(played);
  EXPECT_EQ(1, played.exitCode) << describe(played);
  const SReplay replay = parseReplay(played.out);
  ASSERT_EQ(1u, replay.unknown.size()) << played.out;
  EXPECT_EQ(0u, replay.unknown[0].find("problem glBufferSubData: ")) << played.out;
  EXPECT_EQ("", replay.cut);
}

}  // namespace
