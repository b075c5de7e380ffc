/*
 * Turns one option string into the session's DriverOptions, slot list and slot map.
 * ParseOptionString strips blanks and keeps a cased copy beside a lower-cased one. It restores
 * missing commas in both, then splits the lowered text at the first "driversetup". The part before
 * goes through the six boolean IVI options; the part after is cut into entries for the key table,
 * the slots parser or the session's hook, with slot entries drawing on a SlotBudget that each
 * parse refills. Every refusal leaves through Fail as an InternalException, before the default
 * model and the logs are reached.
 */
#include "session/driver_options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "session/error_catalog.h"
#include "session/function_logger.h"
#include "session/internal_exception.h"

namespace {

// Found by plain search in the lowered text, so its first occurrence, wherever it stands, ends the
// IVI part.
constexpr std::string_view kDriverSetupName = "driversetup";

// Every name that may begin an option or a DriverSetup key, in the order separators are restored.
constexpr std::array<std::string_view, 35> kSeparatedNames = {
    "queryinstrstatus", "simulate", "cache", "recordcoercions", "interchangecheck", "rangecheck",
    "driversetup", "model", "trace", "tracename", "tracearray", "tracearraysizemax",
    "tracesizemax", "tracesaveinterval", "debugprint", "logfile", "selftestlogfile", "loglevel",
    "logmode", "preferpcieconnection", "ddscontrol", "ddsdata", "ddsnetworkinterface",
    "ddsdebuglevel", "ddstransportdebuglevel", "preferddsconnection", "ddsconnection",
    "allowinvalidcal", "lb6600timeout", "initializedfromivi", "datareaderenabled", "slots",
    "individualrelaymode", "enablepathdelay", "pathdelayms"};

// Keys of the COM layer's method trace; it reads them from DriverSetup itself.
constexpr std::array<std::string_view, 6> kTraceKeys = {
    "trace", "tracename", "tracearray", "tracearraysizemax", "tracesizemax", "tracesaveinterval"};

// Keys whose values are file paths: Linux file names are case-sensitive.
constexpr std::array<std::string_view, 2> kPathKeys = {"logfile", "selftestlogfile"};

// Slot numbers are group * 100 + slot; this keeps groups and ranges to a sane size.
constexpr int64_t kMaxSlotNumber = 99'999;

// Builds the catalogue text for code with argument put in its first %s; being noreturn, callers
// need no value after it.
[[noreturn]] void Fail(HRESULT code, std::string_view argument) {
  throw InternalException(code, ErrorCatalog::FormatErrorMessage(code, argument));
}

bool IsOptionWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Changes only A to Z and maps each byte to one byte, so the lowered text keeps the length and
// positions of the cased copy.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// True when the name found at `pos` is part of a longer listed name written around it.
bool InsideLongerName(std::string_view text, std::size_t pos, std::string_view name) {
  // Example: in "x=1selftestlogfile=a" the name "logfile" sits at k = 8 inside "selftestlogfile",
  // and the fifteen characters from pos - 8 spell that name, so no comma goes in. The pos >= k
  // test keeps pos - k from wrapping.
  for (std::string_view longer : kSeparatedNames) {
    if (longer.size() <= name.size()) continue;
    for (std::size_t k = longer.find(name); k != std::string_view::npos;
         k = longer.find(name, k + 1)) {
      if (pos >= k && text.substr(pos - k, longer.size()) == longer) return true;
    }
  }
  return false;
}

// `mirror`, when given, has the same length as `text` and receives the same insertions.
void InsertSeparators(std::string& text, std::string* mirror) {
  // Each insertion shifts the text, but every name searches again from the start and the mirror
  // gets the same comma at the same place, so offsets in text and mirror stay equal.
  for (std::string_view name : kSeparatedNames) {
    for (std::size_t pos = text.find(name); pos != std::string::npos;
         pos = text.find(name, pos + 1)) {
      // Only a name followed by its "=" starts a key; anywhere else it is part of a value.
      const std::size_t after = pos + name.size();
      if (after >= text.size() || text[after] != '=') continue;
      if (InsideLongerName(text, pos, name)) continue;
      // A name at the start, or right after "=" or ",", is already separated; after "=" it is the
      // first DriverSetup key, as "model" in "driversetup=model=x".
      if (pos != 0 && text[pos - 1] != '=' && text[pos - 1] != ',') {
        text.insert(pos, 1, ',');
        if (mirror != nullptr) mirror->insert(pos, 1, ',');
      }
      // Only the first occurrence of each name that stands as a key is looked at; later ones are
      // not separated here.
      break;
    }
  }
}

// Starting from a default-built record sets every other field back to its member initializer, such
// as cache true and logMode "w", so nothing of an earlier parse remains.
void ResetParsedOptions(DriverOptions& options) {
  DriverOptions defaults;
  defaults.driverSetup = std::move(options.driverSetup);
  defaults.resourceName = std::move(options.resourceName);
  defaults.reset = options.reset;
  defaults.idQuery = options.idQuery;
  options = std::move(defaults);
}

void ApplyIviOption(DriverOptions& options, std::string_view piece) {
  const std::size_t eq = piece.find('=');
  // A piece without "=", including the empty piece of an empty IVI part or a doubled comma, is
  // skipped with no error.
  if (eq == std::string_view::npos) return;
  const std::string name(piece.substr(0, eq));
  const std::string value(piece.substr(eq + 1));

  bool* field = nullptr;
  if (name == "queryinstrstatus") field = &options.queryInstrStatus;
  else if (name == "simulate") field = &options.simulate;
  else if (name == "cache") field = &options.cache;
  else if (name == "recordcoercions") field = &options.recordCoercions;
  else if (name == "interchangecheck") field = &options.interchangeCheck;
  else if (name == "rangecheck") field = &options.rangeCheck;
  else Fail(E_IVI_BAD_OPTION_NAME, name);

  const bool on = ParseBool(value);
  // The driver can neither record coercions nor check interchangeability.
  if (on && (name == "recordcoercions" || name == "interchangecheck")) {
    // "false" is still accepted for these two names, so only turning them on is refused.
    Fail(E_IVI_BAD_OPTION_VALUE, value);
  }
  *field = on;
}

void ApplyIviOptions(DriverOptions& options, std::string_view part) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = part.find(',', start);
    // When no comma is left, comma - start wraps to a huge count that substr clamps, so the last
    // piece runs to the end.
    ApplyIviOption(options, part.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// Calls entry(begin, end) for each DriverSetup entry of `text` from `start` on. Entries end at
// the commas that are not inside the next parenthesised group, so that a slots list stays one
// entry.
template <class Entry>
void ForEachDriverSetupEntry(std::string_view text, std::size_t start, Entry&& entry) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t open = text.find('(', start);
  std::size_t close = text.find(')', start);
  std::size_t pos = start;
  while (true) {
    // Found once and found again only when passed, so long strings stay linear.
    if (open != npos && open < pos) open = text.find('(', pos);
    if (close != npos && close < pos) close = text.find(')', pos);
    std::size_t comma = text.find(',', pos);
    // Example: for "slots=(101,102),model=x" open is 6, close 14 and the first comma 10; it lies
    // between them, so the search moves on to the comma at 15 and the first entry is
    // "slots=(101,102)".
    if (open != npos && close != npos && comma != npos && open < comma && comma < close) {
      comma = text.find(',', close);
    }
    const std::size_t end = comma == npos ? text.size() : comma;
    entry(pos, end);
    if (comma == npos) break;
    pos = comma + 1;
  }
}

// `text` is lower-cased; `original` is the same text with its letter case.
void ApplyDriverSetup(OptionParseTarget& target, std::string_view text, std::string_view original,
                      std::size_t start) {
  ForEachDriverSetupEntry(text, start, [&](std::size_t pos, std::size_t end) {
    const std::string_view entry = text.substr(pos, end - pos);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return;
    std::string key(entry.substr(0, eq));
    if (IsOneOf(key, kTraceKeys)) return;
    const std::string_view source = IsOneOf(key, kPathKeys) ? original : text;
    // pos and eq index the whole text, and original has the same length and separators, so the
    // same offsets cut the cased value.
    std::string value(source.substr(pos + eq + 1, end - pos - eq - 1));
    ApplyDriverSetupEntry(target, std::move(key), std::move(value));
  });
}

// The DriverSetup part as the DriverSetup property reports it: lower-cased like every name and
// value, except the log paths, which keep the case the logs are opened with.
std::string StoredDriverSetup(std::string_view text, std::string_view original, std::size_t start) {
  // Offsets into stored are offsets into text minus start, and each replacement keeps its length.
  // Example: "driversetup=logfile=run.log", written with "Run.log", gives start 12 and value 20;
  // seven characters at 8 are replaced, storing "logfile=Run.log".
  std::string stored(text.substr(start));
  ForEachDriverSetupEntry(text, start, [&](std::size_t pos, std::size_t end) {
    const std::string_view entry = text.substr(pos, end - pos);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || !IsOneOf(entry.substr(0, eq), kPathKeys)) return;
    const std::size_t value = pos + eq + 1;
    stored.replace(value - start, end - value, original.substr(value, end - value));
  });
  return stored;
}

