#pragma once
// What a chassis controller does beyond serving its tree, for every card of a ControllerSim that
// has a "common/" node:
//   - its error queue: "common/error_queue/count" answers how many entries are queued, and each
//     read of "common/error_queue/next_entry" pops the oldest one ({"error_code": 0, "args": []}
//     when the queue is empty); both replies carry "Cache-Control: no-cache";
//   - its "reset" command on "common/", which empties that card's error queue.
//
//   ControllerSim sim;
//   sim.LoadDefaultTree();
//   SimControllerBehaviour controller(sim);         // after the tree is loaded
//   controller.PushError("card/slot0_1/", MakeHresult(0x80038008));
//   sim.Start();
//
// The hooks share the queues with this object, so either may outlive the other. Every method may
// be called from any thread.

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

 private:
  struct Queues;
  std::shared_ptr<Queues> queues_;
};
