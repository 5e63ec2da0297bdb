/* OpenGL ES 1.1 on a 64x64 pbuffer, with fixed-function state that is all set before frame 0:
 * lighting with two lights and a material under colour material, linear fog, a user clip plane,
 * blending and the alpha test, a point size past 64, textures on two units (an RGBA checker
 * modulated; a 2x2 RGB image uploaded at unpack alignment 1, combined with a constant colour and a
 * scale), the modelview and both units' texture matrices pushed and transformed in float and
 * fixed-point forms, and vertex, colour and texture-coordinate arrays (both units) in client
 * memory beside a normal array in a buffer. Each frame clears to a colour of its own, changes both
 * texture matrices, turns the grid by an angle of its own inside a push and pop of the modelview,
 * draws it and one wide point, reads the pixels back and prints their hash.
 *   gles1_lit_scene [frames [pixel folder | "state"]]
 * With a pixel folder, frame N's RGBA pixels go to "<folder>/frameN.rgba". With "state", each
 * frame first prints the context's fixed-function state (Es1StateLines.h) as lines
 * "gles1_lit_scene: state N KEY values". Exit code 0 when no call failed. */
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "AppCommon.h"
#include "Es1StateLines.h"

const char* g_appName = "gles1_lit_scene";

enum { kSize = 64, kGrid = 6, kVertices = (kGrid + 1) * (kGrid + 1), kIndices = kGrid * kGrid * 6 };

static GLfloat s_positions[kVertices * 3];
static GLfloat s_normals[kVertices * 3];
static GLubyte s_colours[kVertices * 4];
static GLfloat s_coords[kVertices * 2];
static GLushort s_indices[kIndices];

/* A bumpy grid over [-0.9, 0.9]: tilted normals, colours whose alpha falls below the alpha test's
 * reference on one corner, texture coordinates across [0, 1]. */
static void buildGrid(void) {
  int x, y, i = 0;
  for (y = 0; y <= kGrid; ++y) {
    for (x = 0; x <= kGrid; ++x, ++i) {
      const GLfloat u = (GLfloat)x / kGrid, v = (GLfloat)y / kGrid;
      s_positions[i * 3] = -0.9f + 1.8f * u;
      s_positions[i * 3 + 1] = -0.9f + 1.8f * v;
      s_positions[i * 3 + 2] = ((x + y) % 2) ? 0.1f : -0.1f;
      s_normals[i * 3] = ((x % 3) - 1) * 0.4f;
      s_normals[i * 3 + 1] = ((y % 3) - 1) * 0.4f;
      s_normals[i * 3 + 2] = 1.0f;
      s_colours[i * 4] = (GLubyte)(80 + 25 * x);
      s_colours[i * 4 + 1] = (GLubyte)(60 + 30 * y);
      s_colours[i * 4 + 2] = (GLubyte)(200 - 20 * x);
      s_colours[i * 4 + 3] = (GLubyte)(x + y < 2 ? 10 : 230);
      s_coords[i * 2] = u;
      s_coords[i * 2 + 1] = v;
    }
  }
  i = 0;
  for (y = 0; y < kGrid; ++y) {
    for (x = 0; x < kGrid; ++x) {
      const GLushort a = (GLushort)(y * (kGrid + 1) + x), b = (GLushort)(a + 1), c = (GLushort)(a + kGrid + 1),
                     d = (GLushort)(c + 1);
      s_indices[i++] = a;
      s_indices[i++] = b;
      s_indices[i++] = d;
      s_indices[i++] = a;
      s_indices[i++] = d;
      s_indices[i++] = c;
    }
  }
}

/* An 8x8 RGBA texture: a checker of two colours. */
static GLuint checkerTexture(const GLubyte a[4], const GLubyte b[4]) {
  GLubyte texels[8 * 8 * 4];
  GLuint name = 0;
  int i;
  for (i = 0; i < 64; ++i) memcpy(texels + i * 4, ((i % 8) / 2 + (i / 16)) % 2 ? a : b, 4);
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  return name;
}

/* A 2x2 RGB texture of four colours, its 6-byte rows uploaded tightly packed (alignment 1), the
 * application's alignment put back afterwards. */
static GLuint packedRgbTexture(void) {
  static const GLubyte texels[12] = {250, 40, 40, 40, 220, 60, 30, 60, 240, 230, 230, 40};
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return name;
}

