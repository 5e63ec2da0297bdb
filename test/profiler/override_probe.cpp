// A profiled application whose draws meet the render-state overrides: it drives the library's
// egl::, gles:: and Es1Entry:: entry functions on Mesa in profile mode and reads pixels and driver
// state straight from the host tables, where no override or veto reaches. The first argument
// chooses the context ("es1", "es2", "es3"), the rest are scenes run in order; each prints lines
// that start with its name. "waitN" creates the file "atN", waits for "goN", then calls glFlush
// so that the server's item changes are taken in.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES3/gl3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trace/core/ArgumentArray.h"
#include "ProbeSession.h"
#include "ProbeSteps.h"
#include "trace/profiler/Profiler.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

using namespace probe;

// --- OpenGL ES 2 and 3 ---

// The state the application set, compared with the driver's after every draw.
struct SAppState {
  GLint viewport[4] = {0, 0, kSize, kSize};
  bool blend = false, stencil = false, depth = false, scissor = false, cull = false;
  GLenum cullMode = GL_BACK;
};
SAppState g_app;
std::string g_mismatch;

void setCap(GLenum cap, bool on) {
  if (on) {
    gles::enable(cap);
  } else {
    gles::disable(cap);
  }
  if (cap == GL_BLEND) g_app.blend = on;
  if (cap == GL_STENCIL_TEST) g_app.stencil = on;
  if (cap == GL_DEPTH_TEST) g_app.depth = on;
  if (cap == GL_SCISSOR_TEST) g_app.scissor = on;
  if (cap == GL_CULL_FACE) g_app.cull = on;
}

void setViewport(int x, int y, int w, int h) {
  gles::viewport(x, y, w, h);
  g_app.viewport[0] = x, g_app.viewport[1] = y, g_app.viewport[2] = w, g_app.viewport[3] = h;
}

void checkState(const char* when) {
  GLESPPHost* h = PPHost();
  GLint viewport[4] = {}, mode = 0;
  h->glGetIntegerv(GL_VIEWPORT, viewport);
  h->glGetIntegerv(GL_CULL_FACE_MODE, &mode);
  std::string bad;
  if (memcmp(viewport, g_app.viewport, sizeof viewport) != 0) bad += " viewport";
  const std::pair<GLenum, bool> caps[] = {{GL_BLEND, g_app.blend},       {GL_STENCIL_TEST, g_app.stencil},
                                          {GL_DEPTH_TEST, g_app.depth},  {GL_SCISSOR_TEST, g_app.scissor},
                                          {GL_CULL_FACE, g_app.cull}};
  for (const auto& cap : caps)
    if ((h->glIsEnabled(cap.first) != 0) != cap.second) bad += " enable-" + std::to_string(cap.first);
  if (static_cast<GLenum>(mode) != g_app.cullMode) bad += " cull-mode";
  if (!bad.empty()) g_mismatch += std::string(" ") + when + ":" + bad;
}

void reset() {
  setViewport(0, 0, kSize, kSize);
  for (GLenum cap : {GL_BLEND, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE}) setCap(cap, false);
  gles::cullFace(GL_BACK);
  g_app.cullMode = GL_BACK;
  gles::clearColor(0.f, 0.f, 1.f, 1.f);
  gles::clearDepthf(1.f);
  gles::clearStencil(0);
  gles::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

GLuint program(const char* vertex, const char* fragment) {
  GLuint p = gles::createProgram();
  for (auto s : {std::make_pair(GLenum(GL_VERTEX_SHADER), vertex), std::make_pair(GLenum(GL_FRAGMENT_SHADER), fragment)}) {
    GLuint shader = gles::createShader(s.first);
    gles::shaderSource(shader, 1, &s.second, nullptr);
    gles::compileShader(shader);
    gles::attachShader(p, shader);
  }
  gles::bindAttribLocation(p, 0, "p");
  gles::linkProgram(p);
  return p;
}

GLuint g_colour = 0, g_textured = 0;

// A triangle at depth z in colour (r, g, b, a); counter-clockwise (front-facing) unless `back`.
void drawColour(float r, float g, float b, float a, float z = 0.f, bool back = false) {
  if (!g_colour)
    g_colour = program("attribute vec3 p; void main() { gl_Position = vec4(p, 1.0); }\n",
                       "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }\n");
  const float front[] = {-1.f, -1.f, z, 3.f, -1.f, z, -1.f, 3.f, z};
  const float reverse[] = {-1.f, -1.f, z, -1.f, 3.f, z, 3.f, -1.f, z};
  gles::useProgram(g_colour);
  gles::uniform4f(gles::getUniformLocation(g_colour, "c"), r, g, b, a);
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, back ? reverse : front);
  gles::enableVertexAttribArray(0);
  gles::drawArrays(GL_TRIANGLES, 0, 3);
}

