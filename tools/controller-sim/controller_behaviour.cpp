/*
 * Adds per-card controller behaviour to a ControllerSim: an error queue under each card's
 * "common/" node, plus an event log and a time node for platform directories that hold them. The
 * constructor registers read and write hooks that share a Queues object, then InstallLxiSync
 * registers hooks that share an LxiSync object. Both are held by shared_ptr, so the hooks and this
 * object may outlive one another. Tests fill the queues through PushError, PushEntry and
 * PushLogEntry, and reads of next_entry drain them in arrival order. Each shared structure has its
 * own mutex, which is released before the tree is written.
 */
#include "tools/controller-sim/controller_behaviour.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// Error queues keyed by card path; a card is served exactly when it has a key here.
struct SimControllerBehaviour::Queues {
  mutable std::mutex mutex;
  std::map<std::string, std::deque<pakt::Object>> entries;

  // Throws ControllerSimError for a card that is not served; the caller must already hold mutex.
  std::deque<pakt::Object>& Of(const std::string& card) {
    auto queue = entries.find(card);
    if (queue == entries.end()) throw ControllerSimError(card + ": no such card");
    return queue->second;
  }
};

namespace {

// The reply for an empty queue: error code 0 and an empty args array.
pakt::Object EmptyEntry() {
  pakt::Object entry;
  entry.Member("error_code") = pakt::Object(int64_t{0});
  entry.Member("args").ResizeArray(0);
  return entry;
}

}  // namespace

SimControllerBehaviour::SimControllerBehaviour(ControllerSim& sim)
    : queues_(std::make_shared<Queues>()) {
  // Cards are the node children of card/; members, which lack the trailing slash, are skipped.
  for (const std::string& name : sim.ChildNames("card/")) {
    if (name.empty() || name.back() != '/') continue;
    const std::string card = "card/" + name;
    const std::vector<std::string> children = sim.ChildNames(card);
    bool hasCommon = false;
    for (const std::string& child : children) hasCommon = hasCommon || child == "common/";
    if (!hasCommon) continue;

    // operator[] creates an empty queue, which makes the card known to Of and Cards before
    // anything is pushed.
    queues_->entries[card];
    const std::string queue = card + "common/error_queue/";
    // The members exist so that they are listed and their replies are never cached.
    sim.SetValue(queue + "count", pakt::Object(int64_t{0}));
    sim.SetVolatile(queue + "count", true);
    // The stored entry is only a placeholder, because the read hook below answers instead.
    sim.SetValue(queue + "next_entry", EmptyEntry());
    sim.SetVolatile(queue + "next_entry", true);

    std::shared_ptr<Queues> queues = queues_;
    sim.OnRead(queue + "count", [queues, card] {
      std::lock_guard<std::mutex> lock(queues->mutex);
      return pakt::Object(static_cast<int64_t>(queues->Of(card).size()));
    });
    // Pops the oldest entry by moving it out before pop_front; an empty queue answers EmptyEntry
    // and changes nothing.
    sim.OnRead(queue + "next_entry", [queues, card] {
      std::lock_guard<std::mutex> lock(queues->mutex);
      std::deque<pakt::Object>& entries = queues->Of(card);
      if (entries.empty()) return EmptyEntry();
      pakt::Object entry = std::move(entries.front());
      entries.pop_front();
      return entry;
    });
    // Any value written to reset clears the queue; the written value itself is ignored.
    sim.OnWrite(card + "common/reset", [queues, card](const pakt::Object&) {
      std::lock_guard<std::mutex> lock(queues->mutex);
      queues->Of(card).clear();
    });
  }
  // Runs over every card, including those without common/.
  InstallLxiSync(sim);
}

std::vector<std::string> SimControllerBehaviour::Cards() const {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  std::vector<std::string> cards;
  // std::map iterates in key order, so the cards come back sorted.
  for (const auto& queue : queues_->entries) cards.push_back(queue.first);
  return cards;
}

void SimControllerBehaviour::PushError(const std::string& card, HRESULT code,
                                       const std::vector<std::string>& args) {
  pakt::Object entry;
  // Going through uint32_t reads the code's 32 bits as unsigned before widening, so 0x80038008
  // goes out as 2147713032 rather than as a negative number.
  entry.Member("error_code") = pakt::Object(static_cast<int64_t>(static_cast<uint32_t>(code)));
  pakt::Object& list = entry.Member("args");
  list.ResizeArray(static_cast<uint32_t>(args.size()));
  for (uint32_t i = 0; i < args.size(); ++i) list.Element(i) = pakt::Object(args[i]);
  PushEntry(card, entry);
}

