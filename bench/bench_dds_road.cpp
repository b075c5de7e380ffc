// The main road over DDS. get_LXIDomain and put_LXIDomain of a whole ImpPlatform session over DDS
// (frame, typed access, DDS client manager, configuration topic) on the controller-sim program's
// DDS face, a separate process, beside a bare Cyclone DDS participant that sends the same
// PelkConfiguration request samples to the same peer and takes its reply, in the same run; the
// difference is the driver's own cost per call. Then the time of a DDS Initialize of one node,
// with the driver's default waits (what an application sees) and with waits that end at the
// match (what the exchange itself costs).
//
// The session and the bare participant never live at the same time: both would join the one
// Cyclone domain of the id in this process and take each other's replies.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <dds/dds.h>

#include "bench/bench_support.h"
#include "dds/configuration_value.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_participant.h"
#include "dds/sample.h"
#include "dds/type_support.h"
#include "root/imp_platform.h"

namespace {

// The benchmarks run in a private network namespace of their own.
constexpr int32_t kDomain = 7;
constexpr const char* kInterface = "127.0.0.1";
constexpr const char* kPlatformPath = "card/slot0_1/platform_1_3/";
constexpr const char* kMember = "lxidomain";

using quarn_bench::Guarded;

// The controller-sim program serving HTTP on an ephemeral port and DDS in the domain, as the node
// "127.0.0.1:PORT", the host of the resource name. Stopped when the benchmarks end; it shares
// their standard error stream.
quarn_bench::SimProcess& Peer() {
  static quarn_bench::SimProcess peer({"--dds", std::to_string(kDomain)});
  return peer;
}

std::string DriverSetup() {
  return "DriverSetup=DDSControl=true, DDSDomainId=" + std::to_string(kDomain) +
         ", DDSNetworkInterface=" + kInterface;
}

// A session opened over DDS with the driver's defaults, except, when `fastWaits`, the waits that
// let discovery settle: those end as soon as the peer is matched.
class DdsSession {
 public:
  explicit DdsSession(bool fastWaits) : root_(CreateLibPlatform()) {
    if (fastWaits) {
      auto& platform = dynamic_cast<ImpPlatform&>(*root_);
      platform.options.ddsDomainId = kDomain;
      platform.options.ddsNetworkInterface = kInterface;
      auto manager = std::make_unique<DDSClientManager>(&platform);
      manager->waits.settle = std::chrono::milliseconds(0);
      platform.clientManager = std::move(manager);
    }
    root_->Initialize("TCPIP0::" + Peer().HostAndPort() + "::INSTR", false, false, DriverSetup());
  }
  ~DdsSession() {
    try {
      root_->Close();
    } catch (...) {
      // A benchmark that failed has already said so.
    }
  }
  DdsSession(const DdsSession&) = delete;
  DdsSession& operator=(const DdsSession&) = delete;

  LibPlatform* operator->() const { return root_.get(); }

  // The path the session reads the member at.
  std::string MemberPath() const {
    auto& platform = dynamic_cast<ImpPlatform&>(*root_);
    return platform.clientManager->GetAddressGroup(platform.platformNode).front() + kMember;
  }

 private:
  std::unique_ptr<LibPlatform> root_;
};

// ---- The whole session ----

void BM_DdsRoadGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    DdsSession session(true);
    session->put_LXIDomain(7);
    int32_t out = 0;
    for (auto _ : st) {
      session->get_LXIDomain(&out);
      benchmark::DoNotOptimize(out);
    }
    if (out != 7) st.SkipWithError("read a wrong value");
  });
}
BENCHMARK(BM_DdsRoadGetLXIDomain)->UseRealTime();

void BM_DdsRoadPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    DdsSession session(true);
    int32_t val = 0;
    for (auto _ : st) session->put_LXIDomain(++val);
    int32_t stored = 0;
    session->get_LXIDomain(&stored);
    if (stored != val) st.SkipWithError("the last write did not arrive");
  });
}
BENCHMARK(BM_DdsRoadPutLXIDomain)->UseRealTime();

// ---- The same samples on a bare Cyclone participant ----

