/*
 * Expands one list of extensions twice, into a table of names and a table of member pointers, so
 * that index i means the same extension in both. Construction and Initialise hand these tables to
 * shared helpers, while name and flag index them directly after a bounds check.
 */
#include "trace/ext/GLESExtensionLoader.h"

#include <cstring>

#include "trace/ext/ExtensionTable.h"

bool isExtensionSupported(const char* list, const char* name) {
  if (!list || !name || !*name || std::strchr(name, ' ')) return false;
  const size_t length = std::strlen(name);
  // A failed hit does not end the search: for GL_a in "GL_ab GL_a", offset 0 fails because b
  // follows, and offset 6 matches.
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    const bool startsWord = at == list || at[-1] == ' ';
    const char after = at[length];
    if (startsWord && (after == ' ' || after == '\0')) return true;
  }
  return false;
}

namespace {
const char* const kNames[] = {
#define MOX_GLES_EXT(member, name) name,
#include "trace/ext/ExtensionFlags.inc"
};
bool GLESExtensions::* const kFlags[] = {
#define MOX_GLES_EXT(member, name) &GLESExtensions::member,
#include "trace/ext/ExtensionFlags.inc"
};
}  // namespace

const unsigned GLESExtensions::count = sizeof kNames / sizeof kNames[0];

GLESExtensions::GLESExtensions() { mox_ext::clearFlags(*this, kFlags); }

void GLESExtensions::Initialise(const char* list) { mox_ext::initialiseFlags(*this, kFlags, kNames, list); }

const char* GLESExtensions::name(unsigned i) { return i < count ? kNames[i] : nullptr; }

bool* GLESExtensions::flag(unsigned i) { return i < count ? &(this->*kFlags[i]) : nullptr; }
