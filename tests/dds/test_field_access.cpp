// The field-access descriptions of the wire structures: the member names and keys, which members
// can be named, reading, comparing and copying them in a sample, and reading and copying them out
// of a serialised sample written by hand (members before the named one skipped), with the three
// refusals; a serialised sample is refused where Cyclone's deserialiser refuses it.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_exception.h"
#include "dds/field_access.h"
#include "tests/dds/any_sample.h"
#include "tests/dds/cdr_builder.h"
#include "tests/dds/wire_samples.h"

namespace {

using ::testing::ElementsAre;
using quarn_test::AnySample;
using quarn_test::Cdr;

// Runs the call and turns its outcome into one string, so each case can check the exact message
// with a single EXPECT_EQ: the DDSException's what() if one is thrown, else the fixed text "no
// refusal". Exceptions of any other type are not caught here and escape into the test.
std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const DDSException& e) {
    return e.what();
  }
  // The tables below put a null refusal for a member that reads, and map it to this same text
  // before comparing.
  return "no refusal";
}

// A Message from its three strings; the members after them are references 7 and 9, time
// 1700000000 s 500 ns, fragment 1 and moreFragments as given.
std::vector<uint8_t> MessageBytes(Cdr c, uint8_t moreFragments = 1) {
  // The members after the three strings, in declaration order: myReferenceNumber 7,
  // yourReferenceNumber 9, time.seconds, time.nanoseconds, fragmentNumber 1, then moreFragments as
  // a single byte. Taking a ready Cdr lets a caller write malformed strings by hand (a length with
  // no NUL, a length of 0) and still get a complete Message around them.
  return c.U32(7).U32(9).U32(1700000000).U32(500).U32(1).U8(moreFragments).Bytes();
}
std::vector<uint8_t> MessageBytes(std::string_view target, std::string_view source,
                                  std::string_view body) {
  // For well-formed strings: each is written with Str, so only the length and content are chosen
  // by the caller.
  return MessageBytes(Cdr().Str(target).Str(source).Str(body));
}

// A PelkConfiguration whose targets and path are given; no values, sequenceNum 5, a reply.
std::vector<uint8_t> ConfigurationBytes(const std::vector<std::string>& targets,
                                        const std::vector<std::string>& paths) {
  Cdr c;
  // hosts is always "A", followed by the targets sequence as a count and then that many strings.
  c.Str("A").U32(static_cast<uint32_t>(targets.size()));
  for (const std::string& t : targets) c.Str(t);
  c.U32(static_cast<uint32_t>(paths.size()));
  for (const std::string& p : paths) c.Str(p);
  // The tail is a values count of 0, sequenceNum 5 and type 1. Type 0 reads back as
  // PelkConfigurationRequest in the big-endian case below, and type 2 is refused as past the last
  // enumerator.
  return c.U32(0).U32(5).U32(1).Bytes();
}

// The payload of a record of the data topic: its label, then a count and that many values of
// size bytes each.
void SequencePayload(Cdr& c, uint32_t label, uint32_t count, size_t size) {
  // The label is the payload union's discriminator and picks which sequence follows. The count
  // comes next, then the elements.
  c.U32(label).U32(count);
  for (uint32_t i = 0; i < count; ++i) {
    // size picks the width of each element, and element i holds i. For example, DataTypeBooleanSeq
    // with count 3 and size 1 writes the bytes 0, 1, 2, and that third value is the boolean 2 the
    // refusal cases depend on. A size other than 1, 2, 4 or 8 writes only the count.
    if (size == 1) c.U8(static_cast<uint8_t>(i));
    if (size == 2) c.U16(static_cast<uint16_t>(i));
    if (size == 4) c.U32(i);
    if (size == 8) c.U64(i);
  }
}
// The members of a record after its payload: time 1700000000 s 500 ns, vrtTrailer 0xAA,
// samplingType and quality (SamplingTypeNonUniform and ValueQualitySuspect unless given),
// valueInstance 7.
void RecordTail(Cdr& c, uint32_t samplingType = 1, uint32_t quality = 2) {
  // Six 32-bit words in member order: time.seconds, time.nanoseconds, vrtTrailer, samplingType,
  // quality, valueInstance. The tests read the default quality 2 back as ValueQualitySuspect and
  // the default samplingType 1 as SamplingTypeNonUniform.
  c.U32(1700000000).U32(500).U32(0xAA).U32(samplingType).U32(quality).U32(7);
}

