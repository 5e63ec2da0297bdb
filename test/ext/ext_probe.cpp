// Stands in for an application calling OpenGL ES extension functions through the library's ext::
// entry functions on Mesa (surfaceless platform, pbuffer), with EGL through the library's egl::
// entry functions. Core OpenGL ES calls go straight to Mesa through the library's host tables,
// so the trace holds only what EGL and the extension layer write. Lines it prints:
//   "app KEY VALUE"   what the application saw
//   "call NAME"       the next line is what the library printed for that call, if anything
//   "effect EXT ok" / "effect EXT FAIL why" / "effect EXT missing"
// Run in a directory holding "moxtraceconfig.json".
//   ext_probe blend-es1|blend-es3|table-es1|table-es3|profile|procaddress
//   ext_probe scene-es1|scene-es3 direct|lib     (pixels to "pixels.bin")
//   ext_probe ff-...    the OpenGL ES 1 fixed-function families (ext_probe_fixed_function.cpp)
// With the extension stand-in as host (test/fakes/ext/FakeExt.h; knobs from the environment):
//   ext_probe refuse-es1|refuse-es3|flags-es1|flags-es3|slots-es3|journal-es3|forward-es1|
//             forward-es3|info-es2
#define GL_GLEXT_PROTOTYPES 1
#include <dlfcn.h>
#include <sys/mman.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "FakeExt.h"
#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/ext/ExtHost.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

// Returns true when it knew the scenario and ran it; main reports false as an unknown scenario.
// The declaration must stay outside the anonymous namespace, which would give the function
// internal linkage and leave the definition in the other source file unreachable.
bool runFixedFunctionScenario(const std::string& scenario);

namespace {

// ---- EGL through the library, or straight to Mesa -------------------------------------------------

bool g_direct = false;

// Handles for one context and its pbuffer. ok stays false unless openContext got through every
// step including the make-current, so test it before using the other fields, some of which may
// still be null.
struct SSession {
  void* display = nullptr;
  void* config = nullptr;
  void* context = nullptr;
  void* surface = nullptr;
  bool ok = false;
};

// Reads g_direct, so main has to set that flag from the command line before the first session is
// opened.
void* getDisplay() {
  return g_direct ? EglHost()->eglGetDisplay(EGL_DEFAULT_DISPLAY) : egl::getDisplay(0);
}
// The same pbuffer serves as draw and read surface, so glReadPixels sees what was just drawn.
bool makeCurrent(const SSession& s) {
  return g_direct ? EglHost()->eglMakeCurrent(s.display, s.surface, s.surface, s.context)
                  : egl::makeCurrent(s.display, s.surface, s.surface, s.context);
}
// EGL wants a display even when nothing is to stay current; the null surfaces and context are what
// request the release.
bool releaseCurrent(void* display) {
  return g_direct ? EglHost()->eglMakeCurrent(display, nullptr, nullptr, nullptr)
                  : egl::makeCurrent(display, nullptr, nullptr, nullptr);
}

// A 32 x 32 RGBA8 pbuffer context of OpenGL ES 1.1 (api 1), 2.0 (api 2) or 3.2 (api 5), made
// current.
SSession openContext(int api, void* display = nullptr) {
  SSession s;
  s.display = display ? display : getDisplay();
  int major = 0, minor = 0;
  // A display passed in counts as initialised already, so this step is skipped. runProfile uses
  // that to put its second context on the first one's display.
  if (!display && !(g_direct ? EglHost()->eglInitialize(s.display, &major, &minor)
                             : egl::initialize(s.display, &major, &minor)))
    return s;
  // The values are 1, 2 or 5; 5 falls through to the ES 3 bit.
  const int renderable = api == 1 ? EGL_OPENGL_ES_BIT : api == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES3_BIT;
  // Eight bits in each channel let colours such as 255,0,0,255 come back from the pbuffer exactly,
  // which the string comparisons on pixels depend on.
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,       8,          EGL_ALPHA_SIZE, 8,
                               EGL_NONE};
  // eglChooseConfig succeeds even when no config matches and then reports a count of 0, so both
  // the return value and the count are tested.
  int count = 0;
  if (!(g_direct ? EglHost()->eglChooseConfig(s.display, configAttribs, &s.config, 1, &count)
                 : egl::chooseConfig(s.display, configAttribs, &s.config, 1, &count)) ||
      count < 1)
    return s;
  // eglCreateContext makes a context for the API bound to the calling thread, so the binding comes
  // first.
  g_direct ? EglHost()->eglBindAPI(EGL_OPENGL_ES_API) : egl::bindAPI(EGL_OPENGL_ES_API);
  // Turns api into a version: 1 gives 1 and 0, 2 gives 2 and 0, 5 gives 3 and 2.
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, api < 3 ? api : 3, EGL_CONTEXT_MINOR_VERSION,
                                api < 3 ? 0 : 2, EGL_NONE};
  const int surfaceAttribs[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};
  if (g_direct) {
    s.context = EglHost()->eglCreateContext(s.display, s.config, nullptr, contextAttribs);
    s.surface = EglHost()->eglCreatePbufferSurface(s.display, s.config, surfaceAttribs);
  } else {
    s.context = egl::createContext(s.display, s.config, nullptr, contextAttribs);
    s.surface = egl::createPbufferSurface(s.display, s.config, surfaceAttribs);
  }
  // The short circuit keeps makeCurrent from running with a null context or surface. A failure
  // leaves ok false and the handles as they are.
  s.ok = s.context && s.surface && makeCurrent(s);
  return s;
}

// EGL takes the texture name itself, widened to pointer size, as the client buffer; it is not an
// address. The name is looked up in s.context, so the texture must belong to that context. Returns
// null on failure, which the callers turn into a "no image" result.
void* createImage(const SSession& s, GLuint texture) {
  const int attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  void* buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(texture));
  return g_direct ? EglHost()->eglCreateImageKHR(s.display, s.context, EGL_GL_TEXTURE_2D_KHR, buffer, attribs)
                  : egl::createImageKHR(s.display, s.context, EGL_GL_TEXTURE_2D_KHR, buffer, attribs);
}

// ---- Extension functions: the library's entry, or Mesa's own through its eglGetProcAddress ----------

template <class F>
F ext(F entry, const char* name) {
  // In direct mode the entry is never called and serves just to give F, so the pointer that comes
  // back has the same signature in both modes and the scenes need one code path.
  if (!g_direct) return entry;
  return reinterpret_cast<F>(EglHost()->eglGetProcAddress(name));
}
// Builds both arguments from one name: EXT(DrawTexiOES) becomes ext(&ext::DrawTexiOES,
// "glDrawTexiOES").
#define EXT(NAME) ext(&ext::NAME, "gl" #NAME)

// Mesa's own extension function, for queries made beside the library.
template <class F>
F mesa(const char* name) {
  // F can't be deduced, so the caller spells out the function type. The cast checks nothing: type
  // and name must belong together, or the call is made with the wrong signature.
  return reinterpret_cast<F>(EglHost()->eglGetProcAddress(name));
}

// Pick the table that fits the current context: gl1() for an ES 1 context, gl() for ES 2 and 3.
// The helpers below that take an api value use gl1() for 1 and gl() for the rest.
GLESPPHost* gl() { return PPHost(); }
SEs1Host* gl1() { return Es1Host(); }

// The string belongs to the driver and needs a current context. runTable copies it into a
// std::string because it searches it again after many other calls.
const char* extensionString(int api) {
  return reinterpret_cast<const char*>(api == 1 ? gl1()->glGetString(GL_EXTENSIONS) : gl()->glGetString(GL_EXTENSIONS));
}

