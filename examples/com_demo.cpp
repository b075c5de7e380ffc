// The driver's object interface from C++, as an installed program sees it: creates the driver
// object through the COM runtime, opens a session on the chassis controller named by a resource
// name (or a simulated one), prints the driver's and the instrument's identity, walks the chassis
// to every fan and its speed, reads the description of a failure, closes the session and
// releases every interface, after which the driver library answers that it may be unloaded.
//
// Usage: com_demo RESOURCE-NAME [OPTION-STRING]
//   e.g. com_demo "TCPIP0::127.0.0.1:8080::INSTR"
//        com_demo "" "Simulate=true"
// Build against an installed tree:
//   c++ -std=c++20 com_demo.cpp $(pkg-config --cflags --libs QuarnPlatform) -o com_demo
// Exits 0 on success, 1 when the driver reports an error (its code and description go to stderr),
// 2 on a usage error.

#include <cstdio>
#include <string>
#include <string_view>

#include "QuarnPlatform/QuarnPlatformLib.h"

namespace {

// Holds one reference on an interface and releases it when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }

  T* operator->() const { return object_; }
  T* Get() const { return object_; }
  void Reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }
  // The slot a call fills with a new reference.
  T** Put() {
    Reset();
    return &object_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

 private:
  T* object_ = nullptr;
};

// Resource names and option strings are ASCII here; a byte outside it becomes U+FFFD.
std::u16string Widen(std::string_view text) {
  std::u16string wide;
  for (char c : text) wide.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : u'\uFFFD');
  return wide;
}

// A BSTR the driver handed out, as UTF-8; the BSTR is freed.
std::string Take(BSTR text) {
  std::string narrow;
  const UINT length = SysStringLen(text);
  for (UINT i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      narrow += char(c);
    } else if (c < 0x800) {
      narrow += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      narrow += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
      narrow += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                 char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
  }
  SysFreeString(text);
  return narrow;
}

// The description of the failure that the last call on `object` through interface `iid`
// reported: the object tells whether that interface sets error objects, and GetErrorInfo hands
// the thread's error object over.
std::string Describe(IUnknown* object, REFIID iid) {
  Ref<ISupportErrorInfo> support;
  if (!object || FAILED(object->QueryInterface(IID_ISupportErrorInfo, support.PutVoid())) ||
      support->InterfaceSupportsErrorInfo(iid) != S_OK)
    return "(no error object)";
  Ref<IErrorInfo> error;
  BSTR description = nullptr;
  if (GetErrorInfo(0, error.Put()) != S_OK || FAILED(error->GetDescription(&description)))
    return "(no error object)";
  return Take(description);
}

struct Failure {
  HRESULT code;
};

void Check(HRESULT hr, IUnknown* object, REFIID iid, const char* what) {
  if (SUCCEEDED(hr)) return;
  std::fprintf(stderr, "com_demo: %s failed with 0x%08X: %s\n", what, unsigned(hr),
               Describe(object, iid).c_str());
  throw Failure{hr};
}

void PrintIdentity(IQuarnPlatform* driver) {
  Ref<IIviDriverIdentity> identity;
  Check(driver->get_Identity(identity.Put()), driver, IID_IQuarnPlatform, "the identity");
  using Getter = HRESULT (IIviDriverIdentity::*)(BSTR*);
  static const struct {
    Getter get;
    const char* label;
  } kFields[] = {
      {&IIviDriverIdentity::get_Description, "driver"},
      {&IIviDriverIdentity::get_Revision, "driver revision"},
      {&IIviDriverIdentity::get_InstrumentManufacturer, "manufacturer"},
      {&IIviDriverIdentity::get_InstrumentModel, "model"},
      {&IIviDriverIdentity::get_InstrumentFirmwareRevision, "firmware"},
  };
  for (const auto& field : kFields) {
    BSTR text = nullptr;
    Check((identity.Get()->*field.get)(&text), identity.Get(), IID_IIviDriverIdentity, field.label);
    std::printf("%-16s %s\n", field.label, Take(text).c_str());
  }
}

