#pragma once
// The method trace of one driver object: its settings (the DriverSetup keys Trace, TraceName,
// TraceTransform, TraceSizeMax, TraceArray, TraceArraySizeMax, TraceSaveInterval), the XML file
// of records that the call records (com/framework/method_trace.h) write into, and the trace
// listeners that receive each record.
//
// States: closed (no file in use; the start), open (the file receives records), stopped (the
// file is still open but grew beyond TraceSizeMax at a flush check; records are no longer
// written). Start opens a new file when the Trace setting is on (completing first a file that a
// stopped or switched-off trace left open); RequestClose (the driver's Close) completes and
// closes it once the outermost call in progress has ended, so the Close call's record is the
// file's last.
//
// Listeners: the classes of the component category CATID_QuarnTraceListeners, each created
// once; after every top-level record each is called through IDispatch with
// OnTraceEvent(process id, driver identifier, 1, the record's text).
//
// The file:
//   - named by TraceName (".xml" added unless it ends in ".xml" in any case; relative names are
//     taken in the current directory), or "<identifier>_%Y-%m-%d_%H-%M-%S.xml" in the current
//     directory after the start's local time;
//   - opened safely: a symbolic link is never followed, only a regular file is used, a new file
//     gets mode 0644 (less what the umask takes away), and an existing file is emptied only when
//     it is a trace file of this driver (it begins with the declaration and TraceRecords);
//     otherwise the start fails with the system error as HRESULT (ERROR_ACCESS_DENIED for a link
//     or something other than a regular file, ERROR_FILE_EXISTS for somebody else's file);
//   - `<?xml version="1.0"?>`, then, when the stylesheet exists, the instruction
//     `<?xml-stylesheet type="text/xsl" href="file:\\PATH"?>` with PATH escaped as a URI and as
//     XML, then the root element TraceRecords holding one Method element per traced call.
//     The stylesheet is TraceTransform, "trace.xslt" when empty; a bare file name (".xslt" added
//     unless present) lies in the stylesheet folder: "<IviStandardRootDir>/Components/<maker>"
//     when that exists, else "<IviStandardRootDir>/Components/Tessaly Works".
//   - After each written record: when whole minutes since the last flush reach TraceSaveInterval
//     (0 or less: every record) the file is flushed to the disk and its size checked against
//     TraceSizeMax (a negative limit is never exceeded).
//
// Threads: the session has one mutex. Each thread builds its own top-level record (with the
// records of the calls nested in it) and the record goes into the file in one write under the
// mutex when it ends, so records of two threads never interleave. Listeners are called on the
// recording thread after that, outside the mutex.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/framework/trace_writer.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

class CMethodTrace;

enum class TraceState : int32_t { Open = 0, Closed = 1, Stopped = 2 };

// The component category of trace listeners.
QUARN_DEFINE_GUID(CATID_QuarnTraceListeners, 0x91742AEB, 0x2D3E, 0x4B56, 0x80, 0x09, 0xBF, 0x3F,
                  0x44, 0xAA, 0x59, 0x18);

class CTraceSession {
 public:
  // Seconds since 1970; the system clock unless a test gives another.
  using Clock = int64_t (*)();

  explicit CTraceSession(Clock clock = nullptr);
  // Completes and closes an open file; releases the listeners.
  ~CTraceSession();
  CTraceSession(const CTraceSession&) = delete;
  CTraceSession& operator=(const CTraceSession&) = delete;

  // Settings; they survive Close and a new Initialize.
  void SetTraceName(std::string name);
  void SetStylesheet(std::string setting);
  void SetSizeMax(int32_t bytes);
  void SetTraceArray(bool on);
  void SetArraySizeMax(int32_t elements);
  void SetSaveInterval(int32_t minutes);
  // On: Start opens a file. Off: an open or stopped trace becomes closed; its file stays open
  // until the next Close or Start completes it.
  void SetTraceFlag(bool on);

  bool TraceFlag() const;
  TraceState State() const;
  std::string Stylesheet() const;  // the resolved path once a file was opened
  std::string FilePath() const;    // of the file in use
  std::string Identifier() const;
  size_t ListenerCount() const;

  // The driver's trace start at Initialize: keeps the identifier, discovers listeners and, with
  // the Trace setting on, opens a new file (E_UNEXPECTED while one is open).
  HRESULT Start(std::string_view identifier);
  // Creates each class of the listener category once, for the life of the session; classes
  // that cannot be created or have no IDispatch are skipped.
  HRESULT DiscoverListeners();
  HRESULT OpenFile(const std::string& path);
  // Close: the file is completed and closed at the end of the call in progress.
  void RequestClose();

  static std::string TraceFilePath(std::string_view traceName, std::string_view identifier,
                                   int64_t startTime);
  static std::string StylesheetFolder();
  static std::string ResolveStylesheet(std::string_view setting, std::string_view folder);
  // The stylesheet instruction for a stylesheet at `path`, with its line end.
  static std::string StylesheetInstruction(std::string_view path);

 private:
  friend class CMethodTrace;

  // For the call records.
  bool IsOpen() const;
  TraceArraySettings ArraySettings() const;
  // A finished top-level record: written, flush and size policy applied, pending close done
  // when `outermost`, listeners told.
  void WriteRecord(const std::string& record, bool outermost);
  // The end of an outermost call whose record was not written.
  void EndOfCall();

  HRESULT OpenFileLocked(const std::string& path);
  void WriteLocked(std::string_view text);
  void FlushCheckLocked(bool* failed);
  void PendingCloseLocked();
  void CompleteFileLocked();
  int64_t Now() const;

  Clock clock_;
  mutable std::mutex mutex_;
  std::string traceName_;
  std::string identifier_;
  std::string stylesheet_;
  std::string filePath_;
  // Written under the mutex; read without it on every call's way in and out.
  std::atomic<bool> pendingClose_ = false;
  int64_t startTime_ = 0;
  int64_t lastFlush_ = 0;
  uint32_t processId_;
  std::atomic<TraceState> state_ = TraceState::Closed;
  bool traceFlag_ = false;
  int32_t sizeMax_ = 1000000;
  bool traceArray_ = false;
  int32_t arraySizeMax_ = 10;
  int32_t saveInterval_ = 1;
  int fd_ = -1;
  bool rootHasChildren_ = false;
  std::vector<ComPtr<IDispatch>> listeners_;
  std::vector<CLSID> listenerClasses_;
};
