#pragma once
// Joining a living DDS domain with a second wrapper, for the tests of which interfaces it may be
// joined on.

#include <dds/dds.h>
#include <gtest/gtest.h>

#include <string>

#include "dds/dds_exception.h"
#include "dds/dds_participant.h"

namespace quarn_test {

// An address that no interface of the test's network carries, nor routes to.
inline const std::string kNowhere = "198.51.100.7";

// The refusal of a wrapper for the domain on the address, or "" when it joined.
inline std::string JoinFailure(dds_domainid_t id, const std::string& address) {
  try {
    DDSParticipant joining(id, address, false);
    EXPECT_GT(joining.Participant(), 0) << address;
  } catch (const DDSException& e) {
    return e.what();
  }
  return "";
}

// The refusal of a wrapper asking for one address when the domain is joined on another ("" when
// it is known on no interface).
inline std::string Refusal(dds_domainid_t id, const std::string& joinedOn,
                           const std::string& asked) {
  const std::string on =
      joinedOn.empty() ? "no network interface" : "the network interface " + joinedOn;
  return "DDS domain " + std::to_string(id) + " is joined on " + on +
         " already and cannot be joined on the network interface " + asked;
}

}  // namespace quarn_test
