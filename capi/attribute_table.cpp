// The attribute table's rows turned into callbacks. Every row is one instantiation of the getter
// (and, when writable, the setter) below for its value type, its way to the interface and its
// property; nothing here knows a single attribute.

#include "capi/attribute_table.h"

#include <type_traits>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/c_values.h"
#include "capi/export_guard.h"
#include "capi/resolvers.h"
#include "capi/session_bridge.h"
#include "capi/status_map.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// How a row finds the objects whose property it reads or writes: Reach<Tag, I>::Items fills
// `items` with the interfaces a get uses the first of and a set writes in order.
namespace reach {
struct Root;       // the session's driver object
struct NoSession;  // the session's driver object, or for VI_NULL a fresh one
#define QUARN_DECLARE_REACH_TAG(pattern, ...) struct pattern;
QUARN_REPCAP_RESOLVERS(QUARN_DECLARE_REACH_TAG)
#undef QUARN_DECLARE_REACH_TAG
}  // namespace reach

template <class Tag, class I>
struct Reach;

template <class I>
struct Reach<reach::Root, I> {
  static ViStatus Items(ViSession vi, ViConstString, bool, std::vector<ComPtr<I>>& items) {
    ComPtr<I> object;
    const ViStatus status = GetSessionInterface(vi, object.Receive());
    if (status == VI_SUCCESS) items.push_back(std::move(object));
    return status;
  }
};

template <class I>
struct Reach<reach::NoSession, I> {
  static ViStatus Items(ViSession vi, ViConstString, bool, std::vector<ComPtr<I>>& items) {
    ComPtr<IUnknown> driver;
    if (ViStatus status = GetDriverObject(vi, driver.Receive()); status != VI_SUCCESS) {
      return status;
    }
    ComPtr<I> object;
    const ViStatus status =
        MapHresultToStatus(vi, driver->QueryInterface(IidOf<I>(), object.ReceiveVoid()));
    if (status == VI_SUCCESS) items.push_back(std::move(object));
    return status;
  }
};

#define QUARN_DEFINE_REPCAP_REACH(pattern, result, ...)                               \
  template <>                                                                         \
  struct Reach<reach::pattern, result> {                                              \
    static ViStatus Items(ViSession vi, ViConstString selector, bool rangesAllowed,   \
                          std::vector<ComPtr<result>>& items) {                       \
      return GetRepCapItems_##pattern##_##result(vi, selector, rangesAllowed, items); \
    }                                                                                 \
  };
QUARN_REPCAP_RESOLVERS(QUARN_DEFINE_REPCAP_REACH)
#undef QUARN_DEFINE_REPCAP_REACH

// The COM value type of a property, from its get_ (an enumeration for some ViInt32 rows).
template <class Member>
struct PropertyValue;
template <class C, class V>
struct PropertyValue<HRESULT (C::*)(V*)> {
  using Type = V;
};

// The COM value type of a property, from its put_.
template <class Member>
struct PutValue;
template <class C, class V>
struct PutValue<HRESULT (C::*)(V)> {
  using Type = V;
};

template <class T, class V>
T FromCom(V value) {
  if constexpr (std::is_same_v<T, ViBoolean>) {
    return ToViBoolean(value);
  } else {
    return static_cast<T>(value);
  }
}

// The items a getter reads from: the first the selector names; no item is a badly-formed
// selector, since a getter acts on one instance.
template <class Tag, class I>
ViStatus ItemToRead(ViSession vi, ViConstString selector, std::vector<ComPtr<I>>& items) {
  if (ViStatus status = Reach<Tag, I>::Items(vi, selector, false, items); status != VI_SUCCESS) {
    return status;
  }
  return RequireOneRepCapItem(vi, items);
}

template <class T, class Tag, class I, auto Get>
ViStatus GetValue(ViSession vi, ViConstString selector, T* value) {
  return GuardExport(vi, [&] {
    if (!value) {
      return SetSessionError(vi, capi_status::kNullPointer, "Parameter AttributeValue is VI_NULL.");
    }
    std::vector<ComPtr<I>> items;
    if (ViStatus status = ItemToRead<Tag>(vi, selector, items); status != VI_SUCCESS) {
      return status;
    }
    typename PropertyValue<decltype(Get)>::Type read{};
    const ViStatus status = MapHresultToStatus(vi, (items.front().Get()->*Get)(&read));
    if (status >= 0) *value = FromCom<T>(read);
    return status;
  });
}

// The IVI inherent string attributes let a warning of the driver win over the copy's result;
// the others answer the copy's result.
template <class I>
constexpr bool kInherentText =
    std::is_same_v<I, IIviDriverOperation> || std::is_same_v<I, IIviDriverIdentity>;

