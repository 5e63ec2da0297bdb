// Test controls of the Mesa-backed vendor EGL stand-in (fake_egl_mesa.cpp). The tests look
// them up with dlsym once the recorder has loaded the stand-in as its host EGL.
#pragma once

#include <EGL/egl.h>

#include <cstdint>

extern "C" {

// What the stand-in takes as a native window or pixmap: a size the test may change at any time;
// the surface made for it reports that size as its EGL_WIDTH and EGL_HEIGHT.
struct MoxFakeWindow {
  int32_t width;
  int32_t height;
};

// Reports the configuration as one that cannot do OpenGL ES 3 (EGL_RENDERABLE_TYPE without
// EGL_OPENGL_ES3_BIT).
typedef void (*MoxFakeSetEs2OnlyFn)(EGLConfig config);
// Names added to every display's EGL_EXTENSIONS (null: none). With EGL_ANDROID_recordable,
// EGL_ANDROID_framebuffer_target, EGL_KHR_lock_surface or EGL_NOK_texture_from_pixmap listed,
// the configuration attribute of that extension answers 0.
typedef void (*MoxFakeSetExtensionsFn)(const char* names);
// The text every display answers for EGL_VERSION (null or empty: the driver's own).
typedef void (*MoxFakeSetVersionFn)(const char* text);
// eglGetConfigAttrib fails with EGL_BAD_ATTRIBUTE for this attribute (0: none).
typedef void (*MoxFakeFailAttributeFn)(EGLint attribute);
// Calls the image-dump callback registered for the context, as the driver does after a dump:
// (user data, 7, image, the context handle).
typedef void (*MoxFakeDumpImageFn)(EGLContext context, EGLImage image);
// Uses the blob-cache functions given to eglSetBlobCacheFuncsANDROID as the driver does: stores
// value under key, then looks key up into out; the lookup's answer, or -1 when none were given.
typedef long (*MoxFakeUseBlobCacheFn)(const void* key, long keySize, const void* value, long valueSize, void* out,
                                      long outSize);
// Number of calls of a vendor entry point (or of eglSwapInterval) by name since load.
typedef int (*MoxFakeCallCountFn)(const char* name);
}
