/*
 * Reads the pixels of one texture image at a time back from the driver, with the format, type and
 * alignment an upload needs to replay them. One route, read(), runs a compute program that writes
 * an immutable image into a scratch storage buffer and maps it; the other,
 * readThroughFramebuffer(), attaches the image to a private framebuffer and converts what
 * glReadPixels returns on the CPU. Each route saves the bindings it will change at its first use
 * and leaves its own in place between reads, until finish() restores them and deletes the GL
 * objects. Count on returned bytes only until the next read or finish().
 */
#include "trace/gles2/TextureReadBack.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

// The copy program, compiled after "#version 310 es" and the defines of API_FORMAT (the internal
// format) and API_TARGET (GL_TEXTURE_2D, GL_TEXTURE_3D or GL_TEXTURE_2D_ARRAY; a cube face is
// bound as its layer and read as a 2D image). One invocation per texel writes it at
// x + y * width (+ z * width * height) in the client layout of the upload that replays it:
// 32-bit components as they are, half floats and 8-bit normalised values packed, 16- and 8-bit
// integers packed two or four to a word, component 0 lowest.
const char _CopyTextureToBuffer_glsl[] = R"glsl(
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#if API_FORMAT == 0x8814
#define FORMAT rgba32f
#define FLOAT_IMAGE
#define WORDS 4u
#elif API_FORMAT == 0x881A
#define FORMAT rgba16f
#define FLOAT_IMAGE
#define WORDS 2u
#elif API_FORMAT == 0x822E
#define FORMAT r32f
#define FLOAT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8058
#define FORMAT rgba8
#define FLOAT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8F97
#define FORMAT rgba8_snorm
#define FLOAT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8D82
#define FORMAT rgba32i
#define INT_IMAGE
#define WORDS 4u
#elif API_FORMAT == 0x8D88
#define FORMAT rgba16i
#define INT_IMAGE
#define WORDS 2u
#elif API_FORMAT == 0x8D8E
#define FORMAT rgba8i
#define INT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8235
#define FORMAT r32i
#define INT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8D70
#define FORMAT rgba32ui
#define UINT_IMAGE
#define WORDS 4u
#elif API_FORMAT == 0x8D76
#define FORMAT rgba16ui
#define UINT_IMAGE
#define WORDS 2u
#elif API_FORMAT == 0x8D7C
#define FORMAT rgba8ui
#define UINT_IMAGE
#define WORDS 1u
#elif API_FORMAT == 0x8236
#define FORMAT r32ui
#define UINT_IMAGE
#define WORDS 1u
#else
#error API_FORMAT is not a format the read-back copies
#endif

#if API_TARGET == 0x0DE1
#define FLAT_IMAGE
#if defined(FLOAT_IMAGE)
#define IMAGE_TYPE image2D
#elif defined(INT_IMAGE)
#define IMAGE_TYPE iimage2D
#else
#define IMAGE_TYPE uimage2D
#endif
#elif API_TARGET == 0x806F
#if defined(FLOAT_IMAGE)
#define IMAGE_TYPE image3D
#elif defined(INT_IMAGE)
#define IMAGE_TYPE iimage3D
#else
#define IMAGE_TYPE uimage3D
#endif
#elif API_TARGET == 0x8C1A
#if defined(FLOAT_IMAGE)
#define IMAGE_TYPE image2DArray
#elif defined(INT_IMAGE)
#define IMAGE_TYPE iimage2DArray
#else
#define IMAGE_TYPE uimage2DArray
#endif
#else
#error API_TARGET is not an image kind the read-back copies
#endif

#if defined(FLOAT_IMAGE)
#define TEXEL highp vec4
#elif defined(INT_IMAGE)
#define TEXEL highp ivec4
#else
#define TEXEL highp uvec4
#endif

layout(FORMAT, binding = 0) readonly uniform highp IMAGE_TYPE source;

layout(std430, binding = 0) writeonly buffer Texels {
  highp uint words[];
} destination;

void store(highp uint at, TEXEL t) {
#if API_FORMAT == 0x8814
  destination.words[at] = floatBitsToUint(t.x);
  destination.words[at + 1u] = floatBitsToUint(t.y);
  destination.words[at + 2u] = floatBitsToUint(t.z);
  destination.words[at + 3u] = floatBitsToUint(t.w);
#elif API_FORMAT == 0x881A
  destination.words[at] = packHalf2x16(t.xy);
  destination.words[at + 1u] = packHalf2x16(t.zw);
#elif API_FORMAT == 0x822E
  destination.words[at] = floatBitsToUint(t.x);
#elif API_FORMAT == 0x8058
  destination.words[at] = packUnorm4x8(t);
#elif API_FORMAT == 0x8F97
  destination.words[at] = packSnorm4x8(t);
#else
  // uvec4() of an ivec4 keeps each component's bit pattern; a negative component is masked so
  // that it does not spill into its neighbour.
  highp uvec4 u = uvec4(t);
#if API_FORMAT == 0x8D82 || API_FORMAT == 0x8D70
  destination.words[at] = u.x;
  destination.words[at + 1u] = u.y;
  destination.words[at + 2u] = u.z;
  destination.words[at + 3u] = u.w;
#elif API_FORMAT == 0x8235 || API_FORMAT == 0x8236
  destination.words[at] = u.x;
#elif API_FORMAT == 0x8D88 || API_FORMAT == 0x8D76
  destination.words[at] = (u.x & 0xFFFFu) | ((u.y & 0xFFFFu) << 16u);
  destination.words[at + 1u] = (u.z & 0xFFFFu) | ((u.w & 0xFFFFu) << 16u);
#else
  destination.words[at] = (u.x & 0xFFu) | ((u.y & 0xFFu) << 8u) | ((u.z & 0xFFu) << 16u) | ((u.w & 0xFFu) << 24u);
#endif
#endif
}

