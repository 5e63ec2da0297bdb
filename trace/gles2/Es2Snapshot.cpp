// The OpenGL ES 2+ state snapshot: a context's tracked state and its share group's objects
// written as synthetic calls through the ordinary recorders, which the trace core runs with
// driver calling off on this thread. The group's objects are written once, with the first of
// its contexts written; every context writes its own bindings. Reads of the driver go through
// PPHost() unrecorded: the group's objects (buffer contents, texture images) through whichever
// context of the group is current here, the context's own state (the viewport and scissor box)
// only when it is that context. Every binding the reads change is first asked of the driver and
// given back that value, and every error they raise is read and dropped.
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"
#include "trace/gles2/SnapshotSupport.h"
#include "trace/gles2/TextureShadow.h"

using TexShadow::driverInteger;

namespace Es2Snap {

egl::Context* threadContext() { return egl::GetTracker().getCurrentContext(); }

bool threadHasEs2Driver() {
  const egl::Context* context = threadContext();
  return context && context->api >= 2;
}

}  // namespace Es2Snap

namespace {

template <class T>
T component(const DynArray<T>& values, unsigned i) {
  return values.m_data && i < values.m_count ? values[i] : T();
}

// The value of a uniform with the call of its shape; anything else writes nothing.
void writeUniformValue(const UniformDefinition& u) {
  const int32_t location = u.location;
  const GLsizei count = u.count;
  const void* value = u.value.get();
  const GLfloat* f = static_cast<const GLfloat*>(value);
  const GLint* i = static_cast<const GLint*>(value);
  const GLuint* ui = static_cast<const GLuint*>(value);
  const GLboolean t = u.transpose ? GL_TRUE : GL_FALSE;
  const unsigned shape = u.columns * 10 + u.rows;
  if (u.baseType == GL_FLOAT) {
    switch (shape) {
      case 11: Es2::_glUniform1fv(location, count, f); break;
      case 21: Es2::_glUniform2fv(location, count, f); break;
      case 31: Es2::_glUniform3fv(location, count, f); break;
      case 41: Es2::_glUniform4fv(location, count, f); break;
      case 22: Es2::_glUniformMatrix2fv(location, count, t, f); break;
      case 33: Es2::_glUniformMatrix3fv(location, count, t, f); break;
      case 44: Es2::_glUniformMatrix4fv(location, count, t, f); break;
      case 23: Es3::_glUniformMatrix2x3fv(location, count, t, f); break;
      case 24: Es3::_glUniformMatrix2x4fv(location, count, t, f); break;
      case 32: Es3::_glUniformMatrix3x2fv(location, count, t, f); break;
      case 34: Es3::_glUniformMatrix3x4fv(location, count, t, f); break;
      case 42: Es3::_glUniformMatrix4x2fv(location, count, t, f); break;
      case 43: Es3::_glUniformMatrix4x3fv(location, count, t, f); break;
      default: break;
    }
  } else if (u.baseType == GL_INT) {
    switch (shape) {
      case 11: Es2::_glUniform1iv(location, count, i); break;
      case 21: Es2::_glUniform2iv(location, count, i); break;
      case 31: Es2::_glUniform3iv(location, count, i); break;
      case 41: Es2::_glUniform4iv(location, count, i); break;
      default: break;
    }
  } else if (u.baseType == GL_UNSIGNED_INT) {
    switch (shape) {
      case 11: Es3::_glUniform1uiv(location, count, ui); break;
      case 21: Es3::_glUniform2uiv(location, count, ui); break;
      case 31: Es3::_glUniform3uiv(location, count, ui); break;
      case 41: Es3::_glUniform4uiv(location, count, ui); break;
      default: break;
    }
  }
}

// Whether the pointer calls cannot say what the vertex array holds: an attribute reading another
// binding point than its own or at a relative offset, or a buffer binding with a zero stride or
// that no attribute of its index reads.
bool usesSeparateFormats(const VAODefinition& vao) {
  for (const auto& entry : vao.attributeBindings) {
    if (entry.first != entry.second) return true;
  }
  for (const auto& entry : vao.attributes) {
    if (entry.second.relativeOffset != 0) return true;
  }
  for (const auto& entry : vao.vertexBuffers) {
    if (entry.second.buffer == 0) continue;
    // A buffer binding made with a zero stride reads one element for every vertex.
    if (entry.second.stride == 0) return true;
    auto attribute = vao.attributes.find(entry.first);
    if (attribute == vao.attributes.end() || attribute->second.size == 0) return true;
  }
  return false;
}

// The vertex array in the separate format model, after its pointer calls: every attribute's
// format and binding point, then every buffer binding point with its offset, stride and divisor.
// Client-memory bindings keep what the pointer calls gave them.
void writeVertexFormats(const VAODefinition& vao) {
  for (const auto& entry : vao.attributes) {
    const uint32_t index = entry.first;
    const VertexAttributeArray& a = entry.second;
    auto binding = vao.attributeBindings.find(index);
    const uint32_t point = binding != vao.attributeBindings.end() ? binding->second : index;
    auto buffer = vao.vertexBuffers.find(point);
    if (buffer != vao.vertexBuffers.end() && buffer->second.clientPointer) continue;
    if (a.size != 0) {
      if (a.integer) {
        Es31::_glVertexAttribIFormat(index, a.size, a.type, a.relativeOffset);
      } else {
        Es31::_glVertexAttribFormat(index, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.relativeOffset);
      }
    }
    Es31::_glVertexAttribBinding(index, point);
  }
  for (const auto& entry : vao.vertexBuffers) {
    const VertexBufferDefinition& b = entry.second;
    if (b.clientPointer) continue;
    Es31::_glBindVertexBuffer(entry.first, b.buffer, static_cast<GLintptr>(b.offset), b.stride);
    Es31::_glVertexBindingDivisor(entry.first, b.divisor);
  }
}

void writeBoundAttributes(uint32_t program, const std::map<int32_t, ProgramAttribute>& attributes) {
  for (const auto& entry : attributes) {
    const ProgramAttribute& a = entry.second;
    if (a.bound) Es2::_glBindAttribLocation(program, static_cast<GLuint>(a.location), a.name.c_str());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void CEs2ContextState::writeAsCalls2(const GLESExtensions& extensions) {
  egl::Context* here = Es2Snap::threadContext();
  m_snapshotOnDriver = here && here->es2State == this;
  const bool groupHere = here && here->api >= 2 && here->es2State && sharedResources &&
                         here->es2State->resources().get() == sharedResources.get();
  m_groupReaderApi = groupHere ? here->api : 0;
  GLESPPHost* host = PPHost();
  // An error the application has not collected yet stays its own; the snapshot's are dropped.
  const bool driverHere = Es2Snap::threadHasEs2Driver();
  if (driverHere) {
    const unsigned pending = host->glGetError();
    // Kept as the fetch after a driver call keeps it: the first error, until glGetError.
    if (pending != GL_NO_ERROR) Es2::setFakeHostError(pending);
    DrainHostErrors(host);
  }

  // Writes of every context of the group must be visible to the reads below.
  if (m_groupReaderApi > 3) host->glMemoryBarrier(GL_ALL_BARRIER_BITS);
  writeVertexArrayState();

  const uint32_t snapshot = CTraceRecordManager::Instance()->snapshotNumber();
  if (sharedResources && sharedResources->writtenInSnapshot != snapshot) {
    traceProgramsAndShaders();
    traceQueries();
    traceTextures2(false);
    writeBuffers2(extensions);
    writeImageUnits();
    sharedResources->writtenInSnapshot = snapshot;
  } else {
    // The group's objects exist in the replay already; this context's own bindings of them.
    Es2::_glUseProgram(currentProgram.name);
    writeProgramPipelines();
    traceQueries();
    writeTextureUnits();
    writeBufferBindings();
    writeImageUnits();
  }

  Es2::_glReleaseShaderCompiler();
  Es2::_glBlendColor(blendColour[0], blendColour[1], blendColour[2], blendColour[3]);
  if (blendEquationSeparate) {
    Es2::_glBlendEquationSeparate(blendEquationRgb, blendEquationAlpha);
  } else {
    Es2::_glBlendEquation(blendEquationRgb);
  }
  Es2::_glBlendFuncSeparate(blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha);
  Es2::_glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  Es2::_glClearDepthf(clearDepth);
  Es2::_glClearStencil(clearStencil);
  Es2::_glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
  Es2::_glCullFace(cullFace);
  Es2::_glDepthFunc(depthFunction);
  Es2::_glDepthMask(depthMask);
  Es2::_glDepthRangef(depthRangeNear, depthRangeFar);
  for (const auto& entry : capabilities) {
    if (entry.second) {
      Es2::_glEnable(entry.first);
    } else {
      Es2::_glDisable(entry.first);
    }
  }
  Es2::_glFrontFace(frontFace);
  for (unsigned i = 0; i < numHints && i < kMaxHints; ++i) Es2::_glHint(hints[i].target, hints[i].mode);
  for (unsigned i = 0; i < numPixelStoreParameters && i < kMaxPixelStoreParameters; ++i) {
    // The alignments, which OpenGL ES 2.0 has, always; the others where they are not 0, as a new
    // context has them.
    const PixelStoreEntry& p = pixelStoreParameters[i];
    if (p.pname != GL_PACK_ALIGNMENT && p.pname != GL_UNPACK_ALIGNMENT && p.value == 0) continue;
    Es2::_glPixelStorei(p.pname, p.value);
  }
  Es2::_glPolygonOffset(polygonOffsetFactor, polygonOffsetUnits);
  Es2::_glSampleCoverage(sampleCoverageValue, sampleCoverageInvert ? GL_TRUE : GL_FALSE);

  // The driver knows boxes the tracker may not (the first make-current's); another thread's
  // context has only its shadow.
  GLint scissor[4] = {scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]};
  GLint view[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  if (m_snapshotOnDriver) {
    host->glGetIntegerv(GL_SCISSOR_BOX, scissor);
    host->glGetIntegerv(GL_VIEWPORT, view);
  }
  Es2::_glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  Es2::_glViewport(view[0], view[1], view[2], view[3]);

  Es2::_glStencilFuncSeparate(GL_FRONT, stencilFuncFront, stencilRefFront, stencilValueMaskFront);
  Es2::_glStencilFuncSeparate(GL_BACK, stencilFuncBack, stencilRefBack, stencilValueMaskBack);
  Es2::_glStencilMaskSeparate(GL_FRONT, stencilWriteMaskFront);
  Es2::_glStencilMaskSeparate(GL_BACK, stencilWriteMaskBack);
  Es2::_glStencilOpSeparate(GL_FRONT, stencilFailFront, stencilDepthFailFront, stencilDepthPassFront);
  Es2::_glStencilOpSeparate(GL_BACK, stencilFailBack, stencilDepthFailBack, stencilDepthPassBack);

  for (const auto& entry : renderbuffers) {
    const RBODefinition& rb = entry.second;
    if (rb.name == 0) continue;
    GLuint name = rb.name;
    Es2::_glGenRenderbuffers(1, &name);
    Es2::_glBindRenderbuffer(GL_RENDERBUFFER, rb.name);
    if (rb.internalFormat != 0) Es2::_glRenderbufferStorage(GL_RENDERBUFFER, rb.internalFormat, rb.width, rb.height);
  }

  writeFramebufferState(false, false);
  if (api > 2 && drawFramebuffer != readFramebuffer) {
    Es2::_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    Es2::_glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  } else {
    Es2::_glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
  }
  Es2::_glBindRenderbuffer(GL_RENDERBUFFER, boundRenderbuffer);

  if (driverHere) DrainHostErrors(host);
  m_snapshotOnDriver = false;
  m_groupReaderApi = 0;
}

void CEs2ContextState::writeImageUnits() {
  if (api <= 3) return;
  const ImageUnit unbound;
  for (const auto& entry : imageUnits) {
    const ImageUnit& u = entry.second;
    // A unit as a new context has it needs no call.
    if (u.texture == 0 && u.level == unbound.level && u.layered == unbound.layered && u.layer == unbound.layer &&
        u.access == unbound.access && u.format == unbound.format)
      continue;
    Es31::_glBindImageTexture(entry.first, u.texture, u.level, u.layered ? GL_TRUE : GL_FALSE, u.layer, u.access,
                              u.format);
  }
}

// ---------------------------------------------------------------------------------------------
// Vertex arrays

void CEs2ContextState::traceGenVertexArrays(int32_t n, uint32_t* names, bool byExtension) {
  if (api <= 2 || byExtension) {
    Ext::_glGenVertexArraysOES(n, names);
  } else {
    Es3::_glGenVertexArrays(n, names);
  }
}

void CEs2ContextState::traceBindVertexArray(uint32_t name, bool byExtension) {
  if (api <= 2 || byExtension) {
    Ext::_glBindVertexArrayOES(name);
  } else {
    Es3::_glBindVertexArray(name);
  }
}

void CEs2ContextState::traceVertexAttribDivisor(uint32_t index, uint32_t divisor) {
  // Every attribute of a new vertex array reads per vertex.
  if (api > 2 && divisor != 0) Es3::_glVertexAttribDivisor(index, divisor);
}

void CEs2ContextState::writeVertexArrayState() {
  // The replay's context is new: vertex array 0 is bound until another one is. Each vertex
  // array is made and bound by the calls the application made it with (the extension's or the
  // core ones), so the snapshot of a program that never made an OpenGL ES 3 call has none.
  uint32_t bound = 0;
  bool boundByExtension = false;
  for (auto& entry : vertexArrays) {
    const uint32_t name = entry.first;
    const VAODefinition& vao = entry.second;
    if (name != 0) {
      GLuint generated = name;
      traceGenVertexArrays(1, &generated, vao.byExtension);
    }
    if (name != bound) {
      traceBindVertexArray(name, name != 0 ? vao.byExtension : boundByExtension);
      bound = name;
      boundByExtension = vao.byExtension;
    }
    // The element-array binding belongs to the vertex array: each one's own.
    if (vao.elementArrayBuffer.buffer != 0) Es2::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vao.elementArrayBuffer.buffer);
    for (const auto& attributeEntry : vao.attributes) {
      const uint32_t index = attributeEntry.first;
      const VertexAttributeArray& a = attributeEntry.second;
      const VertexAttributeArray::ValueInfo& v = a.currentValue;
      if (v.componentCount != 0) {
        const auto fv = [&](unsigned k) { return component(v.floatValues, k); };
        if (v.valueType == GL_FLOAT) {
          switch (v.componentCount) {
            case 1: Es2::_glVertexAttrib1f(index, fv(0)); break;
            case 2: Es2::_glVertexAttrib2f(index, fv(0), fv(1)); break;
            case 3: Es2::_glVertexAttrib3f(index, fv(0), fv(1), fv(2)); break;
            case 4: Es2::_glVertexAttrib4f(index, fv(0), fv(1), fv(2), fv(3)); break;
            default: break;
          }
        } else if (v.valueType == GL_INT && v.componentCount == 4) {
          Es3::_glVertexAttribI4i(index, component(v.intValues, 0), component(v.intValues, 1),
                                  component(v.intValues, 2), component(v.intValues, 3));
        } else if (v.valueType == GL_UNSIGNED_INT && v.componentCount == 4) {
          Es3::_glVertexAttribI4ui(index, component(v.uintValues, 0), component(v.uintValues, 1),
                                   component(v.uintValues, 2), component(v.uintValues, 3));
        }
      }
      VertexBufferDefinition b;
      auto binding = vao.attributeBindings.find(index);
      if (binding != vao.attributeBindings.end()) {
        auto found = vao.vertexBuffers.find(binding->second);
        if (found != vao.vertexBuffers.end()) b = found->second;
      }
      Es2::_glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
      if (a.size != 0) {
        const void* pointer = b.stride == 0    ? nullptr
                              : b.buffer != 0 ? reinterpret_cast<const void*>(static_cast<intptr_t>(b.offset))
                                              : b.clientPointer;
        if (a.integer) {
          Es3::_glVertexAttribIPointer(index, a.size, a.type, b.stride, pointer);
        } else {
          Es2::_glVertexAttribPointer(index, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, b.stride, pointer);
        }
      }
      traceVertexAttribDivisor(index, b.divisor);
      if (a.enabled) {
        Es2::_glEnableVertexAttribArray(index);
      } else {
        Es2::_glDisableVertexAttribArray(index);
      }
    }
    if (api > 3 && usesSeparateFormats(vao)) writeVertexFormats(vao);
    Es2::_glBindBuffer(GL_ARRAY_BUFFER, getBoundBuffer(GL_ARRAY_BUFFER));
  }
  if (currentVertexArray != bound) {
    auto current = vertexArrays.find(currentVertexArray);
    const bool byExtension =
        currentVertexArray != 0 && current != vertexArrays.end() ? current->second.byExtension : boundByExtension;
    traceBindVertexArray(currentVertexArray, byExtension);
  }
}

// ---------------------------------------------------------------------------------------------
// Programs and shaders

void CEs2ContextState::traceProgramsAndShaders() {
  SEs2Resources& r = *sharedResources;
  // The records in name order, then the current program as it was at glUseProgram, then its
  // record as it is now: the program left current in the replay is the context's.
  std::vector<const ProgramDefinition*> rounds;
  for (const auto& entry : r.programs) rounds.push_back(&entry.second);
  const size_t created = rounds.size();
  rounds.push_back(&currentProgram);
  rounds.push_back(&r.programs[currentProgram.name]);

  bool used = false;
  for (size_t round = 0; round < rounds.size(); ++round) {
    const ProgramDefinition& p = *rounds[round];
    if (p.name == 0) continue;
    if (p.shaderProgramType != 0) {
      // Made in one call from its sources: made again by the same call, never linked anew.
      if (round < created) writeShaderProgram(p);
    } else {
      if (round < created) Es2::_glCreateProgram(p.name);
      writeProgramLink(p);
    }
    for (const auto& entry : p.attributes) {
      const ProgramAttribute& a = entry.second;
      if (a.queried) Es2::_glGetAttribLocation(p.name, a.name.c_str(), a.location);
    }
    auto pending = r.attributeBindings.find(p.name);
    if (pending != r.attributeBindings.end()) writeBoundAttributes(p.name, pending->second);
    if (!p.linked) continue;
    for (const auto& entry : p.uniformBlocks) {
      const UniformBlockDefinition& block = entry.second;
      Es3::_glGetUniformBlockIndex(p.name, block.name.c_str(), block.blockIndex);
      if (block.bindingSet) Es3::_glUniformBlockBinding(p.name, block.blockIndex, block.binding);
    }
    Es2::_glUseProgram(p.name);
    used = true;
    for (const UniformDefinition& u : p.uniforms) {
      if (u.program != p.name) continue;
      // A location the application never asked for by name is written as it is.
      if (!u.name.empty()) Es2::_glGetUniformLocation(p.name, u.name.c_str(), u.location);
      if (u.location != -1 && u.columns != 0 && u.rows != 0) writeUniformValue(u);
    }
  }

  for (const auto& entry : r.shaders) {
    const ShaderDefinition& s = entry.second;
    const char* source = s.source.c_str();
    Es2::_glCreateShader(s.type, s.name);
    Es2::_glShaderSource(s.name, 1, &source, nullptr);
    if (s.compiled) Es2::_glCompileShader(s.name);
  }
  for (const auto& entry : r.programs) {
    for (const auto& attached : entry.second.attachedShaders) {
      if (attached.second != 0) Es2::_glAttachShader(entry.second.name, attached.second);
    }
  }
  for (const auto& entry : r.shaders) {
    if (entry.second.deletePending) Es2::_glDeleteShader(entry.second.name);
  }
  // A context without a program in use (drawing with a pipeline, say) keeps none in the replay.
  if (used && currentProgram.name == 0) Es2::_glUseProgram(0);

  writeProgramPipelines();
}

void CEs2ContextState::writeShaderProgram(const ProgramDefinition& p) {
  const char* source = p.shaderProgramSource.c_str();
  const bool extension = p.shaderProgramByExtension;
  if (extension) {
    Ext::_glCreateShaderProgramvEXT(p.shaderProgramType, 1, &source, p.name);
  } else {
    Es31::_glCreateShaderProgramv(p.shaderProgramType, 1, &source, p.name);
  }
}

void CEs2ContextState::writeProgramLink(const ProgramDefinition& p) {
  writeBoundAttributes(p.name, p.attributes);
  const CTransformFeedbackVaryings& varyings = p.transformFeedbackVaryings;
  if (api > 2 && varyings.m_count > 0) {
    Es3::_glTransformFeedbackVaryings(p.name, static_cast<GLsizei>(varyings.m_count), varyings.m_data,
                                      varyings.bufferMode);
  }
  if (!p.linked) return;
  if (api > 3 && p.separable) Es3::_glProgramParameteri(p.name, GL_PROGRAM_SEPARABLE, GL_TRUE);
  for (const auto& shader : p.linkedShaders) {
    const LinkedShaderDefinition& s = shader.second;
    const char* source = s.source.c_str();
    Es2::_glCreateShader(s.type, s.name);
    Es2::_glShaderSource(s.name, 1, &source, nullptr);
    Es2::_glCompileShader(s.name);
    Es2::_glAttachShader(p.name, s.name);
  }
  Es2::_glLinkProgram(p.name);
  for (const auto& shader : p.linkedShaders) {
    Es2::_glDetachShader(p.name, shader.second.name);
    Es2::_glDeleteShader(shader.second.name);
  }
}

void CEs2ContextState::writeProgramPipelines() {
  // Pipelines are not shared: each context writes its own, and which one it has bound.
  if (programPipelines.empty()) return;
  for (const auto& entry : programPipelines) {
    GLuint name = entry.first;
    Es31::_glGenProgramPipelines(1, &name);
    Es31::_glBindProgramPipeline(entry.first);
    for (const auto& stage : entry.second.stages) Es31::_glUseProgramStages(entry.first, stage.first, stage.second);
    Es31::_glActiveShaderProgram(entry.first, entry.second.activeProgram);
  }
  Es31::_glBindProgramPipeline(currentProgramPipeline);
}

// ---------------------------------------------------------------------------------------------
// Queries

void CEs2ContextState::traceQueries() {
  // Each query by the calls the application made it with.
  const auto byExtension = [&](uint32_t name) {
    auto found = queries.find(name);
    return api <= 2 || (found != queries.end() ? found->second.byExtension : false);
  };
  for (const auto& entry : queries) {
    GLuint name = entry.first;
    if (byExtension(name)) {
      Ext::_glGenQueriesEXT(1, &name);
    } else {
      Es3::_glGenQueries(1, &name);
    }
  }
  for (const auto& entry : activeQueries) {
    if (entry.second == 0) continue;
    if (byExtension(entry.second)) {
      Ext::_glBeginQueryEXT(entry.first, entry.second);
    } else {
      Es3::_glBeginQuery(entry.first, entry.second);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Buffers

namespace {

// Reads buffers through a scratch buffer of the driver context here: the copy-read and
// copy-write bindings it changes are given back, and the scratch buffer deleted, at the end.
class CBufferCopy {
 public:
  CBufferCopy() = default;
  CBufferCopy(const CBufferCopy&) = delete;
  CBufferCopy& operator=(const CBufferCopy&) = delete;
  ~CBufferCopy() {
    if (m_scratch == 0) return;
    GLESPPHost* host = PPHost();
    host->glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(m_readBinding));
    host->glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(m_writeBinding));
    host->glDeleteBuffers(1, &m_scratch);
    DrainHostErrors(host);
  }

  // Hands the bytes of buffer `name` to `use`; false when they cannot be read.
  template <class Use>
  bool read(GLESPPHost* host, GLuint name, int32_t size, Use&& use) {
    if (m_scratch == 0) {
      m_readBinding = driverInteger(GL_COPY_READ_BUFFER_BINDING);
      m_writeBinding = driverInteger(GL_COPY_WRITE_BUFFER_BINDING);
      host->glGenBuffers(1, &m_scratch);
      if (m_scratch == 0) return false;
    }
    host->glBindBuffer(GL_COPY_READ_BUFFER, name);
    host->glBindBuffer(GL_COPY_WRITE_BUFFER, m_scratch);
    host->glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, GL_STREAM_READ);
    host->glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, size);
    const void* bytes = host->glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, size, GL_MAP_READ_BIT);
    if (!bytes) {
      DrainHostErrors(host);
      return false;
    }
    use(bytes);
    host->glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    return true;
  }

 private:
  GLuint m_scratch = 0;
  GLint m_readBinding = 0;
  GLint m_writeBinding = 0;
};

void writeBinding(uint32_t target, const BufferBindingPoint& binding, bool indexed) {
  if (binding.ranged) {
    Es3::_glBindBufferRange(target, binding.index, binding.buffer, static_cast<GLintptr>(binding.offset),
                            static_cast<GLsizeiptr>(binding.size));
  } else if (indexed) {
    Es3::_glBindBufferBase(target, binding.index, binding.buffer);
  } else {
    Es2::_glBindBuffer(target, binding.buffer);
  }
}

}  // namespace

