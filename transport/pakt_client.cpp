// pakt::Client: the transfer loop over libcurl's multi interface, its request groups and handle
// pool, and the exceptions it raises.

#include "transport/pakt_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace pakt {

namespace {

// libcurl's one-time global set-up, run when the library is loaded; its result is checked by
// every client constructed later.
const CURLcode kGlobalInit = curl_global_init(CURL_GLOBAL_ALL);

// Body handling chosen from the reply's Content-Type: with kNoContent OnBody accepts no body
// bytes, kTextContent collects text, and kPaktContent streams the bytes into the decoder.
constexpr int kNoContent = 0;
constexpr int kTextContent = 1;
constexpr int kPaktContent = 2;

// A std::set iterates in ascending order, so "failed" with {500, 404} becomes "failed (404, 500)";
// an empty set returns the message unchanged.
std::string WithCodes(const std::string& message, const std::set<int>& codes) {
  if (codes.empty()) return message;
  std::ostringstream text;
  text << message << " (";
  bool first = true;
  for (int code : codes) {
    if (!first) text << ", ";
    text << code;
    first = false;
  }
  text << ")";
  return text.str();
}

// When text is shorter than the prefix, compare sees the shorter substring, which differs, so the
// result is false.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Only ASCII letters are folded, and the lengths must match exactly, so "content-type" matches
// "Content-Type" but "Content-Type " does not.
bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t size = std::strlen(b);
  if (a.size() != size) return false;
  for (size_t i = 0; i < size; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// 204 and 304 replies have no body by definition, whatever their content type says.
bool CarriesContent(long status) { return status != 204 && status != 304; }

// Strips spaces, tabs, CR and LF at both ends, so "  a/b \r" becomes "a/b"; a string of blanks
// only gives an empty string.
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

BadTransfer::BadTransfer(const std::string& message) : message_(message) {}

// The single code is kept in codes_ and also appended to the message, as in "invalid address group
// (7)".
BadTransfer::BadTransfer(const std::string& message, int code)
    : codes_{code}, message_(message + " (" + std::to_string(code) + ")") {}

BadTransfer::BadTransfer(const std::string& message, const std::set<int>& codes)
    : codes_(codes), message_(WithCodes(message, codes)) {}

// One request slot, reused request after request so that its connection stays open.
class Client::Handle {
 public:
  Handle() = default;
  // Client's destructor calls CancelRunning before resetting the pool slots, so running easy
  // handles are detached from the multi handle before they are cleaned up here.
  virtual ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Empties what one request left behind; the connection is kept.
  void Release() noexcept {
    busy = 0;
    raw.clear();
    invalidations.clear();
    result = nullptr;
    write = false;
  }

  // 0 means free; otherwise it holds the number of the request group whose request runs on this
  // handle.
  int busy = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  Decoder decoder;
  // Collected body bytes: a pakt body kept for the cache while small enough, or a whole text body.
  std::string raw;
  Encoder encoder;
  std::string url;
  // Caller-owned destination of a read; null for writes.
  Object* result = nullptr;
  bool write = false;
  size_t byteCount = 0;
  int contentMode = kNoContent;
  bool noCache = false;
  // The noCache value a request starts with; OnHeader restores noCache to it at every status line.
  bool noCacheAtStart = false;
  std::vector<std::string> invalidations;
  size_t maxReplyBytes = 0;
  // Points at the client's replyTooLarge_, so Transfer can word its error after a reply was cut
  // off.
  bool* replyTooLarge = nullptr;
};

namespace {

// Returning anything other than bytes makes libcurl abort the transfer with a write error, so each
// rejection below ends the request. For writes, reply bodies are accepted and discarded.
size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
  auto* handle = static_cast<Client::Handle*>(userdata);
  const size_t bytes = size * count;
  if (handle->write) return bytes;
  try {
    switch (handle->contentMode) {
      case kPaktContent: {
        // Written as a subtraction so it cannot overflow: byteCount only grows after passing this
        // test, so it never exceeds maxReplyBytes. With a limit of 100, 90 bytes received and a
        // chunk of 20, 20 > 10 and the reply is refused.
        if (bytes > handle->maxReplyBytes - handle->byteCount) {
          *handle->replyTooLarge = true;
          return 0;
        }
        const ptrdiff_t used = handle->decoder.Feed(reinterpret_cast<const uint8_t*>(data), bytes);
        // A value that ends before the body does is as broken as one that cannot be read.
        if (used < 0 || static_cast<size_t>(used) != bytes) return 0;
        handle->byteCount += bytes;
        // Past kCacheableBytes the buffered copy is dropped and caching turned off, while decoding
        // into the result goes on.
        if (handle->byteCount > Client::kCacheableBytes) {
          handle->noCache = true;
          handle->raw.clear();
        } else if (!handle->noCache) {
          handle->raw.append(data, bytes);
        }
        return bytes;
      }
      case kTextContent:
        // The limit covers the whole text body, not each chunk.
        if (handle->raw.size() + bytes > Client::kMaxTextBytes) return 0;
        handle->raw.append(data, bytes);
        return bytes;
      // A body with no recognized content type is refused.
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

// The encoder writes the request value in pieces; a count of 0 tells libcurl the upload is
// finished, and a negative count aborts it.
size_t OnUpload(char* buffer, size_t size, size_t count, void* userdata) {
  auto* handle = static_cast<Client::Handle*>(userdata);
  try {
    const ptrdiff_t written = handle->encoder.Fill(reinterpret_cast<uint8_t*>(buffer), size * count);
    if (written < 0) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(written);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

// libcurl calls this once for each header line, including status lines and the blank line that
// ends each header block.
size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* handle = static_cast<Client::Handle*>(userdata);
  const size_t bytes = size * count;
  try {
    const std::string line(data, bytes);
    if (StartsWith(line, "HTTP/")) {
      // A new status line: headers of an interim reply do not describe the final one.
      handle->contentMode = kNoContent;
      // A noCache set by an interim reply's headers is undone, back to the request's starting
      // value.
      handle->noCache = handle->noCacheAtStart;
      handle->invalidations.clear();
      return bytes;
    }
    const size_t colon = line.find(':');
    // Lines without a colon, such as the blank terminator, are ignored.
    if (colon == std::string::npos) return bytes;
    const std::string name = line.substr(0, colon);
    size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    std::string value = line.substr(start);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();

    if (EqualsNoCase(name, "Content-Type")) {
      // Prefix matches allow parameters such as "; charset=..."; any other type leaves contentMode
      // at kNoContent, so OnBody refuses the body.
      if (StartsWith(value, "application/pakt")) {
        handle->contentMode = kPaktContent;
      } else if (StartsWith(value, "text/")) {
        handle->contentMode = kTextContent;
        // Text replies are never stored in the cache.
        handle->noCache = true;
      }
    } else if (EqualsNoCase(name, "Cache-Control")) {
      // Only a value that begins with "no-cache" counts.
      if (StartsWith(value, "no-cache")) handle->noCache = true;
    } else if (EqualsNoCase(name, "X-Cache-Invalidate")) {
      size_t pos = 0;
      for (;;) {
        const size_t comma = value.find(',', pos);
        const std::string entry =
            Trim(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (!entry.empty()) handle->invalidations.push_back(entry);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    return bytes;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Only a pointer to result is queued, so the object must outlive the Transfer that fills it.
void Client::RequestGroup::QueueRead(const std::string& url, Object& result, Freshness freshness) {
  queue.push_back(Request{url, &result, nullptr, false, freshness == Freshness::Fresh});
}

// The value is held by pointer and encoded while the request uploads.
void Client::RequestGroup::QueueWrite(const std::string& url, const Object& value) {
  queue.push_back(Request{url, nullptr, &value, false, false});
}

Client::Client() {
  // Any failure of the global set-up makes every client constructor throw with its code.
  if (kGlobalInit != CURLE_OK) {
    throw BadTransfer("failed to initialize network stack", static_cast<int>(kGlobalInit));
  }
  multi_ = curl_multi_init();
  if (!multi_) throw BadTransfer("failed to allocate network handle");
}

// Running transfers are detached first, then the pooled handles are freed, and only then is the
// multi handle cleaned up.
Client::~Client() {
  CancelRunning();
  for (auto& handle : pool_) handle.reset();
  Reset();
  curl_multi_cleanup(multi_);
}

// With "card/", the key runs up to the slash after the segment that follows it: "host:80/card/7/x"
// gives "host:80/card/7". Otherwise it runs up to the first slash at index 4 or later:
// "abc.de/x/y" gives "abc.de". Without such a slash, the whole URL is the key.
std::string Client::GroupKeyOf(const std::string& url) {
  const size_t card = url.find("card/");
  size_t end;
  if (card != std::string::npos) {
    end = url.find('/', card + 5);
  } else {
    end = url.size() > 4 ? url.find('/', 4) : std::string::npos;
  }
  return end == std::string::npos ? url : url.substr(0, end);
}

Client::RequestGroup& Client::GroupKey(const std::string& url) {
  // operator[] creates an empty group the first time a key is seen.
  return requestGroups_[GroupKeyOf(url)];
}

int Client::AddAddressGroup(const std::deque<std::string>& addresses) {
  groups_.emplace_back(addresses.begin(), addresses.end());
  // The returned index is what CheckGroup and the expand calls take.
  return static_cast<int>(groups_.size() - 1);
}

int Client::AdoptAddressGroup(std::vector<std::string> addresses) {
  groups_.push_back(std::move(addresses));
  return static_cast<int>(groups_.size() - 1);
}

void Client::CheckGroup(int index) const {
  // The rejected index is reported as the exception's code.
  if (index < 0 || static_cast<size_t>(index) >= groups_.size()) {
    throw BadTransfer("invalid address group", index);
  }
}

const std::vector<std::string>& Client::AddressGroup(int index) const {
  CheckGroup(index);
  return groups_[static_cast<size_t>(index)];
}

// Appends without clearing urls, path by path: paths p1, p2 with bases b1, b2 give b1p1, b2p1,
// b1p2, b2p2.
void Client::ExpandGroup(int index, const std::deque<std::string>& paths,
                         std::deque<std::string>& urls) const {
  CheckGroup(index);
  const auto& bases = groups_[static_cast<size_t>(index)];
  for (const std::string& path : paths) {
    for (const std::string& base : bases) urls.push_back(base + path);
  }
}

void Client::ExpandGroupFiltered(int index, const std::string& filter,
                                 const std::deque<std::string>& paths,
                                 std::deque<std::string>& urls) const {
  CheckGroup(index);
  const auto& bases = groups_[static_cast<size_t>(index)];
  for (const std::string& path : paths) {
    for (const std::string& base : bases) {
      // A base is kept when filter occurs anywhere within it.
      if (base.find(filter) != std::string::npos) urls.push_back(base + path);
    }
  }
}

// One URL per base in the group, so results get one entry per base unless the caller sized them
// for more.
void Client::GetMember(int index, const std::string& path, std::deque<Object>& results,
                       Freshness freshness) {
  std::deque<std::string> urls;
  ExpandGroup(index, {path}, urls);
  Get(urls, results, freshness);
}

// Empty results are sized to one per URL; otherwise each URL gets m consecutive results and is
// queued m times. With 2 URLs and 6 results, m is 3, and the first URL fills results 0 to 2.
void Client::Get(const std::deque<std::string>& urls, std::deque<Object>& results,
                 Freshness freshness) {
  if (urls.empty()) throw EmptyTransfer("empty arguments");
  if (results.empty()) results.resize(urls.size());
  if (results.size() % urls.size() != 0) throw BadTransfer("mismatched argument sizes");
  const size_t m = results.size() / urls.size();
  try {
    size_t next = 0;
    for (const std::string& url : urls) {
      RequestGroup& group = GroupKey(url);
      for (size_t k = 0; k < m; ++k) group.QueueRead(url, results[next++], freshness);
    }
  } catch (...) {
    // A queue left half built would run at the next Transfer, so it is emptied before rethrowing.
    DropQueued();
    throw;
  }
  Transfer(false);
}

void Client::PutSame(const std::deque<std::string>& urls, const Object& value) {
  if (urls.empty()) throw EmptyTransfer("empty arguments");
  try {
    for (const std::string& url : urls) GroupKey(url).QueueWrite(url, value);
  } catch (...) {
    DropQueued();
    throw;
  }
  Transfer(true);
}

// If values divide evenly among URLs, each URL gets m consecutive values; otherwise, if URLs
// divide among values, runs of m URLs share one value. With 4 URLs and 2 values, m is 2: URLs 0
// and 1 send values[0], URLs 2 and 3 send values[1]. Equal sizes take the first branch with m of
// 1.
void Client::Put(const std::deque<std::string>& urls, const std::deque<Object>& values) {
  if (urls.empty() || values.empty()) throw EmptyTransfer("empty arguments");
  try {
    if (values.size() % urls.size() == 0) {
      const size_t m = values.size() / urls.size();
      size_t next = 0;
      for (const std::string& url : urls) {
        RequestGroup& group = GroupKey(url);
        for (size_t k = 0; k < m; ++k) group.QueueWrite(url, values[next++]);
      }
    } else if (urls.size() % values.size() == 0) {
      const size_t m = urls.size() / values.size();
      for (size_t j = 0; j < urls.size(); ++j) GroupKey(urls[j]).QueueWrite(urls[j], values[j / m]);
    } else {
      throw BadTransfer("mismatched argument sizes");
    }
  } catch (...) {
    DropQueued();
    throw;
  }
  Transfer(true);
}

void Client::Reset() {
  // Address groups, request groups and cached replies are all dropped, and caching is switched
  // off.
  groups_.clear();
  requestGroups_.clear();
  cache_.Clear();
  useCache_ = false;
}

void Client::SetUseCache(bool useCache) {
  if (!useCache) cache_.Clear();
  useCache_ = useCache;
}

// Applies to handles already created, and TakeFromPool reads timeout_ for later ones.
void Client::SetTimeoutForTesting(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  for (auto& handle : pool_) {
    if (handle) curl_easy_setopt(handle->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  }
}

// Searches round-robin from the slot after poolCursor_, wrapping around, and creates a handle the
// first time a slot is empty. Returns null when every slot is busy. If creation throws, the
// unique_ptr frees the half-built handle.
Client::Handle* Client::TakeFromPool() {
  for (size_t step = 1; step <= kPoolSize; ++step) {
    const size_t index = (poolCursor_ + step) % kPoolSize;
    std::unique_ptr<Handle>& slot = pool_[index];
    if (slot && slot->busy != 0) continue;
    if (!slot) {
      auto handle = std::make_unique<Handle>();
      handle->easy = curl_easy_init();
      if (!handle->easy) throw BadTransfer("failed to allocate connection handle");
      // An empty "Expect:" header stops libcurl from sending "Expect: 100-continue" before
      // uploads.
      for (const char* header : {"Expect:", "Content-Type: application/pakt",
                                 "Accept: application/pakt,text/*"}) {
        curl_slist* list = curl_slist_append(handle->headers, header);
        if (!list) throw BadTransfer("failed to allocate connection handle");
        handle->headers = list;
      }
      CURL* easy = handle->easy;
      Handle* self = handle.get();
      CURLcode code = CURLE_OK;
      // Keeps the first failing code, so the exception reports the first option that went wrong.
      auto set = [&code](CURLcode result) {
        if (code == CURLE_OK) code = result;
      };
      set(curl_easy_setopt(easy, CURLOPT_PRIVATE, self));
      set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
      set(curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L));
      set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 0L));
      set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())));
      // URLs carry no scheme; without these, libcurl guesses one from the host name ("ftp.",
      // "dict." ...), so a resource or listing entry could send requests over another protocol.
      set(curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http"));
      set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
      set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handle->headers));
      set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody));
      set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, self));
      set(curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnUpload));
      set(curl_easy_setopt(easy, CURLOPT_READDATA, self));
      set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader));
      set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, self));
      if (code != CURLE_OK) throw BadTransfer("failed to set-up handle", static_cast<int>(code));
      slot = std::move(handle);
    }
    // Moving the cursor spreads later requests over other slots first.
    poolCursor_ = index;
    return slot.get();
  }
  return nullptr;
}

