/*
 * Implements the driver-operation capability by passing each operation to RunMethod. Each call
 * supplies the session, a trace name, the values to log, a generic frame variant and a lambda
 * holding the work, so the operations themselves only read or write the session's options. The
 * frame options choose the checks. The default, used by the DriverSetup, resource-name,
 * QueryInstrumentStatus and Simulate accessors, keeps the connection check; kUnconnected drops it,
 * and kPlain also drops the guard and the final check. Refusals of InterchangeCheck and
 * RecordCoercions are thrown from the lambdas as InternalException, and Simulate's goes through
 * the session's RaiseError.
 */
#include "session/imp_driver_operation.h"

#include "session/method_frame.h"
#include "transport/http_client_manager.h"

namespace {

using Interface = quarnInherentCapabilityDriverOperation;

// Neither connection check nor guard: the value is the session's own and cannot fail.
constexpr FrameOptions kPlain{.connectionCheck = false, .guarded = false, .finalCheck = false};
// Guarded, but usable before Initialize.
constexpr FrameOptions kUnconnected{.connectionCheck = false};

[[noreturn]] void RefuseTrue(const char* property) {
  // The catalogue fills the text's "%s" conversions in order with "true", the property name and
  // the parameter name "val".
  throw InternalException(
      E_IVI_INVALID_VALUE,
      ErrorCatalog::FormatErrorMessage(E_IVI_INVALID_VALUE, "true", property, "val"));
}

}  // namespace

ImpQuarnInherentCapabilityDriverOperation::ImpQuarnInherentCapabilityDriverOperation(
    ImpQuarnInherent* owner)
    : session(owner) {
  // Each Bind takes pointers to the interface's virtual accessors. The three read-only properties
  // get only a getter; the other six get a getter and a setter.
  DriverSetup.Bind<Interface>(this, &Interface::get_DriverSetup);
  IoResourceDescriptor.Bind<Interface>(this, &Interface::get_IoResourceDescriptor);
  LogicalName.Bind<Interface>(this, &Interface::get_LogicalName);
  InterchangeCheck.Bind<Interface>(this, &Interface::get_InterchangeCheck,
                                   &Interface::put_InterchangeCheck);
  Cache.Bind<Interface>(this, &Interface::get_Cache, &Interface::put_Cache);
  QueryInstrumentStatus.Bind<Interface>(this, &Interface::get_QueryInstrumentStatus,
                                        &Interface::put_QueryInstrumentStatus);
  RangeCheck.Bind<Interface>(this, &Interface::get_RangeCheck, &Interface::put_RangeCheck);
  RecordCoercions.Bind<Interface>(this, &Interface::get_RecordCoercions,
                                  &Interface::put_RecordCoercions);
  Simulate.Bind<Interface>(this, &Interface::get_Simulate, &Interface::put_Simulate);
}

ImpQuarnInherentCapabilityDriverOperation::~ImpQuarnInherentCapabilityDriverOperation() = default;

