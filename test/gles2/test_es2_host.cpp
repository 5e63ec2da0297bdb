// Tracker operations that read from the driver, against Mesa: the read-back of framebuffer
// textures into their shadow copies, and that the application's GL state survives it.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ChildProcess.h"
#include "MesaContext.h"
#include "trace/gles2/Es2ContextState.h"

namespace {

// The library reads its configuration (and with it the driver's name) from the working
// directory on first use, so every test process starts inside a directory that has one.
class ConfigDirectory : public ::testing::Environment {
 public:
  // Runs once before the first test. Each test constructs the tracker afterwards, so the file is
  // written first and the working directory changed second, and a failed chdir is fatal here.
  void SetUp() override {
    m_dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "host.moxtrace"}}})");
    ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
  }

 private:
  // A member, not a local of SetUp, so the directory object outlives SetUp and is still there
  // while the tests run inside it.
  moxtest::TempDir m_dir;
};
// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. Googletest takes
// ownership of the pointer, so nothing here may delete it.
const ::testing::Environment* const g_configDirectory =
    ::testing::AddGlobalTestEnvironment(new ConfigDirectory);

// A texture of patterned bytes that differ between textures, so a shifted, padded or swapped read
// cannot match. The pixels are uploaded rather than rendered: that is all a read-back needs.
GLuint makeTexture(GLsizei width, GLsizei height, unsigned seed = 0) {
  std::vector<unsigned char> pixels(size_t(width) * height * 4);
  // The byte wraps at 256. With seed 1 the pattern starts 32, 39, 46 and with seed 2 it starts 63,
  // 70, 77, so two textures of equal size differ from their first byte.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + seed * 31 + 1);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The vector has no padding between rows, so alignment 1 describes it for any width. The default
  // of 4 is put back after the upload so that callers start from plain unpack state.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The default minification filter needs mipmaps, and only level 0 exists. GL_NEAREST makes the
  // texture complete without them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  return texture;
}

// What Mesa itself reads from an attachment with a plain pack state.
std::vector<unsigned char> mesaPixels(GLuint framebuffer, GLenum attachment, GLsizei width, GLsizei height) {
  // Leaves the framebuffer bound for reading and its read buffer changed, so callers set both
  // again before checking state. No pack buffer may be bound here, or the pointer given to
  // glReadPixels would be taken as an offset into it.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadBuffer(attachment);
  // The 0xEE filler keeps pixels that were never written from looking like a plausible black
  // image.
  std::vector<unsigned char> pixels(size_t(width) * height * 4, 0xEE);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Describes a level without pixels: data stays null, so a block found there later must have come
// from the read-back. The unsized GL_RGBA internal format matters, because levels with other
// formats are skipped.
TextureDefinition rgbaLevel(GLuint texture, GLsizei width, GLsizei height) {
  TextureDefinition level;
  level.imageTarget = GL_TEXTURE_2D;
  level.bindTarget = GL_TEXTURE_2D;
  level.name = texture;
  level.internalFormat = GL_RGBA;
  level.format = GL_RGBA;
  level.type = GL_UNSIGNED_BYTE;
  level.width = width;
  level.height = height;
  return level;
}

FBOAttachmentDefinition textureAttachment(GLuint texture) {
  FBOAttachmentDefinition a;
  a.name = texture;
  a.textureTarget = GL_TEXTURE_2D;
  a.type = GL_TEXTURE;
  return a;
}

// A rejected query leaves the variable unwritten, and -1 then matches none of the values expected
// in these tests.
GLint integer(GLenum pname) {
  GLint v = -1;
  glGetIntegerv(pname, &v);
  return v;
}

// Sets up the same framebuffer twice, once in the driver and once in the tracker, makes the pack
// state as unhelpful as possible, and then compares the shadow copies with what Mesa returned
// under plain state.
TEST(Es2ContextStateHost, SaveFBOTextureCopiesWhatMesaReads) {
  moxtest::MesaContext context;
  ASSERT_TRUE(context.ok());
  // Odd sizes: any row padding the application's pack state asked for would overrun the copy.
  const GLsizei w = 13, h = 7;
  GLuint first = makeTexture(w, h, 1);
  GLuint second = makeTexture(w, h, 2);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second, 0);
  // Reading from an incomplete framebuffer raises an error and returns no pixels, so the reference
  // images depend on this check.
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  const std::vector<unsigned char> expectFirst = mesaPixels(fbo, GL_COLOR_ATTACHMENT0, w, h);
  const std::vector<unsigned char> expectSecond = mesaPixels(fbo, GL_COLOR_ATTACHMENT1, w, h);
  // If both images were equal, a read-back that swapped the attachments would go unnoticed.
  ASSERT_NE(expectFirst, expectSecond);

  // The application's own state, which the read-back must neither use nor disturb.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // The read buffer belongs to the framebuffer object, so it had to be set while fbo was still
  // bound. With framebuffer 0 bound from here on, the read-back has to bind fbo itself and then
  // return.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint packBuffer = 0;
  glGenBuffers(1, &packBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  const std::vector<unsigned char> packBytes(64, 0x5A);
  // While this buffer is bound, glReadPixels writes into it instead of client memory. The known
  // 0x5A bytes reveal any such write at the end of the test.
  glBufferData(GL_PIXEL_PACK_BUFFER, 64, packBytes.data(), GL_STREAM_READ);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  // With these values the first pixel would land at byte (3 * 40 + 2) * 4 = 488, already past the
  // 13 * 7 * 4 = 364 bytes of the copy.
  glPixelStorei(GL_PACK_ROW_LENGTH, 40);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  CEs2ContextState state;
  state.setAPI(4);
  state.initResources();
  state.resources()->textures[first][0][0] = rgbaLevel(first, w, h);
  state.resources()->textures[second][0][0] = rgbaLevel(second, w, h);
  // Binding in the tracker creates its entry for fbo, which the at() below needs, since at()
  // throws for a missing key.
  state.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  FBODefinition& definition = state.framebuffers.at(fbo);
  // The attachment array must be grown before its elements are assigned.
  definition.updateNumberOfColourAttachments(2);
  definition.colourAttachments[0] = textureAttachment(first);
  definition.colourAttachments[1] = textureAttachment(second);
  // Brings the tracker's idea of the binding back in line with the driver, where framebuffer 0 is
  // bound.
  state.bindFramebuffer(GL_FRAMEBUFFER, 0);

  // With false as the second argument, the pixels are stored in the shadow levels.
  state.saveFBOTexture(fbo, false);

  for (auto [texture, expected] : {std::make_pair(first, expectFirst), std::make_pair(second, expectSecond)}) {
    const TextureDefinition& level = state.resources()->textures.at(texture).at(0).at(0);
    ASSERT_TRUE(level.data) << texture;
    // 13 * 7 * 4 = 364 bytes, so the rows are stored without padding. This is fatal because the
    // next line reads dataSize bytes from the block.
    ASSERT_EQ(level.dataSize, w * h * 4);
    EXPECT_EQ(std::vector<unsigned char>(level.data.get(), level.data.get() + level.dataSize), expected) << texture;
    // A row is 13 * 4 = 52 bytes, a multiple of 4, so alignment 4 describes the unpadded block
    // correctly.
    EXPECT_EQ(level.unpackAlignment, 4);
  }

  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
  EXPECT_EQ(integer(GL_PACK_ROW_LENGTH), 40);
  EXPECT_EQ(integer(GL_PACK_SKIP_ROWS), 3);
  EXPECT_EQ(integer(GL_PACK_SKIP_PIXELS), 2);
  EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(packBuffer));
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), 0);
  // GL_READ_BUFFER is reported for the framebuffer bound for reading, so fbo has to be bound to
  // see whether its own setting survived.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  EXPECT_EQ(integer(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, 64, GL_MAP_READ_BIT);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(memcmp(mapped, packBytes.data(), 64), 0);  // nothing was read into the application's buffer
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
}