void CEs2ContextState::writeBuffers2(const GLESExtensions& extensions) {
  SEs2Resources& r = *sharedResources;
  GLESPPHost* host = PPHost();
  // Contents come from the driver through this group's context current here (OpenGL ES 3+).
  const bool read = m_groupReaderApi > 2;
  const GLint arrayBinding = read ? driverInteger(GL_ARRAY_BUFFER_BINDING) : 0;
  CBufferCopy copy;
  for (const auto& entry : r.buffers) {
    const BufferDefinition& b = entry.second;
    // An immutable store is made again as one, with its flags, where the context can.
    const bool storage = b.immutable && extensions.EXT_buffer_storage;
    const auto store = [&](int32_t size, const void* bytes) {
      if (storage) {
        Ext::_glBufferStorageEXT(GL_ARRAY_BUFFER, size, bytes, b.storageFlags);
      } else {
        Es2::_glBufferData(GL_ARRAY_BUFFER, size, bytes, b.usage);
      }
    };
    Es2::_glBindBuffer(GL_ARRAY_BUFFER, b.name);
    if (!read) {
      store(b.size, b.data.get());
      continue;
    }
    host->glBindBuffer(GL_ARRAY_BUFFER, b.name);
    GLint mapped = GL_FALSE;
    host->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
    if (mapped) {
      printf("Warning: Buffer %i is currently mapped. The data that is saved may be incorrect.\n",
             static_cast<int>(b.name));
      store(b.size, b.data.get());
      continue;
    }
    if (b.size <= 0) {
      store(b.size, nullptr);
      continue;
    }
    const void* bytes = host->glMapBufferRange(GL_ARRAY_BUFFER, 0, b.size, GL_MAP_READ_BIT);
    if (bytes) {
      store(b.size, bytes);
      host->glUnmapBuffer(GL_ARRAY_BUFFER);
      continue;
    }
    // An immutable store made without the read bit cannot be mapped for reading: its contents
    // are copied into a scratch buffer that can.
    DrainHostErrors(host);
    copy.read(host, b.name, b.size, [&](const void* copied) { store(b.size, copied); });
  }
  if (read) host->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBinding));
  writeBufferBindings();
}

