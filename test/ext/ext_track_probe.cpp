// Stands in for an application whose extension calls keep the library's state trackers current:
// framebuffer objects, texture parameters, palette pointers, mapped buffers, vertex array objects,
// EGL-image textures and queries, on Mesa (surfaceless platform, pbuffer) with EGL and the
// extension functions through the library's egl:: and ext:: entry functions. It reads the
// trackers in-process and prints them as "app KEY VALUE" lines; "call NAME" precedes what the
// library printed for that call. The frame window is moved in-process: before the window the
// calls are tracked and not recorded, inside it they are recorded.
//   ext_track_probe es1|palette-es1|objects-es2|objects-es3|mipmap-es3
// Run in a directory holding "moxtraceconfig.json" (StartFrame beyond the calls).
#define GL_GLEXT_PROTOTYPES 1
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FakeExt.h"
#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

// Handles that openContext fills and the scenarios borrow. Nothing here destroys them, so the
// context stays current until the process ends, and images can be made from its textures at any
// point of a run.
struct SSession {
  void* display = nullptr;
  void* context = nullptr;
  void* surface = nullptr;
};

// A 32 x 32 pbuffer context of OpenGL ES 1.1 (api 1), 2.0 (api 2) or 3.2 (api 5), made current.
bool openContext(int api, SSession& s) {
  s.display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!egl::initialize(s.display, &major, &minor)) return false;
  // The value 5 stands for 3.2, so anything that is neither 1 nor 2 asks for the ES3 bit. The
  // config has to carry the bit of the context version requested further down.
  const int renderable = api == 1 ? EGL_OPENGL_ES_BIT : api == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES3_BIT;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,       8,          EGL_NONE};
  void* config = nullptr;
  int count = 0;
  // eglChooseConfig can succeed and still match nothing, which leaves config null; the count has
  // to be checked as well as the result.
  if (!egl::chooseConfig(s.display, configAttribs, &config, 1, &count) || count < 1) return false;
  egl::bindAPI(EGL_OPENGL_ES_API);
  // Values 1 and 2 pass through as the major version with minor 0, while 5 becomes major 3, minor
  // 2.
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, api < 3 ? api : 3, EGL_CONTEXT_MINOR_VERSION,
                                api < 3 ? 0 : 2, EGL_NONE};
  const int surfaceAttribs[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};
  s.context = egl::createContext(s.display, config, nullptr, contextAttribs);
  s.surface = egl::createPbufferSurface(s.display, config, surfaceAttribs);
  return s.context && s.surface && egl::makeCurrent(s.display, s.surface, s.surface, s.context);
}

// Before the frame window the calls update the trackers only; inside it they are recorded.
void tracking() { CTraceConfig::setStartFrame(1000); }
// No scenario swaps buffers, so the position relative to the window changes only through
// tracking() and recording(). Each scenario starts with one of them and must not rely on the start
// frame from the configuration file.
void recording() { CTraceConfig::setStartFrame(0); }

CFFContextState* es1() { return egl::GetEs1State(); }
CEs2ContextState* es2() { return egl::GetEs2State(); }

// Calls through gl1() and gl() go to the driver behind the library's back. The scenarios use them
// to set up state the trackers have not seen, and to read driver state without leaving a record.
SEs1Host* gl1() { return Es1Host(); }
GLESPPHost* gl() { return PPHost(); }

// F must be the exact function pointer type, since the cast checks nothing. It serves to map a
// buffer range without the library noticing, so that only the unmap passes through the library.
template <class F>
F mesa(const char* name) {
  return reinterpret_cast<F>(EglHost()->eglGetProcAddress(name));
}

template <class F>
F fake(const char* name) {
  static void* handle = dlopen(MOXFAKE_EXT, RTLD_NOW | RTLD_LOCAL);
  void* f = handle ? dlsym(handle, name) : nullptr;
  if (!f) {
    fprintf(stderr, "the extension stand-in lacks %s\n", name);
    exit(5);
  }
  return reinterpret_cast<F>(f);
}

// Formats through uintptr_t instead of %p, whose text depends on the C library: null is 0x0 here
// and address 64 is 0x40.
std::string hex(const void* p) {
  char text[32];
  snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}

// EGL takes the texture name in place of a client buffer pointer, hence the widening through
// uintptr_t. The attribute picks level 0, which es1Texture and es2Texture have defined before
// their names get here.
void* createImage(const SSession& s, GLuint texture) {
  const int attribs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
  return egl::createImageKHR(s.display, s.context, EGL_GL_TEXTURE_2D_KHR,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(texture)), attribs);
}

