/* The fixed-function state of the current OpenGL ES 1 context as the driver answers it, one line
 * per value group ("<prefix>KEY values"), so that two runs (a program at a frame, and a replay of
 * its late-started trace after the snapshot) can be set side by side: capabilities, current
 * values, lights, materials, fog, every level of the matrix stacks, client arrays and, per texture
 * unit, the enable, the bound texture with its parameters, the environment, the current
 * coordinates, the texture-coordinate array and the texture matrix stack.
 * The caller hands the functions (linked, or fetched by name) and a translation of object names
 * into the names the other side knows. The active units, the matrix mode and every stack are left
 * as found; the lower stack levels are read by popping, and pushed and loaded back. */
#ifndef MOX_ES1_STATE_LINES_H
#define MOX_ES1_STATE_LINES_H

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the fixed-function state of the current context as text lines, asking the driver through
   a table of function pointers. es1StateLines drives the work: it notes the active units and
   matrix mode, walks static tables of queries, reads the matrix stacks, then visits each texture
   unit and puts the selections back. Small helpers write one line in pieces: a key, values that
   each bring their own leading space, and a newline. Values carry no labels of their own in most
   lines, so the order of the tables is part of the output format. The context must stay current
   throughout. */
typedef struct {
  void (*GetIntegerv)(GLenum, GLint*);
  void (*GetFloatv)(GLenum, GLfloat*);
  void (*GetBooleanv)(GLenum, GLboolean*);
  void (*GetPointerv)(GLenum, void**);
  GLboolean (*IsEnabled)(GLenum);
  GLenum (*GetError)(void);
  void (*GetLightfv)(GLenum, GLenum, GLfloat*);
  void (*GetMaterialfv)(GLenum, GLenum, GLfloat*);
  void (*GetClipPlanef)(GLenum, GLfloat*);
  void (*GetTexEnviv)(GLenum, GLenum, GLint*);
  void (*GetTexEnvfv)(GLenum, GLenum, GLfloat*);
  void (*GetTexParameteriv)(GLenum, GLenum, GLint*);
  void (*ActiveTexture)(GLenum);
  void (*ClientActiveTexture)(GLenum);
  void (*MatrixMode)(GLenum);
  void (*PushMatrix)(void);
  void (*PopMatrix)(void);
  void (*LoadMatrixf)(const GLfloat*);
} SEs1StateFns;

/* Object names as printed: kind 0 a texture, 1 a buffer. */
typedef GLuint (*Es1StateName)(int kind, GLuint name, void* context);

/* Where the lines go and how names are translated, passed unchanged to each helper. The pointers
   are borrowed: nothing here closes the file or frees the context. name is called without a null
   check, so a caller with nothing to translate still has to supply a function that returns its
   argument. */
typedef struct {
  FILE* out;
  const char* prefix;
  const SEs1StateFns* gl;
  Es1StateName name;
  void* context;
} SEs1StateOut;

/* Opens a line without ending it. Each call needs a matching es1StateEnd, and no other line may be
   started between the two, or their values would run together. */
static inline void es1StateBegin(const SEs1StateOut* o, const char* key) { fprintf(o->out, "%s%s", o->prefix, key); }
static inline void es1StateEnd(const SEs1StateOut* o) { fprintf(o->out, "\n"); }
/* Nine significant digits are enough to tell any two different floats apart, so two runs print the
   same text for a number only when the values are equal. */
static inline void es1StateFloats(const SEs1StateOut* o, const GLfloat* v, int n) {
  int i;
  for (i = 0; i < n; ++i) fprintf(o->out, " %.9g", (double)v[i]);
}
static inline void es1StateInts(const SEs1StateOut* o, const GLint* v, int n) {
  int i;
  for (i = 0; i < n; ++i) fprintf(o->out, " %d", v[i]);
}
/* One value group of a query row: `n` values of `pname`, asked as integers ('i'), floats ('f'),
 * booleans ('b') or a buffer name ('n'). */
