// Shadow copies of OpenGL ES 1 buffer objects, kept for indexed draws from buffers.
#pragma once

#include <cstdint>

class CBufferObjectList {
 public:
  struct SNode {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    uint32_t name = 0;
    SNode* next = nullptr;
  };

  CBufferObjectList() = default;
  ~CBufferObjectList();
  CBufferObjectList(const CBufferObjectList&) = delete;
  CBufferObjectList& operator=(const CBufferObjectList&) = delete;

  SNode* m_head = nullptr;
  SNode* m_tail = nullptr;
};
