// A profiled application whose programs meet the flat-colour and discard overrides: it drives
// the library's egl:: and gles:: entry functions on Mesa in profile mode and reads pixels and
// driver state through the host table, where no override reaches. The first argument chooses
// the context ("es2", "es3"), the rest are scenes run in order, each printing lines that start
// with its name; "waitN" waits for the test as in the other profiled programs.
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <string>

#include "ProbeSession.h"
#include "ProbeSteps.h"
#include "trace/core/ArgumentArray.h"
#include "trace/profiler/Profiler.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

using namespace probe;

namespace {

const char kVs100[] = "attribute vec3 p; void main() { gl_Position = vec4(p, 1.0); }\n";
const char kVs300[] = "#version 300 es\nlayout(location = 0) in vec3 p; void main() { gl_Position = vec4(p, 1.0); }\n";
const char kVs310[] = "#version 310 es\nlayout(location = 0) in vec3 p; void main() { gl_Position = vec4(p, 1.0); }\n";
const char kColour100[] = "precision mediump float; uniform vec4 c; void main() { gl_FragColor = c; }\n";
const char kColour310[] =
    "#version 310 es\nprecision mediump float; uniform vec4 c; layout(location = 0) out vec4 o;\n"
    "void main() { o = c; }\n";
// Blue, with the fragments left of the threshold uniform discarded.
const char kDiscard100[] =
    "precision mediump float;\nuniform float t;\nvoid main()\n{\n  if (gl_FragCoord.x < t) discard;\n"
    "  gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);\n}\n";
const char kDiscardV100[] =
    "#version 100\nprecision mediump float;\nuniform float t;\nvoid main()\n{\n  if (gl_FragCoord.x < t) discard;\n"
    "  gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);\n}\n";
const char kDiscard300[] =
    "#version 300 es\nprecision mediump float;\nuniform float t;\nlayout(location = 0) out highp vec4 o;\nvoid main()\n"
    "{\n  if (gl_FragCoord.x < t) discard;\n  o = vec4(0.0, 0.0, 1.0, 1.0);\n}\n";
// The discard sits in a function that returns a value: its rewrite does not compile.
const char kDiscardInFunction[] =
    "precision mediump float;\nuniform float t;\nfloat f(float x)\n{\n  if (x < t) discard;\n  return x;\n}\n"
    "void main() { gl_FragColor = vec4(0.0, f(1.0), 0.0, 1.0); }\n";
const char kTextured100[] =
    "precision mediump float; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, vec2(0.5)); }\n";

GLuint shader(GLenum type, const char* text) {
  const GLuint s = gles::createShader(type);
  gles::shaderSource(s, 1, &text, nullptr);
  gles::compileShader(s);
  return s;
}

GLuint program(const char* vertex, const char* fragment, GLuint* fragmentShader = nullptr) {
  const GLuint p = gles::createProgram();
  gles::attachShader(p, shader(GL_VERTEX_SHADER, vertex));
  const GLuint f = shader(GL_FRAGMENT_SHADER, fragment);
  gles::attachShader(p, f);
  if (fragmentShader) *fragmentShader = f;
  gles::bindAttribLocation(p, 0, "p");
  gles::linkProgram(p);
  return p;
}

GLint binding(GLenum query) {
  GLint value = 0;
  PPHost()->glGetIntegerv(query, &value);
  return value;
}

CProfiler::SContext* context() { return CProfiler::current().context; }

void drawFullScreen() {
  static const float kTriangle[] = {-1.f, -1.f, 0.f, 3.f, -1.f, 0.f, -1.f, 3.f, 0.f};
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gles::enableVertexAttribArray(0);
  gles::drawArrays(GL_TRIANGLES, 0, 3);
}

void clearBlack() {
  gles::clearColor(0.f, 0.f, 0.f, 1.f);
  gles::clear(GL_COLOR_BUFFER_BIT);
}

// Each program draws in its application colour; the line names the program and its flat-colour
// variant so that the test can work out the variant's colour.
void flat(bool es3) {
  static GLuint programs[3] = {};
  static const float kColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
  const int count = es3 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    if (!programs[i]) programs[i] = i < 2 ? program(kVs100, kColour100) : program(kVs310, kColour310);
    const GLuint p = programs[i];
    gles::useProgram(p);
    const GLint location = gles::getUniformLocation(p, "c");
    gles::uniform4fv(location, 1, kColours[i]);
    clearBlack();
    drawFullScreen();
    const std::string pixel = pixelAt(8, 8);
    float uniform[4] = {};
    PPHost()->glGetUniformfv(p, location, uniform);
    const bool ok = binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(p) && uniform[0] == kColours[i][0] &&
                    uniform[1] == kColours[i][1] && uniform[2] == kColours[i][2] && gles::getError() == GL_NO_ERROR;
    const CProfiler::SProgram* record = profiler()->FindProgram(context(), p);
    printf("flat %d program %u variant %u pixel %s state %s\n", i, p, record ? record->flatColourProgram : 0,
           pixel.c_str(), ok ? "ok" : "bad");
  }
}

