// The resource name of Initialize: a driver session (or a logical name leading to one) of the
// IVI configuration store, whose stored settings come first and the option string last, or a
// plain I/O resource descriptor, for which the store must know the driver's software module.
// Without a store the resource name is the descriptor and only the option string applies.

#include <cstdint>
#include <string>

#include "com/framework/driver.h"
#include "com/framework/message_table.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/text.h"
#include "platform/win32_error.h"

namespace {

// InitialSettingsOf looks this name up, through the store's collection, among the data components
// of a session or a software module.
constexpr const char* kInitialSettingsName = "Configurable Initial Settings";
// The virtual names of one session together, each plain name and each name of a range counted
// once, with the bytes of its virtual and its physical name: a few ranges, or one long name over
// a range, would otherwise fill the memory. A store asking for more is refused.
constexpr size_t kMaxVirtualNames = 100000;
// 4 << 20 is 4194304, the figure VirtualNamesTooLargeText prints. The count covers only the
// characters of each virtual name plus its physical name.
constexpr size_t kMaxVirtualNameBytes = size_t{4} << 20;

// "QuarnPlatform: The virtual names of the driver session make more than 100000 names, the most
// one session takes.", or "... 4194304 bytes ..." when it is their bytes that passed the bound.
std::string VirtualNamesTooLargeText(bool tooMany) {
  // tooMany chooses which bound the message names. LoadVirtualNames passes made >
  // kMaxVirtualNames, so when both bounds are passed on the same pair, the count is the one
  // reported.
  const std::string bound = tooMany ? std::to_string(kMaxVirtualNames) + " names"
                                    : std::to_string(kMaxVirtualNameBytes) + " bytes";
  return std::string(kMessagePrefix) + "The virtual names of the driver session make more than " +
         bound + ", the most one session takes.";
}

// A collection's item by position or name, as the store's collections take them.
VARIANT PositionKey(LONG position) {
  // VT_I4 asks for the item at a 1-based position. The variant holds no allocation, so nothing
  // needs clearing.
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_I4;
  key.lVal = position;
  return key;
}

template <class Item>
HRESULT ItemAt(IIviCollectionOf<Item>* collection, LONG position, ComPtr<Item>* item) {
  // A call that succeeds but hands back no item becomes E_POINTER, so the visitors in Walk always
  // receive a non-null item.
  HRESULT hr = collection->get_Item(PositionKey(position), item->Receive());
  if (FAILED(hr)) return hr;
  return *item ? S_OK : E_POINTER;
}

template <class Item>
HRESULT ItemNamed(IIviCollectionOf<Item>* collection, std::string_view name, ComPtr<Item>* item) {
  // key only borrows the string that text holds, and text stays alive until get_Item returns.
  Bstr text(name);
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_BSTR;
  key.bstrVal = text.Get();
  // A success with no item is passed on unchanged, so callers test the pointer themselves, as
  // InitialSettingsOf and ResolveResource do.
  return collection->get_Item(key, item->Receive());
}

// Walks positions 1 to the count, asking the count again before each item.
template <class Item, class Visit>
HRESULT Walk(IIviCollectionOf<Item>* collection, Visit visit) {
  // The count is read again before every item. For example, a count of 3 visits positions 1, 2 and
  // 3 and stops at 4, while an empty collection visits nothing and gives S_OK. The first failure
  // from the count, the item or the visitor ends the walk and is returned.
  for (LONG position = 1;; ++position) {
    LONG count = 0;
    HRESULT hr = collection->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (position > count) return S_OK;
    ComPtr<Item> item;
    hr = ItemAt(collection, position, &item);
    if (SUCCEEDED(hr)) hr = visit(item.Get());
    if (FAILED(hr)) return hr;
  }
}

template <class Getter>
HRESULT ReadStoreText(Getter getter, std::string* text) {
  Bstr value;
  HRESULT hr = getter(value.Receive());
  // On failure the output is left as it was.
  if (SUCCEEDED(hr)) *text = value.Utf8();
  return hr;
}

// The store of this process, loaded from its default location or else from the master one;
// null when any step fails.
ComPtr<IIviConfigStore> OpenStore() {
  ComPtr<IUnknown> object;
  // OleRun puts the created object into its running state before any of its interfaces are
  // queried.
  if (FAILED(CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_ALL, IID_IUnknown,
                              object.ReceiveVoid())) ||
      FAILED(OleRun(object.Get())))
    return {};
  ComPtr<IIviConfigStore> store;
  if (FAILED(object->QueryInterface(IID_IIviConfigStore, store.ReceiveVoid()))) return {};
  Bstr location;
  if (FAILED(store->get_ProcessDefaultLocation(location.Receive()))) return {};
  // An empty process default location falls back to the master location, and Deserialize then
  // loads whichever location was chosen.
  if (location.Utf8().empty() && FAILED(store->get_MasterLocation(location.Receive()))) return {};
  if (FAILED(store->Deserialize(location.Get()))) return {};
  return store;
}

