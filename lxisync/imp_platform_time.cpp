/*
 * Implements the system-time object: each member reads or writes a member of the "time/" node
 * through the session, inside RunMethod. GetSystemTime and SetSystemTime exchange a structured
 * value with TimeSeconds and TimeFraction members, while most properties map one-to-one to a
 * controller member. SetSystemTime first asks the session for the controllers' time source and,
 * under PTP, checks is_master before it writes. SyncThreshold copes with controllers that keep it
 * as text: it reads either form, and it retries a refused integer write as a string.
 * SystemTimeSource maps the source text onto the library enum and treats a 404 as Manual.
 */
#include "lxisync/imp_platform_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"
#include "transport/pakt_client.h"

namespace {

// Message raised with E_QUARNPLATFORM_INTERNAL when SetSystemTime finds a PTP time source and a
// controller that is not the master.
const char* const kNotPtpMaster =
    "When the controller time source is PTP, SetSystemTime can only be used on the PTP master";

// A controller that keeps the threshold as text answers an integer write with 500 and nothing
// else; any other refusal is a real failure.
bool RefusedAsText(const pakt::BadTransfer& failure) {
  // Compared by equality with the one-element set. A failure carrying 500 together with another
  // code, or with no code, does not match, so the caller rethrows it.
  return failure.Codes() == std::set<int>{500};
}

// The integer at the start of the text, as atoi reads it (blanks, a sign, decimal digits up to
// the first other character; none gives 0), saturated at the 32-bit limits.
int32_t LeadingInteger(const std::string& text) {
  // strtol in base 10 with no end pointer reads the way atoi does: "  -250ns" gives -250, and
  // "abc" gives 0.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // Clamping before the cast keeps a text such as "5000000000" at INT32_MAX where long is 64 bits,
  // instead of letting it wrap.
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// Only PTPDomain and SyncThreshold get setters; the other six properties are bound read-only.
ImpPlatformTime::ImpPlatformTime(ImpQuarnInherent* owner) : session(owner) {
  AverageOffsetFromMaster.Bind<LibPlatformTime>(this,
                                                &LibPlatformTime::get_AverageOffsetFromMaster);
  IsMaster.Bind<LibPlatformTime>(this, &LibPlatformTime::get_IsMaster);
  IsSynchronized.Bind<LibPlatformTime>(this, &LibPlatformTime::get_IsSynchronized);
  OffsetFromMaster.Bind<LibPlatformTime>(this, &LibPlatformTime::get_OffsetFromMaster);
  PTPDomain.Bind<LibPlatformTime>(this, &LibPlatformTime::get_PTPDomain,
                                  &LibPlatformTime::put_PTPDomain);
  SyncThreshold.Bind<LibPlatformTime>(this, &LibPlatformTime::get_SyncThreshold,
                                      &LibPlatformTime::put_SyncThreshold);
  SystemTimeSource.Bind<LibPlatformTime>(this, &LibPlatformTime::get_SystemTimeSource);
  UTCOffset.Bind<LibPlatformTime>(this, &LibPlatformTime::get_UTCOffset);
}

ImpPlatformTime::~ImpPlatformTime() = default;

LONG ImpPlatformTime::GetSystemTime(double* seconds, double* fraction) {
  return RunMethod(*session, "ImpPlatformTime::GetSystemTime", {},
                   FrameVariant::Method("GetSystemTime"), [&] {
                     std::deque<pakt::Object> replies;
                     session->clientManager->GetMember(node, "system_time", replies);
                     const pakt::Object& time = session->FirstReply(replies);
                     // Both AsReal reads finish before either output is assigned, so a reply that
                     // lacks TimeFraction leaves *seconds untouched as well.
                     const double wholeSeconds = time.MemberAt("TimeSeconds").AsReal();
                     const double part = time.MemberAt("TimeFraction").AsReal();
                     *seconds = wholeSeconds;
                     *fraction = part;
                   });
}

LONG ImpPlatformTime::SetSystemTime(double seconds, double fraction) {
  return RunMethod(*session, "ImpPlatformTime::SetSystemTime",
                   {{"seconds", seconds}, {"fraction", fraction}},
                   FrameVariant::Method("SetSystemTime"), [&] {
                     // Under PTP only the master's clock may be set; the others follow it.
                     if (session->QueryTimeSource() == static_cast<int>(TimeSourceKind::Ptp)) {
                       // is_master is read from the controller on this call, not taken from an
                       // earlier IsMaster read.
                       bool master = false;
                       session->GetMemberBool(node, "is_master", &master);
                       // A non-master is reported with kNotPtpMaster. A master, or a time source
                       // other than PTP, goes on to the write below.
                       if (!master) session->RaiseError(E_QUARNPLATFORM_INTERNAL, kNotPtpMaster);
                     }
                     // Built in the same shape that GetSystemTime reads back, with both numbers
                     // passed through unchecked.
                     pakt::Object time;
                     time.Member("TimeSeconds") = pakt::Object(seconds);
                     time.Member("TimeFraction") = pakt::Object(fraction);
                     session->clientManager->PutMember(node, "system_time", time);
                   });
}

LONG ImpPlatformTime::get_AverageOffsetFromMaster(double* val) {
  return RunMethod(*session, "ImpPlatformTime::get_AverageOffsetFromMaster", {},
                   FrameVariant::Property("AverageOffsetFromMaster"),
                   [&] { session->GetMemberDouble(node, "avg_master_offset", val); });
}

LONG ImpPlatformTime::get_IsMaster(bool* val) {
  return RunMethod(*session, "ImpPlatformTime::get_IsMaster", {},
                   FrameVariant::Property("IsMaster"),
                   [&] { session->GetMemberBool(node, "is_master", val); });
}

LONG ImpPlatformTime::get_IsSynchronized(bool* val) {
  return RunMethod(*session, "ImpPlatformTime::get_IsSynchronized", {},
                   FrameVariant::Property("IsSynchronized"),
                   [&] { session->GetMemberBool(node, "is_synchronized", val); });
}

LONG ImpPlatformTime::get_OffsetFromMaster(double* val) {
  return RunMethod(*session, "ImpPlatformTime::get_OffsetFromMaster", {},
                   FrameVariant::Property("OffsetFromMaster"),
                   [&] { session->GetMemberDouble(node, "master_offset", val); });
}

LONG ImpPlatformTime::get_PTPDomain(int32_t* val) {
  return RunMethod(*session, "ImpPlatformTime::get_PTPDomain", {},
                   FrameVariant::Property("PTPDomain"),
                   [&] { session->GetMemberInt(node, "ptp_domain", val); });
}

LONG ImpPlatformTime::put_PTPDomain(int32_t val) {
  return RunMethod(*session, "ImpPlatformTime::put_PTPDomain", {{"val", val}},
                   FrameVariant::Property("PTPDomain"),
                   [&] { session->SetMemberInt(node, "ptp_domain", val); });
}

LONG ImpPlatformTime::get_SyncThreshold(int32_t* val) {
  return RunMethod(*session, "ImpPlatformTime::get_SyncThreshold", {},
                   FrameVariant::Property("SyncThreshold"), [&] {
                     std::deque<pakt::Object> replies;
                     session->clientManager->GetMember(node, "sync_threshold", replies);
                     // The first reply's type picks the path. A string goes through LeadingInteger
                     // ("1000" gives 1000), and any other type is left to ExtractReplyValue's
                     // integer conversion.
                     if (session->FirstReply(replies).GetType() == pakt::Type::String) {
                       std::string text;
                       // The deque is moved only after FirstReply has been inspected, so the type
                       // check never sees a moved-from container.
                       session->ExtractReplyValue(std::move(replies), &text);
                       *val = LeadingInteger(text);
                     } else {
                       session->ExtractReplyValue(std::move(replies), val);
                     }
                   });
}

LONG ImpPlatformTime::put_SyncThreshold(int32_t val) {
  return RunMethod(*session, "ImpPlatformTime::put_SyncThreshold", {{"val", val}},
                   FrameVariant::Property("SyncThreshold"), [&] {
                     // The integer form is tried first. A refusal carrying only 500 means the
                     // controller keeps text, so the same number is written as decimal text (250
                     // becomes "250").
                     try {
                       session->SetMemberInt(node, "sync_threshold", val);
                     } catch (const pakt::BadTransfer& refused) {
                       if (!RefusedAsText(refused)) throw;
                       try {
                         session->SetMemberString(node, "sync_threshold", std::to_string(val));
                       } catch (const pakt::BadTransfer& refusedAgain) {
                         // If the text write is also refused with only 500, the property is
                         // reported as not supported. Any other failure, at either step, is
                         // rethrown unchanged.
                         if (!RefusedAsText(refusedAgain)) throw;
                         session->RaiseError(E_IVI_ATTRIBUTE_NOT_SUPPORTED, "SyncThreshold");
                       }
                     }
                   });
}

LONG ImpPlatformTime::get_SystemTimeSource(int32_t* val) {
  return RunMethod(*session, "ImpPlatformTime::get_SystemTimeSource", {},
                   FrameVariant::Property("SystemTimeSource"), [&] {
                     std::deque<pakt::Object> replies;
                     try {
                       session->clientManager->GetMember(node, "source", replies);
                     } catch (const pakt::BadTransfer& failure) {
                       // A controller without a source member sets its time by hand.
                       if (failure.Codes().count(404) == 0) throw;
                       *val = QuarnPlatformSystemTimeSourceManual;
                       // Leaves the lambda early, so the reply classification below is skipped.
                       return;
                     }
                     // ClassifyTimeSource turns the source text into one of three kinds. Other, a
                     // source that is neither PTP nor NTP, is reported as Manual.
                     switch (ClassifyTimeSource(session->FirstReply(replies).StringRef())) {
                       case TimeSourceKind::Ptp:
                         *val = QuarnPlatformSystemTimeSourcePTP;
                         break;
                       case TimeSourceKind::Ntp:
                         *val = QuarnPlatformSystemTimeSourceNTP;
                         break;
                       case TimeSourceKind::Other:
                         *val = QuarnPlatformSystemTimeSourceManual;
                         break;
                     }
                   });
}

LONG ImpPlatformTime::get_UTCOffset(int32_t* val) {
  // utc_offset is returned as the controller stores it, with no conversion.
  return RunMethod(*session, "ImpPlatformTime::get_UTCOffset", {},
                   FrameVariant::Property("UTCOffset"),
                   [&] { session->GetMemberInt(node, "utc_offset", val); });
}
