#include "session/imp_driver_operation.h"

ImpQuarnInherentCapabilityDriverOperation::ImpQuarnInherentCapabilityDriverOperation(
    ImpQuarnInherent* owner)
    : session(owner) {}

ImpQuarnInherentCapabilityDriverOperation::~ImpQuarnInherentCapabilityDriverOperation() = default;
