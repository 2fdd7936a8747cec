// The registry document driven with strings, no files: the writer's text is
// read back byte for byte, hand-edited text is rewritten in the writer's form
// with what it cannot parse in place, and values change where they stand.
#include "platform/posix/registry/registry_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/registry/registry_text.h"
#include "platform/win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parses and serialises in one step, with no store or file between, so a difference from the input
// shows what either half drops, moves or respells.
std::string Rewritten(const std::string& text) {
  return SerialiseRegistryText(ParseRegistryText(text));
}

// Equal text alone would not show that a line was understood, because lines that cannot be parsed
// are also written back as they stood. The second half therefore looks each value up and checks
// its type and bytes.
TEST(RegistryDocumentTest, TheWritersOwnTextReadsBackByteForByte) {
  const std::string text =
      "REGEDIT4\n"
      "; kept before any key\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Acme]\n"
      "\"Frame\"=dword:00000014\n"
      "@=hex:07\n"
      "\"quote\\\"and\\\\back\"=hex:09\n"
      "\"line\\x0abreak\"=hex(0):\n"
      "\"text\"=hex(1):61,62,00\n"
      "\"oddly\"=hex(8000abcd):00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,\\\n"
      "  7e,85,8c,93,9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11,18,1f,26,\\\n"
      "  2d,34,3b,42,49,50,57,5e,65,6c,73,7a,81,88,8f,96,9d\n"
      "this line means nothing\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
      "\"foreign\"=hex:1\n"
      "\n"
      "[HKEY_CURRENT_USER]\n"
      "\"at_root\"=hex:\n";
  EXPECT_EQ(Rewritten(text), text);

  RegistryDocument document = ParseRegistryText(text);
  Bytes every_seventh;
  // The cast keeps the low byte, so 36 * 7 = 252 is fc and 37 * 7 = 259 becomes 03, as in the
  // second line of "oddly" above.
  for (int i = 0; i < 60; ++i) every_seventh.push_back(static_cast<uint8_t>(i * 7));
  // The data is what a query would hand out: dword:00000014 becomes 14 00 00 00, lowest byte
  // first, @ is the value with the empty name, and \x0a in a quoted name is a real newline.
  struct Case {
    RegistryKeyPath key;
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {{"Software", "Acme"}, "Frame", REG_DWORD, {0x14, 0, 0, 0}},
      {{"Software", "Acme"}, "", REG_BINARY, {7}},
      {{"Software", "Acme"}, "quote\"and\\back", REG_BINARY, {9}},
      {{"Software", "Acme"}, "line\nbreak", REG_NONE, {}},
      {{"Software", "Acme"}, "text", REG_SZ, {'a', 'b', 0}},
      {{"Software", "Acme"}, "oddly", 0x8000abcdu, every_seventh},
      {{}, "at_root", REG_BINARY, {}},
  };
  for (const Case& c : cases) {
    const RegistryLine* value = FindValue(document, c.key, c.name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->type, c.type) << c.name;
    EXPECT_EQ(value->data, c.data) << c.name;
  }
}

TEST(RegistryDocumentTest, HandEditedTextIsRewrittenInTheWritersForm) {
  // Each line strays from the writer's form in its own way: no header, CRLF ends, padding, a root
  // key in lower case, single digits, a type with leading zeros, a needless continuation and no
  // final newline.
  const std::string edited =
      "; no header line\r\n"
      "\n"
      "  [hkey_current_user\\Software\\Acme]  \r\n"
      "\"a\"=hex:1, 2 ,FF\r\n"
      "\"d\"=dword:1\n"
      "\"t\"=hex(0003):05\n"
      "\"w\"=hex:01,\\\n"
      "   02\n"
      "\"bad\"=hex:zz\r\n"
      "\n\n"
      "[HKEY_LOCAL_MACHINE\\X]\n"
      "\"f\"=hex:1";
  // Parsed lines lose their \r and are respelled: hex(0003) is type 3, REG_BINARY, whose form is
  // plain hex. The comment and the bad value keep their \r because they are copied verbatim, and
  // so does hex:1 under the other root keep its single digit. Two blank lines before a section
  // shrink to one.
  EXPECT_EQ(Rewritten(edited),
            "REGEDIT4\n"
            "; no header line\r\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Acme]\n"
            "\"a\"=hex:01,02,ff\n"
            "\"d\"=dword:00000001\n"
            "\"t\"=hex:05\n"
            "\"w\"=hex:01,02\n"
            "\"bad\"=hex:zz\r\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\X]\n"
            "\"f\"=hex:1\n");
}

