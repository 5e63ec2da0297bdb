// The scope-services binding against the project's stand-in library: loading, information,
// initialisation, counter selections, the clock correlation and the order of release. The
// stand-in logs every entry call, so the tests see what the binding asked of the services.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MOXScopeEx.h"
#include "ScopeServicesScenario.h"

namespace {

using Words = std::vector<uint32_t>;
using Lines = std::vector<std::string>;

const Words c_auAllEntries = {0,     1,     30001, 30020, 30030, 30040, 50000, 20001,
                              25000, 25001, 27000, 35000, 35010, 40000, 60000};

Words Without(Words entries, const Words& drop) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](uint32_t e) {
                                 return std::find(drop.begin(), drop.end(), e) != drop.end();
                               }),
                entries.end());
  return entries;
}

// A core the services describe through the key queries, with one packet type.
Json::Value Scenario(const char* core, const Words& entries = c_auAllEntries) {
  Json::Value s;
  s["entries"] = moxss::Array(entries);
  Json::Value& info = s["info"];
  info["coreName"] = core;
  info["driverBuild"] = "build 17";
  info["driverVersion"] = 1234;
  info["coreRevision"] = 0x01020304;
  info["coreCount"] = 2;
  info["countersPerCore"] = 8;
  info["capabilities"] = 1;
  info["tagLists"].append(moxss::Array({0x200000, 0x300000, 0x500000, 0x800000}));
  return s;
}

// A later-family core with three counter blocks; 35000 left out so that blocks are committed.
Json::Value BlockScenario(const Words& entries = Without(c_auAllEntries, {35000})) {
  Json::Value s = Scenario("ZYN4.40.2.30", entries);
  s["info"]["blockIds"] = moxss::Array({10000, 11000, 12000});
  s["info"]["blockSlots"] = moxss::Array({4, 3, 2});
  s["info"]["blockInstances"] = moxss::Array({2, 1, 1});
  return s;
}

std::string Record(const Words& words) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i) s += (i ? "/" : "") + std::to_string(words[i]);
  return s;
}

// The information members after a successful query.
struct SInfo {
  const char* coreName;
  const char* driverBuild;
  uint32_t driverVersion, coreRevision, coreCount, countersPerCore;
};
void ExpectInfo(const CMOXScopeEx& scope, const SInfo& e) {
  EXPECT_STREQ(scope.m_coreName, e.coreName);
  EXPECT_STREQ(scope.m_driverBuild, e.driverBuild);
  EXPECT_EQ(scope.m_driverVersion, e.driverVersion);
  EXPECT_EQ(scope.m_coreRevision, e.coreRevision);
  EXPECT_EQ(scope.m_coreCount, e.coreCount);
  EXPECT_EQ(scope.m_countersPerCore, e.countersPerCore);
}

class ScopeBinding : public testing::Test {
 protected:
  // Releases the previous binding first, so that its last calls do not reach the new log.
  void Use(const Json::Value& scenario) {
    m_scope.reset();
    m_log = moxss::Use(m_dir, scenario);
  }
  uint32_t Init(const char* path = moxss::StandInPath(), bool disableFlex2 = false) {
    m_scope = std::make_unique<CMOXScopeEx>();
    m_scope->m_disableFlex2 = disableFlex2;
    return m_scope->MOXScopeExInitialise(path);
  }
  Lines Calls() const { return moxss::Calls(m_log); }
  std::string LastCall() const {
    const Lines calls = Calls();
    return calls.empty() ? "" : calls.back();
  }
  bool Called(const std::string& prefix) const {
    for (const std::string& c : Calls()) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  Words Counters() const {
    uint32_t count = 0;
    const uint32_t* ids = m_scope->MOXScopeExGetCountersArray(count);
    return ids ? Words(ids, ids + count) : Words{};
  }

  moxtest::TempDir m_dir;
  std::string m_log;
  std::unique_ptr<CMOXScopeEx> m_scope;
};

TEST_F(ScopeBinding, InitialiseResults) {
  const std::string missing = m_dir.file("libMOXScopeServices.so");
  const struct {
    const char* name;
    std::string path;
    Json::Value scenario;
    uint32_t result;
  } cases[] = {
      {"no library", missing, Scenario("VYXF"), 2},
      {"no resolver", moxss::StandInWithoutResolverPath(), Scenario("VYXF"), 2},
      {"no entries", moxss::StandInPath(), Scenario("VYXF", {}), 3},
      {"no entry 1", moxss::StandInPath(), Scenario("VYXF", Without(c_auAllEntries, {1})), 3},
      {"no entry 0", moxss::StandInPath(), Scenario("VYXF", Without(c_auAllEntries, {0})), 3},
      {"no connection", moxss::StandInPath(), [] {
         Json::Value s = Scenario("VYXF");
         s["connection"] = false;
         return s;
       }(), 4},
      {"no text query", moxss::StandInPath(), Scenario("VYXF", Without(c_auAllEntries, {30020})), 5},
      {"no core name", moxss::StandInPath(), [] {
         Json::Value s = Scenario("VYXF");
         s["info"].removeMember("coreName");
         return s;
       }(), 5},
      {"empty core name", moxss::StandInPath(), Scenario(""), 5},
      {"success", moxss::StandInPath(), Scenario("VYXF"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.scenario);
    EXPECT_EQ(Init(c.path.c_str()), c.result);
    EXPECT_EQ(m_scope->m_library == nullptr, c.result == 2);
    EXPECT_EQ(m_scope->m_connection != nullptr, c.result == 0);
    if (c.result == 2) {
      EXPECT_FALSE(moxss::Mapped(c.path));
    }
    if (c.result == 5) {
      // The connection was opened, then closed again after the failed query.
      EXPECT_EQ(Calls().front(), "0 3");
      EXPECT_EQ(LastCall(), "1");
      EXPECT_EQ(m_scope->m_counterGenHW, nullptr);
    }
    m_scope.reset();
    // Nothing is closed twice, and the library is gone.
    const Lines calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "1"), c.result == 0 || c.result == 5 ? 1 : 0);
    EXPECT_FALSE(moxss::Mapped(moxss::StandInPath()));
  }
}

