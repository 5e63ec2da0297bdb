// The shadow update of every state, framebuffer, renderbuffer, vertex-attribute, shader, program
// and uniform recorder and of the OpenGL ES 3.0 vertex-array, transform feedback, binding, uniform
// block and query recorders, one table row each: the recorder is called in-process while the
// render state is being tracked (before the recorded frames), against the stand-in OpenGL ES 2+
// driver that accepts every call (a few of its entries replaced where a row needs an answer), with
// a tracker of its own standing in for the current context's. Then what a draw captures of the
// bound vertex array, and the call id every recorder of those families writes, against the rows of
// the call-information table.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TraceReader.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace {

// The configuration is read once per process from a temporary directory: shadow state tracked
// from the first call, the stand-in drivers as hosts.
moxtest::TempDir& configDir() {
  // A function-local static, so the directory is created on first use and shared by the whole
  // process. configureOnce() writes the configuration file into it, and CRecording later reads the
  // trace file u.moxtrace back from the same place, so both must go through this function and not
  // make a directory of their own.
  static moxtest::TempDir s_dir;
  return s_dir;
}

void configureOnce() {
  // Set before the work is done, not after it, so a run that fails half way is not tried again by
  // the next test. SetUp() and configuredHost() can both call this function for the same test, and
  // the second call returns here.
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  moxtest::TempDir& s_dir = configDir();
  // The first operand is made a std::string so that the rest of the chain concatenates: raw string
  // pieces and the driver path macros alternate. StartFrame 1 is what puts calls made before any
  // frame in the tracking phase; CRecording lowers the value to 0 when a test wants records
  // instead. OutputFilename is the name that recordsOf() opens.
  s_dir.write("moxtraceconfig.json",
              std::string(R"({"*": {"Tracing": {"StartFrame": 1, "OutputFilename": "u.moxtrace"},)") +
                  R"("Host": {"EglLibraryPath": ")" + MOXFAKE_EGL + R"(", "Es2LibraryPath": ")" + MOXFAKE_GLES2_NO_RESET_STATUS +
                  R"("}}})");
  char old[PATH_MAX];
  // An empty string marks the old directory as unknown. The test on old[0] further down then skips
  // the way back instead of passing a meaningless path to chdir().
  if (!getcwd(old, sizeof old)) old[0] = '\0';
  if (chdir(s_dir.path().c_str()) != 0) return;
  // Called for its side effect: this call builds the configuration while the working directory is
  // the one that holds the file just written. The returned mode is not needed.
  CTraceConfig::getMode();
  if (old[0] && chdir(old) != 0) {
    // Nothing depends on the working directory once the configuration is built.
  }
}

// Base fixture: a tracker of its own for each test, hooked into the recorders for the length of
// the test. googletest builds a new fixture object per test, so bindings and objects tracked by
// one test do not reach the next, whereas the configuration data and the replaced host entries are
// process-wide and have to be put back by hand.
class Es2RecorderUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    configureOnce();
    // The flag lives in the process-wide configuration, and several tests here clear it. Setting
    // it again at the start means that a test does not depend on which one ran before it.
    CTraceConfig::getData()->m_recordData = true;
    // The tracker is prepared completely before it is handed to the recorders: API version first,
    // then the resources, then the hook. Tests dereference m_state.sharedResources directly,
    // without a null check, so they rely on this preparation having been done.
    m_state.setAPI(3);
    m_state.initResources();
    GlFrame::setTestEs2State(&m_state);
  }
  void TearDown() override {
    // Unhooked here because m_state is a member of the fixture and is destroyed after TearDown()
    // returns. Left in place, the pointer would refer to a dead object when the next recorder
    // runs, possibly in a test that uses another fixture.
    GlFrame::setTestEs2State(nullptr);
    CTraceConfig::getData()->m_recordData = true;
  }
  CEs2ContextState m_state;
};

// One table row. The test runs call, turns the tracker into text with seen, and compares that with
// expected. Going through text lets fields of different types share one table, and a mismatch
// prints readable numbers; what is appended to the failure message to tell which row it was.
struct SRow {
  const char* what;
  // A std::function, so that lambdas with and without captures fit the same table. Rows that
  // capture by reference use local arrays of the test, which therefore have to be declared before
  // the table and live as long as it does.
  std::function<void()> call;
  std::function<std::string(CEs2ContextState&)> seen;  // what the tracker shows afterwards
  std::string expected;
};

// Joins numbers with single spaces. The parameter is a list of double, and brace initialisation
// forbids narrowing, which is why callers wrap integer variables in double() while constants such
// as GL_TEXTURE3 and float fields go in as they are. The %g format keeps six significant digits:
// 0.125 and 35633 come out exactly, but 1234567 would become 1.23457e+06, so larger values are not
// told apart reliably.
std::string join(std::initializer_list<double> values) {
  std::string out;
  char text[32];
  for (double v : values) {
    // The separator depends on whether something has been written yet, so the text has no leading
    // or trailing space: {0.25, 0.75} gives "0.25 0.75". An empty list gives an empty string.
    snprintf(text, sizeof text, "%s%g", out.empty() ? "" : " ", v);
    out += text;
  }
  return out;
}

// The order is name, level, textureTarget, type, layer, and the expected strings rely on it. Level
// 2 of texture 9 attached through the negative Y face reads "9 2 34072 5890 0"; a plain 2D texture
// has 0 in the third place, and an attachment point that was never used reads "0 0 0 0 0".
std::string attachment(const FBOAttachmentDefinition& a) {
  return join({double(a.name), double(a.level), double(a.textureTarget), double(a.type), double(a.layer)});
}

// Reads the attribute through the vertex array that is bound at the moment of the check, not
// through a fixed one. The output starts with component count and value type, followed by the
// values.
std::string currentValue(CEs2ContextState& s, GLuint index) {
  const VertexAttributeArray::ValueInfo& v = s.vertexArrays[s.currentVertexArray].attributes[index].currentValue;
  std::string out = join({double(v.componentCount), double(v.valueType)});
  // Walks m_count entries and not a fixed four, so the length of the text is part of the check.
  // After glVertexAttrib1f(1, 0.5f) the result is "1 5126 0.5", and a recorder that padded the
  // value to four components would fail the comparison.
  for (uint32_t i = 0; i < v.floatValues.m_count; ++i) out += " " + join({v.floatValues[i]});
  return out;
}

