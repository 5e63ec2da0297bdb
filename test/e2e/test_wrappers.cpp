// Unmodified OpenGL ES programs run through the test wrapper libraries (LD_LIBRARY_PATH) with
// the library recording on Mesa: the same output and pixels as a direct run, traces that parse
// from header to end, no trace when disabled, the frame window, two threads with a shared
// context, host paths that name a wrapper, and a program that opens the development names.
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Namespaces.h"
#include "PerfPeer.h"
#include "TraceReader.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

// ---- What the library's lists say -------------------------------------------------------------

const std::map<int, std::string>& callNames() {
  static const std::map<int, std::string> s_names = [] {
    std::map<int, std::string> names{{1, "(thread switch)"}, {2, "(snapshot bracket)"}};
#define MOX_CALL(table, id, name, category, hasLink) \
  if (*(name)) names[id] = name;
#include "CallInformation.inc"
#undef MOX_CALL
    return names;
  }();
  return s_names;
}

std::string callName(int id) {
  auto it = callNames().find(id);
  return it != callNames().end() ? it->second : "(call id " + std::to_string(id) + ")";
}

// Whether a GL function has its recorder yet (rec=real in its list); until then its calls are
// forwarded and leave no record. OpenGL ES 1 has a list of its own.
#define MOX_REC_real true
#define MOX_REC_fwd false
bool glRecorded(const std::string& name, bool es1 = false) {
  static const std::map<std::string, bool> s_rec = {
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) {#GLNAME, MOX_REC_##REC},
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) {#GLNAME, MOX_REC_##REC},
#include "ext_entries.inc"
  };
  static const std::map<std::string, bool> s_es1 = {
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) {#GLNAME, MOX_REC_##REC},
#include "gles1_entries.inc"
  };
  const std::map<std::string, bool>& rec = es1 ? s_es1 : s_rec;
  auto it = rec.find(name);
  return it != rec.end() && it->second;
}

enum class EWrapper { egl, gles2, gles1 };

std::set<std::string> wrapperNames(EWrapper which) {
  std::set<std::string> names;
  switch (which) {
    case EWrapper::egl:
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) names.insert(#NAME);
#include "egl_functions.inc"
      break;
    case EWrapper::gles2:
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) names.insert(#GLNAME);
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) names.insert(#GLNAME);
#include "ext_entries.inc"
#define MOX_EXT(REC, ID, RET, GLNAME, ...) names.insert(#GLNAME);
#include "ext_rows.inc"
      break;
    case EWrapper::gles1:
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) names.insert(#GLNAME);
#include "gles1_entries.inc"
#define MOX_EXT(REC, ID, RET, GLNAME, ...) names.insert(#GLNAME);
#include "ext_rows.inc"
      break;
  }
  return names;
}

// ---- Running the programs -----------------------------------------------------------------------

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string describe(const ChildResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\n" + r.out + r.err;
}

// Absolute path of the real driver library a name loads, found without the wrappers.
std::string mesaPath(const std::string& name) {
  ChildOptions opts;
  opts.unsetEnv = {"LD_LIBRARY_PATH"};
  ChildResult r = runChild({MOX_FIND_LIB, name}, opts);
  if (!r.exited || r.exitCode != 0) return "";
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A configuration for every process: the Host section (null: none) and further members of the
// section, each a complete "key": value text.
std::string config(const std::string& egl, const std::string& gles, const std::string& more,
                   const std::string& gles1 = "") {
  std::string section;
  if (!egl.empty())
    section = "\"Host\": {\"EglLibraryPath\": " + jsonString(egl) + ", \"Es2LibraryPath\": " + jsonString(gles) +
              (gles1.empty() ? "" : ", \"Es1LibraryPath\": " + jsonString(gles1)) + "}";
  if (!more.empty()) section += (section.empty() ? "" : ", ") + more;
  return "{\"*\": {" + section + "}}";
}

const char kTraceName[] = "app.moxtrace";
const char kRecordAll[] = R"("Tracing": {"OutputFilename": "app.moxtrace", "EndFrame": 100000})";

struct SApp {
  const char* name;
  const char* path;
  int contexts;  // contexts, each with one drawing thread
  // GL calls of one run and how many each makes when its recorder exists: per frame and once.
  std::vector<std::pair<std::string, int>> perFrame;
  std::vector<std::pair<std::string, int>> once;
  bool es1 = false;  // an OpenGL ES 1 program
};

const SApp kQuad = {"gles2_quad", MOX_APP_GLES2_QUAD, 1,
                    {{"glDrawArrays", 1}, {"glClear", 1}, {"glReadPixels", 1}},
                    {{"glTexImage2D", 1}, {"glBufferData", 1}, {"glLinkProgram", 1}}};
const SApp kInstanced = {"gles3_instanced", MOX_APP_GLES3_INSTANCED, 1,
                         {{"glDrawElementsInstanced", 1}, {"glBlitFramebuffer", 1}, {"glBufferSubData", 1}},
                         {{"glTexStorage2D", 1}, {"glBufferData", 5}, {"glLinkProgram", 1}}};
// gles2_quad built to open "libEGL.so" and "libGLESv2.so" by name instead of linking them.
const SApp kQuadDevNames = {"gles2_quad", MOX_APP_GLES2_QUAD_DEV_NAMES, 1, kQuad.perFrame, kQuad.once};
const SApp kOesVao = {"gles2_oes_vao", MOX_APP_GLES2_OES_VAO, 1, {}, {}};
const SApp kThreads = {"gles_threads", MOX_APP_GLES_THREADS, 2,
                       {{"glDrawArrays", 2}, {"glClear", 2}, {"glReadPixels", 2}},
                       {{"glTexImage2D", 1}, {"glBufferData", 2}, {"glLinkProgram", 2}}};
const SApp kTriangle = {"gles1_triangle", MOX_APP_GLES1_TRIANGLE, 1,
                        {{"glClearColorx", 1}, {"glClear", 1}, {"glDrawArrays", 1}, {"glReadPixels", 1}},
                        {{"glGetString", 1}, {"glGetIntegerv", 2}, {"glOrthof", 1}, {"glLoadIdentity", 2},
                         {"glEnableClientState", 2}, {"glVertexPointer", 1}, {"glEnable", 1}},
                        true};
// Fetches its extension functions through eglGetProcAddress; the GL calls it makes through the
// OpenGL ES 1 wrapper are those of gles1_triangle's kind, checked there.
const SApp kEs1Ext = {"gles1_ext", MOX_APP_GLES1_EXT, 1, {}, {}, true};
const SApp kEs2Ext = {"gles2_ext", MOX_APP_GLES2_EXT, 1, {}, {}};
// Client memory that ends right before an unreadable page; cases named by argument.
const SApp kGuard = {"guard_gles", MOX_APP_GUARD_GLES, 1, {}, {}};
const SApp kGuardEs1 = {"guard_gles", MOX_APP_GUARD_GLES1, 1, {}, {}, true};
const SApp kErrorDrain = {"error_drain", MOX_APP_ERROR_DRAIN, 1, {}, {}};
const SApp kErrorDrainEs1 = {"error_drain", MOX_APP_ERROR_DRAIN_ES1, 1, {}, {}, true};
const SApp kDriverAnswers = {"driver_answers", MOX_APP_DRIVER_ANSWERS, 1, {}, {}};
const SApp kDriverAnswersEs1 = {"driver_answers", MOX_APP_DRIVER_ANSWERS_ES1, 1, {}, {}, true};
// Link EGL only and open libGLESv1_CM.so.1 or libGLESv2.so.2 by name once their context is current.
const SApp kLateOpenEs1 = {"late_open_gles1", MOX_APP_LATE_OPEN_GLES1, 1,
                           {{"glClearColor", 1}, {"glClear", 1}, {"glColor4f", 1}, {"glDrawArrays", 1},
                            {"glReadPixels", 1}},
                           {{"glShadeModel", 1}, {"glEnableClientState", 1}, {"glVertexPointer", 1}},
                           true};
const SApp kLateOpenEs2 = {"late_open_gles2", MOX_APP_LATE_OPEN_GLES2, 1,
                           {{"glClearColor", 1}, {"glClear", 1}, {"glUniform4f", 1}, {"glDrawArrays", 1},
                            {"glReadPixels", 1}},
                           {{"glLinkProgram", 1}, {"glVertexAttribPointer", 1}}};
const SApp kCoreContext = {"gl_core_context", MOX_APP_GL_CORE_CONTEXT, 1, {}, {}};

struct SRun {
  ChildResult child;
  std::vector<std::string> appLines;  // the program's own lines
  std::string pixels;
  std::set<std::string> files;  // what the run left in its directory
  std::string objects;          // the objects the program had loaded at its end, when it lists them
  bool haveTrace = false;
  TraceReader trace;
  bool traceParsed = false;
};

enum class EHow { direct, wrapped };

using Env = std::map<std::string, std::string>;

// Wrapped runs put libraryPath (the wrapper folder unless named) first on the library path; env
// holds further variables.
ChildOptions programOptions(const TempDir& dir, EHow how, const std::string& libraryPath, const Env& env) {
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv = env;
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  if (how == EHow::wrapped)
    opts.setEnv["LD_LIBRARY_PATH"] = libraryPath;
  else
    opts.unsetEnv = {"LD_LIBRARY_PATH"};
  opts.timeoutSeconds = 120;
  return opts;
}

// What a finished run left: the program's own lines, its pixels, the files of its directory and
// the trace.
void collect(SRun& r, const SApp& app, const TempDir& dir) {
  const std::string prefix = std::string(app.name) + ":";
  for (const std::string& l : lines(r.child.out))
    if (l.compare(0, prefix.size(), prefix) == 0) r.appLines.push_back(l);
  if (dir.exists("pixels.rgba")) r.pixels = dir.read("pixels.rgba");
  if (dir.exists("objects.txt")) r.objects = dir.read("objects.txt");
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') r.files.insert(e->d_name);
    closedir(d);
  }
  r.haveTrace = dir.exists(kTraceName);
  if (r.haveTrace) r.traceParsed = r.trace.load(dir.file(kTraceName));
}

SRun runProgram(const SApp& app, const std::vector<std::string>& args, EHow how, const std::string& configText,
                const std::string& libraryPath = MOX_WRAPPER_DIR, const Env& env = {}) {
  TempDir dir;
  if (!configText.empty()) dir.write("moxtraceconfig.json", configText);
  SRun r;
  std::vector<std::string> argv{app.path};
  argv.insert(argv.end(), args.begin(), args.end());
  r.child = runChild(argv, programOptions(dir, how, libraryPath, env));
  collect(r, app, dir);
  return r;
}

SRun runApp(const SApp& app, int frames, EHow how, const std::string& configText,
            const std::string& libraryPath = MOX_WRAPPER_DIR, const Env& env = {}) {
  return runProgram(app, {std::to_string(frames), "pixels.rgba"}, how, configText, libraryPath, env);
}

// A wrapped program run in the background with its directory as step folder: it stops before
// frame 1 until goOn(); the frames after it go on at once.
class CSteppedRun {
 public:
  CSteppedRun(const SApp& app, int frames, const std::string& configText) : m_app(app) {
    m_dir.write("moxtraceconfig.json", configText);
    for (int f = 2; f < frames; ++f) m_dir.write("go" + std::to_string(f), "");
    const std::vector<std::string> argv{app.path, std::to_string(frames), "pixels.rgba", m_dir.path()};
    const ChildOptions opts = programOptions(m_dir, EHow::wrapped, MOX_WRAPPER_DIR, {});
    m_thread = std::thread([this, argv, opts] { m_run.child = runChild(argv, opts); });
  }
  ~CSteppedRun() { finish(); }
  CSteppedRun(const CSteppedRun&) = delete;
  CSteppedRun& operator=(const CSteppedRun&) = delete;

  // Waits (at most 30 s) until the program stops before frame 1.
  bool atFrame1() const {
    for (int i = 0; i < 30000; ++i) {
      if (m_dir.exists("at1")) return true;
      usleep(1000);
    }
    return false;
  }
  void goOn() { m_dir.write("go1", ""); }
  // Lets the program finish and collects its run.
  const SRun& finish() {
    if (m_thread.joinable()) {
      goOn();
      m_thread.join();
      collect(m_run, m_app, m_dir);
    }
    return m_run;
  }

 private:
  const SApp& m_app;
  TempDir m_dir;
  SRun m_run;
  std::thread m_thread;
};

bool endedWell(const SRun& r) { return r.child.exited && r.child.exitCode == 0 && !r.child.timedOut; }

std::map<std::string, int> countByName(const TraceReader& t) {
  std::map<std::string, int> n;
  for (const TraceRecord& r : t.records()) ++n[callName(r.id)];
  return n;
}

