#pragma once
// The resource name of Initialize: one or more controller entries in a VISA-like form,
// [TCPIP[board]::]host[::inst N | ::slot list][::INSTR], separated by "|" (or by "," when no
// entry carries a slot list). These functions split and normalise it for the connection code.

#include <deque>
#include <exception>
#include <string>
#include <utility>

class ResourceStringError : public std::exception {
 public:
  ResourceStringError() : message("Invalid resource string (LAN device name)") {}
  explicit ResourceStringError(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
};

// Splits at every delimiter, keeping empty pieces; an empty text gives one empty piece.
std::deque<std::string> SplitOnChar(const std::string& text, char delimiter);

// White space removed, then split at "|", or at "," unless a "::slot" list owns the commas.
std::deque<std::string> SplitResourceList(const std::string& text);

// Lower-cases the entry and drops the "TCPIPn::" prefix, the "::INSTR" ending and an
// "::inst0" part. Throws ResourceStringError when the instrument number is not a 32-bit number.
void NormalizeResourceString(std::string& entry);

// Cuts the instrument or slot part off a normalised entry, leaving the host, and returns it:
// the instrument number text, "slot" followed by the slot list, or "".
std::string SplitResourceSuffix(std::string& entry);

// True when the suffix names cards ("slot3_1,slot4_2") rather than slot numbers.
bool IsSlotSuffix(const std::string& suffix);

// Makes a host usable inside a URL: "%" (an IPv6 zone separator) becomes "%25".
void EscapeResourceHost(std::string& host);
