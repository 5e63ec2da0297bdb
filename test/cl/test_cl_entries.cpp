// The cl:: entry functions of the real library and the OpenCL wrapper library: the exported
// symbols against the list, the wrapper's version nodes against the system's OpenCL loader, and
// the unmodified OpenCL program through the wrapper in every mode, on PoCL (its output equals
// the direct run) and on the stand-in driver (the driver sees exactly the program's calls with
// the program's arguments).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ClTestSupport.h"
#include "TraceReader.h"

using cltest::describe;
using cltest::EMode;
using cltest::lines;
using cltest::SRunDir;
using moxtest::ChildResult;
using moxtest::runChild;

namespace {

// ---- Symbols ----------------------------------------------------------------------------------

TEST(ClSymbols, TheLibraryExportsTheEntriesAndDispatchInstancesOfTheList) {
  // "T <symbol>" for the 104 entry functions, "W <symbol>" for the 82 cl::execute instances.
  std::set<std::string> expected;
  std::ifstream in(MOX_CL_SYMBOLS);
  ASSERT_TRUE(in.good()) << MOX_CL_SYMBOLS;
  size_t functions = 0, instances = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) continue;
    EXPECT_TRUE(expected.insert(l).second) << "listed twice: " << l;
    functions += l.compare(0, 2, "T ") == 0;
    instances += l.compare(0, 2, "W ") == 0;
  }
  EXPECT_EQ(104u, functions);
  EXPECT_EQ(82u, instances);

  ChildResult nm = runChild({"/bin/sh", "-c", "nm -D --defined-only \"$0\" | c++filt", MOX_LIBRARY});
  ASSERT_TRUE(nm.exited && nm.exitCode == 0) << nm.err;
  // "<address> <type> <symbol>"; keep everything in namespace cl.
  static const std::regex kLine(R"(^[0-9a-fA-F]+ ([A-Za-z]) ((void )?cl::.*)$)");
  std::set<std::string> exported;
  for (const std::string& l : lines(nm.out)) {
    std::smatch m;
    if (std::regex_match(l, m, kLine)) exported.insert(m[1].str() + " " + m[2].str());
  }
  for (const std::string& s : expected) EXPECT_EQ(1u, exported.count(s)) << "not exported: " << s;
  for (const std::string& s : exported) EXPECT_EQ(1u, expected.count(s)) << "exported but not listed: " << s;
}

// ---- The wrapper library ----------------------------------------------------------------------

// Name -> version node of the dynamic symbols a library defines.
std::map<std::string, std::string> definedVersions(const std::string& library) {
  ChildResult r = runChild({"/bin/sh", "-c", "objdump -T \"$0\"", library});
  std::map<std::string, std::string> out;
  static const std::regex kLine(R"(^[0-9a-fA-F]+ .* (\*UND\*|[.A-Za-z_]\S*)\s+[0-9a-fA-F]+\s+(\S+)\s+(\S+)$)");
  for (const std::string& l : lines(r.out)) {
    std::smatch m;
    if (std::regex_match(l, m, kLine) && m[1] != "*UND*") out[m[3]] = m[2];
  }
  return out;
}

// The names of the wrapper's untraced list (test/wrappers/cl_untraced.api).
std::set<std::string> untracedNames() {
  std::set<std::string> names;
  std::ifstream in(MOX_CL_UNTRACED);
  static const std::regex kPrototype(R"(^[^#@].*\b(cl[A-Za-z0-9_]+)\()");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, kPrototype)) names.insert(m[1]);
  }
  return names;
}

