/*
 * Loads an IVI configuration store from a JSON file and exposes it as COM objects. Deserialize
 * reads the file and parses it into a Loaded snapshot of Node and Collection objects, then swaps
 * that snapshot in only when every part parsed. Software modules and hardware assets are built
 * before driver sessions, so sessions can link to them by name. One Node class stands for every
 * kind of entry and one Collection class for every kind of list; QueryInterface uses kind_, type_
 * or iid_ to decide which interface a client may obtain. GetDriverSession resolves a name directly
 * or through the logical-name table.
 */
#include "platform/config_store.h"

#include <jansson.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {
// 16 MiB (16 << 20 bytes); larger files are rejected before they are read.
constexpr size_t kMaxFileBytes = 16u << 20;
// Nesting limit for Structure components, checked in Components.
constexpr int kMaxStructureDepth = 32;
const HRESULT kBadStore = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// The caller owns the new BSTR; a failed conversion reports E_OUTOFMEMORY.
HRESULT Out(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT Out(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class Collection;

enum class Kind { Session, Asset, Module, Component, VirtualName, Range, PhysicalName };
// Each value indexes Node::options_ and must stay in the same order as the kOptions names in
// Parse.
enum Option { kCache, kInterchangeCheck, kQueryInstrStatus, kRangeCheck, kRecordCoercions, kSimulate };

// One entry of the store; the interfaces it answers depend on its kind.
class Node : public ComObjectRoot<Node>,
             public IIviDriverSession,
             public IIviHardwareAsset,
             public IIviSoftwareModule,
             public IIviDataComponent,
             public IIviStructure,
             public IIviString,
             public IIviInteger,
             public IIviReal,
             public IIviBoolean,
             public IIviVirtualName,
             public IIviVirtualRange,
             public IIviPhysicalName {
 public:
  static constexpr bool kUsesModuleLock = false;
  QUARN_DECLARE_IUNKNOWN

  HRESULT InternalQueryInterface(REFIID riid, void** object);

  // These getters answer for every kind; InternalQueryInterface limits which of them a client can
  // reach.
  HRESULT get_Name(BSTR* name) override { return Out(name_, name); }
  HRESULT get_Type(BSTR* typeName) override { return Out(type_, typeName); }
  HRESULT get_DataComponents(IIviDataComponentCollection** components) override;
  // The get_Value overloads serve the String, Integer, Real and Boolean interfaces, told apart by
  // their out type.
  HRESULT get_Value(BSTR* value) override { return Out(text_, value); }
  HRESULT get_Value(LONG* value) override { return Out<LONG>(integer_, value); }
  HRESULT get_Value(DOUBLE* value) override { return Out<DOUBLE>(real_, value); }
  HRESULT get_Value(VARIANT_BOOL* value) override {
    return Out<VARIANT_BOOL>(boolean_ ? VARIANT_TRUE : VARIANT_FALSE, value);
  }
  HRESULT get_MapTo(BSTR* name) override { return Out(text_, name); }
  HRESULT get_VirtualRanges(IIviVirtualRangeCollection** ranges) override;
  HRESULT get_Min(LONG* value) override { return Out<LONG>(min_, value); }
  HRESULT get_Max(LONG* value) override { return Out<LONG>(max_, value); }
  HRESULT get_StartingPhysicalIndex(LONG* value) override { return Out<LONG>(start_, value); }
  HRESULT get_RCName(BSTR* name) override { return Out(text_, name); }
  HRESULT get_IOResourceDescriptor(BSTR* descriptor) override { return Out(text_, descriptor); }
  HRESULT get_PhysicalNames(IIviPhysicalNameCollection** names) override;
  HRESULT get_HardwareAsset(IIviHardwareAsset** asset) override;
  HRESULT get_VirtualNames(IIviVirtualNameCollection** names) override;
  HRESULT get_SoftwareModule(IIviSoftwareModule** module) override;
  HRESULT get_DriverSetup(BSTR* driverSetup) override { return Out(text_, driverSetup); }
  HRESULT get_Cache(VARIANT_BOOL* value) override { return OptionOut(kCache, value); }
  HRESULT get_InterchangeCheck(VARIANT_BOOL* value) override {
    return OptionOut(kInterchangeCheck, value);
  }
  HRESULT get_QueryInstrStatus(VARIANT_BOOL* value) override {
    return OptionOut(kQueryInstrStatus, value);
  }
  HRESULT get_RangeCheck(VARIANT_BOOL* value) override { return OptionOut(kRangeCheck, value); }
  HRESULT get_RecordCoercions(VARIANT_BOOL* value) override {
    return OptionOut(kRecordCoercions, value);
  }
  HRESULT get_Simulate(VARIANT_BOOL* value) override { return OptionOut(kSimulate, value); }

  // option indexes options_, which Parse fills from the session's JSON flags; absent flags stay
  // false.
  HRESULT OptionOut(Option option, VARIANT_BOOL* value) {
    return Out<VARIANT_BOOL>(options_[option] ? VARIANT_TRUE : VARIANT_FALSE, value);
  }

  // Set once by NewNode; it decides which interfaces InternalQueryInterface hands out.
  Kind kind_ = Kind::Component;
  // text_ carries the one string each kind has besides its name: a String or APIReference value,
  // mapTo, rcName, ioResourceDescriptor or driverSetup.
  std::string name_, type_, text_;
  // integer_ is an Integer component's value; min_, max_ and start_ belong to virtual ranges.
  // Absent JSON members leave them at 0.
  LONG integer_ = 0, min_ = 0, max_ = 0, start_ = 0;
  double real_ = 0;
  bool boolean_ = false;
  bool options_[6] = {};
  // Only the collections of the node's kind are set: components_ for Structure components, modules
  // and sessions; virtualNames_ for sessions; ranges_ for virtual names; physicalNames_ for
  // modules.
  ComPtr<Collection> components_, virtualNames_, ranges_, physicalNames_;
  // A session's links, resolved by name during Parse; null when the name is absent or matches
  // nothing.
  ComPtr<Node> asset_, module_;
};

// An ordered list of entries; one class serves every kind of collection.
class Collection : public ComObjectRoot<Collection>,
                   public IIviDataComponentCollection,
                   public IIviVirtualNameCollection,
                   public IIviVirtualRangeCollection,
                   public IIviPhysicalNameCollection,
                   public IIviSoftwareModuleCollection {
 public:
  static constexpr bool kUsesModuleLock = false;
  QUARN_DECLARE_IUNKNOWN

  HRESULT InternalQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IUnknown* found = nullptr;
    // Every request, IUnknown included, is answered with the one collection interface that iid_
    // names; Interface falls back to the software-module collection for any other iid_.
    if (riid == IID_IUnknown || riid == iid_) found = Interface(iid_);
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *object = found;
    return S_OK;
  }

  HRESULT get_Count(LONG* count) override {
    return Out<LONG>(static_cast<LONG>(items_.size()), count);
  }
  HRESULT get_Item(VARIANT key, IIviDataComponent** item) override { return Item(key, item); }
  HRESULT get_Item(VARIANT key, IIviVirtualName** item) override { return Item(key, item); }
  HRESULT get_Item(VARIANT key, IIviVirtualRange** item) override { return Item(key, item); }
  HRESULT get_Item(VARIANT key, IIviPhysicalName** item) override { return Item(key, item); }
  HRESULT get_Item(VARIANT key, IIviSoftwareModule** item) override { return Item(key, item); }

  // VT_I4 or VT_I2 keys are 1-based positions: with 3 items, 3 gives the last one, and 0 or 4 give
  // nullptr. A VT_BSTR key matches the first item with exactly that name; any other key type finds
  // nothing.
  Node* Find(const VARIANT& key) {
    VARTYPE vt = key.vt;
    if (vt == VT_I4 || vt == VT_I2) {
      LONG position = vt == VT_I4 ? key.lVal : key.iVal;
      if (position < 1 || static_cast<size_t>(position) > items_.size()) return nullptr;
      return items_[static_cast<size_t>(position - 1)].Get();
    }
    if (vt != VT_BSTR) return nullptr;
    std::string name = Utf8FromBstr(key.bstrVal);
    for (const auto& node : items_)
      if (node->name_ == name) return node.Get();
    return nullptr;
  }

  IID iid_ = GUID_NULL;
  std::vector<ComPtr<Node>> items_;

 private:
  IUnknown* Interface(REFIID iid) {
    if (iid == IID_IIviDataComponentCollection) return static_cast<IIviDataComponentCollection*>(this);
    if (iid == IID_IIviVirtualNameCollection) return static_cast<IIviVirtualNameCollection*>(this);
    if (iid == IID_IIviVirtualRangeCollection) return static_cast<IIviVirtualRangeCollection*>(this);
    if (iid == IID_IIviPhysicalNameCollection) return static_cast<IIviPhysicalNameCollection*>(this);
    return static_cast<IIviSoftwareModuleCollection*>(this);
  }

  template <class I>
  HRESULT Item(const VARIANT& key, I** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    Node* node = Find(key);
    // A missing item, including one asked for with an unsupported key type, gives E_INVALIDARG.
    if (!node) return E_INVALIDARG;
    *item = node;
    node->AddRef();
    return S_OK;
  }
};

// A node hands out only the interface of its kind, plus IUnknown through the same pointer, and
// sessions also accept IID_IIviDriverSession2. Components add a typed interface only when type_
// names it, so an "Integer" component answers IIviInteger but not IIviString.
HRESULT Node::InternalQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  // True for the given interface or for IUnknown.
  auto is = [&](const IID& iid) { return riid == iid || riid == IID_IUnknown; };
  switch (kind_) {
    case Kind::Session:
      if (is(IID_IIviDriverSession) || riid == IID_IIviDriverSession2)
        found = static_cast<IIviDriverSession*>(this);
      break;
    case Kind::Asset:
      if (is(IID_IIviHardwareAsset)) found = static_cast<IIviHardwareAsset*>(this);
      break;
    case Kind::Module:
      if (is(IID_IIviSoftwareModule)) found = static_cast<IIviSoftwareModule*>(this);
      break;
    case Kind::VirtualName:
      if (is(IID_IIviVirtualName)) found = static_cast<IIviVirtualName*>(this);
      break;
    case Kind::Range:
      if (is(IID_IIviVirtualRange)) found = static_cast<IIviVirtualRange*>(this);
      break;
    case Kind::PhysicalName:
      if (is(IID_IIviPhysicalName)) found = static_cast<IIviPhysicalName*>(this);
      break;
    case Kind::Component:
      if (is(IID_IIviDataComponent))
        found = static_cast<IIviDataComponent*>(this);
      else if (type_ == "Structure" && riid == IID_IIviStructure)
        found = static_cast<IIviStructure*>(this);
      else if (type_ == "String" && riid == IID_IIviString)
        found = static_cast<IIviString*>(this);
      else if (type_ == "Integer" && riid == IID_IIviInteger)
        found = static_cast<IIviInteger*>(this);
      else if (type_ == "Real" && riid == IID_IIviReal)
        found = static_cast<IIviReal*>(this);
      else if (type_ == "Boolean" && riid == IID_IIviBoolean)
        found = static_cast<IIviBoolean*>(this);
      break;
  }
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  *object = found;
  return S_OK;
}