// The whole surface textured from unit `unit`, texture coordinates 0 to 1 across it.
void drawTextured(int unit) {
  if (!g_textured)
    g_textured = program("attribute vec3 p; varying vec2 t; void main() { t = p.xy * 0.5 + 0.5; gl_Position = vec4(p, 1.0); }\n",
                         "precision mediump float; varying vec2 t; uniform sampler2D s;\n"
                         "void main() { gl_FragColor = texture2D(s, t); }\n");
  static const float kTriangle[] = {-1.f, -1.f, 0.f, 3.f, -1.f, 0.f, -1.f, 3.f, 0.f};
  gles::useProgram(g_textured);
  gles::uniform1i(gles::getUniformLocation(g_textured, "s"), unit);
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gles::enableVertexAttribArray(0);
  gles::drawArrays(GL_TRIANGLES, 0, 3);
}

GLuint texture2D(GLenum unit, int size, const std::vector<unsigned char>& texels, GLint filter) {
  GLuint t = 0;
  gles::activeTexture(unit);
  gles::genTextures(1, &t);
  gles::bindTexture(GL_TEXTURE_2D, t);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  return t;
}

std::vector<unsigned char> solid(int size, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> v;
  for (int i = 0; i < size * size; ++i) v.insert(v.end(), {r, g, b, 255});
  return v;
}

GLint binding(GLenum query) {
  GLint name = 0;
  PPHost()->glGetIntegerv(query, &name);
  return name;
}

// Level 0 of `texture` (a 2D target or cube face, or a layer of a volume or array texture) read
// through a framebuffer of the host's own: `count` texels from the corner.
std::string readTexture(GLenum target, GLuint texture, int layer = -1, int width = 1, int height = 1) {
  GLESPPHost* h = PPHost();
  const GLint old = binding(GL_FRAMEBUFFER_BINDING);
  GLuint fb = 0;
  h->glGenFramebuffers(1, &fb);
  h->glBindFramebuffer(GL_FRAMEBUFFER, fb);
  if (layer >= 0) {
    h->glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, layer);
  } else {
    h->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
  }
  std::string out;
  if (h->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    out = "incomplete";
  } else {
    std::vector<unsigned char> p(static_cast<size_t>(width * height * 4));
    h->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    for (int i = 0; i < width * height; ++i) out += (i ? " " : "") + rgba(&p[static_cast<size_t>(i) * 4]);
  }
  h->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
  h->glDeleteFramebuffers(1, &fb);
  return out;
}