// ---- Printing the trackers --------------------------------------------------------------------

void printEs1Objects(const char* key) {
  // Prints the map key next to the name stored in the record, so a record filed under the wrong
  // key, or one whose name was never filled in, shows up.
  CFFContextState* s = es1();
  printf("app %s rb", key);
  for (const auto& kv : s->m_renderbuffers)
    printf(" %u:%u:%d:%d:0x%x", kv.first, kv.second.name, kv.second.width, kv.second.height,
           kv.second.internalFormat);
  printf(" fb");
  for (const auto& kv : s->m_framebuffers) {
    const CFFContextState::FramebufferDefinition& f = kv.second;
    printf(" %u:%u:%u:0x%x:%u:%u:0x%x:%u:%u:0x%x:%u", kv.first, f.name, f.colourName, f.colourType, f.colourLevel,
           f.depthName, f.depthType, f.depthLevel, f.stencilName, f.stencilType, f.stencilLevel);
  }
  printf(" binding %u\n", s->m_framebufferBinding);
}

// The container maps a texture name to its levels, and only level 0 is printed. The lookups use
// find, count and at, which add nothing, so printing cannot create the record it is looking for.
template <class Textures>
void printLevel0(const char* key, const Textures& textures, GLuint name) {
  auto it = textures.find(name);
  if (it == textures.end() || !it->second.count(0)) {
    printf("app %s none\n", key);
    return;
  }
  const TextureDefinition& t = it->second.at(0);
  printf("app %s 0x%x 0x%x 0x%x 0x%x mipmap %d crop %d %d %d %d\n", key, t.parameters[0], t.parameters[1],
         t.parameters[2], t.parameters[3], t.generateMipmap ? 1 : 0, t.cropRect[0], t.cropRect[1], t.cropRect[2],
         t.cropRect[3]);
}

// A buffer record: size, mapping state, and its bytes as runs "value x count".
void printBuffer(const char* key, const BufferDefinition* b) {
  if (!b) {
    printf("app %s none\n", key);
    return;
  }
  printf("app %s size %d mapped %d access 0x%x bytes", key, b->size, b->mapped ? 1 : 0, b->mapAccess);
  const unsigned char* d = b->data.get();
  // A record without data prints its size and state but no runs. Since d[i] equals itself, j moves
  // at least one byte on each pass and the loop ends. 64 bytes of 7, 32 of 9 and 160 of 7 print as
  // "7*64 9*32 7*160".
  for (int32_t i = 0; d && i < b->size;) {
    int32_t j = i;
    while (j < b->size && d[j] == d[i]) ++j;
    printf(" %u*%d", d[i], j - i);
    i = j;
  }
  printf("\n");
}

template <class Map>
void printKeys(const char* key, const Map& map) {
  printf("app %s", key);
  for (const auto& kv : map) printf(" %u", static_cast<unsigned>(kv.first));
  printf("\n");
}

// ---- OpenGL ES 1 ------------------------------------------------------------------------------

GLuint es1Texture() {
  // Leaves the new texture bound on the driver's active unit, and callers depend on that: the
  // ext:: calls that follow act on it. The null pixels allocate a 16 x 8 level without defining
  // its contents.
  GLuint t = 0;
  gl1()->glGenTextures(1, &t);
  gl1()->glBindTexture(GL_TEXTURE_2D, t);
  gl1()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return t;
}

// A buffer of 256 bytes bound to target through Mesa (the tracker has not seen it).
GLuint es1Buffer(GLenum target, unsigned char fill) {
  // The buffer stays bound to target afterwards, which the mapping calls need. The fill value
  // tells the original bytes apart from those written later through a mapping.
  std::vector<unsigned char> bytes(256, fill);
  GLuint b = 0;
  gl1()->glGenBuffers(1, &b);
  gl1()->glBindBuffer(target, b);
  gl1()->glBufferData(target, 256, bytes.data(), GL_DYNAMIC_DRAW);
  return b;
}

// Gives null when the tracker holds no record, which printBuffer prints as "none". Indexing the
// map instead would add an empty record and hide that case.
const BufferDefinition* es1Record(GLuint name) {
  CFFContextState* s = es1();
  auto it = s->m_resources->buffers.find(name);
  return it == s->m_resources->buffers.end() ? nullptr : &it->second;
}

