/*
 * Checks how settings travel between the global Settings record and the registry key whose path is
 * in settings_key. BuildSettingsKey has to come first, because it fills the path that loading,
 * saving and the Store and Stored helpers share. The tests plant raw values and load them, or save
 * the record and read the raw bytes back, so each direction is held against the registry itself.
 * Others cover the length of the path, the choice of mode, and loads that run while other
 * processes save.
 */
#include "host/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "platform/win32.h"

namespace {

// Each test gets host names of its own, so its key starts empty.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The test's name becomes part of the path, as in
    // Software\SettingsTest\NoKeyKeepsTheDefaults\PlugIns\Tovrik. Nothing is deleted afterwards,
    // so a test must not reuse another's key. Settings is a global too and would otherwise carry
    // over.
    BuildSettingsKey("SettingsTest", test->name());
    Settings = kDefaultSettings;
  }

  // An ASSERT in here leaves only this helper; the calling test is marked as failed but runs on.
  void Store(const char* name, DWORD type, std::vector<uint8_t> bytes) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);  // which saves the value
  }

  // Answers an empty vector for a missing key or value, for one longer than 64 bytes and for one
  // that is really empty, so a caller cannot tell these apart.
  std::vector<uint8_t> Stored(const char* name, DWORD* type = nullptr) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return {};
    std::vector<uint8_t> bytes(64);
    DWORD size = static_cast<DWORD>(bytes.size());
    LONG status = RegQueryValueExA(key, name, nullptr, type, bytes.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return {};
    bytes.resize(size);
    return bytes;
  }
};

TEST_F(SettingsTest, NoKeyKeepsTheDefaults) {
  LoadSettings();
  EXPECT_EQ(std::memcmp(&Settings, &kDefaultSettings, sizeof Settings), 0);
  EXPECT_EQ(Settings.Animate, 0);
  EXPECT_EQ(Settings.Frame, 1);
  EXPECT_EQ(Settings.frame_pos, 20);
  EXPECT_STREQ(Settings.frame_val, "20");
  EXPECT_EQ(Settings.animate_pos, 42);
  EXPECT_STREQ(Settings.animate_val, "42");
  EXPECT_EQ(Settings.animate_speed_pos, 7);
  EXPECT_STREQ(Settings.animate_speed_val, "7");
  EXPECT_EQ(CurrentMode(), PresentationMode::kStillFrame);
}

TEST_F(SettingsTest, KeyPathNamesTheHost) {
  BuildSettingsKey("A", "B");
  EXPECT_STREQ(settings_key, "Software\\A\\B\\PlugIns\\Tovrik");
}

TEST_F(SettingsTest, OverlongHostNamesGiveATruncatedPathNeverAnOverrun) {
  HostInfo host = {};
  std::memset(host.host_company, 'C', sizeof host.host_company);  // no NUL at all
  std::string product(400, 'P');
  // The product is written at offset 44, where host_product starts, and runs past the end of
  // HostInfo. The buffer has room for the whole record plus the text and its terminator, so the
  // reads stay inside it.
  std::vector<char> record(sizeof(HostInfo) + product.size() + 1, 0);
  std::memcpy(record.data(), &host, sizeof host);
  std::memcpy(record.data() + 44, product.c_str(), product.size() + 1);
  const HostInfo* long_host = reinterpret_cast<const HostInfo*>(record.data());
  BuildSettingsKey(long_host->host_company, long_host->host_product);
  EXPECT_EQ(std::strlen(settings_key), static_cast<size_t>(kSettingsKeySize - 1));
  // 9 characters of "Software\", 40 of the company and 2 of "\P" make 51. The company has no
  // terminator, so its copy must stop at the field's 40 bytes and not run on into the product.
  EXPECT_EQ(std::string(settings_key).substr(0, 51), "Software\\" + std::string(40, 'C') + "\\P");
}

