/*
 * Mirrors in plain memory what an application has set in an OpenGL ES 2 or 3 context, so that the
 * state can be read back without asking the driver. Bindings and fixed state belong to one
 * context, while buffers, programs and samplers live in a resource set that several contexts can
 * hold together. That set must exist, through initResources() or linkResources(), before methods
 * that touch it record anything, and setAPI() must run before pixel-store or hint changes are
 * kept. Vertex data is found in steps: attribute index, binding index, vertex buffer record, then
 * the buffer's copy.
 */
#include "trace/gles2/Es2ContextState.h"

#include <cstring>

#include <GLES3/gl31.h>

#include "trace/gl/GlHelpers.h"

// The members start with the initial values of OpenGL ES. The order of the pixel-store table
// carries meaning: setAPI() enables a prefix of it, so the two alignment parameters that exist in
// OpenGL ES 2 must stay in front. Both counts start at 0, which makes the setters ignore
// everything until the API is known.
CEs2ContextState::CEs2ContextState()
    : api(2),
      activeTexture(GL_TEXTURE0),
      blendEquationSeparate(false),
      blendEquationRgb(GL_FUNC_ADD),
      blendEquationAlpha(GL_FUNC_ADD),
      blendColour{0.0f, 0.0f, 0.0f, 0.0f},
      blendSrcRgb(GL_ONE),
      blendDstRgb(GL_ZERO),
      blendSrcAlpha(GL_ONE),
      blendDstAlpha(GL_ZERO),
      clearColour{0.0f, 0.0f, 0.0f, 0.0f},
      clearDepth(1.0f),
      clearStencil(0),
      colourMask{1, 1, 1, 1},
      cullFace(GL_BACK),
      depthFunction(GL_LESS),
      depthMask(1),
      depthRangeNear(0.0f),
      depthRangeFar(1.0f),
      frontFace(GL_CCW),
      polygonOffsetFactor(0.0f),
      polygonOffsetUnits(0.0f),
      currentProgramDeleted(false),
      currentProgramPipeline(0),
      boundRenderbuffer(0),
      sampleCoverageValue(1.0f),
      sampleCoverageInvert(false),
      scissorBox{0, 0, 0, 0},
      drawFramebuffer(0),
      readFramebuffer(0),
      stencilFuncFront(GL_ALWAYS),
      stencilFuncBack(GL_ALWAYS),
      stencilRefFront(0),
      stencilRefBack(0),
      stencilValueMaskFront(0xFFFFFFFFu),
      stencilValueMaskBack(0xFFFFFFFFu),
      stencilWriteMaskFront(0xFFFFFFFFu),
      stencilWriteMaskBack(0xFFFFFFFFu),
      stencilFailFront(GL_KEEP),
      stencilFailBack(GL_KEEP),
      stencilDepthFailFront(GL_KEEP),
      stencilDepthFailBack(GL_KEEP),
      stencilDepthPassFront(GL_KEEP),
      stencilDepthPassBack(GL_KEEP),
      viewport{0, 0, 0, 0},
      currentVertexArray(0),
      currentTransformFeedback(0),
      pixelStoreParameters{{GL_PACK_ALIGNMENT, 4},   {GL_UNPACK_ALIGNMENT, 4}, {GL_UNPACK_SKIP_IMAGES, 0},
                           {GL_UNPACK_IMAGE_HEIGHT, 0}, {GL_UNPACK_ROW_LENGTH, 0}, {GL_UNPACK_SKIP_ROWS, 0},
                           {GL_UNPACK_SKIP_PIXELS, 0}, {GL_PACK_ROW_LENGTH, 0},   {GL_PACK_SKIP_ROWS, 0},
                           {GL_PACK_SKIP_PIXELS, 0}},
      numPixelStoreParameters(0),
      hints{{GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE}, {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_DONT_CARE}},
      numHints(0) {
  // Indexing creates the record of the default vertex array, name 0, which is current from the
  // start. The const lookups use find() and would otherwise see no vertex array until a setter had
  // run.
  vertexArrays[0];
}

// Chooses how much of the two tables can be written. With value 2, setting GL_UNPACK_ROW_LENGTH to
// 64 is dropped, because its entry has index 4 and only indices 0 and 1 are searched; with 3, 4 or
// 5 it is stored. Another value changes `api` but leaves both counts as they were.
void CEs2ContextState::setAPI(unsigned value) {
  api = value;
  if (value == 2) {
    numPixelStoreParameters = 2;
    numHints = 2;
  } else if (value == 3 || value == 4 || value == 5) {
    numPixelStoreParameters = kMaxPixelStoreParameters;
    numHints = 2;
  }
}

