/*
 * Turns message-table ids and raw HRESULTs into COM error objects on the calling thread. Each
 * Report helper fills a message text with its inserts through FormatMessageId, appends an optional
 * detail, and passes the text to SetErrorInfoForId. The platform reporter resolves that to the
 * message's HRESULT and help context, then calls Post. Post builds the IErrorInfo, tagging it with
 * the current call's interface (GUID_NULL outside a call) and the source class's ProgID. Every
 * path returns a failure HRESULT for the caller to pass on.
 */
#include "com/framework/error_reporter.h"

#include <new>

#include "com/framework/call_context.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "session/internal_exception.h"

namespace {
constexpr const char* kUnknownMessageFormat =
    "Internal Error: Unable to retrieve and format error message from message table.\n"
    "Resource ID = %d\nLanguage ID = %d\nReason = '%s'";
constexpr const char* kUnknownMessageReason = "The message number is not in the message table.";
}  // namespace

// This returns "" when the thread has no error object or its description cannot be read. Reading
// the object also removes it from the thread.
std::string TakeThreadErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return {};
  Bstr description;
  if (FAILED(info->GetDescription(description.Receive()))) return {};
  return description.Utf8();
}

CErrorReporter::CErrorReporter(REFCLSID errorSource, ICallContextProvider* calls)
    : errorSource_(errorSource), calls_(calls) {}

const IID& CErrorReporter::CurrentIid() const {
  // Both helpers fall back to an empty answer when there is no provider or the thread has no call
  // in progress.
  const MethodDescriptor* call = calls_ ? calls_->GetCurrentCall() : nullptr;
  return call ? call->Iid() : GUID_NULL;
}

std::string CErrorReporter::CurrentMethodName() const {
  const MethodDescriptor* call = calls_ ? calls_->GetCurrentCall() : nullptr;
  return call ? call->MethodName() : std::string();
}

HRESULT CErrorReporter::Post(REFIID iid, HRESULT hr, std::string_view text, DWORD helpContext,
                             std::string_view helpFile) {
  // S_OK is not a failure, so it is turned into DISP_E_EXCEPTION. Callers such as FormatMessageId
  // pass S_OK on purpose, to get a failing result.
  const HRESULT result = hr == S_OK ? DISP_E_EXCEPTION : hr;
  try {
    std::u16string description = Utf16FromUtf8(text);
    ComPtr<ICreateErrorInfo> created;
    // If no error object can be created, the caller still gets its failure code, just without a
    // description.
    if (FAILED(CreateErrorInfo(created.Receive()))) return result;
    created->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(errorSource_, &progId))) {
      created->SetSource(progId);
      CoTaskMemFree(progId);
    }
    // Help data is attached only when both a nonzero context and a file name are given.
    if (helpContext != 0 && !helpFile.empty()) {
      std::u16string file = Utf16FromUtf8(helpFile);
      created->SetHelpFile(file.data());
      created->SetHelpContext(helpContext);
    }
    // Only a failed description is treated as out of memory. Failures from SetGUID, SetSource and
    // the help setters are ignored.
    if (FAILED(created->SetDescription(description.data()))) return E_OUTOFMEMORY;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(created->QueryInterface(IID_IErrorInfo, info.ReceiveVoid())))
      SetErrorInfo(0, info.Get());
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CErrorReporter::ReportHResult(HRESULT hr, std::string_view text) {
  return Post(GUID_NULL, hr, text, 0, {});
}

