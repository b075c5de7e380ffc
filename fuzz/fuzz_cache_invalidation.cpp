// The response cache and the controller's invalidation entries: X-Cache-Invalidate paths resolved
// against the URL of the request that carried them, stores, lookups and removals, and the request
// group keys of URLs.
//
// The input is a script of lines. The first line is the request URL; each further line is one
// operation, its first byte saying which and the rest of the line its text:
//   S url    store a reply under the URL; looking it up at once must give it back
//   I entry  invalidate the entry resolved against the request URL; the path it names must be
//            gone afterwards (unless it holds a "*", which may stand for every child, or is
//            empty, which names no entry)
//   L url    look the URL up
//   R url    take another request URL
//   G url    the URL's request group key, which must begin the URL
//   C        empty the cache, which must then be empty

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The first segment of a URL: its host, after any leading "/".
std::string_view Host(std::string_view url) {
  const size_t begin = url.find_first_not_of('/');
  if (begin == std::string_view::npos) return {};
  const size_t end = url.find('/', begin);
  return url.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  size_t at = script.find('\n');
  std::string request(script.substr(0, at));
  pakt::ResponseCache cache;
  int64_t stored = 0;

  while (at != std::string_view::npos && at + 1 < script.size()) {
    const size_t end = script.find('\n', at + 1);
    const std::string_view line =
        script.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end;
    if (line.empty()) continue;
    const std::string text(line.substr(1));
    switch (line.front()) {
      case 'S': {
        const pakt::Object value(++stored);
        const std::vector<uint8_t> bytes = pakt::Encode(value);
        cache.Store(text, std::string(bytes.begin(), bytes.end()));
        pakt::Object found;
        Check(cache.Lookup(text, found));
        Check(found.Equals(value));
        Check(!cache.Empty());
        break;
      }
      case 'I': {
        const std::string resolved = pakt::ResolvePath(request, text);
        if (!text.empty() && text.front() == '/') {
          Check(resolved.compare(0, Host(request).size(), Host(request)) == 0);
        }
        cache.Invalidate(resolved);
        if (!resolved.empty() && resolved.find('*') == std::string::npos) {
          pakt::Object found;
          Check(!cache.Lookup(resolved, found));
        }
        break;
      }
      case 'L': {
        pakt::Object found;
        if (cache.Lookup(text, found)) Check(found.GetType() == pakt::Type::Integer);
        break;
      }
      case 'R':
        request = text;
        break;
      case 'G': {
        const std::string key = pakt::Client::GroupKeyOf(text);
        Check(text.compare(0, key.size(), key) == 0);
        break;
      }
      case 'C':
        cache.Clear();
        Check(cache.Empty());
        break;
      default:
        break;
    }
  }
  return 0;
}
