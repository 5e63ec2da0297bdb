// The registry of tracked OpenCL objects: a shadow of the live contexts, command queues,
// samplers and kernels with their reference counts, and the regions mapped for writing. The
// recorders keep it current while the configuration asks for render-state updates; nothing of
// it is written into the trace. It has no lock of its own: every use is under the global lock
// (CThreadBlock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "trace/cl/ClApi.h"

class ClState {
 public:
  struct ClContextDefinition {
    // The property list up to and including its first zero element; hasProperties false when
    // the application passed none.
    bool hasProperties = false;
    std::vector<cl_context_properties> properties;
    uint32_t deviceCount = 0;
    std::vector<cl_device_id> devices;
    cl_device_type deviceType = 0;
    uint32_t referenceCount = 0;
  };
  struct ClCommandQueueDefinition {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_command_queue_properties properties = 0;
    uint32_t referenceCount = 0;
  };
  struct ClSamplerDefinition {
    cl_context context = nullptr;
    cl_bool normalizedCoords = 0;
    cl_addressing_mode addressingMode = 0;
    cl_filter_mode filterMode = 0;
    uint32_t referenceCount = 0;
  };
  struct ClKernelDefinition {
    cl_program program = nullptr;
    uint32_t referenceCount = 0;
  };
  struct ClMappedBufferDefinition {
    cl_mem memory = nullptr;
    uint64_t size = 0;
  };

  static ClState* Instance();

  void CreateContext(cl_context context, const cl_context_properties* properties, cl_uint numDevices,
                     const cl_device_id* devices);
  void CreateContextFromType(cl_context context, const cl_context_properties* properties, cl_device_type type);
  void RetainContext(cl_context context);
  void ReleaseContext(cl_context context);

  void CreateCommandQueue(cl_command_queue queue, cl_context context, cl_device_id device,
                          cl_command_queue_properties properties);
  void RetainCommandQueue(cl_command_queue queue);
  void ReleaseCommandQueue(cl_command_queue queue);
  void SetCommandQueueProperties(cl_command_queue queue, cl_command_queue_properties properties, cl_bool enable);

  void CreateSampler(cl_sampler sampler, cl_context context, cl_bool normalizedCoords,
                     cl_addressing_mode addressingMode, cl_filter_mode filterMode);
  void RetainSampler(cl_sampler sampler);
  void ReleaseSampler(cl_sampler sampler);

  void CreateKernel(cl_kernel kernel, cl_program program, const char* name);
  void RetainKernel(cl_kernel kernel);
  void ReleaseKernel(cl_kernel kernel);

  void MapBuffer(void* mapped, cl_mem memory, size_t size);
  // The size noted for exactly this address; 0 when there is none.
  size_t GetMappedBufferSize(void* mapped) const;
  void UnmapBuffer(void* mapped);

  // The entries, for inspection (under the global lock).
  const std::map<cl_context, ClContextDefinition>& contexts() const { return m_contexts; }
  const std::map<cl_command_queue, ClCommandQueueDefinition>& commandQueues() const { return m_queues; }
  const std::map<cl_sampler, ClSamplerDefinition>& samplers() const { return m_samplers; }
  const std::map<cl_kernel, ClKernelDefinition>& kernels() const { return m_kernels; }
  const std::map<void*, ClMappedBufferDefinition>& mappedBuffers() const { return m_mapped; }

 private:
  std::map<cl_context, ClContextDefinition> m_contexts;
  std::map<cl_command_queue, ClCommandQueueDefinition> m_queues;
  std::map<cl_sampler, ClSamplerDefinition> m_samplers;
  std::map<cl_kernel, ClKernelDefinition> m_kernels;
  std::map<void*, ClMappedBufferDefinition> m_mapped;
};
