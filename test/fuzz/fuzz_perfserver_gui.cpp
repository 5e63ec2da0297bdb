// The server's reader of the GUI's blocks on arbitrary streams split into receives at
// arbitrary points (FuzzServerRecord.h), with one in-application client to which block 112 is
// relayed. Besides not crashing: while the client stays, what it received is whole blocks 112
// whose lengths are those the GUI announced less the client id.
#include "FuzzServerRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzserver::EndingPath gui;
  gui.chunks = fuzzserver::Receives(data, size);
  fuzzserver::SConnected record(&gui);
  SServer* s = &record.server;
  FakePath* client = new FakePath;
  if (!AppLibAdd(s, client)) __builtin_trap();
  s->clients->state = 3;
  s->clients->announcedConnection = 1;
  // Each call that keeps the connection takes at least one receive.
  const size_t receives = gui.chunks.size();
  for (size_t i = 0; i <= receives + 1 && ServerReadGUIBlocks(s); ++i) {
  }
  g_quit = false;
  if (s->clients) {
    const std::string got = client->sent();
    size_t at = 0;
    while (at < got.size()) {
      if (got.size() - at < 4) __builtin_trap();
      const uint32_t word = fuzzserver::U32At(got, at);
      if (DataPathBlockDescriptionUnpackID(word) != eRcLibraryItemData) __builtin_trap();
      at += 4 + DataPathBlockDescriptionUnpackInfo(word);
    }
    if (at != got.size()) __builtin_trap();
  }
  return 0;
}
