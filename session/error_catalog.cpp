/*
 * Turns HRESULT codes into message text and keeps the session's queued errors. Text is looked up
 * in the standard and driver maps, which are built once into function-local statics shared by
 * every catalog. After them come the device table and then the standard error table, whose last
 * row answers any code not found; FormatErrorMessage fills its %s marks with up to five arguments.
 * Two queues, pending and async, share one mutex: PopError drains pending before async,
 * ThrowIfAsyncErrors only tests async, and Clear empties both.
 */
#include "session/error_catalog.h"

#include <algorithm>

#include "session/function_logger.h"

namespace {

constexpr std::string_view kNestedErrorText =
    "An error occurred while processing another error. The error being processed had error code ";

std::map<HRESULT, std::string_view> MapOf(std::span<const ErrorTableRow> rows) {
  std::map<HRESULT, std::string_view> map;
  for (const ErrorTableRow& row : rows) {
    // emplace keeps the first row for a code listed twice.
    map.emplace(row.code, row.text);
  }
  return map;
}

const ErrorTableRow* FindRow(std::span<const ErrorTableRow> rows, HRESULT code) {
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [code](const ErrorTableRow& row) { return row.code == code; });
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// Arguments fill the %s marks in order; marks beyond the arguments become empty and arguments
// beyond the marks are dropped. Example: "Bad value %s for %s" with only "x" gives "Bad value x
// for ".
std::string SubstituteArguments(std::string_view text, std::span<const std::string_view> arguments) {
  std::string out;
  std::size_t reserve = text.size();
  for (std::string_view a : arguments) {
    reserve += a.size();
  }
  out.reserve(reserve);

  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t hit = text.find("%s", pos);
    if (hit == std::string_view::npos) {
      break;
    }
    out.append(text.substr(pos, hit - pos));
    if (next < arguments.size()) {
      out.append(arguments[next]);
    }
    ++next;
    pos = hit + 2;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

ErrorCatalog::ErrorCatalog(FunctionLogger* logger) : logger_(logger) {
  Clear();
  // Build the shared maps now rather than on the first error, so a failure to build them shows
  // when the session is made.
  standardMessages();
  driverMessages();
}

ErrorCatalog::~ErrorCatalog() {
  // Clear takes the mutex, which can throw; the destructor swallows it so nothing escapes.
  try {
    Clear();
  } catch (...) {
  }
}

std::map<HRESULT, std::string_view> ErrorCatalog::LoadStandardMessages() {
  return MapOf(StandardMessageTable);
}

std::map<HRESULT, std::string_view> ErrorCatalog::LoadDriverMessages() {
  return MapOf(DriverMessageTable);
}

const std::map<HRESULT, std::string_view>& ErrorCatalog::standardMessages() {
  // C++ initialises a function-local static once, even under concurrent first calls.
  static const std::map<HRESULT, std::string_view> map = LoadStandardMessages();
  return map;
}

const std::map<HRESULT, std::string_view>& ErrorCatalog::driverMessages() {
  static const std::map<HRESULT, std::string_view> map = LoadDriverMessages();
  return map;
}

std::string_view ErrorCatalog::LookupText(HRESULT code) {
  for (const auto* map : {&standardMessages(), &driverMessages()}) {
    const auto it = map->find(code);
    // An empty text in either map falls through to the later tables.
    if (it != map->end() && !it->second.empty()) {
      return it->second;
    }
  }
  if (const ErrorTableRow* row = FindRow(DeviceErrorTable, code)) {
    return row->text;
  }
  // Every row but the last is searched; the last is the fallback, so the table needs at least one
  // row.
  const auto regular = std::span<const ErrorTableRow>(StandardErrorTable).first(StandardErrorTable.size() - 1);
  if (const ErrorTableRow* row = FindRow(regular, code)) {
    return row->text;
  }
  return StandardErrorTable.back().text;
}

std::string ErrorCatalog::FormatErrorMessage(HRESULT code, std::string_view arg1, std::string_view arg2,
                                             std::string_view arg3, std::string_view arg4,
                                             std::string_view arg5) {
  const std::array<std::string_view, 5> arguments{arg1, arg2, arg3, arg4, arg5};
  return SubstituteArguments(LookupText(code), arguments);
}

void ErrorCatalog::ReportErrorAndThrow(InternalException e) {
  try {
    if (logger_ != nullptr) {
      // Negative codes, the HRESULT failures, log as errors, all others as warnings.
      std::string line = e.code < 0 ? "Error:  " : "Warning:  ";
      line += e.message;
      logger_->writeLine(std::move(line));
      logger_->flush();
    }
  } catch (const InternalException&) {
    // A logging failure thrown as InternalException is replaced by the internal code with the
    // nested text and the decimal code; with logging done, e leaves as a QuarnException with its
    // own code and message.
    throw Harrowline::QuarnException(E_QUARNPLATFORM_INTERNAL,
                                     std::string(kNestedErrorText) + std::to_string(e.code) + "\n");
  }
  throw Harrowline::QuarnException(e.code, std::move(e.message));
}

HRESULT ErrorCatalog::ThrowIfAsyncErrors() {
  std::lock_guard lock(mutex_);
  // Queued async errors are left in place; PopError is what removes them.
  if (asyncErrors.empty()) {
    return S_OK;
  }
  throw Harrowline::QuarnException(E_QUARNPLATFORM_ASYNC_ERROR,
                                   FormatErrorMessage(E_QUARNPLATFORM_ASYNC_ERROR));
}

HRESULT ErrorCatalog::PopError(HRESULT* code, std::string* message) {
  if (code == nullptr || message == nullptr) {
    throw InternalException(E_IVI_NULL_POINTER,
                            FormatErrorMessage(E_IVI_NULL_POINTER, "ErrorCatalog::PopError",
                                               code == nullptr ? "code" : "message"));
  }
  std::lock_guard lock(mutex_);
  // Pending errors come out before async ones, each queue oldest first.
  for (std::deque<ErrorEntry>* queue : {&pendingErrors, &asyncErrors}) {
    if (!queue->empty()) {
      *code = queue->front().code;
      *message = std::move(queue->front().message);
      queue->pop_front();
      return S_OK;
    }
  }
  *code = S_OK;
  *message = FormatErrorMessage(S_OK);
  // With both queues empty the answer is S_OK with S_OK's catalogue text; the return value is S_OK
  // in every case.
  return S_OK;
}

HRESULT ErrorCatalog::Clear() {
  std::lock_guard lock(mutex_);
  asyncErrors.clear();
  pendingErrors.clear();
  return S_OK;
}