template <class Tag, class I, auto Get>
ViStatus GetText(ViSession vi, ViConstString selector, ViInt32 bufferSize, ViChar* buffer) {
  return GuardExport(vi, [&] {
    std::vector<ComPtr<I>> items;
    if (ViStatus status = ItemToRead<Tag>(vi, selector, items); status != VI_SUCCESS) {
      return status;
    }
    Bstr text;
    const ViStatus status = MapHresultToStatus(vi, (items.front().Get()->*Get)(text.Receive()));
    if (status < 0) return status;
    if constexpr (kInherentText<I>) {
      const ViStatus copied = CopyBstrToFixedBuffer(text.Get(), buffer, bufferSize);
      return status != VI_SUCCESS ? status : copied;
    } else {
      return CopyBstrToBuffer(text.Get(), buffer, bufferSize);
    }
  });
}

template <class T, class Tag, class I, auto Put>
ViStatus SetValue(ViSession vi, ViConstString selector, T value) {
  return GuardExport(vi, [&] {
    std::vector<ComPtr<I>> items;
    if (ViStatus status = Reach<Tag, I>::Items(vi, selector, true, items); status != VI_SUCCESS) {
      return status;
    }
    // A selector that names nothing writes nothing and answers 0.
    for (const ComPtr<I>& item : items) {
      HRESULT hr;
      if constexpr (std::is_same_v<T, ViConstString>) {
        Bstr text = ToBstr(value, "AttributeValue");  // afresh for every item
        hr = (item.Get()->*Put)(text.Get());
      } else if constexpr (std::is_same_v<T, ViBoolean>) {
        hr = (item.Get()->*Put)(ToVariantBool(value));
      } else {
        hr = (item.Get()->*Put)(static_cast<typename PutValue<decltype(Put)>::Type>(value));
      }
      if (ViStatus status = MapHresultToStatus(vi, hr); status != VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
  });
}

}  // namespace

const CIviCAttributeMap& CIviCAttributeMap::Instance() {
  static const CIviCAttributeMap map;
  return map;
}

const IviCAttributeEntry* CIviCAttributeMap::Find(ViAttr id) const {
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

ViStatus CIviCAttributeMap::ReportStatus(ViSession vi, ViStatus status) const {
  return ::ReportStatus(vi, status);
}

namespace {

template <class F>
AttributeCallback Callback(F* function) {
  return reinterpret_cast<AttributeCallback>(function);
}

}  // namespace

// Per value type: the type code, and the getter and setter templates of a row.
#define QUARN_TYPE_ViInt32 AttributeType::Int32
#define QUARN_TYPE_ViReal64 AttributeType::Real64
#define QUARN_TYPE_ViBoolean AttributeType::Boolean
#define QUARN_TYPE_ViString AttributeType::String
#define QUARN_GETTER_ViInt32(tag, iface, get) GetValue<ViInt32, tag, iface, get>
#define QUARN_GETTER_ViReal64(tag, iface, get) GetValue<ViReal64, tag, iface, get>
#define QUARN_GETTER_ViBoolean(tag, iface, get) GetValue<ViBoolean, tag, iface, get>
#define QUARN_GETTER_ViString(tag, iface, get) GetText<tag, iface, get>
#define QUARN_SETTER_ViInt32(tag, iface, put) SetValue<ViInt32, tag, iface, put>
#define QUARN_SETTER_ViReal64(tag, iface, put) SetValue<ViReal64, tag, iface, put>
#define QUARN_SETTER_ViBoolean(tag, iface, put) SetValue<ViBoolean, tag, iface, put>
#define QUARN_SETTER_ViString(tag, iface, put) SetValue<ViConstString, tag, iface, put>
#define QUARN_SETTER_RO(type, tag, iface, property) nullptr
#define QUARN_SETTER_RW(type, tag, iface, property) \
  Callback(&QUARN_SETTER_##type(tag, iface, &iface::put_##property))

void CIviCAttributeMap::RegisterAttributes() {
#define QUARN_ATTRIBUTE(id, type, access, reach_, iface, property)                          \
  entries_.insert_or_assign(                                                                \
      id, IviCAttributeEntry{                                                               \
              QUARN_TYPE_##type,                                                            \
              Callback(&QUARN_GETTER_##type(reach::reach_, iface, &iface::get_##property)), \
              QUARN_SETTER_##access(type, reach::reach_, iface, property)});
#define QUARN_ATTRIBUTE_CONSTANT(id, type, access, text)                                \
  entries_.insert_or_assign(                                                            \
      id, IviCAttributeEntry{QUARN_TYPE_##type,                                         \
                             Callback(+[](ViSession, ViConstString, ViInt32 bufferSize, \
                                          ViChar* buffer) -> ViStatus {                 \
                               return CopyTextToBuffer(text, buffer, bufferSize);       \
                             }),                                                        \
                             nullptr});
#include "capi/attributes.def"
#undef QUARN_ATTRIBUTE
#undef QUARN_ATTRIBUTE_CONSTANT
}
