// A program on Mesa recorded under the control of the test viewer: the program runs in a child
// process inside the test's network namespace, the test plays the viewer on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TraceReader.h"
#include "Viewer.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::CViewer;
using moxtest::SViewerMessage;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

// Records a separate program from start to finish while the test sends the viewer's commands. CApp
// writes the configuration and runs the program in a thread; greet, startRecording and
// stopRecording then lead the session by waiting for the program's texts, and TraceReader checks
// the resulting file. The temporary directory is shared with the program and also carries signals
// as plain files, such as "stop" and "fork". A session connects, records, closes the viewer and
// then stops the program, whose output can be read after that.
constexpr uint16_t kPort = 54321;
// Ids compared with TraceRecord::id. Bracket records come in pairs, one at each end of a block, so
// a single snapshot counts as 2.
constexpr uint16_t kThreadSwitch = 1, kBracket = 2, kMakeCurrent = 1018, kSwap = 1022;
constexpr int kWait = 15000;
const char kTraceName[] = "net.moxtrace";

// The program in a thread of the test; stop() lets it finish and collects what it printed.
class CApp {
 public:
  // `network` is pasted unchanged between the braces of the "Network" object, so it has to be a
  // valid list of JSON members. The file must exist before the thread starts the program.
  CApp(TempDir& dir, const std::string& network, const std::string& arg = "") : m_dir(dir) {
    dir.write("moxtraceconfig.json", std::string(R"({"*": {"Network": {)") + network +
                                         R"(}, "Tracing": {"OutputFilename": ")" + kTraceName +
                                         R"(", "UseCompression": false}}})");
    ChildOptions opts;
    // With this working directory, the program's relative file names and the test's `dir` mean the
    // same files.
    opts.cwd = dir.path();
    opts.setEnv["EGL_PLATFORM"] = "surfaceless";
    opts.timeoutSeconds = 150;
    std::vector<std::string> argv{MOX_NET_APP};
    if (!arg.empty()) argv.push_back(arg);
    // argv and opts are copied into the lambda because the constructor returns while the thread
    // still needs them. The thread writes m_result, so it may be read only after the join in
    // stop().
    m_thread = std::thread([this, argv, opts] { m_result = moxtest::runChild(argv, opts); });
  }
  // A test that returns early from a failed ASSERT still ends the program here; destroying a
  // joinable thread would terminate the test process. The TempDir must be declared before the
  // CApp, because stop() writes into it.
  ~CApp() { stop(); }
  const ChildResult& stop() {
    // The first call joins the thread, and later ones, including the destructor's, just return the
    // stored result.
    if (m_thread.joinable()) {
      m_dir.write("stop", "");
      m_thread.join();
    }
    return m_result;
  }

 private:
  TempDir& m_dir;
  std::thread m_thread;
  ChildResult m_result;
};

std::string describe(const CViewer& v, const ChildResult& r) {
  return v.describe() + "--- program:\n" + r.out + r.err;
}

// The texts after message `from`, in order, without the idle program's frame reports.
std::vector<std::string> textsFrom(const CViewer& v, size_t from) {
  // The frame reports depend on timing. Dropping them lets the tests compare the remaining texts
  // as an exact list. rfind with position 0 matches at the start of the text only.
  std::vector<std::string> out;
  for (size_t i = from; i < v.messages().size(); ++i)
    if (v.messages()[i].command == '3' && v.messages()[i].payload.rfind("Playing... frame ", 0) != 0)
      out.push_back(v.messages()[i].payload);
  return out;
}

// `to` is exclusive. The payloads are joined, so a stop and a fetch acknowledged one after the
// other give "AF".
std::string acksFrom(const CViewer& v, size_t from, size_t to = SIZE_MAX) {
  std::string out;
  for (size_t i = from; i < v.messages().size() && i < to; ++i)
    if (v.messages()[i].command == '!') out += v.messages()[i].payload;
  return out;
}

