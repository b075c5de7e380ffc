/*
 * Carries out HTTPClientManager's reads and writes in one of two ways. Most calls expand an
 * address group handle and member names into URLs on the embedded client and pass them to its Get,
 * Put or PutSame; the single-URL calls queue one URL on its request group and run a transfer. Card
 * discovery uses the separate discovery client: it lists each host's "/card/" directory or probes
 * its named slots, then reads every card's own directory in one grouped request. The first listed
 * name that matches a supported card type fixes the card's type. Cards found that way go into
 * clients, cardIds and cardTypes, which Clear empties along with the GRV tables before resetting
 * the client.
 */
#include "transport/http_client_manager.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/types.h"
#include "transport/path_segment.h"
#include "transport/resource_string.h"
#include "transport/transport_session.h"

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// An old-style slot number (301) read as std::stoi reads it, with its standard failures.
int ReadSlotNumber(const std::string& piece) {
  const char* begin = piece.c_str();
  char* end = nullptr;
  // strtoll sets errno only on overflow, so a stale ERANGE left from earlier would otherwise
  // reject a valid number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);  // NOLINT: strtoll's own type
  if (end == begin) throw std::invalid_argument("invalid stoi argument");
  if (errno == ERANGE || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<int>(value);
}

// The names of a listing reply; anything but an array of strings is a pakt access error.
std::deque<std::string> ListingNames(const pakt::Object& reply) {
  const uint32_t count = reply.ArraySize();
  std::deque<std::string> names;
  for (uint32_t i = 0; i < count; ++i) names.push_back(reply.ElementAt(i).AsString());
  return names;
}

}  // namespace

HTTPClientManager::~HTTPClientManager() = default;

std::chrono::milliseconds HTTPClientManager::RequestTimeout() const { return client.Timeout(); }

void HTTPClientManager::Clear() {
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
  // Reset drops the client's address groups, so handles returned earlier by AddAddressGroup or
  // AddChildNode no longer name a group after Clear.
  client.Reset();
}

int HTTPClientManager::AddAddressGroup(const std::deque<std::string>& addresses) {
  return client.AddAddressGroup(addresses);
}

int HTTPClientManager::AddChildNode(int parentHandle, const std::string& suffix) {
  const std::vector<std::string>& parent = client.AddressGroup(parentHandle);
  std::vector<std::string> addresses;
  addresses.reserve(parent.size());
  for (const std::string& base : parent) {
    // Parent addresses served by a GRV client are left out, so the child group can be shorter than
    // its parent and its positions need not match the parent's.
    if (grvClients.count(base) != 0) continue;
    std::string address;
    address.reserve(base.size() + suffix.size());
    address.append(base).append(suffix);
    NormalizePath(address);
    addresses.push_back(std::move(address));
  }
  return client.AdoptAddressGroup(std::move(addresses));
}

std::deque<std::string> HTTPClientManager::GetAddressGroup(int handle) {
  const std::vector<std::string>& group = client.AddressGroup(handle);
  return std::deque<std::string>(group.begin(), group.end());
}

void HTTPClientManager::GetMembers(int handle, const std::deque<std::string>& members,
                                   std::deque<pakt::Object>& results) {
  std::deque<std::string> urls;
  client.ExpandGroup(handle, members, urls);
  client.Get(urls, results);
}

void HTTPClientManager::GetFilteredMember(int handle, const std::string& filter,
                                          const std::string& member, pakt::Object& result) {
  std::deque<std::string> urls;
  // Every address containing the filter text is still read; only the first reply is handed back.
  client.ExpandGroupFiltered(handle, filter, {member}, urls);
  std::deque<pakt::Object> results;
  client.Get(urls, results);
  result = results.front();
}

void HTTPClientManager::GetMember(int handle, const std::string& member,
                                  std::deque<pakt::Object>& results) {
  client.GetMember(handle, member, results);
}

