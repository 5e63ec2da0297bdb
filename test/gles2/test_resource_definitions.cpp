// Shadow records: uniform lookup, buffer copy-on-write and growth, texture and buffer
// assignment, varying lists and the growable arrays behind them.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/gles2/ResourceDefinitions.h"

namespace {

SharedPtr<unsigned char> bytesOf(const std::vector<unsigned char>& v) {
  SharedPtr<unsigned char> block = AllocateShadowBlock(static_cast<int64_t>(v.size()));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) memcpy(block.get(), v.data(), v.size());
  return block;
}

// A definition can have a size but no block, so the null check comes before size is used.
std::vector<unsigned char> contents(const BufferDefinition& b) {
  if (!b.data) return {};
  return std::vector<unsigned char>(b.data.get(), b.data.get() + b.size);
}

// ------------------------------------------------------------------ getUniformWithLocation

TEST(ProgramDefinition, UniformLookupByLocation) {
  ProgramDefinition program;
  // -1 is what GL reports for a uniform that does not exist. It must return null without adding an
  // entry to the list or the map.
  EXPECT_EQ(program.getUniformWithLocation(-1), nullptr);
  EXPECT_TRUE(program.uniforms.empty());
  EXPECT_TRUE(program.uniformIndexByLocation.empty());

  // A location never seen grows the list by one default entry carrying it.
  UniformDefinition* first = program.getUniformWithLocation(7);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(program.uniforms.size(), 1u);
  EXPECT_EQ(first->location, 7);
  EXPECT_EQ(first->program, 0u);
  EXPECT_EQ(first->columns, 0u);
  EXPECT_FALSE(first->value);
  // A mark on the entry, so that the second lookup can be recognised as returning this one and not
  // a fresh default.
  first->columns = 4;
  EXPECT_EQ(program.uniformIndexByLocation.at(7), 0u);

  // The same location finds the same entry.
  EXPECT_EQ(program.getUniformWithLocation(7)->columns, 4u);
  EXPECT_EQ(program.uniforms.size(), 1u);

  // An entry in the list that the index map lacks is found by search and then mapped.
  UniformDefinition listed;
  listed.location = 3;
  listed.name = "colour";
  // Growing the vector may move its elements, so the pointer held in first must not be used after
  // this.
  program.uniforms.push_back(listed);
  UniformDefinition* found = program.getUniformWithLocation(3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(program.uniforms.size(), 2u);
  EXPECT_TRUE(found->name == "colour");
  EXPECT_EQ(program.uniformIndexByLocation.at(3), 1u);
  EXPECT_EQ(program.getUniformWithLocation(3), &program.uniforms[1]);
}

// The map sends location 5 to index 40 of an empty list. The lookup has to check the index against
// the list, append a new entry at 0 and correct the map.
TEST(ProgramDefinition, StaleIndexIsNotFollowedPastTheList) {
  ProgramDefinition program;
  program.uniformIndexByLocation[5] = 40;  // no such entry
  UniformDefinition* u = program.getUniformWithLocation(5);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(program.uniforms.size(), 1u);
  EXPECT_EQ(program.uniformIndexByLocation.at(5), 0u);
}

// Covers both the copy constructor and assignment. Names and shader sources become independent,
// while the uniform value blocks are shared by reference count.
TEST(ProgramDefinition, CopiesAreDeepButShareUniformValues) {
  ProgramDefinition a;
  a.name = 9;
  a.attachedShaders[GL_VERTEX_SHADER] = 2;
  a.linkedShaders[GL_VERTEX_SHADER].source = "void main(){}";
  a.transformFeedbackVaryings.addName("outPos");
  UniformDefinition* u = a.getUniformWithLocation(1);
  u->value = bytesOf({1, 2, 3, 4});

  ProgramDefinition b(a);
  ProgramDefinition c;
  c = a;
  for (ProgramDefinition* copy : {&b, &c}) {
    EXPECT_EQ(copy->name, 9u);
    ASSERT_EQ(copy->transformFeedbackVaryings.m_count, 1u);
    EXPECT_NE(copy->transformFeedbackVaryings[0], a.transformFeedbackVaryings[0]);
    EXPECT_STREQ(copy->transformFeedbackVaryings[0], "outPos");
    EXPECT_EQ(copy->uniforms[0].value.get(), a.uniforms[0].value.get());
  }
  // One reference each for a, b and c.
  EXPECT_EQ(a.uniforms[0].value.useCount(), 3);
  b.linkedShaders[GL_VERTEX_SHADER].source = "changed";
  EXPECT_TRUE(a.linkedShaders[GL_VERTEX_SHADER].source == "void main(){}");
}

// ------------------------------------------------------------------ BufferDefinition

TEST(BufferDefinition, SubDataWithoutBytesOnlyAllocates) {
  BufferDefinition b;
  b.size = 8;
  // False means that no bytes were copied in, even though the block itself now exists.
  EXPECT_FALSE(b.bufferSubData(0, 4, nullptr));
  ASSERT_TRUE(b.data);
  EXPECT_EQ(b.size, 8);
  EXPECT_EQ(contents(b), std::vector<unsigned char>(8, 0));  // zero-filled, never stale heap
}

// Copying a definition shares its block, so a write must first give the writer its own block or it
// would change the other definition as well.
TEST(BufferDefinition, SubDataCopiesOnWrite) {
  BufferDefinition a;
  a.size = 4;
  a.data = bytesOf({1, 2, 3, 4});
  BufferDefinition copy(a);
  ASSERT_EQ(a.data.get(), copy.data.get());

  const unsigned char patch[] = {9, 9};
  EXPECT_TRUE(a.bufferSubData(1, 2, patch));
  EXPECT_NE(a.data.get(), copy.data.get());
  EXPECT_EQ(contents(a), (std::vector<unsigned char>{1, 9, 9, 4}));
  EXPECT_EQ(contents(copy), (std::vector<unsigned char>{1, 2, 3, 4}));
  // The writer has let go of the old block, leaving the copy as its only owner.
  EXPECT_EQ(copy.data.useCount(), 1);

  // A private block is written in place.
  unsigned char* before = a.data.get();
  EXPECT_TRUE(a.bufferSubData(0, 1, patch));
  // With a single owner there is nobody to protect, so no new block is needed.
  EXPECT_EQ(a.data.get(), before);
  EXPECT_EQ(contents(a)[0], 9);
}

TEST(BufferDefinition, SubDataPastTheEndGrows) {
  BufferDefinition b;
  b.size = 4;
  b.data = bytesOf({1, 2, 3, 4});
  const unsigned char tail[] = {7, 8};
  // The write ends at 6 + 2 = 8, past the size of 4, so the block grows to 8 and bytes 4 and 5
  // form the gap.
  EXPECT_TRUE(b.bufferSubData(6, 2, tail));
  EXPECT_EQ(b.size, 8);
  // The new bytes are in place, the gap is zero, nothing is read from beyond the old block.
  EXPECT_EQ(contents(b), (std::vector<unsigned char>{1, 2, 3, 4, 0, 0, 7, 8}));

  // There is neither block nor size to start from, so the range alone decides: 2 + 2 = 4 bytes,
  // the first two of them zero.
  BufferDefinition empty;
  EXPECT_TRUE(empty.bufferSubData(2, 2, tail));
  EXPECT_EQ(contents(empty), (std::vector<unsigned char>{0, 0, 7, 8}));
}

TEST(BufferDefinition, BadRangesLeaveTheShadowUntouched) {
  struct Case {
    const char* what;
    int64_t offset;
    int64_t length;
  };
  // INT64_MAX + 2 cannot be represented, so the sum must not be formed before the range is
  // checked. The shifted values have 32 zero low bits, so cutting them to 32 bits would make them
  // look like a harmless 0.
  const Case cases[] = {
      {"negative offset", -1, 2},
      {"negative length", 0, -2},
      {"wrapping sum", INT64_MAX, 2},
      {"sum beyond 32-bit size", INT32_MAX, 1},
      {"offset beyond 32-bit size", int64_t(1) << 40, 0},
      {"length beyond 32-bit size", 0, int64_t(1) << 33},
  };
  const unsigned char bytes[4] = {5, 5, 5, 5};
  for (const Case& c : cases) {
    BufferDefinition b;
    b.size = 4;
    b.data = bytesOf({1, 2, 3, 4});
    // With a second owner present, a copy-on-write started before the range check would give b a
    // new block and show up in the pointer comparison.
    BufferDefinition sharer(b);
    unsigned char* before = b.data.get();
    EXPECT_FALSE(b.bufferSubData(c.offset, c.length, bytes)) << c.what;
    EXPECT_FALSE(b.bufferSubData(c.offset, c.length, nullptr)) << c.what;
    EXPECT_EQ(b.data.get(), before) << c.what;
    EXPECT_EQ(b.size, 4) << c.what;
    EXPECT_EQ(contents(b), (std::vector<unsigned char>{1, 2, 3, 4})) << c.what;
  }
}

TEST(BufferDefinition, AssignmentSharesOrCopies) {
  BufferDefinition src;
  src.name = 3;
  src.size = 3;
  src.data = bytesOf({4, 5, 6});
  src.usage = GL_STATIC_DRAW;
  src.mapped = true;
  src.mapOffset = 1;
  src.mapLength = 2;
  src.mapAccess = GL_MAP_READ_BIT;

  BufferDefinition shared;
  shared = src;
  EXPECT_EQ(shared.data.get(), src.data.get());
  EXPECT_EQ(shared.usage, static_cast<uint32_t>(GL_STATIC_DRAW));
  EXPECT_TRUE(shared.mapped);
  EXPECT_EQ(shared.mapLength, 2);

  BufferDefinition privateCopy;
  // The destination's flag decides, and it has to be set before the assignment. The source knows
  // nothing of it.
  privateCopy.copyDataOnAssign = true;
  privateCopy = src;
  EXPECT_NE(privateCopy.data.get(), src.data.get());
  EXPECT_EQ(contents(privateCopy), (std::vector<unsigned char>{4, 5, 6}));
  // Unlike a texture's flag of the same name, this one stays set, so later assignments copy as
  // well.
  EXPECT_TRUE(privateCopy.copyDataOnAssign);  // neither copied nor cleared
  EXPECT_EQ(privateCopy.name, 3u);

  // A source without bytes leaves the destination without a block.
  BufferDefinition noBytes;
  noBytes.size = 16;
  BufferDefinition dst;
  dst.data = bytesOf({1});
  // The size is taken over even though there are no bytes, and the destination's old block is
  // dropped.
  dst = noBytes;
  EXPECT_FALSE(dst.data);
  EXPECT_EQ(dst.size, 16);
}

TEST(ShadowBlock, ZeroFilledAndNullForImpossibleSizes) {
  SharedPtr<unsigned char> block = AllocateShadowBlock(64);
  ASSERT_TRUE(block);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block.get()[i], 0);
  // A negative size yields null, so the result has to be tested before use.
  EXPECT_FALSE(AllocateShadowBlock(-1));
}

