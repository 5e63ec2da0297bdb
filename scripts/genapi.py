#!/usr/bin/env python3
"""Expands an API list (*.api) into an X-macro include file.

List format, one item per line:
  # comment                      ignored, as are blank lines
  @tier NAME                     the functions below belong to tier NAME (a C identifier)
  RET NAME(PARAMS) [; key=value]...
                                 a C prototype as the Khronos headers write it, optionally
                                 followed by annotations for later consumers

Output: one line per function, in list order,
  MOX_FN(TIER, RET, NAME, (PARAM DECLS), (ARG NAMES))
ending with #undef MOX_FN so that every includer defines its own expansion.

Optional outputs for the lists that carry exported `gles::` entry functions (see render_entries):
  --entries FILE   MOX_GLES(...) rows for every function annotated with "form"
  --symbols FILE   the demangled exported symbols those rows must produce, one a line

For the annotated EGL list, --egl-records and --egl-entries also write the argument records
and the recorder entry functions (scripts/genapi_egl.py); for the annotated OpenGL ES 1 list,
--es1-entries and --es1-symbols write the rows of its entry functions and recorders and their
exported symbols (scripts/genapi_es1.py); for the annotated OpenCL list, --cl-entries and
--cl-symbols write the rows of the cl:: entry functions and their expected exported symbols,
--cl-recorders the rows of the recorders written from the list
(scripts/genapi_cl.py).

For the annotated extension list, --ext-rows and --ext-symbols also write the rows of the ext::
entry functions and recorders and their exported symbols (scripts/genapi_ext.py).
"""

import argparse
import importlib
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
PROTO = re.compile(r"(?P<ret>.+?)\b(?P<name>[A-Za-z_][A-Za-z0-9_]*)\s*\((?P<params>.*)\)\s*\Z")


class ListError(Exception):
    pass


def split_params(text):
    """Splits a parameter list at top-level commas."""
    parts, depth, cur = [], 0, []
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append("".join(cur).strip())
            cur = []
        else:
            cur.append(ch)
    tail = "".join(cur).strip()
    if tail or parts:
        parts.append(tail)
    return parts


def param_name(decl):
    """The declared name of one parameter: its last identifier, or for a function pointer written
    out in place, "RET (CALLCONV *name)(PARAMS)", the name inside the first parentheses."""
    fnptr = re.match(r"[^(]*\(\s*(?:[A-Za-z_][A-Za-z0-9_]*\s+)?\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*\(", decl)
    if fnptr:
        return fnptr.group(1)
    names = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", decl)
    if len(names) < 2:
        raise ListError("parameter without type or name: '%s'" % decl)
    return names[-1]


def parse_annotations(text):
    fields = {}
    for item in text.split(";"):
        item = item.strip()
        if not item:
            continue
        key, sep, value = item.partition("=")
        key = key.strip()
        if not sep or not IDENT.match(key):
            raise ListError("annotation is not key=value: '%s'" % item)
        if key in fields:
            raise ListError("annotation '%s' given twice" % key)
        fields[key] = value.strip()
    return fields


def parse(path):
    functions, seen, tier = [], set(), None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.strip()
            try:
                if not line or line.startswith("#"):
                    continue
                if line.startswith("@"):
                    words = line.split()
                    if words[0] != "@tier" or len(words) != 2 or not IDENT.match(words[1]):
                        raise ListError("expected '@tier NAME'")
                    tier = words[1]
                    continue
                if tier is None:
                    raise ListError("function before the first @tier line")
                proto, _, notes = line.partition(";")
                m = PROTO.match(proto.strip())
                if not m:
                    raise ListError("not a C prototype")
                ret = " ".join(m.group("ret").split())
                name = m.group("name")
                params = split_params(m.group("params").strip())
                if params == ["void"]:
                    params = []
                args = [param_name(p) for p in params]
                if len(set(args)) != len(args):
                    raise ListError("parameter names repeat")
                if name in seen:
                    raise ListError("function '%s' listed twice" % name)
                seen.add(name)
                functions.append({
                    "tier": tier, "ret": ret, "name": name,
                    "params": [" ".join(p.split()) for p in params], "args": args,
                    "notes": parse_annotations(notes),
                })
            except ListError as e:
                raise ListError("%s:%d: %s" % (path, lineno, e)) from None
    if not functions:
        raise ListError("%s: no functions" % path)
    return functions