// Goes through the ES 1 trackers outside the window first, then repeats a selection inside it.
// Later steps reuse earlier objects (rb[0], u, b), and runEs1Snapshot afterwards starts from the
// state left here, so moving or removing a call can change lines printed much further down.
void runEs1(const SSession& session) {
  tracking();
  GLuint rb[2] = {0, 0};
  ext::GenRenderbuffersOES(2, rb);
  printEs1Objects("generated");
  ext::BindRenderbufferOES(GL_RENDERBUFFER_OES, rb[0]);
  ext::RenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 16, 8);
  // A negative width raises GL_INVALID_VALUE. The next print shows whether the 16 x 8 record of
  // rb[0] came through unchanged.
  ext::RenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, -1, 4);  // rejected
  ext::BindRenderbufferOES(GL_RENDERBUFFER_OES, rb[1]);
  ext::RenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, 16, 8);
  const GLuint t = es1Texture();
  GLuint fb = 0;
  ext::GenFramebuffersOES(1, &fb);
  ext::BindFramebufferOES(GL_FRAMEBUFFER_OES, fb);
  ext::FramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, t, 0);
  ext::FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, rb[1]);
  ext::FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, 0x1234, GL_RENDERBUFFER_OES, rb[0]);  // rejected
  printf("app names rb %u %u fb %u texture %u\n", rb[0], rb[1], fb, t);
  printEs1Objects("attached");
  ext::BindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  printEs1Objects("unbound");
  ext::DeleteRenderbuffersOES(-1, rb);  // rejected
  printEs1Objects("rejected-delete");
  // rb[1] is the depth attachment of fb, but fb was unbound above, so GL does not detach it. rb[0]
  // is kept because the recorded part binds it again.
  ext::DeleteRenderbuffersOES(1, &rb[1]);
  ext::DeleteFramebuffersOES(1, &fb);
  // GL silently ignores names it does not know when deleting, so unlike the count of -1 this is no
  // error; the tracker has to cope with a name it has no record for.
  const GLuint missing = 77;
  ext::DeleteFramebuffersOES(1, &missing);
  printEs1Objects("deleted");

  // Texture parameters of a texture the tracker has not seen, bound through Mesa.
  const GLuint u = es1Texture();
  ext::TexParameterxOES(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Switched on and then off, so the printed flag tells whether the second value replaced the
  // first.
  ext::TexParameterxOES(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  ext::TexParameterxOES(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
  ext::TexParameterxOES(0x1234, GL_TEXTURE_MAG_FILTER, GL_NEAREST);  // rejected: not tracked
  // Four different values, so that a swapped or dropped component is visible in the printed crop
  // rectangle.
  const GLfixed crop[4] = {1, 2, 3, 4};
  ext::TexParameterxvOES(0x1234, GL_TEXTURE_CROP_RECT_OES, crop);  // rejected, tracked all the same
  printLevel0("texture", es1()->m_resources->textures, u);
  // A fresh texture, so whatever is printed for it can only come from the GenerateMipmapOES call.
  const GLuint v = es1Texture();
  ext::GenerateMipmapOES(GL_TEXTURE_2D);
  printLevel0("mipmapped", es1()->m_resources->textures, v);

  // EGL-image textures: the 2D texture of the tracker's active unit, bound through the library.
  const GLuint source = es1Texture();
  void* image = createImage(session, source);
  GLuint w = 0;
  gl1()->glGenTextures(1, &w);
  // Unit 1 is selected and w bound there through the library, while source stays bound on unit 0.
  // An entry stored under w therefore shows that the tracked active unit was used and not simply
  // the first one.
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glBindTexture(GL_TEXTURE_2D, w);
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
  // Indexing adds a null entry when the key is missing, so the printed entry has to equal the
  // image address; the presence of w among the keys printed next proves nothing by itself.
  printf("app image %s texture %u entry %s\n", hex(image).c_str(), w, hex(es1()->m_textureEglImages[w]).c_str());
  printKeys("image-keys", es1()->m_textureEglImages);
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, nullptr);
  printKeys("image-keys-after-null", es1()->m_textureEglImages);
  // Another target is keyed 0.
  GLuint x = 0;
  gl1()->glGenTextures(1, &x);
  gl1()->glBindTexture(GL_TEXTURE_EXTERNAL_OES, x);
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, image);
  printf("app external-error 0x%x\n", Es1::getFirstError(true));
  printKeys("image-keys-external", es1()->m_textureEglImages);
  // Back to unit 0, because the crop rectangle call in the recorded part expects u on the unit
  // that is active there.
  Es1Entry::_glActiveTexture(GL_TEXTURE0);

  // Mapped buffers: the mapping state and the written bytes reach the buffer record.
  const GLuint b = es1Buffer(GL_ARRAY_BUFFER, 1);
  unsigned char* p = static_cast<unsigned char*>(ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
  printBuffer("mapped", es1Record(b));
  // These writes go straight into the mapped memory with no library call, so the unmap is the
  // moment at which the record can pick them up.
  if (p) memset(p, 7, 256);
  printf("app unmap %d\n", ext::UnmapBufferOES(GL_ARRAY_BUFFER));
  printBuffer("unmapped", es1Record(b));
  // The library sees only the unmap of this mapping, not its offset or length. Bytes 64 to 95
  // become 9 and the rest stay 7, so a correct record prints as "7*64 9*32 7*160".
  p = static_cast<unsigned char*>(
      mesa<PFNGLMAPBUFFERRANGEEXTPROC>("glMapBufferRangeEXT")(GL_ARRAY_BUFFER, 64, 32, GL_MAP_WRITE_BIT_EXT));
  if (p) memset(p, 9, 32);
  ext::UnmapBufferOES(GL_ARRAY_BUFFER);
  printBuffer("range-unmapped", es1Record(b));

  // Recorded: the element array buffer's shadow follows also inside the window. Its shadow block
  // is shared with another record first, which keeps the old bytes.
  const GLuint e = es1Buffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const std::vector<unsigned char> three(256, 3);
  // Sent through the library, so the tracker gets the 256 bytes of 3 that replace the zeros from
  // es1Buffer.
  Es1Entry::_glBufferData(GL_ELEMENT_ARRAY_BUFFER, 256, three.data(), GL_DYNAMIC_DRAW);
  // 999 is only a key in the tracker, not a buffer of the driver. After the mapping below writes
  // 5, the element record should show 5*256 and this one still 3*256; writing into the shared
  // block in place would change both.
  es1()->m_resources->buffers[999] = es1()->m_resources->buffers[e];
  recording();
  GLuint recorded[2] = {0, 0};
  ext::GenRenderbuffersOES(2, recorded);
  // Stack addresses differ from run to run, so they are printed to let the pointer values in the
  // library's output be matched with them.
  printf("app recorded-names %s %u %u\n", hex(recorded).c_str(), recorded[0], recorded[1]);
  ext::BindRenderbufferOES(GL_RENDERBUFFER_OES, rb[0]);
  GLint width = -1;
  printf("app width-at %s\n", hex(&width).c_str());
  ext::GetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &width);
  ext::GetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, 0x1234, &width);  // rejected: no value
  ext::BindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
  // Creating the later textures left another one bound, so u is bound again. With a valid target
  // the driver accepts the crop rectangle this time.
  gl1()->glBindTexture(GL_TEXTURE_2D, u);
  printf("app crop-at %s\n", hex(crop).c_str());
  ext::TexParameterxvOES(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  p = static_cast<unsigned char*>(ext::MapBufferOES(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
  if (p) memset(p, 5, 256);
  ext::UnmapBufferOES(GL_ELEMENT_ARRAY_BUFFER);
  printBuffer("element", es1Record(e));
  printBuffer("sharer", es1Record(999));
  // The library keeps element array buffers in this list as well as in the buffer records, so the
  // same mapping has to reach both. A missing node prints 0 0.
  const CBufferObjectList::SNode* node = Es1::BufferList.GetBufferObject(e);
  printf("app element-list %u %u\n", node ? node->size : 0u, node && node->data ? node->data[0] : 0u);
  gl1()->glBindBuffer(GL_ARRAY_BUFFER, b);
  void* mapped = ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
  void* pointer = nullptr;
  printf("app pointer-at %s mapping %s\n", hex(&pointer).c_str(), hex(mapped).c_str());
  ext::GetBufferPointervOES(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER_OES, &pointer);
  ext::UnmapBufferOES(GL_ARRAY_BUFFER);
  GLfixed mantissa[16] = {};
  GLint exponent[16] = {};
  gl1()->glMatrixMode(GL_MODELVIEW);
  gl1()->glLoadIdentity();
  // In column-major order element 12 is the x translation, here 2. Each component is a 16.16
  // mantissa times two to its exponent: mantissa 65536 with exponent 1 is 1.0 x 2 = 2. A status
  // bit is set for each component that is not valid, so 0 means all sixteen are.
  gl1()->glTranslatef(2, 0, 0);
  const GLbitfield status = ext::QueryMatrixxOES(mantissa, exponent);
  printf("app query-matrix %u %d %d\n", status, mantissa[12], exponent[12]);
}

// The calls a snapshot makes, with host calling off: records only, no driver, no tracker change.
std::string es1Summary() {
  // Puts tracker sizes and the driver's own bindings into one string, so that comparing the text
  // from before and after shows a leak into either side.
  CFFContextState* s = es1();
  GLint rb = 0, fb = 0;
  gl1()->glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &rb);
  gl1()->glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &fb);
  char text[160];
  snprintf(text, sizeof text, "rb %zu fb %zu vao %zu binding %u mesa-rb %d mesa-fb %d slot4 %u", s->m_renderbuffers.size(),
           s->m_framebuffers.size(), s->m_vertexArrays.size(), s->m_framebufferBinding, rb, fb,
           Es1::VAHandler.GetVertAttribs(4)->size);
  return text;
}

