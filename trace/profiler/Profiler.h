// Profile mode's observer of every API call: software counters per frame, render-state
// overrides the tuning GUI switches while the application runs (published as the library
// "MOXTrace" through the performance client), the per-thread function timeline and a light
// shadow of displays, contexts and the GL state the overrides need.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "CriticalSection.h"
#include "MOXTString.h"
#include "SharedPtr.h"
#include "trace/links/TQBComms.h"

namespace egl {
struct GetDisplay;
struct Initialize;
struct Terminate;
struct CreateContext;
struct MakeCurrent;
struct DestroyContext;
struct SwapInterval;
}  // namespace egl

class CProfiler {
 public:
  static constexpr uint32_t kOverrideCount = 14;
  static constexpr uint32_t kCounterCount = 28;

  enum ECounters {
    eIndexedDrawCalls,
    eNonIndexedDrawCalls,
    ePoints,
    eLinesList,
    eLinesLoop,
    eLinesStrip,
    eLinesTotal,
    eTrianglesList,
    eTrianglesStrip,
    eTrianglesFan,
    eTrianglesTotal,
    eTextureUploads,
    eTextureModifications,
    eScissorCalls,
    eViewportCalls,
    eFramebufferAccesses,
    eVertexShaderCompiles,
    eFragmentShaderCompiles,
    eComputeShaderCompiles,
    eProgramLinks,
    eFramebufferAccessBytes,
    eTextureUploadBytes,
    eTextureModificationBytes,
    eBufferUploadBytes,
    eBufferModificationBytes,
    eUniformUploads,
    eContextBinds,
    eTotalApiCalls,
  };

  // Indices of m_aRenderstateOverride.
  enum EOverride {
    eForceZeroViewport,
    eDisableBlending,
    eForce2x2Textures,
    eForceFlatColour,
    eDisableStencilTest,
    eDisableScissorTest,
    eDisableDepthTest,
    eDisableDrawCalls,
    eDisableFlushAndFinish,
    eDisableTextureModifications,
    eDisableTextureFiltering,
    eDisableAlphaTest,
    eDisableFramebufferAccesses,
    eCullingMode,
  };

  struct ThreadComms {
    CriticalSection lock;
    STQBCommsData* comms = nullptr;
    // Timeline intervals open on this thread (calls nest); per nesting level, the connection
    // its begin went out on, 0 when it did not: an end goes out only after its own begin.
    static constexpr uint32_t kMaxOpen = 16;
    uint32_t open = 0;
    uint32_t beganOn[kMaxOpen] = {};
  };

  struct STexture {
    uint32_t name = 0;
    int32_t minFilter = 0x2702;  // GL_NEAREST_MIPMAP_LINEAR
    int32_t magFilter = 0x2601;  // GL_LINEAR
    bool renderTarget = false;
  };

  struct SActiveTextureTarget {
    bool replaced = false;
    STexture* texture = nullptr;
  };
  using TextureUnits = std::map<uint32_t, std::map<uint32_t, SActiveTextureTarget>>;

  using SFBOAttachment = std::map<uint32_t, uint32_t>;  // texture target -> texture name
  struct SFBO {
    std::map<uint32_t, SFBOAttachment> attachments;
  };

  struct SProgram {
    uint32_t name = 0;
    uint32_t flatColourProgram = 0;
    std::map<int32_t, int32_t> flatColourLocations;
    uint32_t discardFreeProgram = 0;
    uint32_t discardFreeShaderSource = 0;
    std::map<int32_t, int32_t> discardFreeLocations;
    bool deleted = false;
  };

  struct SShader {
    uint32_t name = 0;
    uint32_t rewritten = 0;
    bool deletePending = false;
  };

  struct SResources {
    enum ShaderVersions { eGlsl100, eGlsl300, eGlsl310 };
    uint32_t triangleBuffer = 0;
    uint32_t triangleIndexBuffer = 0;
    uint32_t triangleVertexShader = 0;
    uint32_t triangleFragmentShader = 0;
    uint32_t triangleProgram = 0;
    std::map<uint32_t, uint32_t> replacementTextures;
    uint32_t flatFragmentShader100 = 0;
    uint32_t flatFragmentShader300 = 0;
    // GLSL ES 3.10 programs: the driver links no shaders of different versions together.
    uint32_t flatFragmentShader310 = 0;
    std::map<uint32_t, SProgram*> programs;
    std::map<uint32_t, SShader*> shaders;
    std::map<uint32_t, ShaderVersions> shaderVersions;
    std::map<uint32_t, SFBO*> fbos;
    std::map<uint32_t, STexture*> textures;
    uint32_t shareCount = 0;
  };

