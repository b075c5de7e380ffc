#pragma once
// The plain controller node (tests/dds/plain_peer) as a child process, alive while the object
// lives: it ends when its standard input closes. A test that uses it gets the program's path as
// PLAIN_PEER_PATH (tests/dds/CMakeLists.txt).
//
//   quarn_test::PlainPeer peer(domain, "PLAINNODE", {"--source", ""});

#include <dds/dds.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quarn_test {

class PlainPeer {
 public:
  // Returns once the peer's readers and writers exist.
  PlainPeer(dds_domainid_t domain, const std::string& node, std::vector<std::string> options = {}) {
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
    std::vector<std::string> words = {PLAIN_PEER_PATH, std::to_string(domain), node};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PLAIN_PEER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    stdin_ = input[1];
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

}  // namespace quarn_test