// Reads the whole 32 x 32 surface as RGBA, 4096 bytes, bottom row first as OpenGL returns it.
// Nothing may be drawn between the scene and this call, or the two modes' files would no longer
// compare like with like.
bool writePixels(int api) {
  std::vector<unsigned char> pixels(32 * 32 * 4);
  if (api == 1)
    gl1()->glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  else
    gl()->glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  FILE* f = fopen("pixels.bin", "wb");
  if (!f) return false;
  const bool ok = fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may reach the disk, and fail, only at that point.
  return fclose(f) == 0 && ok;
}

// Gives one pixel of the bound framebuffer as decimal text, for instance "255,0,0,255". If the
// read fails the zeros remain and the text is "0,0,0,0", which differs from the opaque colours the
// callers expect.
std::string pixelAt(int api, int x, int y) {
  unsigned char p[4] = {0, 0, 0, 0};
  if (api == 1)
    gl1()->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  else
    gl()->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  char text[32];
  snprintf(text, sizeof text, "%u,%u,%u,%u", p[0], p[1], p[2], p[3]);
  return text;
}

// ---- An OpenGL ES 3 program: a position attribute and a colour uniform ---------------------------

struct SProgram {
  GLuint program = 0;
  // Location -1 is what OpenGL returns for an unknown uniform, and setting a uniform there is
  // silently ignored.
  GLint colour = -1;
};

// Compiles and links without testing either status. The shader fixes pos at attribute 0, so
// callers enable and fill attribute 0 with no lookup. The program is returned linked but not in
// use.
SProgram buildProgram() {
  static const char* vs = "#version 300 es\nlayout(location = 0) in vec2 pos;\n"
                          "void main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
  static const char* fs = "#version 300 es\nprecision mediump float;\nuniform vec4 colour;\nout vec4 o;\n"
                          "void main() { o = colour; }\n";
  SProgram p;
  GLuint shaders[2] = {gl()->glCreateShader(GL_VERTEX_SHADER), gl()->glCreateShader(GL_FRAGMENT_SHADER)};
  gl()->glShaderSource(shaders[0], 1, &vs, nullptr);
  gl()->glShaderSource(shaders[1], 1, &fs, nullptr);
  p.program = gl()->glCreateProgram();
  for (GLuint s : shaders) {
    gl()->glCompileShader(s);
    gl()->glAttachShader(p.program, s);
  }
  gl()->glLinkProgram(p.program);
  // Uniform locations exist only once a program is linked, so this has to follow glLinkProgram.
  p.colour = gl()->glGetUniformLocation(p.program, "colour");
  return p;
}

// A triangle covering the whole viewport.
const GLfloat kCover[] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};

// ---- Blend recorders ------------------------------------------------------------------------------

void printBlendEs1(const char* key) {
  // Asks Mesa rather than the library, so the line shows what reached the driver. The six values
  // are RGB equation, alpha equation, then source and destination factors for RGB and for alpha.
  const GLenum names[] = {GL_BLEND_EQUATION_RGB_OES, GL_BLEND_EQUATION_ALPHA_OES, GL_BLEND_SRC_RGB_OES,
                          GL_BLEND_DST_RGB_OES,      GL_BLEND_SRC_ALPHA_OES,      GL_BLEND_DST_ALPHA_OES};
  printf("app %s", key);
  for (GLenum n : names) {
    GLint v = 0;
    gl1()->glGetIntegerv(n, &v);
    printf(" 0x%x", v);
  }
  printf("\n");
}

