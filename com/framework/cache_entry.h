#pragma once
// The simulated value of one attribute on one node: a validity flag and a value. While the
// driver simulates, a cached put stores into the entry of the called object and a cached get
// reads it back (the wrapper's default while the entry is invalid). Entries live in the node's
// cache-entry map under the attribute's qualified name (CNode::GetCacheEntry); the value types
// are VARIANT_BOOL, LONG, double, BSTR and the type library's enumerations.
//
// A BSTR entry owns its string while valid: a put stores a SysAllocString copy (so it ends at an
// embedded NUL), a get hands out a new copy that the caller frees, and invalidating frees the
// string. A copy that memory does not allow is std::bad_alloc (the wrapper's E_OUTOFMEMORY): the
// put leaves the entry as it was, the get hands out nothing.
//
// Entries are used under the lock of the object that owns them (the wrapper holds it).

#include <new>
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
  static BSTR Copy(BSTR value) {
    if (!value) return nullptr;
    BSTR copy = allocate(value);
    if (!copy) throw std::bad_alloc();
    return copy;
  }
  static void Release(BSTR& value) {
    SysFreeString(value);
    value = nullptr;
  }
  // SysAllocString; tests put an allocation that fails in its place.
  static inline BSTR (*allocate)(const OLECHAR*) = SysAllocString;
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
    T copy = Traits::Copy(value);
    if (valid_) Traits::Release(value_);
    value_ = copy;
    valid_ = true;
  }

 private:
  T value_{};
};
