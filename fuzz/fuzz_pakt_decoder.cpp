// Feeds arbitrary bytes to the pakt decoder. The first input byte is the size of the pieces the
// rest is fed in (0: all at once); the outcome, memory budget included, must not depend on it. A
// complete value must survive encode -> decode unchanged, and encode to the same bytes again,
// also after every array in it has been turned from the packed into the general form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "transport/pakt.h"

namespace {

pakt::DecoderLimits FuzzLimits() {
  pakt::DecoderLimits limits;
  limits.maxTotalBytes = 1u << 20;
  limits.maxElements = 1u << 16;
  limits.memoryAllowance = 1u << 12;  // small, so that inputs reach the budget
  return limits;
}

// The encoding of a value holds no redundant colons or chunks, so it can be shorter than the
// input the value came from: reading it back is not held to the input's budget.
pakt::DecoderLimits RoundTripLimits() {
  pakt::DecoderLimits limits = FuzzLimits();
  limits.memoryAllowance = 1u << 30;
  return limits;
}

// Hands out every element of every array, which turns packed arrays into the general form.
void Unpack(const pakt::Object& value) {
  std::vector<const pakt::Object*> pending{&value};
  while (!pending.empty()) {
    const pakt::Object* next = pending.back();
    pending.pop_back();
    if (next->GetType() == pakt::Type::Array) {
      for (const pakt::Object& element : next->SequenceRef()) pending.push_back(&element);
    } else if (next->GetType() == pakt::Type::Object) {
      for (auto it = next->MemberBegin(); it != next->MemberEnd(); ++it) pending.push_back(&it->second);
    }
  }
}

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  bool failed;
  bool complete;
  size_t consumed;
};

Outcome DecodeInPieces(const uint8_t* data, size_t size, size_t piece, pakt::Object& target) {
  pakt::Decoder decoder(FuzzLimits());
  decoder.Begin(target);
  size_t consumed = 0;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = piece < size - at ? piece : size - at;
    const ptrdiff_t used = decoder.Feed(data + at, n);
    if (used < 0) return {true, false, 0};
    Check(static_cast<size_t>(used) <= n);
    consumed += static_cast<size_t>(used);
    if (static_cast<size_t>(used) < n) {
      Check(decoder.Complete());
      break;
    }
  }
  Check(!decoder.Failed());
  return {false, decoder.Complete(), consumed};
}

std::vector<uint8_t> EncodeInPieces(const pakt::Object& value, size_t capacity) {
  pakt::Encoder encoder;
  encoder.Begin(value);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(capacity);
  for (;;) {
    const ptrdiff_t n = encoder.Fill(buffer.data(), capacity);
    Check(n >= 0);
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  pakt::Object whole;
  const Outcome a = DecodeInPieces(data, size, size == 0 ? 1 : size, whole);
  pakt::Object split;
  const Outcome b = DecodeInPieces(data, size, piece, split);
  Check(a.failed == b.failed);
  if (a.failed) return 0;
  Check(a.complete == b.complete && a.consumed == b.consumed);
  if (!a.complete) return 0;
  Check(whole == split);

  const pakt::Object copy(whole);
  Check(copy == whole);
  (void)pakt::ToText(whole);

  const std::vector<uint8_t> encoded = pakt::Encode(whole);
  Check(!encoded.empty());
  Check(EncodeInPieces(whole, piece) == encoded);
  pakt::Object again;
  size_t consumed = 0;
  pakt::Decoder decoder(RoundTripLimits());
  decoder.Begin(again);
  const ptrdiff_t used = decoder.Feed(encoded.data(), encoded.size());
  consumed = used < 0 ? 0 : static_cast<size_t>(used);
  Check(decoder.Complete() && consumed == encoded.size());
  Check(again == whole);
  Check(pakt::Encode(again) == encoded);

  pakt::Object general(whole);
  Unpack(general);
  Check(general == whole && whole == general);
  Check(pakt::ToText(general) == pakt::ToText(whole));
  Check(EncodeInPieces(general, piece) == encoded);
  return 0;
}
