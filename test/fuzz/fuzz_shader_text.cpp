// The profiler's shader text work on arbitrary text: the discard-free rewrite and the version
// scanner never crash or read outside the text, and the rewrite leaves no comment behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "trace/profiler/ShaderText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int version = ShaderText::VersionOf(input);
  if (version < -1 || version > 2) __builtin_trap();
  std::string text = input;
  const bool rewritten = ShaderText::RemoveDiscard(text);
  if (text.find("/*") != std::string::npos || text.find("//") != std::string::npos) __builtin_trap();
  if (rewritten && text.find("\tmoxshim_original_main();\n") == std::string::npos) __builtin_trap();
  if (!rewritten && text.size() > input.size()) __builtin_trap();
  ShaderText::VersionOf(text);
  return 0;
}