void scene(const std::string& name) {
  g_mismatch.clear();
  reset();
  std::string pixel;
  if (name == "viewport") {
    // No draw: the viewport is the application's.
    setViewport(1, 2, 3, 4);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::flush();
    checkState("no-draw");
    setViewport(0, 0, kSize / 2, kSize / 2);
    drawColour(1, 0, 0, 1);
    pixel = pixelAt(4, 4);
  } else if (name == "blend") {
    setCap(GL_BLEND, true);
    gles::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawColour(1, 0, 0, 0.5f);
    unsigned char p[4] = {};
    PPHost()->glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    p[3] = 0;  // the blended alpha is of no interest
    pixel = rgba(p);
  } else if (name == "stencil") {
    setCap(GL_STENCIL_TEST, true);
    gles::stencilFunc(GL_EQUAL, 1, 0xFF);
    drawColour(1, 0, 0, 1);
  } else if (name == "depth") {
    setCap(GL_DEPTH_TEST, true);
    gles::depthFunc(GL_LESS);
    drawColour(0, 1, 0, 1, -0.5f);
    checkState("near");
    drawColour(1, 0, 0, 1, 0.5f);
  } else if (name == "scissor") {
    setCap(GL_SCISSOR_TEST, true);
    gles::scissor(0, 0, 1, 1);
    drawColour(1, 0, 0, 1);
  } else if (name == "cull-back-enabled") {
    setCap(GL_CULL_FACE, true);
    drawColour(1, 0, 0, 1, 0.f, true);
  } else if (name == "cull-off-back") {
    drawColour(1, 0, 0, 1, 0.f, true);
  } else if (name == "cull-off-front") {
    gles::cullFace(GL_FRONT_AND_BACK);
    g_app.cullMode = GL_FRONT_AND_BACK;
    drawColour(1, 0, 0, 1);
  }
  if (pixel.empty()) pixel = pixelAt(8, 8);
  checkState("draw");
  printf("%s pixel %s state %s\n", name.c_str(), pixel.c_str(), g_mismatch.empty() ? "ok" : g_mismatch.c_str());
}

