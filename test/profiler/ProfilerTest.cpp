// The profiler's counters, override items, veto and timeline, in-process against the test peer
// of the performance server; the profiled program on Mesa in a child process.
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "ArgumentArray.h"
#include "ChildProcess.h"
#include "PerfPeer.h"
#include "ProfiledProgram.h"
#include "trace/profiler/Profiler.h"
#include "Thread.h"
#include "ThreadBlock.h"
#include "TraceConfig.h"

using perfpeer::CPerfPeer;
using perfpeer::readText;
using perfpeer::readU32;
using perfpeer::SClient;

namespace {

// The profilers built here read their starting overrides from a configuration: a pass-through
// one, so every override starts off.
class ConfigEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The section named "*" is the one the profilers below are meant to fall under, since nothing
    // here names a particular program. The file must exist before getMode() runs.
    m_dir.write("moxtraceconfig.json", R"({"*": {"Enabled": false}})");
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    // The order is what makes this work: enter the temporary directory, have the configuration
    // read there through getMode(), then go back. Going back first would leave the file above out
    // of reach of a lookup by relative name, and staying would change the working directory for
    // the tests that follow.
    ASSERT_EQ(0, chdir(m_dir.path().c_str()));
    CTraceConfig::getMode();
    ASSERT_EQ(0, chdir(old));
  }

 private:
  // A member rather than a local, so that the directory lasts as long as the environment object,
  // which GoogleTest keeps until the tests have run.
  moxtest::TempDir m_dir;
};
::testing::Environment* const g_config = ::testing::AddGlobalTestEnvironment(new ConfigEnvironment);

using Deltas = std::map<int, uint32_t>;  // counter index -> amount

// One row of the counter test: a call told to the profiler and the exact change it may cause. A
// counter missing from deltas must stay as it was, so an empty map is a real expectation and not a
// gap.
struct SCountCase {
  const char* what;
  int id;
  std::function<void(CProfiler&)> call;
  Deltas deltas;  // "Total API calls" comes on top
};

// Packs the arguments the way a recorder hands them over. The closure copies the values, but the
// argument array is built inside it, so that the array is still alive while DidCall reads it.
// Pointers are copied as pointers: what they point to must outlive the closure. The types in Ts
// have to be those of the GL signature, hence the casts in the rows.
template <class... Ts>
std::function<void(CProfiler&)> withArgs(int id, Ts... args) {
  return [=](CProfiler& p) {
    CArgumentArray<true, Ts...> a(args...);
    p.DidCall(id, a.vector());
  };
}

// Its own address serves as a pointer that is not null. The rows need just that: with it a buffer
// upload of 64 counts 64 bytes, while the same upload with a null pointer counts none.
const void* const kData = &kData;