// Gives the context a resource set of its own. Contexts that still hold the previous set keep it,
// because only this context's pointer is exchanged.
void CEs2ContextState::initResources() {
  SharedPtr<SEs2Resources> fresh(new SEs2Resources());
  // Program 0 gets a record although it is no real program, so code that changes programs by name
  // has to exclude 0 itself, as setProgramSeparable() does.
  fresh->programs[0];
  fresh->writtenInSnapshot = 0;
  sharedResources = fresh;
}

// From here on both contexts refer to the same set: a buffer stored or a sampler deleted through
// one is seen by the other. Bindings stay separate.
void CEs2ContextState::linkResources(SharedPtr<SEs2Resources>& other) { sharedResources = other; }

// ---------------------------------------------------------------------------------------------
// Fixed state

void CEs2ContextState::setBlendColour(float r, float g, float b, float a) {
  blendColour[0] = r;
  blendColour[1] = g;
  blendColour[2] = b;
  blendColour[3] = a;
}

// blendEquationAlpha keeps its earlier value, so it is meaningful only while blendEquationSeparate
// is true. After this call the RGB mode stands for both.
void CEs2ContextState::setBlendEquation(uint32_t mode) {
  blendEquationRgb = mode;
  blendEquationSeparate = false;
}

void CEs2ContextState::setBlendEquationSeparate(uint32_t modeRgb, uint32_t modeAlpha) {
  blendEquationRgb = modeRgb;
  blendEquationAlpha = modeAlpha;
  blendEquationSeparate = true;
}

void CEs2ContextState::setBlendFunctionSeparate(uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha,
                                                uint32_t dstAlpha) {
  blendSrcRgb = srcRgb;
  blendDstRgb = dstRgb;
  blendSrcAlpha = srcAlpha;
  blendDstAlpha = dstAlpha;
}

void CEs2ContextState::setClearColour(float r, float g, float b, float a) {
  clearColour[0] = r;
  clearColour[1] = g;
  clearColour[2] = b;
  clearColour[3] = a;
}

void CEs2ContextState::setColourMask(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  colourMask[0] = r;
  colourMask[1] = g;
  colourMask[2] = b;
  colourMask[3] = a;
}

void CEs2ContextState::setDepthRange(float n, float f) {
  depthRangeNear = n;
  depthRangeFar = f;
}

void CEs2ContextState::setHint(uint32_t target, uint32_t mode) {
  for (uint32_t i = 0; i < numHints && i < kMaxHints; ++i) {
    if (hints[i].target == target) {
      hints[i].mode = mode;
      return;
    }
  }
}

void CEs2ContextState::setPixelStoreParameter(uint32_t pname, int32_t value) {
  for (uint32_t i = 0; i < numPixelStoreParameters && i < kMaxPixelStoreParameters; ++i) {
    if (pixelStoreParameters[i].pname == pname) {
      pixelStoreParameters[i].value = value;
      return;
    }
  }
}

// Searches the whole table, including entries beyond the active count. Those still hold their
// initial values, so an OpenG ES 2 context answers 0 for the row length. An unknown name gives 0
// as well.
int32_t CEs2ContextState::pixelStoreValue(uint32_t pname) const {
  for (const PixelStoreEntry& entry : pixelStoreParameters) {
    if (entry.pname == pname) return entry.value;
  }
  return 0;
}

int32_t CEs2ContextState::getUnpackAlignment() const { return pixelStoreValue(GL_UNPACK_ALIGNMENT); }
int32_t CEs2ContextState::getUnpackSkipImages() const { return pixelStoreValue(GL_UNPACK_SKIP_IMAGES); }
int32_t CEs2ContextState::getUnpackImageHeight() const { return pixelStoreValue(GL_UNPACK_IMAGE_HEIGHT); }
int32_t CEs2ContextState::getUnpackRowLength() const { return pixelStoreValue(GL_UNPACK_ROW_LENGTH); }
int32_t CEs2ContextState::getUnpackSkipRows() const { return pixelStoreValue(GL_UNPACK_SKIP_ROWS); }
int32_t CEs2ContextState::getUnpackSkipPixels() const { return pixelStoreValue(GL_UNPACK_SKIP_PIXELS); }

// ---------------------------------------------------------------------------------------------
// Buffers

