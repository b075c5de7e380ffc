#pragma once
// The GetRepCapItems family: a selector resolved into references to the driver's
// repeated-capability objects, one per path, in path order.
//
// A member is a level pattern (the collections walked, outermost first) and a result interface.
// For each path it fetches the session's driver object (the session lock is held for that fetch
// only), asks it for the level-0 collection and that collection's get_Item for the level-0 name,
// then for each further level asks the object found for the next collection interface (by
// QueryInterface, never through navigation properties) and its get_Item for that level's name,
// and finally asks the last object for the result interface. Levels of a path beyond the
// pattern's are not read: the Chassis members resolve "CHASSIS:BUS1" to the chassis.
//
// Statuses: the parser's (0xBFFA0066, 0xBFFA0064, 0xBFFA0063, see selector_parser.h); the
// lookup's of GetSessionDriver; the mapped HRESULT of a refused level-0 collection or of a failed
// get_Item (0xBFFA0067 with the driver's text for a name no instance answers to); 0xBFFA0063 for
// a path with fewer levels than the pattern; 0x80000000 without a text for a child collection or
// result interface the object found does not answer, or a get_Item that succeeded without an
// item. The first failure ends the call; what was resolved before it stays in `items`, which the
// caller releases in any case. A selector that names nothing gives 0 and no item: a caller that
// acts on every item then does nothing and answers 0, one that acts on one instance answers
// RequireOneRepCapItem's 0xBFFA0066.
//
// Callers acting on one instance pass rangesAllowed false and use items[0]; callers acting on
// every instance pass true and stop at the first call whose status is not 0.

#include <string>
#include <type_traits>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/interface_ids.h"
#include "capi/selector_parser.h"
#include "capi/session_bridge.h"
#include "capi/status_map.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace capi_detail {

template <class Collection, class Item>
Item* ItemTypeOf(HRESULT (Collection::*)(BSTR, Item**));

// `owner`'s collection C, asked (by QueryInterface) as level `level` of a path.
template <class C>
ViStatus CollectionOf(ViSession vi, IUnknown* owner, size_t level, ComPtr<C>& collection) {
  const HRESULT hr = owner->QueryInterface(IidOf<C>(), collection.ReceiveVoid());
  if (level == 0) return MapHresultToStatus(vi, hr);
  return FAILED(hr) || !collection ? capi_status::kUnmapped : VI_SUCCESS;
}

// Looks up level `level` of path `path` in collection C of `owner`; `owner` becomes the item.
template <class C>
ViStatus ResolveLevel(ViSession vi, CIviCSelectorParser& parser, bool rangesAllowed, size_t path,
                      size_t level, ComPtr<IUnknown>& owner) {
  ComPtr<C> collection;
  if (ViStatus status = CollectionOf(vi, owner.Get(), level, collection); status != VI_SUCCESS) {
    return status;
  }
  std::string name;
  if (ViStatus status = parser.GetLevelName(vi, rangesAllowed, path, level, name);
      status != VI_SUCCESS) {
    return status;
  }
  using Item = std::remove_pointer_t<decltype(ItemTypeOf(&C::get_Item))>;
  ComPtr<Item> item;
  Bstr wide(name);
  if (ViStatus status = MapHresultToStatus(vi, collection->get_Item(wide.Get(), item.Receive()));
      status != VI_SUCCESS) {
    return status;
  }
  if (!item) return capi_status::kUnmapped;
  owner = ComPtr<IUnknown>(item.Get());
  return VI_SUCCESS;
}

}  // namespace capi_detail

// The resolver of pattern Collections... (outermost first) and result interface Result.
template <class Result, class... Collections>
ViStatus GetRepCapItems(ViSession vi, const char* selector, bool rangesAllowed,
                        std::vector<ComPtr<Result>>& items) {
  CIviCSelectorParser parser(selector);
  if (ViStatus status = parser.Parse(vi, rangesAllowed); status != VI_SUCCESS) return status;
  for (size_t path = 0; path < parser.PathCount(); ++path) {
    ComPtr<IUnknown> found;
    if (ViStatus status = GetSessionDriver(vi, found.Receive()); status != VI_SUCCESS) {
      return status;
    }
    size_t level = 0;
    ViStatus status = VI_SUCCESS;
    ((status = status == VI_SUCCESS ? capi_detail::ResolveLevel<Collections>(
                                          vi, parser, rangesAllowed, path, level++, found)
                                    : status),
     ...);
    if (status != VI_SUCCESS) return status;
    ComPtr<Result> result;
    if (FAILED(found->QueryInterface(IidOf<Result>(), result.ReceiveVoid())) || !result) {
      return capi_status::kUnmapped;
    }
    items.push_back(std::move(result));
  }
  return VI_SUCCESS;
}

