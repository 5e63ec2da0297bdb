// The standard counters every core gets, from fixed definition tables. Operands are abstract
// sources (118: none); 5 is elapsed microseconds, 7 clock cycles, 16 frames, 22-24 and
// 219-222 the active time of the tiler, renderer, 2D, compute, RTU, SHG and TDM units.
#include <iterator>
#include <string>

#include "CounterGen.h"
#include "CounterGenHW.h"

namespace {

// Turns fixed tables into counters. CounterGenCreateCounters makes one group per display group of
// the hardware, then hands each row to the function for its kind: quotients, loads, formulas in
// reverse Polish order and sums of custom counters. Ray-tracing rows join in only when the core
// reports that unit. The tables name abstract sources, whereas AddCustomRate and
// CounterGenAddStandardOutputs first resolve their operands to input ids, and a flag in each call
// tells the two kinds apart.
constexpr uint32_t N = ABSTRACT_SOURCE_NONE;

// A row means first operand over third, times the factor, so counts against microseconds need
// 1e6f: 500,000 cycles in 1,000 microseconds make 500 × 1e6 = 5e8 per second. Source 143 counts in
// steps of 1024 pixels, hence 1024 per frame and 1.024e9f per second. Names are not unique:
// "Cycles per vertex" stands for source 96 and again for 146 with factor 16.
const SCounterGenDef c_asCounterGenDef_div[] = {
    {0, "GPU clock speed", 7, N, 5, 1e6f, false, 1e9f, "clock cycles"},
    {0, "Tiler active", 22, N, 5, 1, true, 100, "%"},
    {0, "Renderer active", 23, N, 5, 1, true, 100, "%"},
    {0, "2D active", 24, N, 5, 1, true, 100, "%"},
    {0, "Compute active", 219, N, 5, 1, true, 100, "%"},
    {0, "RTU active", 220, N, 5, 1, true, 100, "%"},
    {0, "SHG active", 221, N, 5, 1, true, 100, "%"},
    {0, "TDM active", 222, N, 5, 1, true, 100, "%"},
    {1, "Tiler time per frame", 22, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "Renderer time per frame", 23, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "2D time per frame", 24, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "Compute time per frame", 219, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "RTU time per frame", 220, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "SHG time per frame", 221, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "TDM time per frame", 222, N, 16, 0.000001f, false, 1, "seconds"},
    {0, "Frames per second (FPS)", 16, N, 5, 1e6f, false, 100, "frames"},
    {0, "Frame time", 5, N, 16, 0.000001f, false, 1, "seconds"},
    {1, "SPM active", 227, N, 23, 1, true, 100, "%"},
    {5, "Cycles per vertex", 96, N, 65, 1, false, 100, "clock cycles"},
    {5, "Cycles per vertex", 146, N, 65, 16, false, 100, "clock cycles"},
    {2, "Triangles input per second", 103, N, 5, 1e6f, false, 1e7f, "triangles"},
    {5, "Shaded vertices per second", 65, N, 5, 1e6f, false, 1e6f, "vertices"},
    {2, "Triangles input per frame", 103, N, 16, 1, false, 1e6f, "triangles"},
    {5, "Shaded vertices per frame", 65, N, 16, 1, false, 1e6f, "vertices"},
    {2, "Vertices per triangle", 65, N, 103, 1, false, 3, "vertices"},
    {5, "Cycles per pixel", 95, N, 88, 1, false, 100, "clock cycles"},
    {5, "Cycles per pixel", 147, N, 88, 16, false, 100, "clock cycles"},
    {5, "Cycles per compute kernel", 145, N, 218, 16, false, 100, "clock cycles"},
    {2, "Triangles input per draw", 103, N, 108, 1, false, 1e6f, "triangles"},
    {2, "Triangles output per second", 69, N, 5, 1e6f, false, 1e6f, "triangles"},
    {2, "Triangles output per frame", 69, N, 16, 1, false, 1e6f, "triangles"},
    {3, "Output pixels per frame", 143, N, 16, 1024, false, 1e8f, "pixels"},
    {3, "Output pixels per second", 143, N, 5, 1.024e9f, false, 1e8f, "pixels"},
    {2, "Tiles per triangle", 149, N, 69, 1, false, 100, "tiles"},
    {5, "Shaded pixels per frame", 88, N, 16, 1, false, 1e8f, "pixels"},
    {5, "Shaded pixels per second", 88, N, 5, 1e6f, false, 1e8f, "pixels"},
    {5, "Compute kernels per frame", 218, N, 16, 1, false, 1e8f, "compute tasks"},
    {5, "Compute kernels per second", 218, N, 5, 1e6f, false, 1e8f, "compute tasks"},
};
static_assert(std::size(c_asCounterGenDef_div) == 38, "38 division rows");

// The voxel row is the only quotient that fills the second operand; the others pass N there.
const SCounterGenDef c_asCounterGenDef_div_RayTracing[] = {
    {4, "SHF triangles per second", 157, N, 5, 1e6f, false, 1e8f, "triangles"},
    {4, "SHG triangles per second", 159, N, 5, 1e6f, false, 1e8f, "triangles"},
    {4, "Leaf voxels per triangle", 195, 196, 159, 1, false, 100, "voxels"},
    {4, "Rays per second", 173, N, 5, 1e6f, false, 1e9f, "rays"},
    {4, "Ray results per second", 174, N, 5, 1e6f, false, 1e7f, "results"},
    {4, "Ray tasks per second", 175, N, 5, 1e6f, false, 1e8f, "tasks"},
    {4, "Rays per task", 174, N, 175, 1, false, 100, "%"},
};

// Clock cycles, source 7, are the reference in every row. Only "Processing load + stall" fills the
// last operand, with 98, the source that the stall row shows by itself.
const SCounterGenCounterDef_Load c_asCounterGenDef_load[] = {
    {0, "Shader processing load", 1, 113, 7, N},
    {5, "Processing load: compute", 1, 145, 7, N},
    {5, "Processing load: vertex", 1, 146, 7, N},
    {5, "Processing load: pixel", 1, 147, 7, N},
    {5, "Processing load: vertex", 1, 96, 7, N},
    {5, "Processing load: pixel", 1, 95, 7, N},
    {5, "Processing load: stall", 1, 98, 7, N},
    {0, "Shader processing load", 1, 97, 7, N},
    {5, "Processing load + stall", 1, 97, 7, 98},
    {5, "Register overload", 1, 139, 7, N},
    {6, "Texturing load", 3, 100, 7, N},
    {3, "Z load/store", 0, 150, 7, N},
    {3, "ISP pixel load", 2, 84, 7, N},
};
static_assert(std::size(c_asCounterGenDef_load) == 13, "13 load rows");

const SCounterGenCounterDef_Load c_asCounterGenDef_load_RayTracing[] = {
    {4, "FBA load", 0, 168, 7, N},
};

// A hand-written formula; the operations end at the first end marker and take only as many
// constants, inputs and capabilities as they need.
struct SCounterGenDef_RPN {
  uint32_t source;
  const char* name;
  // At most 15 operations fit beside the end marker.
  ERevPolishOp ops[16];
  float consts[5];
  // Both kinds of input push draw on this one list in order, so a source used twice is listed
  // twice, as 123 is in "Slot occupancy".
  unsigned inputs[5];
  EMOXScopeHWCap caps[5];
  bool percentage;
  float scale;
  const char* unit;
};

constexpr ERevPolishOp K = RPN_CONST, IN = RPN_INPUT, AVG = RPN_INPUT_AVG, ADD = RPN_ADD,
                       SUB = RPN_SUB, MUL = RPN_MUL, DIV = RPN_DIV, MAX = RPN_MAX, END = RPN_END;

// SUB and DIV take the later push as their right-hand side. HSR efficiency is max(1 − 88 / 84, 0):
// with 400 from source 88 and 1000 from 84 it gives 0.6, while 1200 from 88 would give −0.2 and is
// raised to 0. Slot occupancy is 123 / (217 + 123).
const SCounterGenDef_RPN c_asCounterGenDef_hsiloP[] = {
    {6, "Texturing load", {K, AVG, IN, DIV, SUB, END}, {1}, {116, 7}, {}, true, 100, "%"},
    {6, "Texture overload", {AVG, K, IN, MUL, DIV, END}, {2}, {117, 7}, {}, true, 100, "%"},
    {3, "HSR efficiency", {K, AVG, AVG, DIV, SUB, K, MAX, END}, {1, 0}, {88, 84}, {}, true, 100,
     "%"},
    {0, "Shader processing load", {AVG, AVG, AVG, ADD, ADD, IN, DIV, END}, {}, {147, 146, 145, 7},
     {}, true, 100, "%"},
    {1, "Overdraw", {AVG, AVG, K, MUL, DIV, END}, {1024}, {88, 143}, {}, false, 10, "overdraw"},
    {5, "Slot occupancy", {AVG, AVG, AVG, ADD, DIV, END}, {}, {123, 217, 123}, {}, true, 100, "%"},
    {2, "Triangle ratio", {AVG, AVG, DIV, END}, {}, {69, 103}, {}, true, 100, "%"},
};

// Rates of custom counters: their sum × 1,000,000 / elapsed microseconds.
constexpr unsigned c_uMaxSummed = 8;
struct SCustomRate {
  const char* name;
  const char* unit;
  float scale;
  // From 1 to c_uMaxSummed, and equal to the number of ids given: unused places of custom hold 0,
  // which is itself a counter, so too large a count would add it in unnoticed.
  unsigned count;
  uint32_t custom[c_uMaxSummed];  // ECgCustomCounters
};

// The earlier family counts memory words in two custom counters only.
const SCustomRate c_asMemoryRatesEarlier[] = {
    {"GPU memory read words per second", "words", 1e8f, 1, {0}},
    {"GPU memory write words per second", "words", 1e8f, 1, {1}},
};
const SCustomRate c_asMemoryRates[] = {
    {"GPU memory read words per second", "words", 1e8f, 4, {0, 5, 23, 26}},
    {"GPU memory write words per second", "words", 1e8f, 4, {1, 6, 24, 27}},
    {"GPU memory words per second", "words", 1e8f, 8, {0, 5, 23, 26, 1, 6, 24, 27}},
};
const SCustomRate c_sRaysEmitted = {"Rays emitted per second", "rays", 1e9f, 4, {35, 36, 37, 38}};

constexpr float c_fMicroseconds = 1000000.0f;

// With two counters the formula reads IN IN ADD K MUL IN DIV END: a sum of 3,000 in 1,500
// microseconds gives 3,000 × 1,000,000 / 1,500 = 2,000,000 per second.
void AddCustomRate(SCounterGenData& data, CCounterGenHW& hw, const SCustomRate& rate) {
  // Pushes of every custom input, one add fewer, then × 1,000,000 / elapsed time.
  ERevPolishOp ops[2 * c_uMaxSummed + 4];
  unsigned inputs[c_uMaxSummed + 1];
  // Ends at 2 × count + 4: count pushes, count − 1 adds and five closing operations, so 8 counters
  // fill the 20 places of ops exactly.
  unsigned nOps = 0;
  for (unsigned k = 0; k < rate.count; ++k) {
    CounterGenAddInputsFromCustom(data, inputs[k], ECgCustomCounters(rate.custom[k]));
    ops[nOps++] = RPN_INPUT;
  }
  for (unsigned k = 1; k < rate.count; ++k) ops[nOps++] = RPN_ADD;
  // Elapsed time must be the last input, because the push after the multiplication takes the next
  // one in the list.
  CounterGenAddInputsFromAbstract(data, inputs[rate.count], EAbstractSource(5));
  for (ERevPolishOp op : {RPN_CONST, RPN_MUL, RPN_INPUT, RPN_DIV, RPN_END}) ops[nOps++] = op;
  // The first false says that inputs holds ids already resolved, not abstract sources; the second,
  // that the result is no percentage.
  MOXScopeCntAdd_RPN(data, hw, 0, rate.name, ops, nOps, &c_fMicroseconds, 1, inputs,
                     rate.count + 1, false, nullptr, 0, false, true, rate.scale, rate.unit);
}

// The two lists share names, so a core gets one or the other, not both.
void CounterGenCreateCounters_SLC(SCounterGenData& data, CCounterGenHW& hw) {
  if (hw.GetCorePresence(MOXSCOPE_CORE_EARLIER)) {
    for (const SCustomRate& r : c_asMemoryRatesEarlier) AddCustomRate(data, hw, r);
  } else {
    for (const SCustomRate& r : c_asMemoryRates) AddCustomRate(data, hw, r);
  }
}

}  // namespace