uint32_t& CEs2ContextState::getBoundBuffer(uint32_t target) {
  // The element array binding is part of the vertex array object, not of the context. With vertex
  // array 3 current, a write through this reference changes vertex array 3 alone, and switching
  // vertex arrays switches the binding too.
  if (target == GL_ELEMENT_ARRAY_BUFFER) return vertexArrays[currentVertexArray].elementArrayBuffer.buffer;
  return boundBuffers[target].buffer;
}

void CEs2ContextState::unbindDeadBuffer(uint32_t buffer) {
  for (auto& target : boundBuffers) {
    BoundBuffer& bound = target.second;
    for (auto it = bound.indexedBindings.begin(); it != bound.indexedBindings.end();) {
      // erase() returns the next element, so the iterator moves on only in the other branch;
      // advancing in both would skip a binding.
      if (it->second.buffer == buffer) {
        it = bound.indexedBindings.erase(it);
      } else {
        ++it;
      }
    }
    if (bound.buffer == buffer) bound.buffer = 0;
  }
  for (auto& vao : vertexArrays) {
    if (vao.second.elementArrayBuffer.buffer == buffer) vao.second.elementArrayBuffer.buffer = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Textures and images

void CEs2ContextState::bindTexture(uint32_t target, uint32_t texture) {
  // activeTexture holds the GL enum, not an index: GL_TEXTURE3 selects unit 3. It must never be
  // below GL_TEXTURE0, or the subtraction gives a meaningless unit.
  textureUnits[activeTexture - GL_TEXTURE0].bindings[target] = texture;
}

uint32_t CEs2ContextState::getBoundTexture(uint32_t target) {
  // Image uploads name a single cube face, but textures are bound to the cube map as a whole. The
  // six face enums are consecutive, so a range test covers them.
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) target = GL_TEXTURE_CUBE_MAP;
  TextureUnit& unit = textureUnits[activeTexture - GL_TEXTURE0];
  auto found = unit.bindings.find(target);
  return found == unit.bindings.end() ? 0 : found->second;
}

void CEs2ContextState::bindImageTexture(uint32_t unit, uint32_t texture, int32_t level, bool layered, int32_t layer,
                                        uint32_t access, uint32_t format) {
  ImageUnit& image = imageUnits[unit];
  image.unit = unit;
  image.texture = texture;
  image.level = level;
  image.layered = layered;
  image.layer = layer;
  image.access = access;
  image.format = format;
}

// ---------------------------------------------------------------------------------------------
// Framebuffers and renderbuffers

void CEs2ContextState::bindFramebuffer(uint32_t target, uint32_t framebuffer) {
  if (target == GL_DRAW_FRAMEBUFFER) {
    drawFramebuffer = framebuffer;
  } else if (target == GL_FRAMEBUFFER) {
    drawFramebuffer = framebuffer;
    readFramebuffer = framebuffer;
  } else if (target == GL_READ_FRAMEBUFFER) {
    readFramebuffer = framebuffer;
  }
  // Binding also creates the record, since OpenGL ES 2 lets an application bind a name it never
  // generated. Name 0, the default framebuffer, is left out by addFramebuffer().
  addFramebuffer(framebuffer);
}

void CEs2ContextState::addFramebuffer(uint32_t name) {
  if (name == 0) return;
  framebuffers[name].name = name;
}

uint32_t CEs2ContextState::getBoundFramebuffer(uint32_t target) const {
  // GL_FRAMEBUFFER sets both bindings but reads back as the draw binding, as in OpenGL ES 3.
  if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER) return drawFramebuffer;
  if (target == GL_READ_FRAMEBUFFER) return readFramebuffer;
  return 0;
}

FBODefinition* CEs2ContextState::getCurrentFramebuffer(uint32_t target) {
  // The result is never null: with no framebuffer bound, or with an unknown target, this yields
  // the record under name 0, creating it if needed.
  return &framebuffers[getBoundFramebuffer(target)];
}

void CEs2ContextState::setDrawBuffers(int32_t n, const uint32_t* bufs) {
  if (drawFramebuffer == 0) return;
  framebuffers[drawFramebuffer].setDrawBuffers(n, bufs);
}

void CEs2ContextState::deleteFramebuffer(uint32_t name) {
  // Deleting a bound framebuffer returns the binding to the default one. Without this reset, the
  // next getCurrentFramebuffer() would create the erased record again.
  if (drawFramebuffer == name) drawFramebuffer = 0;
  if (readFramebuffer == name) readFramebuffer = 0;
  framebuffers.erase(name);
}

