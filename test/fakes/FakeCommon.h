// Pieces shared by the stand-in driver libraries.
#pragma once

template <class T>
inline T FakeResult() {
  return T();
}
template <>
inline void FakeResult<void>() {}

template <class... T>
inline void FakeUnused(const T&...) {}
