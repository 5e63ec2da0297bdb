// Recorders of the OpenGL ES 1 object extensions: GL_OES_framebuffer_object, the fixed-point
// texture parameters, GL_OES_matrix_palette and GL_OES_query_matrix. Their tracking steps keep
// what the OpenGL ES 1 snapshot replays: renderbuffer and framebuffer records with their storage,
// attachments and binding, the level-0 texture parameters, and the matrix-index and weight arrays
// of the bound vertex-array record; the palette pointers also go to the client-array handler the
// draw-time capture reads.

#include "trace/core/ThreadBlock.h"
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Record.h"
#include "trace/gles1/Es1Track.h"

using ExtRec::CFrame;
using ExtRec::cnt;
using ExtRec::names;
using ExtRec::onSuccess;
using FB = CFFContextState::FramebufferDefinition;

namespace {

// --- renderbuffer and framebuffer records ------------------------------------------------------

// The record of a name made present, carrying that name. Name 0 has none.
template <class Map>
void present(Map& records, GLuint name) {
  if (name != 0) records[name].name = name;
}

template <class Map>
void presentAll(Map& records, GLsizei n, const GLuint* list) {
  for (GLsizei i = 0; list && i < n; ++i) records[list[i]].name = list[i];
}

template <class Map>
void removeAll(Map& records, GLsizei n, const GLuint* list) {
  for (GLsizei i = 0; list && i < n; ++i) records.erase(list[i]);
}

// The framebuffer the driver reports bound, with its record (made present when missing); null
// for the default framebuffer.
FB* boundFramebuffer(CFFContextState& s) {
  const GLuint f = static_cast<GLuint>(Es1Rec::driverInteger(GL_FRAMEBUFFER_BINDING_OES));
  if (f == 0) return nullptr;
  FB& record = s.m_framebuffers[f];
  record.name = f;
  return &record;
}

// The colour, depth or stencil point of an attachment argument; false for any other.
bool attachmentPoint(FB& f, GLenum attachment, uint32_t*& name, uint32_t*& type, uint32_t*& level) {
  switch (attachment) {
    case GL_COLOR_ATTACHMENT0_OES:
      name = &f.colourName, type = &f.colourType, level = &f.colourLevel;
      return true;
    case GL_DEPTH_ATTACHMENT_OES:
      name = &f.depthName, type = &f.depthType, level = &f.depthLevel;
      return true;
    case GL_STENCIL_ATTACHMENT_OES:
      name = &f.stencilName, type = &f.stencilType, level = &f.stencilLevel;
      return true;
    default:
      return false;
  }
}

// An attachment of the bound framebuffer, in OpenGL ES 1 contexts.
void attach(CFrame& frame, GLenum attachment, GLuint object, GLenum type, GLint level) {
  if (!frame.updating() || frame.api() != 1) return;
  ExtRec::trackEs1([&](CFFContextState& s) {
    FB* f = boundFramebuffer(s);
    uint32_t *name = nullptr, *objectType = nullptr, *objectLevel = nullptr;
    if (!f || !attachmentPoint(*f, attachment, name, objectType, objectLevel)) return;
    *name = object;
    *objectType = type;
    *objectLevel = static_cast<uint32_t>(level);
  });
}

// --- matrix palette ----------------------------------------------------------------------------

// A palette pointer, as the core pointer calls keep theirs: with recordData the handler's slot
// (for the draw-time capture), and while the render state is tracked in OpenGL ES 1 contexts the
// array of the bound vertex-array record (for the snapshot).
void palettePointer(CFrame& frame, GLenum array, CFFContextState::ClientArray CFFContextState::vaoDefinition::*field,
                    GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (!frame.stepReached() || frame.error() != 0 || !frame.config().recordData) return;
  GLint buffer = 0;
  {
    CThreadBlock lock;
    if (CVertexAttribsHandler::SAttrib* a = Es1::VAHandler.GetVertAttribs(Es1::VAHandler.GetOGLESAttribNumber(array))) {
      a->size = static_cast<uint32_t>(size);
      a->type = type;
      a->stride = static_cast<uint32_t>(stride);
      a->pointer = pointer;
      Es1Host()->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
      a->buffer = static_cast<uint32_t>(buffer);
    }
  }
  if (!frame.updating() || frame.api() != 1) return;
  ExtRec::trackEs1([&](CFFContextState& s) {
    Es1Host()->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    s.m_vertexArrays[s.m_vertexArrayBinding].*field =
        CFFContextState::ClientArray{static_cast<uint32_t>(buffer), size, type, stride, pointer};
  });
}

// --- texture parameters ------------------------------------------------------------------------

void textureParameter(GLenum pname, const int32_t* values, bool vectorForm) {
  if (!values) return;
  ExtRec::trackEs1([&](CFFContextState& s) { Es1Rec::setTextureParameter(s, pname, values, vectorForm); });
}

}  // namespace

// --- GL_OES_framebuffer_object -----------------------------------------------------------------

MOX_EXT_RECORDER(glGetRenderbufferParameterivOES, target, pname, cnt(params, onSuccess(1), 4))
MOX_EXT_RECORDER(glGetFramebufferAttachmentParameterivOES, target, attachment, pname, cnt(params, onSuccess(1), 4))

MOX_EXT_TRACKING_RECORDER(glBindRenderbufferOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) { present(s.m_renderbuffers, renderbuffer); });
                          }),
                          target, renderbuffer)
