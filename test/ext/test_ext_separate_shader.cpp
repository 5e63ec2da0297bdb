// The GL_EXT_separate_shader_objects program and pipeline recorders on Mesa.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ExtInProcess.h"

using exttest::address;
using exttest::CContexts;
using exttest::recorded;
using exttest::SCalls;
using moxtest::ByteCursor;
using moxtest::Payload;

namespace {

// Checks what the program and pipeline recorders write, in OpenGL ES contexts chosen by API
// number. A program-creation payload is verified in two halves: headOf rebuilds the part fixed by
// the arguments, then readProgramInfo decodes the remainder, which is held against
// mesaProgramInfo's answers from the driver. The pipeline tests rebuild whole payloads instead,
// pointers included, so they must pass the same arrays to the call and to the expectation. Each
// test makes its context current before any GL call, and recorded() filters by record id, so
// helper calls inside a lambda don't disturb the counts.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

// Built when the first test asks for it and not during static initialisation, then kept for all
// later tests.
CContexts& contexts() {
  static CContexts c(MOXFAKE_EGL_MESA);
  return c;
}

constexpr uint16_t kCreateShaderProgram = 4206;

// The program-information block: link status, info log, then names of the attributes, uniforms
// and uniform blocks.
struct SProgramInfo {
  // Names are kept in sets, so the order in which the recorder and the driver list them doesn't
  // matter. The flag ok is set by readProgramInfo alone; it stays false in a description taken
  // from the driver.
  uint32_t status = 0;
  uint64_t logPointer = 0;
  std::string log;
  std::set<std::string> attributes, uniforms, blocks;
  bool ok = false;
};

// Reads an 8-byte pointer, which is dropped, then a 32-bit length and that many characters without
// a terminator. The name "position" takes 8 + 4 + 8 = 20 bytes.
std::string text(ByteCursor& c) {
  c.u64();
  std::vector<uint8_t> bytes;
  c.bytes(c.u32(), bytes);
  return std::string(bytes.begin(), bytes.end());
}
// Steps over a pointer, a count and that many 4-byte integers. The count is widened before the
// multiplication, since 0x40000000 * 4 would wrap to 0 in 32 bits.
void skipInts(ByteCursor& c) {
  c.u64();
  c.skip(4 * static_cast<size_t>(c.u32()));
}

// Consumes the block strictly in the order it was written, so even fields no test looks at have to
// be read or skipped to keep the cursor aligned.
SProgramInfo readProgramInfo(ByteCursor& c) {
  SProgramInfo info;
  info.status = c.u32();
  info.logPointer = c.u64();
  std::vector<uint8_t> log;
  c.bytes(c.u32(), log);
  info.log.assign(log.begin(), log.end());
  // Attributes and uniforms share one entry layout: a name, an integer array and one more 32-bit
  // value. Testing c.ok() in the loop ends it early when a wrong count runs past the payload.
  for (std::set<std::string>* names : {&info.attributes, &info.uniforms}) {
    for (uint32_t n = c.u32(), i = 0; i < n && c.ok(); ++i) {
      names->insert(text(c));
      skipInts(c);
      c.u32();
    }
  }
  // A uniform block entry is longer: the name, two 32-bit values, five integer arrays and two more
  // values.
  for (uint32_t n = c.u32(), i = 0; i < n && c.ok(); ++i) {
    info.blocks.insert(text(c));
    c.u32();
    c.u32();
    for (int k = 0; k < 5; ++k) skipInts(c);
    c.u32();
    c.u32();
  }
  // Requiring the end of the payload as well catches a layout that has grown, which would
  // otherwise decode without a failed read.
  info.ok = c.ok() && c.atEnd();
  return info;
}

// What Mesa answers to the core queries about the program.
SProgramInfo mesaProgramInfo(GLuint program, bool withBlocks) {
  SProgramInfo info;
  GLint status = 0, n = 0;
  PPHost()->glGetProgramiv(program, GL_LINK_STATUS, &status);
  info.status = static_cast<uint32_t>(status);
  char name[256];
  GLint size = 0;
  GLenum type = 0;
  PPHost()->glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &n);
  for (GLint i = 0; i < n; ++i) {
    PPHost()->glGetActiveAttrib(program, i, sizeof name, nullptr, &size, &type, name);
    info.attributes.insert(name);
  }
  PPHost()->glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &n);
  for (GLint i = 0; i < n; ++i) {
    PPHost()->glGetActiveUniform(program, i, sizeof name, nullptr, &size, &type, name);
    info.uniforms.insert(name);
  }
  PPHost()->glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &n);
  // With withBlocks false the body never runs, whatever n holds; an OpenGL ES 2 context has no
  // uniform blocks to name.
  for (GLint i = 0; withBlocks && i < n; ++i) {
    PPHost()->glGetActiveUniformBlockName(program, i, sizeof name, nullptr, name);
    info.blocks.insert(name);
  }
  return info;
}

