// Shadow of one OpenGL ES 2.0 / 3.x context: its fixed state and bindings, plus a reference to
// the share group's resource set. Updated by the recorders under the process-wide lock after a
// successful driver call; read by the state snapshot.
#pragma once

#include <cstdint>
#include <map>

#include "trace/core/SharedPtr.h"
#include "trace/gles2/ResourceDefinitions.h"

struct GLESExtensions;

class CEs2ContextState {
 public:
  // Objects that the contexts of one share group have in common.
  struct SEs2Resources {
    std::map<uint32_t, ProgramDefinition> programs;
    std::map<uint32_t, std::map<int32_t, ProgramAttribute>> attributeBindings;
    std::map<uint32_t, CTransformFeedbackVaryings> transformFeedbackVaryings;
    std::map<uint32_t, ShaderDefinition> shaders;
    // texture name -> face (0, or cube face 0..5) -> level -> image
    std::map<uint32_t, std::map<int32_t, std::map<int32_t, TextureDefinition>>> textures;
    std::map<uint32_t, BufferDefinition> buffers;
    std::map<uint32_t, SamplerDefinition> samplers;
    std::map<uint32_t, CTransformFeedbackDefinition> transformFeedbacks;
    // The number of the snapshot that wrote the group's objects (0: none yet), so that each
    // snapshot carries them once, and a later recording in the process carries them again.
    uint32_t writtenInSnapshot = 0;
  };

  struct TransformFeedbackState {
    struct Recording {
      uint32_t bufferMode = 0;
      int32_t varyingCount = 0;
    };
    std::map<uint32_t, uint32_t> bufferBindings;
    std::map<uint32_t, Recording> recordings;
  };

  struct PixelStoreEntry {
    uint32_t pname;
    int32_t value;
  };
  struct HintEntry {
    uint32_t target;
    uint32_t mode;
  };

  static const unsigned kMaxPixelStoreParameters = 10;
  static const unsigned kMaxHints = 2;

  CEs2ContextState();
  CEs2ContextState(const CEs2ContextState&) = delete;
  CEs2ContextState& operator=(const CEs2ContextState&) = delete;

  // --- construction and lifetime ---
  // Stores the context API (2: ES 2.0, 3: ES 3.0, 4: ES 3.1, 5: ES 3.2) and activates the
  // pixel-store parameters and hints that API has.
  void setAPI(unsigned api);
  unsigned getAPI() const { return api; }
  SharedPtr<SEs2Resources>& resources() { return sharedResources; }
  // A new, empty resource set of this context alone.
  void initResources();
  // Shares another context's resource set.
  void linkResources(SharedPtr<SEs2Resources>& other);

