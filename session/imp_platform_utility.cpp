/*
 * Implements the utility operations, each as a lambda run by RunMethod under its own trace name
 * and frame options. ErrorQuery returns one error per call: ReadInstrumentErrorQueue pops from the
 * session's error catalog first and only then walks the controllers' queues, reading each queue's
 * count and next entry with ReadControllerEntry. The walk is serialised by queueMutex and resumes
 * at nextClient, so successive calls go round the controllers in turn. Reset and ResetWithDefaults
 * leave the instrument work to the ResetInstrument hook of a subclass.
 */
#include "session/imp_platform_utility.h"

#include <algorithm>
#include <array>
#include <utility>

#include "session/method_frame.h"

namespace {

const char* const kLockObject = "ImpQuarnInherentCapabilityUtility::LockObject";
const char* const kUnlockObject = "ImpQuarnInherentCapabilityUtility::UnlockObject";
const char* const kSelfTestPassed = "Self Test Passed.";
const char* const kErrorCountMember = "common/error_queue/count";
const char* const kErrorEntryMember = "common/error_queue/next_entry";
// At most five message arguments are read, matching the five passed to FormatErrorMessage; unused
// ones stay empty strings.
constexpr uint32_t kMessageArguments = 5;

// Thrown inside the frame, so the caller sees the not-supported code with the operation's trace
// name in its message.
[[noreturn]] void RefuseLocking(const char* traceName) {
  throw InternalException(
      E_IVI_FUNCTION_NOT_SUPPORTED,
      ErrorCatalog::FormatErrorMessage(E_IVI_FUNCTION_NOT_SUPPORTED, traceName));
}

// Overwrites whatever a partial read left in both outputs.
void SetUnexpectedResponse(LONG* code, std::string* message) {
  *code = E_IVI_UNEXPECTED_RESPONSE;
  *message = ErrorCatalog::FormatErrorMessage(E_IVI_UNEXPECTED_RESPONSE);
}

// Reads one controller's queue. False when it is empty; otherwise its oldest entry, popped by the
// controller, is in code and message.
bool ReadControllerEntry(ClientManager& manager, const std::string& base, LONG* code,
                         std::string* message) {
  pakt::Object count;
  // Read against this client's own base address, so only this controller is asked.
  manager.GetUrl(base + kErrorCountMember, count);
  // Only the low 32 bits count: a controller's -1 or 2^32 means an empty queue.
  if (count.AsInt32() <= 0) return false;

  pakt::Object entry;
  // The controller removes the entry on this read, so a bad entry below is reported as an
  // unexpected response instead of being read again.
  manager.GetUrl(base + kErrorEntryMember, entry);
  try {
    *code = entry.MemberAt("error_code").AsInt32();
  } catch (const pakt::BadAccess&) {
    // The count promised an error; reporting "Success" for it would lose that error.
    SetUnexpectedResponse(code, message);
    return true;
  }

  std::array<std::string, kMessageArguments> arguments;
  try {
    const pakt::Object& list = entry.MemberAt("args");
    // Arguments beyond five are dropped and fewer leave the rest empty; a list of two fills
    // arguments[0] and arguments[1] only.
    const uint32_t used = std::min(list.ArraySize(), kMessageArguments);
    for (uint32_t i = 0; i < used; ++i) arguments[i] = list.ElementAt(i).StringRef();
  } catch (const pakt::BadAccess&) {
    // A missing or non-string argument list makes the whole entry an unexpected response, even
    // though its code was read.
    SetUnexpectedResponse(code, message);
    return true;
  }
  *message = ErrorCatalog::FormatErrorMessage(*code, arguments[0], arguments[1], arguments[2],
                                              arguments[3], arguments[4]);
  return true;
}

}  // namespace

ImpQuarnInherentCapabilityUtility::ImpQuarnInherentCapabilityUtility(ImpQuarnInherent* owner)
    : session(owner) {}

ImpQuarnInherentCapabilityUtility::~ImpQuarnInherentCapabilityUtility() = default;

LONG ImpQuarnInherentCapabilityUtility::Disable() {
  // Every check is off and the body is empty, so Disable only writes its call line and succeeds
  // even without a connection.
  return RunMethod(*session, "ImpQuarnInherentCapabilityUtility::Disable", {},
                   FrameVariant::Generic(), [] {},
                   FrameOptions{.connectionCheck = false, .guarded = false, .finalCheck = false});
}

LONG ImpQuarnInherentCapabilityUtility::ErrorQuery(LONG* code, std::string* message) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityUtility::ErrorQuery", {},
                   FrameVariant::GenericEmptyAsMethod("ErrorQuery"),
                   [&] { ReadInstrumentErrorQueue(code, message); },
                   FrameOptions{.finalCheck = false});
}

