/*
 * Turns the driver's reads and writes of controller members into configuration exchanges. An
 * address group, stored under the index AddAddressGroup returns, keeps its addresses and the
 * distinct hosts found before their first slash. The Get and Put methods build paths by appending
 * members to those addresses and send them to the group's hosts, or send URLs to setupNodes.
 * Guarded runs each exchange and turns the topic's exceptions into driver errors, remote error
 * codes included. The constructor makes the participant and then the configuration topic on it,
 * and both are released topic first.
 */
#include "dds/dds_client_manager.h"

#include <cstdint>
#include <utility>

#include "session/error_catalog.h"
#include "session/imp_quarn_inherent.h"
#include "transport/resource_string.h"

namespace {

// The driver's own text of a remote error: the code's catalogue text with the arguments that the
// controller gives in the parentheses after "args" (all of its text when there are none).
std::string RemoteErrorText(HRESULT code, const std::string& remote) {
  // For example, "failed args(3,slot_2)" gives the arguments "3,slot_2"; without "args" and a "("
  // after it the whole text is used, and a missing ")" takes the rest of the text.
  std::string arguments = remote;
  if (const size_t args = remote.find("args"); args != std::string::npos) {
    if (const size_t open = remote.find('(', args); open != std::string::npos) {
      const size_t close = remote.find(')', open);
      arguments = remote.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
  }
  std::deque<std::string> pieces = SplitOnChar(arguments, ',');
  // Exactly five arguments reach the catalogue: missing ones are empty, and any beyond the fifth
  // are dropped.
  pieces.resize(5);
  return ErrorCatalog::FormatErrorMessage(code, pieces[0], pieces[1], pieces[2], pieces[3], pieces[4]);
}

// The decimal number right after position `at`, read as far as its digits go (0 without any);
// card names come from the controllers, so a long number saturates.
uint64_t NumberAfter(const std::string& name, size_t at) {
  uint64_t number = 0;
  // Reading starts right after the underscore at `at`: "card_12b" gives 12.
  for (size_t i = at + 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    number = number > UINT64_MAX / 20 ? UINT64_MAX / 20 : number * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  return number;
}

}  // namespace

InternalException DdsInternalError(const std::string& text) {
  return InternalException(E_QUARNPLATFORM_INTERNAL,
                           ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_INTERNAL, text));
}

DDSClientManager::DDSClientManager(ImpQuarnInherent* owner) : owner_(owner) {
  session = owner;
  const DriverOptions& options = owner->options;
  try {
    participant = std::make_unique<DDSParticipant>(options.ddsDomainId, options.ddsNetworkInterface,
                                                   options.ddsNetworkDebug);
    // A participant handle of 0 or below counts as a failed start, like a DDS exception.
    if (participant->Participant() <= 0) throw DdsInternalError("DDS failed to initialize");
    configurationTopic = std::make_unique<DDSConfigurationTopic>(participant->Participant());
  } catch (const DDSException& e) {
    // The topic is released before the participant it was made on; a DDS exception becomes an
    // internal error with its text, and any other exception passes on unchanged.
    configurationTopic.reset();
    participant.reset();
    throw DdsInternalError(e.what());
  } catch (...) {
    configurationTopic.reset();
    participant.reset();
    throw;
  }
}

DDSClientManager::~DDSClientManager() {
  // Same order as in the constructor's failure path.
  configurationTopic.reset();
  participant.reset();
}

void DDSClientManager::Clear() {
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
  addressGroups.clear();
}

std::string DDSClientManager::OwnLogicalNodeId() const {
  const std::string& configured = owner_->options.ddsNetworkInterface;
  // With no interface configured, the node is named by GetLocalAddress.
  return configured.empty() ? GetLocalAddress() : configured;
}

// ---- Address groups ----

int DDSClientManager::AddAddressGroup(const std::deque<std::string>& addresses) {
  DDSAddressGroup group;
  for (const std::string& address : addresses) {
    // An address without a slash names no host but still stays in the group's addresses.
    const size_t slash = address.find('/');
    if (slash == std::string::npos) continue;
    std::string host = address.substr(0, slash);
    bool known = false;
    // Hosts keep first-seen order without duplicates: {"n1/a", "n1/b", "n2/c"} gives hosts {n1,
    // n2}.
    for (const std::string& h : group.hosts) known = known || h == host;
    if (!known) group.hosts.push_back(std::move(host));
  }
  group.addresses = addresses;
  addressGroups.push_back(std::move(group));
  // The handle is the group's index; groups are only appended, so a handle stays valid until Clear
  // empties the list.
  return static_cast<int>(addressGroups.size() - 1);
}

const DDSAddressGroup& DDSClientManager::Group(int handle) const {
  // Negative or past-the-end handles, including any handle used after Clear, raise BadTransfer
  // carrying the handle.
  if (handle < 0 || static_cast<size_t>(handle) >= addressGroups.size()) {
    throw pakt::BadTransfer("invalid address group", handle);
  }
  return addressGroups[static_cast<size_t>(handle)];
}

std::deque<std::string> DDSClientManager::GetAddressGroup(int handle) {
  return Group(handle).addresses;
}

std::deque<std::string> DDSClientManager::Expand(const DDSAddressGroup& group,
                                                 const std::deque<std::string>& members) {
  std::deque<std::string> paths;
  for (const std::string& address : group.addresses) {
    // Address-major order: addresses {A, B} and members {x, y} give Ax, Ay, Bx, By.
    for (const std::string& member : members) paths.push_back(address + member);
  }
  return paths;
}

std::deque<std::string> DDSClientManager::Filtered(const DDSAddressGroup& group,
                                                   const std::string& filter,
                                                   const std::string& member) {
  std::deque<std::string> paths;
  for (const std::string& address : group.addresses) {
    // A plain substring test: filter "card" keeps every address that contains it anywhere.
    if (address.find(filter) != std::string::npos) paths.push_back(address + member);
  }
  return paths;
}

// ---- Requests ----

template <class Exchange>
void DDSClientManager::Guarded(Exchange&& exchange) {
  // The remote and timeout kinds are caught first; any other DDSException then becomes an internal
  // error, and exceptions of other types pass through.
  try {
    exchange();
  } catch (const DDSRemoteException& e) {
    ThrowRemoteError(e);
  } catch (const DDSTimeoutException&) {
    throw InternalException(E_QUARNPLATFORM_TIMEOUT,
                            ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_TIMEOUT,
                                                             "Timeout exceeded."));
  } catch (const DDSException& e) {
    throw DdsInternalError(e.what());
  }
}

