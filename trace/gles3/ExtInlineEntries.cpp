// The viewport-array and multiview entries, recording themselves from their API list rows.
#include "trace/gles3/InlineEntry.h"

#include "ext_entries.inc"
