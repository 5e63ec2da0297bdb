// Recorders of the OpenGL ES 2.0 framebuffer-object, renderbuffer and generic vertex-attribute
// calls. Their shadows belong to the current context: framebuffer attachments, renderbuffer
// storage, and per attribute of the bound vertex array its enabled flag and current value.
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EGate;

// Turns an attachment enum into the slot of the shadow framebuffer that describes it. Depth,
// stencil and the combined depth-stencil point have their own members, so attaching to
// GL_DEPTH_STENCIL_ATTACHMENT leaves the two single points untouched here. An enum that is none of
// these and no colour attachment gives null, and both attach helpers below then leave the shadow
// as it was.
FBOAttachmentDefinition* Es2Rec::attachmentPoint(FBODefinition& framebuffer, GLenum attachment) {
  switch (attachment) {
    case GL_DEPTH_ATTACHMENT:
      return &framebuffer.depthAttachment;
    case GL_STENCIL_ATTACHMENT:
      return &framebuffer.stencilAttachment;
    case GL_DEPTH_STENCIL_ATTACHMENT:
      return &framebuffer.depthStencilAttachment;
    default:
      break;
  }
  // The sixteen colour enums are consecutive, so the range test must come before the subtraction:
  // a smaller enum would wrap to a huge unsigned index. GL_COLOR_ATTACHMENT0 + 3, for instance,
  // gives i = 3 and asks for 4 slots, since the argument is a count and not an index.
  if (attachment < GL_COLOR_ATTACHMENT0 || attachment > GL_COLOR_ATTACHMENT15) return nullptr;
  const unsigned i = attachment - GL_COLOR_ATTACHMENT0;
  framebuffer.updateNumberOfColourAttachments(i + 1);
  // The count and the array are read again after the request to grow, because only they tell
  // whether slot i can be indexed.
  if (framebuffer.colourAttachmentCount <= i || !framebuffer.colourAttachments) return nullptr;
  return &framebuffer.colourAttachments[i];
}

