// The LxiSync event collection and its events, end to end against the controller stand-in: the
// list loaded at every Initialize, DisableAll's one write per event, the wired-OR bias mode and
// the list of sources, each event member, Configure's four members and its source check, and
// software LAN events delivered to listeners on the loopback (multicast only in the private
// network namespace).

#include "lxisync/imp_platform_events.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/lxisync/platform_fixture.h"
#include "transport/http_client_manager.h"

namespace {

using lxisync_test::Failure;
using lxisync_test::InPrivateNetwork;
using lxisync_test::List;
using lxisync_test::LoopbackListener;
using lxisync_test::Node;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Checks the events collection and its events against sim, with a second controller, other,
// wherever an event's node spans two addresses. EventsTest reaches the collection through Events()
// and lists item names with Count and the one-based Name. ListEvents replaces the events/ listing
// that Initialize loads. Writes are checked by the bodies sim records and reads by values stored
// in sim. Failures are checked by the code and message Failure captures. Software LAN events are
// checked by listeners whose 40-byte packets are compared with ExpectedPacket's layout.
constexpr HRESULT kNotConnected = MakeHresult(0x8004701D);
constexpr HRESULT kMethodNotSupported = MakeHresult(0x80047011);
constexpr HRESULT kPropertyNotSupported = MakeHresult(0x80047012);
constexpr HRESULT kInvalidValue = MakeHresult(0x80047010);
constexpr HRESULT kInternal = MakeHresult(0x80044000);
constexpr HRESULT kNetwork = MakeHresult(0x80044001);
constexpr HRESULT kNotConsistent = MakeHresult(0x80044050);
constexpr HRESULT kSourceInvalid = MakeHresult(0x80043006);

// Integers travel as eight big-endian bytes after three colons of padding at offset 0.
std::vector<uint8_t> IntegerBody(uint8_t value) {
  // The value fills only the last byte, so it covers 0 to 255. DisableAll and Configure bodies are
  // compared against it.
  return {0x3A, 0x3A, 0x3A, 0x2D, 0, 0, 0, 0, 0, 0, 0, value};
}

class EventsTest : public lxisync_test::PlatformFixture {
 protected:
  ImpPlatformEvents& Events() { return *static_cast<ImpPlatformEvents*>(platform->events); }

  // Count is read first and names are then collected for indexes 1 through count. A failed Count
  // read leaves count at -1 and yields no names, while EXPECT_EQ records the failure.
  std::vector<std::string> ItemNames() {
    int32_t count = -1;
    EXPECT_EQ(Events().Count.Get(&count), 0);
    std::vector<std::string> names;
    for (int32_t i = 1; i <= count; ++i) names.push_back(Events().Name(i));
    return names;
  }

