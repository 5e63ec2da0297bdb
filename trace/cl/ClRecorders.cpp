// The recorders marked rec=real in trace/cl/cl.api, expanded from their rows through the
// recorder frame (trace/cl/ClRecorderFrame.h), with the functions their rows name: hooks that add
// to a data form, capture sizes, and the steps around the driver call that follow mapped regions.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "trace/cl/ClHost.h"
#include "trace/cl/ClRecorderFrame.h"
#include "trace/cl/ClSizes.h"
#include "trace/cl/ClState.h"
#include "trace/cl/Recorders.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceBlock.h"

namespace {

using Items = ClFrame::CClItems<CTraceBlock>;

// Memory a step or a hook hands to the record; freed after the record is committed.
struct SScratch {
  std::unique_ptr<cl_device_id[]> devices;
  // The copy of a mapped region, `size` bytes.
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;
};

// The devices of a context made by type, asked of the driver after a successful creation:
// u64 address of the list, u32 count and the handles. A failed count query gives no devices.
void appendContextDevices(Items& r, cl_context context, SScratch& scratch) {
  if (!r.data() || r.error() != 0) return;
  cl_uint n = 0;
  if (context && ClHost()->clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof n, &n, nullptr) != CL_SUCCESS)
    n = 0;
  if (n != 0) {
    scratch.devices.reset(new (std::nothrow) cl_device_id[n]());
    if (!scratch.devices) n = 0;
  }
  if (n != 0)
    ClHost()->clGetContextInfo(context, CL_CONTEXT_DEVICES, size_t{n} * sizeof(cl_device_id), scratch.devices.get(),
                               nullptr);
  r.count(static_cast<const cl_device_id*>(scratch.devices.get()), n);
}

// ---- Capture sizes (size=) ----------------------------------------------------------------------

// The image's element size, asked of the driver directly: no call id, no record, no profiler
// bracket. 0 when the query fails (a failed creation's null handle included).
size_t imageElementSize(cl_mem image) {
  size_t e = 0;
  if (ClHost()->clGetImageInfo(image, CL_IMAGE_ELEMENT_SIZE, sizeof e, &e, nullptr) != CL_SUCCESS) e = 0;
  return e;
}

uint64_t image2DCapture(cl_mem image, size_t width, size_t height, size_t rowPitch) {
  return GetImage2DSize(imageElementSize(image), width, height, rowPitch);
}

uint64_t image3DCapture(cl_mem image, size_t width, size_t height, size_t depth, size_t rowPitch, size_t slicePitch) {
  return GetImage3DSize(imageElementSize(image), width, height, depth, rowPitch, slicePitch);
}

// An OpenCL 1.2 image by its descriptor's type; 0 for a type outside the table. The element
// size is asked whatever the type, also of a failed creation's null handle.
uint64_t imageCapture(cl_mem image, const cl_image_desc* d) {
  const size_t e = imageElementSize(image);
  if (!d) return 0;
  switch (d->image_type) {
    case CL_MEM_OBJECT_IMAGE2D:
      return GetImage2DSize(e, d->image_width, d->image_height, d->image_row_pitch);
    case CL_MEM_OBJECT_IMAGE3D:
      return GetImage3DSize(e, d->image_width, d->image_height, d->image_depth, d->image_row_pitch,
                            d->image_slice_pitch);
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
      return GetImage2DArraySize(e, d->image_width, d->image_height, d->image_row_pitch, d->image_slice_pitch,
                                 d->image_array_size);
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER:
      return GetImage1DSize(e, d->image_width, d->image_row_pitch);
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
      return GetImage1DArraySize(e, d->image_width, d->image_row_pitch, d->image_slice_pitch, d->image_array_size);
    default:
      return 0;
  }
}

// From the host pointer to the end of the host rectangle.
uint64_t rectCapture(const size_t* hostOrigin, const size_t* region, size_t rowPitch, size_t slicePitch) {
  return hostOrigin && region ? GetRectEndOffset(hostOrigin, region, rowPitch, slicePitch) : 0;
}

