#pragma once
// What the transport needs of the session that owns it. The session layer sits above the
// transport, so the transport sees its session only through this interface; ImpQuarnInherent
// implements it.

#include <deque>
#include <map>
#include <string>

#include "platform/types.h"

// The driver's errors that the transport raises through RaiseError (their texts are the session's
// catalogue's).
namespace transport_error {
inline constexpr HRESULT kInternal = MakeHresult(0x80044000);
inline constexpr HRESULT kModelNotSupported = MakeHresult(0x80044013);
inline constexpr HRESULT kNoModules = MakeHresult(0x80044051);
}  // namespace transport_error

class TransportSession {
 public:
  virtual ~TransportSession() = default;

  // The "slots" list of DriverSetup, in order, and its slot-to-model map.
  virtual std::deque<std::string>& SlotList() = 0;
  virtual std::map<std::string, std::string>& SlotMap() = 0;
  // The "model" option.
  virtual std::string Model() const = 0;

  // Session hooks: the card types this driver supports, and whether it opens GRV channels.
  virtual std::deque<std::string> GetSupportedCardTypes() const = 0;
  virtual bool UsesGrv() const = 0;

  // Throws the session's InternalException for `code`, its catalogue text formatted with `arg`.
  [[noreturn]] virtual void RaiseError(HRESULT code, const std::string& arg = std::string()) = 0;
};
