#ifndef QUARNPLATFORM_COM_CLASS_INFO_H
#define QUARNPLATFORM_COM_CLASS_INFO_H
/*
 * What a driver object tells about itself beside its own interfaces, usable from C11 and C++20
 * (the same two views as QuarnPlatform/com_base.h):
 *
 *   - ISupportErrorInfo: whether an interface of the object posts error information;
 *   - IProvideClassInfo and IProvideClassInfo2: the type information of the object's class and
 *     the identifiers of its kinds of interfaces;
 *   - ITypeInfo: the type description of a class or an interface. This platform offers the part
 *     that describes a class: its attributes, the interfaces it implements (which one is the
 *     default) and their attributes, names and help strings. The type descriptions come from the
 *     driver's type library, built into the library; they live as long as the process.
 */

#include "QuarnPlatform/com_base.h"

QUARN_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
                  0x2B, 0xD1, 0x19);
QUARN_DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                  0x34, 0x1D, 0x07);
QUARN_DEFINE_GUID(IID_IProvideClassInfo2, 0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00,
                  0x4B, 0xB8, 0x51);
QUARN_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x46);

typedef DWORD HREFTYPE;

/* The member identifier that names the type description itself in GetDocumentation. */
#define MEMBERID_NIL QUARN_CAST(MEMBERID, -1)

typedef enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7
} TYPEKIND;

#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FOLEAUTOMATION 0x100

#define IMPLTYPEFLAG_FDEFAULT 0x1

#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

/* Attributes of a type description; GetTypeAttr hands out a copy that ReleaseTypeAttr frees. */
typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs;     /* members an interface declares itself (gets and puts count apart) */
  WORD cVars;      /* values of an enumeration */
  WORD cImplTypes; /* interfaces a class implements; 1 for an interface with a described base */
  WORD cbSizeVft;  /* bytes of an interface's table of functions, IUnknown's included */
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
} TYPEATTR;

#ifdef __cplusplus
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  /* Any of the outputs may be null when the caller does not want it. */
  virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString,
                                   DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};
#else
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct ISupportErrorInfoVtbl {
  HRESULT (*QueryInterface)(ISupportErrorInfo* self, REFIID riid, void** object);
  ULONG (*AddRef)(ISupportErrorInfo* self);
  ULONG (*Release)(ISupportErrorInfo* self);
  HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* self, REFIID riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
  const ISupportErrorInfoVtbl* lpVtbl;
};

typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeInfoVtbl {
  HRESULT (*QueryInterface)(ITypeInfo* self, REFIID riid, void** object);
  ULONG (*AddRef)(ITypeInfo* self);
  ULONG (*Release)(ITypeInfo* self);
  HRESULT (*GetTypeAttr)(ITypeInfo* self, TYPEATTR** attributes);
  HRESULT (*GetRefTypeOfImplType)(ITypeInfo* self, UINT index, HREFTYPE* reference);
  HRESULT (*GetImplTypeFlags)(ITypeInfo* self, UINT index, INT* flags);
  HRESULT (*GetDocumentation)(ITypeInfo* self, MEMBERID member, BSTR* name, BSTR* docString,
                              DWORD* helpContext, BSTR* helpFile);
  HRESULT (*GetRefTypeInfo)(ITypeInfo* self, HREFTYPE reference, ITypeInfo** info);
  void (*ReleaseTypeAttr)(ITypeInfo* self, TYPEATTR* attributes);
} ITypeInfoVtbl;
struct ITypeInfo {
  const ITypeInfoVtbl* lpVtbl;
};

typedef struct IProvideClassInfo2 IProvideClassInfo2;
typedef IProvideClassInfo2 IProvideClassInfo;
typedef struct IProvideClassInfo2Vtbl {
  HRESULT (*QueryInterface)(IProvideClassInfo2* self, REFIID riid, void** object);
  ULONG (*AddRef)(IProvideClassInfo2* self);
  ULONG (*Release)(IProvideClassInfo2* self);
  HRESULT (*GetClassInfo)(IProvideClassInfo2* self, ITypeInfo** info);
  HRESULT (*GetGUID)(IProvideClassInfo2* self, DWORD kind, GUID* guid);
} IProvideClassInfo2Vtbl;
struct IProvideClassInfo2 {
  const IProvideClassInfo2Vtbl* lpVtbl;
};
#endif

#endif /* QUARNPLATFORM_COM_CLASS_INFO_H */
