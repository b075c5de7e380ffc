#pragma once
// DDSClientManager: the transport over DDS. The session makes it instead of HTTPClientManager
// when DriverSetup has DDSControl=true; the capability objects use it unchanged through the
// ClientManager interface.
//
// Every member read or write is one request/reply exchange on the configuration topic
// (dds/configuration_topic.h): the hosts of a node's address group are asked, each for the
// node's addresses followed by the member paths; reads and writes by full path go to the nodes
// that answered the setup handshake. DDS failures become the driver's own errors, as over HTTP:
//   a remote error 404 or 405                    pakt::BadTransfer (member not supported)
//   a remote error with any other code >= 0      InternalException 0x80044000 with the remote text
//   a remote error with a driver code            InternalException with that code, its catalogue
//                                                text filled from the "args(...)" of the remote text
//   no reply in time                             InternalException 0x80044003 "Timeout exceeded."
//   any other DDS failure                        InternalException 0x80044000 with its text
// A request addressed to no node is pakt::EmptyTransfer.
//
// Connecting (ClientManager::Connect) runs card discovery, whose first run also runs the setup
// handshake with the controllers' nodes (dds/node_setup.cpp, dds/card_discovery.cpp).

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "dds/configuration_topic.h"
#include "dds/dds_exception.h"
#include "dds/dds_participant.h"
#include "dds/dds_topic.h"
#include "session/internal_exception.h"
#include "transport/client_manager.h"

class ImpQuarnInherent;

// One registered node: the distinct hosts of its addresses, in order of first appearance, and
// the addresses as registered ("<host>/<node path>").
struct DDSAddressGroup {
  std::deque<std::string> hosts;
  std::deque<std::string> addresses;
};

class DDSClientManager : public ClientManager {
 public:
  // Joins the DDS domain of the session's options (DDSDomainId, DDSNetworkInterface,
  // DDSNetworkDebug) and makes the configuration topic. Raises InternalException 0x80044000
  // "... DDS failed to initialize." when no participant can be made, and 0x80044000 with the
  // text of any other DDS failure; nothing made before the failure is kept.
  explicit DDSClientManager(ImpQuarnInherent* owner);
  // The configuration topic goes before the participant.
  ~DDSClientManager() override;

  // Empties the controller picture and the address groups; the set-up nodes, the handshake's
  // outcome, the participant and the topic stay.
  void Clear() override;