int countOf(const std::map<std::string, int>& counts, const std::string& name) {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

// The frame number an eglSwapBuffers record carries: after the error, the result, the display
// and the surface.
uint32_t swapFrame(const TraceRecord& r) {
  moxtest::ByteCursor c(r.payload);
  c.skip(4 + 4 + 8 + 8);
  const uint32_t frame = c.u32();
  return c.ok() ? frame : 0xFFFFFFFFu;
}

std::vector<uint32_t> swapFrames(const TraceReader& t) {
  std::vector<uint32_t> frames;
  for (const TraceRecord& r : t.records())
    if (callName(r.id) == "eglSwapBuffers") frames.push_back(swapFrame(r));
  return frames;
}

class WrappersOnMesa : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_egl = mesaPath("libEGL.so.1");
    s_gles = mesaPath("libGLESv2.so.2");
    s_gles1 = mesaPath("libGLESv1_CM.so.1");
  }
  void SetUp() override {
    ASSERT_FALSE(s_egl.empty()) << "the system's libEGL.so.1 was not found";
    ASSERT_FALSE(s_gles.empty()) << "the system's libGLESv2.so.2 was not found";
    ASSERT_FALSE(s_gles1.empty()) << "the system's libGLESv1_CM.so.1 was not found";
  }
  // Runs the program directly once per test and frame count: what every wrapped run must match.
  const SRun& direct(const SApp& app, int frames) {
    const std::string key = std::string(app.name) + "/" + std::to_string(frames);
    auto it = m_direct.find(key);
    if (it == m_direct.end()) it = m_direct.emplace(key, runApp(app, frames, EHow::direct, "")).first;
    return it->second;
  }
  // Checks a wrapped run against the direct one: output, pixels, exit code.
  void expectSameAsDirect(const SApp& app, int frames, const SRun& wrapped) {
    const SRun& d = direct(app, frames);
    ASSERT_TRUE(endedWell(d)) << describe(d.child);
    ASSERT_EQ(static_cast<size_t>(frames * app.contexts + 1), d.appLines.size()) << d.child.out;
    ASSERT_FALSE(d.pixels.empty());
    EXPECT_EQ(0u, d.files.count(kTraceName)) << "the direct run went through the recorder";
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    EXPECT_EQ(d.appLines, wrapped.appLines);
    EXPECT_TRUE(d.pixels == wrapped.pixels) << app.name << ": the pixels differ";
  }

  // Checks that a run left a whole trace of the program's calls: every EGL call, and the GL calls
  // whose recorders exist.
  static void expectWholeTrace(const SApp& app, int frames, const SRun& wrapped) {
    ASSERT_TRUE(wrapped.haveTrace) << describe(wrapped.child);
    ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
    EXPECT_EQ("MOXTrace", wrapped.trace.header().magic);
    EXPECT_EQ(std::string::npos, wrapped.child.out.find("Refusing host entry")) << wrapped.child.out;

    const std::map<std::string, int> n = countByName(wrapped.trace);
    for (const auto& kv : n) EXPECT_EQ(std::string::npos, kv.first.find("(call id")) << "unknown record " << kv.first;
    const std::map<std::string, int> egl = {
        {"eglGetDisplay", 1},
        {"eglInitialize", 1},
        {"eglChooseConfig", 1},
        {"eglCreateContext", app.contexts},
        {"eglCreatePbufferSurface", app.contexts},
        {"eglMakeCurrent", 2 * app.contexts},
        {"eglSwapBuffers", frames * app.contexts},
        {"eglTerminate", 1},
    };
    for (const auto& kv : egl) EXPECT_EQ(kv.second, countOf(n, kv.first)) << kv.first;
    for (const auto& kv : app.perFrame)
      EXPECT_EQ(glRecorded(kv.first, app.es1) ? kv.second * frames : 0, countOf(n, kv.first)) << kv.first;
    for (const auto& kv : app.once)
      EXPECT_EQ(glRecorded(kv.first, app.es1) ? kv.second : 0, countOf(n, kv.first)) << kv.first;
  }

  static std::string s_egl, s_gles, s_gles1;
  std::map<std::string, SRun> m_direct;
};

std::string WrappersOnMesa::s_egl;
std::string WrappersOnMesa::s_gles;
std::string WrappersOnMesa::s_gles1;

// ---- The wrapper libraries themselves ------------------------------------------------------------

TEST(Wrappers, OnlyTheirSonamesLieInTheirFolder) {
  std::set<std::string> libs;
  DIR* d = opendir(MOX_WRAPPER_DIR);
  ASSERT_NE(nullptr, d);
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).compare(0, 3, "lib") == 0) libs.insert(e->d_name);
  closedir(d);
  EXPECT_EQ((std::set<std::string>{"libEGL.so.1", "libGLESv2.so.2", "libGLESv1_CM.so.1", "libOpenCL.so.1"}),
            libs);
  for (const std::string& lib : libs) {
    ChildResult r = runChild({"/bin/sh", "-c", "readelf -d \"$0\"", std::string(MOX_WRAPPER_DIR) + "/" + lib});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Library soname: [" + lib + "]")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Shared library: [libMOXTrace.so]")) << r.out;
  }
}

TEST(Wrappers, ExportEveryEntryFunctionUnderItsStandardName) {
  const std::pair<EWrapper, const char*> wrappers[] = {
      {EWrapper::egl, "/libEGL.so.1"}, {EWrapper::gles2, "/libGLESv2.so.2"}, {EWrapper::gles1, "/libGLESv1_CM.so.1"}};
  for (const auto& wrapper : wrappers) {
    const std::string lib = std::string(MOX_WRAPPER_DIR) + wrapper.second;
    ChildResult r = runChild({"/bin/sh", "-c", "nm -D --defined-only \"$0\"", lib});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    std::set<std::string> functions;
    bool marker = false;
    for (const std::string& l : lines(r.out)) {
      std::istringstream in(l);
      std::string address, type, name;
      if (!(in >> address >> type >> name)) continue;
      if (type == "T")
        functions.insert(name);
      else if (name == "MOXTraceForwarderMarker")
        marker = true;
    }
    const std::set<std::string> expected = wrapperNames(wrapper.first);
    // The lists only grow: 66 EGL functions; 369 OpenGL ES and 328 extension entries; the 145
    // OpenGL ES 1.1 functions and the same 328 extension entries.
    const size_t least[] = {66u, 369u + 328u, 145u + 328u};
    EXPECT_GE(expected.size(), least[static_cast<int>(wrapper.first)]);
    EXPECT_EQ(expected, functions) << lib;
    EXPECT_TRUE(marker) << lib << " does not mark itself as a forwarder";
  }
}

// The error and the 32-bit arguments of a record whose arguments are all 32 bits wide.
std::vector<uint32_t> words(const TraceRecord& r, size_t n) {
  moxtest::ByteCursor c(r.payload);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(c.u32());
  return c.ok() ? out : std::vector<uint32_t>{};
}

// ---- eglGetProcAddress name audit ---------------------------------------------------------------

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The OpenGL ES 1.1 functions the system's header declares.
std::vector<std::string> es1HeaderNames() {
  std::ifstream in(MOX_GLES1_HEADER);
  std::vector<std::string> names;
  const std::string mark = "GL_APIENTRY ";
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find(mark);
    if (at == std::string::npos) continue;
    const size_t begin = at + mark.size();
    const size_t end = l.find_first_of(" (", begin);
    if (l.compare(begin, 2, "gl") == 0) names.push_back(l.substr(begin, end - begin));
  }
  return names;
}

// What eglGetProcAddress must answer for a name the driver knows: the first of the sections
// (extensions with their second names, OpenGL ES 1.1, OpenGL ES 2.0 to 3.2, EGL) holding it,
// with the entry function its naming rule gives.
std::vector<std::pair<std::string, std::string>> expectedEntries() {
  std::vector<std::pair<std::string, std::string>> rows;
#define MOX_EXT(REC, ID, RET, GLNAME, ...) rows.emplace_back(#GLNAME, "ext::" + std::string(#GLNAME).substr(2));
#include "ext_rows.inc"
  const char* const khr[] = {"glDebugMessageControl", "glDebugMessageInsert", "glDebugMessageCallback",
                             "glGetDebugMessageLog", "glPushDebugGroup", "glPopDebugGroup", "glObjectLabel",
                             "glGetObjectLabel", "glObjectPtrLabel", "glGetObjectPtrLabel", "glGetPointerv"};
  for (const char* name : khr) rows.emplace_back(name, "ext::" + std::string(name).substr(2) + "KHR");
  rows.emplace_back("glMultiDrawElements", "ext::MultiDrawElementsEXT");
  rows.emplace_back("glMultiDrawArrays", "ext::MultiDrawArraysEXT");
  for (const std::string& name : es1HeaderNames()) rows.emplace_back(name, "Es1Entry::_" + name);
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) \
  rows.emplace_back(#GLNAME, "gles::" + lowerFirst(std::string(#GLNAME).substr(2)));
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) \
  rows.emplace_back(#GLNAME, "gles::" + lowerFirst(std::string(#GLNAME).substr(2)));
#include "ext_entries.inc"
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  rows.emplace_back(#NAME, "egl::" + lowerFirst(std::string(#NAME).substr(3)));
#include "egl_functions.inc"
  return rows;
}

TEST_F(WrappersOnMesa, EveryNameOfTheLookUpAnswersItsFirstSectionsEntryOrNull) {
  const auto rows = expectedEntries();
  ASSERT_EQ(921u, rows.size());
  std::map<std::string, std::string> expected;  // the first row of a name wins
  std::string list;
  for (const auto& row : rows) {
    if (expected.emplace(row.first, row.second).second) list += row.first + "\n";
  }
  ASSERT_EQ(851u, expected.size());
  TempDir dir;
  dir.write("names.txt", list);
  dir.write("moxtraceconfig.json", config(s_egl, s_gles, kRecordAll, s_gles1));
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  opts.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  opts.timeoutSeconds = 120;
  const ChildResult r = runChild({MOX_NAME_AUDIT, s_egl, dir.file("names.txt")}, opts);
  ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
  std::map<std::string, std::pair<bool, std::string>> answers;
  for (const std::string& l : lines(r.out)) {
    std::istringstream in(l);
    std::string word, name, answer;
    int known = 0;
    if (in >> word >> name >> known >> answer && word == "audit") answers[name] = {known != 0, answer};
    // Every name asked stands in the table: no line about a missing one.
    EXPECT_EQ(std::string::npos, l.find("will not be recorded")) << l;
  }
  ASSERT_EQ(expected.size(), answers.size());
  size_t known = 0;
  for (const auto& [name, entry] : expected) {
    const auto& answer = answers[name];
    known += answer.first;
    EXPECT_EQ(answer.first ? entry : "null", answer.second) << name;
  }
  // Mesa knows most names; the first-match rows among them.
  EXPECT_GT(known, expected.size() / 2);
  for (const char* name : {"glDrawArrays", "glDebugMessageControl", "glMultiDrawArrays", "glGetPointerv"})
    EXPECT_TRUE(answers[name].first) << name << " is unknown to the driver";
  EXPECT_EQ("Es1Entry::_glDrawArrays", answers["glDrawArrays"].second);
  EXPECT_EQ("ext::DebugMessageControlKHR", answers["glDebugMessageControl"].second);
  EXPECT_EQ("ext::MultiDrawArraysEXT", answers["glMultiDrawArrays"].second);
  EXPECT_EQ("ext::GetPointervKHR", answers["glGetPointerv"].second);
  // The OpenGL ES 1 entry that "glDrawArrays" answers records a call made in the OpenGL ES 3
  // context as OpenGL ES 2's glDrawArrays: mode, first, count after the error word.
  TraceReader trace;
  ASSERT_TRUE(trace.load(dir.file(kTraceName))) << trace.error();
  std::vector<std::vector<uint32_t>> draws;
  for (const TraceRecord& rec : trace.records()) {
    EXPECT_NE(3036, rec.id) << "an OpenGL ES 1 glDrawArrays record";
    if (rec.id == 2041) draws.push_back(words(rec, 4));
  }
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}}), draws);
}

// ---- Programs run through the wrappers -------------------------------------------------------------

TEST_F(WrappersOnMesa, ProgramsMatchTheirDirectRunAndTheirTracesParse) {
  constexpr int kFrames = 4;
  for (const SApp* app : {&kQuad, &kInstanced, &kThreads}) {
    SCOPED_TRACE(app->name);
    const SRun wrapped = runApp(*app, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll));
    expectSameAsDirect(*app, kFrames, wrapped);
    expectWholeTrace(*app, kFrames, wrapped);
  }
}