// The left half of the surface is discarded by the threshold the application sets.
void discard(const std::string& name, const char* vertex, const char* fragment) {
  const GLuint p = program(vertex, fragment);
  gles::useProgram(p);
  const GLint location = gles::getUniformLocation(p, "t");
  if (name == "discard-300") {
    const float threshold = 8.f;
    gles::uniform1fv(location, 1, &threshold);
  } else {
    gles::uniform1f(location, 8.f);
  }
  clearBlack();
  drawFullScreen();
  const bool ok = binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(p) && gles::getError() == GL_NO_ERROR;
  printf("%s left %s right %s state %s\n", name.c_str(), pixelAt(4, 8).c_str(), pixelAt(12, 8).c_str(),
         ok ? "ok" : "bad");
}

// The host's glDrawElements, counting the draws made with the off-screen triangle's program.
void(GL_APIENTRY* g_drawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
int g_triangleDraws = 0;
void GL_APIENTRY loggingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const CProfiler::SContext* c = context();
  if (c && c->resources && binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(c->resources->triangleProgram)) {
    ++g_triangleDraws;
  }
  g_drawElements(mode, count, type, indices);
}

// A frame that renders into a texture and samples it in the default framebuffer, drawing from
// buffers (and, on OpenGL ES 3 with `vao`, from a vertex array object of its own).
void renderToTexture(bool vao) {
  GLESPPHost* h = PPHost();
  if (!g_drawElements) {
    g_drawElements = h->glDrawElements;
    h->glDrawElements = loggingDrawElements;
  }
  g_triangleDraws = 0;
  const GLuint colour = program(kVs100, kColour100), textured = program(kVs100, kTextured100);
  GLuint texture = 0, framebuffer = 0, buffers[4] = {}, array = 0;
  gles::activeTexture(GL_TEXTURE0);
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_2D, texture);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gles::genFramebuffers(1, &framebuffer);
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gles::useProgram(colour);
  gles::uniform4f(gles::getUniformLocation(colour, "c"), 1.f, 0.f, 0.f, 1.f);
  drawFullScreen();
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);

  static const float kTriangle[] = {-1.f, -1.f, 0.f, 3.f, -1.f, 0.f, -1.f, 3.f, 0.f};
  static const GLushort kIndices[] = {0, 1, 2};
  if (vao) {
    gles::genVertexArrays(1, &array);
    gles::bindVertexArray(array);
  }
  gles::genBuffers(4, buffers);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gles::bufferData(GL_ARRAY_BUFFER, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
  gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  gles::enableVertexAttribArray(0);
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  GLuint other = 0;
  if (vao) {
    // A second vertex array set up last: the shadow's attribute 0 and element buffer are its own,
    // not those of the array the draw uses.
    gles::genVertexArrays(1, &other);
    gles::bindVertexArray(other);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffers[3]);
    gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[3]);
    gles::bindVertexArray(array);
  }
  // The array binding is not attribute 0's buffer, and the active unit is not unit 0.
  gles::bindBuffer(GL_ARRAY_BUFFER, buffers[2]);
  gles::useProgram(textured);
  gles::uniform1i(gles::getUniformLocation(textured, "s"), 0);
  gles::activeTexture(GL_TEXTURE2);
  clearBlack();
  gles::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  const std::string pixel = pixelAt(8, 8);
  const GLenum error = gles::getError();

  std::string bad;
  if (binding(GL_CURRENT_PROGRAM) != static_cast<GLint>(textured)) bad += " program";
  if (binding(GL_ARRAY_BUFFER_BINDING) != static_cast<GLint>(buffers[2])) bad += " array";
  if (binding(GL_ELEMENT_ARRAY_BUFFER_BINDING) != static_cast<GLint>(buffers[1])) bad += " element";
  if (binding(GL_ACTIVE_TEXTURE) != GL_TEXTURE2) bad += " active";
  if (binding(GL_VERTEX_ARRAY_BINDING) != static_cast<GLint>(array)) bad += " vao";
  h->glActiveTexture(GL_TEXTURE0);
  if (binding(GL_TEXTURE_BINDING_2D) != static_cast<GLint>(texture)) bad += " unit0";
  h->glActiveTexture(GL_TEXTURE2);
  GLint attrib[4] = {};
  h->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attrib[0]);
  h->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &attrib[1]);
  h->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &attrib[2]);
  h->glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib[3]);
  if (attrib[0] != static_cast<GLint>(buffers[0]) || attrib[1] != 3 || attrib[2] != 12 || attrib[3] != 1)
    bad += " attrib0";
  printf("rtt%s triangle %d pixel %s error %u state%s\n", vao ? "-vao" : "", g_triangleDraws, pixel.c_str(), error,
         bad.empty() ? " ok" : bad.c_str());
  if (vao) gles::bindVertexArray(0);
}

