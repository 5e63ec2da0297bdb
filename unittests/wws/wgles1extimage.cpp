// Checks that the GPU driver samples a YUV picture living in memory it did not allocate: the
// picture goes into DRM dumb buffers of the display controller, which are exported as dma-buf
// descriptors, imported as an EGLImage and drawn through an OpenGL ES 1 external texture on a
// full-window quad turning about the vertical axis. The image is built again every 360 frames.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include "wgles1extimage_parts.h"
#include "wtest_common.h"

namespace {

const char kSource[] = "unittests/wws/wgles1extimage";
const int kRebuildPeriod = 360;
// Nodes card0 to card15 are tried.
const int kMaxCards = 16;

// Has static storage, so the format record can point into it without copying or freeing.
constexpr SPicture kPicture = make_picture();

// With separate buffers a plane owns its handle, descriptor and mapping, and its offset is 0. In
// single-buffer mode handle and fd repeat those of the image, and map points into the image's
// mapping, so they must not be released per plane.
struct dumb_plane {
  uint32_t handle, pitch, offset;
  uint64_t size;
  int fd;
  uint8_t* map;
};

// With separate buffers handle stays 0, fd stays -1 and map stays null. The release functions tell
// the two modes apart by these values.
struct dumb_image {
  uint32_t handle;  // single-buffer mode only
  uint64_t size;
  int fd;
  uint8_t* map;
  uint32_t width, height, fourcc, plane_count;
  dumb_plane planes[3];
};

// Two triangles covering the window, in glDrawArrays order.
const GLfloat kPositions[6 * 3] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, 1, 1, 0, -1, 1, 0, -1, -1, 0};
// The vertical coordinate is 1 at the bottom vertices and 0 at the top, so the first row in memory
// appears at the top of the window.
const GLfloat kTexCoords[6 * 2] = {0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1};

struct SState {
  test_format* formats = nullptr;
  int format_count = 0;
  // Starting at -1 makes the first rebuild, which adds one, pick entry 0.
  int format_index = -1;
  int drm_fd = -1;
  bool single_buffer = false;
  wtest_app* app = nullptr;
  dumb_image* image = nullptr;
  EGLImageKHR egl_image = EGL_NO_IMAGE_KHR;
  GLuint texture = 0;
  bool clear = true;  // cleared only by a clear-once frame
  PFNEGLCREATEIMAGEKHRPROC create_image = nullptr;
  PFNEGLDESTROYIMAGEKHRPROC destroy_image = nullptr;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC image_target_texture = nullptr;
};

SState g;

void usage(const char* program) {
  fprintf(stderr,
          "usage: %s [-f #num_frames] [-s #fullscreen] [-w width] [-h height] [-i swap_interval(0-3)] "
          "[-S #singlebuffer] [-D displaydrivername]\n",
          program);
  exit(1);
}

void fail_egl_call(const char* name) {
  // Kept in a variable because eglGetError resets the error when read, and the message needs it
  // twice.
  const EGLint error = eglGetError();
  fprintf(stderr, "'%s' returned egl error '%s' (0x%llx)\n", name, egl_error_name(error),
          static_cast<unsigned long long>(error));
  exit(1);
}

// On allocation failure format_count stays 0, which main checks before it opens a device.
void build_formats() {
  g.formats = static_cast<test_format*>(calloc(1, sizeof(test_format)));
  if (!g.formats) {
    printf("Error: Failed to allocate memory for test format\n");
    printf("     : Not adding format \"%s\"\n", "NV12");
    return;
  }
  // Two planes: full-size luma at 8 bits, then interleaved chroma at half size in both directions
  // with 16 bits per pair. A 64x64 picture would need 4096 + 2048 = 6144 bytes. The third plane
  // entry is unused.
  g.formats[0] = {"NV12", 0x3231564E, kPicture.data(), kPictureBytes, kPictureSide, kPictureSide, 2,
                  {{0, 0, 8}, {1, 1, 16}, {0, 0, 0}}};
  g.format_count = 1;
}

// ---- The device ---------------------------------------------------------------------------------

