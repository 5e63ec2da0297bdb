// The OpenCL API as libMOXTrace traces it: OpenCL 1.2 with the interfaces that 1.1 and 1.2
// deprecate, the GL sharing and GL event functions and the EGL image and EGL event functions.
// Every file of the OpenCL layer includes the Khronos headers through this one, so that all of
// them (and the wrapper library) see the same declarations.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#endif

#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_gl.h>

#define MOX_CL_UNPAREN(...) __VA_ARGS__
