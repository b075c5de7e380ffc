// A client of the object interface that names no symbol of the driver library: it calls only COM
// runtime functions and the driver's interfaces through their vtables, so nothing but the link
// options pkg-config and the CMake package give keeps the library (and the class it registers
// when loaded) in the program. Opens a session, prints the instrument model, closes.
//
// Usage: com_client RESOURCE-NAME [OPTION-STRING]   (ASCII texts)
// Exits 0 on success, 1 when a call fails (its code and description go to stderr), 2 on a usage
// error.

#include <cstdio>
#include <string>

#include "QuarnPlatform/QuarnPlatformLib.h"

namespace {

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(BSTR text) {
  std::string narrow;
  for (UINT i = 0; i < SysStringLen(text); ++i) narrow += text[i] < 0x80 ? char(text[i]) : '?';
  return narrow;
}

bool Failed(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return false;
  std::string description = "(no error object)";
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) == S_OK) {
    BSTR text = nullptr;
    if (SUCCEEDED(error->GetDescription(&text))) description = Narrow(text);
    SysFreeString(text);
    error->Release();
  }
  std::fprintf(stderr, "com_client: %s failed with 0x%08X: %s\n", what, unsigned(hr),
               description.c_str());
  return true;
}

int Run(const char* resource, const char* options) {
  IQuarnPlatform* driver = nullptr;
  if (Failed(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IQuarnPlatform, reinterpret_cast<void**>(&driver)),
             "creating the driver"))
    return 1;
  BSTR resourceName = SysAllocString(Widen(resource).c_str());
  BSTR optionString = SysAllocString(Widen(options).c_str());
  int status = 1;
  IIviDriverIdentity* identity = nullptr;
  BSTR model = nullptr;
  if (!Failed(driver->Initialize(resourceName, VARIANT_FALSE, VARIANT_FALSE, optionString),
              "opening the session") &&
      !Failed(driver->get_Identity(&identity), "the identity") &&
      !Failed(identity->get_InstrumentModel(&model), "the model")) {
    std::printf("model  %s\n", Narrow(model).c_str());
    status = Failed(driver->Close(), "closing the session") ? 1 : 0;
  }
  SysFreeString(model);
  if (identity) identity->Release();
  SysFreeString(resourceName);
  SysFreeString(optionString);
  driver->Release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: com_client RESOURCE-NAME [OPTION-STRING]\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  const int status = Run(argv[1], argc > 2 ? argv[2] : "");
  CoUninitialize();
  return status;
}