// A participant of its own in the domain, with the configuration topic's reader and writer as
// the driver sets them up (reliable, classic CDR, its own samples not delivered to itself).
class BareExchange {
 public:
  explicit BareExchange(std::string node) : node_(std::move(node)) {
    const std::string configuration =
        DomainConfiguration(kDomain, kInterface, FindAdapterIndex(kInterface, false));
    domain_ = Checked(dds_create_domain(kDomain, configuration.c_str()), "dds_create_domain");
    participant_ = Checked(dds_create_participant(kDomain, nullptr, nullptr), "dds_create_participant");
    const dds_entity_t topic =
        Checked(CreateTopic<PelkConfiguration>(participant_, nullptr), "dds_create_topic");
    dds_qos_t* qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 32);
    dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
    UseClassicCdr(qos);
    reader_ = dds_create_reader(participant_, topic, qos, nullptr);
    writer_ = dds_create_writer(participant_, topic, qos, nullptr);
    dds_delete_qos(qos);
    Checked(reader_, "dds_create_reader");
    Checked(writer_, "dds_create_writer");
    waitset_ = Checked(dds_create_waitset(participant_), "dds_create_waitset");
    const dds_entity_t condition = Checked(
        dds_create_readcondition(reader_, DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE |
                                              DDS_ANY_INSTANCE_STATE),
        "dds_create_readcondition");
    Checked(dds_waitset_attach(waitset_, condition, 0), "dds_waitset_attach");
  }
  ~BareExchange() {
    if (participant_ > 0) dds_delete(participant_);
    if (domain_ > 0) dds_delete(domain_);
  }
  BareExchange(const BareExchange&) = delete;
  BareExchange& operator=(const BareExchange&) = delete;

  // A request of one path with one value; the caller may change the value between exchanges.
  Sample<PelkConfiguration> Request(const std::string& path) const {
    Sample<PelkConfiguration> request;
    SetText(request->hosts, node_, "hosts");
    AppendText(request->path, path, "path");
    request->type = PelkConfigurationRequest;
    return request;
  }

  // Sends the request under the next sequence number and takes the peer's reply; false when none
  // comes within `timeout`. `reply` receives the reply's first value.
  bool Exchange(PelkConfiguration& request, int64_t* reply,
                std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    request.sequenceNum = ++sequence_;
    if (dds_write(writer_, &request) < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      void* buffer = reply_.get();
      dds_sample_info_t info;
      while (dds_take_mask(reader_, &buffer, &info, 1, 1, DDS_NOT_READ_SAMPLE_STATE) == 1) {
        const auto* sample = static_cast<const PelkConfiguration*>(buffer);
        const bool answered = info.valid_data && sample->type == PelkConfigurationResponse &&
                              sample->sequenceNum == sequence_;
        if (answered && reply != nullptr) {
          *reply = sample->values._length == 1 && Discriminator(sample->values._buffer[0]) ==
                                                      ConfigurationTypeInt
                       ? sample->values._buffer[0]._u.intValue
                       : -1;
        }
        const bool failed = answered && reply == nullptr && sample->values._length != 0;
        if (answered) return !failed;
      }
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      dds_waitset_wait(waitset_, nullptr, 0,
                       std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
  }

  // Sends reads until the peer answers one, as the driver's match waits make sure before its
  // first request.
  void WaitForPeer(PelkConfiguration& read) {
    for (int tries = 0; tries < 100; ++tries) {
      int64_t value = 0;
      if (Exchange(read, &value, std::chrono::milliseconds(100))) return;
    }
    throw std::runtime_error("the peer answered no request");
  }

 private:
  static dds_entity_t Checked(dds_entity_t result, const char* call) {
    if (result < 0) throw std::runtime_error(std::string(call) + ": " + dds_strretcode(result));
    return result;
  }

  std::string node_;
  dds_entity_t domain_ = 0;
  dds_entity_t participant_ = 0;
  dds_entity_t reader_ = 0;
  dds_entity_t writer_ = 0;
  dds_entity_t waitset_ = 0;
  uint32_t sequence_ = 0;
  Sample<PelkConfiguration> reply_;
};

// The member's path as the driver sends it.
const std::string& MemberPath() {
  static const std::string path = DdsSession(true).MemberPath();
  return path;
}

void BM_BareDdsGetLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    const std::string path = MemberPath();
    BareExchange bare(Peer().HostAndPort());
    Sample<PelkConfiguration> write = bare.Request(path);
    SetIntValue(AppendValue(write->values), 7);
    bare.WaitForPeer(*write);
    Sample<PelkConfiguration> read = bare.Request(path);
    SetGetValue(AppendValue(read->values), false);
    int64_t out = 0;
    for (auto _ : st) {
      if (!bare.Exchange(*read, &out)) {
        st.SkipWithError("no reply");
        break;
      }
      benchmark::DoNotOptimize(out);
    }
    if (out != 7) st.SkipWithError("read a wrong value");
  });
}
BENCHMARK(BM_BareDdsGetLXIDomain)->UseRealTime();

void BM_BareDdsPutLXIDomain(benchmark::State& st) {
  Guarded(st, [&] {
    const std::string path = MemberPath();
    BareExchange bare(Peer().HostAndPort());
    Sample<PelkConfiguration> write = bare.Request(path);
    ConfigurationValue& value = AppendValue(write->values);
    SetIntValue(value, 0);
    bare.WaitForPeer(*write);
    int64_t val = 0;
    for (auto _ : st) {
      value._u.intValue = ++val;
      if (!bare.Exchange(*write, nullptr)) {
        st.SkipWithError("no reply, or the write was refused");
        break;
      }
    }
    Sample<PelkConfiguration> read = bare.Request(path);
    SetGetValue(AppendValue(read->values), false);
    int64_t stored = 0;
    if (!bare.Exchange(*read, &stored) || stored != val) {
      st.SkipWithError("the last write did not arrive");
    }
  });
}
BENCHMARK(BM_BareDdsPutLXIDomain)->UseRealTime();

// ---- Initialize of one node ----

// Participant, configuration topic, the settle and match waits, the node handshake, card
// discovery, and Close.
void BM_DdsInitializeOneNode(benchmark::State& st) {
  const bool fastWaits = st.range(0) != 0;
  Guarded(st, [&] {
    Peer();
    for (auto _ : st) DdsSession session(fastWaits);
  });
}
BENCHMARK(BM_DdsInitializeOneNode)
    ->ArgName("fast_waits")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