TEST_F(ScopeBinding, ResolutionOrder) {
  Use(Scenario("VYXF"));
  ASSERT_EQ(Init(), 0u);
  EXPECT_EQ(moxss::Resolved(m_log), c_auAllEntries);
  EXPECT_NE(m_scope->m_pfnReadStream, nullptr);
  EXPECT_NE(m_scope->m_pfnReleaseStream, nullptr);

  // With the stream entries switched off they are not even asked for; timing data then
  // comes through entry 25000.
  Use(Scenario("VYXF"));
  ASSERT_EQ(Init(moxss::StandInPath(), true), 0u);
  EXPECT_EQ(moxss::Resolved(m_log), Without(c_auAllEntries, {25001, 27000}));
  EXPECT_EQ(m_scope->m_pfnReadStream, nullptr);
  EXPECT_EQ(m_scope->m_pfnReleaseStream, nullptr);
  EXPECT_EQ(m_scope->m_streamBuffer, nullptr);
  EXPECT_NE(m_scope->m_timingPackets, nullptr);
  EXPECT_EQ(LastCall(), "25000 discard");
}

TEST_F(ScopeBinding, LoadsDefaultNameFromLibraryPath) {
  // The test runs with the stand-in's folder on LD_LIBRARY_PATH, as a board has the real
  // library on its library path.
  Use(Scenario("VYXF"));
  ASSERT_EQ(Init(nullptr), 0u) << "LD_LIBRARY_PATH must name " << moxss::StandInDir();
  EXPECT_TRUE(moxss::Mapped(moxss::StandInPath()));
}

TEST_F(ScopeBinding, InformationQueryCalls) {
  Json::Value s = Scenario("VYXF");
  s["info"]["tagLists"].append(moxss::Array({0x900000}));
  Use(s);
  ASSERT_EQ(Init(), 0u);
  // The texts, the seven values, the block arrays up to the first unknown one, one tag list
  // per timing type, and the final discard. The legacy record is not asked for.
  const Lines expect = {
      "0 3",
      "30020 0x10000100", "30020 0x10000200",
      "30030 0x20000100", "30030 0x20000200", "30030 0x20000300", "30030 0x20000400",
      "30030 0x20000500", "30030 0x20000700", "30030 0x20000800",
      "30040 0x30000100",
      "30040 0x30000200", "30040 0x30000200",
      "25001 discard 0x1000",
  };
  EXPECT_EQ(Calls(), expect);
}

TEST_F(ScopeBinding, InformationLandsInMembers) {
  Use(Scenario("VYXF"));
  ASSERT_EQ(Init(), 0u);
  ExpectInfo(*m_scope, {"VYXF", "build 17", 1234, 0x01020304, 2, 8});
  ASSERT_NE(m_scope->m_counterGenHW, nullptr);
  EXPECT_EQ(m_scope->m_counterGenHW->GetHWName(), MOXSCOPE_HW_VYXF);
  SMOXScopeGetInfo info{99};
  m_scope->MOXScopeExGetInfo(&info);
  EXPECT_EQ(info.groupCount, 10u);

  // Keys the services do not know leave the members as they were; a missing build text
  // becomes "unknown".
  Json::Value s = Scenario("VYXF");
  for (const char* field : {"driverBuild", "coreCount", "countersPerCore", "driverVersion"})
    s["info"].removeMember(field);
  Use(s);
  ASSERT_EQ(Init(), 0u);
  EXPECT_STREQ(m_scope->m_driverBuild, "unknown");
  EXPECT_EQ(m_scope->m_coreCount, 1u);
  EXPECT_EQ(m_scope->m_countersPerCore, 0u);
  EXPECT_EQ(m_scope->m_driverVersion, 0u);
}

