"""The OpenCL outputs of genapi.py: the rows of the cl:: entry functions and their symbols.

From the annotated OpenCL list (trace/cl/cl.api, annotations described at its top) it writes
  - --cl-entries: one MOX_CL(...) row per function, in list order (which is call-id order and
    the slot order of the OpenCL host table);
  - --cl-symbols: the exported symbols those rows must produce, as `nm -D | c++filt` shows them,
    each preceded by its nm type: "T" for an entry function, "W" for a cl::execute<> instance;
  - --cl-recorders: one MOX_CL_REC(...) row per recorder marked rec=real, with its call-record
    items (trace/cl/ClRecorders.cpp expands them through the recorder frame).
The C++ side expands the rows into the host table and its stand-ins (trace/cl/ClHost.cpp), the
entries and cl::execute<> instances (trace/cl/EntryTier.h), the recorder declarations and the
forwarders that stand in for recorders not written yet.
"""

import re

import genapi

TIERS = ("required", "optional", "interop")
FORMS = ("direct", "record")
RECS = ("fwd", "real")
# The version nodes of the system's OpenCL loader, each inheriting the one before it; the traced
# functions (OpenCL 1.0 to 1.2) lie in the first three.
ABIS = ("OPENCL_1.0", "OPENCL_1.1", "OPENCL_1.2", "OPENCL_2.0", "OPENCL_2.1", "OPENCL_2.2", "OPENCL_3.0")
TRACED_ABIS = ABIS[:3]
KNOWN_KEYS = {"id", "form", "rec", "trail", "abi", "data", "reg", "hook", "size", "before", "after", "ret"}

# Payload kinds of the data form (data=ARG:KIND ...), with the number of arguments each takes
# (names of the call's parameters; fixed takes a byte count). Parameters not listed are values.
KINDS = {
    "count": 1,   # counted array: u64 pointer, u32 count, count x element size bytes
    "incount": 1,  # as count, but 0 elements when the driver rejected the call
    "props": 0,   # zero-terminated property list
    "sized": 1,   # sized buffer: u64 pointer, u32 size, the bytes
    "input": 1,   # as sized, but 0 bytes when the driver rejected the call
    "client": 1,  # client memory: as input, compressible
    "out": 0,     # out value: u64 pointer, the pointed value
    "fixed": 1,   # fixed structure: u64 pointer, that many bytes
    "str": 0,     # string (SStringR)
    "strs": 2,    # string array (SStringListR::SetSizesCl): count, lengths
    "names": 1,   # string array (SStringListR::SetSizes, no terminator): count
    "binaries": 2,  # program binaries: count, lengths; sizes 0 when the driver rejected the call
    "parts": 0,   # partition property list, walked by property and value
    "desc": 0,    # image descriptor, its fields inline
}
# Kinds whose byte count may be a number rather than a parameter.
NUMERIC = {"fixed", "sized"}


class ClListError(genapi.ListError):
    pass


# How each OpenCL type appears in a demangled symbol (C++ Itanium ABI, LP64), as the Khronos
# headers define it.
_HANDLES = ("platform_id", "device_id", "context", "command_queue", "mem", "program", "kernel", "event",
            "sampler")
_UINT_ENUMS = (
    "cl_platform_info", "cl_device_info", "cl_context_info", "cl_command_queue_info", "cl_buffer_create_type",
    "cl_mem_object_type", "cl_mem_info", "cl_image_info", "cl_sampler_info", "cl_program_info",
    "cl_program_build_info", "cl_kernel_info", "cl_kernel_arg_info", "cl_kernel_work_group_info",
    "cl_event_info", "cl_profiling_info", "cl_addressing_mode", "cl_filter_mode", "cl_gl_object_type",
    "cl_gl_texture_info", "cl_gl_context_info")
_BITFIELDS = ("cl_device_type", "cl_mem_flags", "cl_command_queue_properties", "cl_map_flags",
              "cl_mem_migration_flags")
