// Recorders of the extension objects both trackers keep: mapped buffers (GL_OES_mapbuffer),
// vertex array objects (GL_OES_vertex_array_object), EGL-image textures (GL_OES_EGL_image),
// boolean occlusion queries, multisampled renderbuffer storage and render-to-texture, and the
// draw-buffer list. The snapshots recreate these objects from the records kept here.
//
// Bytes written through a mapping exist only in driver memory: glUnmapBufferOES copies them out
// of the mapping before the driver unmaps it, into the record and into the buffer's shadow, so a
// snapshot taken later (or an indexed draw) reads what the application wrote.

#include <cstring>
#include <memory>
#include <new>

#include "trace/core/MOXTraceCore.h"
#include "trace/core/ThreadBlock.h"
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Record.h"
#include "trace/gles2/GLESPPHost.h"

using ExtRec::CFrame;
using ExtRec::cnt;
using ExtRec::names;
using ExtRec::onSuccess;

namespace {

// --- mapped buffers ----------------------------------------------------------------------------

void clearMapping(BufferDefinition& b) {
  b.mapped = false;
  b.mapOffset = 0;
  b.mapLength = 0;
  b.mapAccess = 0;
}

// The OpenGL ES 1 buffer record of the buffer the driver reports bound to target, created when
// missing; null without a share group.
BufferDefinition* es1BoundBuffer(CFFContextState& s, GLenum target) {
  if (!s.m_resources) return nullptr;
  return &s.m_resources->buffers[Es1Rec::boundBuffer(target)];
}

// Buffer queries through the host table of the context's API; the errors they raise belong to
// the library and are dropped, so the unmap's own error is what the frame reads afterwards.
class CBufferQuery {
 public:
  CBufferQuery(unsigned api, GLenum target) : m_api(api), m_target(target) {}

  GLint parameter(GLenum pname) const {
    GLint value = 0;
    if (m_api == 1)
      Es1Host()->glGetBufferParameteriv(m_target, pname, &value);
    else
      PPHost()->glGetBufferParameteriv(m_target, pname, &value);
    return value;
  }
  int64_t offset() const {
    if (m_api < 3) return parameter(GL_BUFFER_MAP_OFFSET);
    GLint64 value = 0;
    PPHost()->glGetBufferParameteri64v(m_target, GL_BUFFER_MAP_OFFSET, &value);
    return value;
  }
  // True when the queries since the last drain raised an error.
  bool drain() const {
    bool raised = false;
    // Bounded: a stand-in that never stops answering an error must not hang the call.
    for (int i = 0; i < 16; ++i) {
      const GLenum e = m_api == 1 ? Es1Host()->glGetError() : PPHost()->glGetError();
      if (e == GL_NO_ERROR) break;
      raised = true;
    }
    return raised;
  }

 private:
  unsigned m_api;
  GLenum m_target;
};

// The mapping of the buffer bound to target: the range the driver reports mapped, or, when it
// does not answer the range queries, the whole buffer from the mapping pointer.
Es2Rec::SMappedBytes captureMapping(unsigned api, GLenum target) {
  Es2Rec::SMappedBytes capture;
  const CBufferQuery query(api, target);
  if (query.parameter(GL_BUFFER_MAPPED_OES) <= 0) {
    query.drain();
    return capture;
  }
  void* pointer = nullptr;
  ExtHost()->glGetBufferPointervOES(target, GL_BUFFER_MAP_POINTER_OES, &pointer);
  query.drain();
  int64_t length = query.parameter(GL_BUFFER_MAP_LENGTH);
  int64_t offset = query.offset();
  if (query.drain()) {
    MoxWarning("glUnmapBufferOES: the driver does not report the mapped range; the whole buffer is captured");
    offset = 0;
    length = query.parameter(GL_BUFFER_SIZE);
    query.drain();
  }
  if (!pointer || length <= 0 || offset < 0) return capture;
  capture.bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(length)]);
  if (!capture.bytes) return capture;
  std::memcpy(capture.bytes.get(), pointer, static_cast<size_t>(length));
  capture.size = length;
  capture.offset = offset;
  return capture;
}

