/*
 * Builds, once per process, a FieldAccess description for each structure in the Structures table.
 * It does this by walking the serialiser instructions that idlc put into the structure's topic
 * descriptor and pairing each member instruction with a name kept here. Nested structures are
 * flattened into dotted field names, and each field records its byte offset in the in-memory
 * sample and the path of member indices that leads to it. Fields can then be read, compared and
 * copied either in a sample in memory or in a classic CDR serialised sample, where CdrReader skips
 * the members that come before the field at each level. Values come out as a FieldValue: booleans,
 * integers, strings, and enumerations as their enumerator names.
 */
#include "dds/field_access.h"

#include <dds/dds.h>
#include <dds/ddsc/dds_opcodes.h>

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "dds/dds_exception.h"
#include "dds/wire_types.h"

namespace {

// ---- The names: the only part not taken from idlc's output ----

struct EnumerationNames {
  // Matched against MemberName::type when the descriptions are built.
  const char* type;
  // Listed in value order, because EnumeratorName uses the value as the index; the count must be
  // the instruction's max + 1.
  std::vector<std::string> enumerators;
};

// Never destroyed, like the descriptions that point into it: filters read enumerator names on
// Cyclone's threads until the process ends.
const std::vector<EnumerationNames>& Enumerations() {
  static const auto* table = new std::vector<EnumerationNames>{
      {"PelkConfigurationType", {"PelkConfigurationRequest", "PelkConfigurationResponse"}},
      {"ValueQuality",
       {"ValueQualityGood", "ValueQualityBad", "ValueQualitySuspect", "ValueQualityUnspecified"}},
      {"TypedSamplingType", {"SamplingTypeUniform", "SamplingTypeNonUniform"}},
  };
  return *table;
}

// A member's name and, for a nested structure or an enumeration, its type's name.
struct MemberName {
  const char* name;
  // Null for a plain member. When set, the member's instruction decides whether it names a nested
  // description (EXT) or an enumeration.
  const char* type = nullptr;
};

struct StructureNames {
  // The key of Descriptions, as FieldAccess::Of is asked for it.
  const char* structure;
  const dds_topic_descriptor_t* descriptor;
  // One name per ADR instruction, in declaration order; a different count stops the build.
  std::vector<MemberName> members;
};

// In an order where a nested structure comes before the structures that hold it.
const std::vector<StructureNames>& Structures() {
  // Descriptions looks nested types up with at(), so a structure listed before the one it holds
  // would make that lookup throw std::out_of_range.
  static const std::vector<StructureNames> table = {
      {"Time", &Time_desc, {{"seconds"}, {"nanoseconds"}}},
      {"FourOctets", &FourOctets_desc, {{"Octets"}}},
      {"VrtExtContextData", &VrtExtContextData_desc, {{"parameterID"}, {"payload"}}},
      {"VrtIfContextData", &VrtIfContextData_desc, {{"parameterID"}, {"payload"}}},
      {"MultiSampleParameterDataPelk",
       &MultiSampleParameterDataPelk_desc,
       {{"parameterID"},
        {"payload"},
        {"time", "Time"},
        {"vrtTrailer"},
        {"samplingType", "TypedSamplingType"},
        {"quality", "ValueQuality"},
        {"valueInstance"}}},
      {"MultiSampleParameterDataArray",
       &MultiSampleParameterDataArray_desc,
       {{"parameterID"},
        {"dataArray"},
        {"extContextArray"},
        {"ifContextArray"},
        {"quality", "ValueQuality"},
        {"valueInstance"}}},
      {"Message",
       &Message_desc,
       {{"targetLogicalNodeID"},
        {"sourceLogicalNodeID"},
        {"messageBody"},
        {"myReferenceNumber"},
        {"yourReferenceNumber"},
        {"time", "Time"},
        {"fragmentNumber"},
        {"moreFragments"}}},
      {"PelkConfiguration",
       &PelkConfiguration_desc,
       {{"hosts"},
        {"targets"},
        {"path"},
        {"values"},
        {"sequenceNum"},
        {"type", "PelkConfigurationType"}}},
  };
  return table;
}

// ---- The serialiser instructions of idlc ----

uint32_t Type(const uint32_t* op) { return DDS_OP_TYPE(op[0]); }
// The offset comes from the jump-to-subroutine part of the word and is counted from op, the start
// of the instruction.
const uint32_t* Jump(const uint32_t* op, uint32_t word) { return op + DDS_OP_ADR_JSR(word); }

// Types whose member instruction carries nothing beyond its offset: two words as a member, and no
// extra word as a sequence or array element.
bool Primitive(uint32_t type) {
  switch (type) {
    case DDS_OP_VAL_1BY: case DDS_OP_VAL_2BY: case DDS_OP_VAL_4BY: case DDS_OP_VAL_8BY:
    case DDS_OP_VAL_BLN: case DDS_OP_VAL_STR:
      return true;
    default:
      return false;
  }
}

// Words of the member instruction at op (an ADR of a final structure).
size_t Length(const uint32_t* op) {
  // Examples: [ADR|4BY][offset] is 2 words, and [ADR|BST][offset][bound+1] is 3. An instruction
  // with a next-instruction offset (the upper half of its jump word) has exactly that length; 0
  // there falls back to the fixed layout.
  const uint32_t type = Type(op);
  if (Primitive(type)) return 2;
  switch (type) {
    case DDS_OP_VAL_ENU: case DDS_OP_VAL_BST: return 3;
    case DDS_OP_VAL_BMK: return 4;
    case DDS_OP_VAL_EXT: { const uint32_t next = DDS_OP_ADR_JMP(op[2]); return next ? next : 3; }
    case DDS_OP_VAL_SEQ: case DDS_OP_VAL_BSQ: {
      const size_t base = type == DDS_OP_VAL_BSQ ? 3 : 2;
      const uint32_t sub = DDS_OP_SUBTYPE(op[0]);
      if (Primitive(sub)) return base;
      if (sub == DDS_OP_VAL_ENU || sub == DDS_OP_VAL_BST) return base + 1;
      if (sub == DDS_OP_VAL_BMK) return base + 2;
      const uint32_t next = DDS_OP_ADR_JMP(op[base + 1]);
      return next ? next : base + 2;
    }
    case DDS_OP_VAL_ARR: {
      const uint32_t sub = DDS_OP_SUBTYPE(op[0]);
      if (Primitive(sub)) return 3;
      if (sub == DDS_OP_VAL_ENU) return 4;
      if (sub == DDS_OP_VAL_BST || sub == DDS_OP_VAL_BMK) return 5;
      const uint32_t next = DDS_OP_ADR_JMP(op[3]);
      return next ? next : 5;
    }
    case DDS_OP_VAL_UNI: {
      const uint32_t next = DDS_OP_ADR_JMP(op[3]);
      return next ? next : (DDS_OP_SUBTYPE(op[0]) == DDS_OP_VAL_ENU ? 5 : 4);
    }
    default:
      // Also reached while skipping CDR, which steps through blocks with Length, so an unknown
      // type there escapes as std::logic_error rather than as a failed read.
      throw std::logic_error("unexpected serialiser instruction in a final type");
  }
}

// The member instructions of the structure whose block starts at ops, in declaration order.
std::vector<const uint32_t*> MemberOps(const uint32_t* ops) {
  std::vector<const uint32_t*> members;
  for (const uint32_t* op = ops; DDS_OP(*op) != DDS_OP_RTS; op += Length(op)) {
    if (DDS_OP(*op) != DDS_OP_ADR) throw std::logic_error("unexpected instruction in a final structure");
    members.push_back(op);
  }
  return members;
}

// Only these members become fields: booleans, enumerations, strings and non-floating-point
// integers. Sequences, arrays, unions and floating-point values cannot be found by name, so Find
// throws on them.
bool Nameable(const uint32_t* op) {
  switch (Type(op)) {
    case DDS_OP_VAL_BLN: case DDS_OP_VAL_ENU: case DDS_OP_VAL_STR: case DDS_OP_VAL_BST:
      return true;
    case DDS_OP_VAL_1BY: case DDS_OP_VAL_2BY: case DDS_OP_VAL_4BY: case DDS_OP_VAL_8BY:
      return (op[0] & DDS_OP_FLAG_FP) == 0;
    default:
      return false;
  }
}

// ---- Classic CDR, read from the start of the sample ----

class CdrReader {
 public:
  // As a string's maxSize it lets any length through; as an enumeration's max it lets any value
  // through.
  static constexpr uint32_t kUnbounded = UINT32_MAX;

