// Traced parameters and how the trace writes their values, arrays and texts.

#include <gtest/gtest.h>

#include <functional>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "com/framework/trace_writer.h"
#include "com/framework/traced_parameter.h"
#include "platform/bstr.h"
#include "tests/com/framework/xml_check.h"
#include "tests/support/case_name.h"

using namespace framework_test;

namespace {
// The attributes WriteTraceValue gives a value, as they stand in the file.
std::string ValueText(const VARIANT& value) {
  // Wraps the value in an empty element P, so the result is "<P ", the attributes, then "/>\r\n",
  // which is what the value test compares against.
  TraceXmlWriter xml;
  xml.BeginElement("P");
  WriteTraceValue(xml, value);
  xml.EndElement();
  return xml.Text();
}

// VariantInit is followed by zeroing the 64-bit llVal, so a case that sets a narrower field, or
// none at all, has no leftover bits. With no setter, VT_BSTR holds a null string and VT_BOOL holds
// false.
VARIANT Holding(VARTYPE type, std::function<void(VARIANT&)> set = {}) {
  VARIANT value;
  VariantInit(&value);
  value.llVal = 0;
  value.vt = type;
  if (set) set(value);
  return value;
}

// One value case: the VARIANT is built when the suite is instantiated, and its by-reference
// members point at the globals below.
struct ValueCase {
  std::string_view behaviour;
  VARIANT value;
  std::string_view attributes;
};
// Makes gtest print the behaviour text for a case instead of the VARIANT's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.behaviour; }

class TraceValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TraceValues, AreWrittenWithTheirDataType) {
  EXPECT_EQ(ValueText(GetParam().value), "<P " + std::string(GetParam().attributes) + "/>\r\n");
}

// These globals are what the by-reference and string cases point at; they must outlive every case.
LONG fortyTwo = 42;
VARIANT_BOOL setByBody = VARIANT_TRUE;
// Zero-initialized at namespace scope; only its address is stored in a case.
VARIANT inner;
const Bstr markup("a\"<b>&c");  // the case's VARIANT does not own it

