// The remote-control server's costs, in a network namespace of its own (needs root; loopback
// only): the per-call decision of record mode with network control and an idle connected
// viewer against the frame window without it, and the upload throughput of 64 MiB in the
// 4,096-byte chunks the trace upload hands over, at BufferSize 256 and 65,536.
//
// Run:  cmake --build build --target bench_network && build/bench/bench_network
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "BenchContext.h"
#include "Namespaces.h"
#include "TraceConfig.h"
#include "Viewer.h"
#include "trace/links/NetworkServer.h"

namespace {

// A server with a connected viewer that a thread of its own keeps reading.
struct SConnection {
  CNetworkServer server;
  moxtest::CViewer viewer;
  CNetworkServer::SNetControl state;
  std::atomic<bool> stop{false};
  std::thread reader;
  bool ready = false;

  SConnection() {
    if (!server.InitializeServer() || !viewer.connect(CNetworkServer::kPort, 3000)) return;
    for (int i = 0; i < 400 && !ready; ++i) {
      ready = server.CheckStatus(state).connected;
      usleep(10000);
    }
    reader = std::thread([this] {
      while (!stop) viewer.pump(20);
    });
  }
  ~SConnection() {
    stop = true;
    if (reader.joinable()) reader.join();
  }
};

SConnection* g_connection = nullptr;

// Arg 0: the frame window; arg 1: network control with the idle viewer (not recording).
void BM_Decision(benchmark::State& state) {
  CTraceConfig::Data* d = CTraceConfig::getData();
  const bool network = state.range(0) == 1;
  d->m_networkEnabled = network;
  d->m_networkServer = &g_connection->server;
  d->m_netControl.greeted = true;
  d->m_startFrame = 1000;  // both stay outside the recorded frames
  for (auto _ : state) benchmark::DoNotOptimize(CTraceConfig::isSaving());
  d->m_networkEnabled = false;
  state.SetLabel(network ? "network control, idle viewer" : "frame window");
}
BENCHMARK(BM_Decision)->Arg(0)->Arg(1);

void BM_Upload(benchmark::State& state) {
  CNetworkServer& server = g_connection->server;
  server.SetBufferSize(static_cast<int32_t>(state.range(0)));
  const std::string chunk(4096, 't');
  const size_t total = 64u << 20;
  for (auto _ : state) {
    for (size_t sent = 0; sent < total; sent += chunk.size())
      if (!server.SendData(chunk.data(), static_cast<uint32_t>(chunk.size()))) state.SkipWithError("send failed");
    server.SendDataFlush(true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Upload)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  moxtest::NamespaceLayout layout;
  layout.network = true;
  const std::string failure = moxtest::enterNamespaces(layout);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  // Record mode, with the trace going nowhere.
  if (!moxbench::configureRecording()) {
    fprintf(stderr, "bench_network: no configuration\n");
    return 1;
  }
  SConnection connection;
  if (!connection.ready) {
    fprintf(stderr, "bench_network: the viewer did not connect\n");
    return 1;
  }
  g_connection = &connection;
  benchmark::RunSpecifiedBenchmarks();
  g_connection = nullptr;
  return 0;
}
