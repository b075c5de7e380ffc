#pragma once
// The chassis collection, on the controller node "chassis/". The root creates it with the
// session and deletes it with itself; its node handle is set at every Initialize, after which
// Refresh rebuilds the chassis objects.

#include <memory>
#include <vector>

class ImpQuarnInherent;

class LibPlatformChassis {
 public:
  virtual ~LibPlatformChassis() = default;
};

class LibPlatformChassiss {
 public:
  virtual ~LibPlatformChassiss() = default;
};

class ImpPlatformChassiss : public LibPlatformChassiss {
 public:
  explicit ImpPlatformChassiss(ImpQuarnInherent* session);
  // Deletes the chassis objects.
  ~ImpPlatformChassiss() override;
  ImpPlatformChassiss(const ImpPlatformChassiss&) = delete;
  ImpPlatformChassiss& operator=(const ImpPlatformChassiss&) = delete;

  // Replaces the chassis objects by those the controllers report. The chassis are not read
  // yet, so the list stays empty.
  void Refresh();

  // "chassis/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<LibPlatformChassis>> chassis;
};
