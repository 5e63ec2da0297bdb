// Reads the stand-in libzek_um's log: one event per line, "Name key=value ...", values that hold
// blanks in double quotes.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zektest {

struct LogLine {
  std::string call;
  std::map<std::string, std::string> f;
  const std::string& operator[](const std::string& key) const {
    static const std::string none;
    auto it = f.find(key);
    return it == f.end() ? none : it->second;
  }
  bool has(const std::string& key) const { return f.count(key) != 0; }
};

inline std::vector<LogLine> parseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    LogLine l;
    size_t i = raw.find(' ');
    l.call = raw.substr(0, i);
    while (i != std::string::npos && i < raw.size()) {
      while (i < raw.size() && raw[i] == ' ') ++i;
      size_t eq = raw.find('=', i);
      if (eq == std::string::npos) break;
      std::string key = raw.substr(i, eq - i), value;
      i = eq + 1;
      if (i < raw.size() && raw[i] == '"') {
        for (++i; i < raw.size() && raw[i] != '"'; ++i) {
          // A backslash takes the next character literally, except that an n after it becomes a
          // line break.
          if (raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
            value += raw[i] == 'n' ? '\n' : raw[i];
          } else {
            value += raw[i];
          }
        }
        ++i;
      } else {
        size_t end = raw.find(' ', i);
        value = raw.substr(i, end == std::string::npos ? std::string::npos : end - i);
        // With no further blank, end is npos, which ends the outer loop.
        i = end;
      }
      l.f[key] = value;
    }
    lines.push_back(l);
  }
  return lines;
}

inline std::vector<LogLine> linesOf(const std::vector<LogLine>& log, const std::string& call) {
  std::vector<LogLine> out;
  for (const LogLine& l : log)
    if (l.call == call) out.push_back(l);
  return out;
}

// The little-endian u32 words of a logged client-event payload.
inline std::vector<uint32_t> payloadWords(const std::string& hex) {
  std::vector<uint32_t> words;
  // Eight hex digits make one word, lowest byte first: 10270000 gives 0x2710, or 10000. A shorter
  // tail is ignored.
  for (size_t i = 0; i + 8 <= hex.size(); i += 8) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(std::stoul(hex.substr(i + 2 * b, 2), nullptr, 16)) << (8 * b);
    words.push_back(w);
  }
  return words;
}

}  // namespace zektest
