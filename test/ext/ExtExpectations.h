// What the extension layer must do for each of its functions, written down independently of the
// extension list: the functions of each extension as the interface of the ext:: entry functions
// groups them, and the few whose refusal names several extensions or another name. Tests set
// the library's behaviour beside these expectations.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace moxtest {

// Extension -> its functions.
inline const std::vector<std::pair<std::string, std::vector<std::string>>>& extensionFunctions() {
  // Built once, on the first call, and shared by reference afterwards. Each function should stand
  // in one group only, because owningExtension() turns this table round and keeps a single owner
  // per name. A function left out has no owner at all, and the lookups with at() in
  // requiredExtensions() and noContextLine() then throw std::out_of_range. Extension names are
  // compared as plain text, so they must be spelled exactly as in the other tables here. The order
  // of the groups and of the names inside them is kept for callers that walk the table.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> s_groups = {
    {"GL_OES_EGL_image", {"glEGLImageTargetTexture2DOES", "glEGLImageTargetRenderbufferStorageOES"}},
    {"GL_OES_get_program_binary", {"glGetProgramBinaryOES", "glProgramBinaryOES"}},
    {"GL_OES_mapbuffer", {"glMapBufferOES", "glUnmapBufferOES", "glGetBufferPointervOES"}},
    {"GL_OES_texture_3D", {"glTexImage3DOES", "glTexSubImage3DOES", "glCopyTexSubImage3DOES",
      "glCompressedTexImage3DOES", "glCompressedTexSubImage3DOES", "glFramebufferTexture3DOES"}},
    {"GL_OES_vertex_array_object", {"glBindVertexArrayOES", "glDeleteVertexArraysOES", "glGenVertexArraysOES",
      "glIsVertexArrayOES"}},
    {"GL_KHR_debug", {"glDebugMessageControlKHR", "glDebugMessageInsertKHR", "glDebugMessageCallbackKHR",
      "glGetDebugMessageLogKHR", "glPushDebugGroupKHR", "glPopDebugGroupKHR", "glObjectLabelKHR",
      "glGetObjectLabelKHR", "glObjectPtrLabelKHR", "glGetObjectPtrLabelKHR", "glGetPointervKHR"}},
    {"GL_AMD_performance_monitor", {"glGetPerfMonitorGroupsAMD", "glGetPerfMonitorCountersAMD",
      "glGetPerfMonitorGroupStringAMD", "glGetPerfMonitorCounterStringAMD", "glGetPerfMonitorCounterInfoAMD",
      "glGenPerfMonitorsAMD", "glDeletePerfMonitorsAMD", "glSelectPerfMonitorCountersAMD", "glBeginPerfMonitorAMD",
      "glEndPerfMonitorAMD", "glGetPerfMonitorCounterDataAMD"}},
    {"GL_ANGLE_framebuffer_blit", {"glBlitFramebufferANGLE"}},
    {"GL_ANGLE_framebuffer_multisample", {"glRenderbufferStorageMultisampleANGLE"}},
    {"GL_ANGLE_instanced_arrays", {"glDrawArraysInstancedANGLE", "glDrawElementsInstancedANGLE",
      "glVertexAttribDivisorANGLE"}},
    {"GL_ANGLE_translated_shader_source", {"glGetTranslatedShaderSourceANGLE"}},
    {"GL_APPLE_copy_texture_levels", {"glCopyTextureLevelsAPPLE"}},
    {"GL_APPLE_framebuffer_multisample", {"glRenderbufferStorageMultisampleAPPLE",
      "glResolveMultisampleFramebufferAPPLE"}},
    {"GL_APPLE_sync", {"glFenceSyncAPPLE", "glIsSyncAPPLE", "glDeleteSyncAPPLE", "glClientWaitSyncAPPLE",
      "glWaitSyncAPPLE", "glGetInteger64vAPPLE", "glGetSyncivAPPLE"}},
    {"GL_EXT_debug_label", {"glLabelObjectEXT", "glGetObjectLabelEXT"}},
    {"GL_EXT_debug_marker", {"glInsertEventMarkerEXT", "glPushGroupMarkerEXT", "glPopGroupMarkerEXT"}},
    {"GL_EXT_discard_framebuffer", {"glDiscardFramebufferEXT"}},
    {"GL_EXT_map_buffer_range", {"glMapBufferRangeEXT", "glFlushMappedBufferRangeEXT"}},
    {"GL_EXT_multisampled_render_to_texture", {"glRenderbufferStorageMultisampleEXT",
      "glFramebufferTexture2DMultisampleEXT"}},
    {"GL_EXT_multiview_draw_buffers", {"glReadBufferIndexedEXT", "glDrawBuffersIndexedEXT", "glGetIntegeri_vEXT"}},
    {"GL_EXT_multi_draw_arrays", {"glMultiDrawArraysEXT", "glMultiDrawElementsEXT"}},
    {"GL_EXT_occlusion_query_boolean", {"glGenQueriesEXT", "glDeleteQueriesEXT", "glIsQueryEXT", "glBeginQueryEXT",
      "glEndQueryEXT", "glGetQueryivEXT", "glGetQueryObjectuivEXT"}},
    {"GL_EXT_robustness", {"glGetGraphicsResetStatusEXT", "glReadnPixelsEXT", "glGetnUniformfvEXT",
      "glGetnUniformivEXT"}},
    {"GL_EXT_separate_shader_objects", {"glUseProgramStagesEXT", "glActiveShaderProgramEXT",
      "glCreateShaderProgramvEXT", "glBindProgramPipelineEXT", "glDeleteProgramPipelinesEXT",
      "glGenProgramPipelinesEXT", "glIsProgramPipelineEXT", "glProgramParameteriEXT", "glGetProgramPipelineivEXT",
      "glProgramUniform1iEXT", "glProgramUniform2iEXT", "glProgramUniform3iEXT", "glProgramUniform4iEXT",
      "glProgramUniform1fEXT", "glProgramUniform2fEXT", "glProgramUniform3fEXT", "glProgramUniform4fEXT",
      "glProgramUniform1ivEXT", "glProgramUniform2ivEXT", "glProgramUniform3ivEXT", "glProgramUniform4ivEXT",
      "glProgramUniform1fvEXT", "glProgramUniform2fvEXT", "glProgramUniform3fvEXT", "glProgramUniform4fvEXT",
      "glProgramUniformMatrix2fvEXT", "glProgramUniformMatrix3fvEXT", "glProgramUniformMatrix4fvEXT",
      "glValidateProgramPipelineEXT", "glGetProgramPipelineInfoLogEXT", "glProgramUniform1uiEXT",
      "glProgramUniform2uiEXT", "glProgramUniform3uiEXT", "glProgramUniform4uiEXT", "glProgramUniform1uivEXT",
      "glProgramUniform2uivEXT", "glProgramUniform3uivEXT", "glProgramUniform4uivEXT",
      "glProgramUniformMatrix2x3fvEXT", "glProgramUniformMatrix3x2fvEXT", "glProgramUniformMatrix2x4fvEXT",
      "glProgramUniformMatrix4x2fvEXT", "glProgramUniformMatrix3x4fvEXT", "glProgramUniformMatrix4x3fvEXT"}},
    {"GL_EXT_texture_storage", {"glTexStorage1DEXT", "glTexStorage2DEXT", "glTexStorage3DEXT",
      "glTextureStorage1DEXT", "glTextureStorage2DEXT", "glTextureStorage3DEXT"}},
    {"GL_QEL_multisampled_render_to_texture", {"glRenderbufferStorageMultisampleQEL",
      "glFramebufferTexture2DMultisampleQEL"}},
    {"GL_NV_coverage_sample", {"glCoverageMaskNV", "glCoverageOperationNV"}},
    {"GL_NV_draw_buffers", {"glDrawBuffersNV"}},
    {"GL_NV_fence", {"glDeleteFencesNV", "glGenFencesNV", "glIsFenceNV", "glTestFenceNV", "glGetFenceivNV",
      "glFinishFenceNV", "glSetFenceNV"}},
    {"GL_NV_read_buffer", {"glReadBufferNV"}},
    {"GL_QCOM_alpha_test", {"glAlphaFuncQCOM"}},
    {"GL_QCOM_driver_control", {"glGetDriverControlsQCOM", "glGetDriverControlStringQCOM",
      "glEnableDriverControlQCOM", "glDisableDriverControlQCOM"}},
    {"GL_QCOM_extended_get", {"glExtGetTexturesQCOM", "glExtGetBuffersQCOM", "glExtGetRenderbuffersQCOM",
      "glExtGetFramebuffersQCOM", "glExtGetTexLevelParameterivQCOM", "glExtTexObjectStateOverrideiQCOM",
      "glExtGetTexSubImageQCOM", "glExtGetBufferPointervQCOM"}},
    {"GL_QCOM_extended_get2", {"glExtGetShadersQCOM", "glExtGetProgramsQCOM", "glExtIsProgramBinaryQCOM",
      "glExtGetProgramBinarySourceQCOM"}},
    {"GL_QCOM_tiled_rendering", {"glStartTilingQCOM", "glEndTilingQCOM"}},
    {"GL_QEL_texture_stream", {"glTexBindStreamQEL", "glGetTexStreamDeviceAttributeivQEL",
      "glGetTexStreamDeviceNameQEL"}},
    {"GL_EXT_draw_buffers", {"glDrawBuffersEXT"}},
    {"GL_OES_blend_equation_separate", {"glBlendEquationSeparateOES"}},
    {"GL_OES_blend_func_separate", {"glBlendFuncSeparateOES"}},
    {"GL_OES_blend_subtract", {"glBlendEquationOES"}},
    {"GL_OES_draw_texture", {"glDrawTexsOES", "glDrawTexiOES", "glDrawTexxOES", "glDrawTexsvOES", "glDrawTexivOES",
      "glDrawTexxvOES", "glDrawTexfOES", "glDrawTexfvOES"}},
    {"GL_OES_fixed_point", {"glAlphaFuncxOES", "glClearColorxOES", "glClearDepthxOES", "glClipPlanexOES",
      "glColor4xOES", "glDepthRangexOES", "glFogxOES", "glFogxvOES", "glFrustumxOES", "glGetClipPlanexOES",
      "glGetFixedvOES", "glGetLightxvOES", "glGetMaterialxvOES", "glGetTexEnvxvOES", "glGetTexParameterxvOES",
      "glLightModelxOES", "glLightModelxvOES", "glLightxOES", "glLightxvOES", "glLineWidthxOES", "glLoadMatrixxOES",
      "glMaterialxOES", "glMaterialxvOES", "glMultMatrixxOES", "glMultiTexCoord4xOES", "glNormal3xOES",
      "glOrthoxOES", "glPointParameterxOES", "glPointParameterxvOES", "glPointSizexOES", "glPolygonOffsetxOES",
      "glRotatexOES", "glSampleCoveragexOES", "glScalexOES", "glTexEnvxOES", "glTexEnvxvOES", "glTexParameterxOES",
      "glTexParameterxvOES", "glTranslatexOES"}},
    {"GL_OES_framebuffer_object", {"glIsRenderbufferOES", "glBindRenderbufferOES", "glDeleteRenderbuffersOES",
      "glGenRenderbuffersOES", "glRenderbufferStorageOES", "glGetRenderbufferParameterivOES", "glIsFramebufferOES",
      "glBindFramebufferOES", "glDeleteFramebuffersOES", "glGenFramebuffersOES", "glCheckFramebufferStatusOES",
      "glFramebufferRenderbufferOES", "glFramebufferTexture2DOES", "glGetFramebufferAttachmentParameterivOES",
      "glGenerateMipmapOES"}},
    {"GL_OES_matrix_palette", {"glCurrentPaletteMatrixOES", "glLoadPaletteFromModelViewMatrixOES",
      "glMatrixIndexPointerOES", "glWeightPointerOES"}},
    {"GL_OES_query_matrix", {"glQueryMatrixxOES"}},
    {"GL_OES_single_precision", {"glDepthRangefOES", "glFrustumfOES", "glOrthofOES", "glClipPlanefOES",
      "glGetClipPlanefOES", "glClearDepthfOES"}},
    {"GL_OES_texture_cube_map", {"glTexGenfOES", "glTexGenfvOES", "glTexGeniOES", "glTexGenivOES", "glTexGenxOES",
      "glTexGenxvOES", "glGetTexGenfvOES", "glGetTexGenivOES", "glGetTexGenxvOES"}},
    {"GL_QEL_user_clip_plane", {"glClipPlanefQEL", "glClipPlanexQEL"}},
    {"GL_KHR_blend_equation_advanced", {"glBlendBarrierKHR"}},
    {"GL_OES_texture_storage_multisample_2d_array", {"glTexStorage3DMultisampleOES"}},
    {"GL_OES_sample_shading", {"glMinSampleShadingOES"}},
    {"GL_EXT_copy_image", {"glCopyImageSubDataEXT"}},
    {"GL_EXT_draw_buffers_indexed", {"glEnableiEXT", "glDisableiEXT", "glBlendEquationiEXT",
      "glBlendEquationSeparateiEXT", "glBlendFunciEXT", "glBlendFuncSeparateiEXT", "glColorMaskiEXT",
      "glIsEnablediEXT"}},
    {"GL_EXT_geometry_shader", {"glFramebufferTextureEXT"}},
    {"GL_EXT_primitive_bounding_box", {"glPrimitiveBoundingBoxEXT"}},
    {"GL_EXT_tessellation_shader", {"glPatchParameteriEXT"}},
    {"GL_EXT_texture_border_clamp", {"glTexParameterIivEXT", "glTexParameterIuivEXT", "glGetTexParameterIivEXT",
      "glGetTexParameterIuivEXT", "glSamplerParameterIivEXT", "glSamplerParameterIuivEXT",
      "glGetSamplerParameterIivEXT", "glGetSamplerParameterIuivEXT"}},
    {"GL_EXT_texture_buffer", {"glTexBufferEXT", "glTexBufferRangeEXT"}},
    {"GL_EXT_buffer_storage", {"glBufferStorageEXT"}},
    {"GL_EXT_shader_pixel_local_storage2", {"glFramebufferPixelLocalStorageSizeEXT",
      "glGetFramebufferPixelLocalStorageSizeEXT", "glClearPixelLocalStorageuiEXT"}},
    {"GL_QEL_ray_tracing", {"glBuildComponentGroupQEL", "glMergeComponentGroupsQEL", "glDispatchRaysQEL",
      "glCreateComponentsQEL", "glDeleteComponentsQEL", "glComponentBufferRangeQEL", "glComponentFrontFaceQEL",
      "glComponentGeometryQEL", "glComponentIndexedGeometryQEL", "glComponentOccluderQEL",
      "glComponentRayVisibilityQEL", "glComponentVertexArrayQEL", "glComponentVisibleFaceQEL", "glIsComponentQEL",
      "glGetComponentInfoivQEL", "glGetComponentInfoi_vQEL", "glGetComponentProgramHandleQEL",
      "glGetComponentProgramStagesHandleQEL", "glCreateComponentGroupsQEL", "glDeleteComponentGroupsQEL",
      "glComponentGroupExtentQEL", "glIsComponentGroupQEL", "glGetComponentGroupExtentPrecisionQEL",
      "glGetComponentGroupExtentQEL", "glGetComponentGroupHandleQEL", "glCreateSceneArrayQEL",
      "glDeleteSceneArrayQEL", "glBindSceneArrayComponentGroupQEL", "glSceneArrayRayBlockSizeQEL",
      "glIsSceneArrayQEL", "glGetSceneArrayInfoiQEL", "glBindSceneArrayQEL", "glRayBounceLimitQEL",
      "glProgramMaxRayEmitsQEL", "glRayProgramBufferRangeQEL", "glGetProgrami_vQEL", "glGetRayProgramHandleQEL"}},
    {"GL_QEL_clear_texture", {"glClearTexImageQEL", "glClearTexSubImageQEL"}},
    {"GL_QEL_bindless_texture", {"glGetTextureHandleQEL", "glGetTextureSamplerHandleQEL", "glUniformHandleui64QEL",
      "glUniformHandleui64vQEL", "glProgramUniformHandleui64QEL", "glProgramUniformHandleui64vQEL"}},
  };
  return s_groups;
}