// The bytes of a value array, as a record carries them.
template <class T, size_t N>
std::string bytesOf(const T (&values)[N]) {
  return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

bool carries(const TraceRecord& r, const std::string& bytes) {
  return std::string(r.payload.begin(), r.payload.end()).find(bytes) != std::string::npos;
}

TEST_F(WrappersOnMesa, OpenGlEs1ProgramFetchingExtensionsRecordsThemWithTheirArguments) {
  constexpr int kFrames = 3;
  const SRun recorded = runApp(kEs1Ext, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll, s_gles1));
  expectSameAsDirect(kEs1Ext, kFrames, recorded);
  expectWholeTrace(kEs1Ext, kFrames, recorded);
  EXPECT_EQ(std::string::npos, recorded.child.out.find("will not be recorded")) << recorded.child.out;
  const std::map<std::string, int> n = countByName(recorded.trace);
  EXPECT_EQ(14, countOf(n, "eglGetProcAddress"));
  const std::pair<const char*, int> calls[] = {
      {"glGenRenderbuffersOES", 1}, {"glBindRenderbufferOES", 1}, {"glRenderbufferStorageOES", 1},
      {"glGenFramebuffersOES", 1},  {"glBindFramebufferOES", 2},  {"glFramebufferTexture2DOES", 1},
      {"glFramebufferRenderbufferOES", 1}, {"glCheckFramebufferStatusOES", 1}, {"glMapBufferOES", 2},
      {"glUnmapBufferOES", 2},      {"glOrthoxOES", kFrames},   {"glTranslatexOES", kFrames},
      {"glDrawTexiOES", kFrames},   {"glMultiDrawArraysEXT", kFrames}};
  for (const auto& c : calls) EXPECT_EQ(c.second, countOf(n, c.first)) << c.first;

  // The program's arguments; error 0 first. The lower right quarter's two triangles and their
  // texture coordinates, set through the wrapper's glVertexPointer and glTexCoordPointer, ride
  // with every multi-draw; the strip written through the mapping with the unmap.
  const float quad[] = {16, 0, 32, 0, 16, 16, 32, 0, 32, 16, 16, 16};
  const float texCoords[] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  const float strip[] = {0, 16, 16, 16, 0, 32, 16, 32};
  std::vector<uint32_t> bindings;
  std::vector<const TraceRecord*> unmaps;
  for (const TraceRecord& r : recorded.trace.records()) {
    const std::string name = callName(r.id);
    if (name == "glRenderbufferStorageOES")
      EXPECT_EQ((std::vector<uint32_t>{0, 0x8D41, 0x81A5, 16, 16}), words(r, 5));
    else if (name == "glFramebufferTexture2DOES")
      EXPECT_EQ((std::vector<uint32_t>{0, 0x8D40, 0x8CE0, 0x0DE1}), words(r, 4));
    else if (name == "glBindFramebufferOES")
      bindings.push_back(words(r, 3).at(2));
    else if (name == "glDrawTexiOES")
      EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 16, 16}), words(r, 6));
    else if (name == "glOrthoxOES")
      EXPECT_EQ((std::vector<uint32_t>{0, 0, 32u << 16, 0, 32u << 16, static_cast<uint32_t>(-(1 << 16)), 1u << 16}),
                words(r, 7));
    else if (name == "glMultiDrawArraysEXT") {
      EXPECT_EQ((std::vector<uint32_t>{0, 4}), words(r, 2));
      EXPECT_TRUE(carries(r, bytesOf(quad))) << "the vertex array is missing";
      EXPECT_TRUE(carries(r, bytesOf(texCoords))) << "the texture coordinate array is missing";
    } else if (name == "glUnmapBufferOES") {
      unmaps.push_back(&r);
    }
  }
  // The strip's buffer, then the one that stayed mapped with the word of every frame.
  const uint32_t frameWords[] = {0x600d0000u, 0x600d0001u, 0x600d0002u};
  ASSERT_EQ(2u, unmaps.size());
  EXPECT_TRUE(carries(*unmaps[0], bytesOf(strip))) << "the bytes written through the mapping are missing";
  EXPECT_TRUE(carries(*unmaps[1], bytesOf(frameWords))) << "the words written through the mapping are missing";
  ASSERT_EQ(2u, bindings.size());
  EXPECT_NE(0u, bindings[0]);
  EXPECT_EQ(0u, bindings[1]);
}

uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

TEST_F(WrappersOnMesa, OpenGlEs2ProgramFetchingExtensionsRecordsThemWithTheirArguments) {
  constexpr int kFrames = 3;
  const SRun recorded = runApp(kEs2Ext, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll));
  expectSameAsDirect(kEs2Ext, kFrames, recorded);
  expectWholeTrace(kEs2Ext, kFrames, recorded);
  EXPECT_EQ(std::string::npos, recorded.child.out.find("will not be recorded")) << recorded.child.out;
  EXPECT_EQ(std::string::npos, recorded.child.out.find("Unable to record")) << recorded.child.out;
  const std::map<std::string, int> n = countByName(recorded.trace);
  EXPECT_EQ(16, countOf(n, "eglGetProcAddress"));
  const std::pair<const char*, int> calls[] = {
      {"glMapBufferOES", 2},           {"glUnmapBufferOES", 2},
      {"glLabelObjectEXT", 1},         {"glGetObjectLabelEXT", 1},       {"glGenVertexArraysOES", 1},
      {"glBindVertexArrayOES", 2 + 2 * kFrames}, {"glGenQueriesEXT", 1}, {"glBeginQueryEXT", kFrames + 1},
      {"glEndQueryEXT", kFrames + 1},  {"glGetQueryObjectuivEXT", kFrames + 1}, {"glProgramUniform4fEXT", kFrames},
      {"glMultiDrawArraysEXT", kFrames}};
  for (const auto& c : calls) EXPECT_EQ(c.second, countOf(n, c.first)) << c.first;
  // The KHR debug calls go by the core names in the call-information table: counted by id
  // (glDebugMessageInsertKHR, glPushDebugGroupKHR, glPopDebugGroupKHR, glObjectLabelKHR).
  std::map<uint16_t, int> byId;
  for (const TraceRecord& r : recorded.trace.records()) ++byId[r.id];
  EXPECT_EQ((std::vector<int>{kFrames, kFrames, kFrames, 1}),
            (std::vector<int>{byId[4178], byId[4181], byId[4182], byId[4183]}));

  const float quads[] = {-1, -1, 0, -1, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  const int32_t firsts[] = {0, 6};
  const int32_t counts[] = {6, 6};
  std::vector<uint32_t> beginTargets;
  std::vector<const TraceRecord*> unmaps;
  for (const TraceRecord& r : recorded.trace.records()) {
    const std::string name = callName(r.id);
    if (name == "glBeginQueryEXT") {
      const std::vector<uint32_t> w = words(r, 3);
      ASSERT_EQ(3u, w.size());
      EXPECT_EQ(0u, w[0]);
      beginTargets.push_back(w[1]);
      EXPECT_NE(0u, w[2]);
    } else if (name == "glProgramUniform4fEXT") {
      const std::vector<uint32_t> w = words(r, 7);
      ASSERT_EQ(7u, w.size());
      EXPECT_EQ(0u, w[0]);
      EXPECT_EQ((std::vector<uint32_t>{floatBits(0), floatBits(1), floatBits(0), floatBits(1)}),
                std::vector<uint32_t>(w.begin() + 3, w.end()));
    } else if (name == "glMultiDrawArraysEXT") {
      EXPECT_EQ((std::vector<uint32_t>{0, 4}), words(r, 2));
      EXPECT_TRUE(carries(r, bytesOf(firsts)) && carries(r, bytesOf(counts))) << "the draw lists are missing";
    } else if (name == "glUnmapBufferOES") {
      unmaps.push_back(&r);
    } else if (r.id == 4183) {  // glObjectLabelKHR
      EXPECT_EQ((std::vector<uint32_t>{0, 0x82E0}), words(r, 2));  // GL_BUFFER_KHR
      EXPECT_TRUE(carries(r, "vertices"));
    } else if (name == "glLabelObjectEXT") {
      EXPECT_EQ((std::vector<uint32_t>{0, 0x8B40}), words(r, 2));  // GL_PROGRAM_OBJECT_EXT
      EXPECT_TRUE(carries(r, "quads"));
    } else if (r.id == 4178) {  // glDebugMessageInsertKHR
      EXPECT_TRUE(carries(r, "drawn"));
    }
  }
  // The conservative query once, then the occlusion query of every frame.
  EXPECT_EQ((std::vector<uint32_t>{0x8D6A, 0x8C2F, 0x8C2F, 0x8C2F}), beginTargets);
  // The quads' buffer, then the one that stayed mapped with the word of every frame.
  const uint32_t frameWords[] = {0x600d0000u, 0x600d0001u, 0x600d0002u};
  ASSERT_EQ(2u, unmaps.size());
  EXPECT_TRUE(carries(*unmaps[0], bytesOf(quads))) << "the bytes written through the mapping are missing";
  EXPECT_TRUE(carries(*unmaps[1], bytesOf(frameWords))) << "the words written through the mapping are missing";
}

// The records between the two snapshot brackets (id 2) of a late-started trace.
std::vector<const TraceRecord*> snapshotRecords(const TraceReader& trace, size_t* after = nullptr) {
  const std::vector<TraceRecord>& records = trace.records();
  size_t open = 0;
  while (open < records.size() && records[open].id != 2) ++open;
  std::vector<const TraceRecord*> inside;
  size_t close = open + 1;
  for (; close < records.size() && records[close].id != 2; ++close) inside.push_back(&records[close]);
  if (close >= records.size()) inside.clear();
  if (after) *after = close + 1;
  return inside;
}

TEST_F(WrappersOnMesa, OpenGlEs1ProgramStartedAtFrame3ReplaysItsExtensionObjects) {
  constexpr int kFrames = 5;
  const SRun late = runApp(
      kEs1Ext, kFrames, EHow::wrapped,
      config(s_egl, s_gles, R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": 3, "EndFrame": 100})",
             s_gles1));
  expectSameAsDirect(kEs1Ext, kFrames, late);
  ASSERT_TRUE(late.traceParsed) << late.trace.error();
  size_t after = 0;
  const std::vector<const TraceRecord*> snapshot = snapshotRecords(late.trace, &after);
  ASSERT_FALSE(snapshot.empty());
  // The framebuffer object's calls in their order, with the program's size and format and the
  // binding it had (0) last; every snapshot record with error 0.
  std::vector<std::string> fbo;
  std::vector<std::vector<uint32_t>> storage, bindings;
  const float strip[] = {0, 16, 16, 16, 0, 32, 16, 32};
  bool stripWritten = false;
  for (const TraceRecord* r : snapshot) {
    const std::string name = callName(r->id);
    if (r->id >= 2000) {
      EXPECT_EQ(0u, words(*r, 1).at(0)) << name;
    }
    if (name.find("bufferOES") != std::string::npos || name.find("buffersOES") != std::string::npos ||
        name == "glRenderbufferStorageOES" || name == "glFramebufferTexture2DOES")
      fbo.push_back(name);
    if (name == "glRenderbufferStorageOES") storage.push_back(words(*r, 5));
    if (name == "glBindFramebufferOES") bindings.push_back(words(*r, 3));
    if (carries(*r, bytesOf(strip))) stripWritten = true;
  }
  EXPECT_EQ((std::vector<std::string>{"glGenRenderbuffersOES", "glBindRenderbufferOES", "glRenderbufferStorageOES",
                                      "glGenFramebuffersOES", "glBindFramebufferOES", "glFramebufferTexture2DOES",
                                      "glFramebufferRenderbufferOES", "glBindFramebufferOES"}),
            fbo);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0, 0x8D41, 0x81A5, 16, 16}}), storage);
  ASSERT_EQ(2u, bindings.size());
  EXPECT_NE(0u, bindings[0].at(2));
  EXPECT_EQ(0u, bindings[1].at(2));
  // The buffer was filled only through the mapping: the snapshot writes the bytes written there.
  EXPECT_TRUE(stripWritten);
  // The buffer mapped at that moment is mapped again, once, with error 0 (checked above); the
  // program's later writes and its unmap still work, so the driver's mapping was left alone.
  int maps = 0;
  for (const TraceRecord* r : snapshot) maps += callName(r->id) == "glMapBufferOES";
  EXPECT_EQ(1, maps);
  // Frame 3's calls follow as usual: its draw texture and multi-draw.
  std::map<std::string, int> n;
  for (size_t i = after; i < late.trace.records().size(); ++i) ++n[callName(late.trace.records()[i].id)];
  EXPECT_EQ(kFrames - 3, countOf(n, "glDrawTexiOES"));
  EXPECT_EQ(kFrames - 3, countOf(n, "glMultiDrawArraysEXT"));
}

// The calls a snapshot recreates the OpenGL ES 2 program's objects with: the extension calls the
// program made them with, whatever the API of its context.
struct SEs2LateCase {
  const char* what;
  bool es2Only;  // through the vendor EGL stand-in reporting no OpenGL ES 3 configuration
  const char* genQueries;
  const char* beginQuery;
  const char* genVertexArrays;
  const char* bindVertexArray;
  const char* map;
  std::vector<const char*> absent;  // the other API's calls
};

// The payload words of a gen record written by a snapshot: error, n and, after the 8-byte
// array address, the count and the names.
std::vector<uint32_t> generated(const TraceRecord& r) {
  moxtest::ByteCursor c(r.payload);
  const uint32_t error = c.u32(), n = c.u32();
  c.u64();
  std::vector<uint32_t> out{error, n, c.u32()};
  for (uint32_t i = 0; i < out[2] && c.ok(); ++i) out.push_back(c.u32());
  return c.ok() ? out : std::vector<uint32_t>{};
}

