#pragma once
// pakt::Client: member reads (GET) and writes (PUT) to the chassis controllers over HTTP, many at
// once through libcurl's multi interface, at most two at a time per controller or card and at
// most sixteen in all, with a response cache that the controller can invalidate.
//
// Everything runs on the caller's thread; a call returns when all its requests have ended. Calls
// on one client must not overlap.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "transport/pakt.h"

typedef void CURLM;

namespace pakt {

// A transfer that failed. The message ends in " (codes)" when codes are carried: HTTP statuses
// of 400 and above, libcurl result codes, or -1 for a library message that was not a finished
// transfer.
class BadTransfer : public std::exception {
 public:
  explicit BadTransfer(const std::string& message);
  BadTransfer(const std::string& message, int code);
  BadTransfer(const std::string& message, const std::set<int>& codes);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::set<int>& Codes() const noexcept { return codes_; }

 private:
  std::set<int> codes_;
  std::string message_;
};

// Every request ended, but some with a status below 400 other than 200.
class CheckTransfer : public BadTransfer {
 public:
  CheckTransfer(const std::string& message, const std::set<int>& codes)
      : BadTransfer(message, codes) {}
};

// Nothing to transfer: no URLs or no values.
class EmptyTransfer : public BadTransfer {
 public:
  explicit EmptyTransfer(const std::string& message) : BadTransfer(message) {}
};

// Small reply bodies by URL, as a tree of path segments. Leading and repeated "/" are skipped and
// a final "/" makes a last, empty segment, so h/a/b and h/a/b/ are different entries.
class ResponseCache {
 public:
  struct Node;

  ResponseCache();
  ~ResponseCache();
  ResponseCache(const ResponseCache&) = delete;
  ResponseCache& operator=(const ResponseCache&) = delete;

  // Stores the body under the URL, dropping every entry below it.
  void Store(const std::string& url, const std::string& body);
  // Decodes the body stored under the URL into result. False when nothing is stored there.
  bool Lookup(const std::string& url, Object& result) const;
  // Removes the entry with everything below it. "*" as a segment stands for every child.
  void Invalidate(const std::string& path);
  void Clear();
  bool Empty() const;

 private:
  std::unique_ptr<Node> root_;
};

// Whether a read may be answered from the response cache. A Fresh read always reaches the
// controller and leaves nothing in the cache: its reply is the outcome of doing something (an
// SMBus transaction, an EEPROM dump), not a stored value.
enum class Freshness { MayBeCached, Fresh };

// Resolves an X-Cache-Invalidate entry against the URL of the request that carried it:
// h/alarms/ALARM0/enabled with ../ALARM1/ gives h/alarms/ALARM1/, with /trigger/* h/trigger/*.
std::string ResolvePath(const std::string& requestUrl, const std::string& relativePath);

class Client {
 public:
  class Handle;

  // One queued read (result set) or write (value set). Done marks a read answered from the cache.
  struct Request {
    std::string url;
    Object* result = nullptr;
    const Object* value = nullptr;
    bool done = false;
    bool fresh = false;
  };

  // Requests towards one controller, or one card of a controller, with the two handles that may
  // run them.
  struct RequestGroup {
    int number = 0;
    Handle* slots[2] = {nullptr, nullptr};
    std::deque<Request> queue;

    // The result (or value) must stay alive until the transfer that runs it has returned.
    void QueueRead(const std::string& url, Object& result,
                   Freshness freshness = Freshness::MayBeCached);
    void QueueWrite(const std::string& url, const Object& value);
  };

  static constexpr std::chrono::milliseconds kDefaultTimeout{12000};
  static constexpr size_t kPoolSize = 16;
  static constexpr size_t kCacheableBytes = 512;
  static constexpr size_t kMaxTextBytes = 16u << 20;
  // pakt replies past this size are refused: far above any controller reply, low enough that a
  // runaway body cannot take the process's memory (the decoder's own budget bounds what each
  // byte may cost).
  static constexpr size_t kDefaultMaxReplyBytes = 64u << 20;

  // Throws BadTransfer when libcurl could not be initialised or the multi handle not created.
  Client();
  virtual ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs every queued request; the flag says whether writes or reads were queued.
  virtual void Transfer(bool write);
  // The request group of the URL, created empty when absent.
  virtual RequestGroup& GroupKey(const std::string& url);
  // The key of that group: up to the card for URLs containing "card/", else up to the host.
  static std::string GroupKeyOf(const std::string& url);

  // Registers a list of base addresses; the index returned names it from then on.
  int AddAddressGroup(const std::deque<std::string>& addresses);
  // The same for a list the caller gives up.
  int AdoptAddressGroup(std::vector<std::string> addresses);
  // Throws BadTransfer "invalid address group" for an index that names no group.
  const std::vector<std::string>& AddressGroup(int index) const;
  int AddressGroupCount() const { return static_cast<int>(groups_.size()); }
  // Appends, path by path, every base address of the group followed by the path.
  void ExpandGroup(int index, const std::deque<std::string>& paths,
                   std::deque<std::string>& urls) const;
  // The same, over the base addresses that contain the filter text.
  void ExpandGroupFiltered(int index, const std::string& filter,
                           const std::deque<std::string>& paths,
                           std::deque<std::string>& urls) const;

  // One result per base address of the group, in the group's order.
  void GetMember(int index, const std::string& path, std::deque<Object>& results,
                 Freshness freshness = Freshness::MayBeCached);
  // An empty result list gets one value per URL; otherwise its length must be a multiple m of
  // the URL count and URL j is read m times, into results j*m .. j*m+m-1.
  void Get(const std::deque<std::string>& urls, std::deque<Object>& results,
           Freshness freshness = Freshness::MayBeCached);
  void PutSame(const std::deque<std::string>& urls, const Object& value);
  // Values spread over the URLs: m values per URL, or one value per m URLs.
  void Put(const std::deque<std::string>& urls, const std::deque<Object>& values);

  // Drops address groups, request groups and the cache, and turns caching off.
  void Reset();
  // False empties the cache; true keeps what is cached.
  void SetUseCache(bool useCache);
  bool UseCache() const { return useCache_; }
  const ResponseCache& Cache() const { return cache_; }

  // The overall time limit of each request; tests shorten it, the driver keeps the default.
  void SetTimeoutForTesting(std::chrono::milliseconds timeout);
  std::chrono::milliseconds Timeout() const { return timeout_; }
  // The largest pakt reply body accepted; a larger one fails its transfer with libcurl's write
  // error and a message naming the limit.
  void SetMaxReplyBytes(size_t bytes) { maxReplyBytes_ = bytes; }
  size_t MaxReplyBytes() const { return maxReplyBytes_; }

 private:
  Handle* TakeFromPool();
  bool StartRequests();
  void SetUp(Handle& handle, const Request& request);
  void CompleteFinished(std::set<int>& errors, std::set<int>& warnings);
  void CancelRunning() noexcept;
  void DropQueued() noexcept;
  void CheckGroup(int index) const;

  // A vector per group: most groups hold one address, and a node costs a group.
  std::vector<std::vector<std::string>> groups_;
  std::map<std::string, RequestGroup> requestGroups_;
  std::unique_ptr<Handle> pool_[kPoolSize];
  size_t poolCursor_ = 0;
  int groupNumbers_ = 0;
  ResponseCache cache_;
  bool useCache_ = false;
  std::chrono::milliseconds timeout_ = kDefaultTimeout;
  size_t maxReplyBytes_ = kDefaultMaxReplyBytes;
  bool replyTooLarge_ = false;  // in the current run
  CURLM* multi_ = nullptr;
};

}  // namespace pakt
