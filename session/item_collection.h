#pragma once
// What every collection of the driver answers about its items (LxiSync arm and trigger sources,
// events, and the chassis side's chassis, buses, lines, routes, fans, power lines, sensors and
// slots): Count, the Name at a 1-based position and the Item of a name, each in the method frame
// with its own trace name, over the items the collection owns. An item is anything with a
// `name` member (as the collection's listing gave it); names match without regard to ASCII
// letter case, and the first match wins.
//
//   LONG ImpPlatformFans::get_Count(int32_t* count) {
//     return CountItems(*session, "ImpPlatformFans::get_Count", items, count);
//   }
//
// Also here: the call-log warning for a listed name that cannot name a controller node.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

// Whether two item names are equal without regard to ASCII letter case.
bool SameItemName(std::string_view a, std::string_view b);
// Throws InternalException 0x80047010 naming get_Name and its index unless 1 <= index <= count.
void CheckItemIndex(int32_t index, std::size_t count);
// InternalException 0x80047065: no item has the name asked for.
[[noreturn]] void ThrowUnknownItemName();

// Writes "Warning:  ignored the name "<name>" listed under <nodeName>: it cannot name a
// controller node" to the call log.
void WarnUnusableItemName(ImpQuarnInherent& session, std::string_view name,
                          std::string_view nodeName);

// The number of items; the frame's closing check gives the status.
template <class Items>
LONG CountItems(ImpQuarnInherent& session, std::string_view traceName, const Items& items,
                int32_t* count) {
  return RunMethod(session, traceName, {}, FrameVariant::Generic(),
                   [&] { *count = static_cast<int32_t>(items.size()); });
}

// The name of the item at the 1-based index; returned without the frame's closing check.
template <class Items>
std::string ItemNameAt(ImpQuarnInherent& session, std::string_view traceName, const Items& items,
                       int32_t index) {
  return RunMethod(
      session, traceName, {{"index", index}}, FrameVariant::Generic(),
      [&] {
        CheckItemIndex(index, items.size());
        return std::string(items[static_cast<std::size_t>(index) - 1]->name);
      },
      FrameOptions{.finalCheck = false});
}

// The first item of that name, as the collection's item interface; the collection keeps it.
// Returned without the frame's closing check.
template <class Interface, class Items>
Interface* ItemNamed(ImpQuarnInherent& session, std::string_view traceName, const Items& items,
                     const std::string& name) {
  return RunMethod(
      session, traceName, {{"name", name}}, FrameVariant::Generic(),
      [&]() -> Interface* {
        for (const auto& item : items) {
          if (SameItemName(item->name, name)) return item.get();
        }
        ThrowUnknownItemName();
      },
      FrameOptions{.finalCheck = false});
}