// Replacement 2x2 textures: what the draw shows, what stays bound, and the application's
// texture after its own calls.
void textures() {
  reset();
  const GLuint app = texture2D(GL_TEXTURE0, 4, solid(4, 0, 255, 0), GL_NEAREST);
  drawTextured(0);
  printf("tex quad %s | %s | %s | %s\n", pixelAt(4, 4).c_str(), pixelAt(12, 4).c_str(), pixelAt(4, 12).c_str(),
         pixelAt(12, 12).c_str());
  const GLint bound = binding(GL_TEXTURE_BINDING_2D);
  printf("tex bound-after %s\n", bound == GLint(app) ? "app" : "other");
  // The application's own parameter call reaches its texture.
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  const bool parameterOnApp = binding(GL_TEXTURE_BINDING_2D) == GLint(app);
  GLint min = 0;
  PPHost()->glBindTexture(GL_TEXTURE_2D, app);
  PPHost()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  printf("tex parameter bound %s min %d\n", parameterOnApp ? "app" : "other", min);
  // And so does its upload, after the next draw bound the replacement again.
  drawTextured(0);
  const unsigned char red[4] = {255, 0, 0, 255};
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
  printf("tex image bound %s texel %s\n", binding(GL_TEXTURE_BINDING_2D) == GLint(app) ? "app" : "other",
         readTexture(GL_TEXTURE_2D, app).c_str());

  // A texture that is a render target is drawn as it is.
  const GLuint target = texture2D(GL_TEXTURE0, 1, solid(1, 255, 255, 0), GL_NEAREST);
  GLuint fb = 0;
  gles::genFramebuffers(1, &fb);
  gles::bindFramebuffer(GL_FRAMEBUFFER, fb);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
  drawTextured(0);
  printf("tex render-target pixel %s\n", pixelAt(8, 8).c_str());

  // The application binds the name of the replacement: the profiler's texture goes first, so
  // the name is a fresh texture without an image.
  // Unit 3 had the same replacement bound: it gets the application's texture back.
  gles::bindTexture(GL_TEXTURE_2D, app);
  gles::activeTexture(GL_TEXTURE3);
  gles::bindTexture(GL_TEXTURE_2D, app);
  gles::activeTexture(GL_TEXTURE0);
  drawTextured(0);
  const GLuint replacement = static_cast<GLuint>(binding(GL_TEXTURE_BINDING_2D));
  gles::bindTexture(GL_TEXTURE_2D, replacement);
  PPHost()->glActiveTexture(GL_TEXTURE3);
  const GLint unit3 = binding(GL_TEXTURE_BINDING_2D);
  PPHost()->glActiveTexture(GL_TEXTURE0);
  printf("tex own-name %s image %s unit3 %s\n", replacement == app ? "app" : "other",
         readTexture(GL_TEXTURE_2D, replacement) == "incomplete" ? "none" : "kept", unit3 == GLint(app) ? "app" : "other");
  gles::bindTexture(GL_TEXTURE_2D, app);
  drawTextured(0);
  printf("tex recreated pixel %s\n", pixelAt(4, 4).c_str());

  // A cube map on unit 1: every face of its replacement holds the texels.
  GLuint cube = 0;
  gles::activeTexture(GL_TEXTURE1);
  gles::genTextures(1, &cube);
  gles::bindTexture(GL_TEXTURE_CUBE_MAP, cube);
  const std::vector<unsigned char> green = solid(1, 0, 255, 0);
  for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
    gles::texImage2D(face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  gles::activeTexture(GL_TEXTURE0);
  drawTextured(0);
  PPHost()->glActiveTexture(GL_TEXTURE1);
  const GLuint cubeBound = static_cast<GLuint>(binding(GL_TEXTURE_BINDING_CUBE_MAP));
  PPHost()->glActiveTexture(GL_TEXTURE0);
  // The cube replacement was made during this draw while unit 0 was the active one: unit 0's
  // cube binding stays the application's (none).
  const GLint unit0 = binding(GL_TEXTURE_BINDING_CUBE_MAP);
  std::string faces;
  for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
    faces += " " + readTexture(face, cubeBound, -1, 2, 2);
  printf("tex cube unit0 %d%s\n", unit0, faces.c_str());
}

// A 2x2 checker magnified over the surface, sampled from unit 1 while unit 2 is active.
void filtering() {
  reset();
  const std::vector<unsigned char> checker = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  const GLuint t = texture2D(GL_TEXTURE1, 2, checker, GL_LINEAR);
  gles::generateMipmap(GL_TEXTURE_2D);
  const GLint minFilter = GL_LINEAR_MIPMAP_NEAREST;
  gles::texParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  gles::activeTexture(GL_TEXTURE2);
  drawTextured(1);
  std::vector<unsigned char> p(kSize * kSize * 4);
  PPHost()->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  int blended = 0;
  for (int i = 0; i < kSize * kSize; ++i) blended += p[static_cast<size_t>(i) * 4] != 0 && p[static_cast<size_t>(i) * 4] != 255;
  GLESPPHost* h = PPHost();
  const GLint active = binding(GL_ACTIVE_TEXTURE);
  GLint min = 0, mag = 0;
  h->glActiveTexture(GL_TEXTURE1);
  const bool appBound = binding(GL_TEXTURE_BINDING_2D) == GLint(t);
  h->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  h->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  h->glActiveTexture(static_cast<GLenum>(active));
  printf("filter edges %s active %d bound %s min %d mag %d\n", blended ? "soft" : "hard", active,
         appBound ? "app" : "other", min, mag);
}

// The shadow itself, as the overrides read it.
void shadow() {
  reset();
  CProfiler* p = profiler();
  CProfiler::SContext* c = CProfiler::current().context;
  if (!p || !c) {
    printf("shadow none\n");
    return;
  }
  // glDeleteTextures clears the entries of every unit that had the texture bound.
  GLuint t = 0;
  gles::genTextures(1, &t);
  gles::activeTexture(GL_TEXTURE1);
  gles::bindTexture(GL_TEXTURE_2D, t);
  gles::activeTexture(GL_TEXTURE0);
  gles::bindTexture(GL_TEXTURE_2D, t);
  int entries = 0;
  for (auto& unit : c->textureUnits) entries += unit.second[GL_TEXTURE_2D].texture != nullptr;
  gles::deleteTextures(1, &t);
  int left = 0;
  for (auto& unit : c->textureUnits) left += unit.second[GL_TEXTURE_2D].texture != nullptr;
  drawColour(1, 0, 0, 1);
  PPHost()->glActiveTexture(GL_TEXTURE1);
  const GLint unit1 = binding(GL_TEXTURE_BINDING_2D);
  PPHost()->glActiveTexture(GL_TEXTURE0);
  printf("shadow delete entries %d left %d bound %d %d\n", entries, left, binding(GL_TEXTURE_BINDING_2D), unit1);

  // Render-target marks per attachment and texture target.
  GLuint fb = 0, t1 = 0, t2 = 0, cube = 0;
  gles::genFramebuffers(1, &fb);
  gles::genTextures(1, &t1);
  gles::genTextures(1, &t2);
  gles::genTextures(1, &cube);
  // Names become textures at their first binding.
  gles::bindTexture(GL_TEXTURE_2D, t1);
  gles::bindTexture(GL_TEXTURE_2D, t2);
  gles::bindTexture(GL_TEXTURE_CUBE_MAP, cube);
  gles::bindTexture(GL_TEXTURE_2D, 0);
  gles::bindTexture(GL_TEXTURE_CUBE_MAP, 0);
  gles::bindFramebuffer(GL_FRAMEBUFFER, fb);
  auto marks = [&] {
    CThreadBlock lock;
    std::string m;
    for (GLuint name : {t1, t2, cube}) {
      auto found = c->resources->textures.find(name);
      m += found == c->resources->textures.end() ? "-" : found->second->renderTarget ? "1" : "0";
    }
    const CProfiler::SFBO* fbo = p->GetFBO(c, fb);
    const size_t n = fbo && fbo->attachments.count(GL_COLOR_ATTACHMENT0) ? fbo->attachments.at(GL_COLOR_ATTACHMENT0).size() : 0;
    return m + "/" + std::to_string(n);
  };
  std::string seen;
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t1, 0);
  seen += " " + marks();
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t2, 0);
  seen += " " + marks();
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube, 0);
  seen += " " + marks();
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  seen += " " + marks();
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
  printf("shadow marks%s\n", seen.c_str());

  // Attribute 0's buffer comes from the driver.
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffer);
  gles::vertexAttribPointer(0, 2, GL_SHORT, GL_TRUE, 8, reinterpret_cast<const void*>(16));
  gles::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(32));
  printf("shadow attrib0 buffer %s size %d type %u normalized %d stride %d pointer %lu\n",
         c->attrib0Buffer == buffer && buffer != 0 ? "bound" : "other", c->attrib0Size, c->attrib0Type,
         c->attrib0Normalized ? 1 : 0, c->attrib0Stride, reinterpret_cast<unsigned long>(c->attrib0Pointer));
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
}

