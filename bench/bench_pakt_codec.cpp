// Encoding and decoding of pakt bodies, each beside a plain memcpy of as many bytes and beside
// msgpack-c packing and unpacking the same data; then the memory decoded values take.
//
// The encoder fills 16 KiB buffers and the decoder takes 16 KiB pieces, as the HTTP library
// hands them over. msgpack-c is given its fastest paths: numbers are packed from plain vectors
// into a reused buffer, the mixed object from its own value tree, and bodies are unpacked whole
// (its streaming reader would add a copy).
//
// Memory is measured in a fresh process (this program run again with --decoded-memory), so that
// what earlier benchmarks left in the heap does not hide pages the decoded value takes.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <msgpack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "transport/pakt.h"

namespace {

constexpr size_t kPiece = 16 * 1024;
constexpr uint32_t kNumbers = 1000000;

// Freed heap stays with the process, so that each decode reuses memory instead of timing the
// kernel handing fresh pages back after the previous value was freed and trimmed.
void KeepHeap() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
}

double RealAt(uint32_t i) { return i * 0.25 - 1000.0; }
int64_t IntegerAt(uint32_t i) { return int64_t{i} * 7919 - 5; }

pakt::Object Decoded(const std::vector<uint8_t>& bytes) {
  pakt::Object value;
  if (!pakt::Decode(bytes.data(), bytes.size(), value)) std::abort();
  return value;
}

// Arrays as a reply brings them: decoded, so packed.
pakt::Object Reals() {
  pakt::Object array;
  array.ResizeArray(kNumbers);
  for (uint32_t i = 0; i < kNumbers; ++i) array.Element(i) = pakt::Object(RealAt(i));
  return Decoded(pakt::Encode(array));
}

pakt::Object Integers() {
  pakt::Object array;
  array.ResizeArray(kNumbers);
  for (uint32_t i = 0; i < kNumbers; ++i) array.Element(i) = pakt::Object(IntegerAt(i));
  return Decoded(pakt::Encode(array));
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
  return Decoded(pakt::Encode(object));
}

const pakt::Object& Sample(int which) {
  static const pakt::Object reals = Reals();
  static const pakt::Object integers = Integers();
  static const pakt::Object members = Members();
  return which == 0 ? reals : which == 1 ? integers : members;
}

const std::vector<uint8_t>& SampleBytes(int which) {
  static const std::vector<uint8_t> bytes[3] = {pakt::Encode(Sample(0)), pakt::Encode(Sample(1)),
                                                pakt::Encode(Sample(2))};
  return bytes[which];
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
  const std::vector<uint8_t>& bytes = SampleBytes(static_cast<int>(state.range(0)));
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
  const size_t size = SampleBytes(static_cast<int>(state.range(0))).size();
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

// ---------------------------------------------------------------------------------------------
// msgpack-c with the same data. Throughput is counted in pakt bytes, so that the rates compare
// the same work whatever each format's size.

// The pakt value written with msgpack-c's packer (the conversion is not timed).
void PackValue(msgpack_packer* packer, const pakt::Object& value) {
  switch (value.GetType()) {
    case pakt::Type::Integer: msgpack_pack_int64(packer, value.AsInt64()); break;
    case pakt::Type::Boolean:
      if (value.AsBool()) {
        msgpack_pack_true(packer);
      } else {
        msgpack_pack_false(packer);
      }
      break;
    case pakt::Type::Real: msgpack_pack_double(packer, value.AsReal()); break;
    case pakt::Type::String: {
      const std::string& text = value.StringRef();
      msgpack_pack_str_with_body(packer, text.data(), text.size());
      break;
    }
    case pakt::Type::Array:
      msgpack_pack_array(packer, value.ArraySize());
      for (const pakt::Object& element : value.SequenceRef()) PackValue(packer, element);
      break;
    case pakt::Type::Object:
      msgpack_pack_map(packer, value.MemberCount());
      for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        msgpack_pack_str_with_body(packer, it->first.data(), it->first.size());
        PackValue(packer, it->second);
      }
      break;
    default: msgpack_pack_nil(packer); break;
  }
}

struct MsgpackSample {
  std::vector<double> reals;
  std::vector<int64_t> integers;
  std::vector<char> bytes;       // the packed form
  msgpack_unpacked tree;         // its value tree (the mixed object packs from it)
};

const MsgpackSample& Msgpack(int which) {
  static MsgpackSample samples[3];
  MsgpackSample& sample = samples[which];
  if (!sample.bytes.empty()) return sample;
  pakt::Object copy(Sample(which));  // a copy: element access would unpack the shared sample
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  PackValue(&packer, copy);
  sample.bytes.assign(buffer.data, buffer.data + buffer.size);
  msgpack_sbuffer_destroy(&buffer);
  for (uint32_t i = 0; which == 0 && i < kNumbers; ++i) sample.reals.push_back(RealAt(i));
  for (uint32_t i = 0; which == 1 && i < kNumbers; ++i) sample.integers.push_back(IntegerAt(i));
  msgpack_unpacked_init(&sample.tree);
  size_t offset = 0;
  if (msgpack_unpack_next(&sample.tree, sample.bytes.data(), sample.bytes.size(), &offset) !=
      MSGPACK_UNPACK_SUCCESS) {
    std::abort();
  }
  return sample;
}