def render(functions, source):
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// MOX_FN(TIER, RET, NAME, (PARAM DECLS), (ARG NAMES)), one per function in list order.",
        "#ifndef MOX_FN",
        "#error \"define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) before including this file\"",
        "#endif",
    ]
    for fn in functions:
        out.append("MOX_FN(%s, %s, %s, (%s), (%s))" % (
            fn["tier"], fn["ret"], fn["name"], ", ".join(fn["params"]), ", ".join(fn["args"])))
    out.append("#undef MOX_FN")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------
# Exported entry functions
#
# Annotations read here (functions without "form" have no entry function):
#   form=inline|packed|own  inline: the entry switches on the mode itself; packed: it packs its
#                           arguments into a record handed to gles::execute<Record>; own: the entry
#                           records its call itself (no recorder of its own)
#   rec=fwd|real            fwd: the recorder (for "own": the entry) is a generated forwarder;
#                           real: it is written by hand elsewhere
#   id=N                    call id
#   trail=TYPE:VALUE        the recorder takes one parameter more, of TYPE; entries pass VALUE
#   fallback=EXPR           result when no mode applies (default 0, nullptr for pointers)
#
# The payload of an "own" entry that records itself (rec=real), one key per kind of client
# memory; the other arguments and the result are plain values at their GL widths:
#   ref=P:SIZE:COUNT        data reference of COUNT elements of SIZE bytes at P; COUNT is an
#                           argument, ARG/N (whole elements of a byte size), or a parameter-count
#                           function tex(ARG), sampler(ARG), indexed(ARG). A const P is captured
#                           whatever the driver said, a returned one only after a successful call
#   str=P:LENGTH            string reference whose length argument is LENGTH
#   fixed=P:SIZE            fixed block of SIZE bytes
#   ptr=P[,P...]            pointer value only
#   body=hand               the entry is written by hand (no payload keys)

FORMS = ("inline", "packed", "own")
RECS = ("fwd", "real")

# How each GL type appears in a demangled exported symbol (C++ Itanium ABI, LP64).
CXX_TYPES = {
    "GLenum": "unsigned int", "GLuint": "unsigned int", "GLbitfield": "unsigned int",
    "GLint": "int", "GLsizei": "int", "GLfixed": "int", "GLclampx": "int",
    "GLfloat": "float",
    "GLboolean": "unsigned char", "GLubyte": "unsigned char",
    "GLintptr": "long", "GLsizeiptr": "long", "GLint64": "long",
    "GLuint64": "unsigned long",
    "GLsync": "__GLsync*",
    "GLchar": "char",
    "void": "void",
    "GLDEBUGPROC": "void (*)(unsigned int, unsigned int, unsigned int, unsigned int, int, "
                   "char const*, void const*)",
}
TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|\*|\S")


def spell_type(decl, types, with_name=True):
    """The spelling c++filt gives a declaration `decl` (ending in its name when with_name) whose
    base type, of one or more words, is a key of `types`."""
    tokens = TOKEN.findall(decl)
    if with_name and tokens and IDENT.match(tokens[-1]) and \
            " ".join(t for t in tokens if t not in ("const", "*")) not in types:
        tokens = tokens[:-1]
    words, base_const, pointers = [], False, []
    for t in tokens:
        if t == "const":
            if pointers:
                pointers[-1] = True
            else:
                base_const = True
        elif t == "*":
            pointers.append(False)
        elif IDENT.match(t) and not pointers:
            words.append(t)
        else:
            raise ListError("no symbol spelling for '%s'" % decl)
    if not words:
        raise ListError("no type in '%s'" % decl)
    base = " ".join(words)
    if base not in types:
        raise ListError("no symbol spelling for '%s'" % decl)
    text = types[base] + (" const" if base_const else "")
    # A const on the outermost pointer is not part of the signature.
    for i, const in enumerate(pointers):
        text += "*" + (" const" if const and i + 1 < len(pointers) else "")
    return text


def demangled_type(decl, with_name=True, types=None):
    """The spelling c++filt gives a parameter declared as `decl` (types: CXX_TYPES or a superset)."""
    return spell_type(decl, types or CXX_TYPES, with_name)


def is_pointer(ret):
    return "*" in ret or ret == "GLsync"


