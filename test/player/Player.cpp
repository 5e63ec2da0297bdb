// The player's core: the record loop, EGL (displays, configurations by their recorded
// attributes, contexts, surfaces as pbuffers, make-current per recorded thread, swaps with
// read-back) and the generic decode of the OpenGL ES calls.
#include "Player.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using moxtest::ByteCursor;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace moxplay {

namespace {

// The payload is one u64, the recorded thread; play stores it in m_thread, and the driver is
// rebound only when a later record needs it.
constexpr uint16_t kThreadSwitch = 1;
// The same id opens and closes a snapshot, so play tells the two apart by toggling a flag.
constexpr uint16_t kSnapshotBracket = 2;

// EGL records that only ask the driver or describe it: known, nothing to replay.
const uint16_t kEglIgnored[] = {
    1001,  // eglChooseConfig: configurations are chosen again from each creation's attributes
    1009, 1010, 1011, 1012, 1013, 1015, 1016, 1019, 1020, 1021, 1029, 1032, 1033, 1034, 1024, 1025,
    1500, 1501, 1502, 1503,  // information records
};

// The name of a call id, from the library's call information table; null when it has none.
const char* callName(uint16_t id) {
  // Built once, on the first call. Rows with an empty name are left out, which is what makes the
  // lookup below give null for them.
  static const std::map<int, const char*> s_names = [] {
    std::map<int, const char*> names;
#define MOX_CALL(table, id, name, category, hasLink) \
  if (*(name)) names[id] = name;
#include "trace/core/CallInformation.inc"
#undef MOX_CALL
    return names;
  }();
  auto it = s_names.find(id);
  return it != s_names.end() ? it->second : nullptr;
}

// An EGLint attribute list: u64 pointer, u32 count, count entries of `width` bytes.
std::vector<int32_t> intList(ByteCursor& c, unsigned width = 4) {
  // The recorded address means nothing in this process and is read only to move the cursor past
  // it.
  c.u64();
  const uint32_t n = c.u32();
  std::vector<int32_t> out;
  // The test of c.ok() ends the loop at the first failed read, so a damaged count cannot grow the
  // list far beyond the payload.
  for (uint32_t i = 0; i < n && c.ok(); ++i) out.push_back(width == 8 ? static_cast<int32_t>(c.u64()) : static_cast<int32_t>(c.u32()));
  return out;
}

// The EGL error of the last call, for a message.
std::string eglError() {
  // eglGetError also resets the error, so a second call for the same failure would report success.
  // Take the text once and pass it on.
  char text[32];
  snprintf(text, sizeof text, "EGL error 0x%04x", unsigned(eglGetError()));
  return text;
}

// Looks a name up in a list of name and value pairs; the first match wins. With {EGL_RED_SIZE, 8,
// EGL_NONE} only index 0 is tested, because i + 1 must stay below 3, so the lone terminator is
// never taken for a name.
int32_t attribute(const std::vector<int32_t>& list, int32_t name, int32_t fallback) {
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (list[i] == name) return list[i + 1];
  return fallback;
}

}  // namespace

