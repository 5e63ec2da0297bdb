// The texture part of the OpenGL ES 2+ snapshot: every image of the share group as the upload
// that re-creates it, with the pixel-store records its bytes need, then the texture units.
// The upload recorders size their data from the driver's unpack state and decide from its
// unpack-buffer binding whether the data is an offset, so around each upload the driver holds
// the layout recorded for that image and no unpack buffer; the application's values come back
// afterwards.
#include <GLES3/gl32.h>

#include "trace/egl/Context.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"
#include "trace/gles2/SnapshotSupport.h"
#include "trace/gles2/TextureReadBack.h"
#include "trace/gles2/TextureShadow.h"

using TexShadow::driverInteger;

namespace {

// The unpack parameters an image upload depends on, in the order they are recorded.
enum EUnpack { kAlignment, kRowLength, kSkipRows, kSkipPixels, kSkipImages, kImageHeight, kUnpackCount };
const GLenum kUnpackNames[kUnpackCount] = {GL_UNPACK_ALIGNMENT,   GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS,
                                           GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_IMAGE_HEIGHT};

struct SUnpack {
  int32_t value[kUnpackCount] = {4, 0, 0, 0, 0, 0};
};

SUnpack unpackOf(const TextureDefinition& image) {
  SUnpack u;
  u.value[kAlignment] = image.unpackAlignment;
  u.value[kRowLength] = image.unpackRowLength;
  u.value[kSkipRows] = image.unpackSkipRows;
  u.value[kSkipPixels] = image.unpackSkipPixels;
  u.value[kSkipImages] = image.unpackSkipImages;
  u.value[kImageHeight] = image.unpackImageHeight;
  return u;
}

// The driver's unpack state on this thread's context for the time of the texture part: the
// application's values and unpack buffer are read first, the images' layouts set as needed and
// the application's given back at the end. Without an OpenGL ES 2+ context it does nothing.
class CDriverUnpack {
 public:
  CDriverUnpack() {
    const egl::Context* context = Es2Snap::threadContext();
    m_active = context && context->api >= 2;
    if (!m_active) return;
    m_count = context->api > 2 ? kUnpackCount : 1;
    for (unsigned i = 0; i < m_count; ++i) m_saved.value[i] = m_set.value[i] = driverInteger(kUnpackNames[i]);
    if (m_count == 1) return;
    m_buffer = driverInteger(GL_PIXEL_UNPACK_BUFFER_BINDING);
    if (m_buffer != 0) PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  ~CDriverUnpack() {
    if (!m_active) return;
    set(m_saved);
    if (m_buffer != 0) PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_buffer));
  }
  CDriverUnpack(const CDriverUnpack&) = delete;
  CDriverUnpack& operator=(const CDriverUnpack&) = delete;

  void set(const SUnpack& u) {
    if (!m_active) return;
    for (unsigned i = 0; i < m_count; ++i) {
      if (m_set.value[i] == u.value[i]) continue;
      PPHost()->glPixelStorei(kUnpackNames[i], u.value[i]);
      m_set.value[i] = u.value[i];
    }
  }

 private:
  bool m_active = false;
  unsigned m_count = 0;
  SUnpack m_saved;
  SUnpack m_set;
  GLint m_buffer = 0;
};

// The pixel-store values the replay holds so far, as far as the texture part has written them:
// the replay's context is new, so those OpenGL ES 3.0 added hold 0 until one is written.
class CRecordedUnpack {
 public:
  CRecordedUnpack() {
    for (unsigned i = kRowLength; i < kUnpackCount; ++i) m_known[i] = true;
  }

  void record(EUnpack which, int32_t value) {
    if (m_known[which] && m_value[which] == value) return;
    Es2::_glPixelStorei(kUnpackNames[which], value);
    m_known[which] = true;
    m_value[which] = value;
  }

 private:
  bool m_known[kUnpackCount] = {};
  int32_t m_value[kUnpackCount] = {};
};