TEST_F(ScopeBinding, CapabilityFlags) {
  const Words noCommit = Without(c_auAllEntries, {35000, 60000});
  const struct {
    uint32_t capabilities;
    Words entries;
    uint32_t flags;
  } cases[] = {
      {0, c_auAllEntries, 0x5000000},  {1, c_auAllEntries, 0x5010000},
      {2, c_auAllEntries, 0x5020000},  {3, c_auAllEntries, 0x5020000},
      {8, c_auAllEntries, 0x5100000},  {10, c_auAllEntries, 0x5100000},
      {9, c_auAllEntries, 0x5100000},  {0xFFFFFFF4, c_auAllEntries, 0x5000000},
      {2, noCommit, 0x20000},          {1, Without(c_auAllEntries, {35000}), 0x4010000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capabilities " << c.capabilities);
    Json::Value s = Scenario("VYXF", c.entries);
    s["info"]["capabilities"] = Json::UInt(c.capabilities);
    Use(s);
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(m_scope->m_flags, c.flags);
  }
  // Entry 35010 with known blocks adds its bit.
  Use(BlockScenario());
  ASSERT_EQ(Init(), 0u);
  EXPECT_EQ(m_scope->m_flags, 0x6010000u);
}

TEST_F(ScopeBinding, CounterBlocksFromThreeArrays) {
  const struct {
    const char* name;
    const char* field;  // changed member of the block scenario
    Json::Value value;
    std::vector<SCounterGenBlock> blocks;
  } cases[] = {
      // Instances come from 0x30000120, slots per instance from 0x30000110.
      {"three equal arrays", nullptr, {}, {{10000, 2, 4}, {11000, 1, 3}, {12000, 1, 2}}},
      {"fewer slots", "blockSlots", moxss::Array({4, 3}), {}},
      {"more instances", "blockInstances", moxss::Array({2, 1, 1, 1}), {}},
      {"no instances", "blockInstances", Json::Value(), {}},
      {"no ids", "blockIds", Json::Value(), {}},
      {"empty arrays", "*", Json::Value(Json::arrayValue), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value s = BlockScenario();
    if (c.field && std::string(c.field) == "*") {
      for (const char* f : {"blockIds", "blockSlots", "blockInstances"}) s["info"][f] = c.value;
    } else if (c.field && c.value.isNull()) {
      s["info"].removeMember(c.field);
    } else if (c.field) {
      s["info"][c.field] = c.value;
    }
    Use(s);
    ASSERT_EQ(Init(), 0u);
    ASSERT_EQ(m_scope->m_blockCount, c.blocks.size());
    uint32_t capacity = 0;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(m_scope->m_blocks[i].block, c.blocks[i].block) << i;
      EXPECT_EQ(m_scope->m_blocks[i].instances, c.blocks[i].instances) << i;
      EXPECT_EQ(m_scope->m_blocks[i].slots, c.blocks[i].slots) << i;
      capacity += c.blocks[i].instances * c.blocks[i].slots;
    }
    const bool blocks = !c.blocks.empty();
    // Without blocks the block commit is forgotten and its flag left out.
    EXPECT_EQ(m_scope->m_pfnCommitBlocks != nullptr, blocks);
    EXPECT_EQ((m_scope->m_flags & 0x2000000) != 0, blocks);
    EXPECT_EQ(m_scope->m_committedBlocks != nullptr, blocks);
    EXPECT_EQ(m_scope->m_sentBlocks != nullptr, blocks);
    EXPECT_EQ(m_scope->m_groupBlock != nullptr, blocks);
    EXPECT_EQ(m_scope->m_counterCapacity, capacity);
    // The arrays are asked for in order, up to the first one the services do not know.
    EXPECT_EQ(Called("30040 0x30000110"), std::string(c.name) != "no ids");
  }
}

TEST_F(ScopeBinding, TimingTypesRegisteredInAnswerOrder) {
  Json::Value s = Scenario("VYXF");
  Json::Value& lists = s["info"]["tagLists"];
  lists = Json::Value(Json::arrayValue);
  lists.append(moxss::Array({0x200000, 0x800000}));
  lists.append(Json::Value());                       // not known
  lists.append(Json::Value(Json::arrayValue));       // empty
  lists.append(moxss::Array({0x500000, 0x123456}));
  lists.append(moxss::Array({0x900000}));            // beyond the announced count
  s["info"]["timingTypes"] = 4;
  Use(s);
  ASSERT_EQ(Init(), 0u);
  ASSERT_NE(m_scope->m_flexPacket, nullptr);
  ASSERT_EQ(m_scope->m_flexPacket->size(), 2u);
  const auto tags = [&](uint32_t t) {
    const auto& v = m_scope->m_flexPacket->type(t).tags;
    return Words(v.begin(), v.end());
  };
  EXPECT_EQ(tags(0), (Words{0x200000, 0x800000}));
  EXPECT_EQ(tags(1), (Words{0x500000, 0x123456}));
  EXPECT_EQ(m_scope->m_flexPacket->type(1).positions[TIMING_TYPE], 0);
  const Lines calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "30040 0x30000200"), 4);

  // No timing types: no packet types at all.
  s["info"]["timingTypes"] = 0;
  Use(s);
  ASSERT_EQ(Init(), 0u);
  EXPECT_EQ(m_scope->m_flexPacket, nullptr);
  EXPECT_FALSE(Called("30040 0x30000200"));
}

