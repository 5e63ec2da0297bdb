// The one frame every OpenCL recorder follows: argument array, per-call decision, driver call
// (bracketed by the profiler or the stopwatch), profiler notifications and registry operation
// after a successful call, and the call record. The recorders themselves are expanded from
// trace/cl/cl.api (trace/cl/ClRecorders.cpp); CClItems writes each argument in the plain or the
// data form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "trace/cl/ClApi.h"
#include "trace/core/ArgumentArray.h"
#include "trace/core/ProfilerCalls.h"
#include "trace/core/Stopwatch.h"
#include "trace/core/TraceConfig.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/core/TraceRecordManager.h"

namespace ClFrame {

// The argument array handed to the decision and the profiler: every element points at the
// recorder's copy of its parameter.
template <class... Ts>
CArgumentArray<false, Ts...> arguments(const Ts&... args) {
  return CArgumentArray<false, Ts...>(args...);
}

// Steps 2 to 5 of a recorder: names the call, asks for the decision (which may write the
// platform records first), calls the driver and tells whether the registry is to be updated.
class CFrame {
 public:
  CFrame(uint16_t callId, const void* const* arguments) : m_callId(callId), m_arguments(arguments) {
    CTraceRecordManager::Instance()->setCurrentCallId(callId);
    CTraceConfig::getFunctionConfig(callId, m_config, arguments);
  }
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  // Calls the driver when the decision passes the call to it. `status` is the call's error
  // value (the cl_int result or the error pointer), null for a call that cannot fail. True when
  // the call succeeded, errors are checked and the registry is to follow it.
  template <class Driver, class R>
  bool call(Driver&& driver, const cl_int* status, R* result) {
    if (!m_config.hostCalling) return false;
    m_called = true;
    if (CProfiler* profiler = m_config.profiler) {
      ProfilerCall::BeginCall(profiler, m_callId, nullptr);
      driver();
      ProfilerCall::EndCall(profiler, m_callId, nullptr);
    } else if (CStopwatch* stopwatch = m_config.stopwatch) {
      stopwatch->Start();
      driver();
      stopwatch->Stop();
    } else {
      driver();
    }
    m_rejected = status && *status != 0;
    if (!m_config.checkError || m_rejected) return false;
    if (CProfiler* profiler = m_config.profiler) {
      ProfilerCall::DidCall(profiler, m_callId, m_arguments);
      ProfilerCall::TrackState(profiler, m_callId, m_arguments, result);
    }
    return m_config.updateRenderState;
  }

  bool saving() const { return m_config.saving; }
  bool recordData() const { return m_config.recordData; }
  bool hostCalling() const { return m_config.hostCalling; }
  bool checkError() const { return m_config.checkError; }
  // The driver was called and answered an error.
  bool rejected() const { return m_rejected; }
  // The driver was called, errors are checked and it answered none.
  bool succeeded() const { return m_called && m_config.checkError && !m_rejected; }
  // Regions mapped for writing are followed whenever a later unmap may be recorded: while the
  // render state is kept and while records are saved.
  bool followsMappedRegions() const { return m_config.updateRenderState || m_config.saving; }

 private:
  uint16_t m_callId;
  const void* const* m_arguments;
  bool m_called = false;
  bool m_rejected = false;
  CTraceConfig::SFunctionConfig m_config;
};

// Writes a call record's head and arguments into Block (CTraceBlock, or a test's own block):
// in the plain form every argument as its value, in the data form each pointer by its kind.
template <class Block>
class CClItems {
 public:
  CClItems(Block& block, bool data, bool rejected) : m_block(block), m_data(data), m_rejected(rejected) {}

  bool data() const { return m_data; }
  cl_int error() const { return m_error; }

  // u32 result of a cl_int call.
  void head(cl_int result) { value(result); }
  // u32 error value and u64 result of a call with errcode_ret.
  template <class T>
  void head(cl_int error, T* result) {
    m_error = error;
    value(error);
    value(result);
  }

  // A value as it lies in memory: pointers of every kind (handles, callbacks) as u64, the rest
  // in their own width (4 or 8 bytes).
  template <class T>
  void value(const T& v) {
    if constexpr (std::is_pointer<T>::value) {
      const uint64_t p = reinterpret_cast<uintptr_t>(v);
      m_block.AppendValue(8u, &p);
    } else {
      static_assert(std::is_arithmetic<T>::value && (sizeof(T) == 4 || sizeof(T) == 8),
                    "OpenCL values are 4 or 8 bytes");
      m_block.AppendValue(static_cast<unsigned>(sizeof(T)), &v);
    }
  }

