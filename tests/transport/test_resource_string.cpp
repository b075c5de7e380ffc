/*
 * Tests the LAN resource-string helpers. SplitOnChar and SplitResourceList break text into
 * entries. NormalizeResourceString rewrites one entry in place, and SplitResourceSuffix then cuts
 * it into host and suffix. IsSlotSuffix, EscapeResourceHost and ResourceStringError are checked
 * too. Expected values pin the exact output, including empty pieces, whitespace trimming, case
 * folding, and how much of an entry has already been rewritten when normalisation throws.
 */
#include "transport/resource_string.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

using Pieces = std::deque<std::string>;

TEST(SplitOnChar, KeepsEveryPieceIncludingEmptyOnes) {
  struct Case {
    std::string text;
    char delimiter;
    Pieces pieces;
  };
  // n delimiters always give n + 1 pieces, so the empty text gives one empty piece.
  const Case cases[] = {
      {"", ',', {""}},
      {"a", ',', {"a"}},
      {"a,b", ',', {"a", "b"}},
      {",a,,b,", ',', {"", "a", "", "b", ""}},
      {",", ',', {"", ""}},
      {"a|b,c", '|', {"a", "b,c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitOnChar(c.text, c.delimiter), c.pieces) << '"' << c.text << '"';
  }
}

TEST(SplitResourceList, SplitsAtBarsOrAtCommasUnlessASlotListOwnsThem) {
  struct Case {
    std::string text;
    Pieces entries;
  };
  // When the text contains a bar, only bars split it; otherwise commas split. The exception is a
  // comma after an entry with a slot suffix: that comma stays, and whitespace around it is
  // dropped. Each entry is trimmed of all six whitespace characters.
  const Case cases[] = {
      {"a | b", {"a", "b"}},
      {"a||b", {"a", "", "b"}},
      {"10.0.0.5::slot2,4|10.0.0.6", {"10.0.0.5::slot2,4", "10.0.0.6"}},
      {"h1,h2", {"h1", "h2"}},
      {",h1,", {"", "h1", ""}},
      {"h::SLOT3_1,slot4_2", {"h::SLOT3_1,slot4_2"}},
      {"h1::slot3_1, h2", {"h1::slot3_1,h2"}},
      {"h1|h2,h3", {"h1", "h2,h3"}},
      {"TCPIP0::Chassis-A.local::inst0::INSTR", {"TCPIP0::Chassis-A.local::inst0::INSTR"}},
      {" \t\n\r\v\fhost \t", {"host"}},
      {"", {""}},
      {"   ", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitResourceList(c.text), c.entries) << '"' << c.text << '"';
  }
}

TEST(NormalizeResourceString, NormalisesAndSplitsHostFromSuffix) {
  struct Case {
    std::string entry;
    std::string normalised;
    std::string host;
    std::string suffix;
  };
  // Normalising lower-cases the entry, removes a separate TCPIP<n>:: segment and a trailing
  // ::INSTR, and drops an inst suffix whose number is zero. A single colon, as in host:8080, stays
  // part of the host, and tcpip inside a longer host name is kept.
  const Case cases[] = {
      {"TCPIP0::Chassis-A.local::inst0::INSTR", "chassis-a.local", "chassis-a.local", ""},
      {"TCPIP0::10.0.0.5::inst3::INSTR", "10.0.0.5::inst3", "10.0.0.5", "3"},
      {"10.0.0.5::slot2,4", "10.0.0.5::slot2,4", "10.0.0.5", "slot2,4"},
      {"tcpip::host::INSTR", "host", "host", ""},
      {"TCPIP7::host", "host", "host", ""},
      {"TcpIp0::HOST::SLOT3_1::Instr", "host::slot3_1", "host", "slot3_1"},
      {"mytcpiphost::inst0", "mytcpiphost", "mytcpiphost", ""},
      {"tcpiphost", "tcpiphost", "tcpiphost", ""},
      {"host::inst00", "host", "host", ""},
      {"host::inst-0", "host", "host", ""},
      {"host::inst+0", "host", "host", ""},
      {"host::inst5x", "host::inst5x", "host", "5x"},
      {"host::inst2147483647", "host::inst2147483647", "host", "2147483647"},
      {"host::inst-2147483648", "host::inst-2147483648", "host", "-2147483648"},
      {"host::slot3", "host::slot3", "host", "slot3"},
      {"host:8080", "host:8080", "host:8080", ""},
      {"host", "host", "host", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string entry = c.entry;
    ASSERT_NO_THROW(NormalizeResourceString(entry)) << c.entry;
    EXPECT_EQ(entry, c.normalised) << c.entry;
    // SplitResourceSuffix truncates entry to the host and returns the rest, without inst but
    // keeping slot. The host check therefore has to follow this call.
    EXPECT_EQ(SplitResourceSuffix(entry), c.suffix) << c.entry;
    EXPECT_EQ(entry, c.host) << c.entry;
  }
}

TEST(NormalizeResourceString, InstrumentNumberThatIsNotA32BitNumberIsAnInvalidResourceString) {
  struct Case {
    std::string entry;
    std::string left;  // the entry as the failure leaves it
  };
  // An inst suffix with no digits after an optional sign throws, and so does a number outside
  // −2147483648..2147483647. The entry keeps what normalisation had already done, such as
  // lower-casing and removing the prefix.
  const Case cases[] = {
      {"host::inst", "host::inst"},
      {"host::inst::INSTR", "host::inst"},
      // Only the last ::INSTR goes; the one left reads as an instrument without a number.
      {"h::INSTR::INSTR", "h::instr"},
      {"host::instx", "host::instx"},
      {"host::inst-", "host::inst-"},
      {"TCPIP0::Host::inst2147483648", "host::inst2147483648"},
      {"host::inst-2147483649", "host::inst-2147483649"},
      {"host::inst99999999999999999999999", "host::inst99999999999999999999999"},
  };
  for (const Case& c : cases) {
    std::string entry = c.entry;
    try {
      NormalizeResourceString(entry);
      ADD_FAILURE() << c.entry << " was accepted";
    } catch (const ResourceStringError& e) {
      EXPECT_STREQ(e.what(), "Invalid resource string (LAN device name)");
      EXPECT_EQ(entry, c.left);
    }
  }
}

TEST(ResourceStringError, IsAStandardExceptionThatCopiesItsMessage) {
  const ResourceStringError original;
  // The copy keeps the fixed message, which is read through the std::exception base.
  const ResourceStringError copy = original;
  const std::exception& base = copy;
  EXPECT_STREQ(base.what(), "Invalid resource string (LAN device name)");
}

TEST(IsSlotSuffix, TrueOnlyForSuffixesThatBeginWithSlot) {
  // Matches a leading slot in any case. slo is too short, and xslot does not start with it.
  EXPECT_TRUE(IsSlotSuffix("slot3"));
  EXPECT_TRUE(IsSlotSuffix("SLOT3_1,slot4_2"));
  EXPECT_TRUE(IsSlotSuffix("Slot"));
  EXPECT_FALSE(IsSlotSuffix("3"));
  EXPECT_FALSE(IsSlotSuffix("301,402"));
  EXPECT_FALSE(IsSlotSuffix("xslot3"));
  EXPECT_FALSE(IsSlotSuffix("slo"));
  EXPECT_FALSE(IsSlotSuffix(""));
}

TEST(EscapeResourceHost, EscapesEveryPercentSign) {
  struct Case {
    std::string host;
    std::string escaped;
  };
  const Case cases[] = {
      {"fe80::1%4", "fe80::1%254"},
      {"a%%b%", "a%25%25b%25"},
      {"10.0.0.5", "10.0.0.5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string host = c.host;
    EscapeResourceHost(host);
    EXPECT_EQ(host, c.escaped);
  }
}

}  // namespace