TEST_F(ScopeBinding, LegacyInformationRecord) {
  const Words legacyEntries = {0, 1, 30001, 25001, 27000, 35000, 60000};
  const struct {
    const char* name;
    uint32_t capabilities;
    bool record;
    uint32_t result;
    uint32_t flags;
  } cases[] = {
      {"bit 0", 1, true, 0, 0x5010000},
      {"bit 1", 2, true, 0, 0x5020000},
      {"bits 0 and 1", 3, true, 0, 0x5020000},
      {"bit 3 alone", 8, true, 5, 0},
      {"no bits", 0, true, 5, 0},
      {"no record", 1, false, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value s = Scenario("VYXF", legacyEntries);
    s["legacy"] = c.record;
    s["info"]["capabilities"] = c.capabilities;
    s["info"]["driverVersion"] = 77;
    s["info"]["coreRevision"] = 5;
    s["info"]["coreCount"] = 3;
    s["info"]["countersPerCore"] = 6;
    Use(s);
    EXPECT_EQ(Init(), c.result);
    EXPECT_EQ(Calls().at(1), "30001");
    if (c.result != 0) continue;
    ExpectInfo(*m_scope, {"VYXF", "build 17", 77, 5, 3, 6});
    EXPECT_EQ(m_scope->m_flags, c.flags);
    // No key queries, so no packet types.
    EXPECT_EQ(m_scope->m_flexPacket, nullptr);
  }
  Json::Value s = Scenario("VYXF", legacyEntries);
  s["legacy"] = true;
  s["info"].removeMember("driverBuild");
  Use(s);
  ASSERT_EQ(Init(), 0u);
  EXPECT_STREQ(m_scope->m_driverBuild, "unknown");
}

TEST_F(ScopeBinding, EarlierCoreBlockFromCoreFigures) {
  const struct {
    const char* core;
    Words entries;
    std::vector<SCounterGenBlock> blocks;
    bool groupBlock;
  } cases[] = {
      {"VYXF", c_auAllEntries, {{100, 2, 8}}, true},
      {"VYXG", c_auAllEntries, {{200, 2, 8}}, true},
      {"VYXK", c_auAllEntries, {{300, 2, 8}}, true},
      // Not a core with a counter block, or no extended commit.
      {"VYXH", c_auAllEntries, {}, false},
      {"VYXF", Without(c_auAllEntries, {35000}), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core);
    Use(Scenario(c.core, c.entries));
    ASSERT_EQ(Init(), 0u);
    ASSERT_EQ(m_scope->m_blockCount, c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(m_scope->m_blocks[i].block, c.blocks[i].block);
      EXPECT_EQ(m_scope->m_blocks[i].instances, c.blocks[i].instances);
      EXPECT_EQ(m_scope->m_blocks[i].slots, c.blocks[i].slots);
    }
    EXPECT_EQ(m_scope->m_counterCapacity, c.blocks.empty() ? 0u : 16u);
    EXPECT_EQ(m_scope->m_groupBlock != nullptr, c.groupBlock);
    // The block commit is never used on these cores: the services report no blocks.
    EXPECT_EQ(m_scope->m_pfnCommitBlocks, nullptr);
    EXPECT_EQ(m_scope->m_committedBlocks, nullptr);
  }
}

TEST_F(ScopeBinding, TimingBuffersFollowFirstEntry) {
  const struct {
    const char* name;
    Words entries;
    bool stream, packets, data;
    const char* discard;  // the last call of initialisation
  } cases[] = {
      {"streams", c_auAllEntries, true, false, false, "25001 discard 0x1000"},
      {"packets", Without(c_auAllEntries, {25001}), false, true, true, "25000 discard"},
      {"records", Without(c_auAllEntries, {25001, 25000}), false, false, true, "20001 21845"},
      {"none", Without(c_auAllEntries, {25001, 25000, 20001}), false, false, false,
       "30040 0x30000200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(Scenario("VYXF", c.entries));
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(m_scope->m_streamBuffer != nullptr, c.stream);
    EXPECT_EQ(m_scope->m_timingPackets != nullptr, c.packets);
    EXPECT_EQ(m_scope->m_timingData != nullptr, c.data);
    if (c.stream) {
      EXPECT_EQ(m_scope->m_streamBuffer->words, nullptr);
      EXPECT_EQ(m_scope->m_streamBuffer->wordCount, 0u);
    }
    EXPECT_EQ(LastCall(), c.discard);
  }
}

TEST_F(ScopeBinding, BlockCommitRecords) {
  Use(BlockScenario());
  ASSERT_EQ(Init(), 0u);
  // Source 72 lies in block 10000 (two instances), 65 in block 11000; each block is sent
  // with its unused records zeroed up to its capacity.
  const std::string zero5 = Record({0, 0, 0, 0, 0});
  const std::string r72 = Record({7, 6, 0x3FFF, 0, 0});
  const std::string r65 = Record({13, 1, 0x3FFF, 0, 1});
  const uint32_t both[] = {65, 72};
  ASSERT_TRUE(m_scope->MOXScopeExSetAbstractGroup(both, 2));
  EXPECT_EQ(LastCall(), "35010 3 [10000 4: " + r72 + " " + zero5 + " " + zero5 + " " + zero5 +
                            "] [11000 3: " + r65 + " " + zero5 + " " + zero5 + "] [12000 2: " +
                            zero5 + " " + zero5 + "]");
  // Block order, each block's ids once per instance.
  EXPECT_EQ(Counters(), (Words{72, 72, 65}));

  // A smaller selection clears what the previous one sent.
  const uint32_t one[] = {65};
  ASSERT_TRUE(m_scope->MOXScopeExSetAbstractGroup(one, 1));
  EXPECT_EQ(LastCall(), "35010 3 [10000 4: " + zero5 + " " + zero5 + " " + zero5 + " " + zero5 +
                            "] [11000 3: " + r65 + " " + zero5 + " " + zero5 + "] [12000 2: " +
                            zero5 + " " + zero5 + "]");
  EXPECT_EQ(Counters(), (Words{65}));
}

TEST_F(ScopeBinding, ExtendedCommitRecords) {
  Use(Scenario("VYXF"));
  ASSERT_EQ(Init(), 0u);
  const std::string zero4 = Record({0, 0, 0, 0});
  const uint32_t sources[] = {65, 66, 77};
  ASSERT_TRUE(m_scope->MOXScopeExSetAbstractGroup(sources, 3));
  std::string expect = "35000 " + Record({36, 17, 0, 0}) + " " + Record({1, 12, 0, 0}) + " " +
                       Record({1, 24, 2, 0});
  for (int i = 0; i < 5; ++i) expect += " " + zero4;
  EXPECT_EQ(LastCall(), expect);
  // The services deliver every counter of both cores: the count is the capacity, the
  // selected ids lead, once per core.
  const Words counters = Counters();
  ASSERT_EQ(counters.size(), 16u);
  EXPECT_EQ(Words(counters.begin(), counters.begin() + 6), (Words{65, 66, 77, 65, 66, 77}));
}

TEST_F(ScopeBinding, ExtendedCommitTakesAtMostEightSelections) {
  Json::Value s = Scenario("VYXF");
  s["info"]["coreCount"] = 1;
  s["info"]["countersPerCore"] = 12;
  Use(s);
  ASSERT_EQ(Init(), 0u);
  // Eight selections fill the eight records.
  const uint32_t nine[] = {65, 66, 67, 69, 70, 71, 75, 77, 79};
  ASSERT_TRUE(m_scope->MOXScopeExSetAbstractGroup(nine, 8));
  const std::string eight = LastCall();
  ASSERT_EQ(eight.rfind("35000 " + Record({36, 17, 0, 0}) + " " + Record({1, 12, 0, 0}) + " ", 0), 0u)
      << eight;
  EXPECT_EQ(eight.substr(eight.size() - 9), " " + Record({1, 24, 2, 0}));
  EXPECT_EQ(eight.find(Record({0, 0, 0, 0})), std::string::npos) << eight;
  const Words counters = Counters();
  EXPECT_EQ(Words(counters.begin(), counters.begin() + 8), Words(nine, nine + 8));
  // A ninth is refused as a whole: nothing is committed and the delivered ids stay those of
  // the committed selection.
  EXPECT_FALSE(m_scope->MOXScopeExSetAbstractGroup(nine, 9));
  EXPECT_EQ(LastCall(), eight);
  EXPECT_EQ(Counters(), counters);
  const Lines calls = Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("35000", 0) == 0; }),
            1);
}

