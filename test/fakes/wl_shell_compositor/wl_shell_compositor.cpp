// Stands in for a board's Wayland compositor that still offers the core wl_shell interface.
//
// A test-only compositor on libwayland-server: wl_compositor, wl_shell, wl_seat (pointer and
// keyboard) and wl_shm. It shows nothing; it copies every buffer committed on a shell surface to
// a numbered frame file, logs every request with its arguments, and plays a script of input
// events and configures so that tests can drive a client deterministically.
//
//   wl_shell_compositor --socket NAME --log FILE [--frames DIR] [--script FILE]
//                       [--fullscreen-size WxH] [--no-shell] [--no-compositor]
//                       [--save-frames N,M,...]
//
// --save-frames keeps only the window frames of those numbers, so that long runs do not fill
// the disk.
//
// The socket is made in XDG_RUNTIME_DIR. "ready" on standard output says that clients may
// connect; SIGTERM or SIGINT ends the compositor once its clients have gone (at most ten seconds
// later), so that the log holds everything they sent.
//
// Script lines (blank lines and lines starting with '#' are skipped), run in order; a step that
// needs something the client has not made yet (a shell surface, a pointer, a keyboard) waits:
//   wait frame N        until N frames have been committed on the shell surface
//   key K               keyboard enter (once), then key K pressed and released
//   enter               pointer enter on the shell surface
//   button B            pointer button B pressed and released (after an enter)
//   ping SERIAL         wl_shell_surface.ping with that serial
//   configure W H       wl_shell_surface.configure with that size
//   sigint              SIGINT to the client that owns the shell surface
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <stdarg.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Options, log, script ---------------------------------------------------------------------

struct SOptions {
  std::string socket, logPath, framesDir, scriptPath;
  int fullscreenWidth = 0, fullscreenHeight = 0;  // 0: set_fullscreen gets no configure
  bool shell = true, compositor = true;
  std::vector<int> savedFrames;  // window frames to save; empty: all
};

FILE* g_log = nullptr;

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(g_log, format, args);
  va_end(args);
  fputc('\n', g_log);
}

enum class EStep { waitFrame, key, enter, button, ping, configure, sigint };

struct SStep {
  EStep kind;
  int a = 0, b = 0;
  std::string text;  // the script line, for messages
};

bool parseScript(const std::string& path, std::vector<SStep>& steps, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the script '" + path + "'";
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    SStep s{EStep::sigint, 0, 0, line};
    bool ok = true;
    std::string what;
    if (verb == "wait") {
      s.kind = EStep::waitFrame;
      ok = static_cast<bool>(words >> what >> s.a) && what == "frame" && s.a >= 0;
    } else if (verb == "key") {
      s.kind = EStep::key;
      ok = static_cast<bool>(words >> s.a) && s.a >= 0;
    } else if (verb == "enter") {
      s.kind = EStep::enter;
    } else if (verb == "button") {
      s.kind = EStep::button;
      ok = static_cast<bool>(words >> s.a) && s.a >= 0;
    } else if (verb == "ping") {
      s.kind = EStep::ping;
      ok = static_cast<bool>(words >> s.a);
    } else if (verb == "configure") {
      s.kind = EStep::configure;
      ok = static_cast<bool>(words >> s.a >> s.b) && s.a >= 0 && s.b >= 0;
    } else if (verb != "sigint") {
      ok = false;
    }
    std::string extra;
    if (!ok || (words >> extra)) {
      error = path + ":" + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
    steps.push_back(s);
  }
  return true;
}

// ---- Compositor state ---------------------------------------------------------------------------

enum class ERole { none, window, cursor };

// A region as the client built it: rectangles added (+) and subtracted (-), in order.
struct SRegion {
  std::string text;
};

struct SSurface {
  wl_resource* resource = nullptr;
  ERole role = ERole::none;
  wl_resource* pendingBuffer = nullptr;
  bool attached = false;  // an attach (possibly of no buffer) is pending
  wl_listener bufferGone{};
  std::vector<wl_resource*> pendingFrames;
  bool opaqueSet = false;
  std::string pendingOpaque = "none", opaque = "none";
};