// The rows run against one profiler without a connection or a GL context, so the arithmetic on the
// arguments is tested apart from any driver.
TEST(ProfilerCounters, EachRowCountsWhatItsArgumentsSay) {
  using E = CProfiler;
  // A list of one string, matching the count of 1 in the program rows. It stays in scope until the
  // loop has run, since the closures keep just its address.
  const char* const sources[] = {"void main() {}"};
  // No context is current here: the unpack alignment is 1.
  const std::vector<SCountCase> cases = {
      {"triangles", 2041, withArgs(2041, GLenum(GL_TRIANGLES), 0, 7), {{E::eNonIndexedDrawCalls, 1}, {E::eTrianglesList, 2}, {E::eTrianglesTotal, 2}}},
      {"strip of one", 2041, withArgs(2041, GLenum(GL_TRIANGLE_STRIP), 0, 1), {{E::eNonIndexedDrawCalls, 1}}},
      {"fan of one, instanced", 5211, withArgs(5211, GLenum(GL_TRIANGLE_FAN), 0, 1, 4), {{E::eNonIndexedDrawCalls, 1}}},
      {"line strip of one", 2042, withArgs(2042, GLenum(GL_LINE_STRIP), 1, GLenum(GL_UNSIGNED_SHORT), kData), {{E::eIndexedDrawCalls, 1}}},
      {"mode 7", 2041, withArgs(2041, GLenum(7), 0, 3), {{E::eNonIndexedDrawCalls, 1}}},
      {"count 0", 2041, withArgs(2041, GLenum(GL_POINTS), 0, 0), {{E::eNonIndexedDrawCalls, 1}}},
      {"instances 0", 5211, withArgs(5211, GLenum(GL_POINTS), 0, 5, 0), {{E::eNonIndexedDrawCalls, 1}}},
      {"line strip x3", 5212, withArgs(5212, GLenum(GL_LINE_STRIP), 5, GLenum(GL_UNSIGNED_SHORT), kData, 3),
       {{E::eIndexedDrawCalls, 1}, {E::eLinesStrip, 12}, {E::eLinesTotal, 12}}},
      {"lines x3", 5211, withArgs(5211, GLenum(GL_LINES), 0, 5, 3), {{E::eNonIndexedDrawCalls, 1}, {E::eLinesList, 6}, {E::eLinesTotal, 6}}},
      {"range points", 5144, withArgs(5144, GLenum(GL_POINTS), 0u, 9u, 10, GLenum(GL_UNSIGNED_SHORT), kData),
       {{E::eIndexedDrawCalls, 1}, {E::ePoints, 10}}},
      {"es1 loop", 3036, withArgs(3036, GLenum(GL_LINE_LOOP), 0, 4), {{E::eNonIndexedDrawCalls, 1}, {E::eLinesLoop, 4}, {E::eLinesTotal, 4}}},
      {"es1 fan", 3037, withArgs(3037, GLenum(GL_TRIANGLE_FAN), 6, GLenum(GL_UNSIGNED_SHORT), kData),
       {{E::eIndexedDrawCalls, 1}, {E::eTrianglesFan, 4}, {E::eTrianglesTotal, 4}}},
      {"buffer without data", 2013, withArgs(2013, GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW)), {}},
      {"buffer data", 2013, withArgs(2013, GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), kData, GLenum(GL_STATIC_DRAW)), {{E::eBufferUploadBytes, 64}}},
      {"es1 sub data", 3008, withArgs(3008, GLenum(GL_ARRAY_BUFFER), GLintptr(0), GLsizeiptr(10), kData), {{E::eBufferModificationBytes, 10}}},
      {"image 3x3 rgb", 2106, withArgs(2106, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGB), 3, 3, 0, GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eTextureUploads, 1}, {E::eTextureUploadBytes, 27}}},
      {"sub image 2x2", 3140, withArgs(3140, GLenum(GL_TEXTURE_2D), 0, 0, 0, 2, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eTextureModifications, 1}, {E::eTextureModificationBytes, 16}}},
      {"volume 2x2x2", 5145, withArgs(5145, GLenum(GL_TEXTURE_3D), 0, GLint(GL_RGBA), 2, 2, 2, 0, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eTextureUploads, 1}, {E::eTextureUploadBytes, 32}}},
      {"volume sub 1x1x3", 4129, withArgs(4129, GLenum(GL_TEXTURE_3D), 0, 0, 0, 0, 1, 1, 3, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eTextureModifications, 1}, {E::eTextureModificationBytes, 12}}},
      {"compressed", 2022, withArgs(2022, GLenum(GL_TEXTURE_2D), 0, GLenum(0x8D64), 4, 4, 0, 100, kData),
       {{E::eTextureUploads, 1}, {E::eTextureUploadBytes, 100}}},
      {"compressed sub 3D", 5149, withArgs(5149, GLenum(GL_TEXTURE_3D), 0, 0, 0, 0, 4, 4, 1, GLenum(GL_COMPRESSED_RGB8_ETC2), 48, kData),
       {{E::eTextureModifications, 1}, {E::eTextureModificationBytes, 48}}},
      {"read 2x2", 2093, withArgs(2093, 0, 0, 2, 2, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eFramebufferAccesses, 1}, {E::eFramebufferAccessBytes, 16}}},
      {"read 3x1 rgb, rows unpadded", 3114, withArgs(3114, 0, 0, 3, 1, GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), kData),
       {{E::eFramebufferAccesses, 1}, {E::eFramebufferAccessBytes, 9}}},
      {"shader program", 7048, withArgs(7048, GLenum(GL_FRAGMENT_SHADER), 1, static_cast<const char* const*>(sources)),
       {{E::eProgramLinks, 1}, {E::eFragmentShaderCompiles, 1}}},
      {"compute program", 7048, withArgs(7048, GLenum(GL_COMPUTE_SHADER), 1, static_cast<const char* const*>(sources)),
       {{E::eProgramLinks, 1}, {E::eComputeShaderCompiles, 1}}},
      {"compile of shader 0", 2021, withArgs(2021, 0u), {}},
      {"link", 2090, withArgs(2090, 3u), {{E::eProgramLinks, 1}}},
      {"scissor", 2097, withArgs(2097, 0, 0, 1, 1), {{E::eScissorCalls, 1}}},
      {"es1 viewport", 3144, withArgs(3144, 0, 0, 1, 1), {{E::eViewportCalls, 1}}},
      {"uniform", 2112, withArgs(2112, 0, 1.f), {{E::eUniformUploads, 1}}},
      {"uniform ui", 5198, withArgs(5198, 0, 1, kData), {{E::eUniformUploads, 1}}},
      {"program uniform", 7047, withArgs(7047, 0u, 0, 1, GLboolean(0), kData), {{E::eUniformUploads, 1}}},
      {"make current, no arguments", 1018, [](CProfiler& p) { p.DidCall(1018, nullptr); }, {{E::eContextBinds, 1}}},
      {"viewport, no arguments", 2142, [](CProfiler& p) { p.DidCall(2142, nullptr); }, {{E::eViewportCalls, 1}}},
      {"draw, no arguments", 2041, [](CProfiler& p) { p.DidCall(2041, nullptr); }, {}},
      {"draw, too few arguments", 2041, withArgs(2041, GLenum(GL_TRIANGLES)), {{E::eNonIndexedDrawCalls, 1}}},
      {"unknown id", 9999, [](CProfiler& p) { p.DidCall(9999, nullptr); }, {}},
      {"negative id", -5, [](CProfiler& p) { p.DidCall(-5, nullptr); }, {}},
  };
  // Timeline level 0, software counters on, render-state overrides off. One profiler serves the
  // whole table, so its counters keep growing from row to row.
  CProfiler profiler(0, true, false);
  for (const SCountCase& c : cases) {
    // A snapshot before the call turns the running totals into the change made by this row alone,
    // which keeps the rows independent of their order.
    std::vector<uint32_t> before(CProfiler::kCounterCount);
    for (uint32_t i = 0; i < CProfiler::kCounterCount; ++i) before[i] = profiler.counter(CProfiler::ECounters(i));
    c.call(profiler);
    for (uint32_t i = 0; i < CProfiler::kCounterCount; ++i) {
      // Counters the row does not list are expected to change by 0, so a call that also touches a
      // foreign counter fails here.
      uint32_t want = c.deltas.count(int(i)) ? c.deltas.at(int(i)) : 0;
      // The total rises by one for each DidCall in the table, even for an unknown or negative id
      // and for a draw without arguments.
      if (i == CProfiler::eTotalApiCalls) want += 1;
      EXPECT_EQ(want, profiler.counter(CProfiler::ECounters(i)) - before[i]) << c.what << ": counter " << i;
    }
  }
  // Without software counters nothing is counted.
  CProfiler off(0, false, false);
  // The same kind of draw that counts one draw and its triangles above. As this profiler is new,
  // its counters can be compared with 0 directly.
  withArgs(2041, GLenum(GL_TRIANGLES), 0, 3)(off);
  EXPECT_EQ(0u, off.counter(CProfiler::eTotalApiCalls));
  EXPECT_EQ(0u, off.counter(CProfiler::eNonIndexedDrawCalls));
}

