// The GRV operations of ClientManager against the GRV peer, which listens on 127.0.0.1:7117 as a
// controller does (these tests belong in the private network namespace of the test run).

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "session/internal_exception.h"
#include "tests/support/grv_peer.h"
#include "transport/client_manager.h"
#include "transport/grv.h"
#include "transport/transport_session.h"

using grvtest::GrvPeer;
using grvtest::PeerAction;
using grvtest::PeerReply;

namespace {

// Exercises the GRV side of ClientManager through a fixed session and a manager whose transport
// operations all throw. Some tests need no network: simulated init, which checks endpoint naming
// and the index maps, and tests that fail before any peer is involved. The others run against a
// GrvPeer that answers each channel's identify request with a preset reply. They check that
// OpenGrvChannels and ProbeGrvChannels leave no context or socket behind, while InitGrv keeps one
// context and connection until CloseGrv. Every failure surfaces as the InternalException thrown by
// the session's RaiseError, whose code and argument EXPECT_RAISES compares.
constexpr HRESULT kInternalError = MakeHresult(0x80044000);
constexpr HRESULT kNoChannel = MakeHresult(0x80044051);
constexpr HRESULT kModuleNotAtSlot = MakeHresult(0x80044054);
// Type code the peer reports for a card that should be accepted; the session lists it as the
// decimal text "17".
constexpr int32_t kCardType = 17;

class GrvSession : public TransportSession {
 public:
  std::deque<std::string>& SlotList() override { return slotList; }
  std::map<std::string, std::string>& SlotMap() override { return slotMap; }
  std::string Model() const override { return {}; }
  // Texts that are not integers never match a type code, whatever their digits.
  std::deque<std::string> GetSupportedCardTypes() const override {
    // The failing-open cases rely on this list: a reply of type 18 is refused, so "0x12" is not
    // read as hex, and a reply of type 0 is refused, so neither "" nor "platform_1_3" is read as
    // zero.
    return {"platform_1_3", std::to_string(kCardType), "0x12", ""};
  }
  bool UsesGrv() const override { return true; }
  // The argument goes into the exception unformatted, so the expected messages in these tests are
  // the raw arguments the manager passes.
  [[noreturn]] void RaiseError(HRESULT code, const std::string& arg) override {
    throw InternalException(code, arg);
  }

  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
};

// Only the GRV operations are exercised; the transport operations are never reached.
class GrvManager : public ClientManager {
 public:
  // Only a raw pointer is kept; the fixture declares the session before the manager, so the
  // session is constructed first and destroyed last.
  explicit GrvManager(TransportSession* owner) { session = owner; }
  // Releases any context a test left open; CloseGrv with no context is a no-op.
  ~GrvManager() override { CloseGrv(); }

  void Clear() override { Unused(); }
  // Bodies with a return type but no return statement are valid here because Unused is
  // [[noreturn]] and always throws.
  int AddAddressGroup(const std::deque<std::string>&) override { Unused(); }
  std::deque<std::string> GetAddressGroup(int) override { Unused(); }
  void GetFromBases(const std::deque<std::string>&, std::string, std::deque<pakt::Object>&) override {
    Unused();
  }
  void GetMembers(int, const std::deque<std::string>&, std::deque<pakt::Object>&) override { Unused(); }
  void GetFilteredMember(int, const std::string&, const std::string&, pakt::Object&) override {
    Unused();
  }
  void GetMember(int, const std::string&, std::deque<pakt::Object>&) override { Unused(); }
  void GetUrls(const std::deque<std::string>&, std::deque<pakt::Object>&) override { Unused(); }
  void GetUrlResults(const std::string&, std::deque<pakt::Object>&) override { Unused(); }
  void GetUrl(const std::string&, pakt::Object&) override { Unused(); }
  void PutValuesToBases(const std::deque<std::string>&, std::string,
                        const std::deque<pakt::Object>&) override {
    Unused();
  }
  void PutToBases(const std::deque<std::string>&, std::string, const pakt::Object&) override {
    Unused();
  }
  void PutMembers(int, const std::deque<std::string>&, const std::deque<pakt::Object>&) override {
    Unused();
  }
  void PutValueToMembers(int, const std::deque<std::string>&, const pakt::Object&) override {
    Unused();
  }
  void PutFilteredMember(int, const std::string&, const std::string&, const pakt::Object&) override {
    Unused();
  }
  void PutMemberValues(int, const std::string&, const std::deque<pakt::Object>&) override { Unused(); }
  void PutMember(int, const std::string&, const pakt::Object&) override { Unused(); }
  void PutUrlsValues(const std::deque<std::string>&, const std::deque<pakt::Object>&) override {
    Unused();
  }
  void PutUrls(const std::deque<std::string>&, const pakt::Object&) override { Unused(); }
  void PutUrlValues(const std::string&, const std::deque<pakt::Object>&) override { Unused(); }
  void PutUrl(const std::string&, const pakt::Object&) override { Unused(); }
  void DiscoverCards(const std::deque<std::string>&, const std::deque<std::string>&,
                     std::deque<std::string>&, std::deque<std::string>&) override {
    Unused();
  }

