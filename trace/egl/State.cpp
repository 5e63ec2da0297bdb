#include "trace/egl/State.h"

#include <new>

#include "trace/egl/Display.h"

namespace egl {

State::State() = default;

State::~State() {
  for (auto& entry : displays) delete entry.second;
  displays.clear();
}

State::ThreadState* State::getThreadState() const {
  ThreadState* state = threadState.get();
  if (!state) {
    state = new (std::nothrow) ThreadState;
    if (state) threadState.reset(state);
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

Context* State::getCurrentContext() const {
  const ThreadState* state = getThreadState();
  return state ? state->context : nullptr;
}

Display* State::getDisplay(void* display) const {
  if (!display) return nullptr;
  CriticalSection::Locker locker(&lock);
  auto it = displays.find(display);
  return it == displays.end() ? nullptr : it->second;
}

}  // namespace egl
