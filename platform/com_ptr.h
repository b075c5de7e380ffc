#pragma once
// ComPtr<T>: holds one reference on a COM interface and releases it when it goes. Receive()
// releases the current one and hands out the slot for a call that returns an interface with a
// reference added (`obj->QueryInterface(IID_IFoo, ptr.ReceiveVoid())`).

#include <utility>

#include "QuarnPlatform/com_base.h"

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* object) : object_(object) {  // NOLINT: adds a reference, as a copy would
    if (object_) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T** Receive() {
    Reset();
    return &object_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Takes over a reference the caller owns.
  void Attach(T* object) {
    Reset();
    object_ = object;
  }
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};