// The first card node whose driver has the wanted name, -1 when none has.
int open_device(const char* wanted) {
  // A node that cannot be opened or queried is skipped instead of ending the search, so gaps in
  // the numbering do no harm. The matching descriptor passes to the caller; the others are closed
  // here.
  for (int n = 0; n < kMaxCards; ++n) {
    char path[64];
    snprintf(path, sizeof path, "%s/card%d", "/dev/dri", n);
    const int fd = open(path, O_RDWR);
    if (fd < 0) continue;
    drmVersionPtr version = drmGetVersion(fd);
    if (!version) {
      close(fd);
      continue;
    }
    const bool match = version->name && strcmp(version->name, wanted) == 0;
    printf("%s: Looking for %s, found %s: %s\n", kSource, wanted, version->name ? version->name : "",
           match ? "MATCH FOUND" : "NO MATCH");
    // Freed only after the message, because the printed name belongs to this record.
    drmFreeVersion(version);
    if (match) return fd;
    close(fd);
  }
  return -1;
}

// ---- Image records ------------------------------------------------------------------------------

uint32_t plane_rows(const dumb_image* image, const test_plane& plane) { return image->height >> plane.v_shift; }

// Halving the chroma width is offset by its 16 bits: for width 64, luma has 64 x 8 / 8 and chroma
// 32 x 16 / 8, both 64 bytes.
uint32_t plane_row_bytes(const dumb_image* image, const test_plane& plane) {
  return (image->width >> plane.h_shift) * plane.bpp / 8;
}

// The kernel fills in handle, pitch and size. The pitch may exceed width x bpp / 8, so callers
// must use the returned one.
int create_dumb(uint32_t width, uint32_t height, uint32_t bpp, drm_mode_create_dumb* out) {
  *out = {};
  out->width = width;
  out->height = height;
  out->bpp = bpp;
  if (drmIoctl(g.drm_fd, DRM_IOCTL_MODE_CREATE_DUMB, out) != 0) {
    fprintf(stderr, "Failed to create dumb buffer (err=%d)\n", errno);
    return -1;
  }
  return 0;
}

// The descriptor is a reference of its own, separate from the handle, so free_image has to close
// both.
int export_dumb(uint32_t handle, int* fd) {
  drm_prime_handle prime = {};
  prime.handle = handle;
  prime.flags = 0;
  prime.fd = -1;
  if (drmIoctl(g.drm_fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &prime) != 0) {
    fprintf(stderr, "Failed to get prime fd for buffer (err=%d)\n", errno);
    return -1;
  }
  *fd = prime.fd;
  return 0;
}

void close_gem(uint32_t handle) {
  drm_gem_close close_args = {};
  close_args.handle = handle;
  drmIoctl(g.drm_fd, DRM_IOCTL_GEM_CLOSE, &close_args);
}

// Must run before free_image, which frees the record holding the addresses and sizes.
void unmap_image(dumb_image* image) {
  // A single mapping serves all planes, so it is unmapped once, and the plane pointers into it are
  // only cleared.
  if (image->map) {
    munmap(image->map, image->size);
    image->map = nullptr;
    for (dumb_plane& p : image->planes) p.map = nullptr;
    return;
  }
  for (uint32_t i = 0; i < image->plane_count; ++i) {
    dumb_plane& p = image->planes[i];
    // A null map marks a plane that was never mapped, as happens for the third entry or after an
    // early failure.
    if (p.map) munmap(p.map, p.size);
    p.map = nullptr;
  }
}

// Also used for a half-built image: a descriptor of -1 and a handle of 0 mean that nothing was
// obtained. It does not unmap anything.
void free_image(dumb_image* image) {
  if (image->fd >= 0) close(image->fd);
  // In single-buffer mode the planes repeat the image's descriptor, already closed above; closing
  // it again could hit an unrelated file that has since received the number.
  for (uint32_t i = 0; i < image->plane_count; ++i)
    if (image->planes[i].fd >= 0 && image->planes[i].fd != image->fd) close(image->planes[i].fd);
  // The shared handle is closed once; the per-plane handles are looked at only when there is none.
  if (image->handle) {
    close_gem(image->handle);
  } else {
    for (uint32_t i = 0; i < image->plane_count; ++i)
      if (image->planes[i].handle) close_gem(image->planes[i].handle);
  }
  free(image);
}