TEST_F(WrappersOnMesa, OpenGlEs2ProgramStartedAtFrame3ReplaysItsObjectsThroughTheRecordersOfItsApi) {
  constexpr int kFrames = 5;
  const std::vector<SEs2LateCase> cases = {
      // Mesa's version-2 context is an OpenGL ES 3.2 one.
      {"Mesa, API 5", false, "glGenQueriesEXT", "glBeginQueryEXT", "glGenVertexArraysOES", "glBindVertexArrayOES",
       "glMapBufferOES",
       {"glGenQueries", "glBeginQuery", "glGenVertexArrays", "glBindVertexArray", "glMapBufferRange"}},
      {"OpenGL ES 2-only configuration, API 2", true, "glGenQueriesEXT", "glBeginQueryEXT", "glGenVertexArraysOES",
       "glBindVertexArrayOES", "glMapBufferOES",
       {"glGenQueries", "glBeginQuery", "glGenVertexArrays", "glBindVertexArray", "glMapBufferRange"}},
  };
  const std::string tracing = R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": 3, "EndFrame": 100})";
  const float quads[] = {-1, -1, 0, -1, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
  const uint32_t frameWords[] = {0x600d0000u, 0x600d0001u, 0x600d0002u, 0x600d0003u, 0x600d0004u};
  for (const SEs2LateCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SRun late =
        c.es2Only ? runApp(kEs2Ext, kFrames, EHow::wrapped, config(MOXFAKE_EGL_MESA, s_gles, tracing), MOX_WRAPPER_DIR,
                           Env{{"MOXFAKE_EGL_ES2_ONLY", "1"}, {"MOXFAKE_EGL_MESA_LIBRARY", s_egl}})
                  : runApp(kEs2Ext, kFrames, EHow::wrapped, config(s_egl, s_gles, tracing));
    expectSameAsDirect(kEs2Ext, kFrames, late);
    ASSERT_TRUE(late.traceParsed) << late.trace.error();
    size_t after = 0;
    const std::vector<const TraceRecord*> snapshot = snapshotRecords(late.trace, &after);
    ASSERT_FALSE(snapshot.empty());
    std::map<std::string, int> n;
    std::vector<uint32_t> queryNames, begun;
    size_t lastGen = 0, firstBegin = 0;
    bool quadsWritten = false;
    std::vector<std::vector<uint32_t>> maps;
    for (size_t i = 0; i < snapshot.size(); ++i) {
      const TraceRecord& r = *snapshot[i];
      const std::string name = callName(r.id);
      ++n[name];
      if (r.id >= 2000) {
        EXPECT_EQ(0u, words(r, 1).at(0)) << name;
      }
      if (carries(r, bytesOf(quads))) quadsWritten = true;
      if (name == c.genQueries) {
        const std::vector<uint32_t> g = generated(r);
        ASSERT_EQ(4u, g.size()) << name;
        EXPECT_EQ(1u, g[1]);
        queryNames.push_back(g[3]);
        lastGen = i;
      } else if (name == c.beginQuery) {
        begun = words(r, 3);
        if (!firstBegin) firstBegin = i;
      } else if (name == c.map) {
        // Right after binding the mapped buffer again; result 0 (no driver call).
        ASSERT_GT(i, 0u);
        EXPECT_EQ("glBindBuffer", callName(snapshot[i - 1]->id));
        const std::vector<uint32_t> binding = words(*snapshot[i - 1], 3);
        ASSERT_EQ(3u, binding.size());
        EXPECT_EQ(0x8892u, binding[1]);  // GL_ARRAY_BUFFER
        EXPECT_NE(0u, binding[2]);
        moxtest::ByteCursor p(r.payload);
        p.u32();
        EXPECT_EQ(0u, p.u64());
        std::vector<uint32_t> args{p.u32()};
        if (name == "glMapBufferRange") {
          args.push_back(static_cast<uint32_t>(p.u64()));
          args.push_back(static_cast<uint32_t>(p.u64()));
        }
        args.push_back(p.u32());
        EXPECT_TRUE(p.ok());
        maps.push_back(args);
      }
    }
    // Both queries in ascending name order, then the begin of the one active at that moment.
    ASSERT_EQ(2u, queryNames.size());
    EXPECT_LT(queryNames[0], queryNames[1]);
    EXPECT_EQ((std::vector<uint32_t>{0, 0x8C2F, queryNames[0]}), begun);  // GL_ANY_SAMPLES_PASSED
    EXPECT_GT(firstBegin, lastGen);
    EXPECT_EQ(1, countOf(n, c.beginQuery));
    EXPECT_EQ(1, countOf(n, c.genVertexArrays));
    EXPECT_GE(countOf(n, c.bindVertexArray), 1);
    // The buffer mapped through the OES call, mapped again by it with its access value.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0x8892, 0x88B9}}), maps);
    for (const char* other : c.absent) EXPECT_EQ(0, countOf(n, other)) << other;
    // The buffer filled only through a mapping before the start, with the bytes written there.
    EXPECT_TRUE(quadsWritten);
    // The frames after it as usual; the driver's mapping outlived the snapshot.
    std::map<std::string, int> later;
    const TraceRecord* lastUnmap = nullptr;
    for (size_t i = after; i < late.trace.records().size(); ++i) {
      const TraceRecord& r = late.trace.records()[i];
      ++later[callName(r.id)];
      if (callName(r.id) == "glUnmapBufferOES") lastUnmap = &r;
    }
    EXPECT_EQ(kFrames - 3, countOf(later, "glEndQueryEXT"));
    EXPECT_EQ(kFrames - 4, countOf(later, "glBeginQueryEXT"));
    EXPECT_EQ(kFrames - 3, countOf(later, "glMultiDrawArraysEXT"));
    EXPECT_EQ(kFrames - 3, countOf(later, "glProgramUniform4fEXT"));
    ASSERT_NE(nullptr, lastUnmap);
    EXPECT_TRUE(carries(*lastUnmap, bytesOf(frameWords))) << "the words written through the mapping are missing";
  }
}

// ---- A program that fetches every GL function through eglGetProcAddress ---------------------------

const SApp kLoader = {"gles2_loader", MOX_APP_GLES2_LOADER, 1, {}, {}};
const SApp kLoaderLinked = {"gles2_loader", MOX_APP_GLES2_LOADER_LINKED, 1, {}, {}};

// Whether two payloads are equal once the addresses in them are set aside (client pointers, EGL
// handles, the driver's string pointers differ from run to run): every differing byte lies in an
// 8-byte window that reads as a user-space address in both payloads.
bool sameAsideFromAddresses(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  auto address = [](const std::vector<uint8_t>& p, size_t at) {
    uint64_t v = 0;
    memcpy(&v, p.data() + at, 8);
    return v >= 0x10000 && v < 0x800000000000ull;
  };
  for (size_t i = 0; i < a.size();) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t window = a.size();
    for (size_t at = i >= 7 ? i - 7 : 0; at <= i && at + 8 <= a.size(); ++at)
      if (address(a, at) && address(b, at)) {
        window = at;
        break;
      }
    if (window == a.size()) return false;
    i = window + 8;
  }
  return true;
}

// The records of a trace without those of eglGetProcAddress.
std::vector<const TraceRecord*> withoutLookUps(const TraceReader& t) {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord& r : t.records())
    if (callName(r.id) != "eglGetProcAddress") out.push_back(&r);
  return out;
}

std::string describeRecords(const std::vector<const TraceRecord*>& records) {
  std::string text;
  for (const TraceRecord* r : records) text += std::to_string(r->id) + " " + callName(r->id) + "\n";
  return text;
}

bool anyCarries(const std::vector<const TraceRecord*>& records, int id, const std::string& bytes) {
  for (const TraceRecord* r : records)
    if (r->id == id && carries(*r, bytes)) return true;
  return false;
}