typedef struct {
  GLenum pname;
  /* How many values are printed, not how many the driver writes: that depends on pname. A zero
     here also marks the unused tail of a row in es1StateLines. */
  int n;
  char kind;
} SEs1Query;

/* Appends the values of one query to the line already begun. The driver writes straight into the
   local arrays, so a pname may yield at most 4 integers or booleans, or 16 floats. The arrays
   start at zero, so a query that the driver refuses prints zeros instead of leftover memory. */
static inline void es1StateQuery(const SEs1StateOut* o, const SEs1Query* q) {
  GLint i[4] = {0, 0, 0, 0};
  GLfloat f[16] = {0};
  GLboolean b[4] = {0, 0, 0, 0};
  int k;
  switch (q->kind) {
    case 'f':
      o->gl->GetFloatv(q->pname, f);
      es1StateFloats(o, f, q->n);
      break;
    case 'b':
      o->gl->GetBooleanv(q->pname, b);
      for (k = 0; k < q->n; ++k) fprintf(o->out, " %d", b[k] ? 1 : 0);
      break;
    case 'n':
      o->gl->GetIntegerv(q->pname, i);
      /* Buffer names can differ between the two sides, so the raw number would be a false
         difference. Just one name is printed, whatever n says, and 0 (no buffer) goes through the
         translation as well. */
      fprintf(o->out, " %u", (unsigned)o->name(1, (GLuint)i[0], o->context));
      break;
    default:
      o->gl->GetIntegerv(q->pname, i);
      es1StateInts(o, i, q->n);
  }
}

/* With a buffer bound to the array this value is an offset into it, otherwise an address in the
   process. The cast through uintptr_t prints both in the same form whatever the pointer size. */
static inline void es1StatePointer(const SEs1StateOut* o, GLenum pname) {
  void* p = NULL;
  o->gl->GetPointerv(pname, &p);
  fprintf(o->out, " 0x%llx", (unsigned long long)(uintptr_t)p);
}

/* One line for the stack the matrix mode selects: its depth, then every level, top first. */
static inline void es1StateStack(const SEs1StateOut* o, const char* key, GLenum matrix, GLenum depthName) {
  GLfloat levels[32][16];
  GLint depth = 0, i;
  o->gl->GetIntegerv(depthName, &depth);
  /* Keeps the loops inside levels. On a deeper stack just the top 32 levels are printed; 31 are
     popped and pushed back, and those below are never touched. */
  if (depth > 32) depth = 32;
  es1StateBegin(o, key);
  fprintf(o->out, " depth %d", depth);
  for (i = 0; i < depth; ++i) {
    /* No pop before the first read, so n levels take n - 1 pops and the bottom matrix, which GL
       does not allow to be popped, stays in place. */
    if (i > 0) o->gl->PopMatrix();
    o->gl->GetFloatv(matrix, levels[i]);
    es1StateFloats(o, levels[i], 16);
  }
  /* Rebuilds from the lowest popped level upwards. With depth 3, levels[2] is still on the stack,
     so the loop pushes and loads levels[1], then levels[0], which ends on top again. With depth 1
     it starts at -1 and does nothing. */
  for (i = depth - 2; i >= 0; --i) {
    o->gl->PushMatrix();
    o->gl->LoadMatrixf(levels[i]);
  }
  es1StateEnd(o);
}

/* A client array: its enable, then size (where it has one), type, stride, buffer and pointer. */
typedef struct {
  const char* key;
  /* A size of 0 means that the array has no size query, as with normals and point sizes, whose
     component count is fixed. */
  GLenum array, size, type, stride, buffer, pointer;
} SEs1Array;

static inline void es1StateArray(const SEs1StateOut* o, const SEs1Array* a) {
  const SEs1Query queries[4] = {{a->size, 1, 'i'}, {a->type, 1, 'i'}, {a->stride, 1, 'i'}, {a->buffer, 1, 'n'}};
  int k;
  es1StateBegin(o, a->key);
  fprintf(o->out, " %d", o->gl->IsEnabled(a->array) ? 1 : 0);
  /* Starting at 1 skips the size query, so a normal array prints one value fewer than a vertex
     array. The order of queries therefore has to keep size first. */
  for (k = a->size ? 0 : 1; k < 4; ++k) es1StateQuery(o, &queries[k]);
  es1StatePointer(o, a->pointer);
  es1StateEnd(o);
}

