// The controller stand-in itself: its tree format, its answers and its faults, as the driver's
// transport sees them.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

using Values = std::deque<pakt::Object>;

// ResizeArray(0) makes listing an array before any element is assigned, so the expected listing is
// an array of the names in the given order.
pakt::Object Listing(std::initializer_list<const char*> names) {
  pakt::Object listing;
  listing.ResizeArray(0);
  uint32_t i = 0;
  for (const char* name : names) listing.Element(i++) = pakt::Object(name);
  return listing;
}

class ControllerSimAnswers : public SimFixture {
 protected:
  // Only the first result is returned, since one URL is requested.
  pakt::Object Read(const std::string& path) {
    Values results;
    client.Get({Url(path)}, results);
    return results[0];
  }
  // Returns the status codes that BadTransfer carries, or an empty set when the read succeeds.
  std::set<int> ReadFails(const std::string& path) {
    Values results;
    try {
      client.Get({Url(path)}, results);
    } catch (const pakt::BadTransfer& e) {
      return e.Codes();
    }
    return {};
  }
  // PutSame writes value to the one URL; success again yields an empty set.
  std::set<int> WriteFails(const std::string& path, const pakt::Object& value) {
    try {
      client.PutSame({Url(path)}, value);
    } catch (const pakt::BadTransfer& e) {
      return e.Codes();
    }
    return {};
  }

  pakt::Client client;
};

TEST_F(ControllerSimAnswers, TheDefaultTreeHasTheCardsThatDiscoveryLooksFor) {
  // A directory reads as an array of its entries, each ending in a slash.
  EXPECT_EQ(Read("card/"), Listing({"slot0_1/"}));
  EXPECT_EQ(Read("card/slot0_1/"), Listing({"platform_1_3/", "platform/", "common/"}));
  EXPECT_EQ(Read("card/slot0_1/platform/time/source").GetType(), pakt::Type::String);
  EXPECT_EQ(Read("dds/enabled"), pakt::Object(false));
  EXPECT_EQ(Read("card/slot0_1/common/error_queue/count"), pakt::Object(0));
  EXPECT_EQ(Read("card/slot0_1/common/model").GetType(), pakt::Type::String);
  EXPECT_EQ(Read("card/slot0_1/platform_1_3/alarms/ALARM0/repeat_count").GetType(),
            pakt::Type::Integer);
  EXPECT_EQ(Read("card/slot0_1/platform_1_3/alarms/ALARM0/period").GetType(), pakt::Type::Real);
  for (const char* node : {"alarms/ALARM0/", "arm/", "arm/sources/", "trigger/", "trigger/sources/",
                           "events/", "event_log/", "time/", "chassis/"}) {
    EXPECT_EQ(Read(std::string("card/slot0_1/platform_1_3/") + node).GetType(),
              pakt::Type::Array)
        << node;
  }
}

TEST_F(ControllerSimAnswers, PathsFollowTheTreeStrictly) {
  EXPECT_EQ(Read(""), Listing({"card/", "dds/"}));
  // Repeated slashes collapse and a query string is ignored, so both reads reach common/version.
  EXPECT_EQ(Read("card//slot0_1///common/version"), pakt::Object("1.16.0"));
  EXPECT_EQ(Read("card/slot0_1/common/version?x=1"), pakt::Object("1.16.0"));
  // A directory needs its trailing slash and a leaf must not have one; otherwise the answer is
  // 404.
  EXPECT_EQ(ReadFails("card"), std::set<int>{404});
  EXPECT_EQ(ReadFails("card/slot0_1/common/version/"), std::set<int>{404});
  EXPECT_EQ(ReadFails("card/slot9_1/"), std::set<int>{404});
  // A GET on common/reset gives 405, as does a write to a directory, while a write to a missing
  // leaf gives 404.
  EXPECT_EQ(ReadFails("card/slot0_1/common/reset"), std::set<int>{405});
  EXPECT_EQ(WriteFails("card/slot0_1/common/nonexistent", pakt::Object(1)), std::set<int>{404});
  EXPECT_EQ(WriteFails("card/slot0_1/common/", pakt::Object(1)), std::set<int>{405});
}

