// Prints a short summary of a trace file, read with the trace reader beside it: its size, the
// header's recorder version and frame window, the number of frames (swap records), and the
// number of records per call name. A trace whose writer died inside a record is summarised up to
// its last whole record, and a line says where it was cut.
//   mox_trace_summary FILE      exit code 0 when the file is a trace (whole, or cut inside its
//                               last record), 1 otherwise
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TraceReader.h"
#include "trace/core/TraceFormat.h"

namespace {

// Call names by id, from the library's call-information rows.
const std::map<int, std::string>& callNames() {
  static const std::map<int, std::string> s_names = [] {
    std::map<int, std::string> names{{TraceFormat::kThreadSwitchId, "(thread switch)"},
                                     {TraceFormat::kSnapshotBracketId, "(snapshot bracket)"}};
#define MOX_CALL(table, id, name, category, hasLink) \
  if (*(name)) names[id] = name;
#include "CallInformation.inc"
#undef MOX_CALL
    return names;
  }();
  return s_names;
}

std::string callName(int id) {
  auto it = callNames().find(id);
  return it != callNames().end() ? it->second : "(call id " + std::to_string(id) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TRACE-FILE\n", argv[0]);
    return 2;
  }
  moxtest::TraceReader reader;
  if (!reader.load(argv[1], moxtest::TraceReader::ECut::kAccept)) {
    printf("%s: not a readable trace: %s\n", argv[1], reader.error().c_str());
    return 1;
  }
  const moxtest::TraceHeader& h = reader.header();
  std::map<std::string, size_t> counts;
  size_t frames = 0;
  for (const moxtest::TraceRecord& r : reader.records()) {
    const std::string name = callName(r.id);
    ++counts[name];
    if (name == "eglSwapBuffers" || name == "eglSwapBuffersWithDamageEXT") ++frames;
  }
  std::vector<std::pair<std::string, size_t>> rows(counts.begin(), counts.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  printf("Trace file:   %s, %zu bytes, %s\n", argv[1], reader.bytes().size(),
         reader.hasFooter()  ? "header to footer"
         : reader.isCut()    ? "cut short: the records before the cut"
                             : "header and records, no footer");
  if (reader.isCut()) {
    const moxtest::TraceCut& cut = reader.cut();
    std::string name = cut.id >= 0 ? callName(cut.id) : "";
    if (!name.empty() && name[0] != '(') name = "(" + name + ")";  // the library's records have theirs
    printf("Cut:          %s%s%s\n", cut.text.c_str(), name.empty() ? "" : " ", name.c_str());
  }
  printf("Recorder:     %s (frame window %u to %u)\n", h.version.c_str(), h.startFrame, h.endFrame);
  printf("Frames:       %zu (swap records)\n", frames);
  printf("Records:      %zu, %zu different calls\n", reader.records().size(), rows.size());
  for (const auto& row : rows) printf("  %6zu  %s\n", row.second, row.first.c_str());
  return 0;
}
