// Faults under load at the object layer: eight threads open, use and close root objects as
// clients do while the controller stand-in drops connections, stalls, and cuts replies short.
// Every call must come back with an HRESULT, a failure with the driver's error object; no COM
// object may outlive the run, and the stand-in must never receive a request that is not whole.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_object.h"
#include "tests/com/wrappers/driver_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRoundsPerThread = 4;

// What the calls came to: how many succeeded and failed clearly, and the first few that failed
// without the driver's error object.
class Outcomes {
 public:
  void Check(const char* call, HRESULT hr) {
    if (SUCCEEDED(hr)) {
      ++succeeded;
      return;
    }
    ComPtr<IErrorInfo> info;
    Bstr description;
    if (GetErrorInfo(0, info.Receive()) == S_OK && info &&
        SUCCEEDED(info->GetDescription(description.Receive())) &&
        description.Utf8().starts_with("QuarnPlatform: ")) {
      ++failedClearly;
      std::lock_guard lock(mutex_);
      ++failures_[description.Utf8().substr(0, 80)];
      return;
    }
    std::lock_guard lock(mutex_);
    unclear_.push_back(std::string(call) + " answered " +
                       std::to_string(static_cast<uint32_t>(hr)) + " without the driver's error");
  }
  std::vector<std::string> Unclear() const {
    std::lock_guard lock(mutex_);
    return unclear_;
  }
  std::string Failures() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& [description, count] : failures_)
      text += "  " + std::to_string(count) + "x " + description + "\n";
    return text;
  }

  std::atomic<int> succeeded{0};
  std::atomic<int> failedClearly{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> unclear_;
  std::map<std::string, int> failures_;
};

// One client thread: root objects made, initialised on the stand-in, read and written, closed
// and released, round after round.
void Client(const std::string& resource, int thread, Outcomes& outcomes) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
  for (int round = 0; round < kRoundsPerThread; ++round) {
    ComPtr<IQuarnPlatform> driver;
    const HRESULT made = CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IQuarnPlatform, driver.ReceiveVoid());
    outcomes.Check("CoCreateInstance", made);
    if (FAILED(made)) continue;
    Bstr name(resource), options("");
    const HRESULT opened = driver->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE,
                                              options.Get());
    outcomes.Check("Initialize", opened);
    if (SUCCEEDED(opened)) {
      for (int call = 0; call < 3; ++call) {
        LONG domain = -1;
        outcomes.Check("get_LXIDomain", driver->get_LXIDomain(&domain));
        outcomes.Check("put_LXIDomain", driver->put_LXIDomain(thread * 100 + round));
      }
    }
    // Close answers on an object whose Initialize failed as well.
    outcomes.Check("Close", driver->Close());
    SetErrorInfo(0, nullptr);
  }
  CoUninitialize();
}

using ObjectFaultsUnderLoad = driver_test::DriverTest;

TEST_F(ObjectFaultsUnderLoad,
       EightThreadsOpeningAndClosingRootsWhileTheControllerDropsAndStallsGetAnHresultForEveryCall) {
  // The fixture's root opened and closed first, so that what lives for the process (the type
  // library, the class factories) is counted before the clients start.
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(driver->Close(), S_OK);
  const int64_t beforeClients = LiveComObjects();

  // Faults come and go while the clients run: each wears off after a few requests.
  std::atomic<bool> running{true};
  std::thread faults([&] {
    const SimFault kinds[] = {
        {.count = 3, .drop = true},
        {.count = 4, .delayMs = 150},
        {.method = "GET", .count = 2, .truncated = true},
        {.method = "PUT", .count = 2, .drop = true},
        {.count = 2, .delayMs = 40, .drop = true},
    };
    for (size_t i = 0; running; ++i) {
      sim.SetFault("*", kinds[i % std::size(kinds)]);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });

  Outcomes outcomes;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back(Client, sim.BaseUrl(), t, std::ref(outcomes));
  for (std::thread& client : clients) client.join();
  running = false;
  faults.join();
  sim.ClearFaults();

  EXPECT_EQ(outcomes.Unclear(), std::vector<std::string>{});
  EXPECT_GT(outcomes.succeeded.load(), 0);
  EXPECT_GT(outcomes.failedClearly.load(), 0) << "no fault reached a call";
  EXPECT_EQ(LiveComObjects(), beforeClients);
  EXPECT_EQ(sim.IncompleteRequestCount(), 0);
  for (const SimRequest& request : sim.Requests()) {
    EXPECT_TRUE(request.method != "PUT" || request.bodyDecoded) << request.target;
  }
  std::cout << "calls that succeeded: " << outcomes.succeeded << ", failed with the driver's "
            << "error: " << outcomes.failedClearly << "\n" << outcomes.Failures();
}

}  // namespace
