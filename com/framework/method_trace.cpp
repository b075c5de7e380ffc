/*
 * Writes the "Method" element of each traced call through a thread-local chain of records in
 * progress. Each constructor pushes itself onto the chain, and its destructor pops it, so records
 * must end in reverse order of creation on their thread. An active record reuses the writer of the
 * nearest enclosing active record of the same session, so nested calls become child elements; only
 * a record without such an ancestor owns a writer. When an owning record ends it hands the
 * finished text to the session.
 */
#include "com/framework/method_trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <ctime>

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/text.h"

namespace {
// The records in progress on this thread, innermost first through their enclosing links.
thread_local CMethodTrace* innermostRecord = nullptr;

// Nanoseconds of the monotonic clock: the counter of the records, 1e9 counts a second.
uint64_t Counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The result is whole nanoseconds, which is why kCounterFrequency is 1e9.
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}
constexpr double kCounterFrequency = 1e9;

std::string LocalStartTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Fields are not zero-padded, and milliseconds come from the nanoseconds: 14:05:09.007 becomes
  // "14:5:9:7".
  return FormatText("%d:%d:%d:%d", local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(now.tv_nsec / 1000000));
}

// The description of the thread's current error object, left in place for the caller.
bool PeekThreadErrorDescription(std::string* description) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object away from the thread, so it is put back below for the
  // caller.
  if (GetErrorInfo(0, info.Receive()) != S_OK || !info) return false;
  Bstr text;
  const bool read = SUCCEEDED(info->GetDescription(text.Receive()));
  SetErrorInfo(0, info.Get());
  if (read) *description = text.Utf8();
  return read;
}
}  // namespace

CMethodTrace::CMethodTrace(CTraceSession* session, std::string_view interfaceName,
                           std::string_view methodName, const HRESULT* result,
                           std::span<const TracedParameter> parameters)
    : session_(session),
      interfaceName_(interfaceName),
      methodName_(methodName),
      result_(result),
      parameters_(parameters.first(std::min(parameters.size(), kMaxParameters))),
      enclosing_(innermostRecord) {
  // The record joins the chain even when inactive, so nested records see the whole chain and the
  // destructor can restore it.
  innermostRecord = this;
  if (!session_ || !session_->IsOpen()) return;
  active_ = true;
  arrays_ = session_->ArraySettings();
  // The search skips inactive records and records of other sessions; the first match supplies the
  // writer.
  for (CMethodTrace* outer = enclosing_; outer; outer = outer->enclosing_) {
    if (outer->session_ == session_ && outer->active_) {
      xml_ = outer->xml_;
      break;
    }
  }
  if (!xml_) {
    ownXml_ = std::make_unique<TraceXmlWriter>(1);  // inside TraceRecords
    xml_ = ownXml_.get();
  }
  WriteBegin();
}

CMethodTrace::~CMethodTrace() {
  if (active_) WriteEnd();
  // Popping here assumes this record is the innermost one, which holds when records are scoped
  // objects.
  innermostRecord = enclosing_;
  if (!session_) return;
  bool outermost = true;
  // Outermost means no enclosing record shares this session, whether or not it was active.
  for (CMethodTrace* outer = enclosing_; outer && outermost; outer = outer->enclosing_)
    outermost = outer->session_ != session_;
  if (ownXml_) {
    session_->WriteRecord(ownXml_->Text(), outermost);
  } else if (outermost) {
    // A record that wrote nothing still reports the end of the outermost call to the session.
    session_->EndOfCall();
  }
}

void CMethodTrace::WriteParameters(bool atEnd) {
  for (const TracedParameter& parameter : parameters_) {
    const int32_t direction = parameter.Direction();
    // In parameters are written at the start, out parameters at the end, and in/out parameters
    // both times.
    const bool written = atEnd ? direction == kTraceOut || direction == kTraceInOut
                               : direction == kTraceIn || direction == kTraceInOut;
    if (written) WriteTraceParameter(*xml_, parameter, arrays_);
  }
}

void CMethodTrace::WriteBegin() {
  startCounter_ = Counter();
  xml_->BeginElement("Method");
  xml_->Attribute("Name", methodName_);
  xml_->Attribute("Interface", interfaceName_);
  xml_->Attribute("StartTime", LocalStartTime());
  xml_->Attribute("Thread", FormatText("%d", static_cast<int>(syscall(SYS_gettid))));
  xml_->Attribute("Timestamp", FormatText("%" PRIu64, startCounter_));
  WriteParameters(false);
}

void CMethodTrace::WriteEnd() {
  WriteParameters(true);
  // A null result pointer is recorded as S_OK.
  const HRESULT result = result_ ? *result_ : S_OK;
  xml_->BeginElement("HRESULT");
  xml_->Attribute("Value", FormatText("0x%08X", static_cast<uint32_t>(result)));
  std::string message;
  if (FAILED(result) && PeekThreadErrorDescription(&message)) xml_->Attribute("Message", message);
  xml_->EndElement();
  xml_->BeginElement("Execution");
  // The elapsed counts become seconds: 1,234,000 ns gives "1.234000e-03".
  xml_->Attribute("ExecutionTime", FormatText("%e", static_cast<double>(Counter() - startCounter_) /
                                                        kCounterFrequency));
  xml_->EndElement();
  // This closes the Method element opened in WriteBegin, after any nested records written in
  // between.
  xml_->EndElement();
}
