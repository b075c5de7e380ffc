/*
 * Turns the parts of a call record into trace XML text. TraceXmlWriter appends start tags,
 * attributes and end tags to one string, and for each open element it tracks whether children
 * followed, so it can choose "/>" or an end tag. AppendXmlAttributeValue escapes every attribute
 * value. WriteTraceParameter builds a Parameter element and hands its content to WriteTraceArray
 * for SAFEARRAYs or to WriteTraceValue for VARIANTs; both format values as attributes.
 */
#include "com/framework/trace_writer.h"

#include <algorithm>
#include <cinttypes>

#include "platform/bstr.h"
#include "platform/text.h"

namespace {
constexpr std::string_view kLineEnd = "\r\n";

// VT_I4 and VT_INT both map to Int32[]; any other element type gives "(unknown)".
const char* ArrayTypeName(VARTYPE type) {
  switch (type) {
    case VT_I2: return "Int16[]";
    case VT_I4:
    case VT_INT: return "Int32[]";
    case VT_R4: return "Single[]";
    case VT_R8: return "Double[]";
    case VT_BSTR: return "String[]";
    case VT_DISPATCH: return "IDispatch[]";
    case VT_BOOL: return "Boolean[]";
    case VT_VARIANT: return "VARIANT[]";
    case VT_UNKNOWN: return "IUnknown[]";
    case VT_I1: return "Char[]";
    case VT_UI1: return "Byte[]";
    case VT_UI2: return "UInt16[]";
    case VT_UI4: return "UInt32[]";
    case VT_I8: return "Int64[]";
    case VT_UI8: return "UInt64[]";
    default: return "(unknown)";
  }
}

// A plain or by-reference VARIANT's value of type T.
template <class T>
T Read(const VARIANT& value, T VARIANT::*plain) {
  // The caller must have checked byref for null; WriteTraceValue does so before any Read.
  return (value.vt & VT_BYREF) ? *static_cast<const T*>(value.byref) : value.*plain;
}

void ValueAttributes(TraceXmlWriter& xml, std::string_view text, std::string_view type) {
  xml.Attribute("Value", text);
  xml.Attribute("DataType", type);
}
}  // namespace

