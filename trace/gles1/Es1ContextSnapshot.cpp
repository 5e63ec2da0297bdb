// The OpenGL ES 1 context written as synthetic calls when recording starts late. Every record
// comes from an ordinary Es1:: or Ext:: recorder; host calling is off on the snapshot thread, so
// they skip the driver and write error 0. The writer's own driver work (two limits, the unpack
// alignment around each upload, the error drain) goes straight through the host table.
// The extension headers first: they bring the OpenGL ES 2 types some OES prototypes use.
#include "trace/ext/ExtRecord.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/gl/GlHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

// Limits past the tracker's arrays are written with the creation values of lights 1-7.
const float (&otherLightCreationValues())[CFFContextState::kLightParams][4] {
  static float values[CFFContextState::kLightParams][4];
  static const bool filled = (CFFContextState::setCreationLight(values, false), true);
  (void)filled;
  return values;
}

GLint driverLimit(GLenum pname) {
  GLint value = 0;
  Es1Host()->glGetIntegerv(pname, &value);
  return value;
}

// The driver's error through the host table of the current context's API: the snapshot of an
// OpenGL ES 1 context can run while an OpenGL ES 2+ context is current.
GLenum driverError(uint32_t api) { return api == 1 ? Es1Host()->glGetError() : PPHost()->glGetError(); }

// An error the application has not fetched yet stays its own: kept as the first error of the
// current context's API, as a recorder's error fetch would keep it.
void keepPendingError(uint32_t api) {
  const GLenum pending = driverError(api);
  int& first = api == 1 ? Es1::firstError : Es2::firstError;
  if (pending != GL_NO_ERROR && first == 0) first = static_cast<int>(pending);
}

// Driver errors the snapshot's own calls raised are not the application's. Bounded: a driver
// that never stops answering an error must not hang the snapshot.
void dropDriverErrors(uint32_t api) {
  for (int i = 0; i < 16 && driverError(api) != GL_NO_ERROR; ++i) {
  }
}

// An upload record carries exactly the level's copy: the driver's unpack alignment (which the
// recorder sizes the record by) is the level's while it is written, the application's after.
void writeImage(const TextureDefinition& L) {
  const GLint width = L.width, height = L.height;
  const GLint alignment = L.unpackAlignment > 0 ? L.unpackAlignment : 4;
  const unsigned char* pixels = L.data.get();
  std::vector<unsigned char> padded;
  if (pixels) {
    // A copy shorter than the image leaves its missing bytes zero rather than be read past.
    const int64_t needed = GlImage2DReadSize(static_cast<int>(L.format), static_cast<int>(L.type), width, height,
                                             L.border, alignment, 0, 0, 0);
    if (needed > L.dataSize && needed > 0) {
      padded.assign(static_cast<size_t>(needed), 0);
      if (L.dataSize > 0) memcpy(padded.data(), pixels, static_cast<size_t>(L.dataSize));
      pixels = padded.data();
    }
  }
  GLint application = 0;
  Es1Host()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &application);
  if (application != alignment) Es1Host()->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  Es1::_glTexImage2D(GL_TEXTURE_2D, L.level, static_cast<GLint>(L.format), width, height, L.border, L.format, L.type,
                     pixels);
  if (application != alignment && application > 0) Es1Host()->glPixelStorei(GL_UNPACK_ALIGNMENT, application);
}

void writeTextures(const CFFContextState::SEs1Resources& resources) {
  for (const auto& texture : resources.textures) {
    for (const auto& entry : texture.second) {
      const TextureDefinition& L = entry.second;
      if (L.level == 0) {
        GLuint name = L.name;
        Es1::_glGenTextures(1, &name);
        Es1::_glBindTexture(GL_TEXTURE_2D, name);
        for (unsigned i = 0; i < 4; ++i) Es1::_glTexParameteri(GL_TEXTURE_2D, texParamsEs1[i], L.parameters[i]);
      }
      if (L.compressed) {
        Es1::_glCompressedTexImage2D(GL_TEXTURE_2D, L.level, L.format, L.width, L.height, L.border, L.dataSize,
                                     L.data.get());
      } else {
        writeImage(L);
      }
    }
  }
}

void writeBuffers(const CFFContextState::SEs1Resources& resources, bool mapbuffer) {
  for (const auto& entry : resources.buffers) {
    const BufferDefinition& B = entry.second;
    Es1::_glBindBuffer(GL_ARRAY_BUFFER, B.name);
    Es1::_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(B.size), B.data.get(), B.usage);
    if (B.mapped && mapbuffer) Ext::_glMapBufferOES(GL_ARRAY_BUFFER, B.mapAccess);
  }
}

}  // namespace