void CEs2ContextState::writeBufferBindings() {
  SEs2Resources& r = *sharedResources;
  // The element-array binding belongs to the vertex array; the driver's is left alone.
  const uint32_t elements = getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER);
  Es2::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
  const auto remap = [&](uint32_t target, uint32_t name) {
    if (name == 0) return;
    const BufferDefinition& b = r.buffers[name];
    if (!b.mapped) return;
    // A glMapBufferOES mapping keeps no range and an access value that is no set of access bits:
    // it is made again by that call.
    if (api > 2 && b.mapAccess != GL_WRITE_ONLY_OES) {
      Es3::_glMapBufferRange(target, static_cast<GLintptr>(b.mapOffset), static_cast<GLsizeiptr>(b.mapLength),
                             b.mapAccess);
    } else {
      Ext::_glMapBufferOES(target, b.mapAccess);
    }
  };
  remap(GL_ELEMENT_ARRAY_BUFFER, elements);

  // A new context binds no buffer: only what differs from that is written, and the array-buffer
  // binding the buffer part changed.
  for (const auto& entry : boundBuffers) {
    const uint32_t target = entry.first;
    const BoundBuffer& bound = entry.second;
    for (const auto& indexed : bound.indexedBindings) {
      if (indexed.second.buffer != 0 || indexed.second.ranged) writeBinding(target, indexed.second, true);
    }
    if (bound.buffer != 0 || bound.ranged || target == GL_ARRAY_BUFFER) writeBinding(target, bound, false);
    remap(target, bound.buffer);
  }
}