// Clears what a previous request left in the handle, points the transfer at request.url and
// registers the handle with the multi handle, where curl_multi_perform drives it.
void Client::SetUp(Handle& handle, const Request& request) {
  handle.url = request.url;
  handle.byteCount = 0;
  handle.maxReplyBytes = maxReplyBytes_;
  handle.replyTooLarge = &replyTooLarge_;
  handle.contentMode = kNoContent;
  handle.raw.clear();
  handle.invalidations.clear();
  CURL* easy = handle.easy;
  CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, handle.url.c_str());
  if (code == CURLE_OK) {
    if (request.value == nullptr) {
      handle.write = false;
      handle.result = request.result;
      handle.decoder.Begin(*request.result);
      // A read is not stored when caching is off or the caller asked for a fresh reply.
      handle.noCacheAtStart = !useCache_ || request.fresh;
      code = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      handle.write = true;
      handle.result = nullptr;
      handle.encoder.Begin(*request.value);
      // Replies to writes are never cached.
      handle.noCacheAtStart = true;
      code = curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    }
  }
  handle.noCache = handle.noCacheAtStart;
  // Release frees the slot again, so a failed set-up leaves no handle marked busy.
  if (code != CURLE_OK) {
    handle.Release();
    throw BadTransfer("failed to set-up handle", static_cast<int>(code));
  }
  const CURLMcode added = curl_multi_add_handle(multi_, easy);
  if (added != CURLM_OK) {
    handle.Release();
    throw BadTransfer("failed to add connection handle", static_cast<int>(added));
  }
}