void DDSClientManager::ReadAll(const std::deque<std::string>& targets,
                               const std::deque<std::string>& paths,
                               std::deque<pakt::Object>& results) {
  Guarded([&] {
    ConfigurationRequest request = BuildConfigurationRequest(targets, paths);
    configurationTopic->RequestResults(request, requestTimeout, results);
  });
}

void DDSClientManager::ReadOne(const std::deque<std::string>& targets,
                               const std::deque<std::string>& paths, pakt::Object& result) {
  Guarded([&] {
    ConfigurationRequest request = BuildConfigurationRequest(targets, paths);
    configurationTopic->RequestResult(request, requestTimeout, result);
  });
}

void DDSClientManager::Write(const std::deque<std::string>& targets,
                             const std::deque<std::string>& paths,
                             const std::deque<pakt::Object>& values) {
  Guarded([&] {
    ConfigurationRequest request = BuildConfigurationRequest(targets, paths, values);
    configurationTopic->CheckReplies(request, requestTimeout);
  });
}

void DDSClientManager::ThrowRemoteError(const DDSRemoteException& error) {
  const int32_t code = error.GetCode();
  const std::string text = error.what();
  // Codes 404 and 405 come back as BadTransfer with the remote text unchanged.
  if (code == 404 || code == 405) throw pakt::BadTransfer(text, code);
  // Only a failure code can name a catalogue text; anything else would pass for a success or a
  // warning.
  if (code >= 0) throw DdsInternalError(text);
  // Negative codes reach the catalogue, with the arguments taken from the remote text.
  throw InternalException(code, RemoteErrorText(code, text));
}

void DDSClientManager::GetHostResults(const std::string& host, const std::string& path,
                                      std::deque<pakt::Object>& results) {
  ReadAll({host}, {path}, results);
}

// ---- Reads ----

