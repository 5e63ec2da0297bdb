// The scope-services scenario of the server's tests: a later-family core with counter blocks
// and custom counters; its driver version (1.2.3.4) and core revision (1.2.3.5) differ.
#pragma once

#include <cstdint>
#include <vector>

#include "ScopeServicesScenario.h"

namespace perftest {

inline Json::Value LaterFamilyCore(const std::vector<uint32_t>& entries) {
  Json::Value s;
  s["entries"] = moxss::Array(entries);
  Json::Value& info = s["info"];
  info["coreName"] = "ZYN4.40.2.30";
  info["driverBuild"] = "build 17";
  info["driverVersion"] = 1234;
  info["coreRevision"] = 0x01020305;
  info["coreCount"] = 2;
  info["countersPerCore"] = 8;
  info["capabilities"] = 1;
  info["tagLists"].append(moxss::Array({0x200000, 0x300000}));
  info["blockIds"] = moxss::Array({10000, 11000, 12000});
  info["blockSlots"] = moxss::Array({4, 3, 2});
  info["blockInstances"] = moxss::Array({2, 1, 1});
  return s;
}

}  // namespace perftest
