// Stands in for a DRM card node with dumb buffers and PRIME export, and for EGL's dma-buf import.
//
// Loaded with LD_PRELOAD into wgles1extimage by its tests (configuration: DrmPreloadConfig.h).
// open/open64/openat/openat64 of "/dev/dri/cardN" succeed for the configured nodes; ioctl on
// those descriptors answers DRM_IOCTL_VERSION, DROP_MASTER, MODE_CREATE_DUMB (memfd-backed),
// MODE_MAP_DUMB, PRIME_HANDLE_TO_FD and GEM_CLOSE, and mmap of a card descriptor at a map offset
// maps that buffer; getuid answers the configured id. eglGetProcAddress hands out the fixture's
// eglCreateImageKHR/eglDestroyImageKHR: an NV12 dma-buf import is converted to RGBA (BT.601,
// limited range) into a texture of the current context and wrapped through the driver's own
// EGL_GL_TEXTURE_2D_KHR image. Everything else passes through. What it is asked goes to a log.
#undef _FORTIFY_SOURCE
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <dlfcn.h>
#include <drm.h>
#include <drm_mode.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DrmPreloadConfig.h"

namespace {

// The letters N, V, 1, 2 as bytes 0x4E, 0x56, 0x31, 0x32, the first in the lowest byte, which is
// how DRM packs a format code.
const uint32_t kFourccNV12 = 0x3231564E;

// ---- The next definitions of the functions this library replaces -------------------------------

template <typename F>
F next(const char* name) {
  // RTLD_NEXT searches only the objects after this library, so the fixture's own definition is
  // never the answer. The result is null when no later object defines the name.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Each real function is looked up once, on its first call, and kept in a function-local static.
// The fixture uses these wrappers for its own files and mappings, so those calls do not come back
// through the replacements below.
int realOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  static auto f = next<int (*)(int, const char*, int, ...)>("openat");
  return f(dirfd, path, flags, mode);
}
int realIoctl(int fd, unsigned long request, void* arg) {
  static auto f = next<int (*)(int, unsigned long, ...)>("ioctl");
  return f(fd, request, arg);
}
void* realMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static auto f = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return f(addr, length, prot, flags, fd, offset);
}
int realClose(int fd) {
  static auto f = next<int (*)(int)>("close");
  return f(fd);
}

// ---- State --------------------------------------------------------------------------------------

struct SBuffer {
  // Owned by the buffer: closed by GEM_CLOSE or when the card descriptor is closed. Exported
  // descriptors are duplicates and have their own lifetime.
  int memfd = -1;
  uint64_t size = 0;
  // The handle shifted up by 32 bits: handle 1 maps at 0x100000000, handle 2 at 0x200000000.
  // Handles start at 1, so offset 0 never names a buffer.
  uint64_t mapOffset = 0;
};

// One open of a card node. Two opens of the same path get separate entries, so handles of one mean
// nothing on the other.
struct SCard {
  std::string driver;
  // Only counts up. A handle that was closed is not given out again, so a stale one fails instead
  // of reaching a newer buffer.
  uint32_t nextHandle = 1;
  std::map<uint32_t, SBuffer> buffers;
};

struct SState {
  SDrmPreloadConfig config;
  // Whether the file could be read, not whether its lines were understood. It stays false when the
  // variable is not set.
  bool configRead = false;
  int logFd = -1;
  std::map<int, SCard> cards;  // by descriptor
  // Descriptors handed out by PRIME_HANDLE_TO_FD and not yet closed. They are kept so that close
  // can log them; the import does not consult this set.
  std::set<int> primeFds;
  std::map<EGLImageKHR, GLuint> textures;  // images made by the import
};

// Recursive because ioctl, mmap and close hold it while they call logLine, which takes it again.
// With a plain mutex the first logged request would deadlock.
std::recursive_mutex g_mutex;
SState* g_state = nullptr;  // made on first use, never freed: calls arrive until the very end

