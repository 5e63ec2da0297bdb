// The profiler's program variants: beside every application program a flat-colour program and a
// discard-free one (with a rewritten copy of each fragment shader that discards), kept linked and
// fed with the application's uniforms; and the off-screen triangle that keeps render-to-texture
// passes alive while the flat colour hides their results. OpenGL ES 2 and later only; every
// driver call goes through PPHost(), is never recorded and leaves no error behind.
// The extension declarations first: they need the OpenGL ES 3.2 headers before any other.
#include "trace/ext/ExtHost.h"

#include <cstdio>
#include <string>
#include <vector>

#include "trace/profiler/Profiler.h"
#include "trace/profiler/ProfilerInternal.h"
#include "trace/profiler/ShaderText.h"
#include "ThreadBlock.h"
#include "core_call_ids.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/ResourceDefinitions.h"

using namespace ProfilerDetail;

namespace {

// The flat variant's whole fragment stage, one text per GLSL ES version, as the shaders of one
// program must agree on their version; this one has no #version line and so counts as 1.00.
// linkVariants looks the uniform up by the name "colour", so the texts and that string change
// together.
const char kFlat100[] = "uniform lowp vec4 colour;\nvoid main (void)\n{\ngl_FragColor = colour;\n}\n";
const char kFlat300[] =
    "#version 300 es\nuniform lowp vec4 colour;\nlayout(location = 0) out lowp vec4 oFragColour;\n"
    "void main (void)\n{\noFragColour = colour;\n}\n";
const char kFlat310[] =
    "#version 310 es\nuniform lowp vec4 colour;\nlayout(location = 0) out lowp vec4 oFragColour;\n"
    "void main (void)\n{\noFragColour = colour;\n}\n";

const char kTriangleVertex2[] = "attribute highp vec4 myVertex;\nvoid main(void)\n{\ngl_Position = myVertex;\n}\n";
const char kTriangleFragment2[] =
    "uniform sampler2D s2d;\nuniform samplerCube sCube;\nvoid main (void)\n{\n"
    "gl_FragColor = texture2D(s2d, vec2(0.0,0.0)) + textureCube(sCube, vec3(0.0,1.0,0.0));\n}\n";
const char kTriangleVertex3[] =
    "#version 300 es\nlayout (location = 0) in highp vec4 myVertex;\nvoid main(void)\n{\ngl_Position = myVertex;\n}\n";
// sampler3D has no default precision in GLSL ES 3.00, unlike sampler2D and samplerCube, so its
// declaration must carry one or the shader does not compile.
const char kTriangleFragment3[] =
    "#version 300 es\nuniform sampler2D s2d;\nuniform samplerCube sCube;\nuniform mediump sampler3D s3d;\n"
    "layout(location = 0) out lowp vec4 oFragColour;\nvoid main (void)\n{\n"
    "oFragColour = texture(s2d, vec2(0.0,0.0)) + texture(sCube, vec3(0.0,1.0,0.0)) + "
    "texture(s3d, vec3(0.0,1.0,0.0));\n}\n";

// Returns the shader even when its text failed to compile; 0 means only that the driver gave no
// object. A caller that cares asks for GL_COMPILE_STATUS itself. The text must be zero-terminated,
// as no length is passed.
GLuint compile(GLenum type, const char* text) {
  GLESPPHost* h = PPHost();
  const GLuint shader = h->glCreateShader(type);
  if (!shader) return 0;
  h->glShaderSource(shader, 1, &text, nullptr);
  h->glCompileShader(shader);
  return shader;
}

std::string infoLog(GLuint object, bool program) {
  GLESPPHost* h = PPHost();
  GLint length = 0;
  if (program) {
    h->glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    h->glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  // A log that is missing or longer than 1 MiB gives an empty string. `length` starts at 0, so a
  // query the driver refuses ends here too. The buffer below has one spare zero byte, so the text
  // is terminated whatever the driver writes.
  if (length < 1 || length > (1 << 20)) return std::string();
  std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
  if (program) {
    h->glGetProgramInfoLog(object, length, nullptr, log.data());
  } else {
    h->glGetShaderInfoLog(object, length, nullptr, log.data());
  }
  return log.data();
}

// False also for a name the driver does not know as a shader: the failed query leaves `type` at 0.
// The error it raises is drained at the end of trackProgram.
bool isFragmentShader(GLuint shader) {
  GLint type = 0;
  PPHost()->glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  return type == GL_FRAGMENT_SHADER;
}

// The uniform setters glUniform1f to glUniformMatrix4fv in id order: columns, integer, matrix; odd
// offsets below glUniformMatrix2fv's are the vector forms.
struct SUniformForm {
  // Components of one element, 1 to 4, or the order of a square matrix, 2 to 4.
  uint8_t columns;
  bool integer;
  bool matrix;
  bool vector;
};
// Each component count takes four ids in a row: f, fv, i, iv. glUniform3iv is offset 11: 11 / 4 +
// 1 = 3 columns, 11 % 4 = 3 makes it integer, and the odd offset makes it a vector form. The
// matrices start at offset 16, so glUniformMatrix3fv at 17 gives 17 - 14 = 3.
SUniformForm uniformForm(int callId) {
  const int i = callId - CallId::Gles::glUniform1f;
  if (i >= 16) return {static_cast<uint8_t>(i - 14), false, true, true};
  return {static_cast<uint8_t>(i / 4 + 1), (i % 4) >= 2, false, (i % 2) == 1};
}

// Sets `count` elements at `location` of the program in use with the form's vector setter.
void setUniform(const SUniformForm& form, GLint location, GLsizei count, GLboolean transpose, const void* values) {
  GLESPPHost* h = PPHost();
  const GLfloat* f = static_cast<const GLfloat*>(values);
  const GLint* n = static_cast<const GLint*>(values);
  if (form.matrix) {
    if (form.columns == 2) h->glUniformMatrix2fv(location, count, transpose, f);
    if (form.columns == 3) h->glUniformMatrix3fv(location, count, transpose, f);
    if (form.columns == 4) h->glUniformMatrix4fv(location, count, transpose, f);
    return;
  }
  // The key joins size and type: three integers give 3 * 2 + 1 = 7, glUniform3iv. Plain forms such
  // as glUniform3i come here as well, as an array of one element.
  switch (form.columns * 2 + (form.integer ? 1 : 0)) {
    case 2: h->glUniform1fv(location, count, f); break;
    case 3: h->glUniform1iv(location, count, n); break;
    case 4: h->glUniform2fv(location, count, f); break;
    case 5: h->glUniform2iv(location, count, n); break;
    case 6: h->glUniform3fv(location, count, f); break;
    case 7: h->glUniform3iv(location, count, n); break;
    case 8: h->glUniform4fv(location, count, f); break;
    case 9: h->glUniform4iv(location, count, n); break;
    default: break;
  }
}

}  // namespace

// The text goes through a std::string and is written back whatever the answer, so the caller finds
// the result in `source` and learns from the return value whether a discard was found.
bool CProfiler::RemoveDiscard(CMOXTString& source) {
  std::string text(source.c_str(), source.size());
  const bool found = ShaderText::RemoveDiscard(text);
  source.assign(text.data(), text.size());
  return found;
}

// A lookup that never makes a record: null for an unknown name, and find() rather than [] keeps
// empty slots out of the map. GetShaderProgram is the one that creates.
CProfiler::SProgram* CProfiler::FindProgram(SContext* context, uint32_t program) {
  if (!context || !context->resources) return nullptr;
  CShareLock lock(context);
  auto found = context->resources->programs.find(program);
  return found != context->resources->programs.end() ? found->second : nullptr;
}

// Null is the usual answer: a record exists only for a fragment shader that was at some time given
// source with a discard in it.
CProfiler::SShader* CProfiler::GetFragShader(SContext* context, uint32_t shader) {
  if (!context || !context->resources) return nullptr;
  CThreadBlock lock;
  auto found = context->resources->shaders.find(shader);
  return found != context->resources->shaders.end() ? found->second : nullptr;
}

CProfiler::SProgram* CProfiler::GetShaderProgram(uint32_t program) {
  if (m_Current.owner != this || !m_Current.display) return nullptr;
  SContext* c = m_Current.context;
  if (!c || !c->resources) return nullptr;
  if (SProgram* found = FindProgram(c, program)) return found;
  GLESPPHost* h = PPHost();
  SProgram* record = new SProgram();
  record->name = program;
  record->flatColourProgram = h->glCreateProgram();
  record->discardFreeProgram = h->glCreateProgram();
  // Both variants or no record at all, so code that holds a record need not test either program
  // name for 0.
  if (!record->flatColourProgram || !record->discardFreeProgram) {
    if (record->flatColourProgram) h->glDeleteProgram(record->flatColourProgram);
    if (record->discardFreeProgram) h->glDeleteProgram(record->discardFreeProgram);
    delete record;
    return nullptr;
  }
  CShareLock lock(c);
  // operator[] inserts a null entry for a new name. It is filled before the lock goes, so lookups
  // in a shared group do not meet the null.
  SProgram*& slot = c->resources->programs[program];
  // A name the driver gave out again: the variants of the program it named before go.
  if (slot) {
    h->glDeleteProgram(slot->flatColourProgram);
    h->glDeleteProgram(slot->discardFreeProgram);
    delete slot;
  }
  slot = record;
  return record;
}

// Frees the record itself, so `program` must not be used after the call. Callers run it once the
// driver has carried out the application's glDeleteProgram or its switch to another program,
// because the glIsShader test below relies on the driver having let go of the shaders by then.
void CProfiler::TidyupProgram(SProgram* program, SContext* context) {
  if (!program || !context || !context->resources) return;
  GLESPPHost* h = PPHost();
  SResources& r = *context->resources;
  CThreadBlock lock;
  if (program->discardFreeShaderSource) {
    auto shader = r.shaders.find(program->discardFreeShaderSource);
    // The rewritten copy goes only when the application's own shader is gone. While that one lives
    // it may be attached to another program, which would need the copy again.
    if (shader != r.shaders.end() && !h->glIsShader(shader->second->name)) {
      h->glDeleteShader(shader->second->rewritten);
      delete shader->second;
      r.shaders.erase(shader);
    }
  }
  h->glDeleteProgram(program->flatColourProgram);
  h->glDeleteProgram(program->discardFreeProgram);
  auto found = r.programs.find(program->name);
  // The pointer is compared as well as the name: if the slot already holds a newer record under a
  // reused name, that one stays.
  if (found != r.programs.end() && found->second == program) r.programs.erase(found);
  delete program;
}

// Sweeps up what could not go when the application deleted it. Only marked records are looked at,
// and one leaves only when the driver no longer knows its name; the rest wait for a later sweep.
void CProfiler::TidyupDeadShadersAndPrograms(SDisplay*, SContext* context) {
  if (!context || !context->resources) return;
  GLESPPHost* h = PPHost();
  SResources& r = *context->resources;
  CThreadBlock lock;
  for (auto it = r.shaders.begin(); it != r.shaders.end();) {
    if (it->second->deletePending && !h->glIsShader(it->second->name)) {
      h->glDeleteShader(it->second->rewritten);
      delete it->second;
      it = r.shaders.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = r.programs.begin(); it != r.programs.end();) {
    if (it->second->deleted && !h->glIsProgram(it->second->name)) {
      h->glDeleteProgram(it->second->flatColourProgram);
      h->glDeleteProgram(it->second->discardFreeProgram);
      delete it->second;
      it = r.programs.erase(it);
    } else {
      ++it;
    }
  }
  drainGlErrors(false);
}

// Runs after the application's own glLinkProgram, when the shaders and attribute bindings mirrored
// so far take effect in the variants. A failed variant link is only printed.
void CProfiler::linkVariants(SContext* c, SProgram* p) {
  GLESPPHost* h = PPHost();
  GLint linked = 0;
  h->glLinkProgram(p->flatColourProgram);
  h->glGetProgramiv(p->flatColourProgram, GL_LINK_STATUS, &linked);
  if (!linked) printf("(*ourProgram).flatColour '%s'", infoLog(p->flatColourProgram, true).c_str());
  // Every program draws in a colour of its own.
  const uint32_t v = p->flatColourProgram * 7000u * p->name;
  // glUniform4f acts on the program in use, hence the switch and the way back. A link resets
  // uniforms to 0, so the colour is set after each one. The three low bytes of v are red, green
  // and blue: program 3 with flat variant 4 gives 84000 = 0x14820, so 0x20, 0x48 and 0x01, or
  // about 0.13, 0.28 and 0.004.
  h->glUseProgram(p->flatColourProgram);
  h->glUniform4f(h->glGetUniformLocation(p->flatColourProgram, "colour"), static_cast<float>(v & 0xFF) / 255.f,
                 static_cast<float>((v >> 8) & 0xFF) / 255.f, static_cast<float>((v >> 16) & 0xFF) / 255.f, 1.f);
  h->glUseProgram(c->currentProgram);
  h->glLinkProgram(p->discardFreeProgram);
  linked = 0;
  h->glGetProgramiv(p->discardFreeProgram, GL_LINK_STATUS, &linked);
  if (!linked) printf("(*ourProgram).discardless '%s'", infoLog(p->discardFreeProgram, true).c_str());
  // The application's locations of the old link mean nothing now; it asks again.
  p->flatColourLocations.clear();
  p->discardFreeLocations.clear();
}

// Repeats a uniform call of the application on both variants, each at its own location. Needs a
// current context, and expects c->currentProgram to be the program the application's call went to.
void CProfiler::mirrorUniform(int callId, const void* const* arguments) {
  SContext* c = m_Current.context;
  SProgram* p = FindProgram(c, c->currentProgram);
  if (!p) return;
  const SArgs a(arguments);
  const SUniformForm form = uniformForm(callId);
  const GLint location = a.i32(1);
  GLsizei count = 1;
  GLboolean transpose = GL_FALSE;
  const void* values = nullptr;
  // The forms with values as arguments: copied into one element.
  union {
    GLfloat f[4];
    GLint i[4];
  } element = {};
  // Argument 1 is the location in every form. Matrices follow with count, transpose and values,
  // vector forms with count and values, plain forms with the values themselves from argument 2 on.
  if (form.matrix) {
    count = a.i32(2);
    transpose = a.flag(3) ? GL_TRUE : GL_FALSE;
    values = a.pointer(4);
  } else if (form.vector) {
    count = a.i32(2);
    values = a.pointer(3);
  } else {
    for (uint8_t k = 0; k < form.columns; ++k) {
      if (form.integer) {
        element.i[k] = a.i32(static_cast<uint8_t>(k + 2));
      } else {
        element.f[k] = a.f32(static_cast<uint8_t>(k + 2));
      }
    }
    values = &element;
  }
  if (!values || count < 1) return;
  GLESPPHost* h = PPHost();
  CShareLock lock(c);
  for (auto variant : {std::make_pair(p->flatColourProgram, &p->flatColourLocations),
                       std::make_pair(p->discardFreeProgram, &p->discardFreeLocations)}) {
    auto mapped = variant.second->find(location);
    // A uniform the variant lacks is skipped. This is normal for the flat program, whose fragment
    // shader knows only its colour. Location -1 is never entered in the maps and so ends here too.
    if (mapped == variant.second->end()) continue;
    h->glUseProgram(variant.first);
    setUniform(form, mapped->second, count, transpose, values);
    h->glUseProgram(c->currentProgram);
  }
}

// Must run after the driver has executed the application's call: `result` points to the value it
// returned, and the delete cases ask the driver what is left. The caller guarantees a current
// context; OpenGL ES 1 has no programs and returns at once.
void CProfiler::trackProgram(int callId, const void* const* arguments, void* result) {
  SContext* c = m_Current.context;
  if (!c->resources || c->api == 0) return;
  SResources& r = *c->resources;
  GLESPPHost* h = PPHost();
  const SArgs a(arguments);
  switch (callId) {
    case CallId::Gles::glCreateProgram:
      if (result) GetShaderProgram(*static_cast<const GLuint*>(result));
      break;
    case CallId::Gles::glAttachShader: {
      SProgram* p = FindProgram(c, a.u32(1));
      if (!p) break;
      const GLuint shader = a.u32(2);
      // By default both variants get the application's own shader, as with vertex shaders. A
      // fragment shader is replaced only when its source was seen and its version recognised.
      GLuint flat = shader, discardFree = shader;
      if (isFragmentShader(shader)) {
        CThreadBlock lock;
        auto version = r.shaderVersions.find(shader);
        if (version != r.shaderVersions.end()) {
          uint32_t& made = version->second == SResources::eGlsl100   ? r.flatFragmentShader100
                           : version->second == SResources::eGlsl300 ? r.flatFragmentShader300
                                                                     : r.flatFragmentShader310;
          // `made` refers to a field of the shared resources, so each GLSL version's flat shader
          // is compiled once, on first need, and then serves every program of the share group.
          if (!made) {
            const char* text = version->second == SResources::eGlsl100   ? kFlat100
                               : version->second == SResources::eGlsl300 ? kFlat300
                                                                         : kFlat310;
            made = compile(GL_FRAGMENT_SHADER, text);
            GLint compiled = 0;
            h->glGetShaderiv(made, GL_COMPILE_STATUS, &compiled);
            if (made && !compiled && version->second != SResources::eGlsl100)
              printf("(*ourProgram).flatColour '%s'", infoLog(made, false).c_str());
          }
          flat = made;
          auto rewritten = r.shaders.find(shader);
          if (rewritten != r.shaders.end()) {
            discardFree = rewritten->second->rewritten;
            // Lets TidyupProgram find the rewritten copy again when this program goes.
            p->discardFreeShaderSource = shader;
          }
        }
      }
      h->glAttachShader(p->flatColourProgram, flat);
      h->glAttachShader(p->discardFreeProgram, discardFree);
      break;
    }
    case CallId::Gles::glBindAttribLocation: {
      SProgram* p = FindProgram(c, a.u32(1));
      const GLchar* name = static_cast<const GLchar*>(a.pointer(3));
      if (!p || !name) break;
      // The application sets up its vertex arrays by attribute index, and the same arrays feed a
      // variant's draw, so names must sit at the same indices there. Like the application's own
      // call, this counts from the next link.
      h->glBindAttribLocation(p->flatColourProgram, a.u32(2), name);
      h->glBindAttribLocation(p->discardFreeProgram, a.u32(2), name);
      break;
    }
    case CallId::Gles::glShaderSource: {
      const GLuint shader = a.u32(1);
      if (!isFragmentShader(shader)) break;
      const CMOXTString joined = JoinShaderSources(a.i32(2), static_cast<const GLchar* const*>(a.pointer(3)),
                                                   static_cast<const GLint*>(a.pointer(4)));
      std::string text(joined.c_str(), joined.size());
      const bool rewritten = ShaderText::RemoveDiscard(text);
      CThreadBlock lock;
      auto found = r.shaders.find(shader);
      // A shader that never contained a discard gets no copy; its original then serves in the
      // discard-free program.
      if (rewritten || found != r.shaders.end()) {
        // A shader given new source keeps its copy, which follows the new text.
        SShader* record = found != r.shaders.end() ? found->second : nullptr;
        if (!record) {
          const GLuint copy = h->glCreateShader(GL_FRAGMENT_SHADER);
          if (copy) {
            record = new SShader();
            record->name = shader;
            record->rewritten = copy;
            r.shaders[shader] = record;
          }
        }
        if (record) {
          const GLchar* source = text.c_str();
          // Only the text is handed over here; the copy is compiled when the application compiles
          // its own shader.
          h->glShaderSource(record->rewritten, 1, &source, nullptr);
        }
      }
      const int version = ShaderText::VersionOf(text);
      if (version >= 0) {
        r.shaderVersions[shader] = static_cast<SResources::ShaderVersions>(version);
      } else {
        // Without a version glAttachShader puts the application's own shader into both variants,
        // so an entry left from earlier source must not remain.
        r.shaderVersions.erase(shader);
      }
      break;
    }
    case CallId::Gles::glCompileShader:
      if (SShader* s = GetFragShader(c, a.u32(1))) h->glCompileShader(s->rewritten);
      break;
    case CallId::Gles::glLinkProgram:
      if (SProgram* p = FindProgram(c, a.u32(1))) linkVariants(c, p);
      break;
    case CallId::Gles::glGetUniformLocation: {
      SProgram* p = FindProgram(c, a.u32(1));
      const GLchar* name = static_cast<const GLchar*>(a.pointer(2));
      if (!p || !name || !result) break;
      const GLint location = *static_cast<const GLint*>(result);
      if (location == -1) break;
      const GLint flat = h->glGetUniformLocation(p->flatColourProgram, name);
      const GLint discardFree = h->glGetUniformLocation(p->discardFreeProgram, name);
      CShareLock lock(c);
      // Keyed by the application's location: if it got 5 and the flat variant answers 2 for the
      // same name, a later call on 5 goes to 2. The locations of separately linked programs need
      // not agree.
      if (flat != -1) p->flatColourLocations[location] = flat;
      if (discardFree != -1) p->discardFreeLocations[location] = discardFree;
      break;
    }
    case CallId::Gles::glUseProgram: {
      const GLuint next = a.u32(1), old = c->currentProgram;
      if (old != next && old != 0) {
        SProgram* p = FindProgram(c, old);
        // The driver keeps a deleted program while it is current and frees it on the switch away,
        // so its variants and record go at the same moment.
        if (p && p->deleted) TidyupProgram(p, c);
      }
      c->currentProgram = next;
      break;
    }
    case CallId::Gles::glDeleteProgram: {
      SProgram* p = FindProgram(c, a.u32(1));
      if (!p) break;
      if (p->name == c->currentProgram) {
        // Still current, so still drawing: the record is only marked. The glUseProgram case above
        // or TidyupDeadShadersAndPrograms removes it later.
        p->deleted = true;
      } else {
        TidyupProgram(p, c);
      }
      break;
    }
    case CallId::Gles::glDeleteShader: {
      const GLuint shader = a.u32(1);
      // A shader still attached somewhere lives on (and may be attached again) until detached.
      const bool alive = h->glIsShader(shader);
      CThreadBlock lock;
      if (!alive) r.shaderVersions.erase(shader);
      auto found = r.shaders.find(shader);
      if (found == r.shaders.end()) break;
      if (alive) {
        found->second->deletePending = true;
      } else {
        h->glDeleteShader(found->second->rewritten);
        delete found->second;
        r.shaders.erase(found);
      }
      break;
    }
    default:
      if (callId >= CallId::Gles::glUniform1f && callId <= CallId::Gles::glUniformMatrix4fv)
        mirrorUniform(callId, arguments);
      break;
  }
  // Errors raised by the mirrored calls would otherwise turn up in the application's next
  // glGetError.
  drainGlErrors(false);
}

void CProfiler::InitialiseOffscreenTriangle(SContext* c) {
  if (!c || !c->resources || c->api == 0) return;
  SResources& r = *c->resources;
  CThreadBlock lock;
  // The buffer name doubles as the mark that the set is made: one set serves the whole share
  // group, and further calls change nothing.
  if (r.triangleBuffer) return;
  GLESPPHost* h = PPHost();
  const bool es3 = c->api >= 2;
  // One vertex used for all three corners: the triangle has no area and so produces no fragments.
  static const GLfloat kVertex[3] = {0.f, 0.f, 0.f};
  static const GLushort kIndices[3] = {0, 0, 0};
  h->glGenBuffers(1, &r.triangleBuffer);
  h->glGenBuffers(1, &r.triangleIndexBuffer);
  h->glBindBuffer(GL_ARRAY_BUFFER, r.triangleBuffer);
  h->glBufferData(GL_ARRAY_BUFFER, sizeof kVertex, kVertex, GL_STATIC_DRAW);
  h->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.triangleIndexBuffer);
  h->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
  // The application's bindings rather than none: a context may have been current before.
  h->glBindBuffer(GL_ARRAY_BUFFER, c->arrayBuffer);
  h->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c->elementArrayBuffer);
  r.triangleVertexShader = compile(GL_VERTEX_SHADER, es3 ? kTriangleVertex3 : kTriangleVertex2);
  r.triangleFragmentShader = compile(GL_FRAGMENT_SHADER, es3 ? kTriangleFragment3 : kTriangleFragment2);
  r.triangleProgram = h->glCreateProgram();
  h->glAttachShader(r.triangleProgram, r.triangleVertexShader);
  h->glAttachShader(r.triangleProgram, r.triangleFragmentShader);
  // Index 0 is the attribute that RenderAttachedFBOs feeds, and the binding must come before the
  // link to count.
  h->glBindAttribLocation(r.triangleProgram, 0, "myVertex");
  h->glLinkProgram(r.triangleProgram);
  h->glUseProgram(r.triangleProgram);
  h->glUniform1i(h->glGetUniformLocation(r.triangleProgram, "s2d"), 0);
  h->glUniform1i(h->glGetUniformLocation(r.triangleProgram, "sCube"), 0);
  if (es3) h->glUniform1i(h->glGetUniformLocation(r.triangleProgram, "s3d"), 0);
  h->glUseProgram(c->currentProgram);
  drainGlErrors(false);
}