// A texture deleted in one context of a share group while another context has it bound: the
// other context's draw keeps the texture as the driver does, unreplaced.
void sharedDelete() {
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* second = egl::createContext(g_display, g_config, g_context, contextAttribs);
  egl::makeCurrent(g_display, g_surface, g_surface, second);
  const GLuint t = texture2D(GL_TEXTURE0, 1, solid(1, 0, 255, 0), GL_NEAREST);
  egl::makeCurrent(g_display, g_surface, g_surface, g_context);
  gles::deleteTextures(1, &t);
  egl::makeCurrent(g_display, g_surface, g_surface, second);
  drawColour(1, 0, 0, 1);
  printf("shared-delete bound %s\n", binding(GL_TEXTURE_BINDING_2D) == GLint(t) ? "kept" : "other");
  egl::makeCurrent(g_display, g_surface, g_surface, g_context);
  egl::destroyContext(g_display, second);
}

// The application's errors with the overrides active: its own stay, the profiler's never show.
void errors() {
  reset();
  setCap(GL_BLEND, true);
  setCap(GL_DEPTH_TEST, true);
  setCap(GL_CULL_FACE, true);
  texture2D(GL_TEXTURE0, 1, solid(1, 0, 255, 0), GL_LINEAR);
  // An external texture takes neither a 2D image nor a mipmapped filter: the profiler's calls
  // on it fail.
  GLuint external = 0;
  gles::activeTexture(GL_TEXTURE1);
  gles::genTextures(1, &external);
  gles::bindTexture(0x8D65, external);
  gles::activeTexture(GL_TEXTURE0);
  const GLenum before = gles::getError();
  drawColour(1, 0, 0, 1);
  const GLenum clean = gles::getError();
  CProfiler* p = profiler();
  const uint32_t draws = p ? p->counter(CProfiler::eNonIndexedDrawCalls) : 0;
  gles::drawArrays(0x7777, 0, 3);
  const GLenum bad = gles::getError();
  const GLenum after = gles::getError();
  const uint32_t counted = (p ? p->counter(CProfiler::eNonIndexedDrawCalls) : 0) - draws;
  checkState("errors");
  printf("errors before %u clean %u bad-mode %u then %u counted %u state %s\n", before, clean, bad, after, counted,
         g_mismatch.empty() ? "ok" : g_mismatch.c_str());
}