// Most rows give a recorder arguments that differ from one another, so that two swapped fields
// would show up in the text. Rows that name no valid face or attachment point repeat the state
// left by earlier rows, which proves that nothing was written.
TEST_F(Es2RecorderUpdates, EachRecorderUpdatesItsShadow) {
  // Shared by the four vector rows of glVertexAttrib. The same four numbers are offered each time
  // and the recorder has to take as many as its name says: "5" for 1fv, "5 6" for 2fv, up to "5 6
  // 7 8" for 4fv.
  const GLfloat v4[4] = {5, 6, 7, 8};
  const GLuint renderbuffer = 6;
  // Chains to keep in mind when inserting a row: framebuffer 4 and renderbuffer 6 are bound near
  // the top, filled by the attachment and storage rows, and removed by the delete rows. The
  // glVertexAttribPointer row passes stride 0 and expects 12, that is 3 components of 4 bytes
  // each, so the tracker holds the resolved stride and not the argument.
  const SRow rows[] = {
      {"glActiveTexture", [] { Es2::_glActiveTexture(GL_TEXTURE3); },
       [](CEs2ContextState& s) { return join({double(s.activeTexture)}); }, join({GL_TEXTURE3})},
      {"glBindBuffer", [] { Es2::_glBindBuffer(GL_ARRAY_BUFFER, 7); },
       [](CEs2ContextState& s) { return join({double(s.getBoundBuffer(GL_ARRAY_BUFFER))}); }, "7"},
      {"glBindFramebuffer", [] { Es2::_glBindFramebuffer(GL_READ_FRAMEBUFFER, 4); },
       [](CEs2ContextState& s) {
         // Binding for reading leaves the draw binding at 0, and the first bind of a name also
         // creates its record: draw 0, read 4, one record for 4. The count is taken with count()
         // because operator[] would create the record it is meant to prove.
         return join({double(s.drawFramebuffer), double(s.readFramebuffer), double(s.framebuffers.count(4))});
       },
       "0 4 1"},
      {"glBindRenderbuffer", [] { Es2::_glBindRenderbuffer(GL_RENDERBUFFER, 6); },
       [](CEs2ContextState& s) { return join({double(s.boundRenderbuffer), double(s.renderbuffers.count(6))}); },
       "6 1"},
      {"glBindTexture", [] { Es2::_glBindTexture(GL_TEXTURE_CUBE_MAP, 9); },
       [](CEs2ContextState& s) { return join({double(s.getBoundTexture(GL_TEXTURE_CUBE_MAP))}); }, "9"},
      {"glBlendColor", [] { Es2::_glBlendColor(0.5f, 0.25f, 0.125f, 1.0f); },
       [](CEs2ContextState& s) { return join({s.blendColour[0], s.blendColour[1], s.blendColour[2], s.blendColour[3]}); },
       "0.5 0.25 0.125 1"},
      {"glBlendEquation", [] { Es2::_glBlendEquation(GL_FUNC_SUBTRACT); },
       [](CEs2ContextState& s) { return join({double(s.blendEquationRgb), double(s.blendEquationSeparate)}); },
       join({GL_FUNC_SUBTRACT, 0})},
      {"glBlendEquationSeparate", [] { Es2::_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX); },
       [](CEs2ContextState& s) {
         // The third value is the flag that distinguishes the two entry points. The row before,
         // glBlendEquation, expects it to be 0; here it has to become 1, and the RGB equation has
         // to change from subtract to reverse subtract.
         return join({double(s.blendEquationRgb), double(s.blendEquationAlpha), double(s.blendEquationSeparate)});
       },
       join({GL_FUNC_REVERSE_SUBTRACT, GL_MAX, 1})},
      {"glBlendFuncSeparate", [] { Es2::_glBlendFuncSeparate(GL_SRC_COLOR, GL_DST_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA); },
       [](CEs2ContextState& s) {
         // Listed in the order of the call's parameters, source and destination for RGB and then
         // for alpha. The four arguments are four different factors, so a mix-up of any two fields
         // changes the text.
         return join({double(s.blendSrcRgb), double(s.blendDstRgb), double(s.blendSrcAlpha), double(s.blendDstAlpha)});
       },
       join({GL_SRC_COLOR, GL_DST_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA})},
      {"glClearDepthf", [] { Es2::_glClearDepthf(0.5f); }, [](CEs2ContextState& s) { return join({s.clearDepth}); },
       "0.5"},
      {"glClearStencil", [] { Es2::_glClearStencil(3); },
       [](CEs2ContextState& s) { return join({double(s.clearStencil)}); }, "3"},
      {"glCullFace", [] { Es2::_glCullFace(GL_FRONT); }, [](CEs2ContextState& s) { return join({double(s.cullFace)}); },
       join({GL_FRONT})},
      {"glDepthFunc", [] { Es2::_glDepthFunc(GL_GREATER); },
       [](CEs2ContextState& s) { return join({double(s.depthFunction)}); }, join({GL_GREATER})},
      {"glDepthMask", [] { Es2::_glDepthMask(GL_FALSE); },
       [](CEs2ContextState& s) { return join({double(s.depthMask)}); }, "0"},
      {"glDepthRangef", [] { Es2::_glDepthRangef(0.25f, 0.75f); },
       [](CEs2ContextState& s) { return join({s.depthRangeNear, s.depthRangeFar}); }, "0.25 0.75"},
      {"glEnable", [] { Es2::_glEnable(GL_CULL_FACE); },
       [](CEs2ContextState& s) { return join({double(s.capabilities[GL_CULL_FACE])}); }, "1"},
      {"glDisable", [] { Es2::_glDisable(GL_CULL_FACE); },
       [](CEs2ContextState& s) { return join({double(s.capabilities[GL_CULL_FACE])}); }, "0"},
      {"glFrontFace", [] { Es2::_glFrontFace(GL_CW); }, [](CEs2ContextState& s) { return join({double(s.frontFace)}); },
       join({GL_CW})},
      {"glHint", [] { Es2::_glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST); },
       [](CEs2ContextState& s) { return join({double(s.hints[0].target), double(s.hints[0].mode)}); },
       join({GL_GENERATE_MIPMAP_HINT, GL_NICEST})},
      {"glPixelStorei", [] { Es2::_glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
       [](CEs2ContextState& s) { return join({double(s.getUnpackAlignment())}); }, "1"},
      {"glPolygonOffset", [] { Es2::_glPolygonOffset(2.0f, 4.0f); },
       [](CEs2ContextState& s) { return join({s.polygonOffsetFactor, s.polygonOffsetUnits}); }, "2 4"},
      {"glSampleCoverage", [] { Es2::_glSampleCoverage(0.5f, GL_TRUE); },
       [](CEs2ContextState& s) { return join({s.sampleCoverageValue, double(s.sampleCoverageInvert)}); }, "0.5 1"},
      {"glScissor", [] { Es2::_glScissor(1, 2, 3, 4); },
       [](CEs2ContextState& s) { return join({double(s.scissorBox[0]), double(s.scissorBox[1]), double(s.scissorBox[2]), double(s.scissorBox[3])}); },
       "1 2 3 4"},
      {"glViewport", [] { Es2::_glViewport(5, 6, 7, 8); },
       [](CEs2ContextState& s) { return join({double(s.viewport[0]), double(s.viewport[1]), double(s.viewport[2]), double(s.viewport[3])}); },
       "5 6 7 8"},
      {"glStencilFunc", [] { Es2::_glStencilFunc(GL_EQUAL, 2, 0xF); },
       [](CEs2ContextState& s) {
         // One call without a face has to reach both sides, hence the same three numbers twice;
         // the mask 0xF prints as 15. The next row passes 0x1234 as the face and expects GL_EQUAL
         // to survive on both sides.
         return join({double(s.stencilFuncFront), double(s.stencilRefFront), double(s.stencilValueMaskFront),
                      double(s.stencilFuncBack), double(s.stencilRefBack), double(s.stencilValueMaskBack)});
       },
       join({GL_EQUAL, 2, 15, GL_EQUAL, 2, 15})},
      {"glStencilFuncSeparate (no face)", [] { Es2::_glStencilFuncSeparate(0x1234, GL_NEVER, 9, 9); },
       [](CEs2ContextState& s) { return join({double(s.stencilFuncFront), double(s.stencilFuncBack)}); },
       join({GL_EQUAL, GL_EQUAL})},
      {"glStencilMask", [] { Es2::_glStencilMask(0x3); },
       [](CEs2ContextState& s) { return join({double(s.stencilWriteMaskFront), double(s.stencilWriteMaskBack)}); },
       "3 3"},
      {"glStencilMaskSeparate", [] { Es2::_glStencilMaskSeparate(GL_BACK, 0x5); },
       [](CEs2ContextState& s) { return join({double(s.stencilWriteMaskFront), double(s.stencilWriteMaskBack)}); },
       "3 5"},
      {"glStencilOp", [] { Es2::_glStencilOp(GL_ZERO, GL_INCR, GL_DECR); },
       [](CEs2ContextState& s) {
         // Three different operations are used so that fail, depth-fail and depth-pass cannot be
         // confused, and both faces must receive them. The separate call that follows changes the
         // front and uses the back values left here.
         return join({double(s.stencilFailFront), double(s.stencilDepthFailFront), double(s.stencilDepthPassFront),
                      double(s.stencilFailBack), double(s.stencilDepthFailBack), double(s.stencilDepthPassBack)});
       },
       join({GL_ZERO, GL_INCR, GL_DECR, GL_ZERO, GL_INCR, GL_DECR})},
      {"glStencilOpSeparate", [] { Es2::_glStencilOpSeparate(GL_FRONT, GL_INVERT, GL_REPLACE, GL_KEEP); },
       [](CEs2ContextState& s) {
         // Three front values and one back value: the front takes the new operations, while the
         // back fail operation is still GL_ZERO from the glStencilOp row. That last number is what
         // shows that GL_FRONT did not spill over to the other side.
         return join({double(s.stencilFailFront), double(s.stencilDepthFailFront), double(s.stencilDepthPassFront),
                      double(s.stencilFailBack)});
       },
       join({GL_INVERT, GL_REPLACE, GL_KEEP, GL_ZERO})},
      {"glVertexAttribPointer", [] { Es2::_glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr); },
       [](CEs2ContextState& s) { return join({double(s.getVertexAttribVertexBuffer(2).stride)}); }, "12"},
      // Framebuffer 4 is bound for reading; attachments go to the read framebuffer there.
      {"glFramebufferTexture2D (cube face)",
       [] { Es2::_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 9, 2); },
       [](CEs2ContextState& s) {
         // Attaching to colour point 1 of a framebuffer with no colour attachments makes the count
         // 2, not 1, because the array is indexed by attachment point. Slot 0 is then a record of
         // zeros, and slot 1 holds texture 9, level 2 and the cube face.
         return join({double(s.framebuffers[4].colourAttachmentCount)}) + " " +
                attachment(s.framebuffers[4].colourAttachments[0]) + " " +
                attachment(s.framebuffers[4].colourAttachments[1]);
       },
       "2 0 0 0 0 0 " + join({9, 2, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE, 0})},
      // A 2D texture replaces the face: the whole attachment point is rewritten.
      {"glFramebufferTexture2D (2D over a face)",
       [] { Es2::_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 3, 0); },
       [](CEs2ContextState& s) { return attachment(s.framebuffers[4].colourAttachments[1]); },
       join({3, 0, 0, GL_TEXTURE, 0})},
      {"glFramebufferRenderbuffer",
       [] { Es2::_glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 6); },
       [](CEs2ContextState& s) { return attachment(s.framebuffers[4].stencilAttachment); },
       join({6, 0, 0, GL_RENDERBUFFER, 0})},
      // A layer attachment grows the colour array with zero records and keeps the target field.
      {"glFramebufferTextureLayer (colour 3)",
       [] { Es3::_glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, 8, 2, 7); },
       [](CEs2ContextState& s) {
         // The count was 2 after the cube face row. Attaching at colour point 3 takes it to 4:
         // slot 2 is filled with zeros as a gap and slot 3 receives texture 8, level 2, layer 7,
         // with 0 as texture target.
         const FBODefinition& f = s.framebuffers[4];
         return join({double(f.colourAttachmentCount)}) + " " + attachment(f.colourAttachments[2]) + " " +
                attachment(f.colourAttachments[3]);
       },
       "4 0 0 0 0 0 " + join({8, 2, 0, GL_TEXTURE, 7})},
      {"glFramebufferTextureLayer (depth-stencil)",
       [] { Es3::_glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, 8, 1, 4); },
       [](CEs2ContextState& s) { return attachment(s.framebuffers[4].depthStencilAttachment); },
       join({8, 1, 0, GL_TEXTURE, 4})},
      {"glFramebufferTexture2D (no attachment point)",
       [] { Es2::_glFramebufferTexture2D(GL_FRAMEBUFFER, 0x1234, GL_TEXTURE_2D, 3, 0); },
       [](CEs2ContextState& s) {
         // GL_FRAMEBUFFER addresses framebuffer 0 here, since the earlier bind was for reading.
         // With 0x1234 as the attachment point, nothing may be written: one colour count and three
         // attachments of five numbers make the 16 zeros expected.
         const FBODefinition& f = s.framebuffers[0];
         return join({double(f.colourAttachmentCount)}) + " " + attachment(f.depthAttachment) + " " +
                attachment(f.stencilAttachment) + " " + attachment(f.depthStencilAttachment);
       },
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"glRenderbufferStorage", [] { Es2::_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 64, 32); },
       [](CEs2ContextState& s) {
         // Storage goes to the renderbuffer bound at the time, which is still 6 from the bind row.
         // The call itself names just the target, so removing or moving that bind would send these
         // values elsewhere.
         const RBODefinition& r = s.renderbuffers[6];
         return join({double(r.width), double(r.height), double(r.internalFormat)});
       },
       join({64, 32, GL_RGBA4})},
      {"glRenderbufferStorageMultisample",
       [] { Es3::_glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 64, 32); },
       [](CEs2ContextState& s) {
         // The same object gets new storage: the format changes from GL_RGBA4 to GL_RGBA8 and the
         // sample count becomes 4. Width and height are the same as before, so the last two
         // numbers carry the check.
         const RBODefinition& r = s.renderbuffers[6];
         return join({double(r.width), double(r.height), double(r.internalFormat), double(r.samples)});
       },
       join({64, 32, GL_RGBA8, 4})},
      {"glDeleteRenderbuffers", [&] { Es2::_glDeleteRenderbuffers(1, &renderbuffer); },
       [](CEs2ContextState& s) { return join({double(s.boundRenderbuffer), double(s.renderbuffers.count(6))}); },
       "0 0"},
      {"glDeleteFramebuffers", [] {
         // Name 77 was never bound or generated, so a delete list with an unknown name must be
         // tolerated. Name 4 is the current read framebuffer: deleting it has to remove the record
         // and also reset the binding to 0.
         const GLuint names[2] = {4, 77};
         Es2::_glDeleteFramebuffers(2, names);
       },
       [](CEs2ContextState& s) { return join({double(s.readFramebuffer), double(s.framebuffers.count(4))}); }, "0 0"},
      {"glEnableVertexAttribArray", [] { Es2::_glEnableVertexAttribArray(4); },
       [](CEs2ContextState& s) { return join({double(s.vertexArrays[0].attributes[4].enabled)}); }, "1"},
      {"glDisableVertexAttribArray", [] { Es2::_glDisableVertexAttribArray(4); },
       [](CEs2ContextState& s) { return join({double(s.vertexArrays[0].attributes[4].enabled)}); }, "0"},
      {"glVertexAttrib1f", [] { Es2::_glVertexAttrib1f(1, 0.5f); },
       [](CEs2ContextState& s) { return currentValue(s, 1); }, join({1, GL_FLOAT, 0.5})},
      {"glVertexAttrib2f", [] { Es2::_glVertexAttrib2f(1, 1, 2); },
       [](CEs2ContextState& s) { return currentValue(s, 1); }, join({2, GL_FLOAT, 1, 2})},
      {"glVertexAttrib3f", [] { Es2::_glVertexAttrib3f(1, 1, 2, 3); },
       [](CEs2ContextState& s) { return currentValue(s, 1); }, join({3, GL_FLOAT, 1, 2, 3})},
      {"glVertexAttrib4f", [] { Es2::_glVertexAttrib4f(1, 1, 2, 3, 4); },
       [](CEs2ContextState& s) { return currentValue(s, 1); }, join({4, GL_FLOAT, 1, 2, 3, 4})},
      {"glVertexAttrib1fv", [&] { Es2::_glVertexAttrib1fv(3, v4); },
       [](CEs2ContextState& s) { return currentValue(s, 3); }, join({1, GL_FLOAT, 5})},
      {"glVertexAttrib2fv", [&] { Es2::_glVertexAttrib2fv(3, v4); },
       [](CEs2ContextState& s) { return currentValue(s, 3); }, join({2, GL_FLOAT, 5, 6})},
      {"glVertexAttrib3fv", [&] { Es2::_glVertexAttrib3fv(3, v4); },
       [](CEs2ContextState& s) { return currentValue(s, 3); }, join({3, GL_FLOAT, 5, 6, 7})},
      {"glVertexAttrib4fv", [&] { Es2::_glVertexAttrib4fv(3, v4); },
       [](CEs2ContextState& s) { return currentValue(s, 3); }, join({4, GL_FLOAT, 5, 6, 7, 8})},
  };
  // The rows run in order on one tracker: later rows build on the bindings of earlier ones.
  for (const SRow& row : rows) {
    // Uses EXPECT and not ASSERT below, so one wrong row does not hide the others. As rows depend
    // on earlier ones, a first failure can cause further ones, and the topmost message is the one
    // to look at first.
    row.call();
    EXPECT_EQ(row.expected, row.seen(m_state)) << row.what;
  }
}

// Checks that the tracker takes names from the array after the driver has been called, and not
// from a counter of its own. The numbers are arbitrary but differ from array positions, so a
// record made under an index would be noticed.
TEST_F(Es2RecorderUpdates, GenerateCallsCreateRecordsOfTheReturnedNames) {
  // The stand-in driver returns no names: the array keeps what the test put in it.
  GLuint framebuffers[2] = {11, 12};
  Es2::_glGenFramebuffers(2, framebuffers);
  // Compares the name field and not the presence of the record, because operator[] creates a
  // missing record and a presence check after it would succeed whatever the recorder did.
  EXPECT_EQ(11u, m_state.framebuffers[11].name);
  EXPECT_EQ(12u, m_state.framebuffers[12].name);
  GLuint renderbuffers[1] = {13};
  Es2::_glGenRenderbuffers(1, renderbuffers);
  EXPECT_EQ(13u, m_state.renderbuffers[13].name);
  // A null array with a count changes nothing and does not crash.
  Es2::_glGenFramebuffers(3, nullptr);
  // Record 0 is subtracted because the default framebuffer may or may not have one in the table,
  // which is not the point of this test. What remains must be the two names 11 and 12; the null
  // call asked for three and may not have added to them.
  EXPECT_EQ(2u, m_state.framebuffers.size() - m_state.framebuffers.count(0));
}

// Splits the recorders in two groups by the RecordData flag. Buffer bindings and vertex attributes
// feed the capture of vertex data and are skipped when the flag is off, while the texture binding
// is kept regardless. Running the texture call in the same test also proves that tracking as such
// was active, so the zeros are not just the result of a tracker that is switched off.
TEST_F(Es2RecorderUpdates, DataCaptureBindingsNeedRecordData) {
  // SetUp() has just set the flag to true, so it must be cleared inside the test body. TearDown()
  // sets it again.
  CTraceConfig::getData()->m_recordData = false;
  Es2::_glBindBuffer(GL_ARRAY_BUFFER, 7);
  Es2::_glEnableVertexAttribArray(4);
  Es2::_glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  Es2::_glBindTexture(GL_TEXTURE_2D, 9);  // tracked with either flag
  EXPECT_EQ(0u, m_state.getBoundBuffer(GL_ARRAY_BUFFER));
  // Asks with count(), since reading attributes[4] would insert the entry. The stride check that
  // follows expects 0, where the same glVertexAttribPointer call gives 12 with the flag on.
  EXPECT_EQ(0u, m_state.vertexArrays[0].attributes.count(4));
  EXPECT_EQ(0, m_state.getVertexAttribVertexBuffer(2).stride);
  EXPECT_EQ(9u, m_state.getBoundTexture(GL_TEXTURE_2D));
}


// ---------------------------------------------------------------------------------------------
// Shaders, programs and uniforms

