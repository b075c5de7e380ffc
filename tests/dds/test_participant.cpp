// The DDS participant: the domain it joins, the configuration it gives Cyclone, the process-wide
// count of wrappers and the shutdown by the last one, and the adapter index of an address.

#include <net/if.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dds/dds_exception.h"
#include "dds/dds_participant.h"
#include "quarn_base.h"
#include "tests/dds/domain_joins.h"
#include "tests/support/dds_domain.h"
#include "util/quarn_util.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using quarn_test::JoinFailure;
using quarn_test::kNowhere;
using quarn_test::Refusal;

// The loopback adapter's index as decimal text, the form FindAdapterIndex returns and
// DomainConfiguration takes.
std::string LoopbackIndex() { return std::to_string(if_nametoindex("lo")); }

// True when the process holds no domain of that id any more: a new one can be made.
bool DomainIsGone(dds_domainid_t id) {
  // dds_create_domain returns a negative code while the process still holds a domain of that id. A
  // successful probe is deleted at once, so it leaves nothing behind.
  const dds_entity_t domain = dds_create_domain(id, "");
  if (domain < 0) return false;
  dds_delete(domain);
  return true;
}

// The participant must sit in exactly the claimed domain, seen both through Cyclone and through
// DomainId().
TEST(DDSParticipant, JoinsTheDomainGivenAndDomainZeroForMinusOne) {
  const dds_domainid_t id = quarn_test::ClaimDomainId();
  DDSParticipant participant(id, "127.0.0.1", false);
  ASSERT_GT(participant.Participant(), 0);
  dds_domainid_t joined = -1;
  ASSERT_EQ(dds_get_domainid(participant.Participant(), &joined), DDS_RETCODE_OK);
  EXPECT_EQ(joined, id);
  EXPECT_EQ(participant.DomainId(), id);

  // Domain 0 is not claimed by other tests; only its id is looked at.
  EXPECT_EQ(DDSParticipant(-1, "127.0.0.1", false).DomainId(), 0);
}

// libQuarnUtil::refcount counts live wrappers across the process: it goes 0, 1, 2, 1, 0. Each
// wrapper gets its own configuration and instance name, both starting with the prefix shown.
TEST(DDSParticipant, TwoWrappersCountOneTwoOneZeroAndTheLastShutsTheServiceDown) {
  const dds_domainid_t id = quarn_test::ClaimDomainId();
  ASSERT_EQ(libQuarnUtil::refcount.load(), 0);
  auto first = std::make_unique<DDSParticipant>(id, "127.0.0.1", false);
  EXPECT_EQ(libQuarnUtil::refcount.load(), 1);
  auto second = std::make_unique<DDSParticipant>(id, "127.0.0.1", false);
  EXPECT_EQ(libQuarnUtil::refcount.load(), 2);
  EXPECT_NE(first->ConfigurationName(), second->ConfigurationName());
  EXPECT_NE(first->InstanceName(), second->InstanceName());
  EXPECT_THAT(first->ConfigurationName(), ::testing::StartsWith("PelkRtpsConfig"));
  EXPECT_THAT(first->InstanceName(), ::testing::StartsWith("PelkRtpsConfigInst"));

  // With one wrapper left, the domain must still exist and its participant must still answer.
  first.reset();
  EXPECT_EQ(libQuarnUtil::refcount.load(), 1);
  EXPECT_FALSE(DomainIsGone(id)) << "the second wrapper still uses the domain";
  dds_domainid_t joined = -1;
  EXPECT_EQ(dds_get_domainid(second->Participant(), &joined), DDS_RETCODE_OK);

  // Dropping the last wrapper brings the count to 0 and removes the domain.
  second.reset();
  EXPECT_EQ(libQuarnUtil::refcount.load(), 0);
  EXPECT_TRUE(DomainIsGone(id));
}

// A wrapper with no participant still holds its count until it is destroyed.
TEST(DDSParticipant, GivesItsCountBackWhenItHasNoParticipantOrItsConstructionThrows) {
  ASSERT_EQ(libQuarnUtil::refcount.load(), 0);
  {
    // Port numbers of domain 300 would lie beyond 65535.
    DDSParticipant noParticipant(300, "127.0.0.1", false);
    EXPECT_EQ(noParticipant.Participant(), 0);
    EXPECT_EQ(libQuarnUtil::refcount.load(), 1);
  }
  EXPECT_EQ(libQuarnUtil::refcount.load(), 0);

  // A text carrying quotes and XML markup, a host name, and an address with a port are each
  // refused with the exact message below. The count is 0 again after each throw, so a constructor
  // that throws gives its count back.
  for (const char* notAnAddress : {"eth0\"/><Peer address=\"10.0.0.9", "controller", "10.0.0.5:port"}) {
    SCOPED_TRACE(notAnAddress);
    try {
      DDSParticipant refused(quarn_test::ClaimDomainId(), notAnAddress, false);
      ADD_FAILURE() << "an interface text that is no address was taken";
    } catch (const DDSException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The DDS network interface \"") + notAnAddress + "\" is not an IP address");
    }
    EXPECT_EQ(libQuarnUtil::refcount.load(), 0);
  }
}