// On failure, whatever was created so far stays recorded in the image, and the caller releases it
// with free_image.
int create_buffers(dumb_image* image, const test_format& format) {
  if (!g.single_buffer) {
    for (uint32_t i = 0; i < image->plane_count; ++i) {
      const test_plane& fp = format.planes[i];
      dumb_plane& p = image->planes[i];
      drm_mode_create_dumb dumb;
      if (create_dumb(image->width >> fp.h_shift, image->height >> fp.v_shift, fp.bpp, &dumb) != 0) return -1;
      p.handle = dumb.handle;
      p.pitch = dumb.pitch;
      p.size = dumb.size;
      p.offset = 0;
      if (export_dumb(dumb.handle, &p.fd) != 0) return -1;
    }
    return 0;
  }
  // Summing both rows and row bytes gives an area at least as large as all planes together. A
  // 64x64 picture asks for 128 bytes x 96 rows, 12288 bytes, while the planes need 6144.
  uint32_t rows = 0, row_bytes = 0;
  for (uint32_t i = 0; i < image->plane_count; ++i) {
    rows += plane_rows(image, format.planes[i]);
    row_bytes += plane_row_bytes(image, format.planes[i]);
  }
  drm_mode_create_dumb dumb;
  if (create_dumb(row_bytes, rows, 8, &dumb) != 0) return -1;
  // Recorded before the export, so that free_image can close the handle if the export fails.
  image->handle = dumb.handle;
  image->size = dumb.size;
  if (export_dumb(dumb.handle, &image->fd) != 0) return -1;
  uint32_t offset = 0;
  // Planes lie back to back and use their own row bytes as pitch, not the pitch of the whole
  // buffer. For 64x64, luma starts at 0 and chroma at 4096, each with a pitch of 64.
  for (uint32_t i = 0; i < image->plane_count; ++i) {
    dumb_plane& p = image->planes[i];
    p.handle = image->handle;
    p.fd = image->fd;
    p.pitch = plane_row_bytes(image, format.planes[i]);
    p.size = static_cast<uint64_t>(p.pitch) * plane_rows(image, format.planes[i]);
    p.offset = offset;
    offset += static_cast<uint32_t>(p.size);
  }
  return 0;
}

// The request returns no address, only an offset that identifies the buffer when the device
// descriptor itself is passed to mmap. The mapping is for writing, which is all copy_picture does.
uint8_t* map_dumb(uint32_t handle, uint64_t size) {
  drm_mode_map_dumb request = {};
  request.handle = handle;
  if (drmIoctl(g.drm_fd, DRM_IOCTL_MODE_MAP_DUMB, &request) != 0) {
    fprintf(stderr, "Failed to get buffer mmap offset (err=%d)\n", errno);
    return nullptr;
  }
  void* map = mmap(nullptr, size, PROT_WRITE, MAP_SHARED, g.drm_fd, static_cast<off_t>(request.offset));
  if (map == MAP_FAILED) {
    fprintf(stderr, "mmap failed (err=%d)\n", errno);
    return nullptr;
  }
  return static_cast<uint8_t*>(map);
}

int map_buffers(dumb_image* image) {
  if (g.single_buffer) {
    image->map = map_dumb(image->handle, image->size);
    if (!image->map) return -1;
    // Plane pointers are derived from the one mapping, so they become invalid when it is unmapped.
    for (uint32_t i = 0; i < image->plane_count; ++i) image->planes[i].map = image->map + image->planes[i].offset;
    return 0;
  }
  for (uint32_t i = 0; i < image->plane_count; ++i) {
    image->planes[i].map = map_dumb(image->planes[i].handle, image->planes[i].size);
    if (!image->planes[i].map) return -1;
  }
  return 0;
}

// Row by row, so that a pitch the driver padded neither misplaces the picture nor reads past it.
void copy_picture(dumb_image* image, const test_format& format) {
  // The source holds the planes packed one after another, so it advances by whole planes of
  // unpadded rows. With 64-byte rows and a pitch of 256, row 3 is read at 192 and written at 768.
  const uint8_t* source = format.data;
  for (uint32_t i = 0; i < image->plane_count; ++i) {
    const dumb_plane& p = image->planes[i];
    const uint32_t rows = plane_rows(image, format.planes[i]), row_bytes = plane_row_bytes(image, format.planes[i]);
    for (uint32_t r = 0; r < rows; ++r) memcpy(p.map + static_cast<size_t>(r) * p.pitch, source + r * row_bytes, row_bytes);
    source += static_cast<size_t>(rows) * row_bytes;
  }
}

// EGL is shut down while the application still exists, and the device is closed last. Callers
// release the EGL image and its buffers beforehand, because destroying the image needs the
// display.
void teardown_and_exit(int status) {
  wtest_fini_egl(g.app);
  wtest_destroy_app(g.app);
  close(g.drm_fd);
  exit(status);
}

