// The method trace: its file (name, opening, layout, stylesheet, flush and size policy, close),
// the records of calls, listeners, and records from several threads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "com/framework/method_trace.h"
#include "platform/categories.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/win32_error.h"
#include "tests/com/framework/framework_fixture.h"
#include "tests/com/framework/xml_check.h"
#include "tests/support/case_name.h"
#include "tests/support/registry_folder.h"

using namespace framework_test;
namespace fs = std::filesystem;

namespace {
// Class id under which the forwarded-call test registers the listener factory and files it in the
// trace-listener category.
QUARN_DEFINE_GUID(CLSID_TestListener, 0x5A1B2C3D, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x11);

// 2026-03-02 14:05:09 UTC; the tests run with TZ=UTC.
constexpr int64_t kStart = 1772460309;
// Clock read by the driver built in SetUp. SetUp resets it to kStart so every test starts at the
// same instant, and the save-interval test moves it forward by whole seconds.
int64_t fakeNow = kStart;
// A plain function, so it can be handed to Make<TestDriver> as a clock pointer.
int64_t FakeClock() { return fakeNow; }

// Reads the whole file in binary mode so the \r\n line ends come back unchanged for the exact
// comparisons. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step runs.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The file with the values that change from run to run replaced.
std::string Normalised(std::string text) {
  // Compiled once. An attribute such as Thread="4711" becomes Thread="*", so whole files can be
  // compared across runs.
  static const std::regex varying(R"x((StartTime|Thread|Timestamp|ExecutionTime)="[^"]*")x");
  return std::regex_replace(text, varying, "$1=\"*\"");
}

// The four arguments of one OnTraceEvent call, in the order the caller lists them.
struct ListenerCall {
  uint32_t processId;
  std::string identifier;
  LONG kind;
  std::string record;
};

// A dispatch-only listener with a single method, OnTraceEvent. Its statics count the instances
// made and collect every call under a mutex, because records can reach it from more than one
// thread.
class TestListener : public ComObjectRoot<TestListener>, public IDispatch {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<TestListener>> InterfaceMap() {
    static constexpr InterfaceEntry<TestListener> map[] = {
        {&IID_IDispatch, CastTo<TestListener, IDispatch>}};
    return map;
  }
  // Counts constructions so a test can show that discovery made one instance, even when the class
  // is registered twice.
  TestListener() { ++made; }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only the single name OnTraceEvent resolves, to id 7, which Invoke then requires.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || std::u16string_view(names[0]) != u"OnTraceEvent") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT*) override {
    // Anything other than a plain method call with four arguments and no result or exception
    // buffers is refused.
    if (id != 7 || flags != DISPATCH_METHOD || params->cArgs != 4 || result || exception)
      return DISP_E_MEMBERNOTFOUND;
    // rgvarg lists the arguments last to first, so args[3] is the process id and args[0] is the
    // record text.
    const VARIANT* args = params->rgvarg;
    EXPECT_EQ(args[3].vt, VT_UI4);
    EXPECT_EQ(args[2].vt, VT_BSTR);
    EXPECT_EQ(args[1].vt, VT_I4);
    EXPECT_EQ(args[0].vt, VT_BSTR);
    // Trace records can arrive from several threads at once.
    std::lock_guard lock(mutex);
    calls.push_back({args[3].ulVal, Utf8FromBstr(args[2].bstrVal), args[1].lVal,
                     Utf8FromBstr(args[0].bstrVal)});
    return S_OK;
  }

  // Shared by every instance. The listener test resets made and calls after registration and
  // before the trace starts.
  static inline std::atomic<int> made = 0;
  static inline std::mutex mutex;
  static inline std::vector<ListenerCall> calls;
};

