// The OpenGL ES 1 recording probe's "fixed-function" scenario: calls of every family that sets
// fixed-function state, then each value group as the context's tracker holds it ("tracker ...")
// and as the driver answers it ("app ...").
// The extension headers first: they bring the OpenGL ES 2 types some entry prototypes use.
#include "trace/ext/ExtEntry.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "Es1ProbeScenarios.h"
#include "trace/egl/Context.h"
#include "trace/egl/Tracker.h"
#include "trace/gles1/Es1Host.h"

using es1probe::asSnapshot;
using es1probe::printError;
using es1probe::tracker;

namespace {

// --- the fixed-function state the tracker keeps ------------------------------------------------

// One value group of the state, as the tracker holds it and as the driver answers it, printed as
// "tracker KEY-CHECKPOINT values" and "app KEY-CHECKPOINT values" for the test to set side by side.
struct SStateRow {
  // Printed with the checkpoint appended, so "alpha" at checkpoint "set" gives "tracker alpha-set
  // ..." and "app alpha-set ...". Keys must stay unique and free of spaces, or two groups could no
  // longer be told apart in the output.
  const char* key;
  // Must yield the same number of values in the same order as `driver`, because the two printed
  // lines are matched position by position. These are plain function pointers, so the lambdas in
  // the table cannot capture anything.
  std::vector<float> (*tracked)(const CFFContextState&);
  // Runs with the scenario's context current and must put back any unit it selects, since the rows
  // after it query the same context.
  std::vector<float> (*driver)();
};

// Copies `n` floats starting at `v`; the caller answers for `n` staying within the array.
std::vector<float> floats(const float* v, size_t n) { return std::vector<float>(v, v + n); }
template <class T>
std::vector<float> numbers(std::initializer_list<T> v) {
  // The brace list must deduce a single T, which is why callers cast mixed members to float or
  // double first. GL enums lie far below 2^24, so they pass through float unchanged.
  std::vector<float> out;
  for (T x : v) out.push_back(static_cast<float>(x));
  return out;
}
// `n` must be at least the number of values GL writes for `pname`, for example 2 for
// GL_DEPTH_RANGE and 16 for a matrix. A query the driver refuses writes nothing, so the -99 fill
// shows up in the output instead of a plausible zero.
std::vector<float> driverFloats(GLenum pname, size_t n) {
  std::vector<float> v(n, -99.0f);
  Es1Host()->glGetFloatv(pname, v.data());
  return v;
}
// Gives one number per name, in list order. The buffer has four slots so that a name answering
// with several values does not write past it, but only the first value is kept; boxes therefore
// need their own query.
std::vector<float> driverIntegers(std::initializer_list<GLenum> pnames) {
  std::vector<float> out;
  for (GLenum p : pnames) {
    GLint v[4] = {-99, -99, -99, -99};
    Es1Host()->glGetIntegerv(p, v);
    out.push_back(static_cast<float>(v[0]));
  }
  return out;
}
// Some capabilities, GL_TEXTURE_2D among them, are answered for the selected texture unit, so
// callers wrap this in onUnit() when the unit matters.
std::vector<float> driverEnabled(std::initializer_list<GLenum> caps) {
  std::vector<float> out;
  for (GLenum c : caps) out.push_back(Es1Host()->glIsEnabled(c) ? 1.0f : 0.0f);
  return out;
}
// Maps a capability to its slot in the tracker's m_capabilities, which follows the order of
// serverEnablesEs1. A capability that is not among the 34 entries yields 34, which is no valid
// slot, so pass listed ones only.
unsigned capabilityIndex(GLenum cap) {
  return static_cast<unsigned>(std::find(serverEnablesEs1, serverEnablesEs1 + 34, cap) - serverEnablesEs1);
}
// The driver's answer on texture unit `unit` (server side), the application's unit restored.
template <class F>
std::vector<float> onUnit(GLenum unit, F&& query) {
  // The switch goes straight to the driver and leaves the tracker's own active unit alone. Without
  // the restore, the "colour-normal-coords" row would leave unit 1 selected and the later "enums"
  // row would read the wrong GL_ACTIVE_TEXTURE.
  GLint active = 0;
  Es1Host()->glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  Es1Host()->glActiveTexture(unit);
  std::vector<float> v = query();
  Es1Host()->glActiveTexture(static_cast<GLenum>(active));
  return v;
}
// Flattens one unit's environment into 22 numbers: 15 enums, 4 colour components, the RGB scale,
// the alpha scale and the coordinate replacement. driverTexEnv() must push its answers in this
// same order.
std::vector<float> texEnvOf(const CFFContextState::TexEnv& e) {
  std::vector<float> v(e.enums, e.enums + 15);
  v.insert(v.end(), e.colour, e.colour + 4);
  v.push_back(e.rgbScale);
  v.push_back(e.alphaScale);
  v.push_back(e.coordReplace);
  return v;
}
// The unit is selected once around all the queries, since the texture environment belongs to the
// active server unit.
std::vector<float> driverTexEnv(GLenum unit) {
  return onUnit(unit, [] {
    std::vector<float> v;
    // The table's order has to match that of TexEnv::enums, because only the position ties an
    // answer to its tracked value.
    for (GLenum p : texEnvEnumsEs1) {
      GLint x = -99;
      Es1Host()->glGetTexEnviv(GL_TEXTURE_ENV, p, &x);
      v.push_back(static_cast<float>(x));
    }
    GLfloat colour[4] = {-99, -99, -99, -99};
    Es1Host()->glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    v.insert(v.end(), colour, colour + 4);
    for (GLenum p : {GL_RGB_SCALE, GL_ALPHA_SCALE}) {
      GLfloat x = -99;
      Es1Host()->glGetTexEnvfv(GL_TEXTURE_ENV, p, &x);
      v.push_back(x);
    }
    // Coordinate replacement is kept per unit but is asked under the point-sprite target, not
    // GL_TEXTURE_ENV.
    GLint replace = -99;
    Es1Host()->glGetTexEnviv(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, &replace);
    v.push_back(static_cast<float>(replace));
    return v;
  });
}
// The driver writes into four slots whatever the parameter, and the result is then cut to `n`.
// Keep `n` at 4 or less: a larger one would make resize() append zeros that the driver did not
// answer.
std::vector<float> driverLight(GLenum light, GLenum pname, size_t n) {
  std::vector<float> v(4, -99.0f);
  Es1Host()->glGetLightfv(light, pname, v.data());
  v.resize(n);
  return v;
}
// The setters use GL_FRONT_AND_BACK, but a query must name one face; OpenGL ES 1 gives both faces
// the same material, so asking for the front is enough. `n` is at most 4, as in driverLight().
std::vector<float> driverMaterial(GLenum pname, size_t n) {
  std::vector<float> v(4, -99.0f);
  Es1Host()->glGetMaterialfv(GL_FRONT, pname, v.data());
  v.resize(n);
  return v;
}
// A client array's enable on the client unit `unit`, the application's client unit restored.
float driverClientEnabled(GLenum array, GLenum unit) {
  // Texture coordinate arrays are enabled per client unit, which is selected separately from the
  // server unit, so onUnit() would not do here. The restore matters to the "client-state" row,
  // which asks for GL_CLIENT_ACTIVE_TEXTURE right afterwards.
  GLint active = 0;
  Es1Host()->glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &active);
  Es1Host()->glClientActiveTexture(unit);
  const float on = Es1Host()->glIsEnabled(array) ? 1.0f : 0.0f;
  Es1Host()->glClientActiveTexture(static_cast<GLenum>(active));
  return on;
}
// A binding with no entry in the map reads as a default vertex array definition instead of
// failing. The returned reference points into `s` or at the static default, so use it before the
// map changes.
const CFFContextState::vaoDefinition& boundVertexArray(const CFFContextState& s) {
  static const CFFContextState::vaoDefinition kNone;
  const auto it = s.m_vertexArrays.find(s.m_vertexArrayBinding);
  return it == s.m_vertexArrays.end() ? kNone : it->second;
}
// The top of the stack of a matrix mode, with the stack's depth (1 for the bottom matrix).
std::vector<float> trackedMatrix(const CFFContextState& s, unsigned stack) {
  // The stack must hold at least its bottom matrix, as back() is undefined on an empty one. The
  // tracker counts pushes while GL counts matrices, hence the + 1: after two pushes the tracked
  // depth 2 is printed as 3.
  std::vector<float> v = floats(s.m_matrixStacks[stack].back().m, 16);
  v.push_back(static_cast<float>(s.m_matrixStackDepths[stack] + 1));
  return v;
}
// Returns 17 numbers, the 16 matrix elements and then the depth, as trackedMatrix() does. For a
// texture matrix both queries depend on the active unit.
std::vector<float> driverMatrix(GLenum matrix, GLenum depth) {
  std::vector<float> v = driverFloats(matrix, 16);
  v.push_back(driverIntegers({depth})[0]);
  return v;
}