// The old picture is released from its user down to its memory: texture, EGL image, mappings, then
// descriptors and handles. On the first call all of these are empty and the steps are skipped.
void rebuild_image() {
  if (g.texture) {
    glDeleteTextures(1, &g.texture);
    g.texture = 0;
  }
  if (g.egl_image != EGL_NO_IMAGE_KHR) {
    g.destroy_image(g.app->egl.dpy, g.egl_image);
    g.egl_image = EGL_NO_IMAGE_KHR;
  }
  if (g.image) {
    unmap_image(g.image);
    free_image(g.image);
    g.image = nullptr;
  }

  // The modulo wraps round to the first format and needs a count above zero, which main makes sure
  // of. With one entry the index is 0 each time.
  g.format_index = (g.format_index + 1) % g.format_count;
  const test_format& format = g.formats[g.format_index];
  printf("Switching to format \"%s\"\n", format.name);

  dumb_image* image = static_cast<dumb_image*>(calloc(1, sizeof(dumb_image)));
  if (!image) {
    fprintf(stderr, "Failed to create buffer\n");
    exit(1);
  }
  // calloc leaves 0, which is a valid descriptor number; without -1 here, free_image could close
  // standard input after an early failure.
  image->fd = -1;
  for (dumb_plane& p : image->planes) p.fd = -1;
  image->width = format.width;
  image->height = format.height;
  image->fourcc = format.fourcc;
  image->plane_count = format.plane_count;

  if (create_buffers(image, format) != 0) {
    free_image(image);
    fprintf(stderr, "Failed to create buffer\n");
    exit(1);
  }
  if (map_buffers(image) != 0) {
    fprintf(stderr, "Failed to map buffer\n");
    exit(1);
  }
  copy_picture(image, format);

  glGenTextures(1, &g.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Must come before the call at the end that attaches the image, since that call acts on the
  // texture currently bound to this target.
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, g.texture);

  const EGLint plane_keys[3][3] = {
      {EGL_DMA_BUF_PLANE0_FD_EXT, EGL_DMA_BUF_PLANE0_OFFSET_EXT, EGL_DMA_BUF_PLANE0_PITCH_EXT},
      {EGL_DMA_BUF_PLANE1_FD_EXT, EGL_DMA_BUF_PLANE1_OFFSET_EXT, EGL_DMA_BUF_PLANE1_PITCH_EXT},
      {EGL_DMA_BUF_PLANE2_FD_EXT, EGL_DMA_BUF_PLANE2_OFFSET_EXT, EGL_DMA_BUF_PLANE2_PITCH_EXT}};
  // Three pairs for size and format, three pairs for each of up to three planes, and the
  // terminator: 25 entries. Two planes use 19 of them.
  EGLint attributes[6 + 3 * 6 + 1];
  int n = 0;
  attributes[n++] = EGL_WIDTH;
  attributes[n++] = static_cast<EGLint>(image->width);
  attributes[n++] = EGL_HEIGHT;
  attributes[n++] = static_cast<EGLint>(image->height);
  attributes[n++] = EGL_LINUX_DRM_FOURCC_EXT;
  attributes[n++] = static_cast<EGLint>(image->fourcc);
  // The bound of 3 matches both the key table and the space in the attribute array.
  for (uint32_t i = 0; i < image->plane_count && i < 3; ++i) {
    attributes[n++] = plane_keys[i][0];
    attributes[n++] = image->planes[i].fd;
    attributes[n++] = plane_keys[i][1];
    attributes[n++] = static_cast<EGLint>(image->planes[i].offset);
    attributes[n++] = plane_keys[i][2];
    attributes[n++] = static_cast<EGLint>(image->planes[i].pitch);
  }
  attributes[n] = EGL_NONE;
  // The dma-buf target takes no context and no client buffer; the attributes alone describe the
  // memory.
  g.egl_image = g.create_image(g.app->egl.dpy, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, attributes);
  if (g.egl_image == EGL_NO_IMAGE_KHR) {
    fprintf(stderr, "Failed to create image\n");
    // g.image is not set yet at this point, so the local record has to be released here.
    unmap_image(image);
    free_image(image);
    // A run whose image could not be made has failed.
    teardown_and_exit(1);
  }
  // From here on the next rebuild, or the end of main, releases the image.
  g.image = image;
  g.image_target_texture(GL_TEXTURE_EXTERNAL_OES, g.egl_image);
}

// Text without leading digits gives 0, which for the frame count means no limit.
int parse_number(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }

}  // namespace

