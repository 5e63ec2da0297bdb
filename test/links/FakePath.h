// An in-memory data path: receives come from scripted chunks, sends are recorded.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "DataPath.h"

class FakePath : public CDataPath {
 public:
  FakePath() : CDataPath(nullptr) {}

  // Each DataReceiveData call hands out (part of) the front chunk; an empty chunk is a
  // call that finds nothing. With no chunks left, nothing is available.
  std::deque<std::string> chunks;
  bool failReceive = false;
  std::vector<uint32_t> requested;  // count asked for by each DataReceiveData

  std::vector<std::string> sends;   // one entry per DataSendBytes call
  int sendsBeforeFailure = -1;      // fail from this call on (-1: never)

  std::string sent() const {
    std::string all;
    for (const auto& s : sends) all += s;
    return all;
  }

  bool DataOpenServerTryAccept() override { return true; }
  uint32_t DataOpenClientTryAccept() override { return kDataPathDone; }
  bool DataSendBytes(const char* bytes, uint32_t count) override {
    if (sendsBeforeFailure >= 0 && static_cast<int>(sends.size()) >= sendsBeforeFailure)
      return false;
    sends.emplace_back(bytes ? std::string(bytes, count) : std::string());
    return true;
  }
  bool DataSendFlush() override { return true; }
  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override {
    requested.push_back(count);
    if (failReceive) return kDataPathFailed;
    uint32_t got = 0;
    if (!chunks.empty()) {
      std::string& front = chunks.front();
      got = std::min<uint32_t>(count, static_cast<uint32_t>(front.size()));
      memcpy(dst, front.data(), got);
      front.erase(0, got);
      if (front.empty()) chunks.pop_front();
    }
    if (received) *received = got;
    return got > 0 ? kDataPathDone : kDataPathPending;
  }
};
