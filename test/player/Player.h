// A trace player for the tests: replays a recorded trace on the machine's EGL and OpenGL ES
// driver (EGL_PLATFORM=surfaceless, every surface a pbuffer) and reads the colour buffer back at
// every swap, so that a test can compare what the replay drew with what the application drew.
// The OpenGL ES calls are decoded from a table generated from the API lists (genplayer.py); the
// few calls whose records carry more than their arguments are written by hand in PlayerCalls.cpp.
//
// Extending it: a call of the API lists with plain arguments needs nothing; a pointer recorded in
// another form than a data reference gets its shape in genplayer.py (SHAPES); a call with more in
// its record, or an effect the player must follow, gets a HandFn row in PlayerCalls.cpp
// (kHandCalls); an EGL call gets its case in CPlayer::playEgl.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "TraceReader.h"

namespace moxplay {

enum EApi { kGles2, kGles1, kExt };
// How a call is replayed when nothing is written by hand for it.
enum EKind { kPlay, kQuery, kGen, kDelete };
// How one parameter stands in the record.
enum EShape { kScalar1, kScalar2, kScalar4, kScalar8, kPtr, kRef, kFlagRef, kFixed, kHand };
// Object-name spaces mapped from recorded to replayed names.
enum ESpace {
  kNsNone,
  kNsBuffer,
  kNsTexture,
  kNsFramebuffer,
  kNsRenderbuffer,
  kNsProgram,
  kNsVertexArray,
  kNsSampler,
  kNsPipeline,
  kNsQuery,
  kNsTransformFeedback,
  kNsSync,  // 64-bit handles
  kNsLocation,
  kNsCount
};
enum { kWithFlags = 1, kWithTrail4 = 2 };

struct SField {
  EShape shape;
  uint32_t elem;  // element size of a data reference, byte size of a fixed block
  ESpace space;
};

using Invoker = uint64_t (*)(void* fn, const uint64_t* args);

// One row of the generated table.
struct SCall {
  uint16_t id;
  const char* name;
  EApi api;
  EKind kind;
  int result;          // recorded width of the result, 0 for none
  ESpace resultSpace;  // the result is a new object's name in this space
  unsigned flags;
  std::vector<SField> fields;
  Invoker invoke;
};

// A call being replayed: its decoded arguments (already mapped to replayed names) and the bytes
// its data references carried.
struct SDecoded {
  uint32_t error = 0;
  uint32_t flags = 0;
  uint64_t result = 0;
  uint64_t args[20] = {};
  uint64_t recorded[20] = {};  // the values as recorded, before name mapping
  size_t count = 0;            // arguments decoded by the generic reader
  uint32_t trail = 0;          // the u32 after the parameters of a kWithTrail4 record
  std::deque<std::vector<uint8_t>> blocks;
};

struct SFrame {
  uint32_t frame = 0;  // the frame number the swap record carries
  int width = 0;
  int height = 0;
  uint32_t hash = 0;  // of the whole colour buffer, RGBA8, bottom row first
};

struct SPlayResult {
  bool ok = false;    // played to the trace's end: EGL gave it what it needed
  std::string error;  // why it stopped, when it did
  std::vector<SFrame> frames;
  std::map<std::string, int> unknown;  // calls the player cannot play, by name
  int unknownCount = 0;
  std::vector<std::string> problems;  // records whose payload did not decode as expected
  std::string cut;                    // where the trace was cut short, when it was

  // Every whole record of the trace was played: the replay is what the trace recorded, up to
  // its cut if it has one.
  bool everyRecordPlayed() const { return ok && unknownCount == 0 && problems.empty(); }
};

class CPlayer;
// A call written by hand: runs after the generic reader decoded the fields up to the first
// kHand (or all of them); reads the rest of the payload and makes the driver calls.
using HandFn = bool (*)(CPlayer& p, const SCall& call, SDecoded& d, moxtest::ByteCursor& c);

const HandFn* findHand(EApi api, const std::string& name);

// FNV-1a, the hash the test programs print of their read-back pixels.
uint32_t pixelHash(const uint8_t* bytes, size_t n);

class CPlayer {
 public:
  SPlayResult play(const moxtest::TraceReader& trace);

