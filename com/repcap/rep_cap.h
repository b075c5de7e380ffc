#pragma once
// CRepCap: the base of every repeated-capability object (one arm source, one event, one chassis,
// one fan of a chassis, ...). It adds to CNode what identifies the instance (its physical name,
// its place among its siblings, its qualified name) and answers every driver-wide question by
// asking the driver node it is attached to. Detached (after Close, or once its route was
// removed) it answers as the driver would before Initialize: not initialised, every option off,
// every text empty; errors are then posted by a reporter of its own, since the driver may be
// gone.
//
// The bodies of the derived classes reach the implementation through Guarded(): it answers
// 0x8004701D (message 12) on a detached node without touching the missing links, passes the
// driver's ImpPlatform to the body, and turns the implementation's exception into its HRESULT
// with the error object "QuarnPlatform: " and its text.
//
// The COM class of a repeated capability is RepCapObject<Class, Positions> (com/repcap/
// rep_cap_object.h).

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "com/framework/com_values.h"
#include "com/framework/node.h"
#include "com/typelib/type_library.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "session/imp_platform.h"
#include "session/internal_exception.h"

class CRepCap : public CNode {
 public:
  CRepCap();
  ~CRepCap() override;

  // ---- identity
  void SetRepCapIdentity(std::string physicalName, LONG index) override;
  const std::string& GetPhysicalName() const override { return physicalName_; }
  LONG GetIndex() const { return index_; }
  // Removing a route moves the ones behind it forward.
  void SetIndex(LONG index) { index_ = index; }
  // "<parent's>.<class>[<virtual or physical name>]", formed once while attached and kept.
  std::string GetQualifiedName() override;

  // ---- driver-wide questions, asked of the driver node
  CDriver* GetDriverNode() override;
  CTraceSession* GetTraceSession() override;
  HRESULT GetIo(IInstrumentIo** io) override;
  CErrorReporter* GetErrorReporter() override;
  std::string GetInstrumentModel() override;
  std::string GetResourceDescriptor() override;
  std::string GetOptionValue(std::string_view name) override;
  std::string GetDriverSetupValue(std::string_view name) override;
  bool GetInitialSetting(std::string_view name, bool* value) override;
  bool GetInitialSetting(std::string_view name, double* value) override;
  bool GetInitialSetting(std::string_view name, LONG* value) override;
  bool GetInitialSetting(std::string_view name, std::string* value) override;
  bool GetInitialSetting(std::string_view name, VARIANT* value) override;
  std::string VirtualToPhysicalName(std::string_view name) override;
  std::string PhysicalToVirtualName(std::string_view name) override;
  std::string QualifyPhysicalName(std::string_view repCapName,
                                  std::string_view physicalName) override;
  // True exactly while attached; the driver's own state is not consulted.
  bool IsInitialized() override { return GetDriver() != nullptr; }
  bool IsCacheEnabled() override;
  bool IsInterchangeCheckEnabled() override;
  bool IsQueryInstrStatusEnabled() override;
  bool IsRangeCheckEnabled() override;
  bool IsRecordCoercionsEnabled() override;
  bool IsSimulating() override;
  std::deque<std::string>* GetCoercionRecords() override;
  HRESULT PollInstrumentStatus() override;
  const MethodDescriptor* GetCurrentCall() override;
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }

  // The body of a property the controller does not have: 0x80047012 naming the property.
  HRESULT PropertyNotSupported() { return ReportPropertyNotSupported(); }

  // The driver's implementation root; null while detached.
  LibPlatform* Implementation();
  // The lock every implementation method of that root takes; null for a root without one.
  static std::recursive_mutex* CallLock(LibPlatform& platform);

 protected:
  // Runs body(LibPlatform&) for a call into the implementation (see the top of this file).
  template <class Body>
  HRESULT Guarded(Body&& body) {
    LibPlatform* platform = Implementation();
    if (!platform) return ReportError(MessageId::NotInitialized);
    try {
      // The session's call lock covers finding the implementation object as well as the call,
      // so that a removal on another thread (a route) cannot free the object in between.
      std::unique_lock<std::recursive_mutex> call;
      if (std::recursive_mutex* lock = CallLock(*platform)) call = std::unique_lock(*lock);
      body(*platform);
      return S_OK;
    } catch (const Harrowline::QuarnException& exception) {
      return GetErrorReporter()->ReportException(exception);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // A member of this object's own interface `iid`, so through that member's wrapper.
  template <class Interface, class Method, class... Args>
  HRESULT CallOwn(REFIID iid, Method method, Args... args) {
    ComPtr<Interface> own;
    HRESULT hr = QueryInterface(iid, own.ReceiveVoid());
    if (FAILED(hr)) return hr;
    return (own.Get()->*method)(args...);
  }

 private:
  // The answer of a forwarded question: the driver's, or `detached` without a driver.
  template <class Result, class Ask>
  Result Forward(Result detached, Ask&& ask) {
    CNode* driver = GetDriver();
    return driver ? ask(*driver) : detached;
  }

  std::string physicalName_;
  LONG index_ = 0;
  std::string qualifiedName_;
  // Posts errors while the node is detached.
  std::unique_ptr<CErrorReporter> detachedReporter_;
};

// The base of each repeated-capability class: its class name and repeated-capability name from
// the class's traits (kClassId, kRepCapName).
template <class Self>
class _RepCap : public CRepCap {
 public:
  std::string_view GetClassName() override { return ClassName(); }
  std::string_view RepCapName() override { return Self::kRepCapName; }
  static std::string_view ClassName() { return Class(Self::kClassId).name; }
  static std::string_view GetRepCapName() { return Self::kRepCapName; }
};
