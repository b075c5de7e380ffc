// The driver against a controller node whose wire types come from a copy of the IDL of its own,
// compiled with the compiler's defaults in a program that links nothing of the driver
// (tests/dds/plain_peer): the handshake, a read and a write go through, so both sides' types are
// the same to DDS's type matching.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"

extern char** environ;

namespace {

using ::testing::ElementsAre;

const std::string kNode = "PLAINNODE";

// The peer program, alive while the object lives: it ends when its standard input closes.
class PlainPeer {
 public:
  explicit PlainPeer(dds_domainid_t domain) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string domainText = std::to_string(domain);
    char* argv[] = {const_cast<char*>(PLAIN_PEER_PATH), const_cast<char*>(domainText.c_str()),
                    const_cast<char*>(kNode.c_str()), nullptr};
    if (posix_spawn(&pid_, PLAIN_PEER_PATH, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
    // The peer says "ready" once its readers and writers exist.
    FILE* out = fdopen(output[0], "r");
    char line[32] = {};
    if (pid_ < 0 || out == nullptr || std::fgets(line, sizeof line, out) == nullptr ||
        std::string(line) != "ready\n") {
      ADD_FAILURE() << "the peer did not start";
    }
    if (out != nullptr) std::fclose(out);
  }
  ~PlainPeer() {
    if (stdin_ >= 0) close(stdin_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  PlainPeer(const PlainPeer&) = delete;
  PlainPeer& operator=(const PlainPeer&) = delete;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

TEST(PlainPeer, HandshakeReadAndWriteGoThrough) {
  const dds_domainid_t domain = quarn_test::ClaimDomainId();
  PlainPeer peer(domain);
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

}  // namespace
