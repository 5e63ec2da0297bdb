"""Tests of the extension-layer outputs of scripts/genapi.py (--ext-rows, --ext-symbols)."""
import os
import subprocess
import sys
import tempfile
import unittest

GENAPI = sys.argv.pop(1)


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        paths = {k: os.path.join(d, k) for k in ("r.inc", "s.txt")}
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "--ext-rows", paths["r.inc"], "--ext-symbols", paths["s.txt"],
                            "--source", "t.api"], capture_output=True, text=True)
        return r.returncode, read(paths["r.inc"]), read(paths["s.txt"]), r.stderr


def read(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


LIST = (
    "@tier ext\n"
    "void glBlendEquationOES(GLenum mode) ; id=4136; flag=OES_blend_subtract; rec=scalar\n"
    "void glBlendEquationEXT(GLenum mode)\n"
    "void glTexStorage3DEXT(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height,"
    " GLsizei depth) ; id=4173; flag=EXT_texture_storage,OES_texture_3D; rec=real\n"
    "void glDrawTexsvOES(const GLshort *coords) ; id=4086; flag=OES_draw_texture; draw=1; rec=real\n"
    "void glGetTranslatedShaderSourceANGLE(GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *source)"
    " ; id=4191; probe=GL_ANGLE_translated_shader_source; rec=real\n"
    "void glViewportIndexedfOES(GLuint index, GLfloat x, GLfloat y, GLfloat w, GLfloat h)"
    " ; id=4337; form=own; rec=fwd\n"
    "@tier extkhr\n"
    "void glObjectLabelKHR(GLenum identifier, GLuint name, GLsizei length, const GLchar *label) ; id=4183;"
    " flag=KHR_debug; nocontext=glObjectLabel; refuse=glObjectLabel; alias=glObjectLabel; rec=real\n"
    "void glGetPerfMonitorGroupsAMD(GLint *numGroups, GLsizei groupsSize, GLuint *groups) ; id=4091;"
    " flag=AMD_performance_monitor; flagtest=first; rec=real\n"
    "void glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) ; id=4041; flag=OES_EGL_image;"
    " nocontext=GL::OES_EGL_image; rec=real\n"
)


class GenApiExtensionRows(unittest.TestCase):
    def test_rows_carry_flags_marks_and_both_refusal_lines(self):
        rc, rows, _, err = run(LIST)
        self.assertEqual(rc, 0, err)
        lines = rows.splitlines()
        self.assertEqual([l for l in lines if l.startswith("MOX_EXT(")], [
            'MOX_EXT(scalar, 4136, void, glBlendEquationOES, BlendEquationOES, (GLenum mode), (mode),'
            ' (&GLESExtensions::OES_blend_subtract), nullptr, false, false,'
            ' "Unable to record glBlendEquationOES as we failed to get the context",'
            ' "Unable to record glBlendEquationOES as extension GL_OES_blend_subtract is unsupported by the current'
            ' context")',
            'MOX_EXT(real, 4173, void, glTexStorage3DEXT, TexStorage3DEXT, (GLenum target, GLsizei levels, GLenum'
            ' internalformat, GLsizei width, GLsizei height, GLsizei depth), (target, levels, internalformat, width,'
            ' height, depth), (&GLESExtensions::EXT_texture_storage, &GLESExtensions::OES_texture_3D), nullptr,'
            ' false, false, "Unable to record glTexStorage3DEXT as we failed to get the context",'
            ' "Unable to record glTexStorage3DEXT as extension GL_EXT_texture_storage or GL_OES_texture_3D is'
            ' unsupported by the current context")',
            'MOX_EXT(real, 4086, void, glDrawTexsvOES, DrawTexsvOES, (const GLshort *coords), (coords),'
            ' (&GLESExtensions::OES_draw_texture), nullptr, true, false,'
            ' "Unable to record glDrawTexsvOES as we failed to get the context",'
            ' "Unable to record glDrawTexsvOES as extension GL_OES_draw_texture is unsupported by the current'
            ' context")',
            'MOX_EXT(real, 4191, void, glGetTranslatedShaderSourceANGLE, GetTranslatedShaderSourceANGLE,'
            ' (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *source), (shader, bufSize, length, source),'
            ' (), "GL_ANGLE_translated_shader_source", false, false,'
            ' "Unable to record glGetTranslatedShaderSourceANGLE as we failed to get the context",'
            ' "Unable to record glGetTranslatedShaderSourceANGLE as extension GL_ANGLE_translated_shader_source is'
            ' unsupported by the current context")',
            'MOX_EXT(real, 4183, void, glObjectLabelKHR, ObjectLabelKHR, (GLenum identifier, GLuint name, GLsizei'
            ' length, const GLchar *label), (identifier, name, length, label), (&GLESExtensions::KHR_debug), nullptr,'
            ' false, false, "Unable to record glObjectLabel as we failed to get the context",'
            ' "Unable to record glObjectLabel as extension GL_KHR_debug is unsupported by the current context")',
            'MOX_EXT(real, 4091, void, glGetPerfMonitorGroupsAMD, GetPerfMonitorGroupsAMD, (GLint *numGroups, GLsizei'
            ' groupsSize, GLuint *groups), (numGroups, groupsSize, groups), (&GLESExtensions::AMD_performance_monitor),'
            ' nullptr, false, true, "Unable to record glGetPerfMonitorGroupsAMD as we failed to get the context",'
            ' "Unable to record glGetPerfMonitorGroupsAMD as extension GL_AMD_performance_monitor is unsupported by'
            ' the current context")',
            'MOX_EXT(real, 4041, void, glEGLImageTargetTexture2DOES, EGLImageTargetTexture2DOES, (GLenum target,'
            ' GLeglImageOES image), (target, image), (&GLESExtensions::OES_EGL_image), nullptr, false, false,'
            ' "Unable to record GL::OES_EGL_image as we failed to get the context",'
            ' "Unable to record glEGLImageTargetTexture2DOES as extension GL_OES_EGL_image is unsupported by the'
            ' current context")',
        ])
        self.assertIn("MOX_EXT_ALIAS(glObjectLabel, ObjectLabelKHR)", lines)
        self.assertEqual(1, sum(l.startswith("MOX_EXT_ALIAS(") for l in lines))
        self.assertIn("#define MOX_EXT_SIG_glDrawTexsvOES(X, ...) X(void, glDrawTexsvOES, (const GLshort *coords),"
                      " (coords), __VA_ARGS__)", lines)

    def test_symbols_spell_the_extension_types(self):
        rc, _, symbols, err = run(LIST)
        self.assertEqual(rc, 0, err)
        self.assertEqual(symbols.splitlines(), [
            "ext::BlendEquationOES(unsigned int)",
            "ext::TexStorage3DEXT(unsigned int, int, unsigned int, int, int, int)",
            "ext::DrawTexsvOES(short const*)",
            "ext::GetTranslatedShaderSourceANGLE(unsigned int, int, int*, char*)",
            "ext::ObjectLabelKHR(unsigned int, unsigned int, int, char const*)",
            "ext::GetPerfMonitorGroupsAMD(int*, int, unsigned int*)",
            "ext::EGLImageTargetTexture2DOES(unsigned int, void*)",
        ])

    def test_rejects_bad_rows(self):
        row = "void glF(GLenum x) ; "
        cases = {
            row + "id=4001; flag=A; rec=done\n": "rec must be one of",
            # No interim recorder may come back on an extension row, wherever it stands.
            row + "id=4001; flag=A; rec=fwd\n": "rec=fwd is an interim recorder",
            "void glG(void) ; id=4002; probe=GL_B; rec=real\n" + row + "id=4001; flag=A; draw=1; rec=fwd\n":
                "glF: rec=fwd is an interim recorder",
            row + "flag=A; rec=real\n": "id=N is missing",
            row + "id=4000; flag=A; rec=real\n": "outside 4001-4340",
            row + "id=4001; rec=real\n": "either flag= or probe=",
            row + "id=4001; flag=A; probe=GL_B; rec=real\n": "either flag= or probe=",
            row + "id=4001; flag=A,A; rec=real\n": "distinct member names",
            row + "id=4001; flag=A,B,C,D; rec=real\n": "at most 3 flags",
            row + "id=4001; probe=B; rec=real\n": "probe= takes an extension name",
            row + "id=4001; flag=A; draw=yes; rec=real\n": "draw=1",
            row + "id=4001; flag=A; flagtest=last; rec=real\n": "flagtest=first",
            row + "id=4001; flag=A; alias=eglF; rec=real\n": "alias= takes",
            row + "id=4001; flag=A; colour=red; rec=real\n": "unknown annotation colour",
            "void eglF(GLenum x) ; id=4001; flag=A; rec=real\n": "needs a gl<Name> function",
            row + "id=4001; flag=A; rec=real\nvoid glG(void) ; id=4001; flag=A; rec=real\n": "is also glF's",
            row + "id=4001; flag=A; alias=glG; rec=real\nvoid glG(void) ; id=4002; flag=A; rec=real\n":
                "alias names a listed function",
            "void glF(GLenum x)\n": "no extension rows",
        }
        for text, message in cases.items():
            rc, _, _, err = run("@tier t\n" + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)
            self.assertIn("t.api", err, text)


if __name__ == "__main__":
    unittest.main()
