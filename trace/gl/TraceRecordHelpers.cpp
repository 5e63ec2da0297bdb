#include "trace/gl/TraceRecordHelpers.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>

#include "trace/gl/BufferObjectList.h"
#include "trace/gl/GlHelpers.h"
#include "MOXTraceCore.h"
#include "TraceBlock.h"
#include "trace/egl/Tracker.h"
#include "trace/gl/VertexAttribsHandler.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

void SStringListR::SetSizes(int count, const int* lengths) {
  m_count = (m_strings && count > 0) ? static_cast<uint32_t>(count) : 0;
  delete[] m_sizes;
  m_sizes = nullptr;
  if (m_count == 0) return;
  m_sizes = new uint32_t[m_count];
  for (uint32_t i = 0; i < m_count; ++i) {
    const char* s = m_strings[i];
    if (lengths && lengths[i] >= 0)
      m_sizes[i] = static_cast<uint32_t>(lengths[i]);
    else
      m_sizes[i] = s ? mox_detail::clampLength(strlen(s)) : 0;
  }
}

void SStringListR::SetSizesCl(unsigned count, const size_t* lengths) {
  m_count = m_strings ? count : 0;
  delete[] m_sizes;
  m_sizes = nullptr;
  if (m_count == 0) return;
  m_sizes = new uint32_t[m_count];
  for (uint32_t i = 0; i < m_count; ++i) {
    const char* s = m_strings[i];
    if (!s)
      m_sizes[i] = 0;
    else if (lengths && lengths[i] != 0)
      m_sizes[i] = mox_detail::clampLength(lengths[i]);
    else
      m_sizes[i] = mox_detail::clampLength(strlen(s) + 1);
  }
}

// recordBuffer is where every walk below ends, and it writes nothing; so the walks over the
// display's images and the bound textures have no effect on the trace and are not made.
void ClientBufferHelper::recordBuffer(egl::ClientBuffer*) {}

void ClientBufferHelper::recordBuffers(void*) {}

void ClientBufferHelper::recordBoundBuffers(CFFContextState&) {}

void ClientBufferHelper::recordBoundBuffers(CEs2ContextState&) {}

// ---------------------------------------------------------------------------------------------
// Client-memory capture of draws

