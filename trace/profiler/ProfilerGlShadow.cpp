// The GL part of the profiler's shadow, kept only while render-state overrides are on: per context
// the capabilities, bindings, active texture unit, texture filters and vertex attribute 0 the
// overrides must restore, and per share group the textures and framebuffer attachments, updated
// after each successful driver call (the program and shader rows are in ProfilerPrograms.cpp).
#include "trace/profiler/Profiler.h"

#include <GLES3/gl3.h>

#include <cstdint>

#include "ThreadBlock.h"
#include "core_call_ids.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

using namespace ProfilerDetail;

namespace {

// Follows the application's GL calls so that the overrides can put its state back. TrackState
// passes over calls unless overrides are on and the thread's m_Current belongs to this profiler
// and has a context. fieldsOf then picks the OpenGL ES 1 or the later set of fields, and the
// switch copies the arguments into them. Texture records are made on the first bind or framebuffer
// attachment, and unit entries point at them, so deletion goes through forgetTexture first.
// Share-group maps are changed under a lock, while plain context fields are written without one, a
// context being current on one thread at a time. Program, shader and uniform calls go on to
// trackProgram.
constexpr GLenum kFramebuffer = 0x8D40;      // GL_FRAMEBUFFER, GL_FRAMEBUFFER_OES

}  // namespace

