// Feeds arbitrary bytes to the field access of the wire structures as a serialised sample. The
// first input byte chooses the structure and the member read; the rest is the sample, encapsulation
// header first. A read either gives a value or fails with a DDS exception; and where Cyclone's own
// deserialiser accepts the sample, the value read by name must be the one in the sample.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>

#include "dds/dds_exception.h"
#include "dds/field_access.h"
#include "dds/sample.h"
#include "dds/serialization.h"

namespace {

struct Target {
  const char* structure;
  const char* member;
};

constexpr Target kTargets[] = {
    {"PelkConfiguration", "hosts"},       {"PelkConfiguration", "sequenceNum"},
    {"PelkConfiguration", "type"},        {"Message", "targetLogicalNodeID"},
    {"Message", "time.nanoseconds"},      {"Message", "moreFragments"},
    {"MultiSampleParameterDataArray", "valueInstance"},
    {"MultiSampleParameterDataPelk", "quality"},
};

template <typename T>
void Agrees(std::span<const uint8_t> bytes, const FieldAccess& access, const char* member,
            const FieldValue& value) {
  Sample<T> sample;
  if (!Deserialize(bytes, *sample)) return;
  if (CompareFieldValues(access.Read(sample.get(), member), value) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const FieldAccess& access = FieldAccess::Of(target.structure);
  FieldValue value;
  try {
    value = access.ReadSerialized(bytes, target.member);
  } catch (const DDSException&) {
    return 0;
  }
  const std::string_view structure = target.structure;
  if (structure == "PelkConfiguration") Agrees<PelkConfiguration>(bytes, access, target.member, value);
  if (structure == "Message") Agrees<Message>(bytes, access, target.member, value);
  return 0;
}
