// Test stand-in for the server's log sink: keeps every data-path message for inspection.
#pragma once

#include <string>

// Returns the messages logged since the last call and forgets them.
std::string TakeLinkLog();
