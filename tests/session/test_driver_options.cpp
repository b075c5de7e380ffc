/*
 * Tests the option-string parser through OptionParseTarget, which binds a DriverOptions record, a
 * slot list and a slot map, two hooks and two logger pointers; Parse hands the whole string to
 * ParseOptionString. Parametrized tables check accepted strings against the record they leave, and
 * refused ones against the catalogue text of the thrown InternalException. Further tests cover the
 * slot budget, what a second parse resets or keeps, how far a failed parse gets, the session
 * hooks, separator insertion, the boolean and integer forms, and the opening of the call and
 * self-test logs.
 */
#include "session/driver_options.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/error_catalog.h"
#include "session/function_logger.h"
#include "session/internal_exception.h"
#include "tests/support/case_name.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The parse target the session would build, with its own option record and slot containers.
struct Parsed {
  DriverOptions options;
  std::deque<std::string> slotList;
  std::map<std::string, std::string> slotMap;
  // Binds references to the three members above, which are declared first and so exist when target
  // is built. The hooks start empty and both logger pointers start null.
  OptionParseTarget target{options, slotList, slotMap, {}, {}, nullptr, nullptr};

  // Any InternalException from the parser passes straight to the test.
  void Parse(const std::string& optionString) { ParseOptionString(target, optionString); }
};

struct AcceptedCase {
  const char* behaviour;
  const char* optionString;
  std::function<void(const Parsed&)> check;
};

// Lets gtest print a case by its behaviour text rather than the bytes of the std::function.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.behaviour; }

class OptionStringAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// Parses the string, then runs the case's own checks on the record and the slot containers.
TEST_P(OptionStringAccepted, SetsTheRecord) {
  Parsed parsed;
  ASSERT_NO_THROW(parsed.Parse(GetParam().optionString)) << GetParam().optionString;
  GetParam().check(parsed);
}

