// The counter library's free functions over its records.
#pragma once

#include "CounterGenTypes.h"

// Unites two later-family selections of one signal group into a; a mask of several bits
// can only take part when its record says it is a union (wholeMask 0). a is changed only
// on success.
bool CounterGenBlockSum(SMOXSSBlockCounter& a, const SMOXSSBlockCounter& b);

// Unites two touching bit ranges of one register into a, which then counts the sum of their
// bits; a range of several bits can only take part when it is itself a sum (bitUnion 1).
// a is changed only on success.
bool CounterGenExtendedSum(SMOXSSExtendedCounter& a, const SMOXSSExtendedCounter& b);
