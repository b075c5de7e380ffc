#pragma once
// The IVI inherent utility capability. The platform's own reset step, ResetInstrument, is
// implemented by ImpPlatformUtility (root/imp_platform_utility.h), which knows the platform's
// capability objects; Initialize runs it when asked to reset.

#include <mutex>
#include <string>

#include "platform/types.h"

class ImpQuarnInherent;

class quarnInherentCapabilityUtility {
 public:
  virtual ~quarnInherentCapabilityUtility() = default;
};

class ImpQuarnInherentCapabilityUtility : public quarnInherentCapabilityUtility {
 public:
  explicit ImpQuarnInherentCapabilityUtility(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityUtility() override;
  ImpQuarnInherentCapabilityUtility(const ImpQuarnInherentCapabilityUtility&) = delete;
  ImpQuarnInherentCapabilityUtility& operator=(const ImpQuarnInherentCapabilityUtility&) = delete;

  // Brings the instrument to its reset state; runs inside the caller's method frame.
  virtual void ResetInstrument() = 0;
  // The oldest error of the session's queues, else code 0 and "Success". Runs inside the
  // caller's method frame. Returns 0.
  virtual LONG ReadInstrumentErrorQueue(LONG* code, std::string* message);

  ImpQuarnInherent* session;
  // Serialises the walks over the controllers' error queues.
  std::mutex queueMutex;
  // Where the next walk over the clients starts.
  int nextClient = 0;
};
