// The OpenCL host table. Compiled with the Khronos prototypes visible so that every slot of the
// list is checked against the official declaration.
#include "trace/cl/ClHost.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "trace/cl/Entry.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceConfig.h"

namespace {

template <class T>
struct SSlotFn {
  using type = T;
};
template <class F>
struct SSlotFn<CClInteropSlot<F>> {
  using type = F;
};

}  // namespace

// A wrong signature in trace/cl/cl.api is a build error here.
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...)                                                   \
  static_assert(std::is_same_v<SSlotFn<decltype(SClHost::NAME)>::type, decltype(&::NAME)>, "signature of " \
                #NAME);
#include "cl_entries.inc"

#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) +(EClTier::TIER == EClTier::required)
static_assert(0
#include "cl_entries.inc"
                  == 58,
              "58 required entries");
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) +(EClTier::TIER == EClTier::optional)
static_assert(0
#include "cl_entries.inc"
                  == 40,
              "40 optional entries");
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) +(EClTier::TIER == EClTier::interop)
static_assert(0
#include "cl_entries.inc"
                  == 6,
              "6 interop entries");

CHostTableOnce<SClHost> g_clHostOnce;

namespace {

// What a stand-in answers for a call it could not make.
template <class R>
R stubAnswer(cl_int* errcodeRet) {
  if (errcodeRet) *errcodeRet = CL_INVALID_OPERATION;
  if constexpr (std::is_same_v<R, cl_int>)
    return CL_INVALID_OPERATION;
  else
    return nullptr;
}

// The function of that name in the process's host library, or null.
void* hostSymbol(const char* name) {
  const SClHost* t = g_clHostOnce.get();
  return t ? GetLibFunction(t->handle, name) : nullptr;
}

}  // namespace

#define MOX_CL_STUB_required(RET, NAME, PARAMS, ARGS, ERR) \
  RET CL_API_CALL SClHost::Stub::NAME PARAMS {             \
    HostUnused ARGS;                                       \
    return stubAnswer<RET>(ERR);                           \
  }
#define MOX_CL_STUB_optional MOX_CL_STUB_required
#define MOX_CL_STUB_interop(RET, NAME, PARAMS, ARGS, ERR)                             \
  RET CL_API_CALL SClHost::Stub::NAME PARAMS {                                        \
    if (auto fn = reinterpret_cast<decltype(&SClHost::Stub::NAME)>(hostSymbol(#NAME))) \
      return fn ARGS;                                                                 \
    return stubAnswer<RET>(ERR);                                                      \
  }
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, FIELDS, INIT, \
               MARGS, MRARGS, ERR)                                                                      \
  MOX_CL_STUB_##TIER(RET, NAME, PARAMS, ARGS, ERR)
#include "cl_entries.inc"

SClHost::SClHost() : SClHost(CTraceConfig::getHostlibCLPath()) {}

SClHost::SClHost(const CMOXTString& pathList) : SHostLib(pathList) {
  resolveTier(EClTier::required);
  const bool failed = LoadFailed();
  if (!failed) {
    optional = true;
    resolveTier(EClTier::optional);
    optional = false;
  }
  // The interop entries wait for the application's look-ups; after a failed load nothing of
  // the library is called.
  fillStubs(failed);
}

SClHost::SClHost(EHostStubsOnly) : SHostLib(kHostStubsOnly) { fillStubs(true); }

SClHost::~SClHost() = default;

void SClHost::resolveTier(EClTier tier) {
#define MOX_CL_RESOLVE_required(NAME) \
  if (tier == EClTier::required) NAME = reinterpret_cast<decltype(NAME)>(GetFunction(#NAME));
#define MOX_CL_RESOLVE_optional(NAME) \
  if (tier == EClTier::optional) NAME = reinterpret_cast<decltype(NAME)>(GetFunction(#NAME));
#define MOX_CL_RESOLVE_interop(NAME)
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) MOX_CL_RESOLVE_##TIER(NAME)
#include "cl_entries.inc"
}

void SClHost::fillStubs(bool all) {
#define MOX_CL_FILL_required(NAME) \
  if (all || !NAME) NAME = &Stub::NAME;
#define MOX_CL_FILL_optional MOX_CL_FILL_required
#define MOX_CL_FILL_interop(NAME) NAME.store(&Stub::NAME);
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) MOX_CL_FILL_##TIER(NAME)
#include "cl_entries.inc"
}

void* SClHost::FunctionPtrExchange(const char* name, void* driverAddress) {
  if (!name) return nullptr;
#define MOX_CL_EXCHANGE_required(NAME, ENTRY)
#define MOX_CL_EXCHANGE_optional(NAME, ENTRY)
#define MOX_CL_EXCHANGE_interop(NAME, ENTRY)                                                          \
  if (strcmp(name, #NAME) == 0) {                                                                     \
    NAME.store(driverAddress ? reinterpret_cast<decltype(NAME)::Fn>(driverAddress) : &Stub::NAME); \
    return reinterpret_cast<void*>(&cl::ENTRY);                                                       \
  }
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, ...) MOX_CL_EXCHANGE_##TIER(NAME, ENTRY)
#include "cl_entries.inc"
  return nullptr;
}

namespace {

// Ends the process after a failed load. One thread calls exit; the OpenCL calls that this
// thread's exit handlers make get the stand-ins, and any other thread waits here for the end
// rather than racing the exit with results of its own.
void endAfterFailedLoad() {
  static std::atomic<uint64_t> s_exiting{0};
  const uint64_t self = OS::getThreadId();
  uint64_t first = 0;
  if (s_exiting.compare_exchange_strong(first, self)) exit(-1);
  if (first == self) return;
  for (;;) pause();
}

}  // namespace

SClHost* CreateClHostOrEnd(SClHost* t) {
  if (!t) {
    // Read before creation starts: building the configuration may itself need a host table.
    CMOXTString paths = CTraceConfig::getHostlibCLPath();
    t = g_clHostOnce.create(g_pClHost, [&] { return new SClHost(paths); });
  }
  if (t->LoadFailed() && t != CHostTableOnce<SClHost>::StubsOnly()) endAfterFailedLoad();
  return t;
}
