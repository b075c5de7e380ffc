/*
 * Checks the platform text helpers and the mapping of errno values onto Win32 error codes and
 * HRESULTs. Each test pins exact outputs, so a change of any helper's rules shows up as a literal
 * mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/win32_error.h"

namespace {
TEST(Text, FormatsPrintfStyleAtAnyLength) {
  EXPECT_EQ(FormatText("%s.%s", "IQuarnPlatformAlarm", "Enabled"), "IQuarnPlatformAlarm.Enabled");
  // %.15g gives 0.100000000000000, and %g drops the trailing zeros, which leaves "0.1".
  EXPECT_EQ(FormatText("%.15g", 0.1), "0.1");
  // A 1000-character argument checks that a long result comes back whole.
  std::string longText(1000, 'x');
  EXPECT_EQ(FormatText("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(Text, TrimsTheSixWhiteSpaceCharactersAndFoldsAsciiCaseOnly) {
  EXPECT_EQ(TrimText(" \t\r\n\v\fvalue \f"), "value");
  EXPECT_EQ(TrimText(" \t "), "");
  // Only the ASCII letters change case; the bytes above 0x7F pass through as they are, in both
  // directions.
  EXPECT_EQ(LowerText("DriverSetup=\xC3\x9C"), "driversetup=\xC3\x9C");
  EXPECT_EQ(UpperText("DriverSetup=\xC3\xBC"), "DRIVERSETUP=\xC3\xBC");
  EXPECT_TRUE(EqualsNoCase("VI_TRUE", "vi_true"));
  // The comparison does not trim: the trailing space makes the texts differ.
  EXPECT_FALSE(EqualsNoCase("true", "true "));
}

TEST(Text, MessageInsertsAreNumberedAndOtherMarkersStay) {
  const std::string_view inserts[] = {"0", "Initialize", "ResourceName"};
  EXPECT_EQ(FormatMessageInserts("Invalid value '%1' for method '%2', parameter '%3'.", inserts),
            "Invalid value '0' for method 'Initialize', parameter 'ResourceName'.");
  // %s stays, %% becomes one %, %4 stays because only three inserts are given, and a trailing lone
  // % is kept.
  EXPECT_EQ(FormatMessageInserts("slot (%s) at 100%% and %4 and %", inserts),
            "slot (%s) at 100% and %4 and %");
  const std::string_view many[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  // "%11" reads both digits and takes the eleventh insert "k", not insert 1 followed by "1".
  EXPECT_EQ(FormatMessageInserts("%11%1", many), "ka");
}

TEST(Win32Errors, ErrnoValuesBecomeFacilitySevenResults) {
  // The code 3 lands in the low word under 0x80070000.
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), 0x80070003u);
  // Zero means no error, so it maps to S_OK rather than to a failure HRESULT.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), QUARN_HRESULT(0x80070008));
  // The same errno can give different codes by context: ENOENT is ERROR_FILE_NOT_FOUND in general
  // and ERROR_PATH_NOT_FOUND while creating a file.
  struct Case {
    int error;
    ErrnoContext context;
    DWORD expected;
  } cases[] = {
      {ENOENT, ErrnoContext::Other, ERROR_FILE_NOT_FOUND},
      {ENOENT, ErrnoContext::CreatingFile, ERROR_PATH_NOT_FOUND},
      {ENOTDIR, ErrnoContext::Other, ERROR_PATH_NOT_FOUND},
      {EACCES, ErrnoContext::Other, ERROR_ACCESS_DENIED},
      {EISDIR, ErrnoContext::CreatingFile, ERROR_ACCESS_DENIED},
      {ENOSPC, ErrnoContext::Other, ERROR_DISK_FULL},
      {EMFILE, ErrnoContext::Other, ERROR_TOO_MANY_OPEN_FILES},
      {ENAMETOOLONG, ErrnoContext::Other, ERROR_FILENAME_EXCED_RANGE},
      {EPROTO, ErrnoContext::Other, ERROR_GEN_FAILURE},
  };
  // Streaming c.error names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.error, c.context), c.expected) << c.error;
  // ENOENT while creating maps to ERROR_PATH_NOT_FOUND (3), so the HRESULT is 0x80070003.
  EXPECT_EQ(HresultFromErrno(ENOENT, ErrnoContext::CreatingFile), QUARN_HRESULT(0x80070003));
}
}  // namespace