struct SState {
  SOptions options;
  wl_display* display = nullptr;
  std::vector<SStep> script;
  size_t next = 0;  // next script step
  int frames = 0;   // frames committed on the shell surface
  int cursorFrames = 0;
  SSurface* window = nullptr;           // surface of the newest shell surface
  wl_resource* shellSurface = nullptr;  // newest shell surface
  wl_resource* pointer = nullptr;       // newest pointer
  wl_resource* keyboard = nullptr;      // newest keyboard
  bool keyboardEntered = false;
  bool pointerEntered = false;
  bool stop = false;  // SIGTERM or SIGINT arrived
  int clients = 0;    // clients connected
};

SState g;

uint32_t nextSerial() { return wl_display_next_serial(g.display); }

uint32_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

const char* formatName(uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
      return "ARGB8888";
    case WL_SHM_FORMAT_XRGB8888:
      return "XRGB8888";
    default:
      return "other";
  }
}

// Writes the buffer as a PAM file (RGB_ALPHA, rows top to bottom); buffers without alpha get 255.
bool writeFrame(const std::string& path, wl_shm_buffer* shm) {
  const uint32_t format = wl_shm_buffer_get_format(shm);
  if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888) return false;
  const int32_t width = wl_shm_buffer_get_width(shm), height = wl_shm_buffer_get_height(shm);
  const int32_t stride = wl_shm_buffer_get_stride(shm);
  if (width <= 0 || height <= 0 || stride < width * 4) return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  wl_shm_buffer_begin_access(shm);
  const uint8_t* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      memcpy(&pixel, data + static_cast<size_t>(y) * stride + x * 4, 4);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
      out[3] = format == WL_SHM_FORMAT_ARGB8888 ? static_cast<uint8_t>(pixel >> 24) : 255;
    }
  }
  wl_shm_buffer_end_access(shm);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
  const bool ok = fwrite(rgba.data(), 1, rgba.size(), f) == rgba.size();
  return fclose(f) == 0 && ok;
}

std::string framePath(const char* kind, int number) {
  char name[64];
  snprintf(name, sizeof name, "/%s-%04d.pam", kind, number);
  return g.options.framesDir + name;
}

// A new resource with its implementation; null, with the client told, when memory ran out.
wl_resource* newResource(wl_client* client, const wl_interface* interface, int version, uint32_t id,
                         const void* implementation, void* data, wl_resource_destroy_func_t destroy) {
  wl_resource* r = wl_resource_create(client, interface, version, id);
  if (!r) {
    wl_client_post_no_memory(client);
    return nullptr;
  }
  wl_resource_set_implementation(r, implementation, data, destroy);
  return r;
}

// ---- wl_region ----------------------------------------------------------------------------------

void regionDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void regionEdit(wl_resource* r, char sign, int32_t x, int32_t y, int32_t w, int32_t h) {
  SRegion* region = static_cast<SRegion*>(wl_resource_get_user_data(r));
  char rect[80];
  snprintf(rect, sizeof rect, "%s%c%d,%d,%d,%d", region->text.empty() ? "" : " ", sign, x, y, w, h);
  region->text += rect;
}
void regionAdd(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) { regionEdit(r, '+', x, y, w, h); }
void regionSubtract(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
  regionEdit(r, '-', x, y, w, h);
}
const struct wl_region_interface kRegion = {regionDestroy, regionAdd, regionSubtract};
void regionFree(wl_resource* r) { delete static_cast<SRegion*>(wl_resource_get_user_data(r)); }

// ---- wl_surface ---------------------------------------------------------------------------------

SSurface* surfaceOf(wl_resource* r) { return static_cast<SSurface*>(wl_resource_get_user_data(r)); }

void forgetPendingBuffer(SSurface* s) {
  if (s->pendingBuffer) wl_list_remove(&s->bufferGone.link);
  s->pendingBuffer = nullptr;
}

