/*
 * Supplies the starting contents of the OpenGL ES 1 context shadow and the enum tables that name
 * the slots of its array fields. Table and field pair up by position alone: hintParamsEs1[i] names
 * the parameter whose value sits in m_hints[i], so reordering a table means reordering the
 * matching initial values too. The constructor sets the plain members in its initialiser list,
 * then overwrites the zeroed lights, materials, texture coordinates and point size limit in its
 * body and seeds the matrix stacks. A vaoDefinition fills in its own client-array defaults when it
 * is created.
 */
#include "trace/gles1/Es1ContextState.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

// The header spells these enums as literals because it does not include the GL header. Both are
// visible here, so a mismatch stops the build.
static_assert(CFFContextState::kGlModulate == GL_MODULATE && CFFContextState::kGlTexture == GL_TEXTURE &&
                  CFFContextState::kGlPrevious == GL_PREVIOUS && CFFContextState::kGlConstant == GL_CONSTANT &&
                  CFFContextState::kGlSrcColour == GL_SRC_COLOR &&
                  CFFContextState::kGlSrcAlpha == GL_SRC_ALPHA,
              "texture-environment initial values");

// Slot order of m_capabilities, for example GL_BLEND at 1 and GL_LIGHT0 to GL_LIGHT7 at 14 to 21.
// GL_TEXTURE_2D is absent because it is enabled per texture unit and has its own array,
// m_texture2DEnabled. The header's extern declarations give these const tables external linkage;
// without them each would be local to this source file.
const uint32_t serverEnablesEs1[34] = {
    GL_ALPHA_TEST,     GL_BLEND,          GL_CLIP_PLANE0,      GL_CLIP_PLANE1,           GL_CLIP_PLANE2,
    GL_CLIP_PLANE3,    GL_CLIP_PLANE4,    GL_CLIP_PLANE5,      GL_COLOR_LOGIC_OP,        GL_COLOR_MATERIAL,
    GL_CULL_FACE,      GL_DEPTH_TEST,     GL_DITHER,           GL_FOG,                   GL_LIGHT0,
    GL_LIGHT1,         GL_LIGHT2,         GL_LIGHT3,           GL_LIGHT4,                GL_LIGHT5,
    GL_LIGHT6,         GL_LIGHT7,         GL_LIGHTING,         GL_LINE_SMOOTH,           GL_MULTISAMPLE,
    GL_NORMALIZE,      GL_POINT_SMOOTH,   GL_POINT_SPRITE_OES, GL_POLYGON_OFFSET_FILL,   GL_RESCALE_NORMAL,
    GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
};

// Slot order of vaoDefinition::clientStateEnabled. Texture-coordinate arrays are enabled per unit,
// so they are kept in texCoordArrayEnabled instead.
const uint32_t clientEnablesEs1[6] = {
    GL_COLOR_ARRAY,           GL_NORMAL_ARRAY,           GL_VERTEX_ARRAY,
    GL_POINT_SIZE_ARRAY_OES,  GL_MATRIX_INDEX_ARRAY_OES, GL_WEIGHT_ARRAY_OES,
};

// The fog mode is an enum but shares a float array with the other three, hence the cast of GL_EXP
// in the constructor. The fog colour has four components and lives in m_fogColour.
const uint32_t fogParamsEs1[4] = {GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END};

const uint32_t hintParamsEs1[5] = {
    GL_FOG_HINT, GL_GENERATE_MIPMAP_HINT, GL_LINE_SMOOTH_HINT, GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT,
};

// The rows in setCreationLight must follow this order.
const uint32_t lightParamsEs1[10] = {
    GL_AMBIENT,       GL_DIFFUSE,      GL_SPECULAR,           GL_POSITION,          GL_SPOT_DIRECTION,
    GL_SPOT_EXPONENT, GL_SPOT_CUTOFF,  GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION,
};

// The constructor fills m_materials by these indices, 0 for GL_AMBIENT to 4 for GL_SHININESS.
const uint32_t materialParamsEs1[5] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS};

