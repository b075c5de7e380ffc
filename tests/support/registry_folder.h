#pragma once
// A test with a private registry: QUARN_REGISTRY_DIR names a fresh folder of its own (named after
// the process and the test) for the test's run, and the folder goes again afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"

class RegistryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("quarn-registry-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv(kRegistryDirVariable, folder.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kRegistryDirVariable);
    std::filesystem::remove_all(folder);
  }
  // A value's text, or "<absent>".
  static std::string Text(RegistryHive hive, const std::string& key, const char* name = "") {
    RegistryValue value;
    return SUCCEEDED(RegistryGetValue(hive, key, name, &value)) ? value.text : "<absent>";
  }

  std::filesystem::path folder;
};
