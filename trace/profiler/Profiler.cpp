#include "trace/profiler/Profiler.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/egl/EglHost.h"
#include "trace/gl/GlHelpers.h"
#include "MOXTString.h"
#include "core_call_ids.h"
#include "Thread.h"
#include "ThreadBlock.h"
#include "TraceConfig.h"
#include "trace/gles1/Es1Host.h"
#include "trace/egl/Records.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

const char* const CProfiler::m_aszLibraryItemNames[kOverrideCount] = {
    "MOXTrace.Force zero viewport",
    "MOXTrace.Disable blending",
    "MOXTrace.Force 2x2 textures",
    "MOXTrace.Force flat colour frag shader",
    "MOXTrace.Disable stencil test",
    "MOXTrace.Disable depth test",
    "MOXTrace.Disable scissor test",
    "MOXTrace.Disable draw calls",
    "MOXTrace.Disable flush and finish",
    "MOXTrace.Disable texture modifications",
    "MOXTrace.Disable texture filtering",
    "MOXTrace.Disable discard / alpha test",
    "MOXTrace.Disable frame buffer accesses",
    "MOXTrace.Culling mode",
};

const char* const CProfiler::m_aszCounterNames[kCounterCount] = {
    "Indexed draw calls",
    "Non-indexed draw calls",
    "Points no.",
    "Line no. (list)",
    "Line no. (loop)",
    "Line no. (strip)",
    "Total line no.",
    "Triangle no. (list)",
    "Triangle no. (strip)",
    "Triangle no. (fan)",
    "Total triangle no.",
    "Texture uploads",
    "Texture modifications",
    "Scissor calls",
    "Viewport calls",
    "Frame buffer accesses",
    "Vertex shader compiles",
    "Fragment shader compiles",
    "Compute shader compiles",
    "Program links",
    "Framebuffer access (bytes)",
    "Texture uploads (bytes)",
    "Texture modifications (bytes)",
    "Buffer object uploads (bytes)",
    "Buffer object modifications (bytes)",
    "Uniform uploads",
    "Context binds",
    "Total API calls",
};

// The culling item's option list: the first line is the current choice.
const char CProfiler::m_CullingMode[] = "0\nApp defined\nNone\nBack\nFront";

thread_local CProfiler::SCurrent CProfiler::m_Current;

using namespace ProfilerDetail;

namespace {

// Override each library item 0 to 12 points at (the GUI lists depth before scissor).
constexpr uint32_t kItemOverride[CProfiler::kOverrideCount - 1] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12};

constexpr int kMaxCallId = 8192;

// --- counters ---

enum ECountKind : uint8_t {
  eCountNone,
  eCountOne,            // counter +1, reads no argument
  eCountShaderProgram,  // glCreateShaderProgramv: links, then by its shader type
  eCountCompile,        // glCompileShader: by the driver's type of the shader
  eCountBytes,          // counter + size argument when the data pointer is not null
  eCountImage2D,        // one upload or modification and its bytes at the unpack alignment
  eCountImage3D,
  eCountCompressed,     // one upload or modification and the given image size
  eCountReadPixels,
  eCountDraw,           // a draw counter and the primitives of (mode, count) x instances
};

// Argument positions (1-based, 0 = none) of a counting rule.
struct SCountRule {
  int id;
  ECountKind kind;
  uint8_t counter;  // the counter of eCountOne, eCountDraw; the count of image rules
  uint8_t bytes;    // the bytes counter
  uint8_t a[6];     // the rule's arguments, see countCall
};

constexpr uint8_t C(CProfiler::ECounters c) { return static_cast<uint8_t>(c); }

