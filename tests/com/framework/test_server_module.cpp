// The driver library as a COM server: its class objects, and the keys its registration writes
// into (and removes from) a private registry, machine-wide and per user.

#include <gtest/gtest.h>

#include <string>

#include "com/framework/module.h"
#include "com/typelib/type_library.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/support/registry_folder.h"

namespace {

const std::string kRootClsid = "{3562d53c-aab8-4058-a3f0-ed5d14983a55}";
const std::string kFanClsid = "{7ef42bae-2237-45d3-a84d-2e3b7bbf24c2}";
const std::string kAppId = "{aeae869e-9473-4398-8bd3-56599079275d}";

TEST(ServerClassObjects, OnlyTheRootClassHasAFactoryAndItIsMadeOnce) {
  void* object = &object;
  EXPECT_EQ(DllGetClassObject(CLSID_QuarnPlatformFan, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_QuarnPlatform, IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(DllGetClassObject(CLSID_QuarnPlatform, IID_IClassFactory, first.ReceiveVoid()), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_QuarnPlatform, IID_IClassFactory, second.ReceiveVoid()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  // The root cannot be asked for anything but IUnknown when it is aggregated.
  ComPtr<IUnknown> object2;
  EXPECT_EQ(first->CreateInstance(first.Get(), IID_ISupportErrorInfo, object2.ReceiveVoid()),
            CLASS_E_NOAGGREGATION);
}

class ServerRegistration : public RegistryFolderTest {
 protected:
  // The keys a class's registration writes, below `classes` ("Software\Classes").
  void ExpectClass(RegistryHive hive, const std::string& clsid, const std::string& progId,
                   const std::string& description) {
    const std::string classes = "Software\\Classes\\";
    const std::string independent = progId.substr(0, progId.rfind('.'));
    EXPECT_EQ(Text(hive, classes + progId), description);
    EXPECT_EQ(Text(hive, classes + progId + "\\CLSID"), clsid);
    EXPECT_EQ(Text(hive, classes + independent), description);
    EXPECT_EQ(Text(hive, classes + independent + "\\CLSID"), clsid);
    EXPECT_EQ(Text(hive, classes + independent + "\\CurVer"), progId);
    const std::string key = classes + "CLSID\\" + clsid;
    EXPECT_EQ(Text(hive, key), description);
    EXPECT_EQ(Text(hive, key + "\\ProgID"), progId);
    EXPECT_EQ(Text(hive, key + "\\VersionIndependentProgID"), independent);
    EXPECT_EQ(Text(hive, key + "\\InprocServer32"), QuarnPlatformModule().ModulePath());
    EXPECT_EQ(Text(hive, key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(Text(hive, key, "AppID"), kAppId);
    EXPECT_EQ(Text(hive, key + "\\TypeLib"), "{8bbd216c-7444-448e-bd94-2a4491e6e30a}");
  }

  void ExpectRegistered(RegistryHive hive) {
    EXPECT_EQ(Text(hive, "Software\\Classes\\AppID\\" + kAppId), "QuarnPlatformLib");
    EXPECT_EQ(Text(hive, "Software\\Classes\\AppID\\QuarnPlatform.dll", "AppID"), kAppId);
    ExpectClass(hive, kRootClsid, "QuarnPlatform.QuarnPlatform.1", "QuarnPlatform Class");
    ExpectClass(hive, kFanClsid, "QuarnPlatform.Fan.1", "QuarnPlatformFan Class");
    // One CLSID key per class, a ProgID and a version-independent ProgID each, and AppID,
    // CLSID, Interface and TypeLib.
    EXPECT_EQ(RegistrySubKeys(hive, "Software\\Classes\\CLSID").size(), 14u);
    EXPECT_EQ(RegistrySubKeys(hive, "Software\\Classes").size(), 14u * 2 + 4);
    EXPECT_EQ(Text(hive, "Software\\Classes\\TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}\\1.10"),
              "IVI QuarnPlatform 1.16 Type Library");
  }

  void ExpectRemoved(RegistryHive hive) {
    // What the scripts never remove: the AppID and CLSID keys themselves.
    EXPECT_TRUE(RegistrySubKeys(hive, "Software\\Classes\\AppID").empty());
    EXPECT_TRUE(RegistrySubKeys(hive, "Software\\Classes\\CLSID").empty());
    EXPECT_TRUE(RegistrySubKeys(hive, "Software\\Classes\\Interface").empty());
    EXPECT_TRUE(RegistrySubKeys(hive, "Software\\Classes\\TypeLib").empty());
    for (const std::string& key : RegistrySubKeys(hive, "Software\\Classes"))
      EXPECT_TRUE(key == "AppID" || key == "CLSID" || key == "Interface" || key == "TypeLib")
          << key;
  }
};

TEST_F(ServerRegistration, RegisterWritesTheScriptsKeysMachineWideAndUnregisterRemovesThem) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectRegistered(RegistryHive::LocalMachine);
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::CurrentUser, "Software\\Classes").empty());
  // The class view finds the root's ProgID, as the error reporter's source does.
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_QuarnPlatform, &progId), S_OK);
  EXPECT_EQ(Utf8FromUtf16(progId), "QuarnPlatform.QuarnPlatform.1");
  CoTaskMemFree(progId);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  ExpectRemoved(RegistryHive::LocalMachine);
}

TEST_F(ServerRegistration, InstallForTheUserWritesBelowTheUsersClassesFromThenOn) {
  ASSERT_EQ(DllInstall(TRUE, u"USER"), S_OK);
  EXPECT_TRUE(PerUserRegistration());
  ExpectRegistered(RegistryHive::CurrentUser);
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::LocalMachine, "Software\\Classes").empty());

  // Unregistering without a command line keeps the per-user setting.
  ASSERT_EQ(DllInstall(FALSE, nullptr), S_OK);
  ExpectRemoved(RegistryHive::CurrentUser);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectRegistered(RegistryHive::CurrentUser);
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::LocalMachine, "Software\\Classes").empty());
}

TEST_F(ServerRegistration, AFailedInstallAnswersTheFailureAndLeavesNothing) {
  unsetenv(kRegistryDirVariable);  // a registry that refuses every write
  const HRESULT hr = DllInstall(TRUE, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(DllRegisterServer(), hr);
}

}  // namespace
