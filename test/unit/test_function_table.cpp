// The name table of eglGetProcAddress: its rows in their order (the first row with a name
// wins), every row with an entry, and what the lookup answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExtExpectations.h"
#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/ext/FunctionTable.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles2/Entry.h"

namespace {

// The table's sections in their order: the extension functions with the second names of
// thirteen of their entry functions and the OpenGL ES 1.1 functions (each in any order: names
// are unique within a section), then the OpenGL ES 2.0 to 3.2 and the EGL sections in their own
// orders.
const std::vector<std::string> kExtSecondNames = {
    "glDebugMessageControl", "glDebugMessageInsert", "glDebugMessageCallback", "glGetDebugMessageLog",
    "glPushDebugGroup",      "glPopDebugGroup",      "glObjectLabel",          "glGetObjectLabel",
    "glObjectPtrLabel",      "glGetObjectPtrLabel",  "glGetPointerv",          "glMultiDrawElements",
    "glMultiDrawArrays"};

// The OpenGL ES 1.1 functions GLES/gl.h declares.
const std::vector<std::string> kEs1Section = {
    "glAlphaFunc", "glClearColor", "glClearDepthf", "glClipPlanef", "glColor4f", "glDepthRangef", "glFogf",
    "glFogfv", "glFrustumf", "glGetClipPlanef", "glGetFloatv", "glGetLightfv", "glGetMaterialfv",
    "glGetTexEnvfv", "glGetTexParameterfv", "glLightModelf", "glLightModelfv", "glLightf", "glLightfv",
    "glLineWidth", "glLoadMatrixf", "glMaterialf", "glMaterialfv", "glMultMatrixf", "glMultiTexCoord4f",
    "glNormal3f", "glOrthof", "glPointParameterf", "glPointParameterfv", "glPointSize", "glPolygonOffset",
    "glRotatef", "glScalef", "glTexEnvf", "glTexEnvfv", "glTexParameterf", "glTexParameterfv", "glTranslatef",
    "glActiveTexture", "glAlphaFuncx", "glBindBuffer", "glBindTexture", "glBlendFunc", "glBufferData",
    "glBufferSubData", "glClear", "glClearColorx", "glClearDepthx", "glClearStencil", "glClientActiveTexture",
    "glClipPlanex", "glColor4ub", "glColor4x", "glColorMask", "glColorPointer", "glCompressedTexImage2D",
    "glCompressedTexSubImage2D", "glCopyTexImage2D", "glCopyTexSubImage2D", "glCullFace", "glDeleteBuffers",
    "glDeleteTextures", "glDepthFunc", "glDepthMask", "glDepthRangex", "glDisable", "glDisableClientState",
    "glDrawArrays", "glDrawElements", "glEnable", "glEnableClientState", "glFinish", "glFlush", "glFogx",
    "glFogxv", "glFrontFace", "glFrustumx", "glGetBooleanv", "glGetBufferParameteriv", "glGetClipPlanex",
    "glGenBuffers", "glGenTextures", "glGetError", "glGetFixedv", "glGetIntegerv", "glGetLightxv",
    "glGetMaterialxv", "glGetPointerv", "glGetString", "glGetTexEnviv", "glGetTexEnvxv",
    "glGetTexParameteriv", "glGetTexParameterxv", "glHint", "glIsBuffer", "glIsEnabled", "glIsTexture",
    "glLightModelx", "glLightModelxv", "glLightx", "glLightxv", "glLineWidthx", "glLoadIdentity",
    "glLoadMatrixx", "glLogicOp", "glMaterialx", "glMaterialxv", "glMatrixMode", "glMultMatrixx",
    "glMultiTexCoord4x", "glNormal3x", "glNormalPointer", "glOrthox", "glPixelStorei", "glPointParameterx",
    "glPointParameterxv", "glPointSizex", "glPolygonOffsetx", "glPopMatrix", "glPushMatrix", "glReadPixels",
    "glRotatex", "glSampleCoverage", "glSampleCoveragex", "glScalex", "glScissor", "glShadeModel",
    "glStencilFunc", "glStencilMask", "glStencilOp", "glTexCoordPointer", "glTexEnvi", "glTexEnvx",
    "glTexEnviv", "glTexEnvxv", "glTexImage2D", "glTexParameteri", "glTexParameterx", "glTexParameteriv",
    "glTexParameterxv", "glTexSubImage2D", "glTranslatex", "glVertexPointer", "glViewport",
    "glPointSizePointerOES"
};

// Order matters here, unlike in the two sections before it: the table is compared with this list
// row by row. The functions of OpenGL ES 2.0 come first, those of 3.0 start at glBeginQuery, those
// of 3.1 at glActiveShaderProgram and those of 3.2 at glBlendBarrier, and the names with an OES or
// OVR suffix close the list. Within a version the names run in character order, capitals before
// small letters, so glGenTextures stands before glGenerateMipmap. A function added to the table
// needs its name at the same place here. The 369 names fill rows 486 to 854, counted from 0.
const std::vector<std::string> kGlesSection = {
    "glActiveTexture", "glAttachShader", "glBindAttribLocation", "glBindBuffer", "glBindFramebuffer",
    "glBindRenderbuffer", "glBindTexture", "glBlendColor", "glBlendEquation", "glBlendEquationSeparate",
    "glBlendFunc", "glBlendFuncSeparate", "glBufferData", "glBufferSubData", "glCheckFramebufferStatus",
    "glClear", "glClearColor", "glClearDepthf", "glClearStencil", "glColorMask", "glCompileShader",
    "glCompressedTexImage2D", "glCompressedTexSubImage2D", "glCopyTexImage2D", "glCopyTexSubImage2D",
    "glCreateProgram", "glCreateShader", "glCullFace", "glDeleteBuffers", "glDeleteFramebuffers",
    "glDeleteProgram", "glDeleteRenderbuffers", "glDeleteShader", "glDeleteTextures", "glDepthFunc",
    "glDepthMask", "glDepthRangef", "glDetachShader", "glDisable", "glDisableVertexAttribArray", "glDrawArrays",
    "glDrawElements", "glEnable", "glEnableVertexAttribArray", "glFinish", "glFlush",
    "glFramebufferRenderbuffer", "glFramebufferTexture2D", "glFrontFace", "glGenBuffers", "glGenFramebuffers",
    "glGenRenderbuffers", "glGenTextures", "glGenerateMipmap", "glGetActiveAttrib", "glGetActiveUniform",
    "glGetAttachedShaders", "glGetAttribLocation", "glGetBooleanv", "glGetBufferParameteriv", "glGetError",
    "glGetFloatv", "glGetFramebufferAttachmentParameteriv", "glGetIntegerv", "glGetProgramInfoLog",
    "glGetProgramiv", "glGetRenderbufferParameteriv", "glGetShaderInfoLog", "glGetShaderPrecisionFormat",
    "glGetShaderSource", "glGetShaderiv", "glGetString", "glGetTexParameterfv", "glGetTexParameteriv",
    "glGetUniformLocation", "glGetUniformfv", "glGetUniformiv", "glGetVertexAttribPointerv",
    "glGetVertexAttribfv", "glGetVertexAttribiv", "glHint", "glIsBuffer", "glIsEnabled", "glIsFramebuffer",
    "glIsProgram", "glIsRenderbuffer", "glIsShader", "glIsTexture", "glLineWidth", "glLinkProgram",
    "glPixelStorei", "glPolygonOffset", "glReadPixels", "glReleaseShaderCompiler", "glRenderbufferStorage",
    "glSampleCoverage", "glScissor", "glShaderBinary", "glShaderSource", "glStencilFunc",
    "glStencilFuncSeparate", "glStencilMask", "glStencilMaskSeparate", "glStencilOp", "glStencilOpSeparate",
    "glTexImage2D", "glTexParameterf", "glTexParameterfv", "glTexParameteri", "glTexParameteriv",
    "glTexSubImage2D", "glUniform1f", "glUniform1fv", "glUniform1i", "glUniform1iv", "glUniform2f",
    "glUniform2fv", "glUniform2i", "glUniform2iv", "glUniform3f", "glUniform3fv", "glUniform3i", "glUniform3iv",
    "glUniform4f", "glUniform4fv", "glUniform4i", "glUniform4iv", "glUniformMatrix2fv", "glUniformMatrix3fv",
    "glUniformMatrix4fv", "glUseProgram", "glValidateProgram", "glVertexAttrib1f", "glVertexAttrib1fv",
    "glVertexAttrib2f", "glVertexAttrib2fv", "glVertexAttrib3f", "glVertexAttrib3fv", "glVertexAttrib4f",
    "glVertexAttrib4fv", "glVertexAttribPointer", "glViewport", "glBeginQuery", "glBeginTransformFeedback",
    "glBindBufferBase", "glBindBufferRange", "glBindSampler", "glBindTransformFeedback", "glBindVertexArray",
    "glBlitFramebuffer", "glClearBufferfi", "glClearBufferfv", "glClearBufferiv", "glClearBufferuiv",
    "glClientWaitSync", "glCompressedTexImage3D", "glCompressedTexSubImage3D", "glCopyBufferSubData",
    "glCopyTexSubImage3D", "glDeleteQueries", "glDeleteSamplers", "glDeleteSync", "glDeleteTransformFeedbacks",
    "glDeleteVertexArrays", "glDrawArraysInstanced", "glDrawBuffers", "glDrawElementsInstanced",
    "glDrawRangeElements", "glEndQuery", "glEndTransformFeedback", "glFenceSync", "glFlushMappedBufferRange",
    "glFramebufferTextureLayer", "glGenQueries", "glGenSamplers", "glGenTransformFeedbacks",
    "glGenVertexArrays", "glGetActiveUniformBlockName", "glGetActiveUniformBlockiv", "glGetActiveUniformsiv",
    "glGetBufferParameteri64v", "glGetBufferPointerv", "glGetFragDataLocation", "glGetInteger64i_v",
    "glGetInteger64v", "glGetIntegeri_v", "glGetInternalformativ", "glGetProgramBinary", "glGetQueryObjectuiv",
    "glGetQueryiv", "glGetSamplerParameterfv", "glGetSamplerParameteriv", "glGetStringi", "glGetSynciv",
    "glGetTransformFeedbackVarying", "glGetUniformBlockIndex", "glGetUniformIndices", "glGetUniformuiv",
    "glGetVertexAttribIiv", "glGetVertexAttribIuiv", "glInvalidateFramebuffer", "glInvalidateSubFramebuffer",
    "glIsQuery", "glIsSampler", "glIsSync", "glIsTransformFeedback", "glIsVertexArray", "glMapBufferRange",
    "glPauseTransformFeedback", "glProgramBinary", "glProgramParameteri", "glReadBuffer",
    "glRenderbufferStorageMultisample", "glResumeTransformFeedback", "glSamplerParameterf",
    "glSamplerParameterfv", "glSamplerParameteri", "glSamplerParameteriv", "glTexImage3D", "glTexStorage2D",
    "glTexStorage3D", "glTexSubImage3D", "glTransformFeedbackVaryings", "glUniform1ui", "glUniform1uiv",
    "glUniform2ui", "glUniform2uiv", "glUniform3ui", "glUniform3uiv", "glUniform4ui", "glUniform4uiv",
    "glUniformBlockBinding", "glUniformMatrix2x3fv", "glUniformMatrix2x4fv", "glUniformMatrix3x2fv",
    "glUniformMatrix3x4fv", "glUniformMatrix4x2fv", "glUniformMatrix4x3fv", "glUnmapBuffer",
    "glVertexAttribDivisor", "glVertexAttribI4i", "glVertexAttribI4iv", "glVertexAttribI4ui",
    "glVertexAttribI4uiv", "glVertexAttribIPointer", "glWaitSync", "glActiveShaderProgram",
    "glBindImageTexture", "glBindProgramPipeline", "glBindVertexBuffer", "glCreateShaderProgramv",
    "glDeleteProgramPipelines", "glDispatchCompute", "glDispatchComputeIndirect", "glDrawArraysIndirect",
    "glDrawElementsIndirect", "glFramebufferParameteri", "glGenProgramPipelines", "glGetBooleani_v",
    "glGetFramebufferParameteriv", "glGetMultisamplefv", "glGetProgramInterfaceiv",
    "glGetProgramPipelineInfoLog", "glGetProgramPipelineiv", "glGetProgramResourceIndex",
    "glGetProgramResourceLocation", "glGetProgramResourceName", "glGetProgramResourceiv",
    "glGetTexLevelParameterfv", "glGetTexLevelParameteriv", "glIsProgramPipeline", "glMemoryBarrier",
    "glMemoryBarrierByRegion", "glProgramUniform1f", "glProgramUniform1fv", "glProgramUniform1i",
    "glProgramUniform1iv", "glProgramUniform1ui", "glProgramUniform1uiv", "glProgramUniform2f",
    "glProgramUniform2fv", "glProgramUniform2i", "glProgramUniform2iv", "glProgramUniform2ui",
    "glProgramUniform2uiv", "glProgramUniform3f", "glProgramUniform3fv", "glProgramUniform3i",
    "glProgramUniform3iv", "glProgramUniform3ui", "glProgramUniform3uiv", "glProgramUniform4f",
    "glProgramUniform4fv", "glProgramUniform4i", "glProgramUniform4iv", "glProgramUniform4ui",
    "glProgramUniform4uiv", "glProgramUniformMatrix2fv", "glProgramUniformMatrix2x3fv",
    "glProgramUniformMatrix2x4fv", "glProgramUniformMatrix3fv", "glProgramUniformMatrix3x2fv",
    "glProgramUniformMatrix3x4fv", "glProgramUniformMatrix4fv", "glProgramUniformMatrix4x2fv",
    "glProgramUniformMatrix4x3fv", "glSampleMaski", "glTexStorage2DMultisample", "glUseProgramStages",
    "glValidateProgramPipeline", "glVertexAttribBinding", "glVertexAttribFormat", "glVertexAttribIFormat",
    "glVertexBindingDivisor", "glBlendBarrier", "glBlendEquationSeparatei", "glBlendEquationi",
    "glBlendFuncSeparatei", "glBlendFunci", "glColorMaski", "glCopyImageSubData", "glDebugMessageCallback",
    "glDebugMessageControl", "glDebugMessageInsert", "glDisablei", "glDrawElementsBaseVertex",
    "glDrawElementsInstancedBaseVertex", "glDrawRangeElementsBaseVertex", "glEnablei", "glFramebufferTexture",
    "glGetDebugMessageLog", "glGetGraphicsResetStatus", "glGetObjectLabel", "glGetObjectPtrLabel",
    "glGetPointerv", "glGetSamplerParameterIiv", "glGetSamplerParameterIuiv", "glGetTexParameterIiv",
    "glGetTexParameterIuiv", "glGetnUniformfv", "glGetnUniformiv", "glGetnUniformuiv", "glIsEnabledi",
    "glMinSampleShading", "glObjectLabel", "glObjectPtrLabel", "glPatchParameteri", "glPopDebugGroup",
    "glPrimitiveBoundingBox", "glPushDebugGroup", "glReadnPixels", "glSamplerParameterIiv",
    "glSamplerParameterIuiv", "glTexBuffer", "glTexBufferRange", "glTexParameterIiv", "glTexParameterIuiv",
    "glTexStorage3DMultisample", "glDepthRangeArrayfvOES", "glDepthRangeIndexedfOES", "glGetFloati_vOES",
    "glScissorArrayvOES", "glScissorIndexedOES", "glScissorIndexedvOES", "glViewportArrayvOES",
    "glViewportIndexedfOES", "glViewportIndexedfvOES", "glFramebufferTextureMultiviewOVR",
    "glFramebufferTextureMultisampleMultiviewOVR"
};

// The last section, also compared row by row. Its order is not alphabetical, so a new EGL function
// has to be entered exactly where its row stands in the table. The 66 names fill rows 855 to 920,
// counted from 0. None of them occurs in another section, because the others hold gl names; an egl
// name therefore has a single row and its place does not decide which entry a lookup returns.
const std::vector<std::string> kEglSection = {
    "eglGetError", "eglGetDisplay", "eglInitialize", "eglTerminate", "eglQueryString", "eglGetConfigs",
    "eglChooseConfig", "eglGetConfigAttrib", "eglCreateWindowSurface", "eglCreatePbufferSurface",
    "eglCreatePixmapSurface", "eglDestroySurface", "eglQuerySurface", "eglBindAPI", "eglQueryAPI",
    "eglWaitClient", "eglReleaseThread", "eglCreatePbufferFromClientBuffer", "eglSurfaceAttrib",
    "eglBindTexImage", "eglReleaseTexImage", "eglSwapInterval", "eglCreateContext", "eglDestroyContext",
    "eglMakeCurrent", "eglGetCurrentContext", "eglGetCurrentSurface", "eglGetCurrentDisplay", "eglQueryContext",
    "eglWaitGL", "eglWaitNative", "eglSwapBuffers", "eglCopyBuffers", "eglGetProcAddress", "eglCreateSync",
    "eglDestroySync", "eglClientWaitSync", "eglGetSyncAttrib", "eglCreateImage", "eglDestroyImage",
    "eglGetPlatformDisplay", "eglCreatePlatformWindowSurface", "eglCreatePlatformPixmapSurface", "eglWaitSync",
    "eglLockSurfaceKHR", "eglUnlockSurfaceKHR", "eglCreateImageKHR", "eglDestroyImageKHR", "eglCreateSyncKHR",
    "eglDestroySyncKHR", "eglClientWaitSyncKHR", "eglSignalSyncKHR", "eglGetSyncAttribKHR",
    "eglSetSwapRectangleANDROID", "eglGetRenderBufferANDROID", "eglSetBlobCacheFuncsANDROID",
    "eglDupNativeFenceFDANDROID", "eglWaitSyncANDROID", "eglWaitSyncKHR", "eglHibernateProcessQEL",
    "eglAwakenProcessQEL", "eglSwapBuffersWithDamageEXT", "eglImageDumpCallbackQEL", "eglGetPlatformDisplayEXT",
    "eglCreatePlatformWindowSurfaceEXT", "eglCreatePlatformPixmapSurfaceEXT"
};

// Copies the names out of the table in row order, repeats included, so that a test can cut the
// result into sections by position. The position in the vector is the row number that the failure
// messages print.
std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  // The table carries no length: a row with a null name ends it. The loop tests the name before it
  // is turned into a std::string, so the end row is never read as a name and is not counted. A row
  // with a null name in the middle would hide the rows after it, which the row count in the tests
  // would reveal.
  for (const Ext::SFunctionEntry* row = Ext::functionTable; row->name; ++row) names.push_back(row->name);
  return names;
}