// Every function with the extension that owns it.
inline std::map<std::string, std::string> owningExtension() {
  // The map is built anew on every call and returned by value, so a test that looks up many
  // functions does better to keep one copy than to call this in a loop. As an example,
  // glUnmapBufferOES leads to GL_OES_mapbuffer.
  std::map<std::string, std::string> owner;
  // Plain assignment means that a name listed in two groups would silently end up with the later
  // one.
  for (const auto& group : extensionFunctions())
    for (const std::string& f : group.second) owner[f] = group.first;
  return owner;
}

// The extensions a function's recorder requires, in the order its refusal line names them.
inline std::vector<std::string> requiredExtensions(const std::string& function) {
  // These entries replace the owner lookup instead of adding to it, so each has to repeat the
  // owning extension itself, here GL_EXT_texture_storage in first place. The order inside an entry
  // matters as well: refusalLine() joins the names just as they stand, and a swap would change the
  // expected text.
  static const std::map<std::string, std::vector<std::string>> s_several = {
      {"glTexStorage3DEXT", {"GL_EXT_texture_storage", "GL_OES_texture_3D"}},
      {"glTextureStorage1DEXT", {"GL_EXT_texture_storage", "GL_EXT_direct_state_access"}},
      {"glTextureStorage2DEXT", {"GL_EXT_texture_storage", "GL_EXT_direct_state_access"}},
      {"glTextureStorage3DEXT", {"GL_EXT_texture_storage", "GL_EXT_direct_state_access", "GL_OES_texture_3D"}},
  };
  auto it = s_several.find(function);
  // The caller gets a copy, so changing the result cannot disturb the static table.
  if (it != s_several.end()) return it->second;
  // The usual case is a list of one: glTexStorage2DEXT is not in the table above and gives just
  // GL_EXT_texture_storage. An unknown function makes at() throw std::out_of_range, so a
  // misspelled name stops the test instead of yielding an empty requirement.
  return {owningExtension().at(function)};
}