// Every call id the call-information tables name, with its family (id / 1000).
std::vector<std::pair<int, std::string>> everyNamedId() {
  std::vector<std::pair<int, std::string>> ids;
  // The range covers families 0 to 9. Ids without a call give a null or an empty name, and both
  // are skipped, so callers can use the name without a check.
  for (int id = 0; id < 10000; ++id) {
    const char* name = CTraceConfig::translateID(id);
    if (name && *name) ids.emplace_back(id, name);
  }
  return ids;
}

// The expected set is compared in both directions, so a call wrongly added to level 1 fails just
// as one wrongly dropped from it.
TEST(ProfilerTimeline, LevelOnePassesExactlyTheSignificantCalls) {
  // Entries carry the family in front of the name because names repeat across families:
  // glDrawArrays exists in 2 and in 3, and glDeleteBuffers is expected for family 3 but not for 2.
  const std::set<std::string> level1 = {
      "1 eglCopyBuffers", "1 eglMakeCurrent", "1 eglSwapBuffers", "1 eglSwapBuffersWithDamageEXT",
      "2 glBufferData", "2 glBufferSubData", "2 glCompileShader", "2 glCompressedTexImage2D",
      "2 glCompressedTexSubImage2D", "2 glCopyTexImage2D", "2 glCopyTexSubImage2D", "2 glCreateProgram",
      "2 glCreateShader", "2 glDrawArrays", "2 glDrawElements", "2 glFinish", "2 glFlush", "2 glLinkProgram",
      "2 glReadPixels", "2 glTexImage2D", "2 glTexSubImage2D",
      "3 glBufferData", "3 glBufferSubData", "3 glCompressedTexImage2D", "3 glCompressedTexSubImage2D",
      "3 glCopyTexImage2D", "3 glCopyTexSubImage2D", "3 glDeleteBuffers", "3 glDrawArrays", "3 glDrawElements",
      "3 glFinish", "3 glFlush", "3 glReadPixels", "3 glTexImage2D", "3 glTexSubImage2D",
      "4 glMultiDrawElementsEXT", "4 glMultiDrawArraysEXT", "4 glMapBufferOES", "4 glUnmapBufferOES",
      "4 glDrawTexsOES", "4 glDrawTexiOES", "4 glDrawTexxOES", "4 glDrawTexfOES", "4 glDrawTexsvOES",
      "4 glDrawTexivOES", "4 glDrawTexxvOES", "4 glDrawTexfvOES", "4 glTexImage3DOES", "4 glTexSubImage3DOES",
      "4 glCopyTexSubImage3DOES", "4 glCompressedTexImage3DOES", "4 glCompressedTexSubImage3DOES",
      "4 glMapBufferRangeEXT", "4 glReadnPixelsEXT", "4 glDrawArraysInstancedANGLE", "4 glDrawElementsInstancedANGLE",
      "5 glDrawRangeElements", "5 glTexImage3D", "5 glTexSubImage3D", "5 glCopyTexSubImage3D",
      "5 glCompressedTexImage3D", "5 glCompressedTexSubImage3D", "5 glCopyBufferSubData",
      "5 glDrawArraysInstanced", "5 glDrawElementsInstanced",
      "6 clCreateContext", "6 clCreateContextFromType", "6 clCreateCommandQueue", "6 clCreateBuffer",
      "6 clCreateSubBuffer", "6 clCreateImage2D", "6 clCreateImage3D", "6 clCreateProgramWithSource",
      "6 clCreateProgramWithBinary", "6 clBuildProgram", "6 clCreateKernel", "6 clCreateKernelsInProgram",
      "6 clWaitForEvents", "6 clFlush", "6 clFinish", "6 clEnqueueReadBuffer", "6 clEnqueueReadBufferRect",
      "6 clEnqueueWriteBuffer", "6 clEnqueueWriteBufferRect", "6 clEnqueueCopyBuffer", "6 clEnqueueCopyBufferRect",
      "6 clEnqueueReadImage", "6 clEnqueueWriteImage", "6 clEnqueueCopyImage", "6 clEnqueueCopyImageToBuffer",
      "6 clEnqueueCopyBufferToImage", "6 clEnqueueMapBuffer", "6 clEnqueueMapImage", "6 clEnqueueUnmapMemObject",
      "6 clEnqueueNDRangeKernel", "6 clEnqueueTask", "6 clEnqueueNativeKernel", "6 clCreateImage",
      "6 clCreateProgramWithBuiltInKernels", "6 clCompileProgram", "6 clLinkProgram", "6 clEnqueueFillBuffer",
      "6 clEnqueueFillImage", "6 clEnqueueMigrateMemObjects",
  };
  // The first argument is the timeline level: 0 passes no named call, 2 passes each of them, and 1
  // passes the set above.
  CProfiler none(0, false, false), one(1, false, false), all(2, false, false);
  std::set<std::string> passed;
  for (const auto& named : everyNamedId()) {
    // Builds the same form as the entries above: an id of 2041 divides to family 2 and gives "2
    // glDrawArrays".
    const std::string key = std::to_string(named.first / 1000) + " " + named.second;
    EXPECT_FALSE(none.SendFunctionTimeline(named.first)) << key;
    EXPECT_TRUE(all.SendFunctionTimeline(named.first)) << key;
    if (one.SendFunctionTimeline(named.first)) passed.insert(key);
  }
  // Two difference lists instead of one comparison of sets, so that a failure prints a count and
  // the first wrong call rather than two long sets.
  std::vector<std::string> missing, extra;
  for (const std::string& k : level1)
    if (!passed.count(k)) missing.push_back(k);
  for (const std::string& k : passed)
    if (!level1.count(k)) extra.push_back(k);
  // The message is built even when the list is empty, which is why the first element is guarded.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << (missing.empty() ? "" : missing[0]);
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << (extra.empty() ? "" : extra[0]);
}

