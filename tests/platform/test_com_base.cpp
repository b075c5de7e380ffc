/*
 * Tests the platform's COM basics from C++ and, through the extern "C" helpers, from C. They cover
 * GUID text and parsing, HRESULT values, BSTR allocation and UTF-8/UTF-16 conversion, VARIANT
 * copy, clear and type change, and SAFEARRAY bounds and element ownership. Probe is a stack
 * IUnknown whose count the test reads directly. That lets several tests check exactly how many
 * references the runtime took and gave back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/bstr.h"
#include "platform/guid.h"
#include "platform/types.h"

// Defined in tests/platform/c_vtable_caller.c, which is compiled as C; extern "C" keeps the names
// unmangled so these declarations link to it.
extern "C" long CallObjectFromC(IUnknown* object);
extern "C" UINT MeasureBstrFromC(void);

namespace {
// GuidLiteral is constexpr, so this value exists at compile time and the tests compare its printed
// forms against the same text.
constexpr GUID kRootClsid = GuidLiteral("{3562D53C-AAB8-4058-A3F0-ED5D14983A55}");
// Must hold the same values as the C file's definition; otherwise the first QueryInterface in
// CallObjectFromC fails and it returns -1.
QUARN_DEFINE_GUID(IID_ICVtableProbe, 0x6D1C44A0, 0x1B2C, 0x4D3E, 0x8F, 0x90, 0xA1, 0xB2, 0xC3,
                  0xD4, 0xE5, 0xF6);

// Upper case is the default. GuidCase::Lower changes only the hex letters and keeps the braces and
// hyphens.
TEST(Guid, TextFormIsBracedHexInEitherCase) {
  EXPECT_EQ(GuidToString(kRootClsid), "{3562D53C-AAB8-4058-A3F0-ED5D14983A55}");
  EXPECT_EQ(GuidToString(kRootClsid, GuidCase::Lower), "{3562d53c-aab8-4058-a3f0-ed5d14983a55}");
  EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
}

// Braces may both be present or both absent. The rejected list holds empty text, a missing closing
// brace, too few groups, a wrong separator, a non-hex digit and the wrong bracket kind, and each
// must give an empty optional.
TEST(Guid, ParsingAcceptsBothCasesWithOrWithoutBracesAndRefusesTheRest) {
  EXPECT_EQ(ParseGuid("{3562d53c-aab8-4058-a3f0-ed5d14983a55}"), kRootClsid);
  EXPECT_EQ(ParseGuid("3562D53C-AAB8-4058-A3F0-ED5D14983A55"), kRootClsid);
  for (const char* bad : {"", "{3562D53C-AAB8-4058-A3F0-ED5D14983A55", "3562D53C-AAB8-4058-A3F0",
                          "{3562D53C+AAB8-4058-A3F0-ED5D14983A55}",
                          "{3562D53G-AAB8-4058-A3F0-ED5D14983A55}",
                          "(3562D53C-AAB8-4058-A3F0-ED5D14983A55)"})
    EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
}

// Flipping one bit in the last Data4 byte must break equality, so the comparison reaches the final
// byte. The static_assert shows GuidLiteral works in constant expressions and agrees with a
// predefined constant.
TEST(Guid, ComparesByContentAndDefinedConstantsMatchTheirText) {
  GUID copy = kRootClsid;
  EXPECT_TRUE(copy == kRootClsid);
  copy.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(copy, kRootClsid));
  EXPECT_EQ(GuidToString(IID_ICVtableProbe), "{6D1C44A0-1B2C-4D3E-8F90-A1B2C3D4E5F6}");
  static_assert(GuidLiteral("{00020400-0000-0000-C000-000000000046}") == IID_IDispatch);
}

// SUCCEEDED and FAILED look only at the sign bit, so S_FALSE counts as success. MakeHresult and
// QUARN_HRESULT must agree even for a value above the signed 32-bit range.
TEST(Results, CodesAreTheThirtyTwoBitValuesAndSuccessIsTheSignBit) {
  static_assert(sizeof(HRESULT) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
  static_assert(sizeof(VARIANT_BOOL) == 2 && VARIANT_TRUE == -1 && VARIANT_FALSE == 0);
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
  EXPECT_EQ(static_cast<uint32_t>(RPC_E_CHANGED_MODE), 0x80010106u);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_UNEXPECTED));
  EXPECT_EQ(MakeHresult(0x8004701D), QUARN_HRESULT(0x8004701D));
}

// The literal holds six char16_t, its closing zero included. SysAllocStringLen copies five, giving
// length 5, byte length 10 and a terminator at s[5]. SysAllocString stops at the first zero and
// gives 2. The C helper copies three units, one of them an embedded zero, and must report 3.
TEST(Bstr, LengthComesFromThePrefixSoEmbeddedZerosCount) {
  const char16_t text[] = u"ab\0cd";
  BSTR s = SysAllocStringLen(text, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  EXPECT_EQ(s[5], u'\0');
  BSTR upToZero = SysAllocString(text);
  EXPECT_EQ(SysStringLen(upToZero), 2u);
  SysFreeString(upToZero);
  SysFreeString(s);
  EXPECT_EQ(MeasureBstrFromC(), 3u);
}

// A null BSTR reads as empty text and freeing it does nothing. A null source with a length
// allocates that many zero units. Bstr built from "" must still hold a real, non-null, zero-length
// BSTR.
TEST(Bstr, NullIsTheEmptyTextAndNullSourceGivesZeros) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  SysFreeString(nullptr);
  BSTR zeros = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(SysStringLen(zeros), 3u);
  EXPECT_EQ(zeros[0] | zeros[1] | zeros[2], 0);
  SysFreeString(zeros);
  Bstr empty("");
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
}

// Pairs a UTF-8 byte string with the UTF-16 text it must convert to and from.
struct ConversionCase {
  std::string utf8;
  std::u16string utf16;
};

// Covers UTF-8 sequences of one, two, three and four bytes; the last becomes a surrogate pair in
// UTF-16. The literals are split after hex escapes so that a following letter such as e is not
// absorbed into the escape. Each case is checked in both directions and through Bstr.
TEST(Bstr, NarrowTextIsUtf8BothWays) {
  const ConversionCase cases[] = {
      {"plain", u"plain"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
      {"\xE2\x82\xAC" "5", u"\u20AC5"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
    Bstr text(c.utf8);
    EXPECT_EQ(text.Utf8(), c.utf8);
  }
}

// Each malformed UTF-8 sequence becomes one U+FFFD. The ( in the third case survives, so decoding
// resumes at a byte that can start a character. In the other direction a lone high or low
// surrogate becomes U+FFFD, written in UTF-8 as EF BF BD.
TEST(Bstr, MalformedInputBecomesTheReplacementCharacter) {
  const ConversionCase fromUtf8[] = {
      {"a\xFF" "b", u"a\uFFFDb"},            // a byte that starts nothing
      {"a\xC3", u"a\uFFFD"},                  // cut short at the end
      {"\xC3(", u"\uFFFD("},                  // cut short by an ordinary character
      {"\xE0\x80\xAF", u"\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD"},            // a surrogate in UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD"},        // above U+10FFFF
  };
  for (const auto& c : fromUtf8) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
  EXPECT_EQ(Utf8FromUtf16(u"x\xD800y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
}

// An object that counts its references, implemented in C++ and called from C.
class Probe final : public IUnknown {
 public:
  // Answers only IUnknown and the probe id, with this for both. Each success adds a reference that
  // the caller must give back.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_ICVtableProbe) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  // Release never deletes, because Probe lives on the stack. The count only shows how many
  // references callers still hold.
  ULONG Release() override { return --count; }
  // Starts at 1, standing for the stack object's own reference.
  std::atomic<ULONG> count{1};
};

// CallObjectFromC takes two references through QueryInterface, raising the count to 3, and
// releases both. Its last Release reports 1, the starting count.
TEST(IUnknownLayout, ACCallerReachesTheCppObjectThroughItsVtable) {
  Probe probe;
  EXPECT_EQ(CallObjectFromC(&probe), 1);
  EXPECT_EQ(probe.count, 1u);
}

// --- VARIANT -------------------------------------------------------------------------------------

TEST(Variant, CopyIsDeepAndClearReleasesWhatTheValueOwns) {
  Probe probe;
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_UNKNOWN;
  object.punkVal = &probe;
  // The VARIANT now owns a reference of its own, so the count is 2. VariantCopy adds one, giving
  // 3, and each VariantClear releases one, back to 1.
  probe.AddRef();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &object), S_OK);
  EXPECT_EQ(probe.count, 3u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&object), S_OK);
  EXPECT_EQ(probe.count, 1u);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8("abc");
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  // The copy gets a newly allocated BSTR, so clearing the source leaves the copy readable.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "abc");
  VariantClear(&text);
  EXPECT_EQ(Utf8FromBstr(copy.bstrVal), "abc");
  VariantClear(&copy);
}

TEST(Variant, ClearLeavesTheTargetOfAReferenceAlone) {
  BSTR callerText = BstrFromUtf8("kept");
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BSTR | VT_BYREF;
  reference.pbstrVal = &callerText;
  // A VT_BYREF variant only points at the caller's BSTR, so clearing it resets the variant without
  // freeing the target.
  EXPECT_EQ(VariantClear(&reference), S_OK);
  EXPECT_EQ(Utf8FromBstr(callerText), "kept");
  SysFreeString(callerText);

  VARIANT odd;
  VariantInit(&odd);
  // A type value the runtime does not know is refused with DISP_E_BADVARTYPE.
  odd.vt = 0x0F0F;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
}

// Returns an initialised VARIANT with only its type set; callers fill the matching union member.
VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// One VariantChangeType case. number holds the expected VT_I4, VT_R8 or VT_BOOL value, with true
// written as -1, and text holds the expected VT_BSTR text.
struct ChangeCase {
  const char* name;
  VARIANT source;
  VARTYPE target;
  HRESULT result;
  double number;       // expected VT_I4 or VT_R8 value
  const char* text;    // expected VT_BSTR text
};

// Text sources hold BSTRs allocated here, and the test loop clears each source after use. Text to
// number trims spaces and accepts exponents but refuses hex, inf and values out of range. Text to
// bool takes TRUE or a number. Doubles to int round half to even: 2.5 gives 2, 3.5 gives 4 and
// -2.5 gives -2. True is -1 as a number and False as text. VT_EMPTY becomes 0, while VT_NULL is a
// mismatch.
std::vector<ChangeCase> ChangeCases() {
  auto i4 = [](LONG v) { VARIANT x = Make(VT_I4); x.lVal = v; return x; };
  auto r8 = [](double v) { VARIANT x = Make(VT_R8); x.dblVal = v; return x; };
  auto b = [](VARIANT_BOOL v) { VARIANT x = Make(VT_BOOL); x.boolVal = v; return x; };
  auto s = [](const char* v) { VARIANT x = Make(VT_BSTR); x.bstrVal = BstrFromUtf8(v); return x; };
  return {
      {"text 12 to int", s(" 12 "), VT_I4, S_OK, 12, nullptr},
      {"text -3.5e1 to double", s("-3.5e1"), VT_R8, S_OK, -35, nullptr},
      {"text abc to int", s("abc"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"text 0x10 to int", s("0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"text inf to double", s("inf"), VT_R8, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"text 3000000000 to int", s("3000000000"), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {"text TRUE to bool", s("TRUE"), VT_BOOL, S_OK, -1, nullptr},
      {"text 0 to bool", s("0"), VT_BOOL, S_OK, 0, nullptr},
      {"text yes to bool", s("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"double 2.5 to int rounds to even", r8(2.5), VT_I4, S_OK, 2, nullptr},
      {"double 3.5 to int rounds to even", r8(3.5), VT_I4, S_OK, 4, nullptr},
      {"double -2.5 to int rounds to even", r8(-2.5), VT_I4, S_OK, -2, nullptr},
      {"double 1e10 to int", r8(1e10), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {"bool true to int", b(VARIANT_TRUE), VT_I4, S_OK, -1, nullptr},
      {"bool true to double", b(VARIANT_TRUE), VT_R8, S_OK, -1, nullptr},
      {"int 7 to bool", i4(7), VT_BOOL, S_OK, -1, nullptr},
      {"int 42 to text", i4(42), VT_BSTR, S_OK, 0, "42"},
      {"double 0.1 to text", r8(0.1), VT_BSTR, S_OK, 0, "0.1"},
      {"bool false to text", b(VARIANT_FALSE), VT_BSTR, S_OK, 0, "False"},
      {"empty to int", Make(VT_EMPTY), VT_I4, S_OK, 0, nullptr},
      {"null to int", Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"int to unknown", i4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, 0, nullptr},
  };
}

TEST(Variant, ChangeTypeConvertsTheSubsetTheDriverReadsSettingsIn) {
  for (auto& c : ChangeCases()) {
    SCOPED_TRACE(c.name);
    VARIANT result;
    VariantInit(&result);
    // On failure the result must still be VT_EMPTY, so no half-written value leaks out.
    ASSERT_EQ(VariantChangeType(&result, &c.source, 0, c.target), c.result);
    if (c.result == S_OK) {
      ASSERT_EQ(result.vt, c.target);
      switch (c.target) {
        case VT_I4: EXPECT_EQ(result.lVal, c.number); break;
        case VT_R8: EXPECT_DOUBLE_EQ(result.dblVal, c.number); break;
        case VT_BOOL: EXPECT_EQ(result.boolVal, c.number); break;
        default: EXPECT_EQ(Utf8FromBstr(result.bstrVal), c.text); break;
      }
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY);
    }
    // Clearing both the result and the source frees any BSTR made by or for the case; clearing an
    // empty result does nothing.
    VariantClear(&result);
    VariantClear(&c.source);
  }
}

TEST(Variant, ChangeTypeInPlaceFreesTheOldTextAndAFailureLeavesTheValue) {
  VARIANT v = Make(VT_BSTR);
  v.bstrVal = BstrFromUtf8("12");
  // Source and result are the same variant: the old BSTR is freed and replaced by the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);

  VARIANT text = Make(VT_BSTR);
  text.bstrVal = BstrFromUtf8("twelve");
  // A failed in-place change keeps the original type and text untouched.
  EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(text.bstrVal), "twelve");
  VariantClear(&text);

  double callerValue = 4.0;
  VARIANT reference = Make(VT_R8 | VT_BYREF);
  reference.pdblVal = &callerValue;
  VARIANT fromReference;
  VariantInit(&fromReference);
  // A VT_BYREF source is read through its pointer, so 4.0 becomes 4.
  ASSERT_EQ(VariantChangeType(&fromReference, &reference, 0, VT_I4), S_OK);
  EXPECT_EQ(fromReference.lVal, 4);
}

// --- SAFEARRAY -----------------------------------------------------------------------------------

TEST(SafeArray, BoundsAreKeptLastDimensionFirstAndIndicesAreChecked) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};  // first dimension 1..3, second -1..0
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  // rgsabound stores the bounds in reverse order. Element 0 holds the last dimension given (2
  // elements from -1) and element 1 the first (3 from 1). GetLBound and GetUBound take 1-based
  // dimension numbers in the caller's order, so dimension 1 reports 1..3 and dimension 3 does not
  // exist.
  EXPECT_EQ(SafeArrayGetDim(array), 2u);
  EXPECT_EQ(array->rgsabound[0].cElements, 2u);
  EXPECT_EQ(array->rgsabound[0].lLbound, -1);
  EXPECT_EQ(array->rgsabound[1].cElements, 3u);
  LONG low = 0, high = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &high), S_OK);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  EXPECT_EQ(SafeArrayGetUBound(array, 3, &high), DISP_E_BADINDEX);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);

  // Stores i*10+j, so the element at (2, 0) must read back as 20. Indices in at follow the
  // caller's dimension order.
  for (LONG i = 1; i <= 3; ++i)
    for (LONG j = -1; j <= 0; ++j) {
      LONG at[2] = {i, j};
      LONG value = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(array, at, &value), S_OK);
    }
  LONG at[2] = {2, 0};
  LONG value = 0;
  EXPECT_EQ(SafeArrayGetElement(array, at, &value), S_OK);
  EXPECT_EQ(value, 20);
  // 4 lies past the upper bound of dimension 1 and -2 below the lower bound of dimension 2. Both
  // are rejected, for get and put alike.
  LONG outside[2] = {4, 0};
  EXPECT_EQ(SafeArrayGetElement(array, outside, &value), DISP_E_BADINDEX);
  LONG below[2] = {1, -2};
  EXPECT_EQ(SafeArrayPutElement(array, below, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, TextAndObjectElementsAreOwnedByTheArray) {
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(texts, nullptr);
  Bstr original("first");
  LONG at = 0;
  // Putting a BSTR stores a copy, and getting returns a fresh copy that the caller must free.
  ASSERT_EQ(SafeArrayPutElement(texts, &at, original.Get()), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(texts, &at, &out), S_OK);
  EXPECT_NE(out, original.Get());
  EXPECT_EQ(Utf8FromBstr(out), "first");
  SysFreeString(out);

  Probe probe;
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  // Putting an interface adds a reference, giving 2. Copying the holding VARIANT copies the array
  // and its element, giving 3. Clearing both variants destroys both arrays and their references,
  // back to 1.
  ASSERT_EQ(SafeArrayPutElement(objects, &at, static_cast<IUnknown*>(&probe)), S_OK);
  EXPECT_EQ(probe.count, 2u);
  VARIANT holder = Make(VT_ARRAY | VT_UNKNOWN);
  holder.parray = objects;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  EXPECT_NE(copy.parray, objects);
  EXPECT_EQ(probe.count, 3u);
  VariantClear(&copy);
  VariantClear(&holder);
  EXPECT_EQ(probe.count, 1u);
  SafeArrayDestroy(texts);
}

// VT_DECIMAL and VT_EMPTY are refused as element types. 0x10000000 squared is 2^56 doubles, too
// large to size, so creation returns null. Zero dimensions are refused too.
TEST(SafeArray, RefusesTypesOutsideTheSubsetAndSizesThatOverflow) {
  EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  SAFEARRAYBOUND huge[2] = {{0x10000000u, 0}, {0x10000000u, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_R8, 0, huge), nullptr);
}
}  // namespace
