// The description of a linked program that the link records carry: link status, info log,
// active attributes and uniforms with the location of every array element and, from OpenGL ES
// 3.0 on, the active uniform blocks with their layout. Gathered from the driver through the
// host table, so none of the queries is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTraceBlock;

class ProgramInformationRecorder {
 public:
  // Gathers only for a non-zero program after an error-free link call, with an OpenGL ES 2+
  // context current.
  ProgramInformationRecorder(int program, unsigned int error, int linkStatus);
  ProgramInformationRecorder(const ProgramInformationRecorder&) = delete;
  ProgramInformationRecorder& operator=(const ProgramInformationRecorder&) = delete;

  struct Attribute {
    std::string name;
    int32_t size = 0;
    std::vector<int32_t> locations;  // one per element; empty when none were asked
    uint32_t type = 0;
  };

  struct UniformBlock {
    int32_t activeUniformCount = 0;
    std::vector<int32_t> uniformIndices, uniformOffsets, uniformMatrixStrides, uniformArrayStrides, uniformIsRowMajor;
    std::string name;
    int32_t blockIndex = -1;
    int32_t dataSize = 0;
    int32_t referencedByVertexShader = 0;
    int32_t referencedByFragmentShader = 0;
  };

  int32_t linkStatus;
  bool hasInfoLog = false;
  std::string infoLog;
  std::vector<Attribute> attributes;
  std::vector<Attribute> uniforms;
  std::vector<UniformBlock> uniformBlocks;
};

CTraceBlock& operator<<(CTraceBlock& block, const ProgramInformationRecorder& r);
CTraceBlock& operator<<(CTraceBlock& block, const ProgramInformationRecorder::Attribute& a);
CTraceBlock& operator<<(CTraceBlock& block, const ProgramInformationRecorder::UniformBlock& b);

// The name of element `index` of an array variable: the index in brackets replaces the name's
// own "[...]" suffix, or is appended when it has none. Always whole, however long the name.
std::string ArrayElementName(const char* name, int index);