// ---------------------------------------------------------------------------------------------
// Framebuffers

bool CEs2ContextState::writeAttachmentState(uint32_t framebuffer, uint32_t point,
                                            const FBOAttachmentDefinition& attachment, bool saveTextures) {
  if (attachment.type == GL_TEXTURE) {
    if (attachment.textureTarget != 0) {
      Es2::_glFramebufferTexture2D(GL_FRAMEBUFFER, point, attachment.textureTarget, attachment.name,
                                   attachment.level);
    } else if (attachment.layer != 0) {
      Es3::_glFramebufferTextureLayer(GL_FRAMEBUFFER, point, attachment.name, attachment.level, attachment.layer);
    } else {
      Es2::_glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, attachment.name, attachment.level);
    }
    // Without a context of the group current here the textures keep their shadows.
    if (saveTextures && m_groupReaderApi != 0) saveFBOTexture(framebuffer, true);
    return true;
  }
  if (attachment.type == GL_RENDERBUFFER) {
    Es2::_glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, attachment.name);
    return true;
  }
  return false;
}

bool CEs2ContextState::writeFBOColourAttachmentState(const FBODefinition& framebuffer, uint32_t index,
                                                     bool saveTextures) {
  return writeAttachmentState(framebuffer.name, GL_COLOR_ATTACHMENT0 + index, framebuffer.colourAttachments[index],
                              saveTextures);
}

