/*
 * Turns version requests and the driver's version text into one API number from 1 to 5, which
 * decides the kind of state tracker a context owns. The constructor estimates the number from the
 * attribute lists and creates the tracker for good. takeDriverVersion may later replace the number
 * and pass it to the same tracker, but cannot change the tracker's kind, so the estimate must
 * already tell 1 from 2 and above.
 */
#include "trace/egl/Context.h"

#include <GLES2/gl2.h>

#include <cctype>
#include <cstring>

#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

namespace egl {

namespace {
constexpr int32_t kContextMajorVersion = 0x3098;  // also EGL_CONTEXT_CLIENT_VERSION
constexpr int32_t kContextMinorVersion = 0x30FB;
constexpr int32_t kRenderableType = 0x3040;
constexpr int32_t kOpenGLES2Bit = 0x4;
constexpr int32_t kOpenGLES3Bit = 0x40;
constexpr uint32_t kOpenGLESApi = 0x30A0;  // EGL_OPENGL_ES_API
}  // namespace

namespace {

// The requested version from a context attribute list; false when the list asks for OpenGL ES 1
// (no list, an empty one, or a major version given as EGL_NONE).
bool requestedVersion(const int* contextAttributes, int32_t& major, uint32_t& minor) {
  // These defaults stand for a list that names no major version, so a minor version alone still
  // counts as OpenGL ES 1.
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

// A version-2 request is an OpenGL ES 2 context until its driver says otherwise, whatever
// else the configuration can do.
unsigned int apiOfRenderableType(int32_t renderable, int32_t major, uint32_t minor) {
  // With the ES 3 bit, 3.1 gives 3 + 1 = 4; a minor above 2, or a negative one made huge by the
  // unsigned cast, gives 5. Without that bit a 3.1 request falls through to 2.
  if ((renderable & kOpenGLES3Bit) && major >= 3) return minor <= 2 ? 3 + minor : 5;
  if (renderable & (kOpenGLES2Bit | kOpenGLES3Bit)) return 2;
  return 1;
}

}  // namespace

unsigned int extractContextApi(const int* configAttributes, const int* contextAttributes) {
  int32_t major;
  uint32_t minor;
  if (!requestedVersion(contextAttributes, major, minor)) return 1;

  if (!configAttributes || configAttributes[0] == kNone) return 1;
  for (size_t i = 0; i < 2 * kMaxAttributePairs && configAttributes[i] != kNone; i += 2) {
    if (configAttributes[i] == kRenderableType) return apiOfRenderableType(configAttributes[i + 1], major, minor);
  }
  // A configuration list without a renderable type gives 1 even for a version 3 request.
  return 1;
}

unsigned int noConfigContextApi(const int* contextAttributes, bool displayOffersEs3) {
  int32_t major;
  uint32_t minor;
  if (!requestedVersion(contextAttributes, major, minor)) return 1;
  // A major of 3 or more selects the ES 3 bit by itself, so 3.2 gives 5 whatever the display
  // offers; a major of 2 gives 2 with either bit.
  return apiOfRenderableType(displayOffersEs3 || major >= 3 ? kOpenGLES3Bit : kOpenGLES2Bit, major, minor);
}

unsigned int apiOfVersionString(const char* version) {
  static const char kPrefix[] = "OpenGL ES";
  if (!version || std::strncmp(version, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* p = version + sizeof kPrefix - 1;
  // "OpenGL ES-CM 1.1" and "OpenGL ES-CL 1.1" name the OpenGL ES 1 profiles.
  if (*p == '-') {
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  unsigned major = 0, minor = 0;
  // The limit prevents overflow by taking at most three digits; a fourth one then fails the test
  // for the dot and the result is 0.
  for (; std::isdigit(static_cast<unsigned char>(*p)) && major < 100; ++p) major = major * 10 + (*p - '0');
  if (*p != '.' || !std::isdigit(static_cast<unsigned char>(p[1]))) return 0;
  for (++p; std::isdigit(static_cast<unsigned char>(*p)) && minor < 100; ++p) minor = minor * 10 + (*p - '0');
  if (major == 1) return 1;
  if (major == 2) return 2;
  if (major == 3 && minor <= 2) return 3 + minor;
  return major >= 3 ? 5 : 0;
}

// The initialiser of api reads configAttributes, so that member must stay declared before api in
// the class.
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

void Context::takeDriverVersion() {
  // The tracker kind was chosen at creation; a version naming the other kind changes nothing.
  if (!es2State || boundApi != kOpenGLESApi) return;
  GLESPPHost* host = PPHost();
  const unsigned driverApi = apiOfVersionString(reinterpret_cast<const char*>(host->glGetString(GL_VERSION)));
  DrainHostErrors(host);
  // Covers 0, from a null or unreadable text, as well as 1: the API estimated at creation then
  // stays.
  if (driverApi < 2) return;
  api = driverApi;
  es2State->setAPI(driverApi);
}

Context::~Context() {
  delete es1State;
  delete es2State;
}

}  // namespace egl
