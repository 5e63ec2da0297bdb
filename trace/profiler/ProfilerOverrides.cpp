// The render-state overrides at draw time: before a draw the profiler switches off what the GUI's
// items disable (viewport, blending and the tests, culling, texture filtering, alpha test and
// discard), binds 2x2 replacement textures and draws with the flat-colour or discard-free program
// variants; after it puts the application's state back. A call that binds or touches a replaced
// texture gets the application's texture back first.
#include "trace/profiler/Profiler.h"

#include <GLES3/gl3.h>

#include <cstddef>
#include <cstdint>

#include "HostLib.h"
#include "ThreadBlock.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

using namespace ProfilerDetail;

const uint8_t CProfiler::m_aReplacementTexels[8][4] = {
    {100, 64, 64, 255},   {140, 100, 100, 255}, {200, 140, 140, 255}, {255, 200, 200, 255},
    {255, 160, 160, 255}, {100, 140, 140, 255}, {100, 64, 64, 255},   {140, 100, 100, 255},
};

uint32_t CProfiler::GetNearestFilter(uint32_t filter) {
  return filter >= GL_NEAREST_MIPMAP_NEAREST && filter <= GL_LINEAR_MIPMAP_LINEAR ? GL_NEAREST_MIPMAP_NEAREST
                                                                                   : GL_NEAREST;
}

namespace {

constexpr GLenum kTextureExternal = 0x8D65;  // GL_TEXTURE_EXTERNAL_OES

// The driver entries of the overrides and the shadow, from the host table of one API: every step
// that differs between OpenGL ES 1 and 2+ only by table shares one implementation.
struct SGl {
  bool es1;
  GLenum(GL_APIENTRY* GetError)();
  void(GL_APIENTRY* GetIntegerv)(GLenum, GLint*);
  void(GL_APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
  void(GL_APIENTRY* Enable)(GLenum);
  void(GL_APIENTRY* Disable)(GLenum);
  void(GL_APIENTRY* CullFace)(GLenum);
  void(GL_APIENTRY* ActiveTexture)(GLenum);
  void(GL_APIENTRY* BindTexture)(GLenum, GLuint);
  void(GL_APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
  void(GL_APIENTRY* GenTextures)(GLsizei, GLuint*);
  void(GL_APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
  void(GL_APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void(GL_APIENTRY* PixelStorei)(GLenum, GLint);
};

template <class Host>
SGl glFrom(Host* h, bool es1) {
  return {es1,
          h->glGetError,
          h->glGetIntegerv,
          h->glViewport,
          h->glEnable,
          h->glDisable,
          h->glCullFace,
          h->glActiveTexture,
          h->glBindTexture,
          h->glTexParameteri,
          h->glGenTextures,
          h->glDeleteTextures,
          h->glTexImage2D,
          h->glPixelStorei};
}

// Only the table of the API asked for is touched: the other one may not be loaded.
SGl glOf(bool es1) { return es1 ? glFrom(Es1Host(), true) : glFrom(PPHost(), false); }

// The overrides one draw applied, so that the undo matches them even when the GUI changed an
// item in between (another thread may take changes in at its synchronisation point).
struct SDrawOverrides {
  const CProfiler* owner = nullptr;
  CProfiler::SContext* context = nullptr;
  uint32_t value[CProfiler::kOverrideCount] = {};
  bool programSwitched = false;  // a program variant drew in place of the application's
};
thread_local SDrawOverrides t_draw;

GLenum textureTargetOf(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL_TEXTURE_CUBE_MAP
                                                                                               : target;
}

// The unpack state the replacement uploads need, set around them and given back afterwards: the
// application's row length, skips or unpack buffer would make the driver read other bytes.
class CUnpackDefaults {
 public:
  CUnpackDefaults(const SGl& gl, bool es3) : m_gl(gl), m_es3(es3) {}
  ~CUnpackDefaults() {
    if (!m_set) return;
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, m_saved[0]);
    if (!m_es3) return;
    for (size_t i = 0; i < kCount; ++i) m_gl.PixelStorei(kNames[i], m_saved[i + 1]);
    if (m_buffer) PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_buffer));
  }
  CUnpackDefaults(const CUnpackDefaults&) = delete;
  CUnpackDefaults& operator=(const CUnpackDefaults&) = delete;

  void set() {
    if (m_set) return;
    m_set = true;
    m_gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &m_saved[0]);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!m_es3) return;
    for (size_t i = 0; i < kCount; ++i) {
      m_gl.GetIntegerv(kNames[i], &m_saved[i + 1]);
      m_gl.PixelStorei(kNames[i], 0);
    }
    m_gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_buffer);
    if (m_buffer) PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }

 private:
  static constexpr size_t kCount = 5;
  static constexpr GLenum kNames[kCount] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                                            GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES};
  const SGl& m_gl;
  bool m_es3;
  bool m_set = false;
  GLint m_saved[kCount + 1] = {4, 0, 0, 0, 0, 0};
  GLint m_buffer = 0;
};

