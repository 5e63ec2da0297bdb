// The tracker operations that ask the driver: colour attachment limits and the read-back of
// framebuffer textures. Every call goes straight to the host table and is never recorded.
#include <GLES3/gl31.h>

#include <cstring>

#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"

namespace {

// Saves the application's pack (or unpack) state, makes the driver transfer tightly packed RGBA
// rows to or from client memory, and restores everything on destruction. Row length, skips and
// the pixel buffer bindings exist only from OpenGL ES 3.0 on.
class CPixelStoreGuard {
 public:
  enum EDirection { kPack, kUnpack };

  CPixelStoreGuard(GLESPPHost* host, bool es3, EDirection direction) : m_host(host), m_es3(es3) {
    const bool pack = direction == kPack;
    m_names[0] = pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT;
    m_names[1] = pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH;
    m_names[2] = pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS;
    m_names[3] = pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS;
    m_bufferTarget = pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER;
    const GLenum bufferBinding = pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING;

    const unsigned count = es3 ? 4 : 1;
    for (unsigned i = 0; i < count; ++i) {
      host->glGetIntegerv(m_names[i], &m_values[i]);
      host->glPixelStorei(m_names[i], i == 0 ? 4 : 0);
    }
    if (!es3) return;
    host->glGetIntegerv(bufferBinding, &m_buffer);
    host->glBindBuffer(m_bufferTarget, 0);
  }
  ~CPixelStoreGuard() {
    const unsigned count = m_es3 ? 4 : 1;
    for (unsigned i = 0; i < count; ++i) m_host->glPixelStorei(m_names[i], m_values[i]);
    if (m_es3) m_host->glBindBuffer(m_bufferTarget, static_cast<GLuint>(m_buffer));
  }
  CPixelStoreGuard(const CPixelStoreGuard&) = delete;
  CPixelStoreGuard& operator=(const CPixelStoreGuard&) = delete;

 private:
  GLESPPHost* m_host;
  bool m_es3;
  GLenum m_names[4];
  GLint m_values[4] = {4, 0, 0, 0};
  GLenum m_bufferTarget;
  GLint m_buffer = 0;
};

// Reads width x height RGBA pixels of colour attachment `index` of the bound framebuffer into a
// new block; null when the size is impossible or the driver refused the read.
SharedPtr<unsigned char> readAttachment(GLESPPHost* host, bool es3, uint32_t index, int32_t width, int32_t height,
                                        int64_t bytes) {
  SharedPtr<unsigned char> block = AllocateShadowBlock(bytes);
  if (!block) return block;
  GLint readBuffer = GL_COLOR_ATTACHMENT0;
  if (es3) {
    host->glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    host->glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
  }
  bool failed = DrainHostErrors(host);
  {
    CPixelStoreGuard pack(host, es3, CPixelStoreGuard::kPack);
    host->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, block.get());
    failed = DrainHostErrors(host) || failed;
  }
  if (es3) host->glReadBuffer(static_cast<GLenum>(readBuffer));
  DrainHostErrors(host);
  if (failed) block.release();
  return block;
}

}  // namespace

uint32_t CEs2ContextState::getMaxColorAttachments() const {
  if (api == 2) return 1;
  GLint count = 0;
  PPHost()->glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &count);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

void CEs2ContextState::saveFBOTexture(uint32_t framebuffer, bool record) {
  auto found = framebuffers.find(framebuffer);
  if (found == framebuffers.end() || found->second.name == 0) return;
  GLESPPHost* host = PPHost();
  // Framebuffers are not shared: when the driver context here is another of the group (a
  // snapshot reading through it), each texture is attached to a framebuffer of that context's
  // own for the read, and the calls are those of its API.
  const bool own = m_groupReaderApi == 0 || m_snapshotOnDriver;
  const bool es3 = (own ? api : m_groupReaderApi) > 2;
  // The bindings given back are the driver's, which need not be the tracked ones (a binding
  // made while nothing was tracked).
  GLint draw = 0, read = 0;
  if (es3) {
    host->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    host->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  } else {
    host->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &draw);
  }

  const uint32_t count = own ? getMaxColorAttachments() : found->second.colourAttachmentCount;
  for (uint32_t i = 0; i < count; ++i) {
    FBODefinition& definition = found->second;
    definition.updateNumberOfColourAttachments(i + 1);
    const FBOAttachmentDefinition attachment = definition.colourAttachments[i];
    if (attachment.type != GL_TEXTURE) continue;

    GLuint temporary = 0;
    if (own) {
      host->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    } else {
      host->glGenFramebuffers(1, &temporary);
      host->glBindFramebuffer(GL_FRAMEBUFFER, temporary);
      host->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, attachment.name,
                                   attachment.level);
    }
    TextureDefinition* image = nullptr;
    if (sharedResources) {
      auto texture = sharedResources->textures.find(attachment.name);
      if (texture != sharedResources->textures.end()) image = &texture->second[0][0];
    }
    // Only the level-0 image of a 2D texture is what this attachment shows; pixels of another
    // level, face or layer would overwrite that image with the wrong contents.
    const bool level0Of2D = image && image->imageTarget == GL_TEXTURE_2D && attachment.level == 0 &&
                            (attachment.textureTarget == 0 || attachment.textureTarget == GL_TEXTURE_2D);
    if (level0Of2D && image->internalFormat == GL_RGBA && image->width > 0 && image->height > 0) {
      const int32_t width = image->width;
      const int32_t height = image->height;
      const int64_t bytes = int64_t(width) * int64_t(height) * 4;
      SharedPtr<unsigned char> pixels =
          bytes <= INT32_MAX ? readAttachment(host, es3, own ? i : 0, width, height, bytes) : SharedPtr<unsigned char>();
      if (pixels && !record) {
        // The copy now holds tightly packed RGBA bytes: describe them as such.
        image->data = pixels;
        image->dataSize = static_cast<int32_t>(bytes);
        image->format = GL_RGBA;
        image->type = GL_UNSIGNED_BYTE;
        image->compressed = false;
        image->unpackAlignment = 4;
        image->unpackRowLength = 0;
        image->unpackSkipPixels = 0;
        image->unpackSkipRows = 0;
        image->unpackImageHeight = 0;
        image->unpackSkipImages = 0;
      } else if (pixels && record) {
        // The upload recorder sizes the block from the driver's unpack state, and the replay
        // reads it with the recorded one: both describe the tightly packed block.
        CPixelStoreGuard unpack(host, es3, CPixelStoreGuard::kUnpack);
        recordTightUnpack(true);
        Es2::_glBindTexture(GL_TEXTURE_2D, attachment.name);
        Es2::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
        Es2::_glBindTexture(GL_TEXTURE_2D, getBoundTexture(GL_TEXTURE_2D));
        recordTightUnpack(false);
      }
    }
    if (es3) {
      host->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
      host->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    } else {
      host->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(draw));
    }
    if (temporary != 0) host->glDeleteFramebuffers(1, &temporary);
    DrainHostErrors(host);
  }
}
