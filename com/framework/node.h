#pragma once
// CNode: the base of every object of the driver's COM object tree, the root driver object
// (through CDriver, com/framework/driver.h) and every repeated-capability object (through
// CRepCap). A node holds its links (to the driver node at the top of the tree and to its parent,
// each with a COM reference, except that the driver node's link to itself holds none), its
// repeated-capability children by class name, and its simulated attribute values. Its virtual
// operations answer every driver-wide question (options, model, names, trace session, call
// context, error reporter): CDriver from its own state, CRepCap by asking its driver.
//
// A concrete node class is a COM object class too. It derives from CNode (or CDriver or
// CRepCap) and from the platform's object root, and settles what both declare:
//
//   class QuarnPlatformFan : public CRepCap, public ComObjectRoot<QuarnPlatformFan>,
//                            public QuarnPlatformFanInterfaces<QuarnPlatformFan> {
//    public:
//     QUARN_DECLARE_IUNKNOWN
//     using CNode::FinalConstruct;
//     using CNode::FinalRelease;
//     std::recursive_mutex& NodeLock() override { return ObjectLock(); }
//     ...
//   };
//
// Simulated values (GetCacheEntry, InvalidateAttributes, ClearCacheEntries) are guarded by the
// node's object lock, which the wrappers hold for their whole call; InvalidateAttributes takes
// each node's lock in turn and never holds a parent's lock while it takes a child's.
//
// The instrument I/O operations are reduced to what this driver could reach: no node has an I/O
// object (GetIo fails), so ReadText and ReadEnumResponse fail there before any I/O.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "com/framework/cache_entry.h"
#include "com/framework/call_context.h"
#include "com/framework/error_reporter.h"
#include "platform/types.h"

class CDriver;
class CNode;
class CTraceSession;

class IInstrErrorPoller {
 public:
  virtual HRESULT PollInstrumentStatus() = 0;

 protected:
  ~IInstrErrorPoller() = default;
};

// The instrument I/O object a node would talk through.
class IInstrumentIo {
 public:
  virtual HRESULT ReadText(size_t maxLength, std::string* text) = 0;

 protected:
  ~IInstrumentIo() = default;
};

// One row of a node class's child table: the children of one repeated-capability class.
struct RepCapChildEntry {
  std::string_view className;
  // A new object of the class with no reference held yet; null when it cannot be made.
  CNode* (*create)();
  // Names of children that exist whatever the instrument reports, before the physical names.
  std::span<const std::string_view> (*fixedNames)();
};
using RepCapChildTable = std::span<const RepCapChildEntry* const>;

// Appends prefix + i + suffix for i = first .. end - 1 (nothing when first >= end).
void AppendNumberedNames(std::string_view prefix, std::string_view suffix, int first, int end,
                         std::vector<std::string>* names);

// A node's children by class name, in creation order; each pointer holds one reference.
using RepCapCollectionMap = std::unordered_map<std::string, std::vector<CNode*>>;

class CNode : public IUnknown, public IInstrErrorPoller, public ICallContextProvider {
 public:
  CNode() = default;
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  virtual ~CNode();

  // ---- life and links
  virtual HRESULT FinalConstruct() { return S_OK; }
  // Releases the links: the driver link only when a parent link is set too (so the driver
  // node's link to itself stays), then the parent link.
  virtual void FinalRelease();
  virtual HRESULT OnInitialize() = 0;
  virtual HRESULT OnClose() = 0;
  virtual void OnReset() {}
  // The driver node that owns this node's call context and trace session; null for a node that
  // is not attached to a driver.
  virtual CDriver* GetDriverNode() = 0;
  // The recursive lock of this COM object (its object root's ObjectLock).
  virtual std::recursive_mutex& NodeLock() = 0;

  // A reference is taken on a new link and dropped from the old one, except on the link of the
  // driver node to itself.
  void SetDriver(CNode* driver);
  void SetParent(CNode* parent);
  bool IsDriver() const { return driver_ == this; }
  // The links, without a new reference.
  CNode* GetDriver() const { return driver_; }
  CNode* GetParent() const { return parent_; }

