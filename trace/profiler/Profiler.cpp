// The profiler object of profile mode: its life, the render-state override items it publishes to
// the tuning GUI (taken in at frame and synchronisation points), the software counters sent every
// frame, and the per-call veto that keeps the driver from a call an override disables. The
// per-id flags table the timeline and the texture overrides read is kept here with the veto.
#include "trace/profiler/Profiler.h"

#include <GLES3/gl3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/egl/EglHost.h"
#include "trace/gl/GlHelpers.h"
#include "ThreadBlock.h"
#include "TraceConfig.h"
#include "core_call_ids.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

// The order is the GUI's item index: entry i names m_aLibraryItems[i], and kItemOverride then says
// which override that item changes. Moving a name therefore means moving its kItemOverride entry
// too, and the culling item must stay last because the constructor and takeItemChanges treat that
// index apart.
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

// Name i labels m_aCounters[i]: OpenComms sends the names and EndFrame the values by the same
// index, so this order has to follow ECounters.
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

// One record per thread. Code that uses it first checks that owner is the profiler at hand,
// because the record may be unset or belong to another profiler.
thread_local CProfiler::SCurrent CProfiler::m_Current;

using namespace ProfilerDetail;

namespace {

using namespace CallId;

// Override each library item 0 to 12 points at (the GUI lists depth before scissor).
constexpr uint32_t kItemOverride[CProfiler::kOverrideCount - 1] = {0, 1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 12};

// --- counters ---

enum ECountKind : uint8_t {
  eCountNone,
  // DidCall handles this kind before it looks at the argument array, so such calls are counted
  // even when no arguments were passed.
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
  // An id may have one rule at most: countRuleIndex keeps a single byte per id, and a second entry
  // would replace the first.
  int id;
  ECountKind kind;
  uint8_t counter;  // the counter of eCountOne, eCountDraw; the count of image rules
  uint8_t bytes;    // the bytes counter
  // The meaning of each place depends on the kind and is given above each group of rules. For
  // glTexSubImage2D, {7, 8, 5, 6, 0} reads format from argument 7, type from 8, width from 5 and
  // height from 6, and the 0 says there is no border argument.
  uint8_t a[6];     // the rule's arguments, see countCall
};

constexpr uint8_t C(CProfiler::ECounters c) { return static_cast<uint8_t>(c); }

using P = CProfiler;
constexpr SCountRule kCountRules[] = {
    {Egl::eglMakeCurrent, eCountOne, C(P::eContextBinds), 0, {}},
    {Gles::glLinkProgram, eCountOne, C(P::eProgramLinks), 0, {}},
    {Gles::glCreateShaderProgramv, eCountShaderProgram, C(P::eProgramLinks), 0, {1}},
    {Gles::glCompileShader, eCountCompile, 0, 0, {1}},
    {Gles::glScissor, eCountOne, C(P::eScissorCalls), 0, {}},
    {Gles1::glScissor, eCountOne, C(P::eScissorCalls), 0, {}},
    {Gles::glViewport, eCountOne, C(P::eViewportCalls), 0, {}},
    {Gles1::glViewport, eCountOne, C(P::eViewportCalls), 0, {}},
    // size, data
    {Gles::glBufferData, eCountBytes, 0, C(P::eBufferUploadBytes), {2, 3}},
    {Gles1::glBufferData, eCountBytes, 0, C(P::eBufferUploadBytes), {2, 3}},
    {Gles::glBufferSubData, eCountBytes, 0, C(P::eBufferModificationBytes), {3, 4}},
    {Gles1::glBufferSubData, eCountBytes, 0, C(P::eBufferModificationBytes), {3, 4}},
    // format, type, width, height, border
    {Gles::glTexImage2D, eCountImage2D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7, 8, 4, 5, 6}},
    {Gles1::glTexImage2D, eCountImage2D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7, 8, 4, 5, 6}},
    {Gles::glTexSubImage2D, eCountImage2D, C(P::eTextureModifications), C(P::eTextureModificationBytes), {7, 8, 5, 6, 0}},
    {Gles1::glTexSubImage2D, eCountImage2D, C(P::eTextureModifications), C(P::eTextureModificationBytes), {7, 8, 5, 6, 0}},
    // format, type, width, height, depth, border
    {Gles::glTexImage3D, eCountImage3D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8, 9, 4, 5, 6, 7}},
    {Ext::glTexImage3DOES, eCountImage3D, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8, 9, 4, 5, 6, 7}},
    {Gles::glTexSubImage3D, eCountImage3D, C(P::eTextureModifications), C(P::eTextureModificationBytes), {9, 10, 6, 7, 8, 0}},
    {Ext::glTexSubImage3DOES, eCountImage3D, C(P::eTextureModifications), C(P::eTextureModificationBytes), {9, 10, 6, 7, 8, 0}},
    // image size
    {Gles::glCompressedTexImage2D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7}},
    {Gles1::glCompressedTexImage2D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {7}},
    {Gles::glCompressedTexSubImage2D, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes), {8}},
    {Gles::glCompressedTexImage3D, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8}},
    {Ext::glCompressedTexImage3DOES, eCountCompressed, C(P::eTextureUploads), C(P::eTextureUploadBytes), {8}},
    {Gles::glCompressedTexSubImage3D, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes), {10}},
    {Ext::glCompressedTexSubImage3DOES, eCountCompressed, C(P::eTextureModifications), C(P::eTextureModificationBytes), {10}},
    // format, type, width, height
    {Gles::glReadPixels, eCountReadPixels, C(P::eFramebufferAccesses), C(P::eFramebufferAccessBytes), {5, 6, 3, 4}},
    {Gles1::glReadPixels, eCountReadPixels, C(P::eFramebufferAccesses), C(P::eFramebufferAccessBytes), {5, 6, 3, 4}},
    // mode, count, instances
    {Gles::glDrawArrays, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 0}},
    {Gles1::glDrawArrays, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 0}},
    {Gles::glDrawElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 0}},
    {Gles1::glDrawElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 0}},
    {Gles::glDrawRangeElements, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 4, 0}},
    {Gles::glDrawArraysInstanced, eCountDraw, C(P::eNonIndexedDrawCalls), 0, {1, 3, 4}},
    {Gles::glDrawElementsInstanced, eCountDraw, C(P::eIndexedDrawCalls), 0, {1, 2, 5}},
};

