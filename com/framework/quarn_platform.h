#pragma once
// QuarnPlatform: the driver's root object. It is the driver node of the object tree (CDriver),
// owns the error reporter and the implementation object (an ImpPlatform, made with the object
// and freed with it, across any number of Initialize and Close), and supplies the bodies that
// the wrappers of its interfaces call: Initialize and Close, the IVI inherent members and the
// root's LxiSync and driver-specific members.
//
// A body is named by interface and member (IIviDriver_Initialize, IQuarnPlatformAlarm_put_Enabled)
// and takes the member's COM arguments. Bodies that ask the implementation catch its
// Harrowline::QuarnException and answer its HRESULT with the error object "QuarnPlatform: " and
// its text (ReportException). Members the driver does not support share PropertyNotSupported
// and MethodNotSupported. The wrapper in front of every body has already taken the object lock,
// checked initialisation and null outputs, and answered simulated properties itself.
//
// The COM class is QuarnPlatformObject<Positions>: this class, the platform's object root and a
// set of interface positions, the first of which is the object's identity. With
// QuarnPlatformBasePositions (below) it carries ISupportErrorInfo and IProvideClassInfo2 only; the
// wrapper layer assembles it with the interface set of the type library
// (QuarnPlatformInterfaces), whose entries call the wrappers.

#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/framework/driver.h"
#include "com/framework/error_reporter.h"
#include "com/typelib/class_entries.h"
#include "session/imp_platform.h"
#include "session/internal_exception.h"


class QuarnPlatform : public CDriver {
 public:
  QuarnPlatform();
  ~QuarnPlatform() override;

  // Identity data, error reporter, then the implementation object.
  HRESULT FinalConstruct() override;
  // The implementation object and the node links, then the error reporter.
  void FinalRelease() override;

