// The GL_OES_get_program_binary recorders on Mesa, in an OpenGL ES 3.2 context.
#include <cstring>
#include <vector>

#include "ExtInProcess.h"

using exttest::address;
using exttest::CContexts;
using exttest::recorded;
using exttest::SCalls;
using moxtest::Payload;

namespace {

// Compares what the program-binary getter and loader record with a real binary that Mesa produced
// for a small linked program. The fixture links that program and asks the host for its binary
// length; the getter test then reads the binary through ext::, and the loader test feeds it to two
// fresh programs. Calls through PPHost() do the setup and the queries, while the ext:: calls
// inside recorded are the ones whose payloads are compared.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

constexpr uint16_t kGet = 4126;
constexpr uint16_t kLoad = 4127;

const char* const kVertex = "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
const char* const kFragment = "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";

class ProgramBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    static CContexts contexts(MOXFAKE_EGL_MESA);
    ASSERT_TRUE(contexts.use(5));
    GLint formats = 0;
    PPHost()->glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &formats);
    ASSERT_EQ(1, formats);
    m_program = exttest::linkedProgram({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, false);
    PPHost()->glGetProgramiv(m_program, GL_PROGRAM_BINARY_LENGTH_OES, &m_length);
    // More than 16 bytes makes the getter test's 4-byte buffer surely too small; the upper bound
    // keeps the vectors sized from this length under about a megabyte.
    ASSERT_GT(m_length, 16);
    ASSERT_LT(m_length, 1 << 20);
  }
  // GoogleTest runs this even after a failed assertion in SetUp; m_program may then still be 0,
  // which glDeleteProgram ignores.
  void TearDown() override { PPHost()->glDeleteProgram(m_program); }
  static GLint linkStatus(GLuint program) {
    // -1 is neither link result, so a query that wrote nothing shows up as such.
    GLint status = -1;
    PPHost()->glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
  }

  GLuint m_program = 0;
  GLint m_length = 0;
};

TEST_F(ProgramBinary, TheGetterCapturesWhatMesaWroteEvenWithoutALengthPointerAndNothingWhenRejected) {
  // The 64 spare bytes make the buffer larger than the binary, so a record that copied the buffer
  // size instead of the written length would not match.
  std::vector<uint8_t> binary(static_cast<size_t>(m_length) + 64, 0xee);
  GLenum format = 0;
  GLsizei length = -1;
  const GLsizei big = static_cast<GLsizei>(binary.size());
  const SCalls got = recorded(kGet, [&] {
    ext::GetProgramBinaryOES(m_program, big, nullptr, &format, binary.data());
    ext::GetProgramBinaryOES(m_program, 4, &length, &format, binary.data());
    auto off = exttest::recordData(false);
    ext::GetProgramBinaryOES(m_program, big, &length, &format, binary.data());
  });
  ASSERT_EQ(3u, got.records.size());
  EXPECT_EQ(m_length, length);  // the last call's, through the recorder's own variable
  // The buffer is read here after the last call, so the comparison also relies on Mesa writing the
  // same bytes in the first and third calls.
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v(m_program).v(big).v<uint64_t>(0).v<uint32_t>(0)
                .v(address(&format)).v<uint32_t>(1).v(format)
                .v(address(binary.data())).v<uint32_t>(m_length).raw(binary.data(), m_length)
                .bytes(),
            got.records[0].payload);
  // Too small a buffer: Mesa's error, zero counts.
  EXPECT_EQ(Payload()
                .v<uint32_t>(GL_INVALID_OPERATION).v(m_program).v<int32_t>(4)
                .v(address(&length)).v<uint32_t>(0).v(address(&format)).v<uint32_t>(0)
                .v(address(binary.data())).v<uint32_t>(0)
                .bytes(),
            got.records[1].payload);
  // With data off the payload stops after the three pointers, with no counts between them.
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v(m_program).v(big).v(address(&length)).v(address(&format)).v(address(binary.data()))
                .bytes(),
            got.records[2].payload);

  // The rejected call left the application's length at 0.
  length = -1;
  ext::GetProgramBinaryOES(m_program, 4, &length, &format, binary.data());
  EXPECT_EQ(0, length);
}

TEST_F(ProgramBinary, TheLoaderHandsMesaLengthZeroUnderDisableBinariesWhileTheRecordKeepsTheCall) {
  std::vector<uint8_t> binary(static_cast<size_t>(m_length));
  GLenum format = 0;
  PPHost()->glGetProgramBinary(m_program, m_length, nullptr, &format, binary.data());
  const GLuint disabled = PPHost()->glCreateProgram(), enabled = PPHost()->glCreateProgram();
  GLint statusDisabled = -1, statusEnabled = -1;
  const SCalls got = recorded(kLoad, [&] {
    {
      // The inner scope ends the disabled setting before the second program is loaded.
      auto on = exttest::disableBinaries(true);
      ext::ProgramBinaryOES(disabled, format, binary.data(), m_length);
      statusDisabled = linkStatus(disabled);
      ext::ProgramBinaryOES(disabled, format, binary.data(), -1);
    }
    auto off = exttest::disableBinaries(false);
    ext::ProgramBinaryOES(enabled, format, binary.data(), m_length);
    // The status is read before the next load, because loading zero bytes would turn it to 0, as
    // it did for the other program.
    statusEnabled = linkStatus(enabled);
    ext::ProgramBinaryOES(enabled, format, nullptr, 0);
  });
  ASSERT_EQ(4u, got.records.size());
  // Mesa got no bytes, then the negative length, which it reports, then the whole binary.
  EXPECT_EQ(0, statusDisabled);
  EXPECT_EQ(1, statusEnabled);
  const auto expected = [&](uint32_t error, GLuint program, const void* bytes, GLint length) {
    Payload p = Payload().v(error).v(program).v(format).v(address(bytes));
    // For length -1 the byte count is 0, yet the trailing length field still holds -1.
    const uint32_t n = bytes && length > 0 ? static_cast<uint32_t>(length) : 0;
    return p.v(n).raw(bytes, n).v(length).bytes();
  };
  EXPECT_EQ(expected(0, disabled, binary.data(), m_length), got.records[0].payload);
  EXPECT_EQ(expected(GL_INVALID_VALUE, disabled, binary.data(), -1), got.records[1].payload);
  EXPECT_EQ(expected(0, enabled, binary.data(), m_length), got.records[2].payload);
  EXPECT_EQ(expected(0, enabled, nullptr, 0), got.records[3].payload);
  PPHost()->glDeleteProgram(disabled);
  PPHost()->glDeleteProgram(enabled);

}

}  // namespace
