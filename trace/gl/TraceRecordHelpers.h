// Helpers that write into a call record: serialisers of strings and string lists, the
// client-buffer hook and the client-memory capture of draws. The serialisers are written for any
// record type offering AppendValue(unsigned len, const void*) and AppendData(unsigned len, const
// void*, bool compress), that is CTraceBlock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One text: u64 pointer value (0 for null), u32 strlen (0 for null), the characters as an
// uncompressed data block without the terminator.
struct SStringR {
  explicit SStringR(const char* s) : m_string(s) {}
  const char* m_string;
};

// The caller's array of texts with one size per text: u64 array pointer, u32 count, then per
// text u64 pointer, u32 size and the bytes as an uncompressed data block.
struct SStringListR {
  explicit SStringListR(const char* const* strings) : m_strings(strings) {}
  ~SStringListR() { delete[] m_sizes; }
  SStringListR(const SStringListR&) = delete;
  SStringListR& operator=(const SStringListR&) = delete;

  // OpenGL ES convention: lengths[i] when lengths is given and lengths[i] >= 0, else strlen
  // (0 for a null text). A null array, or a negative count, gives no texts.
  void SetSizes(int count, const int* lengths);
  // OpenCL convention: lengths[i] when lengths is given and non-zero, else strlen + 1 (the
  // terminator is captured); a null text has size 0.
  void SetSizesCl(unsigned count, const size_t* lengths);

  const char* const* m_strings;
  uint32_t m_count = 0;
  uint32_t* m_sizes = nullptr;
};

namespace mox_detail {
inline uint32_t clampLength(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }
}  // namespace mox_detail

template <class Block>
Block& operator<<(Block& block, const SStringR& s) {
  const uint64_t ptr = reinterpret_cast<uintptr_t>(s.m_string);
  const uint32_t len = s.m_string ? mox_detail::clampLength(strlen(s.m_string)) : 0;
  block.AppendValue(8u, &ptr);
  block.AppendValue(4u, &len);
  if (len != 0) block.AppendData(len, s.m_string, false);
  return block;
}

template <class Block>
Block& operator<<(Block& block, const SStringListR& list) {
  const uint64_t arrayPtr = reinterpret_cast<uintptr_t>(list.m_strings);
  const uint32_t count = list.m_strings && list.m_sizes ? list.m_count : 0;
  block.AppendValue(8u, &arrayPtr);
  block.AppendValue(4u, &count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* s = list.m_strings[i];
    const uint64_t ptr = reinterpret_cast<uintptr_t>(s);
    // A null text contributes no bytes whatever size it was given.
    const uint32_t size = s ? list.m_sizes[i] : 0;
    block.AppendValue(8u, &ptr);
    block.AppendValue(4u, &size);
    if (size != 0) block.AppendData(size, s, false);
  }
  return block;
}

class CBufferObjectList;
class CEs2ContextState;
class CFFContextState;
class CTraceBlock;
class CVertexAttribsHandler;

namespace egl {
class ClientBuffer;
}

// The hook through which the client buffers behind EGL images would be recorded. A client
// buffer's record has no defined content, so none of these writes anything.
class ClientBufferHelper {
 public:
  static void recordBuffer(egl::ClientBuffer* buffer);
  // Every image of the display that has a client buffer.
  static void recordBuffers(void* display);
  // The images behind the textures bound in the context.
  static void recordBoundBuffers(CFFContextState& state);
  static void recordBoundBuffers(CEs2ContextState& state);
};

// Client memory read by an OpenGL ES 2+ draw, taken from the current vertex array object's
// attributes and appended to the draw's open record. Tightly packed arrays and client indices
// are referenced in place; interleaved arrays are packed into copies, one slot per attribute
// entry, which the caller frees with CleanData after the record is committed.
class VertexAttribPointerHelper {
 public:
  // Non-indexed draws: the vertex count is the largest first + count of the draws. An
  // instanceCount of 0 is a draw that is not instanced: one instance, so an attribute with a
  // divisor gives its first element.
  static bool RecordArrayData(CTraceBlock& block, const int* firsts, const int* counts, int drawCount,
                              int instanceCount, char**& copies);
  // Indexed draws: one index block per draw, then the attributes up to the largest index plus
  // baseVertex. The indices are always scanned; a non-zero highestIndex (a range draw's end) only
  // lowers the largest index found. A negative count or instance count reads no vertex.
  static bool RecordIndexedData(CTraceBlock& block, const int* counts, unsigned type, const void* const* indices,
                                int drawCount, int instanceCount, unsigned highestIndex, int baseVertex,
                                char**& copies);
  static void CleanData(char**& copies);

  // Slots of the copies array made on this thread, for CleanData.
  static thread_local unsigned m_dataSize;
};

// The same for OpenGL ES 1, from the fixed-function client arrays (one slot per array) and, for
// indices in a buffer object, the buffer copies of the OpenGL ES 1 layer.
class VertexPointerHelper {
 public:
  static bool RecordArrayData(CTraceBlock& block, CVertexAttribsHandler& handler, const int* firsts,
                              const int* counts, int drawCount, char**& copies);
  // Indexed draws: byte and short indices are scanned, 32-bit ones when the context's driver
  // accepts them (it names GL_OES_element_index_uint).
  static bool RecordIndexedData(CTraceBlock& block, CVertexAttribsHandler& handler, CBufferObjectList& buffers,
                                const int* counts, unsigned type, const void** indices, int drawCount,
                                char**& copies);
  static void CleanData(CVertexAttribsHandler& handler, char**& copies);
};
