// The snapshot's GPU read-back of texture images, against Mesa's OpenGL ES 3.1 and 3.2: images
// written only by a compute shader come back as the bytes of their client layout, and the
// application's bindings and pending error are what they were.
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MesaContext.h"
#include "ReadBackFormats.h"
#include "trace/core/ErrorState.h"
#include "trace/gles2/TextureReadBack.h"

namespace {

using namespace readbacktest;


// The driver's own read of a 2D level through a framebuffer, in 32-bit components, checked
// against the values the fill wrote: proves the image holds what the expected bytes describe.
void expectReadPixelsAgree(const SFormatCase& f, GLuint texture, GLint level, int width, int height, int seed) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
  ASSERT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE))
      << f.qualifier;
  const bool bytes = f.internalFormat == GL_RGBA8;
  std::vector<uint32_t> words(size_t(width) * height * 4);
  std::vector<unsigned char> ubytes(size_t(width) * height * 4);
  if (bytes) {
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, ubytes.data());
  } else {
    const GLenum format = f.flavour == EFlavour::floating ? GL_RGBA : GL_RGBA_INTEGER;
    const GLenum type = f.flavour == EFlavour::floating ? GL_FLOAT
                        : f.flavour == EFlavour::signedInt ? GL_INT
                                                           : GL_UNSIGNED_INT;
    glReadPixels(0, 0, width, height, format, type, words.data());
  }
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << f.qualifier;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < f.components; ++k) {
        const size_t at = (size_t(y) * width + x) * 4 + k;
        double got = 0;
        if (bytes) {
          got = ubytes[at];
        } else if (f.flavour == EFlavour::floating) {
          float v;
          memcpy(&v, &words[at], 4);
          got = v;
        } else if (f.flavour == EFlavour::signedInt) {
          got = int32_t(words[at]);
        } else {
          got = words[at];
        }
        ASSERT_EQ(got, f.value(texelNumber(x, y, 0, k, seed))) << f.qualifier << " at " << x << "," << y;
      }
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

std::vector<unsigned char> bytesOf(const CTextureReadBack::SPixels& pixels) {
  const auto* p = static_cast<const unsigned char*>(pixels.bytes);
  return std::vector<unsigned char>(p, p + pixels.size);
}

CTextureReadBack::SImage imageOf(GLuint name, GLenum bindTarget, GLenum internalFormat, GLsizei width,
                                 GLsizei height, GLsizei depth = 0, GLint level = 0, int32_t face = 0) {
  CTextureReadBack::SImage image;
  image.name = name;
  image.bindTarget = bindTarget;
  image.face = face;
  image.level = level;
  image.internalFormat = internalFormat;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.immutable = true;
  return image;
}

GLuint storage2D(GLenum internalFormat, GLsizei levels, GLsizei width, GLsizei height) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, levels, internalFormat, width, height);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// A level of GL_RGBA8 made with glTexImage2D: the driver refuses it in image units.
GLuint mutable2D(GLsizei width, GLsizei height) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

GLuint storage3D(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glTexStorage3D(target, 1, internalFormat, width, height, depth);
  glBindTexture(target, 0);
  return texture;
}

GLint integer(GLenum pname) {
  GLint v = -1;
  glGetIntegerv(pname, &v);
  return v;
}

GLint integerAt(GLenum pname, GLuint index) {
  GLint v = -1;
  glGetIntegeri_v(pname, index, &v);
  return v;
}

bool hasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    if (strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)), name) == 0) return true;
  }
  return false;
}

class TextureReadBack : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_context.ok());
    Es2::firstError = 0;
  }
  moxtest::MesaContext m_context{GetParam()};
};