 private:
  // A std::logic_error, not an InternalException, so EXPECT_RAISES never catches it and an
  // accidental call fails the test as an uncaught exception.
  [[noreturn]] static void Unused() { throw std::logic_error("not used by the GRV operations"); }
};

// Fails when the statement returns normally; catches only InternalException, so any other
// exception escapes and fails the test. The do/while(0) makes the macro a single statement after
// an if or in a loop.
#define EXPECT_RAISES(statement, expectedCode, expectedArg)       \
  do {                                                             \
    try {                                                          \
      statement;                                                   \
      ADD_FAILURE() << "nothing raised";                           \
    } catch (const InternalException& e) {                         \
      EXPECT_EQ(e.code, expectedCode);                             \
      EXPECT_EQ(e.message, expectedArg);                           \
    }                                                              \
  } while (0)

// A controller whose channel 0 is itself (not a card), with cards of the accepted type on
// channels 1 and 2, a refusal on channel 3 and another card behind it on channel 4.
void ControllerWithTwoCards(GrvPeer& peer) {
  // Channels without their own reply answer with status -1, which open and probe both treat as a
  // failing channel.
  peer.SetDefaultReply({PeerAction::Identify, -1, 0});
  // Status 0 but type 99, which is not in any accepted list, so channel 0 is never taken for a
  // card here.
  peer.SetReply(0, {PeerAction::Identify, 0, 99});
  peer.SetReply(1, {PeerAction::Identify, 0, kCardType});
  peer.SetReply(2, {PeerAction::Identify, 0, kCardType});
  // The refusal on channel 3 is what stops the probe before the card on channel 4.
  peer.SetReply(3, {PeerAction::Identify, -1, 0});
  peer.SetReply(4, {PeerAction::Identify, 0, kCardType});
}

// Fixture without a peer, for simulated init and for failures that must occur before any GRV
// traffic.
class GrvClientManager : public ::testing::Test {
 protected:
  GrvSession session;
  GrvManager manager{&session};
};

class GrvClientManagerOnController : public GrvClientManager {
 protected:
  // Created for each test after the base fixture's members, and listening before the test body
  // starts.
  GrvPeer peer{GRV_DEFAULT_PORT};
};

}  // namespace

