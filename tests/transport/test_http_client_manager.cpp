// HTTPClientManager against the controller stand-in: card discovery, the controller picture that
// Connect builds from one and two controllers, Clear, and the mapping of the transport operations
// onto the pakt client.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/error_catalog.h"
#include "session/internal_exception.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/http_client_manager.h"
#include "transport/pakt_client.h"
#include "transport/transport_session.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests HTTPClientManager against a ControllerSim serving a JSON tree under "card/". Discovery
// turns hosts and slot suffixes into card URLs, and it keeps only cards whose listing names a
// supported type. Connect builds the controller picture (clients, resources, slot numbers, node
// groups) from one or two controllers, and Clear drops it. Reads and writes on address groups,
// bases and URLs are checked against the sim's request log. Discovery works through a client of
// its own, separate from the one the transport operations use.
class TestSession : public TransportSession {
 public:
  std::deque<std::string>& SlotList() override { return slotList; }
  std::map<std::string, std::string>& SlotMap() override { return slotMap; }
  std::string Model() const override { return std::string(); }
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  bool UsesGrv() const override { return false; }
  [[noreturn]] void RaiseError(HRESULT code, const std::string& arg) override {
    // Messages are formatted through ErrorCatalog, so tests compare against full catalog text such
    // as "No modules initialized.".
    throw InternalException(code, ErrorCatalog::FormatErrorMessage(code, arg));
  }

  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
};

// A platform card: its listing names the supported type.
const char* const kPlatformCard = R"({"platform_1_3/": {}, "common/": {"serial": "SN-1"}})";
const char* const kOtherCard = R"({"analyzer_2_0/": {}, "common/": {"serial": "SN-9"}})";

// Appends "/" to every card name. For example, {{"slot0_1", X}} becomes {"card/": {"slot0_1/":
// X}}.
std::string Tree(const std::vector<std::pair<std::string, std::string>>& cards) {
  std::string json = R"({"card/": {)";
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i != 0) json += ",";
    json += "\"" + cards[i].first + "/\": " + cards[i].second;
  }
  return json + "}}";
}

std::unique_ptr<ControllerSim> StartSim(const std::string& tree) {
  auto sim = std::make_unique<ControllerSim>();
  sim->LoadTreeJson(tree);
  // The tree is loaded before Start, so the first request already sees it.
  sim->Start();
  return sim;
}

// Keeps only GET requests, in recorded order, with paths relative to the base URL and without a
// leading slash.
std::vector<std::string> GetPaths(const ControllerSim& sim) {
  std::vector<std::string> paths;
  for (const SimRequest& request : sim.Requests()) {
    if (request.method == "GET") paths.push_back(request.path);
  }
  return paths;
}