// A missing collection is not an error: the caller gets S_OK and null. Otherwise the caller gets
// its own reference.
template <class I>
HRESULT CollectionOut(const ComPtr<Collection>& collection, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!collection) return S_OK;
  *out = collection.Get();
  collection->AddRef();
  return S_OK;
}

// The same contract for a single linked node: an unresolved link yields S_OK and null.
template <class I>
HRESULT NodeOut(const ComPtr<Node>& node, I** out) {
  if (!out) return E_POINTER;
  *out = node.Get();
  if (node) node->AddRef();
  return S_OK;
}

HRESULT Node::get_DataComponents(IIviDataComponentCollection** components) {
  return CollectionOut<IIviDataComponentCollection>(components_, components);
}
HRESULT Node::get_VirtualRanges(IIviVirtualRangeCollection** ranges) {
  return CollectionOut<IIviVirtualRangeCollection>(ranges_, ranges);
}
HRESULT Node::get_PhysicalNames(IIviPhysicalNameCollection** names) {
  return CollectionOut<IIviPhysicalNameCollection>(physicalNames_, names);
}
HRESULT Node::get_VirtualNames(IIviVirtualNameCollection** names) {
  return CollectionOut<IIviVirtualNameCollection>(virtualNames_, names);
}
HRESULT Node::get_HardwareAsset(IIviHardwareAsset** asset) {
  return NodeOut<IIviHardwareAsset>(asset_, asset);
}
HRESULT Node::get_SoftwareModule(IIviSoftwareModule** module) {
  return NodeOut<IIviSoftwareModule>(module_, module);
}