static void setUp(void) {
  static const GLubyte red[4] = {255, 64, 64, 255}, white[4] = {255, 255, 255, 255};
  const GLfloat ambient0[4] = {0.2f, 0.2f, 0.25f, 1.0f}, diffuse0[4] = {0.9f, 0.8f, 0.7f, 1.0f};
  const GLfloat position0[4] = {0.5f, 0.5f, 2.0f, 1.0f};
  const GLfloat diffuse1[4] = {0.2f, 0.4f, 0.9f, 1.0f}, position1[4] = {-1.0f, 0.0f, 1.0f, 0.0f};
  const GLfixed specular1[4] = {0x8000, 0x8000, 0x8000, 0x10000};
  const GLfloat materialDiffuse[4] = {0.8f, 0.7f, 0.6f, 1.0f}, materialSpecular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const GLfloat fogColour[4] = {0.3f, 0.3f, 0.35f, 1.0f};
  const GLfloat plane[4] = {-1.0f, 0.0f, 0.0f, 0.55f};
  const GLfloat envColour[4] = {0.1f, 0.2f, 0.05f, 0.0f};
  GLuint normals = 0;

  buildGrid();
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustumf(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, 10.0f);

  /* The camera on the modelview's bottom level, a tilt pushed above it: the lights and the clip
   * plane are given in the tilted space. */
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatex(0, 0, -3 * 0x10000);
  glPushMatrix();
  glRotatef(-25.0f, 1.0f, 0.0f, 0.0f);

  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient0);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
  glLightfv(GL_LIGHT0, GL_POSITION, position0);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.1f);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
  glLightxv(GL_LIGHT1, GL_SPECULAR, specular1);
  glLightfv(GL_LIGHT1, GL_POSITION, position1);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, materialDiffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12.0f);
  /* From here the ambient and diffuse material follow the current colour, and the colour array
   * at draws. */
  glEnable(GL_COLOR_MATERIAL);
  glColor4f(0.9f, 0.9f, 0.8f, 1.0f);
  glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);

  glEnable(GL_FOG);
  glFogx(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 2.5f);
  glFogf(GL_FOG_END, 4.0f);
  glFogfv(GL_FOG_COLOR, fogColour);

  glClipPlanef(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.2f);
  glShadeModel(GL_SMOOTH);
  /* Wider than 63.77, a limit some drivers start GL_POINT_SIZE_MAX at. */
  glPointSize(70.0f);

  /* Unit 0 modulates the lit colour with a checker through a turned texture matrix; unit 1 adds a
   * constant colour to a 2x2 image's contribution, doubled, through a texture matrix that repeats
   * it twice. */
  glActiveTexture(GL_TEXTURE0);
  checkerTexture(red, white);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glActiveTexture(GL_TEXTURE1);
  packedRgbTexture();
  glEnable(GL_TEXTURE_2D);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD_SIGNED);
  glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PREVIOUS);
  glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  glTexEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 0x20000);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glScalex(0x20000, 0x20000, 0x10000);
  glRotatef(10.0f, 0.0f, 0.0f, 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glPushMatrix();
  glRotatex(5 * 0x10000, 0, 0, 0x10000);
  glMatrixMode(GL_MODELVIEW);

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, s_positions);
  glGenBuffers(1, &normals);
  glBindBuffer(GL_ARRAY_BUFFER, normals);
  glBufferData(GL_ARRAY_BUFFER, sizeof s_normals, s_normals, GL_STATIC_DRAW);
  glNormalPointer(GL_FLOAT, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_colours);
  glClientActiveTexture(GL_TEXTURE0);
  glTexCoordPointer(2, GL_FLOAT, 0, s_coords);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glClientActiveTexture(GL_TEXTURE1);
  glTexCoordPointer(2, GL_FLOAT, 0, s_coords);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  appCheckGl("setting up");
}

static GLuint sameName(int kind, GLuint name, void* context) {
  (void)kind;
  (void)context;
  return name;
}

/* The state lines of frame `frame`, "gles1_lit_scene: state F KEY values", before its calls. */
static void printState(int frame) {
  static const SEs1StateFns gl = {glGetIntegerv, glGetFloatv,   glGetBooleanv,       glGetPointerv,  glIsEnabled,
                                  glGetError,    glGetLightfv,  glGetMaterialfv,     glGetClipPlanef, glGetTexEnviv,
                                  glGetTexEnvfv, glGetTexParameteriv, glActiveTexture, glClientActiveTexture,
                                  glMatrixMode,  glPushMatrix,  glPopMatrix,         glLoadMatrixf};
  char prefix[64];
  SEs1StateOut out;
  snprintf(prefix, sizeof prefix, "%s: state %d ", g_appName, frame);
  out.out = stdout;
  out.prefix = prefix;
  out.gl = &gl;
  out.name = sameName;
  out.context = NULL;
  es1StateLines(&out);
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const int stateLines = argc > 2 && strcmp(argv[2], "state") == 0;
  const char* folder = argc > 2 && !stateLines ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 1, EGL_NO_CONTEXT);
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  setUp();
  for (f = 0; f < frames; ++f) {
    char path[4096];
    if (stateLines) printState(f);
    glClearColor(0.05f * (GLfloat)(f % 10), 0.1f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glRotatef(15.0f * (GLfloat)f, 0.0f, 0.0f, 1.0f);
    /* The active unit's texture matrix slides, the other's turns. Both change: Mesa 22.3 drops a
     * unit's texture matrix from the draws after a change of another unit's alone, and a replay
     * (whose first draw sees every matrix as changed) would then draw what the program did not. */
    glMatrixMode(GL_TEXTURE);
    glTranslatef(0.125f, 0.0625f, 0.0f);
    glActiveTexture(GL_TEXTURE1);
    glRotatex(3 * 0x10000, 0, 0, 0x10000);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glDrawElements(GL_TRIANGLES, kIndices, GL_UNSIGNED_SHORT, s_indices);
    glDrawArrays(GL_POINTS, kGrid * (kGrid + 1), 1);
    glPopMatrix();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");
    printf("%s: frame %d hash %08x centre %02x%02x%02x%02x\n", g_appName, f, (unsigned)appHash(pixels, sizeof pixels),
           pixels[(32 * kSize + 32) * 4], pixels[(32 * kSize + 32) * 4 + 1], pixels[(32 * kSize + 32) * 4 + 2],
           pixels[(32 * kSize + 32) * 4 + 3]);
    if (folder) {
      snprintf(path, sizeof path, "%s/frame%d.rgba", folder, f);
      appWritePixels(path, pixels, sizeof pixels);
    }
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }

  appCheckEgl(eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroyContext(d.display, context), "eglDestroyContext");
  appCheckEgl(eglDestroySurface(d.display, surface), "eglDestroySurface");
  appCheckEgl(eglTerminate(d.display), "eglTerminate");
  printf("%s: %d frames drawn, every call succeeded\n", g_appName, frames);
  return 0;
}