void pendingBufferGone(wl_listener* listener, void*) {
  SSurface* s = wl_container_of(listener, s, bufferGone);
  wl_list_remove(&s->bufferGone.link);
  s->pendingBuffer = nullptr;
}

void surfaceDestroy(wl_client*, wl_resource* r) {
  logLine("surface.destroy %u", wl_resource_get_id(r));
  wl_resource_destroy(r);
}
void surfaceAttach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
  SSurface* s = surfaceOf(r);
  forgetPendingBuffer(s);
  s->attached = true;
  s->pendingBuffer = buffer;
  if (buffer) {
    s->bufferGone.notify = pendingBufferGone;
    wl_resource_add_destroy_listener(buffer, &s->bufferGone);
  }
}
void surfaceDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void surfaceFrame(wl_client* client, wl_resource* r, uint32_t id) {
  if (wl_resource* callback = newResource(client, &wl_callback_interface, 1, id, nullptr, nullptr, nullptr))
    surfaceOf(r)->pendingFrames.push_back(callback);
}
void surfaceSetOpaqueRegion(wl_client*, wl_resource* r, wl_resource* region) {
  SSurface* s = surfaceOf(r);
  s->opaqueSet = true;
  s->pendingOpaque = region ? static_cast<SRegion*>(wl_resource_get_user_data(region))->text : "none";
  if (s->pendingOpaque.empty()) s->pendingOpaque = "empty";
  logLine("surface.set_opaque_region %u %s", wl_resource_get_id(r), s->pendingOpaque.c_str());
}
void surfaceSetInputRegion(wl_client*, wl_resource*, wl_resource*) {}

void surfaceCommit(wl_client*, wl_resource* r) {
  SSurface* s = surfaceOf(r);
  if (s->opaqueSet) s->opaque = s->pendingOpaque;
  s->opaqueSet = false;
  wl_resource* buffer = s->attached ? s->pendingBuffer : nullptr;
  const bool attached = s->attached;
  forgetPendingBuffer(s);
  s->attached = false;

  const char* role = s->role == ERole::window ? "window" : s->role == ERole::cursor ? "cursor" : "surface";
  if (buffer) {
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (!shm) {
      logLine("commit %s %u buffer=not-shm", role, wl_resource_get_id(r));
    } else {
      const char* format = formatName(wl_shm_buffer_get_format(shm));
      const int w = wl_shm_buffer_get_width(shm), h = wl_shm_buffer_get_height(shm);
      if (s->role == ERole::window) {
        const int frame = g.frames++;
        const std::vector<int>& keep = g.options.savedFrames;
        const bool wanted = keep.empty() || std::find(keep.begin(), keep.end(), frame) != keep.end();
        const bool saved = wanted && !g.options.framesDir.empty() && writeFrame(framePath("frame", frame), shm);
        logLine("commit window frame=%d size=%dx%d format=%s opaque=%s%s", frame, w, h, format, s->opaque.c_str(),
                saved || g.options.framesDir.empty() ? "" : " (not saved)");
      } else if (s->role == ERole::cursor) {
        const int frame = g.cursorFrames++;
        if (!g.options.framesDir.empty()) writeFrame(framePath("cursor", frame), shm);
        logLine("commit cursor frame=%d size=%dx%d format=%s", frame, w, h, format);
      } else {
        logLine("commit surface %u size=%dx%d format=%s", wl_resource_get_id(r), w, h, format);
      }
    }
    // The pixels are copied: the client may reuse the buffer at once.
    wl_buffer_send_release(buffer);
  } else {
    logLine("commit %s %u%s", role, wl_resource_get_id(r), attached ? " buffer=none" : "");
  }
  // Frame callbacks fire at once: nothing is shown, so every commit is "presented".
  const uint32_t time = nowMs();
  for (wl_resource* callback : s->pendingFrames) {
    wl_callback_send_done(callback, time);
    wl_resource_destroy(callback);
  }
  s->pendingFrames.clear();
}

