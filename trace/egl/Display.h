// Model of one initialised EGL display: it owns the contexts, surfaces, syncs and images
// created on it, keyed by the driver's handles (ordered by address, which fixes the order of
// the snapshot). Display models live until process exit; eglTerminate only empties them.
#pragma once

#include <map>

#include "trace/egl/Helpers.h"
#include "trace/ext/EGLExtensionLoader.h"

class CriticalSection;

namespace egl {

class Context;
class Surface;
class WindowSurface;
class PixmapSurface;
class PbufferSurface;
class Sync;
class Image;

class Display {
 public:
  Display();
  // Deletes every model the display still owns.
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool isInitialised() const { return initialised; }

  // The snapshot of the display: its eglInitialize, then every context, window, pixmap and
  // pbuffer surface, each kind in ascending handle order, except that a context follows the
  // context it shares with. Under the tracker's lock.
  void write() const;

  // The model of a handle; null for a null handle or one not in that map.
  Context* getContext(void* handle) const;
  Sync* getSync(void* handle) const;
  Image* getImage(void* handle) const;
  // Searches the window, then the pixmap, then the pbuffer map.
  Surface* getSurface(void* handle) const;

  // Erase the handle's entry only; the caller deletes the model.
  void removeContext(void* handle);
  void removeSync(void* handle);
  void removeImage(void* handle);
  // Erases the handle from all three surface maps.
  void removeSurface(void* handle);

  bool initialised = false;
  void* handle = nullptr;
  std::map<void*, Context*> contexts;
  std::map<void*, WindowSurface*> windowSurfaces;
  std::map<void*, PixmapSurface*> pixmapSurfaces;
  std::map<void*, PbufferSurface*> pbufferSurfaces;
  std::map<void*, Sync*> syncs;
  std::map<void*, Image*> images;
  EGLDisplayExtensions extensions;
  BlobSetFunc appBlobSetFunc = nullptr;  // the application's blob-cache functions
  BlobGetFunc appBlobGetFunc = nullptr;

  // The tracker's lock, taken by the lookups above so that a lookup on one thread never walks
  // a map that another thread's creation or destruction is changing. Null: no locking.
  CriticalSection* lock = nullptr;
};

}  // namespace egl