// Each test gets its own registry folder, a UTC time zone, the fake clock reset, a multithreaded
// COM apartment and a traces folder. Tracing is switched on and the file is named "run" there.
class TraceTest : public RegistryFolderTest {
 protected:
  void SetUp() override {
    RegistryFolderTest::SetUp();
    // File names and StartTime values are formatted from local time. Pinning UTC makes the name
    // built from kStart predictable.
    setenv("TZ", "UTC0", 1);
    tzset();
    fakeNow = kStart;
    // Needed by the listener tests, which register and create objects through COM.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    dir = folder / "traces";
    fs::create_directories(dir);
    driver = Make<TestDriver>(&FakeClock);
    Session().SetTraceFlag(true);
    Session().SetTraceName((dir / "run").string());
    Session().SetSaveInterval(1000);
  }
  void TearDown() override {
    // The driver is released first so an open trace file is completed. Any posted error is then
    // taken so it cannot reach the next test, and only then is COM shut down.
    driver.Reset();
    TakePostedError();
    CoUninitialize();
    RegistryFolderTest::TearDown();
  }

  CTraceSession& Session() { return *driver->GetTraceSession(); }
  // SetUp names the trace "run", and TraceFilePath appends ".xml" to a name without that
  // extension.
  fs::path File() const { return dir / "run.xml"; }

  // One call through a wrapper: its descriptor on the call context, its record around the body.
  HRESULT Call(
      ComMethod method, std::span<const TracedParameter> records = {},
      const std::function<HRESULT()>& body = [] { return S_OK; }) {
    // The descriptor stays current on the call context for the whole call. Clearing the error info
    // keeps an error object left by an earlier call from becoming this call's message.
    // CMethodTrace holds &hr and is destroyed before the scope, so it sees the body's result and
    // the descriptor is still current when the record is finished.
    const MethodDescriptor& descriptor = DescriptorOf(method);
    CallContextScope scope(driver->CallContext(), descriptor);
    SetErrorInfo(0, nullptr);
    HRESULT hr = S_OK;
    CMethodTrace trace(driver->GetTraceSession(), descriptor.InterfaceName(),
                       descriptor.MethodName(), &hr, records);
    hr = body();
    return hr;
  }
  // RequestClose only marks the session. The traced Close call that follows completes the file,
  // and its record is the last one written.
  void Close() {
    Session().RequestClose();
    Call(ComMethod::IIviDriver_Close);
  }

  fs::path dir;
  ComPtr<TestDriver> driver;
};

TEST_F(TraceTest, AFileHoldsOneRecordPerCallEndingWithTheCloseRecord) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  EXPECT_EQ(Session().State(), TraceState::Open);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  TracedParameter get[] = {TracedParameter::OutBool("val", &enabled)};
  // The body sets the out value after the record began, so Value="true" shows that out parameters
  // are read when the record is finished.
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled, get, [&] {
    enabled = VARIANT_TRUE;
    return S_OK;
  });
  TracedParameter put[] = {TracedParameter::InDouble("val", 2.5)};
  // The error reported here gives the failing HRESULT and also supplies the record's Message
  // attribute.
  Call(ComMethod::IQuarnPlatformAlarm_put_Period, put,
       [&] { return driver->GetErrorReporter()->ReportModelNotSupported("put_Period"); });
  EXPECT_EQ(TakePostedError().description.substr(0, 15), "QuarnPlatform: ");  // still the caller's
  Close();
  EXPECT_EQ(Session().State(), TraceState::Closed);
  Call(ComMethod::IQuarnPlatformAlarm_get_Period);  // after Close: not recorded

  const std::string text = ReadFile(File());
  EXPECT_EQ(
      Normalised(text),
      "<?xml version=\"1.0\"?>\r\n"
      "<TraceRecords>\r\n"
      "\t<Method Name=\"get_Enabled\" Interface=\"IQuarnPlatformAlarm\" StartTime=\"*\" "
      "Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"put_Period\" Interface=\"IQuarnPlatformAlarm\" StartTime=\"*\" "
      "Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"2.5\" DataType=\"Double\"/>\r\n"
      "\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
      "specified slot (put_Period) is not a model supported by this driver.\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" "
      "Timestamp=\"*\">\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "</TraceRecords>\r\n");

  // Parsed once more to check the varying values: Thread is the caller's gettid, StartTime is
  // hours:minutes:seconds:milliseconds, and ExecutionTime has six decimals and an exponent.
  auto doc = ParseXml(text);
  ASSERT_TRUE(doc);
  const auto records = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(AttributeOf(records[0], "Thread"), std::to_string(gettid()));
  EXPECT_TRUE(std::regex_match(AttributeOf(records[0], "StartTime"),
                               std::regex(R"(\d{1,2}:\d{1,2}:\d{1,2}:\d{1,3})")));
  EXPECT_TRUE(
      std::regex_match(AttributeOf(ChildElements(records[0], "Execution")[0], "ExecutionTime"),
                       std::regex(R"(\d\.\d{6}e[-+]\d\d)")));
  // A call that succeeds gets no Message attribute.
  EXPECT_FALSE(HasAttribute(ChildElements(records[0], "HRESULT")[0], "Message"));
}

