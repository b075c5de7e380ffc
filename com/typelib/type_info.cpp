/*
 * Serves ITypeInfo descriptions built directly from the metadata tables. Descriptions() makes one
 * TypeDescription per class, then one per interface, in table order, and never frees them.
 * GetClassTypeInfo picks a class's entry by ClassId. GetRefTypeInfo reaches an interface's entry
 * at kClassCount plus its index, which is the HREFTYPE that GetRefTypeOfImplType hands out. Each
 * description points to either a class or an interface, with the other pointer null, and every
 * method branches on which one is set.
 */
#include "com/typelib/type_info.h"

#include <atomic>
#include <deque>
#include <new>
#include <string_view>

#include "com/typelib/type_library.h"
#include "platform/bstr.h"

namespace {

// A type's references (HREFTYPE) name interfaces by their index in kInterfaces.
class TypeDescription final : public ITypeInfo {
 public:
  TypeDescription(const ClassInfo* cls, const InterfaceInfo* interface)
      : class_(cls), interface_(interface) {}
  virtual ~TypeDescription() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_ITypeInfo) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<ITypeInfo*>(this);
    return S_OK;
  }
  // Descriptions are never freed; the count only keeps the usual answers.
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override { return --count_; }

  HRESULT GetTypeAttr(TYPEATTR** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    // The structure is made with new so that ReleaseTypeAttr's delete matches it. It is
    // value-initialised, so any field not set below stays zero, such as cFuncs for a class.
    auto* made = new (std::nothrow) TYPEATTR{};
    if (!made) return E_OUTOFMEMORY;
    const LibraryInfo& library = Library();
    made->lcid = library.lcid;
    made->wMajorVerNum = library.majorVersion;
    made->wMinorVerNum = library.minorVersion;
    if (class_) {
      made->guid = *class_->clsid;
      made->typekind = TKIND_COCLASS;
      made->cImplTypes = static_cast<WORD>(class_->interfaces.size());
      made->wTypeFlags = TYPEFLAG_FCANCREATE;
    } else {
      made->guid = *interface_->iid;
      made->typekind = TKIND_INTERFACE;
      made->cFuncs = static_cast<WORD>(interface_->members.size());
      // An interface with a base reports one implemented type, its base, which
      // GetRefTypeOfImplType(0) resolves.
      made->cImplTypes = interface_->baseIndex >= 0 ? 1 : 0;
      // The size counts the slots before the interface's own plus its own members. For example,
      // firstOwnSlot 7 and 3 members on a 64-bit build give (7 + 3) * 8 = 80 bytes.
      made->cbSizeVft =
          static_cast<WORD>((interface_->firstOwnSlot + interface_->members.size()) * sizeof(void*));
      made->wTypeFlags = library.imported ? 0 : TYPEFLAG_FOLEAUTOMATION;
    }
    *attributes = made;
    return S_OK;
  }

  void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }

  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override {
    if (!reference) return E_POINTER;
    int implemented = Implemented(index);
    if (implemented < 0) return TYPE_E_ELEMENTNOTFOUND;
    *reference = static_cast<HREFTYPE>(implemented);
    return S_OK;
  }

  HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
    if (!flags) return E_POINTER;
    if (Implemented(index) < 0) return TYPE_E_ELEMENTNOTFOUND;
    *flags = class_ && index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
  }

  HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) override;

  HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    std::string_view nameText, docText;
    // MEMBERID_NIL asks about the type itself, and a class has no help text here.
    if (member == MEMBERID_NIL) {
      nameText = class_ ? class_->name : interface_->name;
      docText = class_ ? std::string_view() : interface_->help;
    } else {
      const MemberInfo* found = nullptr;
      if (interface_) {
        for (const MemberInfo& candidate : interface_->members) {
          // A member whose dispId is kNoDispId never matches, even when the caller passes that
          // value.
          if (candidate.dispId == member && member != kNoDispId) {
            found = &candidate;
            break;
          }
        }
      }
      if (!found) return TYPE_E_ELEMENTNOTFOUND;
      // A member that names a property reports the property name rather than its own.
      nameText = found->property.empty() ? found->name : found->property;
      docText = found->help;
    }
    BSTR texts[3] = {nullptr, nullptr, nullptr};
    const std::string_view sources[3] = {nameText, docText, Library().helpFile};
    BSTR* targets[3] = {name, docString, helpFile};
    for (int i = 0; i < 3; ++i) {
      // Null targets and empty texts are skipped, so an empty text comes out as a null BSTR.
      if (!targets[i] || sources[i].empty()) continue;
      texts[i] = BstrFromUtf8(sources[i]);
      if (!texts[i]) {
        // On failure, every string made so far is freed and no output is written.
        for (BSTR made : texts) SysFreeString(made);
        return E_OUTOFMEMORY;
      }
    }
    for (int i = 0; i < 3; ++i)
      if (targets[i]) *targets[i] = texts[i];
    if (helpContext) *helpContext = 0;
    return S_OK;
  }

 private:
  const LibraryInfo& Library() const {
    // A class belongs to the driver's library; an interface belongs to the library at
    // libraryIndex, so imported interfaces report that library's locale and version.
    return class_ ? DriverLibrary() : kLibraries[interface_->libraryIndex];
  }

  // The interface index that implemented type `index` refers to, or -1.
  int Implemented(UINT index) const {
    // For a class whose interfaces are {4, 9}, index 1 gives 9 and index 2 gives -1.
    if (class_) return index < class_->interfaces.size() ? class_->interfaces[index] : -1;
    // An interface without a base has baseIndex -1, so index 0 also gives -1.
    return index == 0 ? interface_->baseIndex : -1;
  }

  const ClassInfo* class_;
  const InterfaceInfo* interface_;
  std::atomic<ULONG> count_{1};
};

// Every class first, then every interface, in the tables' order. Built once and never freed, so
// descriptions outlive any caller that still holds one at exit.
std::deque<TypeDescription>& Descriptions() {
  // The static is initialised once, even under concurrent first calls; the heap deque has no
  // destructor to run at exit.
  static auto* descriptions = [] {
    auto* made = new std::deque<TypeDescription>;
    for (const ClassInfo& info : kClasses) made->emplace_back(&info, nullptr);
    for (const InterfaceInfo& info : kInterfaces) made->emplace_back(nullptr, &info);
    return made;
  }();
  return *descriptions;
}

HRESULT HandOut(TypeDescription& description, ITypeInfo** info) {
  description.AddRef();
  *info = &description;
  return S_OK;
}

HRESULT TypeDescription::GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // The reference is an interface index; anything from kInterfaceCount up is refused.
  if (reference >= kInterfaceCount) return TYPE_E_ELEMENTNOTFOUND;
  return HandOut(Descriptions()[kClassCount + reference], info);
}

}  // namespace

HRESULT GetClassTypeInfo(ClassId id, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return HandOut(Descriptions()[static_cast<size_t>(id)], info);
}