void BM_MsgpackPack(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const MsgpackSample& sample = Msgpack(which);
  state.SetLabel(SampleName(which));
  msgpack_sbuffer buffer;
  msgpack_sbuffer_init(&buffer);
  msgpack_packer packer;
  msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
  for (auto _ : state) {
    msgpack_sbuffer_clear(&buffer);
    if (which == 0) {
      msgpack_pack_array(&packer, sample.reals.size());
      for (double x : sample.reals) msgpack_pack_double(&packer, x);
    } else if (which == 1) {
      msgpack_pack_array(&packer, sample.integers.size());
      for (int64_t x : sample.integers) msgpack_pack_int64(&packer, x);
    } else {
      msgpack_pack_object(&packer, sample.tree.data);
    }
    benchmark::DoNotOptimize(buffer.data);
  }
  if (buffer.size != sample.bytes.size() && which == 2) state.SkipWithError("packed size differs");
  msgpack_sbuffer_destroy(&buffer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes(which).size()));
}

void BM_MsgpackUnpack(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const MsgpackSample& sample = Msgpack(which);
  state.SetLabel(SampleName(which));
  for (auto _ : state) {
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    size_t offset = 0;
    if (msgpack_unpack_next(&result, sample.bytes.data(), sample.bytes.size(), &offset) !=
        MSGPACK_UNPACK_SUCCESS) {
      state.SkipWithError("unpack failed");
    }
    benchmark::DoNotOptimize(result.data);
    state.PauseTiming();
    msgpack_unpacked_destroy(&result);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes(which).size()));
}

BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MsgpackPack)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MsgpackUnpack)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Memory of decoded values, measured in a fresh process.

// Bodies of about 1 MB whose every few bytes make a value: the shapes that cost the most memory
// per byte of input.
std::vector<uint8_t> HostileBody(int which) {
  static const std::vector<std::vector<uint8_t>> units = {
      {0x5B, 0x5D},                    // [] empty arrays
      {0x7E},                          // ~  undefined values
      {0x5B, 0x7E, 0x5D},              // [~] arrays of one element
      {0x27, 0x00, 0x61},              // 'a one-byte strings
      {0x7B, 0x5E, 0x7E, 0x7D},        // {^~} objects of one member
  };
  std::vector<uint8_t> body{0x5B};
  while (body.size() < (1u << 20)) body.insert(body.end(), units[which].begin(), units[which].end());
  body.push_back(0x5D);
  return body;
}

const char* HostileName(int which) {
  static const char* names[] = {"[[][]...]", "[~~...]", "[[~][~]...]", "['a''a'...]",
                                "[{^~}{^~}...]"};
  return names[which];
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The child's side: decodes the body in the file in 16 KiB pieces and prints
// "<ok> <input bytes> <heap bytes added> <resident bytes added>".
int MeasureDecodedMemory(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const size_t heapBefore = HeapInUse();
  const size_t residentBefore = ResidentBytes();
  pakt::Object target;
  pakt::Decoder decoder;
  decoder.Begin(target);
  bool ok = true;
  for (size_t at = 0; at < bytes.size() && ok; at += kPiece) {
    ok = decoder.Feed(bytes.data() + at, std::min(kPiece, bytes.size() - at)) >= 0;
  }
  ok = ok && decoder.Complete();
  std::printf("%d %zu %zu %zu\n", ok ? 1 : 0, bytes.size(), HeapInUse() - heapBefore,
              ResidentBytes() - residentBefore);
  return 0;
}

struct Measured {
  bool ok = false;
  double input = 0;
  double heap = 0;
  double resident = 0;
};

Measured MeasureInChild(const std::vector<uint8_t>& body) {
  char path[] = "/tmp/bench_pakt_codec.XXXXXX";
  const int fd = mkstemp(path);
  Measured measured;
  if (fd < 0) return measured;
  if (write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) std::abort();
  close(fd);
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --decoded-memory " + path;
  if (FILE* child = popen(command.c_str(), "r")) {
    int ok = 0;
    size_t input = 0, heap = 0, resident = 0;
    if (std::fscanf(child, "%d %zu %zu %zu", &ok, &input, &heap, &resident) == 4) {
      measured = {ok == 1, static_cast<double>(input), static_cast<double>(heap),
                  static_cast<double>(resident)};
    }
    pclose(child);
  }
  unlink(path);
  return measured;
}

// Resident memory after decoding the 1M-real array, against its 8 MB of numbers.
void BM_ResidentAfterDecodingReals(benchmark::State& state) {
  Measured m;
  for (auto _ : state) m = MeasureInChild(SampleBytes(0));
  if (!m.ok) state.SkipWithError("decode failed");
  state.counters["resident_per_payload"] = m.resident / (8.0 * kNumbers);
  state.counters["heap_per_payload"] = m.heap / (8.0 * kNumbers);
}

// Heap taken by the decoded value per byte of a hostile body (or 0 decoded: the budget stopped
// it, and the heap is what it held when it stopped).
void BM_HostileBodyMemory(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(HostileName(which));
  Measured m;
  for (auto _ : state) m = MeasureInChild(HostileBody(which));
  state.counters["decoded"] = m.ok ? 1 : 0;
  state.counters["heap_per_input_byte"] = m.input > 0 ? m.heap / m.input : 0;
}

BENCHMARK(BM_ResidentAfterDecodingReals)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileBodyMemory)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--decoded-memory") == 0) {
    return MeasureDecodedMemory(argv[2]);
  }
  KeepHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