// The captured bytes into a buffer record's shadow (a shared block is copied first), the
// mapping cleared.
void unmapShadow(BufferDefinition* b, const Es2Rec::SMappedBytes& capture) {
  if (!b) return;
  if (capture.bytes) b->bufferSubData(capture.offset, capture.size, capture.bytes.get());
  clearMapping(*b);
}

// The same bytes into the element-buffer list's copy of the buffer, which indexed client-array
// draws read, when the copy holds that range.
void unmapListCopy(GLuint buffer, const Es2Rec::SMappedBytes& capture) {
  CBufferObjectList::SNode* node = Es1::BufferList.GetBufferObject(buffer);
  if (!node || !node->data || !capture.bytes) return;
  if (static_cast<uint64_t>(capture.offset) + static_cast<uint64_t>(capture.size) > node->size) return;
  std::memcpy(node->data + capture.offset, capture.bytes.get(), static_cast<size_t>(capture.size));
}

void mapTracked(CFrame& frame, GLenum target, GLenum access) {
  if (!frame.updating()) return;
  auto mark = [access](BufferDefinition* b) {
    if (!b) return;
    b->mapped = true;
    b->mapAccess = access;
  };
  // OpenGL ES 1 contexts keep the mapping in their own buffer records, which their snapshot maps
  // again.
  ExtRec::trackByApi(
      frame.api(), [&](CFFContextState& s) { mark(es1BoundBuffer(s, target)); },
      [&](CEs2ContextState& s) { mark(Es2Rec::boundBufferShadow(s, target)); });
}

// --- vertex array objects ----------------------------------------------------------------------

void vertexArraysCreated(CFrame& frame, GLsizei n, const GLuint* arrays) {
  if (!frame.updating() || !arrays) return;
  ExtRec::trackByApi(
      frame.api(),
      [&](CFFContextState& s) {
        for (GLsizei i = 0; i < n; ++i) s.m_vertexArrays[static_cast<int32_t>(arrays[i])].name = arrays[i];
      },
      [&](CEs2ContextState& s) {
        for (GLsizei i = 0; i < n; ++i) s.addVertexArray(arrays[i], true);
      });
}

// Vertex array 0 holds the default state and is never removed.
void vertexArraysDeleted(CFrame& frame, GLsizei n, const GLuint* arrays) {
  if (!frame.updating() || !arrays) return;
  ExtRec::trackByApi(
      frame.api(),
      [&](CFFContextState& s) {
        for (GLsizei i = 0; i < n; ++i)
          if (arrays[i] != 0) s.m_vertexArrays.erase(static_cast<int32_t>(arrays[i]));
      },
      [&](CEs2ContextState& s) {
        for (GLsizei i = 0; i < n; ++i)
          if (arrays[i] != 0) s.vertexArrays.erase(arrays[i]);
      });
}

// --- EGL-image textures ------------------------------------------------------------------------

void setImage(std::map<uint32_t, void*>& images, uint32_t texture, void* image) {
  if (image)
    images[texture] = image;
  else
    images.erase(texture);
}

void imageTexture(CFrame& frame, GLenum target, void* image) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (!frame.stepReached() || frame.error() != 0 || !(config.updateRenderState || config.recordData)) return;
  ExtRec::trackByApi(
      frame.api(),
      [&](CFFContextState& s) {
        // The tracker's 2D binding on its active unit; other targets are keyed 0.
        uint32_t texture = 0;
        const uint32_t unit = s.m_activeTexture - GL_TEXTURE0;
        if (target == GL_TEXTURE_2D && unit < CFFContextState::kMaxTextureUnits) texture = s.m_boundTexture2D[unit];
        setImage(s.m_textureEglImages, texture, image);
      },
      [&](CEs2ContextState& s) { setImage(s.eglImageTextures, s.getBoundTexture(target), image); });
}

// --- framebuffer-related records of OpenGL ES 2+ contexts --------------------------------------

// Size and format of the tracked renderbuffer binding's record; the sample count is not kept.
void storage(CFrame& frame, GLenum internalformat, GLsizei width, GLsizei height) {
  if (!frame.updating()) return;
  ExtRec::trackEs2([&](CEs2ContextState& s) {
    RBODefinition& r = s.renderbuffers[s.boundRenderbuffer];
    r.width = width;
    r.height = height;
    r.internalFormat = internalformat;
  });
}

