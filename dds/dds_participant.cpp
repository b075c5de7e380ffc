#include "dds/dds_participant.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "dds/chosen_interface.h"
#include "dds/dds_exception.h"
#include "util/quarn_util.h"

namespace {

std::atomic<int32_t> dcpsDebugLevel{0};
std::atomic<int32_t> transportDebugLevel{0};

// The domains the wrappers made, by id, each given up when the last wrapper using it goes. Never
// destroyed, since a wrapper may outlive the static objects of this module.
struct Service {
  struct Domain {
    dds_entity_t entity;
    // The interface Cyclone runs it on (its index; when Cyclone did not tell, that of the address
    // it was made with, 0 without one) and the address that names it in messages.
    unsigned interfaceIndex;
    std::string address;
    int users;
  };
  std::mutex mutex;
  std::map<dds_domainid_t, Domain> domains;
};

Service& TheService() {
  static Service* service = new Service();
  return *service;
}

const char* Verbosity(int32_t level) {
  if (level <= 0) return nullptr;
  if (level == 1) return "warning";
  if (level <= 3) return "info";
  if (level <= 5) return "config";
  if (level <= 7) return "fine";
  if (level <= 9) return "finer";
  return "finest";
}

bool IsIpv4(const std::string& text) {
  in_addr parsed;
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool IsIpv6(const std::string& text) {
  in6_addr parsed;
  return inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::stoi(text) <= 65535;
}

// The address part of the interface text. It goes into an XML configuration, so nothing but an
// address is let through.
std::string InterfaceAddress(const std::string& text) {
  if (text.empty() || IsIpv4(text) || IsIpv6(text)) return text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && IsPort(text.substr(colon + 1))) {
    std::string host = text.substr(0, colon);
    if (IsIpv4(host)) return host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
        IsIpv6(host.substr(1, host.size() - 2))) {
      return host.substr(1, host.size() - 2);
    }
  }
  throw DDSException("The DDS network interface \"" + text + "\" is not an IP address");
}

bool IsLoopback(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string IPv4Text(const sockaddr* address) {
  sockaddr_in v4;
  std::memcpy(&v4, address, sizeof v4);
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr ? text : "";
}

// The interface that owns a local IPv4 address (any of its addresses); 0 when none does.
unsigned OwnerOf(const in_addr& local) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  for (ifaddrs* it = list; it != nullptr && index == 0; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in v4;
    std::memcpy(&v4, it->ifa_addr, sizeof v4);
    if (v4.sin_addr.s_addr == local.s_addr) index = if_nametoindex(it->ifa_name);
  }
  freeifaddrs(list);
  return index;
}

bool HasInterface(unsigned index) {
  char name[IF_NAMESIZE] = {};
  return if_indextoname(index, name) != nullptr;
}

// The interface the system would send to the address through: the one owning the source
// address that a datagram socket connected to it is given. Nothing is sent.
unsigned BestInterfaceTowards(const std::string& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  unsigned index = 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    index = OwnerOf(local.sin_addr);
  }
  ::close(fd);
  return index;
}

std::string Described(const std::string& address) {
  return address.empty() ? "no network interface" : "the network interface " + address;
}

// The interface Cyclone runs a domain on when its configuration names the address: the adapter
// found for it, else the interface that owns it; 0 when there is none.
unsigned InterfaceOf(const std::string& address, const std::string& adapterIndex) {
  if (!adapterIndex.empty()) return static_cast<unsigned>(std::stoul(adapterIndex));
  in_addr v4;
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 ? OwnerOf(v4) : 0;
}

// Whether a domain made on one interface may be joined on the address asked for: always without
// an address (the choice is left to Cyclone), and when nothing tells where the domain runs (made on
// no address, and Cyclone's choice unread): there is nothing to hold the address to. Else when
// Cyclone runs the domain on the interface that the address names.
bool Joinable(const Service::Domain& domain, const std::string& address,
              const std::string& adapterIndex) {
  if (address.empty() || address == domain.address) return true;
  if (domain.address.empty() && domain.interfaceIndex == 0) return true;
  const unsigned asked = InterfaceOf(address, adapterIndex);
  return asked != 0 && asked == domain.interfaceIndex;
}