// Must match the initialisers of TexEnv::enums slot by slot: GL_OPERAND2_RGB is entry 11 here, and
// slot 11 there starts as kGlSrcAlpha. The colour, the scales and the coordinate replacement flag
// are not enums and have separate fields.
const uint32_t texEnvEnumsEs1[15] = {
    GL_TEXTURE_ENV_MODE, GL_COMBINE_RGB,   GL_COMBINE_ALPHA, GL_SRC0_RGB,      GL_SRC1_RGB,
    GL_SRC2_RGB,         GL_SRC0_ALPHA,    GL_SRC1_ALPHA,    GL_SRC2_ALPHA,    GL_OPERAND0_RGB,
    GL_OPERAND1_RGB,     GL_OPERAND2_RGB,  GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA,
};

const uint32_t texParamsEs1[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};

static void set4(float* dst, float a, float b, float c, float d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

// Each parameter takes a row of four floats whatever its real component count; unused components
// are zero, as in the 180 degree cutoff, which means no spot cone. Taking the array by reference
// makes the compiler check both dimensions, so the copy of 10 * 4 floats always fits.
void CFFContextState::setCreationLight(float (&light)[kLightParams][4], bool white) {
  const float colour = white ? 1.0f : 0.0f;
  const float values[kLightParams][4] = {
      {0.0f, 0.0f, 0.0f, 1.0f},          // GL_AMBIENT
      {colour, colour, colour, 1.0f},    // GL_DIFFUSE
      {colour, colour, colour, 1.0f},    // GL_SPECULAR
      {0.0f, 0.0f, 1.0f, 0.0f},          // GL_POSITION
      {0.0f, 0.0f, -1.0f, 0.0f},         // GL_SPOT_DIRECTION
      {0.0f, 0.0f, 0.0f, 0.0f},          // GL_SPOT_EXPONENT
      {180.0f, 0.0f, 0.0f, 0.0f},        // GL_SPOT_CUTOFF
      {1.0f, 0.0f, 0.0f, 0.0f},          // GL_CONSTANT_ATTENUATION
      {0.0f, 0.0f, 0.0f, 0.0f},          // GL_LINEAR_ATTENUATION
      {0.0f, 0.0f, 0.0f, 0.0f},          // GL_QUADRATIC_ATTENUATION
  };
  memcpy(light, values, sizeof values);
}

// Normals and point sizes have a fixed component count, so their size stays 0. Texture-coordinate
// arrays are left untouched because type 0 marks them as never set.
CFFContextState::vaoDefinition::vaoDefinition() {
  colourArray.size = 4;
  colourArray.type = GL_FLOAT;
  vertexArray.size = 4;
  vertexArray.type = GL_FLOAT;
  normalArray.type = GL_FLOAT;
  pointSizeArray.type = GL_FLOAT;
  matrixIndexArray.size = 1;
  matrixIndexArray.type = GL_UNSIGNED_BYTE;
  weightArray.size = 1;
  weightArray.type = GL_FLOAT;
}

// The OpenGL ES 1.1 initial state, with this system's particulars: stencil masks of 28 one bits,
// a point size limit of 63.77, every capability clear, viewport and scissor empty until the first
// make-current.
CFFContextState::CFFContextState()
    : m_textureUnitCount(1),
      m_activeTexture(GL_TEXTURE0),
      m_alphaFunc(GL_ALWAYS),
      m_alphaRef(0.0f),
      m_arrayBufferBinding(0),
      m_boundTexture2D{},
      m_blendSrc(GL_ONE),
      m_blendDst(GL_ZERO),
      m_clearColour{0.0f, 0.0f, 0.0f, 0.0f},
      m_clearDepth(1.0f),
      m_clearStencil(0),
      m_clientActiveTexture(GL_TEXTURE0),
      m_clipPlanes{},
      m_currentColour{1.0f, 1.0f, 1.0f, 1.0f},
      m_colourMask{1, 1, 1, 1},
      m_cullFace(GL_BACK),
      m_depthFunction(GL_LESS),
      m_depthMask(1),
      m_depthRangeNear(0.0f),
      m_depthRangeFar(1.0f),
      m_capabilities{},
      m_texture2DEnabled{},
      m_fogParameters{static_cast<float>(GL_EXP), 1.0f, 0.0f, 1.0f},
      m_fogColour{0.0f, 0.0f, 0.0f, 0.0f},
      m_frontFace(GL_CCW),
      m_hints{GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE},
      m_lights{},
      m_lightModelTwoSide(0),
      m_lightModelAmbient{0.2f, 0.2f, 0.2f, 1.0f},
      m_lineWidth(1.0f),
      m_logicOp(GL_COPY),
      m_materials{},
      m_matrixMode(GL_MODELVIEW),
      m_matrixStackDepths{},
      m_texCoords{},
      m_normal{0.0f, 0.0f, 1.0f},
      m_packAlignment(4),
      m_unpackAlignment(4),
      m_pointSizeMin{0.0f, 0.0f, 0.0f},
      m_pointSizeMax{0.0f, 0.0f, 0.0f},
      m_pointFadeThresholdSize{1.0f, 0.0f, 0.0f},
      m_pointDistanceAttenuation{1.0f, 0.0f, 0.0f},
      m_pointSize(1.0f),
      m_polygonOffsetFactor(0.0f),
      m_polygonOffsetUnits(0.0f),
      m_sampleCoverageValue(1.0f),
      m_sampleCoverageInvert(0),
      m_scissorBox{0, 0, 0, 0},
      m_shadeModel(GL_SMOOTH),
      m_stencilFunc(GL_ALWAYS),
      m_stencilRef(0),
      m_stencilValueMask(0x0FFFFFFFu),
      m_stencilWriteMask(0x0FFFFFFFu),
      m_stencilFail(GL_KEEP),
      m_stencilDepthFail(GL_KEEP),
      m_stencilDepthPass(GL_KEEP),
      m_viewport{0, 0, 0, 0},
      m_vertexArrayBinding(0),
      m_paletteMatrixCount(1),
      m_currentPaletteMatrix(0),
      m_framebufferBinding(0) {
  for (unsigned light = 0; light < kLights; ++light) setCreationLight(m_lights[light], light == 0);
  set4(m_materials[0], 0.2f, 0.2f, 0.2f, 1.0f);  // GL_AMBIENT
  set4(m_materials[1], 0.8f, 0.8f, 0.8f, 1.0f);  // GL_DIFFUSE
  set4(m_materials[2], 0.0f, 0.0f, 0.0f, 1.0f);  // GL_SPECULAR
  set4(m_materials[3], 0.0f, 0.0f, 0.0f, 1.0f);  // GL_EMISSION
  set4(m_materials[4], 0.0f, 0.0f, 0.0f, 0.0f);  // GL_SHININESS

  // The initialiser list zeroed these, but the default coordinate is (0, 0, 0, 1).
  for (unsigned unit = 0; unit < kMaxTextureUnits; ++unit) m_texCoords[unit][3] = 1.0f;

  // The point size limit is kept by bit pattern so the snapshot writes exactly this value.
  const uint32_t pointSizeMaxBits = 0x427F147Bu;
  // Copying the bytes reinterprets the bits without breaking aliasing rules. Only the first
  // component is used; the other two stay 0.
  memcpy(&m_pointSizeMax[0], &pointSizeMaxBits, sizeof(float));

  Matrix identity;
  // Indices 0, 5, 10 and 15 are the diagonal, which is the same in row and column order.
  for (unsigned i = 0; i < 16; ++i) identity.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  // Each stack gets its own copy, so it has a top matrix from the start, while its entry in
  // m_matrixStackDepths begins at 0.
  for (unsigned stack = 0; stack < kMatrixStacks; ++stack) m_matrixStacks[stack].push_back(identity);
}
