// The interface entry stubs and interface maps of the 14 classes, on a small test object per
// class whose wrappers only record what reached them. A C program calls every entry through the
// C view of its interface, so the C tables, the C++ tables and the metadata must agree on every
// slot and every argument.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "com/typelib/interface_entries.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "tests/com/typelib/c_entry_calls.h"

namespace {

// Checks, for each of the 14 driver classes, that a C caller using an entry of an interface's C
// table lands in the wrapper of the member's declaring interface with the arguments it passed. It
// also checks that QueryInterface, ISupportErrorInfo and IProvideClassInfo2 answer as the class
// metadata says. A ComMethodWrapper specialization for TestThing stands in for the real wrappers:
// each call appends a WrapperCall with the method, the object and each argument rendered by
// Render, and returns ResultOf(method). A test can therefore clear TestThing::calls, make one call
// and inspect exactly what arrived. TestObject creates one object per test and holds a reference
// for its lifetime, while Info and Position reach the class metadata and table addresses through
// the interface set.
struct WrapperCall {
  ComMethod method;
  const void* object;
  std::vector<std::string> args;
};

// Each argument as the kind it arrived as and its value, or, for an output, its address.
std::string Render(VARIANT_BOOL value) { return "bool:" + std::to_string(value); }
std::string Render(LONG value) { return "long:" + std::to_string(value); }
std::string Render(DOUBLE value) { return "double:" + std::to_string(value); }
std::string Render(BSTR value) { return "text:" + Utf8FromBstr(value); }
// Enumerations render with the same "long:" prefix as LONG, so CallEveryEntryFromC can expect
// ValueType::Enum and ValueType::Long parameters alike; an enum value of 1002 becomes "long:1002".
template <class Enum>
  requires std::is_enum_v<Enum>
std::string Render(Enum value) {
  return "long:" + std::to_string(static_cast<int32_t>(value));
}
// Any pointer renders as its address only, so an output is compared by which CEntryOutputs field
// the C caller passed and not by its content. A BSTR argument still takes the exact BSTR overload,
// because a non-template function wins a tie with a template.
template <class T>
std::string Render(T* output) {
  // 32 bytes hold "out:" plus a pointer printed by %p, and snprintf truncates rather than overruns
  // if the text were ever longer.
  char text[32];
  std::snprintf(text, sizeof text, "out:%p", static_cast<const void*>(output));
  return text;
}

// A wrapper answers with a success code that names it, so the entry's result can be checked.
HRESULT ResultOf(ComMethod method) { return 0x00040000 + static_cast<HRESULT>(method); }

// Declared here so the ComMethodWrapper specialization below can name TestThing before the class
// itself is defined.
template <template <class> class Set>
class TestThing;

}  // namespace

// Replaces the wrapper for every member M of any TestThing, so whatever an entry stub forwards is
// recorded here and no driver code runs.
template <ComMethod M, template <class> class Set>
struct ComMethodWrapper<M, TestThing<Set>> {
  // The arguments arrive by value in the types the entry forwards, so each one picks its Render
  // overload by that type. The braced pack expansion renders them left to right into args.
  template <class... Args>
  static HRESULT Call(TestThing<Set>* object, Args... args) {
    object->calls.push_back({M, object, {Render(args)...}});
    return ResultOf(M);
  }
};

namespace {

// A driver class made of nothing but its interface set and the platform's object root.
template <template <class> class Set>
class TestThing : public ComObjectRoot<TestThing<Set>>, public Set<TestThing<Set>> {
 public:
  // One record per wrapper call, in arrival order; the tests clear it before each call they make.
  std::vector<WrapperCall> calls;
};

// One object of the class, held by the test.
template <template <class> class Set>
class TestObject {
 public:
  using Thing = TestThing<Set>;
  // The AddRef taken here is balanced by the Release in the destructor. The first test's
  // LiveComObjects comparison checks that nothing else keeps the object alive after that Release.
  TestObject() {
    EXPECT_EQ(ComObject<Thing>::Create(&object_), S_OK);
    object_->AddRef();
  }
  ~TestObject() { object_->Release(); }
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;