def entry_rows(functions, source):
    rows = []
    for fn in functions:
        notes = fn["notes"]
        if "form" not in notes:
            continue
        where = "%s: %s" % (source, fn["name"])
        form, rec = notes["form"], notes.get("rec")
        if form not in FORMS:
            raise ListError("%s: form must be one of %s" % (where, ", ".join(FORMS)))
        if rec not in RECS:
            raise ListError("%s: rec must be one of %s" % (where, ", ".join(RECS)))
        if not re.fullmatch(r"[0-9]+", notes.get("id", "")):
            raise ListError("%s: id=N is missing" % where)
        if not re.fullmatch(r"gl[A-Z][A-Za-z0-9_]*", fn["name"]):
            raise ListError("%s: an entry function needs a gl<Name> function" % where)
        unknown = set(notes) - {"form", "rec", "id", "trail", "fallback"} - set(OWN_KEYS)
        if unknown:
            raise ListError("%s: unknown annotation %s" % (where, ", ".join(sorted(unknown))))
        base = fn["name"][2:]
        void = fn["ret"] == "void"
        if void:
            fallback = "void()"
            if "fallback" in notes:
                raise ListError("%s: a void function has no fallback" % where)
        else:
            fallback = notes.get("fallback", "nullptr" if is_pointer(fn["ret"]) else "0")
        rparams, rargs = list(fn["params"]), list(fn["args"])
        if "trail" in notes:
            ttype, sep, tvalue = notes["trail"].partition(":")
            if not sep or not ttype.strip() or not tvalue.strip() or form == "own":
                raise ListError("%s: trail=TYPE:VALUE on an inline or packed entry" % where)
            rparams.append(ttype.strip())
            rargs.append(tvalue.strip())
        packed = form == "packed"
        fields = ([] if void else ["%s result;" % fn["ret"]]) + ["%s;" % p for p in fn["params"]]
        init = ([] if void else [fallback]) + fn["args"]
        rows.append({
            "fn": fn, "form": form, "rec": rec, "id": int(notes["id"]),
            "entry": base[0].lower() + base[1:], "record": base,
            "rparams": rparams, "rargs": rargs,
            "fields": fields if packed else [], "init": init if packed else [],
            "margs": ["r." + a for a in fn["args"]] if packed else [],
            "mrargs": ["r." + a for a in fn["args"]] + rargs[len(fn["args"]):] if packed else [],
            "fallback": fallback,
            "items": own_items(fn, form, rec, where),
        })
    return rows


# ---------------------------------------------------------------------------------------------
# Payload of the entries that record themselves

OWN_KEYS = ("ref", "str", "fixed", "ptr", "body")
COUNT_FUNCTIONS = {"tex": "gles::getTexParameterSize", "sampler": "gles::getSamplerParameterSize",
                   "indexed": "gles::getIndexedParameterSize"}


def own_items(fn, form, rec, where):
    """The record items after the error and the result, as MOX_OWN_* macro calls; None for an
    entry without a generated body."""
    notes = fn["notes"]
    given = [k for k in OWN_KEYS if k in notes]
    if form != "own" or rec != "real":
        if given:
            raise ListError("%s: %s only on a form=own; rec=real row" % (where, "=, ".join(given) + "="))
        return None
    if notes.get("body", "hand") != "hand":
        raise ListError("%s: body can only be hand" % where)
    if "body" in notes:
        if len(given) > 1:
            raise ListError("%s: a body=hand row has no payload keys" % where)
        return None
    args = fn["args"]
    pointers = {a: "*" in p or "PROC" in p for a, p in zip(args, fn["params"])}
    const = {a: re.match(r"\s*const\b", p) is not None for a, p in zip(args, fn["params"])}

    def pointer(name):
        if not pointers.get(name):
            raise ListError("%s: '%s' is not a pointer argument" % (where, name))
        return name

    def scalar(name):
        if name not in args or pointers[name]:
            raise ListError("%s: '%s' is not a value argument" % (where, name))
        return name

    def size(text):
        if not re.fullmatch(r"[1-9][0-9]*", text):
            raise ListError("%s: '%s' is not a size in bytes" % (where, text))
        return text

    def count(text):
        m = re.fullmatch(r"([a-z]+)\((\w+)\)", text)
        if m:
            if m.group(1) not in COUNT_FUNCTIONS:
                raise ListError("%s: unknown count function '%s'" % (where, m.group(1)))
            return "%s(%s)" % (COUNT_FUNCTIONS[m.group(1)], scalar(m.group(2)))
        m = re.fullmatch(r"(\w+)/([1-9][0-9]*)", text)
        if m:
            return "(%s) / %s" % (scalar(m.group(1)), m.group(2))
        return scalar(text)

    items = {}

    def place(name, item):
        if name in items:
            raise ListError("%s: '%s' has two payload kinds" % (where, name))
        items[name] = item

    if "ref" in notes:
        parts = notes["ref"].split(":")
        if len(parts) != 3:
            raise ListError("%s: ref=P:SIZE:COUNT" % where)
        p = pointer(parts[0])
        kind = "MOX_OWN_IN" if const[p] else "MOX_OWN_OUT"
        place(p, "%s(%s, %s, %s)" % (kind, p, count(parts[2]), size(parts[1])))
    if "str" in notes:
        parts = notes["str"].split(":")
        if len(parts) != 2:
            raise ListError("%s: str=P:LENGTH" % where)
        place(pointer(parts[0]), "MOX_OWN_STR(%s, %s)" % (parts[0], scalar(parts[1])))
    if "fixed" in notes:
        parts = notes["fixed"].split(":")
        if len(parts) != 2:
            raise ListError("%s: fixed=P:SIZE" % where)
        place(pointer(parts[0]), "MOX_OWN_FIXED(%s, %s)" % (parts[0], size(parts[1])))
    if "ptr" in notes:
        for name in notes["ptr"].split(","):
            place(pointer(name.strip()), "MOX_OWN_VAL(%s)" % name.strip())
    missing = [a for a in args if pointers[a] and a not in items]
    if missing:
        raise ListError("%s: no payload kind for %s" % (where, ", ".join(missing)))
    return [items.get(a, "MOX_OWN_VAL(%s)" % a) for a in args]