void runEs1Snapshot() {
  recording();
  const std::string before = es1Summary();
  CTraceConfig::setHostCalling(false);
  // With host calling off no driver hands out a name, so the caller supplies 41 for the record,
  // and the bind calls below use the same number.
  GLuint name = 41;
  ext::GenRenderbuffersOES(1, &name);
  ext::BindRenderbufferOES(GL_RENDERBUFFER_OES, 41);
  ext::RenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 16, 8);
  ext::GenFramebuffersOES(1, &name);
  ext::BindFramebufferOES(GL_FRAMEBUFFER_OES, 41);
  ext::FramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 42, 0);
  ext::FramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 41);
  printf("app snapshot-map %s\n", hex(ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES)).c_str());
  ext::GenVertexArraysOES(1, &name);
  ext::BindVertexArrayOES(41);
  ext::CurrentPaletteMatrixOES(3);
  ext::MatrixIndexPointerOES(2, GL_UNSIGNED_BYTE, 4, reinterpret_cast<const void*>(16));
  ext::WeightPointerOES(2, GL_FLOAT, 8, reinterpret_cast<const void*>(32));
  // Host calling has to be on again before the scenario ends its comparison, and nothing between
  // the two switches may depend on a driver result.
  CTraceConfig::setHostCalling(true);
  printf("app snapshot-name-at %s\n", hex(&name).c_str());
  printf("app snapshot-before %s\napp snapshot-after %s\n", before.c_str(), es1Summary().c_str());
}