TEST(ClWrapper, OffersEveryNameOfTheSystemLoaderInItsVersionNode) {
  const std::string system = moxtest::systemLibrary("libOpenCL.so.1");
  ASSERT_FALSE(system.empty());
  const std::string wrapper = std::string(MOX_WRAPPER_DIR) + "/libOpenCL.so.1";
  const auto systemNodes = definedVersions(system);
  const auto wrapperNodes = definedVersions(wrapper);
  std::set<std::string> traced;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) traced.insert(#NAME);
#include "cl_functions.inc"
  ASSERT_EQ(104u, traced.size());
  const std::set<std::string> untraced = untracedNames();
  ASSERT_FALSE(untraced.empty());
  // Every name of the loader, traced or not, in the loader's node.
  size_t loaderNames = 0;
  for (const auto& kv : systemNodes) {
    if (kv.first.compare(0, 2, "cl") != 0) continue;
    ++loaderNames;
    EXPECT_EQ(kv.second, wrapperNodes.count(kv.first) ? wrapperNodes.at(kv.first) : "(not exported)") << kv.first;
    EXPECT_EQ(1u, traced.count(kv.first) + untraced.count(kv.first)) << kv.first << " in neither list, or in both";
  }
  EXPECT_EQ(traced.size() + untraced.size(), loaderNames);
  // Nothing else but the forwarder marker and the version nodes themselves.
  for (const auto& kv : wrapperNodes) {
    if (kv.first != "MOXTraceForwarderMarker" && kv.first != kv.second) {
      EXPECT_EQ(1u, systemNodes.count(kv.first)) << kv.first;
    }
  }
  // The nodes inherit as the loader's do.
  ChildResult p = runChild({"/bin/sh", "-c", "objdump -p \"$0\"", wrapper});
  const char* const nodes[] = {"OPENCL_1.0", "OPENCL_1.1", "OPENCL_1.2", "OPENCL_2.0", "OPENCL_2.1", "OPENCL_2.2",
                               "OPENCL_3.0"};
  for (size_t i = 1; i < std::size(nodes); ++i) {
    const std::string inherits = std::string(nodes[i]) + "\n\t" + nodes[i - 1] + " \n";
    EXPECT_NE(std::string::npos, p.out.find(inherits)) << inherits << p.out;
  }
}

// ---- The program through the wrapper ---------------------------------------------------------

enum class EHow { direct, wrapped, preloaded };

struct SAppRun {
  ChildResult child;
  std::vector<std::string> appLines;
  std::set<std::string> files;
  std::string driverLog;
  bool haveTrace = false;
  moxtest::TraceReader trace;
  bool traceParsed = false;
};

SAppRun runApp(EHow how, const std::string& configText, const std::string& pocl,
               const std::string& program = MOX_APP_CL_COMPUTE) {
  SRunDir run(configText);
  moxtest::ChildOptions opts = run.options();
  if (how == EHow::wrapped)
    opts.setEnv["LD_LIBRARY_PATH"] = MOX_WRAPPER_DIR;
  else
    opts.unsetEnv = {"LD_LIBRARY_PATH"};
  if (how == EHow::preloaded) opts.setEnv["LD_PRELOAD"] = MOXFAKE_OPENCL;
  // PoCL keeps its compiled kernels in a directory of the test's own, never the user's.
  if (!pocl.empty()) opts.setEnv["POCL_CACHE_DIR"] = pocl;
  SAppRun r;
  r.child = runChild({program}, opts);
  // The program's own lines start with its name and a colon.
  const std::string prefix = program.substr(program.rfind('/') + 1) + ":";
  for (const std::string& l : lines(r.child.out))
    if (l.compare(0, prefix.size(), prefix) == 0) r.appLines.push_back(l);
  if (DIR* d = opendir(run.dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') r.files.insert(e->d_name);
    closedir(d);
  }
  r.driverLog = run.driverLog();
  r.haveTrace = run.dir.exists("app.moxtrace");
  if (r.haveTrace) r.traceParsed = r.trace.load(run.dir.file("app.moxtrace"));
  return r;
}

bool endedWell(const SAppRun& r) { return r.child.exited && r.child.exitCode == 0 && !r.child.timedOut; }

// The program's OpenCL calls by call id, in the order it makes them.
const std::vector<uint16_t> kProgramCalls = {
    6001, 6001, 6002, 6003, 6004, 6005, 6010, 6029, 6033, 6037, 6015, 6015, 6015, 6056, 6041, 6041, 6041,
    6068, 6054, 6015, 6065, 6067, 6054, 6078, 6061, 6060, 6046, 6087, 6049, 6044, 6045, 6053, 6048, 6048,
    6048, 6020, 6020, 6020, 6020, 6020, 6040, 6032, 6012, 6008};

// A run's trace holds the platform record, then the OpenCL calls `calls` by id, in their order.
void expectOpenClCalls(const SAppRun& run, const std::vector<uint16_t>& calls) {
  ASSERT_TRUE(run.haveTrace && run.traceParsed) << run.trace.error();
  std::vector<uint16_t> ids;
  for (const moxtest::TraceRecord& rec : run.trace.records())
    if (rec.id >= 6000) ids.push_back(rec.id);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(6000u, ids.front());
  EXPECT_EQ(calls, std::vector<uint16_t>(ids.begin() + 1, ids.end()));
}

class ClOnPocl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_cache = new moxtest::TempDir;
    s_direct = new SAppRun(runApp(EHow::direct, "", s_cache->path()));
  }
  static void TearDownTestSuite() {
    delete s_direct;
    delete s_cache;
  }
  static moxtest::TempDir* s_cache;
  static SAppRun* s_direct;
};
moxtest::TempDir* ClOnPocl::s_cache = nullptr;
SAppRun* ClOnPocl::s_direct = nullptr;