// The first pair of calls gives RGB and alpha different equations and factors, so swapped
// arguments would show. BlendEquationOES then sets both equations at once: the next line should
// differ in its first two values and keep the four factors.
void runBlendEs1() {
  ext::BlendEquationSeparateOES(GL_FUNC_SUBTRACT_OES, GL_FUNC_REVERSE_SUBTRACT_OES);
  ext::BlendFuncSeparateOES(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  printBlendEs1("blend-separate");
  ext::BlendEquationOES(GL_FUNC_REVERSE_SUBTRACT_OES);
  printBlendEs1("blend-equation");
  // 0x1234 is no blend equation, so the driver raises GL_INVALID_ENUM, 0x500. Printing both error
  // words shows that it lands in the ES 1 word and not in the ES 2 one.
  ext::BlendEquationOES(0x1234);
  printf("app es1-first-error 0x%x\n", Es1::getFirstError(true));
  printf("app es2-first-error 0x%x\n", Es2::getFirstError(true));
}

GLint blendEquationEs3() {
  GLint v = 0;
  gl()->glGetIntegerv(GL_BLEND_EQUATION_RGB, &v);
  return v;
}

// Makes the same call three times: refused in a live context, with host calling off, and with no
// context. Nothing else here sets the equation, so as long as no call gets through, each query
// shows the initial GL_FUNC_ADD, 0x8006.
void runBlendEs3(const SSession& s) {
  puts("call glBlendEquationOES");
  ext::BlendEquationOES(GL_FUNC_SUBTRACT);
  printf("app equation-after-refusal 0x%x\n", blendEquationEs3());
  // While host calling is off (as during a state snapshot) the recorder tests no flag and calls
  // no driver; it writes its record with error 0.
  CTraceConfig::setHostCalling(false);
  puts("call glBlendEquationOES");
  ext::BlendEquationOES(GL_FUNC_SUBTRACT);
  CTraceConfig::setHostCalling(true);
  printf("app equation-without-host 0x%x\n", blendEquationEs3());
  // The next call runs with no current context. The context must be back before blendEquationEs3,
  // because a query without one leaves its output at 0.
  releaseCurrent(s.display);
  puts("call glBlendEquationOES");
  ext::BlendEquationOES(GL_FUNC_SUBTRACT);
  makeCurrent(s);
  printf("app equation-without-context 0x%x\n", blendEquationEs3());
}

// ---- Every row: refused unless the context's driver advertises it -----------------------------------

template <class T>
T zero() {
  // Value initialisation gives 0 for numbers, null for pointers and false for booleans.
  return T();
}

template <class R, class... A>
void callWithZeros(R (*entry)(A...)) {
  // The parameter pack comes from the entry's own type, so one helper fits functions of any arity.
  // A result is dropped. Null pointers go in wherever the function takes pointers, so use this on
  // calls that will be refused before the driver sees them.
  entry(zero<A>()...);
}

// One row of the extension list paired with a ready-made call of its entry. The call is a lambda
// without captures, which is why a plain function pointer can hold it.
struct SRowCall {
  const ExtRec::SRow* row;
  void (*call)();
  bool complete;  // its recorder writes a record (the list generator refuses one that would not)
};

// Expands the list once per row: GLNAME picks the row object, ENTRY the function to call. The
// complete flag looks at the first letter of REC's spelling, so a REC that begins with 'f' counts
// as not complete.
const SRowCall kRows[] = {
#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, ...) \
  {&ExtRows::GLNAME, [] { callWithZeros(&ext::ENTRY); }, #REC[0] != 'f'},
#include "ext_rows.inc"
};

// Whether the library lets the row's call through in this context.
bool letThrough(const ExtRec::SRow& row, int api) {
  // A row with a probe name is decided by the driver's extension string alone; its flags are not
  // looked at.
  if (row.probe) return isExtensionSupported(extensionString(api), row.probe);
  egl::Context* context = egl::GetTracker().getCurrentContext();
  if (!context) return false;
  // Each non-null member pointer names a flag that must be set in the context. Null entries are
  // skipped, so a row with two flags needs both, and a row with none is let through.
  for (bool GLESExtensions::*flag : row.flags)
    if (flag && !(context->extensions.*flag)) return false;
  return true;
}

using Effect = std::function<std::string()>;

// An empty string means success, the convention of all effects. Otherwise it says what was seen:
// expectEqual(4, 0, "renderbuffer width") gives "renderbuffer width 0 instead of 4".
std::string expectEqual(long long want, long long got, const char* what) {
  if (want == got) return "";
  return std::string(what) + " " + std::to_string(got) + " instead of " + std::to_string(want);
}

// Compares the library's recorded error, not the driver's glGetError. Read out the error word
// before the call under test, or an older error may be taken for this one.
std::string errorWas(unsigned want, int api) {
  const unsigned got = api == 1 ? Es1::getFirstError(true) : Es2::getFirstError(true);
  return expectEqual(want, got, "error");
}

// Leaves the new buffer bound to GL_ARRAY_BUFFER. Callers rely on that, because the map, unmap and
// parameter calls address the target and not the name. The contents are undefined until written.
GLuint newBuffer(int api, GLsizeiptr size, GLenum usage = GL_DYNAMIC_DRAW) {
  GLuint b = 0;
  if (api == 1) {
    gl1()->glGenBuffers(1, &b);
    gl1()->glBindBuffer(GL_ARRAY_BUFFER, b);
    gl1()->glBufferData(GL_ARRAY_BUFFER, size, nullptr, usage);
  } else {
    gl()->glGenBuffers(1, &b);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, b);
    gl()->glBufferData(GL_ARRAY_BUFFER, size, nullptr, usage);
  }
  return b;
}

// Leaves the texture bound to GL_TEXTURE_2D, which the crop rectangle, border colour and image
// target calls rely on. Null pixels allocate storage without defined contents.
GLuint newTexture(int api, GLsizei width, GLsizei height, const void* pixels) {
  GLuint t = 0;
  if (api == 1) {
    gl1()->glGenTextures(1, &t);
    gl1()->glBindTexture(GL_TEXTURE_2D, t);
    gl1()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter reads mipmaps, and with just level 0 present the texture would
    // be incomplete. GL_NEAREST avoids that and keeps texel colours unblended.
    gl1()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl1()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  } else {
    gl()->glGenTextures(1, &t);
    gl()->glBindTexture(GL_TEXTURE_2D, t);
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  return t;
}

// Eight opaque red RGBA texels, 32 bytes: enough for the 4 x 2 images. A 1 x 1 texture reads the
// first four bytes.
const unsigned char kRed[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                              255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};

// One row per extension Mesa advertises in an OpenGL ES 1.1 context, checked by asking
// Mesa afterwards.
std::map<std::string, Effect> effectsEs1(const SSession& s) {
  // The map sorts by name, so the effects run in that order and not as written here. Each leaves
  // state behind, so one that depends on some state must set it itself. The image entry holds s by
  // reference, so the map must not outlive the session.
  return {
      {"GL_EXT_multi_draw_arrays",
       [] {
         // These corners cover the surface: the long edge runs along x + y = 2 and just touches
         // the corner (1, 1).
         static const GLfloat verts[] = {-1, -1, 3, -1, -1, 3};
         gl1()->glClearColor(0, 0, 0, 1);
         gl1()->glClear(GL_COLOR_BUFFER_BIT);
         // Texturing would modulate the colour with whatever texture is bound, so it is switched
         // off.
         gl1()->glDisable(GL_TEXTURE_2D);
         gl1()->glColor4f(1, 0, 0, 1);
         // With no buffer bound glVertexPointer takes a client address. A buffer left bound by an
         // earlier effect would turn the same pointer into an offset.
         gl1()->glBindBuffer(GL_ARRAY_BUFFER, 0);
         gl1()->glEnableClientState(GL_VERTEX_ARRAY);
         gl1()->glVertexPointer(2, GL_FLOAT, 0, verts);
         const GLint first = 0;
         const GLsizei count = 3;
         ext::MultiDrawArraysEXT(GL_TRIANGLES, &first, &count, 1);
         gl1()->glDisableClientState(GL_VERTEX_ARRAY);
         const std::string p = pixelAt(1, 16, 16);
         return p == "255,0,0,255" ? "" : "pixel " + p;
       }},
      {"GL_OES_query_matrix",
       [] {
         gl1()->glMatrixMode(GL_MODELVIEW);
         gl1()->glLoadIdentity();
         gl1()->glTranslatef(2, 0, 0);
         GLfixed mantissa[16] = {};
         GLint exponent[16] = {};
         const GLbitfield status = ext::QueryMatrixxOES(mantissa, exponent);
         gl1()->glLoadIdentity();
         // The matrix is column-major, so element 12 holds the x translation. Each element is a
         // 16.16 mantissa times a power of two: a mantissa of 65536 with exponent 1 gives 1.0 * 2
         // = 2.0. A status of 0 means that no element was flagged invalid.
         const double x = std::ldexp(mantissa[12] / 65536.0, exponent[12]);
         return status == 0 && x == 2.0 ? std::string() : "translation " + std::to_string(x);
       }},
      {"GL_OES_framebuffer_object",
       [] {
         GLuint f = 0;
         ext::GenFramebuffersOES(1, &f);
         ext::BindFramebufferOES(GL_FRAMEBUFFER_OES, f);
         GLint bound = 0;
         gl1()->glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
         // Goes back to the pbuffer through Mesa's own function, so this tidying adds no record to
         // the trace.
         mesa<PFNGLBINDFRAMEBUFFEROESPROC>("glBindFramebufferOES")(GL_FRAMEBUFFER_OES, 0);
         // The test for 0 matters: if generating did nothing, name and binding would both be 0 and
         // would compare equal.
         return f != 0 ? expectEqual(f, bound, "bound framebuffer") : "no name generated";
       }},
      {"GL_OES_mapbuffer",
       [] {
         newBuffer(1, 16);
         void* p = ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
         // The mapped state is queried while the mapping is live; after the unmap it would read 0
         // whether or not the map had worked.
         GLint mapped = 0;
         gl1()->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED_OES, &mapped);
         const GLboolean unmapped = ext::UnmapBufferOES(GL_ARRAY_BUFFER);
         return p && mapped == 1 && unmapped == GL_TRUE ? "" : "not mapped";
       }},
      {"GL_OES_EGL_image",
       [&s] {
         const GLuint t = newTexture(1, 4, 2, kRed);
         void* image = createImage(s, t);
         if (!image) return std::string("no image");
         GLuint r = 0;
         mesa<PFNGLGENRENDERBUFFERSOESPROC>("glGenRenderbuffersOES")(1, &r);
         mesa<PFNGLBINDRENDERBUFFEROESPROC>("glBindRenderbufferOES")(GL_RENDERBUFFER_OES, r);
         // A new renderbuffer has width 0. Width 4 can only come from the 4 x 2 texture behind the
         // image.
         ext::EGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_OES, image);
         GLint width = 0;
         mesa<PFNGLGETRENDERBUFFERPARAMETERIVOESPROC>("glGetRenderbufferParameterivOES")(
             GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &width);
         return expectEqual(4, width, "renderbuffer width");
       }},
      {"GL_EXT_discard_framebuffer",
       [] {
         const GLenum attachments[] = {GL_COLOR_EXT};
         // Result dropped on purpose: this discards an older error so that errorWas sees the one
         // from the next call.
         Es1::getFirstError(true);
         // A discard leaves nothing to query, so an invalid target is passed instead.
         // GL_INVALID_ENUM in the library's error word shows that the driver was reached and its
         // error picked up.
         ext::DiscardFramebufferEXT(0x1234, 1, attachments);
         return errorWas(GL_INVALID_ENUM, 1);
       }},
      {"GL_OES_vertex_array_object",
       [] {
         // Mesa advertises the extension in OpenGL ES 1 contexts but rejects its functions there:
         // the call through the library must get what Mesa's own function gets.
         GLuint v = 0;
         ext::GenVertexArraysOES(1, &v);
         const unsigned error = Es1::getFirstError(true);
         GLuint direct = 0;
         mesa<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES")(1, &direct);
         const unsigned directError = gl1()->glGetError();
         // Generated names may differ, so only whether one was written is compared. Each part is
         // empty on agreement, and so is the sum when both agree.
         return expectEqual(directError, error, "error") + expectEqual(direct != 0, v != 0, "name generated");
       }},
      {"GL_EXT_map_buffer_range",
       [] {
         newBuffer(1, 16);
         void* p = ext::MapBufferRangeEXT(GL_ARRAY_BUFFER, 4, 8, GL_MAP_WRITE_BIT_EXT);
         GLint mapped = 0;
         gl1()->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED_OES, &mapped);
         mesa<PFNGLUNMAPBUFFEROESPROC>("glUnmapBufferOES")(GL_ARRAY_BUFFER);
         return p && mapped == 1 ? "" : "not mapped";
       }},
      {"GL_KHR_debug",
       [] {
         // Length -1 marks the message as null-terminated. The default debug group counts as 1, so
         // the depth inside one pushed group is 2.
         ext::PushDebugGroupKHR(GL_DEBUG_SOURCE_APPLICATION_KHR, 1, -1, "group");
         GLint depth = 0;
         gl1()->glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH_KHR, &depth);
         ext::PopDebugGroupKHR();
         return expectEqual(2, depth, "debug group depth");
       }},
      {"GL_EXT_debug_label",
       [] {
         const GLuint b = newBuffer(1, 4);
         // In this extension a length of 0 means a null-terminated label, unlike KHR_debug where a
         // negative length does. newBuffer has bound the buffer, which matters because a generated
         // name becomes an object only when bound.
         ext::LabelObjectEXT(GL_BUFFER_OBJECT_EXT, b, 0, "probe-label");
         char label[32] = {};
         GLsizei length = 0;
         mesa<PFNGLGETOBJECTLABELEXTPROC>("glGetObjectLabelEXT")(GL_BUFFER_OBJECT_EXT, b, sizeof label, &length, label);
         return std::string(label) == "probe-label" ? "" : std::string("label '") + label + "'";
       }},
  };
}