bool isProgram(GLuint p) { return p && PPHost()->glIsProgram(p); }
bool isShader(GLuint s) { return s && PPHost()->glIsShader(s); }

void lifecycle() {
  CProfiler* profiler = probe::profiler();
  CProfiler::SContext* c = context();
  // A program deleted while current keeps its variants until another program is used.
  const GLuint p = program(kVs100, kColour100), other = program(kVs100, kColour100);
  gles::useProgram(p);
  const CProfiler::SProgram* record = profiler->FindProgram(c, p);
  const GLuint flat = record ? record->flatColourProgram : 0, free = record ? record->discardFreeProgram : 0;
  gles::deleteProgram(p);
  const bool kept = isProgram(flat) && isProgram(free);
  gles::useProgram(other);
  printf("life deleted-current kept %d after-use %d record %d\n", kept ? 1 : 0,
         isProgram(flat) || isProgram(free) ? 1 : 0, profiler->FindProgram(c, p) ? 1 : 0);

  // A rewritten shader goes with its unattached shader.
  const GLuint s = shader(GL_FRAGMENT_SHADER, kDiscard100);
  const CProfiler::SShader* copy = profiler->GetFragShader(c, s);
  const GLuint rewritten = copy ? copy->rewritten : 0;
  const bool made = isShader(rewritten);
  gles::deleteShader(s);
  printf("life unattached made %d after %d record %d\n", made ? 1 : 0, isShader(rewritten) ? 1 : 0,
         profiler->GetFragShader(c, s) ? 1 : 0);

  // An attached one waits for its program.
  GLuint attached = 0;
  const GLuint p2 = program(kVs100, kDiscard100, &attached);
  copy = profiler->GetFragShader(c, attached);
  const GLuint rewritten2 = copy ? copy->rewritten : 0;
  gles::deleteShader(attached);
  const bool pending = isShader(rewritten2) && copy && copy->deletePending;
  gles::deleteProgram(p2);
  printf("life attached pending %d after-program %d record %d\n", pending ? 1 : 0, isShader(rewritten2) ? 1 : 0,
         profiler->GetFragShader(c, attached) ? 1 : 0);

  // The sweep finds a program and a shader the driver has let go behind the tracking's back.
  GLuint swept = 0;
  const GLuint p3 = program(kVs100, kDiscard100, &swept);
  gles::useProgram(p3);
  record = profiler->FindProgram(c, p3);
  copy = profiler->GetFragShader(c, swept);
  const GLuint flat3 = record ? record->flatColourProgram : 0, free3 = record ? record->discardFreeProgram : 0;
  const GLuint rewritten3 = copy ? copy->rewritten : 0;
  gles::deleteShader(swept);
  gles::deleteProgram(p3);
  PPHost()->glUseProgram(other);
  const bool before = profiler->FindProgram(c, p3) && profiler->GetFragShader(c, swept);
  profiler->TidyupDeadShadersAndPrograms(CProfiler::current().display, c);
  printf("life sweep before %d variants %d rewritten %d records %d\n", before ? 1 : 0,
         isProgram(flat3) || isProgram(free3) ? 1 : 0, isShader(rewritten3) ? 1 : 0,
         profiler->FindProgram(c, p3) || profiler->GetFragShader(c, swept) ? 1 : 0);
  gles::useProgram(0);
}