void CFFContextState::writeAsCalls() {
  egl::Context* current = egl::GetTracker().getCurrentContext();
  if (!current) return;
  const GLESExtensions& ext = current->extensions;

  keepPendingError(current->api);

  if (m_resources) writeTextures(*m_resources);

  const uint32_t units = std::min(m_textureUnitCount, kMaxTextureUnits);
  for (uint32_t i = 0; i < units; ++i) {
    Es1::_glActiveTexture(GL_TEXTURE0 + i);
    Es1::_glBindTexture(GL_TEXTURE_2D, m_boundTexture2D[i]);
    Es1::_glMultiTexCoord4f(GL_TEXTURE0 + i, m_texCoords[i][0], m_texCoords[i][1], m_texCoords[i][2],
                            m_texCoords[i][3]);
    if (m_texture2DEnabled[i])
      Es1::_glEnable(GL_TEXTURE_2D);
    else
      Es1::_glDisable(GL_TEXTURE_2D);
  }
  writeTextureEnvironments();
  Es1::_glActiveTexture(m_activeTexture);

  for (unsigned j = 0; j < kCapabilities; ++j) {
    if (m_capabilities[j]) Es1::_glEnable(serverEnablesEs1[j]);
  }
  Es1::_glAlphaFunc(m_alphaFunc, m_alphaRef);

  if (m_resources) writeBuffers(*m_resources, ext.OES_mapbuffer);
  // Looking the binding up creates its record when it is missing, with the default values.
  const uint32_t elementBuffer = m_vertexArrays[m_vertexArrayBinding].elementArrayBuffer;
  Es1::_glBindBuffer(GL_ARRAY_BUFFER, m_arrayBufferBinding);
  Es1::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);

  Es1::_glBlendFunc(m_blendSrc, m_blendDst);
  Es1::_glClearColor(m_clearColour[0], m_clearColour[1], m_clearColour[2], m_clearColour[3]);
  Es1::_glClearDepthf(m_clearDepth);
  Es1::_glClearStencil(m_clearStencil);

  // The driver's counts decide how many records; planes and lights past the arrays are written
  // with their creation values.
  const GLint clipPlanes = driverLimit(GL_MAX_CLIP_PLANES);
  static const float kNoPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (GLint j = 0; j < clipPlanes; ++j) {
    Es1::_glClipPlanef(GL_CLIP_PLANE0 + j, static_cast<unsigned>(j) < kClipPlanes ? m_clipPlanes[j] : kNoPlane);
  }

  Es1::_glColor4f(m_currentColour[0], m_currentColour[1], m_currentColour[2], m_currentColour[3]);
  Es1::_glColorMask(m_colourMask[0], m_colourMask[1], m_colourMask[2], m_colourMask[3]);
  Es1::_glCullFace(m_cullFace);
  Es1::_glDepthFunc(m_depthFunction);
  Es1::_glDepthMask(m_depthMask);
  Es1::_glDepthRangef(m_depthRangeNear, m_depthRangeFar);

  for (unsigned k = 0; k < 4; ++k) Es1::_glFogf(fogParamsEs1[k], m_fogParameters[k]);
  Es1::_glFogfv(GL_FOG_COLOR, m_fogColour);
  Es1::_glFrontFace(m_frontFace);
  for (unsigned k = 0; k < kHints; ++k) Es1::_glHint(hintParamsEs1[k], m_hints[k]);
  Es1::_glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, m_lightModelTwoSide ? 1.0f : 0.0f);
  Es1::_glLightModelfv(GL_LIGHT_MODEL_AMBIENT, m_lightModelAmbient);

  const GLint lights = driverLimit(GL_MAX_LIGHTS);
  for (GLint l = 0; l < lights; ++l) {
    const float(*light)[4] = static_cast<unsigned>(l) < kLights ? m_lights[l] : otherLightCreationValues();
    for (unsigned p = 0; p < kLightParams; ++p) Es1::_glLightfv(GL_LIGHT0 + l, lightParamsEs1[p], light[p]);
  }

  Es1::_glLineWidth(m_lineWidth);
  Es1::_glLogicOp(m_logicOp);
  for (unsigned k = 0; k < kMaterialParams; ++k) Es1::_glMaterialfv(GL_FRONT_AND_BACK, materialParamsEs1[k], m_materials[k]);

  writeMatrixStacks(ext.OES_matrix_palette);
  Es1::_glActiveTexture(m_activeTexture);
  if (ext.OES_matrix_palette) Ext::_glCurrentPaletteMatrixOES(m_currentPaletteMatrix);
  Es1::_glMatrixMode(m_matrixMode);

  Es1::_glNormal3f(m_normal[0], m_normal[1], m_normal[2]);
  Es1::_glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
  Es1::_glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
  Es1::_glPointParameterfv(GL_POINT_SIZE_MIN, m_pointSizeMin);
  Es1::_glPointParameterfv(GL_POINT_SIZE_MAX, m_pointSizeMax);
  Es1::_glPointParameterfv(GL_POINT_FADE_THRESHOLD_SIZE, m_pointFadeThresholdSize);
  Es1::_glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, m_pointDistanceAttenuation);
  Es1::_glPointSize(m_pointSize);
  Es1::_glPolygonOffset(m_polygonOffsetFactor, m_polygonOffsetUnits);
  Es1::_glSampleCoverage(m_sampleCoverageValue, m_sampleCoverageInvert);
  Es1::_glScissor(m_scissorBox[0], m_scissorBox[1], m_scissorBox[2], m_scissorBox[3]);
  Es1::_glShadeModel(m_shadeModel);
  Es1::_glStencilFunc(m_stencilFunc, m_stencilRef, m_stencilValueMask);
  Es1::_glStencilMask(m_stencilWriteMask);
  Es1::_glStencilOp(m_stencilFail, m_stencilDepthFail, m_stencilDepthPass);
  Es1::_glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);

  bool namedVertexArrays = false;
  for (auto& entry : m_vertexArrays) namedVertexArrays |= writeVertexArray(entry.second, ext);

  Es1::_glBindBuffer(GL_ARRAY_BUFFER, m_arrayBufferBinding);
  Es1::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vertexArrays[m_vertexArrayBinding].elementArrayBuffer);
  // Binding 0 again after only the default vertex array was written would change nothing, and a
  // driver that names the extension without offering its functions to OpenGL ES 1 refuses it.
  if (ext.OES_vertex_array_object && (namedVertexArrays || m_vertexArrayBinding != 0))
    Ext::_glBindVertexArrayOES(static_cast<GLuint>(m_vertexArrayBinding));
  Es1::_glClientActiveTexture(m_clientActiveTexture);

  if (ext.OES_framebuffer_object) writeFramebuffers();
  dropDriverErrors(current->api);
}

