// Reads texture images back from the GPU for the state snapshot, through the context current on
// the calling thread: on OpenGL ES 3.1+ a compute program copies an immutable image of an image
// format into a scratch shader-storage buffer, which is then mapped; any context reads a
// colour-renderable image through a temporary framebuffer of its own. Only driver calls, through
// PPHost(); nothing here is recorded.
#pragma once

#include <GLES3/gl32.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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
    GLenum type = 0;  // the type an unsized internal format was specified with
  };

  // The image's texels in rows of width x texel size with nothing between them, and the client
  // format and type that describe them; `alignment` is an unpack alignment those rows satisfy.
  // `bytes` stays valid until unmap(), the next read, or finish().
  struct SPixels {
    const void* bytes = nullptr;
    int64_t size = 0;
    GLenum format = 0;
    GLenum type = 0;
    GLint alignment = 4;
  };

  // True for the internal formats the compute read-back handles.
  static bool readsFormat(GLenum internalFormat);
  // The client format and type in which the framebuffer read-back hands over images of an
  // internal format (`type`: the one an unsized format was specified with), which an upload of
  // that internal format accepts; false for a format it does not read.
  static bool framebufferLayout(GLenum internalFormat, GLenum type, GLenum& format, GLenum& uploadType);

  // `api`: the API of the context current here (2 OpenGL ES 2.0, 3 OpenGL ES 3.0, 4 OpenGL ES
  // 3.1, 5 OpenGL ES 3.2), which decides the calls the framebuffer read-back makes.
  explicit CTextureReadBack(unsigned api = 4) : m_api(api) {}
  ~CTextureReadBack();
  CTextureReadBack(const CTextureReadBack&) = delete;
  CTextureReadBack& operator=(const CTextureReadBack&) = delete;

  // The compute read-back. False leaves the shadow copy as the pixel source; true maps the
  // scratch buffer until unmap().
  bool read(const SImage& image, SPixels& out);
  void unmap();
  // The read-back through a framebuffer: the image (every layer of a 3D or array level) attached
  // in turn to a framebuffer of the context's own and read with glReadPixels, then laid out as
  // framebufferLayout() says. False when the driver cannot attach or read it (a format that is
  // not colour-renderable there, a layered image on OpenGL ES 2.0).
  bool readThroughFramebuffer(const SImage& image, SPixels& out);

  // After the last texture: deletes the programs, the scratch buffer and the framebuffer and
  // gives back every binding and pack parameter the reads changed the value the driver had
  // before. Errors its calls raise are dropped.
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

  // What the framebuffer read-back changes: the framebuffer it reads through (the read binding;
  // on OpenGL ES 2.0 the one binding), the pack state and the pixel-pack buffer.
  struct SSavedFramebuffer {
    GLint framebuffer = 0;
    GLint pack[4] = {4, 0, 0, 0};
    GLint packBuffer = 0;
  };

  // Once per read-back: an error the driver holds that the application has not collected stays
  // its first error; what the driver raises after that is the read-back's own.
  void keepPendingError(GLESPPHost* host);
  // Keeps the pending error, then saves the bindings; false when the read-back cannot run on
  // this context at all.
  bool begin(GLESPPHost* host);
  bool beginFramebuffer(GLESPPHost* host);
  void finishFramebuffer(GLESPPHost* host);
  const SProgram& program(GLESPPHost* host, GLenum internalFormat, GLenum kind);
  bool growScratch(GLESPPHost* host, int64_t size);

  enum class EStart { notYet, ready, refused };
  unsigned m_api;
  bool m_pendingKept = false;
  EStart m_start = EStart::notYet;
  SSavedBindings m_saved;
  EStart m_framebufferStart = EStart::notYet;
  SSavedFramebuffer m_savedFramebuffer;
  GLuint m_framebuffer = 0;
  std::vector<unsigned char> m_read;    // one layer as glReadPixels wrote it
  std::vector<unsigned char> m_pixels;  // the image in its upload layout
  // Keyed by (internal format, image kind): GL_TEXTURE_2D (cube faces too), GL_TEXTURE_3D or
  // GL_TEXTURE_2D_ARRAY.
  std::map<std::pair<GLenum, GLenum>, SProgram> m_programs;
  GLuint m_scratch = 0;
  int64_t m_scratchSize = 0;
  bool m_mapped = false;
};
