// The OpenGL ES 2+ context tracker without a driver: initial state, API-dependent pixel store
// and hints, bindings, deleted objects, vertex attributes and share groups.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "trace/gles2/Es2ContextState.h"

namespace {

// Before setAPI() runs, a tracker reports API 2 but counts no pixel store parameter and no hint as
// tracked. The rest must already hold the initial values OpenGL ES defines, since nothing is asked
// of a driver here.
TEST(Es2ContextState, NewTracker) {
  CEs2ContextState s;
  EXPECT_EQ(s.getAPI(), 2u);
  EXPECT_EQ(s.numPixelStoreParameters, 0u);
  EXPECT_EQ(s.numHints, 0u);
  // Vertex array 0 must exist from the start, because ES 2 programs use it without ever generating
  // or binding one.
  EXPECT_EQ(s.vertexArrays.count(0), 1u);
  // The constructor makes no shared resource set; initResources() or linkResources() has to supply
  // it.
  EXPECT_FALSE(s.resources());
  EXPECT_EQ(s.activeTexture, static_cast<uint32_t>(GL_TEXTURE0));
  EXPECT_EQ(s.blendDstRgb, static_cast<uint32_t>(GL_ZERO));
  EXPECT_EQ(s.clearDepth, 1.0f);
  EXPECT_EQ(s.stencilValueMaskBack, 0xFFFFFFFFu);
  EXPECT_EQ(s.stencilDepthPassFront, static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(s.sampleCoverageValue, 1.0f);
  EXPECT_EQ(s.getUnpackAlignment(), 4);
  // The tables are filled in although both counts are 0. Entry 9 is the last of the ten that API 3
  // tracks.
  EXPECT_EQ(s.pixelStoreParameters[9].pname, static_cast<uint32_t>(GL_PACK_SKIP_PIXELS));
  EXPECT_EQ(s.hints[1].target, static_cast<uint32_t>(GL_FRAGMENT_SHADER_DERIVATIVE_HINT));
}

// Each row gives a new tracker one API and then makes the same five setter calls; the last three
// columns tell which of them took effect.
TEST(Es2ContextState, ApiDecidesTrackedPixelStoreAndHints) {
  struct Case {
    unsigned api;
    uint32_t pixelStore;
    uint32_t hints;
    int32_t rowLengthAfterSet;
    int32_t alignmentAfterSet;
    uint32_t derivativeHintAfterSet;
  };
  // For API 2 the count of 2 takes in the alignments but not the row length, which ES 2 core
  // lacks: setting 16 leaves 0, while the unpack alignment does become 1.
  const Case cases[] = {
      {2, 2, 2, 0, 1, GL_NICEST},
      {3, 10, 2, 16, 1, GL_NICEST},
      {4, 10, 2, 16, 1, GL_NICEST},
      {5, 10, 2, 16, 1, GL_NICEST},
      {6, 0, 0, 0, 4, GL_DONT_CARE},  // no such API: nothing tracked
  };
  for (const Case& c : cases) {
    CEs2ContextState s;
    s.setAPI(c.api);
    // The number is stored as given, so even the unknown API 6 is reported back.
    EXPECT_EQ(s.getAPI(), c.api);
    EXPECT_EQ(s.numPixelStoreParameters, c.pixelStore) << c.api;
    EXPECT_EQ(s.numHints, c.hints) << c.api;
    s.setPixelStoreParameter(GL_UNPACK_ROW_LENGTH, 16);
    s.setPixelStoreParameter(GL_UNPACK_ALIGNMENT, 1);
    s.setPixelStoreParameter(GL_TEXTURE_2D, 3);  // not a pixel-store name: ignored
    s.setHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
    s.setHint(GL_CULL_FACE, GL_NICEST);  // no such hint entry
    EXPECT_EQ(s.getUnpackRowLength(), c.rowLengthAfterSet) << c.api;
    EXPECT_EQ(s.getUnpackAlignment(), c.alignmentAfterSet) << c.api;
    EXPECT_EQ(s.hints[1].mode, c.derivativeHintAfterSet) << c.api;
    // The hint is found by its target: neither the derivative hint nor the unknown target may
    // spill into entry 0.
    EXPECT_EQ(s.hints[0].mode, static_cast<uint32_t>(GL_DONT_CARE)) << c.api;
  }
}

TEST(Es2ContextState, FixedStateSetters) {
  CEs2ContextState s;
  // The flag tells which form of the call came last, so the joint call below has to clear it as
  // well as set the equations.
  s.setBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
  EXPECT_TRUE(s.blendEquationSeparate);
  EXPECT_EQ(s.blendEquationAlpha, static_cast<uint32_t>(GL_MAX));
  s.setBlendEquation(GL_FUNC_ADD);
  EXPECT_FALSE(s.blendEquationSeparate);
  EXPECT_EQ(s.blendEquationRgb, static_cast<uint32_t>(GL_FUNC_ADD));
  // The two-factor form must fill in the alpha factors too, as glBlendFunc sets both colour and
  // alpha.
  s.setBlendFunction(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(s.blendSrcAlpha, static_cast<uint32_t>(GL_SRC_ALPHA));
  EXPECT_EQ(s.blendDstAlpha, static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
  s.setCapability(GL_BLEND, true);
  s.setCapability(GL_DEPTH_TEST, false);
  // Disabling stores an entry with the value false instead of removing it, so both calls count. A
  // capability that was never set has no entry.
  EXPECT_EQ(s.capabilities.size(), 2u);
  EXPECT_TRUE(s.capabilities.at(GL_BLEND));
  s.setClearColour(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(s.clearColour[2], 0.75f);
}

TEST(Es2ContextState, FramebufferBindingRules) {
  struct Case {
    uint32_t target;
    uint32_t draw;
    uint32_t read;
  };
  // GL_FRAMEBUFFER sets both binding points, the other two framebuffer targets one each.
  // GL_RENDERBUFFER is no framebuffer target and must leave both at 0.
  const Case cases[] = {
      {GL_FRAMEBUFFER, 5, 5},
      {GL_DRAW_FRAMEBUFFER, 5, 0},
      {GL_READ_FRAMEBUFFER, 0, 5},
      {GL_RENDERBUFFER, 0, 0},
  };
  for (const Case& c : cases) {
    CEs2ContextState s;
    s.bindFramebuffer(c.target, 5);
    EXPECT_EQ(s.drawFramebuffer, c.draw) << std::hex << c.target;
    EXPECT_EQ(s.readFramebuffer, c.read) << std::hex << c.target;
    ASSERT_EQ(s.framebuffers.count(5), 1u);  // the record exists whatever the target
    EXPECT_EQ(s.framebuffers.at(5).name, 5u);
    EXPECT_EQ(s.getBoundFramebuffer(GL_DRAW_FRAMEBUFFER), c.draw);
    // Asked for GL_FRAMEBUFFER, the tracker answers with the draw binding. In the read-only row
    // that is 0, although framebuffer 5 is bound for reading.
    EXPECT_EQ(s.getBoundFramebuffer(GL_FRAMEBUFFER), c.draw);
    EXPECT_EQ(s.getBoundFramebuffer(GL_READ_FRAMEBUFFER), c.read);
    EXPECT_EQ(s.getBoundFramebuffer(GL_TEXTURE_2D), 0u);
    // Deleting a bound framebuffer puts the binding back to 0, as the driver does; otherwise the
    // tracker would point at a record that is gone.
    s.deleteFramebuffer(5);
    EXPECT_EQ(s.drawFramebuffer, 0u);
    EXPECT_EQ(s.readFramebuffer, 0u);
    EXPECT_EQ(s.framebuffers.count(5), 0u);
  }

  CEs2ContextState s;
  // Name 0 is the default framebuffer, which is not an object and gets no record.
  s.bindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_TRUE(s.framebuffers.empty());
  s.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 3);
  s.bindFramebuffer(GL_READ_FRAMEBUFFER, 4);
  // Just the draw point held 3, so the read binding of 4 and its record have to survive.
  s.deleteFramebuffer(3);
  EXPECT_EQ(s.drawFramebuffer, 0u);
  EXPECT_EQ(s.readFramebuffer, 4u);
  EXPECT_EQ(s.framebuffers.count(4), 1u);

  // Draw buffers go to the bound draw framebuffer only.
  const uint32_t bufs[] = {GL_COLOR_ATTACHMENT1};
  // The delete above left the draw binding at 0, and framebuffer 4 is bound for reading alone, so
  // its draw buffer count must stay 0.
  s.setDrawBuffers(1, bufs);
  EXPECT_EQ(s.framebuffers.at(4).drawBufferCount, 0);
  s.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 4);
  s.setDrawBuffers(1, bufs);
  ASSERT_EQ(s.framebuffers.at(4).drawBufferCount, 1);
  EXPECT_EQ(s.getCurrentFramebuffer(GL_FRAMEBUFFER)->drawBuffers[0], static_cast<uint32_t>(GL_COLOR_ATTACHMENT1));
}

TEST(Es2ContextState, RenderbufferBindingRules) {
  CEs2ContextState s;
  s.bindRenderbuffer(GL_RENDERBUFFER, 6);
  EXPECT_EQ(s.boundRenderbuffer, 6u);
  EXPECT_EQ(s.renderbuffers.at(6).name, 6u);
  // A target other than GL_RENDERBUFFER yields a null pointer, so callers that pass a target on
  // must check the result.
  EXPECT_EQ(s.getCurrentRenderbuffer(GL_FRAMEBUFFER), nullptr);
  // The pointer leads to the stored record, not to a copy: the width written through it shows up
  // in the map.
  s.getCurrentRenderbuffer(GL_RENDERBUFFER)->width = 64;
  EXPECT_EQ(s.renderbuffers.at(6).width, 64);

  s.bindRenderbuffer(GL_FRAMEBUFFER, 8);  // wrong target: no binding, record still made
  EXPECT_EQ(s.boundRenderbuffer, 6u);
  EXPECT_EQ(s.renderbuffers.count(8), 1u);
  // Name 0 unbinds and must not leave a record behind.
  s.bindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_EQ(s.renderbuffers.count(0), 0u);

  // With 8 bound, deleting 6 may not disturb the binding; deleting 8 itself resets it to 0.
  s.bindRenderbuffer(GL_RENDERBUFFER, 8);
  s.deleteRenderbuffer(6);
  EXPECT_EQ(s.boundRenderbuffer, 8u);
  EXPECT_EQ(s.renderbuffers.count(6), 0u);
  s.deleteRenderbuffer(8);
  EXPECT_EQ(s.boundRenderbuffer, 0u);
}

TEST(Es2ContextState, ElementArrayBindingBelongsToTheVertexArray) {
  CEs2ContextState s;
  // getBoundBuffer() returns a reference, and assigning to it is how these tests bind. For the
  // element array target it refers to the slot of the current vertex array, so fetch it again
  // after currentVertexArray changes.
  s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER) = 11;
  s.currentVertexArray = 3;
  // The first lookup under vertex array 3 finds 0, not the 11 of array 0, and creates the record
  // for 3 on the way.
  EXPECT_EQ(s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER), 0u);
  EXPECT_EQ(s.vertexArrays.count(3), 1u);
  s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER) = 12;
  s.getBoundBuffer(GL_ARRAY_BUFFER) = 13;
  s.currentVertexArray = 0;
  // Going back to array 0 brings back its 11, while the 12 stays with array 3.
  EXPECT_EQ(s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER), 11u);
  EXPECT_EQ(s.getBoundBuffer(GL_ARRAY_BUFFER), 13u);  // not per vertex array
  EXPECT_EQ(s.vertexArrays.at(3).elementArrayBuffer.buffer, 12u);
}

