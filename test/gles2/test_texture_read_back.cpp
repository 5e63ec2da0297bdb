// The snapshot's GPU read-back of texture images, against Mesa's OpenGL ES 3.1 and 3.2: images
// written only by a compute shader come back as the bytes of their client layout; colour images
// read through a framebuffer come back in the layout their upload takes, with the calls of every
// API the reading context may have; and the application's bindings and pending error are what
// they were.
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

// ---------------------------------------------------------------------------------------------
// The read-back through a framebuffer, with the calls of each API a reading context may have
// (2 OpenGL ES 2.0 ... 5 OpenGL ES 3.2), all on a Mesa OpenGL ES 3.1 context.

// How a format's test texels are made so that the driver keeps them exactly: any bytes, values
// widened from fewer bits, or floats the format holds.
enum class EFill { raw, expand565, expand4444, expand5551, float32, float16, float11 };

struct SColourCase {
  GLenum internalFormat;
  GLenum format, type;  // the upload layout the read-back hands over (and the test uploads in)
  int texelSize;
  EFill fill;
  bool floatTarget;  // needs GL_EXT_color_buffer_float
  bool normalized;   // read as bytes: the only kind OpenGL ES 2.0 reads
};

const SColourCase kColourCases[] = {
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, EFill::raw, false, true},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, EFill::raw, false, true},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, EFill::raw, false, true},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3, EFill::raw, false, true},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, EFill::raw, false, true},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, EFill::raw, false, true},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, EFill::raw, false, true},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, EFill::raw, false, true},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_BYTE, 3, EFill::expand565, false, true},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, 4, EFill::expand4444, false, true},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_BYTE, 4, EFill::expand5551, false, true},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, EFill::raw, false, true},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, EFill::raw, false, true},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, EFill::raw, false, false},
    {GL_R16F, GL_RED, GL_FLOAT, 4, EFill::float16, true, false},
    {GL_RG16F, GL_RG, GL_FLOAT, 8, EFill::float16, true, false},
    {GL_RGBA16F, GL_RGBA, GL_FLOAT, 16, EFill::float16, true, false},
    {GL_R32F, GL_RED, GL_FLOAT, 4, EFill::float32, true, false},
    {GL_RG32F, GL_RG, GL_FLOAT, 8, EFill::float32, true, false},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, EFill::float32, true, false},
    {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, 12, EFill::float11, true, false},
    {GL_R8I, GL_RED_INTEGER, GL_BYTE, 1, EFill::raw, false, false},
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT, 4, EFill::raw, false, false},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16, EFill::raw, false, false},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, EFill::raw, false, false},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, EFill::raw, false, false},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, EFill::raw, false, false},
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4, EFill::raw, false, false},
};

// `count` texels of a case from a sequence that `seed` starts.
std::vector<unsigned char> texels(const SColourCase& c, int count, int seed) {
  std::vector<unsigned char> out(size_t(count) * c.texelSize);
  uint32_t n = 2166136261u ^ static_cast<uint32_t>(seed);
  auto next = [&] { return n = n * 16777619u + 12345u, n >> 8; };
  static const int kBits[3][4] = {{5, 6, 5, 0}, {4, 4, 4, 4}, {5, 5, 5, 1}};
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint32_t r = next();
    float f = 0;
    switch (c.fill) {
      case EFill::raw:
        for (size_t k = 0; k < 4 && i + k < out.size(); ++k) out[i + k] = static_cast<unsigned char>(r >> (8 * k));
        continue;
      case EFill::expand565:
      case EFill::expand4444:
      case EFill::expand5551: {
        // Bytes of values with fewer bits, widened by repeating their bits as the driver does.
        const int* bits = kBits[c.fill == EFill::expand565 ? 0 : c.fill == EFill::expand4444 ? 1 : 2];
        for (size_t k = 0; k < 4 && i + k < out.size(); ++k) {
          const int b = bits[(i + k) % c.texelSize];
          const uint32_t v = (r >> (5 * k)) & ((1u << b) - 1);
          uint32_t wide = 0;
          for (int shift = 8 - b; shift > -b; shift -= b) wide |= shift >= 0 ? v << shift : v >> -shift;
          out[i + k] = static_cast<unsigned char>(wide);
        }
        continue;
      }
      case EFill::float32:
        f = static_cast<float>(static_cast<int>(r % 20001) - 10000) * 0.37f;
        break;
      case EFill::float16:
        f = static_cast<float>(static_cast<int>(r % 64) - 32) * 0.25f;
        break;
      case EFill::float11:
        f = static_cast<float>(r % 32) * 0.125f;
        break;
    }
    memcpy(&out[i], &f, 4);
  }
  return out;
}

const SColourCase& colourCase(GLenum internalFormat, GLenum type) {
  for (const SColourCase& c : kColourCases) {
    if (c.internalFormat == internalFormat && c.type == type) return c;
  }
  ADD_FAILURE() << "no colour case";
  return kColourCases[0];
}

