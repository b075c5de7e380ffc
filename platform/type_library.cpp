/*
 * Serves COM type information from a static description and writes or removes the registration
 * records of a type library. A TypeLib points at the description, and each TypeInfo it hands out
 * holds a reference to that library plus an index into its types. Register reads everything it
 * writes through the ITypeLib and ITypeInfo interfaces, so it works for any library object.
 * Unregister finds interface records by the library GUID they name.
 */
#include "platform/type_library.h"

#include <cstdio>
#include <string>

#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {
// A null out pointer is skipped and still succeeds. A null text stores a null BSTR. Only a failed
// allocation of a non-null text gives E_OUTOFMEMORY.
HRESULT TextOut(const char* text, BSTR* out) {
  if (!out) return S_OK;
  *out = text ? BstrFromUtf8(text) : nullptr;
  return (text && !*out) ? E_OUTOFMEMORY : S_OK;
}

class TypeLib;

// Describes one entry of the library's types. Its fields are set by Set right after creation, and
// every method reads lib_->types[index_].
class TypeInfo : public ComObjectRoot<TypeInfo>, public ITypeInfo {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<TypeInfo>> InterfaceMap() {
    static constexpr InterfaceEntry<TypeInfo> map[] = {{&IID_ITypeInfo, CastTo<TypeInfo, ITypeInfo>}};
    return map;
  }
  void Set(ITypeLib* library, const TypeLibDescription* lib, UINT index) {
    library_ = library;
    lib_ = lib;
    index_ = index;
  }
  HRESULT GetTypeAttr(TYPEATTR** attributes) override {
    if (!attributes) return E_POINTER;
    const TypeInfoDescription& type = lib_->types[index_];
    *attributes = new (std::nothrow) TYPEATTR{type.guid, lib_->lcid, type.kind, type.functionCount,
                                              type.implementedCount, type.flags, lib_->major,
                                              lib_->minor};
    return *attributes ? S_OK : E_OUTOFMEMORY;
  }
  void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
  HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    // Only the type itself is described. Name, help string and help file are filled in that order,
    // and filling stops at the first failed allocation.
    if (member != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    const TypeInfoDescription& type = lib_->types[index_];
    if (helpContext) *helpContext = 0;
    HRESULT hr = TextOut(type.name, name);
    if (SUCCEEDED(hr)) hr = TextOut(type.helpString, docString);
    if (SUCCEEDED(hr)) hr = TextOut(lib_->helpFile, helpFile);
    return hr;
  }
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
    if (library) {
      *library = library_.Get();
      library_->AddRef();
    }
    if (index) *index = index_;
    return S_OK;
  }

 private:
  // Keeps the containing library alive for as long as this type info exists, so
  // GetContainingTypeLib can hand it out.
  ComPtr<ITypeLib> library_;
  const TypeLibDescription* lib_ = nullptr;
  UINT index_ = 0;
};

class TypeLib : public ComObjectRoot<TypeLib>, public ITypeLib {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<TypeLib>> InterfaceMap() {
    static constexpr InterfaceEntry<TypeLib> map[] = {{&IID_ITypeLib, CastTo<TypeLib, ITypeLib>}};
    return map;
  }
  const TypeLibDescription* lib_ = nullptr;

  UINT GetTypeInfoCount() override { return static_cast<UINT>(lib_->types.size()); }
  // Each call creates a new TypeInfo object, so two calls for the same index return distinct
  // objects that describe the same type.
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index >= lib_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    ComObject<TypeInfo>* made = nullptr;
    HRESULT hr = ComObject<TypeInfo>::Create(&made);
    if (FAILED(hr)) return hr;
    made->Set(this, lib_, index);
    made->AddRef();
    *info = made;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Linear search; when GUIDs repeat, the first matching index wins.
    for (UINT i = 0; i < lib_->types.size(); ++i)
      if (lib_->types[i].guid == guid) return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = new (std::nothrow)
        TLIBATTR{lib_->libid, lib_->lcid, lib_->syskind, lib_->major, lib_->minor, 0};
    return *attributes ? S_OK : E_OUTOFMEMORY;
  }
  void ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    if (index == -1) {
      if (helpContext) *helpContext = 0;
      HRESULT hr = TextOut(lib_->name, name);
      if (SUCCEEDED(hr)) hr = TextOut(lib_->helpString, docString);
      if (SUCCEEDED(hr)) hr = TextOut(lib_->helpFile, helpFile);
      return hr;
    }
    ComPtr<ITypeInfo> info;
    // An index other than -1 that is negative becomes a very large UINT, so GetTypeInfo answers
    // TYPE_E_ELEMENTNOTFOUND.
    HRESULT hr = GetTypeInfo(static_cast<UINT>(index), info.Receive());
    if (FAILED(hr)) return hr;
    if (!info) return TYPE_E_ELEMENTNOTFOUND;
    return info->GetDocumentation(MEMBERID_NIL, name, docString, helpContext, helpFile);
  }
};

// Lowercase hexadecimal without prefix: 10 gives "a", so version 1.10 is written as "1.a", and
// LCID 0x409 gives "409".
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string VersionKey(REFGUID libid, WORD major, WORD minor) {
  return "TypeLib\\" + GuidToString(libid) + "\\" + Hex(major) + "." + Hex(minor);
}

