/*
 * Keeps byte copies of buffers in a singly linked list searched from the head. AddObject looks a
 * name up before appending, so it never makes a second node for one name. The list owns nodes and
 * bytes alike, so a pointer from GetBufferObject dies with its node.
 */
#include "trace/gl/BufferObjectList.h"

#include <cstring>
#include <new>

CBufferObjectList::~CBufferObjectList() {
  for (SNode* n = m_head; n;) {
    SNode* next = n->next;
    delete[] n->data;
    delete n;
    n = next;
  }
  m_head = m_tail = nullptr;
}

void CBufferObjectList::AddObject(unsigned name, unsigned size, const char* data) {
  SNode* node = GetBufferObject(name);
  if (!node) {
    node = new (std::nothrow) SNode;
    if (!node) return;
    node->name = name;
    if (m_tail) {
      m_tail->next = node;
    } else {
      m_head = node;
    }
    m_tail = node;
  }
  // The old bytes go before the new ones are read, so data must not point into this node's own
  // copy.
  delete[] node->data;
  node->data = nullptr;
  node->size = 0;
  if (size == 0) return;
  unsigned char* copy = new (std::nothrow) unsigned char[size];
  if (!copy) return;  // an empty node: indexed draws from it report inaccessible indices
  if (data) {
    std::memcpy(copy, data, size);
  } else {
    std::memset(copy, 0, size);
  }
  node->data = copy;
  node->size = size;
}

void CBufferObjectList::RemoveObject(unsigned name) {
  SNode* previous = nullptr;
  for (SNode* n = m_head; n; previous = n, n = n->next) {
    if (n->name != name) continue;
    if (previous) {
      previous->next = n->next;
    } else {
      m_head = n->next;
    }
    // The tail becomes null with the last node, which AddObject relies on to set the head again.
    if (m_tail == n) m_tail = previous;
    delete[] n->data;
    delete n;
    return;
  }
}

CBufferObjectList::SNode* CBufferObjectList::GetBufferObject(unsigned name) const {
  for (SNode* n = m_head; n; n = n->next) {
    if (n->name == name) return n;
  }
  return nullptr;
}
