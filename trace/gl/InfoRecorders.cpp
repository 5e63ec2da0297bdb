/*
 * Asks the driver what it offers and what the window shows, then writes the answers as flat fields
 * into an open trace block. Each recorder works in two phases: the constructor (for pixels, a
 * later grabFramebuffer call) fills public members, and operator<< serialises them without calling
 * the driver. A phase that finds nothing to ask leaves the members empty, and the operators then
 * write zero counts, so the field layout stays the same. The context queries follow the API number
 * of the thread's current context, which picks both the host table and the list of names.
 */
#include "trace/gl/InfoRecorders.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <initializer_list>

#include "trace/egl/EglHost.h"
#include "ThreadBlock.h"
#include "TraceBlock.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/State.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

// Widened to 64 bits so that the field has the same size in 32-bit and 64-bit processes.
void putPointer(CTraceBlock& b, const void* p) { b.AppendValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

egl::Context* currentContext() { return egl::GetTracker().getCurrentContext(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Display information

EGLDisplayInformationRecorder::EGLDisplayInformationRecorder(void* d) : display(d) {
  // A null display leaves strings empty; operator<< then writes the null pointer and a count of 0.
  if (!display) return;
  CThreadBlock lock;
  SEglHost* host = EglHost();
  const char* version = host->eglQueryString(display, EGL_VERSION);
  strings[EGL_VERSION] = version;
  // strtod stops at the first character that is not part of a number, so "1.4 Vendor" gives 1.4. A
  // missing version string counts as 0.0 and so skips the version-gated query below.
  const double versionValue = version ? strtod(version, nullptr) : 0.0;
  strings[EGL_VENDOR] = host->eglQueryString(display, EGL_VENDOR);
  strings[EGL_EXTENSIONS] = host->eglQueryString(display, EGL_EXTENSIONS);
  // EGL_CLIENT_APIS exists from EGL 1.2 on. The text "1.2" parses to the same double as the
  // literal, so that version passes the test.
  if (versionValue >= 1.2) strings[EGL_CLIENT_APIS] = host->eglQueryString(display, EGL_CLIENT_APIS);
  host->eglGetError();  // a failed query's error is ours, not the application's
}

// The count precedes the pairs so that a reader knows where they end. The map orders them by name,
// not by query order: EGL_VENDOR comes before EGL_VERSION.
CTraceBlock& operator<<(CTraceBlock& b, const EGLDisplayInformationRecorder& r) {
  b.AppendValue(static_cast<uint32_t>(EGL_SUCCESS));
  putPointer(b, r.display);
  b.AppendValue(static_cast<uint32_t>(r.strings.size()));
  for (const auto& s : r.strings) {
    b.AppendValue(s.first);
    b << SStringR(s.second);
  }
  return b;
}

// ---------------------------------------------------------------------------------------------
// Context information

EGLContextGLESInformationRecorder::EGLContextGLESInformationRecorder(void* d, void* c) : display(d), context(c) {
  // The context pointer is only written to the record. The values come from whichever context is
  // current on this thread, so the caller must have the described one current.
  if (!display || !context) return;
  const egl::Context* model = currentContext();
  if (!model) return;
  if (model->api == 1) {
    // Must be set before gathering starts: addValues and addString choose the host table by this
    // flag.
    m_es1 = true;
    gatherEs1();
  } else if (model->api >= 2 && model->api <= 5) {
    gatherEs2(model->api);
  }
}

// The driver writes as many integers as the name defines, so count must be at least that number
// and never negative. The zeros assigned first remain when the driver rejects the name.
void EGLContextGLESInformationRecorder::addValues(uint32_t name, int32_t count) {
  Values& v = values[name];
  v.count = count;
  v.values.assign(static_cast<size_t>(count), 0);
  if (m_es1)
    Es1Host()->glGetIntegerv(name, v.values.data());
  else
    PPHost()->glGetIntegerv(name, v.values.data());
}

void EGLContextGLESInformationRecorder::addCountedList(uint32_t countName, uint32_t listName) {
  addValues(countName, 1);
  const int32_t n = values[countName].values[0];
  // Far above any real list; a driver answering more is not believed.
  constexpr int32_t kMaxListEntries = 1 << 16;
  // Bounds the allocation and the record. A reported 70000 exceeds 65536, so the entry keeps count
  // 70000 with no values, and operator<< writes it with length 0. A negative answer is stored as
  // count 0.
  if (n >= 1 && n <= kMaxListEntries) {
    addValues(listName, n);
  } else {
    Values& v = values[listName];
    v.count = n > 0 ? n : 0;
    v.values.clear();
  }
}

// A null answer is stored as it is, so the record still names the string that was asked for.
void EGLContextGLESInformationRecorder::addString(uint32_t name) {
  const GLubyte* s = m_es1 ? Es1Host()->glGetString(name) : PPHost()->glGetString(name);
  strings[name] = reinterpret_cast<const char*>(s);
}

void EGLContextGLESInformationRecorder::gatherEs1() {
  const GLESExtensions& ext = currentContext()->extensions;
  for (uint32_t name : {0x84E2u, 0x0D39u, 0x0D38u, 0x0D36u, 0x0D31u, 0x0D32u, 0x0D33u}) addValues(name, 1);
  addValues(0x0D3A, 2);
  addValues(0x8B9A, 1);
  addValues(0x8B9B, 1);
  // Names that belong to an extension are asked only when the context has it; otherwise the driver
  // would answer with an error and the record would show a misleading 0.
  if (ext.OES_framebuffer_object) {
    addValues(0x84E8, 1);
    addValues(0x8CA6, 1);
  }
  if (ext.OES_matrix_palette) {
    addValues(0x86A4, 1);
    addValues(0x8842, 1);
  }
  if (ext.OES_texture_cube_map) addValues(0x851C, 1);
  if (ext.EXT_texture_filter_anisotropic) addValues(0x84FF, 1);
  for (uint32_t name : {0x1F01u, 0x1F00u, 0x1F02u, 0x1F03u}) addString(name);
  addCountedList(0x86A2, 0x86A3);
  // The queries are ours: none of their errors (a driver may hold several) is left behind.
  for (int i = 0; i < 16 && Es1Host()->glGetError() != GL_NO_ERROR; ++i) {
  }
}

void EGLContextGLESInformationRecorder::gatherEs2(unsigned api) {
  GLESPPHost* host = PPHost();
  const GLESExtensions& ext = currentContext()->extensions;
  for (uint32_t name : {0x0D33u, 0x851Cu, 0x84E8u}) addValues(name, 1);
  addValues(0x0D3A, 2);
  for (uint32_t name : {0x8B4Du, 0x8DFDu, 0x8872u, 0x8DFCu, 0x8869u, 0x8B4Cu, 0x8DFBu, 0x8CA6u, 0x8B9Au, 0x8B9Bu})
    addValues(name, 1);

  // The version tests are cumulative, not exclusive: an api of 4 or 5 takes this block and the
  // next one, 3 takes only the next, and 2 goes to the extension branch.
  if (api >= 4) {
    for (uint32_t name : {0x92DCu, 0x910Eu, 0x92D7u, 0x8266u, 0x90DCu, 0x8265u, 0x8264u, 0x90DBu, 0x91BCu,
                          0x91BBu, 0x8263u, 0x90EBu, 0x92D6u, 0x90DAu, 0x9316u, 0x9318u, 0x9315u, 0x9110u,
                          0x8E59u, 0x90DEu, 0x90DDu, 0x826Eu, 0x92D2u, 0x82DAu, 0x82D9u, 0x90D6u, 0x90DFu})
      addValues(name, 1);
    // The work-group limits are indexed: one value per dimension.
    for (uint32_t name : {0x91BEu, 0x91BFu}) {
      // Filled by hand because addValues uses the non-indexed query. The entry exists with three
      // zeros even when the host table lacks glGetIntegeri_v.
      Values& v = values[name];
      v.count = 3;
      v.values.assign(3, 0);
      if (host->glGetIntegeri_v)
        for (GLuint i = 0; i < 3; ++i) host->glGetIntegeri_v(name, i, &v.values[i]);
    }
  }
  if (api >= 3) {
    for (uint32_t name : {0x8CAAu, 0x821Bu, 0x88FFu, 0x8A33u, 0x8A2Eu, 0x8A31u, 0x8D6Bu, 0x80E9u, 0x80E8u,
                          0x9125u, 0x8A2Du, 0x8B49u, 0x8905u, 0x9111u, 0x8C8Au, 0x8C8Bu, 0x8C80u, 0x8A30u,
                          0x8A2Fu, 0x8B4Bu, 0x9122u, 0x8A2Bu, 0x8B4Au, 0x8904u, 0x821Cu, 0x821Du, 0x8A34u,
                          0x8073u, 0x8D57u, 0x84FDu, 0x8824u, 0x8CDFu})
      addValues(name, 1);
  } else {
    // These names are also in the list for api 3 and up. Here each one depends on its extension,
    // and the else keeps them from being asked twice.
    if (ext.OES_texture_3D) addValues(0x8073, 1);
    if (ext.EXT_multisampled_render_to_texture) addValues(0x8D57, 1);
    if (ext.EXT_texture_lod_bias) addValues(0x84FD, 1);
    if (ext.EXT_draw_buffers) {
      addValues(0x8824, 1);
      addValues(0x8CDF, 1);
    }
  }

  auto addAll = [this](std::initializer_list<uint32_t> names) {
    for (uint32_t name : names) addValues(name, 1);
  };
  if (ext.QEL_multisampled_render_to_texture) addAll({0x9135});
  if (ext.EXT_texture_filter_anisotropic) addAll({0x84FF});
  if (ext.KHR_debug) addAll({0x9143, 0x9144, 0x826C, 0x82E8});
  if (ext.OES_geometry_shader)
    addAll({0x8DDF, 0x8A2C, 0x8A32, 0x9123, 0x9124, 0x8DE0, 0x8DE1, 0x8E5A, 0x8C29, 0x92CF, 0x92D5, 0x90CD, 0x90D7,
            0x9317});
  if (ext.OES_shader_multisample_interpolation) addAll({0x8E5B, 0x8E5C, 0x8E5D});
  if (ext.OES_tessellation_shader) {
    // The upper bound is inclusive, which makes ten consecutive names.
    for (uint32_t name = 0x8E7D; name <= 0x8E86; ++name) addValues(name, 1);
    addAll({0x8E89, 0x8E8A, 0x886C, 0x886D, 0x8E1E, 0x8E1F, 0x92CD, 0x92CE, 0x92D3, 0x92D4, 0x90CB, 0x90CC, 0x90D8,
            0x90D9, 0x8221});
  }
  if (ext.OES_texture_buffer) addAll({0x8C2B});
  if (ext.EXT_raster_multisample) addAll({0x9329});
  if (ext.EXT_shader_pixel_local_storage) addAll({0x8F63, 0x8F67});
  if (ext.EXT_sparse_texture) addAll({0x9198, 0x9199, 0x919A});

  for (uint32_t name : {0x1F01u, 0x1F00u, 0x1F02u, 0x1F03u, 0x8B8Cu}) addString(name);
  addCountedList(0x86A2, 0x86A3);
  addCountedList(0x8DF9, 0x8DF8);
  if (api >= 3 || ext.OES_get_program_binary) addCountedList(0x87FE, 0x87FF);
  DrainHostErrors(host);  // the queries are ours: none of their errors is left behind
}

// The written count is the number of values held, not Values::count, so a list that was refused
// for its size appears as a null pointer with 0 bytes. Length and data therefore agree for each
// entry.
CTraceBlock& operator<<(CTraceBlock& b, const EGLContextGLESInformationRecorder& r) {
  b.AppendValue(static_cast<uint32_t>(EGL_SUCCESS));
  putPointer(b, r.display);
  putPointer(b, r.context);
  b.AppendValue(static_cast<uint32_t>(r.values.size()));
  for (const auto& v : r.values) {
    const uint32_t count = v.second.values.empty() ? 0 : static_cast<uint32_t>(v.second.values.size());
    const void* p = count ? v.second.values.data() : nullptr;
    b.AppendValue(v.first);
    putPointer(b, p);
    b.AppendValue(count);
    b.AppendData(count * 4u, p, false);
  }
  b.AppendValue(static_cast<uint32_t>(r.strings.size()));
  for (const auto& s : r.strings) {
    b.AppendValue(s.first);
    b << SStringR(s.second);
  }
  return b;
}

// ---------------------------------------------------------------------------------------------
// Framebuffer grab

namespace {

// Makes glReadPixels write tightly packed rows into client memory whatever the application set,
// and puts the application's pack state back afterwards. Row length, skips and the pack buffer
// exist only from OpenGL ES 3.0 on; asking for them earlier would leave an error behind.
class CGrabPackState {
 public:
  // Every value is saved before it is overwritten. The member defaults equal OpenGL's initial
  // state, so a query that writes nothing still leads to a sensible restore.
  CGrabPackState(GLESPPHost* host, bool es3) : m_host(host), m_es3(es3) {
    host->glGetIntegerv(GL_PACK_ALIGNMENT, &m_alignment);
    // An RGBA byte pixel takes 4 bytes, so each row is already a multiple of 4 and gets no
    // padding.
    host->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!es3) return;
    host->glGetIntegerv(GL_PACK_ROW_LENGTH, &m_rowLength);
    host->glGetIntegerv(GL_PACK_SKIP_ROWS, &m_skipRows);
    host->glGetIntegerv(GL_PACK_SKIP_PIXELS, &m_skipPixels);
    host->glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
    host->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    host->glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    host->glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // With a pack buffer bound, glReadPixels would take the client pointer as an offset into that
    // buffer.
    host->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  // Must run with the same context current as the constructor, since the calls act on the current
  // context.
  ~CGrabPackState() {
    m_host->glPixelStorei(GL_PACK_ALIGNMENT, m_alignment);
    if (!m_es3) return;
    m_host->glPixelStorei(GL_PACK_ROW_LENGTH, m_rowLength);
    m_host->glPixelStorei(GL_PACK_SKIP_ROWS, m_skipRows);
    m_host->glPixelStorei(GL_PACK_SKIP_PIXELS, m_skipPixels);
    m_host->glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_packBuffer));
  }
  // A copy would restore the saved state a second time, possibly over newer settings.
  CGrabPackState(const CGrabPackState&) = delete;
  CGrabPackState& operator=(const CGrabPackState&) = delete;

 private:
  GLESPPHost* m_host;
  bool m_es3;
  GLint m_alignment = 4, m_rowLength = 0, m_skipRows = 0, m_skipPixels = 0, m_packBuffer = 0;
};

// The ES 1 pack state has the alignment only.
class CGrabPackStateEs1 {
 public:
  explicit CGrabPackStateEs1(SEs1Host* host) : m_host(host) {
    host->glGetIntegerv(GL_PACK_ALIGNMENT, &m_alignment);
    host->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  ~CGrabPackStateEs1() { m_host->glPixelStorei(GL_PACK_ALIGNMENT, m_alignment); }
  CGrabPackStateEs1(const CGrabPackStateEs1&) = delete;
  CGrabPackStateEs1& operator=(const CGrabPackStateEs1&) = delete;

 private:
  SEs1Host* m_host;
  GLint m_alignment = 4;
};

}  // namespace

// The size is fixed here, and grabFramebuffer uses it later. A failed query leaves 0, which turns
// the grab into a no-op.
EGLSurfaceFramebufferGrabber::EGLSurfaceFramebufferGrabber(void* display, void* surface) {
  if (!display || !surface) return;
  EGLint w = 0, h = 0;
  EglHost()->eglQuerySurface(display, surface, EGL_WIDTH, &w);
  EglHost()->eglQuerySurface(display, surface, EGL_HEIGHT, &h);
  width = w;
  height = h;
}

void EGLSurfaceFramebufferGrabber::grabFramebuffer() {
  const egl::Context* model = currentContext();
  if (!model || width <= 0 || height <= 0) return;
  // Computed in 64 bits because the product can exceed 32: 1920 x 1080 gives 8294400 bytes, while
  // 32768 x 32768 gives 4294967296, one more than UINT32_MAX, and is refused.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
  if (bytes > UINT32_MAX) return;  // a record cannot carry more
  if (model->api == 1) {
    SEs1Host* host = Es1Host();
    // Sized before the read because the driver writes straight into it; the zeros stay if the read
    // fails. OpenGL delivers the bottom row first.
    pixels.assign(static_cast<size_t>(bytes), 0);
    CGrabPackStateEs1 pack(host);
    host->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else if (model->api >= 2 && model->api <= 5) {
    GLESPPHost* host = PPHost();
    const bool es3 = model->api >= 3;
    // From api 3 on, only the read binding is switched, so the application's draw framebuffer
    // stays bound. Earlier versions have a single binding for both.
    const GLenum target = es3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
    pixels.assign(static_cast<size_t>(bytes), 0);
    GLint saved = 0;
    host->glGetIntegerv(es3 ? GL_READ_FRAMEBUFFER_BINDING : GL_FRAMEBUFFER_BINDING, &saved);
    // Framebuffer 0 is the window surface; the application may have its own framebuffer bound at
    // this point.
    host->glBindFramebuffer(target, 0);
    {
      CGrabPackState pack(host, es3);
      host->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    host->glBindFramebuffer(target, static_cast<GLuint>(saved));
  }
}

// Width and height are written even when no pixels were grabbed, so a reader must go by the byte
// count, which is then 0.
CTraceBlock& operator<<(CTraceBlock& b, const EGLSurfaceFramebufferGrabber& g) {
  const uint32_t count = static_cast<uint32_t>(g.pixels.size());
  const void* p = count ? g.pixels.data() : nullptr;
  b.AppendValue(static_cast<uint32_t>(g.width));
  b.AppendValue(static_cast<uint32_t>(g.height));
  putPointer(b, p);
  b.AppendValue(count);
  b.AppendData(count, p, true);
  return b;
}
