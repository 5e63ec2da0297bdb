// Two textured triangles spinning in opposite directions in a Wayland window, each drawn with a
// shader program read from files. Built twice: WGLES_BUILD selects the OpenGL ES 2 or the OpenGL
// ES 3 values (wgles2demo, wgles3demo).
#include <GLES2/gl2.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wgles_common.h"
#include "wtest_common.h"

namespace {

// Builds two shader programs and a checkerboard texture, then draws one triangle with each program
// per frame. main reads the options, creates the window and the EGL context, and calls init_gl
// only after that, because GL calls need a current context. init_gl stores programs and uniform
// locations in g_scene; draw_scene, reached through wtest_redraw, reads them and builds the
// matrices. The loop ends when running becomes 0 (SIGINT, Escape or the frame count) or when event
// dispatch fails.
const SDemoBuild& g_build = kDemoBuilds[WGLES_BUILD];

// Triangle 1 is vertices 0 to 2, triangle 2 vertices 3 to 5; four floats per vertex.
const GLfloat kPositions[6 * 4] = {-0.5f, -0.5f, 0, 1, 0, 0.5f, 0, 1, 0.5f, -0.5f, 0, 1,
                                   -0.5f, -0.5f, 0, 1, 0, 0.5f, 0, 1, 0.5f, -0.5f, 0, 1};
const GLfloat kColours[6 * 4] = {0.66f, 0.66f, 0.66f, 1, 0.33f, 0.33f, 0.33f, 1, 1,    1,    1, 1,
                                 1,     0.4f,  0.4f,  1, 0.3f,  0.4f,  1,     1, 0.7f, 1, 0.4f, 1};
// Four components per vertex; both triangles take the texture corners (0, 0), (1, 0) and (1, 1).
const GLfloat kTexCoords[6 * 4] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1};

// Index p ties together a program, its fragment shader, its mvp location and its triangle; the
// vertex shader serves both programs.
struct SScene {
  GLuint vertexShader = 0, fragmentShaders[2] = {0, 0};
  GLuint programs[2] = {0, 0};
  // -1 is what GL returns for a name it does not find, and uploads to location -1 are silently
  // ignored.
  GLint mvp[2] = {-1, -1};
  GLint texCoordLocation = -1;
  float projection[16], modelview[16], product[16];
  bool clear = true;  // cleared only by a clear-once frame
};

SScene g_scene;

// Ends the process with status 1, so option parsing never resumes after it.
void usage() {
  fprintf(stderr,
          "Usage: %s [OPTIONS]\n\n"
          "  -f <framecount> Number of frames to run\n"
          "  -s              Run fullscreen\n"
          "  -w <width>      Window width\n"
          "  -h <height>     Window height\n"
          "  -t              Create a transparent surface\n"
          "  -i <interval>   Swap interval\n\n",
          g_build.name);
  exit(1);
}

void printInfoLog(GLuint object, bool program) {
  // Longer logs are cut to 1023 characters; the zero fill leaves an empty string if GL writes
  // nothing.
  char log[1024] = {0};
  GLsizei length = 0;
  if (program)
    glGetProgramInfoLog(object, sizeof log, &length, log);
  else
    glGetShaderInfoLog(object, sizeof log, &length, log);
  printf("%s\n", log);
}

bool compileShader(GLuint shader, int index) {
  char* text = nullptr;
  int length = 0;
  if (!load_shader_source(g_build.shaderPaths, index, &text, &length)) return false;
  printf("Compiling program '%s', %d bytes long\n", g_build.shaderPaths[index], length);
  const GLchar* source = text;
  // GL copies the text during this call and takes its length from the byte count, so the buffer
  // can be freed before compiling.
  glShaderSource(shader, 1, &source, &length);
  free_shader_source(text);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 1) {
    printf("Error: Failed to compile GLSL shader\n");
    printInfoLog(shader, false);
    return false;
  }
  return true;
}

bool linkProgram(GLuint program) {
  // Bound locations take effect at the next link, so this must precede glLinkProgram. Giving both
  // programs 0 and 1 lets init_gl set up the position and colour arrays once for the two.
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "inputcolor");
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 1) {
    printf("Error: Failed to link GLSL program\n");
    printInfoLog(program, true);
    return false;
  }
  // Validation is a separate check against the current GL state; a program that linked can still
  // fail it.
  glValidateProgram(program);
  glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
  if (status != 1) {
    printf("Error: Failed to validate GLSL program\n");
    printInfoLog(program, true);
    return false;
  }
  return true;
}

