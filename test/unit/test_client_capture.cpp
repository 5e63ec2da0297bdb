// Client-memory capture of draws inside one process: the helpers append to a record of their
// own, the record is committed into this program's trace file and read back byte for byte.
// The driver's element-array binding comes from a replaced host-table entry; the OpenGL ES 2+
// state is a tracker made current on this thread.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ChildProcess.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceFileEnvironment.h"
#include "TraceReader.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/gl/BufferObjectList.h"
#include "trace/gl/VertexAttribsHandler.h"
#include "trace/egl/Context.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using moxtest::ByteCursor;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

// The id of the record each test writes, whichever helper fills it, index draws and OpenGL ES 1
// included. The helpers append only what follows the id, so one id serves them all.
constexpr unsigned short kDrawArrays = 2041;

// Registered from a static initializer so that the trace file is open before the first test.
// GoogleTest owns the environment. The file name has to match the one recordOf reads.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new moxtest::TraceFileEnvironment("capture.moxtrace"));

// The element-array binding the driver reports, per API.
GLint g_es2ElementBinding = 0;
GLint g_es1ElementBinding = 0;

// Stands in the host table in place of the driver's function, so signature and calling convention
// must match it. Other names leave *v as it was.
void GL_APIENTRY fakeEs2GetIntegerv(GLenum pname, GLint* v) {
  if (pname == GL_ELEMENT_ARRAY_BUFFER_BINDING) *v = g_es2ElementBinding;
}
// Reads a variable of its own, so a binding set for one API cannot leak into the tests of the
// other.
void GL_APIENTRY fakeEs1GetIntegerv(GLenum pname, GLint* v) {
  if (pname == GL_ELEMENT_ARRAY_BUFFER_BINDING) *v = g_es1ElementBinding;
}

// Runs fill inside an open record and returns that record's payload (after the call id).
std::vector<uint8_t> recordOf(const std::function<void(CTraceBlock&)>& fill) {
  // The block lives only inside this lambda: it is closed when the lambda returns, before
  // recordsWrittenBy reads the file back.
  const std::vector<TraceRecord> records = moxtest::recordsWrittenBy("capture.moxtrace", [&] {
    CTraceBlock block(kDrawArrays);
    fill(block);
  });
  // A missing or extra record fails the test here. An empty payload without this failure therefore
  // means that a record was written and fill appended nothing, which several tests rely on.
  if (records.size() != 1 || records[0].id != kDrawArrays) {
    ADD_FAILURE() << "expected one record, got " << records.size();
    return {};
  }
  return records[0].payload;
}

// One captured array as the record lays it out: 4 bytes of attribute index, 8 of address, 4 of
// byte count, then that many bytes. The count itself is kept only as the size of bytes.
struct AttributeBlock {
  uint32_t index;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// The indices of one draw: 8 bytes of client address, a 4-byte count, the index bytes, then 8
// bytes holding the draw's own indices argument. With an element buffer bound, pointer is 0, bytes
// is empty and indices is an offset.
struct IndexBlock {
  uint64_t pointer;
  std::vector<uint8_t> bytes;
  uint64_t indices;
};

// Reads attribute blocks up to the end of the payload.
std::vector<AttributeBlock> attributeBlocks(ByteCursor& c) {
  std::vector<AttributeBlock> out;
  // The record holds no number of blocks, so the end of the payload is the only stop. A cursor
  // that failed ends the loop too, and the check after it reports the malformed block.
  while (c.ok() && !c.atEnd()) {
    AttributeBlock b;
    b.index = c.u32();
    b.address = c.u64();
    const uint32_t n = c.u32();
    c.bytes(n, b.bytes);
    out.push_back(b);
  }
  EXPECT_TRUE(c.ok());
  return out;
}

// Takes exactly one block and leaves the cursor right behind it, so a multi-draw calls it once per
// draw before reading what follows.
IndexBlock indexBlock(ByteCursor& c) {
  IndexBlock b;
  b.pointer = c.u64();
  const uint32_t n = c.u32();
  c.bytes(n, b.bytes);
  b.indices = c.u64();
  EXPECT_TRUE(c.ok());
  return b;
}

// The count is in elements of T, not in bytes: 12 floats give 48 bytes.
template <class T>
std::vector<uint8_t> bytesOf(const T* p, size_t count) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + count * sizeof(T));
}

