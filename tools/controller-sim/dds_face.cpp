// The controller stand-in's DDS face: one thread waits on the command and request readers and
// answers each sample from the ControllerSim's tree.

#include "tools/controller-sim/dds_face.h"

#include <jansson.h>
#include <zstd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "dds/configuration_value.h"
#include "dds/dds_entity.h"
#include "dds/dds_exception.h"
#include "dds/dds_participant.h"
#include "dds/dds_topic.h"
#include "dds/filters.h"
#include "dds/sample.h"
#include "dds/serialization.h"
#include "dds/type_support.h"
#include "dds/value_conversion.h"

namespace {

// Body text that AnswerCommands answers; commands with any other body are only recorded in
// Commands() and get no reply.
constexpr const char* kResetCommand = "COMMAND_PELK_RESET";
// Listed under "card/" when a card has a "platform/" directory, which the plain names of a DDS
// listing cannot show as a directory: the session finds the platform by an entry containing
// "_platform". It names neither a "slot" nor an "inst", so discovery takes it for no card.
constexpr const char* kPlatformEntry = "has_platform";

// Requests addressed to one node.
struct RequestFilter {
  // Set from nodeId when State is built, so the filter compares against this face's node id;
  // nodeId is declared before the filters and is initialized first.
  std::string node;
  // Called by the DDS topic filter with the raw sample and the address of a RequestFilter. It
  // keeps a sample only if it is not a configuration response and its hosts text equals node
  // exactly, so requests for other nodes never reach requestReader.
  static bool Accept(const void* sample, void* filter) {
    const auto& request = *static_cast<const PelkConfiguration*>(sample);
    return !IsConfigurationResponse(request) &&
           Text(request.hosts) == static_cast<const RequestFilter*>(filter)->node;
  }
};

bool PathMatches(const std::string& pattern, const std::string& path) {
  if (pattern == "*" || pattern == path) return true;
  return !pattern.empty() && pattern.back() == '*' &&
         path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
}

using JsonRef = std::unique_ptr<json_t, decltype(&json_decref)>;

// Returns a new jansson reference that the caller owns; element and member references pass to
// their parent through the *_new calls.
json_t* ToJson(const pakt::Object& value) {
  switch (value.GetType()) {
    case pakt::Type::Integer: {
      const int64_t number = value.AsInt64();
      if (number >= INT32_MIN && number <= INT32_MAX) return json_integer(number);
      // Integers above the int32 range but within uint32 keep their bit pattern as an int32:
      // 4294967295 becomes -1 and 2147483648 becomes -2147483648. Anything outside both ranges
      // falls through to a real.
      if (number > INT32_MAX && number <= int64_t{UINT32_MAX}) {
        return json_integer(static_cast<int32_t>(static_cast<uint32_t>(number)));
      }
      return json_real(static_cast<double>(number));
    }
    case pakt::Type::Boolean: return json_boolean(value.AsBool());
    case pakt::Type::Real: return json_real(value.AsReal());
    case pakt::Type::String: {
      const std::string& text = value.StringRef();
      json_t* string = json_stringn(text.data(), text.size());
      // json_stringn rejects text that is not valid UTF-8 and returns null; the nocheck variant
      // then keeps the bytes unchanged.
      return string != nullptr ? string : json_stringn_nocheck(text.data(), text.size());
    }
    case pakt::Type::Array: {
      json_t* array = json_array();
      for (uint32_t i = 0; i < value.ArraySize(); ++i) json_array_append_new(array, ToJson(value.ElementAt(i)));
      return array;
    }
    case pakt::Type::Object: {
      json_t* object = json_object();
      for (const auto& [key, member] : value.MapRef()) {
        // Keys are passed with their length and without a UTF-8 check, so any byte sequence in a
        // pakt key survives.
        json_object_setn_new_nocheck(object, key.data(), key.size(), ToJson(member));
      }
      return object;
    }
    // Undefined and any other pakt type become JSON null.
    default: return json_null();
  }
}

std::string JsonText(const pakt::Object& value) {
  JsonRef json(ToJson(value), &json_decref);
  // JSON_ENCODE_ANY lets a top-level scalar be dumped, and 17 digits let a double round-trip. If
  // dumping fails, the result is "null".
  char* text = json_dumps(json.get(), JSON_ENCODE_ANY | JSON_REAL_PRECISION(17));
  std::string result = text != nullptr ? text : "null";
  // Freed as jansson allocated it: a session runtime may have given jansson another allocator.
  json_malloc_t allocate = nullptr;
  json_free_t release = nullptr;
  json_get_alloc_funcs(&allocate, &release);
  release(text);
  return result;
}

// An array of strings that sequence text can carry: "a,b" splits back into the same strings.
bool IsPlainList(const pakt::Object& value) {
  // An empty array, an object, or any non-string element sends the value as JSON instead. A comma
  // inside an element would split into extra strings: ["a","b"] travels as "a,b", but ["a,b"]
  // travels as JSON.
  if (value.GetType() != pakt::Type::Array || value.ArraySize() == 0) return false;
  for (uint32_t i = 0; i < value.ArraySize(); ++i) {
    const pakt::Object& element = value.ElementAt(i);
    if (element.GetType() != pakt::Type::String) return false;
    if (element.StringRef().find(',') != std::string::npos) return false;
  }
  return true;
}

// Without zstd, the kind picks the setter, and a kind other than sequence, string or JSON leaves
// target untouched. With zstd, the text is compressed at level 1 into a buffer of
// ZSTD_compressBound size. A compression error stores a frame of length 0.
void SetTextValue(ConfigurationValue& target, uint32_t kind, const std::string& text, bool zstd) {
  if (!zstd) {
    if (kind == ConfigurationTypeSequence) SetSequenceValue(target, text);
    if (kind == ConfigurationTypeString) SetStringValue(target, text);
    if (kind == ConfigurationTypeJson) SetJsonValue(target, text);
    return;
  }
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  const size_t size = ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 1);
  SetCompressedValue(target, kind, frame.data(), static_cast<uint32_t>(ZSTD_isError(size) ? 0 : size));
}

