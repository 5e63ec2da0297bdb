// Draws one scene with OpenGL ES 2.0 to 3.2 into a 64x64 pbuffer on a headless EGL display
// (run with EGL_PLATFORM=surfaceless), writes the pixels read back to "pixels.bin" and prints
// what the GL calls answered as "key=value" lines.
//   mox_gles_draw direct   every GL call goes to the driver's libraries
//   mox_gles_draw gles     every GL call goes through the library's gles:: entry functions
// The scene uses a compute shader, a buffer filled through glMapBufferRange, a vertex array,
// a texture, uniforms and a uniform block, a framebuffer object, instanced, indexed and
// base-vertex draws, per-buffer blending, scissoring, an indexed viewport (when the driver has
// OES_viewport_array) and a blit.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trace/gles2/Entry.h"

namespace {

// One pointer per OpenGL ES 2.0 to 3.2 function, filled from one of the two sources.
struct SGl {
// Expands each row of the function list into a member named after the GL function, with that
// function's own return type and parameters. The null default leaves a function that no fill step
// assigns as a null pointer instead of an indeterminate one.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "gles2_functions.inc"
  PFNGLVIEWPORTINDEXEDFOESPROC glViewportIndexedfOES = nullptr;
};

// Takes the addresses of the global GL functions, so these are settled by the linker and loader.
// The extension function has to be asked for at run time, which EGL allows without a current
// context.
void fillDirect(SGl& gl) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) gl.NAME = &::NAME;
#include "gles2_functions.inc"
  gl.glViewportIndexedfOES =
      reinterpret_cast<PFNGLVIEWPORTINDEXEDFOESPROC>(eglGetProcAddress("glViewportIndexedfOES"));
}

// The second source, driven by the entry list. Each assignment is also a compile-time check: an
// entry whose signature differs from the GL function's, or whose GL name has no member in SGl,
// does not build.
void fillEntries(SGl& gl) {
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  gl.GLNAME = &gles::ENTRY;
#include "gles2_entries.inc"
  // This pointer is set whether or not the driver has the extension, so draw() also needs its
  // viewportArray argument before it calls through it.
  gl.glViewportIndexedfOES = &gles::viewportIndexedfOES;
}

// One work group gives i = 0 to 3 and f = 0, 1/3, 2/3, 1. The first colour is (0, 1, 0.25, 1) and
// the last (1, 0, 0.75, 1). In std430 the vec4 elements lie 16 bytes apart, which is what lets the
// buffer serve as a tightly packed vertex attribute.
const char kCompute[] = R"(#version 310 es
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Colors { vec4 colors[]; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  float f = float(i) / 3.0;
  colors[i] = vec4(f, 1.0 - f, 0.25 + 0.5 * f * f, 1.0);
})";

// The offset is added before the matrix, so it is measured in unscaled quad units and shrinks with
// the quad. Texture coordinates come from a_pos alone, mapping -1..1 to 0..1, so instances share
// the same texture placement.
const char kVertex[] = R"(#version 300 es
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color;
uniform mat4 u_scale;
uniform vec2 u_offset;
out vec4 v_color;
out vec2 v_uv;
void main() {
  v_color = a_color;
  v_uv = a_pos * 0.5 + 0.5;
  gl_Position = u_scale * vec4(a_pos + u_offset * float(gl_InstanceID), 0.0, 1.0);
})";

// The block's colour is added after the tint, so the tint does not scale it.
const char kFragment[] = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_tint;
layout(std140) uniform Extra { vec4 add; };
out vec4 o_color;
void main() { o_color = v_color * texture(u_tex, v_uv) * u_tint + add; })";

constexpr int kSize = 64;

// Set by fail() and turned into exit code 1 at the end of main.
bool g_failed = false;

// Reports and returns: the caller carries on, so a run with a failed step can still write its
// pixels.
void fail(const char* what) {
  fprintf(stderr, "mox_gles_draw: %s\n", what);
  g_failed = true;
}

// Returns the shader name even when compilation failed. The caller passes it to link(), which
// deletes it.
GLuint compile(const SGl& gl, GLenum type, const char* source) {
  GLuint s = gl.glCreateShader(type);
  gl.glShaderSource(s, 1, &source, nullptr);
  gl.glCompileShader(s);
  GLint ok = 0;
  gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fprintf(stderr, "%s\n", log);
    fail("shader does not compile");
  }
  return s;
}

// Takes over the shaders: they are detached and deleted here whether or not linking succeeded, so
// a caller must not use them afterwards.
GLuint link(const SGl& gl, std::vector<GLuint> shaders) {
  GLuint p = gl.glCreateProgram();
  for (GLuint s : shaders) gl.glAttachShader(p, s);
  gl.glLinkProgram(p);
  GLint ok = 0;
  gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.glGetProgramInfoLog(p, sizeof log, nullptr, log);
    fprintf(stderr, "%s\n", log);
    fail("program does not link");
  }
  for (GLuint s : shaders) {
    gl.glDetachShader(p, s);
    gl.glDeleteShader(s);
  }
  return p;
}

