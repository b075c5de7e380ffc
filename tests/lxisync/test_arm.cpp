// The LxiSync arm, its arm-source collection and the arm sources, end to end against the
// controller stand-in: the list loaded at every Initialize, Count/Name/Item, the arm's commands
// and lines, each arm-source member, Configure's one object, and the not-supported mappings.

#include "lxisync/imp_platform_arm.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/item_collection.h"
#include "tests/lxisync/platform_fixture.h"
#include "transport/pakt_client.h"

namespace {

using lxisync_test::Failure;
using lxisync_test::KeyOffset;
using lxisync_test::List;
using lxisync_test::Node;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// These are the frame's codes that this file checks. kInvalidValue and kUnknownName have no
// counterpart in lxisync_test::codes.
constexpr HRESULT kNotConnected = MakeHresult(0x8004701D);
constexpr HRESULT kMethodNotSupported = MakeHresult(0x80047011);
constexpr HRESULT kPropertyNotSupported = MakeHresult(0x80047012);
constexpr HRESULT kInvalidValue = MakeHresult(0x80047010);
constexpr HRESULT kUnknownName = MakeHresult(0x80047065);
constexpr HRESULT kInternal = MakeHresult(0x80044000);
constexpr HRESULT kNotConsistent = MakeHresult(0x80044050);

class ArmTest : public lxisync_test::PlatformFixture {
 protected:
  // The platform holds the arm from construction, so this accessor works outside a session too.
  ImpPlatformArm& Arm() { return *static_cast<ImpPlatformArm*>(platform->arm); }
  ImpPlatformArmSources& Sources() {
    return *static_cast<ImpPlatformArmSources*>(platform->arm->Sources);
  }

  // The names through the collection's own records, 1 to Count.
  std::vector<std::string> ItemNames() {
    // The count starts at -1, so a failed Get leaves the loop empty while the EXPECT reports the
    // failure.
    int32_t count = -1;
    EXPECT_EQ(Sources().Count.Get(&count), 0);
    std::vector<std::string> names;
    // Names are indexed from 1 to Count, not from 0.
    for (int32_t i = 1; i <= count; ++i) names.push_back(Sources().Name(i));
    return names;
  }

  // Lists the given values under "arm/sources/" of the stand-in (and of the other one).
  void ListSources(ControllerSim& server, pakt::Object listing) {
    // The hook answers every later read of the listing node with this value. It captures the
    // listing by value, so the listing outlives this call.
    server.OnRead(Node("arm/sources/"), [listing] { return listing; });
  }

