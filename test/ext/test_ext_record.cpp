// The extension layer on Mesa: ext_probe drives the library's egl:: and ext:: entry functions in
// a child process with its own configuration; these tests read what it printed and the trace it
// left. Expected lines and records come from the interface's own texts (ExtExpectations.h) and
// from what Mesa answers, not from the extension list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExtExpectations.h"
#include "ExtProbeRun.h"
#include "trace/core/TraceConfig.h"

using moxtest::SRun;
using moxtest::TraceRecord;
using moxtest::runProbe;
using moxtest::words;

namespace {

constexpr uint32_t kSubtract = 0x800A;         // GL_FUNC_SUBTRACT(_OES)
constexpr uint32_t kReverseSubtract = 0x800B;  // GL_FUNC_REVERSE_SUBTRACT(_OES)

const char kRecordConfig[] = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"},
                                       "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";
const char kPassThroughConfig[] = R"({"*": {"Enabled": false, "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";
const char kProfileConfig[] = R"({"*": {"Profiling": {"Enabled": true}, "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";

// ---- The three complete recorders ----------------------------------------------------------------

TEST(ExtOnMesa, BlendRecordersOfOpenGLES1RecordAndSetMesasState) {
  const SRun run = runProbe({"blend-es1"}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // Mesa's blend state (equations RGB and alpha, factors source RGB, destination RGB, source
  // alpha, destination alpha) after the separate calls, then after glBlendEquationOES.
  EXPECT_EQ("0x800a 0x800b 0x302 0x303 0x1 0x0", run.app.at("blend-separate"));
  EXPECT_EQ("0x800b 0x800b 0x302 0x303 0x1 0x0", run.app.at("blend-equation"));
  const auto separate = run.records(4134), func = run.records(4135), equation = run.records(4136);
  ASSERT_EQ(1u, separate.size());
  ASSERT_EQ(1u, func.size());
  ASSERT_EQ(2u, equation.size());
  EXPECT_EQ(words({0, kSubtract, kReverseSubtract}), separate[0]->payload);
  EXPECT_EQ(words({0, 0x302, 0x303, 1, 0}), func[0]->payload);
  EXPECT_EQ(words({0, kReverseSubtract}), equation[0]->payload);
  // A bad enum: Mesa's error in the record, and kept for the application's next glGetError in
  // the OpenGL ES 1 word only.
  EXPECT_EQ(words({0x500, 0x1234}), equation[1]->payload);
  EXPECT_EQ("0x500", run.app.at("es1-first-error"));
  EXPECT_EQ("0x0", run.app.at("es2-first-error"));
  // Each record takes its size word, its call id and the payload: 18, 26 and 14 bytes.
  const std::vector<TraceRecord>& all = run.trace.records();
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    const std::map<uint16_t, uint64_t> sizes = {{4134, 18}, {4135, 26}, {4136, 14}};
    auto it = sizes.find(all[i].id);
    if (it != sizes.end()) {
      EXPECT_EQ(it->second, all[i + 1].offset - all[i].offset) << all[i].id;
    }
  }
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
}

TEST(ExtOnMesa, BlendRecorderRefusesWithoutTheExtensionOrAContextAndSkipsTheDriverWithoutHostCalls) {
  const SRun run = runProbe({"blend-es3"}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // OpenGL ES 3 does not advertise GL_OES_blend_subtract: refused, Mesa unchanged.
  EXPECT_EQ(std::vector<std::string>{"Unable to record glBlendEquationOES as extension GL_OES_blend_subtract is "
                                     "unsupported by the current context"},
            run.after("glBlendEquationOES", 0));
  EXPECT_EQ("0x8006", run.app.at("equation-after-refusal"));
  // Host calling off: no extension test, no driver call, a record with error 0.
  EXPECT_TRUE(run.after("glBlendEquationOES", 1).empty());
  EXPECT_EQ("0x8006", run.app.at("equation-without-host"));
  // No current context.
  EXPECT_EQ(std::vector<std::string>{"Unable to record glBlendEquationOES as we failed to get the context"},
            run.after("glBlendEquationOES", 2));
  const auto equation = run.records(4136);
  ASSERT_EQ(1u, equation.size());
  EXPECT_EQ(words({0, kSubtract}), equation[0]->payload);
}

// The extension records of a trace are all of calls whose recorders write one.
void expectOnlyCompleteRecorders(const moxtest::TraceReader& trace) {
  for (const TraceRecord& r : trace.records()) {
    if (r.id < 4001 || r.id > 4340) continue;
    EXPECT_EQ(1u, moxtest::recordedIds().count(r.id)) << r.id;
  }
}

// ---- Every row in an OpenGL ES 1.1 and an OpenGL ES 3.2 context ----------------------------------

std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

void checkTable(const char* scenario) {
  SCOPED_TRACE(scenario);
  const SRun run = runProbe({scenario}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const std::set<std::string> advertised = wordsOf(run.app.at("extensions"));

  std::set<std::string> called;
  for (const std::string& l : run.lines)
    if (l.rfind("call gl", 0) == 0) called.insert(l.substr(5));
  size_t refused = 0;
  for (const auto& group : moxtest::extensionFunctions()) {
    for (const std::string& f : group.second) {
      bool supported = true;
      for (const std::string& e : moxtest::requiredExtensions(f)) supported = supported && advertised.count(e);
      if (supported) {
        EXPECT_EQ(0u, called.count(f)) << f << " was refused although the context advertises its extension";
        continue;
      }
      ++refused;
      ASSERT_EQ(1u, called.count(f)) << f << " was let through although the context lacks its extension";
      EXPECT_EQ(std::vector<std::string>{moxtest::refusalLine(f)}, run.after(f)) << f;
    }
  }
  EXPECT_EQ(refused, called.size());

  // One call per advertised extension reached Mesa (Mesa's answer checked by the probe)
  // and printed nothing.
  std::set<std::string> effects;
  for (const std::string& l : run.lines) {
    if (l.rfind("effect ", 0) != 0) continue;
    const std::string name = l.substr(7, l.find(' ', 7) - 7);
    effects.insert(name);
    EXPECT_EQ("effect " + name + " ok", l);
    EXPECT_TRUE(run.after(name).empty()) << name;
  }
  std::set<std::string> expectedEffects;
  for (const auto& group : moxtest::extensionFunctions())
    if (advertised.count(group.first) && !moxtest::completeExtensions().count(group.first))
      expectedEffects.insert(group.first);
  EXPECT_EQ(expectedEffects, effects);
  EXPECT_FALSE(expectedEffects.empty());

  // Refused calls write no record: none precedes the eglQueryAPI record the probe writes between
  // the refusals and the calls let through; the records after it come from the complete recorders
  // the advertised extensions' calls reached.
  const auto marks = run.records(1032);
  ASSERT_EQ(1u, marks.size());
  bool afterMark = false;
  for (const TraceRecord& r : run.trace.records()) {
    afterMark = afterMark || &r == marks[0];
    if (r.id >= 4001 && r.id <= 4340) {
      EXPECT_TRUE(afterMark) << r.id;
    }
  }
  expectOnlyCompleteRecorders(run.trace);
}

TEST(ExtOnMesa, EveryEntryIsRefusedOrReachesMesaAsAnOpenGLES1ContextAdvertises) { checkTable("table-es1"); }
TEST(ExtOnMesa, EveryEntryIsRefusedOrReachesMesaAsAnOpenGLES32ContextAdvertises) { checkTable("table-es3"); }

// ---- The same pixels as calling Mesa's own extension functions -----------------------------------

TEST(ExtOnMesa, ScenesThroughTheEntriesDrawMesasPixelsInEveryMode) {
  struct SKnown {
    const char* scenario;
    int x, y;
    const char rgba[4];
  };
  // Texels drawn by glDrawTexiOES; the two triangles coloured by glProgramUniform4fEXT.
  const SKnown known[] = {{"scene-es1", 5, 5, {'\xff', 0, 0, '\xff'}},
                          {"scene-es1", 15, 15, {'\xff', '\xff', '\xff', '\xff'}},
                          {"scene-es1", 24, 4, {'\xff', 0, 0, '\xff'}},
                          {"scene-es1", 30, 30, {0, 0, 0, '\xff'}},
                          {"scene-es3", 2, 2, {51, 102, (char)153, '\xff'}},
                          {"scene-es3", 22, 22, {(char)230, (char)204, 26, '\xff'}},
                          {"scene-es3", 30, 2, {26, 26, 26, '\xff'}}};
  for (const char* scenario : {"scene-es1", "scene-es3"}) {
    SCOPED_TRACE(scenario);
    const SRun direct = runProbe({scenario, "direct"}, kPassThroughConfig);
    ASSERT_PROBE_RAN(direct);
    ASSERT_EQ(32u * 32u * 4u, direct.pixels.size());
    EXPECT_EQ("0x0", direct.app.at("error"));
    for (const SKnown& k : known) {
      if (strcmp(k.scenario, scenario) != 0) continue;
      EXPECT_EQ(std::string(k.rgba, 4), direct.pixels.substr((static_cast<size_t>(k.y) * 32 + k.x) * 4, 4))
          << k.x << "," << k.y;
    }
    for (const char* config : {kPassThroughConfig, kRecordConfig, kProfileConfig}) {
      const SRun lib = runProbe({scenario, "lib"}, config);
      ASSERT_PROBE_RAN(lib);
      EXPECT_TRUE(direct.pixels == lib.pixels) << config;
      EXPECT_EQ("0x0", lib.app.at("error")) << config;
      EXPECT_EQ(std::string::npos, lib.child.out.find("Unable to record")) << lib.child.out;
      EXPECT_EQ(config == kRecordConfig, lib.haveTrace) << config;
      if (lib.haveTrace) {
        ASSERT_TRUE(lib.parsed) << lib.trace.error();
        EXPECT_GT(lib.trace.records().size(), 5u);  // the EGL calls
        // The two glDrawTexiOES calls of the OpenGL ES 1 scene and the two uniform colours of the
        // OpenGL ES 3 one, each recorded once.
        EXPECT_EQ(strcmp(scenario, "scene-es1") == 0 ? 2u : 0u, lib.records(4083).size());
        EXPECT_EQ(strcmp(scenario, "scene-es3") == 0 ? 2u : 0u, lib.records(4220).size());
        expectOnlyCompleteRecorders(lib.trace);
      }
    }
  }
}

// ---- Profile mode: no context model --------------------------------------------------------------

TEST(ExtOnMesa, ProfileModeCallsReachMesaAndTheErrorWordOfTheirContextsApi) {
  const SRun run = runProbe({"profile"}, kProfileConfig);
  ASSERT_PROBE_RAN(run);
  // Alternating OpenGL ES 1 and OpenGL ES 3 contexts on one thread: each call changed Mesa's
  // state, and each bad enum landed in the first-error word of its context's API only.
  std::vector<std::string> rounds;
  for (const std::string& l : run.lines)
    if (l.rfind("app es1 ", 0) == 0 || l.rfind("app es3 ", 0) == 0) rounds.push_back(l);
  const std::vector<std::string> expected = {
      "app es1 round 0 equation 0x800a es1-error 0x500 es2-error 0x0",
      "app es3 round 0 shading 0.25 es1-error 0x0 es2-error 0x500",
      "app es1 round 1 equation 0x800b es1-error 0x500 es2-error 0x0",
      "app es3 round 1 shading 0.75 es1-error 0x0 es2-error 0x500",
  };
  EXPECT_EQ(expected, rounds);
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
  EXPECT_FALSE(run.haveTrace);
}

// ---- eglGetProcAddress ----------------------------------------------------------------------------

TEST(ExtOnMesa, GetProcAddressHandsOutTheExtensionEntries) {
  const SRun run = runProbe({"procaddress"}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  const std::map<std::string, std::string> expected = {
      {"glDebugMessageControl", "entry"},   {"glDebugMessageControlKHR", "entry"},
      {"glDiscardFramebufferEXT", "entry"}, {"glMultiDrawArrays", "entry"},
      {"glBlendEquationEXT", "driver"},     {"eglNoSuchFunctionMOX", "null"},
  };
  for (const auto& kv : expected) {
    EXPECT_EQ(kv.second, run.app.at(kv.first)) << kv.first;
    const std::vector<std::string> printed = run.after(kv.first);
    if (kv.first == "glBlendEquationEXT")
      EXPECT_EQ(std::vector<std::string>{"Use of extension function 'glBlendEquationEXT' will not be recorded as "
                                         "MOXTrace is missing support"},
                printed);
    else
      EXPECT_TRUE(printed.empty()) << kv.first << ": " << printed.front();
  }
}

}  // namespace