// The structure "Configurable Initial Settings" among the components; null when there is none
// or it is no structure.
ComPtr<IIviStructure> InitialSettingsOf(IIviDataComponentCollection* components) {
  ComPtr<IIviDataComponent> item;
  ComPtr<IIviStructure> structure;
  // A component that is no structure fails QueryInterface, which leaves structure null.
  if (components && SUCCEEDED(ItemNamed(components, kInitialSettingsName, &item)) && item)
    item->QueryInterface(IID_IIviStructure, structure.ReceiveVoid());
  return structure;
}

// A data component that claims `type` as its typed interface, its value into `field`.
template <class Typed, class Value>
HRESULT ReadTyped(IIviDataComponent* component, REFIID iid, VARTYPE type, Value VARIANT::*field,
                  VARIANT* value) {
  ComPtr<Typed> typed;
  // A component whose Type text names a kind it cannot supply as that interface gives E_POINTER,
  // and that failure ends the walk over the settings.
  if (FAILED(component->QueryInterface(iid, typed.ReceiveVoid())) || !typed) return E_POINTER;
  HRESULT hr = typed->get_Value(&(value->*field));
  // vt is set only after a successful read, so a failed read leaves the variant VT_EMPTY from
  // VariantInit.
  if (SUCCEEDED(hr)) value->vt = type;
  return hr;
}

// The value of one data component as the initial-setting map keeps it; S_FALSE for a type the
// map does not keep.
HRESULT ReadComponentValue(IIviDataComponent* component, std::string_view type, VARIANT* value) {
  VariantInit(value);
  // Type names match without regard to case, so "integer" reads as VT_I4.
  if (EqualsNoCase(type, "String"))
    return ReadTyped<IIviString>(component, IID_IIviString, VT_BSTR, &VARIANT::bstrVal, value);
  if (EqualsNoCase(type, "Integer"))
    return ReadTyped<IIviInteger>(component, IID_IIviInteger, VT_I4, &VARIANT::lVal, value);
  if (EqualsNoCase(type, "Real"))
    return ReadTyped<IIviReal>(component, IID_IIviReal, VT_R8, &VARIANT::dblVal, value);
  if (EqualsNoCase(type, "Boolean"))
    return ReadTyped<IIviBoolean>(component, IID_IIviBoolean, VT_BOOL, &VARIANT::boolVal, value);
  // S_FALSE counts as success, so the walk carries on, but the caller's result == S_OK test keeps
  // the component out of the map.
  return S_FALSE;
}

}  // namespace