namespace {

constexpr unsigned kElementArrayBufferBinding = 0x8895;
constexpr unsigned kExtensions = 0x1F03;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kUnsignedShort = 0x1403;
constexpr unsigned kUnsignedInt = 0x1405;
constexpr unsigned kInt2101010Rev = 0x8D9F;
constexpr unsigned kUnsignedInt2101010Rev = 0x8368;
// Pointers this low are buffer offsets given without a buffer, never client memory.
constexpr uintptr_t kHighestInaccessibleAddress = 0x3FFF;

const char kEs2AddressMessage[] =
    "VertexAttribPointer data is inaccessible at address 0x%x. Please check your VertexAttribPointer and "
    "BindBuffer use.";
const char kEs1AddressMessage[] =
    "gl*Pointer data is inaccessible at address 0x%x. Please check your gl*Pointer and BindBuffer use.";
const char kEs2IndicesMessage[] =
    "VertexAttribPointer data is inaccessible as we failed to obtain a valid pointer for the indices.";
const char kEs1IndicesMessage[] =
    "gl*Pointer data is inaccessible as we failed to obtain a valid pointer for the indices.";
const char kCaptureFailedMessage[] =
    "Failed to save all the VertexAttribPointer data due to a crash while accessing the aforementioned data.";

void appendU32(CTraceBlock& block, uint32_t v) { block.AppendValue(4u, &v); }
void appendU64(CTraceBlock& block, uint64_t v) { block.AppendValue(8u, &v); }
void appendPointer(CTraceBlock& block, const void* p) { appendU64(block, reinterpret_cast<uintptr_t>(p)); }

// Bytes of one vertex element. The packed 2_10_10_10 types hold all components in one word.
int64_t elementSize(unsigned type, int64_t components) {
  if (type == kInt2101010Rev || type == kUnsignedInt2101010Rev) return 4;
  if (components < 0) return 0;
  return static_cast<int64_t>(GlTypeSize(static_cast<int>(type))) * components;
}

// The largest first + count of the draws; 0 when there is none or all are empty. A draw with a
// negative count reads nothing.
int64_t arrayVertexCount(const int* firsts, const int* counts, int drawCount) {
  int64_t v = 0;
  for (int i = 0; i < drawCount; ++i) {
    if (counts[i] <= 0) continue;
    const int64_t end = static_cast<int64_t>(firsts[i]) + counts[i];
    if (end > v) v = end;
  }
  return v;
}

// The vertices before the smallest first, which no draw reads.
int64_t arrayUnreadCount(const int* firsts, int drawCount) {
  int64_t unread = 0;
  for (int i = 0; i < drawCount; ++i) {
    if (i == 0 || firsts[i] < unread) unread = firsts[i];
  }
  return unread > 0 ? unread : 0;
}

char** newCopies(uint32_t slots) {
  if (slots == 0) return nullptr;
  return new (std::nothrow) char*[slots]();
}

enum class EAppend { kDone, kFailed };

// One attribute block of `elements` vertices from vertex 0 of the array. The draw reads none of
// the first `unread` vertices, so they are not read here either: the block then holds zeros in
// their place, in a copy. Otherwise a tightly packed array is referenced in place and an
// interleaved one packed into the slot. kFailed when the bytes cannot be held (a block over
// 4 GiB, no memory for the copy). A pointer below the first pages is not read when the block
// needs a copy, or always with `checkEveryAddress` (the OpenGL ES 1 arrays).
EAppend appendArray(CTraceBlock& block, uint32_t index, const void* pointer, int64_t stride, int64_t element,
                    int64_t elements, int64_t unread, char*& slot, const char* addressMessage,
                    bool checkEveryAddress = false) {
  if (element < 0 || elements < 0 || element > UINT32_MAX || elements > UINT32_MAX) return EAppend::kFailed;
  const int64_t bytes = elements * element;
  if (bytes > UINT32_MAX) return EAppend::kFailed;
  if (unread > elements) unread = elements;
  const bool tight = stride == element;
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  const bool inaccessible = address <= kHighestInaccessibleAddress;
  if (tight && unread == 0 && !(checkEveryAddress && inaccessible)) {
    appendU32(block, index);
    appendPointer(block, pointer);
    appendU32(block, static_cast<uint32_t>(bytes));
    block.AppendData(static_cast<unsigned>(bytes), pointer, false);
    return EAppend::kDone;
  }
  if (inaccessible) {
    MoxError(addressMessage, static_cast<unsigned>(address));
    appendU32(block, index);
    appendU64(block, 0);
    appendU32(block, 0);
    return EAppend::kDone;
  }
  char* copy = nullptr;
  if (bytes > 0) {
    copy = new (std::nothrow) char[static_cast<size_t>(bytes)];
    if (!copy) return EAppend::kFailed;
    std::memset(copy, 0, static_cast<size_t>(unread * element));
    const char* src = static_cast<const char*>(pointer);
    if (tight) {
      std::memcpy(copy + unread * element, src + unread * element, static_cast<size_t>(bytes - unread * element));
    } else {
      for (int64_t i = unread; i < elements; ++i) {
        std::memcpy(copy + i * element, src + i * stride, static_cast<size_t>(element));
      }
    }
  }
  slot = copy;
  appendU32(block, index);
  // A tightly packed array keeps the application's address: the bytes are its array's.
  appendPointer(block, tight ? pointer : copy);
  appendU32(block, static_cast<uint32_t>(bytes));
  block.AppendData(static_cast<unsigned>(bytes), copy, false);
  return EAppend::kDone;
}

// Steps shared by the OpenGL ES 2+ captures once the vertex count is known: one block per
// enabled client array of the current vertex array object. `unread` vertices at the start of
// each per-vertex array are not read by the draw.
bool recordEs2Attributes(CTraceBlock& block, CEs2ContextState& state, const VAODefinition& vao,
                         int64_t vertexCount, int64_t unread, int instanceCount, char**& copies) {
  const uint32_t slots = static_cast<uint32_t>(vao.attributes.size());
  copies = newCopies(slots);
  if (slots != 0 && !copies) {
    MoxError("%s", kCaptureFailedMessage);
    return false;
  }
  VertexAttribPointerHelper::m_dataSize = slots;
  // A negative instance count is refused by the driver: the draw reads nothing.
  if (vertexCount < 0 || instanceCount < 0) vertexCount = 0;

  uint32_t slot = 0;
  for (auto it = vao.attributes.begin(); it != vao.attributes.end(); ++it, ++slot) {
    const VertexAttributeArray& attribute = it->second;
    if (!attribute.enabled) continue;
    const VertexBufferDefinition& binding = state.getVertexAttribVertexBuffer(it->first);
    if (binding.buffer != 0 || !binding.clientPointer || binding.stride <= 0) continue;

    const int64_t element = elementSize(attribute.type, attribute.size);
    int64_t elements = vertexCount;
    int64_t skipped = unread;
    if (binding.divisor != 0) {
      // Per-instance data is read from its first element on; a draw that is not instanced
      // (instanceCount 0) is one instance and reads the first element only.
      const int64_t instances = instanceCount < 0 ? 0 : instanceCount == 0 ? 1 : instanceCount;
      elements = (instances + binding.divisor - 1) / binding.divisor;
      skipped = 0;
    }
    if (appendArray(block, it->first, binding.clientPointer, binding.stride, element, elements, skipped,
                    copies[slot], kEs2AddressMessage) == EAppend::kFailed) {
      MoxError("%s", kCaptureFailedMessage);
      return false;
    }
  }
  return true;
}

// Where the count indices of one draw are, and how many bytes they take; null when they cannot
// be had. Indices in a buffer are read from its copy only within the copy.
const unsigned char* indexData(const void* indices, int64_t bytes, const unsigned char* copy, int64_t copySize,
                               bool fromBuffer) {
  if (!fromBuffer) return static_cast<const unsigned char*>(indices);
  if (!copy) return nullptr;
  const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
  if (copySize < 0 || offset > static_cast<uint64_t>(copySize) ||
      static_cast<uint64_t>(bytes) > static_cast<uint64_t>(copySize) - offset)
    return nullptr;
  return copy + offset;
}

// The smallest and largest index values met by the scans of a draw's index data.
struct SIndexRange {
  uint32_t lowest = UINT32_MAX;  // UINT32_MAX while no index has been scanned
  uint32_t highest = 0;

