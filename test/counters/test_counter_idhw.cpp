// Core identification by core number or model name, and the device texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "CounterCoreFixture.h"

namespace {

enum EKind { PLAIN, GAXA, GAXB, ZYN };

EKind KindOf(const CCounterGenHW& hw) {
  if (dynamic_cast<const CAbstractZYN*>(&hw)) return ZYN;
  if (dynamic_cast<const CAbstractGaxb*>(&hw)) return GAXB;
  if (dynamic_cast<const CAbstractGaxa*>(&hw)) return GAXA;
  EXPECT_EQ(typeid(hw), typeid(CCounterGenHW));
  return PLAIN;
}

TEST(CounterIDHW, IdentifiesCores) {
  const unsigned ext = c_uCounterGenFlagExtended;
  const struct {
    const char* name;
    unsigned flags;
    EKind kind;
    uint32_t hwName, config, layout;
  } cases[] = {
      {"ZYN4.40.2.30", 0, ZYN, 16, 2, 6},
      {"ZYN4.40.2.51", 0, ZYN, 17, 2, 6},  // passes the row for C 30
      {"ZYN1.2.3.4", 0, ZYN, 0, 2, 4},     // only the catch-all row of B 1
      {"ZYN6.0.4.38", 0, ZYN, 23, 3, 7},
      {"ZYN12.4.1.46", 0, PLAIN, 21, 2, 0},
      {"ZYN12.0.1.7", 0, PLAIN, 20, 2, 0},
      {"ZYN14.1.1.1", 0, PLAIN, 25, 2, 0},
      {"ZYN16.3.2.1", 0, PLAIN, 26, 2, 0},
      {"ZYN18.0.0.0", 0, PLAIN, 0, 2, 0},
      {"ZYN5.2.1.46", 0, ZYN, 22, 2, 5},
      {"ZYN5.2.1.47", 0, ZYN, 10, 2, 5},
      {"ZYN1.0.4.19", 0, ZYN, 14, 2, 4},
      {"ZYN1.0.4.20", 0, ZYN, 13, 2, 4},
      {"ZYN8.0.16.0", 0, ZYN, 32, 4, 8},
      {"ZYN10.2.3.4", 0, ZYN, 0, 5, 8},
      {"ZYN21.1.1.1", 0, ZYN, 0, 6, 0},
      {"ZYN22.9.54.9", 0, ZYN, 34, 2, 5},
      {"ZYN99.0.0.0", 0, ZYN, 0, 0, 0},  // no row: a programmable core nobody knows
      {"ZYN 6.0.4.38", 0, ZYN, 23, 3, 7},  // blanks before a number are skipped
      {"ZYNx.0.4.38", 0, ZYN, 0, 0, 0},   // B cannot be read: 0, which no row has
      {"ZYN4.0.2", 0, PLAIN, 0, 0, 0},    // two dots: compared as a model name
      {"ZYNAQ", 0, GAXA, 24, 1, 0},
      {"ZYNAA", 0, PLAIN, 0, 0, 0},  // later-family models are known by number only
      {"VYXB", 0, GAXA, 1, 1, 0},
      {"VYXE", ext, GAXA, 4, 1, 0},
      {"VYXH", 0, GAXA, 7, 1, 0},
      {"VYXA", 0, GAXA, 9, 1, 0},
      {"VYXF", ext, GAXB, 5, 1, 1},
      {"VYXF", 0, PLAIN, 5, 1, 1},
      {"VYXF", ~ext, PLAIN, 5, 1, 1},
      {"VYXG", ext, GAXB, 6, 1, 2},
      {"VYXK", ext, GAXB, 8, 1, 3},
      {"VYXK", 0, PLAIN, 8, 1, 3},
      {"vyxf", ext, PLAIN, 0, 0, 0},
      {"VYXF2", ext, PLAIN, 0, 0, 0},
      {"", ext, PLAIN, 0, 0, 0},
      {nullptr, ext, PLAIN, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " flags " + std::to_string(c.flags));
    SCounterCore core(c.name, c.flags);
    EXPECT_EQ(KindOf(*core.hw), c.kind);
    EXPECT_EQ(core.hw->GetHWName(), c.hwName);
    EXPECT_EQ(core.hw->GetHWConfig(), c.config);
    EXPECT_EQ(core.hw->GetHWConfigCounterBlocks(), c.layout);
    EXPECT_EQ(core.hw->GetProgrammable() != nullptr, c.kind == GAXB || c.kind == ZYN);
  }
  // The ray-tracing core has the third group.
  SCounterCore zynap("ZYN6.0.4.38");
  ASSERT_EQ(zynap.hw->GetGroupNum(), 3u);
  EXPECT_STREQ(zynap.hw->GetGroupName(2), "Ray Tracing");
}

TEST(CounterIDHW, DeviceTexts) {
  char buf[64];
  const struct {
    uint32_t name, cores;
    const char* text;
    int result;  // the last formatting step's length
  } variants[] = {
      {5, 2, "Moxcore VYXFMP2", 3},  {5, 1, "Moxcore VYXF", 12},  {5, 0, "Moxcore VYXF", 12},
      {23, 12, "Moxcore ZYNAPMP12", 4}, {0, 1, "Moxcore ", 8}, {40, 4, "Moxcore MP4", 3},
  };
  for (const auto& v : variants) {
    EXPECT_EQ(CounterGenDeviceVariant(buf, sizeof buf, EMOXScopeHWName(v.name), v.cores), v.result);
    EXPECT_STREQ(buf, v.text);
  }
  const struct {
    uint32_t name;
    const char* text;
  } series[] = {{5, "Moxcore Gaxb"}, {23, "Moxcore Gaxf"}, {0, "Moxcore "}, {40, "Moxcore "}};
  for (const auto& s : series) {
    EXPECT_EQ(CounterGenDeviceSeries(buf, sizeof buf, EMOXScopeHWName(s.name)),
              int(std::strlen(s.text)));
    EXPECT_STREQ(buf, s.text);
  }
  // A short buffer keeps a cut text and nothing is written past it.
  char small[16];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(CounterGenDeviceVariant(small, 10, MOXSCOPE_HW_VYXF, 2), 3);
  EXPECT_STREQ(small, "Moxcore V");
  EXPECT_EQ(small[10], 'x');
  EXPECT_EQ(CounterGenDeviceVariant(small, 13, MOXSCOPE_HW_VYXF, 2), 3);
  EXPECT_EQ(std::string(small), "Moxcore VYXF");
  EXPECT_EQ(small[13], 'x');
  EXPECT_EQ(CounterGenDeviceVariant(nullptr, 0, MOXSCOPE_HW_VYXF, 1), 12);
}

}  // namespace
