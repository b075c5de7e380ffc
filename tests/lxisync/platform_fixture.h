#pragma once
// A platform root initialized against one controller stand-in on 127.0.0.1, with its call log in
// a private directory, for the end-to-end tests of the LxiSync collections and their items.
// Also: a second stand-in for nodes served by two controllers, and loopback TCP listeners that
// stand for LAN event receivers, and one that never answers.
//
// Built with QUARN_TEST_OVER_DDS=1 (the test_*_dds programs), the session reaches the stand-ins
// over DDS instead, through their DDS faces in a domain of the test's own; the same tests then
// check the same members. Tests of what only HTTP has (its response cache, its status codes
// beyond 404 and 405) say so with SKIP_OVER_DDS.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"
#include "tests/support/failure.h"
#include "tests/support/over_dds.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/http_client_manager.h"
#include "transport/pakt.h"

namespace lxisync_test {

// The tree path of the platform's node below the stand-in's one card.
inline std::string Node(const std::string& path) { return "card/slot0_1/platform_1_3/" + path; }

// An array value of the given elements, as a controller lists a node.
inline pakt::Object List(std::initializer_list<pakt::Object> elements) {
  pakt::Object list;
  list.ResizeArray(static_cast<uint32_t>(elements.size()));
  uint32_t i = 0;
  for (const pakt::Object& element : elements) list.Element(i++) = element;
  return list;
}

using quarn_test::Failure;

using quarn_test::CommandBody;
using quarn_test::kOverDds;
using quarn_test::OtherRefusalMessage;

// Codes of the LxiSync objects' frame.
namespace codes {
inline constexpr HRESULT kNotConnected = MakeHresult(0x8004701D);
inline constexpr HRESULT kInstrumentStatus = MakeHresult(0x80047001);
inline constexpr HRESULT kMethodNotSupported = MakeHresult(0x80047011);
inline constexpr HRESULT kPropertyNotSupported = MakeHresult(0x80047012);
inline constexpr HRESULT kInternal = MakeHresult(0x80044000);
inline constexpr HRESULT kNetwork = MakeHresult(0x80044001);
inline constexpr HRESULT kNotConsistent = MakeHresult(0x80044050);
using quarn_test::kOtherRefusal;
}  // namespace codes

// Fault injection: reads of the listed keys, fresh or not, come back with an empty reply list.
class ReplylessManager : public HTTPClientManager {
 public:
  explicit ReplylessManager(std::set<std::string> keys) : keys_(std::move(keys)) {}
  void GetMember(int handle, const std::string& member,
                 std::deque<pakt::Object>& results) override {
    if (keys_.count(member) != 0) return;
    HTTPClientManager::GetMember(handle, member, results);
  }
  void GetMemberFresh(int handle, const std::string& member,
                      std::deque<pakt::Object>& results) override {
    if (keys_.count(member) != 0) return;
    HTTPClientManager::GetMemberFresh(handle, member, results);
  }

 private:
  std::set<std::string> keys_;
};

class PlatformFixture : public ::testing::Test {
 protected:
  PlatformFixture() {
    // The option string is lower-cased before use, so the log path must be lower case already.
    static std::atomic<int> serial{0};
    directory = "/tmp/quarn-lxisync-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    mkdir(directory.c_str(), 0700);
    logPath = directory + "/call.log";
    sim.LoadDefaultTree();
    sim.Start();
    host = sim.BaseUrl();
    if (kOverDds) {
      ddsDomain = quarn_test::ClaimDomainId();
      simFace = std::make_unique<ControllerDdsFace>(sim, ddsDomain, host);
      simFace->Start();
    }
  }

  ~PlatformFixture() override {
    platform.reset();
    simFace.reset();
    otherFace.reset();
    sim.Stop();
    other.Stop();
    std::remove(logPath.c_str());
    std::remove((directory + "/selftest.log").c_str());
    rmdir(directory.c_str());
  }

  // Uncached, so every read reaches the stand-in, unless `cached`.
  void Initialize(bool cached = false) {
    std::string driverSetup = "DriverSetup=LogFile=" + logPath;
    if (kOverDds) {
      if (!platform->clientManager) quarn_test::UseFastDdsTransport(*platform, ddsDomain);
      driverSetup += quarn_test::DdsDriverSetupEntries(ddsDomain);
    }
    ASSERT_EQ(platform->Initialize(host, false, false,
                                   std::string(cached ? "Cache=True" : "Cache=False") + "," +
                                       driverSetup),
              0);
  }

  // The session's HTTP client, with its response cache.
  pakt::Client& HttpClient() {
    return dynamic_cast<HTTPClientManager&>(*platform->clientManager).client;
  }

  // Shortens the time limit of one exchange with the controller, over either transport.
  void SetRequestTimeout(std::chrono::milliseconds timeout) {
    if (kOverDds) {
      dynamic_cast<DDSClientManager&>(*platform->clientManager).requestTimeout = timeout;
    } else {
      HttpClient().SetTimeoutForTesting(timeout);
    }
  }

  // Makes the next Initialize use a transport that answers reads of the given member keys with no
  // reply at all, as no HTTP controller can.
  void AnswerNothingFor(std::set<std::string> keys) {
    auto manager = std::make_unique<ReplylessManager>(std::move(keys));
    manager->session = platform->self;
    platform->clientManager = std::move(manager);
  }

  ImpQuarnInherent* Session() { return platform->self; }