TEST_F(SettingsTest, AnimateAloneSelectsAnimationWithDefaults) {
  Store("Animate", REG_BINARY, {1, 0, 0, 0});
  LoadSettings();
  EXPECT_EQ(Settings.Animate, 1);
  EXPECT_EQ(Settings.Frame, 1);
  EXPECT_EQ(CurrentMode(), PresentationMode::kAnimation);
  EXPECT_EQ(Settings.animate_pos, 42);
  EXPECT_EQ(Settings.animate_speed_pos, 7);
}

TEST_F(SettingsTest, SavesEveryValueWithItsByteCount) {
  Settings.frame_pos = 5;
  // Copies four bytes, the literal's own terminator included, so no digit of the default "20" is
  // left behind.
  std::memcpy(Settings.frame_val, "5\0\0", 4);
  Settings.animate_speed_pos = 30;
  std::memcpy(Settings.animate_speed_val, "30\0", 4);
  ASSERT_TRUE(SaveSettings());

  DWORD type = 0;
  EXPECT_EQ(Stored("frame_pos", &type), (std::vector<uint8_t>{5, 0, 0, 0}));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(Stored("frame_val"), (std::vector<uint8_t>{'5', 0, 0}));
  // This text is saved as two bytes, while frame_val and animate_val take three. "30" therefore
  // lies in the registry without a terminator, and after loading it is ended by a zero already in
  // the record.
  EXPECT_EQ(Stored("animate_speed_val"), (std::vector<uint8_t>{'3', '0'}));
  EXPECT_EQ(Stored("animate_speed_pos"), (std::vector<uint8_t>{30, 0, 0, 0}));
  EXPECT_EQ(Stored("Animate"), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Stored("Frame"), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Stored("animate_val"), (std::vector<uint8_t>{'4', '2', 0}));
  EXPECT_EQ(Stored("animate_pos"), (std::vector<uint8_t>{42, 0, 0, 0}));

  Settings = kDefaultSettings;
  LoadSettings();
  EXPECT_STREQ(Settings.animate_speed_val, "30");
  EXPECT_EQ(Settings.animate_speed_pos, 30);
  EXPECT_STREQ(Settings.frame_val, "5");
  EXPECT_EQ(Settings.frame_pos, 5);
}

TEST_F(SettingsTest, ValueTypeIsNotLookedAt) {
  Store("frame_pos", REG_DWORD, {33, 0, 0, 0});
  LoadSettings();
  EXPECT_EQ(Settings.frame_pos, 33);
}

TEST_F(SettingsTest, OversizedValueIsIgnoredAndShortOneReplacesItsBytes) {
  Store("animate_pos", REG_BINARY, {10, 0, 0, 0, 0, 0, 0, 0});
  Store("animate_speed_pos", REG_BINARY, {3});
  Store("frame_val", REG_BINARY, {'7'});
  Store("animate_val", REG_BINARY, {'1', '2', '3', '4'});
  // A value longer than expected is dropped whole: eight bytes for a position and four for
  // animate_val leave the defaults. A shorter one overwrites only its own bytes, so '7' over "20"
  // gives "70", and 3 replaces the low byte of 7.
  LoadSettings();
  EXPECT_EQ(Settings.animate_pos, 42);
  EXPECT_EQ(Settings.animate_speed_pos, 3);
  EXPECT_STREQ(Settings.frame_val, "70");
  EXPECT_STREQ(Settings.animate_val, "42");
}

// The image code divides by these: nothing out of range may get through.
TEST_F(SettingsTest, OutOfRangePositionsAreClampedAtLoad) {
  struct Case {
    int32_t stored;
    int32_t frame_pos, animate_pos, animate_speed_pos;
  };
  // Both positions are held to 1 to 99 and the speed to 1 to 30, so 31 is cut for the speed alone.
  // -5 has to become 1; compared as unsigned it would count as huge and end at the upper limit.
  const Case cases[] = {
      {0, 1, 1, 1}, {-5, 1, 1, 1}, {500, 99, 99, 30}, {31, 31, 31, 30}, {99, 99, 99, 30},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &c.stored, 4);
    Store("frame_pos", REG_BINARY, bytes);
    Store("animate_pos", REG_BINARY, bytes);
    Store("animate_speed_pos", REG_BINARY, bytes);
    LoadSettings();
    EXPECT_EQ(Settings.frame_pos, c.frame_pos) << c.stored;
    EXPECT_EQ(Settings.animate_pos, c.animate_pos) << c.stored;
    EXPECT_EQ(Settings.animate_speed_pos, c.animate_speed_pos) << c.stored;
  }
}

