// The updates of the OpenGL ES 1 fixed-function tracker, one per row of MOX_ES1_TRACKED
// (Es1Track.h). Each runs after the driver accepted the call, on the context's own state (see
// GlFrame::ownState); values the driver transforms on the way in (light positions and
// directions, clip planes, and matrices where its arithmetic rounds) are read back through the
// host table rather than worked out here, so that a replay gets the driver's own bits.
#include "trace/gles1/Es1Track.h"

#include <algorithm>
#include <cstring>

#include "trace/gl/GlHelpers.h"
#include "trace/gles1/Es1Host.h"

namespace Es1Track {
namespace {

// How the values of a parameter call are given.
enum class EForm { kFloat, kInteger, kFixed };

inline float fixed(GLfixed x) { return static_cast<float>(x) / 65536.0f; }

template <class T>
void set4(T* dst, T a, T b, T c, T d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}
inline void set4(float* dst, float a, float b, float c, float d) { set4<float>(dst, a, b, c, d); }
inline void set4(int32_t* dst, int32_t a, int32_t b, int32_t c, int32_t d) { set4<int32_t>(dst, a, b, c, d); }
inline void set3(float* dst, float a, float b, float c) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Index of `value` in a parameter table, or the table's size.
template <size_t N>
unsigned indexIn(const uint32_t (&table)[N], uint32_t value) {
  return static_cast<unsigned>(std::find(table, table + N, value) - table);
}

// The values of a parameter call: one for the scalar forms, up to four through a pointer. A value
// naming an enum (fog mode, environment mode ...) keeps its value in every form; others count
// 1/65536 in the fixed-point form.
template <class T>
struct SValues {
  const T* v;
  unsigned count;
  EForm form;
  bool has(int n) const { return v && n >= 0 && static_cast<unsigned>(n) <= count; }
  float at(unsigned i, bool enumParameter = false) const {
    if (form == EForm::kFixed && !enumParameter) return fixed(static_cast<GLfixed>(v[i]));
    return static_cast<float>(v[i]);
  }
};
template <class T>
SValues<T> one(const T& v, EForm form) {
  return {&v, 1, form};
}
template <class T>
SValues<T> many(const T* v, EForm form) {
  return {v, 4, form};
}

// The tracked unit of a texture enum, false past the tracker's units.
bool unitOf(GLenum texture, uint32_t* unit) {
  if (texture < GL_TEXTURE0 || texture - GL_TEXTURE0 >= CFFContextState::kMaxTextureUnits) return false;
  *unit = texture - GL_TEXTURE0;
  return true;
}

void alphaFunc(CFFContextState& s, GLenum func, float ref) {
  s.m_alphaFunc = func;
  s.m_alphaRef = clamp01(ref);
}

void bindBuffer(CFFContextState& s, GLenum target, GLuint buffer) {
  if (target == GL_ARRAY_BUFFER) s.m_arrayBufferBinding = buffer;
  if (target == GL_ELEMENT_ARRAY_BUFFER) s.m_vertexArrays[s.m_vertexArrayBinding].elementArrayBuffer = buffer;
}

// The plane in eye coordinates, as the driver keeps it; planes past the tracker's are not kept.
void clipPlane(CFFContextState& s, GLenum plane) {
  const uint32_t j = plane - GL_CLIP_PLANE0;
  if (plane < GL_CLIP_PLANE0 || j >= CFFContextState::kClipPlanes) return;
  Es1Host()->glGetClipPlanef(plane, s.m_clipPlanes[j]);
}

// While GL_COLOR_MATERIAL is on, the ambient and diffuse material take the current colour when
// it is turned on and whenever the colour changes, and keep the last one when it goes off.
void followColour(CFFContextState& s) {
  if (!s.m_capabilities[indexIn(serverEnablesEs1, GL_COLOR_MATERIAL)]) return;
  for (unsigned k = 0; k < 2; ++k) std::memcpy(s.m_materials[k], s.m_currentColour, sizeof s.m_currentColour);
}

void colour(CFFContextState& s, float r, float g, float b, float a) {
  set4(s.m_currentColour, r, g, b, a);
  followColour(s);
}

void colourMask(CFFContextState& s, GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  s.m_colourMask[0] = r != 0;
  s.m_colourMask[1] = g != 0;
  s.m_colourMask[2] = b != 0;
  s.m_colourMask[3] = a != 0;
}

void depthRange(CFFContextState& s, float n, float f) {
  s.m_depthRangeNear = clamp01(n);
  s.m_depthRangeFar = clamp01(f);
}

// The slot of a capability in serverEnablesEs1, or kCapabilities for none. Programs switch
// capabilities often, so the table is found through a small hash made once.
unsigned capabilitySlot(GLenum cap) {
  constexpr unsigned kSize = 128;
  struct STable {
    uint32_t cap[kSize];
    uint8_t slot[kSize];
  };
  auto hash = [](uint32_t v) { return static_cast<unsigned>((v * 2654435761u) >> 25); };
  static const STable table = [&] {
    STable t{};
    for (unsigned i = 0; i < CFFContextState::kCapabilities; ++i) {
      unsigned h = hash(serverEnablesEs1[i]);
      while (t.cap[h] != 0) h = (h + 1) % kSize;
      t.cap[h] = serverEnablesEs1[i];
      t.slot[h] = static_cast<uint8_t>(i);
    }
    return t;
  }();
  if (cap == 0) return CFFContextState::kCapabilities;
  for (unsigned h = hash(cap);; h = (h + 1) % kSize) {
    if (table.cap[h] == cap) return table.slot[h];
    if (table.cap[h] == 0) return CFFContextState::kCapabilities;
  }
}

// GL_TEXTURE_2D is a flag of the active unit; every other capability has its slot.
void capability(CFFContextState& s, GLenum cap, uint8_t on) {
  uint32_t unit = 0;
  if (cap == GL_TEXTURE_2D) {
    if (unitOf(s.m_activeTexture, &unit)) s.m_texture2DEnabled[unit] = on;
    return;
  }
  const unsigned j = capabilitySlot(cap);
  if (j < CFFContextState::kCapabilities) s.m_capabilities[j] = on;
  if (cap == GL_COLOR_MATERIAL) followColour(s);
}

template <class T>
void fog(CFFContextState& s, GLenum pname, const SValues<T>& v) {
  if (pname == GL_FOG_COLOR) {
    if (v.has(4))
      for (unsigned i = 0; i < 4; ++i) s.m_fogColour[i] = v.at(i);
    return;
  }
  const unsigned k = indexIn(fogParamsEs1, pname);
  if (k < 4 && v.has(1)) s.m_fogParameters[k] = v.at(0, pname == GL_FOG_MODE);
}

void hint(CFFContextState& s, GLenum target, GLenum mode) {
  const unsigned k = indexIn(hintParamsEs1, target);
  if (k < CFFContextState::kHints) s.m_hints[k] = mode;
}

template <class T>
void lightModel(CFFContextState& s, GLenum pname, const SValues<T>& v) {
  if (pname == GL_LIGHT_MODEL_TWO_SIDE && v.has(1)) s.m_lightModelTwoSide = v.v[0] != 0;
  if (pname == GL_LIGHT_MODEL_AMBIENT && v.has(4)) {
    for (unsigned i = 0; i < 4; ++i) s.m_lightModelAmbient[i] = v.at(i);
  }
}

template <class T>
void lightParameter(CFFContextState& s, GLenum light, GLenum pname, const SValues<T>& v) {
  const uint32_t l = light - GL_LIGHT0;
  const unsigned p = indexIn(lightParamsEs1, pname);
  const int n = GlLightParamSize(static_cast<int>(pname));
  if (!v.has(n) || light < GL_LIGHT0 || l >= CFFContextState::kLights || p >= CFFContextState::kLightParams) return;
  if (pname == GL_POSITION || pname == GL_SPOT_DIRECTION) {
    Es1Host()->glGetLightfv(light, pname, s.m_lights[l][p]);
    return;
  }
  for (int i = 0; i < n; ++i) s.m_lights[l][p][i] = v.at(static_cast<unsigned>(i));
}

template <class T>
void material(CFFContextState& s, GLenum pname, const SValues<T>& v) {
  const int n = GlMaterialParamSize(static_cast<int>(pname));
  if (!v.has(n)) return;
  auto store = [&](unsigned k) {
    for (int i = 0; i < n; ++i) s.m_materials[k][i] = v.at(static_cast<unsigned>(i));
  };
  if (pname == GL_AMBIENT_AND_DIFFUSE) {
    store(0);
    store(1);
    return;
  }
  const unsigned k = indexIn(materialParamsEs1, pname);
  if (k < CFFContextState::kMaterialParams) store(k);
}

// --- matrices ------------------------------------------------------------------------------
//
// The top of the current stack follows every matrix call. The loads, glPushMatrix and
// glPopMatrix involve no arithmetic: their matrices are worked out here, with the bits any driver
// keeps. The others round (rotations and projections always; products, translations and scales
// unless every term happens to fit), so their matrix is read back from the driver, whose
// arithmetic, not ours, is what a replay reproduces: telling a rounding-free translation or scale
// apart costs about what the read-back does. The driver has no query for a palette matrix; those
// follow glLoadPaletteFromModelViewMatrixOES only.

// The stack the matrix mode selects: 0 modelview, 1 projection, then the palette stacks, then one
// per texture unit; -1 for one the tracker does not hold.
int currentStack(const CFFContextState& s) {
  uint32_t unit = 0;
  switch (s.m_matrixMode) {
    case GL_MODELVIEW:
      return 0;
    case GL_PROJECTION:
      return 1;
    case GL_MATRIX_PALETTE_OES:
      return s.m_currentPaletteMatrix < s.m_paletteMatrixCount ? static_cast<int>(2 + s.m_currentPaletteMatrix) : -1;
    case GL_TEXTURE: {
      if (!unitOf(s.m_activeTexture, &unit)) return -1;
      const uint32_t k = 2 + s.m_paletteMatrixCount + unit;
      return k < CFFContextState::kMatrixStacks ? static_cast<int>(k) : -1;
    }
    default:
      return -1;
  }
}

// The top of the current stack with the query that reads it back, or null for a palette matrix
// or a stack the tracker does not hold.
CFFContextState::Matrix* currentMatrix(CFFContextState& s, GLenum* query) {
  switch (s.m_matrixMode) {
    case GL_MODELVIEW:
      *query = GL_MODELVIEW_MATRIX;
      break;
    case GL_PROJECTION:
      *query = GL_PROJECTION_MATRIX;
      break;
    case GL_TEXTURE:
      *query = GL_TEXTURE_MATRIX;
      break;
    default:
      return nullptr;
  }
  const int k = currentStack(s);
  if (k < 0 || s.m_matrixStacks[k].empty()) return nullptr;
  return &s.m_matrixStacks[k].back();
}

void matrixFromDriver(CFFContextState& s) {
  GLenum query = 0;
  if (CFFContextState::Matrix* top = currentMatrix(s, &query)) Es1Host()->glGetFloatv(query, top->m);
}

// The float the driver takes an argument as; false for a fixed-point value with more bits than
// a float keeps, whose conversion rounds.
bool toFloat(GLfloat v, float* out) {
  *out = v;
  return true;
}
bool toFloat(GLfixed v, float* out) {
  *out = fixed(v);
  return v > -(1 << 24) && v < (1 << 24);
}

void loadIdentity(CFFContextState& s) {
  GLenum query = 0;
  CFFContextState::Matrix* top = currentMatrix(s, &query);
  if (!top) return;
  *top = CFFContextState::Matrix{};
  for (unsigned i = 0; i < 16; i += 5) top->m[i] = 1.0f;
}

template <class T>
void loadMatrix(CFFContextState& s, const T* values) {
  GLenum query = 0;
  CFFContextState::Matrix* top = currentMatrix(s, &query);
  if (!top) return;
  CFFContextState::Matrix loaded;
  bool exact = true;
  for (unsigned i = 0; i < 16; ++i) exact &= toFloat(values[i], &loaded.m[i]);
  if (exact) {
    *top = loaded;
  } else {
    Es1Host()->glGetFloatv(query, top->m);
  }
}

void pushMatrix(CFFContextState& s) {
  const int k = currentStack(s);
  if (k < 0 || s.m_matrixStacks[k].empty()) return;
  std::vector<CFFContextState::Matrix>& stack = s.m_matrixStacks[k];
  stack.push_back(stack.back());
  s.m_matrixStackDepths[k] = static_cast<int32_t>(stack.size()) - 1;
}

void popMatrix(CFFContextState& s) {
  const int k = currentStack(s);
  if (k < 0 || s.m_matrixStacks[k].size() < 2) return;
  s.m_matrixStacks[k].pop_back();
  s.m_matrixStackDepths[k] = static_cast<int32_t>(s.m_matrixStacks[k].size()) - 1;
}

// --- the rest ------------------------------------------------------------------------------

void texCoord(CFFContextState& s, GLenum target, float a, float b, float c, float d) {
  uint32_t unit = 0;
  if (unitOf(target, &unit)) set4(s.m_texCoords[unit], a, b, c, d);
}

void pixelStore(CFFContextState& s, GLenum pname, GLint param) {
  if (pname == GL_PACK_ALIGNMENT) s.m_packAlignment = param;
  if (pname == GL_UNPACK_ALIGNMENT) s.m_unpackAlignment = param;
}

template <class T>
void pointParameter(CFFContextState& s, GLenum pname, const SValues<T>& v) {
  if (!v.has(GlPointParamSize(static_cast<int>(pname)))) return;
  switch (pname) {
    case GL_POINT_SIZE_MIN:
      s.m_pointSizeMin[0] = v.at(0);
      break;
    case GL_POINT_SIZE_MAX:
      s.m_pointSizeMax[0] = v.at(0);
      break;
    case GL_POINT_FADE_THRESHOLD_SIZE:
      s.m_pointFadeThresholdSize[0] = v.at(0);
      break;
    case GL_POINT_DISTANCE_ATTENUATION:
      for (unsigned i = 0; i < 3; ++i) s.m_pointDistanceAttenuation[i] = v.at(i);
      break;
    default:
      break;
  }
}

void sampleCoverage(CFFContextState& s, float value, GLboolean invert) {
  s.m_sampleCoverageValue = clamp01(value);
  s.m_sampleCoverageInvert = invert != 0;
}

// The environment of the active unit. An integer colour is read back from the driver, which
// maps it to [0, 1] by its own rule.
template <class T>
void texEnv(CFFContextState& s, GLenum target, GLenum pname, const SValues<T>& v) {
  uint32_t unit = 0;
  if (!v.has(GlTexEnvParamSize(static_cast<int>(pname))) || !unitOf(s.m_activeTexture, &unit)) return;
  CFFContextState::TexEnv& env = s.m_texEnv[unit];
  if (target == GL_POINT_SPRITE_OES) {
    if (pname == GL_COORD_REPLACE_OES) env.coordReplace = v.v[0] != 0;
    return;
  }
  if (target != GL_TEXTURE_ENV) return;
  switch (pname) {
    case GL_TEXTURE_ENV_COLOR:
      if (v.form == EForm::kInteger) {
        Es1Host()->glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env.colour);
      } else {
        for (unsigned i = 0; i < 4; ++i) env.colour[i] = v.at(i);
      }
      return;
    case GL_RGB_SCALE:
      env.rgbScale = v.at(0);
      return;
    case GL_ALPHA_SCALE:
      env.alphaScale = v.at(0);
      return;
    default:
      break;
  }
  const unsigned k = indexIn(texEnvEnumsEs1, pname);
  if (k < 15) env.enums[k] = static_cast<uint32_t>(v.at(0, true));
}

}  // namespace