// Replaces one host-table entry for the life of the object.
template <class F>
class CSlot {
 public:
  // m_saved is initialised from the entry before the constructor body overwrites it. The parameter
  // type F is a function pointer, so a lambda passed here must have no captures; state that a
  // replacement needs has to be global or static.
  CSlot(F& slot, F with) : m_slot(slot), m_saved(slot) { slot = with; }
  // Puts back what was found at construction, which is not necessarily the original driver entry.
  // Two objects for the same entry must therefore end in reverse order of creation, as automatic
  // variables and members do; otherwise a replacement would be left in the table.
  ~CSlot() { m_slot = m_saved; }
  // A copy would restore the entry a second time, possibly after another replacement had been
  // installed, so copying is ruled out.
  CSlot(const CSlot&) = delete;
  CSlot& operator=(const CSlot&) = delete;

 private:
  // A reference into the host table and not a copy of the entry, since the destructor has to write
  // to the very place the recorders read. The table must outlive the object.
  F& m_slot;
  F m_saved;
};

// What the replaced entries answer.
GLuint g_nextName = 0;
// Global, like the name counter above, because the replacements are plain function pointers and
// cannot capture. The value outlasts a row and a test: the row that makes a compile fail sets
// GL_FALSE, and the next one sets GL_TRUE again. Names work the same way, so tests that need a
// fixed name assign g_nextName first; 11 then yields 11, 12 and so on.
GLint g_compileStatus = GL_TRUE;

// Gives name, type, compiled flag, delete-pending flag and attach count, followed by the source. A
// shader fresh from glCreateShader(GL_VERTEX_SHADER) reads "11 35633 0 0 0 " with a space at the
// end, because the separator is written even when the source is empty; the expected strings add
// that space.
std::string shaderText(CEs2ContextState& s, GLuint name) {
  auto& shaders = s.sharedResources->shaders;
  auto it = shaders.find(name);
  // Looks the name up with find() so that asking about a deleted shader does not bring it back.
  // The word "none" cannot be mistaken for a record, since a record starts with a number.
  if (it == shaders.end()) return "none";
  const ShaderDefinition& d = it->second;
  return join({double(d.name), double(d.type), double(d.compiled), double(d.deletePending), double(d.attachCount)}) +
         " " + d.source.c_str();
}

// Returns the text up to the n-th space, used to leave out the shader source where a row is about
// the flags. For "11 35633 0 0 0 src" and n = 3 the spaces are found at 2, 8 and 10, and the
// result is "11 35633 0". A text with fewer than n spaces, such as "none", comes back whole.
std::string firstWords(const std::string& text, size_t n) {
  size_t end = 0;
  // The first search starts at position 0, later ones one past the space just found; without the
  // added 1 the same space would be found again and again. The npos test stops the loop when the
  // text runs out, and substr(0, npos) then means the entire text.
  for (size_t i = 0; i < n && end != std::string::npos; ++i) end = text.find(' ', end + (i ? 1 : 0));
  return text.substr(0, end);
}

// Prints pairs of stage and shader name. The container runs in key order, so the fragment stage
// (35632) comes before the vertex stage (35633), even though the test attaches the vertex shader
// first. A detached stage stays in the list with shader 0.
std::string attachedText(CEs2ContextState& s, GLuint program) {
  std::string out;
  for (const auto& a : s.sharedResources->programs[program].attachedShaders)
    out += (out.empty() ? "" : " ") + join({double(a.first), double(a.second)});
  return out;
}

// Shows the link status and, for each stage, the shader and the source the program was linked
// with. The source comes from the program's own record and not from the shader table, so it can be
// checked independently of what happens to the shader object.
std::string linkedText(const ProgramDefinition& p) {
  std::string out = join({double(p.linked)});
  for (const auto& l : p.linkedShaders)
    out += " " + join({double(l.first), double(l.second.name)}) + " " + l.second.source.c_str();
  return out;
}

// For each entry: key, program, location, bound, queried, name. The two flags tell how the
// location became known: "3 21 3 1 0 position" came from glBindAttribLocation, "4 21 4 0 1 uv"
// from a query. An empty map gives an empty string.
std::string attributeText(const std::map<int32_t, ProgramAttribute>& attributes) {
  std::string out;
  for (const auto& a : attributes) {
    out += (out.empty() ? "" : " ") +
           join({double(a.first), double(a.second.program), double(a.second.location), double(a.second.bound),
                 double(a.second.queried)}) +
           " " + a.second.name.c_str();
  }
  return out;
}

// A program's uniform at a location: program, shape, count, transpose, values as numbers.
std::string uniformText(CEs2ContextState& s, GLint location, GLuint program) {
  const ProgramDefinition& p = s.sharedResources->programs[program];
  // Uniforms are reached in two steps: the location leads to an index, and the index to the
  // definition in p.uniforms. A location without an index entry is reported as "none", which
  // avoids reading p.uniforms with an index that does not exist.
  auto index = p.uniformIndexByLocation.find(location);
  if (index == p.uniformIndexByLocation.end()) return "none";
  const UniformDefinition& u = p.uniforms[index->second];
  std::string out = join({double(u.program), double(u.columns), double(u.rows), double(u.baseType), double(u.count),
                          double(u.transpose)}) +
                    " " + u.name.c_str();
  // The number of components is count times columns times rows, for example 1 * 4 * 4 = 16 for a
  // single 4x4 matrix and 2 * 2 * 1 = 4 for two uvec2. Without a value buffer, or with count 0, it
  // is 0; this is the state after glGetUniformLocation, where the text stops at the name, as in
  // "21 0 0 0 0 0 mvp".
  const size_t n = u.value.get() && u.count > 0 ? size_t(u.count) * u.columns * u.rows : 0;
  for (size_t i = 0; i < n; ++i) {
    // Every component takes 4 bytes, whether float, signed or unsigned. The bytes are copied out
    // with memcpy and looked at both ways, because casting the byte pointer to float or int would
    // break the aliasing rules.
    const unsigned char* p4 = u.value.get() + 4 * i;
    float f;
    int32_t k;
    memcpy(&f, p4, 4);
    memcpy(&k, p4, 4);
    // baseType decides which reading is printed. Unsigned values go through the signed one as
    // well, which gives the same number as long as they stay below 2^31, as those in the tests do.
    // If the uniform has no name, two spaces stand before the first value, as in "21 3 1 5124 1 0
    // -1 2 -3".
    out += " " + join({u.baseType == GL_FLOAT ? double(f) : double(k)});
  }
  return out;
}
// Shorthand for rows about the glUniform family, which writes to the program in use. Rows about
// glProgramUniform pass the program themselves, since there the target need not be the current
// one.
std::string uniformText(CEs2ContextState& s, GLint location) { return uniformText(s, location, s.getCurrentProgram()); }

// The host table, once the configuration names the stand-in driver.
GLESPPHost* configuredHost() {
  configureOnce();
  return PPHost();
}

// Adds answers to the driver for the calls whose results the shader and program recorders store:
// new names, the compile status and locations. The replacements are members, so they are in place
// before the test body and are taken back when the fixture object is destroyed.
class Es2ProgramUpdates : public Es2RecorderUpdates {
 protected:
  // Must stay the first member: members are initialised in order of declaration, and each slot
  // below reads an entry through h.
  GLESPPHost* h = configuredHost();
  CSlot<decltype(GLESPPHost::glCreateShader)> m_createShader{h->glCreateShader, [](GLenum) { return g_nextName++; }};
  CSlot<decltype(GLESPPHost::glCreateProgram)> m_createProgram{h->glCreateProgram, [] { return g_nextName++; }};
  // Answers the compile status alone. For other queries *v is left as the recorder initialised it,
  // so a recorder that asks for more must not count on an answer.
  CSlot<decltype(GLESPPHost::glGetShaderiv)> m_shaderiv{h->glGetShaderiv, [](GLuint, GLenum pname, GLint* v) {
                                                          if (pname == GL_COMPILE_STATUS) *v = g_compileStatus;
                                                        }};
  // Two fixed answers: 3 for "position", which agrees with the location the test binds for it, and
  // 4 for other names. A query for "uv" therefore creates a second entry and does not overwrite
  // the first.
  CSlot<decltype(GLESPPHost::glGetAttribLocation)> m_attribLocation{
      h->glGetAttribLocation, [](GLuint, const GLchar* name) { return strcmp(name, "position") == 0 ? 3 : 4; }};
  // Answers 5 for "mvp" and -1 for other names, which is what OpenGL returns for a uniform that is
  // not active. The test uses the second case to show that -1 does not create an entry.
  CSlot<decltype(GLESPPHost::glGetUniformLocation)> m_uniformLocation{
      h->glGetUniformLocation, [](GLuint, const GLchar* name) { return strcmp(name, "mvp") == 0 ? 5 : -1; }};
};

