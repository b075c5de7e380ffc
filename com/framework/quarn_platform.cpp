/*
 * Implements the platform driver's root COM object on top of CDriver: every IVI driver, LXI sync
 * and vendor interface method lands on this one class. Each method either answers from the
 * driver's own state when IsSimulating() is true, or calls the matching member of
 * `implementation_` through Guarded and returns its result. The implementation object is made by
 * CreateImplementation, opened by Connect with an option string built from the driver's options,
 * read by QueryIdentity, and closed by Disconnect. The LXI sync interface methods reach the vendor
 * interface methods of this same object through QueryInterface. The collection methods hand the
 * repeated-capability children built by CNode to clients.
 */
#include "com/framework/quarn_platform.h"

#include <new>

#include "com/framework/com_values.h"
#include "lxisync/imp_platform_alarm.h"
#include "lxisync/imp_platform_arm.h"
#include "lxisync/imp_platform_event_log.h"
#include "lxisync/imp_platform_events.h"
#include "lxisync/imp_platform_time.h"
#include "lxisync/imp_platform_trigger.h"
#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "root/imp_platform.h"
#include "session/imp_driver_operation.h"
#include "session/imp_platform_identity.h"
#include "session/imp_platform_utility.h"
#include "session/internal_exception.h"

namespace {

// Converts UTF-8 text to a newly allocated BSTR for an out parameter. When the allocation yields
// null, E_OUTOFMEMORY is returned and `*out` is left as the caller passed it.
HRESULT TextResult(BSTR* out, std::string_view text) {
  BSTR made = BstrFromUtf8(text);
  if (!made) return E_OUTOFMEMORY;
  *out = made;
  return S_OK;
}

}  // namespace

QuarnPlatform::QuarnPlatform() = default;
QuarnPlatform::~QuarnPlatform() = default;

// Fills the identity strings that the identity getters and the simulated QueryIdentity return. It
// then makes the error reporter before CDriver::FinalConstruct runs, so the reporter already
// exists while the base constructs.
HRESULT QuarnPlatform::FinalConstruct() {
  identity_.softwareModuleName = "QuarnPlatform";
  identity_.identifier = "QuarnPlatform";
  identity_.vendor = kDriverVendorName;
  identity_.description = "Platform driver for Pelk LxiSync and chassis-specific capabilities";
  identity_.revision = "1.16.0.0";
  identity_.groupCapabilities =
      "IviLxiSyncBase,IviLxiSyncTriggerAlarm,IviLxiSyncArmAlarm,IviLxiSyncEvent,"
      "IviLxiSyncEventLog,IviLxiSyncSyncTime";
  identity_.supportedInstrumentModels =
      "HQ-7730,HQ-7730R,HQ-7614,JRW06,LB5511,LB5533,LB5533C,LB5522";
  // QueryIdentity uses this model in simulation when DriverSetup gives no Model. With no Model key
  // the simulated model is "HQ-7730"; with "Model=LB5511" it is "LB5511".
  identity_.defaultModel = "HQ-7730";
  identity_.specificationMajorVersion = 0;
  identity_.specificationMinorVersion = 0;
  // Because this is false, put_InterchangeCheck refuses VARIANT_TRUE and the interchangeCheck
  // option can only be set to false through that property.
  identity_.interchangeCheckSupported = false;
  // The reporter is bound to this object and its class id, and it is owned by `reporter_` until
  // FinalRelease.
  reporter_ = std::make_unique<CQuarnPlatformErrorReporter>(CLSID_QuarnPlatform, this);
  return CDriver::FinalConstruct();
}

// Tears down in the reverse order of FinalConstruct: the base releases first, and the reporter is
// destroyed last.
void QuarnPlatform::FinalRelease() {
  CDriver::FinalRelease();
  reporter_.reset();
}

// No I/O object exists for this driver, so every call fails. A non-null `io` is cleared first, and
// the result is whatever ReportHResult returns for E_FAIL with the prefixed message.
HRESULT QuarnPlatform::GetIo(IInstrumentIo** io) {
  if (io) *io = nullptr;
  return reporter_->ReportHResult(E_FAIL, std::string(kMessagePrefix) + "IO not available.");
}

LibPlatform* QuarnPlatform::MakeImplementation() { return CreateLibPlatform(); }

// A QuarnException thrown while making the implementation becomes an error report. An allocation
// failure leaves `implementation_` null, and a null result is reported as out of memory. S_OK is
// returned only when an object was made.
HRESULT QuarnPlatform::CreateImplementation() {
  try {
    implementation_ = MakeImplementation();
  } catch (const Harrowline::QuarnException& exception) {
    return ReportException(exception);
  } catch (const std::bad_alloc&) {
    implementation_ = nullptr;
  }
  return implementation_ ? S_OK : ReportError(MessageId::OutOfMemory);
}

// std::exchange nulls the member before the delete, so a second call deletes a null pointer and
// does nothing.
void QuarnPlatform::DestroyImplementation() { delete std::exchange(implementation_, nullptr); }

HRESULT QuarnPlatform::ReportException(const Harrowline::QuarnException& exception) {
  return reporter_->ReportException(exception);
}

// ---- connection and identity