// The first wrapper makes the domain on madeOn, and JoinFailure then has a second wrapper join on
// joinedOn, returning "" on success or the refusal text. A join succeeds when joinedOn is empty or
// lies on the interface Cyclone runs the domain on, including when Cyclone chose that interface
// itself because madeOn was empty.
TEST(DDSParticipant, JoinsALivingDomainOnlyOnTheInterfaceCycloneRunsItOn) {
  struct Case {
    const char* name;
    std::string madeOn;
    std::string joinedOn;
    bool joins;
  };
  // The test's network has one interface, lo, carrying 127.0.0.0/8; Cyclone picks it itself too.
  const Case cases[] = {
      {"the same address", "127.0.0.1", "127.0.0.1", true},
      {"another address of that interface", "127.0.0.1", "127.0.0.2", true},
      {"no interface named", "127.0.0.1", "", true},
      {"the address of the interface Cyclone chose", "", "127.0.0.1", true},
      {"an address of no interface", "127.0.0.1", kNowhere, false},
      {"an address of no interface, after Cyclone chose", "", kNowhere, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dds_domainid_t id = quarn_test::ClaimDomainId();
    auto first = std::make_unique<DDSParticipant>(id, c.madeOn, false);
    ASSERT_GT(first->Participant(), 0);
    // The count is taken after the first wrapper exists, so any share the joining wrapper kept
    // would show here.
    const int32_t count = libQuarnUtil::refcount.load();
    EXPECT_EQ(JoinFailure(id, c.joinedOn), c.joins ? "" : Refusal(id, "127.0.0.1", c.joinedOn));
    EXPECT_EQ(libQuarnUtil::refcount.load(), count) << "the joining wrapper gave its count back";
    // Once the first wrapper is gone the domain must be gone, so the joining wrapper, refused or
    // not, held no share of it.
    first.reset();
    EXPECT_TRUE(DomainIsGone(id)) << "a refused wrapper took no share of the domain";
  }
}

TEST(DDSParticipant, ADomainGoesWithItsLastWrapperAndIsMadeAnewOnTheNextOnesInterface) {
  const dds_domainid_t n = quarn_test::ClaimDomainId();
  const dds_domainid_t m = quarn_test::ClaimDomainId();
  auto inN = std::make_unique<DDSParticipant>(n, "127.0.0.1", false);
  auto alsoInN = std::make_unique<DDSParticipant>(n, "127.0.0.1", false);
  DDSParticipant inM(m, "127.0.0.1", false);
  ASSERT_GT(inN->Participant(), 0);
  ASSERT_GT(inM.Participant(), 0);

  inN.reset();
  EXPECT_FALSE(DomainIsGone(n));
  alsoInN.reset();
  EXPECT_TRUE(DomainIsGone(n)) << "while domain " << m << " lives";

  DDSParticipant again(n, "127.0.0.2", false);
  EXPECT_GT(again.Participant(), 0);
  EXPECT_EQ(JoinFailure(n, kNowhere), Refusal(n, "127.0.0.2", kNowhere))
      << "the domain is made with the new wrapper's interface";
  dds_domainid_t joined = -1;
  EXPECT_EQ(dds_get_domainid(inM.Participant(), &joined), DDS_RETCODE_OK);
  EXPECT_EQ(joined, m);
}

// Another module of the process, using Cyclone itself in a domain that the driver made: it joins
// that domain and keeps a writer and a reader of one topic in it.
struct OtherModule {
  // The domain already exists, so dds_create_domain answers PRECONDITION_NOT_MET and the
  // participant joins the driver's domain.
  explicit OtherModule(dds_domainid_t id) {
    EXPECT_EQ(dds_create_domain(id, ""), DDS_RETCODE_PRECONDITION_NOT_MET) << "the driver made it";
    participant = dds_create_participant(id, nullptr, nullptr);
    topic = dds_create_topic(participant, &Time_desc, "OtherModuleTime", nullptr, nullptr);
    writer = dds_create_writer(participant, topic, nullptr, nullptr);
    reader = dds_create_reader(participant, topic, nullptr, nullptr);
  }
  // The parent handle is read before the participant is deleted, because it cannot be asked for
  // afterwards.
  ~OtherModule() {
    // The domain the driver left behind goes with the module, as the test's own clean-up.
    const dds_entity_t domain = dds_get_parent(participant);
    dds_delete(participant);
    if (domain > 0) dds_delete(domain);
  }
  OtherModule(const OtherModule&) = delete;
  OtherModule& operator=(const OtherModule&) = delete;

  // Cyclone entity handles; the participant owns the topic, writer and reader, so deleting it
  // removes them too.
  dds_entity_t participant, topic, writer, reader;
};

// Whether a sample written by the writer reaches the reader (of one topic, in one domain).
bool Delivers(dds_entity_t writer, dds_entity_t reader) {
  // The sample is written up to 100 times, 20 ms apart (about 2 s), so discovery between writer
  // and reader has time to finish. The result is true only if the taken sample equals {7, 9}; a
  // failed write ends with false.
  const Time sent{7, 9};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (dds_write(writer, &sent) != DDS_RETCODE_OK) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Time received{};
    // dds_take fills the caller's buffer: one slot pointing at received, with at most one sample
    // taken.
    void* buffer[1] = {&received};
    dds_sample_info_t info;
    if (dds_take(reader, buffer, &info, 1, 1) == 1 && info.valid_data) {
      return received.seconds == sent.seconds && received.nanoseconds == sent.nanoseconds;
    }
  }
  return false;
}

