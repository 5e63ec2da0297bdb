/* A headless OpenCL program that knows nothing of the recorder: a vector addition by a kernel
 * built at run time, a buffer mapped for writing, an image written and read back, and a user
 * event gating a marker. Built like any application against the system's OpenCL library; put
 * test/wrappers on LD_LIBRARY_PATH and the same binary runs through the recorder. Every line it
 * prints starts with "cl_compute:"; a failing call ends it with status 1. It passes a null
 * errcode_ret, null callbacks and empty event lists where the API allows them. */
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AppCl.h"

/* Runs four independent checks on one context and one queue: kernel arithmetic, a mapped buffer,
   an image round trip and an event dependency. Each uploads or signals something, takes the result
   back with a blocking call and prints a summary that is the same on every correct device. The
   queue is in-order, so commands without events still run in the order they are enqueued. Failures
   go through check, and main carries on as if each checked call had succeeded. */
#define N 64
#define M 32
#define W 8
#define H 4

static void check(cl_int err, const char* what) { appClCheck("cl_compute", err, what); }

/* The parameter order fixes the argument indices 0, 1 and 2 set in main, and the formula is
   repeated there on the host to count mismatches. */
static const char* kSource =
    "__kernel void vadd(__global const int* a, __global const int* b, __global int* c) {\n"
    "  size_t i = get_global_id(0);\n"
    "  c[i] = a[i] + 3 * b[i];\n"
    "}\n";

/* Prints the compiler's log before reporting the build error. The buffer starts zeroed and its
   last byte is withheld from the query, so the text stays terminated. The query's own result is
   ignored, so that the build error is the one reported. */
static void buildFailed(cl_program program, cl_device_id device, cl_int err) {
  char log[4096] = "";
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, sizeof log - 1, log, NULL);
  printf("cl_compute: build log: %s\n", log);
  check(err, "clBuildProgram");
}

