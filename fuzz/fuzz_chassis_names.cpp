// Controller input that reaches request paths on the chassis side: the names that the chassis's
// listings give (fans, power lines, temperature sensors, bus segments with their trigger lines,
// routes) become item nodes, and a caller's SMBus texts become the query of one member read.
//
// The input is lines. The first names what runs:
//   F, P, T, B, R  the fan, power-line, temperature, bus (and line) or route collection reads a
//                  listing of the following lines, each one listed name ("" an empty name);
//   S              SMBusOperation with the next three lines as name, address info, write buffer.
// Every item's node must be its collection's node followed by the name and one "/", the name
// one path segment that cannot climb, query or escape, that a selector can name, of at most 255
// characters, and no other item's of its collection; a listing of more names than a collection
// takes must fail the load with 0x80044000; every SMBus read must be "smbus_op/?" with the seven
// parameters in order whose decoded values are the texts, unless a text holding "&",
// "#" or a control character was refused before anything was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_chassis.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "session/imp_quarn_inherent.h"
#include "session/internal_exception.h"
#include "session/item_collection.h"
#include "tests/transport/recording_client_manager.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::string kChassis = "10.0.0.5/card/slot0_1/platform_1_3/chassis/";

// A connected session whose transport answers every read with the one listing, or the SMBus
// reply, and keeps the member keys it was asked for.
class ListingManager : public RecordingClientManager {
 public:
  explicit ListingManager(TransportSession* owner) : RecordingClientManager(owner) {}
  void GetMember(int, const std::string& member, std::deque<pakt::Object>& results) override {
    asked.push_back(member);
    results.push_back(member.starts_with("smbus_op/") ? pakt::Object("0x00") : listing);
  }
  pakt::Object listing;
  std::vector<std::string> asked;
};

class FuzzSession : public ImpQuarnInherent {
 public:
  FuzzSession() : ImpQuarnInherent(std::make_unique<ImpPlatformState>()) {
    state->connected = true;
    auto owned = std::make_unique<ListingManager>(this);
    manager = owned.get();
    clientManager = std::move(owned);
  }
  // Forgets the nodes of the last input: only the chassis node is registered.
  void Reset() {
    manager->Clear();
    manager->asked.clear();
    chassisNode = manager->AddAddressGroup({kChassis});
  }
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  void OnBeforeInitialize() override {}
  void HandleDriverSetupEntry(std::string, std::string) override {}
  void ConnectNodes(bool) override {}
  void ReleaseNodes() override {}

  ListingManager* manager = nullptr;
  int chassisNode = -1;
};

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// The node of an item named `name` below the collection path `below` (itself below the chassis).
void CheckItemNode(FuzzSession& session, int node, const std::string& below,
                   const std::string& name) {
  const std::deque<std::string> addresses = session.clientManager->GetAddressGroup(node);
  Check(addresses.size() == 1);
  Check(addresses.front() == kChassis + below + name + "/");
  Check(!name.empty() && name.find("..") == std::string::npos);
  for (char c : name) {
    Check(c != '/' && c != '\\' && c != '?' && c != '#' && c != '%' && !IsControl(c));
  }
}

