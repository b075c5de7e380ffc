/*
 * Implements one chassis. The constructor creates the six part collections, then binds each
 * property to its getter, and for LinkConfiguration and RemoteInhibit also to a setter. Every
 * accessor goes through RunMethod with the session, a call name, its arguments and a frame, and
 * does its controller work in a lambda that reads members of the chassis node. SMBusOperation
 * checks its texts and percent-encodes them into a query key before one fresh read.
 * DeleteCollections frees and nulls the collections, and both the constructor's failure path and
 * the destructor use it.
 */
#include "chassis_capabilities/imp_platform_chassis.h"

#include <utility>

#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_slots.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "session/imp_quarn_inherent.h"
#include "session/method_frame.h"

namespace {

using Chassis = LibPlatformChassis;

// Nulling after delete matters because a half-built chassis still holds nullptr for the
// collections not yet made, and delete of nullptr does nothing.
template <class T>
void DeleteAndClear(T*& pointer) noexcept {
  delete pointer;
  pointer = nullptr;
}

// Bytes a query value keeps as they are; every other one is percent-encoded.
bool StaysInQuery(unsigned char c) {
  // Tested on the unsigned byte value, so a byte above 0x7F never matches here and is always
  // encoded.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    // The unreserved marks and the sub-delimiters that cannot end or split a parameter; '&', '=',
    // '+', ';', '#', '?', '/', '%' and blank are absent, so they are encoded.
    case '-': case '.': case '_': case '~': case '!': case '$': case '\'': case '(': case ')':
    case '*': case ',': case ':': case '@':
      return true;
    default:
      return false;
  }
}

// 0x80047010 for a text that would end its parameter or the URL's query, or that carries a
// control character.
void CheckSmbusText(const std::string& text, const char* parameter) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // '&' and '#' are refused rather than encoded, as are bytes below 0x20 and DEL (0x7F); the
    // message carries the offending text, the operation and the parameter name.
    if (c == '&' || c == '#' || byte < 0x20 || byte == 0x7f) {
      throw InternalException(E_IVI_INVALID_VALUE,
                              ErrorCatalog::FormatErrorMessage(E_IVI_INVALID_VALUE, text,
                                                               "SMBusOperation", parameter));
    }
  }
}

void AppendQueryValue(std::string& query, const std::string& text) {
  // Each encoded byte becomes '%' and two uppercase hex digits, high nibble first.
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (StaysInQuery(byte)) {
      query += c;
    } else {
      // Example: a blank (0x20) becomes "%20", '/' (0x2F) becomes "%2F", and the byte 0xC3 becomes
      // "%C3".
      query += '%';
      query += kHex[byte >> 4];
      query += kHex[byte & 0x0f];
    }
  }
}

}  // namespace

ImpPlatformChassis::ImpPlatformChassis(std::string chassisName, ImpQuarnInherent* owner,
                                       int chassisNode)
    : node(chassisNode), session(owner), name(std::move(chassisName)) {
  // If any collection constructor throws, the catch frees the ones already made and rethrows,
  // because the destructor never runs for a constructor that throws.
  try {
    Buss = new ImpPlatformBuss(session);
    Fans = new ImpPlatformFans(session);
    PowerLines = new ImpPlatformPowerLines(session);
    // Only the route collection takes the chassis node here; the others get theirs through
    // parentNode or chassisNode before their Refresh.
    Routes = new ImpPlatformRoutes(session, node);
    Slots = new ImpPlatformSlots(session);
    Temperatures = new ImpPlatformTemperatures(session);
  } catch (...) {
    DeleteCollections();
    throw;
  }
  // Binding comes after the try block, so properties are wired only on a chassis whose collections
  // all exist.
  BackplaneSerialNumber.Bind<Chassis>(this, &Chassis::get_BackplaneSerialNumber);
  CoolingAirDetected.Bind<Chassis>(this, &Chassis::get_CoolingAirDetected);
  FirmwareRevision.Bind<Chassis>(this, &Chassis::get_FirmwareRevision);
  LinkConfiguration.Bind<Chassis>(this, &Chassis::get_LinkConfiguration,
                                  &Chassis::put_LinkConfiguration);
  Model.Bind<Chassis>(this, &Chassis::get_Model);
  RemoteInhibit.Bind<Chassis>(this, &Chassis::get_RemoteInhibit, &Chassis::put_RemoteInhibit);
  Revision.Bind<Chassis>(this, &Chassis::get_Revision);
  SerialNumber.Bind<Chassis>(this, &Chassis::get_SerialNumber);
  Vendor.Bind<Chassis>(this, &Chassis::get_Vendor);
}

ImpPlatformChassis::~ImpPlatformChassis() { DeleteCollections(); }

void ImpPlatformChassis::DeleteCollections() noexcept {
  DeleteAndClear(Buss);
  DeleteAndClear(Fans);
  DeleteAndClear(PowerLines);
  DeleteAndClear(Routes);
  DeleteAndClear(Slots);
  DeleteAndClear(Temperatures);
}