void CEs2ContextState::bindRenderbuffer(uint32_t target, uint32_t renderbuffer) {
  if (target == GL_RENDERBUFFER) boundRenderbuffer = renderbuffer;
  addRenderbuffer(renderbuffer);
}

void CEs2ContextState::addRenderbuffer(uint32_t name) {
  if (name == 0) return;
  renderbuffers[name].name = name;
}

RBODefinition* CEs2ContextState::getCurrentRenderbuffer(uint32_t target) {
  if (target != GL_RENDERBUFFER) return nullptr;
  return &renderbuffers[boundRenderbuffer];
}

void CEs2ContextState::deleteRenderbuffer(uint32_t name) {
  if (boundRenderbuffer == name) boundRenderbuffer = 0;
  renderbuffers.erase(name);
}

// ---------------------------------------------------------------------------------------------
// Queries

void CEs2ContextState::addQuery(uint32_t name, bool byExtension) {
  SQueryDefinition& query = queries[name];
  query.name = name;
  query.byExtension = byExtension;
}

// ---------------------------------------------------------------------------------------------
// Vertex arrays

void CEs2ContextState::addVertexArray(uint32_t name, bool byExtension) {
  VAODefinition& vao = vertexArrays[name];
  vao.name = name;
  vao.byExtension = byExtension;
}

void CEs2ContextState::setVertexAttribFormat(uint32_t index, int32_t size, uint32_t type, uint8_t normalized,
                                             uint32_t relativeOffset) {
  VertexAttributeArray& attribute = vertexArrays[currentVertexArray].attributes[index];
  attribute.index = index;
  attribute.size = size;
  attribute.type = type;
  attribute.normalized = normalized;
  attribute.relativeOffset = relativeOffset;
  // Needed when an attribute changes from an integer format back to a float one, because the
  // record is reused.
  attribute.integer = false;
}

void CEs2ContextState::setVertexAttribIFormat(uint32_t index, int32_t size, uint32_t type, uint32_t relativeOffset) {
  setVertexAttribFormat(index, size, type, 0, relativeOffset);
  // Must follow the call above, which clears this flag.
  vertexArrays[currentVertexArray].attributes[index].integer = true;
}

void CEs2ContextState::setVertexAttribBinding(uint32_t index, uint32_t binding) {
  vertexArrays[currentVertexArray].attributeBindings[index] = binding;
}

void CEs2ContextState::bindVertexBuffer(uint32_t binding, uint32_t buffer, int64_t offset, int32_t stride) {
  VertexBufferDefinition& record = vertexArrays[currentVertexArray].vertexBuffers[binding];
  record.bindingIndex = binding;
  record.buffer = buffer;
  record.offset = offset;
  record.stride = stride;
  // Cleared because a record that was used for client memory may now name a buffer. The divisor is
  // left alone, as it is set by a separate call.
  record.clientPointer = nullptr;
}

void CEs2ContextState::setVertexBindingDivisor(uint32_t binding, uint32_t divisor) {
  VertexBufferDefinition& record = vertexArrays[currentVertexArray].vertexBuffers[binding];
  record.bindingIndex = binding;
  record.divisor = divisor;
}

void CEs2ContextState::setVertexAttribDivisor(uint32_t index, uint32_t divisor) {
  // An attribute that had been moved to another binding returns to the one with its own index, so
  // the divisor applies to this attribute's own binding.
  setVertexAttribBinding(index, index);
  setVertexBindingDivisor(index, divisor);
}

// The stride a binding records: the application's, or the packed element size for 0.
static int32_t effectiveStride(int32_t size, uint32_t type, int32_t stride) {
  // Three GL_FLOAT components with stride 0 give 3 * 4 = 12 bytes. Four components of a packed
  // 2_10_10_10 type give 4, where multiplying would count the word once per component.
  if (stride != 0) return stride;
  // The packed types hold all components of an element in one 32-bit word.
  if (type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV) return 4;
  return size * GlTypeSize(static_cast<int>(type));
}

