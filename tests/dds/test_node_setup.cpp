// The node setup handshake against three controller nodes (the stand-in's DDS faces N1, N2, N3):
// the command each node gets, the nodes kept, the answers that stop it, the replies that do not
// count, and the entities it leaves behind. And a node built from plain IDL that names no source.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "dds/message_endpoints.h"
#include "root/imp_platform.h"
#include "tests/support/dds_peer.h"
#include "tests/support/plain_peer.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::deque<std::string> kNodes = {"N1", "N2", "N3"};

class NodeSetupTest : public ::testing::Test {
 protected:
  NodeSetupTest() : domain(quarn_test::ClaimDomainId()) {
    for (size_t i = 0; i < 3; ++i) {
      sims[i].LoadDefaultTree();
      faces[i] = std::make_unique<ControllerDdsFace>(sims[i], domain, kNodes[i]);
      faces[i]->Start();
    }
    manager = &quarn_test::UseFastDdsTransport(*platform, domain);
    manager->waits.nodeReply = 300ms;
  }

  ControllerDdsFace& Face(int n) { return *faces[n - 1]; }

  // The message text of the DDSException the handshake raised, or "" when it raised none.
  std::string SetupFailure(const std::deque<std::string>& nodes = kNodes) {
    try {
      manager->SetupNodes(nodes);
    } catch (const DDSException& e) {
      return e.what();
    }
    return std::string();
  }

  // The entities the participant holds: the handshake's own must all be gone afterwards.
  int Entities() const {
    return dds_get_children(manager->Participant().Participant(), nullptr, 0);
  }

  dds_domainid_t domain;
  ControllerSim sims[3];
  std::unique_ptr<ControllerDdsFace> faces[3];
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
  DDSClientManager* manager;
};

TEST_F(NodeSetupTest, EachNodeGetsTheResetCommandAndTheNodesThatConfirmAreKept) {
  const int before = Entities();
  Face(2).SetResetAnswer({.silent = true});
  EXPECT_EQ(SetupFailure(), "");
  EXPECT_THAT(manager->setupNodes, ElementsAre("N1", "N3")) << "a silent node is left out";
  EXPECT_TRUE(manager->nodesSetUp);
  for (int n = 1; n <= 3; ++n) {
    const std::vector<DdsFaceCommand> commands = Face(n).Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].target, kNodes[static_cast<size_t>(n - 1)]);
    EXPECT_EQ(commands[0].source, "127.0.0.1") << "the driver's own id: its network interface";
    EXPECT_EQ(commands[0].body, "COMMAND_PELK_RESET");
  }
  EXPECT_EQ(Entities(), before);
}

TEST_F(NodeSetupTest, ARefusingOrMisansweringNodeStopsTheHandshakeAndTheNextOneStartsAfresh) {
  struct Case {
    const char* name;
    DdsResetAnswer answer;
    std::string failure;
  };
  const Case cases[] = {
      {"refusal", {.body = "REPLY_FAILURE"}, "DDS Setup on N2 failed"},
      {"another text", {.body = "reply_success"}, "Recieved unexpected response from N2: reply_success"},
  };
  const int before = Entities();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int n = 1; n <= 3; ++n) Face(n).ClearRequests();
    Face(2).SetResetAnswer(c.answer);
    EXPECT_EQ(SetupFailure(), c.failure);
    EXPECT_FALSE(manager->nodesSetUp);
    EXPECT_THAT(Face(3).Commands(), IsEmpty()) << "nodes after it are not asked";
    EXPECT_EQ(Entities(), before);
  }

  // Made afresh, the handshake goes through; a node kept before is not asked again.
  for (int n = 1; n <= 3; ++n) Face(n).ClearRequests();
  Face(2).SetResetAnswer({});
  EXPECT_EQ(SetupFailure(), "");
  EXPECT_THAT(manager->setupNodes, ElementsAre("N1", "N2", "N3"));
  EXPECT_THAT(Face(1).Commands(), IsEmpty());
}

TEST_F(NodeSetupTest, AReplyCountsForTheAwaitedNodeUnlessItsSourceIsPlainlyAnotherNode) {
  struct Case {
    const char* name;
    std::string source;  // N2's reply's source
    std::deque<std::string> setUpBefore;
    std::vector<std::string> setUpAfter;
  };
  const Case cases[] = {
      {"its own id", "N2", {}, {"N1", "N2", "N3"}},
      {"an id spelt otherwise", "node-2", {}, {"N1", "N2", "N3"}},
      {"another node of the list", "N3", {}, {"N1", "N3"}},
      {"a node set up before", "N0", {"N0"}, {"N0", "N1", "N3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager->setupNodes = c.setUpBefore;
    manager->nodesSetUp = false;
    Face(2).SetResetAnswer({.source = c.source});
    EXPECT_EQ(SetupFailure(), "");
    EXPECT_EQ(std::vector<std::string>(manager->setupNodes.begin(), manager->setupNodes.end()),
              c.setUpAfter);
  }
}

TEST_F(NodeSetupTest, ANodeIsKeptOnceHoweverOftenItConfirmsOrIsNamed) {
  Face(2).SetResetAnswer({.copies = 3});
  EXPECT_EQ(SetupFailure({"N2"}), "");
  EXPECT_THAT(manager->setupNodes, ElementsAre("N2"));

  // Asking a kept node again adds it no second time.
  manager->nodesSetUp = false;
  EXPECT_EQ(SetupFailure({"N2", "N2"}), "");
  EXPECT_THAT(manager->setupNodes, ElementsAre("N2"));
}

// The plain node leaves its reply's source empty: the reply still counts as its own.
TEST(NodeSetup, ANodeWhoseReplyNamesNoSourceIsSetUp) {
  const dds_domainid_t domain = quarn_test::ClaimDomainId();
  quarn_test::PlainPeer peer(domain, "PLAINNODE", {"--source", ""});
  auto platform = std::make_unique<ImpPlatform>();
  DDSClientManager& manager = quarn_test::UseFastDdsTransport(*platform, domain);
  manager.SetupNodes({"PLAINNODE"});
  EXPECT_THAT(manager.setupNodes, ElementsAre("PLAINNODE"));
}

// Its filtered topic calls back into the endpoints by address.
TEST(NodeSetup, TheHandshakesEndpointsCannotBeCopiedOrMoved) {
  EXPECT_FALSE(std::is_copy_constructible_v<MessageEndpoints>);
  EXPECT_FALSE(std::is_move_constructible_v<MessageEndpoints>);
  EXPECT_FALSE(std::is_move_assignable_v<MessageEndpoints>);
}

TEST_F(NodeSetupTest, AnEmptyNodeListSendsNothingAndStillSetsUp) {
  EXPECT_EQ(SetupFailure({}), "");
  EXPECT_TRUE(manager->nodesSetUp);
  EXPECT_THAT(manager->setupNodes, IsEmpty());
  for (int n = 1; n <= 3; ++n) EXPECT_THAT(Face(n).Commands(), IsEmpty());
}

TEST_F(NodeSetupTest, ANodeNameBeyondItsWireBoundIsRefusedNamingTheBound) {
  const int before = Entities();
  EXPECT_EQ(SetupFailure({"N1", "a-node-of-17-char"}),
            "Message.targetLogicalNodeID: 17 characters exceed its bound of 16");
  EXPECT_THAT(manager->setupNodes, ElementsAre("N1"));
  EXPECT_EQ(Entities(), before);
}

}  // namespace
