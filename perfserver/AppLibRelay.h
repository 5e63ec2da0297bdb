// The relay between in-application clients (shared memory) and the GUI: client blocks are
// checked and passed on with the client's id in front, the GUI's block 112 goes back to the
// addressed client, and each client is announced again on every new GUI connection.
#pragma once

#include <cstdint>

class CDataPath;
struct SAppLibClient;
struct SServer;

// Largest whole block a client may send; blocks 100 and 132 are relayed piecewise instead.
constexpr uint32_t kAppLibMaxBlock = 16384;
constexpr uint32_t kAppLibProtocolVersion = 14;

// What AppLibPoll asks of the tick.
enum : uint32_t {
  kAppLibIdle = 0,       // nothing more to read now
  kAppLibGuiFailed = 1,  // a write to the GUI failed: the GUI connection ends
  kAppLibDrop = 2,       // the client must be dropped
};

// Puts a client for an accepted link at the head of the list (the record owns the link); null
// when no record could be had (the link is then deleted).
SAppLibClient* AppLibAdd(SServer* server, CDataPath* link);
uint32_t AppLibPoll(SServer* server, SAppLibClient* client);
// Unlinks and frees the client; false when the notice to the GUI failed.
bool AppLibDisconnect(SServer* server, SAppLibClient* client);
// The tick's steps that accept new clients and serve every client; false ends the GUI
// connection.
bool AppLibServeClients(SServer* server);
// GUI block 112, its description word read; false ends the GUI connection.
bool AppLibRelayFromGUI(SServer* server, uint32_t blockId, uint32_t length);