  // body starts after the 4-byte encapsulation header, so alignment counts from the first data
  // byte, as classic CDR needs. swap is true when the sample's byte order differs from the host's.
  CdrReader(std::span<const uint8_t> body, bool swap) : body_(body), swap_(swap) {}

  // False when the sample ends first.
  bool Align(size_t size) {
    // size must be a power of two. For example, at_ 5 and size 4 give (5 + 3) & ~3 = 8. Standing
    // exactly at the end is allowed.
    const size_t aligned = (at_ + size - 1) & ~(size - 1);
    if (aligned > body_.size()) return false;
    at_ = aligned;
    return true;
  }
  bool Skip(size_t bytes) {
    // Written as a subtraction so that the sum cannot overflow; at_ never passes body_.size().
    if (bytes > body_.size() - at_) return false;
    at_ += bytes;
    return true;
  }
  template <typename T>
  bool Get(T& value) {
    // Each primitive is aligned to its own size before it is read, 8-byte values included.
    if (!Align(sizeof(T)) || sizeof(T) > body_.size() - at_) return false;
    std::memcpy(&value, body_.data() + at_, sizeof(T));
    if (swap_) value = Swapped(value);
    at_ += sizeof(T);
    return true;
  }
  // A boolean is 0 or 1 and an enumeration value at most its last enumerator's (max, as the
  // instruction gives it): Cyclone's deserialiser refuses anything else.
  bool GetBoolean(uint8_t& value) { return Get(value) && value <= 1; }
  bool GetEnumerator(uint32_t& value, uint32_t max) { return Get(value) && value <= max; }
  // maxSize is a bounded string's bound + 1 (its NUL included), as the instruction gives it.
  bool GetString(std::string& text, uint32_t maxSize) {
    const char* chars = nullptr;
    uint32_t length = 0;
    if (!String(chars, length, maxSize)) return false;
    // The text ends at its first NUL, as in the sample it is read into.
    text.assign(chars, strnlen(chars, length - 1));
    return true;
  }
  bool SkipString(uint32_t maxSize) {
    const char* chars = nullptr;
    uint32_t length = 0;
    return String(chars, length, maxSize);
  }
  size_t Position() const { return at_; }

