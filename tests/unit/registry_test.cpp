// The POSIX registry: values keep their bytes, names match without case, the
// file stays whole and private, and concurrent or dying writers lose nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/registry/registry_store.h"
#include "platform/win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The section headers written out in ValuesKeepTheirTypeAndExactBytes and
// AKeySeesOneVersionAndSavesItsValuesWhenClosed repeat this path, so they have to change with it.
const char kKey[] = "Software\\A\\B\\PlugIns\\Tovrik";

// Gives each test a registry of its own by redirecting XDG_CONFIG_HOME. That is enough because
// RegistryFolder follows the variable as it changes, which FolderFallsBackToHomeConfig checks.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // main() points XDG_CONFIG_HOME at a folder of this process; each test
    // takes a fresh folder inside it.
    const char* base = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value would make the store fall back to the .config folder in HOME, and
    // the tests would then write to the user's own registry. A null pointer could not be copied
    // into the string below either.
    ASSERT_TRUE(base && base[0] == '/');
    saved_config_ = base;
    std::string pattern = saved_config_ + "/registry-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. The iterator
    // range leaves out the terminator, which is why it is added by hand.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    config_ = folder.data();
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    RegistryBeforeReplace = nullptr;
  }

  void TearDown() override {
    RegistryBeforeReplace = nullptr;
    setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    // With an error code to fill, remove_all does not throw when the folder cannot be deleted.
    std::error_code ignored;
    std::filesystem::remove_all(config_, ignored);
  }

  std::string FilePath() const { return config_ + "/tovrik/registry"; }

  // Opens in binary so that the bytes arrive unchanged. A file that cannot be opened gives an
  // empty string, not an error.
  std::string ReadRegistryFile() const {
    std::ifstream in(FilePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Replaces the file without going through the registry calls, as a text editor would. The
  // unnamed stream closes at the end of its statement, so the text is in the file before the next
  // call reads it.
  void WriteRegistryFile(const std::string& text) const {
    std::filesystem::create_directories(config_ + "/tovrik");
    std::ofstream(FilePath(), std::ios::binary) << text;
  }

  // Counts names that start with "registry.tmp-"; the registry itself and registry.lock do not
  // match. The iterator throws if the folder is absent, so call this only after something has been
  // written.
  int TemporaryFileCount() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(config_ + "/tovrik")) {
      if (entry.path().filename().string().rfind("registry.tmp-", 0) == 0) ++count;
    }
    return count;
  }

  // The folder the process was given. TearDown restores it so that the next test makes its folder
  // beside this one and not inside a deleted one.
  std::string saved_config_;
  std::string config_;
};

// Runs a whole create, set and close. The key is closed even when the set fails, and the set's
// error then takes precedence over the result of the close; a failed save shows only in the
// latter.
LONG SetValue(const char* key_path, const char* name, DWORD type, const Bytes& data) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, const_cast<char*>(""),
                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  LONG saved = RegCloseKey(key);  // which saves the value
  return status != ERROR_SUCCESS ? status : saved;
}

// Answers the query's status; on success fills type and bytes.
LONG GetValue(const char* key_path, const char* name, DWORD* type, Bytes* data) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status;
  DWORD size = 0;
  // The first query passes no buffer and learns the size, the second fetches the bytes. The size
  // cannot change in between, since an open key answers from one version of the file. For an empty
  // value data() may be null, which makes the second call one more size query and still succeeds.
  status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data->assign(size, 0);
    status = RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  }
  RegCloseKey(key);
  return status;
}