  // Counted array: u64 pointer, u32 count (0 for null), count x element size bytes.
  template <class T>
  void count(const T* p, uint64_t n) {
    if (!plain(p)) block(p, p ? static_cast<uint32_t>(n) : 0u, static_cast<uint32_t>(sizeof(T)), false);
  }
  // Counted array the application sizes itself: as count, and empty when the driver rejected
  // the call.
  template <class T>
  void incount(const T* p, uint64_t n) {
    count(p, m_rejected ? 0 : n);
  }
  // Zero-terminated property list: the elements up to and including the first zero.
  void props(const cl_context_properties* p) {
    if (plain(p)) return;
    uint32_t n = 0;
    if (p) {
      while (p[n] != 0) ++n;
      ++n;
    }
    block(p, n, 8u, false);
  }
  // Sized buffer: u64 pointer, u32 size (0 for null), the bytes.
  void sized(const void* p, size_t size) {
    if (!plain(p)) block(p, p ? static_cast<uint32_t>(size) : 0u, 1u, false);
  }
  // An input the application sizes itself: as sized, and empty when the driver rejected the
  // call (a wrong size must not make the record read past the caller's memory).
  void input(const void* p, size_t size) {
    if (!plain(p)) block(p, p && !m_rejected ? static_cast<uint32_t>(size) : 0u, 1u, false);
  }
  // Client memory: as input, compressible.
  void client(const void* p, size_t size) {
    if (!plain(p)) block(p, p && !m_rejected ? static_cast<uint32_t>(size) : 0u, 1u, true);
  }
  // Out value: u64 pointer, then the pointed value when the pointer is non-null.
  template <class T>
  void out(const T* p) {
    static_assert(!std::is_void<T>::value, "an out value has a type");
    fixed(p, static_cast<unsigned>(sizeof(T)));
  }
  // Fixed structure: u64 pointer, then its bytes when the pointer is non-null.
  void fixed(const void* p, unsigned bytes) {
    if (plain(p)) return;
    value(p);
    if (p) m_block.AppendData(bytes, p, false);
  }
  void str(const char* s) {
    if (!plain(s)) m_block << SStringR(s);
  }
  void strs(const char* const* strings, cl_uint n, const size_t* lengths) {
    if (plain(strings)) return;
    SStringListR list(strings);
    list.SetSizesCl(n, lengths);
    m_block << list;
  }

  // Header names: the characters of each without its terminator.
  void names(const char* const* strings, cl_uint n) {
    if (plain(strings)) return;
    SStringListR list(strings);
    list.SetSizes(n > INT32_MAX ? 0 : static_cast<int>(n), nullptr);
    m_block << list;
  }
  // Program binaries: u64 array pointer, u32 count (0 for null), then per binary u64 pointer,
  // u32 size (lengths[i]; 0 for a null binary, without lengths, or when the driver rejected the
  // call) and its bytes.
  void binaries(const unsigned char* const* p, cl_uint n, const size_t* lengths) {
    if (plain(p)) return;
    const uint32_t count = p ? n : 0u;
    value(p);
    m_block.AppendValue(4u, &count);
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* binary = p[i];
      const uint32_t size = binary && lengths && !m_rejected ? static_cast<uint32_t>(lengths[i]) : 0u;
      value(binary);
      m_block.AppendValue(4u, &size);
      if (size) m_block.AppendData(size, binary, false);
    }
  }
  // Partition property list: property and value pairs up to a zero property; the property
  // CL_DEVICE_PARTITION_BY_COUNTS takes a zero-ended list of counts instead of one value.
  void parts(const cl_device_partition_property* p) {
    if (plain(p)) return;
    uint32_t n = 0;
    if (p) {
      while (p[n] != 0) {
        if (p[n] == CL_DEVICE_PARTITION_BY_COUNTS) {
          ++n;
          while (p[n] != CL_DEVICE_PARTITION_BY_COUNTS_LIST_END) ++n;
          ++n;
        } else {
          n += 2;
        }
      }
      ++n;
    }
    block(p, n, 8u, false);
  }
  // Image descriptor: u64 pointer, then its ten fields as values when non-null.
  void desc(const cl_image_desc* d) {
    if (plain(d)) return;
    value(d);
    if (!d) return;
    value(d->image_type);
    value(d->image_width);
    value(d->image_height);
    value(d->image_depth);
    value(d->image_array_size);
    value(d->image_row_pitch);
    value(d->image_slice_pitch);
    value(d->num_mip_levels);
    value(d->num_samples);
    value(d->buffer);
  }

  // u64 pointer, u32 count, count x element bytes computed in 32 bits.
  void block(const void* p, uint32_t n, uint32_t element, bool compress) {
    value(p);
    m_block.AppendValue(4u, &n);
    const uint32_t bytes = n * element;
    if (p && bytes) m_block.AppendData(bytes, p, compress);
  }

 private:
  // In the plain form a pointer is its value alone.
  bool plain(const void* p) {
    if (m_data) return false;
    value(p);
    return true;
  }

  Block& m_block;
  bool m_data;
  bool m_rejected;
  cl_int m_error = 0;
};

}  // namespace ClFrame
