// The configuration file as the recorder reads it, observed through a probe program that builds
// the configuration in a child process started in a directory holding the file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Namespaces.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;

namespace {

// Runs a probe program in a child process whose directory holds a moxtraceconfig.json, then checks
// what it prints and which trace files it leaves. A test writes the JSON and starts the probe
// through runProbe, or through runWithConfig when the output alone matters. Both wait for the
// child and return a Probe with the raw result, the printed lines in order and the parsed values.
// Tests then ask for exact lines, their order or count, or a value by key.
struct Probe {
  ChildResult run;
  // Tests read this with operator[], so a key that was not printed reads as an empty string and
  // fails the comparison instead of throwing. A key printed twice keeps its last value.
  std::map<std::string, std::string> values;  // "key=value" lines of the probe
  std::vector<std::string> lines;             // every line printed

  // Compares whole lines, so a message with extra text before or after it does not count as found.
  bool hasLine(const std::string& l) const {
    for (const auto& x : lines)
      if (x == l) return true;
    return false;
  }
  // Gives the first position. The npos for an absent line is the largest size_t, so an absent
  // later line would still pass an EXPECT_LT order check; callers check its presence separately.
  size_t indexOf(const std::string& l) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == l) return i;
    return std::string::npos;
  }
  size_t count(const std::string& l) const {
    size_t n = 0;
    for (const auto& x : lines) n += x == l;
    return n;
  }
};

// portTaken: the probe runs in a network namespace of its own in which the remote-control
// port is already taken (by a listening socket it inherits), so its server cannot listen.
Probe runProbe(const TempDir& dir, const std::string& argv0 = "", const std::vector<std::string>& args = {},
               bool portTaken = false) {
  Probe p;
  ChildOptions opts;
  opts.cwd = dir.path();
  // This is the name the process sees itself started under, separate from the program path in
  // argv, so one probe binary can pose as "myapp" or "/usr/bin/a:b".
  opts.argv0 = argv0;
  std::vector<std::string> argv{MOX_CONFIG_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  if (portTaken) {
    moxtest::NamespaceLayout layout;
    layout.network = true;
    // The descriptor is left open and without a close-on-exec flag, so the listener survives the
    // exec and holds the port for as long as the probe runs.
    opts.inChild = [] {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      // Zero initialisation leaves the address at INADDR_ANY, so the port is taken on all local
      // IPv4 addresses and not just on one.
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(54321);
      // _exit ends the forked child at once, without running the test program's exit handlers or
      // flushing its copied stdio buffers.
      if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) _exit(124);
    };
    p.run = moxtest::runChildInNamespaces(argv, layout, opts);
    // An EXPECT is used because gtest's fatal assertions need a function returning void. The
    // output is parsed even after a failure here.
    EXPECT_EQ(moxtest::namespaceFailure(p.run), "");
  } else {
    p.run = runChild(argv, opts);
  }
  std::istringstream in(p.run.out);
  for (std::string line; std::getline(in, line);) {
    p.lines.push_back(line);
    size_t eq = line.find('=');
    // A line is a value only if no space comes before its first '='. "debugLevel=4" qualifies, and
    // a value may itself hold spaces, as in "egl.version.1=1.4 A + ...". With no space at all,
    // find gives npos, which is greater than eq. Messages that contain '=' after a space stay in
    // lines only.
    if (eq != std::string::npos && line.find(' ') > eq) p.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return p;
}

// The child has ended before the directory object is destroyed, so the file is there while the
// probe reads it. Afterwards the returned Probe is all that is left to check.
Probe runWithConfig(const std::string& json, const std::string& argv0 = "") {
  TempDir dir;
  dir.write("moxtraceconfig.json", json);
  return runProbe(dir, argv0);
}

TEST(Config, MissingFilePrintsTwoWarningsAndExits) {
  TempDir dir;
  ChildOptions opts;
  opts.cwd = dir.path();
  ChildResult r = runChild({MOX_CONFIG_PROBE}, opts);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(255, r.exitCode);
  // The whole output is compared, so the process must stop before the probe prints a single value.
  EXPECT_EQ("WARNING: Config file not found. Tried: moxtraceconfig.json\n"
            "WARNING: Recording Aborted. Exiting.\n\n",
            r.out);
}

TEST(Config, FoundFileIsNamedWithItsPathAndDefaultsHold) {
  TempDir dir;
  dir.write("moxtraceconfig.json", "{}");
  Probe p = runProbe(dir);
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  // Position 0 matters: the path is announced before any other message or value.
  EXPECT_EQ("Config file found: " + dir.path() + "/moxtraceconfig.json", p.lines.at(0));
  EXPECT_TRUE(p.hasLine("Warning: No matching config settings found for the current process. Using default settings."));
  // Three modes appear in these tests: 2 here, with saving on; 1 when profiling is enabled; 0 when
  // a section disables the process.
  EXPECT_EQ("2", p.values["mode"]);
  EXPECT_EQ("1", p.values["saving"]);
  EXPECT_EQ("1", p.values["debugLevel"]);
  EXPECT_EQ("mox_config_probe.moxtrace", p.values["output"]);
  EXPECT_EQ("2", p.values["clientBuffers"]);
  // 4294967295 is -1 as an unsigned 32-bit number and marks an alignment with no override.
  EXPECT_EQ("4294967295", p.values["uboAlign"]);
  EXPECT_EQ("libEGL.so", p.values["egl"]);
  EXPECT_EQ("libGLES_CM.so;libGLESv1_CM.so", p.values["es1"]);
  EXPECT_EQ("libGLESv2.so", p.values["es2"]);
  EXPECT_EQ("libOpenCL.so", p.values["cl"]);
  EXPECT_TRUE(dir.exists("mox_config_probe.moxtrace"));
}

TEST(Config, FileBesideTheLibraryIsFoundWhenTheWorkingDirectoryHasNone) {
  // The probe links the library's code, so "beside the library" is beside the probe: use a copy.
  TempDir libDir, workDir;
  // cp carries over the execute permission, so the copy can be started. The single quotes keep a
  // path with spaces in one piece for the shell.
  ASSERT_EQ(0, system(("cp '" MOX_CONFIG_PROBE "' '" + libDir.file("probe") + "'").c_str()));
  libDir.write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 4}}})");
  ChildOptions opts;
  opts.cwd = workDir.path();
  ChildResult r = runChild({libDir.file("probe")}, opts);
  ASSERT_EQ(0, r.exitCode) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Config file found: " + libDir.path() + "/moxtraceconfig.json\n"));
  // The raw output is searched here, and the closing newline keeps 4 from also matching a value
  // such as 40.
  EXPECT_NE(std::string::npos, r.out.find("debugLevel=4\n"));
}

