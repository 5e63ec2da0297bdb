"""The EGL recorder outputs of genapi.py: argument records and entry functions.

From the annotated EGL list (trace/egl/egl.api, annotations described at its top) it writes
  - the argument records: one struct per entry function, named after the call without "egl"
    (or its record= annotation), holding the error, the result, the arguments under their
    model names and the values the call captures (configAttributes, width, height);
  - the entry functions: per call a specialisation egl::Call<id> (host call, early captures,
    payload writer, tracker condition) and the exported egl:: function that runs it.
The C++ side (trace/egl/Entry.cpp) holds the mode dispatch and the payload writers.
"""

import re


class EglListError(Exception):
    pass


# Khronos type -> (type of the egl:: signature, payload kind). Kinds: u32, u64, intlist,
# attriblist, string, ptr (an output pointer that needs a block_ or bytes_ annotation).
TYPES = {
    "EGLDisplay": ("void*", "u64"),
    "EGLConfig": ("void*", "u64"),
    "EGLContext": ("void*", "u64"),
    "EGLSurface": ("void*", "u64"),
    "EGLImage": ("void*", "u64"),
    "EGLImageKHR": ("void*", "u64"),
    "EGLSync": ("void*", "u64"),
    "EGLSyncKHR": ("void*", "u64"),
    "EGLClientBuffer": ("void*", "u64"),
    "EGLNativeWindowType": ("void*", "u64"),
    "EGLNativePixmapType": ("void*", "u64"),
    "EGLNativeDisplayType": ("long", "u64"),
    "void *": ("void*", "u64"),
    "const void *": ("const void*", "u64"),
    "EGLint": ("int", "u32"),
    "EGLenum": ("unsigned int", "u32"),
    "EGLBoolean": ("unsigned int", "u32"),
    "EGLTime": ("unsigned long", "u64"),
    "EGLTimeKHR": ("unsigned long", "u64"),
    "const EGLint *": ("const int*", "intlist"),
    "EGLint *": ("int*", "ptr"),
    "EGLConfig *": ("void**", "ptr"),
    "const EGLAttrib *": ("const long*", "attriblist"),
    "EGLAttrib *": ("long*", "ptr"),
    "const char *": ("const char*", "string"),
    "EGLSetBlobFuncANDROID": ("BlobSetFunc", "u64"),
    "EGLGetBlobFuncANDROID": ("BlobGetFunc", "u64"),
    "EGLImageDumpFuncQEL": ("ImageDumpFunc", "u64"),
    "__eglMustCastToProperFunctionPointerType": ("ProcAddress", "u64"),
    "void": ("void", None),
}

# Parameter names of the headers -> field names of the model.
RENAME = {"dpy": "display", "ctx": "context", "win": "window"}

TRACK = {None: "None", "always": "Always", "state": "State", "data": "Data"}
EXTRAS = ("width", "height", "configAttributes", "zero", "frame", "grab")
KNOWN_KEYS = {"id", "record", "initial", "track", "profile", "early", "payload", "fail", "entry"}


def split_decl(decl):
    """'const EGLint *attrib_list' -> ('const EGLint *', 'attrib_list')."""
    m = re.match(r"(.*?)([A-Za-z_][A-Za-z0-9_]*)\s*\Z", decl)
    return norm_ret(m.group(1)), m.group(2)


def field_name(name):
    if name in RENAME:
        return RENAME[name]
    parts = name.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:])


def mox_type(ctype, where):
    if ctype not in TYPES:
        raise EglListError("%s: no mapping for type '%s'" % (where, ctype))
    return TYPES[ctype]


