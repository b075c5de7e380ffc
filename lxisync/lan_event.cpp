#include "lxisync/lan_event.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "session/internal_exception.h"

namespace PlatformLanEvent {
namespace {

constexpr HRESULT kLanEventFailure = MakeHresult(0x80044001);

// Shared by every driver object of the process; the first packet carries 1.
std::atomic<uint32_t> sequenceCounter{0};

[[noreturn]] void Fail(const char* text) { throw InternalException(kLanEventFailure, text); }

void PutU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutU32(std::string& out, uint32_t value) {
  PutU16(out, static_cast<uint16_t>(value >> 16));
  PutU16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// Out-of-range doubles make the conversion undefined, so they are pinned to the nearest end.
uint32_t ClampToU32(double value) {
  if (!(value > 0)) return 0;
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  if (value >= kMax) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// Reads like atoi (leading white space, a sign, digits up to the first non-digit, none gives 0)
// but saturates instead of overflowing.
LONG ReadPort(const std::string& text) {
  std::size_t i = 0;
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = int64_t{std::numeric_limits<LONG>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(kLimit, value * 10 + (text[i] - '0'));
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                              std::numeric_limits<LONG>::max());
  return static_cast<LONG>(value);
}

std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Link-local multicast has no route of its own on Linux: the socket needs an interface. Take
// the lowest-numbered interface that is up, running, multicast-capable and has an IPv6 address,
// preferring one that is not the loopback. 0 when there is none.
unsigned MulticastInterfaceIndex() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  unsigned best = 0;
  bool bestIsLoopback = true;
  constexpr unsigned kWanted = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    if ((entry->ifa_flags & kWanted) != kWanted) continue;
    const unsigned index = if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    const bool better = best == 0 || (bestIsLoopback && !loopback) ||
                        (loopback == bestIsLoopback && index < best);
    if (better) {
      best = index;
      bestIsLoopback = loopback;
    }
  }
  freeifaddrs(list);
  return best;
}

// A stream socket connects in the background (its socket is non-blocking) and is waited for with
// poll, so that a destination that never answers costs the time-out, not the kernel's two
// minutes. A connect interrupted by a signal goes on in the background the same way.
bool ConnectSocket(int fd, const sockaddr* address, socklen_t length,
                   std::chrono::milliseconds timeout) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd watch{fd, POLLOUT, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (ready > 0) break;
    if (ready == 0 || errno != EINTR) return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool SetOption(int fd, int name) {
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, name, &on, sizeof on) == 0;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

LanEventPacket::~LanEventPacket() { Close(); }

LanEventPacket::LanEventPacket(LanEventPacket&& other) noexcept { *this = std::move(other); }

LanEventPacket& LanEventPacket::operator=(LanEventPacket&& other) noexcept {
  if (this == &other) return *this;
  Close();
  std::memcpy(hardwareDetect, other.hardwareDetect, sizeof hardwareDetect);
  domain = other.domain;
  std::memcpy(eventId, other.eventId, sizeof eventId);
  sequence = other.sequence;
  seconds = other.seconds;
  nanoseconds = other.nanoseconds;
  fractionalNanoseconds = other.fractionalNanoseconds;
  epoch = other.epoch;
  flags = other.flags;
  dataFields = std::move(other.dataFields);
  host = std::move(other.host);
  port = other.port;
  socketFd = std::exchange(other.socketFd, kNoSocket);
  other.dataFields.clear();
  other.host.clear();
  return *this;
}

std::string LanEventPacket::Serialize() const {
  std::string out;
  out.reserve(kHeaderSize + 2);
  out.append(hardwareDetect, sizeof hardwareDetect);
  out.push_back(static_cast<char>(domain));
  out.append(reinterpret_cast<const char*>(eventId), sizeof eventId);
  PutU32(out, sequence);
  PutU32(out, seconds);
  PutU32(out, nanoseconds);
  PutU16(out, fractionalNanoseconds);
  PutU16(out, epoch);
  PutU16(out, flags);
  for (const LanEventDataField& field : dataFields) {
    PutU16(out, static_cast<uint16_t>(field.data.size() & 0xFFFF));
    out.push_back(static_cast<char>(field.identifier));
    out += field.data;
  }
  PutU16(out, 0);
  return out;
}

void LanEventPacket::Connect(std::chrono::milliseconds timeout) {
  Close();
  const bool datagram = host == kMulticastGroupV4 || host == kMulticastGroupV6;

  // The resolver would read a host text only up to a zero byte and wrap a port beyond 16 bits,
  // both reaching some other destination than the one asked for.
  if (port < 0 || port > 65535 || host.find('\0') != std::string::npos) Fail("hostname unreachable");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
      found == nullptr)
    Fail("hostname unreachable");
  const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

  int fd = kNoSocket;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    sockaddr_storage address{};
    if (candidate->ai_addrlen > sizeof address) continue;
    std::memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
    if (datagram && candidate->ai_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      if (IN6_IS_ADDR_MC_LINKLOCAL(&v6->sin6_addr) && v6->sin6_scope_id == 0)
        v6->sin6_scope_id = MulticastInterfaceIndex();
    }
    const int socketFlags = SOCK_CLOEXEC | (datagram ? 0 : SOCK_NONBLOCK);
    const int attempt =
        ::socket(candidate->ai_family, candidate->ai_socktype | socketFlags, candidate->ai_protocol);
    if (attempt < 0) continue;
    if (ConnectSocket(attempt, reinterpret_cast<const sockaddr*>(&address), candidate->ai_addrlen,
                      timeout)) {
      fd = attempt;
      break;
    }
    ::close(attempt);
  }
  if (fd == kNoSocket) Fail("unable to connect to device");

