// The uniform setters of OpenGL ES 2.0 (Es2::) and 3.0 (Es3::): one recorder family from one
// table. A setter records its location and its values (inline, or count and a data reference;
// the matrix forms also the transpose byte) and, while the render state is tracked, keeps the
// values it set in the current program's uniform shadow with their shape. The families differ
// only in their namespace and error word.
#pragma once

#include <type_traits>

#include "trace/gles2/Es2RecordCommon.h"

namespace UniformRec {

// Components per element (matrix columns), rows, and the component type of a setter.
struct SShape {
  uint32_t columns;
  uint32_t rows;
  GLenum baseType;
  uint32_t elementSize() const { return 4u * columns * rows; }
};

// The shadow update of every setter: count elements of values become the value of the uniform
// at location of the program (the current one for the glUniform* setters). Nothing is stored
// for location -1, a null pointer or a count below 1.
void storeValue(CEs2ContextState& s, GLuint program, const SShape& shape, GLint location, GLsizei count,
                GLboolean transpose, const void* values);

// The same for one element given as the call's values.
template <class... Vs>
void storeElement(CEs2ContextState& s, GLuint program, const SShape& shape, GLint location, Vs... values) {
  const std::common_type_t<Vs...> element[] = {values...};
  storeValue(s, program, shape, location, 1, GL_FALSE, element);
}

// The forms with the values as arguments: one element, recorded inline.
template <GlFrame::EApi A, class Driver, class... Vs>
void recordValues(uint16_t callId, const SShape& shape, Driver&& driver, GLint location, Vs... values) {
  GlFrame::CArguments<A, GLint, Vs...> arguments(location, values...);
  Es2Rec::FrameOf<A> frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState,
                 [&](CEs2ContextState& s) { storeElement(s, s.getCurrentProgram(), shape, location, values...); });
  if (!frame.saving()) return;
  Es2Rec::CGlRecord record(callId, frame.error());
  record << location;
  (record.value(values), ...);
}

// The forms with a pointer: count, then (matrices) the transpose byte, then with recordData a data
// reference of count elements, without it the pointer. A negative count reads nothing.
template <GlFrame::EApi A, class T, class Driver, class... Transpose>
void recordArray(uint16_t callId, const SShape& shape, Driver&& driver, GLint location, GLsizei count, const T* value,
                 Transpose... transpose) {
  static_assert(sizeof...(Transpose) <= 1, "at most the transpose flag");
  GlFrame::CArguments<A, GLint, GLsizei, Transpose..., const T*> arguments(location, count, transpose..., value);
  Es2Rec::FrameOf<A> frame(callId, arguments.vector());
  GLboolean transposed = GL_FALSE;
  ((transposed = transpose), ...);
  frame.callHost(driver, nullptr, frame.config().updateRenderState,
                 [&](CEs2ContextState& s) {
                   storeValue(s, s.getCurrentProgram(), shape, location, count, transposed, value);
                 });
  if (!frame.saving()) return;
  Es2Rec::CGlRecord record(callId, frame.error());
  record << location << count;
  (record.value(transpose), ...);
  if (frame.config().recordData) {
    Es2Rec::writeDataReference(record, value, count > 0 ? static_cast<uint64_t>(count) : 0, shape.elementSize(),
                               false);
  } else {
    record.value(value);
  }
}

}  // namespace UniformRec

