// Reads texture images of an OpenGL ES 3.1+ context back from the GPU for the state snapshot:
// a compute program copies one image into a scratch shader-storage buffer, which is then mapped.
// Only driver calls, through PPHost(); nothing here is recorded.
#pragma once

#include <GLES3/gl32.h>

#include <cstdint>
#include <map>
#include <utility>

struct GLESPPHost;

class CTextureReadBack {
 public:
  // One image record as the snapshot walks it.
  struct SImage {
    GLuint name = 0;
    GLenum bindTarget = 0;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D or GL_TEXTURE_2D_ARRAY
    int32_t face = 0;       // cube face 0 to 5
    GLint level = 0;
    GLenum internalFormat = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLsizei depth = 0;
    bool immutable = false;
  };

  // The image's texels in rows of width x texel size with nothing between them, and the client
  // format and type that describe them. `bytes` stays valid until unmap(), the next read() or
  // finish().
  struct SPixels {
    const void* bytes = nullptr;
    int64_t size = 0;
    GLenum format = 0;
    GLenum type = 0;
  };

  // True for the internal formats the read-back handles.
  static bool readsFormat(GLenum internalFormat);

  CTextureReadBack() = default;
  ~CTextureReadBack();
  CTextureReadBack(const CTextureReadBack&) = delete;
  CTextureReadBack& operator=(const CTextureReadBack&) = delete;

  // False leaves the shadow copy as the pixel source; true maps the scratch buffer until unmap().
  bool read(const SImage& image, SPixels& out);
  void unmap();

  // After the last texture: deletes the programs and the scratch buffer and gives back every
  // binding read() changed the value the driver had before. Errors its calls raise are dropped.
  void finish();

 private:
  struct SProgram {
    GLuint name = 0;
    bool linked = false;
  };
  // What the read-back changes, as the driver had it before the first change.
  struct SSavedBindings {
    GLint program = 0;
    GLint storageBuffer = 0;
    GLint storageBuffer0 = 0;
    GLint64 storageBuffer0Start = 0;
    GLint64 storageBuffer0Size = 0;
    GLint imageName = 0;
    GLint imageLevel = 0;
    GLboolean imageLayered = GL_FALSE;
    GLint imageLayer = 0;
    GLint imageAccess = GL_READ_ONLY;
    GLint imageFormat = GL_R32UI;
  };

  // Keeps the driver's pending error for the application, then saves the bindings; false when
  // the read-back cannot run on this context at all.
  bool begin(GLESPPHost* host);
  const SProgram& program(GLESPPHost* host, GLenum internalFormat, GLenum kind);
  bool growScratch(GLESPPHost* host, int64_t size);

  enum class EStart { notYet, ready, refused };
  EStart m_start = EStart::notYet;
  SSavedBindings m_saved;
  // Keyed by (internal format, image kind): GL_TEXTURE_2D (cube faces too), GL_TEXTURE_3D or
  // GL_TEXTURE_2D_ARRAY.
  std::map<std::pair<GLenum, GLenum>, SProgram> m_programs;
  GLuint m_scratch = 0;
  int64_t m_scratchSize = 0;
  bool m_mapped = false;
};
