/*
 * Tests ErrorCatalog's static message tables, its message formatting and its error reporting and
 * queues. Table tests pin the size and placeholder shape of each table, the exact code families in
 * the device table and the fallback row at the end of the standard error table. Formatting tests
 * run FormatErrorMessage and SubstituteArguments through traced cases. Report tests give
 * ReportErrorAndThrow a call log in a per-test temporary directory and check that the log line is
 * written before the exception is thrown. Queue tests push entries through ErrorCatalogTestAccess
 * and then drain them with PopError, ThrowIfAsyncErrors and Clear.
 */
#include "session/error_catalog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session/function_logger.h"

// Reaches the queues, which nothing in the driver fills, so their order and guards can be seen.
class ErrorCatalogTestAccess {
 public:
  // Appends under the catalog's mutex_ so entries keep push order; PopError later hands out
  // pending entries before async ones.
  static void PushAsync(ErrorCatalog& c, HRESULT code, std::string message) {
    std::lock_guard lock(c.mutex_);
    c.asyncErrors.push_back({code, std::move(message)});
  }
  static void PushPending(ErrorCatalog& c, HRESULT code, std::string message) {
    std::lock_guard lock(c.mutex_);
    c.pendingErrors.push_back({code, std::move(message)});
  }
};

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as written, so a log line compares with its "\n" ending
// intact.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts non-overlapping "%s" by resuming two past each hit: "%s%s" gives 2, and "%%s" gives 1
// because the match starts at index 1.
std::size_t CountConversions(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = text.find("%s"); pos != std::string_view::npos; pos = text.find("%s", pos + 2)) {
    ++n;
  }
  return n;
}

// ---- Tables ----

TEST(ErrorTables, EveryCatalogueTextHasAtMostFourArgumentsAndNoOtherPercent) {
  // Wraps the four tables in spans of one type so a single loop body checks them all.
  for (std::span<const ErrorTableRow> table :
       {std::span<const ErrorTableRow>(StandardMessageTable), std::span<const ErrorTableRow>(DriverMessageTable),
        std::span<const ErrorTableRow>(DeviceErrorTable), std::span<const ErrorTableRow>(StandardErrorTable)}) {
    for (const ErrorTableRow& row : table) {
      ASSERT_NE(row.text, nullptr);
      const std::string_view text(row.text);
      EXPECT_FALSE(text.empty()) << std::hex << row.code;
      EXPECT_LE(CountConversions(text), 4u) << text;
      std::string rest(text);
      // Rescans from the start after each erase, so a "%s" formed by joining, as in "%%ss" -> "%s"
      // -> "", is removed too; any '%' left over, as in "%d", fails the check.
      for (std::size_t pos; (pos = rest.find("%s")) != std::string::npos;) rest.erase(pos, 2);
      EXPECT_EQ(rest.find('%'), std::string::npos) << text;
    }
  }
}

TEST(ErrorTables, MapsHoldEveryStandardAndDriverCodeOnce) {
  // at() throws on a missing code, so the loops also prove each table row is a key in its map with
  // the same text.
  EXPECT_EQ(ErrorCatalog::standardMessages().size(), 53u);
  EXPECT_EQ(ErrorCatalog::driverMessages().size(), 95u);
  for (const ErrorTableRow& row : StandardMessageTable) {
    EXPECT_EQ(ErrorCatalog::standardMessages().at(row.code), row.text);
  }
  for (const ErrorTableRow& row : DriverMessageTable) {
    EXPECT_EQ(ErrorCatalog::driverMessages().at(row.code), row.text);
  }
  EXPECT_EQ(StandardMessageTable.front().code, 0);
  EXPECT_STREQ(StandardMessageTable.front().text, "Success");
}