// Follows two shaders and two programs from creation to deletion. Shader 11 is attached to
// programs 21 and 22, shader 12 to 21 alone, and 21 is the current program while 22 is not; this
// covers the cases where shadow state is shared, counted or copied.
TEST_F(Es2ProgramUpdates, ShaderAndProgramRecordersKeepTheShareGroupShadow) {
  // Passed without a length array, so both parts are read up to their terminating zero and joined
  // with nothing between them. The space at the start of the second part is the one seen in the
  // expected source.
  const GLchar* const vsParts[] = {"attribute vec4 position;", " void main() {}"};
  const GLchar fsPieces[] = {'a', 'b', 'c', 'd'};  // counted, not terminated
  const GLchar* const fsParts[] = {fsPieces, "//x", fsPieces + 2};
  // Mixes both kinds of length: 2 takes "ab" from the unterminated array, -1 reads "//x" up to its
  // zero, and 2 takes "cd". The result is "ab//xcd". Reading the first or third part as a
  // terminated string would run past the end of fsPieces.
  const GLint fsLengths[] = {2, -1, 2};
  // Every element is different, so a changed order would be visible. The 4x3 matrix row uses the
  // first 12 elements and the 2x2 row the first 4. Both pass GL_TRUE for transpose and expect the
  // values in their given order with the flag set beside them, so the tracker does not rearrange
  // them.
  const GLfloat matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const GLuint uints[4] = {7, 8, 9, 10};
  // The rows tell one story and cannot be reordered. Shader 11 shows it best: its attach count
  // goes from 0 to 2, stays at 2 when the shader is deleted, drops to 1 with the first detach, and
  // the record disappears with the second. The uniform count of program 21 is 1 after the lookup
  // of "mvp", 0 after linking, and 3 after the setters for locations 6, 7 and 8.
  const SRow rows[] = {
      {"glCreateShader", [] { g_nextName = 11; EXPECT_EQ(11u, Es2::_glCreateShader(GL_VERTEX_SHADER, 0)); },
       [](CEs2ContextState& s) { return shaderText(s, 11); }, join({11, GL_VERTEX_SHADER, 0, 0, 0}) + " "},
      {"glCreateShader (second)", [] { Es2::_glCreateShader(GL_FRAGMENT_SHADER, 0); },
       [](CEs2ContextState& s) { return shaderText(s, 12); }, join({12, GL_FRAGMENT_SHADER, 0, 0, 0}) + " "},
      {"glShaderSource (no lengths)", [&] { Es2::_glShaderSource(11, 2, vsParts, nullptr); },
       [](CEs2ContextState& s) { return shaderText(s, 11); },
       join({11, GL_VERTEX_SHADER, 0, 0, 0}) + " attribute vec4 position; void main() {}"},
      {"glShaderSource (mixed lengths)", [&] { Es2::_glShaderSource(12, 3, fsParts, fsLengths); },
       [](CEs2ContextState& s) { return shaderText(s, 12); }, join({12, GL_FRAGMENT_SHADER, 0, 0, 0}) + " ab//xcd"},
      {"glCompileShader (fails)", [] { g_compileStatus = GL_FALSE; Es2::_glCompileShader(11); },
       [](CEs2ContextState& s) { return firstWords(shaderText(s, 11), 3); }, join({11, GL_VERTEX_SHADER, 0})},
      {"glCompileShader", [] { g_compileStatus = GL_TRUE; Es2::_glCompileShader(11); Es2::_glCompileShader(12); },
       [](CEs2ContextState& s) { return firstWords(shaderText(s, 11), 3) + "|" + firstWords(shaderText(s, 12), 3); },
       join({11, GL_VERTEX_SHADER, 1}) + "|" + join({12, GL_FRAGMENT_SHADER, 1})},
      {"glCreateProgram", [] { g_nextName = 21; Es2::_glCreateProgram(0); Es2::_glCreateProgram(0); },
       [](CEs2ContextState& s) {
         // Both programs are created in one row and take the names 21 and 22 from the counter.
         // Program 22 stays out of use throughout, which makes it the target for the
         // glProgramUniform rows.
         return join({double(s.sharedResources->programs[21].name), double(s.sharedResources->programs[22].name)});
       },
       "21 22"},
      {"glAttachShader", [] { Es2::_glAttachShader(21, 11); Es2::_glAttachShader(21, 12); Es2::_glAttachShader(22, 11); },
       [](CEs2ContextState& s) { return attachedText(s, 21) + "|" + attachedText(s, 22) + "|" + firstWords(shaderText(s, 11), 5); },
       join({GL_FRAGMENT_SHADER, 12, GL_VERTEX_SHADER, 11}) + "|" + join({GL_VERTEX_SHADER, 11}) + "|" +
           join({11, GL_VERTEX_SHADER, 1, 0, 2})},
      {"glBindAttribLocation", [] { Es2::_glBindAttribLocation(21, 3, "position"); },
       [](CEs2ContextState& s) { return attributeText(s.sharedResources->attributeBindings[21]); },
       join({3, 21, 3, 1, 0}) + " position"},
      {"glUseProgram", [] { Es2::_glUseProgram(21); },
       [](CEs2ContextState& s) { return join({double(s.currentProgram.name), double(s.currentProgram.linked)}); },
       "21 0"},
      {"glGetUniformLocation", [] { EXPECT_EQ(5, Es2::_glGetUniformLocation(21, "mvp", 0)); },
       [](CEs2ContextState& s) { return uniformText(s, 5); }, "21 0 0 0 0 0 mvp"},
      {"glGetUniformLocation (-1)", [] { EXPECT_EQ(-1, Es2::_glGetUniformLocation(21, "none", 0)); },
       [](CEs2ContextState& s) { return join({double(s.sharedResources->programs[21].uniforms.size())}); }, "1"},
      {"glUniformMatrix4fv", [&] { Es2::_glUniformMatrix4fv(5, 1, GL_FALSE, matrix); },
       [](CEs2ContextState& s) { return uniformText(s, 5); },
       "21 4 4 5126 1 0 mvp 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
      // Linking the current program: its copy takes the entry as it stood, with the new status.
      {"glLinkProgram (current)", [] { Es2::_glLinkProgram(21); },
       [](CEs2ContextState& s) {
         // Linking moves the pending binding of "position" into the program: the bindings are
         // empty afterwards and the attribute is listed as bound. It also empties the program's
         // uniform list, since locations may change with a link. The context's copy still has the
         // one uniform and no attributes from before, but already shows the new link status, hence
         // "0 0 1 1 0".
         const ProgramDefinition& p = s.sharedResources->programs[21];
         return linkedText(p) + "|" + attributeText(p.attributes) + "|" +
                join({double(s.sharedResources->attributeBindings[21].size()), double(p.uniforms.size()),
                      double(s.currentProgram.linked), double(s.currentProgram.uniforms.size()),
                      double(s.currentProgram.attributes.size())});
       },
       join({1, GL_FRAGMENT_SHADER, 12}) + " ab//xcd " + join({GL_VERTEX_SHADER, 11}) +
           " attribute vec4 position; void main() {}|" + join({3, 21, 3, 1, 0}) + " position|0 0 1 1 0"},
      {"glGetAttribLocation (bound)", [] { EXPECT_EQ(3, Es2::_glGetAttribLocation(21, "position", 0)); },
       [](CEs2ContextState& s) { return attributeText(s.sharedResources->programs[21].attributes); },
       join({3, 21, 3, 1, 0}) + " position"},
      {"glGetAttribLocation (queried)", [] { EXPECT_EQ(4, Es2::_glGetAttribLocation(21, "uv", 0)); },
       [](CEs2ContextState& s) { return attributeText(s.sharedResources->programs[21].attributes); },
       join({3, 21, 3, 1, 0}) + " position " + join({4, 21, 4, 0, 1}) + " uv"},
      // Uniform setters of both families write into the current program's entry, which names
      // its program also where the location was never asked for by name.
      {"glUniform3i", [] { Es2::_glUniform3i(6, -1, 2, -3); }, [](CEs2ContextState& s) { return uniformText(s, 6); },
       "21 3 1 5124 1 0  -1 2 -3"},
      {"glUniform2uiv", [&] { Es3::_glUniform2uiv(7, 2, uints); }, [](CEs2ContextState& s) { return uniformText(s, 7); },
       "21 2 1 5125 2 0  7 8 9 10"},
      {"glUniformMatrix4x3fv", [&] { Es3::_glUniformMatrix4x3fv(8, 1, GL_TRUE, matrix); },
       [](CEs2ContextState& s) { return uniformText(s, 8); }, "21 4 3 5126 1 1  1 2 3 4 5 6 7 8 9 10 11 12"},
      // Nothing to store: a null pointer, location -1.
      {"glUniform2uiv (null)", [] { Es3::_glUniform2uiv(7, 2, nullptr); },
       [](CEs2ContextState& s) { return uniformText(s, 7); }, "21 2 1 5125 2 0  7 8 9 10"},
      {"glUniform1f (-1)", [] { Es2::_glUniform1f(-1, 1.0f); },
       [](CEs2ContextState& s) { return join({double(s.sharedResources->programs[21].uniforms.size())}); }, "3"},
      // glProgramUniform* writes into the named program's entry, current or not; a program the
      // group does not know gets none.
      {"glProgramUniform2i", [] { Es31::_glProgramUniform2i(22, 9, 4, -5); },
       [](CEs2ContextState& s) { return uniformText(s, 9, 22); }, "22 2 1 5124 1 0  4 -5"},
      {"glProgramUniformMatrix2fv", [&] { Es31::_glProgramUniformMatrix2fv(22, 10, 1, GL_TRUE, matrix); },
       [](CEs2ContextState& s) { return uniformText(s, 10, 22); }, "22 2 2 5126 1 1  1 2 3 4"},
      {"glProgramUniform3uiv", [&] { Es31::_glProgramUniform3uiv(21, 11, 1, uints); },
       [](CEs2ContextState& s) { return uniformText(s, 11, 21); }, "21 3 1 5125 1 0  7 8 9"},
      {"glProgramUniform1f (unknown program)", [] { Es31::_glProgramUniform1f(99, 1, 2.0f); },
       [](CEs2ContextState& s) { return join({double(s.sharedResources->programs.count(99))}); }, "0"},
      // A shader deleted while attached to two programs lives until its second detach.
      {"glDeleteShader (attached)", [] { Es2::_glDeleteShader(11); },
       [](CEs2ContextState& s) { return firstWords(shaderText(s, 11), 5); }, join({11, GL_VERTEX_SHADER, 1, 1, 2})},
      {"glDetachShader (first)", [] { Es2::_glDetachShader(21, 11); },
       [](CEs2ContextState& s) { return firstWords(shaderText(s, 11), 5) + "|" + attachedText(s, 21); },
       join({11, GL_VERTEX_SHADER, 1, 1, 1}) + "|" + join({GL_FRAGMENT_SHADER, 12, GL_VERTEX_SHADER, 0})},
      {"glDetachShader (last)", [] { Es2::_glDetachShader(22, 11); },
       [](CEs2ContextState& s) { return shaderText(s, 11) + "|" + attachedText(s, 22); },
       "none|" + join({GL_VERTEX_SHADER, 0})},
      // Relinked with its vertex stage empty: the sources linked before stay only where a shader
      // is attached, and no shader 0 appears.
      {"glLinkProgram (a stage detached)", [] { Es2::_glLinkProgram(21); },
       [](CEs2ContextState& s) {
         // After the vertex shader was detached, its stage holds 0. The new link must list the
         // fragment stage alone, and the lookup for that stage must not leave a record for shader
         // 0 in the shared table, which is what the last number checks.
         return linkedText(s.sharedResources->programs[21]) + "|" + join({double(s.sharedResources->shaders.count(0))});
       },
       join({1, GL_FRAGMENT_SHADER, 12}) + " ab//xcd|0"},
      {"glDeleteShader (unattached)", [] { Es2::_glDeleteShader(12); Es2::_glDetachShader(21, 12); Es2::_glDeleteShader(12); },
       [](CEs2ContextState& s) { return shaderText(s, 12); }, "none"},
      // The current program deleted: the context keeps its copy until glUseProgram, which drops
      // the program's pending bindings.
      {"glDeleteProgram (current)", [] { Es2::_glBindAttribLocation(21, 4, "uv"); Es2::_glDeleteProgram(21); },
       [](CEs2ContextState& s) {
         // The program is gone from the shared table at once, while the context keeps its copy
         // under the name 21 and marks it as deleted. The binding of "uv" made just before is
         // still pending, so its list is counted as 1. All four numbers have to be read together
         // with the next row, where the cleanup takes place.
         return join({double(s.sharedResources->programs.count(21)), double(s.currentProgramDeleted),
                      double(s.currentProgram.name), double(s.sharedResources->attributeBindings.count(21))});
       },
       "0 1 21 1"},
      {"glUseProgram (0)", [] { Es2::_glUseProgram(0); },
       [](CEs2ContextState& s) {
         // Leaving the deleted program clears the mark and removes its pending bindings. The last
         // number shows that the shared table then has an entry for program 0, the one that stands
         // for no program in use.
         return join({double(s.currentProgramDeleted), double(s.currentProgram.name),
                      double(s.sharedResources->attributeBindings.count(21)), double(s.sharedResources->programs.count(0))});
       },
       "0 0 0 1"},
  };
  for (const SRow& row : rows) {
    row.call();
    EXPECT_EQ(row.expected, row.seen(m_state)) << row.what;
  }
}

// The shader record itself is created with the flag off; what is left out is the source text. The
// expected value ends in the separator space with nothing behind it, which separates this case
// from "none", where no record would exist.
TEST_F(Es2ProgramUpdates, SourcesAreKeptOnlyWithRecordData) {
  CTraceConfig::getData()->m_recordData = false;
  g_nextName = 31;
  Es2::_glCreateShader(GL_VERTEX_SHADER, 0);
  const GLchar* const source = "void main() {}";
  Es2::_glShaderSource(31, 1, &source, nullptr);
  EXPECT_EQ(join({31, GL_VERTEX_SHADER, 0, 0, 0}) + " ", shaderText(m_state, 31));
}

// ---------------------------------------------------------------------------------------------
// OpenGL ES 3.0 vertex arrays, transform feedback, bindings, uniform blocks and queries

std::string integerValue(CEs2ContextState& s, GLuint vao, GLuint index) {
  // Takes the vertex array as a parameter and not from the current binding, so a row can state
  // which array it expects the value in.
  const VertexAttributeArray::ValueInfo& v = s.vertexArrays[vao].attributes[index].currentValue;
  std::string out = join({double(v.componentCount), double(v.valueType)}) + " ints";
  // Signed and unsigned values are kept in two arrays, and both are printed behind a label. This
  // shows that writing one kind leaves the other as it was: after a glVertexAttribI4ui and a
  // glVertexAttribI4i the text is "5124 type" data for the count and type, then the ints and uints
  // of both calls side by side.
  for (uint32_t i = 0; i < v.intValues.m_count; ++i) out += " " + join({double(v.intValues[i])});
  out += " uints";
  for (uint32_t i = 0; i < v.uintValues.m_count; ++i) out += " " + join({double(v.uintValues[i])});
  return out;
}

// The bound array first, then key and name for each record in key order. "9 0 0 5 5 6 6" means
// that 9 is bound while records exist for 0, 5 and 6, so binding a name does not create a record
// by itself.
std::string vertexArrays(CEs2ContextState& s) {
  std::string out = join({double(s.currentVertexArray)});
  for (const auto& v : s.vertexArrays) out += " " + join({double(v.first), double(v.second.name)});
  return out;
}

// The name of the current object comes first and the state of the requested one after it, because
// the two may differ: after a delete the current object is 0 while the text about object 4 says
// "none". Objects are looked up with find() so that the question does not create them.
std::string feedback(CEs2ContextState& s, GLuint name) {
  const auto& objects = s.sharedResources->transformFeedbacks;
  auto it = objects.find(name);
  std::string out = join({double(s.currentTransformFeedback)});
  if (it == objects.end()) return out + " none";
  const CTransformFeedbackDefinition& f = it->second;
  return out + " " + join({double(f.name), double(f.primitiveMode), double(f.active), double(f.paused)});
}

// The buffer mode, then the names. A definition that was never filled gives "0", which the rows
// use to show that a program has no varyings of its own before it is linked.
std::string varyings(const CTransformFeedbackVaryings& v) {
  std::string out = join({double(v.bufferMode)});
  // A null name is written as "(null)", since adding a null pointer to a std::string is undefined
  // behaviour and would end the test run instead of failing one row.
  for (uint32_t i = 0; i < v.m_count; ++i) out += std::string(" ") + (v.m_data[i] ? v.m_data[i] : "(null)");
  return out;
}

// Blocks are kept by index within a program. A row gives the signed index, so -1 finds the entry
// made for a name the driver did not know.
std::string block(CEs2ContextState& s, GLuint program, int32_t index) {
  const auto& blocks = s.sharedResources->programs[program].uniformBlocks;
  auto it = blocks.find(index);
  if (it == blocks.end()) return "none";
  const UniformBlockDefinition& b = it->second;
  // The cast prints GL_INVALID_INDEX as -1 and not as 4294967295, which %g would round. The last
  // number says whether a binding was ever set, which tells binding 0 by default from binding 0 by
  // call. A block bound before its index was asked for has no name or program yet and reads "|0 0
  // 3 1".
  return std::string(b.name.c_str()) + "|" +
         join({double(b.program), double(static_cast<int32_t>(b.blockIndex)), double(b.binding), double(b.bindingSet)});
}

// The generic binding of target, then buffer, index, ranged, offset and size of one indexed binding.
std::string indexedRange(CEs2ContextState& s, GLenum target, GLuint index) {
  // Not const, because operator[] on the indexed bindings needs a mutable map. After a range call
  // the text is "9 | 9 1 1 256 512"; a following glBindBufferBase on the same index gives "5 | 5 1
  // 0 0 0", so the old offset and size must be cleared and not just ignored.
  BoundBuffer& b = s.boundBuffers[target];
  const BufferBindingPoint& p = b.indexedBindings[index];
  return join({double(b.buffer)}) + " | " +
         join({double(p.buffer), double(p.index), double(p.ranged), double(p.offset), double(p.size)});
}

// Shows that an indexed bind also changes the generic binding: the text for a uniform buffer
// starts with 7 and continues with key 2, buffer 7, index 2, ranged 0.
std::string bindings(CEs2ContextState& s, GLenum target) {
  const BoundBuffer& b = s.boundBuffers[target];
  std::string out = join({double(b.buffer)});
  for (const auto& i : b.indexedBindings)
    out += " " + join({double(i.first), double(i.second.buffer), double(i.second.index), double(i.second.ranged)});
  out += " |";
  // What follows the bar is kept apart in the transform feedback state, as pairs of index and
  // buffer. It stays empty after a uniform buffer bind and becomes "2 7" after a bind to
  // GL_TRANSFORM_FEEDBACK_BUFFER.
  for (const auto& i : s.transformFeedbackState.bufferBindings) out += " " + join({double(i.first), double(i.second)});
  return out;
}

// Query objects come before the bar, and the query active on each target after it. An ended query
// leaves its target in the second list with the value 0, so the entry is reset and not erased.
std::string queries(CEs2ContextState& s) {
  std::string out;
  for (const auto& q : s.queries) out += join({double(q.first), double(q.second.name)}) + " ";
  out += "|";
  for (const auto& a : s.activeQueries) out += " " + join({double(a.first), double(a.second)});
  return out;
}

// A named function with the calling convention of the driver entry. It knows one block, "Light" at
// index 2, and reports others as missing, which gives the test both outcomes of the query.
GLuint GL_APIENTRY blockIndexOf(GLuint, const GLchar* name) { return strcmp(name, "Light") == 0 ? 2 : GL_INVALID_INDEX; }

TEST_F(Es2ProgramUpdates, OpenGlEs3RecordersUpdateTheirShadow) {
  // A local object, so this replacement ends with the test body, ahead of the ones held by the
  // fixture.
  CSlot<decltype(GLESPPHost::glGetUniformBlockIndex)> blockIndex{h->glGetUniformBlockIndex, &blockIndexOf};
  GLuint arrays[2] = {5, 6};  // the stand-in driver leaves the names as they are
  // The list contains 0 on purpose. The default vertex array cannot be deleted, and its record has
  // to be there after the call.
  const GLuint doomedArrays[2] = {0, 5};
  const GLchar* const names[2] = {"a", "bc"};
  GLuint queryNames[2] = {31, 32};
  const GLuint doomedFeedbacks[2] = {0, 4};
  // Static, so the address stored by the tracker as a client pointer stays valid beyond the test
  // body; the tracker belongs to the fixture and lives longer than the local variables. The row
  // compares the address and does not look at the contents.
  static const float pointer[4] = {};
  const SRow rows[] = {
      {"glGenVertexArrays", [&] { Es3::_glGenVertexArrays(2, arrays); }, vertexArrays,
       "0 0 0 5 5 6 6"},
      {"glBindVertexArray", [] { Es3::_glBindVertexArray(9); }, vertexArrays, "9 0 0 5 5 6 6"},
      // The current value is kept in the bound vertex array only.
      {"glVertexAttribI4ui", [] { Es3::_glVertexAttribI4ui(3, 1, 2, 3, 4); },
       [](CEs2ContextState& s) {
         // The value has to be in array 9, which is bound, and the default array must have no
         // entry for attribute 3. count() is used for the second part so that the check does not
         // add the entry.
         return integerValue(s, 9, 3) + "|" + join({double(s.vertexArrays[0].attributes.count(3))});
       },
       join({4, GL_UNSIGNED_INT}) + " ints uints 1 2 3 4|0"},
      {"glVertexAttribI4i (the unsigned values stay)", [] { Es3::_glVertexAttribI4i(3, -1, 2, -3, 4); },
       [](CEs2ContextState& s) { return integerValue(s, 9, 3); }, join({4, GL_INT}) + " ints -1 2 -3 4 uints 1 2 3 4"},
      {"glVertexAttribI4uiv", [] {
         // The array ends with the lambda, before seen is run. The values 7 to 10 can therefore
         // only appear in the text if the recorder copied them during the call.
         const GLuint v[4] = {7, 8, 9, 10};
         Es3::_glVertexAttribI4uiv(3, v);
       },
       [](CEs2ContextState& s) { return integerValue(s, 9, 3); },
       join({4, GL_UNSIGNED_INT}) + " ints -1 2 -3 4 uints 7 8 9 10"},
      {"glVertexAttribI4iv (null)", [] { Es3::_glVertexAttribI4iv(3, nullptr); },
       [](CEs2ContextState& s) { return integerValue(s, 9, 3); },
       join({4, GL_UNSIGNED_INT}) + " ints -1 2 -3 4 uints 7 8 9 10"},
      {"glVertexAttribIPointer", [&] { Es3::_glVertexAttribIPointer(2, 4, GL_SHORT, 0, pointer); },
       [&](CEs2ContextState& s) {
         // Stride 0 is resolved here too: 4 components of 2 bytes each give 8. The integer flag is
         // what sets this entry apart from one made by glVertexAttribPointer. The buffer
         // definition is fetched for the array bound at this time, 9, which matches the array
         // named in the line above.
         const VertexAttributeArray& a = s.vertexArrays[9].attributes[2];
         const VertexBufferDefinition& b = s.getVertexAttribVertexBuffer(2);
         return join({double(a.size), double(a.type), double(a.integer), double(b.stride),
                      double(b.clientPointer == pointer)});
       },
       join({4, GL_SHORT, 1, 8, 1})},
      {"glVertexAttribDivisor", [] { Es3::_glVertexAttribDivisor(2, 3); },
       [](CEs2ContextState& s) {
         // The stride is read again next to the divisor, since both are in the same buffer
         // definition and setting one must not reset the other.
         return join({double(s.getVertexAttribVertexBuffer(2).divisor), double(s.getVertexAttribVertexBuffer(2).stride)});
       },
       "3 8"},
      {"glDeleteVertexArrays", [&] {
         // Array 9 is unbound first so that the current array is 0 when the result is printed.
         // Afterwards 5 is gone, while 0 and 6 remain. The pair "9 0" stands for array 9, whose
         // record was created by attribute calls and not by generating, so its name field is still
         // 0.
         Es3::_glBindVertexArray(0);
         Es3::_glDeleteVertexArrays(2, doomedArrays);
       },
       vertexArrays, "0 0 0 6 6 9 0"},
      {"glBindTransformFeedback", [] { Es3::_glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 4); },
       [](CEs2ContextState& s) { return feedback(s, 4); }, "4 4 0 0 0"},
      {"glBeginTransformFeedback", [] { Es3::_glBeginTransformFeedback(GL_TRIANGLES); },
       [](CEs2ContextState& s) { return feedback(s, 4); }, join({4, 4, GL_TRIANGLES, 1, 0})},
      {"glPauseTransformFeedback", [] { Es3::_glPauseTransformFeedback(); },
       [](CEs2ContextState& s) { return feedback(s, 4); }, join({4, 4, GL_TRIANGLES, 1, 1})},
      {"glResumeTransformFeedback", [] { Es3::_glResumeTransformFeedback(); },
       [](CEs2ContextState& s) { return feedback(s, 4); }, join({4, 4, GL_TRIANGLES, 1, 0})},
      {"glEndTransformFeedback", [] {
         // Paused once more before the end, so the row can show that ending clears both flags. The
         // primitive mode is kept, as the text still contains GL_TRIANGLES.
         Es3::_glPauseTransformFeedback();
         Es3::_glEndTransformFeedback();
       },
       [](CEs2ContextState& s) { return feedback(s, 4); }, join({4, 4, GL_TRIANGLES, 0, 0})},
      {"glBeginTransformFeedback (default object)", [] {
         // Object 0 is a usable transform feedback object and gets a record like a named one. Its
         // state is set here because the delete row below needs something that could be lost.
         Es3::_glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
         Es3::_glBeginTransformFeedback(GL_LINES);
       },
       [](CEs2ContextState& s) { return feedback(s, 0); }, join({0, 0, GL_LINES, 1, 0})},
      // The driver ignores 0 in a delete: the default object keeps its state.
      {"glDeleteTransformFeedbacks", [&] {
         // Object 4 is bound again so that the delete hits the current object: the binding has to
         // fall back to 0 and the record has to go. The same call also lists 0, whose record with
         // GL_LINES must come through unchanged.
         Es3::_glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 4);
         Es3::_glDeleteTransformFeedbacks(2, doomedFeedbacks);
       },
       [](CEs2ContextState& s) { return feedback(s, 4) + "|" + feedback(s, 0); },
       join({0}) + " none|" + join({0, 0, GL_LINES, 1, 0})},
      {"glBindBufferBase (uniform)", [] { Es3::_glBindBufferBase(GL_UNIFORM_BUFFER, 2, 7); },
       [](CEs2ContextState& s) { return bindings(s, GL_UNIFORM_BUFFER); }, "7 2 7 2 0 |"},
      {"glBindBufferBase (transform feedback)", [] { Es3::_glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 2, 7); },
       [](CEs2ContextState& s) { return bindings(s, GL_TRANSFORM_FEEDBACK_BUFFER); }, "7 2 7 2 0 | 2 7"},
      {"glBindBufferRange", [] { Es3::_glBindBufferRange(GL_UNIFORM_BUFFER, 1, 9, 256, 512); },
       [](CEs2ContextState& s) { return indexedRange(s, GL_UNIFORM_BUFFER, 1); }, "9 | 9 1 1 256 512"},
      {"glBindBufferBase (after a range)", [] { Es3::_glBindBufferBase(GL_UNIFORM_BUFFER, 1, 5); },
       [](CEs2ContextState& s) { return indexedRange(s, GL_UNIFORM_BUFFER, 1); }, "5 | 5 1 0 0 0"},
      {"glTransformFeedbackVaryings", [&] {
         // The name counter is global and may have been moved on by earlier tests, so it is set
         // here to make sure the new program is 21, the number the following rows use.
         g_nextName = 21;
         Es2::_glCreateProgram(0);
         Es3::_glTransformFeedbackVaryings(21, 2, names, GL_INTERLEAVED_ATTRIBS);
       },
       [](CEs2ContextState& s) {
         // The declaration is looked up in three places. The recording and the shared table of
         // declared varyings have it at once, with mode and two names, while the program itself
         // still answers "0" because a declaration takes effect with the next link.
         const auto& r = s.transformFeedbackState.recordings[21];
         return join({double(r.bufferMode), double(r.varyingCount)}) + "|" +
                varyings(s.sharedResources->transformFeedbackVaryings[21]) + "|" +
                varyings(s.sharedResources->programs[21].transformFeedbackVaryings);
       },
       join({GL_INTERLEAVED_ATTRIBS, 2}) + "|" + join({GL_INTERLEAVED_ATTRIBS}) + " a bc|0"},
      // The next link makes the declared names the program's own.
      {"glLinkProgram (varyings)", [] { Es2::_glLinkProgram(21); },
       [](CEs2ContextState& s) { return varyings(s.sharedResources->programs[21].transformFeedbackVaryings); },
       join({GL_INTERLEAVED_ATTRIBS}) + " a bc"},
      {"glGetUniformBlockIndex", [] { EXPECT_EQ(2u, Es3::_glGetUniformBlockIndex(21, "Light", GL_INVALID_INDEX)); },
       [](CEs2ContextState& s) { return block(s, 21, 2); }, "Light|21 2 0 0"},
      {"glGetUniformBlockIndex (no such block)",
       [] { EXPECT_EQ(GL_INVALID_INDEX, Es3::_glGetUniformBlockIndex(21, "Dark", GL_INVALID_INDEX)); },
       [](CEs2ContextState& s) { return block(s, 21, -1); }, "Dark|21 -1 0 0"},
      {"glUniformBlockBinding", [] { Es3::_glUniformBlockBinding(21, 2, 6); },
       [](CEs2ContextState& s) { return block(s, 21, 2); }, "Light|21 2 6 1"},
      {"glUniformBlockBinding (before any index query)", [] { Es3::_glUniformBlockBinding(22, 5, 3); },
       [](CEs2ContextState& s) { return block(s, 22, 5); }, "|0 0 3 1"},
      {"glGenQueries", [&] { Es3::_glGenQueries(2, queryNames); }, queries, "31 31 32 32 |"},
      {"glBeginQuery", [] { Es3::_glBeginQuery(GL_ANY_SAMPLES_PASSED, 32); }, queries,
       "31 31 32 32 | " + join({GL_ANY_SAMPLES_PASSED, 32})},
      {"glEndQuery", [] { Es3::_glEndQuery(GL_ANY_SAMPLES_PASSED); }, queries,
       "31 31 32 32 | " + join({GL_ANY_SAMPLES_PASSED, 0})},
      {"glDeleteQueries", [&] { Es3::_glDeleteQueries(1, queryNames); }, queries,
       "32 32 | " + join({GL_ANY_SAMPLES_PASSED, 0})},
  };
  for (const SRow& row : rows) {
    row.call();
    EXPECT_EQ(row.expected, row.seen(m_state)) << row.what;
  }
}