void main() {
  highp uvec3 id = gl_GlobalInvocationID;
#if defined(FLAT_IMAGE)
  highp uvec2 size = uvec2(imageSize(source));
  if (id.x >= size.x || id.y >= size.y) return;
  TEXEL texel = imageLoad(source, ivec2(id.xy));
  highp uint index = id.x + id.y * size.x;
#else
  highp uvec3 size = uvec3(imageSize(source));
  if (id.x >= size.x || id.y >= size.y || id.z >= size.z) return;
  TEXEL texel = imageLoad(source, ivec3(id));
  highp uint index = id.x + id.y * size.x + id.z * size.x * size.y;
#endif
  store(index * WORDS, texel);
}
)glsl";

// The formats the program copies, with the client format and type that describe its output.
struct SFormat {
  GLenum internalFormat;
  // Bytes one texel takes in the storage buffer, which must equal four times WORDS of the matching
  // shader branch: GL_RGBA16F has WORDS 2, hence 8.
  int32_t texelSize;
  GLenum format;
  GLenum type;
};
// Each row needs an API_FORMAT branch in the shader, since a format without one stops at its
// #error. Texel sizes are multiples of 4, which is what lets read() report an alignment of 4 for
// any width.
constexpr SFormat kFormats[] = {
    {GL_RGBA32F, 16, GL_RGBA, GL_FLOAT},
    {GL_RGBA16F, 8, GL_RGBA, GL_HALF_FLOAT},
    {GL_R32F, 4, GL_RED, GL_FLOAT},
    {GL_RGBA8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA8_SNORM, 4, GL_RGBA, GL_BYTE},
    {GL_RGBA32I, 16, GL_RGBA_INTEGER, GL_INT},
    {GL_RGBA16I, 8, GL_RGBA_INTEGER, GL_SHORT},
    {GL_RGBA8I, 4, GL_RGBA_INTEGER, GL_BYTE},
    {GL_R32I, 4, GL_RED_INTEGER, GL_INT},
    {GL_RGBA32UI, 16, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {GL_RGBA16UI, 8, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RGBA8UI, 4, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {GL_R32UI, 4, GL_RED_INTEGER, GL_UNSIGNED_INT},
};

const SFormat* findFormat(GLenum internalFormat) {
  for (const SFormat& f : kFormats) {
    if (f.internalFormat == internalFormat) return &f;
  }
  return nullptr;
}

// The driver functions the read-back needs; an entry that is its stand-in means a driver older
// than OpenGL ES 3.1, whose stand-in would also report a made-up error to the application.
bool hasComputeEntries(const GLESPPHost* host) {
  using S = GLESPPHost::Stub;
  return host->glCreateShaderProgramv != &S::glCreateShaderProgramv &&
         host->glBindImageTexture != &S::glBindImageTexture && host->glDispatchCompute != &S::glDispatchCompute &&
         host->glMemoryBarrier != &S::glMemoryBarrier && host->glMapBufferRange != &S::glMapBufferRange &&
         host->glUnmapBuffer != &S::glUnmapBuffer && host->glGetIntegeri_v != &S::glGetIntegeri_v &&
         host->glGetInteger64i_v != &S::glGetInteger64i_v && host->glGetBooleani_v != &S::glGetBooleani_v &&
         host->glBindBufferBase != &S::glBindBufferBase && host->glBindBufferRange != &S::glBindBufferRange;
}


// How glReadPixels hands over a colour-renderable image: the combinations every OpenGL ES
// driver accepts for each kind of colour buffer (OpenGL ES 2.0 only the first).
enum class ERead { normalized, rgb10a2, floating, signedInt, unsignedInt };

// The layout of the intermediate buffer glReadPixels fills, which can be wider than the layout
// handed to the upload; convertTexel() bridges the two.
struct SReadLayout {
  GLenum format;
  GLenum type;
  int32_t texelSize;
};

SReadLayout readLayout(ERead kind) {
  switch (kind) {
    case ERead::normalized:
      return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case ERead::rgb10a2:
      return {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4};
    // Four floats arrive even for a one-component format such as GL_R16F; convertTexel() keeps the
    // leading ones the upload needs.
    case ERead::floating:
      return {GL_RGBA, GL_FLOAT, 16};
    case ERead::signedInt:
      return {GL_RGBA_INTEGER, GL_INT, 16};
    case ERead::unsignedInt:
      return {GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16};
  }
  return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

// A colour-renderable internal format with the client format and type its upload takes the
// pixels in: for a sized format a combination its upload accepts that holds every value it
// stores; an unsized format keeps the type it was specified with (`unsizedType`, 0 for sized
// formats), as an OpenGL ES 2.0 upload must.
struct SColourFormat {
  GLenum internalFormat;
  GLenum unsizedType;
  // Selects the glReadPixels layout and also gates the API version, as OpenGL ES 2.0 is limited to
  // the normalized kind.
  ERead read;
  GLenum format;
  GLenum type;
  // Components the upload takes per texel. A packed type ignores it when sizes are computed,
  // because one word holds them all.
  int32_t components;
};

// Unsized formats occur once per client type, so a row is identified by internal format and type
// together, while a sized format has a single row. For a sized format such as GL_RGB565 the pixels
// go out as plain bytes, which need no packing.
constexpr SColourFormat kColourFormats[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, ERead::normalized, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, ERead::normalized, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, ERead::normalized, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 4},
    {GL_RGB, GL_UNSIGNED_BYTE, ERead::normalized, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, ERead::normalized, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 3},
    {GL_R8, 0, ERead::normalized, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_RG8, 0, ERead::normalized, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_RGB8, 0, ERead::normalized, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB565, 0, ERead::normalized, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGBA4, 0, ERead::normalized, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGB5_A1, 0, ERead::normalized, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA8, 0, ERead::normalized, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_SRGB8_ALPHA8, 0, ERead::normalized, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGB10_A2, 0, ERead::rgb10a2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
    {GL_R16F, 0, ERead::floating, GL_RED, GL_FLOAT, 1},
    {GL_RG16F, 0, ERead::floating, GL_RG, GL_FLOAT, 2},
    {GL_RGBA16F, 0, ERead::floating, GL_RGBA, GL_FLOAT, 4},
    {GL_R32F, 0, ERead::floating, GL_RED, GL_FLOAT, 1},
    {GL_RG32F, 0, ERead::floating, GL_RG, GL_FLOAT, 2},
    {GL_RGBA32F, 0, ERead::floating, GL_RGBA, GL_FLOAT, 4},
    {GL_R11F_G11F_B10F, 0, ERead::floating, GL_RGB, GL_FLOAT, 3},
    {GL_R8I, 0, ERead::signedInt, GL_RED_INTEGER, GL_BYTE, 1},
    {GL_RG8I, 0, ERead::signedInt, GL_RG_INTEGER, GL_BYTE, 2},
    {GL_RGBA8I, 0, ERead::signedInt, GL_RGBA_INTEGER, GL_BYTE, 4},
    {GL_R16I, 0, ERead::signedInt, GL_RED_INTEGER, GL_SHORT, 1},
    {GL_RG16I, 0, ERead::signedInt, GL_RG_INTEGER, GL_SHORT, 2},
    {GL_RGBA16I, 0, ERead::signedInt, GL_RGBA_INTEGER, GL_SHORT, 4},
    {GL_R32I, 0, ERead::signedInt, GL_RED_INTEGER, GL_INT, 1},
    {GL_RG32I, 0, ERead::signedInt, GL_RG_INTEGER, GL_INT, 2},
    {GL_RGBA32I, 0, ERead::signedInt, GL_RGBA_INTEGER, GL_INT, 4},
    {GL_R8UI, 0, ERead::unsignedInt, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1},
    {GL_RG8UI, 0, ERead::unsignedInt, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2},
    {GL_RGBA8UI, 0, ERead::unsignedInt, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4},
    {GL_R16UI, 0, ERead::unsignedInt, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1},
    {GL_RG16UI, 0, ERead::unsignedInt, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 2},
    {GL_RGBA16UI, 0, ERead::unsignedInt, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 4},
    {GL_R32UI, 0, ERead::unsignedInt, GL_RED_INTEGER, GL_UNSIGNED_INT, 1},
    {GL_RG32UI, 0, ERead::unsignedInt, GL_RG_INTEGER, GL_UNSIGNED_INT, 2},
    {GL_RGBA32UI, 0, ERead::unsignedInt, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4},
    {GL_RGB10_A2UI, 0, ERead::unsignedInt, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
};

// The type matters only for unsized formats: GL_RGB with GL_UNSIGNED_SHORT_5_6_5 finds the
// two-byte row, GL_RGB with GL_FLOAT finds none, and GL_R8 matches whatever type is passed. Null
// means the framebuffer route does not handle the image.
const SColourFormat* findColourFormat(GLenum internalFormat, GLenum type) {
  for (const SColourFormat& f : kColourFormats) {
    if (f.internalFormat == internalFormat && (f.unsizedType == 0 || f.unsizedType == type)) return &f;
  }
  return nullptr;
}

bool isPacked(GLenum type) {
  return type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 ||
         type == GL_UNSIGNED_INT_2_10_10_10_REV;
}

// Bytes of one component, or of the whole texel for a packed type. The default stands for the
// 32-bit types in kColourFormats; a 16-bit type added there, such as GL_HALF_FLOAT, needs its own
// case.
int32_t componentSize(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
      return 2;
    default:
      return 4;
  }
}

// Bytes per texel in the upload layout: GL_RGB with GL_UNSIGNED_BYTE gives 3 * 1 = 3, GL_RGBA16F
// gives 4 * 4 = 16, and GL_RGB10_A2 gives 4 because its type is packed.
int32_t uploadTexelSize(const SColourFormat& f) {
  return isPacked(f.type) ? componentSize(f.type) : f.components * componentSize(f.type);
}

// An 8-bit normalized value as a `bits`-bit one, rounded to the nearest: a value the driver
// widened from `bits` bits comes back as it was.
uint32_t narrowed(uint8_t v, uint32_t bits) {
  const uint32_t top = (1u << bits) - 1;
  // Adding 127, half of 255, turns the truncating division into rounding. The 5-bit value 17 is
  // widened to 140, and (140 * 31 + 127) / 255 gives 17 again; plain truncation could land one
  // lower for values widened downwards.
  return (v * top + 127) / 255;
}

// One texel as glReadPixels wrote it (`from`, of the read layout of f.read) into the upload
// layout of f (`to`), component 0 first or lowest.
void convertTexel(const SColourFormat& f, const unsigned char* from, unsigned char* to) {
  if (f.read == ERead::normalized) {
    if (f.type == GL_UNSIGNED_BYTE) {
      // The read delivers four bytes, R first, so the leading ones are exactly the upload's
      // components: GL_RG8 keeps two and drops the filled-in blue and alpha.
      std::memcpy(to, from, static_cast<size_t>(f.components));
      return;
    }
    uint16_t packed = 0;
    if (f.type == GL_UNSIGNED_SHORT_5_6_5) {
      // Red takes the top bits, as the packed type defines: bytes 255, 0, 255 become 31 << 11 | 0
      // | 31, which is 0xF81F.
      packed = static_cast<uint16_t>(narrowed(from[0], 5) << 11 | narrowed(from[1], 6) << 5 | narrowed(from[2], 5));
    } else if (f.type == GL_UNSIGNED_SHORT_4_4_4_4) {
      packed = static_cast<uint16_t>(narrowed(from[0], 4) << 12 | narrowed(from[1], 4) << 8 |
                                     narrowed(from[2], 4) << 4 | narrowed(from[3], 4));
    } else {
      // The one packed type left among the normalized rows is 5_5_5_1. Alpha shrinks to the lowest
      // bit, set from byte value 128 upwards: (128 + 127) / 255 is 1, while 127 gives 0.
      packed = static_cast<uint16_t>(narrowed(from[0], 5) << 11 | narrowed(from[1], 5) << 6 |
                                     narrowed(from[2], 5) << 1 | narrowed(from[3], 1));
    }
    std::memcpy(to, &packed, 2);
    return;
  }
  if (f.read == ERead::rgb10a2 || f.read == ERead::floating) {
    // Read and upload use the same component type here, so a prefix of the texel suffices:
    // GL_RG16F copies 8 of its 16 bytes, and the packed 10-bit texel is copied whole.
    std::memcpy(to, from, static_cast<size_t>(uploadTexelSize(f)));
    return;
  }
  // Integer reads deliver four 32-bit words whatever the format. Holding signed ones as unsigned
  // keeps their bit patterns, so both kinds share the code below.
  uint32_t words[4];
  std::memcpy(words, from, sizeof words);
  if (f.type == GL_UNSIGNED_INT_2_10_10_10_REV) {
    // The masks keep each component inside its field, with red lowest: 1023, 0, 0, 3 packs to
    // 0xC00003FF.
    const uint32_t packed = (words[0] & 0x3FFu) | (words[1] & 0x3FFu) << 10 | (words[2] & 0x3FFu) << 20 |
                            (words[3] & 0x3u) << 30;
    std::memcpy(to, &packed, 4);
    return;
  }
  // Narrower integers keep their low bytes: the values a driver stores in them.
  const int32_t size = componentSize(f.type);
  // Signed values survive the narrowing because two's complement keeps the low bytes: -1 in a
  // GL_R8I image arrives as 0xFFFFFFFF and is stored as 0xFF, which GL_BYTE reads as -1.
  for (int32_t k = 0; k < f.components; ++k) {
    if (size == 1) {
      to[k] = static_cast<unsigned char>(words[k]);
    } else if (size == 2) {
      const uint16_t v = static_cast<uint16_t>(words[k]);
      std::memcpy(to + 2 * k, &v, 2);
    } else {
      std::memcpy(to + 4 * k, &words[k], 4);
    }
  }
}

// The pack parameters the framebuffer read-back sets: OpenGL ES 2.0 has the first only.
constexpr GLenum kPackNames[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS};

// Where an image lies in its texture: a 2D texture's level, one face of a cube map, or the
// `layers` slices of a 3D or array level.
struct SPlace {
  bool layered = false;
  // Cube face 0 to 5 in the order of the GL face targets; stays 0 for the other kinds, which lets
  // read() use it directly as the image layer.
  GLint face = 0;
  int64_t layers = 1;
};

// Expects a freshly constructed `out`, since the 2D case leaves its defaults as they are. False
// for a face outside 0 to 5, a layered image without depth, or another target such as a cube map
// array; both read routes then give up before touching the driver.
bool placeOf(const CTextureReadBack::SImage& image, SPlace& out) {
  switch (image.bindTarget) {
    case GL_TEXTURE_2D:
      return true;
    case GL_TEXTURE_CUBE_MAP:
      out.face = image.face;
      return image.face >= 0 && image.face <= 5;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
      out.layered = true;
      out.layers = image.depth;
      return image.depth > 0;
    default:
      return false;
  }
}
}  // namespace

// Answers for the compute route's format alone; read() can still refuse the image for its size,
// its mutability or the driver's abilities.
bool CTextureReadBack::readsFormat(GLenum internalFormat) { return findFormat(internalFormat) != nullptr; }

// Tells in advance which format and type readThroughFramebuffer() would report, from the same
// table row and without a driver call. The outputs are left untouched when it returns false, and
// the API version is not considered.
bool CTextureReadBack::framebufferLayout(GLenum internalFormat, GLenum type, GLenum& format, GLenum& uploadType) {
  const SColourFormat* f = findColourFormat(internalFormat, type);
  if (!f) return false;
  format = f->format;
  uploadType = f->type;
  return true;
}

// If a read has begun, finish() calls the driver, so the context that was read from must still be
// current when the object is destroyed.
CTextureReadBack::~CTextureReadBack() { finish(); }

void CTextureReadBack::keepPendingError(GLESPPHost* host) {
  // Both routes call this on starting. The flag makes only the first call count, so an error
  // caused by one route is not recorded as the application's when the other starts.
  if (m_pendingKept) return;
  m_pendingKept = true;
  const GLenum pending = host->glGetError();
  // An error already held there is older and wins, matching the way GL keeps the first error until
  // it is queried.
  if (pending != GL_NO_ERROR && Es2::firstError == 0) Es2::firstError = static_cast<int>(pending);
  DrainHostErrors(host);
}

bool CTextureReadBack::begin(GLESPPHost* host) {
  // The outcome of the first attempt stands until finish(), so a driver that was refused is not
  // queried again for each image.
  if (m_start != EStart::notYet) return m_start == EStart::ready;
  // Set ahead of the checks so that each early return leaves the refusal recorded. Nothing but
  // queries happens before `ready`, so finish() has no bindings to restore after a refusal.
  m_start = EStart::refused;
  keepPendingError(host);
  // What the framebuffer read-back left is the library's own.
  DrainHostErrors(host);
  if (!hasComputeEntries(host)) return false;

  SSavedBindings& s = m_saved;
  host->glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  // The general binding point and indexed binding 0 are separate state, and glBindBufferBase
  // overwrites both, so each is saved.
  host->glGetIntegerv(GL_SHADER_STORAGE_BUFFER_BINDING, &s.storageBuffer);
  host->glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 0, &s.storageBuffer0);
  host->glGetInteger64i_v(GL_SHADER_STORAGE_BUFFER_START, 0, &s.storageBuffer0Start);
  host->glGetInteger64i_v(GL_SHADER_STORAGE_BUFFER_SIZE, 0, &s.storageBuffer0Size);
  // Image unit 0 is the one the copy program reads from. All its properties are needed, because
  // glBindImageTexture sets them together.
  host->glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &s.imageName);
  host->glGetIntegeri_v(GL_IMAGE_BINDING_LEVEL, 0, &s.imageLevel);
  host->glGetBooleani_v(GL_IMAGE_BINDING_LAYERED, 0, &s.imageLayered);
  host->glGetIntegeri_v(GL_IMAGE_BINDING_LAYER, 0, &s.imageLayer);
  host->glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 0, &s.imageAccess);
  host->glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 0, &s.imageFormat);
  // A program the application deleted while using it lives only as long as it stays current:
  // switching to ours would destroy it.
  GLint deleted = GL_FALSE;
  if (s.program != 0) host->glGetProgramiv(static_cast<GLuint>(s.program), GL_DELETE_STATUS, &deleted);
  // A failed query would leave a saved value that cannot be trusted for the restore, so it refuses
  // the route just as a deleted program does.
  if (DrainHostErrors(host) || deleted == GL_TRUE) return false;
  m_start = EStart::ready;
  return true;
}