bool CEs2ContextState::writeFBODepthStencilAttachmentState(const FBODefinition& framebuffer) {
  return writeAttachmentState(framebuffer.name, GL_DEPTH_STENCIL_ATTACHMENT, framebuffer.depthStencilAttachment,
                              true);
}

void CEs2ContextState::writeFBOAttachmentState(const FBODefinition& framebuffer, bool saveColourTextures) {
  bool colourTexture = false;
  for (uint32_t i = 0; i < framebuffer.colourAttachmentCount; ++i) {
    writeFBOColourAttachmentState(framebuffer, i, saveColourTextures);
    colourTexture = colourTexture || framebuffer.colourAttachments[i].type == GL_TEXTURE;
  }
  bool saved = saveColourTextures;
  if (api > 2 && writeFBODepthStencilAttachmentState(framebuffer)) {
    saved = saved || framebuffer.depthStencilAttachment.type == GL_TEXTURE;
  } else {
    writeAttachmentState(framebuffer.name, GL_DEPTH_ATTACHMENT, framebuffer.depthAttachment, false);
    writeAttachmentState(framebuffer.name, GL_STENCIL_ATTACHMENT, framebuffer.stencilAttachment, false);
  }
  // What was rendered into a colour texture lives only in the driver: its pixels are written
  // once per framebuffer, whatever the depth and stencil attachments are.
  if (colourTexture && !saved && m_groupReaderApi != 0) saveFBOTexture(framebuffer.name, true);
}

