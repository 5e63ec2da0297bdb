"""Tests of the entry-function outputs of scripts/genapi.py (--entries, --symbols)."""
import os
import subprocess
import sys
import tempfile
import unittest

GENAPI = sys.argv.pop(1)


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "t.api")
        paths = {k: os.path.join(d, k) for k in ("t.inc", "e.inc", "s.txt")}
        with open(src, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GENAPI, src, "-o", paths["t.inc"], "--entries", paths["e.inc"],
                            "--symbols", paths["s.txt"], "--source", "t.api"], capture_output=True, text=True)
        read = lambda k: open(paths[k]).read() if os.path.exists(paths[k]) else None
        return r.returncode, read("e.inc"), read("s.txt"), r.stderr


class GenApiEntries(unittest.TestCase):
    def test_rows_of_each_form(self):
        rc, rows, _, err = run(
            "@tier gles20\n"
            "void glFinish(void) ; id=2045; form=inline; rec=fwd\n"
            "void glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage)"
            " ; id=2013; form=packed; rec=real\n"
            "GLuint glCreateShader(GLenum type) ; id=2027; form=packed; rec=fwd; trail=GLuint:0\n"
            "GLenum glCheckFramebufferStatus(GLenum target) ; id=2015; form=inline; rec=fwd;"
            " fallback=GL_FRAMEBUFFER_COMPLETE\n"
            "void *glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)"
            " ; id=5221; form=packed; rec=fwd\n"
            "void glNoEntry(GLenum x)\n"
            "@tier gles32\n"
            "void glBlendBarrier(void) ; id=7070; form=own; rec=fwd\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in rows.splitlines() if l.startswith("MOX_GLES(")], [
            "MOX_GLES(gles20, inline, fwd, 2045, void, glFinish, finish, Finish, (), (), (), (), (), (), (), (),"
            " void())",
            "MOX_GLES(gles20, packed, real, 2013, void, glBufferData, bufferData, BufferData,"
            " (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage),"
            " (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage),"
            " (GLenum target; GLsizeiptr size; const void *data; GLenum usage;), (target, size, data, usage),"
            " (r.target, r.size, r.data, r.usage), (r.target, r.size, r.data, r.usage), void())",
            "MOX_GLES(gles20, packed, fwd, 2027, GLuint, glCreateShader, createShader, CreateShader,"
            " (GLenum type), (type), (GLenum type, GLuint), (type, 0), (GLuint result; GLenum type;), (0, type),"
            " (r.type), (r.type, 0), 0)",
            "MOX_GLES(gles20, inline, fwd, 2015, GLenum, glCheckFramebufferStatus, checkFramebufferStatus,"
            " CheckFramebufferStatus, (GLenum target), (target), (GLenum target), (target), (), (), (), (),"
            " GL_FRAMEBUFFER_COMPLETE)",
            "MOX_GLES(gles20, packed, fwd, 5221, void *, glMapBufferRange, mapBufferRange, MapBufferRange,"
            " (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access),"
            " (target, offset, length, access),"
            " (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access),"
            " (target, offset, length, access),"
            " (void * result; GLenum target; GLintptr offset; GLsizeiptr length; GLbitfield access;),"
            " (nullptr, target, offset, length, access), (r.target, r.offset, r.length, r.access),"
            " (r.target, r.offset, r.length, r.access), nullptr)",
            "MOX_GLES(gles32, own, fwd, 7070, void, glBlendBarrier, blendBarrier, BlendBarrier,"
            " (), (), (), (), (), (), (), (), void())",
        ])
        self.assertTrue(rows.rstrip().endswith("#undef MOX_GLES"))

    def test_symbols_spell_types_as_the_demangler_does(self):
        rc, _, symbols, err = run(
            "@tier t\n"
            "void glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage) ; id=1; form=packed; rec=fwd\n"
            "GLenum glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) ; id=2; form=inline; rec=fwd\n"
            "void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) ; id=3; form=inline; rec=fwd\n"
            "void glShaderSource(GLuint shader, GLsizei count, const GLchar *const *string, const GLint *length)"
            " ; id=4; form=inline; rec=fwd\n"
            "void glGetInteger64v(GLenum pname, GLint64 *data) ; id=5; form=inline; rec=fwd\n"
            "void glGetBufferPointerv(GLenum target, GLenum pname, void **params) ; id=6; form=inline; rec=fwd\n"
            "void glUniform1f(GLint location, GLfloat v0) ; id=7; form=inline; rec=fwd\n"
            "void glBindBufferRange(GLenum t, GLuint i, GLuint b, GLintptr o, GLsizeiptr s) ; id=8; form=inline; rec=fwd\n"
            "void glFinish(void) ; id=9; form=own; rec=fwd\n"
            "void glDebugMessageCallback(GLDEBUGPROC callback, const void *userParam) ; id=10; form=own; rec=fwd\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(symbols.splitlines(), [
            "gles::bufferData(unsigned int, long, void const*, unsigned int)",
            "void gles::execute<gles::BufferData>(gles::BufferData&)",
            "gles::clientWaitSync(__GLsync*, unsigned int, unsigned long)",
            "gles::colorMask(unsigned char, unsigned char, unsigned char, unsigned char)",
            "gles::shaderSource(unsigned int, int, char const* const*, int const*)",
            "gles::getInteger64v(unsigned int, long*)",
            "gles::getBufferPointerv(unsigned int, unsigned int, void**)",
            "gles::uniform1f(int, float)",
            "gles::bindBufferRange(unsigned int, unsigned int, unsigned int, long, long)",
            "gles::finish()",
            "gles::debugMessageCallback(void (*)(unsigned int, unsigned int, unsigned int, unsigned int, int,"
            " char const*, void const*), void const*)",
        ])

    def test_rejects_bad_annotations(self):
        cases = {
            "void glF(GLenum x) ; form=inline; rec=fwd\n": "id=N is missing",
            "void glF(GLenum x) ; id=1; form=wide; rec=fwd\n": "form must be one of",
            "void glF(GLenum x) ; id=1; form=inline\n": "rec must be one of",
            "void glF(GLenum x) ; id=1; form=own; rec=fwd; trail=GLuint:0\n": "trail=TYPE:VALUE",
            "void glF(GLenum x) ; id=1; form=inline; rec=fwd; trail=GLuint\n": "trail=TYPE:VALUE",
            "void glF(GLenum x) ; id=1; form=inline; rec=fwd; fallback=0\n": "no fallback",
            "void glF(GLenum x) ; id=1; form=inline; rec=fwd; colour=red\n": "unknown annotation colour",
            "void eglF(GLenum x) ; id=1; form=inline; rec=fwd\n": "needs a gl<Name> function",
            "void glF(GLclampf x) ; id=1; form=inline; rec=fwd\n": "no symbol spelling",
        }
        for text, message in cases.items():
            rc, _, _, err = run("@tier t\n" + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)
            self.assertIn("t.api: ", err, text)

    def test_payload_of_entries_that_record_themselves(self):
        rc, rows, _, err = run(
            "@tier gles32\n"
            "void glBlendBarrier(void) ; id=7070; form=own; rec=real\n"
            "void glGetTexParameterIiv(GLenum target, GLenum pname, GLint *params) ; id=7093; form=own;"
            " rec=real; ref=params:4:tex(pname)\n"
            "void glTexParameterIiv(GLenum target, GLenum pname, const GLint *params) ; id=7111; form=own;"
            " rec=real; ref=params:4:tex(pname)\n"
            "void glGetnUniformfv(GLuint program, GLint location, GLsizei bufSize, GLfloat *params) ; id=7095;"
            " form=own; rec=real; ref=params:4:bufSize/4\n"
            "void glObjectPtrLabel(const void *ptr, GLsizei length, const GLchar *label) ; id=7101; form=own;"
            " rec=real; ptr=ptr; str=label:length\n"
            "void glGetPointerv(GLenum pname, void **params) ; id=7090; form=own; rec=real; fixed=params:8\n"
            "GLenum glGetGraphicsResetStatus(void) ; id=7087; form=own; rec=real\n"
            "void glReadnPixels(GLint x, GLsizei bufSize, void *data) ; id=7106; form=own; rec=real; body=hand\n"
            "void glPopDebugGroup(void) ; id=7103; form=own; rec=fwd\n")
        self.assertEqual(rc, 0, err)
        own = [l for l in rows.splitlines() if l.startswith("MOX_GLES_OWN(")]
        self.assertEqual(own, [
            "MOX_GLES_OWN(gles32, 7070, void, glBlendBarrier, blendBarrier, (), (), ())",
            "MOX_GLES_OWN(gles32, 7093, void, glGetTexParameterIiv, getTexParameterIiv,"
            " (GLenum target, GLenum pname, GLint *params), (target, pname, params),"
            " (MOX_OWN_VAL(target) MOX_OWN_VAL(pname) MOX_OWN_OUT(params, gles::getTexParameterSize(pname), 4)))",
            "MOX_GLES_OWN(gles32, 7111, void, glTexParameterIiv, texParameterIiv,"
            " (GLenum target, GLenum pname, const GLint *params), (target, pname, params),"
            " (MOX_OWN_VAL(target) MOX_OWN_VAL(pname) MOX_OWN_IN(params, gles::getTexParameterSize(pname), 4)))",
            "MOX_GLES_OWN(gles32, 7095, void, glGetnUniformfv, getnUniformfv,"
            " (GLuint program, GLint location, GLsizei bufSize, GLfloat *params), (program, location, bufSize, params),"
            " (MOX_OWN_VAL(program) MOX_OWN_VAL(location) MOX_OWN_VAL(bufSize) MOX_OWN_OUT(params, (bufSize) / 4, 4)))",
            "MOX_GLES_OWN(gles32, 7101, void, glObjectPtrLabel, objectPtrLabel,"
            " (const void *ptr, GLsizei length, const GLchar *label), (ptr, length, label),"
            " (MOX_OWN_VAL(ptr) MOX_OWN_VAL(length) MOX_OWN_STR(label, length)))",
            "MOX_GLES_OWN(gles32, 7090, void, glGetPointerv, getPointerv, (GLenum pname, void **params),"
            " (pname, params), (MOX_OWN_VAL(pname) MOX_OWN_FIXED(params, 8)))",
            "MOX_GLES_OWN(gles32, 7087, GLenum, glGetGraphicsResetStatus, getGraphicsResetStatus, (), (), ())",
        ])
        self.assertTrue(rows.rstrip().endswith("#undef MOX_GLES_OWN\n#endif"))

    def test_rejects_bad_payload_annotations(self):
        head = "void glF(GLenum x, GLsizei n, const GLint *p, GLint *q) ; id=1; form=own; rec=real"
        cases = {
            head + "; ref=p:4:n\n": "no payload kind for q",
            head + "; ref=p:4:n; fixed=p:4; ptr=q\n": "'p' has two payload kinds",
            head + "; ref=x:4:n; ptr=p,q\n": "'x' is not a pointer argument",
            head + "; ref=p:4:q; ptr=q\n": "'q' is not a value argument",
            head + "; ref=p:0:n; ptr=q\n": "'0' is not a size in bytes",
            head + "; ref=p:4:colour(x); ptr=q\n": "unknown count function 'colour'",
            head + "; ref=p:4; ptr=q\n": "ref=P:SIZE:COUNT",
            head + "; str=p; ptr=q\n": "str=P:LENGTH",
            head + "; body=hand; ptr=q\n": "a body=hand row has no payload keys",
            head + "; body=gen\n": "body can only be hand",
            "void glF(GLint *p) ; id=1; form=own; rec=fwd; ptr=p\n": "ptr= only on a form=own; rec=real row",
            "void glF(GLint *p) ; id=1; form=inline; rec=real; ptr=p\n": "ptr= only on a form=own; rec=real row",
        }
        for text, message in cases.items():
            rc, _, _, err = run("@tier t\n" + text)
            self.assertNotEqual(rc, 0, text)
            self.assertIn(message, err, text)


if __name__ == "__main__":
    unittest.main()
