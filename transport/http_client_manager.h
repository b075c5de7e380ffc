#pragma once
// HTTPClientManager: the default transport. Every member read and write becomes pakt HTTP
// requests through one embedded pakt::Client; card discovery lists each controller's "/card/"
// directory over HTTP. The connection sequence, node registration, slot records and the reads
// and writes below several bases are the ClientManager's own.

#include <deque>
#include <map>
#include <string>

#include "transport/client_manager.h"
#include "transport/pakt_client.h"

class HTTPClientManager : public ClientManager {
 public:
  // Throws pakt::BadTransfer when the HTTP library cannot be initialised. The owner sets the
  // inherited `session` before the first Connect.
  HTTPClientManager() = default;
  ~HTTPClientManager() override;

  // Empties the controller picture and resets the client: address groups, request groups and
  // response cache are dropped and caching is switched off.
  void Clear() override;
  // The client's request time-out.
  std::chrono::milliseconds RequestTimeout() const override;

  int AddAddressGroup(const std::deque<std::string>& addresses) override;
  int AddChildNode(int parentHandle, const std::string& suffix) override;
  // Throws pakt::BadTransfer "invalid address group" (the handle as its code) for an unknown
  // handle.
  std::deque<std::string> GetAddressGroup(int handle) override;
  void GetMembers(int handle, const std::deque<std::string>& members,
                  std::deque<pakt::Object>& results) override;
  // The first of the group's addresses that contain the filter text; pakt::EmptyTransfer when
  // none does.
  void GetFilteredMember(int handle, const std::string& filter, const std::string& member,
                         pakt::Object& result) override;
  void GetMember(int handle, const std::string& member,
                 std::deque<pakt::Object>& results) override;
  void GetMemberFresh(int handle, const std::string& member,
                      std::deque<pakt::Object>& results) override;
  void GetUrls(const std::deque<std::string>& urls, std::deque<pakt::Object>& results) override;
  void GetUrlResults(const std::string& url, std::deque<pakt::Object>& results) override;
  void GetUrl(const std::string& url, pakt::Object& result) override;
  void PutMembers(int handle, const std::deque<std::string>& members,
                  const std::deque<pakt::Object>& values) override;
  void PutValueToMembers(int handle, const std::deque<std::string>& members,
                         const pakt::Object& value) override;
  void PutFilteredMember(int handle, const std::string& filter, const std::string& member,
                         const pakt::Object& value) override;
  void PutMemberValues(int handle, const std::string& member,
                       const std::deque<pakt::Object>& values) override;
  void PutMember(int handle, const std::string& member, const pakt::Object& value) override;
  void PutUrlsValues(const std::deque<std::string>& urls,
                     const std::deque<pakt::Object>& values) override;
  void PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) override;
  void PutUrlValues(const std::string& url, const std::deque<pakt::Object>& values) override;
  void PutUrl(const std::string& url, const pakt::Object& value) override;

  // Lists the cards of every host under "<host>/card/", or reads the named ones, with a client
  // of its own so that `client` keeps nothing of the discovery; that client is reset for every
  // discovery but keeps its connections, so a new Initialize opens none. Adds each card of a
  // supported type to clients, cardIds and cardTypes. Raises 0x80044051 when a host listed
  // without suffix leaves no card at all, and 0x80044013 for a named card of another type;
  // std::invalid_argument or std::out_of_range for a slot number that is not a 32-bit number.
  void DiscoverCards(const std::deque<std::string>& hosts, const std::deque<std::string>& suffixes,
                     std::deque<std::string>& failedHosts,
                     std::deque<std::string>& failedSuffixes) override;

  // The request group that serves the URL.
  virtual pakt::Client::RequestGroup& GroupOfUrl(const std::string& url);

  // Its use-cache flag is the driver's Cache option.
  pakt::Client client;
  // Card discovery's own client; never caches.
  pakt::Client discovery;
  // Consulted by GroupOfUrl before the client's own groups; nothing fills it.
  std::map<std::string, pakt::Client::RequestGroup> requestGroups;
};