#define MOX_ES1_TRACK_DEFINE(NAME, PARAMS, UPDATE) \
  void STrack<Es1Rec::CallId::NAME>::apply(CFFContextState& s, MOX_ES1_TRACK_PARAMS PARAMS) { UPDATE; }
#define MOX_ES1_TRACK_DEFINE0(NAME, UPDATE) \
  void STrack<Es1Rec::CallId::NAME>::apply(CFFContextState& s) { UPDATE; }
MOX_ES1_TRACKED(MOX_ES1_TRACK_DEFINE, MOX_ES1_TRACK_DEFINE0)

// The palette grows to the highest matrix made current, within the stacks the tracker holds
// beside the texture units' (their stacks move up to make room).
void setCurrentPaletteMatrix(CFFContextState& s, GLuint index) {
  s.m_currentPaletteMatrix = index;
  constexpr uint32_t kMaxPalette = CFFContextState::kMatrixStacks - 2 - CFFContextState::kMaxTextureUnits;
  if (index < s.m_paletteMatrixCount || index >= kMaxPalette) return;
  const uint32_t grow = index + 1 - s.m_paletteMatrixCount;
  const uint32_t first = 2 + s.m_paletteMatrixCount;
  auto* stacks = s.m_matrixStacks;
  auto* depths = s.m_matrixStackDepths;
  std::rotate(stacks + first, stacks + CFFContextState::kMatrixStacks - grow, stacks + CFFContextState::kMatrixStacks);
  std::rotate(depths + first, depths + CFFContextState::kMatrixStacks - grow, depths + CFFContextState::kMatrixStacks);
  CFFContextState::Matrix identity{};
  for (unsigned i = 0; i < 16; i += 5) identity.m[i] = 1.0f;
  for (uint32_t k = first; k < first + grow; ++k) {
    stacks[k].assign(1, identity);
    depths[k] = 0;
  }
  s.m_paletteMatrixCount = index + 1;
}

