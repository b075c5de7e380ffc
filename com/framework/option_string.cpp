// The option string of Initialize and its DriverSetup part: the six IVI options, the DriverSetup
// keys the driver itself reads (Model and the trace settings), and the two maps every later
// lookup of an option or DriverSetup value reads.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "com/framework/driver.h"
#include "platform/text.h"

namespace {

enum class BoolSpelling { True, False, Neither };

BoolSpelling ReadBool(std::string_view value) {
  for (std::string_view spelling : {"true", "VI_TRUE", "1"})
    if (EqualsNoCase(value, spelling)) return BoolSpelling::True;
  for (std::string_view spelling : {"false", "VI_FALSE", "0"})
    if (EqualsNoCase(value, spelling)) return BoolSpelling::False;
  return BoolSpelling::Neither;
}

// White space, a sign and the digits up to the first other character; no digits read as 0, and
// a number beyond 32 bits stops at the nearest limit.
int32_t ReadInteger(std::string_view value) {
  size_t at = value.find_first_not_of(kWhiteSpace);
  if (at == std::string_view::npos) return 0;
  bool negative = false;
  if (value[at] == '+' || value[at] == '-') negative = value[at++] == '-';
  int64_t number = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    number = number * 10 + (value[at] - '0');
    if (number > int64_t{INT32_MAX} + 1) break;
  }
  if (negative) number = -number;
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

constexpr std::string_view kSeparators = ",=";

// Where the DriverSetup value begins, or npos when the text has none; `keyword` is where the
// DriverSetup keyword begins.
size_t FindDriverSetup(std::string_view text, size_t* keyword) {
  const std::string upper = UpperText(text);
  constexpr std::string_view kWithEquals = "DRIVERSETUP=";
  constexpr std::string_view kWithBlank = "DRIVERSETUP ";
  size_t found = upper.find(kWithEquals);
  if (found != std::string::npos) {
    *keyword = found;
    return found + kWithEquals.size();
  }
  found = upper.find(kWithBlank);
  if (found == std::string::npos) return std::string_view::npos;
  const size_t after = found + kWithBlank.size();
  const size_t other = upper.find_first_not_of(kWhiteSpace, after);
  if (other == std::string::npos) {
    *keyword = found;
    return text.size();
  }
  if (upper[other] != '=') return std::string_view::npos;
  *keyword = found;
  return other + 1;
}

}  // namespace

void CDriver::SplitOptionPairs(std::string_view text, OptionPairs* pairs) {
  // Where each name stands in `pairs`, so a text of many pairs is read in one pass.
  std::unordered_map<std::string, size_t> placeOf;
  for (size_t place = 0; place < pairs->size(); ++place) {
    placeOf.emplace((*pairs)[place].first, place);
  }
  size_t at = 0;
  while (at < text.size()) {
    if (kSeparators.find(text[at]) != std::string_view::npos) {
      ++at;
      continue;
    }
    // A name run of as many characters as it can hold; no pair starts inside it unless this
    // one does.
    const size_t equals = text.find_first_of(kSeparators, at);
    if (equals == std::string_view::npos) return;
    if (text[equals] == ',') {
      at = equals;
      continue;
    }
    const size_t valueEnd = std::min(text.find_first_of(kSeparators, equals + 1), text.size());
    if (valueEnd == equals + 1) {
      at = equals + 1;
      continue;
    }
    std::string name(TrimText(text.substr(at, equals - at)));
    std::string value(TrimText(text.substr(equals + 1, valueEnd - equals - 1)));
    const auto [place, added] = placeOf.try_emplace(name, pairs->size());
    if (added) {
      pairs->emplace_back(std::move(name), std::move(value));
    } else {
      (*pairs)[place->second].second = std::move(value);
    }
    at = valueEnd;
  }
}

HRESULT CDriver::ParseOptionString(std::string_view optionString) {
  optionMap_.clear();
  if (optionString.empty()) return S_OK;
  size_t keyword = optionString.size();
  const size_t driverSetup = FindDriverSetup(optionString, &keyword);
  if (driverSetup != std::string_view::npos) {
    HRESULT hr = ProcessDriverSetup(optionString.substr(driverSetup));
    if (FAILED(hr)) return hr;
  }
  OptionPairs pairs;
  SplitOptionPairs(optionString.substr(0, keyword), &pairs);
  for (const auto& [name, value] : pairs) {
    HRESULT hr = ProcessInitOption(name, value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CDriver::ProcessInitOption(std::string_view name, std::string_view value) {
  if (name.empty()) return ReportInvalidValue("ProcessInitOption", "strNameIn", 0);
  if (value.empty()) return ReportInvalidValue("ProcessInitOption", "strValueIn", 0);
  const std::string key = LowerText(TrimText(name));
  const std::string_view trimmed = TrimText(value);
  struct Flag {
    std::string_view name;
    bool IviOptions::*flag;
  };
  static constexpr Flag kFlags[] = {
      {"cache", &IviOptions::cache},
      {"interchangecheck", &IviOptions::interchangeCheck},
      {"queryinstrstatus", &IviOptions::queryInstrStatus},
      {"rangecheck", &IviOptions::rangeCheck},
      {"recordcoercions", &IviOptions::recordCoercions},
      {"simulate", &IviOptions::simulate},
  };
  for (const Flag& flag : kFlags) {
    if (key != flag.name) continue;
    const BoolSpelling spelling = ReadBool(trimmed);
    if (spelling == BoolSpelling::Neither) return ReportError(MessageId::UnknownOptionValue, {trimmed});
    options_.*flag.flag = spelling == BoolSpelling::True;
  }
  optionMap_.insert_or_assign(key, std::string(trimmed));
  return S_OK;
}

HRESULT CDriver::ProcessDriverSetup(std::string_view text) {
  driverSetupMap_.clear();
  driverSetup_ = text;
  std::string rewritten(text);
  constexpr std::string_view kColon = "NumPhases:";
  for (size_t at = rewritten.find(kColon); at != std::string::npos;
       at = rewritten.find(kColon, at + kColon.size())) {
    rewritten[at + kColon.size() - 1] = '=';
  }
  OptionPairs pairs;
  SplitOptionPairs(rewritten, &pairs);
  for (const auto& [name, value] : pairs) {
    HRESULT hr = ProcessDriverSetupOption(name, value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CDriver::ProcessDriverSetupOption(std::string_view name, std::string_view value) {
  const std::string key = LowerText(TrimText(name));
  HRESULT hr = S_OK;
  CTraceSession& trace = *GetTraceSession();
  if (key == "model") {
    instrumentModel_ = value;
  } else if (key == "trace" || key == "tracearray") {
    const BoolSpelling spelling = ReadBool(value);
    if (spelling == BoolSpelling::Neither) {
      hr = ReportError(MessageId::UnknownOptionValue, {value});
    } else if (key == "trace") {
      // Off is off whatever the trace's state, also after a Close left the flag on.
      trace.SetTraceFlag(spelling == BoolSpelling::True);
    } else {
      trace.SetTraceArray(spelling == BoolSpelling::True);
    }
  } else if (key == "tracename") {
    trace.SetTraceName(std::string(value));
  } else if (key == "tracesizemax") {
    trace.SetSizeMax(ReadInteger(value));
  } else if (key == "tracearraysizemax") {
    trace.SetArraySizeMax(ReadInteger(value));
  } else if (key == "tracesaveinterval") {
    trace.SetSaveInterval(ReadInteger(value));
  } else if (key == "tracetransform") {
    trace.SetStylesheet(std::string(value));
  }
  driverSetupMap_.insert_or_assign(key, std::string(value));
  return hr;
}