const CTextureReadBack::SProgram& CTextureReadBack::program(GLESPPHost* host, GLenum internalFormat,
                                                            GLenum kind) {
  // One program serves all images of the same format and kind until finish(). A program that
  // failed to link keeps its name here, so it is neither compiled nor logged again; a creation
  // that returned 0 is tried anew next time.
  SProgram& entry = m_programs[{internalFormat, kind}];
  if (entry.name != 0) return entry;
  char formatLine[40];
  char targetLine[40];
  snprintf(formatLine, sizeof formatLine, "#define API_FORMAT 0x%x\n", internalFormat);
  snprintf(targetLine, sizeof targetLine, "#define API_TARGET 0x%x\n", kind);
  // The order matters: #version has to come first, and the defines must precede the source whose
  // #if lines test them.
  const GLchar* const strings[] = {"#version 310 es\n", formatLine, targetLine, _CopyTextureToBuffer_glsl};
  entry.name = host->glCreateShaderProgramv(GL_COMPUTE_SHADER, 4, strings);
  GLint linked = GL_FALSE;
  if (entry.name != 0) host->glGetProgramiv(entry.name, GL_LINK_STATUS, &linked);
  entry.linked = linked == GL_TRUE;
  if (entry.name != 0 && !entry.linked) {
    GLint length = 0;
    host->glGetProgramiv(entry.name, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
      // The extra zeroed element keeps the text terminated even if the driver writes no terminator
      // or nothing at all.
      std::vector<GLchar> log(static_cast<size_t>(length) + 1, 0);
      host->glGetProgramInfoLog(entry.name, length, nullptr, log.data());
      puts(log.data());
    }
  }
  return entry;
}

