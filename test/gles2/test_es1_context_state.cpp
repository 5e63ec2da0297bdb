// The OpenGL ES 1 context state at creation, its client-array records and share groups.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "trace/gles1/Es1ContextState.h"

namespace {

// Each test builds a CFFContextState directly, makes no GL call and compares its public members
// with the expected starting values. The lights test also pins positions in the enum tables, and
// the last test attaches resource objects by hand to check how states share them. expect4 compares
// floats exactly, with a label naming the failing group.
void expect4(const float* v, float a, float b, float c, float d, const char* what) {
  EXPECT_EQ(v[0], a) << what;
  EXPECT_EQ(v[1], b) << what;
  EXPECT_EQ(v[2], c) << what;
  EXPECT_EQ(v[3], d) << what;
}

TEST(FFContextState, CreationValues) {
  CFFContextState s;
  EXPECT_EQ(s.m_textureUnitCount, 1u);
  EXPECT_EQ(s.m_activeTexture, static_cast<uint32_t>(GL_TEXTURE0));
  EXPECT_EQ(s.m_clientActiveTexture, static_cast<uint32_t>(GL_TEXTURE0));
  for (unsigned i = 0; i < CFFContextState::kCapabilities; ++i) EXPECT_EQ(s.m_capabilities[i], 0) << i;
  EXPECT_EQ(s.m_fogParameters[0], 2048.0f);
  EXPECT_EQ(s.m_fogParameters[3], 1.0f);
  EXPECT_EQ(s.m_stencilValueMask, 0x0FFFFFFFu);
  EXPECT_EQ(s.m_stencilWriteMask, 0x0FFFFFFFu);
  EXPECT_EQ(s.m_stencilFail, static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(s.m_stencilDepthFail, static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(s.m_stencilDepthPass, static_cast<uint32_t>(GL_KEEP));
  expect4(s.m_texCoords[0], 0, 0, 0, 1, "texture coordinates");
  // Storage covers unit 31 although the unit count starts at 1, so entries beyond that count must
  // be initialised too.
  expect4(s.m_texCoords[31], 0, 0, 0, 1, "texture coordinates of the last unit");
  EXPECT_EQ(s.m_pointDistanceAttenuation[0], 1.0f);
  EXPECT_EQ(s.m_pointDistanceAttenuation[1], 0.0f);
  EXPECT_EQ(s.m_pointDistanceAttenuation[2], 0.0f);
  uint32_t bits;
  // Copying the four bytes out checks the exact bit pattern, which read as a float is about 63.77.
  memcpy(&bits, &s.m_pointSizeMax[0], 4);
  EXPECT_EQ(bits, 0x427F147Bu);
  expect4(s.m_materials[2], 0, 0, 0, 1, "material specular");
  expect4(s.m_materials[3], 0, 0, 0, 1, "material emission");
  expect4(s.m_lightModelAmbient, 0.2f, 0.2f, 0.2f, 1.0f, "light model ambient");
  EXPECT_EQ(s.m_hints[4], static_cast<uint32_t>(GL_DONT_CARE));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.m_viewport[i], 0);
    EXPECT_EQ(s.m_scissorBox[i], 0);
  }
  EXPECT_FALSE(s.m_resources);
  EXPECT_TRUE(s.m_vertexArrays.empty());
}

TEST(FFContextState, LightsAtCreation) {
  CFFContextState s;
  for (unsigned light = 0; light < CFFContextState::kLights; ++light) {
    // Light 0 alone starts with white diffuse and specular; the others start black.
    const float c = light == 0 ? 1.0f : 0.0f;
    expect4(s.m_lights[light][0], 0, 0, 0, 1, "ambient");
    expect4(s.m_lights[light][1], c, c, c, 1, "diffuse");
    expect4(s.m_lights[light][2], c, c, c, 1, "specular");
    // A w of 0 makes the light directional, shining from +z.
    expect4(s.m_lights[light][3], 0, 0, 1, 0, "position");
    EXPECT_EQ(s.m_lights[light][4][2], -1.0f);
    // A cutoff of 180 means no spot cone, and a constant attenuation of 1 with a quadratic one of
    // 0 adds no falloff.
    EXPECT_EQ(s.m_lights[light][6][0], 180.0f);
    EXPECT_EQ(s.m_lights[light][7][0], 1.0f);
    EXPECT_EQ(s.m_lights[light][9][0], 0.0f);
  }
  EXPECT_EQ(lightParamsEs1[1], static_cast<uint32_t>(GL_DIFFUSE));
  // Moving an entry in these tables breaks code that relies on its index, so a few positions are
  // pinned.
  EXPECT_EQ(serverEnablesEs1[12], static_cast<uint32_t>(GL_DITHER));
  EXPECT_EQ(serverEnablesEs1[14], static_cast<uint32_t>(GL_LIGHT0));
  EXPECT_EQ(serverEnablesEs1[33], static_cast<uint32_t>(GL_STENCIL_TEST));
}

TEST(FFContextState, MatrixStacksHoldOneIdentity) {
  CFFContextState s;
  EXPECT_EQ(s.m_matrixMode, static_cast<uint32_t>(GL_MODELVIEW));
  for (unsigned stack = 0; stack < CFFContextState::kMatrixStacks; ++stack) {
    // This must stop the test on failure, because element 0 is read next.
    ASSERT_EQ(s.m_matrixStacks[stack].size(), 1u) << stack;
    // The depth leaves out the initial matrix: one matrix on the stack gives 0.
    EXPECT_EQ(s.m_matrixStackDepths[stack], 0);
    const float* m = s.m_matrixStacks[stack][0].m;
    // The diagonal of a 4x4 matrix stored as 16 floats lies at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << stack << " " << i;
  }
}

TEST(FFContextState, ClientArrayRecordDefaults) {
  CFFContextState s;
  // A new state has no vertex array records, so indexing creates record 0 with its defaults.
  const CFFContextState::vaoDefinition& v = s.m_vertexArrays[0];
  EXPECT_EQ(v.colourArray.size, 4);
  EXPECT_EQ(v.colourArray.type, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(v.vertexArray.size, 4);
  // glNormalPointer takes no size argument, as normals always have three components.
  EXPECT_EQ(v.normalArray.size, 0);
  EXPECT_EQ(v.normalArray.type, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(v.matrixIndexArray.size, 1);
  EXPECT_EQ(v.matrixIndexArray.type, static_cast<uint32_t>(GL_UNSIGNED_BYTE));
  EXPECT_EQ(v.weightArray.type, static_cast<uint32_t>(GL_FLOAT));
  for (const auto& tc : v.texCoordArrays) EXPECT_EQ(tc.type, 0u);
  for (uint8_t e : v.clientStateEnabled) EXPECT_EQ(e, 0);
  EXPECT_EQ(v.elementArrayBuffer, 0u);
  EXPECT_EQ(clientEnablesEs1[2], static_cast<uint32_t>(GL_VERTEX_ARRAY));
}

TEST(FFContextState, ShareGroups) {
  auto first = std::make_unique<CFFContextState>();
  first->m_resources = SharedPtr<CFFContextState::SEs1Resources>(new CFFContextState::SEs1Resources());
  auto second = std::make_unique<CFFContextState>();
  // Copying the pointer puts second in first's group, while third gets an object of its own.
  second->m_resources = first->m_resources;
  auto third = std::make_unique<CFFContextState>();
  third->m_resources = SharedPtr<CFFContextState::SEs1Resources>(new CFFContextState::SEs1Resources());

  // Indexing creates the missing entries, so these writes must show up through second and leave
  // third's textures empty.
  first->m_resources->textures[3][0].width = 8;
  first->m_resources->buffers[2].size = 4;
  EXPECT_EQ(second->m_resources->textures[3][0].width, 8);
  EXPECT_EQ(second->m_resources->buffers[2].size, 4);
  EXPECT_TRUE(third->m_resources->textures.empty());
  // The count falls from 2 to 1, so the shared resources outlive the state that first held them.
  first.reset();
  EXPECT_EQ(second->m_resources.useCount(), 1);
}

}  // namespace
