// Recorders of the OpenGL ES 2.0 state calls and the other calls whose record is their scalar
// arguments, one table row each; below the table the recorders with rules of their own (name
// lists, framebuffer and renderbuffer deletion, compressed sub-images, shader binaries).
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EGate;

namespace {

// The faces a separate stencil call names; any other value selects none.
bool selectsFront(GLenum face) { return face == GL_FRONT || face == GL_FRONT_AND_BACK; }
bool selectsBack(GLenum face) { return face == GL_BACK || face == GL_FRONT_AND_BACK; }

// The two face tests are separate ifs, not an if/else, because GL_FRONT_AND_BACK passes both. That
// lets glStencilFunc share this helper with glStencilFuncSeparate: it passes that value and all
// six fields change, while a call with GL_BACK leaves the front reference, function and mask as
// the last call set them.
void setStencilFunc(CEs2ContextState& s, GLenum face, GLenum func, GLint ref, GLuint mask) {
  if (selectsFront(face)) {
    s.stencilFuncFront = func;
    s.stencilRefFront = ref;
    s.stencilValueMaskFront = mask;
  }
  if (selectsBack(face)) {
    s.stencilFuncBack = func;
    s.stencilRefBack = ref;
    s.stencilValueMaskBack = mask;
  }
}

// This mask limits which stencil bits are written and is kept apart from the value mask of
// setStencilFunc, which applies to the comparison. After glStencilMask(0xFF) and then
// glStencilMaskSeparate(GL_BACK, 0), the front mask is still 0xFF and the back mask is 0.
void setStencilWriteMask(CEs2ContextState& s, GLenum face, GLuint mask) {
  if (selectsFront(face)) s.stencilWriteMaskFront = mask;
  if (selectsBack(face)) s.stencilWriteMaskBack = mask;
}

// The three operations keep the order of the GL call: stencil test failed, depth test failed, both
// passed. All are GLenum, so the compiler would not notice a swap. glStencilOp(GL_KEEP, GL_KEEP,
// GL_REPLACE) stores GL_REPLACE in the depth-pass field of both faces and GL_KEEP in the other
// four.
void setStencilOp(CEs2ContextState& s, GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
  if (selectsFront(face)) {
    s.stencilFailFront = sfail;
    s.stencilDepthFailFront = dpfail;
    s.stencilDepthPassFront = dppass;
  }
  if (selectsBack(face)) {
    s.stencilFailBack = sfail;
    s.stencilDepthFailBack = dpfail;
    s.stencilDepthPassBack = dppass;
  }
}

// Taking the array by reference with its length makes a field of any other size a compile error.
// Elements 2 and 3 are extents, not the far corner: glViewport(10, 20, 640, 480) is kept as {10,
// 20, 640, 480}, not with 650 and 500.
void setRect(int32_t (&rect)[4], GLint x, GLint y, GLsizei width, GLsizei height) {
  rect[0] = x;
  rect[1] = y;
  rect[2] = width;
  rect[3] = height;
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
// glClearColor, the first recorder of this kind, is written with the recorder frame.
#define MOX_ES2_STATE_RECORDERS(X)                                                                                 \
  X(void, glActiveTexture, kRenderState, (GLenum texture), (texture), s.setActiveTexture(texture))                 \
  X(void, glBindBuffer, kRecordData, (GLenum target, GLuint buffer), (target, buffer),                              \
    s.getBoundBuffer(target) = buffer)                                                                             \
  X(void, glBindFramebuffer, kRenderState, (GLenum target, GLuint framebuffer), (target, framebuffer),              \
    s.bindFramebuffer(target, framebuffer))                                                                        \
  X(void, glBindRenderbuffer, kRenderState, (GLenum target, GLuint renderbuffer), (target, renderbuffer),           \
    s.bindRenderbuffer(target, renderbuffer))                                                                      \
  X(void, glBindTexture, kEither, (GLenum target, GLuint texture), (target, texture), s.bindTexture(target, texture)) \
  X(void, glBlendColor, kRenderState, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha),                    \
    (red, green, blue, alpha), s.setBlendColour(red, green, blue, alpha))                                          \
  X(void, glBlendEquation, kRenderState, (GLenum mode), (mode), s.setBlendEquation(mode))                           \
  X(void, glBlendEquationSeparate, kRenderState, (GLenum modeRGB, GLenum modeAlpha), (modeRGB, modeAlpha),          \
    s.setBlendEquationSeparate(modeRGB, modeAlpha))                                                                \
  X(void, glBlendFunc, kRenderState, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor),                          \
    s.setBlendFunction(sfactor, dfactor))                                                                          \
  X(void, glBlendFuncSeparate, kRenderState,                                                                       \
    (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha),                              \
    (sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha),                                                          \
    s.setBlendFunctionSeparate(sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha))                                \
  X(void, glClearDepthf, kRenderState, (GLfloat d), (d), s.setClearDepth(d))                                        \
  X(void, glClearStencil, kRenderState, (GLint s_), (s_), s.setClearStencil(s_))                                    \
  X(void, glColorMask, kRenderState, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),             \
    (red, green, blue, alpha), s.setColourMask(red, green, blue, alpha))                                           \
  X(void, glCullFace, kRenderState, (GLenum mode), (mode), s.setCullFace(mode))                                     \
  X(void, glDepthFunc, kRenderState, (GLenum func), (func), s.setDepthFunction(func))                               \
  X(void, glDepthMask, kRenderState, (GLboolean flag), (flag), s.setDepthMask(flag))                                \
  X(void, glDepthRangef, kRenderState, (GLfloat n, GLfloat f), (n, f), s.setDepthRange(n, f))                       \
  X(void, glDisable, kRenderState, (GLenum cap), (cap), s.setCapability(cap, false))                                \
  X(void, glEnable, kRenderState, (GLenum cap), (cap), s.setCapability(cap, true))                                  \
  X(void, glFrontFace, kRenderState, (GLenum mode), (mode), s.setFrontFace(mode))                                   \
  X(void, glHint, kRenderState, (GLenum target, GLenum mode), (target, mode), s.setHint(target, mode))              \
  X(void, glPixelStorei, kRenderState, (GLenum pname, GLint param), (pname, param),                                 \
    s.setPixelStoreParameter(pname, param))                                                                        \
  X(void, glVertexAttribPointer, kRecordData,                                                                      \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),             \
    (index, size, type, normalized, stride, pointer),                                                              \
    s.setVertexAttribPointer(index, size, type, normalized, stride, pointer))                                      \
  X(void, glPolygonOffset, kRenderState, (GLfloat factor, GLfloat units), (factor, units),                          \
    s.polygonOffsetFactor = factor; s.polygonOffsetUnits = units)                                                  \
  X(void, glSampleCoverage, kRenderState, (GLfloat value, GLboolean invert), (value, invert),                       \
    s.sampleCoverageValue = value; s.sampleCoverageInvert = invert != GL_FALSE)                                    \
  X(void, glScissor, kRenderState, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height),         \
    setRect(s.scissorBox, x, y, width, height))                                                                    \
  X(void, glViewport, kRenderState, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height),        \
    setRect(s.viewport, x, y, width, height))                                                                      \
  X(void, glStencilFunc, kRenderState, (GLenum func, GLint ref, GLuint mask), (func, ref, mask),                    \
    setStencilFunc(s, GL_FRONT_AND_BACK, func, ref, mask))                                                         \
  X(void, glStencilFuncSeparate, kRenderState, (GLenum face, GLenum func, GLint ref, GLuint mask),                  \
    (face, func, ref, mask), setStencilFunc(s, face, func, ref, mask))                                             \
  X(void, glStencilMask, kRenderState, (GLuint mask), (mask), setStencilWriteMask(s, GL_FRONT_AND_BACK, mask))      \
  X(void, glStencilMaskSeparate, kRenderState, (GLenum face, GLuint mask), (face, mask),                            \
    setStencilWriteMask(s, face, mask))                                                                            \
  X(void, glStencilOp, kRenderState, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass),               \
    setStencilOp(s, GL_FRONT_AND_BACK, fail, zfail, zpass))                                                        \
  X(void, glStencilOpSeparate, kRenderState, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass),             \
    (face, sfail, dpfail, dppass), setStencilOp(s, face, sfail, dpfail, dppass))                                   \
  X(GLenum, glCheckFramebufferStatus, kNone, (GLenum target), (target), )                                          \
  X(void, glClear, kNone, (GLbitfield mask), (mask), )                                                             \
  X(GLboolean, glIsBuffer, kNone, (GLuint buffer), (buffer), )                                                     \
  X(GLboolean, glIsEnabled, kNone, (GLenum cap), (cap), )                                                          \
  X(GLboolean, glIsFramebuffer, kNone, (GLuint framebuffer), (framebuffer), )                                      \
  X(GLboolean, glIsProgram, kNone, (GLuint program), (program), )                                                  \
  X(GLboolean, glIsRenderbuffer, kNone, (GLuint renderbuffer), (renderbuffer), )                                   \
  X(GLboolean, glIsShader, kNone, (GLuint shader), (shader), )                                                     \
  X(GLboolean, glIsTexture, kNone, (GLuint texture), (texture), )                                                  \
  X(void, glLineWidth, kNone, (GLfloat width), (width), )                                                          \
  X(void, glValidateProgram, kNone, (GLuint program), (program), )