// '*' is byte 0x2A and 'm' is 0x6D, so "*" is applied first although the file lists it second.
// Level goes from 3 to 5, while StartFrame stays 7 because "myapp" does not mention it.
TEST(Config, SectionsApplyInByteOrderAndLaterOnesWinKeyByKey) {
  Probe p = runWithConfig(R"({
    "myapp": {"Debug": {"Level": 5}},
    "*": {"Debug": {"Level": 3}, "Tracing": {"StartFrame": 7}}
  })",
                          "myapp");
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  size_t star = p.indexOf("Reading config section: *");
  size_t mine = p.indexOf("Reading config section: myapp");
  ASSERT_NE(std::string::npos, star);
  ASSERT_NE(std::string::npos, mine);
  EXPECT_LT(star, mine);
  EXPECT_EQ("5", p.values["debugLevel"]);
  EXPECT_EQ("7", p.values["startFrame"]);
}

TEST(Config, PatternMatchingFollowsTheProcessNameAsStarted) {
  // The pattern is held against the start name with its directory part, so "myapp" misses
  // "./myapp". A trailing asterisk accepts whatever follows the prefix: "my*" takes "myapp", but
  // "myapp2*" does not, as the name lacks the "2".
  struct Case {
    const char* pattern;
    const char* argv0;
    bool matches;
  } cases[] = {
      {"myapp", "myapp", true},     {"myapp", "./myapp", false}, {"./my*", "./myapp", true},
      {"*", "/usr/bin/whatever", true}, {"my*", "myapp", true},   {"myapp2*", "myapp", false},
  };
  for (const Case& c : cases) {
    Probe p = runWithConfig(std::string("{\"") + c.pattern + "\": {\"Debug\": {\"Level\": 6}}}", c.argv0);
    ASSERT_EQ(0, p.run.exitCode) << p.run.out;
    // Level 6 differs from the default 1, so the value shows whether the section was applied,
    // apart from the message checked next.
    EXPECT_EQ(c.matches ? "6" : "1", p.values["debugLevel"]) << c.pattern << " vs " << c.argv0;
    EXPECT_EQ(c.matches, p.hasLine(std::string("Reading config section: ") + c.pattern)) << c.pattern;
  }
}

