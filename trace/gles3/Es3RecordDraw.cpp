// Recorders of the OpenGL ES 3.0 draws and vertex-array calls. The draws capture the client
// memory they read, as the OpenGL ES 2.0 draws do, instanced attributes as far as their divisor
// reaches. The bindings that capture reads (the bound vertex array, integer pointers, divisors)
// are kept whenever client data is captured; vertex array objects and integer current values
// while the render state is tracked, for the snapshot.
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;

void Es3::_glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                               const void* indices) {
  Arguments3<GLenum, GLuint, GLuint, GLsizei, GLenum, const void*> arguments(mode, start, end, count, type, indices);
  Es2Rec::recordDraw<EApi::Es3>(
      Es2Rec::CallId::glDrawRangeElements, arguments.vector(),
      [&] { PPHost()->glDrawRangeElements(mode, start, end, count, type, indices); },
      [&](CTraceBlock& block, char**& copies) {
        VertexAttribPointerHelper::RecordIndexedData(block, &count, type, &indices, 1, 0, end, 0, copies);
      },
      [&](CGlRecord& record) { record << indices; }, mode, count, type, start, end);
}

void Es3::_glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instancecount) {
  Arguments3<GLenum, GLint, GLsizei, GLsizei> arguments(mode, first, count, instancecount);
  Es2Rec::recordDraw<EApi::Es3>(
      Es2Rec::CallId::glDrawArraysInstanced, arguments.vector(),
      [&] { PPHost()->glDrawArraysInstanced(mode, first, count, instancecount); },
      [&](CTraceBlock& block, char**& copies) {
        VertexAttribPointerHelper::RecordArrayData(block, &first, &count, 1, instancecount, copies);
      },
      [](CGlRecord&) {}, mode, first, count, instancecount);
}

void Es3::_glDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                   GLsizei instancecount) {
  Arguments3<GLenum, GLsizei, GLenum, const void*, GLsizei> arguments(mode, count, type, indices, instancecount);
  Es2Rec::recordDraw<EApi::Es3>(
      Es2Rec::CallId::glDrawElementsInstanced, arguments.vector(),
      [&] { PPHost()->glDrawElementsInstanced(mode, count, type, indices, instancecount); },
      [&](CTraceBlock& block, char**& copies) {
        VertexAttribPointerHelper::RecordIndexedData(block, &count, type, &indices, 1, instancecount, 0, 0, copies);
      },
      [&](CGlRecord& record) { record << indices; }, mode, count, type, instancecount);
}

namespace {

template <class T>
void setIntegerValue(CEs2ContextState& s, GLuint index, GLenum type, T x, T y, T z, T w) {
  const T values[4] = {x, y, z, w};
  Es2Rec::setCurrentValue(s, index, 4, values, type);
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES3_VERTEX_ARRAY_RECORDERS(X)                                                                         \
  X(void, glBindVertexArray, kRecordData, (GLuint array), (array), s.currentVertexArray = array)                  \
  X(GLboolean, glIsVertexArray, kNone, (GLuint array), (array), )                                                 \
  X(void, glVertexAttribIPointer, kRecordData,                                                                    \
    (GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer), (index, size, type, stride, pointer), \
    s.setVertexAttribIPointer(index, size, type, stride, pointer))                                                \
  X(void, glVertexAttribDivisor, kRecordData, (GLuint index, GLuint divisor), (index, divisor),                   \
    s.setVertexAttribDivisor(index, divisor))                                                                     \
  X(void, glGetVertexAttribIiv, kNone, (GLuint index, GLenum pname, GLint * params), (index, pname, params), )    \
  X(void, glGetVertexAttribIuiv, kNone, (GLuint index, GLenum pname, GLuint * params), (index, pname, params), )  \
  X(void, glVertexAttribI4i, kRenderState, (GLuint index, GLint x, GLint y, GLint z, GLint w), (index, x, y, z, w), \
    setIntegerValue(s, index, GL_INT, x, y, z, w))                                                                \
  X(void, glVertexAttribI4ui, kRenderState, (GLuint index, GLuint x, GLuint y, GLuint z, GLuint w),               \
    (index, x, y, z, w), setIntegerValue(s, index, GL_UNSIGNED_INT, x, y, z, w))

MOX_ES3_VERTEX_ARRAY_RECORDERS(MOX_ES3_SCALAR_RECORDER)

void Es3::_glVertexAttribI4iv(GLuint index, const GLint* v) {
  Es2Rec::recordAttribVector<EApi::Es3, 4>(
      Es2Rec::CallId::glVertexAttribI4iv, [&] { PPHost()->glVertexAttribI4iv(index, v); }, GL_INT, index, v);
}

void Es3::_glVertexAttribI4uiv(GLuint index, const GLuint* v) {
  Es2Rec::recordAttribVector<EApi::Es3, 4>(
      Es2Rec::CallId::glVertexAttribI4uiv, [&] { PPHost()->glVertexAttribI4uiv(index, v); }, GL_UNSIGNED_INT, index,
      v);
}

// A vertex array's shadow lives from its creation to its deletion; the bound name is not
// changed by the deletion (a later lookup makes a fresh entry). Name, type of the name array,
// gate, shadow update of one name.
#define MOX_ES3_VERTEX_ARRAY_NAME_RECORDERS(X)                                          \
  X(glGenVertexArrays, GLuint*, kRenderState, s.addVertexArray(name, false))          \
  X(glDeleteVertexArrays, const GLuint*, kRecordData, if (name != 0) s.vertexArrays.erase(name))

MOX_ES3_VERTEX_ARRAY_NAME_RECORDERS(MOX_ES3_NAME_LIST_RECORDER)