// Connects and waits for the connection message and the greeting.
void greet(CViewer& v, bool wait) {
  // A failed ASSERT leaves just this helper, not the test, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE. The same holds for startRecording and stopRecording.
  ASSERT_TRUE(v.connect(kPort, kWait));
  const int c = v.waitForCommand(' ', kWait);
  ASSERT_GE(c, 0) << v.describe();
  EXPECT_EQ(v.messages()[c].payload, std::string(1, '\x01'));
  const int t = v.waitForText("Connected", kWait);
  ASSERT_GE(t, 0) << v.describe();
  // The whole text is compared, so `wait` must agree with the "Wait" value in the configuration
  // the program was given.
  EXPECT_EQ(v.messages()[t].payload, std::string("Connected\n  * SaveTraceToDisk: ") + kTraceName +
                                         " - Enabled \n  * Save Original Framebuffer - Disabled\n"
                                         "  * Waiting for client connection before any EGL/GL call - " +
                                         (wait ? "Enabled" : "Disabled") + "\n");
}

// Starts a recording and waits until calls are saved.
void startRecording(CViewer& v) {
  // Taken before the command goes out, so texts of an earlier recording on the same connection
  // cannot satisfy the waits below.
  const size_t from = v.messages().size();
  ASSERT_TRUE(v.command('@'));
  ASSERT_GE(v.waitFor([](const SViewerMessage& m) { return m.command == '!' && m.payload == "@"; }, kWait, from), 0)
      << v.describe();
  ASSERT_GE(v.waitForText("Saving Render State... Done\n", kWait, from), 0) << v.describe();
  // The acknowledgement and the saved state do not yet prove that a frame was recorded; this
  // report does, and tests that count swaps rely on it.
  ASSERT_GE(v.waitForText("Recording... frame", kWait, from), 0) << v.describe();
}

void stopRecording(CViewer& v) {
  const size_t from = v.messages().size();
  ASSERT_TRUE(v.command('A'));
  // Tests open the trace file right after this returns, so this text is their sign that the
  // recording has ended.
  ASSERT_GE(v.waitForText("Closing Trace - Footer\n", kWait, from), 0) << v.describe();
}

size_t count(const std::vector<TraceRecord>& records, uint16_t id) {
  size_t n = 0;
  for (const TraceRecord& r : records) n += r.id == id;
  return n;
}

