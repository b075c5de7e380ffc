/*
 * Makes the library an in-process COM server. A table of class ids and ProgIDs yields both the
 * object map, built once, and the per-class registry scripts, whose placeholders are filled per
 * class plus the module's common APPID. Registration writes the AppID script and then each class
 * script, and then registers the type library either machine-wide or per user, as the perUser flag
 * set by DllInstall chooses. A static object registers the class objects when the library loads
 * and revokes them when it unloads. The exported entry points all go through the module singleton.
 */
#include "com/framework/module.h"

#include <array>
#include <atomic>
#include <string_view>

#include "com/framework/quarn_platform.h"
#include "com/typelib/type_library.h"
#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/type_library.h"

namespace {

// Atomic so that SetRootClassCreator can run while a factory is creating objects; null selects the
// default root object.
std::atomic<RootCreateFunction> rootCreator{nullptr};
std::atomic<bool> perUser{false};

HRESULT CreateRoot(IUnknown* outer, REFIID riid, void** object) {
  // The pointer is read once, so a replacement made during the call does not affect this creation.
  RootCreateFunction create = rootCreator.load();
  if (create) return create(outer, riid, object);
  return CreateComInstance<QuarnPlatformObject<QuarnPlatformBasePositions>>(outer, riid, object);
}

struct ServerClass {
  ClassId id;
  const char* progId;
};

// The object map, in registration order.
constexpr ServerClass kServerClasses[] = {
    {ClassId::QuarnPlatform, "QuarnPlatform.QuarnPlatform.1"},
    {ClassId::QuarnPlatformArmAlarm, "QuarnPlatform.ArmAlarm.1"},
    {ClassId::QuarnPlatformArmSource, "QuarnPlatform.ArmSource.1"},
    {ClassId::QuarnPlatformTriggerAlarm, "QuarnPlatform.TriggerAlarm.1"},
    {ClassId::QuarnPlatformTriggerSource, "QuarnPlatform.TriggerSource.1"},
    {ClassId::QuarnPlatformEvent, "QuarnPlatform.Event.1"},
    {ClassId::QuarnPlatformChassis, "QuarnPlatform.Chassis.1"},
    {ClassId::QuarnPlatformBus, "QuarnPlatform.Bus.1"},
    {ClassId::QuarnPlatformLine, "QuarnPlatform.Line.1"},
    {ClassId::QuarnPlatformFan, "QuarnPlatform.Fan.1"},
    {ClassId::QuarnPlatformPowerLine, "QuarnPlatform.PowerLine.1"},
    {ClassId::QuarnPlatformTemperature, "QuarnPlatform.Temperature.1"},
    {ClassId::QuarnPlatformSlot, "QuarnPlatform.Slot.1"},
    {ClassId::QuarnPlatformRoute, "QuarnPlatform.Route.1"},
};

const std::array<ObjectMapEntry, std::size(kServerClasses)>& ObjectMap() {
  // The static local is initialized once, on first use, and keeps the order of kServerClasses.
  static const auto map = [] {
    std::array<ObjectMapEntry, std::size(kServerClasses)> entries{};
    for (size_t i = 0; i < entries.size(); ++i) {
      const ServerClass& row = kServerClasses[i];
      // Only the root row gets a creation function; every other row is entered without one.
      entries[i] = {Class(row.id).clsid, row.progId, nullptr,
                    row.id == ClassId::QuarnPlatform ? &CreateRoot : nullptr};
    }
    return entries;
  }();
  return map;
}

constexpr const char* kAppIdScript = R"(HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'QuarnPlatformLib'
    'QuarnPlatform.dll'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// One form for every class; DESCRIPTION is "<class name> Class" ("QuarnPlatform Class" for the
// root).
constexpr const char* kClassScript = R"(HKCR
{
  '%PROGID%' = s '%DESCRIPTION%'
  {
    CLSID = s '%CLSID%'
  }
  '%VIPROGID%' = s '%DESCRIPTION%'
  {
    CLSID = s '%CLSID%'
    CurVer = s '%PROGID%'
  }
  NoRemove CLSID
  {
    ForceRemove '%CLSID%' = s '%DESCRIPTION%'
    {
      ProgID = s '%PROGID%'
      VersionIndependentProgID = s '%VIPROGID%'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      val AppID = s '%APPID%'
      TypeLib = s '%LIBID%'
    }
  }
}
)";

