// The OpenGL ES 2 and 3 demos run as child processes on Mesa under the test compositor: the
// frames they commit (read back from the compositor's frame files and checked against the
// vertex data and matrices computed here), the requests they make, their answers to input,
// their failures, a compositor without wl_shell, and a recorded run through the wrapper
// libraries.
#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TraceReader.h"
#include "WwsRun.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using wws::countLines;
using wws::lines;
using wws::Compositor;
using wws::EShaders;
using wws::SCommit;
using wws::SCompositorSetup;
using wws::SDemoRun;
using wws::SFrame;

namespace {

// One demo program and what its output is measured against. clear is the background as red, green
// and blue bytes, name is what the usage text prints in place of %s, and vertexShader is the path
// the program reports when its shader files are absent.
struct SBuild {
  const char* name;
  const char* program;
  uint8_t clear[3];
  const char* vertexShader;
};

// Tests of behaviour that could differ between the builds loop over this table; the others run the
// first entry through kES2, so the order of the entries matters.
const SBuild kBuilds[] = {
    {"wgles2demo", MOX_WGLES2DEMO, {128, 0, 0}, "/usr/share/mox/shaders/glsltest1_vertshader.txt"},
    {"wgles3demo", MOX_WGLES3DEMO, {0, 0, 128}, "/usr/share/mox/shaders/gles3test1_vertshader.txt"},
};
const SBuild& kES2 = kBuilds[0];

// A printf format: the test fills %s with the build's name before it compares the text with
// stderr.
const char kUsage[] =
    "Usage: %s [OPTIONS]\n\n  -f <framecount> Number of frames to run\n  -s              Run fullscreen\n"
    "  -w <width>      Window width\n  -h <height>     Window height\n  -t              Create a transparent surface\n"
    "  -i <interval>   Swap interval\n\n";

// The first line starting with prefix, "" when none.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  // compare() clamps the range to the line's length, so a line shorter than the prefix simply does
  // not match.
  for (const std::string& l : lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  return "";
}

// ---- Where the triangles land --------------------------------------------------------------------
//
// The demo draws triangle t (left 0, right 1) of frame k with projection x translation x
// rotation about y: perspective 60 degrees, aspect 1, near 0.1, far 100; translation -0.5 or
// 0.5 along x and -2 along z; 5k or -5k degrees. The viewport is the whole frame.

struct SPoint {
  int x, y;
};

// Projects the three corners and averages the pixel positions. That mean lies inside the projected
// triangle, so it is a good place to sample. In a 250x250 frame 0 the left triangle's corners have
// x = -1, -0.5 and 0 and w = 2, giving ndcX = -0.866, -0.433 and 0; the mean of -0.433 lands at x
// = 70, and the same steps give y = 143.
SPoint triangleCentre(int triangle, int frame, int width, int height) {
  const double corners[3][2] = {{-0.5, -0.5}, {0, 0.5}, {0.5, -0.5}};
  const double angle = (triangle == 0 ? 5.0 : -5.0) * frame * M_PI / 180;
  const double shift = triangle == 0 ? -0.5 : 0.5;
  // The cotangent of half the 60 degree angle, about 1.732. With aspect 1 it scales both axes
  // alike.
  const double f = 1 / tan(30 * M_PI / 180);
  double sx = 0, sy = 0;
  for (const auto& v : corners) {
    // Rotation about y of (x, y, 0), then the translation.
    const double x = v[0] * cos(angle) + shift, y = v[1], z = -v[0] * sin(angle) - 2;
    // v[0] * sin(angle) stays within 0.5, so w lies between 1.5 and 2.5 and the divisions below
    // cannot meet zero.
    const double w = -z;  // the projection's last row
    const double ndcX = f * x / w, ndcY = f * y / w;
    // Maps -1..1 in normalised coordinates to 0..width; the division by 3 at the end turns the sum
    // into the mean.
    sx += (ndcX + 1) / 2 * width;
    sy += (1 - (ndcY + 1) / 2) * height;  // frame rows run top to bottom
  }
  return {static_cast<int>(sx / 3), static_cast<int>(sy / 3)};
}

// Allows one level of rounding per channel and ignores alpha, so it serves both XRGB and ARGB
// frames.
bool isColour(const uint8_t* pixel, const uint8_t* rgb) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(pixel[i]) - int(rgb[i])) > 1) return false;
  return true;
}

