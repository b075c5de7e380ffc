#pragma once
// Model-based enumeration maps: conversions between 16-bit enumeration values and the command
// texts an instrument uses for them, with texts that may differ by instrument model. A converter
// holds command sets, each given for one model, for a family of the supported-model table or,
// with an empty name, for every model:
//
//   CEnumCommandConverter<int16_t> onOff(MakeCommandSet<int16_t>("", {{1, {"ON"}}, {0, {"OFF"}}}),
//                                        MakeCommandSet<int16_t>("LB5500", {{1, {"1"}}}));
//   onOff.CommandToValue("LB5511", " 1 ", &value);   // the family's set: value 1
//
// A set is entered under its model, replacing what was there; a family's set is entered under
// each model of the family that has no set yet (YieldsTo decides otherwise, and keeps the
// present set in this driver), so it never displaces a set given for the model itself; a name
// that is neither a model nor a family enters nothing. A lookup takes the model's own set, else
// the set of the empty name; texts are trimmed and compared exactly.
//
// This driver has one converter, for VARIANT_BOOL; the type library's own enumerations have
// none (the implementation layer translates their values). Converters are made once and only
// read afterwards.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/framework/supported_models.h"
#include "platform/text.h"

class CModelBasedType {
 public:
  explicit CModelBasedType(std::string modelName) : modelName_(std::move(modelName)) {}
  virtual ~CModelBasedType() = default;

  // Asked of a set that is about to be entered for a model through its family, with the set
  // already entered there: true keeps the present one.
  virtual bool YieldsTo(const CModelBasedType& present) const {
    (void)present;
    return true;
  }
  const std::string& ModelName() const { return modelName_; }

 private:
  std::string modelName_;
};

template <class T>
class CEnumCommand : public CModelBasedType {
 public:
  struct Entry {
    T value;
    std::initializer_list<std::string_view> texts;
  };

  // A value's first text is its command; every text of every value is read back to it (a text
  // given for two values reads back to the later one).
  CEnumCommand(std::string modelName, std::initializer_list<Entry> entries)
      : CModelBasedType(std::move(modelName)) {
    for (const Entry& entry : entries) {
      toText_.emplace(entry.value,
                      entry.texts.size() ? std::string(*entry.texts.begin()) : std::string());
      for (std::string_view text : entry.texts) {
        toValue_[std::string(text)] = entry.value;
        longest_ = std::max(longest_, text.size());
      }
    }
  }

  const std::string* TextOf(T value) const {
    auto found = toText_.find(value);
    return found == toText_.end() ? nullptr : &found->second;
  }
  const T* ValueOf(std::string_view text) const {
    auto found = toValue_.find(std::string(text));
    return found == toValue_.end() ? nullptr : &found->second;
  }
  size_t LongestText() const { return longest_; }

 private:
  std::unordered_map<T, std::string> toText_;
  std::unordered_map<std::string, T> toValue_;
  size_t longest_ = 0;
};

template <class T>
std::unique_ptr<CEnumCommand<T>> MakeCommandSet(
    std::string modelName, std::initializer_list<typename CEnumCommand<T>::Entry> entries) {
  return std::make_unique<CEnumCommand<T>>(std::move(modelName), entries);
}

template <class Set>
class CModelBasedMap {
 public:
  void Enter(std::unique_ptr<Set> set, const SupportedModelTable& models) {
    const std::string& name = set->ModelName();
    bool entered = false;
    if (name.empty() || models.IsSupported(name)) {
      byModel_[name] = set.get();
      entered = true;
    } else if (const SupportedModelTable::ModelMap* family = models.ModelsOf(name)) {
      for (const auto& [model, familyName] : *family) {
        auto [place, added] = byModel_.try_emplace(model, set.get());
        if (!added && !set->YieldsTo(*place->second)) place->second = set.get();
        entered = true;
      }
    }
    if (entered) owned_.push_back(std::move(set));
  }

  // The model's own set, else the set of every model; null when neither exists.
  const Set* Find(std::string_view model) const {
    auto found = byModel_.find(std::string(model));
    if (found == byModel_.end()) found = byModel_.find(std::string());
    return found == byModel_.end() ? nullptr : found->second;
  }
  const std::vector<std::unique_ptr<Set>>& Sets() const { return owned_; }

 private:
  std::unordered_map<std::string, Set*> byModel_;
  std::vector<std::unique_ptr<Set>> owned_;
};

template <class T>
class IEnumCommandConverter {
 public:
  // False, the output untouched, when the model has no set or the set no such value or text.
  virtual bool ValueToCommand(std::string_view model, T value, std::string* text) const = 0;
  virtual bool CommandToValue(std::string_view model, std::string_view text, T* value) const = 0;
  virtual size_t GetMaxCommandLength() const = 0;

 protected:
  ~IEnumCommandConverter() = default;
};

template <class T>
class CEnumCommandConverter final : public IEnumCommandConverter<T> {
 public:
  template <class... Sets>
  explicit CEnumCommandConverter(std::unique_ptr<CEnumCommand<T>> first, Sets... rest)
      : CEnumCommandConverter(GetSupportedModelTable(), std::move(first), std::move(rest)...) {}

  template <class... Sets>
  CEnumCommandConverter(const SupportedModelTable& models, Sets... sets) {
    (Add(models, std::move(sets)), ...);
  }

  bool ValueToCommand(std::string_view model, T value, std::string* text) const override {
    const CEnumCommand<T>* set = map_.Find(model);
    const std::string* found = set ? set->TextOf(value) : nullptr;
    if (!found) return false;
    *text = *found;
    return true;
  }
  bool CommandToValue(std::string_view model, std::string_view text, T* value) const override {
    const CEnumCommand<T>* set = map_.Find(model);
    const T* found = set ? set->ValueOf(TrimText(text)) : nullptr;
    if (!found) return false;
    *value = *found;
    return true;
  }
  size_t GetMaxCommandLength() const override { return longest_; }

 private:
  void Add(const SupportedModelTable& models, std::unique_ptr<CEnumCommand<T>> set) {
    longest_ = std::max(longest_, set->LongestText());
    map_.Enter(std::move(set), models);
  }

  size_t longest_ = 0;
  CModelBasedMap<CEnumCommand<T>> map_;
};

// VARIANT_BOOL for every model: 1 and -1 give "1", 0 gives "0"; "1" reads as -1, "0" as 0.
const IEnumCommandConverter<int16_t>& GetVariantBoolConverter();

// The converter of an enumeration type: "VARIANT_BOOL" (any letter case) has the VARIANT_BOOL
// converter, every other name none. The qualified name of the current call does not matter.
const IEnumCommandConverter<int16_t>* EnumConverterRegistry(std::string_view typeName,
                                                            std::string_view qualifiedName);