  // Reloads the collection from a node served by both stand-ins.
  void RefreshFromTwoControllers(pakt::Object first, pakt::Object second) {
    const int node = NodeOnTwoControllers("arm/sources/");
    ListSources(sim, std::move(first));
    ListSources(other, std::move(second));
    // The collection is pointed at the two-address node before Refresh, so the reload asks both
    // controllers.
    Sources().node = node;
    Sources().Refresh();
  }
};

// ---------------------------------------------------------------------------------------------
// The list

TEST_F(ArmTest, ListedSourcesBecomeItemsInListingOrderAndMemberKeysDoNot) {
  // A trailing slash is cut from a node name. "enabled" and "disable_all" are member keys and do
  // not become items. "/" and "" give no name at all. "7" stays a name, and "Lan0" is kept beside
  // "LAN0" because listing compares case-sensitively.
  ListSources(sim, List({"LAN0", "LAN1/", "enabled", "disable_all", "/", "", "7", "Lan0"}));
  Initialize();

  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1", "7", "Lan0"));
  EXPECT_EQ(Sources().Name(2), "LAN1");
  // items is indexed from 0, so items[1] is "LAN1". Its node's one address is the listing path
  // plus "LAN1/".
  EXPECT_THAT(Addresses(Sources().items[1]->node),
              ElementsAre(Address(Node("arm/sources/LAN1/"))));
  // Loading the items reads nothing but the listing.
  EXPECT_THAT(RequestsTo(sim, "GET", Node("arm/sources/")).size(), 1u);
  for (const SimRequest& r : sim.Requests()) {
    EXPECT_FALSE(r.path.starts_with(Node("arm/sources/L"))) << r.path;
  }
}

TEST_F(ArmTest, ListIsLoadedAgainAtEveryInitialize) {
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN1"));
  ASSERT_EQ(platform->Close(), 0);
  // Close empties the collection, so the next Initialize starts from nothing.
  EXPECT_THAT(Sources().items, IsEmpty());

  // Changing the tree between sessions shows that the second Initialize lists the tree afresh
  // instead of keeping the first list.
  ASSERT_TRUE(sim.Remove(Node("arm/sources/LAN0/")));
  sim.AddNode(Node("arm/sources/LAN2/"));
  Initialize();
  EXPECT_THAT(ItemNames(), ElementsAre("LAN1", "LAN2"));
  // Two GETs of the listing arrive, one per Initialize.
  EXPECT_EQ(RequestsTo(sim, "GET", Node("arm/sources/")).size(), 2u);
}

struct ListingCase {
  const char* behaviour;
  pakt::Object first;
  pakt::Object second;
  std::vector<std::string> items;
};

TEST_F(ArmTest, NamesAreKeptOnlyWhenEveryControllerListsThem) {
  // A name survives only when both listings hold it, in the same form and letter case, and kept
  // names follow the first controller's order. An integer listed by one controller only is
  // dropped, while an integer that both list fails the load, as the next test shows.
  const ListingCase cases[] = {
      {"the first controller's order", List({"X1", "X2", "X3"}), List({"X3", "X1"}), {"X1", "X3"}},
      {"letter case counts", List({"LAN0"}), List({"lan0"}), {}},
      {"a node on one, a member on the other", List({"X/"}), List({"X"}), {}},
      {"node and member of one name on both", List({"X/", "X"}), List({"X/", "X"}), {"X"}},
      {"an integer on one controller only", List({int64_t{1}, "A"}), List({"A"}), {"A"}},
      {"nothing listed", List({}), List({"A"}), {}},
  };
  Initialize();
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    RefreshFromTwoControllers(c.first, c.second);
    EXPECT_THAT(ItemNames(), ElementsAreArray(c.items));
  }
}

TEST_F(ArmTest, ListingThatHoldsNoNamesFailsTheLoadWithNoItemLeft) {
  Initialize();
  RefreshFromTwoControllers(List({"X"}), List({"X"}));
  // One item is present before the failing reload, so the emptiness checked afterwards is
  // something the failure did.
  ASSERT_EQ(Sources().items.size(), 1u);

  // An integer that every controller lists cannot be a name.
  EXPECT_THROW(RefreshFromTwoControllers(List({"A", int64_t{2}}), List({int64_t{2}, "A"})),
               pakt::BadConversion);
  // The failed Refresh throws to the caller and leaves no items, not the previous one.
  EXPECT_THAT(Sources().items, IsEmpty());

  RefreshFromTwoControllers(List({"X"}), List({"X"}));
  // The second controller answers a single string instead of an array, and the access fails with a
  // different exception.
  EXPECT_THROW(RefreshFromTwoControllers(List({"X"}), pakt::Object("X")), pakt::BadAccess);
  EXPECT_THAT(Sources().items, IsEmpty());
}

TEST_F(ArmTest, ListingThatCannotBeReadLeavesTheListEmptyAndInitializeSucceeds) {
  // Over DDS only 404 and 405 are transfer failures; another code fails Initialize.
  for (int status : lxisync_test::kOverDds ? std::vector<int>{404} : std::vector<int>{404, 500}) {
    SCOPED_TRACE(status);
    sim.ClearFaults();
    // The fault is on the listing's GET only, so every other read still succeeds.
    sim.SetFault(Node("arm/sources/"), SimFault{.method = "GET", .status = status});
    // Initialize asserts success, so a failed listing must not fail the session.
    Initialize();
    int32_t count = -1;
    EXPECT_EQ(Sources().Count.Get(&count), 0);
    EXPECT_EQ(count, 0);
    // Closing before the next status makes each Initialize start a fresh session.
    ASSERT_EQ(platform->Close(), 0);
  }
}