void failure() {
  const GLuint p = program(kVs100, kDiscardInFunction);
  gles::useProgram(p);
  gles::uniform1f(gles::getUniformLocation(p, "t"), 0.5f);
  clearBlack();
  drawFullScreen();
  GLint linked = 0;
  PPHost()->glGetProgramiv(p, GL_LINK_STATUS, &linked);
  printf("\nfail linked %d pixel %s error %u program %s\n", linked, pixelAt(8, 8).c_str(), gles::getError(),
         binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(p) ? "app" : "other");
}

// A call the host made, handed to the profiler as a recorder would: its arguments in the
// recorders' array (pointers by value).
template <class... Ts>
void track(int callId, void* result, const Ts&... args) {
  CArgumentArray<true, Ts...> arguments(args...);
  probe::profiler()->TrackState(callId, arguments.vector(), result);
}

// The program calls made through the host and told to the profiler directly, without the
// recorders: sources by their lengths, the uniforms of both variants.
void direct() {
  GLESPPHost* h = PPHost();
  CProfiler* profiler = probe::profiler();
  CProfiler::SContext* c = context();
  GLuint p = h->glCreateProgram();
  track(2026, &p);
  const CProfiler::SProgram* record = profiler->FindProgram(c, p);

  // The given length ends before the discard: the shader has no copy.
  const char* cut[] = {"precision mediump float;\nvoid main() {", " gl_FragColor = vec4(1.0); }\n discard;"};
  const GLint cutLengths[] = {-1, 30};
  const GLuint plain = h->glCreateShader(GL_FRAGMENT_SHADER);
  h->glShaderSource(plain, 2, cut, cutLengths);
  track(2099, nullptr, plain, GLsizei(2), static_cast<const GLchar* const*>(cut), static_cast<const GLint*>(cutLengths));
  const GLuint discarding = h->glCreateShader(GL_FRAGMENT_SHADER);
  const char* whole[] = {kDiscard100};
  h->glShaderSource(discarding, 1, whole, nullptr);
  track(2099, nullptr, discarding, GLsizei(1), static_cast<const GLchar* const*>(whole), static_cast<const GLint*>(nullptr));
  printf("direct record %d cut-copy %d whole-copy %d\n", record ? 1 : 0, profiler->GetFragShader(c, plain) ? 1 : 0,
         profiler->GetFragShader(c, discarding) ? 1 : 0);
  if (!record) return;

  const char* vertex = "uniform mat2 m; attribute vec3 p; void main() { gl_Position = vec4(m * p.xy, 0.0, 1.0); }\n";
  const GLuint v = h->glCreateShader(GL_VERTEX_SHADER);
  h->glShaderSource(v, 1, &vertex, nullptr);
  track(2099, nullptr, v, GLsizei(1), static_cast<const GLchar* const*>(&vertex), static_cast<const GLint*>(nullptr));
  for (GLuint shader : {v, discarding}) {
    h->glCompileShader(shader);
    track(2021, nullptr, shader);
    h->glAttachShader(p, shader);
    track(2002, nullptr, p, shader);
  }
  h->glLinkProgram(p);
  track(2090, nullptr, p);
  h->glUseProgram(p);
  track(2131, nullptr, p);
  const char* names[] = {"t", "m"};
  GLint locations[2] = {};
  for (int i = 0; i < 2; ++i) {
    locations[i] = h->glGetUniformLocation(p, names[i]);
    track(2077, &locations[i], p, static_cast<const GLchar*>(names[i]));
  }
  const GLfloat t = 6.5f;
  h->glUniform1f(locations[0], t);
  track(2112, nullptr, locations[0], t);
  const GLfloat m[4] = {1.f, 2.f, 3.f, 4.f};
  h->glUniformMatrix2fv(locations[1], 1, GL_FALSE, m);
  track(2128, nullptr, locations[1], GLsizei(1), GLboolean(GL_FALSE), static_cast<const GLfloat*>(m));
  // Each variant's own value of each uniform it has.
  auto value = [&](GLuint variant, const char* name, int component) {
    GLfloat values[4] = {-1.f, -1.f, -1.f, -1.f};
    const GLint location = h->glGetUniformLocation(variant, name);
    if (location >= 0) h->glGetUniformfv(variant, location, values);
    return location >= 0 ? values[component] : -1.f;
  };
  printf("direct discard-free t %.1f m %.0f %.0f flat m %.0f %.0f flat-t %.0f program %s error %u\n",
         value(record->discardFreeProgram, "t", 0), value(record->discardFreeProgram, "m", 0),
         value(record->discardFreeProgram, "m", 3), value(record->flatColourProgram, "m", 1),
         value(record->flatColourProgram, "m", 2), value(record->flatColourProgram, "t", 0),
         binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(p) ? "app" : "other", h->glGetError());
  h->glUseProgram(0);
  track(2131, nullptr, GLuint(0));
}

