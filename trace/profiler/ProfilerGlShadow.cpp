// The GL part of the profiler's shadow, kept only while render-state overrides are on: per context
// the capabilities, bindings, active texture unit, texture filters and vertex attribute 0 the
// overrides must restore, and per share group the textures and framebuffer attachments, updated
// after each successful driver call (the program and shader rows are in ProfilerPrograms.cpp).
#include "trace/profiler/Profiler.h"

#include <GLES3/gl3.h>

#include <cstdint>

#include "ThreadBlock.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

using namespace ProfilerDetail;

namespace {

constexpr GLenum kFramebuffer = 0x8D40;      // GL_FRAMEBUFFER, GL_FRAMEBUFFER_OES

}  // namespace

CProfiler::SFBO* CProfiler::GetFBO(SContext* context, uint32_t framebuffer) {
  if (!context || !context->resources) return nullptr;
  CShareLock lock(context);
  auto found = context->resources->fbos.find(framebuffer);
  return found != context->resources->fbos.end() ? found->second : nullptr;
}

void CProfiler::TidyupDeadFBOAttachments(SDisplay*, SContext*) {
  // Attachments of deleted framebuffers or textures are left as they are: a name the
  // application makes again is tracked afresh by its next attachment.
}

// Every unit entry of the share group's contexts that points at `texture` lets it go, before its
// record is freed: a context on another thread must not be left holding it. Under the lock.
void CProfiler::forgetTexture(SContext* context, STexture* texture) {
  for (auto& display : m_displays) {
    for (auto& other : display.second->contexts) {
      SContext* s = other.second;
      if (s != context && s->resources != context->resources) continue;
      for (TextureUnits* units : {&s->textureUnits, &s->es1TextureUnits}) {
        for (auto& unit : *units) {
          for (auto& entry : unit.second) {
            if (entry.second.texture != texture) continue;
            entry.second.texture = nullptr;
            entry.second.replaced = false;
          }
        }
      }
    }
  }
}