// Picks the connection made by this very process, for the tests that build the profiler
// in-process.
bool isOwn(const SClient& c) { return c.pid == static_cast<uint32_t>(getpid()); }

// Payloads of one block id in the order in which the client's blocks are stored. The callers rely
// on that order: they take back() as the latest block and compare neighbours as successive frames.
std::vector<std::string> blocksOf(const SClient& c, uint32_t id) {
  std::vector<std::string> out;
  for (const auto& b : c.blocks)
    if (b.id == id) out.push_back(b.payload);
  return out;
}

std::string u32(uint32_t v) { return CPerfPeer::u32(v); }

// The ids each override vetoes, by family and name.
const std::map<uint32_t, std::set<std::string>> kVetoed = {
    {7, {"2 glDrawArrays", "2 glDrawElements", "3 glDrawArrays", "3 glDrawElements", "4 glMultiDrawElementsEXT",
         "4 glMultiDrawArraysEXT", "4 glDrawArraysInstancedANGLE", "4 glDrawElementsInstancedANGLE"}},
    {8, {"2 glFinish", "2 glFlush", "3 glFinish", "3 glFlush"}},
    {9, {"2 glTexSubImage2D", "3 glTexSubImage2D", "4 glTexSubImage3DOES"}},
    {12, {"2 glReadPixels", "3 glReadPixels"}},
};

// Asks DoCall about each named id; false means vetoed. The sweep is not passive: it includes
// synchronisation calls such as 2046, at which waiting item changes are taken in. Changes must
// therefore be taken in before the sweep, or the result could mix the old state with the new one.
std::set<std::string> vetoedNow(CProfiler& p) {
  std::set<std::string> out;
  for (const auto& named : everyNamedId())
    if (!p.DoCall(named.first, nullptr)) out.insert(std::to_string(named.first / 1000) + " " + named.second);
  return out;
}