TEST_F(ControllerSimAnswers, AWriteStoresTheValueAndRunsTheHook) {
  std::vector<pakt::Object> seen;
  // The hook receives each value written to this path, and the value is also stored.
  sim.OnWrite("card/slot0_1/platform_1_3/alarms/ALARM0/enabled",
              [&](const pakt::Object& value) { seen.push_back(value); });
  EXPECT_EQ(WriteFails("card/slot0_1/platform_1_3/alarms/ALARM0/enabled", pakt::Object(true)),
            std::set<int>{});
  EXPECT_EQ(Read("card/slot0_1/platform_1_3/alarms/ALARM0/enabled"), pakt::Object(true));
  EXPECT_EQ(seen, std::vector<pakt::Object>{pakt::Object(true)});

  // A hook makes a path writable even when the tree lacks it.
  int commands = 0;
  sim.OnWrite("card/slot0_1/common/selftest", [&](const pakt::Object&) { ++commands; });
  EXPECT_EQ(WriteFails("card/slot0_1/common/selftest", pakt::Object()), std::set<int>{});
  EXPECT_EQ(commands, 1);

  sim.OnRead("card/slot0_1/common/error_queue/count", [] { return pakt::Object(3); });
  EXPECT_EQ(Read("card/slot0_1/common/error_queue/count"), pakt::Object(3));
}

TEST_F(ControllerSimAnswers, AWriteHookThatRefusesKeepsTheEarlierValue) {
  const std::string path = "card/slot0_1/platform_1_3/time/ptp_domain";
  sim.OnWrite(path, [](const pakt::Object& value) {
    // SimRefusal carries the status the writer receives, 409 here.
    if (value.GetType() != pakt::Type::Integer) throw SimRefusal{409, "integers only"};
  });
  EXPECT_EQ(WriteFails(path, pakt::Object(int64_t{4})), std::set<int>{});
  EXPECT_EQ(WriteFails(path, pakt::Object("5")), std::set<int>{409});
  // The refused write leaves the earlier 4 in place.
  EXPECT_EQ(Read(path), pakt::Object(int64_t{4}));
}

TEST_F(ControllerSimAnswers, TheControllerTakesOnlyASystemTimeOfTwoReals) {
  // Constructing the behaviour on sim adds the controller's write rules: system_time must hold
  // exactly TimeSeconds and TimeFraction, both reals, or the write gets 400.
  SimControllerBehaviour controller(sim);
  const std::string path = "card/slot0_1/platform_1_3/time/system_time";
  pakt::Object time;
  time.Member("TimeSeconds") = 5.0;
  EXPECT_EQ(WriteFails(path, time), std::set<int>{400});
  time.Member("TimeFraction") = int64_t{0};
  EXPECT_EQ(WriteFails(path, time), std::set<int>{400});
  time.Member("TimeFraction") = 0.5;
  EXPECT_EQ(WriteFails(path, time), std::set<int>{});
  EXPECT_EQ(Read(path), time);
  time.Member("Extra") = 1.0;
  EXPECT_EQ(WriteFails(path, time), std::set<int>{400});
}

TEST_F(ControllerSimAnswers, AFaultWithACountWearsOff) {
  // The fault matches GET requests under common/ and lasts for two of them: the first and third
  // requests fail with 503, the PUT between is unaffected, and the fourth succeeds.
  sim.SetFault("card/slot0_1/common/*", SimFault{.method = "GET", .count = 2, .status = 503});
  EXPECT_EQ(ReadFails("card/slot0_1/common/model"), std::set<int>{503});
  EXPECT_EQ(WriteFails("card/slot0_1/common/model", pakt::Object("x")), std::set<int>{});
  EXPECT_EQ(ReadFails("card/slot0_1/common/vendor"), std::set<int>{503});
  EXPECT_EQ(Read("card/slot0_1/common/model"), pakt::Object("x"));
  // Failed requests are recorded too, four in all, and the PUT's body is decoded into its value.
  const auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].status, 503);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_TRUE(requests[1].bodyDecoded);
  EXPECT_EQ(requests[1].value, pakt::Object("x"));
  EXPECT_EQ(requests[3].status, 200);
}

// Sends `bytes` on a connection of its own, ends its sending side and reads until the server
// has closed too, so that the server has dealt with everything sent.
void SendAndClose(uint16_t port, const std::string& bytes) {
  // A raw socket lets the bytes stop anywhere, even in the middle of a request.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // Ending the sending side tells the server no more bytes follow, so it can judge what it has as
  // whole or cut short.
  shutdown(fd, SHUT_WR);
  char reply[512];
  // recv returns 0 once the server closes, which shows it has finished with this connection.
  while (recv(fd, reply, sizeof reply, 0) > 0) {
  }
  close(fd);
}

TEST_F(ControllerSimAnswers, RequestsCutShortAreCountedAndNotListed) {
  const std::string get = "GET /card/slot0_1/common/model HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string put = "PUT /card/slot0_1/common/model HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 10\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int incomplete;
  };
  // Only bytes that stop inside a request count as incomplete; an empty connection and one that
  // ends right after a whole request add nothing.
  const Case cases[] = {
      {"a whole request, then the end", get, 0},
      {"nothing at all", "", 0},
      {"half a request line", get.substr(0, 12), 1},
      {"a head without its blank line", get.substr(0, get.size() - 2), 1},
      {"a whole request, then half of the next", get + get.substr(0, 20), 1},
      {"a body shorter than its length", put + "abc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearRequests();
    const int before = sim.IncompleteRequestCount();
    SendAndClose(sim.Port(), c.bytes);
    EXPECT_EQ(sim.IncompleteRequestCount() - before, c.incomplete);
    // The cut-short PUT is never listed, so every recorded request is the whole GET.
    for (const SimRequest& request : sim.Requests()) EXPECT_EQ(request.method, "GET");
  }
}