// The attachment record an attachment argument names, the colour array grown to hold it; null
// for depth-stencil and anything else.
FBOAttachmentDefinition* attachmentOf(FBODefinition& f, GLenum attachment) {
  if (attachment == GL_DEPTH_ATTACHMENT) return &f.depthAttachment;
  if (attachment == GL_STENCIL_ATTACHMENT) return &f.stencilAttachment;
  if (attachment < GL_COLOR_ATTACHMENT0 || attachment > GL_COLOR_ATTACHMENT15) return nullptr;
  const unsigned i = attachment - GL_COLOR_ATTACHMENT0;
  if (f.colourAttachmentCount < i + 1) f.updateNumberOfColourAttachments(i + 1);
  return f.colourAttachments ? &f.colourAttachments[i] : nullptr;
}

// A face other than GL_TEXTURE_2D is kept; with GL_TEXTURE_2D the old face stays.
void attachTexture(CFrame& frame, GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  if (!frame.updating()) return;
  ExtRec::trackEs2([&](CEs2ContextState& s) {
    FBOAttachmentDefinition* a = attachmentOf(s.framebuffers[s.getBoundFramebuffer(target)], attachment);
    if (!a) return;
    a->type = GL_TEXTURE;
    a->name = texture;
    a->level = level;
    if (textarget != GL_TEXTURE_2D) a->textureTarget = textarget;
  });
}

// The list is kept after every call whose error was read, whatever the render-state setting
// and the driver's answer, for the framebuffer the driver reports bound.
void drawBuffers(CFrame& frame, GLsizei n, const GLenum* bufs) {
  if (!frame.stepReached() || n < 0 || !bufs) return;
  GLint bound = 0;
  PPHost()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  if (bound <= 0) return;
  ExtRec::trackEs2(
      [&](CEs2ContextState& s) { s.framebuffers[static_cast<uint32_t>(bound)].setDrawBuffers(n, bufs); });
}

}  // namespace

// --- GL_OES_mapbuffer --------------------------------------------------------------------------

MOX_EXT_TRACKING_RECORDER(glMapBufferOES, ([&](CFrame& f) { mapTracked(f, target, access); }), target, access)
MOX_EXT_RECORDER(glGetBufferPointervOES, target, pname, cnt(params, onSuccess(1), 8))

// The capture is taken while saving (for the record) and while the shadows follow mapped writes
// (render state and data tracked), so writes made before the frame window reach the shadow too.
GLboolean Ext::_glUnmapBufferOES(GLenum target) {
  ExtRec::Arguments<GLenum> arguments(target);
  CFrame frame(ExtRows::glUnmapBufferOES, arguments.vector());
  if (!frame.begin()) return GL_FALSE;
  const CTraceConfig::SFunctionConfig& config = frame.config();
  const bool capturing = frame.tracking() && (config.saving || (config.updateRenderState && config.recordData));
  Es2Rec::SMappedBytes capture;
  GLboolean result = GL_FALSE;
  frame.callHost(
      [&] {
        if (capturing) capture = captureMapping(frame.api(), target);
        result = ExtHost()->glUnmapBufferOES(target);
      },
      &result);
  if (frame.refused()) return GL_FALSE;
  if (frame.stepReached() && frame.error() == 0 && config.recordData &&
      (config.updateRenderState || target == GL_ELEMENT_ARRAY_BUFFER)) {
    ExtRec::trackByApi(
        frame.api(),
        [&](CFFContextState& s) {
          const GLuint buffer = Es1Rec::boundBuffer(target);
          unmapShadow(s.m_resources ? &s.m_resources->buffers[buffer] : nullptr, capture);
          unmapListCopy(buffer, capture);
        },
        [&](CEs2ContextState& s) { unmapShadow(Es2Rec::boundBufferShadow(s, target), capture); });
  }
  if (frame.saving()) {
    ExtRec::CGlRecord record(ExtRows::glUnmapBufferOES.id, frame.error());
    record << result << target;
    Es2Rec::writeDataReference(record, capture.bytes.get(), static_cast<uint64_t>(capture.size), 1, false);
  }
  return result;
}

// --- GL_OES_vertex_array_object ----------------------------------------------------------------

MOX_EXT_TRACKING_RECORDER(glGenVertexArraysOES, ([&](CFrame& f) { vertexArraysCreated(f, n, arrays); }), n,
                          names(arrays, n))
