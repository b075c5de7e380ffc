// The road of one member access: the method frame alone (call log closed), and a typed read and
// write through the frame and the HTTP transport to the controller stand-in on loopback.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "session/method_frame.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/http_client_manager.h"

namespace {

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

struct Road {
  Road() {
    sim.LoadTreeJson(R"({"card/": {"slot0_1/": {"platform_1_3/": {"lxidomain": 0}}}})");
    sim.Start();
    auto manager = std::make_unique<HTTPClientManager>();
    manager->session = &session;
    node = manager->AddAddressGroup({sim.BaseUrl() + "/card/slot0_1/platform_1_3/"});
    session.clientManager = std::move(manager);
  }
  ControllerSim sim;
  BenchSession session;
  int node = -1;
};

void BM_GetMemberIntOverHttp(benchmark::State& st) {
  Road road;
  int32_t out = 0;
  for (auto _ : st) {
    RunMethod(road.session, "Bench::get_LXIDomain", {}, FrameVariant::Property("LXIDomain"),
              [&] { road.session.GetMemberInt(road.node, "lxidomain", &out); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GetMemberIntOverHttp)->UseRealTime();

void BM_SetMemberIntOverHttp(benchmark::State& st) {
  Road road;
  int32_t val = 0;
  for (auto _ : st) {
    ++val;
    RunMethod(road.session, "Bench::put_LXIDomain", {{"val", val}},
              FrameVariant::Property("LXIDomain"),
              [&] { road.session.SetMemberInt(road.node, "lxidomain", val); });
  }
}
BENCHMARK(BM_SetMemberIntOverHttp)->UseRealTime();

}  // namespace