// ---- Palette pointers on the stand-in ---------------------------------------------------------

void printSlot(const char* key, unsigned slot) {
  // Shows the attribute handler's slot beside the matching array of the current vertex array
  // object, two copies that the same pointer call should update alike. Slot 4 picks the matrix
  // index array and any other number the weight array; callers pass 4 or 5.
  const CVertexAttribsHandler::SAttrib* a = Es1::VAHandler.GetVertAttribs(slot);
  const CFFContextState::vaoDefinition& vao = es1()->m_vertexArrays[es1()->m_vertexArrayBinding];
  const CFFContextState::ClientArray& c = slot == 4 ? vao.matrixIndexArray : vao.weightArray;
  printf("app %s slot %u 0x%x %u %s %u vao %d 0x%x %d %s %u\n", key, a->size, a->type, a->stride,
         hex(a->pointer).c_str(), a->buffer, c.size, c.type, c.stride, hex(c.pointer).c_str(), c.buffer);
}

void runPalette() {
  tracking();
  // With a buffer bound this is an offset of 64 bytes. Nothing in this scenario draws, so made-up
  // addresses like this one are never read.
  const void* p = reinterpret_cast<const void*>(0x40);
  GLuint b = 0;
  gl1()->glGenBuffers(1, &b);
  gl1()->glBindBuffer(GL_ARRAY_BUFFER, b);
  printf("app buffer %u\n", b);
  ext::MatrixIndexPointerOES(3, GL_UNSIGNED_BYTE, 0, p);
  printSlot("index", 4);
  // Both binds bypass the library, so the buffer names printed for the two slots, b and then 0,
  // show whether the pointer calls took up the binding in force at that moment.
  gl1()->glBindBuffer(GL_ARRAY_BUFFER, 0);
  ext::WeightPointerOES(2, GL_FLOAT, 8, reinterpret_cast<const void*>(0x80));
  printSlot("weight", 5);
  // A driver error, then recordData clear: the handler and the record stay.
  fake<MoxFakeExtFailFn>("moxfake_ext_fail")("glWeightPointerOES", GL_INVALID_VALUE);
  ext::WeightPointerOES(4, GL_FIXED, 16, reinterpret_cast<const void*>(0x100));
  fake<MoxFakeExtFailFn>("moxfake_ext_fail")("glWeightPointerOES", 0);
  printSlot("weight-after-error", 5);
  CTraceConfig::setRecordData(false);
  ext::WeightPointerOES(4, GL_FIXED, 16, reinterpret_cast<const void*>(0x100));
  printSlot("weight-without-data", 5);
  CTraceConfig::setRecordData(true);

  // Palette matrix 2 made current grows the palette to three stacks, moving the texture units'
  // stacks up; the palette matrix loaded from the modelview takes the tracked modelview.
  Es1Entry::_glMatrixMode(GL_TEXTURE);
  Es1Entry::_glTranslatef(0.5f, 0.0f, 0.0f);
  Es1Entry::_glMatrixMode(GL_MODELVIEW);
  Es1Entry::_glTranslatef(1.0f, 2.0f, 3.0f);
  // Selects the palette matrix that the load on the next line fills, so it has to come first.
  ext::CurrentPaletteMatrixOES(2);
  ext::LoadPaletteFromModelViewMatrixOES();
  const CFFContextState* s = es1();
  // Palette stacks start at index 2 and the texture units follow them. With three palette stacks,
  // palette matrix 2 is at index 4 and texture unit 0 at 2 + 3 = 5. The expected translations are
  // 1 2 3 and 0.5. Both pointers are taken after the growth, which may move the stacks.
  const float* palette = s->m_matrixStacks[2 + 2].back().m;
  const float* texture = s->m_matrixStacks[2 + s->m_paletteMatrixCount].back().m;
  printf("app palette %u %u %g %g %g texture %g\n", s->m_paletteMatrixCount, s->m_currentPaletteMatrix, palette[12],
         palette[13], palette[14], texture[12]);
  recording();
  printf("app pointer %s\n", hex(p).c_str());
  ext::MatrixIndexPointerOES(3, GL_UNSIGNED_BYTE, 0, p);
}