TEST(ProfilerOverrides, ItemChangesArriveAtSyncPointsAndVetoTheirCalls) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  // Counters and render-state overrides are both on, since the test checks the counter blocks as
  // well as the items. The timeline stays at level 0.
  CProfiler p(0, true, true);
  ASSERT_TRUE(p.OpenComms());
  // The result is an index into the peer's client list, used for every later lookup, and it is
  // negative when no client came.
  const int client = peer.waitForClient(isOwn);
  ASSERT_GE(client, 0);
  // The connection's first words: the mark of qplWaitForConnection.
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return !blocksOf(all[client], 184).empty(); }));
  // The first four bytes are a number in front of the text. Two texts are accepted, because
  // whether the connection had to be waited for depends on timing.
  const std::string mark = blocksOf(peer.clients()[client], 184)[0].substr(4);
  EXPECT_TRUE(mark == "connected" || mark.rfind("connected after ", 0) == 0) << mark;
  EXPECT_TRUE(vetoedNow(p).empty());

  // The library as the server gets it on its hello.
  peer.sendHello(client);
  // The hello must have left the peer before the next line offers the profiler a synchronisation
  // point; otherwise the profiler could look too early and the answer would wait for a call that
  // does not come.
  EXPECT_TRUE(peer.waitSent());
  p.DoCall(2046, nullptr);
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return blocksOf(all[client], 132).size() == 2; }));
  // A copy taken after the wait above, so the checks below read one fixed state while the peer
  // goes on receiving.
  const SClient c = peer.clients()[client];
  ASSERT_EQ(2u, blocksOf(c, 100).size());  // at the creation of the library and on the hello
  EXPECT_EQ("MOXTrace", c.name);
  const std::string library = blocksOf(c, 100).back();
  // Reading position behind the item count. readText moves it past the text it returns, while
  // readU32 leaves it alone, so numbers need their own step of 4.
  size_t at = 4;
  ASSERT_EQ(14u, readU32(library, 0));
  for (uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(CProfiler::m_aszLibraryItemNames[i], readText(library, at));
    // The word after the name tells the kind of item: the last of the 14 is the one with a text to
    // choose from, the others carry a 32-bit value.
    EXPECT_EQ(i == 13 ? 3u : 4u, readU32(library, at)) << i;
    at += 4;
    const std::string data = readText(library, at);
    if (i == 13) {
      // The current choice comes first, then the names to choose from, each on its own line.
      EXPECT_EQ(std::string("0\nApp defined\nNone\nBack\nFront"), data);
      // 1 + 11 + 4 + 4 + 5 characters and four line ends make 29, so no terminating zero is sent
      // along.
      EXPECT_EQ(29u, data.size());
    } else {
      EXPECT_EQ(u32(0), data) << i;  // as configured
    }
  }
  const std::string names = blocksOf(c, 132).back();
  // Two words precede the names, and the second of them is the number of counters.
  at = 8;
  ASSERT_EQ(28u, readU32(names, 4));
  for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(CProfiler::m_aszCounterNames[i], readText(names, at));

  auto send = [&](uint32_t index, const std::string& data) { peer.sendItem(client, index, data); };
  // The common second half of each change: wait until the bytes are out, then give the profiler a
  // point at which it reads them. Without the wait a check after it could still see the old value.
  auto takeIn = [&] {
    EXPECT_TRUE(peer.waitSent());
    p.DoCall(2046, nullptr);  // glFlush: a synchronisation point
  };
  // The key is the item index in the library. Each override is switched off again before the next,
  // so the vetoes seen belong to one override alone.
  for (const auto& veto : kVetoed) {
    send(veto.first == 5 ? 5 : veto.first, u32(1));
    // This waits for the sending without offering a synchronisation point, so the draw that
    // follows is asked while the change is already under way but not yet in force.
    EXPECT_TRUE(peer.waitSent());
    // Not taken in before a frame or synchronisation point.
    EXPECT_TRUE(p.DoCall(2041, nullptr) && p.DoCall(2111, nullptr));
    takeIn();
    EXPECT_EQ(veto.second, vetoedNow(p)) << "override " << veto.first;
    send(veto.first, u32(0));
    takeIn();
    // An empty result shows that the veto is lifted again and leaves nothing behind for the next
    // round.
    EXPECT_TRUE(vetoedNow(p).empty());
  }

  // Item 5 is the depth test (override 6), item 6 the scissor test (override 5).
  send(5, u32(1));
  takeIn();
  EXPECT_EQ(1u, p.renderstateOverrideValue(CProfiler::eDisableDepthTest));
  EXPECT_EQ(0u, p.renderstateOverrideValue(CProfiler::eDisableScissorTest));
  // A wrong length changes nothing; an index beyond the library changes nothing and the stream
  // stays in step for the next block.
  send(0, u32(1) + u32(1));
  takeIn();
  EXPECT_EQ(0u, p.renderstateOverrideValue(CProfiler::eForceZeroViewport));
  // The library has 14 items, so index 40 names none. The valid change to item 1 behind it is the
  // probe: it can take effect only if the unknown block was read to its end.
  send(40, u32(1));
  send(1, u32(1));
  // Two blocks were sent, and the two synchronisation points leave room for one block at each.
  takeIn();
  takeIn();
  EXPECT_EQ(1u, p.renderstateOverrideValue(CProfiler::eDisableBlending));

  // The culling mode arrives as text.
  const std::vector<std::pair<std::string, uint32_t>> culling = {
      {"2", 2}, {"7", 2}, {"", 2}, {"\n1", 2}, {"3\nFront", 3}, {"0", 0}, {"-1", 0}, {"1", 1}};
  // The rows depend on their order, as a refused text shows by leaving the previous mode in place:
  // after "2" the texts "7", "" and "\n1" must still give 2. Of "3\nFront" the number before the
  // line end counts. The row "-1" follows "0" and must leave 0.
  for (const auto& c : culling) {
    send(13, c.first);
    takeIn();
    EXPECT_EQ(c.second, p.renderstateOverrideValue(CProfiler::eCullingMode)) << "text '" << c.first << "'";
  }

  // Every frame sends the counters, which accumulate.
  withArgs(2041, GLenum(GL_TRIANGLES), 0, 6)(p);
  EXPECT_TRUE(p.EndFrame());
  withArgs(2041, GLenum(GL_TRIANGLES), 0, 3)(p);
  EXPECT_TRUE(p.EndFrame());
  // Three blocks at least: one from the opening of the connection and one from each EndFrame.
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return blocksOf(all[client], 136).size() >= 3; }));
  const std::vector<std::string> updates = blocksOf(peer.clients()[client], 136);
  const size_t n = updates.size();
  // One leading word and 28 counters of four bytes, 116 bytes in all. Counter i therefore lies at
  // offset 4 + 4 * i, which the reads below use.
  ASSERT_EQ(4u + 28 * 4, updates[n - 1].size());
  EXPECT_EQ(2u, readU32(updates[n - 2], 4 + 4 * CProfiler::eTrianglesList));
  EXPECT_EQ(3u, readU32(updates[n - 1], 4 + 4 * CProfiler::eTrianglesList));
  // Two draws, although DoCall(2041) was also asked many times above: a draw is counted when
  // DidCall reports it, not when permission is asked.
  EXPECT_EQ(2u, readU32(updates[n - 1], 4 + 4 * CProfiler::eNonIndexedDrawCalls));
}

