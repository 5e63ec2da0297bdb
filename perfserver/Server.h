// The performance server: its record, options and GPU connection, start-up and shutdown.
// One thread; every message goes to standard output through ToPrintf.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "CommandLine.h"
#include "DataPath.h"
#include "DataPathHL.h"
#include "MOXScopeEx.h"
#include "MOXTime.h"
#include "ServerDataPaths.h"
#include "SystemLoad.h"

constexpr char kServerName[] = "MOXPerfServerDeveloper v14.143";
constexpr unsigned kServerBits = 64;
constexpr char kServerBuild[] = "17.1@4676419";
constexpr uint32_t kServerDefaultPort = 6520;
constexpr uint32_t kServerMaxPeriodMs = 500;  // largest counter and CPU-load period
constexpr char kServerNotConnected[] = "* Not connected to Moxcore driver.\n";

struct SServerOptions {
  bool help = false;
  char* sendTo = nullptr;
  char* driver = nullptr;
  bool disableHWPerf = false;
  bool disableFlex2 = false;
  uint32_t group = 0;
  SMOXScopeEnables enables{1, 1};
  float quitAfter = -1.0f;             // seconds; negative: off
  uint32_t port = kServerDefaultPort;  // the listener uses the low 16 bits
  uint32_t counterPeriodMs = 5;
  uint32_t cpuPeriodMs = 1;
};

// The GPU connection: the scope-services binding with what the server keeps beside it.
class CDataFromMOXScope : public CMOXScopeEx {
 public:
  ~CDataFromMOXScope() override;

  SMOXScopeGetInfo m_info{0};
  uint32_t m_packetCount = 0;
  SMOXScopeEnables m_enables{0, 0};
  char m_driverVersionText[32] = {};
  char m_coreRevisionText[32] = {};
  std::vector<EMOXSSTimingData> m_timingList;
  std::map<uint32_t, uint32_t> m_streams;  // timing stream -> the value reported with it
};

// An in-application client connected over shared memory; the server's list is doubly linked,
// newest first.
struct SAppLibClient {
  CDataPath* link = nullptr;  // owned
  uint32_t state = 0;         // 0 accepting, 1 version expected, 2 process id expected, 3 blocks
  uint32_t announcedConnection = 0;  // connectionCount when last announced to a GUI
  uint32_t id = 0;
  uint32_t pid = 0;
  uint32_t blockId = 0;    // block being read
  uint32_t remaining = 0;  // its payload bytes not yet read
  bool chunked = false;    // relayed piece by piece as it arrives
  // The process id names this client's process (it was alive and had the connection's buffers
  // mapped when it gave it); only then is its liveness checked, against this start time.
  bool watched = false;
  uint64_t startTime = 0;
  SAppLibClient* prev = nullptr;
  SAppLibClient* next = nullptr;
};

constexpr uint32_t kServerAcceptorCapacity = 2;
constexpr char kServerAppLibName[] = "/MOXPerfServerVsAppLib";

struct SServer {
  SSystemLoad* system = nullptr;
  SMOXTime* time = nullptr;
  SToPrintf* log = nullptr;
  const char* osText = nullptr;
  uint32_t pid = 0;
  SPidSet* pids = nullptr;
  SServerOptions options;
  bool connected = false;
  uint32_t connectionCount = 0;
  uint32_t guiBlockId = 0, guiBlockLength = 0;
  uint32_t rateWindowStart = 0, tickCount = 0, rateWindowTicks = 0;
  float tickRate = 0.0f;
  CDataFromMOXScope* scope = nullptr;
  CDataPathHerd* acceptors[kServerAcceptorCapacity] = {nullptr, nullptr};
  uint32_t acceptorCount = 0;
  SAppLibClient* clients = nullptr;
  uint32_t nextClientId = 0;
  uint32_t lastLivenessCheck = 0;  // microseconds
  SUdpBroadcaster* broadcaster = nullptr;
  char* presencePacket = nullptr;
  uint32_t presenceLength = 0;
  CDataPathHerdSockets* listener = nullptr;
  CDataPath* guiLink = nullptr;
  CDataPath* sendLink = nullptr;
  uint32_t startTime = 0;
  uint32_t paceSlot = 0;
  uint32_t lastStatus = 0, lastCpuSample = 0, lastFlush = 0, lastBroadcast = 0;
  uint32_t markCount = 0;
};

// Set by a signal, the "q" key, the GUI's quit block and "--qat"; the loops test it.
extern volatile bool g_quit;
void OnQuitSignal(int);
void RequestQuit();

// Null when the program is to end: help shown (refused stays false) or an option refused
// (refused set true when given).
SServer* ServerCreate(SSystemLoad* system, SToPrintf* log, CommandLine& args, const char* osText,
                      bool* refused = nullptr);
void ServerPrintUsage(SToPrintf* log);
void ServerShutdown(SServer* server);

// The serving loop; returns when the program is to end: false when no listener or output
// file could be opened.
bool ServerRun(SServer* server);

// Keys pressed on the terminal before a tick ("q" quits at once and is not kept).
struct SKeys {
  bool help = false;
  bool mark = false;
};

// The GUI connection.
bool ServerWaitForConnection(SServer* server);
// Polls for the GUI, broadcasts presence and runs the handshake; now in microseconds.
bool ServerOnConnect(SServer* server, uint32_t now);
void ServerEndConnection(SServer* server);
bool ServerSendProcessInfo(SToPrintf* log, CDataPath* link, uint32_t pid);
bool ServerReadGUIBlocks(SServer* server);
// The presence packet for a host name (null or empty: none) into 1,024 bytes; its length.
uint32_t ServerBuildPresencePacket(char* packet, const char* hostName);
// The clock correlation as the handshake sends it, re-based over GPU timer wraps.
void ServerClockTransform(const CDataFromMOXScope* scope, uint64_t& cpuUs, uint64_t& gpu, uint32_t& rate);

// The tick and what it is made of; false ends the GUI connection.
bool ServerTick(SServer* server, const SKeys& keys);
bool ServerProcessTimingPacket(SServer* server, const SMOXSSTimingFlex& packet, SMOXSSTimingFlex& listPacket);
void ServerUpdateTimingList(CDataFromMOXScope* scope, const SMOXSSTimingFlex& listPacket);
bool ServerHandleKeys(SServer* server, const SKeys& keys, uint32_t now);
// The pacing sleep in microseconds for a tick ending at t; advances paceSlot.
uint32_t ServerPaceDelay(SServer* server, uint32_t t);

// GPU-side settings changed by start-up and by the GUI.
bool ServerSetGroup(SServer* server, uint32_t group);
bool ServerSendCounterList(SServer* server);
bool SetTimingEnables(SServer* server);

// The date as "%a, %d %b %Y %T %z" in text (1,024 bytes), local or UTC; its length.
uint32_t FormatTime(char* text, uint32_t& hour, uint32_t& minute, uint32_t& second, bool local);