// Without a context the setters are ignored, even the largest duration that would otherwise be
// refused, and both getters report 0.
TEST_F(GrvClientManager, TimeoutAccessorsDoNothingWithoutAContext) {
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  manager.SetGrvTimeout(1500);
  manager.SetGrvTimeoutDuration(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(manager.GetGrvTimeoutDuration(), 0);
  EXPECT_EQ(manager.GetGrvTimeout(), 0);
  manager.CloseGrv();
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
}

TEST_F(GrvClientManager, TimeoutIsStoredAsSecondsAndNanosecondsAndZeroMeans25Seconds) {
  // Simulate mode builds a context from session.slotList without any network, which is what lets
  // the timeout fields be read directly.
  manager.simulate = true;
  session.slotList = {"1"};
  manager.InitGrv({}, {});
  grv_context* context = manager.GetGrvContext();
  ASSERT_NE(context, nullptr);
  // Before any setter runs, the default duration reads as 25000 ms.
  EXPECT_EQ(manager.GetGrvTimeoutDuration(), 25000);

  struct Case {
    int64_t set;
    int32_t seconds;
    int32_t nanoseconds;
  };
  // Milliseconds are split into whole seconds and the remainder in nanoseconds. For example, 1500
  // gives 1 s and 500000000 ns, and 999 gives 0 s and 999000000 ns. Zero and negative values fall
  // back to 25 s. INT32_MAX*1000+1 gives 2147483647 s plus 1 ms, i.e. 1000000 ns, the largest
  // seconds value that still fits.
  const Case cases[] = {{1500, 1, 500000000}, {0, 25, 0}, {-7, 25, 0}, {999, 0, 999000000},
                        {int64_t{std::numeric_limits<int32_t>::max()} * 1000 + 1, 2147483647, 1000000}};
  for (const auto& k : cases) {
    manager.SetGrvTimeoutDuration(k.set);
    EXPECT_EQ(context->timeoutSeconds, k.seconds) << k.set;
    EXPECT_EQ(context->timeoutNanoseconds, k.nanoseconds) << k.set;
  }
  // SetGrvTimeout takes milliseconds like SetGrvTimeoutDuration, and both getters report the same
  // value.
  manager.SetGrvTimeout(2250);
  EXPECT_EQ(manager.GetGrvTimeoutDuration(), 2250);
  EXPECT_EQ(manager.GetGrvTimeout(), 2250);

  // Seconds beyond 32 bits are refused, including those that would wrap to a small positive
  // number; the stored timeout stays as it was.
  for (int64_t ms : {int64_t{1} << 31, int64_t{1} << 32}) {
    // The loop values are seconds and the argument is in milliseconds, giving 2^31 s (one past
    // INT32_MAX) and 2^32 s. Both are refused with the generic internal error.
    EXPECT_RAISES(manager.SetGrvTimeoutDuration(ms * 1000), kInternalError, "Failed to set GRV timeout");
    EXPECT_EQ(manager.GetGrvTimeoutDuration(), 2250);
  }
  manager.CloseGrv();
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
}

// With simulate set, the host and suffix arguments are ignored and each slotList entry is one
// host, named SIM followed by its position.
TEST_F(GrvClientManager, SimulatedInitNumbersTheEndpointsHostByHost) {
  manager.simulate = true;
  session.slotList = {"3,4", "5"};
  manager.InitGrv({"ignored"}, {"ignored"});
  // Each comma-separated channel becomes an endpoint "host/channel/", in slotList order.
  EXPECT_EQ(manager.clients, (std::deque<std::string>{"SIM0/3/", "SIM0/4/", "SIM1/5/"}));
  // Indices run on across hosts, with one control slot after each host's channels. SIM0's channels
  // take 0 and 1, its control takes 2, then SIM1/5 takes 3 and its control takes 4.
  EXPECT_EQ(manager.grvChannelIndex,
            (std::map<std::string, int>{{"SIM0/3/", 0}, {"SIM0/4/", 1}, {"SIM1/5/", 3}}));
  EXPECT_EQ(manager.grvControlIndex,
            (std::map<std::string, int>{{"SIM0/3/", 2}, {"SIM0/4/", 2}, {"SIM1/5/", 4}}));
  EXPECT_EQ(manager.grvClients, (std::map<std::string, std::string>{
                                    {"SIM0/3/", "3"}, {"SIM0/4/", "4"}, {"SIM1/5/", "5"}}));
  ASSERT_NE(manager.GetGrvContext(), nullptr);
  EXPECT_EQ(manager.GetGrvContext()->flags, 0x31u);
  // A simulated context holds no connections.
  EXPECT_TRUE(manager.GetGrvContext()->connections.empty());
}

TEST_F(GrvClientManager, HostAndSuffixListsOfDifferentLengthsAreRefused) {
  // The lists are refused before any context is created, and clients stays empty. This message has
  // a lower-case "client", unlike the one in the host-length test.
  EXPECT_RAISES(manager.InitGrv({"a", "b"}, {"1"}), kInternalError, "GRV client init failed");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  EXPECT_TRUE(manager.clients.empty());
}

TEST_F(GrvClientManager, OpeningAnEmptyChannelListFailsBeforeConnecting) {
  // The error is kNoChannel with an empty argument rather than a connection error, even though no
  // peer listens in this fixture.
  EXPECT_RAISES(manager.OpenGrvChannels("127.0.0.1", {}, {"17"}), kNoChannel, "");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
}

TEST_F(GrvClientManager, AProbeOfAHostThatRefusesFindsNoChannel) {
  // Nothing listens on this loopback address.
  EXPECT_RAISES(manager.ProbeGrvChannels("127.0.0.2", {"17"}), kNoChannel, "");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
}

TEST_F(GrvClientManager, AHostNameTooLongForAnEndpointFailsTheInit) {
  std::string host(130, 'h');
  // A 130-character host makes both operations fail with the same message, spelled "GRV Client
  // init failed" with a capital C, and leaves no context.
  EXPECT_RAISES(manager.OpenGrvChannels(host, {"1"}, {"17"}), kInternalError, "GRV Client init failed");
  EXPECT_RAISES(manager.ProbeGrvChannels(host, {"17"}), kInternalError, "GRV Client init failed");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
}

// The open identifies each listed channel in the order given. It then closes its temporary
// context, leaving no connection open on the peer.
TEST_F(GrvClientManagerOnController, OpenChecksEveryChannelsIdentityAndClosesItsContext) {
  ControllerWithTwoCards(peer);
  manager.OpenGrvChannels("127.0.0.1", {"1", "2"}, {"17"});
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].channel, 1);
  EXPECT_EQ(requests[1].channel, 2);
  EXPECT_EQ(requests[1].identifier, GRV_IDENTIFY);
  // Zero means the peer found no request whose check word was wrong.
  EXPECT_EQ(peer.CheckWordErrors(), 0);
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}