TEST(Es2ContextState, DeletedBufferIsUnboundEverywhere) {
  CEs2ContextState s;
  // Buffer 7 is put in five places: the array target, uniform index 2, the element slots of vertex
  // arrays 0 and 4, and a vertex buffer binding. Buffers 8 and 9 are there to show that other
  // names are left alone.
  s.getBoundBuffer(GL_ARRAY_BUFFER) = 7;
  s.getBoundBuffer(GL_COPY_READ_BUFFER) = 8;
  BoundBuffer& uniform = s.boundBuffers[GL_UNIFORM_BUFFER];
  uniform.indexedBindings[2].buffer = 7;
  uniform.indexedBindings[3].buffer = 9;
  s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER) = 7;
  s.currentVertexArray = 4;
  s.getBoundBuffer(GL_ELEMENT_ARRAY_BUFFER) = 7;
  s.vertexArrays[4].vertexBuffers[0].buffer = 7;

  s.unbindDeadBuffer(7);
  EXPECT_EQ(s.boundBuffers.at(GL_ARRAY_BUFFER).buffer, 0u);
  EXPECT_EQ(s.boundBuffers.at(GL_COPY_READ_BUFFER).buffer, 8u);
  // An indexed binding is erased, whereas a plain target keeps its entry with buffer 0. Code that
  // walks the indexed bindings will not meet zeroed ones from a delete.
  EXPECT_EQ(s.boundBuffers.at(GL_UNIFORM_BUFFER).indexedBindings.count(2), 0u);
  EXPECT_EQ(s.boundBuffers.at(GL_UNIFORM_BUFFER).indexedBindings.at(3).buffer, 9u);
  // Vertex array 4 is current during the call, so clearing array 0 as well takes a walk over the
  // vertex arrays and not just a look at the current one.
  EXPECT_EQ(s.vertexArrays.at(0).elementArrayBuffer.buffer, 0u);
  EXPECT_EQ(s.vertexArrays.at(4).elementArrayBuffer.buffer, 0u);
  EXPECT_EQ(s.vertexArrays.at(4).vertexBuffers.at(0).buffer, 7u);  // vertex buffer bindings stay
}

