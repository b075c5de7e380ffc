#pragma once
// The instrument models the driver knows and their families. The table decides which models an
// identity query accepts, which models the wrappers' "PXIe" gate refuses, which simulated
// repeated-capability instances exist and which entries of a model-based enumeration map apply.
// Names compare exactly (letter case counts); a family is not a model of itself.
//
// Made once on first use and only read afterwards, from any thread without a lock.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct SupportedModelRow {
  std::string_view model;
  std::string_view family;  // empty: a supported model of no family
};

// The rows in the driver's order; the identity's list of supported models names the same.
inline constexpr SupportedModelRow kSupportedModelRows[] = {
    {"HQ-7730", "HQ"},    {"HQ-7730R", "HQ"},   {"HQ-7614", "PXIe"},   {"JRW06", "PXIe"},
    {"LB5511", "LB5500"}, {"LB5533", "LB5500"}, {"LB5533C", "LB5500"}, {"LB5522", "LB5500"},
};

// The model of a simulated session that names none.
inline constexpr std::string_view kDefaultModel = "HQ-7730";

class SupportedModelTable {
 public:
  // model -> family
  using ModelMap = std::unordered_map<std::string, std::string>;

  explicit SupportedModelTable(std::span<const SupportedModelRow> rows);

  bool IsSupported(std::string_view model) const;
  bool IsFamily(std::string_view family) const;
  bool ModelInFamily(std::string_view model, std::string_view family) const;
  // The models of a family; null for a name that is no family.
  const ModelMap* ModelsOf(std::string_view family) const;

 private:
  std::unordered_map<std::string, ModelMap> families_;
  ModelMap models_;
};

// The driver's table, made from kSupportedModelRows on the first call.
const SupportedModelTable& GetSupportedModelTable();

// "HQ-7730,HQ-7730R,...": the models of kSupportedModelRows joined with ",".
std::string SupportedModelsText();
