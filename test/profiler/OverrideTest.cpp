// The draw-time render-state overrides on Mesa: the profiled program (override_probe) draws
// its scenes once per configuration and reads pixels and driver state through the host tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PerfPeer.h"
#include "ProfiledProgram.h"

namespace {

using moxtest::ProfiledProgram;
using perfpeer::CPerfPeer;

// Checks that the overrides change what a draw produces while the application still reads its own
// state afterwards. Most tests go through run(), which starts a child with the overrides in its
// configuration and returns its printed text, and has() then looks for whole expected lines in it.
// The server test instead changes items in a running child through CPerfPeer and paces it with go
// files. Several tests run both with and without an override, so one that has no effect shows up
// as a failure. Colours are compared as text, in the order red, green, blue, alpha.
const std::string kBlue = "0 0 255 255", kRed = "255 0 0 255", kGreen = "0 255 0 255";

// The program's output, run with the given overrides.
std::string run(const std::string& overrides, const std::vector<std::string>& steps, bool counters = false) {
  // RenderstateOverride stays true even when overrides is empty, so the baseline runs differ from
  // the others only in the contents of the Overrides object. The argument is spliced in as JSON
  // members without outer braces.
  ProfiledProgram program(std::string(R"("FunctionTimelineLevel": 0, "SoftwareCounters": )") +
                              (counters ? "true" : "false") + R"(, "RenderstateOverride": true, "Overrides": {)" +
                              overrides + "}",
                          steps, "", OVERRIDE_PROBE);
  const moxtest::ChildResult& result = program.wait();
  // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. A failed
  // child is reported here and its output still goes back to the caller.
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  return result.out;
}

// Matches a complete line only: the newline put in front lets the first line match, and the one
// after it rejects a longer line that merely begins with the text. A last line without its newline
// is not found.
bool has(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// One drawing step and its expected pixels. An empty onConfigs means no configuration selects the
// on pixel, as for "viewport", whose change under ForceViewport is expected through background
// instead.
struct SScene {
  const char* name;
  std::string off, on;              // the pixel without and with its override
  std::set<std::string> onConfigs;  // the configurations that show `on`
  std::string background;           // the pixel when nothing is drawn
  bool front = true;                // its triangles face the viewer
};

// Crosses 8 scenes with 9 configurations, 72 checks in all, so an override that disturbs a scene
// it should leave alone fails as well as one that does nothing.
TEST(RenderstateOverrides, EachSceneChangesOnlyUnderItsOverrideAndTheStateComesBack) {
  const std::vector<SScene> scenes = {
      {"viewport", kRed, kBlue, {}, kBlue},
      {"blend", "128 0 127 0", "255 0 0 0", {"DisableBlending"}, "0 0 255 0"},
      {"stencil", kBlue, kRed, {"DisableStencilTest"}, kBlue},
      {"depth", kGreen, kRed, {"DisableDepthTest"}, kBlue},
      {"scissor", kBlue, kRed, {"DisableScissorTest"}, kBlue},
      // Back-facing with the application's culling on: mode 1 turns culling off, mode 3 culls
      // the front instead.
      {"cull-back-enabled", kBlue, kRed, {"CullingMode 1", "CullingMode 3"}, kBlue, false},
      {"cull-off-back", kRed, kBlue, {"CullingMode 2"}, kBlue, false},
      {"cull-off-front", kRed, kBlue, {"CullingMode 3"}, kBlue},
  };
  // The first member is matched by exact text against onConfigs, so the spelling must agree in
  // both tables; a mismatch would make the test expect the off pixel. The second is the JSON
  // handed to run().
  const std::vector<std::pair<std::string, std::string>> configs = {
      {"none", ""},
      {"ForceViewport", R"("ForceViewport": true)"},
      {"DisableBlending", R"("DisableBlending": true)"},
      {"DisableStencilTest", R"("DisableStencilTest": true)"},
      {"DisableDepthTest", R"("DisableDepthTest": true)"},
      {"DisableScissorTest", R"("DisableScissorTest": true)"},
      {"CullingMode 1", R"("CullingMode": 1)"},
      {"CullingMode 2", R"("CullingMode": 2)"},
      {"CullingMode 3", R"("CullingMode": 3)"},
  };
  // One child draws all the scenes of a configuration in table order, so there are nine child runs
  // rather than 72.
  std::vector<std::string> steps = {"es2"};
  for (const SScene& s : scenes) steps.push_back(s.name);
  for (const auto& config : configs) {
    SCOPED_TRACE(config.first);
    const std::string out = run(config.second, steps);
    for (const SScene& s : scenes) {
      // Nothing is drawn with a zero viewport, nor anything front-facing while mode 3 culls the
      // front.
      const bool nothing = config.first == "ForceViewport" || (config.first == "CullingMode 3" && s.front);
      // The background case must come first, since it overrules the other two. The "depth" scene,
      // for example, wants green under "none", red under "DisableDepthTest" and blue under
      // "CullingMode 3", because its triangles face the viewer. "cull-off-back" stays red under
      // mode 3, as its front is false.
      const std::string& want = nothing ? s.background : s.onConfigs.count(config.first) ? s.on : s.off;
      EXPECT_TRUE(has(out, std::string(s.name) + " pixel " + want + " state ok")) << s.name << "\n" << out;
    }
  }
}

TEST(RenderstateOverrides, TheServerSwitchesDepthWithItemFiveAndScissorWithItemSix) {
  // Declared before the program so that it is destroyed after it: the peer outlives the child. If
  // an ASSERT returns early, the program's destructor writes the go files and joins the thread, so
  // the child is not left waiting.
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  ProfiledProgram program(R"("FunctionTimelineLevel": 0, "SoftwareCounters": false, "RenderstateOverride": true)",
                          {"es2", "wait1", "wait2", "depth", "scissor", "wait3", "depth", "scissor"}, "", OVERRIDE_PROBE);
  // The library is in place before the items change.
  const int client = moxtest::libraryClient(peer, program);
  ASSERT_GE(client, 0);
  // The child is now parked before its first depth and scissor draws. The item has to be sent, and
  // waitSent() has to confirm it, before go(2); otherwise the child could draw with the old
  // setting.
  ASSERT_TRUE(program.at(2));
  peer.sendItem(client, 5, CPerfPeer::u32(1));
  ASSERT_TRUE(peer.waitSent());
  program.go(2);
  // Reaching wait3 means the first pair of scenes is finished, so switching item 5 back and item 6
  // on can affect the second pair only.
  ASSERT_TRUE(program.at(3));
  peer.sendItem(client, 5, CPerfPeer::u32(0));
  peer.sendItem(client, 6, CPerfPeer::u32(1));
  ASSERT_TRUE(peer.waitSent());
  program.go(3);
  const moxtest::ChildResult& result = program.wait();
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  // The scenes run twice, so the four lines are searched as one block in order, which has() could
  // not do. First depth is overridden (red) and scissor is not (blue), then depth is back (green)
  // and scissor is overridden (red).
  const std::string expected = "depth pixel " + kRed + " state ok\nscissor pixel " + kBlue + " state ok\ndepth pixel " +
                               kGreen + " state ok\nscissor pixel " + kRed + " state ok\n";
  EXPECT_NE(std::string::npos, result.out.find(expected)) << result.out;
}

// The four texels of the 2x2 replacement, four numbers each. The 2D quad, each cube face, the flat
// ES 3 texture and the first layer of the volume and array are all expected to show them.
const std::string kReplacement2x2 = "100 64 64 255 140 100 100 255 200 140 140 255 255 200 200 255";

TEST(RenderstateOverrides, ReplacementTexturesAndTheApplicationsOwnCalls) {
  const std::string on = run(R"("Force2x2Textures": true)", {"es2", "textures"});
  std::string cube = "tex cube unit0 0";
  // Each of the six faces must read back the same four texels, so the expected line repeats them
  // six times.
  for (int face = 0; face < 6; ++face) cube += " " + kReplacement2x2;
  for (const std::string& line : std::vector<std::string>{
           "tex quad 100 64 64 255 | 140 100 100 255 | 200 140 140 255 | 255 200 200 255",
           "tex bound-after other",
           "tex parameter bound app min 9729",
           "tex image bound app texel 255 0 0 255",
           "tex render-target pixel 255 255 0 255",
           "tex own-name other image none unit3 app",
           "tex recreated pixel 100 64 64 255",
           cube,
       }) {
    EXPECT_TRUE(has(on, line)) << line << "\n" << on;
  }
  // The parameter, image and render-target lines are the same as in the run with replacement:
  // those textures must keep the application's content either way. The quad, bound-after, own-name
  // and recreated lines differ.
  const std::string off = run("", {"es2", "textures"});
  for (const char* line : {
           "tex quad 0 255 0 255 | 0 255 0 255 | 0 255 0 255 | 0 255 0 255",
           "tex bound-after app",
           "tex parameter bound app min 9729",
           "tex image bound app texel 255 0 0 255",
           "tex render-target pixel 255 255 0 255",
           "tex own-name app image kept unit3 app",
           "tex recreated pixel 255 0 0 255",
       }) {
    EXPECT_TRUE(has(off, line)) << line << "\n" << off;
  }
}

TEST(RenderstateOverrides, VolumeAndArrayReplacementsIgnoreTheApplicationsUnpackState) {
  const std::string out = run(R"("Force2x2Textures": true)", {"es3", "volumes"});
  // The second layer's texels differ from the first's, so an upload that repeated the first layer
  // or read it at a wrong offset would fail.
  const std::string second = "255 160 160 255 100 140 140 255 100 64 64 255 140 100 100 255";
  for (const std::string& line : std::vector<std::string>{"es3 unpack buffer app row-length 64", "es3 flat " + kReplacement2x2,
                                  "es3 volume " + kReplacement2x2 + " | " + second,
                                  "es3 array " + kReplacement2x2 + " | " + second}) {
    EXPECT_TRUE(has(out, line)) << line << "\n" << out;
  }
}

TEST(RenderstateOverrides, NearestFilteringDuringTheDrawOnly) {
  // The same ending is required with and without the override: active unit, binding and both
  // filters must read as the application set them once the draw is over. Only the edges may
  // differ, hard against soft.
  const std::string after = " active 33986 bound app min 9985 mag 9729";
  EXPECT_TRUE(has(run(R"("DisableTextureFiltering": true)", {"es2", "filtering"}), "filter edges hard" + after));
  EXPECT_TRUE(has(run("", {"es2", "filtering"}), "filter edges soft" + after));
}

TEST(RenderstateOverrides, ShadowOfTexturesFramebuffersAndAttributeZero) {
  const std::string out = run(R"("Force2x2Textures": true)", {"es2", "shadow", "shared-delete"});
  // Each line is looked up on its own, so this order need not follow the steps; shared-delete is
  // listed first although it runs last.
  for (const char* line : {"shared-delete bound kept","shadow delete entries 2 left 0 bound 0 0", "shadow marks 100/1 010/1 011/2 001/1",
                           "shadow attrib0 buffer bound size 2 type 5122 normalized 1 stride 8 pointer 16"}) {
    EXPECT_TRUE(has(out, line)) << line << "\n" << out;
  }
}

TEST(RenderstateOverrides, TheDrawsErrorStaysAndTheProfilersNeverShows) {
  // Switches on nine overrides together, so that a GL error raised by any of them while setting or
  // restoring state would have a chance to show. The line breaks inside the raw string are plain
  // JSON whitespace.
  const std::string every = R"("ForceViewport": true, "DisableBlending": true, "Force2x2Textures": true,
      "DisableStencilTest": true, "DisableDepthTest": true, "DisableScissorTest": true,
      "DisableTextureFiltering": true, "DisableAlphaTest": true, "CullingMode": 3)";
  // The only run with software counters on. The application's own bad draw must still report 1280
  // once and then 0, while the other readings stay at 0.
  const std::string out = run(every, {"es2", "errors"}, true);
  EXPECT_TRUE(has(out, "errors before 0 clean 0 bad-mode 1280 then 0 counted 0 state ok")) << out;
}

TEST(RenderstateOverrides, OpenGlEs1AlphaTestAndShadow) {
  const std::string on = run(R"("DisableAlphaTest": true)", {"es1", "es1"});
  // The alpha test still reads 1 although the pixel shows it was off during the draw: the override
  // must not be visible to the application.
  for (const char* line : {"es1 alpha pixel 255 0 0 alpha-test 1", "es1 hooks during 0 after 1 pixel 255 0 0",
                           "es1 shadow active 33985 cull 1028 texture2d 1 alpha 0 bound 1 min 9729 mag 9728 es2-untouched 1",
                           "es1 framebuffer 5 attached 1 render-target 1", "es1 deleted entry 0"}) {
    EXPECT_TRUE(has(on, line)) << line << "\n" << on;
  }
  // Without the override the hook line reads 1 during the draw instead of 0, and the pixel changes
  // from red to blue.
  const std::string off = run("", {"es1", "es1"});
  EXPECT_TRUE(has(off, "es1 alpha pixel 0 0 255 alpha-test 1")) << off;
  EXPECT_TRUE(has(off, "es1 hooks during 1 after 1 pixel 0 0 255")) << off;
}

}  // namespace
