// wgles1extimage runs as a child on Mesa's OpenGL ES 1 under the test compositor, with the DRM and
// dma-buf import fixture in LD_PRELOAD standing in for the card node and the import. The frames it
// commits are checked against the built-in picture, the fixture's log against the buffers, PRIME
// descriptors and attribute lists the program must have used.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DrmPreloadConfig.h"
#include "TraceReader.h"
#include "WwsRun.h"
#include "wgles1extimage_parts.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using wws::countLines;
using wws::lines;
using wws::Compositor;
using wws::SFrame;

namespace {

// Serves as a prefix for countLines() and, with a line end added, as the complete expected output
// of a run that draws nothing.
const char kMatchLine[] = "unittests/wws/wgles1extimage: Looking for zorbd, found zorbd: MATCH FOUND";
const char kSwitchLine[] = "Switching to format \"NV12\"";

// A child ended by a signal or by the time limit does not pass, whatever its exit code holds.
bool endedWith(const ChildResult& r, int code) { return r.exited && r.exitCode == code && !r.timedOut; }

// Compared with the whole error output, so it has to match to the last character, including the
// program path the child was started with.
std::string usageText() {
  return std::string("usage: ") + MOX_WGLES1EXTIMAGE +
         " [-f #num_frames] [-s #fullscreen] [-w width] [-h height] [-i swap_interval(0-3)] [-S #singlebuffer] "
         "[-D displaydrivername]\n";
}

// ---- The picture as it must come out ------------------------------------------------------------

struct SRgb {
  int r, g, b;
};

// Rounds to the nearest whole number after cutting to the byte range: 127.6 gives 128, -3 gives 0
// and 300 gives 255.
int clampByte(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5); }

// BT.601, limited range.
SRgb toRgb(const SYCbCr& c) {
  // Luma 16 is black and 235 is white: 1.164383 * (235 - 16) is 255. With both chroma values at
  // 128 the three channels come out equal.
  const double y = 1.164383 * (c.y - 16), cb = c.cb - 128, cr = c.cr - 128;
  return {clampByte(y + 1.596027 * cr), clampByte(y - 0.391762 * cb - 0.812968 * cr), clampByte(y + 2.017232 * cb)};
}

// Window pixels sampled across the picture; each lies at least 12 picture pixels from a quadrant
// border, so the linear filter of the external texture does not mix quadrants.
const int kSamples[] = {15, 40, 62, 85, 108, 140, 163, 187, 210, 233};

// Frame of an unturned quad: every sample has the colour of its quadrant of the picture.
void expectPicture(const SFrame& f, const char* what) {
  // A frame that was not saved has width 0, and its pixels must not be indexed. The assertion
  // leaves only this helper, so the calling test goes on.
  ASSERT_EQ(250, f.width) << what << ": frame not saved";
  ASSERT_EQ(250, f.height) << what;
  int wrong = 0;
  std::string first;
  for (int y : kSamples)
    for (int x : kSamples) {
      // Maps the centre of a window pixel to a picture pixel. With a picture side of 256, x = 15
      // gives 15.5 * 256 / 250 = 15.87, so column 15.
      const uint32_t px = static_cast<uint32_t>((x + 0.5) * kPictureSide / f.width);
      const uint32_t py = static_cast<uint32_t>((y + 0.5) * kPictureSide / f.height);
      const SRgb want = toRgb(kPictureQuadrants[picture_quadrant(px, py)]);
      const uint8_t* got = f.at(x, y);
      // Three steps per channel are allowed for rounding in the driver's own colour conversion.
      // Alpha is not compared.
      if (std::abs(got[0] - want.r) > 3 || std::abs(got[1] - want.g) > 3 || std::abs(got[2] - want.b) > 3) {
        // True only for the first wrong sample, so the message describes one position while the
        // count covers them all.
        if (!wrong++) {
          first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " + std::to_string(got[0]) + "," +
                  std::to_string(got[1]) + "," + std::to_string(got[2]) + " want " + std::to_string(want.r) + "," +
                  std::to_string(want.g) + "," + std::to_string(want.b);
        }
      }
    }
  EXPECT_EQ(0, wrong) << what << ": " << wrong << " of 100 samples wrong, first " << first;
}

// ---- The fixture's log --------------------------------------------------------------------------

struct SDumb {
  // Holds buffers read from the log as well as expected ones. In expected ones the handle stays 0
  // and is not compared.
  unsigned width = 0, height = 0, bpp = 0, handle = 0, pitch = 0;
};