// Makes the scratch buffer hold at least `size` bytes and binds it where the copy program writes.
// False leaves the read to fail; a later read may try again.
bool CTextureReadBack::growScratch(GLESPPHost* host, int64_t size) {
  if (m_scratch == 0) host->glGenBuffers(1, &m_scratch);
  if (m_scratch == 0) return false;
  // The store only grows: after a 4 MB image, a 1 MB one reuses it. Old contents need not survive,
  // since each read overwrites the range it maps.
  if (size > m_scratchSize) {
    host->glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_scratch);
    host->glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_DYNAMIC_READ);
    if (DrainHostErrors(host)) {
      // The store is undefined after a failed allocation: size it again next time.
      m_scratchSize = 0;
      return false;
    }
    m_scratchSize = size;
  }
  // Repeated even when the size was sufficient. It also sets the general binding, through which
  // read() maps the buffer.
  host->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_scratch);
  return !DrainHostErrors(host);
}

bool CTextureReadBack::read(const SImage& image, SPixels& out) {
  // The previous result must be unmapped before the buffer is resized or written by a dispatch;
  // its bytes become invalid here, even if this read then fails.
  unmap();
  const SFormat* format = findFormat(image.internalFormat);
  // OpenGL ES 3.1 binds only immutable textures as images, hence the extra condition that the
  // framebuffer route does not have.
  if (!format || !image.immutable || image.name == 0 || image.level < 0 || image.width <= 0 ||
      image.height <= 0) {
    return false;
  }
  SPlace place;
  if (!placeOf(image, place)) return false;
  // A cube face is bound as its layer and read as a 2D image.
  const GLenum kind = place.layered ? image.bindTarget : GL_TEXTURE_2D;
  const GLint layer = place.face;
  const int64_t slices = place.layers;
  // Widening the first factor keeps the product from overflowing 32 bits: 256 * 256 * 6 slices * 8
  // bytes is 3145728.
  const int64_t size = int64_t(image.width) * image.height * slices * format->texelSize;
  // The upload records carry their byte count as a 32-bit value.
  if (size > INT32_MAX) return false;

  GLESPPHost* host = PPHost();
  if (!begin(host)) return false;
  const SProgram& copy = program(host, image.internalFormat, kind);
  // Errors of a failed compile or link are the library's own.
  DrainHostErrors(host);
  // growScratch() comes last because it needs the size checked above and leaves the buffer bound
  // for the dispatch and the mapping.
  if (!copy.linked || !growScratch(host, size)) return false;

  host->glUseProgram(copy.name);
  // Active transform feedback refuses the switch; dispatching whatever program stayed current
  // would run the application's shader on our bindings.
  if (DrainHostErrors(host)) return false;
  const GLboolean layered = kind == GL_TEXTURE_2D ? GL_FALSE : GL_TRUE;
  // With `layered` true the whole level is bound and the layer is ignored; with false a single
  // layer is bound, the cube face or 0 for a 2D texture.
  host->glBindImageTexture(0, image.name, image.level, layered, layer, GL_READ_ONLY, image.internalFormat);
  if (DrainHostErrors(host)) return false;
  // The local size is 1, so one work group per texel covers the image exactly. An image beyond the
  // driver's work group limit raises an error, caught below.
  host->glDispatchCompute(static_cast<GLuint>(image.width), static_cast<GLuint>(image.height),
                          static_cast<GLuint>(slices));
  host->glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  // Reading through a mapping is covered by the buffer update bit, not by the shader storage bit
  // above; without it the mapped bytes could predate the dispatch.
  host->glMemoryBarrier(GL_ALL_BARRIER_BITS);
  if (DrainHostErrors(host)) return false;
  const void* bytes = host->glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(size),
                                             GL_MAP_READ_BIT);
  if (DrainHostErrors(host) || !bytes) {
    // A mapping that came with an error is given up at once, since m_mapped is not set yet and
    // unmap() would skip it.
    if (bytes) host->glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
    DrainHostErrors(host);
    return false;
  }
  // From here unmap() owes the driver a glUnmapBuffer; the bytes in `out` point straight into the
  // mapping and are not a copy.
  m_mapped = true;
  out.bytes = bytes;
  out.size = size;
  out.format = format->format;
  out.type = format->type;
  out.alignment = 4;
  return true;
}

