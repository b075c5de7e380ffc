#pragma once
// CDriver: the driver node, the top of the driver's COM object tree. It holds the COM side's
// whole state of one driver session (the six IVI options and their values at Initialize, the
// texts and maps that Initialize fills from the resource name, the configuration store and the
// option string, the instrument's identity, the driver's own identity data, the method trace and
// the call-context stack) and answers the node operations from it; the repeated-capability
// nodes forward the same questions here. The root class QuarnPlatform is its one descendant.
//
// Name lookups: options and DriverSetup values by the lower-cased name (whoever fills the maps
// stores lower-cased keys); virtual names by the lower-cased name, the result cut after the
// first "!!"; qualified physical names "<repcap>!!<physical>" exactly. The call-context stack
// answers the calling thread's innermost call. Members other than the call context are read and
// written under the object lock that the wrapper of the current call holds.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/framework/call_context.h"
#include "com/framework/node.h"
#include "com/framework/trace_session.h"
#include "platform/config_store.h"

// An owned VARIANT: cleared when it goes, deep-copied when copied.
class VariantValue {
 public:
  VariantValue() { VariantInit(&value_); }
  explicit VariantValue(const VARIANT& value) : VariantValue() { VariantCopy(&value_, &value); }
  VariantValue(const VariantValue& other) : VariantValue(other.value_) {}
  VariantValue& operator=(const VariantValue& other) {
    if (this != &other) VariantCopy(&value_, &other.value_);
    return *this;
  }
  ~VariantValue() { VariantClear(&value_); }
  const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};

struct IviOptions {
  bool cache = false;
  bool interchangeCheck = false;
  bool queryInstrStatus = false;
  bool rangeCheck = false;
  bool recordCoercions = false;
  bool simulate = false;
};

// The driver's constants, set by the driver class.
struct DriverIdentity {
  std::string softwareModuleName;
  std::string identifier;
  std::string vendor;
  std::string description;
  std::string revision;
  std::string groupCapabilities;
  std::string supportedInstrumentModels;
  std::string defaultModel;
  LONG specificationMinorVersion = 0;
  LONG specificationMajorVersion = 0;
  bool interchangeCheckSupported = false;
};

using TextMap = std::unordered_map<std::string, std::string>;
using OptionPairs = std::vector<std::pair<std::string, std::string>>;

class CDriver : public CNode {
 public:
  // `traceClock`: the trace session's clock (the system's when null).
  explicit CDriver(CTraceSession::Clock traceClock = nullptr);
  ~CDriver() override;

  // The root's implementation object, made by FinalConstruct and freed by FinalRelease.
  virtual HRESULT CreateImplementation() = 0;
  virtual void DestroyImplementation() = 0;
  // CreateImplementation's result, after which the coercion-record queue is made.
  HRESULT FinalConstruct() override;
  // DestroyImplementation, then the node's links.
  void FinalRelease() override;

  // The trace start of Initialize: the trace session takes the driver's identifier, finds its
  // listeners and, with Trace on, opens its file.
  HRESULT StartTrace();