using EntrySetter = void (*)(DriverOptions&, const std::string&);
struct DriverSetupKey {
  std::string_view key;
  EntrySetter apply;
};

// "slots" is not here: it writes the slot list and map, not the record.
const std::array<DriverSetupKey, 20> kDriverSetupKeys = {{
    {"debugprint", [](DriverOptions& o, const std::string& v) { o.debugPrint = ParseBool(v); }},
    {"logfile", [](DriverOptions& o, const std::string& v) { o.logFile = v; }},
    {"selftestlogfile", [](DriverOptions& o, const std::string& v) { o.selfTestLogFile = v; }},
    {"loglevel", [](DriverOptions& o, const std::string& v) { o.logLevel = ParseInt(v); }},
    {"logmode", [](DriverOptions& o, const std::string& v) { o.logMode = v; }},
    {"preferpcieconnection",
     [](DriverOptions& o, const std::string& v) { o.preferPcieConnection = ParseBool(v); }},
    {"ddscontrol", [](DriverOptions& o, const std::string& v) { o.ddsControl = ParseBool(v); }},
    {"ddsdata", [](DriverOptions& o, const std::string& v) { o.ddsData = ParseBool(v); }},
    {"ddsnetworkinterface",
     [](DriverOptions& o, const std::string& v) { o.ddsNetworkInterface = v; }},
    {"ddsdomainid", [](DriverOptions& o, const std::string& v) { o.ddsDomainId = ParseInt(v); }},
    {"preferddsconnection",
     [](DriverOptions& o, const std::string& v) { o.ddsControl = o.ddsData = ParseBool(v); }},
    {"ddsconnection",
     [](DriverOptions& o, const std::string& v) { o.ddsControl = o.ddsData = ParseBool(v); }},
    {"ddsnetworkdebug",
     [](DriverOptions& o, const std::string& v) { o.ddsNetworkDebug = ParseBool(v); }},
    {"ddsdebuglevel",
     [](DriverOptions& o, const std::string& v) { o.ddsDebugLevel = ParseInt(v); }},
    {"ddstransportdebuglevel",
     [](DriverOptions& o, const std::string& v) { o.ddsTransportDebugLevel = ParseInt(v); }},
    {"allowinvalidcal",
     [](DriverOptions& o, const std::string& v) { o.allowInvalidCal = ParseBool(v); }},
    {"lb6600timeout",
     [](DriverOptions& o, const std::string& v) {
       // The only key here that range-checks its number: "0" is accepted, "-5" refused after
       // ParseInt reads it.
       o.lb6600Timeout = ParseInt(v);
       if (o.lb6600Timeout < 0) Fail(E_IVI_BAD_OPTION_VALUE, v);
     }},
    {"initializedfromivi",
     [](DriverOptions& o, const std::string& v) { o.initializedFromIvi = ParseBool(v); }},
    {"datareaderenabled",
     [](DriverOptions& o, const std::string& v) { o.dataReaderEnabled = ParseBool(v); }},
    {"model", [](DriverOptions& o, const std::string& v) { o.model = v; }},
}};