// The bindings the draw capture reads are kept only with RecordData; the rest while tracked.
TEST_F(Es2RecorderUpdates, OpenGlEs3DataCaptureBindingsNeedRecordData) {
  // With the flag off, the recorders for vertex arrays and transform feedback state must leave the
  // tracker alone. The calls below would change several fields each if they were tracked.
  CTraceConfig::getData()->m_recordData = false;
  GLuint arrays[1] = {5};
  Es3::_glGenVertexArrays(1, arrays);
  Es3::_glBindVertexArray(5);
  Es3::_glVertexAttribDivisor(1, 2);
  Es3::_glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 4);
  Es3::_glBeginTransformFeedback(GL_POINTS);
  Es3::_glDeleteVertexArrays(1, arrays);
  // Generating made a record for 5, but the bind was not followed, so the current array is still
  // 0. The delete was not followed either, which is why the record for 5 still exists in the check
  // below.
  EXPECT_EQ(0u, m_state.currentVertexArray);
  EXPECT_EQ(1u, m_state.vertexArrays.count(5));
  // The divisor call would have gone to array 0, the one the tracker believes to be bound. count()
  // proves that no buffer entry was made for attribute 1.
  EXPECT_EQ(0u, m_state.vertexArrays[0].vertexBuffers.count(1));
  // Neither the bind nor the begin may leave traces: the current object stays 0 and the shared
  // table holds no record at all, not even one for the default object.
  EXPECT_EQ(0u, m_state.currentTransformFeedback);
  EXPECT_TRUE(m_state.sharedResources->transformFeedbacks.empty());
}

