#pragma once
// What every collection of the driver answers about its items (LxiSync arm and trigger sources,
// events, and the chassis side's chassis, buses, lines, routes, fans, power lines, sensors and
// slots): Count, the Name at a 1-based position and the Item of a name, each in the method frame
// with its own trace name, over the items the collection owns. An item is anything with a
// `name` member (as the collection's listing gave it); names match without regard to ASCII
// letter case, and the first match wins.
//
//   LONG ImpPlatformArmSources::get_Count(int32_t* count) {
//     return CountItems(*session, "ImpPlatformArmSources::get_Count", items, count);
//   }
//
// A collection that is no more than that derives its interface from LibItemCollection and its
// implementation from ImpItemCollection:
//
//   class LibPlatformFans : public LibItemCollection<LibPlatformFan> {};
//   class ImpPlatformFans : public ImpItemCollection<LibPlatformFans, ImpPlatformFan> { ... };
//
// Also here: what a collection takes from a controller listing (how many items, which names)
// and the call-log warning for a listed name it leaves out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"
#include "transport/path_segment.h"

// Throws InternalException 0x80047010 naming get_Name and its index unless 1 <= index <= count.
void CheckItemIndex(int32_t index, std::size_t count);
// InternalException 0x80047065: no item has the name asked for.
[[noreturn]] void ThrowUnknownItemName();

// The most items one collection takes from a controller listing.
inline constexpr std::size_t kMaxListedItems = kMaxListedNames;

// Throws InternalException 0x80044000: "<nodeName> lists more than 1024 items, the most one
// collection takes".
[[noreturn]] void ThrowTooManyListedItems(std::string_view nodeName);

// True for a name holding ':', ',', '[' or ']': a selector would read it as several names or
// levels, so no caller of the C interface could name that item.
bool HoldsSelectorCharacter(std::string_view name);

// Why a listed name becomes no item.
enum class UnusableName {
  kNotANode,       // "it cannot name a controller node"
  kNotSelectable,  // "a selector cannot name it"
  kRepeated,       // "it is listed more than once"
  kTooLong,        // "it is longer than 255 characters"
};

// Why a listed name (its trailing "/" removed) can be no item, in this order: it is no path
// segment (IsPathSegment), it holds a selector character, or it is longer than
// kMaxListedNameLength, so that every address below it would repeat a long text. Nothing for a
// name that can be an item.
std::optional<UnusableName> WhyNoItem(std::string_view name);

// Writes "Warning:  ignored the name "<name>" listed under <nodeName>: <why>" to the call log.
void WarnUnusableItemName(ImpQuarnInherent& session, std::string_view name,
                          std::string_view nodeName, UnusableName why = UnusableName::kNotANode);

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
          if (EqualsNoCase(item->name, name)) return item.get();
        }
        ThrowUnknownItemName();
      },
      FrameOptions{.finalCheck = false});
}

// The interface of a collection whose items are Element objects, as the COM layer reaches it:
// through the Count, Item and Name records or the three operations.
template <class Element>
class LibItemCollection {
 public:
  using ElementType = Element;

  LibItemCollection() = default;
  LibItemCollection(const LibItemCollection&) = delete;
  LibItemCollection& operator=(const LibItemCollection&) = delete;
  virtual ~LibItemCollection() = default;

  // The first item whose name matches without regard to letter case; the collection keeps it.
  virtual Element* get_Item(std::string name) = 0;
  // 1-based.
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<Element*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
};

// Its implementation over the items the collection owns (ItemImp, each with its `name`), with
// the records bound and the operations traced as "<className>::get_Item" and so on.
template <class Interface, class ItemImp>
class ImpItemCollection : public Interface {
 public:
  using Element = typename Interface::ElementType;

  ImpItemCollection(ImpQuarnInherent* owner, std::string_view className)
      : session(owner),
        traceItem_(std::string(className) + "::get_Item"),
        traceName_(std::string(className) + "::get_Name"),
        traceCount_(std::string(className) + "::get_Count") {
    using Base = LibItemCollection<Element>;
    this->Count.template Bind<Base>(this, &Base::get_Count);
    this->Item.template Bind<Base>(this, &Base::get_Item);
    this->Name.template Bind<Base>(this, &Base::get_Name);
  }

  Element* get_Item(std::string name) override {
    return ItemNamed<Element>(*session, traceItem_, items, name);
  }
  std::string get_Name(int32_t index) override {
    return ItemNameAt(*session, traceName_, items, index);
  }
  LONG get_Count(int32_t* count) override {
    return CountItems(*session, traceCount_, items, count);
  }

  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<ItemImp>> items;

 private:
  std::string traceItem_;
  std::string traceName_;
  std::string traceCount_;
};
