// The image formats of the texture read-back tests: each texel component is a number the test
// can compute, written by a compute fill as an application would, and the bytes the client
// layout of its format gives it. The driver is reached through the library's host table, so the
// fill also serves tests that run the application through the library.
#pragma once

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trace/gles2/GLESPPHost.h"

namespace readbacktest {

enum class EFlavour { floating, signedInt, unsignedInt };

// One format: the test's compute fill writes component k of texel (x, y, z) as VALUE(n) with
// n = x * 7 + y * 13 + z * 17 + k * 29 + seed * 41; `value` is the same in C++, and `component`
// the client type the read-back bytes must hold it in.
struct SFormatCase {
  GLenum internalFormat;
  const char* qualifier;
  EFlavour flavour;
  const char* glslValue;
  double (*value)(int n);
  GLenum type;  // the client component type
  int components;
  GLenum format;
  bool renderable;  // glReadPixels can read it back as well
};

inline const SFormatCase kFormats[] = {
    {GL_RGBA32F, "rgba32f", EFlavour::floating, "float(n - 500) * 0.25", [](int n) { return (n - 500) * 0.25; },
     GL_FLOAT, 4, GL_RGBA, true},
    {GL_RGBA16F, "rgba16f", EFlavour::floating, "float(n - 500) * 0.25", [](int n) { return (n - 500) * 0.25; },
     GL_HALF_FLOAT, 4, GL_RGBA, true},
    {GL_R32F, "r32f", EFlavour::floating, "float(n) * -0.125", [](int n) { return n * -0.125; }, GL_FLOAT, 1,
     GL_RED, true},
    {GL_RGBA8, "rgba8", EFlavour::floating, "float(n % 256) / 255.0", [](int n) { return double(n % 256); },
     GL_UNSIGNED_BYTE, 4, GL_RGBA, true},
    {GL_RGBA8_SNORM, "rgba8_snorm", EFlavour::floating, "float(n % 255 - 127) / 127.0",
     [](int n) { return double(n % 255 - 127); }, GL_BYTE, 4, GL_RGBA, false},
    {GL_RGBA32I, "rgba32i", EFlavour::signedInt, "n * 40503 - 9000000", [](int n) { return n * 40503.0 - 9000000; },
     GL_INT, 4, GL_RGBA_INTEGER, true},
    {GL_RGBA16I, "rgba16i", EFlavour::signedInt, "(n * 211) % 65536 - 32768",
     [](int n) { return double((n * 211) % 65536 - 32768); }, GL_SHORT, 4, GL_RGBA_INTEGER, true},
    {GL_RGBA8I, "rgba8i", EFlavour::signedInt, "n % 256 - 128", [](int n) { return double(n % 256 - 128); },
     GL_BYTE, 4, GL_RGBA_INTEGER, true},
    {GL_R32I, "r32i", EFlavour::signedInt, "-n * 77 - 1", [](int n) { return -n * 77.0 - 1; }, GL_INT, 1,
     GL_RED_INTEGER, true},
    {GL_RGBA32UI, "rgba32ui", EFlavour::unsignedInt, "uint(n) * 2654435u + 7u",
     [](int n) { return double(uint32_t(n) * 2654435u + 7u); }, GL_UNSIGNED_INT, 4, GL_RGBA_INTEGER, true},
    {GL_RGBA16UI, "rgba16ui", EFlavour::unsignedInt, "uint((n * 211) % 65536)",
     [](int n) { return double((n * 211) % 65536); }, GL_UNSIGNED_SHORT, 4, GL_RGBA_INTEGER, true},
    {GL_RGBA8UI, "rgba8ui", EFlavour::unsignedInt, "uint(n % 256)", [](int n) { return double(n % 256); },
     GL_UNSIGNED_BYTE, 4, GL_RGBA_INTEGER, true},
    {GL_R32UI, "r32ui", EFlavour::unsignedInt, "uint(n) * 40503u + 3000000000u",
     [](int n) { return double(uint32_t(n) * 40503u + 3000000000u); }, GL_UNSIGNED_INT, 1, GL_RED_INTEGER, true},
};

inline const SFormatCase& formatCase(GLenum internalFormat) {
  for (const SFormatCase& f : kFormats) {
    if (f.internalFormat == internalFormat) return f;
  }
  ADD_FAILURE() << "no case for " << internalFormat;
  return kFormats[0];
}

inline int texelNumber(int x, int y, int z, int k, int seed) { return x * 7 + y * 13 + z * 17 + k * 29 + seed * 41; }

inline uint16_t halfBits(float v) {
  // Only values a half holds exactly (the table's quarters) and zero.
  if (v == 0) return std::signbit(v) ? 0x8000 : 0;
  uint16_t sign = v < 0 ? 0x8000 : 0;
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(v), &exponent);  // in [0.5, 1)
  return static_cast<uint16_t>(sign | ((exponent - 1 + 15) << 10) | (uint16_t(std::lround(mantissa * 2048)) & 0x3FF));
}

