/*
 * Finds the calling thread's state through a cached pair of thread variables backed by a
 * thread-local key, and display models through a locked map. A cache miss, on first use or after
 * another State was asked, goes to findThreadState, which refills both variables together.
 */
#include "trace/egl/State.h"

#include <new>

#include "trace/egl/Display.h"

namespace egl {

__thread const State* State::t_owner = nullptr;
__thread State::ThreadState* State::t_state = nullptr;

State::ThreadState::~ThreadState() {
  // The cache may hold another State's entry, which must survive this deletion.
  if (t_state == this) {
    t_state = nullptr;
    t_owner = nullptr;
  }
}

State::State() = default;

State::~State() {
  for (auto& entry : displays) delete entry.second;
  displays.clear();
}

State::ThreadState* State::findThreadState() const {
  ThreadState* state = threadState.get();
  if (!state) {
    state = new (std::nothrow) ThreadState;
    if (state) threadState.reset(state);
  }
  // Only an entry the key owns is kept: it is deleted at the thread's exit, which forgets it.
  if (state && threadState.get() == state) {
    t_owner = this;
    t_state = state;
  }
  return state;
}

int State::getError() const {
  const ThreadState* state = getThreadState();
  return state ? state->error : 0x3000;
}

void State::setError(int error) {
  if (ThreadState* state = getThreadState()) state->error = error;
}

Display* State::getCurrentDisplay() const {
  const ThreadState* state = getThreadState();
  return state ? state->display : nullptr;
}

Display* State::getDisplay(void* display) const {
  if (!display) return nullptr;
  // Re-entrant, so the tracker can call this while already holding the lock.
  CriticalSection::Locker locker(&lock);
  auto it = displays.find(display);
  return it == displays.end() ? nullptr : it->second;
}

}  // namespace egl
