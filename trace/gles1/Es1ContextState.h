// Shadow of one OpenGL ES 1 context, kept up to date by the recorders after each successful driver
// call (trace/gles1/Es1Track.h for the fixed-function state): what the state snapshot replays.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "trace/core/SharedPtr.h"
#include "trace/gles2/ResourceDefinitions.h"

struct GLESExtensions;

// Parameter tables: the index order of the array fields of CFFContextState and the order in
// which the snapshot replays them.
extern const uint32_t serverEnablesEs1[34];
extern const uint32_t clientEnablesEs1[6];
extern const uint32_t fogParamsEs1[4];
extern const uint32_t hintParamsEs1[5];
extern const uint32_t lightParamsEs1[10];
extern const uint32_t materialParamsEs1[5];
extern const uint32_t texParamsEs1[4];
// The texture-environment parameters that take an enum, in the order of TexEnv::enums.
extern const uint32_t texEnvEnumsEs1[15];

class CFFContextState {
 public:
  // GL enum values of the texture environment's initial state (GLES/gl.h is not included here).
  static constexpr uint32_t kGlModulate = 0x2100, kGlTexture = 0x1702, kGlPrevious = 0x8578,
                            kGlConstant = 0x8576, kGlSrcColour = 0x0300, kGlSrcAlpha = 0x0302;

  static constexpr unsigned kMaxTextureUnits = 32;
  static constexpr unsigned kClipPlanes = 6;
  static constexpr unsigned kLights = 8;
  static constexpr unsigned kLightParams = 10;
  static constexpr unsigned kMaterialParams = 5;
  static constexpr unsigned kCapabilities = 34;
  static constexpr unsigned kHints = 5;
  static constexpr unsigned kMatrixStacks = 43;

  struct Matrix {
    float m[16];  // in glLoadMatrixf order
  };

  // The texture environment of one unit (GL_TEXTURE_ENV and GL_POINT_SPRITE_OES), with the
  // OpenGL ES 1.1 initial values.
  struct TexEnv {
    uint32_t enums[15] = {kGlModulate, kGlModulate, kGlModulate,  // mode, combine RGB, alpha
                          kGlTexture,  kGlPrevious, kGlConstant,  // sources 0-2 RGB
                          kGlTexture,  kGlPrevious, kGlConstant,  // sources 0-2 alpha
                          kGlSrcColour, kGlSrcColour, kGlSrcAlpha,  // operands 0-2 RGB
                          kGlSrcAlpha, kGlSrcAlpha, kGlSrcAlpha};  // operands 0-2 alpha
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rgbScale = 1.0f;
    float alphaScale = 1.0f;
    uint8_t coordReplace = 0;
  };

  // The share group's texture and buffer shadows. Every OpenGL ES 1 image is a 2D image, so
  // textures are keyed by name and level only.
  struct SEs1Resources {
    std::map<uint32_t, BufferDefinition> buffers;
    std::map<uint32_t, std::map<int32_t, TextureDefinition>> textures;
  };

  // One client array as set by a gl*Pointer call.
  struct ClientArray {
    uint32_t buffer = 0;  // array buffer bound when the pointer was set; 0 = client memory
    int32_t size = 0;
    uint32_t type = 0;  // 0 marks a texture-coordinate array never set
    int32_t stride = 0;
    const void* pointer = nullptr;
  };

  // Client-array pointers of one vertex array object.
  struct vaoDefinition {
    vaoDefinition();
    uint32_t name = 0;
    ClientArray colourArray;
    ClientArray vertexArray;
    ClientArray normalArray;
    ClientArray pointSizeArray;
    ClientArray matrixIndexArray;
    ClientArray weightArray;
    ClientArray texCoordArrays[kMaxTextureUnits];
    uint8_t clientStateEnabled[6] = {0, 0, 0, 0, 0, 0};
    uint8_t texCoordArrayEnabled[kMaxTextureUnits] = {};
    uint32_t elementArrayBuffer = 0;
  };