CXX_TYPES = dict(
    [("cl_" + h, "_cl_%s*" % h) for h in _HANDLES]
    + [(e, "unsigned int") for e in _UINT_ENUMS]
    + [(b, "unsigned long") for b in _BITFIELDS]
    + [
        ("cl_int", "int"), ("cl_uint", "unsigned int"), ("cl_bool", "unsigned int"),
        ("size_t", "unsigned long"),
        ("cl_context_properties", "long"), ("cl_device_partition_property", "long"),
        ("cl_egl_image_properties_khr", "long"),
        ("cl_image_format", "_cl_image_format"), ("cl_image_desc", "_cl_image_desc"),
        ("cl_GLuint", "unsigned int"), ("cl_GLint", "int"), ("cl_GLenum", "unsigned int"),
        ("cl_GLsync", "__GLsync*"),
        ("CLeglDisplayKHR", "void*"), ("CLeglImageKHR", "void*"), ("CLeglSyncKHR", "void*"),
        ("char", "char"), ("unsigned char", "unsigned char"), ("void", "void"),
    ])

FNPTR = re.compile(r"(?P<ret>[^(]*)\(\s*(?:CL_CALLBACK\s*)?\*\s*[A-Za-z_][A-Za-z0-9_]*\s*\)\s*\((?P<params>.*)\)\s*\Z")


def demangled_type(decl, with_name=True):
    """The spelling c++filt gives a parameter declared as `decl` (function pointers included)."""
    m = FNPTR.match(decl)
    if m:
        inner = genapi.split_params(m.group("params").strip())
        if inner == ["void"]:
            inner = []
        # Its parameters may be written with or without their names.
        return "%s (*)(%s)" % (genapi.spell_type(m.group("ret").strip(), CXX_TYPES, False),
                               ", ".join(demangled_type(p) for p in inner))
    return genapi.spell_type(decl, CXX_TYPES, with_name)


def entry_name(name):
    return name[2].lower() + name[3:]


def is_pointer(ret):
    return ret.endswith("*") or ret.startswith("cl_") and ret[3:] in _HANDLES


