/*
 * Answers which texture the driver has bound and turns an upload's data argument into shadow
 * pixels. The SSource that uploadSource bounds is what shadowCopy copies from, and storeImage
 * files a finished description under texture name, face and level. Pixel blocks are reference
 * counted, so ownPixels has to succeed before a level's bytes are changed in place.
 */
#include "trace/gles2/TextureShadow.h"

#include <algorithm>
#include <cstring>

#include "trace/core/MOXTraceCore.h"
#include "trace/gles2/GLESPPHost.h"

namespace TexShadow {

GLint driverInteger(GLenum pname, GLint preset) {
  GLint value = preset;
  PPHost()->glGetIntegerv(pname, &value);
  return value;
}

bool isCubeFace(GLenum target) {
  // Relies on the six face enums being consecutive, +X first and -Z last.
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

GLuint boundTexture(GLenum target) {
  GLenum binding = 0;
  switch (target) {
    case GL_TEXTURE_2D:
      binding = GL_TEXTURE_BINDING_2D;
      break;
    case GL_TEXTURE_3D:
      binding = GL_TEXTURE_BINDING_3D;
      break;
    case GL_TEXTURE_CUBE_MAP:
      binding = GL_TEXTURE_BINDING_CUBE_MAP;
      break;
    case GL_TEXTURE_2D_ARRAY:
      binding = GL_TEXTURE_BINDING_2D_ARRAY;
      break;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      binding = GL_TEXTURE_BINDING_CUBE_MAP_ARRAY;
      break;
    case GL_TEXTURE_2D_MULTISAMPLE:
      binding = GL_TEXTURE_BINDING_2D_MULTISAMPLE;
      break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      binding = GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY;
      break;
    default:
      return 0;
  }
  return static_cast<GLuint>(driverInteger(binding));
}

SSource uploadSource(Resources& resources, GLuint unpackBuffer, const void* data, int64_t size,
                     int64_t clientReadable, bool strictlyInside) {
  if (unpackBuffer == 0) return {static_cast<const unsigned char*>(data), data ? clientReadable : 0};
  const BufferDefinition& buffer = resources.buffers[unpackBuffer];
  const uint64_t offset = reinterpret_cast<uintptr_t>(data);
  if (!buffer.data || buffer.size <= 0 || size < 0) return {};
  const uint64_t limit = static_cast<uint64_t>(buffer.size);
  // Testing the offset first keeps limit - offset from wrapping. With a limit of 100 and an offset
  // of 90, a size of 20 exceeds the 10 bytes left and yields an empty source.
  if (offset > limit || static_cast<uint64_t>(size) > limit - offset) return {};
  if (strictlyInside && static_cast<uint64_t>(size) == limit - offset) return {};
  return {buffer.data.get() + offset, size};
}

SharedPtr<unsigned char> shadowCopy(const SSource& source, int64_t size) {
  if (!source.bytes || size <= 0 || size > INT32_MAX) return SharedPtr<unsigned char>();
  SharedPtr<unsigned char> block = AllocateShadowBlock(size);
  // A source shorter than the block is copied only as far as it is readable.
  const int64_t n = std::min(size, source.readable);
  if (block && n > 0) std::memcpy(block.get(), source.bytes, static_cast<size_t>(n));
  return block;
}

int32_t levelSize(int64_t size) { return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0; }

void storeImage(Resources& resources, const SImageKey& key, GLint level, const TextureDefinition& image) {
  TextureDefinition& entry = resources.textures[key.name][key.face][level];
  // Has to precede the assignment, which would otherwise run without the flag that asks for a
  // private copy.
  entry.copyDataOnAssign = true;
  entry = image;
}

bool ownPixels(TextureDefinition& level) {
  // A use count of 1 means this level is the sole holder, so no copy is needed.
  if (!level.data || level.data.useCount() <= 1) return true;
  SharedPtr<unsigned char> own = AllocateShadowBlock(level.dataSize);
  if (!own) return false;
  if (level.dataSize > 0) std::memcpy(own.get(), level.data.get(), static_cast<size_t>(level.dataSize));
  // Replaced only after the copy is complete; a failed allocation leaves the level on the shared
  // block.
  level.data = own;
  return true;
}

bool outOfBounds(const char* what) {
  MoxError("textureSubImage: %s is out of bounds.", what);
  return true;
}

}  // namespace TexShadow