uint64_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The bytes of `total` elements of `perElement` values from p, the first `unread` ones zero:
// what a capture holds of an array whose leading vertices the draw does not read.
template <class T>
std::vector<uint8_t> withUnread(const T* p, size_t perElement, size_t total, size_t unread) {
  // Both total and unread count vertices. With three floats per vertex, 15 vertices and 10 unread,
  // 180 bytes come back and the first 120 are zero. unread must not exceed total, or the fill
  // would run past the end.
  std::vector<uint8_t> out = bytesOf(p, total * perElement);
  std::fill(out.begin(), out.begin() + unread * perElement * sizeof(T), 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// OpenGL ES 2+

// A tracker made current on this thread for the lifetime of the fixture.
class Es2Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The original pointer is already in m_savedGetIntegerv by now, because member initializers
    // run before SetUp.
    PPHost()->glGetIntegerv = &fakeEs2GetIntegerv;
    g_es2ElementBinding = 0;
    // An OpenGL ES 3.0 context model, which builds its own tracker.
    const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    const int configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    // A model only: the four leading handles are null, so no driver context stands behind it. The
    // attribute lists ask for version 3 and a configuration that can render it.
    m_context.reset(new egl::Context(nullptr, nullptr, nullptr, nullptr, EGL_OPENGL_ES_API, contextAttribs,
                                     egl::AttributeList<int>(configAttribs)));
    // A failure here leaves SetUp, and GoogleTest then skips the test body but still runs
    // TearDown.
    ASSERT_NE(nullptr, m_context->es2State);
    m_state = m_context->es2State;
    m_state->initResources();
    // The capture helpers are not handed a state; they find it through this thread's current
    // context. The thread state gets a plain pointer, while m_context keeps the ownership.
    threadState()->context = m_context.get();
  }
  void TearDown() override {
    // Cleared before the fixture destroys m_context, so the thread state, which outlives the test,
    // is not left pointing at a freed context.
    threadState()->context = nullptr;
    PPHost()->glGetIntegerv = m_savedGetIntegerv;
  }
  static egl::State::ThreadState* threadState() {
    return egl::GetTracker().getThreadState();
  }

  // A client array of attribute index; stride as the application gives it.
  void clientArray(uint32_t index, int size, GLenum type, int stride, const void* p, bool enabled = true) {
    // No buffer is bound to GL_ARRAY_BUFFER at this point, which is what makes p a client address
    // instead of an offset. bufferArray restores that condition after itself.
    m_state->setVertexAttribPointer(index, size, type, GL_FALSE, stride, p);
    m_state->vertexArrays[m_state->currentVertexArray].attributes[index].enabled = enabled;
  }
  void bufferArray(uint32_t index, uint32_t buffer, const void* offset) {
    // The binding at the time of setVertexAttribPointer decides where the array comes from, so it
    // is set first. It goes back to 0 at the end, or the next clientArray would be taken for an
    // array in this buffer.
    m_state->getBoundBuffer(GL_ARRAY_BUFFER) = buffer;
    m_state->setVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 0, offset);
    m_state->vertexArrays[m_state->currentVertexArray].attributes[index].enabled = true;
    m_state->getBoundBuffer(GL_ARRAY_BUFFER) = 0;
  }
  // The shadow copy of a buffer, as glBufferData leaves it.
  void bufferShadow(uint32_t name, const void* bytes, int32_t size) {
    // The lookup creates the entry when the name is new. Size and data must agree, because the
    // index tests depend on the size to refuse a range past the end.
    BufferDefinition& b = m_state->resources()->buffers[name];
    b.name = name;
    b.size = size;
    b.data = AllocateShadowBlock(size);
    std::memcpy(b.data.get(), bytes, size);
  }

  // Records one draw without indices; instances of 0 stands for a draw that is not instanced. What
  // the helper returns goes to result, while the payload is returned even when the helper refuses
  // the draw.
  std::vector<uint8_t> drawArrays(int first, int count, int instances = 0, bool* result = nullptr) {
    char** copies = nullptr;
    bool ok = false;
    std::vector<uint8_t> payload = recordOf([&](CTraceBlock& block) {
      ok = VertexAttribPointerHelper::RecordArrayData(block, &first, &count, 1, instances, copies);
      // m_dataSize is static and goes back to 0 in CleanData, so the number of slots has to be
      // read here, together with the slots.
      m_copySlots = VertexAttribPointerHelper::m_dataSize;
      // Only the pointer values are kept. After CleanData they serve for comparing with null or
      // with a recorded address and must not be dereferenced.
      m_copies = copies ? std::vector<char*>(copies, copies + m_copySlots) : std::vector<char*>();
    });
    VertexAttribPointerHelper::CleanData(copies);
    EXPECT_EQ(nullptr, copies);
    EXPECT_EQ(0u, VertexAttribPointerHelper::m_dataSize);
    if (result) *result = ok;
    return payload;
  }

  // Records one or more indexed draws; counts and indices need the same number of entries. A
  // highest of 0 means that no largest index is given. RecordIndexedData takes instances, highest
  // and baseVertex in that order, unlike this function, so take care when changing the call.
  std::vector<uint8_t> drawElements(const std::vector<int>& counts, GLenum type, const std::vector<const void*>& indices,
                                    int baseVertex = 0, unsigned highest = 0, bool* result = nullptr,
                                    int instances = 0) {
    char** copies = nullptr;
    bool ok = false;
    std::vector<uint8_t> payload = recordOf([&](CTraceBlock& block) {
      ok = VertexAttribPointerHelper::RecordIndexedData(block, counts.data(), type, indices.data(),
                                                        static_cast<int>(counts.size()), instances, highest,
                                                        baseVertex, copies);
      m_copies = copies ? std::vector<char*>(copies, copies + VertexAttribPointerHelper::m_dataSize)
                        : std::vector<char*>();
    });
    VertexAttribPointerHelper::CleanData(copies);
    if (result) *result = ok;
    return payload;
  }

  // Owns the state that m_state points to; m_state is valid only as long as this is.
  std::unique_ptr<egl::Context> m_context;
  CEs2ContextState* m_state = nullptr;
  std::vector<char*> m_copies;  // slot contents seen before the clean-up
  unsigned m_copySlots = 0;
  // Filled when the fixture is constructed, before SetUp replaces the entry. Moving this into
  // SetUp after the replacement would save the fake and leave it installed for later tests.
  void (*m_savedGetIntegerv)(GLenum, GLint*) = PPHost()->glGetIntegerv;
};

TEST_F(Es2Capture, TightArrayIsCapturedFromVertexZeroToFirstPlusCount) {
  float v[15 * 3];
  for (int i = 0; i < 45; ++i) v[i] = static_cast<float>(i) * 0.5f + 1.0f;
  clientArray(0, 3, GL_FLOAT, 0, v);

  struct Case {
    int first, count;
    size_t vertices;
    bool referenced;  // the record points at the application's array (no copy)
  };
  // The capture starts at vertex 0 so that the draw's own first still fits it: first 10 and count
  // 5 give 15 vertices. Leading vertices that must be zeroed need a copy, so only draws from
  // vertex 0 can point at the application's array. A negative count gives no vertex and no copy.
  for (const Case& c : {Case{0, 3, 3, true}, Case{10, 5, 15, false}, Case{0, 0, 0, true}, Case{2, -4, 0, false}}) {
    bool ok = false;
    const std::vector<uint8_t> payload = drawArrays(c.first, c.count, 0, &ok);
    EXPECT_TRUE(ok);
    ByteCursor cur(payload);
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    ASSERT_EQ(1u, blocks.size()) << c.first << "," << c.count;
    EXPECT_EQ(0u, blocks[0].index);
    // The recorded address stays the application's even when a zeroed copy supplied the bytes.
    // Interleaved arrays differ: they are recorded with the address of their copy.
    EXPECT_EQ(addressOf(v), blocks[0].address);
    // Vertices before first are not read by the draw: zeros stand in for them.
    const size_t unread = c.first < static_cast<int>(c.vertices) ? c.first : c.vertices;
    EXPECT_EQ(withUnread(v, 3, c.vertices, unread), blocks[0].bytes) << c.first;
    EXPECT_EQ(c.referenced || c.vertices == 0, m_copies[0] == nullptr) << c.first;
  }
  // Glance at the exact layout once: u32 index, u64 pointer, u32 count, the bytes.
  const std::vector<uint8_t> payload = drawArrays(0, 3);
  // The 36 bytes are three vertices of three 4-byte floats, so the whole payload is 52 bytes.
  ASSERT_EQ(4u + 8u + 4u + 36u, payload.size());
}

