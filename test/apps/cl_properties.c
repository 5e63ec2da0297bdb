/* A headless OpenCL program built against the OpenCL 3.0 headers and the system's loader, like a
 * program written for a newer OpenCL: it makes its queue with clCreateCommandQueueWithProperties
 * (loader version node OPENCL_2.0) and one buffer with clCreateBufferWithProperties (OPENCL_3.0),
 * then runs a kernel on them through OpenCL 1.2 calls. Every line it prints starts with
 * "cl_properties:"; a failing call ends it with status 1. */
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <stdio.h>
#include <stdlib.h>

#include "AppCl.h"

#define N 48

static void check(cl_int err, const char* what) { appClCheck("cl_properties", err, what); }

static const char* kSource =
    "__kernel void twice(__global const int* a, __global int* b) {\n"
    "  size_t i = get_global_id(0);\n"
    "  b[i] = 2 * a[i] - 5;\n"
    "}\n";

int main(void) {
  cl_int err = CL_SUCCESS;
  cl_platform_id platform;
  cl_device_id device;
  check(clGetPlatformIDs(1, &platform, NULL), "clGetPlatformIDs");
  check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, NULL), "clGetDeviceIDs");
  cl_context context = clCreateContext(NULL, 1, &device, NULL, NULL, &err);
  check(err, "clCreateContext");

  const cl_queue_properties queueProperties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
  cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, queueProperties, &err);
  check(err, "clCreateCommandQueueWithProperties");
  cl_command_queue_properties asked = 0;
  check(clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof asked, &asked, NULL), "clGetCommandQueueInfo");
  printf("cl_properties: queue profiling=%d\n", (asked & CL_QUEUE_PROFILING_ENABLE) != 0);

  int a[N], b[N];
  for (int i = 0; i < N; ++i) {
    a[i] = i * i - 17;
    b[i] = 0;
  }
  /* An empty property list: the OpenCL 3.0 form of clCreateBuffer. */
  const cl_mem_properties noProperties[] = {0};
  cl_mem bufA = clCreateBufferWithProperties(context, noProperties, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof a, a,
                                             &err);
  check(err, "clCreateBufferWithProperties");
  size_t size = 0;
  check(clGetMemObjectInfo(bufA, CL_MEM_SIZE, sizeof size, &size, NULL), "clGetMemObjectInfo");
  printf("cl_properties: buffer size=%zu\n", size);
  cl_mem bufB = clCreateBuffer(context, CL_MEM_WRITE_ONLY, sizeof b, NULL, &err);
  check(err, "clCreateBuffer");

  cl_program program = clCreateProgramWithSource(context, 1, &kSource, NULL, &err);
  check(err, "clCreateProgramWithSource");
  check(clBuildProgram(program, 1, &device, "", NULL, NULL), "clBuildProgram");
  cl_kernel kernel = clCreateKernel(program, "twice", &err);
  check(err, "clCreateKernel");
  check(clSetKernelArg(kernel, 0, sizeof bufA, &bufA), "clSetKernelArg 0");
  check(clSetKernelArg(kernel, 1, sizeof bufB, &bufB), "clSetKernelArg 1");
  size_t global = N;
  cl_event done;
  check(clEnqueueNDRangeKernel(queue, kernel, 1, NULL, &global, NULL, 0, NULL, &done), "clEnqueueNDRangeKernel");
  check(clEnqueueReadBuffer(queue, bufB, CL_TRUE, 0, sizeof b, b, 1, &done, NULL), "clEnqueueReadBuffer");
  long sum = 0;
  int wrong = 0;
  for (int i = 0; i < N; ++i) {
    sum += b[i];
    if (b[i] != 2 * a[i] - 5) ++wrong;
  }
  printf("cl_properties: twice b[0]=%d b[%d]=%d sum=%ld wrong=%d\n", b[0], N - 1, b[N - 1], sum, wrong);

  check(clReleaseEvent(done), "clReleaseEvent");
  check(clReleaseKernel(kernel), "clReleaseKernel");
  check(clReleaseProgram(program), "clReleaseProgram");
  check(clReleaseMemObject(bufB), "clReleaseMemObject b");
  check(clReleaseMemObject(bufA), "clReleaseMemObject a");
  check(clReleaseCommandQueue(queue), "clReleaseCommandQueue");
  check(clReleaseContext(context), "clReleaseContext");
  printf("cl_properties: done\n");
  return 0;
}