TEST(Es2ContextState, VertexAttribPointerFromClientMemoryAndBuffers) {
  CEs2ContextState s;
  // The buffer records and their shadow copies live in the shared set, so it has to exist before
  // buffer 5 is added below.
  s.initResources();
  static const float vertices[12] = {};
  EXPECT_EQ(s.getVertexAttribVertexBuffer(1).stride, 0);  // never given: the zero record
  EXPECT_EQ(s.getVertexAttribDataPointer(1), nullptr);

  // Stride 0 means tightly packed. The tracker stores the real distance, 3 floats of 4 bytes = 12,
  // so readers of the record need not work it out.
  s.setVertexAttribPointer(1, 3, GL_FLOAT, 0, 0, vertices);
  const VertexBufferDefinition& client = s.getVertexAttribVertexBuffer(1);
  EXPECT_EQ(client.buffer, 0u);
  EXPECT_EQ(client.stride, 12);
  EXPECT_EQ(client.clientPointer, vertices);
  EXPECT_EQ(s.getVertexAttribDataPointer(1), vertices);
  const VertexAttributeArray& attribute = s.vertexArrays.at(0).attributes.at(1);
  EXPECT_EQ(attribute.size, 3);
  EXPECT_EQ(attribute.type, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_FALSE(attribute.integer);

  // With an array buffer bound the pointer is an offset into the buffer's shadow copy.
  s.getBoundBuffer(GL_ARRAY_BUFFER) = 5;
  // The binding is just a name. The record and its 64-byte copy are set up by hand here, as no
  // buffer call is made.
  BufferDefinition& buffer = s.resources()->buffers[5];
  buffer.size = 64;
  buffer.data = AllocateShadowBlock(64);
  s.setVertexAttribIPointer(2, 4, GL_UNSIGNED_SHORT, 0, reinterpret_cast<const void*>(16));
  const VertexBufferDefinition& inBuffer = s.getVertexAttribVertexBuffer(2);
  EXPECT_EQ(inBuffer.buffer, 5u);
  EXPECT_EQ(inBuffer.offset, 16);
  EXPECT_EQ(inBuffer.stride, 8);
  EXPECT_EQ(inBuffer.clientPointer, nullptr);
  EXPECT_TRUE(s.vertexArrays.at(0).attributes.at(2).integer);
  EXPECT_EQ(s.getVertexAttribDataPointer(2), buffer.data.get() + 16);

  // An offset outside the copy yields no pointer rather than one past our block.
  s.setVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, 1, 4, reinterpret_cast<const void*>(4096));
  EXPECT_EQ(s.getVertexAttribDataPointer(3), nullptr);
  // Packed types hold a whole element in four bytes.
  s.setVertexAttribPointer(4, 4, GL_INT_2_10_10_10_REV, 1, 0, nullptr);
  // Counting four components of four bytes would give 16.
  EXPECT_EQ(s.getVertexAttribVertexBuffer(4).stride, 4);
}