// ---- OpenGL ES 2 and 3 ------------------------------------------------------------------------

GLuint es2Texture() {
  // Unlike es1Texture this goes through the library, so the tracker knows the texture and its
  // binding. The texture stays bound, and inside the window these calls are recorded too.
  GLuint t = 0;
  gles::genTextures(1, &t);
  gles::bindTexture(GL_TEXTURE_2D, t);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return t;
}

const BufferDefinition* es2Record(GLuint name) {
  CEs2ContextState* s = es2();
  auto it = s->resources()->buffers.find(name);
  return it == s->resources()->buffers.end() ? nullptr : &it->second;
}

// Prints only the entries within the two stored counts. Entries between attached points are
// printed as they stand, which shows how a gap was filled.
void printFramebuffer(const char* key, GLuint name) {
  const FBODefinition& f = es2()->framebuffers[name];
  printf("app %s colours %u", key, f.colourAttachmentCount);
  for (uint32_t i = 0; i < f.colourAttachmentCount; ++i) {
    const FBOAttachmentDefinition& a = f.colourAttachments[i];
    printf(" %u:0x%x:%d:0x%x", a.name, a.type, a.level, a.textureTarget);
  }
  printf(" draw-buffers");
  for (int32_t i = 0; i < f.drawBufferCount; ++i) printf(" 0x%x", f.drawBuffers[i]);
  printf("\n");
}

// The first list is keyed by query name, the second by target with the name of the query active on
// it.
void printQueries(const char* key) {
  printf("app %s queries", key);
  for (const auto& kv : es2()->queries) printf(" %u:%u", kv.first, kv.second.name);
  printf(" active");
  for (const auto& kv : es2()->activeQueries) printf(" 0x%x:%u", kv.first, kv.second);
  printf("\n");
}

