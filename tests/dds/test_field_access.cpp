// The field-access descriptions of the wire structures: the member names and keys, which members
// can be named, reading, comparing and copying them in a sample, and reading them from a
// serialised sample written by hand (members before the named one skipped), with the three
// refusals.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_exception.h"
#include "dds/field_access.h"
#include "tests/dds/cdr_builder.h"
#include "tests/dds/wire_samples.h"

namespace {

using ::testing::ElementsAre;
using quarn_test::Cdr;

std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const DDSException& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(FieldAccess, ListsTheMembersInDeclarationOrderAndNamesTheKey) {
  const struct {
    const char* structure;
    std::vector<std::string> members;
    const char* key;
  } kCases[] = {
      {"Message",
       {"targetLogicalNodeID", "sourceLogicalNodeID", "messageBody", "myReferenceNumber",
        "yourReferenceNumber", "time", "fragmentNumber", "moreFragments"},
       "targetLogicalNodeID"},
      {"Time", {"seconds", "nanoseconds"}, ""},
      {"FourOctets", {"Octets"}, ""},
      {"PelkConfiguration", {"hosts", "targets", "path", "values", "sequenceNum", "type"}, "hosts"},
      {"MultiSampleParameterDataArray",
       {"parameterID", "dataArray", "extContextArray", "ifContextArray", "quality", "valueInstance"},
       "parameterID"},
      {"MultiSampleParameterDataPelk",
       {"parameterID", "payload", "time", "vrtTrailer", "samplingType", "quality", "valueInstance"},
       "parameterID"},
      {"VrtExtContextData", {"parameterID", "payload"}, ""},
      {"VrtIfContextData", {"parameterID", "payload"}, ""},
  };
  for (const auto& c : kCases) {
    const FieldAccess& access = FieldAccess::Of(c.structure);
    EXPECT_EQ(access.MemberNames(), c.members) << c.structure;
    EXPECT_EQ(access.Key(), c.key) << c.structure;
  }
}

TEST(FieldAccess, NamesStringIntegerBooleanAndEnumerationMembersAndNestedOnesWithAPoint) {
  const struct {
    const char* structure;
    std::vector<std::string> named;
    std::vector<std::string> refused;
  } kCases[] = {
      {"Message",
       {"targetLogicalNodeID", "sourceLogicalNodeID", "messageBody", "myReferenceNumber",
        "yourReferenceNumber", "time.seconds", "time.nanoseconds", "fragmentNumber", "moreFragments"},
       {"time", "time.minutes", "seconds", "TargetLogicalNodeID", ""}},
      {"Time", {"seconds", "nanoseconds"}, {"time.seconds"}},
      {"FourOctets", {}, {"Octets"}},
      {"PelkConfiguration", {"hosts", "sequenceNum", "type"}, {"targets", "path", "values"}},
      {"MultiSampleParameterDataArray", {"parameterID", "quality", "valueInstance"},
       {"dataArray", "extContextArray", "ifContextArray"}},
      {"MultiSampleParameterDataPelk",
       {"parameterID", "time.seconds", "time.nanoseconds", "vrtTrailer", "samplingType", "quality",
        "valueInstance"},
       {"payload"}},
      {"VrtExtContextData", {"parameterID"}, {"payload"}},
      {"VrtIfContextData", {"parameterID"}, {"payload"}},
  };
  for (const auto& c : kCases) {
    const FieldAccess& access = FieldAccess::Of(c.structure);
    for (const std::string& name : c.named) EXPECT_NO_THROW(access.Find(name)) << name;
    for (const std::string& name : c.refused) {
      EXPECT_EQ(Refusal([&] { access.Find(name); }),
                "Field " + name + " not found or its type is not supported (in struct " +
                    c.structure + ")");
    }
  }
}

TEST(FieldAccess, ReadsASample) {
  const Sample<Message> command = quarn_test::ResetCommand();
  const FieldAccess& message = FieldAccess::Of("Message");
  EXPECT_EQ(message.Read(command.get(), "targetLogicalNodeID"), FieldValue(std::string("node1")));
  EXPECT_EQ(message.Read(command.get(), "messageBody"), FieldValue(std::string("COMMAND_PELK_RESET")));
  EXPECT_EQ(message.Read(command.get(), "yourReferenceNumber"), FieldValue(uint64_t{9}));
  EXPECT_EQ(message.Read(command.get(), "time.seconds"), FieldValue(uint64_t{1700000000}));
  EXPECT_EQ(message.Read(command.get(), "time.nanoseconds"), FieldValue(uint64_t{500}));
  EXPECT_EQ(message.Read(command.get(), "moreFragments"), FieldValue(true));

  Sample<PelkConfiguration> reply = quarn_test::EveryKindReply();
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  EXPECT_EQ(configuration.Read(reply.get(), "type"), FieldValue(std::string("PelkConfigurationResponse")));
  reply->type = PelkConfigurationRequest;
  EXPECT_EQ(configuration.Read(reply.get(), "type"), FieldValue(std::string("PelkConfigurationRequest")));
  EXPECT_EQ(configuration.Read(reply.get(), "hosts"), FieldValue(std::string("A")));
  EXPECT_EQ(configuration.Read(reply.get(), "sequenceNum"), FieldValue(uint64_t{3}));
}

TEST(FieldAccess, ComparesAndCopiesMembersOfSamples) {
  const FieldAccess& message = FieldAccess::Of("Message");
  const Sample<Message> a = quarn_test::ResetCommand();
  Sample<Message> b;
  SetText(b->targetLogicalNodeID, "node2", "targetLogicalNodeID");
  b->time.nanoseconds = 499;
  EXPECT_EQ(message.Compare(a.get(), b.get(), "targetLogicalNodeID"), std::strong_ordering::less);
  EXPECT_EQ(message.Compare(a.get(), b.get(), "time.nanoseconds"), std::strong_ordering::greater);
  EXPECT_EQ(message.Compare(a.get(), a.get(), "messageBody"), std::strong_ordering::equal);

  message.Copy(b.get(), a.get(), "targetLogicalNodeID");
  message.Copy(b.get(), a.get(), "time.nanoseconds");
  message.Copy(b.get(), a.get(), "moreFragments");
  EXPECT_EQ(Text(b->targetLogicalNodeID), "node1");
  EXPECT_EQ(b->time.nanoseconds, 500u);
  EXPECT_TRUE(b->moreFragments);
  EXPECT_EQ(b->time.seconds, 0u) << "only the member named is copied";
  EXPECT_EQ(Text(b->messageBody), "");
  EXPECT_EQ(Refusal([&] { message.Copy(b.get(), a.get(), "time"); }),
            "Field time not found or its type is not supported (in struct Message)");
}

TEST(FieldAccess, ReadsMembersOfASerialisedSampleAfterSkippingThoseBefore) {
  // The reply's values hold an integer, strings, a union without member, an Error, compressed
  // data, a boolean, a real and JSON text: all passed over on the way to sequenceNum and type.
  const std::vector<uint8_t> reply = quarn_test::EveryKindReplyBytes();
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  EXPECT_EQ(configuration.ReadSerialized(reply, "hosts"), FieldValue(std::string("A")));
  EXPECT_EQ(configuration.ReadSerialized(reply, "sequenceNum"), FieldValue(uint64_t{3}));
  EXPECT_EQ(configuration.ReadSerialized(reply, "type"), FieldValue(std::string("PelkConfigurationResponse")));

  const std::vector<uint8_t> command = quarn_test::ResetCommandBytes();
  const FieldAccess& message = FieldAccess::Of("Message");
  EXPECT_EQ(message.ReadSerialized(command, "time.nanoseconds"), FieldValue(uint64_t{500}));
  EXPECT_EQ(message.ReadSerialized(command, "time.seconds"), FieldValue(uint64_t{1700000000}));
  EXPECT_EQ(message.ReadSerialized(command, "sourceLogicalNodeID"), FieldValue(std::string("10.0.0.5")));
  EXPECT_EQ(message.ReadSerialized(command, "moreFragments"), FieldValue(true));

  // Big-endian, with targets, two paths and a sequence value.
  const std::vector<uint8_t> bigEndian = Cdr(true)
                                             .Str("B")
                                             .U32(2).Str("t1").Str("t2")
                                             .U32(2).Str("a/b").Str("c")
                                             .U32(1).U32(3).Str("x,y")
                                             .U32(0xCAFE)
                                             .U32(0)
                                             .Bytes();
  EXPECT_EQ(configuration.ReadSerialized(bigEndian, "sequenceNum"), FieldValue(uint64_t{0xCAFE}));
  EXPECT_EQ(configuration.ReadSerialized(bigEndian, "type"), FieldValue(std::string("PelkConfigurationRequest")));
  EXPECT_EQ(configuration.CompareSerialized(bigEndian, reply, "sequenceNum"), std::strong_ordering::greater);
}

TEST(FieldAccess, RefusesASerialisedSampleCutShortAndANameThatIsNoMember) {
  const std::vector<uint8_t> reply = quarn_test::EveryKindReplyBytes();
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  const struct {
    size_t cut;
    const char* member;
    const char* text;
  } kCases[] = {
      {4, "sequenceNum", nullptr},  // type missing: sequenceNum still reads
      {4, "type", "Field 'type' could not be deserialized"},
      {6, "sequenceNum", "Field 'sequenceNum' could not be deserialized"},
      {8, "sequenceNum", "Field 'sequenceNum' could not be deserialized"},
      {20, "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {reply.size() - 6, "hosts", "Field 'hosts' could not be deserialized"},
      {reply.size(), "hosts", "Field 'hosts' could not be deserialized"},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> cut(reply.begin(), reply.end() - static_cast<ptrdiff_t>(c.cut));
    const std::string refusal = Refusal([&] { configuration.ReadSerialized(cut, c.member); });
    EXPECT_EQ(refusal, c.text ? c.text : "no refusal") << c.member << " cut by " << c.cut;
  }
  for (const char* name : {"targets", "values", "minutes", "time.seconds"}) {
    EXPECT_EQ(Refusal([&] { configuration.ReadSerialized(reply, name); }),
              std::string("Field ") + name + " not valid for struct PelkConfiguration");
  }
  // A count of elements far beyond the sample ends in the refusal, not in a long walk.
  const std::vector<uint8_t> huge = Cdr().Str("A").U32(0).U32(0xFFFFFFFF).Str("a").Bytes();
  EXPECT_EQ(Refusal([&] { configuration.ReadSerialized(huge, "sequenceNum"); }),
            "Field 'sequenceNum' could not be skipped");
}

}  // namespace
