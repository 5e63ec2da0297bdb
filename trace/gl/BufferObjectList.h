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

  // Replaces the copy of name, or appends a node for it: size bytes from data (zeros for null
  // data), no bytes for size 0. A copy that cannot be allocated leaves the node empty (size 0).
  void AddObject(unsigned name, unsigned size, const char* data);
  // Unlinks and frees the node of name; absent names are ignored.
  void RemoveObject(unsigned name);
  // The node of name, or null.
  SNode* GetBufferObject(unsigned name) const;

  SNode* m_head = nullptr;
  SNode* m_tail = nullptr;
};
