#pragma once
// The wire types of the chassis controller's DDS interface, as Cyclone's idlc generates them from
// dds/idl/ (plain C structures at global scope), and the helpers C++ code uses to fill and read
// them without overrunning a bounded string or leaking an owned member.
//
// Memory: unbounded strings and sequence buffers are owned by the structure that holds them and
// come from dds_alloc, so that dds_sample_free (through Sample<T>) releases them. A bounded
// string is an array of bound + 1 characters inside the structure.

#include <dds/dds.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "quarn_base.h"
#include "quarn_configuration.h"
#include "quarn_data.h"

// The discriminator of a union that was given no member; a received discriminator that matches no
// label is kept as it came.
constexpr uint32_t kNoMember = 0xFFFFFFFFu;

// Union discriminators are read and written as raw 32-bit values: one received from a peer may lie
// outside its enumeration, which the C++ view of the enumeration type cannot hold.
template <typename Union>
uint32_t Discriminator(const Union& u) {
  static_assert(sizeof u._d == sizeof(uint32_t));
  uint32_t d;
  std::memcpy(&d, &u._d, sizeof d);
  return d;
}

template <typename Union>
void SetDiscriminator(Union& u, uint32_t d) {
  static_assert(sizeof u._d == sizeof(uint32_t));
  std::memcpy(&u._d, &d, sizeof d);
}

// Refusal of a value that does not fit its member: "<member>: <n> characters exceed its bound of
// <bound>" (or "elements"). Raised as a DDSException.
[[noreturn]] void ThrowBoundExceeded(std::string_view member, size_t count, size_t bound,
                                     const char* unit);

// The text of a bounded string member, up to its NUL (or the whole array when one is missing).
template <size_t N>
std::string_view Text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// Sets a bounded string member; a text longer than the bound is refused, never cut.
template <size_t N>
void SetText(char (&field)[N], std::string_view text, std::string_view member) {
  if (text.size() > N - 1) ThrowBoundExceeded(member, text.size(), N - 1, "characters");
  std::memcpy(field, text.data(), text.size());
  std::memset(field + text.size(), 0, N - text.size());
}

// The text of an unbounded string member; a member never set reads as the empty string.
inline std::string_view String(const char* field) { return field == nullptr ? "" : field; }

// Replaces an unbounded string member with a copy of text (which ends at its first NUL on the
// wire).
void SetString(char*& field, std::string_view text);

// Appends count zeroed elements to a generated sequence and returns the first of them. The buffer
// becomes owned by the sequence. Elements that own memory are released with the whole sample.
template <typename Sequence>
auto* AppendElements(Sequence& sequence, uint32_t count) {
  using Element = std::remove_pointer_t<decltype(sequence._buffer)>;
  const uint32_t length = sequence._length;
  if (count > UINT32_MAX - length) throw std::length_error("sequence length overflow");
  if (length + count > sequence._maximum || !sequence._release) {
    uint32_t capacity = sequence._maximum < 4 ? 4 : sequence._maximum;
    while (capacity < length + count) capacity = capacity > UINT32_MAX / 2 ? UINT32_MAX : capacity * 2;
    auto* buffer = static_cast<Element*>(dds_alloc(sizeof(Element) * capacity));
    if (length > 0) std::memcpy(static_cast<void*>(buffer), sequence._buffer, sizeof(Element) * length);
    if (sequence._release) dds_free(sequence._buffer);
    sequence._buffer = buffer;
    sequence._maximum = capacity;
    sequence._release = true;
  }
  Element* first = sequence._buffer + length;
  std::memset(static_cast<void*>(first), 0, sizeof(Element) * count);
  sequence._length = length + count;
  return first;
}

// Appends one bounded string to a sequence of them (targets, path).
template <typename Sequence>
void AppendText(Sequence& sequence, std::string_view text, std::string_view member) {
  auto* element = AppendElements(sequence, 1);
  try {
    SetText(*element, text, member);
  } catch (...) {
    --sequence._length;
    throw;
  }
}