// ---- reading the file ----------------------------------------------------------------------

struct Loaded {
  // Sessions in file order, searched linearly by GetDriverSession.
  std::vector<ComPtr<Node>> sessions;
  // Maps a logical name to a session name; a later entry with the same name replaces an earlier
  // one.
  std::map<std::string, std::string> logicalNames;
  ComPtr<Collection> modules;
};

// Returns null when the object cannot be created, and every caller treats that as a failed load.
ComPtr<Node> NewNode(Kind kind) {
  ComObject<Node>* node = nullptr;
  if (FAILED(ComObject<Node>::Create(&node))) return {};
  node->kind_ = kind;
  return ComPtr<Node>(node);
}

ComPtr<Collection> NewCollection(const IID& iid) {
  ComObject<Collection>* collection = nullptr;
  if (FAILED(ComObject<Collection>::Create(&collection))) return {};
  collection->iid_ = iid;
  return ComPtr<Collection>(collection);
}

// Optional members: absent is fine, another JSON type is not.
bool Text(json_t* object, const char* key, std::string& out) {
  json_t* value = json_object_get(object, key);
  if (!value) return true;
  if (!json_is_string(value)) return false;
  out = json_string_value(value);
  return true;
}

bool Flag(json_t* object, const char* key, bool& out) {
  json_t* value = json_object_get(object, key);
  if (!value) return true;
  if (!json_is_boolean(value)) return false;
  out = json_is_true(value);
  return true;
}

