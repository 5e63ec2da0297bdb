#!/usr/bin/env python3
"""Writes the trace player's call table from the API lists the library's tables come from.

  genplayer.py --gles2 gles2.api --gles1 gles1.api --ext ext.api -o player_calls.inc

One row per OpenGL ES call that has a call id:
  PLAYER_CALL(ID, "NAME", API, KIND, RESULT, RESULT SPACE, FLAGS, {FIELDS}, INVOKER)
API is the list the call comes from. KIND says how the player treats the call by default: kPlay (decode the fields and call the
driver), kQuery (a call that only asks the driver: decoded by nobody, not replayed), kGen /
kDelete (name lists). RESULT is the width of the recorded result (0 none, 1, 4, 8), RESULT
SPACE the name space of a result that names a new object. FLAGS: kWithFlags (a flags word
follows the error), kWithTrail4 (a u32 follows the parameters). FIELDS are
the parameters in record order: {width or shape, element size, name space}. INVOKER calls the
driver's function with the decoded values cast to the prototype's types.

What the list does not say about a pointer's record form is in SHAPES below; the payload
conventions give everything else: error, result, then every parameter at its GL width, a const
pointer as a data reference (u64 pointer, u32 count, the elements).
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import genapi  # noqa: E402

WIDTH = {
    "GLboolean": 1, "GLubyte": 1, "GLbyte": 1, "GLshort": 2, "GLushort": 2,
    "GLenum": 4, "GLbitfield": 4, "GLuint": 4, "GLint": 4, "GLsizei": 4, "GLfloat": 4,
    "GLclampf": 4, "GLfixed": 4, "GLclampx": 4,
    "GLintptr": 8, "GLsizeiptr": 8, "GLuint64": 8, "GLint64": 8, "GLsync": 8,
    "GLeglImageOES": 8, "GLDEBUGPROC": 8, "GLDEBUGPROCKHR": 8,
}

# The name space of an object-name parameter, by the parameter's name.
SPACES = {
    "buffer": "kNsBuffer", "buffers": "kNsBuffer",
    "texture": "kNsTexture", "textures": "kNsTexture",
    "framebuffer": "kNsFramebuffer", "framebuffers": "kNsFramebuffer",
    "renderbuffer": "kNsRenderbuffer", "renderbuffers": "kNsRenderbuffer",
    "program": "kNsProgram", "shader": "kNsProgram", "shaders": "kNsProgram",
    "array": "kNsVertexArray", "arrays": "kNsVertexArray",
    "sampler": "kNsSampler", "samplers": "kNsSampler",
    "pipeline": "kNsPipeline", "pipelines": "kNsPipeline",
}

# The name space of a call's result, where the result is a new object's name.
RESULT_SPACES = {
    "glCreateProgram": "kNsProgram", "glCreateShader": "kNsProgram",
    "glCreateShaderProgramv": "kNsProgram", "glCreateShaderProgramvEXT": "kNsProgram",
    "glFenceSync": "kNsSync", "glFenceSyncAPPLE": "kNsSync",
}

# Record forms the list does not give: per function, parameter name -> shape.
#   ptr        the pointer value only
#   flagref    a data reference unless bit 0 of the flags word says it is a buffer offset
#   fixed:N    u64 pointer, then N bytes when it is not null
#   hand       the generic decode stops here; the hand-written call reads the rest; without one
#              the call counts as unknown and is not made. Always the shape of a pointer to
#              pointers ("T **", "const T *const *": strings, index arrays) and of a callback:
#              what the driver would be handed is not in the record.
# and function-level keys: "@flags" (a flags word after the error), "@trail4" (a u32 after the
# parameters, handed to a hand-written call as SDecoded::trail, else ignored).
FLAG_UPLOAD = {"@flags": "1", "pixels": "flagref"}
SHAPES = {
    "gles2": {
        "glTexImage2D": FLAG_UPLOAD, "glTexSubImage2D": FLAG_UPLOAD,
        "glTexImage3D": FLAG_UPLOAD, "glTexSubImage3D": FLAG_UPLOAD,
        "glCompressedTexImage2D": {"@flags": "1", "data": "flagref"},
        "glCompressedTexSubImage2D": {"@flags": "1", "data": "flagref"},
        "glCompressedTexImage3D": {"@flags": "1", "data": "flagref"},
        "glCompressedTexSubImage3D": {"@flags": "1", "data": "flagref"},
        "glReadPixels": {"@flags": "1", "pixels": "ptr"},
        "glVertexAttribPointer": {"pointer": "ptr"},
        "glVertexAttribIPointer": {"pointer": "ptr"},
        "glDrawElements": {"indices": "hand"},
        "glDrawElementsInstanced": {"indices": "hand"},
        "glDrawRangeElements": {"indices": "hand"},
        "glDrawArraysIndirect": {"indirect": "ptr"},
        "glDrawElementsIndirect": {"indirect": "ptr"},
        "glVertexAttrib1fv": {"v": "fixed:4"}, "glVertexAttrib2fv": {"v": "fixed:8"},
        "glVertexAttrib3fv": {"v": "fixed:12"}, "glVertexAttrib4fv": {"v": "fixed:16"},
        "glShaderSource": {"string": "hand"},
        "glLinkProgram": {},
    },
    "gles1": {
        "glTexImage2D": {"@trail4": "1"}, "glTexSubImage2D": {"@trail4": "1"},
        "glColorPointer": {"pointer": "ptr"}, "glTexCoordPointer": {"pointer": "ptr"},
        "glVertexPointer": {"pointer": "ptr"}, "glNormalPointer": {"pointer": "ptr"},
        "glPointSizePointerOES": {"pointer": "ptr"},
        "glDrawElements": {"indices": "hand"},
        "glReadPixels": {"pixels": "ptr"},
    },
    "ext": {},
}

POINTER = re.compile(r"\*")


def base_type(decl, name):
    words = [w for w in re.findall(r"[A-Za-z_][A-Za-z0-9_]*|\*", decl) if w != name]
    stars = words.count("*")
    words = [w for w in words if w not in ("const", "*")]
    return " ".join(words), stars


def elem_size(decl, name):
    base, _ = base_type(decl, name)
    return WIDTH.get(base, 1)


CALLBACKS = ("GLDEBUGPROC", "GLDEBUGPROCKHR")


def never_decoded(decl, name):
    """A pointer to pointers or a callback: only a hand-written call can make anything of it."""
    base, stars = base_type(decl, name)
    return stars > 1 or base in CALLBACKS


UNIFORM_VECTOR = re.compile(r"gl(?:Program)?Uniform([1-4])(?:f|i|ui)v(?:EXT)?\Z")
UNIFORM_MATRIX = re.compile(r"gl(?:Program)?UniformMatrix([2-4])(?:x([2-4]))?fv(?:EXT)?\Z")


def uniform_size(name):
    """A uniform setter's data reference counts whole vectors or matrices."""
    m = UNIFORM_VECTOR.match(name)
    if m:
        return 4 * int(m.group(1))
    m = UNIFORM_MATRIX.match(name)
    if m:
        return 4 * int(m.group(1)) * int(m.group(2) or m.group(1))
    return 0


