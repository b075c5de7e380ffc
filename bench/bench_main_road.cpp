// The main road of a member access. get_LXIDomain and put_LXIDomain of a whole ImpPlatform
// session (frame, typed access, ClientManager, pakt::Client) opened on the controller stand-in
// over loopback, beside a bare keep-alive libcurl easy handle making the same GET and PUT (same
// URL, headers and pakt body) to the same server in the same run; the difference is the driver's
// own cost per call. Then the same read from several threads, each on its own session or all on
// one, and the resident memory of open sessions.
//
// The stand-in marks "lxidomain" volatile, so that every read reaches it instead of the response
// cache, which the driver keeps on by default.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "bench/bench_support.h"
#include "bench/road_support.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "session/method_frame.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using quarn_bench::BareHandle;
using quarn_bench::Guarded;
using quarn_bench::ResidentBytes;
using quarn_bench::SimProcess;

using quarn_bench::kMember;
using quarn_bench::kPlatformPath;

// ---- The frame alone ----

class BenchSession : public ImpQuarnInherent {
 public:
  BenchSession() : ImpQuarnInherent(std::make_unique<ImpPlatformState>()) {
    state->connected = true;
  }
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  void OnBeforeInitialize() override {}
  void HandleDriverSetupEntry(std::string key, std::string) override {
    RaiseError(E_IVI_BAD_OPTION_NAME, key);
  }
  void ConnectNodes(bool) override {}
  void ReleaseNodes() override {}
};

void BM_FrameAroundEmptyBody(benchmark::State& st) {
  BenchSession session;
  int32_t val = 3;
  for (auto _ : st) {
    LONG status = RunMethod(session, "Bench::put_Value", {{"val", val}},
                            FrameVariant::Property("Value"), [&] { benchmark::DoNotOptimize(val); });
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_FrameAroundEmptyBody);

// ---- One stand-in for the whole run ----

ControllerSim& Sim() { return quarn_bench::RoadSim(); }

std::string Resource(const std::string& hostAndPort) {
  return "TCPIP0::" + hostAndPort + "::INSTR";
}

// A session opened with the driver's defaults, as an application opens one.
class OpenSession {
 public:
  explicit OpenSession(const std::string& resource) : root_(CreateLibPlatform()) {
    root_->Initialize(resource, false, false, "");
  }
  ~OpenSession() {
    try {
      root_->Close();
    } catch (...) {
      // A benchmark that failed has already said so.
    }
  }
  OpenSession(const OpenSession&) = delete;
  OpenSession& operator=(const OpenSession&) = delete;

  LibPlatform& operator*() const { return *root_; }
  LibPlatform* operator->() const { return root_.get(); }

 private:
  std::unique_ptr<LibPlatform> root_;
};

// ---- The whole session ----

void BM_MainRoadGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    Sim().SetValue(std::string(kPlatformPath) + kMember, pakt::Object(int64_t{7}));
    OpenSession session(Resource(Sim().BaseUrl()));
    Sim().ClearRequests();
    int32_t out = 0;
    for (auto _ : st) {
      session->get_LXIDomain(&out);
      benchmark::DoNotOptimize(out);
    }
    if (out != 7) st.SkipWithError("read a wrong value");
    if (Sim().RequestCount() < static_cast<size_t>(st.iterations())) {
      st.SkipWithError("reads were answered without a request");
    }
  });
}
BENCHMARK(BM_MainRoadGetLXIDomain)->UseRealTime();

void BM_MainRoadPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    OpenSession session(Resource(Sim().BaseUrl()));
    int32_t val = 0;
    for (auto _ : st) session->put_LXIDomain(++val);
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != val) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_MainRoadPutLXIDomain)->UseRealTime();

// ---- The same requests on a bare libcurl easy handle ----

const std::string& MemberUrl() { return quarn_bench::RoadMemberUrl(); }

void BM_BareCurlGetLXIDomain(benchmark::State& st) {
  Sim().SetValue(std::string(kPlatformPath) + kMember, pakt::Object(int64_t{7}));
  quarn_bench::BareGetLoop(st, MemberUrl(), 7);
}
BENCHMARK(BM_BareCurlGetLXIDomain)->UseRealTime();