// A MultiSampleParameterDataPelk with parameterID 42 whose payload is a sequence.
std::vector<uint8_t> RecordBytes(uint32_t label, uint32_t count, size_t size) {
  Cdr c;
  // parameterID 42 comes first, so it is the only member read without skipping anything.
  c.U32(42);
  SequencePayload(c, label, count, size);
  RecordTail(c);
  return c.Bytes();
}

// A record whose payload is fourOctetValues: one FourOctets of that many octets.
std::vector<uint8_t> FourOctetValuesBytes(uint8_t octets) {
  Cdr c;
  // Label DataTypeFourOctetsSeq with one element, whose octets are all 0xF4. Four octets
  // deserialise and five are refused, so an element holds at most four.
  c.U32(42).U32(DataTypeFourOctetsSeq).U32(1).Octets(std::vector<uint8_t>(octets, 0xF4));
  RecordTail(c);
  return c.Bytes();
}

// A MultiSampleParameterDataArray with parameterID 42 and that many records, each with such a
// payload, then one extension and one IF context of octets octets each, ValueQualityBad and
// valueInstance 9.
std::vector<uint8_t> BlockBytes(uint32_t records, uint32_t label, uint32_t count, size_t size,
                                uint32_t octets) {
  Cdr c;
  // parameterID 42, then the count of records in dataArray.
  c.U32(42).U32(records);
  for (uint32_t r = 0; r < records; ++r) {
    // Each record gets its own parameterID: 100 for the first, 101 for the second, and so on.
    c.U32(100 + r);
    SequencePayload(c, label, count, size);
    RecordTail(c);
  }
  const std::vector<uint8_t> payload(octets, 0xC0);
  // extContextArray with one element of parameterID 5, then ifContextArray with one of parameterID
  // 6. Each carries the same octets payload, which is how the 128 and 129 octet bound cases are
  // built.
  c.U32(1).U32(5).Octets(payload);
  c.U32(1).U32(6).Octets(payload);
  // The block's own quality is 1, read back as ValueQualityBad, followed by valueInstance 9.
  return c.U32(1).U32(9).Bytes();
}

// A record with parameterID 42, no long values and the samplingType and quality given, alone or
// as the one record of a block (no contexts, ValueQualityBad, valueInstance 9).
std::vector<uint8_t> EnumerationsRecordBytes(uint32_t samplingType, uint32_t quality) {
  Cdr c;
  // An empty payload (label DataTypeLongSeq, count 0), so the enumerations are the only values
  // under test.
  c.U32(42).U32(DataTypeLongSeq).U32(0);
  RecordTail(c, samplingType, quality);
  return c.Bytes();
}
std::vector<uint8_t> EnumerationsBlockBytes(uint32_t samplingType, uint32_t quality) {
  Cdr c;
  // parameterID 42 and one record, whose parameterID is 100 and whose payload is empty.
  c.U32(42).U32(1).U32(100).U32(DataTypeLongSeq).U32(0);
  RecordTail(c, samplingType, quality);
  // Both context sequences are empty and the block's quality 1 is valid. So a bad enumeration lies
  // only in the record, which must be skipped before the block's quality, and the refusal reads
  // "could not be skipped".
  return c.U32(0).U32(0).U32(1).U32(9).Bytes();
}

// The nested structures Time, FourOctets and the two context types are expected to report no key.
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
    // Comparing whole vectors checks declaration order as well as the set of names.
    EXPECT_EQ(access.MemberNames(), c.members) << c.structure;
    EXPECT_EQ(access.Key(), c.key) << c.structure;
  }
}

