// Shadow records of OpenGL ES objects: plain value types kept in ordered maps by the context
// state trackers, filled by the recorders and read by the state snapshot. Client data is held in
// reference-counted byte blocks shared between copies of a record.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "trace/core/DynArray.h"
#include "trace/core/MOXTString.h"
#include "trace/core/SharedPtr.h"
#include "trace/gles2/MOXTArray.h"

// The sources of glShaderSource or glCreateShaderProgramv as one text: each string with its
// length when lengths gives one that is not negative, else up to its terminator; null strings
// are skipped.
CMOXTString JoinShaderSources(int32_t count, const char* const* strings, const int32_t* lengths);

// A zero-filled byte block of n bytes, null when n is negative or cannot be allocated. Shadow
// copies are never left uninitialised, so no stale heap bytes can reach a trace.
SharedPtr<unsigned char> AllocateShadowBlock(int64_t n);

// The transform feedback varyings of one program, as given to glTransformFeedbackVaryings; each
// name is a private copy (a null name stays null).
class CTransformFeedbackVaryings : public CMOXTArray<char*> {
 public:
  CTransformFeedbackVaryings() = default;
  CTransformFeedbackVaryings(const CTransformFeedbackVaryings& other);
  ~CTransformFeedbackVaryings() override;
  CTransformFeedbackVaryings& operator=(const CTransformFeedbackVaryings& other);

  // Frees the names and empties the array (capacity kept).
  void clear();
  // Appends a private copy of name; false when it cannot be stored.
  bool addName(const char* name);

  uint32_t bufferMode = 0;
};

// One active uniform of a program with the last value the application gave it.
struct UniformDefinition {
  uint32_t program = 0;
  int32_t location = -1;
  CMOXTString name;
  uint32_t columns = 0;
  uint32_t rows = 0;
  int32_t count = 0;
  uint32_t baseType = 0;
  bool transpose = false;
  SharedPtr<unsigned char> value;
};

// An attribute location of a program (bound or queried).
struct ProgramAttribute {
  CMOXTString name;
  uint32_t program = 0;
  int32_t location = 0;
  bool queried = false;
  bool bound = false;
};

struct UniformBlockDefinition {
  CMOXTString name;
  uint32_t program = 0;
  uint32_t blockIndex = 0;
  uint32_t binding = 0;
  bool bindingSet = false;
};

struct ShaderDefinition {
  uint32_t name = 0;
  uint32_t type = 0;
  CMOXTString source;
  bool compiled = false;
  bool deletePending = false;
  uint32_t attachCount = 0;
};

// An attached shader as it was when its program was linked; the snapshot relinks from these.
struct LinkedShaderDefinition {
  uint32_t name = 0;
  uint32_t type = 0;
  CMOXTString source;
};

// One program object. Copies are deep except for the uniform value blocks, which are shared.
struct ProgramDefinition {
  uint32_t name = 0;
  bool linked = false;
  std::map<uint32_t, uint32_t> attachedShaders;
  std::map<uint32_t, LinkedShaderDefinition> linkedShaders;
  std::map<int32_t, UniformBlockDefinition> uniformBlocks;
  std::map<int32_t, ProgramAttribute> attributes;
  CTransformFeedbackVaryings transformFeedbackVaryings;
  std::vector<UniformDefinition> uniforms;
  std::map<int32_t, uint32_t> uniformIndexByLocation;
  // GL_PROGRAM_SEPARABLE as last set with glProgramParameteri (always set for the programs of
  // glCreateShaderProgramv).
  bool separable = false;
  // A program made with glCreateShaderProgramv or glCreateShaderProgramvEXT (shaderProgramType
  // not 0): its stage and its sources joined into one text, from which the snapshot makes it
  // again by the same call, and whether that was the extension's.
  uint32_t shaderProgramType = 0;
  CMOXTString shaderProgramSource;
  bool shaderProgramByExtension = false;

