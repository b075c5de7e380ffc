/*
 * Builds the errors and the call-log warning that the collections share: the index check for
 * get_Name, the unknown-name and too-many-items failures, and the test of why a listed name can be
 * no item. Each failure is an InternalException with its catalogue text, so the method frame
 * reports it as it is.
 */
#include "session/item_collection.h"

#include <string>

#include "session/error_catalog.h"
#include "session/internal_exception.h"
#include "transport/path_segment.h"

// The lower bound is tested first, so a negative index is never cast to size_t. With count 3,
// index 0 or 4 throws and 3 passes; with count 0 every index throws.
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

void ThrowTooManyListedItems(std::string_view nodeName) {
  throw InternalException(
      E_QUARNPLATFORM_INTERNAL,
      ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_INTERNAL, TooManyListedNamesText(nodeName)));
}

bool HoldsSelectorCharacter(std::string_view name) {
  return name.find_first_of(":,[]") != std::string_view::npos;
}

// A name that fails more than one test gets the reason of the first.
std::optional<UnusableName> WhyNoItem(std::string_view name) {
  if (!IsPathSegment(name)) return UnusableName::kNotANode;
  if (HoldsSelectorCharacter(name)) return UnusableName::kNotSelectable;
  if (name.size() > kMaxListedNameLength) return UnusableName::kTooLong;
  return std::nullopt;
}

void WarnUnusableItemName(ImpQuarnInherent& session, std::string_view name,
                          std::string_view nodeName, UnusableName why) {
  // kNotANode keeps this default text. kRepeated comes only from callers, since WhyNoItem never
  // returns it.
  std::string reason = "it cannot name a controller node";
  if (why == UnusableName::kNotSelectable) reason = "a selector cannot name it";
  if (why == UnusableName::kRepeated) reason = "it is listed more than once";
  if (why == UnusableName::kTooLong) {
    reason = "it is longer than " + std::to_string(kMaxListedNameLength) + " characters";
  }
  session.functionLogger.writeLine("Warning:  ignored the name \"" + PrintableName(name) +
                                   "\" listed under " + std::string(nodeName) + ": " + reason);
}