def render_entries(functions, source):
    rows = entry_rows(functions, source)
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// One row per exported gles:: entry function, in list order:",
        "// MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD,",
        "//          PARAMS    (GL parameter declarations)",
        "//          ARGS      (GL argument names)",
        "//          RPARAMS   (recorder parameters: PARAMS and the trailing parameter type, if any)",
        "//          RARGS     (recorder arguments: ARGS and the trailing value, if any)",
        "//          FIELDS    (packed record members: result first, then the parameters; packed only)",
        "//          INIT      (packed record initialiser: fallback result, then ARGS; packed only)",
        "//          MARGS     (ARGS read from a packed record r; packed only)",
        "//          MRARGS    (RARGS read from a packed record r; packed only)",
        "//          FALLBACK) (result when no mode applies; void() for void functions)",
        "#ifndef MOX_GLES",
        "#error \"define MOX_GLES(...) before including this file\"",
        "#endif",
    ]
    for r in rows:
        fn = r["fn"]
        lists = [fn["params"], fn["args"], r["rparams"], r["rargs"], r["fields"], r["init"],
                 r["margs"], r["mrargs"]]
        out.append("MOX_GLES(%s, %s, %s, %d, %s, %s, %s, %s, %s, %s)" % (
            fn["tier"], r["form"], r["rec"], r["id"], fn["ret"], fn["name"], r["entry"],
            r["record"],
            ", ".join("(%s)" % (" ".join(l) if l is r["fields"] else ", ".join(l)) for l in lists),
            r["fallback"]))
    out.append("#undef MOX_GLES")
    own = [r for r in rows if r["items"] is not None]
    if own:
        out += [
            "",
            "// The entries that record themselves with a generated body, for the includer that defines",
            "// MOX_GLES_OWN(TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, ITEMS): ITEMS is the record",
            "// after the error and the result, one MOX_OWN_VAL, _IN, _OUT, _STR or _FIXED per argument.",
            "#ifdef MOX_GLES_OWN",
        ]
        for r in own:
            fn = r["fn"]
            out.append("MOX_GLES_OWN(%s, %d, %s, %s, %s, (%s), (%s), (%s))" % (
                fn["tier"], r["id"], fn["ret"], fn["name"], r["entry"], ", ".join(fn["params"]),
                ", ".join(fn["args"]), " ".join(r["items"])))
        out += ["#undef MOX_GLES_OWN", "#endif"]
    return "\n".join(out) + "\n"


def entry_symbols(rows, source, demangle, entry, execute, record_form):
    """The exported symbols of entry rows as c++filt shows them: `entry` formatted with the entry's
    name and parameter types, and for the rows of `record_form` (None: no row) `execute` formatted
    with the record's name; `demangle` spells one parameter declaration."""
    out = []
    for r in rows:
        fn = r["fn"]
        try:
            params = ", ".join(demangle(p) for p in fn["params"])
        except ListError as e:
            raise ListError("%s: %s: %s" % (source, fn["name"], e)) from None
        out.append(entry.format(entry=r["entry"], params=params))
        if record_form is not None and r["form"] == record_form:
            out.append(execute.format(record=r["record"]))
    return "\n".join(out) + "\n"


