// Every row of the walked interfaces, on the driver's real objects: the initialisation check,
// the null check naming the parameter, the "PXIe" gate, the simulated answers (default,
// constant, round trip of a put), and the refusal of inputs that hold no value, so no member is
// wired to another's row or body.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/com/wrappers/driver_fixture.h"

using namespace driver_test;
using framework_test::TakePostedError;

namespace {

constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701D);
constexpr HRESULT kNullPointer = static_cast<HRESULT>(0x80047058);
constexpr HRESULT kModelNotSupported = static_cast<HRESULT>(0x80044013);

constexpr const WrapperRow& RowOf(ComMethod method) {
  return kWrapperRows[static_cast<size_t>(method)];
}

std::string Name(ComMethod method) {
  return std::string(kInterfaces[Member(method).interfaceIndex].name) + "::" +
         std::string(Member(method).name);
}

// The first output of a member, or -1.
constexpr int FirstOutput(ComMethod method) {
  for (size_t i = 0; i < Member(method).params.size(); ++i)
    if (Member(method).params[i].direction != Direction::In) return static_cast<int>(i);
  return -1;
}

// The put of a get's property, on the same interface.
constexpr ComMethod PutOf(ComMethod get) {
  for (size_t m = 0; m < std::size(kMembers); ++m)
    if (kMembers[m].kind == MemberKind::Put &&
        kMembers[m].interfaceIndex == Member(get).interfaceIndex &&
        kMembers[m].property == Member(get).property)
      return static_cast<ComMethod>(m);
  return get;
}

TEST_F(DriverTest, BeforeInitializeOnlyRowsWithoutInitCheckReachTheirBodies) {
  ForEachWalkedMember([&]<ComMethod M>() {
    if constexpr (ServingClass(M) == ClassId::QuarnPlatform &&
                  M != ComMethod::IIviDriver_Initialize) {
      const HRESULT hr = CallRow<M>(Root());
      if (RowOf(M).initCheck) {
        EXPECT_EQ(hr, kNotInitialized) << Name(M);
      } else {
        EXPECT_EQ(hr, S_OK) << Name(M);
      }
    }
  });
}

TEST_F(DriverTest, ANullOutputIsRefusedNamingItsMethodAndParameter) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  AttachSlot();
  size_t walked = 0;
  ForEachWalkedMember([&]<ComMethod M>() {
    constexpr int output = FirstOutput(M);
    auto* object = ServerOf<M>();
    if constexpr (output >= 0) {
      if (!object) return;
      ++walked;
      ASSERT_EQ(CallRow<M>(object, output), kNullPointer) << Name(M);
      const std::string_view param = Member(M).params[output].name;
      EXPECT_EQ(TakePostedError().description,
                "QuarnPlatform: Null pointer passed for method '" + std::string(Member(M).name) +
                    "', parameter '" + std::string(param == "Val" ? "val" : param) + "'.")
          << Name(M);
    }
  });
  EXPECT_EQ(walked, CountWalked([](ComMethod m) { return FirstOutput(m) >= 0; }));
}

TEST_F(DriverTest, GatedRowsRefuseAModelOfThePxieFamilyAndCallNoBody) {
  sim.SetValue("card/slot0_1/common/model", pakt::Object("HQ-7614"));
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  const size_t requests = sim.Requests().size();
  size_t walked = 0;
  ForEachWalkedMember([&]<ComMethod M>() {
    auto* object = ServerOf<M>();
    if (!object || RowOf(M).gateFamily.empty()) return;
    ++walked;
    EXPECT_EQ(RowOf(M).gateFamily, "PXIe");
    ASSERT_EQ(CallRow<M>(object), kModelNotSupported) << Name(M);
    EXPECT_EQ(TakePostedError().description,
              "QuarnPlatform: The device at the specified slot (" + std::string(Member(M).name) +
                  ") is not a model supported by this driver.");
  });
  EXPECT_EQ(walked, CountWalked([](ComMethod m) { return !RowOf(m).gateFamily.empty(); }));
  EXPECT_EQ(sim.Requests().size(), requests);
}

// The bodies that answer a fixed code, and what they answer.
constexpr HRESULT FixedAnswerOf(std::string_view body) {
  if (body == "MethodNotSupported") return static_cast<HRESULT>(0x80047011);
  if (body == "PropertyNotSupported") return static_cast<HRESULT>(0x80047012);
  if (body == "NotImplemented") return E_NOTIMPL;
  return S_OK;
}

// The text of an unsupported member: the method, or the property without its get_ or put_.
std::string NotSupportedText(ComMethod method) {
  if (Member(method).kind == MemberKind::Method)
    return "QuarnPlatform: Does not support this class-compliant feature: method '" +
           std::string(Member(method).name) + "'.";
  return "QuarnPlatform: Does not support this class-compliant feature: property '" +
         std::string(Member(method).property) + "'.";
}