// ------------------------------------------------------------------ TextureDefinition

TEST(TextureDefinition, Defaults) {
  TextureDefinition t;
  // The values stand in the order of texParams, which the checks below sample: slot 5 is the
  // compare function with GL_ALWAYS and slot 14 is the R wrap mode with GL_REPEAT.
  const int32_t expected[kTextureParameterCount] = {
      GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, 0, GL_ALWAYS, GL_NONE, -1000, 1000, 1000,
      GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_REPEAT};
  for (unsigned i = 0; i < kTextureParameterCount; ++i) EXPECT_EQ(t.parameters[i], expected[i]) << i;
  EXPECT_EQ(texParams[5], static_cast<uint32_t>(GL_TEXTURE_COMPARE_FUNC));
  EXPECT_EQ(texParams[14], static_cast<uint32_t>(GL_TEXTURE_WRAP_R));
  EXPECT_EQ(t.unpackAlignment, 4);
  EXPECT_FALSE(t.data);
}

// A filled level whose settings differ from the defaults, such as alignment 1 instead of 4, so
// that the assignment tests can tell a copied field from an untouched one.
TextureDefinition uploadedLevel() {
  TextureDefinition s;
  s.imageTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_Y;
  s.bindTarget = GL_TEXTURE_CUBE_MAP;
  s.name = 12;
  s.format = GL_RGBA;
  s.width = 1;
  s.height = 1;
  s.unpackAlignment = 1;
  s.data = bytesOf({10, 20, 30, 40});
  s.dataSize = 4;
  s.parameters[0] = GL_NEAREST;
  s.cropRect[2] = 99;
  s.generateMipmap = true;
  return s;
}

