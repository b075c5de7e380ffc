// Samples through Cyclone DDS on loopback: the bytes a writer with classic CDR pinned puts on the
// wire, samples a peer of another middleware could write, the topic names and the reply filter.

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dds/filters.h"
#include "dds/sample.h"
#include "dds/type_support.h"
#include "dds/value_conversion.h"
#include "tests/dds/cdr_builder.h"
#include "tests/dds/wire_samples.h"
#include "tests/support/dds_domain.h"

namespace {

using quarn_test::HexText;

// Owns one QoS for the tests: reliable with up to one second of blocking, keep-all history so no
// sample is dropped before it is taken, and classic CDR pinned by UseClassicCdr; copying is
// deleted because each copy would delete the same qos_.
class Qos {
 public:
  Qos() : qos_(dds_create_qos()) {
    dds_qset_reliability(qos_, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos_, DDS_HISTORY_KEEP_ALL, 0);
    UseClassicCdr(qos_);
  }
  ~Qos() { dds_delete_qos(qos_); }
  Qos(const Qos&) = delete;
  Qos& operator=(const Qos&) = delete;
  const dds_qos_t* get() const { return qos_; }

 private:
  dds_qos_t* qos_;
};

// A topic of T on a domain of its own, with a writer and a reader that pin classic CDR.
template <typename T>
struct Exchange {
  // Members are built in declaration order, so qos is default-constructed before topic, writer and
  // reader even though the list omits it, and qos.get() is valid when they are created; moving qos
  // below them would hand the writer an unbuilt QoS. EXPECT rather than ASSERT is used because
  // gtest ASSERT cannot return from a constructor.
  explicit Exchange(dds_domainid_t id)
      : domain(id),
        topic(CreateTopic<T>(domain.Participant(), nullptr)),
        writer(dds_create_writer(domain.Participant(), topic, qos.get(), nullptr)),
        reader(dds_create_reader(domain.Participant(), topic, qos.get(), nullptr)) {
    EXPECT_GT(topic, 0) << dds_strretcode(topic);
    EXPECT_GT(writer, 0) << dds_strretcode(writer);
    EXPECT_GT(reader, 0) << dds_strretcode(reader);
  }
  quarn_test::LoopbackDomain domain;
  Qos qos;
  dds_entity_t topic, writer, reader;
};

// Blocks up to ten seconds until the reader holds a sample in any state; a timeout returns 0 and
// an error a negative code, and both give false. The condition and waitset are deleted on every
// call so repeated waits leave no entities behind.
bool WaitForData(dds_entity_t reader) {
  const dds_entity_t waitset = dds_create_waitset(dds_get_participant(reader));
  const dds_entity_t condition = dds_create_readcondition(reader, DDS_ANY_STATE);
  dds_waitset_attach(waitset, condition, 0);
  const dds_return_t triggered = dds_waitset_wait(waitset, nullptr, 0, DDS_SECS(10));
  dds_delete(condition);
  dds_delete(waitset);
  return triggered > 0;
}

// The serialised form of the next sample a reader holds, header included.
std::vector<uint8_t> TakeBytes(dds_entity_t reader, const ddsi_sertype** type = nullptr) {
  if (!WaitForData(reader)) return {};
  ddsi_serdata* data = nullptr;
  dds_sample_info_t info;
  // Takes exactly one serialised sample; anything other than one taken is treated like no data and
  // gives an empty vector.
  if (dds_takecdr(reader, &data, 1, &info, DDS_ANY_STATE) != 1) return {};
  std::vector<uint8_t> bytes(ddsi_serdata_size(data));
  ddsi_serdata_to_ser(data, 0, bytes.size(), bytes.data());
  // The sample's sertype is handed back so WriteBytes can build new samples of the very same type.
  if (type != nullptr) *type = data->type;
  ddsi_serdata_unref(data);
  return bytes;
}

// Deserialises the next sample into the caller's own buffer; false on timeout, when nothing is
// taken, or when the taken entry carries only instance-state information without data.
template <typename T>
bool Take(dds_entity_t reader, Sample<T>& sample) {
  if (!WaitForData(reader)) return false;
  void* buffer[1] = {sample.get()};
  dds_sample_info_t info;
  return dds_take(reader, buffer, &info, 1, 1) == 1 && info.valid_data;
}

// Writes bytes as a peer would have sent them; false when Cyclone refuses to make a sample of
// them, as its receive path does for the same bytes.
bool WriteBytes(dds_entity_t writer, const ddsi_sertype* type, const std::vector<uint8_t>& bytes) {
  ddsrt_iovec_t iov;
  iov.iov_base = const_cast<uint8_t*>(bytes.data());
  iov.iov_len = static_cast<ddsrt_iov_len_t>(bytes.size());
  // Builds the sample the way a received payload would be: a null result means Cyclone rejected
  // the bytes, and no write is attempted.
  ddsi_serdata* data = ddsi_serdata_from_ser_iov(type, SDK_DATA, 1, &iov, bytes.size());
  if (data == nullptr) return false;
  return dds_writecdr(writer, data) == DDS_RETCODE_OK;
}

TEST(WireExchange, AWriterPutsTheClassicCdrOfAPelkConfigurationOnTheWire) {
  Exchange<PelkConfiguration> exchange(11);
  // A second reader on the same topic: the exchange's reader is drained as raw bytes, this one as
  // a typed sample, and keep-all reliability gives each its own copy of the write.
  const dds_entity_t typed =
      dds_create_reader(exchange.domain.Participant(), exchange.topic, exchange.qos.get(), nullptr);
  uint32_t count = 0;
  dds_data_representation_id_t* ids = nullptr;
  // Checks that the QoS itself lists only XCDR1, independent of what the type would otherwise
  // choose.
  ASSERT_TRUE(dds_qget_data_representation(exchange.qos.get(), &count, &ids));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], DDS_DATA_REPRESENTATION_XCDR1) << "classic CDR only, whatever the type";
  dds_free(ids);

  const Sample<PelkConfiguration> sent = quarn_test::EveryKindReply();
  ASSERT_EQ(dds_write(exchange.writer, sent.get()), DDS_RETCODE_OK);
  EXPECT_EQ(HexText(TakeBytes(exchange.reader)), HexText(quarn_test::EveryKindReplyBytes()));

  Sample<PelkConfiguration> received;
  ASSERT_TRUE(Take(typed, received));
  EXPECT_EQ(Serialize(*received), quarn_test::EveryKindReplyBytes())
      << "the value without a member arrives as one";
  // Index 2 is the value EveryKindReply appends without setting a member.
  EXPECT_EQ(Discriminator(received->values._buffer[2]), kNoMember);
}

