// Build values, matrix helpers, shader file loading and checkerboard of the OpenGL ES demos.
#include "wgles_common.h"

#include <EGL/eglext.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Holds the values that tell the two demo builds apart and the helpers they draw with: matrices,
// shader loading and the checkerboard. The perspective, frustum and rotation helpers build a
// matrix of their own and hand it to multiplyRight, so a chain of calls applies the last one to
// the vertices first. Translation and scaling get the same result by updating columns in place.
// Shader text passes to the caller, who returns it through free_shader_source.
const SDemoBuild kDemoBuilds[2] = {
    {"wgles2demo",
     {"/usr/share/mox/shaders/glsltest1_vertshader.txt", "/usr/share/mox/shaders/glsltest1_fragshaderA.txt",
      "/usr/share/mox/shaders/glsltest1_fragshaderB.txt"},
     {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE},
     {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 1, EGL_GREEN_SIZE, 1, EGL_BLUE_SIZE, 1, EGL_ALPHA_SIZE, 1,
      EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE},
     {0.5f, 0.0f, 0.0f, 1.0f}},
    {"wgles3demo",
     {"/usr/share/mox/shaders/gles3test1_vertshader.txt", "/usr/share/mox/shaders/gles3test1_fragshaderA.txt",
      "/usr/share/mox/shaders/gles3test1_fragshaderB.txt"},
     {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE},
     {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5, EGL_ALPHA_SIZE, 1,
      EGL_DEPTH_SIZE, 16, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE},
     {0.0f, 0.0f, 0.5f, 1.0f}},
};

// ---- Matrices -----------------------------------------------------------------------------------

namespace {

const float kDegreesToRadians = 0.017453292f;

// m = m x n
void multiplyRight(float* m, const float* n) {
  // The operands are swapped because mat4_multiply puts its second input on the left.
  float product[16];
  mat4_multiply(product, n, m);
  memcpy(m, product, sizeof product);
}

}  // namespace

