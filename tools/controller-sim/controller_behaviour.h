#pragma once
// What a chassis controller does beyond serving its tree, for every card of a ControllerSim that
// has a "common/" node:
//   - its error queue: "common/error_queue/count" answers how many entries are queued, and each
//     read of "common/error_queue/next_entry" pops the oldest one ({"error_code": 0, "args": []}
//     when the queue is empty); both replies carry "Cache-Control: no-cache";
//   - its "reset" command on "common/", which empties that card's error queue;
// and for every card whose platform directory (a child node of the card) holds them:
//   - the event log "event_log/": "count" answers how many entries wait, each read of
//     "next_entry" pops the oldest ("" when none waits), both never cached; "clear" empties the
//     log; entries arrive through PushLogEntry while "enabled" is true;
//   - the time "time/": "system_time" takes only an object of the two reals "TimeSeconds" and
//     "TimeFraction" (else 400); "sync_threshold" is kept in the form SetSyncThresholdForm
//     chooses; SetTimeSource sets "time/source" of the card's "platform/" directory and "source"
//     of "time/" together.
//
//   ControllerSim sim;
//   sim.LoadDefaultTree();
//   SimControllerBehaviour controller(sim);         // after the tree is loaded
//   controller.PushError("card/slot0_1/", MakeHresult(0x80038008));
//   sim.Start();
//
// The hooks share the queues with this object, so either may outlive the other; PushLogEntry,
// SetSyncThresholdForm and SetTimeSource write to the stand-in itself, so they need it alive.
// Every method may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

class SimControllerBehaviour {
 public:
  // Installs the hooks on the cards that the loaded tree holds under "card/"; a tree loaded
  // afterwards needs a new behaviour.
  explicit SimControllerBehaviour(ControllerSim& sim);

  // The cards served, as tree paths: "card/slot0_1/".
  std::vector<std::string> Cards() const;
  // Queues {"error_code": code, "args": args}; the code goes out as an unsigned 32-bit number,
  // as controllers send HRESULTs. Throws ControllerSimError for a card that is not served.
  void PushError(const std::string& card, HRESULT code, const std::vector<std::string>& args = {});
  // Queues any value as the next entry, to play a controller that answers badly.
  void PushEntry(const std::string& card, const pakt::Object& entry);
  size_t QueuedErrors(const std::string& card) const;

  // How a controller keeps "sync_threshold": an integer (a text write keeps its leading number),
  // a decimal text that integer writes are turned into, or a decimal text that refuses integer
  // writes with 500. Other values are refused with 400.
  enum class SyncThresholdForm { Integer, Text, TextOnly };

  // Queues an event-log entry, unless the card's log is disabled. Throws ControllerSimError for a
  // card without an event log.
  void PushLogEntry(const std::string& card, const std::string& entry);
  size_t LogEntries(const std::string& card) const;
  // Converts the stored threshold to the form. Throws ControllerSimError for a card without a
  // time node.
  void SetSyncThresholdForm(const std::string& card, SyncThresholdForm form);
  void SetTimeSource(const std::string& card, const std::string& source);

 private:
  struct Queues;
  struct LxiSync;
  void InstallLxiSync(ControllerSim& sim);

  std::shared_ptr<Queues> queues_;
  std::shared_ptr<LxiSync> lxiSync_;
};
