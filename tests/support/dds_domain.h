#pragma once
// A DDS domain of its own for one test: loopback only, no multicast, discovery by unicast to
// 127.0.0.1. Every test that makes a participant takes a domain id no other test uses, so tests
// running at the same time never see each other's samples.
//
// Domain ids in use: 11-19 the wire types (tests/dds/test_wire_exchange.cpp); 20-230 claimed at
// run time by ClaimDomainId, one or more per test process.

#include <dds/dds.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace quarn_test {

// A domain id that no other process in this network namespace holds while this process lives.
// An id is claimed by binding an abstract unix socket named after it: the kernel scopes those
// names to the network namespace (scripts/test.sh gives the whole run one) and frees the name
// when the process ends, however it ends.
inline dds_domainid_t ClaimDomainId() {
  for (dds_domainid_t id = 20; id <= 230; ++id) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "quarn-dds-domain-%d", static_cast<int>(id));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return id;  // kept open
    ::close(fd);
  }
  ADD_FAILURE() << "no DDS domain id is free";
  return 230;
}

class LoopbackDomain {
 public:
  explicit LoopbackDomain(dds_domainid_t id) : id_(id) {
    const std::string config =
        "<CycloneDDS><Domain id=\"any\"><General><Interfaces>"
        "<NetworkInterface address=\"127.0.0.1\"/></Interfaces>"
        "<AllowMulticast>false</AllowMulticast></General>"
        "<Discovery><Peers><Peer address=\"127.0.0.1\"/></Peers>"
        "<ParticipantIndex>auto</ParticipantIndex></Discovery></Domain></CycloneDDS>";
    domain_ = dds_create_domain(id, config.c_str());
    if (domain_ < 0) ADD_FAILURE() << "dds_create_domain: " << dds_strretcode(domain_);
    participant_ = dds_create_participant(id, nullptr, nullptr);
    if (participant_ < 0) ADD_FAILURE() << "dds_create_participant: " << dds_strretcode(participant_);
  }
  ~LoopbackDomain() {
    if (participant_ > 0) dds_delete(participant_);
    if (domain_ > 0) dds_delete(domain_);
  }
  LoopbackDomain(const LoopbackDomain&) = delete;
  LoopbackDomain& operator=(const LoopbackDomain&) = delete;

  dds_domainid_t Id() const { return id_; }
  dds_entity_t Participant() const { return participant_; }

 private:
  dds_domainid_t id_;
  dds_entity_t domain_ = -1;
  dds_entity_t participant_ = -1;
};

}  // namespace quarn_test
