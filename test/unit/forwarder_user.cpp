// A library that calls through a forwarder without being one: the host-entry guard must judge
// it by its own symbols, not by those of the wrapper it depends on. It even reads the wrapper's
// marker, so that its own symbol table names the marker without defining it.
#include <GLES2/gl2.h>

extern "C" const int MOXTraceForwarderMarker;

extern "C" __attribute__((visibility("default"))) GLenum moxforwarder_user_entry(void) { return glGetError(); }
extern "C" __attribute__((visibility("default"))) int moxforwarder_user_marker(void) { return MOXTraceForwarderMarker; }
