/*
 * Looks up and unlinks models by handle, holding the tracker's lock for the length of one call.
 * The lock does not protect a returned model afterwards: the pointer is good only until someone
 * deletes the model.
 */
#include "trace/egl/Display.h"

#include "CriticalSection.h"
#include "trace/egl/Context.h"
#include "trace/egl/Image.h"
#include "trace/egl/Surface.h"
#include "trace/egl/Sync.h"

namespace egl {

namespace {

// Uses the map's own find because indexing would insert a null entry for an unknown handle.
template <class Map>
typename Map::mapped_type find(const Map& map, void* handle) {
  if (!handle) return nullptr;
  auto it = map.find(handle);
  return it == map.end() ? nullptr : it->second;
}

template <class Map>
void deleteAll(Map& map) {
  for (auto& entry : map) delete entry.second;
  map.clear();
}

}  // namespace

Display::Display() = default;

// Takes no lock, so no other thread may still be using the display.
Display::~Display() {
  deleteAll(contexts);
  deleteAll(windowSurfaces);
  deleteAll(pixmapSurfaces);
  deleteAll(pbufferSurfaces);
  deleteAll(syncs);
  deleteAll(images);
}

Context* Display::getContext(void* h) const {
  CriticalSection::Locker locker(lock);
  return find(contexts, h);
}

Sync* Display::getSync(void* h) const {
  CriticalSection::Locker locker(lock);
  return find(syncs, h);
}

Image* Display::getImage(void* h) const {
  CriticalSection::Locker locker(lock);
  return find(images, h);
}

Surface* Display::getSurface(void* h) const {
  CriticalSection::Locker locker(lock);
  if (Surface* s = find(windowSurfaces, h)) return s;
  if (Surface* s = find(pixmapSurfaces, h)) return s;
  return find(pbufferSurfaces, h);
}

// Fetch the model before this call: once unlinked, neither a lookup nor the destructor reaches it.
void Display::removeContext(void* h) {
  CriticalSection::Locker locker(lock);
  contexts.erase(h);
}

void Display::removeSync(void* h) {
  CriticalSection::Locker locker(lock);
  syncs.erase(h);
}

void Display::removeImage(void* h) {
  CriticalSection::Locker locker(lock);
  images.erase(h);
}

// Needs no knowledge of the surface's kind, since erasing an absent key does nothing.
void Display::removeSurface(void* h) {
  CriticalSection::Locker locker(lock);
  windowSurfaces.erase(h);
  pixmapSurfaces.erase(h);
  pbufferSurfaces.erase(h);
}

}  // namespace egl
