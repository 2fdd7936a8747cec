// The UTF-8 reader beneath the JSON writer and the captions: the code
// point it gives for each length, at the edges of each range.
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Utf8SequenceAt, GivesTheCodePointAtEachEdge) {
  const struct {
    std::string bytes;
    size_t length;
    uint32_t point;
  } cases[] = {
      {std::string(1, '\0'), 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
  };
  for (const auto& c : cases) {
    uint32_t point = 0xDEAD;
    EXPECT_EQ(Utf8SequenceAt(c.bytes, 0, &point), c.length) << std::hex << c.point;
    EXPECT_EQ(point, c.point);
  }
}

}  // namespace
