// The vendor's texture-stream, ray-tracing, clear-texture and bindless-texture recorders and the
// NV coverage-sample and fence ones, in-process on the extension stand-in, which serves these six
// extensions Mesa lacks (its answers: test/fakes/ext/family_qel_nv.cpp). Each case of a family's
// table makes one call under a setting (recordData, host calling, an injected driver failure) and
// checks the record byte for byte against a payload written out here, the value the application
// got, and the one journal line of the stand-in (none when the driver is not to be called).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExtInProcess.h"
#include "trace/core/ErrorState.h"

using exttest::address;
using exttest::CContexts;
using exttest::clearJournal;
using exttest::journal;
using exttest::recorded;
using exttest::SCalls;
using glestest::GuardedBytes;
using moxtest::Payload;

namespace {

// Calls extension entry points through ext:: and compares the resulting trace records, return
// values and driver journal with expectations. A test first picks a context with useContext; the
// table tests then build SCase lists, which checkAll hands one by one to check. There the setting
// is applied, the call is made inside recorded, and the expected payload and journal line are
// worked out afterwards, since they may read variables the call wrote. The tests with several
// calls in one run, with compression or with refused calls use recorded directly. Advertised
// names, injected failures, the journal and the trace settings are shared state, so order matters.
[[maybe_unused]] ::testing::Environment* const g_env =
    egltest::MakeEnvironment(MOXFAKE_EXT_EGL, exttest::standInEs2Host());

// The names form one space-separated list. The space that ends the first literal is needed:
// adjacent literals are joined as they stand, and without it the last two names would run together
// into one.
const char kSix[] =
    "GL_QEL_texture_stream GL_QEL_ray_tracing GL_QEL_clear_texture GL_QEL_bindless_texture GL_NV_coverage_sample "
    "GL_NV_fence";
// The stand-in's handles: these high bits over the arguments (family_qel_nv.cpp).
constexpr uint64_t kHandleHigh = 0xA5A5A5A500000000ull;

// An OpenGL ES 3.2 context whose driver advertises the six extensions, or an OpenGL ES 3.1 one
// whose driver advertises none of them; each context's flags are read at its first make-current.
void useContext(bool advertised = true) {
  // One static set of contexts serves the tests of this file, so a context made current by one
  // test is met again, with the flags it already has, by the next.
  static CContexts contexts(MOXFAKE_EXT_EGL);
  auto advertise = egltest::FakeControl<MoxFakeExtNamesFn>(MOXFAKE_EXT, "moxfake_ext_advertise");
  ASSERT_TRUE(advertise);
  // The list must be in place before use, which may be this context's first make-current. The case
  // without extensions takes another slot, 4 instead of 5, because changing the list later would
  // not alter the flags of a context that has already read them.
  advertise(advertised ? kSix : "");
  ASSERT_TRUE(contexts.use(advertised ? 5 : 4));
}

// Takes the GL name of one function, so other functions keep answering. check sets the error
// before its call and passes 0 afterwards to end the failure, which keeps it from reaching the
// next case.
void failWith(const char* name, unsigned error) {
  EXPECT_TRUE(egltest::FakeControl<MoxFakeExtFailFn>(MOXFAKE_EXT, "moxfake_ext_fail")(name, error)) << name;
}

// Journal notation: a pointer as 0x hex, the input bytes as [hex].
std::string ptr(const void* p) {
  // A null pointer comes out as 0x0, the text the null cases spell out by hand. There is no
  // padding, so a 64-bit address takes at most 18 characters and the buffer has room to spare.
  char text[32];
  snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}
// Bytes are printed in memory order, two digits each, so a little-endian 0x100 followed by 0x101
// reads [0001000001010000]. With n = 0 the pointer is not touched and the result is [], which is
// what a null list or a count below 1 gives in the journal.
std::string in(const void* p, size_t n) {
  std::string out = "[";
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(two, sizeof two, "%02x", static_cast<const uint8_t*>(p)[i]);
    out += two;
  }
  return out + "]";
}
template <class... T>
std::string line(const char* name, const T&... parts) {
  // The fold puts one space before each part, so "glTexBindStreamQEL", "3", "-4" becomes
  // "glTexBindStreamQEL 3 -4", and a call without arguments is the bare name. Parts must convert
  // to std::string; numbers therefore go through n or u first.
  std::string out = name;
  ((out += " " + std::string(parts)), ...);
  return out;
}
std::string n(long long v) { return std::to_string(v); }
// Handles need this unsigned form: their top bit is set, so n would print them as negative
// numbers.
std::string u(unsigned long long v) { return std::to_string(v); }

// Payloads in this file begin with the 32-bit GL error, so the expectations start here and chain
// the remaining fields. The default 0 is the record of a call that raised no error.
Payload err(uint32_t e = 0) { return Payload().v(e); }

// The extension call records among those of a run of calls.
std::vector<moxtest::TraceRecord> extensionRecords(const SCalls& calls) {
  // Used after recorded(0, ...), where a run mixes several call ids. It keeps the order of the
  // calls, so the tests can index the result by position; both ends of the id range are included.
  std::vector<moxtest::TraceRecord> out;
  for (const moxtest::TraceRecord& r : calls.records)
    if (r.id >= 4001 && r.id <= 4340) out.push_back(r);
  return out;
}

// The defaults describe the ordinary case. fail does double duty in check: it is the error
// injected before the call and the error expected to be visible after it, while the error word
// inside the record is written out in each case's own payload.
struct SSetting {
  bool recordData = true;
  bool host = true;
  unsigned fail = 0;  // the error the stand-in raises instead of answering
};
// A const object may be left without an initializer here because each member of SSetting has a
// default value.
const SSetting kOn;
// Only the captured data goes away under this setting; the driver is still called, so the journal
// line and the returned value are expected as usual.
const SSetting kOff{false, true, 0};
// The driver is not reached, so check expects an empty journal even when the case supplies a line,
// and calls that return something give 0.
const SSetting kNoHost{true, false, 0};
const SSetting kFails{true, true, GL_INVALID_OPERATION};

// call, payload and journal are functions so that they run when check asks for them, whereas
// result is a plain value fixed while the table is being built. A call whose result is known only
// afterwards, such as a freshly created name, therefore does not fit a successful case here and is
// tested separately. The functions mostly capture locals by reference, so a table must not outlive
// the test body that built it.
struct SCase {
  const char* name;  // the GL function
  uint16_t id;
  SSetting setting;
  std::function<uint64_t()> call;        // the call through its ext:: entry; its result widened
  std::function<Payload()> payload;      // the record, worked out after the call
  uint64_t result;                       // what the call returned
  std::function<std::string()> journal;  // the stand-in's line; empty when not to be called
};
// Wraps a payload expression in a lambda that captures by reference, which delays reading the
// arrays until check runs it. Written directly into the table, raw(made, 8) would copy what the
// array held before the call instead of the names the driver stored.
#define AFTER(...) [&] { return __VA_ARGS__; }

// Runs one case from setup to comparison. The settings are held only around the call, the payload
// and journal line are built after it, and a mismatch is reported under a trace naming the
// function and the setting, which is how two cases of the same function are told apart.
void check(const SCase& c) {
  SCOPED_TRACE(std::string(c.name) + (c.setting.recordData ? "" : " recordData off") +
               (c.setting.host ? "" : " host calling off") + (c.setting.fail ? " failing" : ""));
  if (c.setting.fail) failWith(c.name, c.setting.fail);
  // Earlier direct driver calls, such as those a test makes to obtain names, also leave journal
  // lines. Clearing here, just before the call, makes the later comparison cover this call alone.
  clearJournal();
  uint64_t got = 0;
  SCalls calls;
  {
    // These two objects hold the settings for the inner scope. Leaving it before the checks keeps
    // a failed assertion from carrying a setting into the next case.
    auto data = exttest::recordData(c.setting.recordData);
    auto host = exttest::hostCalling(c.setting.host);
    calls = recorded(c.id, [&] { got = c.call(); });
  }
  if (c.setting.fail) failWith(c.name, 0);
  // Recording an error must not hide it from the application: an injected GL_INVALID_OPERATION has
  // to be reported here as well as in the record. For the other settings the expected value is 0.
  EXPECT_EQ(c.setting.fail, Es2::getFirstError(true));
  // An assertion rather than an expectation, because the next line indexes the list. It leaves
  // this function only, and checkAll goes on with the following case.
  ASSERT_EQ(1u, calls.records.size());
  moxtest::TraceRecord record = calls.records[0];
  EXPECT_TRUE(c.payload().matches(&record));
  EXPECT_EQ(c.result, got);
  const std::string expected = c.setting.host ? c.journal() : "";
  // The whole journal is compared, not just searched, so a second driver call made by the recorder
  // for its own purposes would fail the case. An empty expected text stands for no lines, not for
  // one empty line.
  EXPECT_EQ(expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected}, journal());
  EXPECT_EQ("", calls.printed);
}

