#pragma once
// The session's error catalogue: the texts of every error and warning code the driver can meet,
// message formatting, the one report of a failure (a call-log line, then the exception that leaves
// the implementation layer) and the session's two error queues.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "platform/types.h"
#include "session/internal_exception.h"

class FunctionLogger;

// ---- Codes -------------------------------------------------------------------------------------
// Named once here so that the rest of the driver never spells a raw number.

// IVI inherent errors.
constexpr HRESULT E_IVI_CANNOT_RECOVER = MakeHresult(0x80047000);
constexpr HRESULT E_IVI_INSTRUMENT_STATUS = MakeHresult(0x80047001);
constexpr HRESULT E_IVI_CANNOT_OPEN_FILE = MakeHresult(0x80047002);
constexpr HRESULT E_IVI_READING_FILE = MakeHresult(0x80047003);
constexpr HRESULT E_IVI_WRITING_FILE = MakeHresult(0x80047004);
constexpr HRESULT E_IVI_INVALID_PATHNAME = MakeHresult(0x8004700B);
constexpr HRESULT E_IVI_INVALID_VALUE = MakeHresult(0x80047010);
constexpr HRESULT E_IVI_FUNCTION_NOT_SUPPORTED = MakeHresult(0x80047011);
constexpr HRESULT E_IVI_ATTRIBUTE_NOT_SUPPORTED = MakeHresult(0x80047012);
constexpr HRESULT E_IVI_VALUE_NOT_SUPPORTED = MakeHresult(0x80047013);
constexpr HRESULT E_IVI_NOT_INITIALIZED = MakeHresult(0x8004701D);
constexpr HRESULT E_IVI_UNKNOWN_CHANNEL_NAME = MakeHresult(0x80047020);
constexpr HRESULT E_IVI_TOO_MANY_OPEN_FILES = MakeHresult(0x80047023);
constexpr HRESULT E_IVI_CHANNEL_NAME_REQUIRED = MakeHresult(0x80047044);
constexpr HRESULT E_IVI_MISSING_OPTION_NAME = MakeHresult(0x80047049);
constexpr HRESULT E_IVI_MISSING_OPTION_VALUE = MakeHresult(0x8004704A);
constexpr HRESULT E_IVI_BAD_OPTION_NAME = MakeHresult(0x8004704B);
constexpr HRESULT E_IVI_BAD_OPTION_VALUE = MakeHresult(0x8004704C);
constexpr HRESULT E_IVI_OUT_OF_MEMORY = MakeHresult(0x80047056);
constexpr HRESULT E_IVI_OPERATION_PENDING = MakeHresult(0x80047057);
constexpr HRESULT E_IVI_NULL_POINTER = MakeHresult(0x80047058);
constexpr HRESULT E_IVI_UNEXPECTED_RESPONSE = MakeHresult(0x80047059);
constexpr HRESULT E_IVI_FILE_NOT_FOUND = MakeHresult(0x8004705B);
constexpr HRESULT E_IVI_INVALID_FILE_FORMAT = MakeHresult(0x8004705C);
constexpr HRESULT E_IVI_STATUS_NOT_AVAILABLE = MakeHresult(0x8004705D);
constexpr HRESULT E_IVI_ID_QUERY_FAILED = MakeHresult(0x8004705E);
constexpr HRESULT E_IVI_RESET_FAILED = MakeHresult(0x8004705F);
constexpr HRESULT E_IVI_RESOURCE_UNKNOWN = MakeHresult(0x80047060);
constexpr HRESULT E_IVI_ALREADY_INITIALIZED = MakeHresult(0x80047061);
constexpr HRESULT E_IVI_CANNOT_CHANGE_SIMULATION_STATE = MakeHresult(0x80047062);
constexpr HRESULT E_IVI_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR = MakeHresult(0x80047063);
constexpr HRESULT E_IVI_INVALID_RANGE_IN_SELECTOR = MakeHresult(0x80047064);
constexpr HRESULT E_IVI_UNKNOWN_NAME_IN_SELECTOR = MakeHresult(0x80047065);
constexpr HRESULT E_IVI_BADLY_FORMED_SELECTOR = MakeHresult(0x80047066);
constexpr HRESULT E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER = MakeHresult(0x80047067);

// IVI inherent warnings.
constexpr HRESULT S_IVI_NSUP_ID_QUERY = MakeHresult(0x00047065);
constexpr HRESULT S_IVI_NSUP_RESET = MakeHresult(0x00047066);
constexpr HRESULT S_IVI_NSUP_SELF_TEST = MakeHresult(0x00047067);
constexpr HRESULT S_IVI_NSUP_ERROR_QUERY = MakeHresult(0x00047068);
constexpr HRESULT S_IVI_NSUP_REV_QUERY = MakeHresult(0x00047069);