// Each format, two levels of one texture: level 1 is smaller than level 0, so a read that ignored
// the level or kept the previous image's size would not match.
TEST_P(TextureReadBack, EveryFormatComesBackInItsClientLayout) {
  const bool floatTargets = hasExtension("GL_EXT_color_buffer_float");
  CTextureReadBack readBack;
  for (const SFormatCase& f : kFormats) {
    SCOPED_TRACE(f.qualifier);
    EXPECT_TRUE(CTextureReadBack::readsFormat(f.internalFormat));
    const GLuint texture = storage2D(f.internalFormat, 2, 5, 3);
    fillImage(f, texture, 0, false, -1, GL_TEXTURE_2D, 5, 3, 1, 1);
    fillImage(f, texture, 1, false, -1, GL_TEXTURE_2D, 2, 1, 1, 2);
    if (f.renderable && (f.flavour != EFlavour::floating || f.internalFormat == GL_RGBA8 || floatTargets)) {
      expectReadPixelsAgree(f, texture, 0, 5, 3, 1);
    }
    for (GLint level : {0, 1}) {
      const int w = level == 0 ? 5 : 2, h = level == 0 ? 3 : 1;
      CTextureReadBack::SPixels pixels;
      ASSERT_TRUE(readBack.read(imageOf(texture, GL_TEXTURE_2D, f.internalFormat, w, h, 0, level), pixels));
      EXPECT_EQ(pixels.format, f.format);
      EXPECT_EQ(pixels.type, f.type);
      EXPECT_EQ(bytesOf(pixels), expectedBytes(f, w, h, 1, level + 1)) << "level " << level;
    }
    readBack.unmap();
  }
  readBack.finish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Es2::getFirstError(false), 0u);
  EXPECT_FALSE(CTextureReadBack::readsFormat(GL_RGBA));
  EXPECT_FALSE(CTextureReadBack::readsFormat(GL_RGB8));
  EXPECT_FALSE(CTextureReadBack::readsFormat(GL_R8));
}

TEST_P(TextureReadBack, EachCubeFaceReadsItsOwnContent) {
  const SFormatCase& f = formatCase(GL_RGBA8);
  GLuint cube = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4, 4);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  for (int face = 0; face < 6; ++face) fillImage(f, cube, 0, false, face, GL_TEXTURE_2D, 4, 4, 1, 10 + face);
  CTextureReadBack readBack;
  for (int face = 0; face < 6; ++face) {
    CTextureReadBack::SPixels pixels;
    ASSERT_TRUE(readBack.read(imageOf(cube, GL_TEXTURE_CUBE_MAP, GL_RGBA8, 4, 4, 1, 0, face), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 4, 4, 1, 10 + face)) << "face " << face;
  }
  CTextureReadBack::SPixels pixels;
  EXPECT_FALSE(readBack.read(imageOf(cube, GL_TEXTURE_CUBE_MAP, GL_RGBA8, 4, 4, 1, 0, 6), pixels));
  readBack.finish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// 3D and array levels carry every slice; a 2D, a 3D and an array texture of one format in one