TEST(Config, MisplacedAsteriskIsIgnoredWithItsMessage) {
  // As an ordinary wildcard "my*app" would match "myapp", so a level still at 1 shows that the
  // pattern was dropped and not just unmatched.
  Probe p = runWithConfig(R"({"my*app": {"Debug": {"Level": 6}}})", "myapp");
  EXPECT_TRUE(p.hasLine("Ignoring config pattern due to misplaced asterisk: my*app"));
  EXPECT_EQ("1", p.values["debugLevel"]);
}

TEST(Config, DisabledSectionMeansPassThroughAndNoTraceFile) {
  TempDir dir;
  // "*" sorts before "probe", so network and profiling are already switched on when the second
  // section disables the process. Both must read 0 afterwards.
  dir.write("moxtraceconfig.json", R"({
    "*": {"Network": {"Enabled": true}, "Profiling": {"Enabled": true}},
    "probe": {"Enabled": false}
  })");
  Probe p = runProbe(dir, "probe");
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  EXPECT_EQ("0", p.values["mode"]);
  EXPECT_EQ("1", p.values["passThrough"]);
  EXPECT_EQ("0", p.values["saving"]);
  EXPECT_EQ("0", p.values["network"]);
  EXPECT_EQ("0", p.values["profiling"]);
  // probe.moxtrace is the default output name for this start name, so its absence shows that no
  // trace was opened.
  EXPECT_FALSE(dir.exists("probe.moxtrace"));
}

TEST(Config, OutputNameExpandsPidAndProcessName) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "trace_%pid_%pname.bin"}}})");
  Probe p = runProbe(dir, "/usr/bin/a:b");
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  // The name part loses its directory and the colon becomes an underscore: "/usr/bin/a:b" gives
  // "a_b", so process 123 would write trace_123_a_b.bin.
  EXPECT_EQ("trace_" + p.values["pid"] + "_a_b.bin", p.values["output"]);
  EXPECT_TRUE(dir.exists("trace_" + p.values["pid"] + "_a_b.bin"));
}

TEST(Config, ForkedChildRereadsTheFileAndWritesItsOwnTrace) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "t_%pid.bin"}}})");
  Probe p = runProbe(dir, "", {"fork"});
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  // One announcement comes from the parent and one from the child, which builds its configuration
  // again instead of keeping the inherited one.
  EXPECT_EQ(2u, p.count("Config file found: " + dir.path() + "/moxtraceconfig.json"));
  // An empty child.pid would pass the inequality below, so its presence is asserted first.
  ASSERT_FALSE(p.values["child.pid"].empty());
  EXPECT_NE(p.values["pid"], p.values["child.pid"]);
  EXPECT_EQ("t_" + p.values["child.pid"] + ".bin", p.values["child.output"]);
  EXPECT_TRUE(dir.exists("t_" + p.values["pid"] + ".bin"));
  EXPECT_TRUE(dir.exists("t_" + p.values["child.pid"] + ".bin"));
}

TEST(Config, ConcurrentFirstCallsBuildOnce) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 2}}})");
  Probe p = runProbe(dir, "", {"threads"});
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  // A second build would announce the file again, so a count of one shows that the threads shared
  // a single build.
  EXPECT_EQ(1u, p.count("Config file found: " + dir.path() + "/moxtraceconfig.json"));
  EXPECT_EQ("2", p.values["debugLevel"]);
}

TEST(Config, AlignmentOverridesPrintOnlyWhatIsSet) {
  Probe p = runWithConfig(R"({"*": {"Tracing": {"UniformBufferOffsetAlignment": 256}}})");
  EXPECT_TRUE(p.hasLine("GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT will be overriden to '256'"));
  // An unset alignment would appear as '-1' in this message, so the test looks for that exact text
  // and expects none.
  EXPECT_EQ(0u, p.count("GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT will be overriden to '-1'"));
  EXPECT_EQ("256", p.values["uboAlign"]);
  EXPECT_EQ("4294967295", p.values["ssboAlign"]);
}