std::string pixelText(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

// Compares neighbouring channels, each within one level. Neither build's clear colour passes:
// 128,0,0 fails on the first pair and 0,0,128 on the second.
bool isGrey(const uint8_t* p) { return std::abs(int(p[0]) - int(p[1])) <= 1 && std::abs(int(p[1]) - int(p[2])) <= 1; }

// Corners in the clear colour, both triangles' centres not; the left triangle is the grey one
// (vertices 0 to 2 with program 0), the right one coloured.
void expectScene(const SFrame& f, int frame, const SBuild& build) {
  // ASSERT returns from this function alone and the calling test goes on. It has to come first,
  // because a width of 0 would make the corners below negative.
  ASSERT_GT(f.width, 0) << "frame " << frame << " was not saved";
  // The triangles keep clear of the frame's edges: in frame 0 their corners reach 0.866 across and
  // 0.433 up or down, where 1 is the edge.
  const SPoint corners[] = {{0, 0}, {f.width - 1, 0}, {0, f.height - 1}, {f.width - 1, f.height - 1}};
  for (const SPoint& p : corners)
    EXPECT_TRUE(isColour(f.at(p.x, p.y), build.clear))
        << "frame " << frame << " corner " << p.x << "," << p.y << ": " << pixelText(f.at(p.x, p.y));
  for (int t = 0; t < 2; ++t) {
    // The sample point is computed for this frame's angle and size, so the same check serves
    // turned triangles and resized windows.
    const SPoint c = triangleCentre(t, frame, f.width, f.height);
    // f.at() is called with this point next, so it must lie inside the frame.
    ASSERT_TRUE(c.x >= 0 && c.x < f.width && c.y >= 0 && c.y < f.height);
    EXPECT_FALSE(isColour(f.at(c.x, c.y), build.clear))
        << "frame " << frame << " triangle " << t << " at " << c.x << "," << c.y << " has the clear colour";
    // One comparison covers both triangles: the left one must be grey and the right one must not.
    EXPECT_EQ(t == 0, isGrey(f.at(c.x, c.y))) << "frame " << frame << " triangle " << t << ": " << pixelText(f.at(c.x, c.y));
  }
}

// A child that was killed or ran into the timeout fails here whatever its exit code says.
bool endedWith(const ChildResult& r, int code) { return r.exited && r.exitCode == code && !r.timedOut; }

// Starts the test compositor and runs a demo under it; the compositor is stopped afterwards so
// that its log is complete.
struct SSession {
  // Both members stay readable after the run, so tests query the log, the commits and the saved
  // frames of the stopped compositor.
  Compositor compositor;
  SDemoRun run;
};

// It returns void because the ASSERT macros need that. A failed ASSERT in here marks the test as
// failed but does not end it, which is why callers check the child's exit themselves straight
// afterwards.
void runSession(SSession& s, const SBuild& build, const std::vector<std::string>& args, const SCompositorSetup& setup,
                EShaders shaders = EShaders::installed, ChildOptions opts = {}) {
  ASSERT_TRUE(s.compositor.startTest(setup)) << s.compositor.error();
  s.run = wws::runDemo(build.program, args, s.compositor, shaders, opts);
  s.compositor.stop();
  // Checked after stop(), so the compositor is shut down even when the namespace could not be
  // made.
  ASSERT_EQ("", s.run.namespaceError) << "the demo's mount namespace could not be made (the test needs root or "
                                         "CAP_SYS_ADMIN)";
}

// ---- Drawing ---------------------------------------------------------------------------------------

TEST(WwsDemo, BothBuildsCommitThreeFramesOfTurningTriangles) {
  for (const SBuild& build : kBuilds) {
    SCOPED_TRACE(build.name);
    SSession s;
    runSession(s, build, {"-f", "3"}, {});
    ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child) << s.compositor.log();
    EXPECT_EQ(3, countLines(s.run.child.out, "Compiling program '/usr/share/mox/shaders/")) << s.run.child.out;

    const std::string log = s.compositor.log();
    EXPECT_NE("", lineStarting(log, "shell_surface.set_title \"Moxcore Wayland Test\"")) << log;
    EXPECT_NE("", lineStarting(log, "shell_surface.set_toplevel")) << log;
    const std::vector<SCommit> commits = s.compositor.commits();
    // The frames are numbered from 0 in step with the commits, so the count must be right before
    // frames 0 to 2 are read below.
    ASSERT_EQ(3u, commits.size()) << log;
    for (const SCommit& c : commits) {
      EXPECT_EQ(250, c.width);
      EXPECT_EQ(250, c.height);
      EXPECT_EQ("XRGB8888", c.format) << "an opaque window asks for no alpha";
      EXPECT_EQ("+0,0,250,250", c.opaque) << "frame " << c.frame;
    }
    // Frame k is checked against a rotation of 5k degrees, here 0, 5 and 10.
    for (int k = 0; k < 3; ++k) expectScene(s.compositor.frame(k), k, build);
    // Frames 1 and 2 differ by 5 degrees of rotation and nothing else, so identical bytes would
    // mean the angle did not advance.
    EXPECT_NE(s.compositor.frame(1).rgba, s.compositor.frame(2).rgba) << "the triangles did not turn";
  }
}

