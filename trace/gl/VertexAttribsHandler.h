// OpenGL ES 1 client arrays as numbered slots (colour, normal, vertex, ..., texture coordinates).
#pragma once

#include <cstdint>

class CVertexAttribsHandler {
 public:
  struct SAttrib {
    uint32_t size = 4;
    uint32_t type = 0x1406;  // GL_FLOAT
    bool normalized = false;
    uint32_t stride = 0;
    const void* pointer = nullptr;
    bool enabled = false;
    uint32_t buffer = 0;
  };
  using CountCallback = uint32_t (*)();

  CVertexAttribsHandler(CountCallback countCallback, uint32_t clientActiveTexture);
  ~CVertexAttribsHandler();
  CVertexAttribsHandler(const CVertexAttribsHandler&) = delete;
  CVertexAttribsHandler& operator=(const CVertexAttribsHandler&) = delete;

  // Number of slots; the records are allocated on the first call.
  uint32_t GetMaxVertexAttribs();
  // The record of a slot; null (with a message) for a slot at or beyond the count.
  SAttrib* GetVertAttribs(unsigned slot);
  // Slots at or beyond the count are ignored.
  void EnableVertexAttrib(unsigned slot);
  void DisableVertexAttrib(unsigned slot);
  // Slot of a client-array enum (texture coordinates: of the client active unit); 38 otherwise.
  unsigned GetOGLESAttribNumber(unsigned array) const;
  // The client-array enum of a slot; GL_TEXTURE_COORD_ARRAY for every slot from 6.
  unsigned GetOGLESAttribName(unsigned slot) const;
  // Allocates the records once: as many as the callback answers (16 for 0), none without one.
  void CreateBuffer();

  SAttrib* m_attribs = nullptr;  // allocated on first use
  uint32_t m_count = 0;
  CountCallback m_countCallback;
  uint32_t m_clientActiveTexture;
};