TEST(RemoteRecording, ViewerStartsStopsPausesAndFetches) {
  TempDir dir;
  CApp app(dir, R"("Enabled": true, "Wait": true, "BufferSize": 256)");
  CViewer v;
  ASSERT_NO_FATAL_FAILURE(greet(v, true));
  ASSERT_NO_FATAL_FAILURE(startRecording(v));
  const std::vector<std::string> started = textsFrom(v, 0);
  EXPECT_NE(std::find(started.begin(), started.end(), "Overwriting old trace file\n"), started.end());
  EXPECT_NE(std::find(started.begin(), started.end(), "Start Recording\n"), started.end());

  // A fetch while recording is refused and ends the recording.
  size_t from = v.messages().size();
  // While recording, a fetch acts as a stop followed by a refused fetch, hence the "AF" and the
  // footer. The waits of 0 below check what has arrived by the time the footer text is there.
  ASSERT_TRUE(v.command('F'));
  ASSERT_GE(v.waitForText("Closing Trace - Footer\n", kWait, from), 0) << v.describe();
  EXPECT_GE(v.waitForText("Please stop the recording before requesting for the TraceFile\n", 0, from), 0);
  EXPECT_EQ(acksFrom(v, from), "AF");
  EXPECT_LT(v.waitForCommand('G', 0, from), 0) << "no file while recording";

  // The second fetch sends it.
  from = v.messages().size();
  // v.data() collects the uploaded bytes of the whole connection, so the part belonging to this
  // fetch starts at the present size.
  const size_t dataBefore = v.data().size();
  ASSERT_TRUE(v.command('F'));
  // 'G' comes once the file has been sent, so the data is complete when it is compared with the
  // file on disk.
  const int sent = v.waitForCommand('G', 30000, from);
  ASSERT_GE(sent, 0) << v.describe();
  ASSERT_GE(v.waitForText("Finished sending trace file. Size ", kWait, from), 0);
  const std::string file = dir.read(kTraceName);
  const std::string uploaded = v.data().substr(dataBefore);
  EXPECT_EQ(uploaded, file);
  EXPECT_GE(v.waitForText("Starting to send trace file '" + std::string(kTraceName) + "', Size " +
                              std::to_string(file.size()) + " bytes\n",
                          0, from),
            0);
  TraceReader first;
  ASSERT_TRUE(first.parse(std::vector<uint8_t>(uploaded.begin(), uploaded.end()))) << first.error();
  EXPECT_EQ(first.header().network, 1);
  EXPECT_TRUE(first.hasFooter());
  ASSERT_FALSE(first.records().empty());
  // A thread switch record may come first; in that case the bracket has to be the second record.
  EXPECT_EQ(first.records()[0].id == kThreadSwitch ? first.records()[1].id : first.records()[0].id, kBracket)
      << "the snapshot opens the trace";
  EXPECT_EQ(count(first.records(), kBracket), 2u);
  EXPECT_GE(count(first.records(), kSwap), 1u);

  // Pause; a start while paused records from the first call after the resume.
  from = v.messages().size();
  ASSERT_TRUE(v.command('C'));
  const int paused =
      v.waitFor([](const SViewerMessage& m) { return m.command == '2' && m.payload[0] == 'S'; }, kWait, from);
  // The index of the first status that begins with 'S' marks when the pause took effect. The next
  // wait and the frame check both start there, since a frame made before it would be legitimate.
  ASSERT_GE(paused, 0) << v.describe();
  ASSERT_TRUE(v.command('@'));
  // The second byte tells that a recording is on. The start is thus accepted while the program
  // stands still, although no frame can be reported before the resume.
  ASSERT_GE(v.waitFor([](const SViewerMessage& m) { return m.command == '2' && m.payload == std::string("S\x01", 2); },
                      kWait, paused),
            0)
      << "paused and recording: " << v.describe();
  const size_t resumeAt = v.messages().size();
  ASSERT_TRUE(v.command('B'));
  ASSERT_GE(v.waitForText("Recording... frame", kWait, resumeAt), 0) << v.describe();
  // While paused the program made no frames: no frame report between the pause and the resume.
  for (size_t i = paused; i < resumeAt; ++i)
    EXPECT_EQ(v.messages()[i].payload.find("frame"), std::string::npos) << v.messages()[i].payload;
  ASSERT_NO_FATAL_FAILURE(stopRecording(v));

  TraceReader second;
  // The second recording overwrote the file, so the counts below cover that recording alone. Two
  // brackets again mean that the snapshot was taken anew and not left out as already saved.
  ASSERT_TRUE(second.load(dir.file(kTraceName))) << second.error();
  EXPECT_TRUE(second.hasFooter());
  EXPECT_EQ(count(second.records(), kBracket), 2u) << "a new header and a full snapshot";
  EXPECT_GE(count(second.records(), kSwap), 1u);
  EXPECT_EQ(v.error(), "");

  v.close();
  const ChildResult& r = app.stop();
  EXPECT_TRUE(r.exited && r.exitCode == 0) << describe(v, r);
  EXPECT_NE(r.out.find("Waiting for Client..."), std::string::npos);
  EXPECT_NE(r.out.find("done"), std::string::npos);
}

TEST(RemoteRecording, ATakenPortLeavesTheProgramUntraced) {
  // The program shares the test's network namespace, so this socket makes its start on the same
  // port fail. It stays open until app.stop() has returned.
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  TempDir dir;
  // Written before the program starts, so that it finds the signal to finish without a viewer ever
  // connecting.
  dir.write("stop", "");
  // With Network.Wait a program that believed it listens would wait for ever.
  CApp app(dir, R"("Enabled": true, "Wait": true)");
  const ChildResult& r = app.stop();
  close(taken);
  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Error Initializing Server, Abort."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("InitServer has failed. Network option isn't available. Recording is disabled."),
            std::string::npos);
  EXPECT_NE(r.out.find("done"), std::string::npos);
  // Without its server the program records nothing and does not even create the file.
  EXPECT_FALSE(dir.exists(kTraceName));
}

