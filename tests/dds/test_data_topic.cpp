// The data path's pieces, which this driver never makes itself: the data topic on a participant,
// the holder that owns it by counted references, and the queued data handles released with it.

#include <boost/intrusive_ptr.hpp>
#include <dds/dds.h>
#include <gtest/gtest.h>

#include <memory>

#include "dds/data_topic.h"
#include "dds/dds_participant.h"
#include "tests/support/dds_domain.h"

namespace {

class DataTopicTest : public ::testing::Test {
 protected:
  // dds_get_children with a null buffer returns the participant's child count, which shows whether
  // the holders' topics were deleted.
  int Entities() const { return dds_get_children(participant.Participant(), nullptr, 0); }

  DDSParticipant participant{static_cast<int32_t>(quarn_test::ClaimDomainId()), "127.0.0.1", false};
};

TEST_F(DataTopicTest, TheDataTopicIsNamedAfterItsTypeAndMakesNoReaderOrWriter) {
  DDSDataTopic topic(participant.Participant());
  char name[64];
  ASSERT_GT(dds_get_name(topic.Topic(), name, sizeof name), 0);
  // Both the topic name and its type name are this same string.
  EXPECT_STREQ(name, "MultiSampleParameterDataArray");
  ASSERT_GT(dds_get_type_name(topic.Topic(), name, sizeof name), 0);
  EXPECT_STREQ(name, "MultiSampleParameterDataArray");
  // A new topic's subscriber and publisher have no children, so no reader or writer was made.
  EXPECT_EQ(dds_get_children(topic.Subscriber(), nullptr, 0), 0);
  EXPECT_EQ(dds_get_children(topic.Publisher(), nullptr, 0), 0);
}

// The handle's count starts at 1 from the local intrusive_ptr. Each holder adds two named pushes
// and one listed push, so 1 + 3 + 3 = 7. Releasing second drops its 3, giving 4, and releasing
// first drops 3 more, giving 1.
TEST_F(DataTopicTest, TheLastReleaseOfAHolderReleasesEveryQueuedHandleOnceAndItsTopic) {
  const int before = Entities();
  boost::intrusive_ptr<DDSOctetHandle> handle(new DDSOctetHandle());
  // The buffer comes from dds_alloc with _release set, so it is sample memory the handle's data
  // may free.
  handle->data._buffer = static_cast<MultiSampleParameterDataPelk*>(dds_alloc(sizeof(MultiSampleParameterDataPelk)));
  handle->data._release = true;

  auto* first = new DdsTopicReaderHolder(nullptr, participant.Participant());
  first->AddReference();
  auto* second = new DdsTopicReaderHolder(nullptr, participant.Participant());
  second->AddReference();
  for (DdsTopicReaderHolder* holder : {first, second}) {
    auto named = std::make_unique<DdsStreamEntry>();
    named->handles.push(handle);
    named->handles.push(handle);
    holder->namedEntries["stream"] = std::move(named);
    auto listed = std::make_unique<DdsStreamEntry>();
    listed->handles.push(handle);
    holder->DataTopic().entries.push_back(std::move(listed));
  }
  EXPECT_EQ(handle->references.load(), 7);

  second->AddReference();
  // The extra reference brings second to 2, so this release returns 1 and leaves its entries in
  // place.
  EXPECT_EQ(ReleaseReference(second), 1);
  EXPECT_EQ(handle->references.load(), 7) << "a holder still referenced keeps its entries";
  EXPECT_EQ(ReleaseReference(second), 0);
  EXPECT_EQ(handle->references.load(), 4) << "the first holder is untouched";
  EXPECT_EQ(ReleaseReference(first), 0);
  EXPECT_EQ(handle->references.load(), 1);
  EXPECT_EQ(Entities(), before) << "the data topics went with their holders";

  // Releasing a null holder does nothing and returns 0.
  EXPECT_EQ(ReleaseReference(nullptr), 0);
}

}  // namespace
