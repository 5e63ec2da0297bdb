// The GL_KHR_debug recorders on Mesa, in OpenGL ES 3.2 and OpenGL ES 1.1 contexts.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExtInProcess.h"

using exttest::address;
using exttest::CContexts;
using exttest::recorded;
using exttest::SCalls;
using moxtest::ByteCursor;
using moxtest::Payload;
using moxtest::TraceRecord;

namespace {

// The variable is never read. Its initialiser does the work: it runs during static initialisation,
// before a test starts.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA, R"("Es1LibraryPath": "libGLESv1_CM.so.1")");

// Built at the first call, which comes from a fixture's SetUp, and then shared by the tests below.
// GL state that one test leaves behind is therefore seen by the next one using the same context.
CContexts& contexts() {
  static CContexts c(MOXFAKE_EGL_MESA);
  return c;
}

constexpr GLenum kSource = GL_DEBUG_SOURCE_APPLICATION_KHR;
constexpr GLenum kType = GL_DEBUG_TYPE_MARKER_KHR;
constexpr GLenum kHigh = GL_DEBUG_SEVERITY_HIGH_KHR;

// What the callback saw. The text is copied into a string because the driver's message pointer
// need not outlive the callback, and the counter shows a message delivered twice.
struct SDelivered {
  int calls = 0;
  GLuint id = 0;
  std::string message;
  const void* user = nullptr;
};

// The user pointer is the SDelivered given at registration. The API hands it over as const, and
// casting that away is allowed because the test's object is not const. GL_APIENTRY must stay,
// since the driver calls this function with its own calling convention.
void GL_APIENTRY onMessage(GLenum, GLenum, GLuint id, GLenum, GLsizei length, const GLchar* message,
                           const void* user) {
  auto* d = static_cast<SDelivered*>(const_cast<void*>(user));
  ++d->calls;
  d->id = id;
  // A length of 0 or more is taken as it stands; a negative one means the text ends at its NUL.
  d->message.assign(message, length >= 0 ? static_cast<size_t>(length) : strlen(message));
  d->user = user;
}

// The parameter is the API version, 5 or 1. It chooses the context, the host table for plain calls
// and, in some tests, the parts that run.
class DebugOutput : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on the wrong
    // context.
    ASSERT_TRUE(contexts().use(GetParam()));
    ASSERT_EQ(GetParam(), CContexts::currentApi());
    // Outside a debug context GL_DEBUG_OUTPUT starts disabled, and then neither the callback nor
    // the log would get a message.
    if (GetParam() == 1) {
      Es1Host()->glEnable(GL_DEBUG_OUTPUT_KHR);
    } else {
      PPHost()->glEnable(GL_DEBUG_OUTPUT_KHR);
    }
    // The callback goes first. One left by a test that stopped early would still point at that
    // test's dead local, and while a callback is set messages go to it instead of the log.
    ExtHost()->glDebugMessageCallbackKHR(nullptr, nullptr);
    drainLog();
  }
  // Empties the driver's message log without recording.
  static void drainLog() {
    // Each call removes up to 16 messages and returns how many it took; with a null log the buffer
    // size of 0 does not matter. Twenty waiting messages take three calls, returning 16, 4 and 0,
    // and the 0 ends the loop.
    while (ExtHost()->glGetDebugMessageLogKHR(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) > 0) {
    }
  }
  // Reading the error also clears it in the driver, so a second call tells only of what happened
  // since the first.
  unsigned error() const { return GetParam() == 1 ? Es1Host()->glGetError() : PPHost()->glGetError(); }
};

TEST_P(DebugOutput, MesaCallsTheApplicationsCallbackAndTheInsertRecordCarriesTheText) {
  SDelivered delivered;
  const SCalls callback =
      recorded(4179, [&] { ext::DebugMessageCallbackKHR(onMessage, &delivered); });
  ASSERT_EQ(1u, callback.records.size());
  // The payload is the error (0), then the addresses of the callback and of the user data as the
  // application passed them.
  EXPECT_EQ(Payload().v<uint32_t>(0).v(address(reinterpret_cast<void*>(&onMessage))).v(address(&delivered)).bytes(),
            callback.records[0].payload);

  const char text[] = "draw begins";
  const SCalls insert = recorded(4178, [&] { ext::DebugMessageInsertKHR(kSource, kType, 77, kHigh, -1, text); });
  // The counter is read right after the insert, so the callback must have run within that call.
  EXPECT_EQ(1, delivered.calls);
  EXPECT_EQ(77u, delivered.id);
  EXPECT_EQ("draw begins", delivered.message);
  EXPECT_EQ(&delivered, delivered.user);
  ASSERT_EQ(1u, insert.records.size());
  // The length is recorded as passed, -1, while the count before the bytes is the measured one:
  // "draw begins" has 11 characters, without the NUL.
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v(kSource).v(kType).v<uint32_t>(77).v(kHigh).v<int32_t>(-1)
                .v(address(text)).v<uint32_t>(11).text("draw begins")
                .bytes(),
            insert.records[0].payload);
  // The driver holds a pointer to the local `delivered`, so the callback is removed before that
  // object goes out of scope.
  ext::DebugMessageCallbackKHR(nullptr, nullptr);
}