// Accepted strings and the record each should leave. Keys and values match without regard to
// letter case, and the record holds them lowercased except for the log paths.
const AcceptedCase kAccepted[] = {
    {"blanks and letter case do not matter", "Simulate = TRUE , Cache=VI_FALSE",
     [](const Parsed& p) {
       EXPECT_TRUE(p.options.simulate);
       EXPECT_FALSE(p.options.cache);
       // RangeCheck is not named in the string, so it keeps its default of true.
       EXPECT_TRUE(p.options.rangeCheck);
     }},
    {"every white-space character is removed", "Query\tInstr\nStatus\r=\v1\f",
     [](const Parsed& p) { EXPECT_TRUE(p.options.queryInstrStatus); }},
    {"a piece without = is ignored", ",Simulate,,RangeCheck=0,",
     [](const Parsed& p) {
       // A bare Simulate sets nothing, so simulate keeps its default of false.
       EXPECT_FALSE(p.options.simulate);
       EXPECT_FALSE(p.options.rangeCheck);
     }},
    {"recordcoercions and interchangecheck may be false", "RecordCoercions=False,InterchangeCheck=vi_false",
     [](const Parsed& p) {
       EXPECT_FALSE(p.options.recordCoercions);
       EXPECT_FALSE(p.options.interchangeCheck);
     }},
    {"the option string the COM layer builds",
     "Simulate=False, QueryInstrStatus=True, Cache=True, RangeCheck=False, "
     "DriverSetup=InitializedFromIVI=true, LogLevel=3, DDSDomainId=-7, DDSNetworkInterface=Eth0, "
     "DDSDebugLevel=2, DDSTransportDebugLevel=4, DDSNetworkDebug=1, AllowInvalidCal=true, "
     "DataReaderEnabled=false, DebugPrint=true, PreferPcieConnection=true, LB6600Timeout=2500",
     [](const Parsed& p) {
       EXPECT_FALSE(p.options.simulate);
       EXPECT_TRUE(p.options.queryInstrStatus);
       EXPECT_TRUE(p.options.cache);
       EXPECT_FALSE(p.options.rangeCheck);
       EXPECT_TRUE(p.options.initializedFromIvi);
       EXPECT_EQ(p.options.logLevel, 3);
       EXPECT_EQ(p.options.ddsDomainId, -7);
       // Values are lowercased too: Eth0 becomes eth0.
       EXPECT_EQ(p.options.ddsNetworkInterface, "eth0");
       EXPECT_EQ(p.options.ddsDebugLevel, 2);
       EXPECT_EQ(p.options.ddsTransportDebugLevel, 4);
       EXPECT_TRUE(p.options.ddsNetworkDebug);
       EXPECT_TRUE(p.options.allowInvalidCal);
       EXPECT_FALSE(p.options.dataReaderEnabled);
       EXPECT_TRUE(p.options.debugPrint);
       EXPECT_TRUE(p.options.preferPcieConnection);
       EXPECT_EQ(p.options.lb6600Timeout, 2500);
       // driverSetup keeps every key and value from DriverSetup= to the end of the string,
       // lowercased and with the blanks removed.
       EXPECT_EQ(p.options.driverSetup,
                 "initializedfromivi=true,loglevel=3,ddsdomainid=-7,ddsnetworkinterface=eth0,"
                 "ddsdebuglevel=2,ddstransportdebuglevel=4,ddsnetworkdebug=1,allowinvalidcal=true,"
                 "datareaderenabled=false,debugprint=true,preferpcieconnection=true,"
                 "lb6600timeout=2500");
     }},
    {"slots in parentheses stay one entry", "DriverSetup=Slots=(101,102),Model=x",
     [](const Parsed& p) {
       EXPECT_THAT(p.slotList, ElementsAre("1,2"));
       EXPECT_THAT(p.slotMap, IsEmpty());
       EXPECT_EQ(p.options.model, "x");
       EXPECT_EQ(p.options.driverSetup, "slots=(101,102),model=x");
     }},
    {"slot ranges and named slots", "DriverSetup=Slots=(101,103-105,210=x)",
     [](const Parsed& p) {
       EXPECT_THAT(p.slotList, ElementsAre("1,3,4,5", "10"));
       // Only named slots enter slotMap, keyed by the slot number as written.
       EXPECT_THAT(p.slotMap, ElementsAre(Pair("210", "x")));
     }},
    {"a named range names every slot of it", "DriverSetup=Slots=(302-304=Card,299)",
     [](const Parsed& p) {
       EXPECT_THAT(p.slotList, ElementsAre("99", "2,3,4"));
       // The text given for a range is lowercased and stored under each slot number of the range.
       EXPECT_THAT(p.slotMap,
                   ElementsAre(Pair("302", "card"), Pair("303", "card"), Pair("304", "card")));
     }},
    {"the first text given for a slot wins; a slot may repeat", "DriverSetup=Slots=(0210=x,210=y,210)",
     [](const Parsed& p) {
       EXPECT_THAT(p.slotList, ElementsAre("10,10,10"));
       // 0210 and 210 are distinct keys, so both names stay. The later 210=y is kept because it is
       // the first text given for the key 210.
       EXPECT_THAT(p.slotMap, ElementsAre(Pair("0210", "x"), Pair("210", "y")));
     }},
    {"slots entries accumulate", "DriverSetup=Slots=(201),Model=m,Slots=(105)",
     [](const Parsed& p) { EXPECT_THAT(p.slotList, ElementsAre("1", "5")); }},
    {"a later key wins", "DriverSetup=Model=a,Model=b,LogMode=a,LogMode=W",
     [](const Parsed& p) {
       EXPECT_EQ(p.options.model, "b");
       // Later duplicates override earlier ones; logMode is stored lowercased.
       EXPECT_EQ(p.options.logMode, "w");
     }},
    {"ddsconnection sets both DDS flags", "DriverSetup=DDSConnection=true",
     [](const Parsed& p) {
       EXPECT_TRUE(p.options.ddsControl);
       EXPECT_TRUE(p.options.ddsData);
     }},
    {"preferddsconnection sets both DDS flags", "DriverSetup=DDSControl=1,PreferDDSConnection=0",
     [](const Parsed& p) {
       // PreferDDSConnection=0 clears both flags, after DDSControl=1 had set one.
       EXPECT_FALSE(p.options.ddsControl);
       EXPECT_FALSE(p.options.ddsData);
     }},
    {"ddsdata alone", "DriverSetup=DDSData=1",
     [](const Parsed& p) {
       EXPECT_FALSE(p.options.ddsControl);
       EXPECT_TRUE(p.options.ddsData);
     }},
    {"lb6600timeout of 0 is accepted", "DriverSetup=LB6600Timeout=0",
     [](const Parsed& p) { EXPECT_EQ(p.options.lb6600Timeout, 0); }},
    {"an integer is read up to its first other character", "DriverSetup=LogLevel=+12abc,DDSDomainId=-2147483648",
     [](const Parsed& p) {
       // A leading sign is accepted and text after the digits is ignored; INT32_MIN is still in
       // range.
       EXPECT_EQ(p.options.logLevel, 12);
       EXPECT_EQ(p.options.ddsDomainId, INT32_MIN);
     }},
    {"the method-trace keys belong to the COM layer",
     "DriverSetup=Trace=true,TraceName=x,TraceArray=1,TraceArraySizeMax=5,TraceSizeMax=9,"
     "TraceSaveInterval=2,Model=m",
     [](const Parsed& p) { EXPECT_EQ(p.options.model, "m"); }},
    {"entries separated only by blanks", "Simulate=True Cache=False DriverSetup=Model=a LogLevel=2 Slots=(101)",
     [](const Parsed& p) {
       // Blanks alone separate entries here: white space is removed, and InsertOptionSeparators
       // puts a comma before the keys that follow.
       EXPECT_TRUE(p.options.simulate);
       EXPECT_FALSE(p.options.cache);
       EXPECT_EQ(p.options.model, "a");
       EXPECT_EQ(p.options.logLevel, 2);
       EXPECT_THAT(p.slotList, ElementsAre("1"));
     }},
    {"a string that ends with the name driversetup has an empty DriverSetup", "Cache=false,DriverSetup",
     [](const Parsed& p) {
       EXPECT_FALSE(p.options.cache);
       EXPECT_EQ(p.options.driverSetup, "");
     }},
    {"driversetup alone", "DriverSetup",
     [](const Parsed& p) { EXPECT_EQ(p.options.driverSetup, ""); }},
    {"driversetup with an empty value", "DriverSetup=",
     [](const Parsed& p) { EXPECT_EQ(p.options.driverSetup, ""); }},
    {"log paths keep their letter case and stay whole where they name an option",
     "DriverSetup=LogFile=/var/Log/Model/Run.Log,SelfTestLogFile=/tmp/ST-cache.log,LogMode=A",
     [](const Parsed& p) {
       // The paths keep their letter case, and the Model inside a path does not set the model.
       EXPECT_EQ(p.options.logFile, "/var/Log/Model/Run.Log");
       EXPECT_EQ(p.options.selfTestLogFile, "/tmp/ST-cache.log");
       EXPECT_EQ(p.options.logMode, "a");
       EXPECT_EQ(p.options.model, "");
     }},
    {"DriverSetup keeps the letter case of the log paths, as the logs are opened",
     "DriverSetup=LogLevel=2, LogFile=/Var/Log/Run.Log,SelfTestLogFile=/Tmp/ST.Log,Model=QP",
     [](const Parsed& p) {
       EXPECT_EQ(p.options.driverSetup,
                 "loglevel=2,logfile=/Var/Log/Run.Log,selftestlogfile=/Tmp/ST.Log,model=qp");
     }},
    {"a log path followed by a key without separator", "DriverSetup=LogFile=/tmp/Slots.logModel=X",
     [](const Parsed& p) {
       // A separator goes in before Model= after the path, but not at Slots, which no = follows.
       EXPECT_EQ(p.options.logFile, "/tmp/Slots.log");
       EXPECT_EQ(p.options.model, "x");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, OptionStringAccepted, ::testing::ValuesIn(kAccepted),
                         quarn_test::BehaviourName());

struct RefusedCase {
  const char* behaviour;
  const char* optionString;
  HRESULT code;
  const char* argument;
};

// Prints both the behaviour and the string, so a failing case names both.
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.behaviour << ": " << c.optionString;
}

class OptionStringRefused : public ::testing::TestWithParam<RefusedCase> {};

// The parse must throw, and the message must equal the catalogue text for the case's code with its
// argument inserted.
TEST_P(OptionStringRefused, ThrowsWithTheCatalogueText) {
  Parsed parsed;
  try {
    parsed.Parse(GetParam().optionString);
    ADD_FAILURE() << GetParam().behaviour << ": accepted " << GetParam().optionString;
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, GetParam().code) << GetParam().behaviour;
    EXPECT_EQ(e.message, ErrorCatalog::FormatErrorMessage(GetParam().code, GetParam().argument))
        << GetParam().behaviour;
  }
}

