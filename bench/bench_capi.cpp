// The C road of a member access: QuarnPlatform_GetAttributeViInt32 and SetAttributeViInt32 of
// the LXI domain attribute (session bridge, attribute table, the root object's wrapper, the
// implementation, the session's main road) beside a bare keep-alive libcurl handle making the
// same GET and PUT to the same stand-in in the same run. Then one simulated attribute read
// (answered by the wrapper, no I/O) beside a plain virtual call, and the read rate of threads
// that each have a session of their own (beside threads reading through implementation roots of
// their own), or that share one session and take its lock around each read.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "QuarnPlatform/QuarnPlatform.h"
#include "bench/bench_support.h"
#include "bench/road_support.h"
#include "com/wrappers/driver_classes.h"
#include "root/imp_platform.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using quarn_bench::Guarded;

using quarn_bench::kMember;
using quarn_bench::kPlatformPath;
constexpr ViAttr kDomain = QUARNPLATFORM_ATTR_LXI_DOMAIN;

ControllerSim& Sim() { return quarn_bench::RoadSim(); }

// A failed export as its status and the session's error text.
[[noreturn]] void Fail(ViSession vi, ViStatus status) {
  ViStatus code = 0;
  char text[512] = "";
  QuarnPlatform_GetError(vi, &code, sizeof text, text);
  throw std::runtime_error("status " + std::to_string(static_cast<uint32_t>(status)) + " " + text);
}

void Check(ViSession vi, ViStatus status) {
  if (status < 0) Fail(vi, status);
}

// An IVI-C session opened on the stand-in (or simulated), closed at the end.
class CSession {
 public:
  explicit CSession(const char* options) {
    // The driver library does this when it loads; linked in as layers, the benchmark does it.
    RegisterDriverClasses();
    std::string resource = quarn_bench::RoadResource();
    const ViStatus status = QuarnPlatform_InitWithOptions(resource.data(), VI_FALSE, VI_FALSE,
                                                          options, &vi_);
    if (status < 0) Fail(VI_NULL, status);
  }
  ~CSession() { QuarnPlatform_close(vi_); }
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  ViSession Get() const { return vi_; }

 private:
  ViSession vi_ = VI_NULL;
};

// ---- The C road and its reference

void BM_CApiGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    Sim().SetValue(quarn_bench::MemberPath(), pakt::Object(int64_t{7}));
    CSession session("");
    ViInt32 out = 0;
    for (auto _ : st) {
      Check(session.Get(), QuarnPlatform_GetAttributeViInt32(session.Get(), "", kDomain, &out));
      benchmark::DoNotOptimize(out);
    }
    if (out != 7) st.SkipWithError("read a wrong value");
  });
}
BENCHMARK(BM_CApiGetLXIDomain)->UseRealTime();

void BM_CApiSetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    CSession session("");
    ViInt32 val = 0;
    for (auto _ : st)
      Check(session.Get(), QuarnPlatform_SetAttributeViInt32(session.Get(), "", kDomain, ++val));
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != val) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_CApiSetLXIDomain)->UseRealTime();

const std::string& MemberUrl() { return quarn_bench::RoadMemberUrl(); }

void BM_CApiBenchBareCurlGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    Sim().SetValue(quarn_bench::MemberPath(), pakt::Object(int64_t{7}));
    quarn_bench::BareGetLoop(st, MemberUrl(), 7);
  });
}
BENCHMARK(BM_CApiBenchBareCurlGetLXIDomain)->UseRealTime();

void BM_CApiBenchBareCurlPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    const int64_t last = quarn_bench::BarePutLoop(st, MemberUrl());
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != last) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_CApiBenchBareCurlPutLXIDomain)->UseRealTime();

// ---- What the layers cost without I/O

