// --at as a person types it: a percentage of the file, or a time in it.
#include <gtest/gtest.h>

#include <string>

#include "file_window.h"

namespace {

TEST(ParsePosition, TakesPercentagesAndTimes) {
  const struct {
    const char* text;
    int percent;
    double seconds;
  } cases[] = {
      {"1", 1, -1},           {"99", 99, -1},
      {"050", 50, -1},        {"0:00", 0, 0},
      {"0:45", 0, 45},        {"1:30.25", 0, 90.25},
      {"75:00", 0, 4500},     {"59:59.9", 0, 3599.9},
      {"1:02:03", 0, 3723},   {"0:00:00.04", 0, 0.04},
      {"10:00:00", 0, 36000}, {"01:00:59.5", 0, 3659.5},
  };
  for (const auto& c : cases) {
    FilePosition position;
    std::string error;
    ASSERT_TRUE(ParsePosition(c.text, &position, &error)) << c.text << ": " << error;
    EXPECT_EQ(position.percent, c.percent) << c.text;
    EXPECT_DOUBLE_EQ(position.seconds, c.seconds) << c.text;
    EXPECT_TRUE(position.given()) << c.text;
  }
}

TEST(ParsePosition, RefusesWhatIsNeither) {
  const char* const refused[] = {
      // Not a percentage from 1 to 99.
      "", "0", "100", "-3", "+5", " 5", "1.5", "50%", "abc", "1234567890",
      // Not a time.
      ":30", "1:", "1:60", "1:75", "1:30.", "1:.5", "1:30.x", "1:-3", "1:60:00", "1:2:3:4", "a:30",
      "1::30", "1:30:", "1234567890:00"};
  for (const char* text : refused) {
    // Whatever an earlier --at set is cleared.
    FilePosition position{40, 12};
    std::string error;
    EXPECT_FALSE(ParsePosition(text, &position, &error)) << "'" << text << "'";
    EXPECT_NE(error.find(std::string("'") + text + "'"), std::string::npos) << error;
    EXPECT_FALSE(position.given()) << "'" << text << "'";
  }
}

}  // namespace