void mat4_identity(float* m) {
  // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

void mat4_multiply(float* out, const float* a, const float* b) {
  // Collected apart from the inputs: when out is also a or b, writing directly would change
  // elements that later sums still read.
  float product[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      // Row r of b times column c of a.
      for (int k = 0; k < 4; ++k) sum += b[4 * k + r] * a[4 * c + k];
      product[4 * c + r] = sum;
    }
  memcpy(out, product, sizeof product);
}

void mat4_translate(float* m, float x, float y, float z) {
  // m x T changes only the last column. From the identity, a move by (-0.5, 0, -2) leaves -0.5 in
  // m[12] and -2 in m[14].
  for (int r = 0; r < 4; ++r) m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
}

void mat4_scale(float* m, float x, float y, float z) {
  // m x S scales whole columns: x the first, y the second, z the third; the translation column
  // stays as it is.
  for (int r = 0; r < 4; ++r) {
    m[r] *= x;
    m[4 + r] *= y;
    m[8 + r] *= z;
  }
}

void mat4_rotate(float* m, float x, float y, float z, float degrees) {
  const float squared = x * x + y * y + z * z;
  // A zero axis has no direction, and normalising it would divide by zero.
  if (squared == 0.0f) return;
  if (squared != 1.0f) {
    const float length = sqrtf(squared);
    x /= length;
    y /= length;
    z /= length;
  }
  const float angle = degrees * kDegreesToRadians;
  const float c = cosf(angle), s = sinf(angle), nc = 1.0f - c;
  // Each line below is one column. A turn of 90 degrees about y makes the first column (0, 0, -1),
  // so the x axis goes to -z.
  const float rotation[16] = {x * x * nc + c,     y * x * nc + z * s, x * z * nc - y * s, 0.0f,
                              x * y * nc - z * s, y * y * nc + c,     y * z * nc + x * s, 0.0f,
                              x * z * nc + y * s, y * z * nc - x * s, z * z * nc + c,     0.0f,
                              0.0f,               0.0f,               0.0f,               1.0f};
  multiplyRight(m, rotation);
}

void mat4_perspective(float* m, float fovy, float aspect, float near, float far) {
  const float half = fovy / 2.0f * kDegreesToRadians;
  const float sine = sinf(half);
  // These are the divisors used below; leaving early keeps infinities out of m.
  if (far - near == 0.0f || aspect == 0.0f || sine == 0.0f) return;
  // The cotangent of half the angle: 60 degrees gives about 1.732, so a narrower angle enlarges
  // the picture.
  const float f = cosf(half) / sine;
  float p[16];
  mat4_identity(p);
  p[0] = f / aspect;
  p[5] = f;
  p[10] = -(far + near) / (far - near);
  // Copies -z into w, so the later division by w shrinks distant points. With near 0.1 and far
  // 100, p[10] is about -1.002 and p[14] about -0.2002.
  p[11] = -1.0f;
  p[14] = -2.0f * near * far / (far - near);
  p[15] = 0.0f;
  multiplyRight(m, p);
}

void mat4_frustum(float* m, float left, float right, float bottom, float top, float near, float far) {
  const float width = right - left, height = top - bottom, depth = far - near;
  if (width == 0.0f || height == 0.0f || depth == 0.0f) return;
  float f[16];
  mat4_identity(f);
  f[0] = 2.0f * near / width;
  f[5] = 2.0f * near / height;
  // Both offsets are 0 when the view is symmetric about the axis; otherwise they shift the centre
  // in proportion to depth.
  f[8] = (right + left) / width;
  f[9] = (top + bottom) / height;
  f[10] = -(far + near) / depth;
  f[11] = -1.0f;
  f[14] = -2.0f * far * near / depth;
  f[15] = 0.0f;
  multiplyRight(m, f);
}

namespace {

// Determinant of the 3 x 3 minor of m without row `row` and column `col`.
float minor3(const float* m, int row, int col) {
  // Skipping one column and one row of the 4 x 4 leaves exactly nine elements, kept in column
  // order.
  float e[9];
  int n = 0;
  for (int c = 0; c < 4; ++c) {
    if (c == col) continue;
    for (int r = 0; r < 4; ++r)
      if (r != row) e[n++] = m[4 * c + r];
  }
  // e is column-major 3 x 3.
  return e[0] * (e[4] * e[8] - e[7] * e[5]) - e[3] * (e[1] * e[8] - e[7] * e[2]) + e[6] * (e[1] * e[5] - e[4] * e[2]);
}

float cofactor(const float* m, int row, int col) {
  const float value = minor3(m, row, col);
  // Signs alternate like a chessboard: plus where row + col is even, minus where it is odd.
  return (row + col) % 2 == 0 ? value : -value;
}

}  // namespace

void mat4_normal_matrix(float* out, const float* m) {
  float det = 0.0f;
  // Expansion along row 0, whose elements are m[0], m[4], m[8] and m[12].
  for (int c = 0; c < 4; ++c) det += m[4 * c] * cofactor(m, 0, c);
  // Only an exact 0 counts as singular; a tiny determinant still divides and gives large values.
  // For a uniform scale of 2 the determinant is 8 and a diagonal cofactor 4, so out holds 0.5. out
  // must not overlap m, which is read while out is written.
  if (det == 0.0f) return;
  // The inverse is the transposed cofactor matrix over the determinant; transposed once more,
  // element (r, c) is cofactor (r, c) / det.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out[3 * c + r] = cofactor(m, r, c) / det;
}

// ---- Shader files -------------------------------------------------------------------------------

bool load_shader_source_bounded(const char* const* paths, int index, char** out, int* length) {
  // paths must hold three entries. The outputs are written only on success, so after a false
  // return they keep their old values.
  if (!paths || !out || !length || index < 0 || index >= 3) return false;
  const char* path = paths[index];
  FILE* file = fopen(path, "rb");
  if (!file) {
    printf("Error: Failed to open shader file '%s'!\n", path);
    return false;
  }
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  // A size of INT_MAX is refused too, because fileLength + 1 must still fit an int in the message
  // below.
  if (size < 0 || size >= INT_MAX || fseek(file, 0, SEEK_SET) != 0) {
    printf("Error: Failed to measure shader file '%s'!\n", path);
    fclose(file);
    return false;
  }
  const int fileLength = static_cast<int>(size);
  // One extra byte for the terminator, which also makes an empty file a valid one-byte allocation.
  char* text = static_cast<char*>(malloc(static_cast<size_t>(fileLength) + 1));
  if (!text) {
    printf("Error: Failed to allocate %d bytes for program '%s'!\n", fileLength + 1, path);
    fclose(file);
    return false;
  }
  const size_t got = fread(text, 1, static_cast<size_t>(fileLength), file);
  fclose(file);
  // Placed after the bytes actually read. A short read brings a warning but still succeeds, with
  // the shorter length reported.
  text[got] = '\0';
  if (got < static_cast<size_t>(fileLength))
    printf("Warning: Only read %u bytes of %d from '%s'!\n", static_cast<unsigned>(got), fileLength, path);
  *out = text;
  *length = static_cast<int>(got);
  return true;
}

bool load_shader_source(const char* const* paths, int index, char** out, int* length) {
  return load_shader_source_bounded(paths, index, out, length);
}

// Releases the malloc buffer from load_shader_source; null is accepted.
void free_shader_source(char* source) { free(source); }

// ---- Texture ------------------------------------------------------------------------------------

void fill_checkerboard(uint8_t* rgba) {
  for (int y = 0; y < kCheckerboardSize; ++y)
    for (int x = 0; x < kCheckerboardSize; ++x) {
      uint8_t* texel = rgba + 4 * (y * kCheckerboardSize + x);
      // Bit 3 flips every 8 texels, and the exclusive or compares it for x and y: (8, 0) is black,
      // (8, 8) white again.
      const uint8_t value = ((x ^ y) & 8) == 0 ? 255 : 0;
      texel[0] = texel[1] = texel[2] = value;
      texel[3] = 255;
    }
}
