// Answers of the performance-monitor, driver-control and extended-get stand-ins
// (FakeExtVendorQueries.h says what they are). A call that fails writes nothing: the failure
// test of the stand-in comes first, and the answers below raise their error before writing.
#define GL_GLEXT_PROTOTYPES 1
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "FakeExtInternal.h"
#include "trace/ext/ExtHeaders.h"

// Answers performance-monitor, driver-control and extended-get queries with fixed or computed
// values, so a caller can work out the expected result from its arguments. Three process-wide
// atomics, set through the exported moxfake_vendor_ functions at the end, change how many objects
// are listed, whether size-only queries raise an error, and whether texts lose their NUL. The
// string queries check their names, then share writeText for truncation and length.
// MOX_FAKE_BEHAVIOUR ties each answer to its GL entry point.
#define FAKE_VENDOR_API extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_objects{3};
// A GL error code to raise on size-only queries; 0 raises none.
std::atomic<unsigned> g_lengthQueryError{0};
std::atomic<bool> g_unterminated{false};
// Starts at 1 because GL reserves name 0; atomic, so concurrent callers get distinct names.
std::atomic<GLuint> g_nextMonitor{1};

constexpr GLuint kFirstGroup = 0x100;
constexpr GLint kGroups = 10;
constexpr GLint kCountersPerGroup = 5;
constexpr GLint kMaxActive = 2;
// The count 2 is written out in driverControls, and driverControlString tests both elements by
// index, so a new control means changing both.
const GLuint kControls[] = {7, 9};

bool knownGroup(GLuint group) { return group >= kFirstGroup && group < kFirstGroup + kGroups; }
// Counter names embed their group: group 0x100 owns 0x1000 to 0x1004 and group 0x101 owns 0x1010
// to 0x1014. The ranges stay apart as long as kCountersPerGroup is at most 16, and a counter
// paired with the wrong group is rejected.
bool knownCounter(GLuint group, GLuint counter) {
  return knownGroup(group) && counter >= group * 16 && counter < group * 16 + kCountersPerGroup;
}

// A returned text: cut to bufSize with its NUL, or (a faulty driver) the whole buffer without
// one and the full length.
void writeText(const std::string& text, GLsizei bufSize, GLsizei* length, GLchar* buffer) {
  const GLsizei full = static_cast<GLsizei>(text.size());
  // Without a buffer this is a length query: the full length is reported, whatever bufSize is.
  if (!buffer) {
    if (length) *length = full;
    return;
  }
  if (bufSize <= 0) {
    if (length) *length = 0;
    return;
  }
  if (g_unterminated) {
    const GLsizei n = std::min(full, bufSize);
    memcpy(buffer, text.data(), static_cast<size_t>(n));
    // The rest is filled with 'x' so that no leftover zero byte can pass for a terminator.
    // "group-256" in 12 bytes becomes "group-256xxx", with length 9.
    if (n < bufSize) memset(buffer + n, 'x', static_cast<size_t>(bufSize - n));
    if (length) *length = full;
    return;
  }
  // One byte is kept for the NUL: "group-256" with bufSize 5 gives "grou" and length 4.
  const GLsizei n = std::min(full, bufSize - 1);
  memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  if (length) *length = n;
}

// ---- Performance monitors ----

void GL_APIENTRY getGroups(GLint* numGroups, GLsizei groupsSize, GLuint* groups) {
  // Only the call that asks for the count alone raises the scripted error. Execution goes on
  // afterwards, so numGroups is still filled in.
  if (groupsSize == 0 && !groups && g_lengthQueryError) fakeext::raise(g_lengthQueryError);
  if (numGroups) *numGroups = kGroups;
  for (GLint i = 0; groups && i < std::min<GLint>(groupsSize, kGroups); ++i) groups[i] = kFirstGroup + i;
}

void GL_APIENTRY getCounters(GLuint group, GLint* numCounters, GLint* maxActiveCounters, GLsizei counterSize,
                             GLuint* counters) {
  if (!knownGroup(group)) return fakeext::raise(GL_INVALID_VALUE);
  // A call that also asks for maxActiveCounters does not count as a size-only query and raises
  // nothing.
  if (counterSize == 0 && !counters && !maxActiveCounters && g_lengthQueryError) fakeext::raise(g_lengthQueryError);
  if (numCounters) *numCounters = kCountersPerGroup;
  if (maxActiveCounters) *maxActiveCounters = kMaxActive;
  for (GLint i = 0; counters && i < std::min<GLint>(counterSize, kCountersPerGroup); ++i)
    counters[i] = group * 16 + static_cast<GLuint>(i);
}

void GL_APIENTRY groupString(GLuint group, GLsizei bufSize, GLsizei* length, GLchar* text) {
  if (!knownGroup(group)) return fakeext::raise(GL_INVALID_VALUE);
  writeText("group-" + std::to_string(group), bufSize, length, text);
}

