#pragma once
// Type information, as far as a COM server needs it: a type library built from a static
// description (the driver's generator supplies one), type infos of its interfaces and classes
// (GUID, kind, flags, name, help string), IProvideClassInfo2 for classes that offer them, and
// the registration records of a type library:
//   HKCR\TypeLib\{libid}\<major>.<minor> = help string (version numbers in hexadecimal)
//        \<lcid in hexadecimal>\win32|win64 = path of the library file, \FLAGS = "0",
//        \HELPDIR = help folder
//   HKCR\Interface\{iid} = name, \TypeLib = {libid} with the value Version = "<major>.<minor>"
//        (interfaces marked for OLE Automation or dual)
// For the user: the same below HKEY_CURRENT_USER\Software\Classes.

#include <span>

#include "platform/com.h"

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7
};
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum : WORD { TYPEFLAG_FCANCREATE = 0x2, TYPEFLAG_FDUAL = 0x40, TYPEFLAG_FOLEAUTOMATION = 0x100 };
enum : DWORD { GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1 };
constexpr MEMBERID MEMBERID_NIL = -1;

QUARN_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x46);
QUARN_DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x46);
QUARN_DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                  0x34, 0x1D, 0x07);
QUARN_DEFINE_GUID(IID_IProvideClassInfo2, 0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00,
                  0x4B, 0xB8, 0x51);

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cImplTypes;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
  // MEMBERID_NIL for the type itself (the only member this platform describes). Any out
  // pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString,
                                   DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  // TYPE_E_ELEMENTNOTFOUND for a GUID the library does not describe.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;
  // index -1 for the library itself.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;

 protected:
  ~ITypeLib() = default;
};

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
  virtual HRESULT GetGUID(DWORD guidKind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

struct TypeInfoDescription {
  GUID guid;
  const char* name;
  TYPEKIND kind;
  WORD flags;
  const char* helpString;
  WORD functionCount;
  WORD implementedCount;
};

struct TypeLibDescription {
  GUID libid;
  const char* name;
  WORD major;
  WORD minor;
  LCID lcid;
  SYSKIND syskind;
  const char* helpString;
  const char* helpFile;
  std::span<const TypeInfoDescription> types;
};

// A type library over `description`, which must outlive it.
HRESULT LoadTypeLibFromDescription(const TypeLibDescription* description, ITypeLib** library);

HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
HRESULT RegisterTypeLibForUser(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes the version's records and the interface records that name this library.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                 SYSKIND syskind);