// The driver's last wrapper must not delete a domain in which another participant still lives.
// That participant's writer and reader keep working afterwards.
TEST(DDSParticipant, ADomainAnotherModuleAlsoUsesOutlivesTheDriversLastWrapper) {
  const dds_domainid_t id = quarn_test::ClaimDomainId();
  auto wrapper = std::make_unique<DDSParticipant>(id, "127.0.0.1", false);
  ASSERT_GT(wrapper->Participant(), 0);
  OtherModule other(id);
  ASSERT_GT(other.reader, 0);
  ASSERT_TRUE(Delivers(other.writer, other.reader));

  wrapper.reset();
  dds_domainid_t joined = -1;
  EXPECT_EQ(dds_get_domainid(other.participant, &joined), DDS_RETCODE_OK);
  EXPECT_EQ(joined, id);
  EXPECT_TRUE(Delivers(other.writer, other.reader)) << "the other module's entities still work";

  // The next wrapper joins the domain as it is and meets the other module there.
  DDSParticipant again(id, "127.0.0.1", false);
  ASSERT_GT(again.Participant(), 0);
  const dds_entity_t topic =
      dds_create_topic(again.Participant(), &Time_desc, "OtherModuleTime", nullptr, nullptr);
  const dds_entity_t reader = dds_create_reader(again.Participant(), topic, nullptr, nullptr);
  ASSERT_GT(reader, 0);
  EXPECT_TRUE(Delivers(other.writer, reader));
}

TEST(DomainConfiguration, NamesTheAdapterAndPeersOnLoopbackOnly) {
  const std::string loopback = DomainConfiguration(21, "127.0.0.1", LoopbackIndex());
  EXPECT_THAT(loopback, HasSubstr("<Domain id=\"21\">"));
  EXPECT_THAT(loopback, HasSubstr("<Interfaces><NetworkInterface name=\"lo\"/></Interfaces>"));
  EXPECT_THAT(loopback, HasSubstr("<AllowMulticast>true</AllowMulticast>"));
  EXPECT_THAT(loopback, HasSubstr("<Peers><Peer address=\"127.0.0.1\"/></Peers>"));
  EXPECT_THAT(loopback, HasSubstr("<SPDPInterval>2s</SPDPInterval>"));
  EXPECT_THAT(loopback, Not(HasSubstr("<Tracing>")));

  // An address no adapter carries is named as the address; Cyclone then refuses it or not.
  const std::string remote = DomainConfiguration(21, "10.0.0.5", "");
  EXPECT_THAT(remote, HasSubstr("<NetworkInterface address=\"10.0.0.5\"/>"));
  EXPECT_THAT(remote, Not(HasSubstr("<Peers>")));

  // With no address, there is no interfaces section, but multicast stays allowed.
  const std::string unnamed = DomainConfiguration(21, "", "");
  EXPECT_THAT(unnamed, Not(HasSubstr("<Interfaces>")));
  EXPECT_THAT(unnamed, HasSubstr("<AllowMulticast>true</AllowMulticast>"));

  // Debug level 4 in the second slot adds config-verbosity tracing to stderr. The levels are set
  // back to 0 so later configurations in the process do not trace.
  SetDdsDebugLevels(0, 4);
  EXPECT_THAT(DomainConfiguration(21, "", ""),
              HasSubstr("<Tracing><Verbosity>config</Verbosity><OutputFile>stderr</OutputFile></Tracing>"));
  SetDdsDebugLevels(0, 0);
}

TEST(FindAdapterIndex, GivesTheAdapterOfItsFirstAddressElseTheRouteElseNothing) {
  EXPECT_EQ(FindAdapterIndex("127.0.0.1", false), LoopbackIndex());
  // Not the first address of lo, but routed through it.
  EXPECT_EQ(FindAdapterIndex("127.0.0.2", false), LoopbackIndex());
  EXPECT_EQ(FindAdapterIndex("not an address", false), "");
  EXPECT_EQ(FindAdapterIndex("", false), "");
}

// In verbose mode each adapter is printed with its index, address and name, followed by a line for
// the match; stderr is captured to check both.
TEST(FindAdapterIndex, VerboseListsTheAdaptersAndTheMatch) {
  ::testing::internal::CaptureStderr();
  FindAdapterIndex("127.0.0.1", true);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(printed, HasSubstr("Index: " + LoopbackIndex() + " IP Address: 127.0.0.1 Name: lo\n"));
  EXPECT_THAT(printed, HasSubstr("found matching adapter for 127.0.0.1\n"));
}

}  // namespace