// Find accepts strings, integers, booleans and enumerations, and reaches into a nested structure
// with "outer.inner". It refuses sequences, unions, a nested structure named whole, an unknown or
// wrongly cased name, and the empty name. Time's members are named directly on Time, so
// "time.seconds" is refused there.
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
    // Only that no exception is thrown is checked here. What the member reads is tested below.
    for (const std::string& name : c.named) EXPECT_NO_THROW(access.Find(name)) << name;
    for (const std::string& name : c.refused) {
      // The refusal names both the member and the structure that was searched.
      EXPECT_EQ(Refusal([&] { access.Find(name); }),
                "Field " + name + " not found or its type is not supported (in struct " +
                    c.structure + ")");
    }
  }
}

// Read widens each integer to uint64_t and returns an enumeration as its enumerator's name and a
// boolean as bool. The expected values are those of the ResetCommand fixture.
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
  // Changing type on the sample changes the name read next, so the name is taken from the current
  // value.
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
  // Strings compare as text, "node1" before "node2". Integers compare by value, so 500 nanoseconds
  // is greater than 499.
  EXPECT_EQ(message.Compare(a.get(), b.get(), "targetLogicalNodeID"), std::strong_ordering::less);
  EXPECT_EQ(message.Compare(a.get(), b.get(), "time.nanoseconds"), std::strong_ordering::greater);
  EXPECT_EQ(message.Compare(a.get(), a.get(), "messageBody"), std::strong_ordering::equal);

  // The target comes first and the source second: b receives a's members.
  message.Copy(b.get(), a.get(), "targetLogicalNodeID");
  message.Copy(b.get(), a.get(), "time.nanoseconds");
  message.Copy(b.get(), a.get(), "moreFragments");
  EXPECT_EQ(Text(b->targetLogicalNodeID), "node1");
  EXPECT_EQ(b->time.nanoseconds, 500u);
  EXPECT_TRUE(b->moreFragments);
  // b's other members keep the values they had after construction.
  EXPECT_EQ(b->time.seconds, 0u) << "only the member named is copied";
  EXPECT_EQ(Text(b->messageBody), "");
  // Copy refuses a nested structure named whole, with the same message Find gives.
  EXPECT_EQ(Refusal([&] { message.Copy(b.get(), a.get(), "time"); }),
            "Field time not found or its type is not supported (in struct Message)");
}

// ReadSerialized walks the CDR bytes, skipping each member before the one named.
TEST(FieldAccess, ReadsMembersOfASerialisedSampleAfterSkippingThoseBefore) {
  // The reply's values hold an integer, strings, a union without member, an Error, compressed
  // data, a boolean, a real and JSON text: all passed over on the way to sequenceNum and type.
  const std::vector<uint8_t> reply = quarn_test::EveryKindReplyBytes();
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  // hosts is the first member, so nothing is skipped. type is the last, so every variant of values
  // must be passed over to reach it.
  EXPECT_EQ(configuration.ReadSerialized(reply, "hosts"), FieldValue(std::string("A")));
  EXPECT_EQ(configuration.ReadSerialized(reply, "sequenceNum"), FieldValue(uint64_t{3}));
  EXPECT_EQ(configuration.ReadSerialized(reply, "type"), FieldValue(std::string("PelkConfigurationResponse")));

  const std::vector<uint8_t> command = quarn_test::ResetCommandBytes();
  const FieldAccess& message = FieldAccess::Of("Message");
  // Reading time.nanoseconds before time.seconds shows that each call walks the bytes afresh and
  // does not depend on an earlier read.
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
  // 0xCAFE comes back only if the big-endian byte order is followed when the sample is built with
  // Cdr(true).
  EXPECT_EQ(configuration.ReadSerialized(bigEndian, "sequenceNum"), FieldValue(uint64_t{0xCAFE}));
  EXPECT_EQ(configuration.ReadSerialized(bigEndian, "type"), FieldValue(std::string("PelkConfigurationRequest")));
  // CompareSerialized compares the two byte vectors by the named member: 0xCAFE against the
  // reply's 3 gives greater.
  EXPECT_EQ(configuration.CompareSerialized(bigEndian, reply, "sequenceNum"), std::strong_ordering::greater);
}