// A slot number: decimal digits only, at most kMaxSlotNumber.
int64_t ParseSlotNumber(std::string_view digits, const std::string& wholeValue) {
  // Checking the limit after each digit keeps n at most 999,999 before it is refused; "100000"
  // fails at its sixth digit, while "007" gives 7.
  if (digits.empty()) Fail(E_IVI_BAD_OPTION_VALUE, wholeValue);
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') Fail(E_IVI_BAD_OPTION_VALUE, wholeValue);
    n = n * 10 + (c - '0');
    if (n > kMaxSlotNumber) Fail(E_IVI_BAD_OPTION_VALUE, wholeValue);
  }
  return n;
}

// Takes what one slots piece adds from the budget, or refuses the whole value.
void Spend(SlotBudget& budget, int64_t slots, std::size_t textPerSlot, const std::string& value) {
  // Example: "103-105=ab" costs 3 entries and 6 bytes, since each slot of a range stores its own
  // copy of the text.
  const auto count = static_cast<std::size_t>(slots);
  if (count > budget.entries) Fail(E_IVI_BAD_OPTION_VALUE, value);
  // Refuses when count * textPerSlot would exceed textBytes, tested by division so the product is
  // never formed.
  if (textPerSlot != 0 && count > budget.textBytes / textPerSlot) {
    Fail(E_IVI_BAD_OPTION_VALUE, value);
  }
  budget.entries -= count;
  budget.textBytes -= count * textPerSlot;
}

