#pragma once
// ClientManager: the one interface through which the session and the capability objects reach
// the chassis controllers. It holds the controller picture that Connect builds (clients, card and
// slot maps, resources), registers node paths as address groups named by integer node handles,
// and declares the member reads and writes that each transport variant (HTTP, DDS) carries.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "transport/pakt.h"

class TransportSession;
struct grv_context;

// Where one client sits in the chassis: number is slot * 100 + subSlot.
struct SlotRecord {
  std::string url;
  int number = 0;
  int clientIndex = 0;
  int slot = 0;
  int subSlot = 0;
};

class ClientManager {
 public:
  ClientManager() = default;
  ClientManager(const ClientManager&) = delete;
  ClientManager& operator=(const ClientManager&) = delete;

  // Frees the lists and maps only; the GRV context is closed by CloseGrv, never here.
  virtual ~ClientManager();

  // Builds the controller picture from the resource entries of one Initialize.
  virtual void Connect(const std::deque<std::string>& entries);
  // Empties clients, every map, resources, hosts and every registered address group.
  virtual void Clear() = 0;

  // Registers base + suffix for every base that is not a GRV client; returns the node handle.
  virtual int AddNode(const std::deque<std::string>& bases, std::string suffix);
  // AddNode over every client.
  virtual int AddNodeOnAll(std::string suffix);
  // AddNode below every address of a registered node; a variant that holds its groups may skip
  // the copies, as an Initialize registers one node for each of thousands of chassis parts.
  virtual int AddChildNode(int parentHandle, const std::string& suffix);
  // The client that the address belongs to, or the empty string.
  virtual std::string FindClient(std::string address) const;
  // The base below which a client's nodes lie: the client, its card type (none when the client
  // has no card type) and "/".
  std::string NodeBase(const std::string& client) const;