// A compressed level is replaced whole, never patched by a sub-image (the stand-in driver
// accepts the sub-image a real one would refuse).
TEST_F(Es2RecorderUpdates, ACompressedVolumeLevelIsNotPatched) {
  // The two fill bytes differ, so a single byte written by the sub-image would show in the final
  // comparison. The vector is exactly as long as the image size passed to the compressed upload,
  // 16.
  const std::vector<uint8_t> blocks(16, 0xC3);
  const std::vector<uint8_t> pixels(64, 0x11);
  Es3::_glCompressedTexImage3D(GL_TEXTURE_3D, 0, 0x9274, 4, 4, 2, 0, 16, blocks.data());
  Es3::_glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // A hard check, because the next line dereferences begin(), which would be undefined for an
  // empty table.
  ASSERT_EQ(1u, m_state.sharedResources->textures.size());
  const TextureDefinition& level = m_state.sharedResources->textures.begin()->second[0][0];
  EXPECT_TRUE(level.compressed);
  // The size and the pointer are checked before the comparison, which reads 16 bytes from
  // level.data. With a smaller or missing buffer the test has to stop here.
  ASSERT_EQ(16, level.dataSize);
  ASSERT_TRUE(level.data);
  EXPECT_EQ(blocks, std::vector<uint8_t>(level.data.get(), level.data.get() + 16));
}

// Writing the records: frames from now on are recorded (and, with the configured start frame
// left at 1, the render state is not tracked).
class CRecording {
 public:
  // m_startFrame is initialised through m_config, which works because m_config is declared first.
  // The old value is saved before the body sets 0, the setting under which calls made at this
  // point count as part of a recorded frame.
  CRecording() : m_config(CTraceConfig::getData()), m_startFrame(m_config->m_startFrame) {
    m_config->m_startFrame = 0;
  }
  // Puts the saved start frame back, so calls made after the object is gone are tracked and not
  // recorded. Tests can thus prepare state, record a few calls, and let the scope end.
  ~CRecording() { m_config->m_startFrame = m_startFrame; }
  CRecording(const CRecording&) = delete;
  CRecording& operator=(const CRecording&) = delete;

  // The records `call` writes.
  std::vector<moxtest::TraceRecord> recordsOf(const std::function<void()>& call) const {
    // Makes this thread the last known writer before the start position is read. Callers expect
    // exactly one record from one call, so nothing besides the call should add to the trace.
    CTraceConfig::setLastThreadId(OS::getThreadId());
    // The trace file is shared by the whole process and keeps growing. Remembering the position
    // before the call is what separates its records from those of earlier tests.
    const uint64_t from = CTraceConfig::getTraceFilePosition();
    call();
    std::vector<uint8_t> bytes;
    std::vector<moxtest::TraceRecord> records;
    // Reads the complete file again each time and leaves it to the parser to start at the saved
    // position. The checks are EXPECT because the ASSERT macros need a function that returns void;
    // callers must check the number of records before they index them.
    EXPECT_TRUE(moxtest::TraceReader::readFile(configDir().file("u.moxtrace"), bytes));
    std::string error;
    EXPECT_TRUE(moxtest::TraceReader::parseRecords(bytes, from, bytes.size(), records, nullptr, nullptr, error))
        << error;
    return records;
  }

 private:
  // Declared before the saved start frame, and the constructor depends on this order.
  CTraceConfig::Data* m_config;
  uint32_t m_startFrame;
};

// Covers the case where there are no four integers to write. The record must end after the
// pointer, with no value block and no padding, whether or not vertex data is being recorded.
TEST_F(Es2RecorderUpdates, NullIntegerVectorEndsTheRecordWithItsPointer) {
  CRecording recording;
  for (bool recordData : {true, false}) {
    CTraceConfig::getData()->m_recordData = recordData;
    const std::vector<moxtest::TraceRecord> records = recording.recordsOf([] { Es3::_glVertexAttribI4iv(3, nullptr); });
    // Stops the test unless there is exactly one record, since the payload of records[0] is read
    // next.
    ASSERT_EQ(1u, records.size());
    moxtest::ByteCursor c(records[0].payload);
    // The payload is read in the order it was written: a 32-bit word that is 0, the attribute
    // index 3, and the pointer as 64 bits, 16 bytes together. atEnd() then makes sure that nothing
    // follows.
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(3u, c.u32());
    EXPECT_EQ(0u, c.u64());
    EXPECT_TRUE(c.atEnd()) << recordData;
  }
}

// A draw reads the client arrays of the vertex array bound when it is made. The stand-in driver
// accepts client arrays in a named vertex array; the capture finds the tracker through the
// current EGL context, here a context model of the test's own.
TEST_F(Es2RecorderUpdates, DrawCapturesTheClientArraysOfTheBoundVertexArray) {
  // Removes the tracker that SetUp() installed, so that the recorders have to find theirs through
  // the current context, the route the capture uses.
  GlFrame::setTestEs2State(nullptr);
  const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  const int configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  egl::Context context(nullptr, nullptr, nullptr, nullptr, EGL_OPENGL_ES_API, contextAttribs,
                       egl::AttributeList<int>(configAttribs));
  // The context creates its own tracker, and the lines below dereference it. Its resources are
  // initialised here by hand, as SetUp() does for m_state.
  ASSERT_NE(nullptr, context.es2State);
  context.es2State->initResources();
  egl::State::ThreadState* thread = egl::GetTracker().getThreadState();
  // Makes the local context current for this thread without any EGL call. The thread state
  // outlives this function, so the pointer is reset in the last line of the test, before the
  // context is destroyed.
  thread->context = &context;

  // Three vertices of two floats each, matching the draw of three vertices below. The second array
  // holds the negated values, so that both the address and the contents tell which vertex array
  // was read.
  const float inThree[6] = {1, 2, 3, 4, 5, 6};
  const float inZero[6] = {-1, -2, -3, -4, -5, -6};
  // Both vertex arrays get attribute 0 with the same format but different client memory. These
  // calls come before the CRecording object exists, because they are meant to be tracked and not
  // recorded.
  Es3::_glBindVertexArray(3);
  Es2::_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, inThree);
  Es2::_glEnableVertexAttribArray(0);
  Es3::_glBindVertexArray(0);
  Es2::_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, inZero);
  Es2::_glEnableVertexAttribArray(0);

  CRecording recording;
  // Array 3 is drawn first although 0 was bound last, so a capture that used the most recent
  // pointer instead of the bound array's would fail at once. The number also serves as the
  // condition that picks the expected array, 0 meaning inZero.
  for (GLuint vao : {3u, 0u}) {
    // Made outside recordsOf(), so its own record does not count among those returned. The draw
    // must still see its effect.
    Es3::_glBindVertexArray(vao);
    const std::vector<moxtest::TraceRecord> records =
        recording.recordsOf([] { Es3::_glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 1); });
    ASSERT_EQ(1u, records.size());
    moxtest::ByteCursor c(records[0].payload);
    // Passes over the first five 32-bit words, 20 bytes, to reach the captured arrays, which are
    // the subject here.
    c.skip(4 * 5);
    EXPECT_EQ(0u, c.u32());
    // The client address is stored as 64 bits and compared with the array itself. The data comes
    // after it, so a reader has both the address and a copy of the contents.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vao ? inThree : inZero), c.u64());
    std::vector<uint8_t> bytes;
    // The inner read takes the length word and the outer one that many bytes. For 3 vertices of 2
    // floats this has to be 24, the size of the array compared against.
    c.bytes(c.u32(), bytes);
    const auto* expected = reinterpret_cast<const uint8_t*>(vao ? inThree : inZero);
    EXPECT_EQ(std::vector<uint8_t>(expected, expected + sizeof inThree), bytes) << vao;
    EXPECT_TRUE(c.atEnd());
  }
  thread->context = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Call ids

// The records one call writes while recording.
std::vector<moxtest::TraceRecord> recordOf(const std::function<void()>& call) {
  // The temporary object lives until the end of the full expression, so recording is on for this
  // one call and the start frame is already restored when the records reach the caller.
  return CRecording().recordsOf(call);
}

// Each call, made while recording, writes a record whose id is the row of its name.
template <size_t N>
void expectCallIds(const std::pair<const char*, std::function<void()>> (&calls)[N]) {
  // If no trace file were open, each row would fail with the same lack of records; this check
  // reports the cause once. As in any helper, ASSERT leaves this function and not the test that
  // called it.
  ASSERT_TRUE(CTraceConfig::isTraceFileOpen());
  for (const auto& call : calls) {
    // Recording is switched on anew for every row. The rows are independent apart from the tracker
    // and the arrays they share, and a row without a record ends the loop with the name of its
    // call.
    const std::vector<moxtest::TraceRecord> records = recordOf(call.second);
    ASSERT_FALSE(records.empty()) << call.first;
    // The last record is taken, so a call may write others before its own. The table lookup can
    // return null for an unknown id; the replacement text keeps the failure message readable and
    // cannot equal a row name.
    const char* name = CTraceConfig::translateID(records.back().id);
    EXPECT_STREQ(call.first, name ? name : "(none)") << "call id " << records.back().id;
  }
}

