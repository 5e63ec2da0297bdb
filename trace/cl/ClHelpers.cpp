#include "trace/cl/ClHelpers.h"

#include <cstdint>
#include <memory>
#include <new>

#include "trace/cl/ClHost.h"
#include "core_call_ids.h"
#include "trace/core/TraceBlock.h"
#include "trace/gl/TraceRecordHelpers.h"

namespace {

// The first row of the OpenCL table, which names no function, carries the platform records.
constexpr unsigned short kInitialDataId = CallTable::kClFirst;

// A text the driver answers for an info query, always terminated. A query that fails leaves
// the text null (written as address 0 and length 0).
template <class Handle, class Query>
std::unique_ptr<char[]> queryText(Query query, Handle handle, cl_uint name) {
  size_t size = 0;
  if (query(handle, name, 0, nullptr, &size) != CL_SUCCESS) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]());
  if (!text) return nullptr;
  if (size != 0 && query(handle, name, size, text.get(), nullptr) != CL_SUCCESS) return nullptr;
  return text;
}

// A list of handles with its count; a failed count or list query gives none.
template <class T>
struct SList {
  cl_uint count = 0;
  std::unique_ptr<T[]> items;
  template <class Fetch>
  explicit SList(Fetch fetch) {
    if (fetch(0, nullptr, &count) != CL_SUCCESS) count = 0;
    if (count == 0) return;
    items.reset(new (std::nothrow) T[count]());
    if (!items || fetch(count, items.get(), nullptr) != CL_SUCCESS) {
      count = 0;
      items.reset();
    }
  }
};

struct SDevice {
  cl_device_id device = nullptr;
  std::unique_ptr<char[]> vendor, name;
  cl_device_type type = 0;
};

void appendHandle(CTraceBlock& block, const void* handle) {
  const uint64_t value = reinterpret_cast<uintptr_t>(handle);
  block.AppendValue(8u, &value);
}

}  // namespace

// One record 6000 per platform, in the driver's order: the platform, its vendor and name, and
// each of its devices with vendor, name and type. The driver is asked directly; none of these
// queries is a traced call.
void RecordInitialCLData() {
  SClHost* host = ClHost();
  auto platformInfo = [host](cl_platform_id p, cl_uint name, size_t size, void* value, size_t* ret) {
    return host->clGetPlatformInfo(p, name, size, value, ret);
  };
  auto deviceInfo = [host](cl_device_id d, cl_uint name, size_t size, void* value, size_t* ret) {
    return host->clGetDeviceInfo(d, name, size, value, ret);
  };
  SList<cl_platform_id> platforms([host](cl_uint n, cl_platform_id* list, cl_uint* count) {
    return host->clGetPlatformIDs(n, list, count);
  });
  for (cl_uint p = 0; p < platforms.count; ++p) {
    const cl_platform_id platform = platforms.items[p];
    const auto vendor = queryText(platformInfo, platform, CL_PLATFORM_VENDOR);
    const auto name = queryText(platformInfo, platform, CL_PLATFORM_NAME);
    SList<cl_device_id> devices([host, platform](cl_uint n, cl_device_id* list, cl_uint* count) {
      return host->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, n, list, count);
    });

    // Every text is referenced by the record until its commit, so all of them are fetched
    // first and outlive the block.
    std::unique_ptr<SDevice[]> entries(new (std::nothrow) SDevice[devices.count]);
    const cl_uint deviceCount = entries ? devices.count : 0;
    for (cl_uint d = 0; d < deviceCount; ++d) {
      SDevice& e = entries[d];
      e.device = devices.items[d];
      e.vendor = queryText(deviceInfo, e.device, CL_DEVICE_VENDOR);
      e.name = queryText(deviceInfo, e.device, CL_DEVICE_NAME);
      if (host->clGetDeviceInfo(e.device, CL_DEVICE_TYPE, sizeof e.type, &e.type, nullptr) != CL_SUCCESS) e.type = 0;
    }

    CTraceBlock block(kInitialDataId);
    appendHandle(block, platform);
    block << SStringR(vendor.get()) << SStringR(name.get());
    block.AppendValue(4u, &deviceCount);
    for (cl_uint d = 0; d < deviceCount; ++d) {
      const SDevice& e = entries[d];
      appendHandle(block, e.device);
      block << SStringR(e.vendor.get()) << SStringR(e.name.get());
      block.AppendValue(8u, &e.type);
    }
  }
}