TEST_F(ClOnPocl, TheProgramPrintsItsDirectResultsThroughTheWrapperInEveryMode) {
  ASSERT_TRUE(endedWell(*s_direct)) << describe(s_direct->child);
  // What PoCL computed: the kernel's sums, the mapped writes, the image round trip, the event.
  const std::vector<std::string> known = {"cl_compute: vadd c[0]=2900 c[63]=-8566 sum=-56320 wrong=0",
                                          "cl_compute: map sum=10448", "cl_compute: marker status=0",
                                          "cl_compute: done"};
  for (const std::string& l : known)
    EXPECT_EQ(1, std::count(s_direct->appLines.begin(), s_direct->appLines.end(), l)) << l;
  EXPECT_EQ(1u, cltest::count(s_direct->child.out, "image same=1 ")) << s_direct->child.out;

  for (EMode mode : {EMode::passThrough, EMode::profile, EMode::record}) {
    SCOPED_TRACE(cltest::modeName(mode));
    SAppRun wrapped = runApp(EHow::wrapped, cltest::config(mode, ""), s_cache->path());
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    EXPECT_EQ(s_direct->appLines, wrapped.appLines);
    // The library loaded the system's loader under its default name.
    EXPECT_NE(std::string::npos, wrapped.child.out.find("Host library 'libOpenCL.so' loaded\n"));
    if (mode != EMode::record) {
      EXPECT_EQ(0u, wrapped.files.count("app.moxtrace")) << "no trace outside record mode";
      continue;
    }
    // The platform record, then every call of the program once, in its order.
    expectOpenClCalls(wrapped, kProgramCalls);
  }
}

// The call id of each traced function, from the one list.
uint16_t callId(const std::string& name) {
  static const std::map<std::string, uint16_t> s_ids = {
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) {#NAME, ID},
#include "cl_entries.inc"
  };
  auto it = s_ids.find(name);
  return it != s_ids.end() ? it->second : 0;
}