  // Passes over the members of the structure whose block starts at ops.
  bool SkipBlock(const uint32_t* ops) {
    // Unlike MemberOps, an instruction other than ADR makes the skip fail instead of throwing.
    for (const uint32_t* op = ops; DDS_OP(*op) != DDS_OP_RTS; op += Length(op)) {
      if (DDS_OP(*op) != DDS_OP_ADR || !SkipMember(op)) return false;
    }
    return true;
  }

  // A nested structure's block is reached through the jump in op[2]. A bounded string or
  // enumeration takes its bound + 1 or max from op[2]. A sequence's 4-byte count is checked
  // against the bound in op[2] for BSQ. Structure elements are skipped as blocks, and union
  // elements through the element instruction itself. Any type SkipValue does not know, an array
  // among them, makes the skip fail, so a field after such a member cannot be read from the
  // serialised form.
  bool SkipMember(const uint32_t* op) {
    const uint32_t type = Type(op);
    switch (type) {
      case DDS_OP_VAL_EXT: return SkipBlock(Jump(op, op[2]));
      case DDS_OP_VAL_BST: case DDS_OP_VAL_ENU: return SkipValue(type, op[2]);
      case DDS_OP_VAL_SEQ: case DDS_OP_VAL_BSQ: {
        uint32_t count = 0;
        if (!Get(count)) return false;
        if (type == DDS_OP_VAL_BSQ && count > op[2]) return false;
        const size_t base = type == DDS_OP_VAL_BSQ ? 3 : 2;
        const uint32_t sub = DDS_OP_SUBTYPE(op[0]);
        if (sub == DDS_OP_VAL_STU || sub == DDS_OP_VAL_UNI) {
          const uint32_t* element = Jump(op, op[base + 1]);
          return SkipElements(count, [&] {
            return sub == DDS_OP_VAL_STU ? SkipBlock(element) : SkipMember(element);
          });
        }
        const uint32_t operand = sub == DDS_OP_VAL_BST || sub == DDS_OP_VAL_ENU ? op[base] : kUnbounded;
        return SkipElements(count, [&] { return SkipValue(sub, operand); });
      }
      case DDS_OP_VAL_UNI: return SkipUnion(op);
      default: return SkipValue(type);
    }
  }