MOX_EXT_TRACKING_RECORDER(glGenRenderbuffersOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) { presentAll(s.m_renderbuffers, n, renderbuffers); });
                          }),
                          n, names(renderbuffers, n))
MOX_EXT_TRACKING_RECORDER(glDeleteRenderbuffersOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) { removeAll(s.m_renderbuffers, n, renderbuffers); });
                          }),
                          n, names(renderbuffers, n))
// The bind also keeps the binding the snapshot restores at its end.
MOX_EXT_TRACKING_RECORDER(glBindFramebufferOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) {
                                present(s.m_framebuffers, framebuffer);
                                s.m_framebufferBinding = framebuffer;
                              });
                          }),
                          target, framebuffer)
MOX_EXT_TRACKING_RECORDER(glGenFramebuffersOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) { presentAll(s.m_framebuffers, n, framebuffers); });
                          }),
                          n, names(framebuffers, n))
MOX_EXT_TRACKING_RECORDER(glDeleteFramebuffersOES, ([&](CFrame& f) {
                            if (f.updating())
                              ExtRec::trackEs1([&](CFFContextState& s) { removeAll(s.m_framebuffers, n, framebuffers); });
                          }),
                          n, names(framebuffers, n))

// Storage and attachments go into the records of what the driver reports bound, in OpenGL ES 1
// contexts: the snapshot replays them from there.
MOX_EXT_TRACKING_RECORDER(glRenderbufferStorageOES, ([&](CFrame& f) {
                            if (!f.updating() || f.api() != 1) return;
                            ExtRec::trackEs1([&](CFFContextState& s) {
                              const GLuint r = static_cast<GLuint>(Es1Rec::driverInteger(GL_RENDERBUFFER_BINDING_OES));
                              CFFContextState::RenderbufferDefinition& record = s.m_renderbuffers[r];
                              record.name = r;
                              record.width = width;
                              record.height = height;
                              record.internalFormat = internalformat;
                            });
                          }),
                          target, internalformat, width, height)
MOX_EXT_TRACKING_RECORDER(glFramebufferTexture2DOES,
                          ([&](CFrame& f) { attach(f, attachment, texture, GL_TEXTURE, level); }), target,
                          attachment, textarget, texture, level)
MOX_EXT_TRACKING_RECORDER(glFramebufferRenderbufferOES,
                          ([&](CFrame& f) { attach(f, attachment, renderbuffer, GL_RENDERBUFFER_OES, 0); }), target,
                          attachment, renderbuffertarget, renderbuffer)

// The mark is kept whatever the driver answered.
MOX_EXT_TRACKING_RECORDER(glGenerateMipmapOES, ([&](CFrame& f) {
                            if (!f.stepReached() || !f.config().updateRenderState) return;
                            static const int32_t kOn = 1;
                            textureParameter(GL_GENERATE_MIPMAP, &kOn, false);
                          }),
                          target)

// --- GL_OES_fixed_point texture parameters -----------------------------------------------------

// The value is stored as passed, not converted from 16.16.
MOX_EXT_TRACKING_RECORDER(glTexParameterxOES, ([&](CFrame& f) {
                            if (f.updating()) textureParameter(pname, &param, false);
                          }),
                          target, pname, param)
// Tracked whatever the driver answered.
MOX_EXT_TRACKING_RECORDER(glTexParameterxvOES, ([&](CFrame& f) {
                            if (f.stepReached() && f.config().updateRenderState) textureParameter(pname, params, true);
                          }),
                          target, pname, cnt(params, GlTexParamSize(static_cast<int>(pname)), 4))

// --- GL_OES_matrix_palette and GL_OES_query_matrix ---------------------------------------------

// The current palette matrix, and the palette matrix loaded from the tracked modelview.
MOX_EXT_TRACKING_RECORDER(glCurrentPaletteMatrixOES, ([&](CFrame& f) {
                            if (f.updating() && f.api() == 1)
                              ExtRec::trackEs1([&](CFFContextState& s) {
                                Es1Track::setCurrentPaletteMatrix(s, matrixpaletteindex);
                              });
                          }),
                          matrixpaletteindex)
#define MOX_EXT_PALETTE_FROM_MODELVIEW_ROW(RET, NAME, PARAMS, ARGS, ...)                                      \
  MOX_EXT_RECORDER_ROW(RET, NAME, PARAMS, ARGS, ([&](CFrame& f) {                                            \
                         if (f.updating() && f.api() == 1) ExtRec::trackEs1(Es1Track::loadPaletteFromModelView); \
                       }), )
MOX_EXT_SIG_glLoadPaletteFromModelViewMatrixOES(MOX_EXT_PALETTE_FROM_MODELVIEW_ROW, )

MOX_EXT_TRACKING_RECORDER(glMatrixIndexPointerOES, ([&](CFrame& f) {
                            palettePointer(f, GL_MATRIX_INDEX_ARRAY_OES,
                                           &CFFContextState::vaoDefinition::matrixIndexArray, size, type, stride,
                                           pointer);
                          }),
                          size, type, stride, pointer)
MOX_EXT_TRACKING_RECORDER(glWeightPointerOES, ([&](CFrame& f) {
                            palettePointer(f, GL_WEIGHT_ARRAY_OES, &CFFContextState::vaoDefinition::weightArray, size,
                                           type, stride, pointer);
                          }),
                          size, type, stride, pointer)
// One 16-value matrix in each block after a successful call.
MOX_EXT_RECORDER(glQueryMatrixxOES, cnt(mantissa, onSuccess(1), 64), cnt(exponent, onSuccess(1), 64))
