// The GL_EXT_robustness and GL_EXT_texture_storage recorders, on Mesa through the extension
// stand-in's host libraries: they count the calls that reach Mesa, advertise
// GL_EXT_texture_storage and GL_EXT_direct_state_access, and withdraw GL_OES_texture_3D.
#include <cstring>
#include <string>
#include <vector>

#include "ExtInProcess.h"

using exttest::address;
using exttest::CContexts;
using exttest::driverCalls;
using exttest::recorded;
using exttest::SCalls;
using glestest::GuardedBytes;
using moxtest::Payload;

namespace {

// Drives the recorders against a live context and compares each captured payload, byte for byte,
// with one assembled by hand in the same field order. The tests share one context set up by
// useContext, so any GL state a test changes has to be put back before it ends. Calls run inside
// recorded(), which hands back the records of the given id, or those of every id for 0, along with
// the text printed meanwhile. Expected pixel and uniform bytes come from what the driver wrote,
// and driverCalls shows whether a core function was reached at all.
[[maybe_unused]] ::testing::Environment* const g_env =
    egltest::MakeEnvironment(MOXFAKE_EXT_EGL, exttest::standInEs2Host());

constexpr uint16_t kResetStatus = 4167;
constexpr uint16_t kReadnPixels = 4168;
constexpr uint16_t kGetnUniformfv = 4169;
constexpr uint16_t kGetnUniformiv = 4170;

// One OpenGL ES 3.2 context, made current after the extension list was edited.
void useContext() {
  // Both statics are initialised on the first call only and in this order, so the edit runs once
  // and later tests reuse the same context. The function has to return void because the ASSERT
  // macros leave it with a plain return.
  static const bool edited = [] {
    auto advertise = egltest::FakeControl<MoxFakeExtNamesFn>(MOXFAKE_EXT, "moxfake_ext_advertise");
    auto withdraw = egltest::FakeControl<MoxFakeExtNamesFn>(MOXFAKE_EXT, "moxfake_ext_withdraw");
    if (!advertise || !withdraw) return false;
    advertise("GL_EXT_texture_storage GL_EXT_direct_state_access");
    withdraw("GL_OES_texture_3D");
    return true;
  }();
  static CContexts contexts(MOXFAKE_EXT_EGL);
  ASSERT_TRUE(edited);
  ASSERT_TRUE(contexts.use(5));
}

// Writable client memory of n bytes ending at an inaccessible page, filled with `fill`.
struct SBuffer {
  explicit SBuffer(size_t n, uint8_t fill) : guard(std::vector<uint8_t>(n, fill)), size(n) {}
  // The guard hands out a const pointer while the recorders under test write into the buffer,
  // hence the cast. bytes() takes a copy, so a test can trim and pad it without touching the
  // application's memory.
  uint8_t* data() const { return const_cast<uint8_t*>(guard.data()); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size); }
  GuardedBytes guard;
  size_t size;
};

