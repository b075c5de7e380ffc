// Feeds hostile texts to the method trace: nested call records whose names, string parameters
// (raw UTF-16 units, lone surrogates and NULs included), string arrays and error descriptions
// come from the input, written into a real trace file, and stylesheet paths into the stylesheet
// instruction. The file must stay well-formed XML as libxml2 reads it, hold one Method element
// per outermost record, and every string parameter and error message must read back as the text
// the writer promises: the caller's text with what XML cannot carry turned into U+FFFD, seen
// through the attribute-value normalisation every XML parser applies (line ends and tabs become
// blanks).
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/framework/method_trace.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_ptr.h"

namespace {

// A text as a parser reads it back from an attribute value the writer wrote.
std::string ReadBack(std::u16string units) {
  for (char16_t& unit : units) {
    const bool control = unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r';
    if (control || unit == 0xFFFE || unit == 0xFFFF) unit = 0xFFFD;
  }
  const std::string text = Utf8FromUtf16(units);
  std::string normalised;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalised += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  return normalised;
}

std::u16string Units(FuzzedDataProvider& in) {
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 24);
  std::u16string units;
  for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i)
    units += static_cast<char16_t>(in.ConsumeIntegral<uint16_t>());
  return units;
}

BSTR BstrOf(const std::u16string& units) {
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

void SetErrorDescription(const std::u16string& description) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Receive()))) return;
  BSTR text = BstrOf(description);
  create->SetDescription(text);
  SysFreeString(text);
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid())))
    SetErrorInfo(0, info.Get());
}

// What the file must show, in document order: the Value of every String parameter and the
// Message of every failed call's HRESULT.
struct Expected {
  std::vector<std::string> texts;
  int outermost = 0;
};

// One call record with up to four parameters and up to two nested calls.
void Record(FuzzedDataProvider& in, CTraceSession& session, int depth, Expected& expected) {
  const std::string interfaceName = in.ConsumeRandomLengthString(16);
  const std::string methodName = in.ConsumeRandomLengthString(16);
  HRESULT hr =
      in.ConsumeBool() ? S_OK : static_cast<HRESULT>(0x80040000u | in.ConsumeIntegral<uint16_t>());

  std::vector<TracedParameter> parameters;
  std::vector<std::string> outTexts;
  std::vector<BSTR> outStrings;
  std::vector<SAFEARRAY*> arrays;
  const int count = in.ConsumeIntegralInRange(0, 4);
  outStrings.reserve(4);
  for (int i = 0; i < count; ++i) {
    const std::string name = in.ConsumeRandomLengthString(8);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::u16string units = Units(in);
        BSTR value = BstrOf(units);
        parameters.push_back(TracedParameter::InString(name, value));
        SysFreeString(value);
        // The input's own copy ends at an embedded NUL.
        expected.texts.push_back(ReadBack(units.substr(0, units.find(u'\0'))));
        break;
      }
      case 1:
        outStrings.push_back(nullptr);
        parameters.push_back(TracedParameter::OutByRef(name, &outStrings.back()));
        break;
      case 2: {
        SAFEARRAYBOUND bound{static_cast<ULONG>(in.ConsumeIntegralInRange(0, 3)), 0};
        SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
        if (!array) break;
        for (LONG e = 0; e < static_cast<LONG>(bound.cElements); ++e) {
          BSTR element = BstrOf(Units(in));
          SafeArrayPutElement(array, &e, element);
          SysFreeString(element);
        }
        arrays.push_back(array);
        parameters.push_back(TracedParameter::InArray(name, array));
        break;
      }
      default:
        parameters.push_back(TracedParameter::InLong(name, in.ConsumeIntegral<int32_t>()));
    }
  }
  {
    CMethodTrace trace(&session, interfaceName, methodName, &hr, parameters);
    const int nested = depth < 3 ? in.ConsumeIntegralInRange(0, 2) : 0;
    for (int i = 0; i < nested; ++i) Record(in, session, depth + 1, expected);
    for (BSTR& out : outStrings) {
      const std::u16string units = Units(in);
      out = BstrOf(units);
      outTexts.push_back(ReadBack(units));
    }
    expected.texts.insert(expected.texts.end(), outTexts.begin(), outTexts.end());
    if (FAILED(hr)) {
      const std::u16string description = Units(in);
      SetErrorDescription(description);
      // An error object keeps its description as a zero-terminated text.
      expected.texts.push_back(ReadBack(description.substr(0, description.find(u'\0'))));
    } else {
      SetErrorInfo(0, nullptr);
    }
  }
  SetErrorInfo(0, nullptr);
  for (BSTR out : outStrings) SysFreeString(out);
  for (SAFEARRAY* array : arrays) SafeArrayDestroy(array);
}

std::string AttributeOf(xmlNode* element, const char* name, bool* present) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  *present = value != nullptr;
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

void Collect(xmlNode* parent, std::vector<std::string>& texts) {
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(child->name);
    bool present = false;
    if (name == "Parameter" && AttributeOf(child, "DataType", &present) == "String") {
      texts.push_back(AttributeOf(child, "Value", &present));
    } else if (name == "HRESULT") {
      std::string message = AttributeOf(child, "Message", &present);
      if (present) texts.push_back(std::move(message));
    }
    Collect(child, texts);
  }
}

xmlDoc* Parse(const std::string& text) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), "trace.xml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
  fprintf(stderr, "trace writer: %s\n%s\n", what, text.c_str());
  abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string& TracePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/fuzz_trace_writer.XXXXXX";
    if (!mkdtemp(folder)) abort();
    return std::string(folder) + "/trace.xml";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  (void)apartment;
  FuzzedDataProvider in(data, size);

  const std::string stylesheet = in.ConsumeRandomLengthString(64);
  const std::string withStylesheet = "<?xml version=\"1.0\"?>\r\n" +
                                     CTraceSession::StylesheetInstruction(stylesheet) +
                                     "<TraceRecords/>\r\n";
  if (xmlDoc* doc = Parse(withStylesheet)) {
    xmlFreeDoc(doc);
  } else {
    Fail("the stylesheet instruction broke the file", withStylesheet);
  }

  Expected expected;
  {
    CTraceSession session;
    session.SetTraceName(TracePath());
    session.SetTraceArray(in.ConsumeBool());
    session.SetArraySizeMax(in.ConsumeIntegralInRange(-1, 4));
    session.SetSaveInterval(60);
    session.SetTraceFlag(true);
    if (FAILED(session.Start("Fuzz"))) abort();
    for (int calls = 0; calls < 4 && in.remaining_bytes() > 0; ++calls) {
      Record(in, session, 0, expected);
      ++expected.outermost;
    }
  }

  const std::string text = ReadFile(TracePath());
  xmlDoc* doc = Parse(text);
  if (!doc) Fail("the trace file is not well-formed", text);
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || std::string(reinterpret_cast<const char*>(root->name)) != "TraceRecords")
    Fail("the root element is not TraceRecords", text);
  int methods = 0;
  for (xmlNode* child = root->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) ++methods;
  if (methods != expected.outermost) Fail("the file holds another number of records", text);
  std::vector<std::string> texts;
  Collect(root, texts);
  xmlFreeDoc(doc);
  if (texts != expected.texts) Fail("a text reads back otherwise than it was written", text);
  return 0;
}
