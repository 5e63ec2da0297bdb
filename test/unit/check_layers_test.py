#!/usr/bin/env python3
"""The layer check against small trees: what it must refuse and what it must let through."""
import os
import runpy
import sys
import tempfile
import types

layers = types.SimpleNamespace(**runpy.run_path(sys.argv[1]))


def tree(files):
    root = tempfile.mkdtemp(prefix="layers-")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


DOWNWARD = {
    "trace/core/Base.h": "#pragma once\n",
    "trace/core/Base.cpp": '#include "Base.h"\n',
    "trace/egl/Api.h": '#include "Base.h"\n',
    "trace/gles2/Other.cpp": '#include "trace/egl/Api.h"\n#include "gles2_functions.inc"\n',
    "trace/profiler/Tool.cpp": '#include "trace/egl/Api.h"\n#include "trace/core/Base.h"\n',
}

CASES = [
    # (name, extra files, known, faults expected)
    ("downward and sideways includes pass", {}, set(), 0),
    ("base including an API header by path", {"trace/core/Up.cpp": '#include "trace/egl/Api.h"\n'},
     set(), 1),
    ("base including a generated API list by bare name",
     {"trace/links/Up.cpp": '#include "egl_functions.inc"\n'}, set(), 1),
    ("API folder including a tool", {"trace/cl/Up.cpp": '#include "trace/profiler/Tool.h"\n',
                                     "trace/profiler/Tool.h": "#pragma once\n"}, set(), 1),
    ("a bare name found beside the including file", {
        "trace/egl/Near.h": "#pragma once\n", "trace/egl/Uses.cpp": '#include "Near.h"\n'}, set(), 0),
    ("a folder with no layer", {"trace/newthing/X.cpp": "\n"}, set(), 1),
    ("a listed upward include passes", {"trace/core/Up.cpp": '#include "trace/egl/Api.h"\n'},
     {("trace/core/Up.cpp", "trace/egl/Api.h")}, 0),
    ("a listed include that is gone fails", {}, {("trace/core/Up.cpp", "trace/egl/Api.h")}, 1),
]

failed = 0
for name, extra, known, expected in CASES:
    files = dict(DOWNWARD)
    files.update(extra)
    faults = layers.check(tree(files), known)
    if len(faults) != expected:
        failed += 1
        print("FAIL %s: expected %d fault(s), got %s" % (name, expected, faults))
    else:
        print("ok   %s" % name)
sys.exit(1 if failed else 0)