void CEs2ContextState::setVertexAttribPointer(uint32_t index, int32_t size, uint32_t type, uint8_t normalized,
                                              int32_t stride, const void* pointer) {
  // The older pointer call is recorded as its separate parts: a format with relative offset 0, a
  // binding of the same index, and a vertex buffer record. Later changes through either style of
  // call then meet in the same records.
  setVertexAttribFormat(index, size, type, normalized, 0);
  setVertexAttribBinding(index, index);
  stride = effectiveStride(size, type, stride);
  uint32_t buffer = getBoundBuffer(GL_ARRAY_BUFFER);
  if (buffer != 0) {
    // With a buffer bound, GL reads the pointer argument as a byte offset into that buffer.
    bindVertexBuffer(index, buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), stride);
  } else {
    bindVertexBuffer(index, 0, 0, stride);
    // Has to come after bindVertexBuffer(), which resets the client pointer to null.
    vertexArrays[currentVertexArray].vertexBuffers[index].clientPointer = pointer;
  }
}

void CEs2ContextState::setVertexAttribIPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                               const void* pointer) {
  setVertexAttribIFormat(index, size, type, 0);
  setVertexAttribBinding(index, index);
  stride = effectiveStride(size, type, stride);
  uint32_t buffer = getBoundBuffer(GL_ARRAY_BUFFER);
  if (buffer != 0) {
    bindVertexBuffer(index, buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), stride);
  } else {
    bindVertexBuffer(index, 0, 0, stride);
    vertexArrays[currentVertexArray].vertexBuffers[index].clientPointer = pointer;
  }
}

// Follows attribute to binding to record with find(), so a query adds nothing to the maps. A
// missing link at any step yields the shared empty record, which callers may only read.
const VertexBufferDefinition& CEs2ContextState::getVertexAttribVertexBuffer(uint32_t index) const {
  static const VertexBufferDefinition none;  // initialised once, thread-safely
  auto vao = vertexArrays.find(currentVertexArray);
  if (vao == vertexArrays.end()) return none;
  auto binding = vao->second.attributeBindings.find(index);
  if (binding == vao->second.attributeBindings.end()) return none;
  auto record = vao->second.vertexBuffers.find(binding->second);
  if (record == vao->second.vertexBuffers.end()) return none;
  return record->second;
}

const void* CEs2ContextState::getVertexAttribDataPointer(uint32_t index) const {
  const VertexBufferDefinition& record = getVertexAttribVertexBuffer(index);
  if (record.stride == 0) return nullptr;
  if (record.buffer == 0) return record.clientPointer;
  if (!sharedResources) return nullptr;
  auto found = sharedResources->buffers.find(record.buffer);
  if (found == sharedResources->buffers.end()) return nullptr;
  const BufferDefinition& buffer = found->second;
  // Without a copy, the bare offset is returned in pointer form. It is not an address, so a caller
  // must check that the buffer has data before reading through it.
  if (!buffer.data) return reinterpret_cast<const void*>(static_cast<intptr_t>(record.offset));
  // An offset outside the copy points nowhere we own.
  if (record.offset < 0 || record.offset > buffer.size) return nullptr;
  return buffer.data.get() + record.offset;
}



// ---------------------------------------------------------------------------------------------
// Buffer stores

void CEs2ContextState::storeBufferData(uint32_t target, int64_t size, const void* data, uint32_t usage) {
  if (!sharedResources) return;
  const uint32_t name = getBoundBuffer(target);
  BufferDefinition& b = sharedResources->buffers[name];
  b.name = name;
  b.usage = usage;
  b.mapped = false;
  b.mapOffset = 0;
  b.mapLength = 0;
  b.mapAccess = 0;
  // The shadow counts bytes in 32 bits: a larger store, or one that cannot be allocated, is
  // kept without copy rather than with a truncated one.
  b.data = size > 0 && size <= INT32_MAX ? AllocateShadowBlock(size) : SharedPtr<unsigned char>();
  // Size and copy go together: a store of 3221225472 bytes exceeds INT32_MAX, so it has no copy
  // and its size is recorded as 0.
  b.size = b.data ? static_cast<int32_t>(size) : 0;
  // A null pointer is valid in GL and only reserves the store, so there is nothing to copy.
  if (b.data && data) std::memcpy(b.data.get(), data, static_cast<size_t>(size));
  // Later assignments into this record take private copies.
  b.copyDataOnAssign = true;
  b.immutable = false;
  b.storageFlags = 0;
}

void CEs2ContextState::storeBufferStorage(uint32_t target, int64_t size, const void* data, uint32_t flags) {
  if (!sharedResources) return;
  storeBufferData(target, size, data, GL_STATIC_DRAW);
  // The flags are written after storeBufferData(), because that call marks the store as mutable
  // and clears them.
  BufferDefinition& b = sharedResources->buffers[getBoundBuffer(target)];
  b.immutable = true;
  b.storageFlags = flags;
}