TEST(Es2ContextState, VertexAttribDivisorKeepsTheBinding) {
  CEs2ContextState s;
  s.getBoundBuffer(GL_ARRAY_BUFFER) = 9;
  s.setVertexAttribPointer(2, 2, GL_FLOAT, 0, 20, reinterpret_cast<const void*>(8));
  // This call also ties attribute 2 to binding 2, as glVertexAttribDivisor does. It may change the
  // divisor but not the buffer, offset or stride set by the pointer call.
  s.setVertexAttribDivisor(2, 1);
  const VertexBufferDefinition& b = s.getVertexAttribVertexBuffer(2);
  EXPECT_EQ(b.divisor, 1u);
  EXPECT_EQ(b.buffer, 9u);
  EXPECT_EQ(b.offset, 8);
  EXPECT_EQ(b.stride, 20);
  EXPECT_EQ(s.vertexArrays.at(0).attributeBindings.at(2), 2u);

  // A new pointer keeps the divisor of the binding.
  s.setVertexAttribPointer(2, 2, GL_FLOAT, 0, 0, nullptr);
  EXPECT_EQ(s.getVertexAttribVertexBuffer(2).divisor, 1u);

  // The separate-format calls: attribute 0 reads binding 3.
  s.setVertexAttribFormat(0, 4, GL_BYTE, 1, 2);
  // From here the lookup has to go through attributeBindings: attribute 0 leads to binding 3, and
  // that holds buffer 9, offset 100, stride 16 and the divisor.
  s.setVertexAttribBinding(0, 3);
  s.bindVertexBuffer(3, 9, 100, 16);
  s.setVertexBindingDivisor(3, 2);
  EXPECT_EQ(s.getVertexAttribVertexBuffer(0).offset, 100);
  EXPECT_EQ(s.getVertexAttribVertexBuffer(0).divisor, 2u);
  // The relative offset stays with the attribute and is not added to the binding's offset, which
  // remains 100 and not 102.
  EXPECT_EQ(s.vertexArrays.at(0).attributes.at(0).relativeOffset, 2u);

  // Another vertex array has its own attributes.
  s.currentVertexArray = 6;
  EXPECT_EQ(s.getVertexAttribVertexBuffer(2).stride, 0);
  EXPECT_EQ(s.vertexArrays.count(6), 0u);  // the lookup creates nothing
}