// A text with a length need not be terminated: the record takes exactly that many bytes, here
// the last three before an inaccessible page, for the insert, the group and the label.
TEST_P(DebugOutput, TextsWithALengthAreTakenByTheirLengthAndNeverReadFurther) {
  const glestest::GuardedBytes end({'a', 'b', 'c'});
  const char* abc = reinterpret_cast<const char*>(end.data());
  GLuint buffer = 0;
  // Binding turns the generated name into a buffer object. Labelling a name that was never bound
  // would fail with GL_INVALID_VALUE.
  if (GetParam() == 1) {
    Es1Host()->glGenBuffers(1, &buffer);
    Es1Host()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  } else {
    PPHost()->glGenBuffers(1, &buffer);
    PPHost()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  }
  const char sixChars[] = "labels";
  // One call with its expected record in two parts: `head` holds the fixed fields, and the loop
  // below appends the text's address, its count and its bytes.
  struct SCase {
    uint16_t id;
    std::function<void()> call;
    std::vector<uint8_t> head;  // the payload before u64 text, u32 count and the bytes
    const char* text;
    std::string captured;
  };
  // The heads are serialised here, so the buffer must already have its name; the calls run later,
  // in the loop. Order matters for the labels too, because each one replaces the label before it.
  const SCase cases[] = {
      {4178, [&] { ext::DebugMessageInsertKHR(kSource, kType, 1, kHigh, 3, abc); },
       Payload().v<uint32_t>(0).v(kSource).v(kType).v<uint32_t>(1).v(kHigh).v<int32_t>(3).bytes(), abc, "abc"},
      {4181, [&] { ext::PushDebugGroupKHR(kSource, 2, 3, abc); },
       Payload().v<uint32_t>(0).v(kSource).v<uint32_t>(2).v<int32_t>(3).bytes(), abc, "abc"},
      {4183, [&] { ext::ObjectLabelKHR(GL_BUFFER_KHR, buffer, 3, abc); },
       Payload().v<uint32_t>(0).v<uint32_t>(GL_BUFFER_KHR).v(buffer).v<int32_t>(3).bytes(), abc, "abc"},
      // The length bounds the label even where the text goes on: the driver takes three bytes.
      {4183, [&] { ext::ObjectLabelKHR(GL_BUFFER_KHR, buffer, 3, sixChars); },
       Payload().v<uint32_t>(0).v<uint32_t>(GL_BUFFER_KHR).v(buffer).v<int32_t>(3).bytes(), sixChars, "lab"},
      {4183, [&] { ext::ObjectLabelKHR(GL_BUFFER_KHR, buffer, -1, sixChars); },
       Payload().v<uint32_t>(0).v<uint32_t>(GL_BUFFER_KHR).v(buffer).v<int32_t>(-1).bytes(), sixChars, "labels"},
      {4183, [&] { ext::ObjectLabelKHR(GL_BUFFER_KHR, buffer, 0, nullptr); },
       Payload().v<uint32_t>(0).v<uint32_t>(GL_BUFFER_KHR).v(buffer).v<int32_t>(0).bytes(), nullptr, ""},
  };
  for (const SCase& c : cases) {
    const SCalls got = recorded(c.id, c.call);
    ASSERT_EQ(1u, got.records.size()) << c.id << " " << c.captured;
    // For the null label this appends address 0, count 0 and no bytes, so a missing text still
    // takes up its pointer and count fields.
    Payload expected = Payload().raw(c.head.data(), c.head.size());
    expected.v(address(c.text)).v(static_cast<uint32_t>(c.captured.size())).text(c.captured);
    EXPECT_EQ(expected.bytes(), got.records[0].payload) << c.id << " " << c.captured;
  }
  // Matches the group pushed by the second case. Without it the shared context would stay one
  // group deeper for later tests.
  ext::PopDebugGroupKHR();
  // Mesa took the three-byte label.
  char label[16] = {};
  // Starts at -1 so that the 0 expected below must have been written by the driver.
  GLsizei length = -1;
  ExtHost()->glGetObjectLabelKHR(GL_BUFFER_KHR, buffer, sizeof label, &length, label);
  EXPECT_EQ(0, length);  // the last label set was the null one, which removes it
  EXPECT_EQ(0u, error());
}