TEST_F(TraceTest, AFailureWithoutAnErrorObjectHasNoMessage) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  // No error object is set, and Call cleared any earlier one, so the record carries only the code,
  // written as eight hex digits.
  Call(ComMethod::IQuarnPlatformTrigger_SendSoftwareTrigger, {}, [] { return E_FAIL; });
  Close();
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  xmlNode* result = ChildElements(ChildElements(xmlDocGetRootElement(doc.get()))[0], "HRESULT")[0];
  EXPECT_EQ(AttributeOf(result, "Value"), "0x80004005");
  EXPECT_FALSE(HasAttribute(result, "Message"));
}

TEST_F(TraceTest, AForwardedCallNestsItsRecordAndListenersHearTheOuterOneOnce) {
  ComObject<FunctionClassFactory>* factory = nullptr;
  ASSERT_EQ(ComObject<FunctionClassFactory>::Create(&factory, &CreateComInstance<TestListener>),
            S_OK);
  // Holds the factory for the whole test. It is revoked only after Close, so the listener stays
  // reachable until the Close record is delivered.
  ComPtr<IClassFactory> keep(factory);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestListener, factory, CLSCTX_INPROC_SERVER, 0, &cookie),
            S_OK);
  ComPtr<ICatRegister> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                             categories.ReceiveVoid()),
            S_OK);
  CATID listeners[] = {CATID_QuarnTraceListeners};
  ASSERT_EQ(categories->RegisterClassImplCategories(CLSID_TestListener, 1, listeners), S_OK);
  // The same class once more under a key without braces: it is still one listener.
  std::string braceless = GuidToString(CLSID_TestListener).substr(1, 36);
  ASSERT_EQ(RegistryCreateKey(RegistryHive::ClassesRoot,
                              "CLSID\\" + braceless + "\\Implemented Categories\\" +
                                  GuidToString(CATID_QuarnTraceListeners)),
            S_OK);
  // Reset after registration, so only objects made by the trace are counted.
  TestListener::made = 0;
  TestListener::calls.clear();

  ASSERT_EQ(driver->StartTrace(), S_OK);
  EXPECT_EQ(Session().DiscoverListeners(), S_OK);  // a second Initialize finds it again
  // One instance, although the class is listed under two keys and discovery runs twice.
  EXPECT_EQ(TestListener::made, 1);
  EXPECT_EQ(Session().ListenerCount(), 1u);

  // The outer call's body makes a second traced call. Its record nests inside the outer record,
  // and the listener is given only the outer one.
  Call(ComMethod::IIviLxiSyncEventLog_Clear, {},
       [&] { return Call(ComMethod::IQuarnPlatformEventLog_Clear); });
  Close();
  CoRevokeClassObject(cookie);

  const std::string text = ReadFile(File());
  auto doc = ParseXml(text);
  ASSERT_TRUE(doc);
  const auto records = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  ASSERT_EQ(records.size(), 2u);
  const auto nested = ChildElements(records[0], "Method");
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(AttributeOf(nested[0], "Interface"), "IQuarnPlatformEventLog");
  // The nested record comes before the outer Execution element, so the outer result and time are
  // written after the inner call ends.
  EXPECT_EQ(NameOf(ChildElements(records[0]).back()), "Execution");

  ASSERT_EQ(TestListener::calls.size(), 2u);  // the forwarded call and Close
  const ListenerCall& first = TestListener::calls[0];
  EXPECT_EQ(first.processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(first.identifier, "QuarnPlatform");
  EXPECT_EQ(first.kind, 1);
  // The text sent to the listener runs from the first "<Method" up to the tab before the Close
  // record. It has no leading tab and ends with the closing tag and \r\n.
  const size_t start = text.find("<Method");
  const size_t end = text.find("\t<Method Name=\"Close\"");
  EXPECT_EQ(first.record, text.substr(start, end - start));
  EXPECT_TRUE(first.record.ends_with("\t</Method>\r\n"));
}

