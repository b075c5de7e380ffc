#pragma once
// The chassis collection, on the controller node "chassis/". The root creates it with the
// session and deletes it with itself; its node handle is set at every Initialize, after which
// Refresh rebuilds the chassis, each with all its parts. Close deletes them: their nodes go with
// the transport's, and every accessor refuses a closed session anyway.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chassis_capabilities/imp_platform_chassis.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformChassiss {
 public:
  LibPlatformChassiss() = default;
  LibPlatformChassiss(const LibPlatformChassiss&) = delete;
  LibPlatformChassiss& operator=(const LibPlatformChassiss&) = delete;
  virtual ~LibPlatformChassiss() = default;

  virtual LibPlatformChassis* get_Item(std::string name) = 0;
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<LibPlatformChassis*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
};

class ImpPlatformChassiss : public LibPlatformChassiss {
 public:
  explicit ImpPlatformChassiss(ImpQuarnInherent* owner);
  // Deletes the chassis with all their parts.
  ~ImpPlatformChassiss() override;

  LibPlatformChassis* get_Item(std::string name) override;
  std::string get_Name(int32_t index) override;
  LONG get_Count(int32_t* count) override;

  // Replaces the chassis: one named "CHASSIS" for every client whose "chassis/" answers a read,
  // with its temperature sensors, fans, power lines, buses (with their lines) and routes filled
  // from the controller in this order; the slots stay empty. A client whose probe fails in
  // transfer has no chassis. A listing that holds no names (pakt::BadAccess or BadConversion)
  // or another failure leaves Refresh; the chassis being made is freed, those made for earlier
  // clients stay.
  void Refresh();
  // Deletes every chassis with all its parts.
  void DeleteItems();

  // "chassis/" on every client; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<ImpPlatformChassis>> items;
};