  void add(uint32_t v) {
    if (v < lowest) lowest = v;
    if (v > highest) highest = v;
  }
  // Scans count indices of a scanned type; other types are not scanned.
  void scan(const unsigned char* data, int64_t count, unsigned type, bool withUnsignedInt) {
    if (type == kUnsignedByte) {
      for (int64_t i = 0; i < count; ++i) add(data[i]);
    } else if (type == kUnsignedShort) {
      for (int64_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        add(v);
      }
    } else if (type == kUnsignedInt && withUnsignedInt) {
      for (int64_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, data + 4 * i, 4);
        add(v);
      }
    }
  }
  // Vertices before the smallest index (plus the base vertex) are not read by the draw.
  int64_t unread(int64_t baseVertex) const {
    const int64_t first = (lowest == UINT32_MAX ? 0 : static_cast<int64_t>(lowest)) + baseVertex;
    return first > 0 ? first : 0;
  }
};

// The index block of one draw: client indices are referenced, buffer indices are not repeated.
void appendIndexBlock(CTraceBlock& block, const void* indices, uint32_t bytes, bool fromBuffer) {
  if (fromBuffer) {
    appendU64(block, 0);
    appendU32(block, 0);
  } else {
    appendPointer(block, indices);
    appendU32(block, bytes);
    block.AppendData(bytes, indices, false);
  }
  appendPointer(block, indices);
}

