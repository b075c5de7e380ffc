#pragma once
// A sample of any wire structure that has a field-access description, chosen by its name: zeroed
// storage of the structure's size, filled by Cyclone's deserialiser from classic CDR (union
// discriminators open, as the driver's readers have them), written back by its serialiser, and
// its contents released when it goes.

#include <dds/dds.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dds/serialization.h"
#include "dds/type_support.h"
#include "dds/wire_types.h"

namespace quarn_test {

inline const dds_topic_descriptor_t& DescriptorOf(std::string_view structure) {
  static const struct {
    const char* name;
    const dds_topic_descriptor_t* generated;
  } kStructures[] = {
      {"Message", &Message_desc},
      {"Time", &Time_desc},
      {"FourOctets", &FourOctets_desc},
      {"PelkConfiguration", &PelkConfiguration_desc},
      {"MultiSampleParameterDataArray", &MultiSampleParameterDataArray_desc},
      {"MultiSampleParameterDataPelk", &MultiSampleParameterDataPelk_desc},
      {"VrtExtContextData", &VrtExtContextData_desc},
      {"VrtIfContextData", &VrtIfContextData_desc},
  };
  for (const auto& s : kStructures) {
    if (structure == s.name) return WithOpenUnionDiscriminators(*s.generated);
  }
  throw std::invalid_argument("no wire structure " + std::string(structure));
}

class AnySample {
 public:
  explicit AnySample(std::string_view structure)
      : descriptor_(DescriptorOf(structure)), storage_((descriptor_.m_size + 7) / 8) {}
  ~AnySample() { dds_sample_free(get(), &descriptor_, DDS_FREE_CONTENTS); }
  AnySample(const AnySample&) = delete;
  AnySample& operator=(const AnySample&) = delete;

  void* get() { return storage_.data(); }
  const void* get() const { return storage_.data(); }
  template <typename T>
  T* As() { return static_cast<T*>(get()); }

  // Empties the sample, then reads the bytes into it; false when Cyclone refuses them.
  bool Deserialize(std::span<const uint8_t> serialized) {
    dds_sample_free(get(), &descriptor_, DDS_FREE_CONTENTS);
    std::memset(get(), 0, storage_.size() * sizeof(uint64_t));
    return dds_detail::DeserializeWith(serialized, get(), descriptor_);
  }
  std::vector<uint8_t> Serialize() const { return dds_detail::SerializeWith(get(), descriptor_); }

 private:
  const dds_topic_descriptor_t& descriptor_;
  // Aligned for any member: the largest is 8 bytes.
  std::vector<uint64_t> storage_;
};

}  // namespace quarn_test
