#include "trace/egl/Context.h"

#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"

namespace egl {

namespace {
constexpr int32_t kContextMajorVersion = 0x3098;  // also EGL_CONTEXT_CLIENT_VERSION
constexpr int32_t kContextMinorVersion = 0x30FB;
constexpr int32_t kRenderableType = 0x3040;
constexpr int32_t kOpenGLES2Bit = 0x4;
constexpr int32_t kOpenGLES3Bit = 0x40;
}  // namespace

namespace {

// The requested version from a context attribute list; false when the list asks for OpenGL ES 1
// (no list, an empty one, or a major version given as EGL_NONE).
bool requestedVersion(const int* contextAttributes, int32_t& major, uint32_t& minor) {
  major = 1;
  minor = 0;
  if (!contextAttributes || contextAttributes[0] == kNone) return false;
  bool seenMajor = false, seenMinor = false;
  for (size_t i = 0; i < 2 * kMaxAttributePairs && contextAttributes[i] != kNone; i += 2) {
    if (contextAttributes[i] == kContextMajorVersion) {
      if (contextAttributes[i + 1] == kNone) return false;
      major = contextAttributes[i + 1];
      seenMajor = true;
    } else if (contextAttributes[i] == kContextMinorVersion) {
      minor = static_cast<uint32_t>(contextAttributes[i + 1]);
      seenMinor = true;
    }
    if (seenMajor && seenMinor) break;
  }
  return major != 1;
}

unsigned int apiOfRenderableType(int32_t renderable, uint32_t minor) {
  if (renderable & kOpenGLES3Bit) return minor <= 2 ? 3 + minor : 5;
  if (renderable & kOpenGLES2Bit) return 2;
  return 1;
}

}  // namespace

unsigned int extractContextApi(const int* configAttributes, const int* contextAttributes) {
  int32_t major;
  uint32_t minor;
  if (!requestedVersion(contextAttributes, major, minor)) return 1;

  if (!configAttributes || configAttributes[0] == kNone) return 1;
  for (size_t i = 0; i < 2 * kMaxAttributePairs && configAttributes[i] != kNone; i += 2) {
    if (configAttributes[i] == kRenderableType) return apiOfRenderableType(configAttributes[i + 1], minor);
  }
  return 1;
}

unsigned int noConfigContextApi(const int* contextAttributes, bool displayOffersEs3) {
  int32_t major;
  uint32_t minor;
  if (!requestedVersion(contextAttributes, major, minor)) return 1;
  return apiOfRenderableType(displayOffersEs3 || major >= 3 ? kOpenGLES3Bit : kOpenGLES2Bit, minor);
}

Context::Context(void* handle_, void* display_, void* config_, void* shareContext_, unsigned int boundApi_,
                 const int* attribList, const AttributeList<int>& configAttributes_, bool displayOffersEs3)
    : handle(handle_),
      display(display_),
      config(config_),
      shareContext(shareContext_),
      boundApi(boundApi_),
      attributes(attribList),
      configAttributes(configAttributes_),
      api(config_ ? extractContextApi(configAttributes.list(), attribList)
                  : noConfigContextApi(attribList, displayOffersEs3)) {
  if (api == 1) {
    es1State = new CFFContextState;
  } else {
    es2State = new CEs2ContextState;
    es2State->setAPI(api);
  }
}

Context::~Context() {
  delete es1State;
  delete es2State;
}

}  // namespace egl
