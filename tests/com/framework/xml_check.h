#pragma once
// Reading the trace's XML back with libxml2, so the tests check what a real parser sees besides
// the fixed text.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework_test {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Null when the text is not well-formed XML.
inline XmlDocument ParseXml(std::string_view text) {
  return XmlDocument(xmlReadMemory(text.data(), static_cast<int>(text.size()), "trace.xml", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

inline std::vector<xmlNode*> ChildElements(xmlNode* parent, std::string_view name = {}) {
  std::vector<xmlNode*> found;
  for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (name.empty() || name == reinterpret_cast<const char*>(child->name)) found.push_back(child);
  }
  return found;
}

inline bool HasAttribute(xmlNode* element, const char* name) {
  return xmlHasProp(element, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

inline std::string AttributeOf(xmlNode* element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  if (!value) return "<absent>";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

inline std::string NameOf(xmlNode* element) { return reinterpret_cast<const char*>(element->name); }

}  // namespace framework_test
