// The texture part of the OpenGL ES 2+ snapshot: every image of the share group as the upload
// that re-creates it, with the pixel-store records its bytes need, then the texture units. An
// image whose contents the GPU made is written with what the GPU holds (read back through the
// group's context current here), else with its shadow copy.
// The upload recorders size their data from the driver's unpack state and decide from its
// unpack-buffer binding whether the data is an offset, so around each upload the driver holds
// the layout recorded for that image and no unpack buffer; the application's values come back
// afterwards.
#include <GLES3/gl32.h>

#include <algorithm>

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

// One image upload of the texture part: the full specification of a level (glTexImage), or its
// contents written into a level that exists (glTexSubImage, written only with pixels). `image`
// says which level it is and how large, also to the read-back.
struct SUpload {
  GLenum target = 0;
  CTextureReadBack::SImage image;
  GLint border = 0;
  bool subImage = false;
  const void* pixels = nullptr;
  GLenum format = 0, type = 0;
  int dataSize = 0;
  SUnpack layout;
};

// The upload with the pixel-store records its layout needs, the driver's unpack state set to
// that layout for the recorder to size the bytes by. `api`: the written context's.
void writeUpload(const SUpload& u, unsigned api, CRecordedUnpack& recorded, CDriverUnpack& driverUnpack) {
  recorded.record(kAlignment, u.layout.value[kAlignment]);
  if (api > 2) {
    recorded.record(kRowLength, u.layout.value[kRowLength]);
    recorded.record(kSkipRows, u.layout.value[kSkipRows]);
    recorded.record(kSkipPixels, u.layout.value[kSkipPixels]);
  }
  driverUnpack.set(u.layout);
  const CTextureReadBack::SImage& i = u.image;
  const GLint internalFormat = static_cast<GLint>(i.internalFormat);
  if (isTwoDimensional(u.target)) {
    if (!u.subImage) {
      Es2::_glTexImage2D(u.target, i.level, internalFormat, i.width, i.height, u.border, u.format, u.type, u.pixels,
                         u.dataSize);
    } else if (u.pixels) {
      Es2::_glTexSubImage2D(u.target, i.level, 0, 0, i.width, i.height, u.format, u.type, u.pixels);
    }
    return;
  }
  recorded.record(kSkipImages, u.layout.value[kSkipImages]);
  recorded.record(kImageHeight, u.layout.value[kImageHeight]);
  if (!u.subImage) {
    Es3::_glTexImage3D(u.target, i.level, internalFormat, i.width, i.height, i.depth, u.border, u.format, u.type,
                       u.pixels);
  } else if (u.pixels) {
    Es3::_glTexSubImage3D(u.target, i.level, 0, 0, 0, i.width, i.height, i.depth, u.format, u.type, u.pixels);
  }
}

CTextureReadBack::SImage describe(const TextureDefinition& image, int32_t face) {
  return {image.name,  image.bindTarget, face,        image.level,     image.internalFormat,
          image.width, image.height,     image.depth, image.immutable, image.type};
}

// The pixels of an upload from what the GPU holds: by compute where it reads the image, else
// through a framebuffer when the GPU wrote the image. False leaves the shadow copy.
bool gpuPixels(CTextureReadBack& readBack, bool compute, bool rendered, SUpload& u) {
  CTextureReadBack::SPixels gpu;
  const bool read =
      (compute && CTextureReadBack::readsFormat(u.image.internalFormat) && readBack.read(u.image, gpu)) ||
      (rendered && readBack.readThroughFramebuffer(u.image, gpu));
  if (!read) return false;
  u.pixels = gpu.bytes;
  u.format = gpu.format;
  u.type = gpu.type;
  u.dataSize = static_cast<int>(gpu.size);
  u.layout = SUnpack();
  u.layout.value[kAlignment] = gpu.alignment;
  return true;
}

constexpr unsigned kBaseLevelParameter = 4;  // GL_TEXTURE_BASE_LEVEL in TextureDefinition::parameters
constexpr unsigned kMaxLevelParameter = 9;   // GL_TEXTURE_MAX_LEVEL

// The last level glGenerateMipmap makes from a base image: where every dimension has come down
// to 1 (the layers of an array stay), or the texture's maximum level.
int32_t lastGeneratedLevel(const TextureDefinition& base, int32_t baseLevel, int32_t maxLevel) {
  int32_t largest = std::max(base.width, base.height);
  if (base.imageTarget == GL_TEXTURE_3D) largest = std::max(largest, base.depth);
  int32_t last = baseLevel;
  while (largest > 1 && last < maxLevel) {
    largest /= 2;
    ++last;
  }
  return last;
}

}  // namespace

