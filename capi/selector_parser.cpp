/*
 * Turns a repeated-capability selector string into a flat table of paths, one name per level, and
 * reports malformed input on the IVI session. Parse splits the selector at colons into levels and
 * at commas into tokens; AddToken adds each plain name or expanded range to a PendingPath. A comma
 * outside brackets ends the path, so FlushPath expands it into names_ through ExpandPaths.
 * NamesFit bounds the work before each name is added, and CheckDuplicates runs once at the end.
 * Names are interned as stem indexes into views of selector_, so the parser must outlive none of
 * the views it hands out and must not be copied.
 */
#include "capi/selector_parser.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "capi/status_map.h"
#include "platform/ivi_session/ivi_session.h"
#include "platform/text.h"

namespace {

// If recording the error fails (for example on a bad handle), that failure is returned instead of
// the selector's status.
ViStatus Report(ViSession vi, ViStatus status, const char* text) {
  const ViStatus recorded = IviSession_SetError(vi, status, text);
  return recorded != VI_SUCCESS ? recorded : status;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsPrefixChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsPrefixChar(c) || IsDigit(c); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The run of characters from the front of `text` that satisfy `accept`, taken off it.
template <class Accept>
std::string_view TakeWhile(std::string_view& text, Accept accept) {
  // Stops at the first character `accept` rejects; an empty run leaves `text` untouched.
  size_t n = 0;
  while (n < text.size() && accept(text[n])) ++n;
  std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

struct RangeEnd {
  std::string_view prefix;
  std::string_view digits;
};

// prefix digits, the whole of `text`; nothing when it is not that shape.
std::optional<RangeEnd> ReadRangeEnd(std::string_view text) {
  RangeEnd end;
  end.prefix = TakeWhile(text, IsPrefixChar);
  end.digits = TakeWhile(text, IsDigit);
  // Anything after the digits (a second prefix, a stray character) refuses the whole end: "ch1a"
  // is not a range end.
  if (end.prefix.empty() || end.digits.empty() || !text.empty()) return std::nullopt;
  return end;
}

// The decimal value of a digit run, or nothing beyond INT32_MAX.
std::optional<int64_t> ReadNumber(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    // Checked after each digit, so a value can exceed INT32_MAX by at most one digit before
    // refusal; the int64_t cannot overflow.
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return value;
}

}  // namespace

ViStatus ReportSelectorBadlyFormed(ViSession vi) {
  return Report(vi, capi_status::kBadlyFormedSelector,
                "The repeated capability selector is badly-formed.");
}

ViStatus ReportSelectorInvalidRange(ViSession vi) {
  return Report(vi, capi_status::kInvalidRange,
                "Invalid range specified in repeated capability selector.");
}

ViStatus ReportSelectorInvalidLevels(ViSession vi) {
  return Report(vi, capi_status::kInvalidLevels,
                "Invalid or inconsistent number of levels specified in repeated capability "
                "selector.");
}

CIviCSelectorParser::CIviCSelectorParser(const char* selector)
    : selector_(selector ? selector : "") {}

ViStatus CIviCSelectorParser::Parse(ViSession vi, bool rangesAllowed) {
  // A second call does not re-run the parse, so it answers success even when the first parse
  // failed.
  if (parsed_) return VI_SUCCESS;
  parsed_ = true;
  if (selector_.empty()) {
    // The empty selector is one path of one level holding an empty name.
    names_.push_back(NameOf(""));
    levels_ = 1;
    return VI_SUCCESS;
  }

  PendingPath pending;
  std::string_view rest = selector_;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Consecutive colons, and a leading or trailing colon, add no level.
    if (piece.empty()) continue;

    // The level is added before the piece is trimmed, so a blank or empty-bracket piece still
    // counts as a level with no names; FlushPath then drops the path without error.
    pending.AddLevel();
    piece = TrimText(piece);
    const bool group = !piece.empty() && piece.front() == '[';
    if (group) {
      if (piece.size() < 2 || piece.back() != ']') return ReportSelectorBadlyFormed(vi);
      piece = piece.substr(1, piece.size() - 2);
    }
    size_t tokenIndex = 0;
    while (!piece.empty()) {
      const size_t comma = piece.find(',');
      std::string_view token = piece.substr(0, comma);
      piece = comma == std::string_view::npos ? std::string_view() : piece.substr(comma + 1);
      // Empty tokens from ",," or a trailing comma are skipped and do not advance tokenIndex.
      if (token.empty()) continue;
      if (ViStatus status = AddToken(vi, token, group, tokenIndex++, pending, rangesAllowed);
          status != VI_SUCCESS) {
        return status;
      }
    }
  }
  if (ViStatus status = FlushPath(vi, pending); status != VI_SUCCESS) return status;
  return CheckDuplicates(vi);
}

ViStatus CIviCSelectorParser::AddToken(ViSession vi, std::string_view token, bool inGroup,
                                       size_t tokenIndex, PendingPath& pending,
                                       bool rangesAllowed) {
  // For "a:b1-b3,c:d" the pieces are "a", "b1-b3,c" and "d"; the token "c" has index 1 outside a
  // group, so the path a:[b1,b2,b3] is flushed as three paths and "c" starts a fresh one-level
  // path that "d" then extends.
  if (tokenIndex > 0 && !inGroup) {
    if (ViStatus status = FlushPath(vi, pending); status != VI_SUCCESS) return status;
    pending.Clear();
    pending.AddLevel();
  }
  // Taken after any flush, because Clear and AddLevel replace the level vectors.
  std::vector<Name>& level = pending.levels.back();

  const std::string_view trimmed = TrimBlanks(token);
  const size_t dash = trimmed.find('-');
  if (dash == std::string_view::npos) {
    if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), IsNameChar)) {
      return ReportSelectorBadlyFormed(vi);
    }
    if (!NamesFit(pending, 1)) return ReportSelectorBadlyFormed(vi);
    level.push_back(NameOf(trimmed));
    ++pending.names;
    return VI_SUCCESS;
  }

  const std::optional<RangeEnd> start = ReadRangeEnd(TrimBlanks(trimmed.substr(0, dash)));
  const std::optional<RangeEnd> end = ReadRangeEnd(TrimBlanks(trimmed.substr(dash + 1)));
  if (!start || !end) return ReportSelectorBadlyFormed(vi);
  // The range shape is checked before rangesAllowed, so a malformed token reports the same status
  // whether or not ranges are allowed.
  if (!rangesAllowed) return ReportSelectorBadlyFormed(vi);
  if (!EqualsNoCase(start->prefix, end->prefix)) return ReportSelectorInvalidRange(vi);
  const std::optional<int64_t> first = ReadNumber(start->digits);
  const std::optional<int64_t> last = ReadNumber(end->digits);
  if (!first || !last || *last < *first ||
      static_cast<uint64_t>(*last - *first) >= kMaxRangeNames) {
    return ReportSelectorInvalidRange(vi);
  }
  const size_t count = static_cast<size_t>(*last - *first) + 1;
  if (!NamesFit(pending, count)) return ReportSelectorBadlyFormed(vi);
  // The prefix holds no digit, so the number is exactly the digits that end each name.
  const uint32_t stem = StemOf(start->prefix);
  for (int64_t n = *first; n <= *last; ++n) level.push_back(Name{stem, static_cast<int32_t>(n)});
  pending.names += count;
  return VI_SUCCESS;
}