// Runs the same sequence in an ES 2 and an ES 3.2 context; api does not change the path.
// Framebuffer f and the last texture created stay bound across sections, so the recorded part
// builds on what the tracked part leaves.
void runObjects(const SSession& session, int api) {
  tracking();
  // Queries.
  GLuint q[2] = {0, 0};
  ext::GenQueriesEXT(2, q);
  printf("app query-names %u %u\n", q[0], q[1]);
  ext::BeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, q[0]);
  ext::BeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, q[1]);  // rejected: one is active
  printQueries("begun");
  ext::EndQueryEXT(GL_ANY_SAMPLES_PASSED_EXT);
  printQueries("ended");
  ext::DeleteQueriesEXT(1, &q[0]);
  printQueries("deleted");

  // Multisampled storage into the renderbuffer bound through the library.
  GLuint r = 0;
  gles::genRenderbuffers(1, &r);
  gles::bindRenderbuffer(GL_RENDERBUFFER, r);
  ext::RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, 4, GL_RGBA8_OES, 64, 32);
  const RBODefinition& rb = es2()->renderbuffers[r];
  printf("app storage %u %u %d %d 0x%x\n", r, rb.name, rb.width, rb.height, rb.internalFormat);
  // The negative width is refused by GL, so the sizes printed next should still be 64 and 32.
  ext::RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, 4, GL_RGBA8_OES, -1, 32);  // rejected
  printf("app storage-after-error %d %d\n", es2()->renderbuffers[r].width, es2()->renderbuffers[r].height);

  // A texture attachment past the framebuffer's one colour attachment.
  const GLuint t0 = es2Texture(), t1 = es2Texture();
  GLuint f = 0;
  gles::genFramebuffers(1, &f);
  gles::bindFramebuffer(GL_FRAMEBUFFER, f);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t0, 0);
  printFramebuffer("one-attachment", f);
  // Attachment 3 on a framebuffer with one recorded attachment means the list has to grow to four,
  // with entries 1 and 2 unattached in between.
  ext::FramebufferTexture2DMultisampleQEL(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + 3, GL_TEXTURE_2D, t1, 0, 4);
  printf("app attachment-textures %u %u\n", t0, t1);
  printFramebuffer("four-attachments", f);

  // Vertex array objects; 0 stays.
  GLuint v[2] = {0, 0};
  ext::GenVertexArraysOES(2, v);
  printf("app vertex-array-names %u %u\n", v[0], v[1]);
  printKeys("vertex-arrays", es2()->vertexArrays);
  const GLuint doomed[2] = {0, v[0]};
  ext::DeleteVertexArraysOES(2, doomed);
  printKeys("vertex-arrays-after-delete", es2()->vertexArrays);

  // EGL-image texture of the texture bound through the library.
  void* image = createImage(session, es2Texture());
  // Has to be created after the image: es2Texture binds what it creates, and the image must go to
  // w and not to its own source texture.
  const GLuint w = es2Texture();
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
  printf("app image %s texture %u entry %s\n", hex(image).c_str(), w, hex(es2()->eglImageTextures[w]).c_str());
  printKeys("image-keys", es2()->eglImageTextures);
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, nullptr);
  printKeys("image-keys-after-null", es2()->eglImageTextures);

  // Mapped buffers: a whole mapping, then a range of it.
  GLuint b = 0;
  const std::vector<unsigned char> ones(256, 1);
  gles::genBuffers(1, &b);
  gles::bindBuffer(GL_ARRAY_BUFFER, b);
  gles::bufferData(GL_ARRAY_BUFFER, 256, ones.data(), GL_DYNAMIC_DRAW);
  unsigned char* p = static_cast<unsigned char*>(ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
  printBuffer("mapped", es2Record(b));
  if (p) memset(p, 7, 256);
  ext::UnmapBufferOES(GL_ARRAY_BUFFER);
  printBuffer("unmapped", es2Record(b));
  p = static_cast<unsigned char*>(
      mesa<PFNGLMAPBUFFERRANGEEXTPROC>("glMapBufferRangeEXT")(GL_ARRAY_BUFFER, 64, 32, GL_MAP_WRITE_BIT_EXT));
  if (p) memset(p, 9, 32);
  ext::UnmapBufferOES(GL_ARRAY_BUFFER);
  printBuffer("range-unmapped", es2Record(b));

  // Recorded. The draw-buffer list is kept also without render-state tracking; the element array
  // buffer's shadow follows the mapping inside the window.
  GLuint e = 0;
  const std::vector<unsigned char> three(256, 3);
  gles::genBuffers(1, &e);
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, e);
  gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, 256, three.data(), GL_DYNAMIC_DRAW);
  es2()->resources()->buffers[999] = es2()->resources()->buffers[e];
  recording();
  const GLenum list[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // f is still bound here. It gets a second attachment so that both entries of the draw-buffer
  // list name an attached image.
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, es2Texture(), 0);
  printf("app list-at %s\n", hex(list).c_str());
  ext::DrawBuffersEXT(2, list);
  printFramebuffer("draw-buffers", f);
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
  // Counted after framebuffer 0 is bound, so a difference in the printed pair can only come from
  // DrawBuffersEXT adding a record for the default framebuffer, whose only allowed entries are
  // GL_BACK and GL_NONE.
  const size_t framebuffers = es2()->framebuffers.size();
  const GLenum back = GL_BACK;
  ext::DrawBuffersEXT(1, &back);
  printf("app default-draw-buffers %zu %zu\n", framebuffers, es2()->framebuffers.size());
  ext::EGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
  printKeys("image-keys-in-window", es2()->eglImageTextures);
  GLuint recorded[2] = {0, 0};
  ext::GenQueriesEXT(2, recorded);
  printf("app recorded-queries %s %u %u\n", hex(recorded).c_str(), recorded[0], recorded[1]);
  p = static_cast<unsigned char*>(ext::MapBufferOES(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
  if (p) memset(p, 5, 256);
  ext::UnmapBufferOES(GL_ELEMENT_ARRAY_BUFFER);
  printBuffer("element", es2Record(e));
  printBuffer("sharer", es2Record(999));

  // The calls the OpenGL ES 2+ snapshot makes, with host calling off.
  const size_t queries = es2()->queries.size(), arrays = es2()->vertexArrays.size();
  GLint current = 0;
  gl()->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &current);
  CTraceConfig::setHostCalling(false);
  GLuint name = 41;
  ext::GenQueriesEXT(1, &name);
  ext::BeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, 41);
  printf("app snapshot-map %s\n", hex(ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES)).c_str());
  ext::GenVertexArraysOES(1, &name);
  ext::BindVertexArrayOES(41);
  CTraceConfig::setHostCalling(true);
  GLint after = 0;
  gl()->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &after);
  printf("app snapshot-name-at %s\n", hex(&name).c_str());
  // Prints 1 only if both maps kept their size, the driver's vertex array binding did not move and
  // activeQueries has exactly one entry. GL_ANY_SAMPLES_PASSED_EXT is the only target begun here,
  // so its entry is expected to remain after EndQueryEXT.
  printf("app snapshot-unchanged %d\n", queries == es2()->queries.size() && arrays == es2()->vertexArrays.size() &&
                                            current == after && es2()->activeQueries.size() == 1 ? 1 : 0);
  (void)api;
}

