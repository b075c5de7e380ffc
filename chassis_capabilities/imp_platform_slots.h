#pragma once
// The backplane slots of a chassis. The controller offers no slot node, so nothing fills the
// collection: Count is 0, every Name index is out of range and every Item name unknown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

// A slot: only its name, which the collection answers by.
class LibPlatformSlot {
 public:
  LibPlatformSlot() = default;
  LibPlatformSlot(const LibPlatformSlot&) = delete;
  LibPlatformSlot& operator=(const LibPlatformSlot&) = delete;
  virtual ~LibPlatformSlot() = default;

  std::string name;
};

class LibPlatformSlots {
 public:
  LibPlatformSlots() = default;
  LibPlatformSlots(const LibPlatformSlots&) = delete;
  LibPlatformSlots& operator=(const LibPlatformSlots&) = delete;
  virtual ~LibPlatformSlots() = default;

  virtual LibPlatformSlot* get_Item(std::string name) = 0;
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<LibPlatformSlot*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
};

class ImpPlatformSlots : public LibPlatformSlots {
 public:
  explicit ImpPlatformSlots(ImpQuarnInherent* owner);
  ~ImpPlatformSlots() override;

  LibPlatformSlot* get_Item(std::string name) override;
  std::string get_Name(int32_t index) override;
  LONG get_Count(int32_t* count) override;

  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<LibPlatformSlot>> items;
};