// Every recorder of these families, called once with harmless arguments.
TEST_F(Es2ProgramUpdates, EveryRecorderWritesTheCallIdOfItsName) {
  // Two names of one character each, with lengths that fit them. They serve as shader sources,
  // uniform names and varyings, so calls that take an array of strings have valid memory to read.
  const GLchar* const names[] = {"a", "b"};
  const GLint lengths[] = {1, 1};
  // The inputs are zeros and sized for the largest reader: a 4x4 matrix needs 16 floats. The
  // unsigned array doubles as index data, as names for the delete calls and as a list of draw
  // buffers, so those calls get 0 as their argument.
  const GLfloat f[32] = {};
  const GLint i[8] = {};
  const GLuint u[8] = {};
  // Separate arrays for results, so that a call which writes an answer does not alter the zero
  // inputs of a later row.
  GLuint outU[16] = {};
  GLint outI[16] = {};
  GLint64 out64[16] = {};
  GLfloat outF[16] = {};
  GLsizei length = 0;
  GLenum format = 0;
  // Rows pass sizeof text and sizeof binary as the buffer size, so a change of the array length
  // carries over to the calls. The binary array also supplies pixel and compressed data and must
  // have at least the 8 bytes named there.
  char text[8] = {};
  unsigned char binary[8] = {};
  // The string in a row has to be spelled exactly like the entry in the call table, since the two
  // are compared as text. Calls that return a value drop it; what counts here is the record. A new
  // recorder in these families needs a row of its own, because nothing derives this list from the
  // recorders.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"glAttachShader", [] { Es2::_glAttachShader(1, 2); }},
      {"glBindAttribLocation", [] { Es2::_glBindAttribLocation(1, 2, "a"); }},
      {"glCompileShader", [] { Es2::_glCompileShader(1); }},
      {"glCreateProgram", [] { Es2::_glCreateProgram(0); }},
      {"glCreateShader", [] { Es2::_glCreateShader(GL_VERTEX_SHADER, 0); }},
      {"glDeleteProgram", [] { Es2::_glDeleteProgram(1); }},
      {"glDeleteShader", [] { Es2::_glDeleteShader(1); }},
      {"glDetachShader", [] { Es2::_glDetachShader(1, 2); }},
      {"glGetAttribLocation", [] { Es2::_glGetAttribLocation(1, "a", 0); }},
      {"glGetUniformLocation", [] { Es2::_glGetUniformLocation(1, "a", 0); }},
      {"glLinkProgram", [] { Es2::_glLinkProgram(1); }},
      {"glShaderSource", [&] { Es2::_glShaderSource(1, 2, names, lengths); }},
      {"glUseProgram", [] { Es2::_glUseProgram(0); }},
      {"glUniform1f", [] { Es2::_glUniform1f(1, 0); }},
      {"glUniform1fv", [&] { Es2::_glUniform1fv(1, 1, f); }},
      {"glUniform1i", [] { Es2::_glUniform1i(1, 0); }},
      {"glUniform1iv", [&] { Es2::_glUniform1iv(1, 1, i); }},
      {"glUniform2f", [] { Es2::_glUniform2f(1, 0, 0); }},
      {"glUniform2fv", [&] { Es2::_glUniform2fv(1, 1, f); }},
      {"glUniform2i", [] { Es2::_glUniform2i(1, 0, 0); }},
      {"glUniform2iv", [&] { Es2::_glUniform2iv(1, 1, i); }},
      {"glUniform3f", [] { Es2::_glUniform3f(1, 0, 0, 0); }},
      {"glUniform3fv", [&] { Es2::_glUniform3fv(1, 1, f); }},
      {"glUniform3i", [] { Es2::_glUniform3i(1, 0, 0, 0); }},
      {"glUniform3iv", [&] { Es2::_glUniform3iv(1, 1, i); }},
      {"glUniform4f", [] { Es2::_glUniform4f(1, 0, 0, 0, 0); }},
      {"glUniform4fv", [&] { Es2::_glUniform4fv(1, 1, f); }},
      {"glUniform4i", [] { Es2::_glUniform4i(1, 0, 0, 0, 0); }},
      {"glUniform4iv", [&] { Es2::_glUniform4iv(1, 1, i); }},
      {"glUniformMatrix2fv", [&] { Es2::_glUniformMatrix2fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix3fv", [&] { Es2::_glUniformMatrix3fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix4fv", [&] { Es2::_glUniformMatrix4fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix2x3fv", [&] { Es3::_glUniformMatrix2x3fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix3x2fv", [&] { Es3::_glUniformMatrix3x2fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix2x4fv", [&] { Es3::_glUniformMatrix2x4fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix4x2fv", [&] { Es3::_glUniformMatrix4x2fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix3x4fv", [&] { Es3::_glUniformMatrix3x4fv(1, 1, GL_FALSE, f); }},
      {"glUniformMatrix4x3fv", [&] { Es3::_glUniformMatrix4x3fv(1, 1, GL_FALSE, f); }},
      {"glUniform1ui", [] { Es3::_glUniform1ui(1, 0); }},
      {"glUniform2ui", [] { Es3::_glUniform2ui(1, 0, 0); }},
      {"glUniform3ui", [] { Es3::_glUniform3ui(1, 0, 0, 0); }},
      {"glUniform4ui", [] { Es3::_glUniform4ui(1, 0, 0, 0, 0); }},
      {"glUniform1uiv", [&] { Es3::_glUniform1uiv(1, 1, u); }},
      {"glUniform2uiv", [&] { Es3::_glUniform2uiv(1, 1, u); }},
      {"glUniform3uiv", [&] { Es3::_glUniform3uiv(1, 1, u); }},
      {"glUniform4uiv", [&] { Es3::_glUniform4uiv(1, 1, u); }},
      {"glGetUniformuiv", [&] { Es3::_glGetUniformuiv(1, 1, outU); }},
      {"glGetFragDataLocation", [] { Es3::_glGetFragDataLocation(1, "a"); }},
      {"glGetStringi", [] { Es3::_glGetStringi(GL_EXTENSIONS, 0); }},
      {"glGetUniformIndices", [&] { Es3::_glGetUniformIndices(1, 2, names, outU); }},
      {"glGetActiveUniformsiv", [&] { Es3::_glGetActiveUniformsiv(1, 2, u, GL_UNIFORM_TYPE, outI); }},
      {"glGetActiveUniformBlockiv", [&] { Es3::_glGetActiveUniformBlockiv(1, 0, GL_UNIFORM_BLOCK_DATA_SIZE, outI); }},
      {"glGetActiveUniformBlockName", [&] { Es3::_glGetActiveUniformBlockName(1, 0, sizeof text, &length, text); }},
      {"glGetProgramBinary", [&] { Es3::_glGetProgramBinary(1, sizeof binary, &length, &format, binary); }},
      {"glProgramBinary", [&] { Es3::_glProgramBinary(1, 0, binary, sizeof binary); }},
      {"glProgramParameteri", [] { Es3::_glProgramParameteri(1, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1); }},
      {"glGetIntegeri_v", [&] { Es3::_glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, outI); }},
      {"glGetInteger64v", [&] { Es3::_glGetInteger64v(GL_MAX_ELEMENT_INDEX, out64); }},
      {"glGetInteger64i_v", [&] { Es3::_glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, 0, out64); }},
      {"glGetInternalformativ", [&] { Es3::_glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 4, outI); }},
      {"glDrawRangeElements", [&] { Es3::_glDrawRangeElements(GL_POINTS, 0, 1, 2, GL_UNSIGNED_INT, u); }},
      {"glDrawArraysInstanced", [] { Es3::_glDrawArraysInstanced(GL_POINTS, 0, 1, 1); }},
      {"glDrawElementsInstanced", [&] { Es3::_glDrawElementsInstanced(GL_POINTS, 2, GL_UNSIGNED_INT, u, 1); }},
      {"glBindVertexArray", [] { Es3::_glBindVertexArray(0); }},
      {"glIsVertexArray", [] { Es3::_glIsVertexArray(1); }},
      {"glVertexAttribIPointer", [] { Es3::_glVertexAttribIPointer(1, 4, GL_INT, 0, nullptr); }},
      {"glVertexAttribDivisor", [] { Es3::_glVertexAttribDivisor(1, 0); }},
      {"glGetVertexAttribIiv", [&] { Es3::_glGetVertexAttribIiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, outI); }},
      {"glGetVertexAttribIuiv", [&] { Es3::_glGetVertexAttribIuiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, outU); }},
      {"glGenVertexArrays", [&] { Es3::_glGenVertexArrays(1, outU); }},
      {"glDeleteVertexArrays", [&] { Es3::_glDeleteVertexArrays(1, u); }},
      {"glBindTransformFeedback", [] { Es3::_glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0); }},
      {"glBeginTransformFeedback", [] { Es3::_glBeginTransformFeedback(GL_POINTS); }},
      {"glPauseTransformFeedback", [] { Es3::_glPauseTransformFeedback(); }},
      {"glResumeTransformFeedback", [] { Es3::_glResumeTransformFeedback(); }},
      {"glEndTransformFeedback", [] { Es3::_glEndTransformFeedback(); }},
      {"glBindBufferBase", [] { Es3::_glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0); }},
      {"glTransformFeedbackVaryings", [&] { Es3::_glTransformFeedbackVaryings(1, 2, names, GL_SEPARATE_ATTRIBS); }},
      {"glVertexAttribI4i", [] { Es3::_glVertexAttribI4i(1, 0, 0, 0, 0); }},
      {"glVertexAttribI4ui", [] { Es3::_glVertexAttribI4ui(1, 0, 0, 0, 0); }},
      {"glVertexAttribI4iv", [&] { Es3::_glVertexAttribI4iv(1, i); }},
      {"glVertexAttribI4uiv", [&] { Es3::_glVertexAttribI4uiv(1, u); }},
      {"glGetUniformBlockIndex", [] { Es3::_glGetUniformBlockIndex(1, "a", GL_INVALID_INDEX); }},
      {"glUniformBlockBinding", [] { Es3::_glUniformBlockBinding(1, 0, 0); }},
      {"glGenQueries", [&] { Es3::_glGenQueries(1, outU); }},
      {"glDeleteQueries", [&] { Es3::_glDeleteQueries(1, u); }},
      {"glIsQuery", [] { Es3::_glIsQuery(1); }},
      {"glBeginQuery", [] { Es3::_glBeginQuery(GL_ANY_SAMPLES_PASSED, 1); }},
      {"glEndQuery", [] { Es3::_glEndQuery(GL_ANY_SAMPLES_PASSED); }},
      {"glGetQueryiv", [&] { Es3::_glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, outI); }},
      {"glGetQueryObjectuiv", [&] { Es3::_glGetQueryObjectuiv(1, GL_QUERY_RESULT, outU); }},
      {"glFenceSync", [] { Es3::_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }},
      {"glIsSync", [] { Es3::_glIsSync(nullptr); }},
      {"glDeleteSync", [] { Es3::_glDeleteSync(nullptr); }},
      {"glClientWaitSync", [] { Es3::_glClientWaitSync(nullptr, 0, 0); }},
      {"glWaitSync", [] { Es3::_glWaitSync(nullptr, 0, GL_TIMEOUT_IGNORED); }},
      {"glGetSynciv", [&] { Es3::_glGetSynciv(nullptr, GL_SYNC_STATUS, 1, &length, outI); }},
      {"glGenSamplers", [&] { Es3::_glGenSamplers(1, outU); }},
      {"glDeleteSamplers", [&] { Es3::_glDeleteSamplers(1, u); }},
      {"glIsSampler", [] { Es3::_glIsSampler(1); }},
      {"glBindSampler", [] { Es3::_glBindSampler(0, 0); }},
      {"glSamplerParameteri", [] { Es3::_glSamplerParameteri(1, GL_TEXTURE_MIN_FILTER, GL_NEAREST); }},
      {"glSamplerParameteriv", [&] { Es3::_glSamplerParameteriv(1, GL_TEXTURE_MIN_FILTER, i); }},
      {"glSamplerParameterf", [] { Es3::_glSamplerParameterf(1, GL_TEXTURE_MIN_LOD, 0); }},
      {"glSamplerParameterfv", [&] { Es3::_glSamplerParameterfv(1, GL_TEXTURE_MIN_LOD, f); }},
      {"glGetSamplerParameteriv", [&] { Es3::_glGetSamplerParameteriv(1, GL_TEXTURE_MIN_FILTER, outI); }},
      {"glGetSamplerParameterfv", [&] { Es3::_glGetSamplerParameterfv(1, GL_TEXTURE_MIN_LOD, outF); }},
      {"glGenTransformFeedbacks", [&] { Es3::_glGenTransformFeedbacks(1, outU); }},
      {"glDeleteTransformFeedbacks", [&] { Es3::_glDeleteTransformFeedbacks(1, u); }},
      {"glIsTransformFeedback", [] { Es3::_glIsTransformFeedback(1); }},
      {"glGetTransformFeedbackVarying",
       [&] { Es3::_glGetTransformFeedbackVarying(1, 0, sizeof text, &length, &length, &format, text); }},
      {"glReadBuffer", [] { Es3::_glReadBuffer(GL_BACK); }},
      {"glDrawBuffers", [&] { Es3::_glDrawBuffers(1, u); }},
      {"glBlitFramebuffer", [] { Es3::_glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST); }},
      {"glRenderbufferStorageMultisample",
       [] { Es3::_glRenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_RGBA8, 1, 1); }},
      {"glFramebufferTextureLayer",
       [] { Es3::_glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0); }},
      {"glInvalidateFramebuffer", [&] { Es3::_glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, u); }},
      {"glInvalidateSubFramebuffer", [&] { Es3::_glInvalidateSubFramebuffer(GL_FRAMEBUFFER, 1, u, 0, 0, 1, 1); }},
      {"glClearBufferiv", [&] { Es3::_glClearBufferiv(GL_STENCIL, 0, i); }},
      {"glClearBufferuiv", [&] { Es3::_glClearBufferuiv(GL_COLOR, 0, u); }},
      {"glClearBufferfv", [&] { Es3::_glClearBufferfv(GL_COLOR, 0, f); }},
      {"glClearBufferfi", [] { Es3::_glClearBufferfi(GL_DEPTH_STENCIL, 0, 1, 0); }},
      {"glCopyTexSubImage3D", [] { Es3::_glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 0, 0, 1, 1); }},
      {"glCompressedTexSubImage3D",
       [&] { Es3::_glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, 0x9274, 8, binary); }},
      {"glFlushMappedBufferRange", [] { Es3::_glFlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 1); }},
      {"glBindBufferRange", [] { Es3::_glBindBufferRange(GL_UNIFORM_BUFFER, 0, 0, 0, 1); }},
      {"glGetBufferPointerv", [&] {
         // The call writes a pointer through its last parameter, so the row needs a variable for
         // it. It is local to the lambda and its value is not looked at.
         void* p = nullptr;
         Es3::_glGetBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &p);
       }},
      {"glGetBufferParameteri64v", [&] { Es3::_glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, out64); }},
      {"glMapBufferRange", [] { Es3::_glMapBufferRange(GL_ARRAY_BUFFER, 0, 1, GL_MAP_READ_BIT); }},
      {"glUnmapBuffer", [] { Es3::_glUnmapBuffer(GL_ARRAY_BUFFER); }},
      {"glCopyBufferSubData",
       [] { Es3::_glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 1); }},
      {"glTexImage3D",
       [] { Es3::_glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"glTexSubImage3D",
       [&] { Es3::_glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, binary); }},
      {"glCompressedTexImage3D",
       [&] { Es3::_glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, 0x9274, 4, 4, 1, 0, 8, binary); }},
      {"glTexStorage2D", [] { Es3::_glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1); }},
      {"glTexStorage3D", [] { Es3::_glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, 1, 1, 1); }},
  };
  expectCallIds(calls);
}

// ---------------------------------------------------------------------------------------------
// OpenGL ES 3.1

std::string imageUnitsText(CEs2ContextState& s) {
  // One group for each unit, in key order and separated by bars, so unit 0 comes before unit 3
  // even though the test binds unit 3 first. No bindings give an empty string. The fields follow
  // the parameters of glBindImageTexture, with the unit in front.
  std::string out;
  for (const auto& u : s.imageUnits) {
    const ImageUnit& i = u.second;
    out += (out.empty() ? "" : "|") + join({double(u.first), double(i.texture), double(i.level), double(i.layered),
                                            double(i.layer), double(i.access), double(i.format)});
  }
  return out;
}