TEST(Config, DisableExtensionListGetsTheBinaryFormats) {
  Probe p = runWithConfig(R"({"*": {"Internal": {"DisableExtensionList": "GL_EXT_foo;"}}})");
  // The built-in names are joined on after a semicolon of their own, so a configured list already
  // ending in one gives ";;". That doubled separator is part of the expected value.
  EXPECT_EQ(
      "GL_EXT_foo;;GL_QEL_shader_binary;GL_ARM_mali_shader_binary;GL_DMP_shader_binary;"
      "GL_FJ_shader_binary_GCCSO;GL_VIV_shader_binary;",
      p.values["disableExtensionList"]);
  EXPECT_TRUE(p.hasLine(
      "MOXTrace has disabled support for shader/program binaries in the API. This can be changed by "
      "setting DisableBinaries to false in the config."));

  // With DisableBinaries off, the list comes back exactly as configured.
  Probe off = runWithConfig(R"({"*": {"Tracing": {"DisableBinaries": false},
                                      "Internal": {"DisableExtensionList": "GL_EXT_foo;"}}})");
  EXPECT_EQ("GL_EXT_foo;", off.values["disableExtensionList"]);
}

// Every string override getter asked with two driver strings: each string built from a driver
// string (the recorder's suffix on versions and renderers, the disabled names taken out of
// extensions) answers that driver string only, also where the driver writes the other text into
// the same buffer, and the same text at the same address when asked again, without allocating
// once built; configured strings answer as given whatever the driver says.
TEST(Config, StringOverridesAnswerEachDriverStringWithItsOwnBuiltString) {
  const std::string suffix = " + MOXTrace v3.9 (17.1@4676419)";
  // X_off_not begins with the disabled name X_off yet must stay, so names have to be compared
  // whole and not by prefix.
  const std::string filtered1 = "X_one X_two", filtered2 = "X_three X_four X_off_not";
  struct SExpect {
    const char* key;  // getter.name
    std::string first, second;
  };
  // "(null)" is expected where nothing is configured and nothing needs building. Each getter
  // decides for itself: in the last case the configured EGL list keeps X_off although that name is
  // disabled, while es1.extensions, left unconfigured, is still filtered. The second case turns
  // off both DisableBinaries and AppendTraceVersion, so neither names nor a suffix give a reason
  // to build.
  const struct {
    const char* what;
    const char* json;
    std::vector<SExpect> expected;
  } cases[] = {
      {"built from the driver's strings",
       R"({"*": {"Internal": {"DisableExtensionList": "X_off;"}}})",
       {{"egl.vendor", "(null)", "(null)"},
        {"egl.version", "1.4 A" + suffix, "1.5 B" + suffix},
        {"egl.extensions", filtered1, filtered2},
        {"es1.vendor", "(null)", "(null)"},
        {"es1.version", "(null)", "(null)"},
        {"es1.renderer", "Renderer A" + suffix, "Renderer B" + suffix},
        {"es1.extensions", filtered1, filtered2},
        {"es2.renderer", "Renderer A" + suffix, "Renderer B" + suffix},
        {"es2.extensions", filtered1, filtered2},
        {"es3.renderer", "Renderer A" + suffix, "Renderer B" + suffix},
        {"es3.extensions", filtered1, filtered2}}},
      {"nothing to build",
       R"({"*": {"Tracing": {"DisableBinaries": false, "AppendTraceVersion": false}}})",
       {{"egl.version", "(null)", "(null)"},
        {"egl.extensions", "(null)", "(null)"},
        {"es1.renderer", "(null)", "(null)"},
        {"es2.extensions", "(null)", "(null)"},
        {"es3.renderer", "(null)", "(null)"}}},
      {"configured strings",
       R"({"*": {"Internal": {"DisableExtensionList": "X_off;", "EGLVendor": "V", "EGLVersion": "E",
                              "EGLExtensions": "X_off E_ext", "ES1Renderer": "R1", "ES2Version": "3",
                              "ES2Extensions": "X_off", "ES3Renderer": "R3", "ES3Extensions": "X3"}}})",
       {{"egl.vendor", "V", "V"},
        {"egl.version", "E", "E"},
        {"egl.extensions", "X_off E_ext", "X_off E_ext"},
        {"es1.renderer", "R1", "R1"},
        {"es1.extensions", filtered1, filtered2},
        {"es2.version", "3", "3"},
        {"es2.renderer", "Renderer A" + suffix, "Renderer B" + suffix},
        {"es2.extensions", "X_off", "X_off"},
        {"es3.renderer", "R3", "R3"},
        {"es3.extensions", "X3", "X3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("moxtraceconfig.json", c.json);
    Probe p = runProbe(dir, "", {"overrides"});
    ASSERT_EQ(0, p.run.exitCode) << p.run.out;
    for (const SExpect& e : c.expected) {
      // The copy to std::string is needed because a const char* and a literal such as ".1" cannot
      // be joined with +.
      const std::string key = e.key;
      EXPECT_EQ(e.first, p.values[key + ".1"]) << key;
      EXPECT_EQ(e.second, p.values[key + ".2"]) << key;
      EXPECT_EQ(e.first, p.values[key + ".again"]) << key;
      // The address is checked apart from the text above, since an equal string in a new buffer
      // would pass the text check alone.
      EXPECT_EQ("1", p.values[key + ".same"]) << key;
      // One buffer with another text: its own answer, and the first answer stays as it was.
      EXPECT_EQ(e.second, p.values[key + ".reused"]) << key;
      EXPECT_EQ("1", p.values[key + ".kept"]) << key;
      EXPECT_EQ("0", p.values[key + ".allocations"]) << key;
    }
  }
}