def describe(fn):
    """Everything the two outputs need of one function."""
    name = fn["name"]
    notes = fn["notes"]
    for key in notes:
        if key not in KNOWN_KEYS and not key.startswith(("block_", "bytes_", "type_", "refused_")):
            raise EglListError("%s: unknown annotation '%s'" % (name, key))
    if "id" not in notes:
        raise EglListError("%s: no id" % name)
    ret = norm_ret(fn["ret"])
    ret_mox, ret_kind = mox_type(ret, name)
    params = []
    for decl in fn["params"]:
        ctype, pname = split_decl(decl)
        mt, kind = mox_type(ctype, name)
        params.append({"ctype": ctype, "name": pname, "field": field_name(pname), "mox": mt, "kind": kind})
    by_name = {p["name"]: p for p in params}
    for key, value in notes.items():
        if key.startswith("type_"):
            pname = key[len("type_"):]
            if pname not in by_name:
                raise EglListError("%s: %s names no parameter" % (name, key))
            by_name[pname]["mox"] = value
        if key.startswith("refused_"):
            pname = key[len("refused_"):]
            if pname not in by_name or by_name[pname]["kind"] not in ("intlist", "attriblist") or value != "closed":
                raise EglListError("%s: %s needs an attribute list and the value 'closed'" % (name, key))
            by_name[pname]["refused"] = True
        for prefix, kind in (("block_", "block"), ("bytes_", "bytes")):
            if key.startswith(prefix):
                pname = key[len(prefix):]
                if pname not in by_name:
                    raise EglListError("%s: %s names no parameter" % (name, key))
                by_name[pname]["kind"] = kind
                by_name[pname]["expr"] = value
    payload = notes.get("payload")
    items = payload.split() if payload else (["result"] if ret_kind else []) + [p["name"] for p in params]
    fail = notes["fail"].split() if "fail" in notes else None
    early = notes.get("early", "").split()
    extras = set()
    for item in items + (fail or []) + early:
        base = item.split(":")[0]
        if base in by_name:
            continue
        if base == "size":
            extras.update(("width", "height"))
        elif base in EXTRAS:
            extras.add(base)
        elif base == "result":
            if not ret_kind:
                raise EglListError("%s: no result to write" % name)
        else:
            raise EglListError("%s: unknown payload item '%s'" % (name, item))
    for item in early:
        if item not in ("configAttributes", "size"):
            raise EglListError("%s: cannot capture '%s' early" % (name, item))
    for p in params:
        if p["kind"] == "ptr" and p["name"] in items:
            raise EglListError("%s: output pointer '%s' needs block_ or bytes_" % (name, p["name"]))
    if notes.get("track") not in TRACK:
        raise EglListError("%s: bad track '%s'" % (name, notes.get("track")))
    entry = name[3].lower() + name[4:]
    return {
        "name": name, "id": int(notes["id"]), "record": notes.get("record", name[3:]),
        "ret": ret, "ret_mox": ret_mox, "ret_kind": ret_kind, "params": params, "by_name": by_name,
        "items": items, "fail": fail, "early": early, "extras": extras,
        "track": TRACK[notes.get("track")], "profile": notes.get("profile") == "track",
        "initial": notes.get("initial"), "custom": notes.get("entry") == "custom", "entry": entry,
    }


def norm_ret(ret):
    ret = " ".join(ret.replace("*", " * ").split())
    if ret.endswith("*"):
        ret = ret[:-1].rstrip() + " *"
    return ret


def initial_result(d):
    if d["initial"]:
        return d["initial"]
    if d["ret"] == "EGLBoolean":
        return "EGL_TRUE"
    if d["ret_mox"] in ("int", "unsigned int"):
        return "0"
    return "nullptr"


def record_fields(d):
    fields = ["int32_t error = 0x3000;"]
    if d["ret_kind"]:
        fields.append("%s result;" % d["ret_mox"])
    for p in d["params"]:
        fields.append("%s %s;" % (p["mox"], p["field"]))
    if "configAttributes" in d["extras"]:
        fields.append("AttributeList<int> configAttributes;")
    if "width" in d["extras"]:
        fields.append("int32_t width = 0;")
        fields.append("int32_t height = 0;")
    if "grab" in d["extras"]:
        fields.append("const EGLSurfaceFramebufferGrabber* grabber = nullptr;")
    return fields


def render_records(functions, source):
    descs = [describe(fn) for fn in functions]
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// Argument records of the EGL entry functions: the call's error, its result, its arguments",
        "// and what it captures. Records that the tracker takes are its events.",
        "#pragma once",
        "",
        "class EGLSurfaceFramebufferGrabber;",
        "",
        "namespace egl {",
    ]
    done = {}
    for d in descs:
        fields = record_fields(d)
        if d["record"] in done:
            if done[d["record"]] != fields:
                raise EglListError("%s: record %s differs from an earlier use" % (d["name"], d["record"]))
            continue
        done[d["record"]] = fields
        out.append("")
        out.append("struct %s {" % d["record"])
        out.extend("  " + f for f in fields)
        out.append("};")
    out.append("")
    out.append("// The exported entry functions, one per EGL call; the wrapper libraries bind to them by name.")
    for d in descs:
        sig = ", ".join("%s %s" % (p["mox"], p["name"]) for p in d["params"])
        out.append("MOX_EXPORT %s %s(%s);" % (d["ret_mox"], d["entry"], sig))
    out.append("")
    out.append("}  // namespace egl")
    return "\n".join(out) + "\n"


def write_item(d, item, lines, indent="    "):
    base, _, how = item.partition(":")
    if base in d["by_name"]:
        write_param(d, d["by_name"][base], how, lines, indent)
        return
    if base == "result":
        lines.append(indent + "put%s(b, a.result);" % {"u32": "U32", "u64": "U64", "string": "String"}[d["ret_kind"]])
        return
    if base == "zero":
        lines.append(indent + "putU32(b, 0u);")
        return
    if base in ("width", "height"):
        lines.append(indent + "putU32(b, a.%s);" % base)
        return
    if base == "configAttributes":
        lines.append(indent + "putConfigList(b, a.configAttributes);")
        return
    if base == "frame":
        lines.append(indent + "putFrameNumber(b);")
        return
    if base == "grab":
        lines.append(indent + "putFramebufferGrab(b, a.grabber);")
        return
    raise EglListError("%s: cannot write '%s'" % (d["name"], item))


