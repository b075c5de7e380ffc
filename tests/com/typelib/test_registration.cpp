// The registry records of the type library, as the server's registration writes them.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "com/typelib/registration.h"

namespace {

// Checks the registry records TypeLibraryRegistration builds for a given module path and help
// folder, and the removals TypeLibraryUnregistration lists, as plain data with no registry
// written. AsMap turns the records into a map from key and value name to value and fails on any
// duplicate pair, so the tests can look values up directly.
constexpr const char* kVersionKey = "TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}\\1.16";

std::map<std::pair<std::string, std::string>, std::string> AsMap(
    const std::vector<RegistryRecord>& records) {
  std::map<std::pair<std::string, std::string>, std::string> values;
  for (const RegistryRecord& record : records) {
    // emplace's .second is false when the key and name pair is already present, which marks a
    // record written twice; the first value is kept.
    EXPECT_TRUE(values.emplace(std::pair{record.key, record.name}, record.value).second)
        << record.key << " " << record.name << " written twice";
  }
  return values;
}

TEST(TypeLibraryRegistration, RecordsTheLibraryVersionPathHelpAndTheDriversInterfaces) {
  auto records = TypeLibraryRegistration("/opt/quarn/lib/libQuarnPlatform.so", "/opt/quarn/help");
  auto values = AsMap(records);
  const std::string version = kVersionKey;
  EXPECT_EQ((values[{version, ""}]), "IVI QuarnPlatform 1.16 Type Library");
  EXPECT_EQ((values[{version + "\\409\\win32", ""}]), "/opt/quarn/lib/libQuarnPlatform.so");
  EXPECT_EQ((values[{version + "\\FLAGS", ""}]), "0");
  EXPECT_EQ((values[{version + "\\HELPDIR", ""}]), "/opt/quarn/help");

  const std::string alarm = "Interface\\{37137A72-0A38-4425-A0AE-630B9537BB27}";
  EXPECT_EQ((values[{alarm, ""}]), "IQuarnPlatformAlarm");
  EXPECT_EQ((values[{alarm + "\\TypeLib", ""}]), "{8BBD216C-7444-448E-BD94-2A4491E6E30A}");
  EXPECT_EQ((values[{alarm + "\\TypeLib", "Version"}]), "1.16");

  size_t interfaces = 0;
  for (const RegistryRecord& record : records) {
    // Counts only keys of the form Interface\{iid}. The prefix is 10 characters, so a backslash
    // found from index 10 on marks a subkey such as \TypeLib, which is not counted.
    if (record.key.rfind("Interface\\", 0) == 0 && record.key.find('\\', 10) == std::string::npos)
      ++interfaces;
    // The IVI interfaces belong to their own libraries' registration.
    EXPECT_EQ(record.key.find("-A398-11D4-BA58-000064657374"), std::string::npos) << record.key;
  }
  EXPECT_EQ(interfaces, 29u);
}

TEST(TypeLibraryRegistration, UnregistrationRemovesWhatRegistrationWroteAndKeepsOtherVersions) {
  auto removals = TypeLibraryUnregistration();
  // The last two removals are the version key at index 29 and the library key at index 30. The
  // library key goes only when empty, so other versions registered under it survive.
  ASSERT_EQ(removals.size(), 31u);
  EXPECT_EQ(removals[29].key, kVersionKey);
  EXPECT_FALSE(removals[29].onlyWhenEmpty);
  EXPECT_EQ(removals[30].key, "TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}");
  EXPECT_TRUE(removals[30].onlyWhenEmpty);
  // Every key registration writes lies below a removed one.
  for (const RegistryRecord& record : TypeLibraryRegistration("m", "h")) {
    bool covered = false;
    for (const RegistryRemoval& removal : removals)
      covered |= !removal.onlyWhenEmpty && (record.key == removal.key ||
                                            record.key.rfind(removal.key + "\\", 0) == 0);
    EXPECT_TRUE(covered) << record.key;
  }
}

}  // namespace