TEST(Robustness, ReadPixelsCarriesTheRectangleAtThePackAlignmentCutToBufSize) {
  useContext();
  // A pattern of colours, so that rows differ. OpenGL ES reads Mesa's framebuffers as GL_RGBA
  // only, so rows of 3 pixels (12 bytes) are padded at a pack alignment of 8.
  PPHost()->glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  // The first clear paints the whole framebuffer; the second, cut by the scissor, repaints pixel
  // (1, 1) alone. Row 1 of the rectangle read below therefore differs from row 0 in its middle
  // pixel, which the row comparison depends on.
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  PPHost()->glEnable(GL_SCISSOR_TEST);
  PPHost()->glScissor(1, 1, 1, 1);
  PPHost()->glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  PPHost()->glDisable(GL_SCISSOR_TEST);

  struct SCase {
    GLint alignment;
    size_t bufSize;
    size_t buffer;   // bytes of the application's buffer
    uint32_t error;  // Mesa's answer
    uint32_t n;      // bytes the record carries
    size_t read;     // of which Mesa wrote the first
  };
  // At alignment 8 each 12-byte row takes 16, so two rows make a block of 32, while the last row
  // is written unpadded: 16 + 12 = 28. At alignment 1 both figures are 2 * 12 = 24. In the last
  // case bufSize 16 is below the 28 needed.
  const SCase cases[] = {
      {8, 32, 32, 0, 32, 28},
      {1, 24, 24, 0, 24, 24},
      // One row short: Mesa writes nothing; the block stops at bufSize and holds zeros.
      {8, 16, 32, GL_INVALID_OPERATION, 16, 0},
  };
  for (const SCase& c : cases) {
    PPHost()->glPixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    std::vector<uint8_t> mesa(32, 0);
    // This core read under the same pack alignment is the reference, and its 32 bytes suffice for
    // the largest case.
    PPHost()->glReadPixels(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, mesa.data());
    const SBuffer data(c.buffer, 0xaa);
    const SCalls got = recorded(kReadnPixels, [&] {
      ext::ReadnPixelsEXT(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(c.bufSize), data.data());
    });
    ASSERT_EQ(1u, got.records.size());
    std::vector<uint8_t> block = data.bytes();
    // The first resize drops what lies past the bytes Mesa wrote, the second fills up to the
    // recorded size with zeros. In the first case bytes 28 to 31 become 0, although the
    // application's buffer still holds 0xaa there.
    block.resize(c.read);
    block.resize(c.n, 0);
    if (c.error == 0) {
      // Mesa's pixels, the padding of the first row left as the application had it.
      const size_t stride = c.alignment == 8 ? 16 : 12;
      // Only the 12 pixel bytes of each row are compared, since the padding differs: 0 in the
      // reference, 0xaa in the application's buffer.
      EXPECT_EQ(0, memcmp(mesa.data(), block.data(), 12));
      EXPECT_EQ(0, memcmp(mesa.data() + stride, block.data() + stride, 12));
      EXPECT_NE(0, memcmp(block.data(), block.data() + stride, 12));
    }
    EXPECT_EQ(Payload()
                  .v(c.error).v<int32_t>(0).v<int32_t>(0).v<int32_t>(3).v<int32_t>(2).v<uint32_t>(GL_RGBA)
                  .v<uint32_t>(GL_UNSIGNED_BYTE).v(static_cast<int32_t>(c.bufSize)).v(address(data.data()))
                  .v(c.n).raw(block.data(), c.n)
                  .bytes(),
              got.records[0].payload)
        << c.alignment << " " << c.bufSize;
  }
  // Back to GL's default of 4, as the context outlives this test.
  PPHost()->glPixelStorei(GL_PACK_ALIGNMENT, 4);

  // No bytes for a null pointer, a negative bufSize or a bound pack buffer.
  GLuint buffer = 0;
  PPHost()->glGenBuffers(1, &buffer);
  PPHost()->glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  PPHost()->glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
  // With a pack buffer bound the pointer is a byte offset. The read covers bytes 8 to 31 of the 64
  // allocated, so the driver accepts it.
  const void* offset = reinterpret_cast<void*>(static_cast<uintptr_t>(8));
  uint8_t client[32];
  const SCalls none = recorded(kReadnPixels, [&] {
    ext::ReadnPixelsEXT(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, 32, const_cast<void*>(offset));
    // The buffer has to be unbound first, or it would account for the zero counts of the next two
    // calls as well.
    PPHost()->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Mesa writes through a null pointer, and despite a negative bufSize: these are recorded
    // without the driver.
    auto off = exttest::hostCalling(false);
    ext::ReadnPixelsEXT(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, 32, nullptr);
    ext::ReadnPixelsEXT(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, -1, client);
  });
  PPHost()->glDeleteBuffers(1, &buffer);
  ASSERT_EQ(3u, none.records.size());
  for (const moxtest::TraceRecord& r : none.records) {
    // Error, seven 4-byte arguments, the pointer and the count come to 4 + 28 + 8 + 4 = 44 bytes,
    // so the count is the last field and no pixel bytes follow it.
    ASSERT_EQ(4u + 7 * 4 + 8 + 4, r.payload.size());
    uint32_t count = 1;
    memcpy(&count, r.payload.data() + r.payload.size() - 4, 4);
    EXPECT_EQ(0u, count);
  }
}