// The program's pieces of client memory, as the records carry them.
const float kLoaderPositions[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
const float kLoaderTexCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
const unsigned char kLoaderTexels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
const float kLoaderTriangle[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

// The same OpenGL ES 2 program, once with every GL function from eglGetProcAddress and once
// linked to libGLESv2, recorded from the start and from frame 2: the two traces hold the same
// records (ids, payloads, captured bytes) but for the look-ups themselves and the addresses.
// Both runs draw what the direct run draws, and the error of a call through a fetched pointer
// reaches the fetched glGetError.
TEST_F(WrappersOnMesa, ProgramFetchingEveryGlFunctionIsRecordedLikeTheSameProgramLinkedToOpenGlEs2) {
  constexpr int kFrames = 4;
  const SRun direct = runApp(kLoader, kFrames, EHow::direct, "");
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  ASSERT_EQ(static_cast<size_t>(kFrames + 2), direct.appLines.size()) << direct.child.out;
  EXPECT_EQ("gles2_loader: glBindFramebuffer(0x1234, 0) leaves 0x0500", direct.appLines[0]);
  const std::pair<const char*, const char*> windows[] = {
      {"from the start", R"("Tracing": {"OutputFilename": "app.moxtrace", "EndFrame": 100})"},
      {"from frame 2", R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": 2, "EndFrame": 100})"},
  };
  for (const auto& [what, tracing] : windows) {
    SCOPED_TRACE(what);
    const SRun fetched = runApp(kLoader, kFrames, EHow::wrapped, config(s_egl, s_gles, tracing));
    const SRun linked = runApp(kLoaderLinked, kFrames, EHow::wrapped, config(s_egl, s_gles, tracing));
    for (const SRun* run : {&fetched, &linked}) {
      ASSERT_TRUE(endedWell(*run)) << describe(run->child);
      EXPECT_EQ(direct.appLines, run->appLines);
      EXPECT_TRUE(direct.pixels == run->pixels) << "the pixels differ";
      ASSERT_TRUE(run->traceParsed) << run->trace.error();
    }
    const std::vector<const TraceRecord*> a = withoutLookUps(fetched.trace);
    const std::vector<const TraceRecord*> b = withoutLookUps(linked.trace);
    ASSERT_EQ(describeRecords(b), describeRecords(a));
    // A thread switch carries the thread's system id, which no two runs share.
    for (size_t i = 0; i < a.size(); ++i) {
      if (callName(a[i]->id) == "(thread switch)") continue;
      EXPECT_TRUE(sameAsideFromAddresses(a[i]->payload, b[i]->payload)) << "record " << i << " " << callName(a[i]->id);
    }
    // What the comparison stands on: the linked run's draws carry the client-side positions,
    // and its trace the texels and the buffer's bytes; started late, the snapshot carries the
    // texture as the sub-image update left it, and the look-ups fell before the window.
    EXPECT_TRUE(anyCarries(b, 2041, bytesOf(kLoaderPositions)));
    const bool late = std::string(tracing).find("StartFrame") != std::string::npos;
    unsigned char texels[sizeof kLoaderTexels];
    memcpy(texels, kLoaderTexels, sizeof texels);
    if (late) memset(texels + 12, 255, 4);
    bool texture = false, bufferBytes = false;
    for (const TraceRecord* r : b) {
      texture = texture || (r->id == 2106 && carries(*r, bytesOf(texels)));
      bufferBytes = bufferBytes || carries(*r, bytesOf(kLoaderTexCoords));
    }
    EXPECT_TRUE(texture);
    EXPECT_TRUE(bufferBytes);
    if (!late) {
      EXPECT_LT(a.size(), fetched.trace.records().size()) << "the look-ups were not recorded";
    }
  }
}

// The same program in an OpenGL ES 1 context, with the names both APIs have fetched through
// eglGetProcAddress: its calls are OpenGL ES 1 calls, the draws carrying the OpenGL ES 1 client
// array.
TEST_F(WrappersOnMesa, OpenGlEs1ProgramFetchingTheSharedNamesRecordsOpenGlEs1Calls) {
  constexpr int kFrames = 2;
  const std::vector<std::string> args{std::to_string(kFrames), "pixels.rgba", "es1"};
  const SRun direct = runProgram(kLoader, args, EHow::direct, "");
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  const SRun recorded = runProgram(kLoader, args, EHow::wrapped, config(s_egl, s_gles, kRecordAll, s_gles1));
  ASSERT_TRUE(endedWell(recorded)) << describe(recorded.child);
  EXPECT_EQ(direct.appLines, recorded.appLines);
  EXPECT_TRUE(direct.pixels == recorded.pixels);
  ASSERT_TRUE(recorded.traceParsed) << recorded.trace.error();
  std::map<int, int> ids;
  for (const TraceRecord& r : recorded.trace.records()) ++ids[r.id];
  for (const auto& [id, count] : ids) EXPECT_FALSE(id >= 2000 && id < 3000) << callName(id) << " " << id;
  const std::pair<int, int> es1Calls[] = {{3036, kFrames},  // glDrawArrays
                                          {3009, kFrames},  // glClear
                                          {3133, 1},        // glTexImage2D
                                          {3007, 1},        // glBufferData
                                          {3144, 1},        // glViewport
                                          {3055, kFrames + 1}};  // glGetError
  for (const auto& [id, count] : es1Calls) EXPECT_EQ(count, ids[id]) << callName(id);
  const std::vector<const TraceRecord*> all = withoutLookUps(recorded.trace);
  EXPECT_TRUE(anyCarries(all, 3036, bytesOf(kLoaderTriangle)));
  EXPECT_TRUE(anyCarries(all, 3133, bytesOf(kLoaderTexels)));
}

// ---- Program binaries refused under the default configuration ------------------------------------

const SApp kProgramBinary = {"gles3_program_binary", MOX_APP_GLES3_PROGRAM_BINARY, 1, {}, {}};

// The frame lines of a run: what it drew, however it made its program.
std::vector<std::string> frameLines(const SRun& r) {
  std::vector<std::string> out;
  for (const std::string& l : r.appLines)
    if (l.find(": frame ") != std::string::npos) out.push_back(l);
  return out;
}

// A program that loads its program from a binary when the driver offers binary formats. Run
// directly it takes that road (Mesa offers a format while its shader cache is on, so the cache
// goes to a folder of the test's own); recorded with the default configuration it is told of no
// format, compiles instead and draws the same pixels.
TEST_F(WrappersOnMesa, ProgramWithABinaryCacheCompilesAndDrawsWhenBinariesAreRefused) {
  constexpr int kFrames = 2;
  const TempDir cache;
  const Env env = {{"MESA_SHADER_CACHE_DIR", cache.path()}};
  const SRun direct = runApp(kProgramBinary, kFrames, EHow::direct, "", MOX_WRAPPER_DIR, env);
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  ASSERT_GE(direct.appLines.size(), 2u);
  EXPECT_NE("gles3_program_binary: 0 program-binary formats", direct.appLines[0])
      << "Mesa offers no program-binary format with its shader cache on";
  EXPECT_EQ("gles3_program_binary: program loaded from a binary", direct.appLines[1]);
  const SRun recorded = runApp(kProgramBinary, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll),
                               MOX_WRAPPER_DIR, env);
  ASSERT_TRUE(endedWell(recorded)) << describe(recorded.child);
  ASSERT_GE(recorded.appLines.size(), 2u);
  EXPECT_EQ("gles3_program_binary: 0 program-binary formats", recorded.appLines[0]);
  EXPECT_EQ("gles3_program_binary: program compiled", recorded.appLines[1]);
  EXPECT_EQ(static_cast<size_t>(kFrames), frameLines(direct).size());
  EXPECT_EQ(frameLines(direct), frameLines(recorded));
  EXPECT_TRUE(direct.pixels == recorded.pixels) << "the pixels differ";
  ASSERT_TRUE(recorded.traceParsed) << recorded.trace.error();
}

// ---- Programs run through the wrappers in profile mode ---------------------------------------------

// The performance server's items of two render-state overrides, in the library's item list.
constexpr uint32_t kItemDisableBlending = 1;
constexpr uint32_t kItemForce2x2Textures = 2;

// Profile mode with every call on the function timeline and the render-state overrides on.
const char kProfileAll[] =
    R"("Profiling": {"Enabled": true, "FunctionTimelineLevel": 2, "SoftwareCounters": false, )"
    R"("RenderstateOverride": true})";

int callId(const std::string& name) {
  for (const auto& kv : callNames())
    if (kv.second == name) return kv.first;
  return -1;
}

// The frame of each begin marker of `name` followed by an end marker that the program's drawing
// thread sent on its timeline channel ("Thread ..."), in the order sent.
std::vector<uint32_t> markers(const std::vector<perfpeer::SClient>& clients, const std::string& name) {
  std::vector<uint32_t> frames;
  for (const perfpeer::SClient& c : clients) {
    if (c.name.rfind("Thread ", 0) != 0) continue;
    const perfpeer::SBlock* open = nullptr;
    for (const perfpeer::SBlock& b : c.blocks) {
      if (b.id == 185) {
        open = &b;
      } else if (b.id == 186 && open) {
        size_t at = 8;
        const std::string text = perfpeer::readText(open->payload, at);
        if (text.compare(0, name.size() + 1, name + ",") == 0) frames.push_back(perfpeer::readU32(open->payload, 4));
        open = nullptr;
      }
    }
  }
  return frames;
}

// The frames in which such markers of `name` were sent.
std::set<uint32_t> markedFrames(const std::vector<perfpeer::SClient>& clients, const std::string& name) {
  const std::vector<uint32_t> frames = markers(clients, name);
  return std::set<uint32_t>(frames.begin(), frames.end());
}

// Runs the program in profile mode with the test as performance server. After frame 0 the
// server switches `items` on; then the program finishes. Every
// extension call in `marked` must come with begin and end markers in every frame after the
// first (the timeline's waits bounded at 2 s, as the data links are). The run's result.
SRun runProfiled(const SApp& app, int frames, const std::string& configText, const std::vector<uint32_t>& items,
                 const std::vector<std::string>& marked) {
  perfpeer::CPerfPeer peer(true);
  EXPECT_TRUE(peer.started());
  CSteppedRun run(app, frames, configText);
  EXPECT_TRUE(run.atFrame1()) << describe(run.finish().child);
  // The library's own client claims the first connection, when it starts. The items may reach it
  // before its hello is answered: both are taken in at its next frame or synchronisation point.
  constexpr int kLibrary = 0;
  const bool connected =
      peer.waitFor([](const std::vector<perfpeer::SClient>& all) { return !all.empty(); }, 2000);
  EXPECT_TRUE(connected) << "the library did not connect";
  for (uint32_t item : items) {
    if (connected) peer.sendItem(kLibrary, item, perfpeer::CPerfPeer::u32(1));
  }
  EXPECT_TRUE(peer.waitSent(2000));
  run.goOn();
  const SRun result = run.finish();
  EXPECT_TRUE(peer.waitFor([](const std::vector<perfpeer::SClient>& all) { return !all.empty() && all[kLibrary].name == "MOXTrace"; },
                           2000))
      << "the first client is not the library's";
  std::set<uint32_t> want;
  for (int f = 1; f < frames; ++f) want.insert(static_cast<uint32_t>(f));
  auto allMarked = [&](const std::vector<perfpeer::SClient>& clients) {
    for (const std::string& name : marked) {
      const std::set<uint32_t> got = markedFrames(clients, name);
      if (!std::includes(got.begin(), got.end(), want.begin(), want.end())) return false;
    }
    return true;
  };
  peer.waitFor(allMarked, 2000);
  const std::vector<perfpeer::SClient> clients = peer.clients();
  for (const std::string& name : marked) {
    EXPECT_GE(callId(name), 4001) << name << " is not an extension call";
    EXPECT_LE(callId(name), 4340) << name << " is not an extension call";
    const std::set<uint32_t> got = markedFrames(clients, name);
    EXPECT_TRUE(std::includes(got.begin(), got.end(), want.begin(), want.end())) << name << " lacks its markers";
  }
  return result;
}

TEST_F(WrappersOnMesa, OpenGlEs1ProgramProfiledDrawsItsTextureUnblendedAndUnreplacedOnceTheServerSaysSo) {
  constexpr int kFrames = 4;
  const SRun r = runProfiled(kEs1Ext, kFrames, config(s_egl, s_gles, kProfileAll, s_gles1),
                             {kItemDisableBlending, kItemForce2x2Textures},
                             {"glOrthoxOES", "glTranslatexOES", "glDrawTexiOES", "glMultiDrawArraysEXT"});
  // The program's own checks held: GL_BLEND enabled again after every glDrawTexiOES, the query
  // answers and the pixels it expects; nothing traced.
  ASSERT_TRUE(endedWell(r)) << describe(r.child);
  EXPECT_FALSE(r.haveTrace);
  EXPECT_EQ(std::string::npos, r.child.out.find("Unable to record")) << r.child.out;
  const SRun& d = direct(kEs1Ext, kFrames);
  ASSERT_TRUE(endedWell(d)) << describe(d.child);
  ASSERT_EQ(static_cast<size_t>(kFrames + 1), r.appLines.size()) << r.child.out;
  ASSERT_EQ(r.appLines.size(), d.appLines.size());
  // Frame 0 as the direct run, blended over the black; the last frame with blending off and the
  // render target's own texels (a 2x2 replacement would show other colours).
  EXPECT_EQ(d.appLines[0], r.appLines[0]);
  EXPECT_NE(std::string::npos, d.appLines[0].find(" texture 128 0 0 191")) << d.appLines[0];
  EXPECT_NE(std::string::npos, r.appLines[kFrames - 1].find(" texture 255 0 0 128")) << r.appLines[kFrames - 1];
  EXPECT_EQ(d.appLines[kFrames], r.appLines[kFrames]);
}

// The program that fetches every GL function through eglGetProcAddress, profiled: profile mode
// keeps no EGL model, yet the names OpenGL ES 1 and 2 share reach the recorders (and profiler
// ids) of the current context's API, as in a recorded run. In the OpenGL ES 2 context the error
// of a call reaches the fetched glGetError (the OpenGL ES 2 recorders keep it: the program checks
// it), and glDeleteBuffers is the OpenGL ES 2 call, which the timeline's first level leaves out;
// in an OpenGL ES 1 context it is the OpenGL ES 1 call, which that level shows. The last call
// the level shows before it tells that the end of the timeline arrived.
TEST_F(WrappersOnMesa, ProgramFetchingEveryGlFunctionIsProfiledByItsContextsApi) {
  constexpr int kFrames = 3;
  const char kProfileLevel1[] =
      R"("Profiling": {"Enabled": true, "FunctionTimelineLevel": 1, "SoftwareCounters": false})";
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* lastShown;
    bool deleteShown;
  } cases[] = {
      {"OpenGL ES 2", {std::to_string(kFrames), "pixels.rgba"}, "glFinish", false},
      {"OpenGL ES 1", {std::to_string(kFrames), "pixels.rgba", "es1"}, "glDeleteBuffers", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SRun direct = runProgram(kLoader, c.args, EHow::direct, "");
    ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
    perfpeer::CPerfPeer peer(true);
    ASSERT_TRUE(peer.started());
    const SRun profiled = runProgram(kLoader, c.args, EHow::wrapped, config(s_egl, s_gles, kProfileLevel1, s_gles1));
    ASSERT_TRUE(endedWell(profiled)) << describe(profiled.child);
    EXPECT_EQ(direct.appLines, profiled.appLines);
    EXPECT_TRUE(direct.pixels == profiled.pixels) << "the pixels differ";
    EXPECT_FALSE(profiled.haveTrace);
    const bool arrived = peer.waitFor(
        [&](const std::vector<perfpeer::SClient>& clients) { return !markers(clients, c.lastShown).empty(); }, 2000);
    ASSERT_TRUE(arrived) << "no " << c.lastShown << " on the timeline";
    const std::vector<perfpeer::SClient> clients = peer.clients();
    // The thread's channel may still be connecting at the first calls.
    EXPECT_FALSE(markers(clients, "glDrawArrays").empty());
    EXPECT_EQ(c.deleteShown, !markers(clients, "glDeleteBuffers").empty());
  }
}

TEST_F(WrappersOnMesa, OpenGlEs2ProgramProfiledReachesMesaAndMarksItsExtensionCalls) {
  constexpr int kFrames = 4;
  const SRun r = runProfiled(kEs2Ext, kFrames, config(s_egl, s_gles, kProfileAll), {},
                             {callName(4181), "glProgramUniform4fEXT", "glBindVertexArrayOES", "glMultiDrawArraysEXT",
                              "glEndQueryEXT", callName(4178), callName(4182), "glGetQueryObjectuivEXT"});
  expectSameAsDirect(kEs2Ext, kFrames, r);
  EXPECT_FALSE(r.haveTrace);
}

TEST_F(WrappersOnMesa, OpenGlEs1ProgramRecordsThroughItsWrapperAndPassesThroughWhenDisabled) {
  constexpr int kFrames = 3;
  const SRun recorded = runApp(kTriangle, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll, s_gles1));
  expectSameAsDirect(kTriangle, kFrames, recorded);
  expectWholeTrace(kTriangle, kFrames, recorded);
  // Every GL record is an OpenGL ES 1 one.
  for (const TraceRecord& r : recorded.trace.records()) {
    if (r.id >= 2000) {
      EXPECT_TRUE(r.id > 3000 && r.id <= 3145) << callName(r.id);
    }
  }
  // One per frame, and three while setting up (the two of the rejected call, one check).
  EXPECT_EQ(kFrames + 3, countOf(countByName(recorded.trace), "glGetError"));
  // Every draw carries the program's own client arrays: colour (slot 0), then vertex (slot 2).
  const float triangle[] = {-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f};
  const uint8_t colours[] = {255, 128, 0, 255, 255, 128, 0, 255, 255, 128, 0, 255};
  int draws = 0;
  for (const TraceRecord& r : recorded.trace.records()) {
    if (callName(r.id) != "glDrawArrays") continue;
    ++draws;
    moxtest::ByteCursor c(r.payload);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(4u, c.u32());  // GL_TRIANGLES
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(3u, c.u32());
    std::vector<uint8_t> colourBytes, vertexBytes;
    EXPECT_EQ(0u, c.u32());
    EXPECT_NE(0u, c.u64());
    c.bytes(c.u32(), colourBytes);
    EXPECT_EQ(2u, c.u32());
    EXPECT_NE(0u, c.u64());
    c.bytes(c.u32(), vertexBytes);
    EXPECT_TRUE(c.ok() && c.atEnd());
    EXPECT_EQ(std::vector<uint8_t>(colours, colours + sizeof colours), colourBytes);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(triangle);
    EXPECT_EQ(std::vector<uint8_t>(t, t + sizeof triangle), vertexBytes);
  }
  EXPECT_EQ(kFrames, draws);

  // Disabled: the same pixels and answers, no trace.
  const SRun passed = runApp(kTriangle, kFrames, EHow::wrapped,
                             config(s_egl, s_gles, std::string(R"("Enabled": false, )") + kRecordAll, s_gles1));
  expectSameAsDirect(kTriangle, kFrames, passed);
  EXPECT_EQ((std::set<std::string>{"moxtraceconfig.json", "pixels.rgba"}), passed.files);
}

// Recording from frame 2: the snapshot writes the program's OpenGL ES 1 context right after the
// context's own eglMakeCurrent, and the program renders as it does unrecorded.
TEST_F(WrappersOnMesa, OpenGlEs1ProgramStartedLateBeginsWithItsContextsState) {
  constexpr int kFrames = 4;
  const SRun late = runApp(kTriangle, kFrames, EHow::wrapped,
                           config(s_egl, s_gles,
                                  R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": 2, "EndFrame": 100})",
                                  s_gles1));
  expectSameAsDirect(kTriangle, kFrames, late);
  ASSERT_TRUE(late.traceParsed) << late.trace.error();
  const std::vector<TraceRecord>& records = late.trace.records();
  size_t open = 0;
  while (open < records.size() && records[open].id != 2) ++open;
  size_t close = open + 1;
  while (close < records.size() && records[close].id != 2) ++close;
  ASSERT_LT(close, records.size());
  size_t current = open;
  while (current < close && callName(records[current].id) != "eglCreateContext") ++current;
  ASSERT_LT(current + 1, close);
  ASSERT_EQ("eglMakeCurrent", callName(records[current + 1].id));
  std::map<std::string, int> n;
  std::vector<const TraceRecord*> pointers;
  size_t end = current + 2;
  for (; end < close && records[end].id >= 3000; ++end) {
    ++n[callName(records[end].id)];
    if (callName(records[end].id) == "glVertexPointer" || callName(records[end].id) == "glColorPointer")
      pointers.push_back(&records[end]);
  }
  EXPECT_EQ("glActiveTexture", callName(records[current + 2].id));
  // Mesa's eight clip planes and its lights with ten parameters each; the matrix stacks of
  // model-view, projection and the texture units the program never selected (one).
  EXPECT_EQ(8, countOf(n, "glClipPlanef"));
  EXPECT_EQ(0, countOf(n, "glLightfv") % 10);
  EXPECT_GE(countOf(n, "glLightfv"), 80);
  EXPECT_EQ(3, countOf(n, "glLoadMatrixf"));
  // The vertex and colour arrays the program enabled, the normal and point-size arrays off (Mesa's
  // OpenGL ES 1 has no matrix palette, whose two arrays are then not written).
  EXPECT_EQ(2, countOf(n, "glEnableClientState"));
  EXPECT_EQ(2, countOf(n, "glDisableClientState"));
  // The program's client arrays: colours as 4 unsigned bytes, vertices as 2 floats.
  ASSERT_EQ(2u, pointers.size());
  const uint32_t expected[2][3] = {{4, 0x1401 /* GL_UNSIGNED_BYTE */, 0}, {2, 0x1406 /* GL_FLOAT */, 0}};
  for (size_t i = 0; i < 2; ++i) {
    moxtest::ByteCursor c(pointers[i]->payload);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(expected[i][0], c.u32());
    EXPECT_EQ(expected[i][1], c.u32());
    EXPECT_EQ(expected[i][2], c.u32());
    EXPECT_NE(0u, c.u64());
  }
  // Frame 2's calls follow the closing bracket; none before the opening one.
  for (size_t i = 0; i < open; ++i) EXPECT_LT(records[i].id, 2000) << callName(records[i].id);
  ASSERT_LT(close + 1, records.size());
  EXPECT_EQ("glClearColorx", callName(records[close + 1].id));
}