using P = CProfiler;
constexpr SCountRule kCountRules[] = {
    {CallId::Egl::eglMakeCurrent, eCountOne, C(P::eContextBinds), 0, {}},
    {CallId::Gles::glLinkProgram, eCountOne, C(P::eProgramLinks), 0, {}},
    {CallId::Gles::glCreateShaderProgramv, eCountShaderProgram, C(P::eProgramLinks), 0, {1}},
    {CallId::Gles::glCompileShader, eCountCompile, 0, 0, {1}},
    {CallId::Gles::glScissor, eCountOne, C(P::eScissorCalls), 0, {}},
    {CallId::Gles1::glScissor, eCountOne, C(P::eScissorCalls), 0, {}},
    {CallId::Gles::glViewport, eCountOne, C(P::eViewportCalls), 0, {}},
    {CallId::Gles1::glViewport, eCountOne, C(P::eViewportCalls), 0, {}},
    // size, data
    {CallId::Gles::glBufferData, eCountBytes, 0, C(P::eBufferUploadBytes), {2, 3}},
    {CallId::Gles1::glBufferData, eCountBytes, 0, C(P::eBufferUploadBytes), {2, 3}},
    {CallId::Gles::glBufferSubData, eCountBytes, 0, C(P::eBufferModificationBytes), {3, 4}},
    {CallId::Gles1::glBufferSubData, eCountBytes, 0, C(P::eBufferModificationBytes), {3, 4}},
    // format, type, width, height, border
    {CallId::Gles::glTexImage2D, eCountImage2D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7, 8, 4, 5, 6}},
    {CallId::Gles1::glTexImage2D, eCountImage2D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7, 8, 4, 5, 6}},
    {CallId::Gles::glTexSubImage2D, eCountImage2D, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {7, 8, 5, 6, 0}},
    {CallId::Gles1::glTexSubImage2D, eCountImage2D, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {7, 8, 5, 6, 0}},
    // format, type, width, height, depth, border
    {CallId::Gles::glTexImage3D, eCountImage3D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8, 9, 4, 5, 6, 7}},
    {CallId::Ext::glTexImage3DOES, eCountImage3D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8, 9, 4, 5, 6, 7}},
    {CallId::Gles::glTexSubImage3D, eCountImage3D, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {9, 10, 6, 7, 8, 0}},
    {CallId::Ext::glTexSubImage3DOES, eCountImage3D, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {9, 10, 6, 7, 8, 0}},
    // image size
    {CallId::Gles::glCompressedTexImage2D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7}},
    {CallId::Gles1::glCompressedTexImage2D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7}},
    {CallId::Gles::glCompressedTexSubImage2D, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {8}},
    {CallId::Gles::glCompressedTexImage3D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8}},
    {CallId::Ext::glCompressedTexImage3DOES, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8}},
    {CallId::Gles::glCompressedTexSubImage3D, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {10}},
    {CallId::Ext::glCompressedTexSubImage3DOES, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes),
     {10}},
    // format, type, width, height
    {CallId::Gles::glReadPixels, eCountReadPixels, C(P::eFramebufferAccesses), C(P::eFramebufferAccessBytes),
     {5, 6, 3, 4}},
    {CallId::Gles1::glReadPixels, eCountReadPixels, C(P::eFramebufferAccesses), C(P::eFramebufferAccessBytes),
     {5, 6, 3, 4}},
    // mode, count, instances
    {CallId::Gles::glDrawArrays, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 0}},
    {CallId::Gles1::glDrawArrays, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 0}},
    {CallId::Gles::glDrawElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 0}},
    {CallId::Gles1::glDrawElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 0}},
    {CallId::Gles::glDrawRangeElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 4, 0}},
    {CallId::Gles::glDrawArraysInstanced, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 4}},
    {CallId::Gles::glDrawElementsInstanced, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 5}},
};

struct SIdRange {
  int first, last;
};
constexpr SIdRange kUniformRanges[] = {
    {CallId::Gles::glUniform1f, CallId::Gles::glUniformMatrix4fv},
    {CallId::Gles::glUniformMatrix2x3fv, CallId::Gles::glUniformMatrix4x3fv},
    {CallId::Gles::glUniform1ui, CallId::Gles::glUniform4uiv},
    {CallId::Gles::glProgramUniform1i, CallId::Gles::glProgramUniformMatrix4x3fv},
};

// Index of each id's counting rule plus one (0: only "Total API calls"); the uniform uploads
// share one extra rule.
const std::array<uint8_t, kMaxCallId>& countRuleIndex() {
  static const std::array<uint8_t, kMaxCallId> table = [] {
    std::array<uint8_t, kMaxCallId> t{};
    constexpr size_t n = sizeof kCountRules / sizeof kCountRules[0];
    static_assert(n + 2 < 256, "rule index fits a byte");
    for (size_t i = 0; i < n; ++i) t[kCountRules[i].id] = static_cast<uint8_t>(i + 1);
    for (const SIdRange& r : kUniformRanges)
      for (int id = r.first; id <= r.last; ++id) t[id] = static_cast<uint8_t>(n + 1);
    return t;
  }();
  return table;
}

constexpr SCountRule kUniformRule = {0, eCountOne, C(P::eUniformUploads), 0, {}};

// --- veto and timeline ---

struct SVeto {
  int id;
  uint32_t override;
};
constexpr SVeto kVetoes[] = {
    {CallId::Gles::glDrawArrays, 7}, {CallId::Gles::glDrawElements, 7}, {CallId::Gles1::glDrawArrays, 7},
    {CallId::Gles1::glDrawElements, 7}, {CallId::Ext::glMultiDrawElementsEXT, 7},
    {CallId::Ext::glMultiDrawArraysEXT, 7}, {CallId::Ext::glDrawArraysInstancedANGLE, 7},
    {CallId::Ext::glDrawElementsInstancedANGLE, 7},
    {CallId::Gles::glFinish, 8}, {CallId::Gles1::glFinish, 8}, {CallId::Gles::glFlush, 8}, {CallId::Gles1::glFlush, 8},
    {CallId::Gles::glReadPixels, 12}, {CallId::Gles1::glReadPixels, 12},
    {CallId::Gles::glTexSubImage2D, 9}, {CallId::Gles1::glTexSubImage2D, 9}, {CallId::Ext::glTexSubImage3DOES, 9},
};

// Frame and synchronisation points, where the GUI's item changes are taken in.
constexpr int kSyncPoints[] = {CallId::Egl::eglSwapBuffers, CallId::Egl::eglSwapBuffersWithDamageEXT,
                               CallId::Gles::glFinish,      CallId::Gles1::glFinish,
                               CallId::Gles::glFlush,       CallId::Gles1::glFlush,
                               CallId::Gles::glReadPixels,  CallId::Gles1::glReadPixels};

