// Stands in for an OpenGL ES 2 application recorded by the library: it makes a context current
// through the library's egl:: entry functions (Mesa underneath, surfaceless platform) and makes
// its GL calls through the gles:: entry functions. It prints what the application was answered
// ("app ...") and what the current context's state tracker holds ("tracker ...") so that the
// test can set them beside the trace. Run in a directory holding "moxtraceconfig.json".
//   es2_record_probe SCENARIO [es2only VENDOR-EGL-STAND-IN]
// Scenarios: state, query, query-es2, framebuffer here; program, link, uniform, es3-query in
// es2_record_probe_programs.cpp; es3-draw, es3-feedback, es3-objects in es2_record_probe_es3.cpp;
// es31 in es31_record_probe.cpp; es32, es32-modes, es32-stub in es2_record_probe_es32.cpp.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OlderDriver.h"
#include "ProbeProcess.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "test/gles2rec/Probe.h"

using moxtest::ptr;
using probe::compile;
using probe::printError;
using probe::tracker;

namespace {

// Owns the display, context and 16 x 16 pbuffer for the whole scenario. The constructor returns at
// the first step that fails, which leaves m_current false and the later handles null; ok() reports
// that, and the destructor releases only what was made. It is not copyable because a copy would
// destroy the same EGL handles a second time.
class Session {
 public:
  // With es2OnlyFake (the path of the Mesa-backed vendor EGL stand-in, loaded by the library as
  // its host EGL) the chosen configuration is reported without OpenGL ES 3 support.
  explicit Session(const char* es2OnlyFake) {
    m_display = egl::getDisplay(0);
    int major = 0, minor = 0;
    if (!m_display || !egl::initialize(m_display, &major, &minor)) return;
    const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,     8,               EGL_NONE};
    void* config = nullptr;
    int count = 0;
    if (!egl::chooseConfig(m_display, configAttribs, &config, 1, &count) || count < 1) return;
    // Needs the handle that chooseConfig has just returned, and comes before createContext so that
    // the context is made from a configuration already marked.
    if (es2OnlyFake && !makeEs2Only(es2OnlyFake, config)) return;
    egl::bindAPI(EGL_OPENGL_ES_API);
    const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    m_context = egl::createContext(m_display, config, nullptr, contextAttribs);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    m_surface = egl::createPbufferSurface(m_display, config, surfaceAttribs);
    // The && chain tries makeCurrent only when both the context and the surface exist, so one null
    // handle is enough to leave m_current false.
    m_current = m_context && m_surface && egl::makeCurrent(m_display, m_surface, m_surface, m_context);
    // Mesa gives OpenGL ES 3.2 whatever is asked: the context as a driver without OpenGL ES 3 gives it.
    if (m_current && es2OnlyFake) m_current = moxtest::modelCurrentContextAs(2);
  }
  // The context is released first because EGL only defers the destruction of a context or surface
  // that is still current. A session that never got a display has nothing to undo; one that
  // stopped halfway skips the handles that are still null.
  ~Session() {
    if (!m_display) return;
    egl::makeCurrent(m_display, nullptr, nullptr, nullptr);
    if (m_surface) egl::destroySurface(m_display, m_surface);
    if (m_context) egl::destroyContext(m_display, m_context);
    egl::terminate(m_display);
    egl::releaseThread();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return m_current; }

 private:
  static bool makeEs2Only(const char* fake, void* config) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process. A null handle
    // therefore means the recorder did not load this path as its host EGL, and marking the
    // configuration would have no effect on it; loading it here would hide that.
    void* library = dlopen(fake, RTLD_NOW | RTLD_NOLOAD);
    auto setEs2Only = library ? reinterpret_cast<void (*)(void*)>(dlsym(library, "moxfake_mesa_set_es2_only")) : nullptr;
    if (!setEs2Only) {
      fprintf(stderr, "the vendor EGL stand-in is not the host EGL\n");
      return false;
    }
    setEs2Only(config);
    return true;
  }

  void* m_display = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
  // The only sign of success: true once makeCurrent and, for an es2only run,
  // modelCurrentContextAs(2) have both succeeded.
  bool m_current = false;
};

