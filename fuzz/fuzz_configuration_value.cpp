// Feeds arbitrary JSON text and zstd frames to FromConfigurationValue, as a controller's reply
// value may carry them. The first input byte chooses the carrier: below 128 a JSON value, else a
// compressed value whose uncompressed kind is the byte modulo 10; the rest is the text or the
// frame.
//
// Conversion may only fail with a DDS exception. A JSON object or array that converts and holds
// no reals and no nulls is sent back as text (ConfigurationValueText) that converts to the same
// value, so strings and keys survive escaping.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dds/configuration_value.h"
#include "dds/dds_exception.h"
#include "dds/sample.h"
#include "dds/value_conversion.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ExactText(const pakt::Object& value) {
  switch (value.GetType()) {
    case pakt::Type::Real:
    case pakt::Type::Undefined:
      return false;
    case pakt::Type::Array:
      for (const pakt::Object& element : value.SequenceRef())
        if (!ExactText(element)) return false;
      return true;
    case pakt::Type::Object:
      for (const auto& [key, member] : value.MapRef())
        if (!ExactText(member)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Sample<PelkConfiguration> reply;
  ConfigurationValue& value = AppendValue(reply->values);
  const bool json = data[0] < 128;
  if (json) {
    SetJsonValue(value, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    SetCompressedValue(value, data[0] % 10, data + 1, static_cast<uint32_t>(size - 1));
  }
  pakt::Object result;
  try {
    result = FromConfigurationValue(value);
  } catch (const DDSException&) {
    return 0;
  }
  if (!json || !ExactText(result)) return 0;
  // Keys cut at a NUL can merge members; the text of the result still reads back as the result.
  ConfigurationValue& echo = AppendValue(reply->values);
  SetJsonValue(echo, ConfigurationValueText(result));
  Check(FromConfigurationValue(echo) == result);
  return 0;
}
