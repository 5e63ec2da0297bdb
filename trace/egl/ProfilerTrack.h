// The profiler's follow-up of an EGL call in profile mode, by argument record: the profiler sits
// above the EGL layer and registers the records it follows in the library's start-up; a record
// nobody registered is followed by nothing.
#pragma once

class CProfiler;

namespace egl {

template <class R>
using ProfilerTrackFn = void (*)(CProfiler* profiler, const R& record);

template <class R>
inline ProfilerTrackFn<R> g_profilerTrack = nullptr;

}  // namespace egl