// The two strings form one shader only when joined: the version line and the declarations are in
// the first, main in the second. Dropping either would make the compilation fail.
const char* const kSources[2] = {
    "#version 300 es\nuniform Offsets { vec4 offset; };\nin vec4 position;\n",
    "uniform float scale;\nvoid main() { gl_Position = position * scale + offset; }\n"};

// The record up to the program information, as the call wrote it.
Payload headOf(uint32_t error, GLuint result, GLenum type, GLsizei count, const char* const* strings) {
  Payload p = Payload().v(error).v(result).v(type).v<int32_t>(count).v(address(strings));
  p.v<uint32_t>(count > 0 && strings ? count : 0);
  for (GLsizei i = 0; strings && i < count; ++i)
    p.v(address(strings[i])).v(static_cast<uint32_t>(strlen(strings[i]))).text(strings[i]);
  return p;
}

const char* const kVertex = "#version 320 es\nvoid main() { gl_Position = vec4(0.0); }\n";
const char* const kFragment = "#version 320 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
const char* const kGeometry = "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                              "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";

// The parameter is the API number to make current; the second assertion makes sure the context
// obtained really is of that version.
class SeparateShaders : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(contexts().use(GetParam()));
    ASSERT_EQ(GetParam(), CContexts::currentApi());
  }
};

TEST_P(SeparateShaders, ANewProgramCarriesItsSourcesAndMesasDescriptionOfIt) {
  GLuint program = 0;
  const SCalls got = recorded(kCreateShaderProgram, [&] {
    program = ext::CreateShaderProgramvEXT(GL_VERTEX_SHADER, 2, const_cast<const GLchar**>(kSources));
  });
  ASSERT_NE(0u, program);
  ASSERT_EQ(1u, got.records.size());
  const std::vector<uint8_t> head = headOf(0, program, GL_VERTEX_SHADER, 2, kSources).bytes();
  const std::vector<uint8_t>& payload = got.records[0].payload;
  // The size is checked first because the slice below would otherwise run past the end of the
  // payload.
  ASSERT_GE(payload.size(), head.size());
  EXPECT_EQ(head, std::vector<uint8_t>(payload.begin(), payload.begin() + head.size()));
  ByteCursor rest(payload.data() + head.size(), payload.size() - head.size());
  const SProgramInfo recordedInfo = readProgramInfo(rest);
  ASSERT_TRUE(recordedInfo.ok);
  // Uniform blocks belong to the description from OpenGL ES 3.0 on only.
  const SProgramInfo mesa = mesaProgramInfo(program, GetParam() >= 3);
  EXPECT_EQ(1u, mesa.status);
  EXPECT_EQ(mesa.status, recordedInfo.status);
  EXPECT_EQ(mesa.attributes, recordedInfo.attributes);
  EXPECT_EQ(mesa.uniforms, recordedInfo.uniforms);
  EXPECT_EQ(mesa.blocks, recordedInfo.blocks);
  EXPECT_EQ(std::set<std::string>{"position"}, recordedInfo.attributes);
  EXPECT_EQ(GetParam() >= 3 ? std::set<std::string>{"Offsets"} : std::set<std::string>{}, recordedInfo.blocks);
  PPHost()->glDeleteProgram(program);
}