// 32-bit FNV-1a: the xor comes before the multiplication, and the product wraps on purpose. Zero
// bytes give the start value 2166136261. Any change here changes every frame hash.
uint32_t pixelHash(const uint8_t* bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// A null answer is cached as well, so a function the driver lacks is looked up only once.
void* CPlayer::proc(const char* name) {
  auto it = m_procs.find(name);
  if (it != m_procs.end()) return it->second;
  void* p = reinterpret_cast<void*>(eglGetProcAddress(name));
  m_procs[name] = p;
  return p;
}

// Counts a call that could not be replayed, by name and in total. Unlike stop, it lets the replay
// go on.
void CPlayer::unknown(const std::string& name) {
  ++m_result.unknown[name];
  ++m_result.unknownCount;
}

// Only sets the flag: the current record still runs to its end, and play leaves its loop before
// the next one. The result is then not ok.
void CPlayer::stop(const std::string& why) {
  if (m_stopped) return;  // the first reason is the one that counts
  m_stopped = true;
  m_result.error = why;
}

// Contexts that share objects have the same group, so a name created in one is found from the
// other. With no known context bound, group 0 serves, created here on first use.
CPlayer::SGroup& CPlayer::group() {
  auto it = m_contexts.find(m_bound.context);
  const int g = it != m_contexts.end() ? it->second.group : 0;
  if (m_groups.empty()) m_groups.emplace_back();
  return m_groups[static_cast<size_t>(g) < m_groups.size() ? g : 0];
}

// Turns a recorded object name into the driver's. Zero passes through because it means "no object"
// or the default one. Locations pass too, since they depend on a program and go through
// mapLocation.
uint64_t CPlayer::mapName(ESpace space, uint64_t recorded) {
  if (space == kNsNone || space == kNsLocation || recorded == 0) return recorded;
  const auto& names = group().names[space];
  auto it = names.find(recorded);
  // A name the trace never generated is used as it is (OpenGL ES 2 binds create such names).
  return it != names.end() ? it->second : recorded;
}

// The reverse of mapName, by a search through all names of the space, so its cost grows with their
// number. A name without a mapping comes back unchanged.
uint64_t CPlayer::recordedName(ESpace space, uint64_t replayed) {
  for (const auto& kv : group().names[space])
    if (kv.second == replayed) return kv.first;
  return replayed;
}

// A recorded name that is used again replaces its old mapping.
void CPlayer::setName(ESpace space, uint64_t recorded, uint64_t replayed) { group().names[space][recorded] = replayed; }
void CPlayer::forgetName(ESpace space, uint64_t recorded) { group().names[space].erase(recorded); }

// Keyed by the recorded program name, not the driver's. After setLocation(5, 3, 7), location 3 of
// program 5 gives 7, while location 4 stays 4. A negative location means "not found" to OpenGL ES
// and must stay negative.
int32_t CPlayer::mapLocation(uint32_t recordedProgram, int32_t location) {
  if (location < 0) return location;
  const auto& programs = group().locations;
  auto p = programs.find(recordedProgram);
  if (p == programs.end()) return location;
  auto l = p->second.find(location);
  return l != p->second.end() ? l->second : location;
}

void CPlayer::setLocation(uint32_t recordedProgram, int32_t recorded, int32_t replayed) {
  group().locations[recordedProgram][recorded] = replayed;
}

// Gives the recorded name, as the location tables need it, and 0 when no known context is bound.
uint32_t CPlayer::currentProgram() const {
  auto it = m_contexts.find(m_bound.context);
  return it != m_contexts.end() ? it->second.program : 0;
}

void CPlayer::setCurrentProgram(uint32_t recorded) {
  auto it = m_contexts.find(m_bound.context);
  if (it != m_contexts.end()) it->second.program = recorded;
}

// These four read the state of the context in m_bound, so makeCurrent must have run for the record
// first. The index operator adds an empty entry for an unknown context, so there is always an
// object to refer to.
std::map<uint32_t, CPlayer::SArray>& CPlayer::arrays() { return m_contexts[m_bound.context].arrays; }
uint32_t& CPlayer::clientActiveTexture() { return m_contexts[m_bound.context].clientActiveTexture; }
int CPlayer::contextVersion() { return m_contexts[m_bound.context].version; }
std::map<uint32_t, CPlayer::SMapping>& CPlayer::mappings() { return m_contexts[m_bound.context].mappings; }

// Reads a data reference: u64 pointer, u32 element count, then the bytes. The bytes go into
// d.blocks, so the returned pointer is good only as long as d. A null recorded pointer gives null,
// but its bytes are still consumed to keep the cursor in step.
const void* CPlayer::readRef(ByteCursor& c, uint32_t elem, SDecoded& d, uint64_t* size) {
  const uint64_t pointer = c.u64();
  // Widened before the multiplication so that a large count cannot overflow. A count of 3 with
  // elements of 4 bytes gives 12; an element size of 0 counts plain bytes.
  const uint64_t bytes = uint64_t(c.u32()) * (elem ? elem : 1);
  if (size) *size = 0;
  if (!c.ok()) return nullptr;
  std::vector<uint8_t> data;
  if (bytes > 0 && m_compressed) {
    // A compressible block stands deflated when the trace says so; a stored block does not
    // inflate to exactly its size.
    ByteCursor peek = c;
    // The deflated length is not known beforehand, so the attempt gets everything that remains. It
    // reads through a copy of the cursor, and c stays in place if the attempt fails.
    std::vector<uint8_t> rest;
    size_t consumed = 0;
    if (peek.bytes(peek.remaining(), rest) && TraceReader::inflateAt(rest, 0, data, consumed) &&
        data.size() == bytes) {
      // Advances by the deflated length, not by the size of the data it gave.
      c.skip(consumed);
      if (size) *size = bytes;
      return pointer ? d.blocks.emplace_back(std::move(data)).data() : nullptr;
    }
    // A failed attempt may have left partial output behind.
    data.clear();
  }
  c.bytes(bytes, data);
  if (!c.ok()) return nullptr;
  // The size given to the caller leaves out the terminator added below.
  if (size) *size = bytes;
  data.push_back(0);  // strings read through a reference are handed to the driver terminated
  std::vector<uint8_t>& stored = d.blocks.emplace_back(std::move(data));
  return pointer ? stored.data() : nullptr;
}

// A function the driver lacks is counted as unknown and gives 0, and the replay continues.
uint64_t CPlayer::invoke(const SCall& call, const SDecoded& d) {
  void* fn = proc(call.name);
  if (!fn) {
    unknown(std::string(call.name) + " (not offered by the driver)");
    return 0;
  }
  return call.invoke(fn, d.args);
}

// Decodes in payload order: error, optional flags, result, fields, optional trailing word. False
// means the record could not be replayed, and play then counts it as unknown. A damaged payload is
// reported as a problem and returns true, so it is not counted a second time.
bool CPlayer::playGl(const SCall& call, const TraceRecord& r) {
  if (call.kind == kQuery) return true;
  ByteCursor c(r.payload);
  SDecoded d;
  d.error = c.u32();
  if (call.flags & kWithFlags) d.flags = c.u32();
  switch (call.result) {
    case 1: d.result = c.u8(); break;
    case 4: d.result = c.u32(); break;
    case 8: d.result = c.u64(); break;
    default: break;
  }
  const HandFn* hand = findHand(call.api, call.name);
  // A record whose rest only a hand-written call can read is not replayed without one.
  if (!hand)
    for (const SField& f : call.fields)
      if (f.shape == kHand) return false;
  // The driver hands out names of its own. If the trace generated {5, 6} and the driver gives {1,
  // 2}, the mappings 5 to 1 and 6 to 2 are stored, and a later bind of 5 reaches the driver as 1.
  if (call.kind == kGen || call.kind == kDelete) {
    // n, then the names as a data reference.
    const int32_t n = static_cast<int32_t>(c.u32());
    uint64_t recorded = 0;
    const uint32_t* names = static_cast<const uint32_t*>(readRef(c, 4, d, &recorded));
    // The recorded block must hold all n names, so n = 3 needs at least 12 bytes; otherwise the
    // loops below would read past it.
    if (!c.ok() || n < 0 || !names || uint64_t(n) * 4 > recorded) {
      problem(std::string(call.name) + ": names not recorded");
      return true;
    }
    const ESpace space = call.fields[1].space;
    std::vector<uint32_t> mine(static_cast<size_t>(n));
    if (call.kind == kDelete)
      for (int32_t i = 0; i < n; ++i) mine[i] = static_cast<uint32_t>(mapName(space, names[i]));
    d.args[0] = static_cast<uint64_t>(n);
    d.args[1] = reinterpret_cast<uintptr_t>(mine.data());
    invoke(call, d);
    // Runs after the call because generated names exist only then. Deleted names are forgotten so
    // that a later use of the number does not reach the old object.
    for (int32_t i = 0; i < n; ++i) {
      if (call.kind == kGen)
        setName(space, names[i], mine[i]);
      else
        forgetName(space, names[i]);
    }
    return true;
  }
  // Locations belong to the current program unless an earlier field names another. In
  // glProgramUniform1i the program field comes first and replaces this value before the location
  // is mapped.
  uint32_t program = currentProgram();
  for (const SField& f : call.fields) {
    if (f.shape == kHand) break;
    uint64_t v = 0;
    switch (f.shape) {
      case kScalar1: v = c.u8(); break;
      case kScalar2: v = c.u16(); break;
      case kScalar4: v = c.u32(); break;
      case kScalar8: v = c.u64(); break;
      case kPtr: v = c.u64(); break;
      case kFlagRef:
        // With bit 0 of the flags set, the field is a bare 8-byte value that is passed on as it
        // stands; otherwise it is a data reference.
        v = (d.flags & 1) ? c.u64() : reinterpret_cast<uintptr_t>(readRef(c, f.elem, d));
        break;
      case kRef: v = reinterpret_cast<uintptr_t>(readRef(c, f.elem, d)); break;
      case kFixed: {
        // The f.elem bytes follow only when the recorded pointer is not null.
        v = c.u64();
        if (v) {
          std::vector<uint8_t> bytes;
          c.bytes(f.elem, bytes);
          v = reinterpret_cast<uintptr_t>(d.blocks.emplace_back(std::move(bytes)).data());
        }
        break;
      }
      case kHand: break;
    }
    if (d.count == sizeof d.args / sizeof d.args[0]) break;
    // Keeps the value from before the mapping, so a hand-written call gets both the recorded and
    // the replayed one.
    d.recorded[d.count] = v;
    if (f.space == kNsProgram) program = static_cast<uint32_t>(v);
    // The cast to 32 bits keeps -1 as 0xFFFFFFFF without extending its sign into the 64-bit
    // argument. Sync objects are pointers and keep all 64 bits; the other names are 32-bit.
    if (f.space == kNsLocation)
      v = static_cast<uint32_t>(mapLocation(program, static_cast<int32_t>(v)));
    else if (f.space == kNsSync)
      v = mapName(f.space, v);
    else if (f.space != kNsNone)
      v = mapName(f.space, static_cast<uint32_t>(v));
    d.args[d.count++] = v;
  }
  if (call.flags & kWithTrail4) d.trail = c.u32();
  // Must come before the call, so that the driver never gets arguments from a payload that ended
  // early.
  if (!c.ok()) {
    problem(std::string(call.name) + ": payload shorter than its fields");
    return true;
  }
  if (hand) return (*hand)(*this, call, d, c);
  // Leftover bytes are only reported; the call is still made.
  if (!c.atEnd()) problem(std::string(call.name) + ": " + std::to_string(c.remaining()) + " payload bytes left");
  const uint64_t result = invoke(call, d);
  // A recorded result of 0 means that the creation failed in the application, so there is no name
  // to map.
  if (call.resultSpace != kNsNone && d.result) setName(call.resultSpace, d.result, result);
  return true;
}

// Each recorded display stands for the default display here. The answer is stored under the
// recorded handle, and a missing display stops the replay.
void* CPlayer::display(uint64_t recorded) {
  auto it = m_displays.find(recorded);
  if (it != m_displays.end()) return it->second;
  void* d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d == EGL_NO_DISPLAY) stop("eglGetDisplay gave no display (" + eglError() + ")");
  m_displays[recorded] = d;
  return d;
}