TEST(ProfilerTimeline, AnIntervalWhoseBeginFellInTheHandshakeSendsNoEnd) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  // Must come before the profiler's first call, since that call is what opens the channel. A
  // greeting already under way would let the first begin go out.
  peer.holdGreetings(true);
  CProfiler p(1, false, false);
  // The channel claims its connection at its first call; the begin finds no greeting yet.
  p.BeginCall(2041, nullptr);
  ASSERT_NE(nullptr, CProfiler::current().comms);
  STQBCommsData* h = CProfiler::current().comms->comms;
  ASSERT_NE(nullptr, h);
  // The precondition of the test: the begin above really fell into the time before the connection
  // stood.
  EXPECT_FALSE(h->connected);
  peer.holdGreetings(false);
  ASSERT_TRUE(peer.waitFor([](const std::vector<SClient>& all) { return all.size() == 1 && all[0].greeted; }));
  // The greeting is in, so the end could go out, yet its interval never began.
  p.EndCall(2041, nullptr);
  // Nested intervals after it: all of them go out, each end after its own begin.
  p.BeginCall(2022, nullptr);
  p.BeginCall(2041, nullptr);
  p.EndCall(2041, nullptr);
  p.EndCall(2022, nullptr);
  // For ends the wait asks for two or more, not exactly two, so that a surplus end does not run
  // into the time limit but shows up in the sequence compared below.
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) {
    return all.size() == 1 && blocksOf(all[0], 185).size() == 2 && blocksOf(all[0], 186).size() >= 2;
  }));
  const SClient c = peer.clients()[0];
  std::vector<uint32_t> ids;
  for (const auto& b : c.blocks)
    if (b.id == 185 || b.id == 186) ids.push_back(b.id);
  // A stray end of the first interval would have been sent ahead of the nested ones and would
  // stand at the front of this list.
  EXPECT_EQ((std::vector<uint32_t>{185, 185, 186, 186}), ids);
}

TEST(ProfilerTimeline, EachThreadGetsAChannelAndAReusedIdReplacesIt) {
  CPerfPeer peer(true);
  ASSERT_TRUE(peer.started());
  CProfiler p(1, false, false);
  // The id is looked up by name in family 2, because the same name may also stand in another
  // family. If it were missing, the result would be -1.
  const int glClear = [] {
    for (const auto& named : everyNamedId())
      if (named.second == "glClear" && named.first / 1000 == 2) return named.first;
    return -1;
  }();
  const std::string name = "Thread " + std::to_string(Thread::threadId());
  // The channel connects over the first calls.
  int client = -1;
  // The connection advances inside the profiler's calls, so waiting alone would not help: each
  // round makes a pair of calls and then waits briefly. The bound of 200 rounds ends the loop if
  // no client appears.
  for (int i = 0; i < 200 && client < 0; ++i) {
    p.BeginCall(2041, nullptr);
    p.EndCall(2041, nullptr);
    client = peer.waitForClient(isOwn, 5);
  }
  ASSERT_GE(client, 0);
  // The hello is answered on a call after it arrived.
  bool named = false;
  for (int i = 0; i < 400 && !named; ++i) {
    // No EndCall belongs to this begin. If it were sent after all, two begins would follow each
    // other and the check for strict alternation below would fail.
    p.BeginCall(glClear, nullptr);  // not on the timeline at level 1
    p.BeginCall(2041, nullptr);
    p.EndCall(2041, nullptr);
    // The name is the sign that the hello was answered. The wait is short so that the loop soon
    // makes another call, which is what lets the profiler answer.
    named = peer.waitFor([&](const std::vector<SClient>& all) { return all[client].name == name; }, 5);
  }
  ASSERT_TRUE(named);
  // Pairs made once the channel certainly stands, which guarantees the three ends awaited below
  // however many earlier ones were lost.
  for (int i = 0; i < 3; ++i) {
    p.BeginCall(2041, nullptr);
    p.EndCall(2041, nullptr);
  }
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return blocksOf(all[client], 186).size() >= 3; }));
  SClient c = peer.clients()[client];
  std::vector<uint32_t> ids;
  for (const auto& b : c.blocks)
    if (b.id == 185 || b.id == 186) ids.push_back(b.id);
  // The calls above do not nest, so even positions must be begins and odd ones ends. An end
  // without its begin, or a lost end, shifts the rest of the list.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(i % 2 ? 186u : 185u, ids[i]) << i;
  for (const std::string& begin : blocksOf(c, 185)) {
    EXPECT_EQ(0u, readU32(begin, 4));  // frame: no shadow without render-state overrides
    // The text starts after two words, the second of which is the frame number checked above.
    size_t at = 8;
    EXPECT_EQ("glDrawArrays, Display 0, Context 0", readText(begin, at));
  }
  EXPECT_TRUE(p.EndFrame());

  // The same thread id again (as after a thread ended and the system reused its id): the
  // earlier channel is shut down before the new one takes its place.
  CProfiler::current().comms = nullptr;
  p.BeginCall(2041, nullptr);
  EXPECT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return all[client].closed; }));
  // Held while the table of channels, which threads share, is read. The count of 1 shows that the
  // entry was replaced and not added beside the old one.
  CThreadBlock lock;
  EXPECT_EQ(1u, p.threadComms().size());
}

}  // namespace

