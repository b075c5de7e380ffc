/*
 * Implements the driver-wide side of a repeated-capability node. Identity is stored locally, and
 * almost every question goes through Forward to the node that GetDriver returns. When that node is
 * null, the answer falls back to an empty string, false, null or S_OK. The qualified name joins
 * the parent's name, the class name and the physical name mapped to its virtual form, and it is
 * cached only while attached. Errors go to the driver's reporter, or to a reporter the node makes
 * for itself while detached. Implementation and CallLock supply Guarded with the platform root and
 * its session lock.
 */
#include "com/repcap/rep_cap.h"

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/framework/quarn_platform.h"
#include "session/imp_quarn_inherent.h"

CRepCap::CRepCap() = default;
CRepCap::~CRepCap() = default;

void CRepCap::SetRepCapIdentity(std::string physicalName, LONG index) {
  physicalName_ = std::move(physicalName);
  index_ = index;
}

std::string CRepCap::GetQualifiedName() {
  // Once cached, the name is returned even after the node detaches. Only the attached path below
  // fills the cache, so a detached call never stores a name.
  if (!qualifiedName_.empty()) return qualifiedName_;
  CNode* parent = GetParent();
  std::string text = parent ? parent->GetQualifiedName() : std::string();
  // A parent with an empty name adds no dot, so the result starts directly with the class name
  // instead of ".Class[...]".
  if (!text.empty()) text += ".";
  if (!GetDriver()) {
    // Detached: nothing to map the name with, and nothing worth keeping.
    return text + std::string(GetClassName()) + "[" + physicalName_ + "]";
  }
  // Example: parent "X[A]", class "Fan" and physical name "p" mapped to "v" give "X[A].Fan[v]".
  text += std::string(GetClassName()) + "[" + PhysicalToVirtualName(physicalName_) + "]";
  // Later changes to the parent's name or to the virtual mapping are not seen, because this stored
  // value is returned from then on.
  qualifiedName_ = text;
  return qualifiedName_;
}

CDriver* CRepCap::GetDriverNode() {
  return Forward<CDriver*>(nullptr, [](CNode& driver) { return driver.GetDriverNode(); });
}

CTraceSession* CRepCap::GetTraceSession() {
  return Forward<CTraceSession*>(nullptr, [](CNode& driver) { return driver.GetTraceSession(); });
}

HRESULT CRepCap::GetIo(IInstrumentIo** io) {
  // The out pointer is cleared first, so the caller also sees null on the NotInitialized path.
  if (io) *io = nullptr;
  CNode* driver = GetDriver();
  return driver ? driver->GetIo(io) : ReportError(MessageId::NotInitialized);
}

CErrorReporter* CRepCap::GetErrorReporter() {
  // An attached node never creates its own reporter.
  if (CNode* driver = GetDriver()) return driver->GetErrorReporter();
  // The detached reporter is created on first need and kept for the node's lifetime, so every
  // later detached error shares it.
  if (!detachedReporter_)
    detachedReporter_ = std::make_unique<CQuarnPlatformErrorReporter>(CLSID_QuarnPlatform, this);
  return detachedReporter_.get();
}

std::string CRepCap::GetInstrumentModel() {
  // Text questions answer with an empty string while detached.
  return Forward<std::string>({}, [](CNode& driver) { return driver.GetInstrumentModel(); });
}
std::string CRepCap::GetResourceDescriptor() {
  return Forward<std::string>({}, [](CNode& driver) { return driver.GetResourceDescriptor(); });
}
std::string CRepCap::GetOptionValue(std::string_view name) {
  return Forward<std::string>({}, [name](CNode& driver) { return driver.GetOptionValue(name); });
}
std::string CRepCap::GetDriverSetupValue(std::string_view name) {
  return Forward<std::string>(
      {}, [name](CNode& driver) { return driver.GetDriverSetupValue(name); });
}