TEST_F(Es2Capture, InterleavedArraysArePackedIntoTheirOwnCopies) {
  // Three floats of position and two of texture coordinate per vertex: stride 20.
  float v[4 * 5];
  for (int i = 0; i < 20; ++i) v[i] = static_cast<float>(i);
  // A stride of 20 is more than the 12 bytes of a position, so the array cannot be recorded as one
  // run and has to be packed.
  clientArray(0, 3, GL_FLOAT, 20, v);
  clientArray(1, 2, GL_FLOAT, 20, v + 3);

  const std::vector<uint8_t> payload = drawArrays(0, 4);
  ASSERT_EQ(2u, m_copies.size());
  ByteCursor cur(payload);
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(2u, blocks.size());
  std::vector<float> positions, coords;
  // Vertex i starts at float 5 * i. For i = 1 the position is floats 5, 6 and 7 and the
  // coordinates are floats 8 and 9.
  for (int i = 0; i < 4; ++i) {
    positions.insert(positions.end(), v + 5 * i, v + 5 * i + 3);
    coords.insert(coords.end(), v + 5 * i + 3, v + 5 * i + 5);
  }
  EXPECT_EQ(0u, blocks[0].index);
  // The address names the packed copy, not the application's memory: the recorded bytes are laid
  // out as in the copy, with no gap between vertices.
  EXPECT_EQ(addressOf(m_copies[0]), blocks[0].address);
  EXPECT_EQ(bytesOf(positions.data(), 12), blocks[0].bytes);
  EXPECT_EQ(1u, blocks[1].index);
  EXPECT_EQ(addressOf(m_copies[1]), blocks[1].address);
  EXPECT_EQ(bytesOf(coords.data(), 8), blocks[1].bytes);
}

TEST_F(Es2Capture, OnlyEnabledClientArraysAreCaptured) {
  float a[6] = {1, 2, 3, 4, 5, 6};
  float b[6] = {7, 8, 9, 10, 11, 12};
  float c[6] = {13, 14, 15, 16, 17, 18};
  clientArray(0, 2, GL_FLOAT, 0, a, /*enabled=*/false);
  // The 16 is an offset into buffer 7. Taken for a client address it would be read from memory, so
  // this also shows that the buffer is checked before the pointer.
  bufferArray(1, 7, reinterpret_cast<const void*>(16));
  clientArray(2, 2, GL_FLOAT, 0, b);
  m_state->vertexArrays[0].attributes[3].enabled = true;  // enabled, never given a pointer
  clientArray(4, 2, GL_FLOAT, 0, c);

  const std::vector<uint8_t> payload = drawArrays(0, 3);
  EXPECT_EQ(5u, m_copySlots);  // one slot per attribute entry, captured or not
  ByteCursor cur(payload);
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  // Five slots but two blocks: index 0 is disabled, 1 lies in a buffer and 3 has no pointer. The
  // blocks carry their own index, so a reader need not count the skipped ones.
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(2u, blocks[0].index);
  EXPECT_EQ(bytesOf(b, 6), blocks[0].bytes);
  EXPECT_EQ(4u, blocks[1].index);
  EXPECT_EQ(bytesOf(c, 6), blocks[1].bytes);

  // Every array in a buffer object: the draw records no client memory.
  clientArray(2, 2, GL_FLOAT, 0, b, false);
  clientArray(4, 2, GL_FLOAT, 0, c, false);
  // The record itself is still written, since recordOf would fail otherwise; it just has nothing
  // after its id.
  EXPECT_TRUE(drawArrays(0, 3).empty());
}

TEST_F(Es2Capture, DivisorLimitsAnInstancedArrayToItsInstances) {
  float perVertex[3 * 2] = {1, 2, 3, 4, 5, 6};
  float perInstance[3 * 4];
  for (int i = 0; i < 12; ++i) perInstance[i] = 100.0f + i;
  clientArray(0, 2, GL_FLOAT, 0, perVertex);
  clientArray(1, 4, GL_FLOAT, 0, perInstance);
  // With a divisor of 2, instances 0 and 1 read element 0, instances 2 and 3 read element 1, and
  // instance 4 reads element 2.
  m_state->setVertexAttribDivisor(1, 2);

  const std::vector<uint8_t> curBytes = drawArrays(0, 3, 5);
  ByteCursor cur(curBytes);
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(2u, blocks.size());
  // Attribute 0 has no divisor, so its size follows the vertex count and not the five instances.
  EXPECT_EQ(bytesOf(perVertex, 6), blocks[0].bytes);
  EXPECT_EQ(bytesOf(perInstance, 3 * 4), blocks[1].bytes);  // ceil(5 / 2) instances

  // A draw that is not instanced is one instance: the first element of the per-instance array.
  const std::vector<uint8_t> plainBytes = drawArrays(0, 3, 0);
  ByteCursor plain(plainBytes);
  const std::vector<AttributeBlock> plainBlocks = attributeBlocks(plain);
  ASSERT_EQ(2u, plainBlocks.size());
  EXPECT_EQ(bytesOf(perVertex, 6), plainBlocks[0].bytes);
  EXPECT_EQ(bytesOf(perInstance, 4), plainBlocks[1].bytes);
}

TEST_F(Es2Capture, LowPointerThatNeedsPackingGivesAnEmptyBlock) {
  float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two floats take 8 bytes and the stride is 12, so this array has to be packed, which means
  // reading from address 0x100. The helper must refuse that before it touches the memory.
  clientArray(0, 2, GL_FLOAT, 12, reinterpret_cast<const void*>(0x100));  // an offset without a buffer
  clientArray(1, 2, GL_FLOAT, 0, v);

  testing::internal::CaptureStdout();
  bool ok = false;
  const std::vector<uint8_t> curBytes = drawArrays(0, 4, 0, &ok);
  ByteCursor cur(curBytes);
  const std::string out = testing::internal::GetCapturedStdout();
  // An array that cannot be read does not fail the draw: it keeps its block, with address 0 and no
  // bytes, and the next array is captured as usual.
  EXPECT_TRUE(ok);
  EXPECT_NE(std::string::npos, out.find("ERROR: VertexAttribPointer data is inaccessible at address 0x100. Please "
                                        "check your VertexAttribPointer and BindBuffer use."));
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(0u, blocks[0].address);
  EXPECT_TRUE(blocks[0].bytes.empty());
  EXPECT_EQ(bytesOf(v, 8), blocks[1].bytes);
}

