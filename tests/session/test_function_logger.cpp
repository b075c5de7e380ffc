/*
 * Tests the call log and the self-test log against files in a fresh temporary directory. It covers
 * the fixed time and double forms, the layout of a call line with its recorded and inline
 * parameters, and that a closed log writes nothing. It also checks that each written line reaches
 * the file at once and that lines from concurrent threads stay whole. A typed suite runs the open
 * and close rules on both logger types: only "w" or "a", one open file at a time, and a failed
 * open leaves the log closed. The suite pins the time zone once, so expected call lines can be
 * rebuilt with gmtime_r.
 */
#include "session/function_logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/error_catalog.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the bytes compare exactly, including the final line feed.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline drops each line feed, so a trailing one adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the text is on
  // disk before the logger opens the file.
  std::ofstream(path, std::ios::binary) << text;
}

class LogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Call lines carry local time; pin the zone so they can be predicted.
    setenv("TZ", "UTC0", 1);
    // tzset makes the C library read the new TZ value now rather than keep a zone it read earlier.
    tzset();
  }
  void SetUp() override {
    // mkdtemp overwrites the six X characters in the buffer it is given. After the call the string
    // holds the created directory's name, so each test gets its own empty directory.
    std::string pattern = (fs::temp_directory_path() / "quarn-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    log_ = dir_ / "call.log";
  }
  // Removes the directory with every file a test made in it.
  void TearDown() override { fs::remove_all(dir_); }

  // The call line as it must read for a call made between before and after.
  static ::testing::AssertionResult IsCallLine(const std::string& line, std::time_t before, std::time_t after,
                                               const std::string& tail) {
    // Tries every second from before to after inclusive, because the clock may tick between a
    // std::time reading and the logger's own. With before=100 and after=101, both stamps are
    // tried.
    for (std::time_t t = before; t <= after; ++t) {
      std::tm tm{};
      gmtime_r(&t, &tm);
      if (line == "Function call:  " + FormatCallTime(tm) + "  " + tail) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "unexpected call line: [" << line << "]";
  }

  fs::path dir_;
  fs::path log_;
};

// ---- Value and time forms ----

TEST(CallLineForms, TimeHasTheAsctimeFormWithoutLineFeed) {
  // tm months count from 0 and years from 1900, so tm_mon 11 and tm_year 126 mean December 2026.
  // The weekday name comes from tm_wday as set and is not derived from the date.
  std::tm worked{};
  worked.tm_year = 2026 - 1900;
  worked.tm_mon = 11;
  worked.tm_mday = 13;
  worked.tm_hour = 20;
  worked.tm_min = 14;
  worked.tm_sec = 38;
  worked.tm_wday = 0;
  EXPECT_EQ(FormatCallTime(worked), "Sun Dec 13 20:14:38 2026");

  std::tm early{};
  early.tm_year = 2027 - 1900;
  early.tm_mon = 0;
  early.tm_mday = 5;
  early.tm_hour = 3;
  early.tm_min = 4;
  early.tm_sec = 5;
  early.tm_wday = 2;
  EXPECT_EQ(FormatCallTime(early), "Tue Jan  5 03:04:05 2027") << "day of month is blank-padded";

  std::tm garbage{};
  garbage.tm_wday = 99;
  garbage.tm_mon = -7;
  EXPECT_EQ(FormatCallTime(garbage).substr(0, 8), "??? ??? ");
}

TEST(CallLineForms, DoublesUseSixSignificantDigits) {
  // 123456789 rounds to six significant digits as 1.23457e+08, and 12.0 prints without trailing
  // zeros as "12".
  const std::map<double, std::string> cases = {
      {0.1, "0.1"}, {123456789.0, "1.23457e+08"}, {-2.5, "-2.5"}, {1000000.0, "1e+06"},
      {0.5, "0.5"}, {12.0, "12"},                 {1e-05, "1e-05"}, {0.0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatCallDouble(value), text) << value;
}

// ---- Call lines ----

TEST_F(LogTest, CallLineCarriesTimeTraceNameAndParameters) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  const std::time_t before = std::time(nullptr);
  // Inline parameters are written as "name = value" pairs after four blanks.
  logger.logCall("ImpPlatform::put_LXIDomain", {{"val", 5}});
  logger.logCall("ImpQuarnInherent::Close");
  // Parameters recorded with addParameter are written by the next logCall ahead of its own inline
  // list, as the "Imp::Mixed" line shows with a and b before c, d and e.
  logger.addParameter("Enabled", true);
  logger.addParameter("Count", 3);
  logger.logCall("ImpPlatformAlarm::Configure");
  logger.addParameter("a", 1);
  logger.addParameter("b", true);
  logger.logCall("Imp::Mixed", {{"c", "text"}, {"d", -2.5}, {"e", false}});
  logger.logCall("Imp::After");
  const std::time_t after = std::time(nullptr);

  const auto lines = ReadLines(log_);
  // Five calls give five lines, so each logCall writes exactly one line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(IsCallLine(lines[0], before, after, "ImpPlatform::put_LXIDomain    val = 5"));
  EXPECT_TRUE(IsCallLine(lines[1], before, after, "ImpQuarnInherent::Close    ")) << "ends in four blanks";
  EXPECT_TRUE(IsCallLine(lines[2], before, after, "ImpPlatformAlarm::Configure    Enabled = true, Count = 3"));
  EXPECT_TRUE(IsCallLine(lines[3], before, after, "Imp::Mixed    a = 1, b = true, c = text, d = -2.5, e = false"));
  EXPECT_TRUE(IsCallLine(lines[4], before, after, "Imp::After    ")) << "parameters do not carry over";
  EXPECT_EQ(ReadFile(log_).back(), '\n');
}

TEST_F(LogTest, ParameterValuesKeepTheirTypeAndText) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  // The printf conversions in the value show that it is written as text and never used as a
  // format.
  const std::string path = "alarms/ALARM0/%s%n";
  const std::string_view view = "view";
  logger.logCall("T::m", {{"literal", "LAN0"},
                          {"string", path},
                          {"view", view},
                          {"min", INT32_MIN},
                          {"big", 123456789.0},
                          {"tenth", 0.1},
                          {"empty", ""}});
  const auto lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 1u);
  const std::string tail =
      "T::m    literal = LAN0, string = alarms/ALARM0/%s%n, view = view, min = -2147483648, big = 1.23457e+08, "
      "tenth = 0.1, empty = ";
  // Only the tail is compared because the front holds the time stamp; the size check keeps the
  // substr start from going below zero.
  ASSERT_GE(lines[0].size(), tail.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST_F(LogTest, ClosedLogWritesNothingAndCreatesNoFile) {
  // The logger is never opened, so every call below must be a no-op.
  FunctionLogger logger;
  logger.addParameter("val", 1);
  logger.logCall("T::m", {{"x", 2}});
  logger.writeLine("Error:  x");
  logger.flush();
  EXPECT_FALSE(fs::exists(log_));
  // Checks the directory as well as the path, so no file of any name was created.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogTest, WriteLineAddsALineFeedAndReachesTheFileAtOnce) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  logger.writeLine("Error:  first");
  // The content is read right after each writeLine with no flush or close, so writeLine itself
  // must push the line to the file.
  EXPECT_EQ(ReadFile(log_), "Error:  first\n");
  logger.writeLine("Warning:  second");
  EXPECT_EQ(ReadFile(log_), "Error:  first\nWarning:  second\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  // 8 threads times 200 iterations, each writing a call line and an error line, give 3200 lines.
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      const std::string name = "worker" + std::to_string(t);
      for (int i = 0; i < kCalls; ++i) {
        // The thread's name appears twice in one line, so the regex back-reference \1 rejects a
        // line stitched together from two threads.
        logger.logCall("Imp::Call", {{"thread", name}, {"i", i}, {"again", name}});
        logger.writeLine("Error:  " + name);
      }
    });
  }
  for (auto& th : threads) th.join();

  // .{24} is the width of the time stamp.
  const std::regex call(R"(Function call:  .{24}  Imp::Call    thread = (worker\d), i = \d+, again = \1)");
  const std::regex error(R"(Error:  worker\d)");
  std::map<std::string, int> calls;
  const auto lines = ReadLines(log_);
  // A lost or merged line changes this count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kThreads * kCalls));
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, call)) {
      ++calls[m[1]];
    } else {
      EXPECT_TRUE(std::regex_match(line, error)) << line;
    }
  }
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kThreads));
  // Each worker's call lines are counted separately, so a thread whose lines went missing shows up
  // by name.
  for (const auto& [name, n] : calls) EXPECT_EQ(n, kCalls) << name;
}

