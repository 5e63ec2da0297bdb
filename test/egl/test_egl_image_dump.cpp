// The first initialisation of a display that offers the driver's image-dump facility, over the
// vendor EGL stand-in: client buffers switch to image dumps, new contexts report their dumps to
// the library, and the application's own callback is kept and called by the library. Its own
// program, because the switch lasts for the life of the process.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EglTestSupport.h"
#include "FakeEglMesa.h"
#include "TraceConfig.h"
#include "trace/egl/Records.h"

using egltest::Phase;
using egltest::TraceTail;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

template <class F>
F Control(const char* name) {
  return egltest::FakeControl<F>(MOXFAKE_EGL_MESA, name);
}

struct Dumps {
  int calls = 0;
  const void* userData = nullptr;
};
Dumps g_dumps;

void AppDump(const void* userData, unsigned int, void*, void*) {
  ++g_dumps.calls;
  g_dumps.userData = userData;
}

TEST(EglImageDump, FirstInitialisationSwitchesToImageDumpsAndContextsReportToTheLibrary) {
  auto calls = Control<MoxFakeCallCountFn>("moxfake_mesa_call_count");
  Control<MoxFakeSetExtensionsFn>("moxfake_mesa_set_extensions")("EGL_QEL_image_debug_dump");
  ASSERT_EQ(CTraceConfig::SFunctionConfig::RCB_AT_DRAW, CTraceConfig::getData()->m_recordClientBuffers);
  auto phase = std::make_unique<Phase>(Phase::Recording);
  TraceTail tail;

  void* display = egl::getDisplay(0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(EGL_TRUE, egl::initialize(display, nullptr, nullptr));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            printed.find("Found support for EGL_QEL_image_debug_dump. Updating ClientBufferRecordFrequency to use "
                         "this extension."))
      << printed;
  EXPECT_EQ(CTraceConfig::SFunctionConfig::RCB_IMAGE_DUMP, CTraceConfig::getData()->m_recordClientBuffers);
  // A repeated initialisation writes no second display record.
  ASSERT_EQ(EGL_TRUE, egl::initialize(display, nullptr, nullptr));

  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* config = nullptr;
  int n = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(display, attribs, &config, 1, &n));
  const int before = calls("eglImageDumpCallbackQEL");
  void* context = egl::createContext(display, config, nullptr, nullptr);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(before + 1, calls("eglImageDumpCallbackQEL")) << "the context was not registered with the library";

  // The application's registration stays with the library; the driver is not asked again.
  int appData = 0;
  EXPECT_EQ(EGL_TRUE, egl::imageDumpCallbackQEL(display, context, &AppDump, &appData));
  EXPECT_EQ(before + 1, calls("eglImageDumpCallbackQEL"));
  g_dumps = Dumps();
  Control<MoxFakeDumpImageFn>("moxfake_mesa_dump_image")(context, reinterpret_cast<void*>(0x42));
  EXPECT_EQ(1, g_dumps.calls);
  EXPECT_EQ(&appData, g_dumps.userData);
  egl::destroyContext(display, context);

  // Initialised again after eglTerminate (tracked, outside the recorded frames): a display
  // record again.
  phase.reset();
  {
    Phase tracking(Phase::Tracking);
    ASSERT_EQ(EGL_TRUE, egl::terminate(display));
  }
  phase = std::make_unique<Phase>(Phase::Recording);
  ASSERT_EQ(EGL_TRUE, egl::initialize(display, nullptr, nullptr));
  std::vector<uint16_t> ids;
  for (const auto& r : tail.records())
    if (r.id == 1017 || r.id == 1503) ids.push_back(r.id);
  EXPECT_EQ((std::vector<uint16_t>{1017, 1503, 1017, 1017, 1503}), ids);
}

}  // namespace