// The same in an OpenGL ES 3.2 context.
std::map<std::string, Effect> effectsEs3(const SSession& s) {
  static const GLfloat green[4] = {0, 1, 0, 1};
  // Makes a framebuffer with a 4 x 4 texture attached and leaves both bound. Callers must bind
  // framebuffer 0 again and delete the one returned, since later effects read pixels from the
  // pbuffer. The lambdas capture this helper by value because it is gone once the map is returned.
  auto framebuffer = [] {
    const GLuint t = newTexture(3, 4, 4, nullptr);
    GLuint f = 0;
    gl()->glGenFramebuffers(1, &f);
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, f);
    gl()->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    return f;
  };
  return {
      {"GL_EXT_multi_draw_arrays",
       [] {
         const SProgram p = buildProgram();
         gl()->glUseProgram(p.program);
         gl()->glUniform4fv(p.colour, 1, green);
         newBuffer(3, sizeof kCover);
         gl()->glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof kCover, kCover);
         gl()->glEnableVertexAttribArray(0);
         // With a buffer bound the null pointer is offset 0 into it, where kCover has just been
         // stored.
         gl()->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
         gl()->glClearColor(0, 0, 0, 1);
         gl()->glClear(GL_COLOR_BUFFER_BIT);
         const GLint first = 0;
         const GLsizei count = 3;
         ext::MultiDrawArraysEXT(GL_TRIANGLES, &first, &count, 1);
         gl()->glDisableVertexAttribArray(0);
         gl()->glUseProgram(0);
         const std::string px = pixelAt(3, 16, 16);
         return px == "0,255,0,255" ? "" : "pixel " + px;
       }},
      {"GL_OES_mapbuffer",
       [] {
         newBuffer(3, 16);
         void* p = ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
         GLint mapped = 0;
         gl()->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
         gl()->glUnmapBuffer(GL_ARRAY_BUFFER);
         return p && mapped == 1 ? "" : "not mapped";
       }},
      {"GL_OES_texture_3D",
       [] {
         GLuint t = 0;
         gl()->glGenTextures(1, &t);
         gl()->glBindTexture(GL_TEXTURE_3D, t);
         // Depth 3 differs from width and height 2, so a size passed in the wrong position would
         // show in the query.
         ext::TexImage3DOES(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         GLint depth = 0;
         gl()->glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
         return expectEqual(3, depth, "depth");
       }},
      {"GL_OES_EGL_image",
       [&s] {
         void* image = createImage(s, newTexture(3, 4, 2, kRed));
         if (!image) return std::string("no image");
         // Binds a fresh 1 x 1 texture as the target. The width must go from 1 to the image's 4,
         // so leaving the source texture bound would prove nothing.
         newTexture(3, 1, 1, nullptr);
         ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
         GLint width = 0;
         gl()->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
         return expectEqual(4, width, "texture width");
       }},
      {"GL_OES_get_program_binary",
       [] {
         const SProgram p = buildProgram();
         GLint size = 0;
         gl()->glGetProgramiv(p.program, GL_PROGRAM_BINARY_LENGTH, &size);
         // Keeps at least one byte so that data() is usable when the driver reports no binary. In
         // that case size is 0 and the result is "no binary".
         std::vector<char> binary(size > 0 ? size : 1);
         GLsizei length = -1;
         GLenum format = 0;
         ext::GetProgramBinaryOES(p.program, size, &length, &format, binary.data());
         return size > 0 ? expectEqual(size, length, "binary length") : "no binary";
       }},
      {"GL_EXT_discard_framebuffer",
       [] {
         const GLenum attachments[] = {GL_COLOR_EXT};
         Es2::getFirstError(true);
         ext::DiscardFramebufferEXT(0x1234, 1, attachments);
         return errorWas(GL_INVALID_ENUM, 3);
       }},
      {"GL_OES_vertex_array_object",
       [] {
         GLuint v = 0;
         ext::GenVertexArraysOES(1, &v);
         ext::BindVertexArrayOES(v);
         GLint bound = 0;
         gl()->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
         gl()->glBindVertexArray(0);
         return v != 0 ? expectEqual(v, bound, "bound vertex array") : "no name generated";
       }},
      {"GL_EXT_occlusion_query_boolean",
       [] {
         GLuint q = 0;
         ext::GenQueriesEXT(1, &q);
         ext::BeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, q);
         GLint current = 0;
         // A query counts as current only between begin and end, so this sits before EndQueryEXT.
         gl()->glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
         ext::EndQueryEXT(GL_ANY_SAMPLES_PASSED_EXT);
         return q != 0 ? expectEqual(q, current, "current query") : "no name generated";
       }},
      {"GL_EXT_robustness",
       [] {
         gl()->glClearColor(0, 0, 1, 1);
         gl()->glClear(GL_COLOR_BUFFER_BIT);
         unsigned char p[4] = {};
         // The buffer size is exactly one RGBA pixel, the least the bounds check accepts.
         ext::ReadnPixelsEXT(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, sizeof p, p);
         return p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255 ? "" : "pixel not read";
       }},
      {"GL_NV_draw_buffers",
       [framebuffer] {
         // Draw buffers are state of the bound framebuffer, so the change is made on a throwaway
         // one. On the pbuffer, GL_NONE would stop later effects from drawing.
         const GLuint f = framebuffer();
         const GLenum none = GL_NONE;
         ext::DrawBuffersNV(1, &none);
         // GL_NONE is 0, so starting at -1 keeps a query that wrote nothing from passing.
         GLint b = -1;
         gl()->glGetIntegerv(GL_DRAW_BUFFER0, &b);
         gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
         gl()->glDeleteFramebuffers(1, &f);
         return expectEqual(GL_NONE, b, "draw buffer");
       }},
      {"GL_NV_read_buffer",
       [framebuffer] {
         // A throwaway framebuffer again: GL_NONE as the pbuffer's read buffer would break pixelAt
         // for the effects that follow.
         const GLuint f = framebuffer();
         ext::ReadBufferNV(GL_NONE);
         GLint b = -1;
         gl()->glGetIntegerv(GL_READ_BUFFER, &b);
         gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
         gl()->glDeleteFramebuffers(1, &f);
         return expectEqual(GL_NONE, b, "read buffer");
       }},
      {"GL_EXT_draw_buffers",
       [framebuffer] {
         const GLuint f = framebuffer();
         const GLenum none = GL_NONE;
         ext::DrawBuffersEXT(1, &none);
         GLint b = -1;
         gl()->glGetIntegerv(GL_DRAW_BUFFER0, &b);
         gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
         gl()->glDeleteFramebuffers(1, &f);
         return expectEqual(GL_NONE, b, "draw buffer");
       }},
      {"GL_EXT_map_buffer_range",
       [] {
         newBuffer(3, 8);
         auto* p = static_cast<unsigned char*>(ext::MapBufferRangeEXT(GL_ARRAY_BUFFER, 0, 8, GL_MAP_WRITE_BIT_EXT));
         if (!p) return std::string("not mapped");
         // Writes 0xA0 to 0xA7 through the library's mapping and checks the first and last byte
         // through a core one. The unmap in between is required, as a mapped buffer can't be
         // mapped again.
         for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
         gl()->glUnmapBuffer(GL_ARRAY_BUFFER);
         auto* q = static_cast<const unsigned char*>(gl()->glMapBufferRange(GL_ARRAY_BUFFER, 0, 8, GL_MAP_READ_BIT));
         const bool same = q && q[0] == 0xA0 && q[7] == 0xA7;
         gl()->glUnmapBuffer(GL_ARRAY_BUFFER);
         return std::string(same ? "" : "contents differ");
       }},
      {"GL_KHR_debug",
       [] {
         ext::PushDebugGroupKHR(GL_DEBUG_SOURCE_APPLICATION_KHR, 1, -1, "group");
         GLint depth = 0;
         gl()->glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
         ext::PopDebugGroupKHR();
         return expectEqual(2, depth, "debug group depth");
       }},
      {"GL_EXT_debug_label",
       [] {
         const GLuint b = newBuffer(3, 4);
         ext::LabelObjectEXT(GL_BUFFER_OBJECT_EXT, b, 0, "probe-label");
         char label[32] = {};
         GLsizei length = 0;
         gl()->glGetObjectLabel(GL_BUFFER, b, sizeof label, &length, label);
         return std::string(label) == "probe-label" ? "" : std::string("label '") + label + "'";
       }},
      {"GL_EXT_separate_shader_objects",
       [] {
         GLuint p = 0;
         ext::GenProgramPipelinesEXT(1, &p);
         ext::BindProgramPipelineEXT(p);
         GLint bound = 0;
         gl()->glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &bound);
         gl()->glBindProgramPipeline(0);
         return p != 0 ? expectEqual(p, bound, "bound pipeline") : "no name generated";
       }},
      {"GL_EXT_tessellation_shader",
       [] {
         // The initial value is 3, so 4 shows that the call took effect.
         ext::PatchParameteriEXT(GL_PATCH_VERTICES_EXT, 4);
         GLint n = 0;
         gl()->glGetIntegerv(GL_PATCH_VERTICES, &n);
         return expectEqual(4, n, "patch vertices");
       }},
      {"GL_EXT_copy_image",
       [framebuffer] {
         const GLuint from = newTexture(3, 1, 1, kRed);
         const GLuint f = framebuffer();
         // The helper returns just the framebuffer, so the destination texture's name is asked
         // back from its attachment.
         GLint to = 0;
         gl()->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                     GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &to);
         ext::CopyImageSubDataEXT(from, GL_TEXTURE_2D, 0, 0, 0, 0, static_cast<GLuint>(to), GL_TEXTURE_2D, 0, 1, 1, 0, 1,
                                  1, 1);
         // The copy put one red texel at (1, 1) of the attached texture; reading works because
         // that framebuffer is still bound.
         const std::string p = pixelAt(3, 1, 1);
         gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
         gl()->glDeleteFramebuffers(1, &f);
         return p == "255,0,0,255" ? "" : "pixel " + p;
       }},
      {"GL_EXT_draw_buffers_indexed",
       [] {
         ext::ColorMaskiEXT(0, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
         // A 9 can't come from the query, so an element left unwritten fails the check.
         GLboolean mask[4] = {9, 9, 9, 9};
         gl()->glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
         // Restores all channels. GL_EXT_multi_draw_arrays comes later in map order and expects a
         // green pixel, which it can't get with green masked out.
         gl()->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
         return mask[0] == 1 && mask[1] == 0 && mask[2] == 1 && mask[3] == 0 ? "" : "colour mask not set";
       }},
      {"GL_EXT_primitive_bounding_box",
       [] {
         ext::PrimitiveBoundingBoxEXT(-1, -2, -3, 1, 4, 5, 6, 1);
         GLfloat box[8] = {};
         gl()->glGetFloatv(GL_PRIMITIVE_BOUNDING_BOX, box);
         // The first four values are the minimum corner and the last four the maximum. Index 1 is
         // the minimum y, -2, and index 6 the maximum z, 6.
         return box[1] == -2 && box[6] == 6 ? "" : "bounding box not set";
       }},
      {"GL_EXT_texture_border_clamp",
       [] {
         newTexture(3, 1, 1, nullptr);
         const GLint colour[4] = {1, 2, 3, 4};
         ext::TexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, colour);
         GLint got[4] = {};
         gl()->glGetTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
         return got[0] == 1 && got[3] == 4 ? "" : "border colour not set";
       }},
      {"GL_EXT_texture_buffer",
       [] {
         const GLuint b = newBuffer(3, 64);
         GLuint t = 0;
         gl()->glGenTextures(1, &t);
         gl()->glBindTexture(GL_TEXTURE_BUFFER, t);
         ext::TexBufferEXT(GL_TEXTURE_BUFFER, GL_R32F, b);
         GLint store = 0;
         gl()->glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &store);
         return expectEqual(b, store, "buffer store");
       }},
      {"GL_KHR_blend_equation_advanced",
       [] {
         // A barrier changes no state a query could show: the driver call must leave no error.
         Es2::getFirstError(true);
         ext::BlendBarrierKHR();
         return errorWas(GL_NO_ERROR, 3);
       }},
      {"GL_OES_sample_shading",
       [] {
         ext::MinSampleShadingOES(0.5f);
         GLfloat v = 0;
         gl()->glGetFloatv(GL_MIN_SAMPLE_SHADING_VALUE, &v);
         // 0.5 is exact in binary floating point, so comparing with == is sound here.
         return v == 0.5f ? "" : "minimum sample shading " + std::to_string(v);
       }},
      {"GL_OES_texture_storage_multisample_2d_array",
       [] {
         GLuint t = 0;
         gl()->glGenTextures(1, &t);
         gl()->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, t);
         ext::TexStorage3DMultisampleOES(GL_TEXTURE_2D_MULTISAMPLE_ARRAY_OES, 1, GL_RGBA8, 4, 4, 2, GL_TRUE);
         GLint depth = 0;
         gl()->glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, GL_TEXTURE_DEPTH, &depth);
         return expectEqual(2, depth, "layers");
       }},
      {"GL_EXT_buffer_storage",
       [] {
         GLuint b = 0;
         gl()->glGenBuffers(1, &b);
         gl()->glBindBuffer(GL_ARRAY_BUFFER, b);
         ext::BufferStorageEXT(GL_ARRAY_BUFFER, 16, nullptr, GL_MAP_WRITE_BIT);
         GLint immutable = 0;
         gl()->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_IMMUTABLE_STORAGE_EXT, &immutable);
         return expectEqual(1, immutable, "immutable storage");
       }},
      {"GL_EXT_geometry_shader",
       [framebuffer] {
         const GLuint f = framebuffer();
         const GLuint t = newTexture(3, 2, 2, nullptr);
         // Replaces the texture that the helper attached. The two names differ, so the old
         // attachment would fail the comparison.
         ext::FramebufferTextureEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t, 0);
         GLint name = 0;
         gl()->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                     GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
         gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
         gl()->glDeleteFramebuffers(1, &f);
         return expectEqual(t, name, "attached texture");
       }},
  };
}

