// The rules the attribute accessors and the selector exports share, on a scripted driver whose
// answers the test sets (the real driver gives no warning or per-item refusal on demand): which
// status a string attribute returns when the driver warns, that a failed read leaves the
// caller's value alone, and that a write or configure over several items stops at the first
// item that does not answer 0, leaving the items before it changed and those after it alone.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/session_bridge.h"
#include "com/wrappers/driver_classes.h"
#include "platform/bstr.h"
#include "platform/builtin_classes.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {

// Each driver HRESULT is paired with the ViStatus the C API is expected to hand back for it, and
// the cases below compare returned statuses against the second of each pair.
constexpr HRESULT kReadTimeout = static_cast<HRESULT>(0x00044003u);  // a mapped warning
constexpr ViStatus kReadTimeoutStatus = static_cast<ViStatus>(0x3FFA4003u);
// The failing answer the scripted driver gives in the "failed" and "refused" cases;
// kInvalidValueStatus is what those cases expect from the C API.
constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010u);
constexpr ViStatus kInvalidValueStatus = static_cast<ViStatus>(0xBFFA0010u);

// For any answer other than S_OK, warnings included, this leaves a thread error object carrying a
// fixed description before returning, so a caller that reads IErrorInfo after a non-zero answer
// finds one; an S_OK answer leaves the thread's error info untouched.
HRESULT Answer(HRESULT hr) {
  if (hr != S_OK) {
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.Receive());
    Bstr description("QuarnPlatform: scripted");
    create->SetDescription(description.Get());
    ComPtr<IErrorInfo> info;
    // SetErrorInfo takes an IErrorInfo, so the object built through ICreateErrorInfo is queried
    // for that interface first.
    create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid());
    SetErrorInfo(0, info.Get());
  }
  return hr;
}

// What the scripted objects answer and what was asked of them, in order.
struct Script {
  // This is the answer of both the serial number and the instrument model getters; they write
  // `text` before answering, whatever the answer is.
  HRESULT textResult = S_OK;
  std::string text = "QP-1300";
  // The answer of get_LXIDomain, which stores 7 whatever this holds.
  HRESULT domainResult = S_OK;
  std::map<std::string, HRESULT> itemResult;  // by item name; S_OK when absent
  // Each entry is "<item name>.<method>", such as "S2.put_Delay", appended at the moment of the
  // call, so the vector also records the order of calls.
  std::vector<std::string> calls;
};
// The one script all scripted objects read and write, because the driver is built through a class
// factory with no way to hand it per-test data; SetUp replaces it before each session opens.
Script script;

// One trigger source: the calls the tests use are recorded and answered from script.itemResult by
// this object's name; the rest answer E_NOTIMPL.
class ScriptedSource : public ComObjectRoot<ScriptedSource>, public IQuarnPlatformTriggerSource {
 public:
  static std::span<const InterfaceEntry<ScriptedSource>> InterfaceMap() {
    static constexpr InterfaceEntry<ScriptedSource> map[] = {
        {&IID_IQuarnPlatformTriggerSource, CastTo<ScriptedSource, IQuarnPlatformTriggerSource>}};
    return map;
  }
  // Empty until ScriptedDriver::FinalConstruct sets it right after creation; get_Delay and Call
  // depend on it having been set.
  std::string name;

