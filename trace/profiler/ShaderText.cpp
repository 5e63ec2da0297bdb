/*
 * Turns discard statements in a fragment shader into a flag and a return, then wraps the shader in
 * a new main that paints flagged fragments magenta. RemoveDiscard runs the passes in a fixed order
 * on one string: comments go first, then the discards, then the old main's name, and last the
 * pieces are joined. VersionOf reads the version line and so decides whether the paint goes to
 * gl_FragColor or to the outputs the text declares. Nothing is kept between calls.
 */
#include "trace/profiler/ShaderText.h"

#include <cstring>

namespace ShaderText {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts "//" comments up to their newline and "/*" comments through their "*/"; an unterminated
// comment runs to the end of the text.
void removeComments(std::string& s) {
  size_t i = 0;
  while ((i = s.find('/', i)) != std::string::npos) {
    if (i + 1 >= s.size()) break;
    if (s[i + 1] == '/') {
      // The newline itself stays, so a directive such as the version line still ends where it did.
      const size_t end = s.find('\n', i + 2);
      s.erase(i, end == std::string::npos ? std::string::npos : end - i);
    } else if (s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      s.erase(i, end == std::string::npos ? std::string::npos : end + 2 - i);
    } else {
      ++i;
    }
  }
}

bool discardBoundary(char c) { return isSpace(c) || c == ';' || c == '/'; }

// Returns whether at least one whole-word "discard" was replaced; RemoveDiscard builds its wrapper
// only then.
bool replaceDiscards(std::string& s) {
  static const char kWord[] = "discard";
  // One block with the statement's own ";": after "if (c) discard;" the return stays conditional.
  static const char kGuard[] = "{ b_moxshim_guard_flag = true; return; }";
  const size_t n = sizeof kWord - 1;
  bool replaced = false;
  size_t i = 0;
  while ((i = s.find(kWord, i)) != std::string::npos) {
    const bool before = i == 0 || discardBoundary(s[i - 1]);
    const bool after = i + n < s.size() && discardBoundary(s[i + n]);
    if (before && after) {
      size_t end = i + n;
      while (end < s.size() && isSpace(s[end])) ++end;
      // With "discard ;" the range covers the word, the blank and the semicolon, 9 characters. If
      // no semicolon follows, just the 7 characters of the word are replaced.
      s.replace(i, end < s.size() && s[end] == ';' ? end + 1 - i : n, kGuard);
      i += sizeof kGuard - 1;
      replaced = true;
    } else {
      i += n;
    }
  }
  return replaced;
}

// Frees the name main for the wrapper that RemoveDiscard appends. "void main()" is renamed, while
// "mainColor" stays because the next character is neither whitespace nor "(".
void renameMain(std::string& s) {
  static const char kName[] = "moxshim_original_main";
  size_t i = 0;
  while ((i = s.find("main", i)) != std::string::npos) {
    const bool before = i == 0 || isSpace(s[i - 1]);
    const bool after = i + 4 < s.size() && (isSpace(s[i + 4]) || s[i + 4] == '(');
    if (before && after) {
      s.replace(i, 4, kName);
      i += sizeof kName - 1;
    } else {
      i += 4;
    }
  }
}

// The next token from `i`: whitespace skipped, cut at whitespace or ";". Empty at ";" or the end.
std::string token(const std::string& s, size_t& i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  const size_t start = i;
  while (i < s.size() && !isSpace(s[i]) && s[i] != ';') ++i;
  return s.substr(start, i - start);
}

// Matches the whole token, so a qualifier or a struct name makes outputAssignments skip the
// declaration.
bool isOutputType(const std::string& t) {
  static const char* const kTypes[] = {"float", "vec2",   "vec3",   "vec4",   "bool",   "bvec2",  "bvec3",
                                       "bvec4", "int",    "ivec2",  "ivec3",  "ivec4",  "uint",   "uvec2",
                                       "uvec3", "uvec4",  "mat2",   "mat3",   "mat4",   "mat2x2", "mat2x3",
                                       "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4"};
  for (const char* type : kTypes)
    if (t == type) return true;
  return false;
}

// The magenta assignments of every "out" declaration of a GLSL ES 3.x text.
std::string outputAssignments(const std::string& s) {
  std::string assignments;
  size_t i = 0;
  while ((i = s.find("out", i)) != std::string::npos) {
    // Whitespace is needed on both sides, which rules out the "out" inside "layout(" and "inout".
    const bool word = (i == 0 || isSpace(s[i - 1])) && i + 3 < s.size() && isSpace(s[i + 3]);
    i += 3;
    if (!word) continue;
    // A separate cursor reads ahead; if the declaration is rejected, the scan resumes right after
    // "out".
    size_t at = i;
    std::string type = token(s, at);
    while (type == "lowp" || type == "mediump" || type == "highp") type = token(s, at);
    if (!isOutputType(type)) continue;
    const std::string name = token(s, at);
    if (name.empty()) continue;
    if (type == "vec4") {
      assignments += name + " = vec4(1.0,0.0,1.0,1.0);\n";
    } else if (type == "vec3") {
      assignments += name + " = vec3(1.0,0.0,1.0);\n";
    } else {
      // The other types are built from a single scalar: "out float a;" gives "a = float(1.0);".
      assignments += name + " = " + type + "(1.0);\n";
    }
    i = at;
  }
  return assignments;
}

}  // namespace

