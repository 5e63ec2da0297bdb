// The load order of the library's process-wide objects that live in different units. An object
// marked here is built before every object without a mark, lower numbers first, and destroyed
// in reverse, whatever order the units were linked in.
#pragma once

#define MOX_LOAD_ORDER(n) __attribute__((init_priority(n)))

// The EGL host table's holder: destroyed last, after the base's objects, which may still reach
// the EGL driver while they go.
#define MOX_ORDER_EGL_HOST 60000
// The base's objects (the trace writer's buffers, the global lock, the configuration): built
// before anything that starts the library, destroyed after the other API host tables.
#define MOX_ORDER_BASE 60100