GLuint framebufferBinding(unsigned api, GLenum which) {
  return static_cast<GLuint>(integer(api > 2 ? which : GL_FRAMEBUFFER_BINDING));
}

class FramebufferReadBack : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_context.ok());
    Es2::firstError = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  void TearDown() override { glPixelStorei(GL_UNPACK_ALIGNMENT, 4); }
  unsigned api() const { return GetParam(); }
  CTextureReadBack::SImage mutableImage(GLuint name, GLenum bindTarget, const SColourCase& c, GLsizei width,
                                        GLsizei height, GLsizei depth = 0, GLint level = 0, int32_t face = 0) {
    CTextureReadBack::SImage image = imageOf(name, bindTarget, c.internalFormat, width, height, depth, level, face);
    image.immutable = false;
    image.type = c.type;
    return image;
  }
  moxtest::MesaContext m_context{1};
};

// Every colour-renderable format the read-back knows, at both levels of a texture of odd sizes:
// the pixels come back as uploaded, in the layout the upload took, with an alignment their rows satisfy.
// OpenGL ES 2.0 reads only normalized colour buffers; float ones need the driver to render them.
TEST_P(FramebufferReadBack, EveryColourFormatComesBackInItsUploadLayout) {
  const bool floatTargets = hasExtension("GL_EXT_color_buffer_float");
  CTextureReadBack readBack(api());
  for (const SColourCase& c : kColourCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.internalFormat << " " << c.type);
    GLenum format = 0, type = 0;
    ASSERT_TRUE(CTextureReadBack::framebufferLayout(c.internalFormat, c.type, format, type));
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(type, c.type);
    const std::vector<unsigned char> level0 = texels(c, 5 * 3, 1), level1 = texels(c, 2, 2);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 5, 3, 0, c.format, c.type, level0.data());
    glTexImage2D(GL_TEXTURE_2D, 1, static_cast<GLint>(c.internalFormat), 2, 1, 0, c.format, c.type, level1.data());
    // Mipmap complete: a level above the base of an incomplete texture cannot be attached.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const bool readable = (api() > 2 || c.normalized) && (!c.floatTarget || floatTargets);
    for (GLint level : {0, 1}) {
      const GLsizei w = level == 0 ? 5 : 2, h = level == 0 ? 3 : 1;
      CTextureReadBack::SPixels pixels;
      const CTextureReadBack::SImage image = mutableImage(texture, GL_TEXTURE_2D, c, w, h, 0, level);
      ASSERT_EQ(readable, readBack.readThroughFramebuffer(image, pixels)) << "level " << level;
      if (!readable) continue;
      EXPECT_EQ(pixels.format, c.format);
      EXPECT_EQ(pixels.type, c.type);
      EXPECT_EQ(pixels.alignment, (w * c.texelSize) % 4 == 0 ? 4 : 1);
      EXPECT_EQ(bytesOf(pixels), level == 0 ? level0 : level1) << "level " << level;
    }
    glDeleteTextures(1, &texture);
  }
  readBack.finish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Es2::getFirstError(false), 0u);
}

// The faces of a cube map one by one; every layer of a 3D and an array level (from OpenGL ES 3.0
// on: OpenGL ES 2.0 has no layer attachment).
TEST_P(FramebufferReadBack, CubeFacesAndEveryLayer) {
  const SColourCase& rgba8 = colourCase(GL_RGBA8, GL_UNSIGNED_BYTE);
  const SColourCase& i32 = colourCase(GL_RGBA32I, GL_INT);
  CTextureReadBack readBack(api());
  GLuint cube = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  std::vector<std::vector<unsigned char>> faces;
  for (int face = 0; face < 6; ++face) {
    faces.push_back(texels(rgba8, 4 * 4, 10 + face));
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 faces.back().data());
  }
  for (int face = 0; face < 6; ++face) {
    CTextureReadBack::SPixels pixels;
    const CTextureReadBack::SImage image = mutableImage(cube, GL_TEXTURE_CUBE_MAP, rgba8, 4, 4, 0, 0, face);
    ASSERT_TRUE(readBack.readThroughFramebuffer(image, pixels));
    EXPECT_EQ(bytesOf(pixels), faces[face]) << "face " << face;
  }
  CTextureReadBack::SPixels pixels;
  EXPECT_FALSE(readBack.readThroughFramebuffer(mutableImage(cube, GL_TEXTURE_CUBE_MAP, rgba8, 4, 4, 0, 0, 6), pixels))
      << "a seventh face";

  for (const SColourCase* c : {&rgba8, &i32}) {
    for (GLenum target : {GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY}) {
      SCOPED_TRACE(testing::Message() << std::hex << c->internalFormat << " " << target);
      const std::vector<unsigned char> volume = texels(*c, 3 * 2 * 3, 20);
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(target, texture);
      glTexImage3D(target, 0, static_cast<GLint>(c->internalFormat), 3, 2, 3, 0, c->format, c->type, volume.data());
      ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      const bool read = readBack.readThroughFramebuffer(mutableImage(texture, target, *c, 3, 2, 3), pixels);
      EXPECT_EQ(read, api() > 2);
      if (read) {
        EXPECT_EQ(bytesOf(pixels), volume);
      }
      glDeleteTextures(1, &texture);
    }
  }
  readBack.finish();
  glDeleteTextures(1, &cube);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The framebuffer bindings, the pack state and the pixel-pack buffer are the application's again