// Scalars map to their own DDS kinds. Strings go through SetTextValue so they can be compressed.
// Arrays and objects travel as sequence text when IsPlainList allows it, and as JSON otherwise.
void SetReplyValue(ConfigurationValue& target, const pakt::Object& value, bool zstd) {
  switch (value.GetType()) {
    case pakt::Type::Boolean: SetBoolValue(target, value.AsBool()); return;
    case pakt::Type::Integer: SetIntValue(target, value.AsInt64()); return;
    case pakt::Type::Real: SetFloatValue(target, value.AsReal()); return;
    case pakt::Type::String: SetTextValue(target, ConfigurationTypeString, value.StringRef(), zstd); return;
    case pakt::Type::Array:
    case pakt::Type::Object: {
      if (!IsPlainList(value)) {
        SetTextValue(target, ConfigurationTypeJson, JsonText(value), zstd);
        return;
      }
      std::string text;
      for (uint32_t i = 0; i < value.ArraySize(); ++i) {
        if (i > 0) text += ',';
        text += value.ElementAt(i).StringRef();
      }
      SetTextValue(target, ConfigurationTypeSequence, text, zstd);
      return;
    }
    // Undefined and other types answer an uncompressed empty string value.
    default: SetStringValue(target, ""); return;
  }
}

// Overwrites one reply value with content a reader cannot use. The Json kind stores JSON text that
// ends early. The Kind kind frees the member and sets discriminator 42. Any other kind stores the
// fixed bytes below as a compressed string.
void SetMalformed(ConfigurationValue& target, DdsFault::Malformed kind) {
  switch (kind) {
    case DdsFault::Malformed::Json: SetJsonValue(target, "{\"broken\": "); return;
    case DdsFault::Malformed::Kind:
      ReleaseMember(target);
      SetDiscriminator(target, 42);
      return;
    default: {
      const uint8_t garbage[] = {0x28, 0xb5, 0x2f, 0xfd, 0x20, 0x05, 0x00, 0x01};
      SetCompressedValue(target, ConfigurationTypeString, garbage, sizeof garbage);
      return;
    }
  }
}

