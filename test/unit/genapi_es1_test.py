"""Tests of the OpenGL ES 1 outputs of scripts/genapi.py (--es1-entries, --es1-symbols)."""
import os
import subprocess
import sys
import tempfile
import unittest

GENAPI = sys.argv.pop(1)


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        rows, symbols = os.path.join(d, "e.inc"), os.path.join(d, "s.txt")
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "--es1-entries", rows, "--es1-symbols", symbols,
                            "--source", "t.api"], capture_output=True, text=True)

        def read(path):
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return f.read()
        return r.returncode, read(rows), read(symbols), r.stderr


LIST = (
    "@tier gles11\n"
    "void glActiveTexture(GLenum texture) ; form=own; rec=real\n"
    "GLboolean glIsEnabled(GLenum cap) ; form=plain; rec=real\n"
    "void glFogxv(GLenum pname, const GLfixed *param) ; form=counted; count=GlFogParamSize; rec=real\n"
    "void glLoadMatrixf(const GLfloat *m) ; form=block; bytes=64; rec=real\n"
    "void glGetLightxv(GLenum light, GLenum pname, GLfixed *params) ; form=getter; count=GlLightParamSize; rec=real\n"
    "void glGetClipPlanex(GLenum plane, GLfixed *equation) ; form=getter; count=0; rec=real\n"
    "void glGenTextures(GLsizei n, GLuint *textures) ; form=names; rec=real\n"
    "void glSampleCoveragex(GLclampx value, GLboolean invert) ; form=plain; rec=real\n"
    "void glFinish(void) ; form=plain; rec=real\n"
    "void glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage) ; form=own; rec=fwd\n")


class GenApiEs1(unittest.TestCase):
    def test_rows_carry_slot_ids_and_the_parts_of_each_form(self):
        rc, rows, _, err = run(LIST)
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in rows.splitlines() if l.startswith("MOX_ES1(")], [
            "MOX_ES1(3001, own, real, void, glActiveTexture, (GLenum texture), (texture), (, texture), , 0)",
            "MOX_ES1(3002, plain, real, GLboolean, glIsEnabled, (GLenum cap), (cap), (, cap), , 0)",
            "MOX_ES1(3003, counted, real, void, glFogxv, (GLenum pname, const GLfixed *param), (pname, param),"
            " (, pname), param, GlFogParamSize(pname))",
            "MOX_ES1(3004, block, real, void, glLoadMatrixf, (const GLfloat *m), (m), (), m, 64)",
            "MOX_ES1(3005, getter, real, void, glGetLightxv, (GLenum light, GLenum pname, GLfixed *params),"
            " (light, pname, params), (, light, pname), params, GlLightParamSize(pname))",
            "MOX_ES1(3006, getter, real, void, glGetClipPlanex, (GLenum plane, GLfixed *equation), (plane, equation),"
            " (, plane), equation, 0)",
            "MOX_ES1(3007, names, real, void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures), (, n),"
            " textures, 0)",
            "MOX_ES1(3008, plain, real, void, glSampleCoveragex, (GLclampx value, GLboolean invert),"
            " (value, invert), (, value, invert), , 0)",
            "MOX_ES1(3009, plain, real, void, glFinish, (), (), (), , 0)",
            "MOX_ES1(3010, own, fwd, void, glBufferData, (GLenum target, GLsizeiptr size, const void *data,"
            " GLenum usage), (target, size, data, usage), (, target, size, data, usage), , 0)",
        ])
        self.assertEqual(rows.splitlines()[-1], "#undef MOX_ES1")

    def test_symbols_spell_the_fixed_point_types(self):
        rc, _, symbols, err = run(LIST)
        self.assertEqual(rc, 0, err)
        self.assertEqual(symbols.splitlines(), [
            "Es1Entry::_glActiveTexture(unsigned int)",
            "Es1Entry::_glIsEnabled(unsigned int)",
            "Es1Entry::_glFogxv(unsigned int, int const*)",
            "Es1Entry::_glLoadMatrixf(float const*)",
            "Es1Entry::_glGetLightxv(unsigned int, unsigned int, int*)",
            "Es1Entry::_glGetClipPlanex(unsigned int, int*)",
            "Es1Entry::_glGenTextures(int, unsigned int*)",
            "Es1Entry::_glSampleCoveragex(int, unsigned char)",
            "Es1Entry::_glFinish()",
            "Es1Entry::_glBufferData(unsigned int, long, void const*, unsigned int)",
        ])

    def test_rejects_bad_annotations(self):
        cases = {
            "void glF(GLenum x) ; rec=real\n": "form must be one of",
            "void glF(GLenum x) ; form=plain\n": "rec must be one of",
            "void glF(GLenum x) ; form=plain; rec=fwd\n": "form=own until its recorder is written",
            "void glF(GLenum x, const GLfloat *p) ; form=counted; rec=real\n": "count=FUNCTION or count=N",
            "void glF(const GLfloat *p) ; form=counted; count=Size; rec=real\n": "needs a parameter to count by",
            "void glF(GLenum x, GLenum y) ; form=getter; count=1; rec=real\n": "needs a pointer as last parameter",
            "void glF(const GLfloat *p) ; form=block; rec=real\n": "bytes=N is missing",
            "void glF(GLenum x) ; form=plain; count=1; rec=real\n": "count= belongs to",
            "void glF(GLenum x) ; form=plain; bytes=4; rec=real\n": "bytes= belongs to",
            "GLenum glF(GLenum x, GLint *p) ; form=getter; count=1; rec=real\n": "without a result",
            "void glF(GLsizei n, GLuint *a, GLenum e) ; form=names; rec=real\n": "needs a pointer as last",
            "void glF(GLenum x) ; form=plain; rec=real; colour=red\n": "unknown annotation colour",
            "void glF(GLclampf x) ; form=plain; rec=real\n": "no symbol spelling",
        }
        for text, message in cases.items():
            rc, _, _, err = run("@tier t\n" + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)
            self.assertIn("t.api: ", err, text)


if __name__ == "__main__":
    unittest.main()