TEST_F(TraceTest, ACallThatBeganBeforeTheTraceOpenedIsNotRecordedButItsNestedCallsAre) {
  // Initialize's trace object is built while the trace is still closed, so it writes no record.
  // Reset starts after StartTrace and becomes a top-level record.
  Call(ComMethod::IIviDriver_Initialize, {}, [&] {
    EXPECT_EQ(driver->StartTrace(), S_OK);
    return Call(ComMethod::IIviDriverUtility_Reset);
  });
  Close();
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  const auto records = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(AttributeOf(records[0], "Name"), "Reset");
  EXPECT_EQ(AttributeOf(records[1], "Name"), "Close");
}

TEST_F(TraceTest, AFileWithoutRecordsEndsAsAnEmptyRootAndASecondCycleRewritesIt) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  // A second start while the file is open is refused.
  EXPECT_EQ(driver->StartTrace(), E_UNEXPECTED);  // already open
  Session().RequestClose();
  Session().SetTraceFlag(false);
  // The file is still completed, as a self-closed root, even though this Close is not recorded.
  Call(ComMethod::IIviDriver_Close);  // not recorded: the trace was switched off
  EXPECT_EQ(ReadFile(File()), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");

  Session().SetTraceFlag(true);
  // The same name starts a new file over the old one. It ends up with two records, Disable and
  // Close.
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IIviDriverUtility_Disable);
  Close();
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(ChildElements(xmlDocGetRootElement(doc.get()), "Method").size(), 2u);
}

TEST_F(TraceTest, AFileLeftOpenBySwitchingTheTraceOffIsCompletedWhenTheNextTraceStarts) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IIviDriverUtility_Disable);
  Session().SetTraceFlag(false);  // DriverSetup Trace=false: the file stays open
  Session().SetTraceName((dir / "second").string());
  Session().SetTraceFlag(true);
  // Starting the trace under a new name first completes the file left open, so it parses with its
  // one record.
  ASSERT_EQ(driver->StartTrace(), S_OK);
  auto first = ParseXml(ReadFile(File()));
  ASSERT_TRUE(first);
  EXPECT_EQ(ChildElements(xmlDocGetRootElement(first.get()), "Method").size(), 1u);
}

TEST_F(TraceTest, ReleasingTheDriverCompletesAnOpenFile) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IIviDriverUtility_Disable);
  // Releasing the last reference completes the file without any Close call.
  driver.Reset();
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(ChildElements(xmlDocGetRootElement(doc.get()), "Method").size(), 1u);
}

TEST_F(TraceTest, WithoutTraceNameTheFileIsNamedAfterTheIdentifierAndTheStartTime) {
  const fs::path before = fs::current_path();
  // The default name is relative, so the working directory is moved to the traces folder. It is
  // restored before the ASSERT, so a failure cannot leave the process there.
  fs::current_path(dir);
  Session().SetTraceName("");
  const HRESULT hr = driver->StartTrace();
  fs::current_path(before);
  ASSERT_EQ(hr, S_OK);
  // The name joins the driver's identifier with kStart formatted as
  // year-month-day_hour-minute-second.
  EXPECT_EQ(Session().FilePath(), (dir / "QuarnPlatform_2026-03-02_14-05-09.xml").string());
  Close();
  EXPECT_TRUE(fs::is_regular_file(dir / "QuarnPlatform_2026-03-02_14-05-09.xml"));
}

TEST(TraceFileNames, TraceNameGetsXmlUnlessItHasItAndRelativeNamesLieInTheCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  // ".xml" is appended unless the name already ends in it in any letter case. A dot elsewhere, as
  // in "run.log" or "sub.d", does not count. Relative names are placed under the current directory
  // and absolute names are kept.
  EXPECT_EQ(CTraceSession::TraceFilePath("mytrace", "Q", 0), cwd + "/mytrace.xml");
  EXPECT_EQ(CTraceSession::TraceFilePath("/logs/run.XML", "Q", 0), "/logs/run.XML");
  EXPECT_EQ(CTraceSession::TraceFilePath("run.log", "Q", 0), cwd + "/run.log.xml");
  EXPECT_EQ(CTraceSession::TraceFilePath("sub.d/run", "Q", 0), cwd + "/sub.d/run.xml");
}

