/*
 * Keeps two text logs, each behind its own mutex: the call log, where addParameter collects
 * pending parameters in one string and logCall writes them after a timestamp and trace name as one
 * flushed line, and a self-test log that is only opened and closed. The call log's atomic open
 * flag lets every writer return before locking while the log is closed. Each writer then rechecks
 * the stream under the lock, because closeFile may run between the flag test and the lock. Open
 * failures become InternalException carrying the catalogue's text.
 */
#include "session/function_logger.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "session/error_catalog.h"
#include "session/internal_exception.h"

namespace {

constexpr std::string_view kCallPrefix = "Function call:  ";

[[noreturn]] void ThrowLogError(HRESULT code) {
  // The code's catalogue text is formatted with no arguments, so any "%s" in it comes out empty.
  throw InternalException(code, ErrorCatalog::FormatErrorMessage(code));
}

// Shared by both logs: the mode check and the open, with the call log's errors.
void OpenLogStream(std::ofstream& file, const std::string& fileName, const std::string& mode) {
  if (file.is_open()) {
    ThrowLogError(E_QUARNPLATFORM_LOG_FILE_ALREADY_OPEN);
  }
  std::ios::openmode openMode;
  if (mode == "w") {
    openMode = std::ios::out | std::ios::trunc;
  } else if (mode == "a") {
    openMode = std::ios::out | std::ios::app;
  } else {
    ThrowLogError(E_QUARNPLATFORM_INVALID_LOG_FILE_ACCESS_MODE);
  }
  // Clears fail bits left by an earlier failed open or write, so the new stream starts in a good
  // state.
  file.clear();
  file.open(fileName, openMode);
  if (!file.is_open()) {
    file.clear();
    ThrowLogError(E_IVI_CANNOT_OPEN_FILE);
  }
}

void CloseLogStream(std::ofstream& file) {
  if (file.is_open()) {
    file.flush();
    file.close();
  }
}

}  // namespace

std::string FormatCallTime(const std::tm& time) {
  static constexpr const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A broken-down time from outside may hold anything; keep the table reads in bounds.
  const char* day = time.tm_wday >= 0 && time.tm_wday < 7 ? kDays[time.tm_wday] : "???";
  const char* month = time.tm_mon >= 0 && time.tm_mon < 12 ? kMonths[time.tm_mon] : "???";
  char buffer[100];
  // %3d pads the day of the month to three places, so day 5 gives "  5" after the month and day 13
  // gives " 13". The year is widened before adding 1900 so an extreme tm_year cannot overflow int.
  const int n = std::snprintf(buffer, sizeof buffer, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", day, month,
                              time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                              static_cast<long long>(time.tm_year) + 1900);
  // snprintf returns the length it wanted, not what fit, so the copy is capped at the 99
  // characters actually written; a negative result yields an empty string.
  return std::string(buffer, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}

std::string FormatCallDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  // A failed conversion yields an empty string rather than a partial one. With six significant
  // digits, 123456.7 is written as "123457".
  return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

void CallParameter::AppendTo(std::string& out) const {
  out.append(name_);
  out.append(" = ");
  switch (kind_) {
    case Kind::Bool:
      out.append(b_ ? "true" : "false");
      break;
    case Kind::Int: {
      // 16 bytes hold any int32_t, whose longest form "-2147483648" has 11 characters.
      char buffer[16];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, i_);
      out.append(buffer, result.ptr);
      break;
    }
    case Kind::Double:
      out.append(FormatCallDouble(d_));
      break;
    case Kind::Text:
      out.append(text_);
      break;
  }
}

FunctionLogger::~FunctionLogger() {
  // closeFile takes a lock and flushes, and either may throw; nothing may escape a destructor.
  try {
    closeFile();
  } catch (...) {
  }
}

void FunctionLogger::openFile(const std::string& fileName, const std::string& mode) {
  std::lock_guard lock(mutex_);
  OpenLogStream(file_, fileName, mode);
  // The flag is raised only after the stream really opened, so lock-free readers never see true
  // without a file. A failed open throws before this point and leaves the flag as it was.
  parameters_.clear();
  open_.store(true, std::memory_order_release);
}

void FunctionLogger::closeFile() {
  std::lock_guard lock(mutex_);
  // Lowered before the flush and close so that writers testing the flag from now on return without
  // waiting for the lock.
  open_.store(false, std::memory_order_release);
  parameters_.clear();
  CloseLogStream(file_);
}

void FunctionLogger::addParameter(const CallParameter& parameter) {
  if (!isOpen()) {
    return;
  }
  std::lock_guard lock(mutex_);
  // The flag was read without the lock, and closeFile may have closed the stream since then.
  if (!file_.is_open()) {
    return;
  }
  if (!parameters_.empty()) {
    parameters_.append(", ");
  }
  parameter.AppendTo(parameters_);
}

void FunctionLogger::logCall(std::string_view traceName, std::initializer_list<CallParameter> parameters) {
  // Nothing can be pending while the log is closed: addParameter drops, closeFile forgets.
  if (!isOpen()) {
    return;
  }
  std::string line;
  // Leaves room for the prefix, the 24-character time, the two and four blanks, the name and some
  // parameters, so short lines allocate once.
  line.reserve(kCallPrefix.size() + 24 + 2 + traceName.size() + 4 + 64);
  line.append(kCallPrefix);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm instead of a shared buffer, so concurrent calls do not race.
  // If it fails, the time is left out of the line.
  if (localtime_r(&now, &local) != nullptr) {
    line.append(FormatCallTime(local));
  }
  line.append("  ");
  line.append(traceName);
  line.append("    ");

  // Only the pending parameters and the write need the lock; the time and trace name were
  // formatted before taking it.
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) {
    return;
  }
  // Pending parameters go first, and when there are some, the first given parameter needs ", "
  // before it. For example, pending "a = 1" and a given b of 2 give "a = 1, b = 2".
  bool first = parameters_.empty();
  line.append(parameters_);
  parameters_.clear();
  for (const CallParameter& p : parameters) {
    if (!first) {
      line.append(", ");
    }
    first = false;
    p.AppendTo(line);
  }
  line.push_back('\n');
  file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Flushed at once, so each call line reaches the file before logCall returns.
  file_.flush();
}

void FunctionLogger::writeLine(std::string line) {
  if (!isOpen()) {
    return;
  }
  // The line feed is added before locking, which keeps only the write under the lock.
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) {
    return;
  }
  file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  file_.flush();
}

void FunctionLogger::flush() {
  if (!isOpen()) {
    return;
  }
  std::lock_guard lock(mutex_);
  if (file_.is_open()) {
    file_.flush();
  }
}

SelfTestLogger::~SelfTestLogger() {
  try {
    closeFile();
  } catch (...) {
  }
}

void SelfTestLogger::openFile(const std::string& fileName, const std::string& mode) {
  std::lock_guard lock(mutex_);
  OpenLogStream(file_, fileName, mode);
}

void SelfTestLogger::closeFile() {
  std::lock_guard lock(mutex_);
  CloseLogStream(file_);
}

bool SelfTestLogger::isOpen() const {
  // With no atomic flag here, the stream is checked under the lock; mutex_ is mutable so this
  // const method can take it.
  std::lock_guard lock(mutex_);
  return file_.is_open();
}
