#pragma once
// From the driver's COM answers to IVI-C statuses, and the texts a session keeps.
//
// Every export that calls the driver ends with MapHresultToStatus right after the COM call, on
// the same thread, so the thread's error object is the one that call left: its description
// becomes the session's error text, "" included. A failure that comes without an error object
// records the status's own text from the table, so an older, unrelated text is never read as
// this one's.
// An HRESULT outside the table is 0x80000000.
//
// The tables (capi/status_table.def) are built on first use and only read afterwards.
//
// The buffer rule of every string output (CopyBstrToBuffer; the fixed 256-byte outputs use
// CopyBstrToFixedBuffer, the same rule): len is the UTF-8 length, a null string is "".
//   null buffer or size 0   nothing written, result len + 1
//   size < 0                everything and the zero written (the caller vouches), result 0
//   1 <= size <= len        size - 1 bytes and a zero, result len + 1
//   size > len              everything and the zero, result 0

#include <optional>
#include <string_view>

#include "QuarnPlatform/com_base.h"
#include "QuarnPlatform/ivi_c_types.h"

namespace capi_status {
inline constexpr ViStatus kSuccess = 0;
inline constexpr ViStatus kUnmapped = static_cast<ViStatus>(0x80000000u);
inline constexpr ViStatus kCannotRecover = static_cast<ViStatus>(0xBFFA0000u);
inline constexpr ViStatus kOutOfMemory = static_cast<ViStatus>(0xBFFA0056u);
inline constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);
inline constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);
inline constexpr ViStatus kInvalidLevels = static_cast<ViStatus>(0xBFFA0063u);
inline constexpr ViStatus kInvalidRange = static_cast<ViStatus>(0xBFFA0064u);
inline constexpr ViStatus kBadlyFormedSelector = static_cast<ViStatus>(0xBFFA0066u);
inline constexpr ViStatus kUnknownPhysicalName = static_cast<ViStatus>(0xBFFA0067u);
inline constexpr ViStatus kAttributeNotRecognized = static_cast<ViStatus>(0xBFFA000Cu);
inline constexpr ViStatus kAttributeReadOnly = static_cast<ViStatus>(0xBFFA000Du);
inline constexpr ViStatus kAttributeWriteOnly = static_cast<ViStatus>(0xBFFA000Eu);
inline constexpr ViStatus kWrongAttributeType = static_cast<ViStatus>(0xBFFA0015u);
inline constexpr ViStatus kInvalidSession = static_cast<ViStatus>(0xBFFA1190u);
}  // namespace capi_status

// The status an HRESULT maps to, recording the text of the call's error on the session. A call
// that fails while its session is closing or closed (a close overtook it and closed the driver
// under it) answers the invalid-session status with its text instead (ReportInvalidSession).
ViStatus MapHresultToStatus(ViSession vi, HRESULT hr);
// The same without that check, for the close's own call of the driver's Close.
ViStatus MapHresultOfClose(ViSession vi, HRESULT hr);
// The mapped status of an HRESULT, or nothing when the table does not hold it.
std::optional<ViStatus> LookupStatus(HRESULT hr);

// Records status and text (null: none) as the session's last error; returns the status, whatever
// the session library answers.
ViStatus SetSessionError(ViSession vi, ViStatus status, const char* text) noexcept;
// Records the thread's error object's description with the status, when there is one.
ViStatus SetSessionErrorFromErrorInfo(ViSession vi, ViStatus status);
ViStatus ReportUnmappedHresult(ViSession vi, HRESULT hr);

// The status's text, "" when the table has none. The view lives as long as the process.
std::string_view GetStatusMessage(ViStatus status);
// SetSessionError with the status's own text.
ViStatus ReportStatus(ViSession vi, ViStatus status) noexcept;
// The invalid-session status of a session that is closing or closed, with its text for the
// calling thread (VI_NULL), where a caller whose session is gone finds it, and on the session
// while it is still there. For a call made with VI_NULL itself it records nothing, so that the
// invalid-session text never replaces the reason of the thread's last failed open; every other
// refusal of such a call (an accessor's, a selector's, a null pointer, the driver's answer to an
// identity read) is still recorded for VI_NULL, as for any handle.
ViStatus ReportInvalidSession(ViSession vi) noexcept;

ViInt32 CopyBstrToBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize);
ViInt32 CopyBstrToFixedBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize);
// The rule above for UTF-8 text.
ViInt32 CopyTextToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept;

// The result of an export that returns a string: when the COM call did not fail, the text is
// copied and a warning wins over the copy's result; when it failed, the buffer is not touched.
ViStatus StringResult(HRESULT hr, ViStatus mapped, BSTR text, ViChar* buffer, ViInt32 bufferSize);