// What is found at the trace's path before the start.
struct OpeningCase {
  // Names the case. PrintTo uses it, and it is passed to the test-name generator.
  std::string_view behaviour;
  // Puts whatever the case needs at the trace path before StartTrace runs.
  std::function<void(const fs::path& file, const fs::path& dir)> prepare;
  // The expected HRESULT, compared as an unsigned value.
  uint32_t result;
};
// Lets gtest print the case by its behaviour rather than as raw bytes.
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.behaviour; }

class TraceOpening : public TraceTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(TraceOpening, UsesOnlyARegularFileThatIsNewOrATraceOfOurs) {
  // A file outside the trace path that must keep its content in every case, including when the
  // trace path is a link to it.
  const fs::path victim = dir / "victim.txt";
  WriteFile(victim, "precious");
  GetParam().prepare(File(), dir);
  // A fixed umask makes the expected mode of a new file the same on every machine. The old mask is
  // restored straight away.
  const mode_t mask = umask(022);
  const HRESULT hr = driver->StartTrace();
  umask(mask);
  EXPECT_EQ(static_cast<uint32_t>(hr), GetParam().result);
  EXPECT_EQ(ReadFile(victim), "precious");
  if (SUCCEEDED(hr)) {
    // With umask 022 the trace file ends up readable by everyone and writable only by its owner.
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    Close();
    EXPECT_TRUE(ParseXml(ReadFile(File())));
  } else {
    // A refused start leaves the session closed.
    EXPECT_EQ(Session().State(), TraceState::Closed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trace, TraceOpening,
    ::testing::Values(
        OpeningCase{"a new file", [](const fs::path&, const fs::path&) {}, 0},
        OpeningCase{"a trace file of an earlier run",
                    [](const fs::path& file, const fs::path&) {
                      // An unfinished file that starts with the prolog and the TraceRecords root
                      // counts as an earlier trace and is taken over.
                      WriteFile(file, "<?xml version=\"1.0\"?>\r\n<TraceRecords>\r\n\t<Method");
                    },
                    0},
        OpeningCase{"a symbolic link to another file",
                    [](const fs::path& file, const fs::path& d) {
                      // Refused even though the target is a regular file, so nothing is written
                      // through the link.
                      fs::create_symlink(d / "victim.txt", file);
                    },
                    0x80070005},
        OpeningCase{"a dangling symbolic link",
                    [](const fs::path& file, const fs::path& d) {
                      // Refused as well, so the trace never creates the link's target.
                      fs::create_symlink(d / "nowhere.txt", file);
                    },
                    0x80070005},
        OpeningCase{"a named pipe",
                    [](const fs::path& file, const fs::path&) { mkfifo(file.c_str(), 0644); },
                    0x80070005},
        OpeningCase{"a directory",
                    [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
                    0x80070005},
        OpeningCase{"somebody else's file",
                    [](const fs::path& file, const fs::path&) { WriteFile(file, "my notes"); },
                    0x80070050}),
    quarn_test::BehaviourName());

TEST_F(TraceTest, SomebodyElsesFileIsLeftAsItWas) {
  // The prolog alone is not enough to mark the file as a trace. With another root the start fails,
  // and the file is left untouched.
  WriteFile(File(), "<?xml version=\"1.0\"?>\r\n<Notes/>");
  EXPECT_EQ(driver->StartTrace(), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadFile(File()), "<?xml version=\"1.0\"?>\r\n<Notes/>");
}

TEST_F(TraceTest, AFolderThatDoesNotExistIsThePathNotFoundError) {
  Session().SetTraceName((dir / "missing" / "run").string());
  // The missing folder is not created, and the session stays closed.
  EXPECT_EQ(driver->StartTrace(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Session().State(), TraceState::Closed);
}

TEST_F(TraceTest, TheStylesheetIsReferencedOnlyWhenItExistsEscapedAsUriAndXml) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Close();
  // With no stylesheet file present, no processing instruction is written.
  EXPECT_EQ(ReadFile(File()).find("xml-stylesheet"), std::string::npos);

  // Spaces, an ampersand, quotes and angle brackets test both kinds of escaping.
  const fs::path sheet = dir / "my style & \"q\" <x>.xslt";
  WriteFile(sheet, "<xsl:stylesheet/>");
  Session().SetStylesheet(sheet.string());
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Close();
  const std::string text = ReadFile(File());
  // Each special character is percent-escaped in the href, so no XML escaping is left to do. Only
  // the file name needs escaping, provided dir has none of these characters.
  const std::string expected = "<?xml-stylesheet type=\"text/xsl\" href=\"file:\\\\" +
                               (dir / "my%20style%20%26%20%22q%22%20%3Cx%3E.xslt").string() +
                               "\"?>\r\n";
  // 23 is the length of the prolog plus \r\n, so the instruction must follow the prolog directly.
  EXPECT_EQ(text.substr(23, expected.size()), expected);
  EXPECT_TRUE(ParseXml(text));
}

TEST_F(TraceTest, BareStylesheetNamesLieInTheMakersComponentsFolderOrTessalyWorks) {
  const fs::path root = folder / "ivi";
  ASSERT_EQ(RegistrySetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                             RegistryValue::String(root.string())),
            S_OK);
  // The root comes from the registry value. When no maker folder exists under Components, the
  // default one is used.
  EXPECT_EQ(CTraceSession::StylesheetFolder(), (root / "Components" / "Tessaly Works").string());
  fs::create_directories(root / "Components" / "Harrowline");
  // A maker folder that exists is chosen over the default.
  EXPECT_EQ(CTraceSession::StylesheetFolder(), (root / "Components" / "Harrowline").string());
  ASSERT_EQ(RegistrySetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                             RegistryValue::String(std::string(260, 'x'))),
            S_OK);
  // A root value of 260 characters is not used, and the folder stays relative.
  EXPECT_EQ(CTraceSession::StylesheetFolder(), "Components/Tessaly Works");

  // An empty name means trace.xslt. A bare name gets ".xslt". An existing ".xslt" in any case is
  // kept, and an absolute path is returned as given.
  EXPECT_EQ(CTraceSession::ResolveStylesheet("", "/f"), "/f/trace.xslt");
  EXPECT_EQ(CTraceSession::ResolveStylesheet("mine", "/f"), "/f/mine.xslt");
  EXPECT_EQ(CTraceSession::ResolveStylesheet("Mine.XSLT", "/f"), "/f/Mine.XSLT");
  EXPECT_EQ(CTraceSession::ResolveStylesheet("/abs/x.xsl", "/f"), "/abs/x.xsl");

  ASSERT_EQ(RegistrySetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                             RegistryValue::String(root.string())),
            S_OK);
  // No stylesheet is set, so StartTrace resolves trace.xslt in the existing maker folder and
  // references it because the file exists.
  WriteFile(root / "Components" / "Harrowline" / "trace.xslt", "<xsl:stylesheet/>");
  ASSERT_EQ(driver->StartTrace(), S_OK);
  EXPECT_EQ(Session().Stylesheet(), (root / "Components" / "Harrowline" / "trace.xslt").string());
  Close();
  EXPECT_NE(ReadFile(File()).find("Harrowline/trace.xslt\"?>"), std::string::npos);
}

