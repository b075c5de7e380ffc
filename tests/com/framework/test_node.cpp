// Node links and the driver node's answers from its state.

#include <gtest/gtest.h>

#include "tests/com/framework/framework_fixture.h"

using namespace framework_test;

namespace {
// Release returns the count left after it, so the result is the count the object had before this
// call.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(NodeLinks, TheDriversLinkToItselfHoldsNoReferenceAChildsLinksHoldOneEach) {
  auto driver = Make<TestDriver>();
  auto child = Make<TestChild>();
  const ULONG before = References(driver.Get());

  // The driver's link to itself takes no reference, which would keep it alive forever.
  driver->SetDriver(driver.Get());
  EXPECT_TRUE(driver->IsDriver());
  EXPECT_EQ(References(driver.Get()), before);
  driver->SetDriver(nullptr);
  EXPECT_EQ(References(driver.Get()), before);

  child->SetDriver(driver.Get());
  child->SetParent(driver.Get());
  EXPECT_FALSE(child->IsDriver());
  // The child's driver link and its parent link each hold one reference.
  EXPECT_EQ(References(driver.Get()), before + 2);
  child->SetDriver(driver.Get());  // the same link again takes nothing more
  EXPECT_EQ(References(driver.Get()), before + 2);
  child->SetDriver(nullptr);
  child->SetParent(nullptr);
  EXPECT_EQ(References(driver.Get()), before);
}

TEST(NodeLinks, FinalReleaseKeepsTheDriverLinkOfANodeWithoutParent) {
  auto driver = Make<TestDriver>();
  auto child = Make<TestChild>();
  const ULONG before = References(driver.Get());

  child->SetDriver(driver.Get());
  // Without a parent, FinalRelease keeps the driver link and its reference.
  child->FinalRelease();
  EXPECT_EQ(child->GetDriver(), driver.Get());
  EXPECT_EQ(References(driver.Get()), before + 1);

  child->SetParent(driver.Get());
  // With a parent, FinalRelease drops both links and both references.
  child->FinalRelease();
  EXPECT_EQ(child->GetDriver(), nullptr);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(References(driver.Get()), before);
}

TEST(NodeLinks, ATreeOfAttachedChildrenIsFreedOnceDetached) {
  TakePostedError();
  const int64_t live = LiveComObjects();
  {
    auto driver = Make<TestDriver>();
    driver->SetDriver(driver.Get());
    auto child = Make<TestChild>();
    // Attaches the child below the driver. The driver's self-link holds nothing, so once the
    // child's links are cleared, the end of the block frees every object.
    Attach(driver.Get(), driver.Get(), child.Get());
    child->SetDriver(nullptr);
    child->SetParent(nullptr);
  }
  EXPECT_EQ(LiveComObjects(), live);
}

TEST(DriverState, BeforeInitializeNothingIsSetAndNoCallIsCurrent) {
  auto driver = Make<TestDriver>();
  EXPECT_FALSE(driver->IsInitialized());
  EXPECT_FALSE(driver->IsSimulating());
  EXPECT_FALSE(driver->IsCacheEnabled());
  EXPECT_FALSE(driver->IsInterchangeCheckEnabled());
  EXPECT_FALSE(driver->IsQueryInstrStatusEnabled());
  EXPECT_FALSE(driver->IsRangeCheckEnabled());
  EXPECT_FALSE(driver->IsRecordCoercionsEnabled());
  EXPECT_EQ(driver->GetInstrumentModel(), "");
  EXPECT_EQ(driver->GetCurrentCall(), nullptr);
  // The driver node is the driver itself. The coercion records and the trace session exist from
  // construction.
  EXPECT_EQ(driver->GetDriverNode(), driver.Get());
  ASSERT_NE(driver->GetCoercionRecords(), nullptr);
  EXPECT_TRUE(driver->GetCoercionRecords()->empty());
  ASSERT_NE(driver->GetTraceSession(), nullptr);
  EXPECT_EQ(driver->GetTraceSession()->State(), TraceState::Closed);
}