// Works in two passes: rows that the library must refuse, called with zeros, then real calls for
// what the context advertises, each checked against Mesa's state.
void runTable(const SSession& s, int api) {
  const std::string extensions = extensionString(api);
  printf("app extensions %s\n", extensions.c_str());
  // Calls refused in this context: the arguments never reach the driver.
  for (const SRowCall& r : kRows) {
    // A row that is let through would hand its zeros and null pointers to the driver, so it is
    // left to the second pass.
    if (letThrough(*r.row, api)) continue;
    printf("call %s\n", r.row->name);
    r.call();
  }
  // One call per extension the context advertises, after a record that separates them.
  egl::queryAPI();
  const std::map<std::string, Effect> effects = api == 1 ? effectsEs1(s) : effectsEs3(s);
  for (const auto& kv : effects) {
    if (!isExtensionSupported(extensions.c_str(), kv.first.c_str())) continue;
    // Empties both error words so that an error from one effect isn't charged to the next.
    Es1::getFirstError(true);
    Es2::getFirstError(true);
    printf("call %s\n", kv.first.c_str());
    const std::string failure = kv.second();
    // The temporary string built here lives until printf returns, so its c_str() stays valid for
    // the call.
    printf("effect %s %s\n", kv.first.c_str(), failure.empty() ? "ok" : ("FAIL " + failure).c_str());
  }
}

