#pragma once
// DDSParticipant: the one domain participant of a DDS client manager, through which its topics
// reach the controller's DDS nodes.
//
// Cyclone DDS keeps one domain per domain id in a process. The first wrapper for an id creates
// that domain with a configuration of ours: the network interface of the session (its adapter),
// multicast allowed on that interface only, discovery announced every 2 seconds, and, when the
// interface is a loopback address, that address as a unicast peer so that processes on one
// machine find each other without multicast. Later wrappers for the id join the same domain, on
// the interface Cyclone runs it on only: a wrapper naming another interface is refused while the
// domain lives, one naming none joins it as it is. When Cyclone's choice cannot be read, the
// interface of the address the domain was made with stands for it; made on no address, nothing
// tells where it runs, and every wrapper joins it as it is. The last wrapper of a domain to go
// deletes it, which ends its threads, when no participant is left in it; the next wrapper for the
// id makes it anew. While another module of the process still has a participant there, the domain
// is left to it: later wrappers for the id join it as it is, as they join a domain that module
// made.
//
// The process-wide count libQuarnUtil::refcount says how many wrappers exist, here or in any other
// module of the process that shares the middleware. A constructor that throws gives its count and
// its share of the domain back.

#include <dds/dds.h>

#include <cstdint>
#include <string>

#include "dds/dds_entity.h"

// The debug levels of the session's options, applied to the domains made from now on: their
// tracing goes to the standard error stream, more of it the higher the level. 0 and 0 trace
// nothing.
void SetDdsDebugLevels(int32_t dcpsLevel, int32_t transportLevel);

// The decimal interface index of the local adapter whose first IPv4 address is the address (the
// last such adapter when there are several), else of the interface that the system routes the
// address through; "" when neither is found. Never fails. When verbose, the adapters and
// interfaces looked at go to the standard error stream.
std::string FindAdapterIndex(const std::string& address, bool verbose);

// The Cyclone configuration of a domain: the interface named by its index (or, without an index,
// by the address), multicast allowed, discovery every 2 seconds, the loopback address as a
// unicast peer, tracing as SetDdsDebugLevels says. An empty address and index name no interface.
std::string DomainConfiguration(int32_t domainId, const std::string& address,
                                const std::string& adapterIndex);

class DDSParticipant {
 public:
  // domainId -1 means domain 0. localAddress is the address of the network interface to use (an
  // IPv4 address, a ":port" after it ignored), or "" to leave the choice to Cyclone. An IPv6
  // address (also as "[address]:port", the port ignored) goes to Cyclone when the wrapper makes
  // the domain, but only IPv4 addresses are matched to interfaces: a living domain is joined on
  // an IPv6 address only when that is the domain's own (the one it was made with, or Cyclone
  // chose). Raises DDSException when the address is not an IP address or names another interface
  // than the one the process's domain runs on (an IPv6 address other than the domain's counts as
  // such; the text names both); when Cyclone refuses the domain or the participant, the wrapper
  // has no participant and construction still returns.
  DDSParticipant(int32_t domainId, const std::string& localAddress, bool verbose);
  ~DDSParticipant();
  DDSParticipant(const DDSParticipant&) = delete;
  DDSParticipant& operator=(const DDSParticipant&) = delete;

  // 0 when no participant could be made.
  dds_entity_t Participant() const noexcept { return participant_.get(); }
  int32_t DomainId() const noexcept { return domainId_; }
  // "PelkRtpsConfig" + the monotonic clock in nanoseconds at construction, unique in the
  // process; the participant carries it as its entity name.
  const std::string& ConfigurationName() const noexcept { return configurationName_; }
  const std::string& InstanceName() const noexcept { return instanceName_; }

 private:
  // First member: counted before anything else is made, given back after everything else went.
  struct Count {
    Count();
    ~Count();
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;
  };

  // The wrapper's part in the users of its domain, given back after the participant went.
  struct DomainShare {
    DomainShare() = default;
    ~DomainShare();
    DomainShare(const DomainShare&) = delete;
    DomainShare& operator=(const DomainShare&) = delete;
    // -1 while the wrapper counts in no domain's users.
    int32_t domainId = -1;
  };

  Count count_;
  DomainShare share_;
  int32_t domainId_;
  std::string configurationName_;
  std::string instanceName_;
  DdsEntity participant_;
};
