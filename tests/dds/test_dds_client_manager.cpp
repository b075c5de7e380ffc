// The DDS client manager against one controller node (the stand-in's DDS face "N1"): address
// groups, the requests each Get and Put operation sends, and what DDS failures and remote errors
// become for the capability objects.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"
#include "transport/pakt_client.h"
#include "util/quarn_util.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kPlatform = "card/slot0_1/platform_1_3/";
// The platform path on node N1, e.g. "N1/card/slot0_1/platform_1_3/" (29 characters).
const std::string kNode = "N1/" + kPlatform;

// What a call raised: the driver's code and text, or for a transfer refusal its text alone.
struct Raised {
  bool transfer = false;
  HRESULT code = 0;
  std::string text;
};

// Reports which of the two exception kinds the call threw: InternalException gives its code and
// message, and pakt::BadTransfer gives transfer = true and its text. Any other exception passes
// through. A call that returns records a failure and yields an empty Raised.
Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const InternalException& e) {
    return {false, e.code, e.message};
  } catch (const pakt::BadTransfer& e) {
    return {true, 0, e.what()};
  }
  ADD_FAILURE() << "the call did not fail";
  return {};
}

class DdsClientManagerTest : public ::testing::Test {
 protected:
  // N1's face is started before the manager joins with a 1s timeout. WaitForPeers holds the tests
  // back until one peer is seen.
  DdsClientManagerTest() : domain(quarn_test::ClaimDomainId()) {
    sim.LoadDefaultTree();
    face = std::make_unique<ControllerDdsFace>(sim, domain, "N1");
    face->Start();
    manager = &quarn_test::UseFastDdsTransport(*platform, domain, 1s);
    quarn_test::WaitForPeers(*manager, 1);
  }

  // The one request the node received since the last call.
  DdsFaceRequest OnlyRequest() {
    // Clearing after reading makes each call see only the requests sent since the previous call.
    // On none, it fails the expectation and returns a default request.
    const std::vector<DdsFaceRequest> received = face->Requests();
    face->ClearRequests();
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? DdsFaceRequest() : received.front();
  }

  std::optional<pakt::Object> Stored(const std::string& member) const {
    // Reads the value stored in the sim directly, without DDS, to show that a write landed.
    return sim.GetValue(kPlatform + member);
  }

  dds_domainid_t domain;
  ControllerSim sim;
  std::unique_ptr<ControllerDdsFace> face;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
  // Points at the manager UseFastDdsTransport set up for platform; the fixture never deletes it.
  DDSClientManager* manager;
};

TEST_F(DdsClientManagerTest, AddressGroupsKeepTheirHostsOnceEachAndHandlesCountFromZero) {
  // Handles count 0, 1 in order of adding. A group's hosts are the text before the first slash,
  // each kept once in first-seen order. "no-slash" adds no host, so the second group has only N1.
  EXPECT_EQ(manager->AddAddressGroup({"N1/alarms/ALARM0/", "N2/alarms/ALARM0/"}), 0);
  EXPECT_EQ(manager->AddAddressGroup({"N1/a/", "N1/b/", "no-slash"}), 1);
  EXPECT_THAT(manager->addressGroups[0].hosts, ElementsAre("N1", "N2"));
  EXPECT_THAT(manager->addressGroups[1].hosts, ElementsAre("N1"));
  EXPECT_THAT(manager->GetAddressGroup(1), ElementsAre("N1/a/", "N1/b/", "no-slash"));

  // Handles 2 and -1 name no group. GetAddressGroup refuses with "invalid address group (n)", Get
  // and Put become transfer refusals, and no request is sent.
  for (int handle : {2, -1}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(RaisedBy([&] { manager->GetAddressGroup(handle); }).text,
              "invalid address group (" + std::to_string(handle) + ")");
    std::deque<pakt::Object> results;
    EXPECT_TRUE(RaisedBy([&] { manager->GetMember(handle, "enabled", results); }).transfer);
    EXPECT_TRUE(RaisedBy([&] { manager->PutMember(handle, "enabled", true); }).transfer);
  }
  EXPECT_THAT(face->Requests(), IsEmpty());

  manager->Clear();
  // After Clear, handle 1 is a transfer refusal and handle numbering starts again at 0.
  EXPECT_TRUE(RaisedBy([&] { manager->GetAddressGroup(1); }).transfer) << "Clear drops every group";
  EXPECT_EQ(manager->AddAddressGroup({"N1/x/"}), 0);
}