// snapshot each get their own program, and the scratch buffer grows for the larger images.
TEST_P(TextureReadBack, EverySliceOf3DAndArrayImages) {
  for (GLenum format : {GL_RGBA16I, GL_RGBA32F}) {
    const SFormatCase& f = formatCase(format);
    SCOPED_TRACE(f.qualifier);
    const GLuint flat = storage2D(format, 1, 3, 2);
    const GLuint volume = storage3D(GL_TEXTURE_3D, format, 3, 5, 4);
    const GLuint array = storage3D(GL_TEXTURE_2D_ARRAY, format, 6, 2, 3);
    fillImage(f, flat, 0, false, -1, GL_TEXTURE_2D, 3, 2, 1, 3);
    fillImage(f, volume, 0, true, -1, GL_TEXTURE_3D, 3, 5, 4, 4);
    fillImage(f, array, 0, true, -1, GL_TEXTURE_2D_ARRAY, 6, 2, 3, 5);
    CTextureReadBack readBack;
    CTextureReadBack::SPixels pixels;
    ASSERT_TRUE(readBack.read(imageOf(flat, GL_TEXTURE_2D, format, 3, 2), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 3, 2, 1, 3));
    ASSERT_TRUE(readBack.read(imageOf(volume, GL_TEXTURE_3D, format, 3, 5, 4), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 3, 5, 4, 4));
    ASSERT_TRUE(readBack.read(imageOf(array, GL_TEXTURE_2D_ARRAY, format, 6, 2, 3), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 6, 2, 3, 5));
    ASSERT_TRUE(readBack.read(imageOf(flat, GL_TEXTURE_2D, format, 3, 2), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 3, 2, 1, 3));
    readBack.finish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Images the driver cannot bind for reading keep their shadow copy; nothing of the attempt is
// left for the application.
TEST_P(TextureReadBack, ImagesItCannotReadAreRefusedWithoutAnError) {
  const GLuint mutableTexture = mutable2D(4, 4);
  const GLuint storage = storage2D(GL_RGBA8, 1, 4, 4);

  CTextureReadBack::SImage asTracked = imageOf(mutableTexture, GL_TEXTURE_2D, GL_RGBA8, 4, 4);
  asTracked.immutable = false;
  // The same texture described as immutable: the driver refuses the image binding itself.
  const CTextureReadBack::SImage misdescribed = imageOf(mutableTexture, GL_TEXTURE_2D, GL_RGBA8, 4, 4);
  const CTextureReadBack::SImage refused[] = {
      asTracked,
      misdescribed,
      imageOf(storage, GL_TEXTURE_2D, GL_RGB8, 4, 4),
      imageOf(storage, GL_TEXTURE_2D, GL_RGBA8, 0, 4),
      imageOf(storage, GL_TEXTURE_3D, GL_RGBA8, 4, 4, 0),
      imageOf(storage, GL_TEXTURE_EXTERNAL_OES, GL_RGBA8, 4, 4),
      imageOf(storage, GL_TEXTURE_2D, GL_RGBA8, 65536, 65536),  // beyond a 32-bit byte count
  };
  CTextureReadBack readBack;
  for (const CTextureReadBack::SImage& image : refused) {
    CTextureReadBack::SPixels pixels;
    EXPECT_FALSE(readBack.read(image, pixels)) << image.name << " " << image.internalFormat << " " << image.width;
    EXPECT_EQ(pixels.bytes, nullptr);
  }
  // A refused image leaves the read-back usable for the next one.
  CTextureReadBack::SPixels pixels;
  EXPECT_TRUE(readBack.read(imageOf(storage, GL_TEXTURE_2D, GL_RGBA8, 4, 4), pixels));
  readBack.finish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Es2::getFirstError(false), 0u);
  // The image unit the context never used is empty again.
  EXPECT_EQ(integerAt(GL_IMAGE_BINDING_NAME, 0), 0);
}

// The application's state around a snapshot: every binding the read-back uses, given back; the
// error it had not collected stays its first error.
TEST_P(TextureReadBack, ApplicationBindingsAndPendingErrorSurvive) {
  const SFormatCase& f = formatCase(GL_RGBA32UI);
  const GLuint image = storage2D(GL_RGBA8, 1, 2, 2);
  const GLuint mutableTexture = mutable2D(2, 2);
  const GLuint source = storage2D(GL_RGBA32UI, 1, 4, 3);
  fillImage(f, source, 0, false, -1, GL_TEXTURE_2D, 4, 3, 1, 6);
  GLuint buffers[3] = {};
  glGenBuffers(3, buffers);
  for (GLuint b : buffers) {
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, 1024, nullptr, GL_STATIC_DRAW);
  }
  const GLuint program =
      computeProgram("#version 310 es\nlayout(local_size_x = 1) in;\n"
                     "layout(std430, binding = 0) buffer B { uint v[]; } b;\nvoid main() { b.v[0] = 1u; }\n");
  GLint alignment = 1;
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &alignment);

  glUseProgram(program);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, buffers[0], alignment, 64);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
  glBindImageTexture(0, image, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glEnable(0x7FFF);  // pending for the application

  {
    CTextureReadBack readBack;
    CTextureReadBack::SPixels pixels;
    ASSERT_TRUE(readBack.read(imageOf(source, GL_TEXTURE_2D, GL_RGBA32UI, 4, 3), pixels));
    EXPECT_EQ(bytesOf(pixels), expectedBytes(f, 4, 3, 1, 6));
    // Described as immutable but made with glTexImage2D: the driver's refusal is dropped.
    EXPECT_FALSE(readBack.read(imageOf(mutableTexture, GL_TEXTURE_2D, GL_RGBA8, 2, 2), pixels));
  }  // the destructor finishes

  EXPECT_EQ(Es2::getFirstError(false), static_cast<unsigned>(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[2]));
  EXPECT_EQ(integer(GL_SHADER_STORAGE_BUFFER_BINDING), static_cast<GLint>(buffers[1]));
  EXPECT_EQ(integerAt(GL_SHADER_STORAGE_BUFFER_BINDING, 0), static_cast<GLint>(buffers[0]));
  GLint64 start = -1, size = -1;
  glGetInteger64i_v(GL_SHADER_STORAGE_BUFFER_START, 0, &start);
  glGetInteger64i_v(GL_SHADER_STORAGE_BUFFER_SIZE, 0, &size);
  EXPECT_EQ(start, alignment);
  EXPECT_EQ(size, 64);
  EXPECT_EQ(integerAt(GL_IMAGE_BINDING_NAME, 0), static_cast<GLint>(image));
  EXPECT_EQ(integerAt(GL_IMAGE_BINDING_ACCESS, 0), GL_WRITE_ONLY);
  EXPECT_EQ(integerAt(GL_IMAGE_BINDING_FORMAT, 0), GL_RGBA8);

  // A second round with nothing bound and the kept error already taken by the library.
  Es2::firstError = GL_INVALID_VALUE;
  glUseProgram(0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  glEnable(0x7FFF);
  {
    CTextureReadBack readBack;
    CTextureReadBack::SPixels pixels;
    ASSERT_TRUE(readBack.read(imageOf(source, GL_TEXTURE_2D, GL_RGBA32UI, 4, 3), pixels));
    readBack.finish();
  }
  EXPECT_EQ(Es2::getFirstError(false), static_cast<unsigned>(GL_INVALID_VALUE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(integer(GL_SHADER_STORAGE_BUFFER_BINDING), 0);
  EXPECT_EQ(integerAt(GL_SHADER_STORAGE_BUFFER_BINDING, 0), 0);
  EXPECT_EQ(integerAt(GL_IMAGE_BINDING_NAME, 0), 0);

  // The application's program still runs on its own bindings.
  glUseProgram(program);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[1]);
  glDispatchCompute(1, 1, 1);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const auto* mapped = static_cast<const uint32_t*>(glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, 4, GL_MAP_READ_BIT));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[0], 1u);
  glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program the application deleted while it is current lives only as long as it stays current:
// the read-back must not switch away from it.
TEST_P(TextureReadBack, DeletedCurrentProgramIsLeftCurrent) {
  const GLuint source = storage2D(GL_RGBA8, 1, 2, 2);
  const GLuint program =
      computeProgram("#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
  glUseProgram(program);
  glDeleteProgram(program);
  {
    CTextureReadBack readBack;
    CTextureReadBack::SPixels pixels;
    EXPECT_FALSE(readBack.read(imageOf(source, GL_TEXTURE_2D, GL_RGBA8, 2, 2), pixels));
  }
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(linked, GL_TRUE);
  glUseProgram(0);
}

// While transform feedback records, the driver refuses any other program: the read-back is
// refused and the application's capture goes on untouched.
TEST_P(TextureReadBack, ActiveTransformFeedbackIsLeftAlone) {
  const GLuint source = storage2D(GL_RGBA8, 1, 2, 2);
  auto shader = [](GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
  };
  const GLuint vs = shader(GL_VERTEX_SHADER, "#version 300 es\nout float v;\nvoid main() { v = 1.0; gl_Position = vec4(0); }\n");
  const GLuint fs = shader(GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nin float v;\n"
                                               "out vec4 c;\nvoid main() { c = vec4(v); }\n");
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  const char* varying = "v";
  glTransformFeedbackVaryings(program, 1, &varying, GL_INTERLEAVED_ATTRIBS);
  glLinkProgram(program);
  GLuint capture = 0;
  glGenBuffers(1, &capture);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, capture);
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 64, nullptr, GL_STATIC_READ);
  glUseProgram(program);
  glBeginTransformFeedback(GL_POINTS);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  {
    CTextureReadBack readBack;
    CTextureReadBack::SPixels pixels;
    EXPECT_FALSE(readBack.read(imageOf(source, GL_TEXTURE_2D, GL_RGBA8, 2, 2), pixels));
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Es2::getFirstError(false), 0u);
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
  EXPECT_EQ(integer(GL_TRANSFORM_FEEDBACK_ACTIVE), GL_TRUE);
  glEndTransformFeedback();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glUseProgram(0);
}

INSTANTIATE_TEST_SUITE_P(Es31AndEs32, TextureReadBack, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Es3" + std::to_string(info.param); });

}  // namespace
