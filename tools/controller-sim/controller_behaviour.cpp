#include "tools/controller-sim/controller_behaviour.h"

#include <deque>
#include <map>
#include <mutex>

struct SimControllerBehaviour::Queues {
  mutable std::mutex mutex;
  std::map<std::string, std::deque<pakt::Object>> entries;

  std::deque<pakt::Object>& Of(const std::string& card) {
    auto queue = entries.find(card);
    if (queue == entries.end()) throw ControllerSimError(card + ": no such card");
    return queue->second;
  }
};

namespace {

pakt::Object EmptyEntry() {
  pakt::Object entry;
  entry.Member("error_code") = pakt::Object(int64_t{0});
  entry.Member("args").ResizeArray(0);
  return entry;
}

}  // namespace

SimControllerBehaviour::SimControllerBehaviour(ControllerSim& sim)
    : queues_(std::make_shared<Queues>()) {
  for (const std::string& name : sim.ChildNames("card/")) {
    if (name.empty() || name.back() != '/') continue;
    const std::string card = "card/" + name;
    const std::vector<std::string> children = sim.ChildNames(card);
    bool hasCommon = false;
    for (const std::string& child : children) hasCommon = hasCommon || child == "common/";
    if (!hasCommon) continue;

    queues_->entries[card];
    const std::string queue = card + "common/error_queue/";
    // The members exist so that they are listed and their replies are never cached.
    sim.SetValue(queue + "count", pakt::Object(int64_t{0}));
    sim.SetVolatile(queue + "count", true);
    sim.SetValue(queue + "next_entry", EmptyEntry());
    sim.SetVolatile(queue + "next_entry", true);

    std::shared_ptr<Queues> queues = queues_;
    sim.OnRead(queue + "count", [queues, card] {
      std::lock_guard<std::mutex> lock(queues->mutex);
      return pakt::Object(static_cast<int64_t>(queues->Of(card).size()));
    });
    sim.OnRead(queue + "next_entry", [queues, card] {
      std::lock_guard<std::mutex> lock(queues->mutex);
      std::deque<pakt::Object>& entries = queues->Of(card);
      if (entries.empty()) return EmptyEntry();
      pakt::Object entry = std::move(entries.front());
      entries.pop_front();
      return entry;
    });
    sim.OnWrite(card + "common/reset", [queues, card](const pakt::Object&) {
      std::lock_guard<std::mutex> lock(queues->mutex);
      queues->Of(card).clear();
    });
  }
}

std::vector<std::string> SimControllerBehaviour::Cards() const {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  std::vector<std::string> cards;
  for (const auto& queue : queues_->entries) cards.push_back(queue.first);
  return cards;
}

void SimControllerBehaviour::PushError(const std::string& card, HRESULT code,
                                       const std::vector<std::string>& args) {
  pakt::Object entry;
  entry.Member("error_code") = pakt::Object(static_cast<int64_t>(static_cast<uint32_t>(code)));
  pakt::Object& list = entry.Member("args");
  list.ResizeArray(static_cast<uint32_t>(args.size()));
  for (uint32_t i = 0; i < args.size(); ++i) list.Element(i) = pakt::Object(args[i]);
  PushEntry(card, entry);
}

void SimControllerBehaviour::PushEntry(const std::string& card, const pakt::Object& entry) {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  queues_->Of(card).push_back(entry);
}

size_t SimControllerBehaviour::QueuedErrors(const std::string& card) const {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  return queues_->Of(card).size();
}
