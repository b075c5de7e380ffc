// The supported-model table, the nodes' model checks and the model-based enumeration maps.

#include <gtest/gtest.h>

#include "com/framework/enum_converters.h"
#include "com/framework/supported_models.h"
#include "tests/com/framework/framework_fixture.h"

using namespace framework_test;

namespace {
struct FamilyCase {
  std::string_view model, family;
  bool member;
};

// Membership is exact and case-sensitive. A family name is not a member of itself, an unknown
// family has no members and an empty model is in nothing.
TEST(SupportedModels, FamiliesHoldExactlyTheirModelsAndNamesCompareExactly) {
  const FamilyCase cases[] = {
      {"HQ-7614", "PXIe", true},   {"JRW06", "PXIe", true},       {"HQ-7730", "PXIe", false},
      {"HQ-7730", "HQ", true},     {"HQ-7730R", "HQ", true},      {"HQ-7730", "hq", false},
      {"LB5511", "LB5500", true},  {"LB5522", "LB5500", true},    {"lb5511", "LB5500", false},
      {"LB5500", "LB5500", false}, {"HQ-7730", "Nowhere", false}, {"", "", false},
  };
  for (const FamilyCase& c : cases)
    EXPECT_EQ(CNode::ModelInFamily(c.model, c.family), c.member) << c.model << " in " << c.family;

  const SupportedModelTable& table = GetSupportedModelTable();
  // PXIe lists two models. Family names are not supported models.
  ASSERT_NE(table.ModelsOf("PXIe"), nullptr);
  EXPECT_EQ(table.ModelsOf("PXIe")->size(), 2u);
  EXPECT_FALSE(table.IsSupported("HQ"));
  EXPECT_FALSE(table.IsSupported("LB5500"));
  // Every supported model, in table order, separated by commas without spaces.
  EXPECT_EQ(SupportedModelsText(), "HQ-7730,HQ-7730R,HQ-7614,JRW06,LB5511,LB5533,LB5533C,LB5522");
}

TEST(ModelChecks, ANodeAnswersFromTheDriversCurrentModelOnlyWhileInitialized) {
  auto driver = Make<TestDriver>();
  auto child = Make<TestChild>();
  // Before Initialize the current model is ignored and every check answers false.
  driver->SetInitialized(false, "JRW06");
  EXPECT_FALSE(driver->IsModelSupported());
  EXPECT_FALSE(driver->IsModelInFamily("PXIe"));
  EXPECT_FALSE(driver->IsModel("JRW06"));
  EXPECT_EQ(driver->GetInstrumentModel(), "");

  driver->SetInitialized(true, "JRW06");
  EXPECT_TRUE(driver->IsModelSupported());
  EXPECT_TRUE(driver->IsModelInFamily("PXIe"));
  EXPECT_TRUE(driver->IsModel("JRW06"));
  // A detached child has no driver to ask. Once attached, it answers from the driver's model.
  EXPECT_FALSE(child->IsModelInFamily("PXIe"));  // not attached
  child->SetDriver(driver.Get());
  EXPECT_TRUE(child->IsModelInFamily("PXIe"));
  // Detached again so the child's link gives back its reference on the driver before both are
  // released.
  child->SetDriver(nullptr);

  // A model name in another letter case matches nothing.
  driver->SetInitialized(true, "lb5511");
  EXPECT_FALSE(driver->IsModelSupported());
  EXPECT_FALSE(driver->IsModelInFamily("LB5500"));
  EXPECT_FALSE(driver->IsModel("LB5511"));
}

TEST(EnumConverters, VariantBoolReadsTrimmedTextsExactly) {
  const IEnumCommandConverter<int16_t>& converter = GetVariantBoolConverter();
  int16_t value = 99;
  // Spaces around the text are trimmed, and the model does not matter, as the empty model on the
  // next call shows.
  EXPECT_TRUE(converter.CommandToValue("HQ-7730", " 1 ", &value));
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_TRUE(converter.CommandToValue("", "0", &value));
  EXPECT_EQ(value, VARIANT_FALSE);
  // A rejected text leaves the output unchanged.
  for (std::string_view text : {"true", "01", "", "1 0"}) {
    value = 99;
    EXPECT_FALSE(converter.CommandToValue("HQ-7730", text, &value)) << text;
    EXPECT_EQ(value, 99);
  }
  std::string command;
  EXPECT_TRUE(converter.ValueToCommand("LB5511", 1, &command));
  EXPECT_EQ(command, "1");
  // VARIANT_TRUE writes the same "1" as the value 1, while 2 has no command.
  EXPECT_TRUE(converter.ValueToCommand("LB5511", VARIANT_TRUE, &command));
  EXPECT_EQ(command, "1");
  EXPECT_TRUE(converter.ValueToCommand("LB5511", 0, &command));
  EXPECT_EQ(command, "0");
  EXPECT_FALSE(converter.ValueToCommand("LB5511", 2, &command));
  EXPECT_EQ(converter.GetMaxCommandLength(), 1u);

  // The registry hands back the same converter object by its name. An enum with no registered
  // converter gives null.
  EXPECT_EQ(EnumConverterRegistry("variant_bool", "IQuarnPlatformLine.Reserved"), &converter);
  EXPECT_EQ(EnumConverterRegistry("QuarnPlatformFanSpeedModeEnum", ""), nullptr);
}

TEST(EnumConverters, AModelsOwnSetWinsOverItsFamilysWhateverTheOrder) {
  // Three sets with different scope: one family, one model of that family, and the empty name for
  // every model.
  auto family = [] { return MakeCommandSet<int16_t>("LB5500", {{1, {"FAMILY"}}}); };
  auto model = [] { return MakeCommandSet<int16_t>("LB5511", {{1, {"MODEL"}}}); };
  auto all = [] { return MakeCommandSet<int16_t>("", {{1, {"ALL", "ANY"}}}); };
  const CEnumCommandConverter<int16_t> familyFirst(family(), model(), all());
  const CEnumCommandConverter<int16_t> modelFirst(model(), family(), all());
  for (const auto* converter : {&familyFirst, &modelFirst}) {
    std::string text;
    // LB5511's own set wins, LB5522 gets its family's text and HQ-7730 gets the first text of the
    // set for all models.
    EXPECT_TRUE(converter->ValueToCommand("LB5511", 1, &text));
    EXPECT_EQ(text, "MODEL");
    EXPECT_TRUE(converter->ValueToCommand("LB5522", 1, &text));
    EXPECT_EQ(text, "FAMILY");
    EXPECT_TRUE(converter->ValueToCommand("HQ-7730", 1, &text));
    EXPECT_EQ(text, "ALL");
    int16_t value = 0;
    // Every text of a set is read back. LB5511 is answered by its own set only, so "ALL" fails
    // there.
    EXPECT_TRUE(converter->CommandToValue("HQ-7730", "ANY", &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(converter->CommandToValue("LB5511", "ALL", &value));
    // 6 is the length of "FAMILY", the longest text in any set.
    EXPECT_EQ(converter->GetMaxCommandLength(), 6u);
  }
  // A name that is neither a model nor a family enters nothing.
  const CEnumCommandConverter<int16_t> unknown(MakeCommandSet<int16_t>("XYZ", {{1, {"X"}}}));
  std::string text;
  EXPECT_FALSE(unknown.ValueToCommand("XYZ", 1, &text));
}

TEST(EnumResponses, ANodeReadsBooleanTextsOfItsModelAndReportsOthers) {
  auto driver = Make<TestDriver>();
  driver->SetInitialized(true, "LB5511");
  int16_t value = 5;
  // Tabs and line ends are trimmed too, but only texts of the model's converter are accepted.
  EXPECT_TRUE(driver->ParseEnumText("\t1\r\n", &value));
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_FALSE(driver->ParseEnumText("TRUE", &value));

  EXPECT_EQ(driver->ReadEnumResponse(nullptr), E_POINTER);
  EXPECT_EQ(driver->ReadEnumResponse(&value), E_FAIL);  // no instrument I/O object
  // The output is zeroed even when reading fails for lack of an I/O object.
  EXPECT_EQ(value, 0);

  FixedResponseIo answer("2");
  driver->SetIo(&answer);
  // The current method's descriptor supplies the "Interface.Method" name used in the error text
  // below.
  CallContextScope scope(driver->CallContext(),
                         DescriptorOf(ComMethod::IQuarnPlatformLine_get_Reserved));
  EXPECT_EQ(static_cast<uint32_t>(driver->ReadEnumResponse(&value)), 0x80047059u);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Unexpected response from the instrument.\r\n"
            "Method IQuarnPlatformLine.Reserved received unrecognized string '2'.");
  FixedResponseIo yes("1");
  driver->SetIo(&yes);
  EXPECT_EQ(driver->ReadEnumResponse(&value), S_OK);
  EXPECT_EQ(value, VARIANT_TRUE);
}
}  // namespace
