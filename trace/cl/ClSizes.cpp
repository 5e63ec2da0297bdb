/*
 * Image sizes build on each other: a 2D size multiplies a 1D row, and the array and 3D sizes
 * multiply a 2D or 1D slice, with a nonzero pitch replacing the computed value. Rectangle
 * functions work in bytes instead: they settle zero pitches first, and the end offset is the start
 * plus the size.
 */
#include "trace/cl/ClSizes.h"

namespace {

// Changes the caller's variables in place. The row pitch must be settled first because the default
// slice pitch uses it: region {16, 4, 2} with both pitches 0 gives 16 and 64.
void rectPitches(const size_t* region, uint64_t& rowPitch, uint64_t& slicePitch) {
  if (rowPitch == 0) rowPitch = region[0];
  if (slicePitch == 0) slicePitch = region[1] * rowPitch;
}

}  // namespace

uint64_t GetImage1DSize(uint64_t elementSize, uint64_t width, uint64_t rowPitch) {
  return rowPitch != 0 ? rowPitch : elementSize * width;
}

uint64_t GetImage1DArraySize(uint64_t elementSize, uint64_t width, uint64_t rowPitch, uint64_t slicePitch,
                             uint64_t arraySize) {
  // A nonzero slice pitch makes the element size, width and row pitch irrelevant.
  return (slicePitch != 0 ? slicePitch : GetImage1DSize(elementSize, width, rowPitch)) * arraySize;
}

uint64_t GetImage2DSize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t rowPitch) {
  return GetImage1DSize(elementSize, width, rowPitch) * height;
}

uint64_t GetImage2DArraySize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t rowPitch,
                             uint64_t slicePitch, uint64_t arraySize) {
  return (slicePitch != 0 ? slicePitch : GetImage2DSize(elementSize, width, height, rowPitch)) * arraySize;
}

uint64_t GetImage3DSize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t depth, uint64_t rowPitch,
                        uint64_t slicePitch) {
  return (slicePitch != 0 ? slicePitch : GetImage2DSize(elementSize, width, height, rowPitch)) * depth;
}

uint64_t GetRectStartOffset(const size_t* origin, const size_t* region, uint64_t rowPitch, uint64_t slicePitch) {
  rectPitches(region, rowPitch, slicePitch);
  return origin[0] + origin[1] * rowPitch + origin[2] * slicePitch;
}

uint64_t GetRectSize(const size_t* region, uint64_t rowPitch, uint64_t slicePitch) {
  rectPitches(region, rowPitch, slicePitch);
  // The last row ends at region[0], not at a full pitch: region {16, 4, 2} with pitches 32 and 128
  // gives 16 + 96 + 128 = 240.
  return region[0] + (uint64_t{region[1]} - 1) * rowPitch + (uint64_t{region[2]} - 1) * slicePitch;
}

uint64_t GetRectEndOffset(const size_t* origin, const size_t* region, uint64_t rowPitch, uint64_t slicePitch) {
  return GetRectStartOffset(origin, region, rowPitch, slicePitch) + GetRectSize(region, rowPitch, slicePitch);
}
