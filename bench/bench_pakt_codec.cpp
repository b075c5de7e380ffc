// Encoding and decoding throughput of pakt bodies, each beside a plain memcpy of as many bytes.
// The encoder fills 16 KiB buffers and the decoder takes 16 KiB pieces, as the HTTP library
// hands them over.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/pakt.h"

namespace {

constexpr size_t kPiece = 16 * 1024;

// Freed heap stays with the process, so that each decode reuses memory instead of timing the
// kernel handing fresh pages back after the previous value was freed and trimmed.
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();

pakt::Object Reals() {
  pakt::Object array;
  array.ResizeArray(0);
  for (uint32_t i = 0; i < 1000000; ++i) array.Element(i) = pakt::Object(i * 0.25 - 1000.0);
  return array;
}

pakt::Object Integers() {
  pakt::Object array;
  array.ResizeArray(0);
  for (uint32_t i = 0; i < 1000000; ++i) array.Element(i) = pakt::Object(int64_t{i} * 7919 - 5);
  return array;
}

pakt::Object Members() {
  pakt::Object object;
  for (int i = 0; i < 10000; ++i) {
    std::string key = "member_" + std::to_string(i);
    pakt::Object& value = object.Member(key);
    switch (i % 7) {
      case 0: value = pakt::Object(int64_t{i}); break;
      case 1: value = pakt::Object(i * 1.5); break;
      case 2: value = pakt::Object(i % 2 == 0); break;
      case 3: value = pakt::Object("value " + std::to_string(i)); break;
      case 4:
        for (uint32_t k = 0; k < 4; ++k) value.Element(k) = pakt::Object(int64_t{i} + k);
        break;
      case 5: break;
      default:
        value.Member("enabled") = pakt::Object(true);
        value.Member("delay") = pakt::Object(0.001 * i);
        break;
    }
  }
  return object;
}

const pakt::Object& Sample(int which) {
  static const pakt::Object reals = Reals();
  static const pakt::Object integers = Integers();
  static const pakt::Object members = Members();
  return which == 0 ? reals : which == 1 ? integers : members;
}

const char* SampleName(int which) {
  return which == 0 ? "1M reals" : which == 1 ? "1M integers" : "10k mixed members";
}

void BM_Encode(benchmark::State& state) {
  const pakt::Object& value = Sample(static_cast<int>(state.range(0)));
  state.SetLabel(SampleName(static_cast<int>(state.range(0))));
  std::vector<uint8_t> buffer(kPiece);
  pakt::Encoder encoder;
  size_t total = 0;
  for (auto _ : state) {
    encoder.Begin(value);
    total = 0;
    for (;;) {
      const ptrdiff_t n = encoder.Fill(buffer.data(), buffer.size());
      if (n <= 0) break;
      total += static_cast<size_t>(n);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = pakt::Encode(Sample(static_cast<int>(state.range(0))));
  state.SetLabel(SampleName(static_cast<int>(state.range(0))));
  pakt::Decoder decoder;
  for (auto _ : state) {
    pakt::Object target;
    decoder.Begin(target);
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      const size_t n = std::min(kPiece, bytes.size() - at);
      if (decoder.Feed(bytes.data() + at, n) < 0) state.SkipWithError("decode failed");
    }
    if (!decoder.Complete()) state.SkipWithError("decode incomplete");
    // Freeing the value is the caller's cost, not the decoder's.
    state.PauseTiming();
    target = pakt::Object();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The same number of bytes as the sample's encoding, copied in one go.
void BM_Memcpy(benchmark::State& state) {
  const size_t size = pakt::Encode(Sample(static_cast<int>(state.range(0)))).size();
  state.SetLabel(SampleName(static_cast<int>(state.range(0))));
  std::vector<uint8_t> from(size, 0x5A);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