void* CPlayer::chooseConfig(void* dpy, const std::vector<int32_t>& a) {
  // The four colour sizes must stay first: the exact comparison below uses want[0] to want[3].
  const EGLint want[] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE, EGL_DEPTH_SIZE, EGL_STENCIL_SIZE,
                         EGL_SAMPLES};
  std::vector<EGLint> attribs{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                              attribute(a, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT)};
  for (EGLint name : want) {
    attribs.push_back(name);
    attribs.push_back(attribute(a, name, 0));
  }
  attribs.push_back(EGL_NONE);
  EGLConfig configs[256];
  EGLint n = 0;
  if (!eglChooseConfig(dpy, attribs.data(), configs, 256, &n)) return nullptr;
  // The first with exactly the recorded colour sizes: the driver sorts deeper ones first.
  for (EGLint i = 0; i < n; ++i) {
    // eglChooseConfig takes the colour sizes as minimums. For a recorded 5/6/5/0 it may list an
    // 8/8/8/8 configuration first; this test passes over it and takes the exact one.
    bool same = true;
    for (int k = 0; k < 4; ++k) {
      EGLint v = 0;
      eglGetConfigAttrib(dpy, configs[i], want[k], &v);
      same = same && v == attribute(a, want[k], 0);
    }
    if (same) return configs[i];
  }
  // Without an exact match the driver's first choice serves. Null means that nothing fits, and the
  // callers stop the replay.
  return n > 0 ? configs[0] : nullptr;
}