  // The uniform entry of a location, created when absent; null for -1. The address is valid
  // until the next entry is appended.
  UniformDefinition* getUniformWithLocation(int location);
};

// Number of sampler parameters kept per texture image, in the order of texParams.
static const unsigned kTextureParameterCount = 15;
// The parameter names of TextureDefinition::parameters, in storage order.
extern const uint32_t texParams[kTextureParameterCount];

// One image: one mip level of one face of one texture.
struct TextureDefinition {
  TextureDefinition();
  TextureDefinition(const TextureDefinition& other) = default;
  // Copies the image fields; with copyDataOnAssign set on this record it keeps its own
  // parameters and takes a private copy of the pixels, otherwise it takes the source's
  // parameters and shares its pixels. cropRect is never copied. copyDataOnAssign is clear after.
  TextureDefinition& operator=(const TextureDefinition& other);

  uint32_t imageTarget = 0;
  uint32_t bindTarget = 0;
  uint32_t name = 0;
  uint32_t format = 0;
  uint32_t internalFormat = 0;
  uint32_t type = 0;
  int32_t level = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t border = 0;
  int32_t unpackAlignment = 4;
  int32_t unpackRowLength = 0;
  int32_t unpackSkipPixels = 0;
  int32_t unpackSkipRows = 0;
  int32_t unpackImageHeight = 0;
  int32_t unpackSkipImages = 0;
  bool compressed = false;
  bool immutable = false;
  SharedPtr<unsigned char> data;
  int32_t parameters[kTextureParameterCount];
  int32_t cropRect[4] = {0, 0, 0, 0};
  int32_t dataSize = 0;
  bool copyDataOnAssign = false;
  bool generateMipmap = false;
};

// One buffer object. Invariant kept by every writer: a non-null data block holds size bytes.
struct BufferDefinition {
  BufferDefinition() = default;
  BufferDefinition(const BufferDefinition& other) = default;
  // Copies name, size, usage and the mapping; the bytes are shared, or privately copied when
  // this record's copyDataOnAssign is set. copyDataOnAssign itself is left as it is.
  BufferDefinition& operator=(const BufferDefinition& other);

  // Writes length bytes at offset into the shadow copy, growing it to offset + length when
  // needed (earlier bytes kept, new bytes zero) and copying a shared block first. A null bytes
  // pointer only makes the block private. Negative, wrapping or unallocatable ranges leave the
  // record untouched. True when the bytes were written.
  bool bufferSubData(int64_t offset, int64_t length, const unsigned char* bytes);

  uint32_t name = 0;
  SharedPtr<unsigned char> data;
  int32_t size = 0;
  uint32_t usage = 0;
  bool mapped = false;
  int64_t mapOffset = 0;
  int64_t mapLength = 0;
  uint32_t mapAccess = 0;
  bool copyDataOnAssign = false;
  // A store made with glBufferStorageEXT: immutable, with the flags it was given.
  bool immutable = false;
  uint32_t storageFlags = 0;
};

// One generic attribute of a vertex array object (separate attribute-format model).
struct VertexAttributeArray {
  // The current generic value of the attribute, in the array that matches valueType.
  struct ValueInfo {
    ValueInfo() = default;
    ValueInfo(const ValueInfo& other);
    ValueInfo& operator=(const ValueInfo& other);
    ~ValueInfo() = default;  // the three arrays free their blocks

    uint32_t componentCount = 0;
    uint32_t valueType = 0;
    DynArray<float> floatValues;
    DynArray<int> intValues;
    DynArray<unsigned int> uintValues;
  };

  bool enabled = false;
  uint32_t index = 0;
  uint32_t normalized = 0;
  int32_t size = 0;
  uint32_t type = 0;
  uint32_t relativeOffset = 0;
  bool integer = false;
  ValueInfo currentValue;
};