std::string QuarnPlatform::ImplementationOptionString() const {
  auto flag = [](const char* name, bool on) {
    return std::string(name) + (on ? "=True" : "=False");
  };
  // The four flags the implementation always receives come first, and the two optional ones are
  // added only when on. For example, simulate off, queryInstrStatus, cache and rangeCheck on, and
  // driverSetup_ "Model=LB5511" give
  // "Simulate=False,QueryInstrStatus=True,Cache=True,RangeCheck=True, DriverSetup =
  // InitializedFromIVI=true,Model=LB5511".
  std::string text = flag("Simulate", options_.simulate) + "," +
                     flag("QueryInstrStatus", options_.queryInstrStatus) + "," +
                     flag("Cache", options_.cache) + "," + flag("RangeCheck", options_.rangeCheck);
  if (options_.recordCoercions) text += ",RecordCoercions=True";
  if (options_.interchangeCheck) text += ",InterchangeCheck=True";
  // The DriverSetup part comes after every flag pair, and the driver's own DriverSetup text is
  // appended to it after a comma.
  text += ", DriverSetup = InitializedFromIVI=true";
  if (!driverSetup_.empty()) text += "," + driverSetup_;
  return text;
}

// The option string is built even when simulating, but only a non-simulated session opens the
// implementation. That call passes the resource descriptor and the IdQuery and Reset values stored
// by IIviDriver_Initialize.
HRESULT QuarnPlatform::Connect() {
  const std::string options = ImplementationOptionString();
  if (IsSimulating()) return S_OK;
  return Guarded([&] {
    implementation_->Initialize(GetResourceDescriptor(), idQuery_, reset_, options);
  });
}

// In simulation the identity is composed from the vendor, the DriverSetup model or the default
// model, and firmware "0.0". Otherwise the manufacturer, model and firmware are read from the
// implementation's identity properties inside one Guarded call and stored together.
HRESULT QuarnPlatform::QueryIdentity() {
  if (IsSimulating()) {
    std::string model = GetDriverSetupValue("Model");
    StoreIdentity(identity_.vendor, model.empty() ? identity_.defaultModel : model, "simulated",
                  "0.0");
    return S_OK;
  }
  return Guarded([&] {
    std::string manufacturer, model, firmware;
    implementation_->identity->InstrumentManufacturer.Get(&manufacturer);
    implementation_->identity->InstrumentModel.Get(&model);
    implementation_->identity->InstrumentFirmwareRevision.Get(&firmware);
    StoreIdentity(std::move(manufacturer), std::move(model), {}, std::move(firmware));
  });
}

// When simulating, the implementation is closed only if it reports itself initialized; a session
// that never connected returns early without calling Close. Outside simulation, Close is always
// called.
HRESULT QuarnPlatform::Disconnect() {
  return Guarded([&] {
    bool initialized = false;
    if (IsSimulating()) {
      implementation_->Initialized.Get(&initialized);
      if (!initialized) return;
    }
    implementation_->Close();
  });
}

// ---- IIviDriver

HRESULT QuarnPlatform::IIviDriver_Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery,
                                             VARIANT_BOOL Reset, BSTR OptionString) {
  // Any nonzero VARIANT_BOOL counts as true. The values are kept in members before
  // CDriver::Initialize runs because Connect reads them from there.
  idQuery_ = IdQuery != VARIANT_FALSE;
  reset_ = Reset != VARIANT_FALSE;
  return CDriver::Initialize(ResourceName, IdQuery, Reset, OptionString);
}

HRESULT QuarnPlatform::IIviDriver_Close() { return CDriver::Close(); }

// These three getters and the navigation getters below return interfaces that this same class
// implements, selected by IID, rather than separate objects.
HRESULT QuarnPlatform::IIviDriver_get_DriverOperation(IIviDriverOperation** val) {
  return OwnInterface(IID_IIviDriverOperation, val);
}
HRESULT QuarnPlatform::IIviDriver_get_Identity(IIviDriverIdentity** val) {
  return OwnInterface(IID_IIviDriverIdentity, val);
}
HRESULT QuarnPlatform::IIviDriver_get_Utility(IIviDriverUtility** val) {
  return OwnInterface(IID_IIviDriverUtility, val);
}

// A simulated session always reports itself initialized; otherwise the implementation's
// Initialized property answers.
HRESULT QuarnPlatform::IIviDriver_get_Initialized(VARIANT_BOOL* val) {
  if (IsSimulating()) {
    *val = VARIANT_TRUE;
    return S_OK;
  }
  return Guarded([&] { ReadProperty(implementation_->Initialized, val); });
}

// ---- IIviDriverOperation

HRESULT QuarnPlatform::IIviDriverOperation_InvalidateAllAttributes() {
  // Outside simulation the implementation is invalidated first, and a failure there returns before
  // the driver's own simulated values are touched. When it succeeds, or in simulation,
  // InvalidateAttributes makes every node's entries read their defaults again.
  if (!IsSimulating()) {
    HRESULT hr = Guarded([&] { implementation_->driverOperation->InvalidateAllAttributes(); });
    if (FAILED(hr)) return hr;
  }
  InvalidateAttributes();
  return S_OK;
}

// Whether or not the implementation call succeeds, a successful run still ends in the
// not-supported report for this method.
HRESULT QuarnPlatform::IIviDriverOperation_ClearInterchangeWarnings() {
  if (!IsSimulating()) {
    HRESULT hr = Guarded([&] { implementation_->driverOperation->ClearInterchangeWarnings(); });
    if (FAILED(hr)) return hr;
  }
  return reporter_->ReportMethodNotSupported("ClearInterchangeWarnings");
}

// In simulation there is no warning queue: `*val` is set to null and the method is reported as not
// supported.
HRESULT QuarnPlatform::IIviDriverOperation_GetNextInterchangeWarning(BSTR* val) {
  if (IsSimulating()) {
    *val = nullptr;
    return reporter_->ReportMethodNotSupported("GetNextInterchangeWarning");
  }
  return Guarded([&] {
    std::string warning;
    implementation_->driverOperation->GetNextInterchangeWarning(&warning);
    StoreText(val, warning);
  });
}