// Checks the table in two ways. The extension and OpenGL ES 1.1 sections are compared as sets,
// since their inner order is free, while the OpenGL ES 2.0 to 3.2 and EGL sections are compared
// name by name. What has to hold between the sections is their order, because many names stand in
// more than one and the earlier row answers the lookup.
TEST(FunctionTable, RowsStandInTheirSectionOrderAndEveryRowHasAnEntry) {
  // The expected extension section is built from two sources: the second names listed above and
  // the names that moxtest::extensionFunctions() gives group by group. Being a set, it silently
  // merges a name that both sources hold.
  std::set<std::string> extSection(kExtSecondNames.begin(), kExtSecondNames.end());
  for (const auto& group : moxtest::extensionFunctions()) extSection.insert(group.second.begin(), group.second.end());
  // The fixed number guards the expectation itself. A name lost from a group, or one that two
  // groups or the second names share, would make the set smaller than 341 and shift the section
  // borders computed from its size below.
  ASSERT_EQ(341u, extSection.size());
  const std::set<std::string> es1Section(kEs1Section.begin(), kEs1Section.end());
  // The same guard for the OpenGL ES 1.1 list: a name typed twice would vanish in the set and
  // leave fewer than 145.
  ASSERT_EQ(145u, es1Section.size());
  // The two ordered sections are joined into one list, so a single loop can compare them and the
  // border between them is checked along with the names.
  std::vector<std::string> expected = kGlesSection;
  expected.insert(expected.end(), kEglSection.begin(), kEglSection.end());
  const std::vector<std::string> names = tableNames();
  // The number of rows before the ordered part: 341 + 145 = 486, which makes glActiveTexture of
  // the OpenGL ES 2.0 functions row 486.
  const size_t ordered = extSection.size() + es1Section.size();
  // This has to be an ASSERT and has to come before the comparisons: the iterator ranges and the
  // index below reach up to row 920 and would run past the end of a shorter vector. The sum is 486
  // + 369 + 66 = 921.
  ASSERT_EQ(ordered + expected.size(), names.size());
  // The range has exactly as many rows as the set has names. A name standing twice in the section
  // would therefore leave the set built from the rows one short, so equality also proves that each
  // name has one row here.
  EXPECT_EQ(extSection, std::set<std::string>(names.begin(), names.begin() + extSection.size()));
  // Rows 341 to 485, compared in the same way. A row that slipped over the border from the
  // extension section would fail both this check and the one before it.
  EXPECT_EQ(es1Section, std::set<std::string>(names.begin() + extSection.size(), names.begin() + ordered));
  // Expected name i belongs to row 486 + i. A single row inserted or dropped would already have
  // failed the size check; what shows up here is a swap or a misspelling, reported with its row
  // number.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], names[ordered + i]) << "row " << ordered + i;
  // A null entry is also what the lookup answers for an unknown name, so a row with a null entry
  // would look to a caller like a function the table does not have.
  for (const Ext::SFunctionEntry* row = Ext::functionTable; row->name; ++row) EXPECT_NE(nullptr, row->entry) << row->name;
}