TEST_F(SettingsTest, LoadingAgainReplacesUnsavedChanges) {
  Store("frame_pos", REG_BINARY, {50, 0, 0, 0});
  LoadSettings();
  Settings.frame_pos = 77;
  LoadSettings();
  EXPECT_EQ(Settings.frame_pos, 50);
}

// A viewer that loads the settings while others save theirs gets one saved
// set, never a mix of two (such as neither mode, or one set's mode with
// another's positions). Writer w saves a set whose every value is its own.
TEST_F(SettingsTest, LoadsWhileOthersSaveSeeOnlySavedSets) {
  constexpr int kWriters = 4, kReaders = 4, kSaves = 25, kLoads = 60;
  PlugInSettings sets[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    PlugInSettings& set = sets[w];
    // Zeroes the bytes behind the short texts, which memcmp compares later. Writer 3, for example,
    // gets Animate 1, Frame 0, positions 13 and 33 and speed 4. These lie within the limits, so
    // loading does not alter them.
    set = {};
    set.Animate = w % 2;
    set.Frame = 1 - w % 2;
    set.frame_pos = 10 + w;
    std::snprintf(set.frame_val, sizeof set.frame_val, "%d", set.frame_pos);
    set.animate_pos = 30 + w;
    std::snprintf(set.animate_val, sizeof set.animate_val, "%d", set.animate_pos);
    set.animate_speed_pos = 1 + w;
    std::snprintf(set.animate_speed_val, sizeof set.animate_speed_val, "%d", 1 + w);
  }
  // Saved before the fork, so a reader that gets ahead of all writers still finds one of the sets.
  Settings = sets[0];
  ASSERT_TRUE(SaveSettings());

  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  // The first four children write and the rest read. Each waits on the pipe until the parent
  // closes the last write end.
  for (int i = 0; i < kWriters + kReaders; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child > 0) {
      children.push_back(child);
      continue;
    }
    close(start[1]);
    char ignored;
    while (read(start[0], &ignored, 1) > 0) {
    }
    int faults = 0;
    if (i < kWriters) {
      Settings = sets[i];
      for (int n = 0; n < kSaves; ++n) faults += SaveSettings() ? 0 : 1;
    } else {
      for (int n = 0; n < kLoads; ++n) {
        Settings = kDefaultSettings;  // none of the sets: a load that reads nothing shows
        LoadSettings();
        bool saved = false;
        for (const PlugInSettings& set : sets) {
          saved |= std::memcmp(&Settings, &set, sizeof set) == 0;
        }
        faults += saved ? 0 : 1;
      }
    }
    // An exit status carries eight bits, so an uncapped count of 256 would read as 0 and pass.
    _exit(faults > 100 ? 100 : faults);
  }
  close(start[0]);
  close(start[1]);  // all start now
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << (i < kWriters ? "failed saves of writer " : "mixed loads of reader ") << i;
  }
}

TEST_F(SettingsTest, ModeOrderAnimateFrameNeither) {
  // Frame stays 1 for the first two checks, so Animate alone decides between them; with both at 0
  // there is no mode to fall back on.
  Settings.Animate = 1;
  Settings.Frame = 1;
  EXPECT_EQ(CurrentMode(), PresentationMode::kAnimation);
  Settings.Animate = 0;
  EXPECT_EQ(CurrentMode(), PresentationMode::kStillFrame);
  Settings.Frame = 0;
  EXPECT_EQ(CurrentMode(), PresentationMode::kNeither);
}

}  // namespace