// The line a refused call prints when the context lacks one of the required extensions.
inline std::string refusalLine(const std::string& function) {
  // Only these five debug functions lose their suffix in a refusal. The other members of
  // GL_KHR_debug keep it, glObjectPtrLabelKHR among them, although its getter
  // glGetObjectPtrLabelKHR is listed. That differs from noContextLine(), which shortens the whole
  // group, so the two rules cannot be merged into one.
  static const std::map<std::string, std::string> s_named = {
      {"glDebugMessageCallbackKHR", "glDebugMessageCallback"}, {"glObjectLabelKHR", "glObjectLabel"},
      {"glGetObjectLabelKHR", "glGetObjectLabel"},             {"glGetObjectPtrLabelKHR", "glGetObjectPtrLabel"},
      {"glGetPointervKHR", "glGetPointerv"},
  };
  auto it = s_named.find(function);
  // Just the printed name is replaced. The extensions below are still looked up with the full
  // function name, since the shortened form is in none of the tables and at() would throw on it.
  std::string line = "Unable to record " + (it != s_named.end() ? it->second : function) + " as extension ";
  const std::vector<std::string> required = requiredExtensions(function);
  // The separator goes in front of every name but the first. For glTextureStorage3DEXT the line
  // reads: Unable to record glTextureStorage3DEXT as extension GL_EXT_texture_storage or
  // GL_EXT_direct_state_access or GL_OES_texture_3D is unsupported by the current context. The
  // whole list is named, whichever of the extensions the context lacks.
  for (size_t i = 0; i < required.size(); ++i) line += (i ? " or " : "") + required[i];
  return line + " is unsupported by the current context";
}