// Expands every row into its recorder. A parenthesised parameter list counts as one macro argument
// despite its commas, and an update of two assignments is joined by a semicolon, since a bare
// comma would split it. The updates name the context state `s`, which is why the parameter of
// glClearStencil is called `s_`. Rows with kNone leave the last argument empty because they change
// nothing that is tracked.
MOX_ES2_STATE_RECORDERS(MOX_ES2_SCALAR_RECORDER)

// The calls without parameters.
#define MOX_ES2_VOID_RECORDER(NAME)                                                                   \
  void Es2::_##NAME() {                                                                               \
    Es2Rec::recordScalars<void>(Es2Rec::CallId::NAME, EGate::kNone, [] { PPHost()->NAME(); },          \
                                [](CEs2ContextState&) {});                                            \
  }
MOX_ES2_VOID_RECORDER(glFinish)
MOX_ES2_VOID_RECORDER(glFlush)
MOX_ES2_VOID_RECORDER(glReleaseShaderCompiler)

// Name lists: the names are captured whether or not the driver reported an error.
void Es2::_glGenBuffers(GLsizei n, GLuint* buffers) {
  // The driver fills `buffers` inside the callback, so the array holds the new names only once
  // that has run. The per-name update is empty because a generated name alone alters no tracked
  // state; a binding is noted when glBindBuffer is called with it.
  Es2Rec::recordNameList(
      Es2Rec::CallId::glGenBuffers, EGate::kNone, [&] { PPHost()->glGenBuffers(n, buffers); },
      [](CEs2ContextState&, GLuint) {}, n, buffers);
}