void CProfiler::TrackState(int callId, const void* const* arguments, void* result) {
  if (!m_renderstateOverride || m_Current.owner != this || !arguments) return;
  SContext* c = m_Current.context;
  if (!c || !m_Current.display) return;
  const SArgs a(arguments);
  const bool es1 = callId / 1000 == 3 || callId / 1000 == 4;
  SFields f = fieldsOf(*c, es1);
  // The share group's texture record of a name, made with the initial filters when missing;
  // under the lock.
  auto textureRecord = [c](GLuint name) {
    STexture*& t = c->resources->textures[name];
    if (!t) {
      t = new STexture();
      t->name = name;
    }
    return t;
  };
  switch (callId) {
    case 2001:
    case 3001:
      *f.activeTexture = a.u32(1);
      break;
    case 2004:
      if (a.u32(1) == GL_ARRAY_BUFFER) c->arrayBuffer = a.u32(2);
      if (a.u32(1) == GL_ELEMENT_ARRAY_BUFFER) c->elementArrayBuffer = a.u32(2);
      break;
    case 2005: {
      const GLenum target = a.u32(1);
      if (target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER) c->drawFramebuffer = a.u32(2);
      if (target == GL_READ_FRAMEBUFFER || target == GL_FRAMEBUFFER) c->readFramebuffer = a.u32(2);
      break;
    }
    case 4022:
      if (a.u32(1) == kFramebuffer) {
        c->es1Framebuffer = a.u32(2);
        TidyupDeadFBOAttachments(m_Current.display, c);
      }
      break;
    case 2007:
    case 3005: {
      if (!c->resources) break;
      const GLuint name = a.u32(2);
      CThreadBlock lock;
      SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][a.u32(1)];
      entry.texture = name ? textureRecord(name) : nullptr;
      entry.replaced = false;
      break;
    }
    case 2028:
    case 3027:
      *f.cullFaceMode = a.u32(1);
      break;
    case 2039:
    case 2043:
    case 3034:
    case 3038: {
      const bool on = callId == 2043 || callId == 3038;
      bool* flag = nullptr;
      switch (a.u32(1)) {
        case GL_BLEND: flag = f.blend; break;
        case GL_STENCIL_TEST: flag = f.stencilTest; break;
        case GL_DEPTH_TEST: flag = f.depthTest; break;
        case GL_SCISSOR_TEST: flag = f.scissorTest; break;
        case GL_CULL_FACE: flag = f.cullFace; break;
        case GL_ALPHA_TEST: flag = es1 ? &c->es1AlphaTest : nullptr; break;
        case GL_TEXTURE_2D: flag = es1 ? &c->es1Texture2D : nullptr; break;
        default: break;
      }
      if (flag) *flag = on;
      break;
    }
    case 2040:
    case 2044:
      if (a.u32(1) == 0) c->attrib0Enabled = callId == 2044;
      break;
    case 2141: {
      if (a.u32(1) != 0) break;
      c->attrib0Size = a.i32(2);
      c->attrib0Type = a.u32(3);
      c->attrib0Normalized = a.flag(4);
      c->attrib0Stride = a.i32(5);
      c->attrib0Pointer = a.pointer(6);
      GLint buffer = 0;
      PPHost()->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
      drainGlErrors(false);
      c->attrib0Buffer = static_cast<uint32_t>(buffer);
      break;
    }
    case 2107:
    case 2108:
    case 2109:
    case 2110:
    case 3134:
    case 3135:
    case 3136:
    case 3137: {
      // The vector forms set the filters as well; left out, the filtering override would put
      // back a filter the application had replaced.
      const bool isFloat = callId == 2107 || callId == 2108 || callId == 3134 || callId == 3135;
      const bool isVector = callId == 2108 || callId == 2110 || callId == 3135 || callId == 3137;
      const GLenum pname = a.u32(2);
      int32_t value = 0;
      if (isVector) {
        const void* values = a.pointer(3);
        if (!values) break;
        if (isFloat) {
          value = static_cast<int32_t>(*static_cast<const GLfloat*>(values));
        } else {
          value = *static_cast<const GLint*>(values);
        }
      } else {
        value = isFloat ? static_cast<int32_t>(a.f32(3)) : a.i32(3);
      }
      CShareLock lock(c);
      SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][a.u32(1)];
      if (!entry.texture) break;
      if (pname == GL_TEXTURE_MAG_FILTER) entry.texture->magFilter = value;
      if (pname == GL_TEXTURE_MIN_FILTER) entry.texture->minFilter = value;
      break;
    }
    case 2031:
    case 3029: {
      const int32_t n = a.i32(1);
      const GLuint* names = static_cast<const GLuint*>(a.pointer(2));
      if (n <= 0 || !names || !c->resources) break;
      CThreadBlock lock;
      for (int32_t i = 0; i < n; ++i) {
        auto found = c->resources->textures.find(names[i]);
        if (found == c->resources->textures.end()) continue;
        forgetTexture(c, found->second);
        delete found->second;
        c->resources->textures.erase(found);
      }
      break;
    }
    case 2048:
    case 4026: {
      if (!c->resources) break;
      const GLenum target = a.u32(1), attachment = a.u32(2), textarget = a.u32(3);
      const GLuint texture = a.u32(4);
      const uint32_t framebuffer = callId == 4026 ? c->es1Framebuffer
                                   : target == GL_READ_FRAMEBUFFER ? c->readFramebuffer
                                                                   : c->drawFramebuffer;
      CThreadBlock lock;
      SFBO*& fbo = c->resources->fbos[framebuffer];
      if (!fbo) fbo = new SFBO();
      SFBOAttachment& at = fbo->attachments[attachment];
      auto previous = at.find(textarget);
      if (previous != at.end()) {
        auto old = c->resources->textures.find(previous->second);
        if (old != c->resources->textures.end()) old->second->renderTarget = false;
      }
      if (texture) {
        at[textarget] = texture;
        textureRecord(texture)->renderTarget = true;
      } else if (previous != at.end()) {
        at.erase(previous);
      }
      break;
    }
    case 2002:
    case 2003:
    case 2021:
    case 2026:
    case 2032:
    case 2034:
    case 2077:
    case 2090:
    case 2099:
    case 2131:
      trackProgram(callId, arguments, result);
      break;
    default:
      if (callId >= 2112 && callId <= 2130) trackProgram(callId, arguments, result);
      break;
  }
}
