#pragma once
// Writes classic CDR by its rules, independently of the code under test: a 4-byte encapsulation
// header, then primitives aligned to their size from the start of the sample, strings as a length
// that counts the NUL, the characters and the NUL, sequences as a count and the elements.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quarn_test {

class Cdr {
 public:
  explicit Cdr(bool bigEndian = false) : big_(bigEndian), bytes_{0, bigEndian ? uint8_t{0} : uint8_t{1}, 0, 0} {}

  Cdr& U8(uint8_t v) { return Put(&v, 1); }
  Cdr& U16(uint16_t v) { return Put(&v, 2); }
  Cdr& U32(uint32_t v) { return Put(&v, 4); }
  Cdr& I32(int32_t v) { return Put(&v, 4); }
  Cdr& U64(uint64_t v) { return Put(&v, 8); }
  Cdr& I64(int64_t v) { return Put(&v, 8); }
  Cdr& F64(double v) { return Put(&v, 8); }
  Cdr& Str(std::string_view text) {
    U32(static_cast<uint32_t>(text.size() + 1));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  Cdr& Octets(const std::vector<uint8_t>& octets) {
    U32(static_cast<uint32_t>(octets.size()));
    bytes_.insert(bytes_.end(), octets.begin(), octets.end());
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Without the last n bytes: a sample cut short.
  std::vector<uint8_t> Cut(size_t n) const { return {bytes_.begin(), bytes_.end() - n}; }

 private:
  Cdr& Put(const void* value, size_t size) {
    while ((bytes_.size() - 4) % size != 0) bytes_.push_back(0);
    uint8_t raw[8];
    std::memcpy(raw, value, size);
    const bool swap = big_ == (std::endian::native == std::endian::little);
    for (size_t i = 0; i < size; ++i) bytes_.push_back(raw[swap ? size - 1 - i : i]);
    return *this;
  }

  bool big_;
  std::vector<uint8_t> bytes_;
};

}  // namespace quarn_test
