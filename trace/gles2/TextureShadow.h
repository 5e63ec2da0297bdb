// The level shadows of the texture recorders of every OpenGL ES 2+ family: the texture a call
// works on (the driver's binding of its target), where an upload's bytes come from, and how a
// level takes its description and pixels.
#pragma once

#include <GLES3/gl32.h>

#include <cstdint>

#include "trace/gles2/Es2ContextState.h"

namespace TexShadow {

using Resources = CEs2ContextState::SEs2Resources;

constexpr uint32_t kFlagUnpackBufferOffset = 1;  // the data argument is an offset into the unpack buffer

// One integer of the driver's state, preset to `preset` in case the query writes nothing.
GLint driverInteger(GLenum pname, GLint preset = 0);

bool isCubeFace(GLenum target);

// The texture bound to a texture target in the driver; 0 for a target without a binding.
GLuint boundTexture(GLenum target);

// The image an upload writes: a texture name and its image key (0, or the cube face 0 to 5).
struct SImageKey {
  GLuint name = 0;
  int32_t face = 0;
};

// Where an upload's bytes come from: the application's memory, or with a pixel-unpack buffer
// bound the buffer's shadow at the offset the data argument gives, when `size` bytes from there
// lie within it (tested in 64 bits: an offset that wraps is out of range; with `strictlyInside`
// a range ending at the buffer's end is out of range too). `readable` bytes from `bytes` may be
// read.
struct SSource {
  const unsigned char* bytes = nullptr;
  int64_t readable = 0;
};
SSource uploadSource(Resources& resources, GLuint unpackBuffer, const void* data, int64_t size,
                     int64_t clientReadable, bool strictlyInside = false);

// A new shadow block of `size` bytes holding what the source has of them; the rest (the last
// row's padding, which the call does not read) stays zero.
SharedPtr<unsigned char> shadowCopy(const SSource& source, int64_t size);

// A size the level record can hold (its byte count is 32-bit), else 0.
int32_t levelSize(int64_t size);

// A full upload replaces the level: the level keeps its own parameters (a new one has the
// defaults) and takes a private copy of the pixels.
void storeImage(Resources& resources, const SImageKey& key, GLint level, const TextureDefinition& image);

// Gives a level whose pixels are shared with another record a private copy of them, so that a
// change is the level's own; false when the copy cannot be allocated.
bool ownPixels(TextureDefinition& level);

// The shadow steps of the three-dimensional uploads on texture `name` (the driver's binding of
// the call's target), under the tracked unpack state and unpack-buffer binding: the OpenGL ES
// 3.0 recorders' and those of the extension forms of the same calls.
void storeVolumeUpload(CEs2ContextState& s, GLuint name, GLenum target, GLint level, GLint internalformat,
                       GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                       const void* pixels);
void mergeVolumeUpload(CEs2ContextState& s, GLuint name, GLint level, GLint x, GLint y, GLint z, GLsizei width,
                       GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels);
void storeCompressedVolumeUpload(CEs2ContextState& s, GLuint name, GLenum target, GLint level, GLenum internalformat,
                                 GLsizei width, GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
                                 const void* data);

// Prints "textureSubImage: <what> is out of bounds."; true.
bool outOfBounds(const char* what);

}  // namespace TexShadow