// OpenGL ES 2.0 has no pack row length, skip values, pack buffer or separate read framebuffer,
// which leaves the alignment and the single binding as the state to preserve.
TEST(Es2ContextStateHost, OpenGLES2TrackerNeutralisesOnlyTheAlignment) {
  moxtest::MesaContext context;
  ASSERT_TRUE(context.ok());
  const GLsizei w = 5, h = 3;
  GLuint texture = makeTexture(w, h, 3);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const std::vector<unsigned char> expected = mesaPixels(fbo, GL_COLOR_ATTACHMENT0, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);  // the tracker below says fbo is bound
  // A row is 5 * 4 = 20 bytes, which alignment 8 would pad to 24. Three rows would then need 68
  // bytes instead of 60, so a read that kept this setting could not match.
  glPixelStorei(GL_PACK_ALIGNMENT, 8);

  CEs2ContextState state;
  state.setAPI(2);
  state.initResources();
  state.resources()->textures[texture][0][0] = rgbaLevel(texture, w, h);
  state.bindFramebuffer(GL_FRAMEBUFFER, fbo);
  state.framebuffers.at(fbo).updateNumberOfColourAttachments(1);
  state.framebuffers.at(fbo).colourAttachments[0] = textureAttachment(texture);
  state.saveFBOTexture(fbo, false);

  const TextureDefinition& level = state.resources()->textures.at(texture).at(0).at(0);
  ASSERT_TRUE(level.data);
  EXPECT_EQ(std::vector<unsigned char>(level.data.get(), level.data.get() + level.dataSize), expected);
  EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
  EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The limit is one attachment for this API setting, while the tests that use setAPI(3) expect at
  // least four.
  EXPECT_EQ(state.getMaxColorAttachments(), 1u);
}

