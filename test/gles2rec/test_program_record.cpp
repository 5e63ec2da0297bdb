// The OpenGL ES 2 shader, program and uniform recorders and the OpenGL ES 3.0 uniform setters and
// program and state queries, driven through the library's egl:: and gles:: entry functions
// against Mesa in a child process: the exact bytes of their records, the program information of
// a link set beside Mesa's own answers, the answers the application gets, and the tracker.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Es2ProbeRun.h"
#include "TraceReader.h"

using moxtest::ByteCursor;
using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::runEs2Probe;
using moxtest::TraceRecord;

namespace {

enum : uint16_t {
  kAttachShader = 2002,
  kBindAttribLocation = 2003,
  kCompileShader = 2021,
  kCreateProgram = 2026,
  kCreateShader = 2027,
  kDeleteProgram = 2032,
  kDeleteShader = 2034,
  kDetachShader = 2035,
  kGetAttribLocation = 2058,
  kGetUniformLocation = 2077,
  kLinkProgram = 2090,
  kShaderSource = 2099,
  kUseProgram = 2131,
  kUniform1f = 2112,
  kUniform1fv = 2113,
  kUniform4f = 2124,
  kUniform4fv = 2125,
  kUniformMatrix3x2fv = 5161,
  kUniform1ui = 5191,
  kUniform2ui = 5192,
  kGetUniformuiv = 5189,
  kGetFragDataLocation = 5190,
  kGetStringi = 5203,
  kGetUniformIndices = 5205,
  kGetActiveUniformsiv = 5206,
  kGetActiveUniformBlockiv = 5208,
  kGetActiveUniformBlockName = 5209,
  kGetProgramBinary = 5239,
  kProgramBinary = 5240,
  kProgramParameteri = 5241,
  kGetIntegeri_v = 5175,
  kGetInteger64v = 5218,
  kGetBooleanv = 2059,
  kGetFloatv = 2062,
  kGetIntegerv = 2064,
  kGetInteger64i_v = 5220,
  kGetInternalformativ = 5246,
};

uint32_t u32Of(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

// The words of a printed line.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A string record: u64 pointer, u32 length, the bytes.
std::string readString(ByteCursor& c) {
  const uint64_t p = c.u64();
  std::vector<uint8_t> bytes;
  c.bytes(c.u32(), bytes);
  return p ? text(bytes) : "(null)";
}

// A data reference of 32-bit values.
std::vector<int32_t> readInts(ByteCursor& c) {
  c.u64();
  const uint32_t n = c.u32();
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < n && c.ok(); ++i) values.push_back(static_cast<int32_t>(c.u32()));
  return values;
}

// ---------------------------------------------------------------------------------------------
// Shaders and programs

// The sources of the probe's shaders, string by string.
const char kVsPart0[] = "attribute vec4 position;\n";
const char kVsPart1[] = "void main() { gl_Position = position; }\n";
const char kFsHead[] = "precision mediump float;\n";
const char kFsBody[] = "void main() { gl_FragColor = vec4(1.0); }\n";
const char kFsTail[] = "// tail";

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n') c = '|';
  return s;
}

TEST(Es2ProgramRecorders, ShaderRecordsCarrySourcesStatusAndLog) {
  ProbeRun run = runEs2Probe("program");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  // Called as the snapshot writer calls it: no driver call, the trailing name recorded and returned.
  EXPECT_EQ(run.app["snapshot-create"], "7 driver-calls 0");
  const auto creates = run.records(kCreateShader);
  ASSERT_GE(creates.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(7u).v(0x8B30u).matches(creates[0]));
  const uint32_t vs = static_cast<uint32_t>(run.appNumber("vs"));
  const uint32_t fs = static_cast<uint32_t>(run.appNumber("fs"));
  EXPECT_TRUE(Payload().v(0u).v(vs).v(0x8B31u).matches(creates[1]));
  EXPECT_TRUE(Payload().v(0u).v(fs).v(0x8B30u).matches(creates[2]));

  const auto sources = run.records(kShaderSource);
  ASSERT_EQ(sources.size(), 4u);  // the last one is the broken shader's
  // No length array: every string to its terminator, an empty length reference.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(vs)
                  .v(2)
                  .v<uint64_t>(run.appNumber("vs", 2))
                  .v(2u)
                  .v<uint64_t>(run.appNumber("vs", 3))
                  .v(uint32_t(strlen(kVsPart0)))
                  .text(kVsPart0)
                  .v<uint64_t>(run.appNumber("vs", 4))
                  .v(uint32_t(strlen(kVsPart1)))
                  .text(kVsPart1)
                  .v<uint64_t>(0)
                  .v(0u)
                  .matches(sources[0]));
  // Mixed lengths: the counted pieces have no terminator; the lengths go out as they were given.
  const int32_t lengths[3] = {int32_t(strlen(kFsHead)), -1, int32_t(strlen(kFsTail))};
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(fs)
                  .v(3)
                  .v<uint64_t>(run.appNumber("fs", 2))
                  .v(3u)
                  .anyPointer()
                  .v(uint32_t(lengths[0]))
                  .text(kFsHead)
                  .anyPointer()
                  .v(uint32_t(strlen(kFsBody)))
                  .text(kFsBody)
                  .anyPointer()
                  .v(uint32_t(lengths[2]))
                  .text(kFsTail)
                  .v<uint64_t>(run.appNumber("fs", 4))
                  .v(3u)
                  .raw(lengths, sizeof lengths)
                  .matches(sources[1]));
  // A negative count reads nothing.
  EXPECT_EQ(run.app["error-after-negative-source-count"], "0x501");
  EXPECT_TRUE(Payload()
                  .v(0x0501u)
                  .v(fs)
                  .v(-2)
                  .v<uint64_t>(run.appNumber("fs", 2))
                  .v(0u)
                  .v<uint64_t>(run.appNumber("fs", 4))
                  .v(0u)
                  .matches(sources[2]));

  // Compiled: status 1 and no log; broken: status 0 and Mesa's own log.
  const auto compiles = run.records(kCompileShader);
  ASSERT_EQ(compiles.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(vs).v(1).v<uint64_t>(0).v(0u).matches(compiles[0]));
  ByteCursor broken(compiles[2]->payload);
  EXPECT_EQ(broken.u32(), 0u);
  broken.u32();
  EXPECT_EQ(broken.u32(), 0u);
  const std::string log = readString(broken);
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(oneLine(log), run.app["mesa-broken-log"]);
  EXPECT_TRUE(broken.atEnd());
}