// A loopback port on which nothing listens: every connection to it is refused at once.
class RefusingPort {
 public:
  RefusingPort() {
    // The socket is bound to port 0 so the system picks a free loopback port. It never listens, so
    // connections to that port are refused while the descriptor holds it.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class HttpClientManagerTest : public ::testing::Test {
 protected:
  HttpClientManagerTest() { manager.session = &session; }

  void Discover(const std::deque<std::string>& hosts, const std::deque<std::string>& suffixes) {
    manager.DiscoverCards(hosts, suffixes, failedHosts, failedSuffixes);
  }

  TestSession session;
  HTTPClientManager manager;
  std::deque<std::string> failedHosts;
  std::deque<std::string> failedSuffixes;
};

TEST_F(HttpClientManagerTest, HostListingKeepsCardDirectoriesAndConnectsSupportedCards) {
  auto sim = StartSim(Tree({{"slot3_1", kPlatformCard}, {"platform", kOtherCard}}));
  // Replaces the listing the sim would build for "card/". The entries "readme" (no trailing slash)
  // and "/" are not card directories and are dropped.
  sim->OnRead("card/", [] {
    pakt::Object listing;
    listing.ResizeArray(4);
    listing.Element(0) = "slot3_1/";
    listing.Element(1) = "platform/";
    listing.Element(2) = "readme";
    listing.Element(3) = "/";
    return listing;
  });
  const std::string host = sim->BaseUrl();

  Discover({host}, {""});

  const std::string base = host + "/card/";
  // cardIds keeps every listed card directory under its full URL, whatever its type, ordered by
  // key.
  EXPECT_THAT(manager.cardIds, ElementsAre(std::pair(base + "platform/", std::string("platform")),
                                           std::pair(base + "slot3_1/", std::string("slot3_1"))));
  // The platform directory holds another card type and was not asked for by name: left out.
  EXPECT_THAT(manager.clients, ElementsAre(base + "slot3_1/"));
  EXPECT_EQ(manager.cardTypes.at(base + "slot3_1/"), "platform_1_3");
  EXPECT_THAT(failedHosts, IsEmpty());
}

TEST_F(HttpClientManagerTest, ListedCardNameThatCannotBeAPathSegmentIsSkipped) {
  auto sim = StartSim(Tree({{"slot3_1", kPlatformCard}}));
  sim->OnRead("card/", [] {
    pakt::Object listing;
    // Dot segments, embedded separators, query characters, percent escapes and backslashes are all
    // rejected without any request for them.
    const char* const names[] = {"./", "../", "slot0_1/../slot3_1/", "x?y/", "%2e%2e/",
                                 "a\\b/", "slot3_1/"};
    listing.ResizeArray(std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i) listing.Element(i) = names[i];
    return listing;
  });
  const std::string host = sim->BaseUrl();

  Discover({host}, {""});

  const std::string base = host + "/card/";
  EXPECT_THAT(manager.cardIds, ElementsAre(std::pair(base + "slot3_1/", std::string("slot3_1"))));
  EXPECT_THAT(manager.clients, ElementsAre(base + "slot3_1/"));
  // Only the listing and the one card were read.
  EXPECT_THAT(GetPaths(*sim), ElementsAre("card/", "card/slot3_1/"));
}

// Every address of a card repeats its name: a card of a long name is no card.
TEST_F(HttpClientManagerTest, ListedCardNameLongerThan255CharactersIsSkipped) {
  // "slot" plus 252 characters gives a 256-character name, which is skipped; "slot" plus 251 gives
  // 255, which is still read.
  const std::string longCard = "slot" + std::string(252, '1');
  const std::string longest = "slot" + std::string(251, '2');
  auto sim = StartSim(Tree({{longCard, kPlatformCard}, {longest, kPlatformCard}}));
  const std::string host = sim->BaseUrl();

  Discover({host}, {""});

  const std::string base = host + "/card/";
  EXPECT_THAT(manager.clients, ElementsAre(base + longest + "/"));
  EXPECT_THAT(GetPaths(*sim), ElementsAre("card/", "card/" + longest + "/"));
}

TEST_F(HttpClientManagerTest, OldStyleSlotNumbersNameTheirCards) {
  struct Case {
    std::string suffix;
    std::vector<std::string> cards;
  };
  // A number n names slot{n/100}_{n%100}, so 301 names slot3_1 and 2 names slot0_2. Division
  // truncates toward zero, so -301 gives -3 and -1, hence "slot-3_-1". A suffix that already reads
  // "slot3_1" is used as the name.
  const std::vector<Case> cases = {
      {"301,402", {"slot3_1", "slot4_2"}},
      {"2", {"slot0_2"}},
      {"slot3_1", {"slot3_1"}},
      {"-301", {"slot-3_-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    std::vector<std::pair<std::string, std::string>> cards;
    for (const std::string& card : c.cards) cards.emplace_back(card, kPlatformCard);
    auto sim = StartSim(Tree(cards));
    // A fresh manager for each case, so clients from an earlier case do not carry over.
    HTTPClientManager fresh;
    fresh.session = &session;
    fresh.DiscoverCards({sim->BaseUrl()}, {c.suffix}, failedHosts, failedSuffixes);

    std::vector<std::string> expected;
    std::deque<std::string> expectedClients;
    for (const std::string& card : c.cards) expected.push_back("card/" + card + "/");
    for (const std::string& card : c.cards) expected.push_back("card/" + card + "/");
    for (const std::string& card : c.cards) {
      expectedClients.push_back(sim->BaseUrl() + "/card/" + card + "/");
    }
    // Each card is read once to see that it exists and once for its type; the type reads run
    // side by side.
    std::vector<std::string> paths = GetPaths(*sim);
    // The concurrent type reads make the request order vary, so both lists are sorted before
    // comparing.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(fresh.clients, expectedClients);
    EXPECT_EQ(fresh.cardIds.at(expectedClients.front()), c.cards.front());
  }
}

TEST_F(HttpClientManagerTest, SlotNumberThatIsNoNumberStopsDiscovery) {
  auto sim = StartSim(Tree({{"slot3_1", kPlatformCard}}));
  try {
    // The suffix entry "abc" reaches std::stoi and its std::invalid_argument propagates unwrapped,
    // not as an InternalException.
    Discover({sim->BaseUrl()}, {"slot3_1,abc"});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  try {
    // Too large for an int, so std::stoi throws std::out_of_range. The what() texts checked are
    // the standard library's.
    Discover({sim->BaseUrl()}, {"99999999999"});
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

TEST_F(HttpClientManagerTest, NamedCardOfAnotherTypeIsRefusedByName) {
  auto sim = StartSim(Tree({{"slot3_1", kOtherCard}}));
  try {
    // Because the card was named through its slot number, the refusal is an error that names the
    // slot rather than a silent skip.
    Discover({sim->BaseUrl()}, {"301"});
    FAIL() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044013));
    EXPECT_EQ(e.message,
              "The device at the specified slot (slot3_1) is not a model supported by this driver.");
  }
}

TEST_F(HttpClientManagerTest, HostWithoutAnyCardDirectoryIsNoModules) {
  // The only entry under card/ has no trailing slash, so no card directory is found.
  auto sim = StartSim(R"({"card/": {"readme": 1}})");
  try {
    Discover({sim->BaseUrl()}, {""});
    FAIL() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044051));
    EXPECT_EQ(e.message, "No modules initialized.");
  }
}

TEST_F(HttpClientManagerTest, UnreachableHostGoesToFailedListsAndTheNextHostConnects) {
  RefusingPort dead;
  auto sim = StartSim(Tree({{"slot0_1", kPlatformCard}}));

  // Hosts and suffixes pair by position. The refusing host fails with "". The sim with "" connects
  // slot0_1. The sim with "301" fails because slot3_1 is absent. Each failed pair goes to the
  // failed lists with its suffix, and discovery carries on after a failure.
  Discover({dead.Host(), sim->BaseUrl(), sim->BaseUrl()}, {"", "", "301"});

  EXPECT_THAT(failedHosts, ElementsAre(dead.Host(), sim->BaseUrl()));
  EXPECT_THAT(failedSuffixes, ElementsAre("", "301"));
  EXPECT_THAT(manager.clients, ElementsAre(sim->BaseUrl() + "/card/slot0_1/"));
}

TEST_F(HttpClientManagerTest, DiscoveryLeavesNothingInTheEmbeddedClient) {
  auto sim = StartSim(Tree({{"slot0_1", kPlatformCard}}));
  // Even with caching on, discovery adds no address group and no cache entry to the main client.
  manager.client.SetUseCache(true);
  Discover({sim->BaseUrl()}, {""});
  EXPECT_EQ(manager.client.AddressGroupCount(), 0);
  EXPECT_TRUE(manager.client.Cache().Empty());
}

TEST_F(HttpClientManagerTest, DiscoveryKeepsItsConnectionForTheNextConnect) {
  auto sim = StartSim(Tree({{"slot0_1", kPlatformCard}}));
  manager.Connect({sim->BaseUrl()});
  const int opened = sim->ConnectionCount();
  manager.Clear();
  manager.Connect({sim->BaseUrl()});
  // The second Connect reuses the connection the first one opened, so the sim sees no new
  // connection.
  EXPECT_EQ(sim->ConnectionCount(), opened);
  EXPECT_EQ(manager.clients.size(), 1u);
  // Only the second discovery's address group remains, so the first run's groups were replaced.
  EXPECT_EQ(manager.discovery.AddressGroupCount(), 1) << "the first discovery's groups are gone";
}

TEST_F(HttpClientManagerTest, ConnectsToTwoControllersInResourceOrder) {
  auto first = StartSim(Tree({{"slot0_1", kPlatformCard}}));
  auto second = StartSim(Tree({{"slot0_1", R"({"platform_1_3/": {}, "common/": {"serial": "SN-2"}})"}}));

  manager.Connect({first->BaseUrl(), second->BaseUrl()});

  const std::string a = first->BaseUrl() + "/card/slot0_1/";
  const std::string b = second->BaseUrl() + "/card/slot0_1/";
  EXPECT_THAT(manager.clients, ElementsAre(a, b));
  EXPECT_THAT(manager.resources, ElementsAre(first->BaseUrl(), second->BaseUrl()));
  EXPECT_THAT(manager.GetAddressGroup(manager.clientsGroup), ElementsAre(a, b));
  // The same slot0_1 is 1 on the first controller and 101 on the second, which keeps the slot
  // numbers distinct across controllers.
  EXPECT_EQ(manager.slotInfo.at(a).number, 1);
  EXPECT_EQ(manager.slotInfo.at(b).number, 101);

  std::deque<pakt::Object> serials;
  // commonNode addresses each card's "common/", so the serials come back in clients order.
  manager.GetMember(manager.commonNode, "serial", serials);
  EXPECT_THAT(serials, ElementsAre(pakt::Object("SN-1"), pakt::Object("SN-2")));
}

TEST_F(HttpClientManagerTest, ClearForgetsThePictureAndEveryAddressGroup) {
  auto sim = StartSim(Tree({{"slot0_1", kPlatformCard}}));
  manager.Connect({sim->BaseUrl()});
  manager.client.SetUseCache(true);
  pakt::Object serial;
  manager.GetUrl(manager.clients.front() + "common/serial", serial);

  manager.Clear();

  EXPECT_THAT(manager.clients, IsEmpty());
  EXPECT_THAT(manager.cardIds, IsEmpty());
  EXPECT_THAT(manager.cardTypes, IsEmpty());
  EXPECT_THAT(manager.slotInfo, IsEmpty());
  EXPECT_THAT(manager.resources, IsEmpty());
  // Clear also turns caching off and empties the cache after a cached read.
  EXPECT_FALSE(manager.client.UseCache());
  EXPECT_TRUE(manager.client.Cache().Empty());
  try {
    // Clear drops every address group, so even handle 0 is now invalid.
    manager.GetAddressGroup(0);
    FAIL() << "no exception";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_STREQ(e.what(), "invalid address group (0)");
  }
}

class MappingTest : public HttpClientManagerTest {
 protected:
  void SetUp() override {
    sim = StartSim(R"({"card/": {
        "a/": {"x": 1, "y": 2, "s": "A"},
        "b/": {"x": 3, "y": 4, "s": "B"}}})");
    base = sim->BaseUrl() + "/card/";
    // The node group addresses both cards; handles are indices into the client's address groups.
    node = manager.AddAddressGroup({base + "a/", base + "b/"});
  }

  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (const SimRequest& r : sim->Requests()) {
      // Each line is method and path, followed by the decoded body when there is one. The log is
      // cleared so the next call sees only newer requests.
      lines.push_back(r.method + " " + r.path + (r.bodyDecoded ? " " + pakt::ToText(r.value) : ""));
    }
    sim->ClearRequests();
    return lines;
  }

  std::unique_ptr<ControllerSim> sim;
  std::string base;
  int node = -1;
};