TEST(ErrorTables, DeviceTableHoldsExactlyTheDeviceAndFirmwareFamilies) {
  // Each pair is an inclusive range; single-code families repeat the code, and {0x00014001,
  // 0x00014003} contributes three codes.
  const std::vector<std::pair<uint32_t, uint32_t>> families = {
      {0x00014001, 0x00014003}, {0x00034001, 0x00034001}, {0x00038001, 0x00038001}, {0x7FFF4001, 0x7FFF4002},
      {0x80008001, 0x80008014}, {0x80014001, 0x80014008}, {0x8001400A, 0x8001400A}, {0x8001400C, 0x8001400E},
      {0x80014010, 0x8001401E}, {0x80018001, 0x80018025}, {0x80024001, 0x80024009}, {0x80028001, 0x8002807A},
      {0x80034001, 0x80034003}, {0x80038001, 0x80038020}, {0x80048001, 0x80048008}, {0x80054001, 0x80054007},
      {0x80058001, 0x80058023}, {0x80064001, 0x80064003}, {0x80068001, 0x8006801F}, {0x80074001, 0x8007400E},
      {0x80078001, 0x80078003}, {0x80084001, 0x80084004}, {0x80088001, 0x80088014}, {0x80094001, 0x80094005},
      {0x80098001, 0x80098019}, {0x800B4001, 0x800B4003}, {0x800B8001, 0x800B8012}, {0x80100001, 0x80100003},
      {0xBAAD0001, 0xBAAD002D}, {0xBAADF00D, 0xBAADF00D}, {0xFFFF4001, 0xFFFF401F}, {0xFFFF4024, 0xFFFF4029},
  };
  std::set<HRESULT> expected;
  for (auto [first, last] : families) {
    // No range ends at 0xFFFFFFFF, so the uint32_t counter cannot wrap and loop forever.
    for (uint32_t c = first; c <= last; ++c) expected.insert(MakeHresult(c));
  }
  std::set<HRESULT> actual;
  for (const ErrorTableRow& row : DeviceErrorTable) {
    // A repeated code fails here, and the set comparison below then catches both missing and extra
    // codes.
    EXPECT_TRUE(actual.insert(row.code).second) << "duplicate " << std::hex << row.code;
  }
  EXPECT_EQ(actual, expected);
}

TEST(ErrorTables, StandardErrorTableEndsInTheFallbackRow) {
  EXPECT_EQ(StandardErrorTable.back().code, MakeHresult(0xFFFFFFFF));
  EXPECT_STREQ(StandardErrorTable.back().text, "(undefined error)");
  std::set<HRESULT> codes;
  // Stops one short of the end so the fallback row is left out of the count of 38 distinct codes.
  for (std::size_t i = 0; i + 1 < StandardErrorTable.size(); ++i) codes.insert(StandardErrorTable[i].code);
  EXPECT_EQ(codes.size(), 38u);
}

// ---- Formatting ----

struct FormatCase {
  const char* name;
  uint32_t code;
  std::vector<std::string> args;
  std::string expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatErrorMessageTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatErrorMessageTest, Formats) {
  const FormatCase& c = GetParam();
  std::vector<std::string> a = c.args;
  // Pads the missing arguments with empty strings so every case passes exactly five; no case
  // supplies more than five.
  a.resize(5);
  EXPECT_EQ(ErrorCatalog::FormatErrorMessage(MakeHresult(c.code), a[0], a[1], a[2], a[3], a[4]), c.expected);
}

