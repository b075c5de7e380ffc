// Feeds arbitrary files to the IVI configuration store and walks what a file that loads holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/config_store.h"

namespace {
// Wraps a position as a VT_I4 VARIANT key for get_Item; the callers pass positions from 1 through
// the count.
VARIANT Position(LONG position) {
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_I4;
  key.lVal = position;
  return key;
}

void Walk(IIviDataComponentCollection* components, int depth) {
  LONG count = 0;
  // A null collection, a failed count or nesting past depth 40 ends the walk, so a deeply nested
  // file cannot exhaust the stack.
  if (!components || depth > 40 || FAILED(components->get_Count(&count))) return;
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IIviDataComponent> component;
    if (FAILED(components->get_Item(Position(i), component.Receive()))) continue;
    ComPtr<IIviStructure> structure;
    // Only components that answer to IIviStructure hold nested components to descend into; the
    // others are passed over.
    if (SUCCEEDED(component->QueryInterface(IID_IIviStructure, structure.ReceiveVoid()))) {
      ComPtr<IIviDataComponentCollection> inside;
      structure->get_DataComponents(inside.Receive());
      Walk(inside.Get(), depth + 1);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The file and the store are made once; each input reaches Deserialize through this in-memory
  // file's /proc path.
  static const int fd = memfd_create("store", 0);
  static const Bstr path("/proc/self/fd/" + std::to_string(fd));
  static IIviConfigStore* store = [] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IIviConfigStore* made = nullptr;
    CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_ALL, IID_IIviConfigStore,
                     reinterpret_cast<void**>(&made));
    return made;
  }();
  // Truncating first keeps a shorter input from keeping the tail of the one before; an incomplete
  // write skips the input.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  // Only a file that deserialises has its contents walked.
  if (FAILED(store->Deserialize(path.Get()))) return 0;
  ComPtr<IIviSoftwareModuleCollection> modules;
  store->get_SoftwareModules(modules.Receive());
  LONG count = 0;
  modules->get_Count(&count);
  // Module positions run from 1 through the count, as in Walk.
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IIviSoftwareModule> module;
    modules->get_Item(Position(i), module.Receive());
    ComPtr<IIviDataComponentCollection> components;
    module->get_DataComponents(components.Receive());
    Walk(components.Get(), 0);
  }
  ComPtr<IIviDriverSession> session;
  store->GetDriverSession(Bstr("S").Get(), session.Receive());
  return 0;
}