// Builds the state on the first call and returns the same object afterwards. The caller must hold
// g_mutex, since neither the null test nor the creation is guarded here.
SState& state() {
  if (!g_state) {
    // Assigned before the file is read, so a replaced function called during the read finds this
    // object instead of building a second one.
    g_state = new SState;
    if (const char* path = getenv(MOX_DRM_PRELOAD_CONFIG_ENV)) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      // A file that cannot be opened leaves the stream failed without end of file, so parse is
      // skipped and the default card0 stays. An empty file is parsed, and as parse clears the
      // nodes first, no card is configured then.
      g_state->configRead = in.good() || in.eof();
      if (!g_state->configRead || !g_state->config.parse(text.str()))
        fprintf(stderr, "drm_preload: bad configuration '%s'\n", path);
      // Also done after a bad line, when the log setting came before it. Append mode keeps earlier
      // content and lets several processes write to one log.
      if (!g_state->config.log.empty())
        g_state->logFd = realOpenat(AT_FDCWD, g_state->config.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
  }
  return *g_state;
}

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
  // The lock covers only the read of the descriptor. The first log call may be the one that
  // creates the state.
  int logFd = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logFd = state().logFd;
  }
  if (logFd < 0) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had. It stored at most 2046 characters,
  // so a longer text is cut there, and the newline takes the place of the terminator at index
  // 2046.
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  // Text and newline go out in one write, so lines of different threads do not mix. A failed or
  // short write is ignored, but it may change errno, which is why callers log before they set
  // errno.
  if (write(logFd, line, static_cast<size_t>(n)) != n) return;
}

// The card number of "/dev/dri/cardN", -1 for any other path.
int cardNumber(const char* path) {
  // sizeof counts the terminating zero as well, hence the "- 1" in the comparison and in the step
  // to the digits.
  const char prefix[] = "/dev/dri/card";
  if (!path || strncmp(path, prefix, sizeof prefix - 1) != 0) return -1;
  const char* digits = path + sizeof prefix - 1;
  // One to three digits, so the number is at most 999 and cannot overflow. Leading zeros are
  // accepted: "card007" is 7.
  if (!*digits || strlen(digits) > 3) return -1;
  int n = 0;
  for (const char* c = digits; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n * 10 + (*c - '0');
  }
  return n;
}

