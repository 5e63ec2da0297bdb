// Integer border-clamp parameters, the initial store of an immutable buffer and the pixel
// local storage clear values. The sampler parameters and the buffer store reach the OpenGL ES 2+
// shadows as their core forms do (the store also with its immutability and flags).
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles2/Helpers.h"

// The parameter array holds as many values as the pname has, whether or not the driver call
// succeeded: a failed query records what the caller's array held.
#define MOX_TEX_PARAMETER_I(NAME, OBJECT, PARAMS) \
  MOX_EXT_RECORDER(NAME, OBJECT, pname, ExtRec::cnt(PARAMS, gles::getTexParameterSize(pname), 4))
#define MOX_SAMPLER_PARAMETER_I(NAME, PARAMS) \
  MOX_EXT_RECORDER(NAME, sampler, pname, ExtRec::cnt(PARAMS, gles::getSamplerParameterSize(pname), 4))
// The setters keep the values in the sampler's shadow after a successful call.
#define MOX_SAMPLER_PARAMETER_I_SET(NAME, KIND)                                                               \
  MOX_EXT_TRACKING_RECORDER(NAME, ([&](ExtRec::CFrame& f) {                                                  \
                              if (f.updating() && f.api() >= 2)                                              \
                                ExtRec::trackEs2([&](CEs2ContextState& s) {                                  \
                                  s.setSamplerParameter(sampler, pname, SamplerDefinition::KIND,             \
                                                        gles::getSamplerParameterSize(pname), param);        \
                                });                                                                          \
                            }),                                                                              \
                            sampler, pname, ExtRec::cnt(param, gles::getSamplerParameterSize(pname), 4))

MOX_TEX_PARAMETER_I(glTexParameterIivEXT, target, params)
MOX_TEX_PARAMETER_I(glTexParameterIuivEXT, target, params)
MOX_TEX_PARAMETER_I(glGetTexParameterIivEXT, target, params)
MOX_TEX_PARAMETER_I(glGetTexParameterIuivEXT, target, params)
MOX_SAMPLER_PARAMETER_I_SET(glSamplerParameterIivEXT, kPureInt)
MOX_SAMPLER_PARAMETER_I_SET(glSamplerParameterIuivEXT, kPureUnsigned)
MOX_SAMPLER_PARAMETER_I(glGetSamplerParameterIivEXT, params)
MOX_SAMPLER_PARAMETER_I(glGetSamplerParameterIuivEXT, params)

// Count and block only with recordData and a positive size; a size beyond 32 bits counts 0
// with a WARNING line instead of a truncated block.
// The shadow takes the store as glBufferData's does, immutable and with its flags, which the
// snapshot gives it back with.
MOX_EXT_TRACKING_RECORDER(glBufferStorageEXT, ([&](ExtRec::CFrame& f) {
                            const CTraceConfig::SFunctionConfig& config = f.config();
                            if (f.stepReached() && f.error() == 0 && f.api() >= 2 &&
                                (config.updateRenderState || config.recordData))
                              ExtRec::trackEs2([&](CEs2ContextState& s) {
                                s.storeBufferStorage(target, size, data, flags);
                              });
                          }),
                          target, size, ExtRec::ccnt(data, size, 1, ExtRec::recordDataIf(size > 0)), flags)

// The clear values are written whatever recordData says; a negative n reads nothing.
MOX_EXT_RECORDER(glClearPixelLocalStorageuiEXT, offset, n, ExtRec::cnt(values, n, 4, ExtRec::kAlways))
