// The calls the generated table cannot replay alone: records that carry more than their
// arguments (client vertex and index data of draws, shader sources, program information) and
// calls whose effect the player must follow (client-array pointers, the current program).
// To add one: write a HandFn below and add its row to kHandCalls; the generic reader has already
// decoded (and name-mapped) the fields up to the first one genplayer.py marks "hand".
#include <GLES3/gl32.h>

#include <cstring>

#include "Player.h"

using moxtest::ByteCursor;

namespace moxplay {

namespace {

template <typename F>
F fn(CPlayer& p, const char* name) {
  return reinterpret_cast<F>(p.proc(name));
}

// ---- Client arrays ---------------------------------------------------------------------------

// Points the arrays that a draw record carries at its bytes, tightly packed and with no array
// buffer bound, as the recorded draw read them.
class CClientArrays {
 public:
  explicit CClientArrays(CPlayer& p) : m_p(p) {
    fn<void (*)(GLenum, GLint*)>(p, "glGetIntegerv")(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    if (m_arrayBuffer) fn<void (*)(GLenum, GLuint)>(p, "glBindBuffer")(GL_ARRAY_BUFFER, 0);
  }
  ~CClientArrays() {
    if (m_arrayBuffer) fn<void (*)(GLenum, GLuint)>(m_p, "glBindBuffer")(GL_ARRAY_BUFFER, m_arrayBuffer);
  }

  // The blocks of the draw's record, in the form of the current context's API.
  void read(ByteCursor& c, SDecoded& d) {
    if (m_p.contextVersion() == 1)
      fixedFunction(c, d);
    else
      generic(c, d);
  }

  // Attribute blocks of an OpenGL ES 2+ draw: u32 index, u64 pointer, u32 size, the bytes.
  void generic(ByteCursor& c, SDecoded& d) {
    while (c.ok() && !c.atEnd()) {
      const uint32_t index = c.u32();
      const uint64_t pointer = c.u64();
      std::vector<uint8_t>& bytes = d.blocks.emplace_back();
      c.bytes(c.u32(), bytes);
      if (!c.ok() || !pointer) continue;
      const CPlayer::SArray& a = m_p.arrays()[index];
      if (a.integer)
        fn<void (*)(GLuint, GLint, GLenum, GLsizei, const void*)>(m_p, "glVertexAttribIPointer")(
            index, a.size, a.type, 0, bytes.data());
      else
        fn<void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(m_p, "glVertexAttribPointer")(
            index, a.size, a.type, a.normalized, 0, bytes.data());
    }
  }

  // Client-array blocks of an OpenGL ES 1 draw: u32 slot, u64 address, u32 size, the bytes.
  // Slots: colour 0, normal 1, vertex 2, point size 3, texture coordinates 6 + unit.
  void fixedFunction(ByteCursor& c, SDecoded& d) {
    uint32_t& active = m_p.clientActiveTexture();
    while (c.ok() && !c.atEnd()) {
      const uint32_t slot = c.u32();
      const uint64_t pointer = c.u64();
      std::vector<uint8_t>& bytes = d.blocks.emplace_back();
      c.bytes(c.u32(), bytes);
      if (!c.ok() || !pointer) continue;
      const CPlayer::SArray& a = m_p.arrays()[slot];
      using Pointer = void (*)(GLint, GLenum, GLsizei, const void*);
      using TypePointer = void (*)(GLenum, GLsizei, const void*);
      switch (slot) {
        case 0: fn<Pointer>(m_p, "glColorPointer")(a.size, a.type, 0, bytes.data()); break;
        case 1: fn<TypePointer>(m_p, "glNormalPointer")(a.type, 0, bytes.data()); break;
        case 2: fn<Pointer>(m_p, "glVertexPointer")(a.size, a.type, 0, bytes.data()); break;
        case 3: fn<TypePointer>(m_p, "glPointSizePointerOES")(a.type, 0, bytes.data()); break;
        default:
          if (slot >= 6) {
            auto clientActive = fn<void (*)(GLenum)>(m_p, "glClientActiveTexture");
            clientActive(GL_TEXTURE0 + slot - 6);
            fn<Pointer>(m_p, "glTexCoordPointer")(a.size, a.type, 0, bytes.data());
            clientActive(active);
          } else {
            m_p.problem("client array of slot " + std::to_string(slot) + " not replayed");
          }
      }
    }
  }

 private:
  CPlayer& m_p;
  GLint m_arrayBuffer = 0;
};

// The index block (u64 pointer, u32 size, the bytes) and the indices field of an indexed draw:
// client indices when the block has bytes, else the offset into the element-array buffer.
uint64_t readIndices(ByteCursor& c, SDecoded& d) {
  c.u64();
  std::vector<uint8_t>& bytes = d.blocks.emplace_back();
  c.bytes(c.u32(), bytes);
  const uint64_t indices = c.u64();
  return bytes.empty() ? indices : reinterpret_cast<uintptr_t>(bytes.data());
}

bool drawArrays(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  CClientArrays arrays(p);
  arrays.read(c, d);
  p.invoke(call, d);
  return true;
}

// glDrawElements (both APIs), glDrawRangeElements: the arguments up to the type are decoded,
// then the index block, the indices and the arrays.
bool drawElements(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  d.args[d.count++] = readIndices(c, d);
  CClientArrays arrays(p);
  arrays.read(c, d);
  p.invoke(call, d);
  return true;
}

// glDrawElementsInstanced records the instance count before the indices.
bool drawElementsInstanced(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  const uint32_t instances = c.u32();
  d.args[3] = readIndices(c, d);
  d.args[4] = instances;
  CClientArrays arrays(p);
  arrays.read(c, d);
  p.invoke(call, d);
  return true;
}

// glVertexAttribPointer, glVertexAttribIPointer: remembered for the draws' client arrays.
bool attribPointer(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  CPlayer::SArray& a = p.arrays()[static_cast<uint32_t>(d.args[0])];
  a.size = static_cast<int32_t>(d.args[1]);
  a.type = static_cast<uint32_t>(d.args[2]);
  a.integer = std::strcmp(call.name, "glVertexAttribIPointer") == 0;
  a.normalized = a.integer ? 0 : static_cast<uint8_t>(d.args[3]);
  p.invoke(call, d);
  return true;
}

// The OpenGL ES 1 pointer calls: the slot of the array they set, as the draws number them.
bool fixedPointer(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  const std::string name = call.name;
  const bool typeOnly = name == "glNormalPointer" || name == "glPointSizePointerOES";
  uint32_t slot = 2;
  if (name == "glColorPointer") slot = 0;
  if (name == "glNormalPointer") slot = 1;
  if (name == "glPointSizePointerOES") slot = 3;
  if (name == "glTexCoordPointer") slot = 6 + p.clientActiveTexture() - GL_TEXTURE0;
  CPlayer::SArray& a = p.arrays()[slot];
  a.size = typeOnly ? 1 : static_cast<int32_t>(d.args[0]);
  a.type = static_cast<uint32_t>(d.args[typeOnly ? 0 : 1]);
  p.invoke(call, d);
  return true;
}

bool clientActiveTexture(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  p.clientActiveTexture() = static_cast<uint32_t>(d.args[0]);
  p.invoke(call, d);
  return true;
}

// ---- Programs ----------------------------------------------------------------------------------

// A string list as the recorders write it (u64 array, u32 count, per string u64 pointer, u32
// size, the bytes): each string terminated in d's blocks, in strings, with its recorded size in
// sizes. False when the list runs past the record.
bool readStringList(ByteCursor& c, SDecoded& d, std::vector<const char*>& strings, std::vector<GLint>& sizes) {
  c.u64();
  const uint32_t n = c.u32();
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    c.u64();
    std::vector<uint8_t>& text = d.blocks.emplace_back();
    c.bytes(c.u32(), text);
    sizes.push_back(static_cast<GLint>(text.size()));
    text.push_back(0);
    strings.push_back(reinterpret_cast<const char*>(text.data()));
  }
  return c.ok();
}

// glShaderSource: the sources as a string list, then the length array as a data reference.
bool shaderSource(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  std::vector<const char*> strings;
  std::vector<GLint> lengths;
  readStringList(c, d, strings, lengths);
  p.readRef(c, 4, d);
  if (!c.ok()) {
    p.problem("glShaderSource: string list runs past the record");
    return true;
  }
  d.args[2] = reinterpret_cast<uintptr_t>(strings.data());
  d.args[3] = reinterpret_cast<uintptr_t>(lengths.data());
  p.invoke(call, d);
  return true;
}

// glTransformFeedbackVaryings: after the program and the count, the names as a string list
// (each with its terminator), then the buffer mode. The driver reads count names: it is handed
// the list only when the list holds that many (a count below 1 reads none).
bool transformFeedbackVaryings(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  std::vector<const char*> names;
  std::vector<GLint> sizes;
  readStringList(c, d, names, sizes);
  const uint32_t bufferMode = c.u32();
  if (!c.ok()) {
    p.problem("glTransformFeedbackVaryings: name list runs past the record");
    return true;
  }
  const int32_t count = static_cast<int32_t>(d.args[1]);
  if (count > 0 && names.size() != static_cast<size_t>(count)) {
    p.problem("glTransformFeedbackVaryings: " + std::to_string(names.size()) + " names recorded for a count of " +
              std::to_string(count));
    return true;
  }
  d.args[2] = reinterpret_cast<uintptr_t>(names.empty() ? nullptr : names.data());
  d.args[3] = bufferMode;
  p.invoke(call, d);
  return true;
}

bool skipString(ByteCursor& c, std::string* out = nullptr) {
  c.u64();
  std::vector<uint8_t> text;
  c.bytes(c.u32(), text);
  if (out) out->assign(text.begin(), text.end());
  return c.ok();
}

// The element names an active variable's locations stand for: the name itself for one element,
// name[0], name[1], ... for an array.
std::string elementName(const std::string& name, uint32_t j, uint32_t count) {
  if (count == 1) return name;
  const size_t bracket = name.find('[');
  return name.substr(0, bracket) + "[" + std::to_string(j) + "]";
}

// The program information after a link: its uniform locations map the recorded ones to what the
// replay's program gave the same names.
void mapUniformLocations(CPlayer& p, uint32_t recordedProgram, GLuint program, ByteCursor& c) {
  auto location = fn<GLint (*)(GLuint, const GLchar*)>(p, "glGetUniformLocation");
  c.u32();  // link status
  skipString(c);
  for (int list = 0; list < 2 && c.ok(); ++list) {  // attributes, then uniforms
    const uint32_t n = c.u32();
    for (uint32_t i = 0; i < n && c.ok(); ++i) {
      std::string name;
      skipString(c, &name);
      c.u64();
      const uint32_t count = c.u32();
      for (uint32_t j = 0; j < count && c.ok(); ++j) {
        const int32_t recorded = static_cast<int32_t>(c.u32());
        if (list == 1 && recorded >= 0)
          p.setLocation(recordedProgram, recorded, location(program, elementName(name, j, count).c_str()));
      }
      c.u32();  // type
    }
  }
  // Uniform blocks follow: the replay's own link lays them out.
}

// glLinkProgram: the link, then the locations of the program information.
bool linkProgram(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  p.invoke(call, d);
  mapUniformLocations(p, static_cast<uint32_t>(d.recorded[0]), static_cast<GLuint>(d.args[0]), c);
  return true;
}

// glCreateShaderProgramv, glCreateShaderProgramvEXT: after type and count, the sources as a
// string list (u64 array, u32 count, per string u64 pointer, u32 size, the bytes), then the
// program information. The new program takes the recorded one's name.
bool createShaderProgram(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  c.u64();
  const uint32_t n = c.u32();
  std::vector<const char*> strings;
  for (uint32_t i = 0; i < n && c.ok(); ++i) {
    c.u64();
    std::vector<uint8_t>& text = d.blocks.emplace_back();
    c.bytes(c.u32(), text);
    text.push_back(0);
    strings.push_back(reinterpret_cast<const char*>(text.data()));
  }
  if (!c.ok()) {
    p.problem(std::string(call.name) + ": string list runs past the record");
    return true;
  }
  d.args[1] = strings.size();
  d.args[2] = reinterpret_cast<uintptr_t>(strings.data());
  const GLuint program = static_cast<GLuint>(p.invoke(call, d));
  if (d.result) p.setName(kNsProgram, d.result, program);
  mapUniformLocations(p, static_cast<uint32_t>(d.result), program, c);
  return true;
}

// glCompileShader: the compile log follows the shader; the replay's own compile is what counts.
bool compileShader(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  p.invoke(call, d);
  return true;
}

bool useProgram(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  p.setCurrentProgram(static_cast<uint32_t>(d.recorded[0]));
  p.invoke(call, d);
  return true;
}

// glReadPixels into client memory reads into a scratch buffer; into a pack buffer as recorded.
bool readPixels(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  std::vector<uint8_t>& scratch = d.blocks.emplace_back();
  const bool packBuffer = call.api != kGles1 && (d.flags & 1);
  if (!packBuffer) {
    const uint64_t w = static_cast<uint32_t>(d.args[2]), h = static_cast<uint32_t>(d.args[3]);
    if (w * h > (uint64_t(1) << 24)) {
      p.problem("glReadPixels: a rectangle larger than the player reads");
      return true;
    }
    // Room for the widest pixel (four 32-bit components) whatever the format.
    scratch.resize(w * h * 16 + 16);
    d.args[6] = reinterpret_cast<uintptr_t>(scratch.data());
  }
  p.invoke(call, d);
  return true;
}

// ---- Texture uploads ---------------------------------------------------------------------------

// The OpenGL ES 1 glTexImage2D and glTexSubImage2D records end with the unpack alignment the
// driver read their pixels with, which no glPixelStorei record need carry (a late start's
// snapshot sets it without one): the upload runs at that alignment, the replay's put back after.
bool alignedUpload(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  const GLint alignment = static_cast<GLint>(d.trail);
  if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) {
    p.problem(std::string(call.name) + ": unpack alignment " + std::to_string(d.trail) + " recorded");
    p.invoke(call, d);
    return true;
  }
  auto pixelStore = fn<void (*)(GLenum, GLint)>(p, "glPixelStorei");
  GLint replay = 4;
  fn<void (*)(GLenum, GLint*)>(p, "glGetIntegerv")(GL_UNPACK_ALIGNMENT, &replay);
  if (replay != alignment) pixelStore(GL_UNPACK_ALIGNMENT, alignment);
  p.invoke(call, d);
  if (replay != alignment) pixelStore(GL_UNPACK_ALIGNMENT, replay);
  return true;
}

// ---- Buffer mappings ---------------------------------------------------------------------------

// glMapBufferRange, glMapBufferOES: the replay's own mapping, for the bytes the unmap and flush
// records carry. A snapshot's mapping record (made without the driver) maps again here too.
bool mapBuffer(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor&) {
  const uint32_t target = static_cast<uint32_t>(d.args[0]);
  CPlayer::SMapping m;
  m.pointer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(p.invoke(call, d)));
  if (call.api == kExt) {
    GLint size = 0;
    fn<void (*)(GLenum, GLenum, GLint*)>(p, "glGetBufferParameteriv")(target, GL_BUFFER_SIZE, &size);
    m.length = static_cast<uint64_t>(size);
  } else {
    m.offset = d.args[1];
    m.length = d.args[2];
  }
  if (!m.pointer) p.problem(std::string(call.name) + ": the replay's mapping failed");
  p.mappings()[target] = m;
  return true;
}