// No entry is made for a fresh name in the texture map of the share group. Recorders such as
// glTexParameteri create it through the map's subscript when they first touch the texture.
void Es2::_glGenTextures(GLsizei n, GLuint* textures) {
  Es2Rec::recordNameList(
      Es2Rec::CallId::glGenTextures, EGate::kNone, [&] { PPHost()->glGenTextures(n, textures); },
      [](CEs2ContextState&, GLuint) {}, n, textures);
}

// Written out instead of using recordNameList because it has work to do before the driver call.
// The order is fixed: save the rendered textures, let the driver delete, drop the framebuffers
// from the tracked state, then write the record.
void Es2::_glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  // Declared before the frame, which is given its vector, and therefore destroyed after it.
  Es2Rec::Arguments<GLsizei, const GLuint*> arguments(n, framebuffers);
  Es2Rec::Frame frame(Es2Rec::CallId::glDeleteFramebuffers, arguments.vector());
  const CTraceConfig::SFunctionConfig& config = frame.config();
  // Both switches matter here: the save is only needed when the driver is really going to delete
  // the framebuffers, and only when the tracked state is being maintained at all.
  if (config.hostCalling && config.updateRenderState) {
    // What was rendered into the framebuffer's textures is copied into their shadows while the
    // driver still has the framebuffer.
    CThreadBlock lock;
    // Without a current context there is nothing to save into, so the step is skipped. The lock
    // belongs to the enclosing block and is released before callHost below.
    if (CEs2ContextState* s = GlFrame::SApi<Es2Rec::EApi::Es2>::currentState()) {
      // The pointer is tested in the loop condition, so a null list is not read whatever n says,
      // and a zero or negative n ends the loop before its first pass.
      for (GLsizei i = 0; framebuffers && i < n; ++i) s->saveFBOTexture(framebuffers[i], false);
    }
  }
  // Must stay below the save: once the driver has deleted a framebuffer, its attachments can no
  // longer be reached through its name.
  frame.callHost([&] { PPHost()->glDeleteFramebuffers(n, framebuffers); }, nullptr, config.updateRenderState,
                 [&](CEs2ContextState& s) {
                   for (GLsizei i = 0; framebuffers && i < n; ++i) s.deleteFramebuffer(framebuffers[i]);
                 });
  if (frame.saving()) {
    CGlRecord record(Es2Rec::CallId::glDeleteFramebuffers, frame.error());
    // The count goes in as the application passed it, even when negative, and ahead of the names
    // it describes.
    record.value(n);
    Es2Rec::writeNameList(record, config.recordData, n, framebuffers);
  }
}

// Nothing has to be rescued from a renderbuffer before it goes, so the shared helper is enough
// here, with one state update per name under the render-state gate.
void Es2::_glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  Es2Rec::recordNameList(
      Es2Rec::CallId::glDeleteRenderbuffers, EGate::kRenderState,
      [&] { PPHost()->glDeleteRenderbuffers(n, renderbuffers); },
      [](CEs2ContextState& s, GLuint name) { s.deleteRenderbuffer(name); }, n, renderbuffers);
}