  struct FramebufferDefinition {
    uint32_t name = 0;
    uint32_t colourName = 0, colourType = 0, colourLevel = 0;
    uint32_t depthName = 0, depthType = 0, depthLevel = 0;
    uint32_t stencilName = 0, stencilType = 0, stencilLevel = 0;
  };

  struct RenderbufferDefinition {
    uint32_t name = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t internalFormat = 0;
  };

  CFFContextState();
  CFFContextState(const CFFContextState&) = delete;
  CFFContextState& operator=(const CFFContextState&) = delete;

  // The context's state as synthetic OpenGL ES 1 and OES calls, for the state snapshot, through
  // the ordinary recorders. Extension support is that of the context current on the calling
  // thread; without one nothing is written.
  void writeAsCalls();

  // A light's values at creation: light 0 is white, the others have black diffuse and specular.
  static void setCreationLight(float (&light)[kLightParams][4], bool white);

  uint32_t m_textureUnitCount;
  uint32_t m_activeTexture;
  uint32_t m_alphaFunc;
  float m_alphaRef;
  uint32_t m_arrayBufferBinding;
  uint32_t m_boundTexture2D[kMaxTextureUnits];
  uint32_t m_blendSrc, m_blendDst;
  float m_clearColour[4];
  float m_clearDepth;
  int32_t m_clearStencil;
  uint32_t m_clientActiveTexture;
  float m_clipPlanes[kClipPlanes][4];
  float m_currentColour[4];
  uint8_t m_colourMask[4];
  uint32_t m_cullFace;
  uint32_t m_depthFunction;
  uint8_t m_depthMask;
  float m_depthRangeNear, m_depthRangeFar;
  uint8_t m_capabilities[kCapabilities];
  uint8_t m_texture2DEnabled[kMaxTextureUnits];
  float m_fogParameters[4];
  float m_fogColour[4];
  uint32_t m_frontFace;
  uint32_t m_hints[kHints];
  float m_lights[kLights][kLightParams][4];
  uint8_t m_lightModelTwoSide;
  float m_lightModelAmbient[4];
  float m_lineWidth;
  uint32_t m_logicOp;
  float m_materials[kMaterialParams][4];
  uint32_t m_matrixMode;
  int32_t m_matrixStackDepths[kMatrixStacks];
  std::vector<Matrix> m_matrixStacks[kMatrixStacks];
  float m_texCoords[kMaxTextureUnits][4];
  float m_normal[3];
  int32_t m_packAlignment, m_unpackAlignment;
  float m_pointSizeMin[3];
  float m_pointSizeMax[3];
  float m_pointFadeThresholdSize[3];
  float m_pointDistanceAttenuation[3];
  float m_pointSize;
  float m_polygonOffsetFactor, m_polygonOffsetUnits;
  float m_sampleCoverageValue;
  uint8_t m_sampleCoverageInvert;
  int32_t m_scissorBox[4];
  uint32_t m_shadeModel;
  uint32_t m_stencilFunc;
  int32_t m_stencilRef;
  uint32_t m_stencilValueMask;
  uint32_t m_stencilWriteMask;
  uint32_t m_stencilFail, m_stencilDepthFail, m_stencilDepthPass;
  int32_t m_viewport[4];
  int32_t m_vertexArrayBinding;
  std::map<int32_t, vaoDefinition> m_vertexArrays;
  uint32_t m_paletteMatrixCount;
  uint32_t m_currentPaletteMatrix;
  std::map<uint32_t, FramebufferDefinition> m_framebuffers;
  std::map<uint32_t, RenderbufferDefinition> m_renderbuffers;
  uint32_t m_framebufferBinding;
  std::map<uint32_t, void*> m_textureEglImages;
  TexEnv m_texEnv[kMaxTextureUnits];
  SharedPtr<SEs1Resources> m_resources;

 private:
  void writeTextureEnvironments();
  void writeMatrixStacks(bool palette);
  // True when it generated and bound the vertex array object's name.
  bool writeVertexArray(const vaoDefinition& V, const GLESExtensions& ext);
  void writeFramebuffers();
};
