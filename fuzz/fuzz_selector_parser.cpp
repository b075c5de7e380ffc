// Repeated-capability selectors as IVI-C callers pass them. The first byte says whether ranges
// are allowed (its low bit), the rest is the selector, cut at its first zero as a C string is.
// A valid selector must give at most the cap of paths, all of one number of levels, none twice,
// every name made of the name characters (the empty selector's one empty name aside); a refusal
// must be one of the three selector statuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "capi/selector_parser.h"
#include "capi/status_map.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '!';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool rangesAllowed = data[0] & 1;
  const std::string selector(reinterpret_cast<const char*>(data + 1), size - 1);
  CIviCSelectorParser parser(selector.c_str());
  const ViStatus status = parser.Parse(VI_NULL, rangesAllowed);
  if (status != VI_SUCCESS) {
    Check(status == capi_status::kBadlyFormedSelector || status == capi_status::kInvalidRange ||
          status == capi_status::kInvalidLevels);
    return 0;
  }
  Check(parser.PathCount() <= CIviCSelectorParser::kMaxPaths);
  Check(parser.PathCount() == 0 || parser.LevelCount() > 0);
  Check(parser.PathCount() * parser.LevelCount() <= CIviCSelectorParser::kMaxNames);
  std::set<std::vector<std::string>> seen;
  const bool empty = std::string(selector.c_str()).empty();
  for (size_t index = 0; index < parser.PathCount(); ++index) {
    std::vector<std::string> path(parser.LevelCount());
    for (size_t level = 0; level < path.size(); ++level) {
      Check(parser.GetLevelName(VI_NULL, rangesAllowed, index, level, path[level]) == VI_SUCCESS);
      Check(!path[level].empty() || empty);
      for (char c : path[level]) Check(IsNameChar(c));
    }
    Check(seen.insert(path).second);
  }
  if (parser.PathCount() > 0) {
    std::string name;
    Check(parser.GetLevelName(VI_NULL, rangesAllowed, parser.PathCount(), 0, name) ==
          capi_status::kBadlyFormedSelector);
    Check(parser.GetLevelName(VI_NULL, rangesAllowed, 0, parser.LevelCount(), name) ==
          capi_status::kInvalidLevels);
  }
  return 0;
}
