// From COM answers to IVI-C statuses and texts, the status texts, and the IVI buffer rule.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/status_map.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/ivi_session/ivi_session.h"
#include "tests/support/case_name.h"

namespace {

// One row of the status table: the ViStatus, the HRESULT that maps to it, and the text that
// error_message gives for the status. The HRESULT is empty for rows that only give a status its
// text.
struct Row {
  ViStatus status;
  std::optional<HRESULT> hresult;
  const char* text;
};

// The rows come from the same X-macro file that the mapping is built from, so the tests check
// every row the code knows. The u pasted onto each literal makes every hex constant unsigned
// before its cast.
constexpr Row kRows[] = {
#define QUARN_STATUS(status, hresult, text) \
  {static_cast<ViStatus>(status##u), static_cast<HRESULT>(hresult##u), text},
#define QUARN_STATUS_TEXT(status, text) {static_cast<ViStatus>(status##u), std::nullopt, text},
#include "capi/status_table.def"
#undef QUARN_STATUS
#undef QUARN_STATUS_TEXT
};

// Puts an error object with this description on the calling thread.
void PostError(const std::string& description) {
  ComPtr<ICreateErrorInfo> create;
  // A fatal assertion here ends only this helper; the calling test carries on.
  ASSERT_EQ(CreateErrorInfo(create.Receive()), S_OK);
  Bstr text(description);
  create->SetDescription(text.Get());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid()), S_OK);
  // This replaces any object already on the thread, so only the newest description can be picked
  // up by the mapping.
  SetErrorInfo(0, info.Get());
}

// GetErrorInfo hands the object over and clears it from the thread, so this check also consumes
// it. A second call straight after returns false.
bool ErrorObjectPending() {
  ComPtr<IErrorInfo> info;
  return GetErrorInfo(0, info.Receive()) == S_OK;
}

class StatusMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, which is the answer when the thread was already initialized.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  }
  void TearDown() override {
    IviSession_Dispose(vi);
    // Takes any error object a test left behind off the thread before COM shuts down, so it cannot
    // leak into the next test.
    ErrorObjectPending();
    CoUninitialize();
  }
  // Reads back the code and text the session recorded, through a 512-byte buffer.
  std::pair<ViStatus, std::string> LastError() {
    ViStatus code = 0;
    char text[512] = {};
    EXPECT_EQ(IviSession_GetError(vi, sizeof text, &code, text), VI_SUCCESS);
    return {code, text};
  }
  ViSession vi = VI_NULL;
};

// There are 99 rows and 94 of them carry an HRESULT, so five rows only give a status its text.
TEST_F(StatusMapTest, TheTableHoldsNinetyNineTextsAndNinetyFourHresults) {
  size_t mapped = 0;
  for (const Row& row : kRows) mapped += row.hresult.has_value();
  EXPECT_EQ(std::size(kRows), 99u);
  EXPECT_EQ(mapped, 94u);
}

TEST_F(StatusMapTest, EveryHresultOfTheTableMapsToItsStatusWithTheDriversDescription) {
  for (const Row& row : kRows) {
    // Text-only rows have nothing to map. S_OK is skipped because a success leaves the error
    // object in place, and the pending check below would then fail.
    if (!row.hresult || *row.hresult == S_OK) continue;
    SCOPED_TRACE(row.text);
    PostError("QuarnPlatform: what went wrong");
    // Clears the previous row's record, so the expected pair can only come from this mapping.
    IviSession_ClearError(vi);
    EXPECT_EQ(MapHresultToStatus(vi, *row.hresult), row.status);
    EXPECT_EQ(LastError(), std::make_pair(row.status, std::string("QuarnPlatform: what went wrong")));
    EXPECT_FALSE(ErrorObjectPending()) << "the error object is taken off the thread";
  }
}