TEST(Es2ContextState, TexturesImagesAndQueries) {
  CEs2ContextState s;
  // Bindings are kept per unit and per target: the cube map goes to unit 0, the 2D texture to unit
  // 3.
  s.bindTexture(GL_TEXTURE_CUBE_MAP, 4);
  s.setActiveTexture(GL_TEXTURE3);
  s.bindTexture(GL_TEXTURE_2D, 8);
  EXPECT_EQ(s.getBoundTexture(GL_TEXTURE_2D), 8u);
  // A face target is looked up as the cube map binding. Unit 3 has none, hence 0; on unit 0 a face
  // target finds texture 4.
  EXPECT_EQ(s.getBoundTexture(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), 0u);
  s.setActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(s.getBoundTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X), 4u);
  EXPECT_EQ(s.getBoundTexture(GL_TEXTURE_2D), 0u);
  // The units are keyed by index, 3 here, and not by the GL_TEXTURE3 enum.
  EXPECT_EQ(s.textureUnits.at(3).bindings.at(GL_TEXTURE_2D), 8u);

  s.bindImageTexture(1, 8, 2, true, 3, GL_WRITE_ONLY, GL_RGBA8);
  EXPECT_EQ(s.imageUnits.at(1).level, 2);
  EXPECT_EQ(s.imageUnits.at(1).access, static_cast<uint32_t>(GL_WRITE_ONLY));

  s.addQuery(3);
  s.beginQuery(GL_ANY_SAMPLES_PASSED, 3);
  EXPECT_EQ(s.activeQueries.at(GL_ANY_SAMPLES_PASSED), 3u);
  s.endQuery(GL_ANY_SAMPLES_PASSED);
  // Ending a query leaves the target's entry with 0. Ending one that was never begun gives the
  // same entry and does not fail.
  EXPECT_EQ(s.activeQueries.at(GL_ANY_SAMPLES_PASSED), 0u);
  s.endQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  EXPECT_EQ(s.activeQueries.at(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN), 0u);
  s.deleteQuery(3);
  EXPECT_TRUE(s.queries.empty());
}

