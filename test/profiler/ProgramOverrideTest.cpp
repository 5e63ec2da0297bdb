// The flat-colour and discard overrides on Mesa: the profiled program (program_probe) draws with
// its own programs once per configuration; its pixels and the driver state it reads through the
// host table show what the profiler's program variants did.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PerfPeer.h"
#include "ProfiledProgram.h"

namespace {

using moxtest::ProfiledProgram;
using perfpeer::CPerfPeer;

// Timeline and counters are off, so differences in pixels come from the overrides alone.
const char* const kProfiling = R"("FunctionTimelineLevel": 0, "SoftwareCounters": false, "RenderstateOverride": true)";

// The overrides are the inside of a JSON object, so an empty text gives a valid object that
// switches nothing on.
std::string run(const std::string& overrides, const std::vector<std::string>& steps) {
  ProfiledProgram program(std::string(kProfiling) + R"(, "Overrides": {)" + overrides + "}", steps, "", PROGRAM_PROBE);
  const moxtest::ChildResult& result = program.wait();
  // An expectation and not an assertion: the output is still returned after a failure, and the
  // caller's checks can print it.
  EXPECT_EQ(0, result.exitCode) << result.out << result.err;
  return result.out;
}

bool has(const std::string& out, const std::string& line) {
  // Compares whole lines. The line end put in front lets the first line match too; a last line
  // without its line end does not match.
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The flat colour of a program and its variant: every program draws in a colour of its own.
std::string flatColour(uint32_t program, uint32_t variant) {
  // Unsigned arithmetic, so large products wrap instead of overflowing. Program 1 with variant 2
  // gives 14000, or 0x36B0, whose bytes from the lowest up make "176 54 0 255".
  const uint32_t v = variant * 7000u * program;
  char text[32];
  snprintf(text, sizeof text, "%u %u %u 255", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return text;
}

// The "flat I program P variant F pixel R G B A state S" lines of the output, in order.
struct SFlatLine {
  uint32_t program, variant;
  std::string pixel, state;
};
std::vector<SFlatLine> flatLines(const std::string& out) {
  std::vector<SFlatLine> lines;
  size_t at = 0;
  while ((at = out.find("flat ", at)) != std::string::npos) {
    int index = 0;
    unsigned program = 0, variant = 0, r = 0, g = 0, b = 0, a = 0;
    char state[8] = {};
    // Eight converted fields are required, so other text containing "flat " is passed over. The
    // width 7 leaves room for the terminating zero in state.
    if (sscanf(out.c_str() + at, "flat %d program %u variant %u pixel %u %u %u %u state %7s", &index, &program,
               &variant, &r, &g, &b, &a, state) == 8) {
      lines.push_back({program, variant,
                       std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " + std::to_string(a),
                       state});
    }
    // Moves past the five characters just found, whether or not the line was taken; otherwise the
    // search would find them again forever.
    at += 5;
  }
  return lines;
}

// The applications' own colours in the order in which the programs draw, so index i belongs to
// line i of the output.
const char* const kAppColours[] = {"255 0 0 255", "0 255 0 255", "255 255 0 255"};

TEST(ProgramOverrides, EachProgramDrawsItsOwnFlatColourAndTheApplicationsStateStays) {
  for (const char* api : {"es2", "es3"}) {
    SCOPED_TRACE(api);
    const size_t programs = std::string(api) == "es3" ? 3 : 2;  // es3 adds a GLSL ES 3.10 program
    const std::vector<SFlatLine> on = flatLines(run(R"("ForceFlatColourFrag": true)", {api, "flat"}));
    ASSERT_EQ(programs, on.size());
    for (const SFlatLine& line : on) {
      // A variant of 0 means none was made. It would also turn the expected colour into black.
      EXPECT_NE(0u, line.variant);
      EXPECT_EQ(flatColour(line.program, line.variant), line.pixel) << line.program;
      EXPECT_EQ("ok", line.state) << line.program;
    }
    // Guards against a colour that is right by formula but the same for both programs.
    EXPECT_NE(on[0].pixel, on[1].pixel);
    const std::vector<SFlatLine> off = flatLines(run("", {api, "flat"}));
    ASSERT_EQ(programs, off.size());
    for (size_t i = 0; i < off.size(); ++i) {
      EXPECT_EQ(kAppColours[i], off[i].pixel);
      EXPECT_EQ("ok", off[i].state);
    }
  }
}

TEST(ProgramOverrides, TheServerSwitchesTheFlatColourOffAndTheApplicationsPixelsReturn) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  ProfiledProgram program(std::string(kProfiling) + R"(, "Overrides": {"ForceFlatColourFrag": true})",
                          {"es2", "wait1", "flat", "wait2", "flat"}, "", PROGRAM_PROBE);
  // This call must also bring the program past "wait1", as the test itself releases just the
  // second stop.
  const int client = moxtest::libraryClient(peer, program);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(program.at(2));
  // Item 3 is the flat colour. It is sent between the two "flat" steps, so the same run shows both
  // states.
  peer.sendItem(client, 3, CPerfPeer::u32(0));
  ASSERT_TRUE(peer.waitSent());
  program.go(2);
  const moxtest::ChildResult& result = program.wait();
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  const std::vector<SFlatLine> lines = flatLines(result.out);
  ASSERT_EQ(4u, lines.size()) << result.out;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(flatColour(lines[i].program, lines[i].variant), lines[i].pixel);
    EXPECT_EQ(kAppColours[i], lines[i + 2].pixel);
  }
}

TEST(ProgramOverrides, DiscardedFragmentsDrawMagentaWithTheApplicationsThreshold) {
  const std::vector<std::string> steps = {"es3", "discard-100", "discard-v100", "discard-300"};
  const std::string on = run(R"("DisableAlphaTest": true)", steps);
  const std::string off = run("", steps);
  // Starts at 1 because the first step selects the API and prints no result to check.
  for (size_t i = 1; i < steps.size(); ++i) {
    // The left side holds the discarded fragments: magenta with the override, the background
    // without it. The right side stays blue in both, so the override must not recolour fragments
    // that were kept.
    EXPECT_TRUE(has(on, steps[i] + " left 255 0 255 255 right 0 0 255 255 state ok")) << on;
    EXPECT_TRUE(has(off, steps[i] + " left 0 0 0 255 right 0 0 255 255 state ok")) << off;
  }
}

TEST(ProgramOverrides, TheOffscreenTriangleKeepsRenderToTextureAliveAndPutsTheStateBack) {
  const std::string on = run(R"("ForceFlatColourFrag": true)", {"es3", "rtt", "rtt-vao"});
  const std::string es2 = run(R"("ForceFlatColourFrag": true)", {"es2", "rtt"});
  const std::string off = run("", {"es3", "rtt", "rtt-vao"});
  for (const char* step : {"rtt", "rtt-vao"}) {
    // The number after "triangle" tells whether the offscreen triangle was drawn: 1 with the
    // override, 0 without, where the application's red arrives unchanged.
    const std::string triangle = std::string(step) + " triangle ";
    EXPECT_NE(std::string::npos, on.find(triangle + "1 pixel ")) << on;
    EXPECT_NE(std::string::npos, off.find(triangle + "0 pixel 255 0 0 255")) << off;
  }
  EXPECT_NE(std::string::npos, es2.find("rtt triangle 1 pixel ")) << es2;
  for (const std::string* out : {&on, &es2, &off}) {
    size_t lines = 0;
    // Visits the lines that begin with "rtt" and counts them, so that an output without such lines
    // fails below instead of passing unchecked.
    for (size_t at = 0; (at = out->find("\nrtt", at)) != std::string::npos; ++at, ++lines) {
      const std::string line = out->substr(at + 1, out->find('\n', at + 1) - at - 1);
      EXPECT_NE(std::string::npos, line.find(" error 0 state ok")) << line;
    }
    EXPECT_GE(lines, 1u) << *out;
  }
}

TEST(ProgramOverrides, VariantsAndRewrittenShadersGoWithTheApplicationsObjects) {
  for (const char* api : {"es2", "es3"}) {
    const std::string out = run(R"("ForceFlatColourFrag": true)", {api, "life"});
    // The zeros after each deletion show that the records go too, both when a program is deleted
    // while current and when a shader is deleted while still attached, which stays pending until
    // its program goes.
    for (const char* line : {"life deleted-current kept 1 after-use 0 record 0", "life unattached made 1 after 0 record 0",
                             "life attached pending 1 after-program 0 record 0",
                             "life sweep before 1 variants 0 rewritten 0 records 0"}) {
      EXPECT_TRUE(has(out, line)) << api << " " << line << "\n" << out;
    }
  }
}

// The host's calls told to the profiler as the recorders would: a source is read only as far as
// its given length, and a uniform reaches each variant that has it, vector and matrix forms alike.
TEST(ProgramOverrides, ProgramCallsToldDirectlyKeepTheVariantsInStep) {
  const std::string out = run("", {"es2", "direct"});
  EXPECT_TRUE(has(out, "direct record 1 cut-copy 0 whole-copy 1")) << out;
  // The value -1 is what GL reports for a uniform a program does not have: the flat variant lacks
  // t, so an update of t must skip it without raising an error.
  EXPECT_TRUE(has(out, "direct discard-free t 6.5 m 1 4 flat m 2 3 flat-t -1 program app error 0")) << out;
}

TEST(ProgramOverrides, AVariantThatDoesNotLinkLeavesTheApplicationDrawing) {
  const std::string out = run(R"("DisableAlphaTest": true)", {"es2", "fail"});
  // The message naming the variant shows that the failure really happened; the green pixel alone
  // would also appear if no variant had been tried.
  EXPECT_NE(std::string::npos, out.find("(*ourProgram).discardless '")) << out;
  EXPECT_TRUE(has(out, "fail linked 1 pixel 0 255 0 255 error 0 program app")) << out;
  const std::string flat = run(R"("ForceFlatColourFrag": true)", {"es2", "fail-flat"});
  EXPECT_NE(std::string::npos, flat.find("(*ourProgram).flatColour '")) << flat;
  EXPECT_TRUE(has(flat, "fail-flat linked 1 pixel 0 255 0 255 error 0 program app")) << flat;
}

}  // namespace