// Walks every group's queue, skipping requests already answered from the cache. The number of
// slots a group has caps how many of its requests run at once. Returns whether any request was
// started.
bool Client::StartRequests() {
  bool started = false;
  for (auto& entry : requestGroups_) {
    RequestGroup& group = entry.second;
    while (!group.queue.empty()) {
      if (group.queue.front().done) {
        group.queue.pop_front();
        continue;
      }
      // A group's number is assigned once from a counter and marks handles busy on its behalf.
      if (group.number == 0) group.number = ++groupNumbers_;
      Handle* handle = nullptr;
      for (Handle* candidate : group.slots) {
        if (candidate && candidate->busy == 0) {
          handle = candidate;
          break;
        }
      }
      if (!handle) {
        for (Handle*& slot : group.slots) {
          // A slot can be refilled when it is empty or its handle serves another group; a slot
          // busy with this group is kept. Only the first such slot is tried.
          if (!slot || slot->busy != group.number) {
            handle = TakeFromPool();
            if (handle) slot = handle;
            break;
          }
        }
      }
      // Without a handle, this group waits and the next group gets its turn.
      if (!handle) break;
      handle->busy = group.number;
      // Copied before pop_front, which would destroy the queued Request.
      const Request request = group.queue.front();
      group.queue.pop_front();
      SetUp(*handle, request);
      started = true;
    }
  }
  return started;
}

