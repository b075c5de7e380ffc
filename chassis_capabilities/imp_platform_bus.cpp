/*
 * Builds the bus tree: ImpPlatformBuss registers the bus node and lists its segments, each
 * ImpPlatformBus registers its own node and owns an ImpPlatformLines, which lists that segment's
 * lines, and each ImpPlatformLine reads and writes its reservation through its node.
 */
#include "chassis_capabilities/imp_platform_bus.h"

#include <utility>

#include "chassis_capabilities/chassis_listing.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"

// ---- Trigger lines ----

ImpPlatformLine::ImpPlatformLine(std::string itemName, ImpQuarnInherent* owner, int segmentNode)
    : session(owner), name(std::move(itemName)) {
  // Registration happens at construction, so any throw from it leaves makeItem and ends the load
  // of the collection making the line.
  node = RegisterChildNode(*session, segmentNode, name + "/");
  Reserved.Bind<LibPlatformLine>(this, &LibPlatformLine::get_Reserved,
                                 &LibPlatformLine::put_Reserved);
}

ImpPlatformLine::~ImpPlatformLine() = default;

LONG ImpPlatformLine::get_Reserved(bool* val) {
  return RunMethod(*session, "ImpPlatformLine::get_Reserved", {},
                   FrameVariant::Property("Reserved"),
                   [&] { session->GetMemberBool(node, "reserved", val); });
}

LONG ImpPlatformLine::put_Reserved(bool val) {
  return RunMethod(*session, "ImpPlatformLine::put_Reserved", {{"val", val}},
                   FrameVariant::Property("Reserved"),
                   [&] { session->SetMemberBool(node, "reserved", val); });
}

ImpPlatformLines::ImpPlatformLines(ImpQuarnInherent* owner, int segmentNode,
                                   std::string segmentPath)
    : ImpItemCollection(owner, "ImpPlatformLines"),
      node(segmentNode),
      path(std::move(segmentPath)) {}

ImpPlatformLines::~ImpPlatformLines() = default;

void ImpPlatformLines::Refresh(ChassisTreeTally* tree) {
  // Cleared first, so a load that stops early leaves only the items made by this refresh.
  items.clear();
  LoadListedNames(
      *session, [this] { return node; }, "", {path, "PXI", tree}, [this](std::string name) {
        items.push_back(std::make_unique<ImpPlatformLine>(std::move(name), session, node));
      });
}

// ---- Bus segments ----

ImpPlatformBus::ImpPlatformBus(std::string itemName, ImpQuarnInherent* owner, int busNode)
    : session(owner), name(std::move(itemName)) {
  node = RegisterChildNode(*session, busNode, name + "/");
  Lines = new ImpPlatformLines(session, node, "chassis/bus/" + name + "/");
}

ImpPlatformBus::~ImpPlatformBus() { delete Lines; }

ImpPlatformBuss::ImpPlatformBuss(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformBuss") {}

ImpPlatformBuss::~ImpPlatformBuss() = default;

void ImpPlatformBuss::Refresh(ChassisTreeTally* tree) {
  items.clear();
  LoadListedNames(
      *session, [this] { return node = RegisterChildNode(*session, parentNode, "bus/"); }, "",
      {"chassis/bus/", "BUS", tree}, [this, tree](std::string name) {
        auto segment = std::make_unique<ImpPlatformBus>(std::move(name), session, node);
        // The same tally is passed on, so a segment's lines count toward the chassis bound
        // alongside the segments.
        static_cast<ImpPlatformLines*>(segment->Lines)->Refresh(tree);
        // Pushed only after its lines loaded: if their refresh throws, the unique_ptr destroys the
        // segment and it never joins the collection.
        items.push_back(std::move(segment));
      });
}