TEST(RemoteRecording, AForkedChildLeavesTheViewerAlone) {
  TempDir dir;
  CApp app(dir, R"("Enabled": true, "Wait": true)");
  CViewer v;
  ASSERT_NO_FATAL_FAILURE(greet(v, true));
  ASSERT_NO_FATAL_FAILURE(startRecording(v));
  const size_t from = v.messages().size();
  // The file "fork" asks the program to fork and "forked" is its answer. The loop pumps while it
  // waits, so the program's messages keep being read, and gives up after 300 rounds.
  dir.write("fork", "");
  for (int i = 0; i < 300 && !dir.exists("forked"); ++i) v.pump(50);
  ASSERT_TRUE(dir.exists("forked"));
  // One more pump takes in a text the child may have sent late, before the messages are checked.
  v.pump(300);
  EXPECT_FALSE(v.peerClosed());
  for (const std::string& text : textsFrom(v, from))
    EXPECT_EQ(text.rfind("Recording... frame ", 0), 0u) << "foreign text: " << text;
  ASSERT_NO_FATAL_FAILURE(stopRecording(v));
  TraceReader trace;
  EXPECT_TRUE(trace.load(dir.file(kTraceName))) << trace.error();
  EXPECT_TRUE(trace.hasFooter());
  v.close();
  const ChildResult& r = app.stop();
  EXPECT_TRUE(r.exited && r.exitCode == 0) << describe(v, r);
  // The captured output holds what the forked child printed as well, and its failed start is
  // visible there alone.
  EXPECT_NE(r.out.find("Error Initializing Server, Abort."), std::string::npos) << "the child's own start";
  EXPECT_NE(r.out.find("InitServer has failed."), std::string::npos);
}

TEST(RemoteRecording, UploadsOfEdgeSizesAndAViewerThatLeaves) {
  TempDir dir;
  CApp app(dir, R"("Enabled": true, "Wait": true, "BufferSize": 256)");
  CViewer v;
  ASSERT_NO_FATAL_FAILURE(greet(v, true));
  const std::string name(kTraceName);

  // Start and stop in one poll: the reopened file gets only the footer.
  size_t from = v.messages().size();
  // Both commands, 08 44 40 and 08 44 41, travel in one send so that one poll reads them together.
  // The recording is then over before a call could be saved.
  ASSERT_TRUE(v.send(std::string("\x08\x44\x40\x08\x44\x41", 6)));
  ASSERT_GE(v.waitForText("Closing Trace - Footer\n", kWait, from), 0) << v.describe();
  const std::string footerOnly = dir.read(kTraceName);
  EXPECT_EQ(footerOnly.size(), 10u);

  // Between recordings the test may replace the file on disk, because a fetch sends what the file
  // holds at that moment. This and the next uploads use made-up contents.
  dir.write(kTraceName, "");
  from = v.messages().size();
  ASSERT_TRUE(v.command('F'));
  ASSERT_GE(v.waitForText("is 0 bytes", kWait, from), 0) << v.describe();
  // An exact list: the refusal is the one text sent, with no start or finish message around it.
  // The two checks below make sure that neither data nor the closing 'G' followed.
  EXPECT_EQ(textsFrom(v, from), std::vector<std::string>{"Trace file '" + name + "' is 0 bytes. Aborting Upload\n"});
  EXPECT_LT(v.waitForCommand('1', 0, from), 0);
  EXPECT_LT(v.waitForCommand('G', 0, from), 0);

  std::string content(8192, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + 5);
  dir.write(kTraceName, content);
  from = v.messages().size();
  const size_t dataBefore = v.data().size();
  ASSERT_TRUE(v.command('F'));
  ASSERT_GE(v.waitForText("Finished sending", kWait, from), 0) << v.describe();
  // 8192 bytes give exactly one progress text, at the halfway point, and none for 100%.
  EXPECT_EQ(textsFrom(v, from), (std::vector<std::string>{"Starting to send trace file '" + name + "', Size 8192 bytes\n",
                                                          "Transferring... 50%\n",
                                                          "Finished sending trace file. Size 8192 bytes\n"}));
  EXPECT_EQ(v.data().substr(dataBefore), content);
  EXPECT_GE(v.waitForCommand('G', 0, from), 0);

  // Above 4 GiB (sparse): the right size, then the viewer leaves in the middle of the upload.
  const uint64_t big = (uint64_t(1) << 32) + 10;
  // truncate lengthens the file with a hole, so it takes almost no disk space, yet it reads as
  // more than 4 GiB.
  ASSERT_EQ(truncate(dir.file(kTraceName).c_str(), static_cast<off_t>(big)), 0);
  from = v.messages().size();
  ASSERT_TRUE(v.command('F'));
  ASSERT_GE(v.waitForText("Starting to send trace file '" + name + "', Size " + std::to_string(big) + " bytes\n",
                          kWait, from),
            0)
      << v.describe();
  // The start text precedes the data, so closing now breaks the upload off long before its end.
  v.close();

  // The program runs on and takes a new viewer, whose start overwrites the file.
  CViewer next;
  ASSERT_NO_FATAL_FAILURE(greet(next, true));
  // Index 0 is the first message of the new connection. Data left queued from the broken upload
  // would show up here.
  EXPECT_EQ(next.messages()[0].command, ' ') << "the greeting first, nothing of the old transfer: " << next.describe();
  ASSERT_NO_FATAL_FAILURE(startRecording(next));
  ASSERT_NO_FATAL_FAILURE(stopRecording(next));
  TraceReader trace;
  EXPECT_TRUE(trace.load(dir.file(kTraceName))) << trace.error();
  EXPECT_TRUE(trace.hasFooter());
  next.close();
  const ChildResult& r = app.stop();
  EXPECT_TRUE(r.exited && r.exitCode == 0) << describe(next, r);
  EXPECT_NE(r.out.find("An error occurred while sending our data. Ceasing to send data."), std::string::npos);
}