TEST(DriverState, OptionAndDriverSetupValuesAreFoundWhateverTheLetterCase) {
  auto driver = Make<TestDriver>();
  // Keys stored in lower case are found by any letter case, and a missing key gives an empty
  // string.
  driver->OptionMap()["simulate"] = "true";
  driver->DriverSetupMap()["model"] = "LB5511";
  EXPECT_EQ(driver->GetOptionValue("Simulate"), "true");
  EXPECT_EQ(driver->GetOptionValue("SIMULATE"), "true");
  EXPECT_EQ(driver->GetOptionValue("Cache"), "");
  EXPECT_EQ(driver->GetDriverSetupValue("Model"), "LB5511");
  EXPECT_EQ(driver->GetDriverSetupValue("Trace"), "");
}

TEST(DriverState, InitialSettingsConvertToTheAskedTypeOrAreNotFound) {
  auto driver = Make<TestDriver>();
  auto text = [](const char* value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(value);
    return v;
  };
  VARIANT twelve = text("12"), abc = text("abc");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 1;
  driver->SetInitialSetting("count", twelve);
  driver->SetInitialSetting("name", abc);
  driver->SetInitialSetting("flag", number);
  // The driver keeps its own values: the source variants are cleared here and "abc" is still read
  // later.
  VariantClear(&twelve);
  VariantClear(&abc);

  LONG count = 0;
  EXPECT_TRUE(driver->GetInitialSetting("Count", &count));
  EXPECT_EQ(count, 12);
  LONG untouched = 7;
  // "abc" does not convert to a number, and the output keeps 7.
  EXPECT_FALSE(driver->GetInitialSetting("Name", &untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_FALSE(driver->GetInitialSetting("Absent", &untouched));
  double real = 0;
  EXPECT_TRUE(driver->GetInitialSetting("count", &real));
  EXPECT_EQ(real, 12.0);
  bool flag = false;
  // The number 1 converts to true. The text getter, however, accepts only a value stored as text.
  EXPECT_TRUE(driver->GetInitialSetting("flag", &flag));
  EXPECT_TRUE(flag);
  std::string value;
  EXPECT_TRUE(driver->GetInitialSetting("NAME", &value));
  EXPECT_EQ(value, "abc");
  EXPECT_FALSE(driver->GetInitialSetting("flag", &value));  // only a text is a text
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_TRUE(driver->GetInitialSetting("name", &copy));
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "abc");
  VariantClear(&copy);
}

TEST(DriverState, RepeatedCapabilityNamesMapBetweenVirtualPhysicalAndQualified) {
  auto driver = Make<TestDriver>();
  driver->VirtualToPhysical()["fan1"] = "QuarnPlatformFan!!0";
  driver->PhysicalToVirtual()["0"] = "Fan1";
  driver->PhysicalNames()["QuarnPlatformFan!!0"] = "0";
  // The virtual name is looked up in any case. It gives the qualified name, and PhysicalNames maps
  // that to "0".
  EXPECT_EQ(driver->VirtualToPhysicalName("FAN1"), "0");
  // A qualified name that is not in the map gives the part after "!!". An unknown plain name comes
  // back unchanged, in both directions.
  EXPECT_EQ(driver->VirtualToPhysicalName("Chassis!!CHASSIS"), "CHASSIS");
  EXPECT_EQ(driver->VirtualToPhysicalName("BUS1"), "BUS1");
  EXPECT_EQ(driver->PhysicalToVirtualName("0"), "Fan1");
  EXPECT_EQ(driver->PhysicalToVirtualName("1"), "1");
  EXPECT_EQ(driver->QualifyPhysicalName("QuarnPlatformFan", "0"), "QuarnPlatformFan!!0");
  // With the prefix in another letter case, the plain name comes back instead of the joined one.
  EXPECT_EQ(driver->QualifyPhysicalName("quarnplatformfan", "0"), "0");
}
}  // namespace