// A program that opens "libEGL.so" and "libGLESv2.so" by name finds the system's libraries
// there, since the wrappers carry only their sonames: it runs unrecorded. A folder of links that
// offers each wrapper under both names, first on the library path, records it; the absolute Host
// paths keep the library's own loads on the system's driver (README, "Recording any program").
TEST_F(WrappersOnMesa, ProgramOpeningTheDevelopmentNamesRecordsThroughAFolderOfLinks) {
  constexpr int kFrames = 3;
  const SRun unrecorded = runApp(kQuadDevNames, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll));
  expectSameAsDirect(kQuadDevNames, kFrames, unrecorded);
  EXPECT_FALSE(unrecorded.haveTrace);

  TempDir links;
  ASSERT_TRUE(moxtest::linkWrapperNames(links, MOX_WRAPPER_DIR));
  const SRun recorded =
      runApp(kQuadDevNames, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll), links.path());
  expectSameAsDirect(kQuadDevNames, kFrames, recorded);
  expectWholeTrace(kQuadDevNames, kFrames, recorded);
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

// A file the loader passes over: the header of a 32-bit shared object, padded to the size of a
// 64-bit header so that it is not refused as too short.
std::string otherClassLibrary() {
  std::string header(64, '\0');
  const char ident[] = {0x7f, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */};
  header.replace(0, sizeof ident, ident, sizeof ident);
  header[16] = 3;  // ET_DYN
  header[18] = 3;  // EM_386
  header[20] = 1;  // EV_CURRENT
  return header;
}

// Programs that open their OpenGL ES library by soname only once their context is current, as
// toolkits and test frameworks do, recorded with the plain recipe (the wrapper folder, absolute
// Host paths). By then the library has loaded the driver's library by path under that same
// soname, yet the program's dlopen reaches what the loader finds for the name, as if nothing had
// been loaded: the wrapper (its calls recorded), also behind a folder whose file of that name the
// loader passes over; the system's library where a folder ahead of the wrappers holds it (its
// calls not recorded, the wrapper not loaded). Nothing the program does not ask for comes from
// the system: no OpenCL loader, and no OpenGL ES 2 library in the OpenGL ES 1 program.
TEST_F(WrappersOnMesa, ProgramOpeningItsGlLibraryOnceCurrentGetsWhatItsNameFinds) {
  constexpr int kFrames = 3;
  const std::string clLoader = mesaPath("libOpenCL.so.1");
  ASSERT_FALSE(clLoader.empty()) << "the system's libOpenCL.so.1 was not found";
  enum class EAhead { nothing, otherClass, systemLibrary };
  for (const SApp* app : {&kLateOpenEs1, &kLateOpenEs2}) {
    const std::string name = app->es1 ? "libGLESv1_CM.so.1" : "libGLESv2.so.2";
    const std::string system = app->es1 ? s_gles1 : s_gles;
    for (EAhead ahead : {EAhead::nothing, EAhead::otherClass, EAhead::systemLibrary}) {
      SCOPED_TRACE(std::string(app->name) + ", ahead of the wrappers: " +
                   (ahead == EAhead::nothing       ? "nothing"
                    : ahead == EAhead::otherClass ? "a 32-bit library"
                                                  : "the system's library"));
      TempDir folder;
      if (ahead == EAhead::otherClass) folder.write(name, otherClassLibrary());
      if (ahead == EAhead::systemLibrary) {
        ASSERT_EQ(0, symlink(system.c_str(), folder.file(name).c_str()));
      }
      const std::string libraryPath =
          ahead == EAhead::nothing ? std::string(MOX_WRAPPER_DIR) : folder.path() + ":" + MOX_WRAPPER_DIR;
      const SRun wrapped = runProgram(*app, {std::to_string(kFrames), "pixels.rgba", "objects.txt"}, EHow::wrapped,
                                      config(s_egl, s_gles, kRecordAll, s_gles1), libraryPath);
      expectSameAsDirect(*app, kFrames, wrapped);

      std::set<std::string> objects;
      for (const std::string& l : lines(wrapped.objects)) objects.insert(realPath(l));
      ASSERT_FALSE(objects.empty()) << "the program listed no objects";
      EXPECT_EQ(0u, objects.count(realPath(clLoader))) << wrapped.objects;
      if (app->es1) {
        EXPECT_EQ(0u, objects.count(realPath(s_gles))) << wrapped.objects;
      }
      if (ahead != EAhead::systemLibrary) {
        expectWholeTrace(*app, kFrames, wrapped);
        EXPECT_EQ(1u, objects.count(realPath(std::string(MOX_WRAPPER_DIR) + "/" + name))) << wrapped.objects;
        continue;
      }
      EXPECT_EQ(0u, objects.count(realPath(std::string(MOX_WRAPPER_DIR) + "/" + name))) << wrapped.objects;
      ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
      const std::map<std::string, int> n = countByName(wrapped.trace);
      EXPECT_EQ(kFrames, countOf(n, "eglSwapBuffers"));
      for (const auto& kv : app->perFrame) EXPECT_EQ(0, countOf(n, kv.first)) << kv.first;
    }
  }
}

// A desktop OpenGL core-profile context made current through the wrappers, its calls tracked
// only (the frame window opens later) and recorded: the program's first glGetError after the
// first make-current finds no error, as in its direct run. The library's own start-up query of
// a context must not leave one, and a core profile refuses the OpenGL ES extension query.
TEST_F(WrappersOnMesa, DesktopCoreContextFindsNoErrorAfterItsFirstMakeCurrent) {
  const SRun direct = runProgram(kCoreContext, {"2"}, EHow::direct, "");
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  ASSERT_EQ(4u, direct.appLines.size()) << direct.child.out;
  EXPECT_EQ("gl_core_context: error after the first make-current 0x0", direct.appLines[0]);
  for (const char* startFrame : {"1000", "0"}) {
    SCOPED_TRACE(std::string("StartFrame ") + startFrame);
    const std::string window =
        std::string(R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": )") + startFrame +
        R"(, "EndFrame": 100000})";
    const SRun wrapped = runProgram(kCoreContext, {"2"}, EHow::wrapped, config(s_egl, s_gles, window, s_gles1));
    EXPECT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    EXPECT_EQ(direct.appLines, wrapped.appLines);
    ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
    EXPECT_EQ(std::string(startFrame) == "0" ? 2 : 0, countOf(countByName(wrapped.trace), "eglMakeCurrent"));
  }
}

TEST_F(WrappersOnMesa, ExtensionFunctionsTheWrapperExportsReachTheirEntryFunctions) {
  // The system's libGLESv2 exports no extension function, so the direct run fetches them through
  // eglGetProcAddress; the wrapper exports them, and each call reaches its recorder (whose
  // decision names the call at Debug Level 2).
  constexpr int kFrames = 2;
  const SRun d = runApp(kOesVao, kFrames, EHow::direct, "");
  const SRun w = runApp(kOesVao, kFrames, EHow::wrapped,
                        config(s_egl, s_gles, std::string(R"("Debug": {"Level": 2}, )") + kRecordAll));
  ASSERT_TRUE(endedWell(d)) << describe(d.child);
  ASSERT_TRUE(endedWell(w)) << describe(w.child);
  ASSERT_EQ(1u + kFrames, d.appLines.size()) << d.child.out;
  EXPECT_EQ("gles2_oes_vao: functions from eglGetProcAddress", d.appLines[0]);
  EXPECT_EQ("gles2_oes_vao: functions from libGLESv2", w.appLines.empty() ? "" : w.appLines[0]);
  EXPECT_EQ(std::vector<std::string>(d.appLines.begin() + 1, d.appLines.end()),
            std::vector<std::string>(w.appLines.begin() + std::min<size_t>(1, w.appLines.size()), w.appLines.end()));
  EXPECT_TRUE(d.pixels == w.pixels);
  size_t binds = 0;
  for (const std::string& l : lines(w.child.out)) binds += l == "Calling function glBindVertexArrayOES";
  EXPECT_EQ(2u + 2u * kFrames, binds);
  ASSERT_TRUE(w.traceParsed) << w.trace.error();
  // Each call is recorded by its vertex-array-object recorder: one bind record per bind.
  size_t bindRecords = 0;
  for (const TraceRecord& r : w.trace.records()) {
    if (r.id < 4001 || r.id > 4340) continue;
    EXPECT_NE(std::string::npos, callName(r.id).find("VertexArray")) << callName(r.id);
    bindRecords += r.id == 4007;
  }
  EXPECT_EQ(binds, bindRecords);
}

TEST_F(WrappersOnMesa, DisabledLibraryWritesNoTrace) {
  const SRun wrapped =
      runApp(kQuad, 3, EHow::wrapped, config(s_egl, s_gles, std::string(R"("Enabled": false, )") + kRecordAll));
  expectSameAsDirect(kQuad, 3, wrapped);
  EXPECT_EQ((std::set<std::string>{"moxtraceconfig.json", "pixels.rgba"}), wrapped.files);
}

TEST_F(WrappersOnMesa, DefaultHostNamesReachMesaNotTheWrappers) {
  // No Host section: the library's default names must find the driver, never a wrapper.
  const SRun wrapped = runApp(kQuad, 2, EHow::wrapped, config("", "", kRecordAll));
  expectSameAsDirect(kQuad, 2, wrapped);
  EXPECT_EQ(std::string::npos, wrapped.child.out.find("Refusing host entry")) << wrapped.child.out;
  ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
  EXPECT_EQ(2, countOf(countByName(wrapped.trace), "eglSwapBuffers"));
}