// --- state calls -------------------------------------------------------------------------------

void runState() {
  gles::clearColor(0.1f, 0.2f, 0.3f, 0.4f);
  gles::colorMask(1, 0, 1, 0);
  // Static because attribute 3 still holds this client address after the function returns, while
  // the session is torn down. The stride of 16 is four floats of 4 bytes, so the array holds four
  // vertices.
  static float vertices[16];
  gles::vertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 16, vertices);
  printf("app vertices 0x%llx\n", ptr(vertices));
  gles::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // 0x1234 is no blend factor, so GL raises GL_INVALID_ENUM (0x500) and keeps the factors set by
  // the call before.
  gles::blendFunc(0x1234, GL_ONE);
  gles::clear(0xFFFFFFFF);  // a second error: the application is told the first
  // Reading the error also clears it: this line takes the 0x500 of blendFunc, and the read after
  // it shows whether the GL_INVALID_VALUE of the clear was kept or dropped.
  printError("bad-blend");
  printError("again");
  GLuint names[3] = {0, 0, 0};
  gles::genTextures(3, names);
  printf("app textures %u %u %u\n", names[0], names[1], names[2]);
  // The bind must come before isTexture: a name from genTextures becomes a texture object only
  // when it is first bound. names[0] and names[2] stay mere names.
  gles::bindTexture(GL_TEXTURE_2D, names[1]);
  const GLboolean isBound = gles::isTexture(names[1]);
  const GLboolean isUnknown = gles::isTexture(0x7777);
  printf("app is-texture %u %u\n", isBound, isUnknown);
  const GLuint shader = 5;
  const unsigned char binary[4] = {1, 2, 3, 4};
  // This scenario creates no shader, so 5 names none, and 0x1234 is no binary format; the call is
  // made for its record and its error.
  gles::shaderBinary(1, &shader, 0x1234, binary, 4);
  printError("shader-binary");
  // A compressed sub-image from a bound unpack buffer is an offset, never read; from client
  // memory its bytes are captured.
  GLuint unpack = 0;
  gles::genBuffers(1, &unpack);
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
  // 8 bytes is exactly one 4 x 4 block of ETC2 RGB8. With the unpack buffer bound, the pointer
  // argument 16 means byte 16 of that buffer.
  gles::compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB8_ETC2, 8,
                                reinterpret_cast<const void*>(16));
  // Without this unbind, the address of the block below would be taken as an offset into the
  // buffer.
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  static const unsigned char block[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  gles::compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB8_ETC2, 8, block);
  printf("app compressed-block 0x%llx\n", ptr(block));
  // Takes the pending error away so that the next printError shows only what the bad stencil face
  // caused.
  gles::getError();  // whatever the driver made of them

  gles::stencilFuncSeparate(GL_BACK, GL_LESS, 1, 0xFF);
  gles::stencilFuncSeparate(0x1234, GL_NEVER, 9, 9);  // no face: rejected, nothing changes
  printError("bad-stencil-face");
  // From here the two faces differ: the front keeps its initial function and gets write mask 0xF,
  // while the back has GL_LESS, 1, 0xFF and keeps its initial mask. stencilOp then sets both faces
  // alike.
  gles::stencilMaskSeparate(GL_FRONT, 0x0F);
  gles::stencilOp(GL_KEEP, GL_INCR, GL_DECR);
  gles::polygonOffset(2.0f, 4.0f);
  gles::viewport(1, 2, 3, 4);
  gles::enable(GL_BLEND);
  gles::disable(GL_DITHER);
  gles::finish();

  // Read after all the calls, so the lines below show the accumulated state. Without a tracker
  // only the "app" lines are printed.
  CEs2ContextState* s = tracker();
  if (!s) return;
  printf("tracker clear %g %g %g %g\n", s->clearColour[0], s->clearColour[1], s->clearColour[2], s->clearColour[3]);
  printf("tracker colour-mask %u %u %u %u\n", s->colourMask[0], s->colourMask[1], s->colourMask[2],
         s->colourMask[3]);
  printf("tracker blend 0x%x 0x%x 0x%x 0x%x\n", s->blendSrcRgb, s->blendDstRgb, s->blendSrcAlpha, s->blendDstAlpha);
  // vertexAttribPointer ties attribute 3 to vertex buffer binding 3, so the client address and
  // stride are found on the binding. The address can be compared with the "app vertices" line.
  const VertexBufferDefinition& binding = s->getVertexAttribVertexBuffer(3);
  printf("tracker attrib-pointer 3 0x%llx stride %d\n", ptr(binding.clientPointer), binding.stride);
  printf("tracker texture-binding %u\n", s->getBoundTexture(GL_TEXTURE_2D));
  printf("tracker stencil-front 0x%x %d 0x%x mask 0x%x ops 0x%x 0x%x 0x%x\n", s->stencilFuncFront,
         s->stencilRefFront, s->stencilValueMaskFront, s->stencilWriteMaskFront, s->stencilFailFront,
         s->stencilDepthFailFront, s->stencilDepthPassFront);
  printf("tracker stencil-back 0x%x %d 0x%x mask 0x%x ops 0x%x 0x%x 0x%x\n", s->stencilFuncBack, s->stencilRefBack,
         s->stencilValueMaskBack, s->stencilWriteMaskBack, s->stencilFailBack, s->stencilDepthFailBack,
         s->stencilDepthPassBack);
  printf("tracker polygon-offset %g %g\n", s->polygonOffsetFactor, s->polygonOffsetUnits);
  printf("tracker viewport %d %d %d %d\n", s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
  // -1 means the tracker has no entry for the capability. count() is asked first because
  // operator[] would insert one and so change the state being printed.
  printf("tracker caps blend %d dither %d\n", s->capabilities.count(GL_BLEND) ? s->capabilities[GL_BLEND] : -1,
         s->capabilities.count(GL_DITHER) ? s->capabilities[GL_DITHER] : -1);
}