TEST(Config, OutOfRangeEnumsAreReportedAndZeroed) {
  Probe p = runWithConfig(R"({"*": {"Tracing": {"ClientBufferRecordFrequency": 7},
                                     "Profiling": {"Overrides": {"CullingMode": -1}}}})");
  EXPECT_TRUE(p.hasLine("Unrecognised ClientBufferRecordFrequency value. Disabling client buffer recording"));
  EXPECT_TRUE(p.hasLine("Warning: CullingMode '-1' is unrecognised"));
  // An unknown frequency switches client buffer recording off; it does not fall back to the
  // default of 2.
  EXPECT_EQ("0", p.values["clientBuffers"]);
  EXPECT_EQ("0", p.values["cullingMode"]);

  // Values inside the range must come through unchanged, so zeroing is tied to the bad values and
  // not to the keys.
  Probe ok = runWithConfig(R"({"*": {"Tracing": {"ClientBufferRecordFrequency": 3},
                                      "Profiling": {"Overrides": {"CullingMode": 2}}}})");
  EXPECT_EQ("3", ok.values["clientBuffers"]);
  EXPECT_EQ("2", ok.values["cullingMode"]);
}

TEST(Config, ProfilingTurnsRecordingOffAndNetworkFailureIsReported) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Network": {"Enabled": true}, "Profiling": {"Enabled": true}}})");
  // The empty argument list is spelled out only to reach portTaken, which makes the server's start
  // fail.
  Probe p = runProbe(dir, "", {}, true);
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  EXPECT_TRUE(p.hasLine("Network control is enabled"));
  EXPECT_TRUE(p.hasLine("InitServer has failed. Network option isn't available. Recording is disabled."));
  // Profiling stays on in mode 1 after the server fails, and the exit code is still 0; only
  // recording is given up.
  EXPECT_EQ("1", p.values["mode"]);
  EXPECT_EQ("0", p.values["saving"]);
  EXPECT_EQ("1", p.values["profiler"]);
  EXPECT_EQ("0", p.values["recordData"]);

  Probe prof = runWithConfig(R"({"*": {"Profiling": {"Enabled": true}}})");
  EXPECT_TRUE(prof.hasLine("Profiling is enabled, disabling recording"));
  EXPECT_EQ("1", prof.values["mode"]);
}

TEST(Config, HostPathsComeFromTheHostSection) {
  Probe p = runWithConfig(R"({"*": {"Host": {"EglLibraryPath": "a.so;b.so", "ClLibraryPath": "c.so"}}})");
  EXPECT_EQ("a.so;b.so", p.values["egl"]);
  // The ES2 path is not configured and keeps its default, so setting some host paths does not
  // clear the others.
  EXPECT_EQ("libGLESv2.so", p.values["es2"]);
  EXPECT_EQ("c.so", p.values["cl"]);
}

TEST(Config, SyntaxErrorPrintsTheParserMessageAndKeepsDefaults) {
  // The text has a trailing comma and lacks its closing braces. Level 3 stands before the error,
  // yet the level must stay 1, so nothing read before the error is kept.
  Probe p = runWithConfig("{ \"*\": { \"Debug\": { \"Level\": 3, } ");
  ASSERT_EQ(0, p.run.exitCode) << p.run.out;
  // Only the start of the message is matched, which leaves the position and the parser's wording
  // open.
  const size_t at = p.run.out.find("Failed to parse configuration: * Line ");
  ASSERT_NE(std::string::npos, at) << p.run.out;
  EXPECT_EQ("1", p.values["debugLevel"]);
  EXPECT_EQ("2", p.values["mode"]);
  EXPECT_EQ("1", p.values["saving"]);
}

