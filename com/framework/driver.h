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

#include "com/framework/call_context.h"
#include "com/framework/node.h"
#include "com/framework/trace_session.h"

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