  // Gives the TestThing itself, so tests can read calls and call QueryInterface directly on the
  // object.
  Thing* operator->() const { return object_; }
  Thing* thing() const { return object_; }
  // Index 0 is the first position. It returns the address of that position's table inside the
  // object, as Set<Thing>::Position computes it.
  IUnknown* Position(size_t index) const { return Set<Thing>::Position(object_, index); }
  // The metadata comes from the class id the interface set names, not from anything stored in the
  // object.
  const ClassInfo& Info() const { return Class(Set<Thing>::kClass); }
  // Reads the current count: AddRef raises it by one and Release returns the count left after
  // undoing that, which is the count before the call.
  ULONG References() const {
    object_->AddRef();
    return object_->Release();
  }

 private:
  ComObject<Thing>* object_ = nullptr;
};

using Root = TestObject<QuarnPlatformInterfaces>;
using Chassis = TestObject<QuarnPlatformChassisInterfaces>;
using Bus = TestObject<QuarnPlatformBusInterfaces>;

// Calls every entry of every interface position of `object` from C and checks that each reached
// the wrapper of the member's declaring interface with the object and the arguments unchanged,
// and that the entry returned the wrapper's result. Returns the members reached.
template <class Object>
std::vector<ComMethod> CallEveryEntryFromC(const Object& object) {
  std::vector<ComMethod> reached;
  // Eight distinct strings, so a string parameter at index i is expected as "text:t<i>" from the
  // array handed to CallEntryFromC. The Bstr objects own the strings and outlive every call.
  Bstr texts[8] = {Bstr("t0"), Bstr("t1"), Bstr("t2"), Bstr("t3"),
                   Bstr("t4"), Bstr("t5"), Bstr("t6"), Bstr("t7")};
  BSTR textArgs[8];
  for (int i = 0; i < 8; ++i) textArgs[i] = texts[i].Get();
  // One set of output fields shared by every call. An output parameter is expected as the address
  // of the field for its type, so the same address recurs across members.
  CEntryOutputs outs{};
  const ClassInfo& info = object.Info();
  for (size_t position = 0; position < info.positions.size(); ++position) {
    // Positions that are not interface tables, such as the ISupportErrorInfo position a chassis
    // keeps at index 0, have no kInterfaces row and are skipped.
    if (info.positions[position].kind != PositionKind::Interface) continue;
    const int interfaceIndex = info.positions[position].interfaceIndex;
    const InterfaceInfo& interface = kInterfaces[interfaceIndex];
    // TableMembers lists a table in slot order with inherited members first. A derived interface's
    // table therefore repeats its base's members, which is how some wrappers get reached twice.
    for (const MemberInfo* member : TableMembers(interface)) {
      SCOPED_TRACE(std::string(interface.name) + " entry " + std::string(member->name));
      // Each entry sits one pointer per slot into the C table; slot 9 on a 64-bit build lies at
      // byte 72.
      EXPECT_EQ(CEntryOffset(interfaceIndex, member->slot), member->slot * sizeof(void*));
      object->calls.clear();
      HRESULT hr =
          CallEntryFromC(object.Position(position), interfaceIndex, member->slot, textArgs, &outs);
      // Zero records means no wrapper ran, and more than one means the entry forwarded twice.
      // Either way there is no single call to compare, so the member is reported and skipped.
      if (object->calls.size() != 1) {
        ADD_FAILURE() << object->calls.size() << " wrapper calls";
        continue;
      }
      const WrapperCall& call = object->calls[0];
      // Member maps the recorded ComMethod back to its metadata row. Comparing row addresses
      // catches an entry wired to another member, even one with the same name in another
      // interface.
      const MemberInfo& wrapped = Member(call.method);
      EXPECT_EQ(&wrapped, member) << "reached " << kInterfaces[wrapped.interfaceIndex].name
                                  << "::" << wrapped.name;
      // ResultOf gives each wrapper its own success code, 0x00040000 plus the method's index, so
      // an entry that dropped or replaced the wrapper's result fails here.
      EXPECT_EQ(hr, ResultOf(call.method));
      // The wrapper must see the TestThing even though the call entered through the table pointer
      // of some position inside it.
      EXPECT_EQ(call.object, object.thing());
      std::vector<std::string> expected;
      for (size_t i = 0; i < member->params.size(); ++i) {
        const ParamInfo& param = member->params[i];
        // Out and InOut parameters are expected as addresses. The default is interfacePointer,
        // replaced by the typed field for bool, long, enum, double and string; an Enum output, for
        // example, expects "out:" plus the address of outs.longValue.
        if (param.direction != Direction::In) {
          const void* field = &outs.interfacePointer;
          if (param.type == ValueType::Bool) field = &outs.boolValue;
          if (param.type == ValueType::Long || param.type == ValueType::Enum)
            field = &outs.longValue;
          if (param.type == ValueType::Double) field = &outs.doubleValue;
          if (param.type == ValueType::String) field = &outs.text;
          expected.push_back(Render(field));
        } else if (param.type == ValueType::Bool) {
          // In values follow the parameter index. A bool is VARIANT_TRUE at even and VARIANT_FALSE
          // at odd indexes, a long or enum is 100 + i (102 at index 2), a double is 0.5 + i, and a
          // string is t<i>.
          expected.push_back(Render(i % 2 ? VARIANT_FALSE : VARIANT_TRUE));
        } else if (param.type == ValueType::Long || param.type == ValueType::Enum) {
          expected.push_back(Render(static_cast<LONG>(100 + i)));
        } else if (param.type == ValueType::Double) {
          expected.push_back(Render(0.5 + static_cast<double>(i)));
        } else if (param.type == ValueType::String) {
          expected.push_back("text:t" + std::to_string(i));
        }
      }
      EXPECT_EQ(call.args, expected);
      // Collected so the first test can count, across all classes, how often each member was
      // reached.
      reached.push_back(call.method);
    }
  }
  return reached;
}

template <template <class> class Set>
std::vector<ComMethod> CallEveryEntryOf() {
  // A fresh object per class, released when this returns and before the next class's object is
  // made.
  TestObject<Set> object;
  return CallEveryEntryFromC(object);
}

TEST(InterfaceEntries, EveryEntryCallsTheWrapperOfItsDeclaringInterfaceWithItsArgumentsUnchanged) {
  // Taken before any object exists, so the comparison after all fourteen classes shows every
  // object made here was destroyed again.
  const int64_t liveBefore = LiveComObjects();
  std::vector<std::vector<ComMethod>> perClass = {
      CallEveryEntryOf<QuarnPlatformInterfaces>(),
      CallEveryEntryOf<QuarnPlatformArmAlarmInterfaces>(),
      CallEveryEntryOf<QuarnPlatformArmSourceInterfaces>(),
      CallEveryEntryOf<QuarnPlatformTriggerAlarmInterfaces>(),
      CallEveryEntryOf<QuarnPlatformTriggerSourceInterfaces>(),
      CallEveryEntryOf<QuarnPlatformEventInterfaces>(),
      CallEveryEntryOf<QuarnPlatformChassisInterfaces>(),
      CallEveryEntryOf<QuarnPlatformBusInterfaces>(),
      CallEveryEntryOf<QuarnPlatformLineInterfaces>(),
      CallEveryEntryOf<QuarnPlatformFanInterfaces>(),
      CallEveryEntryOf<QuarnPlatformPowerLineInterfaces>(),
      CallEveryEntryOf<QuarnPlatformTemperatureInterfaces>(),
      CallEveryEntryOf<QuarnPlatformSlotInterfaces>(),
      CallEveryEntryOf<QuarnPlatformRouteInterfaces>(),
  };
  EXPECT_EQ(LiveComObjects(), liveBefore);
  // 188 of the 341 entries belong to the root class, and the other 13 classes account for the
  // remaining 153.
  EXPECT_EQ(perClass[0].size(), 188u);  // the root object's entries
  size_t entries = 0;
  std::multiset<ComMethod> reached;
  for (const auto& methods : perClass) {
    entries += methods.size();
    reached.insert(methods.begin(), methods.end());
  }
  EXPECT_EQ(entries, 341u);
  // Every wrapper is reached, and only IIviDriver's and IIviComponentIdentity's through two
  // entries.
  for (size_t i = 0; i < kComMethodCount; ++i) {
    const MemberInfo& member = kMembers[i];
    const auto& declarer = kInterfaces[member.interfaceIndex].name;
    const size_t twice = declarer == "IIviDriver" || declarer == "IIviComponentIdentity" ? 2 : 1;
    EXPECT_EQ(reached.count(static_cast<ComMethod>(i)), twice) << declarer << "::" << member.name;
  }
}

// Initialize is called once through the IQuarnPlatform table that QueryInterface returns and once
// through the separate IIviDriver table at index 3. Both must record IIviDriver_Initialize on the
// same object, because IQuarnPlatform's table starts with IIviDriver's members.
TEST(InterfaceEntries, IQuarnPlatformAndIIviDriverEntriesBothCallTheIIviDriverWrapper) {
  Root root;
  Bstr resource("PXI0::INSTR");
  ComPtr<IQuarnPlatform> platform;
  ASSERT_EQ(root->QueryInterface(IID_IQuarnPlatform, platform.ReceiveVoid()), S_OK);
  // The return codes are ignored; only the recorded calls are checked.
  platform->Initialize(resource.Get(), VARIANT_TRUE, VARIANT_FALSE, nullptr);
  // Position 4, which QueryInterface never hands out, carries the same entries.
  auto* driver = static_cast<IIviDriver*>(root.Position(3));
  // Different addresses show the second call really goes through another table and not the same
  // one twice.
  ASSERT_NE(static_cast<void*>(driver), static_cast<void*>(platform.Get()));
  driver->Initialize(resource.Get(), VARIANT_TRUE, VARIANT_FALSE, nullptr);
  ASSERT_EQ(root->calls.size(), 2u);
  for (const WrapperCall& call : root->calls) {
    EXPECT_EQ(call.method, ComMethod::IIviDriver_Initialize);
    EXPECT_EQ(call.object, root.thing());
    EXPECT_EQ(call.args[0], "text:PXI0::INSTR");
  }
}

// The root object's interface map, position by position (1-based, as the positions are counted
// in the object): every identifier QueryInterface answers and the position it answers with.
struct MapRow {
  const char* iid;
  size_t position;
};

// Positions 4 and 7 have no row, since no identifier is answered with them. Positions 1, 2, 3 and
// 6 each answer two identifiers.
constexpr MapRow kRootMap[] = {
    {"{DF0B3D60-548F-101B-8E65-08002B2BD119}", 1},  {"{00000000-0000-0000-C000-000000000046}", 1},
    {"{B196B283-BAB4-101A-B69C-00AA00341D07}", 2},  {"{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}", 2},
    {"{8CD9690C-6D54-4C31-9917-091DF0AF2607}", 3},  {"{47ED5184-A398-11D4-BA58-000064657374}", 3},
    {"{47ED5188-A398-11D4-BA58-000064657374}", 5},  {"{47ED5186-A398-11D4-BA58-000064657374}", 6},
    {"{47ED5185-A398-11D4-BA58-000064657374}", 6},  {"{47ED5189-A398-11D4-BA58-000064657374}", 8},
    {"{C2298DC5-2BB3-47A7-A558-4D7A9E98B941}", 9},  {"{BE9D0175-C13C-44A5-85F5-47B1CBE7E84D}", 10},
    {"{25547411-3017-49DC-8430-B62CA52BCF05}", 11}, {"{7AFEA18B-F4CB-4FE7-8017-32F231749EC5}", 12},
    {"{B8F93F7D-27BC-49B3-A987-CCA84E9C5BCF}", 13}, {"{47ED5346-A398-11D4-BA58-000064657374}", 14},
    {"{47ED5347-A398-11D4-BA58-000064657374}", 15}, {"{47ED534B-A398-11D4-BA58-000064657374}", 16},
    {"{47ED5349-A398-11D4-BA58-000064657374}", 17}, {"{47ED534D-A398-11D4-BA58-000064657374}", 18},
    {"{47ED534E-A398-11D4-BA58-000064657374}", 19}, {"{47ED534F-A398-11D4-BA58-000064657374}", 20},
    {"{47ED5350-A398-11D4-BA58-000064657374}", 21}, {"{47ED5354-A398-11D4-BA58-000064657374}", 22},
    {"{47ED5352-A398-11D4-BA58-000064657374}", 23}, {"{87ACB8F4-CAF4-4C5D-90CB-D77D762C47E5}", 24},
    {"{71678FBA-425D-486F-BAE1-2C1573FCDBBB}", 25}, {"{37137A72-0A38-4425-A0AE-630B9537BB27}", 26},
    {"{7CC68345-7CDF-4E9C-BE42-DFADA49EEE02}", 27}, {"{396BCF9A-748D-4DAC-AC6B-DE71E096A374}", 28},
};

TEST(InterfaceMaps, RootAnswersEachIdentifierWithItsPositionAndAddsAReference) {
  Root root;
  // There are 28 positions in all; the loops below rely on that count to index them 0 through 27.
  ASSERT_EQ(root.Info().positions.size(), 28u);
  std::set<void*> distinct;
  // Distinct addresses show that each position is a table pointer of its own within the object.
  for (size_t position = 0; position < 28; ++position) distinct.insert(root.Position(position));
  EXPECT_EQ(distinct.size(), 28u);  // positions 4 and 7 exist beside 3 and 6

  for (const MapRow& row : kRootMap) {
    SCOPED_TRACE(row.iid);
    ComPtr<IUnknown> answer;
    // The answer held by ComPtr must add exactly one reference. It is released at the end of each
    // iteration, so before is the same on every row.
    const ULONG before = root.References();
    ASSERT_EQ(root->QueryInterface(*ParseGuid(row.iid), answer.ReceiveVoid()), S_OK);
    // row.position - 1 converts the 1-based map to Position's 0-based index; row 28 is index 27.
    EXPECT_EQ(answer.Get(), root.Position(row.position - 1));
    EXPECT_EQ(root.References(), before + 1);
  }
  // 28 identifiers besides IUnknown and ISupportErrorInfo post error information.
  EXPECT_EQ(root.Info().errorInfoIids.size(), 28u);
}

TEST(InterfaceMaps, IUnknownIsTheFirstPositionWhicheverInterfaceItIsAskedThrough) {
  Root root;
  // Position 0 is the object's identity. QueryInterface for IUnknown through any table must return
  // exactly that pointer, because COM compares identities by the IUnknown pointer.
  IUnknown* identity = root.Position(0);
  for (size_t position = 0; position < root.Info().positions.size(); ++position) {
    ComPtr<IUnknown> answer;
    ASSERT_EQ(root.Position(position)->QueryInterface(IID_IUnknown, answer.ReceiveVoid()), S_OK)
        << position;
    EXPECT_EQ(answer.Get(), identity) << position;
  }
  Chassis chassis;
  ComPtr<IUnknown> answer;
  // For a chassis, position 0 is the ISupportErrorInfo table and still serves as the IUnknown
  // identity, here asked through position 5.
  ASSERT_EQ(chassis.Position(5)->QueryInterface(IID_IUnknown, answer.ReceiveVoid()), S_OK);
  EXPECT_EQ(answer.Get(), chassis.Position(0));
  EXPECT_EQ(chassis.Info().positions[0].kind, PositionKind::SupportErrorInfo);
}

TEST(InterfaceMaps, UnknownIdentifiersFailWithNoInterfaceAndANullOutFailsWithPointer) {
  Root root;
  const ULONG before = root.References();
  // These are IDispatch, GUID_NULL and interfaces of the driver that other classes carry but the
  // root does not.
  for (const IID* iid : {&IID_IDispatch, &IID_IQuarnPlatformArmSource, &IID_IQuarnPlatformChassis,
                         &IID_IIviLxiSyncArmAlarm, &GUID_NULL}) {
    // The answer starts non-null, so the test sees QueryInterface clear it on failure.
    void* answer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(root->QueryInterface(*iid, &answer), E_NOINTERFACE) << GuidToString(*iid);
    EXPECT_EQ(answer, nullptr);
  }
  // A null out pointer is rejected with E_POINTER, and the reference check below shows no
  // reference was taken.
  EXPECT_EQ(root->QueryInterface(IID_IQuarnPlatform, nullptr), E_POINTER);
  EXPECT_EQ(root.References(), before);
}

// Each class answers ISupportErrorInfo, IUnknown and its own interfaces, and nothing else of the
// driver's; only the root has IProvideClassInfo2.
template <template <class> class Set>
void ExpectAnswersExactlyItsOwnInterfaces() {
  TestObject<Set> object;
  const ClassInfo& info = object.Info();
  SCOPED_TRACE(info.name);
  std::set<const IID*> own;
  // own collects each interface the class lists together with every base up its chain, and a
  // baseIndex below 0 ends the walk. IQuarnPlatform, for example, adds itself and then IIviDriver.
  for (uint16_t index : info.interfaces) {
    for (int walk = index; walk >= 0; walk = kInterfaces[walk].baseIndex)
      own.insert(kInterfaces[walk].iid);
  }
  // Every interface identifier the driver knows is asked besides the four standard ones, so any
  // extra answer shows.
  std::vector<const IID*> asked = {&IID_IUnknown, &IID_ISupportErrorInfo, &IID_IProvideClassInfo,
                                   &IID_IProvideClassInfo2};
  for (const InterfaceInfo& interface : kInterfaces) asked.push_back(interface.iid);
  for (const IID* iid : asked) {
    ComPtr<IUnknown> answer;
    // IProvideClassInfo and IProvideClassInfo2 are expected only where providesClassInfo is set.
    const bool expected = own.count(iid) || iid == &IID_IUnknown || iid == &IID_ISupportErrorInfo ||
                          (info.providesClassInfo &&
                           (iid == &IID_IProvideClassInfo || iid == &IID_IProvideClassInfo2));
    EXPECT_EQ(object->QueryInterface(*iid, answer.ReceiveVoid()) == S_OK, expected)
        << GuidToString(*iid);
    // Position 0 is cast to ISupportErrorInfo for every class.
    const HRESULT supports =
        static_cast<ISupportErrorInfo*>(object.Position(0))->InterfaceSupportsErrorInfo(*iid);
    // Error information is claimed for each answered interface except IUnknown and
    // ISupportErrorInfo. S_FALSE is expected for those two and for every identifier that is not
    // answered.
    const bool postsErrors = expected && iid != &IID_IUnknown && iid != &IID_ISupportErrorInfo;
    EXPECT_EQ(supports, postsErrors ? S_OK : S_FALSE) << GuidToString(*iid);
  }
}

TEST(InterfaceMaps, EachClassAnswersExactlyItsOwnInterfacesAndPostsErrorsForThem) {
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformArmAlarmInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformArmSourceInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformTriggerAlarmInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformTriggerSourceInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformEventInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformChassisInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformBusInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformLineInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformFanInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformPowerLineInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformTemperatureInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformSlotInterfaces>();
  ExpectAnswersExactlyItsOwnInterfaces<QuarnPlatformRouteInterfaces>();
}

TEST(InterfaceMaps, CollectionInterfacesOfAChassisOrBusAreFurtherPositionsOfTheSameObject) {
  Chassis chassis;
  ComPtr<IQuarnPlatformChassis> first;
  ASSERT_EQ(chassis->QueryInterface(IID_IQuarnPlatformChassis, first.ReceiveVoid()), S_OK);
  // Each collection interface is asked through the chassis interface, and its identity must be the
  // chassis's position 0. The collections are therefore tables of the chassis object and not
  // objects of their own.
  for (const IID* iid :
       {&IID_IQuarnPlatformBuss, &IID_IQuarnPlatformFans, &IID_IQuarnPlatformPowerLines,
        &IID_IQuarnPlatformTemperatures, &IID_IQuarnPlatformSlots, &IID_IQuarnPlatformRoutes}) {
    ComPtr<IUnknown> collection, identity;
    ASSERT_EQ(first->QueryInterface(*iid, collection.ReceiveVoid()), S_OK);
    ASSERT_EQ(collection->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
    EXPECT_EQ(identity.Get(), chassis.Position(0));
  }
  Bus bus;
  ComPtr<IQuarnPlatformLines> lines;
  ASSERT_EQ(bus->QueryInterface(IID_IQuarnPlatformLines, lines.ReceiveVoid()), S_OK);
  LONG count = 0;
  // The count is not checked, since the wrapper only records the call and leaves count untouched.
  // What matters is that get_Count reached the bus object.
  lines->get_Count(&count);
  ASSERT_EQ(bus->calls.size(), 1u);
  EXPECT_EQ(bus->calls[0].method, ComMethod::IQuarnPlatformLines_get_Count);
  EXPECT_EQ(bus->calls[0].object, bus.thing());
}

// The guid is primed with a non-null value before each call, so GUID_NULL afterwards shows that a
// failing GetGUID clears its output. The default-source kind fails with E_FAIL because the class
// names no source interface, and kind 7 is rejected with E_INVALIDARG.
TEST(ProvideClassInfo2, GetGuidNamesNoSourceInterface) {
  Root root;
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(root->QueryInterface(IID_IProvideClassInfo2, info.ReceiveVoid()), S_OK);
  GUID guid = IID_IQuarnPlatform;
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), E_FAIL);
  EXPECT_TRUE(guid == GUID_NULL);
  guid = IID_IQuarnPlatform;
  EXPECT_EQ(info->GetGUID(7, &guid), E_INVALIDARG);
  EXPECT_TRUE(guid == GUID_NULL);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
}