TEST(FieldAccess, RefusesASerialisedSampleCutShortAndANameThatIsNoMember) {
  const std::vector<uint8_t> reply = quarn_test::EveryKindReplyBytes();
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  const struct {
    // The number of bytes dropped from the end of the reply.
    size_t cut;
    const char* member;
    // Null when the member still reads from what is left.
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
    // Cutting 4 bytes takes off only type; 6 and 8 reach into sequenceNum; 20 reaches the values,
    // which are skipped before sequenceNum. Removing reply.size() bytes leaves an empty vector.
    const std::vector<uint8_t> cut(reply.begin(), reply.end() - static_cast<ptrdiff_t>(c.cut));
    const std::string refusal = Refusal([&] { configuration.ReadSerialized(cut, c.member); });
    EXPECT_EQ(refusal, c.text ? c.text : "no refusal") << c.member << " cut by " << c.cut;
  }
  // The serialised reader refuses a name with "not valid for struct", not Find's message. This
  // covers sequences, unknown names and a dotted name that PelkConfiguration lacks.
  for (const char* name : {"targets", "values", "minutes", "time.seconds"}) {
    EXPECT_EQ(Refusal([&] { configuration.ReadSerialized(reply, name); }),
              std::string("Field ") + name + " not valid for struct PelkConfiguration");
  }
  // A count of elements far beyond the sample ends in the refusal, not in a long walk.
  const std::vector<uint8_t> huge = Cdr().Str("A").U32(0).U32(0xFFFFFFFF).Str("a").Bytes();
  // A path count of 0xFFFFFFFF followed by a single string: the walk is expected to refuse the
  // count rather than try each element in turn.
  EXPECT_EQ(Refusal([&] { configuration.ReadSerialized(huge, "sequenceNum"); }),
            "Field 'sequenceNum' could not be skipped");
}

TEST(FieldAccess, CopiesMembersOutOfASerialisedSampleAndOnlyThose) {
  const FieldAccess& message = FieldAccess::Of("Message");
  Sample<Message> m;
  // A longer ID is set first, so the test can see whether the copy clears the bytes past the
  // shorter "node1".
  SetText(m->targetLogicalNodeID, "a-longer-node-id", "targetLogicalNodeID");
  m->time.seconds = 1;
  for (const char* member :
       {"targetLogicalNodeID", "messageBody", "yourReferenceNumber", "time.nanoseconds", "moreFragments"})
    message.CopySerialized(m.get(), quarn_test::ResetCommandBytes(), member);
  // The rest of the shorter text's array is cleared, as a sample read from the wire has it.
  EXPECT_EQ(std::string(m->targetLogicalNodeID, sizeof m->targetLogicalNodeID),
            std::string("node1") + std::string(12, '\0'));
  EXPECT_EQ(Text(m->messageBody), "COMMAND_PELK_RESET");
  EXPECT_EQ(m->yourReferenceNumber, 9u);
  EXPECT_EQ(m->time.nanoseconds, 500u);
  EXPECT_TRUE(m->moreFragments);
  // Members not named keep what they held: time.seconds stays 1, although time.nanoseconds was
  // copied from the same nested structure.
  EXPECT_EQ(Text(m->sourceLogicalNodeID), "");
  EXPECT_EQ(m->myReferenceNumber, 0u);
  EXPECT_EQ(m->time.seconds, 1u);

  Sample<PelkConfiguration> reply;
  const FieldAccess& configuration = FieldAccess::Of("PelkConfiguration");
  for (const char* member : {"hosts", "sequenceNum", "type"})
    configuration.CopySerialized(reply.get(), quarn_test::EveryKindReplyBytes(), member);
  EXPECT_EQ(Text(reply->hosts), "A");
  EXPECT_EQ(reply->sequenceNum, 3u);
  EXPECT_EQ(reply->type, PelkConfigurationResponse);
  // Sequences are not copied, so path and values stay empty.
  EXPECT_EQ(reply->path._length, 0u);
  EXPECT_EQ(reply->values._length, 0u);

  AnySample record("MultiSampleParameterDataPelk");
  const FieldAccess& pelk = FieldAccess::Of("MultiSampleParameterDataPelk");
  for (const char* member : {"time.seconds", "samplingType", "quality", "valueInstance"})
    pelk.CopySerialized(record.get(), RecordBytes(DataTypeFloatSeq, 3, 4), member);
  // AnySample holds a sample of a structure chosen by name, and As gives a typed view of it.
  const auto* r = record.As<MultiSampleParameterDataPelk>();
  EXPECT_EQ(r->time.seconds, 1700000000u);
  EXPECT_EQ(r->samplingType, SamplingTypeNonUniform);
  EXPECT_EQ(r->quality, ValueQualitySuspect);
  EXPECT_EQ(r->valueInstance, 7u);
  // parameterID and the payload were not named, so they keep their zero values.
  EXPECT_EQ(r->parameterID, 0u);
  EXPECT_EQ(r->payload._u.floatValues._length, 0u);

  Sample<MultiSampleParameterDataArray> block;
  const FieldAccess& array = FieldAccess::Of("MultiSampleParameterDataArray");
  for (const char* member : {"quality", "valueInstance"})
    array.CopySerialized(block.get(), BlockBytes(2, DataTypeDoubleSeq, 3, 8, 4), member);
  EXPECT_EQ(block->quality, ValueQualityBad);
  EXPECT_EQ(block->valueInstance, 9u);
  EXPECT_EQ(block->dataArray._length, 0u);
}