void AppendXmlAttributeValue(std::string& out, std::string_view value) {
  // Fast path: printable ASCII without '&', '<' or a double quote is copied unchanged; '>' and the
  // apostrophe need no escape inside double quotes.
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    return c >= 0x20 && c <= 0x7E && c != '&' && c != '<' && c != '"';
  });
  if (plain) {
    out += value;
    return;
  }
  // Through UTF-16 and back, so that malformed UTF-8 arrives as U+FFFD.
  std::u16string units = Utf16FromUtf8(value);
  for (char16_t& unit : units) {
    // Tab, LF and CR survive; e.g. the byte 0x01 becomes U+FFFD, which is written as EF BF BD.
    const bool control = unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r';
    if (control || unit == 0xFFFE || unit == 0xFFFF) unit = 0xFFFD;
  }
  for (const char c : Utf8FromUtf16(units)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

void TraceXmlWriter::BeginElement(std::string_view name) {
  if (startTagOpen_) {
    text_ += '>';
    text_ += kLineEnd;
    // Closing an open start tag here means the element that owned it, still last in elements_, has
    // children and will need an end tag.
    if (!elements_.empty()) elements_.back().hasChildren = true;
  }
  startTagOpen_ = true;
  elements_.push_back({std::string(name), false});
  // Indentation is taken before depth_ grows; with depth 1 this writes "\t<Method".
  text_.append(static_cast<size_t>(depth_), '\t');
  text_ += '<';
  text_ += name;
  ++depth_;
}

void TraceXmlWriter::Attribute(std::string_view name, std::string_view value) {
  if (!startTagOpen_) return;
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
  AppendXmlAttributeValue(text_, value);
  text_ += '"';
}

void TraceXmlWriter::EndElement() {
  if (elements_.empty()) return;
  const Element element = std::move(elements_.back());
  elements_.pop_back();
  if (element.hasChildren) {
    // Only an end tag goes on its own indented line; "/>" follows the start tag directly.
    text_.append(static_cast<size_t>(depth_ - 1), '\t');
    text_ += "</";
    text_ += element.name;
    text_ += '>';
  } else {
    text_ += "/>";
  }
  text_ += kLineEnd;
  --depth_;
  // No start tag is open after an end, so later attributes are dropped until the next
  // BeginElement.
  startTagOpen_ = false;
}

void WriteTraceValue(TraceXmlWriter& xml, const VARIANT& value) {
  const bool byReference = (value.vt & VT_BYREF) != 0;
  if (byReference && !value.byref) return ValueAttributes(xml, "(null)", "(unknown)");
  if (value.vt & VT_ARRAY) return ValueAttributes(xml, "(unknown)", "(unknown)");
  // Masking with VT_TYPEMASK makes a by-reference value format like a plain one, read through its
  // pointer.
  switch (value.vt & VT_TYPEMASK) {
    case VT_EMPTY: return ValueAttributes(xml, "(empty)", "(unknown)");
    case VT_NULL: return ValueAttributes(xml, "(null)", "(unknown)");
    case VT_I2: return ValueAttributes(xml, FormatText("%d", Read(value, &VARIANT::iVal)), "Int16");
    case VT_I4: return ValueAttributes(xml, FormatText("%d", Read(value, &VARIANT::lVal)), "Int32");
    case VT_INT:
      return ValueAttributes(xml, FormatText("%d", Read(value, &VARIANT::intVal)), "Int32");
    case VT_UI4:
      return ValueAttributes(
          xml, FormatText("%d", static_cast<int32_t>(Read(value, &VARIANT::ulVal))), "UInt32");
    case VT_R4:
      // The value is widened to double, so 0.1f prints as 0.100000001490116 with 15 significant
      // digits.
      return ValueAttributes(
          xml, FormatText("%.15g", static_cast<double>(Read(value, &VARIANT::fltVal))), "Single");
    case VT_R8:
      return ValueAttributes(xml, FormatText("%.15g", Read(value, &VARIANT::dblVal)), "Double");
    case VT_BSTR:
      return ValueAttributes(xml, Utf8FromBstr(Read(value, &VARIANT::bstrVal)), "String");
    case VT_DISPATCH: return ValueAttributes(xml, "(interface)", "IDispatch");
    case VT_UNKNOWN: return ValueAttributes(xml, "(interface)", "IUnknown");
    case VT_BOOL:
      return ValueAttributes(xml, Read(value, &VARIANT::boolVal) ? "true" : "false", "Boolean");
    case VT_VARIANT: return ValueAttributes(xml, "(variant)", "VARIANT");
    case VT_I1:
      return ValueAttributes(
          xml, FormatText("%d", static_cast<uint8_t>(Read(value, &VARIANT::cVal))), "Char");
    case VT_UI1: return ValueAttributes(xml, FormatText("%d", Read(value, &VARIANT::bVal)), "Byte");
    case VT_UI2:
      return ValueAttributes(xml, FormatText("%d", Read(value, &VARIANT::uiVal)), "UInt16");
    case VT_I8:
      return ValueAttributes(xml, FormatText("%" PRId64, Read(value, &VARIANT::llVal)), "Int64");
    case VT_UI8:
      return ValueAttributes(
          xml, FormatText("%" PRId64, static_cast<int64_t>(Read(value, &VARIANT::ullVal))),
          "UInt64");
    default: return ValueAttributes(xml, "(unknown)", "(unknown)");
  }
}

HRESULT WriteTraceArray(TraceXmlWriter& xml, SAFEARRAY* array, const TraceArraySettings& settings) {
  if (!array) {
    xml.Attribute("NumDims", "0");
    return S_OK;
  }
  xml.Attribute("NumDims", FormatText("%d", array->cDims));
  std::string sizes;
  for (USHORT dimension = 0; dimension < array->cDims; ++dimension) {
    if (dimension) sizes += ',';
    sizes += FormatText("%d", static_cast<int>(array->rgsabound[dimension].cElements));
  }
  xml.Attribute("DimSizes", sizes);
  VARTYPE type = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(array, &type);
  if (FAILED(hr)) return hr;
  xml.Attribute("DataType", ArrayTypeName(type));
  if (array->cDims != 1 || !settings.writeElements) return S_OK;
  // E.g. 100 elements with maxElements 10 gives 10, and a negative maxElements gives 0. Indices
  // start at the dimension's lower bound.
  const int64_t count =
      std::min<int64_t>(array->rgsabound[0].cElements, std::max<int32_t>(settings.maxElements, 0));
  for (int64_t i = 0; i < count; ++i) {
    LONG index = static_cast<LONG>(array->rgsabound[0].lLbound + i);
    VARIANT element;
    VariantInit(&element);
    element.llVal = 0;
    if (type != VT_VARIANT) element.vt = type;
    // For a VARIANT array the fetch copies a whole VARIANT into element; for any other type it
    // writes into the union at llVal, which was zeroed first, with vt already set to match.
    void* target = type == VT_VARIANT ? static_cast<void*>(&element) : &element.llVal;
    // A failed fetch stops the listing; elements already written stay, and S_OK is still returned.
    if (FAILED(SafeArrayGetElement(array, &index, target))) {
      element.vt = VT_EMPTY;
      break;
    }
    xml.BeginElement("Element");
    WriteTraceValue(xml, element);
    xml.EndElement();
    // Frees what the fetch copied, such as a string or an interface reference.
    VariantClear(&element);
  }
  return S_OK;
}

HRESULT WriteTraceParameter(TraceXmlWriter& xml, const TracedParameter& parameter,
                            const TraceArraySettings& settings) {
  HRESULT hr = S_OK;
  xml.BeginElement("Parameter");
  xml.Attribute("Name", parameter.Name());
  switch (parameter.Direction()) {
    case kTraceIn: xml.Attribute("Direction", "In"); break;
    case kTraceOut: xml.Attribute("Direction", "Out"); break;
    case kTraceInOut: xml.Attribute("Direction", "InOut"); break;
    default: xml.Attribute("Direction", ""); hr = E_UNEXPECTED;
  }
  // An array reference takes precedence over an array, and both take precedence over the plain
  // value.
  if (parameter.ArrayReference()) {
    WriteTraceArray(xml, *parameter.ArrayReference(), settings);
  } else if (parameter.Array()) {
    WriteTraceArray(xml, parameter.Array(), settings);
  } else {
    WriteTraceValue(xml, parameter.Value());
  }
  xml.EndElement();
  return hr;
}