  // ---- node answers
  // The root has no instrument I/O object: "IO not available." (E_FAIL).
  HRESULT GetIo(IInstrumentIo** io) override;
  CErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::string_view GetClassName() override { return "QuarnPlatform"; }
  // The table the repeated-capability layer hands to SetRootRepCapChildTable; empty before.
  RepCapChildTable GetRepCapChildTable() override;
  // Simulated: the model's lists; otherwise the implementation's collections
  // (com/framework/root_collections.cpp).
  HRESULT GetPhysicalNames(std::string_view className, std::vector<std::string>* names) override;
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }

  // ---- the implementation object
  // CreateLibPlatform's object; message 20 when none could be made, the implementation's
  // exception reported as its HRESULT.
  HRESULT CreateImplementation() override;
  void DestroyImplementation() override;
  LibPlatform* Implementation() const { return implementation_; }

  // ---- connection and identity
  // Unless simulating, initialises the implementation on the I/O resource descriptor with the
  // root's IdQuery and Reset flags and ImplementationOptionString().
  HRESULT Connect() override;
  // Simulated: the vendor, the DriverSetup Model (or the default model), "simulated", "0.0".
  // Otherwise the implementation's manufacturer, model and firmware revision and no serial.
  HRESULT QueryIdentity() override;
  // Closes the implementation, unless it was never initialised in a simulated session.
  HRESULT Disconnect() override;
  // "Simulate=...,QueryInstrStatus=...,Cache=...,RangeCheck=...[,RecordCoercions=True]
  // [,InterchangeCheck=True], DriverSetup = InitializedFromIVI=true[,<DriverSetup text>]".
  std::string ImplementationOptionString() const;

  // The implementation's exception as the bodies answer it.
  HRESULT ReportException(const Harrowline::QuarnException& exception);

  // ---- IIviDriver
  HRESULT IIviDriver_Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset,
                                BSTR OptionString);
  HRESULT IIviDriver_Close();
  HRESULT IIviDriver_get_DriverOperation(IIviDriverOperation** val);
  HRESULT IIviDriver_get_Identity(IIviDriverIdentity** val);
  HRESULT IIviDriver_get_Utility(IIviDriverUtility** val);
  HRESULT IIviDriver_get_Initialized(VARIANT_BOOL* val);

  // ---- IIviDriverOperation
  HRESULT IIviDriverOperation_InvalidateAllAttributes();
  HRESULT IIviDriverOperation_ClearInterchangeWarnings();
  HRESULT IIviDriverOperation_GetNextInterchangeWarning(BSTR* val);
  HRESULT IIviDriverOperation_ResetInterchangeCheck();
  HRESULT IIviDriverOperation_GetNextCoercionRecord(BSTR* val);
  HRESULT IIviDriverOperation_get_LogicalName(BSTR* val);
  HRESULT IIviDriverOperation_get_IoResourceDescriptor(BSTR* val);
  HRESULT IIviDriverOperation_get_Cache(VARIANT_BOOL* val);
  HRESULT IIviDriverOperation_put_Cache(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_InterchangeCheck(VARIANT_BOOL* val);
  HRESULT IIviDriverOperation_put_InterchangeCheck(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_QueryInstrumentStatus(VARIANT_BOOL* val);
  // Simulated, the value is kept in the flag that the get reads, as for the other options.
  HRESULT IIviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_RangeCheck(VARIANT_BOOL* val);
  HRESULT IIviDriverOperation_put_RangeCheck(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_RecordCoercions(VARIANT_BOOL* val);
  HRESULT IIviDriverOperation_put_RecordCoercions(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_Simulate(VARIANT_BOOL* val);
  HRESULT IIviDriverOperation_put_Simulate(VARIANT_BOOL val);
  HRESULT IIviDriverOperation_get_DriverSetup(BSTR* val);

  // ---- IIviDriverIdentity and IIviComponentIdentity
  HRESULT IIviDriverIdentity_get_InstrumentManufacturer(BSTR* val);
  HRESULT IIviDriverIdentity_get_InstrumentModel(BSTR* val);
  HRESULT IIviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val);
  HRESULT IIviDriverIdentity_get_Identifier(BSTR* val);
  HRESULT IIviDriverIdentity_get_SupportedInstrumentModels(BSTR* val);
  HRESULT IIviDriverIdentity_get_SpecificationMajorVersion(LONG* val);
  HRESULT IIviDriverIdentity_get_SpecificationMinorVersion(LONG* val);
  HRESULT IIviDriverIdentity_get_GroupCapabilities(BSTR* val);
  HRESULT IIviComponentIdentity_get_Description(BSTR* val);
  HRESULT IIviComponentIdentity_get_Revision(BSTR* val);
  HRESULT IIviComponentIdentity_get_Vendor(BSTR* val);

  // ---- IIviDriverUtility; the texts of SelfTest and ErrorQuery replace (and free) the
  // caller's
  HRESULT IIviDriverUtility_Reset();
  HRESULT IIviDriverUtility_ResetWithDefaults();
  HRESULT IIviDriverUtility_Disable();
  HRESULT IIviDriverUtility_SelfTest(LONG* TestResult, BSTR* TestMessage);
  HRESULT IIviDriverUtility_ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage);
  HRESULT IIviDriverUtility_LockObject();
  HRESULT IIviDriverUtility_UnlockObject();

  // ---- members the driver does not support: 0x80047012 and 0x80047011 naming the member
  HRESULT PropertyNotSupported() { return ReportPropertyNotSupported(); }
  HRESULT MethodNotSupported() { return ReportMethodNotSupported(); }

  // ---- navigation: another interface of this same object
  HRESULT IIviLxiSync_get_Arm(IIviLxiSyncArm** val);
  HRESULT IIviLxiSync_get_EventLog(IIviLxiSyncEventLog** val);
  HRESULT IIviLxiSync_get_Events(IIviLxiSyncEvents** val);
  HRESULT IIviLxiSync_get_Time(IIviLxiSyncTime** val);
  HRESULT IIviLxiSync_get_Trigger(IIviLxiSyncTrigger** val);
  HRESULT IIviLxiSyncArm_get_Sources(IIviLxiSyncArmSources** val);
  HRESULT IIviLxiSyncArm_get_Alarms(IIviLxiSyncArmAlarms** val);
  HRESULT IIviLxiSyncTrigger_get_Sources(IIviLxiSyncTriggerSources** val);
  HRESULT IIviLxiSyncTrigger_get_Alarms(IIviLxiSyncTriggerAlarms** val);
  HRESULT IQuarnPlatform_get_Arm(IQuarnPlatformArm** val);
  HRESULT IQuarnPlatform_get_EventLog(IQuarnPlatformEventLog** val);
  HRESULT IQuarnPlatform_get_Events(IQuarnPlatformEvents** val);
  HRESULT IQuarnPlatform_get_Time(IQuarnPlatformTime** val);
  HRESULT IQuarnPlatform_get_Alarm(IQuarnPlatformAlarm** val);
  HRESULT IQuarnPlatform_get_Chassiss(IQuarnPlatformChassiss** val);
  HRESULT IQuarnPlatform_get_Trigger(IQuarnPlatformTrigger** val);
  HRESULT IQuarnPlatform_get_Temperature(IQuarnPlatformTemperature2** val);
  HRESULT IQuarnPlatformArm_get_Sources(IQuarnPlatformArmSources** val);
  HRESULT IQuarnPlatformTrigger_get_Sources(IQuarnPlatformTriggerSources** val);

  // ---- IVI LxiSync members answered by the driver-specific member of the same name, called
  // through this object's own interface (so through that member's wrapper)
  HRESULT IIviLxiSyncArmSources_DisableAll();
  HRESULT IIviLxiSyncEventLog_Clear();
  HRESULT IIviLxiSyncEventLog_GetNextEntry(BSTR* val);
  HRESULT IIviLxiSyncEventLog_get_EntryCount(LONG* val);
  HRESULT IIviLxiSyncEventLog_get_Enabled(VARIANT_BOOL* val);
  HRESULT IIviLxiSyncEventLog_put_Enabled(VARIANT_BOOL val);
  HRESULT IIviLxiSyncEvents_DisableAll();
  HRESULT IIviLxiSyncEvents_get_WiredOrBiasMode(LONG* val);
  HRESULT IIviLxiSyncEvents_put_WiredOrBiasMode(LONG val);
  HRESULT IIviLxiSyncTime_GetSystemTime(DOUBLE* TimeSeconds, DOUBLE* TimeFractional);
  HRESULT IIviLxiSyncTime_get_IsMaster(VARIANT_BOOL* val);
  HRESULT IIviLxiSyncTime_get_IsSynchronized(VARIANT_BOOL* val);
  HRESULT IIviLxiSyncTrigger_get_TriggerSource(BSTR* val);
  HRESULT IIviLxiSyncTrigger_put_TriggerSource(BSTR val);

  // ---- the collections' Count: the children of a class built at Initialize. E_POINTER for a
  // null `val`, E_UNEXPECTED when the tree has no such class; no error object.
  HRESULT CollectionCount(std::string_view className, LONG* val);
  HRESULT IIviLxiSyncArmSources_get_Count(LONG* val);
  HRESULT IIviLxiSyncArmAlarms_get_Count(LONG* val);
  HRESULT IIviLxiSyncEvents_get_Count(LONG* val);
  HRESULT IIviLxiSyncTriggerSources_get_Count(LONG* val);
  HRESULT IIviLxiSyncTriggerAlarms_get_Count(LONG* val);
  HRESULT IQuarnPlatformChassiss_get_Count(LONG* val);
  // Item and Name of the collections, answered by the tree (CNode::GetRepCapItem and
  // CNode::GetRepCapInstanceName); the Name and Count bodies of the IVI collections also serve
  // the driver-specific ones. Item hands on a copy of the name (null stays null).
  template <class Item>
  HRESULT CollectionItem(std::string_view className, REFIID iid, BSTR name, Item** val);
  HRESULT IIviLxiSyncArmSources_get_Item(BSTR Name, IIviLxiSyncArmSource** val);
  HRESULT IIviLxiSyncArmAlarms_get_Item(BSTR Name, IIviLxiSyncArmAlarm** val);
  HRESULT IIviLxiSyncEvents_get_Item(BSTR Name, IIviLxiSyncEvent** val);
  HRESULT IIviLxiSyncTriggerSources_get_Item(BSTR Name, IIviLxiSyncTriggerSource** val);
  HRESULT IIviLxiSyncTriggerAlarms_get_Item(BSTR Name, IIviLxiSyncTriggerAlarm** val);
  HRESULT IQuarnPlatformArmSources_get_Item(BSTR Name, IQuarnPlatformArmSource** val);
  HRESULT IQuarnPlatformEvents_get_Item(BSTR Name, IQuarnPlatformEvent** val);
  HRESULT IQuarnPlatformTriggerSources_get_Item(BSTR Name, IQuarnPlatformTriggerSource** val);
  HRESULT IQuarnPlatformChassiss_get_Item(BSTR Name, IQuarnPlatformChassis** val);
  HRESULT IIviLxiSyncArmSources_get_Name(LONG Index, BSTR* val);
  HRESULT IIviLxiSyncArmAlarms_get_Name(LONG Index, BSTR* val);
  HRESULT IIviLxiSyncEvents_get_Name(LONG Index, BSTR* val);
  HRESULT IIviLxiSyncTriggerSources_get_Name(LONG Index, BSTR* val);
  HRESULT IIviLxiSyncTriggerAlarms_get_Name(LONG Index, BSTR* val);
  HRESULT IQuarnPlatformChassiss_get_Name(LONG Index, BSTR* val);

  // ---- bodies on the implementation objects
  HRESULT IQuarnPlatform_get_LXIDomain(LONG* val);
  HRESULT IQuarnPlatform_put_LXIDomain(LONG val);
  HRESULT IQuarnPlatform_get_SerialNumber(BSTR* val);
  HRESULT IQuarnPlatformArm_get_Lines(BSTR* val);
  HRESULT IQuarnPlatformArm_put_Lines(BSTR val);
  HRESULT IQuarnPlatformArm_SendSoftwareArm();
  HRESULT IQuarnPlatformArmSources_DisableAll();
  HRESULT IQuarnPlatformEventLog_GetNextEntry(BSTR* val);
  HRESULT IQuarnPlatformEventLog_Clear();
  HRESULT IQuarnPlatformEventLog_get_EntryCount(LONG* val);
  HRESULT IQuarnPlatformEventLog_get_Enabled(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformEventLog_put_Enabled(VARIANT_BOOL val);
  HRESULT IQuarnPlatformEventLog_get_OverflowMode(QuarnPlatformEventLogOverflowModeEnum* val);
  HRESULT IQuarnPlatformEventLog_put_OverflowMode(QuarnPlatformEventLogOverflowModeEnum val);
  // Simulated: DriveMode 1 (off) on every event object, through its own interface.
  HRESULT IQuarnPlatformEvents_DisableAll();
  HRESULT IQuarnPlatformEvents_SendSoftwareEvent(BSTR DestinationPath,
                                                 QuarnPlatformSourceSlopeEnum Slope,
                                                 DOUBLE TimeSeconds, DOUBLE TimeFraction);
  HRESULT IQuarnPlatformEvents_get_WiredOrBiasMode(LONG* val);
  HRESULT IQuarnPlatformEvents_put_WiredOrBiasMode(LONG val);
  HRESULT IQuarnPlatformEvents_get_ListOfSources(BSTR* val);
  HRESULT IQuarnPlatformTime_GetSystemTime(DOUBLE* TimeSeconds, DOUBLE* TimeFractional);
  HRESULT IQuarnPlatformTime_SetSystemTime(DOUBLE TimeSeconds, DOUBLE TimeFractional);
  HRESULT IQuarnPlatformTime_get_IsMaster(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformTime_get_IsSynchronized(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformTime_get_AverageOffsetFromMaster(DOUBLE* val);
  HRESULT IQuarnPlatformTime_get_OffsetFromMaster(DOUBLE* val);
  HRESULT IQuarnPlatformTime_get_PTPDomain(LONG* val);
  HRESULT IQuarnPlatformTime_put_PTPDomain(LONG val);
  HRESULT IQuarnPlatformTime_get_SyncThreshold(LONG* val);
  HRESULT IQuarnPlatformTime_put_SyncThreshold(LONG val);
  HRESULT IQuarnPlatformTime_get_UTCOffset(LONG* val);
  HRESULT IQuarnPlatformTime_get_SystemTimeSource(QuarnPlatformSystemTimeSourceEnum* val);
  HRESULT IQuarnPlatformTrigger_get_TriggerSource(BSTR* val);
  HRESULT IQuarnPlatformTrigger_put_TriggerSource(BSTR val);
  HRESULT IQuarnPlatformTrigger_get_Lines(BSTR* val);
  HRESULT IQuarnPlatformTrigger_put_Lines(BSTR val);
  HRESULT IQuarnPlatformTrigger_SendSoftwareTrigger();
  HRESULT IQuarnPlatformAlarm_get_Enabled(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformAlarm_put_Enabled(VARIANT_BOOL val);
  HRESULT IQuarnPlatformAlarm_get_Period(DOUBLE* val);
  HRESULT IQuarnPlatformAlarm_put_Period(DOUBLE val);
  HRESULT IQuarnPlatformAlarm_get_RepeatCount(LONG* val);
  HRESULT IQuarnPlatformAlarm_put_RepeatCount(LONG val);
  HRESULT IQuarnPlatformAlarm_get_TimeFraction(DOUBLE* val);
  HRESULT IQuarnPlatformAlarm_put_TimeFraction(DOUBLE val);
  HRESULT IQuarnPlatformAlarm_get_TimeSeconds(DOUBLE* val);
  HRESULT IQuarnPlatformAlarm_put_TimeSeconds(DOUBLE val);
  // Simulated: the five puts through this object's own IQuarnPlatformAlarm, in order.
  HRESULT IQuarnPlatformAlarm_Configure(VARIANT_BOOL Enabled, DOUBLE TimeSeconds,
                                        DOUBLE TimeFraction, DOUBLE Period, LONG RepeatCount);
  HRESULT IQuarnPlatformTemperature2_get_BoardTemperature(DOUBLE* val);
  HRESULT IQuarnPlatformTemperature2_get_Units(QuarnPlatformTemperatureUnitsEnum* val);
  HRESULT IQuarnPlatformTemperature2_put_Units(QuarnPlatformTemperatureUnitsEnum val);

 protected:
  // The implementation object's maker; a test driver may hand in another.
  virtual LibPlatform* MakeImplementation();

 private:
  // The body of a call into the implementation: S_OK, or the exception's report.
  template <class Body>
  HRESULT Guarded(Body body) {
    try {
      body();
      return S_OK;
    } catch (const Harrowline::QuarnException& exception) {
      return ReportException(exception);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // This object's interface `iid` into *val (E_NOINTERFACE and null when it has none).
  template <class Interface>
  HRESULT OwnInterface(REFIID iid, Interface** val) {
    return QueryInterface(iid, reinterpret_cast<void**>(val));
  }

  std::unique_ptr<CQuarnPlatformErrorReporter> reporter_;
  LibPlatform* implementation_ = nullptr;
  // The IdQuery and Reset arguments of the latest Initialize, for the implementation.
  bool idQuery_ = false;
  bool reset_ = false;
};

// The root's child table: the repeated-capability layer's (com/repcap/rep_cap_tree.h), handed
// in by whoever assembles the driver; until then the tree below the root stays empty.
void SetRootRepCapChildTable(RepCapChildTable (*table)());

// The positions that need no wrapper: ISupportErrorInfo (the first, the identity) and
// IProvideClassInfo2.
template <class Object>
class QuarnPlatformBasePositions : public SupportErrorInfoEntries<ClassId::QuarnPlatform>,
                                   public ProvideClassInfo2Entries<ClassId::QuarnPlatform> {
 public:
  QUARN_DECLARE_IUNKNOWN
  static std::span<const InterfaceEntry<Object>> InterfaceMap() {
    static constexpr InterfaceEntry<Object> map[] = {
        {&IID_ISupportErrorInfo, CastTo<Object, SupportErrorInfoEntries<ClassId::QuarnPlatform>>},
        {&IID_IProvideClassInfo, CastTo<Object, ProvideClassInfo2Entries<ClassId::QuarnPlatform>>},
        {&IID_IProvideClassInfo2,
         CastTo<Object, ProvideClassInfo2Entries<ClassId::QuarnPlatform>>}};
    return map;
  }

 protected:
  QuarnPlatformBasePositions() = default;
  ~QuarnPlatformBasePositions() = default;
};

template <template <class> class Positions>
class QuarnPlatformObject : public QuarnPlatform,
                            public ComObjectRoot<QuarnPlatformObject<Positions>>,
                            public Positions<QuarnPlatformObject<Positions>> {
 public:
  QUARN_DECLARE_IUNKNOWN
  using Positions<QuarnPlatformObject>::InterfaceMap;
  using QuarnPlatform::FinalConstruct;
  using QuarnPlatform::FinalRelease;
  std::recursive_mutex& NodeLock() override { return this->ObjectLock(); }
};
