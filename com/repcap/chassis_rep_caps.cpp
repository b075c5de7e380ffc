/*
 * Answers the chassis and bus nodes' members that need no implementation object: the physical
 * names their children are built from, the navigation and collection members, and the route nodes
 * that Add, Remove and RemoveAll change after the tree exists. Collection getters answer from the
 * node's own child lists through GetRepCapCount, ItemOf and GetRepCapInstanceName. The get_
 * navigation members return another interface of the same object through QueryInterface. A route
 * change goes to the controller first, unless simulating, and only then to the nodes, whose list
 * and indices change only under NodeLock.
 */
#include "com/repcap/chassis_rep_caps.h"

#include <mutex>

#include "com/repcap/rep_cap_tree.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kRouteClass = "QuarnPlatformRoute";
constexpr HRESULT kUnknownPhysicalSelector = static_cast<HRESULT>(0x80047067);

// Only adapts the typed out pointer to the void** that GetRepCapItem takes.
template <class Interface>
HRESULT ItemOf(CNode* node, std::string_view className, REFIID iid, BSTR name, Interface** val) {
  return node->GetRepCapItem(className, iid, name, reinterpret_cast<void**>(val));
}

}  // namespace

// ---- chassis: the tree below it

RepCapChildTable QuarnPlatformChassis::GetRepCapChildTable() { return ChassisRepCapChildTable(); }

HRESULT QuarnPlatformChassis::GetPhysicalNames(std::string_view className,
                                               std::vector<std::string>* names) {
  // The class is checked before Guarded, so an unknown class is reported without reaching the
  // implementation.
  if (IsSimulating()) return FillSimulatedNames(className, names);
  if (className != "QuarnPlatformBus" && className != "QuarnPlatformFan" &&
      className != "QuarnPlatformPowerLine" && className != "QuarnPlatformTemperature" &&
      className != "QuarnPlatformSlot" && className != kRouteClass) {
    return ReportError(MessageId::UnknownPhysicalSelector);
  }
  return Guarded(
      [&](LibPlatform& platform) { FillImplementationNames(platform, className, names); });
}

HRESULT QuarnPlatformChassis::FillSimulatedNames(std::string_view className,
                                                 std::vector<std::string>* names) {
  const bool lb5500 = IsModelInFamily("LB5500");
  if (className == "QuarnPlatformBus") {
    // The range end is exclusive, so 1 to 4 gives BUS1, BUS2 and BUS3; family LB5500 gets no
    // buses.
    if (!lb5500) AppendNumberedNames("BUS", "", 1, 4, names);
  } else if (className == "QuarnPlatformFan") {
    if (lb5500) {
      names->push_back("0");
    } else {
      AppendNumberedNames("", "", 0, 3, names);
    }
  } else if (className == "QuarnPlatformPowerLine") {
    if (!lb5500) names->insert(names->end(), {"3_3v", "5Vsb", "5v", "12v_neg", "12v_pos"});
  } else if (className == "QuarnPlatformTemperature") {
    if (lb5500) {
      names->push_back("BOARD");
      if (IsModel("LB5511")) {
        // Each channel adds a one-name range channel to channel + 1 twice, CH1 and then CH1_CJC.
        // The LB5511 list therefore runs BOARD, CH1, CH1_CJC, up to CH16_CJC, then CPU: 34 names.
        for (int channel = 1; channel <= 16; ++channel) {
          AppendNumberedNames("CH", "", channel, channel + 1, names);
          AppendNumberedNames("CH", "_CJC", channel, channel + 1, names);
        }
      }
      names->push_back("CPU");
    } else {
      AppendNumberedNames("", "", 0, 8, names);
    }
  } else if (className != "QuarnPlatformSlot" && className != kRouteClass) {
    return ReportError(MessageId::UnknownPhysicalSelector);
  }
  return S_OK;
}

// ---- chassis: the navigation to its collections, on the same object

HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Buss(IQuarnPlatformBuss** val) {
  return QueryInterface(IID_IQuarnPlatformBuss, reinterpret_cast<void**>(val));
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Fans(IQuarnPlatformFans** val) {
  return QueryInterface(IID_IQuarnPlatformFans, reinterpret_cast<void**>(val));
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_PowerLines(IQuarnPlatformPowerLines** val) {
  return QueryInterface(IID_IQuarnPlatformPowerLines, reinterpret_cast<void**>(val));
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Temperatures(
    IQuarnPlatformTemperatures** val) {
  return QueryInterface(IID_IQuarnPlatformTemperatures, reinterpret_cast<void**>(val));
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Slots(IQuarnPlatformSlots** val) {
  return QueryInterface(IID_IQuarnPlatformSlots, reinterpret_cast<void**>(val));
}
HRESULT QuarnPlatformChassis::IQuarnPlatformChassis_get_Routes(IQuarnPlatformRoutes** val) {
  return QueryInterface(IID_IQuarnPlatformRoutes, reinterpret_cast<void**>(val));
}

// ---- chassis: the collections of its children

#define QUARN_CHASSIS_COLLECTION(Collection, Child)                                         \
  HRESULT QuarnPlatformChassis::Collection##_get_Count(LONG* val) {                         \
    return GetRepCapCount(Child::ClassName(), val);                                         \
  }                                                                                         \
  HRESULT QuarnPlatformChassis::Collection##_get_Item(BSTR Name, I##Child** val) {          \
    return ItemOf(this, Child::ClassName(), IID_I##Child, Name, val);                       \
  }                                                                                         \
  HRESULT QuarnPlatformChassis::Collection##_get_Name(LONG Index, BSTR* val) {              \
    return GetRepCapInstanceName(Child::ClassName(), Index, val);                           \
  }

QUARN_CHASSIS_COLLECTION(IQuarnPlatformBuss, QuarnPlatformBus)
QUARN_CHASSIS_COLLECTION(IQuarnPlatformFans, QuarnPlatformFan)
QUARN_CHASSIS_COLLECTION(IQuarnPlatformPowerLines, QuarnPlatformPowerLine)
QUARN_CHASSIS_COLLECTION(IQuarnPlatformTemperatures, QuarnPlatformTemperature)
QUARN_CHASSIS_COLLECTION(IQuarnPlatformSlots, QuarnPlatformSlot)
QUARN_CHASSIS_COLLECTION(IQuarnPlatformRoutes, QuarnPlatformRoute)

#undef QUARN_CHASSIS_COLLECTION

// ---- chassis: route nodes

HRESULT QuarnPlatformChassis::AddRouteNode(std::string_view name) {
  const RepCapChildEntry* entry = nullptr;
  // Null table slots are skipped, and if several entries match, the last one is kept; this lookup
  // runs before the lock is taken.
  for (const RepCapChildEntry* candidate : GetRepCapChildTable()) {
    if (candidate && candidate->className == kRouteClass) entry = candidate;
  }
  std::lock_guard lock(NodeLock());
  if (!GetDriver()) return ReportError(MessageId::NotInitialized);
  auto routes = RepCapCollections().find(std::string(kRouteClass));
  // Without the route collection or the table's route entry there is nowhere to attach the node.
  if (routes == RepCapCollections().end() || !entry) return E_UNEXPECTED;
  CNode* node = entry->create();
  if (!node) return E_OUTOFMEMORY;
  // This is the collection's reference; RemoveRouteNode gives it back with Release.
  node->AddRef();
  // The index is the list size before the push, so with two routes present the new node gets index
  // 2, the position it then takes.
  node->SetRepCapIdentity(std::string(name), static_cast<LONG>(routes->second.size()));
  routes->second.push_back(node);
  // The node's subtree is built with this chassis as parent while the lock is still held.
  return node->BuildRepCapTree(GetDriver(), this);
}

HRESULT QuarnPlatformChassis::RemoveRouteNode(std::string_view name) {
  CNode* removed = nullptr;
  {
    std::lock_guard lock(NodeLock());
    auto routes = RepCapCollections().find(std::string(kRouteClass));
    if (routes == RepCapCollections().end()) return E_UNEXPECTED;
    // The caller's name is mapped to a physical name first, and the compare ignores letter case.
    const std::string physical = VirtualToPhysicalName(name);
    std::vector<CNode*>& nodes = routes->second;
    for (size_t index = 0; index < nodes.size(); ++index) {
      if (!EqualsNoCase(nodes[index]->GetPhysicalName(), physical)) continue;
      removed = nodes[index];
      // Each later node is renumbered to its new position, so removing index 1 of four turns
      // indices 2 and 3 into 1 and 2.
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(index));
      for (size_t later = index; later < nodes.size(); ++later) {
        nodes[later]->SetRepCapIdentity(nodes[later]->GetPhysicalName(),
                                        static_cast<LONG>(later));
      }
      break;
    }
  }
  if (!removed) return GetErrorReporter()->ReportUnknownPhysicalSelector();
  // The subtree release and the final Release run after the lock is dropped, with the node already
  // out of the list.
  HRESULT hr = removed->ReleaseRepCapTree();
  removed->Release();
  return hr;
}

HRESULT QuarnPlatformChassis::IQuarnPlatformRoutes_Remove(BSTR RouteName) {
  const std::string name = Utf8FromBstr(RouteName);
  // The controller's route goes first; if the controller refuses, the node stays in place.
  if (!IsSimulating()) {
    HRESULT hr = RemoveImpRoute(name);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = RemoveRouteNode(name);
  // A result equal to kUnknownPhysicalSelector is reported again as UnknownNameInSelector.
  if (hr == kUnknownPhysicalSelector) return ReportError(MessageId::UnknownNameInSelector);
  return hr;
}

HRESULT QuarnPlatformChassis::IQuarnPlatformRoutes_RemoveAll() {
  if (!IsSimulating()) {
    HRESULT hr = RemoveAllImpRoutes();
    if (FAILED(hr)) return hr;
  }
  LONG count = 0;
  HRESULT hr = GetRepCapCount(kRouteClass, &count);
  // Walks from the last index down to 1 and stops at the first failure. Removing the last node
  // renumbers nothing, so each later read still finds its name at the index asked. With three
  // routes the order is 3, 2, 1.
  for (LONG index = count; SUCCEEDED(hr) && index >= 1; --index) {
    Bstr name;
    hr = GetRepCapInstanceName(kRouteClass, index, name.Receive());
    if (SUCCEEDED(hr)) hr = RemoveRouteNode(name.Utf8());
  }
  return hr;
}

HRESULT QuarnPlatformChassis::IQuarnPlatformRoutes_Add(BSTR RouteName, BSTR SourceBus,
                                                       BSTR DestinationBus, BSTR SourceLine,
                                                       BSTR DestinationLine) {
  const std::string name = Utf8FromBstr(RouteName);
  // The controller's route collection is asked first, and the node is added only when it succeeds.
  if (!IsSimulating()) {
    HRESULT hr = AddImpRoute(name, Utf8FromBstr(SourceBus), Utf8FromBstr(DestinationBus),
                             Utf8FromBstr(SourceLine), Utf8FromBstr(DestinationLine));
    if (FAILED(hr)) return hr;
    return AddRouteNode(name);
  }
  // The check and the addition under one hold of the lock, so threads adding one name add it once.
  std::lock_guard lock(NodeLock());
  if (HRESULT hr = CheckSimulatedRouteName(name); FAILED(hr)) return hr;
  return AddRouteNode(name);
}

// ---- bus

RepCapChildTable QuarnPlatformBus::GetRepCapChildTable() { return BusRepCapChildTable(); }

HRESULT QuarnPlatformBus::GetPhysicalNames(std::string_view className,
                                           std::vector<std::string>* names) {
  // Only line children exist below a bus; the class is checked before the mode, so an unknown
  // class fails the same way whether simulating or not.
  if (className != "QuarnPlatformLine") return ReportError(MessageId::UnknownPhysicalSelector);
  if (IsSimulating()) {
    // The exclusive end gives PXI0 to PXI7; buses in family LB5500 get no lines.
    if (!IsModelInFamily("LB5500")) AppendNumberedNames("PXI", "", 0, 8, names);
    return S_OK;
  }
  return Guarded([&](LibPlatform& platform) { FillImplementationNames(platform, names); });
}

// The line collection answers from this bus's own children, and get_Lines returns this same
// object's line-collection interface.
HRESULT QuarnPlatformBus::IQuarnPlatformLines_get_Count(LONG* val) {
  return GetRepCapCount(QuarnPlatformLine::ClassName(), val);
}
HRESULT QuarnPlatformBus::IQuarnPlatformLines_get_Item(BSTR Name, IQuarnPlatformLine** val) {
  return ItemOf(this, QuarnPlatformLine::ClassName(), IID_IQuarnPlatformLine, Name, val);
}
HRESULT QuarnPlatformBus::IQuarnPlatformLines_get_Name(LONG Index, BSTR* val) {
  return GetRepCapInstanceName(QuarnPlatformLine::ClassName(), Index, val);
}
HRESULT QuarnPlatformBus::IQuarnPlatformBus_get_Lines(IQuarnPlatformLines** val) {
  return QueryInterface(IID_IQuarnPlatformLines, reinterpret_cast<void**>(val));
}
