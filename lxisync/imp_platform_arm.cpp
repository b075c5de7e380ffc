/*
 * Builds the item lists of the LxiSync collections and implements the arm and its arm-source
 * collection on top of the session. LoadListedItems fetches one listing per controller, and
 * CollectNames keeps only the names that every controller lists and that may be items. The
 * caller's makeItem then turns each kept name into an object, and Refresh supplies one that makes
 * ImpPlatformArmSource items under the collection's node. Every method and property call runs
 * through RunMethod and reads or writes one member of the object's node. The arm creates its
 * Sources collection with the same session and deletes it with itself.
 */
#include "lxisync/imp_platform_arm.h"

#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"
#include "transport/pakt_client.h"
#include "transport/path_segment.h"

namespace {

// Only ASCII 'A'–'Z' and '0'–'9' count, so a first letter in lower case, as in "disable_all",
// marks a member key and not an item.
bool IsUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The elements of one controller's listing, indexed so that asking whether it lists a value
// costs no walk over the whole listing.
class ListingIndex {
 public:
  // Strings go into a hash set of views into the listing, so the listing must outlive the index
  // and keep its elements in place; every other element is kept by address.
  explicit ListingIndex(const pakt::Array& listing) {
    for (const pakt::Object& element : listing.Elements()) {
      if (element.GetType() == pakt::Type::String) {
        strings_.insert(element.StringRef());
      } else {
        others_.push_back(&element);
      }
    }
  }

  // A string is found by one hash lookup and anything else by Equals against each non-string
  // element, so a string never matches a non-string.
  bool Holds(const pakt::Object& value) const {
    if (value.GetType() == pakt::Type::String) return strings_.count(value.StringRef()) != 0;
    for (const pakt::Object* other : others_) {
      if (other->Equals(value)) return true;
    }
    return false;
  }