  virtual int AddAddressGroup(const std::deque<std::string>& addresses) = 0;
  virtual std::deque<std::string> GetAddressGroup(int handle) = 0;
  // GetUrls of the path below every base, in base order.
  virtual void GetFromBases(const std::deque<std::string>& bases, std::string path,
                            std::deque<pakt::Object>& results);
  // Member-major: every address for the first member, then every address for the next.
  virtual void GetMembers(int handle, const std::deque<std::string>& members,
                          std::deque<pakt::Object>& results) = 0;
  virtual void GetFilteredMember(int handle, const std::string& filter, const std::string& member,
                                 pakt::Object& result) = 0;
  virtual void GetMember(int handle, const std::string& member,
                         std::deque<pakt::Object>& results) = 0;
  // GetMember for a reply that is the outcome of an action: never answered from a response cache
  // and never kept in one. A transport without a cache reads as GetMember.
  virtual void GetMemberFresh(int handle, const std::string& member,
                              std::deque<pakt::Object>& results);
  virtual void GetUrls(const std::deque<std::string>& urls, std::deque<pakt::Object>& results) = 0;
  virtual void GetUrlResults(const std::string& url, std::deque<pakt::Object>& results) = 0;
  virtual void GetUrl(const std::string& url, pakt::Object& result) = 0;
  // PutUrlsValues and PutUrls of the path below every base, in base order.
  virtual void PutValuesToBases(const std::deque<std::string>& bases, std::string path,
                                const std::deque<pakt::Object>& values);
  virtual void PutToBases(const std::deque<std::string>& bases, std::string path,
                          const pakt::Object& value);
  virtual void PutMembers(int handle, const std::deque<std::string>& members,
                          const std::deque<pakt::Object>& values) = 0;
  virtual void PutValueToMembers(int handle, const std::deque<std::string>& members,
                                 const pakt::Object& value) = 0;
  virtual void PutFilteredMember(int handle, const std::string& filter, const std::string& member,
                                 const pakt::Object& value) = 0;
  virtual void PutMemberValues(int handle, const std::string& member,
                               const std::deque<pakt::Object>& values) = 0;
  virtual void PutMember(int handle, const std::string& member, const pakt::Object& value) = 0;
  virtual void PutUrlsValues(const std::deque<std::string>& urls,
                             const std::deque<pakt::Object>& values) = 0;
  virtual void PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) = 0;
  virtual void PutUrlValues(const std::string& url, const std::deque<pakt::Object>& values) = 0;
  virtual void PutUrl(const std::string& url, const pakt::Object& value) = 0;

  // The GRV record channel (defined in client_manager_grv.cpp).
  virtual grv_context* GetGrvContext() const;
  virtual void CloseGrv();
  virtual void SetGrvTimeout(int milliseconds);
  virtual void SetGrvTimeoutDuration(int64_t milliseconds);
  virtual int64_t GetGrvTimeoutDuration() const;
  virtual int GetGrvTimeout() const;
  virtual void InitGrv(const std::deque<std::string>& hosts,
                       const std::deque<std::string>& suffixes);
  virtual void OpenGrvChannels(std::string host, const std::deque<std::string>& channels,
                               std::deque<std::string> typeCodes);
  virtual std::deque<std::string> ProbeGrvChannels(std::string host,
                                                   std::deque<std::string> typeCodes);

  // Lists the cards of each (host, suffix) pair into clients, cardIds and cardTypes; pairs that
  // cannot be listed go to the failed lists.
  virtual void DiscoverCards(const std::deque<std::string>& hosts,
                             const std::deque<std::string>& suffixes,
                             std::deque<std::string>& failedHosts,
                             std::deque<std::string>& failedSuffixes) = 0;

  virtual void BuildSlotMap();
  // Simulation only: derives the session's slot list from the resource entries.
  virtual void BuildSlotList(const std::deque<std::string>& entries);
  virtual void AddResource(std::string host);
  virtual void AddHost(std::string host);

  // The time limit of one exchange with a controller; a LAN event's connect waits no longer
  // either. The HTTP client's default unless the transport keeps its own.
  virtual std::chrono::milliseconds RequestTimeout() const;

  // Every client in the order found: HTTP cards first, then GRV channels. Each ends in "/".
  std::deque<std::string> clients;
  std::map<std::string, std::string> cardIds;
  std::map<std::string, std::string> cardTypes;
  std::map<std::string, SlotRecord> slotInfo;
  std::map<int, std::string> clientsBySlotNumber;
  std::map<std::string, int> grvControlIndex;
  // Its keys are the clients served by the GRV channel instead of HTTP.
  std::map<std::string, std::string> grvClients;
  std::map<std::string, int> grvChannelIndex;
  // Distinct resource hosts as resolved text, and distinct GRV host names.
  std::deque<std::string> resources;
  std::deque<std::string> hosts;
  bool simulate = false;
  // Written by Connect; -1 until then, which no variant accepts as a handle.
  int clientsGroup = -1;
  int commonNode = -1;
  TransportSession* session = nullptr;
  grv_context* grvContext = nullptr;
  // The request-group map lives in HTTPClientManager, the only class that looks into it, since
  // its value type belongs to the pakt HTTP client.
};

// Replaces, in one left-to-right pass, every non-overlapping "//" by "/".
void NormalizePath(std::string& path);
// The host of an address: before the first "/", then up to "]" or before the last ":".
std::string HostPrefix(std::string address);
// The first IPv4 address of an operational non-loopback adapter, else the first IPv6 one, else "".
std::string GetLocalAddress();

// One address of a network adapter, in the system's order, as GetLocalAddress weighs it.
struct LocalAdapterAddress {
  std::string adapter;
  bool operational = false;
  bool loopback = false;
  bool ipv6 = false;
  bool temporary = false;
  std::string text;
};
// The choice GetLocalAddress makes among the given addresses.
std::string ChooseLocalAddress(const std::vector<LocalAdapterAddress>& addresses);
// The dotted text of the first IPv4 address of the host (the name itself when it has none), with
// any ":port" kept. Raises through the session 0x80044000 "hostname unreachable" when the name
// does not resolve, and 0x80047060 when the port is not a port number or the name holds a
// character that would change the meaning of a URL.
std::string ResolveHost(TransportSession& session, std::string entry);