  // ---- driver-wide questions
  virtual CTraceSession* GetTraceSession() = 0;
  virtual HRESULT GetIo(IInstrumentIo** io) = 0;
  virtual CErrorReporter* GetErrorReporter() = 0;
  virtual std::string_view GetClassName() = 0;
  virtual std::string GetInstrumentModel() = 0;
  virtual std::string GetResourceDescriptor() = 0;
  virtual std::string GetOptionValue(std::string_view name) = 0;
  virtual std::string GetDriverSetupValue(std::string_view name) = 0;
  // True and the value written when the setting exists (and converts); false, the output
  // untouched, otherwise.
  virtual bool GetInitialSetting(std::string_view name, bool* value) = 0;
  virtual bool GetInitialSetting(std::string_view name, double* value) = 0;
  virtual bool GetInitialSetting(std::string_view name, LONG* value) = 0;
  virtual bool GetInitialSetting(std::string_view name, std::string* value) = 0;
  virtual bool GetInitialSetting(std::string_view name, VARIANT* value) = 0;
  virtual std::string VirtualToPhysicalName(std::string_view name) = 0;
  virtual std::string PhysicalToVirtualName(std::string_view name) = 0;
  virtual std::string QualifyPhysicalName(std::string_view repCapName,
                                          std::string_view physicalName) = 0;
  virtual bool IsInitialized() = 0;
  virtual bool IsCacheEnabled() = 0;
  virtual bool IsInterchangeCheckEnabled() = 0;
  virtual bool IsQueryInstrStatusEnabled() = 0;
  virtual bool IsRangeCheckEnabled() = 0;
  virtual bool IsRecordCoercionsEnabled() = 0;
  virtual bool IsSimulating() = 0;
  virtual std::deque<std::string>* GetCoercionRecords() = 0;
  // The instance's name within the tree; empty for the root.
  virtual std::string GetQualifiedName() { return {}; }

  // ---- model checks against the supported-model table; false while not initialised
  bool IsModelSupported();
  bool IsModelInFamily(std::string_view family);
  // Byte for byte.
  bool IsModel(std::string_view model);
  // Independent of the node's state.
  static bool ModelInFamily(std::string_view model, std::string_view family);

  // ---- repeated-capability tree
  virtual RepCapChildTable GetRepCapChildTable() = 0;
  // Appends the physical names of this node's children of a class; the default adds none.
  virtual HRESULT GetPhysicalNames(std::string_view className, std::vector<std::string>* names);
  // Changed only under NodeLock(): InvalidateAttributes walks it from other threads.
  RepCapCollectionMap& RepCapCollections() { return collections_; }
  // The tree's life, called by the driver's Initialize and Close and by a chassis's route
  // methods. BuildRepCapTree links this node to its driver and parent (references as SetDriver
  // and SetParent take them) and makes its children, class by class in the order of
  // GetRepCapChildTable(); the first failure stops it. ReleaseRepCapTree releases every child
  // (each releasing its own first) and clears this node's links. Links and children change under
  // NodeLock(), so a call that holds a node's lock sees the node either attached or detached.
  virtual HRESULT BuildRepCapTree(CNode* driver, CNode* parent);
  virtual HRESULT ReleaseRepCapTree();
  // The children of one class: the entry's fixed names, then GetPhysicalNames(); each child is
  // made by the entry's factory, identified and built below this node. A class whose children
  // cannot all be made stores nothing and releases the ones it made (a factory that makes no
  // object is E_OUTOFMEMORY).
  HRESULT CreateRepCapChildren(const RepCapChildEntry& entry);
  // A repeated-capability node's physical name and its 0-based place among its siblings; a
  // node that is no repeated capability ignores it.
  virtual void SetRepCapIdentity(std::string physicalName, LONG index);
  virtual const std::string& GetPhysicalName() const;
  // The repeated-capability name of the node's class ("Fan"); empty for the root.
  virtual std::string_view RepCapName() { return {}; }
  // OnInitialize and OnClose of every child, depth first; the first failure stops the walk.
  HRESULT InitializeChildren();
  HRESULT CloseChildren();
  // The OnReset hook of this node and of every node below it.
  void ResetChildren();
  // The collections' Item: the child of a class whose physical name matches `name` (trimmed,
  // mapped through VirtualToPhysicalName, compared without regard to letter case; with exactly
  // one child an empty name selects it), asked for `iid`. E_POINTER for a null `item`,
  // E_UNEXPECTED for a class the tree does not hold, message 36 for no match.
  virtual HRESULT GetRepCapItem(std::string_view className, REFIID iid, BSTR name, void** item);
  // The collections' Name: the physical name of the child at a 1-based index, as
  // QualifyPhysicalName(<the child's RepCapName()>, ...) gives it. E_POINTER, E_UNEXPECTED as
  // Item; message 8 for "Index" outside 1 to the number of children.
  virtual HRESULT GetRepCapInstanceName(std::string_view className, LONG index, BSTR* name);
  // The collections' Count; E_POINTER and E_UNEXPECTED as Item, no error object.
  HRESULT GetRepCapCount(std::string_view className, LONG* count);

