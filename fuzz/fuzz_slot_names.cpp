// Card and channel names turned into slot records (names come from the controllers' card
// listings and from resource strings), and resource entries turned into the simulated slot list.
//
// The input is a script of lines, each one step, its first byte saying which and the rest of the
// line its text:
//   R host     a resource (controller) from now on
//   C name     an HTTP card of that controller, listed under the name
//   G channel  a GRV channel of that controller
//   E entry    a resource entry for the slot list
// Then the slot map is built from the clients and the slot list from the entries. Every client
// must get its record, indexed by its place, and be found under its slot number unless an earlier
// client holds that number; no slot list element may be empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "session/internal_exception.h"
#include "tests/transport/recording_client_manager.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  FakeSession session;
  RecordingClientManager manager(&session);
  std::deque<std::string> entries;
  std::string host = "10.0.0.5";

  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    const std::string_view line = script.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const std::string text(line.substr(1));
    switch (line.front()) {
      case 'R':
        host = text;
        manager.AddResource(host);
        break;
      case 'C': {
        const std::string client = host + "/card/" + text + "/";
        manager.cardIds[client] = text;
        manager.clients.push_back(client);
        break;
      }
      case 'G': {
        const std::string client = host + "/" + text + "/";
        manager.grvClients[client] = text;
        manager.clients.push_back(client);
        break;
      }
      case 'E':
        entries.push_back(text);
        break;
      default:
        break;
    }
  }

  manager.BuildSlotMap();
  for (size_t index = 0; index < manager.clients.size(); ++index) {
    const std::string& client = manager.clients[index];
    auto record = manager.slotInfo.find(client);
    Check(record != manager.slotInfo.end());
    Check(record->second.url == client);
    Check(record->second.clientIndex >= 0 &&
          static_cast<size_t>(record->second.clientIndex) < manager.clients.size());
    // A client listed twice keeps the record of its first place.
    Check(manager.clients[static_cast<size_t>(record->second.clientIndex)] == client);
    auto numbered = manager.clientsBySlotNumber.find(record->second.number);
    Check(numbered != manager.clientsBySlotNumber.end());
  }

  try {
    manager.BuildSlotList(entries);
  } catch (const InternalException&) {
    // Refusals are answers too.
  }
  for (const std::string& element : session.slotList) Check(!element.empty());
  return 0;
}
