#include "State.h"

#include <new>

namespace egl {

State::State() = default;

State::~State() = default;

State::ThreadState* State::getThreadState() const {
  ThreadState* state = threadState.get();
  if (!state) {
    state = new (std::nothrow) ThreadState;
    if (state) threadState.reset(state);
  }
  return state;
}

Context* State::getCurrentContext() const { return nullptr; }

void State::write() const {}

void State::ThreadState::write() const {}

}  // namespace egl