TEST_F(ArmTest, NameThatCannotBeAPathSegmentIsSkippedAndLogged) {
  // Eleven entries are listed and only "LAN0" and "OK" become items, so nine warnings are
  // expected. "A..B" is refused too, although it holds no slash.
  ListSources(sim, List({"LAN0/", "../", "./", "A//", "A?b/", "A#/", "A%2F../",
                         std::string("A\x01/"), "A\\b/", "A..B", "OK"}));
  Initialize();

  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "OK"));
  // The warning quotes the name after its trailing slash is cut: "../" appears as "..".
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"..\" listed under arm/sources/: "
                                   "it cannot name a controller node"));
  // The control character appears escaped as \x01 in the log, not as the raw byte.
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"A\\x01\" listed under "
                                   "arm/sources/: it cannot name a controller node"));
  int warnings = 0;
  // Each line that starts with the prefix adds one to the count, through the bool.
  for (const std::string& line : LogLines()) warnings += line.starts_with("Warning:  ignored");
  EXPECT_EQ(warnings, 9);
}

TEST_F(ArmTest, NameThatASelectorCannotNameIsSkippedAndLogged) {
  // Seven entries give two items and four warnings. The plain "LAN0" repeats "LAN0/", so it is
  // dropped without a warning.
  ListSources(sim, List({"LAN0/", "LAN:1/", "LAN,2", "LAN[3]/", "LAN4]", "LAN-5/", "LAN0"}));
  Initialize();

  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", "LAN-5"));
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"LAN:1\" listed under "
                                   "arm/sources/: a selector cannot name it"));
  int warnings = 0;
  for (const std::string& line : LogLines()) warnings += line.starts_with("Warning:  ignored");
  EXPECT_EQ(warnings, 4);
}

TEST_F(ArmTest, NameLongerThan255CharactersIsSkippedAndLogged) {
  // "LAN" plus 252 letters is 255 characters, exactly the limit, so this name is kept.
  const std::string longest = "LAN" + std::string(252, 'L');
  // "LAN" plus 253 letters is 256 characters once the slash is cut, so this name is skipped.
  ListSources(sim, List({"LAN0/", "LAN" + std::string(253, 'L') + "/", longest, "LAN1"}));
  Initialize();

  EXPECT_THAT(ItemNames(), ElementsAre("LAN0", longest, "LAN1"));
  // The warning shows only the first 64 characters of the name ("LAN" plus 61 letters), followed
  // by "...".
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"LAN" + std::string(61, 'L') +
                                   "...\" listed under arm/sources/: it is longer than 255 "
                                   "characters"));
}

TEST_F(ArmTest, AListingOfMoreNamesThanACollectionTakesFailsInitializeNamingIt) {
  // The listing holds most + 1 entries, "S0" to "S<most>". The first pass replaces the last entry
  // with "S0/", a repeat of "S0", which leaves exactly the limit of distinct names.
  const auto most = static_cast<uint32_t>(kMaxListedItems);
  pakt::Object listing;
  listing.ResizeArray(most + 1);
  for (uint32_t i = 0; i <= most; ++i) listing.Element(i) = pakt::Object("S" + std::to_string(i));
  // A name listed again counts once.
  listing.Element(most) = pakt::Object("S0/");
  ListSources(sim, listing);
  Initialize();
  EXPECT_EQ(Sources().items.size(), kMaxListedItems);
  ASSERT_EQ(platform->Close(), 0);

  // Now the last entry is a new name, so there is one distinct name over the limit.
  listing.Element(most) = pakt::Object("S" + std::to_string(most));
  // The old hook is removed first, so only the new listing answers.
  sim.ClearHooks();
  ListSources(sim, listing);
  // Initialize is called directly, not through the fixture's helper, which asserts success.
  // Failure captures the code and the message.
  const auto failure = Failure([&] { platform->Initialize(host, false, false, ""); });
  EXPECT_EQ(failure.code, kInternal);
  EXPECT_EQ(failure.message,
            "An internal error has occurred: arm/sources/ lists more than 1024 items, the most one "
            "collection takes.");
  // The failed Initialize leaves the collection empty.
  EXPECT_THAT(Sources().items, IsEmpty());
}