void HTTPClientManager::GetMemberFresh(int handle, const std::string& member,
                                       std::deque<pakt::Object>& results) {
  client.GetMember(handle, member, results, pakt::Freshness::Fresh);
}

void HTTPClientManager::GetUrls(const std::deque<std::string>& urls,
                                std::deque<pakt::Object>& results) {
  client.Get(urls, results);
}

void HTTPClientManager::GetUrlResults(const std::string& url, std::deque<pakt::Object>& results) {
  client.Get({url}, results);
}

void HTTPClientManager::GetUrl(const std::string& url, pakt::Object& result) {
  // This goes straight to the client's GroupKey, not GroupOfUrl, so requestGroups is not
  // consulted; the read is only queued until Transfer runs it.
  client.GroupKey(url).QueueRead(url, result);
  client.Transfer(false);
}

void HTTPClientManager::PutMembers(int handle, const std::deque<std::string>& members,
                                   const std::deque<pakt::Object>& values) {
  std::deque<std::string> urls;
  client.ExpandGroup(handle, members, urls);
  // Put pairs values with the expanded URLs one by one, whereas PutSame in the next method writes
  // the one value to all of them.
  client.Put(urls, values);
}

void HTTPClientManager::PutValueToMembers(int handle, const std::deque<std::string>& members,
                                          const pakt::Object& value) {
  std::deque<std::string> urls;
  client.ExpandGroup(handle, members, urls);
  client.PutSame(urls, value);
}

void HTTPClientManager::PutFilteredMember(int handle, const std::string& filter,
                                          const std::string& member, const pakt::Object& value) {
  std::deque<std::string> urls;
  client.ExpandGroupFiltered(handle, filter, {member}, urls);
  client.PutSame(urls, value);
}

void HTTPClientManager::PutMemberValues(int handle, const std::string& member,
                                        const std::deque<pakt::Object>& values) {
  std::deque<std::string> urls;
  client.ExpandGroup(handle, {member}, urls);
  client.Put(urls, values);
}

void HTTPClientManager::PutMember(int handle, const std::string& member,
                                  const pakt::Object& value) {
  std::deque<std::string> urls;
  client.ExpandGroup(handle, {member}, urls);
  client.PutSame(urls, value);
}

void HTTPClientManager::PutUrlsValues(const std::deque<std::string>& urls,
                                      const std::deque<pakt::Object>& values) {
  client.Put(urls, values);
}

void HTTPClientManager::PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) {
  client.PutSame(urls, value);
}

void HTTPClientManager::PutUrlValues(const std::string& url,
                                     const std::deque<pakt::Object>& values) {
  client.Put({url}, values);
}

void HTTPClientManager::PutUrl(const std::string& url, const pakt::Object& value) {
  client.GroupKey(url).QueueWrite(url, value);
  client.Transfer(true);
}