TEST(WwsDemo, TransparentSurfaceCarriesAlphaAndNoOpaqueRegion) {
  SSession s;
  runSession(s, kES2, {"-f", "3", "-t"}, {});
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::string log = s.compositor.log();
  const std::vector<SCommit> commits = s.compositor.commits();
  ASSERT_EQ(3u, commits.size()) << log;
  for (const SCommit& c : commits) {
    EXPECT_EQ("ARGB8888", c.format);
    EXPECT_EQ("none", c.opaque) << "frame " << c.frame;
  }
  // Counts the opaque region requests that end in " none"; 26 is the length of the prefix. The
  // size test comes before substr so that the subtraction cannot wrap. With three requests in all
  // and three of them unset, no frame declared an opaque area.
  int unset = 0;
  for (const std::string& l : lines(log))
    unset += l.compare(0, 26, "surface.set_opaque_region ") == 0 && l.size() > 5 && l.substr(l.size() - 5) == " none";
  EXPECT_EQ(3, countLines(log, "surface.set_opaque_region ")) << log;
  EXPECT_EQ(3, unset) << log;
  const SFrame f = s.compositor.frame(0);
  ASSERT_GT(f.width, 0);
  // The surface has an alpha channel, but the background is still cleared with full alpha, so the
  // corner pixel is not see-through.
  EXPECT_EQ(255, f.at(0, 0)[3]) << "the clear colour is opaque";
}

TEST(WwsDemo, SizeAndSwapIntervalOptionsShapeTheWindow) {
  SSession s;
  runSession(s, kES2, {"-f", "2", "-w", "320", "-h", "200", "-i", "0"}, {});
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::vector<SCommit> commits = s.compositor.commits();
  ASSERT_EQ(2u, commits.size()) << s.compositor.log();
  for (const SCommit& c : commits) {
    EXPECT_EQ(320, c.width);
    EXPECT_EQ(200, c.height);
    EXPECT_EQ("+0,0,320,200", c.opaque);
  }
  // The sample points scale with the frame: in 320x200 the triangles are stretched sideways,
  // because the projection keeps aspect 1.
  expectScene(s.compositor.frame(1), 1, kES2);
}