void draw_scene(int frame, bool pause, bool clear_once) {
  // With clear_once the first frame clears and later ones draw over what is there; otherwise each
  // frame clears.
  if (g.clear) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (clear_once) g.clear = false;
  }
  glEnable(GL_TEXTURE_EXTERNAL_OES);
  glLoadIdentity();
  // The frame number is the angle in degrees, so a full turn takes 360 frames, the same as the
  // rebuild period.
  if (!pause) glRotatef(static_cast<GLfloat>(frame), 0, 1, 0);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // Several errors can be pending at once, so they are read until none is left.
  for (GLenum error; (error = glGetError()) != GL_NO_ERROR;) printf("GL_ERROR: 0x%x\n", error);
}

int main(int argc, char** argv) {
  build_formats();

  const char* driver = "zorbd";
  // A frame count of 0 keeps the loop running until dispatching window events fails.
  int frames = 0, width = 250, height = 250, interval = 1;
  bool fullscreen = false;
  for (int option; (option = getopt(argc, argv, "D:f:s:i:w:h:P:S:")) != -1;) {
    switch (option) {
      case 'D':
        driver = optarg;
        break;
      case 'f':
        frames = parse_number(optarg);
        break;
      case 's':
        fullscreen = parse_number(optarg) != 0;
        break;
      case 'i':
        interval = parse_number(optarg);
        break;
      case 'w':
        width = parse_number(optarg);
        break;
      case 'h':
        height = parse_number(optarg);
        break;
      case 'S':
        g.single_buffer = parse_number(optarg) != 0;
        break;
      default:
        usage(argv[0]);
    }
  }
  // getopt leaves optind at the first argument that is not an option, and none is accepted.
  if (optind < argc) usage(argv[0]);

  if (getuid() != 0) {
    fprintf(stderr, "Error: must be run as root\n");
    return 1;
  }
  // Without a format there is no image to draw.
  if (g.format_count == 0) {
    fprintf(stderr, "Error: no test format to draw\n");
    return 1;
  }

  g.drm_fd = open_device(driver);
  if (g.drm_fd < 0) {
    fprintf(stderr, "Error: couldn't open device node\n");
    return 1;
  }
  // Opening a card node can make the process its master; giving that up leaves the role free for a
  // display server.
  drmDropMaster(g.drm_fd);

  g.app = wtest_create_app(frames, fullscreen, width, height, true);
  const EGLint context_attributes[] = {EGL_NONE};
  // Eight bits per colour channel and alpha, a depth buffer of at least eight bits, and support
  // for OpenGL ES 1.
  const EGLint config_attributes[] = {EGL_NATIVE_VISUAL_ID, 0,  EGL_BUFFER_SIZE,     EGL_DONT_CARE,
                                      EGL_RED_SIZE,         8,  EGL_GREEN_SIZE,      8,
                                      EGL_BLUE_SIZE,        8,  EGL_ALPHA_SIZE,      8,
                                      EGL_DEPTH_SIZE,       8,  EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                                      EGL_NONE};
  init_egl(g.app, context_attributes, config_attributes, interval);

  // These are extension entry points, so they are looked up at run time once EGL is set up. The
  // test needs all three and stops if one is null.
  g.create_image = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
  g.destroy_image = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
  g.image_target_texture =
      reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  if (!g.create_image || !g.destroy_image || !g.image_target_texture) fail_egl_call("eglGetProcAddress");

  wtest_set_fullscreen(g.app, fullscreen);

  glClearColor(0, 0, 0, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // OpenGL keeps these addresses and reads the arrays at each draw call, so they must outlive the
  // loop; the constants at file level do. A stride of 0 means tightly packed.
  glVertexPointer(3, GL_FLOAT, 0, kPositions);
  glTexCoordPointer(2, GL_FLOAT, 0, kTexCoords);

  // The window's own stop (its frame count, Escape) does not end this loop.
  for (int k = 0; frames == 0 || k < frames; ++k) {
    // True at k = 0, so an image exists before the first draw. The rebuild leaves its new texture
    // bound; in other frames it is bound explicitly.
    if (k % kRebuildPeriod == 0)
      rebuild_image();
    else
      glBindTexture(GL_TEXTURE_EXTERNAL_OES, g.texture);
    // Handles events already queued without waiting for new ones, so the animation is not held up.
    // An error leaves the loop through the normal cleanup below.
    if (wl_display_dispatch_pending(g.app->display) == -1) break;
    wtest_redraw(g.app);
  }

  // Same order as in rebuild_image, and before the teardown, which ends the display this call
  // needs.
  if (g.egl_image != EGL_NO_IMAGE_KHR) g.destroy_image(g.app->egl.dpy, g.egl_image);
  if (g.image) {
    unmap_image(g.image);
    free_image(g.image);
  }
  teardown_and_exit(0);
}
