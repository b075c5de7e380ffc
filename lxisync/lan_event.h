#pragma once
// LXI LAN event sender: turns a software event request into LXI LAN event packets and sends each
// to its destination, over UDP to the two LXI multicast groups and over TCP to anything else.
//
// Typical use (the event collection's software event):
//   std::vector<LanEventPacket> packets;
//   auto destinations = SplitDestinations(path);
//   if (destinations.empty()) destinations.emplace_back();
//   for (auto& d : destinations) packets.push_back(ParseLanEventDestination(d, domain, slope, s, f));
//   for (auto& p : packets) p.Send(session->IoTimeout());
// Every packet is built before the first is sent, so a malformed destination sends nothing.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace PlatformLanEvent {

// The LXI multicast groups, exactly as a host text must read to be sent over UDP.
inline constexpr const char* kMulticastGroupV4 = "224.0.23.159";
inline constexpr const char* kMulticastGroupV6 = "FF02::138";
inline constexpr LONG kDefaultPort = 5044;

// Bytes on the wire: 38 of header, then the data fields, then two closing zero bytes.
inline constexpr std::size_t kHeaderSize = 38;

// One optional data field of a packet; none of the packets of this driver carries any.
struct LanEventDataField {
  uint8_t identifier = 0;
  std::string data;
};

// A malformed destination. Only the type matters to the caller.
class LanEventException {
 public:
  LONG code = -1;
  std::string message;
};

// One LAN event message and its destination. Built complete by MakeLanEventPacket; owns the
// socket between Connect and Close (the destructor closes one that is still open).
class LanEventPacket {
 public:
  LanEventPacket() = default;
  ~LanEventPacket();
  LanEventPacket(LanEventPacket&& other) noexcept;
  LanEventPacket& operator=(LanEventPacket&& other) noexcept;
  LanEventPacket(const LanEventPacket&) = delete;
  LanEventPacket& operator=(const LanEventPacket&) = delete;

  // The wire bytes: header numbers in network byte order, data fields, two zero bytes.
  std::string Serialize() const;

  // Opens the connection to host:port, waiting at most `timeout` for each resolved address to
  // accept it. Throws InternalException 0x80044001 with "hostname unreachable", "unable to
  // connect to device" (also when the time-out passes) or "unable to set socket option"; a failed
  // Connect leaves no socket open.
  void Connect(std::chrono::milliseconds timeout);

  // Connects when needed, sends the whole packet once and closes. Throws as Connect, and
  // InternalException 0x80044001 "unable to send to device" when the packet does not go out whole.
  void Send(std::chrono::milliseconds connectTimeout);

  // Shuts the connection down and closes it; nothing to do without one.
  void Close();

  // Header, in wire order.
  char hardwareDetect[3] = {'L', 'X', 'I'};
  uint8_t domain = 0;
  uint8_t eventId[16] = {};
  uint32_t sequence = 0;
  uint32_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint16_t fractionalNanoseconds = 0;
  uint16_t epoch = 0;
  uint16_t flags = 0;
  std::vector<LanEventDataField> dataFields;

  // Destination.
  std::string host;
  LONG port = 0;
  int socketFd = kNoSocket;

  static constexpr int kNoSocket = -1;
};

// Splits a destination path at every ","; empty pieces are kept and an empty path gives none.
std::vector<std::string> SplitDestinations(const std::string& path);

// Parses one destination "host[:port][/eventId]" ("[v6addr]:port" for IPv6; "ALL" and "ALL6"
// name the multicast groups) and builds its packet. The flags are 4 for slope 0 (rising), else 0.
// Throws LanEventException for more than one "/" or an empty event identifier.
LanEventPacket ParseLanEventDestination(const std::string& destination, LONG domain, LONG slope,
                                        double timeSeconds, double timeFraction);

// Builds a packet, taking the next value of the process-wide sequence counter.
LanEventPacket MakeLanEventPacket(const std::string& host, LONG port, LONG domain,
                                  const std::string& eventId, double timeSeconds,
                                  double timeFraction, uint16_t flags);

}  // namespace PlatformLanEvent
