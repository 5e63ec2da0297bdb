// Recorders of the OpenGL ES 2.0 uniform setters, from the family's table, and the shadow
// update every setter shares (the glUniform* and the glProgramUniform* ones).
#include "trace/gles2/UniformRecorders.h"

void UniformRec::storeValue(CEs2ContextState& s, GLuint program, const SShape& shape, GLint location, GLsizei count,
                            GLboolean transpose, const void* values) {
  CEs2ContextState::SEs2Resources* r = s.sharedResources.get();
  if (!r) return;
  // A program the group does not know (deleted, or never made) gets no record of its own.
  auto found = r->programs.find(program);
  if (found == r->programs.end()) return;
  UniformDefinition* u = found->second.getUniformWithLocation(location);
  if (!u || !values || count < 1) return;
  const int64_t bytes = static_cast<int64_t>(count) * shape.elementSize();
  SharedPtr<unsigned char> block = AllocateShadowBlock(bytes);
  if (!block) return;
  memcpy(block.get(), values, static_cast<size_t>(bytes));
  // Known also where the application never asked for the location by name.
  u->program = program;
  u->count = count;
  u->columns = shape.columns;
  u->rows = shape.rows;
  u->baseType = shape.baseType;
  u->transpose = transpose != GL_FALSE;
  u->value = block;
}

#define MOX_UNIFORM_IN_Es2(...) __VA_ARGS__
#define MOX_UNIFORM_IN_Es3(...)
MOX_UNIFORM_SETTERS(MOX_UNIFORM_RECORDER)
