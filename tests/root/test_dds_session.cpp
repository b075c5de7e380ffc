// Whole sessions over DDS against the controller stand-in's DDS face: what only the DDS transport
// does at Initialize and Close (the transport made from the options, the handshake once per
// transport, its failures) and sessions sharing the middleware. The member tables of the
// capabilities run over DDS in the test_*_dds programs.

#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"
#include "tests/support/dds_peer.h"
#include "tests/support/failure.h"
#include "util/quarn_util.h"

namespace {

using quarn_test::Failure;
using ::testing::ElementsAre;

// The peer is declared before the platform, so the session is destroyed before the DDS peer it
// talks to.
class DdsSessionTest : public ::testing::Test {
 protected:
  std::string Options() const { return "DriverSetup=" + peer.DriverSetup(); }
  // Throws std::bad_cast when the session's transport is not a DDSClientManager, so call it only
  // after a DDS transport exists.
  DDSClientManager& Manager() { return dynamic_cast<DDSClientManager&>(*platform->clientManager); }

  quarn_test::DdsPeer peer;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

TEST_F(DdsSessionTest, TheOptionsAloneOpenASessionOverDdsWithTheDefaultWaits) {
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
  // No transport is made ahead here, so the one built from the options keeps the default request
  // wait of 12 seconds.
  EXPECT_EQ(Manager().requestTimeout, std::chrono::seconds(12));
  EXPECT_EQ(Manager().Participant().DomainId(), static_cast<int32_t>(peer.domain));
  int32_t domain = -1;
  ASSERT_EQ(platform->get_LXIDomain(&domain), 0);
  ASSERT_EQ(platform->put_LXIDomain(7), 0);
  EXPECT_EQ(peer.sim.GetValue("card/slot0_1/platform_1_3/lxidomain")->AsInt64(), 7);
  ASSERT_EQ(platform->Close(), 0);
}

TEST_F(DdsSessionTest, ASecondInitializeRegistersItsNodesAgainWithoutASecondHandshake) {
  // The transport is made ahead and then outlives Close, so both Initialize calls use the same
  // one.
  quarn_test::UseFastDdsTransport(*platform, peer.domain);
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
  // Recorded so the second Initialize can be checked to register the same groups and platform
  // node.
  const size_t groups = Manager().addressGroups.size();
  const int platformNode = platform->platformNode;
  ASSERT_EQ(platform->Close(), 0);
  // Close removes the registered address groups but keeps the transport.
  EXPECT_TRUE(Manager().addressGroups.empty());

  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
  EXPECT_EQ(Manager().addressGroups.size(), groups);
  EXPECT_EQ(platform->platformNode, platformNode);
  // One command at the face across both sessions: the handshake ran once for this transport.
  EXPECT_EQ(peer.face->Commands().size(), 1u);
  EXPECT_THAT(Manager().setupNodes, ElementsAre(peer.Host()));
  int32_t domain = -1;
  EXPECT_EQ(platform->get_LXIDomain(&domain), 0);
}

TEST_F(DdsSessionTest, AFailedHandshakeFailsInitializeWithItsTextAndTheNextInitializeSucceeds) {
  quarn_test::UseFastDdsTransport(*platform, peer.domain);
  // A reset answer whose body is "REPLY_FAILURE" makes the handshake fail.
  peer.face->SetResetAnswer({.body = "REPLY_FAILURE"});
  const Harrowline::QuarnException e =
      Failure([&] { platform->Initialize(peer.Host(), false, false, Options()); });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(e.message, "An internal error has occurred: DDS Setup on " + peer.Host() + " failed.");
  bool initialized = true;
  platform->get_Initialized(&initialized);
  EXPECT_FALSE(initialized);

  // An empty answer puts the face back to its normal reply.
  peer.face->SetResetAnswer({});
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
  EXPECT_THAT(Manager().setupNodes, ElementsAre(peer.Host()));
}

TEST_F(DdsSessionTest, AControllerWithoutADdsNodeLeavesNoModule) {
  // Short waits of 200 ms keep the failing Initialize quick once the face is stopped.
  DDSClientManager& manager = quarn_test::UseFastDdsTransport(*platform, peer.domain,
                                                              std::chrono::milliseconds(200));
  manager.waits.nodeReply = std::chrono::milliseconds(200);
  // With the face stopped, no DDS node answers the handshake.
  peer.face->Stop();
  const Harrowline::QuarnException e =
      Failure([&] { platform->Initialize(peer.Host(), false, false, Options()); });
  EXPECT_EQ(e.code, MakeHresult(0x80044051));
  // The failed handshake leaves no node among the set-up nodes.
  EXPECT_TRUE(manager.setupNodes.empty());
}

TEST_F(DdsSessionTest, ACardListingOfMoreCardsThanOneControllerTakesFailsInitializeAtOnce) {
  quarn_test::UseFastDdsTransport(*platform, peer.domain);
  peer.sim.OnRead("card/", [] {
    pakt::Object listing;
    // 2001 entries, beyond the 1024 items that one collection takes.
    listing.ResizeArray(2001);
    listing.Element(0) = "slot0_1";
    for (uint32_t i = 1; i <= 2000; ++i) listing.Element(i) = "slot9_" + std::to_string(i);
    return listing;
  });
  const Harrowline::QuarnException e =
      Failure([&] { platform->Initialize(peer.Host(), false, false, Options()); });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(e.message, "An internal error has occurred: " + peer.Host() +
                           "/card/ lists more than 1024 items, the most one collection takes.");
  // The listing was the last request: no card was read.
  const std::vector<DdsFaceRequest> requests = peer.face->Requests();
  ASSERT_FALSE(requests.empty());
  // The listing was the last request, so Initialize gave up before reading any card.
  EXPECT_THAT(requests.back().paths, ElementsAre(peer.Host() + "/card"));
}

std::vector<uint8_t> Compress(const std::string& text) {
  // ZSTD_compressBound gives the worst-case frame size, and the vector is then cut to the bytes
  // actually written, at level 1.
  std::vector<uint8_t> frame(ZSTD_compressBound(text.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 1));
  return frame;
}

// Replies of 24 compressed values, 13 KB in all, each announcing 16 MiB of text. A read fails at
// once with the limit its reply passed, and the next read is answered as ever; a card listing of
// them leaves Initialize without modules at once, and the next Initialize reads the listing,
// compressed as a controller sends it.
TEST_F(DdsSessionTest, AReplyOfCompressedValuesBeyondItsBudgetFailsItsReadAtOnce) {
  quarn_test::UseFastDdsTransport(*platform, peer.domain);
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
  // The text grows from 3 bytes by 3 until it reaches at least 16777212; 3 + 3 × 5592403 is
  // exactly 16777212, and the closing "]" makes 16777213 bytes.
  std::string emptyArrays = "[[]";
  while (emptyArrays.size() < (16u << 20) - 4) emptyArrays += ",[]";
  const struct {
    const char* name;
    DdsCompressedValue value;
    std::string text;
  } cases[] = {
      {"commas", {ConfigurationTypeSequence, Compress(std::string(16u << 20, ','))},
       "The compressed values of one reply decompress to more than the limit of 16777216 bytes"},
      {"empty JSON arrays", {ConfigurationTypeJson, Compress(emptyArrays + "]")},
       "The values of one reply would take more memory than the limit of 16 bytes per byte of "
       "their text and 1048576 bytes more"},
  };
  int32_t domain = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Twenty-four copies of the same compressed value make one reply.
    const std::vector<DdsCompressedValue> values(24, c.value);
    // With count 1 the fault hits only the next read of that path.
    peer.face->SetFault({.path = "card/slot0_1/platform_1_3/lxidomain", .count = 1,
                         .compressedValues = values});
    const Harrowline::QuarnException e = Failure([&] { platform->get_LXIDomain(&domain); });
    EXPECT_EQ(e.code, MakeHresult(0x80044000));
    EXPECT_EQ(e.message, "An internal error has occurred: " + c.text + ".");
    // The following read gets the normal answer, so the failed reply left no damage behind.
    EXPECT_EQ(platform->get_LXIDomain(&domain), 0);

    ASSERT_EQ(platform->Close(), 0);
    // The same oversized reply for the card listing fails Initialize with the no-module code.
    peer.face->SetFault({.path = "card", .count = 1, .compressedValues = values});
    EXPECT_EQ(Failure([&] { platform->Initialize(peer.Host(), false, false, Options()); }).code,
              MakeHresult(0x80044051));
    // The listing is then served zstd-compressed and decodes normally, so Initialize succeeds.
    peer.face->SetFault({.path = "card", .zstd = true});
    ASSERT_EQ(platform->Initialize(peer.Host(), false, false, Options()), 0);
    // Faults are cleared so the next case starts from normal replies.
    peer.face->ClearFaults();
  }
}

TEST_F(DdsSessionTest, AnInterfaceThatIsNoAddressFailsInitializeAndLeavesNoTransport) {
  // Taken before the call, to prove that the failed Initialize leaves the middleware reference
  // count where it was.
  const int32_t before = libQuarnUtil::refcount.load();
  const Harrowline::QuarnException e = Failure([&] {
    platform->Initialize(peer.Host(), false, false,
                         "DriverSetup=DDSControl=true,DDSNetworkInterface=eth0");
  });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(e.message,
            "An internal error has occurred: The DDS network interface \"eth0\" is not an IP "
            "address.");
  // No transport remains after the failure.
  EXPECT_EQ(platform->clientManager, nullptr);
  EXPECT_EQ(libQuarnUtil::refcount.load(), before);
  // Without DDSControl the next Initialize makes the HTTP transport.
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false), 0);
}

// Each DDS session takes one middleware reference, and the last one destroyed returns the count to
// its start.
TEST_F(DdsSessionTest, TwoSessionsShareTheMiddlewareAndTheLastOneGivesItBack) {
  const int32_t before = libQuarnUtil::refcount.load();
  auto other = std::make_unique<ImpPlatform>();
  for (ImpPlatform* session : {platform.get(), other.get()}) {
    quarn_test::UseFastDdsTransport(*session, peer.domain);
    ASSERT_EQ(session->Initialize(peer.Host(), false, false, Options()), 0);
  }
  EXPECT_EQ(libQuarnUtil::refcount.load(), before + 2);
  ASSERT_EQ(platform->put_LXIDomain(3), 0);
  int32_t domain = -1;
  // The other session reads the value written through the first, from the same controller.
  ASSERT_EQ(other->get_LXIDomain(&domain), 0);
  EXPECT_EQ(domain, 3);
  other.reset();
  platform.reset();
  EXPECT_EQ(libQuarnUtil::refcount.load(), before);
}

}  // namespace