// Counts the wrapper as a user of its domain, making the domain when the process has none of that
// id; `share` then names the domain, for ReleaseDomain. A domain that another user in the process
// made, or that the wrappers left to one, is joined as it is, uncounted.
dds_entity_t JoinDomain(int32_t domainId, const std::string& address,
                        const std::string& adapterIndex, const std::string& name,
                        int32_t& share) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  auto joined = service.domains.find(domainId);
  if (joined == service.domains.end()) {
    const dds_entity_t domain =
        dds_create_domain(domainId, DomainConfiguration(domainId, address, adapterIndex).c_str());
    if (domain > 0) {
      joined = service.domains.emplace(domainId, Service::Domain{domain, 0, address, 0}).first;
    } else if (domain != DDS_RETCODE_PRECONDITION_NOT_MET) {
      return domain;
    }
  } else if (!Joinable(joined->second, address, adapterIndex)) {
    // Cyclone runs a domain on the interfaces it was made with; joining it would silently use
    // the first configuration.
    throw DDSException("DDS domain " + std::to_string(domainId) + " is joined on " +
                       Described(joined->second.address) + " already and cannot be joined on " +
                       Described(address));
  }
  DdsQos qos;
  dds_qset_entity_name(qos.get(), name.c_str());
  const dds_entity_t participant = dds_create_participant(domainId, qos.get(), nullptr);
  if (joined != service.domains.end()) {
    Service::Domain& domain = joined->second;
    if (++domain.users == 1 && participant > 0) {
      // Made just now: learn where Cyclone put it. That is read from Cyclone's internal state,
      // which a library of another layout may give as anything, so an index that names no
      // interface of the system counts as no reading.
      unsigned index = 0;
      char chosen[INET6_ADDRSTRLEN] = {};
      if (ChosenInterface(participant, &index, chosen, sizeof chosen) && HasInterface(index)) {
        domain.interfaceIndex = index;
        if (domain.address.empty()) domain.address = chosen;
      } else {
        // The interface the configuration named then stands for Cyclone's. A domain made on no
        // address names none and stays at 0: Cyclone's own pick is unknown, and every wrapper
        // joins it as it is.
        domain.interfaceIndex = InterfaceOf(address, adapterIndex);
      }
    }
    share = domainId;
  }
  return participant;
}

void ReleaseDomain(int32_t domainId) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const auto joined = service.domains.find(domainId);
  if (joined == service.domains.end() || --joined->second.users > 0) return;
  // Deleting the domain ends its threads; a later wrapper makes it anew, on its own interface.
  // Deleting it would also delete the participants that another module of the process made in
  // it since, so while there are any it is only forgotten: a later wrapper joins it as it is.
  // The wrapper's own participant went before its share.
  if (dds_lookup_participant(domainId, nullptr, 0) == 0) dds_delete(joined->second.entity);
  service.domains.erase(joined);
}

// Nanoseconds of the monotonic clock, strictly growing across the calls of the process, so that
// no two wrappers share a name.
int64_t UniqueClockReading() {
  static std::atomic<int64_t> last{0};
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  int64_t previous = last.load();
  int64_t reading;
  do {
    reading = std::max<int64_t>(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, reading));
  return reading;
}

}  // namespace

dds_entity_t CheckedEntity(dds_entity_t result, const char* call) {
  if (result < 0) throw DDSException(std::string(call) + " failed: " + dds_strretcode(result));
  return result;
}

void CheckedCall(dds_return_t result, const char* call) {
  if (result < 0) throw DDSException(std::string(call) + " failed: " + dds_strretcode(result));
}

