// The shared thread-local key of ThreadLocalPointer on POSIX threads.
#include "ThreadLocalPointer.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <mutex>

namespace internal {

namespace {

struct SNode {
  void* value;
  CleanUp* cleanUp;
};
typedef std::map<const void*, SNode> TMap;

// Guarded so that a pointer used before the load-time initialiser (or after the key was
// deleted at exit) never touches a key that does not exist.
std::mutex s_keyMutex;
pthread_key_t s_key;
std::atomic<bool> s_keyValid(false);

bool keyValid() { return s_keyValid.load(); }

}  // namespace

namespace os {

void init() {
  std::lock_guard<std::mutex> guard(s_keyMutex);
  if (s_keyValid) return;
  s_keyValid.store(pthread_key_create(&s_key, &internal::cleanUp) == 0);
}

void free() {
  std::lock_guard<std::mutex> guard(s_keyMutex);
  if (!s_keyValid) return;
  s_keyValid.store(false);
  pthread_key_delete(s_key);
}

void* getValue() {
  if (!keyValid()) return nullptr;
  return pthread_getspecific(s_key);
}

void setValue(void* map) {
  if (!keyValid()) init();
  if (keyValid()) pthread_setspecific(s_key, map);
}

}  // namespace os

void* get(const void* owner) {
  TMap* map = static_cast<TMap*>(os::getValue());
  if (!map) return nullptr;
  TMap::const_iterator it = map->find(owner);
  return it == map->end() ? nullptr : it->second.value;
}

void set(void* owner, void* value, CleanUp* cleanUp, bool disposeOld) {
  TMap* map = static_cast<TMap*>(os::getValue());
  if (!map) {
    map = new TMap;
    os::setValue(map);
    if (os::getValue() != map) {
      // No key could be made: keep nothing rather than lose the map.
      delete map;
      return;
    }
  }
  TMap::iterator it = map->find(owner);
  if (it != map->end()) {
    if (disposeOld && it->second.cleanUp) (*it->second.cleanUp)(it->second.value);
    // The clean-up may have reached this map again; look the entry up afresh.
    it = map->find(owner);
    if (it == map->end()) {
      if (value || cleanUp) map->insert(std::make_pair(owner, SNode{value, cleanUp}));
      return;
    }
    if (value || cleanUp) {
      it->second.value = value;
      it->second.cleanUp = cleanUp;
    } else {
      map->erase(it);
    }
    return;
  }
  if (value || cleanUp) map->insert(std::make_pair(owner, SNode{value, cleanUp}));
}

void cleanUp(void* p) {
  TMap* map = static_cast<TMap*>(p);
  if (!map) return;
  for (TMap::iterator it = map->begin(); it != map->end(); ++it) {
    if (it->second.cleanUp) (*it->second.cleanUp)(it->second.value);
  }
  delete map;
}

}  // namespace internal