// The bytes a record carries for a mapping (u64 address, u32 count, the bytes), written at
// `offset` into the mapping of `target`.
void writeMapped(CPlayer& p, const char* name, uint32_t target, uint64_t offset, ByteCursor& c, SDecoded& d) {
  uint64_t n = 0;
  const uint8_t* data = static_cast<const uint8_t*>(p.readRef(c, 1, d, &n));
  if (!n || !data) return;
  const auto m = p.mappings().find(target);
  if (m == p.mappings().end() || !m->second.pointer || offset + n > m->second.length) {
    p.problem(std::string(name) + ": bytes for a range the replay has not mapped");
    return;
  }
  std::memcpy(m->second.pointer + offset, data, n);
}

// glUnmapBuffer, glUnmapBufferOES: the bytes written through the mapping, then the unmap.
bool unmapBuffer(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  const uint32_t target = static_cast<uint32_t>(d.args[0]);
  writeMapped(p, call.name, target, 0, c, d);
  p.invoke(call, d);
  p.mappings().erase(target);
  return true;
}

// glFlushMappedBufferRange: the flushed bytes, at their offset in the mapped range.
bool flushMapped(CPlayer& p, const SCall& call, SDecoded& d, ByteCursor& c) {
  writeMapped(p, call.name, static_cast<uint32_t>(d.args[0]), d.args[1], c, d);
  p.invoke(call, d);
  return true;
}

