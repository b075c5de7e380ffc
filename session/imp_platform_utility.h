#pragma once
// The IVI inherent utility capability: the error query (the session's own queues first, then the
// controllers' error queues), reset, reset with defaults, self-test, Disable and the refused
// object locking. The platform's own reset step, ResetInstrument, is implemented by
// ImpPlatformUtility (root/imp_platform_utility.h), which knows the platform's capability
// objects; Initialize runs it when asked to reset.
//
// Every operation runs in the method frame under the trace name
// "ImpQuarnInherentCapabilityUtility::<operation>". Before Initialize all but Disable fail with
// 0x8004701D.

#include <mutex>
#include <string>

#include "platform/types.h"

class ImpQuarnInherent;

class quarnInherentCapabilityUtility {
 public:
  virtual ~quarnInherentCapabilityUtility() = default;
  virtual LONG Disable() = 0;
  virtual LONG ErrorQuery(LONG* code, std::string* message) = 0;
  virtual LONG LockObject() = 0;
  virtual LONG Reset() = 0;
  virtual LONG ResetWithDefaults() = 0;
  virtual LONG SelfTest(LONG* result, std::string* message) = 0;
  virtual LONG UnlockObject() = 0;
};

class ImpQuarnInherentCapabilityUtility : public quarnInherentCapabilityUtility {
 public:
  explicit ImpQuarnInherentCapabilityUtility(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityUtility() override;
  ImpQuarnInherentCapabilityUtility(const ImpQuarnInherentCapabilityUtility&) = delete;
  ImpQuarnInherentCapabilityUtility& operator=(const ImpQuarnInherentCapabilityUtility&) = delete;

  // Writes its call line and returns 0, connected or not.
  LONG Disable() override;
  // One error per call: the oldest of the session's queues, else the next entry of the first
  // controller queue that is not empty, else 0 and "Success". The answer is returned, not logged.
  // A null code or message is 0x80047058, and nothing is taken from any queue.
  LONG ErrorQuery(LONG* code, std::string* message) override;
  // Object locking is not supported: 0x80047011.
  LONG LockObject() override;
  // Resets the instrument, then empties the session's error queues.
  LONG Reset() override;
  // Puts every option back to its default (Simulate follows the transport), then resets the
  // instrument; the session's error queues are left alone.
  LONG ResetWithDefaults() override;
  // Answers 0 and "Self Test Passed." without asking the controller.
  LONG SelfTest(LONG* result, std::string* message) override;
  LONG UnlockObject() override;

  // Brings the instrument to its reset state; runs inside the caller's method frame.
  virtual void ResetInstrument() = 0;
  // The last step of ResetWithDefaults; nothing here.
  virtual void OnResetWithDefaults();
  // The walk behind ErrorQuery; runs inside the caller's method frame. Returns 0.
  virtual LONG ReadInstrumentErrorQueue(LONG* code, std::string* message);

  ImpQuarnInherent* session;
  // Serialises the walks over the controllers' error queues.
  std::mutex queueMutex;
  // Where the next walk over the clients starts.
  int nextClient = 0;

 private:
  // Moves nextClient on by one client, round robin; nothing with fewer than two clients.
  void NextClientIndex(int clientCount);
};