// Each unit's environment with the unit selected as the unit loop selects it. Point-sprite
// coordinate replacement is written only where it is on, so a driver without point sprites is
// not asked for it.
void CFFContextState::writeTextureEnvironments() {
  const uint32_t units = std::min(m_textureUnitCount, kMaxTextureUnits);
  for (uint32_t i = 0; i < units; ++i) {
    const TexEnv& env = m_texEnv[i];
    Es1::_glActiveTexture(GL_TEXTURE0 + i);
    for (unsigned k = 0; k < 15; ++k) {
      Es1::_glTexEnvi(GL_TEXTURE_ENV, texEnvEnumsEs1[k], static_cast<GLint>(env.enums[k]));
    }
    Es1::_glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env.colour);
    Es1::_glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, env.rgbScale);
    Es1::_glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, env.alphaScale);
    if (env.coordReplace) Es1::_glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
  }
}

void CFFContextState::writeMatrixStacks(bool palette) {
  for (uint32_t k = 0; k < kMatrixStacks; ++k) {
    // Both counts are read again for every stack, as the application could not change them here.
    const uint32_t P = m_paletteMatrixCount, T = m_textureUnitCount;
    if (static_cast<uint64_t>(k) >= static_cast<uint64_t>(T) + P + 2) break;
    const int32_t depth = m_matrixStackDepths[k];
    if (depth < 0) continue;
    const bool paletteStack = k >= 2 && k < P + 2;
    if (paletteStack && !palette) continue;
    const std::vector<Matrix>& stack = m_matrixStacks[k];
    for (int32_t l = 0; l <= depth; ++l) {
      if (k == 0) {
        Es1::_glMatrixMode(GL_MODELVIEW);
      } else if (k == 1) {
        Es1::_glMatrixMode(GL_PROJECTION);
      } else if (paletteStack) {
        Es1::_glMatrixMode(GL_MATRIX_PALETTE_OES);
        Ext::_glCurrentPaletteMatrixOES(k - 2);
      } else {
        Es1::_glMatrixMode(GL_TEXTURE);
        Es1::_glActiveTexture(GL_TEXTURE0 + (k - P - 2));
      }
      // A level the stack does not hold is written as the identity, never read past the stack.
      static const Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
      Es1::_glLoadMatrixf(static_cast<size_t>(l) < stack.size() ? stack[l].m : kIdentity.m);
      if (l != depth) Es1::_glPushMatrix();
    }
  }
}