HRESULT QuarnPlatform::IIviDriverOperation_ResetInterchangeCheck() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->driverOperation->ResetInterchangeCheck(); });
}

// Simulated records come from the driver's own NextCoercionRecord; otherwise the implementation
// supplies the next record and StoreText writes it to `val`.
HRESULT QuarnPlatform::IIviDriverOperation_GetNextCoercionRecord(BSTR* val) {
  if (IsSimulating()) return TextResult(val, NextCoercionRecord());
  return Guarded([&] {
    std::string record;
    implementation_->driverOperation->GetNextCoercionRecord(&record);
    StoreText(val, record);
  });
}

HRESULT QuarnPlatform::IIviDriverOperation_get_LogicalName(BSTR* val) {
  return TextResult(val, LogicalName());
}

HRESULT QuarnPlatform::IIviDriverOperation_get_IoResourceDescriptor(BSTR* val) {
  return TextResult(val, GetResourceDescriptor());
}

HRESULT QuarnPlatform::IIviDriverOperation_get_DriverSetup(BSTR* val) {
  return TextResult(val, DriverSetupText());
}

// The option properties: simulated, the driver's flag; otherwise the implementation's, whose
// put goes first so that a refusal leaves the driver's flag as it was.
#define QUARN_OPTION_GET(Property, flag)                                                    \
  HRESULT QuarnPlatform::IIviDriverOperation_get_##Property(VARIANT_BOOL* val) {            \
    if (IsSimulating()) {                                                                   \
      *val = ToVariantBool(options_.flag);                                                  \
      return S_OK;                                                                          \
    }                                                                                       \
    return Guarded([&] { ReadProperty(implementation_->driverOperation->Property, val); });     \
  }
// One getter is generated for each of the six IVI options, each paired with its field in
// `options_`.
QUARN_OPTION_GET(Cache, cache)
QUARN_OPTION_GET(InterchangeCheck, interchangeCheck)
QUARN_OPTION_GET(QueryInstrumentStatus, queryInstrStatus)
QUARN_OPTION_GET(RangeCheck, rangeCheck)
QUARN_OPTION_GET(RecordCoercions, recordCoercions)
QUARN_OPTION_GET(Simulate, simulate)
#undef QUARN_OPTION_GET

