/*
 * Checks the address helpers of the client manager: NormalizePath and HostPrefix on single
 * strings, the numbered address groups that AddNode and AddNodeOnAll register and GetAddressGroup
 * returns, FindClient's prefix match over the client list, and ChooseLocalAddress over a given
 * adapter list. The group tests share a fixture whose manager has clients and grvClients set
 * directly, so only the helper under test runs. GetLocalAddress reads the real machine and runs
 * only where the environment marks a private network namespace.
 */
#include "transport/client_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/transport/recording_client_manager.h"

namespace {

using Texts = std::deque<std::string>;

TEST(NormalizePath, ReplacesEachDoubleSlashOnceFromTheLeft) {
  struct Case {
    std::string path;
    std::string normalised;
  };
  // A run of n slashes becomes n/2 rounded up, since each pair is replaced and the scan resumes
  // after it: three and four give two, five gives three.
  const Case cases[] = {
      {"a//b//c", "a/b/c"},     {"a///b", "a//b"},   {"a////b", "a//b"},
      {"a/////b", "a///b"},     {"h/card//x/", "h/card/x/"},
      {"a/b/", "a/b/"},         {"//", "/"},         {"", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    NormalizePath(path);
    EXPECT_EQ(path, c.normalised) << c.path;
  }
}

TEST(HostPrefix, TakesTheHostBeforeThePathAndPort) {
  struct Case {
    std::string address;
    std::string host;
  };
  // The host ends at the first slash and loses a trailing port, cut at the last colon outside
  // brackets: host:1:2 keeps host:1 and [fe80::1] keeps its inner colons.
  const Case cases[] = {
      {"10.0.0.5:8080/card/x/", "10.0.0.5"},
      {"[fe80::1]:80/x", "[fe80::1]"},
      {"[fe80::1]/x", "[fe80::1]"},
      {"name/x/", "name"},
      {"host:1:2/x", "host:1"},
      {"10.0.0.5/3/", "10.0.0.5"},
      {"host", "host"},
      {"host:1", "host"},
      {"/x", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPrefix(c.address), c.host) << c.address;
}

class AddressGroups : public ::testing::Test {
 protected:
  FakeSession session;
  RecordingClientManager manager{&session};
};

TEST_F(AddressGroups, AddNodeAppendsTheSuffixToEveryBaseAndNormalisesTheResult) {
  // The leading slash of /alarms/ would double the base's trailing one; normalising joins them
  // into h/card/a/alarms/.
  int handle = manager.AddNode({"h/card/a/", "h/card/b/"}, "/alarms/");
  EXPECT_EQ(manager.GetAddressGroup(handle), (Texts{"h/card/a/alarms/", "h/card/b/alarms/"}));
}

TEST_F(AddressGroups, HandlesCountFromZeroAndEveryRegistrationMakesANewGroup) {
  // Handles are indices from 0; registering an identical path again still makes a new group.
  EXPECT_EQ(manager.AddNode({"h/card/a/"}, "x/"), 0);
  EXPECT_EQ(manager.AddNode({"h/card/a/"}, "x/"), 1);
  EXPECT_EQ(manager.AddNode({"h/card/a/"}, "y/"), 2);
  EXPECT_EQ(manager.GetAddressGroup(1), Texts{"h/card/a/x/"});
}

TEST_F(AddressGroups, GrvClientsAreLeftOutAndAGroupOfOnlyGrvClientsIsStillRegistered) {
  manager.grvClients = {{"h/3/", "3"}, {"h/4/", "4"}};
  // h/3/ and h/4/ are GRV clients, so only the HTTP base receives the suffix.
  int mixed = manager.AddNode({"h/3/", "h/card/a/", "h/4/"}, "events/");
  EXPECT_EQ(manager.GetAddressGroup(mixed), Texts{"h/card/a/events/"});

  // A group with no HTTP base still takes the next handle and is empty.
  int empty = manager.AddNode({"h/3/", "h/4/"}, "events/");
  EXPECT_EQ(empty, mixed + 1);
  EXPECT_TRUE(manager.GetAddressGroup(empty).empty());
}

TEST_F(AddressGroups, AddNodeOnAllRegistersThePathOnEveryHttpClientInClientOrder) {
  manager.clients = {"10.0.0.6/card/slot2_1/", "10.0.0.5/card/slot3_1/", "10.0.0.7/3/"};
  manager.grvClients = {{"10.0.0.7/3/", "3"}};
  int handle = manager.AddNodeOnAll("common/");
  EXPECT_EQ(manager.GetAddressGroup(handle),
            (Texts{"10.0.0.6/card/slot2_1/common/", "10.0.0.5/card/slot3_1/common/"}));
}

TEST_F(AddressGroups, FindClientMatchesAClientOnlyAsTheWholeStartOfTheAddress) {
  manager.clients = {"10.0.0.1/card/slot3_1/", "10.0.0.12/card/slot3_1/", "10.0.0.1/3/",
                     "h/", "h/card/a/"};
  struct Case {
    std::string address;
    std::string client;
  };
  const Case cases[] = {
      {"10.0.0.1/card/slot3_1/alarms/ALARM0/", "10.0.0.1/card/slot3_1/"},
      {"10.0.0.12/card/slot3_1/alarms/", "10.0.0.12/card/slot3_1/"},
      {"10.0.0.1/3/x", "10.0.0.1/3/"},
      {"http://10.0.0.12/card/slot3_1/x", "10.0.0.12/card/slot3_1/"},
      {"h/card/a/x", "h/"},  // two clients own it: the earlier one wins
      {"x/10.0.0.1/card/slot3_1/", ""},
      {"110.0.0.1/card/slot3_1/", ""},
      {"10.0.0.1/card/slot3_10/", ""},
      {"10.0.0.2/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(manager.FindClient(c.address), c.client) << c.address;
}

TEST_F(AddressGroups, FindClientWithoutClientsFindsNothing) {
  EXPECT_EQ(manager.FindClient("10.0.0.1/card/slot3_1/"), "");
}

TEST(ChooseLocalAddress, TakesTheFirstUsableIpv4AddressElseTheFirstIpv6One) {
  using A = LocalAdapterAddress;
  struct Case {
    const char* name;
    std::vector<A> addresses;
    std::string chosen;
  };
  // Each case name states the rule it checks; the result is the chosen address text, or empty when
  // no address qualifies.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"loopback only",
       {{"lo", true, true, false, false, "127.0.0.1"}, {"lo", true, true, true, false, "::1"}},
       ""},
      {"adapter down",
       {{"eth0", false, false, false, false, "10.0.0.9"}, {"eth1", true, false, false, false, "10.0.1.9"}},
       "10.0.1.9"},
      {"only the first address of an adapter",
       {{"eth0", true, false, false, false, "127.0.0.9"},
        {"eth0", true, false, false, false, "10.0.0.9"},
        {"eth1", true, false, false, false, "10.0.1.9"}},
       "10.0.1.9"},
      {"first adapter wins",
       {{"eth0", true, false, false, false, "10.0.0.9"}, {"eth0", true, false, false, false, "10.0.0.10"},
        {"eth1", true, false, false, false, "10.0.1.9"}},
       "10.0.0.9"},
      {"IPv4 before an earlier IPv6",
       {{"eth0", true, false, true, false, "2001:db8::9"}, {"eth1", true, false, false, false, "10.0.1.9"}},
       "10.0.1.9"},
      {"IPv6 when there is no IPv4",
       {{"lo", true, true, false, false, "127.0.0.1"},
        {"eth0", true, false, true, true, "2001:db8::abcd"},
        {"eth0", true, false, true, false, "2001:db8::9"},
        {"eth1", true, false, true, false, "2001:db8:1::9"}},
       "2001:db8::9"},
      {"IPv6 loopback text on another adapter",
       {{"tun0", true, false, true, false, "::1"}, {"eth1", true, false, true, false, "fe80::9"}},
       "fe80::9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLocalAddress(c.addresses), c.chosen) << c.name;
}

TEST(GetLocalAddress, OnAMachineWhoseOnlyAdapterIsTheLoopbackIsEmpty) {
  // Only the private network namespace of the test run guarantees a lone loopback adapter.
  if (std::getenv("QUARN_IN_NETNS") == nullptr) GTEST_SKIP() << "needs scripts/netns.sh";
  EXPECT_EQ(GetLocalAddress(), "");
}

}  // namespace