void CTextureReadBack::unmap() {
  if (!m_mapped) return;
  m_mapped = false;
  GLESPPHost* host = PPHost();
  // The general binding may have moved since the read, and glUnmapBuffer acts on whatever is bound
  // there.
  host->glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_scratch);
  host->glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  DrainHostErrors(host);
}

bool CTextureReadBack::beginFramebuffer(GLESPPHost* host) {
  if (m_framebufferStart != EStart::notYet) return m_framebufferStart == EStart::ready;
  m_framebufferStart = EStart::refused;
  keepPendingError(host);
  DrainHostErrors(host);
  const bool es3 = m_api > 2;
  SSavedFramebuffer& s = m_savedFramebuffer;
  // OpenGL ES 3 has a separate read binding, so the application's draw framebuffer stays bound
  // throughout; in 2.0 the single binding has to be borrowed.
  host->glGetIntegerv(es3 ? GL_READ_FRAMEBUFFER_BINDING : GL_FRAMEBUFFER_BINDING, &s.framebuffer);
  const int count = es3 ? 4 : 1;
  for (int i = 0; i < count; ++i) host->glGetIntegerv(kPackNames[i], &s.pack[i]);
  if (es3) host->glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.packBuffer);
  // Nothing has been changed yet, so a failure here needs no undoing.
  if (DrainHostErrors(host)) return false;
  host->glGenFramebuffers(1, &m_framebuffer);
  if (m_framebuffer == 0) {
    DrainHostErrors(host);
    return false;
  }
  // From here on finish() has something to give back.
  m_framebufferStart = EStart::ready;
  // Rows of any width arrive without padding, in client memory.
  for (int i = 0; i < count; ++i) host->glPixelStorei(kPackNames[i], i == 0 ? 1 : 0);
  // With a pack buffer bound, glReadPixels would take the destination pointer as an offset into
  // that buffer.
  if (es3) host->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  host->glBindFramebuffer(es3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER, m_framebuffer);
  // The state has already changed at this point. finishFramebuffer() still restores it, because it
  // also looks at m_framebuffer.
  if (DrainHostErrors(host)) m_framebufferStart = EStart::refused;
  return m_framebufferStart == EStart::ready;
}