// ---- Input -----------------------------------------------------------------------------------------

TEST(WwsInput, EscapeOrAnInterruptEndsAnEndlessRunAfterTheCurrentFrame) {
  struct SCase {
    const char* what;
    const char* script;
  };
  // In the last case keys 30 and 2 must be ignored: the script then waits for frame 4, which
  // arrives only if the demo kept drawing, and ends the run with key 1.
  const SCase cases[] = {{"Escape", "wait frame 2\nkey 1\n"},
                         {"SIGINT", "wait frame 2\nsigint\n"},
                         {"Escape after other keys", "wait frame 2\nkey 30\nkey 2\nwait frame 4\nkey 1\n"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SSession s;
    ChildOptions opts;
    // With -f 0 nothing but the input ends the run. If the demo ignored it, the timeout would set
    // timedOut and endedWith() would fail.
    opts.timeoutSeconds = 60;
    // The setup's fields are the script, the size offered for fullscreen and the compositor's
    // switches.
    runSession(s, kES2, {"-f", "0"}, {c.script, "", {}}, EShaders::installed, opts);
    ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child) << s.compositor.log();
    // A lower bound, as the demo may commit further frames before the input reaches it.
    EXPECT_GE(s.compositor.commits().size(), 2u);
    // Rules out a signal that was never delivered, which the compositor notes in its log.
    EXPECT_EQ(0, countLines(s.compositor.log(), "send SIGINT failed"));
  }
}

TEST(WwsInput, F11TogglesFullscreenAndConfiguresSizeTheFrames) {
  SSession s;
  // Key 87 is pressed twice: the first press enters fullscreen, where the compositor offers
  // 640x480, and the second leaves it.
  runSession(s, kES2, {"-f", "20"}, {"wait frame 2\nkey 87\nwait frame 10\nkey 87\n", "640x480", {}});
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::string log = s.compositor.log();
  EXPECT_EQ(1, countLines(log, "shell_surface.set_fullscreen method=0 framerate=0 output=none")) << log;
  // The start-up one and the one that leaves fullscreen.
  EXPECT_EQ(2, countLines(log, "shell_surface.set_toplevel")) << log;
  const std::vector<SCommit> commits = s.compositor.commits();
  ASSERT_EQ(20u, commits.size()) << log;
  EXPECT_EQ(250, commits[0].width);
  // The second press waits for frame 10, so the tenth commit, index 9, still has the fullscreen
  // size. Frames close to either switch are not checked for size, since the configure event may
  // arrive a frame earlier or later.
  EXPECT_EQ(640, commits[9].width) << log;
  EXPECT_EQ(480, commits[9].height) << log;
  EXPECT_EQ("+0,0,640,480", commits[9].opaque);
  // Leaving fullscreen brings back the size the window had before.
  EXPECT_EQ(250, commits[19].width) << log;
  EXPECT_EQ(250, commits[19].height) << log;
  EXPECT_EQ("+0,0,250,250", commits[19].opaque);
  // The projection stays square: the triangles stretch with the frame.
  expectScene(s.compositor.frame(9), 9, kES2);
  // At frame 19 the angle is 95 degrees, so the triangles are seen almost edge on and from behind.
  // Perspective still leaves the left one about 19 pixels wide in a 250 pixel frame, enough for
  // the centre sample to hit it.
  expectScene(s.compositor.frame(19), 19, kES2);
}