TEST(Es2ContextStateHost, FailedReadKeepsTheShadowAndLeavesNoError) {
  moxtest::MesaContext context;
  ASSERT_TRUE(context.ok());
  GLuint texture = 0;
  glGenTextures(1, &texture);  // no storage: the framebuffer is incomplete
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // A generated name becomes a texture object only when it is first bound, and attaching it
  // requires an object.
  glBindTexture(GL_TEXTURE_2D, texture);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  CEs2ContextState state;
  state.setAPI(3);
  state.initResources();
  TextureDefinition level = rgbaLevel(texture, 4, 4);
  level.dataSize = 64;
  // Stands for pixels saved earlier, 4 * 4 * 4 = 64 bytes. The 42 in the first byte shows later
  // whether the failed read wrote into the block.
  level.data = AllocateShadowBlock(64);
  level.data.get()[0] = 42;
  // The assignment shares the block. Because the local level also keeps it alive, a replacement
  // block could not turn up at the same address and pass the pointer comparison below.
  state.resources()->textures[texture][0][0] = level;
  state.addFramebuffer(fbo);
  state.framebuffers.at(fbo).updateNumberOfColourAttachments(1);
  state.framebuffers.at(fbo).colourAttachments[0] = textureAttachment(texture);
  state.saveFBOTexture(fbo, false);

  const TextureDefinition& after = state.resources()->textures.at(texture).at(0).at(0);
  EXPECT_EQ(after.data.get(), level.data.get());
  EXPECT_EQ(after.data.get()[0], 42);
  // The application would otherwise receive an error from a call it never made.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_GE(state.getMaxColorAttachments(), 4u);
}

TEST(Es2ContextStateHost, FramebuffersWithoutRgbaTexturesAreLeftAlone) {
  moxtest::MesaContext context;
  ASSERT_TRUE(context.ok());
  CEs2ContextState state;
  state.setAPI(3);
  state.initResources();
  state.saveFBOTexture(77, false);  // unknown framebuffer
  // The lookup must not insert an empty entry for the unknown name.
  EXPECT_TRUE(state.framebuffers.empty());

  GLuint texture = makeTexture(4, 4);
  TextureDefinition level = rgbaLevel(texture, 4, 4);
  level.internalFormat = GL_RGBA8;  // only unsized RGBA levels are read back
  state.resources()->textures[texture][0][0] = level;
  GLuint fbo = 0;
  // The name is generated but never bound, so the attachment exists in the tracker alone.
  glGenFramebuffers(1, &fbo);
  state.addFramebuffer(fbo);
  state.framebuffers.at(fbo).updateNumberOfColourAttachments(1);
  state.framebuffers.at(fbo).colourAttachments[0] = textureAttachment(texture);
  state.saveFBOTexture(fbo, false);
  EXPECT_FALSE(state.resources()->textures.at(texture).at(0).at(0).data);
  // Every colour attachment slot up to the driver's limit now has an entry.
  EXPECT_EQ(state.framebuffers.at(fbo).colourAttachmentCount, state.getMaxColorAttachments());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The snapshot's use: the pixels go to the texture recorders, not into the shadow copy. Whatever
// those recorders do with the driver, the application's unpack state and bindings stay its own.
TEST(Es2ContextStateHost, RecordingReadBackKeepsTheShadowAndTheApplicationState) {
  moxtest::MesaContext context;
  ASSERT_TRUE(context.ok());
  const GLsizei w = 6, h = 5;
  GLuint texture = makeTexture(w, h, 4);
  // A second texture stays bound throughout, so that a binding left at 0 or at the recorded
  // texture would show.
  GLuint other = makeTexture(2, 2, 5);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const std::vector<unsigned char> before = mesaPixels(fbo, GL_COLOR_ATTACHMENT0, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, other);
  GLuint unpackBuffer = 0;
  glGenBuffers(1, &unpackBuffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
  // The buffer holds 16 bytes, while the 6 * 5 image needs 120. An upload that took its pixels
  // from this buffer would be out of range and raise an error.
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);

  CEs2ContextState state;
  state.setAPI(3);
  state.initResources();
  state.bindTexture(GL_TEXTURE_2D, other);
  state.resources()->textures[texture][0][0] = rgbaLevel(texture, w, h);
  state.addFramebuffer(fbo);
  state.framebuffers.at(fbo).updateNumberOfColourAttachments(1);
  state.framebuffers.at(fbo).colourAttachments[0] = textureAttachment(texture);

  // With an unpack buffer bound, then with the client-memory row length alone.
  for (GLuint bound : {unpackBuffer, 0u}) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bound);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    // A row would span 64 * 4 = 256 bytes and two skipped rows 512, so an upload from client
    // memory under this state would start beyond the 120-byte image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 64);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    state.saveFBOTexture(fbo, true);

    EXPECT_FALSE(state.resources()->textures.at(texture).at(0).at(0).data);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 8);
    EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 64);
    EXPECT_EQ(integer(GL_UNPACK_SKIP_ROWS), 2);
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), static_cast<GLint>(bound));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(other));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    // Reads the driver's texture again, to show that recording did not change the image itself.
    EXPECT_EQ(mesaPixels(fbo, GL_COLOR_ATTACHMENT0, w, h), before);
    // mesaPixels left fbo bound for reading, which would otherwise carry over into the second
    // pass.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
}

}  // namespace