// Brings the driver to what the recorded thread had current. All recorded threads are replayed on
// this one, so the comparison with m_bound avoids a driver call when nothing differs.
void CPlayer::makeCurrent() {
  const SCurrent& want = m_current[m_thread];
  if (want.display == m_bound.display && want.draw == m_bound.draw && want.read == m_bound.read &&
      want.context == m_bound.context)
    return;
  auto surface = [this](uint64_t s) -> EGLSurface {
    auto it = m_surfaces.find(s);
    return it != m_surfaces.end() ? it->second.handle : EGL_NO_SURFACE;
  };
  auto ctx = m_contexts.find(want.context);
  // A recorded release may name no display, and the one bound so far is then used.
  EGLDisplay dpy = display(want.display ? want.display : m_bound.display);
  if (!eglMakeCurrent(dpy, surface(want.draw), surface(want.read),
                      ctx != m_contexts.end() ? ctx->second.handle : EGL_NO_CONTEXT))
    problem("eglMakeCurrent failed: " + std::to_string(eglGetError()));
  // Set even when the driver refused, so that the same problem is not reported again before each
  // following call.
  m_bound = want;
}

// Hashes the bound draw surface. Without a known surface no frame is added to the result.
void CPlayer::readBack(uint32_t frame) {
  SFrame f;
  f.frame = frame;
  EGLDisplay dpy = display(m_bound.display);
  auto s = m_surfaces.find(m_bound.draw);
  if (s == m_surfaces.end()) return;
  EGLint w = 0, h = 0;
  eglQuerySurface(dpy, s->second.handle, EGL_WIDTH, &w);
  eglQuerySurface(dpy, s->second.handle, EGL_HEIGHT, &h);
  f.width = w;
  f.height = h;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  auto getInteger = reinterpret_cast<void (*)(GLenum, GLint*)>(proc("glGetIntegerv"));
  auto bindFramebuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(proc("glBindFramebuffer"));
  auto bindBuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(proc("glBindBuffer"));
  auto pixelStore = reinterpret_cast<void (*)(GLenum, GLint)>(proc("glPixelStorei"));
  auto readPixels =
      reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(proc("glReadPixels"));
  const int version = m_contexts[m_bound.context].version;
  // Read the window's own pixels whatever the application left bound, then put it back.
  GLint readFramebuffer = 0, packBuffer = 0, alignment = 4;
  getInteger(GL_PACK_ALIGNMENT, &alignment);
  if (version >= 2) {
    getInteger(version >= 3 ? 0x8CAA /* GL_READ_FRAMEBUFFER_BINDING */ : GL_FRAMEBUFFER_BINDING, &readFramebuffer);
    bindFramebuffer(version >= 3 ? 0x8CA8 /* GL_READ_FRAMEBUFFER */ : GL_FRAMEBUFFER, 0);
  }
  // With a pixel pack buffer bound, glReadPixels would write into that buffer and take the pointer
  // as an offset.
  if (version >= 3) {
    getInteger(0x88ED /* GL_PIXEL_PACK_BUFFER_BINDING */, &packBuffer);
    bindBuffer(0x88EB /* GL_PIXEL_PACK_BUFFER */, 0);
  }
  // RGBA rows are always a multiple of 4 bytes, so this adds no padding. An application's
  // alignment of 8 would pad a row 3 pixels wide from 12 to 16 bytes, and a 3x2 read would need 28
  // bytes where pixels holds 24.
  pixelStore(GL_PACK_ALIGNMENT, 4);
  readPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  pixelStore(GL_PACK_ALIGNMENT, alignment);
  if (version >= 3) bindBuffer(0x88EB, static_cast<GLuint>(packBuffer));
  if (version >= 2)
    bindFramebuffer(version >= 3 ? 0x8CA8 : GL_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  f.hash = pixelHash(pixels.data(), pixels.size());
  m_result.frames.push_back(f);
}

// Replays one EGL record. Objects are stored under their recorded handles, so later records find
// them. False is returned only for an id that is neither handled nor in kEglIgnored.
bool CPlayer::playEgl(const TraceRecord& r) {
  ByteCursor c(r.payload);
  c.u32();  // error
  switch (r.id) {
    case 1014: {  // eglGetDisplay
      const uint64_t result = c.u64();
      display(result);
      return true;
    }
    case 1041:
    case 1121: {  // the platform display calls
      display(c.u64());
      return true;
    }
    case 1017: {  // eglInitialize
      const uint32_t result = c.u32();
      EGLDisplay dpy = display(c.u64());
      EGLint major = 0, minor = 0;
      // A failure stops the replay only if the recorded call succeeded.
      if (dpy != EGL_NO_DISPLAY && !eglInitialize(dpy, &major, &minor) && result)
        stop("eglInitialize failed (" + eglError() +
             "): no display to replay on (EGL_PLATFORM=surfaceless gives one without a window system)");
      return true;
    }
    case 1030: {  // eglBindAPI
      c.u32();
      eglBindAPI(c.u32());
      return true;
    }
    case 1003: {  // eglCreateContext
      const uint64_t result = c.u64();
      EGLDisplay dpy = display(c.u64());
      c.u64();  // config: chosen again from its attributes
      const uint64_t share = c.u64();
      const std::vector<int32_t> attribs = intList(c);
      const std::vector<int32_t> config = intList(c);
      // A creation that failed in the application leaves nothing to replay.
      if (!c.ok() || !result) return true;
      EGLConfig cfg = chooseConfig(dpy, config);
      if (!cfg) {
        stop("eglCreateContext: the driver has no configuration like the recorded one");
        return true;
      }
      std::vector<EGLint> list(attribs.begin(), attribs.end());
      // The driver reads the list up to EGL_NONE, so one recorded without it gets it here.
      if (list.empty() || list.back() != EGL_NONE) list.push_back(EGL_NONE);
      auto sh = m_contexts.find(share);
      EGLContext ctx = eglCreateContext(dpy, cfg, sh != m_contexts.end() ? sh->second.handle : EGL_NO_CONTEXT,
                                        list.data());
      if (ctx == EGL_NO_CONTEXT) {
        stop("eglCreateContext failed (" + eglError() + ")");
        return true;
      }
      SContext& mine = m_contexts[result];
      mine.handle = ctx;
      // EGL's own default for the client version is 1.
      mine.version = attribute(attribs, EGL_CONTEXT_CLIENT_VERSION, 1);
      // The first context without a known share gets group 1, because group 0 is made just before
      // it. A second one sharing with it also gets 1, and a third without a share gets 2.
      if (sh != m_contexts.end()) {
        mine.group = sh->second.group;
      } else {
        if (m_groups.empty()) m_groups.emplace_back();  // group 0 stands for "no context"
        mine.group = static_cast<int>(m_groups.size());
        m_groups.emplace_back();
      }
      return true;
    }
    case 1004:
    case 1006:
    case 1042:
    case 1122: {  // pbuffers, and window surfaces as pbuffers of the recorded size
      const uint64_t result = c.u64();
      EGLDisplay dpy = display(c.u64());
      c.u64();
      int32_t width = 0, height = 0;
      std::vector<int32_t> attribs;
      if (r.id != 1004) {
        c.u64();  // the native window
        width = static_cast<int32_t>(c.u32());
        height = static_cast<int32_t>(c.u32());
        // Read only to bring the cursor to the configuration list behind it. Record 1042 has
        // entries of 8 bytes.
        intList(c, r.id == 1042 ? 8 : 4);
      } else {
        attribs = intList(c);
        width = attribute(attribs, EGL_WIDTH, 0);
        height = attribute(attribs, EGL_HEIGHT, 0);
      }
      const std::vector<int32_t> config = intList(c);
      if (!c.ok() || !result) return true;
      const EGLint list[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
      EGLConfig cfg = chooseConfig(dpy, config);
      if (!cfg) {
        stop("eglCreatePbufferSurface: the driver has no configuration like the recorded one");
        return true;
      }
      EGLSurface s = eglCreatePbufferSurface(dpy, cfg, list);
      if (s == EGL_NO_SURFACE) {
        stop("eglCreatePbufferSurface failed (" + eglError() + ")");
        return true;
      }
      m_surfaces[result].handle = s;
      return true;
    }
    case 1018: {  // eglMakeCurrent: current for the recorded thread
      const uint32_t result = c.u32();
      SCurrent cur;
      cur.display = c.u64();
      cur.draw = c.u64();
      cur.read = c.u64();
      cur.context = c.u64();
      // A recorded make-current that failed leaves the thread's earlier binding in force.
      if (c.ok() && result) {
        m_current[m_thread] = cur;
        makeCurrent();
      }
      return true;
    }
    case 1022: {  // eglSwapBuffers
      c.u32();
      const uint64_t dpy = c.u64();
      const uint64_t surface = c.u64();
      const uint32_t frame = c.u32();
      // The order matters: bind what the thread had current, read its pixels, and only then swap,
      // since a swap may leave the colour buffer undefined.
      makeCurrent();
      readBack(frame);
      auto s = m_surfaces.find(surface);
      if (s != m_surfaces.end()) eglSwapBuffers(display(dpy), s->second.handle);
      return true;
    }
    case 1007: {
      c.u32();
      EGLDisplay dpy = display(c.u64());
      auto ctx = m_contexts.find(c.u64());
      // The context that is bound in the driver is left alone.
      if (ctx != m_contexts.end() && m_bound.context != ctx->first) eglDestroyContext(dpy, ctx->second.handle);
      return true;
    }
    case 1008: {
      c.u32();
      EGLDisplay dpy = display(c.u64());
      auto s = m_surfaces.find(c.u64());
      // A surface still bound for drawing or reading is kept, because readBack looks it up. Once
      // erased, a handle maps to EGL_NO_SURFACE.
      if (s != m_surfaces.end() && m_bound.draw != s->first && m_bound.read != s->first) {
        eglDestroySurface(dpy, s->second.handle);
        m_surfaces.erase(s);
      }
      return true;
    }
    case 1023:  // eglTerminate: the replay keeps its display to the end
      return true;
    default:
      break;
  }
  for (uint16_t id : kEglIgnored)
    if (id == r.id) return true;
  return false;
}

// Replays the records in trace order. Ids below 2000 that are not markers go to playEgl, the
// others to playGl by way of the call table.
SPlayResult CPlayer::play(const TraceReader& trace) {
  m_result = SPlayResult();
  m_stopped = false;
  // A cut trace is still replayed as far as its records go.
  if (trace.isCut()) m_result.cut = trace.cut().text;
  m_compressed = (trace.header().flags & 2) != 0;
  const auto& table = callTable();
  // MOX_PLAYER_LIST=1 lists every record on stderr as it is replayed: where a replay goes wrong.
  const char* list = getenv("MOX_PLAYER_LIST");
  // MOX_PLAYER_STATE=1 prints the fixed-function state of the current OpenGL ES 1 context at the
  // end of each snapshot: what a late start's snapshot alone rebuilt.
  const char* state = getenv("MOX_PLAYER_STATE");
  bool inSnapshot = false;
  for (const TraceRecord& r : trace.records()) {
    if (m_stopped) break;
    if (list && *list == '1') {
      auto row = table.find(r.id);
      fprintf(stderr, "record %u %s, %zu bytes\n", unsigned(r.id),
              callName(r.id) ? callName(r.id) : (row != table.end() ? row->second.name : ""), r.payload.size());
    }
    if (r.id == kThreadSwitch) {
      ByteCursor c(r.payload);
      m_thread = c.u64();
      continue;
    }
    if (r.id == kSnapshotBracket) {
      inSnapshot = !inSnapshot;
      if (!inSnapshot && state && *state == '1') {
        // A thread switch may have left the binding pending, and the state must come from the
        // right context.
        makeCurrent();
        if (m_bound.context && contextVersion() == 1) printEs1State();
      }
      continue;
    }
    if (r.id < 2000) {
      if (!playEgl(r)) {
        const char* name = callName(r.id);
        unknown(name ? name : "call " + std::to_string(r.id));
      }
      continue;
    }
    auto it = table.find(r.id);
    if (it == table.end()) {
      const char* name = callName(r.id);
      unknown(name ? name : "call " + std::to_string(r.id));
      continue;
    }
    // Comes before the decoding, since name and location mapping depend on the context in m_bound.
    makeCurrent();
    if (!playGl(it->second, r)) unknown(it->second.name);
  }
  // Unknown calls and reported problems do not clear this; only stop does.
  m_result.ok = !m_stopped;
  return m_result;
}

}  // namespace moxplay
