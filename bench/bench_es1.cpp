// Cost per call of the OpenGL ES 1 entry functions on Mesa (surfaceless): glColor4f, a call whose
// record is its scalar arguments; glEnable/glDisable and glViewport, names OpenGL ES 2 shares,
// whose entries ask the current context's API outside pass-through; glGetError, which answers
// from the per-thread error words; glGetString(GL_EXTENSIONS), answered with the driver's string
// less the refused binary-format names; each made directly to Mesa's libGLESv1_CM and through
// Es1Entry:: in pass-through and in record mode. The setters and the matrix calls also before the
// recorded frames (track: the context's tracker follows the call): glTranslatef, glScalef,
// glMultMatrixf and glRotatef, whose matrix the tracker reads back from the driver, and
// glLoadIdentity and glPushMatrix/glPopMatrix, whose matrix it works out itself. And glDrawArrays of 1,000 vertices from a client array, tightly packed (the record
// carries the array's 12,000 bytes in place) or interleaved (gathered into a copy first), in
// pass-through and in record mode. The process is the application: an OpenGL ES 1 context is
// made current through the library's egl:: entry functions; the trace goes to /dev/null, so the
// figures leave out the disk.
//
// Run:  cmake --build build --target bench_es1 && EGL_PLATFORM=surfaceless build/bench/bench_es1
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchContext.h"
#include "trace/gles1/Es1Entry.h"

namespace {

enum EHow : int64_t { kDirect, kPassThrough, kRecord, kTrack };

const int kContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

struct SApplication {
  bool ready = moxbench::configureRecording() && moxbench::makeCurrent(EGL_OPENGL_ES_BIT, kContextAttribs) &&
               Es1Entry::_glGetError() == GL_NO_ERROR;
};

SApplication& application() {
  static SApplication app;
  return app;
}

bool enter(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 1 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return false;
  }
  const int64_t how = state.range(0);
  CTraceConfig::Data* d = CTraceConfig::getData();
  const bool recorder = how == kRecord || how == kTrack;
  d->m_passThrough = !recorder;
  d->m_mode = recorder ? 2 : 0;
  // Tracking: recording starts at a frame never reached.
  d->m_startFrame = how == kTrack ? 1000000 : 0;
  state.SetLabel(how == kDirect ? "direct" : how == kPassThrough ? "passthrough" : how == kRecord ? "record" : "track");
  return true;
}

void BM_Color4f(benchmark::State& state) {
  if (!enter(state)) return;
  float v = 0.0f;
  if (state.range(0) == kDirect) {
    for (auto _ : state) {
      glColor4f(v, 0.5f, 0.25f, 1.0f);
      v = v > 1.0f ? 0.0f : v + 0.001f;
    }
  } else {
    for (auto _ : state) {
      Es1Entry::_glColor4f(v, 0.5f, 0.25f, 1.0f);
      v = v > 1.0f ? 0.0f : v + 0.001f;
    }
  }
  glFinish();
}
BENCHMARK(BM_Color4f)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord)->Arg(kTrack);

void BM_Translatef(benchmark::State& state) {
  if (!enter(state)) return;
  if (state.range(0) == kDirect) {
    for (auto _ : state) glTranslatef(0.001f, 0.0f, 0.0f);
  } else {
    for (auto _ : state) Es1Entry::_glTranslatef(0.001f, 0.0f, 0.0f);
  }
  glLoadIdentity();
  glFinish();
}
BENCHMARK(BM_Translatef)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord)->Arg(kTrack);

// The matrix calls before the recorded frames, against the same calls made directly: each
// iteration makes one call, and every second one undoes the first, so the matrix stays bounded.
template <class Direct, class Entry>
void matrixCalls(benchmark::State& state, Direct&& direct, Entry&& entry) {
  if (!enter(state)) return;
  bool odd = false;
  if (state.range(0) == kDirect) {
    for (auto _ : state) {
      direct(odd);
      odd = !odd;
    }
  } else {
    for (auto _ : state) {
      entry(odd);
      odd = !odd;
    }
  }
  glLoadIdentity();
  glFinish();
}

void BM_Scalef(benchmark::State& state) {
  matrixCalls(
      state, [](bool odd) { glScalef(odd ? 0.5f : 2.0f, odd ? 4.0f : 0.25f, 1.0f); },
      [](bool odd) { Es1Entry::_glScalef(odd ? 0.5f : 2.0f, odd ? 4.0f : 0.25f, 1.0f); });
}
BENCHMARK(BM_Scalef)->Arg(kDirect)->Arg(kPassThrough)->Arg(kTrack);