LONG ImpQuarnInherentCapabilityDriverOperation::ClearInterchangeWarnings() {
  // No interchange warnings are kept, so the work is empty; RunMethod still traces the call.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::ClearInterchangeWarnings",
                   {}, FrameVariant::Generic(), [] {}, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::GetNextCoercionRecord(std::string* record) {
  // No coercion records are kept, so the answer is always the empty string.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::GetNextCoercionRecord",
                   {}, FrameVariant::Generic(), [&] { record->clear(); }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::GetNextInterchangeWarning(std::string* warning) {
  return RunMethod(*session,
                   "ImpQuarnInherentCapabilityDriverOperation::GetNextInterchangeWarning", {},
                   FrameVariant::Generic(), [&] { warning->clear(); }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::InvalidateAllAttributes() {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::InvalidateAllAttributes",
                   {}, FrameVariant::Generic(), [] {}, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::ResetInterchangeCheck() {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::ResetInterchangeCheck",
                   {}, FrameVariant::Generic(), [] {}, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_DriverSetup(std::string* out) {
  // Default options, so before Initialize or after Close this fails instead of answering the
  // stored text.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_DriverSetup", {},
                   FrameVariant::Generic(), [&] { *out = session->options.driverSetup; });
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_IoResourceDescriptor(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_IoResourceDescriptor",
                   {}, FrameVariant::Generic(), [&] { *out = session->options.resourceName; });
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_LogicalName(std::string* out) {
  // kPlain, so "" is answered even with no connection.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_LogicalName", {},
                   FrameVariant::Generic(), [&] { out->clear(); }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_InterchangeCheck(bool* out) {
  // Nothing stores this flag, so the answer is always false.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_InterchangeCheck", {},
                   FrameVariant::Generic(), [&] { *out = false; }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_InterchangeCheck(bool val) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_InterchangeCheck",
                   {{"val", val}}, FrameVariant::Generic(),
                   [&] {
                     // false is accepted and has no effect, matching the getter's constant false.
                     // true raises E_IVI_INVALID_VALUE naming "InterchangeCheck".
                     if (val) RefuseTrue("InterchangeCheck");
                   },
                   kUnconnected);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_Cache(bool* out) {
  // kPlain: answers the stored option even before Initialize.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_Cache", {},
                   FrameVariant::Generic(), [&] { *out = session->options.cache; }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_Cache(bool val) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_Cache",
                   {{"val", val}}, FrameVariant::Generic(),
                   [&] {
                     // The DDS transport has no response cache.
                     if (auto* http = dynamic_cast<HTTPClientManager*>(session->clientManager.get())) {
                       // Reached only when the manager is an HTTPClientManager. dynamic_cast gives
                       // null for any other manager and for a null pointer, and then only the
                       // option changes. The transport is switched before the option is stored, so
                       // if SetUseCache throws, the option keeps its old value.
                       http->client.SetUseCache(val);
                     }
                     session->options.cache = val;
                   },
                   kUnconnected);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_QueryInstrumentStatus(bool* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_QueryInstrumentStatus",
                   {}, FrameVariant::Generic(), [&] { *out = session->options.queryInstrStatus; });
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_QueryInstrumentStatus(bool val) {
  // Default options: unlike Cache and RangeCheck, this flag can only be set on a connected
  // session.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_QueryInstrumentStatus",
                   {{"val", val}}, FrameVariant::Generic(),
                   [&] { session->options.queryInstrStatus = val; });
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_RangeCheck(bool* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_RangeCheck", {},
                   FrameVariant::Generic(), [&] { *out = session->options.rangeCheck; }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_RangeCheck(bool val) {
  // kPlain: stored at any time, before Initialize too.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_RangeCheck",
                   {{"val", val}}, FrameVariant::Generic(),
                   [&] { session->options.rangeCheck = val; }, kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_RecordCoercions(bool* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_RecordCoercions", {},
                   FrameVariant::Generic(), [&] { *out = session->options.recordCoercions; },
                   kPlain);
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_RecordCoercions(bool val) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_RecordCoercions",
                   {{"val", val}}, FrameVariant::Generic(),
                   [&] {
                     // The refusal comes before the store, so a refused true leaves the option
                     // false. false is written as a constant because it is the only value ever
                     // kept.
                     if (val) RefuseTrue("RecordCoercions");
                     session->options.recordCoercions = false;
                   },
                   kUnconnected);
}

LONG ImpQuarnInherentCapabilityDriverOperation::get_Simulate(bool* out) {
  // Answers the stored option, which can differ from the transport's mode after put_Simulate(true)
  // on a real connection.
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::get_Simulate", {},
                   FrameVariant::Generic(), [&] { *out = session->options.simulate; });
}

LONG ImpQuarnInherentCapabilityDriverOperation::put_Simulate(bool val) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityDriverOperation::put_Simulate",
                   {{"val", val}}, FrameVariant::Generic(), [&] {
                     // The transport's own simulate flag decides here, not the option. A session
                     // connected in simulation refuses false, with "Simulate" as the message
                     // argument. Any other value is only stored: on a real connection,
                     // put_Simulate(true) makes get_Simulate answer true while the transport stays
                     // in the mode it connected in.
                     if (session->clientManager->simulate && !val) {
                       session->RaiseError(E_IVI_CANNOT_CHANGE_SIMULATION_STATE, "Simulate");
                     }
                     session->options.simulate = val;
                   });
}