// Only JSON integers in the 32-bit range pass, so 3.0 or 2147483648 fail the load.
bool Int32(json_t* object, const char* key, LONG& out) {
  json_t* value = json_object_get(object, key);
  if (!value) return true;
  if (!json_is_integer(value) || json_integer_value(value) < INT32_MIN ||
      json_integer_value(value) > INT32_MAX)
    return false;
  out = static_cast<LONG>(json_integer_value(value));
  return true;
}

// The array under `key` (absent: empty) as a collection of `iid`, each item made by `make`.
template <class Make>
bool List(json_t* object, const char* key, const IID& iid, ComPtr<Collection>& out, Make make) {
  // The collection is created even when the key is absent, so out is not null on success.
  out = NewCollection(iid);
  if (!out) return false;
  json_t* array = json_object_get(object, key);
  if (!array) return true;
  if (!json_is_array(array)) return false;
  size_t index;
  json_t* entry;
  json_array_foreach(array, index, entry) {
    // One bad entry fails the whole list and, through the callers, the whole load.
    if (!json_is_object(entry)) return false;
    ComPtr<Node> node = make(entry);
    if (!node) return false;
    out->items_.push_back(node);
  }
  return true;
}

ComPtr<Node> Component(json_t* entry, int depth);

bool Components(json_t* object, ComPtr<Collection>& out, int depth) {
  // Components of a module or session start at depth 0 and each nested level adds one; a Structure
  // reached at depth 33 (top-level components count as 1) fails the load.
  if (depth > kMaxStructureDepth) return false;
  return List(object, "dataComponents", IID_IIviDataComponentCollection, out,
              [depth](json_t* entry) { return Component(entry, depth + 1); });
}

ComPtr<Node> Component(json_t* entry, int depth) {
  ComPtr<Node> node = NewNode(Kind::Component);
  if (!node || !Text(entry, "name", node->name_) || !Text(entry, "type", node->type_))
    return {};
  // value is checked against the type that type_ names: a member of the wrong JSON type fails the
  // component, a missing one keeps the default, and any type_ not listed here reads no value.
  json_t* value = json_object_get(entry, "value");
  bool good = true;
  if (node->type_ == "String" || node->type_ == "APIReference") {
    good = Text(entry, "value", node->text_);
  } else if (node->type_ == "Integer") {
    good = Int32(entry, "value", node->integer_);
  } else if (node->type_ == "Real") {
    // Real also accepts JSON integers, since json_number_value converts either.
    good = !value || json_is_number(value);
    if (value && good) node->real_ = json_number_value(value);
  } else if (node->type_ == "Boolean") {
    good = Flag(entry, "value", node->boolean_);
  } else if (node->type_ == "Structure") {
    good = Components(entry, node->components_, depth);
  }
  return good ? node : ComPtr<Node>();
}

