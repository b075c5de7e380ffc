// Feeds arbitrary option strings to the root object's resolution of Initialize: the option part,
// the DriverSetup part and the driver's own DriverSetup keys. The thread has no COM apartment, so
// no configuration store is opened and no trace file is started.
#include <cstddef>
#include <cstdint>
#include <string>

#include "com/framework/quarn_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static QuarnPlatform* root = [] {
    ComObject<QuarnPlatformObject<QuarnPlatformBasePositions>>* made = nullptr;
    ComObject<QuarnPlatformObject<QuarnPlatformBasePositions>>::Create(&made);
    made->AddRef();
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  root->ResolveResource("x", text);
  root->ImplementationOptionString();
  return 0;
}