TEST_F(StatusMapTest, EveryStatusHasItsTextThroughErrorMessage) {
  for (const Row& row : kRows) {
    char message[256];
    // Filling the buffer with 'x' makes the STREQ fail unless the call writes the terminating zero
    // itself.
    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(QuarnPlatform_error_message(VI_NULL, row.status, message), VI_SUCCESS);
    EXPECT_STREQ(message, row.text);
  }
  // A status with no row still succeeds and writes the empty text over "old".
  char message[256] = "old";
  EXPECT_EQ(QuarnPlatform_error_message(VI_NULL, static_cast<ViStatus>(0xBFFA7777u), message),
            VI_SUCCESS);
  EXPECT_STREQ(message, "");
  // A null buffer asks for the size the text needs, and records nothing.
  SetSessionError(VI_NULL, capi_status::kInvalidValue, "earlier");
  // A null buffer returns the byte count instead: "Success." is eight characters plus the zero,
  // which gives 9.
  EXPECT_EQ(QuarnPlatform_error_message(VI_NULL, 0, nullptr), 9);  // "Success." and its zero
  // sizeof of a string literal counts its zero, so the expected value is the text's length plus
  // one.
  EXPECT_EQ(QuarnPlatform_error_message(vi, capi_status::kBadlyFormedSelector, nullptr),
            static_cast<ViStatus>(sizeof "The repeated capability selector is badly-formed."));
  // An empty text still needs one byte, for the zero.
  EXPECT_EQ(QuarnPlatform_error_message(VI_NULL, static_cast<ViStatus>(0xBFFA7777u), nullptr), 1);
  ViStatus code = 0;
  char text[64] = {};
  // The error set before the size queries reads back unchanged, which shows that those queries
  // recorded nothing.
  ASSERT_EQ(IviSession_GetError(VI_NULL, sizeof text, &code, text), VI_SUCCESS);
  EXPECT_EQ(code, capi_status::kInvalidValue);
  EXPECT_STREQ(text, "earlier");
}

TEST_F(StatusMapTest, SuccessMapsToZeroAndLeavesAPendingErrorObjectAndTheSessionsError) {
  SetSessionError(vi, capi_status::kNullPointer, "earlier");
  PostError("pending");
  EXPECT_EQ(MapHresultToStatus(vi, S_OK), VI_SUCCESS);
  EXPECT_TRUE(ErrorObjectPending());
  EXPECT_EQ(LastError(), std::make_pair(capi_status::kNullPointer, std::string("earlier")));
}

TEST_F(StatusMapTest, HresultsOutsideTheTableAreTheUnmappedStatusWithTheDescription) {
  // S_FALSE is a success code outside the table. It still maps to kUnmapped like the two failures
  // and still takes the description.
  for (HRESULT hr : {S_FALSE, E_NOTIMPL, E_NOINTERFACE}) {
    PostError("QuarnPlatform: odd");
    EXPECT_EQ(MapHresultToStatus(vi, hr), capi_status::kUnmapped);
    EXPECT_EQ(LastError(), std::make_pair(capi_status::kUnmapped, std::string("QuarnPlatform: odd")));
  }
}

TEST_F(StatusMapTest, AFailureWithoutAnErrorObjectRecordsItsOwnTextNotAnOlderOne) {
  SetSessionError(vi, static_cast<ViStatus>(0xBFFA40FDu), "an older, unrelated failure");
  // Without an error object, a failure in the table records its table text with the placeholder
  // unfilled; here 0x80047011 gives 0xBFFA0011.
  EXPECT_EQ(MapHresultToStatus(vi, static_cast<HRESULT>(0x80047011u)),
            static_cast<ViStatus>(0xBFFA0011u));
  EXPECT_EQ(LastError(),
            std::make_pair(static_cast<ViStatus>(0xBFFA0011u),
                           std::string("Does not support this class-compliant feature: method %1")));

  SetSessionError(vi, static_cast<ViStatus>(0xBFFA40FDu), "an older, unrelated failure");
  // A failure outside the table has no text of its own, so the empty text replaces the older one.
  EXPECT_EQ(MapHresultToStatus(vi, E_NOTIMPL), capi_status::kUnmapped);
  EXPECT_EQ(LastError(), std::make_pair(capi_status::kUnmapped, std::string()));
}

// An error object's empty description is what the call said: it is recorded as "", not
// replaced by the status's table text with its placeholder unfilled.
TEST_F(StatusMapTest, AnErrorObjectWithAnEmptyDescriptionRecordsTheEmptyText) {
  // The three codes are a failure in the table, the warning that maps to 0x3FFA4003, and the value
  // of E_NOTIMPL, which the table does not hold. In all three cases the empty description wins.
  for (HRESULT hr : {static_cast<HRESULT>(0x80047010u), static_cast<HRESULT>(0x00044003u),
                     static_cast<HRESULT>(0x80004001u)}) {
    SCOPED_TRACE(hr);
    SetSessionError(vi, capi_status::kNullPointer, "earlier");
    PostError("");
    // Only the recorded text is under test here, so the expected code is whatever the call
    // returned.
    const ViStatus status = MapHresultToStatus(vi, hr);
    EXPECT_EQ(LastError(), std::make_pair(status, std::string()));
    EXPECT_FALSE(ErrorObjectPending());
  }
}

// Unlike a failure, a warning with no error object writes nothing to the session's record.
TEST_F(StatusMapTest, AWarningWithoutAnErrorObjectLeavesTheSessionsErrorAlone) {
  SetSessionError(vi, capi_status::kNullPointer, "earlier");
  EXPECT_EQ(MapHresultToStatus(vi, static_cast<HRESULT>(0x00044003u)),
            static_cast<ViStatus>(0x3FFA4003u));
  EXPECT_EQ(LastError(), std::make_pair(capi_status::kNullPointer, std::string("earlier")));
}

