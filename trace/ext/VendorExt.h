// Types and prototypes of the EGL and OpenGL ES entry points that the host tables resolve but
// no Khronos header declares: the GPU vendor's QEL extensions, two older Android EGL entry
// points and the driver's private vf* entry points. The prototypes follow the headers'
// convention and appear only with EGL_EGLEXT_PROTOTYPES / GL_GLEXT_PROTOTYPES, where the host
// tables check their lists against them; nothing links against them.
//
// The EGL part needs only the EGL headers. The OpenGL ES part appears once an OpenGL ES 2 or
// later header has been included (it is never wanted in an OpenGL ES 1 translation unit), so
// this file may be included again after such a header.

#ifndef MOX_VENDOR_EXT_EGL
#define MOX_VENDOR_EXT_EGL

#include <EGL/egl.h>
#include <EGL/eglext.h>

// Callback of the driver's image-dump facility: (image description, size, data, user data).
typedef void (*EGLImageDumpFuncQEL)(const void* info, unsigned int size, void* data, void* userData);

#ifdef EGL_EGLEXT_PROTOTYPES
extern "C" {
// The rectangle is four plain EGLint values, position before extent. Swapping two of them still
// compiles, so code that forwards the call has to keep this order.
EGLAPI EGLBoolean EGLAPIENTRY eglSetSwapRectangleANDROID(EGLDisplay dpy, EGLSurface draw, EGLint left, EGLint top,
                                                         EGLint width, EGLint height);
// EGLClientBuffer is a pointer type in the EGL headers, so the result has to travel at pointer
// width; squeezing it into an EGLint would cut it on a 64-bit build.
EGLAPI EGLClientBuffer EGLAPIENTRY eglGetRenderBufferANDROID(EGLDisplay dpy, EGLSurface draw);
EGLAPI EGLint EGLAPIENTRY eglWaitSyncANDROID(EGLDisplay dpy, EGLSyncKHR sync, EGLint flags);
// Neither this call nor the next takes a display or context, so a record of them has only the
// result to keep.
EGLAPI EGLBoolean EGLAPIENTRY eglHibernateProcessQEL(void);
EGLAPI EGLBoolean EGLAPIENTRY eglAwakenProcessQEL(void);
// The callback is a bare function pointer, so its state has to come through userData. That pointer
// is const here but plain void* in the callback type, so constness does not survive the trip.
EGLAPI EGLBoolean EGLAPIENTRY eglImageDumpCallbackQEL(EGLDisplay dpy, EGLContext ctx, EGLImageDumpFuncQEL callback,
                                                      const void* userData);
}
#endif

#endif  // MOX_VENDOR_EXT_EGL

#if defined(GL_ES_VERSION_2_0) && !defined(MOX_VENDOR_EXT_GL)
#define MOX_VENDOR_EXT_GL

// Tokens of the vendor extensions that the parameter-count helpers know.
#define GL_DOWNSAMPLE_SCALES_QEL 0x913E
// Both tokens stay outside the prototype guard, so code that needs only the values gets them
// without asking for the declarations.
#define GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SCALE_QEL 0x913F