TEST(ControllerSimTree, AnnotatedMembersAndValueTypesLoad) {
  ControllerSim sim;
  // $value wraps a value stored as written, even one with $ keys; $volatile and $command are
  // accepted annotations; an empty object stays an object value.
  sim.LoadTreeJson(R"({
    "n/": {
      "i": 5, "r": 1.0, "b": true, "s": "t", "u": null, "a": [1, "x", [2.5]],
      "o": {"k": 1},
      "v": {"$value": {"$raw": 1}, "$volatile": true},
      "c": {"$command": true},
      "e": {}
    }
  })");
  EXPECT_EQ(sim.GetValue("n/i"), pakt::Object(5));
  EXPECT_EQ(sim.GetValue("n/r"), pakt::Object(1.0));
  // JSON null loads as an empty pakt::Object.
  EXPECT_EQ(sim.GetValue("n/u"), pakt::Object());
  EXPECT_EQ(sim.GetValue("n/a")->ElementAt(2).ElementAt(0), pakt::Object(2.5));
  EXPECT_EQ(sim.GetValue("n/v")->MemberAt("$raw"), pakt::Object(1));
  EXPECT_EQ(sim.GetValue("n/e")->GetType(), pakt::Type::Object);
  EXPECT_FALSE(sim.GetValue("n/missing").has_value());
  // A directory has no value, and neither has a missing path.
  EXPECT_FALSE(sim.GetValue("n/").has_value());
}

TEST(ControllerSimTree, BadTreesAreRefusedWithThePlace) {
  const struct {
    const char* json;
    const char* mentions;
  } cases[] = {
      {"{", "tree:"},
      {"[1]", "node must be a JSON object"},
      {R"({"a/": 1})", "a/"},
      {R"({"a/b": 1})", "a/b"},
      {R"({"a": {"$volatile": 1}})", "$volatile"},
      {R"({"a": {"$other": 1}})", "$other"},
      {R"({"a": 1, "a": 2})", "duplicate"},
  };
  // Each bad tree must raise ControllerSimError whose text names the place or key at fault, with
  // parse errors prefixed by tree:.
  for (const auto& c : cases) {
    ControllerSim sim;
    try {
      sim.LoadTreeJson(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ControllerSimError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
  ControllerSim sim;
  // A file that cannot be read raises the same error.
  EXPECT_THROW(sim.LoadTreeFile("/nonexistent/tree.json"), ControllerSimError);
}

TEST(ControllerSimTree, OnlyLoopbackAddressesAreServed) {
  ControllerSim sim;
  // Start accepts only loopback addresses: the wildcard, a non-loopback address and text that is
  // no address are all refused.
  EXPECT_THROW(sim.Start("0.0.0.0"), ControllerSimError);
  EXPECT_THROW(sim.Start("192.0.2.1"), ControllerSimError);
  EXPECT_THROW(sim.Start("not-an-address"), ControllerSimError);
  sim.Start("127.0.0.2");
  // BaseUrl joins the address to the port that was actually bound.
  EXPECT_EQ(sim.BaseUrl(), "127.0.0.2:" + std::to_string(sim.Port()));
  sim.Stop();
  // A second Stop must be harmless.
  sim.Stop();
}

TEST(ControllerSimProgram, PrintsItsPortAndStopsOnSigterm) {
  const std::string program = "../../tools/controller-sim/controller-sim";
  // The path is relative to the test's working directory; the test is skipped when no executable
  // program is there.
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "controller-sim not built";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's stdout goes into the pipe so the parent can read the port it prints; if exec
    // fails the child exits with 127.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    // Port 0 lets the system choose a free port, which the program prints as its first line.
    execl(program.c_str(), program.c_str(), "--port", "0", "--tree",
          ControllerSim::DefaultTreePath().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  // atoi reads the leading digits of that line.
  const int port = std::atoi(line);
  EXPECT_GT(port, 0);

  pakt::Client client;
  Values results;
  client.Get({"127.0.0.1:" + std::to_string(port) + "/card/"}, results);
  EXPECT_EQ(results[0], Listing({"slot0_1/"}));

  // SIGTERM must lead to a normal exit with status 0 rather than death by the signal.
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(lines);
}

}  // namespace
