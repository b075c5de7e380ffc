#pragma once
// The option string of Initialize and its DriverSetup part, turned into the session's option
// record, slot list and slot map; the parse ends by opening the call log and the self-test log
// that DriverSetup names.
//
// The session calls, at each Initialize, after storing resourceName, idQuery and reset:
//   OptionParseTarget target{options, slotList, slotMap,
//       [this](std::string k, std::string v) { HandleDriverSetupEntry(std::move(k), std::move(v)); },
//       [this] { return GetDefaultModel(); }, &functionLogger, &selfTestLogger};
//   ParseOptionString(target, optionString);
// Every failure is an InternalException carrying its catalogue text.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/types.h"

class FunctionLogger;
class SelfTestLogger;

struct DriverOptions {
  bool cache = true;
  // Kept across parses: a later option string without DriverSetup leaves it as it was. Blanks
  // removed and lower-cased, but for the log paths, which keep the case the logs are opened with.
  std::string driverSetup;
  std::string resourceName;
  bool interchangeCheck = false;
  bool queryInstrStatus = false;
  bool rangeCheck = true;
  bool recordCoercions = false;
  bool simulate = false;
  bool reset = false;
  bool idQuery = false;
  bool debugPrint = false;
  std::string logFile;
  std::string selfTestLogFile;
  LONG logLevel = 0;
  std::string logMode = "w";
  bool preferPcieConnection = false;
  bool ddsControl = false;
  bool ddsData = false;
  std::string ddsNetworkInterface;
  LONG ddsDomainId = -1;
  bool ddsNetworkDebug = false;
  LONG ddsDebugLevel = 0;
  LONG ddsTransportDebugLevel = 0;
  bool allowInvalidCal = false;
  LONG lb6600Timeout = 0;  // milliseconds
  bool initializedFromIvi = false;
  bool dataReaderEnabled = true;
  std::string model;
};

// What the "slots" entries of one option string may add in all: every slot number once, and
// 1 MiB of text for the named slots. A slots value that would go beyond it is refused.
struct SlotBudget {
  std::size_t entries = 100'000;
  std::size_t textBytes = std::size_t{1} << 20;
};

// What one parse writes and which session hooks it calls.
struct OptionParseTarget {
  DriverOptions& options;
  // One comma-separated text of slot numbers per group that has slots, in group order.
  std::deque<std::string>& slotList;
  // Slot number text to the text given for it.
  std::map<std::string, std::string>& slotMap;
  // Receives every DriverSetup key the parser does not know; when empty such a key is refused
  // with E_IVI_BAD_OPTION_NAME.
  std::function<void(std::string key, std::string value)> handleDriverSetupEntry;
  // The model used when DriverSetup names none; when empty the model stays empty.
  std::function<std::string()> getDefaultModel;
  // The logs the parse opens; null leaves that log alone.
  FunctionLogger* functionLogger = nullptr;
  SelfTestLogger* selfTestLogger = nullptr;
  // Refilled by every parse.
  SlotBudget slotBudget{};
};

// Resets the record (all but driverSetup, resourceName, reset and idQuery) and the slot list and
// map, then applies the option string: IVI options first, then everything after "DriverSetup=".
// Names, keys and values match without regard to case or blanks; log-file paths keep the letter
// case given. Opens the logs only when the whole string was accepted.
void ParseOptionString(OptionParseTarget& target, std::string optionString);

// Puts "," before each option name that begins a key but is not yet separated from the text in
// front of it ("simulate=truecache=false" -> "simulate=true,cache=false"). A name inside a value
// or inside a longer name is left alone. Expects blanks removed and letters lower-cased.
void InsertOptionSeparators(std::string& text);

// One DriverSetup entry; the key lower-case, the value as it will be stored.
void ApplyDriverSetupEntry(OptionParseTarget& target, std::string key, std::string value);

// The "slots" value, such as "(101,103-105,210=x)": appends one slotList entry per group and
// adds the named slots to slotMap (the first text given for a slot wins). What it adds is taken
// from the budget before it is built.
void ParseSlotsOption(std::deque<std::string>& slotList, std::map<std::string, std::string>& slotMap,
                      std::string value, SlotBudget& budget);

// "true", "vi_true", "1" / "false", "vi_false", "0", exactly; anything else is refused.
bool ParseBool(const std::string& value);
// A leading decimal integer (optional sign; the rest of the text ignored) within 32 bits.
LONG ParseInt(const std::string& value);

// Opens the call log (then gives it logLevel) and the self-test log named by the record, each
// with logMode; a null logger or an empty file name opens nothing.
void OpenOptionLogs(const DriverOptions& options, FunctionLogger* functionLogger,
                    SelfTestLogger* selfTestLogger);