HRESULT CDriver::ResolveResource(std::string_view resourceName, std::string_view optionString) {
  // All per-resource state is reset first, so a second Initialize carries nothing over. Cache and
  // range check start on, and the other flags keep the IviOptions defaults.
  optionString_ = optionString;
  logicalName_.clear();
  ioResourceDescriptor_.clear();
  optionMap_.clear();
  driverSetupMap_.clear();
  initialSettings_.clear();
  virtualToPhysical_.clear();
  physicalToVirtual_.clear();
  options_ = IviOptions{.cache = true, .rangeCheck = true};

  HRESULT hr = S_OK;
  // There are three paths: no store, a name that resolves to a session, or a name that does not
  // and is taken as a descriptor.
  ComPtr<IIviConfigStore> store = OpenStore();
  ComPtr<IIviDriverSession> session;
  if (store) {
    Bstr name(resourceName);
    // Any failed lookup, such as a name that is neither a session nor a logical name, selects the
    // descriptor path rather than an error.
    if (FAILED(store->GetDriverSession(name.Get(), session.Receive()))) session.Reset();
  }
  if (!store) {
    ioResourceDescriptor_ = resourceName;
    // Without a store, only the option string sets options, and no initial settings or physical
    // names are loaded.
    hr = ParseOptionString(optionString);
  } else if (session) {
    logicalName_ = resourceName;
    // The order matters: stored session settings come first, then initial settings, then the
    // option string, so the options given to Initialize override what the store holds.
    hr = LoadDriverConfiguration(session.Get());
    if (SUCCEEDED(hr)) hr = LoadSessionInitialSettings(session.Get());
    if (SUCCEEDED(hr)) hr = ParseOptionString(optionString);
    ComPtr<IIviSoftwareModule> module;
    if (SUCCEEDED(hr)) hr = session->get_SoftwareModule(module.Receive());
    // A session without a software module skips the physical names and raises no error.
    if (SUCCEEDED(hr) && module) hr = LoadPhysicalNames(module.Get());
  } else {
    ioResourceDescriptor_ = resourceName;
    ComPtr<IIviSoftwareModuleCollection> modules;
    ComPtr<IIviSoftwareModule> module;
    // The module is looked up by the driver's own software module name. A failure at any step ends
    // in the same unrecoverable-failure report.
    if (FAILED(store->get_SoftwareModules(modules.Receive())) || !modules ||
        FAILED(ItemNamed(modules.Get(), identity_.softwareModuleName, &module)))
      module.Reset();
    if (!module) {
      hr = ReportErrorWithDetail(
          MessageId::UnrecoverableFailure,
          "Software module could not be loaded from the IVI Configuration Store.");
    } else {
      hr = LoadModuleInitialSettings(module.Get());
      if (SUCCEEDED(hr)) hr = ParseOptionString(optionString);
      if (SUCCEEDED(hr)) hr = LoadPhysicalNames(module.Get());
    }
  }
  // When simulating, and no "model" initial setting set a model, the identity's default model is
  // used.
  if (options_.simulate && instrumentModel_.empty()) instrumentModel_ = identity_.defaultModel;
  // A copy of the options as resolved here is kept even when hr reports a failure.
  initialOptions_ = options_;
  return hr;
}