// --- queries -----------------------------------------------------------------------------------

const char* const kVertexShader =
    "attribute vec4 position;\n"
    "uniform vec3 u3;\n"
    "uniform mat4 u16;\n"
    "uniform float u1;\n"
    "void main() { gl_Position = u16 * position + vec4(u3, u1); }\n";
// Reads no uniforms. The vertex shader uses all three of its own, which keeps them active after
// linking; an unused one could be dropped and get location -1.
const char* const kFragmentShader = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

void runQuery() {
  // Filled with -1 so that a query that writes nothing can be told from a real answer; the 9s in
  // the boolean answers below do the same.
  GLint viewport[4] = {-1, -1, -1, -1};
  gles::getIntegerv(GL_VIEWPORT, viewport);
  printf("app viewport %d %d %d %d\n", viewport[0], viewport[1], viewport[2], viewport[3]);

  GLint formatCount = 0;
  gles::getIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formatCount);
  // The count has to be queried first, since the second query writes that many values without
  // being told the size. One element is kept even for a count of 0, so data() points at real
  // storage.
  std::vector<GLint> formats(formatCount > 0 ? formatCount : 1, 0);
  gles::getIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
  printf("app compressed-formats %d\n", formatCount);

  GLboolean mask[4] = {9, 9, 9, 9};
  gles::getBooleanv(GL_COLOR_WRITEMASK, mask);
  printf("app colour-writemask %u %u %u %u\n", mask[0], mask[1], mask[2], mask[3]);

  GLint driverAlignment = 0;
  // Asked of the driver directly, past the gles:: entry functions, so the line shows the driver's
  // value beside the application's three answers. In the boolean form GL turns any nonzero value
  // into 1.
  PPHost()->glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &driverAlignment);
  GLint alignment = 0;
  GLfloat alignmentF = 0;
  GLboolean alignmentB = 9;
  gles::getIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  gles::getFloatv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignmentF);
  gles::getBooleanv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignmentB);
  printf("app ubo-alignment driver %d int %d float %g bool %u\n", driverAlignment, alignment, alignmentF, alignmentB);

  GLint binaryFormats = -1;
  gles::getIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &binaryFormats);
  printf("app shader-binary-formats %d\n", binaryFormats);

  const GLubyte* renderer = gles::getString(GL_RENDERER);
  printf("app renderer %s\n", renderer ? reinterpret_cast<const char*>(renderer) : "(null)");
  printf("app driver-renderer %s\n", reinterpret_cast<const char*>(PPHost()->glGetString(GL_RENDERER)));

  // An unknown name makes GL raise GL_INVALID_ENUM and write nothing, so the 7s stay.
  GLint bad[4] = {7, 7, 7, 7};
  gles::getIntegerv(0x1234, bad);
  printError("bad-pname");

  // The answers are base-2 logarithms: a 32-bit float gives 127 127 23.
  GLint range[2] = {0, 0}, precision = 0;
  gles::getShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
  printf("app precision %d %d %d\n", range[0], range[1], precision);

  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  const GLuint program = gles::createProgram();
  gles::attachShader(program, vs);
  gles::attachShader(program, fs);
  gles::linkProgram(program);
  gles::useProgram(program);
  const char* const uniforms[] = {"u3", "u16", "u1"};
  for (const char* name : uniforms) {
    const GLint location = gles::getUniformLocation(program, name);
    // Sized for the largest uniform, the mat4. getUniformfv takes no count: it writes 3, 16 or 1
    // floats depending on the uniform's type, and the rest keep -5.
    GLfloat values[16];
    for (GLfloat& v : values) v = -5.0f;
    gles::getUniformfv(program, location, values);
    printf("app uniform %s %d\n", name, location);
  }
  GLsizei attached = 0;
  // Room for four while two are attached, so the count returned, not the array size, says how many
  // entries are valid.
  GLuint shaders[4] = {0, 0, 0, 0};
  gles::getAttachedShaders(program, 4, &attached, shaders);
  printf("app attached %d %u %u\n", attached, shaders[0], shaders[1]);

  // Logs: a buffer shorter than the text is read only as far as the driver wrote; a failed call
  // leaves the application's buffer unterminated, and it is not read at all.
  const GLuint broken = compile(GL_FRAGMENT_SHADER, "this is not a shader");
  // The length returned leaves out the terminator, so a log that does not fit gives 7 here.
  GLchar small[8];
  GLsizei length = -1;
  gles::getShaderInfoLog(broken, sizeof small, &length, small);
  printf("app short-log %d\n", length);
  GLchar junk[16];
  memset(junk, 'x', sizeof junk);
  gles::getShaderInfoLog(0x7777, sizeof junk, &length, junk);
  printError("log-of-no-shader");
  // Holds 11 characters and the terminator, so the fragment shader's source is cut and the line
  // reads "app source 11 precision m".
  GLchar source[12];
  gles::getShaderSource(fs, sizeof source, &length, source);
  printf("app source %d %s\n", length, source);

  void* pointer = nullptr;
  // Stride 0 means tightly packed, 8 bytes for each pair of floats. No array buffer is bound in
  // this scenario, so the pointer read back is a client address.
  static float vertices[8];
  gles::vertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 0, vertices);
  gles::getVertexAttribPointerv(3, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  printf("app attrib-pointer 0x%llx\n", ptr(pointer));
}

