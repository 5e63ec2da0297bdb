// The model of one EGL context. It owns the OpenGL ES state tracker of its context (an OpenGL
// ES 1 tracker for API 1, an OpenGL ES 2+ tracker otherwise), which the GL recorders update
// and the snapshot writes, and the context's extension-support flags.
#pragma once

#include <cstdint>

#include "trace/egl/Helpers.h"
#include "trace/ext/GLESExtensionLoader.h"

class CEs2ContextState;
class CFFContextState;

namespace egl {

// The context API number, 1 OpenGL ES 1 to 5 OpenGL ES 3.2, from the context's attribute list
// and its configuration's (either may be null): the requested version where the configuration's
// renderable type can do it (a version-2 request is OpenGL ES 2 even on a configuration that
// can do OpenGL ES 3), less where it cannot. It stands until the
// context is first made current: then the driver's version decides (takeDriverVersion).
unsigned int extractContextApi(const int* configAttributes, const int* contextAttributes);
// The same for a context made without a configuration: it gets the API a configuration with
// the OpenGL ES 3 bit would give it where the display offers OpenGL ES 3 (which is the API its
// version attributes ask for).
unsigned int noConfigContextApi(const int* contextAttributes, bool displayOffersEs3);
// The context API number of an OpenGL ES GL_VERSION text ("OpenGL ES 3.2 ...": 5; "OpenGL
// ES-CM 1.1 ...": 1; a later 3.x or major version: 5); 0 for a text that names no OpenGL ES
// version.
unsigned int apiOfVersionString(const char* version);

class Context {
 public:
  // Works out the API and builds the matching state tracker; the tracker's share-group
  // resources are joined by the EGL tracker afterwards. A null config is a context made
  // without one; displayOffersEs3 matters only then.
  Context(void* handle, void* display, void* config, void* shareContext, unsigned int boundApi,
          const int* attribList, const AttributeList<int>& configAttributes, bool displayOffersEs3 = false);
  // Deletes the state tracker, which drops its reference on the share group's resources.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool isInitialised() const { return initialised; }

  // At the context's first make-current, on the thread it is current to: an OpenGL ES 2+
  // context takes the API of the version its driver gave it (read through the host, which is
  // left without an error), whatever version it asked for. Desktop OpenGL contexts are not asked.
  void takeDriverVersion();

  // The snapshot of the context: its eglCreateContext, naming as share context a context the
  // trace has already created (or none), and, once it has been current, an eglMakeCurrent
  // without surfaces followed by its GL state.
  void write(void* writtenShareContext);

  bool initialised = false;     // made current once through the library (extensions filled)
  bool current = false;         // current to some thread
  bool destroyPending = false;  // destroyed while current; deleted at the releasing make-current
  void* handle;
  void* display;
  void* config;
  void* shareContext;
  uint32_t boundApi;  // the creating thread's bound API
  AttributeList<int> attributes;
  AttributeList<int> configAttributes;
  uint32_t api;  // 1 OpenGL ES 1, 2 OpenGL ES 2.0, 3 OpenGL ES 3.0, 4 OpenGL ES 3.1, 5 OpenGL ES 3.2
  GLESExtensions extensions;
  CEs2ContextState* es2State = nullptr;  // OpenGL ES 2 and later contexts
  CFFContextState* es1State = nullptr;   // OpenGL ES 1 contexts
  ImageDumpFunc imageDumpCallback = nullptr;
  const void* imageDumpUserData = nullptr;
};

}  // namespace egl