struct SFixtureLog {
  std::vector<SDumb> dumbs;                      // in creation order
  std::vector<int> primeFds;                     // in export order
  std::vector<std::map<int, long>> imageAttribs;  // one per dma-buf import
  std::vector<int> closedPrimeFds;
  std::vector<unsigned> closedHandles;
  int opens = 0;
};

// Turns the log into lists that keep the order of its lines. The indented reply lines name no
// buffer, so they are tied to a request by their order alone. Lines of other forms are ignored.
SFixtureLog parseLog(const std::string& text) {
  SFixtureLog log;
  for (const std::string& l : lines(text)) {
    SDumb d;
    unsigned handle = 0;
    int fd = -1;
    unsigned long long size = 0;
    // The descriptor is matched by %*d, which sscanf does not count, so a full match returns 3.
    if (sscanf(l.c_str(), "ioctl fd %*d MODE_CREATE_DUMB width %u height %u bpp %u", &d.width, &d.height, &d.bpp) == 3) {
      log.dumbs.push_back(d);
    } else if (sscanf(l.c_str(), "  -> handle %u pitch %u size %llu", &handle, &d.pitch, &size) == 3 &&
               !log.dumbs.empty()) {
      // The handle and pitch are known only from the reply, so they are filled into the buffer
      // added last. A reply before any creation line is not taken, because back() needs an
      // element.
      log.dumbs.back().handle = handle;
      log.dumbs.back().pitch = d.pitch;
    } else if (sscanf(l.c_str(), "  -> fd %d", &fd) == 1) {
      log.primeFds.push_back(fd);
    } else if (sscanf(l.c_str(), "close prime fd %d", &fd) == 1) {
      log.closedPrimeFds.push_back(fd);
    } else if (sscanf(l.c_str(), "ioctl fd %*d GEM_CLOSE handle %u", &handle) == 1) {
      log.closedHandles.push_back(handle);
    } else if (l.compare(0, 5, "open ") == 0) {
      ++log.opens;
    } else if (l.compare(0, 39, "eglCreateImageKHR target 0x3270 attribs") == 0) {
      std::map<int, long> attribs;
      // 39 is the length of the prefix matched above. The text ends before the " -> " that
      // introduces the result; without one, the rest of the line is taken.
      std::istringstream words(l.substr(39, l.find(" -> ") - 39));
      for (std::string w; words >> w;) {
        int key = 0;
        long value = 0;
        // A word such as 0x3057=256 gives key 0x3057 with value 256. A key that occurs twice keeps
        // its last value.
        if (sscanf(w.c_str(), "0x%x=%ld", &key, &value) == 2) attribs[key] = value;
      }
      log.imageAttribs.push_back(attribs);
    }
  }
  return log;
}

// ---- Running the program ------------------------------------------------------------------------

struct SRun {
  // Saved frames and the log are read from the compositor's own folder, so they can still be
  // fetched after it was stopped, as long as this object lives.
  Compositor compositor;
  moxtest::TempDir files;
  ChildResult child;
  std::string log;
};

// Runs the program once under a fresh compositor with the fixture preloaded, and fills in run. A
// compositor that fails to start ends only this helper, so each test checks run.child itself.
void runExtImage(SRun& run, SDrmPreloadConfig config, const std::vector<std::string>& args,
                 const std::string& savedFrames = "", ChildOptions opts = {}) {
  // Set before config.text() is called, so that the written configuration names the log file. The
  // config is a copy, so the caller's stays as it was.
  config.log = run.files.file("drm.log");
  run.files.write("drm.conf", config.text());
  ASSERT_TRUE(run.compositor.startTest({}, savedFrames)) << run.compositor.error();
  opts.setEnv["LD_PRELOAD"] = MOX_DRM_PRELOAD;
  opts.setEnv[MOX_DRM_PRELOAD_CONFIG_ENV] = run.files.file("drm.conf");
  // Replaces whatever limit the caller gave. As it is not 60, runProgram() leaves it alone.
  opts.timeoutSeconds = 240;
  run.child = wws::runProgram(MOX_WGLES1EXTIMAGE, args, run.compositor, opts);
  // Stopped before anything is read, so the tests see finished frame files and a complete log.
  run.compositor.stop();
  // No log file is treated as an empty log, so a program that ended early is reported by the
  // test's own checks.
  run.log = run.files.exists("drm.log") ? run.files.read("drm.log") : "";
}

std::string describe(const SRun& run) {
  // The fixture log is cut to 4000 characters to keep failure messages readable.
  return wws::describe(run.child) + "--- fixture log\n" + run.log.substr(0, 4000);
}

