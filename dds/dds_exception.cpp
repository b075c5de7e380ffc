/*
 * Turns the raw kind of a configuration value into a name, and builds the text of a value-kind
 * mismatch from it.
 */
#include "dds/dds_exception.h"

#include "dds/wire_types.h"

const char* ConfigurationTypeName(uint32_t type) {
  switch (type) {
    case ConfigurationTypeString: return "String";
    case ConfigurationTypeJson: return "JSON";
    case ConfigurationTypeError: return "Error";
    default: return "Unknown";
  }
}

// The expected kind is always String, so a received error value reads "Expected String but got
// Error".
DDSTypeException::DDSTypeException(uint32_t receivedType)
    : DDSException(std::string("Expected ") + ConfigurationTypeName(ConfigurationTypeString) +
                   " but got " + ConfigurationTypeName(receivedType)) {}
