// Scenarios of ext_probe for the OpenGL ES 1 fixed-function extensions: draw texture, fixed
// point, single precision and user clip planes, texture-coordinate generation. After each call
// the library records, the probe prints the payload that call must leave, written out from the
// arguments it passed and the values Mesa answered:
//   "expect NAME ID HEX"
//   ff-es1          record mode on Mesa: the cases of each family in one context
//   ff-drawtex-es1  the draw-texture calls only, in any mode, pixels to "pixels.bin"
//   ff-rows-es3     every row in an OpenGL ES 3.2 context: refused while host calls are on, then
//                   recorded without the driver while they are off (the driver entries count calls)
//   ff-qel-es1      the vendor's clip planes on the extension stand-in forwarding to Mesa
//   ff-profile-es1  profile mode: the profiler's hooks around the calls, as "app hooks ..."
#define GL_GLEXT_PROTOTYPES 1
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtEntry.h"
#include "trace/ext/ExtHost.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

// The wrappers below only pass CProfiler pointers along, so the incomplete type is enough.
class CProfiler;

namespace {

// The profiler hooks' calls while logging is on.
bool g_logHooks = false;
// Hook names in call order, separated by single spaces. Nothing clears it, so it holds one logged
// stretch per process.
std::string g_hooks;

// Does nothing while g_logHooks is off, so hooks that run during setup leave no trace. The
// separator is added only once the string has content: two calls give "PreDrawCall PostDrawCall"
// with no leading space.
void logHook(const std::string& hook) {
  if (g_logHooks) g_hooks += (g_hooks.empty() ? "" : " ") + hook;
}

}  // namespace

extern "C" {
// These follow the linker's --wrap naming: calls to a wrapped symbol land in __wrap_ plus the
// symbol, and __real_ plus the symbol is the original function. The symbols here are already
// mangled C++ names, so extern "C" is needed to keep them from being mangled again, and the object
// arrives as an explicit first parameter.
void __real__ZN9CProfiler11PreDrawCallEv(CProfiler*);
void __real__ZN9CProfiler12PostDrawCallEv(CProfiler*);
void __real__ZN9CProfiler9BeginCallEiPv(CProfiler*, int, void*);
void __real__ZN9CProfiler7EndCallEiPv(CProfiler*, int, void*);

// Logs first and then forwards, so the order in g_hooks is the order of entry even if the real
// hook calls another one.
void __wrap__ZN9CProfiler11PreDrawCallEv(CProfiler* p) {
  logHook("PreDrawCall");
  __real__ZN9CProfiler11PreDrawCallEv(p);
}
void __wrap__ZN9CProfiler12PostDrawCallEv(CProfiler* p) {
  logHook("PostDrawCall");
  __real__ZN9CProfiler12PostDrawCallEv(p);
}
// The id is logged as a number, but the context only as present or absent, since its address could
// differ from run to run.
void __wrap__ZN9CProfiler9BeginCallEiPv(CProfiler* p, int id, void* context) {
  logHook("BeginCall:" + std::to_string(id) + (context ? ":context" : ""));
  __real__ZN9CProfiler9BeginCallEiPv(p, id, context);
}
void __wrap__ZN9CProfiler7EndCallEiPv(CProfiler* p, int id, void* context) {
  logHook("EndCall:" + std::to_string(id) + (context ? ":context" : ""));
  __real__ZN9CProfiler7EndCallEiPv(p, id, context);
}
}

namespace {

// The host's own ES 1 table. The probe uses it for setup and read-back, and calls made through it
// have no "expect" line.
SEs1Host* gl1() { return Es1Host(); }

// ---- The payload a call must leave -------------------------------------------------------------

class CExpect {
 public:
  // Every payload starts with the four-byte error of the call, 0 unless the case passes another
  // one.
  explicit CExpect(uint32_t error = 0) { u32(error); }
  // Appends the object's bytes as they lie in memory, without padding. The type decides the width,
  // so callers must pick it: v<int16_t>(8) adds two bytes where v(8) adds four.
  template <class T>
  CExpect& v(T x) {
    return raw(&x, sizeof x);
  }
  CExpect& u32(uint32_t x) { return v(x); }
  // Pointers are widened to 64 bits, so they take eight bytes whatever the pointer size of the
  // build. A null pointer gives eight zero bytes.
  CExpect& ptr(const void* p) { return v<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
  // Copies the bytes at once, so a buffer that a getter fills must be passed after the call. With
  // n of 0 nothing is added, which the cases with data recording off rely on.
  CExpect& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
    return *this;
  }
  // cnt(n x k): the count, then n x k bytes from p.
  CExpect& cnt(uint32_t n, const void* p, size_t k) { return u32(n).raw(p, n * k); }

