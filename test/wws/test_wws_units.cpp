// The demos' helpers checked against independent computations: the matrix helpers (in double
// precision, row by row), the extension-list test of the window helper, the checkerboard and
// the shader file loading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "wgles_common.h"
#include "wtest_common.h"

// The window helper calls the program's draw_scene from wtest_redraw; these tests draw no frame.
void draw_scene(int, bool, bool) {}

namespace {

// ---- Reference matrices: row-major doubles, M[r][c] ------------------------------------------------

struct Mat {
  // Starts at zero, which the product relies on for its sums and frustum() for the elements it
  // does not set.
  double m[4][4] = {};
};

Mat identity() {
  Mat r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

// The result is a separate matrix, so a and b may be the same object. With column vectors a * b
// applies b first.
Mat operator*(const Mat& a, const Mat& b) {
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Column-major floats, as the helpers take them.
Mat fromGl(const float* g) {
  // Element g[4 * c + row] belongs to that row and column: g[12], for example, goes to row 0,
  // column 3, where the x translation sits.
  Mat r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r.m[row][c] = g[4 * c + row];
  return r;
}

// The reverse of fromGl(), rounding to float. Tests compute in double and round once here, so the
// helpers start from the nearest float values.
std::vector<float> toGl(const Mat& a) {
  std::vector<float> g(16);
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) g[4 * c + row] = static_cast<float>(a.m[row][c]);
  return g;
}

// The offsets go in the last column, since vectors are columns multiplied from the right.
Mat translation(double x, double y, double z) {
  Mat r = identity();
  r.m[0][3] = x;
  r.m[1][3] = y;
  r.m[2][3] = z;
  return r;
}

Mat scaling(double x, double y, double z) {
  Mat r = identity();
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

// Rodrigues' formula about a unit axis.
Mat rotation(double x, double y, double z, double degrees) {
  const double a = degrees * M_PI / 180, c = cos(a), s = sin(a);
  // k is the cross-product matrix of the axis, and the result is c * I + s * k + (1 - c) * u * uT.
  // For the y axis and 90 degrees this gives m[0][2] = 1 and m[2][0] = -1, turning +z into +x. The
  // axis must have length 1, so callers divide by it first.
  const double k[3][3] = {{0, -z, y}, {z, 0, -x}, {-y, x, 0}};
  const double u[3] = {x, y, z};
  Mat r = identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = (i == j ? c : 0) + s * k[i][j] + (1 - c) * u[i] * u[j];
  return r;
}

// The last row makes w = -z. A point at z = -n then ends at depth -1 and one at z = -f at depth 1.
// The paired bounds must differ, or the divisions fail.
Mat frustum(double l, double r, double b, double t, double n, double f) {
  Mat p;
  p.m[0][0] = 2 * n / (r - l);
  p.m[0][2] = (r + l) / (r - l);
  p.m[1][1] = 2 * n / (t - b);
  p.m[1][2] = (t + b) / (t - b);
  p.m[2][2] = -(f + n) / (f - n);
  p.m[2][3] = -2 * f * n / (f - n);
  p.m[3][2] = -1;
  return p;
}

// The same projection as a symmetric frustum.
Mat perspective(double fovy, double aspect, double n, double f) {
  // Dividing by 360 halves the angle while converting it to radians: 60 degrees with near 0.1
  // gives top = 0.0577.
  const double top = n * tan(fovy * M_PI / 360);
  return frustum(-top * aspect, top * aspect, -top, top, n, f);
}

// Gauss-Jordan with partial pivoting.
Mat inverse(const Mat& a) {
  // Holds the matrix on the left and the identity on the right. The row steps that turn the left
  // half into the identity turn the right half into the inverse. The input must be invertible, as
  // no pivot is tested for zero.
  double w[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) w[i][j] = j < 4 ? a.m[i][j] : (j - 4 == i ? 1 : 0);
  for (int col = 0; col < 4; ++col) {
    // The largest remaining element of the column becomes the pivot, which avoids dividing by a
    // zero or tiny diagonal and keeps rounding errors small.
    int pivot = col;
    for (int i = col + 1; i < 4; ++i)
      if (fabs(w[i][col]) > fabs(w[pivot][col])) pivot = i;
    for (int j = 0; j < 8; ++j) std::swap(w[col][j], w[pivot][j]);
    // Saved first, because the loop overwrites w[col][col] itself when j reaches col. The factor f
    // below is saved for the same reason.
    const double d = w[col][col];
    for (int j = 0; j < 8; ++j) w[col][j] /= d;
    for (int i = 0; i < 4; ++i) {
      if (i == col) continue;
      const double f = w[i][col];
      for (int j = 0; j < 8; ++j) w[i][j] -= f * w[col][j];
    }
  }
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = w[i][j + 4];
  return r;
}

// A matrix with no symmetry, so that order and transposition mistakes show.
Mat sample() {
  Mat r;
  // Listed row by row. The last row is not 0, 0, 0, 1, so a helper that assumed an affine matrix
  // would give wrong results.
  const double v[16] = {2, -1, 0.5, 3, 0.25, 1.5, -2, 1, 1, 0.75, 3, -0.5, 0.1, -0.2, 0.3, 1};
  for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = v[i];
  return r;
}

// The allowed error grows with the expected value: by default 1e-5 for 0 and 4e-5 for 3. A
// tolerance of 0 demands exact values.
void expectNear(const Mat& want, const float* got, double tolerance = 1e-5) {
  const Mat g = fromGl(got);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(want.m[r][c], g.m[r][c], tolerance * (1 + fabs(want.m[r][c]))) << "row " << r << " column " << c;
}

// ---- Matrix helpers ---------------------------------------------------------------------------------

TEST(WwsMatrix, MultiplyGivesSecondTimesFirstEvenInPlace) {
  // b combines a translation, a rotation and an uneven scale, so b * a and a * b differ clearly.
  const Mat a = sample(), b = translation(1, 2, 3) * rotation(0, 0, 1, 30) * scaling(2, 3, 4);
  std::vector<float> ga = toGl(a), gb = toGl(b), out(16);
  mat4_multiply(out.data(), ga.data(), gb.data());
  expectNear(b * a, out.data());
  // In place, a helper that wrote its result while still reading the inputs would use elements it
  // had already replaced.
  mat4_multiply(ga.data(), ga.data(), gb.data());  // out is a
  expectNear(b * a, ga.data());
  // The call above overwrote ga with the product, so the input is restored first.
  ga = toGl(a);
  mat4_multiply(gb.data(), ga.data(), gb.data());  // out is b
  expectNear(b * a, gb.data());
}

TEST(WwsMatrix, IdentityTranslateAndScaleMultiplyOnTheRight) {
  // Filled with 7 so that an element the helper leaves unset shows.
  std::vector<float> g(16, 7.0f);
  mat4_identity(g.data());
  expectNear(identity(), g.data(), 0);

  g = toGl(sample());
  mat4_translate(g.data(), -0.5f, 2.0f, -2.0f);
  // The new transform stands on the right, so it acts on a vertex before what the matrix already
  // held.
  expectNear(sample() * translation(-0.5, 2, -2), g.data());

  g = toGl(sample());
  mat4_scale(g.data(), 2.0f, -3.0f, 0.5f);
  expectNear(sample() * scaling(2, -3, 0.5), g.data());
}

TEST(WwsMatrix, RotateNormalisesTheAxisAndLeavesAZeroAxisAlone) {
  struct SCase {
    float x, y, z, degrees;
  };
  // The last three axes have lengths 2, about 3.74 and 5, so they come out right only if the
  // helper normalises them.
  const SCase cases[] = {{0, 1, 0, 5}, {0, 1, 0, -35}, {1, 0, 0, 90}, {0, 0, 2, 90}, {1, 2, 3, 45}, {-3, 0, 4, 200}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z) + " by " +
                 std::to_string(c.degrees));
    const double length = sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
    std::vector<float> g = toGl(sample());
    mat4_rotate(g.data(), c.x, c.y, c.z, c.degrees);
    expectNear(sample() * rotation(c.x / length, c.y / length, c.z / length, c.degrees), g.data());
  }
  std::vector<float> g = toGl(sample());
  const std::vector<float> before = g;
  mat4_rotate(g.data(), 0, 0, 0, 30);
  // Compared exactly: a zero axis has no direction, and the matrix must keep every bit.
  EXPECT_EQ(before, g);
}

TEST(WwsMatrix, PerspectiveAndFrustumMatchTheirProjectionsOrStayUnchanged) {
  std::vector<float> g = toGl(sample());
  mat4_perspective(g.data(), 60, 1, 0.1f, 100);
  // The reference also gets 0.1f, so both sides work with the same rounded near distance.
  expectNear(sample() * perspective(60, 1, 0.1f, 100), g.data());
  g = toGl(sample());
  mat4_perspective(g.data(), 45, 16.0f / 9, 1, 50);
  expectNear(sample() * perspective(45, 16.0 / 9, 1, 50), g.data());
  g = toGl(sample());
  // An off-centre frustum: (r + l) / (r - l) is 1/3 and (t + b) / (t - b) is 1/2, terms that are 0
  // in the symmetric cases above.
  mat4_frustum(g.data(), -1, 2, -0.5f, 1.5f, 0.5f, 20);
  expectNear(sample() * frustum(-1, 2, -0.5, 1.5, 0.5, 20), g.data());

  struct SDegenerate {
    const char* what;
    float fovy, aspect, near, far;
  };
  // Each case would divide by zero: far - near is 0, or the frustum has no width or no height.
  for (const SDegenerate& d : {SDegenerate{"far = near", 60, 1, 2, 2}, SDegenerate{"aspect 0", 60, 0, 0.1f, 100},
                               SDegenerate{"angle 0", 0, 1, 0.1f, 100}}) {
    g = toGl(sample());
    mat4_perspective(g.data(), d.fovy, d.aspect, d.near, d.far);
    EXPECT_EQ(toGl(sample()), g) << d.what;
  }
  // The columns are left, right, bottom, top, near and far, and each row has one pair that is
  // equal.
  const float frusta[][6] = {{1, 1, -1, 1, 1, 10}, {-1, 1, 2, 2, 1, 10}, {-1, 1, -1, 1, 3, 3}};
  for (const auto& f : frusta) {
    g = toGl(sample());
    mat4_frustum(g.data(), f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_EQ(toGl(sample()), g);
  }
}

TEST(WwsMatrix, NormalMatrixIsTheTransposedInverseBlockOrUnchanged) {
  for (const Mat& m : {sample(), translation(1, -2, 3) * rotation(0.6, 0, 0.8, 40) * scaling(2, 0.5, 4)}) {
    const std::vector<float> g = toGl(m);
    float out[9];
    mat4_normal_matrix(out, g.data());
    // The whole 4x4 matrix is inverted and its upper left block used. For sample(), whose last row
    // is not 0, 0, 0, 1, that differs from inverting the 3x3 block alone.
    const Mat inv = inverse(m);
    // out is column-major, so out[3 * c + r] is row r, column c, and the transposition makes it
    // equal inv.m[c][r]; out[1], for example, is compared with inv.m[0][1].
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(inv.m[c][r], out[3 * c + r], 1e-5 * (1 + fabs(inv.m[c][r]))) << "row " << r << " column " << c;
  }
  // Small integers, so that the determinant comes out exactly 0 in float too.
  Mat singular;
  // The third row is twice the first, so the matrix has no inverse.
  const double rows[4][4] = {{1, 2, 3, 4}, {0, 1, -1, 2}, {2, 4, 6, 8}, {3, 0, 1, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) singular.m[r][c] = rows[r][c];
  const std::vector<float> g = toGl(singular);
  float out[9];
  // The marker shows whether the helper wrote to its output before it noticed the zero
  // determinant.
  for (float& v : out) v = 42;
  mat4_normal_matrix(out, g.data());
  for (float v : out) EXPECT_EQ(42, v);
}

// ---- Window helper ---------------------------------------------------------------------------------

TEST(WwsHelper, ExtensionListsMatchWholeWordsOnly) {
  struct SCase {
    const char* list;
    const char* name;
    bool found;
  };
  // The pairs cover a name that is the start of a longer one, names first and last in the list,
  // two words given as one name, a part of a word, and repeated or trailing spaces. An empty name
  // is found in any list except a null one.
  const SCase cases[] = {
      {"EGL_EXT_platform_wayland_x EGL_KHR_platform_wayland", "EGL_KHR_platform_wayland", true},
      {"EGL_EXT_platform_wayland_x EGL_KHR_platform_wayland", "EGL_EXT_platform_wayland", false},
      {"EGL_KHR_platform_wayland_x", "EGL_KHR_platform_wayland", false},
      {"EGL_A EGL_B EGL_C", "EGL_A", true},
      {"EGL_A EGL_B EGL_C", "EGL_C", true},
      {"EGL_A EGL_B EGL_C", "EGL_B EGL_C", false},
      {"EGL_A EGL_B EGL_C", "B", false},
      {"EGL_A  EGL_B ", "EGL_B", true},
      {"", "EGL_A", false},
      {"", "", true},
      {"EGL_A", "", true},
      {nullptr, "EGL_A", false},
      {nullptr, "", false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(c.found, wtest_has_extension(c.list, c.name))
        << "'" << (c.list ? c.list : "(null)") << "' / '" << c.name << "'";
}

// ---- Checkerboard ------------------------------------------------------------------------------------

TEST(WwsHelper, CheckerboardHasEightTexelSquaresWhiteAtTheOrigin) {
  // 0x55 is neither of the two colours, so a texel that was not written shows.
  std::vector<uint8_t> texels(kCheckerboardSize * kCheckerboardSize * 4, 0x55);
  fill_checkerboard(texels.data());
  struct SCase {
    int x, y;
    uint8_t value;
  };
  // A texel is white when x / 8 + y / 8 is even in whole numbers: 15,16 gives 1 + 2 = 3 and is
  // black, 31,31 gives 3 + 3 = 6 and is white.
  const SCase cases[] = {{0, 0, 255}, {7, 7, 255}, {8, 0, 0}, {0, 8, 0}, {8, 8, 255}, {15, 16, 0}, {31, 31, 255}, {31, 0, 0}};
  for (const SCase& c : cases) {
    const uint8_t* t = &texels[(c.y * kCheckerboardSize + c.x) * 4];
    EXPECT_EQ(c.value, t[0]) << c.x << "," << c.y;
    EXPECT_EQ(c.value, t[1]) << c.x << "," << c.y;
    EXPECT_EQ(c.value, t[2]) << c.x << "," << c.y;
  }
  // Starts at byte 3 and steps by 4, which visits the alpha of all texels and not just the sampled
  // ones.
  for (size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(255, texels[i]) << "texel " << i / 4;
}

// ---- Shader files --------------------------------------------------------------------------------------

TEST(WwsShaders, LoadsWholeFilesAsTextAndReportsMissingOnes) {
  moxtest::TempDir dir;
  const std::string text = "void main()\n{\n}\n";
  dir.write("vert", text);
  dir.write("empty", "");
  const std::string vert = dir.file("vert"), empty = dir.file("empty"), missing = dir.file("missing");
  // The array holds pointers into the three strings, which must stay alive and unchanged while the
  // loader uses it.
  const char* paths[3] = {vert.c_str(), empty.c_str(), missing.c_str()};

  char* source = nullptr;
  int length = -1;
  ASSERT_TRUE(load_shader_source(paths, 0, &source, &length));
  EXPECT_EQ(static_cast<int>(text.size()), length);
  EXPECT_EQ(text, std::string(source));  // terminated at the bytes read
  // A successful load hands the buffer to the caller, so it is released before source is used
  // again.
  free_shader_source(source);

  source = nullptr;
  // An empty file counts as a success, with length 0 and a terminated string that is not null.
  ASSERT_TRUE(load_shader_source_bounded(paths, 1, &source, &length));
  EXPECT_EQ(0, length);
  EXPECT_STREQ("", source);
  free_shader_source(source);

  // The loader reports a missing file on stdout, so the output is captured around the call and
  // compared as a whole.
  testing::internal::CaptureStdout();
  source = nullptr;
  EXPECT_FALSE(load_shader_source_bounded(paths, 2, &source, &length));
  EXPECT_EQ("Error: Failed to open shader file '" + missing + "'!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, source);
}

TEST(WwsShaders, BoundedLoadRefusesMissingOutputsAndIndexesOutOfRange) {
  moxtest::TempDir dir;
  dir.write("a", "x");
  const std::string a = dir.file("a");
  // All three entries name a readable file, so a refusal below can only come from the arguments.
  const char* paths[3] = {a.c_str(), a.c_str(), a.c_str()};
  // source and length are shared by all cases and keep their starting values only if no refused
  // call writes to them.
  char* source = nullptr;
  int length = -1;
  struct SCase {
    const char* what;
    int index;
    bool withSource, withLength;
  };
  const SCase cases[] = {{"no text output", 0, false, true},
                         {"no length output", 0, true, false},
                         {"index 3", 3, true, true},
                         {"index -1", -1, true, true},
                         {"large index", 1 << 30, true, true}};
  for (const SCase& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        load_shader_source_bounded(paths, c.index, c.withSource ? &source : nullptr, c.withLength ? &length : nullptr))
        << c.what;
    // Bad arguments are refused silently, unlike a file that cannot be opened.
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.what;
    EXPECT_EQ(nullptr, source) << c.what;
    EXPECT_EQ(-1, length) << c.what;
  }
  // Index 2 is the last valid one, which places the limit exactly between 2 and 3.
  ASSERT_TRUE(load_shader_source_bounded(paths, 2, &source, &length));
  EXPECT_EQ(1, length);
  free_shader_source(source);
}

}  // namespace