void loadPaletteFromModelView(CFFContextState& s) {
  const uint32_t k = 2 + s.m_currentPaletteMatrix;
  if (s.m_currentPaletteMatrix >= s.m_paletteMatrixCount || s.m_matrixStacks[k].empty() ||
      s.m_matrixStacks[0].empty()) {
    return;
  }
  s.m_matrixStacks[k].back() = s.m_matrixStacks[0].back();
}

// An answer the driver refuses leaves the creation value, and the refusal is not left pending
// for the application (its context has had no call yet).
void takeDriverInitialValues(CFFContextState& s) {
  SEs1Host* host = Es1Host();
  GLfloat pointSizeMax = s.m_pointSizeMax[0];
  GLint valueMask = static_cast<GLint>(s.m_stencilValueMask), writeMask = static_cast<GLint>(s.m_stencilWriteMask);
  host->glGetFloatv(GL_POINT_SIZE_MAX, &pointSizeMax);
  host->glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
  host->glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
  for (int i = 0; i < 16 && host->glGetError() != GL_NO_ERROR; ++i) {
  }
  s.m_pointSizeMax[0] = pointSizeMax;
  s.m_stencilValueMask = static_cast<uint32_t>(valueMask);
  s.m_stencilWriteMask = static_cast<uint32_t>(writeMask);
}

// The texture-coordinate array is the client active unit's; the others have one flag each.
void clientState(CFFContextState& s, GLenum array, bool enabled) {
  CFFContextState::vaoDefinition& vao = s.m_vertexArrays[s.m_vertexArrayBinding];
  uint32_t unit = 0;
  if (array == GL_TEXTURE_COORD_ARRAY) {
    if (unitOf(s.m_clientActiveTexture, &unit)) vao.texCoordArrayEnabled[unit] = enabled;
    return;
  }
  const unsigned j = indexIn(clientEnablesEs1, array);
  if (j < 6) vao.clientStateEnabled[j] = enabled;
}

}  // namespace Es1Track