HRESULT CDriver::LoadDriverConfiguration(IIviDriverSession* session) {
  if (!session) return ReportInvalidValue("LoadDriverConfiguration", "pDriverSession", 0);
  HRESULT hr = LoadVirtualNames(session);
  if (FAILED(hr)) return hr;
  // A session without a hardware asset ends with an empty descriptor rather than the resource
  // name.
  ioResourceDescriptor_.clear();
  ComPtr<IIviHardwareAsset> asset;
  hr = session->get_HardwareAsset(asset.Receive());
  if (FAILED(hr)) return hr;
  if (asset) {
    hr = ReadStoreText([&](BSTR* text) { return asset->get_IOResourceDescriptor(text); },
                  &ioResourceDescriptor_);
    if (FAILED(hr)) return hr;
  }
  struct Stored {
    HRESULT (IIviDriverSession::*get)(VARIANT_BOOL*);
    bool IviOptions::*flag;
  };
  // Each row pairs a store getter with the option flag it sets. A failed getter ends the load, and
  // the flags read before it stay set.
  static constexpr Stored kStored[] = {
      {&IIviDriverSession::get_Cache, &IviOptions::cache},
      {&IIviDriverSession::get_InterchangeCheck, &IviOptions::interchangeCheck},
      {&IIviDriverSession::get_QueryInstrStatus, &IviOptions::queryInstrStatus},
      {&IIviDriverSession::get_RangeCheck, &IviOptions::rangeCheck},
      {&IIviDriverSession::get_RecordCoercions, &IviOptions::recordCoercions},
      {&IIviDriverSession::get_Simulate, &IviOptions::simulate},
  };
  for (const Stored& stored : kStored) {
    VARIANT_BOOL value = VARIANT_FALSE;
    hr = (session->*stored.get)(&value);
    if (FAILED(hr)) return hr;
    // Any VARIANT_BOOL other than VARIANT_FALSE counts as true.
    options_.*stored.flag = value != VARIANT_FALSE;
  }
  std::string driverSetup;
  hr = ReadStoreText([&](BSTR* text) { return session->get_DriverSetup(text); }, &driverSetup);
  if (FAILED(hr)) return hr;
  // The driver-setup text is processed only after all stored flags are in place.
  return ProcessDriverSetup(driverSetup);
}

HRESULT CDriver::LoadSessionInitialSettings(IIviDriverSession* session) {
  ComPtr<IIviDataComponentCollection> components;
  // A session whose data components cannot be read counts as having no initial settings, not as a
  // failure.
  if (FAILED(session->get_DataComponents(components.Receive()))) return S_OK;
  ComPtr<IIviStructure> settings = InitialSettingsOf(components.Get());
  return settings ? LoadConfigurableInitialSettings(settings.Get()) : S_OK;
}

HRESULT CDriver::LoadModuleInitialSettings(IIviSoftwareModule* module) {
  ComPtr<IIviDataComponentCollection> components;
  // A module whose data components cannot be read likewise counts as having no initial settings.
  if (FAILED(module->get_DataComponents(components.Receive()))) return S_OK;
  ComPtr<IIviStructure> settings = InitialSettingsOf(components.Get());
  return settings ? LoadConfigurableInitialSettings(settings.Get()) : S_OK;
}

HRESULT CDriver::LoadConfigurableInitialSettings(IIviStructure* settings) {
  if (!settings)
    return ReportInvalidValue("LoadConfigurableInitialSettings", "spConfigSettings", 0);
  ComPtr<IIviDataComponentCollection> components;
  HRESULT hr = settings->get_DataComponents(components.Receive());
  if (FAILED(hr)) return hr;
  if (!components) return E_POINTER;
  // Names are trimmed and lower-cased, so " Model " and "model" share one key, and a later
  // component with the same key replaces an earlier one. Any failure while reading a name, type or
  // value ends the walk.
  hr = Walk(components.Get(), [this](IIviDataComponent* component) {
    std::string name, type;
    HRESULT result = ReadStoreText([&](BSTR* text) { return component->get_Name(text); }, &name);
    if (SUCCEEDED(result))
      result = ReadStoreText([&](BSTR* text) { return component->get_Type(text); }, &type);
    VARIANT value;
    if (SUCCEEDED(result)) result = ReadComponentValue(component, type, &value);
    if (result == S_OK)
      initialSettings_.insert_or_assign(LowerText(TrimText(name)), VariantValue(value));
    VariantClear(&value);
    return FAILED(result) ? result : S_OK;
  });
  std::string model;
  // This runs even after a failed walk, so a "model" setting read before the failure still sets
  // the instrument model.
  if (GetInitialSetting("model", &model)) instrumentModel_ = model;
  return hr;
}