// Several cases show how a field is read: 4294967295 in VT_UI4 and all ones in VT_UI8 come out as
// "-1"; -1 in VT_I1 comes out as "255"; 0.1f is widened to a double and printed with fifteen
// significant digits. In strings, quote, less-than and ampersand are escaped but greater-than is
// not.
INSTANTIATE_TEST_SUITE_P(
    Trace, TraceValues,
    ::testing::Values(
        ValueCase{"empty", Holding(VT_EMPTY), R"x(Value="(empty)" DataType="(unknown)")x"},
        ValueCase{"null", Holding(VT_NULL), R"x(Value="(null)" DataType="(unknown)")x"},
        ValueCase{"int16", Holding(VT_I2, [](VARIANT& v) { v.iVal = -5; }),
                  R"x(Value="-5" DataType="Int16")x"},
        ValueCase{"int32", Holding(VT_I4, [](VARIANT& v) { v.lVal = -7; }),
                  R"x(Value="-7" DataType="Int32")x"},
        ValueCase{"int", Holding(VT_INT, [](VARIANT& v) { v.intVal = 8; }),
                  R"x(Value="8" DataType="Int32")x"},
        ValueCase{"uint32 read as signed",
                  Holding(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295u; }),
                  R"x(Value="-1" DataType="UInt32")x"},
        ValueCase{"single widened to fifteen digits",
                  Holding(VT_R4, [](VARIANT& v) { v.fltVal = 0.1f; }),
                  R"x(Value="0.100000001490116" DataType="Single")x"},
        ValueCase{"double", Holding(VT_R8, [](VARIANT& v) { v.dblVal = 1e300; }),
                  R"x(Value="1e+300" DataType="Double")x"},
        ValueCase{"a string with markup characters is escaped",
                  Holding(VT_BSTR, [](VARIANT& v) { v.bstrVal = markup.Get(); }),
                  R"x(Value="a&quot;&lt;b>&amp;c" DataType="String")x"},
        ValueCase{"a null string is empty", Holding(VT_BSTR), R"x(Value="" DataType="String")x"},
        ValueCase{"dispatch", Holding(VT_DISPATCH),
                  R"x(Value="(interface)" DataType="IDispatch")x"},
        ValueCase{"unknown", Holding(VT_UNKNOWN), R"x(Value="(interface)" DataType="IUnknown")x"},
        ValueCase{"any non-zero bool is true", Holding(VT_BOOL, [](VARIANT& v) { v.boolVal = 1; }),
                  R"x(Value="true" DataType="Boolean")x"},
        ValueCase{"bool false", Holding(VT_BOOL), R"x(Value="false" DataType="Boolean")x"},
        ValueCase{"variant by reference",
                  Holding(VT_VARIANT | VT_BYREF, [](VARIANT& v) { v.pvarVal = &inner; }),
                  R"x(Value="(variant)" DataType="VARIANT")x"},
        ValueCase{"char read unsigned", Holding(VT_I1, [](VARIANT& v) { v.cVal = -1; }),
                  R"x(Value="255" DataType="Char")x"},
        ValueCase{"byte", Holding(VT_UI1, [](VARIANT& v) { v.bVal = 200; }),
                  R"x(Value="200" DataType="Byte")x"},
        ValueCase{"uint16", Holding(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }),
                  R"x(Value="65535" DataType="UInt16")x"},
        ValueCase{"int64", Holding(VT_I8, [](VARIANT& v) { v.llVal = -9000000000; }),
                  R"x(Value="-9000000000" DataType="Int64")x"},
        ValueCase{"uint64 read as signed", Holding(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ull; }),
                  R"x(Value="-1" DataType="UInt64")x"},
        ValueCase{"currency is unknown", Holding(VT_CY),
                  R"x(Value="(unknown)" DataType="(unknown)")x"},
        ValueCase{"an array inside a variant is unknown", Holding(VT_ARRAY | VT_I4),
                  R"x(Value="(unknown)" DataType="(unknown)")x"},
        ValueCase{"a by-reference value is read through its pointer",
                  Holding(VT_I4 | VT_BYREF, [](VARIANT& v) { v.plVal = &fortyTwo; }),
                  R"x(Value="42" DataType="Int32")x"},
        ValueCase{"a by-reference bool the body set",
                  Holding(VT_BOOL | VT_BYREF, [](VARIANT& v) { v.pboolVal = &setByBody; }),
                  R"x(Value="true" DataType="Boolean")x"}),
    quarn_test::BehaviourName());

// The control byte 0x01 and the invalid byte 0xff are each replaced by the replacement character's
// three bytes, while the tab and the valid three-byte sequence pass through unchanged.
TEST(TraceText, WhatXmlCannotCarryBecomesAReplacementAndTheTextStaysWellFormed) {
  TraceXmlWriter xml;
  xml.BeginElement("P");
  // The literal is split so that the hex escapes cannot swallow the letters after them. The length
  // 11 is 2 + 2 + 7 bytes across the three pieces.
  xml.Attribute("Value", std::string_view("a\x01"
                                          "b\xff"
                                          "c\tok\xe2\x82\xac",
                                          11));
  xml.EndElement();
  EXPECT_EQ(xml.Text(),
            "<P Value=\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd"
            "c\tok\xe2\x82\xac\"/>\r\n");
  // The writer keeps the raw tab, but the parser normalises it to a space when reading the
  // attribute.
  auto doc = ParseXml(xml.Text());
  ASSERT_TRUE(doc);
  EXPECT_EQ(AttributeOf(xmlDocGetRootElement(doc.get()), "Value"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd"
            "c ok\xe2\x82\xac");  // the parser's tab normalisation
}

TEST(TraceText, ElementsNestWithTabsAndEmptyElementsCloseTheirStartTag) {
  // The argument 1 starts indentation at one tab, and each nested element adds one more. An
  // element without children closes as "/>", while one with children gets its own end tag.
  TraceXmlWriter xml(1);
  xml.BeginElement("Method");
  xml.Attribute("Name", "Clear");
  xml.BeginElement("Method");
  xml.BeginElement("HRESULT");
  xml.EndElement();
  xml.EndElement();
  xml.EndElement();
  // With every element already closed, this attribute is dropped and does not appear in the text.
  xml.Attribute("Late", "ignored");  // no start tag is open
  EXPECT_EQ(xml.Text(),
            "\t<Method Name=\"Clear\">\r\n"
            "\t\t<Method>\r\n"
            "\t\t\t<HRESULT/>\r\n"
            "\t\t</Method>\r\n"
            "\t</Method>\r\n");
  // After balanced Begin and End calls, no element is left open.
  EXPECT_EQ(xml.OpenElements(), 0u);
}

// `make` builds the record when the test runs, not when the suite is instantiated. Outputs point
// at the globals below.
struct RecordKind {
  std::string_view behaviour;
  std::function<TracedParameter()> make;
  VARTYPE type;
  int32_t direction;
};
void PrintTo(const RecordKind& c, std::ostream* os) { *os << c.behaviour; }

// The output records hold these addresses; they only need to outlive each record.
VARIANT_BOOL boolVariable;
LONG longVariable;
QuarnPlatformFanSpeedModeEnum enumVariable;
double doubleVariable;
BSTR stringVariable;
IUnknown* interfaceVariable;

class TracedParameterKinds : public ::testing::TestWithParam<RecordKind> {};

// A scalar or reference record carries no array and no array reference.
TEST_P(TracedParameterKinds, HoldTheirTypeAndDirection) {
  TracedParameter record = GetParam().make();
  EXPECT_EQ(record.Value().vt, GetParam().type);
  EXPECT_EQ(record.Direction(), GetParam().direction);
  EXPECT_EQ(record.Array(), nullptr);
  EXPECT_EQ(record.ArrayReference(), nullptr);
}

// In these cases inputs report direction 0 and outputs direction 1, and the enumeration output has
// the same type as the long output.
INSTANTIATE_TEST_SUITE_P(
    Trace, TracedParameterKinds,
    ::testing::Values(
        RecordKind{"in bool", [] { return TracedParameter::InBool("val", VARIANT_TRUE); }, VT_BOOL,
                   0},
        RecordKind{"out bool", [] { return TracedParameter::OutBool("val", &boolVariable); },
                   0x400B, 1},
        RecordKind{"in long", [] { return TracedParameter::InLong("Index", 3); }, VT_I4, 0},
        RecordKind{"out long", [] { return TracedParameter::OutLong("val", &longVariable); },
                   0x4003, 1},
        RecordKind{"in double", [] { return TracedParameter::InDouble("Delay", 0.5); }, VT_R8, 0},
        RecordKind{"out double", [] { return TracedParameter::OutDouble("val", &doubleVariable); },
                   0x4005, 1},
        RecordKind{"in string", [] { return TracedParameter::InString("Name", nullptr); }, VT_BSTR,
                   0},
        RecordKind{"out string", [] { return TracedParameter::OutByRef("val", &stringVariable); },
                   0x4008, 1},
        RecordKind{"out enumeration", [] { return TracedParameter::OutEnum("val", &enumVariable); },
                   0x4003, 1},
        RecordKind{"out interface",
                   [] { return TracedParameter::OutInterface("val", &interfaceVariable); }, 0x400D,
                   1}),
    quarn_test::BehaviourName());

TEST(TracedParameters, AnInputStringIsACopyEndingAtANulAndANullStringStaysNull) {
  const OLECHAR withNul[] = u"ab\0cd";
  // The length 5 keeps the embedded NUL inside the BSTR. The source is freed before the copy is
  // read, showing that InString copied it and stopped at the NUL, leaving "ab".
  BSTR given = SysAllocStringLen(withNul, 5);
  TracedParameter copied = TracedParameter::InString("Name", given);
  SysFreeString(given);
  EXPECT_EQ(Utf8FromBstr(copied.Value().bstrVal), "ab");
  TracedParameter none = TracedParameter::InString("Name", nullptr);
  EXPECT_EQ(none.Value().bstrVal, nullptr);
  // An empty but non-null BSTR stays a real zero-length string and is not turned into null.
  Bstr empty("");
  TracedParameter blank = TracedParameter::InString("Name", empty.Get());
  ASSERT_NE(blank.Value().bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(blank.Value().bstrVal), 0u);
}

TEST(TracedParameters, AnOutputShowsWhatTheBodyLeftAndStaysTheCallers) {
  BSTR result = nullptr;  // as the wrapper reset it
  TraceXmlWriter xml;
  {
    // The record holds the caller's address, so text the body stores after the record is made is
    // what the trace writes.
    TracedParameter record = TracedParameter::OutByRef("val", &result);
    result = BstrFromUtf8("from the body");
    WriteTraceParameter(xml, record, {});
  }
  EXPECT_EQ(xml.Text(),
            "<Parameter Name=\"val\" Direction=\"Out\" Value=\"from the body\" "
            "DataType=\"String\"/>\r\n");
  // Destroying the record does not free the caller's string; the caller still frees it.
  EXPECT_EQ(Utf8FromBstr(result), "from the body");  // not freed by the record
  SysFreeString(result);

  // Direction 7 is neither in nor out: the write returns E_UNEXPECTED but still emits an empty
  // Direction attribute.
  TracedParameter odd(std::string_view("x"), VARIANT{}, 7);
  TraceXmlWriter other;
  EXPECT_EQ(WriteTraceParameter(other, odd, {}), E_UNEXPECTED);
  EXPECT_NE(other.Text().find("Direction=\"\""), std::string::npos);
}

// The attributes and Element children of an array parameter.
std::string ArrayText(SAFEARRAY* array, TraceArraySettings settings) {
  TraceXmlWriter xml;
  WriteTraceParameter(xml, TracedParameter::InArray("Data", array), settings);
  return xml.Text();
}

TEST(TracedArrays, ElementsAreWrittenOnlyForOneDimensionUpToTheLimit) {
  // With the first setting off, no Element children are written. With it on and a limit of 10,
  // only elements 0 to 9 of the 100 appear.
  SAFEARRAY* hundred = SafeArrayCreateVector(VT_I4, 0, 100);
  for (LONG i = 0; i < 100; ++i) SafeArrayPutElement(hundred, &i, &i);
  EXPECT_EQ(ArrayText(hundred, {false, 10}),
            "<Parameter Name=\"Data\" Direction=\"In\" NumDims=\"1\" DimSizes=\"100\" "
            "DataType=\"Int32[]\"/>\r\n");
  auto doc = ParseXml(ArrayText(hundred, {true, 10}));
  ASSERT_TRUE(doc);
  const auto elements = ChildElements(xmlDocGetRootElement(doc.get()), "Element");
  ASSERT_EQ(elements.size(), 10u);
  EXPECT_EQ(AttributeOf(elements[9], "Value"), "9");
  EXPECT_EQ(AttributeOf(elements[9], "DataType"), "Int32");
  SafeArrayDestroy(hundred);

  // The bounds are given as 2 then 3 elements, and DimSizes lists them as "3,2". A two-dimensional
  // array gets no Element children even when elements are enabled.
  SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 0}};
  SAFEARRAY* grid = SafeArrayCreate(VT_R8, 2, bounds);
  EXPECT_EQ(ArrayText(grid, {true, 10}),
            "<Parameter Name=\"Data\" Direction=\"In\" NumDims=\"2\" DimSizes=\"3,2\" "
            "DataType=\"Double[]\"/>\r\n");
  SafeArrayDestroy(grid);

  // Lower bound 1, so index 1 is the first element; the second is never set.
  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 2);  // counted from 1
  LONG index = 1;
  Bstr first("one");
  SafeArrayPutElement(names, &index, first.Get());
  auto named = ParseXml(ArrayText(names, {true, 10}));
  ASSERT_TRUE(named);
  const auto strings = ChildElements(xmlDocGetRootElement(named.get()), "Element");
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(AttributeOf(strings[0], "Value"), "one");
  // The unset second element is a null BSTR, which is written as an empty value.
  EXPECT_EQ(AttributeOf(strings[1], "Value"), "");
  SafeArrayDestroy(names);

  // A null input array is written like an empty variant, with no NumDims.
  EXPECT_EQ(
      ArrayText(nullptr, {true, 10}),
      "<Parameter Name=\"Data\" Direction=\"In\" Value=\"(empty)\" DataType=\"(unknown)\"/>\r\n");
  SAFEARRAY* none = nullptr;
  TraceXmlWriter xml;
  // A null output array reports NumDims 0 and no DataType.
  WriteTraceParameter(xml, TracedParameter::OutArray("Data", &none), {});
  EXPECT_EQ(xml.Text(), "<Parameter Name=\"Data\" Direction=\"Out\" NumDims=\"0\"/>\r\n");
}
}  // namespace
