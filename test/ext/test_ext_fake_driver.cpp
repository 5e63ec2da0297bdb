// The extension stand-in on Mesa (test/fakes/ext): ext_probe runs with the stand-in's EGL,
// OpenGL ES 1 and 2+ libraries as its host libraries, knobs set through its environment. What
// the library makes of them is read from what the probe printed, the stand-in's journal and the
// trace.
#include <gtest/gtest.h>

#include <algorithm>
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
using moxtest::extensionRecords;
using moxtest::runProbe;
using moxtest::words;

namespace {

std::string config(bool record) {
  const std::string host = std::string(R"("Host": {"EglLibraryPath": ")") + MOXFAKE_EXT_EGL +
                           R"(", "Es1LibraryPath": ")" + MOXFAKE_EXT_GLES1 + R"(", "Es2LibraryPath": ")" +
                           MOXFAKE_EXT_GLES2 + R"("})";
  if (record) return R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"}, )" + host + "}}";
  return R"({"*": {"Enabled": false, )" + host + "}}";
}

using Env = std::map<std::string, std::string>;

// What a call printed, less the lines of a host library loaded on its first use (recorders that
// size their data ask the OpenGL ES 2+ table, which an OpenGL ES 1 program loads then).
std::vector<std::string> withoutHostLoads(std::vector<std::string> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) {
                               return l.rfind("Loading host library '", 0) == 0 ||
                                      (l.rfind("Host library '", 0) == 0 && l.find("' loaded") != std::string::npos);
                             }),
              lines.end());
  return lines;
}

std::set<std::string> wordsOf(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

std::vector<std::string> journal(const SRun& run) {
  std::vector<std::string> out;
  for (const std::string& l : run.lines)
    if (l.rfind("journal ", 0) == 0) out.push_back(l.substr(8));
  return out;
}

// The extensions Mesa has in neither API, whose functions the stand-in serves.
const std::set<std::string>& lackingExtensions() {
  static const std::set<std::string> s_lacking = {
      "GL_OES_matrix_palette",        "GL_QEL_user_clip_plane",
      "GL_AMD_performance_monitor",   "GL_ANGLE_framebuffer_blit",
      "GL_ANGLE_framebuffer_multisample", "GL_ANGLE_instanced_arrays",
      "GL_ANGLE_translated_shader_source", "GL_APPLE_copy_texture_levels",
      "GL_APPLE_framebuffer_multisample", "GL_APPLE_sync",
      "GL_EXT_debug_marker",          "GL_EXT_multisampled_render_to_texture",
      "GL_EXT_multiview_draw_buffers", "GL_EXT_texture_storage",
      "GL_EXT_shader_pixel_local_storage2", "GL_NV_coverage_sample",
      "GL_NV_fence",                  "GL_QCOM_alpha_test",
      "GL_QCOM_driver_control",       "GL_QCOM_extended_get",
      "GL_QCOM_extended_get2",        "GL_QCOM_tiled_rendering",
      "GL_QEL_texture_stream",        "GL_QEL_multisampled_render_to_texture",
      "GL_QEL_ray_tracing",           "GL_QEL_clear_texture",
      "GL_QEL_bindless_texture",
  };
  return s_lacking;
}

// ---- Extension strings ------------------------------------------------------------------------

TEST(ExtStandIn, EditedExtensionStringsSetTheFlagsOfTheRealMakeCurrent) {
  struct SCase {
    const char* scenario;
    const char* withdraw;  // names Mesa advertises in that API
  };
  const SCase cases[] = {{"flags-es1", "GL_OES_blend_subtract GL_OES_framebuffer_object"},
                         {"flags-es3", "GL_OES_vertex_array_object GL_KHR_debug"}};
  // GL_QCOM_extended_get2 stands for GL_QCOM_extended_get only as a prefix: that flag stays off.
  const std::string advertise = "GL_NV_fence GL_QCOM_extended_get2 GL_QEL_ray_tracing";
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    const SRun mesa = runProbe({c.scenario}, config(true));
    ASSERT_PROBE_RAN(mesa);
    const SRun edited =
        runProbe({c.scenario}, config(true), {{"MOXFAKE_EXT_ADVERTISE", advertise}, {"MOXFAKE_EXT_WITHDRAW", c.withdraw}});
    ASSERT_PROBE_RAN(edited);

    std::set<std::string> expected = wordsOf(mesa.app.at("extensions"));
    for (const std::string& w : wordsOf(c.withdraw)) EXPECT_EQ(1u, expected.erase(w)) << w << " is not Mesa's";
    for (const std::string& w : wordsOf(advertise)) EXPECT_TRUE(expected.insert(w).second) << w << " is Mesa's";
    EXPECT_EQ(expected, wordsOf(edited.app.at("extensions")));

    size_t flags = 0;
    for (const SRun* run : {&mesa, &edited}) {
      const std::set<std::string> advertised = wordsOf(run->app.at("extensions"));
      for (const std::string& l : run->lines) {
        if (l.rfind("app flag ", 0) != 0) continue;
        ++flags;
        const std::string name = l.substr(9, l.find(' ', 9) - 9);
        EXPECT_EQ("app flag " + name + (advertised.count(name) ? " 1" : " 0"), l);
      }
    }
    EXPECT_GT(flags, 0u);
    for (const std::string& w : wordsOf(advertise))
      EXPECT_EQ(1, std::count(edited.lines.begin(), edited.lines.end(), "app flag " + w + " 1")) << w;
    EXPECT_EQ(1, std::count(edited.lines.begin(), edited.lines.end(), std::string("app flag GL_QCOM_extended_get 0")));
    for (const std::string& w : wordsOf(c.withdraw))
      EXPECT_EQ(1, std::count(edited.lines.begin(), edited.lines.end(), "app flag " + w + " 0")) << w;
  }
}

