// What the identified GPU core can count and how its counters are grouped for display.
// Identification (CounterGenIDHW) creates one object of this tree; its owner hands it the
// counter blocks the services report (InitialiseCGHW) and deletes it when done.
//
// - CCounterGenHW: a core without programmable counters (no groups);
// - CAbstractGaxa: the first earlier series, fixed counters in ten groups per core and revision;
// - CAbstractProgrammable: cores with programmable counter blocks, with CAbstractGaxb (second
//   earlier series, extended counters) and CAbstractZYN (later family, block counters).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CounterGen.h"

class CAbstractProgrammable;

// A row of the capability table, indexed by EMOXScopeHWName.
struct SCounterGenHWCapabilities {
  EMOXScopeHWName name;
  const char* series;
  const char* model;
  float caps[MOXSCOPE_HW_CAP_COUNT];  // 0: not available
};
constexpr unsigned c_uCounterGenHWNames = MOXSCOPE_HW_LAST + 1;
extern const SCounterGenHWCapabilities c_asHWCapabilities[c_uCounterGenHWNames];

class CCounterGenHW {
 public:
  CCounterGenHW(SCounterGenData& data, EMOXScopeHWName name, EHWConfig config,
                EHWConfigCounterBlocks layout)
      : m_data(data), m_name(name), m_config(config), m_layout(layout) {}
  CCounterGenHW(const CCounterGenHW&) = delete;
  CCounterGenHW& operator=(const CCounterGenHW&) = delete;
  virtual ~CCounterGenHW() = default;

  virtual CAbstractProgrammable* GetProgrammable() { return nullptr; }
  virtual const CAbstractProgrammable* GetProgrammable() const { return nullptr; }
  virtual unsigned GetGroupNum() const { return 0; }
  virtual const char* GetGroupName(unsigned index) const;
  virtual bool IsBlock() const { return false; }
  // The abstract sources of a group; count 0 and null when there are none.
  virtual const unsigned* GetGroup(unsigned& count, unsigned index) const;
  // The services' custom counters to enable.
  virtual const EMOXSSCustomCounters* GetGroupCustom(unsigned& count) const;
  // The input id of an abstract source this core can count; false when it cannot.
  virtual bool FindOrCreateAbstractInput(unsigned& id, unsigned source);
  virtual void InitialiseBlocks(const SCounterGenBlock* blocks, unsigned n);

  // A capability of the core's row; false when it is 0 or out of the table.
  bool GetCap(float& out, EMOXScopeHWCap cap) const;
  EMOXScopeHWName GetHWName() const { return m_name; }
  EHWConfig GetHWConfig() const { return m_config; }
  EHWConfigCounterBlocks GetHWConfigCounterBlocks() const { return m_layout; }
  bool GetCoreHasCounters() const;
  bool GetCorePresence(EMOXScopeCoreType core) const;
  bool GetGroupIsEmpty(unsigned index) const;
  // The input ids of a group's sources; count 0 and null when there are none.
  const unsigned* GetGroupInputs(unsigned& count, unsigned index) const;
  void InitialiseCGHW(const SCounterGenBlock* blocks, unsigned n);

 protected:
  SCounterGenData& m_data;

 private:
  void InitialiseGroups();

  struct SGroup {
    bool empty = true;
    std::vector<unsigned> inputs;
  };

  EMOXScopeHWName m_name;
  EHWConfig m_config;
  EHWConfigCounterBlocks m_layout;
  std::vector<SGroup> m_groups;
};

class CAbstractGaxa : public CCounterGenHW {
 public:
  static constexpr unsigned c_uGroups = 10;
  static constexpr unsigned c_uSlots = 9;

  CAbstractGaxa(SCounterGenData& data, EMOXScopeHWName name, EHWConfig config,
                EHWConfigCounterBlocks layout);

  unsigned GetGroupNum() const override { return c_uGroups; }
  const unsigned* GetGroup(unsigned& count, unsigned index) const override;
  bool FindOrCreateAbstractInput(unsigned& id, unsigned source) override;

  // Fills the group table for the core's name and revision.
  void FillRegs(unsigned revision);

 private:
  unsigned m_table[c_uGroups][c_uSlots];
};

class CAbstractProgrammable : public CCounterGenHW {
 public:
  using CCounterGenHW::CCounterGenHW;

