// The relay between in-application clients and the GUI, as far as the serving loop calls it.
#pragma once

#include <cstdint>

struct SServer;

// Steps of the tick that accept new clients and read the connected ones; false ends the GUI
// connection.
bool AppLibServeClients(SServer* server);
// GUI block 112, its description word read; false ends the GUI connection.
bool AppLibRelayFromGUI(SServer* server, uint32_t blockId, uint32_t length);