// These types hold four components in 32 bits, so an element is 4 bytes whatever its size says.
// Three vertices give 12 bytes, where four separate 4-byte values each would give 48.
TEST_F(Es2Capture, PackedTenBitTypesAreOneWordPerVertex) {
  const uint32_t v[3] = {0x3FF003FFu, 0x12345678u, 0x0000FFFFu};
  clientArray(0, 4, GL_INT_2_10_10_10_REV, 0, v);
  const std::vector<uint8_t> curBytes = drawArrays(0, 3);
  ByteCursor cur(curBytes);
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(addressOf(v), blocks[0].address);  // tightly packed: referenced, not copied
  EXPECT_EQ(bytesOf(v, 3), blocks[0].bytes);
}

// The vertex count is the largest index plus one plus the base vertex: {0, 5, 2} reaches 6
// vertices, and 16 with a base of 10. With that base the first 10 vertices are unread, and the
// array holds exactly the 16 needed.
TEST_F(Es2Capture, ClientIndicesAreScannedForTheVertexCount) {
  float v[16 * 2];
  for (int i = 0; i < 32; ++i) v[i] = static_cast<float>(i);
  clientArray(0, 2, GL_FLOAT, 0, v);

  const uint8_t bytes8[3] = {0, 5, 2};
  const uint16_t bytes16[3] = {0, 5, 2};
  const uint32_t bytes32[3] = {0, 5, 2};
  const uint16_t high16[3] = {3, 5, 4};
  struct Case {
    GLenum type;
    const void* indices;
    size_t indexBytes;
    int baseVertex;
    unsigned highest;
    size_t vertices;
    size_t unread;  // leading vertices the draw does not read, zero in the record
  };
  // The largest index given only lowers the count: 9 leaves the scanned 6, while 3 gives 4. With a
  // type that cannot be scanned and no largest index, a single vertex is taken.
  const Case cases[] = {
      {GL_UNSIGNED_BYTE, bytes8, 3, 0, 0, 6, 0},   {GL_UNSIGNED_SHORT, bytes16, 6, 0, 0, 6, 0},
      {GL_UNSIGNED_INT, bytes32, 12, 0, 0, 6, 0},  {GL_UNSIGNED_SHORT, bytes16, 6, 10, 0, 16, 10},
      {GL_UNSIGNED_SHORT, bytes16, 6, 0, 9, 6, 0},   // a largest index given above the indices used
      {GL_UNSIGNED_SHORT, bytes16, 6, 0, 3, 4, 0},   // ... or below: the smaller one holds
      {GL_FLOAT, bytes32, 12, 0, 0, 1, 0},           // not an index type: not scanned
      {GL_UNSIGNED_SHORT, high16, 6, 0, 0, 6, 3},    // below the smallest index
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> curBytes = drawElements({3}, c.type, {c.indices}, c.baseVertex, c.highest);
    ByteCursor cur(curBytes);
    const IndexBlock ib = indexBlock(cur);
    EXPECT_EQ(addressOf(c.indices), ib.pointer);
    EXPECT_EQ(bytesOf(static_cast<const uint8_t*>(c.indices), c.indexBytes), ib.bytes);
    // For indices in client memory the draw's argument and the address of the recorded bytes are
    // the same pointer; they differ only when a buffer is bound.
    EXPECT_EQ(addressOf(c.indices), ib.indices);
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(withUnread(v, 2, c.vertices, c.unread), blocks[0].bytes)
        << std::hex << c.type << std::dec << " base " << c.baseVertex;
  }
}

// Memory that ends exactly where a page the process cannot read begins: a capture reading one
// byte past `bytes` ends the test.
class CGuardedBlock {
 public:
  // Rounds the size up to whole pages and adds one for the guard. With 4096-byte pages, 48 bytes
  // map 8192: one page to use and one that cannot be read. For 0 bytes only the guard page is
  // mapped, so guard() is then the start of the mapping.
  explicit CGuardedBlock(size_t bytes) {
    m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_size = (bytes + m_page - 1) / m_page * m_page + m_page;
    void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // All pointers stay null, so end() and guard() return null and the tests stop at their own
    // checks.
    if (p == MAP_FAILED) return;
    m_base = static_cast<unsigned char*>(p);
    m_guard = m_base + m_size - m_page;
    // Without the protection an overrun would go unnoticed, so the block then counts as not made.
    // m_base is kept, so the mapping is still released.
    if (mprotect(m_guard, m_page, PROT_NONE) != 0) m_guard = nullptr;
  }
  ~CGuardedBlock() {
    if (m_base) munmap(m_base, m_size);
  }
  // Two objects holding the same mapping would unmap it twice.
  CGuardedBlock(const CGuardedBlock&) = delete;
  CGuardedBlock& operator=(const CGuardedBlock&) = delete;

  // The block of `bytes` bytes ending at the guard; null when it could not be made.
  unsigned char* end(size_t bytes) const { return m_guard ? m_guard - bytes : nullptr; }
  unsigned char* guard() const { return m_guard; }

 private:
  unsigned char* m_base = nullptr;
  unsigned char* m_guard = nullptr;
  size_t m_page = 0;
  size_t m_size = 0;
};