LONG ImpPlatformChassis::SMBusOperation(std::string deviceName, std::string addressInfo,
                                        int32_t protocol, int32_t address, int32_t command,
                                        bool packetErrorCode, std::string writeBuffer,
                                        std::string* readBuffer) {
  // RunMethod gets the raw arguments; the checks and the encoding happen only inside the lambda.
  return RunMethod(*session, "ImpPlatformChassis::SMBusOperation",
                   {{"name", deviceName},
                    {"address_info", addressInfo},
                    {"protocol", protocol},
                    {"address", address},
                    {"command", command},
                    {"packet_error_code", packetErrorCode},
                    {"write_buffer", writeBuffer}},
                   FrameVariant::Method("SMBusOperation"), [&] {
                     // All three texts are checked before the key is built, so a refused text
                     // sends nothing.
                     CheckSmbusText(deviceName, "name");
                     CheckSmbusText(addressInfo, "address_info");
                     CheckSmbusText(writeBuffer, "write_buffer");

                     // Example: name "PS 1", address_info "a/b", protocol 1000, address 16,
                     // command 0, no PEC and an empty write buffer give
                     // "smbus_op/?name=PS%201&address_info=a%2Fb&protocol=1000&address=16&command=0&packet_error_code=0&write_buffer=".
                     std::string key = "smbus_op/?name=";
                     AppendQueryValue(key, deviceName);
                     key += "&address_info=";
                     AppendQueryValue(key, addressInfo);
                     // The integers need no encoding: std::to_string yields only digits and
                     // perhaps a leading '-', which StaysInQuery allows.
                     key += "&protocol=" + std::to_string(protocol);
                     key += "&address=" + std::to_string(address);
                     key += "&command=" + std::to_string(command);
                     key += packetErrorCode ? "&packet_error_code=1" : "&packet_error_code=0";
                     key += "&write_buffer=";
                     AppendQueryValue(key, writeBuffer);

                     std::string reply;
                     // The reply goes into a local first, so readBuffer is written only after the
                     // read returns.
                     session->GetMemberString(node, key, &reply, pakt::Freshness::Fresh);
                     *readBuffer = std::move(reply);
                   });
}

LONG ImpPlatformChassis::GetEeprom(std::string deviceName, std::string addressInfo,
                                   std::string* eeprom) {
  return RunMethod(*session, "ImpPlatformChassis::GetEeprom",
                   {{"name", deviceName}, {"address_info", addressInfo}},
                   FrameVariant::Method("GetEeprom"), [&] {
                     // The request is the fixed "dump_eeprom" key; deviceName and addressInfo are
                     // not part of it.
                     session->GetMemberString(node, "dump_eeprom", eeprom, pakt::Freshness::Fresh);
                   });
}

// Answers an empty text without any controller read.
LONG ImpPlatformChassis::get_BackplaneSerialNumber(std::string* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_BackplaneSerialNumber", {},
                   FrameVariant::Property("BackplaneSerialNumber"), [&] { val->clear(); });
}

LONG ImpPlatformChassis::get_CoolingAirDetected(bool* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_CoolingAirDetected", {},
                   FrameVariant::Property("CoolingAirDetected"),
                   [&] { session->GetMemberBool(node, "cooling_air_detected", val); });
}

LONG ImpPlatformChassis::get_FirmwareRevision(std::string* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_FirmwareRevision", {},
                   FrameVariant::Property("FirmwareRevision"),
                   [&] { session->GetMemberString(node, "firmware_revision", val); });
}

LONG ImpPlatformChassis::get_LinkConfiguration(int32_t* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_LinkConfiguration", {},
                   FrameVariant::Property("LinkConfiguration"), [&] {
                     int32_t links = 0;
                     session->GetMemberInt(node, "link", &links);
                     // Only the counts 4, 2 and 1 map to an enum value; any other count goes to
                     // RaiseError with E_IVI_UNEXPECTED_RESPONSE, and *val is not written on that
                     // path.
                     switch (links) {
                       case 4: *val = QuarnPlatformLinkConfiguration4Links; break;
                       case 2: *val = QuarnPlatformLinkConfiguration2Links; break;
                       case 1: *val = QuarnPlatformLinkConfiguration1Link; break;
                       default: session->RaiseError(E_IVI_UNEXPECTED_RESPONSE);
                     }
                   });
}

LONG ImpPlatformChassis::put_LinkConfiguration(int32_t val) {
  // The empty lambda means the value reaches only RunMethod's argument list; nothing is sent to
  // the controller.
  return RunMethod(*session, "ImpPlatformChassis::put_LinkConfiguration", {{"val", val}},
                   FrameVariant::Property("LinkConfiguration"), [] {});
}

LONG ImpPlatformChassis::get_Model(std::string* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_Model", {}, FrameVariant::Property("Model"),
                   [&] { session->GetMemberString(node, "model", val); });
}

LONG ImpPlatformChassis::get_RemoteInhibit(bool* val) {
  // Always false, with no controller read.
  return RunMethod(*session, "ImpPlatformChassis::get_RemoteInhibit", {},
                   FrameVariant::Property("RemoteInhibit"), [&] { *val = false; });
}

LONG ImpPlatformChassis::put_RemoteInhibit(bool val) {
  // The empty lambda sends nothing; the value only goes to RunMethod's argument list.
  return RunMethod(*session, "ImpPlatformChassis::put_RemoteInhibit", {{"val", val}},
                   FrameVariant::Property("RemoteInhibit"), [] {});
}

LONG ImpPlatformChassis::get_Revision(std::string* val) {
  // Revision reads the "backplane_revision" member, not "firmware_revision".
  return RunMethod(*session, "ImpPlatformChassis::get_Revision", {},
                   FrameVariant::Property("Revision"),
                   [&] { session->GetMemberString(node, "backplane_revision", val); });
}

LONG ImpPlatformChassis::get_SerialNumber(std::string* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_SerialNumber", {},
                   FrameVariant::Property("SerialNumber"),
                   [&] { session->GetMemberString(node, "serial", val); });
}

LONG ImpPlatformChassis::get_Vendor(std::string* val) {
  return RunMethod(*session, "ImpPlatformChassis::get_Vendor", {}, FrameVariant::Property("Vendor"),
                   [&] { session->GetMemberString(node, "vendor", val); });
}