bool CTextureReadBack::readThroughFramebuffer(const SImage& image, SPixels& out) {
  unmap();
  const SColourFormat* f = findColourFormat(image.internalFormat, image.type);
  // OpenGL ES 2.0 reads colour buffers as normalized bytes only, and has no layer attachments.
  const bool es3 = m_api > 2;
  // Mutable textures are accepted here, unlike in read(). The type passed to the lookup decides
  // the row for unsized formats.
  if (!f || (!es3 && f->read != ERead::normalized) || image.name == 0 || image.level < 0 || image.width <= 0 ||
      image.height <= 0) {
    return false;
  }
  SPlace place;
  if (!placeOf(image, place) || (place.layered && !es3)) return false;
  // Zero marks a layered image, attached slice by slice below. Otherwise it names the 2D image to
  // attach: face 3 gives GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, the negative Y face.
  const GLenum faceTarget = place.layered                      ? 0
                            : image.bindTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D
                                                                : GL_TEXTURE_CUBE_MAP_POSITIVE_X + place.face;
  const int64_t layers = place.layers;
  const SReadLayout read = readLayout(f->read);
  const int64_t texels = int64_t(image.width) * image.height;
  // Upload and read sizes differ: a 5 by 4 GL_RGB byte image takes 20 * 3 = 60 bytes per slice
  // here, but 20 * 4 = 80 in the read buffer.
  const int64_t slice = texels * uploadTexelSize(*f);
  const int64_t size = slice * layers;
  // The upload records carry their byte count as a 32-bit value.
  if (size > INT32_MAX || texels * read.texelSize > INT32_MAX) return false;

  GLESPPHost* host = PPHost();
  if (!beginFramebuffer(host)) return false;
  const GLenum target = es3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
  // m_read holds one slice in the driver's layout and is reused for each; m_pixels collects all
  // slices in the upload layout.
  m_read.resize(static_cast<size_t>(texels * read.texelSize));
  m_pixels.resize(static_cast<size_t>(size));
  bool ok = true;
  for (int64_t layer = 0; ok && layer < layers; ++layer) {
    if (faceTarget != 0) {
      host->glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, faceTarget, image.name, image.level);
    } else {
      host->glFramebufferTextureLayer(target, GL_COLOR_ATTACHMENT0, image.name, image.level,
                                      static_cast<GLint>(layer));
    }
    // Completeness is also the test of whether this driver can render to the format at all, so an
    // unsupported one ends the read instead of yielding undefined pixels.
    ok = !DrainHostErrors(host) && host->glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) break;
    host->glReadPixels(0, 0, image.width, image.height, read.format, read.type, m_read.data());
    ok = !DrainHostErrors(host);
    unsigned char* to = m_pixels.data() + layer * slice;
    const int32_t step = uploadTexelSize(*f);
    // Slices are stored back to back without padding, so slice `layer` starts at layer * slice and
    // texels follow at `step` bytes.
    for (int64_t i = 0; ok && i < texels; ++i) convertTexel(*f, m_read.data() + i * read.texelSize, to + i * step);
  }
  // The framebuffer does not keep the application's texture once the read is over.
  host->glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  DrainHostErrors(host);
  if (!ok) return false;
  out.bytes = m_pixels.data();
  out.size = size;
  out.format = f->format;
  out.type = f->type;
  // The rows are tightly packed, so 4 is right only if a row's byte count divides by it: 4 GL_RGB
  // texels make 12 bytes and give 4, while 5 make 15 and need 1.
  out.alignment = (int64_t(image.width) * uploadTexelSize(*f)) % 4 == 0 ? 4 : 1;
  return true;
}