// Files the library cannot use: each is reported in one line and the run goes on with defaults.
// A trace file that cannot be opened is reported in two: no file, and so no header either.
TEST(Config, UnusableFilesAreReportedAndDefaultsHold) {
  struct Case {
    const char* what;
    // A std::string can hold a NUL byte. The binary case passes the length 11 explicitly, because
    // building from the bare literal would stop at the NUL.
    std::string content;
    std::string expectedLine;
    // Left empty, it means that the trace file error must not appear at all.
    std::string secondLine = "";
    // A path that cannot be opened is still reported as the output name, so that case overrides
    // this default.
    std::string output = "mox_config_probe.moxtrace";
  } cases[] = {
      {"negative unsigned", R"({"*": {"Tracing": {"StartFrame": -3}}})",
       "Warning: Ignoring config key '*.Tracing.StartFrame': expected an unsigned integer"},
      {"object for a string", R"({"*": {"Tracing": {"OutputFilename": {"a": 1}}}})",
       "Warning: Ignoring config key '*.Tracing.OutputFilename': expected a string"},
      {"string for a bool", R"({"*": {"Tracing": {"RecordData": "yes"}}})",
       "Warning: Ignoring config key '*.Tracing.RecordData': expected a boolean"},
      {"section not an object", R"({"*": 5})", "Warning: Ignoring config section '*': expected an object"},
      {"sub-object not an object", R"({"*": {"Tracing": [1, 2]}})",
       "Warning: Ignoring config key '*.Tracing': expected an object"},
      {"top level array", "[1, 2, 3]",
       "Warning: Ignoring the configuration file: its top level is not an object. Using default settings."},
      {"binary", std::string("{\"*\": \0\1\2 }", 11),
       "Warning: Ignoring the configuration file: the file holds binary data. Using default settings."},
      {"huge", "{\"*\": {}, \"pad\": \"" + std::string(17 * 1024 * 1024, 'x') + "\"}", ""},
      {"trace file in a missing directory", R"({"*": {"Tracing": {"OutputFilename": "/nonexistent/dir/x.moxtrace"}}})",
       "ERROR: Failed to open record trace file.", "ERROR: Failed to open trace file.", "/nonexistent/dir/x.moxtrace"},
  };
  // Index 7 is the "huge" case, and a row added above it would shift the index. Its message holds
  // the content's size: 17 * 1024 * 1024 filler bytes plus 20 around them make 17825812, over the
  // limit of 16777216.
  cases[7].expectedLine = "Warning: Ignoring the configuration file: the file is too large (" +
                          std::to_string(cases[7].content.size()) +
                          " bytes, at most 16777216). Using default settings.";
  for (const Case& c : cases) {
    Probe p = runWithConfig(c.content);
    ASSERT_TRUE(p.run.exited) << c.what;
    EXPECT_EQ(0, p.run.exitCode) << c.what << "\n" << p.run.out;
    EXPECT_TRUE(p.hasLine(c.expectedLine)) << c.what << "\n" << p.run.out;
    if (!c.secondLine.empty()) {
      EXPECT_TRUE(p.hasLine(c.secondLine)) << c.what << "\n" << p.run.out;
      EXPECT_LT(p.indexOf(c.expectedLine), p.indexOf(c.secondLine)) << c.what << "\n" << p.run.out;
    } else {
      EXPECT_EQ(0u, p.count("ERROR: Failed to open trace file.")) << c.what << "\n" << p.run.out;
    }
    // These defaults must hold even where the file tried to set them, with -3 for StartFrame and
    // "yes" for RecordData.
    EXPECT_EQ("0", p.values["startFrame"]) << c.what;
    EXPECT_EQ("1", p.values["recordData"]) << c.what;
    EXPECT_EQ(c.output, p.values["output"]) << c.what;
  }
}

TEST(Config, DeepNestingDoesNotEscapeAsAnException) {
  // The 5000 nested arrays are balanced, so depth is the only strain on the parser. The test does
  // not fix which message is printed.
  std::string deep = "{\"*\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
  Probe p = runWithConfig(deep);
  // An uncaught exception would abort the probe with a signal, leaving exited false, so stderr is
  // shown on failure.
  ASSERT_TRUE(p.run.exited) << p.run.err;
  EXPECT_EQ(0, p.run.exitCode) << p.run.out;
  EXPECT_EQ("2", p.values["mode"]);
}

}  // namespace