constexpr SIdRange kTimelineLevel1[] = {
    {CallId::Egl::eglCopyBuffers, CallId::Egl::eglCopyBuffers},
    {CallId::Egl::eglMakeCurrent, CallId::Egl::eglMakeCurrent},
    {CallId::Egl::eglSwapBuffers, CallId::Egl::eglSwapBuffers},
    {CallId::Egl::eglSwapBuffersWithDamageEXT, CallId::Egl::eglSwapBuffersWithDamageEXT},
    {CallId::Gles::glBufferData, CallId::Gles::glBufferSubData},
    {CallId::Gles::glCompileShader, CallId::Gles::glCreateShader},
    {CallId::Gles::glDrawArrays, CallId::Gles::glDrawElements}, {CallId::Gles::glFinish, CallId::Gles::glFlush},
    {CallId::Gles::glLinkProgram, CallId::Gles::glLinkProgram},
    {CallId::Gles::glReadPixels, CallId::Gles::glReadPixels},
    {CallId::Gles::glTexImage2D, CallId::Gles::glTexImage2D},
    {CallId::Gles::glTexSubImage2D, CallId::Gles::glTexSubImage2D},
    {CallId::Gles1::glBufferData, CallId::Gles1::glBufferSubData},
    {CallId::Gles1::glCompressedTexImage2D, CallId::Gles1::glCopyTexSubImage2D},
    {CallId::Gles1::glDeleteBuffers, CallId::Gles1::glDeleteBuffers},
    {CallId::Gles1::glDrawArrays, CallId::Gles1::glDrawElements}, {CallId::Gles1::glFinish, CallId::Gles1::glFlush},
    {CallId::Gles1::glReadPixels, CallId::Gles1::glReadPixels},
    {CallId::Gles1::glTexImage2D, CallId::Gles1::glTexImage2D},
    {CallId::Gles1::glTexSubImage2D, CallId::Gles1::glTexSubImage2D},
    {CallId::Ext::glMultiDrawElementsEXT, CallId::Ext::glUnmapBufferOES},
    {CallId::Ext::glDrawTexfOES, CallId::Ext::glDrawTexxvOES},
    {CallId::Ext::glTexImage3DOES, CallId::Ext::glCompressedTexSubImage3DOES},
    {CallId::Ext::glMapBufferRangeEXT, CallId::Ext::glMapBufferRangeEXT},
    {CallId::Ext::glReadnPixelsEXT, CallId::Ext::glReadnPixelsEXT},
    {CallId::Ext::glDrawArraysInstancedANGLE, CallId::Ext::glDrawElementsInstancedANGLE},
    {CallId::Gles::glDrawRangeElements, CallId::Gles::glCompressedTexSubImage3D},
    {CallId::Gles::glCopyBufferSubData, CallId::Gles::glCopyBufferSubData},
    {CallId::Gles::glDrawArraysInstanced, CallId::Gles::glDrawElementsInstanced},
    {CallId::Cl::clCreateContext, CallId::Cl::clCreateContextFromType},
    {CallId::Cl::clCreateCommandQueue, CallId::Cl::clCreateCommandQueue},
    {CallId::Cl::clCreateBuffer, CallId::Cl::clCreateImage3D},
    {CallId::Cl::clCreateProgramWithSource, CallId::Cl::clCreateProgramWithBinary},
    {CallId::Cl::clBuildProgram, CallId::Cl::clBuildProgram},
    {CallId::Cl::clCreateKernel, CallId::Cl::clCreateKernelsInProgram},
    {CallId::Cl::clWaitForEvents, CallId::Cl::clWaitForEvents},
    {CallId::Cl::clFlush, CallId::Cl::clEnqueueNativeKernel}, {CallId::Cl::clCreateImage, CallId::Cl::clLinkProgram},
    {CallId::Cl::clEnqueueFillBuffer, CallId::Cl::clEnqueueMigrateMemObjects},
};

// Calls that specify or read the texture bound to the active unit: a 2x2 replacement bound
// there is swapped back for the application's texture first.
constexpr SIdRange kTextureStateCalls[] = {
    {CallId::Gles::glCompressedTexImage2D, CallId::Gles::glCopyTexSubImage2D},
    {CallId::Gles::glGetTexParameterfv, CallId::Gles::glGetTexParameteriv},
    {CallId::Gles::glTexImage2D, CallId::Gles::glTexSubImage2D},
    {CallId::Gles::glTexImage3D, CallId::Gles::glTexSubImage3D},
    {CallId::Gles::glTexStorage2D, CallId::Gles::glTexStorage3D},
    {CallId::Gles1::glCompressedTexImage2D, CallId::Gles1::glCopyTexSubImage2D},
    {CallId::Gles1::glGetTexParameterfv, CallId::Gles1::glGetTexParameteriv},
    {CallId::Gles1::glTexImage2D, CallId::Gles1::glTexParameteriv},
    {CallId::Gles1::glTexSubImage2D, CallId::Gles1::glTexSubImage2D},
};
constexpr uint8_t kFlagTimeline = 1, kFlagSyncPoint = 2, kFlagTextureState = 4, kFlagBindTexture = 8;