// Every uniform feeds gl_Position. One that did not could be dropped by the linker, and its
// location would then be -1.
const char* const kVertex =
    "#version 300 es\nuniform vec3 v3;\nuniform mat4 m4;\nuniform float f;\nuniform ivec2 iv;\n"
    "void main() { gl_Position = m4 * vec4(v3, f) + vec4(iv, 0, 0); }\n";
const char* const kFragment = "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";

TEST(Robustness, UniformQueriesCountTheValuesMesaReturnsByProbingTheCoreQuery) {
  useContext();
  const GLuint program = exttest::linkedProgram({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, false);
  PPHost()->glUseProgram(program);
  const GLint v3 = PPHost()->glGetUniformLocation(program, "v3"), m4 = PPHost()->glGetUniformLocation(program, "m4"),
              f = PPHost()->glGetUniformLocation(program, "f"), iv = PPHost()->glGetUniformLocation(program, "iv");
  // Zeros are mixed into the values: the first matrix element, the middle of v3 and the second of
  // iv. A count that took a zero for an unwritten value would be short, for example 1 instead of 2
  // for iv.
  GLfloat matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<GLfloat>(i) * 0.5f;
  PPHost()->glUniform3f(v3, 1.0f, 0.0f, 1.0f);
  PPHost()->glUniformMatrix4fv(m4, 1, GL_FALSE, matrix);
  PPHost()->glUniform1f(f, 1.0f);
  PPHost()->glUniform2i(iv, 7, 0);

  struct SCase {
    GLint location;
    bool integer;
    uint32_t n;
  };
  // The expected counts are the components of the GLSL types. The largest, a mat4 of 16 floats,
  // needs 64 bytes and fits the 80 bytes of values.
  const SCase cases[] = {{v3, false, 3}, {m4, false, 16}, {f, false, 1}, {iv, true, 2}};
  for (const SCase& c : cases) {
    GLfloat values[20];
    std::fill(values, values + 20, 9.0f);
    const SCalls got = recorded(c.integer ? kGetnUniformiv : kGetnUniformfv, [&] {
      // One array serves the float and the integer query, because the record is compared as raw
      // bytes.
      c.integer ? ext::GetnUniformivEXT(program, c.location, sizeof values, reinterpret_cast<GLint*>(values))
                : ext::GetnUniformfvEXT(program, c.location, sizeof values, values);
    });
    ASSERT_EQ(1u, got.records.size());
    EXPECT_EQ(Payload()
                  .v<uint32_t>(0).v(program).v(c.location).v<int32_t>(sizeof values).v(address(values))
                  .v(c.n).raw(values, 4 * c.n)
                  .bytes(),
              got.records[0].payload)
        << c.location;
  }

  // Rejected (bufSize too small) or made without the driver: count 0 and no probe.
  GLfloat small[2];
  const int probes = driverCalls("glGetUniformfv");
  const SCalls rejected = recorded(kGetnUniformfv, [&] {
    ext::GetnUniformfvEXT(program, v3, sizeof small, small);
    auto off = exttest::hostCalling(false);
    ext::GetnUniformfvEXT(program, v3, sizeof small, small);
  });
  EXPECT_EQ(probes, driverCalls("glGetUniformfv"));
  ASSERT_EQ(2u, rejected.records.size());
  // The first pass checks record 0, which the driver rejected. The second checks record 1, where
  // the same short buffer gives error 0 because no driver was asked.
  for (uint32_t error : {static_cast<uint32_t>(GL_INVALID_OPERATION), 0u}) {
    const size_t i = error ? 0 : 1;
    EXPECT_EQ(Payload().v(error).v(program).v(v3).v<int32_t>(sizeof small).v(address(small)).v<uint32_t>(0).bytes(),
              rejected.records[i].payload);
  }
  PPHost()->glUseProgram(0);
  PPHost()->glDeleteProgram(program);
}

TEST(Robustness, ResetStatusIsMesasAndRecorded) {
  useContext();
  // Starts at 1 so that the 0 of GL_NO_ERROR can only come from the call.
  GLenum status = 1;
  const SCalls got = recorded(kResetStatus, [&] { status = ext::GetGraphicsResetStatusEXT(); });
  ASSERT_EQ(1u, got.records.size());
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), status);
  EXPECT_EQ(Payload().v<uint32_t>(0).v(status).bytes(), got.records[0].payload);
}

