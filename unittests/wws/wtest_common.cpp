// Window helper of the Wayland test programs (see wtest_common.h).
#include "wtest_common.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// EGL set-up failures abort through the standard assertion report, in every build type.
#undef NDEBUG
#include <assert.h>

// Opens a Wayland window with an EGL context and runs its events and frames. wtest_create_app
// comes first and connects, binds the globals and makes the surfaces; init_egl then adds the
// context and EGL window, and wtest_set_fullscreen gives the window its role. After that the
// caller alternates event dispatch with wtest_redraw, which calls the program's own draw_scene.
// Listener callbacks receive the wtest_app as their data and change it between frames, while
// running tells the caller when to stop. Tear-down goes wtest_fini_egl, then wtest_destroy_app.
#define WTEST_SOURCE "unittests/wws/wtest_common"
// Takes the message text separately, so a failed function lookup is reported under the EGL
// function's name rather than a local variable's.
#define WTEST_ASSERT_AS(expr, text) ((expr) ? (void)0 : __assert_fail(text, WTEST_SOURCE, __LINE__, __func__))
#define WTEST_ASSERT(expr) WTEST_ASSERT_AS(expr, #expr)

// Written from a signal handler as well as from normal code, hence the volatile sig_atomic_t.
volatile sig_atomic_t running = 1;
// Counts finished frames and is passed to draw_scene as the animation step.
int frame_count = 0;

namespace {

const int kCursorSize = 32;
// This and the key codes below are Linux input event codes, compared as they arrive; that is why
// the keymap is not needed.
const uint32_t kLeftButton = 272;
const uint32_t kKeyEscape = 1;
const uint32_t kKeyF11 = 87;

// ---- Shell surface ------------------------------------------------------------------------------

void wtest_shell_surface_ping(void*, struct wl_shell_surface* shell_surface, uint32_t serial) {
  // The serial must be returned as received; a compositor may treat a client that does not answer
  // as hung.
  wl_shell_surface_pong(shell_surface, serial);
}

// Takes the new size from the compositor, or from wtest_set_fullscreen when it restores the
// window.
void wtest_shell_surface_configure(void* data, struct wl_shell_surface*, uint32_t, int32_t width, int32_t height) {
  wtest_app* app = static_cast<wtest_app*>(data);
  // A zero side would give an empty window, so the current size is kept.
  if (width == 0 || height == 0) return;
  // There is no EGL window before init_egl; the size is then just recorded.
  if (app->egl_window) wl_egl_window_resize(app->egl_window, width, height, 0, 0);
  app->width = width;
  app->height = height;
  // A fullscreen size is not remembered here, so window_width and window_height still hold the
  // size to return to.
  if (!app->fullscreen) {
    app->window_width = width;
    app->window_height = height;
  }
}

// Does nothing but must exist: libwayland aborts when an event arrives whose listener entry is
// null. The other empty handlers here serve the same purpose.
void wtest_shell_surface_popup_done(void*, struct wl_shell_surface*) {}

const struct wl_shell_surface_listener kShellSurfaceListener = {
    wtest_shell_surface_ping, wtest_shell_surface_configure, wtest_shell_surface_popup_done};

// ---- Pointer and keyboard -----------------------------------------------------------------------

void wtest_pointer_enter(void* data, struct wl_pointer* pointer, uint32_t serial, struct wl_surface*, wl_fixed_t,
                         wl_fixed_t) {
  wtest_app* app = static_cast<wtest_app*>(data);
  if (app->fullscreen) {
    // A null surface hides the pointer while it is over the fullscreen window.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    return;
  }
  // Without a loaded theme or a left_ptr image, the pointer keeps whatever image it has.
  if (!app->cursor || app->cursor->image_count == 0) return;
  struct wl_cursor_image* image = app->cursor->images[0];
  struct wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!buffer) return;
  // The serial of this enter event proves that the pointer is over our surface; the hotspot is the
  // image point that marks the position.
  wl_pointer_set_cursor(pointer, serial, app->cursor_surface, static_cast<int32_t>(image->hotspot_x),
                        static_cast<int32_t>(image->hotspot_y));
  wl_surface_attach(app->cursor_surface, buffer, 0, 0);
  wl_surface_damage(app->cursor_surface, 0, 0, static_cast<int32_t>(image->width),
                    static_cast<int32_t>(image->height));
  // Attach and damage are pending state and show nothing until this commit.
  wl_surface_commit(app->cursor_surface);
}