// The argument is the refused text as the message names it: the lowercased name or value, and for
// Slots the whole value with its parentheses.
const RefusedCase kRefused[] = {
    {"recordcoercions cannot be switched on", "RecordCoercions=True", E_IVI_BAD_OPTION_VALUE, "true"},
    {"interchangecheck cannot be switched on", "InterchangeCheck=1", E_IVI_BAD_OPTION_VALUE, "1"},
    {"a boolean must be one of the six forms", "Simulate=yes", E_IVI_BAD_OPTION_VALUE, "yes"},
    {"an unknown IVI option name", "Simulate=true,Bogus=true", E_IVI_BAD_OPTION_NAME, "bogus"},
    {"an option name after DriverSetup is a DriverSetup key", "DriverSetup=Model=x, Cache=false",
     E_IVI_BAD_OPTION_NAME, "cache"},
    {"an unknown DriverSetup key", "DriverSetup=Flavour=mild", E_IVI_BAD_OPTION_NAME, "flavour"},
    {"a separated but unsupported key", "DriverSetup=Model=xIndividualRelayMode=1",
     E_IVI_BAD_OPTION_NAME, "individualrelaymode"},
    {"a negative lb6600timeout", "DriverSetup=LB6600Timeout=-5", E_IVI_BAD_OPTION_VALUE, "-5"},
    {"an integer without digits", "DriverSetup=LogLevel=abc", E_IVI_BAD_OPTION_VALUE, "abc"},
    {"an empty integer", "DriverSetup=DDSDebugLevel=", E_IVI_BAD_OPTION_VALUE, ""},
    {"an integer beyond 32 bits", "DriverSetup=DDSDomainId=2147483648", E_IVI_BAD_OPTION_VALUE,
     "2147483648"},
    {"a bad DriverSetup boolean", "DriverSetup=DebugPrint=on", E_IVI_BAD_OPTION_VALUE, "on"},
    {"a slot range that runs backwards", "DriverSetup=Slots=(105-103)", E_IVI_BAD_OPTION_VALUE,
     "(105-103)"},
    {"a slot range of one slot", "DriverSetup=Slots=(105-105)", E_IVI_BAD_OPTION_VALUE, "(105-105)"},
    {"a slot range of two billion slots", "DriverSetup=Slots=(1-2000000000)", E_IVI_BAD_OPTION_VALUE,
     "(1-2000000000)"},
    {"a slot number beyond the slot numbering", "DriverSetup=Slots=(100000)", E_IVI_BAD_OPTION_VALUE,
     "(100000)"},
    {"a slot number that is not a number", "DriverSetup=Slots=(101,1o2)", E_IVI_BAD_OPTION_VALUE,
     "(101,1o2)"},
    {"an empty slot", "DriverSetup=Slots=(101,,102)", E_IVI_BAD_OPTION_VALUE, "(101,,102)"},
    {"a range without its start", "DriverSetup=Slots=(-105)", E_IVI_BAD_OPTION_VALUE, "(-105)"},
    {"slots without parentheses", "DriverSetup=Slots=101", E_IVI_BAD_OPTION_VALUE, "101"},
    {"slots with the parentheses reversed", "DriverSetup=Slots=)101(", E_IVI_BAD_OPTION_VALUE, ")101("},
};