// The scene; returns the pixels of the pbuffer.
std::vector<unsigned char> draw(const SGl& gl, bool viewportArray) {
  printf("version=%s\n", reinterpret_cast<const char*>(gl.glGetString(GL_VERSION)));

  // Four colours made by a compute shader into a storage buffer, later read as vertex colours.
  GLuint colours = 0;
  gl.glGenBuffers(1, &colours);
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, colours);
  // Room for four vec4 colours, 64 bytes, left unfilled because the compute shader writes all of
  // them.
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, 4 * 4 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, colours);
  GLuint compute = link(gl, {compile(gl, GL_COMPUTE_SHADER, kCompute)});
  gl.glUseProgram(compute);
  gl.glDispatchCompute(1, 1, 1);
  // Shader writes to a buffer are not ordered with later vertex fetches by themselves. Without the
  // vertex attribute bit, the draws below could read colours from before the dispatch.
  gl.glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);

  // Quad corners written through a mapped range: the pointer must be the driver's.
  GLuint vertices = 0;
  gl.glGenBuffers(1, &vertices);
  gl.glBindBuffer(GL_ARRAY_BUFFER, vertices);
  gl.glBufferData(GL_ARRAY_BUFFER, 8 * sizeof(float), nullptr, GL_STATIC_DRAW);
  void* mapped = gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, 8 * sizeof(float),
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  printf("mapped=%d\n", mapped != nullptr);
  if (mapped) {
    const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    std::memcpy(mapped, corners, sizeof corners);
  }
  printf("unmap=%d\n", gl.glUnmapBuffer(GL_ARRAY_BUFFER));

  GLuint vao = 0;
  gl.glGenVertexArrays(1, &vao);
  gl.glBindVertexArray(vao);
  // The pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so attribute 0
  // keeps the corners when the colours are bound for attribute 1. The null pointer is byte offset
  // 0.
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.glEnableVertexAttribArray(0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, colours);
  gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.glEnableVertexAttribArray(1);
  // The first six indices make the quad from two triangles; the last three are a separate triangle
  // for the base-vertex draw.
  const GLushort indices[9] = {0, 1, 2, 0, 2, 3, 1, 2, 3};
  GLuint elements = 0;
  gl.glGenBuffers(1, &elements);
  // The element buffer binding belongs to the vertex array, so it has to follow glBindVertexArray.
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  printf("isBuffer=%d\n", gl.glIsBuffer(elements));

  // A 2x2 checker texture.
  const unsigned char checker[16] = {255, 255, 255, 255, 128, 128, 128, 255, 128, 128, 128, 255, 255, 255, 255, 255};
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
  // The default minifying filter expects mipmaps. With level 0 alone the texture would be
  // incomplete and would not sample as the checker.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  printf("isTexture=%d\n", gl.glIsTexture(texture));

  GLuint program = link(gl, {compile(gl, GL_VERTEX_SHADER, kVertex), compile(gl, GL_FRAGMENT_SHADER, kFragment)});
  gl.glUseProgram(program);
  printf("attribPos=%d\n", gl.glGetAttribLocation(program, "a_pos"));
  const GLint scale = gl.glGetUniformLocation(program, "u_scale");
  const GLint offset = gl.glGetUniformLocation(program, "u_offset");
  const GLint tint = gl.glGetUniformLocation(program, "u_tint");
  printf("uniformsFound=%d\n", scale >= 0 && offset >= 0 && tint >= 0);
  gl.glUniform1i(gl.glGetUniformLocation(program, "u_tex"), 0);
  const GLuint block = gl.glGetUniformBlockIndex(program, "Extra");
  printf("blockIndex=%u\n", block);
  // Links the block to binding point 1, where the uniform buffer is bound below.
  gl.glUniformBlockBinding(program, block, 1);
  const float add[4] = {0.0f, 0.0f, 0.1f, 0.0f};
  GLuint uniforms = 0;
  gl.glGenBuffers(1, &uniforms);
  gl.glBindBuffer(GL_UNIFORM_BUFFER, uniforms);
  gl.glBufferData(GL_UNIFORM_BUFFER, sizeof add, add, GL_STATIC_DRAW);
  gl.glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniforms);

  // Render into a texture of a framebuffer object.
  GLuint target = 0, fbo = 0;
  gl.glGenTextures(1, &target);
  gl.glBindTexture(GL_TEXTURE_2D, target);
  gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
  // Puts the checker back on unit 0. Leaving the target bound would make the draws sample the
  // texture they render into.
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  printf("status=0x%x\n", gl.glCheckFramebufferStatus(GL_FRAMEBUFFER));

  gl.glViewport(0, 0, kSize, kSize);
  gl.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);

  // Column-major, so the last four values are the translation. Corners at -1 and 1 land at -0.9
  // and 0.1 on both axes.
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, -0.4f, -0.4f, 0, 1};
  gl.glUniformMatrix4fv(scale, 1, GL_FALSE, half);
  gl.glUniform2f(offset, 0.0f, 0.0f);
  gl.glUniform4f(tint, 1.0f, 1.0f, 1.0f, 1.0f);
  gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);

  // Two instances of one triangle, the second moved to the right.
  const float small[16] = {0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0.2f, 0.6f, 0, 1};
  gl.glUniformMatrix4fv(scale, 1, GL_FALSE, small);
  // The second instance moves by 2.5 * 0.25 = 0.625 in clip space, since the matrix scales the
  // offset too.
  gl.glUniform2f(offset, 2.5f, 0.0f);
  gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 2);

  // Half-transparent, blended on draw buffer 0 only, drawn with a base vertex.
  gl.glEnablei(GL_BLEND, 0);
  gl.glBlendFunci(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float wide[16] = {0.8f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 1, 0, 0.0f, 0.3f, 0, 1};
  gl.glUniformMatrix4fv(scale, 1, GL_FALSE, wide);
  gl.glUniform2f(offset, 0.0f, 0.0f);
  gl.glUniform4f(tint, 1.0f, 0.5f, 0.5f, 0.5f);
  // The byte offset 12 skips six two-byte indices, so this draws corners 1, 2 and 3. Vertex and
  // texture alpha are 1, which leaves the tint's 0.5 as the blend factor.
  gl.glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(6 * sizeof(GLushort)), 0);
  gl.glDisablei(GL_BLEND, 0);

  if (viewportArray && gl.glViewportIndexedfOES) {
    // The half matrix spans -0.9 to 0.1, which in this 20-pixel viewport covers x 41 to 51 and y 5
    // to 15.
    gl.glViewportIndexedfOES(0, 40.0f, 4.0f, 20.0f, 20.0f);
    gl.glUniformMatrix4fv(scale, 1, GL_FALSE, half);
    gl.glUniform4f(tint, 0.3f, 1.0f, 0.3f, 1.0f);
    gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    gl.glViewport(0, 0, kSize, kSize);
  }

  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(2, 50, 12, 12);
  gl.glClearColor(0.9f, 0.8f, 0.1f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDisable(GL_SCISSOR_TEST);

  // An error of the application's own, which its glGetError must see.
  gl.glBindBuffer(0x1234, 0);
  // Reading the error also clears it, so the later error line is not affected by this deliberate
  // one.
  printf("appError=0x%x\n", gl.glGetError());

  // Copy to the pbuffer and read it back there.
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The read side is still the framebuffer object, because binding GL_FRAMEBUFFER set both sides
  // and the line above changed just the draw side.
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GLsync sync = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // The flush bit submits the fence, which might otherwise stay queued while this waits. The
  // timeout is in nanoseconds, so one second.
  const GLenum waited = gl.glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
  printf("waited=%d\n", waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED);
  gl.glDeleteSync(sync);
  // From here glReadPixels takes the pbuffer's copy instead of the texture's pixels.
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  std::vector<unsigned char> pixels(kSize * kSize * 4);
  gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  printf("error=0x%x\n", gl.glGetError());

  gl.glDeleteFramebuffers(1, &fbo);
  GLuint textures[2] = {texture, target};
  gl.glDeleteTextures(2, textures);
  GLuint buffers[4] = {colours, vertices, elements, uniforms};
  gl.glDeleteBuffers(4, buffers);
  gl.glDeleteVertexArrays(1, &vao);
  gl.glDeleteProgram(program);
  gl.glDeleteProgram(compute);
  gl.glFinish();
  return pixels;
}

}  // namespace