void wtest_pointer_leave(void*, struct wl_pointer*, uint32_t, struct wl_surface*) {}
void wtest_pointer_motion(void*, struct wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void wtest_pointer_axis(void*, struct wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

void wtest_pointer_button(void* data, struct wl_pointer*, uint32_t serial, uint32_t, uint32_t button,
                          uint32_t state) {
  wtest_app* app = static_cast<wtest_app*>(data);
  // Dragging with the left button moves the window. The compositor does the moving and needs the
  // serial of the press to accept the request.
  if (button == kLeftButton && state == WL_POINTER_BUTTON_STATE_PRESSED)
    wl_shell_surface_move(app->shell_surface, app->seat, serial);
}

void wtest_keyboard_keymap(void*, struct wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
  // The keymap is not used; its descriptor is ours to close.
  if (fd >= 0) close(fd);
}
void wtest_keyboard_enter(void*, struct wl_keyboard*, uint32_t, struct wl_surface*, struct wl_array*) {}
void wtest_keyboard_leave(void*, struct wl_keyboard*, uint32_t, struct wl_surface*) {}
void wtest_keyboard_modifiers(void*, struct wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void wtest_keyboard_repeat_info(void*, struct wl_keyboard*, int32_t, int32_t) {}

void wtest_keyboard_key(void* data, struct wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  wtest_app* app = static_cast<wtest_app*>(data);
  // Releases are ignored, or one F11 stroke would toggle fullscreen twice.
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  if (key == kKeyF11)
    wtest_set_fullscreen(app, !app->fullscreen);
  else if (key == kKeyEscape)
    running = 0;
}

// The pointer and keyboard listeners grow with the protocol; the fields are set by name so
// that events of later versions (never sent at version 1) stay null whatever the library.
const struct wl_pointer_listener* pointerListener() {
  // Static because libwayland keeps the pointer rather than a copy, so the listener must outlive
  // the proxy. Static storage also starts as zeros, which leaves unset entries null.
  static struct wl_pointer_listener s_listener;
  s_listener.enter = wtest_pointer_enter;
  s_listener.leave = wtest_pointer_leave;
  s_listener.motion = wtest_pointer_motion;
  s_listener.button = wtest_pointer_button;
  s_listener.axis = wtest_pointer_axis;
  return &s_listener;
}

const struct wl_keyboard_listener* keyboardListener() {
  // Static for the same reasons as the pointer listener.
  static struct wl_keyboard_listener s_listener;
  s_listener.keymap = wtest_keyboard_keymap;
  s_listener.enter = wtest_keyboard_enter;
  s_listener.leave = wtest_keyboard_leave;
  s_listener.key = wtest_keyboard_key;
  s_listener.modifiers = wtest_keyboard_modifiers;
  s_listener.repeat_info = wtest_keyboard_repeat_info;
  return &s_listener;
}

// ---- Seat and registry --------------------------------------------------------------------------

void wtest_seat_capabilities(void* data, struct wl_seat* seat, uint32_t caps) {
  wtest_app* app = static_cast<wtest_app*>(data);
  // The null test keeps a repeated event from creating a second pointer object.
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !app->pointer) {
    app->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(app->pointer, pointerListener(), app);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && app->pointer) {
    wl_pointer_destroy(app->pointer);
    // Cleared so that a mouse plugged in again gets a new object.
    app->pointer = nullptr;
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !app->keyboard) {
    app->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(app->keyboard, keyboardListener(), app);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && app->keyboard) {
    wl_keyboard_destroy(app->keyboard);
    app->keyboard = nullptr;
  }
}

void wtest_seat_name(void*, struct wl_seat*, const char*) {}

const struct wl_seat_listener kSeatListener = {wtest_seat_capabilities, wtest_seat_name};

// Runs once per announced global during the dispatch in wtest_create_app and binds the four
// interfaces used here, all at version 1; others are ignored.
void wtest_registry_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t) {
  wtest_app* app = static_cast<wtest_app*>(data);
  if (strcmp(interface, "wl_compositor") == 0) {
    app->compositor =
        static_cast<struct wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (strcmp(interface, "wl_shell") == 0) {
    app->shell = static_cast<struct wl_shell*>(wl_registry_bind(registry, name, &wl_shell_interface, 1));
  } else if (strcmp(interface, "wl_seat") == 0) {
    app->seat = static_cast<struct wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    // The listener must be in place before the next dispatch, or the capabilities event that
    // follows the bind would be lost.
    wl_seat_add_listener(app->seat, &kSeatListener, app);
  } else if (strcmp(interface, "wl_shm") == 0) {
    app->shm = static_cast<struct wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    // Cursor images live in shared memory, so the theme can be loaded only once wl_shm is bound.
    // The null name selects the default theme.
    app->cursor_theme = wl_cursor_theme_load(nullptr, kCursorSize, app->shm);
    if (app->cursor_theme) app->cursor = wl_cursor_theme_get_cursor(app->cursor_theme, "left_ptr");
  }
}

void wtest_registry_global_remove(void*, struct wl_registry*, uint32_t) {}

const struct wl_registry_listener kRegistryListener = {wtest_registry_global, wtest_registry_global_remove};

// ---- EGL ----------------------------------------------------------------------------------------

bool clientHasExtension(const char* name) {
  // Without a display this query returns the client extensions, or null where EGL has none;
  // wtest_has_extension turns that null into false.
  return wtest_has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

// Tries the KHR platform entry point, then the EXT one, then plain eglGetDisplay, where EGL must
// work out by itself that the pointer is a Wayland display.
EGLDisplay get_egl_display(wtest_app* app) {
  if (clientHasExtension("EGL_KHR_platform_wayland")) {
    PFNEGLGETPLATFORMDISPLAYPROC get =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(eglGetProcAddress("eglGetPlatformDisplay"));
    WTEST_ASSERT_AS(get, "eglGetPlatformDisplay");
    return get(EGL_PLATFORM_WAYLAND_KHR, app->display, nullptr);
  }
  if (clientHasExtension("EGL_EXT_platform_wayland")) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC get =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    WTEST_ASSERT_AS(get, "eglGetPlatformDisplayEXT");
    return get(EGL_PLATFORM_WAYLAND_EXT, app->display, nullptr);
  }
  return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(app->display));
}

// Tests the extensions in the same order as get_egl_display, so the display and the surface come
// from the same family of calls.
EGLSurface get_egl_window_surface(wtest_app* app) {
  if (clientHasExtension("EGL_KHR_platform_wayland")) {
    PFNEGLCREATEPLATFORMWINDOWSURFACEPROC create = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurface"));
    WTEST_ASSERT_AS(create, "eglCreatePlatformWindowSurface");
    return create(app->egl.dpy, app->egl.config, app->egl_window, nullptr);
  }
  if (clientHasExtension("EGL_EXT_platform_wayland")) {
    PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC create = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    WTEST_ASSERT_AS(create, "eglCreatePlatformWindowSurfaceEXT");
    return create(app->egl.dpy, app->egl.config, app->egl_window, nullptr);
  }
  return eglCreateWindowSurface(app->egl.dpy, app->egl.config, reinterpret_cast<EGLNativeWindowType>(app->egl_window),
                                nullptr);
}

}  // namespace

