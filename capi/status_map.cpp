#include "capi/status_map.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "capi/session_bridge.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/ivi_session/ivi_session.h"

namespace {

struct StatusTables {
  std::unordered_map<HRESULT, ViStatus> statusOf;
  std::unordered_map<ViStatus, std::string_view> textOf;

  StatusTables() {
#define QUARN_STATUS(status, hresult, text)                                        \
  statusOf.emplace(static_cast<HRESULT>(hresult##u), static_cast<ViStatus>(status##u)); \
  textOf.emplace(static_cast<ViStatus>(status##u), text);
#define QUARN_STATUS_TEXT(status, text) textOf.emplace(static_cast<ViStatus>(status##u), text);
#include "capi/status_table.def"
#undef QUARN_STATUS
#undef QUARN_STATUS_TEXT
  }
};

const StatusTables& Tables() {
  static const StatusTables tables;
  return tables;
}

// The description of the thread's error object, taken off the thread; nothing when it has none.
std::optional<std::string> TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return std::nullopt;
  Bstr description;
  if (FAILED(info->GetDescription(description.Receive()))) return std::string();
  return description.Utf8();
}

}  // namespace

std::optional<ViStatus> LookupStatus(HRESULT hr) {
  const auto& statusOf = Tables().statusOf;
  auto found = statusOf.find(hr);
  if (found == statusOf.end()) return std::nullopt;
  return found->second;
}

ViStatus MapHresultOfClose(ViSession vi, HRESULT hr) {
  if (hr == S_OK) return capi_status::kSuccess;
  std::optional<ViStatus> status = LookupStatus(hr);
  if (!status) return ReportUnmappedHresult(vi, hr);
  return SetSessionErrorFromErrorInfo(vi, *status);
}

ViStatus MapHresultToStatus(ViSession vi, HRESULT hr) {
  const ViStatus status = MapHresultOfClose(vi, hr);
  // A call that a close overtook (the driver was closed under it) failed for that reason alone.
  if (FAILED(hr) && vi != VI_NULL && SessionClosing(vi)) return ReportInvalidSession(vi);
  return status;
}

ViStatus SetSessionError(ViSession vi, ViStatus status, const char* text) noexcept {
  IviSession_SetError(vi, status, text);
  return status;
}

ViStatus SetSessionErrorFromErrorInfo(ViSession vi, ViStatus status) {
  // The error object's description is recorded as it is, "" included. Only a failure that comes
  // without one records its status's own text, so that an older text is not read as this one's.
  if (std::optional<std::string> description = TakeErrorDescription()) {
    SetSessionError(vi, status, description->c_str());
  } else if (status < 0) {
    ReportStatus(vi, status);
  }
  return status;
}

ViStatus ReportUnmappedHresult(ViSession vi, HRESULT /*hr*/) {
  return SetSessionErrorFromErrorInfo(vi, capi_status::kUnmapped);
}

std::string_view GetStatusMessage(ViStatus status) {
  const auto& textOf = Tables().textOf;
  auto found = textOf.find(status);
  return found == textOf.end() ? std::string_view() : found->second;
}

ViStatus ReportStatus(ViSession vi, ViStatus status) noexcept {
  // Every text of the table ends in a zero: it is a literal.
  std::string_view text;
  try {
    text = GetStatusMessage(status);
  } catch (...) {
  }
  return SetSessionError(vi, status, text.data() ? text.data() : "");
}

ViStatus ReportInvalidSession(ViSession vi) noexcept {
  // VI_NULL's record belongs to the thread's last failed open, which its cleanup calls with
  // VI_NULL must leave for the caller to read.
  if (vi == VI_NULL) return capi_status::kInvalidSession;
  ReportStatus(VI_NULL, capi_status::kInvalidSession);
  ReportStatus(vi, capi_status::kInvalidSession);
  return capi_status::kInvalidSession;
}

ViInt32 CopyTextToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept {
  // Far beyond any text of this driver; keeps len + 1 a ViInt32.
  const size_t length =
      std::min<size_t>(text.size(), std::numeric_limits<ViInt32>::max() - 1);
  const auto needed = static_cast<ViInt32>(length + 1);
  if (!buffer || bufferSize == 0) return needed;
  // An empty view may have no data at all, which memcpy must not be given.
  if (bufferSize < 0 || static_cast<size_t>(bufferSize) > length) {
    if (length) std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return 0;
  }
  const auto kept = static_cast<size_t>(bufferSize) - 1;
  if (kept) std::memcpy(buffer, text.data(), kept);
  buffer[kept] = '\0';
  return needed;
}

ViInt32 CopyBstrToBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize) {
  return CopyTextToBuffer(Utf8FromBstr(text), buffer, bufferSize);
}

ViInt32 CopyBstrToFixedBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize) {
  return CopyBstrToBuffer(text, buffer, bufferSize);
}

ViStatus StringResult(HRESULT hr, ViStatus mapped, BSTR text, ViChar* buffer,
                      ViInt32 bufferSize) {
  if (FAILED(hr)) return mapped;
  const ViInt32 copied = CopyBstrToFixedBuffer(text, buffer, bufferSize);
  return mapped != capi_status::kSuccess ? mapped : copied;
}