void SetDdsDebugLevels(int32_t dcpsLevel, int32_t transportLevel) {
  dcpsDebugLevel = dcpsLevel;
  transportDebugLevel = transportLevel;
}

std::string FindAdapterIndex(const std::string& address, bool verbose) {
  std::string result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    // Only the first IPv4 address of each adapter is compared.
    std::set<std::string> seen;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
      if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
      if (!seen.insert(it->ifa_name).second) continue;
      const long index = if_nametoindex(it->ifa_name);
      const std::string text = IPv4Text(it->ifa_addr);
      if (verbose) {
        std::fprintf(stderr, "Index: %ld IP Address: %s Name: %s\n", index, text.c_str(),
                     it->ifa_name);
      }
      if (text == address) {
        if (verbose) std::fprintf(stderr, "found matching adapter for %s\n", address.c_str());
        result = std::to_string(index);
      }
    }
    freeifaddrs(list);
  }
  if (!result.empty()) return result;

  if (struct if_nameindex* interfaces = ::if_nameindex()) {
    if (verbose) {
      for (struct if_nameindex* it = interfaces; it->if_index != 0; ++it) {
        std::fprintf(stderr, "Index: %ld\t Name:%s\n", static_cast<long>(it->if_index),
                     it->if_name);
      }
    }
    if_freenameindex(interfaces);
    if (const unsigned best = BestInterfaceTowards(address); best != 0) {
      result = std::to_string(best);
    }
  }
  return result;
}

std::string DomainConfiguration(int32_t domainId, const std::string& address,
                                const std::string& adapterIndex) {
  std::string interface;
  char name[IF_NAMESIZE] = {};
  if (!adapterIndex.empty() &&
      if_indextoname(static_cast<unsigned>(std::stoul(adapterIndex)), name) != nullptr) {
    interface = "<NetworkInterface name=\"" + std::string(name) + "\"/>";
  } else if (!address.empty()) {
    interface = "<NetworkInterface address=\"" + address + "\"/>";
  }
  std::string text = "<CycloneDDS><Domain id=\"" + std::to_string(domainId) + "\"><General>";
  if (!interface.empty()) text += "<Interfaces>" + interface + "</Interfaces>";
  text += "<AllowMulticast>true</AllowMulticast></General><Discovery>";
  if (IsLoopback(address)) {
    text += "<Peers><Peer address=\"" + address + "\"/></Peers><ParticipantIndex>auto</ParticipantIndex>";
  }
  text += "<SPDPInterval>2s</SPDPInterval></Discovery>";
  const int32_t level = std::max(dcpsDebugLevel.load(), transportDebugLevel.load());
  if (const char* verbosity = Verbosity(level)) {
    text += "<Tracing><Verbosity>" + std::string(verbosity) +
            "</Verbosity><OutputFile>stderr</OutputFile></Tracing>";
  }
  return text + "</Domain></CycloneDDS>";
}

DDSParticipant::Count::Count() { ++libQuarnUtil::refcount; }

DDSParticipant::Count::~Count() { --libQuarnUtil::refcount; }

DDSParticipant::DomainShare::~DomainShare() {
  if (domainId >= 0) ReleaseDomain(domainId);
}

DDSParticipant::DDSParticipant(int32_t domainId, const std::string& localAddress, bool verbose)
    : domainId_(domainId == -1 ? 0 : domainId) {
  const std::string address = InterfaceAddress(localAddress);
  const std::string adapterIndex = FindAdapterIndex(address, verbose);
  const std::string reading = std::to_string(UniqueClockReading());
  configurationName_ = "PelkRtpsConfig" + reading;
  instanceName_ = "PelkRtpsConfigInst" + reading;
  participant_ =
      DdsEntity(JoinDomain(domainId_, address, adapterIndex, configurationName_, share_.domainId));
}

DDSParticipant::~DDSParticipant() = default;