def is_const_pointer(decl):
    return "*" in decl and decl.strip().startswith("const")


def row(api, fn, call_id):
    name, params, args, ret = fn["name"], fn["params"], fn["args"], fn["ret"]
    shapes = SHAPES[api].get(name, {})
    notes = fn["notes"]
    for key in ("ptr",):
        for p in filter(None, notes.get(key, "").split(",")):
            shapes = dict(shapes, **{p: "ptr"})
    if notes.get("form") == "block" and args:
        shapes = dict(shapes, **{args[-1]: "fixed:" + notes["bytes"]})
    if "fixed" in notes:
        p, size = notes["fixed"].split(":")
        shapes = dict(shapes, **{p: "fixed:" + size})

    out_pointer = any("*" in p and not is_const_pointer(p) for p in params)
    if name.startswith("glGen") and len(params) == 2 and out_pointer:
        kind = "kGen"
    elif name.startswith("glDelete") and len(params) == 2 and "*" in params[1]:
        kind = "kDelete"
    elif name.startswith("glGet") or name.startswith("glIs") or \
            (out_pointer and name not in ("glReadPixels",) and shapes.get(args[-1] if args else "", "") != "ptr"):
        kind = "kQuery"
    else:
        kind = "kPlay"

    if ret == "void":
        result = 0
    elif "*" in ret or ret == "GLsync":
        result = 8
    else:
        result = WIDTH.get(ret, 4)

    fields = []
    for decl, arg in zip(params, args):
        shape = shapes.get(arg)
        space = SPACES.get(arg, "kNsNone")
        if arg in ("id", "ids") and "Quer" in name:
            space = "kNsQuery"
        if arg in ("id", "ids") and "TransformFeedback" in name:
            space = "kNsTransformFeedback"
        if decl.split()[0] == "GLsync":
            space = "kNsSync"
        if arg == "location" and decl.split()[0] == "GLint":
            space = "kNsLocation"
        if never_decoded(decl, arg):
            shape = "hand"
        if shape == "hand":
            fields.append("{kHand, 0, kNsNone}")
            break
        if "*" in decl or decl.split()[0] == "GLeglImageOES":
            if shape == "ptr" or not is_const_pointer(decl):
                fields.append("{kPtr, 0, %s}" % space)
            elif shape == "flagref":
                fields.append("{kFlagRef, %d, %s}" % (elem_size(decl, arg), space))
            elif shape and shape.startswith("fixed:"):
                fields.append("{kFixed, %s, kNsNone}" % shape.split(":")[1])
            else:
                fields.append("{kRef, %d, %s}" % (uniform_size(name) or elem_size(decl, arg), space))
        else:
            base, _ = base_type(decl, arg)
            width = WIDTH.get(base, 4)
            fields.append("{kScalar%d, 0, %s}" % (width, space))
    flags = ("kWithFlags" if shapes.get("@flags") else "0") + (" | kWithTrail4" if shapes.get("@trail4") else "")

    casts = []
    for i, (decl, arg) in enumerate(zip(params, args)):
        ctype = decl[: decl.rfind(arg)].strip() if decl.endswith(arg) else decl
        casts.append("playerArg<%s>(a[%d])" % (ctype, i))
    proto = "%s (GL_APIENTRY*)(%s)" % (ret, ", ".join(
        (p[: p.rfind(a)].strip() if p.endswith(a) else p) for p, a in zip(params, args)) or "void")
    call = "reinterpret_cast<%s>(fn)(%s)" % (proto, ", ".join(casts))
    if result:
        body = "return playerResult(%s);" % call
    else:
        body = "%s; return 0;" % call
    invoker = "[](void* fn, const uint64_t* a) -> uint64_t { (void)a; %s }" % body
    return 'PLAYER_CALL(%d, "%s", k%s, %s, %d, %s, %s, (std::vector<SField>{%s}), %s)' % (
        call_id, name, api.capitalize(), kind, result, RESULT_SPACES.get(name, "kNsNone"), flags,
        ", ".join(fields), invoker)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gles2", required=True)
    ap.add_argument("--gles1", required=True)
    ap.add_argument("--ext", required=True)
    ap.add_argument("-o", required=True)
    a = ap.parse_args()
    lines = ["// Generated by test/player/genplayer.py; do not edit."]
    for fn in genapi.parse(a.gles2):
        if "id" in fn["notes"]:
            lines.append(row("gles2", fn, int(fn["notes"]["id"])))
    for slot, fn in enumerate(genapi.parse(a.gles1)):
        lines.append(row("gles1", fn, 3001 + slot))
    for fn in genapi.parse(a.ext):
        if "id" in fn["notes"]:
            lines.append(row("ext", fn, int(fn["notes"]["id"])))
    lines.append("#undef PLAYER_CALL")
    with open(a.o, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
