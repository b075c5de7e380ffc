#pragma once
// The trace record of one COM call. Built by the wrapper after its checks and ended with the
// call; when the driver's trace session is open at construction it records the call as one
// "Method" element:
//
//   <Method Name="put_Enabled" Interface="IQuarnPlatformAlarm" StartTime="14:5:9:7"
//           Thread="4711" Timestamp="123456789">          (on one line in the file)
//     <Parameter .../>          the in and in/out parameters, at construction
//     <Method .../>             the records of traced calls made during this one
//     <Parameter .../>          the out and in/out parameters, read at the end
//     <HRESULT Value="0x80044013" Message="..."/>   Message: a failure's error object, which
//                                                   stays the thread's for the caller
//     <Execution ExecutionTime="1.234000e-03"/>
//   </Method>
//
// A record made while the session is not open records nothing, even if the trace opens during
// the call. The outermost record of a thread is written to the file, and handed to the
// listeners, when it ends (see com/framework/trace_session.h); the end of the outermost call
// also performs a pending close. At most 25 parameters are recorded.
//
//   HRESULT hr = S_OK;
//   TracedParameter records[] = {TracedParameter::InBool("val", value)};
//   {
//     CMethodTrace trace(object->GetTraceSession(), "IQuarnPlatformAlarm", "put_Enabled", &hr,
//                        records);    // the records must outlive the trace record
//     hr = body();
//   }

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "com/framework/trace_session.h"
#include "com/framework/trace_writer.h"
#include "com/framework/traced_parameter.h"

class CMethodTrace {
 public:
  static constexpr size_t kMaxParameters = 25;

  CMethodTrace(CTraceSession* session, std::string_view interfaceName, std::string_view methodName,
               const HRESULT* result, std::span<const TracedParameter> parameters);
  ~CMethodTrace();
  CMethodTrace(const CMethodTrace&) = delete;
  CMethodTrace& operator=(const CMethodTrace&) = delete;

 private:
  void WriteBegin();
  void WriteEnd();
  void WriteParameters(bool atEnd);

  CTraceSession* session_;
  std::string_view interfaceName_;
  std::string_view methodName_;
  const HRESULT* result_;
  std::span<const TracedParameter> parameters_;
  uint64_t startCounter_ = 0;
  bool active_ = false;
  TraceArraySettings arrays_;
  // The record this thread was in when this one began.
  CMethodTrace* enclosing_;
  // The text of this thread's outermost active record of the session; owned by that record.
  TraceXmlWriter* xml_ = nullptr;
  std::unique_ptr<TraceXmlWriter> ownXml_;
};
