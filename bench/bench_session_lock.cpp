// The session lock alone: eight threads take one session's lock, hold it a fixed 50 us and let it
// go again at once, so that the lock's own cost is known apart from the controller's speed. It
// reports the hand-over (from an unlock to the next waiter running inside the lock: median and
// 90th percentile) and the rate, which bench.sh sets beside the ideal one of a lock that costs
// nothing, one hold after another.
//
// The hold is a busy wait rather than a sleep: a sleep's own wake-up (timer slack, a sleeping
// processor) would come on top of the 50 us and vary with the machine, so the ideal rate would no
// longer be known; the hand-over, which the waiters alone decide, is the same either way.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/ivi_session/ivi_session.h"

namespace {

constexpr int kThreads = 8;
constexpr std::chrono::microseconds kHold{50};

using Clock = std::chrono::steady_clock;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

ViSession lockedVi = VI_NULL;
std::atomic<int64_t> lockErrors{0};
// Stamped by the owner just before it unlocks; read by the next owner inside the lock.
std::atomic<int64_t> releasedAt{0};
// Each thread's hand-overs, written in its loop only; thread 0 reads them all once every loop has
// ended (the benchmark's threads meet at the end of the loop).
std::vector<int64_t> handOvers[kThreads];

void OpenSession(const benchmark::State&) {
  lockErrors = 0;
  releasedAt = 0;
  for (std::vector<int64_t>& samples : handOvers) samples.clear();
  if (IviSession_New(&lockedVi) != VI_SUCCESS) lockedVi = VI_NULL;
}

void CloseSession(const benchmark::State&) {
  if (lockedVi != VI_NULL) IviSession_Dispose(lockedVi);
  lockedVi = VI_NULL;
}

double Percentile(std::vector<int64_t>& samples, double fraction) {
  if (samples.empty()) return 0;
  auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * double(samples.size() - 1));
  std::nth_element(samples.begin(), at, samples.end());
  return static_cast<double>(*at);
}

void BM_SessionLockHandOver(benchmark::State& st) {
  if (lockedVi == VI_NULL) st.SkipWithError("the session did not open");
  std::vector<int64_t>& mine = handOvers[st.thread_index()];
  mine.reserve(static_cast<size_t>(st.max_iterations));
  const int64_t hold = std::chrono::nanoseconds(kHold).count();
  for (auto _ : st) {
    if (lockedVi == VI_NULL) break;
    const int64_t asked = Now();
    if (IviSession_Lock(lockedVi, nullptr) != VI_SUCCESS) {
      ++lockErrors;
      break;
    }
    const int64_t got = Now();
    // Only a thread that was already waiting when the lock was let go saw a hand-over.
    const int64_t released = releasedAt.load(std::memory_order_relaxed);
    if (released > asked) mine.push_back(got - released);
    while (Now() - got < hold) {
    }
    releasedAt.store(Now(), std::memory_order_relaxed);
    if (IviSession_Unlock(lockedVi, nullptr) != VI_SUCCESS) {
      ++lockErrors;
      break;
    }
  }
  st.SetItemsProcessed(st.iterations());
  if (st.thread_index() != 0) return;
  if (lockErrors.load() != 0) {
    st.SkipWithError("the session lock failed");
    return;
  }
  std::vector<int64_t> all;
  for (const std::vector<int64_t>& samples : handOvers)
    all.insert(all.end(), samples.begin(), samples.end());
  st.counters["handover_median_ns"] = Percentile(all, 0.5);
  st.counters["handover_p90_ns"] = Percentile(all, 0.9);
  st.counters["handovers"] = static_cast<double>(all.size());
}
BENCHMARK(BM_SessionLockHandOver)
    ->Setup(OpenSession)->Teardown(CloseSession)
    ->Threads(kThreads)->UseRealTime();

}  // namespace
