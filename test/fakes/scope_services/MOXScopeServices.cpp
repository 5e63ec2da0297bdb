// Stands in for the GPU maker's scope-services library; the scenario format and the log lines
// are described in MOXScopeServices.h.
#include "MOXScopeServices.h"

#include <json/json.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::mutex g_mutex;

struct SScenario {
  Json::Value root;
  std::string log;  // empty: no log
};

// Reads the scenario named by MOXSS_SCENARIO; false without one.
bool LoadScenario(SScenario& out) {
  const char* path = std::getenv("MOXSS_SCENARIO");
  if (!path || !*path) return false;
  std::ifstream in(path);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!in || !Json::parseFromStream(builder, in, &out.root, &errors) || !out.root.isObject()) {
    std::fprintf(stderr, "scope-services stand-in: cannot read scenario %s: %s\n", path,
                 errors.c_str());
    return false;
  }
  const Json::Value& log = out.root["log"];
  out.log = log.isString() ? log.asString() : std::string(path) + ".log";
  return true;
}

void Log(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

uint32_t U32(const Json::Value& v, uint32_t otherwise = 0) {
  if (v.isString()) return uint32_t(std::strtoull(v.asCString(), nullptr, 0));
  if (v.isUInt64()) return uint32_t(v.asUInt64());
  if (v.isInt64()) return uint32_t(v.asInt64());
  return otherwise;
}

std::vector<uint32_t> Words(const Json::Value& v) {
  std::vector<uint32_t> words;
  if (v.isArray()) {
    for (const Json::Value& w : v) words.push_back(U32(w));
  }
  return words;
}

struct SConnection {
  SScenario scenario;
  std::map<std::string, std::string> texts;              // answered texts, by field
  std::map<std::string, std::vector<uint32_t>> arrays;   // answered arrays, by field
  std::vector<uint32_t> tagList;                         // the latest tag list answered
  uint32_t tagListsAsked = 0;
  moxss_info_record info{};
  std::map<std::string, size_t> reads;                   // deliveries taken, per queue
  std::map<uint32_t, std::vector<uint32_t>> streamWords; // handed out, per stream
  std::vector<std::vector<uint32_t>> recordMemory;       // counters and extras of a read

  const Json::Value& Info(const char* field) const { return scenario.root["info"][field]; }
  void Log(const std::string& line) const { ::Log(scenario.log, line); }
  uint32_t Result(uint32_t entry) const {
    return U32(scenario.root["results"][std::to_string(entry)], 1);
  }
  // The next scripted delivery of a queue; null beyond the script.
  const Json::Value* Next(const Json::Value& queue, const std::string& name) {
    const size_t i = reads[name]++;
    return queue.isArray() && i < queue.size() ? &queue[Json::ArrayIndex(i)] : nullptr;
  }
};

std::set<SConnection*> g_connections;

// The connection behind a handle, or null (logged) for one entry 0 did not give.
SConnection* Find(void* handle, uint32_t entry) {
  auto it = g_connections.find(static_cast<SConnection*>(handle));
  if (it != g_connections.end()) return *it;
  SScenario s;
  if (LoadScenario(s)) Log(s.log, Format("%u bad-connection", entry));
  return nullptr;
}

const char* FieldOfKey(uint32_t key) {
  static const struct {
    uint32_t key;
    const char* field;
  } fields[] = {
      {0x10000100, "coreName"},       {0x10000200, "driverBuild"},     {0x20000100, "driverVersion"},
      {0x20000200, "coreRevision"},   {0x20000300, "coreCount"},       {0x20000400, "countersPerCore"},
      {0x20000500, "value500"},       {0x20000700, "capabilities"},    {0x20000800, "timingTypes"},
      {0x30000100, "blockIds"},       {0x30000110, "blockSlots"},      {0x30000120, "blockInstances"},
      {0x30000200, "tagLists"},
  };
  for (const auto& f : fields) {
    if (f.key == key) return f.field;
  }
  return nullptr;
}

// ---- entries ----

void* Open(uint32_t argument) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto c = std::make_unique<SConnection>();
  if (!LoadScenario(c->scenario)) return nullptr;
  c->Log(Format("0 %u", argument));
  if (!c->scenario.root.get("connection", true).asBool()) return nullptr;
  g_connections.insert(c.get());
  return c.release();
}

void Close(void** handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = handle ? Find(*handle, 1) : Find(nullptr, 1);
  if (!c) return;
  c->Log("1");
  g_connections.erase(c);
  delete c;
  *handle = nullptr;
}

const moxss_info_record* InfoRecord(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 30001);
  if (!c) return nullptr;
  c->Log("30001");
  if (!c->scenario.root.get("legacy", false).asBool()) return nullptr;
  for (const char* field : {"coreName", "driverBuild"}) {
    if (c->Info(field).isString()) c->texts[field] = c->Info(field).asString();
  }
  c->info = moxss_info_record{};
  c->info.core_name = c->texts.count("coreName") ? c->texts["coreName"].c_str() : nullptr;
  c->info.driver_build = c->texts.count("driverBuild") ? c->texts["driverBuild"].c_str() : nullptr;
  c->info.driver_version = U32(c->Info("driverVersion"));
  c->info.core_revision = U32(c->Info("coreRevision"));
  c->info.core_count = U32(c->Info("coreCount"));
  c->info.counters_per_core = U32(c->Info("countersPerCore"));
  c->info.capabilities = U32(c->Info("capabilities"));
  return &c->info;
}

uint32_t QueryString(void* handle, uint32_t key, uint32_t* length, const char** text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 30020);
  if (!c) return 0;
  c->Log(Format("30020 0x%x", key));
  const char* field = FieldOfKey(key);
  if (!field || !c->Info(field).isString() || !length || !text) return 0;
  std::string& kept = c->texts[field] = c->Info(field).asString();
  *length = uint32_t(kept.size());
  *text = kept.c_str();
  return 1;
}

uint32_t QueryValue(void* handle, uint32_t key, uint32_t* value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 30030);
  if (!c) return 0;
  c->Log(Format("30030 0x%x", key));
  const char* field = FieldOfKey(key);
  if (!field || !value) return 0;
  const Json::Value& v = c->Info(field);
  if (v.isNumeric() || v.isString()) {
    *value = U32(v);
    return 1;
  }
  if (key == 0x20000800 && c->Info("tagLists").isArray()) {
    *value = c->Info("tagLists").size();
    return 1;
  }
  return 0;
}

uint32_t QueryArray(void* handle, uint32_t key, uint32_t* count, const uint32_t** array) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 30040);
  if (!c) return 0;
  c->Log(Format("30040 0x%x", key));
  const char* field = FieldOfKey(key);
  if (!field || !count || !array) return 0;
  const Json::Value& v = c->Info(field);
  std::vector<uint32_t>* kept = nullptr;
  if (key == 0x30000200) {
    const uint32_t i = c->tagListsAsked++;
    if (!v.isArray() || i >= v.size() || !v[i].isArray()) return 0;
    kept = &c->tagList;
    *kept = Words(v[i]);
  } else {
    if (!v.isArray()) return 0;
    kept = &c->arrays[field];
    *kept = Words(v);
  }
  *count = uint32_t(kept->size());
  *array = kept->data();
  return 1;
}

uint8_t TimingEnables(void* handle, uint32_t enables) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 50000);
  if (!c) return 0;
  c->Log(Format("50000 0x%x", enables));
  return uint8_t(c->Result(50000));
}

uint8_t ReadRecords(void* handle, moxss_timing_record* records, uint32_t* count, uint32_t*,
                    uint32_t*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 20001);
  if (!c) return 0;
  if (!records || !count) {
    c->Log("20001 null");
    return 0;
  }
  c->Log(Format("20001 %u", *count));
  const uint32_t capacity = *count;
  *count = 0;
  c->recordMemory.clear();
  const Json::Value* d = c->Next(c->scenario.root["recordReads"], "20001");
  if (!d) return 1;
  const uint32_t result = U32((*d)["result"], 1);
  if (result != 1) return uint8_t(result);
  for (const Json::Value& r : (*d)["records"]) {
    if (*count >= capacity) break;
    moxss_timing_record& out = records[(*count)++];
    out = moxss_timing_record{};
    const char* const words[] = {"event", "pid", "word8", "type", "progress", "word20", "time"};
    for (unsigned w = 0; w < 7; ++w) out.word[w] = U32(r[words[w]]);
    out.word28 = U32(r["word28"]);
    if (r["counters"].isArray()) {
      c->recordMemory.push_back(Words(r["counters"]));
      out.counters = c->recordMemory.back().data();
    }
    if (r["extra"].isArray()) {
      const std::vector<uint32_t> extra = Words(r["extra"]);
      std::vector<uint32_t> block(7, 0);
      for (size_t i = 0; i < extra.size() && i < 2; ++i) block[5 + i] = extra[i];
      c->recordMemory.push_back(block);
      out.extra = c->recordMemory.back().data();
    }
  }
  return 1;
}

uint32_t ReadPackets(void* handle, moxss_packet* packets, uint32_t* count, void* data,
                     uint32_t* bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 25000);
  if (!c) return 0;
  if (!packets && !count && !data && !bytes) {
    c->Log("25000 discard");
    return 1;
  }
  if (!packets || !count || !data || !bytes) {
    c->Log("25000 null");
    return 0;
  }
  c->Log(Format("25000 %u %u", *count, *bytes));
  const uint32_t capacity = *count, room = *bytes;
  *count = 0;
  *bytes = 0;
  const Json::Value* d = c->Next(c->scenario.root["packetReads"], "25000");
  if (!d) return 1;
  const uint32_t result = U32((*d)["result"], 1);
  if (result != 1) return result;
  uint32_t used = 0;
  for (const Json::Value& p : (*d)["packets"]) {
    const std::vector<uint32_t> words = Words(p["words"]);
    const uint64_t size = uint64_t(words.size()) * 4;
    if (*count >= capacity || used + size > room) break;
    uint32_t* at = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + used);
    if (!words.empty()) std::memcpy(at, words.data(), size);
    packets[(*count)++] = moxss_packet{at, uint32_t(words.size()), U32(p["type"])};
    used += uint32_t(size);
  }
  *bytes = used;
  return 1;
}

uint32_t ReadStream(void* handle, moxss_stream_buffer* buffer, uint32_t stream) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 25001);
  if (!c) return 0;
  if (!buffer) {
    c->Log(Format("25001 discard 0x%x", stream));
    return 1;
  }
  c->Log(Format("25001 0x%x", stream));
  buffer->words = nullptr;
  buffer->word_count = 0;
  std::vector<uint32_t>& words = c->streamWords[stream];
  words.clear();
  const Json::Value& streams = c->scenario.root["streams"];
  const std::string hex = Format("0x%x", stream), dec = std::to_string(stream);
  const Json::Value& queue = streams.isMember(hex) ? streams[hex] : streams[dec];
  const Json::Value* d = c->Next(queue, "25001 " + hex);
  if (!d) return 1;
  const uint32_t result = U32((*d)["result"], 1);
  if (result != 1) return result;
  for (const Json::Value& p : (*d)["packets"]) {
    const std::vector<uint32_t> body = Words(p["words"]);
    words.push_back(U32(p["n"], uint32_t(body.size())));
    words.push_back(U32(p["type"]));
    words.insert(words.end(), body.begin(), body.end());
  }
  const std::vector<uint32_t> raw = Words((*d)["raw"]);
  words.insert(words.end(), raw.begin(), raw.end());
  buffer->words = words.empty() ? nullptr : words.data();
  buffer->word_count = uint32_t(words.size());
  return 1;
}

void ReleaseStream(void* handle, moxss_stream_buffer* buffer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 27000);
  if (!c) return;
  c->Log("27000");
  c->streamWords.clear();
  if (buffer) {
    buffer->words = nullptr;
    buffer->word_count = 0;
  }
}

std::string Record(const uint32_t* words, unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) s += (i ? "/" : "") + std::to_string(words[i]);
  return s;
}

uint8_t CommitExtended(void* handle, const moxss_extended_counter* records) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 35000);
  if (!c) return 0;
  std::string line = "35000";
  if (!records) line += " null";
  for (unsigned i = 0; records && i < 8; ++i) line += " " + Record(records[i].word, 4);
  c->Log(line);
  return records ? uint8_t(c->Result(35000)) : 0;
}

