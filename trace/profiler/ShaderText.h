// Text work on GLSL ES fragment shader sources for the profiler's program variants: the
// discard-free rewrite and the version of a source. Plain functions on text, no driver.
#pragma once

#include <string>

namespace ShaderText {

// Rewrites `source` in place so that a fragment that would be discarded is drawn magenta
// instead; true when it held a discard statement (comments are removed either way).
bool RemoveDiscard(std::string& source);

// The GLSL ES version of the first "#version" line: 0 for 1.00 (and for a text without one),
// 1 for 3.00, 2 for 3.10, -1 for any other version.
int VersionOf(const std::string& text);

}  // namespace ShaderText