// Finds a whole line by the newlines on both sides, so part of a longer line does not match. The
// very first line has no newline before it, which is why the header is checked with rfind at
// position 0. The result is the offset of the newline ahead of the line.
size_t Position(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n");
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
  Bytes every_byte(300);
  // As 7 is odd, the first 256 products modulo 256 hit each byte value once, and the other 44
  // repeat. The length also forces the value over several lines.
  for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<uint8_t>(i * 7);
  // A REG_DWORD of three bytes cannot be shown as dword:, so it falls back to hex(4) and keeps its
  // length. The two characters of animate_speed_val must come back without an added terminator.
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
    const char* line;  // how the file shows it, where that matters
  } cases[] = {
      {"Animate", REG_BINARY, {1, 0, 0, 0}, "\"Animate\"=hex:01,00,00,00"},
      {"animate_speed_val", REG_BINARY, {'3', '0'}, "\"animate_speed_val\"=hex:33,30"},
      {"empty", REG_BINARY, {}, "\"empty\"=hex:"},
      {"frame_pos", REG_DWORD, {0x14, 0, 0, 0}, "\"frame_pos\"=dword:00000014"},
      {"short_dword", REG_DWORD, {1, 2, 3}, "\"short_dword\"=hex(4):01,02,03"},
      {"text", REG_SZ, {'a', 'b', 0}, "\"text\"=hex(1):61,62,00"},
      {"none", REG_NONE, {}, "\"none\"=hex(0):"},
      {"odd_type", 0x8000abcdu, every_byte, nullptr},
      {"quote\"and\\back", REG_BINARY, {9}, "\"quote\\\"and\\\\back\"=hex:09"},
      {"line\nbreak", REG_BINARY, {8}, "\"line\\x0abreak\"=hex:08"},
      {"", REG_BINARY, {7}, "@=hex:07"},
  };
  // All values are stored before the first is read, so a store that damaged an earlier value would
  // be noticed.
  for (const Case& c : cases) ASSERT_EQ(SetValue(kKey, c.name, c.type, c.data), ERROR_SUCCESS);

  for (const Case& c : cases) {
    // A type no case uses, so a query that leaves it unset fails the comparison.
    DWORD type = 0xdead;
    Bytes data;
    ASSERT_EQ(GetValue(kKey, c.name, &type, &data), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  std::string text = ReadRegistryFile();
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(Position(text, "[HKEY_CURRENT_USER\\Software\\A\\B\\PlugIns\\Tovrik]"),
            std::string::npos);
  for (const Case& c : cases) {
    if (c.line) {
      EXPECT_NE(Position(text, c.line), std::string::npos) << c.line;
    }
  }
  std::istringstream lines(text);
  // At three characters a byte, the 300 bytes of odd_type would take about 900 columns on one
  // line, so this limit holds only while the writer wraps.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(RegistryTest, QueryReportsSizesAndNeverOverrunsTheBuffer) {
  ASSERT_EQ(SetValue(kKey, "frame_pos", REG_BINARY, {5, 0, 0, 0}), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "frame_pos", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 4u);

  BYTE small[3] = {0xaa, 0xaa, 0xaa};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "frame_pos", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // A partial copy would show even if it stopped after one byte: the value starts with 05, and 05
  // & aa is 0. The size still reports the four bytes needed.
  EXPECT_EQ(small[0] & small[1] & small[2], 0xaa);

  BYTE roomy[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
  size = sizeof roomy;
  EXPECT_EQ(RegQueryValueExA(key, "frame_pos", nullptr, nullptr, roomy, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(roomy[0], 5);
  // The copy must stop at the value's four bytes, not at the eight the buffer offers.
  EXPECT_EQ(roomy[4], 0xaa);

  // The call before lowered size to 4, so it has to be set to the room in the buffer again.
  size = sizeof roomy;
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, roomy, &size), ERROR_FILE_NOT_FOUND);
  // Without a size nothing would bound the copy, so a buffer alone is refused.
  EXPECT_EQ(RegQueryValueExA(key, "frame_pos", nullptr, nullptr, roomy, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, NamesAndKeysMatchWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(SetValue("Software\\Acme\\Viewer", "Frame_Pos", REG_BINARY, {1}), ERROR_SUCCESS);
  ASSERT_EQ(SetValue("SOFTWARE\\acme\\VIEWER", "frame_pos", REG_BINARY, {2}), ERROR_SUCCESS);
  DWORD type = 0;
  Bytes data;
  ASSERT_EQ(GetValue("software\\ACME\\viewer", "FRAME_POS", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Bytes{2});

  // The disposition tells whether the call made the key. If case mattered, the second call would
  // also answer REG_CREATED_NEW_KEY and leave a second section in the file.
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\ACME\\Viewer\\Extra", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ACME\\VIEWER\\EXTRA", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  std::string text = ReadRegistryFile();
  EXPECT_NE(Position(text, "[HKEY_CURRENT_USER\\Software\\Acme\\Viewer]"), std::string::npos);
  EXPECT_NE(Position(text, "[HKEY_CURRENT_USER\\Software\\Acme\\Viewer\\Extra]"),
            std::string::npos);
  EXPECT_NE(Position(text, "\"Frame_Pos\"=hex:02"), std::string::npos);
  // These two search the whole text, so a later spelling is caught wherever it was written, in a
  // header or in a value line.
  EXPECT_EQ(text.find("frame_pos"), std::string::npos);
  EXPECT_EQ(text.find("SOFTWARE"), std::string::npos);
}

TEST_F(RegistryTest, KeysOpenCreateAndCloseAsOnWindows) {
  // A value other than null, so the null found below must have been written by one of the failed
  // calls.
  HKEY key = reinterpret_cast<HKEY>(1);
  HKEY local_machine = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
  // HKEY_CURRENT_USER is the root the store serves; this other one is refused as a bad handle, for
  // opening and creating alike.
  EXPECT_EQ(RegOpenKeyExA(local_machine, "Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyExA(local_machine, "Software", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_FALSE(std::filesystem::exists(FilePath()));  // reading creates nothing

  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The variable still holds the old handle value. A second close has to answer an error and must
  // not release the key twice.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  std::string text = ReadRegistryFile();
  // Creating the deepest key writes a section for each name on the way to it.
  for (const char* line :
       {"[HKEY_CURRENT_USER\\A]", "[HKEY_CURRENT_USER\\A\\B]", "[HKEY_CURRENT_USER\\A\\B\\C]"}) {
    EXPECT_NE(Position(text, line), std::string::npos) << line;
  }

  // A sub-key opens relative to its parent; null or empty opens the key itself.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_READ, &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(parent, "b\\c", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegCreateKeyExA(parent, "New", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);  // KEY_READ may not create sub-keys
  RegCloseKey(parent);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A null pointer is accepted with a size of 0 and stores an empty value.
  EXPECT_EQ(RegSetValueExA(key, "at_root", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);
  DWORD type = 0;
  // Starts with one byte, so finding it empty shows that the query really reported size 0.
  Bytes data{1};
  EXPECT_EQ(GetValue(nullptr, "at_root", &type, &data), ERROR_SUCCESS);
  EXPECT_TRUE(data.empty());

  // Values need the access the key was opened with.
  text = ReadRegistryFile();
  BYTE byte = 1;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The set is refused at the call, and the unchanged file afterwards shows that closing the key
  // saves nothing of it either.
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, &byte, 1), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(ReadRegistryFile(), text);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD size = 1;
  // No value "v" was ever stored, yet the answer is not ERROR_FILE_NOT_FOUND: access is checked
  // before the name is looked up.
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, &byte, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // The literal holds two separators in a row, which leaves an empty name between A and B.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\\\B", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_INVALID_PARAMETER);
}

// A key answers from the file as it was opened, so a set of values read
// through it is one version; its own values are saved together at its close.
TEST_F(RegistryTest, AKeySeesOneVersionAndSavesItsValuesWhenClosed) {
  ASSERT_EQ(SetValue(kKey, "Animate", REG_BINARY, {0}), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &reader), ERROR_SUCCESS);
  // Changes the file behind the open reader, which must go on answering 0 for Animate and must not
  // find Frame.
  WriteRegistryFile(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\A\\B\\PlugIns\\Tovrik]\n"
      "\"Animate\"=hex:01\n\"Frame\"=hex:01\n");
  BYTE byte = 0xaa;
  DWORD size = 1;
  EXPECT_EQ(RegQueryValueExA(reader, "Animate", nullptr, nullptr, &byte, &size), ERROR_SUCCESS);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(RegQueryValueExA(reader, "Frame", nullptr, nullptr, &byte, &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(reader);

  HKEY writer = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WRITE, &writer),
            ERROR_SUCCESS);
  byte = 2;
  ASSERT_EQ(RegSetValueExA(writer, "Animate", 0, REG_BINARY, &byte, 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(writer, "new", 0, REG_BINARY, &byte, 1), ERROR_SUCCESS);
  byte = 0xaa;
  // A key sees the values set through it before they are saved. The GetValue below opens another
  // key, which reads the file and does not find "new" yet.
  EXPECT_EQ(RegQueryValueExA(writer, "new", nullptr, nullptr, &byte, &size), ERROR_SUCCESS);
  EXPECT_EQ(byte, 2);
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(GetValue(kKey, "new", &type, &data), ERROR_FILE_NOT_FOUND);
  // Saved through another key meanwhile: kept beside this key's values.
  ASSERT_EQ(SetValue(kKey, "Frame", REG_BINARY, {3}), ERROR_SUCCESS);
  // The close must apply just the two values set through this key to the file as it is now.
  // Writing back the version seen at opening would turn Frame from 3 into 1 again.
  EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
  for (auto [name, value] : {std::pair{"Animate", 2}, {"new", 2}, {"Frame", 3}}) {
    ASSERT_EQ(GetValue(kKey, name, &type, &data), ERROR_SUCCESS) << name;
    EXPECT_EQ(data, Bytes{static_cast<uint8_t>(value)}) << name;
  }
}

TEST_F(RegistryTest, LinesItCannotParseSurviveAWriteInTheirPlace) {
  // One line of a mebibyte, so that a reader with a line buffer of fixed size would cut it.
  const std::string huge(1 << 20, 'x');
  // None of these gives a value: 234 has three digits, zz is not hex, the dword and the type have
  // nine digits, a quote is missing, or an item is empty. "cut" ends in a continuation, and what
  // follows it in the file is the "split" line, which cannot continue it.
  const std::vector<std::string> keep_section = {
      "this line means nothing", "\"odd\"=hex:1,234",          "\"bad\"=hex:zz",
      "\"big\"=dword:123456789", "\"type\"=hex(123456789):00", "\"unclosed=hex:01",
      "\"gap\"=hex:01,,02",      "\"cut\"=hex:01,\\",
  };
  std::string text =
      "REGEDIT4\n; a comment before any key\n\n"
      "[HKEY_CURRENT_USER\\Software\\Keep]\n\"good\"=hex:01,02\n";
  for (const std::string& line : keep_section) text += line + "\n";
  const std::string split = "\"split\"=hex:01,\\\n\n  02\n";  // a blank line ends a value
  text += split;
  // The last header ends in a separator, so it names no key, but it still ends the section above.
  // "lost" must therefore not turn up as a value of Keep\Sub.
  text +=
      "[HKEY_LOCAL_MACHINE\\Elsewhere]\n\"foreign\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\Software\\Keep\\Sub]\n\"wrapped\"=hex:01,02,\\\n  03,04\n" +
      huge + "\n[HKEY_CURRENT_USER\\Software\\Keep\\Sub\\]\n\"lost\"=hex:01";
  WriteRegistryFile(text);

  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(GetValue("Software\\Keep", "good", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, (Bytes{1, 2}));
  EXPECT_EQ(GetValue("Software\\Keep\\Sub", "wrapped", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, (Bytes{1, 2, 3, 4}));
  for (const char* name : {"odd", "bad", "big", "type", "gap", "cut", "split", "foreign"}) {
    EXPECT_EQ(GetValue("Software\\Keep", name, &type, &data), ERROR_FILE_NOT_FOUND) << name;
  }
  EXPECT_EQ(GetValue("Software\\Keep\\Sub", "lost", &type, &data), ERROR_FILE_NOT_FOUND);

  // Saving one value rewrites the whole file, which puts every kept line through the writer.
  ASSERT_EQ(SetValue("Software\\Keep", "new", REG_BINARY, {3}), ERROR_SUCCESS);
  text = ReadRegistryFile();
  EXPECT_EQ(text.rfind("REGEDIT4\n; a comment before any key\n", 0), 0u);
  size_t keep = Position(text, "[HKEY_CURRENT_USER\\Software\\Keep]");
  size_t elsewhere = Position(text, "[HKEY_LOCAL_MACHINE\\Elsewhere]");
  size_t sub = Position(text, "[HKEY_CURRENT_USER\\Software\\Keep\\Sub]");
  ASSERT_NE(keep, std::string::npos);
  ASSERT_NE(elsewhere, std::string::npos);
  ASSERT_NE(sub, std::string::npos);
  // Each position must exceed the one before and stay ahead of the next section, which proves
  // order as well as presence. A lost line gives npos, the largest size_t, which passes the first
  // check and fails the second.
  size_t previous = keep;
  for (const std::string& line : keep_section) {
    size_t at = Position(text, line);
    EXPECT_GT(at, previous) << line;
    EXPECT_LT(at, elsewhere) << line;
    previous = at;
  }
  size_t foreign = Position(text, "\"foreign\"=dword:00000001");
  EXPECT_GT(foreign, elsewhere);
  EXPECT_LT(foreign, sub);
  EXPECT_GT(Position(text, huge), sub);
  EXPECT_NE(text.find(split), std::string::npos);
  // The rewrite must not mend the value by dropping the blank line inside it, or it would suddenly
  // exist.
  EXPECT_EQ(GetValue("Software\\Keep", "split", &type, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(Position(text, "[HKEY_CURRENT_USER\\Software\\Keep\\Sub\\]"), std::string::npos);
  EXPECT_NE(text.find("\n\"lost\"=hex:01"), std::string::npos);
  EXPECT_EQ(GetValue("Software\\Keep", "new", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(GetValue("Software\\Keep", "good", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(GetValue("Software\\Keep\\Sub", "wrapped", &type, &data), ERROR_SUCCESS);
}

TEST_F(RegistryTest, FileAndFolderArePrivate) {
  // With no mask, the modes on disk are the ones the store asked for; a mask of 077 would turn
  // 0666 into 0600 and hide the difference. It is restored before the first ASSERT, which would
  // leave the test on failure.
  mode_t saved_mask = umask(0);
  LONG status = SetValue(kKey, "Frame", REG_BINARY, {1, 0, 0, 0});
  umask(saved_mask);
  ASSERT_EQ(status, ERROR_SUCCESS);
  struct stat info;
  ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
  // 07777 drops the file type but keeps the setuid, setgid and sticky bits in the comparison.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((config_ + "/tovrik").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((config_ + "/tovrik/registry.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(RegistryTest, FolderFallsBackToHomeConfig) {
  const char* home = std::getenv("HOME");
  // Copied because the pointer from getenv may become invalid once setenv changes the variable. Up
  // to the point where HOME is restored only EXPECT is used, so a failure does not skip that step.
  std::string saved_home = home ? home : "";
  setenv("HOME", config_.c_str(), 1);
  // The XDG rules call for an absolute path, so an empty or relative one counts as not set.
  for (const char* config : {"", "relative/path"}) {
    setenv("XDG_CONFIG_HOME", config, 1);
    EXPECT_EQ(RegistryFolder(), config_ + "/.config/tovrik") << config;
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryFolder(), config_ + "/.config/tovrik");
  if (home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  EXPECT_EQ(RegistryFolder(), config_ + "/tovrik");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 60;
  // The pipe is a starting gate. Nobody writes to it, so read blocks until the last write end is
  // closed and then returns 0. Each child has to close its own copy of that end, or it would wait
  // for itself for ever.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      close(start[1]);
      char ignored;
      while (read(start[0], &ignored, 1) > 0) {
      }
      // The writers use different keys but share one file, so a save based on an outdated copy
      // would erase values of the other. Together they make 120 saves.
      std::string key = "Software\\Writer" + std::to_string(w);
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        Bytes data = {static_cast<uint8_t>(i), static_cast<uint8_t>(w)};
        if (SetValue(key.c_str(), ("v" + std::to_string(i)).c_str(), REG_BINARY, data) !=
            ERROR_SUCCESS) {
          ++failures;
        }
      }
      // _exit ends the child here, so it neither returns into the test runner nor flushes buffers
      // copied from the parent. Assertions in the child would not reach the parent, hence the exit
      // status.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  close(start[0]);
  close(start[1]);  // both writers start now
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < 2; ++w) {
    std::string key = "Software\\Writer" + std::to_string(w);
    for (int i = 0; i < kValues; ++i) {
      DWORD type = 0;
      Bytes data;
      ASSERT_EQ(GetValue(key.c_str(), ("v" + std::to_string(i)).c_str(), &type, &data),
                ERROR_SUCCESS)
          << key << " v" << i;
      EXPECT_EQ(data, (Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(w)}));
    }
  }
}

TEST_F(RegistryTest, AWriterKilledBeforeItsRenameLeavesTheOldFileWhole) {
  ASSERT_EQ(SetValue(kKey, "old", REG_BINARY, {1}), ERROR_SUCCESS);
  const std::string before = ReadRegistryFile();
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Set after the fork, so the hook exists in the child only. If it never ran, the child would
    // reach _exit(0) and the signal check below would fail.
    RegistryBeforeReplace = [] { raise(SIGKILL); };
    SetValue(kKey, "new", REG_BINARY, {2});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadRegistryFile(), before);
  EXPECT_EQ(TemporaryFileCount(), 1);  // it died with its new file complete

  // The next writer succeeds although the last one died in the middle of a save, and it removes
  // the abandoned temporary file. The content of that file is not adopted: "new" stays missing.
  ASSERT_EQ(SetValue(kKey, "after", REG_BINARY, {3}), ERROR_SUCCESS);
  EXPECT_EQ(TemporaryFileCount(), 0);
  DWORD type = 0;
  Bytes data;
  EXPECT_EQ(GetValue(kKey, "old", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(GetValue(kKey, "after", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(GetValue(kKey, "new", &type, &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AFailedWriteAnswersAnErrorAndLeavesTheOldFile) {
  ASSERT_EQ(SetValue(kKey, "old", REG_BINARY, {1}), ERROR_SUCCESS);
  const std::string before = ReadRegistryFile();
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // A file-size limit makes the write fail even for root, who passes
    // permission checks.
    signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes above the old size is far too little, as 4096 bytes take over 12000 characters
    // in hex. The limit is set in a child because it applies to the whole process and its hard
    // part cannot normally be raised again.
    rlimit limit = {before.size() + 16, before.size() + 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    LONG result = SetValue(kKey, "big", REG_BINARY, Bytes(4096, 0x55));
    _exit(result == ERROR_WRITE_FAULT ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadRegistryFile(), before);
  // A writer that fails but lives on removes its own temporary file, unlike the killed one above.
  EXPECT_EQ(TemporaryFileCount(), 0);
}

}  // namespace