void Client::CompleteFinished(std::set<int>& errors, std::set<int>& warnings) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    // Messages other than DONE are recorded with the code -1.
    if (message->msg != CURLMSG_DONE) {
      errors.insert(-1);
      continue;
    }
    CURL* easy = message->easy_handle;
    const CURLcode transferResult = message->data.result;
    Handle* handle = nullptr;
    const CURLcode found = curl_easy_getinfo(easy, CURLINFO_PRIVATE, &handle);
    if (found != CURLE_OK || handle == nullptr) {
      throw BadTransfer("failed to release handle", static_cast<int>(found));
    }

    // libcurl codes and HTTP statuses share one set, so 28 and 404 can appear side by side.
    if (transferResult != CURLE_OK) {
      errors.insert(static_cast<int>(transferResult));
      handle->noCache = true;
    } else {
      long status = 0;  // libcurl's type for the response code
      const CURLcode info = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (info != CURLE_OK) {
        errors.insert(static_cast<int>(info));
        handle->noCache = true;
      } else if (status >= 400) {
        errors.insert(static_cast<int>(status));
        handle->noCache = true;
      } else {
        // Any status under 400 other than 200 is kept as a warning.
        if (status != 200) {
          warnings.insert(static_cast<int>(status));
          // A later read from the cache would turn this warning into a silent success.
          handle->noCache = true;
        }
        if (!handle->write) {
          if (handle->contentMode == kTextContent) {
            *handle->result = Object(handle->raw);
          } else if (handle->contentMode == kPaktContent && CarriesContent(status) &&
                     !handle->decoder.Complete()) {
            // The body ended inside the value: the caller would get part of it as if whole.
            errors.insert(static_cast<int>(CURLE_PARTIAL_FILE));
            handle->noCache = true;
          }
        }
      }
    }

    // The raw body is stored under the request URL; for a reply too large to cache, noCache is
    // already set.
    if (!handle->noCache) cache_.Store(handle->url, handle->raw);
    for (const std::string& entry : handle->invalidations) {
      // Entries are resolved against the request URL: for "h/a/b", "c" gives "h/a/c" and "/x"
      // gives "h/x".
      cache_.Invalidate(ResolvePath(handle->url, entry));
    }
    // Release comes before the removal, so the handle is free again even if the removal throws.
    handle->Release();
    const CURLMcode removed = curl_multi_remove_handle(multi_, easy);
    if (removed != CURLM_OK) throw BadTransfer("failed to remove handle", static_cast<int>(removed));
  }
}