#ifdef GL_GLEXT_PROTOTYPES
extern "C" {
// GL_QEL_user_clip_plane
GL_APICALL void GL_APIENTRY glClipPlanefQEL(GLenum plane, const GLfloat* equation);
// GLfixed is 16.16 fixed point, so 1.0 arrives as 65536 and the values cannot be read as the
// floats of the call above. No count is passed; a plane equation has four coefficients.
GL_APICALL void GL_APIENTRY glClipPlanexQEL(GLenum plane, const GLfixed* equation);
// GL_QEL_texture_stream
GL_APICALL void GL_APIENTRY glTexBindStreamQEL(GLint device, GLint deviceoffset);
// params is an output with no length beside it. How many values arrive depends on pname, so the
// signature alone does not size the buffer.
GL_APICALL void GL_APIENTRY glGetTexStreamDeviceAttributeivQEL(GLint device, GLenum pname, GLint* params);
// The result is a pointer to const bytes, in the manner of glGetString; the caller passes neither
// a buffer nor a size.
GL_APICALL const GLubyte* GL_APIENTRY glGetTexStreamDeviceNameQEL(GLint device);
// GL_QEL_multisampled_render_to_texture
GL_APICALL void GL_APIENTRY glRenderbufferStorageMultisampleQEL(GLenum target, GLsizei samples, GLenum internalformat,
                                                                GLsizei width, GLsizei height);
// samples is the last argument here but the second in the renderbuffer call above. level and
// samples are both int underneath, so the compiler does not notice a swap.
GL_APICALL void GL_APIENTRY glFramebufferTexture2DMultisampleQEL(GLenum target, GLenum attachment, GLenum textarget,
                                                                 GLuint texture, GLint level, GLsizei samples);
// GL_EXT_blend_minmax (the OpenGL ES headers carry only its tokens)
GL_APICALL void GL_APIENTRY glBlendEquationEXT(GLenum mode);
// GL_QEL_ray_tracing
GL_APICALL void GL_APIENTRY glBuildComponentGroupQEL(GLuint group, GLenum mode, GLsizei count, const void* components);
// mode comes last here, whereas glBuildComponentGroupQEL has it before count. Both are integers
// that convert silently, so an argument list copied from one call to the other compiles and is
// wrong. groups is untyped, so count alone does not give its length in bytes.
GL_APICALL void GL_APIENTRY glMergeComponentGroupsQEL(GLuint group, GLsizei count, const void* groups, GLenum mode);
// All six values are 32-bit and unsigned. A product of the extents needs 64 bits: 4096 * 4096 *
// 256 is already 2^32, which wraps to 0 in a GLuint.
GL_APICALL void GL_APIENTRY glDispatchRaysQEL(GLuint x, GLuint y, GLuint z, GLuint width, GLuint height,
                                              GLuint depth);
// components is written by the call, so the new names can be read only after it returns. With n =
// 3 that is 12 bytes.
GL_APICALL void GL_APIENTRY glCreateComponentsQEL(GLsizei n, GLuint* components);
// The array is const here: the names are input, and can be read before the call as well as after
// it.
GL_APICALL void GL_APIENTRY glDeleteComponentsQEL(GLsizei n, const GLuint* components);
// offset and size are pointer-wide, 8 bytes each on a 64-bit build and 4 on a 32-bit one, while
// index and buffer stay at 32 bits.
GL_APICALL void GL_APIENTRY glComponentBufferRangeQEL(GLuint component, GLenum target, GLuint index, GLuint buffer,
                                                      GLintptr offset, GLsizeiptr size);
GL_APICALL void GL_APIENTRY glComponentFrontFaceQEL(GLuint component, GLenum mode);
GL_APICALL void GL_APIENTRY glComponentGeometryQEL(GLuint component, GLenum mode, GLint first, GLsizei count);
// indices is an integer, not the pointer glDrawElements takes, so there is no client memory to
// copy behind it. basevertex is signed and may be negative.
GL_APICALL void GL_APIENTRY glComponentIndexedGeometryQEL(GLuint component, GLenum mode, GLsizei count, GLenum type,
                                                          GLintptr indices, GLint basevertex);
GL_APICALL void GL_APIENTRY glComponentOccluderQEL(GLuint component, GLboolean occluder);
GL_APICALL void GL_APIENTRY glComponentRayVisibilityQEL(GLuint component, GLenum raytype, GLboolean visible);
GL_APICALL void GL_APIENTRY glComponentVertexArrayQEL(GLuint component, GLuint vertexarray);
GL_APICALL void GL_APIENTRY glComponentVisibleFaceQEL(GLuint component, GLenum mode);
GL_APICALL GLboolean GL_APIENTRY glIsComponentQEL(GLuint component);
GL_APICALL void GL_APIENTRY glGetComponentInfoivQEL(GLuint component, GLenum pname, GLint* params);
// The underscore before the v belongs to the name. Entry points are looked up by exact spelling,
// so it has to match wherever the name is listed.
GL_APICALL void GL_APIENTRY glGetComponentInfoi_vQEL(GLuint component, GLenum pname, GLuint index, GLint* params);
// Handles are 64-bit, unlike the 32-bit object names; keeping one in a GLuint loses its upper
// half.
GL_APICALL GLuint64 GL_APIENTRY glGetComponentProgramHandleQEL(GLuint component, GLuint program);
// One count serves both arrays, so programs and stages run in parallel.
GL_APICALL GLuint64 GL_APIENTRY glGetComponentProgramStagesHandleQEL(GLuint component, GLsizei count,
                                                                     const GLuint* programs, const GLuint* stages);
GL_APICALL void GL_APIENTRY glCreateComponentGroupsQEL(GLsizei n, GLuint* groups);
GL_APICALL void GL_APIENTRY glDeleteComponentGroupsQEL(GLsizei n, const GLuint* groups);
GL_APICALL void GL_APIENTRY glComponentGroupExtentQEL(GLuint group, const GLfloat* minimum, const GLfloat* maximum);
GL_APICALL GLboolean GL_APIENTRY glIsComponentGroupQEL(GLuint group);
// Both pointers are outputs, and no group is passed, so the answer is not tied to one.
GL_APICALL void GL_APIENTRY glGetComponentGroupExtentPrecisionQEL(GLint* range, GLint* precision);
GL_APICALL void GL_APIENTRY glGetComponentGroupExtentQEL(GLuint group, GLfloat* minimum, GLfloat* maximum);
GL_APICALL GLuint64 GL_APIENTRY glGetComponentGroupHandleQEL(GLuint group);
// Returns a single name directly instead of filling an array as the other create calls do; the
// delete call below likewise takes one name by value.
GL_APICALL GLuint GL_APIENTRY glCreateSceneArrayQEL(void);
GL_APICALL void GL_APIENTRY glDeleteSceneArrayQEL(GLuint scenearray);
GL_APICALL void GL_APIENTRY glBindSceneArrayComponentGroupQEL(GLuint scenearray, GLuint index, GLuint group);
GL_APICALL void GL_APIENTRY glSceneArrayRayBlockSizeQEL(GLuint scenearray, GLenum pname, GLint size);
GL_APICALL GLboolean GL_APIENTRY glIsSceneArrayQEL(GLuint scenearray);
GL_APICALL void GL_APIENTRY glGetSceneArrayInfoiQEL(GLuint scenearray, GLenum pname, GLuint index, GLint* params);
GL_APICALL void GL_APIENTRY glBindSceneArrayQEL(GLuint scenearray);
GL_APICALL void GL_APIENTRY glRayBounceLimitQEL(GLuint limit);
GL_APICALL void GL_APIENTRY glProgramMaxRayEmitsQEL(GLuint program, GLenum stage, GLuint emits);
GL_APICALL void GL_APIENTRY glRayProgramBufferRangeQEL(GLuint program, GLenum target, GLuint index, GLuint buffer,
                                                       GLintptr offset, GLsizeiptr size);
GL_APICALL void GL_APIENTRY glGetProgrami_vQEL(GLuint program, GLenum pname, GLuint index, GLint* params);
GL_APICALL GLuint64 GL_APIENTRY glGetRayProgramHandleQEL(GLuint program);
// GL_QEL_clear_texture
GL_APICALL void GL_APIENTRY glClearTexImageQEL(GLuint texture, GLint level, GLenum format, GLenum type,
                                               const void* data);
GL_APICALL void GL_APIENTRY glClearTexSubImageQEL(GLuint texture, GLint level, GLint xoffset, GLint yoffset,
                                                  GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                                                  GLenum format, GLenum type, const void* data);
// GL_QEL_bindless_texture
GL_APICALL GLuint64 GL_APIENTRY glGetTextureHandleQEL(GLuint texture);
GL_APICALL GLuint64 GL_APIENTRY glGetTextureSamplerHandleQEL(GLuint texture, GLuint sampler);
GL_APICALL void GL_APIENTRY glUniformHandleui64QEL(GLint location, GLuint64 value);
// count is in handles of 8 bytes, so 4 handles take 32 bytes.
GL_APICALL void GL_APIENTRY glUniformHandleui64vQEL(GLint location, GLsizei count, const GLuint64* value);
GL_APICALL void GL_APIENTRY glProgramUniformHandleui64QEL(GLuint program, GLint location, GLuint64 value);
GL_APICALL void GL_APIENTRY glProgramUniformHandleui64vQEL(GLuint program, GLint location, GLsizei count,
                                                           const GLuint64* values);
// The driver's private entry points. Nothing calls them; their shapes follow the GL functions
// they shadow.
GL_APICALL void GL_APIENTRY vfSetContextWireframe(GLboolean enable);
// No buffer size is passed. What lands in pixels depends on the dimensions of the level as well as
// on format and type, so the arguments alone do not size it.
GL_APICALL void GL_APIENTRY vfGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
// There is no format or type to compute a size from; the length of compressed data has to come
// from a separate query.
GL_APICALL void GL_APIENTRY vfGetCompressedTexImage(GLenum target, GLint level, void* img);
GL_APICALL void GL_APIENTRY vfGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
GL_APICALL void GL_APIENTRY vfReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                         void* pixels);
GL_APICALL void GL_APIENTRY vfBindFramebuffer(GLenum target, GLuint framebuffer);
// The rectangles are given as corners, not as origin and size. In glBlitFramebuffer a second
// corner below the first mirrors the image, so a negative difference is legitimate.
GL_APICALL void GL_APIENTRY vfBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                              GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);
GL_APICALL void GL_APIENTRY vfGetIntegerv(GLenum pname, GLint* data);
GL_APICALL void GL_APIENTRY vfDrawBuffers(GLsizei n, const GLenum* bufs);
GL_APICALL void GL_APIENTRY vfReadBuffer(GLenum src);
}
#endif  // GL_GLEXT_PROTOTYPES

#endif  // GL_ES_VERSION_2_0 && !MOX_VENDOR_EXT_GL