TEST_F(ArmTest, ItemIgnoresLetterCaseAndTakesTheFirstMatch) {
  // Two names that differ only in letter case are both kept as items.
  ListSources(sim, List({"Lan0/", "LAN0/", "EXT"}));
  Initialize();

  for (const char* asked : {"lan0", "LAN0", "Lan0"}) {
    // Item compares names without regard to case and returns the first match, so every spelling
    // yields items[0] ("Lan0"), never items[1] ("LAN0").
    EXPECT_EQ(Sources().Item(asked), Sources().items[0].get()) << asked;
  }
  EXPECT_EQ(Sources().Item("ext"), Sources().items[2].get());

  // An unknown name fails with the unknown-name code, and the get_Item call is still logged with
  // its argument.
  const auto unknown = Failure([&] { Sources().Item("LAN9"); });
  EXPECT_EQ(unknown.code, kUnknownName);
  EXPECT_EQ(unknown.message, "Unknown name in selector.");
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArmSources::get_Item    name = LAN9"));
}

TEST_F(ArmTest, NameOutsideOneToCountIsAnInvalidValue) {
  Initialize();
  // The default tree lists two sources, so 3 is one past Count. Zero and negatives fall below the
  // range, and INT32_MIN checks that the message prints the extreme value.
  for (int32_t index : {0, -1, 3, INT32_MIN}) {
    const auto failure = Failure([&] { Sources().Name(index); });
    EXPECT_EQ(failure.code, kInvalidValue);
    EXPECT_EQ(failure.message, "Invalid value (" + std::to_string(index) +
                                   ") for method get_Name, parameter index.");
  }
  // A valid index still works after the refused ones.
  EXPECT_EQ(Sources().Name(1), "LAN0");
  EXPECT_THAT(LogLines(), Contains("Error:  Invalid value (-1) for method get_Name, parameter index."));
}

// ---------------------------------------------------------------------------------------------
// The arm and the collection's command

TEST_F(ArmTest, DisableAllWritesFalseAndSendSoftwareArmWritesAnUndefinedValue) {
  Initialize();
  EXPECT_EQ(Sources().DisableAll(), 0);
  EXPECT_EQ(Arm().SendSoftwareArm(), 0);

  const auto disable = PutsTo(Node("arm/sources/disable_all"));
  ASSERT_EQ(disable.size(), 1u);
  // The body must match this single byte exactly.
  EXPECT_EQ(disable[0].body, std::vector<uint8_t>{0x21});
  const auto arm = PutsTo(Node("arm/send_soft_arm"));
  ASSERT_EQ(arm.size(), 1u);
  // The soft arm's body is compared with the shared CommandBody from the test support.
  EXPECT_EQ(arm[0].body, lxisync_test::CommandBody());
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArmSources::DisableAll    "));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArm::SendSoftwareArm    "));
}