TEST_F(MappingTest, ReadsGiveOneResultPerAddressMemberMajor) {
  std::deque<pakt::Object> results;
  manager.GetMembers(node, {"x", "y"}, results);
  // Results are member-major: x for a and b, then y for a and b, giving 1, 3, 2, 4.
  EXPECT_THAT(results, ElementsAre(pakt::Object(1), pakt::Object(3), pakt::Object(2), pakt::Object(4)));

  pakt::Object first;
  // Only the address under "card/b" is read, and its single value is returned.
  manager.GetFilteredMember(node, "card/b", "s", first);
  EXPECT_EQ(first, pakt::Object("B"));

  results.clear();
  manager.GetFromBases({base + "a/", base + "b/"}, "s", results);
  EXPECT_THAT(results, ElementsAre(pakt::Object("A"), pakt::Object("B")));

  results.clear();
  manager.GetUrlResults(base + "a/y", results);
  EXPECT_THAT(results, ElementsAre(pakt::Object(2)));
}

TEST_F(MappingTest, WritesReachEveryAddressOfTheNode) {
  // Discards the requests made during setup.
  Trace();
  manager.PutMember(node, "x", pakt::Object(7));
  EXPECT_THAT(Trace(), ::testing::UnorderedElementsAre("PUT card/a/x 7", "PUT card/b/x 7"));

  manager.PutMembers(node, {"x", "y"}, {pakt::Object(8), pakt::Object(9)});
  EXPECT_THAT(Trace(), ::testing::UnorderedElementsAre("PUT card/a/x 8", "PUT card/b/x 8",
                                                       "PUT card/a/y 9", "PUT card/b/y 9"));

  // One value per address in group order: a gets 5 and b gets 6.
  manager.PutMemberValues(node, "y", {pakt::Object(5), pakt::Object(6)});
  EXPECT_THAT(Trace(), ::testing::UnorderedElementsAre("PUT card/a/y 5", "PUT card/b/y 6"));

  // The filter limits the write to card a alone.
  manager.PutFilteredMember(node, "card/a", "s", pakt::Object("Z"));
  EXPECT_THAT(Trace(), ElementsAre("PUT card/a/s \"Z\""));

  manager.PutUrl(base + "b/s", pakt::Object("W"));
  EXPECT_THAT(Trace(), ElementsAre("PUT card/b/s \"W\""));
  EXPECT_EQ(sim->GetValue("card/b/s"), pakt::Object("W"));
}

