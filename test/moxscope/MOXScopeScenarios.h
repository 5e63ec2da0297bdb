// Scope-services scenarios for the MOXScope tests, shared by the in-process tests and the
// client program's tests. Packet types the services describe (tag values of the timing tags):
//   type 0, an event:  frame (0x200000), timing type (0x500000), GPU time (0x800000),
//                      GPU timer (0x900000), process id (0x300000), then counter values;
//   type 1, no time:   frame, timing type, GPU timer, process id (time = timer x 16);
//   type 2, a clock sample: rate (0xD00000), CPU ns low (0xE00000) and high (0xE00001),
//                      GPU timer (0xF00000);
//   type 3, a sample:  restart marker (0x600000), sample flag (0x4B0000), GPU time.
// Timing types (the services' numbers) turn into events: 2/3 tiler begin/end, 4/5 renderer
// begin/end, 8 the counter sample, 33/34 compute begin/end, 10 no event.
#pragma once

#include <string>
#include <vector>

#include "ScopeServicesScenario.h"

namespace moxscope {

using Words = std::vector<uint32_t>;

enum : uint32_t {
  TT_TILER_BEGIN = 2,
  TT_TILER_END = 3,
  TT_RENDERER_BEGIN = 4,
  TT_RENDERER_END = 5,
  TT_SAMPLE = 8,
  TT_NONE = 10,
  TT_COMPUTE_BEGIN = 33,
  TT_COMPUTE_END = 34,
};

// An event packet of type 0; counters follow the five tags.
inline Json::Value Event(uint32_t timingType, uint32_t time, uint32_t frame = 0,
                         const Words& counters = {}, uint32_t timer = 0, uint32_t pid = 0) {
  Words w = {frame, timingType, time, timer, pid};
  w.insert(w.end(), counters.begin(), counters.end());
  return moxss::Packet(0, w);
}
// Type 1: no GPU time word, only the timer.
inline Json::Value TimerEvent(uint32_t timingType, uint32_t timer, uint32_t frame = 0,
                              uint32_t pid = 0) {
  return moxss::Packet(1, {frame, timingType, timer, pid});
}
inline Json::Value ClockSample(uint32_t rate, uint64_t cpuNs, uint32_t gpuTimer) {
  return moxss::Packet(2, {rate, uint32_t(cpuNs), uint32_t(cpuNs >> 32), gpuTimer});
}

// A later-family core (ZYN1 counter layout: blocks 10000 to 14000, one instance of four
// slots each) whose services offer every entry but 35000, so groups are committed as blocks.
inline Json::Value Scenario(const char* core = "ZYN4.40.2.30") {
  Json::Value s;
  s["entries"] = moxss::Array({0, 1, 30001, 30020, 30030, 30040, 50000, 20001, 25000, 25001,
                               27000, 35010, 40000, 60000});
  Json::Value& info = s["info"];
  info["coreName"] = core;
  info["driverBuild"] = "build 3";
  info["coreCount"] = 1;
  info["countersPerCore"] = 4;
  info["capabilities"] = 1;
  info["blockIds"] = moxss::Array({10000, 11000, 12000, 13000, 14000});
  info["blockSlots"] = moxss::Array({4, 4, 4, 4, 4});
  info["blockInstances"] = moxss::Array({1, 1, 1, 1, 1});
  info["tagLists"].append(moxss::Array({0x200000, 0x500000, 0x800000, 0x900000, 0x300000}));
  info["tagLists"].append(moxss::Array({0x200000, 0x500000, 0x900000, 0x300000}));
  info["tagLists"].append(moxss::Array({0xD00000, 0xE00000, 0xE00001, 0xF00000}));
  info["tagLists"].append(moxss::Array({0x600000, 0x4B0000, 0x800000}));
  return s;
}

// Stream 0x1000 delivers the packets of each read in turn; stream 0x2000 nothing.
inline Json::Value WithReads(Json::Value s, const std::vector<std::vector<Json::Value>>& reads) {
  Json::Value& queue = s["streams"]["0x1000"];
  queue = Json::Value(Json::arrayValue);
  for (const auto& packets : reads) queue.append(moxss::Delivery(packets));
  return s;
}

// A read that changes nothing: one packet of a type the services never described.
inline std::vector<Json::Value> Quiet() { return {moxss::Packet(9, {})}; }

}  // namespace moxscope