TEST_F(Es2Capture, ALooseLargestIndexReadsOnlyTheVerticesTheIndicesReach) {
  // Six vertices of two floats, tight and interleaved (stride 12), that end where the memory
  // does; the largest index given, as a range draw's end, lies far above them.
  CGuardedBlock tightBlock(48), strideBlock(68);
  // 48 bytes are six vertices of 8. 68 bytes are five strides of 12 plus the last vertex's 8:
  // nothing follows that vertex, so reading its full stride would hit the guard.
  float* tight = reinterpret_cast<float*>(tightBlock.end(48));
  float* strided = reinterpret_cast<float*>(strideBlock.end(68));
  ASSERT_NE(nullptr, tight);
  ASSERT_NE(nullptr, strided);
  std::vector<float> packed;
  for (int i = 0; i < 12; ++i) tight[i] = static_cast<float>(i) + 0.5f;
  for (int v = 0; v < 6; ++v) {
    strided[3 * v] = static_cast<float>(10 * v);
    strided[3 * v + 1] = static_cast<float>(10 * v + 1);
    // The third float of each stride is left unset and must not appear in the record; only the two
    // that belong to the attribute are expected.
    packed.insert(packed.end(), strided + 3 * v, strided + 3 * v + 2);
  }
  clientArray(0, 2, GL_FLOAT, 0, tight);
  clientArray(1, 2, GL_FLOAT, 12, strided);

  const uint8_t bytes8[3] = {0, 5, 2};
  const uint16_t bytes16[3] = {0, 5, 2};
  const uint32_t bytes32[3] = {0, 5, 2};
  const std::pair<GLenum, const void*> types[] = {
      {GL_UNSIGNED_BYTE, bytes8}, {GL_UNSIGNED_SHORT, bytes16}, {GL_UNSIGNED_INT, bytes32}};
  for (const auto& t : types) {
    // Going by the largest index given would mean 1001 vertices and a read into the guard page.
    // The indices reach vertex 5, so six are read.
    const std::vector<uint8_t> payload = drawElements({3}, t.first, {t.second}, 0, 1000);
    ByteCursor cur(payload);
    // Read only to move the cursor on to the attribute blocks.
    indexBlock(cur);
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(bytesOf(tight, 12), blocks[0].bytes) << std::hex << t.first;
    EXPECT_EQ(bytesOf(packed.data(), 12), blocks[1].bytes) << std::hex << t.first;
  }
}

TEST_F(Es2Capture, DrawsTheDriverRefusesReadNoVertex) {
  // Arrays and indices at a page that cannot be read: no byte of them may be touched.
  CGuardedBlock block(0);
  const void* guard = block.guard();
  ASSERT_NE(nullptr, guard);
  // One tight array and one that needs packing, because the two take different ways through the
  // capture and neither may read.
  clientArray(0, 2, GL_FLOAT, 0, guard);
  clientArray(1, 2, GL_FLOAT, 12, guard);
  const uint16_t indices[3] = {0, 1, 2};
  // indexBytes: the index block's size, -1 for a draw without one.
  const auto emptyBlocks = [](const std::vector<uint8_t>& payload, int indexBytes, const char* what) {
    ByteCursor cur(payload);
    if (indexBytes >= 0) {
      // With a negative number of instances the indices are still recorded, three of 2 bytes each;
      // just the vertices are left out. The draws with no index to read record none.
      EXPECT_EQ(size_t(indexBytes), indexBlock(cur).bytes.size()) << what;
    }
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    // Each enabled array still gets a block, so the record keeps its shape even when the draw
    // reads nothing.
    EXPECT_EQ(2u, blocks.size()) << what;
    for (const AttributeBlock& b : blocks) EXPECT_TRUE(b.bytes.empty()) << what << " " << b.index;
  };
  // The index pointer is the guard page instead of null, because null is refused as unreachable
  // and would end the record before the attribute blocks.
  emptyBlocks(drawElements({-1}, GL_UNSIGNED_SHORT, {guard}), 0, "negative count");
  // A largest index of 9 must not bring in vertices when there is no index to use them.
  emptyBlocks(drawElements({0}, GL_UNSIGNED_SHORT, {guard}, 0, 9), 0, "no index");
  emptyBlocks(drawElements({3}, GL_UNSIGNED_SHORT, {indices}, 0, 0, nullptr, -1), 6, "negative instances");
  emptyBlocks(drawArrays(0, 3, -1), -1, "negative instances, no indices");
  emptyBlocks(drawArrays(5, -2), -1, "negative count, no indices");
}

TEST_F(Es2Capture, MultiDrawWritesEachIndexBlockThenTheIndexArray) {
  float v[8 * 4];
  for (int i = 0; i < 32; ++i) v[i] = static_cast<float>(i);
  clientArray(3, 4, GL_FLOAT, 0, v);
  // The arrays are captured once for all three draws, so the largest index over all of them
  // counts: the 7 in b gives 8 vertices.
  const uint16_t a[2] = {1, 2}, b[3] = {7, 0, 3}, c[1] = {4};
  const std::vector<const void*> indices = {a, b, c};

  const std::vector<uint8_t> curBytes = drawElements({2, 3, 1}, GL_UNSIGNED_SHORT, indices);
  ByteCursor cur(curBytes);
  // The three are initialized from left to right, so the blocks are read in the order of the
  // draws.
  const IndexBlock first = indexBlock(cur), second = indexBlock(cur), third = indexBlock(cur);
  EXPECT_EQ(bytesOf(a, 2), first.bytes);
  EXPECT_EQ(addressOf(b), second.pointer);
  EXPECT_EQ(bytesOf(b, 3), second.bytes);
  EXPECT_EQ(addressOf(c), third.indices);
  // The address of the application's pointer array follows the last index block. A single draw has
  // no such field, which is why the other tests go straight from the index block to the
  // attributes.
  EXPECT_EQ(addressOf(indices.data()), cur.u64());
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(3u, blocks[0].index);
  EXPECT_EQ(bytesOf(v, 8 * 4), blocks[0].bytes);
}