// The vertex shader's "colour" is not the flat-colour shader's: the flat-colour variant does not
// link, the application's program does.
void failureFlat() {
  const char* vertex = "uniform float colour; attribute vec3 p; void main() { gl_Position = vec4(p * colour, 1.0); }\n";
  const GLuint p = program(vertex, kColour100);
  gles::useProgram(p);
  gles::uniform1f(gles::getUniformLocation(p, "colour"), 1.f);
  gles::uniform4f(gles::getUniformLocation(p, "c"), 0.f, 1.f, 0.f, 1.f);
  clearBlack();
  drawFullScreen();
  GLint linked = 0;
  PPHost()->glGetProgramiv(p, GL_LINK_STATUS, &linked);
  printf("\nfail-flat linked %d pixel %s error %u program %s\n", linked, pixelAt(8, 8).c_str(), gles::getError(),
         binding(GL_CURRENT_PROGRAM) == static_cast<GLint>(p) ? "app" : "other");
}

}  // namespace

int main(int argc, char** argv) {
  probe::start();
  const bool es3 = argc > 1 && std::string(argv[1]) == "es3";
  if (!session(es3 ? 3 : 2)) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  return runSteps(argc, argv, [es3](const std::string& step) {
    if (step == "flat") {
      flat(es3);
    } else if (step == "discard-100") {
      discard(step, kVs100, kDiscard100);
    } else if (step == "discard-v100") {
      discard(step, kVs100, kDiscardV100);
    } else if (step == "discard-300") {
      discard(step, kVs300, kDiscard300);
    } else if (step == "rtt") {
      renderToTexture(false);
    } else if (step == "rtt-vao") {
      renderToTexture(true);
    } else if (step == "life") {
      lifecycle();
    } else if (step == "direct") {
      direct();
    } else if (step == "fail") {
      failure();
    } else if (step == "fail-flat") {
      failureFlat();
    } else {
      return false;
    }
    return true;
  });
}
