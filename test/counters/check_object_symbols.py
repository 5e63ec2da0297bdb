#!/usr/bin/env python3
"""The delivered VYXK object defines its lookup and needs nothing beyond the C/C++ runtime."""
import re
import subprocess
import sys

nm, obj = sys.argv[1], sys.argv[2]
EXPECTED = "CounterGenSetupHWCounterVYXK(SMOXSSExtendedCounter&, EVYXKRawCounter)"
# What the C and C++ runtimes provide to any object.
RUNTIME = re.compile(r"^(_ZNSt|_ZSt|_ZdlPv|_Znwm|_Znam|_ZdaPv|__cxa_|__gxx_personality_v0$|"
                     r"_Unwind_|__stack_chk_fail$|_GLOBAL_OFFSET_TABLE_$|"
                     r"mem(cpy|set|move|cmp)$|__assert_fail$|abort$)")


def symbols(*flags):
    out = subprocess.run([nm, *flags, obj], check=True, capture_output=True, text=True).stdout
    return [line.split(None, 2) for line in out.splitlines() if line.strip()]


defined = [s for s in symbols("-C", "--defined-only") if len(s) == 3 and s[2] == EXPECTED]
foreign = [s[-1] for s in symbols("--undefined-only") if not RUNTIME.match(s[-1])]
checks = [
    (bool(defined) and defined[0][1] == "T", f"{EXPECTED} is defined as code"),
    (not foreign, "no undefined symbol beyond the runtime: " + " ".join(foreign)),
]
for ok, what in checks:
    if not ok:
        print("FAILED:", what)
failed = sum(1 for ok, _ in checks if not ok)
print(f"{len(checks) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