TEST(TextureStorage, RowsRecordWhatTheDriverTookAndRefuseWithoutEveryExtension) {
  useContext();
  GLuint texture = 0;
  PPHost()->glGenTextures(1, &texture);
  PPHost()->glBindTexture(GL_TEXTURE_2D, texture);
  // Two levels of an 8 x 4 texture are 8 x 4 and 4 x 2. The core queries below confirm that the
  // driver really allocated them and made the texture immutable.
  const SCalls storage2D = recorded(4172, [&] { ext::TexStorage2DEXT(GL_TEXTURE_2D, 2, GL_RGBA8, 8, 4); });
  ASSERT_EQ(1u, storage2D.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_2D).v<int32_t>(2).v<uint32_t>(GL_RGBA8).v<int32_t>(8)
                .v<int32_t>(4).bytes(),
            storage2D.records[0].payload);
  GLint immutable = 0, levels = 0;
  PPHost()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
  PPHost()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
  EXPECT_EQ(1, immutable);
  EXPECT_EQ(2, levels);

  // GL_OES_texture_3D withdrawn: refused with every extension of the row named, nothing recorded.
  const int calls3D = driverCalls("glTexStorage3D");
  const SCalls refused = recorded(0, [&] {
    ext::TexStorage3DEXT(GL_TEXTURE_3D, 1, GL_RGBA8, 2, 2, 2);
    ext::TextureStorage3DEXT(texture, GL_TEXTURE_3D, 1, GL_RGBA8, 2, 2, 2);
  });
  EXPECT_EQ(0u, refused.records.size());
  EXPECT_EQ(calls3D, driverCalls("glTexStorage3D"));
  // The message lists the whole requirement of the row, including extensions that are advertised,
  // and not just the withdrawn one.
  EXPECT_EQ(
      "Unable to record glTexStorage3DEXT as extension GL_EXT_texture_storage or GL_OES_texture_3D is unsupported by "
      "the current context\n"
      "Unable to record glTextureStorage3DEXT as extension GL_EXT_texture_storage or GL_EXT_direct_state_access or "
      "GL_OES_texture_3D is unsupported by the current context\n",
      refused.printed);

  // Without the driver no flag is tested; the direct-state-access forms reach the stand-in.
  const SCalls recordedAll = recorded(0, [&] {
    // These two run with the driver and pass the extension check, since neither form needs
    // GL_OES_texture_3D.
    ext::TextureStorage2DEXT(texture, GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    ext::TexStorage1DEXT(GL_TEXTURE_2D, 1, GL_RGBA8, 4);
    auto off = exttest::hostCalling(false);
    ext::TexStorage3DEXT(GL_TEXTURE_3D, 1, GL_RGBA8, 2, 2, 2);
    ext::TextureStorage1DEXT(texture, GL_TEXTURE_2D, 1, GL_RGBA8, 4);
    ext::TextureStorage3DEXT(texture, GL_TEXTURE_3D, 1, GL_RGBA8, 2, 2, 2);
  });
  // Nothing is printed even though the two 3D calls refused above are repeated here.
  EXPECT_EQ("", recordedAll.printed);
  std::vector<uint16_t> ids;
  for (const auto& r : recordedAll.records) ids.push_back(r.id);
  // Records come back in call order, not in id order, so index 4 below is the last call,
  // TextureStorage3DEXT.
  EXPECT_EQ((std::vector<uint16_t>{4175, 4171, 4173, 4174, 4176}), ids);
  ASSERT_EQ(5u, recordedAll.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v(texture).v<uint32_t>(GL_TEXTURE_3D).v<int32_t>(1).v<uint32_t>(GL_RGBA8)
                .v<int32_t>(2).v<int32_t>(2).v<int32_t>(2).bytes(),
            recordedAll.records[4].payload);
  EXPECT_EQ(calls3D, driverCalls("glTexStorage3D"));
  PPHost()->glDeleteTextures(1, &texture);
}

}  // namespace