// One case of the buffer rule: the source BSTR, the size passed, whether the buffer pointer is
// null, the expected return, and the expected bytes before the zero.
struct CopyCase {
  std::string behaviour;
  const char16_t* text;  // null: a null BSTR
  ViInt32 size;
  bool nullBuffer;
  ViInt32 result;
  const char* written;  // null: nothing written
};
// Lets gtest print a case by its behaviour text instead of its raw bytes.
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.behaviour; }

class BufferRule : public ::testing::TestWithParam<CopyCase> {};

// Both copy functions must give the same return and the same bytes for every case, so one table
// drives both of them.
TEST_P(BufferRule, CopiesByTheIviBufferRuleThroughBothCopies) {
  const CopyCase& c = GetParam();
  BSTR text = c.text ? SysAllocString(c.text) : nullptr;
  for (auto copy : {&CopyBstrToBuffer, &CopyBstrToFixedBuffer}) {
    char buffer[64];
    // Bytes still holding '#' were never touched, which shows where each copy stopped.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(copy(text, c.nullBuffer ? nullptr : buffer, c.size), c.result);
    if (c.written) {
      // Compares the written text together with its terminating zero.
      EXPECT_EQ(std::string(buffer, std::strlen(c.written) + 1),
                std::string(c.written, std::strlen(c.written) + 1));
      // The byte after the zero must still be '#', so a copy writes exactly the text and one zero.
      EXPECT_EQ(buffer[std::strlen(c.written) + 1], '#') << "nothing written beyond";
    } else {
      // When nothing should be written, the first byte keeps its '#'.
      EXPECT_EQ(buffer[0], '#');
    }
  }
  SysFreeString(text);
}

// Traced for "Revision" (8 characters): size 8 writes seven characters and the zero and returns
// the full need, 9; size 9 fits everything and returns 0. Each ° is two UTF-8 bytes, so "°°°"
// needs 7. Size 4 keeps three bytes and the zero, which splits the second character.
const CopyCase kCopies[] = {
    {"a null buffer writes nothing and asks for the length plus one", u"Revision", 10, true, 9,
     nullptr},
    {"a size of zero writes nothing and asks for the length plus one", u"Revision", 0, false, 9,
     nullptr},
    {"a negative size writes the whole text", u"Revision", -1, false, 0, "Revision"},
    {"a buffer of exactly the length keeps one byte less", u"Revision", 8, false, 9, "Revisio"},
    {"a buffer of one byte gets only the zero", u"Revision", 1, false, 9, ""},
    {"a buffer one longer than the text takes all of it", u"Revision", 9, false, 0, "Revision"},
    {"a null string is the empty text", nullptr, 10, false, 0, ""},
    {"a null string into a null buffer asks for one byte", nullptr, 0, true, 1, nullptr},
    {"non ASCII text is copied in UTF 8 with its exact size", u"Temp \u00b0C \u2264 50", 64,
     false, 0, "Temp \xc2\xb0" "C \xe2\x89\xa4 50"},
    {"non ASCII text cut to size counts bytes", u"\u00b0\u00b0\u00b0", 4, false, 7,
     "\xc2\xb0\xc2"},
};

INSTANTIATE_TEST_SUITE_P(Copies, BufferRule, ::testing::ValuesIn(kCopies),
                         quarn_test::BehaviourName{});

// On failure the buffer stays untouched and the given status comes back. On a warning the copy
// still happens, but the warning is returned instead of the copy's size need.
TEST_F(StatusMapTest, StringResultCopiesUnlessTheCallFailedAndAWarningWinsOverTheCopy) {
  Bstr text("abc");
  char buffer[8] = "zzzzzzz";
  EXPECT_EQ(StringResult(E_FAIL, capi_status::kUnmapped, text.Get(), buffer, 8),
            capi_status::kUnmapped);
  EXPECT_STREQ(buffer, "zzzzzzz");
  const auto warning = static_cast<ViStatus>(0x3FFA4003u);
  EXPECT_EQ(StringResult(0x00044003, warning, text.Get(), buffer, 2), warning);
  EXPECT_STREQ(buffer, "a");
  // "abc" needs four bytes and only two fit, so success returns the copy's own result, 4, after
  // writing "a".
  EXPECT_EQ(StringResult(S_OK, 0, text.Get(), buffer, 2), 4);
  // A success the table does not hold still fills the buffer.
  EXPECT_EQ(StringResult(S_FALSE, capi_status::kUnmapped, text.Get(), buffer, 8),
            capi_status::kUnmapped);
  EXPECT_STREQ(buffer, "abc");
}

}  // namespace