  // --- fixed state ---
  void setActiveTexture(uint32_t texture) { activeTexture = texture; }
  void setBlendColour(float r, float g, float b, float a);
  void setBlendEquation(uint32_t mode);
  void setBlendEquationSeparate(uint32_t modeRgb, uint32_t modeAlpha);
  void setBlendFunction(uint32_t src, uint32_t dst) { setBlendFunctionSeparate(src, dst, src, dst); }
  void setBlendFunctionSeparate(uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha, uint32_t dstAlpha);
  void setClearColour(float r, float g, float b, float a);
  void setClearDepth(float d) { clearDepth = d; }
  void setClearStencil(int32_t s) { clearStencil = s; }
  void setColourMask(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void setCullFace(uint32_t mode) { cullFace = mode; }
  void setDepthFunction(uint32_t func) { depthFunction = func; }
  void setDepthMask(uint8_t flag) { depthMask = flag; }
  void setDepthRange(float n, float f);
  void setFrontFace(uint32_t mode) { frontFace = mode; }
  void setCapability(uint32_t cap, bool enabled) { capabilities[cap] = enabled; }
  // Only targets among the active hint entries are stored.
  void setHint(uint32_t target, uint32_t mode);
  // Only pnames among the active pixel-store entries are stored.
  void setPixelStoreParameter(uint32_t pname, int32_t value);
  int32_t getUnpackAlignment() const;
  int32_t getUnpackSkipImages() const;
  int32_t getUnpackImageHeight() const;
  int32_t getUnpackRowLength() const;
  int32_t getUnpackSkipRows() const;
  int32_t getUnpackSkipPixels() const;
  uint32_t getCurrentProgram() const { return currentProgram.name; }
  TransformFeedbackState& getTransformFeedbackState() { return transformFeedbackState; }

  // --- buffers ---
  // The binding of target, writable: GL_ELEMENT_ARRAY_BUFFER belongs to the current vertex array.
  uint32_t& getBoundBuffer(uint32_t target);
  // A new store of size bytes (holding a copy of data when given) for the buffer bound to
  // target: the shadow step of glBufferData and of the other calls that give a buffer its store.
  void storeBufferData(uint32_t target, int64_t size, const void* data, uint32_t usage);
  // The same for glBufferStorageEXT: an immutable store with its flags.
  void storeBufferStorage(uint32_t target, int64_t size, const void* data, uint32_t flags);
  // Drops a deleted buffer from every target binding and every vertex array's element binding.
  void unbindDeadBuffer(uint32_t buffer);

  // --- textures and images ---
  void bindTexture(uint32_t target, uint32_t texture);
  uint32_t getBoundTexture(uint32_t target);
  void bindImageTexture(uint32_t unit, uint32_t texture, int32_t level, bool layered, int32_t layer,
                        uint32_t access, uint32_t format);

  // --- framebuffers and renderbuffers ---
  void bindFramebuffer(uint32_t target, uint32_t framebuffer);
  void addFramebuffer(uint32_t name);
  uint32_t getBoundFramebuffer(uint32_t target) const;
  FBODefinition* getCurrentFramebuffer(uint32_t target);
  void setDrawBuffers(int32_t n, const uint32_t* bufs);
  void deleteFramebuffer(uint32_t name);
  void bindRenderbuffer(uint32_t target, uint32_t renderbuffer);
  void addRenderbuffer(uint32_t name);
  RBODefinition* getCurrentRenderbuffer(uint32_t target);
  void deleteRenderbuffer(uint32_t name);
  // 1 for OpenGL ES 2.0; otherwise the driver's GL_MAX_COLOR_ATTACHMENTS.
  uint32_t getMaxColorAttachments() const;
  // Copies the pixels of the framebuffer's RGBA colour textures: into the textures' shadow
  // copies (record false, before the framebuffer is deleted) or into the trace as texture
  // uploads (record true, during a snapshot).
  void saveFBOTexture(uint32_t framebuffer, bool record);

  // --- state snapshot ---
  // The context's state (and, once per snapshot, its share group's objects) as synthetic calls
  // through the recorders, which run with driver calling off. The driver is read (buffer
  // contents, framebuffer pixels, viewport and scissor box) only when this context is current
  // on the calling thread; otherwise the shadows are written. Bindings the reads change are
  // given back the driver's values; errors the snapshot raises in the driver are dropped.
  void writeAsCalls2(const GLESExtensions& extensions);
  void writeVertexArrayState();
  void traceProgramsAndShaders();
  // A program of glCreateShaderProgramv made again by the same call; a linked program's link.
  void writeShaderProgram(const ProgramDefinition& program);
  void writeProgramLink(const ProgramDefinition& program);
  void traceQueries();
  void traceTextures2(bool readOnly);
  void writeBuffers2(const GLESExtensions& extensions);
  // The parts every context of a share group writes for itself; the first context written also
  // writes them from inside the shared parts, in the same places.
  void writeProgramPipelines();
  void writeSamplers();
  void writeTextureUnits();
  void writeBufferBindings();
  void writeImageUnits();
  void writeFramebufferState(bool saveColourTextures, bool unused);
  void writeFBOAttachmentState(const FBODefinition& framebuffer, bool saveColourTextures);
  bool writeFBOColourAttachmentState(const FBODefinition& framebuffer, uint32_t index, bool saveTextures);
  bool writeFBODepthStencilAttachmentState(const FBODefinition& framebuffer);
  bool writeAttachmentState(uint32_t framebuffer, uint32_t point, const FBOAttachmentDefinition& attachment,
                            bool saveTextures);
  // byExtension: through the OES calls (always on OpenGL ES 2.0).
  void traceGenVertexArrays(int32_t n, uint32_t* names, bool byExtension);
  void traceBindVertexArray(uint32_t name, bool byExtension);
  void traceVertexAttribDivisor(uint32_t index, uint32_t divisor);

  // --- sampler objects (the share group's) and their binding on this context's units ---
  void addSampler(uint32_t name);
  // Forgets the sampler and unbinds it from this context's units.
  void deleteSampler(uint32_t name);
  void bindSampler(uint32_t unit, uint32_t sampler);
  // count values of pname, as 32-bit patterns of the kind given; an untracked sampler is ignored.
  void setSamplerParameter(uint32_t sampler, uint32_t pname, SamplerDefinition::EValueKind kind, uint32_t count,
                           const void* values);

  // Keeps GL_PROGRAM_SEPARABLE of a tracked program; other parameters are not kept.
  void setProgramSeparable(uint32_t program, uint32_t pname, int32_t value);
  // A program of glCreateShaderProgramv (byExtension: of glCreateShaderProgramvEXT) made of one
  // stage from the given sources.
  void addShaderProgram(uint32_t program, uint32_t type, int32_t count, const char* const* strings, bool linked,
                        bool byExtension);

  // --- program pipelines (never shared between contexts) ---
  void addProgramPipeline(uint32_t name);
  void deleteProgramPipeline(uint32_t name);
  void bindProgramPipeline(uint32_t name) { currentProgramPipeline = name; }
  // The stages given to program; stages another program held move to it.
  void useProgramStages(uint32_t pipeline, uint32_t stages, uint32_t program);
  void activeShaderProgram(uint32_t pipeline, uint32_t program);

  // --- queries ---
  // byExtension: made with glGenQueriesEXT.
  void addQuery(uint32_t name, bool byExtension = false);
  void deleteQuery(uint32_t name) { queries.erase(name); }
  void beginQuery(uint32_t target, uint32_t query) { activeQueries[target] = query; }
  void endQuery(uint32_t target) { activeQueries[target] = 0; }

  // --- vertex arrays (all but the first on the current vertex array) ---
  // A new vertex array; byExtension: made with glGenVertexArraysOES.
  void addVertexArray(uint32_t name, bool byExtension);
  void setVertexAttribFormat(uint32_t index, int32_t size, uint32_t type, uint8_t normalized, uint32_t relativeOffset);
  void setVertexAttribIFormat(uint32_t index, int32_t size, uint32_t type, uint32_t relativeOffset);
  void setVertexAttribBinding(uint32_t index, uint32_t binding);
  void bindVertexBuffer(uint32_t binding, uint32_t buffer, int64_t offset, int32_t stride);
  void setVertexBindingDivisor(uint32_t binding, uint32_t divisor);
  void setVertexAttribDivisor(uint32_t index, uint32_t divisor);
  void setVertexAttribPointer(uint32_t index, int32_t size, uint32_t type, uint8_t normalized, int32_t stride,
                              const void* pointer);
  void setVertexAttribIPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride, const void* pointer);
  // The binding record attribute index reads from; a shared all-zero record when there is none.
  const VertexBufferDefinition& getVertexAttribVertexBuffer(uint32_t index) const;
  // Where attribute index's data starts: the client pointer, or the address inside the
  // buffer's shadow copy (the offset itself when the buffer has no copy); null without data.
  const void* getVertexAttribDataPointer(uint32_t index) const;

