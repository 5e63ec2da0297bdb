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

  SAttrib* m_attribs = nullptr;  // allocated on first use
  uint32_t m_count = 0;
  CountCallback m_countCallback;
  uint32_t m_clientActiveTexture;
};