TEST(RegistryDocumentTest, NamesMatchWithoutCaseAndTheLastLineWins) {
  RegistryDocument document = ParseRegistryText(
      "REGEDIT4\n"
      "[HKEY_CURRENT_USER\\Software\\Acme\\Viewer]\n\"Frame\"=hex:01\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Local]\n\"Frame\"=hex:09\n"
      "[HKEY_CURRENT_USERS\\Lookalike]\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\ACME\\VIEWER]\n\"FRAME\"=hex:02\n");
  // Two sections name this key in different case, and the lookup has to treat them as one. The
  // later FRAME line holds 02 and beats the earlier 01.
  const RegistryLine* frame = FindValue(document, {"software", "acme", "viewer"}, "frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->data, Bytes{2});
  EXPECT_EQ(FindValue(document, {"Software", "Local"}, "Frame"), nullptr);

  // A key exists when its names lead a section's path, compared name by name. "Acm" is a prefix of
  // the characters of "Acme" but not a whole name, and HKEY_CURRENT_USERS must not pass for the
  // root it begins with.
  struct Case {
    RegistryKeyPath key;
    bool exists;
  } cases[] = {
      {{}, true},
      {{"SOFTWARE"}, true},
      {{"software", "ACME"}, true},  // only on the path of a section
      {{"Software", "Acme", "Viewer", "Sub"}, false},
      {{"Software", "Acm"}, false},
      {{"Software", "Local"}, false},
      {{"Lookalike"}, false},
  };
  for (const Case& c : cases) {
    std::string path;
    for (const std::string& name : c.key) path += name + "\\";
    EXPECT_EQ(KeyExists(document, c.key), c.exists) << path;
  }
}

TEST(RegistryDocumentTest, ValuesChangeWhereTheyStandAndNewOnesJoinTheirKey) {
  RegistryDocument document = ParseRegistryText(
      "REGEDIT4\n"
      "[HKEY_CURRENT_USER\\Software\\Acme]\n"
      "\"First\"=hex:01\n\"Speed\"=hex:02\n\"Last\"=hex:03\n; note\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "[HKEY_CURRENT_USER\\Software\\acme]\n"
      "\"last\"=hex:04\n");
  // The result tells whether the document changed. Here 02 as REG_BINARY becomes 5 as REG_DWORD;
  // the repeat below finds the same type and bytes and answers false.
  EXPECT_TRUE(StoreValue(&document, {"software", "ACME"}, "SPEED", REG_DWORD, {5, 0, 0, 0}));
  EXPECT_FALSE(StoreValue(&document, {"Software", "Acme"}, "speed", REG_DWORD, {5, 0, 0, 0}));
  // The winning line of a value named twice takes the new bytes; the other goes.
  EXPECT_TRUE(StoreValue(&document, {"Software", "Acme"}, "LAST", REG_BINARY, {8}));
  EXPECT_TRUE(StoreValue(&document, {"Software", "Acme"}, "New", REG_BINARY, {6}));
  // A key so far only on the path of others gets a section of its own.
  EXPECT_TRUE(StoreValue(&document, {"SOFTWARE"}, "Top", REG_BINARY, {}));
  // A new key takes the stored spelling of the names it shares.
  EXPECT_TRUE(StoreValue(&document, {"software", "acme", "Sub"}, "Deep", REG_BINARY, {7}));
  // Two sections spell this key Acme and acme. "New" joins the first, below its note, while "last"
  // stays in the second, where the winning line stood. Sub copies the first spelling, and sections
  // made for new keys go to the end.
  EXPECT_EQ(SerialiseRegistryText(document),
            "REGEDIT4\n"
            "\n[HKEY_CURRENT_USER\\Software\\Acme]\n"
            "\"First\"=hex:01\n\"Speed\"=dword:00000005\n; note\n\"New\"=hex:06\n"
            "\n[HKEY_CURRENT_USER\\Software\\Other]\n"
            "\n[HKEY_CURRENT_USER\\Software\\acme]\n"
            "\"last\"=hex:08\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\"Top\"=hex:\n"
            "\n[HKEY_CURRENT_USER\\Software\\Acme\\Sub]\n"
            "\"Deep\"=hex:07\n");
}

TEST(RegistryDocumentTest, SubKeysSplitAsWindowsReadsThem) {
  // Null or empty names the key itself; one trailing separator is accepted.
  struct Case {
    const char* sub_key;
    RegistryKeyPath path;
  } valid[] = {
      {nullptr, {}},
      {"", {}},
      {"a\\B c", {"a", "B c"}},
      {"a\\", {"a"}},
  };
  for (const Case& c : valid) {
    // A path that is not empty at the start shows that the split replaces the old content instead
    // of adding to it.
    RegistryKeyPath path = {"stale"};
    const char* shown = c.sub_key ? c.sub_key : "(null)";
    ASSERT_TRUE(SplitSubKey(c.sub_key, &path)) << shown;
    EXPECT_EQ(path, c.path) << shown;
  }
  // Empty names, and control characters: a section header must stay on one line.
  for (const char* sub_key : {"a\\\\", "\\a", "a\\\\b", "a\tb", "a\x7f"}) {
    RegistryKeyPath path;
    // "a\\\\" is a name and two separators: one may trail, but the second leaves an empty name.
    // The byte 7f is a control character above the printable range, so a test for codes below 20
    // hex would miss it.
    EXPECT_FALSE(SplitSubKey(sub_key, &path)) << sub_key;
  }
}

}  // namespace