void surfaceSetBufferTransform(wl_client*, wl_resource*, int32_t) {}
void surfaceSetBufferScale(wl_client*, wl_resource*, int32_t) {}
void surfaceDamageBuffer(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void surfaceOffset(wl_client*, wl_resource*, int32_t, int32_t) {}

const struct wl_surface_interface kSurface = {
    surfaceDestroy,        surfaceAttach,  surfaceDamage,
    surfaceFrame,          surfaceSetOpaqueRegion, surfaceSetInputRegion,
    surfaceCommit,         surfaceSetBufferTransform, surfaceSetBufferScale,
    surfaceDamageBuffer,   surfaceOffset};

void surfaceFree(wl_resource* r) {
  SSurface* s = surfaceOf(r);
  forgetPendingBuffer(s);
  if (g.window == s) g.window = nullptr;
  // Pending callbacks stay client resources and go with the client.
  delete s;
}

// ---- wl_compositor ------------------------------------------------------------------------------

void compositorCreateSurface(wl_client* client, wl_resource* r, uint32_t id) {
  SSurface* s = new SSurface;
  s->resource = newResource(client, &wl_surface_interface, wl_resource_get_version(r), id, &kSurface, s, surfaceFree);
  if (!s->resource) {
    delete s;
    return;
  }
  logLine("compositor.create_surface %u", id);
}
void compositorCreateRegion(wl_client* client, wl_resource* r, uint32_t id) {
  SRegion* data = new SRegion;
  if (!newResource(client, &wl_region_interface, wl_resource_get_version(r), id, &kRegion, data, regionFree)) delete data;
}
const struct wl_compositor_interface kCompositor = {compositorCreateSurface, compositorCreateRegion};

void bindCompositor(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* r = newResource(client, &wl_compositor_interface, static_cast<int>(version), id, &kCompositor, nullptr, nullptr);
  if (!r) return;
  logLine("bind wl_compositor %u", version);
}

// ---- wl_shell and wl_shell_surface --------------------------------------------------------------

void shellSurfacePong(wl_client*, wl_resource*, uint32_t serial) { logLine("shell_surface.pong serial=%u", serial); }
void shellSurfaceMove(wl_client*, wl_resource*, wl_resource* seat, uint32_t serial) {
  logLine("shell_surface.move seat=%u serial=%u", seat ? wl_resource_get_id(seat) : 0u, serial);
}
void shellSurfaceResize(wl_client*, wl_resource*, wl_resource*, uint32_t serial, uint32_t edges) {
  logLine("shell_surface.resize serial=%u edges=%u", serial, edges);
}
void shellSurfaceSetToplevel(wl_client*, wl_resource*) { logLine("shell_surface.set_toplevel"); }
void shellSurfaceSetTransient(wl_client*, wl_resource*, wl_resource*, int32_t x, int32_t y, uint32_t flags) {
  logLine("shell_surface.set_transient %d,%d flags=%u", x, y, flags);
}
void shellSurfaceSetFullscreen(wl_client*, wl_resource* r, uint32_t method, uint32_t framerate, wl_resource* output) {
  logLine("shell_surface.set_fullscreen method=%u framerate=%u output=%s", method, framerate, output ? "set" : "none");
  if (g.options.fullscreenWidth > 0) {
    wl_shell_surface_send_configure(r, WL_SHELL_SURFACE_RESIZE_NONE, g.options.fullscreenWidth,
                                    g.options.fullscreenHeight);
    logLine("send configure %dx%d", g.options.fullscreenWidth, g.options.fullscreenHeight);
  }
}
void shellSurfaceSetPopup(wl_client*, wl_resource*, wl_resource*, uint32_t serial, wl_resource*, int32_t x, int32_t y,
                          uint32_t flags) {
  logLine("shell_surface.set_popup serial=%u %d,%d flags=%u", serial, x, y, flags);
}
void shellSurfaceSetMaximized(wl_client*, wl_resource*, wl_resource*) { logLine("shell_surface.set_maximized"); }
void shellSurfaceSetTitle(wl_client*, wl_resource*, const char* title) {
  logLine("shell_surface.set_title \"%s\"", title ? title : "");
}
void shellSurfaceSetClass(wl_client*, wl_resource*, const char* name) {
  logLine("shell_surface.set_class \"%s\"", name ? name : "");
}
const struct wl_shell_surface_interface kShellSurface = {
    shellSurfacePong,        shellSurfaceMove,        shellSurfaceResize,      shellSurfaceSetToplevel,
    shellSurfaceSetTransient, shellSurfaceSetFullscreen, shellSurfaceSetPopup, shellSurfaceSetMaximized,
    shellSurfaceSetTitle,    shellSurfaceSetClass};

void shellSurfaceFree(wl_resource* r) {
  if (g.shellSurface == r) {
    g.shellSurface = nullptr;
    g.pointerEntered = g.keyboardEntered = false;
  }
}

void shellGetShellSurface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface) {
  SSurface* s = surfaceOf(surface);
  if (s->role != ERole::none) {
    wl_resource_post_error(r, WL_SHELL_ERROR_ROLE, "the surface already has a role");
    return;
  }
  wl_resource* shellSurface = newResource(client, &wl_shell_surface_interface, 1, id, &kShellSurface, s, shellSurfaceFree);
  if (!shellSurface) return;
  s->role = ERole::window;
  g.window = s;
  g.shellSurface = shellSurface;
  logLine("shell.get_shell_surface surface=%u", wl_resource_get_id(surface));
}
const struct wl_shell_interface kShell = {shellGetShellSurface};

