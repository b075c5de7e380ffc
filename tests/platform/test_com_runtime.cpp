/*
 * Tests the runtime services: per-thread apartments and the preconditions of CoCreateInstance, and
 * the per-thread error object. Further tests cover the global interface table, the file-backed
 * registry and registration scripts, component categories, type libraries, and finding and calling
 * a listener class late-bound. The registry tests run in RegistryFolderTest under the name
 * RegistryTest. Its folder is where the registry reads registry.json, and its Text helper reads a
 * value as text or as <absent>.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/bstr.h"
#include "platform/categories.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/type_library.h"
#include "platform/win32_error.h"
#include "tests/platform/com_test_objects.h"
#include "tests/support/apartment.h"
#include "tests/support/registry_folder.h"

extern "C" int ErrorObjectRoundTripFromC(void);

namespace {
// Runs f on a new thread and joins it, so f starts with no apartment and no error object, and the
// thread's end runs the runtime's per-thread cleanup.
template <class F>
void OnNewThread(F f) {
  std::thread(f).join();
}

TEST(Apartments, EachThreadCountsItsOwnInitialisationsAndKeepsItsModel) {
  OnNewThread([] {
    EXPECT_FALSE(ThreadInApartment());
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A repeat in the same model returns S_FALSE and counts. A different model returns
    // RPC_E_CHANGED_MODE and counts nothing, so two CoUninitialize calls leave the apartment. A
    // nested thread has its own count and may choose another model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    OnNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); });
    CoUninitialize();
    EXPECT_TRUE(ThreadInApartment());  // the changed-mode call counted nothing
    CoUninitialize();
    EXPECT_FALSE(ThreadInApartment());
    // With the count back at 0, the thread may choose a new model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(Apartments, CreationNeedsAnApartmentAnInProcessContextAndAKnownClass) {
  OnNewThread([] {
    // object starts non-null to show that failure clears it. Without an apartment, creation fails
    // with CO_E_NOTINITIALIZED. With one, an unregistered class or a local-server-only context
    // gives REGDB_E_CLASSNOTREG, while the built-in global interface table is created in process.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                               IID_IGlobalInterfaceTable, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_LOCAL_SERVER,
                               IID_IGlobalInterfaceTable, &object),
              REGDB_E_CLASSNOTREG);
    ComPtr<IGlobalInterfaceTable> table;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                               IID_IGlobalInterfaceTable, table.ReceiveVoid()),
              S_OK);
    CoUninitialize();
  });
}

// An error object of the test's own: the runtime's error objects are counted inside the runtime,
// this one here, so the test sees when the runtime lets it go.
class OwnError : public ComObjectRoot<OwnError>, public IErrorInfo {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<OwnError>> InterfaceMap() {
    static constexpr InterfaceEntry<OwnError> map[] = {{&IID_IErrorInfo, CastTo<OwnError, IErrorInfo>}};
    return map;
  }
  // Every method reports E_NOTIMPL; the tests use only the object's lifetime.
  HRESULT GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

// Uses EXPECT rather than ASSERT because googletest's ASSERT macros cannot be used in a function
// that returns a value.
ComPtr<IErrorInfo> MakeOwnError() {
  ComPtr<IErrorInfo> error;
  EXPECT_EQ(CreateComInstance<OwnError>(nullptr, IID_IErrorInfo, error.ReceiveVoid()), S_OK);
  return error;
}

TEST(ErrorObjects, ACreatedObjectCarriesWhatWasSetAndGetHandsItOverOnce) {
  ComPtr<ICreateErrorInfo> created;
  ASSERT_EQ(CreateErrorInfo(created.Receive()), S_OK);
  std::u16string text = u"QuarnPlatform: broken";
  // The created and error pointers are dropped after SetErrorInfo, so the thread holds the only
  // reference.
  created->SetDescription(text.data());
  created->SetGUID(IID_IWidget);
  ComPtr<IErrorInfo> error;
  ASSERT_EQ(created->QueryInterface(IID_IErrorInfo, error.ReceiveVoid()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, error.Get()), S_OK);
  created.Reset();
  error.Reset();

  // GetErrorInfo hands the thread's reference to the caller and clears the slot. A second call
  // therefore returns S_FALSE with null, and releasing the taken pointer drops the count to 0.
  ASSERT_EQ(GetErrorInfo(0, error.Receive()), S_OK);
  Bstr description;
  ASSERT_EQ(error->GetDescription(description.Receive()), S_OK);
  EXPECT_EQ(description.Utf8(), "QuarnPlatform: broken");
  GUID guid{};
  error->GetGUID(&guid);
  EXPECT_EQ(guid, IID_IWidget);
  IErrorInfo* again = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // taking it cleared the thread
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(error.Detach()->Release(), 0u) << "the thread kept a reference after handing it over";
  // The C helper repeats the round trip through the C vtables and returns 0, or the number of the
  // first step that failed.
  EXPECT_EQ(ErrorObjectRoundTripFromC(), 0) << "the step of the C caller that went wrong";
}

TEST(ErrorObjects, SetKeepsAReferenceAndGetHandsItOverPerThread) {
  int64_t live = LiveComObjects();
  ComPtr<IErrorInfo> error = MakeOwnError();
  IErrorInfo* const set = error.Get();
  ASSERT_EQ(SetErrorInfo(0, set), S_OK);
  error.Reset();
  // The test's reference is gone but the object is still live, because SetErrorInfo took its own
  // reference.
  EXPECT_EQ(LiveComObjects(), live + 1);  // the thread holds it now

  // Another thread has no error object of its own.
  OnNewThread([] {
    IErrorInfo* none = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
  });

  ASSERT_EQ(GetErrorInfo(0, error.Receive()), S_OK);
  EXPECT_EQ(error.Get(), set);
  IErrorInfo* again = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);

  ASSERT_EQ(SetErrorInfo(0, error.Get()), S_OK);
  // Setting null releases the thread's reference, so the Release after Detach is the last one.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);  // clearing releases the thread's reference
  IErrorInfo* raw = error.Detach();
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(LiveComObjects(), live);
}

TEST(ErrorObjects, AnErrorObjectLeftOnAThreadIsReleasedWhenTheThreadEnds) {
  int64_t live = LiveComObjects();
  // The temporary ComPtr dies after SetErrorInfo, leaving the thread's reference as the only one.
  // LiveComObjects shows that the thread's end released it.
  OnNewThread([] { SetErrorInfo(0, MakeOwnError().Get()); });
  EXPECT_EQ(LiveComObjects(), live);
  OnNewThread([] {
    ComPtr<ICreateErrorInfo> created;
    ASSERT_EQ(CreateErrorInfo(created.Receive()), S_OK);
    ComPtr<IErrorInfo> error;
    created->QueryInterface(IID_IErrorInfo, error.ReceiveVoid());
    SetErrorInfo(0, error.Get());
  });  // the runtime's own object: the sanitizer build sees it leak if it stays
}

// Each test runs inside a multithreaded apartment with a fresh table, and the table is released
// while that apartment still exists.
class GlobalTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                               IID_IGlobalInterfaceTable, table.ReceiveVoid()),
              S_OK);
  }
  void TearDown() override {
    table.Reset();
    CoUninitialize();
  }
  ComPtr<IGlobalInterfaceTable> table;
};

TEST_F(GlobalTable, HoldsTheOnlyReferenceAndHandsOutInterfacesOnOtherThreads) {
  int64_t live = LiveComObjects();
  DWORD cookie = 0;
  {
    ComPtr<IUnknown> widget;
    ASSERT_EQ(CreateComInstance<Widget>(nullptr, IID_IUnknown, widget.ReceiveVoid()), S_OK);
    // The ComPtr is dropped at the closing brace, so afterwards only the table's reference keeps
    // the widget live.
    ASSERT_EQ(table->RegisterInterfaceInGlobal(widget.Get(), IID_IUnknown, &cookie), S_OK);
  }
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(LiveComObjects(), live + 1);

  IGlobalInterfaceTable* shared = table.Get();
  OnNewThread([&] {
    void* object = &object;
    // A thread outside any apartment cannot fetch from the table. After joining a single-threaded
    // apartment it can, under another interface than the one registered.
    EXPECT_EQ(shared->GetInterfaceFromGlobal(cookie, IID_IGadget, &object), CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ComPtr<IGadget> gadget;
    ASSERT_EQ(shared->GetInterfaceFromGlobal(cookie, IID_IGadget, gadget.ReceiveVoid()), S_OK);
    EXPECT_EQ(gadget->Twice(4), 8);
    gadget.Reset();
    CoUninitialize();
  });

  // Revoking drops the table's reference and frees the widget. The revoked cookie and cookie 0 are
  // then unknown and give E_INVALIDARG.
  ASSERT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(LiveComObjects(), live);
  void* object = nullptr;
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &object), E_INVALIDARG);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  EXPECT_EQ(table->GetInterfaceFromGlobal(0, IID_IUnknown, &object), E_INVALIDARG);
}

TEST_F(GlobalTable, CookiesStayDistinctUnderConcurrentRegistration) {
  ComPtr<IUnknown> widget;
  ASSERT_EQ(CreateComInstance<Widget>(nullptr, IID_IUnknown, widget.ReceiveVoid()), S_OK);
  // 4 threads each register the same object 200 times. The set removes duplicates, so a size of
  // 800 means no cookie was handed out twice. Each cookie is then revoked to release the table's
  // references.
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<DWORD>> cookies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < kEach; ++i) {
        DWORD cookie = 0;
        EXPECT_EQ(table->RegisterInterfaceInGlobal(widget.Get(), IID_IUnknown, &cookie), S_OK);
        cookies[t].push_back(cookie);
      }
      CoUninitialize();
    });
  for (auto& thread : threads) thread.join();
  std::set<DWORD> distinct;
  for (auto& list : cookies)
    for (DWORD cookie : list) distinct.insert(cookie);
  EXPECT_EQ(distinct.size(), size_t{kThreads * kEach});
  for (DWORD cookie : distinct) EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
}

using RegistryTest = RegistryFolderTest;

TEST_F(RegistryTest, KeysAreCaseInsensitiveAndTheClassViewPrefersTheUser) {
  ASSERT_EQ(RegistrySetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                             RegistryValue::String("/opt/ivi")),
            S_OK);
  // Key paths and value names match regardless of case, and CurrentUser does not see
  // LocalMachine's keys.
  EXPECT_EQ(Text(RegistryHive::LocalMachine, "Software\\ivi", "ivistandardrootdir"), "/opt/ivi");
  EXPECT_EQ(Text(RegistryHive::CurrentUser, "SOFTWARE\\IVI", "IviStandardRootDir"), "<absent>");

  // ClassesRoot shows Software\\Classes from both hives. When the same key exists in both, the
  // CurrentUser value wins.
  RegistrySetValue(RegistryHive::LocalMachine, "Software\\Classes\\Thing", "", RegistryValue::String("machine"));
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, "Thing"), "machine");
  RegistrySetValue(RegistryHive::CurrentUser, "Software\\Classes\\Thing", "", RegistryValue::String("user"));
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, "THING"), "user");

  RegistryValue value;
  // A missing key reports ERROR_FILE_NOT_FOUND as an HRESULT. Deleting a tree removes its subkeys
  // too.
  EXPECT_EQ(RegistryGetValue(RegistryHive::LocalMachine, "Nowhere", "", &value),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegistryDeleteTree(RegistryHive::LocalMachine, "SOFTWARE"), S_OK);
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::LocalMachine, "SOFTWARE\\IVI"));
}

TEST_F(RegistryTest, WithoutAFolderTheRegistryIsEmptyAndRefusesWrites) {
  // With the folder variable unset there is no registry: reads find nothing and creating a key
  // fails.
  unsetenv(kRegistryDirVariable);
  RegistryValue value;
  EXPECT_EQ(RegistryGetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "", &value),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(FAILED(RegistryCreateKey(RegistryHive::LocalMachine, "SOFTWARE")));
}

TEST_F(RegistryTest, AFileThatIsNoRegistryIsReportedNotTrusted) {
  // Each content fails as a registry: not JSON, not an object, values of the wrong kind, an extra
  // top-level key. The file is rewritten each round, and reads and writes alike report
  // ERROR_BADDB.
  for (const char* content : {"not json", "[]", "{\"HKEY_LOCAL_MACHINE\": {\"values\": 3}}",
                              "{\"HKEY_LOCAL_MACHINE\": {\"values\": {}, \"keys\": {}}, \"X\": 1}"}) {
    std::FILE* file = std::fopen((folder / "registry.json").c_str(), "w");
    std::fputs(content, file);
    std::fclose(file);
    RegistryValue value;
    EXPECT_EQ(RegistryGetValue(RegistryHive::LocalMachine, "A", "", &value),
              HRESULT_FROM_WIN32(ERROR_BADDB))
        << content;
    EXPECT_EQ(RegistryCreateKey(RegistryHive::LocalMachine, "A"), HRESULT_FROM_WIN32(ERROR_BADDB));
  }
}

// HKCR names the root, and '%NAME%' is replaced from the map. "= s" or "= d" sets a key's default
// value as text or number, and val adds a named value. NoRemove keeps a key on unregister while
// its listed children are still removed. ForceRemove deletes the existing key, subkeys included,
// before writing it.
const char kScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'QuarnPlatformLib'
    'QuarnPlatform.dll'
    {
      val AppID = s '%APPID%'
    }
  }
  Thing.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{1a2b3c4d-0003-4000-8000-000000000003}'
  }
  NoRemove CLSID
  {
    ForceRemove {1a2b3c4d-0003-4000-8000-000000000003} = s 'Thing Class'
    {
      ProgID = s 'Thing.Thing.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
        val Count = d 17
      }
    }
  }
}
)";

TEST_F(RegistryTest, ScriptsRegisterAndUnregisterWithTheirRemovalRules) {
  std::map<std::string, std::string> replacements{{"APPID", "{aeae869e-9473-4398-8bd3-56599079275d}"},
                                                  {"MODULE", "/lib/libThing.so"}};
  // The stale subkey must vanish on register because of ForceRemove. The other class must survive
  // unregister because of NoRemove CLSID.
  RegistrySetValue(RegistryHive::ClassesRoot, "CLSID\\{1A2B3C4D-0003-4000-8000-000000000003}\\Stale", "",
                   RegistryValue::String("old"));
  RegistrySetValue(RegistryHive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}", "",
                   RegistryValue::String("another class"));
  ASSERT_EQ(RunRegistrationScript(kScript, replacements, RegistrarAction::Register, false), S_OK);
  // With perUser false, HKCR writes land below LocalMachine's Software\\Classes.
  EXPECT_EQ(Text(RegistryHive::LocalMachine,
                 "Software\\Classes\\CLSID\\{1a2b3c4d-0003-4000-8000-000000000003}\\InprocServer32",
                 "ThreadingModel"),
            "Both");
  // The script writes braced ids in lower case, yet lookups in upper case find them, because keys
  // match regardless of case.
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::ClassesRoot,
                                 "CLSID\\{1A2B3C4D-0003-4000-8000-000000000003}\\Stale"));
  RegistryValue count;
  ASSERT_EQ(RegistryGetValue(RegistryHive::ClassesRoot,
                             "CLSID\\{1A2B3C4D-0003-4000-8000-000000000003}\\InprocServer32",
                             "Count", &count),
            S_OK);
  EXPECT_EQ(count.number, 17u);
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, "AppID\\QuarnPlatform.dll", "AppID"),
            "{aeae869e-9473-4398-8bd3-56599079275d}");
  // Reads the ProgID value the script wrote under the class key; the returned text is freed with
  // CoTaskMemFree.
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Widget, &progId), S_OK);
  EXPECT_EQ(Utf8FromUtf16(progId), "Thing.Thing.1");
  CoTaskMemFree(progId);

  ASSERT_EQ(RunRegistrationScript(kScript, replacements, RegistrarAction::Unregister, false), S_OK);
  EXPECT_TRUE(RegistryKeyExists(RegistryHive::ClassesRoot, "AppID"));
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::ClassesRoot, "AppID\\QuarnPlatform.dll"));
  // Keys without NoRemove are removed, Thing.Thing.1 together with its CLSID child.
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::ClassesRoot, "Thing.Thing.1"));
  EXPECT_TRUE(RegistryKeyExists(RegistryHive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-0000000000AA}"));
  EXPECT_EQ(ProgIDFromCLSID(CLSID_Widget, &progId), REGDB_E_CLASSNOTREG);
  // Unregistering twice finds nothing to remove and is no failure.
  EXPECT_EQ(RunRegistrationScript(kScript, replacements, RegistrarAction::Unregister, false), S_OK);
}

TEST_F(RegistryTest, PerUserScriptsWriteBelowTheUsersClasses) {
  std::map<std::string, std::string> replacements{{"APPID", "{x}"}, {"MODULE", "m"}};
  // With perUser true, HKCR means CurrentUser's Software\\Classes and LocalMachine stays
  // untouched.
  ASSERT_EQ(RunRegistrationScript(kScript, replacements, RegistrarAction::Register, true), S_OK);
  EXPECT_EQ(Text(RegistryHive::CurrentUser, "Software\\Classes\\Thing.Thing.1"), "Thing Class");
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::LocalMachine, "Software\\Classes\\Thing.Thing.1"));
}

TEST_F(RegistryTest, BrokenScriptsWriteNothing) {
  const std::map<std::string, std::string> replacements{{"KNOWN", "x"}};
  // Each script breaks one rule: an unterminated quote, an unknown root, an unknown value type, an
  // unknown replacement, val without a name, a negative number, val directly under a root, and a
  // missing closing brace. Each gives ERROR_INVALID_DATA, and nothing is written even where a key
  // comes before the error.
  for (const char* script : {"HKCR { Key = s 'unterminated }", "HKXX { Key }", "HKCR { Key = q 'x' }",
                             "HKCR { '%UNKNOWN%' }", "HKCR { Key { val = s 'x' } }",
                             "HKCR { Key = d -1 }", "HKCR { val Top = s 'x' }", "HKCR { Key"}) {
    EXPECT_EQ(RunRegistrationScript(script, replacements, RegistrarAction::Register, false),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA))
        << script;
  }
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::ClassesRoot, "").empty());
}

QUARN_DEFINE_GUID(CATID_Listeners, 0x91742AEB, 0x2D3E, 0x4B56, 0x80, 0x09, 0xBF, 0x3F, 0x44, 0xAA, 0x59,
                  0x18);
QUARN_DEFINE_GUID(CATID_Other, 0x91742AEB, 0x2D3E, 0x4B56, 0x80, 0x09, 0xBF, 0x3F, 0x44, 0xAA, 0x59,
                  0x19);

TEST_F(RegistryTest, TheCategoryManagerEnumeratesTheClassesOfACategory) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ComPtr<ICatRegister> registrar;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                             registrar.ReceiveVoid()),
            S_OK);
  CATID listeners[] = {CATID_Listeners};
  CATID other[] = {CATID_Other};
  const GUID first = GuidLiteral("{00000000-0000-0000-0000-000000000001}");
  const GUID second = GuidLiteral("{00000000-0000-0000-0000-000000000002}");
  const GUID third = GuidLiteral("{00000000-0000-0000-0000-000000000003}");
  // first and third implement Listeners, and second implements only Other.
  ASSERT_EQ(registrar->RegisterClassImplCategories(first, 1, listeners), S_OK);
  ASSERT_EQ(registrar->RegisterClassImplCategories(second, 1, other), S_OK);
  ASSERT_EQ(registrar->RegisterClassImplCategories(third, 1, listeners), S_OK);
  // A class that requires a category the caller does not offer is left out.
  RegistryCreateKey(RegistryHive::ClassesRoot,
                    "CLSID\\" + GuidToString(third) + "\\Required Categories\\" + GuidToString(CATID_Other));

  ComPtr<ICatInformation> information;
  ASSERT_EQ(registrar->QueryInterface(IID_ICatInformation, information.ReceiveVoid()), S_OK);
  ComPtr<IEnumCLSID> classes;
  // With no categories offered, only first qualifies, since third requires Other. Next with room
  // for 64 returns S_FALSE when it fetches fewer than asked, and an exhausted enumerator fetches
  // 0.
  ASSERT_EQ(information->EnumClassesOfCategories(1, listeners, 0, nullptr, classes.Receive()), S_OK);
  GUID batch[64];
  ULONG fetched = 0;
  EXPECT_EQ(classes->Next(64, batch, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(batch[0], first);
  EXPECT_EQ(classes->Next(64, batch, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Offering Other lets third in, so both first and third are found.
  ASSERT_EQ(information->EnumClassesOfCategories(1, listeners, 1, other, classes.Receive()), S_OK);
  classes->Next(64, batch, &fetched);
  EXPECT_EQ(fetched, 2u);

  // With first unregistered, no class implements Listeners without requiring something unoffered.
  ASSERT_EQ(registrar->UnRegisterClassImplCategories(first, 1, listeners), S_OK);
  ASSERT_EQ(information->EnumClassesOfCategories(1, listeners, 0, nullptr, classes.Receive()), S_OK);
  classes->Next(64, batch, &fetched);
  EXPECT_EQ(fetched, 0u);
  // Released in this order while the apartment is still open.
  classes.Reset();
  information.Reset();
  registrar.Reset();
  CoUninitialize();
}
// For the coclass, the last count, 2, is what GetTypeAttr reports as cImplTypes. Only IWidget
// carries TYPEFLAG_FOLEAUTOMATION, so only it gets an Interface record when registered.
const TypeInfoDescription kTypes[] = {
    {IID_IWidget, "IWidget", TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION, "Widget interface.", 1, 0},
    {IID_IGadget, "IGadget", TKIND_INTERFACE, 0, "Not for automation.", 1, 0},
    {CLSID_Widget, "Widget", TKIND_COCLASS, TYPEFLAG_FCANCREATE, "Widget class", 0, 2},
};
// Version 1.16 appears in keys in hex as 1.10, and the 0x409 value appears as the key 409.
const TypeLibDescription kLibrary = {GuidLiteral("{8BBD216C-7444-448E-BD94-2A4491E6E30A}"),
                                     "WidgetLib", 1, 16, 0x409, SYS_WIN32,
                                     "Widget 1.16 Type Library", "Widget.chm", kTypes};

TEST_F(RegistryTest, ATypeLibraryDescribesItsTypesAndRegistersItsRecords) {
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLibFromDescription(&kLibrary, library.Receive()), S_OK);
  ComPtr<ITypeInfo> info;
  // GetTypeInfoOfGuid finds a type by its guid; an unknown guid gives TYPE_E_ELEMENTNOTFOUND.
  // MEMBERID_NIL asks for the type's own documentation, here its name.
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_Widget, info.Receive()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, CLSID_Widget);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_EQ(attributes->cImplTypes, 2);
  info->ReleaseTypeAttr(attributes);
  Bstr name;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.Utf8(), "Widget");
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IDispatch, info.Receive()), TYPE_E_ELEMENTNOTFOUND);

  std::u16string path = u"/usr/lib/libWidget.so";
  // Writes TypeLib\\libid\\1.10 with the library's doc string and the path under 409\\win32. It
  // writes an Interface record with Version 1.10 for IWidget only.
  ASSERT_EQ(RegisterTypeLib(library.Get(), path.c_str(), u"/usr/share/doc"), S_OK);
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, "TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}\\1.10"),
            "Widget 1.16 Type Library");
  EXPECT_EQ(Text(RegistryHive::ClassesRoot,
                 "TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}\\1.10\\409\\win32"),
            "/usr/lib/libWidget.so");
  EXPECT_EQ(Text(RegistryHive::ClassesRoot, "Interface\\" + GuidToString(IID_IWidget) + "\\TypeLib",
                 "Version"),
            "1.10");
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::ClassesRoot, "Interface\\" + GuidToString(IID_IGadget)));
  // The per-user call writes the same records below CurrentUser.
  ASSERT_EQ(RegisterTypeLibForUser(library.Get(), path.c_str(), nullptr), S_OK);
  EXPECT_TRUE(RegistryKeyExists(RegistryHive::CurrentUser,
                                "Software\\Classes\\TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}"));

  // Takes the version as 1 and 16 and removes the TypeLib and Interface records from LocalMachine.
  // The per-user call clears CurrentUser, leaving no TypeLib keys in the merged view.
  ASSERT_EQ(UnRegisterTypeLib(kLibrary.libid, 1, 16, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::LocalMachine,
                                 "Software\\Classes\\TypeLib\\{8BBD216C-7444-448E-BD94-2A4491E6E30A}"));
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::LocalMachine,
                                 "Software\\Classes\\Interface\\" + GuidToString(IID_IWidget)));
  ASSERT_EQ(UnRegisterTypeLibForUser(kLibrary.libid, 1, 16, 0x409, SYS_WIN32), S_OK);
  EXPECT_TRUE(RegistrySubKeys(RegistryHive::ClassesRoot, "TypeLib").empty());
}
TEST_F(RegistryTest, WritersInTwoProcessesLoseNoValue) {
  constexpr int kEach = 40;
  // After fork, parent and child both run the loop below under their own name prefixes, 40 writes
  // each to one key at once. The child leaves with _exit so it runs no test teardown. After
  // waitpid all 80 values must be present, so no write may drop the other process's values.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  for (int i = 0; i < kEach; ++i)
    RegistrySetValue(RegistryHive::LocalMachine, "Shared", std::string(who) + std::to_string(i),
                     RegistryValue::Dword(static_cast<DWORD>(i)));
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (const char* writer : {"parent", "child"})
    for (int i = 0; i < kEach; ++i) {
      RegistryValue value;
      EXPECT_EQ(RegistryGetValue(RegistryHive::LocalMachine, "Shared",
                                 std::string(writer) + std::to_string(i), &value),
                S_OK)
          << writer << i;
    }
}

// A trace-listener-like class: found through its category, created through the class table and
// called late-bound through IDispatch, the road the driver's listener discovery takes.
struct Listener : ComObjectRoot<Listener>, IDispatch {
  static std::span<const InterfaceEntry<Listener>> InterfaceMap() {
    static constexpr InterfaceEntry<Listener> map[] = {{&IID_IDispatch, CastTo<Listener, IDispatch>}};
    return map;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only the single name OnTraceEvent is known, as DISPID 7; any other name or name count gives
  // DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || std::u16string_view(names[0]) != u"OnTraceEvent") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    // Requires DISPID 7, a plain method call and exactly four arguments. It stores the BSTR in
    // rgvarg[0] and the VT_UI4 in rgvarg[3], joined as text|number.
    if (id != 7 || flags != DISPATCH_METHOD || params->cArgs != 4) return DISP_E_MEMBERNOTFOUND;
    // Arguments arrive last first.
    received = Utf8FromBstr(params->rgvarg[0].bstrVal) + "|" + std::to_string(params->rgvarg[3].ulVal);
    return S_OK;
  }
  // Static, so the test can read what Invoke stored after the object is released.
  static inline std::string received;
};
QUARN_DEFINE_GUID(CLSID_Listener, 0x91742AEB, 0x2D3E, 0x4B56, 0x80, 0x09, 0xBF, 0x3F, 0x44, 0xAA, 0x59,
                  0x20);

TEST_F(RegistryTest, AListenerClassOfACategoryIsFoundCreatedAndInvokedLateBound) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ComObject<FunctionClassFactory>* factory = nullptr;
  // A factory built on CreateComInstance<Listener> is registered with the runtime directly,
  // without a module; CoRevokeClassObject with the cookie undoes it.
  ASSERT_EQ(ComObject<FunctionClassFactory>::Create(&factory, CreateComInstance<Listener>), S_OK);
  ComPtr<IClassFactory> heldFactory(factory);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Listener, factory, CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  ComPtr<ICatRegister> registrar;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                             registrar.ReceiveVoid()),
            S_OK);
  CATID category[] = {CATID_Listeners};
  // This category record is what EnumClassesOfCategories finds. Creation by the found id then goes
  // through the registered factory.
  ASSERT_EQ(registrar->RegisterClassImplCategories(CLSID_Listener, 1, category), S_OK);

  ComPtr<ICatInformation> information;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                             IID_ICatInformation, information.ReceiveVoid()),
            S_OK);
  ComPtr<IEnumCLSID> classes;
  ASSERT_EQ(information->EnumClassesOfCategories(1, category, 0, nullptr, classes.Receive()), S_OK);
  CLSID found[64];
  ULONG fetched = 0;
  classes->Next(64, found, &fetched);
  ASSERT_EQ(fetched, 1u);
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(found[0], nullptr, CLSCTX_ALL, IID_IUnknown, object.ReceiveVoid()), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()), S_OK);
  std::u16string name = u"OnTraceEvent";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // GUID_NULL is the riid IDispatch callers pass.
  ASSERT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  VARIANT arguments[4];
  for (VARIANT& v : arguments) VariantInit(&v);
  // arguments[3] is the first argument in call order, so 4242 sits where Invoke reads rgvarg[3].
  arguments[3].vt = VT_UI4;
  arguments[3].ulVal = 4242;
  arguments[2].vt = VT_BSTR;
  arguments[2].bstrVal = BstrFromUtf8("QuarnPlatform");
  arguments[1].vt = VT_I4;
  arguments[1].lVal = 1;
  arguments[0].vt = VT_BSTR;
  arguments[0].bstrVal = BstrFromUtf8("<Method/>");
  // Fields in order: rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs, giving four positional
  // arguments and no named ones.
  DISPPARAMS params{arguments, nullptr, 4, 0};
  ASSERT_EQ(dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                             nullptr, nullptr),
            S_OK);
  EXPECT_EQ(Listener::received, "<Method/>|4242");
  // Frees the two BSTRs; the number arguments own nothing.
  for (VARIANT& v : arguments) VariantClear(&v);
  dispatch.Reset();
  object.Reset();
  // Revoked after the last object reference is gone. The remaining interfaces are released before
  // CoUninitialize.
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  classes.Reset();
  information.Reset();
  registrar.Reset();
  CoUninitialize();
}
}  // namespace