// A descriptor for a configured card node; -2 when the path is not one.
int openCard(const char* path, int flags) {
  const int n = cardNumber(path);
  if (n < 0) return -2;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  SState& s = state();
  const auto node = s.config.nodes.find(n);
  if (node == s.config.nodes.end()) return -2;
  // A real kernel descriptor stands for the card, so its number cannot clash with another open
  // file. Of the open flags only O_CLOEXEC is carried over.
  const int fd = memfd_create("drm-card", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  // -1 is a genuine failure with errno from memfd_create and goes back to the application; only -2
  // makes openWith try the real open.
  if (fd < 0) return -1;
  s.cards[fd].driver = node->second;
  logLine("open %s -> fd %d driver %s", path, fd, node->second.c_str());
  return fd;
}

// ---- ioctl on a card ----------------------------------------------------------------------------

void fillText(const std::string& text, size_t* length, char* out) {
  // Copies no more than the caller's space and adds no terminator, then reports the full length. A
  // caller can ask with length 0 first and allocate after that. For "zorbd" and a length of 3,
  // "zor" is copied and the length becomes 5.
  if (out && *length > 0) memcpy(out, text.data(), std::min(*length, text.size()));
  *length = text.size();
}

// Called by ioctl with g_mutex held, which keeps the card reference valid throughout. For the
// handled requests that carry data, arg must point to the struct of that request. Failures follow
// the system call: -1 with errno set.
int cardIoctl(int fd, SCard& card, unsigned long request, void* arg) {
  switch (request) {
    case DRM_IOCTL_VERSION: {
      drm_version* v = static_cast<drm_version*>(arg);
      logLine("ioctl fd %d VERSION name_len %zu date_len %zu desc_len %zu", fd, v->name_len, v->date_len,
              v->desc_len);
      v->version_major = 1;
      v->version_minor = 0;
      v->version_patchlevel = 0;
      fillText(card.driver, &v->name_len, v->name);
      fillText("20261217", &v->date_len, v->date);
      fillText("DRM stand-in", &v->desc_len, v->desc);
      return 0;
    }
    case DRM_IOCTL_DROP_MASTER:
      logLine("ioctl fd %d DROP_MASTER", fd);
      return 0;
    case DRM_IOCTL_MODE_CREATE_DUMB: {
      drm_mode_create_dumb* c = static_cast<drm_mode_create_dumb*>(arg);
      const uint32_t padding = state().config.rowPadding;
      logLine("ioctl fd %d MODE_CREATE_DUMB width %u height %u bpp %u flags %u", fd, c->width, c->height, c->bpp,
              c->flags);
      // Bits are rounded up to whole bytes per pixel, then the configured padding is added. Width
      // 640 at 32 bpp with padding 64 gives 640 * 4 + 64 = 2624, and 480 rows make 1259520 bytes.
      // The padding exposes callers that assume a pitch of width times pixel size.
      const uint64_t pitch = static_cast<uint64_t>(c->width) * ((c->bpp + 7) / 8) + padding;
      const uint64_t size = pitch * c->height;
      // The pitch is tested before the size: once it fits 32 bits, pitch times height cannot
      // overflow 64 bits, so the 1 GiB limit compares a true product.
      if (c->width == 0 || c->height == 0 || c->bpp == 0 || pitch > UINT32_MAX || size > (1ull << 30)) {
        errno = EINVAL;
        return -1;
      }
      SBuffer b;
      b.memfd = memfd_create("drm-dumb", MFD_CLOEXEC);
      // ftruncate gives the file its size and the new bytes read as zero, so a fresh buffer starts
      // cleared.
      if (b.memfd < 0 || ftruncate(b.memfd, static_cast<off_t>(size)) != 0) {
        if (b.memfd >= 0) realClose(b.memfd);
        errno = ENOMEM;
        return -1;
      }
      b.size = size;
      c->handle = card.nextHandle++;
      c->pitch = static_cast<uint32_t>(pitch);
      c->size = size;
      // Buffers are at most 1 GiB and offsets lie 4 GiB apart, so the ranges of two buffers never
      // overlap.
      b.mapOffset = static_cast<uint64_t>(c->handle) << 32;
      card.buffers[c->handle] = b;
      logLine("  -> handle %u pitch %u size %llu", c->handle, c->pitch, static_cast<unsigned long long>(c->size));
      return 0;
    }
    case DRM_IOCTL_MODE_MAP_DUMB: {
      drm_mode_map_dumb* m = static_cast<drm_mode_map_dumb*>(arg);
      const auto b = card.buffers.find(m->handle);
      logLine("ioctl fd %d MODE_MAP_DUMB handle %u", fd, m->handle);
      if (b == card.buffers.end()) {
        errno = ENOENT;
        return -1;
      }
      // Nothing is mapped yet. The caller passes this offset to mmap on the card descriptor, and
      // the replacement there finds the buffer by it.
      m->offset = b->second.mapOffset;
      return 0;
    }
    case DRM_IOCTL_PRIME_HANDLE_TO_FD: {
      drm_prime_handle* p = static_cast<drm_prime_handle*>(arg);
      const auto b = card.buffers.find(p->handle);
      logLine("ioctl fd %d PRIME_HANDLE_TO_FD handle %u flags 0x%x", fd, p->handle, p->flags);
      if (b == card.buffers.end()) {
        errno = ENOENT;
        return -1;
      }
      // The export is a duplicate of the buffer's memfd, so writes through a shared mapping of the
      // card are visible to whoever reads the exported descriptor. The caller owns the duplicate,
      // and it keeps working after GEM_CLOSE.
      p->fd = fcntl(b->second.memfd, (p->flags & DRM_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
      if (p->fd < 0) return -1;
      state().primeFds.insert(p->fd);
      logLine("  -> fd %d", p->fd);
      return 0;
    }
    case DRM_IOCTL_GEM_CLOSE: {
      drm_gem_close* g = static_cast<drm_gem_close*>(arg);
      const auto b = card.buffers.find(g->handle);
      logLine("ioctl fd %d GEM_CLOSE handle %u", fd, g->handle);
      if (b == card.buffers.end()) {
        errno = EINVAL;
        return -1;
      }
      // Closes only the card's own reference. The memory lives on while a mapping or an exported
      // descriptor still refers to it.
      realClose(b->second.memfd);
      card.buffers.erase(b);
      return 0;
    }
    default:
      logLine("ioctl fd %d request 0x%lx passed through", fd, request);
      // The kernel answers for the memfd behind the card descriptor, not for a DRM device.
      return realIoctl(fd, request, arg);
  }
}

// ---- The dma-buf import -------------------------------------------------------------------------

struct SPlane {
  // Defaults that cannot be read: a plane whose descriptor or pitch is not in the attributes is
  // refused by readPlane.
  int fd = -1;
  int64_t offset = 0, pitch = 0;
};

// Clamps before the cast, because converting an out-of-range double to a byte is undefined. In
// range it rounds to nearest: 254.44 gives 254.
uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// Reads rows rows of rowBytes from a plane descriptor; false when they lie outside it.
bool readPlane(const SPlane& plane, int64_t rows, int64_t rowBytes, std::vector<uint8_t>& out) {
  // The rows come out packed, without the pitch padding. rows must be at least 1, which the size
  // check in importNV12 ensures for both planes.
  struct stat st;
  if (plane.fd < 0 || fstat(plane.fd, &st) != 0 || plane.offset < 0 || plane.pitch < rowBytes) return false;
  // The last row needs only its own bytes, not a full pitch. 480 rows of 640 bytes at pitch 704
  // and offset 0 end at 704 * 479 + 640 = 337856.
  const int64_t end = plane.offset + plane.pitch * (rows - 1) + rowBytes;
  if (end > st.st_size) return false;
  // The file is mapped from its start because mmap accepts only page-aligned offsets, while a
  // plane may begin anywhere.
  void* map = realMmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, plane.fd, 0);
  if (map == MAP_FAILED) return false;
  out.resize(static_cast<size_t>(rows * rowBytes));
  for (int64_t r = 0; r < rows; ++r)
    memcpy(&out[static_cast<size_t>(r * rowBytes)], static_cast<uint8_t*>(map) + plane.offset + r * plane.pitch,
           static_cast<size_t>(rowBytes));
  munmap(map, static_cast<size_t>(st.st_size));
  return true;
}

template <typename F>
F glFunction(const char* name) {
  // Searches the libraries already loaded with global visibility, so it is null when none of them
  // has the function. uploadTexture and the other users test for that.
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

PFNEGLCREATEIMAGEKHRPROC driverCreateImage() {
  // Asks the next eglGetProcAddress, not the fixture's. The fixture's would return
  // fixtureCreateImage, which would then call itself without end.
  static auto getProc = next<__eglMustCastToProperFunctionPointerType (*)(const char*)>("eglGetProcAddress");
  static auto f = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(getProc("eglCreateImageKHR"));
  return f;
}

PFNEGLDESTROYIMAGEKHRPROC driverDestroyImage() {
  static auto getProc = next<__eglMustCastToProperFunctionPointerType (*)(const char*)>("eglGetProcAddress");
  static auto f = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(getProc("eglDestroyImageKHR"));
  return f;
}

// An RGBA texture of the current context holding the picture; 0 on failure.
GLuint uploadTexture(int width, int height, const std::vector<uint8_t>& rgba) {
  auto getIntegerv = glFunction<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto genTextures = glFunction<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = glFunction<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texParameteri = glFunction<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto pixelStorei = glFunction<void (*)(GLenum, GLint)>("glPixelStorei");
  auto texImage2D =
      glFunction<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  if (!getIntegerv || !genTextures || !bindTexture || !texParameteri || !pixelStorei || !texImage2D) return 0;
  // The application's binding and unpack state stay as they were.
  GLint bound = 0, alignment = 4;
  // The queries come before the new texture is bound, or they would return the fixture's own
  // values and the restore below would be useless.
  getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  getIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  // The default minification filter uses mipmaps. Only level 0 is supplied, so without this the
  // texture would be incomplete.
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Rows are width * 4 bytes, always a multiple of 4, so this alignment adds no gaps between them.
  pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture;
}

void deleteTexture(GLuint texture) {
  if (auto deleteTextures = glFunction<void (*)(GLsizei, const GLuint*)>("glDeleteTextures")) deleteTextures(1, &texture);
}

// The NV12 picture the attributes describe, converted to RGBA; empty with why set when it cannot.
std::vector<uint8_t> importNV12(const EGLint* attribs, int& width, int& height, std::string& why) {
  width = height = 0;
  uint32_t fourcc = 0;
  SPlane planes[3];
  const EGLint planeKeys[3][3] = {
      {EGL_DMA_BUF_PLANE0_FD_EXT, EGL_DMA_BUF_PLANE0_OFFSET_EXT, EGL_DMA_BUF_PLANE0_PITCH_EXT},
      {EGL_DMA_BUF_PLANE1_FD_EXT, EGL_DMA_BUF_PLANE1_OFFSET_EXT, EGL_DMA_BUF_PLANE1_PITCH_EXT},
      {EGL_DMA_BUF_PLANE2_FD_EXT, EGL_DMA_BUF_PLANE2_OFFSET_EXT, EGL_DMA_BUF_PLANE2_PITCH_EXT}};
  // The list is key and value pairs ended by EGL_NONE. A null list counts as empty and ends as
  // "not NV12". Unknown keys, colour hints among them, are skipped, and a repeated key keeps its
  // last value.
  for (const EGLint* a = attribs; a && a[0] != EGL_NONE; a += 2) {
    if (a[0] == EGL_WIDTH) width = a[1];
    else if (a[0] == EGL_HEIGHT) height = a[1];
    else if (a[0] == EGL_LINUX_DRM_FOURCC_EXT) fourcc = static_cast<uint32_t>(a[1]);
    // Plane 2 is read like the others, but NV12 has two planes and its values are not used.
    for (int p = 0; p < 3; ++p) {
      if (a[0] == planeKeys[p][0]) planes[p].fd = a[1];
      if (a[0] == planeKeys[p][1]) planes[p].offset = a[1];
      if (a[0] == planeKeys[p][2]) planes[p].pitch = a[1];
    }
  }
  if (fourcc != kFourccNV12) {
    why = "not NV12";
    return {};
  }
  // One chroma pair covers 2 by 2 pixels, so both sides must be even. The limit of 8192 keeps the
  // RGBA result within 256 MiB.
  if (width <= 0 || height <= 0 || width % 2 || height % 2 || width > 8192 || height > 8192) {
    why = "bad size";
    return {};
  }
  std::vector<uint8_t> luma, chroma;
  // A chroma row has width / 2 pairs of two bytes, so it is as long as a luma row, but there are
  // half as many rows.
  if (!readPlane(planes[0], height, width, luma) || !readPlane(planes[1], height / 2, width, chroma)) {
    why = "planes out of reach";
    return {};
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double c = luma[static_cast<size_t>(y) * width + x] - 16.0;
      // Halving and doubling x finds the first byte of the pair that pixel shares. With width 640,
      // pixel x 5, y 3 uses 1 * 640 + 4 = 644, and its second chroma value is at 645.
      const size_t pair = static_cast<size_t>(y / 2) * width + (x / 2) * 2;
      const double d = chroma[pair] - 128.0, e = chroma[pair + 1] - 128.0;
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Luma 81 with chroma 90 and 240 gives c 65, d -38, e 112. Red is 75.68 + 178.76 = 254.44,
      // so 254; green is -0.48 and blue -0.97, both clamped to 0.
      out[0] = clampByte(1.164383 * c + 1.596027 * e);
      out[1] = clampByte(1.164383 * c - 0.391762 * d - 0.812968 * e);
      out[2] = clampByte(1.164383 * c + 2.017232 * d);
      out[3] = 255;
    }
  return rgba;
}

std::string attributeText(const EGLint* attribs) {
  std::string text;
  char pair[48];
  for (const EGLint* a = attribs; a && a[0] != EGL_NONE; a += 2) {
    // Each pair takes at most 23 characters, so the buffer does not cut it. A width of 640 appears
    // as " 0x3057=640".
    snprintf(pair, sizeof pair, " 0x%x=%d", a[0], a[1]);
    text += pair;
  }
  return text;
}

// Takes the lock only for this read, so that it is free again before fixtureCreateImage calls the
// driver.
bool importFails() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return state().config.failImage;
}

// The driver is called without the fixture's lock: its own threads may come through here meanwhile.
EGLImageKHR EGLAPIENTRY fixtureCreateImage(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer,
                                           const EGLint* attribs) {
  const std::string attributes = attributeText(attribs);
  PFNEGLCREATEIMAGEKHRPROC create = driverCreateImage();
  // Images of other kinds go to the driver unchanged and are not recorded, so destroying one later
  // deletes no texture.
  if (target != EGL_LINUX_DMA_BUF_EXT) {
    logLine("eglCreateImageKHR target 0x%x attribs%s -> passed through", target, attributes.c_str());
    return create ? create(dpy, ctx, target, buffer, attribs) : EGL_NO_IMAGE_KHR;
  }
  if (importFails()) {
    logLine("eglCreateImageKHR target 0x%x attribs%s -> failed (switch)", target, attributes.c_str());
    return EGL_NO_IMAGE_KHR;
  }
  int width = 0, height = 0;
  std::string why;
  // The picture is copied here, once. Later writes to the dma-buf do not show in the image, and
  // the descriptors stay the caller's to close.
  const std::vector<uint8_t> rgba = importNV12(attribs, width, height, why);
  auto currentContext = glFunction<EGLContext (*)()>("eglGetCurrentContext");
  // The texture can only be made in a context current on this thread. The ctx argument is not used
  // for a dma-buf import, so the current context is also the one given to the driver below.
  const EGLContext current = currentContext ? currentContext() : EGL_NO_CONTEXT;
  if (rgba.empty() || !create || current == EGL_NO_CONTEXT) {
    logLine("eglCreateImageKHR target 0x%x attribs%s -> failed (%s)", target, attributes.c_str(),
            rgba.empty() ? why.c_str() : "no context");
    return EGL_NO_IMAGE_KHR;
  }
  const GLuint texture = uploadTexture(width, height, rgba);
  const EGLint textureAttribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  const EGLImageKHR image =
      texture ? create(dpy, current, EGL_GL_TEXTURE_2D_KHR, reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)),
                       textureAttribs)
              : EGL_NO_IMAGE_KHR;
  if (image == EGL_NO_IMAGE_KHR) {
    // The driver refused to wrap the texture, so no image will own it and it has to go here.
    if (texture) deleteTexture(texture);
    logLine("eglCreateImageKHR target 0x%x attribs%s -> failed (driver)", target, attributes.c_str());
    return EGL_NO_IMAGE_KHR;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Remembered so that fixtureDestroyImage can delete the texture, whose name the application
    // never sees.
    state().textures[image] = texture;
  }
  logLine("eglCreateImageKHR target 0x%x attribs%s -> created", target, attributes.c_str());
  return image;
}

