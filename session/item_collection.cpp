#include "session/item_collection.h"

#include "session/error_catalog.h"
#include "session/internal_exception.h"
#include "transport/path_segment.h"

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