void bindShell(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* r = newResource(client, &wl_shell_interface, static_cast<int>(version), id, &kShell, nullptr, nullptr);
  if (!r) return;
  logLine("bind wl_shell %u", version);
}

// ---- wl_seat, wl_pointer, wl_keyboard -----------------------------------------------------------

void pointerSetCursor(wl_client*, wl_resource*, uint32_t serial, wl_resource* surface, int32_t x, int32_t y) {
  if (surface) {
    SSurface* s = surfaceOf(surface);
    if (s->role == ERole::window) {
      logLine("pointer.set_cursor refused: the surface is a window");
      return;
    }
    s->role = ERole::cursor;
    logLine("pointer.set_cursor serial=%u surface=%u hotspot=%d,%d", serial, wl_resource_get_id(surface), x, y);
  } else {
    logLine("pointer.set_cursor serial=%u surface=none hotspot=%d,%d", serial, x, y);
  }
}
void deviceRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_pointer_interface kPointer = {pointerSetCursor, deviceRelease};
const struct wl_keyboard_interface kKeyboard = {deviceRelease};
const struct wl_touch_interface kTouch = {deviceRelease};

void pointerFree(wl_resource* r) {
  if (g.pointer == r) g.pointer = nullptr;
}
void keyboardFree(wl_resource* r) {
  if (g.keyboard == r) g.keyboard = nullptr;
}

void seatGetPointer(wl_client* client, wl_resource* r, uint32_t id) {
  wl_resource* p = newResource(client, &wl_pointer_interface, wl_resource_get_version(r), id, &kPointer, nullptr, pointerFree);
  if (!p) return;
  g.pointer = p;
  g.pointerEntered = false;
  logLine("seat.get_pointer");
}
void seatGetKeyboard(wl_client* client, wl_resource* r, uint32_t id) {
  wl_resource* k = newResource(client, &wl_keyboard_interface, wl_resource_get_version(r), id, &kKeyboard, nullptr, keyboardFree);
  if (!k) return;
  g.keyboard = k;
  g.keyboardEntered = false;
  logLine("seat.get_keyboard");
}
void seatGetTouch(wl_client* client, wl_resource* r, uint32_t id) {
  newResource(client, &wl_touch_interface, wl_resource_get_version(r), id, &kTouch, nullptr, nullptr);
}
void seatRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_seat_interface kSeat = {seatGetPointer, seatGetKeyboard, seatGetTouch, seatRelease};