HRESULT QuarnPlatform::IIviDriverOperation_put_Cache(VARIANT_BOOL val) {
  // The implementation accepts the new value before the driver's flag changes.
  if (!IsSimulating()) {
    HRESULT hr = Guarded([&] { WriteProperty(implementation_->driverOperation->Cache, val); });
    if (FAILED(hr)) return hr;
  }
  options_.cache = FromComValue(val);
  // Turning the cache off invalidates the simulated values of the whole tree, so a later read
  // returns the default instead of a value stored while caching was on. Turning it on invalidates
  // nothing.
  if (!options_.cache) InvalidateAttributes();
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverOperation_put_InterchangeCheck(VARIANT_BOOL val) {
  if (!IsSimulating()) {
    HRESULT hr =
        Guarded([&] { WriteProperty(implementation_->driverOperation->InterchangeCheck, val); });
    if (FAILED(hr)) return hr;
  }
  // True is refused as an unsupported enumeration value, because FinalConstruct marks interchange
  // checking unsupported; the driver's flag is then left unchanged. False is always stored.
  if (FromComValue(val) && !identity_.interchangeCheckSupported) {
    return reporter_->ReportEnumValueNotSupported("VARIANT_TRUE", "val", "put_InterchangeCheck");
  }
  options_.interchangeCheck = FromComValue(val);
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val) {
  // Unlike the other option puts, the driver's flag changes only in simulation. Outside it, only
  // the implementation's property is written.
  if (IsSimulating()) {
    options_.queryInstrStatus = FromComValue(val);
    return S_OK;
  }
  return Guarded(
      [&] { WriteProperty(implementation_->driverOperation->QueryInstrumentStatus, val); });
}

HRESULT QuarnPlatform::IIviDriverOperation_put_RangeCheck(VARIANT_BOOL val) {
  if (!IsSimulating()) {
    HRESULT hr = Guarded([&] { WriteProperty(implementation_->driverOperation->RangeCheck, val); });
    if (FAILED(hr)) return hr;
  }
  options_.rangeCheck = FromComValue(val);
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverOperation_put_RecordCoercions(VARIANT_BOOL val) {
  if (!IsSimulating()) {
    HRESULT hr =
        Guarded([&] { WriteProperty(implementation_->driverOperation->RecordCoercions, val); });
    if (FAILED(hr)) return hr;
  }
  options_.recordCoercions = FromComValue(val);
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverOperation_put_Simulate(VARIANT_BOOL val) {
  if (!IsSimulating()) {
    HRESULT hr = Guarded([&] { WriteProperty(implementation_->driverOperation->Simulate, val); });
    if (FAILED(hr)) return hr;
  }
  // A session whose initial options were simulated cannot leave simulation. Turning simulation on,
  // or keeping it on, is stored as given.
  if (initialOptions_.simulate && !FromComValue(val))
    return ReportError(MessageId::SimulationStateCannotChange);
  options_.simulate = FromComValue(val);
  return S_OK;
}

// ---- identity

HRESULT QuarnPlatform::IIviDriverIdentity_get_InstrumentManufacturer(BSTR* val) {
  // In simulation the manufacturer is the driver's vendor string, and the model comes from
  // GetInstrumentModel, which in this file's simulated QueryIdentity is set from DriverSetup or
  // the default model.
  if (IsSimulating()) return TextResult(val, identity_.vendor);
  return Guarded([&] { ReadProperty(implementation_->identity->InstrumentManufacturer, val); });
}

HRESULT QuarnPlatform::IIviDriverIdentity_get_InstrumentModel(BSTR* val) {
  if (IsSimulating()) return TextResult(val, GetInstrumentModel());
  return Guarded([&] { ReadProperty(implementation_->identity->InstrumentModel, val); });
}

HRESULT QuarnPlatform::IIviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val) {
  // The simulated firmware revision matches the "0.0" that QueryIdentity stores in simulation.
  if (IsSimulating()) return TextResult(val, "0.0");
  return Guarded([&] { ReadProperty(implementation_->identity->InstrumentFirmwareRevision, val); });
}

HRESULT QuarnPlatform::IIviDriverIdentity_get_SpecificationMajorVersion(LONG* val) {
  if (IsSimulating()) {
    *val = identity_.specificationMajorVersion;
    return S_OK;
  }
  return Guarded([&] { ReadProperty(implementation_->identity->SpecificationMajorVersion, val); });
}

HRESULT QuarnPlatform::IIviDriverIdentity_get_SpecificationMinorVersion(LONG* val) {
  if (IsSimulating()) {
    *val = identity_.specificationMinorVersion;
    return S_OK;
  }
  return Guarded([&] { ReadProperty(implementation_->identity->SpecificationMinorVersion, val); });
}

// These identity texts are fixed in FinalConstruct and are returned the same way whether or not
// the session is simulated.
HRESULT QuarnPlatform::IIviDriverIdentity_get_Identifier(BSTR* val) {
  return TextResult(val, identity_.identifier);
}
HRESULT QuarnPlatform::IIviDriverIdentity_get_SupportedInstrumentModels(BSTR* val) {
  return TextResult(val, identity_.supportedInstrumentModels);
}
HRESULT QuarnPlatform::IIviDriverIdentity_get_GroupCapabilities(BSTR* val) {
  return TextResult(val, identity_.groupCapabilities);
}
HRESULT QuarnPlatform::IIviComponentIdentity_get_Description(BSTR* val) {
  return TextResult(val, identity_.description);
}
HRESULT QuarnPlatform::IIviComponentIdentity_get_Revision(BSTR* val) {
  return TextResult(val, identity_.revision);
}
HRESULT QuarnPlatform::IIviComponentIdentity_get_Vendor(BSTR* val) {
  return TextResult(val, identity_.vendor);
}

// ---- utility

HRESULT QuarnPlatform::IIviDriverUtility_Reset() {
  // Outside simulation, only the implementation resets. In simulation, the driver node's OnReset
  // hook runs and every simulated value returns to its default.
  if (!IsSimulating()) return Guarded([&] { implementation_->utility->Reset(); });
  OnReset();
  InvalidateAttributes();
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverUtility_ResetWithDefaults() {
  if (!IsSimulating()) return Guarded([&] { implementation_->utility->ResetWithDefaults(); });
  OnReset();
  InvalidateAttributes();
  // Goes further than Reset by also putting the options back to the values they had at
  // initialization.
  RestoreInitialOptions();
  return S_OK;
}

HRESULT QuarnPlatform::IIviDriverUtility_Disable() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->utility->Disable(); });
}

// In simulation the answer is code 0 and "Selftest passed"; otherwise the implementation
// overwrites both values. The message is written before the code, so a failing ReplaceText returns
// before `*TestResult` is set.
HRESULT QuarnPlatform::IIviDriverUtility_SelfTest(LONG* TestResult, BSTR* TestMessage) {
  return Guarded([&] {
    LONG code = 0;
    std::string message = "Selftest passed";
    if (!IsSimulating()) implementation_->utility->SelfTest(&code, &message);
    ReplaceText(TestMessage, message);
    *TestResult = code;
  });
}

// Follows the same pattern as SelfTest, with a simulated answer of code 0 and "No error.".
HRESULT QuarnPlatform::IIviDriverUtility_ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) {
  return Guarded([&] {
    LONG code = 0;
    std::string message = "No error.";
    if (!IsSimulating()) implementation_->utility->ErrorQuery(&code, &message);
    ReplaceText(ErrorMessage, message);
    *ErrorCode = code;
  });
}

HRESULT QuarnPlatform::IIviDriverUtility_LockObject() {
  // The simulated session has no lock to take, so both lock methods report themselves as not
  // supported.
  if (IsSimulating()) return reporter_->ReportMethodNotSupported("LockObject");
  return Guarded([&] { implementation_->utility->LockObject(); });
}

HRESULT QuarnPlatform::IIviDriverUtility_UnlockObject() {
  if (IsSimulating()) return reporter_->ReportMethodNotSupported("UnlockObject");
  return Guarded([&] { implementation_->utility->UnlockObject(); });
}

// ---- navigation