TEST_F(DdsClientManagerTest, AMemberReadAsksEveryAddressInOneRequestAndReplacesTheResults) {
  // Both addresses are on N1, so one sample goes to N1 with both paths. The results deque held
  // "left over" but ends with just the two values: GetMember replaces.
  const int node = manager->AddAddressGroup({kNode, kNode});
  std::deque<pakt::Object> results = {pakt::Object("left over")};
  manager->GetMember(node, "lxidomain", results);
  EXPECT_THAT(results, ElementsAre(pakt::Object(int64_t{0}), pakt::Object(int64_t{0})));
  const DdsFaceRequest read = OnlyRequest();
  EXPECT_EQ(read.hosts, "N1");
  EXPECT_THAT(read.paths, ElementsAre(kNode + "lxidomain", kNode + "lxidomain"));
  EXPECT_THAT(read.kinds, ElementsAre(ConfigurationTypeGet));

  // Reads by full path go to the set-up nodes and add to the results.
  manager->setupNodes = {"N1"};
  // GetUrls appends instead, so 2 + 1 = 3 results.
  manager->GetUrls({kNode + "lxidomain"}, results);
  EXPECT_EQ(results.size(), 3u);
  EXPECT_THAT(OnlyRequest().paths, ElementsAre(kNode + "lxidomain"));
}

TEST_F(DdsClientManagerTest, MemberWritesPairEachAddresssMembersWithTheValuesInOrder) {
  const int sources =
      manager->AddAddressGroup({kNode + "arm/sources/LAN0/", kNode + "arm/sources/LAN1/"});
  // Each address takes every member in order, with each member's value: LAN0 enabled, LAN0
  // detection, LAN1 enabled, LAN1 detection. The kinds follow the value types, bool to Bool and
  // int64 to Int.
  manager->PutMembers(sources, {"enabled", "detection"}, {pakt::Object(true), pakt::Object(int64_t{3})});
  const DdsFaceRequest members = OnlyRequest();
  EXPECT_THAT(members.paths,
              ElementsAre(kNode + "arm/sources/LAN0/enabled", kNode + "arm/sources/LAN0/detection",
                          kNode + "arm/sources/LAN1/enabled", kNode + "arm/sources/LAN1/detection"));
  EXPECT_THAT(members.kinds, ElementsAre(ConfigurationTypeBool, ConfigurationTypeInt,
                                         ConfigurationTypeBool, ConfigurationTypeInt));
  EXPECT_EQ(Stored("arm/sources/LAN1/detection")->AsInt64(), 3);
  EXPECT_TRUE(Stored("arm/sources/LAN1/enabled")->AsBool());

  // One value for every address.
  manager->PutMember(sources, "filter", pakt::Object("x"));
  // A string value gives a String kind, written to both addresses.
  EXPECT_THAT(OnlyRequest().kinds, ElementsAre(ConfigurationTypeString));
  EXPECT_EQ(Stored("arm/sources/LAN0/filter")->StringRef(), "x");
  EXPECT_EQ(Stored("arm/sources/LAN1/filter")->StringRef(), "x");

  // A filter takes the addresses that contain it, and asks every host of the group.
  manager->PutFilteredMember(sources, "LAN1", "filter", pakt::Object("y"));
  EXPECT_THAT(OnlyRequest().paths, ElementsAre(kNode + "arm/sources/LAN1/filter"));
  EXPECT_EQ(Stored("arm/sources/LAN0/filter")->StringRef(), "x");
  EXPECT_EQ(Stored("arm/sources/LAN1/filter")->StringRef(), "y");

  pakt::Object value;
  // No address contains "LAN7", yet a sample with no paths still goes to N1. The empty reply is
  // refused as "Expected 1 result but got 0" inside the internal error text.
  const Raised nowhere = RaisedBy([&] { manager->GetFilteredMember(sources, "LAN7", "filter", value); });
  EXPECT_EQ(nowhere.text, "An internal error has occurred: Expected 1 result but got 0.");
  const DdsFaceRequest pathless = OnlyRequest();
  EXPECT_EQ(pathless.hosts, "N1");
  EXPECT_THAT(pathless.paths, IsEmpty());
}