TEST_F(DriverTest, UnsupportedRowsAnswerTheirCodeNamingTheMemberWithoutARequest) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  AttachSlot();
  const size_t requests = sim.Requests().size();
  size_t walked = 0;
  ForEachWalkedMember([&]<ComMethod M>() {
    const HRESULT answer = FixedAnswerOf(RowOf(M).body);
    auto* object = ServerOf<M>();
    if (answer == S_OK || !object) return;
    ++walked;
    EXPECT_FALSE(RowOf(M).bodyTakesArguments) << Name(M);
    EXPECT_EQ(CallRow<M>(object), answer) << Name(M);
    if (answer == E_NOTIMPL) {
      EXPECT_FALSE(TakePostedError().present) << Name(M);
    } else {
      EXPECT_EQ(TakePostedError().description, NotSupportedText(M));
    }
  });
  // The 17 methods by which the IVI collections would change their members, and both directions
  // of the arm sources' OrEnabled, the arm's ArmCount and Delay and the trigger's TriggerCount
  // (25); the chassis's put_LinkConfiguration and both directions of RemoteInhibit, the fan's
  // put_SpeedTarget (4); the five slot members (5).
  EXPECT_EQ(walked, 34u);
  EXPECT_EQ(sim.Requests().size(), requests);
}

// The value a simulated put stores in the walk: never a row's default.
template <class T>
T PutValue() {
  if constexpr (std::is_same_v<T, VARIANT_BOOL>) return VARIANT_TRUE;
  else if constexpr (std::is_same_v<T, DOUBLE>) return -2.25;
  else return static_cast<T>(-5);
}

template <class T>
bool SameAsDefault(T value, const SimulatedValue& simulated) {
  if constexpr (std::is_same_v<T, BSTR>) return Utf8FromBstr(value) == simulated.text && value;
  else if constexpr (std::is_same_v<T, DOUBLE>) return value == simulated.real;
  else return static_cast<int32_t>(value) == simulated.integer;
}

TEST_F(DriverTest, SimulatedRowsAnswerTheirDefaultThenWhatWasPutWithoutTheController) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  AttachSlot();
  ASSERT_EQ(Simulate(true), S_OK) << TakePostedError().description;
  const size_t requests = sim.Requests().size();
  size_t walked = 0;
  ForEachWalkedMember([&]<ComMethod M>() {
    auto* object = ServerOf<M>();
    constexpr WrapperRow row = RowOf(M);
    using Params = typename ComMethodArgs<M>::Type;
    if (!object) return;
    if constexpr (row.simulation == Simulation::None) {
      return;
    } else if constexpr (Member(M).kind == MemberKind::Get) {
      ++walked;
      using T = std::remove_pointer_t<std::tuple_element_t<std::tuple_size_v<Params> - 1, Params>>;
      T value{};
      ASSERT_EQ((ComMethodWrapper<M, std::remove_pointer_t<decltype(object)>>::Call(object, &value)),
                S_OK)
          << Name(M);
      EXPECT_TRUE(SameAsDefault(value, row.simulated)) << Name(M);
      if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
      if constexpr (row.simulation == Simulation::Cached) {
        constexpr ComMethod put = PutOf(M);
        static_assert(put != M, "a cached get without its put");
        using Object = std::remove_pointer_t<decltype(object)>;
        if constexpr (std::is_same_v<T, BSTR>) {
          Bstr text("walked " + Name(M));
          ASSERT_EQ((ComMethodWrapper<put, Object>::Call(object, text.Get())), S_OK) << Name(put);
          Bstr back;
          ASSERT_EQ((ComMethodWrapper<M, Object>::Call(object, back.Receive())), S_OK);
          EXPECT_EQ(back.Utf8(), text.Utf8()) << Name(M);
          EXPECT_NE(back.Get(), text.Get());
        } else {
          ASSERT_EQ((ComMethodWrapper<put, Object>::Call(object, PutValue<T>())), S_OK) << Name(put);
          T back{};
          ASSERT_EQ((ComMethodWrapper<M, Object>::Call(object, &back)), S_OK);
          EXPECT_EQ(back, PutValue<T>()) << Name(M);
        }
      }
    } else if constexpr (row.simulation == Simulation::Ignored) {
      EXPECT_EQ(CallRow<M>(object), S_OK) << Name(M);
    }
  });
  EXPECT_EQ(walked, CountWalked([](ComMethod m) {
              return RowOf(m).simulation != Simulation::None && Member(m).kind == MemberKind::Get;
            }));
  EXPECT_EQ(sim.Requests().size(), requests) << "a simulated row reached the controller";
}

// The inputs the wrappers refuse before the trace, the controller and the simulated store, and
// how the description shows each: reals that are no number, and texts with an unpaired
// surrogate (which would otherwise go on as U+FFFD).
struct RefusedInput {
  ValueType type;
  DOUBLE real;
  std::u16string_view text;
  const char* shown;
};
const RefusedInput kRefusedInputs[] = {
    {ValueType::Double, std::numeric_limits<double>::quiet_NaN(), {}, "nan"},
    {ValueType::Double, std::numeric_limits<double>::infinity(), {}, "inf"},
    {ValueType::Double, -std::numeric_limits<double>::infinity(), {}, "-inf"},
    {ValueType::String, 0, u"LAN0\xD800", "LAN0\\uD800"},           // a lead at the end
    {ValueType::String, 0, u"\xDC00LAN0", "\\uDC00LAN0"},           // a trail at the start
    {ValueType::String, 0, u"LAN\xD83D" u"0", "LAN\\uD83D0"},       // a lead before no trail
    {ValueType::String, 0, u"\xDE00\xD83D", "\\uDE00\\uD83D"},   // a pair the wrong way round
};

