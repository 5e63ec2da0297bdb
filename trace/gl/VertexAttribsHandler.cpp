/*
 * Maps OpenGL ES 1 client-array enums to slot numbers and back, and keeps one record of array
 * state per slot. Methods that reach a record ask for the slot count first, and that request
 * allocates the records, so the count callback runs at first use and not at construction. The
 * mapping itself needs no records.
 */
#include "trace/gl/VertexAttribsHandler.h"

#include <new>

#include "MOXTraceCore.h"

namespace {
// Client-array enums of the fixed slots 0 to 5, then the texture coordinate arrays.
constexpr unsigned kColorArray = 0x8076;
constexpr unsigned kNormalArray = 0x8075;
constexpr unsigned kVertexArray = 0x8074;
constexpr unsigned kPointSizeArrayOes = 0x8B9C;
constexpr unsigned kMatrixIndexArrayOes = 0x8844;
constexpr unsigned kWeightArrayOes = 0x86AD;
constexpr unsigned kTextureCoordArray = 0x8078;
constexpr unsigned kTexture0 = 0x84C0;
// An entry's position is its slot number, so reordering changes both directions of the mapping;
// the length must match kFirstTextureSlot.
constexpr unsigned kFixedSlots[] = {kColorArray,          kNormalArray,   kVertexArray, kPointSizeArrayOes,
                                    kMatrixIndexArrayOes, kWeightArrayOes};
constexpr unsigned kFirstTextureSlot = 6;
constexpr unsigned kUnknownArraySlot = 38;
constexpr uint32_t kDefaultSlotCount = 16;
}  // namespace

CVertexAttribsHandler::CVertexAttribsHandler(CountCallback countCallback, uint32_t clientActiveTexture)
    : m_countCallback(countCallback), m_clientActiveTexture(clientActiveTexture) {}

CVertexAttribsHandler::~CVertexAttribsHandler() { delete[] m_attribs; }

void CVertexAttribsHandler::CreateBuffer() {
  if (m_attribs || !m_countCallback) return;
  uint32_t count = m_countCallback();
  if (count == 0) count = kDefaultSlotCount;
  // A failed allocation leaves the count at 0, so every slot is refused before the null array is
  // indexed, and the next call tries again.
  m_attribs = new (std::nothrow) SAttrib[count];
  m_count = m_attribs ? count : 0;
}

uint32_t CVertexAttribsHandler::GetMaxVertexAttribs() {
  CreateBuffer();
  return m_count;
}

CVertexAttribsHandler::SAttrib* CVertexAttribsHandler::GetVertAttribs(unsigned slot) {
  if (slot >= GetMaxVertexAttribs()) {
    MoxPrint("CVertexAttribsHandler::GetVertAttribs: INDEX EXCEDED");
    return nullptr;
  }
  return &m_attribs[slot];
}

void CVertexAttribsHandler::EnableVertexAttrib(unsigned slot) {
  if (slot < GetMaxVertexAttribs()) m_attribs[slot].enabled = true;
}

void CVertexAttribsHandler::DisableVertexAttrib(unsigned slot) {
  if (slot < GetMaxVertexAttribs()) m_attribs[slot].enabled = false;
}

unsigned CVertexAttribsHandler::GetOGLESAttribNumber(unsigned array) const {
  for (unsigned slot = 0; slot < kFirstTextureSlot; ++slot) {
    if (kFixedSlots[slot] == array) return slot;
  }
  // The active unit is held as an enum: 0x84C2 gives 6 + 2 = slot 8. The slot count is not
  // consulted here.
  if (array == kTextureCoordArray) return kFirstTextureSlot + (m_clientActiveTexture - kTexture0);
  return kUnknownArraySlot;
}

unsigned CVertexAttribsHandler::GetOGLESAttribName(unsigned slot) const {
  return slot < kFirstTextureSlot ? kFixedSlots[slot] : kTextureCoordArray;
}
