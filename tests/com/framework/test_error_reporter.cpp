/*
 * Checks the message table and the error reporter that turns message numbers into posted errors.
 * Each row gives an id, a result code, a text with numbered or printf markers, and a help context,
 * and FormatMessageText fills the markers from inserts. The reporter adds the "QuarnPlatform: "
 * prefix and takes the interface id from the call in progress. It takes the source from the ProgID
 * registered under the root class id, and it names the help file only when the help context is not
 * zero. The reporter tests run in a registry folder into which SetUp writes that ProgID.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "com/framework/message_table.h"
#include "com/typelib/type_library.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "session/internal_exception.h"
#include "tests/com/framework/framework_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/registry_folder.h"

using namespace framework_test;

namespace {
// Searches the enumeration table by name and throws if the name is absent, so a missing
// enumeration fails the test instead of being read through a bad reference.
const EnumInfo& ErrorCodes() {
  for (const EnumInfo& info : kEnums)
    if (info.name == "QuarnPlatformErrorCodesEnum") return info;
  throw std::logic_error("no error-code enumeration");
}

// Ids 1 to kMessageCount must all be present, with help context 0 for 1–41, 3 for 42–84 and 4 for
// 85 onward, so id 42 has 3 and id 85 has 4. No text carries the prefix, because the reporter adds
// it. A repeated code makes insert answer false.
TEST(MessageTable, HoldsMessagesOneTo94WithTheirHelpContextsAndDistinctCodes) {
  std::set<HRESULT> codes;
  for (int id = 1; id <= kMessageCount; ++id) {
    const MessageInfo* message = FindMessage(id);
    ASSERT_NE(message, nullptr) << id;
    EXPECT_EQ(message->id, id);
    EXPECT_FALSE(message->text.empty()) << id;
    EXPECT_FALSE(message->text.starts_with("QuarnPlatform")) << id;
    EXPECT_EQ(message->helpContext, id <= 41 ? 0u : id <= 84 ? 3u : 4u) << id;
    EXPECT_TRUE(codes.insert(message->code).second) << "message " << id << " repeats a code";
  }
  EXPECT_EQ(FindMessage(0), nullptr);
  EXPECT_EQ(FindMessage(95), nullptr);
}

// The enumeration's 43 values match messages 42 to 84 in order: values[0] is message 42's code and
// values[42] is message 84's.
TEST(MessageTable, TheDriverErrorCodesAreTheTypeLibrarysInTheirOrder) {
  const EnumInfo& codes = ErrorCodes();
  ASSERT_EQ(codes.name, "QuarnPlatformErrorCodesEnum");
  ASSERT_EQ(codes.firstMessageId, 42);
  ASSERT_EQ(codes.values.size(), 43u);
  for (size_t i = 0; i < codes.values.size(); ++i)
    EXPECT_EQ(FindMessage(42 + static_cast<int>(i))->code, codes.values[i].value)
        << codes.values[i].name;
}

struct MessageRow {
  int id;
  uint32_t code;
  std::string_view text;
};

// Pins exact codes and raw texts, markers included. Id 1 has code zero, and rows 37 and 73 have
// codes without the high bit set.
TEST(MessageTable, RowsReadAsTheDriverReportsThem) {
  const MessageRow rows[] = {
      {1, 0x00000000, "Success."},
      {3, 0x80047001, "Instrument error detected.  Use ErrorQuery() to determine error(s)."},
      {12, 0x8004701D, "A connection to the instrument has not been established."},
      {37, 0x00047065, "ID Query is not supported by this instrument."},
      {42, 0x800440FD, "I/O error: %1."},
      {44, 0x80044013,
       "The device at the specified slot (%s) is not a model supported by this driver."},
      {73, 0x00044003,
       "Maximum time exceeded while retrieving data from the instrument. Some data may have "
       "been lost."},
      {85, 0x80043001, "The alarm time is invalid."},
      {94, 0x80043010, "The reserved repeated capability cannot be removed from the collection."},
  };
  for (const MessageRow& row : rows) {
    const MessageInfo* message = FindMessage(row.id);
    EXPECT_EQ(static_cast<uint32_t>(message->code), row.code) << row.id;
    EXPECT_EQ(message->text, row.text) << row.id;
  }
}

// Formatting leaves no '%' in any message. A marker with no insert is filled with nothing, so this
// shows that every '%' in the table is a marker the formatter knows.
TEST(MessageTable, EveryMarkerOfEveryMessageIsFilledFromItsInserts) {
  const std::string_view inserts[] = {"<one>", "<two>", "<three>", "<four>"};
  for (int id = 1; id <= kMessageCount; ++id) {
    const std::string text = FormatMessageText(FindMessage(id)->text, inserts);
    EXPECT_EQ(text.find('%'), std::string::npos) << id << ": " << text;
  }
}

struct FormatCase {
  std::string_view behaviour;
  int id;
  std::vector<std::string_view> inserts;
  std::string_view expected;
};
// Makes failure output show the case's behaviour text instead of the raw parameter bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.behaviour; }

class MessageFormatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MessageFormatting, FillsInserts) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatMessageText(FindMessage(c.id)->text, c.inserts), c.expected);
}

// Numbered markers take the insert of their number, printf markers take the inserts in turn, and
// with no inserts message 53's marker becomes empty, ending in ": .".
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageFormatting,
    ::testing::Values(
        FormatCase{"numbered inserts take their own place",
                   8,
                   {"7", "put_Period", "val"},
                   "Invalid value '7' for method 'put_Period', parameter 'val'."},
        FormatCase{"printf markers are filled in order",
                   48,
                   {"A", "1", "B", "2"},
                   "The value of A (1) conflicts with the value of B (2)."},
        FormatCase{"a route names its four ends in order",
                   77,
                   {"BUS1", "PXI0", "BUS2", "PXI1"},
                   "The route from BUS1, PXI0 to BUS2, PXI1 is not a valid route."},
        FormatCase{"a marker without an insert is left empty",
                   53,
                   {},
                   "An internal error has occurred: ."},
        FormatCase{"the model gate names the method",
                   44,
                   {"get_Enabled"},
                   "The device at the specified slot (get_Enabled) is not a model supported by "
                   "this driver."}),
    quarn_test::BehaviourName());

// Reports made while a call of IQuarnPlatformLine.get_Reserved is in progress, with the root
// class registered under its ProgID.
class ReporterTest : public RegistryFolderTest {
 protected:
  void SetUp() override {
    RegistryFolderTest::SetUp();
    // The reporter reads this value as the posted error's source; the test without it deletes the
    // whole class key.
    ASSERT_EQ(RegistrySetValue(RegistryHive::ClassesRoot,
                               "CLSID\\" + GuidToString(CLSID_QuarnPlatform) + "\\ProgID", "",
                               RegistryValue::String("QuarnPlatform.QuarnPlatform.1")),
              S_OK);
    // The driver is made only after its ProgID is registered.
    driver = Make<TestDriver>();
  }
  void TearDown() override {
    // Takes any error a test left posted, so it cannot reach the next test on this thread.
    TakePostedError();
    RegistryFolderTest::TearDown();
  }
  CErrorReporter& Reporter() { return *driver->GetErrorReporter(); }
  // Every report below runs under this call, so its interface gives the posted id and
  // "get_Reserved" appears wherever CurrentMethodName is used.
  const MethodDescriptor& call = DescriptorOf(ComMethod::IQuarnPlatformLine_get_Reserved);
  ComPtr<TestDriver> driver;
};

TEST_F(ReporterTest, NotInitializedCarriesTheCallsInterfaceAndSourceWithoutHelp) {
  CallContextScope scope(driver->CallContext(), call);
  // The node's ReportError answers the message's own code. Message 12 lies in the band with help
  // context 0, so no help file is named.
  EXPECT_EQ(static_cast<uint32_t>(driver->ReportError(MessageId::NotInitialized)), 0x8004701Du);
  const PostedError posted = TakePostedError();
  ASSERT_TRUE(posted.present);
  EXPECT_EQ(posted.description,
            "QuarnPlatform: A connection to the instrument has not been established.");
  EXPECT_EQ(posted.iid, IID_IQuarnPlatformLine);
  EXPECT_EQ(posted.source, "QuarnPlatform.QuarnPlatform.1");
  EXPECT_EQ(posted.helpFile, "");
  EXPECT_EQ(posted.helpContext, 0u);
}

struct ReportCase {
  std::string_view behaviour;
  std::function<HRESULT(CErrorReporter&, TestDriver&)> report;
  uint32_t result;
  std::string_view description;
  DWORD helpContext;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.behaviour; }

class ReportEntries : public ReporterTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportEntries, PostTheirTextAndAnswerTheirCode) {
  const ReportCase& c = GetParam();
  CallContextScope scope(driver->CallContext(), call);
  EXPECT_EQ(static_cast<uint32_t>(c.report(Reporter(), *driver.Get())), c.result);
  const PostedError posted = TakePostedError();
  ASSERT_TRUE(posted.present);
  EXPECT_EQ(posted.description, c.description);
  EXPECT_EQ(posted.helpContext, c.helpContext);
  // The help file is named only for help contexts 3 and 4.
  EXPECT_EQ(posted.helpFile, c.helpContext ? "QuarnPlatform.chm" : "");
  EXPECT_EQ(posted.iid, IID_IQuarnPlatformLine);
}

// Besides the formatted text, each case pins the answered code; a warning answers its positive
// code but is still posted, while the zero-coded Success answers DISP_E_EXCEPTION.
INSTANTIATE_TEST_SUITE_P(
    Reporter, ReportEntries,
    ::testing::Values(
        ReportCase{
            "a null pointer names method and parameter",
            [](CErrorReporter& r, TestDriver&) { return r.ReportNullPointer("get_Count", "val"); },
            0x80047058,
            "QuarnPlatform: Null pointer passed for method 'get_Count', parameter 'val'.", 0},
        ReportCase{"a driver error code appends its detail after a line break",
                   [](CErrorReporter& r, TestDriver&) {
                     // The inserts fill the message's markers and the detail follows after "\r\n",
                     // giving "...occurred: refused.\r\ncontroller gone".
                     return r.ReportWithDetail(MessageId::NetError, "controller gone", {"refused"});
                   },
                   0x80044001,
                   "QuarnPlatform: A network error has occurred: refused.\r\ncontroller gone", 3},
        ReportCase{"an LxiSync error has help context 4",
                   [](CErrorReporter& r, TestDriver&) {
                     // With no inserts given, the detail alone follows the line break.
                     return r.ReportWithDetail(MessageId::EventSourceNotValid, "src");
                   },
                   0x80043006, "QuarnPlatform: The specified event source is not valid.\r\nsrc", 4},
        ReportCase{
            "a warning answers its positive code and is posted all the same",
            [](CErrorReporter& r, TestDriver&) { return r.Report(MessageId::IdQueryNotSupported); },
            0x00047065, "QuarnPlatform: ID Query is not supported by this instrument.", 0},
        ReportCase{"success answers DISP_E_EXCEPTION",
                   [](CErrorReporter& r, TestDriver&) { return r.Report(MessageId::Success); },
                   0x80020009, "QuarnPlatform: Success.", 0},
        ReportCase{
            "the model gate fills the slot marker with the method",
            [](CErrorReporter& r, TestDriver&) { return r.ReportModelNotSupported("put_Enabled"); },
            0x80044013,
            "QuarnPlatform: The device at the specified slot (put_Enabled) is not a model "
            "supported by this driver.",
            3},
        ReportCase{
            "the reporter's invalid value of a bool reads True",
            [](CErrorReporter& r, TestDriver&) {
              // The reporter's BoolValueText writes a bool as "True", while the node's own
              // overload further down writes it as "1".
              return r.ReportInvalidValue(r.CurrentMethodName(), "val",
                                          CErrorReporter::BoolValueText(true));
            },
            0x80047010,
            "QuarnPlatform: Invalid value 'True' for method 'get_Reserved', parameter 'val'.", 0},
        ReportCase{"the node's invalid value of a bool reads 1",
                   [](CErrorReporter&, TestDriver& d) {
                     // The node overload takes the value itself and formats it, here as "1".
                     return d.ReportInvalidValue("Configure", "Enabled", true);
                   },
                   0x80047010,
                   "QuarnPlatform: Invalid value '1' for method 'Configure', parameter 'Enabled'.",
                   0},
        ReportCase{"the node's invalid value of a double has fifteen digits",
                   [](CErrorReporter&, TestDriver& d) {
                     // Fifteen significant digits turn 0.1 into "0.1" rather than its longer
                     // binary expansion.
                     return d.ReportInvalidValue("put_Delay", "val", 0.1);
                   },
                   0x80047010,
                   "QuarnPlatform: Invalid value '0.1' for method 'put_Delay', parameter 'val'.",
                   0},
        ReportCase{
            "the node's invalid value of a text is the text",
            [](CErrorReporter&, TestDriver& d) {
              // A text value is inserted unchanged.
              return d.ReportInvalidValue("Initialize", "ResourceName", "0");
            },
            0x80047010,
            "QuarnPlatform: Invalid value '0' for method 'Initialize', parameter 'ResourceName'.",
            0},
        ReportCase{"an unsupported enumeration value names value, parameter and method",
                   [](CErrorReporter& r, TestDriver&) {
                     // Arguments go value, parameter, method, and the message quotes them in that
                     // order.
                     return r.ReportEnumValueNotSupported("VARIANT_TRUE", "val",
                                                          "put_InterchangeCheck");
                   },
                   0x80047013,
                   "QuarnPlatform: Does not support this class-compliant feature: Enumeration "
                   "value 'VARIANT_TRUE' passed as the value for parameter 'val' in method "
                   "'put_InterchangeCheck'.",
                   0},
        ReportCase{"an unknown physical selector for Item",
                   [](CErrorReporter& r, TestDriver&) { return r.ReportUnknownPhysicalSelector(); },
                   0x80047067, "QuarnPlatform: Unknown physical repeated capability selector.", 0},
        ReportCase{
            "an unsupported method of the call in progress",
            [](CErrorReporter& r, TestDriver&) {
              // CurrentMethodName gives the member name with its accessor prefix, not the
              // qualified name.
              return r.ReportMethodNotSupported(r.CurrentMethodName());
            },
            0x80047011,
            "QuarnPlatform: Does not support this class-compliant feature: method 'get_Reserved'.",
            0}),
    quarn_test::BehaviourName());

TEST_F(ReporterTest, ADriverExceptionKeepsItsCodeWithoutInterfaceOrHelp) {
  CallContextScope scope(driver->CallContext(), call);
  // The exception carries its own code and text and no message number.
  const Harrowline::QuarnException timeout(MakeHresult(0x80044000), "Timeout exceeded.");
  // The exception's code is answered and its text posted with the prefix, but with no interface id
  // even inside a call, and no help.
  EXPECT_EQ(static_cast<uint32_t>(Reporter().ReportException(timeout)), 0x80044000u);
  const PostedError posted = TakePostedError();
  EXPECT_EQ(posted.description, "QuarnPlatform: Timeout exceeded.");
  EXPECT_EQ(posted.iid, GUID_NULL);
  EXPECT_EQ(posted.helpFile, "");
  EXPECT_EQ(posted.helpContext, 0u);
  EXPECT_EQ(posted.source, "QuarnPlatform.QuarnPlatform.1");
}

TEST_F(ReporterTest, AnUnknownMessageNumberPostsTheInternalErrorText) {
  // A one-element array only gives a pointer for an empty span; no insert is read.
  const std::string_view none[1] = {};
  // Number 95 is beyond the table, so the internal error text is posted without the prefix and
  // DISP_E_EXCEPTION is answered.
  EXPECT_EQ(Reporter().ReportWithDetail(95, "", std::span(none, 0)), DISP_E_EXCEPTION);
  EXPECT_EQ(TakePostedError().description,
            "Internal Error: Unable to retrieve and format error message from message table.\n"
            "Resource ID = 95\nLanguage ID = 0\n"
            "Reason = 'The message number is not in the message table.'");
  // The same unknown number makes SetErrorInfoForId answer E_UNEXPECTED.
  EXPECT_EQ(Reporter().SetErrorInfoForId(95, "text"), E_UNEXPECTED);
  EXPECT_EQ(TakePostedError().helpContext, 0u);
}

TEST_F(ReporterTest, OutsideEveryCallTheInterfaceIsNullAndNoMethodIsNamed) {
  // With no scope there is no call, so the name is empty and the posted interface id is null.
  EXPECT_EQ(Reporter().CurrentMethodName(), "");
  Reporter().Report(MessageId::OutOfMemory);
  const PostedError posted = TakePostedError();
  EXPECT_EQ(posted.iid, GUID_NULL);
  EXPECT_EQ(posted.description, "QuarnPlatform: Could not allocate necessary memory.");
}

TEST_F(ReporterTest, WithoutARegisteredProgIdTheErrorHasNoSource) {
  // With the class key gone there is no ProgID to read, so the source is empty.
  ASSERT_EQ(
      RegistryDeleteTree(RegistryHive::ClassesRoot, "CLSID\\" + GuidToString(CLSID_QuarnPlatform)),
      S_OK);
  Reporter().Report(MessageId::Timeout);
  EXPECT_EQ(TakePostedError().source, "");
}

TEST_F(ReporterTest, AnIoErrorOfANodeMovesTheThreadsErrorIntoTheDetail) {
  // The error this posts on the thread is what ReportIoError then takes: its text becomes the
  // detail after the line break, and the message's marker stays empty.
  Reporter().ReportHResult(E_FAIL, "socket closed");
  CallContextScope scope(driver->CallContext(), call);
  EXPECT_EQ(static_cast<uint32_t>(driver->ReportIoError()), 0x800440FDu);
  EXPECT_EQ(TakePostedError().description, "QuarnPlatform: I/O error: .\r\nsocket closed");

  Reporter().ReportHResult(E_FAIL, "no answer");
  // ReportIoTimeout fills its marker from the thread's error, "no answer", and puts its own
  // argument after the line break.
  EXPECT_EQ(static_cast<uint32_t>(Reporter().ReportIoTimeout("after 2 s")), 0x800440FEu);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: I/O timeout error: no answer.\r\nafter 2 s");
}
}  // namespace
