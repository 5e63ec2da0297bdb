// The names eglGetProcAddress resolves to the library's own entry functions, so that calls made
// through the pointers it hands out are traced. Rows are searched in order and the first row
// with the name wins; a row with a null name ends the table.
#pragma once

namespace Ext {

struct SFunctionEntry {
  const char* name;
  const void* entry;
};

extern const SFunctionEntry functionTable[];

// The entry of the first row named `name`; null when no row has it.
const void* findFunction(const char* name);

}  // namespace Ext
