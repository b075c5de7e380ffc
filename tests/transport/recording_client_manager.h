/*
 * FakeSession answers the transport's session queries from public fields that a test fills in, and
 * turns RaiseError into a thrown InternalException carrying the code and argument.
 * RecordingClientManager implements ClientManager with no network: every get and put only appends
 * its name to calls and leaves its outputs untouched, address groups live in a vector indexed by
 * handle, and DiscoverCards lists cards from the controllers table. The failed host and suffix
 * lists that DiscoverCards fills have the shape InitGrv takes, and InitGrv turns them into GRV
 * client paths. Tests then read clients, cardIds, cardTypes, grvClients and the recorded
 * arguments.
 */
#pragma once
// Test doubles for the transport's view of its session and for a ClientManager variant: the
// session answers from fields and throws InternalException(code, argument); the manager keeps
// its address groups in memory, records every transport call, and discovers cards from a table.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/internal_exception.h"
#include "transport/client_manager.h"
#include "transport/resource_string.h"
#include "transport/transport_session.h"

class FakeSession : public TransportSession {
 public:
  // These return references, so changes that the code under test makes to the slot list and map
  // show up in the fields.
  std::deque<std::string>& SlotList() override { return slotList; }
  std::map<std::string, std::string>& SlotMap() override { return slotMap; }
  std::string Model() const override { return model; }
  // The single supported type matches the type that DiscoverCards turns into clients.
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  bool UsesGrv() const override { return usesGrv; }
  // Every call throws, so code that relies on RaiseError not returning stops here.
  [[noreturn]] void RaiseError(HRESULT code, const std::string& arg) override {
    throw InternalException(code, arg);
  }

  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
  std::string model;
  bool usesGrv = false;
};

class RecordingClientManager : public ClientManager {
 public:
  // A controller's card directory: name to card type.
  using Listing = std::vector<std::pair<std::string, std::string>>;

  explicit RecordingClientManager(TransportSession* owner) { session = owner; }

  // Only the base-class tables and groups are reset; calls, controllers and the recorded arguments
  // survive, so a test can still inspect them after the session clears its manager.
  void Clear() override {
    clients.clear();
    cardIds.clear();
    cardTypes.clear();
    slotInfo.clear();
    clientsBySlotNumber.clear();
    resources.clear();
    hosts.clear();
    grvControlIndex.clear();
    grvClients.clear();
    grvChannelIndex.clear();
    groups.clear();
  }

  int AddAddressGroup(const std::deque<std::string>& addresses) override {
    // Handles are 0-based positions in order of addition: the first group is 0 and the second is
    // 1. After Clear they start again from 0.
    groups.push_back(addresses);
    return static_cast<int>(groups.size()) - 1;
  }
  std::deque<std::string> GetAddressGroup(int handle) override {
    // A negative or past-the-end handle throws std::out_of_range, not InternalException.
    if (handle < 0 || static_cast<size_t>(handle) >= groups.size()) {
      throw std::out_of_range("invalid address group");
    }
    return groups[static_cast<size_t>(handle)];
  }

  void GetFromBases(const std::deque<std::string>&, std::string, std::deque<pakt::Object>&) override {
    // None of the recording calls fills its output, so callers get back whatever the containers
    // already held.
    Record("GetFromBases");
  }
  void GetMembers(int, const std::deque<std::string>&, std::deque<pakt::Object>&) override {
    Record("GetMembers");
  }
  void GetFilteredMember(int, const std::string&, const std::string&, pakt::Object&) override {
    Record("GetFilteredMember");
  }
  void GetMember(int, const std::string&, std::deque<pakt::Object>&) override { Record("GetMember"); }
  void GetUrls(const std::deque<std::string>&, std::deque<pakt::Object>&) override { Record("GetUrls"); }
  void GetUrlResults(const std::string&, std::deque<pakt::Object>&) override {
    Record("GetUrlResults");
  }
  void GetUrl(const std::string&, pakt::Object&) override { Record("GetUrl"); }
  void PutValuesToBases(const std::deque<std::string>&, std::string,
                        const std::deque<pakt::Object>&) override {
    Record("PutValuesToBases");
  }
  void PutToBases(const std::deque<std::string>&, std::string, const pakt::Object&) override {
    Record("PutToBases");
  }
  void PutMembers(int, const std::deque<std::string>&, const std::deque<pakt::Object>&) override {
    Record("PutMembers");
  }
  void PutValueToMembers(int, const std::deque<std::string>&, const pakt::Object&) override {
    Record("PutValueToMembers");
  }
  void PutFilteredMember(int, const std::string&, const std::string&, const pakt::Object&) override {
    Record("PutFilteredMember");
  }
  void PutMemberValues(int, const std::string&, const std::deque<pakt::Object>&) override {
    Record("PutMemberValues");
  }
  void PutMember(int, const std::string&, const pakt::Object&) override { Record("PutMember"); }
  void PutUrlsValues(const std::deque<std::string>&, const std::deque<pakt::Object>&) override {
    Record("PutUrlsValues");
  }
  void PutUrls(const std::deque<std::string>&, const pakt::Object&) override { Record("PutUrls"); }
  void PutUrlValues(const std::string&, const std::deque<pakt::Object>&) override {
    Record("PutUrlValues");
  }
  void PutUrl(const std::string&, const pakt::Object&) override { Record("PutUrl"); }