void GL_APIENTRY counterString(GLuint group, GLuint counter, GLsizei bufSize, GLsizei* length, GLchar* text) {
  if (!knownCounter(group, counter)) return fakeext::raise(GL_INVALID_VALUE);
  writeText("counter-" + std::to_string(group) + "-" + std::to_string(counter), bufSize, length, text);
}

// The type of data depends on pname: one GLenum for the counter type, two GLuints for the range.
// The range is given as GLuints to agree with the GL_UNSIGNED_INT reported as the type.
void GL_APIENTRY counterInfo(GLuint group, GLuint counter, GLenum pname, void* data) {
  if (!knownCounter(group, counter)) return fakeext::raise(GL_INVALID_VALUE);
  if (pname == GL_COUNTER_TYPE_AMD) {
    const GLenum type = GL_UNSIGNED_INT;
    if (data) memcpy(data, &type, sizeof type);
  } else if (pname == GL_COUNTER_RANGE_AMD) {
    const GLuint range[2] = {0, 1000};
    if (data) memcpy(data, range, sizeof range);
  } else {
    fakeext::raise(GL_INVALID_ENUM);
  }
}

void GL_APIENTRY genMonitors(GLsizei n, GLuint* monitors) {
  if (n < 0) return fakeext::raise(GL_INVALID_VALUE);
  for (GLsizei i = 0; monitors && i < n; ++i) monitors[i] = g_nextMonitor++;
}

void GL_APIENTRY counterData(GLuint, GLenum pname, GLsizei dataSize, GLuint* data, GLint* bytesWritten) {
  // The 8 in size is the byte count of result, so the two must change together.
  const GLuint available[] = {1}, size[] = {8}, result[] = {kFirstGroup, 42};
  const GLuint* answer = nullptr;
  GLsizei bytes = 0;
  if (pname == GL_PERFMON_RESULT_AVAILABLE_AMD) {
    answer = available, bytes = sizeof available;
  } else if (pname == GL_PERFMON_RESULT_SIZE_AMD) {
    answer = size, bytes = sizeof size;
  } else if (pname == GL_PERFMON_RESULT_AMD) {
    answer = result, bytes = sizeof result;
  } else {
    return fakeext::raise(GL_INVALID_ENUM);
  }
  // Only whole 4-byte words are written: a dataSize of 7 yields 4 bytes, the first word of the
  // result. A negative dataSize or null data yields 0, which is also what bytesWritten reports.
  bytes = data ? std::min(bytes, std::max<GLsizei>(dataSize, 0) / 4 * 4) : 0;
  if (bytes) memcpy(data, answer, static_cast<size_t>(bytes));
  if (bytesWritten) *bytesWritten = bytes;
}

// ---- Driver controls ----

void GL_APIENTRY driverControls(GLint* num, GLsizei size, GLuint* controls) {
  if (num) *num = 2;
  for (GLsizei i = 0; controls && i < std::min<GLsizei>(size, 2); ++i) controls[i] = kControls[i];
}

void GL_APIENTRY driverControlString(GLuint control, GLsizei bufSize, GLsizei* length, GLchar* text) {
  if (control != kControls[0] && control != kControls[1]) return fakeext::raise(GL_INVALID_VALUE);
  writeText("control-" + std::to_string(control), bufSize, length, text);
}

// ---- Extended get ----

template <GLuint First>
void GL_APIENTRY objects(GLuint* names, GLint maxNames, GLint* numNames) {
  // Read once, so the names written and the count reported agree even if another thread changes
  // the setting. The count is not limited by maxNames: with 3 objects and maxNames 2, two names
  // are written and numNames is 3.
  const GLint count = g_objects;
  for (GLint i = 0; names && i < std::min(count, maxNames); ++i) names[i] = First + static_cast<GLuint>(i);
  if (numNames) *numNames = count;
}

void GL_APIENTRY texLevelParameter(GLuint, GLenum, GLint, GLenum, GLint* params) {
  if (params) *params = 64;
}