void checkAll(const std::vector<SCase>& cases) {
  // Cases run in table order in the same context. Some share an output variable, so a case that
  // depends on its starting value resets it in its own call lambda.
  for (const SCase& c : cases) check(c);
}

// ---- Texture streams -------------------------------------------------------------------------------

TEST(QelTextureStream, RecordsTheNameWhateverRecordDataSaysAndTheAttributeOnlyAfterSuccess) {
  useContext();
  // Asked of the driver directly, to learn the pointer the later cases expect. They compare
  // addresses as well as text, so the driver has to return the same pointer for index 7 each time.
  const GLubyte* name7 = ExtHost()->glGetTexStreamDeviceNameQEL(7);
  ASSERT_STREQ("cam7", reinterpret_cast<const char*>(name7));
  GLint v = -1;
  auto attribute = [&](GLint* p) {
    // Reset on each call, so that the value left by an earlier successful case cannot pass for one
    // this call should have written.
    v = -1;
    ext::GetTexStreamDeviceAttributeivQEL(2, 0x1234, p);
    return 0;
  };
  // The returned pointer is turned into a number so that it fits the common result type; a null
  // return becomes 0.
  auto name = [&] { return address(ext::GetTexStreamDeviceNameQEL(7)); };
  const auto bindLine = [] { return line("glTexBindStreamQEL", "3", "-4"); };
  const auto attributeLine = [&] { return line("glGetTexStreamDeviceAttributeivQEL", "2", "4660", ptr(&v)); };
  // For the attribute, the field after the pointer tells the cases apart: count 1 and 0x1235 after
  // success, count 0 for a null pointer, a failure or no driver call, and no count at all without
  // recordData. The name behaves differently. Its pointer comes first, as the return value, then
  // the length 4 and the text "cam7", and the index argument last; turning recordData off changes
  // none of this.
  checkAll({
      {"glTexBindStreamQEL", 4030, kOn, [] { return ext::TexBindStreamQEL(3, -4), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(-4)), 0, bindLine},
      {"glTexBindStreamQEL", 4030, kNoHost, [] { return ext::TexBindStreamQEL(3, -4), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(-4)), 0, bindLine},
      {"glGetTexStreamDeviceAttributeivQEL", 4031, kOn, [&] { return attribute(&v); },
       AFTER(err().v<int32_t>(2).v<uint32_t>(0x1234).v(address(&v)).v<uint32_t>(1).v<int32_t>(0x1235)), 0,
       attributeLine},
      {"glGetTexStreamDeviceAttributeivQEL", 4031, kOff, [&] { return attribute(&v); },
       AFTER(err().v<int32_t>(2).v<uint32_t>(0x1234).v(address(&v))), 0, attributeLine},
      {"glGetTexStreamDeviceAttributeivQEL", 4031, kOn, [&] { return attribute(nullptr); },
       AFTER(err().v<int32_t>(2).v<uint32_t>(0x1234).v<uint64_t>(0).v<uint32_t>(0)), 0,
       [] { return line("glGetTexStreamDeviceAttributeivQEL", "2", "4660", "0x0"); }},
      {"glGetTexStreamDeviceAttributeivQEL", 4031, kFails, [&] { return attribute(&v); },
       AFTER(err(GL_INVALID_OPERATION).v<int32_t>(2).v<uint32_t>(0x1234).v(address(&v)).v<uint32_t>(0)), 0,
       attributeLine},
      {"glGetTexStreamDeviceAttributeivQEL", 4031, kNoHost, [&] { return attribute(&v); },
       AFTER(err().v<int32_t>(2).v<uint32_t>(0x1234).v(address(&v)).v<uint32_t>(0)), 0, attributeLine},
      {"glGetTexStreamDeviceNameQEL", 4032, kOn, name,
       AFTER(err().v(address(name7)).v<uint32_t>(4).text("cam7").v<int32_t>(7)), address(name7),
       [] { return line("glGetTexStreamDeviceNameQEL", "7"); }},
      {"glGetTexStreamDeviceNameQEL", 4032, kOff, name,
       AFTER(err().v(address(name7)).v<uint32_t>(4).text("cam7").v<int32_t>(7)), address(name7),
       [] { return line("glGetTexStreamDeviceNameQEL", "7"); }},
      {"glGetTexStreamDeviceNameQEL", 4032, kNoHost, name, AFTER(err().v<uint64_t>(0).v<uint32_t>(0).v<int32_t>(7)), 0,
       [] { return line("glGetTexStreamDeviceNameQEL", "7"); }},
      {"glGetTexStreamDeviceNameQEL", 4032, kFails, name,
       AFTER(err(GL_INVALID_OPERATION).v<uint64_t>(0).v<uint32_t>(0).v<int32_t>(7)), 0,
       [] { return line("glGetTexStreamDeviceNameQEL", "7"); }},
  });
}

// ---- Ray tracing: components and groups ----------------------------------------------------------