  int AddAddressGroup(const std::deque<std::string>& addresses) override;
  // Raises pakt::BadTransfer "invalid address group" (the handle as its code) for a handle not
  // handed out since the last Clear.
  std::deque<std::string> GetAddressGroup(int handle) override;
  // The results are emptied first; address-major (every member of the first address, then...).
  void GetMembers(int handle, const std::deque<std::string>& members,
                  std::deque<pakt::Object>& results) override;
  // Addresses containing the filter text, followed by the member; every host of the group asked.
  void GetFilteredMember(int handle, const std::string& filter, const std::string& member,
                         pakt::Object& result) override;
  void GetMember(int handle, const std::string& member,
                 std::deque<pakt::Object>& results) override;
  // The reads by full path append to the results without emptying them.
  void GetUrls(const std::deque<std::string>& urls, std::deque<pakt::Object>& results) override;
  void GetUrlResults(const std::string& url, std::deque<pakt::Object>& results) override;
  void GetUrl(const std::string& url, pakt::Object& result) override;
  // Member i of every address gets value i: the values go once per address.
  void PutMembers(int handle, const std::deque<std::string>& members,
                  const std::deque<pakt::Object>& values) override;
  void PutValueToMembers(int handle, const std::deque<std::string>& members,
                         const pakt::Object& value) override;
  void PutFilteredMember(int handle, const std::string& filter, const std::string& member,
                         const pakt::Object& value) override;
  void PutMemberValues(int handle, const std::string& member,
                       const std::deque<pakt::Object>& values) override;
  // One value for all the node's addresses.
  void PutMember(int handle, const std::string& member, const pakt::Object& value) override;
  void PutUrlsValues(const std::deque<std::string>& urls,
                     const std::deque<pakt::Object>& values) override;
  void PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) override;
  void PutUrlValues(const std::string& url, const std::deque<pakt::Object>& values) override;
  void PutUrl(const std::string& url, const pakt::Object& value) override;

  // Runs the setup handshake while none has gone through, then lists or looks up the cards of
  // every base and keeps those of a supported type as clients. Bases that cannot be read go to
  // the failed lists. A handshake failure is InternalException 0x80044000 with its text.
  void DiscoverCards(const std::deque<std::string>& bases, const std::deque<std::string>& cardIds,
                     std::deque<std::string>& failedBases,
                     std::deque<std::string>& failedCardIds) override;

  // Tells every node to reset its DDS side ("COMMAND_PELK_RESET" on the topic "Message") and
  // keeps, once each, the nodes that answer "REPLY_SUCCESS". A node that stays silent is left out;
  // "REPLY_FAILURE" or any other answer raises DDSException, and the nodes after it are not asked.
  // A reply that arrives while a node is awaited counts as that node's, unless its source names
  // another node of the list or one set up already. The handshake's entities are deleted on every
  // way out.
  void SetupNodes(const std::deque<std::string>& nodes);

  // WaitForMatches with the manager's waits; an entity still unmatched at the end writes
  // "Warning:  no peer matched the reader (writer) of the DDS topic "<topic>"" to the call log.
  void WaitForPeers(dds_entity_t reader, dds_entity_t writer, const char* topic);

  // One read of a path from one host alone, appended to the results.
  void GetHostResults(const std::string& host, const std::string& path,
                      std::deque<pakt::Object>& results);

  // Raises what a remote error becomes (see the table at the top); never returns.
  [[noreturn]] void ThrowRemoteError(const DDSRemoteException& error);

  // This driver's id on the topic "Message": the DDS network interface of the options, else the
  // first local address.
  std::string OwnLogicalNodeId() const;

  DDSParticipant& Participant() { return *participant; }
  DDSConfigurationTopic& ConfigurationTopic() { return *configurationTopic; }

  // `requestTimeout`, in whole milliseconds.
  std::chrono::milliseconds RequestTimeout() const override;

  // The time limit of every request; tests shorten it, as they do the handshake's waits.
  std::chrono::nanoseconds requestTimeout = std::chrono::seconds(12);
  DDSWaitTimes waits;
  // True once a handshake has gone through; never reset.
  bool nodesSetUp = false;
  // The nodes that answered the handshake: the hosts of every request by full path.
  std::deque<std::string> setupNodes;
  // A node handle is the index of its group.
  std::deque<DDSAddressGroup> addressGroups;

 private:
  const DDSAddressGroup& Group(int handle) const;
  // Every address of the group followed by every member, address-major.
  static std::deque<std::string> Expand(const DDSAddressGroup& group,
                                        const std::deque<std::string>& members);
  static std::deque<std::string> Filtered(const DDSAddressGroup& group, const std::string& filter,
                                          const std::string& member);
  void ReadAll(const std::deque<std::string>& targets, const std::deque<std::string>& paths,
               std::deque<pakt::Object>& results);
  void ReadOne(const std::deque<std::string>& targets, const std::deque<std::string>& paths,
               pakt::Object& result);
  void Write(const std::deque<std::string>& targets, const std::deque<std::string>& paths,
             const std::deque<pakt::Object>& values);
  // Runs a request with the DDS failures turned into the driver's errors.
  template <class Exchange>
  void Guarded(Exchange&& exchange);

  ImpQuarnInherent* owner_;
  std::unique_ptr<DDSParticipant> participant;
  std::unique_ptr<DDSConfigurationTopic> configurationTopic;
};

// The order of card names: by the text before the first "_", then by the number right after it
// ("slot2_9" before "slot2_10"); names without "_" compare as plain text.
bool CardNameLess(const std::string& a, const std::string& b);

// An InternalException 0x80044000 whose catalogue text carries `text` as its argument.
InternalException DdsInternalError(const std::string& text);