// ---- Opening and closing, both logs ----

template <typename Logger>
class LogFileRulesTest : public LogTest {};

using Loggers = ::testing::Types<FunctionLogger, SelfTestLogger>;
// Both logger types must follow the same open and close rules.
TYPED_TEST_SUITE(LogFileRulesTest, Loggers);

// Returns the InternalException thrown by f. If none is thrown, it records a failure and returns
// an exception with code 0 and empty text, so the caller's expectations also fail without a crash.
template <typename F>
InternalException Catch(F f) {
  try {
    f();
  } catch (const InternalException& e) {
    return e;
  }
  ADD_FAILURE() << "no InternalException";
  return InternalException(0, "");
}

TYPED_TEST(LogFileRulesTest, WriteModeCreatesOrTruncatesAndAppendModeAppends) {
  WriteFile(this->log_, "old line\n");
  {
    TypeParam logger;
    // Mode "a" keeps the earlier contents. The logger is destroyed without closeFile, and the file
    // must still hold exactly the old line.
    logger.openFile(this->log_.string(), "a");
    EXPECT_TRUE(logger.isOpen());
  }
  EXPECT_EQ(ReadFile(this->log_), "old line\n");
  {
    TypeParam logger;
    // Mode "w" empties the file even when nothing is written.
    logger.openFile(this->log_.string(), "w");
    logger.closeFile();
    EXPECT_FALSE(logger.isOpen());
  }
  EXPECT_TRUE(fs::exists(this->log_));
  EXPECT_EQ(ReadFile(this->log_), "");
}

