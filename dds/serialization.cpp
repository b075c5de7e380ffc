#include "dds/serialization.h"

#include <dds/ddsi/ddsi_cdrstream.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

// Encapsulation identifiers of classic CDR (big-endian 0x0000, little-endian 0x0001) and the
// version of the stream functions that writes and reads it.
constexpr uint8_t kClassicCdrBigEndian = 0x00;
constexpr uint8_t kClassicCdrLittleEndian = 0x01;
constexpr uint32_t kClassicCdr = 1;
constexpr size_t kHeaderSize = 4;

// A member of a sequence is named with its index, such as "PelkConfiguration.path[2]"; the name
// is made only for the refusal.
constexpr uint32_t kNoIndex = UINT32_MAX;

[[noreturn]] void Refuse(const char* member, uint32_t index, size_t count, size_t bound,
                         const char* unit) {
  if (index == kNoIndex) ThrowBoundExceeded(member, count, bound, unit);
  ThrowBoundExceeded(std::string(member) + "[" + std::to_string(index) + "]", count, bound, unit);
}

template <size_t N>
void CheckText(const char (&field)[N], const char* member, uint32_t index = kNoIndex) {
  const size_t length = strnlen(field, N);
  if (length == N) Refuse(member, index, length, N - 1, "characters");
}

void CheckCount(uint32_t count, uint32_t bound, const char* member) {
  if (count > bound) Refuse(member, kNoIndex, count, bound, "elements");
}

}  // namespace

void CheckBounds(const Message& sample) {
  CheckText(sample.targetLogicalNodeID, "Message.targetLogicalNodeID");
  CheckText(sample.sourceLogicalNodeID, "Message.sourceLogicalNodeID");
  CheckText(sample.messageBody, "Message.messageBody");
}

void CheckBounds(const PelkConfiguration& sample) {
  CheckText(sample.hosts, "PelkConfiguration.hosts");
  constexpr uint32_t kTargetsBound = 64;
  CheckCount(sample.targets._length, kTargetsBound, "PelkConfiguration.targets");
  for (uint32_t i = 0; i < sample.targets._length; ++i)
    CheckText(sample.targets._buffer[i], "PelkConfiguration.targets", i);
  for (uint32_t i = 0; i < sample.path._length; ++i)
    CheckText(sample.path._buffer[i], "PelkConfiguration.path", i);
}

void CheckBounds(const MultiSampleParameterDataArray&) {
  // No bounded strings; its bounded sequences are checked by Cyclone's serialiser.
}

namespace dds_detail {

std::vector<uint8_t> SerializeWith(const void* sample, const dds_topic_descriptor_t& descriptor) {
  dds_ostream_t os;
  dds_ostream_init(&os, 0, kClassicCdr);
  // On failure the stream functions release their buffer themselves.
  if (dds_stream_write(&os, static_cast<const char*>(sample), descriptor.m_ops) == nullptr)
    throw DDSException(std::string(descriptor.m_typename) +
                       " could not be serialised: a sequence holds more elements than its bound");
  std::vector<uint8_t> serialized(kHeaderSize + os.m_index);
  serialized[0] = 0;
  serialized[1] = std::endian::native == std::endian::little ? kClassicCdrLittleEndian
                                                              : kClassicCdrBigEndian;
  std::memcpy(serialized.data() + kHeaderSize, os.m_buffer, os.m_index);
  dds_ostream_fini(&os);
  return serialized;
}

bool DeserializeWith(std::span<const uint8_t> serialized, void* target,
                     const dds_topic_descriptor_t& descriptor) {
  if (serialized.size() < kHeaderSize || serialized[0] != 0) return false;
  bool bigEndian;
  switch (serialized[1]) {
    case kClassicCdrBigEndian: bigEndian = true; break;
    case kClassicCdrLittleEndian: bigEndian = false; break;
    default: return false;
  }
  // No sample of a structure is empty, and the stream functions take no empty buffer.
  if (serialized.size() == kHeaderSize || serialized.size() - kHeaderSize > UINT32_MAX) return false;
  // Normalising swaps bytes in place and the reader loads aligned words: work on an own copy.
  std::vector<char> body(serialized.begin() + kHeaderSize, serialized.end());
  const auto size = static_cast<uint32_t>(body.size());
  const bool swap = bigEndian == (std::endian::native == std::endian::little);
  uint32_t end = 0;
  if (dds_stream_normalize_data(body.data(), &end, size, swap, kClassicCdr, descriptor.m_ops) ==
      nullptr)
    return false;
  dds_istream_t is;
  dds_istream_init(&is, size, body.data(), kClassicCdr);
  dds_stream_read(&is, static_cast<char*>(target), descriptor.m_ops);
  dds_istream_fini(&is);
  return true;
}

}  // namespace dds_detail