void Client::CancelRunning() noexcept {
  for (auto& handle : pool_) {
    if (handle && handle->busy != 0) {
      // Detaching the handle stops the transfer, so its callbacks can no longer write into caller
      // objects.
      curl_multi_remove_handle(multi_, handle->easy);
      handle->Release();
    }
  }
}

void Client::DropQueued() noexcept {
  for (auto& entry : requestGroups_) entry.second.queue.clear();
}

void Client::Transfer(bool write) {
  (void)write;  // each queued request knows whether it reads or writes
  // The destructor runs on normal return and on every throw, so no request outlives Transfer.
  struct Cleanup {
    Client& client;
    ~Cleanup() {
      // Requests still running after a failure must not write into results the caller is about
      // to release.
      client.CancelRunning();
      client.DropQueued();
    }
  } cleanup{*this};

  // Before sending, each write drops the cached entries under its URL, and each read not marked
  // fresh that the cache can answer is marked done.
  if (useCache_) {
    for (auto& entry : requestGroups_) {
      for (Request& request : entry.second.queue) {
        if (request.value != nullptr) {
          cache_.Invalidate(request.url);
        } else if (!request.fresh && cache_.Lookup(request.url, *request.result)) {
          request.done = true;
        }
      }
    }
  }

  std::set<int> errors;
  std::set<int> warnings;
  // OnBody sets the flag when a reply passes maxReplyBytes_.
  replyTooLarge_ = false;
  for (;;) {
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &running);
    if (performed != CURLM_OK) {
      throw BadTransfer("failed to perform transfer", static_cast<int>(performed));
    }
    CompleteFinished(errors, warnings);
    // After the first error, no new requests are started, but running ones are allowed to finish.
    const bool started = errors.empty() && StartRequests();

    bool busy = false;
    for (const auto& handle : pool_) busy = busy || (handle && handle->busy != 0);
    if (!busy && !started) break;
    // New requests get a perform call at once, without waiting.
    if (started) continue;

    long waitMs = -1;  // libcurl's type
    const CURLMcode timed = curl_multi_timeout(multi_, &waitMs);
    if (timed != CURLM_OK) throw BadTransfer("failed to query transfer", static_cast<int>(timed));
    if (waitMs == 0) continue;
    // A negative value means libcurl set no timeout; the wait is capped at one second either way.
    if (waitMs < 0 || waitMs > 1000) waitMs = 1000;
    // poll, unlike select, has no limit on descriptor numbers.
    const CURLMcode waited = curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
    if (waited != CURLM_OK) {
      throw BadTransfer("error waiting for transfer", static_cast<int>(waited));
    }
  }

  if (!errors.empty()) {
    throw BadTransfer(replyTooLarge_ ? "error during transfer: reply larger than " +
                                           std::to_string(maxReplyBytes_) + " bytes"
                                     : "error during transfer",
                      errors);
  }
  // Warnings raise only when no error occurred.
  if (!warnings.empty()) throw CheckTransfer("warning during transfer", warnings);
}

}  // namespace pakt
