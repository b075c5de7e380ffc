/*
 * Implements the trigger and its trigger-source collection. The collection rebuilds its
 * ImpPlatformTriggerSource items from the listing under "trigger/sources/" on Refresh, and answers
 * Count, Name and Item from that list through the shared helpers. The trigger passes Lines,
 * TriggerSource and the software-trigger command straight to members of its own node. The trigger
 * creates the collection in its constructor and deletes it in its destructor, and both use the
 * same session pointer.
 */
#include "lxisync/imp_platform_trigger.h"

#include <utility>

#include "lxisync/imp_platform_arm.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"

// ---- Trigger sources ----

ImpPlatformTriggerSources::ImpPlatformTriggerSources(ImpQuarnInherent* owner) : session(owner) {
  // All three properties are bound read-only; the collection's contents change only through
  // Refresh.
  Count.Bind<LibPlatformTriggerSources>(this, &LibPlatformTriggerSources::get_Count);
  Item.Bind<LibPlatformTriggerSources>(this, &LibPlatformTriggerSources::get_Item);
  Name.Bind<LibPlatformTriggerSources>(this, &LibPlatformTriggerSources::get_Name);
}

ImpPlatformTriggerSources::~ImpPlatformTriggerSources() = default;

void ImpPlatformTriggerSources::Refresh() {
  // Clearing first drops every old item, so the list holds only names from this listing.
  DeleteItems();
  // Each listed name becomes an item built with this collection's node as its parent, which is why
  // `node` must be set before Refresh runs.
  LoadListedItems(*session, node, "trigger/sources/", [this](std::string name) {
    items.push_back(std::make_unique<ImpPlatformTriggerSource>(std::move(name), session, node));
  });
}

void ImpPlatformTriggerSources::DeleteItems() { items.clear(); }

LibPlatformTriggerSource* ImpPlatformTriggerSources::get_Item(std::string name) {
  return ItemNamed<LibPlatformTriggerSource>(*session, "ImpPlatformTriggerSources::get_Item", items,
                                             name);
}

std::string ImpPlatformTriggerSources::get_Name(int32_t index) {
  return ItemNameAt(*session, "ImpPlatformTriggerSources::get_Name", items, index);
}

LONG ImpPlatformTriggerSources::get_Count(int32_t* count) {
  return CountItems(*session, "ImpPlatformTriggerSources::get_Count", items, count);
}

// ---- Trigger ----

ImpPlatformTrigger::ImpPlatformTrigger(ImpQuarnInherent* owner) : session(owner) {
  // The collection is held through the base-class raw pointer. The destructor deletes it, and
  // since copying is deleted, no two triggers share it.
  Sources = new ImpPlatformTriggerSources(owner);
  Lines.Bind<LibPlatformTrigger>(this, &LibPlatformTrigger::get_Lines,
                                 &LibPlatformTrigger::put_Lines);
  TriggerSource.Bind<LibPlatformTrigger>(this, &LibPlatformTrigger::get_TriggerSource,
                                         &LibPlatformTrigger::put_TriggerSource);
}

ImpPlatformTrigger::~ImpPlatformTrigger() { delete Sources; }

LONG ImpPlatformTrigger::SendSoftwareTrigger() {
  return RunMethod(*session, "ImpPlatformTrigger::SendSoftwareTrigger", {},
                   FrameVariant::Method("SendSoftwareTrigger"), [&] {
                     // An empty pakt::Object is written: the put to send_software_trigger is
                     // itself the command and carries no payload.
                     session->clientManager->PutMember(node, "send_software_trigger",
                                                       pakt::Object());
                   });
}

LONG ImpPlatformTrigger::get_Lines(std::string* val) {
  return RunMethod(*session, "ImpPlatformTrigger::get_Lines", {}, FrameVariant::Property("Lines"),
                   [&] { session->GetMemberString(node, "lines", val); });
}

LONG ImpPlatformTrigger::put_Lines(std::string val) {
  // The string goes to the controller exactly as given, with no splitting or checks of the listed
  // lines.
  return RunMethod(*session, "ImpPlatformTrigger::put_Lines", {{"val", val}},
                   FrameVariant::Property("Lines"),
                   [&] { session->SetMemberString(node, "lines", val); });
}

LONG ImpPlatformTrigger::get_TriggerSource(std::string* val) {
  return RunMethod(*session, "ImpPlatformTrigger::get_TriggerSource", {},
                   FrameVariant::Property("TriggerSource"),
                   [&] { session->GetMemberString(node, "trigger_source", val); });
}

LONG ImpPlatformTrigger::put_TriggerSource(std::string val) {
  // No check here: a value the controller rejects surfaces only as that put's failure.
  return RunMethod(*session, "ImpPlatformTrigger::put_TriggerSource", {{"val", val}},
                   FrameVariant::Property("TriggerSource"),
                   [&] { session->SetMemberString(node, "trigger_source", val); });
}
