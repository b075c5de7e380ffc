// The classic CDR of the control channel's samples, against bytes written by hand from the rules:
// members in order, each primitive aligned to its size from the start of the sample, strings with
// a length counting the NUL, sequences with a count, unions with their discriminator first.

#include <gtest/gtest.h>

#include <string>

#include "dds/sample.h"
#include "dds/serialization.h"
#include "tests/dds/cdr_builder.h"
#include "tests/dds/wire_samples.h"

namespace {

using quarn_test::Cdr;
using quarn_test::HexText;

// Both sides go through HexText so a mismatch prints as aligned rows of sixteen bytes rather than
// opaque vectors.
TEST(WireFormat, APelkConfigurationWithEveryKindOfValueIsWrittenAsTheRulesSay) {
  EXPECT_EQ(HexText(Serialize(*quarn_test::EveryKindReply())),
            HexText(quarn_test::EveryKindReplyBytes()));
}

// Reads the hand-written bytes back, checking each of the eight values by kind in the order
// EveryKindReply appended them.
TEST(WireFormat, APelkConfigurationReadBackHoldsEveryValueAndTheOneWithoutAMember) {
  Sample<PelkConfiguration> s;
  ASSERT_TRUE(Deserialize(quarn_test::EveryKindReplyBytes(), s));
  EXPECT_EQ(Text(s->hosts), "A");
  ASSERT_EQ(s->path._length, 1u);
  EXPECT_EQ(Text(s->path._buffer[0]), "a/b");
  ASSERT_EQ(s->values._length, 8u);
  const ConfigurationValue* v = s->values._buffer;
  EXPECT_EQ(Discriminator(v[0]), uint32_t{ConfigurationTypeInt});
  EXPECT_EQ(v[0]._u.intValue, 7);
  EXPECT_EQ(String(v[1]._u.stringValue), "ab");
  EXPECT_EQ(Discriminator(v[2]), kNoMember);
  EXPECT_EQ(v[3]._u.errorValue.errorCode, -5);
  EXPECT_EQ(String(v[3]._u.errorValue.errorMessage), "e");
  EXPECT_EQ(v[4]._u.compressedValue.uncompressedType, ConfigurationTypeString);
  EXPECT_EQ(v[4]._u.compressedValue.data._length, 3u);
  EXPECT_EQ(v[4]._u.compressedValue.data._buffer[2], 3);
  EXPECT_EQ(Discriminator(v[5]), uint32_t{ConfigurationTypeGet});
  EXPECT_EQ(v[6]._u.floatValue, 0.5);
  EXPECT_EQ(String(v[7]._u.jsonValue), "{}");
  EXPECT_EQ(s->sequenceNum, 3u);
  EXPECT_EQ(s->type, PelkConfigurationResponse);
}

// Both samples carry the values count either way; the single value without a member adds only its
// four-byte discriminator.
TEST(WireFormat, AValueWithoutAMemberTakesFourBytes) {
  Sample<PelkConfiguration> one, none;
  AppendValue(one->values);
  EXPECT_EQ(Serialize(*one).size(), Serialize(*none).size() + 4);
}

// The error value's message is never assigned, yet it serialises as Str(""), a length of one with
// the NUL, just like a hosts text that is never set.
TEST(WireFormat, AStringNeverSetTravelsAsTheEmptyString) {
  Sample<PelkConfiguration> s;
  ConfigurationValue& v = AppendValue(s->values);
  SetDiscriminator(v, ConfigurationTypeError);
  v._u.errorValue.errorCode = 3;
  // Trace: empty hosts, no targets, no path, one value (Error discriminator, code 3, empty
  // message), then sequenceNum 0 and type 0.
  const auto expected = Cdr().Str("").U32(0).U32(0).U32(1).U32(ConfigurationTypeError).I32(3).Str("")
                            .U32(0).U32(0).Bytes();
  EXPECT_EQ(HexText(Serialize(*s)), HexText(expected));
}

TEST(WireFormat, AnEmptyPelkConfigurationIsAnEmptyHostsTextAndFourZeroCounts) {
  Sample<PelkConfiguration> s;
  EXPECT_EQ(HexText(Serialize(*s)),
            HexText(quarn_test::Hex("00 01 00 00  01 00 00 00 00 00 00 00"
                                    "  00 00 00 00 00 00 00 00 00 00 00 00"
                                    "  00 00 00 00 00 00 00 00")));
}

TEST(WireFormat, AMessageIsWrittenAsTheRulesSay) {
  EXPECT_EQ(HexText(Serialize(*quarn_test::ResetCommand())),
            HexText(quarn_test::ResetCommandBytes()));
}

// Each text is filled to the length the test treats as its bound, and must serialise and read back
// unchanged rather than be truncated or refused.
TEST(WireFormat, StringsAtTheirBoundsTravelWhole) {
  const std::string id(16, 'n'), body(2048, 'b');
  Sample<Message> m;
  SetText(m->targetLogicalNodeID, id, "targetLogicalNodeID");
  SetText(m->sourceLogicalNodeID, id, "sourceLogicalNodeID");
  SetText(m->messageBody, body, "messageBody");
  // After the three texts come five 32-bit fields (two reference numbers, seconds, nanoseconds,
  // fragment number) and the one-byte moreFragments flag, all zero here.
  const auto expected =
      Cdr().Str(id).Str(id).Str(body).U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).Bytes();
  EXPECT_EQ(Serialize(*m), expected);
  Sample<Message> back;
  ASSERT_TRUE(Deserialize(expected, back));
  EXPECT_EQ(Text(back->messageBody), body);
  EXPECT_EQ(Text(back->targetLogicalNodeID), id);