// Queries whose answers differ in an OpenGL ES 2.0 context.
void runQueryEs2() {
  const GLuint vs = compile(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }\n");
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  const GLuint program = gles::createProgram();
  gles::attachShader(program, vs);
  gles::attachShader(program, fs);
  gles::linkProgram(program);
  // Stays -1 if the context rejects the query, since a rejected query writes nothing; the error
  // printed next tells the two cases apart.
  GLint length = -1;
  gles::getProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  printf("app binary-length %d\n", length);
  printError("binary-length");
  const GLubyte* version = gles::getString(GL_VERSION);
  printf("app version %s\n", version ? reinterpret_cast<const char*>(version) : "(null)");
}

// --- framebuffers, renderbuffers, vertex attributes --------------------------------------------

void printAttachment(const char* what, const FBOAttachmentDefinition& a) {
  // Prints name, level, texture target, type and layer with a leading space and no newline,
  // because the caller joins several attachments on one "tracker framebuffer" line and ends it
  // itself.
  printf(" %s %u %d 0x%x 0x%x %d", what, a.name, a.level, a.textureTarget, a.type, a.layer);
}

// Looks the attribute up in the current vertex array with find() and count(), so printing adds no
// entry to the tracker; a missing array or attribute gives "none". The values printed are as many
// floats as the tracker stored.
void printAttribute(CEs2ContextState& s, GLuint index) {
  auto vao = s.vertexArrays.find(s.currentVertexArray);
  if (vao == s.vertexArrays.end() || !vao->second.attributes.count(index)) {
    printf("tracker attribute %u none\n", index);
    return;
  }
  const VertexAttributeArray& a = vao->second.attributes.at(index);
  printf("tracker attribute %u enabled %d value %u 0x%x", index, a.enabled ? 1 : 0, a.currentValue.componentCount,
         a.currentValue.valueType);
  for (uint32_t i = 0; i < a.currentValue.floatValues.m_count; ++i) printf(" %g", a.currentValue.floatValues[i]);
  printf("\n");
}