 private:
  template <typename T>
  static T Swapped(T value) {
    // Reverses the byte order; single bytes stay as they are.
    if constexpr (sizeof(T) == 1) {
      return value;
    } else {
      uint8_t bytes[sizeof(T)];
      std::memcpy(bytes, &value, sizeof(T));
      for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
      std::memcpy(&value, bytes, sizeof(T));
      return value;
    }
  }

  // A CDR string's length counts the NUL that ends it, so no string has length 0 and its last byte
  // is that NUL; a string without it, or a bounded string longer than its bound, is refused as
  // Cyclone's deserialiser refuses it. Passes over the string and gives its characters and length.
  bool String(const char*& chars, uint32_t& length, uint32_t maxSize) {
    // Example in little-endian order: 03 00 00 00 'a' 'b' 00 gives length 3 and the characters
    // "ab\0", and leaves at_ after the NUL.
    if (!Get(length) || length == 0 || length > maxSize || length > body_.size() - at_ ||
        body_[at_ + length - 1] != 0)
      return false;
    chars = reinterpret_cast<const char*>(body_.data() + at_);
    at_ += length;
    return true;
  }

  // operand is a bounded string's maxSize or an enumeration's max, as the instruction gives it.
  bool SkipValue(uint32_t type, uint32_t operand = kUnbounded) {
    // Booleans and enumerations are checked even when only skipped, so a value that is out of
    // range makes the skip fail. Single bytes need no alignment.
    switch (type) {
      case DDS_OP_VAL_1BY: return Skip(1);
      case DDS_OP_VAL_BLN: { uint8_t b = 0; return GetBoolean(b); }
      case DDS_OP_VAL_2BY: return Align(2) && Skip(2);
      case DDS_OP_VAL_4BY: return Align(4) && Skip(4);
      case DDS_OP_VAL_ENU: { uint32_t e = 0; return GetEnumerator(e, operand); }
      case DDS_OP_VAL_8BY: return Align(8) && Skip(8);
      case DDS_OP_VAL_STR: case DDS_OP_VAL_BST: return SkipString(operand);
      default: return false;
    }
  }

  // An element that takes no bytes leaves the rest of the sample as it is: the remaining ones are
  // passed over at once, so a huge count costs nothing.
  template <typename SkipOne>
  bool SkipElements(uint32_t count, SkipOne&& skipOne) {
    for (uint32_t i = 0; i < count; ++i) {
      const size_t before = at_;
      if (!skipOne()) return false;
      if (at_ == before) return true;
    }
    return true;
  }