// Where the GPU may write a texture image, the share group remembers it: colour attachments of
// a framebuffer bound for drawing (the face from a cube target, the level as attached), images
// bound to image units for writing (every face of a layered cube-map binding); reads, other
// attachment points and renderbuffers mark nothing. A second context of the group sees the marks.
TEST(Es2ContextState, ImagesTheGpuMayWriteAreMarkedRendered) {
  CEs2ContextState s;
  s.initResources();
  CEs2ContextState other;
  // The second context joins before anything is marked, so what it sees later must come from the
  // set itself.
  other.linkResources(s.resources());
  // The framebuffer is filled in directly, without attach calls, so any marks must come from
  // binding it.
  FBODefinition& fbo = s.framebuffers[3];
  fbo.name = 3;
  fbo.updateNumberOfColourAttachments(3);
  // Each entry starts with the name, the level, the cube face target or 0, and the kind of
  // attachment. Texture 5 is thus marked at face 5, negative Z being the last of the six faces,
  // and level 1.
  fbo.colourAttachments[0] = {5, 1, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE, 0};
  fbo.colourAttachments[1] = {6, 0, 0, GL_RENDERBUFFER, 0};
  fbo.colourAttachments[2] = {7, 2, 0, GL_TEXTURE, 4};
  fbo.depthAttachment = {8, 0, 0, GL_TEXTURE, 0};

  // The read binding has to come first: marks are not taken back, so after the draw binding the
  // set could no longer be shown empty.
  s.bindFramebuffer(GL_READ_FRAMEBUFFER, 3);
  EXPECT_TRUE(s.resources()->renderedImages.empty()) << "a read binding";
  s.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 3);
  // The marks map a texture name to a set of face and level pairs. Renderbuffer 6 and depth
  // texture 8 must be absent.
  const std::map<uint32_t, std::set<std::pair<int32_t, int32_t>>> drawn = {{5, {{5, 1}}}, {7, {{0, 2}}}};
  EXPECT_EQ(drawn, s.resources()->renderedImages);
  EXPECT_TRUE(other.isRendered(5, 5, 1));
  EXPECT_FALSE(other.isRendered(5, 0, 1));
  EXPECT_FALSE(other.isRendered(6, 0, 0));

  // This is the path for an attachment made directly. The depth point is ignored, positive Y at
  // level 3 becomes the pair 2, 3, and texture 0, which means detaching, must not create an entry.
  s.markAttachedRendered(GL_DEPTH_ATTACHMENT, 9, GL_TEXTURE_2D, 0);
  s.markAttachedRendered(GL_COLOR_ATTACHMENT3, 10, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 3);
  s.markAttachedRendered(GL_COLOR_ATTACHMENT0, 0, GL_TEXTURE_2D, 0);
  EXPECT_FALSE(s.isRendered(9, 0, 0));
  EXPECT_TRUE(s.isRendered(10, 2, 3));
  EXPECT_EQ(0u, s.resources()->renderedImages.count(0)) << "texture 0";

  // A cube map with images on its six faces, bound whole and as one face; a 2D texture.
  for (int32_t face = 0; face < 6; ++face) s.resources()->textures[11][face][0].name = 11;
  s.resources()->textures[12][0][0].name = 12;
  s.bindImageTexture(0, 11, 0, true, 0, GL_READ_ONLY, GL_RGBA8);
  s.bindImageTexture(1, 12, 0, false, 0, GL_READ_ONLY, GL_RGBA8);
  EXPECT_EQ(0u, s.resources()->renderedImages.count(11) + s.resources()->renderedImages.count(12));
  // Read-write access counts as writing. The binding is layered, so all six faces are marked.
  s.bindImageTexture(0, 11, 0, true, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(6u, s.resources()->renderedImages.at(11).size());
  // Marks add up, so the six are dropped to let the next binding show its single one.
  s.resources()->renderedImages.erase(11);
  // Without layering the layer argument picks the face: layer 4 at level 0 gives the pair 4, 0.
  s.bindImageTexture(0, 11, 0, false, 4, GL_WRITE_ONLY, GL_RGBA8);
  EXPECT_EQ((std::set<std::pair<int32_t, int32_t>>{{4, 0}}), s.resources()->renderedImages.at(11));
  // Level 1 of texture 12 has no image record, yet the mark is kept.
  s.bindImageTexture(1, 12, 1, false, 0, GL_WRITE_ONLY, GL_RGBA8);
  EXPECT_TRUE(s.isRendered(12, 0, 1));

  // Without a resource set nothing is kept, and nothing fails.
  CEs2ContextState alone;
  alone.markRendered(1, 0, 0);
  EXPECT_FALSE(alone.isRendered(1, 0, 0));
}

