// Feeds arbitrary bytes to Cyclone's deserialiser as a received sample of the control channel,
// then converts every value of a configuration reply as the driver would. The first input byte
// chooses the topic type (even: PelkConfiguration, odd: Message); the rest is the serialised
// sample, encapsulation header first.
//
// A sample that deserialises must be within its bounds (it serialises again), and its
// serialised form must read back to the same bytes. Converting a value may only fail with a DDS
// exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

#include "dds/dds_exception.h"
#include "dds/sample.h"
#include "dds/value_conversion.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
bool RoundTrip(std::span<const uint8_t> bytes, Sample<T>& sample) {
  if (!Deserialize(bytes, sample)) return false;
  const std::vector<uint8_t> once = Serialize(*sample);
  Sample<T> again;
  Check(Deserialize(once, again));
  Check(Serialize(*again) == once);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  if (data[0] % 2 == 1) {
    Sample<Message> message;
    RoundTrip(bytes, message);
    return 0;
  }
  Sample<PelkConfiguration> reply;
  if (!RoundTrip(bytes, reply)) return 0;
  for (uint32_t i = 0; i < reply->values._length; ++i) {
    std::deque<pakt::Object> values;
    try {
      values.push_back(FromConfigurationValue(reply->values._buffer[i]));
    } catch (const DDSException&) {
    }
  }
  return 0;
}
