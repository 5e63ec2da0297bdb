// What each OpenGL ES 1 state call changes in the context's tracker (CFFContextState), run after
// a successful driver call while the render state is tracked, under the process-wide lock.
// STrack<call id> is the hook of one function: the generated recorders (Es1RecordForms.cpp) take
// it by call id, the OES forms of the extension layer by the call id of their OpenGL ES 1 twin.
// A function without a row has the no-op default and its recorder takes no lock.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdint>

#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Record.h"

namespace Es1Track {

// A call id without a specialisation lands on this primary template, so the choice between tracked
// and untracked is made at compile time from the id alone, with no table searched at run time. The
// explicit specialisations further down replace it for the ids that have a row. C++ requires each
// of them to be declared before the first use that would instantiate the same id from this
// template, which is why the expansion of the rows sits in this header and not in a source file.
template <uint16_t CallId>
struct STrack {
  // As a constant expression this can steer an `if constexpr`, so code that uses the hook can drop
  // the tracker work for an untracked function before it is compiled. It has to agree with apply()
  // in the same struct: false goes with the empty body here, true with the declared update of a
  // row. Setting one without the other would either skip a real update or prepare for one that
  // does nothing.
  static constexpr bool kTracked = false;
  // Accepts whatever arguments a call has, including none, so generic code can pass the parameters
  // of an untracked function without a special case. They are taken by const reference and
  // ignored, and a pointer among them is not followed. The price is that nothing is checked here:
  // if a row is removed from the list, the code that passes the arguments still compiles and the
  // state change is silently no longer recorded, whereas a specialisation checks the number and
  // types of its arguments.
  template <class... Ts>
  static void apply(CFFContextState&, const Ts&...) {}
};

// One row per tracked function: GL name, its parameters, the update of the tracker `s` (X0 for a
// function without parameters). The helpers the updates call are in Es1Track.cpp. Fixed-point
// values count 1/65536, except the parameters that name an enum; light positions and directions
// and clip planes are taken from the driver after the call, which has already applied the
// current modelview, and so are the matrices of the calls that round (Es1Track.cpp).
#define MOX_ES1_TRACKED(X, X0)                                                                                   \
  X(glAlphaFunc, (GLenum func, GLfloat ref), alphaFunc(s, func, ref))                                           \
  X(glAlphaFuncx, (GLenum func, GLfixed ref), alphaFunc(s, func, fixed(ref)))                                   \
  X(glBindBuffer, (GLenum target, GLuint buffer), bindBuffer(s, target, buffer))                                \
  X(glBlendFunc, (GLenum sfactor, GLenum dfactor), (s.m_blendSrc = sfactor, s.m_blendDst = dfactor))            \
  X(glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), set4(s.m_clearColour, r, g, b, a))              \
  X(glClearColorx, (GLfixed r, GLfixed g, GLfixed b, GLfixed a),                                                \
    set4(s.m_clearColour, fixed(r), fixed(g), fixed(b), fixed(a)))                                              \
  X(glClearDepthf, (GLfloat d), s.m_clearDepth = d)                                                             \
  X(glClearDepthx, (GLfixed d), s.m_clearDepth = fixed(d))                                                      \
  X(glClearStencil, (GLint v), s.m_clearStencil = v)                                                            \
  X(glClipPlanef, (GLenum plane, const GLfloat*), clipPlane(s, plane))                                          \
  X(glClipPlanex, (GLenum plane, const GLfixed*), clipPlane(s, plane))                                          \
  X(glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), colour(s, r, g, b, a))                             \
  X(glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a),                                                  \
    colour(s, r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f))                                                  \
  X(glColor4x, (GLfixed r, GLfixed g, GLfixed b, GLfixed a), colour(s, fixed(r), fixed(g), fixed(b), fixed(a)))  \
  X(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), colourMask(s, r, g, b, a))               \
  X(glCullFace, (GLenum mode), s.m_cullFace = mode)                                                             \
  X(glDepthFunc, (GLenum func), s.m_depthFunction = func)                                                       \
  X(glDepthMask, (GLboolean flag), s.m_depthMask = flag != 0)                                                   \
  X(glDepthRangef, (GLfloat n, GLfloat f), depthRange(s, n, f))                                                 \
  X(glDepthRangex, (GLfixed n, GLfixed f), depthRange(s, fixed(n), fixed(f)))                                   \
  X(glDisable, (GLenum cap), capability(s, cap, 0))                                                             \
  X(glEnable, (GLenum cap), capability(s, cap, 1))                                                              \
  X(glFogf, (GLenum pname, GLfloat param), fog(s, pname, one(param, EForm::kFloat)))                                \
  X(glFogfv, (GLenum pname, const GLfloat* params), fog(s, pname, many(params, EForm::kFloat)))                       \
  X(glFogx, (GLenum pname, GLfixed param), fog(s, pname, one(param, EForm::kFixed)))                                \
  X(glFogxv, (GLenum pname, const GLfixed* params), fog(s, pname, many(params, EForm::kFixed)))                       \
  X(glFrontFace, (GLenum mode), s.m_frontFace = mode)                                                           \
  X(glHint, (GLenum target, GLenum mode), hint(s, target, mode))                                                \
  X(glLightModelf, (GLenum pname, GLfloat param), lightModel(s, pname, one(param, EForm::kFloat)))                  \
  X(glLightModelfv, (GLenum pname, const GLfloat* params), lightModel(s, pname, many(params, EForm::kFloat)))         \
  X(glLightModelx, (GLenum pname, GLfixed param), lightModel(s, pname, one(param, EForm::kFixed)))                  \
  X(glLightModelxv, (GLenum pname, const GLfixed* params), lightModel(s, pname, many(params, EForm::kFixed)))         \
  X(glLightf, (GLenum light, GLenum pname, GLfloat param), lightParameter(s, light, pname, one(param, EForm::kFloat))) \
  X(glLightfv, (GLenum light, GLenum pname, const GLfloat* params),                                             \
    lightParameter(s, light, pname, many(params, EForm::kFloat)))                                                     \
  X(glLightx, (GLenum light, GLenum pname, GLfixed param), lightParameter(s, light, pname, one(param, EForm::kFixed))) \
  X(glLightxv, (GLenum light, GLenum pname, const GLfixed* params),                                             \
    lightParameter(s, light, pname, many(params, EForm::kFixed)))                                                     \
  X(glLineWidth, (GLfloat width), s.m_lineWidth = width)                                                        \
  X(glLineWidthx, (GLfixed width), s.m_lineWidth = fixed(width))                                                \
  X0(glLoadIdentity, loadIdentity(s))                                                                        \
  X(glLoadMatrixf, (const GLfloat* m), loadMatrix(s, m))                                                        \
  X(glLoadMatrixx, (const GLfixed* m), loadMatrix(s, m))                                                        \
  X(glLogicOp, (GLenum opcode), s.m_logicOp = opcode)                                                           \
  X(glMaterialf, (GLenum, GLenum pname, GLfloat param), material(s, pname, one(param, EForm::kFloat)))              \
  X(glMaterialfv, (GLenum, GLenum pname, const GLfloat* params), material(s, pname, many(params, EForm::kFloat)))     \
  X(glMaterialx, (GLenum, GLenum pname, GLfixed param), material(s, pname, one(param, EForm::kFixed)))              \
  X(glMaterialxv, (GLenum, GLenum pname, const GLfixed* params), material(s, pname, many(params, EForm::kFixed)))     \
  X(glMatrixMode, (GLenum mode), s.m_matrixMode = mode)                                                         \
  X(glMultMatrixf, (const GLfloat*), matrixFromDriver(s))                                                       \
  X(glMultMatrixx, (const GLfixed*), matrixFromDriver(s))                                                       \
  X(glMultiTexCoord4f, (GLenum target, GLfloat a, GLfloat b, GLfloat c, GLfloat d), texCoord(s, target, a, b, c, d)) \
  X(glMultiTexCoord4x, (GLenum target, GLfixed a, GLfixed b, GLfixed c, GLfixed d),                             \
    texCoord(s, target, fixed(a), fixed(b), fixed(c), fixed(d)))                                                \
  X(glNormal3f, (GLfloat x, GLfloat y, GLfloat z), set3(s.m_normal, x, y, z))                                   \
  X(glNormal3x, (GLfixed x, GLfixed y, GLfixed z), set3(s.m_normal, fixed(x), fixed(y), fixed(z)))              \
  X(glOrthof, (GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat), matrixFromDriver(s))                      \
  X(glOrthox, (GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed), matrixFromDriver(s))                      \
  X(glFrustumf, (GLfloat, GLfloat, GLfloat, GLfloat, GLfloat, GLfloat), matrixFromDriver(s))                    \
  X(glFrustumx, (GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed), matrixFromDriver(s))                    \
  X(glPixelStorei, (GLenum pname, GLint param), pixelStore(s, pname, param))                                    \
  X(glPointParameterf, (GLenum pname, GLfloat param), pointParameter(s, pname, one(param, EForm::kFloat)))          \
  X(glPointParameterfv, (GLenum pname, const GLfloat* params), pointParameter(s, pname, many(params, EForm::kFloat))) \
  X(glPointParameterx, (GLenum pname, GLfixed param), pointParameter(s, pname, one(param, EForm::kFixed)))          \
  X(glPointParameterxv, (GLenum pname, const GLfixed* params), pointParameter(s, pname, many(params, EForm::kFixed))) \
  X(glPointSize, (GLfloat size), s.m_pointSize = size)                                                          \
  X(glPointSizex, (GLfixed size), s.m_pointSize = fixed(size))                                                  \
  X(glPolygonOffset, (GLfloat factor, GLfloat units),                                                          \
    (s.m_polygonOffsetFactor = factor, s.m_polygonOffsetUnits = units))                                         \
  X(glPolygonOffsetx, (GLfixed factor, GLfixed units),                                                          \
    (s.m_polygonOffsetFactor = fixed(factor), s.m_polygonOffsetUnits = fixed(units)))                           \
  X0(glPopMatrix, popMatrix(s))                                                                              \
  X0(glPushMatrix, pushMatrix(s))                                                                            \
  X(glRotatef, (GLfloat, GLfloat, GLfloat, GLfloat), matrixFromDriver(s))                                       \
  X(glRotatex, (GLfixed, GLfixed, GLfixed, GLfixed), matrixFromDriver(s))                                       \
  X(glSampleCoverage, (GLfloat value, GLboolean invert), sampleCoverage(s, value, invert))                      \
  X(glSampleCoveragex, (GLclampx value, GLboolean invert), sampleCoverage(s, fixed(value), invert))             \
  X(glScalef, (GLfloat, GLfloat, GLfloat), matrixFromDriver(s))                                                 \
  X(glScalex, (GLfixed, GLfixed, GLfixed), matrixFromDriver(s))                                                 \
  X(glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), set4(s.m_scissorBox, x, y, w, h))                      \
  X(glShadeModel, (GLenum mode), s.m_shadeModel = mode)                                                         \
  X(glStencilFunc, (GLenum func, GLint ref, GLuint mask),                                                       \
    (s.m_stencilFunc = func, s.m_stencilRef = ref, s.m_stencilValueMask = mask))                                \
  X(glStencilMask, (GLuint mask), s.m_stencilWriteMask = mask)                                                  \
  X(glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass),                                                     \
    (s.m_stencilFail = fail, s.m_stencilDepthFail = zfail, s.m_stencilDepthPass = zpass))                       \
  X(glTexEnvf, (GLenum target, GLenum pname, GLfloat param), texEnv(s, target, pname, one(param, EForm::kFloat)))   \
  X(glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params),                                           \
    texEnv(s, target, pname, many(params, EForm::kFloat)))                                                            \
  X(glTexEnvi, (GLenum target, GLenum pname, GLint param), texEnv(s, target, pname, one(param, EForm::kInteger)))   \
  X(glTexEnviv, (GLenum target, GLenum pname, const GLint* params),                                             \
    texEnv(s, target, pname, many(params, EForm::kInteger)))                                                          \
  X(glTexEnvx, (GLenum target, GLenum pname, GLfixed param), texEnv(s, target, pname, one(param, EForm::kFixed)))   \
  X(glTexEnvxv, (GLenum target, GLenum pname, const GLfixed* params),                                           \
    texEnv(s, target, pname, many(params, EForm::kFixed)))                                                            \
  X(glTranslatef, (GLfloat, GLfloat, GLfloat), matrixFromDriver(s))                                             \
  X(glTranslatex, (GLfixed, GLfixed, GLfixed), matrixFromDriver(s))                                             \
  X(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), set4(s.m_viewport, x, y, w, h))

