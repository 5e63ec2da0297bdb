// The OpenCL list (trace/cl/cl.api) against the call ids and against the tiers, forms and known
// handles the OpenCL layer is built to (written out here, not taken from the list); the
// host table's stand-ins, its loading against the stand-in driver, and FunctionPtrExchange.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TraceConfig.h"
#include "trace/cl/ClHost.h"
#include "trace/cl/Entry.h"
#include "trace/cl/Recorders.h"
#include "test/fakes/opencl/FakeOpenCL.h"

namespace {

// The parameter count of a function pointer type, worked out at compile time. The primary template
// stays undefined, so a type that does not match the pointer form below fails to compile instead
// of yielding a number.
template <class F>
struct SArity;
template <class R, class... A>
struct SArity<R (*)(A...)> {
  // For example, the type of a function taking one queue gives 1, and a function without
  // parameters gives 0.
  static constexpr size_t value = sizeof...(A);
};

// One row of the list as the tests read it. Tier, form, id and name come from the list's own
// columns, while the two counts are taken from the declared C++ functions, so comparing them
// checks the list against the real signatures.
struct SRow {
  EClTier tier;
  std::string form;
  int id;
  std::string name;
  size_t params;          // of the entry function (the OpenCL function's own)
  size_t recorderParams;  // of Cl::_cl<Name>
};

// Expands the list once, on the first call, and keeps the result for the rest of the process, so
// references into it stay valid. Rows keep the order of the include, which the id and
// required-order tests rely on. Each row names a function in cl:: and one in Cl::, so a row
// without either does not compile.
const std::vector<SRow>& rows() {
  static const std::vector<SRow> s_rows = {
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, ...)                                    \
  {EClTier::TIER, #FORM, ID, #NAME, SArity<decltype(&cl::ENTRY)>::value, \
   SArity<decltype(&Cl::_##NAME)>::value},
#include "cl_entries.inc"
  };
  return s_rows;
}

// Copies the names into std::string so that they compare by text and not by pointer. Duplicates
// collapse in the set, which is why the tests check the size of the longer sets before using them.
std::set<std::string> namesOf(const std::vector<const char*>& list) { return {list.begin(), list.end()}; }

// ---- The list ----------------------------------------------------------------------------------

TEST(ClList, EveryRowHasItsCallIdAndNameInCallIdOrder) {
  // Stops the test on a wrong count, because the id formula below assumes 89 rows in the first
  // block and 15 in the second.
  ASSERT_EQ(104u, rows().size());
  // Index 0 expects 6001 and index 88 expects 6089; index 89 then starts the second block at 6501,
  // and the last index, 103, expects 6515.
  for (size_t i = 0; i < rows().size(); ++i) {
    const SRow& r = rows()[i];
    // 6001 to 6089, then the interop table from 6501.
    const int expected = i < 89 ? 6001 + int(i) : 6501 + int(i - 89);
    EXPECT_EQ(expected, r.id) << r.name;
    // The null check has to end the test before the comparison, since comparing a std::string with
    // a null pointer is undefined.
    const char* name = CTraceConfig::translateID(r.id);
    ASSERT_NE(nullptr, name) << r.id;
    EXPECT_EQ(r.name, name) << r.id;
  }
  // Every named OpenCL call id has its row.
  std::set<int> listed;
  // Collects the ids for the opposite direction: the loop above goes from rows to call names, the
  // expansion below from call names to rows.
  for (const SRow& r : rows()) listed.insert(r.id);
  int named = 0;
// Each entry of the call table becomes one if statement. The table name is compared as text at run
// time, so entries of other tables compile too but are skipped, and so are entries whose name is
// empty.
#define MOX_CALL(table, id, name, category, hasLink)                                         \
  if ((std::string(#table) == "CL" || std::string(#table) == "CL_EXT") && *(name)) {          \
    ++named;                                                                                 \
    EXPECT_EQ(1u, listed.count(id)) << name;                                                 \
  }
#include "CallInformation.inc"
#undef MOX_CALL
  // Guards against an expansion that matches nothing, for instance after a table is renamed; the
  // checks inside the macro would then not run at all and could not fail.
  EXPECT_EQ(104, named);
}

// The sets are written by hand, so changing a form or a creator in the list needs the same change
// here. A misspelled name does not pass unnoticed: the real function is then missing from the set
// and its row fails.
TEST(ClList, FormsAndKnownHandlesAreThoseOfTheEntryFunctions) {
  const std::set<std::string> direct = namesOf({
      "clRetainContext", "clReleaseContext", "clRetainCommandQueue", "clReleaseCommandQueue", "clRetainMemObject",
      "clReleaseMemObject", "clRetainSampler", "clReleaseSampler", "clRetainProgram", "clReleaseProgram",
      "clRetainKernel", "clReleaseKernel", "clRetainEvent", "clReleaseEvent", "clRetainDevice", "clReleaseDevice",
      "clFlush", "clFinish", "clEnqueueBarrier", "clUnloadCompiler", "clUnloadPlatformCompiler",
      "clGetExtensionFunctionAddress"});
  const std::set<std::string> creators = namesOf({
      "clCreateContext", "clCreateContextFromType", "clCreateCommandQueue", "clCreateBuffer", "clCreateSubBuffer",
      "clCreateImage2D", "clCreateImage3D", "clCreateSampler", "clCreateProgramWithSource",
      "clCreateProgramWithBinary", "clCreateKernel"});
  // A name entered twice would shrink the set, so the sizes confirm that the literals hold
  // distinct names.
  ASSERT_EQ(22u, direct.size());
  ASSERT_EQ(11u, creators.size());
  for (const SRow& r : rows()) {
    // Functions outside the set must be "record"; a third form would fail here.
    EXPECT_EQ(direct.count(r.name) ? "direct" : "record", r.form) << r.name;
    // Direct entries are the functions with at most one parameter.
    EXPECT_EQ(r.form == "direct", r.params <= 1) << r.name;
    // The creators' recorders take the known handle as one parameter more.
    EXPECT_EQ(r.params + (creators.count(r.name) ? 1 : 0), r.recorderParams) << r.name;
  }
}

// Required names are compared as a sequence, so moving a required row in the list fails the test.
// The other two tiers are compared as sets, where the order does not matter. The three tiers add
// up to the whole list: 58 + 40 + 6 = 104.
TEST(ClList, TiersAreThoseOfTheHostTable) {
  // The required functions in the order their missing names are reported.
  const std::vector<std::string> required = {
      "clGetPlatformIDs", "clGetPlatformInfo", "clGetDeviceIDs", "clGetDeviceInfo", "clCreateContext",
      "clCreateContextFromType", "clRetainContext", "clReleaseContext", "clGetContextInfo", "clCreateCommandQueue",
      "clRetainCommandQueue", "clReleaseCommandQueue", "clGetCommandQueueInfo", "clCreateBuffer",
      "clRetainMemObject", "clReleaseMemObject", "clGetSupportedImageFormats", "clGetMemObjectInfo",
      "clGetImageInfo", "clCreateSampler", "clRetainSampler", "clReleaseSampler", "clGetSamplerInfo",
      "clCreateProgramWithSource", "clCreateProgramWithBinary", "clRetainProgram", "clReleaseProgram",
      "clBuildProgram", "clGetProgramInfo", "clGetProgramBuildInfo", "clCreateKernel", "clCreateKernelsInProgram",
      "clRetainKernel", "clReleaseKernel", "clSetKernelArg", "clGetKernelInfo", "clGetKernelWorkGroupInfo",
      "clWaitForEvents", "clGetEventInfo", "clRetainEvent", "clReleaseEvent", "clGetEventProfilingInfo", "clFlush",
      "clFinish", "clEnqueueReadBuffer", "clEnqueueWriteBuffer", "clEnqueueCopyBuffer", "clEnqueueReadImage",
      "clEnqueueWriteImage", "clEnqueueCopyImage", "clEnqueueCopyImageToBuffer", "clEnqueueCopyBufferToImage",
      "clEnqueueMapBuffer", "clEnqueueMapImage", "clEnqueueUnmapMemObject", "clEnqueueNDRangeKernel",
      "clEnqueueTask", "clEnqueueNativeKernel"};
  const std::set<std::string> optional = namesOf({
      "clCreateSubBuffer", "clSetMemObjectDestructorCallback", "clCreateUserEvent", "clSetUserEventStatus",
      "clSetEventCallback", "clEnqueueReadBufferRect", "clEnqueueWriteBufferRect", "clEnqueueCopyBufferRect",
      "clSetCommandQueueProperty", "clCreateSubDevices", "clRetainDevice", "clReleaseDevice", "clCreateImage",
      "clCreateProgramWithBuiltInKernels", "clCompileProgram", "clLinkProgram", "clUnloadPlatformCompiler",
      "clGetKernelArgInfo", "clEnqueueFillBuffer", "clEnqueueFillImage", "clEnqueueMigrateMemObjects",
      "clEnqueueMarkerWithWaitList", "clEnqueueBarrierWithWaitList", "clGetExtensionFunctionAddressForPlatform",
      "clCreateImage2D", "clCreateImage3D", "clEnqueueMarker", "clEnqueueWaitForEvents", "clEnqueueBarrier",
      "clUnloadCompiler", "clGetExtensionFunctionAddress", "clCreateFromGLBuffer", "clCreateFromGLTexture2D",
      "clCreateFromGLTexture3D", "clCreateFromGLRenderbuffer", "clGetGLObjectInfo", "clGetGLTextureInfo",
      "clEnqueueAcquireGLObjects", "clEnqueueReleaseGLObjects", "clCreateFromGLTexture"});
  const std::set<std::string> interop = namesOf({"clGetGLContextInfoKHR", "clCreateEventFromGLsyncKHR",
                                                 "clCreateFromEGLImageKHR", "clEnqueueAcquireEGLObjectsKHR",
                                                 "clEnqueueReleaseEGLObjectsKHR", "clCreateEventFromEGLSyncKHR"});
  ASSERT_EQ(58u, required.size());
  ASSERT_EQ(40u, optional.size());
  // A vector and not a set, to keep the order of the rows.
  std::vector<std::string> listedRequired;
  std::set<std::string> listedOptional, listedInterop;
  for (const SRow& r : rows()) {
    if (r.tier == EClTier::required) listedRequired.push_back(r.name);
    if (r.tier == EClTier::optional) listedOptional.insert(r.name);
    if (r.tier == EClTier::interop) listedInterop.insert(r.name);
  }
  EXPECT_EQ(required, listedRequired);
  EXPECT_EQ(optional, listedOptional);
  EXPECT_EQ(interop, listedInterop);
}

// ---- The table ---------------------------------------------------------------------------------

// Which entries of a table hold their stand-ins, as "name,name,...".
std::string stubbed(const SClHost& t) {
  std::string s;
  // Puts the comma before every name but the first, so the result has no trailing comma and can be
  // compared with a literal.
  auto add = [&s](bool stub, const char* name) {
    if (stub) s += std::string(s.empty() ? "" : ",") + name;
  };
// The tier column is pasted onto the macro prefix to choose the check. Required and optional
// entries are plain pointers and share one check; interop entries have to be read through load().
// A new tier needs its own macro here or the expansion does not compile.
#define MOX_CL_IS_STUB_required(NAME) add(t.NAME == &SClHost::Stub::NAME, #NAME);
#define MOX_CL_IS_STUB_optional MOX_CL_IS_STUB_required
#define MOX_CL_IS_STUB_interop(NAME) add(t.NAME.load() == &SClHost::Stub::NAME, #NAME);
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) MOX_CL_IS_STUB_##TIER(NAME)
#include "cl_entries.inc"
  // Names appear in list order, so expected strings must be written in that order as well.
  return s;
}

// The interop names in list order and without a leading comma, ready to be appended to other names
// in the format stubbed() returns.
const char kInterop[] =
    "clGetGLContextInfoKHR,clCreateEventFromGLsyncKHR,clCreateFromEGLImageKHR,clEnqueueAcquireEGLObjectsKHR,"
    "clEnqueueReleaseEGLObjectsKHR,clCreateEventFromEGLSyncKHR";

TEST(ClHostStubs, AnswerTheCallsTheyCannotMake) {
  // No table of the process exists here, so the interop stand-ins find no host library either.
  const cl_int kUntouched = 12345;
  struct Case {
    const char* what;
    std::function<intptr_t(cl_int*)> call;
    intptr_t result;
    cl_int errcode;  // what a non-null errcode_ret holds afterwards
  };
  cl_mem mem = reinterpret_cast<cl_mem>(0x10);
  cl_command_queue queue = reinterpret_cast<cl_command_queue>(0x20);
  cl_context context = reinterpret_cast<cl_context>(0x30);
  const cl_buffer_region region = {0, 4};
  const std::vector<Case> cases = {
      {"cl_int call", [&](cl_int*) { return intptr_t(SClHost::Stub::clFinish(queue)); }, CL_INVALID_OPERATION,
       kUntouched},
      {"cl_int call with arguments",
       [&](cl_int*) { return intptr_t(SClHost::Stub::clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr)); },
       CL_INVALID_OPERATION, kUntouched},
      {"creator",
       [&](cl_int* e) {
         return reinterpret_cast<intptr_t>(
             SClHost::Stub::clCreateSubBuffer(mem, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, e));
       },
       0, CL_INVALID_OPERATION},
      {"map",
       [&](cl_int* e) {
         return reinterpret_cast<intptr_t>(
             SClHost::Stub::clEnqueueMapBuffer(queue, mem, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, e));
       },
       0, CL_INVALID_OPERATION},
      {"look-up",
       [&](cl_int*) { return reinterpret_cast<intptr_t>(SClHost::Stub::clGetExtensionFunctionAddress("clFinish")); },
       0, kUntouched},
      {"look-up for a platform",
       [&](cl_int*) {
         return reinterpret_cast<intptr_t>(
             SClHost::Stub::clGetExtensionFunctionAddressForPlatform(nullptr, "clFinish"));
       },
       0, kUntouched},
      {"interop cl_int call",
       [&](cl_int*) {
         return intptr_t(SClHost::Stub::clEnqueueAcquireEGLObjectsKHR(queue, 1, &mem, 0, nullptr, nullptr));
       },
       CL_INVALID_OPERATION, kUntouched},
      {"interop creator",
       [&](cl_int* e) {
         return reinterpret_cast<intptr_t>(SClHost::Stub::clCreateEventFromEGLSyncKHR(context, nullptr, nullptr, e));
       },
       0, CL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    // Set afresh for each case to a value that is neither success nor the expected error, so an
    // untouched variable can be told from one that was written.
    cl_int err = kUntouched;
    EXPECT_EQ(c.result, c.call(&err)) << c.what;
    EXPECT_EQ(c.errcode, err) << c.what;
    // Repeats the call without an errcode_ret: creators must still return null and must not write
    // through the null pointer.
    EXPECT_EQ(c.result, c.call(nullptr)) << c.what << " (null errcode_ret)";
  }
}

TEST(ClHostLoading, ADriverWithoutAnOptionalFunctionLoadsAndKeepsThatStandIn) {
  // Cleared so that the result does not depend on the environment the test was started in.
  unsetenv(MOXFAKE_CL_SCENARIO);
  // The capture has to start before the table is constructed, because the loading messages are
  // printed by the constructor.
  testing::internal::CaptureStdout();
  {
    SClHost t{CMOXTString(MOXFAKE_OPENCL_NO_SUBBUFFER)};
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(t.LoadFailed());
    EXPECT_EQ(std::string::npos, out.find("Error getting function")) << out;
    // The interop entries wait for their look-up.
    EXPECT_EQ(std::string("clCreateSubBuffer,") + kInterop, stubbed(t));
    // The driver's own functions answer.
    cl_uint n = 0;
    // Asks only for the count, with no list to fill. As n starts at 0, the 1 has to come from the
    // driver.
    EXPECT_EQ(CL_SUCCESS, t.clGetPlatformIDs(0, nullptr, &n));
    EXPECT_EQ(1u, n);
  }
}

TEST(ClHostLoading, ADriverWithoutARequiredFunctionFailsTheLoad) {
  unsetenv(MOXFAKE_CL_SCENARIO);
  testing::internal::CaptureStdout();
  SClHost t{CMOXTString(MOXFAKE_OPENCL_NO_FINISH)};
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(t.LoadFailed());
  const std::string line = "Error getting function clFinish\n";
  ASSERT_NE(std::string::npos, out.find(line)) << out;
  // The first message found must be this line, and the next check wants the last one to be this
  // line too. Together they prove there is exactly one: an earlier message would lower find, a
  // later one would raise rfind.
  EXPECT_EQ(out.find("Error getting function"), out.find(line)) << "only clFinish is missing: " << out;
  EXPECT_EQ(out.rfind("Error getting function"), out.find(line)) << out;
  // Nothing of a failed load is called: every entry is its stand-in.
  std::string all;
// Builds the names of the whole list in the format and order of stubbed(), so that the comparison
// covers every entry, including functions the driver does have.
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ...) all += std::string(all.empty() ? "" : ",") + #NAME;
#include "cl_entries.inc"
  EXPECT_EQ(all, stubbed(t));
}

// The demangled name of the function at `address`, as the dynamic symbol table has it.
std::string symbolAt(const void* address) {
  Dl_info info{};
  // dladdr can succeed and still leave the name null when no exported symbol matches the address,
  // so both are checked.
  if (!dladdr(address, &info) || !info.dli_sname) return "(no symbol)";
  int status = 0;
  // The demangler allocates its result with malloc, so it is copied into a string and then
  // released with free. On failure it returns null, the raw symbol name is used instead, and
  // free(nullptr) does nothing.
  char* text = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && text ? text : info.dli_sname;
  free(text);
  return name;
}

// A snapshot of the six interop entries as plain addresses, which makes functions of different
// types comparable in one vector. The order matches the name arrays of the exchange test, so index
// i means the same function in both.
std::vector<const void*> interopEntries(const SClHost& t) {
  return {reinterpret_cast<const void*>(t.clGetGLContextInfoKHR.load()),
          reinterpret_cast<const void*>(t.clCreateEventFromGLsyncKHR.load()),
          reinterpret_cast<const void*>(t.clCreateFromEGLImageKHR.load()),
          reinterpret_cast<const void*>(t.clEnqueueAcquireEGLObjectsKHR.load()),
          reinterpret_cast<const void*>(t.clEnqueueReleaseEGLObjectsKHR.load()),
          reinterpret_cast<const void*>(t.clCreateEventFromEGLSyncKHR.load())};
}

TEST(ClHostExchange, TheSixInteropNamesStoreTheDriverAddressAndGiveTheEntryFunction) {
  SClHost t(kHostStubsOnly);
  const char* names[] = {"clGetGLContextInfoKHR",         "clCreateEventFromGLsyncKHR",
                         "clCreateFromEGLImageKHR",       "clEnqueueAcquireEGLObjectsKHR",
                         "clEnqueueReleaseEGLObjectsKHR", "clCreateEventFromEGLSyncKHR"};
  // The demangled text includes the parameter list, so the opening parenthesis marks the end of
  // the name and keeps a longer name with the same beginning from matching.
  const char* entries[] = {"cl::getGLContextInfoKHR(",         "cl::createEventFromGLsyncKHR(",
                           "cl::createFromEGLImageKHR(",       "cl::enqueueAcquireEGLObjectsKHR(",
                           "cl::enqueueReleaseEGLObjectsKHR(", "cl::createEventFromEGLSyncKHR("};
  // Starts as the untouched table and takes over one stored address per round. After the second
  // round it holds 0x7000, 0x7010 and four initial values, so each comparison also shows that
  // earlier addresses survive.
  std::vector<const void*> expected = interopEntries(t);
  for (size_t i = 0; i < 6; ++i) {
    // Addresses only stored, never called.
    void* driver = reinterpret_cast<void*>(0x7000 + 0x10 * i);
    // The caller is given the cl:: entry function, not the driver address it passed in; that
    // address only goes into the table.
    const void* given = t.FunctionPtrExchange(names[i], driver);
    ASSERT_NE(nullptr, given) << names[i];
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // symbol begins with the expected name.
    EXPECT_EQ(0u, symbolAt(given).rfind(entries[i], 0)) << names[i] << " gave " << symbolAt(given);
    expected[i] = driver;
    EXPECT_EQ(expected, interopEntries(t)) << names[i] << " stores only its own entry";
  }
  // A later look-up replaces the address; a null one puts the stand-in back.
  void* again = reinterpret_cast<void*>(0x9000);
  // The returned function is the same as in the first look-up; only the stored address changes.
  EXPECT_EQ(reinterpret_cast<void*>(&cl::createEventFromEGLSyncKHR), t.FunctionPtrExchange(names[5], again));
  EXPECT_EQ(again, reinterpret_cast<void*>(t.clCreateEventFromEGLSyncKHR.load()));
  t.FunctionPtrExchange(names[5], nullptr);
  EXPECT_EQ(&SClHost::Stub::clCreateEventFromEGLSyncKHR, t.clCreateEventFromEGLSyncKHR.load());
}

// Near misses show that the name must match exactly: wrong case, a missing or extra ending, a
// leading space, empty and null. clCreateImage2D is in the list, but it is not an interop
// function.
TEST(ClHostExchange, OtherNamesGiveNullAndChangeNothing) {
  SClHost t(kHostStubsOnly);
  const std::vector<const void*> before = interopEntries(t);
  const std::string stubsBefore = stubbed(t);
  const char* others[] = {"clCreateImage2D",           "clcreateeventfromeglsynckhr", "clCreateEventFromEGLSync",
                          "clCreateEventFromEGLSyncKHRx", " clCreateEventFromEGLSyncKHR", "", nullptr};
  for (const char* name : others) {
    EXPECT_EQ(nullptr, t.FunctionPtrExchange(name, reinterpret_cast<void*>(0x7000))) << (name ? name : "(null)");
    EXPECT_EQ(before, interopEntries(t)) << (name ? name : "(null)");
    EXPECT_EQ(stubsBefore, stubbed(t)) << (name ? name : "(null)");
  }
}

}  // namespace
