/*
 * Tests a COM configuration store that reads a JSON file with Deserialize and serves driver
 * sessions, hardware assets, software modules and their nested collections through interfaces.
 * Each test gets its own temporary folder holding the sample store, a COM apartment, and a store
 * object that is created as IUnknown, put into the running state with OleRun, then queried for
 * IIviConfigStore. The tests find sessions by name or by logical name and walk collections by
 * 1-based position or by name key. They also check that data components answer only the interface
 * of their type, and that a malformed file is refused while the earlier load stays in place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/config_store.h"
#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {
// "MyPlatform" is a logical name for "Bench", which names module "QuarnPlatform" and asset "Box"
// and leaves out rangeCheck; "Bare" names nothing else; "Other" comes before "QuarnPlatform" so a
// lookup by name cannot just take the first module; "Ref" is the one component whose type has no
// typed interface in the checks below.
const char kStore[] = R"({
  "softwareModules": [
    {"name": "Other"},
    {"name": "QuarnPlatform",
     "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                         "dataComponents": [{"name": "Model", "type": "String", "value": "B"},
                                            {"name": "Count", "type": "Integer", "value": -3},
                                            {"name": "Gain", "type": "Real", "value": 2.5},
                                            {"name": "Fast", "type": "Boolean", "value": true},
                                            {"name": "Ref", "type": "APIReference", "value": "x"}]}],
     "physicalNames": [{"name": "Chassis!!CHASSIS", "rcName": "Chassis"}]}],
  "hardwareAssets": [{"name": "Box", "ioResourceDescriptor": "controller.local"}],
  "driverSessions": [
    {"name": "Bench", "softwareModule": "QuarnPlatform", "hardwareAsset": "Box",
     "driverSetup": "Model=A", "simulate": true, "cache": false,
     "virtualNames": [{"name": "ch", "mapTo": "CH",
                       "ranges": [{"min": 1, "max": 3, "startingPhysicalIndex": 0}]},
                      {"name": "fan", "mapTo": "FAN0"}]},
    {"name": "Bare"}],
  "logicalNames": [{"name": "MyPlatform", "session": "Bench"}]
})";

// A collection key by name, freed when it goes.
struct NameKey {
  // VariantInit comes before the fields are set so the VariantClear in the destructor always sees
  // a well-formed VARIANT and frees the BSTR.
  explicit NameKey(const char* name) {
    VariantInit(&key);
    key.vt = VT_BSTR;
    key.bstrVal = BstrFromUtf8(name);
  }
  ~NameKey() { VariantClear(&key); }
  // Used as NameKey("...").key inside a call, so the temporary and its string live until the end
  // of that full expression, past the get_Item call.
  VARIANT key;
};

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests apart; TearDown removes the
    // whole folder.
    folder = std::filesystem::temp_directory_path() /
             ("quarn-store-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder / "Data");
    Write(folder / "store.json", kStore);
    // A fatal failure here skips the test body, but gtest still runs TearDown.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_ALL, IID_IUnknown,
                               unknown.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(OleRun(unknown.Get()), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IIviConfigStore, store.ReceiveVoid()), S_OK);
  }
  void TearDown() override {
    // The store is released before CoUninitialize so its last Release happens while COM is still
    // initialized.
    store.Reset();
    CoUninitialize();
    // The location test sets both variables; unsetting them keeps later tests seeing an empty
    // environment.
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    std::filesystem::remove_all(folder);
  }
  static void Write(const std::filesystem::path& path, const char* text) {
    // Mode "w" truncates, so rewriting bad.json replaces the previous case completely.
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text, file);
    std::fclose(file);
  }
  // The Bstr temporary outlives Deserialize, and its HRESULT is passed back unchanged for the
  // tests to compare.
  HRESULT Load(const std::filesystem::path& path) { return store->Deserialize(Bstr(path.string()).Get()); }
  ComPtr<IIviDriverSession> Session(const char* name) {
    ComPtr<IIviDriverSession> session;
    // EXPECT rather than ASSERT because the helper returns a value; on failure it logs the name
    // and returns an empty pointer for the caller to check.
    EXPECT_EQ(store->GetDriverSession(Bstr(name).Get(), session.Receive()), S_OK) << name;
    return session;
  }
  // A VT_I4 VARIANT for lookup by position: position 1 is the first item, and 0 and count + 1 are
  // refused in the range test.
  static VARIANT Key(LONG position) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = position;
    return v;
  }
  std::filesystem::path folder;
  ComPtr<IIviConfigStore> store;
};

// Both locations start as empty strings, the process default then echoes the config store
// variable, and the master location is built from IviStandardRootDir, e.g. folder
// /tmp/quarn-store-42-X gives /tmp/quarn-store-42-X/Data/IviConfigurationStore.json.
TEST_F(ConfigStore, LocationsComeFromTheEnvironmentAndTheStandardRootDirectory) {
  Bstr location;
  ASSERT_EQ(store->get_ProcessDefaultLocation(location.Receive()), S_OK);
  EXPECT_EQ(location.Utf8(), "");
  ASSERT_EQ(store->get_MasterLocation(location.Receive()), S_OK);
  EXPECT_EQ(location.Utf8(), "");

  setenv(kConfigStoreVariable, "/elsewhere/store.json", 1);
  ASSERT_EQ(store->get_ProcessDefaultLocation(location.Receive()), S_OK);
  EXPECT_EQ(location.Utf8(), "/elsewhere/store.json");
  // The registry directory variable points the registry write into the test folder, which TearDown
  // deletes.
  setenv(kRegistryDirVariable, folder.c_str(), 1);
  ASSERT_EQ(RegistrySetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                             RegistryValue::String(folder.string())),
            S_OK);
  ASSERT_EQ(store->get_MasterLocation(location.Receive()), S_OK);
  EXPECT_EQ(location.Utf8(), (folder / "Data/IviConfigurationStore.json").string());
}

TEST_F(ConfigStore, ASessionFoundByNameOrLogicalNameCarriesItsSettings) {
  ASSERT_EQ(Load(folder / "store.json"), S_OK);
  ComPtr<IIviDriverSession> session = Session("MyPlatform");
  ASSERT_TRUE(session);
  // Each flag starts at the opposite of its expected value, so a getter that writes nothing fails
  // the check.
  VARIANT_BOOL simulate = 0, cache = -1, rangeCheck = -1;
  session->get_Simulate(&simulate);
  session->get_Cache(&cache);
  session->get_RangeCheck(&rangeCheck);
  EXPECT_EQ(simulate, VARIANT_TRUE);
  EXPECT_EQ(cache, VARIANT_FALSE);
  EXPECT_EQ(rangeCheck, VARIANT_FALSE) << "an option left out is false";
  Bstr text;
  session->get_DriverSetup(text.Receive());
  EXPECT_EQ(text.Utf8(), "Model=A");
  ComPtr<IIviHardwareAsset> asset;
  ASSERT_EQ(session->get_HardwareAsset(asset.Receive()), S_OK);
  asset->get_IOResourceDescriptor(text.Receive());
  EXPECT_EQ(text.Utf8(), "controller.local");

  ComPtr<IIviDriverSession> bare = Session("Bare");
  // A session with no asset or module still answers S_OK and hands back a null pointer.
  ASSERT_EQ(bare->get_HardwareAsset(asset.Receive()), S_OK);
  EXPECT_FALSE(asset);
  ComPtr<IIviSoftwareModule> module;
  ASSERT_EQ(bare->get_SoftwareModule(module.Receive()), S_OK);
  EXPECT_FALSE(module);

  ComPtr<IIviDriverSession> none;
  // Lookup is case-sensitive: "bench" fails though "Bench" exists.
  EXPECT_TRUE(FAILED(store->GetDriverSession(Bstr("bench").Get(), none.Receive())));
  ComPtr<IUnknown> second;
  EXPECT_EQ(session->QueryInterface(IID_IIviDriverSession2, second.ReceiveVoid()), S_OK);
}

TEST_F(ConfigStore, VirtualNamesWithRangesAndPhysicalNamesAreWalkedByPosition) {
  ASSERT_EQ(Load(folder / "store.json"), S_OK);
  ComPtr<IIviVirtualNameCollection> names;
  ASSERT_EQ(Session("Bench")->get_VirtualNames(names.Receive()), S_OK);
  LONG count = 0;
  names->get_Count(&count);
  ASSERT_EQ(count, 2);
  ComPtr<IIviVirtualName> first;
  ASSERT_EQ(names->get_Item(Key(1), first.Receive()), S_OK);
  Bstr text;
  first->get_MapTo(text.Receive());
  EXPECT_EQ(text.Utf8(), "CH");
  ComPtr<IIviVirtualRangeCollection> ranges;
  ASSERT_EQ(first->get_VirtualRanges(ranges.Receive()), S_OK);
  ComPtr<IIviVirtualRange> range;
  ASSERT_EQ(ranges->get_Item(Key(1), range.Receive()), S_OK);
  LONG low = 0, high = 0, start = -1;
  range->get_Min(&low);
  range->get_Max(&high);
  range->get_StartingPhysicalIndex(&start);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  EXPECT_EQ(start, 0);
  ComPtr<IIviVirtualName> outside;
  // With two names, position 3 is past the end and 0 is before the start.
  EXPECT_EQ(names->get_Item(Key(3), outside.Receive()), E_INVALIDARG);
  EXPECT_EQ(names->get_Item(Key(0), outside.Receive()), E_INVALIDARG);

  ComPtr<IIviSoftwareModuleCollection> modules;
  ASSERT_EQ(store->get_SoftwareModules(modules.Receive()), S_OK);
  ComPtr<IIviSoftwareModule> module;
  // The name key has to skip "Other" to reach this module.
  ASSERT_EQ(modules->get_Item(NameKey("QuarnPlatform").key, module.Receive()), S_OK);
  ComPtr<IIviPhysicalNameCollection> physical;
  ASSERT_EQ(module->get_PhysicalNames(physical.Receive()), S_OK);
  ComPtr<IIviPhysicalName> entry;
  ASSERT_EQ(physical->get_Item(Key(1), entry.Receive()), S_OK);
  entry->get_Name(text.Receive());
  EXPECT_EQ(text.Utf8(), "Chassis!!CHASSIS");
  entry->get_RCName(text.Receive());
  EXPECT_EQ(text.Utf8(), "Chassis");
}

TEST_F(ConfigStore, DataComponentsAnswerTheInterfaceOfTheirType) {
  ASSERT_EQ(Load(folder / "store.json"), S_OK);
  ComPtr<IIviSoftwareModule> module;
  ASSERT_EQ(Session("Bench")->get_SoftwareModule(module.Receive()), S_OK);
  ComPtr<IIviDataComponentCollection> components;
  ASSERT_EQ(module->get_DataComponents(components.Receive()), S_OK);
  ComPtr<IIviDataComponent> settings;
  ASSERT_EQ(components->get_Item(NameKey("Configurable Initial Settings").key, settings.Receive()),
            S_OK);
  ComPtr<IIviStructure> structure;
  ASSERT_EQ(settings->QueryInterface(IID_IIviStructure, structure.ReceiveVoid()), S_OK);
  ComPtr<IIviDataComponentCollection> inside;
  ASSERT_EQ(structure->get_DataComponents(inside.Receive()), S_OK);

  struct Expected {
    const char* name;
    const char* type;
    const IID* iid;
  } expected[] = {{"Model", "String", &IID_IIviString},     {"Count", "Integer", &IID_IIviInteger},
                  {"Gain", "Real", &IID_IIviReal},          {"Fast", "Boolean", &IID_IIviBoolean},
                  {"Ref", "APIReference", nullptr}};
  LONG count = 0;
  inside->get_Count(&count);
  ASSERT_EQ(count, 5);
  for (LONG i = 1; i <= count; ++i) {
    const Expected& e = expected[i - 1];
    ComPtr<IIviDataComponent> component;
    ASSERT_EQ(inside->get_Item(Key(i), component.Receive()), S_OK);
    Bstr text;
    component->get_Name(text.Receive());
    EXPECT_EQ(text.Utf8(), e.name);
    component->get_Type(text.Receive());
    EXPECT_EQ(text.Utf8(), e.type);
    ComPtr<IUnknown> typed;
    // other == e.iid is true for exactly one IID when e.iid is set, so each component must answer
    // its own interface and refuse the other four.
    for (const IID* other : {&IID_IIviString, &IID_IIviInteger, &IID_IIviReal, &IID_IIviBoolean,
                             &IID_IIviStructure})
      EXPECT_EQ(component->QueryInterface(*other, typed.ReceiveVoid()) == S_OK, other == e.iid)
          << e.name;
  }
  // Position 2 is "Count"; reading -3 shows a negative Integer value survives loading.
  ComPtr<IIviInteger> integer;
  ComPtr<IIviDataComponent> component;
  inside->get_Item(Key(2), component.Receive());
  component->QueryInterface(IID_IIviInteger, integer.ReceiveVoid());
  LONG value = 0;
  integer->get_Value(&value);
  EXPECT_EQ(value, -3);
}

TEST_F(ConfigStore, AFileThatBreaksTheRulesIsRefusedWhole) {
  // A missing file and a null path give their own codes, distinct from the invalid-data code used
  // for every bad case below.
  EXPECT_EQ(Load(folder / "absent.json"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(store->Deserialize(nullptr), E_INVALIDARG);
  // In order: not JSON, a top-level array, sessions as an object, a numeric name, a string flag,
  // an Integer of 3000000000 above the LONG maximum 2147483647, a Boolean given as 1, and a
  // repeated key.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"driverSessions": {"name": "x"}})",
      R"({"driverSessions": [{"name": 3}]})",
      R"({"driverSessions": [{"name": "x", "simulate": "yes"}]})",
      R"({"softwareModules": [{"dataComponents": [{"type": "Integer", "value": 3000000000}]}]})",
      R"({"softwareModules": [{"dataComponents": [{"type": "Boolean", "value": 1}]}]})",
      R"({"driverSessions": [{"name": "x"}], "driverSessions": []})",
  };
  for (const char* text : bad) {
    Write(folder / "bad.json", text);
    EXPECT_EQ(Load(folder / "bad.json"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << text;
  }
  // Forty nested Structures with balanced brackets: well-formed JSON that is refused for its depth
  // alone.
  std::string deep = R"({"softwareModules": [{"dataComponents": [)";
  for (int i = 0; i < 40; ++i) deep += R"({"type": "Structure", "dataComponents": [)";
  for (int i = 0; i < 40; ++i) deep += "]}";
  deep += "]}]}";
  Write(folder / "deep.json", deep.c_str());
  EXPECT_EQ(Load(folder / "deep.json"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  // A refused file leaves what was loaded before.
  ASSERT_EQ(Load(folder / "store.json"), S_OK);
  // bad.json still holds the last bad case, the repeated key.
  EXPECT_EQ(Load(folder / "bad.json"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_TRUE(Session("Bench"));
}
}  // namespace