TEST(TextureDefinition, AssignmentTakesParametersAndSharesPixels) {
  TextureDefinition s = uploadedLevel();
  TextureDefinition d;
  d.cropRect[0] = 5;
  d = s;
  EXPECT_EQ(d.data.get(), s.data.get());
  EXPECT_EQ(d.parameters[0], GL_NEAREST);
  EXPECT_EQ(d.imageTarget, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_Y));
  EXPECT_EQ(d.unpackAlignment, 1);
  EXPECT_EQ(d.dataSize, 4);
  EXPECT_TRUE(d.generateMipmap);
  EXPECT_EQ(d.cropRect[0], 5);  // the crop rectangle is the destination's own
  EXPECT_EQ(d.cropRect[2], 0);
}

// Here the flag changes two things: the pixels get their own block, and the destination keeps its
// sampling parameters. Other fields, such as dataSize, are still taken over.
TEST(TextureDefinition, CopyDataOnAssignKeepsParametersAndCopiesPixels) {
  TextureDefinition s = uploadedLevel();
  TextureDefinition d;
  d.parameters[1] = GL_NEAREST;
  d.copyDataOnAssign = true;
  d = s;
  ASSERT_TRUE(d.data);
  EXPECT_NE(d.data.get(), s.data.get());
  EXPECT_EQ(memcmp(d.data.get(), s.data.get(), 4), 0);
  EXPECT_EQ(s.data.useCount(), 1);
  EXPECT_EQ(d.parameters[0], GL_NEAREST_MIPMAP_LINEAR);  // own parameters kept
  EXPECT_EQ(d.parameters[1], GL_NEAREST);
  EXPECT_EQ(d.dataSize, 4);
  // The flag serves one assignment and is then cleared, which is why the test sets it again below.
  EXPECT_FALSE(d.copyDataOnAssign);

  // Without source pixels the destination drops its own.
  TextureDefinition none;
  d.copyDataOnAssign = true;
  d = none;
  EXPECT_FALSE(d.data);
  EXPECT_FALSE(d.copyDataOnAssign);
}

