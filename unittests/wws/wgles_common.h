// What the OpenGL ES 2 and 3 demos share with their tests: the values that differ between the
// two builds, the column-major matrix helpers, the shader file loading and the checkerboard.
#pragma once

#include <EGL/egl.h>
#include <stdint.h>

// The values one build of the demo is made of.
struct SDemoBuild {
  const char* name;  // program name in the usage text
  const char* shaderPaths[3];  // vertex shader, fragment shader A, fragment shader B
  EGLint contextAttributes[5];
  EGLint configAttributes[17];  // EGL_ALPHA_SIZE is among them; the demo zeroes it when opaque
  float clearColour[4];
};

enum EDemoBuild { kDemoES2 = 0, kDemoES3 = 1 };
extern const SDemoBuild kDemoBuilds[2];

// Matrices are 4 x 4 floats, column-major (element 4c + r is row r of column c). Every helper
// multiplies on the right, as the fixed-function OpenGL calls do.
void mat4_identity(float* m);
// out = b x a; out may be a or b.
void mat4_multiply(float* out, const float* a, const float* b);
void mat4_translate(float* m, float x, float y, float z);
void mat4_scale(float* m, float x, float y, float z);
// The axis is normalised unless its squared length is exactly 1; a zero axis leaves m alone.
void mat4_rotate(float* m, float x, float y, float z, float degrees);
// m unchanged when far - near, aspect or the sine of half the angle is 0.
void mat4_perspective(float* m, float fovy, float aspect, float near, float far);
// m unchanged when right - left, top - bottom or far - near is 0.
void mat4_frustum(float* m, float left, float right, float bottom, float top, float near, float far);
// out (3 x 3, column-major) = upper-left block of the inverse of m, transposed; out unchanged
// when m has no inverse.
void mat4_normal_matrix(float* out, const float* m);

// Reads shader file `index` (0 vertex, 1 fragment A, 2 fragment B) of the path table into a new
// NUL-terminated buffer; length is the number of bytes read. Prints why it failed.
bool load_shader_source(const char* const* paths, int index, char** out, int* length);
// The same, false unless both outputs are given and the index is 0, 1 or 2.
bool load_shader_source_bounded(const char* const* paths, int index, char** out, int* length);
void free_shader_source(char* source);

// 32 x 32 RGBA texels in 8 x 8 squares, white at the origin.
enum { kCheckerboardSize = 32 };
void fill_checkerboard(uint8_t* rgba);
