// Window helper of the Wayland test programs: one top-level wl_shell window with pointer and
// keyboard input, its EGL display, context and window surface, and one frame at a time.
#pragma once

#include <EGL/egl.h>
#include <signal.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <wayland-egl.h>

struct wtest_egl {
  EGLDisplay dpy;
  EGLContext ctx;
  EGLSurface surface;
  EGLConfig config;
};

// One per program, zero-filled at creation and never freed.
struct wtest_app {
  struct wl_display* display;
  struct wl_registry* registry;
  struct wl_compositor* compositor;
  struct wl_shell* shell;
  struct wl_seat* seat;
  struct wl_shm* shm;
  struct wl_pointer* pointer;
  struct wl_keyboard* keyboard;
  struct wl_cursor_theme* cursor_theme;
  struct wl_cursor* cursor;
  struct wl_surface* cursor_surface;
  struct wtest_egl egl;
  int width, height;                // drawing size; 0 until a configure or leaving fullscreen
  int window_width, window_height;  // size when not fullscreen
  struct wl_egl_window* egl_window;
  struct wl_surface* surface;
  struct wl_shell_surface* shell_surface;
  int frames_left;  // counts down per frame; the program's count (0: no limit)
  bool fullscreen;
  bool opaque;
};

// Cleared by Escape, by the program (SIGINT) or when frames_left reaches 0.
extern volatile sig_atomic_t running;
// Frames drawn so far.
extern int frame_count;

// Opens the window; prints a message and exits with status 1 when it cannot.
struct wtest_app* wtest_create_app(int frames, bool fullscreen, int width, int height, bool opaque);
// EGL set-up on the window; every step is asserted.
void init_egl(struct wtest_app* app, const EGLint* context_attributes, const EGLint* config_attributes,
              int swap_interval);
void wtest_set_fullscreen(struct wtest_app* app, bool on);
// One frame: viewport, draw_scene, opaque region, swap.
void wtest_redraw(struct wtest_app* app);
void wtest_fini_egl(struct wtest_app* app);
void wtest_destroy_app(struct wtest_app* app);
// Whether a space-separated list holds the name as one whole word.
bool wtest_has_extension(const char* list, const char* name);

// Supplied by the program; called by wtest_redraw with frame_count and two false flags.
void draw_scene(int frame, bool pause, bool clear_once);