namespace {

// An attachment call rewrites the whole attachment point, so that a face target or layer of an
// earlier attachment is not replayed with the new object. A texture image attached for colour
// may be drawn into from now on.
void attachTexture(CEs2ContextState& s, GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                   GLint level) {
  // The call names a target, not a framebuffer, so the shadow of the framebuffer binding decides
  // which definition is changed and has to be up to date by now.
  FBOAttachmentDefinition* point = Es2Rec::attachmentPoint(s.framebuffers[s.getBoundFramebuffer(target)], attachment);
  if (!point) return;
  point->type = GL_TEXTURE;
  point->name = texture;
  point->level = level;
  // A plain 2D image is stored as 0, while a cube map face keeps its enum, so
  // GL_TEXTURE_CUBE_MAP_POSITIVE_X stays as passed. Code reading the slot has to take 0 as
  // GL_TEXTURE_2D when the type is GL_TEXTURE.
  point->textureTarget = textarget == GL_TEXTURE_2D ? 0 : textarget;
  point->layer = 0;
  // Reached only for an attachment enum that has a slot. It gets the original textarget, not the 0
  // stored above for a 2D image.
  s.markAttachedRendered(attachment, texture, textarget, level);
}

// Renderbuffer counterpart of attachTexture. The recorder does not hand over renderbuffertarget,
// as GL_RENDERBUFFER is the one value OpenGL ES accepts there. The fields that only a texture
// image needs are set to 0.
void attachRenderbuffer(CEs2ContextState& s, GLenum target, GLenum attachment, GLuint renderbuffer) {
  FBOAttachmentDefinition* point = Es2Rec::attachmentPoint(s.framebuffers[s.getBoundFramebuffer(target)], attachment);
  if (!point) return;
  point->type = GL_RENDERBUFFER;
  point->name = renderbuffer;
  point->level = 0;
  point->textureTarget = 0;
  point->layer = 0;
}

// Storage belongs to the renderbuffer bound at the time of the call, which is why no name is
// passed in and the entry is found through boundRenderbuffer.
void setRenderbufferStorage(CEs2ContextState& s, GLenum internalformat, GLsizei width, GLsizei height) {
  RBODefinition& renderbuffer = s.renderbuffers[s.boundRenderbuffer];
  renderbuffer.width = width;
  renderbuffer.height = height;
  renderbuffer.internalFormat = internalformat;
}

// Serves the one to four component calls with a single body: the pack becomes an array and its
// size the component count. glVertexAttrib2f(index, 5, 6) passes {5, 6} with count 2, so
// setCurrentValue must not read past the count.
template <class... Fs>
void setCurrentFloats(CEs2ContextState& s, GLuint index, Fs... components) {
  const GLfloat values[] = {components...};
  Es2Rec::setCurrentValue(s, index, sizeof...(Fs), values, GL_FLOAT);
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES2_FRAMEBUFFER_RECORDERS(X)                                                                          \
  X(void, glFramebufferTexture2D, kRenderState,                                                                   \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                            \
    (target, attachment, textarget, texture, level), attachTexture(s, target, attachment, textarget, texture, level)) \
  X(void, glFramebufferRenderbuffer, kRenderState,                                                                \
    (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                           \
    (target, attachment, renderbuffertarget, renderbuffer), attachRenderbuffer(s, target, attachment, renderbuffer)) \
  X(void, glRenderbufferStorage, kRenderState, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), \
    (target, internalformat, width, height), setRenderbufferStorage(s, internalformat, width, height))              \
  X(void, glEnableVertexAttribArray, kRecordData, (GLuint index), (index),                                        \
    Es2Rec::currentAttribute(s, index).enabled = true)                                                            \
  X(void, glDisableVertexAttribArray, kRecordData, (GLuint index), (index),                                       \
    Es2Rec::currentAttribute(s, index).enabled = false)                                                           \
  X(void, glVertexAttrib1f, kRenderState, (GLuint index, GLfloat x), (index, x), setCurrentFloats(s, index, x))    \
  X(void, glVertexAttrib2f, kRenderState, (GLuint index, GLfloat x, GLfloat y), (index, x, y),                    \
    setCurrentFloats(s, index, x, y))                                                                             \
  X(void, glVertexAttrib3f, kRenderState, (GLuint index, GLfloat x, GLfloat y, GLfloat z), (index, x, y, z),      \
    setCurrentFloats(s, index, x, y, z))                                                                          \
  X(void, glVertexAttrib4f, kRenderState, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w),             \
    (index, x, y, z, w), setCurrentFloats(s, index, x, y, z, w))

// Expands each row above into a recorder. The last column is pasted in as code and uses the name
// s, so the recorder macro has to provide the context state under that name. The two enable rows
// are gated by kRecordData and the others by kRenderState, so the shadows can be switched
// separately.
MOX_ES2_FRAMEBUFFER_RECORDERS(MOX_ES2_SCALAR_RECORDER)

// Component count and name of the vector forms.
#define MOX_ES2_ATTRIB_VECTOR_RECORDER(N, NAME)                                                            \
  void Es2::_##NAME(GLuint index, const GLfloat* v) {                                                      \
    Es2Rec::recordAttribVector<Es2Rec::EApi::Es2, N>(                                                      \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME(index, v); }, GL_FLOAT, index, v);                     \
  }
MOX_ES2_ATTRIB_VECTOR_RECORDER(1, glVertexAttrib1fv)
MOX_ES2_ATTRIB_VECTOR_RECORDER(2, glVertexAttrib2fv)
MOX_ES2_ATTRIB_VECTOR_RECORDER(3, glVertexAttrib3fv)
MOX_ES2_ATTRIB_VECTOR_RECORDER(4, glVertexAttrib4fv)

void Es2::_glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  // The shadow lambda deals with one generated name at a time. Assigning through the index creates
  // the entry, so the framebuffer is known to the shadow before anything is attached to it.
  Es2Rec::recordNameList(
      Es2Rec::CallId::glGenFramebuffers, EGate::kRenderState, [&] { PPHost()->glGenFramebuffers(n, framebuffers); },
      [](CEs2ContextState& s, GLuint name) { s.framebuffers[name].name = name; }, n, framebuffers);
}

void Es2::_glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  // The entry starts with its name alone; size and format follow in setRenderbufferStorage once
  // the renderbuffer is bound and given storage.
  Es2Rec::recordNameList(
      Es2Rec::CallId::glGenRenderbuffers, EGate::kRenderState,
      [&] { PPHost()->glGenRenderbuffers(n, renderbuffers); },
      [](CEs2ContextState& s, GLuint name) { s.renderbuffers[name].name = name; }, n, renderbuffers);
}