  // [ADR, UNI, d, z] [offset] [cases] [next-insn, jump to cases] [max iff d is ENU]; each case a
  // JEQ4 [type | jump] [label] [offset] [max iff type is ENU]. The discriminator is not held to its
  // max: the driver's readers have every union discriminator open to all values.
  bool SkipUnion(const uint32_t* op) {
    // A boolean discriminator is read as a single byte without the 0-or-1 check. With no break,
    // the last case whose label equals the discriminator is chosen. When the union has a default
    // (DDS_OP_FLAG_DEF), the last case stands for it if no label matched. A JEQ4 case takes 4
    // words, any other case 3.
    uint32_t discriminator = 0;
    switch (DDS_OP_SUBTYPE(op[0])) {
      case DDS_OP_VAL_1BY: case DDS_OP_VAL_BLN: { uint8_t d = 0; if (!Get(d)) return false; discriminator = d; break; }
      case DDS_OP_VAL_2BY: { uint16_t d = 0; if (!Get(d)) return false; discriminator = d; break; }
      case DDS_OP_VAL_4BY: case DDS_OP_VAL_ENU: if (!Get(discriminator)) return false; break;
      default: return false;
    }
    const uint32_t cases = op[2];
    const uint32_t* chosen = nullptr;
    const uint32_t* jeq = Jump(op, op[3]);
    for (uint32_t k = 0; k < cases; ++k, jeq += DDS_OP(jeq[0]) == DDS_OP_JEQ4 ? 4 : 3) {
      if (jeq[1] == discriminator) chosen = jeq;
      if (k + 1 == cases && chosen == nullptr && (op[0] & DDS_OP_FLAG_DEF) != 0) chosen = jeq;
    }
    if (chosen == nullptr) return true;  // no member follows a discriminator without a label
    const uint32_t type = DDS_JEQ_TYPE(chosen[0]);
    if (Primitive(type) || type == DDS_OP_VAL_BST) return SkipValue(type);
    // An enumeration member takes its max from the case's fourth word.
    if (type == DDS_OP_VAL_ENU) return SkipValue(type, chosen[3]);
    // Any other member is a structure, whose block is reached through the jump counted from the
    // chosen case.
    const uint32_t* target = chosen + DDS_OP_JUMP(chosen[0]);
    return SkipBlock(target);
  }

  std::span<const uint8_t> body_;
  bool swap_;
  // The read position within body_, from 0 up to body_.size().
  size_t at_ = 0;
};

[[noreturn]] void ThrowNotFound(std::string_view name, const std::string& structure) {
  throw DDSException("Field " + std::string(name) + " not found or its type is not supported (in struct " +
                     structure + ")");
}

[[noreturn]] void ThrowUnreadable(const FieldAccess::Field& field, const char* how) {
  throw DDSException("Field '" + field.name + "' could not be " + how);
}

// A value without a name gives its decimal text; for example 7, or any value when names is null,
// comes out as "7".
std::string EnumeratorName(const std::vector<std::string>* names, uint32_t value) {
  if (names != nullptr && value < names->size()) return (*names)[value];
  return std::to_string(value);
}

template <typename T>
T Load(const void* sample, size_t offset) {
  T value;
  // memcpy reads members at any alignment without breaking aliasing rules.
  std::memcpy(&value, static_cast<const char*>(sample) + offset, sizeof value);
  return value;
}

template <typename T>
void Store(char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// An unbounded string member: released and duplicated with Cyclone's allocator.
void ReplaceString(char* member, const char* text) {
  // Duplicates the new text before freeing the old, so copying a string onto itself still works;
  // null text is stored as "".
  char* old = Load<char*>(member, 0);
  Store(member, dds_string_dup(text != nullptr ? text : ""));
  dds_string_free(old);
}

// Unsigned values come back as uint64_t. Signed values are sign-extended from their size: size 2
// and bits 0xFFFE shift left 48, then arithmetically right 48, giving -2.
FieldValue Integer(const uint32_t* op, uint64_t bits, size_t size) {
  if ((op[0] & DDS_OP_FLAG_SGN) == 0) return bits;
  const unsigned shift = static_cast<unsigned>(64 - 8 * size);
  return static_cast<int64_t>(bits << shift) >> shift;
}

// The descriptions, all made on the first use of any.
const std::map<std::string, std::unique_ptr<FieldAccess>, std::less<>>& Descriptions() {
  // A function-local static is built once, even with several threads. If the build throws
  // std::logic_error because the names do not fit, the next call tries again. The map is never
  // deleted, so the pointers into it stay valid until the process ends.
  static const auto* made = [] {
    auto* descriptions = new std::map<std::string, std::unique_ptr<FieldAccess>, std::less<>>();
    for (const StructureNames& structure : Structures()) {
      const uint32_t* ops = structure.descriptor->m_ops;
      const std::vector<const uint32_t*> memberOps = MemberOps(ops);
      if (memberOps.size() != structure.members.size())
        throw std::logic_error(std::string("the member names of ") + structure.structure +
                               " do not fit its type");
      std::vector<FieldAccess::Member> members;
      for (size_t i = 0; i < memberOps.size(); ++i) {
        FieldAccess::Member member{structure.members[i].name, memberOps[i]};
        if (const char* type = structure.members[i].type) {
          // A named EXT member points to the nested description, which must already be built. Any
          // other named member must be an enumeration whose names count max + 1; for example,
          // ValueQuality's 4 names fit a max of 3.
          if (Type(memberOps[i]) == DDS_OP_VAL_EXT) {
            member.nested = descriptions->at(type).get();
          } else {
            for (const EnumerationNames& e : Enumerations()) {
              if (std::string_view(e.type) == type) member.enumerators = &e.enumerators;
            }
            if (member.enumerators == nullptr || Type(memberOps[i]) != DDS_OP_VAL_ENU ||
                memberOps[i][2] + 1 != member.enumerators->size())
              throw std::logic_error(std::string("the enumerator names of ") + type +
                                     " do not fit its type");
          }
        }
        members.push_back(std::move(member));
      }
      // The name of the descriptor's first key, or "" for a type without keys.
      const std::string key =
          structure.descriptor->m_nkeys > 0 ? structure.descriptor->m_keys[0].m_name : "";
      descriptions->emplace(structure.structure,
                            std::make_unique<FieldAccess>(structure.structure, key, ops, std::move(members)));
    }
    return descriptions;
  }();
  return *made;
}

}  // namespace

std::string FieldValueText(const FieldValue& value) {
  // Booleans are written as "TRUE" and "FALSE"; the other kinds use their decimal or plain text.
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  if (const int64_t* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const uint64_t* u = std::get_if<uint64_t>(&value)) return std::to_string(*u);
  return std::get<std::string>(value);
}

std::strong_ordering CompareFieldValues(const FieldValue& a, const FieldValue& b) {
  // Values of different alternatives are ordered by their index in the variant alone, whatever
  // their contents; strings are compared character by character.
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(
      [&b](const auto& left) -> std::strong_ordering {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::string>) {
          const int order = left.compare(right);
          return order <=> 0;
        } else {
          return left <=> right;
        }
      },
      a);
}

