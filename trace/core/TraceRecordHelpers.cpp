#include "TraceRecordHelpers.h"

// recordBuffer is where every walk below ends, and it writes nothing; so the walks over the
// display's images and the bound textures have no effect on the trace and are not made.
void ClientBufferHelper::recordBuffer(egl::ClientBuffer*) {}

void ClientBufferHelper::recordBuffers(void*) {}

void ClientBufferHelper::recordBoundBuffers(CFFContextState&) {}

void ClientBufferHelper::recordBoundBuffers(CEs2ContextState&) {}

void SStringListR::SetSizes(int count, const int* lengths) {
  m_count = (m_strings && count > 0) ? static_cast<uint32_t>(count) : 0;
  delete[] m_sizes;
  m_sizes = nullptr;
  if (m_count == 0) return;
  m_sizes = new uint32_t[m_count];
  for (uint32_t i = 0; i < m_count; ++i) {
    const char* s = m_strings[i];
    if (lengths && lengths[i] >= 0)
      m_sizes[i] = static_cast<uint32_t>(lengths[i]);
    else
      m_sizes[i] = s ? mox_detail::clampLength(strlen(s)) : 0;
  }
}

void SStringListR::SetSizesCl(unsigned count, const size_t* lengths) {
  m_count = m_strings ? count : 0;
  delete[] m_sizes;
  m_sizes = nullptr;
  if (m_count == 0) return;
  m_sizes = new uint32_t[m_count];
  for (uint32_t i = 0; i < m_count; ++i) {
    const char* s = m_strings[i];
    if (!s)
      m_sizes[i] = 0;
    else if (lengths && lengths[i] != 0)
      m_sizes[i] = mox_detail::clampLength(lengths[i]);
    else
      m_sizes[i] = mox_detail::clampLength(strlen(s) + 1);
  }
}