ComPtr<Node> Range(json_t* entry) {
  ComPtr<Node> node = NewNode(Kind::Range);
  if (!node || !Int32(entry, "min", node->min_) || !Int32(entry, "max", node->max_) ||
      !Int32(entry, "startingPhysicalIndex", node->start_))
    return {};
  return node;
}

ComPtr<Node> VirtualName(json_t* entry) {
  ComPtr<Node> node = NewNode(Kind::VirtualName);
  if (!node || !Text(entry, "name", node->name_) || !Text(entry, "mapTo", node->text_) ||
      !List(entry, "ranges", IID_IIviVirtualRangeCollection, node->ranges_, Range))
    return {};
  return node;
}

ComPtr<Node> PhysicalName(json_t* entry) {
  ComPtr<Node> node = NewNode(Kind::PhysicalName);
  if (!node || !Text(entry, "name", node->name_) || !Text(entry, "rcName", node->text_)) return {};
  return node;
}

// Returns the first match by name; an empty name finds nothing, so an unset reference stays
// unresolved.
ComPtr<Node> Named(const ComPtr<Collection>& collection, const std::string& name) {
  if (name.empty()) return {};
  for (const auto& node : collection->items_)
    if (node->name_ == name) return node;
  return {};
}

// Modules and assets are built first because session entries refer to them by name; the && stops
// at the first list that fails.
HRESULT Parse(json_t* root, Loaded& loaded) {
  if (!json_is_object(root)) return kBadStore;
  ComPtr<Collection> assets;
  bool good =
      List(root, "softwareModules", IID_IIviSoftwareModuleCollection, loaded.modules,
           [](json_t* entry) {
             ComPtr<Node> node = NewNode(Kind::Module);
             if (!node || !Text(entry, "name", node->name_) ||
                 !Components(entry, node->components_, 0) ||
                 !List(entry, "physicalNames", IID_IIviPhysicalNameCollection,
                       node->physicalNames_, PhysicalName))
               return ComPtr<Node>();
             return node;
           }) &&
      List(root, "hardwareAssets", IID_IUnknown, assets, [](json_t* entry) {
        ComPtr<Node> node = NewNode(Kind::Asset);
        if (!node || !Text(entry, "name", node->name_) ||
            !Text(entry, "ioResourceDescriptor", node->text_))
          return ComPtr<Node>();
        return node;
      });
  if (!good) return kBadStore;

  ComPtr<Collection> sessions;
  // Sessions are gathered in a temporary collection, and only its items are kept.
  good = List(root, "driverSessions", IID_IUnknown, sessions, [&](json_t* entry) {
    ComPtr<Node> node = NewNode(Kind::Session);
    std::string module, asset;
    static const char* const kOptions[] = {"cache",     "interchangeCheck", "queryInstrStatus",
                                           "rangeCheck", "recordCoercions", "simulate"};
    if (!node || !Text(entry, "name", node->name_) || !Text(entry, "driverSetup", node->text_) ||
        !Text(entry, "softwareModule", module) || !Text(entry, "hardwareAsset", asset) ||
        !Components(entry, node->components_, 0) ||
        !List(entry, "virtualNames", IID_IIviVirtualNameCollection, node->virtualNames_,
              VirtualName))
      return ComPtr<Node>();
    // kOptions follows the Option enum, so flag i lands in options_[i].
    for (int i = 0; i < 6; ++i)
      if (!Flag(entry, kOptions[i], node->options_[i])) return ComPtr<Node>();
    // Unknown or absent names leave the link null without failing the load.
    node->module_ = Named(loaded.modules, module);
    node->asset_ = Named(assets, asset);
    return node;
  });
  if (!good) return kBadStore;
  loaded.sessions = sessions->items_;

  // Each entry must be an object whose name and session members, if present, are strings; absent
  // members count as empty text.
  json_t* logical = json_object_get(root, "logicalNames");
  if (logical) {
    if (!json_is_array(logical)) return kBadStore;
    size_t index;
    json_t* entry;
    json_array_foreach(logical, index, entry) {
      std::string name, session;
      if (!json_is_object(entry) || !Text(entry, "name", name) || !Text(entry, "session", session))
        return kBadStore;
      loaded.logicalNames[name] = session;
    }
  }
  return S_OK;
}

