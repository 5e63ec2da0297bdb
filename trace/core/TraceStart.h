// The base's start and stop. The library's start-up calls them (after it has filled the layer
// hooks); a program built on the base alone calls them itself.
#pragma once

// Creates the thread buffers' key and reads the configuration (opening the trace it names).
// Does nothing in the installer's query run.
void StartTraceBase();
// Frees the calling thread's buffer and ends the trace (footer, close). Other live threads keep
// their buffers.
void StopTraceBase();