/* Prints four lines for one texture unit. It leaves that unit active on both the server and client
   side and the matrix mode at GL_TEXTURE; es1StateLines restores all three after its last unit. */
static inline void es1StateUnit(const SEs1StateOut* o, GLint unit) {
  static const GLenum envEnums[15] = {
      GL_TEXTURE_ENV_MODE, GL_COMBINE_RGB,    GL_COMBINE_ALPHA, GL_SRC0_RGB,       GL_SRC1_RGB,
      GL_SRC2_RGB,         GL_SRC0_ALPHA,     GL_SRC1_ALPHA,    GL_SRC2_ALPHA,     GL_OPERAND0_RGB,
      GL_OPERAND1_RGB,     GL_OPERAND2_RGB,   GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
  static const GLenum parameters[5] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                       GL_TEXTURE_WRAP_T, GL_GENERATE_MIPMAP};
  static const SEs1Query coords = {GL_CURRENT_TEXTURE_COORDS, 4, 'f'};
  char key[64];
  GLint v = 0, i;
  GLfloat f[4] = {0};
  /* Holds a pointer to the local key buffer, not a copy of its text, so the array line takes
     whatever was last formatted into key before es1StateArray runs. */
  SEs1Array array = {key, GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
                     GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING,
                     GL_TEXTURE_COORD_ARRAY_POINTER};
  /* Both selectors are needed: the enable, binding, environment, current coordinates and matrix
     stack follow ActiveTexture, while the coordinate array follows ClientActiveTexture. */
  o->gl->ActiveTexture(GL_TEXTURE0 + (GLenum)unit);
  o->gl->ClientActiveTexture(GL_TEXTURE0 + (GLenum)unit);

  snprintf(key, sizeof key, "unit%d-texture", unit);
  es1StateBegin(o, key);
  o->gl->GetIntegerv(GL_TEXTURE_BINDING_2D, &v);
  fprintf(o->out, " enabled %d bound %u parameters", o->gl->IsEnabled(GL_TEXTURE_2D) ? 1 : 0,
          (unsigned)o->name(0, (GLuint)v, o->context));
  /* Parameters are left out when texture 0 is bound, so nothing stands between the words
     "parameters" and "coords". The test uses the driver's own name in v, not the translated one. */
  for (i = 0; i < 5 && v != 0; ++i) {
    GLint p = 0;
    o->gl->GetTexParameteriv(GL_TEXTURE_2D, parameters[i], &p);
    fprintf(o->out, " %d", p);
  }
  fprintf(o->out, " coords");
  es1StateQuery(o, &coords);
  es1StateEnd(o);

  snprintf(key, sizeof key, "unit%d-environment", unit);
  es1StateBegin(o, key);
  for (i = 0; i < 15; ++i) {
    o->gl->GetTexEnviv(GL_TEXTURE_ENV, envEnums[i], &v);
    fprintf(o->out, " %d", v);
  }
  o->gl->GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
  es1StateFloats(o, f, 4);
  /* The colour has been printed by now, so f is reused: the RGB scale goes to f[0] and the alpha
     scale to f[1], and both are printed as a pair. */
  o->gl->GetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, f);
  o->gl->GetTexEnvfv(GL_TEXTURE_ENV, GL_ALPHA_SCALE, f + 1);
  es1StateFloats(o, f, 2);
  o->gl->GetTexEnviv(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, &v);
  fprintf(o->out, " %d", v);
  es1StateEnd(o);

  snprintf(key, sizeof key, "unit%d-coord-array", unit);
  es1StateArray(o, &array);

  snprintf(key, sizeof key, "unit%d-matrix", unit);
  /* GL keeps a separate texture matrix stack for each unit, so this relies on the ActiveTexture
     call above to reach the right one. */
  o->gl->MatrixMode(GL_TEXTURE);
  es1StateStack(o, key, GL_TEXTURE_MATRIX, GL_TEXTURE_STACK_DEPTH);
}

