// The recorders marked rec=real in trace/cl/cl.api, expanded from their rows through the
// recorder frame (trace/cl/ClRecorderFrame.h), and the hooks that add to a data form.
#include <memory>
#include <new>

#include "trace/cl/ClHost.h"
#include "trace/cl/ClRecorderFrame.h"
#include "trace/cl/ClState.h"
#include "trace/cl/Recorders.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceBlock.h"

namespace {

using Items = ClFrame::CClItems<CTraceBlock>;

// Memory a hook hands to the record; freed after the record is committed.
using Scratch = std::unique_ptr<cl_device_id[]>;

// The devices of a context made by type, asked of the driver after a successful creation:
// u64 address of the list, u32 count and the handles. A failed count query gives no devices.
void appendContextDevices(Items& r, cl_context context, Scratch& scratch) {
  if (!r.data() || r.error() != 0) return;
  cl_uint n = 0;
  if (context && ClHost()->clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof n, &n, nullptr) != CL_SUCCESS)
    n = 0;
  if (n != 0) {
    scratch.reset(new (std::nothrow) cl_device_id[n]());
    if (!scratch) n = 0;
  }
  if (n != 0) ClHost()->clGetContextInfo(context, CL_CONTEXT_DEVICES, size_t{n} * sizeof(cl_device_id), scratch.get(), nullptr);
  r.count(static_cast<const cl_device_id*>(scratch.get()), n);
}

}  // namespace

// The error pointer and the status the frame checks, and the record head, by the call's head.
#define MOX_CL_ERRPTR_int nullptr
#define MOX_CL_ERRPTR_err (errcode_ret ? errcode_ret : &errorWord)
#define MOX_CL_ERRPTR_ptr nullptr
#define MOX_CL_STATUS_int &result
#define MOX_CL_STATUS_err errPtr
#define MOX_CL_STATUS_ptr nullptr
#define MOX_CL_HEAD_int r.head(result)
#define MOX_CL_HEAD_err r.head(*errPtr, result)
#define MOX_CL_HEAD_ptr r.value(result)

#define MOX_CL_REG_none()
#define MOX_CL_REG_op(OP, ARGS) \
  if (update) {                  \
    CThreadBlock lock;           \
    ClState::Instance()->OP ARGS; \
  }
#define MOX_CL_HOOK_none()
#define MOX_CL_HOOK_fn(FN) FN(r, result, scratch);

#define MOX_CL_REC(ID, RET, NAME, HEAD, KNOWN, RPARAMS, ARGS, DARGS, ITEMS, REG, HOOK)          \
  RET Cl::_##NAME RPARAMS {                                                                    \
    const auto args = ClFrame::arguments ARGS;                                                 \
    ClFrame::CFrame frame(ID, args.vector());                                                  \
    [[maybe_unused]] cl_int errorWord = 0;                                                     \
    [[maybe_unused]] cl_int* const errPtr = MOX_CL_ERRPTR_##HEAD;                               \
    RET result = KNOWN;                                                                        \
    [[maybe_unused]] const bool update =                                                       \
        frame.call([&] { result = ClHost()->NAME DARGS; }, MOX_CL_STATUS_##HEAD, &result);      \
    REG                                                                                        \
    if (frame.saving()) {                                                                      \
      [[maybe_unused]] Scratch scratch;                                                        \
      CTraceBlock block(ID);                                                                   \
      Items r(block, frame.recordData(), frame.rejected());                                    \
      MOX_CL_HEAD_##HEAD;                                                                      \
      MOX_CL_UNPAREN ITEMS                                                                     \
      HOOK                                                                                     \
    }                                                                                          \
    return result;                                                                             \
  }
#include "cl_recorders.inc"
