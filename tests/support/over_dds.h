#pragma once
// Tests built twice: over HTTP, and over DDS as the test_*_dds programs (QUARN_TEST_OVER_DDS=1),
// where the session reaches the same stand-in through its DDS face. What the two transports do
// differently, in one place.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace quarn_test {

#ifdef QUARN_TEST_OVER_DDS
inline constexpr bool kOverDds = true;
#else
inline constexpr bool kOverDds = false;
#endif

// Skips a test of something that only the HTTP transport has.
#define SKIP_OVER_DDS(why) \
  if (::quarn_test::kOverDds) GTEST_SKIP() << "HTTP only: " << why

// What a command (a write of an undefined value) carries, as the stand-in records it: over HTTP
// the pakt encoding of undefined; over DDS, where a command travels as the empty string, that
// string's encoding.
inline std::vector<uint8_t> CommandBody() {
  return kOverDds ? pakt::Encode(pakt::Object("")) : std::vector<uint8_t>{0x7E};
}

// A controller's refusal with a status other than 404 or 405: over HTTP a failed transfer
// (0x80044001); over DDS a remote error whose code is no driver code (0x80044000).
inline constexpr HRESULT kOtherRefusal = MakeHresult(kOverDds ? 0x80044000 : 0x80044001);

// The driver's text for such a refusal with that status.
inline std::string OtherRefusalMessage(int status) {
  return kOverDds ? "An internal error has occurred: refused with status " +
                        std::to_string(status) + "."
                  : "A network error has occurred: error during transfer (" +
                        std::to_string(status) + ").";
}

// A fault that keeps a listing from being read so that the driver goes on without it: over HTTP
// the fault given (a status or a dropped connection); over DDS, where a silent node and any remote
// error but 404 and 405 fail the call, a 404.
inline SimFault UnreadableListing(const SimFault& httpFault) {
  return kOverDds ? SimFault{.method = httpFault.method, .status = 404} : httpFault;
}

// The DriverSetup entries that put a session on DDS in the domain, after a ","; "" over HTTP.
inline std::string DdsDriverSetupEntries(uint32_t domain) {
  if (!kOverDds) return std::string();
  return ",DDSControl=true,DDSDomainId=" + std::to_string(domain) + ",DDSNetworkInterface=127.0.0.1";
}

}  // namespace quarn_test