// Writes below Software\Classes of the given hive. The version key comes first, then its path,
// FLAGS and HELPDIR, then the interface records. Each value is its own RegistrySetValue call, and
// the first failure ends the sequence, so the records written before it stay.
HRESULT Register(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir, RegistryHive hive) {
  if (!library || !fullPath) return E_INVALIDARG;
  const std::string classes = "Software\\Classes\\";
  TLIBATTR* attributes = nullptr;
  HRESULT hr = library->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  // The attributes are copied before release because their pointer is invalid afterwards.
  TLIBATTR lib = *attributes;
  library->ReleaseTLibAttr(attributes);
  Bstr help;
  library->GetDocumentation(-1, nullptr, help.Receive(), nullptr, nullptr);
  std::string version = classes + VersionKey(lib.guid, lib.wMajorVerNum, lib.wMinorVerNum);
  // Every system kind other than SYS_WIN64 is recorded under "win32".
  std::string platform = lib.syskind == SYS_WIN64 ? "win64" : "win32";
  hr = RegistrySetValue(hive, version, "", RegistryValue::String(help.Utf8()));
  if (SUCCEEDED(hr))
    hr = RegistrySetValue(hive, version + "\\" + Hex(lib.lcid) + "\\" + platform, "",
                          RegistryValue::String(Utf8FromUtf16(fullPath)));
  if (SUCCEEDED(hr)) hr = RegistrySetValue(hive, version + "\\FLAGS", "", RegistryValue::String("0"));
  if (SUCCEEDED(hr))
    hr = RegistrySetValue(hive, version + "\\HELPDIR", "",
                          RegistryValue::String(helpDir ? Utf8FromUtf16(helpDir) : ""));
  for (UINT i = 0; SUCCEEDED(hr) && i < library->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    hr = library->GetTypeInfo(i, info.Receive());
    if (FAILED(hr)) break;
    TYPEATTR* type = nullptr;
    hr = info->GetTypeAttr(&type);
    if (FAILED(hr)) break;
    // Only interfaces and dispatch interfaces flagged for OLE Automation or as dual get records.
    // For example, a dual interface qualifies, while a coclass or enum is skipped.
    bool record = (type->typekind == TKIND_INTERFACE || type->typekind == TKIND_DISPATCH) &&
                  (type->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL));
    GUID iid = type->guid;
    info->ReleaseTypeAttr(type);
    if (!record) continue;
    Bstr name;
    info->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr);
    std::string key = classes + "Interface\\" + GuidToString(iid);
    hr = RegistrySetValue(hive, key, "", RegistryValue::String(name.Utf8()));
    if (SUCCEEDED(hr))
      hr = RegistrySetValue(hive, key + "\\TypeLib", "", RegistryValue::String(GuidToString(lib.guid)));
    if (SUCCEEDED(hr))
      hr = RegistrySetValue(hive, key + "\\TypeLib", "Version",
                            RegistryValue::String(Hex(lib.wMajorVerNum) + "." + Hex(lib.wMinorVerNum)));
  }
  return hr;
}

// Interface records are matched by library GUID alone, so the records of every version of the
// library go. Only the version key depends on major and minor, and deleting it removes all its
// locales and platforms.
HRESULT Unregister(REFGUID libid, WORD major, WORD minor, RegistryHive hive) {
  const std::string classes = "Software\\Classes\\";
  const HRESULT absent = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::string libText = GuidToString(libid);
  for (const std::string& iid : RegistrySubKeys(hive, classes + "Interface")) {
    RegistryValue owner;
    std::string key = classes + "Interface\\" + iid;
    // Both sides are parsed before comparing, so a GUID stored in a different textual form still
    // matches.
    if (SUCCEEDED(RegistryGetValue(hive, key + "\\TypeLib", "", &owner)) &&
        ParseGuid(owner.text) == ParseGuid(libText)) {
      HRESULT hr = RegistryDeleteTree(hive, key);
      // A key that is already gone counts as removed.
      if (FAILED(hr) && hr != absent) return hr;
    }
  }
  HRESULT hr = RegistryDeleteTree(hive, classes + VersionKey(libid, major, minor));
  if (FAILED(hr) && hr != absent) return hr;
  // The library's GUID key is removed only when no other version remains below it, and the result
  // of that delete is not checked.
  if (RegistrySubKeys(hive, classes + "TypeLib\\" + libText).empty())
    RegistryDeleteTree(hive, classes + "TypeLib\\" + libText);
  return S_OK;
}
}  // namespace

// The object keeps the description pointer without copying it.
HRESULT LoadTypeLibFromDescription(const TypeLibDescription* description, ITypeLib** library) {
  if (!description || !library) return E_POINTER;
  *library = nullptr;
  ComObject<TypeLib>* made = nullptr;
  HRESULT hr = ComObject<TypeLib>::Create(&made);
  if (FAILED(hr)) return hr;
  made->lib_ = description;
  made->AddRef();
  *library = made;
  return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return Register(library, fullPath, helpDir, RegistryHive::LocalMachine);
}

HRESULT RegisterTypeLibForUser(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return Register(library, fullPath, helpDir, RegistryHive::CurrentUser);
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
  return Unregister(libid, major, minor, RegistryHive::LocalMachine);
}

HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
  return Unregister(libid, major, minor, RegistryHive::CurrentUser);
}
