// The server's reader of an in-application client on arbitrary streams split into receives at
// arbitrary points (FuzzServerRecord.h), relaying to an in-memory GUI. Besides not crashing:
// the GUI receives well-framed blocks of the relay's identifiers only, each beginning with the
// client's id (142 with the process id), none larger than a whole client block and its id,
// and no more library or counter-name pieces than the totals announced before them.
#include "FuzzServerRecord.h"

namespace {

bool Relayable(uint32_t id) {
  switch (id) {
    case eRcHelloReply: case eRcLibraryBegin: case eRcLibrary: case eRcCountersBegin: case eRcCounterNames:
    case eRcCounterValues: case eRcAppLibConnected: case eRcProcessCommandLine: case eRcClosed:
    case eRcAppLibMark: case eRcProcessingBegin: case eRcProcessingEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakePath gui;
  fuzzserver::SConnected record(&gui);
  SServer* s = &record.server;
  FakePath* client = new FakePath;
  client->chunks = fuzzserver::Receives(data, size);
  if (!AppLibAdd(s, client)) __builtin_trap();
  // Every poll that keeps the client takes at least one receive.
  const size_t receives = client->chunks.size();
  for (size_t i = 0; i <= receives + 1 && s->clients; ++i) {
    const uint32_t result = AppLibPoll(s, s->clients);
    if (result == kAppLibGuiFailed) __builtin_trap();
    if (result == kAppLibDrop) AppLibDisconnect(s, s->clients);
  }
  const std::string got = gui.sent();
  uint64_t libraryLeft = 0, namesLeft = 0;
  size_t at = 0;
  while (at < got.size()) {
    if (got.size() - at < 8) __builtin_trap();
    const uint32_t word = fuzzserver::U32At(got, at);
    const uint32_t id = DataPathBlockDescriptionUnpackID(word);
    const uint32_t length = DataPathBlockDescriptionUnpackInfo(word);
    if (!Relayable(id) || length < 4 || got.size() - at - 4 < length) __builtin_trap();
    const uint32_t first = fuzzserver::U32At(got, at + 4);
    if (id != eRcProcessCommandLine && first != 0) __builtin_trap();
    if (id != eRcProcessCommandLine && length > kAppLibMaxBlock + 4) __builtin_trap();
    if (id == eRcLibraryBegin) libraryLeft = fuzzserver::U32At(got, at + 8);
    if (id == eRcCountersBegin) namesLeft = fuzzserver::U32At(got, at + 8);
    uint64_t& left = id == eRcLibrary ? libraryLeft : namesLeft;
    if (id == eRcLibrary || id == eRcCounterNames) {
      if (length - 4 > left) __builtin_trap();
      left -= length - 4;
    }
    at += 4 + length;
  }
  return 0;
}