  // ---- a session: Initialize and Close (com/framework/driver_session.cpp)
  // Resolves the resource and the options, starts the trace, connects, reads the identity,
  // checks the model, builds the repeated-capability tree and resets when asked. A failure
  // after the trace start ends the trace file (its last record is the current call's), and one
  // after the tree was built releases the tree again; the options and texts stay as applied.
  HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                     BSTR optionString);
  // Disconnects, forgets the root's simulated values and the DriverSetup text, releases the
  // tree; the trace file is completed after the current call's record.
  HRESULT Close();
  // S_OK when simulating; otherwise the instrument I/O object's failure (there is none).
  virtual HRESULT ClearStatus();
  // The root's connection to its implementation (com/framework/quarn_platform.h).
  virtual HRESULT Connect() = 0;
  virtual HRESULT QueryIdentity() = 0;
  virtual HRESULT Disconnect() = 0;
  // put_Cache, put_InterchangeCheck, put_QueryInstrumentStatus, put_RangeCheck,
  // put_RecordCoercions and put_Simulate through the object's own IIviDriverOperation, with the
  // values of the last Initialize; the first failure ends it.
  HRESULT RestoreInitialOptions();

  // ---- resource name, configuration store and option string
  // (com/framework/resource_resolution.cpp, com/framework/option_string.cpp)
  HRESULT ResolveResource(std::string_view resourceName, std::string_view optionString);
  HRESULT ParseOptionString(std::string_view optionString);
  HRESULT ProcessDriverSetup(std::string_view text);
  HRESULT ProcessDriverSetupOption(std::string_view name, std::string_view value);
  HRESULT ProcessInitOption(std::string_view name, std::string_view value);
  // Every "name=value" of the text (names and values trimmed; neither part empty before the
  // trimming, neither holding "," or "="), in the order of the text; a later pair of a name
  // spelt exactly the same replaces the value of the earlier one.
  static void SplitOptionPairs(std::string_view text, OptionPairs* pairs);

  // ---- the driver's own answers where the root does not ask the implementation
  // The oldest coercion record (which leaves the queue), or "" when RecordCoercions is off or
  // none is queued.
  std::string NextCoercionRecord();
  const std::string& DriverSetupText() const { return driverSetup_; }
  const std::string& LogicalName() const { return logicalName_; }
  const std::string& OptionString() const { return optionString_; }
  const IviOptions& Options() const { return options_; }
  const IviOptions& InitialOptions() const { return initialOptions_; }
  std::string InstrumentManufacturer() const { return instrumentManufacturer_; }
  std::string FirmwareRevision() const { return firmwareRevision_; }
  std::string IdentityText() const { return identityText_; }

  CallContextStack& CallContext() { return callContext_; }

  // ---- node answers
  CDriver* GetDriverNode() override { return this; }
  CTraceSession* GetTraceSession() override { return trace_.get(); }
  // Empty while not initialised.
  std::string GetInstrumentModel() override;
  std::string GetResourceDescriptor() override { return ioResourceDescriptor_; }
  std::string GetOptionValue(std::string_view name) override;
  std::string GetDriverSetupValue(std::string_view name) override;
  bool GetInitialSetting(std::string_view name, bool* value) override;
  bool GetInitialSetting(std::string_view name, double* value) override;
  bool GetInitialSetting(std::string_view name, LONG* value) override;
  // Only a text setting is a text.
  bool GetInitialSetting(std::string_view name, std::string* value) override;
  // A copy that fails leaves VT_ERROR with the copy's HRESULT in *value.
  bool GetInitialSetting(std::string_view name, VARIANT* value) override;
  std::string VirtualToPhysicalName(std::string_view name) override;
  std::string PhysicalToVirtualName(std::string_view name) override;
  std::string QualifyPhysicalName(std::string_view repCapName,
                                  std::string_view physicalName) override;
  bool IsInitialized() override { return initialized_; }
  bool IsCacheEnabled() override { return options_.cache; }
  bool IsInterchangeCheckEnabled() override { return options_.interchangeCheck; }
  bool IsQueryInstrStatusEnabled() override { return options_.queryInstrStatus; }
  bool IsRangeCheckEnabled() override { return options_.rangeCheck; }
  bool IsRecordCoercionsEnabled() override { return options_.recordCoercions; }
  bool IsSimulating() override { return options_.simulate; }
  std::deque<std::string>* GetCoercionRecords() override { return coercionRecords_.get(); }
  // Null when the calling thread has no call of this driver in progress.
  const MethodDescriptor* GetCurrentCall() override { return callContext_.Current(); }
  // There is no instrument status to poll without an instrument I/O object.
  HRESULT PollInstrumentStatus() override { return S_OK; }

  std::string GetSerialNumber() const { return serialNumber_; }
  void SetQueryInstrStatus(bool on) { options_.queryInstrStatus = on; }
  bool GetResetFlag() const { return resetFlag_; }
  bool GetIdQueryFlag() const { return idQueryFlag_; }
  const DriverIdentity& Identity() const { return identity_; }

 protected:
  // The failure path of Initialize from the connection on: disconnect, not initialised, the
  // trace ended, the tree released.
  HRESULT FailInitialize(HRESULT failure, bool treeBuilt);
  // The four identity texts and their joined form, as the identity query stores them.
  void StoreIdentity(std::string manufacturer, std::string model, std::string serialNumber,
                     std::string firmwareRevision);
  // Configuration store loaders; each answers the server's failure unchanged.
  HRESULT LoadDriverConfiguration(IIviDriverSession* session);
  HRESULT LoadConfigurableInitialSettings(IIviStructure* settings);
  HRESULT LoadSessionInitialSettings(IIviDriverSession* session);
  HRESULT LoadModuleInitialSettings(IIviSoftwareModule* module);
  HRESULT LoadVirtualNames(IIviDriverSession* session);
  HRESULT LoadPhysicalNames(IIviSoftwareModule* module);

  IviOptions options_;
  IviOptions initialOptions_;
  bool resetFlag_ = false;
  bool idQueryFlag_ = false;
  bool initialized_ = false;
  std::string optionString_;
  std::string logicalName_;
  std::string ioResourceDescriptor_;
  std::string driverSetup_;
  std::string instrumentManufacturer_;
  std::string instrumentModel_;
  std::string serialNumber_;
  std::string firmwareRevision_;
  std::string identityText_;  // manufacturer;serial;firmware;model
  TextMap optionMap_;
  TextMap driverSetupMap_;
  std::unordered_map<std::string, VariantValue> initialSettings_;
  TextMap virtualToPhysical_;
  TextMap physicalToVirtual_;
  TextMap physicalNames_;  // qualified "<repcap>!!<physical>" names of the software module
  DriverIdentity identity_;
  std::unique_ptr<std::deque<std::string>> coercionRecords_;

 private:
  // A converted copy of an initial setting: true when it exists and converts to `type`.
  bool InitialSettingAs(std::string_view name, VARTYPE type, VARIANT* converted);

  std::unique_ptr<CTraceSession> trace_;
  CallContextStack callContext_;
};
