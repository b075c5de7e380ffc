#pragma once
// The IVI inherent driver-operation capability: the session's option flags, its DriverSetup text
// and resource name as properties, and the coercion-record and interchange-warning operations,
// which this driver does not keep. Nothing here sends a request; only put_Cache reaches into the
// transport, to switch the HTTP response cache. The root creates it with the session and deletes
// it with itself.
//
// Every operation writes its call line under "ImpQuarnInherentCapabilityDriverOperation::<name>"
// (setters with their value as "val"). Those that need a connection fail with 0x8004701D before
// Initialize and after Close: get_DriverSetup, get_IoResourceDescriptor, the QueryInstrumentStatus
// accessors and the Simulate accessors.

#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class quarnInherentCapabilityDriverOperation {
 public:
  quarnInherentCapabilityDriverOperation() = default;
  quarnInherentCapabilityDriverOperation(const quarnInherentCapabilityDriverOperation&) = delete;
  quarnInherentCapabilityDriverOperation& operator=(const quarnInherentCapabilityDriverOperation&) =
      delete;
  virtual ~quarnInherentCapabilityDriverOperation() = default;

  virtual LONG ClearInterchangeWarnings() = 0;
  virtual LONG GetNextCoercionRecord(std::string* record) = 0;
  virtual LONG GetNextInterchangeWarning(std::string* warning) = 0;
  virtual LONG InvalidateAllAttributes() = 0;
  virtual LONG ResetInterchangeCheck() = 0;
  virtual LONG get_DriverSetup(std::string* out) = 0;
  virtual LONG get_IoResourceDescriptor(std::string* out) = 0;
  virtual LONG get_LogicalName(std::string* out) = 0;
  virtual LONG get_InterchangeCheck(bool* out) = 0;
  virtual LONG put_InterchangeCheck(bool val) = 0;
  virtual LONG get_Cache(bool* out) = 0;
  virtual LONG put_Cache(bool val) = 0;
  virtual LONG get_QueryInstrumentStatus(bool* out) = 0;
  virtual LONG put_QueryInstrumentStatus(bool val) = 0;
  virtual LONG get_RangeCheck(bool* out) = 0;
  virtual LONG put_RangeCheck(bool val) = 0;
  virtual LONG get_RecordCoercions(bool* out) = 0;
  virtual LONG put_RecordCoercions(bool val) = 0;
  virtual LONG get_Simulate(bool* out) = 0;
  virtual LONG put_Simulate(bool val) = 0;

  LibProperty<std::string> DriverSetup;
  LibProperty<std::string> IoResourceDescriptor;
  LibProperty<std::string> LogicalName;
  LibProperty<bool> InterchangeCheck;
  LibProperty<bool> Cache;
  LibProperty<bool> QueryInstrumentStatus;
  LibProperty<bool> RangeCheck;
  LibProperty<bool> RecordCoercions;
  LibProperty<bool> Simulate;
};

class ImpQuarnInherentCapabilityDriverOperation : public quarnInherentCapabilityDriverOperation {
 public:
  // Binds the nine property records to this object's accessors.
  explicit ImpQuarnInherentCapabilityDriverOperation(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityDriverOperation() override;

  // No coercion records or interchange warnings are kept: these do nothing or answer "".
  LONG ClearInterchangeWarnings() override;
  LONG GetNextCoercionRecord(std::string* record) override;
  LONG GetNextInterchangeWarning(std::string* warning) override;
  LONG InvalidateAllAttributes() override;
  LONG ResetInterchangeCheck() override;

  // The DriverSetup part of the last option string.
  LONG get_DriverSetup(std::string* out) override;
  // The resource name of the last Initialize.
  LONG get_IoResourceDescriptor(std::string* out) override;
  // Always "".
  LONG get_LogicalName(std::string* out) override;

  // Always false; true is refused with 0x80047010.
  LONG get_InterchangeCheck(bool* out) override;
  LONG put_InterchangeCheck(bool val) override;
  // Also switches the HTTP transport's response cache; false empties it.
  LONG get_Cache(bool* out) override;
  LONG put_Cache(bool val) override;
  LONG get_QueryInstrumentStatus(bool* out) override;
  LONG put_QueryInstrumentStatus(bool val) override;
  // Kept, consulted by nothing.
  LONG get_RangeCheck(bool* out) override;
  LONG put_RangeCheck(bool val) override;
  // False only; true is refused with 0x80047010.
  LONG get_RecordCoercions(bool* out) override;
  LONG put_RecordCoercions(bool val) override;
  // What Simulate answers; the transport keeps the mode it was connected in, and a session
  // connected in simulation refuses false with 0x80047062.
  LONG get_Simulate(bool* out) override;
  LONG put_Simulate(bool val) override;

  ImpQuarnInherent* session;
};
