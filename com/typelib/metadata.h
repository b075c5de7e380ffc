#pragma once
// The shapes of the object interface's metadata. The tables themselves
// (com/typelib/type_library_data.h) are generated from com/typelib/type_library.decl; include
// com/typelib/type_library.h to use them.
//
// Every table is constexpr, so later layers may decide things about a member at compile time
// (kMembers[size_t(ComMethod::...)]), and tests walk the same rows the code uses.

#include <cstdint>
#include <span>
#include <string_view>

#include "QuarnPlatform/com_base.h"

// What a member's wrapper answers while the driver simulates: nothing of its own (the body runs),
// the object's stored value of the property (a get's default until a put), a fixed value, or
// success without storing anything.
enum class Simulation : uint8_t { None, Cached, Constant, Ignored };

// A simulated get's default or constant; the field of the get's value type counts (a
// VARIANT_BOOL, a long or an enumeration in `integer`).
struct SimulatedValue {
  int32_t integer;
  double real;
  std::string_view text;
};

// Which steps of the call protocol a member's wrapper runs, and the body it calls.
struct WrapperRow {
  bool initCheck;
  std::string_view gateFamily;  // empty: no model gate
  Simulation simulation;
  SimulatedValue simulated;
  std::string_view body;  // the object's member function
  bool bodyTakesArguments;
};

// A member in an interface of a library that the driver imports has no DISPID here.
constexpr DISPID kNoDispId = -1;

enum class ValueType : uint8_t { Bool, Long, Double, String, Enum, Interface };

enum class Direction : uint8_t {
  In,
  Out,    // [out,retval]: the value of a get and the result of methods such as GetNextEntry
  InOut,  // [in,out]: tested for null by the wrappers but not reset
};

enum class MemberKind : uint8_t { Method, Get, Put };

struct ParamInfo {
  std::string_view name;  // the type library's name; empty for the value of a put
  ValueType type;
  Direction direction;
  int16_t typeIndex;  // into kEnums (Enum) or kInterfaces (Interface); -1 otherwise
};

struct MemberInfo {
  std::string_view name;      // the method literal: "get_Enabled", "Configure"
  std::string_view property;  // "Enabled" for get_Enabled and put_Enabled; empty for a method
  MemberKind kind;
  uint16_t interfaceIndex;  // the interface that declares the member
  uint16_t slot;            // its place in that interface's table of functions (0 to 2: IUnknown)
  DISPID dispId;
  std::string_view help;  // at most 255 characters; empty where the library gives none
  std::span<const ParamInfo> params;
};

struct LibraryInfo {
  std::string_view name;
  bool imported;      // defined by another type library; the driver implements its interfaces
  const GUID* libid;  // null for an imported library
  uint16_t majorVersion;
  uint16_t minorVersion;
  LCID lcid;
  std::string_view sysKind;
  std::string_view help;
  std::string_view helpFile;
};

struct EnumValueInfo {
  std::string_view name;
  int32_t value;
};

struct EnumInfo {
  std::string_view name;
  GUID guid;
  std::string_view help;
  uint8_t libraryIndex;
  int16_t firstMessageId;  // message of the first value in the driver's message table, or -1
  std::span<const EnumValueInfo> values;
};

struct InterfaceInfo {
  std::string_view name;
  const IID* iid;
  int16_t baseIndex;  // -1: IUnknown
  uint8_t libraryIndex;
  uint16_t firstOwnSlot;  // 3 on IUnknown, after the base's slots otherwise
  std::string_view help;
  std::span<const MemberInfo> members;  // its own, in table order
};

// What one interface position of an object is.
enum class PositionKind : uint8_t { SupportErrorInfo, ProvideClassInfo2, Interface };

struct PositionInfo {
  PositionKind kind;
  int16_t interfaceIndex;  // for PositionKind::Interface; -1 otherwise
};

struct ClassInfo {
  std::string_view name;
  const CLSID* clsid;
  bool providesClassInfo;                     // carries IProvideClassInfo2
  std::span<const uint16_t> interfaces;       // into kInterfaces, the default one first
  std::span<const PositionInfo> positions;    // in object order
  std::span<const IID* const> errorInfoIids;  // InterfaceSupportsErrorInfo answers S_OK for these
};