  // ---- error reports through the driver's reporter
  HRESULT ReportError(MessageId id, MessageInserts inserts = {});
  HRESULT ReportErrorWithDetail(MessageId id, std::string_view detail, MessageInserts inserts = {});
  // Messages 9 and 10 naming the member of the innermost call (a property without its get_ or
  // put_): the answer of a member the driver does not support, whose text a C caller reads too.
  HRESULT ReportMethodNotSupported();
  HRESULT ReportPropertyNotSupported();
  // Message 8 with the value as text: bool and integers "%d" (a bool is "0" or "1"), floating
  // point "%.15g", text unchanged.
  template <class Value>
  HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter,
                             const Value& value) {
    CErrorReporter* reporter = GetErrorReporter();
    if (!reporter) return E_UNEXPECTED;
    if constexpr (std::is_integral_v<Value>) {
      return reporter->ReportInvalidValue(
          method, parameter, CErrorReporter::IntValueText(static_cast<int>(value), "%d"));
    } else if constexpr (std::is_floating_point_v<Value>) {
      return reporter->ReportInvalidValue(
          method, parameter, CErrorReporter::DoubleValueText(static_cast<double>(value), "%.15g"));
    } else {
      return reporter->ReportInvalidValue(method, parameter, std::string_view(value));
    }
  }
  // Messages 42 and 43; the description of the thread's current error object (taken) becomes
  // the detail.
  HRESULT ReportIoError();
  HRESULT ReportIoTimeout();

  // ---- enumeration texts of instrument responses
  // The VARIANT_BOOL value of a response text for the current model ("1" or "0", trimmed).
  bool ParseEnumText(std::string_view text, int16_t* value);
  // E_POINTER for a null `value`; else 0, a response of up to 1024 characters read and parsed,
  // message 23 for a text no value has.
  HRESULT ReadEnumResponse(int16_t* value);
  HRESULT ReadText(size_t maxLength, std::string* text);

  // ---- simulated values
  // The entry of `qualifiedName`, made invalid on first use. Use it under NodeLock().
  template <class T>
  CCacheEntry<T>* GetCacheEntry(std::string_view qualifiedName) {
    std::lock_guard lock(NodeLock());
    std::unique_ptr<CCacheEntryBase>& slot = cacheEntries_[std::string(qualifiedName)];
    auto* entry = dynamic_cast<CCacheEntry<T>*>(slot.get());
    if (!entry) {
      auto made = std::make_unique<CCacheEntry<T>>();
      entry = made.get();
      slot = std::move(made);
    }
    return entry;
  }
  // Every entry of this node and of all its children reads its default again.
  void InvalidateAttributes();
  // Forgets this node's entries (the root's at Close).
  void ClearCacheEntries();

 private:
  CNode* driver_ = nullptr;
  CNode* parent_ = nullptr;
  RepCapCollectionMap collections_;
  std::unordered_map<std::string, std::unique_ptr<CCacheEntryBase>> cacheEntries_;
};