TEST(QelRayTracing, ComponentAndGroupRecordsFollowTheirRowsWidthsAndCaptures) {
  useContext();
  GLuint component = 0, group = 0;
  // Made through the driver directly, so no record is involved. The names are needed later as ones
  // the driver knows, against 0x9999, which it does not.
  ExtHost()->glCreateComponentsQEL(1, &component);
  ExtHost()->glCreateComponentGroupsQEL(1, &group);
  // Two of the ids have bits in their upper halves, so a recorder that stored 32 bits for each
  // would be caught. Three ids make 24 bytes.
  const uint64_t ids[3] = {0x1111111122222222ull, 3, 0xFFFFFFFF00000000ull};
  GLuint made[2] = {0xdead, 0xbeef}, doomed[2] = {0x100, 0x101};
  // Eight readable bytes end at an inaccessible page, where the list starts.
  const GuardedBytes guard(std::vector<uint8_t>(8, 0));
  // A recorder or driver that read even one element from here would fault, which turns the rule
  // that a negative count reads nothing into something the test can observe.
  const auto* atGuard = reinterpret_cast<const GLuint*>(guard.data() + 8);
  GLint v = 0;
  GLuint caught[2] = {};
  const GLuint programs[2] = {1, 2}, stages[2] = {0x8B31, 0x8B30};
  const GLfloat low[3] = {-1, 0.5f, 2}, high[3] = {4, 5.5f, 6};
  GLfloat lowGot[3] = {}, highGot[3] = {};
  GLint range[2] = {}, precision = 0;
  const GLfloat fakeLow[3] = {-1.5f, -2.5f, -3.5f}, fakeHigh[3] = {1.5f, 2.5f, 3.5f};
  const std::string idBytes = in(ids, 24);

  // The markers are put back before each call. The first case leaves driver names in the array,
  // and the following one, with the driver not called, expects to find 0xdead and 0xbeef in its
  // record.
  auto create = [&] {
    made[0] = 0xdead;
    made[1] = 0xbeef;
    ext::CreateComponentsQEL(2, made);
    return 0;
  };
  auto info = [&](GLint* p) {
    v = -7;
    ext::GetComponentInfoivQEL(1, 0x10, p);
    return 0;
  };
  const GLint preset = -7;
  const auto infoLine = [&] { return line("glGetComponentInfoivQEL", "1", "16", ptr(&v)); };
  // The low part is the first argument shifted left by eight bits plus the second where it counts:
  // 7 and 3 give 0x703. The call with two stage lists gives 0x700, since its count and lists do
  // not enter the handle.
  const uint64_t handle73 = kHandleHigh | 0x703, handle70 = kHandleHigh | 0x700, handle9 = kHandleHigh | 0x900;
  // Count words before lists hold elements, not bytes: three ids are written as 3 followed by 24
  // bytes. Arguments keep their own widths, with GLboolean as a single byte and offsets and sizes
  // as eight. The offsets are chosen above 32 bits for that reason; 0x100000010 cut to four bytes
  // would read 0x10. The journal prints numbers in decimal, so 0x1234 appears there as 4660.
  checkAll({
      // Counted 8-byte lists; without recordData 20 bytes after the error.
      {"glBuildComponentGroupQEL", 4285, kOn, [&] { return ext::BuildComponentGroupQEL(5, 0x1234, 3, ids), 0; },
       AFTER(err().v<uint32_t>(5).v<uint32_t>(0x1234).v<int32_t>(3).v(address(ids)).v<uint32_t>(3).raw(ids, 24)), 0,
       [&] { return line("glBuildComponentGroupQEL", "5", "4660", "3", ptr(ids), idBytes); }},
      {"glBuildComponentGroupQEL", 4285, kOff, [&] { return ext::BuildComponentGroupQEL(5, 0x1234, 3, ids), 0; },
       AFTER(err().v<uint32_t>(5).v<uint32_t>(0x1234).v<int32_t>(3).v(address(ids))), 0,
       [&] { return line("glBuildComponentGroupQEL", "5", "4660", "3", ptr(ids), idBytes); }},
      {"glBuildComponentGroupQEL", 4285, kOn, [&] { return ext::BuildComponentGroupQEL(5, 0x1234, 3, nullptr), 0; },
       AFTER(err().v<uint32_t>(5).v<uint32_t>(0x1234).v<int32_t>(3).v<uint64_t>(0).v<uint32_t>(0)), 0,
       [&] { return line("glBuildComponentGroupQEL", "5", "4660", "3", "0x0", "[]"); }},
      // The fourth argument after the list block.
      {"glMergeComponentGroupsQEL", 4286, kOn, [&] { return ext::MergeComponentGroupsQEL(6, 2, ids, 0x5678), 0; },
       AFTER(err().v<uint32_t>(6).v<int32_t>(2).v(address(ids)).v<uint32_t>(2).raw(ids, 16).v<uint32_t>(0x5678)), 0,
       [&] { return line("glMergeComponentGroupsQEL", "6", "2", ptr(ids), "22136", in(ids, 16)); }},
      {"glMergeComponentGroupsQEL", 4286, kOff, [&] { return ext::MergeComponentGroupsQEL(6, 2, ids, 0x5678), 0; },
       AFTER(err().v<uint32_t>(6).v<int32_t>(2).v(address(ids)).v<uint32_t>(0x5678)), 0,
       [&] { return line("glMergeComponentGroupsQEL", "6", "2", ptr(ids), "22136", in(ids, 16)); }},
      // The names the driver wrote; without the driver, what the caller's array held.
      {"glCreateComponentsQEL", 4288, kOn, create,
       AFTER(err().v<int32_t>(2).v(address(made)).v<uint32_t>(2).raw(made, 8)), 0,
       [&] { return line("glCreateComponentsQEL", "2", ptr(made)); }},
      {"glCreateComponentsQEL", 4288, kNoHost, create,
       AFTER(err().v<int32_t>(2).v(address(made)).v<uint32_t>(2).v<uint32_t>(0xdead).v<uint32_t>(0xbeef)), 0,
       [&] { return line("glCreateComponentsQEL", "2", ptr(made)); }},
      {"glDeleteComponentsQEL", 4289, kOn, [&] { return ext::DeleteComponentsQEL(2, doomed), 0; },
       AFTER(err().v<int32_t>(2).v(address(doomed)).v<uint32_t>(2).v<uint32_t>(0x100).v<uint32_t>(0x101)), 0,
       [&] { return line("glDeleteComponentsQEL", "2", ptr(doomed), "[0001000001010000]"); }},
      // A negative count at an inaccessible page: count 0, nothing read.
      {"glDeleteComponentsQEL", 4289, kOn, [&] { return ext::DeleteComponentsQEL(-1, atGuard), 0; },
       AFTER(err().v<int32_t>(-1).v(address(atGuard)).v<uint32_t>(0)), 0,
       [&] { return line("glDeleteComponentsQEL", "-1", ptr(atGuard), "[]"); }},
      {"glDeleteComponentsQEL", 4289, kFails, [&] { return ext::DeleteComponentsQEL(2, doomed), 0; },
       AFTER(err(GL_INVALID_OPERATION).v<int32_t>(2).v(address(doomed)).v<uint32_t>(2).raw(doomed, 8)), 0,
       [&] { return line("glDeleteComponentsQEL", "2", ptr(doomed), "[0001000001010000]"); }},
      // The `long` arguments as 8 bytes.
      {"glComponentBufferRangeQEL", 4290, kOn,
       [] { return ext::ComponentBufferRangeQEL(1, 0x8C8E, 2, 3, 0x100000010ll, 0x200000000ll), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x8C8E).v<uint32_t>(2).v<uint32_t>(3).v<uint64_t>(0x100000010ull)
                 .v<uint64_t>(0x200000000ull)),
       0, [] { return line("glComponentBufferRangeQEL", "1", "35982", "2", "3", "4294967312", "8589934592"); }},
      {"glComponentFrontFaceQEL", 4291, kOn, [] { return ext::ComponentFrontFaceQEL(1, 0x0901), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x901)), 0, [] { return line("glComponentFrontFaceQEL", "1", "2305"); }},
      {"glComponentGeometryQEL", 4292, kOn, [] { return ext::ComponentGeometryQEL(1, 4, -2, 9), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(4).v<int32_t>(-2).v<int32_t>(9)), 0,
       [] { return line("glComponentGeometryQEL", "1", "4", "-2", "9"); }},
      {"glComponentIndexedGeometryQEL", 4293, kOn,
       [] { return ext::ComponentIndexedGeometryQEL(1, 4, 6, 0x1403, 0x100000020ll, -3), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(4).v<int32_t>(6).v<uint32_t>(0x1403).v<uint64_t>(0x100000020ull)
                 .v<int32_t>(-3)),
       0, [] { return line("glComponentIndexedGeometryQEL", "1", "4", "6", "5123", "4294967328", "-3"); }},
      {"glComponentOccluderQEL", 4294, kOn, [] { return ext::ComponentOccluderQEL(1, GL_TRUE), 0; },
       AFTER(err().v<uint32_t>(1).v<uint8_t>(1)), 0, [] { return line("glComponentOccluderQEL", "1", "1"); }},
      {"glComponentRayVisibilityQEL", 4295, kOn, [] { return ext::ComponentRayVisibilityQEL(1, 0x77, GL_FALSE), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x77).v<uint8_t>(0)), 0,
       [] { return line("glComponentRayVisibilityQEL", "1", "119", "0"); }},
      {"glComponentVertexArrayQEL", 4296, kOn, [] { return ext::ComponentVertexArrayQEL(1, 8), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(8)), 0, [] { return line("glComponentVertexArrayQEL", "1", "8"); }},
      {"glComponentVisibleFaceQEL", 4297, kOn, [] { return ext::ComponentVisibleFaceQEL(1, 0x405), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x405)), 0, [] { return line("glComponentVisibleFaceQEL", "1", "1029"); }},
      {"glIsComponentQEL", 4298, kOn, [&] { return ext::IsComponentQEL(component); },
       AFTER(err().v<uint8_t>(1).v(component)), 1, [&] { return line("glIsComponentQEL", u(component)); }},
      {"glIsComponentQEL", 4298, kOn, [&] { return ext::IsComponentQEL(0x9999); },
       AFTER(err().v<uint8_t>(0).v<uint32_t>(0x9999)), 0, [&] { return line("glIsComponentQEL", "39321"); }},
      {"glIsComponentQEL", 4298, kNoHost, [&] { return ext::IsComponentQEL(component); },
       AFTER(err().v<uint8_t>(0).v(component)), 0, [&] { return line("glIsComponentQEL", u(component)); }},
      // One value whatever the name; after a failure the caller's value as it was.
      {"glGetComponentInfoivQEL", 4299, kOn, [&] { return info(&v); },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x10).v(address(&v)).v<uint32_t>(1).v<int32_t>(0x11)), 0, infoLine},
      {"glGetComponentInfoivQEL", 4299, kFails, [&] { return info(&v); },
       AFTER(err(GL_INVALID_OPERATION).v<uint32_t>(1).v<uint32_t>(0x10).v(address(&v)).v<uint32_t>(1).v(preset)), 0,
       infoLine},
      {"glGetComponentInfoivQEL", 4299, kOff, [&] { return info(&v); },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x10).v(address(&v))), 0, infoLine},
      {"glGetComponentInfoi_vQEL", 4300, kOn, [&] { return ext::GetComponentInfoi_vQEL(1, 0x10, 2, &v), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x10).v<uint32_t>(2).v(address(&v)).v<uint32_t>(1).v<int32_t>(0x13)), 0,
       [&] { return line("glGetComponentInfoi_vQEL", "1", "16", "2", ptr(&v)); }},
      // Handles whole, as the driver returned them; 0 after a failure.
      {"glGetComponentProgramHandleQEL", 4301, kOn, [] { return ext::GetComponentProgramHandleQEL(7, 3); },
       AFTER(err().v(handle73).v<uint32_t>(7).v<uint32_t>(3)), handle73,
       [] { return line("glGetComponentProgramHandleQEL", "7", "3"); }},
      {"glGetComponentProgramHandleQEL", 4301, kFails, [] { return ext::GetComponentProgramHandleQEL(7, 3); },
       AFTER(err(GL_INVALID_OPERATION).v<uint64_t>(0).v<uint32_t>(7).v<uint32_t>(3)), 0,
       [] { return line("glGetComponentProgramHandleQEL", "7", "3"); }},
      {"glGetComponentProgramStagesHandleQEL", 4302, kOn,
       [&] { return ext::GetComponentProgramStagesHandleQEL(7, 2, programs, stages); },
       AFTER(err().v(handle70).v<uint32_t>(7).v<int32_t>(2).v(address(programs)).v<uint32_t>(2).raw(programs, 8)
                 .v(address(stages)).v<uint32_t>(2).raw(stages, 8)),
       handle70,
       [&] {
         // The journal lists both pointers in argument order first and the contents of both lists
         // after them, while the record puts each list directly behind its own pointer and count.
         return line("glGetComponentProgramStagesHandleQEL", "7", "2", ptr(programs), ptr(stages), in(programs, 8),
                     in(stages, 8));
       }},
      {"glGetComponentProgramStagesHandleQEL", 4302, kOn,
       [&] { return ext::GetComponentProgramStagesHandleQEL(7, 2, programs, nullptr); },
       AFTER(err().v(handle70).v<uint32_t>(7).v<int32_t>(2).v(address(programs)).v<uint32_t>(2).raw(programs, 8)
                 .v<uint64_t>(0).v<uint32_t>(0)),
       handle70,
       [&] {
         // A null second list becomes pointer 0 with count 0 in the record and leaves the first
         // list whole. The driver is still called and still returns the handle.
         return line("glGetComponentProgramStagesHandleQEL", "7", "2", ptr(programs), "0x0", in(programs, 8), "[]");
       }},
      {"glCreateComponentGroupsQEL", 4303, kOn, [&] { return ext::CreateComponentGroupsQEL(2, caught), 0; },
       AFTER(err().v<int32_t>(2).v(address(caught)).v<uint32_t>(2).raw(caught, 8)), 0,
       [&] { return line("glCreateComponentGroupsQEL", "2", ptr(caught)); }},
      {"glDeleteComponentGroupsQEL", 4304, kOn, [&] { return ext::DeleteComponentGroupsQEL(2, doomed), 0; },
       AFTER(err().v<int32_t>(2).v(address(doomed)).v<uint32_t>(2).raw(doomed, 8)), 0,
       [&] { return line("glDeleteComponentGroupsQEL", "2", ptr(doomed), in(doomed, 8)); }},
      {"glDeleteComponentGroupsQEL", 4304, kOff, [&] { return ext::DeleteComponentGroupsQEL(2, doomed), 0; },
       AFTER(err().v<int32_t>(2).v(address(doomed))), 0,
       [&] { return line("glDeleteComponentGroupsQEL", "2", ptr(doomed), in(doomed, 8)); }},
      // Fixed blocks of three floats, no count words; a null first pointer has none.
      {"glComponentGroupExtentQEL", 4305, kOn, [&] { return ext::ComponentGroupExtentQEL(4, low, high), 0; },
       AFTER(err().v<uint32_t>(4).v(address(low)).raw(low, 12).v(address(high)).raw(high, 12)), 0,
       [&] { return line("glComponentGroupExtentQEL", "4", ptr(low), ptr(high), in(low, 12), in(high, 12)); }},
      {"glComponentGroupExtentQEL", 4305, kOn, [&] { return ext::ComponentGroupExtentQEL(4, nullptr, high), 0; },
       AFTER(err().v<uint32_t>(4).v<uint64_t>(0).v(address(high)).raw(high, 12)), 0,
       [&] { return line("glComponentGroupExtentQEL", "4", "0x0", ptr(high), "[]", in(high, 12)); }},
      {"glComponentGroupExtentQEL", 4305, kOff, [&] { return ext::ComponentGroupExtentQEL(4, low, high), 0; },
       AFTER(err().v<uint32_t>(4).v(address(low)).v(address(high))), 0,
       [&] { return line("glComponentGroupExtentQEL", "4", ptr(low), ptr(high), in(low, 12), in(high, 12)); }},
      {"glIsComponentGroupQEL", 4306, kOn, [&] { return ext::IsComponentGroupQEL(group); },
       AFTER(err().v<uint8_t>(1).v(group)), 1, [&] { return line("glIsComponentGroupQEL", u(group)); }},
      // Two values, then one: 8 and 4 bytes with no count words.
      {"glGetComponentGroupExtentPrecisionQEL", 4307, kOn,
       [&] { return ext::GetComponentGroupExtentPrecisionQEL(range, &precision), 0; },
       AFTER(err().v(address(range)).v<int32_t>(126).v<int32_t>(127).v(address(&precision)).v<int32_t>(23)), 0,
       [&] { return line("glGetComponentGroupExtentPrecisionQEL", ptr(range), ptr(&precision)); }},
      {"glGetComponentGroupExtentQEL", 4308, kOn, [&] { return ext::GetComponentGroupExtentQEL(4, lowGot, highGot), 0; },
       AFTER(err().v<uint32_t>(4).v(address(lowGot)).raw(fakeLow, 12).v(address(highGot)).raw(fakeHigh, 12)), 0,
       [&] { return line("glGetComponentGroupExtentQEL", "4", ptr(lowGot), ptr(highGot)); }},
      {"glGetComponentGroupHandleQEL", 4309, kOn, [] { return ext::GetComponentGroupHandleQEL(9); },
       AFTER(err().v(handle9).v<uint32_t>(9)), handle9, [] { return line("glGetComponentGroupHandleQEL", "9"); }},
      {"glGetComponentGroupHandleQEL", 4309, kNoHost, [] { return ext::GetComponentGroupHandleQEL(9); },
       AFTER(err().v<uint64_t>(0).v<uint32_t>(9)), 0, [] { return line("glGetComponentGroupHandleQEL", "9"); }},
  });
}

