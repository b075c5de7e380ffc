#pragma once
// Owners of Cyclone DDS handles, so that whatever a step made is released on every way out:
// DdsEntity deletes its entity (and everything the entity contains) when it goes, DdsQos frees
// its QoS record.

#include <dds/dds.h>

#include <utility>

class DdsEntity {
 public:
  DdsEntity() = default;
  explicit DdsEntity(dds_entity_t handle) noexcept : handle_(handle > 0 ? handle : 0) {}
  ~DdsEntity() { Reset(); }
  DdsEntity(DdsEntity&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  DdsEntity& operator=(DdsEntity&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  DdsEntity(const DdsEntity&) = delete;
  DdsEntity& operator=(const DdsEntity&) = delete;

  dds_entity_t get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ > 0; }
  void Reset() noexcept {
    if (handle_ > 0) dds_delete(handle_);
    handle_ = 0;
  }

 private:
  dds_entity_t handle_ = 0;
};

class DdsQos {
 public:
  DdsQos() : qos_(dds_create_qos()) {}
  ~DdsQos() { dds_delete_qos(qos_); }
  DdsQos(const DdsQos&) = delete;
  DdsQos& operator=(const DdsQos&) = delete;

  dds_qos_t* get() const noexcept { return qos_; }

 private:
  dds_qos_t* qos_;
};

// The handle a Cyclone call made; a negative result (its error code) raises DDSException naming
// the call and the error.
dds_entity_t CheckedEntity(dds_entity_t result, const char* call);
// A Cyclone call's return code; a failure raises DDSException naming the call and the error.
void CheckedCall(dds_return_t result, const char* call);