INSTANTIATE_TEST_SUITE_P(Cases, OptionStringRefused, ::testing::ValuesIn(kRefused),
                         quarn_test::BehaviourName());

// Each slots piece is a few bytes of option string but may stand for up to 100,000 slots, each
// with the text given for the range: what one option string adds is bounded as a whole.
TEST(OptionString, SlotsBeyondOneOfEachSlotOrAMebibyteOfTextAreRefusedNamingTheValue) {
  // With this 2000-byte text, named ranges of 400 slots come to 800,000 bytes, within a mebibyte
  // of 1,048,576. 900 slots come to 1,800,000, and two ranges of 300 to 1,200,000, both beyond it.
  const std::string longText(2000, 'x');
  const struct {
    const char* behaviour;
    std::string optionString;
    std::string refused;  // the value named by the refusal; "" when accepted
  } cases[] = {
      {"every slot number once", "DriverSetup=Slots=(0-99999)", ""},
      {"a second pass over every slot number", "DriverSetup=Slots=(0-99999),Slots=(0-99999)",
       "(0-99999)"},
      {"a slot beyond the count within one value", "DriverSetup=Slots=(0-99999,5)",
       "(0-99999,5)"},
      {"named ranges within the text budget", "DriverSetup=Slots=(100-499=" + longText + ")", ""},
      {"a named range beyond the text budget", "DriverSetup=Slots=(100-999=" + longText + ")",
       "(100-999=" + longText + ")"},
      {"named slots beyond the text budget together",
       "DriverSetup=Slots=(100-399=" + longText + "),Slots=(400-699=" + longText + ")",
       "(400-699=" + longText + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Parsed parsed;
    if (c.refused.empty()) {
      EXPECT_NO_THROW(parsed.Parse(c.optionString));
      continue;
    }
    try {
      parsed.Parse(c.optionString);
      ADD_FAILURE() << "accepted";
    } catch (const InternalException& e) {
      EXPECT_EQ(e.code, E_IVI_BAD_OPTION_VALUE);
      // Refused with the bad-value code, naming the whole slots value that crossed the limit; for
      // the two-piece cases that is the second value.
      EXPECT_EQ(e.message, ErrorCatalog::FormatErrorMessage(E_IVI_BAD_OPTION_VALUE, c.refused));
    }
  }
  // The budget belongs to one parse: the next one starts afresh.
  Parsed parsed;
  // A full pass of 100,000 slots in a second parse of the same target is accepted, and the slot
  // list is replaced rather than added to.
  parsed.Parse("DriverSetup=Slots=(0-99999)");
  EXPECT_NO_THROW(parsed.Parse("DriverSetup=Slots=(0-99999)"));
  ASSERT_EQ(parsed.slotList.size(), 1u);
  // 99,999 commas separate the 100,000 slot numbers held in the one entry.
  EXPECT_EQ(std::count(parsed.slotList[0].begin(), parsed.slotList[0].end(), ','), 99'999);
}

// The catalogue text for a bad value, with the lowercased value put in.
TEST(OptionString, RefusalTextNamesTheValue) {
  Parsed parsed;
  try {
    parsed.Parse("RecordCoercions=True");
    FAIL() << "accepted";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.message, "The true value in the option string is unknown.");
  }
}

// A blank string, which is empty once white space is removed, puts the options back to their
// defaults and empties both slot containers. It keeps driverSetup, resourceName, reset and
// idQuery.
TEST(OptionString, EmptyStringRestoresDefaultsAndKeepsTheInitializeFields) {
  Parsed parsed;
  parsed.options.driverSetup = "model=old";
  parsed.options.resourceName = "PXI0::host";
  parsed.options.reset = true;
  parsed.options.idQuery = true;
  parsed.options.simulate = true;
  parsed.options.model = "old";
  parsed.options.ddsDomainId = 4;
  parsed.options.logMode = "a";
  parsed.slotList = {"1"};
  parsed.slotMap = {{"101", "x"}};

  parsed.Parse(" \t ");

  DriverOptions expected;
  expected.driverSetup = "model=old";
  expected.resourceName = "PXI0::host";
  expected.reset = true;
  expected.idQuery = true;
  EXPECT_EQ(parsed.options.simulate, expected.simulate);
  EXPECT_EQ(parsed.options.model, expected.model);
  // Two defaults are named directly: DDS domain -1 and log mode w.
  EXPECT_EQ(parsed.options.ddsDomainId, -1);
  EXPECT_EQ(parsed.options.logMode, "w");
  EXPECT_EQ(parsed.options.driverSetup, expected.driverSetup);
  EXPECT_EQ(parsed.options.resourceName, expected.resourceName);
  EXPECT_TRUE(parsed.options.reset);
  EXPECT_TRUE(parsed.options.idQuery);
  EXPECT_THAT(parsed.slotList, IsEmpty());
  EXPECT_THAT(parsed.slotMap, IsEmpty());
}

// When the new string has no DriverSetup, driverSetup stays as the earlier parse set it, while the
// model and the slot list go back to empty.
TEST(OptionString, SecondParseKeepsDriverSetupAndResetsTheModel) {
  Parsed parsed;
  parsed.Parse("DriverSetup=Model=x,Slots=(101)");
  ASSERT_EQ(parsed.options.model, "x");
  parsed.Parse("Simulate=true");
  EXPECT_EQ(parsed.options.driverSetup, "model=x,slots=(101)");
  EXPECT_EQ(parsed.options.model, "");
  EXPECT_THAT(parsed.slotList, IsEmpty());
}

// Entries are applied in order until one is refused. Model=a sticks, the refused -5 is already
// stored, and the DebugPrint after it is never applied.
TEST(OptionString, FailureKeepsWhatWasSetAndAppliesNothingAfter) {
  Parsed parsed;
  EXPECT_THROW(parsed.Parse("DriverSetup=Model=a,LB6600Timeout=-5,DebugPrint=true"),
               InternalException);
  EXPECT_EQ(parsed.options.model, "a");
  EXPECT_EQ(parsed.options.lb6600Timeout, -5);
  EXPECT_FALSE(parsed.options.debugPrint);
}

// Unknown DriverSetup keys go to handleDriverSetupEntry, lowercased and in order, instead of being
// refused. getDefaultModel supplies the model when the string names none, and an explicit Model
// wins over it.
TEST(OptionString, SessionHooksReceiveUnknownKeysAndSupplyTheModel) {
  Parsed parsed;
  std::vector<std::pair<std::string, std::string>> handled;
  parsed.target.handleDriverSetupEntry = [&](std::string key, std::string value) {
    handled.emplace_back(std::move(key), std::move(value));
  };
  parsed.target.getDefaultModel = [] { return std::string("default-model"); };

  parsed.Parse("DriverSetup=EnablePathDelay=true,PathDelayMs=5");
  EXPECT_THAT(handled, ElementsAre(Pair("enablepathdelay", "true"), Pair("pathdelayms", "5")));
  EXPECT_EQ(parsed.options.model, "default-model");

  parsed.Parse("DriverSetup=Model=given");
  EXPECT_EQ(parsed.options.model, "given");
}

struct SeparatorCase {
  const char* text;
  const char* expected;
};

void PrintTo(const SeparatorCase& c, std::ostream* out) {
  *out << '"' << c.text << "\" -> \"" << c.expected << '"';
}

class OptionSeparators : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(OptionSeparators, AreInsertedOnlyBeforeKeys) {
  std::string text = GetParam().text;
  InsertOptionSeparators(text);
  EXPECT_EQ(text, GetParam().expected);
}

// A comma goes in before a key that directly follows a value. None goes in where the key is the
// tail of a longer key (selftestlogfile, preferddsconnection), inside a path where no = follows,
// or before ddsnetworkdebug.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionSeparators,
    ::testing::Values(
        SeparatorCase{"simulate=truecache=false", "simulate=true,cache=false"},
        SeparatorCase{"simulate=true,cache=false", "simulate=true,cache=false"},
        SeparatorCase{"cache=falsedriversetup=model=xloglevel=1",
                      "cache=false,driversetup=model=x,loglevel=1"},
        SeparatorCase{"driversetup=selftestlogfile=st.log", "driversetup=selftestlogfile=st.log"},
        SeparatorCase{"preferddsconnection=true", "preferddsconnection=true"},
        SeparatorCase{"logfile=/tmp/model/slots.log", "logfile=/tmp/model/slots.log"},
        SeparatorCase{"selftestlogfile=a.loglogfile=b.log", "selftestlogfile=a.log,logfile=b.log"},
        SeparatorCase{"tracearraysizemax=5tracename=x", "tracearraysizemax=5,tracename=x"},
        SeparatorCase{"ddsdomainid=1ddsnetworkdebug=1", "ddsdomainid=1ddsnetworkdebug=1"},
        SeparatorCase{"", ""}),
    [](const auto& caseInfo) { return quarn_test::CaseName(caseInfo.param.text); });