TEST_P(DebugOutput, TheLogRecordCarriesEveryReturnedArrayAndTheFirstMessage) {
  // No callback is set after SetUp, so both messages wait in the driver's log until they are
  // fetched.
  ext::DebugMessageInsertKHR(kSource, kType, 5, kHigh, -1, "first");
  ext::DebugMessageInsertKHR(kSource, kType, 6, kHigh, -1, "second one");
  GLenum sources[10], types[10], severities[10];
  GLuint ids[10];
  GLsizei lengths[10];
  GLchar log[1024];
  memset(log, 'x', sizeof log);
  GLuint result = 0;
  const SCalls got = recorded(4180, [&] {
    result = ext::GetDebugMessageLogKHR(10, 1024, sources, types, ids, severities, lengths, log);
  });
  ASSERT_EQ(2u, result);
  ASSERT_EQ(1u, got.records.size());
  // The error is followed by the return value, 2, and then by the arguments, 10 and 1024.
  Payload expected = Payload().v<uint32_t>(0).v<uint32_t>(2).v<uint32_t>(10).v<int32_t>(1024);
  // The arrays have room for ten entries, but the record takes as many as the call returned: two
  // 32-bit values, so 8 bytes of each.
  for (const void* array : {static_cast<const void*>(sources), static_cast<const void*>(types),
                            static_cast<const void*>(ids), static_cast<const void*>(severities),
                            static_cast<const void*>(lengths)})
    expected.v(address(array)).v<uint32_t>(2).raw(array, 8);
  // The buffer holds both texts one after the other, each with its NUL. The record takes the first
  // alone, 5 characters without the NUL.
  expected.v(address(log)).v<uint32_t>(5).text("first");
  EXPECT_EQ(expected.bytes(), got.records[0].payload);
  EXPECT_EQ(5u, ids[0]);
  EXPECT_EQ(6u, ids[1]);

  // A call Mesa rejects (negative bufSize) and one made without the driver record zero counts.
  ext::DebugMessageInsertKHR(kSource, kType, 7, kHigh, -1, "third");
  // Both start at 1, so the 0 expected for the call without the driver has to come from the
  // recorder.
  GLuint rejected = 1, skipped = 1;
  const SCalls failed = recorded(4180, [&] {
    rejected = ext::GetDebugMessageLogKHR(10, -1, sources, types, ids, severities, lengths, log);
    // The named variable keeps the setting until the lambda ends: the call above reaches Mesa, the
    // one below does not.
    auto off = exttest::hostCalling(false);
    skipped = ext::GetDebugMessageLogKHR(10, 1024, sources, types, ids, severities, lengths, log);
  });
  ASSERT_EQ(2u, failed.records.size());
  EXPECT_EQ(0u, skipped);
  // Record 0 is the rejected call, with GL_INVALID_VALUE and bufSize -1; record 1 is the skipped
  // one, with no error and 1024. In both the six pointers remain and their counts are 0.
  for (size_t i = 0; i < 2; ++i) {
    Payload zero = Payload()
                       .v<uint32_t>(i == 0 ? GL_INVALID_VALUE : 0)
                       .v<uint32_t>(i == 0 ? rejected : 0)
                       .v<uint32_t>(10)
                       .v<int32_t>(i == 0 ? -1 : 1024);
    for (const void* array : {static_cast<const void*>(sources), static_cast<const void*>(types),
                              static_cast<const void*>(ids), static_cast<const void*>(severities),
                              static_cast<const void*>(lengths), static_cast<const void*>(log)})
      zero.v(address(array)).v<uint32_t>(0);
    EXPECT_EQ(zero.bytes(), failed.records[i].payload) << i;
  }
}

