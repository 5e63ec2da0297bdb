// A library that calls through a forwarder without being one: the host-entry guard must judge
// it by its own symbols, not by those of the wrapper it depends on.
#include <GLES2/gl2.h>

extern "C" __attribute__((visibility("default"))) GLenum moxforwarder_user_entry(void) { return glGetError(); }