HRESULT QuarnPlatform::IIviLxiSync_get_Arm(IIviLxiSyncArm** val) {
  return OwnInterface(IID_IIviLxiSyncArm, val);
}
HRESULT QuarnPlatform::IIviLxiSync_get_EventLog(IIviLxiSyncEventLog** val) {
  return OwnInterface(IID_IIviLxiSyncEventLog, val);
}
HRESULT QuarnPlatform::IIviLxiSync_get_Events(IIviLxiSyncEvents** val) {
  return OwnInterface(IID_IIviLxiSyncEvents, val);
}
HRESULT QuarnPlatform::IIviLxiSync_get_Time(IIviLxiSyncTime** val) {
  return OwnInterface(IID_IIviLxiSyncTime, val);
}
HRESULT QuarnPlatform::IIviLxiSync_get_Trigger(IIviLxiSyncTrigger** val) {
  return OwnInterface(IID_IIviLxiSyncTrigger, val);
}
HRESULT QuarnPlatform::IIviLxiSyncArm_get_Sources(IIviLxiSyncArmSources** val) {
  return OwnInterface(IID_IIviLxiSyncArmSources, val);
}
HRESULT QuarnPlatform::IIviLxiSyncArm_get_Alarms(IIviLxiSyncArmAlarms** val) {
  return OwnInterface(IID_IIviLxiSyncArmAlarms, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTrigger_get_Sources(IIviLxiSyncTriggerSources** val) {
  return OwnInterface(IID_IIviLxiSyncTriggerSources, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTrigger_get_Alarms(IIviLxiSyncTriggerAlarms** val) {
  return OwnInterface(IID_IIviLxiSyncTriggerAlarms, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Arm(IQuarnPlatformArm** val) {
  return OwnInterface(IID_IQuarnPlatformArm, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_EventLog(IQuarnPlatformEventLog** val) {
  return OwnInterface(IID_IQuarnPlatformEventLog, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Events(IQuarnPlatformEvents** val) {
  return OwnInterface(IID_IQuarnPlatformEvents, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Time(IQuarnPlatformTime** val) {
  return OwnInterface(IID_IQuarnPlatformTime, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Alarm(IQuarnPlatformAlarm** val) {
  return OwnInterface(IID_IQuarnPlatformAlarm, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Chassiss(IQuarnPlatformChassiss** val) {
  return OwnInterface(IID_IQuarnPlatformChassiss, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Trigger(IQuarnPlatformTrigger** val) {
  return OwnInterface(IID_IQuarnPlatformTrigger, val);
}
HRESULT QuarnPlatform::IQuarnPlatform_get_Temperature(IQuarnPlatformTemperature2** val) {
  return OwnInterface(IID_IQuarnPlatformTemperature2, val);
}
HRESULT QuarnPlatform::IQuarnPlatformArm_get_Sources(IQuarnPlatformArmSources** val) {
  return OwnInterface(IID_IQuarnPlatformArmSources, val);
}
HRESULT QuarnPlatform::IQuarnPlatformTrigger_get_Sources(IQuarnPlatformTriggerSources** val) {
  return OwnInterface(IID_IQuarnPlatformTriggerSources, val);
}

// ---- forwarders

namespace {
// Calls `member` on this object's interface `iid`.
template <class Interface, class Member, class... Args>
HRESULT Forward(QuarnPlatform* self, REFIID iid, Member member, Args... args) {
  // The interface reference taken here is held by `target`, and the value is returned as the
  // member's result. A failed QueryInterface returns its HRESULT without calling the member.
  ComPtr<Interface> target;
  HRESULT hr = self->QueryInterface(iid, target.ReceiveVoid());
  if (FAILED(hr)) return hr;
  return (target.Get()->*member)(args...);
}
}  // namespace

// Each LXI sync method below runs the vendor interface's method on this object, so the simulated
// and non-simulated handling of the vendor body serves both interfaces.
HRESULT QuarnPlatform::IIviLxiSyncArmSources_DisableAll() {
  return Forward<IQuarnPlatformArmSources>(this, IID_IQuarnPlatformArmSources,
                                           &IQuarnPlatformArmSources::DisableAll);
}
HRESULT QuarnPlatform::IIviLxiSyncEventLog_Clear() {
  return Forward<IQuarnPlatformEventLog>(this, IID_IQuarnPlatformEventLog,
                                         &IQuarnPlatformEventLog::Clear);
}
HRESULT QuarnPlatform::IIviLxiSyncEventLog_GetNextEntry(BSTR* val) {
  return Forward<IQuarnPlatformEventLog>(this, IID_IQuarnPlatformEventLog,
                                         &IQuarnPlatformEventLog::GetNextEntry, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEventLog_get_EntryCount(LONG* val) {
  return Forward<IQuarnPlatformEventLog>(this, IID_IQuarnPlatformEventLog,
                                         &IQuarnPlatformEventLog::get_EntryCount, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEventLog_get_Enabled(VARIANT_BOOL* val) {
  return Forward<IQuarnPlatformEventLog>(this, IID_IQuarnPlatformEventLog,
                                         &IQuarnPlatformEventLog::get_Enabled, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEventLog_put_Enabled(VARIANT_BOOL val) {
  return Forward<IQuarnPlatformEventLog>(this, IID_IQuarnPlatformEventLog,
                                         &IQuarnPlatformEventLog::put_Enabled, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_DisableAll() {
  return Forward<IQuarnPlatformEvents>(this, IID_IQuarnPlatformEvents,
                                       &IQuarnPlatformEvents::DisableAll);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_get_WiredOrBiasMode(LONG* val) {
  return Forward<IQuarnPlatformEvents>(this, IID_IQuarnPlatformEvents,
                                       &IQuarnPlatformEvents::get_WiredOrBiasMode, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_put_WiredOrBiasMode(LONG val) {
  return Forward<IQuarnPlatformEvents>(this, IID_IQuarnPlatformEvents,
                                       &IQuarnPlatformEvents::put_WiredOrBiasMode, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTime_GetSystemTime(DOUBLE* TimeSeconds, DOUBLE* TimeFractional) {
  return Forward<IQuarnPlatformTime>(this, IID_IQuarnPlatformTime,
                                     &IQuarnPlatformTime::GetSystemTime, TimeSeconds,
                                     TimeFractional);
}
HRESULT QuarnPlatform::IIviLxiSyncTime_get_IsMaster(VARIANT_BOOL* val) {
  return Forward<IQuarnPlatformTime>(this, IID_IQuarnPlatformTime,
                                     &IQuarnPlatformTime::get_IsMaster, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTime_get_IsSynchronized(VARIANT_BOOL* val) {
  return Forward<IQuarnPlatformTime>(this, IID_IQuarnPlatformTime,
                                     &IQuarnPlatformTime::get_IsSynchronized, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTrigger_get_TriggerSource(BSTR* val) {
  return Forward<IQuarnPlatformTrigger>(this, IID_IQuarnPlatformTrigger,
                                        &IQuarnPlatformTrigger::get_TriggerSource, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTrigger_put_TriggerSource(BSTR val) {
  return Forward<IQuarnPlatformTrigger>(this, IID_IQuarnPlatformTrigger,
                                        &IQuarnPlatformTrigger::put_TriggerSource, val);
}

// ---- collection counts

HRESULT QuarnPlatform::CollectionCount(std::string_view className, LONG* val) {
  // Counts come from the children that CNode built under this node. The class name must equal a
  // `className` in the child table, and an unknown name gives E_UNEXPECTED.
  return GetRepCapCount(className, val);
}

HRESULT QuarnPlatform::IIviLxiSyncArmSources_get_Count(LONG* val) {
  // The LXI sync and vendor collections share class names; for example, both ArmSources interfaces
  // count and index the same "QuarnPlatformArmSource" children.
  return CollectionCount("QuarnPlatformArmSource", val);
}
HRESULT QuarnPlatform::IIviLxiSyncArmAlarms_get_Count(LONG* val) {
  return CollectionCount("QuarnPlatformArmAlarm", val);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_get_Count(LONG* val) {
  return CollectionCount("QuarnPlatformEvent", val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerSources_get_Count(LONG* val) {
  return CollectionCount("QuarnPlatformTriggerSource", val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerAlarms_get_Count(LONG* val) {
  return CollectionCount("QuarnPlatformTriggerAlarm", val);
}
HRESULT QuarnPlatform::IQuarnPlatformChassiss_get_Count(LONG* val) {
  return CollectionCount("QuarnPlatformChassis", val);
}

template <class Item>
HRESULT QuarnPlatform::CollectionItem(std::string_view className, REFIID iid, BSTR name,
                                      Item** val) {
  // A null name stays null, and GetRepCapItem then picks the only child when exactly one exists.
  // Any other name is copied into a BSTR that `copy` frees on return, and a failed copy returns
  // E_OUTOFMEMORY before the lookup.
  Bstr copy;
  if (name) {
    copy.Attach(SysAllocStringLen(name, SysStringLen(name)));
    if (!copy.Get()) return E_OUTOFMEMORY;
  }
  // Item is the same as the collection's interface pointer type, so its address is passed as the
  // `void**` that GetRepCapItem fills with the interface asked for by `iid`.
  return GetRepCapItem(className, iid, copy.Get(), reinterpret_cast<void**>(val));
}

HRESULT QuarnPlatform::IIviLxiSyncArmSources_get_Item(BSTR Name, IIviLxiSyncArmSource** val) {
  return CollectionItem("QuarnPlatformArmSource", IID_IIviLxiSyncArmSource, Name, val);
}
HRESULT QuarnPlatform::IIviLxiSyncArmAlarms_get_Item(BSTR Name, IIviLxiSyncArmAlarm** val) {
  return CollectionItem("QuarnPlatformArmAlarm", IID_IIviLxiSyncArmAlarm, Name, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_get_Item(BSTR Name, IIviLxiSyncEvent** val) {
  return CollectionItem("QuarnPlatformEvent", IID_IIviLxiSyncEvent, Name, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerSources_get_Item(BSTR Name, IIviLxiSyncTriggerSource** val) {
  return CollectionItem("QuarnPlatformTriggerSource", IID_IIviLxiSyncTriggerSource, Name, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerAlarms_get_Item(BSTR Name, IIviLxiSyncTriggerAlarm** val) {
  return CollectionItem("QuarnPlatformTriggerAlarm", IID_IIviLxiSyncTriggerAlarm, Name, val);
}
HRESULT QuarnPlatform::IQuarnPlatformArmSources_get_Item(BSTR Name, IQuarnPlatformArmSource** val) {
  return CollectionItem("QuarnPlatformArmSource", IID_IQuarnPlatformArmSource, Name, val);
}
HRESULT QuarnPlatform::IQuarnPlatformEvents_get_Item(BSTR Name, IQuarnPlatformEvent** val) {
  return CollectionItem("QuarnPlatformEvent", IID_IQuarnPlatformEvent, Name, val);
}
HRESULT QuarnPlatform::IQuarnPlatformTriggerSources_get_Item(BSTR Name, IQuarnPlatformTriggerSource** val) {
  return CollectionItem("QuarnPlatformTriggerSource", IID_IQuarnPlatformTriggerSource, Name, val);
}
HRESULT QuarnPlatform::IQuarnPlatformChassiss_get_Item(BSTR Name, IQuarnPlatformChassis** val) {
  return CollectionItem("QuarnPlatformChassis", IID_IQuarnPlatformChassis, Name, val);
}
// Indexes are 1-based. With three event children, indexes 1 to 3 return qualified names, while 0
// or 4 is reported as an invalid Index value.
HRESULT QuarnPlatform::IIviLxiSyncArmSources_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformArmSource", Index, val);
}
HRESULT QuarnPlatform::IIviLxiSyncArmAlarms_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformArmAlarm", Index, val);
}
HRESULT QuarnPlatform::IIviLxiSyncEvents_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformEvent", Index, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerSources_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformTriggerSource", Index, val);
}
HRESULT QuarnPlatform::IIviLxiSyncTriggerAlarms_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformTriggerAlarm", Index, val);
}
HRESULT QuarnPlatform::IQuarnPlatformChassiss_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName("QuarnPlatformChassis", Index, val);
}

// ---- bodies on the implementation objects

HRESULT QuarnPlatform::IQuarnPlatform_get_LXIDomain(LONG* val) {
  // From here on, most bodies do nothing but read or write the implementation's property of the
  // same name inside Guarded, and do not check simulation.
  return Guarded([&] { ReadProperty(implementation_->LXIDomain, val); });
}
HRESULT QuarnPlatform::IQuarnPlatform_put_LXIDomain(LONG val) {
  return Guarded([&] { WriteProperty(implementation_->LXIDomain, val); });
}
HRESULT QuarnPlatform::IQuarnPlatform_get_SerialNumber(BSTR* val) {
  return Guarded([&] { ReadProperty(implementation_->SerialNumber, val); });
}

HRESULT QuarnPlatform::IQuarnPlatformArm_get_Lines(BSTR* val) {
  return Guarded([&] { ReadProperty(implementation_->arm->Lines, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformArm_put_Lines(BSTR val) {
  return Guarded([&] { WriteProperty(implementation_->arm->Lines, val); });
}
// Commands that would act on hardware succeed without effect in simulation.
HRESULT QuarnPlatform::IQuarnPlatformArm_SendSoftwareArm() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->arm->SendSoftwareArm(); });
}
HRESULT QuarnPlatform::IQuarnPlatformArmSources_DisableAll() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->arm->Sources->DisableAll(); });
}

HRESULT QuarnPlatform::IQuarnPlatformEventLog_GetNextEntry(BSTR* val) {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { StoreText(val, implementation_->eventLog->GetNextEntry()); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_Clear() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->eventLog->Clear(); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_get_EntryCount(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->eventLog->EntryCount, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_get_Enabled(VARIANT_BOOL* val) {
  return Guarded([&] { ReadProperty(implementation_->eventLog->Enabled, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_put_Enabled(VARIANT_BOOL val) {
  return Guarded([&] { WriteProperty(implementation_->eventLog->Enabled, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_get_OverflowMode(
    QuarnPlatformEventLogOverflowModeEnum* val) {
  return Guarded([&] { ReadProperty(implementation_->eventLog->OverflowMode, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEventLog_put_OverflowMode(
    QuarnPlatformEventLogOverflowModeEnum val) {
  return Guarded([&] { WriteProperty(implementation_->eventLog->OverflowMode, val); });
}

HRESULT QuarnPlatform::IQuarnPlatformEvents_DisableAll() {
  if (!IsSimulating()) return Guarded([&] { implementation_->events->DisableAll(); });
  // In simulation every event child is visited by its 1-based index: its name is read and then
  // looked up again through Item. For example, a count of 2 gives Name(1) and then Item of that
  // name, followed by Name(2) and its Item.
  LONG count = 0;
  HRESULT hr = IIviLxiSyncEvents_get_Count(&count);
  // A failure of get_Count or of an Item lookup ends the loop through the condition, while a
  // failure of get_Name returns at once.
  for (LONG index = 1; SUCCEEDED(hr) && index <= count; ++index) {
    Bstr name;
    hr = IIviLxiSyncEvents_get_Name(index, name.Receive());
    if (FAILED(hr)) return hr;
    ComPtr<IQuarnPlatformEvent> event;
    hr = IQuarnPlatformEvents_get_Item(name.Get(), event.Receive());
    // Through the event's own wrapper, so the value lands in its simulated values.
    if (SUCCEEDED(hr) && event) event->put_DriveMode(QuarnPlatformEventDriveModeOff);
  }
  // The result is the last HRESULT from Count, Name or Item. The result of put_DriveMode is not
  // part of it.
  return hr;
}

HRESULT QuarnPlatform::IQuarnPlatformEvents_SendSoftwareEvent(BSTR DestinationPath,
                                                              QuarnPlatformSourceSlopeEnum Slope,
                                                              DOUBLE TimeSeconds,
                                                              DOUBLE TimeFraction) {
  if (IsSimulating()) return S_OK;
  return Guarded([&] {
    // The BSTR path and the slope enumeration are converted with FromComValue before they reach
    // the implementation.
    implementation_->events->SendSoftwareEvent(FromComValue(DestinationPath), FromComValue(Slope),
                                               TimeSeconds, TimeFraction);
  });
}
HRESULT QuarnPlatform::IQuarnPlatformEvents_get_WiredOrBiasMode(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->events->WiredOrBiasMode, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEvents_put_WiredOrBiasMode(LONG val) {
  return Guarded([&] { WriteProperty(implementation_->events->WiredOrBiasMode, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformEvents_get_ListOfSources(BSTR* val) {
  return Guarded([&] { ReadProperty(implementation_->events->ListOfSources, val); });
}

HRESULT QuarnPlatform::IQuarnPlatformTime_GetSystemTime(DOUBLE* TimeSeconds,
                                                        DOUBLE* TimeFractional) {
  // The simulated time is always zero seconds and zero fraction.
  if (IsSimulating()) {
    *TimeSeconds = 0.0;
    *TimeFractional = 0.0;
    return S_OK;
  }
  return Guarded([&] { implementation_->time->GetSystemTime(TimeSeconds, TimeFractional); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_SetSystemTime(DOUBLE TimeSeconds,
                                                        DOUBLE TimeFractional) {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->time->SetSystemTime(TimeSeconds, TimeFractional); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_IsMaster(VARIANT_BOOL* val) {
  return Guarded([&] { ReadProperty(implementation_->time->IsMaster, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_IsSynchronized(VARIANT_BOOL* val) {
  return Guarded([&] { ReadProperty(implementation_->time->IsSynchronized, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_AverageOffsetFromMaster(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->time->AverageOffsetFromMaster, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_OffsetFromMaster(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->time->OffsetFromMaster, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_PTPDomain(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->time->PTPDomain, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_put_PTPDomain(LONG val) {
  return Guarded([&] { WriteProperty(implementation_->time->PTPDomain, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_SyncThreshold(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->time->SyncThreshold, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_put_SyncThreshold(LONG val) {
  return Guarded([&] { WriteProperty(implementation_->time->SyncThreshold, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_UTCOffset(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->time->UTCOffset, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTime_get_SystemTimeSource(
    QuarnPlatformSystemTimeSourceEnum* val) {
  return Guarded([&] { ReadProperty(implementation_->time->SystemTimeSource, val); });
}

HRESULT QuarnPlatform::IQuarnPlatformTrigger_get_TriggerSource(BSTR* val) {
  return Guarded([&] { ReadProperty(implementation_->trigger->TriggerSource, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTrigger_put_TriggerSource(BSTR val) {
  return Guarded([&] { WriteProperty(implementation_->trigger->TriggerSource, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTrigger_get_Lines(BSTR* val) {
  return Guarded([&] { ReadProperty(implementation_->trigger->Lines, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTrigger_put_Lines(BSTR val) {
  return Guarded([&] { WriteProperty(implementation_->trigger->Lines, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTrigger_SendSoftwareTrigger() {
  if (IsSimulating()) return S_OK;
  return Guarded([&] { implementation_->trigger->SendSoftwareTrigger(); });
}

HRESULT QuarnPlatform::IQuarnPlatformAlarm_get_Enabled(VARIANT_BOOL* val) {
  return Guarded([&] { ReadProperty(implementation_->alarm->Enabled, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_put_Enabled(VARIANT_BOOL val) {
  return Guarded([&] { WriteProperty(implementation_->alarm->Enabled, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_get_Period(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->alarm->Period, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_put_Period(DOUBLE val) {
  return Guarded([&] { WriteProperty(implementation_->alarm->Period, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_get_RepeatCount(LONG* val) {
  return Guarded([&] { ReadProperty(implementation_->alarm->RepeatCount, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_put_RepeatCount(LONG val) {
  return Guarded([&] { WriteProperty(implementation_->alarm->RepeatCount, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_get_TimeFraction(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->alarm->TimeFraction, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_put_TimeFraction(DOUBLE val) {
  return Guarded([&] { WriteProperty(implementation_->alarm->TimeFraction, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_get_TimeSeconds(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->alarm->TimeSeconds, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformAlarm_put_TimeSeconds(DOUBLE val) {
  return Guarded([&] { WriteProperty(implementation_->alarm->TimeSeconds, val); });
}

HRESULT QuarnPlatform::IQuarnPlatformAlarm_Configure(VARIANT_BOOL Enabled, DOUBLE TimeSeconds,
                                                     DOUBLE TimeFraction, DOUBLE Period,
                                                     LONG RepeatCount) {
  if (!IsSimulating()) {
    return Guarded([&] {
      implementation_->alarm->Configure(FromComValue(Enabled), TimeSeconds, TimeFraction, Period,
                                        RepeatCount);
    });
  }
  // In simulation each setting goes through this object's own alarm interface, so it takes the
  // same path a client's put of that property would take.
  ComPtr<IQuarnPlatformAlarm> alarm;
  HRESULT hr = OwnInterface(IID_IQuarnPlatformAlarm, alarm.Receive());
  // The puts run in a fixed order and the first failure skips the rest. For example, if put_Period
  // fails, Enabled, TimeSeconds and TimeFraction are already applied, RepeatCount is left
  // untouched, and the failure is returned.
  if (SUCCEEDED(hr)) hr = alarm->put_Enabled(Enabled);
  if (SUCCEEDED(hr)) hr = alarm->put_TimeSeconds(TimeSeconds);
  if (SUCCEEDED(hr)) hr = alarm->put_TimeFraction(TimeFraction);
  if (SUCCEEDED(hr)) hr = alarm->put_Period(Period);
  if (SUCCEEDED(hr)) hr = alarm->put_RepeatCount(RepeatCount);
  return hr;
}

// The board temperature and its units are read from, and written to, the implementation's
// boardTemperature object.
HRESULT QuarnPlatform::IQuarnPlatformTemperature2_get_BoardTemperature(DOUBLE* val) {
  return Guarded([&] { ReadProperty(implementation_->boardTemperature->BoardTemperature, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTemperature2_get_Units(
    QuarnPlatformTemperatureUnitsEnum* val) {
  return Guarded([&] { ReadProperty(implementation_->boardTemperature->Units, val); });
}
HRESULT QuarnPlatform::IQuarnPlatformTemperature2_put_Units(QuarnPlatformTemperatureUnitsEnum val) {
  return Guarded([&] { WriteProperty(implementation_->boardTemperature->Units, val); });
}
