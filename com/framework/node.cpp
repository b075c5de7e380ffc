#include "com/framework/node.h"

#include "com/framework/enum_converters.h"
#include "com/framework/supported_models.h"
#include "platform/com_ptr.h"
#include "platform/text.h"

namespace {
constexpr size_t kMaxResponseLength = 1024;
}  // namespace

CNode::~CNode() {
  cacheEntries_.clear();
  for (auto& [className, children] : collections_)
    for (CNode* child : children) child->Release();
  collections_.clear();
}

void CNode::FinalRelease() {
  if (driver_ && parent_) {
    std::exchange(driver_, nullptr)->Release();
  }
  if (parent_) std::exchange(parent_, nullptr)->Release();
}

void CNode::SetDriver(CNode* driver) {
  if (driver == driver_) return;
  if (driver_ && !IsDriver()) driver_->Release();
  driver_ = driver;
  if (driver_ && !IsDriver()) driver_->AddRef();
}

void CNode::SetParent(CNode* parent) {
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
  SetDriver(driver);
  SetParent(parent);
  return S_OK;
}

HRESULT CNode::ReleaseRepCapTree() {
  RepCapCollectionMap children;
  {
    std::lock_guard lock(NodeLock());
    children.swap(collections_);
  }
  for (auto& [className, nodes] : children) {
    for (CNode* child : nodes) {
      child->ReleaseRepCapTree();
      child->Release();
    }
  }
  SetParent(nullptr);
  SetDriver(nullptr);
  return S_OK;
}

namespace {
// Every child of `node`, each with a reference, taken under the node's lock.
std::vector<ComPtr<CNode>> ChildrenOf(CNode* node) {
  std::vector<ComPtr<CNode>> children;
  std::lock_guard lock(node->NodeLock());
  for (auto& [className, nodes] : node->RepCapCollections())
    for (CNode* child : nodes) children.emplace_back(child);
  return children;
}
}  // namespace

HRESULT CNode::InitializeChildren() {
  for (const ComPtr<CNode>& child : ChildrenOf(this)) {
    HRESULT hr = child->OnInitialize();
    if (SUCCEEDED(hr)) hr = child->InitializeChildren();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CNode::CloseChildren() {
  for (const ComPtr<CNode>& child : ChildrenOf(this)) {
    HRESULT hr = child->CloseChildren();
    if (SUCCEEDED(hr)) hr = child->OnClose();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CNode::GetRepCapItem(std::string_view, REFIID, BSTR, void** item) {
  if (item) *item = nullptr;
  return E_NOTIMPL;
}

HRESULT CNode::GetRepCapInstanceName(std::string_view, LONG, BSTR* name) {
  if (name) *name = nullptr;
  return E_NOTIMPL;
}

HRESULT CNode::ReportError(MessageId id, MessageInserts inserts) {
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->Report(id, inserts) : E_UNEXPECTED;
}

HRESULT CNode::ReportErrorWithDetail(MessageId id, std::string_view detail,
                                     MessageInserts inserts) {
  CErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportWithDetail(id, detail, inserts) : E_UNEXPECTED;
}

HRESULT CNode::ReportIoError() {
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
  return GetVariantBoolConverter().CommandToValue(GetInstrumentModel(), text, value);
}

HRESULT CNode::ReadText(size_t maxLength, std::string* text) {
  IInstrumentIo* io = nullptr;
  HRESULT hr = GetIo(&io);
  if (FAILED(hr)) return hr;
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
  return ReportErrorWithDetail(
      MessageId::UnexpectedResponse,
      FormatText("Method %s received unrecognized string '%s'.", method.c_str(), response.c_str()));
}

void CNode::InvalidateAttributes() {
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