TEST(Es2ContextState, ShareGroupLinking) {
  // The trackers are held by pointer so that the test can end them one at a time and watch the use
  // count.
  auto first = std::make_unique<CEs2ContextState>();
  first->initResources();
  ASSERT_TRUE(first->resources());
  // A new set already has an entry for program 0.
  EXPECT_EQ(first->resources()->programs.count(0), 1u);
  EXPECT_FALSE(first->resources()->writtenInSnapshot);

  auto second = std::make_unique<CEs2ContextState>();
  second->linkResources(first->resources());
  auto third = std::make_unique<CEs2ContextState>();
  third->initResources();

  first->resources()->textures[1][0][0].width = 32;
  EXPECT_EQ(second->resources()->textures[1][0][0].width, 32);
  EXPECT_EQ(third->resources()->textures.count(1), 0u);
  // The count covers the two contexts that share this set; the third still has its own, which is
  // why it did not see texture 1.
  EXPECT_EQ(first->resources().useCount(), 2);

  // The argument is the tracker's own handle, so releasing and taking the set again must not shift
  // the count.
  second->linkResources(second->resources());  // already sharing: no change
  EXPECT_EQ(first->resources().useCount(), 2);

  // Moving the third context into the group releases its own set.
  third->linkResources(first->resources());
  EXPECT_EQ(first->resources().useCount(), 3);

  // Trackers are freed with their contexts; the last one frees the set.
  first.reset();
  second.reset();
  // The texture written through the first context outlives it, because the third still holds the
  // set.
  EXPECT_EQ(third->resources().useCount(), 1);
  EXPECT_EQ(third->resources()->textures[1][0][0].width, 32);
}

}  // namespace
