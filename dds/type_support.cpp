/*
 * Each generated descriptor gets one copy of its serialiser instructions, taken once. That copy is
 * walked so that the range word of every enumerated union discriminator becomes UINT32_MAX, and a
 * descriptor pointing at the copy is handed out. The copies are cached per generated descriptor
 * under one mutex and are never freed. The three TopicType Descriptor functions each fetch theirs
 * once. The rest lists the thirteen types, builds repository ids and interface names, answers is-a
 * tests against fixed base lists and pins XCDR1 on a QoS.
 */
#include "dds/type_support.h"

#include <dds/ddsi/ddsi_cdrstream.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Walks the serialiser instructions of a final type from the top block down through every nested
// type, and opens the range of each enumerated union discriminator ([max] word) to all values.
class DiscriminatorOpener {
 public:
  // The walk writes into the caller's vector through this reference, so that vector must outlive
  // the opener.
  explicit DiscriminatorOpener(std::vector<uint32_t>& ops) : ops_(ops) {}

  // visited_ makes a block that several members jump to get walked only once, and it stops
  // recursive types from looping. ADR advances by its own length, and JSR walks its target and
  // resumes at the next word. Any other opcode before RTS throws logic_error.
  void Block(size_t at) {
    if (!visited_.insert(at).second) return;
    size_t i = at;
    for (;;) {
      const uint32_t insn = At(i);
      switch (DDS_OP(insn)) {
        case DDS_OP_RTS: return;
        case DDS_OP_ADR: i += Address(i); break;
        case DDS_OP_JSR: Block(Offset(i, DDS_OP_JUMP(insn))); ++i; break;
        default: throw std::logic_error("unexpected serialiser instruction in a final type");
      }
    }
  }

 private:
  uint32_t At(size_t i) const {
    // Malformed instructions throw here instead of reading past the copied words.
    if (i >= ops_.size()) throw std::logic_error("serialiser instructions end inside a type");
    return ops_[i];
  }

  // Jumps are signed and relative to the instruction holding them; from 10 by -4 gives 6.
  static size_t Offset(size_t from, int32_t by) { return static_cast<size_t>(static_cast<ptrdiff_t>(from) + by); }

  // An ADR of any of these types is two words long.
  static bool Primitive(uint32_t typecode) {
    switch (typecode) {
      case DDS_OP_VAL_1BY: case DDS_OP_VAL_2BY: case DDS_OP_VAL_4BY: case DDS_OP_VAL_8BY:
      case DDS_OP_VAL_BLN: case DDS_OP_VAL_STR:
        return true;
      default:
        return false;
    }
  }

  // Length in words of the ADR instruction at i, after walking the types it refers to.
  size_t Address(size_t i) {
    const uint32_t insn = At(i);
    const uint32_t type = DDS_OP_TYPE(insn);
    if (Primitive(type)) return 2;
    switch (type) {
      case DDS_OP_VAL_ENU: case DDS_OP_VAL_BST: return 3;
      case DDS_OP_VAL_BMK: return 4;
      case DDS_OP_VAL_EXT: return Nested(i, 2, 3);
      case DDS_OP_VAL_SEQ: case DDS_OP_VAL_BSQ: {
        // A bounded sequence carries one more word, its bound, than an unbounded one. So a BSQ of
        // enumerations is 4 words, and a BSQ of structures defaults to 5.
        const size_t base = type == DDS_OP_VAL_BSQ ? 3 : 2;
        const uint32_t sub = DDS_OP_SUBTYPE(insn);
        if (Primitive(sub)) return base;
        if (sub == DDS_OP_VAL_ENU || sub == DDS_OP_VAL_BST) return base + 1;
        if (sub == DDS_OP_VAL_BMK) return base + 2;
        return Nested(i, base + 1, base + 2);
      }
      case DDS_OP_VAL_ARR: {
        const uint32_t sub = DDS_OP_SUBTYPE(insn);
        if (Primitive(sub)) return 3;
        if (sub == DDS_OP_VAL_ENU) return 4;
        if (sub == DDS_OP_VAL_BST || sub == DDS_OP_VAL_BMK) return 5;
        return Nested(i, 3, 5);
      }
      case DDS_OP_VAL_UNI: return Union(i);
      default: throw std::logic_error("unexpected serialiser type in a final type");
    }
  }