void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* r = newResource(client, &wl_seat_interface, static_cast<int>(version), id, &kSeat, nullptr, nullptr);
  if (!r) return;
  wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
  logLine("bind wl_seat %u", version);
}

// ---- Connections --------------------------------------------------------------------------------
//
// libwayland-server drops a client as soon as its socket reports a hang-up, even when requests
// are still unread; a client that commits its last frame and exits at once would lose it. So
// clients connect to a socket of ours, and each connection is relayed (bytes and descriptors) to
// a socket pair whose other end the display serves; that end hangs up only once the display has
// read everything the client sent.

struct SRelay {
  int client = -1;   // accepted connection
  int ours = -1;     // our end of the pair
  int display = -1;  // the display's end
  pid_t pid = 0;
};

std::mutex g_relayLock;
std::map<int, pid_t> g_clientPids;  // display end -> client process

// Copies one chunk with its descriptors; false at the end of the stream or on an error.
bool relayChunk(int from, int to) {
  char bytes[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
  iovec io{bytes, sizeof bytes};
  msghdr in{};
  in.msg_iov = &io;
  in.msg_iovlen = 1;
  in.msg_control = control;
  in.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(from, &in, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&in); c; c = CMSG_NXTHDR(&in, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int fd;
      memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  bool ok = true;
  size_t sent = 0;
  while (ok && sent < static_cast<size_t>(got)) {
    iovec outIo{bytes + sent, static_cast<size_t>(got) - sent};
    msghdr out{};
    out.msg_iov = &outIo;
    out.msg_iovlen = 1;
    alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * 28)];
    if (sent == 0 && !fds.empty()) {
      out.msg_control = outControl;
      out.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* c = CMSG_FIRSTHDR(&out);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t put = sendmsg(to, &out, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) ok = false;
    else sent += static_cast<size_t>(put);
  }
  for (int fd : fds) close(fd);
  return ok;
}

// Client to display; at the client's end, waits until the display has read everything (at most
// ten seconds), then hangs up the display's end.
void relayToDisplay(SRelay r) {
  while (relayChunk(r.client, r.ours)) {
  }
  for (int i = 0; i < 10000; ++i) {
    int pending = 0;
    if (ioctl(r.display, FIONREAD, &pending) != 0 || pending == 0) break;
    usleep(1000);
  }
  shutdown(r.ours, SHUT_RDWR);
  shutdown(r.client, SHUT_RDWR);
}

// Display to client, until either side ends.
void relayToClient(SRelay r) {
  while (relayChunk(r.ours, r.client)) {
  }
  shutdown(r.client, SHUT_RDWR);
}

int g_listener = -1;
std::string g_socketPath;

int onConnection(int, uint32_t, void*) {
  SRelay r;
  r.client = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (r.client < 0) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    close(r.client);
    return 0;
  }
  r.display = pair[0];
  r.ours = pair[1];
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(r.client, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) r.pid = cred.pid;
  if (!wl_client_create(g.display, r.display)) {
    close(r.client);
    close(r.display);
    close(r.ours);
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g_relayLock);
    g_clientPids[r.display] = r.pid;
  }
  // The relays end with their connection; the process ends with the last client served.
  std::thread(relayToDisplay, r).detach();
  std::thread(relayToClient, r).detach();
  return 0;
}

pid_t clientPid(wl_client* client) {
  std::lock_guard<std::mutex> hold(g_relayLock);
  auto it = g_clientPids.find(wl_client_get_fd(client));
  return it == g_clientPids.end() ? 0 : it->second;
}

bool listenOn(const std::string& name) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) {
    errno = ENOENT;
    return false;
  }
  g_socketPath = std::string(runtime) + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (g_socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
  g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return g_listener >= 0 && bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         listen(g_listener, 16) == 0;
}

// ---- Script -------------------------------------------------------------------------------------