 private:
  std::unordered_set<std::string_view> strings_;
  std::vector<const pakt::Object*> others_;
};

std::vector<std::string> CollectNames(ImpQuarnInherent& session, std::deque<pakt::Object> replies,
                                      std::string_view nodeName) {
  std::vector<pakt::Array> listings;
  listings.reserve(replies.size());
  for (pakt::Object& reply : replies) listings.emplace_back(std::move(reply));
  std::vector<ListingIndex> indexes;
  indexes.reserve(listings.size());
  // The indexes are built only after every listing is in place, because they point into the
  // listings' elements.
  for (const pakt::Array& listing : listings) indexes.emplace_back(listing);

  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  // The names come out in the first listing's order: any element that every controller lists also
  // appears in listing 0, so later listings only meet names already in `seen`; with no replies the
  // result is empty.
  for (std::size_t r = 0; r < listings.size(); ++r) {
    for (const pakt::Object& element : listings[r].Elements()) {
      bool everywhere = true;
      for (std::size_t q = 0; q < indexes.size() && everywhere; ++q) {
        // Compared with itself, as its own listing holds it: a NaN is equal to nothing.
        everywhere = q == r ? element.Equals(element) : indexes[q].Holds(element);
      }
      if (!everywhere) continue;

      // Only elements that every controller lists reach this line, and a non-string among them
      // makes StringRef throw.
      const std::string& listed = element.StringRef();
      // For example, "LAN1/" is a node and gives "LAN1", and a plain "LAN1" gives the same name
      // and is dropped as a duplicate; "/" is too short to be a node and fails the first-character
      // test, as does "count".
      const bool isNode = listed.size() > 1 && listed.back() == '/';
      if (!isNode && (listed.empty() || !IsUpperOrDigit(listed.front()))) continue;
      std::string name = isNode ? listed.substr(0, listed.size() - 1) : listed;

      if (const std::optional<UnusableName> why = WhyNoItem(name)) {
        // Unusable names go into `seen` as well, so each one is warned about once and not once per
        // listing.
        if (seen.insert(name).second) WarnUnusableItemName(session, name, nodeName, *why);
        continue;
      }
      if (seen.insert(name).second) {
        // The limit is checked before a new name is added, so the throw comes at name
        // kMaxListedItems + 1; since makeItem runs only after all names are collected, no item
        // exists yet.
        if (names.size() == kMaxListedItems) ThrowTooManyListedItems(nodeName);
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

}  // namespace

void LoadListedItems(ImpQuarnInherent& session, int node, std::string_view nodeName,
                     const std::function<void(std::string)>& makeItem) {
  // The try covers the listing request and every makeItem call, so a BadTransfer from either ends
  // the loop and keeps the items made so far; any other exception reaches the caller.
  try {
    std::deque<pakt::Object> replies;
    session.clientManager->GetMember(node, "", replies);
    for (std::string& name : CollectNames(session, std::move(replies), nodeName)) {
      makeItem(std::move(name));
    }
  } catch (const pakt::BadTransfer&) {
    // A controller that cannot list its items leaves the collection short; Initialize goes on.
  }
}

// ---- Arm sources ----

ImpPlatformArmSources::ImpPlatformArmSources(ImpQuarnInherent* owner) : session(owner) {
  Count.Bind<LibPlatformArmSources>(this, &LibPlatformArmSources::get_Count);
  Item.Bind<LibPlatformArmSources>(this, &LibPlatformArmSources::get_Item);
  Name.Bind<LibPlatformArmSources>(this, &LibPlatformArmSources::get_Name);
}

ImpPlatformArmSources::~ImpPlatformArmSources() = default;

void ImpPlatformArmSources::Refresh() {
  // The old items are dropped first, so a short load leaves only what it made; each new item
  // registers its child node under the current `node`, which must already be set.
  DeleteItems();
  LoadListedItems(*session, node, "arm/sources/", [this](std::string name) {
    items.push_back(std::make_unique<ImpPlatformArmSource>(std::move(name), session, node));
  });
}

void ImpPlatformArmSources::DeleteItems() { items.clear(); }

LONG ImpPlatformArmSources::DisableAll() {
  return RunMethod(*session, "ImpPlatformArmSources::DisableAll", {},
                   FrameVariant::Method("DisableAll"),
                   [&] { session->clientManager->PutMember(node, "disable_all", pakt::Object(false)); });
}

LibPlatformArmSource* ImpPlatformArmSources::get_Item(std::string name) {
  return ItemNamed<LibPlatformArmSource>(*session, "ImpPlatformArmSources::get_Item", items, name);
}

std::string ImpPlatformArmSources::get_Name(int32_t index) {
  return ItemNameAt(*session, "ImpPlatformArmSources::get_Name", items, index);
}

LONG ImpPlatformArmSources::get_Count(int32_t* count) {
  return CountItems(*session, "ImpPlatformArmSources::get_Count", items, count);
}

// ---- Arm ----

ImpPlatformArm::ImpPlatformArm(ImpQuarnInherent* owner) : session(owner) {
  // Created here and deleted in the destructor; copying is deleted, so the arm is the only owner
  // of this pointer.
  Sources = new ImpPlatformArmSources(owner);
  Lines.Bind<LibPlatformArm>(this, &LibPlatformArm::get_Lines, &LibPlatformArm::put_Lines);
}

ImpPlatformArm::~ImpPlatformArm() { delete Sources; }

LONG ImpPlatformArm::SendSoftwareArm() {
  return RunMethod(*session, "ImpPlatformArm::SendSoftwareArm", {},
                   FrameVariant::Method("SendSoftwareArm"),
                   [&] { session->clientManager->PutMember(node, "send_soft_arm", pakt::Object()); });
}

LONG ImpPlatformArm::get_Lines(std::string* val) {
  return RunMethod(*session, "ImpPlatformArm::get_Lines", {}, FrameVariant::Property("Lines"),
                   [&] { session->GetMemberString(node, "lines", val); });
}

LONG ImpPlatformArm::put_Lines(std::string val) {
  return RunMethod(*session, "ImpPlatformArm::put_Lines", {{"val", val}},
                   FrameVariant::Property("Lines"),
                   [&] { session->SetMemberString(node, "lines", val); });
}