std::map<std::string, std::string> ClassReplacements(const ServerClass& row) {
  const ClassInfo& info = Class(row.id);
  std::string_view progId = row.progId;
  return {
      {"PROGID", std::string(progId)},
      {"VIPROGID", std::string(progId.substr(0, progId.rfind('.')))},
      {"DESCRIPTION", std::string(info.name) + " Class"},
      {"CLSID", GuidToString(*info.clsid, GuidCase::Lower)},
      {"LIBID", GuidToString(LIBID_QuarnPlatformLib, GuidCase::Lower)},
  };
}

HRESULT UpdateScripts(CQuarnPlatformModule& module, bool doRegister, bool perUserWrites) {
  // The AppID script goes first. The check at the top of the loop stops at the first failure, and
  // otherwise the last class script's result is returned.
  HRESULT hr = module.UpdateRegistryFromScript(kAppIdScript, doRegister, perUserWrites);
  for (const ServerClass& row : kServerClasses) {
    if (FAILED(hr)) return hr;
    hr = module.UpdateRegistryFromScript(kClassScript, doRegister, perUserWrites,
                                         ClassReplacements(row));
  }
  return hr;
}

// Loading the library makes the root class creatable in this process, and unloading it takes the
// class out of the process's class table again: the module is never destroyed, but its code goes
// with the library.
struct RootClassRegistration {
  // Construction and destruction of the namespace-scope object run when the library is loaded and
  // unloaded, so no entry point has to be called first.
  RootClassRegistration() { QuarnPlatformModule().RegisterClassObjects(); }
  ~RootClassRegistration() { QuarnPlatformModule().RevokeClassObjects(); }
  RootClassRegistration(const RootClassRegistration&) = delete;
  RootClassRegistration& operator=(const RootClassRegistration&) = delete;
};
const RootClassRegistration rootClassRegistration;

}  // namespace

// The module takes its class list and factories from the object map.
CQuarnPlatformModule::CQuarnPlatformModule() : ComModule(ObjectMap()) {}

void CQuarnPlatformModule::AddCommonReplacements(std::map<std::string, std::string>& replacements) {
  // emplace leaves an APPID entry alone if the replacements already hold one.
  replacements.emplace("APPID", kQuarnPlatformAppId);
}

HRESULT CQuarnPlatformModule::RegisterServer(bool perUserWrites) {
  HRESULT hr = UpdateScripts(*this, true, perUserWrites);
  if (FAILED(hr)) return hr;
  ComPtr<ITypeLib> library;
  hr = LoadDriverTypeLib(library.Receive());
  if (FAILED(hr)) return hr;
  // Type library registration needs the module path as UTF-16 text.
  const std::u16string path = Utf16FromUtf8(ModulePath());
  return perUserWrites ? RegisterTypeLibForUser(library.Get(), path.c_str(), nullptr)
                       : RegisterTypeLib(library.Get(), path.c_str(), nullptr);
}

HRESULT CQuarnPlatformModule::UnregisterServer(bool perUserWrites) {
  HRESULT hr = UpdateScripts(*this, false, perUserWrites);
  if (FAILED(hr)) return hr;
  const LibraryInfo& info = DriverLibrary();
  // Unregistration is keyed by the library's LIBID, version and LCID, not by its file.
  return perUserWrites ? UnRegisterTypeLibForUser(*info.libid, info.majorVersion,
                                                  info.minorVersion, info.lcid, SYS_WIN32)
                       : UnRegisterTypeLib(*info.libid, info.majorVersion, info.minorVersion,
                                           info.lcid, SYS_WIN32);
}

CQuarnPlatformModule& QuarnPlatformModule() {
  // Never destroyed: objects and factories may outlive the static destructors of the process.
  static auto* module = new CQuarnPlatformModule;
  return *module;
}

void SetRootClassCreator(RootCreateFunction create) { rootCreator = create; }

bool PerUserRegistration() { return perUser; }

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return QuarnPlatformModule().GetClassObject(clsid, riid, object);
}

HRESULT DllCanUnloadNow() { return QuarnPlatformModule().CanUnloadNow(); }

// Registration and unregistration follow the perUser flag as it stands at the time of the call.
HRESULT DllRegisterServer() { return QuarnPlatformModule().RegisterServer(perUser); }

HRESULT DllUnregisterServer() { return QuarnPlatformModule().UnregisterServer(perUser); }

HRESULT DllInstall(BOOL install, LPCOLESTR commandLine) {
  // The flag is only ever set, never cleared, and it is set before the branch, so an uninstall
  // with "user" also switches later calls to per-user writes.
  if (commandLine && EqualsNoCase(Utf8FromUtf16(commandLine), "user")) perUser = true;
  if (!install) return DllUnregisterServer();
  HRESULT hr = DllRegisterServer();
  // The result of the rollback is discarded.
  if (FAILED(hr)) DllUnregisterServer();
  return hr;
}
}
