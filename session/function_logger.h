#pragma once
// The session's call log and self-test log.
//
// Recording a call:
//
//   logger.logCall("ImpPlatform::put_LXIDomain", {{"val", val}});
//   logger.logCall("ImpQuarnInherent::Close");
//
// writes, when the call log is open,
//
//   Function call:  Sun Dec 13 20:14:38 2026  ImpPlatform::put_LXIDomain    val = 5
//
// Each parameter is a name and a bool, a 32-bit integer, a double or a text; values are only
// turned into text when the log is open, so with the log closed a call costs one atomic load and
// allocates nothing. The one-call form builds the whole line under the logger's lock, so calls
// made at once through different objects of one driver never mix their parameters.
//
// addParameter() followed by logCall() is the same in two steps: the parameters wait for the next
// call line, ahead of any given to logCall() itself. They are dropped while the log is closed.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/types.h"

// One recorded parameter: name and value, both borrowed for the duration of the call.
class CallParameter {
 public:
  CallParameter(std::string_view name, bool value) : name_(name), kind_(Kind::Bool), b_(value) {}
  CallParameter(std::string_view name, int32_t value) : name_(name), kind_(Kind::Int), i_(value) {}
  CallParameter(std::string_view name, double value) : name_(name), kind_(Kind::Double), d_(value) {}
  CallParameter(std::string_view name, std::string_view value)
      : name_(name), kind_(Kind::Text), text_(value) {}
  // Without these two a string literal or std::string would bind to the bool form.
  CallParameter(std::string_view name, const char* value)
      : name_(name), kind_(Kind::Text), text_(value) {}
  CallParameter(std::string_view name, const std::string& value)
      : name_(name), kind_(Kind::Text), text_(value) {}

  // Appends name, " = " and the value in its log form.
  void AppendTo(std::string& out) const;

 private:
  enum class Kind { Bool, Int, Double, Text };
  std::string_view name_;
  Kind kind_;
  union {
    bool b_;
    int32_t i_;
    double d_;
  };
  std::string_view text_;
};

// The 24-character asctime form of a broken-down time, without asctime's line feed; always in
// English whatever the process locale.
std::string FormatCallTime(const std::tm& time);

// A double as the call log writes it: six significant digits, fixed or exponent form as %g
// chooses (0.5, 1e+06).
std::string FormatCallDouble(double value);

class FunctionLogger {
 public:
  FunctionLogger() = default;
  // Closes an open log; a failure is ignored.
  virtual ~FunctionLogger();
  FunctionLogger(const FunctionLogger&) = delete;
  FunctionLogger& operator=(const FunctionLogger&) = delete;

  // mode "w" truncates, "a" appends (exact, case-sensitive). Throws InternalException
  // E_QUARNPLATFORM_LOG_FILE_ALREADY_OPEN (the open file stays open),
  // E_QUARNPLATFORM_INVALID_LOG_FILE_ACCESS_MODE or E_IVI_CANNOT_OPEN_FILE.
  void openFile(const std::string& fileName, const std::string& mode);
  // When open: flushes, then closes; a close failure is not reported.
  void closeFile();
  bool isOpen() const { return open_.load(std::memory_order_acquire); }

  // Kept with the open log; nothing consults it.
  void setLogLevel(int32_t level) { logLevel_.store(level, std::memory_order_relaxed); }
  int32_t logLevel() const { return logLevel_.load(std::memory_order_relaxed); }

  void addParameter(std::string_view name, bool value) { addParameter(CallParameter(name, value)); }
  void addParameter(std::string_view name, int32_t value) { addParameter(CallParameter(name, value)); }
  void addParameter(std::string_view name, double value) { addParameter(CallParameter(name, value)); }
  void addParameter(std::string_view name, std::string_view value) {
    addParameter(CallParameter(name, value));
  }
  void addParameter(std::string_view name, const char* value) { addParameter(CallParameter(name, value)); }
  void addParameter(std::string_view name, const std::string& value) {
    addParameter(CallParameter(name, value));
  }
  void addParameter(const CallParameter& parameter);

  // Writes "Function call:  ", the local time, two blanks, the trace name, four blanks and the
  // parameters (", " between them), then forgets the recorded parameters.
  void logCall(std::string_view traceName, std::initializer_list<CallParameter> parameters = {});

  // When open: writes the line and a line feed and flushes, so the line is on disk on return.
  virtual void writeLine(std::string line);
  // When open: flushes the file.
  virtual void flush();

 private:
  std::mutex mutex_;
  std::ofstream file_;
  std::atomic<bool> open_{false};
  std::atomic<int32_t> logLevel_{0};
  std::string parameters_;
};

// Opened and closed with the call log's rules; this driver writes nothing to it.
class SelfTestLogger {
 public:
  SelfTestLogger() = default;
  ~SelfTestLogger();
  SelfTestLogger(const SelfTestLogger&) = delete;
  SelfTestLogger& operator=(const SelfTestLogger&) = delete;

  // Same modes and errors as FunctionLogger::openFile.
  void openFile(const std::string& fileName, const std::string& mode);
  void closeFile();
  bool isOpen() const;

 private:
  mutable std::mutex mutex_;
  std::ofstream file_;
};