bool CFFContextState::writeVertexArray(const vaoDefinition& V, const GLESExtensions& ext) {
  const bool named = V.name != 0 && ext.OES_vertex_array_object;
  if (named) {
    GLuint name = V.name;
    Ext::_glGenVertexArraysOES(1, &name);
    Ext::_glBindVertexArrayOES(name);
  }
  Es1::_glBindBuffer(GL_ARRAY_BUFFER, V.colourArray.buffer);
  Es1::_glColorPointer(V.colourArray.size, V.colourArray.type, V.colourArray.stride, V.colourArray.pointer);
  Es1::_glBindBuffer(GL_ARRAY_BUFFER, V.vertexArray.buffer);
  Es1::_glVertexPointer(V.vertexArray.size, V.vertexArray.type, V.vertexArray.stride, V.vertexArray.pointer);
  Es1::_glBindBuffer(GL_ARRAY_BUFFER, V.normalArray.buffer);
  Es1::_glNormalPointer(V.normalArray.type, V.normalArray.stride, V.normalArray.pointer);
  Es1::_glBindBuffer(GL_ARRAY_BUFFER, V.pointSizeArray.buffer);
  Es1::_glPointSizePointerOES(V.pointSizeArray.type, V.pointSizeArray.stride, V.pointSizeArray.pointer);
  if (ext.OES_matrix_palette) {
    const ClientArray& index = V.matrixIndexArray;
    Es1::_glBindBuffer(GL_ARRAY_BUFFER, index.buffer);
    Ext::_glMatrixIndexPointerOES(index.size, index.type, index.stride, index.pointer);
    const ClientArray& weight = V.weightArray;
    Es1::_glBindBuffer(GL_ARRAY_BUFFER, weight.buffer);
    Ext::_glWeightPointerOES(weight.size, weight.type, weight.stride, weight.pointer);
  }
  const uint32_t units = std::min(m_textureUnitCount, kMaxTextureUnits);
  for (uint32_t u = 0; u < units; ++u) {
    Es1::_glClientActiveTexture(GL_TEXTURE0 + u);
    const ClientArray& coords = V.texCoordArrays[u];
    if (coords.type != 0) {
      Es1::_glBindBuffer(GL_ARRAY_BUFFER, coords.buffer);
      Es1::_glTexCoordPointer(coords.size, coords.type, coords.stride, coords.pointer);
    }
    if (V.texCoordArrayEnabled[u]) Es1::_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // The palette's two arrays (the last two) exist only with the palette extension.
  const unsigned clientStates = ext.OES_matrix_palette ? 6 : 4;
  for (unsigned j = 0; j < clientStates; ++j) {
    if (V.clientStateEnabled[j])
      Es1::_glEnableClientState(clientEnablesEs1[j]);
    else
      Es1::_glDisableClientState(clientEnablesEs1[j]);
  }
  return named;
}

void CFFContextState::writeFramebuffers() {
  for (const auto& entry : m_renderbuffers) {
    const RenderbufferDefinition& R = entry.second;
    GLuint name = R.name;
    Ext::_glGenRenderbuffersOES(1, &name);
    Ext::_glBindRenderbufferOES(GL_RENDERBUFFER_OES, name);
    Ext::_glRenderbufferStorageOES(GL_RENDERBUFFER_OES, R.internalFormat, R.width, R.height);
  }
  for (const auto& entry : m_framebuffers) {
    const FramebufferDefinition& F = entry.second;
    GLuint name = F.name;
    Ext::_glGenFramebuffersOES(1, &name);
    Ext::_glBindFramebufferOES(GL_FRAMEBUFFER_OES, name);
    const struct {
      GLenum attachment;
      uint32_t name, type, level;
    } attachments[3] = {{GL_COLOR_ATTACHMENT0_OES, F.colourName, F.colourType, F.colourLevel},
                        {GL_DEPTH_ATTACHMENT_OES, F.depthName, F.depthType, F.depthLevel},
                        {GL_STENCIL_ATTACHMENT_OES, F.stencilName, F.stencilType, F.stencilLevel}};
    for (const auto& a : attachments) {
      if (a.type == GL_TEXTURE) {
        Ext::_glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, a.attachment, GL_TEXTURE_2D, a.name,
                                        static_cast<GLint>(a.level));
      } else if (a.type == GL_RENDERBUFFER_OES) {
        Ext::_glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, a.attachment, GL_RENDERBUFFER_OES, a.name);
      }
    }
  }
  Ext::_glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_framebufferBinding);
}
