// Feeds arbitrary option strings to the parser. No logger is given, so no file is ever opened.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "session/driver_options.h"
#include "session/internal_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  DriverOptions options;
  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
  OptionParseTarget target{options, slotList, slotMap, {}, {}, nullptr, nullptr};
  try {
    ParseOptionString(target, std::string(reinterpret_cast<const char*>(data), size));
  } catch (const InternalException&) {
  }
  return 0;
}