// The ids from first to last: the calls between them in their list's order.
struct SIdRange {
  // Both ends are included, and a single call is written with first equal to last. The ranges rest
  // on the numeric order of the call ids, so an id inserted between two ends silently joins the
  // range.
  int first, last;
};
// These ids must not overlap those of kCountRules, since countRuleIndex writes the uniform index
// last and would replace the call's own rule.
constexpr SIdRange kUniformRanges[] = {
    {Gles::glUniform1f, Gles::glUniformMatrix4fv},
    {Gles::glUniformMatrix2x3fv, Gles::glUniformMatrix4x3fv},
    {Gles::glUniform1ui, Gles::glUniform4uiv},
    {Gles::glProgramUniform1i, Gles::glProgramUniformMatrix4x3fv},
};

// Index of each id's counting rule plus one (0: only "Total API calls"); the uniform uploads
// share one extra rule.
const std::array<uint8_t, kMaxCallId>& countRuleIndex() {
  // Built once, on first use; the language makes the initialisation of a function's static safe
  // against threads arriving together. Later calls only read it, so DidCall needs no lock here.
  static const std::array<uint8_t, kMaxCallId> table = [] {
    std::array<uint8_t, kMaxCallId> t{};
    constexpr size_t n = sizeof kCountRules / sizeof kCountRules[0];
    // The largest index stored is n + 1, for the uniform uploads. With the 36 rules above,
    // eglMakeCurrent gets 1, the last draw rule 36 and every uniform upload 37.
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
  // Index into m_aRenderstateOverride, not the GUI's item number. It is stored plus one in four
  // bits, so 14 is the highest value that fits.
  uint32_t override;
};
// One entry per id: callFlags merges entries with a bitwise or, so two overrides for the same call
// would blend into a wrong number.
constexpr SVeto kVetoes[] = {
    {Gles::glDrawArrays, 7}, {Gles::glDrawElements, 7}, {Gles1::glDrawArrays, 7}, {Gles1::glDrawElements, 7},
    {Ext::glMultiDrawElementsEXT, 7}, {Ext::glMultiDrawArraysEXT, 7},
    {Ext::glDrawArraysInstancedANGLE, 7}, {Ext::glDrawElementsInstancedANGLE, 7},
    {Gles::glFinish, 8}, {Gles1::glFinish, 8}, {Gles::glFlush, 8}, {Gles1::glFlush, 8},
    {Gles::glReadPixels, 12}, {Gles1::glReadPixels, 12},
    {Gles::glTexSubImage2D, 9}, {Gles1::glTexSubImage2D, 9}, {Ext::glTexSubImage3DOES, 9},
};

// Frame and synchronisation points, where the GUI's item changes are taken in.
constexpr int kSyncPoints[] = {
    Egl::eglSwapBuffers, Egl::eglSwapBuffersWithDamageEXT, Gles::glFinish,     Gles1::glFinish,
    Gles::glFlush,       Gles1::glFlush,                   Gles::glReadPixels, Gles1::glReadPixels,
};

constexpr SIdRange kTimelineLevel1[] = {
    {Egl::eglCopyBuffers, Egl::eglCopyBuffers}, {Egl::eglMakeCurrent, Egl::eglMakeCurrent},
    {Egl::eglSwapBuffers, Egl::eglSwapBuffers},
    {Egl::eglSwapBuffersWithDamageEXT, Egl::eglSwapBuffersWithDamageEXT},
    {Gles::glBufferData, Gles::glBufferSubData}, {Gles::glCompileShader, Gles::glCreateShader},
    {Gles::glDrawArrays, Gles::glDrawElements}, {Gles::glFinish, Gles::glFlush},
    {Gles::glLinkProgram, Gles::glLinkProgram}, {Gles::glReadPixels, Gles::glReadPixels},
    {Gles::glTexImage2D, Gles::glTexImage2D}, {Gles::glTexSubImage2D, Gles::glTexSubImage2D},
    {Gles1::glBufferData, Gles1::glBufferSubData}, {Gles1::glCompressedTexImage2D, Gles1::glCopyTexSubImage2D},
    {Gles1::glDeleteBuffers, Gles1::glDeleteBuffers}, {Gles1::glDrawArrays, Gles1::glDrawElements},
    {Gles1::glFinish, Gles1::glFlush}, {Gles1::glReadPixels, Gles1::glReadPixels},
    {Gles1::glTexImage2D, Gles1::glTexImage2D}, {Gles1::glTexSubImage2D, Gles1::glTexSubImage2D},
    {Ext::glMultiDrawElementsEXT, Ext::glUnmapBufferOES}, {Ext::glDrawTexfOES, Ext::glDrawTexxvOES},
    {Ext::glTexImage3DOES, Ext::glCompressedTexSubImage3DOES}, {Ext::glMapBufferRangeEXT, Ext::glMapBufferRangeEXT},
    {Ext::glReadnPixelsEXT, Ext::glReadnPixelsEXT},
    {Ext::glDrawArraysInstancedANGLE, Ext::glDrawElementsInstancedANGLE},
    {Gles::glDrawRangeElements, Gles::glCompressedTexSubImage3D},
    {Gles::glCopyBufferSubData, Gles::glCopyBufferSubData},
    {Gles::glDrawArraysInstanced, Gles::glDrawElementsInstanced},
    {Cl::clCreateContext, Cl::clCreateContextFromType}, {Cl::clCreateCommandQueue, Cl::clCreateCommandQueue},
    {Cl::clCreateBuffer, Cl::clCreateImage3D}, {Cl::clCreateProgramWithSource, Cl::clCreateProgramWithBinary},
    {Cl::clBuildProgram, Cl::clBuildProgram}, {Cl::clCreateKernel, Cl::clCreateKernelsInProgram},
    {Cl::clWaitForEvents, Cl::clWaitForEvents},
    {Cl::clFlush, Cl::clEnqueueNativeKernel}, {Cl::clCreateImage, Cl::clLinkProgram},
    {Cl::clEnqueueFillBuffer, Cl::clEnqueueMigrateMemObjects},
};

// Calls that specify or read the texture bound to the active unit: a 2x2 replacement bound
// there is swapped back for the application's texture first.
constexpr SIdRange kTextureStateCalls[] = {
    {Gles::glCompressedTexImage2D, Gles::glCopyTexSubImage2D},
    {Gles::glGetTexParameterfv, Gles::glGetTexParameteriv}, {Gles::glTexImage2D, Gles::glTexSubImage2D},
    {Gles::glTexImage3D, Gles::glTexSubImage3D}, {Gles::glTexStorage2D, Gles::glTexStorage3D},
    {Gles1::glCompressedTexImage2D, Gles1::glCopyTexSubImage2D},
    {Gles1::glGetTexParameterfv, Gles1::glGetTexParameteriv}, {Gles1::glTexImage2D, Gles1::glTexParameteriv},
    {Gles1::glTexSubImage2D, Gles1::glTexSubImage2D},
};

}  // namespace

