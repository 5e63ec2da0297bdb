// The shadow update of every state, framebuffer, renderbuffer and vertex-attribute recorder, one
// table row each: the recorder is called in-process while the render state is being tracked
// (before the recorded frames), against the stand-in OpenGL ES 2 driver that accepts every call,
// with a tracker of its own standing in for the current context's.
#include <GLES3/gl3.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "trace/core/TraceConfig.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace {

// The configuration is read once per process from a temporary directory: shadow state tracked
// from the first call, the stand-in drivers as hosts.
void configureOnce() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  static moxtest::TempDir s_dir;
  s_dir.write("moxtraceconfig.json",
              std::string(R"({"*": {"Tracing": {"StartFrame": 1, "OutputFilename": "u.moxtrace"},)") +
                  R"("Host": {"EglLibraryPath": ")" + MOXFAKE_EGL + R"(", "Es2LibraryPath": ")" + MOXFAKE_GLES2_ES20 +
                  R"("}}})");
  char old[PATH_MAX];
  if (!getcwd(old, sizeof old)) old[0] = '\0';
  if (chdir(s_dir.path().c_str()) != 0) return;
  CTraceConfig::getMode();
  if (old[0] && chdir(old) != 0) {
    // Nothing depends on the working directory once the configuration is built.
  }
}

class Es2RecorderUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    configureOnce();
    CTraceConfig::getData()->m_recordData = true;
    m_state.setAPI(3);
    m_state.initResources();
    GlFrame::setTestEs2State(&m_state);
  }
  void TearDown() override {
    GlFrame::setTestEs2State(nullptr);
    CTraceConfig::getData()->m_recordData = true;
  }
  CEs2ContextState m_state;
};

struct SRow {
  const char* what;
  std::function<void()> call;
  std::function<std::string(CEs2ContextState&)> seen;  // what the tracker shows afterwards
  std::string expected;
};

std::string join(std::initializer_list<double> values) {
  std::string out;
  char text[32];
  for (double v : values) {
    snprintf(text, sizeof text, "%s%g", out.empty() ? "" : " ", v);
    out += text;
  }
  return out;
}

std::string attachment(const FBOAttachmentDefinition& a) {
  return join({double(a.name), double(a.level), double(a.textureTarget), double(a.type), double(a.layer)});
}

std::string currentValue(CEs2ContextState& s, GLuint index) {
  const VertexAttributeArray::ValueInfo& v = s.vertexArrays[s.currentVertexArray].attributes[index].currentValue;
  std::string out = join({double(v.componentCount), double(v.valueType)});
  for (uint32_t i = 0; i < v.floatValues.m_count; ++i) out += " " + join({v.floatValues[i]});
  return out;
}

TEST_F(Es2RecorderUpdates, EachRecorderUpdatesItsShadow) {
  const GLfloat v4[4] = {5, 6, 7, 8};
  const GLuint renderbuffer = 6;
  const SRow rows[] = {
      {"glActiveTexture", [] { Es2::_glActiveTexture(GL_TEXTURE3); },
       [](CEs2ContextState& s) { return join({double(s.activeTexture)}); }, join({GL_TEXTURE3})},
      {"glBindBuffer", [] { Es2::_glBindBuffer(GL_ARRAY_BUFFER, 7); },
       [](CEs2ContextState& s) { return join({double(s.getBoundBuffer(GL_ARRAY_BUFFER))}); }, "7"},
      {"glBindFramebuffer", [] { Es2::_glBindFramebuffer(GL_READ_FRAMEBUFFER, 4); },
       [](CEs2ContextState& s) {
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
         return join({double(s.blendEquationRgb), double(s.blendEquationAlpha), double(s.blendEquationSeparate)});
       },
       join({GL_FUNC_REVERSE_SUBTRACT, GL_MAX, 1})},
      {"glBlendFuncSeparate", [] { Es2::_glBlendFuncSeparate(GL_SRC_COLOR, GL_DST_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA); },
       [](CEs2ContextState& s) {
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
         return join({double(s.stencilFailFront), double(s.stencilDepthFailFront), double(s.stencilDepthPassFront),
                      double(s.stencilFailBack), double(s.stencilDepthFailBack), double(s.stencilDepthPassBack)});
       },
       join({GL_ZERO, GL_INCR, GL_DECR, GL_ZERO, GL_INCR, GL_DECR})},
      {"glStencilOpSeparate", [] { Es2::_glStencilOpSeparate(GL_FRONT, GL_INVERT, GL_REPLACE, GL_KEEP); },
       [](CEs2ContextState& s) {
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
      {"glFramebufferTexture2D (no attachment point)",
       [] { Es2::_glFramebufferTexture2D(GL_FRAMEBUFFER, 0x1234, GL_TEXTURE_2D, 3, 0); },
       [](CEs2ContextState& s) {
         const FBODefinition& f = s.framebuffers[0];
         return join({double(f.colourAttachmentCount)}) + " " + attachment(f.depthAttachment) + " " +
                attachment(f.stencilAttachment) + " " + attachment(f.depthStencilAttachment);
       },
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"glRenderbufferStorage", [] { Es2::_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 64, 32); },
       [](CEs2ContextState& s) {
         const RBODefinition& r = s.renderbuffers[6];
         return join({double(r.width), double(r.height), double(r.internalFormat)});
       },
       join({64, 32, GL_RGBA4})},
      {"glDeleteRenderbuffers", [&] { Es2::_glDeleteRenderbuffers(1, &renderbuffer); },
       [](CEs2ContextState& s) { return join({double(s.boundRenderbuffer), double(s.renderbuffers.count(6))}); },
       "0 0"},
      {"glDeleteFramebuffers", [] {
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
    row.call();
    EXPECT_EQ(row.expected, row.seen(m_state)) << row.what;
  }
}

TEST_F(Es2RecorderUpdates, GenerateCallsCreateRecordsOfTheReturnedNames) {
  // The stand-in driver returns no names: the array keeps what the test put in it.
  GLuint framebuffers[2] = {11, 12};
  Es2::_glGenFramebuffers(2, framebuffers);
  EXPECT_EQ(11u, m_state.framebuffers[11].name);
  EXPECT_EQ(12u, m_state.framebuffers[12].name);
  GLuint renderbuffers[1] = {13};
  Es2::_glGenRenderbuffers(1, renderbuffers);
  EXPECT_EQ(13u, m_state.renderbuffers[13].name);
  // A null array with a count changes nothing and does not crash.
  Es2::_glGenFramebuffers(3, nullptr);
  EXPECT_EQ(2u, m_state.framebuffers.size() - m_state.framebuffers.count(0));
}

TEST_F(Es2RecorderUpdates, DataCaptureBindingsNeedRecordData) {
  CTraceConfig::getData()->m_recordData = false;
  Es2::_glBindBuffer(GL_ARRAY_BUFFER, 7);
  Es2::_glEnableVertexAttribArray(4);
  Es2::_glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  Es2::_glBindTexture(GL_TEXTURE_2D, 9);  // tracked with either flag
  EXPECT_EQ(0u, m_state.getBoundBuffer(GL_ARRAY_BUFFER));
  EXPECT_EQ(0u, m_state.vertexArrays[0].attributes.count(4));
  EXPECT_EQ(0, m_state.getVertexAttribVertexBuffer(2).stride);
  EXPECT_EQ(9u, m_state.getBoundTexture(GL_TEXTURE_2D));
}

}  // namespace
