#pragma once
// The XML of the method trace, built as text: elements opened and closed with one tab of
// indentation per enclosing element and CR LF line ends, attributes on the open start tag, and
// the parameter values of a call record.
//
//   TraceXmlWriter xml(1);                    // one element (TraceRecords) encloses what follows
//   xml.BeginElement("Method");
//   xml.Attribute("Name", "get_Enabled");     // \t<Method Name="get_Enabled"
//   xml.BeginElement("HRESULT");              // >\r\n\t\t<HRESULT
//   xml.EndElement();                         // />\r\n
//   xml.EndElement();                         // \t</Method>\r\n
//
// Attribute values are written as XML text whatever they hold: "&", "<" and a double quote
// become entity references, and what XML cannot carry (control characters other than tab, line
// feed and carriage return, malformed UTF-8) becomes U+FFFD, so the file stays well-formed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/framework/traced_parameter.h"
#include "platform/types.h"

class TraceXmlWriter {
 public:
  // `depth`: elements that are already open around what this writer writes.
  explicit TraceXmlWriter(int depth = 0) : depth_(depth) {}

  void BeginElement(std::string_view name);
  // Written only while a start tag is open.
  void Attribute(std::string_view name, std::string_view value);
  // Ends the innermost element this writer began ("</name>" after children, "/>" without).
  void EndElement();

  // Elements begun and not yet ended.
  size_t OpenElements() const { return elements_.size(); }
  const std::string& Text() const { return text_; }

 private:
  struct Element {
    std::string name;
    bool hasChildren;
  };
  int depth_;
  bool startTagOpen_ = false;
  std::vector<Element> elements_;
  std::string text_;
};

// Appends `value` as the text of a double-quoted XML attribute value.
void AppendXmlAttributeValue(std::string& out, std::string_view value);

struct TraceArraySettings {
  bool writeElements = false;  // TraceArray
  int32_t maxElements = 10;    // TraceArraySizeMax
};

// Attributes "Value" and "DataType" of a value; a by-reference VARIANT is read through its
// pointer at this moment.
void WriteTraceValue(TraceXmlWriter& xml, const VARIANT& value);
// Attributes "NumDims", "DimSizes" (last dimension first) and "DataType", and for a
// one-dimensional array with settings.writeElements its first elements as "Element" children.
// The result of asking the array for its element type; S_OK otherwise.
HRESULT WriteTraceArray(TraceXmlWriter& xml, SAFEARRAY* array, const TraceArraySettings& settings);
// One "Parameter" element. E_UNEXPECTED (the element is still written) for a direction other
// than in, out and in/out.
HRESULT WriteTraceParameter(TraceXmlWriter& xml, const TracedParameter& parameter,
                            const TraceArraySettings& settings);
