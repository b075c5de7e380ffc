#include "com/repcap/chassis_rep_caps.h"

void QuarnPlatformChassis::FillImplementationNames(LibPlatform&, std::string_view,
                                                   std::vector<std::string>*) {}
HRESULT QuarnPlatformChassis::AddImpRoute(const std::string&, const std::string&,
                                          const std::string&, const std::string&,
                                          const std::string&) {
  return S_OK;
}
HRESULT QuarnPlatformChassis::RemoveImpRoute(const std::string&) { return S_OK; }
HRESULT QuarnPlatformChassis::RemoveAllImpRoutes() { return S_OK; }
void QuarnPlatformBus::FillImplementationNames(LibPlatform&, std::vector<std::string>*) {}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Model(BSTR* val) {
  if (IsSimulating()) {
    const std::string model = IsModelInFamily("LB5500") ? GetInstrumentModel() : "GNT26";
    return Guarded([&](LibPlatform&) { StoreText(val, model); });
  }
  return E_NOTIMPL;
}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_GetEeprom(BSTR, BSTR, BSTR* Eeprom) {
  if (IsSimulating()) return Guarded([&](LibPlatform&) { ReplaceText(Eeprom, ""); });
  return E_NOTIMPL;
}

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_SMBusOperation(
    BSTR, BSTR, QuarnPlatformSMBusProtocolEnum, LONG, LONG, VARIANT_BOOL, BSTR, BSTR*) {
  if (IsSimulating()) return S_OK;
  return E_NOTIMPL;
}
