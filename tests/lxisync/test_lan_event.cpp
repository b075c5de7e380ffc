// LXI LAN event sender: packet bytes, destination parsing, the sequence counter, and real sends
// over loopback (TCP to 127.0.0.1 / ::1, UDP to the multicast groups inside a private namespace).

#include "lxisync/lan_event.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "session/internal_exception.h"
#include "tests/lxisync/platform_fixture.h"

// Fault injection: the test executable's own send and setsockopt take precedence over the C
// library's for the sender linked into it; each forwards to the real call unless a fault is armed.
namespace {
// Selects what the intercepted send does: None forwards the call unchanged, Fail returns -1 with
// ECONNRESET without reaching the socket, and Short forwards only half the requested length, so
// the caller sees fewer bytes written than it asked for.
enum class SendFault { None, Fail, Short };
std::atomic<SendFault> sendFault{SendFault::None};
// Holds the SOL_SOCKET option name that the intercepted setsockopt refuses. Tests arm it around
// one send, and the fixture's TearDown puts it back to 0 so a failed assertion cannot leave it
// armed.
std::atomic<int> failingSocketOption{0};
}  // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  using Real = ssize_t (*)(int, const void*, size_t, int);
  // RTLD_NEXT finds the next definition of send after this executable, the C library's. The
  // function-local static resolves it once, on the first call, and every later call reuses it.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "send"));
  switch (sendFault.load()) {
    case SendFault::Fail:
      errno = ECONNRESET;
      return -1;
    case SendFault::Short:
      // Halving the length makes a 40-byte packet go out as 20 bytes, while the real call still
      // reports success for those 20.
      return real(fd, buffer, length / 2, flags);
    case SendFault::None:
      break;
  }
  return real(fd, buffer, length, flags);
}

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) noexcept {
  using Real = int (*)(int, int, int, const void*, socklen_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
  // Only SOL_SOCKET options are refused. Options at other levels, such as the multicast
  // memberships joined below, always reach the real call, and so do the group helpers' own
  // SO_REUSEADDR calls while no option is armed.
  if (level == SOL_SOCKET && name == failingSocketOption.load()) {
    errno = ENOPROTOOPT;
    return -1;
  }
  return real(fd, level, name, value, length);
}

namespace {

using PlatformLanEvent::LanEventException;
using PlatformLanEvent::LanEventPacket;
using PlatformLanEvent::MakeLanEventPacket;
using PlatformLanEvent::ParseLanEventDestination;
using PlatformLanEvent::SplitDestinations;

// The error code every sender failure is expected to carry, compared as-is with
// InternalException::code.
constexpr HRESULT kLanEventFailure = MakeHresult(0x80044001);

// Builds raw bytes from small integers. The char cast keeps only the low 8 bits of each value, so
// Bytes({0, 4}) is the two bytes 00 04.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Renders each byte as two uppercase hex digits and a space, so 0xA3 becomes "A3 ". Tests compare
// these strings, so a mismatch prints readable bytes instead of raw binary.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

std::string EventIdOf(const LanEventPacket& packet) {
  // Copies the whole fixed-size identifier, including its zero padding, so trailing padding is
  // compared as well.
  return std::string(reinterpret_cast<const char*>(packet.eventId), sizeof packet.eventId);
}

std::string Padded(std::string id) {
  // resize pads a short identifier with zero bytes up to 16 and cuts a longer one to 16, matching
  // what the packet stores.
  id.resize(16, '\0');
  return id;
}

// Counts the entries of /proc/self/fd. The count includes ".", ".." and the descriptor of the
// directory stream itself. That overhead is the same on every call, so a before/after difference
// shows only descriptors left open in between. It returns 0 if the directory cannot be opened.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// What the sends of these tests wait for a connect: loopback listeners answer at once.
constexpr std::chrono::milliseconds kConnectWait{5000};

// Runs a send that must fail and returns the exception it raised.
InternalException FailingSend(LanEventPacket& packet, std::chrono::milliseconds wait = kConnectWait) {
  // The default wait suits loopback listeners; the silent-listener test passes a shorter one so it
  // ends after 200 ms.
  try {
    packet.Send(wait);
  } catch (const InternalException& e) {
    return e;
  }
  ADD_FAILURE() << "Send to " << packet.host << ":" << packet.port << " did not fail";
  // After recording the failure, returns a zero code and an empty message, so the caller's own
  // expectations on code and message also fail instead of reading an unset exception.
  return InternalException(0, "");
}

// Multicast leaves the machine unless the test runs in the private namespace of scripts/netns.sh.
bool InPrivateNetwork() {
  const char* flag = std::getenv("QUARN_IN_NETNS");
  // Only the exact value "1" counts; an unset variable or any other text means the test runs on
  // the real network.
  return flag != nullptr && std::string(flag) == "1";
}

// ---------------------------------------------------------------------------------------------
// Packet bytes

struct WireCase {
  // One row of the serialization table: the inputs given to MakeLanEventPacket, the sequence
  // number forced onto the packet, and the exact 40 bytes expected.
  const char* name;
  LONG domain;
  std::string eventId;
  uint32_t sequence;
  double seconds;
  double fraction;
  uint16_t flags;
  std::string expected;
};

TEST(LanEventPacketSerialize, WritesTheFortyByteMessageInNetworkOrder) {
  // Expected layout: "LXI", one domain byte, the 16-byte identifier, then big-endian sequence,
  // seconds and nanoseconds of four bytes each, four zero bytes, two flag bytes and two closing
  // zero bytes, which gives 3+1+16+12+4+2+2 = 40. In the second row, 2915026900 is 0xADBFC7D4 and
  // a fraction of 0.999999999 gives 999999999 ns, or 0x3B9AC9FF. In the third row, 0.5 gives
  // 500000000, or 0x1DCD6500.
  const WireCase cases[] = {
      {"rising edge LAN0 at 2 s, sequence 1", 0, "LAN0", 1, 2.0, 0.0, 4,
       "LXI" + Bytes({0x00}) + "LAN0" + Zeros(12) + Bytes({0, 0, 0, 1}) + Bytes({0, 0, 0, 2}) +
           Bytes({0, 0, 0, 0}) + Bytes({0, 0}) + Bytes({0, 0}) + Bytes({0, 4}) + Bytes({0, 0})},
      {"domain keeps its low 8 bits; 16-byte identifier leaves no zero", 0x1A3,
       "ABCDEFGHIJKLMNOP", 0x01020304, 2915026900.0, 0.999999999, 0,
       "LXI" + Bytes({0xA3}) + "ABCDEFGHIJKLMNOP" + Bytes({0x01, 0x02, 0x03, 0x04}) +
           Bytes({0xAD, 0xBF, 0xC7, 0xD4}) + Bytes({0x3B, 0x9A, 0xC9, 0xFF}) + Bytes({0, 0}) +
           Bytes({0, 0}) + Bytes({0, 0}) + Bytes({0, 0})},
      {"identifier of 20 bytes is cut to 16; negative domain", -1, "LAN_IDENTIFIER_XYZW",
       0xFFFFFFFF, 0.0, 0.5, 4,
       "LXI" + Bytes({0xFF}) + "LAN_IDENTIFIER_X" + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
           Bytes({0, 0, 0, 0}) + Bytes({0x1D, 0xCD, 0x65, 0x00}) + Bytes({0, 0}) + Bytes({0, 0}) +
           Bytes({0, 4}) + Bytes({0, 0})},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    LanEventPacket packet =
        MakeLanEventPacket("224.0.23.159", 5044, c.domain, c.eventId, c.seconds, c.fraction, c.flags);
    // Overwriting the sequence drawn from the shared counter makes the expected bytes independent
    // of how many packets earlier tests built.
    packet.sequence = c.sequence;
    const std::string wire = packet.Serialize();
    ASSERT_EQ(wire.size(), 40u);
    EXPECT_EQ(Hex(wire), Hex(c.expected));
  }
}

TEST(LanEventPacketSerialize, WritesDataFieldsBeforeTheClosingZeros) {
  // Arguments are host, port, domain, identifier, seconds, fraction and flags. Zero times and
  // flags leave all 14 bytes after the sequence as zeros.
  LanEventPacket packet = MakeLanEventPacket("h", 1, 7, "LAN1", 0, 0, 0);
  packet.sequence = 9;
  packet.dataFields.push_back({0x21, "ab"});
  packet.dataFields.push_back({0x22, ""});
  const std::string wire = packet.Serialize();
  const std::string header = "LXI" + Bytes({7}) + "LAN1" + Zeros(12) + Bytes({0, 0, 0, 9}) + Zeros(14);
  // Each data field is written as a two-byte big-endian length, its identifier byte, then the
  // data. "ab" under 0x21 becomes 00 02 21 61 62, and the empty field under 0x22 becomes 00 00 22.
  // The usual two closing zeros follow the last field.
  EXPECT_EQ(Hex(wire), Hex(header + Bytes({0, 2, 0x21, 'a', 'b'}) + Bytes({0, 0, 0x22}) + Bytes({0, 0})));
}

TEST(MakeLanEventPacket, TruncatesTimesTowardZeroAndPinsOutOfRangeTimes) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double seconds, fraction;
    // Expected results: the fraction is scaled by 1e9 and both values are truncated toward zero.
    // Anything above the uint32 range pins to its maximum, and anything negative or NaN becomes 0.
    // For example, 4.294967295 scales to 4294967295 ns, exactly the maximum, while 5.0 scales to
    // 5e9 and is pinned.
    uint32_t wantSeconds, wantNanoseconds;
  } const cases[] = {
      {12.9, 0.25, 12, 250000000},
      {4294967294.9, 0.0, 4294967294u, 0},
      {4294967295.5, 4.294967295, kMax, 4294967295u},
      {5e9, 5.0, kMax, kMax},
      {inf, inf, kMax, kMax},
      {-1.5, -0.25, 0, 0},
      {-inf, -inf, 0, 0},
      {nan, nan, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seconds " << c.seconds << ", fraction " << c.fraction);
    const LanEventPacket packet = MakeLanEventPacket("h", 1, 0, "LAN0", c.seconds, c.fraction, 0);
    EXPECT_EQ(packet.seconds, c.wantSeconds);
    EXPECT_EQ(packet.nanoseconds, c.wantNanoseconds);
  }
}

TEST(MakeLanEventPacket, EachPacketTakesTheNextSequenceNumber) {
  const LanEventPacket first = MakeLanEventPacket("h", 1, 0, "LAN0", 0, 0, 0);
  // ParseLanEventDestination draws from the same counter as MakeLanEventPacket, so the three
  // packets take consecutive numbers whichever builder made them.
  const LanEventPacket second = ParseLanEventDestination("", 0, 0, 0, 0);
  const LanEventPacket third = MakeLanEventPacket("h", 1, 0, "LAN0", 0, 0, 0);
  EXPECT_EQ(second.sequence, first.sequence + 1);
  EXPECT_EQ(third.sequence, first.sequence + 2);
}

TEST(MakeLanEventPacket, PacketsBuiltOnManyThreadsNeverShareASequenceNumber) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kPerThread; ++i)
        taken[t].push_back(MakeLanEventPacket("h", 1, 0, "LAN0", 0, 0, 0).sequence);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<uint32_t> all;
  for (const auto& numbers : taken) all.insert(numbers.begin(), numbers.end());
  // 16000 distinct numbers whose largest and smallest differ by exactly 15999 form one unbroken
  // run. Two threads taking the same number would shrink the set and fail the first check.
  ASSERT_EQ(all.size(), std::size_t{kThreads * kPerThread});
  EXPECT_EQ(*all.rbegin() - *all.begin(), uint32_t{kThreads * kPerThread - 1});
}

