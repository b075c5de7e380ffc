#pragma once
// The classic CDR form of the topic types, through Cyclone's own serialiser: what a writer puts on
// the wire and a reader accepts. A serialised sample starts with its 4-byte encapsulation header
// (classic CDR, big- or little-endian), then the sample with every primitive aligned to its size
// from the start of the sample.
//
// Bounds: Cyclone checks bounded sequences when it writes but not bounded strings (a C bounded
// string is an array, and one without its NUL is read past its end), so every sample is checked
// here first, naming the member that exceeds its bound. On reading, Cyclone refuses an over-long
// string or an element count above its bound, and the sample is dropped.

#include <cstdint>
#include <span>
#include <vector>

#include "dds/dds_exception.h"
#include "dds/type_support.h"
#include "dds/wire_types.h"

// Raise a DDSException naming the first member over its bound, such as
// "PelkConfiguration.targets[3]: 65 characters exceed its bound of 64".
void CheckBounds(const Message& sample);
void CheckBounds(const PelkConfiguration& sample);
void CheckBounds(const MultiSampleParameterDataArray& sample);

namespace dds_detail {
std::vector<uint8_t> SerializeWith(const void* sample, const dds_topic_descriptor_t& descriptor);
bool DeserializeWith(std::span<const uint8_t> serialized, void* target,
                     const dds_topic_descriptor_t& descriptor);
}  // namespace dds_detail

// Header and classic CDR of a sample, in this host's byte order. A bound exceeded raises
// DDSException; nothing is written then.
template <typename T>
std::vector<uint8_t> Serialize(const T& sample) {
  CheckBounds(sample);
  return dds_detail::SerializeWith(&sample, TopicType<T>::Descriptor());
}

// Reads one serialised sample (header first) into target, which must be zeroed and is owned by
// the caller (Sample<T> does both). False, with target left empty, when the bytes are not a sample
// of T in classic CDR: unknown header, cut short, a bound exceeded, a boolean or enumeration out
// of range. A union discriminator that matches no label is kept, with no member.
template <typename T>
bool Deserialize(std::span<const uint8_t> serialized, T& target) {
  return dds_detail::DeserializeWith(serialized, &target, TopicType<T>::Descriptor());
}
