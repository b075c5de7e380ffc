// Feeds arbitrary bytes to the field access of the wire structures as a serialised sample. The
// first input byte chooses the structure; the rest is the sample, encapsulation header first.
// Every member that can be named is read and copied out of it: each either works or fails with a
// DDS exception. Both ways agree with Cyclone's own deserialiser: where it accepts the sample,
// every read succeeds with the value the deserialised sample holds, and every copy succeeds and
// leaves the sample it fills as a copy from the deserialised sample does; where it refuses the
// sample, the structure's last member, where it can be named, does not read (reading it passes
// over every other member); where a read succeeds and so does a copy, the copy holds the value
// read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dds/dds_exception.h"
#include "dds/field_access.h"
#include "tests/dds/any_sample.h"

namespace {

struct Structure {
  const char* name;
  std::vector<const char*> members;
};

const Structure kStructures[] = {
    {"PelkConfiguration", {"hosts", "sequenceNum", "type"}},
    {"Message",
     {"targetLogicalNodeID", "sourceLogicalNodeID", "messageBody", "myReferenceNumber",
      "yourReferenceNumber", "time.seconds", "time.nanoseconds", "fragmentNumber", "moreFragments"}},
    {"MultiSampleParameterDataArray", {"parameterID", "quality", "valueInstance"}},
    {"MultiSampleParameterDataPelk",
     {"parameterID", "time.seconds", "time.nanoseconds", "vrtTrailer", "samplingType", "quality",
      "valueInstance"}},
    {"VrtExtContextData", {"parameterID"}},
    {"VrtIfContextData", {"parameterID"}},
    {"Time", {"seconds", "nanoseconds"}},
};

template <typename Call>
bool Works(Call&& call) {
  try {
    call();
    return true;
  } catch (const DDSException&) {
    return false;
  }
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Structure& structure = kStructures[data[0] % std::size(kStructures)];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const FieldAccess& access = FieldAccess::Of(structure.name);

  quarn_test::AnySample sample(structure.name);
  const bool accepted = sample.Deserialize(bytes);
  const std::string last = access.MemberNames().back();
  for (const char* member : structure.members) {
    std::optional<FieldValue> value;
    Works([&] { value = access.ReadSerialized(bytes, member); });
    quarn_test::AnySample copied(structure.name);
    const bool copiedOut = Works([&] { access.CopySerialized(copied.get(), bytes, member); });
    if (value && copiedOut) Check(CompareFieldValues(access.Read(copied.get(), member), *value) == 0);
    if (!accepted) {
      Check(!value || member != last);
      continue;
    }

    Check(value && CompareFieldValues(access.Read(sample.get(), member), *value) == 0);
    quarn_test::AnySample expected(structure.name);
    access.Copy(expected.get(), sample.get(), member);
    Check(copiedOut && copied.Serialize() == expected.Serialize());
  }
  return 0;
}
