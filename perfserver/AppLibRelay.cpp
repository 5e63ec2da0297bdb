// Clients are not relayed yet: the acceptor opened at start-up is not polled, so the client
// list stays empty.
#include "AppLibRelay.h"

#include "Server.h"

bool AppLibServeClients(SServer*) { return true; }

bool AppLibRelayFromGUI(SServer* s, uint32_t, uint32_t length) {
  // A client id and at least one byte for it.
  if (length < 8) return false;
  // No client can have the id: the block is read and dropped.
  return DataPathDiscardBytes(*s->guiLink, length);
}