namespace ProfilerDetail {

// Per id: bit 0 timeline at level 1, bit 1 sync point, bit 2 texture state, bit 3 glBindTexture,
// bits 4-7 veto override + 1.
const std::array<uint8_t, kMaxCallId>& callFlags() {
  // An id may be in several lists, so the flags are or-ed together. glReadPixels collects the
  // timeline bit (1), the sync point bit (2) and veto override 12, stored as 13 << 4 = 0xD0, which
  // makes 0xD3.
  static const std::array<uint8_t, kMaxCallId> table = [] {
    std::array<uint8_t, kMaxCallId> t{};
    for (const SIdRange& r : kTimelineLevel1)
      for (int id = r.first; id <= r.last; ++id) t[id] |= kFlagTimeline;
    for (int id : kSyncPoints) t[id] |= kFlagSyncPoint;
    for (const SIdRange& r : kTextureStateCalls)
      for (int id = r.first; id <= r.last; ++id) t[id] |= kFlagTextureState;
    t[Gles::glBindTexture] |= kFlagBindTexture;
    t[Gles1::glBindTexture] |= kFlagBindTexture;
    // The plus one keeps 0 free to mean that no override can veto the call; DoCall takes it off
    // again.
    for (const SVeto& v : kVetoes) t[v.id] |= static_cast<uint8_t>((v.override + 1) << 4);
    return t;
  }();
  return table;
}

}  // namespace ProfilerDetail