TEST(WwsInput, ConfiguresOfZeroSizeChangeNothingOthersResizeTheWindow) {
  SSession s;
  // The two bad configures have one zero each, width first and then height, so each dimension is
  // tested alone.
  runSession(s, kES2, {"-f", "10"}, {"wait frame 1\nconfigure 0 480\nconfigure 320 0\nwait frame 5\nconfigure 300 200\n", "", {}});
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::vector<SCommit> commits = s.compositor.commits();
  ASSERT_EQ(10u, commits.size()) << s.compositor.log();
  // These frames come before the 300x200 configure is sent, so any other size here would stem from
  // one of the zero configures.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(250, commits[k].width) << "frame " << k;
    EXPECT_EQ(250, commits[k].height) << "frame " << k;
  }
  expectScene(s.compositor.frame(4), 4, kES2);  // drawn after the zero configures
  // The last frame is used because the resize may take effect some frames after the event is sent.
  EXPECT_EQ(300, commits[9].width);
  EXPECT_EQ(200, commits[9].height);
  EXPECT_EQ("+0,0,300,200", commits[9].opaque);
  expectScene(s.compositor.frame(9), 9, kES2);
}

// The left_ptr cursor of the default theme at size 32, asked of the cursor library directly.
struct SCursor {
  bool found = false;
  int hotspotX = 0, hotspotY = 0, width = 0, height = 0;
};

// data points to the caller's wl_shm pointer, which is filled in when that global is announced;
// all other globals are skipped. Version 1 is enough for loading a cursor theme.
void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::string(interface) == "wl_shm")
    *static_cast<wl_shm**>(data) = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
// The listener needs a function for this event too, even though the short connection below has no
// use for it.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

// Connects to the compositor as a second client of its own, so it must be called between
// startTest() and stop(). If the connection, wl_shm, the theme or the cursor is missing, found
// stays false.
SCursor themeCursor(const Compositor& compositor) {
  SCursor cursor;
  // wl_display_connect looks up a relative socket name in this directory. The variable stays set
  // in the test process afterwards.
  setenv("XDG_RUNTIME_DIR", compositor.runtimeDir().c_str(), 1);
  wl_display* display = wl_display_connect(compositor.socket().c_str());
  if (!display) return cursor;
  wl_shm* shm = nullptr;
  wl_registry* registry = wl_display_get_registry(display);
  // The library keeps a pointer to the listener and does not copy it, so this local must outlive
  // the registry, which is destroyed before the function returns.
  const wl_registry_listener listener = {onGlobal, onGlobalRemove};
  wl_registry_add_listener(registry, &listener, &shm);
  // The globals are announced during this round trip; before it shm is still null.
  wl_display_roundtrip(display);
  if (shm) {
    if (wl_cursor_theme* theme = wl_cursor_theme_load(nullptr, 32, shm)) {
      wl_cursor* c = wl_cursor_theme_get_cursor(theme, "left_ptr");
      // The cursor and its images belong to the theme, so the numbers are copied out before the
      // theme is destroyed. The first image stands for the whole cursor.
      if (c && c->image_count > 0) {
        cursor = {true, int(c->images[0]->hotspot_x), int(c->images[0]->hotspot_y), int(c->images[0]->width),
                  int(c->images[0]->height)};
      }
      wl_cursor_theme_destroy(theme);
    }
    wl_shm_destroy(shm);
  }
  // Proxies go before the connection they belong to, so the display is closed last.
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return cursor;
}