HRESULT CDriver::LoadVirtualNames(IIviDriverSession* session) {
  // The maps are cleared here as well, so they hold only this session's names.
  virtualToPhysical_.clear();
  physicalToVirtual_.clear();
  ComPtr<IIviVirtualNameCollection> names;
  HRESULT hr = session->get_VirtualNames(names.Receive());
  if (FAILED(hr)) return hr;
  if (!names) return E_POINTER;
  size_t made = 0;
  size_t bytes = 0;
  // The bounds are counted across the whole session, over all names and ranges. A refusal is
  // reported through the error reporter when there is one, and otherwise returned as a bare code.
  auto map = [&](const std::string& virtualName, const std::string& physicalName) {
    bytes += virtualName.size() + physicalName.size();
    if (++made > kMaxVirtualNames || bytes > kMaxVirtualNameBytes) {
      const HRESULT refused = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
      const std::string text = VirtualNamesTooLargeText(made > kMaxVirtualNames);
      CErrorReporter* reporter = GetErrorReporter();
      return reporter ? reporter->ReportHResult(refused, text) : refused;
    }
    // Keys are lower-cased in both maps, so lookups ignore case, while the stored values keep
    // their case. A repeated key keeps the last pair.
    virtualToPhysical_.insert_or_assign(LowerText(virtualName), physicalName);
    physicalToVirtual_.insert_or_assign(LowerText(physicalName), virtualName);
    return S_OK;
  };
  return Walk(names.Get(), [&](IIviVirtualName* entry) {
    std::string name, mapTo;
    ComPtr<IIviVirtualRangeCollection> ranges;
    HRESULT result = ReadStoreText([&](BSTR* text) { return entry->get_Name(text); }, &name);
    if (SUCCEEDED(result))
      result = ReadStoreText([&](BSTR* text) { return entry->get_MapTo(text); }, &mapTo);
    if (SUCCEEDED(result)) result = entry->get_VirtualRanges(ranges.Receive());
    if (FAILED(result)) return result;
    if (!ranges) return E_POINTER;
    LONG rangeCount = 0;
    result = ranges->get_Count(&rangeCount);
    if (FAILED(result)) return result;
    // A name without ranges maps as it stands, so "Out" to "Ch" stays a single pair.
    if (rangeCount == 0) return map(name, mapTo);
    return Walk(ranges.Get(), [&](IIviVirtualRange* range) {
      LONG low = 0, start = 0;
      HRESULT step = range->get_Min(&low);
      if (SUCCEEDED(step)) step = range->get_StartingPhysicalIndex(&start);
      if (FAILED(step)) return step;
      // Each index from Min to Max appends its number to the virtual name and the matching
      // physical index to the physical name. For example, Min 1, Max 3 and starting index 0 give
      // Out1 to Ch0, Out2 to Ch1 and Out3 to Ch2. Max is read again on every step, and a Min above
      // Max maps nothing.
      for (int64_t k = low;; ++k) {
        LONG high = 0;
        step = range->get_Max(&high);
        if (FAILED(step)) return step;
        if (k > high) return S_OK;
        step = map(name + std::to_string(k), mapTo + std::to_string(start + k - low));
        if (FAILED(step)) return step;
      }
    });
  });
}

HRESULT CDriver::LoadPhysicalNames(IIviSoftwareModule* module) {
  ComPtr<IIviPhysicalNameCollection> names;
  HRESULT hr = module->get_PhysicalNames(names.Receive());
  if (FAILED(hr)) return hr;
  if (!names) return E_POINTER;
  // Physical names are keyed exactly as the store gives them, with no case folding, unlike the
  // virtual names.
  return Walk(names.Get(), [this](IIviPhysicalName* entry) {
    std::string name, repCapName;
    HRESULT result = ReadStoreText([&](BSTR* text) { return entry->get_Name(text); }, &name);
    if (SUCCEEDED(result))
      result = ReadStoreText([&](BSTR* text) { return entry->get_RCName(text); }, &repCapName);
    if (SUCCEEDED(result)) physicalNames_.insert_or_assign(name, repCapName);
    return result;
  });
}