// While detached the lambda never runs, so the result is false and *value is left untouched. The
// same holds for each overload below.
bool CRepCap::GetInitialSetting(std::string_view name, bool* value) {
  return Forward(false, [&](CNode& driver) { return driver.GetInitialSetting(name, value); });
}
bool CRepCap::GetInitialSetting(std::string_view name, double* value) {
  return Forward(false, [&](CNode& driver) { return driver.GetInitialSetting(name, value); });
}
bool CRepCap::GetInitialSetting(std::string_view name, LONG* value) {
  return Forward(false, [&](CNode& driver) { return driver.GetInitialSetting(name, value); });
}
bool CRepCap::GetInitialSetting(std::string_view name, std::string* value) {
  return Forward(false, [&](CNode& driver) { return driver.GetInitialSetting(name, value); });
}
bool CRepCap::GetInitialSetting(std::string_view name, VARIANT* value) {
  return Forward(false, [&](CNode& driver) { return driver.GetInitialSetting(name, value); });
}

std::string CRepCap::VirtualToPhysicalName(std::string_view name) {
  return Forward<std::string>(
      {}, [name](CNode& driver) { return driver.VirtualToPhysicalName(name); });
}
// Detached, this returns an empty string. GetQualifiedName calls it only when attached, so it
// never builds a name from that empty result.
std::string CRepCap::PhysicalToVirtualName(std::string_view name) {
  return Forward<std::string>(
      {}, [name](CNode& driver) { return driver.PhysicalToVirtualName(name); });
}
std::string CRepCap::QualifyPhysicalName(std::string_view repCapName,
                                         std::string_view physicalName) {
  return Forward<std::string>({}, [&](CNode& driver) {
    return driver.QualifyPhysicalName(repCapName, physicalName);
  });
}

// Every option reads as off while detached.
bool CRepCap::IsCacheEnabled() {
  return Forward(false, [](CNode& driver) { return driver.IsCacheEnabled(); });
}
bool CRepCap::IsInterchangeCheckEnabled() {
  return Forward(false, [](CNode& driver) { return driver.IsInterchangeCheckEnabled(); });
}
bool CRepCap::IsQueryInstrStatusEnabled() {
  return Forward(false, [](CNode& driver) { return driver.IsQueryInstrStatusEnabled(); });
}
bool CRepCap::IsRangeCheckEnabled() {
  return Forward(false, [](CNode& driver) { return driver.IsRangeCheckEnabled(); });
}
bool CRepCap::IsRecordCoercionsEnabled() {
  return Forward(false, [](CNode& driver) { return driver.IsRecordCoercionsEnabled(); });
}
bool CRepCap::IsSimulating() {
  return Forward(false, [](CNode& driver) { return driver.IsSimulating(); });
}
// Null while detached, so callers must check before dereferencing.
std::deque<std::string>* CRepCap::GetCoercionRecords() {
  return Forward<std::deque<std::string>*>(
      nullptr, [](CNode& driver) { return driver.GetCoercionRecords(); });
}
// Detached, polling reports S_OK without asking anything.
HRESULT CRepCap::PollInstrumentStatus() {
  return Forward<HRESULT>(S_OK, [](CNode& driver) { return driver.PollInstrumentStatus(); });
}
const MethodDescriptor* CRepCap::GetCurrentCall() {
  return Forward<const MethodDescriptor*>(
      nullptr, [](CNode& driver) { return driver.GetCurrentCall(); });
}

std::recursive_mutex* CRepCap::CallLock(LibPlatform& platform) {
  // Only an ImpQuarnInherent session exposes callMutex. Any other LibPlatform yields null, and
  // Guarded then runs its body without a lock.
  auto* session = dynamic_cast<ImpQuarnInherent*>(&platform);
  return session ? &session->callMutex : nullptr;
}

LibPlatform* CRepCap::Implementation() {
  // A detached node, or a driver that is not a QuarnPlatform, gives null. Guarded turns that null
  // into NotInitialized.
  auto* root = dynamic_cast<QuarnPlatform*>(GetDriver());
  return root ? root->Implementation() : nullptr;
}