// A written value as the node takes it.
pakt::Object WrittenValue(const ConfigurationValue& value) {
  // Sequence text that parses as a JSON array is taken as that array, for example "[1,2]" becomes
  // [1,2]. Text such as "a,b", and every other kind, goes through FromConfigurationValue instead.
  if (Discriminator(value) == ConfigurationTypeSequence) {
    const std::string_view text = String(value._u.sequenceValue);
    json_error_t error;
    JsonRef json(json_loadb(text.data(), text.size(), 0, &error), &json_decref);
    if (json && json_is_array(json.get())) return JsonToValue(json.get());
  }
  return FromConfigurationValue(value);
}

}  // namespace

// Owns the participant, topics, readers, writers and waitset, plus the faults and records shared
// between the face's public methods and the serving thread. Living behind state_ gives it a stable
// address for the thread and for the filter arguments.
struct ControllerDdsFace::State {
  ControllerSim& sim;
  std::string nodeId;
  DDSParticipant participant;
  // The addresses of both filter objects are handed to the topic filters as arguments, so these
  // objects must outlive the topics.
  LogicalNodeFilter commandFilter;
  RequestFilter requestFilter;
  DdsEntity messageTopic, commandTopic, commandReader, messageWriter;
  DdsEntity configurationTopic, requestTopic, requestReader, replyWriter;
  DdsEntity commandCondition, requestCondition, stopCondition, waitset;

  // Guards resetAnswer, faults, requests and commands. It is released before any call into the
  // ControllerSim.
  mutable std::mutex mutex;
  DdsResetAnswer resetAnswer;
  std::vector<DdsFault> faults;
  std::vector<DdsFaceRequest> requests;
  std::vector<DdsFaceCommand> commands;

  std::thread thread;
  // Read by Run's loop and by Sleep's predicate. Stop writes it under sleepMutex so that a Sleep
  // that has just checked the predicate cannot miss the notify.
  std::atomic<bool> stopping{false};
  std::mutex sleepMutex;
  std::condition_variable sleeper;

  // A participant handle of zero or less throws ControllerSimError. ControllerDdsFace's
  // constructor turns a DDSException from here into ControllerSimError too.
  State(ControllerSim& server, int32_t domainId, std::string id, const std::string& interfaceAddress)
      : sim(server),
        nodeId(std::move(id)),
        participant(domainId, interfaceAddress, false),
        commandFilter(nodeId),
        requestFilter{nodeId} {
    const dds_entity_t p = participant.Participant();
    if (p <= 0) throw ControllerSimError("DDS face: no participant in domain " + std::to_string(domainId));
    DdsQos qos;
    // One QoS serves both readers and both writers.
    SetControlChannelQos(qos.get());
    // The node keeps a burst of requests and commands per instance, so that sessions asking it at
    // the same time each get their answer.
    dds_qset_history(qos.get(), DDS_HISTORY_KEEP_LAST, 32);

    // Each type gets two topic entities. The filtered one (command or request) feeds only the
    // reader, and the unfiltered one is used by the writer, so this node's own replies are not
    // filtered out.
    messageTopic = DdsEntity(CheckedEntity(CreateTopic<Message>(p, nullptr), "dds_create_topic"));
    commandTopic = DdsEntity(CheckedEntity(CreateTopic<Message>(p, nullptr), "dds_create_topic"));
    dds_topic_filter toThisNode{};
    toThisNode.mode = DDS_TOPIC_FILTER_SAMPLE_ARG;
    toThisNode.f.sample_arg = &LogicalNodeFilter::Accept;
    toThisNode.arg = &commandFilter;
    // The filter is set before the reader on this topic is created.
    CheckedCall(dds_set_topic_filter_extended(commandTopic.get(), &toThisNode), "dds_set_topic_filter");
    commandReader = DdsEntity(CheckedEntity(dds_create_reader(p, commandTopic.get(), qos.get(), nullptr), "dds_create_reader"));
    messageWriter = DdsEntity(CheckedEntity(dds_create_writer(p, messageTopic.get(), qos.get(), nullptr), "dds_create_writer"));

    configurationTopic = DdsEntity(CheckedEntity(CreateTopic<PelkConfiguration>(p, nullptr), "dds_create_topic"));
    requestTopic = DdsEntity(CheckedEntity(CreateTopic<PelkConfiguration>(p, nullptr), "dds_create_topic"));
    dds_topic_filter requestsOnly{};
    requestsOnly.mode = DDS_TOPIC_FILTER_SAMPLE_ARG;
    requestsOnly.f.sample_arg = &RequestFilter::Accept;
    requestsOnly.arg = &requestFilter;
    CheckedCall(dds_set_topic_filter_extended(requestTopic.get(), &requestsOnly), "dds_set_topic_filter");
    requestReader = DdsEntity(CheckedEntity(dds_create_reader(p, requestTopic.get(), qos.get(), nullptr), "dds_create_reader"));
    replyWriter = DdsEntity(CheckedEntity(dds_create_writer(p, configurationTopic.get(), qos.get(), nullptr), "dds_create_writer"));

    // These read conditions trigger on any sample not yet read. Because TakeEach removes every
    // sample, a condition clears after each round of Run.
    const uint32_t unread = DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE;
    commandCondition = DdsEntity(CheckedEntity(dds_create_readcondition(commandReader.get(), unread), "dds_create_readcondition"));
    requestCondition = DdsEntity(CheckedEntity(dds_create_readcondition(requestReader.get(), unread), "dds_create_readcondition"));
    // The guard condition lets Stop wake dds_waitset_wait at once instead of after its timeout.
    stopCondition = DdsEntity(CheckedEntity(dds_create_guardcondition(p), "dds_create_guardcondition"));
    waitset = DdsEntity(CheckedEntity(dds_create_waitset(p), "dds_create_waitset"));
    for (const DdsEntity* condition : {&commandCondition, &requestCondition, &stopCondition}) {
      CheckedCall(dds_waitset_attach(waitset.get(), condition->get(), 0), "dds_waitset_attach");
    }
  }