  // An instruction whose word at i + jumpAt holds [next-insn, elem-insn].
  size_t Nested(size_t i, size_t jumpAt, size_t length) {
    // The low half of the jump word leads to the element's block, which is walked first. A nonzero
    // high half overrides the default length.
    const uint32_t jump = At(i + jumpAt);
    Block(Offset(i, DDS_OP_ADR_JSR(jump)));
    const uint32_t next = DDS_OP_ADR_JMP(jump);
    return next != 0 ? next : length;
  }

  // [ADR, UNI, d, z] [offset] [alen] [next-insn, cases] [max iff d is ENU], then alen cases.
  size_t Union(size_t i) {
    const uint32_t insn = At(i);
    const uint32_t cases = At(i + 2);
    const uint32_t jump = At(i + 3);
    const bool enumerated = DDS_OP_SUBTYPE(insn) == DDS_OP_VAL_ENU;
    // This is the only write of the whole walk, and it happens only for enumerated discriminators.
    if (enumerated) ops_[i + 4] = UINT32_MAX;
    size_t at = Offset(i, DDS_OP_ADR_JSR(jump));
    for (uint32_t k = 0; k < cases; ++k) {
      const uint32_t jeq = At(at);
      if (DDS_OP(jeq) != DDS_OP_JEQ4 && DDS_OP(jeq) != DDS_OP_JEQ)
        throw std::logic_error("union case without its label instruction");
      // A zero jump means the case has no nested block to walk; a JEQ4 case takes four words, a
      // JEQ three.
      if (DDS_OP_JUMP(jeq) != 0) Block(Offset(at, DDS_OP_JUMP(jeq)));
      at += DDS_OP(jeq) == DDS_OP_JEQ4 ? 4 : 3;
    }
    const uint32_t next = DDS_OP_ADR_JMP(jump);
    // The extra max word makes an enumerated union one word longer: 5 words instead of 4.
    return next != 0 ? next : (enumerated ? 5 : 4);
  }

  std::vector<uint32_t>& ops_;
  std::set<size_t> visited_;
};

// The descriptor refers to its own copy of the instructions.
struct OpenDescriptor {
  // ops is declared before descriptor, so it is already filled when ops.data() is taken. The
  // object lives behind a unique_ptr, which keeps that pointer valid.
  OpenDescriptor(const dds_topic_descriptor_t& generated, std::vector<uint32_t> opened)
      : ops(std::move(opened)),
        descriptor{generated.m_size,        generated.m_align,      generated.m_flagset,
                   generated.m_nkeys,       generated.m_typename,   generated.m_keys,
                   generated.m_nops,        ops.data(),             generated.m_meta,
                   generated.type_information, generated.type_mapping,
                   generated.restrict_data_representation} {}
  std::vector<uint32_t> ops;
  dds_topic_descriptor_t descriptor;
};

}  // namespace

const dds_topic_descriptor_t& WithOpenUnionDiscriminators(const dds_topic_descriptor_t& generated) {
  static std::mutex lock;
  // The map is keyed by the generated descriptor's address, and entries are never erased. That is
  // why the returned reference lasts until the process ends.
  static std::map<const dds_topic_descriptor_t*, std::unique_ptr<OpenDescriptor>> made;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<OpenDescriptor>& entry = made[&generated];
  if (!entry) {
    // The count covers the instructions and the key instructions after them, so everything the
    // descriptor refers to is copied.
    const uint32_t words = dds_stream_countops(generated.m_ops, generated.m_nkeys, generated.m_keys);
    std::vector<uint32_t> ops(generated.m_ops, generated.m_ops + words);
    // Word 0 is the top-level type's block.
    DiscriminatorOpener(ops).Block(0);
    entry = std::make_unique<OpenDescriptor>(generated, std::move(ops));
  }
  return entry->descriptor;
}

const dds_topic_descriptor_t& TopicType<Message>::Descriptor() {
  // The function-local static is initialised once, with thread-safe initialisation, so later calls
  // skip the map and its mutex.
  static const dds_topic_descriptor_t& descriptor = WithOpenUnionDiscriminators(Message_desc);
  return descriptor;
}

