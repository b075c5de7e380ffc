// Feeds arbitrary registration scripts to the registrar. No registry folder is set, so the first
// write of a script that parses is refused and nothing reaches a disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/registrar.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool unset = (unsetenv(kRegistryDirVariable), true);
  (void)unset;
  static const std::map<std::string, std::string> replacements{{"APPID", "{a}"},
                                                               {"MODULE", "/lib/x.so"}};
  std::string script(reinterpret_cast<const char*>(data), size);
  RunRegistrationScript(script.c_str(), replacements, RegistrarAction::Register, false);
  RunRegistrationScript(script.c_str(), replacements, RegistrarAction::Unregister, true);
  return 0;
}
