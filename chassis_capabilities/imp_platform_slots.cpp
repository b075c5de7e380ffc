#include "chassis_capabilities/imp_platform_slots.h"

#include "session/item_collection.h"

ImpPlatformSlots::ImpPlatformSlots(ImpQuarnInherent* owner) : session(owner) {
  Count.Bind<LibPlatformSlots>(this, &LibPlatformSlots::get_Count);
  Item.Bind<LibPlatformSlots>(this, &LibPlatformSlots::get_Item);
  Name.Bind<LibPlatformSlots>(this, &LibPlatformSlots::get_Name);
}

ImpPlatformSlots::~ImpPlatformSlots() = default;

LibPlatformSlot* ImpPlatformSlots::get_Item(std::string name) {
  return ItemNamed<LibPlatformSlot>(*session, "ImpPlatformSlots::get_Item", items, name);
}

std::string ImpPlatformSlots::get_Name(int32_t index) {
  return ItemNameAt(*session, "ImpPlatformSlots::get_Name", items, index);
}

LONG ImpPlatformSlots::get_Count(int32_t* count) {
  return CountItems(*session, "ImpPlatformSlots::get_Count", items, count);
}
