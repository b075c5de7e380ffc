// Simulated attribute values: entries per node, their strings, invalidation across the tree.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/com/framework/framework_fixture.h"

using namespace framework_test;

namespace {
constexpr std::string_view kEnabled = "IQuarnPlatformArmSource.Enabled";
constexpr std::string_view kFilter = "IQuarnPlatformArmSource.Filter";
constexpr std::string_view kDetection = "IQuarnPlatformArmSource.Detection";

class CacheEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    driver->SetDriver(driver.Get());
    Attach(driver.Get(), driver.Get(), first.Get());
    Attach(driver.Get(), driver.Get(), second.Get());
  }
  void TearDown() override {
    for (auto* child : {first.Get(), second.Get()}) {
      child->SetDriver(nullptr);
      child->SetParent(nullptr);
    }
  }
  ComPtr<TestDriver> driver = Make<TestDriver>();
  ComPtr<TestChild> first = Make<TestChild>();
  ComPtr<TestChild> second = Make<TestChild>();
};

TEST_F(CacheEntries, AGetBeforeAnyPutLeavesTheTargetAndAPutIsReadBackOnItsOwnNodeOnly) {
  CCacheEntry<VARIANT_BOOL>* entry = first->GetCacheEntry<VARIANT_BOOL>(kEnabled);
  VARIANT_BOOL value = VARIANT_TRUE;  // the wrapper's default
  EXPECT_FALSE(entry->GetValue(&value));
  EXPECT_FALSE(entry->IsValid());
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_EQ(first->GetCacheEntry<VARIANT_BOOL>(kEnabled), entry);  // made once

  entry->Store(VARIANT_FALSE);
  EXPECT_TRUE(first->GetCacheEntry<VARIANT_BOOL>(kEnabled)->GetValue(&value));
  EXPECT_EQ(value, VARIANT_FALSE);
  value = VARIANT_TRUE;
  EXPECT_FALSE(second->GetCacheEntry<VARIANT_BOOL>(kEnabled)->GetValue(&value));

  // No range check: an enumeration value outside its enumeration comes back unchanged.
  auto* detection = first->GetCacheEntry<QuarnPlatformArmSourceDetectionEnum>(kDetection);
  detection->Store(static_cast<QuarnPlatformArmSourceDetectionEnum>(12345));
  QuarnPlatformArmSourceDetectionEnum read{};
  EXPECT_TRUE(detection->GetValue(&read));
  EXPECT_EQ(static_cast<int32_t>(read), 12345);
}

TEST_F(CacheEntries, StringsAreCopiedInAndOutAndEndAtANul) {
  const OLECHAR withNul[] = u"ab\0cd";
  BSTR given = SysAllocStringLen(withNul, 5);
  auto* entry = first->GetCacheEntry<BSTR>(kFilter);
  entry->Store(given);
  SysFreeString(given);
  BSTR one = nullptr, two = nullptr;
  ASSERT_TRUE(entry->GetValue(&one));
  ASSERT_TRUE(entry->GetValue(&two));
  EXPECT_NE(one, two);
  EXPECT_EQ(Utf8FromBstr(one), "ab");
  EXPECT_EQ(Utf8FromBstr(two), "ab");
  SysFreeString(one);
  SysFreeString(two);
  entry->Store(nullptr);
  Bstr callers("the caller's");
  BSTR read = callers.Get();
  ASSERT_TRUE(entry->GetValue(&read));
  EXPECT_EQ(read, nullptr);  // a null put reads back as a null string
}

TEST_F(CacheEntries, InvalidatingTheRootMakesEveryNodeOfTheTreeReadItsDefaultAgain) {
  driver->GetCacheEntry<LONG>("IQuarnPlatform.LXIDomain")->Store(3);
  first->GetCacheEntry<BSTR>(kFilter)->Store(Bstr("kept").Get());
  second->GetCacheEntry<VARIANT_BOOL>(kEnabled)->Store(VARIANT_TRUE);

  driver->InvalidateAttributes();

  LONG domain = -1;
  EXPECT_FALSE(driver->GetCacheEntry<LONG>("IQuarnPlatform.LXIDomain")->GetValue(&domain));
  BSTR filter = nullptr;
  EXPECT_FALSE(first->GetCacheEntry<BSTR>(kFilter)->GetValue(&filter));
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_FALSE(second->GetCacheEntry<VARIANT_BOOL>(kEnabled)->GetValue(&enabled));

  driver->GetCacheEntry<LONG>("IQuarnPlatform.LXIDomain")->Store(4);
  driver->ClearCacheEntries();  // Close forgets the root's values
  EXPECT_FALSE(driver->GetCacheEntry<LONG>("IQuarnPlatform.LXIDomain")->GetValue(&domain));
}

// A wrapper of a repeated-capability object storing and reading a string under that object's
// lock while the root invalidates the tree on another thread: the invalidation takes the same
// lock, so a string is never freed under the reader (the sanitizer run would see it).
TEST_F(CacheEntries, InvalidationOnAnotherThreadWaitsForTheObjectsLock) {
  std::atomic<bool> done = false;
  std::thread invalidating([&] {
    while (!done) driver->InvalidateAttributes();
  });
  for (int i = 0; i < 20000; ++i) {
    std::lock_guard lock(first->NodeLock());
    auto* entry = first->GetCacheEntry<BSTR>(kFilter);
    Bstr text("a text long enough to be a heap allocation of its own");
    entry->Store(text.Get());
    BSTR read = nullptr;
    if (entry->GetValue(&read)) {
      EXPECT_EQ(Utf8FromBstr(read), text.Utf8());
      SysFreeString(read);
    }
  }
  done = true;
  invalidating.join();
}
}  // namespace