  struct SContext {
    // OpenGL ES 2 and later
    int32_t savedViewport[4] = {0, 0, 0, 0};
    bool blend = false, scissorTest = false, stencilTest = false, depthTest = false, cullFace = false;
    uint32_t activeTexture = 0x84C0;  // GL_TEXTURE0
    uint32_t drawFramebuffer = 0, readFramebuffer = 0;
    uint32_t cullFaceMode = 0x0405;  // GL_BACK
    TextureUnits textureUnits;
    uint32_t attrib0Buffer = 0;
    bool attrib0Enabled = false;
    int32_t attrib0Size = 4;
    uint32_t attrib0Type = 0x1406;  // GL_FLOAT
    bool attrib0Normalized = false;
    int32_t attrib0Stride = 0;
    const void* attrib0Pointer = nullptr;
    uint32_t arrayBuffer = 0, elementArrayBuffer = 0;
    uint32_t defaultFramebuffer = 0xFFFFFFFFu;  // read at the first make-current
    uint32_t currentProgram = 0;
    // The off-screen triangle's vertex array object (they are not shared): made on first use.
    uint32_t triangleVertexArray = 0;
    int8_t vertexArrays = -1;  // -1 not asked yet, 0 none, 1 core, 2 GL_OES_vertex_array_object
    // OpenGL ES 1
    int32_t es1SavedViewport[4] = {0, 0, 0, 0};
    bool es1Blend = false, es1AlphaTest = false, es1ScissorTest = false, es1Texture2D = false,
         es1StencilTest = false, es1DepthTest = false, es1CullFace = false;
    uint32_t es1ActiveTexture = 0x84C0;
    uint32_t es1Framebuffer = 0;
    uint32_t es1CullFaceMode = 0x0405;
    TextureUnits es1TextureUnits;

    uint64_t frame = 0;
    uint64_t ownerThread = 0;
    bool destroyPending = false;
    SResources* resources = nullptr;
    void* shareContext = nullptr;
    uint32_t api = 0;  // 0 OpenGL ES 1, 1 to 3 OpenGL ES 2 and later
  };

  struct SDisplay {
    std::map<void*, SContext*> contexts;
  };

  // What the calling thread has current, as the shadow sees it.
  struct SCurrent {
    void* contextHandle = nullptr;
    SContext* context = nullptr;
    void* displayHandle = nullptr;
    SDisplay* display = nullptr;
    void* previousContextHandle = nullptr;
    SContext* previousContext = nullptr;
    ThreadComms* comms = nullptr;
    // The profiler the fields above belong to: a rebuilt configuration's new profiler must not
    // follow the old one's pointers.
    const CProfiler* owner = nullptr;
  };

  CProfiler(uint32_t functionTimelineLevel, bool softwareCounters, bool renderstateOverride);
  virtual ~CProfiler();
  CProfiler(const CProfiler&) = delete;
  CProfiler& operator=(const CProfiler&) = delete;

  bool OpenComms();
  void CloseComms();
  void ResetCounters();
  void ResetRenderstateOverride();
  void IncrementCounter(ECounters counter, uint32_t amount);

  // Whether the driver call is to be made; takes in the GUI's item changes at frame and
  // synchronisation points.
  bool DoCall(int callId, const void* const* arguments);
  void BeginCall(int callId, void* display);
  void EndCall(int callId, void* display);
  // Around a draw call the driver makes: the draw-time overrides go in before and come out after.
  void PreDrawCall();
  void PostDrawCall();
  // After a successful driver call; a null argument array counts only what reads no argument.
  void DidCall(int callId, const void* const* arguments);
  // After a successful driver call: the GL part of the shadow (render-state overrides only).
  void TrackState(int callId, const void* const* arguments, void* result);
  bool EndFrame();
  uint32_t GetUnpackAlignment();

  void track(const egl::GetDisplay& call);
  void track(const egl::Initialize& call);
  void track(const egl::Terminate& call);
  void track(const egl::CreateContext& call);
  void track(const egl::MakeCurrent& call);
  void track(const egl::DestroyContext& call);
  void track(const egl::SwapInterval& call);

