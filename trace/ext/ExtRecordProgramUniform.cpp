// The array forms of the program uniform recorders. Their values are written whatever
// recordData says, so a trace recorded without data still holds every uniform upload; the
// matrices keep the caller's layout, transpose flag beside them.
#include "trace/ext/ExtRecordCommon.h"

// k: bytes of one vector or matrix.
#define MOX_UNIFORM_VECTOR(NAME, K) \
  MOX_EXT_RECORDER(NAME, program, location, count, ExtRec::cnt(value, count, K, ExtRec::kAlways))
#define MOX_UNIFORM_MATRIX(NAME, K) \
  MOX_EXT_RECORDER(NAME, program, location, count, transpose, ExtRec::cnt(value, count, K, ExtRec::kAlways))

MOX_UNIFORM_VECTOR(glProgramUniform1ivEXT, 4)
MOX_UNIFORM_VECTOR(glProgramUniform2ivEXT, 8)
MOX_UNIFORM_VECTOR(glProgramUniform3ivEXT, 12)
MOX_UNIFORM_VECTOR(glProgramUniform4ivEXT, 16)
MOX_UNIFORM_VECTOR(glProgramUniform1fvEXT, 4)
MOX_UNIFORM_VECTOR(glProgramUniform2fvEXT, 8)
MOX_UNIFORM_VECTOR(glProgramUniform3fvEXT, 12)
MOX_UNIFORM_VECTOR(glProgramUniform4fvEXT, 16)
MOX_UNIFORM_VECTOR(glProgramUniform1uivEXT, 4)
MOX_UNIFORM_VECTOR(glProgramUniform2uivEXT, 8)
MOX_UNIFORM_VECTOR(glProgramUniform3uivEXT, 12)
MOX_UNIFORM_VECTOR(glProgramUniform4uivEXT, 16)

MOX_UNIFORM_MATRIX(glProgramUniformMatrix2fvEXT, 16)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix3fvEXT, 36)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix4fvEXT, 64)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix2x3fvEXT, 24)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix3x2fvEXT, 24)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix2x4fvEXT, 32)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix4x2fvEXT, 32)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix3x4fvEXT, 48)
MOX_UNIFORM_MATRIX(glProgramUniformMatrix4x3fvEXT, 48)
