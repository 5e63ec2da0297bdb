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

unsigned int extractContextApi(const int* configAttributes, const int* contextAttributes) {
  if (!contextAttributes || contextAttributes[0] == kNone) return 1;

  int32_t major = 1;
  uint32_t minor = 0;
  bool seenMajor = false, seenMinor = false;
  for (size_t i = 0; i < 2 * kMaxAttributePairs && contextAttributes[i] != kNone; i += 2) {
    if (contextAttributes[i] == kContextMajorVersion) {
      if (contextAttributes[i + 1] == kNone) return 1;
      major = contextAttributes[i + 1];
      seenMajor = true;
    } else if (contextAttributes[i] == kContextMinorVersion) {
      minor = static_cast<uint32_t>(contextAttributes[i + 1]);
      seenMinor = true;
    }
    if (seenMajor && seenMinor) break;
  }
  if (major == 1) return 1;

  if (!configAttributes || configAttributes[0] == kNone) return 1;
  bool found = false;
  int32_t renderable = 0;
  for (size_t i = 0; i < 2 * kMaxAttributePairs && configAttributes[i] != kNone; i += 2) {
    if (configAttributes[i] == kRenderableType) {
      renderable = configAttributes[i + 1];
      found = true;
      break;
    }
  }
  if (!found) return 1;
  if (renderable & kOpenGLES3Bit) return minor <= 2 ? 3 + minor : 5;
  if (renderable & kOpenGLES2Bit) return 2;
  return 1;
}

Context::Context(void* handle_, void* display_, void* config_, void* shareContext_, unsigned int boundApi_,
                 const int* attribList, const AttributeList<int>& configAttributes_)
    : handle(handle_),
      display(display_),
      config(config_),
      shareContext(shareContext_),
      boundApi(boundApi_),
      attributes(attribList),
      configAttributes(configAttributes_),
      api(extractContextApi(configAttributes.list(), attribList)) {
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