TEST_F(Es2Capture, IndicesInABufferComeFromItsShadowWithinItsSize) {
  float v[10 * 2];
  for (int i = 0; i < 20; ++i) v[i] = static_cast<float>(i);
  clientArray(0, 2, GL_FLOAT, 0, v);
  const uint16_t shadow[6] = {0, 1, 2, 9, 3, 4};
  // Six 2-byte indices, so the shadow is 12 bytes long.
  bufferShadow(5, shadow, sizeof shadow);
  g_es2ElementBinding = 5;

  struct Case {
    int count;
    uintptr_t offset;
    bool fits;
    size_t vertices;
  };
  // Offsets are in bytes, so 4 starts at the third index. Three indices from offset 8 need 14
  // bytes of the 12. The last offset is the largest possible: adding 2 bytes to it wraps round to
  // 1, so a plain comparison of the sum with the size would let it through.
  const Case cases[] = {
      {3, 0, true, 3},      // indices 0, 1, 2
      {3, 4, true, 10},     // indices 2, 9, 3
      {2, 8, true, 5},      // the last two: 3, 4
      {3, 8, false, 0},     // one index past the end of the shadow
      {1, 12, false, 0},    // starts at the end
      {1, ~uintptr_t(0), false, 0},  // an offset that wraps
  };
  for (const Case& c : cases) {
    const void* offset = reinterpret_cast<const void*>(c.offset);
    testing::internal::CaptureStdout();
    bool ok = false;
    const std::vector<uint8_t> curBytes = drawElements({c.count}, GL_UNSIGNED_SHORT, {offset}, 0, 0, &ok);
    ByteCursor cur(curBytes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.fits, ok) << c.count << "@" << c.offset;
    const IndexBlock ib = indexBlock(cur);
    // Indices in a buffer are scanned for the vertex count but not recorded; only the offset is.
    EXPECT_EQ(0u, ib.pointer);
    EXPECT_TRUE(ib.bytes.empty());
    EXPECT_EQ(c.offset, ib.indices);
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    if (c.fits) {
      ASSERT_EQ(1u, blocks.size());
      // Each vertex is two floats, 8 bytes: indices 2, 9 and 3 reach 10 vertices and so 80 bytes.
      EXPECT_EQ(c.vertices * 8, blocks[0].bytes.size()) << c.count << "@" << c.offset;
      EXPECT_EQ(std::string::npos, out.find("ERROR"));
    } else {
      EXPECT_TRUE(blocks.empty());
      EXPECT_NE(std::string::npos, out.find("ERROR: VertexAttribPointer data is inaccessible as we failed to "
                                            "obtain a valid pointer for the indices."));
    }
  }
}

TEST_F(Es2Capture, UnreachableIndicesEndTheRecordAfterAnEmptyIndexBlock) {
  float v[4] = {1, 2, 3, 4};
  clientArray(0, 2, GL_FLOAT, 0, v);
  // A null client pointer, then a bound buffer that was never given data.
  for (GLint binding : {0, 6}) {
    g_es2ElementBinding = binding;
    testing::internal::CaptureStdout();
    bool ok = true;
    const std::vector<uint8_t> payload =
        drawElements({3}, GL_UNSIGNED_SHORT, {reinterpret_cast<const void*>(binding ? 4 : 0)}, 0, 0, &ok);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos, out.find("failed to obtain a valid pointer for the indices"));
    ByteCursor cur(payload);
    // The whole record is 20 bytes: a zero address, a zero count and the draw's argument. No
    // attribute block follows, since without indices the number of vertices is unknown.
    EXPECT_EQ(0u, cur.u64());
    EXPECT_EQ(0u, cur.u32());
    EXPECT_EQ(binding ? 4u : 0u, cur.u64());
    EXPECT_TRUE(cur.atEnd()) << binding;
  }
}

TEST_F(Es2Capture, WithoutCurrentStateNothingIsAppended) {
  // The context model stays alive in m_context; it is just no longer current, as on a thread that
  // never made one current.
  threadState()->context = nullptr;
  testing::internal::CaptureStdout();
  bool arraysOk = true, elementsOk = true;
  const uint16_t idx[1] = {0};
  EXPECT_TRUE(drawArrays(0, 3, 0, &arraysOk).empty());
  EXPECT_TRUE(drawElements({1}, GL_UNSIGNED_SHORT, {idx}, 0, 0, &elementsOk).empty());
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(arraysOk);
  EXPECT_FALSE(elementsOk);
  // Missing inputs are refused before the state is looked up.
  char** copies = nullptr;
  int first = 0;
  // The record is opened and closed around the refused calls, and its empty payload shows that
  // they returned before appending anything.
  EXPECT_TRUE(recordOf([&](CTraceBlock& b) {
                EXPECT_FALSE(VertexAttribPointerHelper::RecordArrayData(b, &first, nullptr, 1, 0, copies));
                EXPECT_FALSE(
                    VertexAttribPointerHelper::RecordIndexedData(b, nullptr, GL_UNSIGNED_SHORT, nullptr, 1, 0, 0, 0, copies));
              }).empty());
  EXPECT_EQ(nullptr, copies);
}

// ---------------------------------------------------------------------------------------------
// OpenGL ES 1 client-array slots and buffer copies

uint32_t fourteen() { return 14; }
// A driver that reports no slots at all, for which the handler falls back to 16. Having no
// callback is a different case and leaves it with none.
uint32_t zero() { return 0; }

TEST(VertexAttribsHandler, SlotCountComesFromTheCallbackOnFirstUse) {
  CVertexAttribsHandler es1(&fourteen, GL_TEXTURE0);
  // The constructor only stores the callback. The slots are made at the first request for their
  // number, so a handler can be built before the driver can answer.
  EXPECT_EQ(nullptr, es1.m_attribs);
  EXPECT_EQ(14u, es1.GetMaxVertexAttribs());
  ASSERT_NE(nullptr, es1.GetVertAttribs(13));
  const CVertexAttribsHandler::SAttrib& a = *es1.GetVertAttribs(0);
  EXPECT_EQ(4u, a.size);
  EXPECT_EQ(static_cast<uint32_t>(GL_FLOAT), a.type);
  EXPECT_EQ(nullptr, a.pointer);
  EXPECT_FALSE(a.enabled);

  CVertexAttribsHandler defaulted(&zero, GL_TEXTURE0);
  EXPECT_EQ(16u, defaulted.GetMaxVertexAttribs());
  CVertexAttribsHandler none(nullptr, GL_TEXTURE0);
  EXPECT_EQ(0u, none.GetMaxVertexAttribs());
  EXPECT_EQ(nullptr, none.m_attribs);

  testing::internal::CaptureStdout();
  // With 14 slots, 13 is the last valid index. Going past it prints a message and returns null, so
  // callers that use the result directly must keep the index in range.
  EXPECT_EQ(nullptr, es1.GetVertAttribs(14));
  EXPECT_EQ(nullptr, none.GetVertAttribs(0));
  EXPECT_EQ("CVertexAttribsHandler::GetVertAttribs: INDEX EXCEDED\n"
            "CVertexAttribsHandler::GetVertAttribs: INDEX EXCEDED\n",
            testing::internal::GetCapturedStdout());

  es1.EnableVertexAttrib(2);
  es1.EnableVertexAttrib(99);  // ignored
  EXPECT_TRUE(es1.GetVertAttribs(2)->enabled);
  es1.DisableVertexAttrib(2);
  EXPECT_FALSE(es1.GetVertAttribs(2)->enabled);
}