// The stand-in has emptied the context's extension string: every call is refused before it
// reaches the driver, and Mesa's pending error stays Mesa's.
void runRefuseAll(int api) {
  printf("app extensions %s\n", extensionString(api));
  // Leaves GL_INVALID_ENUM pending in Mesa. A refused call that queried the driver's error would
  // take it away, and the last lines of this function would show it.
  api == 1 ? gl1()->glEnable(0x1234) : gl()->glEnable(0x1234);
  for (const SRowCall& r : kRows) {
    printf("call %s\n", r.row->name);
    r.call();
  }
  // While host calling is off (as during a state snapshot) only the recorders that test their
  // flag first refuse.
  size_t complete = 0;
  // Adds 1 for each true flag. The count is printed so that a reader of the output knows how many
  // rows write a record in the pass below.
  for (const SRowCall& r : kRows) complete += r.complete;
  printf("app complete-rows %zu\n", complete);
  CTraceConfig::setHostCalling(false);
  for (const SRowCall& r : kRows) {
    printf("call %s\n", r.row->name);
    r.call();
  }
  CTraceConfig::setHostCalling(true);
  printf("app es1-first-error 0x%x\n", Es1::getFirstError(true));
  printf("app es2-first-error 0x%x\n", Es2::getFirstError(true));
  // glGetError returns the pending error and resets it. If the error from the start survived, the
  // first line shows 0x500 and the second 0x0.
  for (int i = 0; i < 2; ++i) printf("app driver-error 0x%x\n", api == 1 ? gl1()->glGetError() : gl()->glGetError());
}

// ---- Pass-through and record: the same pixels as Mesa's own functions ------------------------------

void runSceneEs1() {
  // One red, green, blue and white texel, so a flipped or shifted draw changes the picture.
  static const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  gl1()->glClearColor(0, 0, 0, 1);
  gl1()->glClear(GL_COLOR_BUFFER_BIT);
  newTexture(1, 2, 2, texels);
  const GLint crop[4] = {0, 0, 2, 2};
  // DrawTex takes its source from the crop rectangle, given as x, y, width and height; here it is
  // the whole texture.
  gl1()->glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  gl1()->glEnable(GL_TEXTURE_2D);
  auto drawTex = EXT(DrawTexiOES);
  // Position and size are in window pixels. The first draw scales 2 x 2 texels to 16 x 16, blocks
  // of 8 pixels; the second ends at (30, 26), inside the surface.
  drawTex(4, 4, 0, 16, 16);
  drawTex(22, 2, 0, 8, 24);
  printf("app error 0x%x\n", gl1()->glGetError());
}

void runSceneEs3() {
  gl()->glClearColor(0.1f, 0.1f, 0.1f, 1);
  gl()->glClear(GL_COLOR_BUFFER_BIT);
  const SProgram p = buildProgram();
  gl()->glUseProgram(p.program);
  GLuint vao = 0;
  EXT(GenVertexArraysOES)(1, &vao);
  // Bound before the attribute calls, because the vertex array object records the attribute setup
  // made while it is bound.
  EXT(BindVertexArrayOES)(vao);
  static const GLfloat triangles[] = {-1, -1, 0.5f, -1, -1, 0.5f, 0.2f, 0.2f, 1, 0.2f, 0.2f, 1};
  newBuffer(3, sizeof triangles);
  // Invalidating the old contents is fine because all 48 bytes, twelve floats, are written next.
  void* mapped = EXT(MapBufferRangeEXT)(GL_ARRAY_BUFFER, 0, sizeof triangles,
                                        GL_MAP_WRITE_BIT_EXT | GL_MAP_INVALIDATE_BUFFER_BIT_EXT);
  if (mapped) memcpy(mapped, triangles, sizeof triangles);
  // Drawing from a buffer that is still mapped is an error, so the unmap comes before the draws.
  gl()->glUnmapBuffer(GL_ARRAY_BUFFER);
  gl()->glEnableVertexAttribArray(0);
  gl()->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  auto uniform = EXT(ProgramUniform4fEXT);
  // Names the program explicitly instead of using the current one. Each draw takes the colour set
  // at that moment, so the two triangles come out in different colours.
  uniform(p.program, p.colour, 0.2f, 0.4f, 0.6f, 1);
  gl()->glDrawArrays(GL_TRIANGLES, 0, 3);
  uniform(p.program, p.colour, 0.9f, 0.8f, 0.1f, 1);
  gl()->glDrawArrays(GL_TRIANGLES, 3, 3);
  EXT(BindVertexArrayOES)(0);
  printf("app error 0x%x\n", gl()->glGetError());
}