// ---- Public interface ---------------------------------------------------------------------------

bool wtest_has_extension(const char* list, const char* name) {
  // A null list is tested first, so even an empty name is not found in it.
  if (!list) return false;
  if (!name || !*name) return true;
  const size_t length = strlen(name);
  for (const char* word = list;;) {
    const char* end = strchr(word, ' ');
    const size_t wordLength = end ? static_cast<size_t>(end - word) : strlen(word);
    // Whole words must match: EGL_KHR_image is not found in a list that has only
    // EGL_KHR_image_base. The length test also skips the empty words made by double spaces.
    if (wordLength == length && strncmp(word, name, length) == 0) return true;
    if (!end) return false;
    word = end + 1;
  }
}

struct wtest_app* wtest_create_app(int frames, bool fullscreen, int width, int height, bool opaque) {
  // Zeroed memory matters: the null tests on egl_window, pointer, keyboard and the globals rely on
  // it, and width and height start at 0.
  wtest_app* app = static_cast<wtest_app*>(calloc(1, sizeof(wtest_app)));
  if (!app) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  app->frames_left = frames;
  app->fullscreen = fullscreen;
  app->window_width = width;
  app->window_height = height;
  app->opaque = opaque;

  app->display = wl_display_connect(nullptr);
  if (!app->display) {
    fprintf(stderr, "Failed to connect to Wayland display\n");
    exit(1);
  }
  app->registry = wl_display_get_registry(app->display);
  wl_registry_add_listener(app->registry, &kRegistryListener, app);
  // Waits for the registry's first events, so the listener has to be added before this call.
  wl_display_dispatch(app->display);

  // Both globals are needed for the window. One dispatch normally brings every global; a round
  // trip makes sure before the compositor is called incomplete.
  if (!app->compositor || !app->shell) wl_display_roundtrip(app->display);
  if (!app->compositor || !app->shell) {
    fprintf(stderr, "Error: the Wayland compositor offers no %s\n",
            !app->compositor && !app->shell ? "wl_compositor and no wl_shell"
            : !app->compositor              ? "wl_compositor"
                                            : "wl_shell");
    exit(1);
  }

  app->surface = wl_compositor_create_surface(app->compositor);
  app->shell_surface = wl_shell_get_shell_surface(app->shell, app->surface);
  wl_shell_surface_add_listener(app->shell_surface, &kShellSurfaceListener, app);
  wl_shell_surface_set_title(app->shell_surface, "Moxcore Wayland Test");
  // The cursor has a surface of its own, which wtest_pointer_enter fills with the image.
  app->cursor_surface = wl_compositor_create_surface(app->compositor);
  return app;
}