TEST(VertexAttribsHandler, ArrayEnumsAndSlotsMapBothWays) {
  CVertexAttribsHandler h(&fourteen, GL_TEXTURE0);
  const struct {
    unsigned array;
    unsigned slot;
  } fixed[] = {{GL_COLOR_ARRAY, 0},          {GL_NORMAL_ARRAY, 1},         {GL_VERTEX_ARRAY, 2},
               {GL_POINT_SIZE_ARRAY_OES, 3}, {GL_MATRIX_INDEX_ARRAY_OES, 4}, {GL_WEIGHT_ARRAY_OES, 5},
               {GL_TEXTURE_COORD_ARRAY, 6}};
  // The 14 slots are six fixed arrays followed by eight texture units, slots 6 to 13. Unit 0 is
  // the active one here, which is why the texture coordinate array maps to 6.
  for (const auto& f : fixed) {
    EXPECT_EQ(f.slot, h.GetOGLESAttribNumber(f.array)) << std::hex << f.array;
    EXPECT_EQ(f.array, h.GetOGLESAttribName(f.slot));
  }
  // An enum that names no client array gives a number beyond the 14 slots, so using it as an index
  // is refused by GetVertAttribs.
  EXPECT_EQ(38u, h.GetOGLESAttribNumber(GL_TEXTURE_2D));
  h.m_clientActiveTexture = GL_TEXTURE1;
  // The slot is 6 plus the active unit's distance from GL_TEXTURE0, so unit 1 gives 7. The active
  // unit must therefore be set before the slot is looked up.
  EXPECT_EQ(7u, h.GetOGLESAttribNumber(GL_TEXTURE_COORD_ARRAY));
  h.m_clientActiveTexture = GL_TEXTURE7;
  EXPECT_EQ(13u, h.GetOGLESAttribNumber(GL_TEXTURE_COORD_ARRAY));
  // Slots 6 and 13 name the same enum, so going back from a slot to its array loses the texture
  // unit.
  EXPECT_EQ(static_cast<unsigned>(GL_TEXTURE_COORD_ARRAY), h.GetOGLESAttribName(13));
}

TEST(BufferObjectList, AddReplaceRemoveKeepTheListLinked) {
  CBufferObjectList list;
  const char data[4] = {1, 2, 3, 4};
  list.AddObject(3, 4, data);
  // A size without data gives zeroed bytes, as the check on buffer 8 shows. A size of 0 gives an
  // object whose data is null, which differs from a name that is not in the list, where the object
  // itself is null.
  list.AddObject(8, 2, nullptr);
  list.AddObject(5, 0, data);
  ASSERT_NE(nullptr, list.GetBufferObject(3));
  EXPECT_EQ(0, std::memcmp(list.GetBufferObject(3)->data, data, 4));
  EXPECT_EQ(2u, list.GetBufferObject(8)->size);
  EXPECT_EQ(0, list.GetBufferObject(8)->data[0] | list.GetBufferObject(8)->data[1]);
  EXPECT_EQ(nullptr, list.GetBufferObject(5)->data);
  EXPECT_EQ(nullptr, list.GetBufferObject(4));

  const char more[6] = {9, 9, 9, 9, 9, 9};
  list.AddObject(3, 6, more);  // replaces, stays in place
  EXPECT_EQ(6u, list.GetBufferObject(3)->size);
  EXPECT_EQ(9, list.GetBufferObject(3)->data[5]);
  // Had the object been removed and added again it would be at the tail, and the head would be 8.
  EXPECT_EQ(3u, list.m_head->name);

  list.RemoveObject(5);  // the tail
  EXPECT_EQ(8u, list.m_tail->name);
  list.RemoveObject(3);  // the head
  EXPECT_EQ(8u, list.m_head->name);
  list.RemoveObject(42);  // absent
  list.AddObject(1, 1, data);
  // 8 and 1 are left and must be neighbours: the earlier removals at both ends and the new tail
  // have to leave the links whole.
  EXPECT_EQ(list.m_head->next, list.m_tail);
  EXPECT_EQ(1u, list.m_tail->name);
  list.RemoveObject(8);
  list.RemoveObject(1);
  // Removing the last object must clear both ends, or the next AddObject would link to a freed
  // one.
  EXPECT_EQ(nullptr, list.m_head);
  EXPECT_EQ(nullptr, list.m_tail);
}

// OpenGL ES 1 draws take the client arrays and the buffer copies as arguments, so this fixture
// needs no context. Just the element-array binding is asked of the host table, and the entry is
// put back afterwards.
class Es1Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    Es1Host()->glGetIntegerv = &fakeEs1GetIntegerv;
    g_es1ElementBinding = 0;
  }
  void TearDown() override { Es1Host()->glGetIntegerv = m_saved; }

  // Fills the slot directly, without the entry functions. The slot must be below 14, as the result
  // is not checked for null. A buffer other than 0 makes the array one that is not captured.
  void array(unsigned slot, uint32_t size, uint32_t type, uint32_t stride, const void* p, uint32_t buffer = 0) {
    CVertexAttribsHandler::SAttrib* a = m_handler.GetVertAttribs(slot);
    a->size = size;
    a->type = type;
    a->stride = stride;
    a->pointer = p;
    a->buffer = buffer;
    a->enabled = true;
  }

  std::vector<uint8_t> drawArrays(int first, int count) {
    char** copies = nullptr;
    std::vector<uint8_t> payload = recordOf([&](CTraceBlock& block) {
      EXPECT_TRUE(VertexPointerHelper::RecordArrayData(block, m_handler, &first, &count, 1, copies));
      // One pointer per slot, null where no copy was made. The array itself has to exist here,
      // unlike in the OpenGL ES 2+ fixture, which allows for none.
      m_copies.assign(copies, copies + m_handler.GetMaxVertexAttribs());
    });
    // The handler is passed along because it knows the number of slots; there is no static count
    // as in the OpenGL ES 2+ helper.
    VertexPointerHelper::CleanData(m_handler, copies);
    EXPECT_EQ(nullptr, copies);
    return payload;
  }

  std::vector<uint8_t> drawElements(int count, GLenum type, const void* indices, bool* result) {
    char** copies = nullptr;
    std::vector<uint8_t> payload = recordOf([&](CTraceBlock& block) {
      *result = VertexPointerHelper::RecordIndexedData(block, m_handler, m_buffers, &count, type, &indices, 1, copies);
    });
    VertexPointerHelper::CleanData(m_handler, copies);
    return payload;
  }

  CVertexAttribsHandler m_handler{&fourteen, GL_TEXTURE0};
  CBufferObjectList m_buffers;
  std::vector<char*> m_copies;
  void (*m_saved)(GLenum, GLint*) = Es1Host()->glGetIntegerv;
};