  // Records the call first, then answers itemResult[name], or S_OK when this name has no entry,
  // through Answer so that a non-zero answer also leaves error info.
  HRESULT Call(const std::string& what) {
    script.calls.push_back(name + "." + what);
    auto found = script.itemResult.find(name);
    return Answer(found == script.itemResult.end() ? S_OK : found->second);
  }
  // The arguments are ignored: the tests only check which items were configured and in what order.
  HRESULT Configure(DOUBLE, QuarnPlatformTriggerSourceDetectionEnum) override {
    return Call("Configure");
  }
  HRESULT get_Detection(QuarnPlatformTriggerSourceDetectionEnum*) override { return E_NOTIMPL; }
  HRESULT put_Detection(QuarnPlatformTriggerSourceDetectionEnum) override { return E_NOTIMPL; }
  HRESULT get_EventId(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_EventId(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Filter(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Filter(BSTR) override { return E_NOTIMPL; }
  // The value is the last character of the name as a digit, so "S2" reads 2.0; it is stored before
  // the scripted answer, so it is written even when that answer fails.
  HRESULT get_Delay(DOUBLE* val) override {
    *val = static_cast<double>(name.back() - '0');
    return Call("get_Delay");
  }
  // The written value is ignored; only the call and its answer matter.
  HRESULT put_Delay(DOUBLE) override { return Call("put_Delay"); }
};

// The driver: its identity, its LXI domain and serial number, and a collection of trigger
// sources named S1 to S3.
class ScriptedDriver : public ComObjectRoot<ScriptedDriver>,
                       public IQuarnPlatform,
                       public IIviDriverIdentity,
                       public IQuarnPlatformTriggerSources {
 public:
  // IIviDriver and IQuarnPlatform are both cast to the IQuarnPlatform base, so a query for either
  // returns the same pointer.
  static std::span<const InterfaceEntry<ScriptedDriver>> InterfaceMap() {
    static constexpr InterfaceEntry<ScriptedDriver> map[] = {
        {&IID_IIviDriver, CastTo<ScriptedDriver, IQuarnPlatform>},
        {&IID_IQuarnPlatform, CastTo<ScriptedDriver, IQuarnPlatform>},
        {&IID_IIviDriverIdentity, CastTo<ScriptedDriver, IIviDriverIdentity>},
        {&IID_IQuarnPlatformTriggerSources, CastTo<ScriptedDriver, IQuarnPlatformTriggerSources>}};
    return map;
  }
  // Builds S1, S2 and S3 in that order and names each one before storing it; the first creation
  // that fails or yields no object ends construction with E_OUTOFMEMORY.
  HRESULT FinalConstruct() {
    for (const char* name : {"S1", "S2", "S3"}) {
      ComObject<ScriptedSource>* source = nullptr;
      if (FAILED(ComObject<ScriptedSource>::Create(&source)) || !source) return E_OUTOFMEMORY;
      source->name = name;
      sources_[name] = ComPtr<IQuarnPlatformTriggerSource>(source);
    }
    return S_OK;
  }

  // An exact, case-sensitive lookup in the std::map. An unknown name gives a failing answer
  // through Answer, so it carries error info; a known one gets an AddRef because the caller
  // receives a reference of its own.
  HRESULT get_Item(BSTR name, IQuarnPlatformTriggerSource** val) override {
    auto found = sources_.find(Utf8FromBstr(name));
    if (found == sources_.end()) return Answer(static_cast<HRESULT>(0x80047067u));
    *val = found->second.Get();
    (*val)->AddRef();
    return S_OK;
  }
  // Always 3, the number of sources FinalConstruct made.
  HRESULT get_Count(LONG* val) override {
    *val = static_cast<LONG>(sources_.size());
    return S_OK;
  }
  HRESULT get_Name(LONG, BSTR*) override { return E_NOTIMPL; }

  // 7 is written before the scripted answer, so a test can see whether the C API stores a value
  // that came with a warning or with a failure.
  HRESULT get_LXIDomain(LONG* val) override {
    *val = 7;
    return Answer(script.domainResult);
  }
  // The BSTR is allocated before the scripted answer, so it is produced even for a failing answer.
  HRESULT get_SerialNumber(BSTR* val) override {
    *val = BstrFromUtf8(script.text);
    return Answer(script.textResult);
  }
  HRESULT get_InstrumentModel(BSTR* val) override {
    *val = BstrFromUtf8(script.text);
    return Answer(script.textResult);
  }

  // Everything else the interfaces have, unused here.
  HRESULT get_Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Revision(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Vendor(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_InstrumentManufacturer(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_InstrumentFirmwareRevision(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Identifier(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_SupportedInstrumentModels(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_SpecificationMajorVersion(LONG*) override { return E_NOTIMPL; }
  HRESULT get_SpecificationMinorVersion(LONG*) override { return E_NOTIMPL; }
  HRESULT get_GroupCapabilities(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Arm(IQuarnPlatformArm**) override { return E_NOTIMPL; }
  HRESULT get_Trigger(IQuarnPlatformTrigger**) override { return E_NOTIMPL; }
  HRESULT get_Events(IQuarnPlatformEvents**) override { return E_NOTIMPL; }
  HRESULT put_LXIDomain(LONG) override { return E_NOTIMPL; }
  HRESULT get_EventLog(IQuarnPlatformEventLog**) override { return E_NOTIMPL; }
  HRESULT get_Time(IQuarnPlatformTime**) override { return E_NOTIMPL; }
  HRESULT get_Alarm(IQuarnPlatformAlarm**) override { return E_NOTIMPL; }
  HRESULT get_Chassiss(IQuarnPlatformChassiss**) override { return E_NOTIMPL; }
  HRESULT get_Temperature(IQuarnPlatformTemperature2**) override { return E_NOTIMPL; }
  HRESULT get_DriverOperation(IIviDriverOperation**) override { return E_NOTIMPL; }
  HRESULT get_Identity(IIviDriverIdentity**) override { return E_NOTIMPL; }
  HRESULT get_Utility(IIviDriverUtility**) override { return E_NOTIMPL; }
  // Initialize ignores its resource and options and succeeds, so the session opens on any resource
  // string.
  HRESULT Initialize(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR) override { return S_OK; }
  HRESULT get_Initialized(VARIANT_BOOL* val) override {
    *val = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }

 private:
  // Keyed by item name and holding a reference to each source, which keeps S1 to S3 alive as long
  // as the driver.
  std::map<std::string, ComPtr<IQuarnPlatformTriggerSource>> sources_;
};

class AttributeRules : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDriverClasses();
    // The script is reset before the session opens, so results and calls left by an earlier test
    // never reach this one.
    script = Script{};
    // The factory is made once for the whole process, while its registration is per test; TearDown
    // revokes it using the cookie kept in `scripted`.
    static IClassFactory* factory = MakeFunctionFactory(&CreateComInstance<ScriptedDriver>);
    ASSERT_EQ(InitComForThread(), S_OK);
    ASSERT_EQ(
        CoRegisterClassObject(CLSID_QuarnPlatform, factory, CLSCTX_INPROC_SERVER, 0, &scripted),
        S_OK);
    // A writable std::string because the call takes a non-const char pointer; the scripted
    // Initialize ignores the resource, so any name works.
    std::string resource = "PXI0::SCRIPTED";
    ASSERT_EQ(QuarnPlatform_InitWithOptions(resource.data(), VI_FALSE, VI_FALSE, "", &vi),
              VI_SUCCESS);
  }
  void TearDown() override {
    // The session is closed while the scripted class is still registered; the registration is
    // revoked only afterwards.
    EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
    CoRevokeClassObject(scripted);
  }

  ViSession vi = VI_NULL;
  DWORD scripted = 0;
};

// One read of a string attribute: `driver` is the scripted answer, `size` is the buffer size
// passed, and `status` and `buffer` are what the call must return and leave behind.
struct TextCase {
  const char* what;
  ViAttr id;
  HRESULT driver;
  ViInt32 size;
  ViStatus status;
  const char* buffer;
};

TEST_F(AttributeRules, AStringAttributeOfAnInherentInterfaceLetsAWarningWinTheOthersAnswerTheCopy) {
  // For the inherent attribute, a warning is the status even when the copy fits; with no warning
  // and size 0 the status is 8, the bytes "QP-1300" needs with its NUL (7 + 1). For the driver's
  // own attribute a warning is dropped: with room the status is VI_SUCCESS, and with size 3 the
  // buffer holds "QP" and its NUL while 8 comes back. A failure leaves the buffer alone for both.
  const TextCase cases[] = {
      {"inherent, warned, room", 1050512, kReadTimeout, 64, kReadTimeoutStatus, "QP-1300"},
      {"inherent, warned, no room", 1050512, kReadTimeout, 0, kReadTimeoutStatus, "untouched"},
      {"inherent, no warning, no room", 1050512, S_OK, 0, 8, "untouched"},
      {"driver's own, warned, room", 1150089, kReadTimeout, 64, VI_SUCCESS, "QP-1300"},
      {"driver's own, warned, short", 1150089, kReadTimeout, 3, 8, "QP"},
      {"driver's own, failed", 1150089, kInvalidValue, 64, kInvalidValueStatus, "untouched"},
      {"inherent, failed", 1050512, kInvalidValue, 64, kInvalidValueStatus, "untouched"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    script.textResult = c.driver;
    // Refilled for every case, so "untouched" proves that the call wrote nothing.
    char buffer[64] = "untouched";
    EXPECT_EQ(QuarnPlatform_GetAttributeViString(vi, "", c.id, c.size, buffer), c.status);
    EXPECT_STREQ(buffer, c.buffer);
  }
}

TEST_F(AttributeRules, AValueIsStoredWhenTheReadDidNotFailAWarningIncluded) {
  // -1 differs from the 7 the driver stores, so each check shows whether the value reached the
  // caller.
  ViInt32 domain = -1;
  script.domainResult = kReadTimeout;
  EXPECT_EQ(QuarnPlatform_GetAttributeViInt32(vi, "", 1150001, &domain), kReadTimeoutStatus);
  EXPECT_EQ(domain, 7);
  domain = -1;
  script.domainResult = kInvalidValue;
  // The failing read leaves the caller's -1 alone, even though the driver wrote 7 on its side.
  EXPECT_EQ(QuarnPlatform_GetAttributeViInt32(vi, "", 1150001, &domain), kInvalidValueStatus);
  EXPECT_EQ(domain, -1);
}

TEST_F(AttributeRules, AGetterReadsOnlyTheFirstItemItsSelectorNames) {
  ViReal64 delay = 0;
  // Only S2 is asked, and its delay is 2.0 from its name; S1, named second, is never called.
  EXPECT_EQ(QuarnPlatform_GetAttributeViReal64(vi, "S2,S1", 1150083, &delay), VI_SUCCESS);
  EXPECT_EQ(delay, 2.0);
  EXPECT_EQ(script.calls, std::vector<std::string>{"S2.get_Delay"});
}

struct StopCase {
  const char* what;
  HRESULT second;
  ViStatus status;
};

// A warning stops the walk just as a refusal does: S1 has already been written, S2 answers
// non-zero, and S3 is never called. The range "S1-S3" and the list "S1,S2,S3" name the same three
// items in the same order.
TEST_F(AttributeRules, AWriteOrConfigureOverThreeItemsStopsAtTheSecondWhenItDoesNotAnswer0) {
  for (StopCase c : {StopCase{"refused", kInvalidValue, kInvalidValueStatus},
                     StopCase{"warned", kReadTimeout, kReadTimeoutStatus}}) {
    SCOPED_TRACE(c.what);
    // The map is replaced rather than added to, so only S2 answers non-zero in each round.
    script.itemResult = {{"S2", c.second}};
    script.calls.clear();
    EXPECT_EQ(QuarnPlatform_SetAttributeViReal64(vi, "S1-S3", 1150083, 0.5), c.status);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"S1.put_Delay", "S2.put_Delay"}));
    script.calls.clear();
    EXPECT_EQ(QuarnPlatform_TriggerSourceConfigure(vi, "S1,S2,S3", 0.5, 0), c.status);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"S1.Configure", "S2.Configure"}));
  }
  script.itemResult.clear();
  script.calls.clear();
  // Once every item answers 0, the items are visited in the order the selector names them rather
  // than in the collection's order: S3 first, then S1.
  EXPECT_EQ(QuarnPlatform_TriggerSourceConfigure(vi, "S3,S1", 0.5, 0), VI_SUCCESS);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"S3.Configure", "S1.Configure"}));
}

