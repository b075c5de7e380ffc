#pragma once
// The simulated value of one attribute on one node: a validity flag and a value. While the
// driver simulates, a cached put stores into the entry of the called object and a cached get
// reads it back (the wrapper's default while the entry is invalid). Entries live in the node's
// cache-entry map under the attribute's qualified name (CNode::GetCacheEntry); the value types
// are VARIANT_BOOL, LONG, double, BSTR and the type library's enumerations.
//
// A BSTR entry owns its string while valid: a put stores a SysAllocString copy (so it ends at an
// embedded NUL; a copy that memory does not allow leaves the entry valid with a null string),
// a get hands out a new copy that the caller frees, and invalidating frees the string.
//
// Entries are used under the lock of the object that owns them (the wrapper holds it).

#include <type_traits>

#include "platform/types.h"

class CCacheEntryBase {
 public:
  virtual ~CCacheEntryBase() = default;
  virtual void Invalidate() { valid_ = false; }
  virtual void SetValid() { valid_ = true; }
  virtual bool IsValid() const { return valid_; }

 protected:
  CCacheEntryBase() = default;
  bool valid_ = false;
};

template <class T>
struct CacheEntryTraits {
  static_assert(std::is_trivially_copyable_v<T>);
  static T Copy(T value) { return value; }
  static void Release(T&) {}
};

template <>
struct CacheEntryTraits<BSTR> {
  static BSTR Copy(BSTR value) { return SysAllocString(value); }
  static void Release(BSTR& value) {
    SysFreeString(value);
    value = nullptr;
  }
};

template <class T>
class CCacheEntry final : public CCacheEntryBase {
 public:
  using Traits = CacheEntryTraits<T>;

  CCacheEntry() = default;
  CCacheEntry(const CCacheEntry&) = delete;
  CCacheEntry& operator=(const CCacheEntry&) = delete;
  ~CCacheEntry() override {
    if (valid_) Traits::Release(value_);
  }

  void Invalidate() override {
    if (valid_) Traits::Release(value_);
    valid_ = false;
  }
  // A copy of the value into *target and true when valid; false and *target untouched otherwise.
  bool GetValue(T* target) const {
    if (!valid_) return false;
    *target = Traits::Copy(value_);
    return true;
  }
  // The cached put: keeps a copy of `value` (no range or enumeration check) and marks it valid.
  void Store(T value) {
    if (valid_) Traits::Release(value_);
    value_ = Traits::Copy(value);
    valid_ = true;
  }

 private:
  T value_{};
};