  ~State() {
    // The entities go before the participant, the filters they call after them.
    waitset.Reset();
    stopCondition.Reset();
    requestCondition.Reset();
    commandCondition.Reset();
    replyWriter.Reset();
    requestReader.Reset();
    requestTopic.Reset();
    configurationTopic.Reset();
    messageWriter.Reset();
    commandReader.Reset();
    commandTopic.Reset();
    messageTopic.Reset();
  }

  // False when Stop came first.
  bool Sleep(int milliseconds) {
    std::unique_lock<std::mutex> lock(sleepMutex);
    // Waits up to milliseconds and returns false as soon as stopping is set, including when it was
    // already set. It returns true on timeout.
    return !sleeper.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping.load(); });
  }

  // Each wake-up, whether triggered or after the one-second timeout, drains both readers
  // regardless of which condition fired. Commands are answered before requests, and Stop is seen
  // within a second even if the guard wake-up is lost.
  void Run() {
    while (!stopping) {
      dds_waitset_wait(waitset.get(), nullptr, 0, DDS_SECS(1));
      AnswerCommands();
      AnswerRequests();
    }
  }

  // Takes one sample at a time until dds_take returns nothing or an error. Samples without valid
  // data are consumed but not handled.
  template <typename T, typename Handle>
  void TakeEach(dds_entity_t reader, Handle&& handle) {
    for (;;) {
      Sample<T> sample;
      void* buffer[1] = {sample.get()};
      dds_sample_info_t info;
      if (dds_take(reader, buffer, &info, 1, 1) <= 0) return;
      if (info.valid_data) handle(*sample);
    }
  }

  // Every command is recorded, and the reset answer is copied under the lock. The reply is built
  // outside the lock, echoes the sender's reference number, and is written answer.copies times;
  // zero or fewer copies writes nothing.
  void AnswerCommands() {
    TakeEach<Message>(commandReader.get(), [this](const Message& command) {
      DdsResetAnswer answer;
      {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back({std::string(Text(command.sourceLogicalNodeID)),
                            std::string(Text(command.targetLogicalNodeID)),
                            std::string(Text(command.messageBody))});
        answer = resetAnswer;
      }
      if (Text(command.messageBody) != kResetCommand || answer.silent) return;
      Sample<Message> reply;
      SetText(reply->targetLogicalNodeID, Text(command.sourceLogicalNodeID), "target");
      SetText(reply->sourceLogicalNodeID, answer.source.empty() ? nodeId : answer.source, "source");
      SetText(reply->messageBody, answer.body, "body");
      reply->yourReferenceNumber = command.myReferenceNumber;
      reply->fragmentNumber = 1;
      for (int i = 0; i < answer.copies; ++i) dds_write(messageWriter.get(), reply.get());
    });
  }

  // Returns a copy of the first fault in set order that matches any of the tree paths; a request
  // with no paths matches only a "*" fault. A positive count is decremented and the fault is
  // erased at zero, so a count of 2 applies twice. A count of zero or less is never decremented,
  // so that fault stays.
  std::optional<DdsFault> TakeFault(const std::vector<std::string>& treePaths) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      bool matches = treePaths.empty() && it->path == "*";
      for (const std::string& path : treePaths) matches = matches || PathMatches(it->path, path);
      if (!matches) continue;
      DdsFault fault = *it;
      if (it->count > 0 && --it->count == 0) faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // The tree path of a requested path, or nothing when its host part is not this node.
  std::optional<std::string> TreePathOf(const std::string& path) const {
    const size_t slash = path.find('/');
    const std::string host = path.substr(0, slash);
    if (host != nodeId) return std::nullopt;
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
  }

  SimAccess Read(const std::string& tree) {
    // DDS names a node without its trailing "/", so an existing node asked as "card" is read as
    // the listing "card/". The empty path is the root listing.
    const bool listing = tree.empty() || tree.back() == '/' || sim.HasNode(tree);
    SimAccess access = sim.Access("GET", listing && !tree.empty() && tree.back() != '/' ? tree + "/" : tree);
    if (listing && access.status == 200 && access.value.GetType() == pakt::Type::Array) {
      // The tree's child nodes lose their "/"; whatever a read hook lists stays as it is.
      const std::string node = tree.empty() || tree.back() == '/' ? tree : tree + "/";
      for (uint32_t i = 0; i < access.value.ArraySize(); ++i) {
        pakt::Object& name = access.value.Element(i);
        if (name.GetType() != pakt::Type::String) continue;
        const std::string text = name.StringRef();
        // Only single-segment names ending in one "/" that name a real node lose the slash. A bare
        // "/", or a hook's entry that names no node, stays as listed.
        if (text.size() > 1 && text.back() == '/' && text.find('/') == text.size() - 1 &&
            sim.HasNode(node + text)) {
          name = pakt::Object(text.substr(0, text.size() - 1));
        }
      }
      // The extra entry is appended after the slashes have been stripped, so it is never mistaken
      // for a node.
      if (node == "card/" && AnyCardHasPlatformDirectory()) {
        const uint32_t count = access.value.ArraySize();
        access.value.ResizeArray(count + 1);
        access.value.Element(count) = pakt::Object(kPlatformEntry);
      }
    }
    return access;
  }

  bool AnyCardHasPlatformDirectory() const {
    // ChildNames gives node names with their trailing "/", so members are skipped by the check
    // below.
    for (const std::string& card : sim.ChildNames("card/")) {
      if (card.size() > 1 && card.back() == '/' && sim.HasNode("card/" + card + "platform/")) return true;
    }
    return false;
  }

  SimAccess Write(const std::string& tree, const pakt::Object& value) {
    // Goes through ControllerSim::Access, so the sim's hooks and faults apply and the write
    // appears in its Requests().
    return sim.Access("PUT", tree, &value);
  }

  // Status 0 (dropped) also counts as refused; callers check for a drop separately.
  static bool Refused(const SimAccess& access) { return access.status < 200 || access.status > 299; }

  // The error value of a refused access: its status and its text, or a text naming the status
  // when the refusal had none.
  static void SetRefusal(ConfigurationValue& value, const SimAccess& access) {
    SetErrorValue(value, access.status,
                  access.text.empty() ? "refused with status " + std::to_string(access.status) : access.text);
  }

  void AnswerRequests() {
    // Every request is recorded before any fault is taken, so silent, delayed or dropped ones
    // still appear in Requests(). The reply content is chosen in this order: a fault's error code,
    // then an unreadable request value (400), then a read, then a write.
    TakeEach<PelkConfiguration>(requestReader.get(), [this](const PelkConfiguration& request) {
      DdsFaceRequest received;
      received.hosts = Text(request.hosts);
      received.sequenceNum = request.sequenceNum;
      std::vector<std::string> treePaths;
      for (uint32_t i = 0; i < request.path._length; ++i) {
        received.paths.emplace_back(Text(request.path._buffer[i]));
        // A path for another host matches faults by its raw text.
        treePaths.push_back(TreePathOf(received.paths.back()).value_or(received.paths.back()));
      }
      // A read is exactly one value of the Get kind. Any other shape, even several Get values, is
      // handled as a write.
      bool read = request.values._length == 1 && Discriminator(request.values._buffer[0]) == ConfigurationTypeGet;
      bool malformedRequest = false;
      for (uint32_t i = 0; i < request.values._length; ++i) {
        const ConfigurationValue& value = request.values._buffer[i];
        received.kinds.push_back(Discriminator(value));
        try {
          received.values.push_back(Discriminator(value) == ConfigurationTypeGet ? pakt::Object() : WrittenValue(value));
        } catch (const DDSException&) {
          received.values.emplace_back();
          malformedRequest = true;
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(received);
      }

      const std::optional<DdsFault> fault = TakeFault(treePaths);
      // A delay that Stop cuts short sends no reply.
      if (fault && fault->delayMs > 0 && !Sleep(fault->delayMs)) return;
      if (fault && fault->silent) return;

      Sample<PelkConfiguration> reply;
      SetText(reply->hosts, fault && !fault->replyHost.empty() ? fault->replyHost : nodeId, "hosts");
      // The sequence offset is added and then wrapped to 32 bits.
      reply->sequenceNum = static_cast<uint32_t>(request.sequenceNum + (fault ? fault->sequenceOffset : 0));
      reply->type = PelkConfigurationResponse;
      // Every requested path is echoed, including paths of other nodes that get no value.
      for (const std::string& path : received.paths) AppendText(reply->path, path, "path");
      const bool zstd = fault && fault->zstd;

      bool dropped = false;
      if (fault && fault->errorCode) {
        SetErrorValue(AppendValue(reply->values), *fault->errorCode, fault->errorText);
      } else if (malformedRequest) {
        SetErrorValue(AppendValue(reply->values), 400, "a value of the request cannot be read");
      } else if (read) {
        for (const std::string& path : received.paths) {
          // Another node answers for its own paths.
          const std::optional<std::string> tree = TreePathOf(path);
          // Paths of another node get no value, so the reply can hold fewer values than paths.
          if (!tree) continue;
          const SimAccess access = Read(*tree);
          // One dropped access cancels the whole reply, but the later paths are still read.
          dropped = dropped || access.status == 0;
          ConfigurationValue& value = AppendValue(reply->values);
          if (Refused(access)) {
            SetRefusal(value, access);
          } else {
            SetReplyValue(value, access.value, zstd);
          }
        }
      } else {
        dropped = !WriteAll(received, reply);
      }
      if (dropped) return;
      // Applied to every value after the normal values are built.
      if (fault && fault->malformed != DdsFault::Malformed::None) {
        for (uint32_t i = 0; i < reply->values._length; ++i) SetMalformed(reply->values._buffer[i], fault->malformed);
      }
      // The fault's frames replace all the values built so far.
      if (fault && !fault->compressedValues.empty()) {
        ReleaseValues(reply);
        for (const DdsCompressedValue& value : fault->compressedValues) {
          SetCompressedValue(AppendValue(reply->values), value.kind, value.frame.data(),
                             static_cast<uint32_t>(value.frame.size()));
        }
      }
      dds_write(replyWriter.get(), reply.get());
      // The second reply repeats the hosts, sequence number and paths; only its single error value
      // differs.
      if (fault && fault->doubleReply) {
        ReleaseValues(reply);
        SetErrorValue(AppendValue(reply->values), static_cast<int32_t>(0x80044000), "a second reply to one request");
        dds_write(replyWriter.get(), reply.get());
      }
    });
  }

  // Frees each value's member and sets the length to 0, so AppendValue refills the same buffer.
  static void ReleaseValues(Sample<PelkConfiguration>& reply) {
    for (uint32_t i = 0; i < reply->values._length; ++i) ReleaseMember(reply->values._buffer[i]);
    reply->values._length = 0;
  }

  // False when an access was dropped, so nothing is answered.
  bool WriteAll(const DdsFaceRequest& received, Sample<PelkConfiguration>& reply) {
    const size_t paths = received.paths.size();
    const size_t values = received.values.size();
    if (paths == 0) return true;
    // For example, 3 paths and 2 values match neither rule and are answered with 400.
    if (values == 0 || (values % paths != 0 && paths % values != 0)) {
      SetErrorValue(AppendValue(reply->values), 400, "mismatched argument sizes");
      return true;
    }
    for (size_t j = 0, next = 0; j < paths; ++j) {
      const size_t perPath = values % paths == 0 ? values / paths : 1;
      for (size_t k = 0; k < perPath; ++k, ++next) {
        const pakt::Object& value = values % paths == 0 ? received.values[next] : received.values[j / (paths / values)];
        const std::optional<std::string> tree = TreePathOf(received.paths[j]);
        // continue still advances next, so the values stay aligned with the later paths.
        if (!tree) continue;
        const SimAccess access = Write(*tree, value);
        if (access.status == 0) return false;
        // The first refusal stops the loop; earlier writes stay stored and later paths are not
        // written.
        if (Refused(access)) {
          SetRefusal(AppendValue(reply->values), access);
          return true;
        }
      }
    }
    return true;
  }
};

