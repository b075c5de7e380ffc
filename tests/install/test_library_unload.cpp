// The driver library loaded and unloaded at run time, as a program that opens it with dlopen
// meets it: while loaded, the root class and the built-in classes it registers are creatable;
// once unloaded, the COM runtime knows none of them (rather than keeping a factory whose code has
// gone), and loading the library again registers them anew. The program links the COM runtime
// only; the library's path comes from the build (QUARN_PLATFORM_LIBRARY).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "platform/builtin_classes.h"

namespace {

const struct {
  const CLSID* clsid;
  const char* name;
} kLoadedClasses[] = {{&CLSID_QuarnPlatform, "QuarnPlatform"},
                      {&CLSID_IviConfigStore, "IviConfigStore"},
                      {&CLSID_StdComponentCategoriesMgr, "StdComponentCategoriesMgr"}};

bool Loaded() {
  void* handle = dlopen(QUARN_PLATFORM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class LibraryUnload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(LibraryUnload, TheClassesRegisteredAtLoadAreGoneOnceTheLibraryIsUnloaded) {
  ASSERT_FALSE(Loaded()) << "the test program must not link the driver library";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    void* library = dlopen(QUARN_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const auto& loaded : kLoadedClasses) {
      IUnknown* object = nullptr;
      ASSERT_EQ(CoCreateInstance(*loaded.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&object)),
                S_OK)
          << loaded.name;
      object->Release();
    }
    ASSERT_EQ(dlclose(library), 0) << dlerror();
    ASSERT_FALSE(Loaded()) << "something keeps the driver library loaded";
    for (const auto& loaded : kLoadedClasses) {
      void* factory = &factory;
      EXPECT_EQ(CoGetClassObject(*loaded.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 &factory),
                REGDB_E_CLASSNOTREG)
          << loaded.name;
      EXPECT_EQ(factory, nullptr) << loaded.name;
      void* object = &object;
      EXPECT_EQ(CoCreateInstance(*loaded.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 &object),
                REGDB_E_CLASSNOTREG)
          << loaded.name;
    }
  }
}

}  // namespace