void BM_CApiSimulatedGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    CSession session("Simulate=true");
    ViInt32 out = -1;
    for (auto _ : st) {
      Check(session.Get(), QuarnPlatform_GetAttributeViInt32(session.Get(), "", kDomain, &out));
      benchmark::DoNotOptimize(out);
    }
    if (out != 0) st.SkipWithError("read a wrong value");
  });
}
BENCHMARK(BM_CApiSimulatedGetLXIDomain)->UseRealTime();

struct Domain {
  virtual ~Domain() = default;
  virtual int32_t Get() const = 0;
};
struct FixedDomain final : Domain {
  // A call that stays a call: the compiler may not inline it into the loop.
  [[gnu::noinline]] int32_t Get() const override { return value; }
  int32_t value = 7;
};

void BM_PlainVirtualCall(benchmark::State& st) {
  auto object = std::make_unique<FixedDomain>();
  Domain* domain = object.get();
  for (auto _ : st) {
    // The pointer is laundered each time, so the compiler cannot see through the call.
    benchmark::DoNotOptimize(domain);
    int32_t out = domain->Get();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainVirtualCall);

// ---- Threads

// Each thread reads on a session of its own. A thread whose session did not open still goes
// through the loop, which then ends at once, so that the others are not left waiting there.
void BM_CApiReadOwnSessionPerThread(benchmark::State& st) {
  std::unique_ptr<CSession> session;
  Guarded(st, [&] { session = std::make_unique<CSession>(""); });
  ViInt32 out = 0;
  for (auto _ : st) {
    if (!session) break;
    if (QuarnPlatform_GetAttributeViInt32(session->Get(), "", kDomain, &out) < 0) {
      st.SkipWithError("a read failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CApiReadOwnSessionPerThread)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// The same reads one layer down, in the same program against the same stand-in, so that the two
// columns compare: each thread reads get_LXIDomain on an implementation root of its own.
void BM_CApiBenchImplementationReadOwnSessionPerThread(benchmark::State& st) {
  std::unique_ptr<LibPlatform> platform;
  Guarded(st, [&] {
    platform.reset(CreateLibPlatform());
    platform->Initialize(quarn_bench::RoadResource(), false, false, "");
  });
  int32_t out = 0;
  for (auto _ : st) {
    if (!platform) break;
    try {
      platform->get_LXIDomain(&out);
    } catch (...) {
      st.SkipWithError("a read failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
  if (platform) {
    try {
      platform->Close();
    } catch (...) {
      // A failed read has already said so.
    }
  }
}
BENCHMARK(BM_CApiBenchImplementationReadOwnSessionPerThread)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// Every thread reads on one session, holding the session's lock around each read.
std::unique_ptr<CSession> lockedSession;
std::atomic<int64_t> lockedErrors{0};

void OpenLocked(const benchmark::State&) {
  lockedErrors = 0;
  try {
    lockedSession = std::make_unique<CSession>("");
  } catch (...) {
    // Every thread sees the missing session and reports it.
  }
}

void CloseLocked(const benchmark::State&) { lockedSession.reset(); }

void BM_CApiReadLockedSession(benchmark::State& st) {
  if (!lockedSession) st.SkipWithError("the shared session did not open");
  ViInt32 out = 0;
  for (auto _ : st) {
    if (!lockedSession) break;
    const ViSession vi = lockedSession->Get();
    ViBoolean hasLock = VI_FALSE;
    if (QuarnPlatform_LockSession(vi, &hasLock) < 0 ||
        QuarnPlatform_GetAttributeViInt32(vi, "", kDomain, &out) < 0 ||
        QuarnPlatform_UnlockSession(vi, &hasLock) < 0)
      ++lockedErrors;
    benchmark::DoNotOptimize(out);
  }
  st.SetItemsProcessed(st.iterations());
  if (st.thread_index() == 0) {
    st.counters["errors"] = static_cast<double>(lockedErrors.load());
    if (lockedErrors.load() != 0) st.SkipWithError("reads on the shared session failed");
  }
}
BENCHMARK(BM_CApiReadLockedSession)
    ->Setup(OpenLocked)->Teardown(CloseLocked)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace
