// Card discovery over DDS against controller nodes serving small trees: cards listed and sorted,
// cards named by the caller, the bases that cannot be read, unsupported cards, and the handshake
// run once per manager.

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Content of a supported card. Its "platform_1_3/" member becomes the card's type, as the first
// test reads back; content with only "analyzer_2_0/" is unsupported.
const char* const kSupported = R"({"platform_1_3/": {}, "common/": {}})";

// One JSON member for the "card/" object: Card("slot0_9") gives "slot0_9/": followed by the
// content.
std::string Card(const std::string& name, const char* content = kSupported) {
  return "\"" + name + "/\": " + content;
}

class CardDiscoveryTest : public ::testing::Test {
 protected:
  // Each test claims its own domain id. The node reply wait is 300 ms, so bases with no answering
  // node fail quickly.
  CardDiscoveryTest() : domain(quarn_test::ClaimDomainId()) {
    manager = &quarn_test::UseFastDdsTransport(*platform, domain, 300ms);
    manager->waits.nodeReply = 300ms;
  }

  // Serves the cards (JSON members of "card/") as node N1.
  void Serve(const std::string& cards) {
    sim.LoadTreeJson("{\"card/\": {" + cards + "}}");
    face = std::make_unique<ControllerDdsFace>(sim, domain, "N1");
    face->Start();
    // Waits until the manager has met the one node before any discovery starts.
    quarn_test::WaitForPeers(*manager, 1);
  }

  // Failures are added to failedBases and failedIds, which persist across calls until a test
  // clears them.
  void Discover(const std::deque<std::string>& bases, const std::deque<std::string>& ids) {
    manager->resources = bases;
    manager->DiscoverCards(bases, ids, failedBases, failedIds);
  }

  dds_domainid_t domain;
  ControllerSim sim;
  std::unique_ptr<ControllerDdsFace> face;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
  DDSClientManager* manager;
  std::deque<std::string> failedBases;
  std::deque<std::string> failedIds;
};

// slot0_9 is sorted before slot0_10, so numbers in names are compared by value. slot1_1 still gets
// a card id although it does not become a client.
TEST_F(CardDiscoveryTest, ListedCardsAreSortedAndThoseOfASupportedTypeBecomeClients) {
  Serve("\"platform/\": {}, " + Card("slot0_10") + ", " + Card("slot0_9") + ", " + Card("inst0") +
        ", " + Card("slot1_1", R"({"analyzer_2_0/": {}})"));
  Discover({"N1"}, {""});
  EXPECT_THAT(manager->setupNodes, ElementsAre("N1"));
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/inst0/", "N1/card/slot0_9/", "N1/card/slot0_10/"))
      << "platform is no card; slot1_1, listed and unsupported, is left out";
  EXPECT_THAT(manager->cardIds,
              UnorderedElementsAre(Pair("N1/card/inst0/", "inst0"), Pair("N1/card/slot0_9/", "slot0_9"),
                                   Pair("N1/card/slot0_10/", "slot0_10"),
                                   Pair("N1/card/slot1_1/", "slot1_1")));
  EXPECT_EQ(manager->cardTypes.at("N1/card/slot0_9/"), "platform_1_3");
  EXPECT_THAT(failedBases, IsEmpty());
}

// The name matches on both "slot" and "inst", and each match adds the client.
TEST_F(CardDiscoveryTest, ANameWithBothSlotAndInstIsCollectedTwice) {
  Serve(Card("slot_inst1"));
  Discover({"N1"}, {""});
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/slot_inst1/", "N1/card/slot_inst1/"));
}

// Every address of a card repeats its name: a card of a long name is no card.
TEST_F(CardDiscoveryTest, AListedNameLongerThan255CharactersIsNoCard) {
  // "slot" followed by 252 ones is 256 characters, one over 255. That card is dropped silently and
  // the base is not handed back.
  Serve(Card("slot" + std::string(252, '1')) + ", " + Card("slot0_1"));
  Discover({"N1"}, {""});
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/slot0_1/"));
  EXPECT_THAT(failedBases, IsEmpty());
}

// slot0_2 is absent. slot0_1 stays a client, and the base is handed back with its whole id string.
TEST_F(CardDiscoveryTest, NamedCardsAreReadUntilOneFailsAndThatBaseIsHandedBack) {
  Serve(Card("slot0_1"));
  Discover({"N1"}, {"slot0_1,slot0_2"});
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/slot0_1/"));
  EXPECT_THAT(failedBases, ElementsAre("N1"));
  EXPECT_THAT(failedIds, ElementsAre("slot0_1,slot0_2"));
}

TEST_F(CardDiscoveryTest, ANamedCardOfAnotherTypeIsRefused) {
  Serve(Card("slot3_1", R"({"analyzer_2_0/": {}})"));
  try {
    Discover({"N1"}, {"slot3_1"});
    ADD_FAILURE() << "the card was taken";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044013));
    EXPECT_EQ(e.message,
              "The device at the specified slot (slot3_1) is not a model supported by this driver.");
  }
  EXPECT_THAT(manager->clients, IsEmpty());
}

// "readme" is no card and is ignored.
TEST_F(CardDiscoveryTest, BasesWithoutCardsOrAnswersAreHandedBackAndTheOthersDiscovered) {
  Serve(Card("slot0_1") + ", \"readme\": 1");
  // N2 has no node at all: silent in the handshake and to its listing.
  Discover({"N2", "N1"}, {"", ""});
  EXPECT_THAT(manager->setupNodes, ElementsAre("N1"));
  EXPECT_THAT(failedBases, ElementsAre("N2"));
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/slot0_1/"));

  manager->Clear();
  failedBases.clear();
  // With its only card removed, N1's listing is empty and the base is handed back.
  sim.Remove("card/slot0_1/");
  Discover({"N1"}, {""});
  EXPECT_THAT(failedBases, ElementsAre("N1")) << "a listing without cards";
  EXPECT_THAT(manager->clients, IsEmpty());
}

TEST_F(CardDiscoveryTest, AListingThatIsNoArrayIsAnAccessError) {
  sim.LoadTreeJson(R"({"card": 5})");
  face = std::make_unique<ControllerDdsFace>(sim, domain, "N1");
  face->Start();
  quarn_test::WaitForPeers(*manager, 1);
  EXPECT_THROW(Discover({"N1"}, {""}), pakt::BadAccess);
}

// Commands() counts the handshake commands the node received; one means Clear left the setup node
// known.
TEST_F(CardDiscoveryTest, ASecondDiscoveryAfterClearListsAgainWithoutAnotherHandshake) {
  Serve(Card("slot0_1"));
  Discover({"N1"}, {""});
  manager->Clear();
  Discover({"N1"}, {""});
  EXPECT_THAT(manager->clients, ElementsAre("N1/card/slot0_1/"));
  EXPECT_EQ(face->Commands().size(), 1u);
}

}  // namespace