// The only OpenGL ES 3.1 call with a shadow: bindings of accepted calls, texture 0 included; a
// call the driver rejects and one the snapshot writes (no driver call) leave them.
TEST_F(Es2RecorderUpdates, ImageUnitBindingsFollowAcceptedCallsOnly) {
  // This test uses the plain fixture, which has no host member, so the table is fetched here.
  GLESPPHost* h = configuredHost();
  {
    // The driver rejects the call: its error flag is read after it.
    static GLenum s_pending = GL_NO_ERROR;
    // The rejecting entry only raises the pending error, and the one for glGetError hands it out.
    // The variable is static because neither function can capture. Both replacements end with this
    // block, so the driver's own entries are back before the accepting one is installed.
    CSlot<decltype(GLESPPHost::glBindImageTexture)> reject{
        h->glBindImageTexture,
        [](GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum) { s_pending = GL_INVALID_VALUE; }};
    CSlot<decltype(GLESPPHost::glGetError)> error{h->glGetError, []() -> GLenum {
                                                    // Returns the error once and clears it, as
                                                    // glGetError does. If it kept the value, a recorder
                                                    // that reads errors until none is left would not
                                                    // finish.
                                                    const GLenum e = s_pending;
                                                    s_pending = GL_NO_ERROR;
                                                    return e;
                                                  }};
    // The arguments are valid in themselves; what makes the call fail is the error raised by the
    // replacement. The tracker must therefore look at the error before storing, as the empty text
    // below shows.
    Es31::_glBindImageTexture(1, 5, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    EXPECT_EQ("", imageUnitsText(m_state));
  }
  // An entry that does nothing, which counts as an accepted call because no error is raised. It
  // remains in place until the end of the test.
  CSlot<decltype(GLESPPHost::glBindImageTexture)> accept{
      h->glBindImageTexture, [](GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum) {}};
  // The third row binds texture 0 to unit 3. The unit stays in the list with the new values
  // instead of being removed, and unit 0 must not be touched by it.
  const SRow rows[] = {
      {"bind", [] { Es31::_glBindImageTexture(3, 9, 1, GL_TRUE, 2, GL_WRITE_ONLY, GL_RGBA32F); },
       imageUnitsText, join({3, 9, 1, 1, 2, GL_WRITE_ONLY, GL_RGBA32F})},
      {"second unit", [] { Es31::_glBindImageTexture(0, 4, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F); },
       imageUnitsText, join({0, 4, 0, 0, 0, GL_READ_ONLY, GL_R32F}) + "|" + join({3, 9, 1, 1, 2, GL_WRITE_ONLY, GL_RGBA32F})},
      {"texture 0", [] { Es31::_glBindImageTexture(3, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI); },
       imageUnitsText, join({0, 4, 0, 0, 0, GL_READ_ONLY, GL_R32F}) + "|" + join({3, 0, 0, 0, 0, GL_READ_WRITE, GL_R32UI})},
  };
  for (const SRow& row : rows) {
    row.call();
    EXPECT_EQ(row.expected, row.seen(m_state)) << row.what;
  }

  // Written by the snapshot: the record carries error 0 and the values given; nothing changes.
  const std::string before = imageUnitsText(m_state);
  // Puts the recorder in the situation of the snapshot: it writes its record but does not call the
  // driver. The values used differ from those bound to unit 0, so an unwanted update would change
  // the text saved before.
  CTraceConfig::setHostCalling(false);
  const std::vector<moxtest::TraceRecord> records =
      recordOf([] { Es31::_glBindImageTexture(0, 7, 2, GL_FALSE, 1, GL_WRITE_ONLY, GL_RGBA8); });
  // Switched back before the checks, so a failing ASSERT below cannot leave the driver calls
  // turned off for later tests.
  CTraceConfig::setHostCalling(true);
  EXPECT_EQ(before, imageUnitsText(m_state));
  ASSERT_FALSE(records.empty());
  moxtest::ByteCursor c(records.back().payload);
  // The first word is the error of the call. No driver call was made, so it has to be 0.
  EXPECT_EQ(c.u32(), 0u);
  // Elements of a braced list are evaluated from left to right, so the reads follow the layout of
  // the record; as ordinary function arguments their order would be unspecified. The layered flag
  // takes one byte and the others four. Level and layer are cast because they are signed.
  EXPECT_EQ(join({double(c.u32()), double(c.u32()), double(static_cast<int32_t>(c.u32())), double(c.u8()),
                  double(static_cast<int32_t>(c.u32())), double(c.u32()), double(c.u32())}),
            join({0, 7, 2, 0, 1, GL_WRITE_ONLY, GL_RGBA8}));
  // Together with the error word the fields make 29 bytes. ok() is tested as well, so that a read
  // beyond the payload is not taken for a proper end.
  EXPECT_TRUE(c.ok() && c.atEnd());
}

// Every OpenGL ES 3.1 recorder, called once with harmless arguments (the stand-in driver lacks
// them all and answers nothing).
TEST_F(Es2RecorderUpdates, EveryEs31RecorderWritesTheCallIdOfItsName) {
  // One complete source string, for the call that creates a program directly from sources.
  const GLchar* const sources[] = {"void main() {}"};
  const GLenum props[] = {GL_TYPE};
  // Room for one 4x4 matrix, the largest input in this table; the smaller matrix and vector rows
  // read a part of it. A row with a higher count would need a larger array.
  const GLfloat f[16] = {};
  const GLint i[4] = {};
  const GLuint u[4] = {};
  GLuint names[2] = {};
  // The resource query passes 4 as its buffer size, which is the length of this array, so both
  // have to change together.
  GLint outI[4] = {};
  GLfloat outF[4] = {};
  GLboolean outB[4] = {};
  GLsizei length = 0;
  char text[8] = {};
  // Unlike the table for the earlier versions, this one runs with the plain fixture, so no entry
  // answers with names or locations. The rows show that a recorder writes its record even when the
  // driver has no such function.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"glDispatchCompute", [] { Es31::_glDispatchCompute(1, 1, 1); }},
      {"glDispatchComputeIndirect", [] { Es31::_glDispatchComputeIndirect(0); }},
      {"glBindImageTexture", [] { Es31::_glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8); }},
      {"glMemoryBarrier", [] { Es31::_glMemoryBarrier(GL_ALL_BARRIER_BITS); }},
      {"glMemoryBarrierByRegion", [] { Es31::_glMemoryBarrierByRegion(GL_ALL_BARRIER_BITS); }},
      {"glBindProgramPipeline", [] { Es31::_glBindProgramPipeline(0); }},
      {"glDeleteProgramPipelines", [&] { Es31::_glDeleteProgramPipelines(2, names); }},
      {"glGenProgramPipelines", [&] { Es31::_glGenProgramPipelines(2, names); }},
      {"glIsProgramPipeline", [] { Es31::_glIsProgramPipeline(1); }},
      {"glGetProgramPipelineiv", [&] { Es31::_glGetProgramPipelineiv(1, GL_ACTIVE_PROGRAM, outI); }},
      {"glValidateProgramPipeline", [] { Es31::_glValidateProgramPipeline(1); }},
      {"glGetProgramPipelineInfoLog", [&] { Es31::_glGetProgramPipelineInfoLog(1, sizeof text, &length, text); }},
      {"glUseProgramStages", [] { Es31::_glUseProgramStages(1, GL_VERTEX_SHADER_BIT, 2); }},
      {"glActiveShaderProgram", [] { Es31::_glActiveShaderProgram(1, 2); }},
      {"glProgramUniform1i", [] { Es31::_glProgramUniform1i(1, 0, 0); }},
      {"glProgramUniform2i", [] { Es31::_glProgramUniform2i(1, 0, 0, 0); }},
      {"glProgramUniform3i", [] { Es31::_glProgramUniform3i(1, 0, 0, 0, 0); }},
      {"glProgramUniform4i", [] { Es31::_glProgramUniform4i(1, 0, 0, 0, 0, 0); }},
      {"glProgramUniform1ui", [] { Es31::_glProgramUniform1ui(1, 0, 0); }},
      {"glProgramUniform2ui", [] { Es31::_glProgramUniform2ui(1, 0, 0, 0); }},
      {"glProgramUniform3ui", [] { Es31::_glProgramUniform3ui(1, 0, 0, 0, 0); }},
      {"glProgramUniform4ui", [] { Es31::_glProgramUniform4ui(1, 0, 0, 0, 0, 0); }},
      {"glProgramUniform1f", [] { Es31::_glProgramUniform1f(1, 0, 0); }},
      {"glProgramUniform2f", [] { Es31::_glProgramUniform2f(1, 0, 0, 0); }},
      {"glProgramUniform3f", [] { Es31::_glProgramUniform3f(1, 0, 0, 0, 0); }},
      {"glProgramUniform4f", [] { Es31::_glProgramUniform4f(1, 0, 0, 0, 0, 0); }},
      {"glProgramUniform1iv", [&] { Es31::_glProgramUniform1iv(1, 0, 1, i); }},
      {"glProgramUniform2iv", [&] { Es31::_glProgramUniform2iv(1, 0, 1, i); }},
      {"glProgramUniform3iv", [&] { Es31::_glProgramUniform3iv(1, 0, 1, i); }},
      {"glProgramUniform4iv", [&] { Es31::_glProgramUniform4iv(1, 0, 1, i); }},
      {"glProgramUniform1uiv", [&] { Es31::_glProgramUniform1uiv(1, 0, 1, u); }},
      {"glProgramUniform2uiv", [&] { Es31::_glProgramUniform2uiv(1, 0, 1, u); }},
      {"glProgramUniform3uiv", [&] { Es31::_glProgramUniform3uiv(1, 0, 1, u); }},
      {"glProgramUniform4uiv", [&] { Es31::_glProgramUniform4uiv(1, 0, 1, u); }},
      {"glProgramUniform1fv", [&] { Es31::_glProgramUniform1fv(1, 0, 1, f); }},
      {"glProgramUniform2fv", [&] { Es31::_glProgramUniform2fv(1, 0, 1, f); }},
      {"glProgramUniform3fv", [&] { Es31::_glProgramUniform3fv(1, 0, 1, f); }},
      {"glProgramUniform4fv", [&] { Es31::_glProgramUniform4fv(1, 0, 1, f); }},
      {"glProgramUniformMatrix2fv", [&] { Es31::_glProgramUniformMatrix2fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix3fv", [&] { Es31::_glProgramUniformMatrix3fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix4fv", [&] { Es31::_glProgramUniformMatrix4fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix2x3fv", [&] { Es31::_glProgramUniformMatrix2x3fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix3x2fv", [&] { Es31::_glProgramUniformMatrix3x2fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix2x4fv", [&] { Es31::_glProgramUniformMatrix2x4fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix4x2fv", [&] { Es31::_glProgramUniformMatrix4x2fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix3x4fv", [&] { Es31::_glProgramUniformMatrix3x4fv(1, 0, 1, GL_FALSE, f); }},
      {"glProgramUniformMatrix4x3fv", [&] { Es31::_glProgramUniformMatrix4x3fv(1, 0, 1, GL_FALSE, f); }},
      {"glCreateShaderProgramv", [&] { Es31::_glCreateShaderProgramv(GL_VERTEX_SHADER, 1, sources, 0); }},
      {"glDrawArraysIndirect", [] { Es31::_glDrawArraysIndirect(GL_TRIANGLES, nullptr); }},
      {"glDrawElementsIndirect", [] { Es31::_glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr); }},
      {"glTexStorage2DMultisample",
       [] { Es31::_glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 4, 4, GL_TRUE); }},
      {"glSampleMaski", [] { Es31::_glSampleMaski(0, 1); }},
      {"glBindVertexBuffer", [] { Es31::_glBindVertexBuffer(0, 0, 0, 16); }},
      {"glVertexAttribFormat", [] { Es31::_glVertexAttribFormat(0, 4, GL_FLOAT, GL_FALSE, 0); }},
      {"glVertexAttribIFormat", [] { Es31::_glVertexAttribIFormat(0, 4, GL_INT, 0); }},
      {"glVertexAttribBinding", [] { Es31::_glVertexAttribBinding(0, 0); }},
      {"glVertexBindingDivisor", [] { Es31::_glVertexBindingDivisor(0, 1); }},
      {"glFramebufferParameteri",
       [] { Es31::_glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 4); }},
      {"glGetFramebufferParameteriv",
       [&] { Es31::_glGetFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, outI); }},
      {"glGetProgramInterfaceiv", [&] { Es31::_glGetProgramInterfaceiv(1, GL_UNIFORM, GL_ACTIVE_RESOURCES, outI); }},
      {"glGetProgramResourceIndex", [] { Es31::_glGetProgramResourceIndex(1, GL_UNIFORM, "a"); }},
      {"glGetProgramResourceName",
       [&] { Es31::_glGetProgramResourceName(1, GL_UNIFORM, 0, sizeof text, &length, text); }},
      {"glGetProgramResourceiv",
       [&] { Es31::_glGetProgramResourceiv(1, GL_UNIFORM, 0, 1, props, 4, &length, outI); }},
      {"glGetProgramResourceLocation", [] { Es31::_glGetProgramResourceLocation(1, GL_UNIFORM, "a"); }},
      {"glGetBooleani_v", [&] { Es31::_glGetBooleani_v(GL_IMAGE_BINDING_LAYERED, 0, outB); }},
      {"glGetMultisamplefv", [&] { Es31::_glGetMultisamplefv(GL_SAMPLE_POSITION, 0, outF); }},
      {"glGetTexLevelParameteriv", [&] { Es31::_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, outI); }},
      {"glGetTexLevelParameterfv", [&] { Es31::_glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, outF); }},
  };
  expectCallIds(calls);
}

}  // namespace