// OpenGL ES 3: replacements of volume and array textures, uploaded with the application's
// unpack buffer bound and a row length set.
void volumes() {
  reset();
  GLESPPHost* h = PPHost();
  GLuint volume = 0, array = 0, buffer = 0;
  const std::vector<unsigned char> green = solid(1, 0, 255, 0);
  gles::activeTexture(GL_TEXTURE0);
  gles::genTextures(1, &volume);
  gles::bindTexture(GL_TEXTURE_3D, volume);
  gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  gles::activeTexture(GL_TEXTURE1);
  gles::genTextures(1, &array);
  gles::bindTexture(GL_TEXTURE_2D_ARRAY, array);
  gles::texImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  const GLuint flat = texture2D(GL_TEXTURE2, 1, green, GL_NEAREST);
  (void)flat;
  gles::activeTexture(GL_TEXTURE0);
  const std::vector<unsigned char> junk(4096, 7);
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  gles::bufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(junk.size()), junk.data(), GL_STATIC_DRAW);
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 64);
  drawColour(1, 0, 0, 1);
  auto bound = [&](GLenum unit, GLenum query) {
    h->glActiveTexture(unit);
    const GLuint name = static_cast<GLuint>(binding(query));
    h->glActiveTexture(GL_TEXTURE0);
    return name;
  };
  const GLuint volumeBound = bound(GL_TEXTURE0, GL_TEXTURE_BINDING_3D);
  const GLuint arrayBound = bound(GL_TEXTURE1, GL_TEXTURE_BINDING_2D_ARRAY);
  const GLuint flatBound = bound(GL_TEXTURE2, GL_TEXTURE_BINDING_2D);
  GLint rowLength = 0;
  h->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  printf("es3 unpack buffer %s row-length %d\n", binding(GL_PIXEL_UNPACK_BUFFER_BINDING) == GLint(buffer) ? "app" : "other",
         rowLength);
  // The framebuffer reads need no unpack state; the buffer is unbound for them.
  h->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  printf("es3 flat %s\n", readTexture(GL_TEXTURE_2D, flatBound, -1, 2, 2).c_str());
  printf("es3 volume %s | %s\n", readTexture(0, volumeBound, 0, 2, 2).c_str(), readTexture(0, volumeBound, 1, 2, 2).c_str());
  printf("es3 array %s | %s\n", readTexture(0, arrayBound, 0, 2, 2).c_str(), readTexture(0, arrayBound, 1, 2, 2).c_str());
}

// --- OpenGL ES 1 ---

template <class... Ts>
void track(CProfiler* p, int id, Ts... args) {
  CArgumentArray<true, Ts...> a(args...);
  p->TrackState(id, a.vector(), nullptr);
}