// Run hw.InitialiseCGHW beforehand, as that is where a programmable core gets its blocks and
// groups. Calling this twice on the same data would append a second set of groups.
void CounterGenCreateCounters(SCounterGenData& data, CCounterGenHW& hw) {
  // Groups first: from now on a counter must fit one of them.
  for (unsigned i = 0; i < hw.GetGroupNum(); ++i)
    data.groups.push_back(new SCounterGenGroup{new unsigned(i)});

  for (const SCounterGenDef& d : c_asCounterGenDef_div) MOXScopeCntAdd_Div(data, hw, d, true, true);
  for (const SCounterGenCounterDef_Load& d : c_asCounterGenDef_load) MOXScopeCntAdd_Load(data, hw, d);
  const bool rayTracing = hw.GetCorePresence(MOXSCOPE_CORE_RTU);
  if (rayTracing) {
    for (const SCounterGenDef& d : c_asCounterGenDef_div_RayTracing)
      MOXScopeCntAdd_Div(data, hw, d, true, true);
    for (const SCounterGenCounterDef_Load& d : c_asCounterGenDef_load_RayTracing)
      MOXScopeCntAdd_Load(data, hw, d);
  }
  for (const SCounterGenDef_RPN& d : c_asCounterGenDef_hsiloP) {
    // The arrays go in at full size; the end marker in ops decides how much of them is used.
    MOXScopeCntAdd_RPN(data, hw, d.source, d.name, d.ops, unsigned(std::size(d.ops)), d.consts,
                       unsigned(std::size(d.consts)), d.inputs, unsigned(std::size(d.inputs)), true,
                       d.caps, unsigned(std::size(d.caps)), d.percentage, true, d.scale, d.unit);
  }
  if (rayTracing) AddCustomRate(data, hw, c_sRaysEmitted);
  CounterGenCreateCounters_SLC(data, hw);
}