void CTextureReadBack::finishFramebuffer(GLESPPHost* host) {
  if (m_framebufferStart == EStart::notYet) return;
  // Covers a start that was refused after the framebuffer had been made. One refused earlier has
  // changed nothing, and its saved values may be incomplete.
  if (m_framebufferStart == EStart::ready || m_framebuffer != 0) {
    const bool es3 = m_api > 2;
    const SSavedFramebuffer& s = m_savedFramebuffer;
    // The application's framebuffer is bound before ours is deleted, as deleting a bound
    // framebuffer would reset the binding to 0.
    host->glBindFramebuffer(es3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER, static_cast<GLuint>(s.framebuffer));
    for (int i = 0; i < (es3 ? 4 : 1); ++i) host->glPixelStorei(kPackNames[i], s.pack[i]);
    if (es3) host->glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s.packBuffer));
    if (m_framebuffer != 0) host->glDeleteFramebuffers(1, &m_framebuffer);
  }
  m_framebuffer = 0;
  DrainHostErrors(host);
  m_framebufferStart = EStart::notYet;
  m_savedFramebuffer = SSavedFramebuffer();
  // Assigning an empty vector releases the memory, where clear() would keep the capacity of the
  // largest image read.
  m_read = std::vector<unsigned char>();
  m_pixels = std::vector<unsigned char>();
}