// Blending and the stencil, depth and scissor tests the application enabled, switched by their
// overrides: off for the draw, on again after it.
void setTests(const SGl& gl, const SFields& f, const uint32_t* on, bool enable) {
  const struct {
    uint32_t override;
    const bool* enabled;
    GLenum cap;
  } kTests[] = {{CProfiler::eDisableBlending, f.blend, GL_BLEND},
                {CProfiler::eDisableStencilTest, f.stencilTest, GL_STENCIL_TEST},
                {CProfiler::eDisableDepthTest, f.depthTest, GL_DEPTH_TEST},
                {CProfiler::eDisableScissorTest, f.scissorTest, GL_SCISSOR_TEST}};
  for (const auto& t : kTests) {
    if (!on[t.override] || !*t.enabled) continue;
    if (enable) {
      gl.Enable(t.cap);
    } else {
      gl.Disable(t.cap);
    }
  }
}

// The filters of every texture in the units: nearest for the draw, else the application's.
void setFilters(const SGl& gl, const SFields& f, bool nearest) {
  for (auto& unit : *f.units) {
    for (auto& entry : unit.second) {
      const CProfiler::STexture* t = entry.second.texture;
      if (!t) continue;
      gl.ActiveTexture(unit.first);
      gl.TexParameteri(entry.first, GL_TEXTURE_MIN_FILTER,
                       nearest ? static_cast<GLint>(CProfiler::GetNearestFilter(static_cast<uint32_t>(t->minFilter)))
                               : t->minFilter);
      gl.TexParameteri(entry.first, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : t->magFilter);
    }
  }
  gl.ActiveTexture(*f.activeTexture);
}

