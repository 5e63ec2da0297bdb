#!/usr/bin/env python3
"""Reads the quoted includes of the library's sources and fails on one that runs upward.

The library is built in three layers, each folder in one of them:
  base   trace/core, trace/links       knows no graphics API
  api    trace/egl, gles1, gles2, gles3, ext, cl, gl   may use each other and the base
  tools  trace/profiler, trace/main    may use everything below
A file may include its own layer or a lower one. A bare include is found beside the file first,
then in trace/core (the one folder on the include path besides the root); a name found in
neither is generated, and belongs to the folder whose name it starts with (core_call_ids.h,
the named call ids, is the base's).

KNOWN lists the upward includes still standing, each with the reason; an include not listed
fails, and so does a listed one that is gone, so the list cannot grow or go stale quietly.

Usage: check_layers.py [ROOT]   (ROOT is the source tree; the default is this script's tree)
"""
import os
import re
import sys

LAYERS = {
    "core": 0, "links": 0,
    "egl": 1, "gles1": 1, "gles2": 1, "gles3": 1, "ext": 1, "cl": 1, "gl": 1,
    "profiler": 2, "main": 2,
}
NAMES = {0: "base", 1: "api", 2: "tools"}
GENERATED = re.compile(r"^(core|egl|gles1|gles2|gles3|ext|cl)_")

# (including file, included file): upward includes allowed for a while, each with its reason.
# None stands today.
KNOWN = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def folder_of(path):
    parts = path.split("/")
    if len(parts) >= 3 and parts[0] == "trace":
        return parts[1]
    return None


def resolve(root, src, name):
    """The included file as a root-relative path, or None when it is not in the tree."""
    for base in (os.path.dirname(src), "", "trace/core"):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def layer_of_include(root, src, name):
    target = resolve(root, src, name)
    if target is not None:
        folder = folder_of(target)
        return target, (LAYERS.get(folder) if folder else None)
    m = GENERATED.match(os.path.basename(name))
    if m:
        return "trace/%s/<generated %s>" % (m.group(1), name), LAYERS[m.group(1)]
    return name, None


def check(root, known=KNOWN):
    found = set()
    faults = []
    trace = os.path.join(root, "trace")
    for dirpath, _, files in os.walk(trace):
        for f in sorted(files):
            if not f.endswith(SOURCES):
                continue
            src = os.path.relpath(os.path.join(dirpath, f), root)
            folder = folder_of(src)
            if folder not in LAYERS:
                faults.append("%s: folder trace/%s has no layer" % (src, folder))
                continue
            with open(os.path.join(root, src), encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            for name in INCLUDE.findall(text):
                target, layer = layer_of_include(root, src, name)
                if layer is None or layer <= LAYERS[folder]:
                    continue
                if (src, target) in known:
                    found.add((src, target))
                    continue
                faults.append("%s (%s) includes %s (%s)" %
                              (src, NAMES[LAYERS[folder]], target, NAMES[layer]))
    for src, target in sorted(known - found):
        faults.append("listed as known but gone, take it off the list: %s -> %s" % (src, target))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the layer order base < api < tools" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
