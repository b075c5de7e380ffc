/*
 * Turns the exception being handled in a method frame into the InternalException that the
 * session's error catalogue reports, applying the frame variant's not-supported rules. Types it
 * does not map leave TranslateFailure unchanged and so pass through ReportFrameFailure as well.
 */
#include "session/method_frame.h"

#include <set>
#include <utility>

#include "transport/pakt_client.h"

namespace {

// Exactly one code counts: {404} or {405} is a refusal, but {404, 500} or an empty set is not.
bool IsRefusal(const std::set<int>& codes) {
  return codes.size() == 1 && (*codes.begin() == 404 || *codes.begin() == 405);
}

InternalException NotSupported(const FrameVariant& variant) {
  return InternalException(
      variant.notSupportedCode,
      ErrorCatalog::FormatErrorMessage(variant.notSupportedCode, variant.notSupportedArgument));
}

InternalException Mapped(HRESULT code, std::string_view argument) {
  return InternalException(code, ErrorCatalog::FormatErrorMessage(code, argument));
}

// The exception being handled, as the InternalException to report. Handlers of derived types
// come before their bases.
InternalException TranslateFailure(const FrameVariant& variant) {
  // The bare rethrow needs an exception in flight, so this runs only from inside a catch handler.
  try {
    throw;
  } catch (const InternalException& e) {
    return e;
  } catch (const pakt::CheckTransfer&) {
    // Thrown rather than returned, so it skips the catalogue's report.
    throw Harrowline::QuarnException(E_IVI_INSTRUMENT_STATUS,
                                     ErrorCatalog::FormatErrorMessage(E_IVI_INSTRUMENT_STATUS));
  } catch (const pakt::EmptyTransfer&) {
    return NotSupported(variant);
  } catch (const pakt::BadTransfer& e) {
    if (variant.refusalIsNotSupported && IsRefusal(e.Codes())) return NotSupported(variant);
    return Mapped(E_QUARNPLATFORM_NET_ERROR, e.what());
  } catch (const pakt::BadAccess& e) {
    return Mapped(E_QUARNPLATFORM_INTERNAL, e.what());
  } catch (const QuarnStreamException& e) {
    return Mapped(e.code, e.message);
  }
}

}  // namespace

void ThrowNotConnected() {
  throw InternalException(E_IVI_NOT_INITIALIZED,
                          ErrorCatalog::FormatErrorMessage(E_IVI_NOT_INITIALIZED));
}

void ReportFrameFailure(ImpQuarnInherent& session, const FrameVariant& variant) {
  session.errorCatalog.ReportErrorAndThrow(TranslateFailure(variant));
}
