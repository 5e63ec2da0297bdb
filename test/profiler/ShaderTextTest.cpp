// The profiler's shader text work: the discard-free rewrite and the version scanner, as exact
// texts, and every rewritten shader of the table compiled by Mesa.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MesaContext.h"
#include "trace/core/MOXTString.h"
#include "trace/profiler/Profiler.h"
#include "trace/profiler/ShaderText.h"

namespace {

// In the expected texts this line comes first, or directly after a #version line when the source
// has one, because GLSL lets only comments and white space precede #version.
const std::string kGuardDeclaration = "bool b_moxshim_guard_flag = false;\n";
// Takes the place of the keyword together with its semicolon. The braces keep it a single
// statement, so "if (x) discard ; else ..." still has a valid else branch. The return leaves only
// the renamed main, and the flag carries the result to the new one.
const std::string kGuard = "{ b_moxshim_guard_flag = true; return; }";
// Used for shaders without declared outputs. The GLSL ES 3.00 rows name their own output variables
// instead, since gl_FragColor does not exist there.
const std::string kMagenta = "gl_FragColor = vec4(1.0,0.0,1.0,1.0);\n";

// The tail expected after every source whose discard was replaced. The closing brace is appended
// directly, so the assignments passed in have to end with their own newline.
std::string newMain(const std::string& assignments) {
  return "\nvoid main()\n{\n\tmoxshim_original_main();\n\tif(b_moxshim_guard_flag)\n\t\t" + assignments + "}\n";
}

struct SRewrite {
  const char* name;
  std::string source;
  std::string expected;
  bool discards;
  bool compiles;  // a valid shader whose rewrite Mesa compiles
};

// A discard counts only as a whole word followed by its semicolon, with blanks allowed between:
// "discarded", "nodiscard" and a bare "discard" at the end of the text stay. A line comment goes
// without its newline, and an unterminated block comment takes the rest of the text with it.
std::vector<SRewrite> rewrites() {
  return {
      {"glsl-100",
       "precision mediump float;\nuniform float t;\nvarying vec2 v;\nvoid main()\n{\n  if (v.x < t) discard;\n"
       "  gl_FragColor = vec4(v, 0.0, 1.0);\n}\n",
       kGuardDeclaration + "precision mediump float;\nuniform float t;\nvarying vec2 v;\nvoid moxshim_original_main()\n{\n"
           "  if (v.x < t) " + kGuard + "\n  gl_FragColor = vec4(v, 0.0, 1.0);\n}\n" + newMain(kMagenta),
       true, true},
      {"if-else",
       "precision mediump float;\nvoid main() { if (gl_FragCoord.x < 8.0) discard ; else gl_FragColor = vec4(1.0); }\n",
       kGuardDeclaration + "precision mediump float;\nvoid moxshim_original_main() { if (gl_FragCoord.x < 8.0) " + kGuard +
           " else gl_FragColor = vec4(1.0); }\n" + newMain(kMagenta),
       true, true},
      {"identifiers",
       "precision mediump float;\nuniform float discarded;\nuniform float nodiscard;\n"
       "void main() { gl_FragColor = vec4(discarded + nodiscard); }\n",
       "precision mediump float;\nuniform float discarded;\nuniform float nodiscard;\n"
       "void main() { gl_FragColor = vec4(discarded + nodiscard); }\n",
       false, true},
      {"last-word", "void main() { discard", "void main() { discard", false, false},
      {"glsl-300",
       "#version 300 es\nprecision mediump float;\nuniform float t;\nin vec2 v;\n"
       "layout(location = 0) out highp vec4 colour;\nvoid main()\n{\n  if (v.x < t) discard;\n"
       "  colour = vec4(v, 0.0, 1.0);\n}\n",
       "#version 300 es\n" + kGuardDeclaration +
           "precision mediump float;\nuniform float t;\nin vec2 v;\nlayout(location = 0) out highp vec4 colour;\n"
           "void moxshim_original_main()\n{\n  if (v.x < t) " + kGuard + "\n  colour = vec4(v, 0.0, 1.0);\n}\n" +
           newMain("colour = vec4(1.0,0.0,1.0,1.0);\n"),
       true, true},
      {"output-types",
       "#version 300 es\nprecision mediump float;\nlayout(location = 0) out vec3 a;\n"
       "layout(location = 1) out mediump float b;\nlayout(location = 2) out lowp ivec2 c;\n"
       "layout(location = 3) out int d;\nvoid main(void) { discard; }\n",
       "#version 300 es\n" + kGuardDeclaration +
           "precision mediump float;\nlayout(location = 0) out vec3 a;\nlayout(location = 1) out mediump float b;\n"
           "layout(location = 2) out lowp ivec2 c;\nlayout(location = 3) out int d;\n"
           "void moxshim_original_main(void) { " + kGuard + " }\n" +
           newMain("a = vec3(1.0,0.0,1.0);\nb = float(1.0);\nc = ivec2(1.0);\nd = int(1.0);\n"),
       true, true},
      {"version-100",
       "#version 100\nprecision mediump float;\nvoid main() { if (gl_FragCoord.x < 8.0) discard; "
       "gl_FragColor = vec4(1.0); }\n",
       "#version 100\n" + kGuardDeclaration +
           "precision mediump float;\nvoid moxshim_original_main() { if (gl_FragCoord.x < 8.0) " + kGuard +
           " gl_FragColor = vec4(1.0); }\n" + newMain(kMagenta),
       true, true},
      {"comments", "A /* x */ B /* y */ C", "A  B  C", false, false},
      {"line-comment", "a // discard;\nb", "a \nb", false, false},
      {"comment-hides-discard",
       "precision mediump float;\nvoid main() { /* discard; */ gl_FragColor = vec4(1.0); } // discard;",
       "precision mediump float;\nvoid main() {  gl_FragColor = vec4(1.0); } ", false, true},
      {"unterminated-block", "keep /* discard; rest", "keep ", false, false},
      {"unterminated-line", "keep // discard;", "keep ", false, false},
      {"lone-slash", "a / b /", "a / b /", false, false},
  };
}

TEST(ShaderText, RemoveDiscardGivesTheExactText) {
  for (const SRewrite& c : rewrites()) {
    // RemoveDiscard edits its argument in place, so it gets a copy and the row stays intact for
    // the second entry.
    std::string text = c.source;
    EXPECT_EQ(c.discards, ShaderText::RemoveDiscard(text)) << c.name;
    EXPECT_EQ(c.expected, text) << c.name;
    // The profiler's own entry does the same on its string class.
    CMOXTString own(c.source.c_str());
    EXPECT_EQ(c.discards, CProfiler::RemoveDiscard(own)) << c.name;
    // Built from pointer and size, so a length that disagrees with the characters fails too.
    EXPECT_EQ(c.expected, std::string(own.c_str(), own.size())) << c.name;
  }
}

TEST(ShaderText, VersionOfTheFirstVersionLine) {
  const struct {
    const char* text;
    // 1 stands for "300 es", 2 for "310 es", 0 for version 100 or no recognised directive, and -1
    // for another version or extra tokens. The # has to be the first non-blank of its line, so "x
    // #version 310 es" is passed over and the 300 line below gives 1, yet line breaks between the
    // tokens are accepted.
    int version;
  } cases[] = {
      {"#version 300 es", 1},
      {"  #  version  310 es", 2},
      {"#version 100", 0},
      {"#version 100 es", 0},
      {"void main() {}", 0},
      {"", 0},
      {"#Version 300 es", 0},
      {"#version300 es", 0},
      {"#version 320 es", -1},
      {"#version 300 es 2", -1},
      {"#\nversion 300 es", 1},
      {"#version\n300 es\n", 1},
      {"precision highp float;\n#version 310 es\n", 2},
      {"#extension GL_OES_standard_derivatives : enable\n  #version 300 es\n#version 310 es\n", 1},
      {"x #version 310 es\n#version 300 es", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.version, ShaderText::VersionOf(c.text)) << c.text;
}

// The info log of a fragment shader Mesa compiles on the current context, empty when it compiled.
std::string compile(const std::string& text) {
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* source = text.c_str();
  // The null length array makes GL read the source up to its terminating zero.
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  // Filled in advance so that a failure still returns a non-empty text if the log call writes
  // nothing; an empty result would read as success.
  char log[1024] = "compile failed";
  if (!ok) glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  glDeleteShader(shader);
  return ok ? std::string() : std::string(log);
}

TEST(ShaderText, EveryRewrittenShaderCompilesOnMesa) {
  moxtest::MesaContext mesa;
  // Stops the test here, as the GL calls below need the current context.
  ASSERT_TRUE(mesa.ok());
  int compiled = 0;
  for (const SRewrite& c : rewrites()) {
    if (!c.compiles) continue;
    // The source is compiled first, so a broken row is told apart from a broken rewrite.
    EXPECT_EQ("", compile(c.source)) << c.name << " as written";
    std::string text = c.source;
    ShaderText::RemoveDiscard(text);
    EXPECT_EQ("", compile(text)) << c.name << "\n" << text;
    ++compiled;
  }
  // The check itself fails on a shader Mesa refuses.
  EXPECT_NE("", compile("void main() { undeclared = 1.0; }"));
  // Keeps the loop from passing by skipping rows. It equals the number of rows marked as compiling
  // and changes with the table.
  EXPECT_EQ(7, compiled);
}

}  // namespace
