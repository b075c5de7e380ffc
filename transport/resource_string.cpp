/*
 * Splits the resource name of Initialize into controller entries and normalises each:
 * SplitResourceList first, then NormalizeResourceString on every entry, then SplitResourceSuffix
 * to part host from instrument number or slot list, with IsSlotSuffix and EscapeResourceHost for
 * those parts. SplitResourceSuffix looks for lower-case markers, so it expects an entry already
 * lowered by NormalizeResourceString.
 */
#include "transport/resource_string.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <locale>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>

namespace {

// Resource names are ASCII; the classic locale keeps case folding independent of the user's.
const std::locale& Classic() { return std::locale::classic(); }

bool IsResourceSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the instrument number the way std::stoi does (leading blanks, sign, digits, anything
// after them ignored), but reports failure instead of throwing.
bool ReadInstrumentNumber(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && IsResourceSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first = i;
  int64_t magnitude = 0;
  // One past INT_MAX, the magnitude of INT_MIN: "-2147483648" is accepted, "2147483648" rejected
  // below.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Stopping once past kLimit keeps a long digit run from overflowing int64_t.
    if (magnitude > kLimit) return false;
  }
  // No digits, as in "::instx", fails.
  if (i == first) return false;
  if (!negative && magnitude == kLimit) return false;
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

std::deque<std::string> SplitOnChar(const std::string& text, char delimiter) {
  std::deque<std::string> pieces;
  boost::algorithm::split(pieces, text, [delimiter](char c) { return c == delimiter; },
                          boost::algorithm::token_compress_off);
  return pieces;
}

std::deque<std::string> SplitResourceList(const std::string& text) {
  std::string compact = text;
  // Blanks go before the delimiter is chosen, so "a | b" gives "a" and "b".
  compact.erase(std::remove_if(compact.begin(), compact.end(), IsResourceSpace), compact.end());
  if (compact.find('|') != std::string::npos) return SplitOnChar(compact, '|');
  // With "::slot" anywhere, commas belong to the slot list and the whole text stays one entry.
  if (compact.find(',') != std::string::npos &&
      !boost::algorithm::icontains(compact, "::slot", Classic())) {
    return SplitOnChar(compact, ',');
  }
  return {compact};
}

void NormalizeResourceString(std::string& entry) {
  boost::algorithm::to_lower(entry, Classic());
  if (entry.starts_with("tcpip")) {
    size_t board = entry.find("::");
    if (board != std::string::npos) entry.erase(0, board + 2);
  }
  boost::algorithm::erase_last(entry, "::instr");
  size_t inst = entry.find("::inst");
  if (inst == std::string::npos) return;
  int number = 0;
  if (!ReadInstrumentNumber(entry.substr(inst + 6), number)) throw ResourceStringError();
  // A nonzero instrument number stays in the entry for SplitResourceSuffix.
  if (number == 0) entry.erase(inst);
}

std::string SplitResourceSuffix(std::string& entry) {
  std::string suffix;
  if (size_t inst = entry.find("::inst"); inst != std::string::npos) {
    suffix = entry.substr(inst + 6);
    entry.erase(inst);
  } else if (size_t slot = entry.find("::slot"); slot != std::string::npos) {
    // Skipping only "::" keeps the word "slot" in the suffix for IsSlotSuffix.
    suffix = entry.substr(slot + 2);
    entry.erase(slot);
  }
  return suffix;
}

bool IsSlotSuffix(const std::string& suffix) {
  return boost::algorithm::istarts_with(suffix, "slot", Classic());
}

// A host already holding "%25" becomes "%2525".
void EscapeResourceHost(std::string& host) { boost::algorithm::replace_all(host, "%", "%25"); }
