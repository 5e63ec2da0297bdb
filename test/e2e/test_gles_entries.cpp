// The exported gles:: entry functions of the real library: their symbols against the API lists,
// and one scene drawn on Mesa through them in every mode against the same scene drawn by
// calling Mesa directly.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, sep);)
    if (!part.empty()) out.push_back(part);
  return out;
}

// The name of a demangled function symbol: everything before its parameter list.
std::string functionName(const std::string& symbol) { return symbol.substr(0, symbol.find('(')); }

TEST(GlesSymbols, ExportedEntriesAndDispatchInstancesMatchTheLists) {
  // Every symbol file the lists expand into (gles::, ext:: and the layers to come): each names
  // its own symbols, and together they are the expected set, however many there are.
  std::set<std::string> expected;
  for (const std::string& file : split(MOX_ENTRY_SYMBOLS, '|')) {
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << file;
    size_t listed = 0;
    for (std::string l; std::getline(in, l);) {
      if (l.empty()) continue;
      ++listed;
      EXPECT_TRUE(expected.insert(l).second) << "listed twice: " << l;
    }
    EXPECT_GT(listed, 0u) << file;
  }
  EXPECT_EQ(1u, expected.count("gles::clearColor(float, float, float, float)"));
  EXPECT_EQ(1u, expected.count("ext::BindVertexArrayOES(unsigned int)"));
  std::set<std::string> names;
  for (const std::string& s : expected) names.insert(functionName(s));

  ChildResult nm = runChild({"/bin/sh", "-c", "nm -D --defined-only \"$0\" | c++filt", MOX_LIBRARY});
  ASSERT_TRUE(nm.exited && nm.exitCode == 0) << nm.err;
  // "<address> <type> <symbol>"; keep the functions whose names the lists define.
  static const std::regex kLine(R"(^[0-9a-fA-F]+ ([A-Za-z]) (.*)$)");
  std::set<std::string> exported;
  for (const std::string& l : lines(nm.out)) {
    std::smatch m;
    if (!std::regex_match(l, m, kLine)) continue;
    const std::string symbol = m[2];
    if (names.count(functionName(symbol)) == 0) continue;
    EXPECT_EQ("T", m[1].str()) << symbol;
    exported.insert(symbol);
  }
  for (const std::string& s : expected) EXPECT_EQ(1u, exported.count(s)) << "not exported: " << s;
  for (const std::string& s : exported) EXPECT_EQ(1u, expected.count(s)) << "exported but not listed: " << s;
}

struct SDraw {
  ChildResult run;
  std::string pixels;
  std::map<std::string, std::string> values;  // the program's "key=value" lines
};

// Runs the scene in a fresh directory; `config` is written as the library's configuration.
SDraw draw(const std::string& how, const std::string& config) {
  TempDir dir;
  if (!config.empty()) dir.write("moxtraceconfig.json", config);
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  SDraw d;
  d.run = runChild({MOX_GLES_DRAW, how}, opts);
  d.pixels = dir.read("pixels.bin");
  static const std::regex kValue(R"(^([A-Za-z]+)=(.*)$)");
  for (const std::string& l : lines(d.run.out)) {
    std::smatch m;
    if (std::regex_match(l, m, kValue)) d.values[m[1]] = m[2];
  }
  return d;
}

std::string describe(const ChildResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err; }

struct SPixel {
  int x, y;
  unsigned char rgba[4];
};

TEST(GlesOnMesa, EveryModeDrawsTheSamePixelsAsCallingMesaDirectly) {
  const SDraw direct = draw("direct", "");
  ASSERT_TRUE(direct.run.exited && direct.run.exitCode == 0) << describe(direct.run);
  ASSERT_EQ(64u * 64u * 4u, direct.pixels.size());

  // The scene itself: what the driver answered, the clear colour, the scissored clear, and the
  // many colours of the shaded shapes.
  const std::map<std::string, std::string> answers = {
      {"mapped", "1"},   {"unmap", "1"},         {"isBuffer", "1"},    {"isTexture", "1"},
      {"attribPos", "0"}, {"uniformsFound", "1"}, {"status", "0x8cd5"}, {"appError", "0x500"},
      {"waited", "1"},   {"error", "0x0"},
  };
  for (const auto& kv : answers) EXPECT_EQ(kv.second, direct.values.count(kv.first) ? direct.values.at(kv.first) : "(missing)") << kv.first;
  const SPixel known[] = {{1, 1, {26, 51, 76, 255}}, {32, 40, {26, 51, 76, 255}}, {5, 55, {230, 204, 26, 255}}};
  for (const SPixel& p : known) {
    const size_t at = (static_cast<size_t>(p.y) * 64 + p.x) * 4;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.rgba), 4), direct.pixels.substr(at, 4)) << p.x << "," << p.y;
  }
  std::set<std::string> colours;
  for (size_t i = 0; i + 4 <= direct.pixels.size(); i += 4) colours.insert(direct.pixels.substr(i, 4));
  EXPECT_GT(colours.size(), 100u);

  const std::map<std::string, std::string> configs = {
      // Pass-through hands out the driver's own strings, whatever overrides are configured.
      {"pass-through", R"({"*": {"Enabled": false, "Internal": {"ES2Version": "OpenGL ES 2.0 configured",
                                                                "ES3Version": "OpenGL ES 3.0 configured"}}})"},
      {"record", R"({"*": {"Tracing": {"OutputFilename": "scene.moxtrace"}}})"},
      {"profile", R"({"*": {"Profiling": {"Enabled": true}}})"},
  };
  for (const auto& mode : configs) {
    const SDraw viaLibrary = draw("gles", mode.second);
    ASSERT_TRUE(viaLibrary.run.exited && viaLibrary.run.exitCode == 0) << mode.first << ": " << describe(viaLibrary.run);
    EXPECT_TRUE(viaLibrary.pixels == direct.pixels) << mode.first << ": the pixels differ";
    EXPECT_EQ(direct.values, viaLibrary.values) << mode.first;
  }
}

}  // namespace