const dds_topic_descriptor_t& TopicType<PelkConfiguration>::Descriptor() {
  static const dds_topic_descriptor_t& descriptor =
      WithOpenUnionDiscriminators(PelkConfiguration_desc);
  return descriptor;
}

const dds_topic_descriptor_t& TopicType<MultiSampleParameterDataArray>::Descriptor() {
  static const dds_topic_descriptor_t& descriptor =
      WithOpenUnionDiscriminators(MultiSampleParameterDataArray_desc);
  return descriptor;
}

std::span<const TopicTypeEntry> TopicTypes() {
  // These entries point at the generated descriptors, not the opened copies.
  static constexpr std::array<TopicTypeEntry, 13> kTopicTypes{{
      {"Message", &Message_desc},
      {"PelkConfiguration", &PelkConfiguration_desc},
      {"MultiSampleParameterDataArray", &MultiSampleParameterDataArray_desc},
      {"MultiSampleParameterDataPelk", &MultiSampleParameterDataPelk_desc},
      {"ParameterData", &ParameterData_desc},
      {"MultiSampleParameterData", &MultiSampleParameterData_desc},
      {"AboutNode", &AboutNode_desc},
      {"ParameterConfiguration", &ParameterConfiguration_desc},
      {"NodeIDMapping", &NodeIDMapping_desc},
      {"NodeBackboneConfiguration", &NodeBackboneConfiguration_desc},
      {"NodeApplicationConfiguration", &NodeApplicationConfiguration_desc},
      {"Event", &Event_desc},
      {"ParameterDataSeries", &ParameterDataSeries_desc},
  }};
  return kTopicTypes;
}

std::string RepositoryId(std::string_view typeName) {
  // For example, "Message" gives "IDL:Message:1.0".
  return "IDL:" + std::string(typeName) + ":1.0";
}

namespace {

const char* InterfaceSuffix(TopicInterface interface) {
  switch (interface) {
    case TopicInterface::TypeSupport: return "TypeSupport";
    case TopicInterface::DataWriter: return "DataWriter";
    case TopicInterface::DataReader: return "DataReader";
  }
  // A value outside the enumerators yields "", so InterfaceName then returns the bare type name.
  return "";
}

}  // namespace

std::string InterfaceName(std::string_view topicType, TopicInterface interface) {
  // For example, ("Message", DataWriter) gives "MessageDataWriter".
  return std::string(topicType) + InterfaceSuffix(interface);
}

bool InterfaceIsA(std::string_view topicType, TopicInterface interface,
                  std::string_view repositoryId) {
  static const std::map<TopicInterface, std::vector<std::string_view>> kBases{
      {TopicInterface::TypeSupport,
       {"IDL:DDS/TypeSupport:1.0", "IDL:OpenDDS/DCPS/TypeSupport:1.0",
        "IDL:omg.org/CORBA/LocalObject:1.0", "IDL:omg.org/CORBA/Object:1.0"}},
      {TopicInterface::DataWriter,
       {"IDL:DDS/Entity:1.0", "IDL:DDS/DataWriter:1.0", "IDL:omg.org/CORBA/LocalObject:1.0",
        "IDL:omg.org/CORBA/Object:1.0"}},
      {TopicInterface::DataReader,
       {"IDL:DDS/Entity:1.0", "IDL:DDS/DataReader:1.0", "IDL:OpenDDS/DCPS/DataReaderEx:1.0",
        "IDL:omg.org/CORBA/LocalObject:1.0", "IDL:omg.org/CORBA/Object:1.0"}},
  };
  // For the Message DataWriter, "IDL:MessageDataWriter:1.0" matches here; otherwise the fixed
  // bases are tried. kBases.at throws out_of_range for an interface value missing from the map.
  if (repositoryId == RepositoryId(InterfaceName(topicType, interface))) return true;
  for (std::string_view base : kBases.at(interface))
    if (repositoryId == base) return true;
  return false;
}

void UseClassicCdr(dds_qos_t* qos) {
  const dds_data_representation_id_t classic = DDS_DATA_REPRESENTATION_XCDR1;
  // The representation list is set to exactly one entry, XCDR1.
  dds_qset_data_representation(qos, 1, &classic);
}