// ---- Unit ---------------------------------------------------------------------------------------

TEST(WwsExtImageUnits, EglErrorNamesFollowTheHeadersCodesAndOthersAreUnknown) {
  struct SCase {
    EGLint code;
    const char* name;
  };
  // The known codes run without a gap from 0x3000 to 0x300E. 0x2FFF and 0x300F lie just outside
  // either end, and 0, -1 and the largest integer would be far out of range for a lookup by
  // offset.
  const SCase cases[] = {
      {EGL_SUCCESS, "EGL_SUCCESS"},
      {EGL_NOT_INITIALIZED, "EGL_NOT_INITIALIZED"},
      {EGL_BAD_ACCESS, "EGL_BAD_ACCESS"},
      {EGL_BAD_ALLOC, "EGL_BAD_ALLOC"},
      {EGL_BAD_ATTRIBUTE, "EGL_BAD_ATTRIBUTE"},
      {EGL_BAD_CONFIG, "EGL_BAD_CONFIG"},
      {EGL_BAD_CONTEXT, "EGL_BAD_CONTEXT"},
      {EGL_BAD_CURRENT_SURFACE, "EGL_BAD_CURRENT_SURFACE"},
      {EGL_BAD_DISPLAY, "EGL_BAD_DISPLAY"},
      {EGL_BAD_MATCH, "EGL_BAD_MATCH"},
      {EGL_BAD_NATIVE_PIXMAP, "EGL_BAD_NATIVE_PIXMAP"},
      {EGL_BAD_NATIVE_WINDOW, "EGL_BAD_NATIVE_WINDOW"},
      {EGL_BAD_PARAMETER, "EGL_BAD_PARAMETER"},
      {EGL_BAD_SURFACE, "EGL_BAD_SURFACE"},
      {EGL_CONTEXT_LOST, "EGL_CONTEXT_LOST"},
      {0x2FFF, "unknown"},
      {0x300F, "unknown"},
      {0, "unknown"},
      {-1, "unknown"},
      {0x7FFFFFFF, "unknown"},
  };
  for (const SCase& c : cases) EXPECT_STREQ(c.name, egl_error_name(c.code)) << "code 0x" << std::hex << c.code;
}

TEST(WwsExtImageUnits, PictureQuadrantsHaveClearlyDifferentColours) {
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      const SRgb x = toRgb(kPictureQuadrants[a]), y = toRgb(kPictureQuadrants[b]);
      // A sum above 90 means that at least one channel differs by more than 30. That is ten times
      // the tolerance of expectPicture(), so a sample from the wrong quadrant cannot pass as the
      // right one.
      EXPECT_GT(std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b), 90)
          << "quadrants " << a << " and " << b;
      // A swapped Cb and Cr would show too.
      EXPECT_NE(kPictureQuadrants[a].cb, kPictureQuadrants[a].cr) << "quadrant " << a;
    }
}

// ---- Frames and rebuilds ------------------------------------------------------------------------

TEST(WwsExtImage, TheImageIsBuiltEvery360FramesAndShowsThePicture) {
  struct SCase {
    int frames, builds;
  };
  // The two counts lie on either side of the rebuild. 361 frames are numbered 0 to 360 and build
  // at 0 and 360; 360 frames end at 359 and build once.
  for (const SCase c : {SCase{361, 2}, SCase{360, 1}}) {
    SCOPED_TRACE("-f " + std::to_string(c.frames));
    SRun run;
    // Only the frames looked at below are kept. In the run of 360 frames there is no frame 360,
    // and it is not asked for.
    runExtImage(run, {}, {"-f", std::to_string(c.frames)}, "0,45,360");
    ASSERT_TRUE(endedWith(run.child, 0)) << describe(run);
    EXPECT_EQ(1, countLines(run.child.out, kMatchLine)) << run.child.out;
    // The program prints this line once for each build of the image.
    EXPECT_EQ(c.builds, countLines(run.child.out, kSwitchLine)) << run.child.out;
    EXPECT_EQ(0, countLines(run.child.out, "GL_ERROR")) << run.child.out;
    EXPECT_EQ(static_cast<size_t>(c.frames), run.compositor.commits().size());

    // Per-plane buffers, each exported on its own; what was made is closed again.
    const SFixtureLog log = parseLog(run.log);
    // Each build makes two buffers, one per plane, so 361 frames give four buffers, four exports
    // and two imports.
    ASSERT_EQ(static_cast<size_t>(2 * c.builds), log.dumbs.size()) << run.log;
    ASSERT_EQ(static_cast<size_t>(2 * c.builds), log.primeFds.size()) << run.log;
    ASSERT_EQ(static_cast<size_t>(c.builds), log.imageAttribs.size()) << run.log;
    EXPECT_EQ(static_cast<size_t>(2 * c.builds), log.closedPrimeFds.size()) << run.log;
    // Equal counts of created and closed handles show that the first image's buffers are released
    // too, not only those of the last.
    EXPECT_EQ(static_cast<size_t>(2 * c.builds), log.closedHandles.size()) << run.log;

    expectPicture(run.compositor.frame(0), "frame 0");
    const SFrame turned = run.compositor.frame(45);
    // Stops the test before at() would index into a frame that was not saved.
    ASSERT_EQ(250, turned.width);
    // The point lies at half height, 5 pixels from the left edge. Bytes cannot be negative, so a
    // sum of 0 means that all three channels are 0.
    EXPECT_EQ(0, turned.at(5, 125)[0] + turned.at(5, 125)[1] + turned.at(5, 125)[2])
        << "at 45 degrees the turned quad leaves the sides clear";
    // By frame 360 the quad has come round to its unturned position, so the same check applies to
    // the rebuilt image.
    if (c.frames > 360) expectPicture(run.compositor.frame(360), "frame 360, after the rebuild");
  }
}