// Turns one row into a specialisation that only declares apply(). UPDATE is dropped here, so the
// helpers that the rows name need no declaration in this header. The row for glLineWidth, for
// example, becomes STrack<Es1Rec::CallId::glLineWidth> with apply(CFFContextState& s, GLfloat
// width). A row that makes several assignments, such as glBlendFunc, wraps them in one pair of
// parentheses, because a comma outside parentheses would split UPDATE into further macro arguments
// and the expansion would fail.
#define MOX_ES1_TRACK_DECLARE(NAME, PARAMS, UPDATE)            \
  template <>                                                  \
  struct STrack<Es1Rec::CallId::NAME> {                        \
    static constexpr bool kTracked = true;                     \
    static void apply(CFFContextState& s, MOX_ES1_TRACK_PARAMS PARAMS); \
  };
// Handles the rows whose GL function has no parameters: glLoadIdentity, glPushMatrix and
// glPopMatrix. The form above always writes a comma after the tracker, so an empty parameter list
// there would expand to `CFFContextState& s, )`, which is not valid C++. A new function without
// parameters therefore has to be listed with X0, and any macro pair that is handed to
// MOX_ES1_TRACKED needs a second member taking two arguments instead of three.
#define MOX_ES1_TRACK_DECLARE0(NAME, UPDATE)    \
  template <>                                  \
  struct STrack<Es1Rec::CallId::NAME> {        \
    static constexpr bool kTracked = true;     \
    static void apply(CFFContextState& s);     \
  };