// Covers what the tables cannot: names that are known only once the driver has made them. The four
// calls share one recorded run, and the payloads are then built from the arrays and the returned
// name.
TEST(QelRayTracing, CreateCallsRecordTheDistinctNamesTheDriverHandedOut) {
  useContext();
  GLuint components[2] = {}, groups[3] = {}, fences[2] = {};
  GLuint scene = 0;
  // Id 0 is used because the run contains four different calls; the records are narrowed down
  // afterwards by their id range.
  const SCalls calls = recorded(0, [&] {
    ext::CreateComponentsQEL(2, components);
    ext::CreateComponentGroupsQEL(3, groups);
    scene = ext::CreateSceneArrayQEL();
    ext::GenFencesNV(2, fences);
  });
  const std::vector<moxtest::TraceRecord> records = extensionRecords(calls);
  // Must hold before the indexing below. The positions 0 to 3 follow the order of the calls inside
  // the run.
  ASSERT_EQ(4u, records.size());
  // Distinct names give the byte comparisons their force: if the driver repeated one value, a
  // recorder that stored the first name twice would still match.
  EXPECT_NE(components[0], components[1]);
  EXPECT_NE(groups[0], groups[2]);
  EXPECT_NE(fences[0], fences[1]);
  EXPECT_NE(0u, scene);
  EXPECT_EQ(err().v<int32_t>(2).v(address(components)).v<uint32_t>(2).raw(components, 8).bytes(),
            records[0].payload);
  EXPECT_EQ(err().v<int32_t>(3).v(address(groups)).v<uint32_t>(3).raw(groups, 12).bytes(), records[1].payload);
  // The scene name is a return value, not an array, so its record is just the error word and the
  // name, without a pointer or a count.
  EXPECT_EQ(err().v(scene).bytes(), records[2].payload);
  EXPECT_EQ(err().v<int32_t>(2).v(address(fences)).v<uint32_t>(2).raw(fences, 8).bytes(), records[3].payload);
  // The driver knows them.
  EXPECT_EQ(GL_TRUE, ext::IsComponentQEL(components[1]));
  // The last of the three groups is asked for, so a driver list that stopped early would be
  // noticed. These queries run outside recorded, and their records are not examined.
  EXPECT_EQ(GL_TRUE, ext::IsComponentGroupQEL(groups[2]));
  EXPECT_EQ(GL_TRUE, ext::IsSceneArrayQEL(scene));
  EXPECT_EQ(GL_TRUE, ext::IsFenceNV(fences[0]));
  EXPECT_EQ(GL_TRUE, ext::TestFenceNV(fences[1]));
}