struct SHand {
  EApi api;
  const char* name;
  HandFn fn;
};

// The one place a hand-written call is added.
const SHand kHandCalls[] = {
    {kGles2, "glDrawArrays", drawArrays},
    {kGles2, "glDrawArraysInstanced", drawArrays},
    {kGles2, "glDrawElements", drawElements},
    {kGles2, "glDrawRangeElements", drawElements},
    {kGles2, "glDrawElementsInstanced", drawElementsInstanced},
    {kGles2, "glVertexAttribPointer", attribPointer},
    {kGles2, "glVertexAttribIPointer", attribPointer},
    {kGles2, "glShaderSource", shaderSource},
    {kGles2, "glTransformFeedbackVaryings", transformFeedbackVaryings},
    {kGles2, "glCompileShader", compileShader},
    {kGles2, "glLinkProgram", linkProgram},
    {kGles2, "glCreateShaderProgramv", createShaderProgram},
    {kExt, "glCreateShaderProgramvEXT", createShaderProgram},
    {kGles2, "glUseProgram", useProgram},
    {kGles2, "glReadPixels", readPixels},
    {kGles2, "glMapBufferRange", mapBuffer},
    {kGles2, "glUnmapBuffer", unmapBuffer},
    {kGles2, "glFlushMappedBufferRange", flushMapped},
    {kExt, "glMapBufferOES", mapBuffer},
    {kExt, "glUnmapBufferOES", unmapBuffer},
    {kGles1, "glDrawArrays", drawArrays},
    {kGles1, "glDrawElements", drawElements},
    {kGles1, "glVertexPointer", fixedPointer},
    {kGles1, "glColorPointer", fixedPointer},
    {kGles1, "glNormalPointer", fixedPointer},
    {kGles1, "glTexCoordPointer", fixedPointer},
    {kGles1, "glPointSizePointerOES", fixedPointer},
    {kGles1, "glClientActiveTexture", clientActiveTexture},
    {kGles1, "glReadPixels", readPixels},
    {kGles1, "glTexImage2D", alignedUpload},
    {kGles1, "glTexSubImage2D", alignedUpload},
    {kExt, "glMultiDrawArraysEXT", drawArrays},
};

}  // namespace

const HandFn* findHand(EApi api, const std::string& name) {
  for (const SHand& h : kHandCalls)
    if (h.api == api && name == h.name) return &h.fn;
  return nullptr;
}

}  // namespace moxplay