TEST(WireExchange, AMessageIsPaddedToWholeWordsAndSaysHowMuch) {
  Exchange<Message> exchange(12);
  ASSERT_EQ(dds_write(exchange.writer, quarn_test::ResetCommand().get()), DDS_RETCODE_OK);
  std::vector<uint8_t> bytes = TakeBytes(exchange.reader);
  const std::vector<uint8_t> expected = quarn_test::ResetCommandBytes();  // 73 bytes of sample
  // The 73-byte sample is padded to 76, the next multiple of four, so three bytes are added.
  ASSERT_EQ(bytes.size(), expected.size() + 3);
  EXPECT_EQ(bytes[3] & 3, 3) << "padding announced in the encapsulation options";
  // Clearing the options byte and dropping the padding leaves exactly the unpadded hand-written
  // bytes to compare.
  bytes[3] = 0;
  bytes.resize(expected.size());
  EXPECT_EQ(HexText(bytes), HexText(expected));
}

TEST(WireExchange, APeersSampleArrivesAsWrittenAndAnOverBoundOneIsNeverMade) {
  Exchange<PelkConfiguration> exchange(13);
  const dds_entity_t writer = exchange.writer, reader = exchange.reader;
  ASSERT_EQ(dds_write(writer, quarn_test::EveryKindReply().get()), DDS_RETCODE_OK);
  const ddsi_sertype* type = nullptr;
  // Writing a real sample first yields the topic's sertype, which WriteBytes needs to build peer
  // samples.
  ASSERT_FALSE(TakeBytes(reader, &type).empty());

  quarn_test::Cdr tooMany;
  // Hosts "A" followed by a targets count of 65 and 65 one-letter strings, past the sequence
  // bound; then empty path and values, sequenceNum 1 and type 1.
  tooMany.Str("A").U32(65);
  for (int i = 0; i < 65; ++i) tooMany.Str("t");
  tooMany.U32(0).U32(0).U32(1).U32(1);
  EXPECT_FALSE(WriteBytes(writer, type, tooMany.Bytes()));

  // A big-endian reply from a controller with a value of a kind this driver does not know.
  quarn_test::Cdr reply(true);
  // Trace: hosts, no targets, one path, two values; the first has discriminator 9 and no member
  // bytes at all, the second is an Int holding 1200; then sequenceNum 77 and type 1.
  reply.Str("10.0.0.5").U32(0).U32(1).Str("fans/FAN0/speed").U32(2).U32(9).U32(ConfigurationTypeInt).I64(1200).U32(77).U32(1);
  ASSERT_TRUE(WriteBytes(writer, type, reply.Bytes()));
  Sample<PelkConfiguration> received;
  ASSERT_TRUE(Take(reader, received));
  EXPECT_EQ(Text(received->hosts), "10.0.0.5");
  EXPECT_EQ(received->sequenceNum, 77u);
  ASSERT_EQ(received->values._length, 2u);
  EXPECT_EQ(Discriminator(received->values._buffer[0]), 9u);
  // The unknown kind reaches the reader intact but conversion refuses it, while its neighbour
  // still converts.
  EXPECT_THROW(FromConfigurationValue(received->values._buffer[0]), DDSTypeException);
  EXPECT_EQ(FromConfigurationValue(received->values._buffer[1]).AsInt64(), 1200);
}