TEST_F(TraceTest, TheArraySettingsDecideHowManyElementsARecordShows) {
  Session().SetTraceArray(true);
  Session().SetArraySizeMax(3);
  ASSERT_EQ(driver->StartTrace(), S_OK);
  // Five doubles with lower bound 0. The array is destroyed only after Close, because the
  // parameter records point to it.
  SAFEARRAY* data = SafeArrayCreateVector(VT_R8, 0, 5);
  TracedParameter records[] = {TracedParameter::InArray("Data", data)};
  Call(ComMethod::IQuarnPlatformAlarm_put_Period, records);
  Session().SetTraceArray(false);
  Call(ComMethod::IQuarnPlatformAlarm_put_Period, records);
  Close();
  SafeArrayDestroy(data);
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  const auto calls = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  ASSERT_EQ(calls.size(), 3u);
  // Three Element children for five items while TraceArray is on with a maximum of 3, and none
  // once it is off. The third record is Close.
  EXPECT_EQ(ChildElements(ChildElements(calls[0], "Parameter")[0], "Element").size(), 3u);
  EXPECT_EQ(ChildElements(ChildElements(calls[1], "Parameter")[0], "Element").size(), 0u);
}

TEST_F(TraceTest, ASizeLimitOfZeroStopsTheTraceAtTheFirstFlushAndCloseStillCompletesIt) {
  // Interval 0 flushes after every record. A limit of 0 is exceeded by any flushed file, so the
  // first call stops the trace but keeps its record.
  Session().SetSaveInterval(0);
  Session().SetSizeMax(0);
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);
  EXPECT_EQ(Session().State(), TraceState::Stopped);
  Call(ComMethod::IQuarnPlatformAlarm_get_Period);
  // Close still completes the stopped file, though neither the second call nor Close itself is
  // recorded.
  Close();
  EXPECT_EQ(Session().State(), TraceState::Closed);
  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  const auto records = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(AttributeOf(records[0], "Name"), "get_Enabled");
}

