#!/usr/bin/env python3
"""libMOXTrace exports exactly the nine MOXScope functions among its plain MOXScope names."""
import subprocess
import sys

nm, lib = sys.argv[1], sys.argv[2]
EXPECTED = {
    "MOXScopeGetDescription", "MOXScopeInitialise", "MOXScopeGetCounters", "MOXScopeGetInfo",
    "MOXScopeFindStandardCounter", "MOXScopeSetGroup", "MOXScopeReadCounters",
    "MOXScopeReadTimingData", "MOXScopeDeInitialise",
}
out = subprocess.run([nm, "-D", "--defined-only", lib], check=True, capture_output=True,
                     text=True).stdout
found = {}
for line in out.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[2].startswith("MOXScope"):
        found[parts[2]] = parts[1]
failures = []
if set(found) != EXPECTED:
    failures.append("MOXScope names: missing %s, extra %s"
                    % (sorted(EXPECTED - set(found)), sorted(set(found) - EXPECTED)))
failures += ["%s is not code (%s)" % (n, t) for n, t in sorted(found.items()) if t != "T"]
for f in failures:
    print("FAILED:", f)
print("%d MOXScope names exported, %d failures" % (len(found), len(failures)))
sys.exit(1 if failures else 0)