void SimControllerBehaviour::PushEntry(const std::string& card, const pakt::Object& entry) {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  // Throws before queuing when the card is not served.
  queues_->Of(card).push_back(entry);
}

size_t SimControllerBehaviour::QueuedErrors(const std::string& card) const {
  std::lock_guard<std::mutex> lock(queues_->mutex);
  return queues_->Of(card).size();
}

// ---- The LxiSync event log and time ----

struct SimControllerBehaviour::LxiSync {
  // Used by PushLogEntry, SetSyncThresholdForm and SetTimeSource, which reach the tree outside any
  // hook.
  ControllerSim* sim = nullptr;
  mutable std::mutex mutex;
  // By card: the event log's node and its entries, the time node and its threshold form.
  std::map<std::string, std::string> logNodes;
  // Log entries wait here, not in the tree; the count and next_entry hooks answer from them.
  std::map<std::string, std::deque<std::string>> entries;
  std::map<std::string, std::string> timeNodes;
  std::map<std::string, SyncThresholdForm> forms;

  // Throws for a card that lacks the node; callers hold mutex while calling it.
  const std::string& NodeOf(const std::map<std::string, std::string>& nodes,
                            const std::string& card) const {
    auto node = nodes.find(card);
    if (node == nodes.end()) throw ControllerSimError(card + ": no such node on this card");
    return node->second;
  }
};

namespace {

// Matches the listed names exactly, so a node child must be asked for with its trailing slash.
bool HoldsChild(const ControllerSim& sim, const std::string& node, const std::string& child) {
  for (const std::string& name : sim.ChildNames(node)) {
    if (name == child) return true;
  }
  return false;
}

// Refuses a system time that is not {"TimeFraction": real, "TimeSeconds": real}.
void CheckSystemTime(const pakt::Object& value) {
  // Both members must convert with AsReal, and there must be exactly two of them. A BadAccess from
  // either lookup or conversion, or a third member, ends in the refusal.
  try {
    value.MemberAt("TimeSeconds").AsReal();
    value.MemberAt("TimeFraction").AsReal();
    if (value.MemberCount() == 2) return;
  } catch (const pakt::BadAccess&) {
    // Refused below.
  }
  throw SimRefusal{400, "system_time takes TimeSeconds and TimeFraction as reals"};
}

// The threshold as the form keeps it, or nothing when the form refuses the value.
std::optional<pakt::Object> ThresholdIn(SimControllerBehaviour::SyncThresholdForm form,
                                        const pakt::Object& value) {
  using Form = SimControllerBehaviour::SyncThresholdForm;
  const pakt::Type type = value.GetType();
  // In the integer form, an integer is kept and a text keeps its leading decimal number through
  // strtoll, so "42ms" becomes 42 and "abc" becomes 0.
  if (form == Form::Integer) {
    if (type == pakt::Type::Integer) return value;
    if (type == pakt::Type::String) {
      const long long number = std::strtoll(value.StringRef().c_str(), nullptr, 10);
      return pakt::Object(static_cast<int64_t>(number));
    }
    return std::nullopt;
  }
  // In the text forms, an integer becomes its decimal text (7 gives "7") and a text is kept.
  // TextOnly's refusal of integers is done by the write hook, not here.
  if (type == pakt::Type::Integer) return pakt::Object(std::to_string(value.AsInt64()));
  if (type == pakt::Type::String) return value;
  return std::nullopt;
}

}  // namespace