// ---- Ray tracing: dispatch, scene arrays, ray programs ---------------------------------------------

TEST(QelRayTracing, DispatchSceneArrayAndRayProgramRecordsFollowTheirRows) {
  useContext();
  // Created through the driver directly to have a known scene name for the glIsSceneArrayQEL case.
  const GLuint scene = ExtHost()->glCreateSceneArrayQEL();
  GLint v = 0;
  auto sceneInfo = [&] {
    // Reset before each use because the successful case and the one without recordData share v.
    // The expected answer follows the same pattern as the component queries: 0x20 plus index 3
    // plus one gives 0x24.
    v = -1;
    ext::GetSceneArrayInfoiQEL(1, 0x20, 3, &v);
    return 0;
  };
  const auto sceneInfoLine = [&] { return line("glGetSceneArrayInfoiQEL", "1", "32", "3", ptr(&v)); };
  // Six different numbers, so that two exchanged arguments would show in both the journal and the
  // record.
  const auto dispatchLine = [] { return line("glDispatchRaysQEL", "1", "2", "3", "4", "5", "6"); };
  const uint64_t handle2 = kHandleHigh | 0x200;
  // Most of these records are the error word followed by the arguments in order, and a failed
  // dispatch keeps all six arguments with only the error changed. Creating a scene array yields
  // name 0 both without the driver and after a failure; the error word is what distinguishes the
  // two records.
  checkAll({
      {"glDispatchRaysQEL", 4287, kOn, [] { return ext::DispatchRaysQEL(1, 2, 3, 4, 5, 6), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(2).v<uint32_t>(3).v<uint32_t>(4).v<uint32_t>(5).v<uint32_t>(6)), 0,
       dispatchLine},
      {"glDispatchRaysQEL", 4287, kFails, [] { return ext::DispatchRaysQEL(1, 2, 3, 4, 5, 6), 0; },
       AFTER(err(GL_INVALID_OPERATION).v<uint32_t>(1).v<uint32_t>(2).v<uint32_t>(3).v<uint32_t>(4).v<uint32_t>(5)
                 .v<uint32_t>(6)),
       0, dispatchLine},
      {"glCreateSceneArrayQEL", 4310, kNoHost, [] { return ext::CreateSceneArrayQEL(); }, AFTER(err().v<uint32_t>(0)),
       0, [] { return line("glCreateSceneArrayQEL"); }},
      {"glCreateSceneArrayQEL", 4310, kFails, [] { return ext::CreateSceneArrayQEL(); },
       AFTER(err(GL_INVALID_OPERATION).v<uint32_t>(0)), 0, [] { return line("glCreateSceneArrayQEL"); }},
      {"glDeleteSceneArrayQEL", 4311, kOn, [] { return ext::DeleteSceneArrayQEL(0x300), 0; },
       AFTER(err().v<uint32_t>(0x300)), 0, [] { return line("glDeleteSceneArrayQEL", "768"); }},
      {"glBindSceneArrayComponentGroupQEL", 4312, kOn, [] { return ext::BindSceneArrayComponentGroupQEL(1, 2, 3), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(2).v<uint32_t>(3)), 0,
       [] { return line("glBindSceneArrayComponentGroupQEL", "1", "2", "3"); }},
      {"glSceneArrayRayBlockSizeQEL", 4313, kOn, [] { return ext::SceneArrayRayBlockSizeQEL(1, 0x99, -5), 0; },
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x99).v<int32_t>(-5)), 0,
       [] { return line("glSceneArrayRayBlockSizeQEL", "1", "153", "-5"); }},
      {"glIsSceneArrayQEL", 4314, kOn, [&] { return ext::IsSceneArrayQEL(scene); }, AFTER(err().v<uint8_t>(1).v(scene)),
       1, [&] { return line("glIsSceneArrayQEL", u(scene)); }},
      {"glGetSceneArrayInfoiQEL", 4315, kOn, sceneInfo,
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x20).v<uint32_t>(3).v(address(&v)).v<uint32_t>(1).v<int32_t>(0x24)), 0,
       sceneInfoLine},
      // Without recordData 20 bytes after the error.
      {"glGetSceneArrayInfoiQEL", 4315, kOff, sceneInfo,
       AFTER(err().v<uint32_t>(1).v<uint32_t>(0x20).v<uint32_t>(3).v(address(&v))), 0, sceneInfoLine},
      {"glBindSceneArrayQEL", 4316, kOn, [] { return ext::BindSceneArrayQEL(1), 0; }, AFTER(err().v<uint32_t>(1)), 0,
       [] { return line("glBindSceneArrayQEL", "1"); }},
      {"glRayBounceLimitQEL", 4317, kOn, [] { return ext::RayBounceLimitQEL(8), 0; }, AFTER(err().v<uint32_t>(8)), 0,
       [] { return line("glRayBounceLimitQEL", "8"); }},
      {"glProgramMaxRayEmitsQEL", 4318, kOn, [] { return ext::ProgramMaxRayEmitsQEL(2, 0x91B9, 4), 0; },
       AFTER(err().v<uint32_t>(2).v<uint32_t>(0x91B9).v<uint32_t>(4)), 0,
       [] { return line("glProgramMaxRayEmitsQEL", "2", "37305", "4"); }},
      {"glRayProgramBufferRangeQEL", 4319, kOn,
       [] { return ext::RayProgramBufferRangeQEL(2, 0x8C8E, 1, 5, 0x300000004ll, 0x400000000ll), 0; },
       AFTER(err().v<uint32_t>(2).v<uint32_t>(0x8C8E).v<uint32_t>(1).v<uint32_t>(5).v<uint64_t>(0x300000004ull)
                 .v<uint64_t>(0x400000000ull)),
       0, [] { return line("glRayProgramBufferRangeQEL", "2", "35982", "1", "5", "12884901892", "17179869184"); }},
      {"glGetProgrami_vQEL", 4320, kOn, [&] { return ext::GetProgrami_vQEL(2, 0x30, 1, &v), 0; },
       AFTER(err().v<uint32_t>(2).v<uint32_t>(0x30).v<uint32_t>(1).v(address(&v)).v<uint32_t>(1).v<int32_t>(0x32)), 0,
       [&] { return line("glGetProgrami_vQEL", "2", "48", "1", ptr(&v)); }},
      {"glGetProgrami_vQEL", 4320, kOn, [] { return ext::GetProgrami_vQEL(2, 0x30, 1, nullptr), 0; },
       AFTER(err().v<uint32_t>(2).v<uint32_t>(0x30).v<uint32_t>(1).v<uint64_t>(0).v<uint32_t>(0)), 0,
       [] { return line("glGetProgrami_vQEL", "2", "48", "1", "0x0"); }},
      {"glGetRayProgramHandleQEL", 4321, kOn, [] { return ext::GetRayProgramHandleQEL(2); },
       AFTER(err().v(handle2).v<uint32_t>(2)), handle2, [] { return line("glGetRayProgramHandleQEL", "2"); }},
  });
}