// The four parameters OpenGL ES 2.0 has, always; those of OpenGL ES 3.0 (from the base level on)
// only where they differ from a new texture's, and the compare function wherever comparing is on.
void writeTextureParameters(const TextureDefinition& image, unsigned api) {
  static const TextureDefinition kNew;
  constexpr unsigned kEs2Parameters = 4;
  const unsigned count = api == 2 ? kEs2Parameters : kTextureParameterCount;
  bool comparing = false;
  for (unsigned i = kEs2Parameters; i < count; ++i) {
    if (texParams[i] == GL_TEXTURE_COMPARE_MODE) comparing = image.parameters[i] != GL_NONE;
  }
  for (unsigned i = 0; i < count; ++i) {
    const bool kept = i < kEs2Parameters || image.parameters[i] != kNew.parameters[i] ||
                      (comparing && texParams[i] == GL_TEXTURE_COMPARE_FUNC);
    if (kept) Es2::_glTexParameteri(image.bindTarget, texParams[i], image.parameters[i]);
  }
}

bool isTwoDimensional(GLenum target) {
  return target == GL_TEXTURE_2D || (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
}
bool isThreeDimensional(GLenum target) { return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY; }

void writeCompressed(const TextureDefinition& image) {
  const void* data = image.data.get();
  if (isTwoDimensional(image.imageTarget)) {
    if (image.immutable) {
      if (data) {
        Es2::_glCompressedTexSubImage2D(image.imageTarget, image.level, 0, 0, image.width, image.height, image.format,
                                        image.dataSize, data);
      }
    } else {
      Es2::_glCompressedTexImage2D(image.imageTarget, image.level, image.internalFormat, image.width, image.height,
                                   image.border, data ? image.dataSize : 0, data);
    }
  } else if (isThreeDimensional(image.imageTarget)) {
    if (image.immutable) {
      if (data) {
        Es3::_glCompressedTexSubImage3D(image.imageTarget, image.level, 0, 0, 0, image.width, image.height,
                                        image.depth, image.format, image.dataSize, data);
      }
    } else {
      Es3::_glCompressedTexImage3D(image.imageTarget, image.level, image.internalFormat, image.width, image.height,
                                   image.depth, image.border, data ? image.dataSize : 0, data);
    }
  }
}

}  // namespace