// After each refusal the target must serialise to the same bytes as before, so a partly done copy
// would show.
TEST(FieldAccess, RefusesToCopyWhatASampleCannotHoldAndLeavesTheTargetAsItWas) {
  const std::vector<uint8_t> reply = quarn_test::EveryKindReplyBytes();
  const struct {
    const char* structure;
    std::vector<uint8_t> bytes;
    const char* member;
    const char* refusal;
  } kCases[] = {
      {"PelkConfiguration", reply, "targets", "Field targets not valid for struct PelkConfiguration"},
      {"PelkConfiguration", std::vector<uint8_t>(reply.begin(), reply.end() - 4), "type",
       "Field 'type' could not be deserialized"},
      {"PelkConfiguration", std::vector<uint8_t>(reply.begin(), reply.end() - 20), "sequenceNum",
       "Field 'sequenceNum' could not be skipped"},
      {"PelkConfiguration", ConfigurationBytes({std::string(65, 't')}, {}), "type",
       "Field 'type' could not be skipped"},
      {"Message", MessageBytes(std::string(17, 'l'), "s", "b"), "targetLogicalNodeID",
       "Field 'targetLogicalNodeID' could not be deserialized"},
      // Values Cyclone's deserialiser refuses: a boolean above 1, an enumeration past its last.
      {"Message", MessageBytes(Cdr().Str("t").Str("s").Str("b"), 2), "moreFragments",
       "Field 'moreFragments' could not be deserialized"},
      {"PelkConfiguration", Cdr().Str("A").U32(0).U32(0).U32(0).U32(5).U32(2).Bytes(), "type",
       "Field 'type' could not be deserialized"},
      {"MultiSampleParameterDataPelk", RecordBytes(DataTypeFloatSeq, 10001, 4), "quality",
       "Field 'quality' could not be skipped"},
      {"Message", MessageBytes(Cdr().U32(2).U8('t').U8('x').Str("s").Str("b")), "targetLogicalNodeID",
       "Field 'targetLogicalNodeID' could not be deserialized"},
      {"MultiSampleParameterDataPelk", RecordBytes(DataTypeBooleanSeq, 3, 1), "quality",
       "Field 'quality' could not be skipped"},
  };
  // A full sample of each structure to copy into.
  const auto filled = [&](std::string_view structure) {
    if (structure == "Message") return quarn_test::ResetCommandBytes();
    if (structure == "PelkConfiguration") return reply;
    // Any other structure gets a record carrying one 32-bit long value.
    return RecordBytes(DataTypeLongSeq, 1, 4);
  };
  for (const auto& c : kCases) {
    AnySample target(c.structure);
    // ASSERT stops the test if the fixture cannot fill the target, since the comparison before and
    // after would then mean nothing.
    ASSERT_TRUE(target.Deserialize(filled(c.structure)));
    const std::vector<uint8_t> before = target.Serialize();
    EXPECT_EQ(Refusal([&] { FieldAccess::Of(c.structure).CopySerialized(target.get(), c.bytes, c.member); }),
              c.refusal);
    EXPECT_EQ(target.Serialize(), before) << c.refusal;
  }
}