// ---------------------------------------------------------------------------------------------
// Sampler objects and program pipelines

void CEs2ContextState::addSampler(uint32_t name) {
  if (sharedResources && name != 0) sharedResources->samplers[name].name = name;
}

void CEs2ContextState::deleteSampler(uint32_t name) {
  if (name == 0) return;
  if (sharedResources) sharedResources->samplers.erase(name);
  // Only this context's texture units are reset; contexts sharing the resources keep their own
  // bindings.
  for (auto& unit : textureUnits) {
    if (unit.second.sampler == name) unit.second.sampler = 0;
  }
}

void CEs2ContextState::bindSampler(uint32_t unit, uint32_t sampler) {
  TextureUnit& record = textureUnits[unit];
  record.unit = unit;
  record.sampler = sampler;
}

void CEs2ContextState::setSamplerParameter(uint32_t sampler, uint32_t pname, SamplerDefinition::EValueKind kind,
                                           uint32_t count, const void* values) {
  // At most four 32-bit values are taken. They are copied as raw bits, and `kind` records how to
  // interpret them: one float takes 4 bytes, a border colour 16.
  if (!sharedResources || !values || count == 0 || count > 4) return;
  auto found = sharedResources->samplers.find(sampler);
  if (found == sharedResources->samplers.end()) return;
  SamplerDefinition::Parameter& parameter = found->second.parameters[pname];
  parameter.kind = kind;
  parameter.count = count;
  std::memcpy(parameter.bits, values, count * sizeof(uint32_t));
}

void CEs2ContextState::setProgramSeparable(uint32_t program, uint32_t pname, int32_t value) {
  if (pname != GL_PROGRAM_SEPARABLE || !sharedResources) return;
  auto found = sharedResources->programs.find(program);
  if (found != sharedResources->programs.end() && program != 0) found->second.separable = value != 0;
}

void CEs2ContextState::addShaderProgram(uint32_t program, uint32_t type, int32_t count, const char* const* strings,
                                        bool linked, bool byExtension) {
  if (program == 0 || !sharedResources) return;
  ProgramDefinition& p = sharedResources->programs[program];
  // The record is reset first, so that a reused program name inherits nothing from its
  // predecessor.
  p = ProgramDefinition();
  p.name = program;
  p.linked = linked;
  p.separable = true;
  p.shaderProgramType = type;
  // The GL call behind this takes no lengths, hence the null.
  p.shaderProgramSource = JoinShaderSources(count, strings, nullptr);
  p.shaderProgramByExtension = byExtension;
}

void CEs2ContextState::addProgramPipeline(uint32_t name) {
  // Indexing creates the pipeline if it is new and leaves an existing one with its stages
  // unchanged.
  if (name != 0) programPipelines[name];
}

void CEs2ContextState::deleteProgramPipeline(uint32_t name) {
  if (name == 0) return;
  programPipelines.erase(name);
  if (currentProgramPipeline == name) currentProgramPipeline = 0;
}

void CEs2ContextState::useProgramStages(uint32_t pipeline, uint32_t stages, uint32_t program) {
  auto found = programPipelines.find(pipeline);
  if (found == programPipelines.end() || stages == 0) return;
  std::map<uint32_t, uint32_t>& table = found->second.stages;
  // Each stage bit belongs to one entry: the bits given here leave the entries that had them.
  std::map<uint32_t, uint32_t> kept;
  // With program 7 stored under vertex and fragment (bits 1 and 2, key 3), giving program 9 to
  // fragment keeps 7 under key 1 and adds 9 under key 2. The keys never overlap, so two remainders
  // cannot collide. A new map is built because the keys of a map cannot be changed in place.
  for (const auto& entry : table) {
    const uint32_t rest = entry.first & ~stages;
    if (rest != 0) kept[rest] = entry.second;
  }
  // Program 0 detaches: the bits have already been taken from the old entries, and no new entry is
  // made.
  if (program != 0) kept[stages] = program;
  table.swap(kept);
}

void CEs2ContextState::activeShaderProgram(uint32_t pipeline, uint32_t program) {
  auto found = programPipelines.find(pipeline);
  // Selects the program that uniform calls address through this pipeline. The stage table is not
  // affected, and an unknown pipeline is ignored rather than created.
  if (found != programPipelines.end()) found->second.activeProgram = program;
}
