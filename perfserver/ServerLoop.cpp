// The serving loop: waits for a GUI and runs the tick until the program is to end.
#include "Server.h"

// Not served yet: the server reports its start-up and goes straight to shutdown.
void ServerRun(SServer*) {}