// For each member, the value read from the bytes must equal the value read from the deserialised
// sample, enumerations included as their names.
TEST(FieldAccess, ReadsTheDataTopicsMembersFromTheirSerialisedFormAsTheirDeserialisationHasThem) {
  const struct {
    const char* structure;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<const char*, FieldValue>> members;
  } kCases[] = {
      {"MultiSampleParameterDataArray",
       BlockBytes(2, DataTypeDoubleSeq, 3, 8, 4),
       {{"parameterID", uint64_t{42}},
        {"quality", std::string("ValueQualityBad")},
        {"valueInstance", uint64_t{9}}}},
      {"MultiSampleParameterDataPelk",
       RecordBytes(DataTypeShortSeq, 3, 2),
       {{"parameterID", uint64_t{42}},
        {"time.seconds", uint64_t{1700000000}},
        {"time.nanoseconds", uint64_t{500}},
        {"vrtTrailer", uint64_t{0xAA}},
        {"samplingType", std::string("SamplingTypeNonUniform")},
        {"quality", std::string("ValueQualitySuspect")},
        {"valueInstance", uint64_t{7}}}},
      {"VrtExtContextData", Cdr().U32(5).Octets({1, 2, 3}).Bytes(), {{"parameterID", uint64_t{5}}}},
  };
  for (const auto& c : kCases) {
    const FieldAccess& access = FieldAccess::Of(c.structure);
    AnySample sample(c.structure);
    // Only bytes that fully deserialise are used, so both readings see the same sample.
    ASSERT_TRUE(sample.Deserialize(c.bytes)) << c.structure;
    for (const auto& [member, value] : c.members) {
      EXPECT_EQ(access.ReadSerialized(c.bytes, member), value) << c.structure << " " << member;
      EXPECT_EQ(access.Read(sample.get(), member), value) << c.structure << " " << member;
    }
  }
}

