// The stand-in OpenCL driver (fake_opencl.cpp): a library with the 104 OpenCL names of
// trace/cl/cl.api that answers from a small scenario and logs every call. Loaded through the
// host table's ClLibraryPath (never named libOpenCL.so*) or preloaded into a program.
//
// Scenario file, named by the environment variable MOXFAKE_CL_SCENARIO (without it: one platform
// with one device, no log). One setting a line, "#" starts a comment:
//   log PATH                 append a line per call to PATH: "NAME(arg, arg, ...)", integers in
//                            decimal, pointers and handles in hex ("0" for null); the line
//                            "load" when the library is loaded
//   platforms N              0 to 2 platforms (default 1)
//   devices N                0 to 2 devices on each platform (default 1)
//   fail NAME CODE [PARAM]   every call of NAME answers the error CODE (as its result, or through
//                            errcode_ret with a null result); with PARAM only the queries of
//                            that param_name fail
//   failat NAME K CODE       only the K-th call of NAME (counted from 1) answers CODE
//   crash NAME K             the K-th call of NAME (counted from 1) raises SIGSEGV
//   text empty               every text query answers "" (the terminator only)
//   pitch ROW SLICE          the pitches clEnqueueMapImage reports (default: 4 bytes a pixel,
//                            rows packed); several lines: one per map in order, the last
//                            repeating
//   map same                 every map answers the same 64 KiB block (none larger), which no
//                            unmap frees
//
// Answers when nothing is scripted: every call succeeds; a creator returns a new handle; a
// non-const cl_event* argument receives a new event; a map returns zeroed memory of the mapped
// size (freed at its unmap); queries of platforms and devices answer texts, CL_DEVICE_TYPE_GPU
// and CL_DEVICE_IMAGE_SUPPORT, a context holds the devices of the first platform
// (CL_CONTEXT_NUM_DEVICES, CL_CONTEXT_DEVICES), CL_IMAGE_ELEMENT_SIZE is 4 and every other query
// zeros; the
// extension look-ups answer the stand-in's own KHR interop functions and clCreateFromGLBuffer.
#pragma once

#include <cstdint>

#define MOXFAKE_CL_SCENARIO "MOXFAKE_CL_SCENARIO"

namespace moxfake_cl {

// Handles are numbers, never memory: kHandleBase + (kind << 16) + serial, serials from 1 in
// creation order (platform p has serial p + 1; device d of platform p has serial 2p + d + 1).
constexpr uintptr_t kHandleBase = 0xC1000000u;
enum EKind : uintptr_t { kPlatform = 1, kDevice, kContext, kQueue, kMem, kSampler, kProgram, kKernel, kEvent };

constexpr uintptr_t handle(EKind kind, uintptr_t serial) { return kHandleBase + (kind << 16) + serial; }

}  // namespace moxfake_cl