CProfiler::SFBO* CProfiler::GetFBO(SContext* context, uint32_t framebuffer) {
  // The null test comes first because CShareLock is built from the context.
  if (!context || !context->resources) return nullptr;
  CShareLock lock(context);
  auto found = context->resources->fbos.find(framebuffer);
  // find is used so that asking for an untracked framebuffer does not insert an empty entry.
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
      // Contexts share textures exactly when they point at the same SResources.
      if (s != context && s->resources != context->resources) continue;
      for (TextureUnits* units : {&s->textureUnits, &s->es1TextureUnits}) {
        for (auto& unit : *units) {
          for (auto& entry : unit.second) {
            if (entry.second.texture != texture) continue;
            // The entry itself stays, and a null texture makes later filter changes on that unit
            // pass it by.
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
  // Ids 3000 to 4999 use the OpenGL ES 1 fields; for example 3120 / 1000 is 3.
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
    case CallId::Gles::glActiveTexture:
    case CallId::Gles1::glActiveTexture:
      *f.activeTexture = a.u32(1);
      break;
    case CallId::Gles::glBindBuffer:
      if (a.u32(1) == GL_ARRAY_BUFFER) c->arrayBuffer = a.u32(2);
      if (a.u32(1) == GL_ELEMENT_ARRAY_BUFFER) c->elementArrayBuffer = a.u32(2);
      break;
    case CallId::Gles::glBindFramebuffer: {
      const GLenum target = a.u32(1);
      // GL_FRAMEBUFFER passes both tests, as it binds for drawing and reading at once.
      if (target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER) c->drawFramebuffer = a.u32(2);
      if (target == GL_READ_FRAMEBUFFER || target == GL_FRAMEBUFFER) c->readFramebuffer = a.u32(2);
      break;
    }
    case CallId::Ext::glBindFramebufferOES:
      if (a.u32(1) == kFramebuffer) {
        c->es1Framebuffer = a.u32(2);
        TidyupDeadFBOAttachments(m_Current.display, c);
      }
      break;
    case CallId::Gles::glBindTexture:
    case CallId::Gles1::glBindTexture: {
      if (!c->resources) break;
      const GLuint name = a.u32(2);
      CThreadBlock lock;
      // The entry is found by the tracked active unit and then the target, so glActiveTexture must
      // have been followed first.
      SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][a.u32(1)];
      // Name 0 is the default texture, which gets no record, so its filters are not tracked.
      entry.texture = name ? textureRecord(name) : nullptr;
      entry.replaced = false;
      break;
    }
    case CallId::Gles::glCullFace:
    case CallId::Gles1::glCullFace:
      *f.cullFaceMode = a.u32(1);
      break;
    case CallId::Gles::glDisable:
    case CallId::Gles::glEnable:
    case CallId::Gles1::glDisable:
    case CallId::Gles1::glEnable: {
      const bool on = callId == CallId::Gles::glEnable || callId == CallId::Gles1::glEnable;
      bool* flag = nullptr;
      switch (a.u32(1)) {
        case GL_BLEND: flag = f.blend; break;
        case GL_STENCIL_TEST: flag = f.stencilTest; break;
        case GL_DEPTH_TEST: flag = f.depthTest; break;
        case GL_SCISSOR_TEST: flag = f.scissorTest; break;
        case GL_CULL_FACE: flag = f.cullFace; break;
        // Alpha test and GL_TEXTURE_2D are capabilities of OpenGL ES 1 only; elsewhere flag stays
        // null and nothing is stored.
        case GL_ALPHA_TEST: flag = es1 ? &c->es1AlphaTest : nullptr; break;
        case GL_TEXTURE_2D: flag = es1 ? &c->es1Texture2D : nullptr; break;
        default: break;
      }
      if (flag) *flag = on;
      break;
    }
    case CallId::Gles::glDisableVertexAttribArray:
    case CallId::Gles::glEnableVertexAttribArray:
      if (a.u32(1) == 0) c->attrib0Enabled = callId == CallId::Gles::glEnableVertexAttribArray;
      break;
    case CallId::Gles::glVertexAttribPointer: {
      if (a.u32(1) != 0) break;
      c->attrib0Size = a.i32(2);
      c->attrib0Type = a.u32(3);
      c->attrib0Normalized = a.flag(4);
      c->attrib0Stride = a.i32(5);
      c->attrib0Pointer = a.pointer(6);
      GLint buffer = 0;
      // The pointer call captures the buffer bound to GL_ARRAY_BUFFER at that moment, and a later
      // glBindBuffer does not change it, so it is saved with the pointer. With a buffer, the
      // pointer is an offset into it.
      PPHost()->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
      drainGlErrors(false);
      c->attrib0Buffer = static_cast<uint32_t>(buffer);
      break;
    }
    case CallId::Gles::glTexParameterf:
    case CallId::Gles::glTexParameterfv:
    case CallId::Gles::glTexParameteri:
    case CallId::Gles::glTexParameteriv:
    case CallId::Gles1::glTexParameterf:
    case CallId::Gles1::glTexParameterfv:
    case CallId::Gles1::glTexParameteri:
    case CallId::Gles1::glTexParameteriv: {
      // The vector forms set the filters as well; left out, the filtering override would put
      // back a filter the application had replaced.
      const bool isFloat = callId == CallId::Gles::glTexParameterf || callId == CallId::Gles::glTexParameterfv ||
                           callId == CallId::Gles1::glTexParameterf || callId == CallId::Gles1::glTexParameterfv;
      const bool isVector = callId == CallId::Gles::glTexParameterfv || callId == CallId::Gles::glTexParameteriv ||
                            callId == CallId::Gles1::glTexParameterfv || callId == CallId::Gles1::glTexParameteriv;
      const GLenum pname = a.u32(2);
      int32_t value = 0;
      if (isVector) {
        const void* values = a.pointer(3);
        if (!values) break;
        if (isFloat) {
          // Filter enums are exact as floats: 9729.0 becomes 9729, GL_LINEAR. Only the first
          // element is read, which is all a filter has.
          value = static_cast<int32_t>(*static_cast<const GLfloat*>(values));
        } else {
          value = *static_cast<const GLint*>(values);
        }
      } else {
        value = isFloat ? static_cast<int32_t>(a.f32(3)) : a.i32(3);
      }
      CShareLock lock(c);
      SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][a.u32(1)];
      // Nothing is recorded for name 0, for a target not bound yet or after the bound texture was
      // deleted.
      if (!entry.texture) break;
      if (pname == GL_TEXTURE_MAG_FILTER) entry.texture->magFilter = value;
      if (pname == GL_TEXTURE_MIN_FILTER) entry.texture->minFilter = value;
      break;
    }
    case CallId::Gles::glDeleteTextures:
    case CallId::Gles1::glDeleteTextures: {
      const int32_t n = a.i32(1);
      const GLuint* names = static_cast<const GLuint*>(a.pointer(2));
      if (n <= 0 || !names || !c->resources) break;
      CThreadBlock lock;
      for (int32_t i = 0; i < n; ++i) {
        auto found = c->resources->textures.find(names[i]);
        // Zero, unknown and repeated names end here: with {5, 5} the second pass finds 5 already
        // erased.
        if (found == c->resources->textures.end()) continue;
        forgetTexture(c, found->second);
        delete found->second;
        c->resources->textures.erase(found);
      }
      break;
    }
    case CallId::Gles::glFramebufferTexture2D:
    case CallId::Ext::glFramebufferTexture2DOES: {
      if (!c->resources) break;
      const GLenum target = a.u32(1), attachment = a.u32(2), textarget = a.u32(3);
      const GLuint texture = a.u32(4);
      // The OES call acts on the ES 1 binding. GL_FRAMEBUFFER means the draw framebuffer here, so
      // only GL_READ_FRAMEBUFFER selects the read one.
      const uint32_t framebuffer = callId == CallId::Ext::glFramebufferTexture2DOES ? c->es1Framebuffer
                                   : target == GL_READ_FRAMEBUFFER ? c->readFramebuffer
                                                                   : c->drawFramebuffer;
      CThreadBlock lock;
      SFBO*& fbo = c->resources->fbos[framebuffer];
      if (!fbo) fbo = new SFBO();
      SFBOAttachment& at = fbo->attachments[attachment];
      auto previous = at.find(textarget);
      if (previous != at.end()) {
        // The old texture's flag is cleared before the new one's is set, so attaching the same
        // texture again leaves it marked as a render target.
        auto old = c->resources->textures.find(previous->second);
        if (old != c->resources->textures.end()) old->second->renderTarget = false;
      }
      if (texture) {
        at[textarget] = texture;
        textureRecord(texture)->renderTarget = true;
      } else if (previous != at.end()) {
        // Texture 0 detaches, so the entry goes; with nothing attached before there is nothing to
        // erase.
        at.erase(previous);
      }
      break;
    }
    case CallId::Gles::glAttachShader:
    case CallId::Gles::glBindAttribLocation:
    case CallId::Gles::glCompileShader:
    case CallId::Gles::glCreateProgram:
    case CallId::Gles::glDeleteProgram:
    case CallId::Gles::glDeleteShader:
    case CallId::Gles::glGetUniformLocation:
    case CallId::Gles::glLinkProgram:
    case CallId::Gles::glShaderSource:
    case CallId::Gles::glUseProgram:
      trackProgram(callId, arguments, result);
      break;
    default:
      // This takes the uniform ids from glUniform1f to glUniformMatrix4fv as one numeric range, so
      // a call placed between them would be forwarded too.
      if (callId >= CallId::Gles::glUniform1f && callId <= CallId::Gles::glUniformMatrix4fv)
        trackProgram(callId, arguments, result);
      break;
  }
}