void init_egl(struct wtest_app* app, const EGLint* context_attributes, const EGLint* config_attributes,
              int swap_interval) {
  // The steps depend on one another: the display gives the config, the config gives the context
  // and the surface, and making them current comes last. A failed assertion ends the process.
  app->egl.dpy = get_egl_display(app);
  WTEST_ASSERT(app->egl.dpy);
  EGLint major = 0, minor = 0, n = 0;
  EGLBoolean ret = eglInitialize(app->egl.dpy, &major, &minor);
  WTEST_ASSERT(ret);
  // eglCreateContext makes a context for the API bound at that moment, so this must come before
  // it.
  ret = eglBindAPI(EGL_OPENGL_ES_API);
  WTEST_ASSERT(ret);
  ret = eglChooseConfig(app->egl.dpy, config_attributes, &app->egl.config, 1, &n);
  // EGL can succeed and still match nothing, so the count is tested as well.
  WTEST_ASSERT(ret && n == 1);
  app->egl.ctx = eglCreateContext(app->egl.dpy, app->egl.config, EGL_NO_CONTEXT, context_attributes);
  WTEST_ASSERT(app->egl.ctx);

  app->egl_window = wl_egl_window_create(app->surface, app->window_width, app->window_height);
  app->egl.surface = get_egl_window_surface(app);
  ret = eglMakeCurrent(app->egl.dpy, app->egl.surface, app->egl.surface, app->egl.ctx);
  WTEST_ASSERT(ret);
  // Applies to the surface of the current context, hence after eglMakeCurrent.
  eglSwapInterval(app->egl.dpy, swap_interval);
}

void wtest_set_fullscreen(struct wtest_app* app, bool on) {
  // Set before the calls below, because the configure handler reads it to decide whether a size is
  // worth remembering.
  app->fullscreen = on;
  if (on) {
    wl_shell_surface_set_fullscreen(app->shell_surface, WL_SHELL_SURFACE_FULLSCREEN_METHOD_DEFAULT, 0, nullptr);
  } else {
    wl_shell_surface_set_toplevel(app->shell_surface);
    // Called directly to restore the windowed size at once, without waiting for a compositor
    // event. On the first windowed call this also gives app->width and app->height their first
    // values.
    wtest_shell_surface_configure(app, app->shell_surface, 0, app->window_width, app->window_height);
  }
}

void wtest_redraw(struct wtest_app* app) {
  // Set again for each frame, so a size from a configure event takes effect at the next redraw.
  glViewport(0, 0, app->width, app->height);
  draw_scene(frame_count, false, false);
  // Tells the compositor that nothing behind the window shows through, so it can skip drawing it.
  // A fullscreen window is declared opaque even when transparency was asked for.
  if (app->opaque || app->fullscreen) {
    struct wl_region* region = wl_compositor_create_region(app->compositor);
    wl_region_add(region, 0, 0, app->width, app->height);
    wl_surface_set_opaque_region(app->surface, region);
    // The compositor has copied the region by then, so it can go at once.
    wl_region_destroy(region);
  } else {
    wl_surface_set_opaque_region(app->surface, nullptr);
  }
  // The swap commits the surface, which is what makes the opaque region set above take effect.
  eglSwapBuffers(app->egl.dpy, app->egl.surface);
  ++frame_count;
  // A count of 3 reaches 0 after the third frame and stops the run. A count of 0 becomes -1 and
  // does not stop it, so the default runs until Escape or a signal.
  if (--app->frames_left == 0) running = 0;
}

void wtest_fini_egl(struct wtest_app* app) {
  // Released first, because EGL puts off destroying a surface that is still current.
  eglMakeCurrent(app->egl.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(app->egl.dpy, app->egl.surface);
  eglTerminate(app->egl.dpy);
  eglReleaseThread();
}

void wtest_destroy_app(struct wtest_app* app) {
  // Comes after wtest_fini_egl, since the EGL surface was built on this window.
  if (app->egl_window) wl_egl_window_destroy(app->egl_window);
  // The role object goes before the surface it belongs to.
  wl_shell_surface_destroy(app->shell_surface);
  wl_surface_destroy(app->surface);
  wl_surface_destroy(app->cursor_surface);
  if (app->cursor_theme) wl_cursor_theme_destroy(app->cursor_theme);
  if (app->shell) wl_shell_destroy(app->shell);
  if (app->compositor) wl_compositor_destroy(app->compositor);
  wl_registry_destroy(app->registry);
  // Sends the destroy requests still in the buffer before the connection closes.
  wl_display_flush(app->display);
  wl_display_disconnect(app->display);
}