  // The GRV set-up of a session that uses it: every failed pair becomes one GRV client per
  // channel of its suffix, as host/channel/.
  void InitGrv(const std::deque<std::string>& failedHosts,
               const std::deque<std::string>& failedSuffixes) override {
    // The arguments are kept for assertions before any clients are made.
    grvHostsSeen = failedHosts;
    grvSuffixesSeen = failedSuffixes;
    // failedSuffixes is indexed in step with failedHosts. For example, host "h" with suffix "1,2"
    // adds "h/1/" and "h/2/" to clients, mapped to channels "1" and "2" in grvClients.
    for (size_t i = 0; i < failedHosts.size(); ++i) {
      for (const std::string& channel : SplitOnChar(failedSuffixes[i], ',')) {
        std::string path = failedHosts[i] + "/" + channel + "/";
        grvClients[path] = channel;
        clients.push_back(path);
      }
    }
  }
  // grvClients and clients are left as they are; only the count and grvContext change.
  void CloseGrv() override { ++closeGrvCalls; grvContext = nullptr; }

  // Lists each host from the table: all cards of a supported type for an empty suffix, the
  // named cards (every piece taken as a card name) otherwise. Hosts missing from the table
  // cannot be listed.
  void DiscoverCards(const std::deque<std::string>& hostList,
                     const std::deque<std::string>& suffixList,
                     std::deque<std::string>& failedHosts,
                     std::deque<std::string>& failedSuffixes) override {
    discoverHosts = hostList;
    discoverSuffixes = suffixList;
    // suffixList is indexed in step with hostList, and failed hosts keep their own suffix.
    for (size_t i = 0; i < hostList.size(); ++i) {
      auto listing = controllers.find(hostList[i]);
      if (listing == controllers.end()) {
        failedHosts.push_back(hostList[i]);
        failedSuffixes.push_back(suffixList[i]);
        continue;
      }
      // Card paths have the form host/card/name/. For example, the listing {slot0_1,
      // platform_1_3}, {slot0_2, other} with suffix "" gives both cards a cardId, but only slot0_1
      // joins clients and cardTypes.
      std::string base = hostList[i] + "/card/";
      for (const auto& [name, type] : listing->second) {
        if (!suffixList[i].empty()) {
          bool named = false;
          // A card is kept if any comma-separated piece equals its name exactly.
          for (const std::string& piece : SplitOnChar(suffixList[i], ',')) named |= piece == name;
          if (!named) continue;
        }
        cardIds[base + name + "/"] = name;
        if (type == "platform_1_3") {
          clients.push_back(base + name + "/");
          cardTypes[base + name + "/"] = type;
        }
      }
    }
  }

  void Record(const std::string& call) { calls.push_back(call); }

  // Keys must match the host strings passed to DiscoverCards exactly; any other host is reported
  // as failed.
  std::map<std::string, Listing> controllers;
  std::vector<std::deque<std::string>> groups;
  std::vector<std::string> calls;
  std::deque<std::string> discoverHosts;
  std::deque<std::string> discoverSuffixes;
  std::deque<std::string> grvHostsSeen;
  std::deque<std::string> grvSuffixesSeen;
  int closeGrvCalls = 0;
};