TEST_F(ScopeBinding, SelectionFailures) {
  const auto withResult = [](Json::Value s, const char* entry, uint32_t result) {
    s["results"][entry] = result;
    return s;
  };
  const uint32_t sources[] = {65, 72};
  const struct {
    const char* name;
    Json::Value scenario;
    bool ok;
    const char* commit;  // the entry that must (not) have been called
  } cases[] = {
      {"no programmable core", Scenario("VYXH"), false, "35000"},
      {"only group numbers", BlockScenario(Without(c_auAllEntries, {35000, 35010})), false, "35010"},
      {"block commit refused", withResult(BlockScenario(), "35010", 0), false, nullptr},
      {"block commit answers 2", withResult(BlockScenario(), "35010", 2), false, nullptr},
      {"extended commit refused", withResult(Scenario("VYXF"), "35000", 0), false, nullptr},
      // An 8-bit answer: any non-zero value is success.
      {"extended commit answers 2", withResult(Scenario("VYXF"), "35000", 2), true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.scenario);
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(m_scope->MOXScopeExSetAbstractGroup(sources, 2), c.ok);
    if (c.commit) {
      EXPECT_FALSE(Called(c.commit));
    }
    // The caller decides about the active group.
    EXPECT_EQ(m_scope->m_activeGroup, -2);
  }
  // Before initialisation there is no core.
  CMOXScopeEx bare;
  EXPECT_FALSE(bare.MOXScopeExSetAbstractGroup(sources, 2));
  uint32_t count = 99;
  EXPECT_EQ(bare.MOXScopeExGetCountersArray(count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(ScopeBinding, CountersOfProgrammedGroupWithoutCommitEntries) {
  Json::Value s = Scenario("VYXH", Without(c_auAllEntries, {35000, 35010}));
  s["info"]["coreRevision"] = 0x100FF;
  Use(s);
  ASSERT_EQ(Init(), 0u);
  // No group programmed yet: nothing.
  EXPECT_EQ(Counters(), Words{});
  // The fixed list of the programmed group.
  m_scope->m_activeGroup = 1;
  EXPECT_EQ(Counters(), (Words{67, 68, 69, 70, 71, 72, 73, 74, 75}));
  m_scope->m_activeGroup = 10;
  EXPECT_EQ(Counters(), Words{});
}

TEST_F(ScopeBinding, ClockCorrelation) {
  CMOXScopeEx scope;
  SMOXScopeTimingType clock, timer, partial;
  clock.tags = {EMOXSSTimingData(0xF00000), EMOXSSTimingData(0xE00001), EMOXSSTimingData(0xE00000),
                EMOXSSTimingData(0xD00000), EMOXSSTimingData(0x900000)};
  timer.tags = {EMOXSSTimingData(0x200000), EMOXSSTimingData(0x900000)};
  partial.tags = {EMOXSSTimingData(0xD00000), EMOXSSTimingData(0xE00000), EMOXSSTimingData(0x900000)};
  for (SMOXScopeTimingType* t : {&clock, &timer, &partial}) TimingFindIndices(*t);

  struct SState {
    uint64_t cpuUs, gpu;
    uint32_t rate, wraps, last;
  };
  const struct {
    const char* name;
    const SMOXScopeTimingType& type;
    Words words;
    SState after;
  } steps[] = {
      // 2^32 + 8000 ns = 4,294,975,296 ns: ÷ 8 = 536,871,912, ÷ 125 = 4,294,975 µs.
      {"first sample", clock, {0x100, 1, 8000, 1000, 7}, {4294975, 0x10000, 1000, 0, 0x100}},
      {"timer ahead", timer, {1, 500}, {4294975, 0x10000, 1000, 0, 500}},
      {"timer wrapped", timer, {2, 100}, {4294975, 0x10000, 1000, 1, 100}},
      {"timer unchanged", timer, {3, 100}, {4294975, 0x10000, 1000, 1, 100}},
      {"wrapped again", timer, {4, 50}, {4294975, 0x10000, 1000, 2, 50}},
      // A packet with only some clock tags is a timer packet.
      {"partial clock", partial, {5, 5, 40}, {4294975, 0x10000, 1000, 3, 40}},
      // 2^32 + 7000 ns is 4,294,974 µs.
      {"older sample", clock, {0x900, 1, 7000, 2000, 0}, {4294975, 0x10000, 1000, 3, 40}},
      {"rate 0", clock, {0x900, 2, 0, 0, 0}, {4294975, 0x10000, 1000, 3, 40}},
      // 2^32 + 7704 ns is the same microsecond: taken, and the wraps start again.
      {"same time", clock, {0xFFFFFFFF, 1, 7704, 3000, 0}, {4294975, 0xFFFFFFFF00, 3000, 0, 0xFFFFFFFF}},
      {"later sample", clock, {0x20, 2, 0, 4000, 0}, {8589934, 0x2000, 4000, 0, 0x20}},
      // A clock packet cut short of its tags is not read beyond its words, nor taken as a
      // timer packet.
      {"cut short", clock, {0x30, 3, 0}, {8589934, 0x2000, 4000, 0, 0x20}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const SMOXSSTimingFlex packet{s.words.data(), uint32_t(s.words.size()), 0};
    scope.MOXScopeExCheckPacketForClockTransform(packet, s.type);
    EXPECT_EQ(scope.m_clockCpuTimeUs, s.after.cpuUs);
    EXPECT_EQ(scope.m_clockGpuTime, s.after.gpu);
    EXPECT_EQ(scope.m_clockRate, s.after.rate);
    EXPECT_EQ(scope.m_clockWrapCount, s.after.wraps);
    EXPECT_EQ(scope.m_clockLastGpuTime, s.after.last);
  }
}

TEST_F(ScopeBinding, DestructionOrder) {
  const struct {
    const char* name;
    Words entries;
    bool flex2Off;
    Lines tail;
  } cases[] = {
      {"streams", c_auAllEntries, false, {"25001 discard 0x1000", "27000", "1"}},
      {"no release entry", Without(c_auAllEntries, {27000}), false, {"25001 discard 0x1000", "1"}},
      {"streams switched off", c_auAllEntries, true, {"25000 discard", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(BlockScenario(c.entries));
    ASSERT_EQ(Init(moxss::StandInPath(), c.flex2Off), 0u);
    EXPECT_TRUE(moxss::Mapped(moxss::StandInPath()));
    m_scope.reset();
    const Lines calls = Calls();
    ASSERT_GE(calls.size(), c.tail.size());
    EXPECT_EQ(Lines(calls.end() - c.tail.size(), calls.end()), c.tail);
    EXPECT_FALSE(moxss::Mapped(moxss::StandInPath()));
  }
}

TEST_F(ScopeBinding, RepeatedInitialisationReleasesEverything) {
  // Run under the sanitizers with leak detection: every buffer, block array, counter and
  // the library itself are released each time.
  const Json::Value scenarios[] = {BlockScenario(), Scenario("VYXF"), [] {
                                     Json::Value s = Scenario("VYXF", {0, 1, 30001, 20001, 35000});
                                     s["legacy"] = true;
                                     return s;
                                   }()};
  const uint32_t sources[] = {65, 72, 77};
  for (int i = 0; i < 100; ++i) {
    const Json::Value& s = scenarios[i % 3];
    Use(s);
    ASSERT_EQ(Init(moxss::StandInPath(), i % 2 == 1), 0u) << i;
    m_scope->MOXScopeExSetAbstractGroup(sources, 3);
    m_scope.reset();
  }
  EXPECT_FALSE(moxss::Mapped(moxss::StandInPath()));
}

TEST_F(ScopeBinding, OwnerEntriesReachTheServices) {
  // The entries only the owners call: arguments and results as the services see them.
  Json::Value s = Scenario("ZYN4.40.2.30");
  s["results"]["40000"] = 0;
  s["results"]["60000"] = 7;
  Use(s);
  ASSERT_EQ(Init(), 0u);
  void* connection = m_scope->m_connection;
  EXPECT_EQ(m_scope->m_pfnSetTimingEnables(connection, MOXSS_TIMING_ALL), 1);
  EXPECT_EQ(LastCall(), "50000 0x60b");
  EXPECT_EQ(m_scope->m_pfnSetTimingEnables(connection, 0), 1);
  EXPECT_EQ(LastCall(), "50000 0x0");
  EXPECT_EQ(m_scope->m_pfnSelectGroup(connection, 3), 0);
  EXPECT_EQ(LastCall(), "40000 3");
  const EMOXSSCustomCounters custom[] = {EMOXSSCustomCounters(4), EMOXSSCustomCounters(36)};
  EXPECT_EQ(m_scope->m_pfnSetCustomCounters(connection, custom, 2), 7u);
  EXPECT_EQ(LastCall(), "60000 2: 4 36");
  EXPECT_EQ(m_scope->m_pfnSetCustomCounters(connection, nullptr, 0), 7u);
  EXPECT_EQ(LastCall(), "60000 0: null");
  m_scope->m_pfnReleaseStream(connection, m_scope->m_streamBuffer);
  EXPECT_EQ(LastCall(), "27000");
}

TEST_F(ScopeBinding, TimingEntriesDeliverScriptedData) {
  // What the readers of timing data rely on: the stand-in's deliveries reach the binding's
  // buffers in the target's layout and decode through the registered packet types.
  const Words first = {7, 1234, 2, 100, 11, 22};  // frame, process, type (tiler begin), time
  const Words second = {8, 1234, 3, 180};
  CFlexPacket* flex = nullptr;
  const auto expectFirst = [&](const SMOXSSTimingFlex& p) {
    uint32_t value = 0, count = 0;
    EMOXScopeEventType event{};
    EXPECT_EQ(Words(p.words, p.words + p.wordCount), first);
    EXPECT_TRUE(flex->FlexGetValue(p, TIMING_FRAME, value));
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(flex->FlexGetValueType(p, event));
    EXPECT_EQ(event, 0x10A01u);
    const uint32_t* counters = flex->FlexGetCounters(p, count);
    EXPECT_EQ(Words(counters, counters + count), (Words{11, 22}));
  };

  // Streams: {n, type, n words} one after the other.
  Json::Value s = Scenario("VYXF");
  s["streams"]["0x2000"].append(moxss::Delivery({moxss::Packet(0, first), moxss::Packet(0, second)}));
  s["streams"]["0x1000"].append(moxss::Delivery({}, 0));
  Use(s);
  ASSERT_EQ(Init(), 0u);
  flex = m_scope->m_flexPacket;
  ASSERT_NE(flex, nullptr);
  SMOXSSFlex2Buffer* buffer = m_scope->m_streamBuffer;
  ASSERT_EQ(m_scope->m_pfnReadStream(m_scope->m_connection, buffer, MOXSS_STREAM_2000), 1u);
  ASSERT_EQ(buffer->wordCount, 14u);
  EXPECT_EQ(Words(buffer->words, buffer->words + 2), (Words{6, 0}));
  expectFirst(SMOXSSTimingFlex{buffer->words + 2, buffer->words[0], buffer->words[1]});
  EXPECT_EQ(Words(buffer->words + 8, buffer->words + 14), (Words{4, 0, 8, 1234, 3, 180}));
  EXPECT_EQ(m_scope->m_pfnReadStream(m_scope->m_connection, buffer, MOXSS_STREAM_1000), 0u);
  // Beyond the script: success with nothing.
  ASSERT_EQ(m_scope->m_pfnReadStream(m_scope->m_connection, buffer, MOXSS_STREAM_2000), 1u);
  EXPECT_EQ(buffer->wordCount, 0u);

  // Packet reads: descriptors into the binding's data buffer.
  s = Scenario("VYXF", Without(c_auAllEntries, {25001}));
  s["packetReads"].append(moxss::Delivery({moxss::Packet(0, first), moxss::Packet(0, second)}));
  Use(s);
  ASSERT_EQ(Init(), 0u);
  flex = m_scope->m_flexPacket;
  uint32_t count = c_uMOXSSTimingPackets, bytes = c_uMOXSSTimingDataBytes;
  ASSERT_EQ(m_scope->m_pfnReadTimingPackets(m_scope->m_connection, m_scope->m_timingPackets, &count,
                                            m_scope->m_timingData, &bytes),
            1u);
  ASSERT_EQ(count, 2u);
  const SMOXSSTimingFlex* packets = m_scope->m_timingPackets;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(packets[0].words), m_scope->m_timingData);
  expectFirst(packets[0]);
  EXPECT_EQ(Words(packets[1].words, packets[1].words + packets[1].wordCount), second);

  // Timing records; the discard at initialisation reads the first delivery.
  s = Scenario("VYXF", {0, 1, 30020, 30030, 30040, 20001});
  s["info"]["countersPerCore"] = 2;
  s["recordReads"].append(Json::Value(Json::objectValue));
  Json::Value record;
  record["event"] = 9;
  record["pid"] = 77;
  record["type"] = 8;
  record["progress"] = -1;
  record["time"] = 500;
  record["counters"] = moxss::Array({1, 2, 3, 4});
  record["extra"] = moxss::Array({5, 6});
  Json::Value plain;
  plain["type"] = 1;
  s["recordReads"].append(Json::Value(Json::objectValue))["records"].append(record);
  s["recordReads"][1]["records"].append(plain);
  Use(s);
  ASSERT_EQ(Init(), 0u);
  EXPECT_EQ(LastCall(), "20001 21845");
  count = c_uMOXSSTimingRecords;
  uint32_t unused1 = 0, unused2 = 0;
  ASSERT_NE(m_scope->m_pfnReadTimingRecords(m_scope->m_connection, m_scope->m_timingData, &count,
                                            &unused1, &unused2),
            0);
  ASSERT_EQ(count, 2u);
  const auto* records = reinterpret_cast<const SMOXSSTimingRecord*>(m_scope->m_timingData);
  EXPECT_EQ(records[0].eventId, 9u);
  EXPECT_EQ(records[0].processId, 77u);
  EXPECT_EQ(records[0].timingType, 8u);
  EXPECT_EQ(records[0].progress, -1);
  EXPECT_EQ(records[0].gpuTime, 500u);
  ASSERT_NE(records[0].counters, nullptr);
  EXPECT_EQ(Words(records[0].counters, records[0].counters + 4), (Words{1, 2, 3, 4}));
  ASSERT_NE(records[0].extra, nullptr);
  const auto* extra = static_cast<const uint8_t*>(records[0].extra);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(extra + 20), 5u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(extra + 24), 6u);
  EXPECT_EQ(records[1].timingType, 1u);
  EXPECT_EQ(records[1].counters, nullptr);
  EXPECT_EQ(records[1].extra, nullptr);
}

}  // namespace