// glGenerateMipmapOES in an OpenGL ES 3 context has no OpenGL ES 1 tracker to update.
void runMipmapEs3() {
  tracking();
  es2Texture();
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  puts("call glGenerateMipmapOES");
  ext::GenerateMipmapOES(GL_TEXTURE_2D);
  puts("app after");
  recording();
  ext::GenerateMipmapOES(GL_TEXTURE_2D);
  // GL keeps an error flag until it is read, so one left by either of the two calls would show
  // here.
  printf("app error 0x%x\n", gl()->glGetError());
}

}  // namespace

int main(int argc, char** argv) {
  // Without line buffering, output into a pipe would be held back in blocks, and lines printed
  // before a crash would be lost.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: ext_track_probe SCENARIO\n");
    return 2;
  }
  const std::string scenario = argv[1];
  // The API follows from the name: palette-es1 gives 1, objects-es2 gives 2 and mipmap-es3 gives
  // 5. An unknown name also opens a 3.2 context first and is refused only after that, with status
  // 2.
  const int api = scenario.find("es1") != std::string::npos ? 1 : scenario.find("es2") != std::string::npos ? 2 : 5;
  SSession session;
  if (!openContext(api, session)) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  if (scenario == "es1") {
    runEs1(session);
    runEs1Snapshot();
  } else if (scenario == "palette-es1") {
    runPalette();
  } else if (scenario == "objects-es2" || scenario == "objects-es3") {
    runObjects(session, api);
  } else if (scenario == "mipmap-es3") {
    runMipmapEs3();
  } else {
    fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  // Marks a run that reached its end. Status 0 says no more than that: the program does not judge
  // the printed values, so whoever reads the output has to compare them.
  printf("app done\n");
  return 0;
}
