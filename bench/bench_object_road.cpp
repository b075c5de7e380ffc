// The object road of a member access: get_LXIDomain and put_LXIDomain through the root object's
// interface as a client holds it (interface entry, wrapper engine, body, implementation, session
// main road), beside the same member through the implementation object alone and a bare
// keep-alive libcurl handle making the same GET and PUT to the same stand-in in the same run.
// Then the cost of the method trace: the same road with the XML trace on, and a simulated read
// (answered by the wrapper without I/O) with the trace off and on.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/road_support.h"
#include "com/wrappers/driver_classes.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "root/imp_platform.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using quarn_bench::Guarded;

using quarn_bench::kMember;
using quarn_bench::kPlatformPath;

ControllerSim& Sim() { return quarn_bench::RoadSim(); }

using quarn_bench::RoadResource;

// A folder for the trace files of this run, removed at exit.
const std::string& TraceFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/bench_object_road.XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("no folder for the trace files");
    std::atexit([] { std::filesystem::remove_all(TraceFolder()); });
    return std::string(name);
  }();
  return folder;
}

// Trace records go to a file of the run; no size limit stops them.
std::string TracedOptions(const std::string& options) {
  return options + (options.empty() ? "" : ", ") + "DriverSetup=Trace=true, TraceName=" +
         TraceFolder() + "/trace, TraceSizeMax=-1";
}

// A root object made and initialised as a client does it, closed and released at the end.
class RootObject {
 public:
  explicit RootObject(const std::string& options) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    RegisterDriverClasses();
    Check(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER, IID_IQuarnPlatform,
                           driver_.ReceiveVoid()));
    Bstr name(RoadResource()), optionString(options);
    Check(driver_->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE, optionString.Get()));
  }
  ~RootObject() {
    if (driver_) driver_->Close();
  }
  RootObject(const RootObject&) = delete;
  RootObject& operator=(const RootObject&) = delete;

  IQuarnPlatform* operator->() const { return driver_.Get(); }

  // A failure as the driver's error text.
  static void Check(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    ComPtr<IErrorInfo> info;
    Bstr text;
    if (GetErrorInfo(0, info.Receive()) == S_OK && info) info->GetDescription(text.Receive());
    throw std::runtime_error("HRESULT " + std::to_string(static_cast<uint32_t>(hr)) + " " +
                             text.Utf8());
  }

 private:
  ComPtr<IQuarnPlatform> driver_;
};

void ObjectGet(benchmark::State& st, const std::string& options, LONG expected) {
  Guarded(st, [&] {
    Sim().SetValue(std::string(kPlatformPath) + kMember, pakt::Object(int64_t{7}));
    RootObject root(options);
    LONG out = 0;
    for (auto _ : st) {
      RootObject::Check(root->get_LXIDomain(&out));
      benchmark::DoNotOptimize(out);
    }
    if (out != expected) st.SkipWithError("read a wrong value");
  });
}

void ObjectPut(benchmark::State& st, const std::string& options) {
  Guarded(st, [&] {
    RootObject root(options);
    LONG val = 0;
    for (auto _ : st) RootObject::Check(root->put_LXIDomain(++val));
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != val) st.SkipWithError("the last write did not arrive");
  });
}

// ---- Through the root object's interface

void BM_ObjectRoadGetLXIDomain(benchmark::State& st) { ObjectGet(st, "", 7); }
BENCHMARK(BM_ObjectRoadGetLXIDomain)->UseRealTime();

void BM_ObjectRoadPutLXIDomain(benchmark::State& st) { ObjectPut(st, ""); }
BENCHMARK(BM_ObjectRoadPutLXIDomain)->UseRealTime();

void BM_ObjectRoadTracedGetLXIDomain(benchmark::State& st) { ObjectGet(st, TracedOptions(""), 7); }
BENCHMARK(BM_ObjectRoadTracedGetLXIDomain)->UseRealTime();

void BM_ObjectRoadTracedPutLXIDomain(benchmark::State& st) { ObjectPut(st, TracedOptions("")); }
BENCHMARK(BM_ObjectRoadTracedPutLXIDomain)->UseRealTime();

// A simulated session answers the read in the wrapper: what remains is the object layer's own
// cost, with and without a trace record per call.
void BM_ObjectSimulatedGetLXIDomain(benchmark::State& st) { ObjectGet(st, "Simulate=true", 0); }
BENCHMARK(BM_ObjectSimulatedGetLXIDomain)->UseRealTime();

void BM_ObjectSimulatedTracedGetLXIDomain(benchmark::State& st) {
  ObjectGet(st, TracedOptions("Simulate=true"), 0);
}
BENCHMARK(BM_ObjectSimulatedTracedGetLXIDomain)->UseRealTime();

// ---- Through the implementation object

void BM_ImplementationGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    Sim().SetValue(std::string(kPlatformPath) + kMember, pakt::Object(int64_t{7}));
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    platform->Initialize(RoadResource(), false, false, "");
    int32_t out = 0;
    for (auto _ : st) {
      platform->get_LXIDomain(&out);
      benchmark::DoNotOptimize(out);
    }
    platform->Close();
    if (out != 7) st.SkipWithError("read a wrong value");
  });
}
BENCHMARK(BM_ImplementationGetLXIDomain)->UseRealTime();

void BM_ImplementationPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    platform->Initialize(RoadResource(), false, false, "");
    int32_t val = 0;
    for (auto _ : st) platform->put_LXIDomain(++val);
    platform->Close();
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != val) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_ImplementationPutLXIDomain)->UseRealTime();

// ---- The same requests on a bare libcurl easy handle

const std::string& MemberUrl() { return quarn_bench::RoadMemberUrl(); }

void BM_ObjectBenchBareCurlGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    Sim().SetValue(std::string(kPlatformPath) + kMember, pakt::Object(int64_t{7}));
    quarn_bench::BareGetLoop(st, MemberUrl(), 7);
  });
}
BENCHMARK(BM_ObjectBenchBareCurlGetLXIDomain)->UseRealTime();

void BM_ObjectBenchBareCurlPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    const int64_t last = quarn_bench::BarePutLoop(st, MemberUrl());
    const auto stored = Sim().GetValue(std::string(kPlatformPath) + kMember);
    if (!stored || stored->AsInt64() != last) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_ObjectBenchBareCurlPutLXIDomain)->UseRealTime();

}  // namespace