def render_symbols(functions, source):
    return entry_symbols(entry_rows(functions, source), source, demangled_type, "gles::{entry}({params})",
                         "void gles::execute<gles::{record}>(gles::{record}&)", "packed")


def write_if_changed(path, text):
    # Rewrite only on change so that a touched list does not rebuild every includer.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("list", help="the .api list")
    ap.add_argument("-o", "--output", help="the .inc file to write")
    ap.add_argument("--source", help="name of the list shown in the generated header")
    ap.add_argument("--entries", help="also write the MOX_GLES rows of the entry functions here")
    ap.add_argument("--symbols", help="also write the entry functions' exported symbols here")
    ap.add_argument("--egl-records", help="also write the EGL argument records here")
    ap.add_argument("--egl-entries", help="also write the EGL entry functions here")
    ap.add_argument("--es1-entries", help="also write the OpenGL ES 1 entry and recorder rows here")
    ap.add_argument("--es1-symbols", help="also write the OpenGL ES 1 entries' exported symbols here")
    ap.add_argument("--ext-rows", help="also write the rows of the ext:: entries and recorders here")
    ap.add_argument("--ext-symbols", help="also write the ext:: entries' exported symbols here")
    ap.add_argument("--cl-entries", help="also write the MOX_CL rows of the OpenCL entry functions here")
    ap.add_argument("--cl-symbols", help="also write the OpenCL entry functions' exported symbols here")
    ap.add_argument("--cl-recorders", help="also write the MOX_CL_REC rows of the OpenCL recorders here")
    ns = ap.parse_args()
    if not (ns.output or ns.entries or ns.symbols or ns.egl_records or ns.egl_entries or ns.es1_entries
            or ns.es1_symbols or ns.ext_rows or ns.ext_symbols or ns.cl_entries or ns.cl_symbols
            or ns.cl_recorders):
        ap.error("nothing to write: give -o, --entries, --symbols, --egl-records, --egl-entries, "
                 "--es1-entries, --es1-symbols, --ext-rows, --ext-symbols, --cl-entries, --cl-symbols "
                 "or --cl-recorders")
    source = ns.source or ns.list
    try:
        functions = parse(ns.list)
        outputs = [(ns.output, render(functions, source))] if ns.output else []
        if ns.entries:
            outputs.append((ns.entries, render_entries(functions, source)))
        if ns.symbols:
            outputs.append((ns.symbols, render_symbols(functions, source)))
        if ns.cl_entries or ns.cl_symbols or ns.cl_recorders:
            import genapi_cl
            if ns.cl_recorders:
                outputs.append((ns.cl_recorders, genapi_cl.render_recorders(functions, source)))
            if ns.cl_entries:
                outputs.append((ns.cl_entries, genapi_cl.render_entries(functions, source)))
            if ns.cl_symbols:
                outputs.append((ns.cl_symbols, genapi_cl.render_symbols(functions, source)))
    except (ListError, OSError) as e:
        print("genapi: %s" % e, file=sys.stderr)
        return 1
    if ns.egl_records or ns.egl_entries:
        import genapi_egl
        try:
            if ns.egl_records:
                outputs.append((ns.egl_records, genapi_egl.render_records(functions, source)))
            if ns.egl_entries:
                outputs.append((ns.egl_entries, genapi_egl.render_entries(functions, source)))
        except genapi_egl.EglListError as e:
            print("genapi: %s: %s" % (ns.list, e), file=sys.stderr)
            return 1
    # The generators of the other annotated lists: each wanted output with the renderer that
    # writes it; a generator's ERRORS are its complaints about a row.
    generated = (("genapi_es1", ((ns.es1_entries, "render_entries"), (ns.es1_symbols, "render_symbols"))),
                 ("genapi_ext", ((ns.ext_rows, "render_rows"), (ns.ext_symbols, "render_symbols"))))
    for module, wanted in generated:
        wanted = [(path, render) for path, render in wanted if path]
        if not wanted:
            continue
        generator = importlib.import_module(module)
        try:
            outputs.extend((path, getattr(generator, render)(functions, source)) for path, render in wanted)
        except generator.ERRORS as e:
            print("genapi: %s" % e, file=sys.stderr)
            return 1
    for path, text in outputs:
        if path:
            write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