// Only the exact lowercase forms are accepted. Option strings are lowercased before this check,
// which is why TRUE passes in the table above while True is refused here.
TEST(OptionValues, BooleanForms) {
  for (const char* yes : {"true", "vi_true", "1"}) EXPECT_TRUE(ParseBool(yes)) << yes;
  for (const char* no : {"false", "vi_false", "0"}) EXPECT_FALSE(ParseBool(no)) << no;
  for (const char* bad : {"True", "01", "", "yes", "true "}) {
    EXPECT_THROW(ParseBool(bad), InternalException) << bad;
  }
}

// Leading blanks are skipped and reading stops at the first non-digit, so 0x10 gives 0. A string
// with no digits at all, or a value outside 32 bits, throws.
TEST(OptionValues, IntegerForms) {
  EXPECT_EQ(ParseInt("42"), 42);
  EXPECT_EQ(ParseInt(" -17x"), -17);
  EXPECT_EQ(ParseInt("2147483647"), INT32_MAX);
  EXPECT_EQ(ParseInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseInt("0x10"), 0);
  for (const char* bad : {"", "-", "+", "x1", "-2147483649", "99999999999999999999"}) {
    EXPECT_THROW(ParseInt(bad), InternalException) << bad;
  }
}

// Each test gets a fresh folder whose name has capitals, as a user's log folder may.
class OptionLogs : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so separate runs and tests do not
  // share it. It is emptied first in case an earlier run left it behind.
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("OptionLogs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Points the parse target at the test's own loggers; a plain Parsed leaves both pointers null.
    parsed_.target.functionLogger = &callLog_;
    parsed_.target.selfTestLogger = &selfTestLog_;
  }
  // The logs are closed before their folder is removed.
  void TearDown() override {
    callLog_.closeFile();
    selfTestLog_.closeFile();
    std::filesystem::remove_all(dir_);
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  FunctionLogger callLog_;
  SelfTestLogger selfTestLog_;
  Parsed parsed_;
};