// ---------------------------------------------------------------------------------------------
// Destination paths

TEST(SplitDestinations, SplitsAtEveryCommaKeepingEmptyPieces) {
  struct {
    std::string path;
    std::vector<std::string> want;
  } const cases[] = {
      {"", {}},
      {"ALL", {"ALL"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {" a , b", {" a ", " b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitDestinations(c.path), c.want) << "path '" << c.path << "'";
}

TEST(ParseLanEventDestination, ReadsHostPortAndEventIdentifier) {
  struct {
    std::string destination;
    std::string host;
    LONG port;
    std::string eventId;
  } const cases[] = {
      {"", "224.0.23.159", 5044, "LAN0"},
      {"ALL", "224.0.23.159", 5044, "LAN0"},
      {"ALL6/LAN3", "FF02::138", 5044, "LAN3"},
      {"ALL:5050", "224.0.23.159", 5050, "LAN0"},
      {"ALL6:6000/LAN2", "FF02::138", 6000, "LAN2"},
      {"[ALL6]:7000", "FF02::138", 7000, "LAN0"},
      {"10.1.2.3:6000/LAN7", "10.1.2.3", 6000, "LAN7"},
      {"10.1.2.3/LAN7", "10.1.2.3", 5044, "LAN7"},
      {"[fe80::1]:6000/LAN7", "fe80::1", 6000, "LAN7"},
      {"[fe80::1]/LAN1", "fe80::1", 5044, "LAN1"},
      {"[]:6000", "224.0.23.159", 6000, "LAN0"},
      {"fe80::1", "fe80", 0, "LAN0"},
      {"/LAN5", "224.0.23.159", 5044, "LAN5"},
      {"LAN5", "LAN5", 5044, "LAN0"},
      {":6000", "224.0.23.159", 6000, "LAN0"},
      {"all/LAN1", "all", 5044, "LAN1"},
      {"All6", "All6", 5044, "LAN0"},
      {"[ff02::138]:5044", "ff02::138", 5044, "LAN0"},
      {"host:/LAN1", "host", 0, "LAN1"},
      {"host:abc/LAN1", "host", 0, "LAN1"},
      {"host: \t+77x", "host", 77, "LAN0"},
      {"host:-5", "host", -5, "LAN0"},
      {"host:99999999999", "host", std::numeric_limits<LONG>::max(), "LAN0"},
      {"host:-99999999999", "host", std::numeric_limits<LONG>::min(), "LAN0"},
      {"host/lan 9", "host", 5044, "lan 9"},
      {"host/ABCDEFGHIJKLMNOPQRST", "host", 5044, "ABCDEFGHIJKLMNOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("destination '" + c.destination + "'");
    const LanEventPacket packet = ParseLanEventDestination(c.destination, 0, 0, 0, 0);
    EXPECT_EQ(packet.host, c.host);
    EXPECT_EQ(packet.port, c.port);
    EXPECT_EQ(Hex(EventIdOf(packet)), Hex(Padded(c.eventId)));
  }
}

TEST(ParseLanEventDestination, RejectsMoreThanOneSlashOrAnEmptyEventIdentifier) {
  // Besides more than one slash, an empty identifier after a slash is rejected, even with a
  // bracketed host and port before it.
  for (const std::string destination : {"a/b/c", "a//b", "host/", "/", "//", "ALL/LAN2/x", "[::1]:80/"}) {
    EXPECT_THROW(ParseLanEventDestination(destination, 0, 0, 0, 0), LanEventException)
        << "destination '" << destination << "'";
  }
}

TEST(ParseLanEventDestination, RisingSlopeSetsFlagFourAndCarriesDomainAndTimes) {
  const struct {
    LONG slope;
    uint16_t flags;
  } cases[] = {{0, 4}, {1, 0}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) {
    // 0x105 checks that only the low 8 bits of the domain are kept, giving 5, and 12.9 s with a
    // 0.25 fraction give 12 s and 250000000 ns, the same as MakeLanEventPacket.
    const LanEventPacket packet = ParseLanEventDestination("ALL", 0x105, c.slope, 12.9, 0.25);
    EXPECT_EQ(packet.flags, c.flags) << "slope " << c.slope;
    EXPECT_EQ(packet.domain, 5);
    EXPECT_EQ(packet.seconds, 12u);
    EXPECT_EQ(packet.nanoseconds, 250000000u);
  }
}

// ---------------------------------------------------------------------------------------------
// Sending over loopback

class FileDescriptor {
 public:
  // Owns one descriptor and closes it on destruction; -1 means nothing is owned.
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // Swapping hands the previously owned descriptor to the source object, which closes it when it
    // is destroyed, so neither descriptor is leaked.
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until the peer closes (TCP) or one datagram has arrived (UDP), waiting at most 5 s.
std::string Receive(int fd, bool untilClosed) {
  std::string received;
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    // A 5 s timeout, a receive error or an orderly close (recv returning 0) each end the read and
    // return whatever has arrived, possibly nothing.
    if (poll(&watch, 1, 5000) <= 0) return received;
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
    // For UDP a single recv returns one whole datagram, which fits the 256-byte buffer when it is
    // a 40-byte packet.
    if (!untilClosed) return received;
  }
}

// A TCP socket on the loopback of the given family, listening or merely bound (which refuses).
struct LoopbackTcp {
  FileDescriptor socket;
  LONG port = 0;
};

bool OpenLoopbackTcp(LoopbackTcp& out, int family, bool listening) {
  // The owner closes the socket on every early return below, so a failed setup leaves no
  // descriptor behind.
  FileDescriptor owner(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = owner.get();
  if (fd < 0) return false;
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
  // back.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
  // A socket that is bound but not listening makes connects to its port fail with a refusal, which
  // the connect-failure test relies on.
  if (listening && listen(fd, 8) != 0) return false;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  out.port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  out.socket = std::move(owner);
  return true;
}

std::string AcceptAndRead(int listener) {
  pollfd watch{listener, POLLIN, 0};
  // The "(no connection)" marker keeps a missing connection apart from an accepted one that closed
  // without sending anything, which reads as "".
  if (poll(&watch, 1, 5000) <= 0) return "(no connection)";
  FileDescriptor peer(accept(listener, nullptr, nullptr));
  return Receive(peer.get(), true);
}

class LanEventTcpSend : public ::testing::Test {
 protected:
  // Each test gets a fresh IPv4 listener on its own kernel-chosen port.
  void SetUp() override { ASSERT_TRUE(OpenLoopbackTcp(listener_, AF_INET, true)); }
  void TearDown() override {
    // Disarms both injected faults even when a test stops early on a failed assertion.
    sendFault = SendFault::None;
    failingSocketOption = 0;
  }
  std::string Destination(const std::string& eventId) const {
    return "127.0.0.1:" + std::to_string(listener_.port) + "/" + eventId;
  }
  LoopbackTcp listener_;
};

TEST_F(LanEventTcpSend, ListenerReceivesExactlyThePacketBytesThenTheConnectionCloses) {
  // Domain 3, slope 0 and 2.5 s build the packet whose serialized bytes the listener must see
  // unchanged.
  LanEventPacket packet = ParseLanEventDestination(Destination("LAN7"), 3, 0, 2.0, 0.5);
  const std::string expected = packet.Serialize();
  packet.Send(kConnectWait);
  // A completed Send closes its connection, so the socket field returns to kNoSocket and the
  // listener's read ends at the close.
  EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
  EXPECT_EQ(Hex(AcceptAndRead(listener_.socket.get())), Hex(expected));
}

TEST_F(LanEventTcpSend, BracketedIpv6AddressReachesAListenerOnTheIpv6Loopback) {
  LoopbackTcp v6;
  // A host without a usable IPv6 loopback skips the test instead of failing it.
  if (!OpenLoopbackTcp(v6, AF_INET6, true)) GTEST_SKIP() << "no IPv6 loopback here";
  LanEventPacket packet =
      ParseLanEventDestination("[::1]:" + std::to_string(v6.port) + "/LAN2", 0, 1, 0, 0);
  const std::string expected = packet.Serialize();
  packet.Send(kConnectWait);
  EXPECT_EQ(Hex(AcceptAndRead(v6.socket.get())), Hex(expected));
}

TEST_F(LanEventTcpSend, MovedPacketKeepsTheConnectionAndTheSourceGivesItUp) {
  LanEventPacket packet = ParseLanEventDestination(Destination("LAN1"), 0, 0, 0, 0);
  // Connect alone opens the connection; no bytes are written until Send.
  packet.Connect(kConnectWait);
  ASSERT_NE(packet.socketFd, LanEventPacket::kNoSocket);
  std::vector<LanEventPacket> list;
  list.push_back(std::move(packet));
  // Moving the packet leaves the source with no socket and an empty host, so its Close must not
  // touch the connection now held by list[0].
  EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
  EXPECT_TRUE(packet.host.empty());
  packet.Close();
  const std::string expected = list[0].Serialize();
  list[0].Send(kConnectWait);
  EXPECT_EQ(Hex(AcceptAndRead(listener_.socket.get())), Hex(expected));
}

TEST(LanEventConnect, ClosedPortIsUnableToConnectAndLeavesNoSocketOpen) {
  LoopbackTcp refusing;
  ASSERT_TRUE(OpenLoopbackTcp(refusing, AF_INET, false));
  // Counted after the refusing socket exists, so only descriptors opened by the sender can change
  // the count.
  const std::size_t before = OpenDescriptors();
  LanEventPacket packet =
      ParseLanEventDestination("127.0.0.1:" + std::to_string(refusing.port), 0, 0, 0, 0);
  const InternalException e = FailingSend(packet);
  EXPECT_EQ(e.code, kLanEventFailure);
  EXPECT_EQ(e.message, "unable to connect to device");
  EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(LanEventConnect, DestinationThatNeverAnswersIsUnableToConnectOnceTheWaitEnds) {
  lxisync_test::SilentListener silent;
  const std::size_t before = OpenDescriptors();
  LanEventPacket packet = ParseLanEventDestination(silent.Destination("LAN0"), 0, 0, 0, 0);
  // 200 ms bounds the connect wait, so the attempt gives up well before the 5 s default.
  const InternalException e = FailingSend(packet, std::chrono::milliseconds(200));
  EXPECT_EQ(e.code, kLanEventFailure);
  EXPECT_EQ(e.message, "unable to connect to device");
  EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(LanEventConnect, PortBeyondSixteenBitsOrHostWithAZeroByteIsHostnameUnreachable) {
  // 70000 exceeds 65535 and -1 is negative; both survive parsing and are rejected only when
  // sending.
  LanEventPacket wide = ParseLanEventDestination("127.0.0.1:70000", 0, 0, 0, 0);
  LanEventPacket negative = ParseLanEventDestination("127.0.0.1:-1", 0, 0, 0, 0);
  LanEventPacket zeroByte = MakeLanEventPacket(std::string("127.0.0.1\0x", 11), 5044, 0, "LAN0", 0, 0, 0);
  for (LanEventPacket* packet : {&wide, &negative, &zeroByte}) {
    const InternalException e = FailingSend(*packet);
    EXPECT_EQ(e.code, kLanEventFailure);
    EXPECT_EQ(e.message, "hostname unreachable");
  }
}

TEST(LanEventConnect, UnknownHostNameIsHostnameUnreachable) {
  // A name lookup may ask a DNS server; only the private namespace guarantees it stays local.
  if (!InPrivateNetwork()) GTEST_SKIP() << "name lookups run only inside scripts/netns.sh";
  // Lowercase "all" is not the group alias, so it is looked up as an ordinary host name.
  LanEventPacket packet = ParseLanEventDestination("all/LAN1", 0, 0, 0, 0);
  const InternalException e = FailingSend(packet);
  EXPECT_EQ(e.code, kLanEventFailure);
  EXPECT_EQ(e.message, "hostname unreachable");
}

TEST_F(LanEventTcpSend, SendThatFailsOrGoesOutShortIsAnErrorAndClosesTheSocket) {
  for (const SendFault fault : {SendFault::Fail, SendFault::Short}) {
    SCOPED_TRACE(fault == SendFault::Fail ? "failed send" : "short send");
    const std::size_t before = OpenDescriptors();
    LanEventPacket packet = ParseLanEventDestination(Destination("LAN0"), 0, 0, 0, 0);
    sendFault = fault;
    const InternalException e = FailingSend(packet);
    // Disarmed right after the failing send, so the accept below and the next iteration run with
    // the real send.
    sendFault = SendFault::None;
    EXPECT_EQ(e.code, kLanEventFailure);
    EXPECT_EQ(e.message, "unable to send to device");
    EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
    // Accepting drains the connection left in the listener's backlog, so the next iteration
    // accepts its own. Its contents are not checked because a short send delivers only part of the
    // packet.
    AcceptAndRead(listener_.socket.get());
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST_F(LanEventTcpSend, SocketOptionThatCannotBeSetFailsTheConnectAndClosesTheSocket) {
  for (const int option : {SO_REUSEADDR, SO_KEEPALIVE}) {
    SCOPED_TRACE(option == SO_REUSEADDR ? "SO_REUSEADDR" : "SO_KEEPALIVE");
    const std::size_t before = OpenDescriptors();
    LanEventPacket packet = ParseLanEventDestination(Destination("LAN0"), 0, 0, 0, 0);
    failingSocketOption = option;
    // The same refusal is tested for two SOL_SOCKET options the sender sets on its socket.
    const InternalException e = FailingSend(packet);
    failingSocketOption = 0;
    EXPECT_EQ(e.code, kLanEventFailure);
    EXPECT_EQ(e.message, "unable to set socket option");
    EXPECT_EQ(packet.socketFd, LanEventPacket::kNoSocket);
    // The test expects an accepted connection that closed carrying no bytes: the failed option
    // must stop the packet from being sent.
    EXPECT_EQ(AcceptAndRead(listener_.socket.get()), "");
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Multicast, only inside the private namespace

constexpr uint16_t kLanEventPort = 5044;

FileDescriptor JoinIpv4Group() {
  FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // SO_REUSEADDR lets this socket bind port 5044 even when other sockets in the namespace already
  // use it; its result is not checked.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kLanEventPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreqn group{};
  inet_pton(AF_INET, "224.0.23.159", &group.imr_multiaddr);
  // The membership is tied to the loopback interface by index, so the group is joined on lo rather
  // than on an interface the kernel would choose.
  group.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
    return FileDescriptor();
  return fd;
}

FileDescriptor JoinIpv6Group() {
  FileDescriptor fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(kLanEventPort);
  address.sin6_addr = in6addr_any;
  ipv6_mreq group{};
  inet_pton(AF_INET6, "ff02::138", &group.ipv6mr_multiaddr);
  group.ipv6mr_interface = if_nametoindex("lo");
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      setsockopt(fd.get(), IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &group, sizeof group) != 0)
    return FileDescriptor();
  return fd;
}

// Whether this namespace hands IPv6 link-local multicast on lo back to its members; a plain
// datagram from a socket of our own, independent of the sender under test.
bool LoopbackDeliversIpv6Multicast(int receiver) {
  FileDescriptor probe(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 group{};
  group.sin6_family = AF_INET6;
  group.sin6_port = htons(kLanEventPort);
  // A link-local ff02 group needs a scope id to pick the interface, here lo.
  group.sin6_scope_id = if_nametoindex("lo");
  inet_pton(AF_INET6, "ff02::138", &group.sin6_addr);
  if (sendto(probe.get(), "probe", 5, 0, reinterpret_cast<sockaddr*>(&group), sizeof group) != 5)
    return false;
  pollfd watch{receiver, POLLIN, 0};
  if (poll(&watch, 1, 1000) <= 0) return false;
  char buffer[16];
  // Reading the probe datagram here also removes it from the receiver, so the later Receive sees
  // only the sender's packet.
  return recv(receiver, buffer, sizeof buffer, 0) == 5;
}

TEST(LanEventMulticast, EmptyDestinationSendsOneDatagramToTheIpv4GroupOnPort5044) {
  if (!InPrivateNetwork()) GTEST_SKIP() << "multicast runs only inside scripts/netns.sh";
  const FileDescriptor receiver = JoinIpv4Group();
  ASSERT_GE(receiver.get(), 0) << "cannot join 224.0.23.159 on lo";
  // The empty destination resolves to the IPv4 group on port 5044. Domain 9 and slope 0 give
  // domain byte 9 and flag 4.
  LanEventPacket packet = ParseLanEventDestination("", 9, 0, 1.0, 0.0);
  const std::string expected = packet.Serialize();
  packet.Send(kConnectWait);
  const std::string received = Receive(receiver.get(), false);
  // Exactly 40 bytes shows the whole packet arrived as one datagram with nothing appended.
  EXPECT_EQ(received.size(), 40u);
  EXPECT_EQ(Hex(received), Hex(expected));
}

TEST(LanEventMulticast, All6SendsOneDatagramToTheIpv6GroupOnTheLoopback) {
  if (!InPrivateNetwork()) GTEST_SKIP() << "multicast runs only inside scripts/netns.sh";
  const FileDescriptor receiver = JoinIpv6Group();
  if (receiver.get() < 0) GTEST_SKIP() << "no IPv6 multicast on lo here";
  if (!LoopbackDeliversIpv6Multicast(receiver.get()))
    GTEST_SKIP() << "this namespace does not loop IPv6 multicast back on lo "
                    "(it needs a local ff00::/8 route on lo)";
  // "ALL6/LAN3" resolves to the IPv6 group on port 5044 with identifier LAN3, and slope 1 leaves
  // the flags at 0.
  LanEventPacket packet = ParseLanEventDestination("ALL6/LAN3", 0, 1, 0.0, 0.0);
  const std::string expected = packet.Serialize();
  packet.Send(kConnectWait);
  EXPECT_EQ(Hex(Receive(receiver.get(), false)), Hex(expected));
}

}  // namespace