def rows(functions, source):
    out, last_id = [], 0
    for fn in functions:
        where = "%s: %s" % (source, fn["name"])
        notes = fn["notes"]
        unknown = set(notes) - KNOWN_KEYS
        if unknown:
            raise ClListError("%s: unknown annotation %s" % (where, ", ".join(sorted(unknown))))
        if not re.fullmatch(r"cl[A-Z][A-Za-z0-9_]*", fn["name"]):
            raise ClListError("%s: an entry function needs a cl<Name> function" % where)
        if fn["tier"] not in TIERS:
            raise ClListError("%s: tier must be one of %s" % (where, ", ".join(TIERS)))
        if not re.fullmatch(r"[0-9]+", notes.get("id", "")):
            raise ClListError("%s: id=N is missing" % where)
        cid = int(notes["id"])
        if cid <= last_id:
            raise ClListError("%s: ids must rise in list order (call-id order)" % where)
        last_id = cid
        form, rec, abi = notes.get("form"), notes.get("rec"), notes.get("abi")
        if form not in FORMS:
            raise ClListError("%s: form must be one of %s" % (where, ", ".join(FORMS)))
        if rec not in RECS:
            raise ClListError("%s: rec must be one of %s" % (where, ", ".join(RECS)))
        if abi not in TRACED_ABIS:
            raise ClListError("%s: abi must be one of %s" % (where, ", ".join(TRACED_ABIS)))
        nparams = len(fn["params"])
        if (form == "direct") != (nparams <= 1):
            raise ClListError("%s: form=direct is for the functions with at most one parameter" % where)
        ret = fn["ret"]
        if ret == "void":
            raise ClListError("%s: every OpenCL function returns a value" % where)
        rparams, rargs = list(fn["params"]), list(fn["args"])
        if "trail" in notes:
            ttype, sep, tvalue = notes["trail"].partition(":")
            if not sep or ttype.strip() != ret or not tvalue.strip() or form != "record":
                raise ClListError("%s: trail=TYPE:VALUE needs a record entry returning TYPE" % where)
            rparams.append(ttype.strip())
            rargs.append(tvalue.strip())
        has_err = bool(fn["params"]) and fn["args"][-1] == "errcode_ret"
        if has_err and not re.fullmatch(r"cl_int\s*\*\s*errcode_ret", fn["params"][-1]):
            raise ClListError("%s: errcode_ret must be a cl_int *" % where)
        initial = "nullptr" if is_pointer(ret) else "0"
        if rec != "real" and any(k in notes for k in ("data", "reg", "hook", "size", "before", "after", "ret")):
            raise ClListError("%s: data=, reg=, hook=, size=, before=, after= and ret= describe a recorder marked"
                              " rec=real" % where)
        size = recorder_call(fn, notes.get("size", ""), "size", where)
        items = recorder_items(fn, notes.get("data", ""), where, size is not None) if rec == "real" else []
        reg = recorder_registry(fn, notes.get("reg", ""), where)
        before = recorder_call(fn, notes.get("before", ""), "before", where)
        after = recorder_call(fn, notes.get("after", ""), "after", where)
        returned = recorder_call(fn, notes.get("ret", ""), "ret", where)
        if before and "result" in before[1]:
            raise ClListError("%s: before= runs before the driver call, it has no result" % where)
        hook = notes.get("hook", "")
        if hook and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", hook):
            raise ClListError("%s: hook=NAME names a function" % where)
        out.append({
            "fn": fn, "tier": fn["tier"], "form": form, "rec": rec, "id": cid, "abi": abi,
            "entry": entry_name(fn["name"]), "record": fn["name"][2:],
            "rparams": rparams, "rargs": rargs,
            "fields": ["%s result;" % ret] + ["%s;" % p for p in fn["params"]] if form == "record" else [],
            "init": [initial] + fn["args"] if form == "record" else [],
            "margs": ["r." + a for a in fn["args"]] if form == "record" else [],
            "mrargs": ["r." + a for a in fn["args"]] + rargs[nparams:] if form == "record" else [],
            "err": "errcode_ret" if has_err else "nullptr",
            "items": items, "reg": reg, "hook": hook, "size": size, "before": before, "after": after,
            "ret": returned,
            "head": "int" if ret == "cl_int" else "err" if has_err else "ptr" if ret.endswith("*") else None,
            "known": "known_handle" if "trail" in notes else initial,
        })
    return out


def recorder_items(fn, text, where, has_capture=False):
    """The record statements of the arguments, in API order: r.value(arg) for a value, else the
    kind's r.<kind>(arg, ...). With size=, a kind's argument may be `capture`, the size it
    computes."""
    kinds = {}
    for item in text.split():
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*):([a-z]+)(?:\(([^()]*)\))?", item)
        if not m:
            raise ClListError("%s: data item '%s' is not ARG:KIND or ARG:KIND(ARGS)" % (where, item))
        arg, kind, extra = m.group(1), m.group(2), m.group(3)
        extra = [e.strip() for e in extra.split(",")] if extra else []
        if arg not in fn["args"]:
            raise ClListError("%s: data item '%s' names no parameter" % (where, item))
        if arg in kinds:
            raise ClListError("%s: parameter %s has two kinds" % (where, arg))
        if kind not in KINDS:
            raise ClListError("%s: unknown kind '%s'" % (where, kind))
        if len(extra) != KINDS[kind]:
            raise ClListError("%s: kind %s takes %d argument(s)" % (where, kind, KINDS[kind]))
        for e in extra:
            if e not in fn["args"] and not (kind in NUMERIC and re.fullmatch(r"[0-9]+", e)) \
                    and not (has_capture and e == "capture"):
                raise ClListError("%s: '%s' of %s is not a parameter" % (where, e, item))
        decl = fn["params"][fn["args"].index(arg)]
        if "*" not in decl:
            raise ClListError("%s: %s is not a pointer, it is recorded as a value" % (where, arg))
        kinds[arg] = (kind, extra)
    out = []
    for arg in fn["args"]:
        if arg in kinds:
            kind, extra = kinds[arg]
            out.append("r.%s(%s);" % (kind, ", ".join([arg] + extra)))
        else:
            out.append("r.value(%s);" % arg)
    return out