uint32_t CIviCSelectorParser::StemOf(std::string_view text) {
  // Stems are keyed by exact text, so "ch" and "CH" get different stems even though a range
  // accepts them as equal prefixes; the stem of the start is used.
  const auto [found, added] = stemIndex_.try_emplace(text, static_cast<uint32_t>(stems_.size()));
  if (added) stems_.push_back(text);
  return found->second;
}

CIviCSelectorParser::Name CIviCSelectorParser::NameOf(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && IsDigit(text[text.size() - 1 - digits])) ++digits;
  const std::string_view number = text.substr(text.size() - digits);
  const std::optional<int64_t> value =
      number.empty() || (number.size() > 1 && number.front() == '0') ? std::nullopt
                                                                      : ReadNumber(number);
  if (!value) return Name{StemOf(text), -1};
  return Name{StemOf(text.substr(0, text.size() - digits)), static_cast<int32_t>(*value)};
}

std::string CIviCSelectorParser::Spell(Name name) const {
  std::string text(stems_[name.stem]);
  // A number of -1 means the digits, if any, are already in the stem.
  if (name.number >= 0) text += std::to_string(name.number);
  return text;
}

void CIviCSelectorParser::PendingPath::AddLevel() {
  if (!levels.empty()) {
    const size_t alternatives = levels.back().size();
    // Multiplies in the alternatives of the level just finished, saturating at kMaxNames + 1 so
    // the product cannot overflow; two levels of 2 and 3 names leave leading at 6 when the third
    // is added.
    leading = alternatives != 0 && leading > kMaxNames / alternatives ? kMaxNames + 1
                                                                      : leading * alternatives;
  }
  levels.emplace_back();
}