// A new replacement texture for `target`, bound to it on the active unit, with its two levels.
GLuint createReplacement(const SGl& gl, GLenum target, CUnpackDefaults& unpack) {
  GLuint name = 0;
  gl.GenTextures(1, &name);
  if (name == 0) return 0;
  gl.BindTexture(target, name);
  const uint8_t* texels = &CProfiler::m_aReplacementTexels[0][0];
  auto image2D = [&](GLenum face) {
    gl.TexImage2D(face, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl.TexImage2D(face, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  };
  if (target == GL_TEXTURE_2D || target == kTextureExternal) {
    unpack.set();
    image2D(target);
  } else if (target == GL_TEXTURE_CUBE_MAP) {
    unpack.set();
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
      image2D(gl.es1 ? target : face);
  } else if (!gl.es1 && (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY)) {
    unpack.set();
    PPHost()->glTexImage3D(target, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    PPHost()->glTexImage3D(target, 1, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  }
  return name;
}

}  // namespace

void CProfiler::PreDrawCall() {
  t_draw.context = nullptr;
  if (!m_renderstateOverride || m_Current.owner != this) return;
  SContext* c = m_Current.context;
  if (!c || !c->resources) return;
  const bool es1 = c->api == 0;
  SDrawOverrides& d = t_draw;
  bool any = false;
  for (uint32_t i = 0; i < kOverrideCount; ++i) {
    d.value[i] = m_aRenderstateOverride[i];
    // Items the draw-time hooks do not act on.
    if ((i == eForceFlatColour && es1) || i == eDisableDrawCalls || i == eDisableFlushAndFinish ||
        i == eDisableTextureModifications || i == eDisableFramebufferAccesses) {
      d.value[i] = 0;
    }
    any = any || d.value[i] != 0;
  }
  if (!any) return;
  d.owner = this;
  d.context = c;
  d.programSwitched = false;
  const uint32_t* on = d.value;

  CShareLock lock(c);
  const SGl gl = glOf(es1);
  SFields f = fieldsOf(*c, es1);
  if (on[eForceZeroViewport]) {
    gl.GetIntegerv(GL_VIEWPORT, f.savedViewport);
    gl.Viewport(0, 0, 0, 0);
  }
  setTests(gl, f, on, false);
  const uint32_t culling = on[eCullingMode];
  if (culling == 1 && *f.cullFace) gl.Disable(GL_CULL_FACE);
  if (culling == 2 || culling == 3) {
    if (!*f.cullFace) gl.Enable(GL_CULL_FACE);
    gl.CullFace(culling == 2 ? GL_BACK : GL_FRONT);
  }
  if (on[eForce2x2Textures]) {
    SResources& r = *c->resources;
    CUnpackDefaults unpack(gl, !es1 && c->api >= 2);
    for (auto& unit : *f.units) {
      for (auto& entry : unit.second) {
        SActiveTextureTarget& t = entry.second;
        if (!t.texture || t.replaced || t.texture->renderTarget) continue;
        const GLenum target = entry.first;
        // The unit is selected before a missing replacement is made: made on another unit, it
        // would silently take the place of that unit's texture.
        gl.ActiveTexture(unit.first);
        auto found = r.replacementTextures.find(target);
        GLuint replacement = found != r.replacementTextures.end() ? found->second : 0;
        if (!replacement) {
          replacement = createReplacement(gl, target, unpack);
          if (!replacement) continue;
          CThreadBlock shared;
          r.replacementTextures[target] = replacement;
        }
        gl.BindTexture(target, replacement);
        gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, t.texture->minFilter);
        gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, t.texture->magFilter);
        t.replaced = true;
      }
    }
    gl.ActiveTexture(*f.activeTexture);
  }
  if (on[eDisableTextureFiltering]) setFilters(gl, f, true);
  if (es1 && on[eDisableAlphaTest] && c->es1AlphaTest) gl.Disable(GL_ALPHA_TEST);
  if (!es1 && (on[eDisableAlphaTest] || on[eForceFlatColour])) {
    // A program deleted while current would go with the switch away from it: it keeps drawing.
    SProgram* p = FindProgram(c, c->currentProgram);
    if (p && p->deleted) p = nullptr;
    if (on[eDisableAlphaTest] && p) {
      PPHost()->glUseProgram(p->discardFreeProgram);
      d.programSwitched = true;
    }
    if (on[eForceFlatColour]) {
      GLint framebuffer = 0;
      PPHost()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
      if (static_cast<uint32_t>(framebuffer) == c->defaultFramebuffer) RenderAttachedFBOs(c);
      if (p) {
        PPHost()->glUseProgram(p->flatColourProgram);
        d.programSwitched = true;
      }
    }
  }
  drainGlErrors(es1);
}

void CProfiler::PostDrawCall() {
  SDrawOverrides& d = t_draw;
  SContext* c = d.context;
  if (!c || d.owner != this) return;
  d.context = nullptr;
  const bool es1 = c->api == 0;
  const SGl gl = glOf(es1);
  // The draw's own error comes first and stays the application's: the recorder reads it after
  // this hook, from where the undo below cannot clear it.
  const GLenum drawError = gl.GetError();
  if (es1) {
    HostKeepErrorEs1(drawError);
  } else {
    HostKeepErrorEs2(drawError);
  }
  drainGlErrors(es1);

  CShareLock lock(c);
  SFields f = fieldsOf(*c, es1);
  const uint32_t* on = d.value;
  if (on[eForceZeroViewport]) gl.Viewport(f.savedViewport[0], f.savedViewport[1], f.savedViewport[2], f.savedViewport[3]);
  setTests(gl, f, on, true);
  const uint32_t culling = on[eCullingMode];
  if (culling == 1 && *f.cullFace) gl.Enable(GL_CULL_FACE);
  if (culling == 2 || culling == 3) {
    if (!*f.cullFace) gl.Disable(GL_CULL_FACE);
    gl.CullFace(*f.cullFaceMode);
  }
  if (on[eDisableTextureFiltering]) setFilters(gl, f, false);
  if (es1 && on[eDisableAlphaTest] && c->es1AlphaTest) gl.Enable(GL_ALPHA_TEST);
  if (d.programSwitched) PPHost()->glUseProgram(c->currentProgram);
  // The 2x2 replacements stay bound: the next call that binds or touches the unit's texture
  // puts the application's back (DoCall).
  drainGlErrors(es1);
}

void CProfiler::adjustTextureBinding(int callId, uint8_t flags, const void* const* arguments) {
  if (m_Current.owner != this || !arguments) return;
  SContext* c = m_Current.context;
  if (!c || !c->resources) return;
  const bool es1 = callId / 1000 == 3;
  const SArgs a(arguments);
  const GLenum target = textureTargetOf(a.u32(1));
  SFields f = fieldsOf(*c, es1);
  if (flags & kFlagBindTexture) {
    const GLuint name = a.u32(2);
    if (name == 0) return;
    CThreadBlock lock;
    SResources& r = *c->resources;
    for (auto it = r.replacementTextures.begin(); it != r.replacementTextures.end(); ++it) {
      if (it->second != name) continue;
      // The application binds a name the profiler uses: its replacement goes, and the entries
      // that had it bound get their own textures back before the driver forgets the binding.
      const SGl gl = glOf(es1);
      bool moved = false;
      for (auto& unit : *f.units) {
        auto entry = unit.second.find(it->first);
        if (entry == unit.second.end() || !entry->second.replaced) continue;
        gl.ActiveTexture(unit.first);
        gl.BindTexture(it->first, entry->second.texture ? entry->second.texture->name : 0);
        entry->second.replaced = false;
        moved = true;
      }
      if (moved) gl.ActiveTexture(*f.activeTexture);
      gl.DeleteTextures(1, &name);
      r.replacementTextures.erase(it);
      drainGlErrors(es1);
      return;
    }
    return;
  }
  CShareLock lock(c);
  SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][target];
  if (!entry.replaced) return;
  const SGl gl = glOf(es1);
  gl.BindTexture(target, entry.texture ? entry.texture->name : 0);
  entry.replaced = false;
  drainGlErrors(es1);
}