TEST(FieldAccess, RefusesInASerialisedSampleWhatDeserialisationRefuses) {
  // 16 characters sits at the node-ID bound, and 17 goes one past it.
  const std::string l16(16, 'l'), l17(17, 'l');
  const struct {
    const char* what;
    const char* structure;
    std::vector<uint8_t> bytes;
    const char* member;
    // "Could not be deserialized" is expected when the named member itself is bad, and "could not
    // be skipped" when a member before it is bad.
    const char* refusal;  // null when the member reads and the sample deserialises
  } kCases[] = {
      {"a string at its bound", "Message", MessageBytes(l16, l16, "b"), "messageBody", nullptr},
      {"a bounded string read", "Message", MessageBytes(l17, "s", "b"), "targetLogicalNodeID",
       "Field 'targetLogicalNodeID' could not be deserialized"},
      {"a bounded string skipped", "Message", MessageBytes("t", l17, "b"), "messageBody",
       "Field 'messageBody' could not be skipped"},
      {"a message body over its bound", "Message", MessageBytes("t", "s", std::string(2049, 'b')),
       "moreFragments", "Field 'moreFragments' could not be skipped"},
      {"a string of length 0 skipped", "Message", MessageBytes(Cdr().Str("t").U32(0).Str("b")),
       "messageBody", "Field 'messageBody' could not be skipped"},
      {"a string of length 0 read", "Message", MessageBytes(Cdr().U32(0).Str("s").Str("b")),
       "targetLogicalNodeID", "Field 'targetLogicalNodeID' could not be deserialized"},
      {"64 targets", "PelkConfiguration", ConfigurationBytes(std::vector<std::string>(64, "t"), {}),
       "sequenceNum", nullptr},
      {"65 targets", "PelkConfiguration", ConfigurationBytes(std::vector<std::string>(65, "t"), {}),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {"a target over its bound", "PelkConfiguration",
       ConfigurationBytes({"t", std::string(65, 't')}, {}), "type", "Field 'type' could not be skipped"},
      {"a path at its bound", "PelkConfiguration", ConfigurationBytes({}, {std::string(128, 'p')}),
       "type", nullptr},
      {"a path over its bound", "PelkConfiguration",
       ConfigurationBytes({}, {"p", std::string(129, 'p')}), "type", "Field 'type' could not be skipped"},
      {"hosts of length 0", "PelkConfiguration",
       Cdr().U32(0).U32(0).U32(0).U32(0).U32(5).U32(1).Bytes(), "sequenceNum",
       "Field 'sequenceNum' could not be skipped"},
      {"a string value of length 0", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeString).U32(0).U32(5).U32(1).Bytes(),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {"272 records", "MultiSampleParameterDataArray", BlockBytes(272, DataTypeLongSeq, 0, 4, 0),
       "valueInstance", nullptr},
      {"273 records", "MultiSampleParameterDataArray", BlockBytes(273, DataTypeLongSeq, 0, 4, 0),
       "valueInstance", "Field 'valueInstance' could not be skipped"},
      {"40000 octet values", "MultiSampleParameterDataArray",
       BlockBytes(1, DataTypeOctetSeq, 40000, 1, 0), "quality", nullptr},
      {"40001 octet values", "MultiSampleParameterDataArray",
       BlockBytes(1, DataTypeOctetSeq, 40001, 1, 0), "quality", "Field 'quality' could not be skipped"},
      {"context payloads of 128 octets", "MultiSampleParameterDataArray",
       BlockBytes(1, DataTypeLongSeq, 0, 4, 128), "valueInstance", nullptr},
      {"context payloads of 129 octets", "MultiSampleParameterDataArray",
       BlockBytes(1, DataTypeLongSeq, 0, 4, 129), "valueInstance",
       "Field 'valueInstance' could not be skipped"},
      {"10000 float values", "MultiSampleParameterDataPelk", RecordBytes(DataTypeFloatSeq, 10000, 4),
       "time.seconds", nullptr},
      {"10001 float values", "MultiSampleParameterDataPelk", RecordBytes(DataTypeFloatSeq, 10001, 4),
       "time.seconds", "Field 'time.seconds' could not be skipped"},
      {"5000 double values", "MultiSampleParameterDataPelk", RecordBytes(DataTypeDoubleSeq, 5000, 8),
       "quality", nullptr},
      {"5001 double values", "MultiSampleParameterDataPelk", RecordBytes(DataTypeDoubleSeq, 5001, 8),
       "quality", "Field 'quality' could not be skipped"},
      {"five octets of fourOctets", "MultiSampleParameterDataPelk",
       RecordBytes(DataTypeFourOctetsBigEndian, 5, 1), "valueInstance",
       "Field 'valueInstance' could not be skipped"},
      {"a fourOctetValues element of four octets", "MultiSampleParameterDataPelk",
       FourOctetValuesBytes(4), "valueInstance", nullptr},
      {"a fourOctetValues element of five octets", "MultiSampleParameterDataPelk",
       FourOctetValuesBytes(5), "valueInstance", "Field 'valueInstance' could not be skipped"},
      // A string's last byte is its NUL; a NUL before it only ends the text early.
      {"a string without its NUL read", "Message", MessageBytes(Cdr().U32(2).U8('t').U8('x').Str("s").Str("b")),
       "targetLogicalNodeID", "Field 'targetLogicalNodeID' could not be deserialized"},
      {"a string without its NUL skipped", "Message",
       MessageBytes(Cdr().U32(2).U8('t').U8('x').Str("s").Str("b")), "messageBody",
       "Field 'messageBody' could not be skipped"},
      {"a NUL inside a string, not at its end", "Message",
       MessageBytes(Cdr().U32(3).U8('t').U8(0).U8('x').Str("s").Str("b")), "targetLogicalNodeID",
       "Field 'targetLogicalNodeID' could not be deserialized"},
      {"a NUL inside a string that ends in one", "Message",
       MessageBytes(Cdr().U32(3).U8('t').U8(0).U8(0).Str("s").Str("b")), "moreFragments", nullptr},
      {"hosts without its NUL", "PelkConfiguration",
       Cdr().U32(1).U8('A').U32(0).U32(0).U32(0).U32(5).U32(1).Bytes(), "hosts",
       "Field 'hosts' could not be deserialized"},
      {"a path without its NUL", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(2).Str("p").U32(2).U8('p').U8('q').U32(0).U32(5).U32(1).Bytes(),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {"a string value without its NUL", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeString).U32(1).U8('v').U32(5).U32(1).Bytes(),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {"an error message without its NUL", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeError).I32(-5).U32(1).U8('e')
           .U32(5).U32(1).Bytes(),
       "type", "Field 'type' could not be skipped"},
      // A boolean is 0 or 1.
      {"moreFragments 2", "Message", MessageBytes(Cdr().Str("t").Str("s").Str("b"), 2), "moreFragments",
       "Field 'moreFragments' could not be deserialized"},
      {"a boolValue 1", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeBool).U8(1).U32(5).U32(1).Bytes(),
       "sequenceNum", nullptr},
      {"a boolValue 2", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeBool).U8(2).U32(5).U32(1).Bytes(),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
      {"boolean values 0 and 1", "MultiSampleParameterDataPelk", RecordBytes(DataTypeBooleanSeq, 2, 1),
       "time.seconds", nullptr},
      {"boolean values 0, 1 and 2", "MultiSampleParameterDataPelk", RecordBytes(DataTypeBooleanSeq, 3, 1),
       "time.seconds", "Field 'time.seconds' could not be skipped"},
      {"a boolean value 2 in a record of a block", "MultiSampleParameterDataArray",
       BlockBytes(1, DataTypeBooleanSeq, 3, 1, 0), "quality", "Field 'quality' could not be skipped"},
      // An enumeration value is at most its last enumerator's.
      {"type 2", "PelkConfiguration", Cdr().Str("A").U32(0).U32(0).U32(0).U32(5).U32(2).Bytes(), "type",
       "Field 'type' could not be deserialized"},
      {"quality 3", "MultiSampleParameterDataPelk", EnumerationsRecordBytes(1, 3), "quality", nullptr},
      {"quality 4", "MultiSampleParameterDataPelk", EnumerationsRecordBytes(1, 4), "quality",
       "Field 'quality' could not be deserialized"},
      {"samplingType 2", "MultiSampleParameterDataPelk", EnumerationsRecordBytes(2, 0), "quality",
       "Field 'quality' could not be skipped"},
      {"quality 4 in a record of a block", "MultiSampleParameterDataArray", EnumerationsBlockBytes(0, 4),
       "quality", "Field 'quality' could not be skipped"},
      {"an uncompressedType of 8", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeZstd).U32(8).Octets({1}).U32(5).U32(1).Bytes(),
       "sequenceNum", nullptr},
      {"an uncompressedType of 9", "PelkConfiguration",
       Cdr().Str("A").U32(0).U32(0).U32(1).U32(ConfigurationTypeZstd).U32(9).Octets({1}).U32(5).U32(1).Bytes(),
       "sequenceNum", "Field 'sequenceNum' could not be skipped"},
  };
  // The float, double and octet limits that are accepted (10000 × 4, 5000 × 8, 40000 × 1) each
  // come to 40000 bytes of values. Strings of length 0 are refused because the length counts the
  // final NUL.
  for (const auto& c : kCases) {
    EXPECT_EQ(Refusal([&] { FieldAccess::Of(c.structure).ReadSerialized(c.bytes, c.member); }),
              c.refusal ? c.refusal : "no refusal")
        << c.what;
    // The field reader and the full deserialiser must agree: the bytes deserialise exactly when
    // the case expects no refusal.
    EXPECT_EQ(AnySample(c.structure).Deserialize(c.bytes), c.refusal == nullptr) << c.what;
  }
}

}  // namespace
