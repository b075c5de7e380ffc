#pragma once
// The interfaces through which the COM layer reaches the implementation: the inherent root
// operations (`quarnInherent`), the platform root (`LibPlatform`) with its capability objects,
// and the property records that bind a COM property to the accessors of an implementation
// object. `ImpPlatform`, which implements LibPlatform, and the factory `CreateLibPlatform` live in
// root/imp_platform.h, above every capability layer.
//
// Failures never come back as a status: they leave as Harrowline::QuarnException.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/types.h"

class quarnInherentCapabilityDriverOperation;
class quarnInherentCapabilityIdentity;
class quarnInherentCapabilityUtility;
class LibPlatformAlarm;
class LibPlatformArm;
class LibPlatformChassiss;
class LibPlatformEventLog;
class LibPlatformEvents;
class LibPlatformBoardTemperature;
class LibPlatformTime;
class LibPlatformTrigger;

// One property of an implementation object: its owner's get and put accessors. The accessors
// are bound to the owner's interface class, so a call reaches the implementation's override. A
// read-only property has no setter.
template <typename T>
class LibProperty {
 public:
  using Getter = std::function<LONG(T*)>;
  using Setter = std::function<LONG(T)>;

  LibProperty() = default;

  template <class Owner>
  void Bind(Owner* owner, LONG (Owner::*get)(T*), LONG (Owner::*put)(T) = nullptr) {
    owner_ = owner;
    getter = [owner, get](T* out) { return (owner->*get)(out); };
    if (put != nullptr) {
      setter = [owner, put](T value) { return (owner->*put)(std::move(value)); };
    } else {
      setter = nullptr;
    }
  }

  const void* Owner() const { return owner_; }
  bool ReadOnly() const { return !setter; }
  LONG Get(T* out) const { return getter(out); }
  LONG Set(T value) const { return setter(std::move(value)); }

  Getter getter;
  Setter setter;

 private:
  const void* owner_ = nullptr;
};

// A collection's lookup (name to item, or 1-based index to name): the result comes back directly,
// failures are exceptions like everywhere else.
template <typename Result, typename Key>
class LibIndexedProperty {
 public:
  using Accessor = std::function<Result(Key)>;

  LibIndexedProperty() = default;

  template <class Owner>
  void Bind(Owner* owner, Result (Owner::*function)(Key)) {
    owner_ = owner;
    accessor = [owner, function](Key key) { return (owner->*function)(std::move(key)); };
  }

  const void* Owner() const { return owner_; }
  Result operator()(Key key) const { return accessor(std::move(key)); }

  Accessor accessor;

 private:
  const void* owner_ = nullptr;
};

// The inherent root operations.
class quarnInherent {
 public:
  virtual ~quarnInherent() = default;
  virtual LONG Close() = 0;
  virtual LONG Initialize(const std::string& resourceName, bool idQuery, bool reset) = 0;
  virtual LONG Initialize(const std::string& resourceName, bool idQuery, bool reset,
                          const std::string& optionString) = 0;
  virtual LONG get_Initialized(bool* out) = 0;
};

// The platform root. The root owns every object its pointers name.
class LibPlatform : public quarnInherent {
 public:
  LibPlatform() = default;
  LibPlatform(const LibPlatform&) = delete;
  LibPlatform& operator=(const LibPlatform&) = delete;

  // The "lxidomain" member of the platform node.
  virtual LONG get_LXIDomain(int32_t* out) = 0;
  virtual LONG put_LXIDomain(int32_t value) = 0;
  // The "serial" member of the controller's "common/" node.
  virtual LONG get_SerialNumber(std::string* out) = 0;

  quarnInherentCapabilityDriverOperation* driverOperation = nullptr;
  quarnInherentCapabilityIdentity* identity = nullptr;
  quarnInherentCapabilityUtility* utility = nullptr;
  LibProperty<bool> Initialized;
  LibPlatformAlarm* alarm = nullptr;
  LibPlatformArm* arm = nullptr;
  LibPlatformChassiss* chassiss = nullptr;
  LibPlatformEventLog* eventLog = nullptr;
  LibPlatformEvents* events = nullptr;
  LibPlatformBoardTemperature* boardTemperature = nullptr;
  LibPlatformTime* time = nullptr;
  LibPlatformTrigger* trigger = nullptr;
  LibProperty<int32_t> LXIDomain;
  LibProperty<std::string> SerialNumber;
};

class State {
 public:
  virtual ~State() = default;
};

// The session's connection state.
class ImpPlatformState : public State {
 public:
  // True from a successful Initialize to the next Close.
  bool connected = false;
};