TEST_F(WrappersOnMesa, HostPathNamingAWrapperIsRefusedInsteadOfRecursing) {
  const std::string wrapEgl = std::string(MOX_WRAPPER_DIR) + "/libEGL.so.1";
  const std::string wrapGles = std::string(MOX_WRAPPER_DIR) + "/libGLESv2.so.2";
  struct {
    const char* what;
    std::string egl, gles;
    std::string refused;  // the library the message names
  } const cases[] = {
      // Plain sonames resolve to the wrappers the program has already loaded.
      {"EGL by soname", "libEGL.so.1", s_gles, wrapEgl},
      {"EGL by path", wrapEgl, s_gles, wrapEgl},
      {"OpenGL ES by soname", s_egl, "libGLESv2.so.2", wrapGles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SRun r = runApp(kQuad, 2, EHow::wrapped, config(c.egl, c.gles, kRecordAll));
    // The program sees failing calls and gives up by itself; nothing recursed or crashed.
    ASSERT_TRUE(r.child.exited && !r.child.timedOut) << describe(r.child);
    EXPECT_EQ(1, r.child.exitCode) << describe(r.child);
    EXPECT_NE(std::string::npos, r.child.out.find("ERROR: Refusing host entry ")) << r.child.out;
    EXPECT_NE(std::string::npos, r.child.out.find("every other entry of '" + c.refused + "'")) << r.child.out;
    ASSERT_FALSE(r.appLines.empty());
    EXPECT_NE(std::string::npos, r.appLines.back().find("FAILED")) << r.appLines.back();
  }
}

// With a driver library missing, the failing call's error is answered once and the
// program's drain loop ends; the failing call's record keeps the error.
TEST_F(WrappersOnMesa, DrainLoopEndsAfterTheErrorOfAMissingLibrary) {
  struct {
    const char* what;
    const SApp& app;
    const char* api;
    const char* missing;  // "egl", "gles" or "gles1"
    bool record;
    unsigned error;
    const char* failingCall;  // its record carries the error
  } const cases[] = {
      {"OpenGL ES 2 library missing", kErrorDrain, "gl", "gles", true, 0x0502, "glClear"},
      {"OpenGL ES 1 library missing", kErrorDrainEs1, "gl", "gles1", true, 0x0502, "glClear"},
      {"EGL library missing", kErrorDrain, "egl", "egl", true, 0x3002, "eglGetDisplay"},
      {"EGL library missing, pass-through", kErrorDrain, "egl", "egl", false, 0x3002, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tracing = c.record ? kRecordAll : std::string(R"("Enabled": false)");
    const std::string missing = c.missing;
    const SRun r = runProgram(c.app, {c.api}, EHow::wrapped,
                              config(missing == "egl" ? "libNoSuchEgl.so" : s_egl,
                                     missing == "gles" ? "libNoSuchGles.so" : s_gles, tracing,
                                     missing == "gles1" ? "libNoSuchGles1.so" : s_gles1));
    ASSERT_TRUE(endedWell(r)) << describe(r.child);
    char errorLine[64];
    snprintf(errorLine, sizeof errorLine, "error_drain: error 0x%x", c.error);
    EXPECT_EQ((std::vector<std::string>{errorLine, "error_drain: 1 errors taken"}), r.appLines) << r.child.out;
    if (!c.failingCall) continue;
    ASSERT_TRUE(r.traceParsed) << r.trace.error();
    int failing = 0;
    for (const TraceRecord& rec : r.trace.records()) {
      if (callName(rec.id) != c.failingCall) continue;
      ++failing;
      moxtest::ByteCursor cursor(rec.payload);
      EXPECT_EQ(c.error, cursor.u32()) << "the error word of " << c.failingCall;
    }
    EXPECT_EQ(1, failing) << c.failingCall;
  }
}

// The default configuration, writing the trace where the tests read it.
std::string defaultRecording(const std::string& more = "") {
  return config("", "", std::string(R"("Tracing": {"OutputFilename": "app.moxtrace")") + more + "}");
}

// The first record of a call, or null.
const TraceRecord* firstRecord(const TraceReader& t, const std::string& name) {
  for (const TraceRecord& r : t.records())
    if (callName(r.id) == name) return &r;
  return nullptr;
}

// The value after "WHAT " in a program's lines, or "" without such a line.
std::string answer(const SRun& r, const std::string& what) {
  const std::string prefix = "driver_answers: " + what + " ";
  for (const std::string& l : r.appLines)
    if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
  return "";
}

// A driver's extension string as the default configuration answers it: split at the spaces,
// without empty pieces and the names DisableBinaries disables, joined by single spaces.
std::string lessDisabled(const std::string& driver) {
  static const std::set<std::string> disabled = {"GL_QEL_shader_binary", "GL_ARM_mali_shader_binary",
                                                 "GL_DMP_shader_binary", "GL_FJ_shader_binary_GCCSO",
                                                 "GL_VIV_shader_binary"};
  std::istringstream in(driver);
  std::string out;
  for (std::string piece; in >> piece;)
    if (!disabled.count(piece)) out += (out.empty() ? "" : " ") + piece;
  return out;
}

// The client and each display have strings of their own, whichever is asked first: each is
// the driver's own less the disabled names, the display's version with the recorder's suffix; and the OpenGL ES 3 context the display's extensions
// allow is created.
TEST_F(WrappersOnMesa, ClientAndDisplayAreAnsweredTheirOwnStringsInEitherOrder) {
  for (const char* order : {"strings-client-first", "strings-display-first"}) {
    SCOPED_TRACE(order);
    const SRun direct = runProgram(kDriverAnswers, {order}, EHow::direct, "");
    const SRun wrapped = runProgram(kDriverAnswers, {order}, EHow::wrapped, defaultRecording());
    ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    const std::string client = lessDisabled(answer(direct, "client extensions"));
    const std::string display = lessDisabled(answer(direct, "display extensions"));
    ASSERT_NE("", client);
    ASSERT_NE(client, display) << "the driver's client and display strings must differ for this test";
    EXPECT_EQ(client, answer(wrapped, "client extensions"));
    EXPECT_EQ(display, answer(wrapped, "display extensions"));
    EXPECT_EQ(answer(direct, "display version") + " + MOXTrace v3.9 (17.1@4676419)",
              answer(wrapped, "display version"));
    EXPECT_EQ("context created", answer(direct, "OpenGL ES 3"));
    EXPECT_EQ("context created", answer(wrapped, "OpenGL ES 3")) << wrapped.child.out;
    // The record holds what the application received.
    ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
    std::vector<std::string> recorded;
    for (const TraceRecord& r : wrapped.trace.records()) {
      if (callName(r.id) != "eglQueryString") continue;
      moxtest::ByteCursor c(r.payload);
      c.skip(4 + 8);  // error, string pointer
      const uint32_t length = c.u32();
      std::vector<uint8_t> text;
      c.bytes(length, text);
      recorded.emplace_back(text.begin(), text.end());
    }
    EXPECT_EQ(1, std::count(recorded.begin(), recorded.end(), client));
    EXPECT_EQ(1, std::count(recorded.begin(), recorded.end(), display));
  }
}

// An error raised by a call that passed through no recorder (here straight into the driver
// library) reaches the application's glGetError and eglGetError, once, and their records; the
// make-current before it, with its information record, leaves no error of its own.
TEST_F(WrappersOnMesa, ErrorsOfCallsThatPassNoRecorderReachTheApplication) {
  const struct {
    const SApp& app;
    const char* what;
    std::string library;
    const char* line;
    const char* getter;
    uint32_t error;
  } cases[] = {
      {kDriverAnswers, "untraced-gl", s_gles, "gl errors", "glGetError", 0x0500},
      {kDriverAnswersEs1, "untraced-gl", s_gles1, "gl errors", "glGetError", 0x0500},
      {kDriverAnswers, "untraced-egl", s_egl, "egl errors", "eglGetError", 0x3001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.app.es1 ? " (OpenGL ES 1)" : ""));
    const SRun direct = runProgram(c.app, {c.what, c.library}, EHow::direct, "");
    const SRun wrapped = runProgram(c.app, {c.what, c.library}, EHow::wrapped, defaultRecording());
    ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    const std::string expected = c.error == 0x0500 ? "0x500 0x0" : "0x3001 0x3000";
    EXPECT_EQ(expected, answer(direct, c.line));
    EXPECT_EQ(expected, answer(wrapped, c.line));
    EXPECT_EQ(direct.appLines, wrapped.appLines) << wrapped.child.out;
    ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
    // Every answer as the application received it: after the make-current, then the two.
    std::vector<uint32_t> answers;
    for (const TraceRecord& r : wrapped.trace.records()) {
      if (callName(r.id) != c.getter) continue;
      moxtest::ByteCursor cursor(r.payload);
      cursor.skip(4);  // its own error
      answers.push_back(cursor.u32());
    }
    const std::vector<uint32_t> expectedAnswers =
        c.error == 0x0500 ? std::vector<uint32_t>{0, 0x0500, 0} : std::vector<uint32_t>{0x3001, 0x3000};
    EXPECT_EQ(expectedAnswers, answers);
  }
}

// A refused context attribute list ending without a terminator at the end of a readable page:
// the recorder reads no further than the driver did and records the two entries.
TEST_F(WrappersOnMesa, RefusedContextListIsReadNoFurtherThanTheDriverRead) {
  const SRun wrapped = runProgram(kDriverAnswers, {"refused-list"}, EHow::wrapped, defaultRecording());
  ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
  EXPECT_EQ("none error 0x3004", answer(wrapped, "context"));
  ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
  const TraceRecord* r = firstRecord(wrapped.trace, "eglCreateContext");
  ASSERT_NE(nullptr, r);
  moxtest::ByteCursor c(r->payload);
  EXPECT_EQ(0x3004u, c.u32());
  c.skip(8 * 4 + 8);  // result, display, config, share context, list pointer
  EXPECT_EQ(2u, c.u32());
  std::vector<uint8_t> list;
  ASSERT_TRUE(c.bytes(8, list));
  int32_t entries[2];
  std::memcpy(entries, list.data(), sizeof entries);
  EXPECT_EQ(static_cast<int32_t>(0xffff0000u), entries[0]);
  EXPECT_EQ(0x3038, entries[1]);
}

// The recorder's own driver queries leave no error behind: after a make-current with its
// information record, a swap grabbing the framebuffer, a snapshot at frame 1 reading an
// OpenGL ES 3.1 texture back, and a context made without a configuration, both errors are 0.
TEST_F(WrappersOnMesa, SuccessfulTracedSequencesLeaveNoErrorBehind) {
  const struct {
    const char* what;
    const char* program;
    std::string config;
  } cases[] = {
      {"information record and framebuffer grab", "quiet", defaultRecording(R"(, "SaveFrameBuffer": true)")},
      {"snapshot at frame 1", "quiet", defaultRecording(R"(, "StartFrame": 1, "EndFrame": 1)")},
      {"context without a configuration", "no-config", defaultRecording()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SRun direct = runProgram(kDriverAnswers, {c.program}, EHow::direct, "");
    const SRun wrapped = runProgram(kDriverAnswers, {c.program}, EHow::wrapped, c.config);
    ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    int steps = 0;
    for (const std::string& l : direct.appLines) {
      if (l.find(" gl ") == std::string::npos) continue;
      ++steps;
      EXPECT_NE(std::string::npos, l.find(" gl 0x0 egl 0x3000")) << l;
    }
    EXPECT_GT(steps, 0);
    EXPECT_EQ(direct.appLines, wrapped.appLines) << wrapped.child.out;
    EXPECT_EQ(std::string::npos, wrapped.child.out.find("Failed to")) << wrapped.child.out;
    ASSERT_TRUE(wrapped.traceParsed) << wrapped.trace.error();
    const std::map<std::string, int> n = countByName(wrapped.trace);
    if (c.config.find("StartFrame") != std::string::npos) {
      EXPECT_EQ(2, countOf(n, "(snapshot bracket)"));
      EXPECT_EQ(1, countOf(n, "glTexStorage2D")) << "the snapshot recreates the texture";
    } else if (std::string(c.program) == "quiet") {
      int information = 0;
      for (const TraceRecord& r : wrapped.trace.records()) information += r.id == 1502;
      EXPECT_EQ(1, information);
    } else {
      for (const char* call : {"glGenVertexArrays", "glBindVertexArray", "glBufferData"})
        EXPECT_EQ(glRecorded(call) ? 1 : 0, countOf(n, call)) << call;
    }
  }
}

TEST_F(WrappersOnMesa, FrameWindowKeepsOnlyItsFrames) {
  constexpr int kFrames = 5;
  // The default window holds frame 0 only: every call up to and including the first swap.
  const SRun first = runApp(kQuad, kFrames, EHow::wrapped,
                            config(s_egl, s_gles, R"("Tracing": {"OutputFilename": "app.moxtrace"})"));
  expectSameAsDirect(kQuad, kFrames, first);
  ASSERT_TRUE(first.traceParsed) << first.trace.error();
  EXPECT_EQ(std::vector<uint32_t>{0}, swapFrames(first.trace));
  EXPECT_TRUE(first.trace.hasFooter());

  const SRun window = runApp(kQuad, kFrames, EHow::wrapped,
                             config(s_egl, s_gles,
                                    R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": 1, "EndFrame": 2})"));
  expectSameAsDirect(kQuad, kFrames, window);
  ASSERT_TRUE(window.traceParsed) << window.trace.error();
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), swapFrames(window.trace));
  EXPECT_TRUE(window.trace.hasFooter());
  EXPECT_EQ(1u, window.trace.header().startFrame);
  EXPECT_EQ(2u, window.trace.header().endFrame);
  // Recording starts mid-run: the state snapshot is bracketed before the first recorded call.
  const std::map<std::string, int> n = countByName(window.trace);
  EXPECT_EQ(2, countOf(n, "(snapshot bracket)"));
  for (const auto& kv : kQuad.perFrame) EXPECT_EQ(glRecorded(kv.first) ? 2 * kv.second : 0, countOf(n, kv.first)) << kv.first;
}

// A wrapped run whose trace goes to "small/app.moxtrace" on a file system of `bytes` that fills up
// during the run: a tmpfs in a mount namespace of the run's own or, where none can be made, the
// file-size limit with SIGXFSZ ignored (`limited`). The trace is copied out of the small file
// system before its namespace goes.
SRun runOntoSmallFileSystem(const SApp& app, int frames, size_t bytes, const std::string& configText, bool& limited) {
  TempDir dir;
  dir.write("moxtraceconfig.json", configText);
  const std::string small = dir.file("small");
  SRun r;
  if (mkdir(small.c_str(), 0777) != 0) {
    r.child.err = "cannot make " + small;
    return r;
  }
  const std::vector<std::string> argv{
      "/bin/sh", "-c", "\"$0\" \"$@\"; status=$?; cp small/app.moxtrace app.moxtrace; exit $status", app.path,
      std::to_string(frames), "pixels.rgba"};
  ChildOptions opts = programOptions(dir, EHow::wrapped, MOX_WRAPPER_DIR, {});
  moxtest::NamespaceLayout layout;
  layout.smallFileSystems = {{small, bytes}};
  r.child = moxtest::runChildInNamespaces(argv, layout, opts);
  limited = !moxtest::namespaceFailure(r.child).empty();
  if (limited) {
    opts.inChild = [bytes] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    };
    r.child = runChild(argv, opts);
  }
  collect(r, app, dir);
  return r;
}

TEST_F(WrappersOnMesa, RecordingOntoAFullFileSystemStopsOnceAndTheProgramRunsOn) {
  // Each frame's swap carries its 64x64 pixels uncompressed (16 KiB): the file system fills a few
  // frames in.
  constexpr int kFrames = 30;
  constexpr size_t kBytes = 128 * 1024;
  bool limited = false;
  const SRun run = runOntoSmallFileSystem(
      kQuad, kFrames, kBytes,
      config(s_egl, s_gles,
             R"("Debug": {"Level": 1}, "Tracing": {"OutputFilename": "small/app.moxtrace", "EndFrame": 100000, )"
             R"("SaveFrameBuffer": true, "UseCompression": false})"),
      limited);
  SCOPED_TRACE(limited ? "file-size limit" : "small tmpfs");
  // Every frame drawn as without the recorder, and a normal end.
  expectSameAsDirect(kQuad, kFrames, run);

  // The failure once, then the stop with its reason, and no progress line after it.
  const std::string reason = limited ? "File too large" : "No space left on device";
  const std::vector<std::string> out = lines(run.child.out);
  std::vector<size_t> failed, stopped, progress;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].find("Writing to trace file failed. Size attempted: ") != std::string::npos) failed.push_back(i);
    if (out[i].rfind("Recording stopped:", 0) == 0) stopped.push_back(i);
    if (out[i].rfind("Recording... Current frame: ", 0) == 0) progress.push_back(i);
  }
  ASSERT_EQ(1u, failed.size()) << run.child.out;
  ASSERT_EQ(1u, stopped.size()) << run.child.out;
  EXPECT_EQ("Recording stopped: writing to the trace file failed (" + reason + "); no further calls are recorded.",
            out[stopped[0]]);
  // Right after the failure (its line ends with an empty one).
  ASSERT_LT(failed[0], stopped[0]);
  for (size_t i = failed[0] + 1; i < stopped[0]; ++i) EXPECT_EQ("", out[i]) << run.child.out;
  ASSERT_FALSE(progress.empty()) << run.child.out;
  EXPECT_LT(progress.back(), stopped[0]) << run.child.out;
  // The failure came mid-run, so that frames went on after it.
  EXPECT_GE(progress.size(), 2u);
  EXPECT_LE(progress.size(), static_cast<size_t>(kFrames - 5)) << run.child.out;

  // The trace holds the records before the failure, whole: the frames up to it in order, no
  // footer.
  ASSERT_TRUE(run.haveTrace) << describe(run.child);
  ASSERT_TRUE(run.traceParsed) << run.trace.error();
  EXPECT_FALSE(run.trace.hasFooter());
  const std::vector<uint32_t> frames = swapFrames(run.trace);
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(i, frames[i]);
  EXPECT_LE(frames.size(), progress.size());
}