EGLBoolean EGLAPIENTRY fixtureDestroyImage(EGLDisplay dpy, EGLImageKHR image) {
  PFNEGLDESTROYIMAGEKHRPROC destroy = driverDestroyImage();
  // The image goes first and its texture after it. The record is dropped and the texture deleted
  // even when the driver reports a failure.
  const EGLBoolean done = destroy ? destroy(dpy, image) : EGL_FALSE;
  GLuint texture = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const auto t = state().textures.find(image);
    // No entry means the image was passed through. The texture name then stays 0 and nothing is
    // deleted.
    if (t != state().textures.end()) {
      texture = t->second;
      state().textures.erase(t);
    }
  }
  if (texture) deleteTexture(texture);
  logLine("eglDestroyImageKHR -> %s", done ? "destroyed" : "failed");
  return done;
}

}  // namespace

// ---- What the library replaces ------------------------------------------------------------------

namespace {

// A configured card node by its absolute path (openat's folder does not matter then), else the
// next definition; the mode is there only when the flags create a file.
int openWith(int dirfd, const char* path, int flags, va_list args) {
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a plain bit test would
  // also match an ordinary directory open and read a mode that was not passed.
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
  const int fd = openCard(path, flags);
  return fd != -2 ? fd : realOpenat(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

// Defines one exported open function. dirfdParam is the leading parameter with its comma, or
// nothing, and dirfd is the value handed to openWith. The va_list stays valid there because va_end
// runs only after it returns.
#define MOX_OPEN_VARIANT(name, dirfdParam, dirfd)                                 \
  __attribute__((visibility("default"))) int name(dirfdParam const char* path, int flags, ...) { \
    va_list args;                                                                  \
    va_start(args, flags);                                                         \
    const int fd = openWith(dirfd, path, flags, args);                             \
    va_end(args);                                                                  \
    return fd;                                                                     \
  }
#define MOX_NO_DIRFD
// A comma written directly in the macro call would separate arguments. This name expands to one
// only after the arguments have been split.
#define MOX_COMMA ,
MOX_OPEN_VARIANT(open, MOX_NO_DIRFD, AT_FDCWD)
MOX_OPEN_VARIANT(open64, MOX_NO_DIRFD, AT_FDCWD)
MOX_OPEN_VARIANT(openat, int dirfd MOX_COMMA, dirfd)
MOX_OPEN_VARIANT(openat64, int dirfd MOX_COMMA, dirfd)
#undef MOX_OPEN_VARIANT
#undef MOX_NO_DIRFD
#undef MOX_COMMA

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Tests the pointer and does not call state(), so an ioctl alone never reads the
    // configuration. Without state no card can be open.
    if (g_state) {
      const auto card = g_state->cards.find(fd);
      if (card != g_state->cards.end()) return cardIoctl(fd, card->second, request, arg);
    }
  }
  return realIoctl(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags, int fd,
                                                  off_t offset) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Anonymous mappings usually pass -1 and skip the lookup.
    if (g_state && fd >= 0) {
      const auto card = g_state->cards.find(fd);
      if (card != g_state->cards.end()) {
        for (const auto& b : card->second.buffers) {
          // Only the exact start offset of a buffer matches; a mapping that begins inside one ends
          // in the "no buffer" failure below.
          if (b.second.mapOffset != static_cast<uint64_t>(offset)) continue;
          logLine("mmap fd %d offset 0x%llx length %zu -> handle %u", fd, static_cast<unsigned long long>(offset),
                  length, b.first);
          // Compared with the exact size, not rounded to pages: for a buffer of 1259520 bytes, a
          // length of 1261568 is refused although it covers the same pages.
          if (length > b.second.size) {
            errno = EINVAL;
            return MAP_FAILED;
          }
          // The offset only selected the buffer. Within its memfd the data begins at 0.
          return realMmap(addr, length, prot, flags, b.second.memfd, 0);
        }
        logLine("mmap fd %d offset 0x%llx length %zu -> no buffer", fd, static_cast<unsigned long long>(offset), length);
        errno = EINVAL;
        return MAP_FAILED;
      }
    }
  }
  return realMmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags, int fd,
                                                    off_t offset) {
  // Goes through the replacement above, so card descriptors are recognised under either name.
  return mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int close(int fd) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_state) {
      const auto card = g_state->cards.find(fd);
      if (card != g_state->cards.end()) {
        // Closing the node frees what was made on it, as the kernel does.
        for (const auto& b : card->second.buffers) realClose(b.second.memfd);
        // Removed before the descriptor itself is closed at the end. In the other order another
        // thread could open a card, get the same number, and lose its new entry here.
        g_state->cards.erase(card);
        logLine("close card fd %d", fd);
      } else if (g_state->primeFds.erase(fd)) {
        // The set entry is removed so that a later file with the same number is not logged as a
        // prime descriptor.
        logLine("close prime fd %d", fd);
      }
    }
  }
  return realClose(fd);
}

__attribute__((visibility("default"))) uid_t getuid() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // May be the first call into the fixture, in which case it reads the configuration.
  return state().config.uid;
}

__attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType EGLAPIENTRY
eglGetProcAddress(const char* name) {
  // The static is initialised for any name, but a null result matters only for the names passed on
  // below; the two image functions are answered without it.
  static auto real = next<__eglMustCastToProperFunctionPointerType (*)(const char*)>("eglGetProcAddress");
  if (name && strcmp(name, "eglCreateImageKHR") == 0) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Hiding affects only what callers look up here. The fixture reaches the driver's functions
    // through driverCreateImage and driverDestroyImage, which do not consult these settings.
    return state().config.hideCreate ? nullptr
                                     : reinterpret_cast<__eglMustCastToProperFunctionPointerType>(fixtureCreateImage);
  }
  if (name && strcmp(name, "eglDestroyImageKHR") == 0) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return state().config.hideDestroy ? nullptr
                                      : reinterpret_cast<__eglMustCastToProperFunctionPointerType>(fixtureDestroyImage);
  }
  return real ? real(name) : nullptr;
}

}  // extern "C"
