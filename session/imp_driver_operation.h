#pragma once
// The IVI inherent driver-operation capability: the session's option flags as properties. The
// root creates it with the session and deletes it with itself.

class ImpQuarnInherent;

class quarnInherentCapabilityDriverOperation {
 public:
  virtual ~quarnInherentCapabilityDriverOperation() = default;
};

class ImpQuarnInherentCapabilityDriverOperation : public quarnInherentCapabilityDriverOperation {
 public:
  explicit ImpQuarnInherentCapabilityDriverOperation(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityDriverOperation() override;
  ImpQuarnInherentCapabilityDriverOperation(const ImpQuarnInherentCapabilityDriverOperation&) =
      delete;
  ImpQuarnInherentCapabilityDriverOperation& operator=(
      const ImpQuarnInherentCapabilityDriverOperation&) = delete;

  ImpQuarnInherent* session;
};