// Raises DDSException for a name that is not in the Structures table; the first call builds every
// description.
const FieldAccess& FieldAccess::Of(std::string_view structure) {
  const auto& descriptions = Descriptions();
  const auto found = descriptions.find(structure);
  if (found == descriptions.end())
    throw DDSException("No field access description for struct " + std::string(structure));
  return *found->second;
}

FieldAccess::FieldAccess(std::string structure, std::string key, const uint32_t* ops,
                         std::vector<Member> members)
    : structure_(std::move(structure)), key_(std::move(key)), ops_(ops), members_(std::move(members)) {
  // Flattens the members once at construction, so Lookup needs only a linear search by full name.
  Collect(*this, "", {}, 0);
}

// For each level, path records (description, member index); ReadSerializedBits uses it to skip
// earlier members. The offset adds each ADR's in-memory offset (op[1]). For example, Message's
// "time.seconds" has path [(Message, 5), (Time, 0)] and offset equal to time's offset in Message
// plus seconds' offset in Time. Members that are not fields still count in the indices.
void FieldAccess::Collect(const FieldAccess& owner, const std::string& prefix,
                          const std::vector<std::pair<const FieldAccess*, size_t>>& path,
                          size_t offset) {
  for (size_t i = 0; i < owner.members_.size(); ++i) {
    const Member& member = owner.members_[i];
    auto inner = path;
    inner.emplace_back(&owner, i);
    const size_t at = offset + member.op[1];
    if (member.nested != nullptr) {
      Collect(*member.nested, prefix + member.name + ".", inner, at);
    } else if (Nameable(member.op)) {
      fields_.push_back(Field{prefix + member.name, inner, at, member.op, member.enumerators});
    }
  }
}

std::vector<std::string> FieldAccess::MemberNames() const {
  std::vector<std::string> names;
  for (const Member& member : members_) names.push_back(member.name);
  return names;
}

