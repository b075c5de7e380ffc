#pragma once
// A controller stand-in that a session reaches over DDS: the default tree with the controller's
// behaviour, served over HTTP (which gives the node its id, "127.0.0.1:PORT") and over DDS in a
// domain of its own. And the session's side: a DDS transport made ahead of Initialize with short
// waits, so that only a silent peer makes a test wait.
//
//   quarn_test::DdsPeer peer;
//   UseFastDdsTransport(*platform, peer.domain);
//   platform->Initialize(peer.Host(), false, false, "DriverSetup=" + peer.DriverSetup());

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "dds/dds_client_manager.h"
#include "session/imp_quarn_inherent.h"
#include "tests/support/dds_domain.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "tools/controller-sim/dds_face.h"

namespace quarn_test {

// Match waits end as soon as the match is made; the waits for silence are short.
inline DDSWaitTimes FastWaits() {
  DDSWaitTimes waits;
  waits.settle = std::chrono::milliseconds(0);
  waits.readerMatch = std::chrono::milliseconds(2000);
  waits.writerMatch = std::chrono::milliseconds(2000);
  waits.nodeReply = std::chrono::milliseconds(1000);
  return waits;
}

class DdsPeer {
 public:
  explicit DdsPeer(dds_domainid_t id = ClaimDomainId()) : domain(id) {
    sim.LoadDefaultTree();
    behaviour = std::make_unique<SimControllerBehaviour>(sim);
    sim.Start();
    face = std::make_unique<ControllerDdsFace>(sim, domain, sim.BaseUrl());
    face->Start();
  }
  ~DdsPeer() {
    face.reset();
    sim.Stop();
  }
  DdsPeer(const DdsPeer&) = delete;
  DdsPeer& operator=(const DdsPeer&) = delete;

  // The resource name of the controller, which is also its DDS node id.
  std::string Host() const { return sim.BaseUrl(); }
  // The DriverSetup entries of a session over DDS in the peer's domain.
  std::string DriverSetup() const {
    return "DDSControl=true, DDSDomainId=" + std::to_string(domain) +
           ", DDSNetworkInterface=127.0.0.1";
  }

  dds_domainid_t domain;
  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> behaviour;
  std::unique_ptr<ControllerDdsFace> face;
};

// Makes the session's DDS transport before its first Initialize, from the options that
// Initialize would give it, with fast waits; Initialize then keeps it.
inline DDSClientManager& UseFastDdsTransport(
    ImpQuarnInherent& session, dds_domainid_t domain,
    std::chrono::nanoseconds requestTimeout = std::chrono::seconds(2)) {
  session.options.ddsDomainId = domain;
  session.options.ddsNetworkInterface = "127.0.0.1";
  auto manager = std::make_unique<DDSClientManager>(&session);
  manager->waits = FastWaits();
  manager->requestTimeout = requestTimeout;
  DDSClientManager& made = *manager;
  session.clientManager = std::move(manager);
  return made;
}

// Waits, at most 5 s, until the configuration topic's writer has met the request readers of
// `nodes` nodes, as the handshake makes sure before the first request.
inline void WaitForPeers(DDSClientManager& manager, int nodes) {
  for (int tries = 0; tries < 500; ++tries) {
    dds_publication_matched_status_t status{};
    dds_get_publication_matched_status(manager.ConfigurationTopic().Writer(), &status);
    if (static_cast<int>(status.current_count) >= nodes) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the nodes' request readers were not met";
}

}  // namespace quarn_test
