// Scripts run both in-process and by the client program, with the lines they must print
// (the clock readings of "read" lines, the definitions and their count left out) and a run
// of calls the stand-in's log must hold.
// Expected values are worked out from the scenario: "Tiler active" is the tiler's busy time
// over the GPU time elapsed in the reading, x 100.
#pragma once

#include <string>
#include <vector>

#include "MOXScopeScenarios.h"

namespace moxscope {

struct SScriptCase {
  const char* name;
  Json::Value scenario;
  std::vector<std::string> commands;
  std::vector<std::string> expect;  // every line, "read" lines without their clock readings
  std::vector<std::string> logHas;  // a run of consecutive entry calls, each matched by prefix
};

// Most scripts start with a "prime" reading of data that changes nothing, so that what they
// check lies between two readings; one checks the first reading after initialising.
inline std::vector<SScriptCase> ScriptCases() {
  const Json::Value noCore = [] {
    Json::Value s = Scenario();
    s["info"].removeMember("coreName");
    return s;
  }();
  const Json::Value tilerBase = WithReads(
      Scenario(), {Quiet(), {Event(TT_TILER_BEGIN, 100), Event(TT_NONE, 150)}, {Event(TT_TILER_END, 180)}});
  Json::Value failedRead = WithReads(Scenario(), {Quiet(), {}, {Event(TT_TILER_END, 20)}});
  failedRead["streams"]["0x1000"][1]["result"] = 0;
  // The packet after the first announces more words than the stream holds.
  const auto truncated = [](uint32_t n) {
    Json::Value second = Event(TT_NONE, 500);
    second["n"] = Json::UInt(n);
    return WithReads(Scenario(), {Quiet(), {Event(TT_TILER_END, 50), second}});
  };
  Json::Value legacy = Scenario();
  legacy["entries"] = moxss::Array({0, 1, 30020, 30030, 30040, 50000, 20001, 35010, 40000, 60000});
  Json::Value& records = legacy["recordReads"];
  const auto record = [](uint32_t type, uint32_t time) {
    Json::Value r;
    r["type"] = type;
    r["time"] = time;
    r["event"] = 1;
    return r;
  };
  const auto recordRead = [](const std::vector<Json::Value>& rs) {
    Json::Value d;
    for (const Json::Value& r : rs) d["records"].append(r);
    return d;
  };
  records.append(recordRead({}));  // the discard at initialisation
  records.append(recordRead({record(TT_NONE, 0)}));
  records.append(recordRead({record(TT_TILER_BEGIN, 100), record(TT_TILER_END, 160)}));
  records.append(recordRead({record(TT_RENDERER_BEGIN, 170), record(TT_RENDERER_END, 190)}));
  records.append(recordRead({record(TT_NONE, 200)}));

  // Timing: the first read happens before any timing call, so its clock sample is not
  // taken; then a tiler begin before any clock sample (no packet), the sample (1 MHz, CPU
  // 5 s, GPU timer 2000), a tiler end at timer 3000 (5 s + 1000 x 256 us) and a renderer
  // begin at timer 2500 (5 s + 500 x 256 us); a begin with no event kind gives nothing.
  const Json::Value timing = WithReads(
      Scenario(), {{ClockSample(1000000, 4000000000ull, 1000)},
                   {TimerEvent(TT_TILER_BEGIN, 1500, 0, 7), ClockSample(1000000, 5000000000ull, 2000),
                    TimerEvent(TT_TILER_END, 3000, 0, 7), Event(TT_RENDERER_BEGIN, 40000, 0, {}, 2500, 9),
                    TimerEvent(TT_NONE, 2600, 0, 9)}});

  // Group 0 of this core delivers sources 103, 65, 117 and 150, then the eight custom
  // counters: 12 values. Growth counts between sample points: from the first sample (100,
  // 1000) to the last packet before the next sample (150, 1500); the jump across that sample
  // is not counted. 10 values cannot be told apart (no hardware value is used); 12 values
  // after 10 start a new baseline, dropping what the 10 values had grown (100), so only
  // 7007 - 7000 and 8070 - 8000 count. One frame per reading.
  const auto values = [](std::vector<uint32_t> head, size_t count) {
    head.resize(count, 0);
    return head;
  };
  const Json::Value hardware = WithReads(
      Scenario(),
      {Quiet(),
       {Event(TT_SAMPLE, 10, 2, values({100, 1000}, 12)), Event(TT_NONE, 20, 2, values({130, 1400}, 12)),
        Event(TT_NONE, 30, 2, values({150, 1500}, 12)), Event(TT_SAMPLE, 40, 2, values({1000, 9000}, 12))},
       {Event(TT_NONE, 50, 3, values({5000, 5000}, 10))},
       {Event(TT_NONE, 60, 4, values({5100, 5100}, 10)), moxss::Packet(3, {0, 1, 65}),
        Event(TT_NONE, 70, 4, values({7000, 8000}, 12)), Event(TT_NONE, 80, 4, values({7007, 8070}, 12))}});

  return {
      {"hardware counter growth", hardware,
       {"init", "counters", "group 0", "prime", "read", "value Triangles input per frame",
        "value Shaded vertices per frame", "read", "value Triangles input per frame", "read",
        "value Triangles input per frame", "value Shaded vertices per frame"},
       {"init 0 1", "read 1", "values 0 every+group", "value Triangles input per frame 50.0000",
        "value Shaded vertices per frame 500.0000", "read 1", "values 0 every+group",
        "value Triangles input per frame 0.0000", "read 1", "values 0 every+group",
        "value Triangles input per frame 7.0000", "value Shaded vertices per frame 70.0000"},
       {"25001 0x2000", "25001 0x1000", "35010 5"}},
      {"initialise", Scenario(), {"description", "init", "info", "deinit"},
       {"description MOXScopeDeveloper v14.143", "init 0 1", "groups 2", "deinit 0 0 0"},
       {"25001 discard 0x1000", "50000 0x60b", "60000 8: 0 1 5 6 23 24 26 27", "60000 0: null", "27000",
        "1"}},
      {"no core name", noCore, {"init", "deinitnull"}, {"init 5 0", "deinitnull"}, {"0 3"}},
      {"standard counters", Scenario(),
       {"init", "counters", "find 0 2", "find 1 3", "find 0 8", "find 4294967295 3"},
       {"init 0 1", "standard 0 2 2", "standard 1 3 1", "standard 0 8 -1", "standard 4294967295 3 1"},
       {}},
      {"busy time over two reads", tilerBase, {"init", "counters", "prime", "read 3 2", "read 3 2"},
       {"init 0 1", "read 1", "values -2 every", "std 3 33.3333",
        "std 2 0.0000", "read 1", "values -2 every", "std 3 100.0000", "std 2 0.0000"},
       {}},
      {"first reading after initialising",
       WithReads(Scenario(), {{Event(TT_TILER_BEGIN, 100), Event(TT_NONE, 150)}}),
       {"init", "counters", "read 3"}, {"init 0 1", "read 1", "values -2 every", "std 3 33.3333"},
       {}},
      {"end without begin", WithReads(Scenario(), {Quiet(), {Event(TT_TILER_END, 40), Event(TT_NONE, 80)}}),
       {"init", "counters", "prime", "read 3"},
       {"init 0 1", "read 1", "values -2 every", "std 3 50.0000"}, {}},
      {"time from the GPU timer",
       WithReads(Scenario(), {Quiet(), {TimerEvent(TT_TILER_BEGIN, 10), Event(TT_NONE, 200)}}),
       {"init", "counters", "prime", "read 3"},
       {"init 0 1", "read 1", "values -2 every", "std 3 20.0000"}, {}},
      {"truncated stream", truncated(100), {"init", "counters", "prime", "read 3"},
       {"init 0 1", "read 1", "values -2 every", "std 3 100.0000"}, {}},
      {"announced count wraps", truncated(0xFFFFFFFF), {"init", "counters", "prime", "read 3"},
       {"init 0 1", "read 1", "values -2 every", "std 3 100.0000"}, {}},
      {"failed read keeps the group request", failedRead,
       {"init", "counters", "prime", "group 1", "read 3", "read 3"},
       {"init 0 1", "read 0", "untouched 1", "read 1", "values -2 every",
        "std 3 100.0000"},
       {"25001 0x2000", "25001 0x1000", "25001 0x2000", "25001 0x1000", "25001 0x2000", "25001 0x1000",
        "35010 5"}},
      {"reading without values", tilerBase, {"init", "counters", "prime", "readnovalues", "readnull"},
       {"init 0 1", "readnovalues 0 1", "readnull 1"}, {}},
      {"legacy records", legacy, {"init", "counters", "prime", "read 3 2", "timing", "read 3 2"},
       {"init 0 1", "read 1", "values -2 every", "std 3 37.5000",
        "std 2 0.0000", "timing 0 1", "read 1", "values -2 every", "std 3 0.0000", "std 2 50.0000"},
       {"60000 8: 0 1 5 6 23 24 26 27", "20001 21845", "20001 21845", "20001 21845", "20001 21845",
        "60000 0: null"}},
      {"timing packets", timing, {"init", "readnull", "timing", "timing", "timing"},
       {"init 0 1", "readnull 1", "timing 2 0", "packet 3 5.256000 7", "packet 4 5.128000 9",
        "timing 0 1", "timing 0 1"},
       {}},
  };
}

}  // namespace moxscope
