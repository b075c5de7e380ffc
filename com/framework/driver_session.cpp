// Initialize and Close of the driver node: the order in which a session is opened (resource and
// options, trace, connection, identity, model check, repeated-capability tree, reset) and how
// it is ended again, also when opening fails half-way.

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/framework/driver.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// Keeps the thread's error object across clean-up work whose own reports must not replace the
// failure being returned.
class KeepThreadError {
 public:
  // GetErrorInfo also empties the thread's error slot, so Disconnect and the tree release start
  // clean; the destructor puts the kept object back over whatever they reported.
  KeepThreadError() { GetErrorInfo(0, kept_.Receive()); }
  ~KeepThreadError() { SetErrorInfo(0, kept_.Get()); }
  KeepThreadError(const KeepThreadError&) = delete;
  KeepThreadError& operator=(const KeepThreadError&) = delete;

 private:
  ComPtr<IErrorInfo> kept_;
};

}  // namespace

HRESULT CDriver::Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                            BSTR optionString) {
  // Both checks run before any member is touched, so a refused call changes nothing.
  if (!resourceName) return ReportInvalidValue("Initialize", "ResourceName", 0);
  if (initialized_) return ReportError(MessageId::AlreadyInitialized);
  // The flags are stored first because later steps read them: idQueryFlag_ for the model check,
  // resetFlag_ for the reset.
  idQueryFlag_ = idQuery != VARIANT_FALSE;
  resetFlag_ = reset != VARIANT_FALSE;

  HRESULT hr = ResolveResource(Utf8FromBstr(resourceName), Utf8FromBstr(optionString));
  if (FAILED(hr)) return hr;
  // This check runs after ResolveResource because that call is what fills options_. A failure here
  // returns before the trace starts or anything connects.
  if (options_.interchangeCheck && !identity_.interchangeCheckSupported) {
    return ReportErrorWithDetail(MessageId::UnknownOptionValue,
                                 "Interchange checking is not supported by the driver.", {"True"});
  }
  hr = StartTrace();
  if (FAILED(hr)) return hr;
  hr = Connect();
  // A failed Connect only closes the trace. initialized_ is still false and there is nothing to
  // disconnect, so FailInitialize is not used.
  if (FAILED(hr)) {
    trace_->RequestClose();
    return hr;
  }
  // From here on, every failure goes through FailInitialize, which clears this flag again.
  initialized_ = true;

  if (options_.queryInstrStatus) {
    hr = ClearStatus();
    if (FAILED(hr)) return FailInitialize(hr, false);
  }
  hr = QueryIdentity();
  if (FAILED(hr)) return FailInitialize(hr, false);
  if (idQueryFlag_ && !IsModelSupported()) {
    return FailInitialize(
        ReportErrorWithDetail(MessageId::IdQueryFailed, "Unrecognized model: " + instrumentModel_ + "."),
        false);
  }
  // Each step runs only if the one before succeeded. Any failure passes treeBuilt as true, so the
  // tree is released even when BuildRepCapTree itself was the step that failed.
  hr = BuildRepCapTree(this, nullptr);
  if (SUCCEEDED(hr)) hr = OnInitialize();
  if (SUCCEEDED(hr)) hr = InitializeChildren();
  if (FAILED(hr)) return FailInitialize(hr, true);
  if (resetFlag_) {
    ComPtr<IIviDriverUtility> utility;
    // The reset goes through the object's own IIviDriverUtility. The interface is released before
    // any failure path disconnects.
    HRESULT resetResult = QueryInterface(IID_IIviDriverUtility, utility.ReceiveVoid());
    if (SUCCEEDED(resetResult)) resetResult = utility->Reset();
    utility.Reset();
    // A failed reset, including a failed query, is reported as ResetFailed, replacing the reset's
    // own error.
    if (FAILED(resetResult)) return FailInitialize(ReportError(MessageId::ResetFailed), true);
    hr = resetResult;
  }
  return hr;
}

// Returns `failure` unchanged. The error object that came with it survives the clean-up through
// KeepThreadError.
HRESULT CDriver::FailInitialize(HRESULT failure, bool treeBuilt) {
  {
    KeepThreadError keep;
    Disconnect();
    if (treeBuilt) ReleaseRepCapTree();
  }
  initialized_ = false;
  trace_->RequestClose();
  return failure;
}

// The trace close is requested first, so the trace file ends after this call's record. A failing
// CloseChildren returns before OnClose and before the tree is released.
HRESULT CDriver::Close() {
  if (!initialized_) return ReportError(MessageId::NotInitialized);
  trace_->RequestClose();
  Disconnect();
  ClearCacheEntries();
  driverSetup_.clear();
  initialized_ = false;
  HRESULT hr = CloseChildren();
  if (FAILED(hr)) return hr;
  hr = OnClose();
  HRESULT released = ReleaseRepCapTree();
  // An OnClose failure wins over the release result.
  return FAILED(hr) ? hr : released;
}

HRESULT CDriver::ClearStatus() {
  if (IsSimulating()) return S_OK;
  IInstrumentIo* io = nullptr;
  return GetIo(&io);
}

HRESULT CDriver::RestoreInitialOptions() {
  using Put = HRESULT (IIviDriverOperation::*)(VARIANT_BOOL);
  const std::pair<Put, bool> steps[] = {
      {&IIviDriverOperation::put_Cache, initialOptions_.cache},
      {&IIviDriverOperation::put_InterchangeCheck, initialOptions_.interchangeCheck},
      {&IIviDriverOperation::put_QueryInstrumentStatus, initialOptions_.queryInstrStatus},
      {&IIviDriverOperation::put_RangeCheck, initialOptions_.rangeCheck},
      {&IIviDriverOperation::put_RecordCoercions, initialOptions_.recordCoercions},
      {&IIviDriverOperation::put_Simulate, initialOptions_.simulate},
  };
  for (const auto& [put, value] : steps) {
    ComPtr<IIviDriverOperation> operation;
    // The interface is queried afresh for every put. The first failing query or put stops the
    // sequence, leaving the options set so far in place.
    HRESULT hr = QueryInterface(IID_IIviDriverOperation, operation.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = (operation.Get()->*put)(value ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CDriver::StoreIdentity(std::string manufacturer, std::string model, std::string serialNumber,
                            std::string firmwareRevision) {
  instrumentManufacturer_ = std::move(manufacturer);
  instrumentModel_ = std::move(model);
  serialNumber_ = std::move(serialNumber);
  firmwareRevision_ = std::move(firmwareRevision);
  // For example, a manufacturer "A", model "M", serial "S1" and firmware "2.0" give "A;S1;2.0;M".
  identityText_ = instrumentManufacturer_ + ";" + serialNumber_ + ";" + firmwareRevision_ + ";" +
                  instrumentModel_;
}

std::string CDriver::NextCoercionRecord() {
  // The queue is null until FinalConstruct creates it. While RecordCoercions is off this returns
  // "" and leaves any queued records where they are.
  if (!options_.recordCoercions || !coercionRecords_ || coercionRecords_->empty()) return {};
  std::string record = std::move(coercionRecords_->front());
  coercionRecords_->pop_front();
  return record;
}