namespace {

// The vertex array entries of a context: core on OpenGL ES 3, the OES ones where an OpenGL ES 2
// driver offers them, none otherwise.
struct SVertexArrays {
  // Both stay null without vertex array support; RenderAttachedFBOs tests `gen` alone.
  void(GL_APIENTRY* gen)(GLsizei, GLuint*) = nullptr;
  void(GL_APIENTRY* bind)(GLuint) = nullptr;
};

SVertexArrays vertexArraysOf(CProfiler::SContext& c) {
  // The answer is kept in the context: negative is not asked yet, 0 none, 1 the core entries, 2
  // the OES ones.
  if (c.vertexArrays < 0) {
    c.vertexArrays = 0;
    if (c.api >= 2) {
      c.vertexArrays = 1;
    } else {
      const char* extensions = reinterpret_cast<const char*>(PPHost()->glGetString(GL_EXTENSIONS));
      // The spaces at both ends let the search match whole names only, also for the first and last
      // in the list, so a longer name that merely starts the same does not count.
      const std::string list = std::string(" ") + (extensions ? extensions : "") + " ";
      SExtHost* e = ExtHost();
      if (list.find(" GL_OES_vertex_array_object ") != std::string::npos &&
          e->glGenVertexArraysOES != &SExtHost::Stub::glGenVertexArraysOES &&
          e->glBindVertexArrayOES != &SExtHost::Stub::glBindVertexArrayOES)
        c.vertexArrays = 2;
    }
  }
  SVertexArrays v;
  if (c.vertexArrays == 1) v = {PPHost()->glGenVertexArrays, PPHost()->glBindVertexArray};
  if (c.vertexArrays == 2) v = {ExtHost()->glGenVertexArraysOES, ExtHost()->glBindVertexArrayOES};
  return v;
}

}  // namespace