// The first framebuffer keeps its attachments and is printed at the end; the second exists only to
// be rendered to and deleted. Tracker state is read at three points: before the deletion, just
// after it, and after the vertex attribute calls.
void runFramebuffer() {
  GLuint framebuffers[2] = {0, 0};
  gles::genFramebuffers(2, framebuffers);
  printf("app framebuffers %u %u\n", framebuffers[0], framebuffers[1]);
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);

  GLuint textures[2] = {0, 0};
  gles::genTextures(2, textures);
  gles::bindTexture(GL_TEXTURE_2D, textures[0]);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
  gles::bindTexture(GL_TEXTURE_CUBE_MAP, textures[1]);
  // Leaves GL_COLOR_ATTACHMENT1 empty between two used slots. The cube map has no image yet, so
  // the attachment is incomplete and the status printed below is not GL_FRAMEBUFFER_COMPLETE
  // (0x8cd5).
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, textures[1], 0);
  printf("app textures %u %u\n", textures[0], textures[1]);

  GLuint renderbuffer = 0;
  gles::genRenderbuffers(1, &renderbuffer);
  gles::bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // Width and height differ, so swapped values would show in the "tracker renderbuffer" line.
  gles::renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 64, 32);
  gles::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  printf("app renderbuffer %u\n", renderbuffer);
  printf("app status 0x%x\n", gles::checkFramebufferStatus(GL_FRAMEBUFFER));

  // The second framebuffer renders red into a texture of its own, then is deleted: what it
  // rendered must reach the texture's shadow copy first.
  GLuint rendered = 0;
  gles::genTextures(1, &rendered);
  gles::bindTexture(GL_TEXTURE_2D, rendered);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rendered, 0);
  gles::clearColor(1.0f, 0.0f, 0.0f, 1.0f);
  // A clear fills the whole 16 x 16 texture; at 8 bits a channel, red is 255 0 0 255, the pixel to
  // look for in the "saved-pixel" line.
  gles::clear(GL_COLOR_BUFFER_BIT);
  // Binds the first framebuffer again, so the second is not the bound one when it is deleted.
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  CEs2ContextState* s = tracker();
  TextureDefinition* image = nullptr;
  if (s && s->sharedResources) {
    // Stands in for the shadow image the texture recorders keep of glTexImage2D.
    image = &s->sharedResources->textures[rendered][0][0];
    image->imageTarget = GL_TEXTURE_2D;
    image->name = rendered;
    image->internalFormat = GL_RGBA;
    image->width = 16;
    image->height = 16;
  }
  if (s) printf("tracker framebuffer-count %zu\n", s->framebuffers.count(framebuffers[1]));
  gles::deleteFramebuffers(1, &framebuffers[1]);
  if (image) {
    // Read only after the deletion, the point by which the rendering must have been saved; null
    // means the shadow holds no bytes.
    const unsigned char* p = image->data.get();
    if (p) {
      printf("tracker saved-pixel %u %u %u %u\n", p[0], p[1], p[2], p[3]);
    } else {
      printf("tracker saved-pixel none\n");
    }
  }

  // GL sets the component not given to 1.0, so attribute 1 becomes 0.5, 0.25, 1.0, 1.0.
  gles::vertexAttrib3f(1, 0.5f, 0.25f, 1.0f);
  const GLfloat v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  gles::vertexAttrib4fv(0, v);
  gles::enableVertexAttribArray(2);
  gles::enableVertexAttribArray(5);
  gles::disableVertexAttribArray(5);

  if (!s) return;
  auto fb = s->framebuffers.find(framebuffers[0]);
  if (fb != s->framebuffers.end()) {
    const FBODefinition& f = fb->second;
    printf("tracker framebuffer %u colours %u", f.name, f.colourAttachmentCount);
    // Goes through the slots by index, so an unused slot below the count is printed too and each
    // "c" group's position is its attachment number.
    for (uint32_t i = 0; i < f.colourAttachmentCount; ++i) printAttachment("c", f.colourAttachments[i]);
    printAttachment("depth", f.depthAttachment);
    printAttachment("stencil", f.stencilAttachment);
    printf("\n");
  }
  // Counterpart of the "framebuffer-count" line before the deletion: 1 there and 0 here means the
  // tracker dropped the framebuffer.
  printf("tracker framebuffer-left %zu\n", s->framebuffers.count(framebuffers[1]));
  auto rb = s->renderbuffers.find(renderbuffer);
  if (rb != s->renderbuffers.end()) {
    printf("tracker renderbuffer %u %d %d 0x%x\n", rb->second.name, rb->second.width, rb->second.height,
           rb->second.internalFormat);
  }
  // Covers each way an attribute was touched: 0 set from a vector, 1 from three floats, 2 left
  // enabled, 5 enabled and disabled again.
  for (GLuint index : {0u, 1u, 2u, 5u}) printAttribute(*s, index);
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output to a pipe is fully buffered by default; line buffering lets the lines already
  // printed reach the test even if a later call crashes.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: es2_record_probe SCENARIO [es2only VENDOR-EGL-STAND-IN]\n");
    return 2;
  }
  const std::string scenario = argv[1];
  Session session(argc > 3 && strcmp(argv[2], "es2only") == 0 ? argv[3] : nullptr);
  if (!session.ok()) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  if (scenario == "state") {
    runState();
  } else if (scenario == "query") {
    runQuery();
  } else if (scenario == "query-es2") {
    runQueryEs2();
  } else if (scenario == "framebuffer") {
    runFramebuffer();
  } else if (!probe::runProgramScenario(scenario) && !probe::runEs3Scenario(scenario) &&
             !probe::runEs31Scenario(scenario) && !probe::runEs32Scenario(scenario)) {
    // Reached only when all four run functions have returned false; the chain stops at the first
    // one that knows the name.
    fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  // Marks a scenario that ran to its end; ASSERT_PROBE_RAN wants this line as well as exit code 0.
  // The session is torn down after it, so a crash there still shows in the exit status.
  printf("app done\n");
  return 0;
}