// Per id: bit 0 timeline at level 1, bit 1 sync point, bit 2 texture state, bit 3 glBindTexture,
// bits 4-7 veto override + 1.
const std::array<uint8_t, kMaxCallId>& callFlags() {
  static const std::array<uint8_t, kMaxCallId> table = [] {
    std::array<uint8_t, kMaxCallId> t{};
    for (const SIdRange& r : kTimelineLevel1)
      for (int id = r.first; id <= r.last; ++id) t[id] |= kFlagTimeline;
    for (int id : kSyncPoints) t[id] |= kFlagSyncPoint;
    for (const SIdRange& r : kTextureStateCalls)
      for (int id = r.first; id <= r.last; ++id) t[id] |= kFlagTextureState;
    t[CallId::Gles::glBindTexture] |= kFlagBindTexture;
    t[CallId::Gles1::glBindTexture] |= kFlagBindTexture;
    for (const SVeto& v : kVetoes) t[v.id] |= static_cast<uint8_t>((v.override + 1) << 4);
    return t;
  }();
  return table;
}

uint8_t flagsOf(int callId) { return callId >= 0 && callId < kMaxCallId ? callFlags()[callId] : 0; }

uint32_t clampToU32(int64_t value) {
  if (value < 0) return 0;
  return value > INT64_C(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool copy_data(STQBCommsLibraryItem& item, const char* bytes, uint32_t length) {
  if (length != item.dataLength || !item.data || !bytes) return false;
  if (memcmp(item.data, bytes, length) == 0) return false;
  if (item.kind != 1 && item.kind != 2 && item.kind != 4) return false;
  memcpy(item.data, bytes, length);
  return true;
}

}  // namespace

CProfiler::CProfiler(uint32_t functionTimelineLevel, bool softwareCounters, bool renderstateOverride)
    : m_functionTimelineLevel(functionTimelineLevel),
      m_softwareCounters(softwareCounters),
      m_renderstateOverride(renderstateOverride) {
  for (uint32_t i = 0; i < kOverrideCount; ++i) {
    STQBCommsLibraryItem& item = m_aLibraryItems[i];
    item.name = m_aszLibraryItemNames[i];
    item.nameLength = static_cast<uint32_t>(strlen(m_aszLibraryItemNames[i]));
    if (i < kOverrideCount - 1) {
      item.kind = 4;
      item.data = reinterpret_cast<char*>(&m_aRenderstateOverride[kItemOverride[i]]);
      item.dataLength = 4;
    } else {
      item.kind = 3;
      // Never written here: the culling choice arrives as text and is parsed into override 13.
      item.data = const_cast<char*>(m_CullingMode);
      item.dataLength = sizeof m_CullingMode - 1;
    }
  }
  ResetCounters();
  ResetRenderstateOverride();
}

CProfiler::~CProfiler() {
  CloseComms();
  CThreadBlock lock;
  for (auto& entry : m_threadComms) {
    qplShutdown(entry.second->comms);
    delete entry.second;
  }
  m_threadComms.clear();
  for (auto& display : m_displays) {
    for (auto& context : display.second->contexts) {
      context.second->ownerThread = 0;
      context.second->destroyPending = false;
      removeContext(nullptr, context.first, context.second);
    }
    delete display.second;
  }
  m_displays.clear();
  if (m_Current.owner == this) m_Current = SCurrent();
}

void CProfiler::ResetRenderstateOverride() {
  static bool (*const kConfigured[kOverrideCount - 1])() = {
      CTraceConfig::isForceViewportEnabled,        CTraceConfig::isDisableBlendingEnabled,
      CTraceConfig::isForce2x2TexturesEnabled,     CTraceConfig::isForceFlatColourFragEnabled,
      CTraceConfig::isDisableStencilTestEnabled,   CTraceConfig::isDisableScissorTestEnabled,
      CTraceConfig::isDisableDepthTestEnabled,     CTraceConfig::isDisableDrawCallsEnabled,
      CTraceConfig::isDisableFlushNFinishEnabled,  CTraceConfig::isDisableTextureModificationsEnabled,
      CTraceConfig::isDisableTextureFilteringEnabled, CTraceConfig::isDisableAlphaTestEnabled,
      CTraceConfig::isDisableFBAccessEnabled,
  };
  for (uint32_t i = 0; i < kOverrideCount - 1; ++i) m_aRenderstateOverride[i] = kConfigured[i]() ? 1 : 0;
  m_aRenderstateOverride[eCullingMode] = static_cast<uint32_t>(CTraceConfig::getCullingMode());
}

void CProfiler::ResetCounters() {
  for (auto& counter : m_aCounters) counter.store(0);
}

void CProfiler::IncrementCounter(ECounters counter, uint32_t amount) {
  if (static_cast<uint32_t>(counter) < kCounterCount) m_aCounters[counter].fetch_add(amount);
}

bool CProfiler::OpenComms() {
  CThreadBlock lock;
  if (m_pComms) return true;
  m_pComms = qplInitialise("MOXTrace", 8);
  if (!m_pComms) return false;
  uint32_t flag = 0;
  qplWaitForConnection(&m_pComms, &flag, 1, 200);
  if (!qplLibraryCreate(m_pComms, m_aLibraryItems, kOverrideCount)) {
    puts("MOXTrace: qplLibraryCreate() failed\n");
    CloseComms();
    return false;
  }
  STQBCommsCounter names[kCounterCount];
  for (uint32_t i = 0; i < kCounterCount; ++i)
    names[i] = {m_aszCounterNames[i], static_cast<uint32_t>(strlen(m_aszCounterNames[i]))};
  if (!qplCountersCreate(m_pComms, names, kCounterCount)) {
    puts("MOXTrace: qplCountersCreate() failed\n");
    CloseComms();
    return false;
  }
  ResetCounters();
  uint32_t values[kCounterCount] = {};
  qplCountersUpdate(m_pComms, values);
  return true;
}

void CProfiler::CloseComms() {
  CThreadBlock lock;
  qplShutdown(m_pComms);
  m_pComms = nullptr;
}

void CProfiler::DidCall(int callId, const void* const* arguments) {
  if (!m_softwareCounters) return;
  IncrementCounter(eTotalApiCalls, 1);
  if (callId < 0 || callId >= kMaxCallId) return;
  const uint8_t index = countRuleIndex()[callId];
  if (index == 0) return;
  constexpr size_t n = sizeof kCountRules / sizeof kCountRules[0];
  const SCountRule& rule = index <= n ? kCountRules[index - 1] : kUniformRule;
  const ECounters counter = static_cast<ECounters>(rule.counter);
  const ECounters bytes = static_cast<ECounters>(rule.bytes);
  if (rule.kind == eCountOne) {
    IncrementCounter(counter, 1);
    return;
  }
  // Every other rule reads arguments: without the array only the total is counted.
  const SArgs args(arguments);
  if (!arguments) return;
  auto countShaderType = [this](int32_t type) {
    if (type == GL_VERTEX_SHADER) IncrementCounter(eVertexShaderCompiles, 1);
    if (type == GL_FRAGMENT_SHADER) IncrementCounter(eFragmentShaderCompiles, 1);
    if (type == 0x91B9 /* GL_COMPUTE_SHADER */) IncrementCounter(eComputeShaderCompiles, 1);
  };
  switch (rule.kind) {
    case eCountShaderProgram:
      IncrementCounter(counter, 1);
      countShaderType(args.i32(rule.a[0]));
      break;
    case eCountCompile: {
      const uint32_t shader = static_cast<uint32_t>(args.i32(rule.a[0]));
      if (shader == 0) break;
      GLint type = 0;
      PPHost()->glGetShaderiv(shader, GL_SHADER_TYPE, &type);
      drainGlErrors(false);
      countShaderType(type);
      break;
    }
    case eCountBytes:
      if (args.pointer(rule.a[1])) IncrementCounter(bytes, clampToU32(args.size(rule.a[0])));
      break;
    case eCountImage2D: {
      IncrementCounter(counter, 1);
      const int border = rule.a[4] ? args.i32(rule.a[4]) : 0;
      IncrementCounter(bytes, clampToU32(GlImage2DSize(args.i32(rule.a[0]), args.i32(rule.a[1]), args.i32(rule.a[2]),
                                                       args.i32(rule.a[3]), border,
                                                       static_cast<int>(GetUnpackAlignment()), 0, 0, 0)));
      break;
    }
    case eCountImage3D: {
      IncrementCounter(counter, 1);
      const int border = rule.a[5] ? args.i32(rule.a[5]) : 0;
      IncrementCounter(bytes, clampToU32(GlImage3DSize(args.i32(rule.a[0]), args.i32(rule.a[1]), args.i32(rule.a[2]),
                                                       args.i32(rule.a[3]), args.i32(rule.a[4]), border,
                                                       static_cast<int>(GetUnpackAlignment()), 0, 0, 0, 0, 0)));
      break;
    }
    case eCountCompressed:
      IncrementCounter(counter, 1);
      IncrementCounter(bytes, clampToU32(args.i32(rule.a[0])));
      break;
    case eCountReadPixels:
      IncrementCounter(counter, 1);
      IncrementCounter(bytes, clampToU32(GlImage2DSize(args.i32(rule.a[0]), args.i32(rule.a[1]), args.i32(rule.a[2]),
                                                       args.i32(rule.a[3]), 0, 1, 0, 0, 0)));
      break;
    case eCountDraw: {
      IncrementCounter(counter, 1);
      const uint32_t mode = static_cast<uint32_t>(args.i32(rule.a[0]));
      const int64_t count = args.i32(rule.a[1]);
      const int64_t instances = rule.a[2] ? args.i32(rule.a[2]) : 1;
      if (count == 0 || instances == 0 || mode > 6) break;
      constexpr ECounters kNone = static_cast<ECounters>(kCounterCount);
      static const struct {
        ECounters counter;
        int64_t divisor, minus;
        ECounters total;
      } kModes[7] = {
          {ePoints, 1, 0, kNone}, {eLinesList, 2, 0, eLinesTotal},         {eLinesLoop, 1, 0, eLinesTotal},
          {eLinesStrip, 1, 1, eLinesTotal}, {eTrianglesList, 3, 0, eTrianglesTotal}, {eTrianglesStrip, 1, 2, eTrianglesTotal},
          {eTrianglesFan, 1, 2, eTrianglesTotal},
      };
      const auto& m = kModes[mode];
      // A strip or fan too short for one primitive (or a negative instance count) adds nothing.
      const int64_t amount = (count / m.divisor - m.minus) * instances;
      if (amount <= 0) break;
      const uint32_t add = clampToU32(amount);
      IncrementCounter(m.counter, add);
      IncrementCounter(m.total, add);
      break;
    }
    default:
      break;
  }
}

bool CProfiler::DoCall(int callId, const void* const* arguments) {
  const uint8_t flags = flagsOf(callId);
  if (m_renderstateOverride && (flags & kFlagSyncPoint)) takeItemChanges();
  const uint8_t veto = flags >> 4;
  const bool call = veto == 0 || m_aRenderstateOverride[veto - 1] == 0;
  if (m_renderstateOverride && (flags & (kFlagTextureState | kFlagBindTexture)))
    adjustTextureBinding(callId, flags, arguments);
  return call;
}

void CProfiler::takeItemChanges() {
  CThreadBlock lock;
  if (!m_pComms) return;
  uint32_t index = 0, length = 0;
  const char* data = nullptr;
  while (qplLibraryDirtyGetFirst(m_pComms, &index, &length, &data)) {
    if (index < eCullingMode) {
      copy_data(m_aLibraryItems[index], data, length);
    } else if (index == eCullingMode) {
      if (length == 0 || data[0] == '\n') continue;
      // The text has no terminator: parse a bounded copy.
      char text[16];
      const uint32_t n = length < sizeof text - 1 ? length : sizeof text - 1;
      memcpy(text, data, n);
      text[n] = 0;
      const uint32_t mode = static_cast<uint32_t>(strtol(text, nullptr, 10));
      if (mode <= 3) m_aRenderstateOverride[eCullingMode] = mode;
    }
  }
}

bool CProfiler::EndFrame() {
  bool ok = true;
  if (m_softwareCounters && OpenComms()) {
    CThreadBlock lock;
    uint32_t values[kCounterCount];
    for (uint32_t i = 0; i < kCounterCount; ++i) values[i] = m_aCounters[i].load();
    ok = qplCountersUpdate(m_pComms, values);
    qplSendFlush(m_pComms);
  }
  if (m_functionTimelineLevel != 0) {
    CThreadBlock lock;
    for (auto& entry : m_threadComms) {
      CriticalSection::Locker channel(&entry.second->lock);
      if (entry.second->comms) qplSendFlush(entry.second->comms);
    }
  }
  if (m_renderstateOverride && m_Current.owner == this) {
    CThreadBlock lock;
    if (SContext* context = frameContext()) ++context->frame;
  }
  return ok;
}

uint32_t CProfiler::GetUnpackAlignment() {
  // The shadow knows the context's API; without it the driver is asked (once per context).
  int api = -1;
  if (m_Current.owner == this && m_Current.context) {
    api = m_Current.context->api == 0 ? 1 : 2;
  } else {
    api = EglCurrentClientVersion();
    EglHost()->eglGetError();
  }
  if (api < 1 || api > 3) return 1;
  GLint alignment = 0;
  const bool es1 = api == 1;
  if (es1) {
    Es1Host()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  } else {
    PPHost()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  }
  drainGlErrors(es1);
  return alignment > 0 ? static_cast<uint32_t>(alignment) : 1;
}

// The context whose frame number the calling thread reports: its current one, else the one
// current before. The earlier one may have been destroyed by another thread since, so it is
// looked up again by its handle.
CProfiler::SContext* CProfiler::frameContext() {
  SCurrent& current = m_Current;
  if (current.owner != this) return nullptr;
  if (current.context) return current.context;
  if (!current.previousContext || !current.display) return nullptr;
  CThreadBlock lock;
  auto found = current.display->contexts.find(current.previousContextHandle);
  if (found == current.display->contexts.end() || found->second != current.previousContext) {
    current.previousContext = nullptr;
    return nullptr;
  }
  return found->second;
}

// --- function timeline ---

bool CProfiler::SendFunctionTimeline(int callId) const {
  if (m_functionTimelineLevel == 0) return false;
  if (m_functionTimelineLevel == 2) return true;
  return (flagsOf(callId) & kFlagTimeline) != 0;
}

CProfiler::ThreadComms* CProfiler::GetCommsAndFrame(int, void*, unsigned long& frame) {
  SCurrent& current = m_Current;
  if (current.owner != this) {
    current = SCurrent();
    current.owner = this;
  }
  if (!current.comms) {
    CThreadBlock lock;
    const uint64_t tid = Thread::threadId();
    const CMOXTString name = MOXTStringFromFormattedStr("Thread %lu", static_cast<unsigned long>(tid));
    ThreadComms* comms = new ThreadComms();
    comms->comms = qplInitialise(name.c_str(), static_cast<uint32_t>(name.size()));
    auto found = m_threadComms.find(tid);
    if (found != m_threadComms.end()) {
      // A thread id the system gave out again: the earlier thread's channel is closed first.
      qplShutdown(found->second->comms);
      delete found->second;
      found->second = comms;
    } else {
      m_threadComms.emplace(tid, comms);
    }
    current.comms = comms;
  }
  const SContext* context = frameContext();
  frame = context ? static_cast<unsigned long>(context->frame) : 0;
  return current.comms;
}

void CProfiler::BeginCall(int callId, void* display) {
  if (!SendFunctionTimeline(callId)) return;
  unsigned long frame = 0;
  ThreadComms* channel = GetCommsAndFrame(callId, display, frame);
  if (!channel || !channel->comms) return;
  const char* name = CTraceConfig::translateID(callId);
  const CMOXTString unknown = name ? CMOXTString() : MOXTStringFromFormattedStr("Calling function with unknown ID %i", callId);
  const SCurrent& current = m_Current;
  const CMOXTString text = MOXTStringFromFormattedStr(
      "%s, Display %lu, Context %lu", name ? name : unknown.c_str(),
      current.display ? reinterpret_cast<unsigned long>(display) : 0ul,
      reinterpret_cast<unsigned long>(current.contextHandle));
  CriticalSection::Locker lock(&channel->lock);
  const bool sent =
      qplSendProcessingBegin(channel->comms, text.c_str(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(frame));
  const uint32_t level = channel->open++;
  if (level < ThreadComms::kMaxOpen) channel->beganOn[level] = sent ? channel->comms->connections : 0;
}

void CProfiler::EndCall(int callId, void* display) {
  if (!SendFunctionTimeline(callId)) return;
  unsigned long frame = 0;
  ThreadComms* channel = GetCommsAndFrame(callId, display, frame);
  if (!channel || !channel->comms) return;
  CriticalSection::Locker lock(&channel->lock);
  if (channel->open == 0) return;
  const uint32_t level = --channel->open;
  const uint32_t beganOn = level < ThreadComms::kMaxOpen ? channel->beganOn[level] : 0;
  // The begin did not go out (it fell in the handshake) or went out on a connection since lost:
  // an end alone would show the GUI an interval that never began.
  if (beganOn == 0 || !channel->comms->connected || channel->comms->connections != beganOn) return;
  qplSendProcessingEnd(channel->comms);
}

// --- draw-time overrides and the GL part of the shadow ---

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
constexpr GLenum kFramebuffer = 0x8D40;      // GL_FRAMEBUFFER, GL_FRAMEBUFFER_OES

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

// The application's state of one API as the shadow keeps it.
struct SFields {
  int32_t* savedViewport;
  bool *blend, *stencilTest, *depthTest, *scissorTest, *cullFace;
  uint32_t* activeTexture;
  uint32_t* cullFaceMode;
  CProfiler::TextureUnits* units;
};

SFields fieldsOf(CProfiler::SContext& c, bool es1) {
  if (es1)
    return {c.es1SavedViewport, &c.es1Blend,       &c.es1StencilTest,  &c.es1DepthTest,    &c.es1ScissorTest,
            &c.es1CullFace,     &c.es1ActiveTexture, &c.es1CullFaceMode, &c.es1TextureUnits};
  return {c.savedViewport, &c.blend,         &c.stencilTest,  &c.depthTest,   &c.scissorTest,
          &c.cullFace,     &c.activeTexture, &c.cullFaceMode, &c.textureUnits};
}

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
      SActiveTextureTarget& entry = (*f.units)[*f.activeTexture][a.u32(1)];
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
    case CallId::Gles::glDeleteTextures:
    case CallId::Gles1::glDeleteTextures: {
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
    case CallId::Gles::glFramebufferTexture2D:
    case CallId::Ext::glFramebufferTexture2DOES: {
      if (!c->resources) break;
      const GLenum target = a.u32(1), attachment = a.u32(2), textarget = a.u32(3);
      const GLuint texture = a.u32(4);
      const uint32_t framebuffer = callId == CallId::Ext::glFramebufferTexture2DOES ? c->es1Framebuffer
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
      if (callId >= CallId::Gles::glUniform1f && callId <= CallId::Gles::glUniformMatrix4fv)
        trackProgram(callId, arguments, result);
      break;
  }
}

// --- EGL shadow ---

void CProfiler::track(const egl::GetDisplay& call) {
  if (!m_renderstateOverride || !call.result) return;
  CThreadBlock lock;
  if (!m_displays.count(call.result)) m_displays.emplace(call.result, new SDisplay());
}

void CProfiler::track(const egl::Initialize& call) {
  if (!m_renderstateOverride || !call.display) return;
  CThreadBlock lock;
  if (!m_displays.count(call.display)) m_displays.emplace(call.display, new SDisplay());
}

void CProfiler::track(const egl::Terminate& call) {
  if (!m_renderstateOverride) return;
  CThreadBlock lock;
  auto found = m_displays.find(call.display);
  if (found == m_displays.end()) return;
  SDisplay* display = found->second;
  for (auto& context : display->contexts) removeContext(nullptr, context.first, context.second);
  m_displays.erase(found);
  delete display;
  // A thread whose current context went with the display must not follow its pointers.
  if (m_Current.owner == this && m_Current.display == display) {
    m_Current.display = nullptr;
    m_Current.context = nullptr;
    m_Current.previousContext = nullptr;
  }
}

void CProfiler::track(const egl::CreateContext& call) {
  if (!m_renderstateOverride || !call.result) return;
  uint32_t api = 0;
  SEglHost* egl = EglHost();
  const char* version = egl->eglQueryString(call.display, EGL_VERSION);
  if (version && strtod(version, nullptr) >= 1.3) {
    EGLint client = 0;
    if (egl->eglQueryContext(call.display, call.result, EGL_CONTEXT_CLIENT_VERSION, &client) && client >= 2 &&
        client <= 3)
      api = static_cast<uint32_t>(client - 1);
  }
  egl->eglGetError();
  CThreadBlock lock;
  auto display = m_displays.find(call.display);
  if (display == m_displays.end()) return;
  SContext* context = new SContext();
  context->api = api;
  context->shareContext = call.shareContext;
  auto share = call.shareContext ? display->second->contexts.find(call.shareContext) : display->second->contexts.end();
  context->resources = share != display->second->contexts.end() ? share->second->resources : new SResources();
  ++context->resources->shareCount;
  auto old = display->second->contexts.find(call.result);
  if (old != display->second->contexts.end()) removeContext(nullptr, old->first, old->second);
  display->second->contexts[call.result] = context;
}

void CProfiler::track(const egl::MakeCurrent& call) {
  if (!m_renderstateOverride) return;
  MakeCurrent(call.display, call.context);
  SContext* context = m_Current.context;
  if (context && context->api >= 1 && context->api <= 3 && context->defaultFramebuffer == 0xFFFFFFFFu) {
    GLint binding = 0;
    PPHost()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    drainGlErrors(false);
    context->defaultFramebuffer = static_cast<uint32_t>(binding);
  }
  InitialiseOffscreenTriangle(context);
}

void CProfiler::track(const egl::DestroyContext& call) {
  if (!m_renderstateOverride) return;
  DestroyContext(call.display, call.context);
}

void CProfiler::track(const egl::SwapInterval& call) {
  if (m_renderstateOverride) m_swapInterval = static_cast<uint32_t>(call.interval);
}

void CProfiler::MakeCurrent(void* displayHandle, void* contextHandle) {
  CThreadBlock lock;
  SCurrent& current = m_Current;
  if (current.owner != this) {
    current = SCurrent();
    current.owner = this;
  }
  if (SContext* old = current.context) {
    old->ownerThread = 0;
    if (old->destroyPending && (displayHandle != current.displayHandle || contextHandle != current.contextHandle)) {
      // Destroyed while current: it goes now that the thread lets it go.
      if (current.display) removeContext(current.display, current.contextHandle, old);
      old = nullptr;
      current.context = nullptr;
    }
  }
  current.previousContextHandle = current.contextHandle;
  current.previousContext = current.context;
  current.context = nullptr;
  auto display = m_displays.find(displayHandle);
  current.displayHandle = displayHandle;
  current.display = display != m_displays.end() ? display->second : nullptr;
  current.contextHandle = contextHandle;
  if (current.display && contextHandle) {
    auto context = current.display->contexts.find(contextHandle);
    if (context != current.display->contexts.end()) {
      current.context = context->second;
      current.context->ownerThread = Thread::threadId();
    }
  }
}

void CProfiler::DestroyContext(void* displayHandle, void* contextHandle) {
  if (!displayHandle || !contextHandle) return;
  CThreadBlock lock;
  auto display = m_displays.find(displayHandle);
  if (display == m_displays.end()) return;
  auto context = display->second->contexts.find(contextHandle);
  if (context == display->second->contexts.end()) return;
  if (context->second->ownerThread != 0) {
    context->second->destroyPending = true;
    return;
  }
  if (m_Current.owner == this && m_Current.previousContext == context->second) m_Current.previousContext = nullptr;
  removeContext(display->second, contextHandle, context->second);
}

// Frees a context (taking it out of `display` when given) and its share group with the last
// context using it; the driver objects went with the driver's contexts.
void CProfiler::removeContext(SDisplay* display, void* handle, SContext* context) {
  if (display) display->contexts.erase(handle);
  if (SResources* resources = context->resources) {
    if (--resources->shareCount == 0) {
      for (auto& p : resources->programs) delete p.second;
      for (auto& s : resources->shaders) delete s.second;
      for (auto& f : resources->fbos) delete f.second;
      for (auto& t : resources->textures) delete t.second;
      delete resources;
    }
  }
  delete context;
}

SharedPtr<CProfiler> CreateProfiler(uint32_t functionTimelineLevel, bool softwareCounters,
                                    bool renderstateOverride) {
  SharedPtr<CProfiler> profiler(
      new CProfiler(functionTimelineLevel, softwareCounters, renderstateOverride));
  profiler->OpenComms();
  return profiler;
}

bool ProfilerDoCall(CProfiler* profiler, int callId, const void* const* arguments) {
  return profiler->DoCall(callId, arguments);
}