TEST_F(GrvClientManagerOnController, AChannelThatDoesNotIdentifyProperlyFailsTheOpen) {
  struct Case {
    const char* what;
    PeerReply reply;
  };
  // In every case channel 1 is a good card and only channel 2's reply is bad. Wrong type, bad
  // status and broken framing on the wire all map to the same kModuleNotAtSlot code with an empty
  // argument.
  const Case cases[] = {
      {"type not accepted", {PeerAction::Identify, 0, 18}},
      {"type 0 against texts that are not integers", {PeerAction::Identify, 0, 0}},
      {"failure status", {PeerAction::Identify, -3, kCardType}},
      {"wrong identifier", {PeerAction::WrongIdentifier, 0, kCardType}},
      {"reply on an unknown channel", {PeerAction::UnknownChannel, 0, kCardType, 0, 9}},
      {"bad marker", {PeerAction::BadMarker}},
      {"bad check word", {PeerAction::BadCheckWord, 0, kCardType}},
      {"closed in the middle of the reply", {PeerAction::CloseMidMessage, 0, kCardType}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Channel 1 is set again each round so that only channel 2 differs between cases.
    peer.SetReply(1, {PeerAction::Identify, 0, kCardType});
    peer.SetReply(2, k.reply);
    EXPECT_RAISES(manager.OpenGrvChannels("127.0.0.1", {"1", "2"}, session.GetSupportedCardTypes()),
                  kModuleNotAtSlot, "");
    // The failed attempt leaves neither a context nor a socket behind.
    EXPECT_EQ(manager.GetGrvContext(), nullptr);
    EXPECT_TRUE(peer.WaitForOpenConnections(0));
  }
}

TEST_F(GrvClientManagerOnController, AProbeListsTheAcceptedCardsUpToTheFirstChannelThatFails) {
  ControllerWithTwoCards(peer);
  EXPECT_EQ(manager.ProbeGrvChannels("127.0.0.1", session.GetSupportedCardTypes()),
            (std::deque<std::string>{"1", "2"}));
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  // The probe sends 255 identify requests in all, yet it lists only 1 and 2. The card on channel 4
  // comes after channel 3's refusal and is left out.
  EXPECT_EQ(peer.Requests().size(), 255u);
  EXPECT_EQ(peer.CheckWordErrors(), 0);
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}

TEST_F(GrvClientManagerOnController, AProbeStopsAtTypeMinusTwoAndAtABrokenReply) {
  // Each round rebuilds the controller before making channel 2 the stopping point, so the previous
  // round's reply is replaced.
  for (PeerReply stop : {PeerReply{PeerAction::Identify, 0, -2}, PeerReply{PeerAction::BadMarker}}) {
    ControllerWithTwoCards(peer);
    peer.SetReply(2, stop);
    EXPECT_EQ(manager.ProbeGrvChannels("127.0.0.1", {"17"}), (std::deque<std::string>{"1"}));
    EXPECT_EQ(manager.GetGrvContext(), nullptr);
  }
  // With channel 1 refusing as well, the probe finds no card at all and raises kNoChannel instead
  // of returning an empty list.
  peer.SetReply(1, {PeerAction::Identify, -1, 0});
  EXPECT_RAISES(manager.ProbeGrvChannels("127.0.0.1", {"17"}), kNoChannel, "");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}

TEST_F(GrvClientManagerOnController, InitOpensTheGivenChannelsAndKeepsAContextForThem) {
  ControllerWithTwoCards(peer);
  manager.InitGrv({"127.0.0.1"}, {"2,1"});
  // Clients keep the order the suffix gives ("2,1"), not numeric order.
  EXPECT_EQ(manager.clients, (std::deque<std::string>{"127.0.0.1/2/", "127.0.0.1/1/"}));
  EXPECT_EQ(manager.grvChannelIndex,
            (std::map<std::string, int>{{"127.0.0.1/2/", 0}, {"127.0.0.1/1/", 1}}));
  EXPECT_EQ(manager.grvControlIndex,
            (std::map<std::string, int>{{"127.0.0.1/2/", 2}, {"127.0.0.1/1/", 2}}));
  grv_context* context = manager.GetGrvContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->flags, 0x20u);
  // Three entries: the two requested channels plus the control slot, which sits at index 2 and is
  // channel 0 of the controller.
  EXPECT_EQ(context->channelCount, 3);
  EXPECT_EQ(context->channelIndex[2]->number, 0);
  // One connection for the check, closed again, and the one that stays.
  EXPECT_TRUE(peer.WaitForConnections(2));
  EXPECT_TRUE(peer.WaitForOpenConnections(1));
  manager.CloseGrv();
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}

