// The call-information tables (name, category, reference page per call id) and the id-to-name
// lookup. The rows come from CallInformation.inc; each table is checked at compile time to be
// contiguous from its base id, so a table index is always (id - base).
#include <array>
#include <cstddef>

#include "TraceConfig.h"

namespace {

struct SCallInformation {
  const char* name;
  unsigned category;
  const char* reference;
};

enum class ECallTable {
  EGL,
  EGL_EXT,
  EGL_SPECIAL,
  GLES2,
  GLES11,
  GLES_EXT,
  GLES3,
  CL,
  CL_EXT,
  GLES31,
  GLES32,
};

struct SCallRow {
  ECallTable table;
  int id;
  const char* name;
  unsigned category;
  bool hasLink;
};

constexpr SCallRow kRows[] = {
#define MOX_CALL(table, id, name, category, hasLink) {ECallTable::table, id, name, category, hasLink != 0},
#include "CallInformation.inc"
#undef MOX_CALL
};

// Nothing reads the reference column; rows that have a public page point at their API's index.
constexpr const char* referenceBase(ECallTable table) {
  switch (table) {
    case ECallTable::EGL:
    case ECallTable::EGL_EXT:
    case ECallTable::EGL_SPECIAL:
      return "https://registry.khronos.org/EGL/sdk/docs/man/";
    case ECallTable::GLES11:
      return "https://registry.khronos.org/OpenGL-Refpages/es1.1/xhtml/";
    case ECallTable::CL:
    case ECallTable::CL_EXT:
      return "https://registry.khronos.org/OpenCL/sdk/1.2/docs/man/xhtml/";
    default:
      return "https://registry.khronos.org/OpenGL-Refpages/es3/";
  }
}

constexpr std::size_t rowCount(ECallTable table) {
  std::size_t n = 0;
  for (const SCallRow& r : kRows)
    if (r.table == table) ++n;
  return n;
}

// True when the table's rows run base, base + 1, ... without gaps and only row 0 may be unnamed.
constexpr bool isContiguous(ECallTable table, int base) {
  int expected = base;
  for (const SCallRow& r : kRows) {
    if (r.table != table) continue;
    if (r.id != expected) return false;
    if (r.name[0] == '\0' && r.id != base) return false;
    ++expected;
  }
  return expected != base;
}

template <ECallTable T, std::size_t N>
constexpr std::array<SCallInformation, N> buildTable() {
  std::array<SCallInformation, N> out{};
  std::size_t i = 0;
  for (const SCallRow& r : kRows) {
    if (r.table != T) continue;
    out[i++] = SCallInformation{r.name, r.category, r.hasLink ? referenceBase(T) : ""};
  }
  return out;
}

#define MOX_TABLE(var, table, base, rows)                                             \
  static_assert(rowCount(ECallTable::table) == (rows), #var " has the wrong row count"); \
  static_assert(isContiguous(ECallTable::table, (base)), #var " is not contiguous");    \
  constexpr int var##Base = (base);                                                     \
  constexpr auto var = buildTable<ECallTable::table, (rows)>();

MOX_TABLE(g_EGLCallInformation, EGL, 1000, 45)
MOX_TABLE(g_EGLExtCallInformation, EGL_EXT, 1100, 24)
MOX_TABLE(g_EGLSpecialCallInformation, EGL_SPECIAL, 1500, 4)
MOX_TABLE(g_GLES2CallInformation, GLES2, 2000, 143)
MOX_TABLE(g_GLES11CallInformation, GLES11, 3000, 146)
MOX_TABLE(g_GLESExtCallInformation, GLES_EXT, 4000, 341)
MOX_TABLE(g_GLES3CallInformation, GLES3, 5142, 105)
MOX_TABLE(g_CLCallInformation, CL, 6000, 90)
MOX_TABLE(g_CLExtCallInformation, CL_EXT, 6500, 16)
MOX_TABLE(g_GLES31CallInformation, GLES31, 7000, 69)
MOX_TABLE(g_GLES32CallInformation, GLES32, 7069, 45)
#undef MOX_TABLE

static_assert(sizeof(kRows) / sizeof(kRows[0]) == 1028, "every table row is listed once");

template <std::size_t N>
const char* lookup(const std::array<SCallInformation, N>& table, int base, int id) {
  if (id < base || id >= base + static_cast<int>(N)) return nullptr;
  return table[static_cast<std::size_t>(id - base)].name;
}

}  // namespace

const char* CTraceConfig::translateID(int id) {
  // OpenGL ES blocks first: they carry almost every call of a trace.
  const char* name = nullptr;
  if ((name = lookup(g_GLES11CallInformation, g_GLES11CallInformationBase, id)) ||
      (name = lookup(g_GLES2CallInformation, g_GLES2CallInformationBase, id)) ||
      (name = lookup(g_GLES3CallInformation, g_GLES3CallInformationBase, id)) ||
      (name = lookup(g_GLES31CallInformation, g_GLES31CallInformationBase, id)) ||
      (name = lookup(g_GLES32CallInformation, g_GLES32CallInformationBase, id)) ||
      (name = lookup(g_GLESExtCallInformation, g_GLESExtCallInformationBase, id)))
    return name;
  if ((name = lookup(g_EGLCallInformation, g_EGLCallInformationBase, id)) ||
      (name = lookup(g_EGLExtCallInformation, g_EGLExtCallInformationBase, id)) ||
      (name = lookup(g_EGLSpecialCallInformation, g_EGLSpecialCallInformationBase, id)))
    return name;
  if ((name = lookup(g_CLCallInformation, g_CLCallInformationBase, id)) ||
      (name = lookup(g_CLExtCallInformation, g_CLExtCallInformationBase, id)))
    return name;
  return nullptr;
}