  const std::string hosts(256, 'h'), target(64, 't'), path(128, 'p');
  Sample<PelkConfiguration> c;
  SetText(c->hosts, hosts, "hosts");
  Cdr cdr;
  // Hosts then the count 64 before the 64 target texts; the loop appends the same texts to the
  // sample and to the expected bytes.
  cdr.Str(hosts).U32(64);
  for (int i = 0; i < 64; ++i) {
    AppendText(c->targets, target, "targets");
    cdr.Str(target);
  }
  AppendText(c->path, path, "path");
  cdr.U32(1).Str(path).U32(0).U32(0).U32(0);
  EXPECT_EQ(Serialize(*c), cdr.Bytes());
  Sample<PelkConfiguration> cBack;
  ASSERT_TRUE(Deserialize(cdr.Bytes(), cBack));
  EXPECT_EQ(Text(cBack->hosts), hosts);
  EXPECT_EQ(cBack->targets._length, 64u);
  EXPECT_EQ(Text(cBack->path._buffer[0]), path);
}

// The big-endian fields equal those of ResetCommand, so re-serialising must give its little-endian
// bytes exactly; this shows the byte order is read from the header, not assumed.
TEST(WireFormat, ABigEndianSampleReadsAsTheSameSample) {
  const auto big = Cdr(true)
                       .Str("node1").Str("10.0.0.5").Str("COMMAND_PELK_RESET")
                       .U32(7).U32(9).U32(1700000000).U32(500).U32(1).U8(1)
                       .Bytes();
  Sample<Message> m;
  ASSERT_TRUE(Deserialize(big, m));
  EXPECT_EQ(Serialize(*m), quarn_test::ResetCommandBytes());

  Cdr reply(true);
  // Trace: hosts "A", no targets or path, two values (Int -2, then one without a member),
  // sequenceNum 3, type 1.
  reply.Str("A").U32(0).U32(0).U32(2).U32(ConfigurationTypeInt).I64(-2).U32(kNoMember).U32(3).U32(1);
  Sample<PelkConfiguration> c;
  ASSERT_TRUE(Deserialize(reply.Bytes(), c));
  EXPECT_EQ(c->values._buffer[0]._u.intValue, -2);
  EXPECT_EQ(Discriminator(c->values._buffer[1]), kNoMember);
  EXPECT_EQ(c->sequenceNum, 3u);
}

TEST(WireFormat, AnEncapsulationOtherThanClassicCdrIsRefused) {
  auto bytes = quarn_test::ResetCommandBytes();
  Sample<Message> m;
  // Byte 1 is the low byte of the representation identifier; each listed id replaces the classic
  // little-endian one and must be refused whatever follows.
  for (uint8_t id : {0x02, 0x03, 0x06, 0x07, 0x10, 0x11}) {
    bytes[1] = id;
    EXPECT_FALSE(Deserialize(bytes, m)) << "representation " << int{id};
  }
  // Three bytes cannot hold the four-byte encapsulation header.
  EXPECT_FALSE(Deserialize(std::vector<uint8_t>{0, 1, 0}, m));
  EXPECT_FALSE(Deserialize(std::vector<uint8_t>{0, 1, 0, 0}, m)) << "a header without a sample";
}

// Changes made to the copy must leave the original's strings and serialised bytes untouched, which
// requires a deep copy.
TEST(WireFormat, ACopiedSampleOwnsItsOwnMembers) {
  Sample<PelkConfiguration> original = quarn_test::EveryKindReply();
  Sample<PelkConfiguration> copy = original;
  SetStringValue(copy->values._buffer[1], "changed");
  SetText(copy->hosts, "B", "hosts");
  EXPECT_EQ(String(original->values._buffer[1]._u.stringValue), "ab");
  EXPECT_EQ(Text(original->hosts), "A");
  EXPECT_EQ(Discriminator(copy->values._buffer[2]), kNoMember);
  EXPECT_EQ(Serialize(*original), quarn_test::EveryKindReplyBytes());

  Sample<PelkConfiguration> moved = std::move(copy);
  // After the move the source holds an empty values sequence, so it can be destroyed without
  // releasing the moved members twice.
  EXPECT_EQ(copy->values._length, 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(Text(moved->hosts), "B");
}

// Switching a union member frees the previous member's storage; running under a sanitizer turns a
// leak or double free here into a failure.
TEST(WireFormat, SettingAMemberReleasesTheOneHeldBefore) {
  Sample<PelkConfiguration> s;
  ConfigurationValue& v = AppendValue(s->values);
  EXPECT_EQ(Discriminator(v), kNoMember);
  SetErrorValue(v, 404, "not found");
  SetStringValue(v, "x");  // the Error's text is released here; the sanitizer run checks it
  EXPECT_EQ(Discriminator(v), uint32_t{ConfigurationTypeString});
  EXPECT_EQ(String(v._u.stringValue), "x");
  const uint8_t octets[] = {9};
  SetCompressedValue(v, ConfigurationTypeJson, octets, 1);
  SetJsonValue(v, "{}");  // the compressed octets are released here
  EXPECT_EQ(Discriminator(v), uint32_t{ConfigurationTypeJson});
}

}  // namespace
