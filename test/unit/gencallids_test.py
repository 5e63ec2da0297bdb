"""Tests of scripts/gencallids.py: the named call ids it writes and the rows it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

GENCALLIDS = sys.argv.pop(1)

EGL = "@tier egl10\nEGLint eglGetError(void) ; id=1001\nEGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) ; id=1002\n"
GLES1 = "@tier gles11\nvoid glActiveTexture(GLenum texture)\nvoid glFinish(void)\n"
GLES = "@tier gles20\nvoid glActiveTexture(GLenum texture) ; id=2001\n"
EXT = ("@tier ext\nvoid glBlendEquationEXT(GLenum mode)\n"
       "@tier extkhr\nvoid glPopDebugGroupKHR(void) ; id=4001\n")
CL = "@tier required\ncl_int clFinish(cl_command_queue q) ; id=6001\n"
INFO = ('MOX_CALL(EGL, 1000, "", 0, 0)\n'
        'MOX_CALL(EGL, 1001, "eglGetError", 1, 1)\n'
        'MOX_CALL(EGL, 1002, "eglSwapBuffers", 7, 1)\n'
        'MOX_CALL(EGL_SPECIAL, 1500, "(Display information)", 0, 0)\n'
        'MOX_CALL(GLES2, 2000, "", 0, 0)\n'
        'MOX_CALL(GLES2, 2001, "glActiveTexture", 1, 1)\n'
        'MOX_CALL(GLES11, 3000, "", 0, 0)\n'
        'MOX_CALL(GLES11, 3001, "glActiveTexture", 1, 1)\n'
        'MOX_CALL(GLES11, 3002, "glFinish", 1, 1)\n'
        'MOX_CALL(GLES_EXT, 4000, "", 0, 0)\n'
        'MOX_CALL(GLES_EXT, 4001, "glPopDebugGroup", 1, 1)\n'
        'MOX_CALL(GLES_EXT, 4002, "glBlendEquationEXT", 1, 1)\n'
        'MOX_CALL(CL, 6000, "", 0, 0)\n'
        'MOX_CALL(CL, 6001, "clFinish", 1, 1)\n')


def run(info=INFO, egl=EGL, gles1=GLES1, gles=GLES, ext=EXT, cl=CL):
    with tempfile.TemporaryDirectory() as d:
        args = [sys.executable, GENCALLIDS]
        for key, text in (("info", info), ("egl", egl), ("gles1", gles1), ("gles", gles), ("ext", ext),
                          ("cl", cl)):
            path = os.path.join(d, key)
            with open(path, "w") as f:
                f.write(text)
            args += ["--" + key, path]
        out = os.path.join(d, "ids.h")
        r = subprocess.run(args + ["-o", out], capture_output=True, text=True)
        text = None
        if os.path.exists(out):
            with open(out) as f:
                text = f.read()
        return r.returncode, text, r.stderr


class Names(unittest.TestCase):
    def test_names_of_the_lists_and_of_the_rows_no_list_names(self):
        rc, text, err = run()
        self.assertEqual(rc, 0, err)
        for line in ("namespace Egl {\nconstexpr uint16_t eglGetError = 1001;\n"
                     "constexpr uint16_t eglSwapBuffers = 1002;\n"
                     "constexpr uint16_t DisplayInformation = 1500;\n}",
                     # OpenGL ES 1: slot k is 3001 + k; the same name as in OpenGL ES 2 apart.
                     "namespace Gles1 {\nconstexpr uint16_t glActiveTexture = 3001;\n"
                     "constexpr uint16_t glFinish = 3002;\n}",
                     "namespace Gles {\nconstexpr uint16_t glActiveTexture = 2001;\n}",
                     "constexpr uint16_t glPopDebugGroupKHR = 4001;\n"
                     "constexpr uint16_t glBlendEquationEXT = 4002;\n",
                     "constexpr uint16_t kClFirst = 6000;\nconstexpr uint16_t kClLast = 6001;\n"):
            self.assertIn(line, text)


class Refused(unittest.TestCase):
    CASES = [
        ("a row with another name", dict(info=INFO.replace('"eglSwapBuffers"', '"eglSwapInterval"')),
         "id 1002 is 'eglSwapInterval'"),
        ("a listed id with no row", dict(cl=CL.replace("6001", "6002")), "id 6002 has no row"),
        ("an id in another API's table", dict(egl=EGL.replace("1002", "4002")),
         "id 4002 is a row of table GLES_EXT"),
        ("an id listed twice", dict(egl=EGL.replace("1002", "1001")), "also listed"),
        ("KHR added outside the extkhr tier", dict(ext=EXT.replace("@tier extkhr\n", "")),
         "id 4001 is 'glPopDebugGroup'"),
        ("a row twice", dict(info=INFO + 'MOX_CALL(CL, 6001, "clFinish", 1, 1)\n'), "has two rows"),
    ]

    def test_cases(self):
        for name, change, message in self.CASES:
            with self.subTest(name):
                rc, text, err = run(**change)
                self.assertNotEqual(rc, 0)
                self.assertIsNone(text)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