def recorder_registry(fn, text, where):
    """reg=Operation(arg, ...): the ClState operation after a successful call; `result` is the
    call's result."""
    if not text:
        return None
    m = re.fullmatch(r"([A-Z][A-Za-z]*)\(([^()]*)\)", text)
    if not m:
        raise ClListError("%s: reg= must be Operation(arg, ...)" % where)
    args = [a.strip() for a in m.group(2).split(",") if a.strip()]
    for a in args:
        if a != "result" and a not in fn["args"]:
            raise ClListError("%s: reg= argument '%s' is not a parameter" % (where, a))
    return m.group(1), args


def recorder_call(fn, text, key, where):
    """size=, before=, after= and ret=: function(arg, ...) of trace/cl/ClRecorders.cpp; `result` is the
    call's result."""
    if not text:
        return None
    m = re.fullmatch(r"([a-z][A-Za-z0-9]*)\(([^()]*)\)", text)
    if not m:
        raise ClListError("%s: %s= must be function(arg, ...)" % (where, key))
    args = [a.strip() for a in m.group(2).split(",") if a.strip()]
    for a in args:
        if a != "result" and a not in fn["args"]:
            raise ClListError("%s: %s= argument '%s' is not a parameter" % (where, key, a))
    return m.group(1), args


def render_recorders(functions, source):
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// One row per recorder marked rec=real, in call-id order:",
        "// MOX_CL_REC(ID, RET, NAME, HEAD (int: cl_int result; err: errcode_ret; ptr: pointer only),",
        "//            KNOWN     (the result's starting value: the known handle, 0 or nullptr)",
        "//            RPARAMS   (recorder parameters, the known handle named known_handle)",
        "//            ARGS      (OpenCL argument names)",
        "//            DARGS     (the driver's arguments: errcode_ret replaced by the error pointer)",
        "//            ITEMS     (record statements of the arguments on r, in API order)",
        "//            REG       (MOX_CL_REG_none() or MOX_CL_REG_op(Operation, (arguments)))",
        "//            HOOK      (MOX_CL_HOOK_none() or MOX_CL_HOOK_fn(Function))",
        "//            SIZE      (MOX_CL_SIZE_none() or MOX_CL_SIZE_fn(Function, (arguments)): the",
        "//                      data form's `capture`, computed before the first item)",
        "//            BEFORE    (MOX_CL_STEP_none() or MOX_CL_STEP_fn(Function, (arguments)): before",
        "//                      the driver call)",
        "//            AFTER     (the same, after the driver call and the registry operation)",
        "//            RETURNS)  (MOX_CL_RET_none() or MOX_CL_RET_fn(Function, (arguments)): what the",
        "//                      recorder returns after the record instead of the result)",
        "#ifndef MOX_CL_REC",
        "#error \"define MOX_CL_REC(...) before including this file\"",
        "#endif",
    ]
    for r in rows(functions, source):
        if r["rec"] != "real":
            continue
        fn = r["fn"]
        if r["head"] is None:
            raise ClListError("%s: %s: no record head for its result type" % (source, fn["name"]))
        rparams = list(fn["params"]) + (["%s known_handle" % r["rparams"][-1]] if r["known"] == "known_handle" else [])
        dargs = ["errPtr" if a == "errcode_ret" and r["err"] == "errcode_ret" else a for a in fn["args"]]
        reg = "MOX_CL_REG_none()" if not r["reg"] else "MOX_CL_REG_op(%s, (%s))" % (r["reg"][0], ", ".join(r["reg"][1]))
        hook = "MOX_CL_HOOK_fn(%s)" % r["hook"] if r["hook"] else "MOX_CL_HOOK_none()"

        def call(kind, c):
            return "MOX_CL_%s_none()" % kind if not c else "MOX_CL_%s_fn(%s, (%s))" % (kind, c[0], ", ".join(c[1]))

        out.append("MOX_CL_REC(%d, %s, %s, %s, %s, (%s), (%s), (%s), (%s), %s, %s, %s, %s, %s, %s)" % (
            r["id"], fn["ret"], fn["name"], r["head"], r["known"], ", ".join(rparams), ", ".join(fn["args"]),
            ", ".join(dargs), " ".join(r["items"]), reg, hook, call("SIZE", r["size"]), call("STEP", r["before"]),
            call("STEP", r["after"]), call("RET", r["ret"])))
    out.append("#undef MOX_CL_REC")
    return "\n".join(out) + "\n"