void CEs2ContextState::writeFramebufferState(bool saveColourTextures, bool) {
  for (auto& entry : framebuffers) {
    const FBODefinition& fb = entry.second;
    if (fb.name == 0) continue;
    GLuint name = fb.name;
    Es2::_glGenFramebuffers(1, &name);
    Es2::_glBindFramebuffer(GL_FRAMEBUFFER, fb.name);
    writeFBOAttachmentState(fb, saveColourTextures);
    if (api > 2 && fb.drawBufferCount > 0) Es3::_glDrawBuffers(fb.drawBufferCount, fb.drawBuffers);
  }
}

void CEs2ContextState::recordTightUnpack(bool toTight) {
  const struct {
    GLenum pname;
    int32_t tight;
    int32_t context;
  } entries[] = {{GL_UNPACK_ALIGNMENT, 4, getUnpackAlignment()},
                 {GL_UNPACK_ROW_LENGTH, 0, getUnpackRowLength()},
                 {GL_UNPACK_SKIP_ROWS, 0, getUnpackSkipRows()},
                 {GL_UNPACK_SKIP_PIXELS, 0, getUnpackSkipPixels()}};
  const unsigned count = api > 2 ? 4 : 1;
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].tight == entries[i].context) continue;
    Es2::_glPixelStorei(entries[i].pname, toTight ? entries[i].tight : entries[i].context);
  }
}