// after the read-back, and the error it had not collected stays its first error; images the
// driver cannot attach or read are refused, leaving nothing behind, and the read-back goes on.
TEST_P(FramebufferReadBack, ApplicationStateSurvivesAndRefusalsLeaveNothing) {
  const bool es3 = api() > 2;
  GLuint framebuffers[2] = {}, packBuffer = 0, colour = 0;
  glGenFramebuffers(2, framebuffers);
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  for (GLuint f : framebuffers) {
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[es3 ? 1 : 0]);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  if (es3) {
    glGenBuffers(1, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
  }

  const SColourCase& rgb = colourCase(GL_RGB, GL_UNSIGNED_BYTE);
  const SColourCase& rgba8 = colourCase(GL_RGBA8, GL_UNSIGNED_BYTE);
  const std::vector<unsigned char> expected = texels(rgb, 3 * 3, 30);
  GLuint texture = 0, depth = 0, luminance = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, expected.data());
  glGenTextures(1, &depth);
  glBindTexture(GL_TEXTURE_2D, depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 2, 2, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
  glGenTextures(1, &luminance);
  glBindTexture(GL_TEXTURE_2D, luminance);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glEnable(0x7FFF);  // pending for the application

  {
    CTextureReadBack readBack(api());
    CTextureReadBack::SImage depthImage = mutableImage(depth, GL_TEXTURE_2D, rgba8, 2, 2);
    depthImage.internalFormat = GL_DEPTH_COMPONENT16;
    CTextureReadBack::SImage misdescribed = mutableImage(depth, GL_TEXTURE_2D, rgba8, 2, 2);  // says RGBA8
    CTextureReadBack::SImage luminanceImage = mutableImage(luminance, GL_TEXTURE_2D, rgba8, 2, 2);
    luminanceImage.internalFormat = GL_LUMINANCE;
    luminanceImage.type = GL_UNSIGNED_BYTE;
    const CTextureReadBack::SImage refused[] = {
        depthImage,
        misdescribed,
        luminanceImage,
        mutableImage(texture, GL_TEXTURE_2D, rgba8, 0, 3),
        mutableImage(texture, GL_TEXTURE_EXTERNAL_OES, rgba8, 3, 3),
        mutableImage(0, GL_TEXTURE_2D, rgba8, 3, 3),
        mutableImage(texture, GL_TEXTURE_2D, rgba8, 65536, 65536),  // beyond a 32-bit byte count
    };
    for (const CTextureReadBack::SImage& image : refused) {
      CTextureReadBack::SPixels pixels;
      EXPECT_FALSE(readBack.readThroughFramebuffer(image, pixels)) << image.name << " " << image.internalFormat;
      EXPECT_EQ(pixels.bytes, nullptr);
    }
    CTextureReadBack::SPixels pixels;
    ASSERT_TRUE(readBack.readThroughFramebuffer(mutableImage(texture, GL_TEXTURE_2D, rgb, 3, 3), pixels));
    EXPECT_EQ(bytesOf(pixels), expected);
    EXPECT_EQ(pixels.alignment, 1);
  }  // the destructor finishes

  EXPECT_EQ(Es2::getFirstError(false), static_cast<unsigned>(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(framebufferBinding(api(), GL_READ_FRAMEBUFFER_BINDING), framebuffers[es3 ? 1 : 0]);
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffers[0]));
  EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 2);
  if (es3) {
    EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(packBuffer));
    EXPECT_EQ(integer(GL_PACK_ROW_LENGTH), 7);
    EXPECT_EQ(integer(GL_PACK_SKIP_ROWS), 1);
    EXPECT_EQ(integer(GL_PACK_SKIP_PIXELS), 2);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (es3) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glDeleteBuffers(1, &packBuffer);
  }
  GLuint textures[] = {colour, texture, depth, luminance};
  glDeleteTextures(4, textures);
  glDeleteFramebuffers(2, framebuffers);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(EveryReaderApi, FramebufferReadBack, ::testing::Values(2u, 3u, 4u, 5u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Api" + std::to_string(info.param);
                         });

}  // namespace
