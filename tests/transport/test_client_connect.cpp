/*
 * Drives ClientManager::Connect and its helpers through RecordingClientManager, whose controllers
 * map decides which hosts can be listed and which cards each reports, while FakeSession supplies
 * the slot list, model and GRV flag. Each test runs Connect on resource entries and then reads
 * what the manager recorded: the hosts and suffixes handed to discovery, the resources, clients,
 * GRV hosts, address groups and slot records. Failures are caught as InternalException and
 * compared by code and exact message. The later tests call BuildSlotList, BuildSlotMap,
 * AddResource and AddHost directly on a fresh manager, so no Connect state carries into them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transport/recording_client_manager.h"
#include "transport/client_manager.h"

namespace {

using Texts = std::deque<std::string>;

// Expected codes of the InternalException that Connect raises; a run that succeeds is checked
// against code 0 instead.
constexpr HRESULT kInternalError = MakeHresult(0x80044000);
constexpr HRESULT kNoModules = MakeHresult(0x80044051);
constexpr HRESULT kUnknownResource = MakeHresult(0x80047060);

class Connect : public ::testing::Test {
 protected:
  Connect() {
    manager.controllers["10.0.0.5"] = {{"slot3_1", "platform_1_3"}, {"slot5_1", "platform_1_3"}};
    manager.controllers["10.0.0.6"] = {{"slot3_1", "platform_1_3"}, {"scope", "other_2_0"}};
  }

  // Runs Connect and returns what it raised, or {0, ""} when it raised nothing.
  InternalException Run(const Texts& entries) {
    try {
      manager.Connect(entries);
    } catch (const InternalException& e) {
      return e;
    }
    // Code 0 with an empty message lets ExpectError check a successful run with the same call it
    // uses for a failure.
    return InternalException(0, "");
  }

  // Declared before manager so that it is constructed before the manager that receives its
  // address.
  FakeSession session;
  RecordingClientManager manager{&session};
};

void ExpectError(const InternalException& raised, HRESULT code, const std::string& argument) {
  // The message is streamed on a code mismatch so the failure shows what Connect reported; the
  // message must then also equal argument exactly.
  EXPECT_EQ(raised.code, code) << raised.message;
  EXPECT_EQ(raised.message, argument);
}

TEST_F(Connect, ListsEveryCardOfEachControllerAndRegistersTheClientsAndCommonNode) {
  ExpectError(Run({"TCPIP0::10.0.0.5::INSTR", "10.0.0.6"}), 0, "");

  EXPECT_EQ(manager.discoverHosts, (Texts{"10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(manager.discoverSuffixes, (Texts{"", ""}));
  EXPECT_EQ(manager.resources, (Texts{"10.0.0.5", "10.0.0.6"}));
  const Texts clients{"10.0.0.5/card/slot3_1/", "10.0.0.5/card/slot5_1/", "10.0.0.6/card/slot3_1/"};
  EXPECT_EQ(manager.clients, clients);
  // The HTTP client group holds the same three clients in the same order, and the common node
  // appends common/ to each of them.
  EXPECT_EQ(manager.GetAddressGroup(manager.clientsGroup), clients);
  EXPECT_EQ(manager.GetAddressGroup(manager.commonNode),
            (Texts{"10.0.0.5/card/slot3_1/common/", "10.0.0.5/card/slot5_1/common/",
                   "10.0.0.6/card/slot3_1/common/"}));
  // The second controller's slot 3 follows the first controller's slot 5.
  EXPECT_EQ(manager.slotInfo.at("10.0.0.6/card/slot3_1/").number, 601);
  // hosts stays empty because no GRV client was made.
  EXPECT_TRUE(manager.hosts.empty());
}

TEST_F(Connect, EntriesWithoutSuffixTakeTheSlotListInOrder) {
  session.slotList = {"301", "402"};
  Run({"10.0.0.5", "10.0.0.6"});
  EXPECT_EQ(manager.discoverHosts, (Texts{"10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(manager.discoverSuffixes, (Texts{"301", "402"}));
}

TEST_F(Connect, MoreEntriesWithoutSuffixThanSlotListElementsFail) {
  session.slotList = {"301"};
  // With one element for two entries the check fails before any discovery, yet the first entry has
  // already been added as a resource.
  ExpectError(Run({"10.0.0.5", "10.0.0.6"}), kInternalError,
              "Slot/client lists were not the same length");
  EXPECT_TRUE(manager.discoverHosts.empty());
  EXPECT_EQ(manager.resources, Texts{"10.0.0.5"});
}

TEST_F(Connect, SuffixesOfTheResourceEntries) {
  struct Case {
    Texts slotList;
    std::string entry;
    std::string suffix;
  };
  // instN gives N as the suffix and inst0 gives none; slot names are lowercased; an explicit
  // suffix wins over the slot list, which only fills a bare host.
  const Case cases[] = {
      {{}, "TCPIP0::10.0.0.5::inst3::INSTR", "3"},
      {{}, "TCPIP0::10.0.0.5::inst0::INSTR", ""},
      {{}, "10.0.0.5::SLOT3_1,slot5_1", "slot3_1,slot5_1"},
      {{"301"}, "10.0.0.5::inst2", "2"},
      {{"301"}, "10.0.0.5", "301"},
  };
  for (const Case& c : cases) {
    // Clear resets what the manager recorded, so each case's suffixes are compared on their own.
    manager.Clear();
    session.slotList = c.slotList;
    Run({c.entry});
    EXPECT_EQ(manager.discoverSuffixes, Texts{c.suffix}) << c.entry;
  }
}

TEST_F(Connect, NewStyleSlotsCannotBeMixedWithASlotList) {
  session.slotList = {"301"};
  // An entry naming a slot3_1 style slot conflicts with any session slot list and fails before
  // discovery.
  ExpectError(Run({"10.0.0.5::slot3_1"}), kInternalError,
              "Cannot mix new-style and old-style slots string");
  EXPECT_TRUE(manager.discoverHosts.empty());
}

TEST_F(Connect, MalformedEntriesAreAnUnknownResource) {
  const char* entries[] = {
      "10.0.0.5::inst",       // instrument without a number
      "10.0.0.5::instx",
      "10.0.0.5:80/x",        // a port that would carry a path into every URL
      "10.0.0.5:abc",
      "10.0.0.5:",
      "10.0.0.5:70000",
      "fe80::1",              // unbracketed IPv6: the first ":" starts the port
      "10.0.0.5::slot3_1/../common",
      "10.0.0.5::slot3_1?x",
      "10.0.0.5::inst3%2f",
  };
  for (const char* entry : entries) {
    manager.Clear();
    // Every malformed entry fails with an empty message and before any host reaches discovery.
    ExpectError(Run({entry}), kUnknownResource, "");
    EXPECT_TRUE(manager.discoverHosts.empty()) << entry;
  }
}

TEST_F(Connect, SlotListElementsThatWouldBreakTheCardUrlAreAnUnknownResource) {
  session.slotList = {"301/../x"};
  // The slot list element is rejected like a malformed entry, since it would be placed into the
  // card URL.
  ExpectError(Run({"10.0.0.5"}), kUnknownResource, "");
}

TEST_F(Connect, AnUnresolvableHostFailsBeforeDiscoveryAndKeepsEarlierResources) {
  ExpectError(Run({"10.0.0.5", "no-such-controller.invalid", "10.0.0.6"}), kInternalError,
              "hostname unreachable");
  EXPECT_EQ(manager.resources, Texts{"10.0.0.5"});
  EXPECT_TRUE(manager.discoverHosts.empty());
}

TEST_F(Connect, ResolvedHostsKeepTheirPort) {
  manager.controllers["10.0.0.5:8080"] = {{"slot3_1", "platform_1_3"}};
  manager.controllers["127.0.0.1:8081"] = {{"slot4_1", "platform_1_3"}};
  ExpectError(Run({"10.0.0.5:8080", "localhost:8081::inst0"}), 0, "");
  EXPECT_EQ(manager.discoverHosts, (Texts{"10.0.0.5:8080", "127.0.0.1:8081"}));
  EXPECT_EQ(manager.clients,
            (Texts{"10.0.0.5:8080/card/slot3_1/", "127.0.0.1:8081/card/slot4_1/"}));
  // The later controller's slot 4 card is expected as number 501, that is slot 5, sub-slot 1.
  EXPECT_EQ(manager.slotInfo.at("127.0.0.1:8081/card/slot4_1/").number, 501);
}

TEST_F(Connect, RepeatedHostsAreOneResource) {
  ExpectError(Run({"10.0.0.5::slot3_1", "10.0.0.5::slot5_1"}), 0, "");
  EXPECT_EQ(manager.resources, Texts{"10.0.0.5"});
  EXPECT_EQ(manager.discoverHosts, (Texts{"10.0.0.5", "10.0.0.5"}));
}

TEST_F(Connect, WithoutGrvAControllerThatCannotBeListedLeavesNoModules) {
  ExpectError(Run({"10.0.0.9"}), kNoModules, "");
  EXPECT_TRUE(manager.grvHostsSeen.empty());
}

TEST_F(Connect, WithGrvTheUnlistedControllersBecomeGrvClientsOutsideTheHttpGroup) {
  session.usesGrv = true;
  ExpectError(Run({"10.0.0.5", "10.0.0.7::inst3"}), 0, "");

  EXPECT_EQ(manager.grvHostsSeen, Texts{"10.0.0.7"});
  EXPECT_EQ(manager.grvSuffixesSeen, Texts{"3"});
  EXPECT_EQ(manager.hosts, Texts{"10.0.0.7"});
  // GRV clients stay out of both the HTTP client group and the common node.
  EXPECT_EQ(manager.GetAddressGroup(manager.clientsGroup),
            (Texts{"10.0.0.5/card/slot3_1/", "10.0.0.5/card/slot5_1/"}));
  EXPECT_EQ(manager.GetAddressGroup(manager.commonNode),
            (Texts{"10.0.0.5/card/slot3_1/common/", "10.0.0.5/card/slot5_1/common/"}));
  // Channel 3 of the second resource: slot 1, sub-slot 3.
  EXPECT_EQ(manager.slotInfo.at("10.0.0.7/3/").number, 103);
}

TEST_F(Connect, AGrvContextLeftOpenIsClosedNotLost) {
  int token = 0;
  // Any non-null pointer marks a GRV context as open; Connect must close it exactly once and clear
  // the field.
  manager.grvContext = reinterpret_cast<grv_context*>(&token);
  ExpectError(Run({"10.0.0.5"}), 0, "");
  EXPECT_EQ(manager.closeGrvCalls, 1);
  EXPECT_EQ(manager.grvContext, nullptr);
}

TEST_F(Connect, SimulationWithAModelAndNoSlotsMakesSlotOneOfThatModel) {
  manager.simulate = true;
  session.model = "PXIe-M9019";
  // Nothing is resolved or listed while simulating, and no GRV channel serves a client here.
  ExpectError(Run({"sim-controller.invalid"}), kNoModules, "");
  // With no slot list and no slots in the entries, simulation sets the list to 1 and maps slot 1
  // to the session model.
  EXPECT_EQ(session.slotList, Texts{"1"});
  EXPECT_EQ(session.slotMap, (std::map<std::string, std::string>{{"1", "PXIe-M9019"}}));
  EXPECT_TRUE(manager.discoverHosts.empty());
  EXPECT_TRUE(manager.resources.empty());
}

TEST_F(Connect, SimulationTakesTheSlotsOfTheResourceEntries) {
  manager.simulate = true;
  session.model = "PXIe-M9019";
  Run({"sim::slot3_1", "sim::slot4_2"});
  // Slots from the entries are gathered into one element, slot3_1 as 301 and slot4_2 as 402, and
  // no model map is made.
  EXPECT_EQ(session.slotList, Texts{"301,402"});
  EXPECT_TRUE(session.slotMap.empty());
}

TEST_F(Connect, SimulationKeepsAGivenSlotList) {
  manager.simulate = true;
  session.model = "PXIe-M9019";
  session.slotList = {"201"};
  Run({"sim::slot3_1"});
  // A slot list supplied by the session wins over the entry's slot.
  EXPECT_EQ(session.slotList, Texts{"201"});
}

TEST_F(Connect, SimulatedGrvClientsBecomeResourcesAndHosts) {
  session.usesGrv = true;
  session.slotList = {"2,4"};
  // The double stands in for the GRV set-up: with simulation it serves the session's slots.
  struct SimulatingGrv : RecordingClientManager {
    using RecordingClientManager::RecordingClientManager;
    void InitGrv(const Texts&, const Texts&) override {
      // Here session is the manager's own pointer, the fixture's FakeSession passed below; the GRV
      // set-up gets resource SIM0 and the session's slot list instead of the hosts it was given.
      RecordingClientManager::InitGrv({"SIM0"}, session->SlotList());
    }
  } simulating(&session);
  simulating.simulate = true;
  simulating.Connect({"sim"});
  EXPECT_EQ(simulating.resources, Texts{"SIM0"});
  EXPECT_EQ(simulating.hosts, Texts{"SIM0"});
  // Every client here is a GRV one, so the HTTP client group is empty; slot list 2,4 gives
  // channels 2 and 4, numbered 2 and 4.
  EXPECT_TRUE(simulating.GetAddressGroup(simulating.clientsGroup).empty());
  EXPECT_EQ(simulating.slotInfo.at("SIM0/2/").number, 2);
  EXPECT_EQ(simulating.slotInfo.at("SIM0/4/").number, 4);
}

TEST(BuildSlotList, CollectsTheSlotsOfEachHostIntoOneElement) {
  struct Case {
    Texts entries;
    Texts slotList;
  };
  // Each host's slots join into one comma-separated element in the order hosts first appear:
  // slotS_U becomes S then U in two digits, slotN and instN keep N, other characters are dropped,
  // and entries without a slot add nothing. A slot that overflows saturates at 2147483647 before
  // 01 is appended.
  const Case cases[] = {
      {{"h::slot3_1", "h::slot4_2"}, {"301,402"}},
      {{"h::slot3_1::INSTR"}, {}},
      {{"h1::slot3_1", "h2::inst5", "h1::slot7"}, {"301,7", "5"}},
      {{"h::SLOT2_3"}, {"203"}},
      {{"h::12ab3"}, {"123"}},
      {{"h"}, {}},
      {{"[fe80::1]"}, {}},
      {{"[fe80::1]::slot2_1"}, {"[fe80::1]" == std::string() ? "" : "201"}},
      {{"h::slot3_1", "h::INSTR", "h::slot4_1"}, {"301,401"}},
      {{"h::slot99999999999999999_1"}, {"214748364701"}},
  };
  for (const Case& c : cases) {
    // A fresh session and manager per case keep slot lists from carrying over.
    FakeSession session;
    RecordingClientManager manager(&session);
    manager.BuildSlotList(c.entries);
    EXPECT_EQ(session.slotList, c.slotList) << c.entries.front();
  }
}

// One expected client for ExpectSlotMap; number is slot times 100 plus sub-slot, for example 301
// for slot 3, sub-slot 1, except where saturation pins it at 2147483647.
struct Card {
  std::string client;
  std::string cardId;  // "" for none
  // grv puts the client in grvClients with cardId as its channel, instead of in cardIds.
  bool grv;
  int number;
  int slot;
  int subSlot;
};

void ExpectSlotMap(const Texts& resources, const std::vector<Card>& cards) {
  FakeSession session;
  RecordingClientManager manager(&session);
  manager.resources = resources;
  for (const Card& card : cards) {
    manager.clients.push_back(card.client);
    // GRV clients always get a grvClients entry; other clients get a card id only when one is
    // given, leaving clients such as h2/x/ without one.
    if (card.grv) {
      manager.grvClients[card.client] = card.cardId;
    } else if (!card.cardId.empty()) {
      manager.cardIds[card.client] = card.cardId;
    }
  }
  manager.BuildSlotMap();
  for (size_t i = 0; i < cards.size(); ++i) {
    const SlotRecord& record = manager.slotInfo.at(cards[i].client);
    EXPECT_EQ(record.url, cards[i].client);
    EXPECT_EQ(record.number, cards[i].number) << cards[i].client;
    EXPECT_EQ(record.slot, cards[i].slot) << cards[i].client;
    EXPECT_EQ(record.subSlot, cards[i].subSlot) << cards[i].client;
    // clientIndex is the card's position in clients, since clients was filled in the order of
    // cards.
    EXPECT_EQ(record.clientIndex, static_cast<int>(i));
  }
}

TEST(BuildSlotMap, NumbersCardsOfOneControllerBySlotAndSubSlot) {
  // slot7 has no sub-slot part: it becomes slot 0, sub-slot 7, number 7.
  ExpectSlotMap({"h"}, {{"h/card/slot3_1/", "slot3_1", false, 301, 3, 1},
                        {"h/card/slot5_1/", "slot5_1", false, 501, 5, 1},
                        {"h/card/slot7/", "slot7", false, 7, 0, 7}});
}

TEST(BuildSlotMap, KeepsSlotsUniqueAcrossControllersInResourceOrder) {
  // The same slot3_1 on a second controller is moved to slot 4, so its number stays unique.
  ExpectSlotMap({"h1", "h2"}, {{"h1/card/slot3_1/", "slot3_1", false, 301, 3, 1},
                               {"h2/card/slot3_1/", "slot3_1", false, 401, 4, 1}});
  // Expected numbers when the first controller already uses slot 5: h2's slot2_1 as 601 and
  // slot2_2 as 302.
  ExpectSlotMap({"h1", "h2"}, {{"h1/card/slot5_1/", "slot5_1", false, 501, 5, 1},
                               {"h2/card/slot2_1/", "slot2_1", false, 601, 6, 1},
                               {"h2/card/slot2_2/", "slot2_2", false, 302, 3, 2}});
}

TEST(BuildSlotMap, MatchesAClientToTheResourceOfItsWholeHost) {
  // 10.0.0.1 is the second resource even though the first one begins with its text.
  ExpectSlotMap({"10.0.0.12", "10.0.0.1"},
                {{"10.0.0.1/card/slot3_1/", "slot3_1", false, 401, 4, 1}});
  // A port stays part of the resource text that the client is matched against.
  ExpectSlotMap({"10.0.0.1:8080"}, {{"10.0.0.1:8080/card/slot3_1/", "slot3_1", false, 301, 3, 1}});
}

TEST(BuildSlotMap, CardsWithoutASlotNumberGetTheResourceCountAndARunningSubSlot) {
  // platform, slot0_0 and a client without a card id have no usable slot; with two resources they
  // take slot 2 and sub-slots 1, 2 and 3 in client order, while slot3_1 keeps 301.
  ExpectSlotMap({"h1", "h2"}, {{"h1/card/platform/", "platform", false, 201, 2, 1},
                               {"h1/card/slot3_1/", "slot3_1", false, 301, 3, 1},
                               {"h2/card/slot0_0/", "slot0_0", false, 202, 2, 2},
                               {"h2/x/", "", false, 203, 2, 3}});
}

TEST(BuildSlotMap, InstrumentAndGrvCardsTakeTheResourceIndexAsSlot) {
  // inst3 on the first resource becomes sub-slot 4 of slot 0; inst0 and GRV channel 3 on the
  // second take slot 1, giving 101 and 103; a bare 7 reads as slot 0, sub-slot 7.
  ExpectSlotMap({"h1", "h2"}, {{"h1/card/inst3/", "inst3", false, 4, 0, 4},
                               {"h2/card/inst0/", "inst0", false, 101, 1, 1},
                               {"h2/3/", "3", true, 103, 1, 3},
                               {"h2/card/7/", "7", false, 7, 0, 7}});
}

TEST(BuildSlotMap, AUnderscoreNameWithoutSlotReadsItsSlotFromTheStart) {
  // 2_3 reads as slot 2, sub-slot 3; x_slot4 yields no slot from its start and falls back to the
  // resource count 1 and sub-slot 1.
  ExpectSlotMap({"h"}, {{"h/card/2_3/", "2_3", false, 203, 2, 3},
                        {"h/card/x_slot4/", "x_slot4", false, 101, 1, 1}});
}

TEST(BuildSlotMap, OverlongNumbersFromTheControllerSaturate) {
  // The 20-digit slot clamps to 2147483647, and so does the number.
  ExpectSlotMap({"h"}, {{"h/card/slot99999999999999999999_1/", "slot99999999999999999999_1",
                         false, 2147483647, 2147483647, 1}});
}

TEST(BuildSlotMap, AnExistingSlotNumberKeepsItsFirstClient) {
  FakeSession session;
  RecordingClientManager manager(&session);
  manager.resources = {"h"};
  manager.clients = {"h/card/slot3_1/", "h/card/slot3_01/"};
  // slot3_1 and slot3_01 both come out as 301; only the first keeps the number, but both still get
  // a slot record.
  manager.cardIds = {{"h/card/slot3_1/", "slot3_1"}, {"h/card/slot3_01/", "slot3_01"}};
  manager.BuildSlotMap();
  EXPECT_EQ(manager.clientsBySlotNumber, (std::map<int, std::string>{{301, "h/card/slot3_1/"}}));
  EXPECT_EQ(manager.slotInfo.size(), 2u);
}

TEST(AddResourceAndAddHost, AppendOnlyValuesNotYetListed) {
  FakeSession session;
  RecordingClientManager manager(&session);
  for (const char* host : {"10.0.0.5", "10.0.0.6", "10.0.0.5"}) manager.AddResource(host);
  EXPECT_EQ(manager.resources, (Texts{"10.0.0.5", "10.0.0.6"}));

  // AddHost cuts each value at its last colon before deduplicating: h:8080 becomes h, so the later
  // h is dropped, and a:b:c becomes a:b once.
  for (const char* host : {"h:8080", "h", "a:b:c", "a:b:c", "g"}) manager.AddHost(host);
  EXPECT_EQ(manager.hosts, (Texts{"h", "a:b", "g"}));
}

}  // namespace
