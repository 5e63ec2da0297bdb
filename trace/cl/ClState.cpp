/*
 * Creation stores an entry under the object's handle with a count of 1, and retain and release
 * then move that count until the entry is erased. Mapped regions carry no count: mapping adds one
 * under its address and unmapping removes it. One process-wide instance holds all the maps.
 */
#include "trace/cl/ClState.h"

namespace {

// Retain and release of every kind: the count is 32-bit unsigned, a release that reaches 0
// erases the entry (and with it a context's copies); an unknown handle gets an entry first.
template <class Map>
void retain(Map& map, typename Map::key_type handle) {
  ++map[handle].referenceCount;
}

template <class Map>
void release(Map& map, typename Map::key_type handle) {
  // The reference is dead once erase runs, so the count is tested before it. An unknown handle
  // starts at 0 and wraps to 4294967295, so its entry stays.
  auto& entry = map[handle];
  if (--entry.referenceCount == 0) map.erase(handle);
}

void copyProperties(ClState::ClContextDefinition& c, const cl_context_properties* properties) {
  // The entry may already exist under a reused handle, so the old list is dropped even when none
  // is passed.
  c.properties.clear();
  c.hasProperties = properties != nullptr;
  if (!properties) return;
  // For {p, v, 0} n stops at 2 and three elements are copied, keeping the terminator.
  size_t n = 0;
  while (properties[n] != 0) ++n;
  c.properties.assign(properties, properties + n + 1);
}

}  // namespace

ClState* ClState::Instance() {
  // Built on the first call; later calls return the same object.
  static ClState s_state;
  return &s_state;
}

void ClState::CreateContext(cl_context context, const cl_context_properties* properties, cl_uint numDevices,
                            const cl_device_id* devices) {
  ClContextDefinition& c = m_contexts[context];
  copyProperties(c, properties);
  c.deviceCount = numDevices;
  // Without an array the list still gets numDevices null entries, so its length matches
  // deviceCount.
  if (devices)
    c.devices.assign(devices, devices + numDevices);
  else
    c.devices.assign(numDevices, nullptr);
  c.referenceCount = 1;
}

void ClState::CreateContextFromType(cl_context context, const cl_context_properties* properties,
                                    cl_device_type type) {
  ClContextDefinition& c = m_contexts[context];
  copyProperties(c, properties);
  // Only the type is noted; a new entry keeps a device count of 0 and an empty list.
  c.deviceType = type;
  c.referenceCount = 1;
}

void ClState::RetainContext(cl_context context) { retain(m_contexts, context); }
void ClState::ReleaseContext(cl_context context) { release(m_contexts, context); }

void ClState::CreateCommandQueue(cl_command_queue queue, cl_context context, cl_device_id device,
                                 cl_command_queue_properties properties) {
  // Replaces the whole entry, including any count left under the same handle; the final 1 is the
  // new count.
  m_queues[queue] = ClCommandQueueDefinition{context, device, properties, 1};
}

void ClState::RetainCommandQueue(cl_command_queue queue) { retain(m_queues, queue); }
void ClState::ReleaseCommandQueue(cl_command_queue queue) { release(m_queues, queue); }

void ClState::SetCommandQueueProperties(cl_command_queue queue, cl_command_queue_properties properties,
                                        cl_bool enable) {
  ClCommandQueueDefinition& q = m_queues[queue];
  // Only the bits in the mask change: with 3 stored, disabling 2 leaves 1.
  if (enable)
    q.properties |= properties;
  else
    q.properties &= ~properties;
}

void ClState::CreateSampler(cl_sampler sampler, cl_context context, cl_bool normalizedCoords,
                            cl_addressing_mode addressingMode, cl_filter_mode filterMode) {
  m_samplers[sampler] = ClSamplerDefinition{context, normalizedCoords, addressingMode, filterMode, 1};
}

void ClState::RetainSampler(cl_sampler sampler) { retain(m_samplers, sampler); }
void ClState::ReleaseSampler(cl_sampler sampler) { release(m_samplers, sampler); }

// The kernel's name is not kept.
void ClState::CreateKernel(cl_kernel kernel, cl_program program, const char*) {
  m_kernels[kernel] = ClKernelDefinition{program, 1};
}

void ClState::RetainKernel(cl_kernel kernel) { retain(m_kernels, kernel); }
void ClState::ReleaseKernel(cl_kernel kernel) { release(m_kernels, kernel); }

void ClState::MapBuffer(void* mapped, cl_mem memory, size_t size) {
  // Mapping the same address again replaces the earlier memory object and size.
  m_mapped[mapped] = ClMappedBufferDefinition{memory, size};
}

size_t ClState::GetMappedBufferSize(void* mapped) const {
  auto it = m_mapped.find(mapped);
  // Uses find because operator[] would insert an entry, which a const method cannot do.
  return it == m_mapped.end() ? 0 : static_cast<size_t>(it->second.size);
}

// Erasing an address that was not noted does nothing.
void ClState::UnmapBuffer(void* mapped) { m_mapped.erase(mapped); }
