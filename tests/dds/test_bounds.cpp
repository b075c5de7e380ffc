// Bounds of the wire types: a sample over a bound is refused before anything is written, naming the
// member and its bound; a received sample over a bound does not deserialise; at the bound both
// ways work. Unbounded members take any number of elements.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "dds/configuration_value.h"
#include "dds/sample.h"
#include "dds/serialization.h"
#include "tests/dds/cdr_builder.h"
#include "tests/dds/wire_samples.h"

namespace {

using quarn_test::Cdr;

// Runs the call and returns the message of the DDSException it throws, or "" when it returns
// normally. Every bound refusal is expected to carry code 0. Any other exception is not caught and
// fails the test.
std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const DDSException& e) {
    EXPECT_EQ(e.GetCode(), 0);
    return e.what();
  }
  return "";
}

// One write case: a sample is built and its text set or serialised inside the call, and the name
// also becomes the test's name.
struct WriteCase {
  const char* name;
  std::function<void()> call;
  const char* refusal;  // empty when the sample is accepted
};

// Appends count one-character targets, each far inside the string bound, so only their number can
// be refused.
void AddTargets(PelkConfiguration& s, int count) {
  for (int i = 0; i < count; ++i) AppendText(s.targets, "t", "targets");
}

// Some cases are refused by the setter, which is handed the member's name, and others only by
// Serialize. In the memset cases the whole character array is filled, so no NUL is left and the
// counted length reaches the array's end, one past the bound: 257 for hosts, 65 for a target.
const WriteCase kWriteCases[] = {
    {"hosts of 256 characters are sent",
     [] { Sample<PelkConfiguration> s; SetText(s->hosts, std::string(256, 'h'), "hosts"); Serialize(*s); },
     ""},
    {"hosts of 257 characters are refused when set",
     [] { Sample<PelkConfiguration> s; SetText(s->hosts, std::string(257, 'h'), "PelkConfiguration.hosts"); },
     "PelkConfiguration.hosts: 257 characters exceed its bound of 256"},
    {"hosts without their NUL are refused when written",
     [] { Sample<PelkConfiguration> s; std::memset(s->hosts, 'h', sizeof s->hosts); Serialize(*s); },
     "PelkConfiguration.hosts: 257 characters exceed its bound of 256"},
    {"64 targets are sent",
     [] { Sample<PelkConfiguration> s; AddTargets(*s, 64); Serialize(*s); },
     ""},
    {"a 65th target is refused",
     [] { Sample<PelkConfiguration> s; AddTargets(*s, 65); Serialize(*s); },
     "PelkConfiguration.targets: 65 elements exceed its bound of 64"},
    {"a target of 65 characters is refused when set",
     [] { Sample<PelkConfiguration> s; AppendText(s->targets, std::string(65, 't'), "PelkConfiguration.targets[0]"); },
     "PelkConfiguration.targets[0]: 65 characters exceed its bound of 64"},
    {"a target without its NUL is refused when written",
     [] { Sample<PelkConfiguration> s; AddTargets(*s, 3); std::memset(s->targets._buffer[2], 't', sizeof(TargetStr)); Serialize(*s); },
     "PelkConfiguration.targets[2]: 65 characters exceed its bound of 64"},
    {"a path of 128 characters is sent",
     [] { Sample<PelkConfiguration> s; AppendText(s->path, std::string(128, 'p'), "path"); Serialize(*s); },
     ""},
    {"a path without its NUL is refused when written",
     [] { Sample<PelkConfiguration> s; AppendText(s->path, "p", "path"); std::memset(s->path._buffer[0], 'p', sizeof(PathStr)); Serialize(*s); },
     "PelkConfiguration.path[0]: 129 characters exceed its bound of 128"},
    {"paths and values take any number of elements",
     [] {
       // A thousand paths of 128 characters and a thousand 100-character values: the count alone
       // is never refused, since the sequences have no bound.
       Sample<PelkConfiguration> s;
       for (int i = 0; i < 1000; ++i) {
         AppendText(s->path, std::string(128, 'p'), "path");
         SetStringValue(AppendValue(s->values), std::string(100, 'v'));
       }
       Serialize(*s);
     },
     ""},
    {"a message body of 2048 characters is sent",
     [] { Sample<Message> m; SetText(m->messageBody, std::string(2048, 'b'), "messageBody"); Serialize(*m); },
     ""},
    {"a message body of 2049 characters is refused",
     [] { Sample<Message> m; SetText(m->messageBody, std::string(2049, 'b'), "Message.messageBody"); },
     "Message.messageBody: 2049 characters exceed its bound of 2048"},
    {"a target node id of 17 characters is refused",
     [] { Sample<Message> m; SetText(m->targetLogicalNodeID, std::string(17, 'n'), "Message.targetLogicalNodeID"); },
     "Message.targetLogicalNodeID: 17 characters exceed its bound of 16"},
    {"a source node id without its NUL is refused when written",
     [] { Sample<Message> m; std::memset(m->sourceLogicalNodeID, 's', sizeof m->sourceLogicalNodeID); Serialize(*m); },
     "Message.sourceLogicalNodeID: 17 characters exceed its bound of 16"},
};

