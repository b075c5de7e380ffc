#pragma once
// Sample<T>: one owned sample of a topic type. Starts with every string empty, every sequence
// empty and every union without a member; releases everything its members own; copies deeply.

#include <dds/dds.h>

#include <cstring>
#include <utility>

#include "dds/serialization.h"
#include "dds/type_support.h"

template <typename T>
class Sample {
 public:
  Sample() noexcept { Clear(); }
  ~Sample() { Free(); }

  Sample(Sample&& other) noexcept : value_(other.value_) { other.Clear(); }
  Sample& operator=(Sample&& other) noexcept {
    if (this != &other) {
      Free();
      value_ = other.value_;
      other.Clear();
    }
    return *this;
  }

  // The copy goes through the serialised form, so a sample over a bound cannot be copied
  // (DDSException), as it could not be sent.
  Sample(const Sample& other) : Sample() {
    if (!Deserialize(std::span<const uint8_t>(Serialize(other.value_)), value_))
      throw DDSException(std::string(TopicType<T>::Name) + " could not be copied");
  }
  Sample& operator=(const Sample& other) {
    if (this != &other) *this = Sample(other);
    return *this;
  }

  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  T* get() noexcept { return &value_; }
  const T* get() const noexcept { return &value_; }

 private:
  void Clear() noexcept { std::memset(static_cast<void*>(&value_), 0, sizeof value_); }
  void Free() noexcept {
    dds_sample_free(&value_, &TopicType<T>::Descriptor(), DDS_FREE_CONTENTS);
    Clear();
  }

  T value_;
};

// Reads a serialised sample into a new Sample<T>; false when the bytes are not one.
template <typename T>
bool Deserialize(std::span<const uint8_t> serialized, Sample<T>& target) {
  target = Sample<T>();
  return Deserialize(serialized, *target);
}
