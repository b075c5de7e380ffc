#include "session/imp_platform_utility.h"

#include "session/imp_quarn_inherent.h"

ImpQuarnInherentCapabilityUtility::ImpQuarnInherentCapabilityUtility(ImpQuarnInherent* owner)
    : session(owner) {}

ImpQuarnInherentCapabilityUtility::~ImpQuarnInherentCapabilityUtility() = default;

LONG ImpQuarnInherentCapabilityUtility::ReadInstrumentErrorQueue(LONG* code,
                                                                std::string* message) {
  *code = 0;
  *message = ErrorCatalog::FormatErrorMessage(0);
  return session->errorCatalog.PopError(code, message);
}