template <class Collection>
void CheckItems(FuzzSession& session, const Collection& collection, const std::string& below) {
  Check(collection.items.size() <= kMaxListedItems);
  std::set<std::string> names;
  for (const auto& item : collection.items) {
    CheckItemNode(session, item->node, below, item->name);
    Check(!HoldsSelectorCharacter(item->name) && names.insert(item->name).second);
    Check(item->name.size() <= kMaxListedNameLength);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of one "key=value" parameter, percent-decoded; every byte that is not kept as it
// is must come encoded.
std::string DecodedValue(std::string_view parameter, std::string_view key) {
  Check(parameter.substr(0, key.size() + 1) == std::string(key) + "=");
  std::string value;
  for (std::size_t i = key.size() + 1; i < parameter.size(); ++i) {
    const char c = parameter[i];
    Check(c != '/' && c != '?' && c != '#' && c != '&' && c != '=' && c != '+' && c != ' ' &&
          !IsControl(c) && static_cast<unsigned char>(c) < 0x80);
    if (c != '%') {
      value += c;
      continue;
    }
    Check(i + 2 < parameter.size());
    const int high = HexValue(parameter[i + 1]);
    const int low = HexValue(parameter[i + 2]);
    Check(high >= 0 && low >= 0);
    value += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return value;
}

void RunSmbus(FuzzSession& session, const std::vector<std::string>& texts) {
  const std::string name = texts.size() > 0 ? texts[0] : "";
  const std::string info = texts.size() > 1 ? texts[1] : "";
  const std::string buffer = texts.size() > 2 ? texts[2] : "";
  bool refusable = false;
  for (const std::string* text : {&name, &info, &buffer}) {
    for (char c : *text) refusable |= c == '&' || c == '#' || IsControl(c);
  }

  ImpPlatformChassis chassis("CHASSIS", &session, session.chassisNode);
  std::string read;
  try {
    chassis.SMBusOperation(name, info, 1004, -7, 300, true, buffer, &read);
  } catch (const Harrowline::QuarnException& e) {
    Check(refusable && e.code == E_IVI_INVALID_VALUE && session.manager->asked.empty());
    return;
  }
  Check(!refusable && session.manager->asked.size() == 1 && read == "0x00");

  const std::string& key = session.manager->asked.front();
  const std::string prefix = "smbus_op/?";
  Check(key.starts_with(prefix));
  std::vector<std::string_view> parameters;
  std::string_view rest = std::string_view(key).substr(prefix.size());
  for (;;) {
    const std::size_t amp = rest.find('&');
    parameters.push_back(rest.substr(0, amp));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  Check(parameters.size() == 7);
  Check(DecodedValue(parameters[0], "name") == name);
  Check(DecodedValue(parameters[1], "address_info") == info);
  Check(parameters[2] == "protocol=1004" && parameters[3] == "address=-7" &&
        parameters[4] == "command=300" && parameters[5] == "packet_error_code=1");
  Check(DecodedValue(parameters[6], "write_buffer") == buffer);
}

// Loads the listing into the collection that `what` names and checks its items.
void CheckListing(FuzzSession& session, char what);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= script.size()) {
    std::size_t end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    lines.emplace_back(script.substr(at, end - at));
    at = end + 1;
  }
  if (lines.empty() || lines.front().size() != 1) return 0;
  const char what = lines.front()[0];
  lines.erase(lines.begin());

  // Made once: a session's start-up costs far more than one input.
  static FuzzSession& session = *new FuzzSession();
  session.Reset();
  if (what == 'S') {
    RunSmbus(session, lines);
    return 0;
  }
  pakt::Object& listing = session.manager->listing;
  listing.ResizeArray(static_cast<uint32_t>(lines.size()));
  for (uint32_t i = 0; i < lines.size(); ++i) listing.Element(i) = pakt::Object(lines[i]);

  try {
    CheckListing(session, what);
  } catch (const InternalException& e) {
    // Only a listing longer than a collection takes may fail the load.
    Check(e.code == E_QUARNPLATFORM_INTERNAL && lines.size() > kMaxListedItems);
  }
  return 0;
}

namespace {

void CheckListing(FuzzSession& session, char what) {
  switch (what) {
    case 'F': {
      ImpPlatformFans fans(&session);
      fans.parentNode = session.chassisNode;
      fans.Refresh();
      CheckItems(session, fans, "fans/");
      break;
    }
    case 'P': {
      ImpPlatformPowerLines power(&session);
      power.parentNode = session.chassisNode;
      power.Refresh();
      CheckItems(session, power, "power/");
      break;
    }
    case 'T': {
      ImpPlatformTemperatures sensors(&session);
      sensors.chassisNode = session.chassisNode;
      sensors.Refresh();
      CheckItems(session, sensors, "temperatures/");
      break;
    }
    case 'B': {
      ImpPlatformBuss buses(&session);
      buses.parentNode = session.chassisNode;
      buses.Refresh();
      CheckItems(session, buses, "bus/");
      for (const auto& bus : buses.items) {
        CheckItems(session, *static_cast<ImpPlatformLines*>(bus->Lines), "bus/" + bus->name + "/");
      }
      break;
    }
    case 'R': {
      ImpPlatformRoutes routes(&session, session.chassisNode);
      routes.Refresh();
      CheckItems(session, routes, "bus/routes/");
      break;
    }
    default:
      break;
  }
}

}  // namespace