// S1 resolves but S9 does not, and S1 is still never written: every name is resolved before the
// first item is changed.
TEST_F(AttributeRules, ASelectorThatDoesNotResolveWritesNothing) {
  EXPECT_EQ(QuarnPlatform_SetAttributeViReal64(vi, "S1,S9", 1150083, 0.5),
            static_cast<ViStatus>(0xBFFA0067u));
  EXPECT_EQ(QuarnPlatform_TriggerSourceConfigure(vi, "S1,S9", 0.5, 0),
            static_cast<ViStatus>(0xBFFA0067u));
  EXPECT_TRUE(script.calls.empty());
}

// A selector built from a list that happens to be empty: a write or configure acting on every
// item it names writes nothing and answers 0, leaving the session's last error as it was; a read,
// which acts on one instance, finds it badly formed.
TEST_F(AttributeRules, ASelectorThatNamesNothingWritesNothingAndAnswers0ButAReadIsBadlyFormed) {
  constexpr ViStatus kBadlyFormed = static_cast<ViStatus>(0xBFFA0066u);
  // Reads the session's last error code and text as a pair, so that two snapshots can be compared
  // in a single check.
  const auto lastError = [&] {
    ViStatus code = 0;
    char text[256] = {};
    EXPECT_EQ(QuarnPlatform_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
    return std::make_pair(code, std::string(text));
  };
  // Each of these parses into no path at all: only separators, blanks, an empty group, or a level
  // of blanks.
  for (const char* selector : {",,,", ":", "::", "S1:,,,", "  ", "[]", " : ", "S1: :S2"}) {
    SCOPED_TRACE(selector);
    // A failing write to S9 puts a known error on the session first, so the check below can show
    // that the empty write and configure leave it unchanged.
    ASSERT_EQ(QuarnPlatform_SetAttributeViReal64(vi, "S9", 1150083, 0.5),
              static_cast<ViStatus>(0xBFFA0067u));
    const auto earlier = lastError();
    EXPECT_EQ(QuarnPlatform_SetAttributeViReal64(vi, selector, 1150083, 0.5), VI_SUCCESS);
    EXPECT_EQ(QuarnPlatform_TriggerSourceConfigure(vi, selector, 0.5, 0), VI_SUCCESS);
    EXPECT_EQ(lastError(), earlier);

    ViReal64 delay = -1;
    // A read needs exactly one instance, so naming none is badly formed; the caller's -1 stays,
    // and the read replaces the planted error with its own.
    EXPECT_EQ(QuarnPlatform_GetAttributeViReal64(vi, selector, 1150083, &delay), kBadlyFormed);
    EXPECT_EQ(delay, -1);
    EXPECT_EQ(lastError(),
              std::make_pair(kBadlyFormed,
                             std::string("The repeated capability selector is badly-formed.")));
  }
  // Across every selector, no scripted object was ever called.
  EXPECT_TRUE(script.calls.empty());
}

}  // namespace
