// Which OpenGL ES extensions a context's driver advertises: one byte per extension, filled
// from the context's GL_EXTENSIONS string at its first make-current. The extension recorders
// refuse calls whose flag is off.
#pragma once

// Whole-word test: true when name stands in the space-separated list, bounded by the list's
// start or a space before it and a space or the end after it. False for a null list, an empty
// name or a name holding a space. Only the space separates names.
bool isExtensionSupported(const char* list, const char* name);

struct GLESExtensions {
  GLESExtensions();

  // Sets every flag from the list (a refill clears flags whose names have gone). A null list
  // only sets the initialised mark; the flags keep their values.
  void Initialise(const char* list);

#define MOX_GLES_EXT(member, name) bool member;
#include "trace/ext/ExtensionFlags.inc"
  bool initialised;  // Initialise ran (says nothing about the string it got)

  static const unsigned count;
  // Extension name of flag i (in flag order), null past the end.
  static const char* name(unsigned i);
  // Flag i by index, for code that walks the table; null past the end.
  bool* flag(unsigned i);
  const bool* flag(unsigned i) const { return const_cast<GLESExtensions*>(this)->flag(i); }
};