void AddToGroup(std::vector<std::string>& groups, int64_t group, const std::string& slots) {
  const auto index = static_cast<std::size_t>(group);
  // Groups are indexed by number / 100; with slot numbers capped at 99,999 the vector stays within
  // 1000 entries, and the empty ones filled here are dropped when slotList is built.
  if (groups.size() <= index) groups.resize(index + 1);
  if (!groups[index].empty()) groups[index] += ',';
  groups[index] += slots;
}

}  // namespace

void InsertOptionSeparators(std::string& text) { InsertSeparators(text, nullptr); }

bool ParseBool(const std::string& value) {
  if (value == "true" || value == "vi_true" || value == "1") return true;
  if (value == "false" || value == "vi_false" || value == "0") return false;
  Fail(E_IVI_BAD_OPTION_VALUE, value);
}

LONG ParseInt(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && IsOptionWhiteSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i >= value.size() || value[i] < '0' || value[i] > '9') Fail(E_IVI_BAD_OPTION_VALUE, value);
  // One past the largest magnitude, so that -2147483648 is still read.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    if (magnitude > kLimit) Fail(E_IVI_BAD_OPTION_VALUE, value);
  }
  const int64_t n = negative ? -magnitude : magnitude;
  // Example: "2147483648" reaches magnitude 2147483648, equal to kLimit, and is refused only here,
  // while "-2147483648" passes as INT32_MIN; reading stops at the first non-digit, so "12ms" gives
  // 12.
  if (n > INT32_MAX) Fail(E_IVI_BAD_OPTION_VALUE, value);
  return static_cast<LONG>(n);
}