// The line a call prints when no context is current: the debug-output functions name their core
// form, the EGL-image renderbuffer function its extension.
inline std::string noContextLine(const std::string& function) {
  std::string name = function;
  // Cuts the last three characters, so glPopDebugGroupKHR becomes glPopDebugGroup. This relies on
  // every name in the GL_KHR_debug group ending in KHR; one without the suffix would lose part of
  // its real name. The owner lookup runs for every function and throws std::out_of_range for one
  // that is in no group.
  if (owningExtension().at(function) == "GL_KHR_debug") name = function.substr(0, function.size() - 3);
  // The text is an exact literal, colons included, and is not derived from the tables. Its sibling
  // glEGLImageTargetTexture2DOES, in the same extension, keeps its own name in the line.
  if (function == "glEGLImageTargetRenderbufferStorageOES") name = "GL::OES_EGL_image";
  return "Unable to record " + name + " as we failed to get the context";
}

// The extensions whose recorders are complete (their calls are recorded), but for the functions
// recordedIds() leaves out.
inline const std::set<std::string>& completeExtensions() {
  // Each entry must match a group name in extensionFunctions() letter for letter; a misspelled one
  // would never be found and would raise no error here. Listing an extension speaks for the group
  // as a whole, so whether a single function is expected to be recorded also depends on
  // recordedIds().
  static const std::set<std::string> s_complete = {
      "GL_OES_blend_equation_separate", "GL_OES_blend_func_separate", "GL_OES_blend_subtract",
      "GL_OES_draw_texture",            "GL_OES_fixed_point",         "GL_OES_single_precision",
      "GL_OES_texture_cube_map",        "GL_QEL_user_clip_plane"};
  return s_complete;
}