void CEs2ContextState::traceTextures2(bool) {
  SEs2Resources& r = *sharedResources;
  GLESPPHost* host = PPHost();
  // The group's context current here reads the images back from the GPU when it is an OpenGL
  // ES 3.1+ one.
  const bool gpuReadable = m_groupReaderApi >= 4;
  const GLint program = m_groupReaderApi != 0 ? driverInteger(GL_CURRENT_PROGRAM) : 0;
  // The application's pending error was taken when the snapshot began: what the driver holds
  // now was raised by the snapshot's own calls (the program part's recorders ask the driver
  // about the names they write), and the read-back must not keep it as the application's.
  if (m_groupReaderApi != 0) DrainHostErrors(host);
  CTextureReadBack readBack;
  {
    CDriverUnpack driverUnpack;
    CRecordedUnpack recorded;
    SUnpack tight;
    for (const auto& texture : r.textures) {
      uint32_t mipmapTarget = 0;
      for (const auto& face : texture.second) {
        const GLsizei levels = static_cast<GLsizei>(face.second.size());
        for (const auto& level : face.second) {
          const TextureDefinition& image = level.second;
          if (image.generateMipmap) mipmapTarget = image.bindTarget;
          const GLenum target = image.imageTarget;
          if (image.level == 0 && (target == GL_TEXTURE_2D || target == GL_TEXTURE_3D ||
                                   target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_POSITIVE_X)) {
            // Texture 0 is the default texture: it exists without being generated.
            if (image.name != 0) {
              GLuint name = image.name;
              Es2::_glGenTextures(1, &name);
            }
            Es2::_glBindTexture(image.bindTarget, image.name);
            writeTextureParameters(image, api);
          }
          if (image.level == 0 && image.immutable) {
            if (isThreeDimensional(target)) {
              Es3::_glTexStorage3D(target, levels, image.internalFormat, image.width, image.height, image.depth);
            } else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP_POSITIVE_X) {
              Es3::_glTexStorage2D(image.bindTarget, levels, image.internalFormat, image.width, image.height);
            }
          }
          if (image.compressed) {
            writeCompressed(image);
            continue;
          }
          if (!isTwoDimensional(target) && !isThreeDimensional(target)) continue;

          // The pixels: the GPU's when it can read this image, else the shadow copy.
          CTextureReadBack::SPixels gpu;
          bool fromGpu = false;
          if (gpuReadable && CTextureReadBack::readsFormat(image.internalFormat)) {
            CTextureReadBack::SImage description;
            description.name = image.name;
            description.bindTarget = image.bindTarget;
            description.face = face.first;
            description.level = image.level;
            description.internalFormat = image.internalFormat;
            description.width = image.width;
            description.height = image.height;
            description.depth = image.depth;
            description.immutable = image.immutable;
            fromGpu = readBack.read(description, gpu);
          }
          const SUnpack layout = fromGpu ? tight : unpackOf(image);
          const void* pixels = fromGpu ? gpu.bytes : image.data.get();
          const GLenum format = fromGpu ? gpu.format : image.format;
          const GLenum type = fromGpu ? gpu.type : image.type;
          const int dataSize = fromGpu ? static_cast<int>(gpu.size) : (pixels ? image.dataSize : 0);

          recorded.record(kAlignment, layout.value[kAlignment]);
          if (api > 2) {
            recorded.record(kRowLength, layout.value[kRowLength]);
            recorded.record(kSkipRows, layout.value[kSkipRows]);
            recorded.record(kSkipPixels, layout.value[kSkipPixels]);
          }
          driverUnpack.set(layout);
          if (isTwoDimensional(target)) {
            if (!image.immutable) {
              Es2::_glTexImage2D(target, image.level, static_cast<GLint>(image.internalFormat), image.width,
                                 image.height, image.border, format, type, pixels, dataSize);
            } else if (pixels) {
              Es2::_glTexSubImage2D(target, image.level, 0, 0, image.width, image.height, format, type, pixels);
            }
          } else {
            recorded.record(kSkipImages, layout.value[kSkipImages]);
            recorded.record(kImageHeight, layout.value[kImageHeight]);
            if (!image.immutable) {
              Es3::_glTexImage3D(target, image.level, static_cast<GLint>(image.internalFormat), image.width,
                                 image.height, image.depth, image.border, format, type, pixels);
            } else if (pixels) {
              Es3::_glTexSubImage3D(target, image.level, 0, 0, 0, image.width, image.height, image.depth, format,
                                    type, pixels);
            }
          }
          if (fromGpu) readBack.unmap();
        }
      }
      if (mipmapTarget != 0) Es2::_glGenerateMipmap(mipmapTarget);
    }
  }
  readBack.finish();
  if (m_groupReaderApi != 0 && driverInteger(GL_CURRENT_PROGRAM) != program) {
    host->glUseProgram(static_cast<GLuint>(program));
  }

  writeSamplers();
  writeTextureUnits();
}

void CEs2ContextState::writeSamplers() {
  if (api <= 2 || !sharedResources) return;
  for (const auto& entry : sharedResources->samplers) {
    const SamplerDefinition& sampler = entry.second;
    GLuint name = entry.first;
    Es3::_glGenSamplers(1, &name);
    for (const auto& parameter : sampler.parameters) {
      const SamplerDefinition::Parameter& p = parameter.second;
      const GLenum pname = parameter.first;
      switch (p.kind) {
        case SamplerDefinition::kInt:
          Es3::_glSamplerParameteriv(name, pname, reinterpret_cast<const GLint*>(p.bits));
          break;
        case SamplerDefinition::kFloat:
          Es3::_glSamplerParameterfv(name, pname, reinterpret_cast<const GLfloat*>(p.bits));
          break;
        case SamplerDefinition::kPureInt:
          Ext::_glSamplerParameterIivEXT(name, pname, reinterpret_cast<const GLint*>(p.bits));
          break;
        case SamplerDefinition::kPureUnsigned:
          Ext::_glSamplerParameterIuivEXT(name, pname, reinterpret_cast<const GLuint*>(p.bits));
          break;
      }
    }
  }
}

void CEs2ContextState::writeTextureUnits() {
  for (const auto& entry : textureUnits) {
    const TextureUnit& unit = entry.second;
    if (api > 2 && unit.sampler != 0) Es3::_glBindSampler(entry.first, unit.sampler);
    bool any = false;
    for (const auto& binding : unit.bindings) any = any || binding.second != 0;
    if (!any) continue;
    Es2::_glActiveTexture(GL_TEXTURE0 + entry.first);
    for (const auto& binding : unit.bindings) {
      if (binding.second != 0) Es2::_glBindTexture(binding.first, binding.second);
    }
  }
  Es2::_glActiveTexture(activeTexture);
}