void CTextureReadBack::finish() {
  // With neither route begun this makes no driver call, so repeated calls are harmless. After a
  // full run both states are notYet, and the next read saves the bindings afresh.
  if (m_start == EStart::notYet && m_framebufferStart == EStart::notYet) return;
  GLESPPHost* host = PPHost();
  finishFramebuffer(host);
  // Errors raised once control is back with the application are its own again, so the next start
  // has to look for one.
  m_pendingKept = false;
  if (m_start == EStart::notYet) return;
  // Has to precede the restore, because it binds the scratch buffer to the general binding.
  unmap();
  if (m_start == EStart::ready) {
    const SSavedBindings& s = m_saved;
    host->glUseProgram(static_cast<GLuint>(s.program));
    // A buffer bound whole reports size 0, which glBindBufferRange rejects; that case and an empty
    // binding go through glBindBufferBase.
    if (s.storageBuffer0 != 0 && s.storageBuffer0Size > 0) {
      host->glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLuint>(s.storageBuffer0),
                              static_cast<GLintptr>(s.storageBuffer0Start),
                              static_cast<GLsizeiptr>(s.storageBuffer0Size));
    } else {
      host->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLuint>(s.storageBuffer0));
    }
    // Comes after the indexed restore, since both calls above overwrite the general binding too.
    host->glBindBuffer(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(s.storageBuffer));
    host->glBindImageTexture(0, static_cast<GLuint>(s.imageName), s.imageLevel, s.imageLayered, s.imageLayer,
                             static_cast<GLenum>(s.imageAccess), static_cast<GLenum>(s.imageFormat));
  }
  // The application's program is current again by now, so deleting ours takes effect at once
  // instead of waiting until it is no longer in use.
  for (const auto& entry : m_programs) {
    if (entry.second.name != 0) host->glDeleteProgram(entry.second.name);
  }
  m_programs.clear();
  if (m_scratch != 0) host->glDeleteBuffers(1, &m_scratch);
  m_scratch = 0;
  // Must fall back to 0 with the name; otherwise growScratch() would take a new buffer without a
  // store for one that is large enough.
  m_scratchSize = 0;
  DrainHostErrors(host);
  m_start = EStart::notYet;
  m_saved = SSavedBindings();
}