// ---- Profile mode: no context model, yet the calls reach Mesa and the error words ------------------

void runProfile() {
  const SSession es1 = openContext(1);
  const SSession es3 = openContext(5, es1.display);
  if (!es1.ok || !es3.ok) {
    printf("app contexts failed\n");
    return;
  }
  // Switches between the contexts twice. The second round uses other values, so a result left from
  // the first can't pass for a new one.
  for (int round = 0; round < 2; ++round) {
    makeCurrent(es1);
    ext::BlendEquationOES(round == 0 ? GL_FUNC_SUBTRACT_OES : GL_FUNC_REVERSE_SUBTRACT_OES);
    GLint equation = 0;
    gl1()->glGetIntegerv(GL_BLEND_EQUATION_RGB_OES, &equation);
    // An invalid equation, made to raise an error after the valid call has been read back; the
    // line below shows which error word received it.
    ext::BlendEquationOES(0x1234);
    printf("app es1 round %d equation 0x%x es1-error 0x%x es2-error 0x%x\n", round, equation,
           Es1::getFirstError(true), Es2::getFirstError(true));

    makeCurrent(es3);
    ext::MinSampleShadingOES(round == 0 ? 0.25f : 0.75f);
    GLfloat shading = 0;
    gl()->glGetFloatv(GL_MIN_SAMPLE_SHADING_VALUE, &shading);
    // An invalid parameter name, the ES 3 counterpart of the bad blend equation above.
    ext::PatchParameteriEXT(0x1234, 3);
    printf("app es3 round %d shading %.2f es1-error 0x%x es2-error 0x%x\n", round, shading,
           Es1::getFirstError(true), Es2::getFirstError(true));
  }
}

// ---- eglGetProcAddress ----------------------------------------------------------------------------

std::string where(const void* p) {
  Dl_info info{};
  if (!p) return "null";
  // dladdr finds the loaded executable or shared object that contains the address, and fails for
  // memory that belongs to none.
  if (!dladdr(p, &info) || !info.dli_fname) return "unknown";
  return info.dli_fname;
}

void runProcAddress() {
  struct SCase {
    const char* name;
    const void* entry;  // the library's entry function it must give, or null
  };
  const SCase cases[] = {
      {"glDebugMessageControl", reinterpret_cast<const void*>(&ext::DebugMessageControlKHR)},
      {"glDebugMessageControlKHR", reinterpret_cast<const void*>(&ext::DebugMessageControlKHR)},
      {"glDiscardFramebufferEXT", reinterpret_cast<const void*>(&ext::DiscardFramebufferEXT)},
      {"glMultiDrawArrays", reinterpret_cast<const void*>(&ext::MultiDrawArraysEXT)},
      {"glBlendEquationEXT", nullptr},
      {"eglNoSuchFunctionMOX", nullptr},
  };
  // The file this function was loaded from. A pointer from the same file is reported as "library"
  // when it isn't the expected entry.
  const std::string self = where(reinterpret_cast<const void*>(&runProcAddress));
  for (const SCase& c : cases) {
    puts((std::string("call ") + c.name).c_str());
    const void* p = reinterpret_cast<const void*>(egl::getProcAddress(c.name));
    // The null test has to come first: for names with no expected entry, a null result would equal
    // c.entry and be reported as "entry".
    const char* kind = !p ? "null" : p == c.entry ? "entry" : where(p) == self ? "library" : "driver";
    printf("app %s %s\n", c.name, kind);
  }
}

// ---- With the extension stand-in as the host libraries ------------------------------------------

template <class F>
F fake(const char* name) {
  // Each function type has its own static handle. dlopen returns the same loaded library for the
  // same file, so they share one journal and one set of counters.
  static void* handle = dlopen(MOXFAKE_EXT, RTLD_NOW | RTLD_LOCAL);
  void* f = handle ? dlsym(handle, name) : nullptr;
  // A library that can't be loaded and a missing symbol end the same way, with exit code 5 and the
  // name on stderr.
  if (!f) {
    fprintf(stderr, "the extension stand-in lacks %s\n", name);
    exit(5);
  }
  return reinterpret_cast<F>(f);
}

void printJournal() {
  const size_t n = fake<MoxFakeExtJournalSizeFn>("moxfake_ext_journal_size")();
  for (size_t i = 0; i < n; ++i)
    printf("journal %s\n", fake<MoxFakeExtJournalLineFn>("moxfake_ext_journal_line")(i));
  printf("app journal-size %zu\n", n);
}

std::string hex(const void* p) {
  // Room for "0x", sixteen digits and the terminator. Printing addresses lets the output be
  // matched with pointer values logged elsewhere.
  char text[32];
  snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}

// The context's extension flags, as its first make-current filled them.
void runFlags(int api) {
  printf("app extensions %s\n", extensionString(api));
  egl::Context* context = egl::GetTracker().getCurrentContext();
  if (!context) return;
  for (unsigned i = 0; i < GLESExtensions::count; ++i)
    printf("app flag %s %d\n", GLESExtensions::name(i), *context->extensions.flag(i) ? 1 : 0);
}