// PreDrawCall calls this before a flat-colour draw to the default framebuffer. Each unit's
// render-target textures are bound to unit 0, followed by one draw of the triangle. Afterwards the
// texture, buffer, attribute 0 and program bindings are as they were.
void CProfiler::RenderAttachedFBOs(SContext* c) {
  if (!c || !c->resources || c->api == 0) return;
  SResources& r = *c->resources;
  if (!r.triangleProgram) return;
  GLESPPHost* h = PPHost();
  const SVertexArrays vao = vertexArraysOf(*c);
  GLint appVertexArray = 0;
  bool started = false;
  std::vector<GLenum> boundTargets;
  CShareLock lock(c);
  for (auto& unit : c->textureUnits) {
    bool any = false;
    for (auto& entry : unit.second) {
      const STexture* t = entry.second.texture;
      if (!t || !t->renderTarget) continue;
      // State is touched only once a render target turns up, so a draw without any costs no driver
      // calls beyond the vertex array lookup.
      if (!started) {
        started = true;
        h->glUseProgram(r.triangleProgram);
        if (vao.gen) {
          // A vertex array of the profiler's own: the application's keeps its attribute 0 and
          // element buffer.
          h->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &appVertexArray);
          if (!c->triangleVertexArray) {
            vao.gen(1, &c->triangleVertexArray);
            vao.bind(c->triangleVertexArray);
            h->glBindBuffer(GL_ARRAY_BUFFER, r.triangleBuffer);
            h->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.triangleIndexBuffer);
            h->glEnableVertexAttribArray(0);
            // Stride 12 is three floats of 4 bytes; the null pointer is offset 0 in the bound
            // buffer. The vertex array remembers all this, so later calls only bind it.
            h->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
          }
          vao.bind(c->triangleVertexArray);
        } else {
          h->glBindBuffer(GL_ARRAY_BUFFER, r.triangleBuffer);
          h->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.triangleIndexBuffer);
          h->glEnableVertexAttribArray(0);
          h->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        }
        h->glActiveTexture(GL_TEXTURE0);
      }
      h->glBindTexture(entry.first, t->name);
      boundTargets.push_back(entry.first);
      any = true;
    }
    if (any) h->glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  }
  if (!started) return;
  // Unit 0 gets back what the application (or the 2x2 override) had bound there.
  auto unit0 = c->textureUnits.find(GL_TEXTURE0);
  for (GLenum target : boundTargets) {
    GLuint name = 0;
    // The empty iterator only gives both branches one type; it is not compared unless unit 0 has
    // an entry.
    auto entry = unit0 != c->textureUnits.end() ? unit0->second.find(target) : decltype(unit0->second.end())();
    if (unit0 != c->textureUnits.end() && entry != unit0->second.end() && entry->second.texture) {
      name = entry->second.texture->name;
      auto replacement = r.replacementTextures.find(target);
      // If the 2x2 override had replaced the texture, its replacement goes back, in step with the
      // entry's `replaced` mark. A target without a texture is bound to 0.
      if (entry->second.replaced && replacement != r.replacementTextures.end()) name = replacement->second;
    }
    h->glBindTexture(target, name);
  }
  h->glActiveTexture(c->activeTexture);
  if (vao.gen) {
    vao.bind(static_cast<GLuint>(appVertexArray));
  } else {
    // Without vertex arrays, attribute 0 and the element buffer were overwritten in the context
    // and come back from the shadow. glVertexAttribPointer takes the array buffer bound at that
    // moment, so attribute 0's buffer is bound first.
    h->glBindBuffer(GL_ARRAY_BUFFER, c->attrib0Buffer);
    h->glVertexAttribPointer(0, c->attrib0Size, c->attrib0Type, c->attrib0Normalized ? GL_TRUE : GL_FALSE,
                             c->attrib0Stride, c->attrib0Pointer);
    if (!c->attrib0Enabled) h->glDisableVertexAttribArray(0);
    h->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c->elementArrayBuffer);
  }
  // Needed on both paths: the array buffer binding is not part of a vertex array.
  h->glBindBuffer(GL_ARRAY_BUFFER, c->arrayBuffer);
  h->glUseProgram(c->currentProgram);
}
