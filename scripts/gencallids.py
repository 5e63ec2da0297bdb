#!/usr/bin/env python3
"""Writes the header of named call ids from the API lists, and checks the call-information rows.

Every traced function's call id is written once, in its API list (trace/*/*.api; the OpenGL ES 1
list derives its ids: slot k is 3001 + k). This script turns the lists into one C++ header of
named constants, one namespace per list:
  CallId::Egl    trace/egl/egl.api       CallId::Gles   trace/gles2/gles2.api (2.0 to 3.2)
  CallId::Gles1  trace/gles1/gles1.api   CallId::Ext    trace/ext/ext.api
  CallId::Cl     trace/cl/cl.api
A row of trace/core/CallInformation.inc that no list names (the library's own records, such as
the display information, and functions the lists carry without an id) gets its constant from the
row, in the namespace of its table, named by the row's text with everything but letters and
digits dropped. CallTable:: holds the first and last id of each call-information table.

Before writing, the call-information rows are checked against the lists: every listed id has a
row of its API's tables with the function's name (the extkhr tier may add "KHR" to it), no id is
listed twice, and no two constants of a namespace share a name. A fault ends the build.

Usage: gencallids.py --info CallInformation.inc --egl L --gles1 L --gles L --ext L --cl L -o OUT
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genapi  # noqa: E402

GLES1_FIRST_ID = 3001

# Namespace of each list, and the call-information tables its ids live in.
LISTS = (
    ("egl", "Egl", ("EGL", "EGL_EXT", "EGL_SPECIAL")),
    ("gles1", "Gles1", ("GLES11",)),
    ("gles", "Gles", ("GLES2", "GLES3", "GLES31", "GLES32")),
    ("ext", "Ext", ("GLES_EXT",)),
    ("cl", "Cl", ("CL", "CL_EXT")),
)

ROW = re.compile(r'^\s*MOX_CALL\(\s*(\w+)\s*,\s*(\d+)\s*,\s*"([^"]*)"')
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


class CallIdError(Exception):
    pass


def read_rows(path):
    """(table, id, name) of every MOX_CALL row, in file order."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if m:
                rows.append((m.group(1), int(m.group(2)), m.group(3)))
    if not rows:
        raise CallIdError("%s: no MOX_CALL rows" % path)
    return rows


def listed_ids(key, path):
    """(name, id, tier) of every function of the list that has a call id."""
    functions = genapi.parse(path)
    out = []
    for slot, fn in enumerate(functions):
        if key == "gles1":
            out.append((fn["name"], GLES1_FIRST_ID + slot, fn["tier"]))
        elif "id" in fn["notes"]:
            value = fn["notes"]["id"]
            if not value.isdigit():
                raise CallIdError("%s: %s: id must be a number" % (path, fn["name"]))
            out.append((fn["name"], int(value), fn["tier"]))
    return out


def row_identifier(text):
    """The constant's name for a row no list names: its letters and digits."""
    name = re.sub(r"[^A-Za-z0-9_ ]", "", text)
    words = name.split()
    if len(words) > 1:
        name = "".join(w[:1].upper() + w[1:] for w in words)
    else:
        name = "".join(words)
    if not IDENT.match(name):
        raise CallIdError("call-information row '%s' gives no C++ name" % text)
    return name


def table_constant(table):
    return "".join(part.capitalize() for part in table.split("_"))


def build(info_path, lists):
    rows = read_rows(info_path)
    by_id = {}
    for table, ident, name in rows:
        if ident in by_id:
            raise CallIdError("%s: id %d has two rows" % (info_path, ident))
        by_id[ident] = (table, name)

    faults = []
    spaces = []  # (namespace, [(name, id)])
    taken = {}  # id -> list that names it
    for key, space, tables in LISTS:
        path = lists[key]
        constants = []
        for name, ident, tier in listed_ids(key, path):
            where = "%s: %s" % (path, name)
            if ident in taken:
                faults.append("%s: id %d is also listed by %s" % (where, ident, taken[ident]))
                continue
            taken[ident] = where
            row = by_id.get(ident)
            if row is None:
                faults.append("%s: id %d has no row in %s" % (where, ident, info_path))
                continue
            table, shown = row
            if table not in tables:
                faults.append("%s: id %d is a row of table %s, not of %s" %
                              (where, ident, table, "/".join(tables)))
            elif shown != name and not (tier == "extkhr" and name == shown + "KHR"):
                faults.append("%s: id %d is '%s' in %s" % (where, ident, shown, info_path))
            constants.append((name, ident))
        spaces.append([space, tables, constants])

    # Rows that no list names: the first row of a table (its base, in CallTable::) or the
    # library's own records, named from the row.
    first = {}
    last = {}
    for table, ident, name in rows:
        first.setdefault(table, ident)
        last[table] = ident
        if ident in taken or (name == "" and first[table] == ident):
            continue
        if name == "":
            faults.append("%s: id %d has no name" % (info_path, ident))
            continue
        for entry in spaces:
            if table in entry[1]:
                entry[2].append((row_identifier(name), ident))
                break
        else:
            faults.append("%s: table %s belongs to no list" % (info_path, table))

    for space, _, constants in spaces:
        seen = {}
        for name, ident in constants:
            if name in seen and seen[name] != ident:
                faults.append("CallId::%s::%s names ids %d and %d" % (space, name, seen[name], ident))
            seen[name] = ident
    if faults:
        raise CallIdError("\n".join(faults))
    return spaces, [(table, first[table], last[table]) for table in first]


def render(spaces, tables, source_note):
    out = [
        "// Generated by scripts/gencallids.py from %s; do not edit." % source_note,
        "// The call id of every traced function by its name, one namespace per API list, and the",
        "// id range of each call-information table. Name an id through these, never by its number.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace CallId {",
    ]
    for space, _, constants in spaces:
        out.append("namespace %s {" % space)
        for name, ident in sorted(constants, key=lambda c: c[1]):
            out.append("constexpr uint16_t %s = %d;" % (name, ident))
        out.append("}  // namespace %s" % space)
    out.append("}  // namespace CallId")
    out.append("")
    out.append("namespace CallTable {")
    for table, lo, hi in tables:
        t = table_constant(table)
        out.append("constexpr uint16_t k%sFirst = %d;" % (t, lo))
        out.append("constexpr uint16_t k%sLast = %d;" % (t, hi))
    out.append("}  // namespace CallTable")
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--info", required=True, help="trace/core/CallInformation.inc")
    for key, _, _ in LISTS:
        ap.add_argument("--" + key, required=True, help="the %s list" % key)
    ap.add_argument("-o", "--output", required=True, help="the header to write")
    args = ap.parse_args()
    lists = {key: getattr(args, key) for key, _, _ in LISTS}
    try:
        spaces, tables = build(args.info, lists)
    except (CallIdError, genapi.ListError) as e:
        print("gencallids: %s" % e, file=sys.stderr)
        return 1
    note = "the API lists and trace/core/CallInformation.inc"
    genapi.write_if_changed(args.output, render(spaces, tables, note))
    return 0


if __name__ == "__main__":
    sys.exit(main())