// Makes gtest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteBounds : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteBounds, AreCheckedBeforeAnythingIsWritten) {
  EXPECT_EQ(Refusal(GetParam().call), GetParam().refusal);
}

// gtest accepts only letters, digits and underscores in parameter names. Spaces become underscores
// and every other character is dropped, so "a 65th target is refused" gives
// "a_65th_target_is_refused". The case names must stay unique after this.
std::string CaseName(const char* name) {
  std::string id;
  for (const char* c = name; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) id += *c; else if (*c == ' ') id += '_';
  return id;
}

INSTANTIATE_TEST_SUITE_P(Sample, WriteBounds, testing::ValuesIn(kWriteCases),
                         [](const auto& row) { return CaseName(row.param.name); });

// Each received sample comes with its twin that differs only in staying within the bound, so a
// refusal for another reason cannot pass for the bound being checked.
struct ReadCase {
  // Chooses the type the bytes are read as: Message when true, PelkConfiguration otherwise.
  const char* name;
  bool message;
  std::vector<uint8_t> over;
  std::vector<uint8_t> within;
};

// Starts a reply with its hosts string. Str returns a reference into the temporary, so it is moved
// out.
Cdr Reply(const std::string& hosts) { return std::move(Cdr().Str(hosts)); }

// Ends a reply with an empty sequence, sequence number 3 and the type. Type 1 is inside the
// enumeration and 2 is outside it.
std::vector<uint8_t> ReplyEnd(Cdr c, uint32_t type = 1) { return c.U32(0).U32(3).U32(type).Bytes(); }

// Hosts "A", then the target count and that many strings, then an empty path sequence. The 65 case
// really writes 65 strings, so the count is the only thing over its bound.
std::vector<uint8_t> WithTargets(int count, const std::string& target = "t") {
  Cdr c = Reply("A");
  c.U32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) c.Str(target);
  return ReplyEnd(std::move(c.U32(0)));
}

// Hosts "A", no targets, and a path sequence of exactly one string.
std::vector<uint8_t> WithPath(const std::string& path) {
  return ReplyEnd(std::move(Reply("A").U32(0).U32(1).Str(path)));
}

// A Message with source "me": the three strings, four zeroed 32-bit members, a 1, then the octet
// that the boolean case sets to 2.
std::vector<uint8_t> Command(const std::string& target, const std::string& body,
                             uint8_t moreFragments = 0) {
  return Cdr().Str(target).Str("me").Str(body).U32(0).U32(0).U32(0).U32(0).U32(1).U8(moreFragments).Bytes();
}