LONG ImpQuarnInherentCapabilityUtility::LockObject() {
  // Default options keep the connection check, so before Initialize this fails as not initialized
  // rather than as not supported.
  return RunMethod(*session, kLockObject, {}, FrameVariant::Generic(),
                   [] { RefuseLocking(kLockObject); });
}

LONG ImpQuarnInherentCapabilityUtility::UnlockObject() {
  return RunMethod(*session, kUnlockObject, {}, FrameVariant::Generic(),
                   [] { RefuseLocking(kUnlockObject); });
}

LONG ImpQuarnInherentCapabilityUtility::Reset() {
  return RunMethod(*session, "ImpQuarnInherentCapabilityUtility::Reset", {},
                   FrameVariant::Generic(), [&] {
                     // Clearing after the reset also drops any errors queued while the reset ran;
                     // if ResetInstrument throws, the queues are kept.
                     ResetInstrument();
                     session->errorCatalog.Clear();
                   });
}

LONG ImpQuarnInherentCapabilityUtility::ResetWithDefaults() {
  return RunMethod(*session, "ImpQuarnInherentCapabilityUtility::ResetWithDefaults", {},
                   FrameVariant::Generic(), [&] {
                     DriverOptions& options = session->options;
                     // What every option parse keeps, and what the transport was connected with.
                     DriverOptions defaults;
                     defaults.driverSetup = std::move(options.driverSetup);
                     defaults.resourceName = std::move(options.resourceName);
                     defaults.reset = options.reset;
                     defaults.idQuery = options.idQuery;
                     // Simulate comes from the client manager, not the old options, so the option
                     // matches how the transport runs.
                     defaults.simulate = session->clientManager->simulate;
                     options = std::move(defaults);
                     // Options are replaced first, so the reset runs with the defaults in place.
                     ResetInstrument();
                     OnResetWithDefaults();
                   });
}

LONG ImpQuarnInherentCapabilityUtility::SelfTest(LONG* result, std::string* message) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityUtility::SelfTest", {},
                   FrameVariant::Generic(), [&] {
                     *result = 0;
                     *message = kSelfTestPassed;
                   });
}

void ImpQuarnInherentCapabilityUtility::OnResetWithDefaults() {}

LONG ImpQuarnInherentCapabilityUtility::ReadInstrumentErrorQueue(LONG* code,
                                                                std::string* message) {
  // Before anything is taken from a queue, so that no error is lost to a refused call.
  if (code == nullptr || message == nullptr) {
    // Checked before PopError, so a null pointer leaves every queue untouched; the message names
    // the null pointer, code taking precedence when both are null.
    throw InternalException(E_IVI_NULL_POINTER,
                            ErrorCatalog::FormatErrorMessage(E_IVI_NULL_POINTER, "ErrorQuery",
                                                             code == nullptr ? "code" : "message"));
  }
  *code = S_OK;
  *message = ErrorCatalog::FormatErrorMessage(S_OK);
  session->errorCatalog.PopError(code, message);
  // When the session's own queue yielded an error the controllers are not asked this call; without
  // a client manager there is nothing further to read.
  if (*code != S_OK || !session->clientManager) return S_OK;

  std::lock_guard<std::mutex> lock(queueMutex);
  ClientManager& manager = *session->clientManager;
  const int clientCount = static_cast<int>(manager.clients.size());
  if (clientCount == 0) return S_OK;
  // The client list may have shrunk since the last walk.
  if (nextClient < 0 || nextClient >= clientCount) nextClient = 0;

  // The walk ends when nextClient comes back to start, so each client is visited at most once;
  // NextClientIndex leaves a single client at 0, so with one client the body runs exactly once.
  const int start = nextClient;
  do {
    const std::string base = manager.clients[static_cast<size_t>(nextClient)];
    // Clients reached through GRV are skipped, not read.
    const bool viaGrv = manager.grvClients.count(base) != 0;
    const bool answered = !viaGrv && ReadControllerEntry(manager, base, code, message);
    // Advancing before the break makes the next call start after the controller that answered:
    // with three clients and nextClient 1, an answer from client 2 leaves nextClient at 0.
    NextClientIndex(clientCount);
    if (answered) break;
  } while (nextClient != start);
  return S_OK;
}

void ImpQuarnInherentCapabilityUtility::NextClientIndex(int clientCount) {
  if (clientCount < 2) return;
  // Wraps after the last client: with three clients, 2 becomes 0.
  nextClient = (nextClient + 1) % clientCount;
}
