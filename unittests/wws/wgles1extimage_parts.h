// What wgles1extimage shares with its tests: the test-format record, the built-in NV12 picture
// and the EGL error names.
#pragma once

#include <EGL/egl.h>
#include <stdint.h>

#include <array>

struct test_plane {
  uint32_t h_shift, v_shift, bpp;
};

struct test_format {
  const char* name;
  uint32_t fourcc;
  const uint8_t* data;
  uint32_t data_size;
  uint32_t height, width;
  uint32_t plane_count;
  test_plane planes[3];
};

// The picture: 256 x 256 NV12, a luminance plane of 256 rows of 256 bytes followed by an
// interleaved chroma plane of 128 rows of 128 Cb, Cr pairs.
constexpr uint32_t kPictureSide = 256;
constexpr uint32_t kPictureLumaBytes = kPictureSide * kPictureSide;
constexpr uint32_t kPictureBytes = kPictureLumaBytes + (kPictureSide / 2) * (kPictureSide / 2) * 2;
static_assert(kPictureBytes == 98304, "NV12 256 x 256");

struct SYCbCr {
  uint8_t y, cb, cr;
};

// Each quadrant has its own colour (top left, top right, bottom left, bottom right), so a
// misplaced plane, offset or pitch shows as a wrong colour somewhere in the picture.
constexpr SYCbCr kPictureQuadrants[4] = {{100, 100, 180}, {140, 90, 80}, {70, 180, 110}, {170, 80, 150}};

// Quadrant of the picture pixel x, y.
constexpr int picture_quadrant(uint32_t x, uint32_t y) {
  return (y >= kPictureSide / 2 ? 2 : 0) + (x >= kPictureSide / 2 ? 1 : 0);
}

using SPicture = std::array<uint8_t, kPictureBytes>;

constexpr SPicture make_picture() {
  SPicture p{};
  for (uint32_t y = 0; y < kPictureSide; ++y)
    for (uint32_t x = 0; x < kPictureSide; ++x) p[y * kPictureSide + x] = kPictureQuadrants[picture_quadrant(x, y)].y;
  // One Cb, Cr pair per 2 x 2 block of pixels.
  for (uint32_t y = 0; y < kPictureSide / 2; ++y)
    for (uint32_t x = 0; x < kPictureSide / 2; ++x) {
      const SYCbCr& c = kPictureQuadrants[picture_quadrant(2 * x, 2 * y)];
      p[kPictureLumaBytes + y * kPictureSide + 2 * x] = c.cb;
      p[kPictureLumaBytes + y * kPictureSide + 2 * x + 1] = c.cr;
    }
  return p;
}

// The name EGL gives an error code, "unknown" for any other code.
const char* egl_error_name(EGLint code);
