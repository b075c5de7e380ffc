// The DDS exceptions: their codes, their texts and the family they are caught by.

#include <gtest/gtest.h>

#include <string>

#include "dds/dds_exception.h"
#include "dds/wire_types.h"

namespace {

TEST(DDSExceptions, ARemoteErrorCaughtAsAnyDdsFailureKeepsTheControllersCode) {
  try {
    // The unsigned code converts to its int32_t value and is kept when caught as DDSException.
    throw DDSRemoteException("fan speed out of range", 0x80044000);
  } catch (const DDSException& e) {
    EXPECT_EQ(e.GetCode(), static_cast<int32_t>(0x80044000));
    EXPECT_STREQ(e.what(), "fan speed out of range");
  }
}

TEST(DDSExceptions, ATimeoutAlwaysHasCodeMinusOne) {
  for (const char* text : {"Timeout", "", "any text"}) {
    try {
      throw DDSTimeoutException(text);
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), text);
      // The dynamic_cast to a reference would throw if a timeout were not a DDSException. The text
      // is taken as given, even empty, while a plain DDSException has code 0.
      EXPECT_EQ(dynamic_cast<const DDSException&>(e).GetCode(), -1);
    }
  }
  EXPECT_EQ(DDSException("plain").GetCode(), 0);
}

TEST(DDSExceptions, OnlyStringJsonAndErrorHaveDisplayNames) {
  const struct {
    uint32_t type;
    const char* name;
  } kNames[] = {
      {ConfigurationTypeBool, "Unknown"},   {ConfigurationTypeInt, "Unknown"},
      {ConfigurationTypeFloat, "Unknown"},  {ConfigurationTypeSequence, "Unknown"},
      {ConfigurationTypeString, "String"},  {ConfigurationTypeJson, "JSON"},
      {ConfigurationTypeZstd, "Unknown"},   {ConfigurationTypeGet, "Unknown"},
      {ConfigurationTypeError, "Error"},    {9, "Unknown"},
      {kNoMember, "Unknown"},
  };
  // Only the String, JSON and Error types have names; 9 and kNoMember are Unknown like the rest.
  for (const auto& row : kNames) EXPECT_STREQ(ConfigurationTypeName(row.type), row.name) << row.type;
}

TEST(DDSExceptions, ATypeErrorAlwaysExpectsAStringAndNamesWhatCame) {
  // The text is always "Expected String but got " followed by the display name of what came, and
  // the code is 0.
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeError).what(), "Expected String but got Error");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeSequence).what(), "Expected String but got Unknown");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeGet).what(), "Expected String but got Unknown");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeJson).what(), "Expected String but got JSON");
  EXPECT_EQ(DDSTypeException(kNoMember).GetCode(), 0);
}

TEST(DDSExceptions, CopiesCarryTextAndCode) {
  const DDSRemoteException original("gone", 404);
  // The copy keeps both the text and the code of the original.
  const DDSRemoteException copy = original;
  EXPECT_STREQ(copy.what(), "gone");
  EXPECT_EQ(copy.GetCode(), 404);
}

}  // namespace