// The hard part is telling whether `data` is a client pointer or a buffer offset, because only a
// pointer may be followed. The answer comes from the tracked binding, or from the driver when the
// state is not being tracked, and it is kept in the flags word that decides how `data` is written
// at the end.
void Es2::_glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                     GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  Es2Rec::Arguments<GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*> arguments(
      target, level, xoffset, yoffset, width, height, format, imageSize, data);
  const uint16_t callId = Es2Rec::CallId::glCompressedTexSubImage2D;
  Es2Rec::Frame frame(callId, arguments.vector());
  const CTraceConfig::SFunctionConfig& config = frame.config();
  uint32_t flags = 0;
  const bool called = frame.callHost([&] {
    PPHost()->glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  });
  // Bit 0: data is an offset into the bound pixel-unpack buffer. The tracked binding is consulted
  // after a failed call too, so that such an offset is never read as client memory.
  if (called && config.checkError && config.updateRenderState && config.recordData) {
    CThreadBlock lock;
    if (CEs2ContextState* s = GlFrame::SApi<Es2Rec::EApi::Es2>::currentState()) {
      // Buffer name 0 means that nothing is bound and `data` is an ordinary pointer. With buffer 5
      // bound, a `data` value of 256 means byte 256 of that buffer, and following it as an address
      // would read unrelated memory.
      if (s->getBoundBuffer(GL_PIXEL_UNPACK_BUFFER) != 0) flags |= 1u;
    }
  }
  // Placed after the driver call because the application's upload has to take effect whether or
  // not a record is wanted.
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  // The pixel-unpack binding point arrived with OpenGL ES 3.0. Querying it in a 2.0 context would
  // raise GL_INVALID_ENUM, an error the application did not cause.
  if (!config.updateRenderState && Es2Rec::currentContextApi() > 2) {
    // Starts at 0 so that a query which writes nothing leaves the flag clear.
    GLint bound = 0;
    PPHost()->glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    if (bound != 0) flags |= 1u;
  }
  // The flags come first, so a reader knows what kind of value `data` is before reaching it. The
  // insertion order is the layout of the record, so a reader has to take the fields in this same
  // order.
  record << flags << target << level << xoffset << yoffset << width << height << format << imageSize;
  if (config.recordData && !(flags & 1u)) {
    // A negative imageSize is turned into 0 before the cast; otherwise -1 would become
    // 18446744073709551615 bytes. The unit is 1 because imageSize already counts bytes.
    Es2Rec::writeDataReference(record, data, imageSize > 0 ? static_cast<uint64_t>(imageSize) : 0, 1, true);
  } else {
    // Only the value of `data` is kept, either because it is an offset or because capture is off.
    record.value(data);
  }
}

// One binary may serve several shaders, so the record carries two blocks of data: the list of
// shader names, measured by count, and the binary, measured by length.
void Es2::_glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryformat, const void* binary,
                          GLsizei length) {
  Es2Rec::Arguments<GLsizei, const GLuint*, GLenum, const void*, GLsizei> arguments(count, shaders, binaryformat,
                                                                                    binary, length);
  Es2Rec::Frame frame(Es2Rec::CallId::glShaderBinary, arguments.vector());
  const CTraceConfig::SFunctionConfig& config = frame.config();
  // The frame already exists at this point and the recording below follows both branches, so a
  // refused call can still appear in the trace.
  if (config.disableBinaries) {
    // Refused without asking the driver, as if it had rejected the format.
    Es2::setFakeHostError(GL_INVALID_ENUM);
  } else {
    frame.callHost([&] { PPHost()->glShaderBinary(count, shaders, binaryformat, binary, length); });
  }
  if (!frame.saving()) return;
  CGlRecord record(Es2Rec::CallId::glShaderBinary, frame.error());
  record.value(count);
  // With a count of 0 or less the binary is not captured either: count 0 and length 64 gives two
  // bare pointers. Both branches write shaders, binaryformat and binary in the same order, between
  // count and length.
  if (config.recordData && count > 0) {
    // The size is given as elements and bytes per element: three shaders are 3 elements of 4
    // bytes, 12 bytes in total.
    Es2Rec::writeDataReference(record, shaders, static_cast<uint64_t>(count), sizeof(GLuint), false);
    record.value(binaryformat);
    Es2Rec::writeDataReference(record, binary, length > 0 ? static_cast<uint64_t>(length) : 0, 1, false);
  } else {
    record << shaders << binaryformat << binary;
  }
  // Written unclamped, so a length of -1 remains visible in the record even though the binary was
  // then captured as 0 bytes.
  record.value(length);
}