const FieldAccess::Field* FieldAccess::Lookup(std::string_view name) const {
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

const FieldAccess::Field& FieldAccess::Find(std::string_view name) const {
  const Field* field = Lookup(name);
  if (field == nullptr) ThrowNotFound(name, structure_);
  return *field;
}

// Reads the field at its offset in an in-memory sample of this structure. Integers pass through
// Integer for their sign, and enumerations become names.
FieldValue FieldAccess::Read(const void* sample, const Field& field) {
  const uint32_t* op = field.op;
  const size_t at = field.offset;
  switch (Type(op)) {
    case DDS_OP_VAL_BLN: return Load<bool>(sample, at);
    case DDS_OP_VAL_1BY: return Integer(op, Load<uint8_t>(sample, at), 1);
    case DDS_OP_VAL_2BY: return Integer(op, Load<uint16_t>(sample, at), 2);
    case DDS_OP_VAL_4BY: return Integer(op, Load<uint32_t>(sample, at), 4);
    case DDS_OP_VAL_8BY: return Integer(op, Load<uint64_t>(sample, at), 8);
    case DDS_OP_VAL_ENU: return EnumeratorName(field.enumerators, Load<uint32_t>(sample, at));
    case DDS_OP_VAL_STR: {
      const char* text = Load<const char*>(sample, at);
      return std::string(text != nullptr ? text : "");
    }
    // Only bounded strings reach this branch, and strnlen keeps the text within the bound + 1
    // bytes of the array.
    default: {  // a bounded string: an array of bound + 1 characters
      const char* text = static_cast<const char*>(sample) + at;
      return std::string(text, strnlen(text, op[2]));
    }
  }
}

FieldValue FieldAccess::Read(const void* sample, std::string_view name) const {
  return Read(sample, Find(name));
}

std::strong_ordering FieldAccess::Compare(const void* a, const void* b, std::string_view name) const {
  const Field& field = Find(name);
  return CompareFieldValues(Read(a, field), Read(b, field));
}

// The same offset is used in both samples, so both must hold this structure. memmove allows the
// two to overlap. A bounded string copies its whole array, NUL included, and the default branch
// covers 4-byte integers and enumerations.
void FieldAccess::Copy(void* target, const void* source, std::string_view name) const {
  const Field& field = Find(name);
  char* to = static_cast<char*>(target) + field.offset;
  const char* from = static_cast<const char*>(source) + field.offset;
  switch (Type(field.op)) {
    case DDS_OP_VAL_STR: ReplaceString(to, Load<const char*>(from, 0)); return;
    case DDS_OP_VAL_BST: std::memmove(to, from, field.op[2]); return;
    case DDS_OP_VAL_BLN: case DDS_OP_VAL_1BY: std::memmove(to, from, 1); return;
    case DDS_OP_VAL_2BY: std::memmove(to, from, 2); return;
    case DDS_OP_VAL_8BY: std::memmove(to, from, 8); return;
    default: std::memmove(to, from, 4); return;
  }
}

// Raises DDSException for an unknown name or an unreadable sample. The result carries raw unsigned
// bits or a string; ReadSerialized and CopySerialized give the bits their type.
std::pair<const FieldAccess::Field*, FieldAccess::SerializedBits> FieldAccess::ReadSerializedBits(
    std::span<const uint8_t> serialized, std::string_view name) const {
  const Field* field = Lookup(name);
  if (field == nullptr) throw DDSException("Field " + std::string(name) + " not valid for struct " + structure_);
  // Classic CDR, big-endian (0x0000) or little-endian (0x0001).
  if (serialized.size() < 4 || serialized[0] != 0 || serialized[1] > 1)
    ThrowUnreadable(*field, "deserialized");
  // Only the classic CDR headers 00 00 (big-endian) and 00 01 (little-endian) get this far. For
  // example, on a little-endian host, 00 00 gives bigEndian true and so swap true.
  const bool bigEndian = serialized[1] == 0;
  CdrReader reader(serialized.subspan(4), bigEndian == (std::endian::native == std::endian::little));

  // Skip the members before the named one at each level, then read it.
  for (const auto& [level, index] : field->path) {
    // At each level, only the members before the index are skipped: a nested structure's members
    // follow directly in CDR, so the next level starts where this one stops.
    for (size_t i = 0; i < index; ++i) {
      if (!reader.SkipMember(level->members_[i].op)) ThrowUnreadable(*field, "skipped");
    }
  }
  bool read = false;
  SerializedBits value;
  switch (Type(field->op)) {
    // Booleans and enumerations are range-checked as Cyclone's deserialiser checks them; every
    // integer is kept zero-extended in 64 bits.
    case DDS_OP_VAL_BLN: { uint8_t v = 0; read = reader.GetBoolean(v); value = v; break; }
    case DDS_OP_VAL_1BY: { uint8_t v = 0; read = reader.Get(v); value = v; break; }
    case DDS_OP_VAL_2BY: { uint16_t v = 0; read = reader.Get(v); value = v; break; }
    case DDS_OP_VAL_4BY: { uint32_t v = 0; read = reader.Get(v); value = v; break; }
    case DDS_OP_VAL_ENU: { uint32_t v = 0; read = reader.GetEnumerator(v, field->op[2]); value = v; break; }
    case DDS_OP_VAL_8BY: { uint64_t v = 0; read = reader.Get(v); value = v; break; }
    default: {
      const uint32_t maxSize = Type(field->op) == DDS_OP_VAL_BST ? field->op[2] : CdrReader::kUnbounded;
      std::string text;
      read = reader.GetString(text, maxSize);
      value = std::move(text);
      break;
    }
  }
  if (!read) ThrowUnreadable(*field, "deserialized");
  return {field, std::move(value)};
}

// Gives the same FieldValue that Read gives for the deserialised sample: sign from the
// instruction, enumerations as names.
FieldValue FieldAccess::ReadSerialized(std::span<const uint8_t> serialized, std::string_view name) const {
  auto [field, value] = ReadSerializedBits(serialized, name);
  if (std::string* text = std::get_if<std::string>(&value)) return std::move(*text);
  const uint64_t bits = std::get<uint64_t>(value);
  switch (Type(field->op)) {
    case DDS_OP_VAL_BLN: return bits != 0;
    case DDS_OP_VAL_1BY: return Integer(field->op, bits, 1);
    case DDS_OP_VAL_2BY: return Integer(field->op, bits, 2);
    case DDS_OP_VAL_4BY: return Integer(field->op, bits, 4);
    case DDS_OP_VAL_8BY: return Integer(field->op, bits, 8);
    default: return EnumeratorName(field->enumerators, static_cast<uint32_t>(bits));
  }
}

// Writes the value read from the serialised sample into the target's member at the field's offset.
// Integers are cut to the member's width, and the default branch stores 8 bytes.
void FieldAccess::CopySerialized(void* target, std::span<const uint8_t> serialized, std::string_view name) const {
  const auto [field, value] = ReadSerializedBits(serialized, name);
  char* to = static_cast<char*>(target) + field->offset;
  const uint32_t* op = field->op;
  if (const std::string* text = std::get_if<std::string>(&value)) {
    if (Type(op) == DDS_OP_VAL_STR) {
      ReplaceString(to, text->c_str());
    } else {  // fits: the length read is at most the array's size, its NUL included
      // Clears the whole array first, so the bytes after the text are NUL.
      std::memset(to, 0, op[2]);
      std::memcpy(to, text->data(), text->size());
    }
    return;
  }
  const uint64_t bits = std::get<uint64_t>(value);
  switch (Type(op)) {
    case DDS_OP_VAL_BLN: case DDS_OP_VAL_1BY: Store(to, static_cast<uint8_t>(bits)); return;
    case DDS_OP_VAL_2BY: Store(to, static_cast<uint16_t>(bits)); return;
    case DDS_OP_VAL_4BY: case DDS_OP_VAL_ENU: Store(to, static_cast<uint32_t>(bits)); return;
    default: Store(to, bits); return;
  }
}

std::strong_ordering FieldAccess::CompareSerialized(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                                    std::string_view name) const {
  // Each sample is parsed again from its start for this one field.
  return CompareFieldValues(ReadSerialized(a, name), ReadSerialized(b, name));
}