  if (!datagram) {
    int on = 1;
    if (!SetOption(fd, SO_REUSEADDR) || !SetOption(fd, SO_KEEPALIVE) ||
        ::ioctl(fd, FIONBIO, &on) != 0) {
      ::close(fd);
      Fail("unable to set socket option");
    }
  }
  socketFd = fd;
}

void LanEventPacket::Send(std::chrono::milliseconds connectTimeout) {
  if (socketFd == kNoSocket) Connect(connectTimeout);
  const std::string bytes = Serialize();
  ssize_t sent;
  do {
    // A peer that has gone away must give an error here, not a SIGPIPE that ends the process.
    sent = ::send(socketFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  Close();
  if (sent != static_cast<ssize_t>(bytes.size())) Fail("unable to send to device");
}

void LanEventPacket::Close() {
  if (socketFd == kNoSocket) return;
  ::shutdown(socketFd, SHUT_RDWR);
  ::close(socketFd);
  socketFd = kNoSocket;
}

std::vector<std::string> SplitDestinations(const std::string& path) {
  if (path.empty()) return {};
  return SplitKeepingEmpty(path, ',');
}

LanEventPacket ParseLanEventDestination(const std::string& destination, LONG domain, LONG slope,
                                        double timeSeconds, double timeFraction) {
  std::string hostText = kMulticastGroupV4;
  LONG port = kDefaultPort;
  std::string eventId = "LAN0";

  std::vector<std::string> parts = SplitKeepingEmpty(destination, '/');
  if (parts.size() > 2) throw LanEventException{};
  if (parts.size() == 2) {
    if (parts[1].empty()) throw LanEventException{};
    eventId = std::move(parts[1]);
  }

  std::string hostPart = std::move(parts[0]);
  const std::size_t bracket = hostPart.find('[');
  if (bracket != std::string::npos) {
    hostPart.erase(bracket, 1);
    const std::size_t close = hostPart.find("]:");
    if (close != std::string::npos) {
      // "]:" becomes ";"; written as a store and an erase because GCC's -O3 flags replace() here
      // with a false -Wrestrict.
      hostPart[close] = ';';
      hostPart.erase(close + 1, 1);
    }
  } else {
    const std::size_t colon = hostPart.find(':');
    if (colon != std::string::npos) hostPart[colon] = ';';
  }
  const std::size_t separator = hostPart.find(';');
  if (separator != std::string::npos) {
    port = ReadPort(hostPart.substr(separator + 1));
    hostPart.resize(separator);
  }
  // "[fe80::1]" without a port: the closing bracket is no part of the address.
  if (bracket != std::string::npos && !hostPart.empty() && hostPart.back() == ']')
    hostPart.pop_back();

  if (!hostPart.empty()) hostText = hostPart;
  if (hostPart == "ALL") hostText = kMulticastGroupV4;
  if (hostPart == "ALL6") hostText = kMulticastGroupV6;

  const uint16_t flags = slope == 0 ? 4 : 0;
  return MakeLanEventPacket(hostText, port, domain, eventId, timeSeconds, timeFraction, flags);
}

LanEventPacket MakeLanEventPacket(const std::string& host, LONG port, LONG domain,
                                  const std::string& eventId, double timeSeconds,
                                  double timeFraction, uint16_t flags) {
  LanEventPacket packet;
  packet.sequence = sequenceCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  packet.nanoseconds = ClampToU32(timeFraction * 1e9);
  packet.seconds = ClampToU32(timeSeconds);
  packet.domain = static_cast<uint8_t>(domain & 0xFF);
  std::memcpy(packet.eventId, eventId.data(), std::min(eventId.size(), sizeof packet.eventId));
  packet.flags = flags;
  packet.host = host;
  packet.port = port;
  return packet;
}

}  // namespace PlatformLanEvent