constexpr bool IsRefusable(const ParamInfo& param) {
  return (param.type == ValueType::Double || param.type == ValueType::String) &&
         param.direction == Direction::In;
}

// Whether a member takes a real or a text by value.
constexpr bool HasRefusableInput(ComMethod method) {
  for (const ParamInfo& param : Member(method).params)
    if (IsRefusable(param)) return true;
  return false;
}

// The get of a put's property, on the same interface.
constexpr ComMethod GetOf(ComMethod put) {
  for (size_t m = 0; m < std::size(kMembers); ++m)
    if (kMembers[m].kind == MemberKind::Get &&
        kMembers[m].interfaceIndex == Member(put).interfaceIndex &&
        kMembers[m].property == Member(put).property)
      return static_cast<ComMethod>(m);
  return put;
}

TEST_F(DriverTest, ARealThatIsNoNumberOrATextWithAnUnpairedSurrogateIsRefusedBeforeAnythingGetsIt) {
  constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010);
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  AttachSlot();
  for (const bool simulating : {false, true}) {
    SCOPED_TRACE(simulating ? "simulating" : "on the controller");
    ASSERT_EQ(Simulate(simulating), S_OK) << TakePostedError().description;
    const size_t requests = sim.Requests().size();
    size_t walked = 0;
    ForEachWalkedMember([&]<ComMethod M>() {
      auto* object = ServerOf<M>();
      if constexpr (HasRefusableInput(M)) {
        if (!object) return;
        ++walked;
        for (size_t p = 0; p < Member(M).params.size(); ++p) {
          const ParamInfo& param = Member(M).params[p];
          if (!IsRefusable(param)) continue;
          for (const RefusedInput& refused : kRefusedInputs) {
            if (refused.type != param.type) continue;
            const HRESULT hr = refused.type == ValueType::Double
                                   ? CallRowWithInput<M>(object, p, refused.real)
                                   : CallRowWithInput<M>(object, p, refused.text);
            ASSERT_EQ(hr, kInvalidValue) << Name(M) << " " << refused.shown;
            EXPECT_EQ(TakePostedError().description,
                      "QuarnPlatform: Invalid value '" + std::string(refused.shown) +
                          "' for method '" + std::string(Member(M).name) + "', parameter '" +
                          std::string(param.name.empty() ? "val" : param.name) + "'.")
                << Name(M);
          }
        }
        // A simulated property keeps what it had.
        using Object = std::remove_pointer_t<decltype(object)>;
        if constexpr (Member(M).kind == MemberKind::Put &&
                      RowOf(GetOf(M)).simulation == Simulation::Cached) {
          if (!simulating) return;
          using T = std::tuple_element_t<0, typename ComMethodArgs<M>::Type>;
          T back{};
          ASSERT_EQ((ComMethodWrapper<GetOf(M), Object>::Call(object, &back)), S_OK) << Name(M);
          EXPECT_TRUE(SameAsDefault(back, RowOf(GetOf(M)).simulated)) << Name(M);
          if constexpr (std::is_same_v<T, BSTR>) {
            SysFreeString(back);
            // A text whose surrogates pair up is taken and kept as it is.
            const std::u16string_view paired = u"LAN\xD83D\xDE00";
            ASSERT_EQ(CallRowWithInput<M>(object, 0, paired), S_OK) << Name(M);
            Bstr kept;
            ASSERT_EQ((ComMethodWrapper<GetOf(M), Object>::Call(object, kept.Receive())), S_OK);
            EXPECT_EQ(ViewOfBstr(kept.Get()), paired) << Name(M);
          }
        }
      }
    });
    EXPECT_EQ(walked, CountWalked(HasRefusableInput));
    EXPECT_EQ(sim.Requests().size(), requests) << "a refused value reached the controller";
  }
}

TEST_F(DriverTest, ObjectsKeptAcrossCloseAnswerNotInitializedOnEveryRowWithoutAReport) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  FindChildren();
  AttachSlot();
  ASSERT_EQ(driver->Close(), S_OK);
  ForEachWalkedMember([&]<ComMethod M>() {
    if constexpr (ServingClass(M) != ClassId::QuarnPlatform) {
      auto* object = ServerOf<M>();
      if (!object) return;
      EXPECT_EQ(CallRow<M>(object), kNotInitialized) << Name(M);
      EXPECT_EQ(CallRow<M>(object, FirstOutput(M)), kNotInitialized) << Name(M);
      EXPECT_FALSE(TakePostedError().present) << Name(M);
    }
  });
  // The root's navigation keeps answering.
  ComPtr<IQuarnPlatformArm> arm;
  EXPECT_EQ(driver->get_Arm(arm.Receive()), S_OK);
}

}  // namespace