TEST(WwsInput, PointerSetsTheThemeCursorButtonMovesAndPingsArePonged) {
  SSession s;
  // The steps of runSession() are spelled out here because the cursor has to be looked up while
  // the compositor is running and before the demo starts.
  ASSERT_TRUE(s.compositor.startTest({"wait frame 1\nenter\nbutton 272\nbutton 273\nping 4242\nwait frame 4\n", "", {}}))
      << s.compositor.error();
  const SCursor cursor = themeCursor(s.compositor);
  ASSERT_TRUE(cursor.found) << "the cursor library found no left_ptr";
  s.run = wws::runDemo(kES2.program, {"-f", "6"}, s.compositor);
  s.compositor.stop();
  ASSERT_EQ("", s.run.namespaceError);
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::string log = s.compositor.log();

  // The hotspot starts at -1, a value no cursor image has, while 0 would be a plausible result.
  unsigned enterSerial = 0, buttonSerial = 0, setSerial = 0, surface = 0, moveSerial = 0;
  int hotspotX = -1, hotspotY = -1;
  // sscanf returns the number of values it converted, so a log line that is missing or worded
  // differently stops the test here.
  ASSERT_EQ(1, sscanf(lineStarting(log, "send pointer.enter").c_str(), "send pointer.enter serial=%u", &enterSerial));
  // The 272 in the format ties the serial to the left button's press; button 273 has its own line.
  ASSERT_EQ(1, sscanf(lineStarting(log, "send pointer.button 272").c_str(), "send pointer.button 272 serial=%u",
                      &buttonSerial));
  ASSERT_EQ(4, sscanf(lineStarting(log, "pointer.set_cursor").c_str(), "pointer.set_cursor serial=%u surface=%u hotspot=%d,%d",
                      &setSerial, &surface, &hotspotX, &hotspotY))
      << log;
  // A compositor accepts a cursor only with the serial of the enter event that gave the client the
  // pointer.
  EXPECT_EQ(enterSerial, setSerial);
  EXPECT_EQ(cursor.hotspotX, hotspotX);
  EXPECT_EQ(cursor.hotspotY, hotspotY);
  const SFrame image = s.compositor.cursorFrame(0);
  EXPECT_EQ(cursor.width, image.width) << "the cursor surface shows the cursor image";
  EXPECT_EQ(cursor.height, image.height);

  EXPECT_EQ(1, countLines(log, "shell_surface.move ")) << "button 273 moves nothing\n" << log;
  // %*u reads the seat's number without storing or counting it, hence one conversion and not two.
  ASSERT_EQ(1, sscanf(lineStarting(log, "shell_surface.move ").c_str(), "shell_surface.move seat=%*u serial=%u",
                      &moveSerial));
  // The move request must name the press that started it, so the serial is that of button 272.
  EXPECT_EQ(buttonSerial, moveSerial);
  EXPECT_EQ(1, countLines(log, "shell_surface.pong serial=4242")) << log;
}

TEST(WwsInput, FullscreenWindowShowsNoCursor) {
  SSession s;
  runSession(s, kES2, {"-f", "4", "-s"}, {"wait frame 1\nenter\n", "640x480", {}});
  ASSERT_TRUE(endedWith(s.run.child, 0)) << wws::describe(s.run.child);
  const std::string log = s.compositor.log();
  unsigned enterSerial = 0;
  ASSERT_EQ(1, sscanf(lineStarting(log, "send pointer.enter").c_str(), "send pointer.enter serial=%u", &enterSerial));
  // A null surface hides the pointer, and the hotspot then has no meaning and is sent as 0,0.
  EXPECT_EQ("pointer.set_cursor serial=" + std::to_string(enterSerial) + " surface=none hotspot=0,0",
            lineStarting(log, "pointer.set_cursor"));
  EXPECT_EQ(0, countLines(log, "commit cursor"));
  EXPECT_EQ(640, s.compositor.commits().back().width) << log;
}

// ---- Failures --------------------------------------------------------------------------------------

TEST(WwsDemo, BadOptionsPrintTheBuildsUsage) {
  for (const SBuild& build : kBuilds) {
    // -x is not an option at all, while -f is one that lacks its number.
    for (const char* option : {"-x", "-f"}) {
      SCOPED_TRACE(std::string(build.name) + " " + option);
      SSession s;
      runSession(s, build, {option}, {});
      EXPECT_TRUE(endedWith(s.run.child, 1)) << wws::describe(s.run.child);
      char usage[512];
      snprintf(usage, sizeof usage, kUsage, build.name);
      const std::string& err = s.run.child.err;
      // Without this check the subtraction below would wrap for a short stderr.
      ASSERT_GE(err.size(), strlen(usage)) << err;
      // Only the end of stderr is compared, so a message printed ahead of the usage text is
      // allowed.
      EXPECT_EQ(usage, err.substr(err.size() - strlen(usage))) << err;
      EXPECT_EQ("", s.run.child.out);
      EXPECT_EQ(0, countLines(s.compositor.log(), "bind ")) << "the demo connected before reading its options";
    }
  }
}