// What each slot of the extension host table holds; then two calls through the entries.
void runSlots() {
  SExtHost* host = ExtHost();
  // Compared as text with the path dladdr reports, so the library must have been loaded under this
  // same path.
  const std::string standIn = MOXFAKE_EXT;
  struct SSlot {
    const char* name;
    const void* fn;
    const void* stub;
  };
  // One element per function in the list, with the pointer the table holds now and the stub of the
  // same name.
  const SSlot slots[] = {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  {#NAME, reinterpret_cast<const void*>(host->NAME), reinterpret_cast<const void*>(&SExtHost::Stub::NAME)},
#include "ext_functions.inc"
  };
  for (const SSlot& s : slots) {
    // Stubs are recognised by address first; what remains is sorted by the file it was loaded
    // from.
    const char* kind = s.fn == s.stub ? "stub" : where(s.fn) == standIn ? "stand-in" : "driver";
    printf("app slot %s %s\n", s.name, kind);
  }
  auto lookups = fake<MoxFakeExtCountFn>("moxfake_ext_lookups");
  printf("app lookups %d %d\n", lookups("glDebugMessageControlKHR"), lookups("glDebugMessageControl"));
  const void* core = reinterpret_cast<const void*>(EglHost()->eglGetProcAddress("glDebugMessageControl"));
  // The test of core keeps two null pointers from counting as a match.
  printf("app debug-slot-is-core %d\n", core && reinterpret_cast<const void*>(host->glDebugMessageControlKHR) == core);

  GLuint vao = 0;
  mesa<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES")(1, &vao);
  // A generated name becomes a vertex array object only when bound; without this, the
  // IsVertexArrayOES query would be false.
  mesa<PFNGLBINDVERTEXARRAYOESPROC>("glBindVertexArrayOES")(vao);
  printf("app is-vertex-array %d\n", ext::IsVertexArrayOES(vao));
  printf("app is-fence %d\n", ext::IsFenceNV(1));
}

// Stand-in calls through their recorders: journaled once each, never while host calling is
// off; a failing one writes nothing, not even to a read-only page.
void runJournal() {
  static const GLuint fences[2] = {8, 9};
  static const char marker[] = "hello";
  printf("app fences %s\napp marker %s\n", hex(fences).c_str(), hex(marker).c_str());
  auto calls = fake<MoxFakeExtCountFn>("moxfake_ext_calls");
  // A baseline for the counter. The difference printed after the call is the number of error
  // queries that the recorder made.
  int queries = calls("glGetError");
  ext::DeleteFencesNV(2, fences);
  printf("app error-queries %d\n", calls("glGetError") - queries);
  // The same marker with length 0 and with length 3, then a null one with a negative length, to
  // show how each is recorded.
  ext::InsertEventMarkerEXT(0, marker);
  ext::InsertEventMarkerEXT(3, marker);
  ext::InsertEventMarkerEXT(-1, nullptr);

  const int32_t seven = 7;
  fake<MoxFakeExtOutputFn>("moxfake_ext_output")("glGetFenceivNV", 2, &seven, sizeof seven);
  GLint status = -1;
  printf("app status-at %s\n", hex(&status).c_str());
  ext::GetFenceivNV(5, GL_FENCE_STATUS_NV, &status);
  printf("app status %d error 0x%x\n", status, Es2::getFirstError(true));

  CTraceConfig::setHostCalling(false);
  // Takes the baseline afresh; the two calls below should leave the difference at 0 while host
  // calling is off.
  queries = calls("glGetError");
  ext::DeleteFencesNV(2, fences);
  ext::GetFenceivNV(5, GL_FENCE_STATUS_NV, &status);
  printf("app error-queries-without-host %d\n", calls("glGetError") - queries);
  CTraceConfig::setHostCalling(true);

  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  memset(page, 0x5a, 4096);
  // The fill must come before this, since from here on a write to the page ends the process. A
  // recorder that touched the output of the failed call would therefore crash or show up in the
  // byte check.
  mprotect(page, 4096, PROT_READ);
  fake<MoxFakeExtFailFn>("moxfake_ext_fail")("glGetFenceivNV", GL_INVALID_VALUE);
  printf("app guard-at %s\n", hex(page).c_str());
  ext::GetFenceivNV(5, GL_FENCE_STATUS_NV, static_cast<GLint*>(page));
  const auto* bytes = static_cast<const unsigned char*>(page);
  bool untouched = true;
  for (int i = 0; i < 4096; ++i) untouched = untouched && bytes[i] == 0x5a;
  printf("app failed error 0x%x untouched %d driver-error 0x%x\n", Es2::getFirstError(true), untouched ? 1 : 0,
         gl()->glGetError());
  munmap(page, 4096);
}

// Aliases forwarded to Mesa's core functions: Mesa's state and errors are real.
void runForward(int api) {
  // A clip plane is transformed by the inverse of the modelview matrix. That is still the identity
  // in this new context, so 1 2 3 4 should come back unchanged.
  if (api == 1) {
    const GLfloat plane[4] = {1, 2, 3, 4};
    ext::ClipPlanefQEL(GL_CLIP_PLANE0, plane);
    GLfloat got[4] = {};
    gl1()->glGetClipPlanef(GL_CLIP_PLANE0, got);
    printf("app clip-plane %g %g %g %g error 0x%x\n", got[0], got[1], got[2], got[3], Es1::getFirstError(true));
    return;
  }
  GLuint rb = 0;
  gl()->glGenRenderbuffers(1, &rb);
  gl()->glBindRenderbuffer(GL_RENDERBUFFER, rb);
  ext::RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, 4, GL_RGBA8, 16, 8);
  // Read before the rejected call below, so the storage line reports the error of the valid call
  // alone.
  const unsigned stored = Es2::getFirstError(true);
  GLint width = 0, height = 0, format = 0;
  gl()->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  gl()->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  gl()->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
  printf("app storage %d %d 0x%x error 0x%x\n", width, height, format, stored);
  // A negative width is GL_INVALID_VALUE. The line after shows the error the library recorded
  // beside what is still pending in the driver.
  ext::RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, 4, GL_RGBA8, -1, 8);
  printf("app rejected error 0x%x driver-error 0x%x\n", Es2::getFirstError(true), gl()->glGetError());
  // Creates, tests and deletes one fence sync. A sync that nobody waits on is gone at once when
  // deleted, so the second test should give 0.
  GLsync sync = ext::FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  printf("app is-sync %d\n", ext::IsSyncAPPLE(sync));
  ext::DeleteSyncAPPLE(sync);
  printf("app is-sync-after-delete %d error 0x%x\n", ext::IsSyncAPPLE(sync), Es2::getFirstError(true));
}

void runInfo() {
  egl::Context* context = egl::GetTracker().getCurrentContext();
  printf("app context-api %u\n", context ? context->api : 0u);
}

// Runs the scenario if it is one of its own. False means the name was not recognised, and main
// goes on to its other scenarios.
bool runWithStandIn(const std::string& scenario, const SSession&, int api) {
  if (scenario == "flags-es1" || scenario == "flags-es3")
    runFlags(api);
  else if (scenario == "slots-es3")
    runSlots();
  else if (scenario == "journal-es3")
    runJournal();
  else if (scenario == "forward-es1" || scenario == "forward-es3")
    runForward(api);
  else if (scenario == "info-es2")
    runInfo();
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering holds even when stdout is a pipe or a file. Each "call NAME" line is written
  // out before the library prints for that call, and a crash loses no finished line.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: ext_probe SCENARIO [direct|lib]\n");
    return 2;
  }
  const std::string scenario = argv[1];
  g_direct = argc > 2 && strcmp(argv[2], "direct") == 0;
  // Handled before a session is opened because this scenario opens its own two contexts.
  if (scenario == "profile") {
    runProfile();
    printf("app done\n");
    return 0;
  }
  const auto endsWith = [&scenario](const char* tail) {
    const size_t n = strlen(tail);
    return scenario.size() > n && scenario.compare(scenario.size() - n, n, tail) == 0;
  };
  // The suffix picks the context: "table-es1" gives 1, "info-es2" gives 2. The rest gets an ES 3.2
  // context, including names without a suffix such as "procaddress".
  const int api = endsWith("-es1") ? 1 : endsWith("-es2") ? 2 : 5;
  const SSession session = openContext(api);
  if (!session.ok) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  if (scenario == "blend-es1") {
    runBlendEs1();
  } else if (scenario == "blend-es3") {
    runBlendEs3(session);
  } else if (scenario == "table-es1" || scenario == "table-es3") {
    runTable(session, api);
  } else if (scenario == "refuse-es1" || scenario == "refuse-es3") {
    runRefuseAll(api);
    printJournal();
  } else if (runWithStandIn(scenario, session, api)) {
    printJournal();
  } else if (scenario == "scene-es1" || scenario == "scene-es3") {
    api == 1 ? runSceneEs1() : runSceneEs3();
    if (!writePixels(api)) return 4;
  } else if (scenario == "procaddress") {
    runProcAddress();
  } else if (runFixedFunctionScenario(scenario)) {
  } else {
    fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  // Reached only when the scenario ran to its end, so a missing "app done" marks a crash or an
  // early exit. Exit codes are 2 for bad usage, 3 for no context, 4 for unwritten pixels and 5
  // from fake.
  printf("app done\n");
  return 0;
}