void ParseSlotsOption(std::deque<std::string>& slotList, std::map<std::string, std::string>& slotMap,
                      std::string value, SlotBudget& budget) {
  // Content lies between the first "(" and the last ")"; with no ")" it runs to the end, and ")("
  // is refused.
  const std::size_t open = value.find('(');
  if (open == std::string::npos) Fail(E_IVI_BAD_OPTION_VALUE, value);
  std::size_t close = value.rfind(')');
  if (close == std::string::npos) close = value.size();
  if (close < open) Fail(E_IVI_BAD_OPTION_VALUE, value);
  const std::string_view content = std::string_view(value).substr(open + 1, close - open - 1);

  std::vector<std::string> groups;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = content.find(',', start);
    const std::string_view piece = content.substr(start, comma - start);
    const std::size_t eq = piece.find('=');
    const std::size_t dash = piece.find('-');
    // A dash counts only before any "=", so in "210=a-b" the dash belongs to the text and the
    // piece is one slot.
    const bool isRange = dash != std::string_view::npos && (eq == std::string_view::npos || dash < eq);
    if (!isRange) {
      const std::string_view number = piece.substr(0, eq);
      const int64_t n = ParseSlotNumber(number, value);
      Spend(budget, 1, eq == std::string_view::npos ? 0 : piece.size() - eq - 1, value);
      if (eq != std::string_view::npos) {
        // Single slots are keyed by their digits as written and range slots by std::to_string, so
        // "0210=x" keys "0210" while "209-210=x" keys "210".
        slotMap.emplace(std::string(number), std::string(piece.substr(eq + 1)));
      }
      // Example: "(101,103-105,210=x)" gives group 1 = "1,3,4,5" and group 2 = "10", so slotList
      // is {"1,3,4,5", "10"} and slotMap maps "210" to "x".
      AddToGroup(groups, n / 100, std::to_string(n % 100));
    } else {
      const int64_t a = ParseSlotNumber(piece.substr(0, dash), value);
      const std::size_t bEnd = eq == std::string_view::npos ? piece.size() : eq;
      const int64_t b = ParseSlotNumber(piece.substr(dash + 1, bEnd - dash - 1), value);
      // A range needs a < b, so "5-5" and "7-3" are refused; one slot is written without a dash.
      if (a >= b) Fail(E_IVI_BAD_OPTION_VALUE, value);
      Spend(budget, b - a + 1, eq == std::string_view::npos ? 0 : piece.size() - eq - 1, value);
      std::string run;
      for (int64_t n = a; n <= b; ++n) {
        if (eq != std::string_view::npos) {
          slotMap.emplace(std::to_string(n), std::string(piece.substr(eq + 1)));
        }
        if (!run.empty()) run += ',';
        run += std::to_string(n % 100);
      }
      AddToGroup(groups, a / 100, run);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Groups no piece touched stay empty and are left out, so slotList holds only groups with slots,
  // lowest group first.
  for (std::string& group : groups) {
    if (!group.empty()) slotList.push_back(std::move(group));
  }
}

void ApplyDriverSetupEntry(OptionParseTarget& target, std::string key, std::string value) {
  for (const DriverSetupKey& entry : kDriverSetupKeys) {
    if (entry.key == key) {
      entry.apply(target.options, value);
      return;
    }
  }
  if (key == "slots") {
    ParseSlotsOption(target.slotList, target.slotMap, std::move(value), target.slotBudget);
  } else if (target.handleDriverSetupEntry) {
    target.handleDriverSetupEntry(std::move(key), std::move(value));
  } else {
    Fail(E_IVI_BAD_OPTION_NAME, key);
  }
}

void OpenOptionLogs(const DriverOptions& options, FunctionLogger* functionLogger,
                    SelfTestLogger* selfTestLogger) {
  if (functionLogger != nullptr && !options.logFile.empty()) {
    functionLogger->openFile(options.logFile, options.logMode);
    // The log level is set only when a call-log file is opened.
    functionLogger->setLogLevel(options.logLevel);
  }
  if (selfTestLogger != nullptr && !options.selfTestLogFile.empty()) {
    selfTestLogger->openFile(options.selfTestLogFile, options.logMode);
  }
}

void ParseOptionString(OptionParseTarget& target, std::string optionString) {
  DriverOptions& options = target.options;
  ResetParsedOptions(options);
  target.slotList.clear();
  target.slotMap.clear();
  target.slotBudget = SlotBudget{};

  // Names and values are matched on `text`; log paths are taken from `original`, which keeps the
  // caller's letter case and has the same length and separators.
  std::string original;
  original.reserve(optionString.size());
  // Blanks are dropped everywhere, values included: "Log File=a b.log" becomes "LogFile=ab.log".
  for (char c : optionString) {
    if (!IsOptionWhiteSpace(c)) original.push_back(c);
  }
  // An empty or all-blank string returns here, before the default model and the logs, so model
  // stays empty and no log is opened.
  if (original.empty()) return;
  std::string text(original.size(), '\0');
  std::transform(original.begin(), original.end(), text.begin(), AsciiLower);

  // Runs before the split, so a DriverSetup written straight after the IVI options, as in
  // "simulate=truedriversetup=model=x", gets its comma too.
  InsertSeparators(text, &original);

  const std::size_t p = text.find(kDriverSetupName);
  std::string_view iviPart = text;
  std::size_t driverSetupStart = std::string::npos;
  if (p != std::string::npos) {
    // The IVI part stops one character before the name, dropping the comma in front of it.
    // Example: "simulate=true,driversetup=model=x" has p 14, IVI part "simulate=true", and
    // DriverSetup starting at 26 with "model=x".
    iviPart = std::string_view(text).substr(0, p == 0 ? 0 : p - 1);
    // The name and the one character after it; a string that ends there has an empty DriverSetup.
    driverSetupStart = std::min(p + kDriverSetupName.size() + 1, text.size());
    options.driverSetup = StoredDriverSetup(text, original, driverSetupStart);
  }

  // IVI options run first, so an error there is reported before any DriverSetup entry is applied.
  ApplyIviOptions(options, iviPart);
  if (driverSetupStart != std::string::npos) {
    ApplyDriverSetup(target, text, original, driverSetupStart);
  }

  if (options.model.empty() && target.getDefaultModel) options.model = target.getDefaultModel();
  OpenOptionLogs(options, target.functionLogger, target.selfTestLogger);
}
