// Loads the host tables through their accessors (with the configuration of the working
// directory) and prints what they hold, for the host-table tests:
//   egl | gles2 | gles1 | ext        create the table (twice) and print its state
//   threads <table>                  eight threads make the first call together
//   errors | es1errors               the error words against a real driver context
//   stuberror                        a call through an OpenGL ES 2+ stand-in
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles2/GLESPPHost.h"

// The gles1 table is reached only through these two functions and is handed back as a void
// pointer, so this code never needs its type.
void probeEs1(bool* loadFailed, std::string* stubs, int* total, void** table);
void probeEs1Errors();

namespace {

// Prints one line for a table. The number of stubs is worked out from the joined name list, so
// names must be separated by single commas with none at the end.
template <class T>
void report(const char* name, T* t, bool loadFailed, const std::string& stubs, int total) {
  int n = 0;
  for (size_t i = 0; i < stubs.size(); ++i)
    if (stubs[i] == ',') ++n;
  // A list of k names holds k - 1 commas: "a,b,c" counts two and becomes 3, while an empty list
  // stays at 0.
  if (!stubs.empty()) ++n;
  printf("table=%s loadFailed=%d entries=%d stubs=%d [%s]\n", name, loadFailed ? 1 : 0, total, n, stubs.c_str());
  (void)t;
}

// Calls the accessor first, then walks the table's .inc list with MOX_FN defined to compare each
// slot with the Stub function of the same name. Slots that match are collected by name, and total
// counts every entry. An unknown name prints nothing and gives null.
void* table(const std::string& which) {
  if (which == "egl") {
    SEglHost* t = EglHost();
    std::string s;
    int total = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  ++total;                                    \
  if (t->NAME == &SEglHost::Stub::NAME) s += std::string(s.empty() ? "" : ",") + #NAME;
#include "egl_functions.inc"
    report("egl", t, t->LoadFailed(), s, total);
    return t;
  }
  if (which == "gles2") {
    GLESPPHost* t = PPHost();
    std::string s;
    int total = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  ++total;                                    \
  if (t->NAME == &GLESPPHost::Stub::NAME) s += std::string(s.empty() ? "" : ",") + #NAME;
#include "gles2_functions.inc"
    report("gles2", t, t->LoadFailed(), s, total);
    return t;
  }
  if (which == "ext") {
    SExtHost* t = ExtHost();
    std::string s;
    int total = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  ++total;                                    \
  if (t->NAME == &SExtHost::Stub::NAME) s += std::string(s.empty() ? "" : ",") + #NAME;
#include "ext_functions.inc"
    // No load state is asked for here, so this table's line always shows loadFailed=0.
    report("ext", t, false, s, total);
    return t;
  }
  if (which == "gles1") {
    bool failed = false;
    std::string s;
    int total = 0;
    void* t = nullptr;
    probeEs1(&failed, &s, &total, &t);
    report("gles1", t, failed, s, total);
    return t;
  }
  return nullptr;
}

// Calls just the accessor, without walking or printing the table, so the threads meet in the first
// call and nothing else. "gles1" is not handled and gives null, which the threads command prints
// as distinct=1 null=1.
void* silentTable(const std::string& which) {
  if (which == "egl") return EglHost();
  if (which == "gles2") return PPHost();
  if (which == "ext") return ExtHost();
  return nullptr;
}

pthread_barrier_t s_barrier;
// Written before the threads are created and only read by them, so it needs no lock.
std::string s_which;

void* threadMain(void*) {
  // Holds each thread until all have arrived, so that the accessor calls start as close together
  // as possible.
  pthread_barrier_wait(&s_barrier);
  return silentTable(s_which);
}

// A current context on the host EGL (surfaceless platform, pbuffer surface).
bool makeCurrent(int clientVersion) {
  // The surface and context are not destroyed on any path; they last until the process ends.
  SEglHost* egl = EglHost();
  EGLDisplay dpy = egl->eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (!egl->eglInitialize(dpy, &major, &minor)) return false;
  egl->eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint renderable = clientVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES3_BIT;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  // eglChooseConfig can succeed with zero matches, so the count is checked as well as the result.
  if (!egl->eglChooseConfig(dpy, attribs, &config, 1, &n) || n < 1) return false;
  const EGLint pb[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLSurface surface = egl->eglCreatePbufferSurface(dpy, config, pb);
  const EGLint ctxAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE};
  EGLContext ctx = egl->eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttribs);
  if (surface == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT) return false;
  return egl->eglMakeCurrent(dpy, surface, surface, ctx) == EGL_TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (cmd == "egl" || cmd == "gles2" || cmd == "gles1" || cmd == "ext") {
    void* first = table(cmd);
    // The second call prints its own line too, and same=1 shows that the accessor returned the
    // same pointer both times.
    void* second = table(cmd);
    printf("same=%d\n", first == second ? 1 : 0);
    return 0;
  }
  if (cmd == "threads" && argc > 2) {
    s_which = argv[2];
    // Serves as both the barrier count and the number of threads; with fewer threads than the
    // barrier expects, they would wait forever.
    const int n = 8;
    pthread_barrier_init(&s_barrier, nullptr, n);
    std::vector<pthread_t> threads(n);
    for (auto& t : threads) pthread_create(&t, nullptr, threadMain, nullptr);
    // A set folds equal pointers together, so eight threads that got one shared table give
    // distinct=1 null=0.
    std::set<void*> tables;
    for (auto& t : threads) {
      void* r = nullptr;
      pthread_join(t, &r);
      tables.insert(r);
    }
    printf("distinct=%zu null=%d\n", tables.size(), tables.count(nullptr) ? 1 : 0);
    return 0;
  }
  if (cmd == "errors") {
    if (!makeCurrent(3)) {
      puts("no context");
      return 3;
    }
    GLESPPHost* gl = PPHost();
    Es2::ClearError();
    gl->glEnable(0xFFFF);
    printf("check1=0x%x\n", Es2::CheckHostError());
    // Clearing before each call keeps an earlier error from showing up in the next check.
    Es2::ClearError();
    // A negative width or height makes OpenGL ES raise GL_INVALID_VALUE, 0x501.
    gl->glViewport(0, 0, -1, -1);
    printf("check2=0x%x\n", Es2::CheckHostError());
    Es2::ClearError();
    gl->glViewport(0, 0, 4, 4);
    printf("check3=0x%x\n", Es2::CheckHostError());
    printf("first=0x%x\n", Es2::getFirstError(true));
    // Repeating the read with the same argument shows whether the first read changed what the
    // second returns.
    printf("first=0x%x\n", Es2::getFirstError(true));
    return 0;
  }
  if (cmd == "es1errors") {
    // The context must be current before the calls in probeEs1Errors, and it is asked for as
    // client version 1.
    if (!makeCurrent(1)) {
      puts("no context");
      return 3;
    }
    probeEs1Errors();
    return 0;
  }
  if (cmd == "stuberror") {
    // No context is made current for this command, unlike the two error commands above.
    GLESPPHost* gl = PPHost();
    Es2::ClearError();
    gl->glDispatchCompute(1, 1, 1);
    printf("stub=%d check=0x%x first=0x%x\n", gl->glDispatchCompute == &GLESPPHost::Stub::glDispatchCompute ? 1 : 0,
           Es2::CheckHostError(), Es2::getFirstError(true));
    return 0;
  }
  // Reached for an unknown command, and also for "threads" without a table name.
  return 2;
}