TEST_F(MappingTest, NothingToAddressIsAnEmptyTransfer) {
  pakt::Object result;
  // A filter that matches no address, and an empty group, both throw EmptyTransfer before any
  // request is sent.
  EXPECT_THROW(manager.GetFilteredMember(node, "card/c", "s", result), pakt::EmptyTransfer);
  const int empty = manager.AddAddressGroup({});
  std::deque<pakt::Object> results;
  EXPECT_THROW(manager.GetMember(empty, "x", results), pakt::EmptyTransfer);
  EXPECT_THROW(manager.PutMember(empty, "x", pakt::Object(1)), pakt::EmptyTransfer);
  EXPECT_TRUE(sim->Requests().empty());
}

TEST_F(MappingTest, HandlesOutsideTheRegisteredGroupsAreInvalid) {
  // -1 and the group count are the handles just outside the valid range. The exception reports the
  // handle in Codes().
  for (int handle : {-1, manager.client.AddressGroupCount()}) {
    try {
      manager.GetAddressGroup(handle);
      FAIL() << "no exception for " << handle;
    } catch (const pakt::BadTransfer& e) {
      EXPECT_EQ(e.Codes(), std::set<int>{handle});
      EXPECT_THAT(e.what(), ::testing::StartsWith("invalid address group"));
    }
  }
}