TEST_F(ClOnPocl, AProgramUsingTheNewerVersionNodesRunsThroughTheWrapperWithItsOpenCl12CallsRecorded) {
  // Its queue comes from clCreateCommandQueueWithProperties (OPENCL_2.0), one buffer from
  // clCreateBufferWithProperties (OPENCL_3.0); both reach PoCL untraced.
  const SAppRun direct = runApp(EHow::direct, "", s_cache->path(), MOX_APP_CL_PROPERTIES);
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  const std::vector<std::string> known = {
      "cl_properties: queue profiling=1", "cl_properties: buffer size=192",
      "cl_properties: twice b[0]=-39 b[47]=4379 sum=69568 wrong=0", "cl_properties: done"};
  EXPECT_EQ(known, direct.appLines);

  // The calls of the program that the library traces, in its order.
  std::vector<uint16_t> traced;
  for (const char* name :
       {"clGetPlatformIDs", "clGetDeviceIDs", "clCreateContext", "clGetCommandQueueInfo", "clGetMemObjectInfo",
        "clCreateBuffer", "clCreateProgramWithSource", "clBuildProgram", "clCreateKernel", "clSetKernelArg",
        "clSetKernelArg", "clEnqueueNDRangeKernel", "clEnqueueReadBuffer", "clReleaseEvent", "clReleaseKernel",
        "clReleaseProgram", "clReleaseMemObject", "clReleaseMemObject", "clReleaseCommandQueue", "clReleaseContext"}) {
    ASSERT_NE(0, callId(name)) << name;
    traced.push_back(callId(name));
  }
  for (EMode mode : {EMode::passThrough, EMode::profile, EMode::record}) {
    SCOPED_TRACE(cltest::modeName(mode));
    const SAppRun wrapped = runApp(EHow::wrapped, cltest::config(mode, ""), s_cache->path(), MOX_APP_CL_PROPERTIES);
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    EXPECT_EQ(direct.appLines, wrapped.appLines);
    EXPECT_NE(std::string::npos, wrapped.child.out.find("Host library 'libOpenCL.so' loaded\n"));
    if (mode != EMode::record) continue;
    expectOpenClCalls(wrapped, traced);
  }
}

// Replaces every address the program owns (stack, heap) by its order of first appearance, so
// that two runs compare; the stand-in's handles, null and all other values stay as they are.
std::string normalised(const std::string& log) {
  static const std::regex kAddress(R"(0x[0-9a-f]+)");
  static const std::regex kHandle(R"(0xc10[1-9][0-9a-f]{4})");
  std::map<std::string, std::string> names;
  std::string out;
  auto begin = std::sregex_iterator(log.begin(), log.end(), kAddress);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string address = it->str();
    out.append(log, last, size_t(it->position()) - last);
    if (std::regex_match(address, kHandle)) {
      out += address;
    } else {
      auto found = names.find(address);
      if (found == names.end()) found = names.emplace(address, "p" + std::to_string(names.size() + 1)).first;
      out += found->second;
    }
    last = size_t(it->position() + it->length());
  }
  return out + log.substr(last);
}

// The driver calls a recorder adds or changes: the platform records' queries (record mode, on
// the stand-in's one platform with one device: ids, vendor and name by size and text, device
// ids, device vendor and name by size and text, device type), taken out; and the error pointer
// a recorded creator always hands the driver (its own error word for a null errcode_ret),
// written "E" on both sides; and in record mode the element-size query (CL_IMAGE_ELEMENT_SIZE,
// 4369) right after an image creation, write or map and the image-type query (CL_MEM_TYPE, 4352)
// after an image write's or map's, taken out.
const char* const kPlatformQueries[] = {
    "clGetPlatformIDs",  "clGetPlatformIDs", "clGetPlatformInfo", "clGetPlatformInfo", "clGetPlatformInfo",
    "clGetPlatformInfo", "clGetDeviceIDs",   "clGetDeviceIDs",    "clGetDeviceInfo",   "clGetDeviceInfo",
    "clGetDeviceInfo",   "clGetDeviceInfo",  "clGetDeviceInfo"};