void CEs2ContextState::traceTextures2(bool) {
  SEs2Resources& r = *sharedResources;
  GLESPPHost* host = PPHost();
  // The group's context current here reads back what only the GPU holds: images it rendered,
  // copied or stored to, through a framebuffer of that context, and on OpenGL ES 3.1+ every
  // immutable image of an image format by compute.
  const bool readable = m_groupReaderApi != 0;
  const bool compute = m_groupReaderApi >= 4;
  const GLint program = readable ? driverInteger(GL_CURRENT_PROGRAM) : 0;
  // The application's pending error was taken when the snapshot began: what the driver holds
  // now was raised by the snapshot's own calls (the program part's recorders ask the driver
  // about the names they write), and the read-back must not keep it as the application's.
  if (readable) DrainHostErrors(host);
  CTextureReadBack readBack(m_groupReaderApi);
  {
    CDriverUnpack driverUnpack;
    CRecordedUnpack recorded;
    for (const auto& texture : r.textures) {
      const uint32_t name = texture.first;
      uint32_t mipmapTarget = 0;
      bool bound = false;
      // Levels above the base of a texture with generated mipmaps are written after its
      // glGenerateMipmap when the GPU made them (from a rendered base, or drawn into since):
      // written before it, the regeneration would replace them.
      const auto zero = texture.second.find(0);
      const TextureDefinition* first =
          zero != texture.second.end() && zero->second.count(0) ? &zero->second.at(0) : nullptr;
      const bool generated = first && first->generateMipmap;
      const int32_t baseLevel = first ? std::max(first->parameters[kBaseLevelParameter], 0) : 0;
      const auto regenerated = [&](int32_t face, int32_t level) {
        return generated && level > baseLevel &&
               (isRendered(name, face, baseLevel) || isRendered(name, face, level));
      };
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
              GLuint generatedName = image.name;
              Es2::_glGenTextures(1, &generatedName);
            }
            Es2::_glBindTexture(image.bindTarget, image.name);
            bound = true;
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

          SUpload u;
          u.target = target;
          u.image = describe(image, face.first);
          u.border = image.border;
          u.subImage = image.immutable;
          const bool fromGpu = readable && !regenerated(face.first, image.level) &&
                               gpuPixels(readBack, compute, isRendered(name, face.first, image.level), u);
          if (!fromGpu) {
            u.pixels = image.data.get();
            u.format = image.format;
            u.type = image.type;
            u.dataSize = u.pixels ? image.dataSize : 0;
            u.layout = unpackOf(image);
          }
          writeUpload(u, api, recorded, driverUnpack);
          readBack.unmap();
        }
      }
      if (mipmapTarget == 0) continue;
      Es2::_glGenerateMipmap(mipmapTarget);
      if (!readable || !bound || !first) continue;
      const int32_t maxLevel = first->parameters[kMaxLevelParameter];
      for (const auto& face : texture.second) {
        auto base = face.second.find(baseLevel);
        if (base == face.second.end() || base->second.compressed || base->second.width <= 0 ||
            base->second.height <= 0) {
          continue;
        }
        const TextureDefinition& b = base->second;
        // Immutable storage has the levels it was made with; glGenerateMipmap makes the chain.
        const int32_t last = b.immutable ? face.second.rbegin()->first : lastGeneratedLevel(b, baseLevel, maxLevel);
        for (int32_t l = baseLevel + 1; l <= last; ++l) {
          if (!regenerated(face.first, l)) continue;
          const int32_t shift = l - baseLevel;
          SUpload u;
          u.target = b.imageTarget;
          u.image = describe(b, face.first);
          u.image.level = l;
          u.image.width = std::max(b.width >> shift, 1);
          u.image.height = std::max(b.height >> shift, 1);
          if (b.imageTarget == GL_TEXTURE_3D) u.image.depth = std::max(b.depth >> shift, 1);
          u.subImage = true;
          if (gpuPixels(readBack, compute, true, u)) writeUpload(u, api, recorded, driverUnpack);
          readBack.unmap();
        }
      }
    }
  }
  readBack.finish();
  if (readable && driverInteger(GL_CURRENT_PROGRAM) != program) {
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