// SelfTestLogFile opens only the self-test log, and the file exists once the parse returns.
TEST_F(OptionLogs, SelfTestLogFileOpensTheSelfTestLogOnly) {
  parsed_.Parse("DriverSetup=SelfTestLogFile=" + PathOf("St.Log"));
  EXPECT_TRUE(selfTestLog_.isOpen());
  EXPECT_FALSE(callLog_.isOpen());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "St.Log"));
}

TEST_F(OptionLogs, LogFileOpensTheCallLogAtTheGivenPathWithItsLevel) {
  parsed_.Parse("DriverSetup=LogFile=" + PathOf("Call.Log") + ",LogLevel=3");
  EXPECT_TRUE(callLog_.isOpen());
  EXPECT_EQ(callLog_.logLevel(), 3);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Call.Log"));
  // The file name keeps its capitals, and no lowercased file is made.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "call.log"));
}

TEST_F(OptionLogs, LogModeAppliesToBothLogs) {
  {
    // Eight bytes each, so the sizes show whether a file was kept or truncated.
    std::ofstream(PathOf("call.log")) << "earlier\n";
    std::ofstream(PathOf("st.log")) << "earlier\n";
  }
  parsed_.Parse("DriverSetup=LogFile=" + PathOf("call.log") + ",SelfTestLogFile=" +
                PathOf("st.log") + ",LogMode=A");
  // Closed before the next parse, since a log that is still open is refused.
  callLog_.closeFile();
  selfTestLog_.closeFile();
  EXPECT_EQ(std::filesystem::file_size(dir_ / "call.log"), 8u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "st.log"), 8u);

  // No LogMode this time, so the default w truncates both files.
  parsed_.Parse("DriverSetup=LogFile=" + PathOf("call.log") + ",SelfTestLogFile=" + PathOf("st.log"));
  callLog_.closeFile();
  selfTestLog_.closeFile();
  EXPECT_EQ(std::filesystem::file_size(dir_ / "call.log"), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "st.log"), 0u);
}