TEST_F(DdsClientManagerTest, RequestsByFullPathBeforeAnyNodeIsSetUpAreEmptyTransfers) {
  pakt::Object value;
  std::deque<pakt::Object> results;
  // setupNodes is still empty, so full-path requests address no node and meet the same
  // EmptyTransfer rule as an empty host list. None of them sends anything.
  EXPECT_THROW(manager->GetUrl(kNode + "lxidomain", value), pakt::EmptyTransfer);
  EXPECT_THROW(manager->GetUrls({kNode + "lxidomain"}, results), pakt::EmptyTransfer);
  EXPECT_THROW(manager->PutUrl(kNode + "lxidomain", int64_t{1}), pakt::EmptyTransfer);
  EXPECT_THAT(face->Requests(), IsEmpty());
}

TEST_F(DdsClientManagerTest, RemoteErrorsBecomeTheDriversErrors) {
  struct Case {
    const char* name;
    int32_t code;
    std::string text;
    Raised raised;
  };
  // 404 and 405 become transfer refusals reading "text (code)". Other codes raise
  // InternalException. Codes 0 and 500 take the 0x80044000 code with the whole text in its
  // message. Otherwise the text inside "args(" up to ")" (or to the end if there is none) is split
  // at commas and fills the message's slots in order, with slots left over empty. For example,
  // "args(a,,b)" gives a, "" and b. Without "args(", the whole text is split.
  const Case cases[] = {
      {"not found", 404, "no such member", {true, 0, "no such member (404)"}},
      {"not allowed", 405, "command, write only", {true, 0, "command, write only (405)"}},
      {"code 0", 0, "lost its way", {false, MakeHresult(0x80044000), "An internal error has occurred: lost its way."}},
      {"a code that is no failure", 500, "takes a decimal text",
       {false, MakeHresult(0x80044000), "An internal error has occurred: takes a decimal text."}},
      {"a driver code with arguments", static_cast<int32_t>(0x80044000), "Fan: args(fan speed) refused",
       {false, MakeHresult(0x80044000), "An internal error has occurred: fan speed."}},
      {"empty arguments kept", static_cast<int32_t>(0x80044017), "args(a,,b)",
       {false, MakeHresult(0x80044017), "The value of a () conflicts with the value of b ()."}},
      {"no args: the whole text", static_cast<int32_t>(0x80044017), "x,y",
       {false, MakeHresult(0x80044017), "The value of x (y) conflicts with the value of  ()."}},
      {"no closing bracket", static_cast<int32_t>(0x80044000), "args(open",
       {false, MakeHresult(0x80044000), "An internal error has occurred: open."}},
  };
  const int node = manager->AddAddressGroup({kNode});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    face->SetFault({.count = 1, .errorCode = c.code, .errorText = c.text});
    const Raised raised = RaisedBy([&] { manager->PutMember(node, "lxidomain", int64_t{1}); });
    EXPECT_EQ(raised.transfer, c.raised.transfer);
    EXPECT_EQ(raised.code, c.raised.code);
    EXPECT_EQ(raised.text, c.raised.text);
  }

  // A read meets the same error value while converting the reply; code 0 cannot be extracted.
  std::deque<pakt::Object> results;
  face->SetFault({.count = 1, .errorCode = 404, .errorText = "no such member"});
  EXPECT_EQ(RaisedBy([&] { manager->GetMember(node, "lxidomain", results); }).text, "no such member (404)");
  face->SetFault({.count = 1, .errorCode = 0, .errorText = "lost its way"});
  // The same code 0 that a write turns into a message cannot be read back from a reply.
  EXPECT_EQ(RaisedBy([&] { manager->GetMember(node, "lxidomain", results); }).text,
            "An internal error has occurred: Fatal Error in extract.");
}

