// One boolean member read and written through pakt::Client, against the same request made with a
// bare libcurl easy handle that keeps its connection, both on an in-process controller stand-in.
// The difference is the client's own cost per request (queueing, multi interface, callbacks).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

constexpr const char* kMember = "card/slot0_1/platform_1_3/alarms/ALARM0/enabled";

ControllerSim& Sim() {
  static ControllerSim* sim = [] {
    auto* started = new ControllerSim();
    started->LoadDefaultTree();
    started->Start();
    return started;
  }();
  return *sim;
}

std::string MemberUrl() { return Sim().BaseUrl() + "/" + kMember; }

void BM_ClientGetBool(benchmark::State& state) {
  // The client is built once, outside the timed loop, so only its requests are timed.
  pakt::Client client;
  const std::deque<std::string> urls{MemberUrl()};
  std::deque<pakt::Object> results;
  for (auto _ : state) {
    results.clear();
    client.Get(urls, results);
    benchmark::DoNotOptimize(results[0].AsBool());
  }
}
BENCHMARK(BM_ClientGetBool);

void BM_ClientPutBool(benchmark::State& state) {
  pakt::Client client;
  const std::deque<std::string> urls{MemberUrl()};
  const pakt::Object value(true);
  for (auto _ : state) client.PutSame(urls, value);
}
BENCHMARK(BM_ClientPutBool);

// libcurl write callback: appends each received piece to the vector in userdata; returning size *
// count tells libcurl every byte was taken, and any other count would end the transfer with an
// error.
size_t Collect(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::vector<uint8_t>*>(userdata)->insert(
      static_cast<std::vector<uint8_t>*>(userdata)->end(), data, data + size * count);
  return size * count;
}

// The body of a PUT and how much of it libcurl has already been given.
struct Upload {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
};

// libcurl read callback: copies as much of the unsent rest as the buffer holds, e.g. a 3-byte body
// and a 16384-byte buffer give 3 bytes, then 0 on the next call, which ends the upload.
size_t Send(char* buffer, size_t size, size_t count, void* userdata) {
  auto* upload = static_cast<Upload*>(userdata);
  const size_t n = std::min(size * count, upload->bytes.size() - upload->offset);
  std::copy_n(upload->bytes.data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

// One easy handle reused for every request of a benchmark, so libcurl can keep its connection
// between them.
struct BareHandle {
  BareHandle() {
    easy = curl_easy_init();
    // An empty Expect header stops libcurl asking for 100-continue and waiting before it sends a
    // PUT body.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Content-Type: application/pakt");
    url = MemberUrl();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // No signals from libcurl, and small requests go out at once without Nagle's delay.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  }
  ~BareHandle() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::vector<uint8_t> body;
};

void BM_BareCurlGetBool(benchmark::State& state) {
  BareHandle handle;
  curl_easy_setopt(handle.easy, CURLOPT_HTTPGET, 1L);
  for (auto _ : state) {
    // The write callback appends, so the previous reply is cleared first.
    handle.body.clear();
    if (curl_easy_perform(handle.easy) != CURLE_OK) {
      state.SkipWithError("request failed");
      break;
    }
    pakt::Object value;
    pakt::Decode(handle.body.data(), handle.body.size(), value);
    benchmark::DoNotOptimize(value.AsBool());
  }
}
BENCHMARK(BM_BareCurlGetBool);

void BM_BareCurlPutBool(benchmark::State& state) {
  BareHandle handle;
  Upload upload;
  upload.bytes = pakt::Encode(pakt::Object(true));
  // UPLOAD makes each perform an HTTP PUT whose body comes from Send.
  curl_easy_setopt(handle.easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle.easy, CURLOPT_READFUNCTION, &Send);
  curl_easy_setopt(handle.easy, CURLOPT_READDATA, &upload);
  for (auto _ : state) {
    // Rewound each time; without it every PUT after the first would send an empty body.
    upload.offset = 0;
    if (curl_easy_perform(handle.easy) != CURLE_OK) {
      state.SkipWithError("request failed");
      break;
    }
  }
}
BENCHMARK(BM_BareCurlPutBool);

}  // namespace
