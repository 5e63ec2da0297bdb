// Records the library adds to describe what the driver offered: the display information
// (CallId::Egl::DisplayInformation), the context information (CallId::Egl::ContextInformation)
// and the framebuffer grab of the swap records.
// Each gathers from the driver through the host tables, so its queries are never recorded,
// and is appended to the caller's open record with operator<<.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class CTraceBlock;

class EGLDisplayInformationRecorder {
 public:
  explicit EGLDisplayInformationRecorder(void* display);

  void* display;
  std::map<uint32_t, const char*> strings;  // the driver's own strings, not copied
};

CTraceBlock& operator<<(CTraceBlock& block, const EGLDisplayInformationRecorder& r);

class EGLContextGLESInformationRecorder {
 public:
  EGLContextGLESInformationRecorder(void* display, void* context);

  struct Values {
    int32_t count = 0;
    std::vector<int32_t> values;  // empty when nothing was read
  };

  void* display;
  void* context;
  std::map<uint32_t, Values> values;
  std::map<uint32_t, const char*> strings;  // the driver's own strings, not copied

  // One glGetIntegerv entry of count values (0 where the driver writes nothing).
  void addValues(uint32_t name, int32_t count);
  // A count entry, then the list it counts, read only when the count is at least 1.
  void addCountedList(uint32_t countName, uint32_t listName);
  void addString(uint32_t name);

 private:
  void gatherEs1();
  void gatherEs2(unsigned api);
  bool m_es1 = false;
};

CTraceBlock& operator<<(CTraceBlock& block, const EGLContextGLESInformationRecorder& r);

class EGLSurfaceFramebufferGrabber {
 public:
  EGLSurfaceFramebufferGrabber(void* display, void* surface);

  // Reads the current context's window pixels as RGBA bytes.
  void grabFramebuffer();

  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;  // width x height x 4 once grabbed
};

CTraceBlock& operator<<(CTraceBlock& block, const EGLSurfaceFramebufferGrabber& g);