// Exit codes: 0 for success, 1 when a step called fail(), 2 for a wrong argument, 3 when no
// display or context could be set up.
int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  SGl gl;
  if (how == "direct") {
    fillDirect(gl);
  } else if (how == "gles") {
    fillEntries(gl);
  } else {
    fprintf(stderr, "usage: mox_gles_draw direct|gles\n");
    return 2;
  }

  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                          : EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    fail("no EGL display");
    return 3;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  const EGLint pbufferAttribs[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  // The conditions run left to right and stop at the first failure. The API is bound before
  // eglCreateContext because that call creates a context for the currently bound API.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1 ||
      (surface = eglCreatePbufferSurface(display, config, pbufferAttribs)) == EGL_NO_SURFACE ||
      !eglBindAPI(EGL_OPENGL_ES_API) ||
      (context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs)) == EGL_NO_CONTEXT ||
      !eglMakeCurrent(display, surface, surface, context)) {
    fail("no OpenGL ES 3.2 pbuffer context");
    return 3;
  }

  // Needs the current context made above. The query goes through the chosen source, like the
  // scene's own calls.
  const char* extensions = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
  const bool viewportArray = extensions && std::strstr(extensions, "GL_OES_viewport_array");
  printf("viewportArray=%d\n", viewportArray);
  std::vector<unsigned char> pixels = draw(gl, viewportArray);

  FILE* out = fopen("pixels.bin", "wb");
  // A short write counts as a failure too.
  if (!out || fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size()) fail("cannot write pixels.bin");
  if (out) fclose(out);

  // Releasing the context first lets the two destroy calls take effect at once; while current,
  // both objects would just be marked for deletion.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglDestroySurface(display, surface);
  eglTerminate(display);
  return g_failed ? 1 : 0;
}
