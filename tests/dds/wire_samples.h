#pragma once
// Samples and byte texts shared by the tests of the wire types.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dds/configuration_value.h"
#include "dds/sample.h"

namespace quarn_test {

// "02 00 41" -> {0x02, 0x00, 0x41}; blanks and line breaks are ignored.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

inline std::string HexText(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += (i % 16 == 0) ? '\n' : ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// A reply holding one value of every kind, one of them without a member.
inline Sample<PelkConfiguration> EveryKindReply() {
  Sample<PelkConfiguration> s;
  SetText(s->hosts, "A", "hosts");
  AppendText(s->path, "a/b", "path");
  SetIntValue(AppendValue(s->values), 7);
  SetStringValue(AppendValue(s->values), "ab");
  AppendValue(s->values);
  SetErrorValue(AppendValue(s->values), -5, "e");
  const uint8_t octets[] = {1, 2, 3};
  SetCompressedValue(AppendValue(s->values), ConfigurationTypeString, octets, 3);
  SetGetValue(AppendValue(s->values), false);
  SetFloatValue(AppendValue(s->values), 0.5);
  SetJsonValue(AppendValue(s->values), "{}");
  s->sequenceNum = 3;
  s->type = PelkConfigurationResponse;
  return s;
}

// Its classic CDR, little-endian, written by hand.
inline std::vector<uint8_t> EveryKindReplyBytes() {
  return Hex(
      "00 01 00 00"                               // encapsulation: classic CDR, little-endian
      " 02 00 00 00 41 00 00 00"                  // hosts "A", padding
      " 00 00 00 00"                              // targets: none
      " 01 00 00 00 04 00 00 00 61 2f 62 00"      // path: "a/b"
      " 08 00 00 00"                              // values: 8
      " 01 00 00 00 07 00 00 00 00 00 00 00"      // intValue 7 at offset 32, aligned to 8
      " 04 00 00 00 03 00 00 00 61 62 00 00"      // stringValue "ab", padding
      " ff ff ff ff"                              // no member: the discriminator alone
      " 08 00 00 00 fb ff ff ff 02 00 00 00 65 00 00 00"  // errorValue -5 "e", padding
      " 06 00 00 00 04 00 00 00 03 00 00 00 01 02 03 00"  // compressedValue String {1,2,3}
      " 07 00 00 00 00 00 00 00"                  // getValue false, padding
      " 02 00 00 00 00 00 00 00 00 00 00 00 00 00 e0 3f"  // floatValue 0.5 at offset 104
      " 05 00 00 00 03 00 00 00 7b 7d 00 00"      // jsonValue "{}"
      " 03 00 00 00"                              // sequenceNum 3
      " 01 00 00 00");                            // type PelkConfigurationResponse
}

inline Sample<Message> ResetCommand() {
  Sample<Message> m;
  SetText(m->targetLogicalNodeID, "node1", "targetLogicalNodeID");
  SetText(m->sourceLogicalNodeID, "10.0.0.5", "sourceLogicalNodeID");
  SetText(m->messageBody, "COMMAND_PELK_RESET", "messageBody");
  m->myReferenceNumber = 7;
  m->yourReferenceNumber = 9;
  m->time.seconds = 1700000000;
  m->time.nanoseconds = 500;
  m->fragmentNumber = 1;
  m->moreFragments = true;
  return m;
}

inline std::vector<uint8_t> ResetCommandBytes() {
  return Hex(
      "00 01 00 00"
      " 06 00 00 00 6e 6f 64 65 31 00 00 00"                    // targetLogicalNodeID "node1"
      " 09 00 00 00 31 30 2e 30 2e 30 2e 35 00 00 00 00"        // sourceLogicalNodeID "10.0.0.5"
      " 13 00 00 00 43 4f 4d 4d 41 4e 44 5f 50 45 4c 4b 5f 52 45 53 45 54 00 00"  // messageBody
      " 07 00 00 00 09 00 00 00"                                // reference numbers 7 and 9
      " 00 f1 53 65 f4 01 00 00"                                // time 1700000000 s, 500 ns
      " 01 00 00 00 01");                                       // fragment 1, more fragments
}

}  // namespace quarn_test