  // Each call fails with 0x8004701D before the first Initialize and after Close, and none of them
  // reaches the stand-in.
  void ExpectEachNeedsAConnection(const std::vector<std::function<void()>>& calls) {
    for (const auto& call : calls) EXPECT_EQ(Failure(call).code, codes::kNotConnected);
    Initialize();
    ASSERT_EQ(platform->Close(), 0);
    sim.ClearRequests();
    for (const auto& call : calls) EXPECT_EQ(Failure(call).code, codes::kNotConnected);
    EXPECT_EQ(sim.RequestCount(), 0u);
  }

  // The address of a tree path of the first (or the other) stand-in, as the driver writes it.
  std::string Address(const std::string& treePath) const { return host + "/" + treePath; }
  std::string OtherAddress(const std::string& treePath) const {
    return other.BaseUrl() + "/" + treePath;
  }

  // Starts the other stand-in and registers `path` on both, as one node of two addresses.
  int NodeOnTwoControllers(const std::string& path) {
    if (!other.Running()) {
      other.LoadDefaultTree();
      other.Start();
    }
    // A test may have started the other stand-in itself, with a tree of its own.
    if (kOverDds && !otherFace) {
      otherFace = std::make_unique<ControllerDdsFace>(other, ddsDomain, other.BaseUrl());
      otherFace->Start();
      quarn_test::WaitForPeers(dynamic_cast<DDSClientManager&>(*platform->clientManager), 2);
    }
    return platform->clientManager->AddNode({Address(Node("")), OtherAddress(Node(""))}, path);
  }

  std::deque<std::string> Addresses(int node) {
    return platform->clientManager->GetAddressGroup(node);
  }

  // The requests of one method that reached a tree path.
  static std::vector<SimRequest> RequestsTo(const ControllerSim& server, const std::string& method,
                                            const std::string& treePath) {
    std::vector<SimRequest> found;
    for (const SimRequest& r : server.Requests()) {
      if (r.method == method && r.path == treePath) found.push_back(r);
    }
    return found;
  }
  std::vector<SimRequest> PutsTo(const std::string& treePath) const {
    return RequestsTo(sim, "PUT", treePath);
  }

  // Call-log lines with the time cut out: "call <trace>    <parameters>", "Error:  ...".
  std::vector<std::string> LogLines() const {
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Function call:  ")) line = "call " + line.substr(16 + 24 + 2);
      lines.push_back(line);
    }
    return lines;
  }

  ControllerSim sim;
  ControllerSim other;
  // Over DDS: the domain of this test and the stand-ins' faces in it.
  dds_domainid_t ddsDomain = 0;
  std::unique_ptr<ControllerDdsFace> simFace;
  std::unique_ptr<ControllerDdsFace> otherFace;
  std::string host;
  std::string directory;
  std::string logPath;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

// Where a body's bytes hold a key: keys travel as their plain bytes after a key marker.
inline std::size_t KeyOffset(const std::vector<uint8_t>& body, const std::string& key) {
  const std::string bytes(body.begin(), body.end());
  return bytes.find(key);
}

// A TCP socket on 127.0.0.1, listening or merely bound (so that a connect is refused).
class LoopbackListener {
 public:
  explicit LoopbackListener(bool listening = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && listen(fd_, 8) != 0) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot open a loopback TCP socket";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::string Destination(const std::string& eventId) const {
    return "127.0.0.1:" + std::to_string(port_) + "/" + eventId;
  }
  int Descriptor() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t Port() const { return port_; }

  // The bytes of the next connection, read until the sender closes it; `connected` says whether
  // a connection arrived within the wait.
  std::string Receive(int waitMs, bool* connected) const {
    *connected = false;
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, waitMs) <= 0) return std::string();
    const int peer = accept(fd_, nullptr, nullptr);
    if (peer < 0) return std::string();
    *connected = true;
    std::string received;
    for (;;) {
      pollfd in{peer, POLLIN, 0};
      if (poll(&in, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    close(peer);
    return received;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 that never answers a connect: it listens with a backlog of 0 and one
// connection nobody accepts fills that backlog, so the kernel drops every further SYN and the
// connecting side waits in SYN_SENT until it gives up by itself.
class SilentListener {
 public:
  SilentListener() : listener_(false) {
    const int fd = listener_.Descriptor();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen(fd, 0) != 0 || filler_ < 0 ||
        connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ADD_FAILURE() << "cannot fill the backlog of a loopback listener";
    }
  }
  ~SilentListener() {
    if (filler_ >= 0) close(filler_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string Destination(const std::string& eventId) const {
    return listener_.Destination(eventId);
  }

  // Closes the port: a connect still waiting is refused at its next SYN.
  void Close() {
    if (filler_ >= 0) close(filler_);
    filler_ = -1;
    listener_.Close();
  }

  // True while some socket of this network namespace waits in SYN_SENT for this port.
  bool HasPendingConnect() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = remote.find(':');
      if (colon == std::string::npos || state != "02") continue;
      if (std::stoul(remote.substr(colon + 1), nullptr, 16) == listener_.Port()) return true;
    }
    return false;
  }

 private:
  LoopbackListener listener_;
  int filler_ = -1;
};

// Multicast would leave the machine unless the test runs in the namespace of scripts/netns.sh.
inline bool InPrivateNetwork() {
  const char* flag = std::getenv("QUARN_IN_NETNS");
  return flag != nullptr && std::string(flag) == "1";
}

}  // namespace lxisync_test