TEST(Es2ProgramRecorders, ProgramRecordsCarryTheirArgumentsAndNames) {
  ProbeRun run = runEs2Probe("program");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t vs = static_cast<uint32_t>(run.appNumber("vs"));
  const uint32_t fs = static_cast<uint32_t>(run.appNumber("fs"));
  const uint32_t program = static_cast<uint32_t>(run.appNumber("program"));

  EXPECT_TRUE(Payload().v(0u).v(program).matches(nth(run.records(kCreateProgram), 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(vs).matches(nth(run.records(kAttachShader), 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(fs).matches(nth(run.records(kAttachShader), 1)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(3u).anyPointer().v(8u).text("position").matches(
      nth(run.records(kBindAttribLocation), 0)));
  EXPECT_EQ(run.app["program"], std::to_string(program) + " position 3");
  EXPECT_TRUE(Payload().v(0u).v(3).v(program).anyPointer().v(8u).text("position").matches(
      nth(run.records(kGetAttribLocation), 0)));
  EXPECT_EQ(run.app["missing-uniform"], "-1");
  EXPECT_TRUE(Payload().v(0u).v(-1).v(program).anyPointer().v(7u).text("nothing").matches(
      nth(run.records(kGetUniformLocation), 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).matches(nth(run.records(kUseProgram), 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(vs).matches(nth(run.records(kDetachShader), 0)));
  EXPECT_TRUE(Payload().v(0u).v(vs).matches(nth(run.records(kDeleteShader), 0)));
  EXPECT_EQ(run.app["error-after-delete-no-program"], "0x501");
  EXPECT_TRUE(Payload().v(0x0501u).v(0x7777u).matches(nth(run.records(kDeleteProgram), 0)));
}

TEST(Es2ProgramRecorders, WithoutRecordDataNamesArePointersButSourcesAndLogsStay) {
  ProbeRun run = runEs2Probe("program", R"("RecordData": false)");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("program"));
  EXPECT_TRUE(Payload().v(0u).v(program).v(3u).anyPointer().matches(nth(run.records(kBindAttribLocation), 0)));
  EXPECT_TRUE(Payload().v(0u).v(3).v(program).anyPointer().matches(nth(run.records(kGetAttribLocation), 0)));

  ByteCursor source(nth(run.records(kShaderSource), 0)->payload);
  source.skip(12);
  source.u64();
  EXPECT_EQ(source.u32(), 2u);
  EXPECT_EQ(readString(source), kVsPart0);
  EXPECT_EQ(readString(source), kVsPart1);

  ByteCursor broken(nth(run.records(kCompileShader), 2)->payload);
  broken.skip(12);
  EXPECT_EQ(oneLine(readString(broken)), run.app["mesa-broken-log"]);
}

TEST(Es2ProgramRecorders, TrackerKeepsSourcesCompileStatusAndTheLinkedProgram) {
  ProbeRun tracked = runEs2Probe("program", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(tracked);
  const std::string vs = std::to_string(tracked.appNumber("vs"));
  const std::string fs = std::to_string(tracked.appNumber("fs"));
  const std::string program = std::to_string(tracked.appNumber("program"));
  // The vertex shader was detached and deleted: it is gone from the shadow.
  EXPECT_EQ(tracked.tracker["shader-vs"], "none");
  EXPECT_EQ(tracked.tracker["shader-fs"],
            fs + " 0x8b30 compiled 1 source " + oneLine(std::string(kFsHead) + kFsBody + kFsTail));
  EXPECT_EQ(tracked.tracker["shader-broken"].substr(tracked.tracker["shader-broken"].find("0x8b30")),
            "0x8b30 compiled 0 source this is not a shader");
  // The link kept both shaders and took the binding made before it.
  EXPECT_EQ(tracked.tracker["program"], program + " linked 1 current " + program + " linked 0x8b30 " + fs +
                                            " linked 0x8b31 " + vs + " attribute 3 position");

  // Without recordData the sources are not kept; the rest is.
  ProbeRun noData = runEs2Probe("program", R"("StartFrame": 1, "RecordData": false)");
  ASSERT_PROBE_RAN(noData);
  EXPECT_EQ(noData.tracker["shader-fs"], std::to_string(noData.appNumber("fs")) + " 0x8b30 compiled 1 source ");

  // Recording from the first frame: nothing is tracked.
  ProbeRun recorded = runEs2Probe("program");
  ASSERT_PROBE_RAN(recorded);
  EXPECT_EQ(recorded.tracker["shader-fs"], "none");
}

// ---------------------------------------------------------------------------------------------
// The program information of a link

struct SVariable {
  std::string name;
  std::vector<int32_t> locations;
  uint32_t type = 0;
};
struct SBlock {
  std::string name;
  uint32_t index = 0, size = 0;
  std::vector<int32_t> indices, offsets, matrixStrides, arrayStrides, rowMajor;
  uint32_t byVertex = 0, byFragment = 0;
};
struct SLinkRecord {
  uint32_t error = 0, program = 0, status = 0;
  std::string log;
  std::vector<SVariable> attributes, uniforms;
  std::vector<SBlock> blocks;
  bool complete = false;  // parsed to the end with nothing left over
};

SLinkRecord parseLink(const TraceRecord* r) {
  SLinkRecord link;
  if (!r) return link;
  ByteCursor c(r->payload);
  link.error = c.u32();
  link.program = c.u32();
  link.status = c.u32();
  link.log = readString(c);
  for (auto* list : {&link.attributes, &link.uniforms}) {
    const uint32_t n = c.u32();
    for (uint32_t i = 0; i < n && c.ok(); ++i) {
      SVariable v;
      v.name = readString(c);
      v.locations = readInts(c);
      v.type = c.u32();
      list->push_back(v);
    }
  }
  const uint32_t blocks = c.u32();
  for (uint32_t i = 0; i < blocks && c.ok(); ++i) {
    SBlock b;
    b.name = readString(c);
    b.index = c.u32();
    b.size = c.u32();
    for (auto* v : {&b.indices, &b.offsets, &b.matrixStrides, &b.arrayStrides, &b.rowMajor}) *v = readInts(c);
    b.byVertex = c.u32();
    b.byFragment = c.u32();
    link.blocks.push_back(b);
  }
  link.complete = c.ok() && c.atEnd();
  return link;
}

// Mesa's answer for a variable: "size type location..." as the probe printed it.
std::string mesaLine(const SVariable& v) {
  std::string line = std::to_string(v.locations.size());
  char type[16];
  snprintf(type, sizeof type, " 0x%x", v.type);
  line += type;
  for (int32_t l : v.locations) line += " " + std::to_string(l);
  return line;
}

TEST(Es2LinkRecorder, ProgramInformationMatchesMesaAndListsUniformBlocks) {
  ProbeRun run = runEs2Probe("link");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const auto links = run.records(kLinkProgram);
  ASSERT_EQ(links.size(), 3u);
  const SLinkRecord link = parseLink(links[0]);
  ASSERT_TRUE(link.complete);
  EXPECT_EQ(link.error, 0u);
  EXPECT_EQ(std::to_string(link.program) + " status " + std::to_string(link.status), run.app["linked"]);
  EXPECT_EQ(link.status, 1u);

  // Every variable's name and element locations as Mesa answers them.
  ASSERT_EQ(link.attributes.size(), 2u);
  for (const SVariable& a : link.attributes) EXPECT_EQ(mesaLine(a), run.app2["mesa-attribute " + a.name]) << a.name;
  std::map<std::string, size_t> elements;
  for (const SVariable& u : link.uniforms) {
    EXPECT_EQ(mesaLine(u), run.app2["mesa-uniform " + u.name]) << u.name;
    elements[u.name] = u.locations.size();
  }
  EXPECT_EQ(link.uniforms.size(), static_cast<size_t>(std::count_if(run.app2.begin(), run.app2.end(), [](auto& e) {
              return e.first.rfind("mesa-uniform ", 0) == 0;
            })));
  // An array of the default block has a location per element.
  EXPECT_EQ(elements["tint[0]"], 3u);
  EXPECT_EQ(elements["mvp"], 1u);

  // The block with its members' offsets and strides.
  ASSERT_EQ(link.blocks.size(), 1u);
  const SBlock& b = link.blocks[0];
  std::string line = "index " + std::to_string(b.index) + " size " + std::to_string(b.size);
  for (size_t i = 0; i < b.indices.size(); ++i) {
    line += " [" + std::to_string(b.indices[i]) + " " + std::to_string(b.offsets[i]) + " " +
            std::to_string(b.matrixStrides[i]) + " " + std::to_string(b.arrayStrides[i]) + "]";
  }
  EXPECT_EQ(line, run.app2["mesa-block " + b.name]);
  EXPECT_EQ(b.indices.size(), 3u);
  EXPECT_EQ(b.rowMajor, std::vector<int32_t>(3, 0));
  EXPECT_EQ(b.byVertex, 1u);
  EXPECT_EQ(b.byFragment, 0u);

  // Program 0 and a program that does not exist: the status and empty lists.
  for (size_t i : {1, 2}) {
    const uint32_t error = u32Of(run.app[i == 1 ? "error-after-link-program-0" : "error-after-link-no-program"]);
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(Payload().v(error).v(i == 1 ? 0u : 0x7777u).v(1u).v<uint64_t>(0).v(0u).v(0u).v(0u).v(0u).matches(
        links[i]))
        << "link " << i;
  }
}

TEST(Es2LinkRecorder, OpenGlEs2ContextListsNoUniformBlocks) {
  ProbeRun run = runEs2Probe("link", "", "", true);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // Mesa underneath links the block all the same.
  auto block = run.app2.lower_bound("mesa-block ");
  ASSERT_TRUE(block != run.app2.end() && block->first.rfind("mesa-block ", 0) == 0) << run.child.out;
  const SLinkRecord link = parseLink(nth(run.records(kLinkProgram), 0));
  ASSERT_TRUE(link.complete);
  EXPECT_EQ(link.attributes.size(), 2u);
  EXPECT_FALSE(link.uniforms.empty());
  EXPECT_TRUE(link.blocks.empty());
}

// ---------------------------------------------------------------------------------------------
// Uniform setters

enum class EForm { kValues, kVector, kMatrix };

struct SSetterCase {
  const char* name;
  uint16_t id;
  EForm form;
  uint32_t columns, rows;
  GLenum baseType;
};

// Written from the API, not from the recorders' table.
const SSetterCase kSetters[] = {
    {"glUniform1f", 2112, EForm::kValues, 1, 1, GL_FLOAT},
    {"glUniform2f", 2116, EForm::kValues, 2, 1, GL_FLOAT},
    {"glUniform3f", 2120, EForm::kValues, 3, 1, GL_FLOAT},
    {"glUniform4f", 2124, EForm::kValues, 4, 1, GL_FLOAT},
    {"glUniform1i", 2114, EForm::kValues, 1, 1, GL_INT},
    {"glUniform2i", 2118, EForm::kValues, 2, 1, GL_INT},
    {"glUniform3i", 2122, EForm::kValues, 3, 1, GL_INT},
    {"glUniform4i", 2126, EForm::kValues, 4, 1, GL_INT},
    {"glUniform1ui", 5191, EForm::kValues, 1, 1, GL_UNSIGNED_INT},
    {"glUniform2ui", 5192, EForm::kValues, 2, 1, GL_UNSIGNED_INT},
    {"glUniform3ui", 5193, EForm::kValues, 3, 1, GL_UNSIGNED_INT},
    {"glUniform4ui", 5194, EForm::kValues, 4, 1, GL_UNSIGNED_INT},
    {"glUniform1fv", 2113, EForm::kVector, 1, 1, GL_FLOAT},
    {"glUniform2fv", 2117, EForm::kVector, 2, 1, GL_FLOAT},
    {"glUniform3fv", 2121, EForm::kVector, 3, 1, GL_FLOAT},
    {"glUniform4fv", 2125, EForm::kVector, 4, 1, GL_FLOAT},
    {"glUniform1iv", 2115, EForm::kVector, 1, 1, GL_INT},
    {"glUniform2iv", 2119, EForm::kVector, 2, 1, GL_INT},
    {"glUniform3iv", 2123, EForm::kVector, 3, 1, GL_INT},
    {"glUniform4iv", 2127, EForm::kVector, 4, 1, GL_INT},
    {"glUniform1uiv", 5195, EForm::kVector, 1, 1, GL_UNSIGNED_INT},
    {"glUniform2uiv", 5196, EForm::kVector, 2, 1, GL_UNSIGNED_INT},
    {"glUniform3uiv", 5197, EForm::kVector, 3, 1, GL_UNSIGNED_INT},
    {"glUniform4uiv", 5198, EForm::kVector, 4, 1, GL_UNSIGNED_INT},
    {"glUniformMatrix2fv", 2128, EForm::kMatrix, 2, 2, GL_FLOAT},
    {"glUniformMatrix3fv", 2129, EForm::kMatrix, 3, 3, GL_FLOAT},
    {"glUniformMatrix4fv", 2130, EForm::kMatrix, 4, 4, GL_FLOAT},
    {"glUniformMatrix2x3fv", 5160, EForm::kMatrix, 2, 3, GL_FLOAT},
    {"glUniformMatrix3x2fv", 5161, EForm::kMatrix, 3, 2, GL_FLOAT},
    {"glUniformMatrix2x4fv", 5162, EForm::kMatrix, 2, 4, GL_FLOAT},
    {"glUniformMatrix4x2fv", 5163, EForm::kMatrix, 4, 2, GL_FLOAT},
    {"glUniformMatrix3x4fv", 5164, EForm::kMatrix, 3, 4, GL_FLOAT},
    {"glUniformMatrix4x3fv", 5165, EForm::kMatrix, 4, 3, GL_FLOAT},
};

// The values the probe passes: component j of a call, as bytes (the probe computes the same).
std::vector<uint8_t> values(GLenum baseType, uint32_t n, uint32_t first = 0) {
  Payload p;
  for (uint32_t j = first; j < first + n; ++j) {
    if (baseType == GL_FLOAT) p.v(1.5f + static_cast<float>(j));
    if (baseType == GL_INT) p.v(static_cast<int32_t>(-7 * static_cast<int>(j + 1)));
    if (baseType == GL_UNSIGNED_INT) p.v(0xC0000000u + j);
  }
  return p.bytes();
}

// The shadow line the probe prints: columns rows baseType count transpose bytes.
std::string shadow(uint32_t columns, uint32_t rows, GLenum baseType, int count, bool transpose,
                   const std::vector<uint8_t>& bytes) {
  char head[64];
  snprintf(head, sizeof head, "%u %u 0x%x %d %d ", columns, rows, baseType, count, transpose ? 1 : 0);
  return head + moxtest::hexBytes(bytes, "");
}

uint64_t valuePointer(const ProbeRun& run, GLenum baseType) {
  return run.appNumber("values", baseType == GL_FLOAT ? 0 : baseType == GL_INT ? 1 : 2);
}

TEST(UniformRecorders, EveryMemberRecordsItsValuesInItsLayout) {
  ProbeRun run = runEs2Probe("uniform");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["error-after-uniform-program"], "0x0");
  for (const SSetterCase& s : kSetters) {
    const std::vector<std::string> app = words(run.app2[std::string("setter ") + s.name]);
    ASSERT_EQ(app.size(), 2u) << s.name;
    EXPECT_EQ(app[1], "0x0") << s.name;
    const int32_t location = std::stoi(app[0]);
    EXPECT_GE(location, 0) << s.name;
    Payload expected;
    expected.v(0u).v(location);
    if (s.form == EForm::kValues) {
      expected.raw(values(s.baseType, s.columns).data(), 4u * s.columns);
    } else {
      const uint32_t n = 2 * s.columns * s.rows;
      expected.v(2);
      if (s.form == EForm::kMatrix) expected.v<uint8_t>(1);
      expected.v<uint64_t>(valuePointer(run, s.baseType)).v(2u).raw(values(s.baseType, n).data(), 4u * n);
    }
    EXPECT_TRUE(expected.matches(nth(run.records(s.id), 0))) << s.name;
  }
}

TEST(UniformRecorders, EveryMemberKeepsItsShapeAndValuesInTheShadow) {
  for (bool recordData : {true, false}) {
    ProbeRun run = runEs2Probe("uniform", recordData ? R"("StartFrame": 1)" : R"("StartFrame": 1, "RecordData": false)");
    ASSERT_PROBE_RAN(run);
    for (const SSetterCase& s : kSetters) {
      const bool single = s.form == EForm::kValues;
      const int count = single ? 1 : 2;
      EXPECT_EQ(run.tracker2[std::string("uniform ") + s.name],
                shadow(s.columns, s.rows, s.baseType, count, s.form == EForm::kMatrix,
                       values(s.baseType, count * s.columns * s.rows)))
          << s.name << (recordData ? "" : " without recordData");
    }
  }
}

TEST(UniformRecorders, TheLastCallSetsTheShadowAndRejectedOrEmptyCallsKeepIt) {
  ProbeRun run = runEs2Probe("uniform", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  // glUniform1fv of four, then glUniform1f: one element, the last value.
  Payload nine;
  nine.v(9.5f);
  EXPECT_EQ(run.tracker2["uniform big"], shadow(1, 1, GL_FLOAT, 1, false, nine.bytes()));
  // Three columns of two rows, untransposed: 24 bytes.
  EXPECT_EQ(run.tracker2["uniform m32-single"], shadow(3, 2, GL_FLOAT, 1, false, values(GL_FLOAT, 6, 6)));
  EXPECT_EQ(run.tracker2["uniform u2-after-scalar"], shadow(2, 1, GL_UNSIGNED_INT, 1, false, values(GL_UNSIGNED_INT, 2, 4)));
  // No elements: the table's two elements stay.
  EXPECT_EQ(run.tracker2["uniform f4-after-empty"], shadow(4, 1, GL_FLOAT, 2, false, values(GL_FLOAT, 8)));
  EXPECT_EQ(run.tracker2["uniform minus-one"], "none");
  // The driver refused an unsigned value for a float: the table's value stays.
  EXPECT_EQ(run.app["error-after-uint-on-float"], "0x502");
  EXPECT_EQ(run.tracker2["uniform f1-after-error"], shadow(1, 1, GL_FLOAT, 2, false, values(GL_FLOAT, 2)));
  EXPECT_EQ(run.app["error-after-negative-count"], "0x501");
}

TEST(UniformRecorders, SpecialCallsAreRecordedAsMade) {
  ProbeRun run = runEs2Probe("uniform");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const int32_t m32 = std::stoi(words(run.app2["setter glUniformMatrix3x2fv"])[0]);
  const int32_t f4 = std::stoi(words(run.app2["setter glUniform4fv"])[0]);
  const int32_t f1 = std::stoi(words(run.app2["setter glUniform1f"])[0]);
  const uint64_t floats = valuePointer(run, GL_FLOAT);

  EXPECT_TRUE(Payload().v(0u).v(m32).v(1).v<uint8_t>(0).v<uint64_t>(floats + 24).v(1u).raw(values(GL_FLOAT, 6, 6).data(), 24).matches(
      nth(run.records(kUniformMatrix3x2fv), 1)));
  const auto uint2 = run.records(kUniform2ui);
  ASSERT_EQ(uint2.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(std::stoi(words(run.app2["setter glUniform2ui"])[0])).raw(values(GL_UNSIGNED_INT, 2, 4).data(), 8).matches(uint2[1]));

  // Count 0: with a pointer and without, no bytes.
  const auto vec4 = run.records(kUniform4fv);
  ASSERT_EQ(vec4.size(), 4u);
  EXPECT_TRUE(Payload().v(0u).v(f4).v(0).v<uint64_t>(floats + 32).v(0u).matches(vec4[1]));
  EXPECT_TRUE(Payload().v(0u).v(f4).v(0).v<uint64_t>(0).v(0u).matches(vec4[2]));
  // A negative count: the driver's error, nothing read.
  EXPECT_TRUE(Payload().v(0x0501u).v(f4).v(-1).v<uint64_t>(run.appNumber("one")).v(0u).matches(vec4[3]));
  // Location -1 is recorded as it was given.
  const float four[4] = {1, 2, 3, 4};
  EXPECT_TRUE(Payload().v(0u).v(-1).raw(four, 16).matches(nth(run.records(kUniform4f), 1)));
  // The error of an OpenGL ES 3.0 setter comes from its own error word.
  EXPECT_TRUE(Payload().v(0x0502u).v(f1).v(5u).matches(nth(run.records(kUniform1ui), 1)));
  // Four elements, then one.
  const auto big1fv = run.records(kUniform1fv);
  ASSERT_EQ(big1fv.size(), 2u);
  ByteCursor c(big1fv[1]->payload);
  c.skip(12);
  c.u64();
  EXPECT_EQ(c.u32(), 4u);
  EXPECT_EQ(c.remaining(), 16u);
  EXPECT_EQ(nth(run.records(kUniform1f), 1)->payload.size(), 12u);
}

TEST(UniformRecorders, WithoutRecordDataThePointerEndsTheRecord) {
  ProbeRun run = runEs2Probe("uniform", R"("RecordData": false)");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t floats = valuePointer(run, GL_FLOAT);
  const int32_t m3 = std::stoi(words(run.app2["setter glUniformMatrix3fv"])[0]);
  EXPECT_TRUE(Payload().v(0u).v(m3).v(2).v<uint8_t>(1).v<uint64_t>(floats).matches(nth(run.records(2129), 0)));
  // The forms with values as arguments record them whatever recordData says.
  const int32_t f4 = std::stoi(words(run.app2["setter glUniform4f"])[0]);
  EXPECT_TRUE(Payload().v(0u).v(f4).raw(values(GL_FLOAT, 4).data(), 16).matches(nth(run.records(kUniform4f), 0)));
}

// ---------------------------------------------------------------------------------------------
// OpenGL ES 3.0 program and state queries

const char kHiddenExtension[] = "GL_EXT_color_buffer_float";

// Mesa offers a program-binary format only while its shader cache is on: the cache goes to a
// folder of the run's own.
ProbeRun runQueries(const std::string& tracing = R"("UniformBufferOffsetAlignment": 256)") {
  const moxtest::TempDir cache;
  return runEs2Probe("es3-query", tracing,
                  std::string(R"("Internal": {"DisableExtensionList": ")") + kHiddenExtension + ";\"}", false,
                  {{"PROBE_HIDDEN_EXTENSION", kHiddenExtension}, {"MESA_SHADER_CACHE_DIR", cache.path()}});
}

// The reply reference that ends a query record: its count and bytes.
struct SReply {
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};
SReply replyAt(const TraceRecord* r, size_t offset, uint32_t elementSize) {
  SReply reply;
  if (!r) return reply;
  ByteCursor c(r->payload);
  c.skip(offset);
  c.u64();
  reply.count = c.u32();
  c.bytes(static_cast<size_t>(reply.count) * elementSize, reply.bytes);
  return reply;
}

TEST(Es3QueryRecorders, RepliesAreSizedByTheirRule) {
  ProbeRun run = runQueries();
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("program"));

  // The probe: three values of a uvec3, one of a uint.
  const auto uniforms = run.records(kGetUniformuiv);
  ASSERT_EQ(uniforms.size(), 2u);
  const uint32_t u3[3] = {4, 5, 6};
  EXPECT_EQ(replyAt(uniforms[0], 12, 4).count, 3u);
  EXPECT_EQ(replyAt(uniforms[0], 12, 4).bytes, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(u3),
                                                                    reinterpret_cast<const uint8_t*>(u3) + 12));
  EXPECT_EQ(replyAt(uniforms[1], 12, 4).count, 1u);

  // An extra driver query: as many 8-byte formats as Mesa has.
  const uint32_t formats = static_cast<uint32_t>(run.appNumber("mesa-compressed-formats"));
  ASSERT_GT(formats, 0u);
  const SReply list = replyAt(nth(run.records(kGetInteger64v), 0), 8, 8);
  EXPECT_EQ(list.count, formats);
  ASSERT_EQ(list.bytes.size(), formats * 8u);
  int64_t first = 0;
  memcpy(&first, list.bytes.data(), 8);
  EXPECT_EQ(std::to_string(first), words(run.app["mesa-compressed-formats"])[2]);

  // The indexed parameter size: one binding.
  EXPECT_TRUE(Payload().v(0u).v(0x8A28u).v(0u).anyPointer().v(1u).v(0).matches(nth(run.records(kGetIntegeri_v), 1)));

  // The index list of a block as long as Mesa's active uniform count; other pnames one value.
  const uint32_t active = static_cast<uint32_t>(run.appNumber("mesa-block-uniforms"));
  EXPECT_EQ(active, 4u);
  const auto blocks = run.records(kGetActiveUniformBlockiv);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(replyAt(blocks[0], 16, 4).count, active);
  EXPECT_TRUE(Payload().v(0u).v(program).v(0u).v(0x8A40u).anyPointer().v(1u).v(int32_t(run.appNumber("block-size"))).matches(blocks[1]));

  // One value, however many the driver writes.
  EXPECT_EQ(run.appNumber("samples", 0), 4u);
  EXPECT_TRUE(Payload().v(0u).v(0x8D41u).v(0x8058u).v(0x80A9u).v(8).anyPointer().v(1u).v(4).matches(
      nth(run.records(kGetInternalformativ), 0)));
}

TEST(Es3QueryRecorders, NamesIndicesAndStringsAreCapturedWhole) {
  ProbeRun run = runQueries();
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("program"));

  EXPECT_TRUE(Payload().v(0u).v(1).v(program).anyPointer().v(6u).text("colour").matches(
      nth(run.records(kGetFragDataLocation), 0)));
  EXPECT_EQ(run.app["frag-data-location"], "1");

  // Names with their terminators, then the indices.
  const uint32_t indices[2] = {static_cast<uint32_t>(run.appNumber("uniform-indices", 0)),
                               static_cast<uint32_t>(run.appNumber("uniform-indices", 1))};
  EXPECT_NE(indices[0], indices[1]);
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(program)
                  .v(2)
                  .anyPointer()
                  .v(2u)
                  .v<uint64_t>(run.appNumber("uniform-indices", 3))
                  .v(2u)
                  .raw("a", 2)
                  .v<uint64_t>(run.appNumber("uniform-indices", 4))
                  .v(3u)
                  .raw("bb", 3)
                  .anyPointer()
                  .v(2u)
                  .raw(indices, 8)
                  .matches(nth(run.records(kGetUniformIndices), 0)));
  const uint32_t types[2] = {static_cast<uint32_t>(run.appNumber("uniform-types", 0)),
                             static_cast<uint32_t>(run.appNumber("uniform-types", 1))};
  EXPECT_EQ(types[0], uint32_t(GL_FLOAT));
  EXPECT_EQ(types[1], uint32_t(GL_FLOAT_VEC2));
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(program)
                  .v(2)
                  .anyPointer()
                  .v(2u)
                  .raw(indices, 8)
                  .v(0x8A37u)
                  .anyPointer()
                  .v(2u)
                  .raw(types, 8)
                  .matches(nth(run.records(kGetActiveUniformsiv), 0)));

  // A block name read back; a bad index leaves the unterminated buffer unread.
  EXPECT_EQ(run.app["block-name"], "5 Block");
  const auto names = run.records(kGetActiveUniformBlockName);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(program).v(0u).v(16).anyPointer().v(1u).v(5).anyPointer().v(5u).text("Block").matches(names[0]));
  EXPECT_EQ(run.app["error-after-bad-block-name"], "0x501");
  EXPECT_TRUE(Payload().v(0x0501u).v(program).v(99u).v(4).v<uint64_t>(0).v(0u).anyPointer().v(0u).matches(names[1]));

  // The driver's extension name, though glGetString hides it.
  EXPECT_EQ(run.app["hidden-in-string"], "0");
  const std::vector<std::string> stringi = words(run.app["stringi"]);
  ASSERT_EQ(stringi.size(), 2u) << run.child.out;
  EXPECT_EQ(stringi[1], kHiddenExtension);
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .anyPointer()
                  .v(uint32_t(strlen(kHiddenExtension)))
                  .text(kHiddenExtension)
                  .v(0x1F03u)
                  .v(u32Of(stringi[0]))
                  .matches(nth(run.records(kGetStringi), 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(0x8257u).v(1).matches(nth(run.records(kProgramParameteri), 0)));
}

TEST(Es3QueryRecorders, ConfiguredAlignmentReachesTheApplicationOnlyWhereTheDriverAnswered) {
  ProbeRun run = runQueries();
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const std::string driver = words(run.app["alignment"])[1];
  ASSERT_NE(driver, "256");
  // The 64-bit query answers the configured value; the indexed forms fail on Mesa and the
  // application's variables keep what it put there.
  EXPECT_EQ(run.app["alignment"], "driver " + driver + " 64 256 indexed -1 -1");
  EXPECT_EQ(run.app["error-after-indexed-alignment"], "0x500");
  EXPECT_EQ(run.app["error-after-indexed64-alignment"], "0x500");
  EXPECT_TRUE(Payload().v(0u).v(0x8A34u).anyPointer().v(1u).v<int64_t>(256).matches(nth(run.records(kGetInteger64v), 1)));
  EXPECT_TRUE(Payload().v(0x0500u).v(0x8A34u).v(0u).anyPointer().v(0u).matches(nth(run.records(kGetIntegeri_v), 0)));
  EXPECT_TRUE(Payload().v(0x0500u).v(0x8A34u).v(0u).anyPointer().v(0u).matches(nth(run.records(kGetInteger64i_v), 0)));

  ProbeRun plain = runQueries("");
  ASSERT_PROBE_RAN(plain);
  EXPECT_EQ(plain.app["alignment"], "driver " + driver + " 64 " + driver + " indexed -1 -1");
}

TEST(Es3QueryRecorders, DisabledBinariesAreHiddenAndNeverHandedToTheDriver) {
  ProbeRun run = runQueries();
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("program"));
  EXPECT_EQ(run.app["shader-binary-formats"], "0");
  const auto integers = run.records(kGetInteger64v);
  ASSERT_EQ(integers.size(), 5u);
  EXPECT_TRUE(Payload().v(0u).v(0x8DF9u).anyPointer().v(1u).v<int64_t>(0).matches(integers[2]));
  // The list query into the application's empty block: nothing read, nothing written (ASan).
  EXPECT_TRUE(Payload().v(0u).v(0x8DF8u).anyPointer().v(0u).matches(integers[3]));

  // No program-binary format either, through any of the four state queries, although the driver
  // has one; the list query into the empty block does not reach the driver and records none.
  const std::vector<std::string> formats = words(run.app["program-binary-formats"]);
  ASSERT_EQ(formats.size(), 10u) << run.app["program-binary-formats"];
  EXPECT_GE(std::stoi(formats[1]), 1) << "Mesa offers no program-binary format with its shader cache on";
  EXPECT_EQ(run.app["program-binary-formats"], "driver " + formats[1] + " int 0 64 0 float 0 bool 0");
  EXPECT_TRUE(Payload().v(0u).v(0x87FEu).anyPointer().v(1u).v<int64_t>(0).matches(integers[4]));
  // The first record of a state query of the name.
  auto queryOf = [&run](int id, uint32_t pname) -> const TraceRecord* {
    for (const TraceRecord* r : run.records(id)) {
      moxtest::ByteCursor c(r->payload);
      c.u32();
      if (c.u32() == pname && c.ok()) return r;
    }
    return nullptr;
  };
  EXPECT_TRUE(Payload().v(0u).v(0x87FEu).anyPointer().v(1u).v(0).matches(queryOf(kGetIntegerv, 0x87FE)));
  EXPECT_TRUE(Payload().v(0u).v(0x87FFu).anyPointer().v(0u).matches(queryOf(kGetIntegerv, 0x87FF)));
  EXPECT_TRUE(Payload().v(0u).v(0x87FEu).anyPointer().v(1u).v(0.0f).matches(queryOf(kGetFloatv, 0x87FE)));
  EXPECT_TRUE(Payload().v(0u).v(0x87FEu).anyPointer().v(1u).raw("\0", 1).matches(queryOf(kGetBooleanv, 0x87FE)));

  // With binaries allowed the driver's count comes through.
  ProbeRun allowed = runQueries(R"("DisableBinaries": false)");
  ASSERT_PROBE_RAN(allowed);
  EXPECT_EQ(allowed.app["program-binary-formats"],
            "driver " + formats[1] + " int " + formats[1] + " 64 " + formats[1] + " float " + formats[1] + " bool 1");

  // glProgramBinary: the driver gets length 0 and its error reaches the application; the record
  // keeps the application's length and bytes.
  EXPECT_EQ(words(run.app["binary-length-to-driver"])[0], "0");
  EXPECT_EQ(run.app["error-after-program-binary"], "0x500");
  std::vector<uint8_t> bytes(1024);
  for (int k = 0; k < 1024; ++k) bytes[k] = static_cast<uint8_t>(k * 7);
  EXPECT_TRUE(Payload()
                  .v(0x0500u)
                  .v(program)
                  .v(0x1234u)
                  .v<uint64_t>(run.appNumber("binary-length-to-driver", 2))
                  .v(1024u)
                  .raw(bytes.data(), bytes.size())
                  .v(1024)
                  .matches(nth(run.records(kProgramBinary), 0)));

  // glGetProgramBinary without a length pointer: the binary as long as the driver said.
  const uint32_t length = static_cast<uint32_t>(run.appNumber("mesa-binary-length"));
  ASSERT_GT(length, 0u);
  ByteCursor c(nth(run.records(kGetProgramBinary), 0)->payload);
  EXPECT_EQ(c.u32(), 0u);
  EXPECT_EQ(c.u32(), program);
  EXPECT_EQ(c.u32(), length + 64);
  EXPECT_EQ(c.u64(), 0u);
  EXPECT_EQ(c.u32(), 0u);
  c.u64();
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.u32(), u32Of(words(run.app["mesa-binary-length"])[2]));
  c.u64();
  EXPECT_EQ(c.u32(), length);
  EXPECT_EQ(c.remaining(), length);
}

}  // namespace
