/*
 * Implements the event collection. Refresh rebuilds a list of ImpPlatformEvent items from the
 * names listed under "events/", and Count, Name and Item read that in-memory list through the
 * shared collection helpers. DisableAll, ListOfSources and WiredOrBiasMode each reach the
 * controller through the session, inside RunMethod with the method's name and frame kind.
 * SendSoftwareEvent reads the LXI domain from the platform root, builds one LAN event packet per
 * destination, and only then sends them in order. `node` must be set before Refresh, since every
 * item is built with it.
 */
#include "lxisync/imp_platform_events.h"

#include <chrono>
#include <deque>
#include <utility>

#include "lxisync/imp_platform_arm.h"
#include "lxisync/lan_event.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"

namespace {

// The drive mode that stops an event from being driven.
constexpr int64_t kDriveModeOff = 1;

}  // namespace

// Binds each property object to this object's virtual getter, and also to the setter for
// WiredOrBiasMode, so property reads and writes dispatch through the LibPlatformEvents interface.
ImpPlatformEvents::ImpPlatformEvents(ImpQuarnInherent* owner) : session(owner) {
  Count.Bind<LibPlatformEvents>(this, &LibPlatformEvents::get_Count);
  Item.Bind<LibPlatformEvents>(this, &LibPlatformEvents::get_Item);
  Name.Bind<LibPlatformEvents>(this, &LibPlatformEvents::get_Name);
  ListOfSources.Bind<LibPlatformEvents>(this, &LibPlatformEvents::get_ListOfSources);
  WiredOrBiasMode.Bind<LibPlatformEvents>(this, &LibPlatformEvents::get_WiredOrBiasMode,
                                          &LibPlatformEvents::put_WiredOrBiasMode);
}

ImpPlatformEvents::~ImpPlatformEvents() = default;

void ImpPlatformEvents::Refresh() {
  // Clearing first means a name that has left the listing is gone afterwards, and no name appears
  // twice across refreshes.
  DeleteItems();
  // LoadListedItems calls the lambda once per name listed under "events/". Each call appends an
  // item in the order the names arrive, which is the order that get_Name's 1-based index follows.
  LoadListedItems(*session, node, "events/", [this](std::string name) {
    items.push_back(std::make_unique<ImpPlatformEvent>(std::move(name), session, node));
  });
}

void ImpPlatformEvents::DeleteItems() { items.clear(); }

LONG ImpPlatformEvents::DisableAll() {
  return RunMethod(*session, "ImpPlatformEvents::DisableAll", {}, FrameVariant::Generic(), [&] {
    std::deque<std::string> members;
    // Member paths are relative to the collection node, so an item named "LAN0" yields
    // "LAN0/drive_mode". Only items from the latest Refresh are covered, and with no items the
    // deque stays empty.
    for (const auto& item : items) members.push_back(item->name + "/drive_mode");
    // A single PutValueToMembers call writes the same value to every path, instead of one request
    // per event.
    session->clientManager->PutValueToMembers(node, members, pakt::Object(kDriveModeOff));
  });
}

LibPlatformEvent* ImpPlatformEvents::get_Item(std::string name) {
  return ItemNamed<LibPlatformEvent>(*session, "ImpPlatformEvents::get_Item", items, name);
}

std::string ImpPlatformEvents::get_Name(int32_t index) {
  return ItemNameAt(*session, "ImpPlatformEvents::get_Name", items, index);
}

LONG ImpPlatformEvents::get_Count(int32_t* count) {
  return CountItems(*session, "ImpPlatformEvents::get_Count", items, count);
}

LONG ImpPlatformEvents::get_ListOfSources(std::string* val) {
  return RunMethod(*session, "ImpPlatformEvents::get_ListOfSources", {},
                   FrameVariant::Property("ListOfSources"),
                   [&] { session->GetMemberString(node, "list_of_sources", val); });
}

LONG ImpPlatformEvents::get_WiredOrBiasMode(int32_t* val) {
  return RunMethod(*session, "ImpPlatformEvents::get_WiredOrBiasMode", {},
                   FrameVariant::Property("WiredOrBiasMode"),
                   [&] { session->GetMemberInt(node, "wired_or_bias_mode", val); });
}

LONG ImpPlatformEvents::put_WiredOrBiasMode(int32_t val) {
  return RunMethod(*session, "ImpPlatformEvents::put_WiredOrBiasMode", {{"val", val}},
                   FrameVariant::Property("WiredOrBiasMode"),
                   [&] { session->SetMemberInt(node, "wired_or_bias_mode", val); });
}

LONG ImpPlatformEvents::SendSoftwareEvent(std::string destinationPath, int32_t slope,
                                          double timeSeconds, double timeFraction) {
  return RunMethod(
      *session, "ImpPlatformEvents::SendSoftwareEvent",
      {{"TimeSeconds", timeSeconds}, {"TimeFraction", timeFraction}},
      FrameVariant::Method("SendSoftwareEvent"), [&] {
        // The domain is a property of the platform root, of which this session is a part.
        auto* root = dynamic_cast<LibPlatform*>(session);
        if (root == nullptr) {
          throw InternalException(E_QUARNPLATFORM_INTERNAL,
                                  ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_INTERNAL,
                                                                   "no platform root"));
        }
        // Holds the domain that LXIDomain.Get fills in from the root; every packet below is
        // stamped with it.
        int32_t domain = 0;
        root->LXIDomain.Get(&domain);

        std::vector<std::string> destinations = PlatformLanEvent::SplitDestinations(destinationPath);
        // When SplitDestinations returns nothing, one empty destination is added so that exactly
        // one packet is still built.
        if (destinations.empty()) destinations.emplace_back();
        std::vector<PlatformLanEvent::LanEventPacket> packets;
        packets.reserve(destinations.size());
        // Every destination is parsed before any send, so a bad second entry of two fails the call
        // before the first packet is on the wire.
        try {
          for (const std::string& destination : destinations) {
            packets.push_back(PlatformLanEvent::ParseLanEventDestination(
                destination, domain, slope, timeSeconds, timeFraction));
          }
        } catch (const PlatformLanEvent::LanEventException&) {
          throw InternalException(
              E_IVI_INVALID_VALUE,
              ErrorCatalog::FormatErrorMessage(E_IVI_INVALID_VALUE, destinationPath,
                                               "SendSoftwareEvent", "DestinationPath"));
        }
        // The session stays locked while a packet connects: the wait is bounded by the I/O time-out.
        const std::chrono::milliseconds timeout = session->IoTimeout();
        // Packets go out in destination order, each with the same time-out. An exception from Send
        // leaves the loop, so later packets are not sent.
        for (PlatformLanEvent::LanEventPacket& packet : packets) packet.Send(timeout);
      });
}