// A refused LogMode leaves the call log closed and no file created, even though LogFile came first
// in the string.
TEST_F(OptionLogs, RefusedLogModeOpensNothing) {
  try {
    parsed_.Parse("DriverSetup=LogFile=" + PathOf("call.log") + ",LogMode=append");
    FAIL() << "accepted";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, E_QUARNPLATFORM_INVALID_LOG_FILE_ACCESS_MODE);
  }
  EXPECT_FALSE(callLog_.isOpen());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "call.log"));
}

// An unknown key after LogFile fails the parse, and no log is opened.
TEST_F(OptionLogs, FailedParseOpensNoLog) {
  EXPECT_THROW(parsed_.Parse("DriverSetup=LogFile=" + PathOf("call.log") + ",Bogus=1"),
               InternalException);
  EXPECT_FALSE(callLog_.isOpen());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "call.log"));
}

// Parsing the same LogFile again while the log is open throws LOG_FILE_ALREADY_OPEN and leaves the
// open log as it was.
TEST_F(OptionLogs, LogStillOpenFromAnEarlierParseIsRefused) {
  const std::string options = "DriverSetup=LogFile=" + PathOf("call.log");
  parsed_.Parse(options);
  try {
    parsed_.Parse(options);
    FAIL() << "accepted";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, E_QUARNPLATFORM_LOG_FILE_ALREADY_OPEN);
  }
  EXPECT_TRUE(callLog_.isOpen());
}

// A missing folder is not created: the open fails and the log stays closed.
TEST_F(OptionLogs, UnopenableLogFileIsRefused) {
  try {
    parsed_.Parse("DriverSetup=LogFile=" + PathOf("missing/call.log"));
    FAIL() << "accepted";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, E_IVI_CANNOT_OPEN_FILE);
  }
  EXPECT_FALSE(callLog_.isOpen());
}

}  // namespace