TEST_F(TraceTest, ANegativeSizeLimitIsNeverExceeded) {
  Session().SetSaveInterval(0);
  // A negative limit turns the size check off, so the trace stays open.
  Session().SetSizeMax(-1);
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);
  EXPECT_EQ(Session().State(), TraceState::Open);
}

// The save interval counts whole minutes since the last flush, however many: an interval of an
// hour and more still flushes (and so checks the size) once it has passed.
TEST_F(TraceTest, TheSaveIntervalCountsTotalMinutes) {
  Session().SetSaveInterval(60);
  Session().SetSizeMax(0);
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);  // the first flush counts from 1970
  EXPECT_EQ(Session().State(), TraceState::Stopped);

  Session().SetSaveInterval(90);
  Session().SetSizeMax(1 << 30);
  // A stopped session can be started again.
  ASSERT_EQ(driver->StartTrace(), S_OK);
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);  // flushes
  Session().SetSizeMax(0);
  // Since the flush at kStart, 5399 seconds is 89 whole minutes, less than 90, so nothing is
  // flushed or checked.
  fakeNow += 89 * 60 + 59;
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);
  EXPECT_EQ(Session().State(), TraceState::Open);
  // Now 5400 seconds, or 90 minutes, have passed. The flush runs and the zero limit stops the
  // trace.
  fakeNow += 1;
  Call(ComMethod::IQuarnPlatformAlarm_get_Enabled);
  EXPECT_EQ(Session().State(), TraceState::Stopped);
}

// Two threads call through different objects of one driver at once, each call with a forwarded
// call inside: every record is whole and holds only its own thread's nested record.
TEST_F(TraceTest, RecordsOfTwoThreadsNeverInterleave) {
  ASSERT_EQ(driver->StartTrace(), S_OK);
  auto run = [&] {
    for (int i = 0; i < 100; ++i) {
      // Each thread and each call has its own out variable, read when that call's record is
      // finished.
      LONG count = i;
      TracedParameter records[] = {TracedParameter::InLong("Index", i),
                                   TracedParameter::OutLong("val", &count)};
      Call(ComMethod::IIviLxiSyncEvents_get_Count, records,
           [&] { return Call(ComMethod::IQuarnPlatformEvents_get_Count, records); });
    }
  };
  std::thread other(run);
  run();
  other.join();
  Close();

  auto doc = ParseXml(ReadFile(File()));
  ASSERT_TRUE(doc);
  const auto records = ChildElements(xmlDocGetRootElement(doc.get()), "Method");
  // Each of the two threads writes 100 outer records, plus the Close record. The loop leaves out
  // Close, which has no nested call.
  ASSERT_EQ(records.size(), 201u);
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const auto nested = ChildElements(records[i], "Method");
    ASSERT_EQ(nested.size(), 1u) << i;
    EXPECT_EQ(AttributeOf(nested[0], "Thread"), AttributeOf(records[i], "Thread")) << i;
    EXPECT_EQ(ChildElements(records[i], "Parameter").size(), 2u) << i;
  }
}
}  // namespace
