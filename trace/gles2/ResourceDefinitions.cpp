/*
 * Copies, grows and frees the shadow objects that mirror GL programs, textures, buffers, vertex
 * attributes and framebuffers. Texture and buffer bytes sit in reference-counted blocks, which an
 * assignment shares or duplicates according to the copyDataOnAssign flag of its destination. A
 * buffer write first makes a shared block private, so other holders keep their bytes. Varying
 * names, attribute values and framebuffer lists have a single owner and are duplicated on
 * assignment.
 */
#include "trace/gles2/ResourceDefinitions.h"

#include <GLES3/gl31.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <new>

// The block is zero-filled. An empty pointer means a negative or unaddressable size, or no memory;
// n = 0 still yields a non-null block, so callers can test the pointer alone.
SharedPtr<unsigned char> AllocateShadowBlock(int64_t n) {
  if (n < 0 || static_cast<uint64_t>(n) > SIZE_MAX) return SharedPtr<unsigned char>();
  unsigned char* block = new (std::nothrow) unsigned char[static_cast<size_t>(n)]();
  return SharedPtr<unsigned char>(block);
}

// Follows the glShaderSource rules: without a lengths array, or with a negative length, a string
// runs to its terminator. For example, "ab" and "cd" with lengths 1 and -1 join to "acd". A null
// strings array gives an empty source.
CMOXTString JoinShaderSources(int32_t count, const char* const* strings, const int32_t* lengths) {
  CMOXTString source;
  for (int32_t i = 0; strings && i < count; ++i) {
    if (!strings[i]) continue;
    if (lengths && lengths[i] >= 0) {
      source.append(strings[i], static_cast<size_t>(lengths[i]));
    } else {
      source.append(strings[i]);
    }
  }
  return source;
}

// ---------------------------------------------------------------------------------------------
// CTransformFeedbackVaryings

CTransformFeedbackVaryings::CTransformFeedbackVaryings(const CTransformFeedbackVaryings& other)
    : CMOXTArray<char*>() {
  *this = other;
}

// The base destructor frees only the pointer block, so the names must go first.
CTransformFeedbackVaryings::~CTransformFeedbackVaryings() { clear(); }

// Keeps the pointer block and its capacity for reuse, and leaves bufferMode alone.
void CTransformFeedbackVaryings::clear() {
  for (uint32_t i = 0; i < m_count; ++i) {
    delete[] m_data[i];
    m_data[i] = nullptr;
  }
  m_count = 0;
}

// Stores a private copy of name. A null name becomes a null element, so later names keep their
// index.
bool CTransformFeedbackVaryings::addName(const char* name) {
  char* copy = nullptr;
  if (name) {
    size_t length = strlen(name);
    copy = new (std::nothrow) char[length + 1];
    if (!copy) return false;
    memcpy(copy, name, length + 1);
  }
  // A failed Add has not taken the copy, so it is still ours to free.
  if (!Add(copy)) {
    delete[] copy;
    return false;
  }
  return true;
}

CTransformFeedbackVaryings& CTransformFeedbackVaryings::operator=(const CTransformFeedbackVaryings& other) {
  // clear() would otherwise free the very names about to be copied.
  if (this == &other) return *this;
  clear();
  // Grows once instead of step by step: with capacity 16, 20 names reserve 32 and 40 names reserve
  // 40. A failure here needs no handling, since Add tries to grow again.
  if (m_capacity < other.m_count) Reserve(grownCapacity(other.m_count));
  for (uint32_t i = 0; i < other.m_count; ++i) {
    if (!addName(other.m_data[i])) break;
  }
  bufferMode = other.bufferMode;
  return *this;
}

// ---------------------------------------------------------------------------------------------
// ProgramDefinition

UniformDefinition* ProgramDefinition::getUniformWithLocation(int location) {
  // GL gives location -1 to a uniform that is not active, so no entry is made for it. Any other
  // location gets one.
  if (location == -1) return nullptr;
  size_t index;
  auto found = uniformIndexByLocation.find(location);
  // The bounds check rejects a cached index that lies past the end of uniforms; the linear search
  // then takes over.
  if (found != uniformIndexByLocation.end() && found->second < uniforms.size()) {
    index = found->second;
  } else {
    index = uniforms.size();
    for (size_t i = 0; i < uniforms.size(); ++i) {
      if (uniforms[i].location == location) {
        index = i;
        break;
      }
    }
    // An index equal to the size means not found. With three uniforms and an unknown location 7, a
    // fourth is appended at index 3 and the map records 7 -> 3.
    if (index == uniforms.size()) uniforms.push_back(UniformDefinition());
  }
  uniformIndexByLocation[location] = static_cast<uint32_t>(index);
  uniforms[index].location = location;
  // Points into the container, so use it before uniforms changes again.
  return &uniforms[index];
}

// ---------------------------------------------------------------------------------------------
// TextureDefinition