// Removes the parentheses around a row's parameter list. The list travels through the macros as a
// single argument, (GLenum func, GLfloat ref), and when it follows this name the two together form
// a macro call that leaves GLenum func, GLfloat ref behind the tracker parameter. It has to be
// variadic because the lists differ in length. Standing below the macro that names it is fine,
// since names are looked up when the rows are expanded, and by then it is defined.
#define MOX_ES1_TRACK_PARAMS(...) __VA_ARGS__
// Declares the specialisations of all rows at once, inside the namespace of the primary template.
// For a new row, Es1Rec::CallId needs a constant spelled exactly like the GL function, and apply()
// needs a definition, or the first caller fails to link. Listing a function twice is a
// redefinition error. The row list itself stays defined after this header, unlike the two
// declaring macros, so a source file can expand the same rows with macros of its own and the
// parameter types cannot drift apart.
MOX_ES1_TRACKED(MOX_ES1_TRACK_DECLARE, MOX_ES1_TRACK_DECLARE0)
#undef MOX_ES1_TRACK_DECLARE
#undef MOX_ES1_TRACK_DECLARE0

// The state of the matrix palette and of the client arrays, which the extension layer and the
// client-array recorders change.
void setCurrentPaletteMatrix(CFFContextState& s, GLuint index);
// Receives neither an index nor a matrix, so the result depends wholly on what earlier calls left
// behind. In the OES matrix palette extension the current modelview matrix is copied into the
// palette matrix selected last. The selection therefore has to reach setCurrentPaletteMatrix()
// before this call, in the order in which the application made the two; swapped, the copy would be
// recorded for the wrong palette entry.
void loadPaletteFromModelView(CFFContextState& s);
// Serves enabling and disabling alike, told apart by `enabled`. The GL functions behind it have no
// row, so STrack reports their ids as untracked and the change reaches the tracker only where a
// caller names this function itself. In OpenGL ES 1 the texture coordinate array exists once per
// texture unit and the call acts on the client-active unit, so for GL_TEXTURE_COORD_ARRAY the
// order relative to a change of that unit matters.
void clientState(CFFContextState& s, GLenum array, bool enabled);

// The values a new context starts with that differ from driver to driver (the point size limit,
// the stencil masks), from the driver on the context's first make-current, before any call of
// the application's can change them: a snapshot then writes what the application's context had.
void takeDriverInitialValues(CFFContextState& s);

}  // namespace Es1Track
