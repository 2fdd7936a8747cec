// The JSON string writer on the bytes a file name may hold: what is not
// well-formed UTF-8 must become U+FFFD, byte by byte, so that `info --json`
// stays valid JSON whatever the name.
#include "json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bytes are a std::string so that a case can hold a NUL; json is the whole expected output,
// with its surrounding quotes.
struct JsonCase {
  const char* what;
  std::string bytes;
  std::string json;
};

TEST(JsonString, EscapesAndReplacesByteByByte) {
  // This is the six-character escape, a backslash and ufffd, not the encoded character. One is
  // expected for each bad byte: E2 82 before an A gives two and keeps the A, and E0 9F BF gives
  // three, because 9F may not follow E0 and neither 9F nor BF can start a character. Well-formed
  // sequences pass through unescaped.
  const std::string ffd = "\\ufffd";
  const JsonCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "clip 01.mpg", R"("clip 01.mpg")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"control characters", "\x01\t\n\x1f", R"("\u0001\u0009\u000a\u001f")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL", "\x7f", R"("\u007f")"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"the last code points", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
       "\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\""},
      {"a lone continuation byte", "a\x80z", "\"a" + ffd + "z\""},
      {"bytes that start nothing", "\xC0\xC1\xF5\xFF", "\"" + ffd + ffd + ffd + ffd + "\""},
      {"overlong two bytes", "\xC1\xBF", "\"" + ffd + ffd + "\""},
      {"overlong three bytes", "\xE0\x9F\xBF", "\"" + ffd + ffd + ffd + "\""},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", "\"" + ffd + ffd + ffd + ffd + "\""},
      {"a surrogate", "\xED\xA0\x80", "\"" + ffd + ffd + ffd + "\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"" + ffd + ffd + ffd + ffd + "\""},
      {"cut at the end", "ok\xF0\x9F\x98", "\"ok" + ffd + ffd + ffd + "\""},
      {"cut by ASCII",
       "\xE2\x82"
       "A",
       "\"" + ffd + ffd + "A\""},
      {"a lead before a lead", "\xC3\xC3\xA9", "\"" + ffd + "\xC3\xA9\""},
  };
  // A mismatch does not stop the loop, so one run reports every failing case by its name.
  for (const JsonCase& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.what;
}

}  // namespace