std::string withoutRecorderCalls(const std::string& log, bool platformQueries) {
  static const std::regex kCreator(
      R"(^((clCreateContext|clCreateContextFromType|clCreateCommandQueue|clCreateUserEvent|clCreateProgramWithSource|)"
      R"(clCreateKernel|clCreateImage)\(.*, )(0x[0-9a-f]+|0)\)$)");
  static const std::regex kAsksElementSize(R"(^(clCreateImage|clCreateImage2D|clCreateImage3D|clEnqueueWriteImage|clEnqueueMapImage)\()");
  static const std::regex kElementSize(R"(^clGetImageInfo\((0x[0-9a-f]+|0), 4369, 8, .*\)$)");
  static const std::regex kImageType(R"(^clGetMemObjectInfo\((0x[0-9a-f]+|0), 4352, 4, .*\)$)");
  std::vector<std::string> in = lines(log), out;
  size_t skip = 0;
  for (const std::string& l : in) {
    if (platformQueries && !out.empty() && std::regex_search(out.back(), kAsksElementSize) &&
        (std::regex_match(l, kElementSize) || std::regex_match(l, kImageType)))
      continue;
    if (platformQueries && !out.empty() && out.back() == "load" && skip < std::size(kPlatformQueries) &&
        l.compare(0, l.find('('), kPlatformQueries[skip]) == 0) {
      ++skip;
      continue;
    }
    out.push_back(std::regex_replace(l, kCreator, "$1E)"));
  }
  if (platformQueries && skip != std::size(kPlatformQueries)) return "platform queries missing:\n" + log;
  std::string joined;
  for (const std::string& l : out) joined += l + "\n";
  return joined;
}

TEST(ClOnStandIn, TheDriverSeesExactlyTheProgramsCallsInEveryMode) {
  // The program's own calls: the stand-in preloaded into the program, no library in between.
  const SAppRun direct = runApp(EHow::preloaded, "", "");
  ASSERT_TRUE(endedWell(direct)) << describe(direct.child);
  const std::string expected = normalised(direct.driverLog);
  // The program passes null callbacks, a null errcode_ret and empty event lists.
  for (const char* call : {R"(\nclCreateContext\(p\d+, 1, p\d+, 0, 0, p\d+\)\n)",
                           R"(\nclCreateKernel\(0xc1070001, p\d+, 0\)\n)",
                           R"(\nclEnqueueNDRangeKernel\(0xc1040001, 0xc1080001, 1, 0, p\d+, 0, 0, 0, 0\)\n)"})
    EXPECT_TRUE(std::regex_search(expected, std::regex(call))) << call << "\n" << expected;
  ASSERT_EQ(1u, cltest::count(expected, "load\n"));

  for (EMode mode : {EMode::passThrough, EMode::profile, EMode::record}) {
    SCOPED_TRACE(cltest::modeName(mode));
    const SAppRun wrapped = runApp(EHow::wrapped, cltest::config(mode, MOXFAKE_OPENCL), "");
    ASSERT_TRUE(endedWell(wrapped)) << describe(wrapped.child);
    EXPECT_EQ(direct.appLines, wrapped.appLines);
    // One driver call per application call, in order, with the same arguments; a call that came
    // back through the wrapper's names would show twice.
    if (mode == EMode::passThrough)
      EXPECT_EQ(expected, normalised(wrapped.driverLog));
    else
      EXPECT_EQ(normalised(withoutRecorderCalls(direct.driverLog, false)),
                normalised(withoutRecorderCalls(wrapped.driverLog, mode == EMode::record)));
  }
}

// An untraced call goes to the host library the configuration names, the one whose objects the
// program holds: the stand-in lacks clCreateCommandQueueWithProperties, so the program hears
// CL_INVALID_OPERATION instead of the system's loader being handed the stand-in's handles.
TEST(ClOnStandIn, AnUntracedCallGoesToTheConfiguredHostLibrary) {
  for (EMode mode : {EMode::passThrough, EMode::record}) {
    SCOPED_TRACE(cltest::modeName(mode));
    const SAppRun wrapped = runApp(EHow::wrapped, cltest::config(mode, MOXFAKE_OPENCL), "", MOX_APP_CL_PROPERTIES);
    ASSERT_TRUE(wrapped.child.exited) << describe(wrapped.child);
    EXPECT_EQ(1, wrapped.child.exitCode) << describe(wrapped.child);
    EXPECT_EQ(std::vector<std::string>{"cl_properties: FAILED clCreateCommandQueueWithProperties (-59)"},
              wrapped.appLines);
    // The context the program made came from the stand-in.
    EXPECT_NE(std::string::npos, wrapped.driverLog.find("\nclCreateContext(")) << wrapped.driverLog;
  }
}

}  // namespace