def write_param(d, p, how, lines, indent):
    f = "a." + p["field"]
    kind = "u64" if how == "u64" else p["kind"]
    if kind == "u32":
        lines.append(indent + "putU32(b, %s);" % f)
    elif kind == "u64":
        lines.append(indent + "putU64(b, %s);" % f)
    elif (kind == "intlist" or kind == "attriblist") and p.get("refused"):
        lines.append(indent + "putList(b, %s, a.error != EGL_SUCCESS);" % f)
    elif kind == "intlist" or kind == "attriblist":
        lines.append(indent + "putList(b, %s);" % f)
    elif kind == "string":
        lines.append(indent + "putString(b, %s);" % f)
    elif kind == "block":
        lines.append(indent + "putBlock(b, %s, static_cast<uint32_t>(%s));" % (f, p["expr"]))
    elif kind == "bytes":
        lines.append(indent + "putBytes(b, %s, %s);" % (f, p["expr"]))
    else:
        raise EglListError("%s: cannot write '%s'" % (d["name"], p["name"]))


def render_entries(functions, source):
    descs = [describe(fn) for fn in functions]
    out = [
        "// Generated by scripts/genapi.py from %s; do not edit." % source,
        "// Per EGL call: egl::Call<id> (host call, early captures, payload) and the exported entry",
        "// function. Included by trace/egl/Entry.cpp, which supplies the templates used here.",
        "",
    ]
    for d in descs:
        rec = d["record"]
        host_args = ", ".join("hostCast<%s>(a.%s)" % (p["ctype"].replace(" *", "*"), p["field"]) for p in d["params"])
        call = "EglHost()->%s(%s)" % (d["name"], host_args)
        if d["ret_kind"]:
            call = "a.result = hostCast<%s>(%s)" % (d["ret_mox"], call)
        names_used = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", " ".join(
            p.get("expr", "") for p in d["params"])))
        out.append("// %s" % d["name"])
        out.append("template <>")
        out.append("struct Call<%d> {" % d["id"])
        out.append("  using Record = %s;" % rec)
        out.append("  static constexpr const char* kName = \"%s\";" % d["name"])
        out.append("  static constexpr Track kTrack = Track::%s;" % d["track"])
        out.append("  static constexpr bool kProfileTrack = %s;" % ("true" if d["profile"] else "false"))
        out.append("  static void callHost(Record& a) { %s; }" % call)
        cap = []
        if "configAttributes" in d["early"]:
            cap.append("getConfigAttribs(a.config, a.display, a.configAttributes);")
        if "size" in d["early"]:
            cap.append("driverSurfaceSize(a.display, a.result, a.width, a.height);")
        out.append("  static void capture(%s) {%s}" % (
            "Record& a" if cap else "Record&", (" " + " ".join(cap) + " ") if cap else ""))
        lines = []
        if "configAttributes" in d["extras"] and "configAttributes" not in d["early"]:
            lines.append("    getConfigAttribs(a.config, a.display, a.configAttributes);")
        if "width" in d["extras"] and "size" not in d["early"]:
            lines.append("    driverSurfaceSize(a.display, a.result, a.width, a.height);")
        for p in d["params"]:
            if p["name"] in names_used:
                lines.append("    [[maybe_unused]] const auto& %s = a.%s;" % (p["name"], p["field"]))
        if "ok" in names_used or d["fail"]:
            lines.append("    [[maybe_unused]] const bool ok = a.result == EGL_TRUE;")
        if d["fail"]:
            lines.append("    if (!ok) {")
            for item in d["fail"]:
                write_item(d, item, lines, "      ")
            lines.append("      return;")
            lines.append("    }")
        for item in d["items"]:
            write_item(d, item, lines)
        out.append("  static void write(CTraceBlock& b, %s) {" % ("Record& a" if lines else "Record&"))
        out.extend(lines)
        out.append("  }")
        out.append("};")
        if not d["custom"]:
            sig = ", ".join("%s %s" % (p["mox"], p["name"]) for p in d["params"])
            init = ["EGL_SUCCESS"]
            if d["ret_kind"]:
                init.append(initial_result(d))
            init += [p["name"] for p in d["params"]]
            if "configAttributes" in d["extras"]:
                init.append("{}")
            if "width" in d["extras"]:
                init += ["0", "0"]
            out.append("MOX_EXPORT %s %s(%s) {" % (d["ret_mox"], d["entry"], sig))
            out.append("  %s a{%s};" % (rec, ", ".join(init)))
            out.append("  run<%d>(a);" % d["id"])
            if d["ret_kind"]:
                out.append("  return a.result;")
            out.append("}")
        out.append("")
    ids = sorted(d["id"] for d in descs)
    out.append("// Every call id of the list, for the tests of the table.")
    out.append("constexpr unsigned short kEntryIds[] = {%s};" % ", ".join(str(i) for i in ids))
    return "\n".join(out) + "\n"
