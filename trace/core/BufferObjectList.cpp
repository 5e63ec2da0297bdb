/*
 * Frees the list's nodes and data, saving next before each delete.
 */
#include "BufferObjectList.h"

CBufferObjectList::~CBufferObjectList() {
  for (SNode* n = m_head; n;) {
    SNode* next = n->next;
    delete[] n->data;
    delete n;
    n = next;
  }
  m_head = m_tail = nullptr;
}