bool RemoveDiscard(std::string& source) {
  std::string& s = source;
  removeComments(s);
  if (!replaceDiscards(s)) return false;
  renameMain(s);
  static const char kFragColor[] = "gl_FragColor = vec4(1.0,0.0,1.0,1.0);\n";
  std::string header, assignments = kFragColor;
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // A version line counts here if just whitespace precedes it, which holds after leading comments
  // were cut.
  if (i < s.size() && s[i] == '#') {
    size_t j = i + 1;
    while (j < s.size() && isSpace(s[j])) ++j;
    if (s.compare(j, 7, "version") == 0) {
      const size_t end = s.find('\n', j);
      // A version line must stay ahead of all declarations, so it is split off and put back in
      // front of the flag. The newline is added if the text ends without one.
      header = end == std::string::npos ? s + "\n" : s.substr(0, end + 1);
      s.erase(0, end == std::string::npos ? std::string::npos : end + 1);
      // GLSL ES 1.00 declares no outputs: its fragments are written through gl_FragColor, as
      // without a version line.
      assignments = VersionOf(header) == 0 ? kFragColor : outputAssignments(s);
    }
  }
  // The flag is declared ahead of the body because the replaced statements inside it refer to the
  // flag.
  source = header + "bool b_moxshim_guard_flag = false;\n" + s + "\nvoid main()\n{\n\tmoxshim_original_main();\n" +
           "\tif(b_moxshim_guard_flag)\n\t\t" + assignments + "}\n";
  return true;
}

int VersionOf(const std::string& text) {
  const size_t n = text.size();
  // Each line start in turn; whitespace (newlines too) may run between the parts of the line.
  for (size_t line = 0; line <= n; line = text.find('\n', line) + 1) {
    size_t i = line;
    while (i < n && isSpace(text[i])) ++i;
    if (i < n && text[i] == '#') {
      ++i;
      while (i < n && isSpace(text[i])) ++i;
      if (text.compare(i, 7, "version") == 0 && i + 7 < n && isSpace(text[i + 7])) {
        i += 7;
        while (i < n && isSpace(text[i])) ++i;
        const size_t end = text.find('\n', i);
        // For "#version 300 es" the rest of the line is "300 es", which packs to "300es" and
        // returns 1.
        std::string group = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        std::string packed;
        for (char c : group)
          if (c != ' ') packed += c;
        if (packed == "310es") return 2;
        if (packed == "300es") return 1;
        if (packed == "100" || packed == "100es") return 0;
        return -1;
      }
    }
    // Without this break, npos + 1 would wrap to 0 and the loop would start over at the first
    // line.
    if (text.find('\n', line) == std::string::npos) break;
  }
  return 0;
}

}  // namespace ShaderText