MOX_EXT_TRACKING_RECORDER(glDeleteVertexArraysOES, ([&](CFrame& f) { vertexArraysDeleted(f, n, arrays); }), n,
                          names(arrays, n))
// The binding decides which vertex array the pointer calls that follow describe: in OpenGL ES 1
// the record the client-array calls and the snapshot use, kept with the render state; in OpenGL
// ES 2+ kept whenever the pointer calls are (data recorded or the render state tracked), as
// glBindVertexArray.
MOX_EXT_TRACKING_RECORDER(glBindVertexArrayOES, ([&](CFrame& f) {
                            if (f.api() == 1) {
                              if (!f.updating()) return;
                              ExtRec::trackEs1([&](CFFContextState& s) {
                                s.m_vertexArrayBinding = static_cast<int32_t>(array);
                              });
                              return;
                            }
                            const CTraceConfig::SFunctionConfig& config = f.config();
                            if (!f.stepReached() || f.error() != 0) return;
                            if (!config.recordData && !config.updateRenderState) return;
                            if (f.api() >= 2)
                              ExtRec::trackEs2([&](CEs2ContextState& s) { s.currentVertexArray = array; });
                          }),
                          array)

// --- GL_OES_EGL_image --------------------------------------------------------------------------

MOX_EXT_TRACKING_RECORDER(glEGLImageTargetTexture2DOES, ([&](CFrame& f) { imageTexture(f, target, image); }),
                          target, image)

// --- GL_EXT_occlusion_query_boolean ------------------------------------------------------------

MOX_EXT_TRACKING_RECORDER(glGenQueriesEXT, ([&](CFrame& f) {
                            if (f.updating() && ids)
                              ExtRec::trackEs2([&](CEs2ContextState& s) {
                                for (GLsizei i = 0; i < n; ++i) s.addQuery(ids[i], true);
                              });
                          }),
                          n, names(ids, n))
// A deleted query stays the active one of its target until the end call.
MOX_EXT_TRACKING_RECORDER(glDeleteQueriesEXT, ([&](CFrame& f) {
                            if (f.updating() && ids)
                              ExtRec::trackEs2([&](CEs2ContextState& s) {
                                for (GLsizei i = 0; i < n; ++i) s.deleteQuery(ids[i]);
                              });
                          }),
                          n, names(ids, n))
MOX_EXT_TRACKING_RECORDER(glBeginQueryEXT, ([&](CFrame& f) {
                            if (f.updating()) ExtRec::trackEs2([&](CEs2ContextState& s) { s.beginQuery(target, id); });
                          }),
                          target, id)
MOX_EXT_TRACKING_RECORDER(glEndQueryEXT, ([&](CFrame& f) {
                            if (f.updating()) ExtRec::trackEs2([&](CEs2ContextState& s) { s.endQuery(target); });
                          }),
                          target)

// --- multisampled storage and render-to-texture, draw buffers ----------------------------------

MOX_EXT_TRACKING_RECORDER(glRenderbufferStorageMultisampleEXT,
                          ([&](CFrame& f) { storage(f, internalformat, width, height); }), target, samples,
                          internalformat, width, height)
MOX_EXT_TRACKING_RECORDER(glRenderbufferStorageMultisampleQEL,
                          ([&](CFrame& f) { storage(f, internalformat, width, height); }), target, samples,
                          internalformat, width, height)
MOX_EXT_TRACKING_RECORDER(glRenderbufferStorageMultisampleAPPLE,
                          ([&](CFrame& f) { storage(f, internalformat, width, height); }), target, samples,
                          internalformat, width, height)
MOX_EXT_TRACKING_RECORDER(glRenderbufferStorageMultisampleANGLE,
                          ([&](CFrame& f) { storage(f, internalformat, width, height); }), target, samples,
                          internalformat, width, height)
MOX_EXT_TRACKING_RECORDER(glFramebufferTexture2DMultisampleQEL,
                          ([&](CFrame& f) { attachTexture(f, target, attachment, textarget, texture, level); }),
                          target, attachment, textarget, texture, level, samples)
MOX_EXT_TRACKING_RECORDER(glDrawBuffersEXT, ([&](CFrame& f) { drawBuffers(f, n, bufs); }), n, cnt(bufs, n, 4))