TEST_F(GrvClientManagerOnController, InitProbesAHostWithoutSuffix) {
  ControllerWithTwoCards(peer);
  // An empty suffix makes InitGrv probe the host. The probe finds channels 1 and 2 in ascending
  // order, and the context again has two channels plus control.
  manager.InitGrv({"127.0.0.1"}, {""});
  EXPECT_EQ(manager.clients, (std::deque<std::string>{"127.0.0.1/1/", "127.0.0.1/2/"}));
  EXPECT_EQ(manager.grvClients,
            (std::map<std::string, std::string>{{"127.0.0.1/1/", "1"}, {"127.0.0.1/2/", "2"}}));
  ASSERT_NE(manager.GetGrvContext(), nullptr);
  EXPECT_EQ(manager.GetGrvContext()->channels.size(), 3u);
}

TEST_F(GrvClientManagerOnController, ACardOnChannelZeroCollidesWithTheControlEndpoint) {
  ControllerWithTwoCards(peer);
  // Once channel 0 reports an accepted card, requesting it as a client gives the same channel
  // number as the control endpoint, and InitGrv refuses the list.
  peer.SetReply(0, {PeerAction::Identify, 0, kCardType});
  EXPECT_RAISES(manager.InitGrv({"127.0.0.1"}, {"0,1"}), kInternalError,
                "Guaranteed-right list of OK nodes was wrong");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}

TEST_F(GrvClientManagerOnController, AFailedInitLeavesNoContextAndAnOldContextIsClosedNotDropped) {
  ControllerWithTwoCards(peer);
  manager.InitGrv({"127.0.0.1"}, {"1"});
  ASSERT_NE(manager.GetGrvContext(), nullptr);
  ASSERT_TRUE(peer.WaitForOpenConnections(1));
  // Channel 3 refuses, so this second init fails. The context from the first init is closed rather
  // than dropped, so its connection is released as well.
  EXPECT_RAISES(manager.InitGrv({"127.0.0.1"}, {"1,3"}), kModuleNotAtSlot, "");
  EXPECT_EQ(manager.GetGrvContext(), nullptr);
  EXPECT_TRUE(peer.WaitForOpenConnections(0));
}
