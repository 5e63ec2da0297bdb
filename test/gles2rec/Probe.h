// Helpers of the recorder probe (es2_record_probe): the application's side of the scenarios,
// which print what the application was answered ("app ...") and what the tracker holds
// ("tracker ...").
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ProbeProcess.h"
#include "trace/egl/Tracker.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"

namespace probe {

inline CEs2ContextState* tracker() {
  return egl::GetEs2State();
}

using moxtest::ptr;

inline void printError(const char* after) { printf("app error-after-%s 0x%x\n", after, gles::getError()); }

inline GLuint compile(GLenum type, const char* source) {
  GLuint shader = gles::createShader(type);
  gles::shaderSource(shader, 1, &source, nullptr);
  gles::compileShader(shader);
  return shader;
}

// Runs one of the shader, program, uniform and OpenGL ES 3.0 query scenarios; false for a name
// it does not know.
bool runProgramScenario(const std::string& scenario);
// Runs the OpenGL ES 3.1 scenario ("es31"); false for any other name.
bool runEs31Scenario(const std::string& scenario);

// Runs one of the OpenGL ES 3.0 draw, feedback and object scenarios; false for a name it does not
// know.
bool runEs3Scenario(const std::string& scenario);

// Runs one of the OpenGL ES 3.2, viewport-array and multiview scenarios; false for a name it does
// not know.
bool runEs32Scenario(const std::string& scenario);

}  // namespace probe
