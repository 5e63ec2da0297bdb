// The client arrays and images the OpenGL ES 1 probe hands to the driver, made by formula so that
// the tests can work out every byte a record or shadow must hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace es1data {

constexpr int kVertices = 12;
constexpr int kInterleavedStride = 20;

// Vertex k: (k * 3, k * 3 + 1, k * 3 + 2) as floats; colour k: bytes 10k .. 10k + 3.
inline std::vector<float> vertices() {
  std::vector<float> v(kVertices * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  return v;
}
inline std::vector<uint8_t> colours() {
  std::vector<uint8_t> c(kVertices * 4);
  for (int k = 0; k < kVertices; ++k)
    for (int j = 0; j < 4; ++j) c[k * 4 + j] = static_cast<uint8_t>(10 * k + j);
  return c;
}
// The same vertices 20 bytes apart, the 8 bytes between them 0xAB.
inline std::vector<uint8_t> interleaved() {
  std::vector<uint8_t> b(kVertices * kInterleavedStride, 0xAB);
  const std::vector<float> v = vertices();
  for (int k = 0; k < kVertices; ++k) std::memcpy(&b[k * kInterleavedStride], &v[k * 3], 12);
  return b;
}

// Client indices of the indexed draws: the largest is 9.
constexpr uint16_t kIndices[6] = {0, 9, 3, 4, 5, 6};

// An RGBA, unsigned-byte image of w x h texels, texel (x, y) = (seed + x, y, 4x + y, 255).
inline std::vector<uint8_t> image(int w, int h, int seed) {
  std::vector<uint8_t> b(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* t = &b[(static_cast<size_t>(y) * w + x) * 4];
      t[0] = static_cast<uint8_t>(seed + x);
      t[1] = static_cast<uint8_t>(y);
      t[2] = static_cast<uint8_t>(4 * x + y);
      t[3] = 255;
    }
  return b;
}

}  // namespace es1data