// The name generator uses each case's name, so names must be unique and valid identifiers. An
// unknown code and 0xFFFFFFFF itself both give the fallback text.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, FormatErrorMessageTest,
    ::testing::Values(
        FormatCase{"SuccessHasNoFullStop", 0x00000000, {}, "Success"},
        FormatCase{"PropertyNameFillsTheNotSupportedText", 0x80047012, {"LXIDomain"},
                   "Does not support this class-compliant feature: property LXIDomain"},
        FormatCase{"TextWithoutConversionIgnoresArguments", 0x8004701D, {"ignored", "too"},
                   "A connection to the instrument has not been established."},
        FormatCase{"FourArgumentsFillFourPlacesInOrder", 0x80044017, {"a", "1", "b", "2", ""},
                   "The value of a (1) conflicts with the value of b (2)."},
        FormatCase{"UnusedFifthArgumentIsIgnored", 0x80044017, {"a", "1", "b", "2", "extra"},
                   "The value of a (1) conflicts with the value of b (2)."},
        FormatCase{"UnknownCodeIsUndefined", 0x12345678, {"x"}, "(undefined error)"},
        FormatCase{"FallbackCodeItselfIsUndefined", 0xFFFFFFFF, {}, "(undefined error)"},
        FormatCase{"ControllerCodeComesFromTheDeviceTable", 0x80038008, {}, "The alarm time has already passed."},
        FormatCase{"ControllerWarningComesFromTheDeviceTable", 0x00034001, {},
                   "This device does not support certain classes of functionality (e.g. Arm, Trigger), please "
                   "check the manual for details"},
        FormatCase{"ClassCodeComesFromTheStandardTable", 0x80010004, {}, "No scan list specified."},
        FormatCase{"ClassWarningComesFromTheStandardTable", 0x00020001, {}, "Warning: Over range."},
        FormatCase{"DriverCodeComesFromTheDriverMap", 0x80044002, {"Arm1"},
                   "The repeated capability identifier Arm1 already exists."},
        FormatCase{"DeviceTextTakesAnArgument", 0xFFFF401E, {"socket closed"}, "IO error: socket closed."},
        FormatCase{"NetworkLibraryCode", 0xBAAD0010, {}, "Connection timed out."},
        FormatCase{"TwoArgumentGenericText", 0x800440FF, {"-5", "boom"}, "Driver error code -5: boom"},
        FormatCase{"PercentInsideAnArgumentIsInsertedLiterally", 0x80044001, {"bad %s %d %n %%"},
                   "A network error has occurred: bad %s %d %n %%."},
        FormatCase{"EmptyArgumentLeavesAnEmptyPlace", 0x80044000, {}, "An internal error has occurred: ."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Traces SubstituteArguments: only "%s" is replaced; other '%' sequences and a trailing '%' are
// copied as they are.
TEST(SubstituteArguments, StrayPercentIsCopiedAndMissingArgumentsAreEmpty) {
  const std::array<std::string_view, 1> one{"X"};
  // "100% " and "%d" are copied, "%s" becomes X, and the final lone '%' stays.
  EXPECT_EQ(SubstituteArguments("100% done %d %s%", one), "100% done %d X%");
  // Six places but only one argument: the first place gets X and the other five become empty.
  EXPECT_EQ(SubstituteArguments("%s|%s|%s|%s|%s|%s", one), "X|||||");
  EXPECT_EQ(SubstituteArguments("%", one), "%");
  EXPECT_EQ(SubstituteArguments("", one), "");
  // There is no "%%" escape: the first '%' is copied because it is followed by '%', and the "%s"
  // after it becomes X.
  EXPECT_EQ(SubstituteArguments("%%s", one), "%X");
}

// ---- Report ----

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer; on
    // failure it returns null and the assertion ends SetUp.
    std::string pattern = (fs::temp_directory_path() / "quarn-errors-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Deletes the directory with every log file a test wrote into it.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

using ReportErrorAndThrowTest = TempDir;

TEST_F(ReportErrorAndThrowTest, ErrorsAndWarningsAreLoggedThenThrownWithTheirCode) {
  struct Case {
    HRESULT code;
    std::string message;
    std::string line;
  };
  // Failure codes log with the "Error:  " prefix and the other codes, S_OK included, with
  // "Warning:  ", each followed by two spaces. The "%s and %n" case shows that messages are logged
  // and thrown without being reformatted.
  const std::vector<Case> cases = {
      {E_IVI_NOT_INITIALIZED, "A connection to the instrument has not been established.",
       "Error:  A connection to the instrument has not been established.\n"},
      {S_QUARNPLATFORM_READ_TIMEOUT, "Some data may have been lost.", "Warning:  Some data may have been lost.\n"},
      {S_OK, "Success", "Warning:  Success\n"},
      {E_QUARNPLATFORM_NET_ERROR, "text with %s and %n", "Error:  text with %s and %n\n"},
  };
  FunctionLogger logger;
  const fs::path log = dir_ / "call.log";
  logger.openFile(log.string(), "w");
  ErrorCatalog catalog(logger);
  std::string expected;
  // expected accumulates, so after each throw the file must hold every line written so far, in
  // order.
  for (const Case& c : cases) {
    try {
      catalog.ReportErrorAndThrow(InternalException(c.code, c.message));
      FAIL() << "no exception";
    } catch (const Harrowline::QuarnException& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.message);
    }
    expected += c.line;
    EXPECT_EQ(ReadFile(log), expected) << "line must be on disk before the throw returns";
  }
}

TEST_F(ReportErrorAndThrowTest, ClosedOrMissingLogStillThrows) {
  FunctionLogger closed;
  // Covers a logger that was never opened and a null logger pointer; both must still produce the
  // exception.
  for (FunctionLogger* logger : {&closed, static_cast<FunctionLogger*>(nullptr)}) {
    ErrorCatalog catalog(logger);
    try {
      catalog.ReportErrorAndThrow(InternalException(E_IVI_ATTRIBUTE_NOT_SUPPORTED, "m"));
      FAIL() << "no exception";
    } catch (const Harrowline::QuarnException& e) {
      EXPECT_EQ(e.code, E_IVI_ATTRIBUTE_NOT_SUPPORTED);
      EXPECT_EQ(e.message, "m");
    }
  }
  // An empty directory shows that neither catalog wrote a file.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Fault injection: the call log itself raising a driver error while a report is written.
class FailingLogger : public FunctionLogger {
 public:
  // Throws a driver error on every write, so any report attempt fails inside the logger.
  void writeLine(std::string) override { throw InternalException(E_IVI_WRITING_FILE, "disk full"); }
};

TEST(ReportErrorAndThrow, FailureWhileReportingGivesTheNestedErrorText) {
  FailingLogger logger;
  ErrorCatalog catalog(logger);
  try {
    catalog.ReportErrorAndThrow(InternalException(E_IVI_NOT_INITIALIZED, "not connected"));
    FAIL() << "no exception";
  } catch (const Harrowline::QuarnException& e) {
    EXPECT_EQ(e.code, E_QUARNPLATFORM_INTERNAL);
    // The outer error replaces the inner one; the text names the code being processed in signed
    // decimal, not the writer's disk-full code.
    EXPECT_EQ(e.message,
              "An error occurred while processing another error. The error being processed had error code "
              "-2147192803\n");
  }
}

// ---- Queues ----

TEST(ErrorQueues, EmptyQueuesAnswerSuccessEveryTime) {
  FunctionLogger logger;
  ErrorCatalog catalog(logger);
  for (int i = 0; i < 3; ++i) {
    // On empty queues, PopError overwrites the stale inputs with 0 and "Success" on every call.
    EXPECT_EQ(catalog.ThrowIfAsyncErrors(), 0);
    HRESULT code = E_IVI_CANNOT_RECOVER;
    std::string message = "stale";
    EXPECT_EQ(catalog.PopError(&code, &message), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "Success");
  }
}

TEST(ErrorQueues, PendingErrorsComeFirstThenAsyncOldestFirst) {
  FunctionLogger logger;
  ErrorCatalog catalog(logger);
  // The async entry is pushed first, yet both pending entries come out before it.
  ErrorCatalogTestAccess::PushAsync(catalog, MakeHresult(0x80000003), "async first");
  ErrorCatalogTestAccess::PushPending(catalog, MakeHresult(0x80000001), "pending first");
  ErrorCatalogTestAccess::PushPending(catalog, MakeHresult(0x00000002), "pending second");
  const std::vector<std::pair<HRESULT, std::string>> expected = {{MakeHresult(0x80000001), "pending first"},
                                                                 {MakeHresult(0x00000002), "pending second"},
                                                                 {MakeHresult(0x80000003), "async first"},
                                                                 {S_OK, "Success"}};
  // The fourth pop finds both queues drained and reports S_OK with "Success".
  for (const auto& [code, message] : expected) {
    HRESULT c = 0;
    std::string m;
    EXPECT_EQ(catalog.PopError(&c, &m), 0);
    EXPECT_EQ(c, code);
    EXPECT_EQ(m, message);
  }
}

TEST(ErrorQueues, AsyncErrorThrowsUntilTheQueryTakesIt) {
  FunctionLogger logger;
  ErrorCatalog catalog(logger);
  ErrorCatalogTestAccess::PushPending(catalog, E_IVI_CANNOT_RECOVER, "pending only");
  // ThrowIfAsyncErrors checks only the async queue.
  EXPECT_EQ(catalog.ThrowIfAsyncErrors(), 0) << "pending errors are not tested";

  ErrorCatalogTestAccess::PushAsync(catalog, E_QUARNPLATFORM_TIMEOUT, "worker timed out");
  // Throwing twice shows that the check leaves the async entry in its queue.
  for (int i = 0; i < 2; ++i) {
    try {
      catalog.ThrowIfAsyncErrors();
      FAIL() << "no exception";
    } catch (const Harrowline::QuarnException& e) {
      EXPECT_EQ(e.code, E_QUARNPLATFORM_ASYNC_ERROR);
      EXPECT_EQ(e.message,
                "One or more errors have occurred in a separate driver thread. Check your error queue for details.");
    }
  }
  HRESULT code = 0;
  std::string message;
  catalog.PopError(&code, &message);  // the pending one
  // The pending entry was taken first, so this second pop returns the async entry and empties the
  // async queue.
  catalog.PopError(&code, &message);
  EXPECT_EQ(code, E_QUARNPLATFORM_TIMEOUT);
  EXPECT_EQ(message, "worker timed out");
  EXPECT_EQ(catalog.ThrowIfAsyncErrors(), 0);
}

TEST(ErrorQueues, ClearEmptiesBothQueues) {
  FunctionLogger logger;
  ErrorCatalog catalog(logger);
  ErrorCatalogTestAccess::PushAsync(catalog, E_QUARNPLATFORM_TIMEOUT, "a");
  ErrorCatalogTestAccess::PushPending(catalog, E_QUARNPLATFORM_TIMEOUT, "p");
  EXPECT_EQ(catalog.Clear(), 0);
  EXPECT_EQ(catalog.ThrowIfAsyncErrors(), 0);
  HRESULT code = E_QUARNPLATFORM_TIMEOUT;
  std::string message;
  // code was preset to a failure value, so reading 0 proves that PopError found nothing left.
  catalog.PopError(&code, &message);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(message, "Success");
}

TEST(ErrorQueues, NullOutPointerIsRefusedWithoutTakingAnEntry) {
  FunctionLogger logger;
  ErrorCatalog catalog(logger);
  ErrorCatalogTestAccess::PushPending(catalog, E_QUARNPLATFORM_TIMEOUT, "kept");
  HRESULT code = 0;
  std::string message;
  // Unary + turns each captureless lambda into a function pointer, giving the initializer_list a
  // single element type.
  for (auto call : {+[](ErrorCatalog& c, HRESULT* h, std::string*) { c.PopError(h, nullptr); },
                    +[](ErrorCatalog& c, HRESULT*, std::string* m) { c.PopError(nullptr, m); }}) {
    try {
      call(catalog, &code, &message);
      FAIL() << "no exception";
    } catch (const InternalException& e) {
      EXPECT_EQ(e.code, E_IVI_NULL_POINTER);
      // The refusal message names the method, ErrorCatalog::PopError.
      EXPECT_NE(e.message.find("ErrorCatalog::PopError"), std::string::npos) << e.message;
    }
  }
  // The entry survives both refused calls, so the null check runs before anything is dequeued.
  catalog.PopError(&code, &message);
  EXPECT_EQ(message, "kept");
}

}  // namespace
