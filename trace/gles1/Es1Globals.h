// Process-wide OpenGL ES 1 client-array state shared by the OpenGL ES 1 recorders.
#pragma once

#include <cstdint>

#include "trace/gl/BufferObjectList.h"
#include "trace/gl/VertexAttribsHandler.h"

namespace Es1 {
// Number of OpenGL ES 1 client-array slots.
uint32_t getMaxVertexAttribs();
extern CVertexAttribsHandler VAHandler;
extern CBufferObjectList BufferList;
}  // namespace Es1
