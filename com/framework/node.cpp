/*
 * Base of the node tree of driver objects. Each node holds a counted reference to its parent and,
 * unless it is the driver itself, to the driver, and keeps per-class vectors of children that each
 * hold one reference. BuildRepCapTree sets those links, resets the node and then creates its
 * children recursively from its child table; ReleaseRepCapTree takes the tree apart again.
 * Traversals copy the children with references under the node's lock and work on them outside it.
 * The collection accessors serve Count, Item and Name, and the report helpers forward to the error
 * reporter, answering E_UNEXPECTED when there is none.
 */
#include "com/framework/node.h"

#include <optional>

#include "com/framework/enum_converters.h"
#include "com/framework/supported_models.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/text.h"

namespace {
// The longest response ReadEnumResponse reads for one value.
constexpr size_t kMaxResponseLength = 1024;
}  // namespace

CNode::~CNode() {
  cacheEntries_.clear();
  // Each child still stored holds the one reference its collection took, which is dropped here.
  for (auto& [className, children] : collections_)
    for (CNode* child : children) child->Release();
  collections_.clear();
}

void CNode::FinalRelease() {
  // The driver reference is dropped only while a parent is set. exchange clears each field before
  // Release, so any re-entry finds it null.
  if (driver_ && parent_) {
    std::exchange(driver_, nullptr)->Release();
  }
  if (parent_) std::exchange(parent_, nullptr)->Release();
}

void CNode::SetDriver(CNode* driver) {
  if (driver == driver_) return;
  // A node that is the driver takes no reference through this link, and the same test guards both
  // the release and the addref.
  if (driver_ && !IsDriver()) driver_->Release();
  driver_ = driver;
  if (driver_ && !IsDriver()) driver_->AddRef();
}

void CNode::SetParent(CNode* parent) {
  // Setting the same pointer again is a no-op, so no reference is released before it is added
  // back.
  if (parent == parent_) return;
  if (parent_) parent_->Release();
  parent_ = parent;
  if (parent_) parent_->AddRef();
}

bool CNode::IsModelSupported() {
  return IsInitialized() && GetSupportedModelTable().IsSupported(GetInstrumentModel());
}

bool CNode::IsModelInFamily(std::string_view family) {
  return IsInitialized() && ModelInFamily(GetInstrumentModel(), family);
}

bool CNode::IsModel(std::string_view model) {
  return IsInitialized() && GetInstrumentModel() == model;
}

bool CNode::ModelInFamily(std::string_view model, std::string_view family) {
  return GetSupportedModelTable().ModelInFamily(model, family);
}

HRESULT CNode::GetPhysicalNames(std::string_view, std::vector<std::string>*) { return S_OK; }

