// Call ids and their names: the eleven tables, their sizes and the lookup's edges.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TraceConfig.h"

namespace {

// One MOX_CALL line of CallInformation.inc. The macro turns its first argument into text, which is
// what lets a row be matched with Table::tag.
struct Row {
  std::string table;
  int id;
  std::string name;
  unsigned category;
  bool hasLink;
};

// The include expands inside the initializer, so the rows keep the order of the .inc file. They
// are built once, on the first call, and returned by reference: the tests keep pointers into this
// vector.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
#define MOX_CALL(table, id, name, category, hasLink) {#table, id, name, category, hasLink != 0},
#include "CallInformation.inc"
#undef MOX_CALL
  };
  return all;
}

// The count includes row 0 even when that row has no name, so the last id is base + rows - 1: EGL
// ends at 1000 + 45 - 1 = 1044, and 1045 is outside.
struct Table {
  const char* tag;
  int base;
  int rows;
  bool emptyRow0;
};

// The tables as the trace viewer knows them: base id, row count, whether row 0 is unnamed.
const Table kTables[] = {
    {"EGL", 1000, 45, true},     {"EGL_EXT", 1100, 24, false}, {"EGL_SPECIAL", 1500, 4, false},
    {"GLES2", 2000, 143, true},  {"GLES11", 3000, 146, true},  {"GLES_EXT", 4000, 341, true},
    {"GLES3", 5142, 105, true},  {"CL", 6000, 90, true},       {"CL_EXT", 6500, 16, true},
    {"GLES31", 7000, 69, true},  {"GLES32", 7069, 45, true},
};

TEST(CallInformation, EveryTableHasItsRowsAndEveryRowItsName) {
  std::map<std::string, std::vector<const Row*>> byTable;
  for (const Row& r : rows()) byTable[r.table].push_back(&r);
  ASSERT_EQ(11u, byTable.size());
  int named = 0;
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.tag);
    const auto& list = byTable[t.tag];
    // Must stop the test on a mismatch, since the loop below indexes the list up to t.rows.
    ASSERT_EQ(size_t(t.rows), list.size());
    for (int i = 0; i < t.rows; ++i) {
      const Row& r = *list[size_t(i)];
      // The position in the list fixes the id, so a gap, a duplicate or two swapped rows fail here
      // even when the row count is right.
      EXPECT_EQ(t.base + i, r.id);
      const char* name = CTraceConfig::translateID(r.id);
      ASSERT_NE(nullptr, name) << r.id;
      EXPECT_EQ(r.name, name) << r.id;
      if (i == 0 && t.emptyRow0) {
        EXPECT_EQ("", r.name);
        EXPECT_FALSE(r.hasLink);
      } else {
        EXPECT_NE("", r.name) << r.id;
        ++named;
      }
    }
  }
  // The row counts add up to 1028; the nine unnamed first rows are not counted, which leaves 1019.
  EXPECT_EQ(1019, named);
}

TEST(CallInformation, RowsWithoutReferencePage) {
  std::vector<int> withoutLink;
  for (const Row& r : rows())
    if (!r.hasLink && !r.name.empty()) withoutLink.push_back(r.id);
  // Compared in order, so this also depends on the order of the rows in the .inc file.
  EXPECT_EQ((std::vector<int>{1100, 1101, 1115, 1117, 1118, 1120, 1500, 1501, 1502, 1503, 4030, 4031, 4032, 6512, 6513,
                              6514, 6515}),
            withoutLink);
}

// An unnamed first row answers with an empty string and an id outside the tables with null, so
// callers can tell the two apart. GLES31 and GLES32 touch: 7068 is the last row of one and 7069
// the unnamed first row of the other.
TEST(CallInformation, TranslateIdEdges) {
  struct Case {
    int id;
    const char* name;  // null: outside every block
  } cases[] = {
      {2001, "glActiveTexture"},
      {3001, "glActiveTexture"},
      {5143, "glReadBuffer"},
      {7070, "glBlendBarrier"},
      {1500, "(Client buffer creation)"},
      {1503, "(Display information)"},
      {1504, nullptr},
      {1045, nullptr},
      {1099, nullptr},
      {1100, "eglSetSwapRectangleANDROID"},
      {1124, nullptr},
      {2000, ""},
      {5142, ""},
      {7069, ""},
      {6000, ""},
      {1, nullptr},
      {2, nullptr},
      {0, nullptr},
      {-1, nullptr},
      {4340, "glFramebufferTextureMultisampleMultiviewOVR"},
      {4341, nullptr},
      {2142, "glViewport"},
      {2143, nullptr},
      {3145, "glPointSizePointerOES"},
      {5246, "glGetInternalformativ"},
      {6089, "clGetExtensionFunctionAddressForPlatform"},
      {6090, nullptr},
      {6515, "clCreateEventFromEGLSyncKHR"},
      {6516, nullptr},
      {7068, "glGetTexLevelParameterfv"},
      {7113, "glTexStorage3DMultisample"},
      {7114, nullptr},
      {65535, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = CTraceConfig::translateID(c.id);
    if (!c.name) {
      EXPECT_EQ(nullptr, name) << c.id;
    } else {
      // Stops before the string comparison when an id that should be known is not.
      ASSERT_NE(nullptr, name) << c.id;
      EXPECT_STREQ(c.name, name) << c.id;
    }
  }
}

}  // namespace
