/*
 * Turns the supported-model rows into lookup maps, so that model and family checks are single map
 * lookups. Each model maps to its family, and each non-empty family maps to its own models.
 * GetSupportedModelTable builds the table once, on first use. SupportedModelsText lists the row
 * models in row order, separated by commas.
 */
#include "com/framework/supported_models.h"

SupportedModelTable::SupportedModelTable(std::span<const SupportedModelRow> rows) {
  for (const SupportedModelRow& row : rows) {
    // A row with an empty family still counts as supported but joins no family. A repeated model
    // keeps the family of its last row.
    if (!row.family.empty())
      families_[std::string(row.family)][std::string(row.model)] = std::string(row.family);
    models_[std::string(row.model)] = std::string(row.family);
  }
}

bool SupportedModelTable::IsSupported(std::string_view model) const {
  return models_.contains(std::string(model));
}

bool SupportedModelTable::IsFamily(std::string_view family) const {
  return families_.contains(std::string(family));
}

const SupportedModelTable::ModelMap* SupportedModelTable::ModelsOf(std::string_view family) const {
  auto found = families_.find(std::string(family));
  return found == families_.end() ? nullptr : &found->second;
}

bool SupportedModelTable::ModelInFamily(std::string_view model, std::string_view family) const {
  const ModelMap* models = ModelsOf(family);
  return models && models->contains(std::string(model));
}

const SupportedModelTable& GetSupportedModelTable() {
  // Built once, on the first call. C++ static initialisation makes that first build happen only
  // once even with concurrent callers.
  static const SupportedModelTable table(kSupportedModelRows);
  return table;
}

std::string SupportedModelsText() {
  std::string text;
  for (const SupportedModelRow& row : kSupportedModelRows) {
    // Rows A and B give "A,B", and no rows give an empty string.
    if (!text.empty()) text += ',';
    text += row.model;
  }
  return text;
}