bool init_gl() {
  SScene& s = g_scene;
  glClearColor(g_build.clearColour[0], g_build.clearColour[1], g_build.clearColour[2], g_build.clearColour[3]);

  // The checkerboard goes into texture object 0.
  uint8_t texels[kCheckerboardSize * kCheckerboardSize * 4];
  fill_checkerboard(texels);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kCheckerboardSize, kCheckerboardSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  s.vertexShader = glCreateShader(GL_VERTEX_SHADER);
  s.fragmentShaders[0] = glCreateShader(GL_FRAGMENT_SHADER);
  s.fragmentShaders[1] = glCreateShader(GL_FRAGMENT_SHADER);
  s.programs[0] = glCreateProgram();
  s.programs[1] = glCreateProgram();
  const GLuint shaders[3] = {s.vertexShader, s.fragmentShaders[0], s.fragmentShaders[1]};
  // i indexes both this array and the path table, so the two must keep the same order. The first
  // failure ends the set-up.
  for (int i = 0; i < 3; ++i)
    if (!compileShader(shaders[i], i)) return false;

  for (int p = 0; p < 2; ++p) {
    glAttachShader(s.programs[p], s.vertexShader);
    glAttachShader(s.programs[p], s.fragmentShaders[p]);
  }
  for (int p = 0; p < 2; ++p) {
    if (!linkProgram(s.programs[p])) return false;
    s.mvp[p] = glGetUniformLocation(s.programs[p], "mvp");
    const GLint texture = glGetUniformLocation(s.programs[p], "basetexture");
    // glUniform1i acts on the program in use, hence this call first. The 0 it stores is a texture
    // unit, not a texture object.
    glUseProgram(s.programs[p]);
    glUniform1i(texture, 0);
  }
  // GL errors stay recorded until read, so this one test covers the calls above it.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    printf("GL ERROR = %x", error);
    return false;
  }

  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // With no buffer object bound, GL keeps this address and reads the vertices at draw time, so the
  // arrays must outlive the drawing. Stride 0 means the vertices are tightly packed.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, kPositions);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, kColours);
  s.texCoordLocation = glGetAttribLocation(s.programs[1], "inputtexcoord");
  // -1 means the second program has no active inputtexcoord; cast to unsigned it would be an
  // invalid attribute index.
  if (s.texCoordLocation >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(s.texCoordLocation), 4, GL_FLOAT, GL_FALSE, 0, kTexCoords);
    glEnableVertexAttribArray(static_cast<GLuint>(s.texCoordLocation));
  }

  // The aspect stays 1 whatever the window size.
  mat4_identity(s.projection);
  mat4_perspective(s.projection, 60.0f, 1.0f, 0.1f, 100.0f);
  return true;
}

// Setting the flag lets the main loop finish its current frame and then run the normal clean-up.
void on_sigint(int) { running = 0; }

}  // namespace

void draw_scene(int frame, bool pause, bool clear_once) {
  SScene& s = g_scene;
  // After one clear-once frame the flag stays false, so later frames draw over what is there.
  if (s.clear) {
    glClear(GL_COLOR_BUFFER_BIT);
    if (clear_once) s.clear = false;
  }
  const float turns[2] = {5.0f, -5.0f};
  const float offsets[2] = {-0.5f, 0.5f};
  for (int p = 0; p < 2; ++p) {
    glUseProgram(s.programs[p]);
    mat4_identity(s.modelview);
    mat4_translate(s.modelview, offsets[p], 0.0f, -2.0f);
    // At 5 degrees per frame, frame 18 is turned by 90 degrees and a full turn takes 72 frames;
    // the second triangle mirrors this. The rotation multiplies after the translation, so each
    // triangle spins about its own centre line.
    if (!pause) mat4_rotate(s.modelview, 0.0f, 1.0f, 0.0f, static_cast<float>(frame) * turns[p]);
    // mat4_multiply puts its last argument on the left, so this is projection x modelview.
    mat4_multiply(s.product, s.modelview, s.projection);
    glUniformMatrix4fv(s.mvp[p], 1, GL_FALSE, s.product);
    glDrawArrays(GL_TRIANGLES, 3 * p, 3);
  }
}

int main(int argc, char** argv) {
  int frames = 0, width = 250, height = 250, interval = 1;
  bool fullscreen = false, transparent = false;
  for (int option; (option = getopt(argc, argv, "f:sw:h:ti:")) != -1;) {
    switch (option) {
      case 'f':
        frames = static_cast<int>(strtol(optarg, nullptr, 10));
        break;
      case 's':
        fullscreen = true;
        break;
      case 'w':
        width = static_cast<int>(strtol(optarg, nullptr, 10));
        break;
      case 'h':
        height = static_cast<int>(strtol(optarg, nullptr, 10));
        break;
      case 't':
        transparent = true;
        break;
      case 'i':
        interval = static_cast<int>(strtol(optarg, nullptr, 10));
        break;
      // Reached for an unknown option or a missing argument. -h is the height, not a help switch.
      default:
        usage();
    }
  }

  const bool opaque = !transparent;
  wtest_app* app = wtest_create_app(frames, fullscreen, width, height, opaque);
  EGLint config[sizeof g_build.configAttributes / sizeof g_build.configAttributes[0]];
  // The build table is const, so the alpha request is changed in a copy.
  memcpy(config, g_build.configAttributes, sizeof config);
  // Steps over name and value pairs, so a value is never mistaken for an attribute name. In both
  // tables the alpha pair starts at index 8, and config[9] becomes 0.
  for (int i = 0; opaque && config[i] != EGL_NONE; i += 2)
    if (config[i] == EGL_ALPHA_SIZE) config[i + 1] = 0;

  init_egl(app, g_build.contextAttributes, config, interval);
  // Follows init_egl because in windowed mode it resizes the EGL window and sets app->width and
  // app->height, which would otherwise stay 0 and give an empty viewport.
  wtest_set_fullscreen(app, fullscreen);
  // A failed set-up still draws what it can, but the run is then reported as failed.
  const bool ready = init_gl();

  struct sigaction sigint = {};
  sigint.sa_handler = on_sigint;
  sigemptyset(&sigint.sa_mask);
  // The handler is removed after its first use, so a second Ctrl-C ends the process even if the
  // loop is stuck.
  sigint.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sigint, nullptr);

  while (running) {
    // Handles events already queued and does not wait for new ones, so drawing goes on while the
    // window is idle.
    if (wl_display_dispatch_pending(app->display) == -1) break;
    wtest_redraw(app);
  }

  wtest_fini_egl(app);
  wtest_destroy_app(app);
  return ready ? 0 : 1;
}