  // Writes two hex digits per byte in memory order. On a little-endian machine CExpect().u32(1)
  // prints as 0000000001000000.
  void print(const char* name, unsigned id) const {
    printf("expect %s %u ", name, id);
    for (uint8_t b : m_bytes) printf("%02x", b);
    printf("\n");
  }

 private:
  std::vector<uint8_t> m_bytes;
};

void expect(const char* name, unsigned id, const CExpect& e) { e.print(name, id); }

// A call whose record is error 0 and its arguments at the widths of the entry's parameters.
template <class... P, class... A>
void scalarCase(const char* name, unsigned id, void (*entry)(P...), A... args) {
  // P comes from the entry and A from the values, deduced separately, so that plain int literals
  // can be passed for GLenum, GLshort or GLfixed parameters. Only their numbers have to match.
  static_assert(sizeof...(P) == sizeof...(A), "one value per parameter");
  entry(static_cast<P>(args)...);
  // The same casts as in the call give each argument its parameter's width. AlphaFuncxOES, with a
  // GLenum and a GLfixed, leaves 4 + 4 + 4 = 12 bytes. The comma fold appends them from left to
  // right.
  CExpect e;
  (e.v(static_cast<P>(args)), ...);
  expect(name, id, e);
}

// A whole number in 16.16 fixed point: X(1) is 0x10000 and X(-2) is 0xfffe0000. The argument must
// stay within -32768 to 32767, or the product leaves the 32-bit range.
constexpr GLfixed X(int i) { return static_cast<GLfixed>(i * 65536); }

// Prints the raw 16.16 bits and not a decimal, so no rounding hides a difference. Negative values
// appear in two's complement.
void printFixed(const char* key, const GLfixed* v, int n) {
  printf("app %s", key);
  for (int i = 0; i < n; ++i) printf(" 0x%x", static_cast<unsigned>(v[i]));
  printf("\n");
}

// ---- Draw texture -------------------------------------------------------------------------------

// A 2 x 2 texture of red, green, blue and white texels, cropped whole, drawn by every form into
// 8 x 8 squares: row y for the scalar forms, row y + 8 for the pointer forms.
void drawTexRound(bool recordData, GLint y) {
  // Matters only for the pointer forms below; the scalar records are the same with it on or off.
  CTraceConfig::setRecordData(recordData);
  const auto s = [](GLint v) { return static_cast<GLshort>(v); };
  // The squares sit side by side at x = 0, 8, 16 and 24 for short, int, fixed and float. The short
  // form records two bytes per argument, 4 + 5 * 2 = 14 bytes in all.
  ext::DrawTexsOES(0, s(y), 0, 8, 8);
  expect("glDrawTexsOES", 4085, CExpect().v<int16_t>(0).v<int16_t>(s(y)).v<int16_t>(0).v<int16_t>(8).v<int16_t>(8));
  scalarCase("glDrawTexiOES", 4083, &ext::DrawTexiOES, 8, y, 0, 8, 8);
  scalarCase("glDrawTexxOES", 4087, &ext::DrawTexxOES, X(16), X(y), 0, X(8), X(8));
  scalarCase("glDrawTexfOES", 4081, &ext::DrawTexfOES, 24.0f, static_cast<GLfloat>(y), 0.0f, 8.0f, 8.0f);

  // The records hold the addresses of these arrays, so each call and its expectation must use the
  // same array.
  const GLshort sv[5] = {0, s(y + 8), 0, 8, 8};
  const GLint iv[5] = {8, y + 8, 0, 8, 8};
  const GLfixed xv[5] = {X(16), X(y + 8), 0, X(8), X(8)};
  const GLfloat fv[5] = {24, static_cast<GLfloat>(y + 8), 0, 8, 8};
  // Turns the data part on or off. With recording on, five shorts give 10 bytes and five 32-bit
  // values 20; with it off the record ends after the pointer. No count is written, as the length
  // is fixed.
  const size_t n = recordData ? 1 : 0;
  ext::DrawTexsvOES(sv);
  expect("glDrawTexsvOES", 4086, CExpect().ptr(sv).raw(sv, n * 10));
  ext::DrawTexivOES(iv);
  expect("glDrawTexivOES", 4084, CExpect().ptr(iv).raw(iv, n * 20));
  ext::DrawTexxvOES(xv);
  expect("glDrawTexxvOES", 4088, CExpect().ptr(xv).raw(xv, n * 20));
  ext::DrawTexfvOES(fv);
  expect("glDrawTexfvOES", 4082, CExpect().ptr(fv).raw(fv, n * 20));
  // The cases that follow expect data recording to be on.
  CTraceConfig::setRecordData(true);
}

// Returns false only when the pixel file could not be written in full; GL errors are printed
// instead.
bool drawTextures() {
  // The first two texels form the lower row, as GL takes texture rows from the bottom up.
  static const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  gl1()->glClearColor(0, 0, 0, 1);
  gl1()->glClear(GL_COLOR_BUFFER_BIT);
  GLuint t = 0;
  gl1()->glGenTextures(1, &t);
  gl1()->glBindTexture(GL_TEXTURE_2D, t);
  gl1()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
  // incomplete. Nearest filtering also keeps the four colours unmixed when 2 texels are stretched
  // over 8 pixels.
  gl1()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl1()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Left, bottom, width and height in texels. The crop rectangle starts out empty, so draw-texture
  // calls need it set.
  const GLint crop[4] = {0, 0, 2, 2};
  gl1()->glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  gl1()->glEnable(GL_TEXTURE_2D);
  // Each round fills two rows of squares, so starting at y = 0 and y = 16 the two cover the 32 x
  // 32 pixels read below.
  drawTexRound(true, 0);
  drawTexRound(false, 16);
  gl1()->glDisable(GL_TEXTURE_2D);
  printf("app drawtex-error 0x%x\n", gl1()->glGetError());

  std::vector<unsigned char> pixels(32 * 32 * 4);
  gl1()->glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  FILE* f = fopen("pixels.bin", "wb");
  if (!f) return false;
  // The result is kept and not returned at once, so the file is closed even after a short write. A
  // failing close counts as a failure too, because buffered data may be lost there.
  const bool ok = fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  return fclose(f) == 0 && ok;
}

// ---- Fixed point --------------------------------------------------------------------------------

void fixedPointCases() {
  // Light positions, spot directions and clip planes are transformed by the modelview matrix when
  // they are set. With the identity they read back as they were given.
  gl1()->glMatrixMode(GL_MODELVIEW);
  gl1()->glLoadIdentity();

  // 0.25, 0.5, 0.75 and 1.0 in 16.16.
  static const GLfixed colour[4] = {0x4000, 0x8000, 0xC000, 0x10000};
  ext::FogxvOES(GL_FOG_COLOR, colour);
  expect("glFogxvOES", 4049, CExpect().u32(GL_FOG_COLOR).ptr(colour).cnt(4, colour, 4));
  // With data recording off the count disappears along with the values, so the record ends at the
  // pointer.
  CTraceConfig::setRecordData(false);
  ext::FogxvOES(GL_FOG_COLOR, colour);
  expect("glFogxvOES", 4049, CExpect().u32(GL_FOG_COLOR).ptr(colour));
  CTraceConfig::setRecordData(true);

  // Setter arrays: as many values as the parameter carries.
  static const GLfixed v[4] = {X(1), X(2), X(3), X(1)};
  struct SLight {
    GLenum pname;
    // How many values of v the record must hold for this pname.
    uint32_t n;
  };
  // The payload length follows n: the spot direction leaves 4 + 4 + 4 + 8 + 4 + 3 * 4 = 36 bytes,
  // the position 40 and the exponent 28.
  for (const SLight& l : {SLight{GL_SPOT_DIRECTION, 3}, SLight{GL_POSITION, 4}, SLight{GL_SPOT_EXPONENT, 1}}) {
    ext::LightxvOES(GL_LIGHT0, l.pname, v);
    expect("glLightxvOES", 4060, CExpect().u32(GL_LIGHT0).u32(l.pname).ptr(v).cnt(l.n, v, 4));
  }
  ext::LightModelxvOES(GL_LIGHT_MODEL_AMBIENT, colour);
  expect("glLightModelxvOES", 4058, CExpect().u32(GL_LIGHT_MODEL_AMBIENT).ptr(colour).cnt(4, colour, 4));
  ext::MaterialxvOES(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
  expect("glMaterialxvOES", 4064, CExpect().u32(GL_FRONT_AND_BACK).u32(GL_AMBIENT).ptr(colour).cnt(4, colour, 4));
  ext::MaterialxvOES(GL_FRONT_AND_BACK, GL_SHININESS, v);
  expect("glMaterialxvOES", 4064, CExpect().u32(GL_FRONT_AND_BACK).u32(GL_SHININESS).ptr(v).cnt(1, v, 4));
  // The attenuation has three coefficients, so the fourth value of v must not appear.
  ext::PointParameterxvOES(GL_POINT_DISTANCE_ATTENUATION, v);
  expect("glPointParameterxvOES", 4070, CExpect().u32(GL_POINT_DISTANCE_ATTENUATION).ptr(v).cnt(3, v, 4));
  ext::TexEnvxvOES(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  expect("glTexEnvxvOES", 4077, CExpect().u32(GL_TEXTURE_ENV).u32(GL_TEXTURE_ENV_COLOR).ptr(colour).cnt(4, colour, 4));

  // Getters: what Mesa returned, after a successful call only.
  GLfixed got[64];
  // One buffer serves all getters, and each expectation is built right after its call, before the
  // next overwrites it. Its 64 values exceed the 16 of a matrix, leaving room for the format list
  // whose length the driver decides.
  memset(got, 0, sizeof got);
  ext::GetLightxvOES(GL_LIGHT0, GL_SPOT_DIRECTION, got);
  expect("glGetLightxvOES", 4053, CExpect().u32(GL_LIGHT0).u32(GL_SPOT_DIRECTION).ptr(got).cnt(3, got, 4));
  printFixed("spot-direction", got, 3);
  ext::GetMaterialxvOES(GL_FRONT, GL_SHININESS, got);
  expect("glGetMaterialxvOES", 4054, CExpect().u32(GL_FRONT).u32(GL_SHININESS).ptr(got).cnt(1, got, 4));
  printFixed("shininess", got, 1);
  ext::GetTexEnvxvOES(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, got);
  expect("glGetTexEnvxvOES", 4055, CExpect().u32(GL_TEXTURE_ENV).u32(GL_TEXTURE_ENV_COLOR).ptr(got).cnt(4, got, 4));
  printFixed("env-colour", got, 4);
  ext::GetTexParameterxvOES(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, got);
  expect("glGetTexParameterxvOES", 4056,
         CExpect().u32(GL_TEXTURE_2D).u32(GL_TEXTURE_MIN_FILTER).ptr(got).cnt(1, got, 4));
  printFixed("min-filter", got, 1);

  static const GLfixed plane[4] = {X(1), X(-2), X(3), X(-4)};
  // The setter's record has the 16 bytes with no count before them, while the getter below writes
  // a count of 1 for one 16-byte plane, not 4 for its values.
  ext::ClipPlanexOES(GL_CLIP_PLANE0, plane);
  expect("glClipPlanexOES", 4045, CExpect().u32(GL_CLIP_PLANE0).ptr(plane).raw(plane, 16));
  ext::GetClipPlanexOES(GL_CLIP_PLANE0, got);
  expect("glGetClipPlanexOES", 4051, CExpect().u32(GL_CLIP_PLANE0).ptr(got).cnt(1, got, 16));
  printFixed("clip-plane-x", got, 4);

  // Column by column: a scale by 2 and a move by 1 along x. Loaded and then multiplied by itself,
  // it gives a scale of 4 and a move of 2 * 1 + 1 = 3, so the read-back should show 0x40000 on the
  // first three diagonal places and 0x30000 at index 12.
  static const GLfixed twice[16] = {X(2), 0, 0, 0, 0, X(2), 0, 0, 0, 0, X(2), 0, X(1), 0, 0, X(1)};
  ext::LoadMatrixxOES(twice);
  expect("glLoadMatrixxOES", 4062, CExpect().ptr(twice).raw(twice, 64));
  ext::MultMatrixxOES(twice);
  expect("glMultMatrixxOES", 4065, CExpect().ptr(twice).raw(twice, 64));
  ext::GetFixedvOES(GL_MODELVIEW_MATRIX, got);
  expect("glGetFixedvOES", 4052, CExpect().u32(GL_MODELVIEW_MATRIX).ptr(got).cnt(16, got, 4));
  printFixed("modelview-twice", got, 16);
  gl1()->glLoadIdentity();
  ext::GetFixedvOES(GL_MODELVIEW_MATRIX, got);
  expect("glGetFixedvOES", 4052, CExpect().u32(GL_MODELVIEW_MATRIX).ptr(got).cnt(16, got, 4));
  printFixed("modelview", got, 16);
  // A query whose length only the driver knows, and one Mesa rejects.
  ext::GetFixedvOES(GL_COMPRESSED_TEXTURE_FORMATS, got);
  // The call succeeds with error 0, yet the count is 0 and nothing from got is recorded.
  expect("glGetFixedvOES", 4052, CExpect().u32(GL_COMPRESSED_TEXTURE_FORMATS).ptr(got).u32(0));
  ext::GetLightxvOES(GL_LIGHT0, 0x1234, got);
  expect("glGetLightxvOES", 4053, CExpect(GL_INVALID_ENUM).u32(GL_LIGHT0).u32(0x1234).ptr(got).u32(0));
  printf("app rejected-error 0x%x\n", Es1::getFirstError(true));

  // Without host calls: no driver, so a getter has nothing to capture and null pointers are safe.
  CTraceConfig::setHostCalling(false);
  // A fill pattern that shows whether anything wrote to the buffer. The check below looks at
  // indices 0 and 15, the ends of the matrix a real query would return.
  memset(got, 0x5a, sizeof got);
  ext::GetFixedvOES(GL_MODELVIEW_MATRIX, got);
  expect("glGetFixedvOES", 4052, CExpect().u32(GL_MODELVIEW_MATRIX).ptr(got).u32(0));
  printf("app untouched-without-host %d\n", got[0] == 0x5a5a5a5a && got[15] == 0x5a5a5a5a ? 1 : 0);
  // A null matrix leaves just the pointer, since that record has no count. The fog call after it
  // does have one and must write it as 0.
  ext::LoadMatrixxOES(nullptr);
  expect("glLoadMatrixxOES", 4062, CExpect().ptr(nullptr));
  ext::FogxvOES(GL_FOG_COLOR, nullptr);
  expect("glFogxvOES", 4049, CExpect().u32(GL_FOG_COLOR).ptr(nullptr).u32(0));
  CTraceConfig::setHostCalling(true);

  // The scalar rows: error 0 and the arguments at their widths (GLboolean one byte).
  scalarCase("glAlphaFuncxOES", 4042, &ext::AlphaFuncxOES, GL_GREATER, 0x8000);
  scalarCase("glClearColorxOES", 4043, &ext::ClearColorxOES, X(1), 0x8000, 0, X(1));
  scalarCase("glClearDepthxOES", 4044, &ext::ClearDepthxOES, 0x8000);
  scalarCase("glColor4xOES", 4046, &ext::Color4xOES, X(1), 0, 0x8000, X(1));
  scalarCase("glDepthRangexOES", 4047, &ext::DepthRangexOES, 0x4000, 0xC000);
  scalarCase("glFogxOES", 4048, &ext::FogxOES, GL_FOG_START, X(2));
  // The near and far values must be positive and different, or the driver would answer with an
  // error and not 0.
  scalarCase("glFrustumxOES", 4050, &ext::FrustumxOES, X(-1), X(1), X(-1), X(1), X(1), X(10));
  scalarCase("glLightModelxOES", 4057, &ext::LightModelxOES, GL_LIGHT_MODEL_TWO_SIDE, 0);
  scalarCase("glLightxOES", 4059, &ext::LightxOES, GL_LIGHT0, GL_SPOT_EXPONENT, X(2));
  scalarCase("glLineWidthxOES", 4061, &ext::LineWidthxOES, X(2));
  scalarCase("glMaterialxOES", 4063, &ext::MaterialxOES, GL_FRONT_AND_BACK, GL_SHININESS, X(5));
  scalarCase("glMultiTexCoord4xOES", 4066, &ext::MultiTexCoord4xOES, GL_TEXTURE0, X(1), 0, 0, X(1));
  scalarCase("glNormal3xOES", 4067, &ext::Normal3xOES, 0, 0, X(1));
  scalarCase("glOrthoxOES", 4068, &ext::OrthoxOES, X(-1), X(1), X(-1), X(1), X(-1), X(1));
  scalarCase("glPointParameterxOES", 4069, &ext::PointParameterxOES, GL_POINT_SIZE_MIN, X(1));
  scalarCase("glPointSizexOES", 4071, &ext::PointSizexOES, X(2));
  scalarCase("glPolygonOffsetxOES", 4072, &ext::PolygonOffsetxOES, X(1), X(2));
  scalarCase("glRotatexOES", 4073, &ext::RotatexOES, X(90), 0, 0, X(1));
  // The flag takes a single byte, so this payload is 4 + 4 + 1 = 9 bytes.
  ext::SampleCoveragexOES(0x8000, GL_TRUE);
  expect("glSampleCoveragexOES", 4074, CExpect().v<int32_t>(0x8000).v<uint8_t>(1));
  scalarCase("glScalexOES", 4075, &ext::ScalexOES, X(1), X(2), X(3));
  // Enum values go through the fixed-point entries unscaled, hence GL_MODULATE without X().
  scalarCase("glTexEnvxOES", 4076, &ext::TexEnvxOES, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  scalarCase("glTranslatexOES", 4080, &ext::TranslatexOES, X(1), X(2), X(3));
  // Frustum, ortho, rotate, scale and translate above all multiplied into the modelview matrix.
  gl1()->glLoadIdentity();
  GLfloat f[4] = {};
  // Reads back through the host what the fixed-point calls set: 0x8000 should come out as 0.5, and
  // the line width as 2.
  gl1()->glGetFloatv(GL_COLOR_CLEAR_VALUE, f);
  printf("app clear-colour %g %g %g %g\n", f[0], f[1], f[2], f[3]);
  gl1()->glGetFloatv(GL_LINE_WIDTH, f);
  printf("app line-width %g\n", f[0]);
}

// ---- Single precision --------------------------------------------------------------------------

void singlePrecisionCases() {
  // The identity is loaded again after each matrix call here, so the projections do not multiply
  // up.
  gl1()->glLoadIdentity();
  scalarCase("glDepthRangefOES", 4138, &ext::DepthRangefOES, 0.25f, 0.75f);
  ext::FrustumfOES(-1, 1, -2, 2, 1, 10);
  // The f suffixes matter: v(-1) would append the bits of an int, while the entry records floats.
  expect("glFrustumfOES", 4139, CExpect().v(-1.0f).v(1.0f).v(-2.0f).v(2.0f).v(1.0f).v(10.0f));
  gl1()->glLoadIdentity();
  scalarCase("glOrthofOES", 4140, &ext::OrthofOES, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
  gl1()->glLoadIdentity();
  scalarCase("glClearDepthfOES", 4142, &ext::ClearDepthfOES, 0.5f);
  GLfloat depth = 0;
  gl1()->glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  printf("app clear-depth %g\n", depth);

  // The float plane call keeps its pointer-only record; its getter captures Mesa's plane.
  static const GLfloat plane[4] = {0.5f, -1, 2, -4};
  ext::ClipPlanefOES(GL_CLIP_PLANE1, plane);
  expect("glClipPlanefOES", 4141, CExpect().u32(GL_CLIP_PLANE1).ptr(plane));
  GLfloat got[4] = {};
  ext::GetClipPlanefOES(GL_CLIP_PLANE1, got);
  expect("glGetClipPlanefOES", 4144, CExpect().u32(GL_CLIP_PLANE1).ptr(got).cnt(1, got, 16));
  printf("app clip-plane-f %g %g %g %g\n", got[0], got[1], got[2], got[3]);
  // A rejected query puts the error in the first word and a count of 0 at the end, although got
  // still holds the plane from the call before.
  ext::GetClipPlanefOES(0x1234, got);
  expect("glGetClipPlanefOES", 4144, CExpect(GL_INVALID_ENUM).u32(0x1234).ptr(got).u32(0));
  // The three short forms of this getter differ: a failed call ends in a count of 0, data
  // recording off leaves out the count, and host calls off ends in a count of 0 with error 0.
  CTraceConfig::setRecordData(false);
  ext::GetClipPlanefOES(GL_CLIP_PLANE1, got);
  expect("glGetClipPlanefOES", 4144, CExpect().u32(GL_CLIP_PLANE1).ptr(got));
  CTraceConfig::setRecordData(true);
  CTraceConfig::setHostCalling(false);
  ext::GetClipPlanefOES(GL_CLIP_PLANE1, got);
  expect("glGetClipPlanefOES", 4144, CExpect().u32(GL_CLIP_PLANE1).ptr(got).u32(0));
  CTraceConfig::setHostCalling(true);
  // Read and dropped; the error belongs to the rejected plane query above.
  Es1::getFirstError(true);
}

// ---- Texture-coordinate generation ---------------------------------------------------------------

void texGenCases() {
  const GLenum str = GL_TEXTURE_GEN_STR_OES, mode = GL_TEXTURE_GEN_MODE_OES;
  const GLenum objectPlane = 0x2501;  // GL_OBJECT_PLANE: not a parameter of this extension
  // The calls take a pointer, so the enum value needs an object with an address.
  static const GLint normalMap = GL_NORMAL_MAP_OES;
  ext::TexGenivOES(str, mode, &normalMap);
  expect("glTexGenivOES", 4147, CExpect().u32(str).u32(mode).ptr(&normalMap).cnt(1, &normalMap, 4));
  CTraceConfig::setRecordData(false);
  ext::TexGenivOES(str, mode, &normalMap);
  expect("glTexGenivOES", 4147, CExpect().u32(str).u32(mode).ptr(&normalMap));
  CTraceConfig::setRecordData(true);
  // The record holds the float encoding and not the enum's integer bits: 0x8512 is 34066.0, whose
  // bits are 0x47051200.
  static const GLfloat reflection = GL_REFLECTION_MAP_OES;
  ext::TexGenfvOES(str, mode, &reflection);
  expect("glTexGenfvOES", 4145, CExpect().u32(str).u32(mode).ptr(&reflection).cnt(1, &reflection, 4));
  // Mesa rejects a mode given as a 16.16 value; the count is the parameter's all the same.
  static const GLfixed normalMapX = GL_NORMAL_MAP_OES;
  ext::TexGenxvOES(str, mode, &normalMapX);
  expect("glTexGenxvOES", 4149,
         CExpect(GL_INVALID_ENUM).u32(str).u32(mode).ptr(&normalMapX).cnt(1, &normalMapX, 4));
  // A setter counts from pname whatever the driver made of the call.
  static const GLfloat plane[4] = {1, 2, 3, 4};
  ext::TexGenfvOES(str, objectPlane, plane);
  expect("glTexGenfvOES", 4145, CExpect(GL_INVALID_ENUM).u32(str).u32(objectPlane).ptr(plane).cnt(4, plane, 4));
  scalarCase("glTexGenfOES", 4143, &ext::TexGenfOES, str, mode, static_cast<GLfloat>(GL_NORMAL_MAP_OES));
  // The last mode Mesa accepts, since the fixed-point call after it is rejected. The getters below
  // should therefore read the reflection map, 34066 as a float and 0x8512 as an int.
  scalarCase("glTexGeniOES", 4146, &ext::TexGeniOES, str, mode, GL_REFLECTION_MAP_OES);
  ext::TexGenxOES(str, mode, GL_NORMAL_MAP_OES);
  expect("glTexGenxOES", 4148, CExpect(GL_INVALID_ENUM).u32(str).u32(mode).v<GLfixed>(GL_NORMAL_MAP_OES));

  // Each getter has its own array, so all three results are still there for the common line
  // printed below.
  GLfloat f[4] = {};
  ext::GetTexGenfvOES(str, mode, f);
  expect("glGetTexGenfvOES", 4150, CExpect().u32(str).u32(mode).ptr(f).cnt(1, f, 4));
  GLint i[4] = {};
  ext::GetTexGenivOES(str, mode, i);
  expect("glGetTexGenivOES", 4151, CExpect().u32(str).u32(mode).ptr(i).cnt(1, i, 4));
  GLfixed x[4] = {};
  ext::GetTexGenxvOES(str, mode, x);
  expect("glGetTexGenxvOES", 4152, CExpect().u32(str).u32(mode).ptr(x).cnt(1, x, 4));
  printf("app tex-gen-mode %g 0x%x 0x%x\n", f[0], static_cast<unsigned>(i[0]), static_cast<unsigned>(x[0]));
  // Unlike the setter with the same pname, a refused getter has nothing to record and its count is
  // 0.
  ext::GetTexGenfvOES(str, objectPlane, f);
  expect("glGetTexGenfvOES", 4150, CExpect(GL_INVALID_ENUM).u32(str).u32(objectPlane).ptr(f).u32(0));
  CTraceConfig::setHostCalling(false);
  ext::GetTexGenfvOES(str, mode, f);
  expect("glGetTexGenfvOES", 4150, CExpect().u32(str).u32(mode).ptr(f).u32(0));
  ext::TexGenivOES(str, mode, nullptr);
  expect("glTexGenivOES", 4147, CExpect().u32(str).u32(mode).ptr(nullptr).u32(0));
  CTraceConfig::setHostCalling(true);
  Es1::getFirstError(true);
}

// ---- Every row of these families ---------------------------------------------------------------

bool ownRow(unsigned id) { return (id >= 4042 && id <= 4088 && id != 4078 && id != 4079) || (id >= 4138 && id <= 4154); }

// The i-th argument: i + 1 in the parameter's type, null for a pointer (no driver reads it).
template <class T>
T nthArgument(size_t i) {
  // The branch must be resolved at compile time, as a static_cast from a number to a pointer does
  // not compile.
  if constexpr (std::is_pointer_v<T>)
    return nullptr;
  else
    return static_cast<T>(i + 1);
}

// Pairs each parameter type with its position, so an entry taking (GLenum, GLfixed) is called with
// 1 and 2. Different values make swapped arguments visible in a record. A return value is dropped.
template <class R, class... A, size_t... I>
void callNumbered(R (*entry)(A...), std::index_sequence<I...>) {
  entry(nthArgument<A>(I)...);
}
// Deduces the signature and supplies the matching index sequence, so the table needs only the
// address of an entry.
template <class R, class... A>
void callNumbered(R (*entry)(A...)) {
  callNumbered(entry, std::index_sequence_for<A...>());
}

struct SOwnRow {
  unsigned id;
  const char* name;
  // Takes no arguments, so entries of any signature fit in one table; the lambda behind it
  // captures nothing and converts to a plain function pointer.
  void (*call)();
};

std::vector<SOwnRow> ownRows() {
  // ext_rows.inc expands to one initialiser per row of the whole table, so the lambda is compiled
  // for every row, even those the loop below leaves out.
  static const SOwnRow all[] = {
#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, ...) {ID, #GLNAME, [] { callNumbered(&ext::ENTRY); }},
#include "ext_rows.inc"
  };
  std::vector<SOwnRow> own;
  for (const SOwnRow& r : all)
    if (ownRow(r.id)) own.push_back(r);
  return own;
}

// Counts every call that reaches a driver entry of these rows.
int g_driverCalls = 0;
// Picks the signature out of the driver pointer's type. Rows with the same signature share one
// function, which is why the counter is global and there is no count per row.
template <class F>
struct SCounting;
template <class R, class... A>
struct SCounting<R (*)(A...)> {
  static R call(A...) {
    ++g_driverCalls;
    // A zero value of the return type; the form is also valid when R is void.
    return R();
  }
};

// Overwrites the entries in the live host table and does not put them back, so later calls to
// these rows in the same process no longer reach Mesa.
void countDriverCalls() {
  SExtHost* host = ExtHost();
// Defines MOX_EXT a second time with another body, so the include in ownRows must have left it
// undefined.
#define MOX_EXT(REC, ID, RET, GLNAME, ...) \
  if (ownRow(ID)) host->GLNAME = &SCounting<decltype(host->GLNAME)>::call;
#include "ext_rows.inc"
}

void runRows() {
  const std::vector<SOwnRow> rows = ownRows();
  printf("app rows %zu\n", rows.size());
  // Must come before the first call, or a call that got through would reach the real driver with
  // null pointers and made-up enums.
  countDriverCalls();
  // Each row is called twice, in table order, first with host calls on and then with them off, so
  // its name appears once in each half of the output.
  for (bool hostCalling : {true, false}) {
    CTraceConfig::setHostCalling(hostCalling);
    for (const SOwnRow& r : rows) {
      printf("call %s\n", r.name);
      r.call();
    }
  }
  CTraceConfig::setHostCalling(true);
  // Covers both passes. As the rows are refused in the first and run without a driver in the
  // second, it should be 0.
  printf("app driver-calls %d\n", g_driverCalls);
  printf("app driver-error 0x%x\n", PPHost()->glGetError());
}

// ---- The vendor's clip planes on the stand-in -------------------------------------------------

void runQel() {
  // Each plane has values of its own, so a mix-up of the two entries or planes would show in the
  // read-back.
  static const GLfloat planeF[4] = {1, -2, 0.5f, 8};
  static const GLfixed planeX[4] = {X(-1), X(3), 0x8000, X(2)};
  ext::ClipPlanefQEL(GL_CLIP_PLANE2, planeF);
  expect("glClipPlanefQEL", 4153, CExpect().u32(GL_CLIP_PLANE2).ptr(planeF).raw(planeF, 16));
  ext::ClipPlanexQEL(GL_CLIP_PLANE3, planeX);
  expect("glClipPlanexQEL", 4154, CExpect().u32(GL_CLIP_PLANE3).ptr(planeX).raw(planeX, 16));
  GLfloat f[4] = {};
  gl1()->glGetClipPlanef(GL_CLIP_PLANE2, f);
  printf("app mesa-plane-2 %g %g %g %g\n", f[0], f[1], f[2], f[3]);
  GLfixed x[4] = {};
  gl1()->glGetClipPlanex(GL_CLIP_PLANE3, x);
  printFixed("mesa-plane-3", x, 4);
  CTraceConfig::setRecordData(false);
  ext::ClipPlanefQEL(GL_CLIP_PLANE2, planeF);
  expect("glClipPlanefQEL", 4153, CExpect().u32(GL_CLIP_PLANE2).ptr(planeF));
  CTraceConfig::setRecordData(true);
  CTraceConfig::setHostCalling(false);
  // Null is passed only while host calls are off, when no driver reads the plane. Neither record
  // has a count, so both end with the null pointer.
  ext::ClipPlanexQEL(GL_CLIP_PLANE3, nullptr);
  expect("glClipPlanexQEL", 4154, CExpect().u32(GL_CLIP_PLANE3).ptr(nullptr));
  ext::ClipPlanefQEL(GL_CLIP_PLANE2, nullptr);
  expect("glClipPlanefQEL", 4153, CExpect().u32(GL_CLIP_PLANE2).ptr(nullptr));
  CTraceConfig::setHostCalling(true);
  printf("app qel-error 0x%x\n", Es1::getFirstError(true));
}

// ---- Profile mode ------------------------------------------------------------------------------

void runProfileHooks() {
  static const GLfloat coords[5] = {0, 0, 0, 8, 8};
  // Logging covers just the next three calls: a scalar draw, a pointer draw and a call that draws
  // nothing, so the line shows which hooks belong to draws.
  g_logHooks = true;
  ext::DrawTexiOES(0, 0, 0, 8, 8);
  ext::DrawTexfvOES(coords);
  ext::ClearColorxOES(0, 0, 0, X(1));
  g_logHooks = false;
  printf("app hooks %s\n", g_hooks.c_str());
}

}  // namespace

// Runs one of the scenarios above in the current context; false for a name it does not know.
bool runFixedFunctionScenario(const std::string& scenario) {
  if (scenario == "ff-es1") {
    // A failed write is reported but does not stop the run, as the remaining cases do not need the
    // file.
    if (!drawTextures()) printf("app pixels-not-written\n");
    fixedPointCases();
    singlePrecisionCases();
    texGenCases();
  } else if (scenario == "ff-drawtex-es1") {
    if (!drawTextures()) printf("app pixels-not-written\n");
  } else if (scenario == "ff-rows-es3") {
    runRows();
  } else if (scenario == "ff-qel-es1") {
    runQel();
  } else if (scenario == "ff-profile-es1") {
    runProfileHooks();
  } else {
    // A true result means only that the name was known; failures inside a scenario show up in its
    // printed lines.
    return false;
  }
  return true;
}