// Operations on bases go through the URL operations, so a derived transport sees them.
class CountingManager : public HTTPClientManager {
 public:
  // Each override records the call and its URL count, then delegates, so the base operations must
  // dispatch virtually to be seen.
  void GetUrls(const std::deque<std::string>& urls, std::deque<pakt::Object>& results) override {
    seen.push_back("GetUrls " + std::to_string(urls.size()));
    HTTPClientManager::GetUrls(urls, results);
  }
  void PutUrls(const std::deque<std::string>& urls, const pakt::Object& value) override {
    seen.push_back("PutUrls " + std::to_string(urls.size()));
    HTTPClientManager::PutUrls(urls, value);
  }
  void PutUrlsValues(const std::deque<std::string>& urls,
                     const std::deque<pakt::Object>& values) override {
    seen.push_back("PutUrlsValues " + std::to_string(urls.size()));
    HTTPClientManager::PutUrlsValues(urls, values);
  }
  std::vector<std::string> seen;
};

TEST_F(MappingTest, OperationsOnBasesUseTheOverridableUrlOperations) {
  CountingManager counting;
  const std::deque<std::string> bases = {base + "a/", base + "b/"};
  std::deque<pakt::Object> results;
  counting.GetFromBases(bases, "x", results);
  counting.PutToBases(bases, "x", pakt::Object(1));
  counting.PutValuesToBases(bases, "x", {pakt::Object(1), pakt::Object(2)});
  // Each base operation makes one URL call with one URL per base.
  EXPECT_THAT(counting.seen, ElementsAre("GetUrls 2", "PutUrls 2", "PutUrlsValues 2"));
}

TEST_F(MappingTest, GroupOfUrlIsTheClientsGroupOfTheCard) {
  // URLs under the same card share the client's request group, and URLs under another card get a
  // different one.
  pakt::Client::RequestGroup& group = manager.GroupOfUrl(base + "a/x");
  EXPECT_EQ(&group, &manager.client.GroupKey(base + "a/y"));
  EXPECT_NE(&group, &manager.client.GroupKey(base + "b/y"));
}

}  // namespace

// A child node registered straight from its parent's group gets what AddNode gives for a copy of
// that group: the suffix below every address that is not a GRV client, normalised, as a new group.
TEST_F(HttpClientManagerTest, AChildNodeIsTheParentGroupWithTheSuffixAsAddNodeMakesIt) {
  // Addresses listed in grvClients are GRV endpoints and get no child address.
  manager.grvClients = {{"h/3/", "3"}};
  const int parent = manager.AddAddressGroup({"h/card/a/", "h/3/", "h/card/b/"});
  const int child = manager.AddChildNode(parent, "/fans/FAN0/");
  const int copied = manager.AddNode(manager.GetAddressGroup(parent), "/fans/FAN0/");
  // The suffix is joined without doubling the slash, so "h/card/a/" plus "/fans/FAN0/" gives
  // "h/card/a/fans/FAN0/".
  EXPECT_EQ(manager.GetAddressGroup(child),
            (std::deque<std::string>{"h/card/a/fans/FAN0/", "h/card/b/fans/FAN0/"}));
  EXPECT_EQ(manager.GetAddressGroup(child), manager.GetAddressGroup(copied));
  // Each call registers a new group, so the copy made right after gets the next handle.
  EXPECT_EQ(child + 1, copied);
  // A parent handle equal to the group count is out of range and throws BadTransfer.
  EXPECT_THROW(manager.AddChildNode(manager.client.AddressGroupCount(), "x/"), pakt::BadTransfer);
}