// ---- Which slots the stand-in fills, hidden names ---------------------------------------------

TEST(ExtStandIn, ServesTheExtensionsMesaLacksAndHiddenNamesKeepTheStub) {
  const std::map<std::string, std::string> owner = moxtest::owningExtension();
  const std::string hidden = "glIsFenceNV glIsVertexArrayOES glDebugMessageControlKHR";
  struct SCase {
    bool hide;
    const char* isFence;        // a stand-in scripted to answer 1
    const char* isVertexArray;  // Mesa's, asked of an array Mesa made
    const char* lookups;        // of glDebugMessageControlKHR and glDebugMessageControl
    size_t journal;
  };
  for (const SCase& c : {SCase{false, "1", "1", "1 0", 1}, SCase{true, "0", "0", "1 1", 0}}) {
    SCOPED_TRACE(c.hide ? "hidden" : "all served");
    Env env = {{"MOXFAKE_EXT_ADVERTISE", "GL_NV_fence"}, {"MOXFAKE_EXT_RETURN", "glIsFenceNV=1"}};
    if (c.hide) env["MOXFAKE_EXT_HIDE"] = hidden;
    const SRun run = runProbe({"slots-es3"}, config(true), env);
    ASSERT_PROBE_RAN(run);
    size_t standIns = 0, slots = 0;
    for (const std::string& l : run.lines) {
      if (l.rfind("app slot ", 0) != 0) continue;
      ++slots;
      const std::string name = l.substr(9, l.find(' ', 9) - 9);
      const std::string kind = l.substr(l.rfind(' ') + 1);
      auto it = owner.find(name);
      const bool lacking = it != owner.end() && lackingExtensions().count(it->second);
      if (c.hide && wordsOf(hidden).count(name)) {
        // The KHR name falls back on Mesa's core function of the name without "KHR".
        EXPECT_EQ(name == "glDebugMessageControlKHR" ? "driver" : "stub", kind) << name;
        continue;
      }
      standIns += kind == "stand-in";
      EXPECT_EQ(lacking, kind == "stand-in") << name << " " << kind;
    }
    EXPECT_EQ(350u, slots);
    EXPECT_EQ(c.hide ? 127u : 128u, standIns);
    EXPECT_EQ(c.isFence, run.app.at("is-fence"));
    EXPECT_EQ(c.isVertexArray, run.app.at("is-vertex-array"));
    EXPECT_EQ(c.lookups, run.app.at("lookups"));
    if (c.hide) {
      EXPECT_EQ("1", run.app.at("debug-slot-is-core"));
    }
    EXPECT_EQ(std::to_string(c.journal), run.app.at("journal-size"));
    if (c.journal) {
      EXPECT_EQ(std::vector<std::string>{"glIsFenceNV 1"}, journal(run));
    }
  }
}

