#pragma once
// The backplane slots of a chassis. The controller offers no slot node, so nothing fills the
// collection: Count is 0, every Name index is out of range and every Item name unknown.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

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

class LibPlatformSlots : public LibItemCollection<LibPlatformSlot> {};

class ImpPlatformSlots : public ImpItemCollection<LibPlatformSlots, LibPlatformSlot> {
 public:
  explicit ImpPlatformSlots(ImpQuarnInherent* owner);
  ~ImpPlatformSlots() override;
};