TEST_P(SeparateShaders, WithoutTheDriverOrWhenItRefusesOnlyTheLinkStatusDescribesTheProgram) {
  // Both start at 1, so the zeros expected later have to come from the calls.
  GLuint skipped = 1, refused = 1;
  const SCalls got = recorded(kCreateShaderProgram, [&] {
    {
      // The inner braces end the driver-off state, as the next call must reach Mesa to be refused.
      auto off = exttest::hostCalling(false);
      skipped = ext::CreateShaderProgramvEXT(GL_VERTEX_SHADER, 2, const_cast<const GLchar**>(kSources));
    }
    refused = ext::CreateShaderProgramvEXT(GL_FLOAT, 0, nullptr);
  });
  // The recorder took the call's own error; it left the driver none of its own making.
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), PPHost()->glGetError());
  // Empties the error queue, so that an error left behind when the check above fails doesn't spill
  // into a later test.
  while (PPHost()->glGetError() != GL_NO_ERROR) {
  }
  EXPECT_EQ(0u, skipped);
  EXPECT_EQ(0u, refused);
  ASSERT_EQ(2u, got.records.size());
  // Status 1, a null log and three empty lists.
  const auto statusOnly = [](Payload p) {
    return p.v<uint32_t>(1).v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(0).v<uint32_t>(0).v<uint32_t>(0).bytes();
  };
  EXPECT_EQ(statusOnly(headOf(0, 0, GL_VERTEX_SHADER, 2, kSources)), got.records[0].payload);
  EXPECT_EQ(statusOnly(headOf(GL_INVALID_ENUM, 0, GL_FLOAT, 0, nullptr)), got.records[1].payload);
}

