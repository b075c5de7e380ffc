// ClientManager::Connect and its steps: from the resource entries of one Initialize to the
// clients, slot records, resources and address groups of the controllers.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <string_view>

#include <boost/algorithm/string/find.hpp>

#include "transport/client_manager.h"
#include "transport/resource_string.h"
#include "transport/transport_session.h"

namespace {

constexpr HRESULT kUnknownResource = MakeHresult(0x80047060);

const char kListsDiffer[] = "Slot/client lists were not the same length";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Saturate(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// The leading number of a text: optional blanks and sign, then digits up to the first other
// character; 0 without digits. Card names come from the controllers, so an overlong number
// saturates rather than overflows.
int64_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
  }
  return negative ? -value : value;
}

// The number formed by all decimal digits of a text, in order (0 without digits).
int64_t DigitsNumber(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (IsDigit(c)) value = std::min<int64_t>(value * 10 + (c - '0'), std::numeric_limits<int>::max());
  }
  return value;
}

// "slotA_B": A is read between "slot" and the first "_", B after that "_". Without "slot" the
// slot text starts at the beginning of the name.
void SplitSlotName(std::string_view name, size_t slotAt, int64_t& slot, int64_t& subSlot) {
  size_t start = slotAt == std::string_view::npos ? 0 : slotAt + 4;
  size_t underscore = name.find('_');
  slot = underscore > start ? LeadingNumber(name.substr(start, underscore - start)) : 0;
  subSlot = LeadingNumber(name.substr(underscore + 1));
}

// Characters that would carry a host, port or card name out of its place in a request URL.
bool BreaksUrl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' ||
           c == '@' || c == ' ';
  });
}

bool IsPortPart(std::string_view port) {
  if (port.size() < 2 || port.size() > 6 || port[0] != ':') return false;
  int64_t value = 0;
  for (char c : port.substr(1)) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

std::string ResolveHost(TransportSession& session, std::string entry) {
  std::string port;
  if (size_t colon = entry.find(':'); colon != std::string::npos) {
    port = entry.substr(colon);
    entry.erase(colon);
  }
  if (BreaksUrl(entry) || (!port.empty() && !IsPortPart(port))) session.RaiseError(kUnknownResource);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(entry.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr) {
    if (raw != nullptr) freeaddrinfo(raw);
    session.RaiseError(transport_error::kInternal, "hostname unreachable");
  }
  std::unique_ptr<addrinfo, AddrinfoFree> answer(raw);
  for (const addrinfo* it = answer.get(); it != nullptr; it = it->ai_next) {
    if (it->ai_family != AF_INET || it->ai_addr == nullptr) continue;
    sockaddr_in v4;
    std::memcpy(&v4, it->ai_addr, sizeof v4);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr) return text + port;
  }
  return entry + port;
}

void ClientManager::Connect(const std::deque<std::string>& entries) {
  std::deque<std::string> hostList;
  std::deque<std::string> suffixList;
  std::deque<std::string> failedHosts;
  std::deque<std::string> failedSuffixes;
  std::deque<std::string>& slotList = session->SlotList();

  if (!simulate) {
    size_t used = 0;
    for (const std::string& original : entries) {
      std::string host = original;
      try {
        NormalizeResourceString(host);
      } catch (const ResourceStringError&) {
        session->RaiseError(kUnknownResource);
      }
      std::string suffix = SplitResourceSuffix(host);
      host = ResolveHost(*session, host);
      EscapeResourceHost(host);

      if (suffix.empty()) {
        hostList.push_back(host);
        if (slotList.empty()) {
          suffixList.emplace_back();
        } else {
          if (used >= slotList.size()) {
            session->RaiseError(transport_error::kInternal, kListsDiffer);
          }
          suffixList.push_back(slotList[used++]);
        }
      } else {
        if (IsSlotSuffix(suffix) && !slotList.empty()) {
          session->RaiseError(transport_error::kInternal,
                              "Cannot mix new-style and old-style slots string");
        }
        hostList.push_back(host);
        suffixList.push_back(suffix);
      }
      AddResource(host);
    }
    if (hostList.size() != suffixList.size() || hostList.size() != entries.size()) {
      session->RaiseError(transport_error::kInternal, kListsDiffer);
    }
    // Card names become path segments of request URLs.
    for (const std::string& suffix : suffixList) {
      if (BreaksUrl(suffix) || Contains(suffix, "%")) session->RaiseError(kUnknownResource);
    }
    DiscoverCards(hostList, suffixList, failedHosts, failedSuffixes);
  } else if (slotList.empty()) {
    BuildSlotList(entries);
    std::string model = session->Model();
    if (slotList.empty() && !model.empty()) {
      slotList.push_back("1");
      session->SlotMap().emplace("1", model);
    }
  }

  // A context left open by an earlier connect would otherwise be lost here.
  if (grvContext != nullptr) CloseGrv();
  grvContext = nullptr;
  if (session->UsesGrv()) InitGrv(failedHosts, failedSuffixes);

  if (clients.empty()) session->RaiseError(transport_error::kNoModules);

  std::deque<std::string> httpClients;
  for (const std::string& client : clients) {
    if (grvClients.count(client) != 0) {
      AddHost(HostPrefix(client));
      if (simulate) AddResource(HostPrefix(client));
    } else {
      httpClients.push_back(client);
    }
  }
  clientsGroup = AddAddressGroup(httpClients);
  commonNode = AddNodeOnAll("common/");
  BuildSlotMap();
}