void CIviCSelectorParser::PendingPath::Clear() {
  levels.clear();
  names = 0;
  leading = 1;
}

// Checked as each name comes, before it is made: levels only grow and gain names, so an expansion
// past a bound stays past it (unless a later level stays empty and the path expands to nothing,
// which is refused as well).
bool CIviCSelectorParser::NamesFit(const PendingPath& pending, size_t count) const {
  // Written as a subtraction from the bound so that the sum cannot wrap.
  if (count > kMaxNames - pending.names) return false;
  // Both factors are at most a little above kMaxNames: their product cannot overflow.
  const size_t combinations = pending.leading * (pending.levels.back().size() + count);
  return combinations <= kMaxPaths - PathCount() &&
         combinations <= (kMaxNames - names_.size()) / pending.levels.size();
}

ViStatus CIviCSelectorParser::FlushPath(ViSession vi, PendingPath& pending) {
  const auto& levels = pending.levels;
  // A path whose level count differs from the first expanded path's is refused, even when it would
  // expand to nothing.
  if (levels_ != 0 && levels_ != levels.size()) return ReportSelectorInvalidLevels(vi);
  if (levels.empty()) return VI_SUCCESS;
  for (const auto& level : levels) {
    if (level.empty()) return VI_SUCCESS;
  }
  // Both bounds were held as each name came (NamesFit).
  levels_ = levels.size();
  ExpandPaths(levels);
  return VI_SUCCESS;
}

// Every combination of one name per level, the first level varying slowest. Counted like an
// odometer rather than by recursion: a selector may have as many levels as it has characters.
void CIviCSelectorParser::ExpandPaths(const std::vector<std::vector<Name>>& levels) {
  std::vector<size_t> choice(levels.size(), 0);
  while (true) {
    for (size_t level = 0; level < levels.size(); ++level) {
      names_.push_back(levels[level][choice[level]]);
    }
    size_t level = levels.size();
    // Advances the last level like an odometer digit; on wrapping it resets to 0 and carries left,
    // and a carry out of the first level means every combination is written. For [a,b] and [x,y]
    // this gives a:x, a:y, b:x, b:y.
    while (level > 0 && ++choice[level - 1] == levels[level - 1].size()) {
      choice[--level] = 0;
    }
    if (level == 0) return;
  }
}

// Paths compare by the bytes of their Names: equal bytes are equal Names, and equal Names equal
// texts, byte for byte.
ViStatus CIviCSelectorParser::CheckDuplicates(ViSession vi) const {
  // Guarantees Name has no padding bytes, so comparing raw bytes is comparing fields.
  static_assert(std::has_unique_object_representations_v<Name>);
  const char* const bytes = reinterpret_cast<const char*>(names_.data());
  const size_t pathBytes = levels_ * sizeof(Name);
  std::unordered_set<std::string_view> seen(PathCount());
  for (size_t path = 0; path < PathCount(); ++path) {
    if (!seen.emplace(bytes + path * pathBytes, pathBytes).second) {
      return ReportSelectorBadlyFormed(vi);
    }
  }
  return VI_SUCCESS;
}

ViStatus CIviCSelectorParser::GetLevelName(ViSession vi, bool rangesAllowed, size_t pathIndex,
                                           size_t levelIndex, std::string& name) {
  if (ViStatus status = Parse(vi, rangesAllowed); status != VI_SUCCESS) return status;
  if (pathIndex >= PathCount()) return ReportSelectorBadlyFormed(vi);
  if (levelIndex >= levels_) return ReportSelectorInvalidLevels(vi);
  // Paths lie end to end: with 2 levels, path 3 level 1 is names_[7].
  name = Spell(names_[pathIndex * levels_ + levelIndex]);
  return VI_SUCCESS;
}