// IVI LxiSync errors.
constexpr HRESULT E_IVILXISYNC_ALARM_TIME_INVALID = MakeHresult(0x80043001);
constexpr HRESULT E_IVILXISYNC_EVENT_SOURCE_EXISTS = MakeHresult(0x80043002);
constexpr HRESULT E_IVILXISYNC_OUT_OF_EVENT_RESOURCES = MakeHresult(0x80043003);
constexpr HRESULT E_IVILXISYNC_EVENT_SOURCE_NONEXISTENT = MakeHresult(0x80043004);
constexpr HRESULT E_IVILXISYNC_EVENT_SOURCE_NOT_SET = MakeHresult(0x80043005);
constexpr HRESULT E_IVILXISYNC_EVENT_SOURCE_INVALID = MakeHresult(0x80043006);
constexpr HRESULT E_IVILXISYNC_ALARM_EXISTS = MakeHresult(0x80043007);
constexpr HRESULT E_IVILXISYNC_ALARM_NONEXISTENT = MakeHresult(0x80043008);
constexpr HRESULT E_IVILXISYNC_DRIVEN_WIRED_OR_BIAS = MakeHresult(0x80043009);
constexpr HRESULT E_IVILXISYNC_CANNOT_REMOVE_RESERVED = MakeHresult(0x80043010);

// The generic driver errors.
constexpr HRESULT E_QUARNPLATFORM_DRIVER_ERROR = MakeHresult(0x800440FF);
constexpr HRESULT E_QUARNPLATFORM_TRIGGER_NOT_SOFTWARE = MakeHresult(0x80041001);

// The driver's own errors and warnings (E_QUARNPLATFORM_INTERNAL ... S_QUARNPLATFORM_READ_TIMEOUT)
// are the error-code enumeration of the type library, QuarnPlatform/QuarnPlatformLibEnums.h.

// ---- Tables ------------------------------------------------------------------------------------

// One row of a fixed text table. Rows are written with the unsigned form of the code, as the
// codes are usually read.
struct ErrorTableRow {
  constexpr ErrorTableRow(uint32_t c, const char* t) : code(MakeHresult(c)), text(t) {}
  HRESULT code;
  const char* text;
};

// IVI inherent, IVI LxiSync and generic codes, in the order the catalogue loads them.
extern const std::array<ErrorTableRow, 53> StandardMessageTable;
// The driver's own codes, in the order the catalogue loads them.
extern const std::array<ErrorTableRow, 95> DriverMessageTable;
// Codes reported by devices and their firmware; each code once.
extern const std::array<ErrorTableRow, 519> DeviceErrorTable;
// IVI class codes, searched from the first row; the last row is the fallback, its code never
// compared.
extern const std::array<ErrorTableRow, 39> StandardErrorTable;

// Fills a catalogue text: each "%s" in turn takes the next argument, a "%s" beyond the arguments
// is left empty, and every other character (a stray "%" included) is copied as it is. Arguments
// are inserted verbatim.
std::string SubstituteArguments(std::string_view text, std::span<const std::string_view> arguments);

// ---- Catalogue ---------------------------------------------------------------------------------

// One queued error.
struct ErrorEntry {
  HRESULT code;
  std::string message;
};

// Embedded in the session. Texts are shared by every session of the process and never change,
// so formatting takes no lock; only the two queues are guarded.
class ErrorCatalog {
 public:
  // The report writes its "Error:  " and "Warning:  " lines to this call log. The session's
  // catalogue is built before its logger, so the session passes &functionLogger: GCC warns about
  // binding a reference to a member not yet constructed, not about taking its address. A null
  // logger leaves reports unlogged.
  explicit ErrorCatalog(FunctionLogger* logger);
  explicit ErrorCatalog(FunctionLogger& logger) : ErrorCatalog(&logger) {}
  ~ErrorCatalog();
  ErrorCatalog(const ErrorCatalog&) = delete;
  ErrorCatalog& operator=(const ErrorCatalog&) = delete;

  // The text of code with up to five arguments in place of its "%s" conversions; unused
  // arguments are ignored. An unknown code gives "(undefined error)". Never fails for a code.
  static std::string FormatErrorMessage(HRESULT code, std::string_view arg1 = {},
                                        std::string_view arg2 = {}, std::string_view arg3 = {},
                                        std::string_view arg4 = {}, std::string_view arg5 = {});

  // Writes "Error:  " (negative code) or "Warning:  " (zero or positive) and the message to the
  // call log, then throws Harrowline::QuarnException with the same code and message.
  [[noreturn]] void ReportErrorAndThrow(InternalException e);

  // 0 when the async queue is empty; otherwise throws Harrowline::QuarnException
  // E_QUARNPLATFORM_ASYNC_ERROR and leaves the queue as it is.
  HRESULT ThrowIfAsyncErrors();

  // Takes the oldest pending error, else the oldest async one, else yields 0 and "Success".
  // Returns 0. A null out pointer is refused with InternalException E_IVI_NULL_POINTER.
  HRESULT PopError(HRESULT* code, std::string* message);

  // Empties both queues. Returns 0.
  HRESULT Clear();

  // The code-to-text maps the lookup consults before the two tables.
  static const std::map<HRESULT, std::string_view>& standardMessages();
  static const std::map<HRESULT, std::string_view>& driverMessages();

 private:
  friend class ErrorCatalogTestAccess;

  static std::map<HRESULT, std::string_view> LoadStandardMessages();
  static std::map<HRESULT, std::string_view> LoadDriverMessages();
  static std::string_view LookupText(HRESULT code);

  std::mutex mutex_;
  std::deque<ErrorEntry> asyncErrors;
  std::deque<ErrorEntry> pendingErrors;
  FunctionLogger* logger_;
};