void BM_MultMatrixf(benchmark::State& state) {
  static const GLfloat there[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, -2, 1, 1};
  static const GLfloat back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 2, -1, 1};
  matrixCalls(
      state, [](bool odd) { glMultMatrixf(odd ? back : there); },
      [](bool odd) { Es1Entry::_glMultMatrixf(odd ? back : there); });
}
BENCHMARK(BM_MultMatrixf)->Arg(kDirect)->Arg(kPassThrough)->Arg(kTrack);

void BM_Rotatef(benchmark::State& state) {
  matrixCalls(
      state, [](bool odd) { glRotatef(odd ? -30.0f : 30.0f, 0.0f, 0.0f, 1.0f); },
      [](bool odd) { Es1Entry::_glRotatef(odd ? -30.0f : 30.0f, 0.0f, 0.0f, 1.0f); });
}
BENCHMARK(BM_Rotatef)->Arg(kDirect)->Arg(kPassThrough)->Arg(kTrack);

void BM_LoadIdentity(benchmark::State& state) {
  matrixCalls(state, [](bool) { glLoadIdentity(); }, [](bool) { Es1Entry::_glLoadIdentity(); });
}
BENCHMARK(BM_LoadIdentity)->Arg(kDirect)->Arg(kPassThrough)->Arg(kTrack);

void BM_PushPopMatrix(benchmark::State& state) {
  matrixCalls(
      state, [](bool odd) { odd ? glPopMatrix() : glPushMatrix(); },
      [](bool odd) { odd ? Es1Entry::_glPopMatrix() : Es1Entry::_glPushMatrix(); });
}
BENCHMARK(BM_PushPopMatrix)->Arg(kDirect)->Arg(kPassThrough)->Arg(kTrack);

// A capability on and off: the entries of these names ask the current context's API first.
void BM_EnableDisable(benchmark::State& state) {
  matrixCalls(
      state, [](bool odd) { odd ? glDisable(GL_LIGHTING) : glEnable(GL_LIGHTING); },
      [](bool odd) { odd ? Es1Entry::_glDisable(GL_LIGHTING) : Es1Entry::_glEnable(GL_LIGHTING); });
}
BENCHMARK(BM_EnableDisable)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord)->Arg(kTrack);

// The extension string, as programs that look for an extension every frame ask for it.
void BM_GetStringExtensions(benchmark::State& state) {
  if (!enter(state)) return;
  if (state.range(0) == kDirect) {
    for (auto _ : state) benchmark::DoNotOptimize(glGetString(GL_EXTENSIONS));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Es1Entry::_glGetString(GL_EXTENSIONS));
  }
}
BENCHMARK(BM_GetStringExtensions)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord)->Arg(kTrack);

// glViewport, a name OpenGL ES 2 has too: outside pass-through its entry asks the thread's
// current context for its API before it picks a recorder; pass-through goes straight on.
void BM_Viewport(benchmark::State& state) {
  if (!enter(state)) return;
  int w = 64;
  if (state.range(0) == kDirect) {
    for (auto _ : state) {
      glViewport(0, 0, w, 64);
      w = w == 64 ? 32 : 64;
    }
  } else {
    for (auto _ : state) {
      Es1Entry::_glViewport(0, 0, w, 64);
      w = w == 64 ? 32 : 64;
    }
  }
  glFinish();
}
BENCHMARK(BM_Viewport)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord);

void BM_GetError(benchmark::State& state) {
  if (!enter(state)) return;
  if (state.range(0) == kDirect) {
    for (auto _ : state) benchmark::DoNotOptimize(glGetError());
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Es1Entry::_glGetError());
  }
}
BENCHMARK(BM_GetError)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord);

// 1,000 points, three floats each, 12 or 20 bytes apart.
void drawArrays1000(benchmark::State& state, int stride) {
  if (!enter(state)) return;
  static std::vector<float> vertices(1000 * 5, 0.25f);
  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glVertexPointer(3, GL_FLOAT, stride, vertices.data());
  for (auto _ : state) Es1Entry::_glDrawArrays(GL_POINTS, 0, 1000);
  Es1Entry::_glFinish();
  Es1Entry::_glDisableClientState(GL_VERTEX_ARRAY);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 12000);
}

void BM_DrawArrays1000Tight(benchmark::State& state) { drawArrays1000(state, 0); }
BENCHMARK(BM_DrawArrays1000Tight)->Arg(kPassThrough)->Arg(kRecord);

void BM_DrawArrays1000Interleaved(benchmark::State& state) { drawArrays1000(state, 20); }
BENCHMARK(BM_DrawArrays1000Interleaved)->Arg(kPassThrough)->Arg(kRecord);

}  // namespace

BENCHMARK_MAIN();
