#include "session/item_collection.h"

#include "session/error_catalog.h"
#include "session/internal_exception.h"
#include "transport/path_segment.h"

bool SameItemName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void CheckItemIndex(int32_t index, std::size_t count) {
  if (index < 1 || static_cast<std::size_t>(index) > count) {
    throw InternalException(E_IVI_INVALID_VALUE,
                            ErrorCatalog::FormatErrorMessage(
                                E_IVI_INVALID_VALUE, std::to_string(index), "get_Name", "index"));
  }
}

void ThrowUnknownItemName() {
  throw InternalException(E_IVI_UNKNOWN_NAME_IN_SELECTOR,
                          ErrorCatalog::FormatErrorMessage(E_IVI_UNKNOWN_NAME_IN_SELECTOR));
}

void WarnUnusableItemName(ImpQuarnInherent& session, std::string_view name,
                          std::string_view nodeName) {
  session.functionLogger.writeLine("Warning:  ignored the name \"" + PrintableName(name) +
                                   "\" listed under " + std::string(nodeName) +
                                   ": it cannot name a controller node");
}