HRESULT CErrorReporter::ReportException(const Harrowline::QuarnException& exception) {
  try {
    return ReportHResult(exception.code, std::string(kMessagePrefix) + exception.message);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CErrorReporter::FormatMessageId(int id, std::span<const std::string_view> inserts,
                                        std::string* text) {
  const MessageInfo* message = FindMessage(id);
  // For an unknown id, an internal-error text is posted and DISP_E_EXCEPTION is returned.
  // ReportWithDetail then returns it without appending any detail.
  if (!message) {
    return Post(GUID_NULL, S_OK, FormatText(kUnknownMessageFormat, id, 0, kUnknownMessageReason), 0,
                {});
  }
  try {
    std::string filled(kMessagePrefix);
    filled += FormatMessageText(message->text, inserts);
    *text = TrimText(filled);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CErrorReporter::Report(MessageId id, MessageInserts inserts) {
  return ReportWithDetail(static_cast<int>(id), {}, std::span(inserts.begin(), inserts.size()));
}

HRESULT CErrorReporter::ReportWithDetail(MessageId id, std::string_view detail,
                                         MessageInserts inserts) {
  return ReportWithDetail(static_cast<int>(id), detail, std::span(inserts.begin(), inserts.size()));
}

HRESULT CErrorReporter::ReportWithDetail(int id, std::string_view detail,
                                         std::span<const std::string_view> inserts) {
  std::string text;
  HRESULT hr = FormatMessageId(id, inserts, &text);
  if (FAILED(hr)) return hr;
  // For example, the text "X" with the detail "D" becomes "X\r\nD".
  if (!detail.empty()) text.append("\r\n").append(detail);
  return SetErrorInfoForId(id, text);
}

HRESULT CErrorReporter::ReportIoError(std::string_view detail) {
  const std::string description = TakeThreadErrorDescription();
  // The pending thread error's description is taken as the insert and removed from the thread
  // before the new error object is set.
  return ReportWithDetail(MessageId::IoGeneral, detail, {description});
}

HRESULT CErrorReporter::ReportIoTimeout(std::string_view detail) {
  const std::string description = TakeThreadErrorDescription();
  return ReportWithDetail(MessageId::IoTimeout, detail, {description});
}

HRESULT CErrorReporter::ReportModelNotSupported(std::string_view insert, std::string_view detail) {
  return ReportWithDetail(MessageId::ModelNotSupported, detail, {insert});
}

HRESULT CErrorReporter::ReportMethodNotSupported(std::string_view method, std::string_view detail) {
  return ReportWithDetail(MessageId::MethodNotSupported, detail, {method});
}

HRESULT CErrorReporter::ReportPropertyNotSupported(std::string_view property,
                                                   std::string_view detail) {
  return ReportWithDetail(MessageId::PropertyNotSupported, detail, {property});
}

HRESULT CErrorReporter::ReportInvalidValue(std::string_view method, std::string_view parameter,
                                           std::string_view value, std::string_view detail) {
  // The inserts go in the order the message text numbers them: value, method, parameter.
  return ReportWithDetail(MessageId::InvalidValue, detail, {value, method, parameter});
}

HRESULT CErrorReporter::ReportNullPointer(std::string_view method, std::string_view parameter,
                                          std::string_view detail) {
  return ReportWithDetail(MessageId::NullPointer, detail, {method, parameter});
}

HRESULT CErrorReporter::ReportEnumValueNotSupported(std::string_view value,
                                                    std::string_view parameter,
                                                    std::string_view method,
                                                    std::string_view detail) {
  return ReportWithDetail(MessageId::EnumValueNotSupported, detail, {value, parameter, method});
}

HRESULT CErrorReporter::ReportUnknownPhysicalSelector(std::string_view detail) {
  return ReportWithDetail(MessageId::UnknownPhysicalSelector, detail);
}

std::string CErrorReporter::BoolValueText(bool value) { return value ? "True" : "False"; }

std::string CErrorReporter::IntValueText(int value, const char* format) {
  return FormatText(format, value);
}

std::string CErrorReporter::DoubleValueText(double value, const char* format) {
  return FormatText(format, value);
}

std::string CErrorReporter::WideValueText(std::u16string_view value) {
  return Utf8FromUtf16(value);
}

HRESULT CQuarnPlatformErrorReporter::SetErrorInfoForId(int id, std::string_view text) {
  const MessageInfo* message = FindMessage(id);
  // An id missing from the table is posted as E_UNEXPECTED without help data. A known id carries
  // its own HRESULT, help context and kHelpFile.
  if (!message) return Post(CurrentIid(), E_UNEXPECTED, text, 0, {});
  return Post(CurrentIid(), message->code, text, message->helpContext, kHelpFile);
}