  bool SendFunctionTimeline(int callId) const;
  ThreadComms* GetCommsAndFrame(int callId, void* display, unsigned long& frame);
  void MakeCurrent(void* display, void* context);
  void DestroyContext(void* display, void* context);
  // The off-screen triangle of the draw-time overrides, built at make-current.
  void InitialiseOffscreenTriangle(SContext* context);
  // Draws the off-screen triangle sampling every texture attached to a framebuffer, so that
  // render-to-texture work stays alive while the flat colour hides its results.
  void RenderAttachedFBOs(SContext* context);
  // Rewrites a fragment shader so that discarded fragments are drawn magenta; true when it had
  // a discard statement.
  static bool RemoveDiscard(CMOXTString& source);
  // The variants' record of an application program, made on first request; null without a
  // current context and display or when the driver makes no program.
  SProgram* GetShaderProgram(uint32_t program);
  SProgram* FindProgram(SContext* context, uint32_t program);
  SShader* GetFragShader(SContext* context, uint32_t shader);
  void TidyupProgram(SProgram* program, SContext* context);
  // Sweeps the share group's deleted shaders and programs at once.
  void TidyupDeadShadersAndPrograms(SDisplay* display, SContext* context);
  // The framebuffer's attachment record in the context's share group; null when there is none.
  SFBO* GetFBO(SContext* context, uint32_t framebuffer);
  // Run after glBindFramebufferOES; the shadow keeps every attachment until it is replaced.
  void TidyupDeadFBOAttachments(SDisplay* display, SContext* context);
  // The filter that samples without blending texels: mipmapped filters keep their mipmaps.
  static uint32_t GetNearestFilter(uint32_t filter);
  // The 2x2 replacement textures' texels (RGBA): six listed ones, then the first two again for
  // the 2x2x2 level of a volume or array texture.
  static const uint8_t m_aReplacementTexels[8][4];

  uint32_t functionTimelineLevel() const { return m_functionTimelineLevel; }
  bool softwareCounters() const { return m_softwareCounters; }
  bool renderstateOverride() const { return m_renderstateOverride; }
  uint32_t counter(ECounters counter) const { return m_aCounters[counter].load(); }
  uint32_t renderstateOverrideValue(uint32_t index) const {
    return index < kOverrideCount ? m_aRenderstateOverride[index] : 0;
  }
  uint32_t swapInterval() const { return m_swapInterval; }
  STQBCommsData* comms() const { return m_pComms; }

  // Read-only views of the shadow, for whoever holds the global lock.
  const std::map<void*, SDisplay*>& displays() const { return m_displays; }
  const std::map<uint64_t, ThreadComms*>& threadComms() const { return m_threadComms; }
  static SCurrent& current() { return m_Current; }

  static const char* const m_aszLibraryItemNames[kOverrideCount];
  static const char* const m_aszCounterNames[kCounterCount];
  static const char m_CullingMode[];
  static thread_local SCurrent m_Current;

 private:
  void takeItemChanges();
  SContext* frameContext();
  void removeContext(SDisplay* display, void* handle, SContext* context);
  void adjustTextureBinding(int callId, uint8_t flags, const void* const* arguments);
  void forgetTexture(SContext* context, STexture* texture);
  // The program and shader rows of TrackState: the variants follow the application's calls.
  void trackProgram(int callId, const void* const* arguments, void* result);
  void mirrorUniform(int callId, const void* const* arguments);
  void linkVariants(SContext* context, SProgram* program);

  uint32_t m_aRenderstateOverride[kOverrideCount];
  STQBCommsLibraryItem m_aLibraryItems[kOverrideCount];
  std::atomic<uint32_t> m_aCounters[kCounterCount];
  STQBCommsData* m_pComms = nullptr;
  std::map<uint64_t, ThreadComms*> m_threadComms;
  std::map<void*, SDisplay*> m_displays;
  uint32_t m_swapInterval = 1;
  uint32_t m_functionTimelineLevel;
  bool m_softwareCounters;
  bool m_renderstateOverride;
};

// What the configuration reaches through its layer table: the profiler of profile mode (its
// communications opened) and its per-call veto.
SharedPtr<CProfiler> CreateProfiler(uint32_t functionTimelineLevel, bool softwareCounters,
                                    bool renderstateOverride);
bool ProfilerDoCall(CProfiler* profiler, int callId, const void* const* arguments);

// Fills the per-call table the API layers call the profiler through, and the EGL records it
// follows; called once by the library's start-up, before the configuration is read.
void RegisterProfilerCalls();
