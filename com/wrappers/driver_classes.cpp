#include "com/wrappers/driver_classes.h"

#include "com/framework/module.h"

void RegisterDriverClasses() { SetRootClassCreator(&CreateComInstance<QuarnPlatformComObject>); }

namespace {
// The library's load; the flag only keeps the call.
[[maybe_unused]] const bool registered = (RegisterDriverClasses(), true);
}  // namespace