// One vertex buffer binding point of a vertex array object.
struct VertexBufferDefinition {
  uint32_t bindingIndex = 0;
  uint32_t buffer = 0;
  int64_t offset = 0;
  int32_t stride = 0;
  uint32_t divisor = 0;
  const void* clientPointer = nullptr;
};

// One indexed buffer binding (glBindBufferBase / glBindBufferRange).
struct BufferBindingPoint {
  uint32_t buffer = 0;
  uint32_t index = 0xFFFFFFFFu;
  bool ranged = false;
  int64_t size = 0;
  int64_t offset = 0;
};

// The binding state of one buffer target: its general binding and its indexed bindings.
struct BoundBuffer : BufferBindingPoint {
  std::map<uint32_t, BufferBindingPoint> indexedBindings;
};

struct VAODefinition {
  uint32_t name = 0;
  // Made with glGenVertexArraysOES: the snapshot makes it again through the extension.
  bool byExtension = false;
  BoundBuffer elementArrayBuffer;
  std::map<uint32_t, VertexAttributeArray> attributes;
  std::map<uint32_t, VertexBufferDefinition> vertexBuffers;
  std::map<uint32_t, uint32_t> attributeBindings;
};

struct FBOAttachmentDefinition {
  uint32_t name = 0;
  int32_t level = 0;
  uint32_t textureTarget = 0;
  uint32_t type = 0;
  int32_t layer = 0;
};

// One framebuffer object; owns its colour attachment and draw-buffer arrays.
struct FBODefinition {
  FBODefinition() = default;
  FBODefinition(const FBODefinition& other);
  FBODefinition& operator=(const FBODefinition& other);
  ~FBODefinition();

  // Grows the colour attachment array to n entries (new ones zero); never shrinks it.
  void updateNumberOfColourAttachments(unsigned n);
  // Replaces the draw-buffer list by a copy of n values (none when n <= 0 or bufs is null).
  void setDrawBuffers(int32_t n, const uint32_t* bufs);

  uint32_t name = 0;
  uint32_t colourAttachmentCount = 0;
  FBOAttachmentDefinition* colourAttachments = nullptr;
  FBOAttachmentDefinition depthAttachment;
  FBOAttachmentDefinition stencilAttachment;
  FBOAttachmentDefinition depthStencilAttachment;
  int32_t drawBufferCount = 0;
  uint32_t* drawBuffers = nullptr;
};

struct RBODefinition {
  uint32_t name = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t internalFormat = 0;
  int32_t samples = 0;
};

struct SQueryDefinition {
  uint32_t name = 0;
  // Made with glGenQueriesEXT: the snapshot makes it again through the extension.
  bool byExtension = false;
};

// One sampler object and the parameters set on it, each as the last call that set it: the
// value kind decides which call the snapshot writes back.
struct SamplerDefinition {
  enum EValueKind : uint32_t { kInt, kFloat, kPureInt, kPureUnsigned };
  struct Parameter {
    EValueKind kind = kInt;
    uint32_t count = 0;        // values used in bits (1, or 4 for the border colour)
    uint32_t bits[4] = {};     // the values' 32-bit patterns
  };
  uint32_t name = 0;
  std::map<uint32_t, Parameter> parameters;
};

struct TextureUnit {
  std::map<uint32_t, uint32_t> bindings;
  uint32_t unit = 0;
  uint32_t sampler = 0;
};

struct ImageUnit {
  ImageUnit();
  uint32_t unit = 0;
  uint32_t texture = 0;
  int32_t level = 0;
  bool layered = false;
  int32_t layer = 0;
  uint32_t access;
  uint32_t format;
};

struct ProgramPipeline {
  std::map<uint32_t, uint32_t> stages;
  uint32_t activeProgram = 0;
};

class CTransformFeedbackDefinition {
 public:
  uint32_t name = 0;
  uint32_t primitiveMode = 0;
  bool active = false;
  bool paused = false;
};