// ---- Clear texture ---------------------------------------------------------------------------------

TEST(QelClearTexture, OnePixelOfTheFormatAndTypeWhateverTheRegion) {
  useContext();
  uint8_t pixel[16];
  // The bytes run from 0xC0 to 0xCF without repetition, so a block taken from the wrong offset or
  // with the wrong length cannot match by chance. Sixteen bytes are enough for the largest pixel
  // in the table, four floats.
  for (int i = 0; i < 16; ++i) pixel[i] = static_cast<uint8_t>(0xC0 + i);
  // One format and type pair with the number of bytes a single pixel of it should occupy in the
  // record.
  struct SPixel {
    GLenum format, type;
    uint32_t bytes;
  };
  // For plain types the size is components times component size: two half floats take 4 bytes,
  // four floats 16. Packed types hold the whole pixel in one word whatever the number of
  // components, so 5_6_5 takes 2 bytes and 10F_11F_11F takes 4.
  const SPixel pixels[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_RGBA, GL_FLOAT, 16},
      {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
      {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4},
      {GL_RG, GL_HALF_FLOAT, 4},
      {GL_RGBA, 0x1234, 0},  // a type without a known size: count 0, no block
  };
  std::vector<SCase> cases;
  for (const SPixel& p : pixels) {
    // These lambdas run in checkAll, after the loops have ended, so p is captured by copy, and
    // size likewise further down. pixel is captured by reference and lives until the end of the
    // test.
    cases.push_back(
        {"glClearTexImageQEL", 4322, kOn, [&, p] { return ext::ClearTexImageQEL(1, 0, p.format, p.type, pixel), 0; },
         [&, p] {
           // The count before this block is in bytes, unlike the element counts of the lists in
           // the other families: one RGBA float pixel is written as 16 and then 16 bytes. For the
           // unknown type both are zero, so nothing follows the count.
           return err().v<uint32_t>(1).v<int32_t>(0).v(p.format).v(p.type).v(address(pixel)).v(p.bytes).raw(pixel,
                                                                                                          p.bytes);
         },
         0, [&, p] { return line("glClearTexImageQEL", "1", "0", u(p.format), u(p.type), ptr(pixel)); }});
    // The region plays no part.
    for (GLsizei size : {1, 100}) {
      // The same pixel is passed for a 1 by 1 and a 100 by 100 region. If the size entered the
      // calculation, RGBA floats would need 160000 bytes from a 16-byte array; the record must
      // hold 16 in both cases.
      cases.push_back({"glClearTexSubImageQEL", 4323, kOn,
                       [&, p, size] {
                         return ext::ClearTexSubImageQEL(1, 2, 3, 4, 5, size, size, 1, p.format, p.type, pixel), 0;
                       },
                       [&, p, size] {
                         // The region's width and height are still recorded as arguments; they
                         // just do not affect the length of the pixel block.
                         return err().v<uint32_t>(1).v<int32_t>(2).v<int32_t>(3).v<int32_t>(4).v<int32_t>(5).v(size)
                             .v(size).v<int32_t>(1).v(p.format).v(p.type).v(address(pixel)).v(p.bytes)
                             .raw(pixel, p.bytes);
                       },
                       0, [&, p, size] {
                         // The journal shows the pointer but not the pixel bytes for these two
                         // functions, so the content is checked through the record alone.
                         return line("glClearTexSubImageQEL", "1", "2", "3", "4", "5", n(size), n(size), "1",
                                     u(p.format), u(p.type), ptr(pixel));
                       }});
    }
  }
  // The special cases: a null pointer gives pointer 0 and count 0 although the format has a known
  // size, and a failed clear still records its pixel, because that is input and does not depend on
  // the driver's success.
  const std::vector<SCase> others = {
      {"glClearTexImageQEL", 4322, kOn,
       [] { return ext::ClearTexImageQEL(1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0; },
       AFTER(err().v<uint32_t>(1).v<int32_t>(0).v<uint32_t>(GL_RGBA).v<uint32_t>(GL_UNSIGNED_BYTE).v<uint64_t>(0)
                 .v<uint32_t>(0)),
       0, [] { return line("glClearTexImageQEL", "1", "0", "6408", "5121", "0x0"); }},
      // Without recordData the arguments alone: 24 and 48 bytes after the error.
      {"glClearTexImageQEL", 4322, kOff, [&] { return ext::ClearTexImageQEL(1, 0, GL_RGBA, GL_FLOAT, pixel), 0; },
       AFTER(err().v<uint32_t>(1).v<int32_t>(0).v<uint32_t>(GL_RGBA).v<uint32_t>(GL_FLOAT).v(address(pixel))), 0,
       [&] { return line("glClearTexImageQEL", "1", "0", "6408", "5126", ptr(pixel)); }},
      {"glClearTexSubImageQEL", 4323, kOff,
       [&] { return ext::ClearTexSubImageQEL(1, 2, 3, 4, 5, 6, 7, 8, GL_RGBA, GL_FLOAT, pixel), 0; },
       AFTER(err().v<uint32_t>(1).v<int32_t>(2).v<int32_t>(3).v<int32_t>(4).v<int32_t>(5).v<int32_t>(6).v<int32_t>(7)
                 .v<int32_t>(8).v<uint32_t>(GL_RGBA).v<uint32_t>(GL_FLOAT).v(address(pixel))),
       0, [&] { return line("glClearTexSubImageQEL", "1", "2", "3", "4", "5", "6", "7", "8", "6408", "5126", ptr(pixel)); }},
      {"glClearTexImageQEL", 4322, kFails,
       [&] { return ext::ClearTexImageQEL(1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel), 0; },
       AFTER(err(GL_INVALID_OPERATION).v<uint32_t>(1).v<int32_t>(0).v<uint32_t>(GL_RGBA).v<uint32_t>(GL_UNSIGNED_BYTE)
                 .v(address(pixel)).v<uint32_t>(4).raw(pixel, 4)),
       0, [&] { return line("glClearTexImageQEL", "1", "0", "6408", "5121", ptr(pixel)); }},
  };
  // Appended to the 21 generated cases, seven pixel kinds with three calls each, so that one
  // checkAll runs them all in the same context.
  cases.insert(cases.end(), others.begin(), others.end());
  checkAll(cases);
}

// ---- Bindless textures -----------------------------------------------------------------------------

TEST(QelBindlessTexture, HandlesAreEightByteValuesAndHandleArraysRawBlocks) {
  useContext();
  // The texture goes into the second lowest byte and the sampler into the lowest: texture 5 alone
  // gives 0x500, texture 5 with sampler 6 gives 0x506.
  const uint64_t handle5 = kHandleHigh | 0x500, handle56 = kHandleHigh | 0x506;
  // The third value has eight different bytes, so swapped halves or a wrong byte order would be
  // visible, which the regular handle pattern shows less clearly.
  const GLuint64 handles[3] = {handle5, handle56, 0x0102030405060708ull};
  const GuardedBytes guard(std::vector<uint8_t>(8, 0));
  // Points just past the readable bytes, so the case with count -5 would fault if a handle were
  // read.
  const auto* atGuard = reinterpret_cast<const GLuint64*>(guard.data() + 8);
  const auto vectorLine = [&] { return line("glUniformHandleui64vQEL", "3", "3", ptr(handles), in(handles, 24)); };
  // A single handle follows the 4-byte location directly, with no padding to an 8-byte boundary.
  // For the array calls the count appears twice, as the argument and as the number of captured
  // elements, and the two may differ: -5 stays -5 as an argument while the element count is 0, and
  // a null list keeps argument 3 with element count 0.
  checkAll({
      {"glGetTextureHandleQEL", 4324, kOn, [] { return ext::GetTextureHandleQEL(5); },
       AFTER(err().v(handle5).v<uint32_t>(5)), handle5, [] { return line("glGetTextureHandleQEL", "5"); }},
      {"glGetTextureHandleQEL", 4324, kNoHost, [] { return ext::GetTextureHandleQEL(5); },
       AFTER(err().v<uint64_t>(0).v<uint32_t>(5)), 0, [] { return line("glGetTextureHandleQEL", "5"); }},
      {"glGetTextureSamplerHandleQEL", 4325, kOn, [] { return ext::GetTextureSamplerHandleQEL(5, 6); },
       AFTER(err().v(handle56).v<uint32_t>(5).v<uint32_t>(6)), handle56,
       [] { return line("glGetTextureSamplerHandleQEL", "5", "6"); }},
      {"glUniformHandleui64QEL", 4326, kOn, [&] { return ext::UniformHandleui64QEL(3, handle56), 0; },
       AFTER(err().v<int32_t>(3).v(handle56)), 0, [&] { return line("glUniformHandleui64QEL", "3", u(handle56)); }},
      {"glUniformHandleui64vQEL", 4327, kOn, [&] { return ext::UniformHandleui64vQEL(3, 3, handles), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(3).v(address(handles)).v<uint32_t>(3).raw(handles, 24)), 0, vectorLine},
      {"glUniformHandleui64vQEL", 4327, kOff, [&] { return ext::UniformHandleui64vQEL(3, 3, handles), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(3).v(address(handles))), 0, vectorLine},
      {"glUniformHandleui64vQEL", 4327, kOn, [] { return ext::UniformHandleui64vQEL(3, 3, nullptr), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(3).v<uint64_t>(0).v<uint32_t>(0)), 0,
       [] { return line("glUniformHandleui64vQEL", "3", "3", "0x0", "[]"); }},
      {"glUniformHandleui64vQEL", 4327, kOn, [&] { return ext::UniformHandleui64vQEL(3, -5, atGuard), 0; },
       AFTER(err().v<int32_t>(3).v<int32_t>(-5).v(address(atGuard)).v<uint32_t>(0)), 0,
       [&] { return line("glUniformHandleui64vQEL", "3", "-5", ptr(atGuard), "[]"); }},
      {"glProgramUniformHandleui64QEL", 4328, kOn, [&] { return ext::ProgramUniformHandleui64QEL(9, 3, handle5), 0; },
       AFTER(err().v<uint32_t>(9).v<int32_t>(3).v(handle5)), 0,
       [&] { return line("glProgramUniformHandleui64QEL", "9", "3", u(handle5)); }},
      {"glProgramUniformHandleui64vQEL", 4329, kOn,
       [&] { return ext::ProgramUniformHandleui64vQEL(9, 3, 2, handles), 0; },
       AFTER(err().v<uint32_t>(9).v<int32_t>(3).v<int32_t>(2).v(address(handles)).v<uint32_t>(2).raw(handles, 16)), 0,
       [&] { return line("glProgramUniformHandleui64vQEL", "9", "3", "2", ptr(handles), in(handles, 16)); }},
  });
}

// ---- NV coverage sample and fences -----------------------------------------------------------------

TEST(NvCoverageAndFence, FenceListsOnlyForAPositiveCountAndTheStatusOnlyAfterSuccess) {
  useContext();
  GLuint fence = 0;
  // A real fence for the query cases. The table deletes other names, 0x400 and 0x401, so this one
  // stays usable to the end.
  ExtHost()->glGenFencesNV(1, &fence);
  ASSERT_NE(0u, fence);
  const GLuint doomed[2] = {0x400, 0x401};
  GLuint made[2] = {};
  GLint status = -1;
  auto fenceStatus = [&] {
    // Reset each time, because the successful case leaves GL_TRUE behind in the variable the other
    // cases reuse.
    status = -1;
    ext::GetFenceivNV(fence, GL_FENCE_STATUS_NV, &status);
    return 0;
  };
  const auto statusLine = [&] { return line("glGetFenceivNV", u(fence), "34035", ptr(&status)); };
  // The start shared by the four status records: error, fence, name and pointer. A case adds count
  // 1 and the value after success, count 0 after a failure or without the driver, and nothing when
  // recordData is off.
  const auto statusHead = [&](uint32_t e) {
    return err(e).v(fence).v<uint32_t>(GL_FENCE_STATUS_NV).v(address(&status));
  };
  // Whether a fence list has a count word depends on n, not on the pointer. Deleting 0 fences ends
  // the record at the pointer, while generating 3 into a null pointer still writes count 0. The
  // component lists differ: there a count of -1 does write a count word of 0.
  checkAll({
      {"glCoverageMaskNV", 4106, kOn, [] { return ext::CoverageMaskNV(GL_TRUE), 0; }, AFTER(err().v<uint8_t>(1)), 0,
       [] { return line("glCoverageMaskNV", "1"); }},
      {"glCoverageOperationNV", 4107, kOn, [] { return ext::CoverageOperationNV(0x8ED0), 0; },
       AFTER(err().v<uint32_t>(0x8ED0)), 0, [] { return line("glCoverageOperationNV", "36560"); }},
      {"glDeleteFencesNV", 4033, kOn, [&] { return ext::DeleteFencesNV(2, doomed), 0; },
       AFTER(err().v<int32_t>(2).v(address(doomed)).v<uint32_t>(2).v<uint32_t>(0x400).v<uint32_t>(0x401)), 0,
       [&] { return line("glDeleteFencesNV", "2", ptr(doomed), "[0004000001040000]"); }},
      // n = 0: no count word.
      {"glDeleteFencesNV", 4033, kOn, [&] { return ext::DeleteFencesNV(0, doomed), 0; },
       AFTER(err().v<int32_t>(0).v(address(doomed))), 0,
       [&] { return line("glDeleteFencesNV", "0", ptr(doomed), "[]"); }},
      {"glGenFencesNV", 4035, kOn, [&] { return ext::GenFencesNV(2, made), 0; },
       AFTER(err().v<int32_t>(2).v(address(made)).v<uint32_t>(2).raw(made, 8)), 0,
       [&] { return line("glGenFencesNV", "2", ptr(made)); }},
      {"glGenFencesNV", 4035, kOn, [] { return ext::GenFencesNV(3, nullptr), 0; },
       AFTER(err().v<int32_t>(3).v<uint64_t>(0).v<uint32_t>(0)), 0, [] { return line("glGenFencesNV", "3", "0x0"); }},
      {"glIsFenceNV", 4037, kOn, [&] { return ext::IsFenceNV(fence); }, AFTER(err().v<uint8_t>(1).v(fence)), 1,
       [&] { return line("glIsFenceNV", u(fence)); }},
      {"glIsFenceNV", 4037, kOn, [] { return ext::IsFenceNV(0x9999); }, AFTER(err().v<uint8_t>(0).v<uint32_t>(0x9999)),
       0, [] { return line("glIsFenceNV", "39321"); }},
      {"glTestFenceNV", 4039, kOn, [&] { return ext::TestFenceNV(fence); }, AFTER(err().v<uint8_t>(1).v(fence)), 1,
       [&] { return line("glTestFenceNV", u(fence)); }},
      {"glTestFenceNV", 4039, kNoHost, [&] { return ext::TestFenceNV(fence); }, AFTER(err().v<uint8_t>(0).v(fence)), 0,
       [&] { return line("glTestFenceNV", u(fence)); }},
      {"glGetFenceivNV", 4036, kOn, fenceStatus, AFTER(statusHead(0).v<uint32_t>(1).v<int32_t>(GL_TRUE)), 0,
       statusLine},
      {"glGetFenceivNV", 4036, kFails, fenceStatus, AFTER(statusHead(GL_INVALID_OPERATION).v<uint32_t>(0)), 0,
       statusLine},
      {"glGetFenceivNV", 4036, kNoHost, fenceStatus, AFTER(statusHead(0).v<uint32_t>(0)), 0, statusLine},
      {"glGetFenceivNV", 4036, kOff, fenceStatus, AFTER(statusHead(0)), 0, statusLine},
      {"glFinishFenceNV", 4034, kOn, [&] { return ext::FinishFenceNV(fence), 0; }, AFTER(err().v(fence)), 0,
       [&] { return line("glFinishFenceNV", u(fence)); }},
      {"glSetFenceNV", 4038, kOn, [&] { return ext::SetFenceNV(fence, GL_ALL_COMPLETED_NV), 0; },
       AFTER(err().v(fence).v<uint32_t>(GL_ALL_COMPLETED_NV)), 0,
       [&] { return line("glSetFenceNV", u(fence), "34034"); }},
  });
}

// ---- Compression -----------------------------------------------------------------------------------

std::vector<uint8_t> inflated(const std::vector<uint8_t>& payload, size_t at, size_t& consumed) {
  std::vector<uint8_t> out;
  // consumed reports how many compressed bytes the stream took up. The tests need it because the
  // expected layout holds the element count but no compressed size, so this is how they find where
  // the next field starts.
  consumed = 0;
  EXPECT_TRUE(moxtest::TraceReader::inflateAt(payload, at, out, consumed));
  return out;
}

TEST(QelRayTracing, WithCompressionTheTwoIdListsAreZlibStreamsAndEveryOtherBlockStaysRaw) {
  useContext();
  std::vector<uint64_t> ids(512);
  // The low halves repeat every seven ids, which makes the 4096 bytes compress well; the later
  // check that the stream is shorter than the input relies on that.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = 0x0000000100000000ull + i % 7;
  const GLuint64 handles[2] = {1, 2};
  const GLuint doomed[2] = {5, 6};
  // The setting is global. It is switched off again right after the run and before the first
  // assertion, so that a failing test cannot leave compression on for tests that compare raw
  // blocks.
  CTraceConfig::setUseCompression(true);
  const SCalls calls = recorded(0, [&] {
    ext::BuildComponentGroupQEL(5, 0x1234, 512, ids.data());
    ext::MergeComponentGroupsQEL(6, 512, ids.data(), 0x5678);
    ext::UniformHandleui64vQEL(3, 2, handles);
    ext::DeleteComponentsQEL(2, doomed);
  });
  CTraceConfig::setUseCompression(false);
  const std::vector<moxtest::TraceRecord> records = extensionRecords(calls);
  ASSERT_EQ(4u, records.size());
  // The list as plain bytes, to be compared with what decompression returns.
  const std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(ids.data()),
                                 reinterpret_cast<const uint8_t*>(ids.data()) + ids.size() * 8);
  const uint64_t list = address(ids.data());

  const std::vector<uint8_t>& build = records[0].payload;
  // The uncompressed start of the record: 4 + 4 + 4 + 4 + 8 + 4 = 28 bytes. The last field is the
  // number of ids, 512, and not the size of the stream behind it.
  const std::vector<uint8_t> buildHead =
      err().v<uint32_t>(5).v<uint32_t>(0x1234).v<int32_t>(512).v(list).v<uint32_t>(512).bytes();
  // Makes sure that the prefix taken next lies inside the payload and that at least one byte is
  // left to inflate.
  ASSERT_GT(build.size(), buildHead.size());
  EXPECT_EQ(buildHead, std::vector<uint8_t>(build.begin(), build.begin() + buildHead.size()));
  size_t consumed = 0;
  EXPECT_EQ(raw, inflated(build, buildHead.size(), consumed));
  // The stream must end exactly where the record ends, so neither padding nor another field may
  // follow it.
  EXPECT_EQ(build.size(), buildHead.size() + consumed);
  EXPECT_LT(consumed, raw.size());

  // The fourth argument follows the compressed stream.
  const std::vector<uint8_t>& merge = records[1].payload;
  // This start is 24 bytes, one 32-bit argument shorter than the previous one, because the mode
  // comes after the list.
  const std::vector<uint8_t> mergeHead = err().v<uint32_t>(6).v<int32_t>(512).v(list).v<uint32_t>(512).bytes();
  ASSERT_GT(merge.size(), mergeHead.size());
  EXPECT_EQ(mergeHead, std::vector<uint8_t>(merge.begin(), merge.begin() + mergeHead.size()));
  EXPECT_EQ(raw, inflated(merge, mergeHead.size(), consumed));
  // Exactly four bytes must remain after the stream. The copy below takes the last four bytes of
  // the payload, and this check ties them to the position right behind the stream.
  ASSERT_EQ(merge.size(), mergeHead.size() + consumed + 4);
  uint32_t mode = 0;
  // Copied rather than read through a pointer, since the offset depends on the compressed length
  // and need not be aligned for a 32-bit value.
  memcpy(&mode, &merge[merge.size() - 4], 4);
  EXPECT_EQ(0x5678u, mode);

  // Handles are 64-bit values like the ids, yet this list is expected raw, so the element width
  // does not decide what is compressed.
  EXPECT_EQ(err().v<int32_t>(3).v<int32_t>(2).v(address(handles)).v<uint32_t>(2).raw(handles, 16).bytes(),
            records[2].payload);
  EXPECT_EQ(err().v<int32_t>(2).v(address(doomed)).v<uint32_t>(2).raw(doomed, 8).bytes(), records[3].payload);
}