TEST(WwsExtImage, PerPlaneAndSingleBufferImportsShowThePictureWithOrWithoutPaddedRows) {
  struct SCase {
    const char* what;
    unsigned padding;
    bool single;
    std::vector<SDumb> dumbs;  // width, height, bpp, -, pitch
    long offsets[2], pitches[2];
  };
  // Padding is in bytes per row. The chroma plane has 128 pixels of 16 bits, so 256 bytes, or 320
  // with 64 of padding. In the single buffer the chroma starts right after the 256 * 256 luma
  // bytes, at 65536. There the planes keep a pitch of 256 even when the buffer's own pitch grows
  // from 512 to 576.
  const SCase cases[] = {
      {"per plane", 0, false, {{256, 256, 8, 0, 256}, {128, 128, 16, 0, 256}}, {0, 0}, {256, 256}},
      {"per plane, padded rows", 64, false, {{256, 256, 8, 0, 320}, {128, 128, 16, 0, 320}}, {0, 0}, {320, 320}},
      {"single buffer", 0, true, {{512, 384, 8, 0, 512}}, {0, 65536}, {256, 256}},
      {"single buffer, padded rows", 64, true, {{512, 384, 8, 0, 576}}, {0, 65536}, {256, 256}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SDrmPreloadConfig config;
    config.rowPadding = c.padding;
    std::vector<std::string> args{"-f", "2"};
    if (c.single) args.insert(args.end(), {"-S", "1"});
    SRun run;
    runExtImage(run, config, args, "0");
    ASSERT_TRUE(endedWith(run.child, 0)) << describe(run);
    const SFixtureLog log = parseLog(run.log);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(c.dumbs.size(), log.dumbs.size()) << run.log;
    for (size_t i = 0; i < c.dumbs.size(); ++i) {
      EXPECT_EQ(c.dumbs[i].width, log.dumbs[i].width) << "buffer " << i;
      EXPECT_EQ(c.dumbs[i].height, log.dumbs[i].height) << "buffer " << i;
      EXPECT_EQ(c.dumbs[i].bpp, log.dumbs[i].bpp) << "buffer " << i;
      EXPECT_EQ(c.dumbs[i].pitch, log.dumbs[i].pitch) << "buffer " << i;
    }
    ASSERT_EQ(c.dumbs.size(), log.primeFds.size()) << run.log;
    ASSERT_EQ(1u, log.imageAttribs.size()) << run.log;
    std::map<int, long> a = log.imageAttribs[0];
    // With one buffer there is one export, and front and back are the same descriptor. With two,
    // the luma plane was exported first.
    const long planeFds[2] = {log.primeFds.front(), log.primeFds.back()};
    // The maps are compared as a whole, so an attribute too many fails just as a missing or wrong
    // one does.
    const std::map<int, long> want = {
        {EGL_WIDTH, 256},
        {EGL_HEIGHT, 256},
        {EGL_LINUX_DRM_FOURCC_EXT, 0x3231564E},
        {EGL_DMA_BUF_PLANE0_FD_EXT, planeFds[0]},
        {EGL_DMA_BUF_PLANE0_OFFSET_EXT, c.offsets[0]},
        {EGL_DMA_BUF_PLANE0_PITCH_EXT, c.pitches[0]},
        {EGL_DMA_BUF_PLANE1_FD_EXT, planeFds[1]},
        {EGL_DMA_BUF_PLANE1_OFFSET_EXT, c.offsets[1]},
        {EGL_DMA_BUF_PLANE1_PITCH_EXT, c.pitches[1]},
    };
    EXPECT_EQ(want, a) << run.log;
    if (!c.single) {
      // Two planes sharing one descriptor would still satisfy the comparison above, as the
      // expected values come from the log.
      EXPECT_NE(planeFds[0], planeFds[1]);
    }
    expectPicture(run.compositor.frame(0), c.what);
  }
}

// ---- Failures -----------------------------------------------------------------------------------

TEST(WwsExtImage, FailuresEndTheRunWithTheirMessageAndStatus) {
  // Names the one thing each case changes in the fixture; none leaves it at its defaults, and the
  // case then rests on the arguments alone.
  enum EMod { none, notRoot, twoNodes, hideCreate, hideDestroy, failImage };
  struct SCase {
    const char* what;
    EMod mod;
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // A function name that is not found is no EGL error, so the message reports EGL_SUCCESS with its
  // code 0x3000.
  const std::string hidden = "'eglGetProcAddress' returned egl error 'EGL_SUCCESS' (0x3000)\n";
  // Each text must equal the complete error output. The last case is no failure: a negative count
  // ends with status 0 and no message, but also draws nothing.
  const SCase cases[] = {
      {"not root", notRoot, {"-f", "1"}, "Error: must be run as root\n", 1},
      {"no node of the wanted driver", twoNodes, {"-D", "other", "-f", "1"}, "Error: couldn't open device node\n", 1},
      {"-P is not supported", none, {"-P", "x", "-f", "1"}, usageText(), 1},
      {"a left-over argument", none, {"-f", "1", "extra"}, usageText(), 1},
      {"no eglCreateImageKHR", hideCreate, {"-f", "1"}, hidden, 1},
      {"no eglDestroyImageKHR", hideDestroy, {"-f", "1"}, hidden, 1},
      {"the import fails", failImage, {"-f", "3"}, "Failed to create image\n", 1},
      {"a negative frame count", none, {"-f", "-1"}, "", 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SDrmPreloadConfig config;
    if (c.mod == notRoot) config.uid = 1000;
    // Neither name is the "other" asked for by -D, so the program has to try both nodes and reject
    // each.
    if (c.mod == twoNodes) config.nodes = {{0, "zorbd"}, {1, "vgem"}};
    config.hideCreate = c.mod == hideCreate;
    config.hideDestroy = c.mod == hideDestroy;
    config.failImage = c.mod == failImage;
    SRun run;
    runExtImage(run, config, c.args);
    EXPECT_TRUE(endedWith(run.child, c.status)) << describe(run);
    EXPECT_EQ(c.err, run.child.err);
    EXPECT_EQ(0u, run.compositor.commits().size()) << "nothing is drawn";
    const SFixtureLog log = parseLog(run.log);
    switch (c.mod) {
      case notRoot:
        // The root check has to come first, so the fixture must not have seen a single open.
        EXPECT_EQ(0, log.opens) << "a device was opened before the root check\n" << run.log;
        break;
      case twoNodes:
        EXPECT_EQ(1, countLines(run.child.out, "unittests/wws/wgles1extimage: Looking for other, found zorbd: NO MATCH"))
            << run.child.out;
        EXPECT_EQ(1, countLines(run.child.out, "unittests/wws/wgles1extimage: Looking for other, found vgem: NO MATCH"))
            << run.child.out;
        // Both rejected nodes are closed again, one line for each.
        EXPECT_EQ(2, countLines(run.log, "close card fd")) << run.log;
        break;
      case failImage:
        // The buffers are released before the program ends.
        ASSERT_EQ(2u, log.dumbs.size()) << run.log;
        // Comparing the lists rather than their lengths also checks that the descriptors are
        // closed in the order they were exported.
        EXPECT_EQ(log.primeFds, log.closedPrimeFds) << run.log;
        // The handles too must be closed in creation order, each exactly once.
        EXPECT_EQ((std::vector<unsigned>{log.dumbs[0].handle, log.dumbs[1].handle}), log.closedHandles) << run.log;
        EXPECT_EQ(1, countLines(run.log, "close card fd")) << run.log;
        break;
      default:
        break;
    }
    // The usage errors also have mod none but end with status 1, so this picks out the negative
    // frame count.
    if (c.mod == none && c.status == 0) {
      // The match line is the whole output, so no format switch was printed and no image was
      // built.
      EXPECT_EQ(std::string(kMatchLine) + "\n", run.child.out);
      EXPECT_EQ(1, countLines(run.compositor.log(), "shell_surface.set_title")) << "the window opens";
    }
  }
}

// ---- Recorded through the wrapper libraries --------------------------------------------------------

// The call id of a function of one API table.
int callId(const std::string& table, const std::string& name) {
// Each table entry becomes one if statement, so the first entry with the same table and name gives
// the id. A pair not in the table gives -1, and a count expected to be 3 then fails.
#define MOX_CALL(t, id, n, category, hasLink) \
  if (table == #t && name == n) return id;
#include "CallInformation.inc"
#undef MOX_CALL
  return -1;
}

TEST(WwsExtImageTraced, RecordedRunCommitsTheSameFramesAndATraceOfTheDraws) {
  // Full paths are needed because the traced run puts the wrapper folder on the library path,
  // where the same file names lead to the wrappers. The tracer must be sent to the real libraries.
  const std::string egl = moxtest::systemLibrary("libEGL.so.1"), gles1 = moxtest::systemLibrary("libGLESv1_CM.so.1"),
                    gles2 = moxtest::systemLibrary("libGLESv2.so.2");
  ASSERT_NE("", egl);
  ASSERT_NE("", gles1);
  ASSERT_NE("", gles2);

  SRun direct;
  ChildOptions plain;
  // The reference run must not inherit a library path that would lead it through the wrappers as
  // well.
  plain.unsetEnv = {"LD_LIBRARY_PATH"};
  runExtImage(direct, {}, {"-f", "3"}, "", plain);
  ASSERT_TRUE(endedWith(direct.child, 0)) << describe(direct);

  moxtest::TempDir work;
  // An end frame of 100000 lies far beyond the three frames drawn, so the whole run is recorded.
  work.write("moxtraceconfig.json", "{\"*\": {\"Host\": {\"EglLibraryPath\": \"" + egl + "\", \"Es1LibraryPath\": \"" +
                                        gles1 + "\", \"Es2LibraryPath\": \"" + gles2 +
                                        "\"}, \"Tracing\": {\"OutputFilename\": \"extimage.moxtrace\", \"EndFrame\": 100000}}}");
  ChildOptions traced;
  // The output file name in the configuration is relative, so the trace lands in this folder,
  // where it is loaded from below.
  traced.cwd = work.path();
  // Makes the loader bind the unchanged program to the wrapper libraries.
  traced.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  SRun recorded;
  runExtImage(recorded, {}, {"-f", "3"}, "", traced);
  ASSERT_TRUE(endedWith(recorded.child, 0)) << describe(recorded);

  ASSERT_EQ(3u, direct.compositor.commits().size());
  ASSERT_EQ(3u, recorded.compositor.commits().size()) << recorded.compositor.log();
  // No list of saved frames was given, so all three can be compared. EXPECT_TRUE is used because
  // EXPECT_EQ would print the pixel vectors, 250 * 250 * 4 = 250000 bytes for each frame.
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(direct.compositor.frame(k).rgba == recorded.compositor.frame(k).rgba) << "frame " << k << " differs";
  // Equal frames could still both be wrong or empty, so one is also checked against the picture
  // itself.
  expectPicture(recorded.compositor.frame(0), "recorded frame 0");

  moxtest::TraceReader trace;
  ASSERT_TRUE(trace.load(work.file("extimage.moxtrace"))) << trace.error() << "\n" << describe(recorded);
  // Indexing a map adds a missing id with count 0, so a call that was never recorded reads as 0
  // below.
  std::map<int, int> counts;
  for (const moxtest::TraceRecord& r : trace.records()) ++counts[r.id];
  // One swap and one draw for each of the three frames.
  EXPECT_EQ(3, counts[callId("EGL", "eglSwapBuffers")]);
  EXPECT_EQ(3, counts[callId("GLES11", "glDrawArrays")]);
  // The window helper's calls too go through OpenGL ES 1: the program links no OpenGL ES 2.
  EXPECT_EQ(3, counts[callId("GLES11", "glViewport")]);
  EXPECT_EQ(0, counts[callId("GLES2", "glDrawArrays")] + counts[callId("GLES2", "glViewport")]);
}

}  // namespace
