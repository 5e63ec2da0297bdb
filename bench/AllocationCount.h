// How many allocations the program has made: a benchmark that links AllocationCount.cpp
// replaces the global allocation functions with counting ones and shows that a loop
// allocates nothing.
#pragma once

#include <cstddef>

size_t AllocationCount();