void ClientManager::BuildSlotMap() {
  const int64_t resourceCount = static_cast<int64_t>(resources.size());
  int64_t counter = 1;
  int64_t lastSlot = 0;
  int64_t previousResource = 0;
  for (size_t index = 0; index < clients.size(); ++index) {
    const std::string& client = clients[index];
    // The resource a client belongs to is the one whose whole host text is the client's host.
    std::string host = client.substr(0, client.find('/'));
    auto found = std::find(resources.begin(), resources.end(), host);
    int64_t resource = std::distance(resources.begin(), found);

    std::string cardId;
    bool isGrv = grvClients.count(client) != 0;
    if (auto card = cardIds.find(client); card != cardIds.end()) {
      cardId = card->second;
    } else if (isGrv) {
      cardId = grvClients.at(client);
    }

    int64_t slot = 0;
    int64_t subSlot = 0;
    size_t slotAt = cardId.find("slot");
    bool hasInst = Contains(cardId, "inst");
    if (!Contains(cardId, "_")) {
      if (slotAt == std::string::npos) {
        int64_t value = DigitsNumber(cardId);
        if (isGrv) {
          slot = resource;
          subSlot = value;
        } else if (hasInst) {
          slot = resource;
          subSlot = value + 1;
        } else {
          subSlot = value;
        }
      } else {
        subSlot = LeadingNumber(std::string_view(cardId).substr(slotAt + 4));
      }
    } else {
      int64_t slotNumber = 0;
      SplitSlotName(cardId, slotAt, slotNumber, subSlot);
      slot = slotNumber + resource;
      // Slots stay unique across controllers, in resource order.
      if (resource > previousResource && slot <= lastSlot) slot = lastSlot + 1;
      lastSlot = slot;
    }
    if (subSlot == 0 && !hasInst) {
      slot = resourceCount;
      subSlot = counter++;
    }
    previousResource = resource;

    SlotRecord record;
    record.url = client;
    record.slot = Saturate(slot);
    record.subSlot = Saturate(subSlot);
    record.number = Saturate(slot * 100 + subSlot);
    record.clientIndex = Saturate(static_cast<int64_t>(index));
    clientsBySlotNumber.emplace(record.number, client);
    slotInfo.emplace(client, std::move(record));
  }
}

void ClientManager::BuildSlotList(const std::deque<std::string>& entries) {
  const std::locale& classic = std::locale::classic();
  std::deque<std::string> hostOrder;
  std::map<std::string, std::string> slotTexts;
  for (const std::string& entry : entries) {
    size_t separator = entry.rfind("::");
    if (separator == std::string::npos) continue;
    if (size_t bracket = entry.find(']'); bracket != std::string::npos && bracket > separator) {
      continue;
    }
    std::string host = entry.substr(0, separator);
    std::string_view rest = std::string_view(entry).substr(separator + 2);

    // Resource entries keep the user's letter case here, so "SLOT" counts as "slot".
    auto slotRange = boost::algorithm::ifind_first(rest, "slot", classic);
    size_t slotAt = slotRange.empty() ? std::string_view::npos
                                      : static_cast<size_t>(slotRange.begin() - rest.begin());
    bool hasUnderscore = Contains(rest, "_");
    std::string piece;
    if (!hasUnderscore && slotAt == std::string_view::npos) {
      std::copy_if(rest.begin(), rest.end(), std::back_inserter(piece), IsDigit);
    } else if (!hasUnderscore) {
      piece = std::string(rest.substr(slotAt + 4));
    } else {
      int64_t slot = 0;
      int64_t subSlot = 0;
      SplitSlotName(rest, slotAt, slot, subSlot);
      piece = std::to_string(slot * 100 + subSlot);
    }
    // An entry that names no slot adds nothing, rather than an empty element to the list.
    if (piece.empty()) continue;

    auto [text, inserted] = slotTexts.emplace(host, std::string());
    if (inserted) hostOrder.push_back(host);
    if (!text->second.empty()) text->second += ',';
    text->second += piece;
  }
  std::deque<std::string>& slotList = session->SlotList();
  for (const std::string& host : hostOrder) {
    if (!slotTexts[host].empty()) slotList.push_back(slotTexts[host]);
  }
}

void ClientManager::AddResource(std::string host) {
  if (std::find(resources.begin(), resources.end(), host) == resources.end()) {
    resources.push_back(std::move(host));
  }
}

void ClientManager::AddHost(std::string host) {
  // Looks for the value it would append, so that hosts stays a list of distinct names.
  host = HostPrefix(std::move(host));
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(std::move(host));
}