// Unlike the table rows, defs must carry input ids as operands. A null defs adds nothing.
void CounterGenAddOutputs(SCounterGenData& data, CCounterGenHW& hw, const SCounterGenDef* defs,
                          unsigned n, bool listed) {
  if (!defs) return;
  for (unsigned i = 0; i < n; ++i) MOXScopeCntAdd_Div(data, hw, defs[i], false, listed);
}

// For 6,000 events, 2 frames and 10,000 microseconds the outputs are 6,000 / 2 = 3,000 per frame
// and 6,000 / 10,000 × 1e6 = 600,000 per second. With neither flag set no counter is added.
void CounterGenAddStandardOutputs(SCounterGenData& data, CCounterGenHW& hw, unsigned input,
                                  const char* name, unsigned source, unsigned flags, bool listed) {
  unsigned none = 0, cycles = 0, frames = 0, elapsed = 0;
  // Even the empty second operand needs an id, since the definitions below hold ids throughout.
  CounterGenAddInputsFromAbstract(data, none, ABSTRACT_SOURCE_NONE);
  CounterGenAddInputsFromAbstract(data, cycles, EAbstractSource(7));
  CounterGenAddInputsFromAbstract(data, frames, EAbstractSource(16));
  CounterGenAddInputsFromAbstract(data, elapsed, EAbstractSource(5));

  // Building a string from a null pointer is undefined, so a null name becomes an empty one. The
  // definitions only point into these three strings, which therefore have to live until
  // CounterGenAddOutputs returns.
  const std::string base(name ? name : "");
  const std::string perFrame = base + " per frame";
  const std::string perSecond = base + " per second";
  SCounterGenDef defs[2];
  unsigned n = 0;
  if (flags & CG_STANDARD_PER_FRAME)
    defs[n++] = {source, perFrame.c_str(), input, none, frames, 1, false, 1e9f, base.c_str()};
  if (flags & CG_STANDARD_PER_SECOND)
    defs[n++] = {source, perSecond.c_str(), input, none, elapsed, 1e6f, false, 1e9f, base.c_str()};
  CounterGenAddOutputs(data, hw, defs, n, listed);
}
