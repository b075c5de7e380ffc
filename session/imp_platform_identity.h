#pragma once
// The IVI inherent identity capability. The root creates it with the session and deletes it with
// itself.

class ImpQuarnInherent;

class quarnInherentCapabilityIdentity {
 public:
  virtual ~quarnInherentCapabilityIdentity() = default;
};

class ImpQuarnInherentCapabilityIdentity : public quarnInherentCapabilityIdentity {
 public:
  explicit ImpQuarnInherentCapabilityIdentity(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityIdentity() override;
  ImpQuarnInherentCapabilityIdentity(const ImpQuarnInherentCapabilityIdentity&) = delete;
  ImpQuarnInherentCapabilityIdentity& operator=(const ImpQuarnInherentCapabilityIdentity&) = delete;

  ImpQuarnInherent* session;
};

// The platform driver's identity.
class ImpPlatformIdentity : public ImpQuarnInherentCapabilityIdentity {
 public:
  explicit ImpPlatformIdentity(ImpQuarnInherent* session);
  ~ImpPlatformIdentity() override;
};