TEST_F(ArmTest, LinesPassAnyTextThroughBothWays) {
  Initialize();
  // The texts include an empty one and one with spaces and commas; the driver passes each through
  // unchecked.
  for (const std::string text : {"PXI_TRIG0,PXI_TRIG3", "", "not, checked, here"}) {
    EXPECT_EQ(Arm().Lines.Set(text), 0);
    EXPECT_EQ(sim.GetValue(Node("arm/lines")), pakt::Object(text));
    // The preset text lets the empty case show that the getter overwrote its output.
    std::string read = "unchanged";
    EXPECT_EQ(Arm().Lines.Get(&read), 0);
    EXPECT_EQ(read, text);
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArm::put_Lines    val = PXI_TRIG0,PXI_TRIG3"));
}

TEST_F(ArmTest, RefusedMembersAreNotSupportedFeatures) {
  struct Case {
    const char* path;
    int status;
    std::function<void()> call;
    HRESULT code;
    const char* message;
  };
  // This string is the output of the getter case below.
  std::string lines;
  const Case cases[] = {
      {"arm/send_soft_arm", 404, [&] { Arm().SendSoftwareArm(); }, kMethodNotSupported,
       "Does not support this class-compliant feature: method SendSoftwareArm."},
      {"arm/sources/disable_all", 405, [&] { Sources().DisableAll(); }, kMethodNotSupported,
       "Does not support this class-compliant feature: method DisableAll."},
      {"arm/lines", 404, [&] { Arm().get_Lines(&lines); }, kPropertyNotSupported,
       "Does not support this class-compliant feature: property Lines"},
      {"arm/lines", 405, [&] { Arm().put_Lines("x"); }, kPropertyNotSupported,
       "Does not support this class-compliant feature: property Lines"},
  };
  // Each case clears the previous fault, so only its own path refuses.
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim.ClearFaults();
    sim.SetFault(Node(c.path), SimFault{.status = c.status});
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST_F(ArmTest, EveryOperationNeedsAConnectionCountIncluded) {
  std::string text;
  int32_t number = 0;
  bool flag = false;
  // The list includes Count, so even reading the collection's size needs a connection.
  const std::function<void()> collectionCalls[] = {
      [&] { Sources().get_Count(&number); }, [&] { Sources().Name(1); },
      [&] { Sources().Item("LAN0"); },       [&] { Sources().DisableAll(); },
      [&] { Arm().SendSoftwareArm(); },      [&] { Arm().get_Lines(&text); },
      [&] { Arm().put_Lines("x"); },
  };
  for (const auto& call : collectionCalls) EXPECT_EQ(Failure(call).code, kNotConnected);

  Initialize();
  // An item kept past Close: its operations refuse as well.
  ImpPlatformArmSource kept("LAN0", Session(), Sources().node);
  ASSERT_EQ(platform->Close(), 0);
  sim.ClearRequests();
  for (const auto& call : collectionCalls) EXPECT_EQ(Failure(call).code, kNotConnected);
  const std::function<void()> itemCalls[] = {
      [&] { kept.Configure(true, 1); },  [&] { kept.get_Enabled(&flag); },
      [&] { kept.put_Detection(1); },    [&] { kept.get_EventId(&text); },
      [&] { kept.put_Filter("x"); },
  };
  // The kept item's methods and properties all refuse after Close.
  for (const auto& call : itemCalls) EXPECT_EQ(Failure(call).code, kNotConnected);
  EXPECT_EQ(sim.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Arm sources

TEST_F(ArmTest, ArmSourcePropertiesReadAndWriteTheirOwnMembers) {
  Initialize();
  // Item returns a pointer to an existing item; the reference stays valid while the collection
  // keeps it.
  LibPlatformArmSource& source = *Sources().Item("LAN1");
  const std::string node = Node("arm/sources/LAN1/");

  struct Case {
    const char* key;
    std::function<LONG()> write;
    pakt::Object written;
    pakt::Object stored;
    std::function<bool()> readsStored;
  };
  int32_t detection = 0;
  bool enabled = false;
  std::string text;
  // Detection goes out as a 64-bit integer. Empty texts are written and read back as empty, and
  // the filter's stored value is read back unchanged.
  const Case cases[] = {
      {"detection", [&] { return source.Detection.Set(9); }, int64_t{9}, int64_t{-3},
       [&] { return source.Detection.Get(&detection) == 0 && detection == -3; }},
      {"enabled", [&] { return source.Enabled.Set(true); }, true, false,
       [&] { return source.Enabled.Get(&enabled) == 0 && !enabled; }},
      {"event_id", [&] { return source.EventId.Set("LAN5"); }, "LAN5", "LAN6",
       [&] { return source.EventId.Get(&text) == 0 && text == "LAN6"; }},
      {"event_id", [&] { return source.EventId.Set(""); }, "", "",
       [&] { return source.EventId.Get(&text) == 0 && text.empty(); }},
      {"filter", [&] { return source.Filter.Set(""); }, "", "192.168.1.0/24",
       [&] { return source.Filter.Get(&text) == 0 && text == "192.168.1.0/24"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.write(), 0);
    EXPECT_EQ(sim.GetValue(node + c.key), c.written);
    sim.SetValue(node + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArmSource::put_Enabled    val = true"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformArmSource::get_Detection    "));
}

TEST_F(ArmTest, ConfigureWritesOneObjectWithKeysInByteOrderToEveryAddress) {
  Initialize();
  ImpPlatformArmSource source("LAN0", Session(), NodeOnTwoControllers("arm/sources/"));
  // The arguments are enabled = false and detection = 3.
  EXPECT_EQ(source.Configure(false, 3), 0);

  // {"detection": 3, "enabled": false}: "detection" sorts first; its integer is padded to 16.
  const std::vector<uint8_t> expected = {
      0x7B, 0x40, 0x08, 'd', 'e', 't', 'e', 'c', 't', 'i', 'o', 'n', 0x3A, 0x3A, 0x3A, 0x2D,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x40, 0x06, 'e', 'n', 'a', 'b', 'l', 'e',
      'd',  0x21, 0x7D};
  for (const ControllerSim* server : {&sim, &other}) {
    const auto puts = RequestsTo(*server, "PUT", Node("arm/sources/LAN0/configure"));
    ASSERT_EQ(puts.size(), 1u);
    ASSERT_TRUE(puts[0].bodyDecoded);
    EXPECT_EQ(pakt::ToText(puts[0].value), "{\"detection\": 3, \"enabled\": false}");
    // The key order is checked in the raw bytes, apart from the decoded value, which does not show
    // order.
    EXPECT_LT(KeyOffset(puts[0].body, "detection"), KeyOffset(puts[0].body, "enabled"));
    EXPECT_EQ(puts[0].body, expected);
    // Configure sends its one object only and never writes the "enabled" member separately.
    EXPECT_TRUE(RequestsTo(*server, "PUT", Node("arm/sources/LAN0/enabled")).empty());
  }
  EXPECT_THAT(LogLines(),
              Contains("call ImpPlatformArmSource::Configure    enabled = false, detection = 3"));

  // Any detection value goes out, sign-extended.
  EXPECT_EQ(source.Configure(true, -1), 0);
  const auto puts = RequestsTo(sim, "PUT", Node("arm/sources/LAN0/configure"));
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].value.MemberAt("detection"), pakt::Object(int64_t{-1}));
  EXPECT_EQ(puts[1].value.MemberAt("enabled"), pakt::Object(true));
}

TEST_F(ArmTest, ArmSourceReadsFailOnTheWrongTypeOrDisagreeingControllers) {
  Initialize();
  ImpPlatformArmSource source("LAN0", Session(), NodeOnTwoControllers("arm/sources/"));
  bool enabled = false;

  sim.SetValue(Node("arm/sources/LAN0/enabled"), int64_t{1});
  other.SetValue(Node("arm/sources/LAN0/enabled"), int64_t{1});
  const auto wrongType = Failure([&] { source.get_Enabled(&enabled); });
  EXPECT_EQ(wrongType.code, kInternal);
  EXPECT_EQ(wrongType.message,
            "An internal error has occurred: cannot use 'integer' type as a 'boolean'.");

  // Both now hold booleans, but different ones, so the read fails as not consistent.
  sim.SetValue(Node("arm/sources/LAN0/enabled"), true);
  other.SetValue(Node("arm/sources/LAN0/enabled"), false);
  EXPECT_EQ(Failure([&] { source.get_Enabled(&enabled); }).code, kNotConsistent);
}

TEST_F(ArmTest, ArmSourceMembersThatAreNotFoundAreNotSupported) {
  Initialize();
  LibPlatformArmSource& source = *Sources().Item("LAN0");
  std::string filter;
  // The pattern ending in "*" gives a 404 for every member under LAN0. The property getter and
  // Configure then map it to their own not-supported codes and messages.
  sim.SetFault(Node("arm/sources/LAN0/*"), SimFault{.status = 404});

  const auto property = Failure([&] { source.get_Filter(&filter); });
  EXPECT_EQ(property.code, kPropertyNotSupported);
  EXPECT_EQ(property.message, "Does not support this class-compliant feature: property Filter");
  const auto method = Failure([&] { source.Configure(true, 0); });
  EXPECT_EQ(method.code, kMethodNotSupported);
  EXPECT_EQ(method.message, "Does not support this class-compliant feature: method Configure.");
}

}  // namespace