TEST_F(DdsClientManagerTest, DdsFailuresBecomeTimeoutsOrInternalErrors) {
  const int node = manager->AddAddressGroup({kNode});
  // A short timeout keeps the silent case fast. A silence becomes the 0x80044003 code and "Timeout
  // exceeded."; a reply that cannot be decoded becomes the 0x80044000 code. Only the start of each
  // text is compared.
  manager->requestTimeout = 200ms;
  struct Case {
    const char* name;
    DdsFault fault;
    HRESULT code;
    std::string textStart;
  };
  const Case cases[] = {
      {"silence", {.silent = true}, MakeHresult(0x80044003), "Timeout exceeded."},
      {"malformed JSON", {.malformed = DdsFault::Malformed::Json}, MakeHresult(0x80044000),
       "An internal error has occurred: Malformed JSON value"},
      {"a value of an unknown kind", {.malformed = DdsFault::Malformed::Kind}, MakeHresult(0x80044000),
       "An internal error has occurred: Expected String but got Unknown."},
      {"a broken zstd frame", {.malformed = DdsFault::Malformed::Zstd}, MakeHresult(0x80044000),
       "An internal error has occurred: "},
  };
  std::deque<pakt::Object> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsFault fault = c.fault;
    fault.count = 1;
    face->SetFault(fault);
    const Raised raised = RaisedBy([&] { manager->GetMember(node, "events/list_of_sources", results); });
    EXPECT_EQ(raised.code, c.code);
    EXPECT_THAT(raised.text, StartsWith(c.textStart));
  }
  face->SetFault({.count = 1, .silent = true});
  const Raised write = RaisedBy([&] { manager->PutMember(node, "lxidomain", int64_t{2}); });
  EXPECT_EQ(write.code, MakeHresult(0x80044003));
  EXPECT_EQ(write.text, "Timeout exceeded.");

  const Raised tooLong = RaisedBy([&] { manager->GetMember(node, std::string(150, 'm'), results); });
  EXPECT_EQ(tooLong.code, MakeHresult(0x80044000));
  // The path is kNode plus 150 characters, e.g. 29 + 150 = 179, over the bound of 128. The bound
  // message comes back inside the internal error text.
  EXPECT_EQ(tooLong.text, "An internal error has occurred: PelkConfiguration.path: " +
                              std::to_string(kNode.size() + 150) +
                              " characters exceed its bound of 128.");
}

TEST_F(DdsClientManagerTest, CompressedValuesReadAsTheyWouldUncompressed) {
  const int node = manager->AddAddressGroup({kNode});
  std::deque<pakt::Object> plain, compressed;
  // Each member is read plain and then with a one-shot compressed reply, and the two must compare
  // equal. The empty member reads the platform address itself.
  for (const char* member : {"events/list_of_sources", "", "time/system_time"}) {
    SCOPED_TRACE(member);
    manager->GetMember(node, member, plain);
    face->SetFault({.count = 1, .zstd = true});
    manager->GetMember(node, member, compressed);
    EXPECT_EQ(compressed, plain);
  }
  // GetMember replaces its results, so plain holds only the last member's value here.
  EXPECT_EQ(plain.front().GetType(), pakt::Type::Object);
}

TEST_F(DdsClientManagerTest, AConstructionThatCannotStartDdsFailsAndGivesTheCountBack) {
  const int32_t before = libQuarnUtil::refcount.load();
  struct Case {
    const char* networkInterface;
    int32_t domainId;
    std::string text;
  };
  // Each of three settings stops construction with an InternalException of the 0x80044000 code.
  // The count must come back to its starting value after each failure.
  const Case cases[] = {
      {"no address", static_cast<int32_t>(domain),
       "An internal error has occurred: The DDS network interface \"no address\" is not an IP "
       "address."},
      {"127.0.0.1", 300, "An internal error has occurred: DDS failed to initialize."},
      // The node and the fixture's manager joined the domain on 127.0.0.1 (lo); no interface
      // carries the other address.
      {"198.51.100.7", static_cast<int32_t>(domain),
       "An internal error has occurred: DDS domain " + std::to_string(domain) +
           " is joined on the network interface 127.0.0.1 already and cannot be joined on the "
           "network interface 198.51.100.7."},
  };
  for (const Case& c : cases) {
    ImpPlatform session;
    session.options.ddsNetworkInterface = c.networkInterface;
    session.options.ddsDomainId = c.domainId;
    try {
      DDSClientManager refused(&session);
      ADD_FAILURE() << "the manager was made";
    } catch (const InternalException& e) {
      EXPECT_EQ(e.code, MakeHresult(0x80044000));
      EXPECT_EQ(e.message, c.text);
    }
    EXPECT_EQ(libQuarnUtil::refcount.load(), before);
  }
}

// Names compare by the text before the number, then by the number after the underscore, as a
// number: "slot2_9" sorts before "slot2_10". A non-number such as "x" sorts first, and equal names
// are not less.
TEST(CardNameLess, OrdersByPrefixThenByTheNumberAfterTheUnderscore) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } kCases[] = {
      {"slot2_9", "slot2_10", true},   {"slot2_10", "slot2_9", false},
      {"platform_1_3", "slot0_1", true}, {"slot0_1", "platform_1_3", false},
      {"inst0", "slot0_1", true},      {"slot", "inst", false},
      {"slot0_x", "slot0_1", true},    {"slot0_1", "slot0_1", false},
      {"slot0_1", "slot1_0", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CardNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

}  // namespace
