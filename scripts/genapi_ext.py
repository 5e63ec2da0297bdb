"""The extension-layer outputs of genapi.py: the rows of the ext:: entry functions and recorders.

From the annotated extension list (trace/ext/ext.api, annotations described at its top) it
writes, for every function annotated with "rec" but not "form" (the forms belong to the gles::
entries of the same list):
  - the rows: one line per function in list order,
      MOX_EXT(REC, ID, RET, GLNAME, ENTRY, (PARAM DECLS), (ARG NAMES), (FLAGS), PROBE, DRAW, FIRST,
              NOCONTEXT_LINE, REFUSE_LINE)
    FLAGS are pointers to GLESExtensions members, PROBE the extension name of a row without a flag
    (nullptr otherwise), DRAW and FIRST true or false, the two lines the recorder prints when it
    refuses the call as literals; then, where the includer defines MOX_EXT_ALIAS, one
      MOX_EXT_ALIAS(NAME, ENTRY)
    per second name that eglGetProcAddress resolves to an entry function;
  - the exported symbols of the ext:: entry functions, as c++filt spells them.
The C++ side (trace/ext/ExtRows.h, ExtEntry.cpp, ExtRecordFrame.h) expands the rows.
"""

import re

import genapi


class ExtListError(Exception):
    pass


# What the renderers raise: their own complaints and those of genapi's type spelling.
ERRORS = (ExtListError, genapi.ListError)


KNOWN_KEYS = {"id", "flag", "probe", "draw", "flagtest", "nocontext", "refuse", "alias", "rec"}
RECS = ("scalar", "real")
MAX_FLAGS = 3
FIRST_ID, LAST_ID = 4001, 4340

# The extension headers' types beyond those of the OpenGL ES 2+ headers, as c++filt spells them.
TYPES = dict(genapi.CXX_TYPES)
TYPES.update({
    "GLshort": "short",
    "GLclampf": "float",
    "GLeglImageOES": "void*",
    "GLDEBUGPROCKHR": genapi.CXX_TYPES["GLDEBUGPROC"],
})


def rows(functions, source):
    out, ids, names, aliases = [], {}, set(), {}
    for fn in functions:
        notes = fn["notes"]
        if "rec" not in notes or "form" in notes:
            continue
        where = "%s: %s" % (source, fn["name"])
        unknown = set(notes) - KNOWN_KEYS
        if unknown:
            raise ExtListError("%s: unknown annotation %s" % (where, ", ".join(sorted(unknown))))
        if notes["rec"] == "fwd":
            raise ExtListError("%s: rec=fwd is an interim recorder that records nothing; every extension row "
                               "needs a complete one (scalar or real)" % where)
        if notes["rec"] not in RECS:
            raise ExtListError("%s: rec must be one of %s" % (where, ", ".join(RECS)))
        if not re.fullmatch(r"gl[A-Z][A-Za-z0-9_]*", fn["name"]):
            raise ExtListError("%s: an extension entry needs a gl<Name> function" % where)
        if not re.fullmatch(r"[0-9]+", notes.get("id", "")):
            raise ExtListError("%s: id=N is missing" % where)
        call_id = int(notes["id"])
        if not FIRST_ID <= call_id <= LAST_ID:
            raise ExtListError("%s: id %d lies outside %d-%d" % (where, call_id, FIRST_ID, LAST_ID))
        if call_id in ids:
            raise ExtListError("%s: id %d is also %s's" % (where, call_id, ids[call_id]))
        ids[call_id] = fn["name"]
        names.add(fn["name"])

        if ("flag" in notes) == ("probe" in notes):
            raise ExtListError("%s: give either flag= or probe=" % where)
        flags, probe = [], None
        if "flag" in notes:
            flags = [f.strip() for f in notes["flag"].split(",")]
            if not all(genapi.IDENT.match(f) for f in flags) or len(set(flags)) != len(flags):
                raise ExtListError("%s: flag= takes distinct member names separated by commas" % where)
            if len(flags) > MAX_FLAGS:
                raise ExtListError("%s: at most %d flags" % (where, MAX_FLAGS))
            extensions = ["GL_" + f for f in flags]
        else:
            probe = notes["probe"]
            if not re.fullmatch(r"GL_[A-Za-z0-9_]+", probe):
                raise ExtListError("%s: probe= takes an extension name" % where)
            extensions = [probe]
        if notes.get("draw", "1") != "1":
            raise ExtListError("%s: draw=1 or nothing" % where)
        if notes.get("flagtest", "first") != "first":
            raise ExtListError("%s: flagtest=first or nothing" % where)
        for key in ("nocontext", "refuse"):
            if key in notes and (not notes[key] or " " in notes[key]):
                raise ExtListError("%s: %s= takes a name" % (where, key))
        if "alias" in notes:
            alias = notes["alias"]
            if not re.fullmatch(r"gl[A-Z][A-Za-z0-9_]*", alias) or alias in aliases:
                raise ExtListError("%s: alias= takes a gl<Name> name given once" % where)
            aliases[alias] = fn["name"]

        out.append({
            "fn": fn, "rec": notes["rec"], "id": call_id, "entry": fn["name"][2:],
            "flags": flags, "probe": probe, "draw": "draw" in notes, "first": "flagtest" in notes,
            "nocontext": "Unable to record %s as we failed to get the context" % notes.get("nocontext", fn["name"]),
            "refuse": "Unable to record %s as extension %s is unsupported by the current context"
                      % (notes.get("refuse", fn["name"]), " or ".join(extensions)),
            "alias": notes.get("alias"),
        })
    clash = names & set(aliases)
    if clash:
        raise ExtListError("%s: alias names a listed function: %s" % (source, ", ".join(sorted(clash))))
    if not out:
        raise ExtListError("%s: no extension rows" % source)
    return out


