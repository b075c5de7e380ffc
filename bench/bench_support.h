#pragma once
// What the benchmarks share: their guard against driver failures, the resident set of the
// process, the controller-sim program run as a separate process, and a bare keep-alive libcurl
// handle making the driver's requests.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "session/internal_exception.h"
#include "transport/pakt.h"

extern char** environ;

namespace quarn_bench {

// Runs the benchmark's body, turning a driver failure into the benchmark's error.
template <class Body>
void Guarded(benchmark::State& st, Body&& body) {
  try {
    body();
  } catch (const Harrowline::QuarnException& e) {
    st.SkipWithError(("driver failure: " + std::string(e.message)).c_str());
  } catch (const std::exception& e) {
    st.SkipWithError(e.what());
  }
}

// The resident set of this process in bytes.
inline double ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  }
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

// The controller-sim program on an ephemeral loopback port, so that the stand-in's threads and
// request log are not counted in this process. `options` go to the program as they are.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> options = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {QUARN_CONTROLLER_SIM_PROGRAM, "--port", "0"};
    for (std::string& option : options) words.push_back(std::move(option));
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, words.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + words.front());
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) {
      Stop();
      throw std::runtime_error("controller-sim announced no port");
    }
    hostAndPort_ = "127.0.0.1:" + line;
  }
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& HostAndPort() const { return hostAndPort_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string hostAndPort_;
};

inline size_t CollectBody(char* data, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<std::vector<uint8_t>*>(userdata);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// One easy handle that keeps its connection, with the driver's request headers.
struct BareHandle {
  explicit BareHandle(std::string memberUrl) : url(std::move(memberUrl)) {
    easy = curl_easy_init();
    for (const char* header :
         {"Expect:", "Content-Type: application/pakt", "Accept: application/pakt,text/*"}) {
      headers = curl_slist_append(headers, header);
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  }
  ~BareHandle() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  BareHandle(const BareHandle&) = delete;
  BareHandle& operator=(const BareHandle&) = delete;

  // The status of the finished request, or 0 when it failed in transfer.
  long Status() {
    long status = 0;  // libcurl's type
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
      return 0;
    }
    return status;
  }
  bool Perform() { return Status() == 200; }

  std::string url;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::vector<uint8_t> body;
};

struct Upload {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
};

inline size_t Send(char* buffer, size_t size, size_t count, void* userdata) {
  auto* upload = static_cast<Upload*>(userdata);
  const size_t n = std::min(size * count, upload->bytes.size() - upload->offset);
  std::copy_n(upload->bytes.data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// The benchmark's loop of keep-alive GETs of an integer member that holds `expected`.
inline void BareGetLoop(benchmark::State& st, const std::string& memberUrl, int64_t expected) {
  BareHandle handle(memberUrl);
  curl_easy_setopt(handle.easy, CURLOPT_HTTPGET, 1L);
  int64_t out = 0;
  for (auto _ : st) {
    handle.body.clear();
    pakt::Object value;
    if (!handle.Perform() || !pakt::Decode(handle.body.data(), handle.body.size(), value) ||
        value.GetType() != pakt::Type::Integer) {
      st.SkipWithError("request failed");
      return;
    }
    out = value.AsInt64();
    benchmark::DoNotOptimize(out);
  }
  if (out != expected) st.SkipWithError("read a wrong value");
}

// The benchmark's loop of keep-alive PUTs of the integers 1, 2, ... to a member; the last one
// written.
inline int64_t BarePutLoop(benchmark::State& st, const std::string& memberUrl) {
  BareHandle handle(memberUrl);
  Upload upload;
  curl_easy_setopt(handle.easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle.easy, CURLOPT_READFUNCTION, &Send);
  curl_easy_setopt(handle.easy, CURLOPT_READDATA, &upload);
  int64_t val = 0;
  for (auto _ : st) {
    upload.bytes = pakt::Encode(pakt::Object(++val));
    upload.offset = 0;
    if (!handle.Perform()) {
      st.SkipWithError("request failed");
      break;
    }
  }
  return val;
}

}  // namespace quarn_bench