// Appends one component in the client type.
inline void appendComponent(std::vector<unsigned char>& out, GLenum type, double v) {
  unsigned char bytes[4];
  size_t size = 0;
  switch (type) {
    case GL_FLOAT: {
      const float f = static_cast<float>(v);
      memcpy(bytes, &f, size = 4);
      break;
    }
    case GL_HALF_FLOAT: {
      const uint16_t h = halfBits(static_cast<float>(v));
      memcpy(bytes, &h, size = 2);
      break;
    }
    case GL_INT:
    case GL_UNSIGNED_INT: {
      const uint32_t u = type == GL_INT ? uint32_t(int32_t(v)) : uint32_t(v);
      memcpy(bytes, &u, size = 4);
      break;
    }
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: {
      const uint16_t u = type == GL_SHORT ? uint16_t(int16_t(v)) : uint16_t(v);
      memcpy(bytes, &u, size = 2);
      break;
    }
    default: {
      bytes[0] = type == GL_BYTE ? uint8_t(int8_t(v)) : uint8_t(v);
      size = 1;
    }
  }
  out.insert(out.end(), bytes, bytes + size);
}

// The client bytes of a width x height x depth image filled with `seed`, tightly packed.
inline std::vector<unsigned char> expectedBytes(const SFormatCase& f, int width, int height, int depth, int seed) {
  std::vector<unsigned char> out;
  for (int z = 0; z < depth; ++z) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int k = 0; k < f.components; ++k) appendComponent(out, f.type, f.value(texelNumber(x, y, z, k, seed)));
      }
    }
  }
  return out;
}

inline GLuint computeProgram(const std::string& source) {
  GLESPPHost* host = PPHost();
  const char* text = source.c_str();
  GLuint program = host->glCreateShaderProgramv(GL_COMPUTE_SHADER, 1, &text);
  GLint linked = GL_FALSE;
  host->glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[2048] = {};
    host->glGetProgramInfoLog(program, sizeof log, nullptr, log);
    ADD_FAILURE() << log << "\n" << source;
  }
  return program;
}

// Writes every texel of one level (one face or layer of it when `layer` >= 0, every layer of a
// 3D or array level when `layered`) with imageStore, as an application's compute pass would.
inline void fillImage(const SFormatCase& f, GLuint texture, GLint level, bool layered, GLint layer, GLenum dims,
                      int width, int height, int depth, int seed) {
  GLESPPHost* host = PPHost();
  const char* prefix = f.flavour == EFlavour::floating ? "" : f.flavour == EFlavour::signedInt ? "i" : "u";
  const char* vec = f.flavour == EFlavour::floating ? "vec4" : f.flavour == EFlavour::signedInt ? "ivec4" : "uvec4";
  const bool three = dims != GL_TEXTURE_2D;
  const std::string imageType =
      std::string(prefix) + (dims == GL_TEXTURE_3D ? "image3D" : dims == GL_TEXTURE_2D_ARRAY ? "image2DArray" : "image2D");
  std::string source = "#version 310 es\nlayout(local_size_x = 1) in;\n";
  source += std::string("layout(") + f.qualifier + ", binding = 0) writeonly uniform highp " + imageType + " img;\n";
  source += "uniform int seed;\nvoid main() {\n  ivec3 id = ivec3(gl_GlobalInvocationID);\n  highp " +
            std::string(vec) + " v;\n";
  for (int k = 0; k < 4; ++k) {
    source += "  { int n = id.x * 7 + id.y * 13 + id.z * 17 + " + std::to_string(k * 29) + " + seed * 41; v[" +
              std::to_string(k) + "] = " + f.glslValue + "; }\n";
  }
  source += three ? "  imageStore(img, id, v);\n}\n" : "  imageStore(img, id.xy, v);\n}\n";
  GLuint program = computeProgram(source);
  host->glUseProgram(program);
  host->glUniform1i(host->glGetUniformLocation(program, "seed"), seed);
  host->glBindImageTexture(0, texture, level, layered ? GL_TRUE : GL_FALSE, layer < 0 ? 0 : layer, GL_WRITE_ONLY,
                           f.internalFormat);
  host->glDispatchCompute(width, height, three ? depth : 1);
  host->glMemoryBarrier(GL_ALL_BARRIER_BITS);
  host->glUseProgram(0);
  host->glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  host->glDeleteProgram(program);
  ASSERT_EQ(host->glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << f.qualifier;
}

}  // namespace readbacktest
