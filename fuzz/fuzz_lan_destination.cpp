// Destination paths of LXI LAN software events: parsing must end in a packet or in
// LanEventException, and every packet must serialise to 40 bytes with the identifier asked for.
// Nothing is sent.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "lxisync/lan_event.h"

namespace {

// Reads a T at offset and zero-fills the bytes past the input's end. For example, with a 4-byte T,
// size 6 and offset 4, two bytes are copied and two stay zero; an offset at or past size gives an
// all-zero value.
template <typename T>
T Read(const uint8_t* data, std::size_t size, std::size_t offset) {
  unsigned char raw[sizeof(T)] = {};
  if (offset < size) std::memcpy(raw, data + offset, std::min(sizeof raw, size - offset));
  return std::bit_cast<T>(raw);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckPacket(const std::string& destination, const PlatformLanEvent::LanEventPacket& packet) {
  const std::size_t slash = destination.find('/');
  // A destination without a slash must produce identifier "LAN0"; otherwise the identifier is the
  // text after the first slash.
  const std::string id = slash == std::string::npos ? "LAN0" : destination.substr(slash + 1);
  Check(slash == std::string::npos || (!id.empty() && id.find('/') == std::string::npos));
  std::string field(reinterpret_cast<const char*>(packet.eventId), sizeof packet.eventId);
  // The packet's identifier field must equal the identifier cut to 16 bytes and zero-padded. For
  // example, "ABC" is followed by 13 NULs; this also requires eventId to be 16 bytes.
  std::string wanted = id.substr(0, 16);
  wanted.resize(16, '\0');
  Check(field == wanted);
  Check(!packet.host.empty());
  Check(packet.socketFd == PlatformLanEvent::LanEventPacket::kNoSocket);
  const std::string wire = packet.Serialize();
  Check(wire.size() == 40 && wire.compare(0, 3, "LXI") == 0 && wire.compare(38, 2, "\0\0", 2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  // The reads overlap: seconds shares its leading bytes with domain (and slope, depending on
  // sizeof(LONG)), so one input drives several arguments.
  const auto domain = Read<LONG>(data, size, 0);
  const auto slope = Read<LONG>(data, size, 4);
  const auto seconds = Read<double>(data, size, 0);
  const auto fraction = Read<double>(data, size, 8);

  std::vector<std::string> destinations = PlatformLanEvent::SplitDestinations(path);
  // An empty split still tests parsing of the empty destination.
  if (destinations.empty()) destinations.emplace_back();
  for (const std::string& destination : destinations) {
    Check(destination.find(',') == std::string::npos);
    try {
      const PlatformLanEvent::LanEventPacket packet = PlatformLanEvent::ParseLanEventDestination(
          destination, domain, slope, seconds, fraction);
      CheckPacket(destination, packet);
      // A slope of 0 must give flags 4; any other slope must give 0.
      Check(packet.flags == (slope == 0 ? 4 : 0));
    } catch (const PlatformLanEvent::LanEventException&) {
      // A refusal is allowed only when the slash has nothing after it or is followed by a second
      // slash.
      const std::size_t slash = destination.find('/');
      Check(slash != std::string::npos &&
            (slash + 1 == destination.size() || destination.find('/', slash + 1) != std::string::npos));
    }
  }
  return 0;
}