void SimControllerBehaviour::InstallLxiSync(ControllerSim& sim) {
  // Replaces any earlier state; all the hooks below share this one.
  lxiSync_ = std::make_shared<LxiSync>();
  lxiSync_->sim = &sim;
  std::shared_ptr<LxiSync> state = lxiSync_;
  for (const std::string& name : sim.ChildNames("card/")) {
    if (name.empty() || name.back() != '/') continue;
    const std::string card = "card/" + name;
    // Every node child of the card is tried as a platform directory.
    for (const std::string& child : sim.ChildNames(card)) {
      if (child.empty() || child.back() != '/') continue;
      const std::string platform = card + child;

      if (HoldsChild(sim, platform, "event_log/")) {
        const std::string log = platform + "event_log/";
        // If two platform children of a card both have an event log, the one listed later is the
        // one recorded.
        state->logNodes[card] = log;
        // Creates the card's empty log, so count answers 0 before anything is pushed.
        state->entries[card];
        sim.SetValue(log + "count", pakt::Object(int64_t{0}));
        sim.SetVolatile(log + "count", true);
        sim.SetValue(log + "next_entry", pakt::Object(""));
        sim.SetVolatile(log + "next_entry", true);
        sim.OnRead(log + "count", [state, card] {
          std::lock_guard<std::mutex> lock(state->mutex);
          return pakt::Object(static_cast<int64_t>(state->entries[card].size()));
        });
        sim.OnRead(log + "next_entry", [state, card] {
          std::lock_guard<std::mutex> lock(state->mutex);
          std::deque<std::string>& waiting = state->entries[card];
          if (waiting.empty()) return pakt::Object("");
          pakt::Object entry(waiting.front());
          waiting.pop_front();
          return entry;
        });
        // Any written value empties the log.
        sim.OnWrite(log + "clear", [state, card](const pakt::Object&) {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->entries[card].clear();
        });
      }

      // The card's "platform/" directory has a "time/" node too, holding only "source".
      if (HoldsChild(sim, platform + "time/", "system_time")) {
        const std::string time = platform + "time/";
        state->timeNodes[card] = time;
        // New time nodes start in the integer form.
        state->forms[card] = SyncThresholdForm::Integer;
        // ControllerSim stores the written value before calling this hook and restores the
        // previous value when the hook throws SimRefusal, so a refused time keeps the old value.
        sim.OnWrite(time + "system_time", CheckSystemTime);
        ControllerSim* server = &sim;
        const std::string threshold = time + "sync_threshold";
        // Runs after the raw value has been stored, and on success overwrites it with the form's
        // conversion; for example, 15 written in the Text form is kept as "15".
        sim.OnWrite(threshold, [state, server, card, threshold](const pakt::Object& value) {
          SyncThresholdForm form;
          {
            // The form is read under the lock, and the lock is dropped before SetValue, so no
            // mutex of this state is held while the tree's mutex is taken.
            std::lock_guard<std::mutex> lock(state->mutex);
            form = state->forms[card];
          }
          if (form == SyncThresholdForm::TextOnly && value.GetType() == pakt::Type::Integer) {
            // This refusal makes ControllerSim put back the previous value.
            throw SimRefusal{500, "sync_threshold takes a decimal text"};
          }
          const std::optional<pakt::Object> kept = ThresholdIn(form, value);
          if (!kept) throw SimRefusal{400, "sync_threshold takes an integer or a decimal text"};
          server->SetValue(threshold, *kept);
        });
      }
    }
  }
}

void SimControllerBehaviour::PushLogEntry(const std::string& card, const std::string& entry) {
  // Looks up the log under the lock, and throws ControllerSimError for a card without an event log
  // before anything is queued.
  const std::string log = [&] {
    std::lock_guard<std::mutex> lock(lxiSync_->mutex);
    return lxiSync_->NodeOf(lxiSync_->logNodes, card);
  }();
  const std::optional<pakt::Object> enabled = lxiSync_->sim->GetValue(log + "enabled");
  // Only an explicit boolean false disables the log; a missing or non-boolean "enabled" member
  // lets the entry through.
  if (enabled && enabled->GetType() == pakt::Type::Boolean && !enabled->AsBool()) return;
  std::lock_guard<std::mutex> lock(lxiSync_->mutex);
  lxiSync_->entries[card].push_back(entry);
}

size_t SimControllerBehaviour::LogEntries(const std::string& card) const {
  std::lock_guard<std::mutex> lock(lxiSync_->mutex);
  // Called only so that it throws for a card without an event log.
  lxiSync_->NodeOf(lxiSync_->logNodes, card);
  return lxiSync_->entries[card].size();
}

void SimControllerBehaviour::SetSyncThresholdForm(const std::string& card, SyncThresholdForm form) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(lxiSync_->mutex);
    path = lxiSync_->NodeOf(lxiSync_->timeNodes, card) + "sync_threshold";
    // The form applies to later writes even when no threshold is stored yet.
    lxiSync_->forms[card] = form;
  }
  const std::optional<pakt::Object> stored = lxiSync_->sim->GetValue(path);
  if (!stored) return;
  // A stored value that the new form refuses, such as a boolean, is left as it is.
  if (std::optional<pakt::Object> kept = ThresholdIn(form, *stored)) {
    lxiSync_->sim->SetValue(path, *kept);
  }
}

void SimControllerBehaviour::SetTimeSource(const std::string& card, const std::string& source) {
  std::string time;
  {
    std::lock_guard<std::mutex> lock(lxiSync_->mutex);
    time = lxiSync_->NodeOf(lxiSync_->timeNodes, card);
  }
  lxiSync_->sim->SetValue(time + "source", pakt::Object(source));
  // This path is built from card and "platform/", independent of which platform child holds the
  // time node found above.
  lxiSync_->sim->SetValue(card + "platform/time/source", pakt::Object(source));
}
