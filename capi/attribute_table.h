#pragma once
// The IVI-C attribute table: attribute id -> value type, getter and setter. The rows are in
// capi/attributes.def; the table is filled from them once, on first use (also when threads race
// for it), and only read afterwards.
//
// A getter of a repeated-capability attribute reads the first item its selector names (ranges
// refused); a setter writes every item in selector order (ranges allowed) and stops at the first
// status that is not 0, leaving the items before it written. Root attributes ignore the selector.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "QuarnPlatform/ivi_c_types.h"

// The IVI-C type codes of attribute values. No row has Session.
enum class AttributeType : int32_t { Int32 = 1, Real64 = 3, Boolean = 4, Session = 5, String = 6 };

// A getter or setter, stored without its signature, which the entry's type fixes:
//   getter  (session, selector, T* value), for String (session, selector, size, buffer)
//   setter  (session, selector, T value), for String (session, selector, ViConstString)
using AttributeCallback = void (*)();

struct IviCAttributeEntry {
  AttributeType type;
  AttributeCallback getter;  // every row has one
  AttributeCallback setter;  // null: read-only
};

class CIviCAttributeManager {
 public:
  // Records the status with its own text as the session's error; returns the status.
  virtual ViStatus ReportStatus(ViSession vi, ViStatus status) const = 0;

 protected:
  ~CIviCAttributeManager() = default;
};

class CIviCAttributeMap final : public CIviCAttributeManager {
 public:
  static const CIviCAttributeMap& Instance();

  // The row of `id`, or null when no row has that id.
  const IviCAttributeEntry* Find(ViAttr id) const;
  size_t Size() const { return entries_.size(); }
  ViStatus ReportStatus(ViSession vi, ViStatus status) const override;

 private:
  CIviCAttributeMap() { RegisterAttributes(); }
  void RegisterAttributes();

  std::unordered_map<ViAttr, IviCAttributeEntry> entries_;
};