class ConfigStore : public ComObjectRoot<ConfigStore>, public IIviConfigStore {
 public:
  static constexpr bool kUsesModuleLock = false;
  static std::span<const InterfaceEntry<ConfigStore>> InterfaceMap() {
    static constexpr InterfaceEntry<ConfigStore> map[] = {
        {&IID_IIviConfigStore, CastTo<ConfigStore, IIviConfigStore>}};
    return map;
  }

  HRESULT get_ProcessDefaultLocation(BSTR* location) override {
    // An unset variable yields empty text.
    const char* path = std::getenv(kConfigStoreVariable);
    return Out(path ? path : "", location);
  }

  HRESULT get_MasterLocation(BSTR* location) override {
    RegistryValue root;
    std::string path;
    // Only a non-DWORD, non-empty IviStandardRootDir is used; otherwise the location is empty. A
    // root "R" gives "R/Data/IviConfigurationStore.json", and a root already ending in '/' gets no
    // second slash.
    if (SUCCEEDED(RegistryGetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI",
                                   "IviStandardRootDir", &root)) &&
        root.type != RegistryValue::Type::Dword && !root.text.empty())
      path = root.text + (root.text.back() == '/' ? "" : "/") + "Data/IviConfigurationStore.json";
    return Out(path, location);
  }

  HRESULT Deserialize(BSTR location) override {
    std::string path = Utf8FromBstr(location);
    if (path.empty()) return E_INVALIDARG;
    struct stat info {};
    // A stat failure turns its errno into the HRESULT; a file over kMaxFileBytes is refused before
    // parsing.
    if (stat(path.c_str(), &info) != 0) return HresultFromErrno(errno);
    if (info.st_size > static_cast<off_t>(kMaxFileBytes)) return kBadStore;
    json_error_t error;
    // JSON_REJECT_DUPLICATES makes repeated object keys a parse error.
    json_t* root = json_load_file(path.c_str(), JSON_REJECT_DUPLICATES, &error);
    if (!root) return kBadStore;
    Loaded loaded;
    HRESULT hr = Parse(root, loaded);
    // The JSON tree is released either way, since Parse keeps only std::string copies of its text.
    json_decref(root);
    // The current store is replaced only by a fully parsed one, so a failed load keeps the
    // previous contents.
    if (SUCCEEDED(hr)) loaded_ = std::move(loaded);
    return hr;
  }

  HRESULT GetDriverSession(BSTR name, IIviDriverSession** session) override {
    if (!session) return E_POINTER;
    *session = nullptr;
    std::string wanted = Utf8FromBstr(name);
    // Tries the name as a session name first, then the session that a logical name maps to. With
    // logicalNames {"A": "S"}, asking for "A" returns session "A" if one exists, and otherwise
    // session "S"; an empty candidate is skipped.
    auto logical = loaded_.logicalNames.find(wanted);
    for (const std::string& candidate :
         {wanted, logical != loaded_.logicalNames.end() ? logical->second : std::string()}) {
      for (const auto& node : loaded_.sessions)
        if (!candidate.empty() && node->name_ == candidate)
          return NodeOut<IIviDriverSession>(node, session);
    }
    // No match, including before any successful Deserialize, gives E_INVALIDARG.
    return E_INVALIDARG;
  }

  HRESULT get_SoftwareModules(IIviSoftwareModuleCollection** modules) override {
    if (!modules) return E_POINTER;
    *modules = nullptr;
    // Before any successful load there is no collection, so an empty one is created and kept.
    if (!loaded_.modules) {
      loaded_.modules = NewCollection(IID_IIviSoftwareModuleCollection);
      if (!loaded_.modules) return E_OUTOFMEMORY;
    }
    return CollectionOut<IIviSoftwareModuleCollection>(loaded_.modules, modules);
  }

 private:
  Loaded loaded_;
};
}  // namespace

IClassFactory* ConfigStoreFactory() {
  // Created on the first call and returned on every later call; the function-local static runs
  // that initialisation once.
  static IClassFactory* factory = MakeFunctionFactory(CreateComInstance<ConfigStore>);
  return factory;
}
