// Card discovery of the DDS client manager: the setup handshake on its first run, then the cards
// of every base, listed under "<base>/card" or looked up by the ids the caller named, and those
// that list a supported card type kept as clients.

#include <algorithm>

#include "dds/dds_client_manager.h"
#include "session/error_catalog.h"
#include "transport/path_segment.h"
#include "transport/resource_string.h"
#include "transport/transport_session.h"

namespace {

// Each listed name once for each of "slot" and "inst" that it contains; a name longer than
// kMaxListedNameLength is no card. Every card collected is
// read, so a listing that brings more than any controller has fails at once, naming `listed`.
std::deque<std::string> CardNames(const std::deque<pakt::Object>& listings,
                                  TransportSession& session, const std::string& listed) {
  std::deque<std::string> names;
  auto collect = [&](const std::string& name) {
    if (names.size() == kMaxListedNames) {
      session.RaiseError(E_QUARNPLATFORM_INTERNAL, TooManyListedNamesText(listed));
    }
    names.push_back(name);
  };
  for (const pakt::Object& listing : listings) {
    const uint32_t count = listing.ArraySize();
    for (uint32_t k = 0; k < count; ++k) {
      const std::string& name = listing.ElementAt(k).StringRef();
      // Every address of the card repeats its name.
      if (name.size() > kMaxListedNameLength) continue;
      if (name.find("slot") != std::string::npos) collect(name);
      if (name.find("inst") != std::string::npos) collect(name);
    }
  }
  return names;
}

// The first listed entry, in listing order, that names a supported type; "" when none does.
std::string SupportedType(const pakt::Object& entries, const std::deque<std::string>& supported) {
  const uint32_t count = entries.ArraySize();
  std::deque<std::string> names;
  for (uint32_t k = 0; k < count; ++k) names.push_back(entries.ElementAt(k).AsString());
  for (const std::string& name : names) {
    if (std::find(supported.begin(), supported.end(), name) != supported.end()) return name;
  }
  return std::string();
}

}  // namespace

void DDSClientManager::DiscoverCards(const std::deque<std::string>& bases,
                                     const std::deque<std::string>& cardIdTexts,
                                     std::deque<std::string>& failedBases,
                                     std::deque<std::string>& failedCardIds) {
  if (!nodesSetUp) {
    try {
      SetupNodes(resources);
    } catch (const DDSException& e) {
      throw DdsInternalError(e.what());
    }
  }

  std::deque<std::string> cardPaths;
  std::deque<std::string> namedIds;
  for (size_t i = 0; i < bases.size(); ++i) {
    const std::string& base = bases[i];
    const std::string ids = i < cardIdTexts.size() ? cardIdTexts[i] : std::string();
    auto fail = [&] {
      failedBases.push_back(base);
      failedCardIds.push_back(ids);
    };

    if (ids.empty()) {
      std::string url = base + "/card";
      NormalizePath(url);
      std::deque<pakt::Object> listings;
      try {
        GetHostResults(base, url, listings);
      } catch (...) {
        fail();
        continue;
      }
      std::deque<std::string> names = CardNames(listings, *session, url + "/");
      if (names.empty()) {
        fail();
        continue;
      }
      std::stable_sort(names.begin(), names.end(), CardNameLess);
      for (const std::string& name : names) {
        std::string key = url + "/" + name + "/";
        NormalizePath(key);
        cardIds.emplace(std::move(key), name);
        cardPaths.push_back(url + "/" + name);
        namedIds.emplace_back();
      }
      continue;
    }

    std::string prefix = base + "/card/";
    NormalizePath(prefix);
    for (const std::string& id : SplitOnChar(ids, ',')) {
      const std::string path = prefix + id + "/";
      std::deque<pakt::Object> values;
      try {
        GetHostResults(base, path, values);
      } catch (...) {
        fail();
        break;
      }
      if (values.empty()) {
        fail();
        break;
      }
      cardPaths.push_back(path);
      namedIds.push_back(id);
      cardIds.emplace(path, id);
    }
  }
  if (cardPaths.empty()) return;

  std::deque<pakt::Object> entries;
  GetMember(AddAddressGroup(cardPaths), "", entries);
  const std::deque<std::string> supported = session->GetSupportedCardTypes();
  for (size_t k = 0; k < cardPaths.size() && k < entries.size(); ++k) {
    const std::string type = SupportedType(entries[k], supported);
    if (!type.empty()) {
      std::string client = cardPaths[k] + "/";
      NormalizePath(client);
      clients.push_back(client);
      cardTypes.emplace(std::move(client), type);
    } else if (!namedIds[k].empty()) {
      session->RaiseError(E_QUARNPLATFORM_MODEL_NOT_SUPPORTED, namedIds[k]);
    }
  }
}