// Whether the driver calls the image a 1D image array, whose region[1] counts images.
bool isImage1DArray(cl_mem image) {
  cl_mem_object_type type = 0;
  if (ClHost()->clGetMemObjectInfo(image, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) return false;
  return type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
}

// The bytes OpenCL touches of an image region in host memory, from its first byte to its last
// (region[0] counts pixels): neither the last row nor the last slice is counted to its pitch,
// since the application's memory may end right after the last pixel. The pitches take their
// defaults when 0; a 1D image array's images lie a slice pitch apart (the row pitch by default).
uint64_t imageRegionSpan(cl_mem image, size_t elementSize, const size_t* region, uint64_t rowPitch,
                         uint64_t slicePitch) {
  if (region[0] == 0 || region[1] == 0 || region[2] == 0) return 0;
  const size_t row = region[0] * elementSize;
  if (isImage1DArray(image)) {
    const size_t images[3] = {row, 1, region[1]};
    return GetRectSize(images, rowPitch, slicePitch);
  }
  const size_t bytes[3] = {row, region[1], region[2]};
  return GetRectSize(bytes, rowPitch, slicePitch);
}

// The element size is asked even when there is no region.
uint64_t imageWriteCapture(cl_mem image, const size_t* region, size_t rowPitch, size_t slicePitch) {
  const size_t e = imageElementSize(image);
  return region ? imageRegionSpan(image, e, region, rowPitch, slicePitch) : 0;
}

// ---- Mapped regions (before=, after=, hook=) -----------------------------------------------------

// Either flag lets the application write into the mapped region (an invalidating map is the
// usual way to fill a buffer), and the unmap must carry what it wrote.
constexpr cl_map_flags kMapForWriting = CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION;

// A successful map for writing enters its region, so that the unmap can carry what the
// application wrote there.
void enterMappedRegion(const ClFrame::CFrame& frame, void* mapped, cl_mem memory, cl_map_flags flags, uint64_t size) {
  if (!frame.succeeded() || !frame.followsMappedRegions() || !(flags & kMapForWriting)) return;
  CThreadBlock lock;
  ClState::Instance()->MapBuffer(mapped, memory, size);
}

void enterMappedBuffer(const ClFrame::CFrame& frame, SScratch&, void* mapped, cl_mem buffer, cl_map_flags flags,
                       size_t size) {
  enterMappedRegion(frame, mapped, buffer, flags, size);
}

// The byte span of the mapped region with the pitches the driver returned (region[0] counts
// pixels).
void enterMappedImage(const ClFrame::CFrame& frame, SScratch&, void* mapped, cl_mem image, cl_map_flags flags,
                      const size_t* region, const size_t* rowPitch, const size_t* slicePitch) {
  if (!frame.succeeded() || !frame.followsMappedRegions() || !(flags & kMapForWriting) || !region) return;
  const uint64_t span =
      imageRegionSpan(image, imageElementSize(image), region, rowPitch ? *rowPitch : 0, slicePitch ? *slicePitch : 0);
  enterMappedRegion(frame, mapped, image, flags, span);
}

// Copies a region mapped for writing before the driver's unmap makes it invalid.
void copyMappedRegion(const ClFrame::CFrame& frame, SScratch& scratch, void* mapped) {
  if (!frame.hostCalling() || !frame.saving() || !frame.recordData() || !mapped) return;
  CThreadBlock lock;
  const uint64_t size = ClState::Instance()->GetMappedBufferSize(mapped);
  if (size == 0 || size > SIZE_MAX) return;
  scratch.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!scratch.bytes) return;
  memcpy(scratch.bytes.get(), mapped, static_cast<size_t>(size));
  scratch.size = size;
}