void PrintFans(IQuarnPlatformChassis* chassis, const std::string& chassisName) {
  Ref<IQuarnPlatformFans> fans;
  Check(chassis->get_Fans(fans.Put()), chassis, IID_IQuarnPlatformChassis, "the fans");
  LONG count = 0;
  Check(fans->get_Count(&count), fans.Get(), IID_IQuarnPlatformFans, "the fan count");
  for (LONG i = 1; i <= count; ++i) {
    BSTR name = nullptr;
    Check(fans->get_Name(i, &name), fans.Get(), IID_IQuarnPlatformFans, "a fan's name");
    Ref<IQuarnPlatformFan> fan;
    HRESULT hr = fans->get_Item(name, fan.Put());
    const std::string fanName = Take(name);
    Check(hr, fans.Get(), IID_IQuarnPlatformFans, "a fan");
    double rpm = 0;
    Check(fan->get_Speed(&rpm), fan.Get(), IID_IQuarnPlatformFan, "a fan's speed");
    std::printf("%-16s %.0f rpm (%s:%s)\n", "fan", rpm, chassisName.c_str(), fanName.c_str());
  }
}

void PrintChassis(IQuarnPlatform* driver) {
  Ref<IQuarnPlatformChassiss> chassiss;
  Check(driver->get_Chassiss(chassiss.Put()), driver, IID_IQuarnPlatform, "the chassis");
  LONG count = 0;
  Check(chassiss->get_Count(&count), chassiss.Get(), IID_IQuarnPlatformChassiss, "the chassis count");
  for (LONG i = 1; i <= count; ++i) {
    BSTR name = nullptr;
    Check(chassiss->get_Name(i, &name), chassiss.Get(), IID_IQuarnPlatformChassiss, "a chassis's name");
    Ref<IQuarnPlatformChassis> chassis;
    HRESULT hr = chassiss->get_Item(name, chassis.Put());
    const std::string chassisName = Take(name);
    Check(hr, chassiss.Get(), IID_IQuarnPlatformChassiss, "a chassis");
    BSTR model = nullptr;
    Check(chassis->get_Model(&model), chassis.Get(), IID_IQuarnPlatformChassis, "a chassis's model");
    std::printf("%-16s %s (%s)\n", "chassis", Take(model).c_str(), chassisName.c_str());
    PrintFans(chassis.Get(), chassisName);
  }

  // A failure on purpose, to show how its description is read.
  BSTR unknown = SysAllocString(u"NO-SUCH-CHASSIS");
  Ref<IQuarnPlatformChassis> none;
  HRESULT hr = chassiss->get_Item(unknown, none.Put());
  SysFreeString(unknown);
  if (SUCCEEDED(hr)) {
    std::fprintf(stderr, "com_demo: a chassis named NO-SUCH-CHASSIS was found\n");
    throw Failure{E_FAIL};
  }
  std::printf("%-16s 0x%08X %s\n", "unknown chassis", unsigned(hr),
              Describe(chassiss.Get(), IID_IQuarnPlatformChassiss).c_str());
}

void Run(const char* resource, const char* options) {
  Ref<IQuarnPlatform> driver;
  Check(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER, IID_IQuarnPlatform,
                         driver.PutVoid()),
        nullptr, IID_IQuarnPlatform, "creating the driver");
  BSTR resourceName = SysAllocString(Widen(resource).c_str());
  BSTR optionString = SysAllocString(Widen(options).c_str());
  HRESULT hr = driver->Initialize(resourceName, VARIANT_FALSE, VARIANT_FALSE, optionString);
  SysFreeString(resourceName);
  SysFreeString(optionString);
  Check(hr, driver.Get(), IID_IQuarnPlatform, "opening the session");

  PrintIdentity(driver.Get());
  PrintChassis(driver.Get());
  Check(driver->Close(), driver.Get(), IID_IQuarnPlatform, "closing the session");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: com_demo RESOURCE-NAME [OPTION-STRING]\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int status = 0;
  try {
    Run(argv[1], argc > 2 ? argv[2] : "");
  } catch (const Failure&) {
    status = 1;
  }
  // Every interface is released by now: nothing of the driver is left.
  const bool unloadable = DllCanUnloadNow() == S_OK;
  std::printf("%-16s %s\n", "unloadable", unloadable ? "yes" : "no");
  CoUninitialize();
  return unloadable ? status : 1;
}