  CAbstractProgrammable* GetProgrammable() override { return this; }
  const CAbstractProgrammable* GetProgrammable() const override { return this; }
  const unsigned* GetGroup(unsigned& count, unsigned index) const override;
  bool FindOrCreateAbstractInput(unsigned& id, unsigned source) override;
  void InitialiseBlocks(const SCounterGenBlock* blocks, unsigned n) override;
  virtual void InitialiseHWGroups() {}
  // A group's abstract sources before they are fitted to the blocks.
  virtual const unsigned* GetGroupRaw(unsigned& count, unsigned index) const = 0;

  unsigned GetBlockCount() const { return m_blockCount; }
  const SCounterGenBlock* GetBlocks() const { return m_blocks; }
  bool HaveBlock(EMOXSSBlock block) const { return GetBlockIndex(block) < m_blockCount; }
  unsigned GetBlockIndex(EMOXSSBlock block) const;
  // One working selection per block, with room for one instance's counters; null when there
  // are no blocks or the room cannot be had.
  SCounterGenUserGroupBlock* AllocGroupBlock() const;
  void FreeGroupBlock(SCounterGenUserGroupBlock* groupBlock) const;

  // Places abstract sources into the blocks: each goes to the first block able to count it
  // while that block has room, else it is dropped. With out, ids gets one entry per counter
  // value the services will deliver (the block's sources once per instance).
  bool CounterGenSetGroup(const unsigned* sources, unsigned n, SCounterGenUserGroupBlock* out,
                          unsigned* total, unsigned* ids, unsigned capacity) const;
  void FindOrCreateInputs(unsigned* ids, EMOXSSBlock block, const SCounterGenUserGroupCounter* sels,
                          unsigned n);

 private:
  const SCounterGenBlock* m_blocks = nullptr;  // the owner's
  unsigned m_blockCount = 0;
  std::vector<std::vector<unsigned>> m_groupSources;  // per group, the sources that fit
  // Per block, the input id of each position of its source list (0xFFFFFFFF: none yet).
  std::map<EMOXSSBlock, std::vector<uint32_t>> m_inputCache;
};

class CAbstractGaxb : public CAbstractProgrammable {
 public:
  using CAbstractProgrammable::CAbstractProgrammable;

  unsigned GetGroupNum() const override;
  const unsigned* GetGroupRaw(unsigned& count, unsigned index) const override;
};

class CAbstractZYN : public CAbstractProgrammable {
 public:
  using CAbstractProgrammable::CAbstractProgrammable;

  unsigned GetGroupNum() const override { return unsigned(m_namedGroups.size()); }
  const char* GetGroupName(unsigned index) const override;
  bool IsBlock() const override { return true; }
  const EMOXSSCustomCounters* GetGroupCustom(unsigned& count) const override;
  void InitialiseHWGroups() override;
  const unsigned* GetGroupRaw(unsigned& count, unsigned index) const override;
  unsigned GetSourceBitCount() const { return 16; }

 private:
  struct SNamedGroup {
    std::string name;
    std::vector<unsigned> sources;
  };
  std::vector<SNamedGroup> m_namedGroups;
  std::vector<EMOXSSCustomCounters> m_custom;
};

// Whether the block's own per-core function places the source in that block; sel receives
// the block's record.
bool SetupAbstractCounterForBlock(SCounterGenUserGroupCounter& sel, EAbstractSource source,
                                  EMOXSSBlock block);
// The first block able to count the source and present in the core; n when there is none.
unsigned SetupAbstractCounter(const SCounterGenBlock* blocks, unsigned n,
                              SCounterGenUserGroupCounter& sel, EAbstractSource source);
// The position of a selection in the data's source list of the block, appended when new.
unsigned CounterGenFindOrCreateIDHWCounter(SCounterGenData& data,
                                           const SCounterGenUserGroupCounter& sel,
                                           EMOXSSBlock block, const char* name);

// ---- Core identification ----

// A new object (the caller's) for the core the services name. flags bit 24 says that the
// services take extended counter selections; revision matters for CAbstractGaxa only.
constexpr unsigned c_uCounterGenFlagExtended = 0x1000000;
CCounterGenHW* CounterGenIDHW(SCounterGenData& data, unsigned flags, const char* name,
                              unsigned revision);
// "Moxcore <model>", with "MP<cores>" behind it for two cores or more; the result is the
// length the last formatting step reports.
int CounterGenDeviceVariant(char* buf, unsigned size, EMOXScopeHWName name, unsigned cores);
// "Moxcore <series>" and its length.
int CounterGenDeviceSeries(char* buf, unsigned size, EMOXScopeHWName name);