// Drops the final byte, which cuts the type's last octet and leaves the sample one byte short.
std::vector<uint8_t> WithoutLast(std::vector<uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

// In the run-past case, hosts claims 200 bytes. After it come 'A' and NUL, padding to offset 8,
// and five 32-bit words, so the whole body is only 28 bytes. The twin's claim of 2 matches its
// bytes exactly.
const ReadCase kReadCases[] = {
    {"a reply claiming 65 targets", false, WithTargets(65), WithTargets(64)},
    {"hosts of 257 characters", false, ReplyEnd(std::move(Reply(std::string(257, 'h')).U32(0).U32(0))),
     ReplyEnd(std::move(Reply(std::string(256, 'h')).U32(0).U32(0)))},
    {"a target of 65 characters", false, WithTargets(1, std::string(65, 't')),
     WithTargets(1, std::string(64, 't'))},
    {"a path of 129 characters", false, WithPath(std::string(129, 'p')), WithPath(std::string(128, 'p'))},
    {"a reply type outside its enumeration", false, ReplyEnd(std::move(Reply("A").U32(0).U32(0)), 2),
     ReplyEnd(std::move(Reply("A").U32(0).U32(0)), 1)},
    {"a reply cut short", false, WithoutLast(WithPath("p")), WithPath("p")},
    {"a string whose length runs past the end", false,
     ReplyEnd(std::move(Cdr().U32(200).U8('A').U8(0).U32(0).U32(0))),
     ReplyEnd(std::move(Cdr().U32(2).U8('A').U8(0).U32(0).U32(0)))},
    {"a string without its NUL", false, ReplyEnd(std::move(Cdr().U32(2).U8('A').U8('B').U32(0).U32(0))),
     ReplyEnd(std::move(Cdr().U32(2).U8('A').U8(0).U32(0).U32(0)))},
    {"a message body of 2049 characters", true, Command("n", std::string(2049, 'b')),
     Command("n", std::string(2048, 'b'))},
    {"a target node id of 17 characters", true, Command(std::string(17, 'n'), "x"),
     Command(std::string(16, 'n'), "x")},
    {"a boolean that is neither 0 nor 1", true, Command("n", "x", 2), Command("n", "x", 1)},
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadBounds : public testing::TestWithParam<ReadCase> {};

// Reads into a fresh sample each time, so the within and over reads share nothing.
template <typename T>
bool Reads(const std::vector<uint8_t>& bytes) {
  Sample<T> sample;
  return Deserialize(bytes, sample);
}

// The twin is read first: its success shows the bytes are well formed apart from the one bound.
TEST_P(ReadBounds, RefuseTheWholeSample) {
  const ReadCase& c = GetParam();
  if (c.message) {
    EXPECT_TRUE(Reads<Message>(c.within));
    EXPECT_FALSE(Reads<Message>(c.over));
  } else {
    EXPECT_TRUE(Reads<PelkConfiguration>(c.within));
    EXPECT_FALSE(Reads<PelkConfiguration>(c.over));
  }
}

INSTANTIATE_TEST_SUITE_P(Received, ReadBounds, testing::ValuesIn(kReadCases),
                         [](const auto& row) { return CaseName(row.param.name); });

// The data topic's sample: every bound is a sequence bound, which Cyclone's serialiser checks.
Sample<MultiSampleParameterDataArray> DataBlock(uint32_t records, uint32_t contexts,
                                                uint32_t payload) {
  // 42 is checked after the round trip in the last test.
  Sample<MultiSampleParameterDataArray> a;
  a->parameterID = 42;
  // AppendElements returns the first new record; every record from there to the sequence's end
  // gets the DataTypeLong label.
  for (MultiSampleParameterDataPelk* r = AppendElements(a->dataArray, records);
       r != a->dataArray._buffer + a->dataArray._length; ++r)
    SetDiscriminator(r->payload, DataTypeLong);
  // Gives both context arrays the same number of contexts, and each context the same number of
  // payload elements.
  auto fill = [&](auto& array) {
    auto* c = AppendElements(array, contexts);
    for (uint32_t i = 0; i < contexts; ++i) AppendElements(c[i].payload, payload);
  };
  fill(a->extContextArray);
  fill(a->ifContextArray);
  return a;
}

// 272 records, 272 contexts and 128 payload elements per context are accepted. One more in any of
// the three is refused with a single message that names the type, not the member.
TEST(DataTopicBounds, AFullBlockIsSentAndAnyCountOverItsBoundIsNot) {
  EXPECT_EQ(Refusal([] { Serialize(*DataBlock(272, 272, 128)); }), "");
  const std::string refused =
      "MultiSampleParameterDataArray could not be serialised: a sequence holds more elements "
      "than its bound";
  EXPECT_EQ(Refusal([] { Serialize(*DataBlock(273, 0, 0)); }), refused);
  EXPECT_EQ(Refusal([] { Serialize(*DataBlock(0, 273, 0)); }), refused);
  // One context in each array, whose payload of 129 elements is one over its bound.
  EXPECT_EQ(Refusal([] { Serialize(*DataBlock(0, 1, 129)); }), refused);
}

TEST(DataTopicBounds, ValueSequencesAreBoundedByTheirOwnTypes) {
  // Sets the union label and appends count elements to that member; true when the sample
  // serialises.
  auto withValues = [](uint32_t label, uint32_t count) {
    Sample<MultiSampleParameterDataArray> a = DataBlock(1, 0, 0);
    ParameterValues& p = a->dataArray._buffer[0].payload;
    SetDiscriminator(p, label);
    if (label == DataTypeShortSeq) AppendElements(p._u.shortValues, count);
    if (label == DataTypeOctetSeq) AppendElements(p._u.octetValues, count);
    if (label == DataTypeFourOctetsBigEndian) AppendElements(p._u.fourOctets, count);
    return Refusal([&] { Serialize(*a); }).empty();
  };
  // The bounds found are 20000 shorts, 40000 octets and 4 four-octet elements; one more of each is
  // refused.
  EXPECT_TRUE(withValues(DataTypeShortSeq, 20000));
  EXPECT_FALSE(withValues(DataTypeShortSeq, 20001));
  EXPECT_TRUE(withValues(DataTypeOctetSeq, 40000));
  EXPECT_FALSE(withValues(DataTypeOctetSeq, 40001));
  EXPECT_TRUE(withValues(DataTypeFourOctetsBigEndian, 4));
  EXPECT_FALSE(withValues(DataTypeFourOctetsBigEndian, 5));
}

// The first record checks that the four-octet label and the order of its octets survive: 0xDE
// stays first and 0xEF last. The second record checks that kNoMember comes back as it was sent.
TEST(DataTopicBounds, AFourOctetLabelAndAMissingMemberSurviveTheWire) {
  Sample<MultiSampleParameterDataArray> a = DataBlock(2, 0, 0);
  ParameterValues& first = a->dataArray._buffer[0].payload;
  SetDiscriminator(first, DataTypeFourOctetsBigEndian);
  uint8_t* octets = AppendElements(first._u.fourOctets, 4);
  octets[0] = 0xDE;
  octets[3] = 0xEF;
  SetDiscriminator(a->dataArray._buffer[1].payload, kNoMember);
  Sample<MultiSampleParameterDataArray> back;
  ASSERT_TRUE(Deserialize(Serialize(*a), back));
  const ParameterValues& read = back->dataArray._buffer[0].payload;
  EXPECT_EQ(Discriminator(read), uint32_t{DataTypeFourOctetsBigEndian});
  ASSERT_EQ(read._u.fourOctets._length, 4u);
  EXPECT_EQ(read._u.fourOctets._buffer[0], 0xDE);
  EXPECT_EQ(read._u.fourOctets._buffer[3], 0xEF);
  EXPECT_EQ(Discriminator(back->dataArray._buffer[1].payload), kNoMember);
  EXPECT_EQ(back->parameterID, 42u);
}

}  // namespace