// ---- Refusal ---------------------------------------------------------------------------------------

TEST(QelNvRefusal, WithoutTheExtensionACallPrintsItsLineAndRecordsNothingUnlessTheHostIsOff) {
  useContext(false);
  // One refused call with the extension name its message must contain. call has the same widened
  // form as in SCase, so functions with a handle, a pointer, a boolean or no result can share a
  // list.
  struct SRefused {
    const char* name;
    uint16_t id;
    std::function<uint64_t()> call;
    const char* extension;
  };
  const GLuint64 handles[1] = {7};
  // Each of the six extensions is represented at least once. Both a name-returning and a
  // handle-returning call stand for ray tracing, since their results differ in width.
  const SRefused refused[] = {
      {"glGetTexStreamDeviceNameQEL", 4032, [] { return address(ext::GetTexStreamDeviceNameQEL(1)); },
       "GL_QEL_texture_stream"},
      {"glCreateSceneArrayQEL", 4310, [] { return ext::CreateSceneArrayQEL(); }, "GL_QEL_ray_tracing"},
      {"glGetRayProgramHandleQEL", 4321, [] { return ext::GetRayProgramHandleQEL(2); }, "GL_QEL_ray_tracing"},
      {"glClearTexImageQEL", 4322, [] { return ext::ClearTexImageQEL(1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0; },
       "GL_QEL_clear_texture"},
      {"glUniformHandleui64vQEL", 4327, [&] { return ext::UniformHandleui64vQEL(0, 1, handles), 0; },
       "GL_QEL_bindless_texture"},
      {"glCoverageMaskNV", 4106, [] { return ext::CoverageMaskNV(GL_TRUE), 0; }, "GL_NV_coverage_sample"},
      {"glTestFenceNV", 4039, [] { return ext::TestFenceNV(0x400); }, "GL_NV_fence"},
  };
  for (const SRefused& r : refused) {
    SCOPED_TRACE(r.name);
    clearJournal();
    // Starting from 1 shows that the call lambda ran and that a refused call returned 0, instead
    // of leaving an old zero in place.
    uint64_t got = 1;
    const SCalls on = recorded(r.id, [&] { got = r.call(); });
    // The complete printed text is compared, including the line break, so a message printed twice
    // or followed by other output fails.
    EXPECT_EQ(std::string("Unable to record ") + r.name + " as extension " + r.extension +
                  " is unsupported by the current context\n",
              on.printed);
    EXPECT_TRUE(on.records.empty());
    EXPECT_EQ(0u, got);
    // The same call is repeated with host calling off. The missing extension then no longer stops
    // it: one record is made, nothing is printed, and the result is still 0.
    SCalls off;
    {
      auto host = exttest::hostCalling(false);
      off = recorded(r.id, [&] { got = r.call(); });
    }
    EXPECT_EQ("", off.printed);
    EXPECT_EQ(1u, off.records.size());
    EXPECT_EQ(0u, got);
    // The journal was cleared once, before the first call, so this covers both: neither the
    // refused call nor the one with the host off may reach the driver.
    EXPECT_TRUE(journal().empty());
  }
}

}  // namespace