void HTTPClientManager::DiscoverCards(const std::deque<std::string>& hostList,
                                      const std::deque<std::string>& suffixes,
                                      std::deque<std::string>& failedHosts,
                                      std::deque<std::string>& failedSuffixes) {
  discovery.Reset();
  std::deque<std::string> cardUrls;
  std::deque<std::string> requestedNames;

  for (size_t i = 0; i < hostList.size(); ++i) {
    const std::string& host = hostList[i];
    // When suffixes is shorter than hostList, the extra hosts get an empty suffix and have their
    // whole card directory listed.
    const std::string suffix = i < suffixes.size() ? suffixes[i] : std::string();
    std::string base = host + "/card/";
    NormalizePath(base);

    if (suffix.empty()) {
      std::deque<pakt::Object> listing;
      try {
        discovery.Get({base}, listing);
      } catch (...) {
        // A controller that does not answer is left for the record channel to try.
        failedHosts.push_back(host);
        failedSuffixes.push_back(suffix);
        continue;
      }
      const pakt::Object& names = listing.front();
      const uint32_t count = names.ArraySize();
      size_t listed = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const std::string& name = names.ElementAt(k).StringRef();
        // Only entries ending in '/' with at least one character before it count as cards: "a/"
        // passes, while "/" and "a" are skipped.
        if (name.size() <= 1 || name.back() != '/') continue;
        // The card name is one segment of every URL of the card.
        const std::string_view card = std::string_view(name).substr(0, name.size() - 1);
        if (!IsPathSegment(card) || card.size() > kMaxListedNameLength) continue;
        // Every card listed is read: a controller listing more than any has fails at once.
        if (++listed > kMaxListedNames) {
          session->RaiseError(transport_error::kInternal, TooManyListedNamesText(base));
        }
        std::string cardUrl = base + name;
        // The key is the card URL ending in the listed name's slash; the value is the name before
        // that slash, e.g. "slot3_1" for "slot3_1/".
        cardIds.emplace(cardUrl, name.substr(0, name.find('/')));
        cardUrls.push_back(std::move(cardUrl));
        // An empty requested name marks a listed card, so a listed card of an unsupported type is
        // later dropped without an error.
        requestedNames.emplace_back();
      }
      // cardUrls also holds cards from earlier hosts, so this raises only while no host so far has
      // yielded a card.
      if (cardUrls.empty()) session->RaiseError(transport_error::kNoModules);
      continue;
    }

    for (std::string piece : SplitOnChar(suffix, ',')) {
      if (!Contains(piece, "slot") && !Contains(piece, "inst")) {
        const int number = ReadSlotNumber(piece);
        // A bare number is split by hundreds: 301 becomes "slot3_1" (301 / 100 = 3, 301 % 100 =
        // 1), and 1205 becomes "slot12_5".
        piece = "slot" + std::to_string(number / 100) + "_" + std::to_string(number % 100);
      }
      std::string cardUrl = base + piece + "/";
      std::deque<pakt::Object> listing;
      try {
        discovery.Get({cardUrl}, listing);
      } catch (...) {
        failedHosts.push_back(host);
        failedSuffixes.push_back(suffix);
        // Leaving the loop skips this suffix's remaining pieces. Cards from earlier pieces stay
        // added, and the whole suffix string is reported with the host.
        break;
      }
      cardIds.emplace(cardUrl, piece);
      cardUrls.push_back(std::move(cardUrl));
      requestedNames.push_back(std::move(piece));
    }
  }

  if (cardUrls.empty()) return;

  const int group = discovery.AddAddressGroup(cardUrls);
  std::deque<pakt::Object> listings;
  // An empty member reads each card URL itself, i.e. its directory, and listings[j] is taken as
  // the reply for cardUrls[j].
  discovery.GetMember(group, "", listings);
  const std::deque<std::string> supported = session->GetSupportedCardTypes();

  for (size_t j = 0; j < cardUrls.size(); ++j) {
    std::string type;
    bool found = false;
    // Listing order decides: the first listed name equal to a supported type plus '/' wins.
    for (const std::string& name : ListingNames(listings[j])) {
      for (const std::string& candidate : supported) {
        if (name == candidate + "/") {
          type = candidate;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (found) {
      // cardTypes is keyed by this normalized base, while cardIds keeps the card URL exactly as it
      // was built.
      std::string clientBase = cardUrls[j] + "/";
      NormalizePath(clientBase);
      clients.push_back(clientBase);
      cardTypes.emplace(std::move(clientBase), std::move(type));
    } else if (!requestedNames[j].empty()) {
      session->RaiseError(transport_error::kModelNotSupported, requestedNames[j]);
    }
  }
}

pakt::Client::RequestGroup& HTTPClientManager::GroupOfUrl(const std::string& url) {
  size_t slash = std::string::npos;
  size_t from = 0;
  for (int n = 0; n < 3; ++n) {
    slash = url.find('/', from);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (slash != std::string::npos) {
    auto it = requestGroups.find(url.substr(0, slash));
    if (it != requestGroups.end()) return it->second;
  }
  return client.GroupKey(url);
}