namespace {

// Sizes are computed from whatever the application passed. A negative one would turn into a huge
// unsigned amount, so it adds nothing, and one beyond 32 bits is held at the maximum instead of
// wrapping to a small number.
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

// The items hold pointers into this object's own override array, so a profiler must stay at its
// address once built. The overrides get their configured values here, before CreateProfiler opens
// the connection, so the library is published with those values and not with unset memory.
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
      // Goes through kItemOverride because the two orders differ: item 5 (depth test) points at
      // override 6 and item 6 (scissor test) at override 5.
      item.data = reinterpret_cast<char*>(&m_aRenderstateOverride[kItemOverride[i]]);
      item.dataLength = 4;
    } else {
      item.kind = 3;
      // Never written here: the culling choice arrives as text and is parsed into override 13.
      item.data = const_cast<char*>(m_CullingMode);
      // The terminator is left out, which gives 29 bytes for the present list.
      item.dataLength = sizeof m_CullingMode - 1;
    }
  }
  ResetCounters();
  ResetRenderstateOverride();
}

// The profiler's own connection goes first, then the per-thread ones, then the shadow displays
// with their contexts. The maps are cleared under the block, after what they point at has been
// released.
CProfiler::~CProfiler() {
  CloseComms();
  CThreadBlock lock;
  for (auto& entry : m_threadComms) {
    // The handle is reachable only through the entry, so it is shut down before the entry is
    // deleted.
    qplShutdown(entry.second->comms);
    delete entry.second;
  }
  m_threadComms.clear();
  for (auto& display : m_displays) {
    for (auto& context : display.second->contexts) {
      // Both fields are cleared before removeContext looks at the context, so neither an owning
      // thread nor a pending destroy is seen there. That call must not erase from the map this
      // loop is walking.
      context.second->ownerThread = 0;
      context.second->destroyPending = false;
      removeContext(nullptr, context.first, context.second);
    }
    delete display.second;
  }
  m_displays.clear();
  // The record is thread-local, so only the copy of the thread running the destructor can be
  // cleared here.
  if (m_Current.owner == this) m_Current = SCurrent();
}

void CProfiler::ResetRenderstateOverride() {
  // Listed by override index, not in the GUI's order: scissor is 5 and depth is 6, the reverse of
  // the item names. kItemOverride makes up for the difference.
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
  // The counters are atomic, which lets any thread count without taking CThreadBlock.
  for (auto& counter : m_aCounters) counter.store(0);
}

void CProfiler::IncrementCounter(ECounters counter, uint32_t amount) {
  // The range check is also used on purpose: the draw rule passes kCounterCount as the total of a
  // mode that has none, and the call then does nothing.
  if (static_cast<uint32_t>(counter) < kCounterCount) m_aCounters[counter].fetch_add(amount);
}