void DDSClientManager::GetMembers(int handle, const std::deque<std::string>& members,
                                  std::deque<pakt::Object>& results) {
  const DDSAddressGroup& group = Group(handle);
  // Cleared first, since RequestResults only appends.
  results.clear();
  ReadAll(group.hosts, Expand(group, members), results);
}

void DDSClientManager::GetFilteredMember(int handle, const std::string& filter,
                                         const std::string& member, pakt::Object& result) {
  const DDSAddressGroup& group = Group(handle);
  ReadOne(group.hosts, Filtered(group, filter, member), result);
}

void DDSClientManager::GetMember(int handle, const std::string& member,
                                 std::deque<pakt::Object>& results) {
  const DDSAddressGroup& group = Group(handle);
  results.clear();
  ReadAll(group.hosts, Expand(group, {member}), results);
}

void DDSClientManager::GetUrls(const std::deque<std::string>& urls,
                               std::deque<pakt::Object>& results) {
  // URLs go to the setup nodes as they are, with no address group involved.
  ReadAll(setupNodes, urls, results);
}

void DDSClientManager::GetUrlResults(const std::string& url, std::deque<pakt::Object>& results) {
  ReadAll(setupNodes, {url}, results);
}

void DDSClientManager::GetUrl(const std::string& url, pakt::Object& result) {
  ReadOne(setupNodes, {url}, result);
}

// ---- Writes ----

void DDSClientManager::PutMembers(int handle, const std::deque<std::string>& members,
                                  const std::deque<pakt::Object>& values) {
  const DDSAddressGroup& group = Group(handle);
  std::deque<pakt::Object> repeated;
  // Values are repeated once per address to follow Expand's order: addresses {A, B}, members {x,
  // y} and values {1, 2} send the paths Ax, Ay, Bx, By with the values 1, 2, 1, 2.
  for (size_t i = 0; i < group.addresses.size(); ++i) {
    repeated.insert(repeated.end(), values.begin(), values.end());
  }
  Write(group.hosts, Expand(group, members), repeated);
}

void DDSClientManager::PutValueToMembers(int handle, const std::deque<std::string>& members,
                                         const pakt::Object& value) {
  const DDSAddressGroup& group = Group(handle);
  Write(group.hosts, Expand(group, members), {value});
}

void DDSClientManager::PutFilteredMember(int handle, const std::string& filter,
                                         const std::string& member, const pakt::Object& value) {
  const DDSAddressGroup& group = Group(handle);
  Write(group.hosts, Filtered(group, filter, member), {value});
}

void DDSClientManager::PutMemberValues(int handle, const std::string& member,
                                       const std::deque<pakt::Object>& values) {
  const DDSAddressGroup& group = Group(handle);
  Write(group.hosts, Expand(group, {member}), values);
}

void DDSClientManager::PutMember(int handle, const std::string& member, const pakt::Object& value) {
  const DDSAddressGroup& group = Group(handle);
  Write(group.hosts, Expand(group, {member}), {value});
}

void DDSClientManager::PutUrlsValues(const std::deque<std::string>& urls,
                                     const std::deque<pakt::Object>& values) {
  Write(setupNodes, urls, values);
}

void DDSClientManager::PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) {
  Write(setupNodes, urls, {value});
}

void DDSClientManager::PutUrlValues(const std::string& url, const std::deque<pakt::Object>& values) {
  Write(setupNodes, {url}, values);
}

void DDSClientManager::PutUrl(const std::string& url, const pakt::Object& value) {
  Write(setupNodes, {url}, {value});
}

// ---- Card names ----

bool CardNameLess(const std::string& a, const std::string& b) {
  const size_t ua = a.find('_');
  const size_t ub = b.find('_');
  if (ua == std::string::npos || ub == std::string::npos) return a < b;
  const std::string prefixA = a.substr(0, ua);
  const std::string prefixB = b.substr(0, ub);
  if (prefixA != prefixB) return prefixA < prefixB;
  // Equal prefixes compare by number, so "slot_2" sorts before "slot_10", the reverse of string
  // order; "slot_2a" and "slot_2b" are equivalent.
  return NumberAfter(a, ua) < NumberAfter(b, ub);
}

std::chrono::milliseconds DDSClientManager::RequestTimeout() const {
  // Truncates toward zero: 1500999 ns gives 1 ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout);
}