// Two drawing threads: one header and one snapshot per start, and the other thread's EGL state
// once in each recording; a viewer that leaves while recording leaves a trace without footer.
TEST(RemoteRecording, TwoThreadsTwoRecordings) {
  TempDir dir;
  CApp app(dir, R"("Enabled": true, "Wait": true)", "threads=2");
  CViewer v;
  ASSERT_NO_FATAL_FAILURE(greet(v, true));
  // A recording that starts before the second thread is current records its binding as a call of
  // its own, not in a state bracket.
  for (int i = 0; i < 300 && !dir.exists("drawing"); ++i) v.pump(50);
  ASSERT_TRUE(dir.exists("drawing")) << v.describe();
  // The second round shows that the other thread's state is saved again for a new recording and
  // not just once for the life of the program.
  for (int recording = 0; recording < 2; ++recording) {
    SCOPED_TRACE(recording);
    ASSERT_NO_FATAL_FAILURE(startRecording(v));
    // Enough frames for both threads to have made saved calls.
    int at = static_cast<int>(v.messages().size());
    // Each wait starts behind the last hit, so the loop passes 60 separate frame reports. A
    // timeout makes `at` negative, which ends the loop and fails the assertion after it.
    for (int frames = 0; frames < 60 && at >= 0; ++frames) at = v.waitForText("Recording... frame", kWait, at + 1);
    ASSERT_GE(at, 0) << v.describe();
    ASSERT_NO_FATAL_FAILURE(stopRecording(v));
    TraceReader trace;
    ASSERT_TRUE(trace.load(dir.file(kTraceName))) << trace.error();
    EXPECT_TRUE(trace.hasFooter());
    // The full snapshot's brackets and the other thread's state brackets.
    std::vector<size_t> brackets;
    for (size_t i = 0; i < trace.records().size(); ++i)
      if (trace.records()[i].id == kBracket) brackets.push_back(i);
    ASSERT_EQ(brackets.size(), 4u);
    size_t makeCurrent = 0;
    // Brackets 0 and 1 enclose the full snapshot, 2 and 3 the state of the other thread. That
    // second block must bind the thread's context exactly once, or its later calls would be
    // replayed without the right one.
    for (size_t i = brackets[2]; i < brackets[3]; ++i) makeCurrent += trace.records()[i].id == kMakeCurrent;
    EXPECT_EQ(makeCurrent, 1u) << "the second thread's binding";
  }
  ASSERT_NO_FATAL_FAILURE(startRecording(v));
  v.close();
  // The server looks at its connection at most about once a second, so 1.5 seconds let the program
  // notice that the viewer has gone before it is told to stop.
  usleep(1500000);
  const ChildResult& r = app.stop();
  EXPECT_TRUE(r.exited && r.exitCode == 0) << describe(v, r);
  TraceReader dropped;
  // The result of load is not checked, since this trace is expected to be cut short. What counts
  // is that the header can be read and the footer is absent.
  dropped.load(dir.file(kTraceName));
  EXPECT_FALSE(dropped.hasFooter());
  EXPECT_EQ(dropped.header().network, 1);
}

}  // namespace