// Does nothing when a connection is already open, so EndFrame can call it every frame and thereby
// retry after an earlier failure. On success both the library and the counters are registered; if
// either fails the handle is closed again, so m_pComms never stays set half prepared.
bool CProfiler::OpenComms() {
  CThreadBlock lock;
  if (m_pComms) return true;
  m_pComms = qplInitialise("MOXTrace", 8);
  if (!m_pComms) return false;
  uint32_t flag = 0;
  // Waits at most 200 ms, with CThreadBlock held. The flag is not looked at: whether the
  // connection is really usable shows in the result of the calls that follow.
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
  // Calls made before this point are dropped from the counters, so that they start from the same
  // zeros that are sent next.
  ResetCounters();
  uint32_t values[kCounterCount] = {};
  qplCountersUpdate(m_pComms, values);
  return true;
}

void CProfiler::CloseComms() {
  // OpenComms calls this while holding its own CThreadBlock, so the block has to allow nesting on
  // one thread.
  CThreadBlock lock;
  qplShutdown(m_pComms);
  // Null is the mark for "not connected" that OpenComms and takeItemChanges test.
  m_pComms = nullptr;
}

// Counts one API call: the total first, then whatever the id's rule adds. Ids outside the table
// still count towards the total. The rule comes from countRuleIndex and its argument positions are
// read through SArgs.
void CProfiler::DidCall(int callId, const void* const* arguments) {
  if (!m_softwareCounters) return;
  IncrementCounter(eTotalApiCalls, 1);
  if (callId < 0 || callId >= kMaxCallId) return;
  const uint8_t index = countRuleIndex()[callId];
  if (index == 0) return;
  constexpr size_t n = sizeof kCountRules / sizeof kCountRules[0];
  // Indices 1 to n select kCountRules[index - 1]; the one value above n stands for the shared
  // uniform rule.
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
  // A type other than these three, including the 0 left by a failed query, adds to no compile
  // counter.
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
      // Name 0 is never a shader, so the driver is not asked and no GL error is provoked.
      if (shader == 0) break;
      GLint type = 0;
      PPHost()->glGetShaderiv(shader, GL_SHADER_TYPE, &type);
      // glGetShaderiv raises an error for a name that is not a shader. It is drained here so that
      // the application does not later find an error it did not cause.
      drainGlErrors(false);
      countShaderType(type);
      break;
    }
    case eCountBytes:
      // A null pointer to glBufferData only reserves storage, so no bytes were uploaded and none
      // are counted.
      if (args.pointer(rule.a[1])) IncrementCounter(bytes, clampToU32(args.size(rule.a[0])));
      break;
    case eCountImage2D: {
      IncrementCounter(counter, 1);
      // Position 0 means the call has no border argument, as with the sub-image calls, so the
      // border is taken as 0.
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
      // Uses the size function with alignment 1 and no border, so the result does not depend on
      // the context's unpack alignment, which governs uploads and not reads.
      IncrementCounter(bytes, clampToU32(GlImage2DSize(args.i32(rule.a[0]), args.i32(rule.a[1]), args.i32(rule.a[2]),
                                                       args.i32(rule.a[3]), 0, 1, 0, 0, 0)));
      break;
    case eCountDraw: {
      // The draw call is counted before any check on its arguments, so an empty draw or one with
      // an unlisted mode still shows up as a call.
      IncrementCounter(counter, 1);
      const uint32_t mode = static_cast<uint32_t>(args.i32(rule.a[0]));
      // Primitives are (count / divisor - minus) x instances. A triangle strip of 10 vertices
      // drawn 3 times gives (10 - 2) x 3 = 24, and a triangle list of 10 gives 10 / 3 = 3, the
      // spare vertex being ignored. The values are held in 64 bits so that the product of two
      // 32-bit arguments cannot overflow.
      const int64_t count = args.i32(rule.a[1]);
      const int64_t instances = rule.a[2] ? args.i32(rule.a[2]) : 1;
      // The table below is indexed by the GL mode, 0 (GL_POINTS) to 6 (GL_TRIANGLE_FAN). Since
      // mode is unsigned, a negative argument is also caught by the upper bound.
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

// Returns false when an active override keeps the call from the driver. The veto also works with
// m_renderstateOverride off, from the configured values; that switch only governs taking in GUI
// changes and swapping textures.
bool CProfiler::DoCall(int callId, const void* const* arguments) {
  const uint8_t flags = flagsOf(callId);
  // Comes before the veto is read, so a change taken in here already applies to this call: if the
  // GUI has just disabled flush and finish, this very glFinish is vetoed.
  if (m_renderstateOverride && (flags & kFlagSyncPoint)) takeItemChanges();
  const uint8_t veto = flags >> 4;
  // For glDrawArrays the upper bits hold 8, so override 7 decides. Any value other than 0 counts
  // as switched on.
  const bool call = veto == 0 || m_aRenderstateOverride[veto - 1] == 0;
  // Runs whatever the veto says, so the texture binding is adjusted for a vetoed glTexSubImage2D
  // as well.
  if (m_renderstateOverride && (flags & (kFlagTextureState | kFlagBindTexture)))
    adjustTextureBinding(callId, flags, arguments);
  return call;
}

// Empties the connection's list of changed items into the overrides. Without a connection the
// overrides keep their present values.
void CProfiler::takeItemChanges() {
  CThreadBlock lock;
  if (!m_pComms) return;
  uint32_t index = 0, length = 0;
  const char* data = nullptr;
  // Ends only when no changed item is left, so each call has to take the item it returns off the
  // list, even one that is skipped below.
  while (qplLibraryDirtyGetFirst(m_pComms, &index, &length, &data)) {
    if (index < eCullingMode) {
      copy_data(m_aLibraryItems[index], data, length);
    } else if (index == eCullingMode) {
      // Without a first line there is no choice to read, and the current culling mode stays.
      if (length == 0 || data[0] == '\n') continue;
      // The text has no terminator: parse a bounded copy.
      char text[16];
      const uint32_t n = length < sizeof text - 1 ? length : sizeof text - 1;
      memcpy(text, data, n);
      text[n] = 0;
      // strtol stops at the newline, so "2\nApp defined..." gives 2, the third option. Text
      // without a leading number gives 0, the application's own culling. A negative number becomes
      // a large unsigned one and is turned away by the check below.
      const uint32_t mode = static_cast<uint32_t>(strtol(text, nullptr, 10));
      if (mode <= 3) m_aRenderstateOverride[eCullingMode] = mode;
    }
  }
}

// The result reflects only the counter update: it stays true when counters are off or no
// connection could be opened.
bool CProfiler::EndFrame() {
  bool ok = true;
  if (m_softwareCounters && OpenComms()) {
    CThreadBlock lock;
    uint32_t values[kCounterCount];
    // The counters are not reset, so the server receives running totals. They are loaded one at a
    // time while other threads may still count, so the values need not belong to exactly the same
    // instant.
    for (uint32_t i = 0; i < kCounterCount; ++i) values[i] = m_aCounters[i].load();
    ok = qplCountersUpdate(m_pComms, values);
    qplSendFlush(m_pComms);
  }
  if (m_functionTimelineLevel != 0) {
    CThreadBlock lock;
    for (auto& entry : m_threadComms) {
      // A handle serves one thread at a time, and its own thread may be using it. CThreadBlock is
      // already held here, so code holding a channel lock must not wait for CThreadBlock, or the
      // two could deadlock.
      CriticalSection::Locker channel(&entry.second->lock);
      if (entry.second->comms) qplSendFlush(entry.second->comms);
    }
  }
  if (m_renderstateOverride && m_Current.owner == this) {
    CThreadBlock lock;
    // The frame number advances only for a context this thread has current in this profiler's
    // shadow.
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
    // Reads and thereby resets the thread's EGL error, so nothing the version query may have
    // raised reaches the application.
    EglHost()->eglGetError();
  }
  // Without a known API version there is no context to ask; 1 means rows without padding.
  if (api < 1 || api > 3) return 1;
  // Stays 0 if the driver writes nothing, and the return line then falls back to 1.
  GLint alignment = 0;
  const bool es1 = api == 1;
  // The query has to go through the host table of the context's own API, and the same choice tells
  // drainGlErrors which one to drain.
  if (es1) {
    Es1Host()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  } else {
    PPHost()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  }
  drainGlErrors(es1);
  return alignment > 0 ? static_cast<uint32_t>(alignment) : 1;
}

// Reached by the base through the hook InitTrace installs. The SharedPtr owns the profiler from
// the start.
SharedPtr<CProfiler> CreateProfiler(uint32_t functionTimelineLevel, bool softwareCounters,
                                    bool renderstateOverride) {
  SharedPtr<CProfiler> profiler(
      new CProfiler(functionTimelineLevel, softwareCounters, renderstateOverride));
  // A failure is not passed on: the profiler still works from its configured overrides. EndFrame
  // tries again, but only when software counters are on.
  profiler->OpenComms();
  return profiler;
}

// Plain function for the hook table, which cannot hold a member function. The profiler is used
// unchecked, so it must not be null.
bool ProfilerDoCall(CProfiler* profiler, int callId, const void* const* arguments) {
  return profiler->DoCall(callId, arguments);
}