// The whole table's counts: 921 rows, of which 70 repeat one of 69 names of an earlier row, so
// 851 names are distinct; and a repeated name never points at the same entry twice.
TEST(FunctionTable, CountsRowsRepeatsAndDistinctNames) {
  // Groups the entries by name while keeping them in table order, so the front of each vector is
  // the entry that a lookup by that name returns. The rows are counted separately in the loop
  // header, because the map's size gives only the number of distinct names.
  std::map<std::string, std::vector<const void*>> rows;
  size_t total = 0;
  for (const Ext::SFunctionEntry* row = Ext::functionTable; row->name; ++row, ++total) rows[row->name].push_back(row->entry);
  size_t repeatingRows = 0, repeatedNames = 0;
  for (const auto& [name, entries] : rows) {
    // A name with one row has nothing to compare and adds to neither counter.
    if (entries.size() < 2) continue;
    ++repeatedNames;
    // Counts the rows after the first one. glGetPointerv stands in the extension, OpenGL ES 1.1
    // and OpenGL ES 2.0 to 3.2 sections and adds 2; the other 68 repeated names have two rows and
    // add 1 each, which gives 68 + 2 = 70.
    repeatingRows += entries.size() - 1;
    // The set drops equal pointers, so the sizes differ as soon as two rows of one name share an
    // entry. Sharing an entry between different names is fine and happens: glDebugMessageControl
    // and glDebugMessageControlKHR lead to the same function.
    EXPECT_EQ(entries.size(), std::set<const void*>(entries.begin(), entries.end()).size()) << name;
  }
  // The four numbers depend on each other: 921 rows less 70 repeats leave 851 names. They are
  // EXPECTs so that one run shows which of them moved. A new function with a fresh name raises the
  // first two by 1; one whose name already has a single row raises the total and both repeat
  // counts by 1 and leaves 851 as it is.
  EXPECT_EQ(921u, total);
  EXPECT_EQ(851u, rows.size());
  EXPECT_EQ(70u, repeatingRows);
  EXPECT_EQ(69u, repeatedNames);
}