// The alpha test through the OpenGL ES 1 entries, and the es1 fields of the shadow.
void es1() {
  SEs1Host* h = Es1Host();
  Es1Entry::_glViewport(0, 0, kSize, kSize);
  Es1Entry::_glClearColor(0.f, 0.f, 1.f, 1.f);
  Es1Entry::_glClear(GL_COLOR_BUFFER_BIT);
  Es1Entry::_glEnable(GL_ALPHA_TEST);
  Es1Entry::_glAlphaFunc(GL_GREATER, 0.5f);
  static const float kTriangle[] = {-1.f, -1.f, 3.f, -1.f, -1.f, 3.f};
  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glVertexPointer(2, GL_FLOAT, 0, kTriangle);
  Es1Entry::_glColor4f(1.f, 0.f, 0.f, 0.25f);
  Es1Entry::_glDrawArrays(GL_TRIANGLES, 0, 3);
  unsigned char p[4] = {};
  h->glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  printf("es1 alpha pixel %u %u %u alpha-test %d\n", p[0], p[1], p[2], h->glIsEnabled(GL_ALPHA_TEST) ? 1 : 0);

  // The same hooks called directly around a driver draw.
  CProfiler* profiler = ::profiler();
  h->glClear(GL_COLOR_BUFFER_BIT);
  profiler->PreDrawCall();
  const GLboolean during = h->glIsEnabled(GL_ALPHA_TEST);
  h->glDrawArrays(GL_TRIANGLES, 0, 3);
  profiler->PostDrawCall();
  h->glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  printf("es1 hooks during %d after %d pixel %u %u %u\n", during ? 1 : 0, h->glIsEnabled(GL_ALPHA_TEST) ? 1 : 0, p[0],
         p[1], p[2]);

  CProfiler::SContext* c = CProfiler::current().context;
  if (!c) {
    printf("es1 shadow none\n");
    return;
  }
  GLuint t = 0;
  Es1Entry::_glGenTextures(1, &t);
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, t);
  Es1Entry::_glCullFace(GL_FRONT);
  Es1Entry::_glEnable(GL_TEXTURE_2D);
  Es1Entry::_glDisable(GL_ALPHA_TEST);
  Es1Entry::_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  Es1Entry::_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const CProfiler::STexture* texture = c->es1TextureUnits[GL_TEXTURE1][GL_TEXTURE_2D].texture;
  printf("es1 shadow active %u cull %u texture2d %d alpha %d bound %d min %d mag %d es2-untouched %d\n",
         c->es1ActiveTexture, c->es1CullFaceMode, c->es1Texture2D ? 1 : 0, c->es1AlphaTest ? 1 : 0,
         texture && texture->name == t ? 1 : 0, texture ? texture->minFilter : 0, texture ? texture->magFilter : 0,
         c->textureUnits.empty() && c->activeTexture == GL_TEXTURE0 && c->cullFaceMode == GL_BACK ? 1 : 0);
  // The OES framebuffer rows.
  track(profiler, 4022, GLenum(0x8D40), 5u);
  track(profiler, 4026, GLenum(0x8D40), GLenum(0x8CE0), GLenum(GL_TEXTURE_2D), t, 0);
  const CProfiler::SFBO* fbo = profiler->GetFBO(c, 5);
  printf("es1 framebuffer %u attached %d render-target %d\n", c->es1Framebuffer,
         fbo && fbo->attachments.count(0x8CE0) && fbo->attachments.at(0x8CE0).count(GL_TEXTURE_2D) ? 1 : 0,
         texture && texture->renderTarget ? 1 : 0);
  Es1Entry::_glDeleteTextures(1, &t);
  printf("es1 deleted entry %d\n", c->es1TextureUnits[GL_TEXTURE1][GL_TEXTURE_2D].texture ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  probe::start();
  const std::string api = argc > 1 ? argv[1] : "";
  const int version = api == "es1" ? 1 : api == "es3" ? 3 : 2;
  if (!session(version)) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  return runSteps(argc, argv, [](const std::string& step) {
    if (step == "textures") {
      textures();
    } else if (step == "filtering") {
      filtering();
    } else if (step == "shadow") {
      shadow();
    } else if (step == "shared-delete") {
      sharedDelete();
    } else if (step == "errors") {
      errors();
    } else if (step == "volumes") {
      volumes();
    } else if (step == "es1") {
      es1();
    } else {
      scene(step);
    }
    return true;
  });
}