namespace {

using moxtest::clientOf;
using moxtest::ProfiledProgram;

TEST(ProfiledProgram, CountsThroughTheRecordersAndObeysTheGuiOnMesa) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  // The steps "wait1" and "wait2" are the stops that at() and go() refer to. Each is followed by
  // "finish", a synchronisation point, so items sent during a stop are in force for the steps
  // after it.
  ProfiledProgram program(R"("FunctionTimelineLevel": 0, "SoftwareCounters": true, "RenderstateOverride": true)",
                          {"counters", "draw", "wait1", "finish", "draw", "texsub", "wait2", "finish", "finish", "read",
                           "swap"});
  const uint32_t pid = program.pid();
  ASSERT_NE(0u, pid);
  const int client = clientOf(peer, pid);
  ASSERT_GE(client, 0);
  // The hello is answered at the program's next frame or synchronisation point.
  ASSERT_TRUE(program.at(1));
  peer.sendHello(client);
  peer.sendItem(client, 7, u32(1));
  peer.sendItem(client, 9, u32(1));
  ASSERT_TRUE(peer.waitSent());
  program.go(1);
  // The name arrives with the answer to the hello, so the program has begun to read what was sent
  // before it is stopped again.
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return all[client].name == "MOXTrace"; }));
  ASSERT_TRUE(program.at(2));
  // Items 12 and 8 veto reading pixels and finish or flush. They are held back until this second
  // stop because the steps before it still need their finish to work as a synchronisation point.
  peer.sendItem(client, 12, u32(1));
  peer.sendItem(client, 8, u32(1));
  ASSERT_TRUE(peer.waitSent());
  program.go(2);
  // A reference into program, which must therefore stay alive as long as result is used.
  const moxtest::ChildResult& result = program.wait();
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;

  // Counters through the real recorders, the unpack alignment read from the driver.
  using E = CProfiler;
  // The upload of 36 bytes fits a 3x3 RGB image whose 9-byte rows are padded to 12 by an alignment
  // of 4.
  const std::vector<std::pair<int, uint32_t>> afterFirstUpload = {
      {E::eNonIndexedDrawCalls, 2}, {E::eTrianglesList, 2}, {E::eTrianglesTotal, 2}, {E::eTrianglesStrip, 0},
      {E::eBufferUploadBytes, 0},   {E::eTextureUploads, 1}, {E::eTextureUploadBytes, 36}, {E::eVertexShaderCompiles, 1},
      {E::eFragmentShaderCompiles, 1}, {E::eProgramLinks, 1}, {E::eContextBinds, 1}};
  for (const auto& c : afterFirstUpload) EXPECT_EQ(c.second, program.counter(c.first)) << "counter " << c.first;
  // The same image with an alignment of 1 has 3 * 9 = 27 bytes, so the sum becomes 36 + 27 = 63.
  // The alignment thus has to be read again for a later upload and not remembered from the first.
  const std::vector<std::pair<int, uint32_t>> afterSecondUpload = {
      {E::eTextureUploads, 2}, {E::eTextureUploadBytes, 63}, {E::eViewportCalls, 1}, {E::eScissorCalls, 1}};
  for (const auto& c : afterSecondUpload)
    EXPECT_EQ(c.second, program.counter(c.first, "after-alignment-1")) << "counter " << c.first;

  // The first draw reaches the driver; after the changes came in at glFinish the second does
  // not, nor does the texture modification.
  const size_t first = result.out.find("pixel 255 0 0 255\n");
  EXPECT_NE(std::string::npos, first) << result.out;
  // The search starts at the red pixel, so the green one must come after it; either colour alone,
  // or the reverse order, would not do.
  EXPECT_NE(std::string::npos, result.out.find("pixel 0 255 0 255\n", first)) << result.out;
  EXPECT_TRUE(program.said("texel 0 0 255 255")) << result.out;
  // glFinish and glFlush vetoed (not counted), glReadPixels leaves the buffer alone.
  const std::string& out = result.out;
  // Starting at the texel line skips the counters printed by earlier steps.
  const size_t second = out.find("texel");
  const size_t a = out.find("counter 27 ", second), b = out.find("counter 27 ", a + 1);
  ASSERT_NE(std::string::npos, b) << out;
  // "counter 27 " is 11 characters long, so a + 11 and b + 11 are where the numbers start. Equal
  // numbers mean that nothing was counted between the two printouts.
  EXPECT_EQ(std::stoul(out.substr(a + 11)), std::stoul(out.substr(b + 11)));
  EXPECT_TRUE(program.said("readback 171 171 171 171")) << out;

  // The server's view: hello, library and counter names, and accumulating counters per frame.
  const SClient c = peer.clients()[client];
  EXPECT_EQ(1u, blocksOf(c, 80).size());
  EXPECT_EQ(2u, blocksOf(c, 100).size());
  const std::vector<std::string> updates = blocksOf(c, 136);
  ASSERT_EQ(2u, updates.size());  // at the opening and at the swap
  uint32_t previous = 0;
  // The counters run on from frame to frame and are not reset by sending, so the total may not
  // fall.
  for (const std::string& u : updates) {
    ASSERT_EQ(4u + 28 * 4, u.size());
    EXPECT_LE(previous, readU32(u, 4 + 4 * E::eTotalApiCalls));
    previous = readU32(u, 4 + 4 * E::eTotalApiCalls);
  }
  // Two draws from the "counters" step and one from the first "draw" make 3; the vetoed second
  // draw adds nothing.
  EXPECT_EQ(3u, readU32(updates.back(), 4 + 4 * E::eNonIndexedDrawCalls));
  EXPECT_EQ(3u, readU32(updates.back(), 4 + 4 * E::eFramebufferAccesses));
}

// One configuration of the child: the timeline level decides whether a channel exists, the
// override switch whether display, context and frame numbers are tracked.
struct STimelineCase {
  uint32_t level;
  bool renderstateOverride;
};