def render_rows(functions, source):
    table = rows(functions, source)
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// One row per ext:: entry function and its recorder, in list order:",
        "// MOX_EXT(REC, ID, RET, GLNAME, ENTRY, (PARAM DECLS), (ARG NAMES), (FLAGS), PROBE, DRAW, FIRST,",
        "//         NOCONTEXT_LINE, REFUSE_LINE)",
        "// then, where MOX_EXT_ALIAS is defined, MOX_EXT_ALIAS(NAME, ENTRY) per second name.",
        "// With MOX_EXT_SIGNATURES defined: MOX_EXT_SIG_<GLNAME>(X, ...) per row instead.",
        "#ifdef MOX_EXT_SIGNATURES",
    ]
    for r in table:
        fn = r["fn"]
        out.append("#define MOX_EXT_SIG_%s(X, ...) X(%s, %s, (%s), (%s), __VA_ARGS__)" % (
            fn["name"], fn["ret"], fn["name"], ", ".join(fn["params"]), ", ".join(fn["args"])))
    out += [
        "#undef MOX_EXT_SIGNATURES",
        "#else",
        "#ifndef MOX_EXT",
        "#error \"define MOX_EXT(...) before including this file\"",
        "#endif",
    ]
    for r in table:
        fn = r["fn"]
        out.append("MOX_EXT(%s, %d, %s, %s, %s, (%s), (%s), (%s), %s, %s, %s, \"%s\", \"%s\")" % (
            r["rec"], r["id"], fn["ret"], fn["name"], r["entry"], ", ".join(fn["params"]), ", ".join(fn["args"]),
            ", ".join("&GLESExtensions::" + f for f in r["flags"]),
            "\"%s\"" % r["probe"] if r["probe"] else "nullptr",
            "true" if r["draw"] else "false", "true" if r["first"] else "false", r["nocontext"], r["refuse"]))
    out.append("#undef MOX_EXT")
    out.append("#ifdef MOX_EXT_ALIAS")
    for r in table:
        if r["alias"]:
            out.append("MOX_EXT_ALIAS(%s, %s)" % (r["alias"], r["entry"]))
    out.append("#undef MOX_EXT_ALIAS")
    out.append("#endif")
    out.append("#endif  // MOX_EXT_SIGNATURES")
    return "\n".join(out) + "\n"


def render_symbols(functions, source):
    return genapi.entry_symbols(rows(functions, source), source, lambda p: genapi.demangled_type(p, types=TYPES),
                                "ext::{entry}({params})", "", None)
