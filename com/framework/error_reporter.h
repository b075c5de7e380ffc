#pragma once
// The error reporter: every error the object interface reports leaves as an HRESULT together
// with an error object posted on the calling thread (SetErrorInfo). Callers name a message of
// the message table (com/framework/message_table.h) with its inserts and an optional detail:
//
//   reporter.Report(MessageId::NullPointer, {"get_Count", "val"});           // 0x80047058
//   reporter.ReportWithDetail(MessageId::IdQueryFailed, "Unrecognized model: X.");
//   catch (const Harrowline::QuarnException& e) { return reporter.ReportException(e); }
//
// A report's description is the message text ("QuarnPlatform: ..."), its inserts filled in,
// white space trimmed, and a non-empty detail appended after "\r\n". Its error object carries
// the IID of the calling thread's innermost call (GUID_NULL outside every call), the source (the
// ProgID registered for the error-source class; none when it is not registered) and, for
// messages with a help context other than 0, that context and "QuarnPlatform.chm". The result
// is the message's HRESULT (positive for the warnings 37 to 41 and 70 to 73, which are posted
// as error objects all the same), or 0x80020009 where that HRESULT would be 0 (message 1).
// An unknown message number posts an internal-error text and answers 0x80020009.
//
// ReportHResult posts a ready text (IID GUID_NULL, no help) and answers the HRESULT given
// (0x80020009 for 0). The reporter has no lock and no state beyond its two members: it runs on
// the caller's thread, under the lock the wrapper holds.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "com/framework/message_table.h"
#include "platform/types.h"

class ICallContextProvider;
namespace Harrowline {
class QuarnException;
}

using MessageInserts = std::initializer_list<std::string_view>;

// The description of the calling thread's current error object, which this takes away; empty
// when there is none.
std::string TakeThreadErrorDescription();

class CErrorReporter {
 public:
  CErrorReporter(REFCLSID errorSource, ICallContextProvider* calls);
  virtual ~CErrorReporter() = default;
  CErrorReporter(const CErrorReporter&) = delete;
  CErrorReporter& operator=(const CErrorReporter&) = delete;

  HRESULT ReportHResult(HRESULT hr, std::string_view text);
  // The implementation layer's exception as the bodies report it: its HRESULT with
  // "QuarnPlatform: " and its message.
  HRESULT ReportException(const Harrowline::QuarnException& exception);
  HRESULT Report(MessageId id, MessageInserts inserts = {});
  HRESULT ReportWithDetail(MessageId id, std::string_view detail, MessageInserts inserts = {});
  HRESULT ReportWithDetail(int id, std::string_view detail,
                           std::span<const std::string_view> inserts);

  // Message 42 or 43; insert 1 is the description of the thread's current error object, which
  // this takes away (empty when there is none).
  HRESULT ReportIoError(std::string_view detail = {});
  HRESULT ReportIoTimeout(std::string_view detail = {});
  // Message 44 ("... slot (%s) ...") with the one insert.
  HRESULT ReportModelNotSupported(std::string_view insert, std::string_view detail = {});
  // Messages 9 and 10. Pass CurrentMethodName() where the method in progress is meant.
  HRESULT ReportMethodNotSupported(std::string_view method, std::string_view detail = {});
  HRESULT ReportPropertyNotSupported(std::string_view property, std::string_view detail = {});
  // Message 8: "Invalid value '%1' for method '%2', parameter '%3'."; the *ValueText functions
  // make the value's text.
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter,
                             std::string_view value, std::string_view detail = {});
  // Message 22 (method, parameter) and message 11 (value, parameter, method).
  HRESULT ReportNullPointer(std::string_view method, std::string_view parameter,
                            std::string_view detail = {});
  HRESULT ReportEnumValueNotSupported(std::string_view value, std::string_view parameter,
                                      std::string_view method, std::string_view detail = {});
  // Message 36, for the collections' Item.
  HRESULT ReportUnknownPhysicalSelector(std::string_view detail = {});

  // The method literal of the calling thread's innermost call; empty outside every call.
  std::string CurrentMethodName() const;

  // Values as message 8 shows them: a bool as "True" or "False", numbers with a printf format
  // (the nodes pass "%d" and "%.15g"), wide text converted to narrow text.
  static std::string BoolValueText(bool value);
  static std::string IntValueText(int value, const char* format);
  static std::string DoubleValueText(double value, const char* format);
  static std::string WideValueText(std::u16string_view value);

  // The trimmed, filled-in text of message `id` into *text; S_OK. For an unknown number it posts
  // the internal-error text instead and answers its result (0x80020009).
  HRESULT FormatMessageId(int id, std::span<const std::string_view> inserts, std::string* text);
  // Posts `text` as the error object of message `id` and answers the message's HRESULT;
  // E_UNEXPECTED (help context 0) for an unknown number.
  virtual HRESULT SetErrorInfoForId(int id, std::string_view text) = 0;

 protected:
  // The posting rule shared by every report.
  HRESULT Post(REFIID iid, HRESULT hr, std::string_view text, DWORD helpContext,
               std::string_view helpFile);
  const IID& CurrentIid() const;

 private:
  CLSID errorSource_;
  ICallContextProvider* calls_;
};

// The driver's reporter: messages, HRESULTs and help contexts of the driver's message table.
// The root object makes one with its class identifier as error source.
class CQuarnPlatformErrorReporter : public CErrorReporter {
 public:
  using CErrorReporter::CErrorReporter;
  HRESULT SetErrorInfoForId(int id, std::string_view text) override;
};