// Family, GL name without its "gl" (the OpenGL ES 3.1 glProgram<Name> setters share the rows),
// form (Values: the values as arguments; Vector: count and pointer; Matrix:
// count, transpose and pointer), columns, rows, base type, component type.
#define MOX_UNIFORM_SETTERS(X)                                           \
  X(Es2, Uniform1f, Values, 1, 1, GL_FLOAT, GLfloat)                   \
  X(Es2, Uniform1fv, Vector, 1, 1, GL_FLOAT, GLfloat)                  \
  X(Es2, Uniform1i, Values, 1, 1, GL_INT, GLint)                       \
  X(Es2, Uniform1iv, Vector, 1, 1, GL_INT, GLint)                      \
  X(Es2, Uniform2f, Values, 2, 1, GL_FLOAT, GLfloat)                   \
  X(Es2, Uniform2fv, Vector, 2, 1, GL_FLOAT, GLfloat)                  \
  X(Es2, Uniform2i, Values, 2, 1, GL_INT, GLint)                       \
  X(Es2, Uniform2iv, Vector, 2, 1, GL_INT, GLint)                      \
  X(Es2, Uniform3f, Values, 3, 1, GL_FLOAT, GLfloat)                   \
  X(Es2, Uniform3fv, Vector, 3, 1, GL_FLOAT, GLfloat)                  \
  X(Es2, Uniform3i, Values, 3, 1, GL_INT, GLint)                       \
  X(Es2, Uniform3iv, Vector, 3, 1, GL_INT, GLint)                      \
  X(Es2, Uniform4f, Values, 4, 1, GL_FLOAT, GLfloat)                   \
  X(Es2, Uniform4fv, Vector, 4, 1, GL_FLOAT, GLfloat)                  \
  X(Es2, Uniform4i, Values, 4, 1, GL_INT, GLint)                       \
  X(Es2, Uniform4iv, Vector, 4, 1, GL_INT, GLint)                      \
  X(Es2, UniformMatrix2fv, Matrix, 2, 2, GL_FLOAT, GLfloat)            \
  X(Es2, UniformMatrix3fv, Matrix, 3, 3, GL_FLOAT, GLfloat)            \
  X(Es2, UniformMatrix4fv, Matrix, 4, 4, GL_FLOAT, GLfloat)            \
  X(Es3, UniformMatrix2x3fv, Matrix, 2, 3, GL_FLOAT, GLfloat)          \
  X(Es3, UniformMatrix3x2fv, Matrix, 3, 2, GL_FLOAT, GLfloat)          \
  X(Es3, UniformMatrix2x4fv, Matrix, 2, 4, GL_FLOAT, GLfloat)          \
  X(Es3, UniformMatrix4x2fv, Matrix, 4, 2, GL_FLOAT, GLfloat)          \
  X(Es3, UniformMatrix3x4fv, Matrix, 3, 4, GL_FLOAT, GLfloat)          \
  X(Es3, UniformMatrix4x3fv, Matrix, 4, 3, GL_FLOAT, GLfloat)          \
  X(Es3, Uniform1ui, Values, 1, 1, GL_UNSIGNED_INT, GLuint)            \
  X(Es3, Uniform2ui, Values, 2, 1, GL_UNSIGNED_INT, GLuint)            \
  X(Es3, Uniform3ui, Values, 3, 1, GL_UNSIGNED_INT, GLuint)            \
  X(Es3, Uniform4ui, Values, 4, 1, GL_UNSIGNED_INT, GLuint)            \
  X(Es3, Uniform1uiv, Vector, 1, 1, GL_UNSIGNED_INT, GLuint)           \
  X(Es3, Uniform2uiv, Vector, 2, 1, GL_UNSIGNED_INT, GLuint)           \
  X(Es3, Uniform3uiv, Vector, 3, 1, GL_UNSIGNED_INT, GLuint)           \
  X(Es3, Uniform4uiv, Vector, 4, 1, GL_UNSIGNED_INT, GLuint)

// The value parameters and arguments of the Values form by column count.
#define MOX_UNIFORM_PARAMS_1(T) T v0
#define MOX_UNIFORM_PARAMS_2(T) T v0, T v1
#define MOX_UNIFORM_PARAMS_3(T) T v0, T v1, T v2
#define MOX_UNIFORM_PARAMS_4(T) T v0, T v1, T v2, T v3
#define MOX_UNIFORM_ARGS_1 v0
#define MOX_UNIFORM_ARGS_2 v0, v1
#define MOX_UNIFORM_ARGS_3 v0, v1, v2
#define MOX_UNIFORM_ARGS_4 v0, v1, v2, v3

#define MOX_UNIFORM_RECORDER_Values(NS, NAME, C, R, BASE, T)                                                     \
  void NS::_gl##NAME(GLint location, MOX_UNIFORM_PARAMS_##C(T)) {                                                \
    UniformRec::recordValues<GlFrame::EApi::NS>(                                                                \
        Es2Rec::CallId::gl##NAME, UniformRec::SShape{C, R, BASE}, [&] { PPHost()->gl##NAME(location, MOX_UNIFORM_ARGS_##C); }, \
        location, MOX_UNIFORM_ARGS_##C);                                                                        \
  }
#define MOX_UNIFORM_RECORDER_Vector(NS, NAME, C, R, BASE, T)                                                     \
  void NS::_gl##NAME(GLint location, GLsizei count, const T* value) {                                            \
    UniformRec::recordArray<GlFrame::EApi::NS>(Es2Rec::CallId::gl##NAME, UniformRec::SShape{C, R, BASE},             \
                                               [&] { PPHost()->gl##NAME(location, count, value); }, location, count, \
                                               value);                                                          \
  }
#define MOX_UNIFORM_RECORDER_Matrix(NS, NAME, C, R, BASE, T)                                                     \
  void NS::_gl##NAME(GLint location, GLsizei count, GLboolean transpose, const T* value) {                       \
    UniformRec::recordArray<GlFrame::EApi::NS>(Es2Rec::CallId::gl##NAME, UniformRec::SShape{C, R, BASE},             \
                                               [&] { PPHost()->gl##NAME(location, count, transpose, value); },       \
                                               location, count, value, transpose);                              \
  }

// Defines the setters of the family the including file selects by defining
// MOX_UNIFORM_IN_<family>(...) as __VA_ARGS__ (and the other as nothing).
#define MOX_UNIFORM_RECORDER(NS, NAME, FORM, C, R, BASE, T) \
  MOX_UNIFORM_IN_##NS(MOX_UNIFORM_RECORDER_##FORM(NS, NAME, C, R, BASE, T))