  // The hook captures the listing by value and answers reads of the events/ node with it. It must
  // be in place before Initialize loads the list. The failure test below removes it with
  // sim.ClearHooks before initializing again.
  void ListEvents(pakt::Object listing) {
    sim.OnRead(Node("events/"), [listing] { return listing; });
  }
};

// ---------------------------------------------------------------------------------------------
// The list and the collection's members

TEST_F(EventsTest, ListedEventsBecomeItemsAndMemberKeysDoNot) {
  // Of four keys, the two collection members are dropped and "LAN1/" loses its slash, leaving two
  // items. Item matches names regardless of case, since "lan1" finds items[1].
  ListEvents(List({"LAN0", "LAN1/", "wired_or_bias_mode", "list_of_sources"}));
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1"));
  EXPECT_EQ(Events().Item("lan1"), Events().items[1].get());
  EXPECT_THAT(Addresses(Events().items[1]->node), ElementsAre(Address(Node("events/LAN1/"))));
  // With two items, index 3 is past the end and fails as an invalid value.
  EXPECT_EQ(Failure([&] { Events().Name(3); }).code, kInvalidValue);

  // Close empties the items, and the next Initialize loads the listing again, so no event survives
  // from the earlier session.
  ASSERT_EQ(platform->Close(), 0);
  EXPECT_THAT(Events().items, IsEmpty());
  ListEvents(List({"LAN7/"}));
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN7"));
}

TEST_F(EventsTest, DisableAllWritesDriveModeOffToEveryEvent) {
  Initialize();
  // With the default listing of LAN0 and LAN1, each event's drive_mode gets exactly one PUT whose
  // body is IntegerBody(1).
  EXPECT_EQ(Events().DisableAll(), 0);
  for (const char* event : {"LAN0", "LAN1"}) {
    const auto puts = PutsTo(Node(std::string("events/") + event + "/drive_mode"));
    ASSERT_EQ(puts.size(), 1u) << event;
    EXPECT_EQ(puts[0].body, IntegerBody(1));
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEvents::DisableAll    "));
}

TEST_F(EventsTest, DisableAllFailuresAreInternalOrNetworkErrorsNeverNotSupported) {
  // An empty listing gives DisableAll no event to write to. The result depends on the transport,
  // as the two branches show.
  ListEvents(List({}));
  Initialize();
  if (lxisync_test::kOverDds) {
    // A DDS request without paths still goes to the node, which answers it with nothing.
    EXPECT_EQ(Events().DisableAll(), 0);
  } else {
    // With no event there is nothing to send: the transfer is empty.
    const auto empty = Failure([&] { Events().DisableAll(); });
    EXPECT_EQ(empty.code, kInternal);
    EXPECT_EQ(empty.message, "An internal error has occurred: Operation Not Supported.");
  }
  ASSERT_EQ(platform->Close(), 0);

  // ClearHooks brings back the default events. A 404 on LAN1's drive_mode alone then fails the
  // whole call as a network error, never as an unsupported property.
  sim.ClearHooks();
  Initialize();
  sim.SetFault(Node("events/LAN1/drive_mode"), SimFault{.status = 404});
  const auto refused = Failure([&] { Events().DisableAll(); });
  EXPECT_EQ(refused.code, kNetwork);
  EXPECT_THAT(refused.message, StartsWith("A network error has occurred: "));
}

TEST_F(EventsTest, WiredOrBiasModeAndListOfSourcesPassThroughUnchanged) {
  Initialize();
  // The modes include a negative value, zero and INT32_MAX, and read starts at 12345 each time. A
  // read that left its out parameter alone would therefore fail, and no value is clamped or
  // checked.
  for (int32_t mode : {-7, 0, 2, INT32_MAX}) {
    EXPECT_EQ(Events().WiredOrBiasMode.Set(mode), 0);
    EXPECT_EQ(sim.GetValue(Node("events/wired_or_bias_mode")), pakt::Object(int64_t{mode}));
    int32_t read = 12345;
    EXPECT_EQ(Events().WiredOrBiasMode.Get(&read), 0);
    EXPECT_EQ(read, mode);
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEvents::put_WiredOrBiasMode    val = -7"));

  // ListOfSources is read-only, and the comma-separated text comes back exactly as stored.
  EXPECT_TRUE(Events().ListOfSources.ReadOnly());
  sim.SetValue(Node("events/list_of_sources"), "EXT,ALARM0,LAN3");
  std::string sources;
  EXPECT_EQ(Events().ListOfSources.Get(&sources), 0);
  EXPECT_EQ(sources, "EXT,ALARM0,LAN3");
}

TEST_F(EventsTest, RefusedCollectionMembersAreNotSupportedProperties) {
  Initialize();
  int32_t mode = 0;
  std::string sources;
  sim.SetFault(Node("events/wired_or_bias_mode"), SimFault{.status = 404});
  sim.SetFault(Node("events/list_of_sources"), SimFault{.status = 405});

  // Both statuses map to kPropertyNotSupported, on a read or a write of either member. The message
  // names the property and has no trailing period.
  const auto mode404 = Failure([&] { Events().get_WiredOrBiasMode(&mode); });
  EXPECT_EQ(mode404.code, kPropertyNotSupported);
  EXPECT_EQ(mode404.message,
            "Does not support this class-compliant feature: property WiredOrBiasMode");
  EXPECT_EQ(Failure([&] { Events().put_WiredOrBiasMode(1); }).code, kPropertyNotSupported);
  const auto list405 = Failure([&] { Events().get_ListOfSources(&sources); });
  EXPECT_EQ(list405.code, kPropertyNotSupported);
  EXPECT_EQ(list405.message, "Does not support this class-compliant feature: property ListOfSources");
}

TEST_F(EventsTest, EveryOperationNeedsAConnectionAndSendsNothingWithout) {
  LoopbackListener listener;
  std::string text;
  int32_t number = 0;
  const std::function<void()> calls[] = {
      [&] { Events().get_Count(&number); },
      [&] { Events().Name(1); },
      [&] { Events().Item("LAN0"); },
      [&] { Events().DisableAll(); },
      [&] { Events().get_ListOfSources(&text); },
      [&] { Events().get_WiredOrBiasMode(&number); },
      [&] { Events().put_WiredOrBiasMode(1); },
      [&] { Events().SendSoftwareEvent(listener.Destination("LAN0"), 0, 1.0, 0.0); },
  };
  // These calls fail before Initialize and again after Close. For the second round, ClearRequests
  // lets the RequestCount check below show that none of them reached sim.
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);

  Initialize();
  // kept is built while connected and holds the session and node. Its calls after Close therefore
  // test an event object that outlives the collection's connection.
  ImpPlatformEvent kept("LAN0", Session(), Events().node);
  ASSERT_EQ(platform->Close(), 0);
  sim.ClearRequests();
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  // The source check comes after the connection check.
  EXPECT_EQ(Failure([&] { kept.put_Source("EXT,PXI0"); }).code, kNotConnected);
  EXPECT_EQ(Failure([&] { kept.Configure(0, "EXT,PXI0", "", 0); }).code, kNotConnected);

  EXPECT_EQ(sim.RequestCount(), 0u);
  bool connected = true;
  // Within 200 ms no software event reaches the listener, so connected ends false.
  listener.Receive(200, &connected);
  EXPECT_FALSE(connected);
}

// ---------------------------------------------------------------------------------------------
// Events

TEST_F(EventsTest, EventPropertiesReadAndWriteTheirOwnMembers) {
  Initialize();
  LibPlatformEvent& event = *Events().Item("LAN0");
  const std::string node = Node("events/LAN0/");

  struct Case {
    const char* key;
    std::function<LONG()> write;
    pakt::Object written;
    pakt::Object stored;
    std::function<bool()> readsStored;
  };
  int32_t number = 0;
  std::string text;
  // Each member passes its value through unchecked: a drive mode of 5, a slope of -1 and an empty
  // source are all stored as written. The stored values differ from the writes, so a stale read
  // would fail.
  const Case cases[] = {
      {"drive_mode", [&] { return event.DriveMode.Set(5); }, int64_t{5}, int64_t{2},
       [&] { return event.DriveMode.Get(&number) == 0 && number == 2; }},
      {"slope", [&] { return event.Slope.Set(-1); }, int64_t{-1}, int64_t{1},
       [&] { return event.Slope.Get(&number) == 0 && number == 1; }},
      {"source", [&] { return event.Source.Set(""); }, "", "ALARM0",
       [&] { return event.Source.Get(&text) == 0 && text == "ALARM0"; }},
      // Only the source is checked for commas; a destination path is a list of them.
      {"destination_path", [&] { return event.DestinationPath.Set("ALL/LAN1,host:5044/LAN2"); },
       "ALL/LAN1,host:5044/LAN2", "ALL6",
       [&] { return event.DestinationPath.Get(&text) == 0 && text == "ALL6"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.write(), 0);
    EXPECT_EQ(sim.GetValue(node + c.key), c.written);
    sim.SetValue(node + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEvent::put_Slope    val = -1"));
}

TEST_F(EventsTest, ConfigureWritesTheFourMembersInOneGoToEveryAddress) {
  Initialize();
  // Built on a node that spans sim and other, so each member goes to both addresses.
  ImpPlatformEvent event("LAN0", Session(), NodeOnTwoControllers("events/"));
  EXPECT_EQ(event.Configure(2, "EXT", "", 1), 0);

  const std::pair<const char*, std::vector<uint8_t>> members[] = {
      {"drive_mode", IntegerBody(2)},
      {"source", {0x27, 0x02, 'E', 'X', 'T'}},
      {"destination_path", {0x60}},
      {"slope", IntegerBody(1)},
  };
  // Each controller receives exactly one PUT per member with the same body. The integers match
  // IntegerBody, and the empty destination path is sent as one byte.
  for (const ControllerSim* server : {&sim, &other}) {
    for (const auto& [key, body] : members) {
      const auto puts = RequestsTo(*server, "PUT", Node("events/LAN0/") + key);
      ASSERT_EQ(puts.size(), 1u) << key;
      EXPECT_EQ(puts[0].body, body) << key;
    }
  }
  // One write per member and address; nothing is read back.
  EXPECT_EQ(other.RequestCount(), 4u);
  for (const SimRequest& r : sim.Requests()) {
    EXPECT_FALSE(r.method == "GET" && r.path.starts_with(Node("events/LAN0/"))) << r.path;
  }
  EXPECT_THAT(LogLines(),
              Contains("call ImpPlatformEvent::Configure    drive_mode = 2, source = EXT, "
                       "destination_path = , slope = 1"));
}

TEST_F(EventsTest, SourceWithACommaIsRefusedAndNothingIsWritten) {
  Initialize();
  LibPlatformEvent& event = *Events().Item("LAN1");
  sim.ClearRequests();

  // "EXT,PXI0" is refused before any request. RequestCount stays 0 across both Configure and
  // put_Source, yet the call line and the error line are still logged.
  const auto configure = Failure([&] { event.Configure(2, "EXT,PXI0", "ALL", 1); });
  EXPECT_EQ(configure.code, kSourceInvalid);
  EXPECT_EQ(configure.message, "The specified event source is not valid.");
  EXPECT_EQ(Failure([&] { event.put_Source(","); }).code, kSourceInvalid);
  EXPECT_EQ(sim.RequestCount(), 0u);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformEvent::Configure    drive_mode = 2, "
                                   "source = EXT,PXI0, destination_path = ALL, slope = 1"));
  EXPECT_THAT(LogLines(), Contains("Error:  The specified event source is not valid."));
}

TEST_F(EventsTest, EventReadsFailOnDisagreeingControllersAndRefusalsAreNotSupported) {
  Initialize();
  ImpPlatformEvent event("LAN0", Session(), NodeOnTwoControllers("events/"));
  std::string source = "unchanged";
  // The two controllers disagree on the source, so the read fails with kNotConsistent and source
  // keeps "unchanged".
  sim.SetValue(Node("events/LAN0/source"), "EXT");
  other.SetValue(Node("events/LAN0/source"), "PXI0");
  EXPECT_EQ(Failure([&] { event.get_Source(&source); }).code, kNotConsistent);
  EXPECT_EQ(source, "unchanged");

  // The wildcard faults every LAN0 member on both controllers. The code follows the operation
  // called: put_Slope names the property and Configure names the method.
  other.SetFault(Node("events/LAN0/*"), SimFault{.status = 404});
  sim.SetFault(Node("events/LAN0/*"), SimFault{.status = 404});
  const auto slope = Failure([&] { event.put_Slope(1); });
  EXPECT_EQ(slope.code, kPropertyNotSupported);
  EXPECT_EQ(slope.message, "Does not support this class-compliant feature: property Slope");
  const auto configure = Failure([&] { event.Configure(0, "EXT", "", 0); });
  EXPECT_EQ(configure.code, kMethodNotSupported);
  EXPECT_EQ(configure.message, "Does not support this class-compliant feature: method Configure.");
}

// ---------------------------------------------------------------------------------------------
// Software LAN events

// The sequence number of a received packet (bytes 20 to 23).
uint32_t SequenceOf(const std::string& packet) {
  uint32_t sequence = 0;
  // Folds bytes 20 to 23 most significant first, so bytes 0, 0, 1, 2 give 258. The uint8_t cast
  // keeps a negative char from spreading its sign bits into the result.
  for (int i = 20; i < 24; ++i) sequence = sequence << 8 | static_cast<uint8_t>(packet[i]);
  return sequence;
}

// The 40 bytes of a packet without data fields, its sequence number taken as received.
std::string ExpectedPacket(uint8_t domain, const std::string& eventId, uint32_t sequence,
                           const std::string& times, uint16_t flags) {
  // Three letters and the domain byte fill bytes 0 to 3. The event name padded with zeros fills 4
  // to 19, so "LAN3" gets twelve zeros. The sequence fills 20 to 23, the times 24 to 31 and the
  // zero bytes 32 to 35. The flags, high byte first, fill 36 and 37, and two zero bytes end the
  // packet at 40.
  std::string bytes = "LXI";
  bytes += static_cast<char>(domain);
  bytes += eventId + std::string(16 - eventId.size(), '\0');
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(sequence >> shift);
  bytes += times;
  bytes += std::string(4, '\0');  // fractional nanoseconds and epoch
  bytes += static_cast<char>(flags >> 8);
  bytes += static_cast<char>(flags);
  bytes += std::string(2, '\0');
  return bytes;
}

TEST_F(EventsTest, SoftwareEventReachesEveryDestinationStampedWithTheLxiDomain) {
  sim.SetValue(Node("lxidomain"), int64_t{0x1A7});
  Initialize();
  LoopbackListener first;
  LoopbackListener second;

  // One call with two comma-separated destinations sends one packet to each. The second packet
  // carries the sequence number after the first's.
  EXPECT_EQ(Events().SendSoftwareEvent(first.Destination("LAN3") + "," + second.Destination("LAN4"),
                                       0, 12.0, 0.5),
            0);
  bool connected = false;
  const std::string one = first.Receive(5000, &connected);
  ASSERT_EQ(one.size(), 40u);
  const std::string two = second.Receive(5000, &connected);
  ASSERT_EQ(two.size(), 40u);
  // 12 s and 0.5 s as 500000000 ns; a rising slope is flag 4; the domain's low eight bits.
  const std::string times{0, 0, 0, 12, 0x1D, static_cast<char>(0xCD), 0x65, 0};
  EXPECT_EQ(one, ExpectedPacket(0xA7, "LAN3", SequenceOf(one), times, 4));
  EXPECT_EQ(two, ExpectedPacket(0xA7, "LAN4", SequenceOf(one) + 1, times, 4));

  // The line after the call's own line is the get_LXIDomain read, so SendSoftwareEvent reads the
  // domain through the platform's logged property.
  const auto lines = LogLines();
  const auto call = std::find(lines.begin(), lines.end(),
                              "call ImpPlatformEvents::SendSoftwareEvent    TimeSeconds = 12, "
                              "TimeFraction = 0.5");
  ASSERT_NE(call, lines.end());
  ASSERT_NE(call + 1, lines.end());
  EXPECT_EQ(*(call + 1), "call ImpPlatform::get_LXIDomain    ");

  // A falling slope clears the flags.
  EXPECT_EQ(Events().SendSoftwareEvent(first.Destination("LAN5"), 1, 0.0, 0.0), 0);
  const std::string falling = first.Receive(5000, &connected);
  ASSERT_EQ(falling.size(), 40u);
  // Bytes 36 and 37 are the two flag bytes in ExpectedPacket's layout.
  EXPECT_EQ(falling[36], 0);
  EXPECT_EQ(falling[37], 0);
}

TEST_F(EventsTest, MalformedDestinationSendsNothingAndNamesTheWholePath) {
  Initialize();
  LoopbackListener listener;
  bool connected = false;
  EXPECT_EQ(Events().SendSoftwareEvent(listener.Destination("LAN1"), 0, 0.0, 0.0), 0);
  // The first send fixes the sequence number that the later check counts from.
  const uint32_t before = SequenceOf(listener.Receive(5000, &connected));

  // "LAN2/x" is malformed, so the whole path is refused and even the valid first destination
  // receives nothing.
  const std::string path = listener.Destination("LAN1") + "," + listener.Destination("LAN2/x");
  const auto failure = Failure([&] { Events().SendSoftwareEvent(path, 0, 0.0, 0.0); });
  EXPECT_EQ(failure.code, kInvalidValue);
  EXPECT_EQ(failure.message,
            "Invalid value (" + path + ") for method SendSoftwareEvent, parameter DestinationPath.");
  listener.Receive(200, &connected);
  EXPECT_FALSE(connected);

  // The packet built for the first destination took its sequence number all the same.
  EXPECT_EQ(Events().SendSoftwareEvent(listener.Destination("LAN1"), 0, 0.0, 0.0), 0);
  EXPECT_EQ(SequenceOf(listener.Receive(5000, &connected)), before + 2);
}

TEST_F(EventsTest, FirstSendThatFailsEndsTheCallAfterTheEarlierPackets) {
  Initialize();
  LoopbackListener first;
  // The listener built with false refuses its connection. The call stops at the second destination
  // after the first has received its packet, and the third receives none.
  LoopbackListener refusing(false);
  LoopbackListener third;
  const std::string path = first.Destination("LAN1") + "," + refusing.Destination("LAN2") + "," +
                           third.Destination("LAN3");

  const auto failure = Failure([&] { Events().SendSoftwareEvent(path, 0, 0.0, 0.0); });
  EXPECT_EQ(failure.code, kNetwork);
  EXPECT_EQ(failure.message, "unable to connect to device");
  bool connected = false;
  EXPECT_EQ(first.Receive(5000, &connected).size(), 40u);
  third.Receive(200, &connected);
  EXPECT_FALSE(connected);
}

// A LAN event to a receiver that never answers holds the session's call lock for no longer than
// the driver's I/O time-out (half a second here). The wait for the other call measures no speed:
// it lies far above that time-out and far below the kernel's own connect time-out (about two
// minutes), for which the other call waited while the connect was unbounded.
TEST_F(EventsTest, ReceiverThatNeverAnswersFailsAtTheIoTimeoutAndStallsNoOtherCallOfTheSession) {
  Initialize();
  SetRequestTimeout(std::chrono::milliseconds(500));
  lxisync_test::SilentListener silent;

  // sent lets the wait loop end even when the sender fails before any pending connect is seen.
  std::atomic<bool> sent{false};
  Harrowline::QuarnException failure(0, "");
  std::thread sender([&] {
    failure = Failure([&] { Events().SendSoftwareEvent(silent.Destination("LAN0"), 0, 0.0, 0.0); });
    sent = true;
  });
  // The other call starts while the sender waits for its connect (or once it has given up).
  while (!sent && !silent.HasPendingConnect()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto otherCall = std::async(std::launch::async, [&] {
    int32_t count = -1;
    // The default listing has two events, so the other call is expected to return 0 with a count
    // of 2.
    return std::pair(Events().Count.Get(&count), count);
  });
  const bool completed = otherCall.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(completed) << "a call on the session waited for the LAN event's connect";
  // Refuses a connect that is still waiting, so that a failing run ends.
  silent.Close();
  sender.join();

  EXPECT_EQ(failure.code, kNetwork);
  EXPECT_EQ(failure.message, "unable to connect to device");
  EXPECT_EQ(otherCall.get(), std::pair(0, 2));
}

TEST_F(EventsTest, DomainThatCannotBeReadLeavesAsTheRootReportsItAndSendsNothing) {
  Initialize();
  LoopbackListener listener;
  // A 404 on the domain fails the send with the root's own property message before any packet is
  // sent.
  sim.SetFault(Node("lxidomain"), SimFault{.status = 404});
  const auto failure =
      Failure([&] { Events().SendSoftwareEvent(listener.Destination("LAN0"), 0, 0.0, 0.0); });
  EXPECT_EQ(failure.code, kPropertyNotSupported);
  EXPECT_EQ(failure.message, "Does not support this class-compliant feature: property LXIDomain");
  bool connected = true;
  listener.Receive(200, &connected);
  EXPECT_FALSE(connected);
}

TEST_F(EventsTest, EmptyDestinationPathSendsOnePacketToTheIpv4GroupAsLan0) {
  if (!InPrivateNetwork()) GTEST_SKIP() << "multicast runs only inside scripts/netns.sh";
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(receiver, 0);
  const int on = 1;
  // SO_REUSEADDR lets this receiver bind port 5044 beside other sockets already on that port.
  setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5044);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreqn group{};
  inet_pton(AF_INET, "224.0.23.159", &group.imr_multiaddr);
  // The group is joined on the loopback interface, whose index if_nametoindex looks up.
  group.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group), 0);

  sim.SetValue(Node("lxidomain"), int64_t{3});
  Initialize();
  // An empty path with slope 1 and 5 s sends one packet to the group as LAN0, carrying domain 3
  // and no flags.
  EXPECT_EQ(Events().SendSoftwareEvent("", 1, 5.0, 0.0), 0);

  pollfd watch{receiver, POLLIN, 0};
  // poll waits up to five seconds. The 64-byte buffer is larger than 40, so an oversized packet
  // would show in n.
  ASSERT_EQ(poll(&watch, 1, 5000), 1);
  char buffer[64];
  const ssize_t n = recv(receiver, buffer, sizeof buffer, 0);
  close(receiver);
  ASSERT_EQ(n, 40);
  const std::string packet(buffer, 40);
  const std::string times{0, 0, 0, 5, 0, 0, 0, 0};
  EXPECT_EQ(packet, ExpectedPacket(3, "LAN0", SequenceOf(packet), times, 0));
}

}  // namespace