// Runs script steps until one has to wait. A step waits while what it acts on does not exist.
void runScript() {
  while (g.next < g.script.size()) {
    const SStep& s = g.script[g.next];
    const bool haveWindow = g.window && g.shellSurface;
    switch (s.kind) {
      case EStep::waitFrame:
        if (g.frames < s.a) return;
        break;
      case EStep::key: {
        if (!g.keyboard || !haveWindow) return;
        if (!g.keyboardEntered) {
          wl_array keys;
          wl_array_init(&keys);
          wl_keyboard_send_enter(g.keyboard, nextSerial(), g.window->resource, &keys);
          wl_array_release(&keys);
          g.keyboardEntered = true;
        }
        const uint32_t pressed = nextSerial();
        wl_keyboard_send_key(g.keyboard, pressed, nowMs(), static_cast<uint32_t>(s.a), WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_keyboard_send_key(g.keyboard, nextSerial(), nowMs(), static_cast<uint32_t>(s.a),
                             WL_KEYBOARD_KEY_STATE_RELEASED);
        logLine("send key %d serial=%u", s.a, pressed);
        break;
      }
      case EStep::enter: {
        if (!g.pointer || !haveWindow) return;
        const uint32_t serial = nextSerial();
        wl_pointer_send_enter(g.pointer, serial, g.window->resource, wl_fixed_from_int(10), wl_fixed_from_int(10));
        g.pointerEntered = true;
        logLine("send pointer.enter serial=%u", serial);
        break;
      }
      case EStep::button: {
        if (!g.pointer || !haveWindow || !g.pointerEntered) return;
        const uint32_t serial = nextSerial();
        wl_pointer_send_button(g.pointer, serial, nowMs(), static_cast<uint32_t>(s.a), WL_POINTER_BUTTON_STATE_PRESSED);
        wl_pointer_send_button(g.pointer, nextSerial(), nowMs(), static_cast<uint32_t>(s.a),
                               WL_POINTER_BUTTON_STATE_RELEASED);
        logLine("send pointer.button %d serial=%u", s.a, serial);
        break;
      }
      case EStep::ping:
        if (!haveWindow) return;
        wl_shell_surface_send_ping(g.shellSurface, static_cast<uint32_t>(s.a));
        logLine("send ping serial=%u", static_cast<uint32_t>(s.a));
        break;
      case EStep::configure:
        if (!haveWindow) return;
        wl_shell_surface_send_configure(g.shellSurface, WL_SHELL_SURFACE_RESIZE_NONE, s.a, s.b);
        logLine("send configure %dx%d", s.a, s.b);
        break;
      case EStep::sigint: {
        if (!haveWindow) return;
        const pid_t pid = clientPid(wl_resource_get_client(g.shellSurface));
        const bool sent = pid > 0 && kill(pid, SIGINT) == 0;
        logLine("send SIGINT%s", sent ? "" : " failed");
        break;
      }
    }
    ++g.next;
  }
}

void clientDestroyed(wl_listener* listener, void*) {
  --g.clients;
  delete listener;
}

void clientCreated(wl_listener*, void* data) {
  ++g.clients;
  wl_listener* gone = new wl_listener{};
  gone->notify = clientDestroyed;
  wl_client_add_destroy_listener(static_cast<wl_client*>(data), gone);
}

int onStopSignal(int, void*) {
  g.stop = true;
  return 0;
}

bool parseSize(const char* text, int& w, int& h) {
  char x = 0;
  char end = 0;
  return sscanf(text, "%d%c%d%c", &w, &x, &h, &end) == 3 && x == 'x' && w > 0 && h > 0;
}

int usage(const char* message) {
  fprintf(stderr, "wl_shell_compositor: %s\n", message);
  fprintf(stderr,
          "usage: wl_shell_compositor --socket NAME --log FILE [--frames DIR] [--script FILE]\n"
          "                           [--fullscreen-size WxH] [--no-shell] [--no-compositor]\n"
          "                           [--save-frames N,M,...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SOptions& o = g.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--socket" && hasValue) {
      o.socket = argv[++i];
    } else if (arg == "--log" && hasValue) {
      o.logPath = argv[++i];
    } else if (arg == "--frames" && hasValue) {
      o.framesDir = argv[++i];
    } else if (arg == "--script" && hasValue) {
      o.scriptPath = argv[++i];
    } else if (arg == "--fullscreen-size" && hasValue) {
      if (!parseSize(argv[++i], o.fullscreenWidth, o.fullscreenHeight)) return usage("bad --fullscreen-size");
    } else if (arg == "--no-shell") {
      o.shell = false;
    } else if (arg == "--no-compositor") {
      o.compositor = false;
    } else if (arg == "--save-frames" && hasValue) {
      std::istringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) {
        char* end = nullptr;
        const long v = strtol(n.c_str(), &end, 10);
        if (n.empty() || *end || v < 0 || v > 1000000) return usage("bad --save-frames");
        o.savedFrames.push_back(static_cast<int>(v));
      }
    } else {
      return usage(("unknown or incomplete option " + arg).c_str());
    }
  }
  if (o.socket.empty() || o.logPath.empty()) return usage("--socket and --log are required");
  std::string error;
  if (!o.scriptPath.empty() && !parseScript(o.scriptPath, g.script, error)) return usage(error.c_str());
  g_log = fopen(o.logPath.c_str(), "w");
  if (!g_log) {
    fprintf(stderr, "wl_shell_compositor: cannot write the log '%s': %s\n", o.logPath.c_str(), strerror(errno));
    return 1;
  }
  setvbuf(g_log, nullptr, _IOLBF, 0);

  g.display = wl_display_create();
  if (!g.display || !listenOn(o.socket)) {
    fprintf(stderr, "wl_shell_compositor: cannot make the socket '%s' in XDG_RUNTIME_DIR: %s\n", o.socket.c_str(),
            strerror(errno));
    return 1;
  }
  if ((o.compositor && !wl_global_create(g.display, &wl_compositor_interface, 1, nullptr, bindCompositor)) ||
      (o.shell && !wl_global_create(g.display, &wl_shell_interface, 1, nullptr, bindShell)) ||
      !wl_global_create(g.display, &wl_seat_interface, 1, nullptr, bindSeat) || wl_display_init_shm(g.display) != 0) {
    fprintf(stderr, "wl_shell_compositor: cannot create the globals\n");
    return 1;
  }
  wl_event_loop* loop = wl_display_get_event_loop(g.display);
  wl_event_source* connections = wl_event_loop_add_fd(loop, g_listener, WL_EVENT_READABLE, onConnection, nullptr);
  wl_event_source* term = wl_event_loop_add_signal(loop, SIGTERM, onStopSignal, nullptr);
  wl_event_source* intr = wl_event_loop_add_signal(loop, SIGINT, onStopSignal, nullptr);
  signal(SIGPIPE, SIG_IGN);

  printf("ready\n");
  fflush(stdout);
  // wl_display_run, with the script given its turn before every flush.
  // After a stop signal the loop goes on until the clients have gone (at most ten seconds), so
  // whatever they sent before they ended is in the log.
  wl_listener created{};
  created.notify = clientCreated;
  wl_display_add_client_created_listener(g.display, &created);
  uint32_t stopAt = 0;
  while (!g.stop || (g.clients > 0 && nowMs() - stopAt < 10000)) {
    runScript();
    wl_display_flush_clients(g.display);
    if (wl_event_loop_dispatch(loop, g.stop ? 100 : -1) < 0 && errno != EINTR) break;
    if (g.stop && stopAt == 0) stopAt = nowMs() | 1;
  }
  wl_event_source_remove(connections);
  close(g_listener);
  unlink(g_socketPath.c_str());
  wl_event_source_remove(term);
  wl_event_source_remove(intr);
  wl_display_destroy_clients(g.display);
  wl_display_destroy(g.display);
  logLine("end");
  fclose(g_log);
  return 0;
}
