/*
 * Keeps EGL extension strings as flags that can be read by member or by index. For the display set
 * and the client set alike, one list is expanded into a name table and a table of member pointers,
 * and Initialise hands both to a shared helper together with the advertised string.
 */
#include "trace/ext/EGLExtensionLoader.h"

#include "trace/ext/ExtensionTable.h"

namespace {
const char* const kDisplayNames[] = {
#define MOX_EGL_DISPLAY_EXT(member, name) name,
#include "trace/ext/ExtensionFlags.inc"
};
// Rows must stay in the order of the name table: the index alone pairs a name with its flag.
bool EGLDisplayExtensions::* const kDisplayFlags[] = {
#define MOX_EGL_DISPLAY_EXT(member, name) &EGLDisplayExtensions::member,
#include "trace/ext/ExtensionFlags.inc"
};
const char* const kClientNames[] = {
#define MOX_EGL_CLIENT_EXT(member, name) name,
#include "trace/ext/ExtensionFlags.inc"
};
bool EGLClientExtensions::* const kClientFlags[] = {
#define MOX_EGL_CLIENT_EXT(member, name) &EGLClientExtensions::member,
#include "trace/ext/ExtensionFlags.inc"
};
}  // namespace

// A compile-time constant, so it is already set when constructors of static objects run.
const unsigned EGLDisplayExtensions::count = sizeof kDisplayNames / sizeof kDisplayNames[0];

EGLDisplayExtensions::EGLDisplayExtensions() { mox_ext::clearFlags(*this, kDisplayFlags); }

void EGLDisplayExtensions::Initialise(const char* list) {
  mox_ext::initialiseFlags(*this, kDisplayFlags, kDisplayNames, list);
}

const char* EGLDisplayExtensions::name(unsigned i) { return i < count ? kDisplayNames[i] : nullptr; }

// An index of count or more gives null, so callers must check before writing through the pointer.
bool* EGLDisplayExtensions::flag(unsigned i) { return i < count ? &(this->*kDisplayFlags[i]) : nullptr; }

const unsigned EGLClientExtensions::count = sizeof kClientNames / sizeof kClientNames[0];

EGLClientExtensions::EGLClientExtensions() { mox_ext::clearFlags(*this, kClientFlags); }

void EGLClientExtensions::Initialise(const char* list) {
  mox_ext::initialiseFlags(*this, kClientFlags, kClientNames, list);
}

const char* EGLClientExtensions::name(unsigned i) { return i < count ? kClientNames[i] : nullptr; }

bool* EGLClientExtensions::flag(unsigned i) { return i < count ? &(this->*kClientFlags[i]) : nullptr; }