HRESULT CNode::BuildRepCapTree(CNode* driver, CNode* parent) {
  {
    std::lock_guard lock(NodeLock());
    SetDriver(driver);
    SetParent(parent);
  }
  // The node is reset before any children exist; the children then reset themselves in their own
  // builds.
  OnReset();
  for (const RepCapChildEntry* entry : GetRepCapChildTable()) {
    // A null entry ends the child table.
    if (!entry) break;
    HRESULT hr = CreateRepCapChildren(*entry);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

namespace {
void ReleaseChildren(std::vector<CNode*>& children) {
  for (CNode* child : children) {
    child->ReleaseRepCapTree();
    child->Release();
  }
  children.clear();
}
}  // namespace

HRESULT CNode::CreateRepCapChildren(const RepCapChildEntry& entry) {
  std::vector<std::string> names;
  if (entry.fixedNames) {
    for (std::string_view name : entry.fixedNames()) {
      // The fixed names end at the first empty one. GetPhysicalNames may then append more,
      // although the base version adds none and answers S_OK.
      if (name.empty()) break;
      names.emplace_back(name);
    }
  }
  HRESULT hr = GetPhysicalNames(entry.className, &names);
  if (FAILED(hr)) return hr;

  std::vector<CNode*> children;
  children.reserve(names.size());
  for (size_t index = 0; index < names.size(); ++index) {
    // A missing creator or a failed creation answers E_OUTOFMEMORY after the children made so far
    // are taken apart.
    CNode* child = entry.create ? entry.create() : nullptr;
    if (!child) {
      ReleaseChildren(children);
      return E_OUTOFMEMORY;
    }
    // This is the reference the collection keeps for the child.
    child->AddRef();
    // The identity index is the zero-based position among the names.
    child->SetRepCapIdentity(names[index], static_cast<LONG>(index));
    children.push_back(child);
    // Each child is built with this node's driver and this node as its parent, so the whole
    // subtree exists before the collection is swapped in.
    hr = child->BuildRepCapTree(GetDriver(), this);
    if (FAILED(hr)) {
      ReleaseChildren(children);
      return hr;
    }
  }
  std::vector<CNode*> replaced;
  {
    std::lock_guard lock(NodeLock());
    std::vector<CNode*>& stored = collections_[std::string(entry.className)];
    // A rebuild replaces the class's old children under the lock, and the old ones are released
    // after it is dropped.
    replaced.swap(stored);
    stored = std::move(children);
  }
  ReleaseChildren(replaced);
  return S_OK;
}

HRESULT CNode::ReleaseRepCapTree() {
  RepCapCollectionMap children;
  {
    std::lock_guard lock(NodeLock());
    // The collections are moved out under the lock, so the release below runs without holding it.
    children.swap(collections_);
  }
  // The table's order first, then any class the table does not name.
  for (const RepCapChildEntry* entry : GetRepCapChildTable()) {
    if (!entry) break;
    auto found = children.find(std::string(entry->className));
    if (found == children.end()) continue;
    ReleaseChildren(found->second);
    children.erase(found);
  }
  for (auto& [className, nodes] : children) ReleaseChildren(nodes);
  // The lock stays held while both links are dropped.
  std::lock_guard lock(NodeLock());
  SetParent(nullptr);
  SetDriver(nullptr);
  return S_OK;
}

void AppendNumberedNames(std::string_view prefix, std::string_view suffix, int first, int end,
                         std::vector<std::string>* names) {
  // The range is half-open: prefix "P", suffix "x", first 1 and end 3 give "P1x" and "P2x".
  for (int i = first; i < end; ++i)
    names->push_back(std::string(prefix) + std::to_string(i) + std::string(suffix));
}

void CNode::SetRepCapIdentity(std::string, LONG) {}

const std::string& CNode::GetPhysicalName() const {
  static const std::string none;
  return none;
}

namespace {
// Every child of `node`, each with a reference, taken under the node's lock.
std::vector<ComPtr<CNode>> ChildrenOf(CNode* node) {
  std::vector<ComPtr<CNode>> children;
  // Taking the references under the lock keeps the children alive while the caller works without
  // it.
  std::lock_guard lock(node->NodeLock());
  for (auto& [className, nodes] : node->RepCapCollections())
    for (CNode* child : nodes) children.emplace_back(child);
  return children;
}
}  // namespace

HRESULT CNode::InitializeChildren() {
  for (const ComPtr<CNode>& child : ChildrenOf(this)) {
    HRESULT hr = child->OnInitialize();
    // Pre-order: a child runs OnInitialize before its own children do. The first failure stops the
    // walk, and children already done stay initialized.
    if (SUCCEEDED(hr)) hr = child->InitializeChildren();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CNode::CloseChildren() {
  for (const ComPtr<CNode>& child : ChildrenOf(this)) {
    // Post-order: a child's descendants are closed before the child itself.
    HRESULT hr = child->CloseChildren();
    if (SUCCEEDED(hr)) hr = child->OnClose();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CNode::ResetChildren() {
  // This node is reset first, then each subtree in turn.
  OnReset();
  for (const ComPtr<CNode>& child : ChildrenOf(this)) child->ResetChildren();
}

namespace {
// The children of a class with a reference each, or nullopt when the tree has no such class.
std::optional<std::vector<ComPtr<CNode>>> ChildrenOfClass(CNode* node,
                                                          std::string_view className) {
  std::lock_guard lock(node->NodeLock());
  auto found = node->RepCapCollections().find(std::string(className));
  if (found == node->RepCapCollections().end()) return std::nullopt;
  std::vector<ComPtr<CNode>> children;
  for (CNode* child : found->second) children.emplace_back(child);
  return children;
}
}  // namespace

HRESULT CNode::GetRepCapCount(std::string_view className, LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(NodeLock());
  auto found = collections_.find(std::string(className));
  // A class this node has no collection for answers E_UNEXPECTED without an error object.
  if (found == collections_.end()) return E_UNEXPECTED;
  *count = static_cast<LONG>(found->second.size());
  return S_OK;
}

HRESULT CNode::GetRepCapItem(std::string_view className, REFIID iid, BSTR name, void** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  const std::string trimmed(TrimText(Utf8FromBstr(name)));
  std::optional<std::vector<ComPtr<CNode>>> children = ChildrenOfClass(this, className);
  if (!children) return E_UNEXPECTED;
  // An empty or blank name selects the only child of a one-child collection.
  if (children->size() == 1 && trimmed.empty()) return children->front()->QueryInterface(iid, item);
  const std::string physical = VirtualToPhysicalName(trimmed);
  for (const ComPtr<CNode>& child : *children) {
    // The selector is mapped to its physical name and compared with each child's name without
    // regard to letter case; the first match wins.
    if (EqualsNoCase(child->GetPhysicalName(), physical)) return child->QueryInterface(iid, item);
  }
  CErrorReporter* reporter = GetErrorReporter();
  // A name that matches no child reports message 36.
  return reporter ? reporter->ReportUnknownPhysicalSelector() : E_UNEXPECTED;
}

HRESULT CNode::GetRepCapInstanceName(std::string_view className, LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  std::optional<std::vector<ComPtr<CNode>>> children = ChildrenOfClass(this, className);
  if (!children) return E_UNEXPECTED;
  // Index is one-based: 1 selects element 0. An index of 0 or above the count reports an invalid
  // value for parameter "Index" in the current method.
  if (index < 1 || static_cast<size_t>(index) > children->size()) {
    CErrorReporter* reporter = GetErrorReporter();
    if (!reporter) return E_UNEXPECTED;
    return reporter->ReportInvalidValue(reporter->CurrentMethodName(), "Index",
                                        CErrorReporter::IntValueText(index, "%d"));
  }
  CNode* child = (*children)[static_cast<size_t>(index) - 1].Get();
  const std::string qualified = QualifyPhysicalName(child->RepCapName(), child->GetPhysicalName());
  BSTR made = BstrFromUtf8(qualified);
  if (!made) return E_OUTOFMEMORY;
  *name = made;
  return S_OK;
}

HRESULT CNode::ReportError(MessageId id, MessageInserts inserts) {
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->Report(id, inserts) : E_UNEXPECTED;
}

namespace {

// The member of the innermost call as its unsupported-feature message names it.
std::string_view CurrentMemberName(const MethodDescriptor* call) {
  if (!call) return {};
  std::string_view name = call->QualifiedName();
  // When there is no dot, rfind gives npos and the +1 wraps to 0, keeping the whole name; "A.B.C"
  // gives "C".
  return name.substr(name.rfind('.') + 1);
}

}  // namespace

HRESULT CNode::ReportMethodNotSupported() {
  return ReportError(MessageId::MethodNotSupported, {CurrentMemberName(GetCurrentCall())});
}

HRESULT CNode::ReportPropertyNotSupported() {
  return ReportError(MessageId::PropertyNotSupported, {CurrentMemberName(GetCurrentCall())});
}

HRESULT CNode::ReportErrorWithDetail(MessageId id, std::string_view detail,
                                     MessageInserts inserts) {
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportWithDetail(id, detail, inserts) : E_UNEXPECTED;
}

HRESULT CNode::ReportIoError() {
  // The thread's error description is taken even when no reporter exists, so it is cleared in that
  // case too.
  const std::string detail = TakeThreadErrorDescription();
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportIoError(detail) : E_UNEXPECTED;
}

HRESULT CNode::ReportIoTimeout() {
  const std::string detail = TakeThreadErrorDescription();
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportIoTimeout(detail) : E_UNEXPECTED;
}

bool CNode::ParseEnumText(std::string_view text, int16_t* value) {
  // Enumeration text is parsed with the variant-bool converter, using the instrument model.
  return GetVariantBoolConverter().CommandToValue(GetInstrumentModel(), text, value);
}

HRESULT CNode::ReadText(size_t maxLength, std::string* text) {
  IInstrumentIo* io = nullptr;
  HRESULT hr = GetIo(&io);
  if (FAILED(hr)) return hr;
  // A successful GetIo that yields no I/O object still answers E_UNEXPECTED.
  if (!io) return E_UNEXPECTED;
  return io->ReadText(maxLength, text);
}

HRESULT CNode::ReadEnumResponse(int16_t* value) {
  if (!value) return E_POINTER;
  *value = 0;
  std::string response;
  HRESULT hr = ReadText(kMaxResponseLength, &response);
  if (FAILED(hr)) return hr;
  if (ParseEnumText(response, value)) return S_OK;
  const MethodDescriptor* call = GetCurrentCall();
  const std::string method = call ? call->QualifiedName() : std::string();
  // A response the converter rejects is reported as an unexpected response whose detail names the
  // current method and the raw text.
  return ReportErrorWithDetail(
      MessageId::UnexpectedResponse,
      FormatText("Method %s received unrecognized string '%s'.", method.c_str(), response.c_str()));
}

void CNode::InvalidateAttributes() {
  // Cache entries are invalidated and children collected under the lock; the recursion runs after
  // the lock is released.
  std::vector<ComPtr<CNode>> children;
  {
    std::lock_guard lock(NodeLock());
    for (auto& [name, entry] : cacheEntries_) entry->Invalidate();
    for (auto& [className, nodes] : collections_)
      for (CNode* child : nodes) children.emplace_back(child);
  }
  for (const ComPtr<CNode>& child : children) child->InvalidateAttributes();
}

void CNode::ClearCacheEntries() {
  std::lock_guard lock(NodeLock());
  cacheEntries_.clear();
}