// ------------------------------------------------------------------ varyings and arrays

TEST(CTransformFeedbackVaryings, AssignmentCopiesNames) {
  CTransformFeedbackVaryings src;
  src.addName("a");
  // A null name keeps its position in the list, so the names after it do not move up.
  src.addName(nullptr);
  src.addName("ccc");
  src.bufferMode = GL_SEPARATE_ATTRIBS;

  CTransformFeedbackVaryings dst;
  dst.addName("old");
  dst = src;
  EXPECT_EQ(dst.m_capacity, 16u);
  ASSERT_EQ(dst.m_count, 3u);
  EXPECT_STREQ(dst[0], "a");
  EXPECT_EQ(dst[1], nullptr);
  EXPECT_STREQ(dst[2], "ccc");
  // Each list has its own strings, so either one can change or go away without affecting the
  // other.
  EXPECT_NE(dst[0], src[0]);
  EXPECT_NE(dst[2], src[2]);
  EXPECT_EQ(dst.bufferMode, static_cast<uint32_t>(GL_SEPARATE_ATTRIBS));

  dst = dst;  // self-assignment keeps everything
  EXPECT_STREQ(dst[2], "ccc");
}

TEST(CTransformFeedbackVaryings, GrowsBeyondTheInitialCapacity) {
  CTransformFeedbackVaryings src;
  // The temporary string is gone at the end of the statement, so addName has to keep its own copy
  // of the characters.
  for (int i = 0; i < 20; ++i) src.addName(std::to_string(i).c_str());
  // The twentieth name no longer fits the initial 16 slots, and the capacity has doubled to 32.
  EXPECT_EQ(src.m_capacity, 32u);
  CTransformFeedbackVaryings dst;
  dst = src;
  ASSERT_EQ(dst.m_count, 20u);
  EXPECT_EQ(dst.m_capacity, 32u);
  EXPECT_STREQ(dst[19], "19");
}

