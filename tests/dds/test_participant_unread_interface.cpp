// Joining a living DDS domain when the interface Cyclone runs it on cannot be read: this program
// links its own ChosenInterface in place of the library's, which reads Cyclone's internal state
// and fails, or reads nonsense, with a Cyclone of another layout.

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dds/chosen_interface.h"
#include "dds/dds_participant.h"
#include "tests/dds/domain_joins.h"
#include "tests/support/dds_domain.h"

namespace {

enum class Reading { kFails, kNamesNoInterface };

Reading reading = Reading::kFails;

}  // namespace

bool ChosenInterface(dds_entity_t, unsigned* index, char* address, size_t size) {
  if (reading == Reading::kFails) return false;
  *index = 0x7fffffff;
  std::snprintf(address, size, "%s", "127.0.0.9");
  return true;
}

namespace {

using quarn_test::JoinFailure;
using quarn_test::kNowhere;
using quarn_test::Refusal;

TEST(DDSParticipant, JoinsALivingDomainOnTheInterfaceOfItsAddressWhenCyclonesChoiceIsUnread) {
  struct Case {
    const char* name;
    Reading reading;
    std::string madeOn;
    std::string joinedOn;
    bool joins;
  };
  // lo carries 127.0.0.0/8; nothing carries kNowhere.
  const Case cases[] = {
      {"no reading, another address of the interface", Reading::kFails, "127.0.0.1", "127.0.0.2", true},
      {"no reading, an address of no interface", Reading::kFails, "127.0.0.1", kNowhere, false},
      {"no such interface, another address of the interface", Reading::kNamesNoInterface,
       "127.0.0.1", "127.0.0.2", true},
      {"no such interface, an address of no interface", Reading::kNamesNoInterface, "127.0.0.1",
       kNowhere, false},
      // Made without an address there is nothing to hold a later address to: every wrapper joins.
      {"no reading, made and joined on no address", Reading::kFails, "", "", true},
      {"no reading, made on no address", Reading::kFails, "", "127.0.0.1", true},
      {"no such interface, made on no address", Reading::kNamesNoInterface, "", kNowhere, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reading = c.reading;
    const dds_domainid_t id = quarn_test::ClaimDomainId();
    DDSParticipant first(id, c.madeOn, false);
    ASSERT_GT(first.Participant(), 0);
    EXPECT_EQ(JoinFailure(id, c.joinedOn), c.joins ? "" : Refusal(id, c.madeOn, c.joinedOn));
  }
}

}  // namespace
