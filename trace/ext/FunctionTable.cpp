// The name table of eglGetProcAddress. Its sections come in a fixed order, and a name standing
// in two sections resolves to the earlier one: the OpenGL ES extensions with the second names of
// their entry functions, OpenGL ES 1.1, OpenGL ES 2.0 to 3.2 (with the viewport-array and
// multiview calls), then EGL. So "glDrawArrays" answers the OpenGL ES 1 entry in every context;
// that entry, like the other 57 of the names both APIs have, records each call as the export of
// the calling thread's current context's API does.
// The extension, OpenGL ES 1 and OpenGL ES 2+ rows are expanded from the API lists in their
// order; the EGL section keeps an order of its own, so it is listed here.
#include "trace/ext/FunctionTable.h"

#include <cstring>

#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles2/Entry.h"

namespace Ext {

#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, ...) {#GLNAME, reinterpret_cast<const void*>(&ext::ENTRY)},
#define MOX_EXT_ALIAS(NAME, ENTRY) {#NAME, reinterpret_cast<const void*>(&ext::ENTRY)},

#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, FIELDS, INIT, \
                 MARGS, MRARGS, FALLBACK)                                                                    \
  {#GLNAME, reinterpret_cast<const void*>(&gles::ENTRY)},
#define MOX_EGL_ROW(NAME, ENTRY) {#NAME, reinterpret_cast<const void*>(&egl::ENTRY)},

const SFunctionEntry functionTable[] = {
#include "ext_rows.inc"
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  {#GLNAME, reinterpret_cast<const void*>(&Es1Entry::_##GLNAME)},
#include "gles1_entries.inc"
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, FIELDS, INIT, \
                 MARGS, MRARGS, FALLBACK)                                                                    \
  {#GLNAME, reinterpret_cast<const void*>(&gles::ENTRY)},
#include "ext_entries.inc"
    MOX_EGL_ROW(eglGetError, getError)
    MOX_EGL_ROW(eglGetDisplay, getDisplay)
    MOX_EGL_ROW(eglInitialize, initialize)
    MOX_EGL_ROW(eglTerminate, terminate)
    MOX_EGL_ROW(eglQueryString, queryString)
    MOX_EGL_ROW(eglGetConfigs, getConfigs)
    MOX_EGL_ROW(eglChooseConfig, chooseConfig)
    MOX_EGL_ROW(eglGetConfigAttrib, getConfigAttrib)
    MOX_EGL_ROW(eglCreateWindowSurface, createWindowSurface)
    MOX_EGL_ROW(eglCreatePbufferSurface, createPbufferSurface)
    MOX_EGL_ROW(eglCreatePixmapSurface, createPixmapSurface)
    MOX_EGL_ROW(eglDestroySurface, destroySurface)
    MOX_EGL_ROW(eglQuerySurface, querySurface)
    MOX_EGL_ROW(eglBindAPI, bindAPI)
    MOX_EGL_ROW(eglQueryAPI, queryAPI)
    MOX_EGL_ROW(eglWaitClient, waitClient)
    MOX_EGL_ROW(eglReleaseThread, releaseThread)
    MOX_EGL_ROW(eglCreatePbufferFromClientBuffer, createPbufferFromClientBuffer)
    MOX_EGL_ROW(eglSurfaceAttrib, surfaceAttrib)
    MOX_EGL_ROW(eglBindTexImage, bindTexImage)
    MOX_EGL_ROW(eglReleaseTexImage, releaseTexImage)
    MOX_EGL_ROW(eglSwapInterval, swapInterval)
    MOX_EGL_ROW(eglCreateContext, createContext)
    MOX_EGL_ROW(eglDestroyContext, destroyContext)
    MOX_EGL_ROW(eglMakeCurrent, makeCurrent)
    MOX_EGL_ROW(eglGetCurrentContext, getCurrentContext)
    MOX_EGL_ROW(eglGetCurrentSurface, getCurrentSurface)
    MOX_EGL_ROW(eglGetCurrentDisplay, getCurrentDisplay)
    MOX_EGL_ROW(eglQueryContext, queryContext)
    MOX_EGL_ROW(eglWaitGL, waitGL)
    MOX_EGL_ROW(eglWaitNative, waitNative)
    MOX_EGL_ROW(eglSwapBuffers, swapBuffers)
    MOX_EGL_ROW(eglCopyBuffers, copyBuffers)
    MOX_EGL_ROW(eglGetProcAddress, getProcAddress)
    MOX_EGL_ROW(eglCreateSync, createSync)
    MOX_EGL_ROW(eglDestroySync, destroySync)
    MOX_EGL_ROW(eglClientWaitSync, clientWaitSync)
    MOX_EGL_ROW(eglGetSyncAttrib, getSyncAttrib)
    MOX_EGL_ROW(eglCreateImage, createImage)
    MOX_EGL_ROW(eglDestroyImage, destroyImage)
    MOX_EGL_ROW(eglGetPlatformDisplay, getPlatformDisplay)
    MOX_EGL_ROW(eglCreatePlatformWindowSurface, createPlatformWindowSurface)
    MOX_EGL_ROW(eglCreatePlatformPixmapSurface, createPlatformPixmapSurface)
    MOX_EGL_ROW(eglWaitSync, waitSync)
    MOX_EGL_ROW(eglLockSurfaceKHR, lockSurfaceKHR)
    MOX_EGL_ROW(eglUnlockSurfaceKHR, unlockSurfaceKHR)
    MOX_EGL_ROW(eglCreateImageKHR, createImageKHR)
    MOX_EGL_ROW(eglDestroyImageKHR, destroyImageKHR)
    MOX_EGL_ROW(eglCreateSyncKHR, createSyncKHR)
    MOX_EGL_ROW(eglDestroySyncKHR, destroySyncKHR)
    MOX_EGL_ROW(eglClientWaitSyncKHR, clientWaitSyncKHR)
    MOX_EGL_ROW(eglSignalSyncKHR, signalSyncKHR)
    MOX_EGL_ROW(eglGetSyncAttribKHR, getSyncAttribKHR)
    MOX_EGL_ROW(eglSetSwapRectangleANDROID, setSwapRectangleANDROID)
    MOX_EGL_ROW(eglGetRenderBufferANDROID, getRenderBufferANDROID)
    MOX_EGL_ROW(eglSetBlobCacheFuncsANDROID, setBlobCacheFuncsANDROID)
    MOX_EGL_ROW(eglDupNativeFenceFDANDROID, dupNativeFenceFDANDROID)
    MOX_EGL_ROW(eglWaitSyncANDROID, waitSyncANDROID)
    MOX_EGL_ROW(eglWaitSyncKHR, waitSyncKHR)
    MOX_EGL_ROW(eglHibernateProcessQEL, hibernateProcessQEL)
    MOX_EGL_ROW(eglAwakenProcessQEL, awakenProcessQEL)
    MOX_EGL_ROW(eglSwapBuffersWithDamageEXT, swapBuffersWithDamageEXT)
    MOX_EGL_ROW(eglImageDumpCallbackQEL, imageDumpCallbackQEL)
    MOX_EGL_ROW(eglGetPlatformDisplayEXT, getPlatformDisplayEXT)
    MOX_EGL_ROW(eglCreatePlatformWindowSurfaceEXT, createPlatformWindowSurfaceEXT)
    MOX_EGL_ROW(eglCreatePlatformPixmapSurfaceEXT, createPlatformPixmapSurfaceEXT)
    {nullptr, nullptr},
};

#undef MOX_EGL_ROW

const void* findFunction(const char* name) {
  if (!name) return nullptr;
  for (const SFunctionEntry* row = functionTable; row->name; ++row) {
    if (strcmp(row->name, name) == 0) return row->entry;
  }
  return nullptr;
}

}  // namespace Ext