// A rejected unmap carries no bytes and keeps its region; a successful one ends it.
void leaveMappedRegion(const ClFrame::CFrame& frame, SScratch& scratch, cl_int, void* mapped) {
  if (!frame.checkError()) return;
  if (frame.rejected()) {
    scratch.bytes.reset();
    scratch.size = 0;
  } else if (frame.succeeded() && frame.followsMappedRegions()) {
    CThreadBlock lock;
    ClState::Instance()->UnmapBuffer(mapped);
  }
}

// u64 address of the copy (0 without one), u32 its size, its bytes compressible.
void appendMappedCopy(Items& r, cl_int, SScratch& scratch) {
  if (!r.data()) return;
  r.block(scratch.bytes.get(), scratch.bytes ? static_cast<uint32_t>(scratch.size) : 0u, 1u, true);
}

// ---- Extension look-ups (ret=) ------------------------------------------------------------------

// The traced entry of an interop function the driver knows, so that the application's calls
// reach its recorder; any other address as the driver gave it. The record keeps the driver's.
void* exchangeAddress(const char* name, void* address) {
  if (!address) return nullptr;
  void* traced = ClHost()->FunctionPtrExchange(name, address);
  return traced ? traced : address;
}

}  // namespace

// The error pointer and the status the frame checks, and the record head, by the call's head.
#define MOX_CL_ERRPTR_int nullptr
#define MOX_CL_ERRPTR_err (errcode_ret ? errcode_ret : &errorWord)
#define MOX_CL_ERRPTR_ptr nullptr
#define MOX_CL_STATUS_int &result
#define MOX_CL_STATUS_err errPtr
#define MOX_CL_STATUS_ptr nullptr
#define MOX_CL_HEAD_int r.head(result)
#define MOX_CL_HEAD_err r.head(*errPtr, result)
#define MOX_CL_HEAD_ptr r.value(result)

#define MOX_CL_REG_none()
#define MOX_CL_REG_op(OP, ARGS) \
  if (update) {                  \
    CThreadBlock lock;           \
    ClState::Instance()->OP ARGS; \
  }
#define MOX_CL_HOOK_none()
#define MOX_CL_HOOK_fn(FN) FN(r, result, scratch);
#define MOX_CL_SIZE_none()
#define MOX_CL_SIZE_fn(FN, ARGS) [[maybe_unused]] const uint64_t capture = r.data() ? FN ARGS : 0;
#define MOX_CL_STEP_none()
#define MOX_CL_STEP_fn(FN, ARGS) FN(frame, scratch, MOX_CL_UNPAREN ARGS);
#define MOX_CL_RET_none() result
#define MOX_CL_RET_fn(FN, ARGS) FN ARGS

#define MOX_CL_REC(ID, RET, NAME, HEAD, KNOWN, RPARAMS, ARGS, DARGS, ITEMS, REG, HOOK, SIZE, BEFORE, AFTER,\
                   RETURNS)                                                                        \
  RET Cl::_##NAME RPARAMS {                                                                        \
    const auto argumentArray = ClFrame::arguments ARGS;                                            \
    ClFrame::CFrame frame(ID, argumentArray.vector());                                             \
    [[maybe_unused]] cl_int errorWord = 0;                                                         \
    [[maybe_unused]] cl_int* const errPtr = MOX_CL_ERRPTR_##HEAD;                                  \
    RET result = KNOWN;                                                                            \
    [[maybe_unused]] SScratch scratch;                                                             \
    BEFORE                                                                                         \
    [[maybe_unused]] const bool update =                                                           \
        frame.call([&] { result = ClHost()->NAME DARGS; }, MOX_CL_STATUS_##HEAD, &result);         \
    REG                                                                                            \
    AFTER                                                                                          \
    if (frame.saving()) {                                                                          \
      CTraceBlock block(ID);                                                                       \
      Items r(block, frame.recordData(), frame.rejected());                                        \
      SIZE                                                                                         \
      MOX_CL_HEAD_##HEAD;                                                                          \
      MOX_CL_UNPAREN ITEMS                                                                         \
      HOOK                                                                                         \
    }                                                                                              \
    return RETURNS;                                                                                \
  }
#include "cl_recorders.inc"