void GL_APIENTRY texSubImage(GLenum, GLint, GLint, GLint, GLint, GLsizei width, GLsizei height, GLsizei depth,
                             GLenum format, GLenum type, void* texels) {
  if ((format != GL_RGB && format != GL_RGBA) || type != GL_UNSIGNED_BYTE) return fakeext::raise(GL_INVALID_ENUM);
  if (width < 0 || height < 0 || depth < 0) return fakeext::raise(GL_INVALID_VALUE);
  // Looked up once, on the first call that passes the checks. If the lookup fails, alignment keeps
  // 4, GL's initial pack alignment.
  static const auto getIntegerv =
      reinterpret_cast<decltype(&::glGetIntegerv)>(dlsym(moxfake_ext_mesa(2), "glGetIntegerv"));
  GLint alignment = 4;
  if (getIntegerv) getIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Guards the division below against zero.
  if (alignment <= 0) alignment = 1;
  const size_t row = static_cast<size_t>(width) * (format == GL_RGB ? 3 : 4);
  // Rounds the row up to the pack alignment: 3 RGB texels take 9 bytes, so with alignment 4 the
  // stride is 12.
  const size_t stride = (row + static_cast<size_t>(alignment) - 1) / static_cast<size_t>(alignment) *
                        static_cast<size_t>(alignment);
  // A region over 1 MiB is answered without texels, so that a test can ask for more than memory.
  const size_t rows = static_cast<size_t>(height) * static_cast<size_t>(depth);
  auto* out = rows * stride <= (1u << 20) ? static_cast<uint8_t*>(texels) : nullptr;
  // Rows are numbered on through the depth slices, and each byte tells its place: row 1, byte 3 is
  // 0x10 * 2 + 3 = 0x23, wrapping at 256. Padding between row and stride is left untouched, so
  // writes into it can be detected.
  for (size_t r = 0; out && r < rows; ++r)
    for (size_t b = 0; b < row; ++b) out[r * stride + b] = static_cast<uint8_t>(0x10 * (r + 1) + b);
}

// Nothing here allocates memory at this address; it is a value to compare, not to read through.
void GL_APIENTRY bufferPointer(GLenum, void** params) {
  if (params) *params = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7f00c0ffee00ull));
}

// Odd names are binaries: of the default programs 0x6000 to 0x6002, only 0x6001 is one.
GLboolean GL_APIENTRY isProgramBinary(GLuint program) { return (program & 1) ? GL_TRUE : GL_FALSE; }

// The length leaves out the NUL, so the buffer needs one byte more: program 7 gives 26 characters
// and takes 27 bytes.
void GL_APIENTRY programBinarySource(GLuint program, GLenum, GLchar* source, GLint* length) {
  const std::string text = "binary source of program " + std::to_string(program);
  // No buffer size is passed: the application asked for the length first.
  if (source) memcpy(source, text.c_str(), text.size() + (g_unterminated ? 0 : 1));
  if (length) *length = static_cast<GLint>(text.size());
}

}  // namespace

// Exported with C linkage so that a test can find it by its plain name. Like the two below, the
// setting holds for the whole process until it is set again.
FAKE_VENDOR_API void moxfake_vendor_objects(int count) { g_objects = count; }
FAKE_VENDOR_API void moxfake_vendor_length_query_error(unsigned error) { g_lengthQueryError = error; }
FAKE_VENDOR_API void moxfake_vendor_unterminated(bool on) { g_unterminated = on; }

MOX_FAKE_BEHAVIOUR(glGetPerfMonitorGroupsAMD, getGroups);
MOX_FAKE_BEHAVIOUR(glGetPerfMonitorCountersAMD, getCounters);
MOX_FAKE_BEHAVIOUR(glGetPerfMonitorGroupStringAMD, groupString);
MOX_FAKE_BEHAVIOUR(glGetPerfMonitorCounterStringAMD, counterString);
MOX_FAKE_BEHAVIOUR(glGetPerfMonitorCounterInfoAMD, counterInfo);
MOX_FAKE_BEHAVIOUR(glGenPerfMonitorsAMD, genMonitors);
MOX_FAKE_BEHAVIOUR(glGetPerfMonitorCounterDataAMD, counterData);
MOX_FAKE_BEHAVIOUR(glGetDriverControlsQCOM, driverControls);
MOX_FAKE_BEHAVIOUR(glGetDriverControlStringQCOM, driverControlString);
// Each kind of object has its own range of names, so a list taken from the wrong call is
// recognisable. The ranges are 0x1000 apart, and a larger object count would run into the next
// one.
MOX_FAKE_BEHAVIOUR(glExtGetTexturesQCOM, objects<0x1000>);
MOX_FAKE_BEHAVIOUR(glExtGetBuffersQCOM, objects<0x2000>);
MOX_FAKE_BEHAVIOUR(glExtGetRenderbuffersQCOM, objects<0x3000>);
MOX_FAKE_BEHAVIOUR(glExtGetFramebuffersQCOM, objects<0x4000>);
MOX_FAKE_BEHAVIOUR(glExtGetShadersQCOM, objects<0x5000>);
MOX_FAKE_BEHAVIOUR(glExtGetProgramsQCOM, objects<0x6000>);
MOX_FAKE_BEHAVIOUR(glExtGetTexLevelParameterivQCOM, texLevelParameter);
MOX_FAKE_BEHAVIOUR(glExtGetTexSubImageQCOM, texSubImage);
MOX_FAKE_BEHAVIOUR(glExtGetBufferPointervQCOM, bufferPointer);
MOX_FAKE_BEHAVIOUR(glExtIsProgramBinaryQCOM, isProgramBinary);
MOX_FAKE_BEHAVIOUR(glExtGetProgramBinarySourceQCOM, programBinarySource);