TEST_F(Es1Capture, ArraysAreTakenInSlotOrderPackedWhenInterleaved) {
  // Vertex (slot 2) three floats and colour (slot 0) four bytes interleaved at stride 16;
  // texture coordinates of unit 1 (slot 7) tightly packed with stride 0.
  struct Vertex {
    float xyz[3];
    uint8_t rgba[4];
  } vertices[3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) vertices[i].xyz[k] = static_cast<float>(10 * i + k);
    // Vertex 1 has the colour bytes 40 to 43 and vertex 2 has 80 to 83, so a byte taken from the
    // wrong vertex or from a position shows up.
    for (int k = 0; k < 4; ++k) vertices[i].rgba[k] = static_cast<uint8_t>(40 * i + k);
  }
  const float uv[6] = {0, 0.5f, 1, 0.25f, 0.75f, 1};
  m_handler.m_clientActiveTexture = GL_TEXTURE1;
  // Slot 2 is filled before slot 0 on purpose of order: the record must list the blocks as 0, 2,
  // 7, whatever the order of these calls.
  array(2, 3, GL_FLOAT, sizeof(Vertex), vertices[0].xyz);
  array(0, 4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].rgba);
  array(m_handler.GetOGLESAttribNumber(GL_TEXTURE_COORD_ARRAY), 2, GL_FLOAT, 0, uv);
  array(1, 3, GL_FLOAT, 0, uv, /*buffer=*/4);  // from a buffer object: not captured

  // First 1 and count 2 give three vertices from vertex 0.
  const std::vector<uint8_t> curBytes = drawArrays(1, 2);
  ByteCursor cur(curBytes);
  const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ(0u, blocks[0].index);
  EXPECT_EQ(addressOf(m_copies[0]), blocks[0].address);
  // Vertex 0 is before first: not read, zero in the record.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 40, 41, 42, 43, 80, 81, 82, 83}), blocks[0].bytes);
  EXPECT_EQ(2u, blocks[1].index);
  std::vector<float> xyz;
  for (const Vertex& v : vertices) xyz.insert(xyz.end(), v.xyz, v.xyz + 3);
  EXPECT_EQ(withUnread(xyz.data(), 3, 3, 1), blocks[1].bytes);
  EXPECT_EQ(7u, blocks[2].index);
  // This array is tight, so the application's address is recorded although vertex 0 is zero in the
  // bytes.
  EXPECT_EQ(addressOf(uv), blocks[2].address);
  EXPECT_EQ(withUnread(uv, 2, 3, 1), blocks[2].bytes);
}

TEST_F(Es1Capture, IndicesFromClientMemoryOrTheBufferCopies) {
  float v[8 * 2];
  for (int i = 0; i < 16; ++i) v[i] = static_cast<float>(i);
  array(2, 2, GL_FLOAT, 0, v);
  const uint16_t idx[4] = {3, 7, 1, 0};
  m_buffers.AddObject(9, sizeof idx, reinterpret_cast<const char*>(idx));
  m_buffers.AddObject(10, 0, nullptr);  // bound, never given data

  struct Case {
    GLint binding;
    const void* indices;
    int count;
    bool ok;
    size_t vertices;  // 0: the record ends after the error block
  };
  // Offset 2 into buffer 9 reads indices 7, 1 and 0 and so 8 vertices; offset 4 reads 1 and 0 and
  // so 2. Three indices from offset 4 would end at byte 10 of a copy of 8.
  const Case cases[] = {
      {0, idx, 4, true, 8},
      {9, reinterpret_cast<const void*>(2), 3, true, 8},
      {9, reinterpret_cast<const void*>(4), 2, true, 2},
      {9, reinterpret_cast<const void*>(4), 3, false, 0},  // past the copy's end
      {10, nullptr, 1, false, 0},
      {0, nullptr, 1, false, 0},
  };
  for (const Case& c : cases) {
    g_es1ElementBinding = c.binding;
    // Starts as the opposite of what is expected, so a helper that left it unset would fail the
    // check.
    bool ok = !c.ok;
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> curBytes = drawElements(c.count, GL_UNSIGNED_SHORT, c.indices, &ok);
    ByteCursor cur(curBytes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.ok, ok) << c.binding << "/" << c.count;
    const IndexBlock ib = indexBlock(cur);
    EXPECT_EQ(addressOf(c.indices), ib.indices);
    if (!c.ok) {
      EXPECT_EQ(0u, ib.pointer);
      EXPECT_TRUE(cur.atEnd());
      EXPECT_NE(std::string::npos, out.find("ERROR: gl*Pointer data is inaccessible as we failed to obtain a "
                                            "valid pointer for the indices."));
      // A refused draw ends after its index block, so there is no attribute block to compare.
      continue;
    }
    EXPECT_EQ(c.binding ? 0u : addressOf(c.indices), ib.pointer);
    EXPECT_EQ(c.binding ? 0u : size_t(c.count) * 2, ib.bytes.size());
    const std::vector<AttributeBlock> blocks = attributeBlocks(cur);
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(bytesOf(v, c.vertices * 2), blocks[0].bytes);
  }

  // A bound buffer the list does not know: nothing at all is appended.
  g_es1ElementBinding = 77;
  bool ok = true;
  EXPECT_TRUE(drawElements(1, GL_UNSIGNED_SHORT, nullptr, &ok).empty());
  EXPECT_FALSE(ok);
}

}  // namespace
