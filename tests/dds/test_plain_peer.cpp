// The driver against a controller node whose wire types come from a copy of the IDL of its own,
// compiled with the compiler's defaults in a program that links nothing of the driver
// (tests/dds/plain_peer): the handshake, a read and a write go through, so both sides' types are
// the same to DDS's type matching. And a program that exits with a session open while that node
// keeps replying.

#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"
#include "tests/support/plain_peer.h"

namespace {

using ::testing::ElementsAre;

const std::string kNode = "PLAINNODE";

TEST(PlainPeer, HandshakeReadAndWriteGoThrough) {
  const dds_domainid_t domain = quarn_test::ClaimDomainId();
  quarn_test::PlainPeer peer(domain, kNode);
  auto platform = std::make_unique<ImpPlatform>();
  DDSClientManager& manager = quarn_test::UseFastDdsTransport(*platform, domain);

  // The node's replies come from a best-effort writer: only a reader with the default reader QoS
  // meets it.
  manager.SetupNodes({kNode});
  EXPECT_THAT(manager.setupNodes, ElementsAre(kNode));

  try {
    pakt::Object value;
    manager.GetUrl(kNode + "/chassis/name", value);
    EXPECT_EQ(value.AsString(), "peer:" + kNode + "/chassis/name");
    manager.PutUrl(kNode + "/chassis/name", pakt::Object(std::string("x")));
  } catch (const InternalException& e) {
    ADD_FAILURE() << std::hex << e.code << " " << e.message;
  }
}

// Cyclone's receive threads call the session's filters until the process ends, also while its
// static objects are being destroyed: under the sanitizers a filter that reads a destroyed object
// ends the program with an error.
TEST(PlainPeer, AProgramThatExitsWithASessionOpenWhileRepliesKeepArrivingExitsCleanly) {
  const dds_domainid_t domain = quarn_test::ClaimDomainId();
  quarn_test::PlainPeer peer(domain, kNode, {"--flood"});
  const std::string domainText = std::to_string(domain);
  char* argv[] = {const_cast<char*>(SESSION_LEFT_OPEN_PATH), const_cast<char*>(domainText.c_str()),
                  nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, SESSION_LEFT_OPEN_PATH, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace
