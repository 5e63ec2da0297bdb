// How many bytes of host memory an image or a buffer rectangle covers, for the recorders that
// capture it. Every value is unsigned 64-bit, arithmetic wraps, nothing is validated.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows and slices count whole: a pitch larger than what it holds counts in full.
uint64_t GetImage1DSize(uint64_t elementSize, uint64_t width, uint64_t rowPitch);
uint64_t GetImage1DArraySize(uint64_t elementSize, uint64_t width, uint64_t rowPitch, uint64_t slicePitch,
                             uint64_t arraySize);
uint64_t GetImage2DSize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t rowPitch);
uint64_t GetImage2DArraySize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t rowPitch,
                             uint64_t slicePitch, uint64_t arraySize);
uint64_t GetImage3DSize(uint64_t elementSize, uint64_t width, uint64_t height, uint64_t depth, uint64_t rowPitch,
                        uint64_t slicePitch);

// Buffer rectangles (origin and region three values each). A row pitch of 0 stands for
// region[0], a slice pitch of 0 for region[1] x the row pitch.
// Offset of the rectangle's first byte.
uint64_t GetRectStartOffset(const size_t* origin, const size_t* region, uint64_t rowPitch, uint64_t slicePitch);
// Bytes from the rectangle's first byte to its last, inclusive.
uint64_t GetRectSize(const size_t* region, uint64_t rowPitch, uint64_t slicePitch);
// Offset just past the rectangle's last byte.
uint64_t GetRectEndOffset(const size_t* origin, const size_t* region, uint64_t rowPitch, uint64_t slicePitch);