def render_entries(functions, source):
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// One row per OpenCL function in call-id order (the slot order of the host table):",
        "// MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD,",
        "//        PARAMS    (OpenCL parameter declarations)",
        "//        ARGS      (OpenCL argument names)",
        "//        RPARAMS   (recorder parameters: PARAMS and the known handle's type, if any)",
        "//        RARGS     (recorder arguments: ARGS and the known handle's value, if any)",
        "//        FIELDS    (record members: result first, then the parameters; record form only)",
        "//        INIT      (record initialiser: 0 or null, then ARGS; record form only)",
        "//        MARGS     (ARGS read from a record r; record form only)",
        "//        MRARGS    (RARGS read from a record r; record form only)",
        "//        ERR)      (errcode_ret, or nullptr for a call without it)",
        "#ifndef MOX_CL",
        "#error \"define MOX_CL(...) before including this file\"",
        "#endif",
    ]
    for r in rows(functions, source):
        fn = r["fn"]
        lists = [fn["params"], fn["args"], r["rparams"], r["rargs"], r["fields"], r["init"], r["margs"],
                 r["mrargs"]]
        out.append("MOX_CL(%s, %s, %s, %d, %s, %s, %s, %s, %s, %s)" % (
            r["tier"], r["form"], r["rec"], r["id"], fn["ret"], fn["name"], r["entry"], r["record"],
            ", ".join("(%s)" % (" ".join(l) if l is r["fields"] else ", ".join(l)) for l in lists), r["err"]))
    out.append("#undef MOX_CL")
    return "\n".join(out) + "\n"


def render_symbols(functions, source):
    return genapi.entry_symbols(rows(functions, source), source, demangled_type, "T cl::{entry}({params})",
                                "W void cl::execute<cl::{record}>(cl::{record}&)", "record")


def version_script(functions, source, extra=()):
    """A linker version script placing each name in its abi= node, each node inheriting the one
    before it, as the system's OpenCL loader versions them; `extra` adds (name, node) pairs of
    names without an entry function."""
    nodes = {abi: [] for abi in ABIS}
    for r in rows(functions, source):
        nodes[r["abi"]].append(r["fn"]["name"])
    for name, abi in extra:
        nodes[abi].append(name)
    out = ["/* Generated by scripts/genwrap.py from %s; do not edit. */" % source]
    previous = None
    for abi in ABIS:
        out.append("%s {" % abi)
        if nodes[abi]:
            out.append("  global:")
            out.extend("    %s;" % name for name in sorted(nodes[abi]))
        out.append("}%s;" % (" " + previous if previous else ""))
        previous = abi
    return "\n".join(out) + "\n"
