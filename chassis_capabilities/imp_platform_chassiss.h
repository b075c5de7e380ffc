#pragma once
// The chassis collection, on the controller node "chassis/". The root creates it with the
// session and deletes it with itself; its node handle is set at every Initialize, after which
// Refresh rebuilds the chassis, each with all its parts. Close leaves them in place: a chassis or
// part that a caller got from Item stays valid until the next Initialize's refresh (or the
// root's destruction) and answers 0x8004701D meanwhile, as every accessor of a closed session
// does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chassis_capabilities/imp_platform_chassis.h"
#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;

class LibPlatformChassiss : public LibItemCollection<LibPlatformChassis> {};

class ImpPlatformChassiss : public ImpItemCollection<LibPlatformChassiss, ImpPlatformChassis> {
 public:
  explicit ImpPlatformChassiss(ImpQuarnInherent* owner);
  // Deletes the chassis with all their parts.
  ~ImpPlatformChassiss() override;

  // Replaces the chassis: one named "CHASSIS" for every client whose "chassis/" answers a read,
  // with its temperature sensors, fans, power lines, buses (with their lines) and routes filled
  // from the controller in this order; the slots stay empty. A client whose probe fails in
  // transfer has no chassis. A listing that holds no names (pakt::BadAccess or BadConversion),
  // parts past kMaxChassisTreeItems in all (0x80044000) or another failure leaves Refresh; the
  // chassis being made is freed, those made for earlier clients stay.
  void Refresh();

  // "chassis/" on every client; -1 until the first Initialize.
  int node = -1;
};
