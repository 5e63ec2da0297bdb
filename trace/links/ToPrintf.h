// Log sink of the data paths. The recorder library discards every message; the
// performance server links a printing ToPrintf of its own.
#pragma once

// Opaque to the data paths: they only keep and pass on a pointer (which may be null).
struct SToPrintf;

void ToPrintf(SToPrintf* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