TEST_P(SeparateShaders, PipelineNameBlocksAreWrittenWithoutRecordDataAndQueriesOnlyAfterSuccess) {
  GLuint names[3] = {0, 0, 0};
  const SCalls gen = recorded(4209, [&] {
    auto off = exttest::recordData(false);
    ext::GenProgramPipelinesEXT(3, names);
  });
  ASSERT_EQ(1u, gen.records.size());
  // Error, count, pointer and block count take 20 bytes and the three names 12, so the names are
  // present although data recording is off.
  EXPECT_EQ(32u, gen.records[0].payload.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<int32_t>(3).v(address(names)).v<uint32_t>(3).raw(names, 12).bytes(),
            gen.records[0].payload);
  EXPECT_NE(0u, names[0]);

  GLuint program = PPHost()->glCreateShaderProgramv(GL_VERTEX_SHADER, 2, kSources);
  GLint value = -1;
  const SCalls queries = recorded(4212, [&] {
    // Binding turns the generated name into a pipeline object, which the IsProgramPipelineEXT
    // check further down relies on. Only the two queries carry the id filtered for here.
    ext::BindProgramPipelineEXT(names[0]);
    ext::UseProgramStagesEXT(names[0], GL_VERTEX_SHADER_BIT_EXT, program);
    ext::GetProgramPipelineivEXT(names[0], GL_VERTEX_SHADER, &value);
    // An unknown parameter name makes Mesa answer GL_INVALID_ENUM and leave value alone, so it
    // still holds the program from the query before.
    ext::GetProgramPipelineivEXT(names[0], 0x1234, &value);
  });
  ASSERT_EQ(2u, queries.records.size());
  EXPECT_EQ(static_cast<GLint>(program), value);
  const Payload head = Payload().v<uint32_t>(0).v(names[0]);
  EXPECT_EQ(Payload(head).v<uint32_t>(GL_VERTEX_SHADER).v(address(&value)).v<uint32_t>(1).v<int32_t>(value).bytes(),
            queries.records[0].payload);
  EXPECT_EQ(Payload().v<uint32_t>(GL_INVALID_ENUM).v(names[0]).v<uint32_t>(0x1234).v(address(&value)).v<uint32_t>(0).bytes(),
            queries.records[1].payload);

  // Relinking a stage program as not separable leaves the pipeline's stages in place.
  const GLuint relinked = exttest::linkedProgram({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, true);
  const SCalls parameter =
      recorded(4211, [&] { ext::ProgramParameteriEXT(relinked, GL_PROGRAM_SEPARABLE_EXT, GL_FALSE); });
  ASSERT_EQ(1u, parameter.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v(relinked).v<uint32_t>(GL_PROGRAM_SEPARABLE_EXT).v<int32_t>(0).bytes(),
            parameter.records[0].payload);
  PPHost()->glDeleteProgram(relinked);

  // The filter keeps the two deletions and passes over the query and the unbinding.
  const SCalls rest = recorded(4208, [&] {
    EXPECT_TRUE(ext::IsProgramPipelineEXT(names[0]));
    ext::BindProgramPipelineEXT(0);
    {
      // Mesa reads through a null list: the call is recorded without the driver.
      auto off = exttest::hostCalling(false);
      ext::DeleteProgramPipelinesEXT(2, nullptr);
    }
    ext::DeleteProgramPipelinesEXT(3, names);
  });
  ASSERT_EQ(2u, rest.records.size());
  // The count argument stays 2 as passed, while the block count is 0 because there is no list to
  // read.
  EXPECT_EQ(Payload().v<uint32_t>(0).v<int32_t>(2).v<uint64_t>(0).v<uint32_t>(0).bytes(), rest.records[0].payload);
  EXPECT_EQ(Payload().v<uint32_t>(0).v<int32_t>(3).v(address(names)).v<uint32_t>(3).raw(names, 12).bytes(),
            rest.records[1].payload);
  // Asked of the driver directly, this shows that the deletion was carried out and not merely
  // recorded.
  EXPECT_FALSE(PPHost()->glIsProgramPipeline(names[0]));
  PPHost()->glDeleteProgram(program);
}

// Geometry stages exist from OpenGL ES 3.2 on.
TEST(SeparateShaderPipelines, TheInfoLogIsRecordedWithinBufSizeAndOnlyAfterASuccessfulCall) {
  ASSERT_TRUE(contexts().use(5));
  GLuint pipeline = 0;
  PPHost()->glGenProgramPipelines(1, &pipeline);

  // One program for the vertex and fragment stages with another's geometry stage between them
  // does not validate: Mesa has a log, recorded within bufSize.
  const GLuint outer = exttest::linkedProgram({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, true);
  const GLuint geometry = exttest::linkedProgram({{GL_GEOMETRY_SHADER, kGeometry}}, true);
  PPHost()->glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, outer);
  PPHost()->glUseProgramStages(pipeline, GL_GEOMETRY_SHADER_BIT, geometry);
  // Validation has to come before the log is asked for, since it is what produces the log.
  ext::ValidateProgramPipelineEXT(pipeline);
  GLint fullLength = 0;
  PPHost()->glGetProgramPipelineiv(pipeline, GL_INFO_LOG_LENGTH, &fullLength);
  // The length includes the terminator, so there are at least 9 characters of text. A buffer of 8
  // holds 7 of them plus the terminator, which means the log is really cut.
  ASSERT_GT(fullLength, 9);
  char log[8];
  GLsizei length = -1;
  const SCalls infoLog = recorded(4233, [&] {
    ext::GetProgramPipelineInfoLogEXT(pipeline, 8, &length, log);
    // Without a length pointer the recorder still has to find the 7 characters of text. The record
    // then holds a null pointer with no length value after it.
    ext::GetProgramPipelineInfoLogEXT(pipeline, 8, nullptr, log);
    // The rejected call leaves length at the 7 set by the first call, and that is the value its
    // record shows.
    ext::GetProgramPipelineInfoLogEXT(pipeline, -1, &length, log);
  });
  ASSERT_EQ(3u, infoLog.records.size());
  EXPECT_EQ(7, length);
  const std::string first(log, 7);
  EXPECT_EQ(Payload().v<uint32_t>(0).v(pipeline).v<int32_t>(8).v(address(&length)).v<int32_t>(7).v(address(log))
                .v<uint32_t>(7).text(first).bytes(),
            infoLog.records[0].payload);
  EXPECT_EQ(Payload().v<uint32_t>(0).v(pipeline).v<int32_t>(8).v<uint64_t>(0).v(address(log)).v<uint32_t>(7).text(first)
                .bytes(),
            infoLog.records[1].payload);
  // Rejected: the length block stays, the text is a null one.
  EXPECT_EQ(Payload().v<uint32_t>(GL_INVALID_VALUE).v(pipeline).v<int32_t>(-1).v(address(&length)).v<int32_t>(7)
                .v<uint64_t>(0).v<uint32_t>(0).bytes(),
            infoLog.records[2].payload);

  PPHost()->glDeleteProgramPipelines(1, &pipeline);
  PPHost()->glDeleteProgram(outer);
  PPHost()->glDeleteProgram(geometry);
}

// Runs each parameterised test in an OpenGL ES 3.2 and a 2.0 context, covering both sides of the
// uniform block rule. The suffix must be unique and alphanumeric for GoogleTest, as in Api5.
INSTANTIATE_TEST_SUITE_P(Apis, SeparateShaders, ::testing::Values(5u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Api" + std::to_string(info.param);
                         });

}  // namespace