/* Every line; the last one, "errors", counts the driver errors the queries left (0 when the
 * driver answered them all). The application's own pending error, if any, is counted with them. */
static inline void es1StateLines(const SEs1StateOut* o) {
  /* The capabilities besides the clip planes and lights, which follow up to the driver's limits. */
  static const GLenum capabilities[] = {
      GL_ALPHA_TEST,     GL_BLEND,      GL_COLOR_LOGIC_OP,   GL_COLOR_MATERIAL,      GL_CULL_FACE,
      GL_DEPTH_TEST,     GL_DITHER,     GL_FOG,              GL_LIGHTING,            GL_LINE_SMOOTH,
      GL_MULTISAMPLE,    GL_NORMALIZE,  GL_POINT_SMOOTH,     GL_POINT_SPRITE_OES,    GL_POLYGON_OFFSET_FILL,
      GL_RESCALE_NORMAL, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE, GL_SCISSOR_TEST, GL_STENCIL_TEST};
  /* One output line per row, with room for eight queries. Slots left out of an initialiser are
     zero, and their n of 0 ends the row. */
  static const struct {
    const char* key;
    SEs1Query q[8];
  } rows[] = {
      {"alpha-blend",
       {{GL_ALPHA_TEST_FUNC, 1, 'i'}, {GL_ALPHA_TEST_REF, 1, 'f'}, {GL_BLEND_SRC, 1, 'i'}, {GL_BLEND_DST, 1, 'i'},
        {GL_LOGIC_OP_MODE, 1, 'i'}}},
      {"clear", {{GL_COLOR_CLEAR_VALUE, 4, 'f'}, {GL_DEPTH_CLEAR_VALUE, 1, 'f'}, {GL_STENCIL_CLEAR_VALUE, 1, 'i'}}},
      {"current", {{GL_CURRENT_COLOR, 4, 'f'}, {GL_CURRENT_NORMAL, 3, 'f'}}},
      {"masks-depth-faces",
       {{GL_COLOR_WRITEMASK, 4, 'b'}, {GL_DEPTH_WRITEMASK, 1, 'i'}, {GL_DEPTH_FUNC, 1, 'i'}, {GL_DEPTH_RANGE, 2, 'f'},
        {GL_CULL_FACE_MODE, 1, 'i'}, {GL_FRONT_FACE, 1, 'i'}, {GL_SHADE_MODEL, 1, 'i'}}},
      {"fog",
       {{GL_FOG_MODE, 1, 'i'}, {GL_FOG_DENSITY, 1, 'f'}, {GL_FOG_START, 1, 'f'}, {GL_FOG_END, 1, 'f'},
        {GL_FOG_COLOR, 4, 'f'}}},
      {"hints",
       {{GL_FOG_HINT, 1, 'i'}, {GL_GENERATE_MIPMAP_HINT, 1, 'i'}, {GL_LINE_SMOOTH_HINT, 1, 'i'},
        {GL_PERSPECTIVE_CORRECTION_HINT, 1, 'i'}, {GL_POINT_SMOOTH_HINT, 1, 'i'}}},
      {"light-model", {{GL_LIGHT_MODEL_AMBIENT, 4, 'f'}, {GL_LIGHT_MODEL_TWO_SIDE, 1, 'i'}}},
      {"lines-points",
       {{GL_LINE_WIDTH, 1, 'f'}, {GL_POINT_SIZE, 1, 'f'}, {GL_POINT_SIZE_MIN, 1, 'f'}, {GL_POINT_SIZE_MAX, 1, 'f'},
        {GL_POINT_FADE_THRESHOLD_SIZE, 1, 'f'}, {GL_POINT_DISTANCE_ATTENUATION, 3, 'f'}}},
      {"pixels-polygons",
       {{GL_PACK_ALIGNMENT, 1, 'i'}, {GL_UNPACK_ALIGNMENT, 1, 'i'}, {GL_POLYGON_OFFSET_FACTOR, 1, 'f'},
        {GL_POLYGON_OFFSET_UNITS, 1, 'f'}, {GL_SAMPLE_COVERAGE_VALUE, 1, 'f'}, {GL_SAMPLE_COVERAGE_INVERT, 1, 'i'}}},
      {"stencil",
       {{GL_STENCIL_FUNC, 1, 'i'}, {GL_STENCIL_REF, 1, 'i'}, {GL_STENCIL_VALUE_MASK, 1, 'i'},
        {GL_STENCIL_WRITEMASK, 1, 'i'}, {GL_STENCIL_FAIL, 1, 'i'}, {GL_STENCIL_PASS_DEPTH_FAIL, 1, 'i'},
        {GL_STENCIL_PASS_DEPTH_PASS, 1, 'i'}}},
      {"boxes", {{GL_VIEWPORT, 4, 'i'}, {GL_SCISSOR_BOX, 4, 'i'}}},
      {"buffers", {{GL_ARRAY_BUFFER_BINDING, 1, 'n'}, {GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, 'n'}}},
  };
  static const SEs1Array arrays[] = {
      {"colour-array", GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE,
       GL_COLOR_ARRAY_BUFFER_BINDING, GL_COLOR_ARRAY_POINTER},
      {"normal-array", GL_NORMAL_ARRAY, 0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE, GL_NORMAL_ARRAY_BUFFER_BINDING,
       GL_NORMAL_ARRAY_POINTER},
      {"vertex-array", GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
       GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_POINTER},
      {"point-size-array", GL_POINT_SIZE_ARRAY_OES, 0, GL_POINT_SIZE_ARRAY_TYPE_OES, GL_POINT_SIZE_ARRAY_STRIDE_OES,
       GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES, GL_POINT_SIZE_ARRAY_POINTER_OES},
  };
  /* The count is how many values to print: 4 for a colour or position, 3 for the spot direction, 1
     for the scalars. */
  static const struct {
    GLenum pname;
    int n;
  } lightParameters[10] = {{GL_AMBIENT, 4},       {GL_DIFFUSE, 4},       {GL_SPECULAR, 4},
                           {GL_POSITION, 4},      {GL_SPOT_DIRECTION, 3}, {GL_SPOT_EXPONENT, 1},
                           {GL_SPOT_CUTOFF, 1},   {GL_CONSTANT_ATTENUATION, 1}, {GL_LINEAR_ATTENUATION, 1},
                           {GL_QUADRATIC_ATTENUATION, 1}};
  /* Shininess has to stay last: the loop below prints four values for the first four entries and
     one for the fifth. */
  static const GLenum materials[5] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS};
  const SEs1StateFns* gl = o->gl;
  /* The selections start from valid enums, so the restoring calls at the end still get usable
     arguments if a query leaves its variable alone. Limits start at 0, which then yields no lines
     for that group. */
  GLint active = GL_TEXTURE0, clientActive = GL_TEXTURE0, mode = GL_MODELVIEW, units = 0, lights = 0, planes = 0;
  GLint i, j, errors = 0;
  GLfloat f[4];
  char key[64];

  gl->GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  gl->GetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
  gl->GetIntegerv(GL_MATRIX_MODE, &mode);
  gl->GetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  gl->GetIntegerv(GL_MAX_LIGHTS, &lights);
  gl->GetIntegerv(GL_MAX_CLIP_PLANES, &planes);
  /* Bounds the loops whatever the driver answers; for units, 32 also matches the range GL_TEXTURE0
     to GL_TEXTURE31. */
  if (lights > 32) lights = 32;
  if (planes > 32) planes = 32;
  if (units > 32) units = 32;
  es1StateBegin(o, "units");
  /* Printed from the saved values, before the stack and unit passes below change the selections. */
  fprintf(o->out, " active %d client-active %d matrix-mode %d", active, clientActive, mode);
  es1StateEnd(o);

  es1StateBegin(o, "capabilities");
  for (i = 0; i < (GLint)(sizeof capabilities / sizeof capabilities[0]); ++i)
    fprintf(o->out, " %d", gl->IsEnabled(capabilities[i]) ? 1 : 0);
  fprintf(o->out, " planes");
  for (i = 0; i < planes; ++i) fprintf(o->out, " %d", gl->IsEnabled(GL_CLIP_PLANE0 + (GLenum)i) ? 1 : 0);
  fprintf(o->out, " lights");
  for (i = 0; i < lights; ++i) fprintf(o->out, " %d", gl->IsEnabled(GL_LIGHT0 + (GLenum)i) ? 1 : 0);
  es1StateEnd(o);
  for (i = 0; i < (GLint)(sizeof rows / sizeof rows[0]); ++i) {
    es1StateBegin(o, rows[i].key);
    /* Stops at the first empty slot or after eight. The "current" row, for example, runs two
       queries and prints 4 + 3 = 7 values. */
    for (j = 0; j < 8 && rows[i].q[j].n > 0; ++j) es1StateQuery(o, &rows[i].q[j]);
    es1StateEnd(o);
  }
  for (i = 0; i < planes; ++i) {
    snprintf(key, sizeof key, "clip-plane%d", i);
    es1StateBegin(o, key);
    gl->GetClipPlanef(GL_CLIP_PLANE0 + (GLenum)i, f);
    es1StateFloats(o, f, 4);
    es1StateEnd(o);
  }
  for (i = 0; i < lights; ++i) {
    snprintf(key, sizeof key, "light%d", i);
    es1StateBegin(o, key);
    for (j = 0; j < 10; ++j) {
      GLfloat v[4] = {0, 0, 0, 0};
      /* Position and spot direction come back in eye coordinates, as transformed when they were
         set, so the current modelview matrix does not affect this line. */
      gl->GetLightfv(GL_LIGHT0 + (GLenum)i, lightParameters[j].pname, v);
      es1StateFloats(o, v, lightParameters[j].n);
    }
    es1StateEnd(o);
  }
  for (i = 0; i < 2; ++i) {
    es1StateBegin(o, i == 0 ? "material-front" : "material-back");
    for (j = 0; j < 5; ++j) {
      GLfloat v[4] = {0, 0, 0, 0};
      gl->GetMaterialfv(i == 0 ? GL_FRONT : GL_BACK, materials[j], v);
      es1StateFloats(o, v, j < 4 ? 4 : 1);
    }
    es1StateEnd(o);
  }
  for (i = 0; i < (GLint)(sizeof arrays / sizeof arrays[0]); ++i) es1StateArray(o, &arrays[i]);

  /* From here on the selections change. Each stack is read with its own mode set first, because
     es1StateStack pops and pushes whichever one is selected. */
  gl->MatrixMode(GL_MODELVIEW);
  es1StateStack(o, "modelview", GL_MODELVIEW_MATRIX, GL_MODELVIEW_STACK_DEPTH);
  gl->MatrixMode(GL_PROJECTION);
  es1StateStack(o, "projection", GL_PROJECTION_MATRIX, GL_PROJECTION_STACK_DEPTH);
  for (i = 0; i < units; ++i) es1StateUnit(o, i);
  /* Restoring comes before the error count, so an error raised by these calls is counted too. */
  gl->MatrixMode((GLenum)mode);
  gl->ActiveTexture((GLenum)active);
  gl->ClientActiveTexture((GLenum)clientActive);

  while (errors < 16 && gl->GetError() != GL_NO_ERROR) ++errors;
  /* The cap of 16 above keeps the loop finite if GetError never reports GL_NO_ERROR. The number
     counts recorded error flags, not failed queries, since GL ignores further errors while a flag
     is set. */
  es1StateBegin(o, "errors");
  fprintf(o->out, " %d", errors);
  es1StateEnd(o);
}

#ifdef __cplusplus
}
#endif

#endif