const uint32_t texParams[kTextureParameterCount] = {
    GL_TEXTURE_MIN_FILTER,    GL_TEXTURE_MAG_FILTER,   GL_TEXTURE_WRAP_S,       GL_TEXTURE_WRAP_T,
    GL_TEXTURE_BASE_LEVEL,    GL_TEXTURE_COMPARE_FUNC, GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_MIN_LOD,
    GL_TEXTURE_MAX_LOD,       GL_TEXTURE_MAX_LEVEL,    GL_TEXTURE_SWIZZLE_R,    GL_TEXTURE_SWIZZLE_G,
    GL_TEXTURE_SWIZZLE_B,     GL_TEXTURE_SWIZZLE_A,    GL_TEXTURE_WRAP_R,
};

// Initial sampler state of a texture. The compare function starts as GL_ALWAYS, not GL's
// GL_LEQUAL: trace readers expect that value in snapshots of textures never given one.
static const int32_t kTextureParameterDefaults[kTextureParameterCount] = {
    GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, 0, GL_ALWAYS, GL_NONE, -1000, 1000, 1000,
    GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_REPEAT,
};

TextureDefinition::TextureDefinition() {
  // Entry i is the value of texParams[i]; both lists must keep the same order.
  memcpy(parameters, kTextureParameterDefaults, sizeof(parameters));
}

TextureDefinition& TextureDefinition::operator=(const TextureDefinition& other) {
  if (this == &other) return *this;
  imageTarget = other.imageTarget;
  bindTarget = other.bindTarget;
  name = other.name;
  format = other.format;
  internalFormat = other.internalFormat;
  type = other.type;
  level = other.level;
  width = other.width;
  height = other.height;
  depth = other.depth;
  border = other.border;
  unpackAlignment = other.unpackAlignment;
  unpackRowLength = other.unpackRowLength;
  unpackSkipPixels = other.unpackSkipPixels;
  unpackSkipRows = other.unpackSkipRows;
  unpackImageHeight = other.unpackImageHeight;
  unpackSkipImages = other.unpackSkipImages;
  compressed = other.compressed;
  immutable = other.immutable;
  // The flag is read from the destination. Sharing also takes over the sampler parameters, while
  // the duplicating branch leaves this object's own in place.
  if (!copyDataOnAssign) {
    memcpy(parameters, other.parameters, sizeof(parameters));
    dataSize = other.dataSize;
    generateMipmap = other.generateMipmap;
    data = other.data;
  } else {
    dataSize = other.dataSize;
    generateMipmap = other.generateMipmap;
    if (other.data) {
      // A negative size counts as zero, which gives an empty block instead of a refused
      // allocation.
      const int32_t n = other.dataSize > 0 ? other.dataSize : 0;
      SharedPtr<unsigned char> copy = AllocateShadowBlock(n);
      if (copy && n > 0) memcpy(copy.get(), other.data.get(), static_cast<size_t>(n));
      data = copy;
      if (!copy) dataSize = 0;  // the copy could not be made: claim no bytes
    } else {
      data.release();
    }
  }
  // The request holds for one assignment; the next one shares again unless the flag is set anew.
  copyDataOnAssign = false;
  return *this;
}

// ---------------------------------------------------------------------------------------------
// BufferDefinition

BufferDefinition& BufferDefinition::operator=(const BufferDefinition& other) {
  // Releasing data below would otherwise drop the source's own bytes.
  if (this == &other) return *this;
  name = other.name;
  size = other.size;
  data.release();
  // A source with a size but no bytes passes on its size alone; bufferSubData allocates the block
  // when it is needed.
  if (size > 0 && other.data) {
    // Unlike in TextureDefinition, the flag stays set after the assignment.
    if (copyDataOnAssign) {
      data = AllocateShadowBlock(size);
      if (data) {
        memcpy(data.get(), other.data.get(), static_cast<size_t>(size));
      } else {
        size = 0;  // no copy, no bytes to claim
      }
    } else {
      data = other.data;
    }
  }
  usage = other.usage;
  mapped = other.mapped;
  mapOffset = other.mapOffset;
  mapLength = other.mapLength;
  mapAccess = other.mapAccess;
  immutable = other.immutable;
  storageFlags = other.storageFlags;
  return *this;
}

bool BufferDefinition::bufferSubData(int64_t offset, int64_t length, const unsigned char* bytes) {
  if (offset < 0 || length < 0 || size < 0) return false;
  // Subtracting avoids overflow in the sum: offset 2147483640 leaves room for 7 bytes, so length
  // 10 is refused.
  if (offset > INT32_MAX || length > INT32_MAX - offset) return false;  // size is 32-bit signed
  const int64_t end = offset + length;
  // Only real bytes extend the buffer: size 100, offset 90 and length 20 give 110, but with null
  // bytes it stays 100.
  const int64_t newSize = bytes && end > size ? end : size;

  // Copy on write: a block held elsewhere must not change under its other holders. An unshared
  // block that is large enough is written in place.
  const bool mustCopy = !data || data.useCount() > 1 || newSize > size;
  if (mustCopy) {
    SharedPtr<unsigned char> block = AllocateShadowBlock(newSize);
    if (!block) return false;
    // Bytes beyond the old size stay zero from the allocation.
    if (data && size > 0) memcpy(block.get(), data.get(), static_cast<size_t>(size));
    data = block;
    size = static_cast<int32_t>(newSize);
  }
  // Null bytes report false, but only after the block has been made private.
  if (!bytes) return false;
  if (length > 0) memcpy(data.get() + offset, bytes, static_cast<size_t>(length));
  return true;
}