  // Fields in the order of the tracked state; the recorders and the snapshot reach them directly.
  SharedPtr<SEs2Resources> sharedResources;
  unsigned api;
  uint32_t activeTexture;
  bool blendEquationSeparate;
  uint32_t blendEquationRgb;
  uint32_t blendEquationAlpha;
  float blendColour[4];
  uint32_t blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha;
  float clearColour[4];
  float clearDepth;
  int32_t clearStencil;
  uint8_t colourMask[4];
  uint32_t cullFace;
  uint32_t depthFunction;
  uint8_t depthMask;
  float depthRangeNear, depthRangeFar;
  uint32_t frontFace;
  std::map<uint32_t, TextureUnit> textureUnits;
  std::map<uint32_t, ImageUnit> imageUnits;
  float polygonOffsetFactor, polygonOffsetUnits;
  ProgramDefinition currentProgram;
  bool currentProgramDeleted;
  uint32_t currentProgramPipeline;
  std::map<uint32_t, ProgramPipeline> programPipelines;
  uint32_t boundRenderbuffer;
  float sampleCoverageValue;
  bool sampleCoverageInvert;
  int32_t scissorBox[4];
  std::map<uint32_t, FBODefinition> framebuffers;
  uint32_t drawFramebuffer, readFramebuffer;
  std::map<uint32_t, RBODefinition> renderbuffers;
  std::map<uint32_t, SQueryDefinition> queries;
  std::map<uint32_t, uint32_t> activeQueries;
  uint32_t stencilFuncFront, stencilFuncBack;
  int32_t stencilRefFront, stencilRefBack;
  uint32_t stencilValueMaskFront, stencilValueMaskBack, stencilWriteMaskFront, stencilWriteMaskBack;
  uint32_t stencilFailFront, stencilFailBack, stencilDepthFailFront, stencilDepthFailBack;
  uint32_t stencilDepthPassFront, stencilDepthPassBack;
  int32_t viewport[4];
  uint32_t currentVertexArray;
  uint32_t currentTransformFeedback;
  PixelStoreEntry pixelStoreParameters[kMaxPixelStoreParameters];
  uint32_t numPixelStoreParameters;
  std::map<uint32_t, bool> capabilities;
  HintEntry hints[kMaxHints];
  uint32_t numHints;
  std::map<uint32_t, VAODefinition> vertexArrays;
  std::map<uint32_t, BoundBuffer> boundBuffers;
  std::map<uint32_t, void*> eglImageTextures;
  TransformFeedbackState transformFeedbackState;

 private:
  int32_t pixelStoreValue(uint32_t pname) const;
  // The pixel-store records of the uploads saveFBOTexture writes: the tight layout of its
  // block (toTight), or the context's own values back.
  void recordTightUnpack(bool toTight);

  // Set while writeAsCalls2 runs for a context current on the calling thread: the driver the
  // snapshot reads is this context's.
  bool m_snapshotOnDriver = false;
  // While writeAsCalls2 runs: the API of the context of this share group current on the calling
  // thread, through which the group's objects (buffer contents, texture images) are read; 0
  // when no context of the group is current there, and the shadows are written.
  unsigned m_groupReaderApi = 0;
};
