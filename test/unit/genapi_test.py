"""Tests of scripts/genapi.py, the expander of the API lists."""
import os
import subprocess
import sys
import tempfile
import unittest

GENAPI = sys.argv.pop(1)


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        out = os.path.join(d, "t.inc")
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "-o", out, "--source", "t.api"],
                           capture_output=True, text=True)
        body = open(out).read() if os.path.exists(out) else None
        return r.returncode, body, r.stderr


class GenApi(unittest.TestCase):
    def test_expands_prototypes_in_order(self):
        rc, body, err = run("# c\n@tier a\nvoid glFinish(void)\n\n@tier b\n"
                            "const GLubyte *glGetString(GLenum name)\n"
                            "void glShaderSource(GLuint shader, GLsizei count, const GLchar *const *string, "
                            "const GLint *length) ; call=2101; dir=in\n")
        self.assertEqual(rc, 0, err)
        lines = [l for l in body.splitlines() if l.startswith("MOX_FN(")]
        self.assertEqual(lines, [
            "MOX_FN(a, void, glFinish, (), ())",
            "MOX_FN(b, const GLubyte *, glGetString, (GLenum name), (name))",
            "MOX_FN(b, void, glShaderSource, (GLuint shader, GLsizei count, const GLchar *const *string, "
            "const GLint *length), (shader, count, string, length))",
        ])
        self.assertTrue(body.rstrip().endswith("#undef MOX_FN"))

    def test_rejects_bad_lists_with_their_line(self):
        cases = {
            "void glFinish(void)\n": "before the first @tier",
            "@tier a\nvoid glFinish(void)\nvoid glFinish(void)\n": "listed twice",
            "@tier a\nnot a prototype\n": "not a C prototype",
            "@tier a\nvoid glF(GLenum)\n": "parameter without type or name",
            "@tier a\nvoid glF(GLenum x) ; novalue\n": "not key=value",
            "@tier 1x\n": "expected '@tier NAME'",
            "": "no functions",
        }
        for text, message in cases.items():
            rc, _, err = run(text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)
            if text:
                self.assertRegex(err, r"t\.api:\d+: ", text)


if __name__ == "__main__":
    unittest.main()