// Remove and RemoveLast return 1 on an empty array and 0 otherwise, and an index beyond the end is
// not reported as a failure.
TEST(CMOXTArray, RemoveRules) {
  CMOXTArray<char*> empty;
  EXPECT_EQ(empty.Remove(0), 1);
  EXPECT_EQ(empty.RemoveLast(), 1);
  EXPECT_EQ(empty.m_capacity, 16u);

  static char a[] = "a", b[] = "b", c[] = "c";
  CMOXTArray<char*> arr;
  arr.Add(a);
  arr.Add(b);
  arr.Add(c);
  EXPECT_EQ(arr.Remove(0), 0);
  ASSERT_EQ(arr.m_count, 2u);
  // The later entries move down by one and keep their order.
  EXPECT_EQ(arr[0], b);
  EXPECT_EQ(arr[1], c);
  EXPECT_EQ(arr.Remove(1), 0);  // the last index
  EXPECT_EQ(arr.m_count, 1u);
  EXPECT_EQ(arr.Remove(9), 0);  // beyond the end: only shortens
  EXPECT_EQ(arr.m_count, 0u);
}

// ------------------------------------------------------------------ vertex attributes, FBOs

TEST(VertexAttributeArray, ValueInfoCopyRoundsCapacityUp) {
  VertexAttributeArray::ValueInfo v;
  v.componentCount = 3;
  v.valueType = GL_FLOAT;
  v.floatValues.m_data = new float[3]{1.0f, 2.0f, 3.0f};
  // A capacity of 3 is set by hand so that the copy has something to round: it comes out as 4,
  // while the count stays 3.
  v.floatValues.m_capacity = 3;
  v.floatValues.m_count = 3;

  VertexAttributeArray::ValueInfo copy(v);
  EXPECT_EQ(copy.componentCount, 3u);
  EXPECT_EQ(copy.floatValues.m_capacity, 4u);
  EXPECT_EQ(copy.floatValues.m_count, 3u);
  EXPECT_NE(copy.floatValues.m_data, v.floatValues.m_data);
  EXPECT_EQ(copy.floatValues[2], 3.0f);
  // The integer array was never filled, yet its copy has room for one element.
  EXPECT_EQ(copy.intValues.m_capacity, 1u);

  std::map<uint32_t, VertexAttributeArray> attributes;
  attributes[0].currentValue = v;
  // Copying the map copies the attributes inside it, so the nested value arrays have to be
  // duplicated on this path too.
  std::map<uint32_t, VertexAttributeArray> copied = attributes;
  EXPECT_EQ(copied[0].currentValue.floatValues[1], 2.0f);
}

TEST(FBODefinition, AttachmentsGrowAndCopyDeeply) {
  FBODefinition f;
  f.name = 4;
  f.updateNumberOfColourAttachments(2);
  ASSERT_EQ(f.colourAttachmentCount, 2u);
  f.colourAttachments[1].name = 33;
  f.colourAttachments[1].type = GL_TEXTURE;
  // Growing replaces the array but must carry over the entries already set, while the added ones
  // start at zero.
  f.updateNumberOfColourAttachments(4);
  ASSERT_EQ(f.colourAttachmentCount, 4u);
  EXPECT_EQ(f.colourAttachments[1].name, 33u);
  EXPECT_EQ(f.colourAttachments[3].type, 0u);
  f.updateNumberOfColourAttachments(1);  // never shrinks
  EXPECT_EQ(f.colourAttachmentCount, 4u);
  const uint32_t bufs[] = {GL_COLOR_ATTACHMENT0, GL_NONE};
  f.setDrawBuffers(2, bufs);

  std::map<uint32_t, FBODefinition> map;
  // The map first creates a default entry and then assigns to it, so this exercises assignment and
  // not the copy constructor.
  map[4] = f;
  FBODefinition& copy = map[4];
  // Separate arrays mean that changing or destroying one definition leaves the other intact.
  EXPECT_NE(copy.colourAttachments, f.colourAttachments);
  EXPECT_NE(copy.drawBuffers, f.drawBuffers);
  EXPECT_EQ(copy.colourAttachments[1].name, 33u);
  ASSERT_EQ(copy.drawBufferCount, 2);
  EXPECT_EQ(copy.drawBuffers[1], static_cast<uint32_t>(GL_NONE));
}

TEST(ImageUnit, Defaults) {
  ImageUnit u;
  EXPECT_EQ(u.access, static_cast<uint32_t>(GL_READ_ONLY));
  EXPECT_EQ(u.format, static_cast<uint32_t>(GL_R8));
  BufferBindingPoint p;
  // All bits set marks a binding point without an index, since 0 is itself a valid one.
  EXPECT_EQ(p.index, 0xFFFFFFFFu);
}

}  // namespace