// 0 when `items` holds an instance to act on; else 0xBFFA0066, recorded on the session. Unlike
// the parser's refusals, it is the answer even when the session library cannot record it (a
// closed or made-up handle): the caller's selector is at fault, not the handle.
template <class I>
ViStatus RequireOneRepCapItem(ViSession vi, const std::vector<ComPtr<I>>& items) {
  if (!items.empty()) return VI_SUCCESS;
  return SetSessionError(vi, capi_status::kBadlyFormedSelector,
                         "The repeated capability selector is badly-formed.");
}

// The 22 members: QUARN_REPCAP_RESOLVER(pattern, result, level collections...).
#define QUARN_REPCAP_RESOLVERS(X)                                                             \
  X(ArmAlarm, IIviLxiSyncArmAlarm, IIviLxiSyncArmAlarms)                                      \
  X(ArmSource, IIviLxiSyncArmSource, IQuarnPlatformArmSources)                                \
  X(ArmSource, IQuarnPlatformArmSource, IQuarnPlatformArmSources)                             \
  X(Event, IIviLxiSyncEvent, IQuarnPlatformEvents)                                            \
  X(Event, IQuarnPlatformEvent, IQuarnPlatformEvents)                                         \
  X(TriggerAlarm, IIviLxiSyncTriggerAlarm, IIviLxiSyncTriggerAlarms)                          \
  X(TriggerSource, IIviLxiSyncTriggerSource, IQuarnPlatformTriggerSources)                    \
  X(TriggerSource, IQuarnPlatformTriggerSource, IQuarnPlatformTriggerSources)                 \
  X(Chassis, IQuarnPlatformChassis, IQuarnPlatformChassiss)                                   \
  X(Chassis, IQuarnPlatformBuss, IQuarnPlatformChassiss)                                      \
  X(Chassis, IQuarnPlatformFans, IQuarnPlatformChassiss)                                      \
  X(Chassis, IQuarnPlatformPowerLines, IQuarnPlatformChassiss)                                \
  X(Chassis, IQuarnPlatformRoutes, IQuarnPlatformChassiss)                                    \
  X(Chassis, IQuarnPlatformSlots, IQuarnPlatformChassiss)                                     \
  X(Chassis, IQuarnPlatformTemperatures, IQuarnPlatformChassiss)                              \
  X(ChassisBus, IQuarnPlatformLines, IQuarnPlatformChassiss, IQuarnPlatformBuss)              \
  X(ChassisBusLine, IQuarnPlatformLine, IQuarnPlatformChassiss, IQuarnPlatformBuss,           \
    IQuarnPlatformLines)                                                                      \
  X(ChassisFan, IQuarnPlatformFan, IQuarnPlatformChassiss, IQuarnPlatformFans)                \
  X(ChassisPowerLine, IQuarnPlatformPowerLine, IQuarnPlatformChassiss,                        \
    IQuarnPlatformPowerLines)                                                                 \
  X(ChassisRoute, IQuarnPlatformRoute, IQuarnPlatformChassiss, IQuarnPlatformRoutes)          \
  X(ChassisSlot, IQuarnPlatformSlot, IQuarnPlatformChassiss, IQuarnPlatformSlots)             \
  X(ChassisTemperature, IQuarnPlatformTemperature, IQuarnPlatformChassiss,                    \
    IQuarnPlatformTemperatures)

// GetRepCapItems_<pattern>_<result>(vi, selector, rangesAllowed, items).
#define QUARN_DECLARE_REPCAP_RESOLVER(pattern, result, ...)                                   \
  inline ViStatus GetRepCapItems_##pattern##_##result(                                        \
      ViSession vi, const char* selector, bool rangesAllowed,                                 \
      std::vector<ComPtr<result>>& items) {                                                   \
    return GetRepCapItems<result, __VA_ARGS__>(vi, selector, rangesAllowed, items);           \
  }
QUARN_REPCAP_RESOLVERS(QUARN_DECLARE_REPCAP_RESOLVER)
#undef QUARN_DECLARE_REPCAP_RESOLVER