void appendIndexFailure(CTraceBlock& block, const void* firstIndices, const char* message) {
  MoxError("%s", message);
  appendU64(block, 0);
  appendU32(block, 0);
  appendPointer(block, firstIndices);
}

// The index blocks of every draw of an indexed (multi-)draw, each draw's indices scanned into
// range (32-bit ones only when scanUnsignedInt) and counted into drawn. Indices in a buffer are
// read from its copy (null when the buffer has none). False when a draw's indices cannot be had
// (its failure block then ends the record) or are too many to record.
bool appendDrawIndices(CTraceBlock& block, const int* counts, unsigned type, const void* const* indices,
                       int drawCount, const unsigned char* copy, int64_t copySize, bool fromBuffer,
                       bool scanUnsignedInt, const char* failure, SIndexRange& range, int64_t& drawn) {
  const int64_t typeSize = GlTypeSize(static_cast<int>(type));
  for (int i = 0; i < drawCount; ++i) {
    const int64_t count = counts[i] > 0 ? counts[i] : 0;
    const int64_t bytes = count * typeSize;
    const unsigned char* data = indexData(indices[i], bytes, copy, copySize, fromBuffer);
    if (!data) {
      appendIndexFailure(block, indices[0], failure);
      return false;
    }
    if (bytes > UINT32_MAX) {
      MoxError("%s", kCaptureFailedMessage);
      return false;
    }
    // Scanned also when the caller gives the largest index: a range draw's end may lie above
    // every index used, and the application's arrays need only cover the indices it draws.
    range.scan(data, count, type, scanUnsignedInt);
    drawn += count;
    appendIndexBlock(block, indices[i], static_cast<uint32_t>(bytes), fromBuffer);
  }
  if (drawCount > 1) appendPointer(block, indices);
  return true;
}

}  // namespace

thread_local unsigned VertexAttribPointerHelper::m_dataSize = 0;

bool VertexAttribPointerHelper::RecordArrayData(CTraceBlock& block, const int* firsts, const int* counts,
                                                int drawCount, int instanceCount, char**& copies) {
  if (!firsts || !counts) return false;
  CEs2ContextState* state = egl::GetEs2State();
  if (!state) return false;
  const VAODefinition& vao = state->vertexArrays[state->currentVertexArray];
  const int64_t vertexCount = arrayVertexCount(firsts, counts, drawCount);
  return recordEs2Attributes(block, *state, vao, vertexCount, arrayUnreadCount(firsts, drawCount), instanceCount,
                             copies);
}

bool VertexAttribPointerHelper::RecordIndexedData(CTraceBlock& block, const int* counts, unsigned type,
                                                  const void* const* indices, int drawCount, int instanceCount,
                                                  unsigned highestIndex, int baseVertex, char**& copies) {
  // Either array missing leaves nothing to read the draws from.
  if (!counts || !indices) return false;
  CEs2ContextState* state = egl::GetEs2State();
  if (!state) return false;

  GLint bound = 0;
  PPHost()->glGetIntegerv(kElementArrayBufferBinding, &bound);
  const VAODefinition& vao = state->vertexArrays[state->currentVertexArray];

  const unsigned char* copy = nullptr;
  int64_t copySize = 0;
  if (bound != 0) {
    SharedPtr<CEs2ContextState::SEs2Resources>& resources = state->resources();
    if (!resources) return false;
    const BufferDefinition& shadow = resources->buffers[static_cast<uint32_t>(bound)];
    copy = shadow.data.get();
    copySize = shadow.size;
  }

  SIndexRange range;
  int64_t drawn = 0;
  if (!appendDrawIndices(block, counts, type, indices, drawCount, copy, copySize, bound != 0, true,
                         kEs2IndicesMessage, range, drawn))
    return false;

  // Draws without indices read no vertex.
  const uint32_t largest = highestIndex != 0 && highestIndex < range.highest ? highestIndex : range.highest;
  const int64_t vertexCount = drawn > 0 ? static_cast<int64_t>(largest) + baseVertex + 1 : 0;
  return recordEs2Attributes(block, *state, vao, vertexCount, range.unread(baseVertex), instanceCount, copies);
}

