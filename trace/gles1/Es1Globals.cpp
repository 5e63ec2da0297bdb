/*
 * Answers the client-array slot count with a constant, needing no context.
 */
#include "Es1Globals.h"

uint32_t Es1::getMaxVertexAttribs() { return 14; }
