/*
 * Carries a driver object's method trace from its settings to a file. Start discovers listeners
 * and, with Trace on, opens a new XML file through OpenFileLocked. WriteRecord appends each
 * finished top-level record, applies the flush and size policy, and performs a requested close at
 * the outermost call; EndOfCall does that close when no record was written. One mutex guards all
 * file and setting state, the Locked helpers expect it to be held, and listeners are called only
 * after it is released.
 */
#include "com/framework/trace_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/bstr.h"
#include "platform/categories.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win32_error.h"
#include "session/imp_platform_identity.h"

namespace {
// IsTraceFile checks an existing file against these same texts, so changing them makes files
// written with the old texts count as foreign, and those files are then refused.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";
constexpr std::string_view kStylesheetStart = "<?xml-stylesheet type=\"text/xsl\" href=\"file:\\\\";
constexpr std::string_view kStylesheetEnd = "\"?>\r\n";
constexpr std::string_view kRootStart = "<TraceRecords";
constexpr std::string_view kLineEnd = "\r\n";
// Only a registry text shorter than this (with its terminating zero) names the IVI root.
constexpr size_t kMaxRootDirBytes = 260;
constexpr ULONG kListenerBatch = 64;

int64_t SystemClock() { return static_cast<int64_t>(std::time(nullptr)); }

// Adds '/' only when it is missing, and an empty folder yields the name alone; e.g. Combine("a/",
// "b") and Combine("a", "b") both give "a/b".
std::string Combine(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// True when the name's extension (from the last "." of its last path component) is `extension`,
// letter case aside.
bool HasExtension(std::string_view path, std::string_view extension) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot != std::string_view::npos && EqualsNoCase(last.substr(dot), extension);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a file that is not empty begins as this driver's trace files do.
bool IsTraceFile(int fd) {
  // pread leaves the file offset alone. Only the first 8192 bytes are examined, so a stylesheet
  // instruction that ends beyond them makes the file count as foreign.
  char buffer[8192];
  const ssize_t read = pread(fd, buffer, sizeof buffer, 0);
  if (read <= 0) return false;
  std::string_view head(buffer, static_cast<size_t>(read));
  if (!head.starts_with(kDeclaration)) return false;
  head.remove_prefix(kDeclaration.size());
  if (head.starts_with(kStylesheetStart)) {
    const size_t end = head.find(kStylesheetEnd);
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + kStylesheetEnd.size());
  }
  return head.starts_with(kRootStart);
}

// Opens `path` for a new trace without following a link, refusing anything but a regular file
// and any file that is not a trace of ours; the file is emptied.
int OpenTraceFile(const std::string& path, HRESULT* hr) {
  // O_NOFOLLOW makes a link in the last path component fail with ELOOP, which is reported as
  // access denied. O_NONBLOCK keeps the open of a FIFO or device from blocking before the
  // regular-file check refuses it, and it is cleared below so that writes block normally.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    *hr = error == ELOOP ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
                         : HresultFromErrno(error, ErrnoContext::CreatingFile);
    return -1;
  }
  auto refuse = [&](HRESULT why) {
    close(fd);
    *hr = why;
    return -1;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return refuse(HresultFromErrno(errno));
  if (!S_ISREG(info.st_mode)) return refuse(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  // Truncation comes only after the content check, so a foreign file is never emptied; an empty
  // existing file is accepted.
  if (info.st_size > 0 && !IsTraceFile(fd)) return refuse(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  if (ftruncate(fd, 0) != 0) return refuse(HresultFromErrno(errno));
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *hr = S_OK;
  return fd;
}

// Percent-encodes every byte of a path but the unreserved characters and "/".
std::string UriEscaped(std::string_view path) {
  // E.g. "/a b" becomes "/a%20b" and the byte 0xC3 becomes "%C3"; the result holds no '&', '<' or
  // quote, so later XML escaping leaves it unchanged.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

void Notify(const std::vector<ComPtr<IDispatch>>& listeners, uint32_t processId,
            const std::string& identifier, std::string_view record) {
  // Starting at the first '<' drops the record's leading indentation; a record without one, or an
  // empty listener list, sends nothing.
  const size_t first = record.find('<');
  if (listeners.empty() || first == std::string_view::npos) return;
  Bstr text(record.substr(first));
  Bstr driver(identifier);
  char16_t method[] = u"OnTraceEvent";
  LPOLESTR names[] = {method};
  for (const ComPtr<IDispatch>& listener : listeners) {
    DISPID id = 0;
    if (FAILED(listener->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) continue;
    // Arguments stand last first.
    VARIANT arguments[4];
    for (VARIANT& argument : arguments) VariantInit(&argument);
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = text.Get();
    arguments[1].vt = VT_I4;
    arguments[1].lVal = 1;
    arguments[2].vt = VT_BSTR;
    arguments[2].bstrVal = driver.Get();
    arguments[3].vt = VT_UI4;
    arguments[3].ulVal = processId;
    DISPPARAMS parameters{arguments, nullptr, 4, 0};
    // The result is ignored, so one failing listener does not stop the others from being called.
    listener->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr,
                     nullptr, nullptr);
  }
}
}  // namespace

CTraceSession::CTraceSession(Clock clock)
    : clock_(clock ? clock : SystemClock), processId_(static_cast<uint32_t>(getpid())) {}

CTraceSession::~CTraceSession() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) CompleteFileLocked();
  listeners_.clear();
}

int64_t CTraceSession::Now() const { return clock_(); }

void CTraceSession::SetTraceName(std::string name) {
  std::lock_guard lock(mutex_);
  traceName_ = std::move(name);
}

void CTraceSession::SetStylesheet(std::string setting) {
  std::lock_guard lock(mutex_);
  stylesheet_ = std::move(setting);
}

void CTraceSession::SetSizeMax(int32_t bytes) {
  std::lock_guard lock(mutex_);
  sizeMax_ = bytes;
}

void CTraceSession::SetTraceArray(bool on) {
  std::lock_guard lock(mutex_);
  traceArray_ = on;
}

void CTraceSession::SetArraySizeMax(int32_t elements) {
  std::lock_guard lock(mutex_);
  arraySizeMax_ = elements;
}

void CTraceSession::SetSaveInterval(int32_t minutes) {
  std::lock_guard lock(mutex_);
  saveInterval_ = minutes;
}

void CTraceSession::SetTraceFlag(bool on) {
  std::lock_guard lock(mutex_);
  // Only the state changes; fd_ stays open, so the next Start or pending close completes the file.
  if (!on && state_ != TraceState::Closed) state_ = TraceState::Closed;
  traceFlag_ = on;
}

bool CTraceSession::TraceFlag() const {
  std::lock_guard lock(mutex_);
  return traceFlag_;
}

TraceState CTraceSession::State() const { return state_; }

std::string CTraceSession::Stylesheet() const {
  std::lock_guard lock(mutex_);
  return stylesheet_;
}

std::string CTraceSession::FilePath() const {
  std::lock_guard lock(mutex_);
  return filePath_;
}

std::string CTraceSession::Identifier() const {
  std::lock_guard lock(mutex_);
  return identifier_;
}

size_t CTraceSession::ListenerCount() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

bool CTraceSession::IsOpen() const { return state_ == TraceState::Open; }

TraceArraySettings CTraceSession::ArraySettings() const {
  std::lock_guard lock(mutex_);
  return {traceArray_, arraySizeMax_};
}

HRESULT CTraceSession::Start(std::string_view identifier) {
  {
    std::lock_guard lock(mutex_);
    identifier_ = identifier;
  }
  // Discovery runs without the mutex because it creates COM objects; DiscoverListeners locks
  // around each list access itself. A discovery failure fails Start before any file is touched.
  HRESULT hr = DiscoverListeners();
  if (FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  if (!traceFlag_) return S_OK;
  // A close requested outside every traced call (a failed Initialize called directly) is done
  // before the new file opens.
  if (pendingClose_) PendingCloseLocked();
  if (state_ == TraceState::Open) return E_UNEXPECTED;
  const int64_t start = Now();
  hr = OpenFileLocked(TraceFilePath(traceName_, identifier_, start));
  if (FAILED(hr)) return hr;
  startTime_ = start;
  state_ = TraceState::Open;
  return S_OK;
}

HRESULT CTraceSession::OpenFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  return OpenFileLocked(path);
}

HRESULT CTraceSession::OpenFileLocked(const std::string& path) {
  // A file left open by a stopped or switched-off trace is completed first; it may be the very
  // file about to be opened again.
  if (fd_ >= 0) {
    // Completing comes before OpenTraceFile because a completed file begins with our declaration
    // and root, so reopening the same path passes the trace-file check and the file is emptied.
    CompleteFileLocked();
    state_ = TraceState::Closed;
  }
  HRESULT hr = S_OK;
  const int fd = OpenTraceFile(path, &hr);
  if (fd < 0) return hr;
  fd_ = fd;
  filePath_ = path;
  rootHasChildren_ = false;
  WriteLocked(kDeclaration);
  // The setting is replaced by its resolved path, which contains '/', so a later open resolves it
  // to itself. A missing stylesheet file just leaves the instruction out.
  stylesheet_ = ResolveStylesheet(stylesheet_, StylesheetFolder());
  if (IsRegularFile(stylesheet_)) WriteLocked(StylesheetInstruction(stylesheet_));
  // The root start tag stays open: WriteRecord closes it with '>' before the first record, and
  // CompleteFileLocked closes it with '/>' when no record came.
  WriteLocked(kRootStart);
  return S_OK;
}

void CTraceSession::RequestClose() {
  std::lock_guard lock(mutex_);
  pendingClose_ = true;
}

HRESULT CTraceSession::DiscoverListeners() {
  ComPtr<ICatInformation> categories;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                                IID_ICatInformation, categories.ReceiveVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumGUID> classes;
  const CATID category = CATID_QuarnTraceListeners;
  hr = categories->EnumClassesOfCategories(1, &category, 0, nullptr, classes.Receive());
  if (FAILED(hr)) return hr;
  for (;;) {
    CLSID batch[kListenerBatch];
    ULONG fetched = 0;
    hr = classes->Next(kListenerBatch, batch, &fetched);
    for (ULONG i = 0; i < fetched && i < kListenerBatch; ++i) {
      {
        // Classes already known are skipped, so a second Start does not create a listener twice;
        // the lock is released while the object is created.
        std::lock_guard lock(mutex_);
        if (std::find(listenerClasses_.begin(), listenerClasses_.end(), batch[i]) !=
            listenerClasses_.end())
          continue;
      }
      ComPtr<IUnknown> object;
      ComPtr<IDispatch> listener;
      if (FAILED(CoCreateInstance(batch[i], nullptr, CLSCTX_ALL, IID_IUnknown,
                                  object.ReceiveVoid())) ||
          FAILED(object->QueryInterface(IID_IDispatch, listener.ReceiveVoid())))
        continue;
      std::lock_guard lock(mutex_);
      listenerClasses_.push_back(batch[i]);
      listeners_.push_back(std::move(listener));
    }
    if (hr != S_OK || fetched == 0) break;
  }
  return S_OK;
}

void CTraceSession::WriteLocked(std::string_view text) {
  // Loops over partial writes and retries on EINTR; any other error, or a zero-byte write,
  // silently drops the rest of the text. Without a descriptor nothing is written.
  while (!text.empty() && fd_ >= 0) {
    const ssize_t written = write(fd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void CTraceSession::FlushCheckLocked(bool* failed) {
  const int64_t now = Now();
  // Counts whole minutes since the last flush; lastFlush_ starts at 0, so the first check always
  // flushes. E.g. with saveInterval_ 1 and lastFlush_ 1000: at now 1059 minutes is 0 and nothing
  // happens, and at 1060 it is 1 and the file is flushed.
  const int64_t minutes = (now - lastFlush_) / 60;
  if (saveInterval_ > 0 && minutes < saveInterval_) return;
  lastFlush_ = now;
  if (fsync(fd_) != 0) {
    *failed = true;
    return;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) return;
  // A negative sizeMax_ turns the limit off; e.g. with 1000000, a 1000001-byte file is over it.
  // Size is checked only after a flush, so records written between flushes can take the file past
  // the limit.
  const auto limit = static_cast<uint64_t>(static_cast<int64_t>(sizeMax_));
  if (sizeMax_ < 0 || static_cast<uint64_t>(info.st_size) <= limit) return;
  // With the trace still on and not closed, the file stays open but the state becomes Stopped;
  // otherwise failed is set, which keeps WriteRecord from performing the pending close.
  if (traceFlag_ && state_ != TraceState::Closed) {
    state_ = TraceState::Stopped;
  } else {
    *failed = true;
  }
}

void CTraceSession::CompleteFileLocked() {
  if (rootHasChildren_) {
    WriteLocked("</TraceRecords>");
  } else {
    WriteLocked("/>");
  }
  WriteLocked(kLineEnd);
  close(fd_);
  fd_ = -1;
}

void CTraceSession::PendingCloseLocked() {
  // Without a request nothing changes. With one, any file is completed, the request is cleared and
  // the state is set to Closed, so a later Start opens a fresh file.
  if (!pendingClose_) return;
  if (fd_ >= 0) CompleteFileLocked();
  pendingClose_ = false;
  state_ = TraceState::Closed;
}

void CTraceSession::WriteRecord(const std::string& record, bool outermost) {
  std::vector<ComPtr<IDispatch>> listeners;
  std::string identifier;
  {
    std::lock_guard lock(mutex_);
    // With no file, nothing is written, but the outermost call still performs a requested close so
    // that the state becomes Closed.
    if (fd_ < 0) {
      if (outermost) PendingCloseLocked();
      return;
    }
    if (!rootHasChildren_) {
      WriteLocked(">");
      WriteLocked(kLineEnd);
      rootHasChildren_ = true;
    }
    WriteLocked(record);
    bool failed = false;
    FlushCheckLocked(&failed);
    // Only the outermost call closes, so a Close call's own record is written before its file is
    // completed.
    if (outermost && !failed) PendingCloseLocked();
    listeners = listeners_;
    identifier = identifier_;
  }
  Notify(listeners, processId_, identifier, record);
}

void CTraceSession::EndOfCall() {
  if (!pendingClose_) return;
  std::lock_guard lock(mutex_);
  PendingCloseLocked();
}

std::string CTraceSession::TraceFilePath(std::string_view traceName, std::string_view identifier,
                                         int64_t startTime) {
  std::string name;
  // E.g. identifier "dev" gives "dev_", then the local start time as
  // year-month-day_hour-minute-second, then ".xml".
  if (traceName.empty()) {
    const auto seconds = static_cast<time_t>(startTime);
    tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    name = std::string(identifier) + "_" + stamp + ".xml";
  } else {
    name = traceName;
    // E.g. "run" becomes "run.xml" and "run.XML" stays as it is. A name starting with '/' is used
    // as given; any other name is placed in the current directory.
    if (!HasExtension(name, ".xml")) name += ".xml";
    if (name.front() == '/') return name;
  }
  return Combine(CurrentDirectory(), name);
}

std::string CTraceSession::StylesheetFolder() {
  std::string root;
  RegistryValue value;
  // Only a text value shorter than kMaxRootDirBytes is used; otherwise root stays empty and the
  // folders are taken relative to the current directory.
  if (SUCCEEDED(RegistryGetValue(RegistryHive::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                                 &value)) &&
      value.type != RegistryValue::Type::Dword && value.text.size() < kMaxRootDirBytes)
    root = value.text;
  const std::string components = Combine(root, "Components");
  // The maker's folder; on this platform the maker's name is the build's vendor setting, which
  // stands where a library's version block would give its company name.
  const std::string maker = Combine(components, kDriverVendorName);
  return IsDirectory(maker) ? maker : Combine(components, "Tessaly Works");
}

std::string CTraceSession::ResolveStylesheet(std::string_view setting, std::string_view folder) {
  // Any '/' makes the setting a path that is used as given. Otherwise, e.g. "mine" becomes folder
  // + "/mine.xslt", and an empty setting becomes folder + "/trace.xslt".
  if (setting.find('/') != std::string_view::npos) return std::string(setting);
  std::string name = setting.empty() ? std::string("trace.xslt") : std::string(setting);
  if (!HasExtension(name, ".xslt")) name += ".xslt";
  return Combine(folder, name);
}

std::string CTraceSession::StylesheetInstruction(std::string_view path) {
  std::string instruction(kStylesheetStart);
  AppendXmlAttributeValue(instruction, UriEscaped(path));
  instruction += kStylesheetEnd;
  return instruction;
}
