/*
 * Gives ClientManager the parts every transport shares: registering node addresses as address
 * groups through the variant's AddAddressGroup, fanning one path out over many bases into the
 * variant's URL reads and writes, and finding the client an address belongs to. Free helpers shape
 * path and host text. GetLocalAddress gathers the adapters' addresses from getifaddrs, marks
 * temporary IPv6 ones from the kernel's table and leaves the pick to ChooseLocalAddress.
 */
#include "transport/client_manager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <boost/algorithm/string/replace.hpp>

#include "transport/pakt_client.h"

ClientManager::~ClientManager() = default;

std::chrono::milliseconds ClientManager::RequestTimeout() const {
  return pakt::Client::kDefaultTimeout;
}

int ClientManager::AddNode(const std::deque<std::string>& bases, std::string suffix) {
  std::deque<std::string> addresses;
  for (const std::string& base : bases) {
    // GRV clients are reached over their record channel, never through an address group.
    if (grvClients.count(base) != 0) continue;
    std::string address = base + suffix;
    NormalizePath(address);
    addresses.push_back(std::move(address));
  }
  return AddAddressGroup(addresses);
}

void ClientManager::GetMemberFresh(int handle, const std::string& member,
                                   std::deque<pakt::Object>& results) {
  GetMember(handle, member, results);
}

namespace {

// Plain concatenation in base order, without NormalizePath.
std::deque<std::string> AppendToEach(const std::deque<std::string>& bases, const std::string& path) {
  std::deque<std::string> urls;
  for (const std::string& base : bases) urls.push_back(base + path);
  return urls;
}

}  // namespace

void ClientManager::GetFromBases(const std::deque<std::string>& bases, std::string path,
                                 std::deque<pakt::Object>& results) {
  GetUrls(AppendToEach(bases, path), results);
}

void ClientManager::PutValuesToBases(const std::deque<std::string>& bases, std::string path,
                                     const std::deque<pakt::Object>& values) {
  PutUrlsValues(AppendToEach(bases, path), values);
}

void ClientManager::PutToBases(const std::deque<std::string>& bases, std::string path,
                               const pakt::Object& value) {
  PutUrls(AppendToEach(bases, path), value);
}

std::string ClientManager::NodeBase(const std::string& client) const {
  auto type = cardTypes.find(client);
  return client + (type != cardTypes.end() ? type->second : std::string()) + "/";
}

int ClientManager::AddNodeOnAll(std::string suffix) { return AddNode(clients, std::move(suffix)); }

int ClientManager::AddChildNode(int parentHandle, const std::string& suffix) {
  return AddNode(GetAddressGroup(parentHandle), suffix);
}

std::string ClientManager::FindClient(std::string address) const {
  // A client owns an address only when the address starts with it (after any scheme); a mere
  // substring match would give 10.0.0.1/ the addresses of 10.0.0.12/ or of a deeper path.
  if (size_t scheme = address.find("://");
      scheme != std::string::npos && address.find('/') > scheme) {
    // Dropped only when the first "/" belongs to the "://", so a "://" deeper in the path is left
    // alone.
    address.erase(0, scheme + 3);
  }
  // The first client in order that prefixes the address wins; empty clients are skipped, as they
  // would prefix everything.
  for (const std::string& client : clients) {
    if (!client.empty() && address.starts_with(client)) return client;
  }
  return std::string();
}

void NormalizePath(std::string& path) {
  if (path.find("//") == std::string::npos) return;
  // One pass, so "a///b" becomes "a//b".
  boost::algorithm::replace_all(path, "//", "/");
}

std::string HostPrefix(std::string address) {
  address = address.substr(0, address.find('/'));
  if (size_t bracket = address.find(']'); bracket != std::string::npos) {
    return address.substr(0, bracket + 1);
  }
  return address.substr(0, address.rfind(':'));
}

std::string ChooseLocalAddress(const std::vector<LocalAdapterAddress>& addresses) {
  // Only the first address of each family counts for an adapter; temporary IPv6 addresses,
  // which the kernel often lists first, are passed over.
  std::set<std::string> seenV4;
  std::set<std::string> seenV6;
  std::string firstV6;
  for (const LocalAdapterAddress& a : addresses) {
    if (!a.operational || a.loopback || (a.ipv6 && a.temporary)) continue;
    std::set<std::string>& seen = a.ipv6 ? seenV6 : seenV4;
    // An adapter is marked seen before the "127." and "::1" checks, so one whose first address of
    // a family starts that way offers no other of that family.
    if (!seen.insert(a.adapter).second) continue;
    if (a.ipv6) {
      if (!a.text.starts_with("::1") && firstV6.empty()) firstV6 = a.text;
    } else if (!a.text.starts_with("127.")) {
      // The first qualifying IPv4 address ends the search; IPv6 is only the fallback.
      return a.text;
    }
  }
  return firstV6;
}

namespace {

// Temporary (privacy) IPv6 addresses, as "adapter address-in-hex"; getifaddrs does not say which
// addresses are temporary, the kernel's address table does.
std::set<std::string> TemporaryIpv6Addresses() {
  constexpr unsigned kTemporaryFlag = 0x01;
  std::set<std::string> temporary;
  // Each table line holds the address as 32 hex digits, then index, prefix length, scope, flags in
  // hex and adapter name; lines that do not parse are skipped, and an unreadable table gives an
  // empty set.
  std::ifstream table("/proc/net/if_inet6");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string hex, index, prefix, scope, flags, name;
    if (!(fields >> hex >> index >> prefix >> scope >> flags >> name)) continue;
    unsigned value = 0;
    if (std::sscanf(flags.c_str(), "%x", &value) != 1) continue;
    if ((value & kTemporaryFlag) != 0) temporary.insert(name + " " + hex);
  }
  return temporary;
}

// Sixteen bytes as 32 lowercase hex digits without colons, the form of the table's first field, so
// the lookups match.
std::string Ipv6Hex(const in6_addr& address) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : address.s6_addr) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::string GetLocalAddress() {
  ifaddrs* list = nullptr;
  // No adapter list means no address.
  if (getifaddrs(&list) != 0) return std::string();
  const std::set<std::string> temporary = TemporaryIpv6Addresses();
  std::vector<LocalAdapterAddress> addresses;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    LocalAdapterAddress a;
    a.adapter = it->ifa_name;
    // An adapter counts as operational only when it is both up and running.
    a.operational = (it->ifa_flags & IFF_UP) != 0 && (it->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    a.ipv6 = family == AF_INET6;
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
      sockaddr_in v4;
      std::memcpy(&v4, it->ifa_addr, sizeof v4);
      if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) continue;
    } else {
      sockaddr_in6 v6;
      std::memcpy(&v6, it->ifa_addr, sizeof v6);
      if (IN6_IS_ADDR_MULTICAST(&v6.sin6_addr)) continue;
      if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) continue;
      // The key matches the adapter-and-hex form that TemporaryIpv6Addresses stores.
      a.temporary = temporary.count(a.adapter + " " + Ipv6Hex(v6.sin6_addr)) != 0;
    }
    a.text = text;
    addresses.push_back(std::move(a));
  }
  // The adapter names and texts were copied into strings, so the list can be freed before
  // choosing.
  freeifaddrs(list);
  return ChooseLocalAddress(addresses);
}
