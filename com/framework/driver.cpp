/*
 * Implements the driver root object. It holds the option, driver-setup and initial-setting maps
 * looked up by lower-cased names, maps virtual names to physical ones and back, and owns the trace
 * session. FinalConstruct creates the implementation before the coercion record list, and
 * FinalRelease destroys the implementation before the node's own release. Initial settings are
 * VARIANTs converted on demand to the requested type; a setting that is absent or cannot be
 * converted gives false and leaves the output untouched.
 */
#include "com/framework/driver.h"

#include "platform/bstr.h"
#include "platform/text.h"

namespace {
// The name is lower-cased before the lookup, so only keys stored in lower case can match; a miss
// returns the fallback.
std::string Lookup(const TextMap& map, std::string_view name, std::string fallback) {
  auto found = map.find(LowerText(name));
  return found == map.end() ? fallback : found->second;
}
}  // namespace

CDriver::CDriver(CTraceSession::Clock traceClock)
    : trace_(std::make_unique<CTraceSession>(traceClock)) {}

CDriver::~CDriver() = default;

HRESULT CDriver::FinalConstruct() {
  HRESULT hr = CreateImplementation();
  // The record list is created even when CreateImplementation fails; the failure hr is returned
  // afterwards.
  coercionRecords_ = std::make_unique<std::deque<std::string>>();
  return hr;
}

void CDriver::FinalRelease() {
  DestroyImplementation();
  CNode::FinalRelease();
}

HRESULT CDriver::StartTrace() { return trace_->Start(identity_.identifier); }

// Until initialization the model reads as the empty string.
std::string CDriver::GetInstrumentModel() {
  return initialized_ ? instrumentModel_ : std::string();
}

std::string CDriver::GetOptionValue(std::string_view name) { return Lookup(optionMap_, name, {}); }

std::string CDriver::GetDriverSetupValue(std::string_view name) {
  return Lookup(driverSetupMap_, name, {});
}

bool CDriver::GetInitialSetting(std::string_view name, VARIANT* value) {
  auto found = initialSettings_.find(LowerText(name));
  if (found == initialSettings_.end()) return false;
  // A failed copy still returns true, with the VARIANT set to VT_ERROR holding that hr, so the
  // caller sees that the setting exists.
  HRESULT hr = VariantCopy(value, &found->second.Get());
  if (FAILED(hr)) {
    VariantInit(value);
    value->vt = VT_ERROR;
    value->scode = hr;
  }
  return true;
}

bool CDriver::InitialSettingAs(std::string_view name, VARTYPE type, VARIANT* converted) {
  VariantInit(converted);
  if (!GetInitialSetting(name, converted)) return false;
  // The conversion happens in place; if it fails, the VARIANT is cleared and false is returned, so
  // nothing half-converted reaches the caller.
  if (SUCCEEDED(VariantChangeType(converted, converted, 0, type))) return true;
  VariantClear(converted);
  return false;
}

bool CDriver::GetInitialSetting(std::string_view name, bool* value) {
  VARIANT converted;
  if (!InitialSettingAs(name, VT_BOOL, &converted)) return false;
  *value = converted.boolVal != VARIANT_FALSE;
  return true;
}

bool CDriver::GetInitialSetting(std::string_view name, double* value) {
  VARIANT converted;
  if (!InitialSettingAs(name, VT_R8, &converted)) return false;
  *value = converted.dblVal;
  return true;
}

bool CDriver::GetInitialSetting(std::string_view name, LONG* value) {
  VARIANT converted;
  if (!InitialSettingAs(name, VT_I4, &converted)) return false;
  *value = converted.lVal;
  return true;
}

bool CDriver::GetInitialSetting(std::string_view name, std::string* value) {
  auto found = initialSettings_.find(LowerText(name));
  // No conversion is tried here: only a BSTR setting counts, so a setting holding the number 5
  // gives false.
  if (found == initialSettings_.end() || found->second.Get().vt != VT_BSTR) return false;
  *value = Utf8FromBstr(found->second.Get().bstrVal);
  return true;
}

std::string CDriver::VirtualToPhysicalName(std::string_view name) {
  // An unmapped name maps to itself; a mapped "Rep!!Chan" then yields "Chan", and a value without
  // "!!" is kept whole.
  std::string physical = Lookup(virtualToPhysical_, name, std::string(name));
  const size_t separator = physical.find("!!");
  return separator == std::string::npos ? physical : physical.substr(separator + 2);
}

std::string CDriver::PhysicalToVirtualName(std::string_view name) {
  return Lookup(physicalToVirtual_, name, std::string(name));
}

std::string CDriver::QualifyPhysicalName(std::string_view repCapName,
                                         std::string_view physicalName) {
  // The name is qualified only if "rep!!phys" is a known physical name; otherwise the bare
  // physical name comes back.
  std::string qualified = std::string(repCapName) + "!!" + std::string(physicalName);
  return physicalNames_.contains(qualified) ? qualified : std::string(physicalName);
}