TEST(WwsDemo, MissingShaderFilesAreReportedTheWindowStillDrawsAndTheRunFails) {
  for (const SBuild& build : kBuilds) {
    SCOPED_TRACE(build.name);
    SSession s;
    runSession(s, build, {"-f", "3"}, {}, EShaders::missing);
    EXPECT_TRUE(endedWith(s.run.child, 1)) << wws::describe(s.run.child);
    // This is the whole of stdout: the first file that fails to open is reported and the others
    // are not.
    EXPECT_EQ("Error: Failed to open shader file '" + std::string(build.vertexShader) + "'!\n", s.run.child.out);
    const std::vector<SCommit> commits = s.compositor.commits();
    ASSERT_EQ(3u, commits.size()) << s.compositor.log();
    const SFrame f = s.compositor.frame(2);
    // The pixel at 125,125 can be read only from a saved frame of the expected size.
    ASSERT_EQ(250, f.width);
    EXPECT_TRUE(isColour(f.at(125, 125), build.clear)) << "nothing is drawn without shaders: " << pixelText(f.at(125, 125));
  }
}

// The demo needs both wl_compositor and wl_shell, and one message has to name whatever is missing.
// It must exit with code 1 and print nothing else to stderr.
TEST(WwsNoShell, CompositorsWithoutAGlobalTheHelperNeedsEndTheDemo) {
  struct SCase {
    const char* what;
    std::vector<std::string> switches;
    // Selects startSystem() in place of the test compositor; the switches then play no part.
    bool system;
    const char* message;
  };
  const SCase cases[] = {
      {"no wl_shell", {"--no-shell"}, false, "Error: the Wayland compositor offers no wl_shell\n"},
      {"no wl_compositor", {"--no-compositor"}, false, "Error: the Wayland compositor offers no wl_compositor\n"},
      {"neither", {"--no-shell", "--no-compositor"}, false,
       "Error: the Wayland compositor offers no wl_compositor and no wl_shell\n"},
      {"the system's headless compositor", {}, true, "Error: the Wayland compositor offers no wl_shell\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Compositor compositor;
    ASSERT_TRUE(c.system ? compositor.startSystem() : compositor.startTest({"", "", c.switches})) << compositor.error();
    const SDemoRun run = wws::runDemo(kES2.program, {"-f", "3"}, compositor);
    compositor.stop();
    ASSERT_EQ("", run.namespaceError);
    EXPECT_TRUE(endedWith(run.child, 1)) << wws::describe(run.child);
    EXPECT_EQ(c.message, run.child.err);
    if (!c.system) {
      // The globals are checked before the first request that would create a surface.
      EXPECT_EQ(0, countLines(compositor.log(), "compositor.create_surface")) << compositor.log();
    }
  }
}

// ---- Recorded through the wrapper libraries ----------------------------------------------------------

std::map<std::string, int> callIds() {
  std::map<std::string, int> ids;
// The included list invokes this macro once per call; here each entry becomes an assignment from
// name to id and the other arguments are dropped. The definition must precede the include and is
// removed after it.
#define MOX_CALL(table, id, name, category, hasLink) ids[name] = id;
#include "CallInformation.inc"
#undef MOX_CALL
  return ids;
}

// Absolute path of the system library a name loads, found without the wrappers.
std::string systemLibrary(const std::string& name) {
  ChildOptions opts;
  // With the variable set, the loader could find a wrapper of the same name first.
  opts.unsetEnv = {"LD_LIBRARY_PATH"};
  ChildResult r = moxtest::runChild({MOX_FIND_LIB, name}, opts);
  // A failed lookup gives an empty path, which the test rejects before it starts the demo.
  if (!endedWith(r, 0)) return "";
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

TEST(WwsTraced, RecordedRunCommitsTheSameFramesAndRecordsTheWindowSize) {
  const std::string egl = systemLibrary("libEGL.so.1"), gles = systemLibrary("libGLESv2.so.2");
  ASSERT_NE("", egl);
  ASSERT_NE("", gles);

  SSession direct;
  ChildOptions plain;
  // Clears any value inherited from the test's own environment, so this run is certain to use the
  // system's libraries and can serve as the reference.
  plain.unsetEnv = {"LD_LIBRARY_PATH"};
  runSession(direct, kES2, {"-f", "3"}, {}, EShaders::installed, plain);
  ASSERT_TRUE(endedWith(direct.run.child, 0)) << wws::describe(direct.run.child);

  moxtest::TempDir work;
  // The host libraries are given by absolute path because a lookup by name would search the
  // wrapper directory first. EndFrame lies far beyond the three frames, so the recording covers
  // the whole run.
  work.write("moxtraceconfig.json", "{\"*\": {\"Host\": {\"EglLibraryPath\": \"" + egl + "\", \"Es2LibraryPath\": \"" +
                                        gles + "\"}, \"Tracing\": {\"OutputFilename\": \"demo.moxtrace\", \"EndFrame\": 100000}}}");
  ChildOptions traced;
  // The configuration is written to this directory and the trace is read back from it, both by
  // relative name.
  traced.cwd = work.path();
  traced.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  SSession recorded;
  runSession(recorded, kES2, {"-f", "3"}, {}, EShaders::installed, traced);
  ASSERT_TRUE(endedWith(recorded.run.child, 0)) << wws::describe(recorded.run.child);

  ASSERT_EQ(3u, direct.compositor.commits().size());
  ASSERT_EQ(3u, recorded.compositor.commits().size()) << recorded.compositor.log();
  // The comparison is byte for byte, without tolerance. EXPECT_TRUE keeps a mismatch from printing
  // two buffers of 250 * 250 * 4 = 250000 bytes.
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(direct.compositor.frame(k).rgba == recorded.compositor.frame(k).rgba) << "frame " << k << " differs";

  moxtest::TraceReader trace;
  ASSERT_TRUE(trace.load(work.file("demo.moxtrace"))) << trace.error() << "\n" << wws::describe(recorded.run.child);
  const std::map<std::string, int> ids = callIds();
  int swaps = 0, windows = 0;
  for (const moxtest::TraceRecord& r : trace.records()) {
    // at() throws for a name that is not in the list, where operator[] would add it with id 0 and
    // compare against that.
    if (r.id == ids.at("eglSwapBuffers")) ++swaps;
    // Any of the three calls can create the window surface, and they share the argument layout
    // read below.
    if (r.id != ids.at("eglCreateWindowSurface") && r.id != ids.at("eglCreatePlatformWindowSurface") &&
        r.id != ids.at("eglCreatePlatformWindowSurfaceEXT"))
      continue;
    ++windows;
    // Error, result, display, config and window come before the size.
    moxtest::ByteCursor c(r.payload);
    // Skips 36 bytes: a 4-byte error code and four 8-byte values.
    c.skip(4 + 8 + 8 + 8 + 8);
    // The two declarators are evaluated from left to right, so the width is read before the
    // height.
    const int32_t width = static_cast<int32_t>(c.u32()), height = static_cast<int32_t>(c.u32());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(250, width);
    EXPECT_EQ(250, height);
  }
  // One buffer swap for each of the three frames, all on a single window surface.
  EXPECT_EQ(3, swaps);
  EXPECT_EQ(1, windows);
}

}  // namespace