// The call ids of the functions whose recorders write their record, by family: the OES blend, program-binary, 3D-texture, robustness, texture-storage,
// debug-output and separate-shader-object program and pipeline recorders, and the OpenGL ES 1
// fixed-function ones (draw texture, fixed point but its texture-parameter pair, single
// precision, clip planes, texture-coordinate generation), the small OpenGL ES 3 families, and
// the recorders that keep the state trackers current or that the state snapshots replay through.
inline const std::set<uint16_t>& recordedIds() {
  // The lambda is called on the spot, which lets loops fill a set that is const afterwards, and it
  // runs only on the first call. Taken together the ranges and lists cover 4001 to 4329 with the
  // single exception of 4241. Nothing here ties an id to a function name, so a caller has to bring
  // that mapping itself.
  static const std::set<uint16_t> s_ids = [] {
    std::set<uint16_t> ids = {4134, 4135, 4136, 4126, 4127, 4232, 4233};
    // Both ends of each range belong to it, here and in the loops below: 4128 to 4133 adds six
    // ids. The counter is a uint16_t, and the highest bound used, 4329, is far below the point
    // where it would wrap round and the loop would never end.
    for (uint16_t id = 4128; id <= 4133; ++id) ids.insert(id);
    for (uint16_t id = 4167; id <= 4187; ++id) ids.insert(id);
    for (uint16_t id = 4204; id <= 4212; ++id) ids.insert(id);
    // Adds 47 ids, among them 4078 and 4079, which the list further down names again. The set
    // keeps one copy of each, so overlapping entries do no harm, but to take an id out it has to
    // be removed from every place that adds it.
    for (uint16_t id = 4042; id <= 4088; ++id) ids.insert(id);
    for (uint16_t id = 4138; id <= 4154; ++id) ids.insert(id);
    for (uint16_t id : {4192, 4193, 4194, 4195, 4196, 4199, 4202, 4203}) ids.insert(id);
    for (uint16_t id = 4213; id <= 4231; ++id) ids.insert(id);
    for (uint16_t id = 4234; id <= 4239; ++id) ids.insert(id);
    // Stops at 4284, right before the range that begins at 4285 further down, so the two together
    // run without a gap to 4329. The id missing from the whole set, 4241, lies just below this
    // start.
    for (uint16_t id = 4242; id <= 4284; ++id) ids.insert(id);
    for (uint16_t id = 4004; id <= 4029; ++id) ids.insert(id);
    // Mostly single ids that fill holes between the ranges: 4040 and 4041, for instance, close the
    // space between the range ending at 4039 and the one starting at 4042.
    for (uint16_t id : {4040, 4041, 4078, 4079, 4089, 4090, 4103, 4104, 4137, 4165, 4197, 4198, 4200, 4201, 4240})
      ids.insert(id);
    // The discard, mapped-range, multisampled-attachment and multi-draw EXT recorders, the ANGLE
    // blit, instancing and translated-source ones, and the APPLE copy, resolve and sync ones.
    for (uint16_t id : {4001, 4002, 4003, 4163, 4164, 4166, 4102, 4188, 4189, 4190, 4191, 4155, 4105})
      ids.insert(id);
    // Seven ids, as many as the functions extensionFunctions() lists under GL_APPLE_sync.
    for (uint16_t id = 4156; id <= 4162; ++id) ids.insert(id);
    // The vendor's texture-stream, ray-tracing, clear-texture and bindless-texture families, NV
    // fence and NV coverage sample.
    for (uint16_t id = 4030; id <= 4039; ++id) ids.insert(id);
    // These 45 ids equal in number the 37 ray-tracing, 2 clear-texture and 6 bindless-texture
    // functions in extensionFunctions(). If a function is added to one of those groups, the upper
    // bound needs another look.
    for (uint16_t id = 4285; id <= 4329; ++id) ids.insert(id);
    for (uint16_t id : {4106, 4107}) ids.insert(id);
    // The performance monitors and the extended-get, driver-control and tiled-rendering recorders.
    for (uint16_t id = 4091; id <= 4101; ++id) ids.insert(id);
    // Eighteen ids, matching the 8 functions of GL_QCOM_extended_get, the 4 of
    // GL_QCOM_extended_get2, the 4 of GL_QCOM_driver_control and the 2 of GL_QCOM_tiled_rendering.
    // The loop before it adds 11, the size of the GL_AMD_performance_monitor group.
    for (uint16_t id = 4108; id <= 4125; ++id) ids.insert(id);
    return ids;
  }();
  // The reference stays valid until the program ends and the set is const, so tests can share it
  // without copying.
  return s_ids;
}

}  // namespace moxtest
