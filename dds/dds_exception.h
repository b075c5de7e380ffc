#pragma once
// Failures of the DDS control channel. They never leave the DDS client manager: it turns them
// into the driver's own errors. All four carry a text and a code: 0 for a plain failure, -1 for a
// timeout, the controller's code for a remote error.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

class DDSException : public std::exception {
 public:
  explicit DDSException(std::string text) : text_(std::move(text)), code_(0) {}
  const char* what() const noexcept override { return text_.c_str(); }
  int32_t GetCode() const noexcept { return code_; }

 protected:
  DDSException(std::string text, int32_t code) : text_(std::move(text)), code_(code) {}

 private:
  std::string text_;
  int32_t code_;
};

// An error value a controller node sent in place of a reply value.
class DDSRemoteException : public DDSException {
 public:
  DDSRemoteException(std::string text, int32_t code) : DDSException(std::move(text), code) {}
};

// The request's time limit passed before every addressed node replied.
class DDSTimeoutException : public DDSException {
 public:
  explicit DDSTimeoutException(std::string text) : DDSException(std::move(text), -1) {}
};

// A received value that cannot become a pakt::Object.
class DDSTypeException : public DDSException {
 public:
  // "Expected String but got " + the name of the received kind. The kind is taken as the raw
  // 32-bit discriminator, since a peer may send one outside the enumeration.
  explicit DDSTypeException(uint32_t receivedType);
  // A value of a known kind whose content cannot be converted (malformed JSON and the like).
  explicit DDSTypeException(std::string text) : DDSException(std::move(text), 0) {}
};

// "String", "JSON" and "Error" for those three kinds; "Unknown" for every other value.
const char* ConfigurationTypeName(uint32_t type);
