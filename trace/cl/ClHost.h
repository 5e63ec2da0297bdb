// The OpenCL host table: the real OpenCL library, loaded on first use, and one entry for every
// OpenCL function that libMOXTrace traces, in call-id order. Every driver call of the OpenCL
// layer goes through it. Unlike the other host tables, a library that cannot be loaded or lacks
// a required function ends the process.
#pragma once

#include <atomic>

#include "trace/cl/ClApi.h"
#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

// The entry of an interop function: filled when the application looks the function up, which
// may happen on one thread while another calls through it.
template <class Fn>
class CClInteropSlot;
template <class R, class... A>
class CClInteropSlot<R(CL_API_CALL*)(A...)> {
 public:
  using Fn = R(CL_API_CALL*)(A...);
  R operator()(A... args) const { return load()(args...); }
  Fn load() const { return m_fn.load(std::memory_order_acquire); }
  void store(Fn fn) { m_fn.store(fn, std::memory_order_release); }

 private:
  std::atomic<Fn> m_fn{nullptr};
};

// Tiers of the OpenCL list (trace/cl/cl.api).
enum class EClTier { required, optional, interop };

struct SClHost : SHostLib {
  // Loads the library named by the configuration's ClLibraryPath.
  SClHost();
  explicit SClHost(const CMOXTString& pathList);
  explicit SClHost(EHostStubsOnly);
  ~SClHost() override;

  // 104 entries in call-id order. An entry the driver lacks, an interop entry not yet looked up
  // and every entry of a failed load hold their stand-ins from `Stub` instead of null.
#define MOX_CL_SLOT_required(RET, NAME, PARAMS) RET(CL_API_CALL* NAME) PARAMS = nullptr;
#define MOX_CL_SLOT_optional MOX_CL_SLOT_required
#define MOX_CL_SLOT_interop(RET, NAME, PARAMS) CClInteropSlot<RET(CL_API_CALL*) PARAMS> NAME;
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ...) MOX_CL_SLOT_##TIER(RET, NAME, PARAMS)
#include "cl_entries.inc"
#undef MOX_CL_SLOT_required
#undef MOX_CL_SLOT_optional
#undef MOX_CL_SLOT_interop

  // Stand-ins of the same signatures; they call nothing. A cl_int call answers
  // CL_INVALID_OPERATION; a call with errcode_ret answers null and writes CL_INVALID_OPERATION
  // through a non-null errcode_ret; a look-up answers null. The stand-ins of the interop entries
  // first look their name up in the loaded host library and call what they find, since a
  // program may call those functions without having looked them up. Compare an entry with its
  // stand-in to learn whether the driver's function is there.
  struct Stub {
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ...) static RET CL_API_CALL NAME PARAMS;
#include "cl_entries.inc"
  };

  // For the six interop names: stores the driver's address in that entry (a null address puts
  // the stand-in back) and returns the address of the traced entry function cl::<name>. Any
  // other name (compared exactly) gives null and changes nothing.
  void* FunctionPtrExchange(const char* name, void* driverAddress);

 private:
  void resolveTier(EClTier tier);
  // Puts the stand-ins into every slot, or into the empty ones only.
  void fillStubs(bool all);
};

extern TraceScopedPtr<SClHost> g_pClHost;
extern CHostTableOnce<SClHost> g_clHostOnce;

// ClHost's slow path: creates the table on the first call; after a failed load ends the process.
SClHost* CreateClHostOrEnd(SClHost* table);

// The table, created on the first call (once, also when threads make their first OpenCL call
// together); never null. After a failed load it ends the process with exit(-1). Every
// pass-through entry asks for it, so once it exists this is a load and a test in the caller.
inline SClHost* ClHost() {
  SClHost* t = g_clHostOnce.get();
  if (__builtin_expect(t != nullptr && !t->LoadFailed(), 1)) return t;
  return CreateClHostOrEnd(t);
}
