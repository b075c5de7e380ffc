// Type support: the thirteen topic types with their names, keys and repository ids, the is-a rule
// of their local interfaces, and the descriptors topics are made from.

#include <gtest/gtest.h>

#include <dds/ddsi/ddsi_cdrstream.h>

#include <map>
#include <string>
#include <vector>

#include "dds/type_support.h"

namespace {

// The thirteen names and their keys are listed here once, so adding, dropping or re-keying a topic
// type has to be matched in this table.
TEST(TypeSupport, ThirteenTopicTypesEachNamedAfterItsStructureWithTheirKeys) {
  // Maps each type name to its key field names in the order the descriptor lists them; an empty
  // list means the type has no key.
  const std::map<std::string, std::vector<std::string>> kKeys{
      {"Message", {"targetLogicalNodeID"}},
      {"PelkConfiguration", {"hosts"}},
      {"MultiSampleParameterDataArray", {"parameterID"}},
      {"MultiSampleParameterDataPelk", {"parameterID"}},
      {"ParameterData", {}},
      {"MultiSampleParameterData", {}},
      {"AboutNode", {}},
      {"ParameterConfiguration", {}},
      {"NodeIDMapping", {}},
      {"NodeBackboneConfiguration", {}},
      {"NodeApplicationConfiguration", {}},
      {"Event", {}},
      {"ParameterDataSeries", {}},
  };
  // The counts must agree before the loop, because the loop only checks that each registered type
  // appears in the table, not that every table entry was visited.
  ASSERT_EQ(TopicTypes().size(), kKeys.size());
  for (const TopicTypeEntry& type : TopicTypes()) {
    SCOPED_TRACE(type.name);
    // ASSERT rather than EXPECT, so kKeys.at below is never reached for an unknown name, where it
    // would throw.
    ASSERT_TRUE(kKeys.count(type.name));
    EXPECT_STREQ(type.generated->m_typename, type.name);
    std::vector<std::string> keys;
    // m_keys holds m_nkeys entries; collecting the names in that order makes the comparison with
    // the table sensitive to key order as well as membership.
    for (uint32_t k = 0; k < type.generated->m_nkeys; ++k) keys.emplace_back(type.generated->m_keys[k].m_name);
    EXPECT_EQ(keys, kKeys.at(type.name));
  }
  // The per-type template must agree with the registry: its static Name and the type name of its
  // Descriptor() are the same strings the loop checked.
  EXPECT_STREQ(TopicType<Message>::Name, "Message");
  EXPECT_STREQ(TopicType<PelkConfiguration>::Descriptor().m_typename, "PelkConfiguration");
  EXPECT_STREQ(TopicType<MultiSampleParameterDataArray>::Descriptor().m_typename,
               "MultiSampleParameterDataArray");
}

// RepositoryId wraps any name as "IDL:" + name + ":1.0", and InterfaceName appends the interface's
// suffix, so "PelkConfiguration" with TypeSupport gives "IDL:PelkConfigurationTypeSupport:1.0".
TEST(TypeSupport, RepositoryIdsAreTheNameBetweenIdlAndTheVersion) {
  EXPECT_EQ(RepositoryId("Message"), "IDL:Message:1.0");
  EXPECT_EQ(RepositoryId("HostsStr"), "IDL:HostsStr:1.0");
  EXPECT_EQ(RepositoryId("AboutNodeSeq"), "IDL:AboutNodeSeq:1.0");
  EXPECT_EQ(RepositoryId(InterfaceName("PelkConfiguration", TopicInterface::TypeSupport)),
            "IDL:PelkConfigurationTypeSupport:1.0");
}

// Each interface accepts its own id and the ids of its bases and refuses the rest, including a
// sibling interface, the topic's own type id, another topic's writer and the same id with a
// different version.
TEST(TypeSupport, EachLocalInterfaceIsItselfAndItsBasesOnly) {
  const struct {
    TopicInterface interface;
    const char* id;
    bool is;
  } kCases[] = {
      {TopicInterface::TypeSupport, "IDL:MessageTypeSupport:1.0", true},
      {TopicInterface::TypeSupport, "IDL:DDS/TypeSupport:1.0", true},
      {TopicInterface::TypeSupport, "IDL:OpenDDS/DCPS/TypeSupport:1.0", true},
      {TopicInterface::TypeSupport, "IDL:omg.org/CORBA/LocalObject:1.0", true},
      {TopicInterface::TypeSupport, "IDL:omg.org/CORBA/Object:1.0", true},
      {TopicInterface::TypeSupport, "IDL:DDS/Entity:1.0", false},
      {TopicInterface::TypeSupport, "IDL:MessageDataWriter:1.0", false},
      {TopicInterface::DataWriter, "IDL:MessageDataWriter:1.0", true},
      {TopicInterface::DataWriter, "IDL:DDS/Entity:1.0", true},
      {TopicInterface::DataWriter, "IDL:DDS/DataWriter:1.0", true},
      {TopicInterface::DataWriter, "IDL:DDS/DataReader:1.0", false},
      {TopicInterface::DataWriter, "IDL:PelkConfigurationDataWriter:1.0", false},
      {TopicInterface::DataReader, "IDL:MessageDataReader:1.0", true},
      {TopicInterface::DataReader, "IDL:DDS/DataReader:1.0", true},
      {TopicInterface::DataReader, "IDL:OpenDDS/DCPS/DataReaderEx:1.0", true},
      {TopicInterface::DataReader, "IDL:omg.org/CORBA/Object:1.0", true},
      {TopicInterface::DataReader, "IDL:Message:1.0", false},
      {TopicInterface::DataReader, "IDL:MessageDataReader:1.1", false},
  };
  // Every case uses "Message", so the topic part of each accepted own id is fixed; the failure
  // message spells out the interface name so a wrong row can be identified.
  for (const auto& c : kCases)
    EXPECT_EQ(InterfaceIsA("Message", c.interface, c.id), c.is)
        << InterfaceName("Message", c.interface) << " is a " << c.id;
}

// The topics' descriptors are idlc's with each enumerated union discriminator open to all values.
std::vector<size_t> ChangedWords(const dds_topic_descriptor_t& generated,
                                 const dds_topic_descriptor_t& open) {
  // dds_stream_countops walks the ops and key ops to give the length of the generated op array.
  // Both arrays are compared word by word up to that length only, so the open copy must be at
  // least as long, and any words it has beyond that length are not examined.
  const uint32_t words = dds_stream_countops(generated.m_ops, generated.m_nkeys, generated.m_keys);
  std::vector<size_t> changed;
  for (size_t i = 0; i < words; ++i)
    if (generated.m_ops[i] != open.m_ops[i]) changed.push_back(i);
  return changed;
}

TEST(TypeSupport, TopicDescriptorsDifferFromTheGeneratedOnesOnlyInUnionDiscriminatorRanges) {
  const struct {
    const dds_topic_descriptor_t& generated;
    const dds_topic_descriptor_t& open;
    // The number of op words expected to change, one for each enumerated union discriminator in
    // the type; zero means the descriptor must match the generated one word for word.
    size_t unions;
  } kCases[] = {
      {Message_desc, TopicType<Message>::Descriptor(), 0},
      {PelkConfiguration_desc, TopicType<PelkConfiguration>::Descriptor(), 1},
      {MultiSampleParameterDataArray_desc, TopicType<MultiSampleParameterDataArray>::Descriptor(), 1},
      {ParameterDataSeries_desc, WithOpenUnionDiscriminators(ParameterDataSeries_desc), 2},
      {ParameterData_desc, WithOpenUnionDiscriminators(ParameterData_desc), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.generated.m_typename);
    const std::vector<size_t> changed = ChangedWords(c.generated, c.open);
    ASSERT_EQ(changed.size(), c.unions);
    for (size_t word : changed) {
      // The changed word is widened to UINT32_MAX, so the discriminator accepts any value instead
      // of the generated enumeration range.
      EXPECT_EQ(c.open.m_ops[word], UINT32_MAX);
      // The range word sits four words after the union's ADR instruction. For example, with ADR at
      // word i, only word i + 4 may differ, and the check reads the generated instruction at that
      // offset to confirm it is a union member.
      const uint32_t insn = c.generated.m_ops[word - 4];
      EXPECT_EQ(DDS_OP(insn), DDS_OP_ADR);
      EXPECT_EQ(DDS_OP_TYPE(insn), DDS_OP_VAL_UNI);
    }
    // Only ops change: the sample size stays the same, and type_information points at the very
    // same buffer, not at a copy of it.
    EXPECT_EQ(c.open.m_size, c.generated.m_size);
    EXPECT_EQ(c.open.type_information.data, c.generated.type_information.data);
  }
  // Asking for the same generated descriptor twice returns the same object, so the widened
  // descriptor is built once and then reused.
  EXPECT_EQ(&WithOpenUnionDiscriminators(PelkConfiguration_desc),
            &TopicType<PelkConfiguration>::Descriptor())
      << "made once";
}

}  // namespace