TEST_F(WrappersOnMesa, TwoThreadsWithSharedContextsLoseNoRecord) {
  constexpr int kFrames = 40;
  const SRun r = runApp(kThreads, kFrames, EHow::wrapped, config(s_egl, s_gles, kRecordAll));
  expectSameAsDirect(kThreads, kFrames, r);
  ASSERT_TRUE(r.traceParsed) << r.trace.error();

  // Every record belongs to the thread named by the thread-switch record before it.
  std::map<uint64_t, std::map<std::string, int>> perThread;
  uint64_t thread = 0;
  size_t switches = 0;
  for (const TraceRecord& rec : r.trace.records()) {
    if (rec.id == 1) {
      ASSERT_EQ(8u, rec.payload.size());
      moxtest::ByteCursor c(rec.payload);
      thread = c.u64();
      ++switches;
      continue;
    }
    ASSERT_NE(0u, switches) << "a record before the first thread switch";
    ++perThread[thread][callName(rec.id)];
  }
  // The main thread and the two drawing threads.
  ASSERT_EQ(3u, perThread.size());
  int drawing = 0;
  for (const auto& t : perThread) {
    if (countOf(t.second, "eglSwapBuffers") == 0) {
      EXPECT_EQ(1, countOf(t.second, "eglInitialize"));
      EXPECT_EQ(1, countOf(t.second, "eglTerminate"));
      continue;
    }
    ++drawing;
    EXPECT_EQ(kFrames, countOf(t.second, "eglSwapBuffers"));
    EXPECT_EQ(1, countOf(t.second, "eglCreateContext"));
    EXPECT_EQ(2, countOf(t.second, "eglMakeCurrent"));
    EXPECT_EQ(glRecorded("glDrawArrays") ? kFrames : 0, countOf(t.second, "glDrawArrays"));
    EXPECT_EQ(glRecorded("glReadPixels") ? kFrames : 0, countOf(t.second, "glReadPixels"));
  }
  EXPECT_EQ(2, drawing);
}

// Each thread's calls, by name, in the order the trace holds them; the thread-switch records
// and the state snapshots (a pair of brackets and what the thread wrote between them) left out.
std::map<uint64_t, std::vector<std::string>> callsPerThread(const TraceReader& t) {
  std::map<uint64_t, std::vector<std::string>> calls;
  std::map<uint64_t, bool> inSnapshot;
  uint64_t thread = 0;
  for (const TraceRecord& rec : t.records()) {
    if (rec.id == 1) {
      moxtest::ByteCursor c(rec.payload);
      thread = c.u64();
    } else if (rec.id == 2) {
      inSnapshot[thread] = !inSnapshot[thread];
    } else if (!inSnapshot[thread]) {
      calls[thread].push_back(callName(rec.id));
    }
  }
  return calls;
}

bool containsRun(const std::vector<std::string>& whole, const std::vector<std::string>& run) {
  return std::search(whole.begin(), whole.end(), run.begin(), run.end()) != whole.end();
}

// Threads that go on drawing while another one's call ends the frame window: a call decided
// inside the window may commit after the footer was written, and must then leave nothing.
TEST_F(WrappersOnMesa, FooterStaysTheLastBytesWhileOtherThreadsDraw) {
  constexpr int kFrames = 10;
  for (int threads : {2, 8}) {
    const std::vector<std::string> args{std::to_string(kFrames), "pixels.rgba", std::to_string(threads)};
    // Every call of every thread, for the calls each windowed trace must be a run of.
    const SRun all = runProgram(kThreads, args, EHow::wrapped, config(s_egl, s_gles, kRecordAll));
    ASSERT_TRUE(endedWell(all)) << describe(all.child);
    ASSERT_TRUE(all.traceParsed) << all.trace.error();
    const auto allCalls = callsPerThread(all.trace);
    ASSERT_EQ(size_t(threads + 1), allCalls.size());

    for (auto window : {std::pair<int, int>{0, 0}, {0, 3}, {2, 3}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, frames " + std::to_string(window.first) + " to " +
                   std::to_string(window.second));
      const std::string tracing = R"("Tracing": {"OutputFilename": "app.moxtrace", "StartFrame": )" +
                                  std::to_string(window.first) + R"(, "EndFrame": )" + std::to_string(window.second) +
                                  R"(, "ExitOnLastFrame": false})";
      const SRun r = runProgram(kThreads, args, EHow::wrapped, config(s_egl, s_gles, tracing));
      ASSERT_TRUE(endedWell(r)) << describe(r.child);
      EXPECT_EQ(all.appLines, r.appLines);
      // Header to footer with nothing after it: the reader takes a footer only at the very end.
      ASSERT_TRUE(r.traceParsed) << r.trace.error();
      EXPECT_TRUE(r.trace.hasFooter());

      // A swap record carries the frame count at its commit, which other threads' swaps in
      // flight at the window's end may have advanced once each.
      const std::vector<uint32_t> frames = swapFrames(r.trace);
      // Every swap decided in a short window may still be in flight when another thread's call
      // writes the footer, and then leaves nothing. With two threads one of them is always in:
      // a thread commits its swap before its next call, and the footer comes from such a call.
      if (threads <= 2) {
        ASSERT_FALSE(frames.empty());
      }
      for (uint32_t f : frames) {
        EXPECT_GE(f, uint32_t(window.first));
        EXPECT_LE(f, uint32_t(window.second + threads - 1));
      }
      // Each thread's records are its calls in order, without a gap: the window's calls, with
      // at most the last (the one in flight when the footer was written) missing.
      for (const auto& kv : callsPerThread(r.trace)) {
        bool found = false;
        for (const auto& whole : allCalls) found = found || containsRun(whole.second, kv.second);
        EXPECT_TRUE(found) << "thread " << kv.first << ": " << kv.second.size()
                           << " records that are not a run of its calls";
      }
    }
  }
}

// ---- Client memory that ends right before an unreadable page -----------------------------------

// The address a guarded program printed for one of its blocks ("address CASE NAME 0x...").
uint64_t guardedAddress(const SRun& r, const std::string& name) {
  const std::string key = "address " + name + " 0x";
  for (const std::string& l : lines(r.child.out))
    if (l.compare(0, key.size(), key) == 0) return std::stoull(l.substr(key.size()), nullptr, 16);
  return 0;
}

// A data reference: u64 address, u32 byte count and the bytes.
struct SDataRef {
  bool ok = false;
  uint64_t address = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};

SDataRef dataRef(moxtest::ByteCursor& c) {
  SDataRef d;
  d.address = c.u64();
  d.count = c.u32();
  d.ok = c.bytes(d.count, d.bytes) && c.ok();
  return d;
}

// The client-array blocks that end a draw record, from `offset` on: u32 slot and a data
// reference each.
std::map<uint32_t, SDataRef> arrayBlocks(const TraceRecord& r, size_t offset) {
  std::map<uint32_t, SDataRef> out;
  moxtest::ByteCursor c(r.payload);
  c.skip(offset);
  while (c.ok() && !c.atEnd()) {
    const uint32_t slot = c.u32();
    out[slot] = dataRef(c);
  }
  return out;
}

template <class T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

std::vector<uint8_t> series(size_t n, unsigned step, unsigned start) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * step + start);
  return out;
}

// Every guarded block the driver reads whole runs as it runs directly, and each record carries
// the bytes the driver reads, no fewer (a replay needs them) and no more (past them the program's
// memory ends):
// - an attribute with divisor 2 holding the 3 elements of 5 instances, drawn without instances
//   up to vertex 3 (glDrawElementsBaseVertex, glDrawArrays): its first element, 16 bytes;
// - glTexImage3D and glTexSubImage3D of 3x2x2 RGBA at alignment 1, image height 4, one skipped
//   image: rows of 12 bytes, the last image ending at 12 x (2 x 4 + 2) = 120 bytes;
// - OpenGL ES 1 glDrawElements of 3 GL_UNSIGNED_INT indices: 3 vertices of 2 floats, 24 bytes.
TEST_F(WrappersOnMesa, GuardedClientMemoryIsRecordedAsTheDriverReadsIt) {
  const std::string recordAll = config(s_egl, s_gles, kRecordAll, s_gles1);
  // Runs a guarded program directly and recording: the same lines and read-back bytes.
  std::map<const SApp*, SRun> recorded;
  const struct {
    const SApp* app;
    std::vector<std::string> cases;
  } programs[] = {{&kGuard, {"divisor", "image3d"}}, {&kGuardEs1, {"uint"}}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.app->path);
    std::vector<std::string> args = program.cases;
    args.insert(args.end(), {"-o", "pixels.rgba"});
    const SRun d = runProgram(*program.app, args, EHow::direct, "");
    ASSERT_TRUE(endedWell(d)) << describe(d.child);
    // One line per read-back and "done".
    ASSERT_EQ(program.app == &kGuard ? 4u : 2u, d.appLines.size()) << d.child.out;
    const SRun& w = recorded[program.app] = runProgram(*program.app, args, EHow::wrapped, recordAll);
    ASSERT_TRUE(endedWell(w)) << describe(w.child);
    EXPECT_EQ(d.appLines, w.appLines);
    EXPECT_TRUE(!d.pixels.empty() && d.pixels == w.pixels) << "the read-back bytes differ";
    ASSERT_TRUE(w.traceParsed) << w.trace.error();
  }

  const SRun& w = recorded[&kGuard];
  const std::vector<uint8_t> firstColour = bytesOf<float>({1, 0, 0, 1});
  // u32 error, mode, count, type and base vertex, then the 3 client indices; u32 error, mode,
  // first and count.
  const struct {
    const char* draw;
    size_t arrays;
  } draws[] = {{"glDrawElementsBaseVertex", 20 + 8 + 4 + 6 + 8}, {"glDrawArrays", 16}};
  for (const auto& c : draws) {
    SCOPED_TRACE(c.draw);
    const TraceRecord* r = firstRecord(w.trace, c.draw);
    ASSERT_TRUE(r);
    const std::map<uint32_t, SDataRef> arrays = arrayBlocks(*r, c.arrays);
    ASSERT_EQ(2u, arrays.size());
    const SDataRef& perVertex = arrays.at(0);
    EXPECT_TRUE(perVertex.ok && perVertex.address == guardedAddress(w, "divisor positions") && perVertex.count == 32);
    const SDataRef& perInstance = arrays.at(1);
    EXPECT_TRUE(perInstance.ok);
    EXPECT_EQ(guardedAddress(w, "divisor colours"), perInstance.address);
    EXPECT_EQ(16u, perInstance.count);
    EXPECT_EQ(firstColour, perInstance.bytes);
  }
  // u32 error, flags word and the arguments before the pointer (9 and 10).
  const struct {
    const char* upload;
    size_t pointer;
    const char* block;
    std::vector<uint8_t> bytes;
  } uploads[] = {{"glTexImage3D", 4 + 4 + 9 * 4, "image3d image", series(120, 13, 5)},
                 {"glTexSubImage3D", 4 + 4 + 10 * 4, "image3d sub-image", series(120, 29, 7)}};
  for (const auto& c : uploads) {
    SCOPED_TRACE(c.upload);
    const TraceRecord* r = firstRecord(w.trace, c.upload);
    ASSERT_TRUE(r);
    moxtest::ByteCursor cursor(r->payload);
    cursor.skip(c.pointer);
    const uint64_t pointer = cursor.u64();
    EXPECT_EQ(guardedAddress(w, c.block), pointer);
    // The block is stored as it is: the configuration asks for no compression.
    const uint32_t n = cursor.u32();
    EXPECT_EQ(120u, n);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(cursor.bytes(n, bytes) && cursor.atEnd());
    EXPECT_EQ(c.bytes, bytes);
  }

  const SRun& es1 = recorded[&kGuardEs1];
  const TraceRecord* draw = firstRecord(es1.trace, "glDrawElements");
  ASSERT_TRUE(draw);
  // u32 error, mode, count and type, the 12 bytes of indices, then slot 2 (the vertex array).
  const std::map<uint32_t, SDataRef> arrays = arrayBlocks(*draw, 16 + 8 + 4 + 12 + 8);
  ASSERT_EQ(1u, arrays.count(2));
  const SDataRef& vertices = arrays.at(2);
  EXPECT_TRUE(vertices.ok);
  EXPECT_EQ(guardedAddress(es1, "uint vertices"), vertices.address);
  EXPECT_EQ(24u, vertices.count);
  EXPECT_EQ(bytesOf<float>({-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f}), vertices.bytes);
}

}  // namespace
