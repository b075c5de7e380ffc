#pragma once
// Field access by name: the description of a wire structure through which content filters and
// query conditions read its members.
//
//   const FieldAccess& access = FieldAccess::Of("PelkConfiguration");
//   FieldValue type = access.Read(&sample, "type");                  // "PelkConfigurationResponse"
//   FieldValue number = access.ReadSerialized(bytes, "sequenceNum"); // from a serialised sample
//   access.CopySerialized(&reply, bytes, "sequenceNum");              // into a sample
//
// A description lists the structure's members in declaration order and names its key. Members of a
// string, integer, boolean or enumeration type can be named; a member of a nested structure is
// named "member.inner" (such as "time.seconds"); sequences, unions and reals cannot. A string reads
// as its text, an integer as its value, an enumeration as its enumerator's name.
//
// The layout of each structure (member types, offsets, the serialised form) comes from the
// serialiser instructions idlc generates; only the member and enumerator names are tabled here,
// once, and checked against those instructions when a description is first made.
//
// A serialised sample is held to what Cyclone's deserialiser accepts, in the member and on the way
// to it: a string of length 0 or whose last byte is not NUL, a bounded string longer than its
// bound, a bounded sequence counting more elements than its bound, a boolean above 1 or an
// enumeration value past its last enumerator is refused, like a sample cut short.
//
// Failures raise DDSException with these texts:
//   "Field <name> not found or its type is not supported (in struct <structure>)"  naming in a sample
//   "Field <name> not valid for struct <structure>"         naming in a serialised sample
//   "Field '<name>' could not be deserialized"               the member itself cannot be read
//   "Field '<name>' could not be skipped"                    a member before it cannot be passed

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// bool for booleans, int64_t for signed and uint64_t for unsigned integers, text for strings and
// enumerations.
using FieldValue = std::variant<bool, int64_t, uint64_t, std::string>;

// The decimal text of a number, the text itself, or "TRUE" / "FALSE".
std::string FieldValueText(const FieldValue& value);

class FieldAccess {
 public:
  // One member of the structure: where its serialiser instruction is and, for a nested structure
  // or an enumeration, the names that go with it.
  struct Member {
    std::string name;
    const uint32_t* op;
    const FieldAccess* nested = nullptr;
    const std::vector<std::string>* enumerators = nullptr;
  };
  // A member that can be named: the member chosen at each level, its offset in a sample, and the
  // instruction and enumerator names of the innermost one.
  struct Field {
    std::string name;
    std::vector<std::pair<const FieldAccess*, size_t>> path;
    size_t offset = 0;
    const uint32_t* op = nullptr;
    const std::vector<std::string>* enumerators = nullptr;
  };

  // The description of a structure: "Message", "Time", "FourOctets", "PelkConfiguration",
  // "MultiSampleParameterDataArray", "MultiSampleParameterDataPelk", "VrtExtContextData",
  // "VrtIfContextData". Made on first use, thread-safely; read-only after. Raises DDSException
  // for any other name.
  static const FieldAccess& Of(std::string_view structure);

  const std::string& Structure() const noexcept { return structure_; }
  // The names of the structure's own members, in declaration order.
  std::vector<std::string> MemberNames() const;
  // The key member's name; "" for a structure without one.
  const std::string& Key() const noexcept { return key_; }

  // A member that can be named, looked up once for repeated reads. Raises the not-found error.
  const Field& Find(std::string_view name) const;

  FieldValue Read(const void* sample, std::string_view name) const;
  static FieldValue Read(const void* sample, const Field& field);
  // The order of two samples' values of the member (strings by their bytes).
  std::strong_ordering Compare(const void* a, const void* b, std::string_view name) const;
  // Copies the member's value from one sample into another of the same structure. An unbounded
  // string is released and duplicated with Cyclone's allocator.
  void Copy(void* target, const void* source, std::string_view name) const;

  // From a serialised sample (the 4-byte encapsulation header of classic CDR, then the sample):
  // the members before the named one are skipped in declaration order.
  FieldValue ReadSerialized(std::span<const uint8_t> serialized, std::string_view name) const;
  std::strong_ordering CompareSerialized(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                         std::string_view name) const;
  // Copies the member's value out of a serialised sample into a sample, as Copy does.
  void CopySerialized(void* target, std::span<const uint8_t> serialized, std::string_view name) const;

  FieldAccess(std::string structure, std::string key, const uint32_t* ops, std::vector<Member> members);
  FieldAccess(const FieldAccess&) = delete;
  FieldAccess& operator=(const FieldAccess&) = delete;

 private:
  // A member read from a serialised sample: the bits of a boolean, integer or enumeration, or a
  // string's text.
  using SerializedBits = std::variant<uint64_t, std::string>;
  std::pair<const Field*, SerializedBits> ReadSerializedBits(std::span<const uint8_t> serialized,
                                                             std::string_view name) const;
  // The field of a name, or null when the name is no member that can be named.
  const Field* Lookup(std::string_view name) const;
  // Every field of owner that can be named, nested ones included, in declaration order.
  void Collect(const FieldAccess& owner, const std::string& prefix,
               const std::vector<std::pair<const FieldAccess*, size_t>>& path, size_t offset);

  std::string structure_;
  std::string key_;
  const uint32_t* ops_;
  std::vector<Member> members_;
  std::vector<Field> fields_;
};

// The order of two values of one member.
std::strong_ordering CompareFieldValues(const FieldValue& a, const FieldValue& b);