uint32_t CommitBlocks(void* handle, const moxss_block* blocks, uint32_t count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 35010);
  if (!c) return 0;
  std::string line = Format("35010 %u", count);
  if (!blocks) line += " null";
  for (uint32_t b = 0; blocks && b < count; ++b) {
    line += Format(" [%u %u:", blocks[b].block, blocks[b].count);
    for (uint32_t k = 0; k < blocks[b].count; ++k) line += " " + Record(blocks[b].counters[k].word, 5);
    line += "]";
  }
  c->Log(line);
  return blocks ? c->Result(35010) : 0;
}

uint8_t SelectGroup(void* handle, uint32_t group) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 40000);
  if (!c) return 0;
  c->Log(Format("40000 %u", group));
  return uint8_t(c->Result(40000));
}

uint32_t CustomCounters(void* handle, const uint32_t* list, uint32_t count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SConnection* c = Find(handle, 60000);
  if (!c) return 0;
  std::string line = Format("60000 %u:", count);
  if (!list) line += " null";
  for (uint32_t i = 0; list && i < count; ++i) line += " " + std::to_string(list[i]);
  c->Log(line);
  return c->Result(60000);
}

// {entry, function, type the header declares for it}.
#define MOXSS_STANDIN_ENTRIES(X)                                   \
  X(MOXSS_ENTRY_OPEN, Open, moxss_open_fn)                         \
  X(MOXSS_ENTRY_CLOSE, Close, moxss_close_fn)                      \
  X(MOXSS_ENTRY_INFO_RECORD, InfoRecord, moxss_info_record_fn)     \
  X(MOXSS_ENTRY_QUERY_STRING, QueryString, moxss_query_string_fn)  \
  X(MOXSS_ENTRY_QUERY_VALUE, QueryValue, moxss_query_value_fn)     \
  X(MOXSS_ENTRY_QUERY_ARRAY, QueryArray, moxss_query_array_fn)     \
  X(MOXSS_ENTRY_TIMING_ENABLES, TimingEnables, moxss_timing_enables_fn) \
  X(MOXSS_ENTRY_READ_RECORDS, ReadRecords, moxss_read_records_fn)  \
  X(MOXSS_ENTRY_READ_PACKETS, ReadPackets, moxss_read_packets_fn)  \
  X(MOXSS_ENTRY_READ_STREAM, ReadStream, moxss_read_stream_fn)     \
  X(MOXSS_ENTRY_RELEASE_STREAM, ReleaseStream, moxss_release_stream_fn) \
  X(MOXSS_ENTRY_COMMIT_EXTENDED, CommitExtended, moxss_commit_extended_fn) \
  X(MOXSS_ENTRY_COMMIT_BLOCKS, CommitBlocks, moxss_commit_blocks_fn) \
  X(MOXSS_ENTRY_SELECT_GROUP, SelectGroup, moxss_select_group_fn)  \
  X(MOXSS_ENTRY_CUSTOM_COUNTERS, CustomCounters, moxss_custom_counters_fn)

// The entries' types are the header's.
#define MOXSS_CHECK_ENTRY(entry, function, type) \
  static_assert(std::is_same<decltype(&function), type>::value, #function " as the header declares it");
MOXSS_STANDIN_ENTRIES(MOXSS_CHECK_ENTRY)
#undef MOXSS_CHECK_ENTRY

const struct {
  uint32_t entry;
  void* address;
} c_asEntries[] = {
#define MOXSS_ENTRY_ROW(entry, function, type) {entry, reinterpret_cast<void*>(&function)},
    MOXSS_STANDIN_ENTRIES(MOXSS_ENTRY_ROW)
#undef MOXSS_ENTRY_ROW
};

}  // namespace

#ifndef MOXSS_NO_RESOLVER
extern "C" __attribute__((visibility("default"))) void* moxssGetProcAddress(uint32_t entry) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SScenario s;
  if (!LoadScenario(s)) return nullptr;
  Log(s.log, Format("resolve %u", entry));
  const Json::Value& offered = s.root["entries"];
  if (offered.isArray()) {
    bool found = false;
    for (const Json::Value& e : offered) found = found || U32(e) == entry;
    if (!found) return nullptr;
  }
  for (const auto& e : c_asEntries) {
    if (e.entry == entry) return e.address;
  }
  return nullptr;
}
#endif