int main(void) {
  cl_int err = CL_SUCCESS;
  cl_uint numPlatforms = 0, numDevices = 0;
  cl_platform_id platform;
  cl_device_id device;
  char text[256];

  /* The first call asks for the count alone, the second for one platform. The rest of the program
     uses just that first platform and its first device. */
  check(clGetPlatformIDs(0, NULL, &numPlatforms), "clGetPlatformIDs (count)");
  check(clGetPlatformIDs(1, &platform, NULL), "clGetPlatformIDs");
  check(clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof text, text, NULL), "clGetPlatformInfo");
  printf("cl_compute: platforms=%u first=%s\n", numPlatforms, text);
  check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &numDevices), "clGetDeviceIDs");
  check(clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof text, text, NULL), "clGetDeviceInfo");
  printf("cl_compute: devices=%u first=%s\n", numDevices, text);

  /* Name and value pairs closed by a 0, which tells the library where the list ends. */
  cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, (cl_context_properties)platform, 0};
  cl_context context = clCreateContext(properties, 1, &device, NULL, NULL, &err);
  check(err, "clCreateContext");
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &err);
  check(err, "clCreateCommandQueue");

  /* Vector addition. */
  cl_program program = clCreateProgramWithSource(context, 1, &kSource, NULL, &err);
  check(err, "clCreateProgramWithSource");
  /* With no callback the build finishes before the call returns, so the log and the kernel are
     available straight away. */
  err = clBuildProgram(program, 1, &device, "", NULL, NULL);
  if (err != CL_SUCCESS) buildFailed(program, device, err);
  cl_kernel kernel = clCreateKernel(program, "vadd", NULL);
  /* No error code was requested, so a null kernel is the one sign of failure; CL_INVALID_KERNEL
     merely gives check something to report. */
  if (!kernel) check(CL_INVALID_KERNEL, "clCreateKernel");

  int a[N], b[N], c[N];
  for (int i = 0; i < N; ++i) {
    /* Gives a[0] = -100 and b[0] = 1000, so c[0] = 2900. At i = 63 they are 341 and -2969, so
       c[63] = -8566. The whole sum is -56320. */
    a[i] = i * 7 - 100;
    b[i] = 1000 - i * i;
    c[i] = 0;
  }
  /* The contents of a are copied at creation, while b goes through a separate write below, so both
     ways of filling a buffer are used. */
  cl_mem bufA = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof a, a, &err);
  check(err, "clCreateBuffer a");
  cl_mem bufB = clCreateBuffer(context, CL_MEM_READ_ONLY, sizeof b, NULL, &err);
  check(err, "clCreateBuffer b");
  cl_mem bufC = clCreateBuffer(context, CL_MEM_WRITE_ONLY, sizeof c, NULL, &err);
  check(err, "clCreateBuffer c");
  check(clEnqueueWriteBuffer(queue, bufB, CL_TRUE, 0, sizeof b, b, 0, NULL, NULL), "clEnqueueWriteBuffer");
  /* The size is that of the cl_mem handle, not of the data it stands for. */
  check(clSetKernelArg(kernel, 0, sizeof bufA, &bufA), "clSetKernelArg 0");
  check(clSetKernelArg(kernel, 1, sizeof bufB, &bufB), "clSetKernelArg 1");
  check(clSetKernelArg(kernel, 2, sizeof bufC, &bufC), "clSetKernelArg 2");
  size_t global = N;
  /* One work item per element; the null local size leaves the grouping to the implementation. */
  check(clEnqueueNDRangeKernel(queue, kernel, 1, NULL, &global, NULL, 0, NULL, NULL), "clEnqueueNDRangeKernel");
  /* Blocking, so c is filled on return, and the in-order queue has finished the kernel by then. */
  check(clEnqueueReadBuffer(queue, bufC, CL_TRUE, 0, sizeof c, c, 0, NULL, NULL), "clEnqueueReadBuffer");
  long sum = 0;
  int wrong = 0;
  for (int i = 0; i < N; ++i) {
    sum += c[i];
    if (c[i] != a[i] + 3 * b[i]) ++wrong;
  }
  printf("cl_compute: vadd c[0]=%d c[%d]=%d sum=%ld wrong=%d\n", c[0], N - 1, c[N - 1], sum, wrong);

  /* A buffer mapped for writing, read back after the unmap. */
  cl_mem bufM = clCreateBuffer(context, CL_MEM_READ_WRITE, sizeof(int) * M, NULL, &err);
  check(err, "clCreateBuffer m");
  int* mapped = (int*)clEnqueueMapBuffer(queue, bufM, CL_TRUE, CL_MAP_WRITE, 0, sizeof(int) * M, 0, NULL, NULL, &err);
  check(err, "clEnqueueMapBuffer");
  /* Writes every mapped element, since a mapping made for writing alone gives no reason to rely on
     its earlier contents. The values i * i + 1 for i from 0 to 31 add up to 10448. */
  for (int i = 0; i < M; ++i) mapped[i] = i * i + 1;
  cl_event unmapped;
  /* The pointer must not be used after this. The event marks when the host's writes have reached
     the buffer, and the read below waits on it. */
  check(clEnqueueUnmapMemObject(queue, bufM, mapped, 0, NULL, &unmapped), "clEnqueueUnmapMemObject");
  int back[M] = {0};
  check(clEnqueueReadBuffer(queue, bufM, CL_TRUE, 0, sizeof back, back, 1, &unmapped, NULL), "clEnqueueReadBuffer m");
  long mapSum = 0;
  for (int i = 0; i < M; ++i) mapSum += back[i];
  printf("cl_compute: map sum=%ld\n", mapSum);

  /* An RGBA8 image written and read back. */
  unsigned char pixels[W * H * 4], readBack[W * H * 4];
  /* The cast keeps the low 8 bits: i = 6 gives 233, while i = 7 gives 270, stored as 14. */
  for (int i = 0; i < W * H * 4; ++i) pixels[i] = (unsigned char)(i * 37 + 11);
  memset(readBack, 0, sizeof readBack);
  cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
  cl_image_desc desc;
  /* Zero is the required value for the fields not set below, such as the pitches when no host
     pointer is given. */
  memset(&desc, 0, sizeof desc);
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = W;
  desc.image_height = H;
  cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, NULL, &err);
  check(err, "clCreateImage");
  /* Counted in pixels, not bytes, and a 2D image needs a depth of 1. The zero pitches in the calls
     below mean tightly packed rows, here 8 * 4 = 32 bytes. */
  const size_t origin[3] = {0, 0, 0}, region[3] = {W, H, 1};
  check(clEnqueueWriteImage(queue, image, CL_TRUE, origin, region, 0, 0, pixels, 0, NULL, NULL), "clEnqueueWriteImage");
  check(clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, readBack, 0, NULL, NULL), "clEnqueueReadImage");
  unsigned checksum = 0;
  /* Unsigned arithmetic wraps by definition, so the checksum is the same on every platform with a
     32-bit unsigned. */
  for (int i = 0; i < W * H * 4; ++i) checksum = checksum * 31u + readBack[i];
  printf("cl_compute: image same=%d checksum=%u\n", memcmp(pixels, readBack, sizeof pixels) == 0, checksum);

  /* A marker that waits for a user event. */
  cl_event gate = clCreateUserEvent(context, &err);
  check(err, "clCreateUserEvent");
  cl_event marker;
  /* Returns at once, with the marker held back until gate completes. */
  check(clEnqueueMarkerWithWaitList(queue, 1, &gate, &marker), "clEnqueueMarkerWithWaitList");
  /* Has to come before the wait: nothing else completes gate, so waiting first would block
     forever. */
  check(clSetUserEventStatus(gate, CL_COMPLETE), "clSetUserEventStatus");
  check(clWaitForEvents(1, &marker), "clWaitForEvents");
  /* CL_COMPLETE is 0, so the starting -1 cannot be mistaken for a finished marker. */
  cl_int status = -1;
  check(clGetEventInfo(marker, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, NULL), "clGetEventInfo");
  printf("cl_compute: marker status=%d\n", (int)status);
  check(clFinish(queue), "clFinish");

  /* Each object created above gets one release, and the queue and context go last, after what was
     made from them. */
  check(clReleaseEvent(marker), "clReleaseEvent marker");
  check(clReleaseEvent(gate), "clReleaseEvent gate");
  check(clReleaseEvent(unmapped), "clReleaseEvent unmapped");
  check(clReleaseMemObject(image), "clReleaseMemObject image");
  check(clReleaseMemObject(bufM), "clReleaseMemObject m");
  check(clReleaseMemObject(bufC), "clReleaseMemObject c");
  check(clReleaseMemObject(bufB), "clReleaseMemObject b");
  check(clReleaseMemObject(bufA), "clReleaseMemObject a");
  check(clReleaseKernel(kernel), "clReleaseKernel");
  check(clReleaseProgram(program), "clReleaseProgram");
  check(clReleaseCommandQueue(queue), "clReleaseCommandQueue");
  check(clReleaseContext(context), "clReleaseContext");
  printf("cl_compute: done\n");
  return 0;
}