// Only a DDSException is rewrapped; a ControllerSimError from State passes through as is.
ControllerDdsFace::ControllerDdsFace(ControllerSim& sim, int32_t domainId, std::string nodeId,
                                     const std::string& interfaceAddress) {
  try {
    state_ = std::make_unique<State>(sim, domainId, std::move(nodeId), interfaceAddress);
  } catch (const DDSException& e) {
    throw ControllerSimError(std::string("DDS face: ") + e.what());
  }
}

// Joins the thread before state_ is destroyed, so Run never uses a freed State.
ControllerDdsFace::~ControllerDdsFace() { Stop(); }

// Start throws while the thread runs, but after Stop has joined it the face can start again.
// Clearing stopping and the guard lets the waitset block again.
void ControllerDdsFace::Start() {
  if (state_->thread.joinable()) throw ControllerSimError("the DDS face is already running");
  state_->stopping = false;
  dds_set_guardcondition(state_->stopCondition.get(), false);
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

// Does nothing if the face was never started or is already stopped. stopping is set under
// sleepMutex, then the sleeper and the guard condition are woken, and Stop waits for the thread to
// end.
void ControllerDdsFace::Stop() {
  if (!state_->thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(state_->sleepMutex);
    state_->stopping = true;
  }
  state_->sleeper.notify_all();
  dds_set_guardcondition(state_->stopCondition.get(), true);
  state_->thread.join();
}

const std::string& ControllerDdsFace::NodeId() const { return state_->nodeId; }

// Applies to commands taken after this call.
void ControllerDdsFace::SetResetAnswer(const DdsResetAnswer& answer) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->resetAnswer = answer;
}

// Appended after earlier faults; since the first match wins, earlier faults shadow later ones on
// the same paths.
void ControllerDdsFace::SetFault(const DdsFault& fault) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults.push_back(fault);
}

void ControllerDdsFace::ClearFaults() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults.clear();
}

// Returns a copy taken under the lock while the serving thread may still be appending.
std::vector<DdsFaceRequest> ControllerDdsFace::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

std::vector<DdsFaceCommand> ControllerDdsFace::Commands() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->commands;
}

// Clears both requests and commands; faults and the reset answer stay.
void ControllerDdsFace::ClearRequests() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->requests.clear();
  state_->commands.clear();
}
