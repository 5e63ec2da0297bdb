// Attribute lists as the EGL layer keeps and records them, the configuration attribute
// reader, and the functions the library puts between the driver and the application's
// callbacks (blob cache, image dump).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace egl {

class Display;

constexpr int32_t kNone = 0x3038;  // EGL_NONE

// Function types of the EGL calls as the entry functions take them.
using BlobSetFunc = void (*)(const void*, long, const void*, long);
using BlobGetFunc = long (*)(const void*, long, void*, long);
// The image-dump callback: (user data, a 32-bit value, image, a pointer).
using ImageDumpFunc = void (*)(const void*, unsigned int, void*, void*);
using ProcAddress = void (*)();

// Attribute lists are read up to their EGL_NONE. The walk is bounded far above any legal list
// so that an unterminated one cannot run on through memory; a list that reaches the bound is
// treated as ending there.
constexpr size_t kMaxAttributePairs = 4096;

// Number of entries of a list as the trace counts them: 0 for a null list, else the index of
// the first EGL_NONE at an even index plus one (the terminator is counted). Values at odd
// indices never end the list. A list without EGL_NONE within the bound counts every entry
// up to the bound.
template <class T>
uint32_t attributeCount(const T* list) {
  if (!list) return 0;
  for (size_t i = 0; i < 2 * kMaxAttributePairs; i += 2) {
    if (list[i] == kNone) return static_cast<uint32_t>(i + 1);
  }
  return static_cast<uint32_t>(2 * kMaxAttributePairs);
}

// The count of a list the driver refused: it ends at the first EGL_NONE in either place of a
// pair, since the driver stops reading at the entry it refuses and the application may have
// closed the list no further. The terminator (or the value equal to it) is counted.
template <class T>
uint32_t refusedAttributeCount(const T* list) {
  if (!list) return 0;
  for (size_t i = 0; i < 2 * kMaxAttributePairs; ++i) {
    if (list[i] == kNone) return static_cast<uint32_t>(i + 1);
  }
  return static_cast<uint32_t>(2 * kMaxAttributePairs);
}

// A copy of an attribute list in EGL form (pairs closed by EGL_NONE). Empty means that no list
// was given. Int lists hold EGLint entries, long lists EGLAttrib entries.
template <class T>
class AttributeList : public std::vector<T> {
 public:
  AttributeList() = default;
  explicit AttributeList(const T* list) { copyFrom(list); }

  // Copies list up to and including its first EGL_NONE at an even index; a null list empties
  // the copy. A list cut at the bound gets an EGL_NONE of its own, so every copy is closed.
  void copyFrom(const T* list) {
    this->clear();
    if (!list) return;
    const uint32_t n = attributeCount(list);
    this->assign(list, list + n);
    if (this->back() != kNone) this->push_back(kNone);
  }

  // The list in the form the EGL calls take it: null when empty.
  const T* list() const { return this->empty() ? nullptr : this->data(); }
};

// Every attribute of a configuration, read from the driver (32 fixed attributes, then those of
// the display's extensions), closed by EGL_NONE; failed queries are left out with a message.
void getConfigAttribs(void* config, void* display, AttributeList<int>& list);

// Whether the display has a configuration for OpenGL ES 3, asked of the driver; leaves no
// error behind in it.
bool displayOffersEs3(void* display);

// Driver-facing blob-cache functions of slot N (1 to 10), serving the display model in
// `display`. They obey DisableBlobCache and record what passes (CallId::Egl::EGLSetBlobFuncANDROID
// and EGLGetBlobFuncANDROID). The driver may call them on any thread while a registration claims
// a slot, so the slot is atomic.
template <int N>
struct BlobCacheFuncs {
  static std::atomic<Display*> display;
  static void set(const void* key, long keySize, const void* value, long valueSize);
  static long get(const void* key, long keySize, void* value, long valueSize);
};
constexpr int kBlobCacheSlots = 10;
// The ten slots are instantiated once, with the library's code.
extern template struct BlobCacheFuncs<1>;
extern template struct BlobCacheFuncs<2>;
extern template struct BlobCacheFuncs<3>;
extern template struct BlobCacheFuncs<4>;
extern template struct BlobCacheFuncs<5>;
extern template struct BlobCacheFuncs<6>;
extern template struct BlobCacheFuncs<7>;
extern template struct BlobCacheFuncs<8>;
extern template struct BlobCacheFuncs<9>;
extern template struct BlobCacheFuncs<10>;

// The slot functions by number (1 to 10); null outside.
BlobSetFunc blobCacheSetFunc(int slot);
BlobGetFunc blobCacheGetFunc(int slot);
// The slot's display holder (1 to 10); null outside.
std::atomic<Display*>* blobCacheDisplay(int slot);

// The library's image-dump callback, called by the driver with (user data, a 32-bit value, the
// image handle, a pointer); the user data is the context model it was registered with.
void imageDumpCallback(const void* userData, unsigned int value, void* image, void* data);

}  // namespace egl