TEST(ProfiledProgram, TimelineAndShadowOnMesa) {
  for (const STimelineCase& t : {STimelineCase{1, true}, STimelineCase{2, false}, STimelineCase{0, true}}) {
    SCOPED_TRACE("level " + std::to_string(t.level) + (t.renderstateOverride ? " with overrides" : ""));
    // A new peer for each configuration, so the clients of one round cannot be found in the next.
    CPerfPeer peer(true);
    ASSERT_TRUE(peer.started());
    ProfiledProgram program("\"FunctionTimelineLevel\": " + std::to_string(t.level) +
                                R"(, "SoftwareCounters": false, "RenderstateOverride": )" +
                                (t.renderstateOverride ? "true" : "false"),
                            {"pump1", "timeline", "swap", "timeline", "shadow"});
    const uint32_t pid = program.pid();
    ASSERT_NE(0u, pid);
    // On Linux the main thread's id equals the process id, so the channel's name is known before
    // it connects.
    const std::string thread = "Thread " + std::to_string(pid);  // the main thread's id
    // The channel opened by the program's first timeline call connects at its later calls, as
    // fast as this peer answers: the timeline steps start once it is named here, and the
    // channel is read once the program has closed it, whatever the scheduling.
    if (t.level != 0) {
      ASSERT_TRUE(program.at(1));
      ASSERT_GE(moxtest::clientOf(peer, pid, thread), 0);
    }
    // Needed at level 0 too: the program stops at its first step in each configuration, even
    // though no channel is awaited there.
    program.go(1);
    const moxtest::ChildResult& result = program.wait();
    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    if (t.level != 0) {
      ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) {
        for (const SClient& c : all)
          if (c.pid == pid && c.name == thread) return c.closed;
        return false;
      })) << "the channel's end";
    }
    const std::string& out = result.out;
    // The program prints its context's number; the text "context " is 8 characters long, and stoul
    // stops at the first character that is not a digit.
    const unsigned long context = std::stoul(out.substr(out.find("context ") + 8));
    std::vector<SClient> channels;
    // The prefix keeps the timeline channels apart from other connections of the same process,
    // such as the one named "MOXTrace".
    for (const SClient& c : peer.clients())
      if (c.pid == pid && c.name.rfind("Thread ", 0) == 0) channels.push_back(c);
    if (t.level == 0) {
      EXPECT_TRUE(channels.empty());
    } else {
      ASSERT_EQ(1u, channels.size());
      EXPECT_EQ(thread, channels[0].name);
      std::vector<std::pair<std::string, uint32_t>> begins;
      // Calls before the channel connected are lost, their ends with them: the channel opens
      // with a begin and every end closes one.
      int depth = 0;
      for (const auto& b : channels[0].blocks) {
        if (b.id == 185) {
          size_t at = 8;
          begins.emplace_back(readText(b.payload, at), readU32(b.payload, 4));
          // Begins must find depth 0 and ends depth 1, so in this program the intervals follow one
          // another and do not nest.
          EXPECT_EQ(0, depth++);
        }
        if (b.id == 186) {
          EXPECT_EQ(1, depth--);
        }
      }
      // Without render-state overrides no context is tracked, and the text then says 0.
      const std::string ctx = t.renderstateOverride ? std::to_string(context) : "0";
      auto has = [&](const std::string& text, uint32_t frame) {
        for (const auto& b : begins)
          if (b.first == text && b.second == frame) return true;
        return false;
      };
      EXPECT_TRUE(has("glDrawArrays, Display 0, Context " + ctx, 0));
      // The "timeline" step runs twice with a swap between, so with overrides a draw is expected
      // in frame 0 and another in frame 1. Without them the frame stays 0 and this repeats the
      // check above.
      EXPECT_TRUE(has("glDrawArrays, Display 0, Context " + ctx, t.renderstateOverride ? 1 : 0));
      bool clear = false, swapWithDisplay = false;
      for (const auto& b : begins) {
        clear = clear || b.first.rfind("glClear,", 0) == 0;
        if (b.first.rfind("eglSwapBuffers, Display ", 0) == 0)
          swapWithDisplay = b.first.rfind("eglSwapBuffers, Display 0,", 0) != 0;
      }
      // Clearing is not among the significant calls, so it shows at level 2 and must be absent at
      // level 1.
      EXPECT_EQ(t.level == 2, clear);
      // The swap is given its display, so with tracking its text must show a number other than 0.
      EXPECT_EQ(t.renderstateOverride, swapWithDisplay);
    }
    if (t.renderstateOverride) {
      // The lines follow two sharing contexts. Destroying the current one leaves the count at 2
      // with one pending; switching away lets it go and leaves 1; destroying the other leaves 0.
      // The api reads 9 wherever no context is left current.
      EXPECT_TRUE(program.said("shadow created displays 1 contexts 2 first 1 share 2 api 1 pending 0")) << out;
      EXPECT_TRUE(program.said("shadow destroyed-current displays 1 contexts 2 first 1 share 2 api 1 pending 1")) << out;
      EXPECT_TRUE(program.said("shadow switched displays 1 contexts 1 first 0 share 1 api 9 pending 0")) << out;
      EXPECT_TRUE(program.said("shadow all-gone displays 1 contexts 0 first 0 share 0 api 9 pending 0")) << out;
    } else {
      // The tracking belongs to the overrides: without them even a created context leaves the
      // tables empty.
      EXPECT_TRUE(program.said("shadow created displays 0 contexts 0 first 0 share 0 api 9 pending 0")) << out;
    }
  }
}

TEST(ProfiledProgram, AContextOfAnEgl12DisplayIsOpenGlEs1) {
  ProfiledProgram program(R"("FunctionTimelineLevel": 0, "SoftwareCounters": false, "RenderstateOverride": true)",
                          {std::string("egl12=") + MOXFAKE_EGL_MESA},
                          std::string(R"(, "Host": {"EglLibraryPath": ")") + MOXFAKE_EGL_MESA + "\"}");
  const moxtest::ChildResult& result = program.wait();
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  EXPECT_TRUE(program.said("egl12-api 0")) << result.out;
}

}  // namespace