// ---------------------------------------------------------------------------------------------
// VertexAttributeArray::ValueInfo

// Copies an array into a block of the smallest power of two not below the source's capacity.
template <class T>
static void copyValueArray(DynArray<T>& dst, const DynArray<T>& src) {
  // A capacity of 5 becomes 8, and 0 becomes 1. The 0x80000000 bound stops the shift before it
  // wraps to zero and loops forever.
  uint32_t capacity = 1;
  while (capacity < src.m_capacity && capacity < 0x80000000u) capacity <<= 1;
  T* data = new T[capacity]();
  uint32_t count = src.m_count < capacity ? src.m_count : capacity;
  for (uint32_t i = 0; i < count; ++i) data[i] = src.m_data[i];
  // The old block goes only after the new one is filled, so a throwing allocation leaves dst
  // unchanged.
  delete[] dst.m_data;
  dst.m_data = data;
  dst.m_capacity = capacity;
  dst.m_count = count;
}

VertexAttributeArray::ValueInfo::ValueInfo(const ValueInfo& other)
    : componentCount(other.componentCount), valueType(other.valueType) {
  // Replaces the block of the default-constructed array; all three arrays are copied whatever
  // valueType says.
  copyValueArray(floatValues, other.floatValues);
  copyValueArray(intValues, other.intValues);
  copyValueArray(uintValues, other.uintValues);
}

VertexAttributeArray::ValueInfo& VertexAttributeArray::ValueInfo::operator=(const ValueInfo& other) {
  if (this == &other) return *this;
  componentCount = other.componentCount;
  valueType = other.valueType;
  copyValueArray(floatValues, other.floatValues);
  copyValueArray(intValues, other.intValues);
  copyValueArray(uintValues, other.uintValues);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// FBODefinition

FBODefinition::FBODefinition(const FBODefinition& other) { *this = other; }

// The copy constructor also comes through here, so both list pointers must already be null or
// owned on entry.
FBODefinition& FBODefinition::operator=(const FBODefinition& other) {
  if (this == &other) return *this;
  name = other.name;
  depthAttachment = other.depthAttachment;
  stencilAttachment = other.stencilAttachment;
  depthStencilAttachment = other.depthStencilAttachment;

  delete[] colourAttachments;
  // Pointer and count are reset together before allocating, so a throw leaves an empty list and no
  // dangling pointer.
  colourAttachments = nullptr;
  colourAttachmentCount = 0;
  if (other.colourAttachmentCount && other.colourAttachments) {
    colourAttachments = new FBOAttachmentDefinition[other.colourAttachmentCount];
    for (uint32_t i = 0; i < other.colourAttachmentCount; ++i) colourAttachments[i] = other.colourAttachments[i];
    colourAttachmentCount = other.colourAttachmentCount;
  }
  setDrawBuffers(other.drawBufferCount, other.drawBuffers);
  return *this;
}

FBODefinition::~FBODefinition() {
  delete[] drawBuffers;
  delete[] colourAttachments;
}

// n is a count, not an index, and the list never shrinks. Going from 1 to 4 keeps attachment 0 and
// adds three value-initialized ones; pointers into the old list become invalid.
void FBODefinition::updateNumberOfColourAttachments(unsigned n) {
  if (colourAttachmentCount >= n) return;
  FBOAttachmentDefinition* grown = new FBOAttachmentDefinition[n]();
  for (uint32_t i = 0; i < colourAttachmentCount; ++i) grown[i] = colourAttachments[i];
  delete[] colourAttachments;
  colourAttachments = grown;
  colourAttachmentCount = n;
}

// Replaces the whole list; a count of zero or less, or null bufs, empties it.
void FBODefinition::setDrawBuffers(int32_t n, const uint32_t* bufs) {
  uint32_t* list = nullptr;
  if (n > 0 && bufs) {
    list = new uint32_t[n];
    memcpy(list, bufs, sizeof(uint32_t) * static_cast<size_t>(n));
  } else {
    n = 0;
  }
  // Freed after the copy, so bufs may point into the current list.
  delete[] drawBuffers;
  drawBuffers = list;
  drawBufferCount = n;
}

// ---------------------------------------------------------------------------------------------

ImageUnit::ImageUnit() : access(GL_READ_ONLY), format(GL_R8) {}