TEST(WireExchange, TopicsAreNamedAfterTheirTypeAndTheReplyFilterDropsRequests) {
  quarn_test::LoopbackDomain domain(14);
  const dds_entity_t topic = CreateTopic<PelkConfiguration>(domain.Participant(), nullptr);
  char name[64];
  ASSERT_GT(dds_get_name(topic, name, sizeof name), 0);
  EXPECT_STREQ(name, "PelkConfiguration");
  ASSERT_GT(dds_get_type_name(topic, name, sizeof name), 0);
  EXPECT_STREQ(name, "PelkConfiguration");

  // A second topic entity of the same name on the same participant; the filter is set on it alone,
  // so the writer on the first topic is unfiltered and only the reader on this one sees the
  // filter.
  const dds_entity_t filtered = CreateTopic<PelkConfiguration>(domain.Participant(), nullptr);
  dds_topic_filter filter{};
  filter.mode = DDS_TOPIC_FILTER_SAMPLE;
  filter.f.sample = &AcceptConfigurationResponse;
  ASSERT_EQ(dds_set_topic_filter_extended(filtered, &filter), DDS_RETCODE_OK);
  Qos qos;
  const dds_entity_t writer = dds_create_writer(domain.Participant(), topic, qos.get(), nullptr);
  const dds_entity_t replies = dds_create_reader(domain.Participant(), filtered, qos.get(), nullptr);
  Sample<PelkConfiguration> request, reply;
  SetText(request->hosts, "A", "hosts");
  request->sequenceNum = 1;
  request->type = PelkConfigurationRequest;
  SetText(reply->hosts, "A", "hosts");
  reply->sequenceNum = 2;
  reply->type = PelkConfigurationResponse;
  ASSERT_EQ(dds_write(writer, request.get()), DDS_RETCODE_OK);
  ASSERT_EQ(dds_write(writer, reply.get()), DDS_RETCODE_OK);
  Sample<PelkConfiguration> received;
  ASSERT_TRUE(Take(replies, received));
  EXPECT_EQ(received->sequenceNum, 2u);
  void* buffer[1] = {received.get()};
  dds_sample_info_t info;
  // After the reply is taken nothing remains, which shows the request was dropped rather than
  // queued behind it.
  EXPECT_EQ(dds_take(replies, buffer, &info, 1, 1), 0) << "the request never reaches the reader";
}

}  // namespace
