/* A headless OpenCL program that knows nothing of the recorder and hands OpenCL host memory that
 * ends right before an unreadable page, exactly as long as OpenCL reads it. Each argument names
 * a case:
 *   write-image   clEnqueueWriteImage of region {10,5,1} RGBA8 with row pitch 64 (296 bytes)
 *   write-volume  a 3D write of region {4,4,2} with pitches 32 and 256 (368 bytes)
 *   write-array   a 1D image array write of 3 images of 8 pixels, both pitches 64 (160 bytes)
 *   map-invalidate  256 bytes of a buffer mapped with CL_MAP_WRITE_INVALIDATE_REGION, filled
 *                   and unmapped
 * It prints, per case, "guard_cl: CASE ..." with what it read back and "address CASE 0x..." with
 * the host block's address. A failing call ends it with status 1. */
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AppCl.h"
#include "GuardedMemory.h"

static void check(cl_int err, const char* what) { appClCheck("guard_cl", err, what); }

/* n bytes of a pattern in guarded memory. */
static unsigned char* filledBlock(size_t n, unsigned seed) {
  unsigned char* p = (unsigned char*)guardedBlock(n);
  if (!p) check(CL_OUT_OF_HOST_MEMORY, "guardedBlock");
  for (size_t i = 0; i < n; ++i) p[i] = (unsigned char)(i * 7 + seed);
  return p;
}

static cl_context g_context;
static cl_command_queue g_queue;

static cl_mem newImage(cl_mem_object_type type, size_t width, size_t height, size_t depth, size_t arraySize) {
  const cl_image_format rgba = {CL_RGBA, CL_UNSIGNED_INT8};
  cl_image_desc desc;
  memset(&desc, 0, sizeof desc);
  desc.image_type = type;
  desc.image_width = width;
  desc.image_height = height;
  desc.image_depth = depth;
  desc.image_array_size = arraySize;
  cl_int err = CL_SUCCESS;
  cl_mem image = clCreateImage(g_context, CL_MEM_READ_WRITE, &rgba, &desc, NULL, &err);
  check(err, "clCreateImage");
  return image;
}

/* Writes `region` from a guarded block of `bytes` with the given pitches, reads it back packed and
 * compares it with the pixels the pitches place. */
static void writeImage(const char* name, cl_mem image, const size_t region[3], size_t rowPitch, size_t slicePitch,
                       size_t bytes, int isArray) {
  const unsigned char* host = filledBlock(bytes, 3);
  const size_t origin[3] = {0, 0, 0};
  check(clEnqueueWriteImage(g_queue, image, CL_TRUE, origin, region, rowPitch, slicePitch, host, 0, NULL, NULL),
        "clEnqueueWriteImage");
  const size_t row = region[0] * 4, rows = isArray ? 1 : region[1], slices = isArray ? region[1] : region[2];
  unsigned char* back = (unsigned char*)calloc(row * rows * slices, 1);
  if (!back) check(CL_OUT_OF_HOST_MEMORY, "calloc");
  check(clEnqueueReadImage(g_queue, image, CL_TRUE, origin, region, 0, 0, back, 0, NULL, NULL), "clEnqueueReadImage");
  int wrong = 0;
  unsigned sum = 0;
  for (size_t z = 0; z < slices; ++z)
    for (size_t y = 0; y < rows; ++y)
      for (size_t x = 0; x < row; ++x) {
        const unsigned char v = back[(z * rows + y) * row + x];
        wrong += v != host[z * slicePitch + y * rowPitch + x];
        sum = sum * 31 + v;
      }
  printf("guard_cl: %s wrong=%d sum=%u\n", name, wrong, sum);
  printf("address %s %p\n", name, (const void*)host);
  free(back);
}

static void mapInvalidate(void) {
  cl_int err = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(g_context, CL_MEM_READ_WRITE, 256, NULL, &err);
  check(err, "clCreateBuffer");
  unsigned char* p = (unsigned char*)clEnqueueMapBuffer(g_queue, buffer, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 0,
                                                        256, 0, NULL, NULL, &err);
  check(err, "clEnqueueMapBuffer");
  for (int i = 0; i < 256; ++i) p[i] = (unsigned char)(i * 5 + 1);
  check(clEnqueueUnmapMemObject(g_queue, buffer, p, 0, NULL, NULL), "clEnqueueUnmapMemObject");
  unsigned char back[256];
  check(clEnqueueReadBuffer(g_queue, buffer, CL_TRUE, 0, 256, back, 0, NULL, NULL), "clEnqueueReadBuffer");
  int wrong = 0;
  for (int i = 0; i < 256; ++i) wrong += back[i] != (unsigned char)(i * 5 + 1);
  printf("guard_cl: map-invalidate wrong=%d\n", wrong);
  clReleaseMemObject(buffer);
}

int main(int argc, char** argv) {
  cl_platform_id platform;
  cl_device_id device;
  cl_int err = CL_SUCCESS;
  check(clGetPlatformIDs(1, &platform, NULL), "clGetPlatformIDs");
  check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, NULL), "clGetDeviceIDs");
  g_context = clCreateContext(NULL, 1, &device, NULL, NULL, &err);
  check(err, "clCreateContext");
  g_queue = clCreateCommandQueue(g_context, device, 0, &err);
  check(err, "clCreateCommandQueue");

  for (int i = 1; i < argc; ++i) {
    const char* c = argv[i];
    if (strcmp(c, "write-image") == 0) {
      cl_mem image = newImage(CL_MEM_OBJECT_IMAGE2D, 16, 8, 0, 0);
      const size_t region[3] = {10, 5, 1};
      writeImage(c, image, region, 64, 0, 4 * 64 + 40, 0);
      clReleaseMemObject(image);
    } else if (strcmp(c, "write-volume") == 0) {
      cl_mem image = newImage(CL_MEM_OBJECT_IMAGE3D, 8, 8, 4, 0);
      const size_t region[3] = {4, 4, 2};
      writeImage(c, image, region, 32, 256, 256 + 3 * 32 + 16, 0);
      clReleaseMemObject(image);
    } else if (strcmp(c, "write-array") == 0) {
      cl_mem image = newImage(CL_MEM_OBJECT_IMAGE1D_ARRAY, 16, 0, 0, 4);
      const size_t region[3] = {8, 3, 1};
      writeImage(c, image, region, 64, 64, 2 * 64 + 32, 1);
      clReleaseMemObject(image);
    } else if (strcmp(c, "map-invalidate") == 0) {
      mapInvalidate();
    } else {
      printf("guard_cl: FAILED unknown case %s\n", c);
      return 1;
    }
  }
  clReleaseCommandQueue(g_queue);
  clReleaseContext(g_context);
  printf("guard_cl: done\n");
  return 0;
}