void BM_BareCurlPutLXIDomain(benchmark::State& st) {
  const int64_t last = quarn_bench::BarePutLoop(st, MemberUrl());
  const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
  if (!stored || stored->AsInt64() != last) st.SkipWithError("the last write did not arrive");
}
BENCHMARK(BM_BareCurlPutLXIDomain)->UseRealTime();

// ---- Scale ----

// Each thread reads on a session of its own. A thread that fails still goes through the loop,
// which then ends at once, so that the other threads are not left waiting for it there.
void BM_ReadOwnSessionPerThread(benchmark::State& st) {
  if (st.thread_index() == 0) Sim().ClearRequests();
  std::unique_ptr<OpenSession> session;
  Guarded(st, [&] { session = std::make_unique<OpenSession>(Resource(Sim().BaseUrl())); });
  int32_t out = 0;
  for (auto _ : st) {
    Guarded(st, [&] { (*session)->get_LXIDomain(&out); });
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
  if (st.thread_index() == 0) st.counters["peak_requests"] = Sim().PeakConcurrency();
}
BENCHMARK(BM_ReadOwnSessionPerThread)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Every thread reads on one session, whose call lock makes them take turns.
std::unique_ptr<OpenSession> sharedSession;
std::atomic<int64_t> sharedErrors{0};

void OpenShared(const benchmark::State&) {
  sharedErrors = 0;
  try {
    sharedSession = std::make_unique<OpenSession>(Resource(Sim().BaseUrl()));
  } catch (...) {
    // Every thread sees the missing session and reports it.
  }
  Sim().ClearRequests();
}

void CloseShared(const benchmark::State&) { sharedSession.reset(); }

void BM_ReadSharedSession(benchmark::State& st) {
  if (!sharedSession) st.SkipWithError("the shared session did not open");
  int32_t out = 0;
  for (auto _ : st) {
    try {
      (*sharedSession)->get_LXIDomain(&out);
    } catch (...) {
      ++sharedErrors;
    }
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
  if (st.thread_index() == 0) {
    st.counters["peak_requests"] = Sim().PeakConcurrency();
    st.counters["errors"] = static_cast<double>(sharedErrors.load());
    if (sharedErrors.load() != 0) st.SkipWithError("reads on the shared session failed");
  }
}
BENCHMARK(BM_ReadSharedSession)->Setup(OpenShared)->Teardown(CloseShared)->Threads(4)->UseRealTime();

// ---- Memory of open sessions ----

// The time is that of opening the sessions; the counters say what they hold in memory. One
// session is open before the first reading, so that what every process pays once (libraries'
// first use, allocator pools) is not spread over the hundred.
void BM_ResidentMemoryOfOpenSessions(benchmark::State& st) {
  const int count = static_cast<int>(st.range(0));
  Guarded(st, [&] {
    SimProcess sim;
    const std::string resource = Resource(sim.HostAndPort());
    OpenSession first(resource);
    std::vector<std::unique_ptr<OpenSession>> sessions;
    double before = 0;
    double after = 0;
    for (auto _ : st) {
      st.PauseTiming();
      sessions.clear();
      // Heap that earlier runs freed goes back to the system, so that the sessions opened now
      // are charged for the pages they touch instead of reusing resident ones.
      malloc_trim(0);
      before = ResidentBytes();
      st.ResumeTiming();
      for (int i = 0; i < count; ++i) sessions.push_back(std::make_unique<OpenSession>(resource));
      st.PauseTiming();
      after = ResidentBytes();
      st.ResumeTiming();
    }
    st.counters["rss_before"] = benchmark::Counter(before, benchmark::Counter::kDefaults,
                                                   benchmark::Counter::OneK::kIs1024);
    st.counters["rss_after"] = benchmark::Counter(after, benchmark::Counter::kDefaults,
                                                  benchmark::Counter::OneK::kIs1024);
    st.counters["rss_per_session"] = benchmark::Counter(
        (after - before) / count, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
  });
}
BENCHMARK(BM_ResidentMemoryOfOpenSessions)->Arg(100)->Iterations(1)->UseRealTime();

}  // namespace