void VertexAttribPointerHelper::CleanData(char**& copies) {
  if (copies) {
    for (unsigned i = 0; i < m_dataSize; ++i) delete[] copies[i];
    delete[] copies;
  }
  copies = nullptr;
  m_dataSize = 0;
}

namespace {

// Whether the current OpenGL ES 1 context's driver draws with 32-bit indices (it names the
// extension that allows them); a driver that does not rejects such a draw, which then reads no
// vertex.
bool es1AcceptsUnsignedInt() {
  const char* list = reinterpret_cast<const char*>(Es1Host()->glGetString(kExtensions));
  if (!list) return false;
  static const char kName[] = "GL_OES_element_index_uint";
  const size_t n = sizeof kName - 1;
  for (const char* at = std::strstr(list, kName); at; at = std::strstr(at + n, kName)) {
    if ((at == list || at[-1] == ' ') && (at[n] == '\0' || at[n] == ' ')) return true;
  }
  return false;
}

bool recordEs1Arrays(CTraceBlock& block, CVertexAttribsHandler& handler, int64_t vertexCount, int64_t unread,
                     char**& copies) {
  const uint32_t slots = handler.GetMaxVertexAttribs();
  copies = newCopies(slots);
  if (slots != 0 && !copies) {
    MoxError("%s", kCaptureFailedMessage);
    return false;
  }
  if (vertexCount < 0) vertexCount = 0;
  for (uint32_t slot = 0; slot < slots; ++slot) {
    const CVertexAttribsHandler::SAttrib& a = handler.m_attribs[slot];
    if (!a.enabled || a.buffer != 0 || !a.pointer) continue;
    const int64_t element = elementSize(a.type, a.size);
    const int64_t stride = a.stride == 0 ? element : a.stride;
    if (appendArray(block, slot, a.pointer, stride, element, vertexCount, unread, copies[slot], kEs1AddressMessage,
                    true) == EAppend::kFailed) {
      MoxError("%s", kCaptureFailedMessage);
      return false;
    }
  }
  return true;
}

}  // namespace

bool VertexPointerHelper::RecordArrayData(CTraceBlock& block, CVertexAttribsHandler& handler, const int* firsts,
                                          const int* counts, int drawCount, char**& copies) {
  if (!firsts || !counts) return false;
  return recordEs1Arrays(block, handler, arrayVertexCount(firsts, counts, drawCount),
                         arrayUnreadCount(firsts, drawCount), copies);
}

bool VertexPointerHelper::RecordIndexedData(CTraceBlock& block, CVertexAttribsHandler& handler,
                                            CBufferObjectList& buffers, const int* counts, unsigned type,
                                            const void** indices, int drawCount, char**& copies) {
  if (!counts || !indices) return false;
  GLint bound = 0;
  Es1Host()->glGetIntegerv(kElementArrayBufferBinding, &bound);
  const CBufferObjectList::SNode* node = nullptr;
  if (bound != 0) {
    node = buffers.GetBufferObject(static_cast<unsigned>(bound));
    if (!node) return false;
  }

  const bool scanUnsignedInt = type == kUnsignedInt && es1AcceptsUnsignedInt();
  SIndexRange range;
  int64_t drawn = 0;
  if (!appendDrawIndices(block, counts, type, indices, drawCount, node ? node->data : nullptr, node ? node->size : 0,
                         node != nullptr, scanUnsignedInt, kEs1IndicesMessage, range, drawn))
    return false;
  return recordEs1Arrays(block, handler, static_cast<int64_t>(range.highest) + 1, range.unread(0), copies);
}

void VertexPointerHelper::CleanData(CVertexAttribsHandler& handler, char**& copies) {
  if (copies) {
    const uint32_t slots = handler.GetMaxVertexAttribs();
    for (uint32_t i = 0; i < slots; ++i) delete[] copies[i];
    delete[] copies;
  }
  copies = nullptr;
}