TEST(ExtStandIn, HiddenCompleteRowRecordsTheStubsErrorAndLeavesMesasStateAlone) {
  const SRun run = runProbe({"blend-es1"}, config(true), {{"MOXFAKE_EXT_HIDE", "glBlendEquationOES"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // glBlendEquationOES(GL_FUNC_REVERSE_SUBTRACT) reached no driver: the equations are those the
  // separate call set.
  EXPECT_EQ("0x800a 0x800b 0x302 0x303 0x1 0x0", run.app.at("blend-separate"));
  EXPECT_EQ("0x800a 0x800b 0x302 0x303 0x1 0x0", run.app.at("blend-equation"));
  const auto equation = run.records(4136);
  ASSERT_EQ(2u, equation.size());
  EXPECT_EQ(words({0x502, 0x800B}), equation[0]->payload);
  EXPECT_EQ(words({0x502, 0x1234}), equation[1]->payload);
  EXPECT_EQ("0x502", run.app.at("es1-first-error"));
  EXPECT_EQ(1u, run.records(4134).size());
}

// ---- Every entry refused when the stand-in has emptied the extension string --------------------

TEST(ExtStandIn, EveryEntryPrintsItsOwnRefusalWhenTheDriverAdvertisesNothing) {
  // Then again with host calling off: only the enumeration recorders of the performance monitors
  // and glGetSyncivAPPLE test their flag whatever the decision says.
  const std::set<std::string> flagFirst = {"glGetPerfMonitorGroupsAMD", "glGetPerfMonitorCountersAMD",
                                           "glGetSyncivAPPLE"};
  for (const char* scenario : {"refuse-es1", "refuse-es3"}) {
    SCOPED_TRACE(scenario);
    const SRun run = runProbe({scenario}, config(true), {{"MOXFAKE_EXT_WITHDRAW", "*"}});
    ASSERT_PROBE_RAN(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    EXPECT_EQ("", run.app.at("extensions"));
    size_t calls = 0;
    for (const auto& group : moxtest::extensionFunctions()) {
      for (const std::string& f : group.second) {
        ++calls;
        EXPECT_EQ(std::vector<std::string>{moxtest::refusalLine(f)}, run.after(f, 0)) << f;
        if (flagFirst.count(f))
          EXPECT_EQ(std::vector<std::string>{moxtest::refusalLine(f)}, run.after(f, 1)) << f;
        else
          EXPECT_TRUE(withoutHostLoads(run.after(f, 1)).empty()) << f;
      }
    }
    EXPECT_EQ(328u, calls);
    // Nothing reached the stand-in or Mesa: Mesa's own error from before is still pending, once.
    EXPECT_EQ("0", run.app.at("journal-size"));
    EXPECT_EQ((std::vector<std::string>{"app driver-error 0x500", "app driver-error 0x0"}),
              std::vector<std::string>(run.lines.end() - 4, run.lines.end() - 2));
    EXPECT_EQ("0x0", run.app.at("es1-first-error"));
    EXPECT_EQ("0x0", run.app.at("es2-first-error"));
    // Refused calls write nothing; with host calling off the recorders write their record with
    // error 0.
    // Complete recorders that test their flag first refuse with host calling off as well.
    const std::set<uint16_t> flagFirstIds = {4091, 4092, 4162};
    size_t writing = 0;
    for (uint16_t id : moxtest::recordedIds()) writing += flagFirstIds.count(id) ? 0 : 1;
    EXPECT_EQ(writing, extensionRecords(run.trace));
    for (const moxtest::TraceRecord& r : run.trace.records()) {
      if (r.id < 4001 || r.id > 4340) continue;
      EXPECT_EQ(1u, moxtest::recordedIds().count(r.id)) << r.id;
      EXPECT_EQ(words({0}), std::vector<uint8_t>(r.payload.begin(), r.payload.begin() + 4)) << r.id;
    }
    for (uint16_t id : {4134, 4135, 4136}) {
      const auto records = run.records(id);
      ASSERT_EQ(1u, records.size()) << id;
      EXPECT_EQ(words({0}), std::vector<uint8_t>(records[0]->payload.begin(), records[0]->payload.begin() + 4));
    }
    for (uint16_t id : {4134, 4135, 4136}) EXPECT_EQ(1u, run.records(id).size()) << id;
  }
}

// ---- The journal, scripted outputs, injected failures -------------------------------------------

TEST(ExtStandIn, RecordersReachTheStandInOnceWithTheirArgumentsAndAFailureWritesNothing) {
  const SRun run =
      runProbe({"journal-es3"}, config(true), {{"MOXFAKE_EXT_ADVERTISE", "GL_NV_fence GL_EXT_debug_marker"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const std::string fences = run.app.at("fences"), marker = run.app.at("marker");
  // Input arrays and texts within their counts; the calls made while host calling was off are not
  // there.
  const std::vector<std::string> expected = {
      "glDeleteFencesNV 2 " + fences + " [0800000009000000]",
      "glInsertEventMarkerEXT 0 " + marker + " [68656c6c6f]",
      "glInsertEventMarkerEXT 3 " + marker + " [68656c]",
      "glInsertEventMarkerEXT -1 0x0 []",
      "glGetFenceivNV 5 34035 " + run.app.at("status-at"),
      "glGetFenceivNV 5 34035 " + run.app.at("guard-at"),
  };
  EXPECT_EQ(expected, journal(run));
  EXPECT_EQ("7 error 0x0", run.app.at("status"));  // the scripted output
  // The driver queries the recorder made: one error read, none without host calls.
  EXPECT_EQ("1", run.app.at("error-queries"));
  EXPECT_EQ("0", run.app.at("error-queries-without-host"));
  // The failing call raised its error through the recorder, and wrote to no byte of the page.
  EXPECT_EQ("error 0x501 untouched 1 driver-error 0x0", run.app.at("failed"));
  // The markers' and fences' recorders are complete: one record a call, host calling off or not.
  EXPECT_EQ(3u, run.records(4194).size());
  EXPECT_EQ(2u, run.records(4033).size());
  EXPECT_EQ(3u, run.records(4036).size());
  EXPECT_EQ(8u, extensionRecords(run.trace));
}

// ---- Aliases forwarded to Mesa's core functions ---------------------------------------------------

TEST(ExtStandIn, ForwardedAliasesActOnMesa) {
  const SRun es3 = runProbe({"forward-es3"}, config(true),
                            {{"MOXFAKE_EXT_ADVERTISE", "GL_EXT_multisampled_render_to_texture GL_APPLE_sync"}});
  ASSERT_PROBE_RAN(es3);
  EXPECT_EQ("16 8 0x8058 error 0x0", es3.app.at("storage"));
  // Mesa rejects a negative width; its error surfaces through the recorder, once.
  EXPECT_EQ("error 0x501 driver-error 0x0", es3.app.at("rejected"));
  EXPECT_EQ("1", es3.app.at("is-sync"));
  EXPECT_EQ("0 error 0x0", es3.app.at("is-sync-after-delete"));
  const std::vector<std::string> lines = journal(es3);
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("glRenderbufferStorageMultisampleEXT 36161 4 32856 16 8", lines[0]);
  EXPECT_EQ("glRenderbufferStorageMultisampleEXT 36161 4 32856 -1 8", lines[1]);
  EXPECT_EQ("glFenceSyncAPPLE 37143 0", lines[2]);

  const SRun es1 = runProbe({"forward-es1"}, config(true), {{"MOXFAKE_EXT_ADVERTISE", "GL_QEL_user_clip_plane"}});
  ASSERT_PROBE_RAN(es1);
  EXPECT_EQ("1 2 3 4 error 0x0", es1.app.at("clip-plane"));
  const std::vector<std::string> clip = journal(es1);
  ASSERT_EQ(1u, clip.size());
  EXPECT_EQ(0u, clip[0].rfind("glClipPlanefQEL 12288 0x", 0)) << clip[0];
  EXPECT_NE(std::string::npos, clip[0].find(" [0000803f000000400000404000008040]")) << clip[0];
}

// ---- The OpenGL ES 2 only configurations ------------------------------------------------------------

TEST(ExtStandIn, Es2OnlyEnvironmentGivesAVersion2ProgramAnApi2Context) {
  struct SCase {
    bool es2Only;
    const char* api;
    bool es3Names;
  };
  // Mesa gives a version-2 request OpenGL ES 3.2; the stand-in's ES2-only driver OpenGL ES 2.0.
  for (const SCase& c : {SCase{false, "5", true}, SCase{true, "2", false}}) {
    SCOPED_TRACE(c.es2Only);
    Env env;
    if (c.es2Only) env["MOXFAKE_EGL_ES2_ONLY"] = "1";
    const SRun run = runProbe({"info-es2"}, config(true), env);
    ASSERT_PROBE_RAN(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    EXPECT_EQ(c.api, run.app.at("context-api"));
    const auto info = run.records(1502);
    ASSERT_EQ(1u, info.size());
    moxtest::ByteCursor p(info[0]->payload);
    EXPECT_EQ(0x3000u, p.u32());  // EGL_SUCCESS
    p.u64();
    p.u64();
    std::set<uint32_t> names;
    const uint32_t count = p.u32();
    for (uint32_t i = 0; i < count && p.ok(); ++i) {
      names.insert(p.u32());
      p.u64();
      p.skip(static_cast<size_t>(p.u32()) * 4);
    }
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(1u, names.count(0x8B4D)) << "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS";
    EXPECT_EQ(c.es3Names, names.count(0x821B) == 1) << "GL_MAJOR_VERSION";
  }
}

}  // namespace
