/* Drives the MOXScope functions from a list of commands, printing one line per result.
 * Built into the C client program (linked with libMOXTrace) and into the in-process tests
 * (linked with the library's objects), so both run the same scripts.
 *
 * Commands (one per string):
 *   init                "init <result> <handle set: 0|1>"
 *   description         "description <text>"
 *   counters            "counters <count>", then "def <group> <percentage> <name>" per definition
 *   info                "groups <count>"
 *   find <group> <n>    "standard <group> <n> <index>" (group as an unsigned number)
 *   group <g>           MOXScopeSetGroup, no output
 *   read [n ...]        "read <0|1> <us before> <us after>"; when true also
 *                       "values <activeGroup> <valueCount>" and "std <n> <value>" for each
 *                       standard counter n listed (value %.4f, or "absent")
 *   readnull            MOXScopeReadCounters without a reading: "readnull <0|1>"
 *   readnovalues        a reading whose values are null: "readnovalues <0|1> <untouched 0|1>"
 *   value <name>        "value <name> <value %.4f>" from the latest filled reading (or "absent")
 *   timing              "timing <count> <null 0|1>", then "packet <kind> <seconds %.6f> <pid>"
 *   sleep <ms>
 *   deinit              MOXScopeDeInitialise with all three: "deinit <handle> <defs> <values>"
 *                       (each 0 when cleared)
 *   deinitnull          MOXScopeDeInitialise(null, null, null): "deinitnull"
 * Returns 0, or 2 for an unknown command. */
#ifndef MOX_TEST_MOXSCOPE_SCRIPT_H
#define MOX_TEST_MOXSCOPE_SCRIPT_H

#include <stdio.h>

#include "MOXScope.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by "init" in place of MOXScopeInitialise (may be null: MOXScopeInitialise). */
typedef uint32_t (*MOXScopeScriptInit)(SMOXScopeImplData** handle);

int MOXScopeRunScript(int count, const char* const* commands, FILE* out, MOXScopeScriptInit init);

#ifdef __cplusplus
}
#endif

#endif