// One row per value group; families: float, fixed, vector, matrix, client state, environment.
const SStateRow kStateRows[] = {
    {"alpha", [](const CFFContextState& s) { return numbers({static_cast<float>(s.m_alphaFunc), s.m_alphaRef}); },
     [] { return std::vector<float>{driverIntegers({GL_ALPHA_TEST_FUNC})[0], driverFloats(GL_ALPHA_TEST_REF, 1)[0]}; }},
    {"line-point-width", [](const CFFContextState& s) { return numbers({s.m_lineWidth, s.m_pointSize}); },
     [] { return std::vector<float>{driverFloats(GL_LINE_WIDTH, 1)[0], driverFloats(GL_POINT_SIZE, 1)[0]}; }},
    {"polygon-offset",
     [](const CFFContextState& s) { return numbers({s.m_polygonOffsetFactor, s.m_polygonOffsetUnits}); },
     [] {
       return std::vector<float>{driverFloats(GL_POLYGON_OFFSET_FACTOR, 1)[0], driverFloats(GL_POLYGON_OFFSET_UNITS, 1)[0]};
     }},
    {"depth", [](const CFFContextState& s) {
       return numbers({s.m_clearDepth, s.m_depthRangeNear, s.m_depthRangeFar, static_cast<float>(s.m_depthFunction),
                       static_cast<float>(s.m_depthMask)});
     },
     [] {
       // The order is clear value, near, far, function, write mask, as on the tracker's side.
       std::vector<float> v = driverFloats(GL_DEPTH_CLEAR_VALUE, 1);
       const std::vector<float> range = driverFloats(GL_DEPTH_RANGE, 2);
       v.insert(v.end(), range.begin(), range.end());
       v.push_back(driverIntegers({GL_DEPTH_FUNC})[0]);
       v.push_back(driverIntegers({GL_DEPTH_WRITEMASK})[0]);
       return v;
     }},
    {"sample-coverage",
     [](const CFFContextState& s) { return numbers({s.m_sampleCoverageValue, static_cast<float>(s.m_sampleCoverageInvert)}); },
     [] { return std::vector<float>{driverFloats(GL_SAMPLE_COVERAGE_VALUE, 1)[0], driverIntegers({GL_SAMPLE_COVERAGE_INVERT})[0]}; }},
    {"fog", [](const CFFContextState& s) {
       std::vector<float> v = floats(s.m_fogParameters, 4);
       v.insert(v.end(), s.m_fogColour, s.m_fogColour + 4);
       return v;
     },
     [] {
       // The first four values follow m_fogParameters: mode, density, start, end. The mode is an
       // enum and is asked as an integer; the other three are floats.
       std::vector<float> v = {driverIntegers({GL_FOG_MODE})[0]};
       for (GLenum p : {GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END}) v.push_back(driverFloats(p, 1)[0]);
       const std::vector<float> colour = driverFloats(GL_FOG_COLOR, 4);
       v.insert(v.end(), colour.begin(), colour.end());
       return v;
     }},
    {"light-model", [](const CFFContextState& s) {
       std::vector<float> v = floats(s.m_lightModelAmbient, 4);
       v.push_back(s.m_lightModelTwoSide);
       return v;
     },
     [] {
       std::vector<float> v = driverFloats(GL_LIGHT_MODEL_AMBIENT, 4);
       v.push_back(driverIntegers({GL_LIGHT_MODEL_TWO_SIDE})[0]);
       return v;
     }},
    {"colour-normal-coords", [](const CFFContextState& s) {
       std::vector<float> v = floats(s.m_currentColour, 4);
       v.insert(v.end(), s.m_normal, s.m_normal + 3);
       // Unit 1 is compared because the scenario sets its coordinates with glMultiTexCoord4x; the
       // 16.16 arguments 0x8000, 0x4000, 0x10000 and 0x20000 should read 0.5, 0.25, 1 and 2 here.
       v.insert(v.end(), s.m_texCoords[1], s.m_texCoords[1] + 4);
       return v;
     },
     [] {
       std::vector<float> v = driverFloats(GL_CURRENT_COLOR, 4);
       const std::vector<float> normal = driverFloats(GL_CURRENT_NORMAL, 3);
       v.insert(v.end(), normal.begin(), normal.end());
       const std::vector<float> coords = onUnit(GL_TEXTURE1, [] { return driverFloats(GL_CURRENT_TEXTURE_COORDS, 4); });
       v.insert(v.end(), coords.begin(), coords.end());
       return v;
     }},
    {"clear-colour", [](const CFFContextState& s) { return floats(s.m_clearColour, 4); },
     [] { return driverFloats(GL_COLOR_CLEAR_VALUE, 4); }},
    {"light1", [](const CFFContextState& s) {
       std::vector<float> v;
       // Parameters 0 to 3 have four components, parameter 4 has three and 5 to 9 have one, so the
       // row holds 16 + 3 + 5 = 24 values. Slots beyond a parameter's width are left out because
       // the driver has no answer for them.
       for (unsigned p = 0; p < 10; ++p) v.insert(v.end(), s.m_lights[1][p], s.m_lights[1][p] + (p < 4 ? 4 : p == 4 ? 3 : 1));
       return v;
     },
     [] {
       std::vector<float> v;
       for (unsigned p = 0; p < 10; ++p) {
         // lightParamsEs1 names the parameters in the tracker's slot order, and the width
         // expression must stay the same as the one on the tracked side, or every value after a
         // mismatch shifts.
         const std::vector<float> x = driverLight(GL_LIGHT1, lightParamsEs1[p], p < 4 ? 4 : p == 4 ? 3 : 1);
         v.insert(v.end(), x.begin(), x.end());
       }
       return v;
     }},
    {"material", [](const CFFContextState& s) {
       std::vector<float> v;
       // Four colours of four components and one single value make 17 numbers; materialParamsEs1
       // supplies the matching order for the driver.
       for (unsigned k = 0; k < 5; ++k) v.insert(v.end(), s.m_materials[k], s.m_materials[k] + (k < 4 ? 4 : 1));
       return v;
     },
     [] {
       std::vector<float> v;
       for (unsigned k = 0; k < 5; ++k) {
         const std::vector<float> x = driverMaterial(materialParamsEs1[k], k < 4 ? 4 : 1);
         v.insert(v.end(), x.begin(), x.end());
       }
       return v;
     }},
    {"clip-planes", [](const CFFContextState& s) {
       // Planes 0 and 2 are the ones the scenario sets, one with floats and one with fixed point.
       // Both sides hold them in eye space, after the modelview has been applied.
       std::vector<float> v = floats(s.m_clipPlanes[0], 4);
       v.insert(v.end(), s.m_clipPlanes[2], s.m_clipPlanes[2] + 4);
       return v;
     },
     [] {
       std::vector<float> v(8, -99.0f);
       Es1Host()->glGetClipPlanef(GL_CLIP_PLANE0, v.data());
       Es1Host()->glGetClipPlanef(GL_CLIP_PLANE2, v.data() + 4);
       return v;
     }},
    {"point-parameters", [](const CFFContextState& s) {
       return numbers({s.m_pointSizeMin[0], s.m_pointSizeMax[0], s.m_pointFadeThresholdSize[0],
                       s.m_pointDistanceAttenuation[0], s.m_pointDistanceAttenuation[1], s.m_pointDistanceAttenuation[2]});
     },
     [] {
       std::vector<float> v;
       for (GLenum p : {GL_POINT_SIZE_MIN, GL_POINT_SIZE_MAX, GL_POINT_FADE_THRESHOLD_SIZE}) v.push_back(driverFloats(p, 1)[0]);
       const std::vector<float> a = driverFloats(GL_POINT_DISTANCE_ATTENUATION, 3);
       v.insert(v.end(), a.begin(), a.end());
       return v;
     }},
    {"modelview", [](const CFFContextState& s) { return trackedMatrix(s, 0); },
     [] { return driverMatrix(GL_MODELVIEW_MATRIX, GL_MODELVIEW_STACK_DEPTH); }},
    {"projection", [](const CFFContextState& s) { return trackedMatrix(s, 1); },
     [] { return driverMatrix(GL_PROJECTION_MATRIX, GL_PROJECTION_STACK_DEPTH); }},
    {"texture-matrix1", [](const CFFContextState& s) { return trackedMatrix(s, 2 + s.m_paletteMatrixCount + 1); },
     [] { return onUnit(GL_TEXTURE1, [] { return driverMatrix(GL_TEXTURE_MATRIX, GL_TEXTURE_STACK_DEPTH); }); }},
    {"capabilities", [](const CFFContextState& s) {
       std::vector<float> v;
       // The driver's list must name the same capabilities in the same order, since the output
       // carries no names for the single values.
       for (GLenum c : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1, GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_CLIP_PLANE0,
                        GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_CULL_FACE})
         v.push_back(s.m_capabilities[capabilityIndex(c)]);
       // GL_TEXTURE_2D is a state of each unit, so it is kept apart from the capability table; the
       // driver's side visits units 0 and 1 for it.
       v.push_back(s.m_texture2DEnabled[0]);
       v.push_back(s.m_texture2DEnabled[1]);
       return v;
     },
     [] {
       std::vector<float> v = driverEnabled({GL_LIGHTING, GL_LIGHT0, GL_LIGHT1, GL_FOG, GL_BLEND, GL_ALPHA_TEST,
                                             GL_CLIP_PLANE0, GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_CULL_FACE});
       v.push_back(onUnit(GL_TEXTURE0, [] { return driverEnabled({GL_TEXTURE_2D}); })[0]);
       v.push_back(onUnit(GL_TEXTURE1, [] { return driverEnabled({GL_TEXTURE_2D}); })[0]);
       return v;
     }},
    {"enums", [](const CFFContextState& s) {
       // Hint slots 0 and 3 pair with GL_FOG_HINT and GL_PERSPECTIVE_CORRECTION_HINT in the
       // driver's list.
       return numbers({s.m_blendSrc, s.m_blendDst, s.m_cullFace, s.m_frontFace, s.m_shadeModel, s.m_logicOp,
                       s.m_matrixMode, s.m_hints[0], s.m_hints[3], s.m_activeTexture});
     },
     [] {
       return driverIntegers({GL_BLEND_SRC, GL_BLEND_DST, GL_CULL_FACE_MODE, GL_FRONT_FACE, GL_SHADE_MODEL,
                              GL_LOGIC_OP_MODE, GL_MATRIX_MODE, GL_FOG_HINT, GL_PERSPECTIVE_CORRECTION_HINT,
                              GL_ACTIVE_TEXTURE});
     }},
    {"stencil-masks-pixels", [](const CFFContextState& s) {
       // The members differ in type, so each is cast to double to give numbers() one T; a double
       // holds any 32-bit integer exactly before the final narrowing to float.
       return numbers({static_cast<double>(s.m_stencilFunc), static_cast<double>(s.m_stencilRef),
                       static_cast<double>(s.m_stencilValueMask), static_cast<double>(s.m_stencilWriteMask),
                       static_cast<double>(s.m_stencilFail), static_cast<double>(s.m_stencilDepthFail),
                       static_cast<double>(s.m_stencilDepthPass), static_cast<double>(s.m_clearStencil),
                       static_cast<double>(s.m_packAlignment), static_cast<double>(s.m_unpackAlignment),
                       static_cast<double>(s.m_colourMask[0]), static_cast<double>(s.m_colourMask[1])});
     },
     [] {
       std::vector<float> v = driverIntegers({GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK,
                                              GL_STENCIL_WRITEMASK, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
                                              GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_CLEAR_VALUE, GL_PACK_ALIGNMENT,
                                              GL_UNPACK_ALIGNMENT});
       // GL writes four booleans even though two are printed. The fill of 9 is neither GL_TRUE nor
       // GL_FALSE, so an unanswered query stands out.
       GLboolean mask[4] = {9, 9, 9, 9};
       Es1Host()->glGetBooleanv(GL_COLOR_WRITEMASK, mask);
       v.push_back(mask[0]);
       v.push_back(mask[1]);
       return v;
     }},
    {"boxes", [](const CFFContextState& s) {
       std::vector<float> v;
       for (int i = 0; i < 4; ++i) v.push_back(static_cast<float>(s.m_viewport[i]));
       for (int i = 0; i < 4; ++i) v.push_back(static_cast<float>(s.m_scissorBox[i]));
       return v;
     },
     [] {
       std::vector<float> v;
       // driverIntegers() keeps just the first value of a query, so the four-value boxes are read
       // here in full.
       for (GLenum p : {GL_VIEWPORT, GL_SCISSOR_BOX}) {
         GLint box[4] = {-99, -99, -99, -99};
         Es1Host()->glGetIntegerv(p, box);
         for (GLint x : box) v.push_back(static_cast<float>(x));
       }
       return v;
     }},
    {"client-state", [](const CFFContextState& s) {
       const CFFContextState::vaoDefinition& vao = boundVertexArray(s);
       std::vector<float> v;
       for (uint8_t on : vao.clientStateEnabled) v.push_back(on);
       v.resize(3);  // colour, normal, vertex: the driver has no point-size or palette arrays to ask
       v.push_back(vao.texCoordArrayEnabled[0]);
       v.push_back(vao.texCoordArrayEnabled[1]);
       v.push_back(static_cast<float>(s.m_clientActiveTexture));
       v.push_back(static_cast<float>(s.m_arrayBufferBinding));
       // The element array binding belongs to the vertex array object, whereas the array buffer
       // binding just above is read from the context state itself.
       v.push_back(static_cast<float>(vao.elementArrayBuffer));
       return v;
     },
     [] {
       std::vector<float> v = driverEnabled({GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_VERTEX_ARRAY});
       v.push_back(driverClientEnabled(GL_TEXTURE_COORD_ARRAY, GL_TEXTURE0));
       v.push_back(driverClientEnabled(GL_TEXTURE_COORD_ARRAY, GL_TEXTURE1));
       const std::vector<float> rest =
           driverIntegers({GL_CLIENT_ACTIVE_TEXTURE, GL_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING});
       v.insert(v.end(), rest.begin(), rest.end());
       return v;
     }},
    {"environment0", [](const CFFContextState& s) { return texEnvOf(s.m_texEnv[0]); },
     [] { return driverTexEnv(GL_TEXTURE0); }},
    {"environment1", [](const CFFContextState& s) { return texEnvOf(s.m_texEnv[1]); },
     [] { return driverTexEnv(GL_TEXTURE1); }},
};

