// Feeds arbitrary configuration-store files to the root object's resolution of Initialize: the
// store names the process's file, and the root resolves a logical name, a driver session and an
// I/O resource through it (virtual names and their ranges, hardware asset, stored options and
// DriverSetup, initial settings, physical names), then answers what it loaded.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "com/framework/quarn_platform.h"
#include "platform/config_store.h"

namespace {
using Root = ComObject<QuarnPlatformObject<QuarnPlatformBasePositions>>;

// The names the seeds' stores use, and one that no store names.
constexpr const char* kResources[] = {"L", "S", "TCPIP::host::INSTR"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const int fd = [] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int made = memfd_create("store", 0);
    setenv(kConfigStoreVariable, ("/proc/self/fd/" + std::to_string(made)).c_str(), 1);
    return made;
  }();
  static Root* root = [] {
    Root* made = nullptr;
    Root::Create(&made);
    made->AddRef();
    return made;
  }();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  for (const char* resource : kResources) {
    if (FAILED(root->ResolveResource(resource, "Cache=false"))) continue;
    std::string text;
    root->GetInitialSetting("model", &text);
    root->VirtualToPhysicalName("ch1");
    root->PhysicalToVirtualName("CH0");
    root->QualifyPhysicalName("Chassis", "CHASSIS");
    root->ImplementationOptionString();
  }
  return 0;
}