  // ---- For the hand-written calls ----
  void* proc(const char* name);
  uint64_t invoke(const SCall& call, const SDecoded& d);
  // Reads a data reference (u64 pointer, u32 count, count * elem bytes) into d's blocks; the
  // pointer to hand the driver, or null; size, when given, receives the byte count.
  const void* readRef(moxtest::ByteCursor& c, uint32_t elem, SDecoded& d, uint64_t* size = nullptr);
  uint64_t mapName(ESpace space, uint64_t recorded);
  void setName(ESpace space, uint64_t recorded, uint64_t replayed);
  void forgetName(ESpace space, uint64_t recorded);
  int32_t mapLocation(uint32_t recordedProgram, int32_t location);
  void setLocation(uint32_t recordedProgram, int32_t recorded, int32_t replayed);
  uint32_t currentProgram() const;
  void setCurrentProgram(uint32_t recorded);
  void problem(const std::string& text) { m_result.problems.push_back(text); }
  // The recorded name a replayed object name stands for (the name itself when the trace never
  // generated it).
  uint64_t recordedName(ESpace space, uint64_t replayed);

  // Client-array state of the current context: generic attributes (OpenGL ES 2+) and the fixed
  // function slots (OpenGL ES 1), as their pointer calls set them.
  struct SArray {
    int32_t size = 4;
    uint32_t type = 0x1406;
    uint8_t normalized = 0;
    bool integer = false;
  };
  std::map<uint32_t, SArray>& arrays();
  int contextVersion();  // the client version the current context was created with
  uint32_t& clientActiveTexture();

  // The replay's buffer mappings of the current context, by target.
  struct SMapping {
    uint8_t* pointer = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  std::map<uint32_t, SMapping>& mappings();

 private:
  struct SContext {
    void* handle = nullptr;
    int group = 0;
    int version = 1;
    uint32_t program = 0;
    std::map<uint32_t, SArray> arrays;
    uint32_t clientActiveTexture = 0x84C0;
    std::map<uint32_t, SMapping> mappings;
  };
  struct SGroup {
    std::map<uint64_t, uint64_t> names[kNsCount];
    std::map<uint32_t, std::map<int32_t, int32_t>> locations;  // recorded program -> locations
  };
  struct SSurface {
    void* handle = nullptr;
  };
  struct SCurrent {
    uint64_t display = 0, draw = 0, read = 0, context = 0;
  };

  bool playEgl(const moxtest::TraceRecord& r);
  bool playGl(const SCall& call, const moxtest::TraceRecord& r);
  void unknown(const std::string& name);
  // The replay cannot go on (no display, context or surface to draw with): stops it with why.
  void stop(const std::string& why);
  void* display(uint64_t recorded);
  void* chooseConfig(void* dpy, const std::vector<int32_t>& configAttributes);
  void makeCurrent();
  void readBack(uint32_t frame);
  SGroup& group();
  // The fixed-function state lines of the current OpenGL ES 1 context ("state KEY values",
  // PlayerState.cpp), with the recorded object names.
  void printEs1State();

  SPlayResult m_result;
  bool m_stopped = false;
  bool m_compressed = false;
  std::map<uint64_t, void*> m_displays;
  std::map<uint64_t, SContext> m_contexts;
  std::map<uint64_t, SSurface> m_surfaces;
  std::vector<SGroup> m_groups;
  std::map<uint64_t, SCurrent> m_current;  // per recorded thread
  uint64_t m_thread = 0;
  SCurrent m_bound;  // what the replay thread has current
  std::map<std::string, void*> m_procs;
};

// The generated table, by call id.
const std::map<uint16_t, SCall>& callTable();

}  // namespace moxplay