TYPED_TEST(LogFileRulesTest, ModeOtherThanExactlyWOrAIsRefusedAndOpensNothing) {
  // The mode is compared exactly and by case: capitals, whole words, an empty text, read mode and
  // combined modes are all refused.
  for (const char* mode : {"W", "A", "append", "write", "", "r", "w+", "wa"}) {
    TypeParam logger;
    const InternalException e = Catch([&] { logger.openFile(this->log_.string(), mode); });
    EXPECT_EQ(e.code, E_QUARNPLATFORM_INVALID_LOG_FILE_ACCESS_MODE) << mode;
    EXPECT_EQ(e.message, "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append.");
    EXPECT_FALSE(logger.isOpen());
    // The refusal comes before any file is created.
    EXPECT_FALSE(fs::exists(this->log_)) << mode;
  }
}

TYPED_TEST(LogFileRulesTest, FileThatCannotBeOpenedLeavesTheLogClosed) {
  // Two opens that fail: a file under a directory that does not exist, and the directory itself.
  for (const fs::path& bad : {this->dir_ / "missing" / "call.log", this->dir_}) {
    TypeParam logger;
    const InternalException e = Catch([&] { logger.openFile(bad.string(), "w"); });
    EXPECT_EQ(e.code, E_IVI_CANNOT_OPEN_FILE) << bad;
    EXPECT_EQ(e.message, "Cannot open file.");
    EXPECT_FALSE(logger.isOpen());
  }
}

TYPED_TEST(LogFileRulesTest, SecondOpenIsRefusedAndTheFirstFileStaysOpen) {
  TypeParam logger;
  logger.openFile(this->log_.string(), "w");
  const fs::path second = this->dir_ / "second.log";
  const InternalException e = Catch([&] { logger.openFile(second.string(), "w"); });
  EXPECT_EQ(e.code, E_QUARNPLATFORM_LOG_FILE_ALREADY_OPEN);
  EXPECT_EQ(e.message, "Log file already open.");
  EXPECT_TRUE(logger.isOpen());
  // The refused second open must not create its file.
  EXPECT_FALSE(fs::exists(second));
  logger.closeFile();
  // After closeFile the same logger object can open a file again.
  logger.openFile(second.string(), "w");  // open again once closed
  EXPECT_TRUE(logger.isOpen());
}

TEST_F(LogTest, CallLogRefusedSecondOpenKeepsWritingToTheFirstFile) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  EXPECT_THROW(logger.openFile((dir_ / "second.log").string(), "a"), InternalException);
  logger.writeLine("Error:  still here");
  // The refused open leaves the first file open, so writes still land there.
  EXPECT_EQ(ReadFile(log_), "Error:  still here\n");
}

TEST_F(LogTest, CallLogClosedWritesNoMoreAndForgetsRecordedParameters) {
  FunctionLogger logger;
  logger.openFile(log_.string(), "w");
  logger.setLogLevel(3);
  EXPECT_EQ(logger.logLevel(), 3);
  logger.addParameter("val", 1);
  // closeFile also discards parameters recorded with addParameter; after reopening, the
  // "T::reopened" line carries no "val = 1".
  logger.closeFile();
  logger.writeLine("Error:  after close");
  logger.logCall("T::closed");
  // The file was emptied by "w", and the writes after close were dropped.
  EXPECT_EQ(ReadFile(log_), "");

  // Append mode on the empty file, so the file holds only the line written after reopening.
  logger.openFile(log_.string(), "a");
  logger.logCall("T::reopened");
  const auto lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("  T::reopened    ")) << lines[0];
}

}  // namespace