// Checks which entry wins when a name has several rows, and that the text has to match exactly.
// Comparing addresses is needed here, since a lookup that took a later row would still return a
// usable, non-null function.
TEST(FunctionTable, LookupFindsTheLibrarysEntryByExactName) {
  // The entry is held as const void* so that functions with different signatures fit in one array.
  // A null entry means that the lookup must not find the name.
  struct Case {
    const char* name;
    const void* entry;
  };
  // The names are picked from the four sections. The telling ones have several rows: glGetPointerv
  // has three and must give the extension entry, and glDrawArrays has one in the OpenGL ES 1.1
  // section and one in the next and must give the Es1Entry function. Moving a section would turn
  // these rows red. Among the names that give null, one differs from a real name just in case and
  // another just by a trailing space, which rules out matching that ignores case or trims the
  // text.
  const Case cases[] = {
      {"glDiscardFramebufferEXT", reinterpret_cast<const void*>(&ext::DiscardFramebufferEXT)},
      {"glTexStorage3DMultisampleOES", reinterpret_cast<const void*>(&ext::TexStorage3DMultisampleOES)},
      // The core names of the debug-output functions stand in the OpenGL ES 2 section too; the
      // earlier extension section wins.
      {"glDebugMessageControl", reinterpret_cast<const void*>(&ext::DebugMessageControlKHR)},
      {"glDebugMessageControlKHR", reinterpret_cast<const void*>(&ext::DebugMessageControlKHR)},
      {"glGetPointerv", reinterpret_cast<const void*>(&ext::GetPointervKHR)},
      {"glMultiDrawElements", reinterpret_cast<const void*>(&ext::MultiDrawElementsEXT)},
      {"glMultiDrawArrays", reinterpret_cast<const void*>(&ext::MultiDrawArraysEXT)},
      {"glDrawArraysInstanced", reinterpret_cast<const void*>(&gles::drawArraysInstanced)},
      // OpenGL ES 1.1 names, also those the OpenGL ES 2 section has: the earlier section wins
      // (the entry records a call made in an OpenGL ES 2 or later context as that API's call).
      {"glDrawArrays", reinterpret_cast<const void*>(&Es1Entry::_glDrawArrays)},
      {"glActiveTexture", reinterpret_cast<const void*>(&Es1Entry::_glActiveTexture)},
      {"glTexParameterxv", reinterpret_cast<const void*>(&Es1Entry::_glTexParameterxv)},
      {"glClientActiveTexture", reinterpret_cast<const void*>(&Es1Entry::_glClientActiveTexture)},
      {"glViewportIndexedfOES", reinterpret_cast<const void*>(&gles::viewportIndexedfOES)},
      {"glBlendBarrier", reinterpret_cast<const void*>(&gles::blendBarrier)},
      {"glFramebufferTextureMultisampleMultiviewOVR",
       reinterpret_cast<const void*>(&gles::framebufferTextureMultisampleMultiviewOVR)},
      {"eglGetProcAddress", reinterpret_cast<const void*>(&egl::getProcAddress)},
      {"eglCreatePlatformPixmapSurfaceEXT", reinterpret_cast<const void*>(&egl::createPlatformPixmapSurfaceEXT)},
      {"eglSwapBuffers", reinterpret_cast<const void*>(&egl::swapBuffers)},
      // Not in the table, or not spelt as the table spells it.
      {"glBlendEquationEXT", nullptr},
      {"gldrawarraysinstanced", nullptr},
      {"glDrawArraysInstanced ", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  // The last case passes a null name, which has to be answered with null although the row that
  // ends the table has a null name too. The message prints a readable word in its place.
  for (const Case& c : cases) EXPECT_EQ(c.entry, Ext::findFunction(c.name)) << (c.name ? c.name : "(null)");
}

}  // namespace
