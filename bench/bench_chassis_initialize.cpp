// Initialize of a whole session on controllers whose chassis grows: the stand-in's default chassis
// (fans, power lines, sensors, bus segments with eight lines each, routes) and that chassis with
// every count multiplied by 10 and by 100. Beside it, in the same run, a bare keep-alive libcurl
// handle makes the same GET requests in the same order (recorded from one Initialize on an
// in-process stand-in serving the same tree) and decodes their bodies; the difference is what
// the driver adds: the frame, the transport, node registration and the objects of the tree.
// Then the memory that one chassis object costs, from the growth between the smallest and the
// largest tree.
//
// The stand-ins run as separate controller-sim processes, so that their threads and request logs
// are not counted in this process.

#include <malloc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "bench/bench_support.h"
#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using quarn_bench::BareHandle;
using quarn_bench::Guarded;
using quarn_bench::ResidentBytes;
using quarn_bench::SimProcess;

// One chassis size served by its own controller-sim process, with the GETs one Initialize on it
// makes (tree paths, in order).
struct ChassisTree {
  explicit ChassisTree(int scale)
      : process({"--chassis-scale", std::to_string(scale)}),
        objects(SimChassisSize::Scaled(scale).Objects()) {
    ControllerSim recorder;
    recorder.LoadDefaultTree();
    SimControllerBehaviour controller(recorder);
    SimChassisBehaviour chassis(recorder, SimChassisSize::Scaled(scale));
    recorder.Start();
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    platform->Initialize(Resource(recorder.BaseUrl()), false, false, "");
    platform->Close();
    for (const SimRequest& request : recorder.Requests()) {
      if (request.method != "GET") throw std::runtime_error("Initialize wrote " + request.target);
      targets.push_back(request.target);
    }
  }

  static std::string Resource(const std::string& hostAndPort) {
    return "TCPIP0::" + hostAndPort + "::INSTR";
  }

  SimProcess process;
  int objects;
  std::vector<std::string> targets;
};

ChassisTree& TreeOf(int scale) {
  static std::map<int, std::unique_ptr<ChassisTree>> trees;
  std::unique_ptr<ChassisTree>& tree = trees[scale];
  if (!tree) tree = std::make_unique<ChassisTree>(scale);
  return *tree;
}

// The chassis objects a session holds: the chassis and every part below it.
int ObjectsOf(LibPlatform& platform) {
  std::size_t objects = 0;
  for (const auto& chassis : static_cast<ImpPlatformChassiss*>(platform.chassiss)->items) {
    objects += 1;
    objects += static_cast<ImpPlatformFans*>(chassis->Fans)->items.size();
    objects += static_cast<ImpPlatformPowerLines*>(chassis->PowerLines)->items.size();
    objects += static_cast<ImpPlatformTemperatures*>(chassis->Temperatures)->items.size();
    objects += static_cast<ImpPlatformRoutes*>(chassis->Routes)->items.size();
    for (const auto& bus : static_cast<ImpPlatformBuss*>(chassis->Buss)->items) {
      objects += 1 + static_cast<ImpPlatformLines*>(bus->Lines)->items.size();
    }
  }
  return static_cast<int>(objects);
}

void Report(benchmark::State& st, const ChassisTree& tree) {
  st.counters["objects"] = tree.objects;
  st.counters["gets"] = static_cast<double>(tree.targets.size());
}

void BM_InitializeChassis(benchmark::State& st) {
  Guarded(st, [&] {
    ChassisTree& tree = TreeOf(static_cast<int>(st.range(0)));
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    const std::string resource = ChassisTree::Resource(tree.process.HostAndPort());
    int built = 0;
    for (auto _ : st) {
      platform->Initialize(resource, false, false, "");
      st.PauseTiming();
      built = ObjectsOf(*platform);
      platform->Close();
      st.ResumeTiming();
    }
    if (built != tree.objects) st.SkipWithError("Initialize built another tree");
    Report(st, tree);
  });
}
BENCHMARK(BM_InitializeChassis)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_BareCurlInitializeGets(benchmark::State& st) {
  Guarded(st, [&] {
    ChassisTree& tree = TreeOf(static_cast<int>(st.range(0)));
    std::vector<std::string> urls;
    for (const std::string& target : tree.targets) {
      urls.push_back(tree.process.HostAndPort() + target);
    }
    BareHandle handle(urls.front());
    curl_easy_setopt(handle.easy, CURLOPT_HTTPGET, 1L);
    for (auto _ : st) {
      for (const std::string& url : urls) {
        curl_easy_setopt(handle.easy, CURLOPT_URL, url.c_str());
        handle.body.clear();
        const long status = handle.Status();
        if (status == 0) throw std::runtime_error("request failed: " + url);
        if (status != 200) continue;
        pakt::Object value;
        if (!pakt::Decode(handle.body.data(), handle.body.size(), value)) {
          throw std::runtime_error("undecodable body: " + url);
        }
        benchmark::DoNotOptimize(value);
      }
    }
    Report(st, tree);
  });
}
BENCHMARK(BM_BareCurlInitializeGets)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// What a session holds more after Initialize than before, on the heap and resident.
struct Growth {
  double heap = 0;
  double resident = 0;
};

Growth InitializeGrowth(LibPlatform& platform, const ChassisTree& tree) {
  malloc_trim(0);
  const double heapBefore = static_cast<double>(mallinfo2().uordblks);
  const double residentBefore = ResidentBytes();
  platform.Initialize(ChassisTree::Resource(tree.process.HostAndPort()), false, false, "");
  Growth growth{static_cast<double>(mallinfo2().uordblks) - heapBefore,
                ResidentBytes() - residentBefore};
  if (ObjectsOf(platform) != tree.objects) {
    throw std::runtime_error("Initialize built another tree");
  }
  platform.Close();
  return growth;
}

// The smallest tree's growth holds what every Initialize costs besides the chassis; the growth
// between it and the largest tree, per object, is what one chassis object costs.
void BM_MemoryPerChassisObject(benchmark::State& st) {
  Guarded(st, [&] {
    ChassisTree& small = TreeOf(1);
    ChassisTree& large = TreeOf(100);
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    Growth smallGrowth;
    Growth largeGrowth;
    for (auto _ : st) {
      // What the first Initialize of a process pays once (libraries, pools) is not counted.
      InitializeGrowth(*platform, small);
      smallGrowth = InitializeGrowth(*platform, small);
      largeGrowth = InitializeGrowth(*platform, large);
    }
    const double objects = large.objects - small.objects;
    st.counters["heap_per_object"] = (largeGrowth.heap - smallGrowth.heap) / objects;
    st.counters["rss_per_object"] = (largeGrowth.resident - smallGrowth.resident) / objects;
    st.counters["objects"] = large.objects;
  });
}
BENCHMARK(BM_MemoryPerChassisObject)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