// Prints two lines per row, tracker first. Without a tracker it prints nothing at all, so the rows
// are absent instead of half filled.
void printStateRows(const char* checkpoint) {
  CFFContextState* s = tracker();
  if (!s) return;
  for (const SStateRow& row : kStateRows) {
    for (int side = 0; side < 2; ++side) {
      const std::vector<float> v = side == 0 ? row.tracked(*s) : row.driver();
      printf("%s %s-%s", side == 0 ? "tracker" : "app", row.key, checkpoint);
      // Nine significant digits identify a float uniquely, so equal text means equal values; a
      // negative zero prints as -0 and differs from 0.
      for (float x : v) printf(" %.9g", static_cast<double>(x));
      printf("\n");
    }
  }
}

}  // namespace

// Float, fixed-point, vector, matrix, client-state and texture-environment calls, each family with
// a call the driver refuses; then calls made with host calling off (as the snapshot makes them),
// which change nothing; the state is printed after both parts.
void es1probe::runFixedFunction() {
  printExtensions();
  // Float and enum setters.
  Es1Entry::_glAlphaFunc(GL_GREATER, 0.25f);
  // A tracker that took refused arguments would print 0.75 here against the driver's 0.25. The
  // other refused calls below work the same way: each follows or precedes an accepted value that
  // must survive.
  Es1Entry::_glAlphaFunc(0x1234, 0.75f);  // refused
  printError("alpha");
  Es1Entry::_glLineWidth(3.0f);
  Es1Entry::_glLineWidth(-1.0f);  // refused
  Es1Entry::_glPointSize(5.0f);
  Es1Entry::_glPolygonOffset(1.5f, 2.5f);
  Es1Entry::_glClearDepthf(0.75f);
  Es1Entry::_glDepthRangef(0.125f, 0.875f);
  Es1Entry::_glDepthFunc(GL_LEQUAL);
  Es1Entry::_glDepthMask(GL_FALSE);
  Es1Entry::_glSampleCoverage(0.5f, GL_TRUE);
  Es1Entry::_glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  Es1Entry::_glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  Es1Entry::_glNormal3f(0.0f, 1.0f, 0.0f);
  Es1Entry::_glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Es1Entry::_glCullFace(GL_FRONT);
  Es1Entry::_glFrontFace(GL_CW);
  Es1Entry::_glShadeModel(GL_FLAT);
  Es1Entry::_glLogicOp(GL_XOR);
  Es1Entry::_glHint(GL_FOG_HINT, GL_NICEST);
  Es1Entry::_glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  // The surface has no stencil bits: the driver answers a reference clamped to 0, so 0 it is.
  Es1Entry::_glStencilFunc(GL_EQUAL, 0, 0xF0);
  Es1Entry::_glStencilOp(GL_INCR, GL_DECR, GL_INVERT);
  Es1Entry::_glStencilMask(0x0F);
  Es1Entry::_glClearStencil(5);
  Es1Entry::_glPixelStorei(GL_PACK_ALIGNMENT, 1);
  Es1Entry::_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  // Red off and green on, so the two mask values that are printed differ from each other.
  Es1Entry::_glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  Es1Entry::_glViewport(1, 2, 10, 12);
  Es1Entry::_glScissor(3, 4, 5, 6);
  Es1Entry::_glEnable(GL_LIGHTING);
  Es1Entry::_glEnable(GL_LIGHT1);
  Es1Entry::_glEnable(GL_FOG);
  Es1Entry::_glEnable(GL_BLEND);
  Es1Entry::_glEnable(GL_ALPHA_TEST);
  Es1Entry::_glEnable(GL_CLIP_PLANE0);
  Es1Entry::_glEnable(GL_DEPTH_TEST);
  // Turned on and off again, so the "capabilities" row has to show the later call winning.
  Es1Entry::_glDisable(GL_DEPTH_TEST);
  Es1Entry::_glEnable(0x1234);  // refused
  printError("enable");

  // Fixed-point setters.
  Es1Entry::_glFogx(GL_FOG_MODE, GL_LINEAR);
  // Fixed point is 16.16, so 0x18000 is 1.5 and 0x50000 below is 5. The mode above is an enum and
  // is passed as it is, without scaling.
  Es1Entry::_glFogx(GL_FOG_START, 0x18000);
  Es1Entry::_glFogx(GL_FOG_END, 0x50000);
  Es1Entry::_glFogx(GL_FOG_MODE, 0x1234);  // refused
  printError("fogx");
  Es1Entry::_glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1);
  // 0x28000 is 2.5 and replaces the 5.0 set through the float call, so both forms must reach the
  // same tracked field.
  Es1Entry::_glPointSizex(0x28000);
  Es1Entry::_glMultiTexCoord4x(GL_TEXTURE1, 0x8000, 0x4000, 0x10000, 0x20000);
  // Replaces the earlier 0.5 with GL_TRUE by 0.75 with GL_FALSE.
  Es1Entry::_glSampleCoveragex(0xC000, GL_FALSE);
  egl::Context* context = egl::GetTracker().getCurrentContext();
  const bool fixedPoint = context && context->extensions.OES_fixed_point;
  // Tells the test which values to expect: with the extension the polygon offset becomes 3 and 0.5
  // and the line width 2, without it they stay 1.5, 2.5 and 3.
  printf("app fixed-point %d\n", fixedPoint ? 1 : 0);
  if (fixedPoint) {
    ext::PolygonOffsetxOES(0x30000, 0x8000);
    ext::LineWidthxOES(0x20000);
  }

  // Vector setters: light 1 with its position transformed by the modelview of the moment.
  Es1Entry::_glMatrixMode(GL_MODELVIEW);
  // Has to come before the light and the clip planes, which are transformed by the modelview when
  // they are set. Starting from identity, the light position (0, 0, 1, 1) becomes (1, 2, 4, 1);
  // the spot direction is unaffected by a translation.
  Es1Entry::_glTranslatef(1.0f, 2.0f, 3.0f);
  const GLfloat diffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const GLfloat direction[3] = {0.0f, -1.0f, 0.0f};
  Es1Entry::_glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  Es1Entry::_glLightfv(GL_LIGHT1, GL_POSITION, position);
  Es1Entry::_glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
  Es1Entry::_glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 30.0f);
  Es1Entry::_glLightx(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0x8000);
  Es1Entry::_glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 120.0f);  // refused: past 90
  Es1Entry::_glLightfv(GL_LIGHT0 + 8, GL_DIFFUSE, diffuse);  // refused
  printError("light");
  const GLfixed specular[4] = {0x4000, 0x8000, 0xC000, 0x10000};
  Es1Entry::_glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  const GLfloat ambientAndDiffuse[4] = {0.3f, 0.6f, 0.9f, 1.0f};
  // One call sets two material slots; both are then overwritten by the colour-material step below.
  Es1Entry::_glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambientAndDiffuse);
  Es1Entry::_glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16.0f);
  Es1Entry::_glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 200.0f);  // refused: past 128
  // While colour material is on, the ambient and diffuse material follow the current colour, and
  // keep the last one when it goes off.
  Es1Entry::_glEnable(GL_COLOR_MATERIAL);
  Es1Entry::_glColor4f(0.625f, 0.5f, 0.375f, 1.0f);
  // Turned off before the last glColor4ub, so the material must stay at (0.625, 0.5, 0.375, 1)
  // while the current colour moves on.
  Es1Entry::_glDisable(GL_COLOR_MATERIAL);
  const GLfloat fogColour[4] = {0.5f, 0.5f, 0.25f, 1.0f};
  Es1Entry::_glFogfv(GL_FOG_COLOR, fogColour);
  const GLfixed modelAmbient[4] = {0x2000, 0x4000, 0x6000, 0x10000};
  Es1Entry::_glLightModelxv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
  // A plane is transformed by the inverse of the modelview: under the translation by (1, 2, 3)
  // this one becomes (1, 0, 0, -0.5), and the fixed-point plane (0, 1, 0, -0.5) below becomes (0,
  // 1, 0, -2.5).
  const GLfloat plane[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  Es1Entry::_glClipPlanef(GL_CLIP_PLANE0, plane);
  const GLfixed planex[4] = {0, 0x10000, 0, -0x8000};
  Es1Entry::_glClipPlanex(GL_CLIP_PLANE2, planex);
  Es1Entry::_glClipPlanef(GL_CLIP_PLANE0 + 7, plane);  // past the tracker's six
  const GLfloat attenuation[3] = {1.0f, 0.5f, 0.25f};
  Es1Entry::_glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
  Es1Entry::_glPointParameterf(GL_POINT_SIZE_MIN, 2.0f);
  Es1Entry::_glPointParameterx(GL_POINT_SIZE_MAX, 0x100000);
  Es1Entry::_glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, -1.0f);  // refused
  printError("vector");

  // Matrices: the modelview pushed and transformed, a projection, a texture matrix on unit 1. The
  // tracker works the loads out itself (a negative zero kept; fixed point a float holds exactly)
  // and reads the others back, fixed point past a float's bits included.
  Es1Entry::_glPushMatrix();
  // Works on the pushed copy, so the plain translation stays beneath. The scale that follows is
  // (2, 1, 0.5).
  Es1Entry::_glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
  Es1Entry::_glScalex(0x20000, 0x10000, 0x8000);
  // Brings the modelview stack to depth 3. The load below replaces this top matrix only, leaving
  // the rotated and scaled one to reappear after the final pop.
  Es1Entry::_glPushMatrix();
  Es1Entry::_glTranslatef(0.5f, 0.25f, 0.001f);
  const GLfloat loaded[16] = {1.5f, -0.0f, 0.0f, 0.0f, 0.25f, 2.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, 1.0f, 0.0f, 3.0f, -4.0f, 0.1f, 1.0f};
  Es1Entry::_glLoadMatrixf(loaded);
  Es1Entry::_glMatrixMode(GL_PROJECTION);
  Es1Entry::_glLoadIdentity();
  Es1Entry::_glFrustumf(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10.0f);
  Es1Entry::_glPopMatrix();  // refused: underflow
  // The accepted push leaves the projection at depth 2, where it stays for both checkpoints.
  Es1Entry::_glPushMatrix();
  Es1Entry::_glPushMatrix();  // refused: Mesa's projection stack holds two
  printError("matrix");
  Es1Entry::_glOrthox(-0x10000, 0x10000, -0x10000, 0x10000, 0x10000, 0xA0000);
  Es1Entry::_glLoadIdentity();
  // 0x7FFFFF takes 23 bits and -0x3 two, so a float holds each exactly after division by 65536.
  // The diagonal reads 1, -0.5, 1.5, 1.
  const GLfixed loadedx[16] = {0x10000, 0, 0, 0, 0, -0x8000, 0, 0, 0, 0, 0x18000, 0, 0x7FFFFF, -0x3, 0, 0x10000};
  Es1Entry::_glLoadMatrixx(loadedx);
  // GL_TEXTURE matrix calls act on the active unit, so unit 1 must be selected before the push and
  // the load.
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  Es1Entry::_glMatrixMode(GL_TEXTURE);
  Es1Entry::_glPushMatrix();
  // A float has 24 significant bits, but 0x1000001 needs 25 and 0x7FFFFFFF needs 31, so these
  // elements depend on how the driver rounds.
  const GLfixed wide[16] = {0x7FFFFFFF, 0, 0, 0, 0, 0x1000001, 0, 0, 0, 0, -0x7FFFFFFF, 0, 0, 0, 0, 0x10000};
  Es1Entry::_glLoadMatrixx(wide);
  Es1Entry::_glTranslatex(0x8000, 0, 0);
  const GLfloat scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Es1Entry::_glMultMatrixf(scale);
  // Enabled on unit 1 only, which makes the two per-unit values of the "capabilities" row differ.
  Es1Entry::_glEnable(GL_TEXTURE_2D);
  Es1Entry::_glMatrixMode(GL_MODELVIEW);

  // Client state: colour, normal and vertex arrays, texture coordinates on client unit 1.
  GLuint buffers[2] = {0, 0};
  Es1Entry::_glGenBuffers(2, buffers);
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glEnableClientState(GL_NORMAL_ARRAY);
  Es1Entry::_glEnableClientState(GL_COLOR_ARRAY);
  Es1Entry::_glDisableClientState(GL_NORMAL_ARRAY);
  // Client unit 1 stays selected to the end while the server unit returns to 0, so the rows show
  // whether the tracker keeps the two selections apart.
  Es1Entry::_glClientActiveTexture(GL_TEXTURE1);
  Es1Entry::_glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  Es1Entry::_glEnableClientState(0x1234);  // refused
  printError("client-state");

  // Texture environments: combine on unit 0, decal with a fixed-point scale and point-sprite
  // replacement on unit 1.
  Es1Entry::_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  const GLfixed rgbScale = 0x20000;
  Es1Entry::_glTexEnvxv(GL_TEXTURE_ENV, GL_RGB_SCALE, &rgbScale);
  // GL_TRUE is passed as plain 1, not as 0x10000: like an enum, this flag is not scaled in the
  // fixed-point call.
  Es1Entry::_glTexEnvx(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
  Es1Entry::_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 0x1234);  // refused
  printError("environment");
  // Unit 1 has been active since the texture matrix calls; from here on the environment calls
  // reach unit 0.
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  Es1Entry::_glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_COMBINE));
  Es1Entry::_glTexEnvx(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD);
  Es1Entry::_glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
  Es1Entry::_glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const GLfloat envColour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  Es1Entry::_glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  Es1Entry::_glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4.0f);
  // Bytes are scaled by 255, so 128 becomes about 0.50196 in the "colour-normal-coords" row.
  Es1Entry::_glColor4ub(255, 128, 0, 255);
  printStateRows("set");

  // What the snapshot does through the same recorders reaches neither the driver nor the tracker.
  asSnapshot([&] {
    // Each call here would alter a printed row if it got through: the pop, for one, would take the
    // modelview depth from 3 to 2, and GL_CULL_FACE is enabled nowhere else in the scenario.
    Es1Entry::_glAlphaFunc(GL_NEVER, 1.0f);
    Es1Entry::_glFogx(GL_FOG_END, 0x10000);
    Es1Entry::_glLightfv(GL_LIGHT1, GL_DIFFUSE, envColour);
    Es1Entry::_glLoadIdentity();
    Es1Entry::_glPopMatrix();
    Es1Entry::_glDisableClientState(GL_VERTEX_ARRAY);
    Es1Entry::_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    Es1Entry::_glEnable(GL_CULL_FACE);
  });
  // Popping restores what the tracker kept beneath.
  Es1Entry::_glMatrixMode(GL_TEXTURE);
  Es1Entry::_glActiveTexture(GL_TEXTURE1);
  // Needs both the texture mode and unit 1 selected. It removes the wide matrix, and the depth of
  // unit 1's stack goes from 2 back to 1.
  Es1Entry::_glPopMatrix();
  Es1Entry::_glMatrixMode(GL_MODELVIEW);
  // The depth goes from 3 to 2, and the top is again the translated, rotated and scaled matrix.
  Es1Entry::_glPopMatrix();
  // Returns to the unit that was active at the first checkpoint. Apart from the modelview and
  // texture matrix rows, "popped" should then repeat "set", and any other difference comes from
  // the snapshot calls.
  Es1Entry::_glActiveTexture(GL_TEXTURE0);
  printStateRows("popped");
}