TEST(ProvideClassInfo2, ClassInfoDescribesTheRootClassFromTheKeptTypeLibrary) {
  Root root;
  ComPtr<IProvideClassInfo> provider;
  ASSERT_EQ(root->QueryInterface(IID_IProvideClassInfo, provider.ReceiveVoid()), S_OK);
  ComPtr<ITypeInfo> type;
  ASSERT_EQ(provider->GetClassInfo(type.Receive()), S_OK);

  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(type->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == CLSID_QuarnPlatform);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  // 26 implemented types match the 26 interfaces the QuarnPlatform class lists in the type-library
  // metadata.
  EXPECT_EQ(attributes->cImplTypes, 26);
  EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 16);
  EXPECT_EQ(attributes->lcid, 0x409u);
  type->ReleaseTypeAttr(attributes);

  Bstr name, helpFile;
  ASSERT_EQ(
      type->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, helpFile.Receive()),
      S_OK);
  EXPECT_EQ(name.Utf8(), "QuarnPlatform");
  EXPECT_EQ(helpFile.Utf8(), "QuarnPlatform.chm");

  // Every call describes the class from the one library loaded at the first.
  ComPtr<ITypeLib> first, second;
  // first is held across the second GetClassInfo, so its library stays alive and equal pointers
  // show the second call reused it rather than loading another.
  ASSERT_EQ(type->GetContainingTypeLib(first.Receive(), nullptr), S_OK);
  ComPtr<ITypeInfo> again;
  ASSERT_EQ(provider->GetClassInfo(again.Receive()), S_OK);
  ASSERT_EQ(again->GetContainingTypeLib(second.Receive(), nullptr), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
}

}  // namespace