// The remaining calls, each once: the record's id (whose call-information name is the core one),
// and the returned label and length after a successful call.
TEST_P(DebugOutput, EveryCallRecordsUnderItsOwnIdAndReturnedLabelsAreMeasuredWithinBufSize) {
  const GLuint ids[3] = {1, 2, 3};
  // With a list of ids the source and type must be specific and the severity GL_DONT_CARE, or the
  // driver raises an error. The second call mutes ids 1 to 3 in the shared context, so tests that
  // wait for a message use other ids, such as 5, 6 and 77.
  const SCalls control = recorded(4177, [&] {
    ext::DebugMessageControlKHR(kSource, kType, GL_DONT_CARE, 3, ids, GL_TRUE);
    auto off = exttest::recordData(false);
    ext::DebugMessageControlKHR(kSource, kType, GL_DONT_CARE, 3, ids, GL_FALSE);
  });
  ASSERT_EQ(2u, control.records.size());
  // Values are appended in place, so each expectation below starts from a copy and leaves the head
  // as it is.
  const Payload head = Payload().v<uint32_t>(0).v(kSource).v(kType).v<uint32_t>(GL_DONT_CARE).v<int32_t>(3);
  EXPECT_EQ(Payload(head).v(address(ids)).v<uint32_t>(3).raw(ids, 12).v<uint8_t>(1).bytes(), control.records[0].payload);
  // Without recordData the list is its address alone: no count and no ids, with the enable byte
  // directly after it.
  EXPECT_EQ(Payload(head).v(address(ids)).v<uint8_t>(0).bytes(), control.records[1].payload);

  GLuint buffer = 0;
  GetParam() == 1 ? Es1Host()->glGenBuffers(1, &buffer) : PPHost()->glGenBuffers(1, &buffer);
  GetParam() == 1 ? Es1Host()->glBindBuffer(GL_ARRAY_BUFFER, buffer) : PPHost()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  ext::ObjectLabelKHR(GL_BUFFER_KHR, buffer, -1, "vertices");
  // Room for five characters and the NUL, so "vertices" comes back as "verti" with a length of 5.
  char label[6];
  memset(label, 'x', sizeof label);
  GLsizei length = -1;
  const SCalls getLabel = recorded(4184, [&] { ext::GetObjectLabelKHR(GL_BUFFER_KHR, buffer, 6, &length, label); });
  ASSERT_EQ(1u, getLabel.records.size());
  EXPECT_EQ(5, length);
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v<uint32_t>(GL_BUFFER_KHR).v(buffer).v<int32_t>(6)
                .v(address(&length)).v<uint32_t>(1).v<int32_t>(5)
                .v(address(label)).v<uint32_t>(5).text("verti")
                .bytes(),
            getLabel.records[0].payload);

  // glPopDebugGroupKHR records its error alone; glGetPointervKHR the address it was given, not
  // the pointer the driver stored there.
  void* pointer = &length;
  // The push is there because a pop on an empty stack is an error. Its own record has another id
  // and is not among those returned, so the first one is the pop's.
  EXPECT_EQ(Payload().v<uint32_t>(0).bytes(), recorded(4182, [] {
                                                ext::PushDebugGroupKHR(kSource, 9, -1, "group");
                                                ext::PopDebugGroupKHR();
                                              }).records.at(0).payload);
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_DEBUG_CALLBACK_FUNCTION_KHR).v(address(&pointer)).bytes(),
            recorded(4187, [&] { ext::GetPointervKHR(GL_DEBUG_CALLBACK_FUNCTION_KHR, &pointer); }).records.at(0).payload);
  // OpenGL ES 1.1 has no core sync objects, so the pointer-label calls are tried in the ES 3.2
  // context alone.
  GLsync sync = GetParam() == 1 ? nullptr : PPHost()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (sync) {
    const char fence[] = "fence";
    // A length of 3 cuts "fence" to "fen", both in this record and in the label read back below.
    const SCalls ptrLabel = recorded(4185, [&] { ext::ObjectPtrLabelKHR(sync, 3, fence); });
    ASSERT_EQ(1u, ptrLabel.records.size());
    EXPECT_EQ(Payload().v<uint32_t>(0).v(address(sync)).v<int32_t>(3).v(address(fence)).v<uint32_t>(3).text("fen").bytes(),
              ptrLabel.records[0].payload);
    char got[8] = {};
    GLsizei gotLength = 0;
    const SCalls getPtr = recorded(4186, [&] { ext::GetObjectPtrLabelKHR(sync, 8, &gotLength, got); });
    ASSERT_EQ(1u, getPtr.records.size());
    EXPECT_EQ(Payload()
                  .v<uint32_t>(0).v(address(sync)).v<int32_t>(8)
                  .v(address(&gotLength)).v<uint32_t>(1).v<int32_t>(3)
                  .v(address(got)).v<uint32_t>(3).text("fen")
                  .bytes(),
              getPtr.records[0].payload);
    PPHost()->glDeleteSync(sync);
  }
  EXPECT_EQ(0u, error());
}

INSTANTIATE_TEST_SUITE_P(Apis, DebugOutput, ::testing::Values(5u, 1u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           // The suffix becomes part of the test's name, where googletest accepts
                           // only letters, digits and underscores.
                           return info.param == 1 ? std::string("OpenGLES1") : std::string("OpenGLES32");
                         });

}  // namespace
