/*
 * Holds the process-wide hook table, which SetLayerHooks replaces as a whole.
 */
#include "LayerHooks.h"

SLayerHooks g_layerHooks;

void SetLayerHooks(const SLayerHooks& hooks) { g_layerHooks = hooks; }
